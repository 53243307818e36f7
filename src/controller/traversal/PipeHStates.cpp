// The horizontal pipe family: hanging by the hands (moving forward only,
// turning back by a half turn), the four-point grip (moving both ways) and
// the two firing poses. The pipe physics reads the move request's X as the
// speed along the pipe; it starts the transfers to other elements itself.
// Grip changes and firing start transitions that end by the shared tables.

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/player/HackingCamera.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "game/camera/PlayerCam.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/PipoGun.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PipeHorizontal.h"
#include "pawn/movement/PipeMoves.h"

#include <algorithm>
#include <cmath>

namespace Traversal
{
namespace
{
constexpr float HandsSpeed = 160.0f;
constexpr float FourPointSpeed = 126.0f;
// This bit and GripBit are tested in InputStateFlags, while the Request bits are tested in
// ActionRequests. Mixing up the two words would read an unrelated input.
constexpr uint32_t LetGoBit = 1u << 1;
constexpr uint32_t GripBit = 1u << 3;
// Least dot product between the pawn's facing and the direction to a pipe end, about 45 degrees.
// The two ends lie in opposite directions, so the pawn can face at most one of them.
constexpr float FacingLimit = 0.7f;

// The widest view turn either way while firing from a pipe.
constexpr int32_t OpenYaw = 32617;

FName RowSequence(const APawn* Pawn, const char16_t* State, int32_t Slot)
{
    int32_t Row = -1;
    // A state without a row gives an empty name, so TraversalAnims is not indexed with -1.
    return FindAnimEndRow(FName(State), &Row) ? Pawn->TraversalAnims[Row][Slot] : FName();
}

bool Plays(const APawn* Pawn, FName Sequence)
{
    return ChannelPlaysAny(Pawn, 0, &Sequence, 1);
}

void LetGo(AController* C, int32_t ActionId, const char16_t* Next)
{
    // The pending target element is dropped before the state changes, so a transfer that was
    // chosen on the pipe is not carried into the fall. Start below sends the same two changes and
    // leaves the target alone.
    C->Pawn->TargetElementId = -1;
    SendChangeAction(C, ActionId, true);
    SendChangeState(C, Next);
}

void Start(AController* C, int32_t ActionId, const char16_t* Next)
{
    SendChangeAction(C, ActionId, true);
    SendChangeState(C, Next);
}

bool Has(uint32_t Word, uint32_t Bit)
{
    return (Word & Bit) != 0;
}

// The grip changes need room for the body they end in: the four-point
// bodies (hooked legs, or hooked legs while firing) a thin capsule swept
// round the pipe at their hang offset; the hands grip and the drops the
// upright standing body below the pipe, swept down over the length the legs
// take when they leave it.
bool FourPointRoom(APawn* Pawn, const FVector& PipeDir, float HangOffset)
{
    // The clearance check answers true when something is in the way, hence the negation.
    return !CheckPipeH4PClearance(Pawn, Pawn->msPosition.Location, PipeDir, HangOffset);
}
bool CanSwitchToPipeH4P(APawn* Pawn, const FVector& PipeDir)
{
    // Without level info the hang offset is 0. The resting grip uses the offset of posture 4 and
    // the firing pose that of posture 5, so room for one does not prove room for the other.
    const ALevelInfo* Info = Pawn->Level;
    return FourPointRoom(Pawn, PipeDir, Info ? Info->PipeHangOffsetPosture4 : 0.0f);
}
bool CanFireFromPipeH4P(APawn* Pawn, const FVector& PipeDir)
{
    const ALevelInfo* Info = Pawn->Level;
    return FourPointRoom(Pawn, PipeDir, Info ? Info->PipeHangOffsetPosture5 : 0.0f);
}
bool HangingBodyRoom(APawn* Pawn)
{
    FPostureCylinder Body = StandCylinder(Pawn);
    Body.Axis = FVector(0.0f, 0.0f, 1.0f);
    // The distance is the height the standing body has over the current one, plus 1. A standing
    // height of 80 and a current one of 50 give 31. If the current body is the taller one, the
    // sweep still covers 1 unit.
    const float Drop = std::max(Body.CollisionHeight - Pawn->CollisionCylinder.CollisionHeight, 0.0f) + 1.0f;
    const FVector Leg(0.0f, 0.0f, -Drop);
    return SweepChainFree(Pawn, Body, Pawn->msPosition.Location, &Leg, 1);
}
// The pipe's direction where the pawn hangs (the pawn's facing without one).
FVector PipeDirection(const APawn* Pawn)
{
    FVector A, B, Dir;
    // The facing used as the substitute is level, built from the yaw alone.
    if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Dir))
        return Dir;
    return ControllerMath::FlatForward(Pawn->msPosition.Rotation.Yaw);
}
} // namespace

