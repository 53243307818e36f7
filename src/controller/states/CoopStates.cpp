// The paired states of the co-op moves: the cord and the rappel, the slide
// (the boosted spy and the one who boosts), the hoist, and the ledge catch.
// Each ends on its sequence, by the player's input or when the mate stops;
// every end unlinks the mates.

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/states/CoopLinks.h"
#include "controller/states/CoopMoves.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnPostures.h"

#include <iterator>
#include <vector>

namespace CoopMoves
{
namespace
{
using Traversal::ChannelAnimName;

constexpr uint32_t CordFixedBit = 1u << 17;    // PawnFlags: hanging from a fixed cord (not flying)
constexpr uint32_t CordLeaveBit = 1u << 9;     // InputStateFlags: let go of the cord
constexpr uint32_t CordClimbOffBit = 1u << 10; // InputStateFlags: climb off the top
// Bits 0, 2, 3, 4 and 5 of ActionRequests, 0x3D together. Bit 1 is left out, so that request alone
// ends neither a rappel nor a slide wait.
constexpr uint32_t UseAndMoves = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5);
constexpr uint32_t SideBits = (1u << 16) | (1u << 17);
// Bits 16 to 21, 0x3F0000 together. OnCord_PawnMove reads 20 as up, 21 as down and 16 and 17 as
// the two sideways ways; the slide wait takes any of the six as a wish to leave.
constexpr uint32_t AllDirections = SideBits | (1u << 18) | (1u << 19) | (1u << 20) | (1u << 21);
constexpr uint32_t FallAboveRailTick = 1u << 8; // PlayerControllerFlags

// Gates the sequence ends that the server decides, such as WalkToCord_SeqEnd. A client's copy
// returns early there and leaves the state change to the authority.
bool Authority(const AController* C)
{
    return C->msNetwork.Role == ROLE_Authority;
}

// The side rule of the cord ends: every copy but the server's copy of a
// client-driven controller.
bool NotServerCopy(const AController* C)
{
    // On the server a client-driven controller has the autonomous proxy as its remote role, so
    // that copy waits. The owning client's copy and a controller the server drives itself pass the
    // test.
    return C->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

bool Plays(const APawn* Pawn, FName Sequence)
{
    // An unset name is turned away first; otherwise it could equal the unset name of a channel
    // that plays nothing and count as playing.
    return !Sequence.IsNone() && ChannelAnimName(Pawn, 0) == Sequence;
}

// Tells whether the sequence that just ended on channel 0 is one of those listed. Ends on other
// channels and events without a name are rejected before the search, so an unset entry in the
// pawn's animation table cannot match by accident.
bool EndOf(const FStateEventArgs& Args, std::initializer_list<FName> Sequences)
{
    if (Args.Channel != 0 || Args.SeqName.IsNone())
        return false;
    for (FName S : Sequences)
        if (S == Args.SeqName)
            return true;
    return false;
}

// The cord transitions play sequences the pawn's cord actions choose; the
// pawn names none of them, so the end of what plays on channel 0 ends the
// transition.
bool CordEnd(const AController* C, const FStateEventArgs& Args)
{
    // The comparison is with what channel 0 plays at this moment, so it must be asked before a
    // handler sends an action that could start another sequence. The cord handlers below call it
    // ahead of their sends for that reason.
    return Args.Channel == 0 && !Args.SeqName.IsNone() && Args.SeqName == ChannelAnimName(C->Pawn, 0);
}

// The element is a script member looked up by name, so a pawn class without it is passed over. -1
// stands for no element, the value FCoopRequest also starts with.
void ClearCordElement(APawn* Pawn)
{
    if (int32_t* Element = ScriptMembers::IntMember(Pawn, u"CordElement"))
        *Element = -1;
}

void Unlink(AController* C)
{
    CoopLinks::ReplicateCoopMate(C->Pawn, nullptr);
}

// Picks between the paired cord actions, for example 237 over ground and 238 without. The trace
// runs straight down from the pawn's location by its cylinder height plus 40: a CollisionHeight of
// 80 gives 120 units. A pawn without a level counts as having no ground.
bool GroundBelow(APawn* Pawn)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return false;
    const FVector& L = Pawn->msPosition.Location;
    FCheckHit Hit;
    return !Level->TraceFirstBlockingHit(Hit, Pawn, L,
                                         L - FVector(0.0f, 0.0f, Pawn->CollisionCylinder.CollisionHeight + 40.0f), 5,
                                         FVector(), GMemoryStack);
}

// --- Cord -----------------------------------------------------------------------

bool OnCord_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // Cleared on each call, so a released key stops the pawn at once. The early returns below also
    // rely on it, because they leave the pawn hanging still.
    Pawn->DesiredVelocity = FVector();
    // While either of these two cord sequences plays the pawn takes no input, not even the request
    // to let go.
    if (Plays(Pawn, Pawn->CordAnims[5]) || Plays(Pawn, Pawn->CordAnims[6]))
        return false;
    const bool bFixed = (Pawn->PawnFlags & CordFixedBit) != 0;
    if (C->InputStateFlags & CordLeaveBit)
    {
        // Four actions come out of this sum: 230 and 231 on a flying cord, 235 and 236 on a fixed
        // one, the higher of each pair without ground below. A fixed cord with no ground gives 230
        // + 5 + 1 = 236.
        SendChangeAction(C, 230 + (bFixed ? 5 : 0) + (GroundBelow(Pawn) ? 0 : 1), false);
        // The link stays until the fall sequence ends, when CordToFall_SeqEnd clears the element,
        // unlinks the mate and puts the pawn in the air.
        SendChangeState(C, bFixed ? u"Cord_To_Fall" : u"CordFly_To_Fall");
        return false;
    }
    const uint32_t R = C->ActionRequests;
    // Up works on a fixed cord alone. With both requests set, a fixed cord goes up at 125, while a
    // flying one skips the first test and goes down at 400.
    if ((R & (1u << 20)) && bFixed)
        Pawn->DesiredVelocity.Z = 125.0f;
    else if (R & (1u << 21))
        Pawn->DesiredVelocity.Z = bFixed ? -125.0f : -400.0f;
    // Sideways speed is set apart from the vertical one, so both can apply together. Bit 16 wins
    // over bit 17, and here it gives a positive X, the reverse of the sign in RaplF_Wait_PawnMove.
    if (R & (1u << 16))
        Pawn->DesiredVelocity.X = 400.0f;
    else if (R & (1u << 17))
        Pawn->DesiredVelocity.X = -400.0f;
    // Sends the action alone; the state is not changed here, and the velocity chosen above stands.
    if ((C->InputStateFlags & CordClimbOffBit) && bFixed)
        SendChangeAction(C, 234, false);
    return false;
}

