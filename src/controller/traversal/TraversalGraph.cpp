// The traversal tables and the steps every family shares. Each table is
// walked by one function; the state names are the controller's script
// state names.

#include "controller/traversal/TraversalGraph.h"

#include "controller/core/ControllerMath.h"
#include "core/MemoryStack.h"
#include "controller/player/InputMapper.h"
#include "controller/states/DamageRules.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/input/PlayerProfile.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelWorld.h"
#include "game/versus/EvolutionManager.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"

#include <algorithm>

namespace Traversal
{
namespace
{
using namespace AnimEndStep;
// Describes a group that ends in one fixed state. Count is how many consecutive slots of the
// pawn's TraversalAnims row belong to the group, and Next is the state entered when one of those
// sequences ends.
constexpr FAnimEndGroup To(uint8_t Count, const char16_t* Next)
{
    return {Count, ENext::State, Next};
}
// Describes a group without a fixed next state. Next stays null, so the index keeps an empty name
// for it, and the outcome comes from Kind: a choice by IsSpy, a custom handler or no change at
// all.
constexpr FAnimEndGroup By(uint8_t Count, ENext Kind)
{
    return {Count, Kind, nullptr};
}

// The animation-end transitions, as given for each state (odd entries kept).
constexpr FAnimEndRow AnimEnds[] = {
    {u"SpyGrabFence_FromWalk", Family::Fence, {To(2, u"SpyOnFence")}},
    {u"SpyGrabFence_FromFall", Family::Fence, {To(2, u"SpyOnFence")}},
    {u"SpyOnFenceHalfTurn", Family::Fence, {To(1, u"SpyInTheAir")}},
    {u"SpyOnFence_To_Ledge", Family::Fence, {To(1, u"SpyHangingOnLedge")}},
    {u"SpyLedge_To_Fence", Family::Ledge, {To(1, u"SpyOnFence")}},
    {u"SpyGrabLedge", Family::Ledge, {To(2, u"SpyHangingOnLedge")}},
    {u"SpyHangingOnLedge", Family::Ledge, {By(2, ENext::NoChange)}, AuthorityOnly},
    {u"SpyLedgeCorner", Family::Ledge, {To(4, u"SpyHangingOnLedge")}},
    {u"SpyTopLedgeTr", Family::Ledge, {To(4, u"SpyWalking"), By(1, ENext::Custom)}},
    {u"SpyMidLedgeTr", Family::Ledge, {To(1, u"SpyWalking"), To(2, u"SpyInTheAir")}},
    {u"FeetLedgeTr", Family::Ledge, {By(4, ENext::SpyIsOne)}},
    {u"SpyLedgeToPipeV", Family::Ledge, {To(5, u"SpyOnPipeV")}},
    {u"SpyLedgeToPipeH", Family::Ledge, {To(2, u"SpyOnPipeH")}},
    {u"SpyRailJump", Family::Ledge, {To(2, u"SpyInTheAir"), To(2, u"SpyHangingOnLedge")}},
    {u"SpyRailEscape", Family::Ledge, {To(2, u"SpyWalking"), To(2, u"SpyInTheAir")}, CountRailEscape},
    {u"GrabLadder_FromWalk", Family::Ladder, {To(2, u"OnLadder")}},
    {u"GrabLadder_FromFall", Family::Ladder, {To(4, u"OnLadder")}},
    {u"GrabLadder_FromTop", Family::Ladder, {To(8, u"OnLadder")}},
    {u"OnLadder_HalfTurn", Family::Ladder, {To(2, u"OnLadder")}},
    {u"OnLadder_ToPlateform", Family::Ladder, {By(4, ENext::SpyNotZero)}},
    {u"OnLadder_ToWalk_Dn", Family::Ladder, {By(2, ENext::SpyNotZero)}},
    {u"SpyGrabPipeH", Family::PipeH, {To(1, u"SpyOnPipeH")}},
    {u"SpyOnPipeH_HalfTurn", Family::PipeH, {To(1, u"SpyOnPipeH")}},
    {u"SpyOnPipeH_Crossing", Family::PipeH, {To(1, u"SpyOnPipeH")}, PipeForwardMove},
    {u"SpyOnPipeH_ToPipeH_Ortho", Family::PipeH, {To(2, u"SpyOnPipeH")}, ClearsTarget | PipeForwardMove},
    {u"SpyOnPipeH_ToLedge", Family::PipeH, {To(2, u"SpyHangingOnLedge")}, ClearsTarget},
    {u"SpyOnPipeH_To_ZipLine", Family::PipeH, {To(2, u"OnZipLine")}, ClearsTarget},
    {u"SpyOutFromPipeHToPipeV", Family::PipeH, {To(2, u"SpyOnPipeV")}, ClearsTarget},
    {u"SpyOnPipeH_To_PipeH4P", Family::PipeH, {To(1, u"SpyOnPipeH4P")}},
    {u"SpyOnPipeH4P_To_PipeH", Family::PipeH, {To(1, u"SpyOnPipeH")}},
    {u"SpyOnPipeH4P_To_Fall", Family::PipeH, {To(1, u"SpyInTheAir")}},
    {u"SpyOnPipeH_To_PipeHFire", Family::PipeH, {To(1, u"SpyOnPipeHFire")}},
    {u"SpyOnPipeHFire_To_PipeH", Family::PipeH, {To(1, u"SpyOnPipeH")}},
    {u"SpyOnPipeH4P_To_PipeH4PFire", Family::PipeH, {To(1, u"SpyOnPipeH4PFire")}},
    {u"SpyOnPipeH4PFire_To_PipeH4P", Family::PipeH, {To(1, u"SpyOnPipeH4P")}},
    {u"SpyOnPipeH4PFire_To_Fall", Family::PipeH, {To(1, u"SpyInTheAir")}},
    {u"SpyGrabPipeV", Family::PipeV, {To(3, u"SpyOnPipeV")}},
    {u"SpyGrabPipeV_FromTop", Family::PipeV, {To(8, u"SpyOnPipeV")}},
    {u"SpyOutTopPipeV", Family::PipeV, {To(8, u"SpyWalking")}, ClearsTarget},
    {u"SpyOutLedgePipeV", Family::PipeV, {To(10, u"SpyHangingOnLedge")}, ClearsTarget},
    {u"SpyOutFromPipeVToPipeH", Family::PipeV, {To(8, u"SpyOnPipeH")}, ClearsTarget},
    {u"SpyOutFromPipeVToZipLine", Family::PipeV, {To(2, u"OnZipLine")}},
    {u"GrabZipLine_FromFall", Family::ZipLine, {To(1, u"OnZipLine"), To(1, u"SpyInTheAir")}},
    {u"OnZipLine", Family::ZipLine, {To(1, u"SpyInTheAir")}},
    {u"OnZipLine_To_PipeH", Family::ZipLine, {To(2, u"SpyOnPipeH")}, ClearsTarget},
    {u"OnZipLine_To_PipeV", Family::ZipLine, {To(1, u"SpyOnPipeV")}, ClearsTarget},
    {u"MercRailJump", Family::Fall, {To(1, u"MercHookFall")}},
    {u"MercDropMine", Family::Fall, {By(0, ENext::Custom)}, 0, true},
    {u"MercDropMineEnd", Family::Fall, {By(0, ENext::Custom)}, 0, true},
    {u"IP_PlayAnim", Family::Interest, {By(0, ENext::Custom)}, AuthorityOnly},
    {u"IP_PlayAnimLoop", Family::Interest, {By(0, ENext::Custom)}, AuthorityOnly},
};
// A row's position in this table is also its index into the pawn's TraversalAnims, so a table
// longer than that array would make the matching read past its end.
static_assert(sizeof(AnimEnds) / sizeof(AnimEnds[0]) <= APawn::TraversalAnimRows);
// The limit is 96 of the index's 128 slots. Lookups of unknown names stop only at an empty slot,
// so the table must never fill up, and the spare quarter also keeps the probe runs short.
static_assert(sizeof(AnimEnds) / sizeof(AnimEnds[0]) < 96, "the name slots stay under three quarters full");

using namespace LeaveRecord;
// How each transition is left by jumping.
constexpr FLeaveRow Leaves[] = {
    {{u"SpyOnFence_To_Ledge", u"SpyOnFenceHalfTurn"}, ETrigger::Bit0, false, true, Time | ClearTarget,
     Action::FenceJumpOff, EAirState::Spy, true},
    {{u"GrabLadder_FromWalk", u"GrabLadder_FromFall"}, ETrigger::Jump, true, false, LeftCurrent | Location,
     Action::LadderJumpOff, EAirState::BySpyIsOne, true},
    {{u"OnLadder_HalfTurn"}, ETrigger::Bit0, true, true, Time | Location, Action::LadderJumpOff,
     EAirState::BySpyIsOne, true},
    {{u"OnLadder_ToPlateform"}, ETrigger::Profile, true, true, Time, Action::LadderJumpOff, EAirState::BySpyIsOne,
     true},
    {{u"SpyRailJump"}, ETrigger::RailJump, true, false, Time | Height, Action::LedgeLetGo, EAirState::Spy, true},
    {{u"SpyTopLedgeTr"}, ETrigger::Family, true, true, Time | LeftCurrent | Height, Action::LedgeLetGo,
     EAirState::Spy, true},
    {{u"SpyLedgeCorner", u"SpyLedgeToPipeH", u"SpyLedgeToPipeV", u"SpyLedge_To_Fence"}, ETrigger::Bit0, true, true,
     Time | LeftCurrent | Height, Action::LedgeLetGo, EAirState::Spy, true},
    {{u"SpyLedgeEscape"}, ETrigger::Profile, true, true, Time | EscapeElement, Action::LedgeLetGo, EAirState::Spy,
     true},
    {{u"SpyGrabPipeH"}, ETrigger::Bit1, true, true, LeftCurrent | Location | ClearTarget | Time, Action::PipeHLetGo,
     EAirState::Spy, false},
    {{u"SpyOutFromPipeHToPipeV"}, ETrigger::Bit0, true, true, Time | Location | ClearTarget, Action::PipeHLetGo,
     EAirState::Spy, false},
    {{u"SpyOnPipeH_ToPipeH_Ortho", u"SpyOnPipeH_HalfTurn", u"SpyOnPipeH_Crossing"}, ETrigger::Bit0, true, true,
     Time | ClearTarget, Action::PipeHLetGo, EAirState::Spy, false},
    {{u"SpyOnPipeH_ToLedge"}, ETrigger::Bit0, true, true, LeftTarget | Location | ClearTarget, Action::PipeHLetGo,
     EAirState::Spy, false},
    {{u"SpyOnPipeH_To_ZipLine"}, ETrigger::Bit0, true, true, LeftCurrent | Location | ClearTarget,
     Action::PipeHLetGo, EAirState::Spy, false},
    {{u"SpyOnPipeH_To_PipeHFire", u"SpyOnPipeHFire_To_PipeH"}, ETrigger::Bit0, false, true, Time | ClearTarget,
     Action::PipeHFireLetGo, EAirState::Spy, false},
    {{u"SpyOutLedgePipeV", u"SpyGrabPipeV"}, ETrigger::Bit0, true, true, Time | LeftCurrent | Location | ClearTarget,
     Action::PipeVLetGo, EAirState::Spy, true},
    {{u"SpyOutTopPipeV"}, ETrigger::Profile, true, true, Time | LeftTarget | ClearTarget, Action::PipeVLetGo,
     EAirState::Spy, true},
    {{u"SpyOutFromPipeVToZipLine", u"SpyOutFromPipeVToPipeH"}, ETrigger::Bit0, true, true,
     Time | LeftCurrent | Location | ClearTarget, Action::PipeHLetGo, EAirState::Spy, true},
    {{u"SpyGrabPipeV_FromTop"}, ETrigger::Family, true, true, Time | Location | ClearTarget, Action::PipeVLetGo,
     EAirState::Spy, true},
    {{u"OnZipLine_To_PipeV", u"OnZipLine_To_PipeH"}, ETrigger::Bit0, false, true, Time | ClearTarget,
     Action::ZipLineLetGo, EAirState::Spy, false},
};

// The hold states and the transitions their own natives start.
constexpr FHoldRow Holds[] = {
    {u"SpyOnFence", Family::Fence, {u"SpyInTheAir"}},
    {u"SpyHangingOnLedge", Family::Ledge, {u"SpyTopLedgeTr", u"SpyInTheAir", u"GrabFromLedgeF_Wait"}},
    {u"SpyGrabLedge", Family::Ledge, {u"SpyTopLedgeTr", u"SpyInTheAir"}},
    {u"OnLadder", Family::Ladder, {u"OnLadder_HalfTurn", u"SpyInTheAir", u"MercInTheAir"}},
    {u"SpyOnPipeH", Family::PipeH,
     {u"SpyOnPipeH_To_PipeHFire", u"SpyOnPipeH_To_PipeH4P", u"SpyOnPipeH_HalfTurn", u"SpyInTheAir"}},
    {u"SpyOnPipeH4P", Family::PipeH, {u"SpyOnPipeH4P_To_PipeH4PFire", u"SpyOnPipeH", u"SpyOnPipeH4P_To_Fall"}},
    {u"SpyOnPipeHFire", Family::PipeH, {u"SpyOnPipeHFire_To_PipeH", u"SpyInTheAir"}},
    {u"SpyOnPipeH4PFire", Family::PipeH, {u"SpyOnPipeH4PFire_To_PipeH4P", u"SpyOnPipeH4PFire_To_Fall"}},
    {u"SpyOnPipeV", Family::PipeV, {u"SpyInTheAir"}},
    {u"OnZipLine", Family::ZipLine, {u"SpyInTheAir"}},
    {u"SpyInTheAir", Family::Fall,
     {u"SpyWaitLanding", u"SpyRoll", u"SpyWalking", u"SpyWalking2H", u"SpyGrabFence_FromFall"}},
    {u"MercInTheAir", Family::Fall, {u"MercWalking", u"MercWaitLanding"}},
    {u"MercHookFall", Family::Fall, {u"MercWaitLanding"}},
};

// Serves as the upper bound for row indexes passed in from outside and as the size of the index's
// arrays, so adding a row to the table needs no other count changed.
constexpr int32_t AnimEndCount = int32_t(sizeof(AnimEnds) / sizeof(AnimEnds[0]));

// The rows keyed by state name, built once (names are interned at first use).
struct FIndex
{
    FName Names[AnimEndCount];
    // Holds the next state by row and group. An entry stays empty where the group names no state,
    // so it is meaningful only for groups of kind State.
    FName NextNames[AnimEndCount][2];
    // Has one column for each state a leave row can list, up to four. Rows that list fewer keep
    // empty names in the remaining columns, which the search has to skip.
    FName LeaveNames[sizeof(Leaves) / sizeof(Leaves[0])][4];
    FName SpyWalking{u"SpyWalking"}, MercWalking{u"MercWalking"};
    // Open addressing on the name's index: row + 1 in each used slot.
    static constexpr uint32_t SlotCount = 128;
    // Zero marks a free slot, which is why rows are stored plus one: row 0 is kept as 1, and
    // subtracting one from a free slot gives -1, the result for not found.
    int16_t Slots[SlotCount] = {};
    // The product wraps at 32 bits and the shift by 25 keeps its top 7 bits, so the result lies in
    // 0 to 127. The shift and SlotCount belong together: doubling the slots to 256 would need a
    // shift of 24.
    static uint32_t SlotOf(FName Name) { return (uint32_t(Name.GetIndex()) * 2654435761u) >> 25; }
    // Probes linearly from the name's home slot until it meets the name or a free slot, where it
    // returns -1. The mask wraps the walk, so after slot 127 comes slot 0; this works only while
    // SlotCount is a power of two.
    int32_t RowOf(FName Name) const
    {
        for (uint32_t S = SlotOf(Name);; S = (S + 1) & (SlotCount - 1))
        {
            const int32_t Row = Slots[S] - 1;
            if (Row < 0 || Names[Row] == Name)
                return Row;
        }
    }
    // Fills the arrays and the hash slots in table order. If a state were listed twice, both rows
    // would take a slot but lookups would return the earlier one, because it sits nearer the start
    // of the same probe run.
    FIndex()
    {
        for (int32_t I = 0; I < AnimEndCount; ++I)
        {
            Names[I] = FName(AnimEnds[I].State);
            for (int32_t G = 0; G < 2; ++G)
                if (AnimEnds[I].Groups[G].Next)
                    NextNames[I][G] = FName(AnimEnds[I].Groups[G].Next);
            // Insertion must follow the same probe sequence as RowOf: a row placed anywhere else
            // would be hidden behind the first free slot the lookup meets.
            uint32_t S = SlotOf(Names[I]);
            while (Slots[S])
                S = (S + 1) & (SlotCount - 1);
            Slots[S] = int16_t(I + 1);
        }
        for (size_t R = 0; R < sizeof(Leaves) / sizeof(Leaves[0]); ++R)
            for (int32_t S = 0; S < 4; ++S)
                if (Leaves[R].States[S])
                    LeaveNames[R][S] = FName(Leaves[R].States[S]);
    }
};
// The function-local static delays the build until the first lookup, so no names are interned
// during static initialisation, and the language guarantees that the index is constructed once.
const FIndex& Index()
{
    static const FIndex Built;
    return Built;
}

// Scheme 1 leaves on bit 0 of the input flags, the other schemes on the jump request. Without a
// profile the scheme is -1 and nothing triggers, unlike FromTopLeaveTrigger, which falls back to
// bit 0 in that case.
bool ProfileTrigger(const AController* C)
{
    const int32_t Scheme = ProfileControlScheme();
    if (Scheme < 0)
        return false;
    return Scheme == 1 ? (C->InputStateFlags & 1u) != 0 : (C->ActionRequests & Request::Jump) != 0;
}
} // namespace

const FAnimEndRow* AnimEndRows(int32_t& Count)
{
    Count = AnimEndCount;
    return AnimEnds;
}

// An empty name is turned away before the hash lookup. For an unknown state the result is null and
// OutIndex is left untouched, so callers should preset it, as RunAnimEnd does with -1.
const FAnimEndRow* FindAnimEndRow(FName State, int32_t* OutIndex)
{
    const int32_t Row = State.IsNone() ? -1 : Index().RowOf(State);
    if (Row < 0)
        return nullptr;
    if (OutIndex)
        *OutIndex = Row;
    return &AnimEnds[Row];
}

// Slots are numbered through both groups, so the returned slot alone does not tell the group. For
// SpyRailJump, with two sequences in each group, a match in slot 2 gives group 1 and so leads to
// SpyHangingOnLedge. If a sequence appears twice in the row, the first slot wins.
int32_t MatchAnimEndSequence(const APawn* Pawn, int32_t RowIndex, FName SeqName, int32_t& OutGroup)
{
    OutGroup = -1;
    // An empty sequence name must be refused here, because unfilled slots hold empty names too and
    // would otherwise match it.
    if (!Pawn || RowIndex < 0 || RowIndex >= AnimEndCount || SeqName.IsNone())
        return -1;
    const FAnimEndRow& Row = AnimEnds[RowIndex];
    int32_t Slot = 0;
    // The slot limit is tested along with the group's count, so a row that lists more sequences
    // than a pawn's row can hold is cut off instead of reading into the next row.
    for (int32_t G = 0; G < 2; ++G)
        for (int32_t K = 0; K < Row.Groups[G].Count && Slot < APawn::TraversalAnimsPerRow; ++K, ++Slot)
            if (Pawn->TraversalAnims[RowIndex][Slot] == SeqName)
            {
                OutGroup = G;
                return Slot;
            }
    return -1;
}

// The two IsSpy kinds differ only for values above 1: with IsSpy at 2, SpyIsOne yields MercWalking
// while SpyNotZero yields SpyWalking. Kinds that change no state, and indexes out of range, give
// an empty name.
FName AnimEndNextState(uint8_t IsSpy, int32_t RowIndex, int32_t Group)
{
    if (RowIndex < 0 || RowIndex >= AnimEndCount || Group < 0 || Group > 1)
        return FName();
    const FIndex& I = Index();
    switch (AnimEnds[RowIndex].Groups[Group].Kind)
    {
    case ENext::State: return I.NextNames[RowIndex][Group];
    case ENext::SpyIsOne: return IsSpy == 1 ? I.SpyWalking : I.MercWalking;
    case ENext::SpyNotZero: return IsSpy != 0 ? I.SpyWalking : I.MercWalking;
    default: return FName();
    }
}

// Maps the finished sequence to a group of the current state's row, then carries out the row's
// steps and the state change. It returns true once a sequence has matched, even if the group only
// calls the handler or changes nothing, and false when the event was not for this side, channel or
// row.
bool RunAnimEnd(AController* C, const FStateEventArgs& Args, FCustomAnimEnd OnCustom)
{
    int32_t RowIndex = -1;
    const FAnimEndRow* Row = FindAnimEndRow(ControllerStateName(C), &RowIndex);
    if (!Row)
        return false;
    // The deciding side only: the other side follows through the state's replication.
    const bool bAuthorityRow = (Row->Steps & AuthorityOnly) != 0;
    // AuthorityOnly rows, such as SpyHangingOnLedge, test the controller's network role; the other
    // rows ask DecidesLocally, so the two kinds may be decided on different machines.
    if (bAuthorityRow ? C->msNetwork.Role != ROLE_Authority : !DecidesLocally(C))
        return false;
    if (Row->Steps & CountRailEscape)
        CountEntry(C, 0, 13);
    APawn* Pawn = C->Pawn;
    // The transitions play on channel 0. An end on another channel, such as the vertical pipe's
    // climbing cycle on channel 4, must not finish the state.
    if (!Pawn || Args.Channel != 0)
        return false;
    int32_t Group = -1;
    const int32_t Sequence = MatchAnimEndSequence(Pawn, RowIndex, Args.SeqName, Group);
    if (Sequence < 0)
        return false;
    const FAnimEndGroup& Next = Row->Groups[Group];
    // These groups return before the target is cleared or a forward move requested, so a custom
    // handler has to do for itself whatever the transition needs. For SpyTopLedgeTr, slots 0 to 3
    // lead to SpyWalking, while slot 4 reaches the handler with group 1 and sequence 4.
    if (Next.Kind == ENext::Custom || Next.Kind == ENext::NoChange)
    {
        if (OnCustom)
            OnCustom(C, Group, Sequence);
        return true;
    }
    // The target goes before the state change is sent, so whatever that change sets off already
    // finds no target element on the pawn.
    if (Row->Steps & ClearsTarget)
        Pawn->TargetElementId = -1;
    if (Row->Steps & PipeForwardMove)
        PipeForwardRequest(C);
    SendChangeState(C, AnimEndNextState(C->IsSpy, RowIndex, Group));
    return true;
}

const FLeaveRow* LeaveRows(int32_t& Count)
{
    Count = int32_t(sizeof(Leaves) / sizeof(Leaves[0]));
    return Leaves;
}

// A linear search is enough for this short table. If a state were listed in two rows, the first
// would win.
const FLeaveRow* FindLeaveRow(FName State)
{
    const FIndex& I = Index();
    for (size_t R = 0; R < sizeof(Leaves) / sizeof(Leaves[0]); ++R)
        for (const FName& Name : I.LeaveNames[R])
            if (Name == State && !Name.IsNone())
                return &Leaves[R];
    return nullptr;
}

// Reads the input only and changes nothing. Family rows leave the decision to the caller, which
// works it out beforehand and passes it as FamilyTrigger; for the other triggers that argument is
// ignored.
bool LeaveTriggered(const AController* C, const FLeaveRow& Row, bool FamilyTrigger)
{
    switch (Row.Trigger)
    {
    case ETrigger::Bit0: return (C->InputStateFlags & 1u) != 0;
    case ETrigger::Bit1: return (C->InputStateFlags & 2u) != 0;
    case ETrigger::Jump: return (C->ActionRequests & Request::Jump) != 0;
    case ETrigger::Profile: return ProfileTrigger(C);
    // The rail jump can be left only from three tenths of the animation on channel 0 onwards: a
    // press at 0.25 does nothing, one at 0.3 counts. Without animation channels the position reads
    // 0, so the trigger stays off.
    case ETrigger::RailJump: return ProfileTrigger(C) && ChannelPosition(C->Pawn, 0) >= 0.3f;
    case ETrigger::Family: return FamilyTrigger;
    }
    return false;
}

// Checks the trigger, the pawn's permission and the room to stand before it writes any record, so
// a refused leave keeps the previous release data. A true result means the action and the state
// change have both been sent.
bool TryLeaveByJump(AController* C, const FLeaveRow& Row, bool FamilyTrigger)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !LeaveTriggered(C, Row, FamilyTrigger))
        return false;
    if (Row.bNeedsLeaveAllowed && !(Pawn->LeaveAllowed & 1u))
        return false;
    if (Row.bCrouchCheck && !CrouchCheckPasses(Pawn))
        return false;
    const uint16_t R = Row.Records;
    if (R & LeftCurrent)
        Pawn->ReleasedElementId = Pawn->iCurrentGE;
    // This has to run before ClearTarget, which resets the target to -1; in the opposite order the
    // released element would be lost. In a row with both flags the target would replace the
    // current element recorded above.
    if (R & LeftTarget)
        Pawn->ReleasedElementId = Pawn->TargetElementId;
    if (R & Location)
        Pawn->ReleasedElementPoint = Pawn->msPosition.Location;
    if (R & Height)
        SetLeaveHeight(C, Pawn->msPosition.Location.Z);
    // Takes the leave height from the first end point of the current element instead of the pawn's
    // position, and without the level's offset that SetLeaveHeight adds. If the element has no
    // segment, the earlier height stays.
    if ((R & EscapeElement) && Pawn->iCurrentGE >= 0)
    {
        Pawn->ReleasedElementId = Pawn->iCurrentGE;
        FVector A, B, N;
        if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, N))
            C->LeaveHeight = A.Z;
    }
    if (R & ClearTarget)
        Pawn->TargetElementId = -1;
    // Pending crouch requests are dropped together with the time stamp, so they do not carry over
    // into the fall. Rows without the Time flag, such as the ladder grabs, keep them.
    if (R & Time)
    {
        C->LeaveTime = LevelTimeOf(C);
        C->ActionRequests &= ~(Request::Crouch | Request::CrouchHeld);
    }
    SendChangeAction(C, Row.Action, true);
    // Only BySpyIsOne rows can end in MercInTheAir, and only when IsSpy is not 1. Rows marked Spy
    // go to SpyInTheAir whatever IsSpy holds.
    SendChangeState(C, (Row.Next == EAirState::BySpyIsOne && C->IsSpy != 1) ? u"MercInTheAir" : u"SpyInTheAir");
    return true;
}

