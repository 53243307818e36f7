#pragma once
// Shared pieces of the file service tests: a fresh temporary folder per test,
// an error device that records what it is told, and byte helpers.

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using FBytes = std::vector<uint8_t>;

// Deterministic bytes that repeat rarely (so misplaced offsets show).
inline FBytes PatternBytes(size_t Count, uint32_t Seed = 1)
{
    FBytes Bytes(Count);
    uint32_t State = Seed * 2654435761u + 12345u;
    for (size_t I = 0; I < Count; ++I)
    {
        State = State * 1103515245u + 12345u;
        Bytes[I] = uint8_t(State >> 16);
    }
    return Bytes;
}

// Bytes zlib can squeeze: short runs of a few values.
inline FBytes CompressibleBytes(size_t Count)
{
    FBytes Bytes(Count);
    for (size_t I = 0; I < Count; ++I)
        Bytes[I] = uint8_t("marrowgate"[(I / 7) % 10]);
    return Bytes;
}

// What an error device was told: text and event index, in order.
class FRecordingOutput final : public FLogOutput
{
public:
    struct FLine
    {
        std::u16string Text;
        int32_t Event;
    };
    std::vector<FLine> Lines;

    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back({Text, -1}); }
    void WriteEvent(const char16_t* Text, FName Event) override { Lines.push_back({Text, Event.GetIndex()}); }

    std::string Text(size_t Index) const { return plat::ToUtf8(Lines.at(Index).Text); }
};

// The built-in name index of "Error".
inline constexpr int32_t ErrorEventIndex = 582;

struct FStreamDeleter
{
    void operator()(FSerializer* Stream) const { delete Stream; }
};
using FStreamPtr = std::unique_ptr<FSerializer, FStreamDeleter>;

// A fresh temporary folder per test. Engine paths into it use backslashes,
// as the engine writes them.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "filesvc_XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
    }
    void TearDown() override
    {
        std::error_code Ignored;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root, Ignored))
            std::filesystem::permissions(Entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, Ignored);
        std::filesystem::remove_all(Root, Ignored);
    }

    // Engine path of a relative path written with backslashes ("Data\\File.ini").
    std::u16string P(const std::u16string& Relative) const { return plat::FromUtf8(Root) + u"\\" + Relative; }
    // System path of a relative path written with '/'.
    std::string S(const std::string& Relative) const { return Root + "/" + Relative; }

    void WriteFile(const std::string& Relative, const FBytes& Bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(S(Relative)).parent_path());
        std::ofstream Out(S(Relative), std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    void WriteFile(const std::string& Relative, const std::string& Text) const
    {
        WriteFile(Relative, FBytes(Text.begin(), Text.end()));
    }
    FBytes ReadFile(const std::string& Relative) const
    {
        std::ifstream In(S(Relative), std::ios::binary);
        return FBytes(std::istreambuf_iterator<char>(In), {});
    }
    std::string ReadText(const std::string& Relative) const
    {
        const FBytes Bytes = ReadFile(Relative);
        return std::string(Bytes.begin(), Bytes.end());
    }
    bool Exists(const std::string& Relative) const { return std::filesystem::exists(S(Relative)); }
    void MakeReadOnly(const std::string& Relative) const { chmod(S(Relative).c_str(), 0444); }
    bool IsReadOnly(const std::string& Relative) const
    {
        struct stat Info;
        return stat(S(Relative).c_str(), &Info) == 0 && !(Info.st_mode & S_IWUSR);
    }
    // Names in a folder (sorted), to check that nothing was left behind.
    std::vector<std::string> Entries(const std::string& Relative = "") const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Relative.empty() ? Root : S(Relative)))
            Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    std::string Root;
};