// Drops the pawn when the mate at the other end stops. The state is Cord_To_Fall for either kind
// of cord, and the mates are unlinked at once instead of at the end of the sequence.
// CordToFall_SeqEnd unlinks again later, with nothing left to undo.
bool OnCord_MateStopped(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    SendChangeAction(C, GroundBelow(C->Pawn) ? 237 : 238, false);
    SendChangeState(C, u"Cord_To_Fall");
    Unlink(C);
    return false;
}

// Ends both walks to the cord. The authority alone moves on, sending the new state first and
// action 152 after it; the element is cleared before OnCord begins.
bool WalkToCord_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn || !Authority(C) || !CordEnd(C, Args))
        return false;
    ClearCordElement(C->Pawn);
    SendChangeState(C, u"OnCord");
    SendChangeAction152(C);
    return false;
}

// Shared by the three ways from the cord to walking. Unlike the way onto the cord it runs on the
// owning client too, so no action 152 follows. The server's copy of a client-driven controller
// does not decide this end.
bool CordToWalk_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn || !NotServerCopy(C) || !CordEnd(C, Args))
        return false;
    ClearCordElement(C->Pawn);
    Unlink(C);
    SendChangeState(C, u"SpyWalking");
    return false;
}

// Shared by the four fall states, the two wind-in ones among them. It differs from
// CordToWalk_SeqEnd in the state it ends in, the air instead of the ground.
bool CordToFall_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn || !NotServerCopy(C) || !CordEnd(C, Args))
        return false;
    ClearCordElement(C->Pawn);
    Unlink(C);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// --- Rappel ---------------------------------------------------------------------