const FHoldRow* HoldRows(int32_t& Count)
{
    Count = int32_t(sizeof(Holds) / sizeof(Holds[0]));
    return Holds;
}

// --- Channel queries -------------------------------------------------------------------

FName ChannelAnimName(const APawn* Pawn, int32_t Channel)
{
    const FAnimChannels* Set = Pawn ? PawnChannels(const_cast<APawn*>(Pawn)) : nullptr;
    return Set ? Set->ChannelAnimName(Channel) : FName();
}

// Divides the sequence's frame steps by its Rate: 31 frames at a Rate of 30 give 30 / 30 = 1.0,
// and a single frame gives 0. A missing channel returns 1, whereas a channel whose sequence is
// unknown or has no positive Rate returns 0, so callers that divide by the result must handle
// zero.
float ChannelRate(const APawn* Pawn, int32_t Channel)
{
    const FAnimChannels* Set = Pawn ? PawnChannels(const_cast<APawn*>(Pawn)) : nullptr;
    if (!Set || !Set->GetChannel(Channel))
        return 1.0f;
    const FName Name = Set->ChannelAnimName(Channel);
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(const_cast<APawn*>(Pawn));
    const FSequenceRecord* Seq = Instance && !Name.IsNone() ? Instance->ChannelFindSequence(Name) : nullptr;
    if (!Seq || !(Seq->Rate > 0.0f))
        return 0.0f;
    return std::max(float(Seq->NumFrames - 1) / Seq->Rate, 0.0f);
}