float PipeSpeedFactor(APawn* Pawn)
{
    // The scale is a script member looked up by name, and a pawn class without it counts as 1. A
    // GroundControl of 0.5 and a scale of 1.2 turn the hands speed of 160 into 96.
    const float* Scale = ScriptMembers::FloatMember(Pawn, u"PipeSpeedScale");
    return Pawn->GroundControl * (Scale ? *Scale : 1.0f);
}

bool PipeBusy(APawn* Pawn)
{
    // Blocks the forward request, the hands state and its fire pose. The four-point states do not
    // test it.
    return ScriptMembers::BoolMember(Pawn, u"PipeBusy");
}

// The caller must have checked the pawn, as SpyGrabPipeH_PawnMove does. The velocity is cleared
// even when no request follows. Unlike SpyOnPipeH_PawnMove, this does not look at the animation
// being played.
void PipeForwardRequest(AController* C)
{
    APawn* Pawn = C->Pawn;
    Pawn->DesiredVelocity = FVector();
    if (!PipeBusy(Pawn) && Pawn->iCurrentGE >= 0 && Has(C->ActionRequests, Request::Forward))
        SetMoveRequest(Pawn, FVector(HandsSpeed * PipeSpeedFactor(Pawn), 0.0f, 0.0f));
}

FAimYawLimits PipeFireYawLimits(const FPipeFireTraces& Traces, int32_t ViewYawOffset)
{
    FAimYawLimits L{-OpenYaw, OpenYaw};
    // The cast wraps the yaw difference into half a turn either way: 40000 becomes -25536 and
    // counts as negative. An offset of exactly 0 goes with the negative side.
    const bool bNegative = int16_t(ViewYawOffset) <= 0;
    if (Traces.bFront)
    {
        // A wall in front removes the middle of the range, and the view keeps the side it is
        // already on. With a clear front side and nothing behind, an offset of -3000 gives -32617
        // to -10000, while +3000 gives 200 to 32617. A hit beside the front moves these inner
        // limits out to -17000 and 12000.
        const int32_t Lo = Traces.bFrontSide ? -17000 : -10000;
        const int32_t Hi = Traces.bFrontSide ? 12000 : 200;
        if (!Traces.bBack)
            L = bNegative ? FAimYawLimits{-OpenYaw, Lo} : FAimYawLimits{Hi, OpenYaw};
        else
            L = bNegative ? FAimYawLimits{Traces.bBackSide ? -24500 : -OpenYaw, Lo}
                          : FAimYawLimits{Hi, Traces.bBackSide ? 18500 : 24500};
    }
    else if (Traces.bBack)
        L = Traces.bBackSide ? FAimYawLimits{-24500, 18500} : FAimYawLimits{-OpenYaw, 24500};
    return L;
}

