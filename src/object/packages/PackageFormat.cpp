// Field-by-field transfer of the package header and table entries.

#include "object/packages/PackageFormat.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"

namespace
{
void TransferGuid(FSerializer& Ar, FGuid& Guid)
{
    Ar << Guid.A << Guid.B << Guid.C << Guid.D;
}
} // namespace

// Loading and saving share this code, with each field passing by reference; failed checks set
// Ar.Error and return early, leaving Header partly filled.
void SerializePackageHeader(FSerializer& Ar, FPackageHeader& Header)
{
    Ar << Header.Tag << Header.FileVersion << Header.PackageFlags;
    Ar << Header.NameCount << Header.NameOffset << Header.ExportCount << Header.ExportOffset;
    Ar << Header.ImportCount << Header.ImportOffset;
    if (Ar.IsLoading() && Header.Tag != PackageFileTag)
        return; // the caller reports it; nothing behind the tag means anything

    if (Header.GetVersion() < PackageGuidVersion)
    {
        // Heritage table: GUIDs of earlier saves; the last one is the identity.
        int32_t HeritageCount = 0;
        int32_t HeritageOffset = 0;
        Ar << HeritageCount << HeritageOffset;
        // A save in the old form ends here, with zero heritage entries and no GUID written.
        if (!Ar.IsLoading())
            return;
        const int32_t Resume = Ar.GetPosition();
        const int32_t Total = Ar.GetTotalSize();
        // The 64-bit product cannot wrap on a huge count. With Total 1000 and offset 900, 6 GUIDs
        // (96 bytes) fit and 7 (112) are refused. A negative Total skips the size test.
        if (HeritageCount < 0 || HeritageOffset < 0 ||
            (Total >= 0 && (HeritageOffset > Total || int64_t(HeritageCount) * 16 > int64_t(Total) - HeritageOffset)))
        {
            Ar.Error = 1;
            return;
        }
        Ar.SetPosition(HeritageOffset);
        // Each pass overwrites Header.Guid, so the last entry remains; an empty table leaves it
        // unchanged.
        for (int32_t I = 0; I < HeritageCount && !Ar.Error; ++I)
            TransferGuid(Ar, Header.Guid);
        // Returns to just behind the heritage fields, where the caller's sequential reading would
        // continue.
        Ar.SetPosition(Resume);
        Header.Generations.Empty(1);
        Header.Generations.AddItem(FGenerationRecord{Header.ExportCount, Header.NameCount});
        return;
    }

    TransferGuid(Ar, Header.Guid);
    int32_t GenerationCount = Header.Generations.Num();
    Ar << GenerationCount;
    if (Ar.IsLoading())
    {
        const int64_t Left = StreamBytesLeft(Ar);
        // Checked before allocating: a record is two 4-byte counts, so 20 bytes left allow 2
        // generations, not 3.
        if (GenerationCount < 0 || Ar.Error || (Left >= 0 && int64_t(GenerationCount) * 8 > Left))
        {
            Ar.Error = 1;
            return;
        }
        Header.Generations.Empty(GenerationCount);
        if (GenerationCount > 0)
            Header.Generations.AddZeroed(GenerationCount);
    }
    // When loading, this fills the zeroed records added above.
    for (FGenerationRecord& Generation : Header.Generations)
    {
        Ar << Generation.ExportCount << Generation.NameCount;
        if (Ar.Error)
            break;
    }
}

void TransferTableInt(FSerializer& Ar, int32_t& Value)
{
    Ar << Value;
}

// An index may take one byte, as MinExportEntryBytes assumes: 1 + 1 + 4 + 1 + 4 + 1 = 12.
void TransferTableIndex(FSerializer& Ar, int32_t& Value)
{
    SerializeCompactIndex(Ar, Value);
}