bool RaplF_Wait_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    // Input counts while the idle plays and not during the transition into or out of it. The
    // velocity was cleared above, so the pawn holds still until then.
    if (!Plays(Pawn, Pawn->RappelIdleAnim))
        return false;
    const uint32_t R = C->ActionRequests;
    // Leaving comes before moving: a use request together with a sideways one ends the rappel and
    // gives no speed.
    if (R & UseAndMoves)
    {
        SendChangeAction(C, 222, false);
        SendChangeState(C, u"SpyWalking");
        return false;
    }
    // The signs are the reverse of the cord's: bit 16 gives -150 here and +400 in OnCord_PawnMove.
    // Swapping them would turn the controls around.
    if (R & (1u << 16))
        Pawn->DesiredVelocity.X = -150.0f;
    else if (R & (1u << 17))
        Pawn->DesiredVelocity.X = 150.0f;
    return false;
}

// The wait also ends by itself when its idle runs out, not just after the transition that action
// 222 starts. Both ends lead to walking, so a repeated SpyWalking after the player's own exit
// changes nothing in the outcome.
bool RaplF_Wait_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (Pawn && NotServerCopy(C) && EndOf(Args, {Pawn->RappelIdleAnim, Pawn->RappelTransitionAnim}))
        SendChangeState(C, u"SpyWalking");
    return false;
}

bool RaplFWm_Wait_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // Reset ahead of the checks below, so the pawn's cord input goes back to zero even where the
    // server controls the pawn or the idle does not play.
    if (int32_t* Input = ScriptMembers::IntMember(Pawn, u"CordInput"))
        *Input = 0;
    if (C->ControlledByServer() || !Plays(Pawn, Pawn->RappelIdleAnim))
        return false;
    // A sideways request ends this wait, where RaplF_Wait turns the same bits into movement. Bits
    // 20 and 21 are not in the mask and have no effect.
    if (C->ActionRequests & (UseAndMoves | SideBits))
    {
        SendChangeAction(C, 222, false);
        SendChangeState(C, u"SpyWalking");
    }
    return false;
}

// The transition leads into RaplF_Wait, not out of the rappel. The authority sends the state and
// then action 152.
bool RaplFWm_Wait_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (Pawn && Authority(C) && EndOf(Args, {Pawn->RappelTransitionAnim}))
    {
        SendChangeState(C, u"RaplF_Wait");
        SendChangeAction152(C);
    }
    return false;
}

// --- Slide ----------------------------------------------------------------------

bool SladF_Wait_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    // The waiting spy can step away during two of its sequences, CoopAnims 9 and 11, by any use,
    // move or direction request. During any other sequence the input is ignored and the pawn
    // stands still.
    if ((Plays(Pawn, Pawn->CoopAnims[9]) || Plays(Pawn, Pawn->CoopAnims[11])) &&
        (C->ActionRequests & (UseAndMoves | AllDirections)))
    {
        SendChangeAction(C, 162, false);
        SendChangeState(C, u"SpyWalking");
    }
    return false;
}

// The one who boosts goes back to walking when CoopAnims 10 ends. That state reacts to no input,
// since its PawnMove row is ZeroMove, so the authority's handling of this end is its regular way
// out.
bool SladF_Jump_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (Pawn && Authority(C) && EndOf(Args, {Pawn->CoopAnims[10]}))
    {
        SendChangeState(C, u"SpyWalking");
        SendChangeAction152(C);
    }
    return false;
}

// The boosted spy loses its partner in mid-move: the request is marked refused, the mates are
// unlinked, and the pawn goes to the air with action 20. The unlinking precedes the state change,
// so SpyInTheAir starts without a mate.
bool SladM_Jump_MateStopped(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    C->Pawn->ActorFlags2 |= CoopRefusedBit;
    Unlink(C);
    SendChangeAction(C, 20, false);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// Two sequences can end the boost: CoopAnims 12 leaves the spy on the ledge and 13 leaves it in
// the air. Any other end is ignored. The mates are unlinked before the new state is sent.
bool SladM_Jump_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !Authority(C))
        return false;
    const bool bLedge = EndOf(Args, {Pawn->CoopAnims[12]});
    if (!bLedge && !EndOf(Args, {Pawn->CoopAnims[13]}))
        return false;
    Unlink(C);
    SendChangeState(C, bLedge ? u"SpyHangingOnLedge" : u"SpyInTheAir");
    SendChangeAction152(C);
    return false;
}

// --- Hoist ----------------------------------------------------------------------