// The output is zeroed first, so a caller that ignores a false result for an idle channel still
// reads no motion.
bool ChannelQuery(const APawn* Pawn, int32_t Channel, FVector& OutMotion)
{
    OutMotion = FVector();
    const FName Name = ChannelAnimName(Pawn, Channel);
    return !Name.IsNone() && SequenceTotalMotion(const_cast<APawn*>(Pawn), Name, OutMotion);
}

// Returns 0 without a pawn or channel set, which looks like an animation that has just begun;
// thresholds such as the pipe grab's 0.2 are then not reached.
float ChannelPosition(const APawn* Pawn, int32_t Channel)
{
    const FAnimChannels* Set = Pawn ? PawnChannels(const_cast<APawn*>(Pawn)) : nullptr;
    return Set ? Set->ChannelPosition(Channel) : 0.0f;
}

// The test for an empty name keeps an idle channel from matching the empty entries of a
// TraversalAnims row that has not been filled.
bool ChannelPlaysAny(const APawn* Pawn, int32_t Channel, const FName* Names, int32_t Count)
{
    const FName Playing = ChannelAnimName(Pawn, Channel);
    return !Playing.IsNone() && std::find(Names, Names + Count, Playing) != Names + Count;
}

// --- Common steps ------------------------------------------------------------------------

