/*
 * Turns menu objects in memory into the bytes of a complete package file of a chosen version, so
 * that tests can load them back. Write first serializes the objects through a stream that replaces
 * names and object references with table indices, collecting the names on the way. It then builds
 * the imports for the objects' classes and lays out header, object data, names, imports and
 * exports in that order. Sizes and names must be final before the tables and offsets that depend
 * on them are produced.
 */
#include "MenuPackageWriter.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/packages/PackageFormat.h"

#include <algorithm>
#include <cstdio>

namespace
{
// A stream whose names are indices into the file's name table and whose
// object references are the file's packed indices.
class FPackageTableWriter final : public FMemoryWriter
{
public:
    // Names is held by reference and shared by the table writers of one file, so an index given
    // out while writing an object means the same name in the import and export tables.
    FPackageTableWriter(TArray<uint8_t>& Bytes, int32_t InVersion, std::vector<FName>& InNames,
                        const std::vector<UObject*>& InExports)
        : FMemoryWriter(Bytes, true), Names(InNames), Exports(InExports)
    {
        Version = InVersion;
        Saving = 1;
        Persistent = 1;
    }
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = NameIndex(Names, Name);
        SerializeCompactIndex(*this, Index);
        if (Version >= PackageTwoNameIndicesVersion)
        {
            // From this version on a name is stored as two indices; the second is written as 0 for
            // each name.
            int32_t Second = 0;
            SerializeCompactIndex(*this, Second);
        }
        return *this;
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        const auto Found = std::find(Exports.begin(), Exports.end(), Object);
        // A null object and one that was never added both become 0, so a forgotten Add shows up as
        // a null reference after loading, not as an error here.
        int32_t Packed = Object && Found != Exports.end() ? PackExport(int32_t(Found - Exports.begin())) : 0;
        SerializeCompactIndex(*this, Packed);
        return *this;
    }
    // Finds the name or appends it. Entries are never moved or removed, so indices already written
    // stay valid as the table grows.
    static int32_t NameIndex(std::vector<FName>& Names, FName Name)
    {
        const auto Found = std::find(Names.begin(), Names.end(), Name);
        if (Found != Names.end())
            return int32_t(Found - Names.begin());
        Names.push_back(Name);
        return int32_t(Names.size()) - 1;
    }

private:
    std::vector<FName>& Names;
    const std::vector<UObject*>& Exports;
};

void Append(std::vector<uint8_t>& Out, const TArray<uint8_t>& Bytes)
{
    Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}
} // namespace

// Only the pointer is kept, and the object is serialized when Write runs, so it must live until
// then and later changes to it are included. The order of the calls fixes the export numbers.
void FMenuPackageWriter::Add(UObject* Object)
{
    Exports.push_back(FExport{Object, false, {}});
}

// Replaces the object's serialized data with the given bytes while its name and class still go
// into the export table. An object that was not added is ignored.
void FMenuPackageWriter::SetRawData(UObject* Object, std::vector<uint8_t> Bytes)
{
    for (FExport& Export : Exports)
        if (Export.Object == Object)
        {
            Export.Raw = true;
            Export.Data = std::move(Bytes);
        }
}