bool HoistM_Jump_MateStopped(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    SendChangeAction(C, 20, false);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// The climb over the partner follows the jump; which of its two climbs
// plays is the partner's side of the hoist (odd types the first).
bool HoistM_Jump_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !Authority(C))
        return false;
    const FName* A = Pawn->CoopAnims;
    // This handler runs twice in one hoist. The first end is a jump, index 1 or 5, and starts a
    // climb within the same state; the second is one of the four climbs and leaves the state.
    const bool bJumpA = EndOf(Args, {A[1]});
    if (bJumpA || EndOf(Args, {A[5]}))
    {
        const APawn* Partner = Pawn->PawnCoop;
        // Without a partner the first side is taken. A partner of type 3 is odd, so jump 1 leads
        // to action 176; with type 4 and jump 5 the action is 175.
        const bool bFirstSide = !Partner || (Partner->iCoopType & 1) != 0;
        // The posture changes before the climb's action is sent, so the climb starts with the
        // second posture in place.
        EnterSecondPosture(Pawn);
        SendChangeAction(C, bJumpA ? (bFirstSide ? 176 : 174) : (bFirstSide ? 177 : 175), false);
        return false;
    }
    // The climbs sit at 2 and 3 for the jump at 1, and at 6 and 7 for the jump at 5. Their end
    // unlinks the mates and lets the spy walk.
    if (!EndOf(Args, {A[2], A[3], A[6], A[7]}))
        return false;
    Unlink(C);
    SendChangeState(C, u"SpyWalking");
    SendChangeAction152(C);
    return false;
}

// --- Ledge catch ----------------------------------------------------------------

bool GrabFromLedgeF_Catch_BeginState(AController* C, const FStateEventArgs&)
{
    // Counted on the machine of the local viewer, so the server does not count a remote player's
    // catch a second time. A controller without a manager is skipped.
    if (IsLocalViewer(C))
        if (AEvolutionManager* Manager = EvolutionManagerOf(C))
            Manager->IncrementStatGroupB(10);
    return false;
}

bool GrabFromLedgeF_Catch_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    // These sequences come from CoopMoveAnims, a table apart from the CoopAnims of slides and
    // hoists, so equal indexes mean different sequences. A missing pawn gives a null table, which
    // ends the test below before any entry is read.
    const FName* A = Pawn ? Pawn->CoopMoveAnims : nullptr;
    if (A && Authority(C) && EndOf(Args, {A[2], A[3], A[5]}))
    {
        SendChangeState(C, u"SpyHangingOnLedge");
        SendChangeAction152(C);
    }
    return false;
}

// The end of the fall over the rail kills the pawn. The hit carries the whole remaining health and
// the instant kind, for which DamageDeath enters Dead itself, so no state is sent here.
bool GrabFromLedgeM_FallAboveRail_SeqEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || !Authority(C) || !EndOf(Args, {Pawn->CoopMoveAnims[4], Pawn->CoopMoveAnims[6]}))
        return false;
    // A push of 30 along the facing and 15 down: at yaw 0 it is (30, 0, -15).
    const FVector Momentum =
        ControllerMath::FlatForward(Pawn->msPosition.Rotation.Yaw) * 30.0f - FVector(0.0f, 0.0f, 15.0f);
    C->TakeDamage(Pawn->Health, Cast<APawn>(Pawn->Instigator), Pawn->msPosition.Location, Momentum,
                  DamageDeath::Kind_Instant, 1, 0, nullptr);
    Unlink(C);
    return false;
}

// Raises the flag on each tick of this state before the plain tick runs, so the tick sees it. This
// is why the state has a row of its own and is missing from PlainTickStates.
bool GrabFromLedgeM_FallAboveRail_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (auto* Player = Cast<APlayerController>(C))
        Player->PlayerControllerFlags |= FallAboveRailTick;
    return Traversal::PlainPlayerTick(C, Args);
}

// --- The walk-to's part ---------------------------------------------------------

bool SpyWalkTo_MateStopped(AController* C, const FStateEventArgs&)
{
    // Gives back the right to interact and marks the walk-to as done before the change to
    // SpyWalking. The flags on the controller are set even when it has no pawn.
    if (C->Pawn)
        C->Pawn->PawnFlags |= PawnStatus::MayInteract;
    Unlink(C);
    C->ControllerFlags |= CtrlFlag::WalkToDone;
    C->WalkToCheckYaw = 0;
    SendChangeState(C, u"SpyWalking");
    return false;
}

