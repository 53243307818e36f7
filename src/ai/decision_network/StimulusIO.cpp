// Input sources and output pair kernels of the decision network.

#include "ai/decision_network/StimulusIO.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusNetwork.h"
#include "ai/decision_network/StimulusNode.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/nav/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Supplies decision nodes with their current item and its cached features, and works out how
// strongly two candidates of one output influence each other. Gather fills an input's list through
// Store; Fetch then makes one record the context's item and marks the cached groups stale, and the
// Item accessors recompute a group when it is next read. An input has one cache for its whole
// list, so Fetch has to come before the accessors and their results describe the item last
// fetched. Pair kernels report influences in Q15, where 0x8000 is 1.0.
void FSelfInput::Fetch(FStimulusContext& Context)
{
    // The knowledge base's own address stands for the controller. AsEntry compares against it and
    // returns null, so this pointer is not cast to a knowledge entry.
    Context.Item = &Context.Brain->KnowledgeBase;
    Context.ItemRecord = nullptr;
    // This cache is an FSelfFeatures, while CurrentCache casts the pointer to FInputCache. The
    // per-item groups may therefore be read only while a list input's item is current;
    // SelfFeaturesOf reaches this cache through the network instead.
    Context.InputCache = &Cache;
}

void FListInput::Gather(FStimulusContext& Context)
{
    UAIKnowledgeBase& Kb = Context.Brain->KnowledgeBase;
    // The query's result lists keep their room from pass to pass.
    Scratch.clear();
    if (GatherKind == EInputGather::LookSlots)
    {
        ListSpaceSamples(SlotScratch, Kb);
        Scratch.assign(SlotScratch.begin(), SlotScratch.end());
    }
    else
    {
        QueryKnowledgeByType(QueryScratch, Kb, QueryCode);
        // The pointers become void* straight from FAIKBEntry*, the type AsEntry casts back to.
        // Storing them from a derived type could shift the address under multiple inheritance.
        Scratch.assign(QueryScratch.begin(), QueryScratch.end());
    }
    Store(Scratch.data(), int32_t(Scratch.size()));
}

// The sign of Capacity picks the policy: negative grows on demand, positive is fixed. A fixed list
// of 8 given 11 items stores 8 and drops the last 3; a growable one with room for 4 given 6 asks
// for SetCapacity(-6), the minus sign marking it growable.
void FListInput::Store(void* const* Items, int32_t N)
{
    if (!List)
        return;
    N = std::max(N, 0);
    if (List->Capacity < 0 && N > List->Room())
        List->SetCapacity(-N);
    // A fixed list keeps only its first Capacity items, and counts only those.
    List->Count = List->Capacity > 0 ? std::min(N, List->Capacity) : N;
    for (int32_t I = 0; I < List->Count; ++I)
    {
        FStimulusItemRecord& Record = List->Items[size_t(I)];
        Record.Item = Items[I];
        // Input 1's records keep a view cone from node to node. The slot may have held another
        // item before, so its old value must not be reused.
        if (Index == 1)
            Record.Flags |= 0x01;
    }
}

void FListInput::Fetch(FStimulusContext& Context)
{
    Context.InputCache = &Cache;
    // The groups still hold the values of the item fetched before. Without these bits the
    // accessors would hand them out for the new item.
    Cache.Stale[0] |= StaleBits[0];
    Cache.Stale[1] |= StaleBits[1];
    const int32_t Room = List ? std::min(List->Room(), int32_t(List->Items.size())) : 0;
    if (Room <= 0)
    {
        // With a null item ContextEntry returns null, which the kernels test before they read a
        // group.
        Context.Item = nullptr;
        Context.ItemRecord = nullptr;
        return;
    }
    // The bound is the list's room, not its Count: with room for 8, index 9 yields record 7 and a
    // negative index record 0. An index between Count and the room reads whatever that record last
    // held, so callers who want current items stay below Count().
    const int32_t I = std::clamp(Context.ItemIndex, 0, Room - 1);
    FStimulusItemRecord& Record = List->Items[size_t(I)];
    if (Index == 1 && I != Context.ItemIndex)
        Record.Flags |= 0x01; // a clamped fetch recomputes the last record's view cone
    Context.Item = Record.Item;
    Context.ItemRecord = Index == 1 ? &Record : nullptr;
}

