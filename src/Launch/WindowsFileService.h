#pragma once
// The launcher's file service: buffered file streams, file and folder
// operations, listings, the working folder, and copies that can compress into
// or expand from the chunked ".uz2" format (Launch/Uz2Format.h).
//
// Every path goes through the platform path layer: '\' and '/' both separate,
// and existing components are found without regard to case.

#include "core/FileService.h"

class FWindowsFileService final : public FFileService
{
public:
    constexpr FWindowsFileService() = default;

    void Startup(int32_t Flag) override;
    void Shutdown() override;
    // Null when the file cannot be opened (or is 2 GiB or larger); flags are ignored.
    FSerializer* OpenForReading(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override;
    // EFileWriteFlags; null when the file cannot be opened.
    FSerializer* OpenForWriting(const char16_t* Path, uint32_t Flags, FLogOutput* ErrorOutput) override;
    int32_t QueryFileSize(const char16_t* Path) override;
    // 1 when deleted, or when missing and RequireExists is 0.
    int32_t RemoveFile(const char16_t* Path, int32_t RequireExists, int32_t EvenIfReadOnly) override;
    // Compression 1 writes Dest + ".uz2", 2 reads Source + ".uz2". The copy
    // goes to a new file beside the destination, which takes the
    // destination's name only when everything succeeded: a failed copy
    // leaves no partial file and an existing destination untouched.
    int32_t DuplicateFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                          int32_t KeepAttributes, int32_t Compression, FCopyProgress* Progress) override;
    // One atomic move. With Replace 0 an existing destination makes it fail;
    // a failed move never loses the destination.
    int32_t RenameFile(const char16_t* Dest, const char16_t* Source, int32_t Replace, int32_t EvenIfReadOnly,
                       int32_t Attributes) override;
    // Last-write time in 100 ns units since 1601; 0 when missing.
    int64_t QueryFileTime(const char16_t* Path) override;
    int32_t CreateFolder(const char16_t* Path, int32_t WholeTree) override;
    int32_t RemoveFolder(const char16_t* Path, int32_t RequireExists, int32_t WholeTree) override;
    // Replaces Result with the matching names (the order of the platform
    // listing); WithFolder prefixes the pattern's folder and a '\'.
    void ListFiles(TArray<FString>& Result, const char16_t* Pattern, int32_t Files, int32_t Folders,
                   int32_t WithFolder) override;
    int32_t SetWorkingFolder(const char16_t* Path) override;
    FString GetWorkingFolder() override;
    FString GetProgramFolder() override;
};

// The one instance the launcher installs as GFileService.
extern FWindowsFileService GWindowsFileService;