// Holds the pawn in place while a sequence carries the move. It serves the jump states and the
// wait for a ledge catch.
bool ZeroMove(AController* C, const FStateEventArgs&)
{
    if (C->Pawn)
        C->Pawn->DesiredVelocity = FVector();
    return false;
}

// States whose player tick is the plain one; GetStateRows turns each name into a PlayerTick row. A
// state with a tick of its own belongs in OwnRows instead, or it would get two rows for one event.
constexpr const char16_t* PlainTickStates[] = {
    u"GrabFromLedgeF_Wait",
    u"GrabFromLedgeF_Catch",
    u"RaplF_Wait",
    u"RaplFWm_Wait",
    u"HoistM_Jump",
    u"SladM_Jump",
    u"SladF_Jump",
    u"SladF_Wait",
    u"Walk_To_Cord_Dn",
    u"Walk_To_Cord_Up",
    u"Cord_To_Fall",
    u"Cord_To_Fall_WindIn",
    u"Cord_To_Fall_WindInUp",
    u"CordFly_To_Fall",
    u"CordFly_To_Walk_Dn",
    u"Cord_To_Walk_Up",
    u"Cord_To_Walk_Dn",
    u"OnCord",
};

// Binds a state and an event to its body. Related states share a body, as the three cord-to-walk
// states do, so a change to such a body touches each of them.
constexpr FStateBodyRow OwnRows[] = {
    {u"OnCord", EStateEvent::PawnMove, &OnCord_PawnMove},
    {u"Walk_To_Cord_Dn", EStateEvent::CtrlSeqAnimEnd, &WalkToCord_SeqEnd},
    {u"Walk_To_Cord_Up", EStateEvent::CtrlSeqAnimEnd, &WalkToCord_SeqEnd},
    {u"Cord_To_Walk_Up", EStateEvent::CtrlSeqAnimEnd, &CordToWalk_SeqEnd},
    {u"Cord_To_Walk_Dn", EStateEvent::CtrlSeqAnimEnd, &CordToWalk_SeqEnd},
    {u"CordFly_To_Walk_Dn", EStateEvent::CtrlSeqAnimEnd, &CordToWalk_SeqEnd},
    {u"Cord_To_Fall", EStateEvent::CtrlSeqAnimEnd, &CordToFall_SeqEnd},
    {u"CordFly_To_Fall", EStateEvent::CtrlSeqAnimEnd, &CordToFall_SeqEnd},
    {u"Cord_To_Fall_WindIn", EStateEvent::CtrlSeqAnimEnd, &CordToFall_SeqEnd},
    {u"Cord_To_Fall_WindInUp", EStateEvent::CtrlSeqAnimEnd, &CordToFall_SeqEnd},
    {u"RaplF_Wait", EStateEvent::PawnMove, &RaplF_Wait_PawnMove},
    {u"RaplF_Wait", EStateEvent::CtrlSeqAnimEnd, &RaplF_Wait_SeqEnd},
    {u"RaplFWm_Wait", EStateEvent::PawnMove, &RaplFWm_Wait_PawnMove},
    {u"RaplFWm_Wait", EStateEvent::CtrlSeqAnimEnd, &RaplFWm_Wait_SeqEnd},
    {u"SladF_Wait", EStateEvent::PawnMove, &SladF_Wait_PawnMove},
    {u"SladF_Jump", EStateEvent::PawnMove, &ZeroMove},
    {u"SladF_Jump", EStateEvent::CtrlSeqAnimEnd, &SladF_Jump_SeqEnd},
    {u"SladM_Jump", EStateEvent::PawnMove, &ZeroMove},
    {u"SladM_Jump", EStateEvent::CtrlSeqAnimEnd, &SladM_Jump_SeqEnd},
    {u"HoistM_Jump", EStateEvent::PawnMove, &ZeroMove},
    {u"HoistM_Jump", EStateEvent::CtrlSeqAnimEnd, &HoistM_Jump_SeqEnd},
    {u"GrabFromLedgeF_Wait", EStateEvent::PawnMove, &ZeroMove},
    {u"GrabFromLedgeF_Catch", EStateEvent::BeginState, &GrabFromLedgeF_Catch_BeginState},
    {u"GrabFromLedgeF_Catch", EStateEvent::CtrlSeqAnimEnd, &GrabFromLedgeF_Catch_SeqEnd},
    {u"GrabFromLedgeM_FallAboveRail", EStateEvent::CtrlSeqAnimEnd, &GrabFromLedgeM_FallAboveRail_SeqEnd},
    {u"GrabFromLedgeM_FallAboveRail", EStateEvent::PlayerTick, &GrabFromLedgeM_FallAboveRail_PlayerTick, true},
};