namespace
{
// The knowledge entry an item stands for; null for the controller itself.
FAIKBEntry* AsEntry(const FAIBrain& Brain, void* Item)
{
    return Item == &Brain.KnowledgeBase ? nullptr : static_cast<FAIKBEntry*>(Item);
}

float Q15AsFloat(int32_t Word)
{
    // 0x4000 becomes 0.5. The word is read as unsigned, so a negative payload would come out as a
    // large positive number.
    return float(uint32_t(Word)) / 32768.0f;
}
} // namespace

void ApplyUrgencyScaling(const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ, uint32_t& QonP)
{
    const float U = Q15AsFloat(P.Payload0);
    const float V = Q15AsFloat(Q.Payload0);
    // With P at 0.75 and Q at 0.25, PonQ is multiplied by 1 - 0.5 = 0.5, while QonP keeps the
    // factor 1.0 because its difference is clamped at 0. An influence of 0 stays 0.
    if (PonQ != 0 && P.Payload0 != 0)
        PonQ = Q15Mul(PonQ, FloatToQ15(1.0f - std::max(U - V, 0.0f)));
    if (QonP != 0 && Q.Payload0 != 0)
        QonP = Q15Mul(QonP, FloatToQ15(1.0f - std::max(V - U, 0.0f)));
}

void FMoveModeOutput::PairKernel(FAIBrain&, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                                 uint32_t& QonP)
{
    // Equal modes influence each other at 0.5, different ones not at all. Score and urgency play
    // no part here.
    PonQ = QonP = P.Payload1 == Q.Payload1 ? 0x4000u : 0u;
}

// Equal actions match fully, except 8 and 13, which also depend on how close their items lie.
// Actions 5 and 6 match each other when both scores are nonzero; other unequal pairs keep the
// zeros they came with, which the urgency step leaves alone.
void FActionOutput::PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q,
                               uint32_t& PonQ, uint32_t& QonP)
{
    if (P.Payload1 == Q.Payload1)
    {
        if (P.Payload1 == 8 || P.Payload1 == 13)
        {
            // An entry about the controller itself has no knowledge entry, so the eye location
            // stands for its place.
            const FAIKBEntry* ItemP = AsEntry(Brain, P.Item);
            const FAIKBEntry* ItemQ = AsEntry(Brain, Q.Item);
            const FVector L = ItemP ? ItemP->GetLocation() : Brain.Self.EyeLocation;
            const FVector At = ItemQ ? ItemQ->Location : Brain.Self.EyeLocation;
            // Full influence up to 250 units, falling to 0 at 600, since the factor is 1/350. At
            // 425 units it is 1 - 175/350 = 0.5.
            const float S = std::clamp(1.0f - ((L - At).Length() - 250.0f) * 0.0028571428f, 0.0f, 1.0f);
            PonQ = QonP = FloatToQ15(S);
        }
        else
            PonQ = QonP = 0x8000u;
    }
    else if (((P.Payload1 == 5 && Q.Payload1 == 6) || (P.Payload1 == 6 && Q.Payload1 == 5)) && P.Score != 0 &&
             Q.Score != 0)
        PonQ = QonP = 0x8000u;
    ApplyUrgencyScaling(P, Q, PonQ, QonP);
}