int32_t ProfileControlScheme()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile ? Profile->ControlScheme : -1;
}

// A camera mode of 0 keeps the present one. Fall damage is applied on the authority alone, so a
// client running the same entry does not apply it again, and only if the pawn was falling before
// the grab.
void GrabEntry(AController* C, uint8_t CameraMode, bool bFallDamage)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return;
    if (CameraMode)
        Pawn->CameraMode = CameraMode;
    if (bFallDamage && Pawn->msNetwork.Role == ROLE_Authority && Pawn->PreviousPhysics == PawnPhysics::Falling)
        DamageRules::ApplyFallingDamage(C, Pawn->FallApexZ);
}

// Counts only for the local viewer, so a machine that also runs other players' controllers does
// not add their entries to its own statistics.
void CountEntry(AController* C, int32_t Group, int32_t Counter)
{
    if (!IsLocalViewer(C))
        return;
    if (AEvolutionManager* Manager = EvolutionManagerOf(C))
        Manager->IncrementStatGroup(Group, Counter);
}

// Adds the level's offset to Z: an offset of 50 and a Z of 200 record 250. Without a pawn or level
// info the offset counts as 0 and the plain height is stored.
void SetLeaveHeight(AController* C, float Z)
{
    const ALevelInfo* Info = C->Pawn ? C->Pawn->Level : nullptr;
    C->LeaveHeight = (Info ? Info->LeaveHeightOffset : 0.0f) + Z;
}

