#pragma once
// Input sources and outputs of the decision network. Input 0 is the
// controller itself; inputs 1 to 16 gather one list per controller from its
// knowledge base at the start of each pass. Each output holds links to the
// wired brain's pool and selection, and the pair kernel that says how two
// candidates of its decision excite or inhibit each other.

#include "ai/decision_network/ActorFeatures.h"
#include "ai/decision_network/ItemFeatures.h"
#include "ai/decision_network/SelfFeatures.h"
#include "ai/decision_network/StimulusTypes.h"

#include <cstdint>
#include <vector>

class FAIKBEntry;
class UAIKnowledgeBase;
struct FAIKBLookDirection;

class FStimulusInput
{
public:
    virtual ~FStimulusInput() = default;
    virtual void Fetch(FStimulusContext& Context) = 0;
    virtual int32_t Count() const = 0;
};

// Input 0: one item, the controller's knowledge base, with the self cache.
class FSelfInput final : public FStimulusInput
{
public:
    void Fetch(FStimulusContext& Context) override;
    int32_t Count() const override { return 1; }

    FSelfFeatures Cache;
};

// Where a list input's items come from.
enum class EInputGather : uint8_t
{
    Query,       // the knowledge base's typed query of the input's code
    LookSlots,   // the knowledge base's 14 look-direction records
};

// The per-item cache area of a list input: stale bits that Fetch sets and
// the shared feature groups of the item last fetched.
struct FInputCache
{
    uint8_t Stale[2] = {};
    FItemGroupBits Bits;
    FItemPathGroup Path;
    FItemDistanceGroup Distance;
    FItemClaimGroup Claim;
    FItemDirectionGroup Direction;
    FSpotTimingGroup Timing; // inputs 10, 12 and 13
    FActorFeatures Actor;    // input 1 only
    uint32_t DirectLine = 0; // input 1 only
    float HeadingOffset = 0.0f; // input 2 only
};

// The knowledge entry the context's current item is; null for the
// controller itself (the self source's item).
FAIKBEntry* ContextEntry(const FStimulusContext& Context);

// 0x8000 when the current item has no path request, or is the followed
// target the controller has reached (its focus is then locked on it).
uint32_t ItemNoPathOrFocusLocked(const FStimulusContext& Context);

// The self cache with the given groups brought up to date.
FSelfFeatures& SelfFeaturesOf(FStimulusContext& Context, uint8_t Groups);

// The shared groups of the context's current item, refreshed when stale.
const FItemPathGroup& ItemPath(FStimulusContext& Context);
const FItemDistanceGroup& ItemDistance(FStimulusContext& Context);
const FItemClaimGroup& ItemClaim(FStimulusContext& Context);
const FItemDirectionGroup& ItemDirection(FStimulusContext& Context);
const FSpotTimingGroup& ItemSpotTiming(FStimulusContext& Context);
// The horizontal angle (radians, signed) from the controller's walking
// direction to the current item, kept under bit 0x02 of input 2's cache.
// A direction without a horizontal part counts as yaw 0.
float ItemHeadingOffset(FStimulusContext& Context);
// The view cone of input 1's current item, kept in its list record from
// node to node within a pass (the record's bit 0 marks it stale).
uint32_t ItemViewCone(FStimulusContext& Context);

class FListInput final : public FStimulusInput
{
public:
    FListInput(int32_t InIndex, EInputGather InGather, int32_t InQuery, uint8_t InStale0, uint8_t InStale1)
        : Index(InIndex), GatherKind(InGather), QueryCode(InQuery), StaleBits{InStale0, InStale1}
    {
        Cache.Bits = ItemGroupBitsOfInput(InIndex);
    }
    void Fetch(FStimulusContext& Context) override;
    int32_t Count() const override { return List ? List->Count : 0; }
    // Fills the wired list from the context's knowledge base.
    void Gather(FStimulusContext& Context);
    // Count = min(n, room) for a fixed list; a growable one grows to n.
    void Store(void* const* Items, int32_t N);

    int32_t Index;
    EInputGather GatherKind;
    int32_t QueryCode;
    uint8_t StaleBits[2];
    FStimulusInputList* List = nullptr; // the wired brain's list
    FInputCache Cache;

private:
    std::vector<FAIKBEntry*> QueryScratch;
    std::vector<FAIKBLookDirection*> SlotScratch;
    std::vector<void*> Scratch;
};

class FStimulusOutput
{
public:
    explicit FStimulusOutput(int32_t InIndex) : Index(InIndex) {}
    virtual ~FStimulusOutput() = default;
    // The entry becomes its pool's Weakest (overwritten next when full).
    virtual void Release(FStimulusEntry& Entry) { Pool->Weakest = &Entry; }
    // The entry has joined the pool and meets its pair kernels next: for an
    // output whose kernel reads values of each entry that a pass does not
    // change, worked out here once.
    virtual void Admit(const FAIBrain&, FStimulusEntry&) {}
    // P is in the pool, Q the newcomer; both influences start at 0.
    virtual void PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                            uint32_t& QonP) = 0;

    int32_t Index;
    FStimulusEntry* Selection = nullptr; // the wired brain's selection record
    FStimulusPool* Pool = nullptr;       // the wired brain's pool
};

class FMoveModeOutput final : public FStimulusOutput
{
public:
    FMoveModeOutput() : FStimulusOutput(SO_MoveMode) {}
    void PairKernel(FAIBrain&, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                    uint32_t& QonP) override;
};

class FActionOutput final : public FStimulusOutput
{
public:
    FActionOutput() : FStimulusOutput(SO_Action) {}
    void PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                    uint32_t& QonP) override;
};

class FDestinationOutput final : public FStimulusOutput
{
public:
    FDestinationOutput() : FStimulusOutput(SO_Destination) {}
    void PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                    uint32_t& QonP) override;
};

class FGazeOutput final : public FStimulusOutput
{
public:
    FGazeOutput() : FStimulusOutput(SO_Gaze) {}
    // The entry's offset from the view (GazePitch, GazeYaw).
    void Admit(const FAIBrain& Brain, FStimulusEntry& Entry) override;
    void PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                    uint32_t& QonP) override;
};

// The last step of the action, destination and gaze kernels: an entry more
// urgent than the other has its influence on it reduced by the difference.
void ApplyUrgencyScaling(const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ, uint32_t& QonP);

// The gaze kernel's factor of one axis: A and B are the two offsets in
// rotation units. Equal magnitudes (zero offsets included) count as a full
// match.
void GazeAxisFactor(int32_t A, int32_t B, uint32_t& PonQ, uint32_t& QonP);