void GazeAxisFactor(int32_t A, int32_t B, uint32_t& PonQ, uint32_t& QonP)
{
    // 8192 rotation units are 45 degrees: S is 1 for equal offsets and 0 from that difference on.
    const float S = std::max(0.0f, 1.0f - float(std::abs(A - B)) / 8192.0f);
    // Zero belongs to the negative side, so offsets 0 and 100 count as opposite and take the
    // symmetric branch.
    const bool SameSide = (A > 0 && B > 0) || (A <= 0 && B <= 0);
    if (!SameSide)
    {
        PonQ = QonP = FloatToQ15(S);
        return;
    }
    const float AbsA = float(std::abs(A));
    const float AbsB = float(std::abs(B));
    if (AbsA == AbsB)
        PonQ = QonP = 0x8000u; // also two zero offsets, which would divide 0 by 0
    else if (AbsA < AbsB)
    {
        // The larger offset acts fully on the smaller, and the smaller acts back with a value
        // between S and 1. For A = 2048 and B = 6144, S is 0.5, QonP is 1.0 and PonQ is 0.5 + 0.5
        // / 3, about 0.67. AbsB cannot be 0 here.
        QonP = 0x8000u;
        PonQ = FloatToQ15(S + (1.0f - S) * AbsA / AbsB);
    }
    else
    {
        PonQ = 0x8000u;
        QonP = FloatToQ15(S + (1.0f - S) * AbsB / AbsA);
    }
}

namespace
{
// The yaw and pitch offsets of a gaze entry from the current view (View:
// the view direction's rotator).
FRotator GazeOffset(const FAIBrain& Brain, const FRotator& View, const FStimulusEntry& E)
{
    const UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    const auto Turn = [](float Radians) { return TruncateToInt(double(Radians * 10430.387f)); };
    FRotator Out;
    switch (E.Payload1)
    {
    case 1:
        if (const FAIKBEntry* Item = AsEntry(Brain, E.Item))
        {
            const FRotator To = (Item->GetLocation() - Brain.Self.EyeLocation).ToRotator();
            Out = FRotator(To.Pitch - View.Pitch, To.Yaw - View.Yaw, 0);
        }
        break;
    case 2:
    {
        // The pawn's facing stands for the reference rotation.
        const FRotator Ref(Kb.Snapshot.SelfRotation[0], Kb.Snapshot.SelfRotation[1], 0);
        Out = FRotator(Ref.Pitch + Turn(E.PayloadF1) - View.Pitch, Ref.Yaw + Turn(E.PayloadF0) - View.Yaw, 0);
        break;
    }
    case 3:
        // These angles are already relative to the view, so unlike the cases above the view is not
        // subtracted.
        Out = FRotator(Turn(E.PayloadF1), Turn(E.PayloadF0), 0);
        break;
    default:
        break; // other modes look straight along the view
    }
    // A difference of two rotations can pass half a turn: 58000 units is the same direction as
    // -7536. GazeAxisFactor compares signs and magnitudes, so it needs the wrapped form.
    return FRotator(WrapAngleUnits(Out.Pitch), WrapAngleUnits(Out.Yaw), 0);
}
} // namespace

// Stores the offset in the entry so that PairKernel need not work it out for each pair. An entry
// whose item or payload changes later keeps the old offset until it is admitted again.
void FGazeOutput::Admit(const FAIBrain& Brain, FStimulusEntry& Entry)
{
    // The view, the eye and the items stay put through a pass.
    const FRotator Offset = GazeOffset(Brain, Brain.Self.ViewDirection.ToRotator(), Entry);
    Entry.GazePitch = Offset.Pitch;
    Entry.GazeYaw = Offset.Yaw;
}

void FGazeOutput::PairKernel(FAIBrain&, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                             uint32_t& QonP)
{
    if (P.Payload1 == 0 || Q.Payload1 == 0)
        return;
    GazeAxisFactor(P.GazeYaw, Q.GazeYaw, PonQ, QonP);
    uint32_t PitchPonQ = 0, PitchQonP = 0;
    GazeAxisFactor(P.GazePitch, Q.GazePitch, PitchPonQ, PitchQonP);
    // The axes multiply, so both must agree: 0.5 in yaw and 0.5 in pitch leave 0.25.
    PonQ = Q15Mul(PonQ, PitchPonQ);
    QonP = Q15Mul(QonP, PitchQonP);
    ApplyUrgencyScaling(P, Q, PonQ, QonP);
}

