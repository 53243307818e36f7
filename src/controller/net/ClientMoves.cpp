#include "controller/net/ClientMoves.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/net/RemoteFunctions.h"
#include "core/LogOutput.h"
#include "core/String.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelPlacement.h"
#include "net/ReplicationPass.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace ControllerNet
{
namespace
{
struct FKeyedState
{
    int32_t ObjectIndex = -1;
    const APawn* Pawn = nullptr;
    FMoveState State;
};

std::unordered_map<const APlayerController*, FKeyedState>& States()
{
    static std::unordered_map<const APlayerController*, FKeyedState> Table;
    return Table;
}

FMoveReceiveStats GStats;

bool Finite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

FVector BaseLocation(const AActor* Base)
{
    return Base ? Base->msPosition.Location : FVector();
}

void ClearPending(FPendingMove& Move)
{
    Move.Delta = 0.0f;
    Move.Displacement = FVector();
}

// Hands the pending interval to the server.
void SendPendingMove(APlayerController* P, const FPendingMove& Move, float TimeStamp)
{
    UFunction* Function = FindRemoteFunction(P, SendMoveToServer);
    if (!P->Pawn || !Function || Move.Delta <= 0.0f)
        return;
    const FClientMoveReport R = BuildMoveReport(P, Move, TimeStamp);
    FParamBlock Block(Function);
    Block.SetVector(u"ClientPhysicsChangeLocation", R.PhysicsChangeLocation);
    Block.SetVector(u"ClientAimPoint", R.AimPoint);
    Block.SetVector(u"ClientLocation", R.Location);
    Block.SetVector(u"ClientVelocity", R.Velocity);
    Block.SetObject(u"ClientBase", R.Base);
    Block.SetObject(u"ClientPhysicsChangeActor", R.PhysicsChangeActor);
    Block.SetFloat(u"TimeStamp", R.TimeStamp);
    Block.SetFloat(u"DeltaTime", R.DeltaTime);
    Block.SetFloat(u"ClientPhysicsChangeTime", R.PhysicsChangeTime);
    Block.SetInt(u"ClientPawnYaw", R.PawnYaw);
    Block.SetInt(u"ClientViewPitch", R.ViewPitch);
    Block.SetInt(u"ClientViewYaw", R.ViewYaw);
    Block.SetByte(u"ClientPhysics", R.Physics);
    Block.SetByte(u"ClientPosture", R.Posture);
    Block.SetByte(u"ClientPreviousPhysics", R.PreviousPhysics);
    Block.SetByte(u"ClientPhysicsChangePosture", R.PhysicsChangePosture);
    Block.SetInt(u"MoveFlags", int32_t(R.MoveFlags));
    Block.CallOn(P);
}

// The pawn's place relative to a base (absolute without one).
FVector RelativeTo(const APawn* Pawn, const AActor* Base)
{
    return Pawn->msPosition.Location - BaseLocation(Base);
}

void SendErrorOnPosition(APlayerController* P, float TimeStamp, const FVector& Error)
{
    UFunction* Function = FindRemoteFunction(P, ErrorOnPosition);
    if (!Function)
        return;
    FParamBlock Block(Function);
    Block.SetFloat(u"TimeStamp", TimeStamp);
    Block.SetVector(u"PositionError", Error * 10.0f);
    Block.CallOn(P);
}

// The pawn's yaw when a report arrived and the client's: a crawling pawn
// turns to the client's yaw on a replay's way and back to its own after.
struct FReplayYaw
{
    bool bCrawling = false;
    int32_t Arrival = 0;
    int32_t Client = 0;
};

// Runs one replay of the report's displacement and answers where it ends.
FVector Replay(APawn* Pawn, float Duration, const FVector& Displacement, const FReplayYaw* Yaw = nullptr)
{
    if (Yaw && Yaw->bCrawling)
        Pawn->HyperCrouchYaw = Yaw->Client;
    PerformMove(Pawn, Duration, Displacement * (1.0f / Duration), true);
    return Pawn->msPosition.Location;
}

// Puts the pawn back where a replay started, its velocity as it was. A
// crawling pawn is moved back along the floor (a placement would lift it
// off what it lies on), facing the yaw it had when the report arrived.
void PutBack(APawn* Pawn, const FVector& Location, const FVector& Velocity, const FReplayYaw& Yaw)
{
    if (ULevel* Level = Pawn->OwningLevel)
    {
        if (Yaw.bCrawling)
        {
            Pawn->HyperCrouchYaw = Yaw.Arrival;
            const FRotator& Rotation = Pawn->msPosition.Rotation;
            FMoveHit Hit;
            Level->MoveActorAndAttached(Pawn, Location - Pawn->msPosition.Location,
                                        FRotator(Rotation.Pitch, Yaw.Arrival, Rotation.Roll), Hit);
        }
        else
            Level->PlaceActorAt(Pawn, Location);
    }
    Pawn->msPhysics.Velocity = Velocity;
}

// The modes in which a pawn holds an element and moves along its axis.
bool IsOnElementAxis(uint8_t Mode)
{
    return Mode == PawnPhysics::OnLedge || Mode == PawnPhysics::OnPipeV || Mode == PawnPhysics::OnPipeH ||
           Mode == PawnPhysics::OnLadder || Mode == PawnPhysics::OnZipLine;
}

// Small standing drift is no error (step 11.1 of the check).
void IgnoreStandingDrift(FVector& D, const FVector& ClientVelocity)
{
    if (std::fabs(D.X) < 1.0f && std::fabs(D.Y) < 1.0f && ClientVelocity.X == 0.0f && ClientVelocity.Y == 0.0f)
    {
        D.X = 0.0f;
        D.Y = 0.0f;
    }
}
// A walking client that crouched or stood up: the copy follows. A copy with
// no room to crouch compares the client's place raised to standing height.
void TakeClientsPosture(APawn* Pawn, FClientMoveReport& R)
{
    if (R.Posture == 1)
    {
        if (ProbeCollision(Pawn, false))
        {
            Pawn->MoveFlags |= MoveFlag_IsCrouched;
            TryDispatchAction(Pawn, 1);
        }
        else if (const ALevelInfo* Info = Pawn->Level)
        {
            const bool bSpy = Pawn->bIsSpy != 0;
            R.Location.Z +=
                Info->Cylinder(bSpy ? EPostureCylinder::SpyStand : EPostureCylinder::MercStand).CollisionHeight -
                Info->Cylinder(bSpy ? EPostureCylinder::SpyCrouch : EPostureCylinder::MercCrouch).CollisionHeight;
        }
    }
    else if (R.Posture == 2)
    {
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
        TryDispatchAction(Pawn, 2);
    }
}

// A report in another mode than the server's copy is dropped. When the
// client has walked or fallen for a while in reports the copy keeps
// dropping (the copy holds an element its client let go of, or never held),
// the copy takes the client's mode and place: the client decides its own
// pawn's moves, and a copy left in a traversal mode would follow nothing.
bool TakeClientsMode(APawn* Pawn, const FClientMoveReport& R, FMoveState& S)
{
    // Only the traversal modes a client takes by itself: a mode the server
    // imposes (held, knocked out, root motion it plays) waits for its client.
    const uint8_t Mode = Pawn->msPhysics.Physics;
    const bool bTraversal = IsOnElementAxis(Mode) || Mode == PawnPhysics::OnFence;
    if ((R.Physics != PawnPhysics::Walking && R.Physics != PawnPhysics::Falling) || !bTraversal || Pawn->Health <= 0)
        return false;
    if (S.MismatchSince < 0.0f || R.TimeStamp < S.MismatchSince)
    {
        S.MismatchSince = R.TimeStamp;
        return false;
    }
    if (R.TimeStamp - S.MismatchSince < ModeDisagreementLimit || !Pawn->OwningLevel)
        return false;
    const bool bBased = (R.MoveFlags & ReportFlag_Based) && R.Base;
    const FVector Place = R.Location + BaseLocation(bBased ? R.Base : nullptr);
    if ((Place - Pawn->msPosition.Location).SizeSquared() > ModeTakeOverDistance * ModeTakeOverDistance)
        return false;
    Pawn->OwningLevel->PlaceActorAt(Pawn, Place);
    SetPawnPhysics(Pawn, R.Physics, nullptr, nullptr);
    Pawn->msPhysics.Velocity = R.Velocity;
    S.MismatchSince = -1.0f;
    return Pawn->msPhysics.Physics == R.Physics;
}

// Tells the client where the server has its pawn (it places the pawn there
// and answers that it is in step).
void SendResynchronize(APlayerController* P, const APawn* Pawn)
{
    UFunction* Function = FindRemoteFunction(P, ResynchronizePlayer);
    if (!Function)
        return;
    FParamBlock Block(Function);
    Block.SetByte(u"PawnState", Pawn->PawnState);
    Block.SetVector(u"Location", Pawn->msPosition.Location);
    Block.SetRotator(u"Rotation", Pawn->msPosition.Rotation);
    Block.SetInt(u"iCurrentGE", Pawn->iCurrentGE);
    Block.SetByte(u"WeaponLoaded", Pawn->WeaponLoaded);
    Block.SetBool(u"bIsCrouched", (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0);
    Block.CallOn(P);
}

// Corrects the client from the place it last reported to where the server
// has the pawn, and waits for a report from there.
void SendPlacement(APlayerController* P, FMoveState& S)
{
    SendErrorOnPosition(P, S.LastMoveTimeStamp, P->Pawn->msPosition.Location - S.ReportedLocation);
    S.bAwaitingPlacement = true;
    S.PlacementSentTime = LevelTimeOf(P);
}
} // namespace

FMoveState& MoveStateOf(APlayerController* Controller)
{
    FKeyedState& Keyed = States()[Controller];
    const int32_t Index = Controller ? Controller->GetIndex() : -1;
    const APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (Keyed.ObjectIndex != Index || (Pawn && Keyed.Pawn != Pawn))
    {
        Keyed.State = FMoveState();
        Keyed.ObjectIndex = Index;
    }
    if (Pawn)
        Keyed.Pawn = Pawn;
    return Keyed.State;
}

void ResetMoveStates()
{
    States().clear();
}

// ---------------------------------------------------------------------------
// The client.

void BeginFrameMove(APlayerController* P)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn)
        return;
    FMoveState& S = MoveStateOf(P);
    S.FrameStartLocation = Pawn->msPosition.Location;
    S.CurrentFrameMove.Physics = Pawn->msPhysics.Physics;
    S.CurrentFrameMove.Base = nullptr;
}

