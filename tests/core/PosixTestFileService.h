/*
 * Opens platform files and hands each one to a new reader or writer, which the caller receives as
 * a raw pointer, or null when the open failed. Both streams note trouble in an error flag that
 * nothing here clears, and CloseStream turns it into the final verdict. The write limit is copied
 * into a writer when it is opened, so a test has to set it before the open; the rename switch is
 * read at each call. The temporary folder switches the working folder of the whole process, so
 * relative paths used with the service land inside it.
 */
#pragma once
// TEST DOUBLE: a small FFileService over the platform file layer (POSIX) for
// the core library's tests, which cannot link the launcher's real service.
// It can be told to fail on purpose (creating files, writing their bytes,
// renaming) so that tests can show what callers do when the disk lets them
// down.
//
// Also FScopedTempFolder: a fresh temporary folder that is the working
// folder for the lifetime of the object.

#include "core/FileService.h"
#include "core/Serializer.h"
#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

class FPosixTestFileReader final : public FSerializer
{
public:
    explicit FPosixTestFileReader(plat::File&& InFile) : File(std::move(InFile))
    {
        Loading = 1;
        // The size is taken once, at opening. Positions and sizes are 32-bit in this interface, so
        // a failed query and a file above INT32_MAX both become -1, which makes IsAtEnd true from
        // the start.
        const int64_t FileSize = File.Size();
        Size = FileSize < 0 || FileSize > INT32_MAX ? -1 : int32_t(FileSize);
    }
    void TransferBytes(void* Data, int32_t Count) override
    {
        if (Count <= 0)
            return;
        // A short read counts as a failure: with 5 bytes asked and 2 left, the counts differ and
        // the flag is set.
        if (File.Read(Data, size_t(Count)) != Count)
            Error = 1;
    }
    int32_t GetPosition() override { return int32_t(File.Tell()); }
    int32_t GetTotalSize() override { return Size; }
    bool IsAtEnd() override { return GetPosition() >= Size; }
    void SetPosition(int32_t Position) override
    {
        if (!File.Seek(Position))
            Error = 1;
    }
    bool CloseStream() override
    {
        // The open check lets CloseStream be called twice; the second call just reports the
        // earlier result.
        if (File.IsOpen() && !File.Close())
            Error = 1;
        return Error == 0;
    }
    int32_t GetErrorFlag() override { return Error; }

private:
    plat::File File;
    int32_t Size = -1;
};

class FPosixTestFileWriter final : public FSerializer
{
public:
    // FailAfterBytes >= 0: the transfer that would pass that many bytes
    // writes only up to it and fails, as a full disk would.
    FPosixTestFileWriter(plat::File&& InFile, int64_t InFailAfterBytes)
        : File(std::move(InFile)), FailAfterBytes(InFailAfterBytes)
    {
        Saving = 1;
    }
    void TransferBytes(void* Data, int32_t Count) override
    {
        // After the first failure later transfers are dropped, so the file ends where the trouble
        // began and no bytes follow a gap.
        if (Count <= 0 || Error)
            return;
        size_t Bytes = size_t(Count);
        // With a limit of 10 and 8 bytes written, a transfer of 5 would reach 13, so only 2 bytes
        // go out and the error is set. Ending exactly on 10 still succeeds, and a limit of 0 fails
        // the first transfer.
        if (FailAfterBytes >= 0 && Written + int64_t(Bytes) > FailAfterBytes)
        {
            Bytes = size_t(FailAfterBytes - Written);
            Error = 1;
        }
        if (!File.Write(Data, Bytes))
            Error = 1;
        // Counts bytes sent, not the file position, so seeking back to overwrite a header also
        // uses up the limit.
        Written += int64_t(Bytes);
    }
    int32_t GetPosition() override { return int32_t(File.Tell()); }
    int32_t GetTotalSize() override { return int32_t(File.Size()); }
    void SetPosition(int32_t Position) override
    {
        if (!File.Seek(Position))
            Error = 1;
    }
    bool CloseStream() override
    {
        if (File.IsOpen() && !File.Close())
            Error = 1;
        return Error == 0;
    }
    int32_t GetErrorFlag() override { return Error; }

private:
    plat::File File;
    int64_t FailAfterBytes;
    int64_t Written = 0;
};

class FPosixTestFileService final : public FFileService
{
public:
    // Failure injection.
    bool FailOpenForWriting = false;
    int64_t FailWritesAfterBytes = -1; // -1: writes succeed
    // RenameFile then returns 0 before it touches either file.
    bool FailRename = false;

    // What was asked of the service.
    int32_t OpenedForReading = 0;
    int32_t OpenedForWriting = 0;

    void Startup(int32_t) override {}
    void Shutdown() override {}

