#pragma once
// Memory streams that move names as compact indices of the name table, as a
// package linker does: the navigation fuzz target and the navigation tests
// read and write navigation data through them. A loaded index the name table
// does not have sets the error flag and gives None.

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/Names.h"

class FNavNameReader : public FMemoryReader
{
public:
    using FMemoryReader::FMemoryReader;
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = 0;
        SerializeCompactIndex(*this, Index);
        const bool Known = FName::IsValidIndex(Index);
        Name = Known ? FName(Index) : FName();
        if (!Known)
            Error = 1;
        return *this;
    }
};

class FNavNameWriter : public FMemoryWriter
{
public:
    using FMemoryWriter::FMemoryWriter;
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = Name.GetIndex();
        SerializeCompactIndex(*this, Index);
        return *this;
    }
};