namespace
{
// -1 without owner, 1 when the controller owns the item, 0 for another.
int32_t OwnerTest(const FAIKBEntry& Item, const UAIKnowledgeBase& Kb)
{
    if (!Item.Cause)
        return -1;
    return CauseController(Item) == Kb.Controller ? 1 : 0;
}

// A friendly mercenary damps destinations along its own way: the distance is
// the friend's path length to the target item (the friend found by its pawn
// in the level's AI pawn list) and the reach factor falls from 1 to 0 as the
// friend's own destination lies 500 to 2,000 units away. False when the
// friend is not listed.
bool FriendMercenaryReach(UAIKnowledgeBase& Kb, const FAIKBEntry& Friend, FAIKBEntry& Target, float& Distance,
                          float& Reach)
{
    int32_t Slot = -1;
    float FriendPathLength = -1.0f;
    // On failure Distance and Reach stay untouched, and the caller goes on with its defaults of -1
    // and 1.0.
    if (!Kb.NavMesh || !FindAIPawn(*Kb.NavMesh, Friend.GetObject(), Slot, FriendPathLength))
        return false;
    Distance = ItemPathLengthForAI(Kb, Target, Slot);
    if (FriendPathLength < 500.0f)
        Reach = 1.0f;
    else if (FriendPathLength > 2000.0f)
        Reach = 0.0f;
    else
        Reach = 1.3333334f - FriendPathLength * 0.00066666666f;
    return true;
}

FAIPathInfo& ResolvedPath(UAIKnowledgeBase& Kb, FAIKBEntry& Item)
{
    FAIPathInfo& Info = *Item.GetPathInfo(Kb.RegistryIndex);
    // An entry meets many others in one pass; a path already marked resolved in this step is not
    // requested again.
    if (!Info.ResolvedThisStep)
        ResolveAIPathRequest(Kb, Info, Item.GetLocation());
    return Info;
}

// Steps 6 and 7 of the destination kernel: one of P and Q is an inhibitor.
void InhibitorInfluence(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q, uint32_t& PonQ,
                        uint32_t& QonP)
{
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    if (P.Item == Q.Item)
        return;
    const FStimulusEntry& Inhibitor = P.Inhibitor ? P : Q;
    const FStimulusEntry& Target = P.Inhibitor ? Q : P;
    FAIKBEntry* TargetItem = AsEntry(Brain, Target.Item);
    // Targets of types 0 and 23 cannot be inhibited; both influences stay as the caller set them.
    if (TargetItem && (TargetItem->Type == 0 || TargetItem->Type == 23))
        return;
    PonQ = QonP = 0x8000u;
    (P.Inhibitor ? QonP : PonQ) = 0; // only the inhibitor acts
    // RatioRamp, DistanceFalloff and PathDetourRatios take QonP before PonQ, the reverse of the
    // kernels' own parameters. Swapping them would credit the influence to the wrong entry.
    RatioRamp(P.Score, Q.Score, QonP, PonQ);
    FAIKBEntry* InhibitorItem = AsEntry(Brain, Inhibitor.Item);
    float Distance = -1.0f;
    float Reach = 1.0f;
    if (InhibitorItem && InhibitorItem->IsType(AIKB_FriendNPC))
    {
        // A friend's reach is measured to a target item, so a destination without one is not
        // inhibited by a friend.
        if (!TargetItem)
        {
            PonQ = QonP = 0;
            return;
        }
        if (!FriendMercenaryReach(Kb, *InhibitorItem, *TargetItem, Distance, Reach))
            Distance = -1.0f;
    }
    else if (InhibitorItem)
        PathDistanceBetween(InhibitorItem, TargetItem, Distance, Kb);
    // The distance goes to the direction in which the inhibitor acts; the other direction gets -1,
    // the same value that stands for no known distance.
    float DistanceQonP = P.Inhibitor ? -1.0f : Distance;
    float DistancePonQ = P.Inhibitor ? Distance : -1.0f;
    DistanceFalloff(Kb, DistanceQonP, DistancePonQ, QonP, PonQ);
    PonQ = Q15Scale(PonQ, Reach);
    QonP = Q15Scale(QonP, Reach);
    ApplyUrgencyScaling(P, Q, PonQ, QonP);
}
} // namespace