void EndFrameMove(APlayerController* P, float Dt)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn)
        return;
    FMoveState& S = MoveStateOf(P);
    FPendingMove& Frame = S.CurrentFrameMove;
    FPendingMove& Pending = S.PendingMove;
    Frame.Delta = Dt;
    Frame.Displacement = Pawn->msPosition.Location - S.FrameStartLocation;
    Frame.Location = RelativeTo(Pawn, Frame.Base);
    if (P->ControlledByServer() || P->msNetwork.Role == ROLE_Authority ||
        (Frame.Physics == PawnPhysics::RootMotion && Pawn->RootMotionStage == 4))
        return;
    const float Now = LevelTimeOf(P);
    bool bReplaced = false;
    if (Pending.Delta > 0.0f && Pending.Physics != Frame.Physics)
    {
        // A change of mode: the interval before it is never checked.
        Pending = Frame;
        bReplaced = true;
    }
    else if (Pending.Delta > 0.0f && Pending.Base != Frame.Base)
    {
        SendPendingMove(P, Pending, Now - Dt);
        Pending = Frame;
        bReplaced = true;
    }
    else
    {
        Pending.Physics = Frame.Physics;
        Pending.Base = Frame.Base;
        Pending.Delta += Frame.Delta;
        Pending.Displacement += Frame.Displacement;
        Pending.Location = Frame.Location;
        if (Pending.Delta >= MoveReportInterval)
        {
            SendPendingMove(P, Pending, Now);
            ClearPending(Pending);
        }
    }
    if (bReplaced && Frame.Physics == PawnPhysics::RootMotion)
        ClearPending(Pending);
}

