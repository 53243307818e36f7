#pragma once
// The file service for tests of the launcher's devices: the real one
// (GWindowsFileService), with every open request for writing recorded, opens
// refused on demand, and each writer wrapped so that a test can make a
// transfer fail or lead back into the caller.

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

class FTestFileService final : public FFileService
{
public:
    struct FOpen
    {
        std::u16string Path;
        uint32_t Flags;
        FLogOutput* ErrorOutput;
    };

    void Startup(int32_t Flag) override { Real().Startup(Flag); }
    void Shutdown() override { Real().Shutdown(); }
    FSerializer* OpenForReading(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        return Real().OpenForReading(Path, Flags, ErrorOutput);
    }
    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        Opens.push_back({Path, Flags, ErrorOutput});
        if (RefuseOpens)
            return nullptr;
        FSerializer* Writer = Real().OpenForWriting(Path, Flags, ErrorOutput);
        LastWriter = Writer ? new FFaultInjectingWriter(Writer) : nullptr;
        return LastWriter;
    }
    int32_t QueryFileSize(const char16_t* Path) override { return Real().QueryFileSize(Path); }
    int32_t RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t EvenIfReadOnly) override
    {
        return Real().RemoveFile(Path, RequireExists, EvenIfReadOnly);
    }
    int32_t DuplicateFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                          int32_t KeepAttributes, int32_t Compression, FCopyProgress* Progress) override
    {
        return Real().DuplicateFile(Dest, Source, Replace, EvenIfReadOnly, KeepAttributes, Compression, Progress);
    }
    int32_t RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                       int32_t Attributes) override
    {
        return Real().RenameFile(Dest, Source, Replace, EvenIfReadOnly, Attributes);
    }
    int64_t QueryFileTime(const char16_t* Path) override { return Real().QueryFileTime(Path); }
    int32_t CreateFolder(const char16_t* Path, int32_t WholeTree) override
    {
        return Real().CreateFolder(Path, WholeTree);
    }
    int32_t RemoveFolder(const char16_t* Path, int32_t RequireExists, int32_t WholeTree) override
    {
        return Real().RemoveFolder(Path, RequireExists, WholeTree);
    }
    void ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t Files, int32_t Folders,
                   int32_t WithFolder) override
    {
        Real().ListFiles(Result, Pattern, Files, Folders, WithFolder);
    }
    int32_t SetWorkingFolder(const char16_t* Path) override { return Real().SetWorkingFolder(Path); }
    FString GetWorkingFolder() override { return Real().GetWorkingFolder(); }
    FString GetProgramFolder() override { return Real().GetProgramFolder(); }

    std::vector<FOpen> Opens;
    bool RefuseOpens = false;
    FFaultInjectingWriter* LastWriter = nullptr; // owned by whoever opened it

private:
    static FFileService& Real() { return GWindowsFileService; }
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
