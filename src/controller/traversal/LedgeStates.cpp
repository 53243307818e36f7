// The ledge family: the grab and the hang decide the shimmy, the climb, the
// let-go and the co-op grab from the player's requests; the climbs and
// transfers end on their animations and are left by jumping; the rail
// states end on or off a ledge. The pawn's ledge physics moves the pawn
// along the ledge from the move request (X along the ledge).

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/states/CoopMoves.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/CordStates.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace Traversal
{
namespace
{
constexpr uint32_t PawnOnFloorFlag = 1u << 4;       // PawnFlags: the pawn stands on the floor
constexpr uint32_t PawnRailEscapeReady = 1u << 14;  // PawnFlags: the rail escape may stand up
constexpr uint32_t CoopWaitClears = 1u << 7;        // ControllerFlags bit cleared when the co-op wait starts
// Rotation units per second by which FeetLedgeTr_PlayerTick brings a non-spy's pitch back to
// level. With 65536 units to a full turn, a tick of 0.02 s moves it by at most 1000 units.
constexpr int32_t MercTurnRate = 50000;

// The co-op grab's search above the ledge: 96 up, within 15, at most 8 answers.
constexpr float CoopSearchUp = 96.0f;
constexpr float CoopSearchRadius = 15.0f;
// Sizes the Found array in CoopGrabCandidate and is also passed to the search as its limit, so the
// two must stay the same number.
constexpr int32_t CoopSearchMax = 8;
constexpr int32_t CoopSearchKinds = 4;
constexpr int32_t CoopSearchExcluded = 256;

// The partner of the co-op grab: an enemy below the ledge the spy can
// seize (10 on the ledge it hangs on, 9 on the one above; 0 none).
int32_t FindLedgeCoopPartner(APawn* Pawn, int32_t Element, APawn*& OutPartner)
{
    // Cleared first so that no partner from an earlier search is left in the caller's pointer.
    // CoopGrab tests this pointer as well as the returned type.
    OutPartner = nullptr;
    return FindGrabFromLedgeTarget(Pawn, OutPartner, Element);
}

int32_t RowOf(const char16_t* State)
{
    // Starts at -1, the value PlaysRowSequence takes as "no row" before it indexes TraversalAnims.
    int32_t Index = -1;
    FindAnimEndRow(FName(State), &Index);
    return Index;
}

// The pawn's sequences of a state's row, first Count of them.
bool PlaysRowSequence(const APawn* Pawn, const char16_t* State, int32_t First, int32_t Count)
{
    // The row is checked before it is used as an array index. A state without a row counts as not
    // playing.
    const int32_t Row = RowOf(State);
    return Row >= 0 && ChannelPlaysAny(Pawn, 0, &Pawn->TraversalAnims[Row][First], Count);
}

bool PlaysHangIdle(const APawn* Pawn)
{
    // An unset hang animation must not count as the idle, even if the channel's own name is none
    // as well. The idle matters to the climb variant and to the delay before a shimmy.
    return !Pawn->LedgeHangAnim.IsNone() && ChannelAnimName(Pawn, 0) == Pawn->LedgeHangAnim;
}

// The flag is cleared when SpyGrabLedge begins. The shimmy and the climb wait for it; letting go
// and the co-op grab do not.
bool LedgeControlReady(const AController* C)
{
    return (C->StateFlags & ControllerState_LedgeControlReady) != 0;
}

// The ledge's line with its normal turned toward the pawn.
bool ReadLedge(const APawn* Pawn, int32_t Element, FVector& A, FVector& B, FVector& Toward)
{
    FVector N;
    // Element is tested for negative values because -1 stands for "no element". On a false return
    // the output vectors must not be used.
    if (!Pawn->OwningLevel || Element < 0 || !GetGeometryElementSegment(*Pawn->OwningLevel, Element, A, B, N))
        return false;
    // The cross product with the up axis gives a level normal of the ledge, whose side depends on
    // the order of A and B. For B - A = (100, 0, 0) it is (0, -1, 0). A pawn at Y +20 from A gives
    // a dot product of -20, so the normal is flipped to (0, 1, 0) and points at the pawn.
    Toward = SafeUnit(Flat(Cross(B - A, FVector(0.0f, 0.0f, 1.0f))));
    if (Dot(Flat(Pawn->msPosition.Location - A), Toward) < 0.0f)
        Toward = Toward * -1.0f;
    return true;
}

FVector NearestOnLine(const FVector& A, const FVector& B, const FVector& P)
{
    // Projects P on the segment and clamps the result to its ends. With A = (0, 0, 0), B = (100,
    // 0, 0) and P = (130, 40, 0) the fraction 1.3 becomes 1 and the answer is B. A segment of zero
    // length returns A, which avoids a division by zero.
    const FVector D = B - A;
    const float L2 = Dot(D, D);
    return L2 > 0.0f ? A + D * std::clamp(Dot(P - A, D) / L2, 0.0f, 1.0f) : A;
}

// The shimmy: along the ledge as fast as the shimmy's root moves.
void Shimmy(AController* C, bool bHoistAction)
{
    APawn* Pawn = C->Pawn;
    // With neither side asked for, no move request is made at all. With both set, Left wins
    // because the sign below tests it first.
    const uint32_t Side = C->ActionRequests & (Request::Left | Request::Right);
    if (!Side)
        return;
    // The fallback speed, kept when channel 6 gives no root motion, a motion of 0.1 or less, or no
    // positive time.
    float Speed = Pawn->LedgeSpeedScale * 100.0f;
    FVector Motion;
    if (ChannelQuery(Pawn, 6, Motion))
    {
        // Length over time gives the speed of the animation itself, so the hands do not slide on
        // the ledge. A motion of 60 units over 0.5 s gives 120, times LedgeSpeedScale.
        const float Length = SizeXY(Motion);
        const float Time = ChannelRate(Pawn, 6);
        if (std::fabs(Length) > 0.1f && Time > 0.0f)
            Speed = Length / Time * Pawn->LedgeSpeedScale;
    }
    // SpyHangingOnLedge asks for this action and SpyGrabLedge does not. It needs a side request
    // too, because the function has already returned without one.
    if (bHoistAction && Pawn->bReadyForHoistClimb)
        SendChangeAction(C, Action::LedgeHoistShimmy, true);
    // Left is positive X along the ledge and right is negative, whichever way the element's ends
    // are stored.
    const float Along = (Side & Request::Left) ? Speed : -Speed;
    SetMoveRequest(Pawn, FVector(Along * Pawn->GroundControl, 0.0f, 0.0f));
}

// The climb choice: true when the climb started (the tick ends).
bool ClimbChoice(AController* C, const FVector& TickStart)
{
    APawn* Pawn = C->Pawn;
    const uint32_t R = C->ActionRequests;
    // Up together with a side request does not count as a climb, so a diagonal push keeps the
    // shimmy going. The held jump input asks for the climb whatever the side requests are.
    const bool bAsked = (R & Request::ModeJumpHeld) || ((R & Request::Up) && !(R & (Request::Left | Request::Right)));
    FVector A, B, Toward;
    // Level is tested here because it is dereferenced for the probe below, while ReadLedge tests
    // OwningLevel. The ledge is read last, when the climb was really asked for.
    if (!bAsked || !Pawn->Level || !ReadLedge(Pawn, Pawn->iCurrentGE, A, B, Toward))
        return false;
    int32_t ActionId = 0;
    // The probe's answer picks the climb animation. It starts from TickStart, the place the pawn
    // had when the tick began.
    switch (ProbeAnimRootPath(Toward, *Pawn->Level, A, B, TickStart, *Pawn))
    {
    case 1:
    case 2:
    case 6:
        // The low variant belongs to the first 0.3 of the hang idle. SpyGrabLedge calls this
        // function past 0.3, so there these three kinds give LedgeClimb.
        ActionId = (PlaysHangIdle(Pawn) && ChannelPosition(Pawn, 0) <= 0.3f) ? Action::LedgeClimbLow : Action::LedgeClimb;
        break;
    case 3: ActionId = Action::LedgeClimbKind3; break;
    case 4: ActionId = Action::LedgeClimbKind4; break;
    case 5: ActionId = Action::LedgeClimbKind5; break;
    // An answer outside 1 to 6 means no climb. Nothing has been sent yet, so the caller goes on to
    // test letting go.
    default: return false;
    }
    SendChangeAction(C, ActionId, true);
    SendChangeState(C, u"SpyTopLedgeTr");
    return true;
}

// Letting go: true when the pawn dropped (the tick ends).
bool LetGo(AController* C, float TickStartZ)
{
    if (!(C->ActionRequests & Request::ModeCrouchHeld))
        return false;
    // The leave height is recorded before the state changes to SpyInTheAir, from the height at the
    // start of the tick.
    SetLeaveHeight(C, TickStartZ);
    SendChangeAction(C, Action::LedgeLetGo, true);
    SendChangeState(C, u"SpyInTheAir");
    return true;
}

// The element above the ledge a co-op grab aims at, else the current one.
int32_t CoopGrabCandidate(APawn* Pawn)
{
    FVector A, B, Toward;
    // Each way out without a match returns this element, so the caller then tries the co-op grab
    // on the ledge the pawn hangs on.
    const int32_t Current = Pawn->iCurrentGE;
    if (!ReadLedge(Pawn, Current, A, B, Toward))
        return Current;
    const FVector U = SafeUnit(B - A);
    // The search starts 96 units above the ledge point nearest to the pawn, not above the pawn
    // itself, so the pawn's distance from the wall does not shift it.
    const FVector P = NearestOnLine(A, B, Pawn->msPosition.Location);
    FGeometryElement* Found[CoopSearchMax] = {};
    const int32_t Count = FindGeometryElementsNear(*Pawn->OwningLevel, P + FVector(0.0f, 0.0f, CoopSearchUp),
                                                   CoopSearchRadius, CoopSearchKinds, Found, CoopSearchMax, 0,
                                                   CoopSearchExcluded, 0);
    // The first element that passes wins; the candidates are not compared with each other.
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector A2, B2, N2;
        // The search can also find the current ledge itself. It is skipped, as are elements whose
        // segment cannot be read.
        if (!Found[I] || Found[I]->GlobalIndex == Current ||
            !GetGeometryElementSegment(*Pawn->OwningLevel, Found[I]->GlobalIndex, A2, B2, N2))
            continue;
        const FVector Span = B2 - A2;
        const float Length = std::sqrt(Dot(Span, Span));
        const FVector P2 = NearestOnLine(A2, B2, P);
        const float Rise = P2.Z - P.Z;
        // A segment of zero length gets 0 here. That avoids a division by zero, and the test for
        // more than 25 below then rejects it.
        const float Along = Length > 0.0f ? Dot(P2 - A2, Span) / Length : 0.0f;
        // The upper ledge must lie within 16 units sideways, run the same way (0.8 is about 37
        // degrees) and be 90 to 102 units higher. A ledge stored end to start gives a negative dot
        // product and fails. The grab point must also be 25 units clear of both ends: on a ledge
        // of 200 units, 120 passes and 180 does not. Ledges of 50 units or less cannot pass.
        if (SizeXY(Flat(P2 - P)) <= 16.0f && Dot(U, SafeUnit(Span)) >= 0.8f && Rise > 90.0f && Rise < 102.0f &&
            Along > 25.0f && Along < Length - 25.0f)
            return Found[I]->GlobalIndex != -1 ? Found[I]->GlobalIndex : Current;
    }
    return Current;
}

void CoopGrab(AController* C)
{
    APawn* Pawn = C->Pawn;
    const uint32_t R = C->ActionRequests;
    // A side request blocks the grab, so it does not start during a shimmy.
    if (Pawn->iCurrentGE == -1 || !(R & Request::Grab) || (R & (Request::Left | Request::Right)))
        return;
    const int32_t Candidate = CoopGrabCandidate(Pawn);
    APawn* Partner = nullptr;
    const int32_t Type = FindLedgeCoopPartner(Pawn, Candidate, Partner);
    // Types other than 9 and 10 are turned away here, so the probe and the request below see just
    // these two.
    if ((Type != 9 && Type != 10) || !Partner || !Pawn->Level)
        return;
    FVector A, B, Toward;
    // The probe is made for the partner's body, along the candidate ledge. An answer below 1 ends
    // the attempt before any state has changed.
    if (!ReadLedge(Pawn, Candidate, A, B, Toward) ||
        ProbeTraversalWithAnim(*Partner, *Pawn->Level, A, B, Toward, Pawn->msPosition.Location, Type) < 1)
        return;
    // The wait state is entered first, so the partner and type written below stand after whatever
    // entering the state does to the pawn.
    SendChangeState(C, u"GrabFromLedgeF_Wait");
    Pawn->PawnCoop = Partner;
    Pawn->iCoopType = Type;
    C->ControllerFlags &= ~CoopWaitClears;
    CoopMoves::FCoopRequest Request;
    Request.Partner = Partner;
    Request.Type = Type;
    // The request names the candidate, which may be the ledge above and then differs from the
    // pawn's iCurrentGE.
    Request.Element = Candidate;
    CoopMoves::SendCoopRequest(C, Request);
}

// Mirrors the up and down requests into the climb requests the ledge physics reads.
void PassClimbRequests(AController* C)
{
    // Both bits are cleared before they are copied, so a request that was released disappears in
    // the same tick; the other move input flags are kept. The direct mask relies on ActionRequests
    // using the same bit values as ClimbInput_Up and ClimbInput_Down.
    C->MoveInputFlags = (C->MoveInputFlags & ~(ClimbInput_Up | ClimbInput_Down)) |
                        (C->ActionRequests & (ClimbInput_Up | ClimbInput_Down));
}

// --- SpyHangingOnLedge and SpyGrabLedge --------------------------------------------

bool SpyHangingOnLedge_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // The velocity and the marker are reset before the server test, so this happens even when the
    // requests below are not read.
    Pawn->DesiredVelocity = FVector();
    Pawn->HangMarker = 0;
    if (C->ControlledByServer())
        return false;
    // Taken before the shimmy. The climb probe and the leave height both use it, so they agree on
    // where the tick began.
    const FVector TickStart = Pawn->msPosition.Location;
    PassClimbRequests(C);
    // While one of the row's first two sequences plays, the pawn accepts nothing, not even letting
    // go. The climb requests have already been passed on by then.
    if (PlaysRowSequence(Pawn, u"SpyHangingOnLedge", 0, 2))
        return false;
    if (LedgeControlReady(C))
    {
        // In the hang idle the shimmy waits until 0.4 of the sequence. During another sequence,
        // such as a running shimmy, it continues without that wait.
        if (!PlaysHangIdle(Pawn) || ChannelPosition(Pawn, 0) >= 0.4f)
            Shimmy(C, true);
        // The climb is tested before letting go, so it wins when both are asked for in one tick.
        if (ClimbChoice(C, TickStart))
            return false;
    }
    // Outside the LedgeControlReady test, so the player can drop before shimmy and climb are
    // allowed.
    if (LetGo(C, TickStart.Z))
        return false;
    CoopGrab(C);
    return false;
}