FClientMoveReport BuildMoveReport(APlayerController* P, const FPendingMove& Move, float TimeStamp)
{
    FClientMoveReport R;
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || Move.Delta <= 0.0f)
        return R;
    R.PhysicsChangeLocation = Pawn->PhysicsChangeLocation;
    R.AimPoint = Pawn->AimPoint;
    R.Location = Move.Location;
    R.Velocity = Move.Displacement * (1.0f / Move.Delta);
    if (Move.Base)
    {
        R.MoveFlags |= ReportFlag_Based;
        R.Base = Move.Base;
    }
    // The actor of the last change of mode travels only while that change
    // is fresh (the server's script reads it).
    if (Pawn->PhysicsChangeActor && LevelTimeOf(Pawn) - Pawn->PhysicsChangeTime < PhysicsChangeActorWindow)
    {
        R.MoveFlags |= ReportFlag_PhysicsChangeActor;
        R.PhysicsChangeActor = Pawn->PhysicsChangeActor;
    }
    if (Pawn->PawnFlags & PawnFlag_ControllerInput)
        R.MoveFlags |= ReportFlag_ControllerInput;
    R.TimeStamp = TimeStamp;
    R.DeltaTime = Move.Delta;
    R.PhysicsChangeTime = Pawn->PhysicsChangeTime;
    R.PawnYaw = Pawn->msPosition.Rotation.Yaw;
    R.ViewPitch = P->msPosition.Rotation.Pitch;
    R.ViewYaw = P->msPosition.Rotation.Yaw;
    R.Physics = Move.Physics;
    R.Posture = Pawn->Posture;
    R.PreviousPhysics = Pawn->PreviousPhysics;
    R.PhysicsChangePosture = Pawn->PostureAtPhysicsChange;
    return R;
}

void TickOwnPawn(APlayerController* P, float Dt)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || P->ControlledByServer() || Pawn->IsBeingDeleted())
        return;
    BeginFrameMove(P);
    if (Pawn->msPhysics.Physics != PawnPhysics::None)
        StepPhysics(Pawn, Dt);
    if (AfterOwnPawnPhysics(P, Pawn, Dt))
        EndFrameMove(P, Dt);
}

bool AfterOwnPawnPhysics(APlayerController* P, APawn* Pawn, float Dt)
{
    if (!P || !Pawn || P->Pawn != Pawn || Pawn->IsBeingDeleted())
        return false;
    // The state's look after the move (a hacking spy's camera turns toward
    // what it hacks from where the pawn now hangs).
    FStateEventArgs Args;
    Args.DeltaTime = Dt;
    RaiseStateEvent(P, EStateEvent::PostPhysics, Args);
    if (P->Pawn != Pawn || Pawn->IsBeingDeleted())
        return false;
    TakePlayersView(P, Pawn);
    return true;
}

