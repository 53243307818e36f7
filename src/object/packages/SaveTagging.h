#pragma once
// The passes that decide what goes into a saved package. Both taggers are
// saving, persistent streams that move no data: objects stream themselves
// through them, and their object and name transfers do the tagging.
//
// Export tagging marks every object inside the package that the tagged
// objects lead to (OF_Tagged and the load conditions). Import tagging marks
// every object outside it that an exported object refers to (OF_TextExported),
// flags every name it uses as written, and counts the uses of objects and names
// in the save linker's index tables.

#include "core/Array.h"
#include "core/Serializer.h"

#include <cstdint>

class UObject;
class ULinkerSave;
struct FImportEntry;
struct FExportEntry;

class FExportTagger final : public FSerializer
{
public:
    explicit FExportTagger(UObject* InPackage);
    FSerializer& TransferObjectRef(UObject*& Object) override;
    // Tags one object (and what it leads to).
    void Tag(UObject* Object);

private:
    UObject* Package;
    TArray<UObject*> Pending;
    bool Draining = false;
};

class FImportTagger final : public FSerializer
{
public:
    FImportTagger(ULinkerSave* InLinker, uint32_t InContext);
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) override;
    void Tag(UObject* Object);

private:
    ULinkerSave* Linker;
    uint32_t Context;
};

// Sets the load conditions an object's exclusions allow.
void SetLoadConditions(UObject* Object);

// Sort orders by usage count, highest first.
void SortNamesByUse(TArray<FName>& Names, int32_t First, const TArray<int32_t>& NameCounts);
void SortImportsByUse(TArray<FImportEntry>& Imports, const TArray<int32_t>& ObjectCounts);
void SortExportsByUse(TArray<FExportEntry>& Exports, int32_t First, const TArray<int32_t>& ObjectCounts);