bool SpyGrabLedge_BeginState(AController* C, const FStateEventArgs&)
{
    // Takes away shimmy and climb until the flag is set again, so a flag left over from an earlier
    // hang cannot open them during the grab.
    C->StateFlags &= ~ControllerState_LedgeControlReady;
    CountEntry(C, 0, 4);
    GrabEntry(C, 0, true);
    return false;
}

bool SpyGrabLedge_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    if (C->ControlledByServer())
        return false;
    const FVector TickStart = Pawn->msPosition.Location;
    PassClimbRequests(C);
    // The grab animation opens the controls in steps: past 0.3 the climb, past 0.6 the shimmy too.
    // At 0.45 the pawn can climb but not yet move sideways. While the row's first sequence plays,
    // neither is open.
    if (LedgeControlReady(C) && !PlaysRowSequence(Pawn, u"SpyGrabLedge", 0, 1))
    {
        const float Position = ChannelPosition(Pawn, 0);
        if (Position > 0.6f)
            Shimmy(C, false);
        if (Position > 0.3f && ClimbChoice(C, TickStart))
            return false;
    }
    // Reached even while the grab sequence plays. Nothing follows it in this tick, so the result
    // is not needed.
    LetGo(C, TickStart.Z);
    return false;
}

// The pawn's element disappeared: it drops.
bool Ledge_NoGE(AController* C, const FStateEventArgs&)
{
    // Without a pawn there is no height to record, but the action and the state change are still
    // sent. The drop is the one LetGo makes, without waiting for a crouch request.
    if (APawn* Pawn = C->Pawn)
        SetLeaveHeight(C, Pawn->msPosition.Location.Z);
    SendChangeAction(C, Action::LedgeLetGo, true);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// The arrival sequences' end ends the special move on the authority.
void HangingArrived(AController* C, int32_t, int32_t)
{
    SendChangeAction152(C);
}

bool SpyHangingOnLedge_AnimEnd(AController* C, const FStateEventArgs& Args)
{
    RunAnimEnd(C, Args, &HangingArrived);
    return false;
}

// The top climb's fifth sequence may end over a drop.
void TopClimbEnded(AController* C, int32_t, int32_t)
{
    APawn* Pawn = C->Pawn;
    FMoveHit Hit;
    const FVector& L = Pawn->msPosition.Location;
    // Sweeps the pawn's collision cylinder from its place to 8 units below. A true result is taken
    // as ground under the pawn.
    const bool bGround = LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, L - FVector(0.0f, 0.0f, 8.0f), L, 1, 0,
                                          0.0001f);
    // Sent for both outcomes, before the branch, so the climb is ended whether the pawn falls or
    // stands.
    SendChangeAction(C, Action::TopLedgeClimbEnd, true);
    if (!bGround)
    {
        SendChangeState(C, u"SpyInTheAir");
        return;
    }
    SendChangeAction(C, Action::ArriveStanding, true);
    // The floor flag chooses between the crouched and the upright stand. The posture goes out
    // before the change to SpyWalking.
    SendChangeAction(C, (Pawn->PawnFlags & PawnOnFloorFlag) ? Action::StandCrouched : Action::StandUpright, true);
    SendChangeState(C, u"SpyWalking");
}