// The mate-stopped reactions, by state (the script event's native bodies).
struct FMateStoppedRow
{
    const char16_t* State;
    FStateBody Body;
};
// States not listed here have no native reaction, and MateStopped leaves them as they are. A new
// paired state that must react needs a row here and, for calls from script, a native below.
constexpr FMateStoppedRow MateStoppedRows[] = {
    {u"SpyWalkTo", &SpyWalkTo_MateStopped},
    {u"OnCord", &OnCord_MateStopped},
    {u"SladM_Jump", &SladM_Jump_MateStopped},
    {u"HoistM_Jump", &HoistM_Jump_MateStopped},
};

// One function stands behind many natives: 2054 and 2484 both run SeqAnimEnd. The name in a row
// therefore does not choose the body. The mate-stopped natives differ, as each is bound to its
// body directly.
constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

const FNativeFunctionRow Natives[] = {
    {1633, PawnMove, u"AController", u"execSladF_Wait_PawnMove"},
    {1635, PawnMove, u"AController", u"execSladF_Jump_PawnMove"},
    {1706, PawnMove, u"AController", u"execSladM_Jump_PawnMove"},
    {1731, PawnMove, u"AController", u"execHoistM_Jump_PawnMove"},
    {2049, PawnMove, u"AController", u"execGrabFromLedgeF_Wait_PawnMove"},
    {2156, PawnMove, u"AController", u"execOnCord_PawnMove"},
    {2163, PawnMove, u"AController", u"execRaplF_Wait_PawnMove"},
    {2189, PawnMove, u"AController", u"execRaplFWm_Wait_PawnMove"},
    {2054, SeqAnimEnd, u"AController", u"execGrabFromLedgeF_Catch_CtrlSeqAnimEnd"},
    {2055, SeqAnimEnd, u"AController", u"execGrabFromLedgeM_FallAboveRail_CtrlSeqAnimEnd"},
    {2484, SeqAnimEnd, u"AController", u"execCord_To_Walk_Up_CtrlSeqAnimEnd"},
    {2485, SeqAnimEnd, u"AController", u"execCord_To_Walk_Dn_CtrlSeqAnimEnd"},
    {2486, SeqAnimEnd, u"AController", u"execCordFly_To_Walk_Dn_CtrlSeqAnimEnd"},
    {2487, SeqAnimEnd, u"AController", u"execCordFly_To_Fall_CtrlSeqAnimEnd"},
    {2488, SeqAnimEnd, u"AController", u"execCord_To_Fall_CtrlSeqAnimEnd"},
    {2489, SeqAnimEnd, u"AController", u"execWalk_To_Cord_Up_CtrlSeqAnimEnd"},
    {2490, SeqAnimEnd, u"AController", u"execWalk_To_Cord_Dn_CtrlSeqAnimEnd"},
    {2491, SeqAnimEnd, u"AController", u"execCord_To_Fall_WindIn_CtrlSeqAnimEnd"},
    {2492, SeqAnimEnd, u"AController", u"execCord_To_Fall_WindInUp_CtrlSeqAnimEnd"},
    {2493, SeqAnimEnd, u"AController", u"execSladF_Jump_CtrlSeqAnimEnd"},
    {2494, SeqAnimEnd, u"AController", u"execSladM_Jump_CtrlSeqAnimEnd"},
    {2495, SeqAnimEnd, u"AController", u"execHoistM_Jump_CtrlSeqAnimEnd"},
    {2496, SeqAnimEnd, u"AController", u"execRaplF_Wait_CtrlSeqAnimEnd"},
    {2497, SeqAnimEnd, u"AController", u"execRaplFWm_Wait_CtrlSeqAnimEnd"},
    {2695, BeginState, u"AController", u"execGrabFromLedgeF_Catch_BeginState"},
    {2172, &execPlainStateBody<&SpyWalkTo_MateStopped>, u"AController", u"execSpyWalkTo_CoopMateFStoppedInteraction"},
    {2173, &execPlainStateBody<&OnCord_MateStopped>, u"AController", u"execOnCord_CoopMateFStoppedInteraction"},
    {2696, &execPlainStateBody<&SladM_Jump_MateStopped>, u"AController", u"execSladM_Jump_CoopMateFStoppedInteraction"},
    {2709, &execPlainStateBody<&HoistM_Jump_MateStopped>, u"AController",
     u"execHoistM_Jump_CoopMateFStoppedInteraction"},
    {1708, PlayerTick, u"APlayerController", u"execSladF_Wait_PlayerTick"},
    {1709, PlayerTick, u"APlayerController", u"execSladF_Jump_PlayerTick"},
    {1710, PlayerTick, u"APlayerController", u"execSladM_Jump_PlayerTick"},
    {1736, PlayerTick, u"APlayerController", u"execHoistM_Jump_PlayerTick"},
    {2056, PlayerTick, u"APlayerController", u"execGrabFromLedgeF_Wait_PlayerTick"},
    {2058, PlayerTick, u"APlayerController", u"execGrabFromLedgeF_Catch_PlayerTick"},
    {2060, PlayerTick, u"APlayerController", u"execGrabFromLedgeM_FallAboveRail_PlayerTick"},
    {2164, PlayerTick, u"APlayerController", u"execOnCord_PlayerTick"},
    {2165, PlayerTick, u"APlayerController", u"execCord_To_Walk_Dn_PlayerTick"},
    {2166, PlayerTick, u"APlayerController", u"execCord_To_Walk_Up_PlayerTick"},
    {2167, PlayerTick, u"APlayerController", u"execWalk_To_Cord_Up_PlayerTick"},
    {2168, PlayerTick, u"APlayerController", u"execWalk_To_Cord_Dn_PlayerTick"},
    {2169, PlayerTick, u"APlayerController", u"execRaplF_Wait_PlayerTick"},
    {2192, PlayerTick, u"APlayerController", u"execCordFly_To_Walk_Dn_PlayerTick"},
    {2193, PlayerTick, u"APlayerController", u"execCordFly_To_Fall_PlayerTick"},
    {2194, PlayerTick, u"APlayerController", u"execCord_To_Fall_PlayerTick"},
    {2195, PlayerTick, u"APlayerController", u"execRaplFWm_Wait_PlayerTick"},
    {2307, PlayerTick, u"APlayerController", u"execCord_To_Fall_WindIn_PlayerTick"},
    {2308, PlayerTick, u"APlayerController", u"execCord_To_Fall_WindInUp_PlayerTick"},
};
} // namespace

