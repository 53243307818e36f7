#pragma once
// The package file: header at offset 0, name table, import table, export
// table and the data of every export. All numbers are little-endian and every
// record moves field by field.
//
//   header  Tag, FileVersion (low 16 bits: version, high: licensee version),
//           PackageFlags, NameCount, NameOffset, ExportCount, ExportOffset,
//           ImportCount, ImportOffset, then (version 68 on) Guid, the
//           generation count and the generations; older files carry a
//           heritage count and offset instead.
//   import  ClassPackage (name), ClassName (name), PackageIndex (4 raw bytes),
//           ObjectName (name)
//   export  ClassIndex, SuperIndex (compact), PackageIndex (4 raw bytes),
//           ObjectName (name), ObjectFlags (u32), SerialSize (compact) and,
//           when the size is not 0, SerialOffset (compact)
//
// A name reference is a compact index into the file's name table; from
// version 162 on a second compact index follows (the writer's own name
// index; readers skip it). An object reference is a packed index: 0 none,
// n > 0 export n - 1, n < 0 import -n - 1.
//
// Table indices are full 32-bit values in memory.

#include "core/Array.h"
#include "core/Guid.h"
#include "core/Names.h"
#include "core/Serializer.h"

#include <cstdint>

class UObject;
class ULinkerLoad;

inline constexpr uint32_t PackageFileTag = 0x9E2A83C1;
inline constexpr int32_t PackageFileVersion = 275;
inline constexpr int32_t PackageLicenseeVersion = 0;
// The oldest version read without asking, and the first versions with GUIDs
// and generations, with name texts as strings, and with two name indices.
inline constexpr int32_t PackageMinimumVersion = 60;
inline constexpr int32_t PackageGuidVersion = 68;
inline constexpr int32_t PackageStringNamesVersion = 64;
inline constexpr int32_t PackageTwoNameIndicesVersion = 162;
// Object flags an export keeps in the file.
inline constexpr uint32_t ExportFlagsMask = 0x067F0185;

struct FGenerationRecord
{
    int32_t ExportCount = 0;
    int32_t NameCount = 0;
};

struct FPackageHeader
{
    uint32_t Tag = 0;
    uint32_t FileVersion = 0;
    uint32_t PackageFlags = 0;
    int32_t NameCount = 0;
    int32_t NameOffset = 0;
    int32_t ExportCount = 0;
    int32_t ExportOffset = 0;
    int32_t ImportCount = 0;
    int32_t ImportOffset = 0;
    FGuid Guid;
    TArray<FGenerationRecord> Generations;

    int32_t GetVersion() const { return int32_t(FileVersion & 0xFFFF); }
    int32_t GetLicenseeVersion() const { return int32_t(FileVersion >> 16); }
};

struct FImportEntry
{
    FName ClassPackage;
    FName ClassName;
    int32_t PackageIndex = 0; // packed index of the import that is the outer; 0 for a package
    int32_t SourceIndex = -1; // the matching export in the source linker; -1 until bound
    FName ObjectName;
    UObject* ResolvedObject = nullptr;
    ULinkerLoad* SourceLinker = nullptr;
};

struct FExportEntry
{
    int32_t ClassIndex = 0;   // packed; 0 = the object is a class
    int32_t SuperIndex = 0;   // packed; 0 = none
    int32_t PackageIndex = 0; // packed index of the export that is the outer; 0 = the package
    int32_t HashNext = -1;    // next export of the same export-hash bucket
    FName ObjectName;
    uint32_t ObjectFlags = 0;
    int32_t SerialOffset = 0;
    UObject* LoadedObject = nullptr;
    int32_t SerialSize = 0;
    int32_t CreatedSize = 0; // bytes allocated for LoadedObject when it was made (not stored)
};

// The header. A loading stream reads the older heritage form into Guid (the
// last GUID of the table) and one generation made of the header's own counts;
// a generation count the file cannot hold sets the error flag.
void SerializePackageHeader(FSerializer& Ar, FPackageHeader& Header);
// The two kinds of number in the table entries, through any stream: a
// little-endian int and a compact index. A stream class may bring its own
// overloads (the loader reads them straight from its buffer).
void TransferTableInt(FSerializer& Ar, int32_t& Value);
void TransferTableIndex(FSerializer& Ar, int32_t& Value);

// One table entry; names go through the stream's name transfer. TStream is
// FSerializer or a stream class with final transfers, whose fields are then
// read without a virtual call each.
template <class TStream>
void SerializeImportEntry(TStream& Ar, FImportEntry& Entry)
{
    Ar.TransferName(Entry.ClassPackage);
    Ar.TransferName(Entry.ClassName);
    TransferTableInt(Ar, Entry.PackageIndex);
    Ar.TransferName(Entry.ObjectName);
    if (Ar.IsLoading())
    {
        Entry.SourceIndex = -1;
        Entry.ResolvedObject = nullptr;
        Entry.SourceLinker = nullptr;
    }
}

template <class TStream>
void SerializeExportEntry(TStream& Ar, FExportEntry& Entry)
{
    TransferTableIndex(Ar, Entry.ClassIndex);
    TransferTableIndex(Ar, Entry.SuperIndex);
    TransferTableInt(Ar, Entry.PackageIndex);
    Ar.TransferName(Entry.ObjectName);
    int32_t Flags = int32_t(Entry.ObjectFlags);
    TransferTableInt(Ar, Flags);
    Entry.ObjectFlags = uint32_t(Flags);
    TransferTableIndex(Ar, Entry.SerialSize);
    if (Entry.SerialSize)
        TransferTableIndex(Ar, Entry.SerialOffset);
    if (Ar.IsLoading())
    {
        if (!Entry.SerialSize)
            Entry.SerialOffset = 0;
        Entry.HashNext = -1;
        Entry.LoadedObject = nullptr;
        Entry.CreatedSize = 0;
    }
}

// Smallest stored sizes of the records (used to refuse counts a file cannot hold).
inline constexpr int32_t MinNameEntryBytes = 5;
inline constexpr int32_t MinImportEntryBytes = 7;
inline constexpr int32_t MinExportEntryBytes = 12;

// Packed object indices.
inline bool IsExportIndex(int32_t Packed)
{
    return Packed > 0;
}
inline bool IsImportIndex(int32_t Packed)
{
    return Packed < 0;
}
inline int32_t ExportOfPacked(int32_t Packed)
{
    return Packed - 1;
}
inline int32_t ImportOfPacked(int32_t Packed)
{
    return -Packed - 1;
}
inline int32_t PackExport(int32_t Index)
{
    return Index + 1;
}
inline int32_t PackImport(int32_t Index)
{
    return -Index - 1;
}