bool SpyTopLedgeTr_AnimEnd(AController* C, const FStateEventArgs& Args)
{
    RunAnimEnd(C, Args, &TopClimbEnded);
    return false;
}

// --- Player ticks -------------------------------------------------------------------

bool SpyTopLedgeTr_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    ViewUpdate(C, Args.DeltaTime);
    const bool bBit0 = (C->InputStateFlags & 1u) != 0;
    const bool bJump = (C->ActionRequests & Request::Jump) != 0;
    bool bTrigger = false;
    // Bit 0 of LeaveAllowed must be set before an input counts as a trigger.
    if ((Pawn->LeaveAllowed & 1u) && (bJump || bBit0))
    {
        // Up to 0.7 of the animation, and at any time with control scheme 1, bit 0 of the input
        // state is the trigger. Later, in the other schemes, it is the jump request. A jump
        // request alone at 0.5 does nothing; at 0.8 it triggers.
        if (ProfileControlScheme() == 1 || ChannelPosition(Pawn, 0) <= 0.7f)
            bTrigger = bBit0;
        else
            bTrigger = bJump;
    }
    // A successful jump ends the tick, so the crouch request and the pawn move are not run for a
    // state that was just left. Without a leave row the tick simply goes on.
    if (const FLeaveRow* Row = FindLeaveRow(FName(u"SpyTopLedgeTr")); Row && TryLeaveByJump(C, *Row, bTrigger))
        return false;
    CrouchRequest(C);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