// Two inhibitors ignore each other, and a single one goes through InhibitorInfluence. Two ordinary
// destinations are compared by the detour between their paths, once the cases without a comparable
// path have been sorted out.
void FDestinationOutput::PairKernel(FAIBrain& Brain, const FStimulusEntry& P, const FStimulusEntry& Q,
                                    uint32_t& PonQ, uint32_t& QonP)
{
    if (P.Inhibitor && Q.Inhibitor)
        return;
    if (P.Inhibitor || Q.Inhibitor)
    {
        InhibitorInfluence(Brain, P, Q, PonQ, QonP);
        return;
    }
    FAIKBEntry* ItemP = AsEntry(Brain, P.Item);
    FAIKBEntry* ItemQ = AsEntry(Brain, Q.Item);
    for (const FAIKBEntry* Item : {ItemP, ItemQ})
        if (Item && (Item->IsType(0) || Item->IsType(23) || Item->IsType(24)))
            return;
    // This comes before the null checks, so two entries with Payload1 at 0 match fully even
    // without items. If only one has 0, there is no influence.
    if (P.Payload1 == 0 && Q.Payload1 == 0)
    {
        PonQ = QonP = 0x8000u;
        return;
    }
    if (P.Payload1 == 0 || Q.Payload1 == 0 || !ItemP || !ItemQ)
        return;
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    // Only 0, an item owned by another controller, ends the comparison; unowned items (-1) and the
    // controller's own (1) go on.
    if (OwnerTest(*ItemP, Kb) == 0 || OwnerTest(*ItemQ, Kb) == 0)
        return;
    // Both paths are brought up to date before their ratios are taken, so that neither side is
    // compared on an unresolved path.
    FAIPathInfo& PathP = ResolvedPath(Kb, *ItemP);
    FAIPathInfo& PathQ = ResolvedPath(Kb, *ItemQ);
    PathDetourRatios(Kb, PathP, PathQ, QonP, PonQ);
    ApplyUrgencyScaling(P, Q, PonQ, QonP);
}

namespace
{
// Clears the group's stale bit; true when it was set (the caller recomputes).
bool TakeStale(FInputCache& Cache, uint8_t Bit)
{
    // A Bit of 0 never counts as stale, so a group without a bit for this input is not computed
    // and keeps its present contents.
    if (Bit == 0 || !(Cache.Stale[0] & Bit))
        return false;
    Cache.Stale[0] = uint8_t(Cache.Stale[0] & ~Bit);
    return true;
}

FInputCache& CurrentCache(FStimulusContext& Context)
{
    // Valid only after a list input's Fetch, as the cast is unchecked.
    return *static_cast<FInputCache*>(Context.InputCache);
}
} // namespace

namespace
{
// Recomputes a group of the context's item when its bit is stale.
template <class FGroup, class FCompute>
const FGroup& RefreshItemGroup(FStimulusContext& Context, FGroup FInputCache::*Group, uint8_t FItemGroupBits::*Bit,
                               FCompute Compute)
{
    FInputCache& Cache = CurrentCache(Context);
    // The bit is cleared even when there is no entry to compute from, and the group then keeps its
    // former values. Callers should test ContextEntry first.
    if (TakeStale(Cache, Cache.Bits.*Bit))
        if (FAIKBEntry* Item = AsEntry(*Context.Brain, Context.Item))
            Compute(*Item, Cache.*Group);
    return Cache.*Group;
}
} // namespace

FAIKBEntry* ContextEntry(const FStimulusContext& Context)
{
    return Context.Item ? AsEntry(*Context.Brain, Context.Item) : nullptr;
}

uint32_t ItemNoPathOrFocusLocked(const FStimulusContext& Context)
{
    const FAIKBEntry* Entry = ContextEntry(Context);
    const UAIKnowledgeBase& Kb = Context.Brain->KnowledgeBase;
    // Having no entry at all also counts as having no path, so the result is then 0x8000.
    return Q15Flag(!Entry || !Entry->PathInfo || (Kb.Order.Target == Entry && Kb.Order.Reached != 0));
}