namespace
{
// A line check without extent from Start toward Start + Delta; true on a hit.
bool Hits(APawn* Pawn, const FVector& Start, const FVector& Delta, uint32_t Flags)
{
    FCheckHit Hit;
    // The trace answers true when nothing blocks it, so it is negated. Without a level nothing
    // counts as hit, which leaves the view open.
    return Pawn->OwningLevel &&
           !Pawn->OwningLevel->TraceFirstBlockingHit(Hit, Pawn, Start, Start + Delta, Flags, FVector(), GMemoryStack);
}

// The traces round the pawn that decide the fire pose's view limits.
FPipeFireTraces TracePipeFire(APawn* Pawn)
{
    const FVector P = Pawn->msPosition.Location;
    // Pitch and roll are left out, so the traces stay level however the pawn's body is tilted on
    // the pipe.
    const FRotator R(0, Pawn->msPosition.Rotation.Yaw, 0);
    const FVector X = ControllerMath::ForwardOf(R);
    // 16384 units are a quarter turn, so Y points to the pawn's side.
    const FVector Y = ControllerMath::ForwardOf(FRotator(0, R.Yaw + 16384, 0));
    FPipeFireTraces T;
    T.bFront = Hits(Pawn, P, X * 90.0f, 5u);
    T.bBack = Hits(Pawn, P, X * -90.0f, 1029u);
    // The side traces are made when the centre trace in the same direction has hit. Those are also
    // the cases in which PipeFireYawLimits reads their results.
    if (T.bFront)
    {
        FVector Q = P + Y * 45.0f;
        T.bFrontSide = Hits(Pawn, Q, X * 90.0f, 1u);
        // The second side is tried when the first one is clear. Q keeps the side that was tried
        // last, and the back test starts from it.
        if (!T.bFrontSide)
        {
            Q = P - Y * 45.0f;
            T.bFrontSide = Hits(Pawn, Q, X * 90.0f, 1u);
        }
        if (T.bBack)
            T.bBackSide = Hits(Pawn, Q, X * -90.0f, 0u) || Hits(Pawn, Q + Y * 90.0f, X * -90.0f, 0u);
    }
    else if (T.bBack)
        T.bBackSide = Hits(Pawn, P + Y * 45.0f, X * -90.0f, 1u) || Hits(Pawn, P - Y * 45.0f, X * -90.0f, 1u);
    return T;
}

// The limits live on the controller when its class declares them.
FAimYawLimits StoredYawLimits(AController* C)
{
    // Each limit falls back by itself to the open range when the class does not declare it, so the
    // fire pose works without these members.
    const int32_t* Min = ScriptMembers::IntMember(C, u"AimYawMin");
    const int32_t* Max = ScriptMembers::IntMember(C, u"AimYawMax");
    return {Min ? *Min : -OpenYaw, Max ? *Max : OpenYaw};
}

void FireView(AController* C, float Dt, bool bLimited)
{
    auto* P = Cast<APlayerController>(C);
    if (!P)
        return;
    // Without limits, zeros are passed for both yaw and pitch. With limits, the yaw comes from the
    // values stored on entering the pose and the pitch from the camera; a missing camera leaves
    // the pitch limits at 0.
    const FAimYawLimits L = bLimited ? StoredYawLimits(C) : FAimYawLimits{0, 0};
    const APlayerCam* Cam = HackingCamera::PlayerCameraOf(C);
    const int32_t PitchMin = bLimited && Cam ? Cam->FirePitchMin : 0;
    const int32_t PitchMax = bLimited && Cam ? Cam->FirePitchMax : 0;
    UpdateViewRotation(P, Dt, PitchMin, PitchMax, L.Min, L.Max);
}

// While hacking, the look input only sets smoothed offsets that the camera
// adds to its aim at the target after physics; without the lock the view
// turns as in the fire pose.
void FireLook(AController* C, float Dt, bool bLimited)
{
    APlayerCam* Cam = HackingCamera::PlayerCameraOf(C);
    // The offsets need a pawn that is hacking and a player camera to hold them. If one of these is
    // missing, the ordinary fire view is used.
    if (!C->Pawn || !C->Pawn->bIsHackingOnPipe || !Cam)
    {
        FireView(C, Dt, bLimited);
        return;
    }
    // A weighted mean of the input and the old offset, whose weight grows with the tick time. With
    // Dt = 0.02, K is 1: LookX = 1 and a magnitude of 6 take an offset from 0 to 6 / 6 = 1, and it
    // settles at 6. Without input, 6 falls to 5 in the next tick. The divisor is at least 5, so a
    // tick of zero length changes nothing.
    const float K = 50.0f * Dt;
    const float Strength = C->LookMagnitude * K;
    Cam->TurnOffset = (C->LookX * Strength + Cam->TurnOffset * 5.0f) / (K + 5.0f);
    Cam->LookUpOffset = (C->LookY * Strength + Cam->LookUpOffset * 5.0f) / (K + 5.0f);
}

// --- Hands ---------------------------------------------------------------------------------

bool SpyOnPipeH_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    FVector A, B, Dir;
    // The element must be readable because both ends and the direction are needed below. When
    // busy, the pawn keeps the zero velocity set above and no request is read.
    if (PipeBusy(Pawn) || Pawn->iCurrentGE < 0 || !Pawn->OwningLevel ||
        !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Dir))
        return false;
    const FName Grab = RowSequence(Pawn, u"SpyGrabPipeH", 0);
    // Requests are accepted during the idle, the move and the grab sequence. During other
    // sequences, such as a transition, the tick ends here.
    const FName Control[3] = {Pawn->AnimPipeHIdle, Pawn->AnimPipeHMove, Grab};
    if (!ChannelPlaysAny(Pawn, 0, Control, 3))
        return false;
    const bool bGrab = Plays(Pawn, Grab);
    const uint32_t R = C->ActionRequests, I = C->InputStateFlags;
    // An element other than -1 means a transfer is pending. Letting go is then the one request
    // still read, and it clears the target.
    if (Pawn->TargetElementId != -1)
    {
        if (Has(I, LetGoBit))
            LetGo(C, Action::PipeHLetGo, u"SpyInTheAir");
        return false;
    }
    // Firing or the grip change starts its transition; the let-go and the
    // forward request below are still read in the same tick.
    if (Has(R, Request::Use))
    {
        // Firing waits for the grab sequence to end. Use being held also keeps the grip change
        // below from being read, even when the fire pose cannot start yet.
        if (!bGrab)
            Start(C, Action::PipeHToFire, u"SpyOnPipeH_To_PipeHFire");
    }
    else if (!bGrab && Has(I, GripBit) && !Plays(Pawn, RowSequence(Pawn, u"SpyOnPipeH4P_To_PipeH", 0)))
    {
        // The four-point grip needs room to one end the pawn faces.
        const FVector F = ControllerMath::ForwardOf(Pawn->msPosition.Rotation);
        // The grip change is not read while the sequence back from four points plays, so a grip
        // input that is still held does not send the pawn straight back.
        const FVector L = Pawn->msPosition.Location;
        // Either level member may be missing and then counts as 0.
        const float Margin = [&]
        {
            const float* M = ScriptMembers::FloatMember(Pawn->Level, u"PipeEndMargin");
            const float* E = ScriptMembers::FloatMember(Pawn->Level, u"PipeEndMarginExtra");
            return (M ? *M : 0.0f) + (E ? *E : 0.0f);
        }();
        // Measured in X and Y, so on a sloping pipe the height difference does not add to the
        // distance.
        const auto FarFrom = [&](const FVector& End) { return std::hypot(End.X - L.X, End.Y - L.Y) > Margin; };
        // The pawn needs the margin ahead of it, not behind. On a pipe from X 0 to X 400 with a
        // margin of 60, a pawn at 350 facing the far end has 50 units left and is refused. Facing
        // the other way it has 350 and passes.
        const bool bFaceA = (F | (A - B).NormalOrZero()) > FacingLimit;
        const bool bFaceB = (F | (B - A).NormalOrZero()) > FacingLimit;
        // The clearance sweep comes last, so it runs just when the facing and the distance already
        // allow the change.
        if (((bFaceA && FarFrom(A)) || (bFaceB && FarFrom(B))) && CanSwitchToPipeH4P(Pawn, Dir))
            Start(C, Action::PipeHToFourPoint, u"SpyOnPipeH_To_PipeH4P");
    }
    // Letting go beats forward, and forward beats back. The hands cannot move backwards, so back
    // starts a half turn, which also needs StrafeSide to be 0 and the grab sequence to be over.
    if (Has(I, LetGoBit))
        LetGo(C, Action::PipeHLetGo, u"SpyInTheAir");
    else if (Has(R, Request::Forward))
        SetMoveRequest(Pawn, FVector(HandsSpeed * PipeSpeedFactor(Pawn), 0.0f, 0.0f));
    else if (Has(R, Request::Back) && C->StrafeSide == 0 && !bGrab)
        Start(C, Action::PipeHHalfTurn, u"SpyOnPipeH_HalfTurn");
    return false;
}

