#pragma once
// A file service for tests of the launcher's devices: writers buffer their
// bytes in memory until flushed or deleted, like the real buffered writer,
// and every open request is recorded. Only writing is served.

#include "core/FileService.h"
#include "core/StreamTestDoubles.h"
#include "platform/win32/TextConvert.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class FBufferedTestWriter final : public FSerializer
{
public:
    explicit FBufferedTestWriter(std::FILE* InFile) : File(InFile) { Saving = 1; }
    ~FBufferedTestWriter() override
    {
        FlushOutput();
        std::fclose(File);
    }
    void TransferBytes(void* Data, int32_t Count) override
    {
        if (OnWrite)
            OnWrite();
        const auto* Bytes = static_cast<const uint8_t*>(Data);
        Pending.insert(Pending.end(), Bytes, Bytes + Count);
    }
    void FlushOutput() override
    {
        if (!Pending.empty())
            std::fwrite(Pending.data(), 1, Pending.size(), File);
        Pending.clear();
        std::fflush(File);
    }

    std::function<void()> OnWrite;

private:
    std::FILE* File;
    std::vector<uint8_t> Pending;
};

class FTestFileService final : public FFileService
{
public:
    struct FOpen
    {
        std::u16string Path;
        uint32_t Flags;
        FLogOutput* ErrorOutput;
    };

    void Startup(int32_t) override {}
    void Shutdown() override {}
    FSerializer* OpenForReading(const char16_t*, uint32_t, FLogOutput*) override { return nullptr; }
    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        Opens.push_back({Path, Flags, ErrorOutput});
        if (RefuseOpens)
            return nullptr;
        std::FILE* File = std::fopen(plat::ToUtf8(Path).c_str(), (Flags & FILEWRITE_Append) ? "ab" : "wb");
        if (!File)
            return nullptr;
        LastWriter = new FBufferedTestWriter(File);
        return LastWriter;
    }
    int32_t QueryFileSize(const char16_t*) override { return -1; }
    int32_t RemoveFile(const char16_t*, int32_t, int32_t) override { return 0; }
    int32_t DuplicateFile(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t,
                          FCopyProgress*) override
    {
        return COPY_MiscFail;
    }
    int32_t RenameFile(const char16_t*, const char16_t*, int32_t, int32_t, int32_t) override { return 0; }
    int64_t QueryFileTime(const char16_t*) override { return 0; }
    int32_t CreateFolder(const char16_t*, int32_t) override { return 0; }
    int32_t RemoveFolder(const char16_t*, int32_t, int32_t) override { return 0; }
    void ListFiles(TArray<FString>&, const char16_t*, int32_t, int32_t, int32_t) override {}
    int32_t SetWorkingFolder(const char16_t*) override { return 0; }
    FString GetWorkingFolder() override { return FString(); }
    FString GetProgramFolder() override { return FString(); }

    std::vector<FOpen> Opens;
    bool RefuseOpens = false;
    FBufferedTestWriter* LastWriter = nullptr; // owned by whoever opened it
};

// A temporary folder, removed with its files at the end of the test.
class FTempFolder
{
public:
    FTempFolder()
    {
        char Template[] = "/tmp/mg_launch_test_XXXXXX";
        Path = mkdtemp(Template);
    }
    ~FTempFolder()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }

    std::u16string File(const char* Name) const { return plat::FromUtf8(Path + "/" + Name); }

    static std::string Read(const std::u16string& File)
    {
        std::string Bytes;
        if (std::FILE* Handle = std::fopen(plat::ToUtf8(File).c_str(), "rb"))
        {
            char Chunk[4096];
            size_t Got;
            while ((Got = std::fread(Chunk, 1, sizeof(Chunk), Handle)) > 0)
                Bytes.append(Chunk, Got);
            std::fclose(Handle);
        }
        return Bytes;
    }
    static void Write(const std::u16string& File, const std::string& Bytes)
    {
        std::FILE* Handle = std::fopen(plat::ToUtf8(File).c_str(), "wb");
        std::fwrite(Bytes.data(), 1, Bytes.size(), Handle);
        std::fclose(Handle);
    }

private:
    std::string Path;
};