void TakePlayersView(const APlayerController* P, APawn* Pawn)
{
    if (!P || !Pawn)
        return;
    // Every frame: nothing else sets these on the player's own machine, and
    // whatever they held before (a copy's smoothing toward the server's
    // records while the pawn waited for its controller) would twist the
    // hands, and the gun they hold, away from where the player looks.
    if (Pawn->bIsSpy)
    {
        Pawn->ViewYaw = P->CameraYaw;
        Pawn->ViewPitch = P->CameraPitch;
    }
    else
    {
        Pawn->ViewYaw = P->ViewRotation.Yaw;
        Pawn->ViewPitch = P->ViewRotation.Pitch;
    }
}

void ApplyPositionError(APlayerController* P, float TimeStamp, const FVector& PositionError)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || !Finite(PositionError) || !std::isfinite(TimeStamp))
        return;
    FMoveState& S = MoveStateOf(P);
    FVector E = PositionError * 0.1f;
    E.Z += 0.1f;
    const uint8_t Mode = Pawn->msPhysics.Physics;
    if (TimeStamp <= S.LastCorrectionTime || Mode == PawnPhysics::RootMotion)
        return;
    if (IsOnElementAxis(Mode))
    {
        // Along the element only: a correction across it would pull the
        // pawn off the ledge, pipe, ladder or line it holds.
        FVector A, B, Unused;
        if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Unused))
        {
            const FVector Axis = (B - A).NormalOrZero();
            E = Axis * (E | Axis);
        }
    }
    else if (Mode == PawnPhysics::OnFence)
    {
        // Along the fence only: the part toward the fence's face goes.
        const float Yaw = float(Pawn->msPosition.Rotation.Yaw) * (6.2831853f / 65536.0f);
        const FVector Facing(std::cos(Yaw), std::sin(Yaw), 0.0f);
        const float Along = E.X * Facing.X + E.Y * Facing.Y;
        E = E - Facing * Along;
    }
    const float Now = LevelTimeOf(P);
    const FVector Saved = Pawn->msPosition.Location;
    if (Pawn->OwningLevel)
    {
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, E, Pawn->msPosition.Rotation, Hit);
    }
    ++S.Corrections;
    const FVector Missed = Saved + E - Pawn->msPosition.Location;
    if (Missed.SizeSquared() < MaxPositionErrorSquared)
    {
        S.FailureTimer = -1.0f;
        S.MissCount = 0;
    }
    else
    {
        S.MissCount = uint8_t(S.MissCount + 1);
        if (S.FailureTimer < 0.0f)
            S.FailureTimer = Now;
        else if (S.MissCount > 2 && Now - S.FailureTimer > 2.0f)
        {
            if (UFunction* Function = FindRemoteFunction(P, PlayerNeedsReinit))
            {
                FParamBlock Block(Function);
                Block.SetBool(u"bReinit", false);
                Block.CallOn(P);
            }
            S.FailureTimer = -1.0f;
            S.MissCount = 0;
        }
    }
    S.LastCorrectionTime = Now;
}

void ReceiveResynchronize(APlayerController* P, uint8_t PawnState, const FVector& Location, const FRotator& Rotation,
                          int32_t CurrentGE, uint8_t WeaponLoaded, bool bIsCrouched)
{
    if (!P || !Finite(Location))
        return;
    FMoveState& S = MoveStateOf(P);
    S.ResyncState = PawnState;
    S.ResyncLocation = Location + FVector(0.0f, 0.0f, 0.1f);
    S.ResyncRotation = Rotation;
    ++S.Resyncs;
    APawn* Pawn = P->Pawn;
    if (!Pawn)
        return;
    Pawn->iCurrentGE = CurrentGE;
    Pawn->iPreviousGE = CurrentGE;
    Pawn->WeaponLoaded = WeaponLoaded;
    Pawn->MoveFlags = bIsCrouched ? (Pawn->MoveFlags | MoveFlag_IsCrouched) : (Pawn->MoveFlags & ~MoveFlag_IsCrouched);
    // The program has no script of its own to finish the resynchronisation:
    // the pawn goes where the server has it, the pending move is dropped
    // and the server is told the client is in step again.
    if (Pawn->OwningLevel)
    {
        Pawn->OwningLevel->PlaceActorAt(Pawn, S.ResyncLocation);
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorAndAttached(
            Pawn, FVector(), FRotator(Pawn->msPosition.Rotation.Pitch, Rotation.Yaw, Pawn->msPosition.Rotation.Roll),
            Hit);
    }
    Pawn->msPhysics.Velocity = FVector();
    ClearPending(S.PendingMove);
    S.MissCount = 0;
    S.FailureTimer = -1.0f;
    if (UFunction* Function = FindRemoteFunction(P, PlayerIsSyncronized))
    {
        FParamBlock Block(Function);
        Block.SetFloat(u"TimeStamp", LevelTimeOf(P));
        Block.CallOn(P);
    }
}

// ---------------------------------------------------------------------------
// The server.

bool IsSaneReport(const FClientMoveReport& R)
{
    return Finite(R.Location) && Finite(R.Velocity) && Finite(R.AimPoint) && Finite(R.PhysicsChangeLocation) &&
           std::isfinite(R.TimeStamp) && std::isfinite(R.DeltaTime) && std::isfinite(R.PhysicsChangeTime) &&
           R.DeltaTime > 0.0f;
}

