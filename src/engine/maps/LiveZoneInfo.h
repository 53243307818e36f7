#pragma once
// Live zone info objects: small content records (a default flag, eight
// names and a value) that enter the process-wide live zone info list each
// time one is loaded from a package. The map registry reads the list.
//
// The list holds its objects as roots, so a collection never frees a listed
// object; an object torn down anyway (the object system's shut-down) leaves
// the list first.

#include "core/Array.h"
#include "core/Names.h"
#include "object/objects/Object.h"

#include <cstdint>

struct FNativeClassRow;

class ULiveZoneInfo : public UObject
{
    MG_DECLARE_CLASS(ULiveZoneInfo, UObject, u"LiveZoneInfo")

public:
    ULiveZoneInfo() = default;
    ~ULiveZoneInfo() override { TearDownOnceInDestructor(); }
    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;

    uint32_t DefaultFlag = 0; // non-zero: the list's default entry
    FName Names[8];
    uint32_t Value = 0;
};

struct LiveZoneInfoList
{
    TArray<ULiveZoneInfo*> Entries;
    ULiveZoneInfo* Default = nullptr;

    // A default object replaces the default entry; any other joins the
    // entries once. The object becomes a root.
    static void Add(LiveZoneInfoList& List, ULiveZoneInfo* Object);
    // Takes the object off the list (a torn-down object).
    static void Remove(LiveZoneInfoList& List, ULiveZoneInfo* Object);
};

// The one process-wide list, made on first use.
LiveZoneInfoList& GetLiveZoneInfoList();
// Empties the list (tests, shut-down).
void ResetLiveZoneInfoList();