    FSerializer* OpenForReading(const char16_t* Path, uint32_t, FLogOutput*) override
    {
        // Counted before the open, so failed attempts are included; OpenForWriting does the same.
        ++OpenedForReading;
        plat::File File = plat::File::OpenForReading(Path);
        if (!File.IsOpen())
            return nullptr;
        return new FPosixTestFileReader(std::move(File));
    }

    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput*) override
    {
        ++OpenedForWriting;
        // Refuses before the platform is asked to open the path, so a file that already exists
        // there keeps its content.
        if (FailOpenForWriting)
            return nullptr;
        plat::File File = plat::File::OpenForWriting(Path, Flags);
        if (!File.IsOpen())
            return nullptr;
        return new FPosixTestFileWriter(std::move(File), FailWritesAfterBytes);
    }

    int32_t QueryFileSize(const char16_t* Path) override
    {
        const int64_t Size = plat::GetFileSize(Path);
        // -1 stands for a size that cannot be had as well as for one that does not fit 32 bits.
        return Size < 0 || Size > INT32_MAX ? -1 : int32_t(Size);
    }

    int32_t RemoveFile(const char16_t* Path, int32_t SucceedWhenMissing, int32_t EvenIfReadOnly) override
    {
        // The caller decides whether a file that is already gone counts as removed.
        if (!plat::FileExists(Path))
            return SucceedWhenMissing ? 1 : 0;
        return plat::RemoveFile(Path, EvenIfReadOnly != 0) ? 1 : 0;
    }

    int32_t DuplicateFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t, int32_t, int32_t,
                          FCopyProgress*) override
    {
        // The only place where an existing destination is refused; past this point overwriting is
        // intended, hence the fixed option below.
        if (!Replace && plat::FileExists(Dest))
            return COPY_MiscFail;
        // Passing an error code keeps the copy from throwing file system errors, so a failure
        // reaches the caller as a result. A source that cannot be read is reported as
        // COPY_WriteFail too.
        std::error_code Error;
        std::filesystem::copy_file(plat::ToSystemPath(Source), plat::ToSystemPath(Dest),
                                   std::filesystem::copy_options::overwrite_existing, Error);
        return Error ? COPY_WriteFail : COPY_OK;
    }

    // Moves in one step; a read-only destination is replaced only when asked.
    int32_t RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                       int32_t) override
    {
        if (FailRename)
            return 0;
        if (EvenIfReadOnly && plat::FileExists(Dest))
            plat::SetReadOnly(Dest, false);
        // The order of the paths changes here: this interface names the destination first, the
        // platform call the source.
        return plat::RenameFile(Source, Dest, Replace != 0) ? 1 : 0;
    }

    int64_t QueryFileTime(const char16_t* Path) override { return plat::GetFileModificationTime(Path); }
    int32_t CreateFolder(const char16_t* Path, int32_t WholeTree) override
    {
        return (WholeTree ? plat::MakeDirectoryTree(Path) : plat::MakeDirectory(Path)) ? 1 : 0;
    }
    int32_t RemoveFolder(const char16_t* Path, int32_t, int32_t) override
    {
        return plat::RemoveDirectory(Path) ? 1 : 0;
    }
    void ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t Files, int32_t Folders, int32_t) override
    {
        // Found names are added behind whatever Result already holds.
        for (const std::u16string& Name : plat::ListDirectory(Pattern, Files != 0, Folders != 0))
            Result.AddItem(FString(Name.c_str()));
    }
    int32_t SetWorkingFolder(const char16_t* Path) override { return plat::SetWorkingDirectory(Path) ? 1 : 0; }
    FString GetWorkingFolder() override { return FString(plat::GetWorkingDirectory().c_str()); }
    // The test's own working folder stands in for the program folder, so files looked up there
    // stay in the temporary folder.
    FString GetProgramFolder() override { return GetWorkingFolder(); }
};

// A fresh temporary folder, made the working folder until destruction.
class FScopedTempFolder
{
public:
    explicit FScopedTempFolder(const char* Prefix = "mg_core_")
    {
        // mkdtemp replaces the six X characters in place with a unique ending, so it needs a
        // writable string and not a literal.
        std::string Template = (std::filesystem::temp_directory_path() / (std::string(Prefix) + "XXXXXX")).string();
        if (mkdtemp(Template.data()))
            Path = Template;
        // Has to be read before the switch on the next line, or the destructor would return to the
        // temporary folder itself.
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Path);
    }
    ~FScopedTempFolder()
    {
        std::error_code Error;
        // Leaves the folder before deleting it. Both calls report through an error code, because
        // an exception escaping a destructor would end the program.
        std::filesystem::current_path(Previous, Error);
        std::filesystem::remove_all(Path, Error);
    }
    // With a copy, two objects would delete the same folder and each would switch the working
    // folder back.
    FScopedTempFolder(const FScopedTempFolder&) = delete;
    FScopedTempFolder& operator=(const FScopedTempFolder&) = delete;

    const std::filesystem::path& GetPath() const { return Path; }

private:
    std::filesystem::path Path;
    std::filesystem::path Previous;
};