bool SpyOnPipeH_BeginState(AController* C, const FStateEventArgs&)
{
    CountEntry(C, 0, 11);
    return false;
}

bool SpyGrabPipeH_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, 0, true);
    return false;
}

bool SpyGrabPipeH_PawnMove(AController* C, const FStateEventArgs&)
{
    // PipeForwardRequest uses the pawn without a test, so the test is made here.
    if (C->Pawn)
        PipeForwardRequest(C);
    return false;
}

// --- Four points ----------------------------------------------------------------------------

bool SpyOnPipeH4P_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    // Cleared in each tick of this state, even without a pawn. SpyOnPipeH refuses the half turn
    // while it is not 0, so a value from before must not survive the four-point grip.
    C->StrafeSide = 0;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    const FName ToFourPoint = RowSequence(Pawn, u"SpyOnPipeH_To_PipeH4P", 0);
    // The entry sequence counts as control too, so the pawn can move, fire or drop before it has
    // ended. Changing back to the hands waits for its end.
    const FName Control[2] = {Pawn->AnimPipeH4PIdle, ToFourPoint};
    if (!ChannelPlaysAny(Pawn, 0, Control, 2))
        return false;
    const uint32_t R = C->ActionRequests, I = C->InputStateFlags;
    // The room test is a sweep and runs when the let-go input is set. Without room below, the
    // input is ignored and the pawn stays on the pipe.
    const bool bDrop = Has(I, LetGoBit) && HangingBodyRoom(Pawn);
    if (Pawn->TargetElementId != -1)
    {
        if (bDrop)
            LetGo(C, Action::FourPointLetGo, u"SpyOnPipeH4P_To_Fall");
        return false;
    }
    // The first choice that passes wins. Unlike in the hands state, Use without room to fire falls
    // through, so the grip change, the drop and the moves remain possible. Back is a real move
    // here: at a speed factor of 1, forward requests 126 and back requests -126.
    if (Has(R, Request::Use) && CanFireFromPipeH4P(Pawn, PipeDirection(Pawn)))
        Start(C, Action::FourPointToFire, u"SpyOnPipeH4P_To_PipeH4PFire");
    else if (Has(I, GripBit) && !Plays(Pawn, ToFourPoint) && HangingBodyRoom(Pawn))
        Start(C, Action::FourPointToHands, u"SpyOnPipeH");
    else if (bDrop)
        LetGo(C, Action::FourPointLetGo, u"SpyOnPipeH4P_To_Fall");
    else if (Has(R, Request::Forward))
        SetMoveRequest(Pawn, FVector(FourPointSpeed * PipeSpeedFactor(Pawn), 0.0f, 0.0f));
    else if (Has(R, Request::Back))
        SetMoveRequest(Pawn, FVector(-FourPointSpeed * PipeSpeedFactor(Pawn), 0.0f, 0.0f));
    return false;
}

