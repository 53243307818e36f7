#pragma once
// The file service for tests of the launcher's devices: the real one
// (GWindowsFileService), with every open request for writing recorded, opens
// refused on demand, and each writer wrapped so that a test can make a
// transfer fail or lead back into the caller.

#include "ForwardingFileService.h"

#include "Launch/WindowsFileService.h"
#include "core/Serializer.h"
#include "platform/win32/TextConvert.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class FFaultInjectingWriter final : public FSerializer
{
public:
    explicit FFaultInjectingWriter(FSerializer* InInner) : Inner(InInner) { Saving = 1; }
    ~FFaultInjectingWriter() override { delete Inner; }

    void TransferBytes(void* Data, int32_t Count) override
    {
        if (OnWrite)
            OnWrite();
        Inner->TransferBytes(Data, Count);
    }
    void FlushOutput() override { Inner->FlushOutput(); }
    bool CloseStream() override { return Inner->CloseStream(); }

    // Runs before each transfer reaches the file (it may throw).
    std::function<void()> OnWrite;

private:
    FSerializer* Inner;
};

class FTestFileService final : public FForwardingFileService
{
public:
    struct FOpen
    {
        std::u16string Path;
        uint32_t Flags;
        FLogOutput* ErrorOutput;
    };

    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        Opens.push_back({Path, Flags, ErrorOutput});
        if (RefuseOpens)
            return nullptr;
        FSerializer* Writer = Real().OpenForWriting(Path, Flags, ErrorOutput);
        LastWriter = Writer ? new FFaultInjectingWriter(Writer) : nullptr;
        return LastWriter;
    }

    std::vector<FOpen> Opens;
    bool RefuseOpens = false;
    FFaultInjectingWriter* LastWriter = nullptr; // owned by whoever opened it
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