void AcceptClientMove(APlayerController* P, const FClientMoveReport& R)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || P->ControlledByServer())
        return;
    FMoveState& S = MoveStateOf(P);
    // A malformed report is refused before it touches anything.
    if (!IsSaneReport(R))
    {
        ++S.Refused;
        return;
    }
    // A place the server gave the pawn itself stands: no report is followed
    // until the client has taken it.
    if (TakeServerPlacement(P) || (P->PlayerControllerFlags & PCF_ResyncRequested) || AwaitsPlacement(P, R))
        return;
    // Whatever this report does to the pawn is the client's making.
    struct FSeenOnReturn
    {
        APlayerController* P;
        ~FSeenOnReturn() { NoteServerSeen(P); }
    } const SeenOnReturn{P};
    // The client's input bit and aim point go on to the other clients with
    // the pawn's position records.
    Pawn->PawnFlags = (R.MoveFlags & ReportFlag_ControllerInput) ? (Pawn->PawnFlags | PawnFlag_ControllerInput)
                                                               : (Pawn->PawnFlags & ~PawnFlag_ControllerInput);
    Pawn->AimPoint = R.AimPoint;
    const float Now = LevelTimeOf(P);
    FMoveReceiveEntry& Entry = GStats.Add(Now);
    if (R.TimeStamp <= S.LastMoveTimeStamp)
    {
        ++GStats.OutOfOrder;
        Entry.InOrder = 0;
        return;
    }
    const bool bSameFrame = S.LastMoveReceiveTime == Now;
    if (bSameFrame)
    {
        if (++S.SameFrameMoveCount >= 2)
        {
            Entry.Dropped = 1;
            ++GStats.Dropped;
            return;
        }
    }
    else
        S.SameFrameMoveCount = 0;
    if (R.Physics != Pawn->msPhysics.Physics && !TakeClientsMode(Pawn, R, S))
        return;
    S.MismatchSince = -1.0f;
    ++S.Accepted;
    FClientMoveReport Taken = R;
    if (R.Posture != Pawn->Posture && R.Physics == PawnPhysics::Walking)
        TakeClientsPosture(Pawn, Taken);

    // The interval this report covers, and whether it catches up on others.
    const float dTS = R.TimeStamp - S.LastMoveTimeStamp;
    // The first report follows nothing: it covers its own interval.
    const bool bFirst = S.LastMoveTimeStamp <= 0.0f;
    const bool bGap = !bFirst && R.TimeStamp - 0.002f > S.LastMoveTimeStamp + R.DeltaTime;
    bool bCatchUp = false;
    if (bSameFrame)
    {
        ++GStats.SameFrame;
        Entry.SameFrame = 1;
        S.MoveCatchUpTime += dTS;
        bCatchUp = true;
    }
    else if (bGap)
    {
        if (dTS < 0.35f)
        {
            const int32_t Lost = int32_t(std::trunc(dTS / R.DeltaTime + 0.5f)) - 1;
            if (Lost > 0)
            {
                Entry.LostMoves = Lost;
                GStats.Lost += Lost;
            }
        }
        if (!R.Velocity.IsNullVector())
        {
            S.MoveCatchUpTime += dTS;
            bCatchUp = true;
        }
    }
    else
        S.MoveCatchUpTime = bFirst ? R.DeltaTime : dTS;

    const bool bBased = (R.MoveFlags & ReportFlag_Based) && R.Base;
    const FVector Server = RelativeTo(Pawn, bBased ? R.Base : nullptr);
    const FVector Client = Taken.Location;
    FVector D = Client - Server;
    const FVector SavedVelocity = Pawn->msPhysics.Velocity;
    const bool bFalling = Pawn->msPhysics.Physics == PawnPhysics::Falling;
    const float T = S.MoveCatchUpTime;

    // Without a positive interval nothing can be replayed or smoothed.
    if (T > 0.0f)
    {
        if (bFalling)
        {
            const float Elapsed = Now - S.LastMoveReceiveTime;
            const float e = Elapsed - T;
            const float g = 750.0f * e * e;
            FVector ClientPoint = Client;
            FVector ServerPoint = Server;
            if (Elapsed > T)
                ClientPoint = Client + R.Velocity * e + FVector(0.0f, 0.0f, g);
            else
                ServerPoint = Server - R.Velocity * e + FVector(0.0f, 0.0f, g);
            S.PositionError = FVector(ClientPoint.X - ServerPoint.X, ClientPoint.Y - ServerPoint.Y, 0.0f);
        }
        else
        {
            const bool bForced = (P->PlayerControllerFlags & PCF_ForcePositionCheck) != 0;
            const bool bDue = Now - S.LastPositionCheckTime > 0.3f;
            if (bDue || bCatchUp || bForced)
            {
                IgnoreStandingDrift(D, R.Velocity);
                const FVector Start = Pawn->msPosition.Location;
                const FReplayYaw Yaw{Pawn->msPhysics.Physics == PawnPhysics::HyperCrouching,
                                     Pawn->msPosition.Rotation.Yaw, R.PawnYaw};
                S.PositionError = Replay(Pawn, T, D, &Yaw) - BaseLocation(bBased ? R.Base : nullptr) - Client;
                PutBack(Pawn, Start, SavedVelocity, Yaw);
                if (bCatchUp && S.PositionError.SizeSquared() > MaxPositionErrorSquared && dTS > 0.0f)
                {
                    const FVector L2 = Replay(Pawn, dTS, D);
                    Pawn->msPhysics.Velocity = SavedVelocity;
                    D = Client - (L2 - BaseLocation(bBased ? R.Base : nullptr));
                    if (bDue)
                    {
                        IgnoreStandingDrift(D, R.Velocity);
                        S.PositionError =
                            Replay(Pawn, T, D, &Yaw) - BaseLocation(bBased ? R.Base : nullptr) - Client;
                        PutBack(Pawn, L2, SavedVelocity, Yaw);
                    }
                }
            }
            if (bDue || bForced)
            {
                S.LastPositionCheckTime = Now;
                if (S.PositionError.SizeSquared() > MaxPositionErrorSquared)
                {
                    if (bForced)
                        P->PlayerControllerFlags |= PCF_ResyncRequested;
                    else
                    {
                        SendErrorOnPosition(P, R.TimeStamp, S.PositionError);
                        ++S.Corrections;
                        S.PositionError = FVector();
                    }
                }
            }
            P->PlayerControllerFlags &= ~PCF_ForcePositionCheck;
        }

        // The smoothing record the pawn's tick follows until the next report.
        const float Speed = R.Velocity.Length();
        if (T < 0.5f)
            S.ClientSpeedEstimate = 2.0f * (Speed * T + (0.5f - T) * S.ClientSpeedEstimate);
        else
            S.ClientSpeedEstimate = Speed;
        const float CatchUpSpeed = std::max(50.0f, 1.1f * S.ClientSpeedEstimate - Speed);
        const FVector Rest = S.PositionError + D - R.Velocity * T;
        const float Duration = std::max(std::min(Rest.Length() / CatchUpSpeed, 0.4f), T);
        S.SmoothOffset = D;
        P->PendingMoveDuration = T;
        P->PendingMoveElapsed = 0.0f;
        P->PendingMoveDesiredVelocity = bFalling ? R.Velocity : Rest * (1.0f / Duration) + R.Velocity;
        P->PendingLocationError = S.PositionError;
        S.SmoothPawnYawTarget = R.PawnYaw;
        S.SmoothPitchTarget = R.ViewPitch;
        S.SmoothYawTarget = R.ViewYaw;
        S.SmoothPitchStart = P->msPosition.Rotation.Pitch;
        S.SmoothYawStart = P->msPosition.Rotation.Yaw;
        S.SmoothPawnYawStart = Pawn->msPosition.Rotation.Yaw;
        // The pawn's tick turns the controller and the body toward these.
        P->PendingMoveStartRotation = FRotator(S.SmoothPitchStart, S.SmoothPawnYawStart, 0);
        P->PendingMoveRotation = FRotator(R.ViewPitch, R.PawnYaw, 0);
    }
    S.ReportedVelocity = R.Velocity;
    S.ReportedLocation = R.Location;
    S.LastMoveTimeStamp = R.TimeStamp;
    S.ServerClientTime = R.TimeStamp;
    S.LastMoveReceiveTime = Now;
}