// --- Firing ---------------------------------------------------------------------------------

// The spy's targeting item: the gun in its inventory, whose verified target
// is what a lock from the pipe takes.
APipoGun* TargetingItem(AController* C)
{
    AInventoryManager* Manager = InventoryManagerOf(C);
    // Null without an inventory manager, and also when the current weapon is of another class.
    return Manager ? Cast<APipoGun>(Manager->Weapon) : nullptr;
}

bool IsHackable(AActor* Target)
{
    // The kind is a byte member looked up on the target. A null target, or a class without that
    // member, cannot be hacked.
    const uint8_t* Kind = Target ? ScriptMembers::MemberOf<UByteProperty, uint8_t>(Target, TargetKindMember) : nullptr;
    return Kind && (*Kind == TargetKind_OwnTest || *Kind == TargetKind_PlayerDevice || *Kind == TargetKind_HackedPawn ||
                    *Kind == TargetKind_LockedDevice);
}

// The hacking lock from a pipe: taken on the item's verified target when it
// can be hacked (the server learns the target), released once the item no
// longer targets.
void HackLock(AController* C)
{
    // Both callers have checked the pawn before they call this.
    APawn* Pawn = C->Pawn;
    APipoGun* Item = TargetingItem(C);
    if (Item && (Item->PipoFlags & PipoFlag_TargetVerified))
    {
        // While a lock is held nothing new is taken, so it stays on its first actor as long as the
        // item reports a verified target, even if that target changes.
        if (!Pawn->bIsHackingOnPipe && IsHackable(Item->Target))
        {
            // The action goes out before HackedActor is written. The server then gets the actor
            // through a script event called by name.
            SendChangeAction(C, Action::HackTake, false);
            Pawn->HackedActor = Item->Target;
            FScriptEventCall(C, FName(u"SendHackedActorToServer")).Add(FScriptEventValue(Item->Target)).Call();
        }
    }
    else if (Pawn->bIsHackingOnPipe)
        SendChangeAction(C, Action::HackRelease, false);
}

bool SpyOnPipeHFire_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    // Until the fire idle plays, neither the lock nor the inputs are read, so a transition cannot
    // be cut short from here.
    if (!Plays(Pawn, Pawn->AnimPipeHFireIdle) || PipeBusy(Pawn))
        return false;
    // The lock is updated before the inputs are read, so it is still brought up to date in the
    // tick that leaves the pose.
    HackLock(C);
    // Use must stay held to keep the pose, and letting go is read while it is held. If Use is
    // released in the same tick as the let-go input, the pawn returns to the hands.
    if (Has(C->ActionRequests, Request::Use))
    {
        if (Has(C->InputStateFlags, LetGoBit))
            LetGo(C, Action::PipeHFireLetGo, u"SpyInTheAir");
    }
    else
        Start(C, Action::FireToHands, u"SpyOnPipeHFire_To_PipeH");
    return false;
}

bool SpyOnPipeH4PFire_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    if (!Plays(Pawn, Pawn->AnimPipeH4PFireIdle))
        return false;
    HackLock(C);
    // Releasing Use leads back to the resting grip when its body fits. If it does not fit, the
    // let-go input is tried next, and without that the pawn stays in the fire pose.
    if (!Has(C->ActionRequests, Request::Use) && CanSwitchToPipeH4P(Pawn, PipeDirection(Pawn)))
        Start(C, Action::FourPointFireBack, u"SpyOnPipeH4PFire_To_PipeH4P");
    else if (Has(C->InputStateFlags, LetGoBit) && HangingBodyRoom(Pawn))
        LetGo(C, Action::FourPointFireLetGo, u"SpyOnPipeH4PFire_To_Fall");
    return false;
}