bool ViewCrouchMove_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    // The view and the crouch request are brought up to date before the pawn move is raised, so
    // the move works with this tick's values.
    ViewUpdate(C, Args.DeltaTime);
    CrouchRequest(C);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

bool FeetLedgeTr_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (C->IsSpy == 1)
        ViewUpdate(C, Args.DeltaTime);
    else
    {
        // A non-spy does not steer the view here; its pitch returns to level instead. From 3000
        // with a step of 1000 it becomes 2000. Once the pitch is within one step the clamp returns
        // all of it, so it lands on 0 without overshooting.
        const int32_t Pitch = Wrap16(C->ViewRotation.Pitch);
        const int32_t Step = int32_t(MercTurnRate * Args.DeltaTime);
        C->ViewRotation.Pitch = Pitch - std::clamp(Pitch, -Step, Step);
        ApplyControllerRotation(C);
    }
    CrouchRequest(C);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

// Shared by SpyMidLedgeTr and FeetLedgeTr. It makes the same GrabEntry call as SpyGrabLedge but
// counts no entry.
bool FallDamageEntry(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, 0, true);
    return false;
}

bool FeetLedgeTr_PlayerBeginState(AController* C, const FStateEventArgs& Args)
{
    // Another kind of controller skips the flag and still gets the common entry below.
    if (auto* P = Cast<APlayerController>(C))
        P->PlayerControllerFlags &= ~PCFlag::GestureAllowed;
    return FallDamageEntry(C, Args);
}