// The request is ignored while bit 4 of the pawn's flags is set. It is not cleared here, so the
// action is sent again on each call for as long as the request stays up.
void CrouchRequest(AController* C)
{
    if ((C->ActionRequests & Request::Crouch) && C->Pawn && !(C->Pawn->PawnFlags & (1u << 4)))
        SendChangeAction(C, Action::TransitionCrouch, false);
}

// An upright pawn passes without a probe; only a crouched one depends on the collision probe's
// result.
bool CrouchCheckPasses(APawn* Pawn)
{
    return !IsCrouched(Pawn) || ProbeCollision(Pawn, false);
}

// Does nothing for controllers that are not player controllers, so the shared tick can be used for
// either kind.
void ViewUpdate(AController* C, float Dt)
{
    if (auto* P = Cast<APlayerController>(C))
        UpdateViewRotation(P, Dt, 0, 0, 0, 0);
}

// Sends the move through the state event dispatch instead of calling a body directly, which is how
// a tick in this code reaches handlers such as SpyOnPipeV_PawnMove.
void RaisePawnMove(AController* C, float Dt)
{
    FStateEventArgs Args;
    Args.DeltaTime = Dt;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
}

// The view is updated before the move is raised, so a PawnMove body that reads the view works with
// this tick's rotation and not the last one's.
bool PlainPlayerTick(AController* C, const FStateEventArgs& Args)
{
    ViewUpdate(C, Args.DeltaTime);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

bool LeaveThenTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    const FLeaveRow* Row = FindLeaveRow(ControllerStateName(C));
    // A leave stops the tick only if its row says so. Otherwise the view update and the move still
    // run in the same tick, after the state change has been sent.
    if (Row && TryLeaveByJump(C, *Row) && Row->bEndsTick)
        return false;
    return PlainPlayerTick(C, Args);
}