std::vector<uint8_t> FMenuPackageWriter::Write()
{
    std::vector<FName> Names;
    // Kept in the same order as Exports, because a reference is written as a position in this
    // list.
    std::vector<UObject*> Objects;
    for (const FExport& Export : Exports)
        Objects.push_back(Export.Object);

    // Each object's data at the version.
    std::vector<TArray<uint8_t>> Data;
    for (FExport& Export : Exports)
    {
        TArray<uint8_t> Bytes;
        if (Export.Raw)
            for (uint8_t Byte : Export.Data)
                Bytes.AddItem(Byte);
        else
        {
            FPackageTableWriter Writer(Bytes, Version, Names, Objects);
            Export.Object->SerializeContents(Writer);
        }
        Data.push_back(std::move(Bytes));
    }

    // Imports: per class its package, then the class.
    const FName Core(u"Core", FNAME_Add);
    const FName PackageName(u"Package", FNAME_Add);
    const FName ClassName(u"Class", FNAME_Add);
    std::vector<FImportEntry> Imports;
    std::vector<int32_t> ClassImport;
    // Returns the position of a matching import and adds one only if there is none, so classes
    // from one package share that package's entry. Outer is 0 for the package entries, which have
    // no parent. ClassPackage is left out of the match, as both calls pass Core.
    const auto ImportOf = [&Imports](FName Package, FName Class, int32_t Outer, FName Name) {
        for (size_t I = 0; I < Imports.size(); ++I)
            if (Imports[I].ClassName == Class && Imports[I].ObjectName == Name && Imports[I].PackageIndex == Outer)
                return int32_t(I);
        FImportEntry Entry;
        Entry.ClassPackage = Package;
        Entry.ClassName = Class;
        Entry.PackageIndex = Outer;
        Entry.ObjectName = Name;
        Imports.push_back(Entry);
        return int32_t(Imports.size()) - 1;
    };
    for (const FExport& Export : Exports)
    {
        UClass* Class = Export.Object->GetClass();
        // The package comes first, because the class import needs its index as parent.
        const int32_t Package = ImportOf(Core, PackageName, 0, UObject::FindOutermost(Class)->GetFName());
        ClassImport.push_back(ImportOf(Core, ClassName, PackImport(Package), Class->GetFName()));
    }

    // The header's size, then the data, the names, the imports, the exports.
    FPackageHeader Header;
    Header.Tag = PackageFileTag;
    Header.FileVersion = uint32_t(Version);
    // The one generation record is added empty now, so the header measured below already has its
    // final number of records; its counts are filled in at the end.
    Header.Generations.AddItem(FGenerationRecord{});
    const auto HeaderBytes = [&]() {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes, true);
        Writer.Version = Version;
        Writer.Saving = 1;
        SerializePackageHeader(Writer, Header);
        return Bytes;
    };
    // Measured while counts and offsets are still unset. This relies on their later values not
    // changing the header's length.
    const int32_t HeaderSize = HeaderBytes().Num();
    std::vector<FExportEntry> Entries(Exports.size());
    int32_t Offset = HeaderSize;
    for (size_t I = 0; I < Exports.size(); ++I)
    {
        FExportEntry& Entry = Entries[I];
        Entry.ClassIndex = PackImport(ClassImport[I]);
        Entry.ObjectName = Exports[I].Object->GetFName();
        Entry.ObjectFlags = 0x70004; // public, loaded everywhere
        // Counted from the start of the file. With a header of 100 bytes and data of 40 and 10,
        // the objects start at 100 and 140.
        Entry.SerialOffset = Offset;
        Entry.SerialSize = Data[I].Num();
        Offset += Data[I].Num();
    }
    // The table names go in before the name table is written.
    for (const FImportEntry& Import : Imports)
        for (FName Name : {Import.ClassPackage, Import.ClassName, Import.ObjectName})
            FPackageTableWriter::NameIndex(Names, Name);
    for (const FExportEntry& Entry : Entries)
        FPackageTableWriter::NameIndex(Names, Entry.ObjectName);

    std::vector<uint8_t> Body;
    for (const TArray<uint8_t>& Bytes : Data)
        Append(Body, Bytes);
    TArray<uint8_t> NameBytes;
    {
        FMemoryWriter Writer(NameBytes, true);
        Writer.Version = Version;
        Writer.Saving = 1;
        // A name's index is its position here, so the order must stay as collected.
        for (FName Name : Names)
        {
            FString Text(Name.GetText());
            int32_t Flags = 0x00070010;
            Writer << Text << Flags;
        }
    }
    TArray<uint8_t> ImportBytes;
    {
        FPackageTableWriter Writer(ImportBytes, Version, Names, Objects);
        for (FImportEntry& Import : Imports)
            SerializeImportEntry(static_cast<FSerializer&>(Writer), Import);
    }
    TArray<uint8_t> ExportBytes;
    {
        FPackageTableWriter Writer(ExportBytes, Version, Names, Objects);
        for (FExportEntry& Entry : Entries)
            SerializeExportEntry(static_cast<FSerializer&>(Writer), Entry);
    }
    Header.NameCount = int32_t(Names.size());
    // The tables follow the object data without gaps, each offset being the previous one plus that
    // table's size. This must match the order in which the parts are appended below.
    Header.NameOffset = HeaderSize + int32_t(Body.size());
    Header.ImportCount = int32_t(Imports.size());
    Header.ImportOffset = Header.NameOffset + NameBytes.Num();
    Header.ExportCount = int32_t(Entries.size());
    Header.ExportOffset = Header.ImportOffset + ImportBytes.Num();
    Header.Generations[0] = FGenerationRecord{Header.ExportCount, Header.NameCount};

    std::vector<uint8_t> File;
    // Serializes the header a second time, now with the real counts and offsets.
    Append(File, HeaderBytes());
    File.insert(File.end(), Body.begin(), Body.end());
    Append(File, NameBytes);
    Append(File, ImportBytes);
    Append(File, ExportBytes);
    return File;
}

// Replaces an existing file. Returns false if the file cannot be opened, not all bytes are
// written, or closing fails.
bool WriteFileBytes(const char* Path, const std::vector<uint8_t>& Bytes)
{
    std::FILE* File = std::fopen(Path, "wb");
    if (!File)
        return false;
    // Empty input skips fwrite, since data() may then be null, and counts as written.
    const bool Written = Bytes.empty() || std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    // fclose stands first so the file is closed even after a failed write; its result matters
    // because buffered bytes may only reach the disk here.
    return std::fclose(File) == 0 && Written;
}