void NotePlayerNeedsReinit(APlayerController* P, bool bReinit)
{
    if (P)
        P->PlayerControllerFlags |= bReinit ? PCF_ResyncRequested : PCF_ForcePositionCheck;
}

void TickServerEscalation(APlayerController* P)
{
    if (!P)
        return;
    APawn* Pawn = P->Pawn;
    if (P->PlayerControllerFlags & PCF_ResyncRequested)
    {
        P->PlayerControllerFlags &= ~PCF_ResyncRequested;
        if (Pawn && !P->ControlledByServer())
        {
            FMoveState& S = MoveStateOf(P);
            SendChangeAction151(P, 10);
            SendChangeAction(P, 299, false);
            FScriptEventCall(P, FName(u"ServerCleanCurrentState")).Call();
            SendResynchronize(P, Pawn);
            S.bAwaitingPlacement = false;
            const FName State = ControllerStateName(P);
            if (!State.IsNone())
                SendChangeState(P, State, false);
            S.LastMoveTimeStamp = ResyncTimeStamp;
            ++S.Resyncs;
        }
    }
    if (P->PlayerControllerFlags & PCF_SyncAcknowledged)
    {
        SendChangeAction152(P);
        P->PlayerControllerFlags &= ~PCF_SyncAcknowledged;
    }
}