void MateStopped(AController* M)
{
    if (!M)
        return;
    // The script's event comes first and replaces the native reaction; the table is consulted when
    // the controller has no such event. Running both would send the actions and states twice.
    FScriptEventCall Call(M, FName(u"CoopMateFStoppedInteraction"));
    if (Call.IsFound())
    {
        Call.Call();
        return;
    }
    const FName State = ControllerStateName(M);
    for (const FMateStoppedRow& Row : MateStoppedRows)
        if (State == FName(Row.State))
        {
            // No sequence ended here, so the body gets empty arguments; the four bodies in the
            // table do not read them.
            Row.Body(M, FStateEventArgs());
            return;
        }
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    // Built once, on the first call: the 26 own rows and one tick row for each of the 18 plain
    // states, 44 together. The vector is not changed afterwards, so the returned pointer stays
    // valid.
    static const std::vector<FStateBodyRow> All = []
    {
        std::vector<FStateBodyRow> Rows(std::begin(OwnRows), std::end(OwnRows));
        for (const char16_t* State : PlainTickStates)
            Rows.push_back({State, EStateEvent::PlayerTick, &Traversal::PlainPlayerTick, true});
        return Rows;
    }();
    Count = int32_t(All.size());
    return All.data();
}

const FNativeFunctionRow* GetStateNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Natives));
    return Natives;
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    static const std::vector<FNativeFunctionRow> All = []
    {
        std::vector<FNativeFunctionRow> Rows;
        int32_t N = 0;
        const FNativeFunctionRow* Own = GetStateNativeRows(N);
        // Copied before the next call, which overwrites N with the count of the request natives.
        Rows.insert(Rows.end(), Own, Own + N);
        const FNativeFunctionRow* Requests = GetRequestNativeRows(N);
        Rows.insert(Rows.end(), Requests, Requests + N);
        return Rows;
    }();
    Count = int32_t(All.size());
    return All.data();
}
} // namespace CoopMoves