// Returns false whether or not a transition took place; a state body that needs the outcome has to
// call RunAnimEnd itself.
bool AnimEndBody(AController* C, const FStateEventArgs& Args)
{
    RunAnimEnd(C, Args);
    return false;
}

void SetMoveRequest(APawn* Pawn, const FVector& Request)
{
    // The element physics reads the request as the pawn's desired velocity.
    Pawn->DesiredVelocity = Request;
    // Only a real request clears bit 0 of the traversal flags. A zero request still overwrites the
    // desired velocity but leaves the bit as it was.
    if (!Request.IsNullVector())
        Pawn->TraversalFlags &= ~1u;
}

// The caller must have checked the pawn, since the probe reads its cylinder and position directly.
// With scheme 1 or no profile, bit 0 decides at once and no probe is made.
bool FromTopLeaveTrigger(AController* C, uint32_t ProbeTraceFlags)
{
    APawn* Pawn = C->Pawn;
    const bool bBit0 = (C->InputStateFlags & 1u) != 0;
    const int32_t Scheme = ProfileControlScheme();
    if (Scheme < 0 || Scheme == 1)
        return bBit0;
    // Other schemes: on the ground the jump button leaves, in the air bit 0.
    FPostureCylinder Probe = Pawn->CollisionCylinder;
    // The probe has a fixed size in place of the pawn's own, so a crouched and an upright pawn get
    // the same answer at the same spot. It is swept 15 units down from the pawn's location.
    Probe.CollisionRadius = 35.0f;
    Probe.CollisionHeight = 90.0f;
    FMoveHit Hit;
    const FVector L = Pawn->msPosition.Location;
    const bool bGround =
        LineCheckForMove(Pawn, Probe, Hit, L - FVector(0.0f, 0.0f, 15.0f), L, ProbeTraceFlags, 0, 0.0001f);
    return bGround ? (C->ActionRequests & Request::Jump) != 0 : bBit0;
}