// Entering the fire pose: the view may turn only where the traces round
// the pawn find room, on the side the view already faces.
bool SpyOnPipeH_To_PipeHFire_BeginState(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // The limits are worked out once, on entering, from the view's yaw relative to the pawn. The
    // fire pose and the transition back read the stored values and trace nothing again.
    const FAimYawLimits L =
        PipeFireYawLimits(TracePipeFire(Pawn), C->msPosition.Rotation.Yaw - Pawn->msPosition.Rotation.Yaw);
    // A class without these members is skipped, and StoredYawLimits then answers with the open
    // range.
    if (int32_t* Min = ScriptMembers::IntMember(C, u"AimYawMin"))
        *Min = L.Min;
    if (int32_t* Max = ScriptMembers::IntMember(C, u"AimYawMax"))
        *Max = L.Max;
    return false;
}

// The fire transitions: leave by jump, the limited view, then the move.
bool FireTransition_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    const FLeaveRow* Row = FindLeaveRow(ControllerStateName(C));
    // The result is not used: the view update and the pawn move still run after a successful jump.
    if (Row)
        TryLeaveByJump(C, *Row);
    // The state is read again because the jump may have changed it. While the gun is being raised,
    // the look input is set to zero so that the player does not turn the view.
    if (ControllerStateName(C) == FName(u"SpyOnPipeH_To_PipeHFire"))
        C->LookMagnitude = 0.0f;
    FireView(C, Args.DeltaTime, true);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

bool SpyOnPipeHFire_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    // The hands pose keeps to the stored yaw limits and the camera's pitch limits. The four-point
    // pose below passes false and hands over zeros instead.
    FireLook(C, Args.DeltaTime, true);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

bool SpyOnPipeH4PFire_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    FireLook(C, Args.DeltaTime, false);
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

// After physics, a hacking spy's camera turns toward the hacked target (aimed
// from the right hand's height above the pawn), moved by the look offsets.
bool FireState_PostPhysics(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    APlayerCam* Cam = HackingCamera::PlayerCameraOf(C);
    FRotator Aim;
    // Without a lock, or when no aim at the hacked actor is found, the camera is left as the
    // player's tick set it.
    if (!Pawn || !Pawn->bIsHackingOnPipe || !Cam || !HackingCamera::AimAtHackedActor(Pawn, Aim))
        return false;
    // FireLook wrote the offsets during the player's tick. Here they are scaled and added to the
    // aim, so the player can look slightly away from the target while the camera keeps following
    // it.
    HackingCamera::TurnToward(*Cam, int32_t(float(Aim.Yaw) + HackingCamera::TurnFactor * Cam->TurnOffset),
                              int32_t(float(Aim.Pitch) + HackingCamera::LookUpFactor * Cam->LookUpOffset),
                              Args.DeltaTime);
    return false;
}

// Leaving a fire pose: the field of view returns to the default, and the
// deciding side tells the pawn the pose is over.
bool FireState_EndState(AController* C, const FStateEventArgs&)
{
    if (auto* P = Cast<APlayerController>(C))
        P->DesiredFOV = P->DefaultFOV;
    // On the server, the controller of a remote player has ROLE_AutonomousProxy as its remote
    // role. The test leaves the action to that player's own machine, so it is not sent from both
    // sides.
    if (C->msNetwork.RemoteRole != ROLE_AutonomousProxy && C->Pawn)
        SendChangeAction(C, Action::LeavePipeFire, true);
    return false;
}

// The server skips a fire transition and puts both sides in the resting pose.
void CleanTo(AController* C, const char16_t* State, uint8_t Weapon, const char16_t* PawnState, uint8_t PawnCode)
{
    // The controller changes state first, and without a pawn that is all that happens. The pawn's
    // weapon value and state are then set to match, so the two do not disagree about the pose.
    EnterControllerState(C, FName(State), FName(), false);
    if (APawn* Pawn = C->Pawn)
    {
        Pawn->WeaponLoaded = Weapon;
        EnterPawnState(Pawn, PawnState, PawnCode);
    }
}
// Serves both directions between the hands and their fire pose, so an interrupted raise also ends
// in the plain hang.
bool CleanToHands(AController* C, const FStateEventArgs&)
{
    CleanTo(C, u"SpyOnPipeH", 1, u"PawnOnPipeH", PawnStates::OnPipeH);
    return false;
}
// Both four-point fire transitions end in the fire pose, also the one that was leading back to the
// grip.
bool CleanToFourPointFire(AController* C, const FStateEventArgs&)
{
    CleanTo(C, u"SpyOnPipeH4PFire", 2, u"PawnOnPipeH4PFire", PawnStates::OnPipeH4PFire);
    return false;
}