bool TakeServerPlacement(APlayerController* P)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || Pawn->IsBeingDeleted() || P->msNetwork.Role != ROLE_Authority || P->IsLocalController())
        return false;
    FMoveState& S = MoveStateOf(P);
    // (Not the teleport flag itself: the pawn's step between the placement
    // and this look, which follows the client's last report, clears it, and
    // the placement went unsent.)
    const bool bTeleported = (Pawn->msPhysics.PhysicsFlags & PF_PlacedSinceSeen) != 0;
    const bool bSeen = S.bServerSeen;
    const FVector Seen = S.ServerSeenLocation;
    NoteServerSeen(P);
    // While the server decides for the pawn its place is the server's anyway;
    // root motion and following a base are the server's replays of the
    // client's own moves.
    const uint8_t Mode = Pawn->msPhysics.Physics;
    if (!bTeleported || !bSeen || P->ControlledByServer() || Mode == PawnPhysics::RootMotion ||
        Mode == PawnPhysics::Follow)
        return false;
    // A posture change teleports the pawn up or down in place: only a
    // placement across counts.
    const FVector Moved = Pawn->msPosition.Location - Seen;
    if (Moved.X * Moved.X + Moved.Y * Moved.Y <= ServerPlacementReach * ServerPlacementReach)
        return false;
    // Only the place is sent, as a correction of the client's last report:
    // the client keeps deciding for its pawn and the rest of its state (a
    // resynchronisation would take its decisions and overwrite that state),
    // and no report of it is followed until one comes from the place.
    // The following of the client's last report ends here, or it would
    // carry the pawn on from the place.
    P->PendingMoveElapsed = P->PendingMoveDuration;
    S.PlacementRetries = 0;
    SendPlacement(P, S);
    ++S.Placements;
    FLogOutput::WriteFormatted(GLogOutput, u"Network: %s placed by the server, its client is corrected to it",
                               *FString(Pawn->GetName()));
    return true;
}

void NoteServerSeen(APlayerController* P)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn)
        return;
    FMoveState& S = MoveStateOf(P);
    S.bServerSeen = true;
    S.ServerSeenLocation = Pawn->msPosition.Location;
    Pawn->SetTeleported(false);
    Pawn->msPhysics.PhysicsFlags &= ~PF_PlacedSinceSeen;
}

bool AwaitsPlacement(APlayerController* P, const FClientMoveReport& R)
{
    FMoveState& S = MoveStateOf(P);
    APawn* Pawn = P->Pawn;
    if (!S.bAwaitingPlacement || !Pawn)
        return false;
    const bool bBased = (R.MoveFlags & ReportFlag_Based) && R.Base;
    const FVector Reported = R.Location + BaseLocation(bBased ? R.Base : nullptr);
    if ((Reported - Pawn->msPosition.Location).SizeSquared() <= MaxPositionErrorSquared)
    {
        S.bAwaitingPlacement = false;
        return false;
    }
    // Still from elsewhere: the report is not followed. A correction that
    // went astray (or was stopped on its way) is sent again from this one.
    if (R.TimeStamp > S.LastMoveTimeStamp)
    {
        S.LastMoveTimeStamp = R.TimeStamp;
        S.ReportedLocation = Reported;
    }
    // A correction is a move on the client, which something in the way
    // stops short each time: after a few the client is resynchronised to
    // the place (reliably, and without a move).
    if (LevelTimeOf(P) - S.PlacementSentTime > PlacementRetryTime)
    {
        if (++S.PlacementRetries > PlacementRetriesBeforeResync)
        {
            P->PlayerControllerFlags |= PCF_ResyncRequested;
            FLogOutput::WriteFormatted(GLogOutput, u"Network: %s not at its placement, its client is resynchronised",
                                       *FString(Pawn->GetName()));
        }
        else
            SendPlacement(P, S);
    }
    return true;
}

void NotePlayerIsSynchronized(APlayerController* P, float TimeStamp)
{
    if (!P || !std::isfinite(TimeStamp))
        return;
    FMoveState& S = MoveStateOf(P);
    P->PlayerControllerFlags |= PCF_SyncAcknowledged;
    S.PositionError = FVector();
    P->PendingLocationError = FVector();
    S.LastMoveTimeStamp = TimeStamp;
}

// ---------------------------------------------------------------------------
// The receive statistics.

FMoveReceiveEntry& FMoveReceiveStats::Add(float ReceiveTime)
{
    FMoveReceiveEntry& Entry = Entries[Head];
    Entry = FMoveReceiveEntry();
    Entry.ReceiveTime = ReceiveTime;
    Head = (Head + 1) % Size;
    if (Head == Tail)
    {
        const FMoveReceiveEntry& Oldest = Entries[Tail];
        OutOfOrder -= Oldest.InOrder ? 0 : 1;
        SameFrame -= Oldest.SameFrame;
        Lost -= Oldest.LostMoves;
        Dropped -= Oldest.Dropped;
        Tail = (Tail + 1) % Size;
    }
    return Entry;
}

void FMoveReceiveStats::Expire(float Now)
{
    while (Tail != Head && Now - Entries[Tail].ReceiveTime > 3.0f)
    {
        const FMoveReceiveEntry& Oldest = Entries[Tail];
        OutOfOrder -= Oldest.InOrder ? 0 : 1;
        SameFrame -= Oldest.SameFrame;
        Lost -= Oldest.LostMoves;
        Dropped -= Oldest.Dropped;
        Tail = (Tail + 1) % Size;
    }
}