// Returns true once the pawn has been sent back to walking, and the caller must then end its tick,
// as the pipe's from-top state does. It needs a valid pawn. Without backward input, a level or a
// floor in reach it returns false and changes nothing.
bool StepBackOntoFloor(AController* C, float BackThreshold, bool bLevelMercView)
{
    APawn* Pawn = C->Pawn;
    // The stick is judged against a level rotation at WalkToYaw, so the walking direction defines
    // what counts as back, and BackThreshold lets each family choose how far the stick must be
    // pulled.
    const FMoveDirections Dir = ClassifyMoveDirection(C, C->InputForward, C->InputStrafe, C->InputMagnitude,
                                                      BackThreshold, 0.4f, 0.45f, FRotator(0, C->WalkToYaw, 0));
    if (!Dir.Back || !Pawn->OwningLevel)
        return false;
    const FVector L = Pawn->msPosition.Location;
    FCheckHit Hit;
    // The trace reaches 8 units below the cylinder: with a CollisionHeight of 90 it ends 98 under
    // the pawn's location. A true result means that nothing blocked it, so there is no floor to
    // step onto.
    const FVector Below = L - FVector(0.0f, 0.0f, Pawn->CollisionCylinder.CollisionHeight + 8.0f);
    // The floor is level geometry: the check looks at the world, not only at pawns.
    if (Pawn->OwningLevel->TraceFirstBlockingHit(Hit, Pawn, L, Below, Trace_MoveWorld, FVector(), GMemoryStack))
        return false;
    // Records the element and the point of release in the same fields as a leave by jump, before
    // the action and state change are sent. The target element is not touched here.
    Pawn->ReleasedElementId = Pawn->iCurrentGE;
    Pawn->ReleasedElementPoint = L;
    SendChangeAction(C, IsCrouched(Pawn) ? Action::StandCrouched : Action::StandUpright, true);
    if (C->IsSpy == 1)
        SendChangeState(C, u"SpyWalking");
    else
    {
        if (bLevelMercView)
        {
            // The levelled pitch is applied to the controller before the walking state is sent, so
            // that state starts with the view already straight. Spies keep their pitch whatever
            // the flag says.
            C->ViewRotation.Pitch = 0;
            ApplyControllerRotation(C);
        }
        SendChangeState(C, u"MercWalking");
    }
    return true;
}
} // namespace Traversal
