#pragma once
// Memory streams whose object and name references go through a shared table
// (compact index, 0 for none), so an object saved and loaded back in a test
// keeps its references; a reference the table does not hold is a stream error.

#include "core/MemoryStream.h"

#include <vector>

class UObject;

struct FObjectTable
{
    std::vector<UObject*> Objects;
    std::vector<FName> Names;
};

class FTableWriter : public FMemoryWriter
{
public:
    FTableWriter(TArray<uint8_t>& Bytes, FObjectTable& InTable, int32_t InVersion);
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) override;

private:
    FObjectTable& Table;
};

class FTableReader : public FMemoryReader
{
public:
    FTableReader(const TArray<uint8_t>& Bytes, FObjectTable& InTable, int32_t InVersion);
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) override;

private:
    FObjectTable& Table;
};