// The general rows come without the trailing true; the rows with it serve the player's controller.
// The transitions in and out of the hands fire pose share one tick body, which tells them apart by
// the state name. ServerCleanCurrentState has rows here but no entry among the natives below.
const FStateBodyRow Rows[] = {
    {u"SpyOnPipeH", EStateEvent::BeginState, &SpyOnPipeH_BeginState},
    {u"SpyOnPipeH", EStateEvent::PawnMove, &SpyOnPipeH_PawnMove},
    {u"SpyGrabPipeH", EStateEvent::BeginState, &SpyGrabPipeH_BeginState},
    {u"SpyGrabPipeH", EStateEvent::PawnMove, &SpyGrabPipeH_PawnMove},
    {u"SpyOnPipeH4P", EStateEvent::PawnMove, &SpyOnPipeH4P_PawnMove},
    {u"SpyOnPipeHFire", EStateEvent::PawnMove, &SpyOnPipeHFire_PawnMove},
    {u"SpyOnPipeH4PFire", EStateEvent::PawnMove, &SpyOnPipeH4PFire_PawnMove},
    {u"SpyOnPipeH_To_PipeHFire", EStateEvent::BeginState, &SpyOnPipeH_To_PipeHFire_BeginState, true},
    {u"SpyOnPipeH_To_PipeHFire", EStateEvent::PlayerTick, &FireTransition_PlayerTick, true},
    {u"SpyOnPipeHFire_To_PipeH", EStateEvent::PlayerTick, &FireTransition_PlayerTick, true},
    {u"SpyOnPipeHFire", EStateEvent::PlayerTick, &SpyOnPipeHFire_PlayerTick, true},
    {u"SpyOnPipeHFire", EStateEvent::PostPhysics, &FireState_PostPhysics, true},
    {u"SpyOnPipeH4PFire", EStateEvent::PostPhysics, &FireState_PostPhysics, true},
    {u"SpyOnPipeH4PFire", EStateEvent::PlayerTick, &SpyOnPipeH4PFire_PlayerTick, true},
    {u"SpyOnPipeHFire", EStateEvent::EndState, &FireState_EndState, true},
    {u"SpyOnPipeH4PFire", EStateEvent::EndState, &FireState_EndState, true},
    {u"SpyOnPipeH_To_PipeHFire", EStateEvent::ServerCleanCurrentState, &CleanToHands, true},
    {u"SpyOnPipeHFire_To_PipeH", EStateEvent::ServerCleanCurrentState, &CleanToHands, true},
    {u"SpyOnPipeH4P_To_PipeH4PFire", EStateEvent::ServerCleanCurrentState, &CleanToFourPointFire, true},
    {u"SpyOnPipeH4PFire_To_PipeH4P", EStateEvent::ServerCleanCurrentState, &CleanToFourPointFire, true},
};

// One function per event, shared by the states. The natives for PostPhysics name the template
// directly instead of using an alias.
constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto EndState = &execStateEvent<EStateEvent::EndState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

