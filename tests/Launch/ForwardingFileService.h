/*
 * Passes file calls through to one shared object, GWindowsFileService, with the arguments
 * unchanged and the result handed straight back. It keeps no state of its own, so whatever a call
 * changes is changed in the shared service and seen by its other users, Startup and Shutdown
 * included. A derived service overrides a call, does its own work, and can still get the normal
 * effect through Real or the base method.
 */
#pragma once
// A file service that hands every call to the launcher's real one
// (GWindowsFileService): test services derive from it and replace only the
// calls they watch or change.

#include "Launch/WindowsFileService.h"

// Only calls made through this object reach a derived override. When the real service calls one of
// its own methods while working, that call stays inside it and is not seen here.
class FForwardingFileService : public FFileService
{
public:
    void Startup(int32_t Flag) override { Real().Startup(Flag); }
    void Shutdown() override { Real().Shutdown(); }
    FSerializer* OpenForReading(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        return Real().OpenForReading(Path, Flags, ErrorOutput);
    }
    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override
    {
        return Real().OpenForWriting(Path, Flags, ErrorOutput);
    }
    int32_t QueryFileSize(const char16_t* Path) override { return Real().QueryFileSize(Path); }
    int32_t RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t EvenIfReadOnly) override
    {
        return Real().RemoveFile(Path, RequireExists, EvenIfReadOnly);
    }
    // Dest comes before Source, here and in RenameFile. Both have the same type, so the compiler
    // would accept them swapped.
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

protected:
    // Fetched at each call, so no constructor has to be given a service.
    static FFileService& Real() { return GWindowsFileService; }
};
