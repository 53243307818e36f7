#pragma once
// The file operations interface. Every subsystem opens files through the one
// installed service (GFileService); paths use the engine's '\' separators and
// are resolved by the platform path layer.

#include <cstdint>

#include "core/Array.h"
#include "core/String.h"

class FSerializer;
class FLogOutput;

enum EFileWriteFlags : uint32_t
{
    FILEWRITE_NoReplaceExisting = 0x02,
    FILEWRITE_EvenIfReadOnly = 0x04,
    FILEWRITE_Unused = 0x08,
    FILEWRITE_Append = 0x10,
    FILEWRITE_AllowRead = 0x20,
};

// Result codes of FFileService::DuplicateFile.
enum ECopyResult : int32_t
{
    COPY_OK = 0,
    COPY_MiscFail = 1,
    COPY_ReadFail = 2,
    COPY_WriteFail = 3,
    COPY_CompFail = 4,
    COPY_DecompFail = 5,
    COPY_Canceled = 6,
};

// Asked with the fraction done (0.0 to 1.0); returning false cancels.
class FCopyProgress
{
public:
    virtual bool Poll(float Fraction) = 0;

protected:
    ~FCopyProgress() = default;
};

class FFileService
{
public:
    // Slot order is part of the interface.
    virtual void Startup(int32_t Flag) = 0;
    virtual void Shutdown() = 0;
    virtual FSerializer* OpenForReading(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) = 0;
    virtual FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) = 0;
    virtual int32_t QueryFileSize(const char16_t* Path) = 0;
    virtual int32_t RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t EvenIfReadOnly) = 0;
    virtual int32_t DuplicateFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                                  int32_t KeepAttributes, int32_t Compression, FCopyProgress* Progress) = 0;
    virtual int32_t RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                               int32_t Attributes) = 0;
    virtual int64_t QueryFileTime(const char16_t* Path) = 0;
    virtual int32_t Unimplemented() { return 0; }
    virtual int32_t CreateFolder(const char16_t* Path, int32_t WholeTree) = 0;
    virtual int32_t RemoveFolder(const char16_t* Path, int32_t RequireExists, int32_t WholeTree) = 0;
    virtual void ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t Files, int32_t Folders,
                           int32_t WithFolder) = 0;
    virtual int32_t SetWorkingFolder(const char16_t* Path) = 0;
    virtual FString GetWorkingFolder() = 0;
    virtual FString GetProgramFolder() = 0;

protected:
    ~FFileService() = default;
};

extern FFileService* GFileService;
