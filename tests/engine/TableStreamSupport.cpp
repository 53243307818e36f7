/*
 * Turns object and name references into positions in a shared FObjectTable and back. The writer
 * appends what it has not met before and stores the position as a compact index; the reader looks
 * the index up in the same table, so saving has to come first and the table must outlive both
 * streams. An index outside the table sets Error and yields a null object or an empty FName.
 */
#include "TableStreamSupport.h"

#include "core/CompactIndex.h"
#include "core/Names.h"

#include <algorithm>

FTableWriter::FTableWriter(TArray<uint8_t>& Bytes, FObjectTable& InTable, int32_t InVersion)
    : FMemoryWriter(Bytes, true), Table(InTable)
{
    Version = InVersion;
    Saving = 1;
    Persistent = 1;
}

FSerializer& FTableWriter::TransferObjectRef(UObject*& Object)
{
    int32_t Index = 0;
    if (Object)
    {
        auto Found = std::find(Table.Objects.begin(), Table.Objects.end(), Object);
        if (Found == Table.Objects.end())
        {
            Table.Objects.push_back(Object);
            Found = Table.Objects.end() - 1;
        }
        // Positions are shifted by one to keep 0 free for null: the first object is stored as 1.
        Index = int32_t(Found - Table.Objects.begin()) + 1;
    }
    SerializeCompactIndex(*this, Index);
    return *this;
}

FSerializer& FTableWriter::TransferName(FName& Name)
{
    auto Found = std::find(Table.Names.begin(), Table.Names.end(), Name);
    if (Found == Table.Names.end())
    {
        Table.Names.push_back(Name);
        Found = Table.Names.end() - 1;
    }
    // Names have no null form, so their indices start at 0.
    int32_t Index = int32_t(Found - Table.Names.begin());
    SerializeCompactIndex(*this, Index);
    return *this;
}

FTableReader::FTableReader(const TArray<uint8_t>& Bytes, FObjectTable& InTable, int32_t InVersion)
    : FMemoryReader(Bytes), Table(InTable)
{
    Version = InVersion;
    Loading = 1;
    Persistent = 1;
}

FSerializer& FTableReader::TransferObjectRef(UObject*& Object)
{
    int32_t Index = 0;
    SerializeCompactIndex(*this, Index);
    Object = nullptr;
    if (Index > 0 && Index <= int32_t(Table.Objects.size()))
        Object = Table.Objects[size_t(Index - 1)];
    else if (Index != 0)
        Error = 1;
    return *this;
}

FSerializer& FTableReader::TransferName(FName& Name)
{
    int32_t Index = 0;
    SerializeCompactIndex(*this, Index);
    if (Index >= 0 && Index < int32_t(Table.Names.size()))
        Name = Table.Names[size_t(Index)];
    else
    {
        Name = FName();
        Error = 1;
    }
    return *this;
}
