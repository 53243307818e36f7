#pragma once
// Feature groups of knowledge items that several input caches share: the
// path to the item, its distances from the eye and its claim. Each input
// cache holds one record per group for the item last fetched, under a stale
// bit of its own (which bit depends on the input).

#include <cstdint>

class FAIKBEntry;
class UAIKnowledgeBase;
struct FAIBrain;

struct FItemPathGroup
{
    float PathLength = 0.0f;
    int32_t PathCost = 0;
    uint32_t HasPath = 0;
    uint32_t Seen = 0;
    uint32_t Reachable = 0;
};

struct FItemDistanceGroup
{
    float DistLocation = 0.0f;
    float DistAim = 0.0f;
    float DistAim2D = 0.0f;
    float DistLocation2D = 0.0f;
};

struct FItemClaimGroup
{
    uint32_t ClaimScore = 0;
    uint32_t ClaimIsMine = 0;
};

// Where the item's aim point lies from the eye against the view: the
// pitch test, the angle offsets in radians and the half field of view
// (never below 0.2 radians).
struct FItemDirectionGroup
{
    uint32_t InPitchRange = 0;
    float ViewYaw = 0.0f;
    float ViewPitch = 0.0f;
    float HalfFovYaw = 0.0f;
    float HalfFovPitch = 0.0f;
};

// When a spot item (types 18, 19 and 20) was last visited and how it wants
// visiting: its age since the record's stamp, its weight (Q15), its period
// and, for the spots that keep freshness, the fresh flag (Q15) and window.
struct FSpotTimingGroup
{
    float SpotAge = 0.0f;
    uint32_t SpotWeight = 0;
    float SpotPeriod = 0.0f;
    uint32_t FreshFlag = 0;
    float FreshWindow = 0.0f;
};

// The item's path request resolved toward its location (an item without a
// request has length 0 and counts as reachable).
void ComputePathGroup(UAIKnowledgeBase& Kb, FAIKBEntry& Item, FItemPathGroup& Out);
void ComputeDistanceGroup(const FAIBrain& Brain, const FAIKBEntry& Item, FItemDistanceGroup& Out);
void ComputeClaimGroup(const UAIKnowledgeBase& Kb, const FAIKBEntry& Item, FItemClaimGroup& Out);
void ComputeDirectionGroup(const FAIBrain& Brain, const FAIKBEntry& Item, FItemDirectionGroup& Out);
// A spot without a record in the mesh has weight and period 0; a contested
// spot counts by its second period when UseAltPeriod is set.
void ComputeSpotTimingGroup(const UAIKnowledgeBase& Kb, const FAIKBEntry& Item, bool UseAltPeriod,
                            FSpotTimingGroup& Out);

// How far inside the view cone the direction lies (Q15): 0x8000 well inside,
// ramps of 0.025 (yaw) and 0.05 (pitch) radians either side of the edges.
uint32_t ViewConeQ15(const FItemDirectionGroup& Direction);

// The stale bits of the shared groups in one input's cache (0: the input's
// cache has no such group).
struct FItemGroupBits
{
    uint8_t Path = 0;
    uint8_t Distance = 0;
    uint8_t Claim = 0;
    uint8_t Direction = 0;
    uint8_t Timing = 0;
};
FItemGroupBits ItemGroupBitsOfInput(int32_t Input);