bool SpyLedgeEscape_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    // The jump is tried first and ends the tick when it succeeds. Unlike the ticks above, this one
    // raises no pawn move, and the table below has no PawnMove body for this state.
    if (const FLeaveRow* Row = FindLeaveRow(FName(u"SpyLedgeEscape")); Row && TryLeaveByJump(C, *Row))
        return false;
    CrouchRequest(C);
    ViewUpdate(C, Args.DeltaTime);
    return false;
}

bool SpyRailEscape_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    // Both the flag and the collision probe must agree before the stand action is sent. The state
    // itself is not changed here.
    if (Pawn && (Pawn->PawnFlags & PawnRailEscapeReady) && ProbeCollision(Pawn, false))
        SendChangeAction(C, Action::RailEscapeStand, false);
    return false;
}

// Binds a state name and an event to a body. The trailing true marks the bodies whose natives are
// registered on APlayerController. FeetLedgeTr therefore has two BeginState rows, a general one
// and a player one. The names must match the state names exactly, underscores included, as in
// SpyLedge_To_Fence.
const FStateBodyRow Rows[] = {
    {u"SpyHangingOnLedge", EStateEvent::PawnMove, &SpyHangingOnLedge_PawnMove},
    {u"SpyHangingOnLedge", EStateEvent::CtrlSeqAnimEnd, &SpyHangingOnLedge_AnimEnd},
    {u"SpyHangingOnLedge", EStateEvent::PlayerTick, &PlainPlayerTick, true},
    {u"SpyGrabLedge", EStateEvent::BeginState, &SpyGrabLedge_BeginState},
    {u"SpyGrabLedge", EStateEvent::PawnMove, &SpyGrabLedge_PawnMove},
    {u"SpyGrabLedge", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyGrabLedge", EStateEvent::PlayerTick, &PlainPlayerTick, true},
    {u"SpyTopLedgeTr", EStateEvent::CtrlSeqAnimEnd, &SpyTopLedgeTr_AnimEnd},
    {u"SpyTopLedgeTr", EStateEvent::PlayerTick, &SpyTopLedgeTr_PlayerTick, true},
    {u"SpyMidLedgeTr", EStateEvent::BeginState, &FallDamageEntry},
    {u"SpyMidLedgeTr", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyMidLedgeTr", EStateEvent::PlayerTick, &ViewCrouchMove_PlayerTick, true},
    {u"FeetLedgeTr", EStateEvent::BeginState, &FallDamageEntry},
    {u"FeetLedgeTr", EStateEvent::BeginState, &FeetLedgeTr_PlayerBeginState, true},
    {u"FeetLedgeTr", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"FeetLedgeTr", EStateEvent::PlayerTick, &FeetLedgeTr_PlayerTick, true},
    {u"SpyLedgeCorner", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyLedgeCorner", EStateEvent::PlayerTick, &LeaveThenTick, true},
    {u"SpyLedgeToPipeV", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyLedgeToPipeV", EStateEvent::PlayerTick, &LeaveThenTick, true},
    {u"SpyLedgeToPipeH", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyLedgeToPipeH", EStateEvent::PlayerTick, &LeaveThenTick, true},
    {u"SpyLedge_To_Fence", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyLedge_To_Fence", EStateEvent::PlayerTick, &LeaveThenTick, true},
    {u"SpyRailJump", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyRailJump", EStateEvent::PlayerTick, &LeaveThenTick, true},
    {u"SpyRailEscape", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"SpyRailEscape", EStateEvent::PawnMove, &SpyRailEscape_PawnMove},
    {u"SpyRailEscape", EStateEvent::PlayerTick, &PlainPlayerTick, true},
    {u"SpyLedgeEscape", EStateEvent::PlayerTick, &SpyLedgeEscape_PlayerTick, true},
};

// The template takes the event and not the state, so natives of different states share one
// function: 1306 and 1308 both point to PawnMove. A new state body therefore needs its row in Rows
// above.
constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

// NoGE is bound straight to its body through execPlainStateBody, which is why Rows has no entry
// for it. The AController natives come first, then those of APlayerController.
const FNativeFunctionRow Natives[] = {
    {1305, BeginState, u"AController", u"execSpyGrabLedge_BeginState"},
    {1306, PawnMove, u"AController", u"execSpyGrabLedge_PawnMove"},
    {1308, PawnMove, u"AController", u"execSpyHangingOnLedge_PawnMove"},
    {1334, &execPlainStateBody<&Ledge_NoGE>, u"AController", u"execSpyGrabLedge_NoGE"},
    {1335, &execPlainStateBody<&Ledge_NoGE>, u"AController", u"execSpyHangingOnLedge_NoGE"},
    {2020, SeqAnimEnd, u"AController", u"execSpyLedge_To_Fence_CtrlSeqAnimEnd"},
    {2026, SeqAnimEnd, u"AController", u"execSpyLedgeToPipeH_CtrlSeqAnimEnd"},
    {2437, SeqAnimEnd, u"AController", u"execSpyGrabLedge_CtrlSeqAnimEnd"},
    {2438, SeqAnimEnd, u"AController", u"execSpyLedgeToPipeV_CtrlSeqAnimEnd"},
    {2443, SeqAnimEnd, u"AController", u"execSpyTopLedgeTr_CtrlSeqAnimEnd"},
    {2444, SeqAnimEnd, u"AController", u"execSpyLedgeCorner_CtrlSeqAnimEnd"},
    {2445, SeqAnimEnd, u"AController", u"execSpyMidLedgeTr_CtrlSeqAnimEnd"},
    {2446, SeqAnimEnd, u"AController", u"execFeetLedgeTr_CtrlSeqAnimEnd"},
    {2447, SeqAnimEnd, u"AController", u"execSpyRailJump_CtrlSeqAnimEnd"},
    {2537, BeginState, u"AController", u"execSpyMidLedgeTr_BeginState"},
    {2538, SeqAnimEnd, u"AController", u"execSpyRailEscape_CtrlSeqAnimEnd"},
    {2540, PawnMove, u"AController", u"execSpyRailEscape_PawnMove"},
    {2543, BeginState, u"AController", u"execFeetLedgeTr_BeginState"},
    {2694, SeqAnimEnd, u"AController", u"execSpyHangingOnLedge_CtrlSeqAnimEnd"},
    {1062, PlayerTick, u"APlayerController", u"execSpyMidLedgeTr_PlayerTick"},
    {1309, PlayerTick, u"APlayerController", u"execSpyGrabLedge_PlayerTick"},
    {1310, PlayerTick, u"APlayerController", u"execSpyHangingOnLedge_PlayerTick"},
    {1317, PlayerTick, u"APlayerController", u"execSpyTopLedgeTr_PlayerTick"},
    {1339, PlayerTick, u"APlayerController", u"execSpyLedgeCorner_PlayerTick"},
    {1533, PlayerTick, u"APlayerController", u"execSpyLedgeToPipeV_PlayerTick"},
    {1998, PlayerTick, u"APlayerController", u"execSpyLedgeEscape_PlayerTick"},
    {2022, PlayerTick, u"APlayerController", u"execSpyLedge_To_Fence_PlayerTick"},
    {2029, PlayerTick, u"APlayerController", u"execSpyLedgeToPipeH_PlayerTick"},
    {2222, PlayerTick, u"APlayerController", u"execSpyRailJump_PlayerTick"},
    {2501, BeginState, u"APlayerController", u"execFeetLedgeTr_BeginState"},
    {2502, PlayerTick, u"APlayerController", u"execFeetLedgeTr_PlayerTick"},
    {2539, PlayerTick, u"APlayerController", u"execSpyRailEscape_PlayerTick"},
};
} // namespace

const FStateBodyRow* GetLedgeStateRows(int32_t& Count)
{
    // Worked out from the array, so added rows are counted without further change. The returned
    // pointer refers to static data that the caller does not own.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetLedgeNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