FSelfFeatures& SelfFeaturesOf(FStimulusContext& Context, uint8_t Groups)
{
    FSelfFeatures& F = Context.Network->SelfInput->Cache;
    // The shift runs through the eight bits and ends when the byte overflows to 0. Groups of 0x05
    // refreshes bits 0x01 and 0x04.
    for (uint8_t Bit = 1; Bit != 0; Bit = uint8_t(Bit << 1))
        if (Groups & Bit)
            RefreshSelfGroup(F, *Context.Brain, Bit);
    return F;
}

const FItemPathGroup& ItemPath(FStimulusContext& Context)
{
    return RefreshItemGroup(Context, &FInputCache::Path, &FItemGroupBits::Path,
                            [&](FAIKBEntry& Item, FItemPathGroup& Out)
                            { ComputePathGroup(Context.Brain->KnowledgeBase, Item, Out); });
}

const FItemDistanceGroup& ItemDistance(FStimulusContext& Context)
{
    return RefreshItemGroup(Context, &FInputCache::Distance, &FItemGroupBits::Distance,
                            [&](FAIKBEntry& Item, FItemDistanceGroup& Out)
                            { ComputeDistanceGroup(*Context.Brain, Item, Out); });
}

const FItemClaimGroup& ItemClaim(FStimulusContext& Context)
{
    return RefreshItemGroup(Context, &FInputCache::Claim, &FItemGroupBits::Claim,
                            [&](FAIKBEntry& Item, FItemClaimGroup& Out)
                            { ComputeClaimGroup(Context.Brain->KnowledgeBase, Item, Out); });
}

const FItemDirectionGroup& ItemDirection(FStimulusContext& Context)
{
    return RefreshItemGroup(Context, &FInputCache::Direction, &FItemGroupBits::Direction,
                            [&](FAIKBEntry& Item, FItemDirectionGroup& Out)
                            { ComputeDirectionGroup(*Context.Brain, Item, Out); });
}

const FSpotTimingGroup& ItemSpotTiming(FStimulusContext& Context)
{
    return RefreshItemGroup(Context, &FInputCache::Timing, &FItemGroupBits::Timing,
                            [&](FAIKBEntry& Item, FSpotTimingGroup& Out)
                            {
                                // The period choice goes into the cached timing, so a change of
                                // UseAltPeriod shows only after the next Fetch marks the group
                                // stale.
                                ComputeSpotTimingGroup(Context.Brain->KnowledgeBase, Item,
                                                       Context.Brain->Self.UseAltPeriod != 0, Out);
                            });
}

float ItemHeadingOffset(FStimulusContext& Context)
{
    FInputCache& Cache = CurrentCache(Context);
    // This literal shares Stale[0] with the group bits, so the input's stale mask must contain
    // 0x02 and no group of that input may use it.
    if (!TakeStale(Cache, 0x02))
        return Cache.HeadingOffset;
    // Reset first, so that a missing item gives 0 rather than the previous item's angle.
    Cache.HeadingOffset = 0.0f;
    if (const FAIKBEntry* Item = ContextEntry(Context))
    {
        // Both yaws in rotation units (atan2 of two zeros is 0).
        const FVector Move = Context.Brain->KnowledgeBase.Snapshot.MoveDirection;
        const FVector To = Item->GetLocation() - Context.Brain->Self.EyeLocation;
        const int32_t Walk = TruncateToInt(double(std::atan2(Move.Y, Move.X) * 10430.0596f));
        const int32_t Toward = TruncateToInt(double(std::atan2(To.Y, To.X) * 10430.0596f));
        Cache.HeadingOffset = AngleUnitsToRadians(Toward - Walk);
    }
    return Cache.HeadingOffset;
}

uint32_t ItemViewCone(FStimulusContext& Context)
{
    FStimulusItemRecord* Record = Context.ItemRecord;
    if (!Record)
        return 0;
    if (Record->Flags & 0x01)
    {
        // The value lives in the record, not in the shared cache, so it outlasts fetches of other
        // items. ItemDirection describes the current item, which Fetch set together with this
        // record.
        Record->CachedValue = ViewConeQ15(ItemDirection(Context));
        Record->Flags = uint8_t(Record->Flags & ~0x01);
    }
    return Record->CachedValue;
}