// Several states listed here, such as SpyOnPipeH_Crossing and SpyOnPipeH_HalfTurn, have no row in
// Rows above. The AController and APlayerController entries are mixed, so the class in each row
// must be read and not taken from its place.
const FNativeFunctionRow Natives[] = {
    {1523, BeginState, u"AController", u"execSpyGrabPipeH_BeginState"},
    {1524, PawnMove, u"AController", u"execSpyGrabPipeH_PawnMove"},
    {1526, BeginState, u"AController", u"execSpyOnPipeH_BeginState"},
    {1527, PawnMove, u"AController", u"execSpyOnPipeH_PawnMove"},
    {2082, PawnMove, u"AController", u"execSpyOnPipeH4P_PawnMove"},
    {2087, PawnMove, u"AController", u"execSpyOnPipeHFire_PawnMove"},
    {2095, PawnMove, u"AController", u"execSpyOnPipeH4PFire_PawnMove"},
    {1757, EndState, u"APlayerController", u"execSpyOnPipeHFire_EndState"},
    {1761, EndState, u"APlayerController", u"execSpyOnPipeH4PFire_EndState"},
    {2109, PlayerTick, u"APlayerController", u"execSpyOnPipeHFire_PlayerTick"},
    {3164, &execStateEvent<EStateEvent::BeginState>, u"APlayerController",
     u"execSpyOnPipeH_To_PipeHFire_BeginState"},
    {3450, &execStateEvent<EStateEvent::PostPhysics>, u"APlayerController", u"execSpyOnPipeHFire_PostPhysics"},
    {3451, &execStateEvent<EStateEvent::PostPhysics>, u"APlayerController", u"execSpyOnPipeH4PFire_PostPhysics"},
    {2110, PlayerTick, u"APlayerController", u"execSpyOnPipeH_To_PipeHFire_PlayerTick"},
    {2111, PlayerTick, u"APlayerController", u"execSpyOnPipeHFire_To_PipeH_PlayerTick"},
    {2112, PlayerTick, u"APlayerController", u"execSpyOnPipeH4PFire_PlayerTick"},
    // The transitions' animation ends and leaving by jump follow the shared tables.
    {2027, SeqAnimEnd, u"AController", u"execSpyOnPipeH_ToLedge_CtrlSeqAnimEnd"},
    {2393, SeqAnimEnd, u"AController", u"execSpyOnPipeH_HalfTurn_CtrlSeqAnimEnd"},
    {2457, SeqAnimEnd, u"AController", u"execSpyOnPipeH_Crossing_CtrlSeqAnimEnd"},
    {2458, SeqAnimEnd, u"AController", u"execSpyOutFromPipeHToPipeV_CtrlSeqAnimEnd"},
    {2459, SeqAnimEnd, u"AController", u"execSpyGrabPipeH_CtrlSeqAnimEnd"},
    {2460, SeqAnimEnd, u"AController", u"execSpyOnPipeH_ToPipeH_Ortho_CtrlSeqAnimEnd"},
    {2461, SeqAnimEnd, u"AController", u"execSpyOnPipeH_To_ZipLine_CtrlSeqAnimEnd"},
    {2462, SeqAnimEnd, u"AController", u"execSpyOnPipeH_To_PipeHFire_CtrlSeqAnimEnd"},
    {2463, SeqAnimEnd, u"AController", u"execSpyOnPipeH_To_PipeH4P_CtrlSeqAnimEnd"},
    {2464, SeqAnimEnd, u"AController", u"execSpyOnPipeHFire_To_PipeH_CtrlSeqAnimEnd"},
    {2465, SeqAnimEnd, u"AController", u"execSpyOnPipeH4P_To_PipeH4PFire_CtrlSeqAnimEnd"},
    {2466, SeqAnimEnd, u"AController", u"execSpyOnPipeH4P_To_PipeH_CtrlSeqAnimEnd"},
    {2467, SeqAnimEnd, u"AController", u"execSpyOnPipeH4P_To_Fall_CtrlSeqAnimEnd"},
    {2468, SeqAnimEnd, u"AController", u"execSpyOnPipeH4PFire_To_PipeH4P_CtrlSeqAnimEnd"},
    {2469, SeqAnimEnd, u"AController", u"execSpyOnPipeH4PFire_To_Fall_CtrlSeqAnimEnd"},
    {1536, PlayerTick, u"APlayerController", u"execSpyGrabPipeH_PlayerTick"},
    {1537, PlayerTick, u"APlayerController", u"execSpyOnPipeH_PlayerTick"},
    {1539, PlayerTick, u"APlayerController", u"execSpyOnPipeH_ToPipeH_Ortho_PlayerTick"},
    {1541, PlayerTick, u"APlayerController", u"execSpyOutFromPipeHToPipeV_PlayerTick"},
    {1967, PlayerTick, u"APlayerController", u"execSpyOnPipeH_Crossing_PlayerTick"},
    {2030, PlayerTick, u"APlayerController", u"execSpyOnPipeH_ToLedge_PlayerTick"},
    {2108, PlayerTick, u"APlayerController", u"execSpyOnPipeH4P_PlayerTick"},
    {2113, PlayerTick, u"APlayerController", u"execSpyOnPipeH4P_To_PipeH4PFire_PlayerTick"},
    {2114, PlayerTick, u"APlayerController", u"execSpyOnPipeH4PFire_To_PipeH4P_PlayerTick"},
    {2223, PlayerTick, u"APlayerController", u"execSpyOnPipeH_To_PipeH4P_PlayerTick"},
    {2224, PlayerTick, u"APlayerController", u"execSpyOnPipeH4P_To_PipeH_PlayerTick"},
    {2225, PlayerTick, u"APlayerController", u"execSpyOnPipeH4PFire_To_Fall_PlayerTick"},
};
} // namespace

const FStateBodyRow* GetPipeHStateRows(int32_t& Count)
{
    // The count follows the array's size. The rows are static and stay owned by this table.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetPipeHNativeRows(int32_t& Count)
{
    // Counted in the same way, so a native added to the table is handed out without another
    // change.
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