std::u16string FMoveReceiveStats::DebugLine(float Now, bool bNewStcr)
{
    Expire(Now);
    const int32_t N = Count() + Lost - OutOfOrder;
    // No moves in the window: every share is 0 rather than a division by 0.
    const auto Share = [N](int32_t Part) { return N > 0 ? double(Part) * 100.0 / double(N) : 0.0; };
    char Line[256];
    std::snprintf(Line, sizeof(Line),
                  "SendMovePkt/s %.2f  LostPkt/s %.2f(%.2f%%)  SameFrame %.2f%%  NonOrdered %.2f%% Dropped %.2f%% "
                  "bUseNewSTCR=%d",
                  double(N) / 3.0, double(Lost) / 3.0, Share(Lost), Share(SameFrame), Share(OutOfOrder), Share(Dropped),
                  bNewStcr ? 1 : 0);
    return std::u16string(Line, Line + std::char_traits<char>::length(Line));
}

FMoveReceiveStats& MoveReceiveStats()
{
    return GStats;
}

void ResetMoveReceiveStats()
{
    GStats = FMoveReceiveStats();
}

// ---------------------------------------------------------------------------
// The natives.

namespace
{
APlayerController* PlayerOf(UObject* Object)
{
    return Cast<APlayerController>(Object);
}

UFunction* FunctionOf(UObject* Object, const char16_t* Name)
{
    return FindRemoteFunction(Object, Name);
}
} // namespace

void execSendMoveToServer(UObject* Object, void* Params, void*, uint32_t*)
{
    APlayerController* P = PlayerOf(Object);
    FParamBlock Block(FunctionOf(Object, SendMoveToServer), Params);
    if (!P || !Block.IsValid() || P->msNetwork.Role != ROLE_Authority)
        return;
    FClientMoveReport R;
    R.PhysicsChangeLocation = Block.GetVector(u"ClientPhysicsChangeLocation");
    R.AimPoint = Block.GetVector(u"ClientAimPoint");
    R.Location = Block.GetVector(u"ClientLocation");
    R.Velocity = Block.GetVector(u"ClientVelocity");
    R.Base = Cast<AActor>(Block.GetObject(u"ClientBase"));
    R.PhysicsChangeActor = Cast<AActor>(Block.GetObject(u"ClientPhysicsChangeActor"));
    R.TimeStamp = Block.GetFloat(u"TimeStamp");
    R.DeltaTime = Block.GetFloat(u"DeltaTime");
    R.PhysicsChangeTime = Block.GetFloat(u"ClientPhysicsChangeTime");
    R.PawnYaw = Block.GetInt(u"ClientPawnYaw");
    R.ViewPitch = Block.GetInt(u"ClientViewPitch");
    R.ViewYaw = Block.GetInt(u"ClientViewYaw");
    R.Physics = Block.GetByte(u"ClientPhysics");
    R.Posture = Block.GetByte(u"ClientPosture");
    R.PreviousPhysics = Block.GetByte(u"ClientPreviousPhysics");
    R.PhysicsChangePosture = Block.GetByte(u"ClientPhysicsChangePosture");
    R.MoveFlags = uint32_t(Block.GetInt(u"MoveFlags"));
    AcceptClientMove(P, R);
}

void execErrorOnPosition(UObject* Object, void* Params, void*, uint32_t*)
{
    APlayerController* P = PlayerOf(Object);
    FParamBlock Block(FunctionOf(Object, ErrorOnPosition), Params);
    if (P && Block.IsValid())
        ApplyPositionError(P, Block.GetFloat(u"TimeStamp"), Block.GetVector(u"PositionError"));
}

void execPlayerNeedsReinit(UObject* Object, void* Params, void*, uint32_t*)
{
    APlayerController* P = PlayerOf(Object);
    FParamBlock Block(FunctionOf(Object, PlayerNeedsReinit), Params);
    if (P && Block.IsValid() && P->msNetwork.Role == ROLE_Authority)
        NotePlayerNeedsReinit(P, Block.GetBool(u"bReinit"));
}

void execResynchronizePlayer(UObject* Object, void* Params, void*, uint32_t*)
{
    APlayerController* P = PlayerOf(Object);
    FParamBlock Block(FunctionOf(Object, ResynchronizePlayer), Params);
    if (P && Block.IsValid())
        ReceiveResynchronize(P, Block.GetByte(u"PawnState"), Block.GetVector(u"Location"),
                             Block.GetRotator(u"Rotation"), Block.GetInt(u"iCurrentGE"), Block.GetByte(u"WeaponLoaded"),
                             Block.GetBool(u"bIsCrouched"));
}

void execPlayerIsSyncronized(UObject* Object, void* Params, void*, uint32_t*)
{
    APlayerController* P = PlayerOf(Object);
    FParamBlock Block(FunctionOf(Object, PlayerIsSyncronized), Params);
    if (P && Block.IsValid() && P->msNetwork.Role == ROLE_Authority)
        NotePlayerIsSynchronized(P, Block.GetFloat(u"TimeStamp"));
}
} // namespace ControllerNet
