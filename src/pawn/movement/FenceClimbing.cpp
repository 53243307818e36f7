/*
 * Moves a pawn across a climbable surface and mixes the animations for it. PhysOnFence turns
 * input, or the carry toward a chosen fence top or ledge, into a step, probes the surface there,
 * then moves and turns the body, lets it drop or steps it onto the ground. Climbing upward also
 * searches for a top or ledge; the find is kept in the controller's TransferKind and the pawn's
 * TargetElementId, which later steps follow until the transition starts. PawnOnFenceMix reads the
 * pawn's velocity to choose and pace the climb animations. State changes and transitions are
 * started for locally controlled pawns.
 */
#include "pawn/movement/FenceClimbing.h"

#include "core/math/Coords.h"
#include "core/math/Geometry.h"
#include "core/math/Rotator.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float ProbeReachExtra = 40.0f;
// Allowed difference per component for two normals to count as the same flat surface.
constexpr float NormalTolerance = 0.01f;
constexpr float ClimbSpeed = 140.0f;
// In rotator units, 65536 to a full turn, so about 330 degrees per second; a step of 0.02 s turns
// at most 1200 units, or 6.6 degrees.
constexpr float TurnRate = 60000.0f;
constexpr float SearchRadius = 35.0f;
// The search looks at no more than this many elements, however many lie within the radius.
constexpr int32_t SearchCapacity = 4;
// Trace flags of the probes: the spy's collision, with the surface material asked for.
constexpr uint32_t ProbeTraceFlags = 1u | 0x1000u;
constexpr int32_t ProbeExtraFlags = 4;

constexpr int32_t ActionHalfTurn = 117;
constexpr int32_t ActionFallOff = 118;
constexpr int32_t ActionToLedge = 122;
constexpr int32_t ActionStepOff = 297;

constexpr uint8_t FenceCameraMode = 11;
constexpr uint32_t FenceLookFlags = 4;

bool IsLocal(const APawn* Pawn)
{
    // True also guarantees a controller, which the transition code relies on when it reads
    // TransferKind without a null check.
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

void RequestState(APawn* Pawn, const char16_t* State)
{
    if (Pawn->Controller)
        PawnEvents::ChangeControllerState(Pawn->Controller, FName(State));
}

void StartTransition(APawn* Pawn, int32_t Action, const char16_t* State)
{
    // The action is changed first and happens even without a controller; the state request is then
    // skipped.
    PawnEvents::ChangeAction(Pawn, Action, true);
    RequestState(Pawn, State);
}

bool Climbable(UObject* Material)
{
    return Material && GEngineServices.Scene && GEngineServices.Scene->IsClimbableMaterial(Material);
}

bool ProbeLine(APawn* Pawn, const FVector& Start, const FVector& Delta, FCheckHit& Hit)
{
    // Without a level or collision hash nothing is hit, which the surface probe reports as no
    // surface.
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    return Hash && Hash->LineCheck(Pawn, Hit, 1, Start, Delta, ProbeTraceFlags, ProbeExtraFlags, 0) != 0;
}

bool NormalsDiffer(const FVector& A, const FVector& B)
{
    return std::fabs(A.X - B.X) > NormalTolerance || std::fabs(A.Y - B.Y) > NormalTolerance ||
           std::fabs(A.Z - B.Z) > NormalTolerance;
}

FCoords PawnAxes(const FRotator& Rotation)
{
    return UnitCoords.InverseRotatedBy(Rotation);
}

// The unit horizontal normal of an element's line, turned to face Point.
bool ElementFacing(const ULevel& Level, int32_t Element, const FVector& Point, FVector& OutA, FVector& OutB,
                   FVector& OutR)
{
    FVector Dir;
    if (!GetGeometryElementSegment(Level, Element, OutA, OutB, Dir))
        return false;
    // Height is dropped, so a segment direction pointing straight up or down gives a zero normal.
    OutR = FVector(Dir.X, Dir.Y, 0.0f).NormalOrZero();
    if (((Point - NearestPointOnSegment(OutA, OutB, Point)) | OutR) < 0.0f)
        OutR = OutR * -1.0f;
    return true;
}

float TuningOf(const APawn* Pawn, float ALevelInfo::*Field)
{
    // A pawn without level info gets zero for each offset instead of a crash.
    return Pawn->Level ? Pawn->Level->*Field : 0.0f;
}

// The approach point below a fence top (kind 22) or a ledge (kind 23).
FVector ApproachPoint(const APawn* Pawn, const FVector& Nearest, const FVector& R, uint8_t Kind)
{
    const float Depth = Kind == FenceTransfer_HalfTurn ? TuningOf(Pawn, &ALevelInfo::FenceTopOffset)
                                                       : TuningOf(Pawn, &ALevelInfo::FenceLedgeOffset);
    // Stands off from the line by the hang distance on the pawn's side, then goes down by the
    // offset of the chosen kind, so the body hangs below the edge it will use.
    return Nearest + R * TuningOf(Pawn, &ALevelInfo::FenceHangDistance) - FVector(0.0f, 0.0f, Depth);
}

// A fence top or a ledge above the climbing pawn that a transition can use;
// true when the step ended (the half turn started at once).
bool SearchTransitions(APawn* Pawn)
{
    ULevel& Level = *Pawn->OwningLevel;
    const FVector& L = Pawn->msPosition.Location;
    const FCoords Axes = PawnAxes(Pawn->msPosition.Rotation);
    const float HangDistance = TuningOf(Pawn, &ALevelInfo::FenceHangDistance);
    const float TopOffset = TuningOf(Pawn, &ALevelInfo::FenceTopOffset);
    const float LedgeOffset = TuningOf(Pawn, &ALevelInfo::FenceLedgeOffset);
    // The search is centred ahead of the pawn, at the hang distance, and one collision height up,
    // where a reachable edge would be.
    const FVector Around = L + Axes.XAxis * HangDistance + Axes.ZAxis * Pawn->CollisionCylinder.CollisionHeight;
    FGeometryElement* Found[SearchCapacity] = {};
    const int32_t Count = FindGeometryElementsNear(Level, Around, SearchRadius, GEK_Fence | GEK_Ledge, Found,
                                                   SearchCapacity, 0, GEF_Excluded, 0);
    AController* Controller = Pawn->Controller;
    // Stops at the first element that yields a transfer. The caller makes sure the pawn has a
    // controller.
    for (int32_t I = 0; I < Count && Controller->TransferKind == LedgeTransfer_None; ++I)
    {
        const FGeometryElement& E = *Found[I];
        FVector A, B, R;
        if (!ElementFacing(Level, E.GlobalIndex, L, A, B, R))
            continue;
        const FVector Nearest = NearestPointOnSegment(A, B, L);
        if (E.GetKind() == GEK_Fence)
        {
            const float Above = Nearest.Z - L.Z;
            // The line must be above the pawn but no more than 10 units beyond the offset.
            if (Above <= 0.0f || Above >= TopOffset + 10.0f)
                continue;
            const FVector Q = ApproachPoint(Pawn, Nearest, R, FenceTransfer_HalfTurn);
            const uint8_t Kind = CanHalfTurnOverFence(Pawn, Q, R);
            if (Q.Z <= L.Z && Kind == FenceTransfer_HalfTurn)
            {
                StartTransition(Pawn, ActionHalfTurn, u"SpyOnFenceHalfTurn");
                return true;
            }
            Controller->TransferKind = Kind;
            if (Kind != LedgeTransfer_None)
                Pawn->TargetElementId = E.GlobalIndex;
            continue;
        }
        // A ledge: level, across the facing, spanning the pawn and within reach above.
        if (std::fabs(A.Z - B.Z) > 1.2f)
            continue;
        const FVector Span = B - A;
        const float Length = Span.Length();
        if (Length <= 0.0f)
            continue;
        const FVector U = Span * (1.0f / Length);
        const FVector Facing = FVector(Axes.XAxis.X, Axes.XAxis.Y, 0.0f).NormalOrZero();
        // Rejects ledges running nearly along the facing, within about 26 degrees of it; the pawn
        // has to face the edge, not look down its length.
        if (std::fabs(Facing | U) > 0.9f)
            continue;
        const float Along = (L - A) | U;
        const float Radius = Pawn->CollisionCylinder.CollisionRadius;
        // The body must fit between the ends. With a radius of 30, a ledge 200 long accepts
        // positions from 30 to 170, and one shorter than two radii never passes.
        if (Along < Radius || Along > Length - Radius)
            continue;
        const float Above = Nearest.Z - L.Z;
        if (Above <= 0.0f || Above >= LedgeOffset + 10.0f)
            continue;
        // Unlike the half turn, a ledge is never entered from here; the carry in the following
        // steps brings the pawn to it.
        Controller->TransferKind = FenceTransfer_ToLedge;
        Pawn->TargetElementId = E.GlobalIndex;
    }
    return false;
}

void FallOff(APawn* Pawn, bool bLocal)
{
    // Does nothing for a remote or dead pawn, though the callers end their step all the same.
    if (bLocal && Pawn->Health > 0)
        StartTransition(Pawn, ActionFallOff, u"SpyInTheAir");
}

// The carry toward a transition's start; true when the transition began.
bool StepTransferApproach(APawn* Pawn, float DeltaTime, FVector& OutStep)
{
    FVector A, B, R;
    if (!ElementFacing(*Pawn->OwningLevel, Pawn->TargetElementId, Pawn->msPosition.Location, A, B, R))
    {
        // A target that no longer names an element is dropped.
        Pawn->TargetElementId = -1;
        // With a zero step the caller still probes the surface, so the pawn is held or dropped as
        // if there were no input.
        OutStep = FVector();
        return false;
    }
    const uint8_t Kind = Pawn->Controller->TransferKind;
    const FVector P = ApproachPoint(Pawn, NearestPointOnSegment(A, B, Pawn->msPosition.Location), R, Kind);
    const bool bArrived = FenceStepTowardPoint(Pawn->msPosition.Location, P, OutStep, DeltaTime);
    // Until arrival the caller applies OutStep as its move. A dead pawn can be carried but begins
    // no transition.
    if (!bArrived || Pawn->Health <= 0)
        return false;
    if (Kind == FenceTransfer_HalfTurn)
    {
        StartTransition(Pawn, ActionHalfTurn, u"SpyOnFenceHalfTurn");
        return true;
    }
    if (Kind == FenceTransfer_ToLedge)
    {
        // The ledge becomes current before the state change is requested, so code run by that
        // change can already find it.
        SetCurrentElement(Pawn, Pawn->TargetElementId);
        StartTransition(Pawn, ActionToLedge, u"SpyOnFence_To_Ledge");
        return true;
    }
    return false;
}
} // namespace

// Classifies the surface in front of Point with up to six rays: one along the facing, one straight
// into the surface found, and four at the body's corners. OutHitLocation is written unless the
// result is ClimbTarget_None, while OutNormal may be written even then, so callers must check the
// result first.
int32_t ProbeClimbTarget(APawn* Pawn, const FVector& Point, FVector& OutHitLocation, FVector& OutNormal,
                         AActor** OutActor)
{
    if (OutActor)
        *OutActor = nullptr;
    const FVector F = RotatorToDirection(FRotator(0, Pawn->msPosition.Rotation.Yaw, 0));
    const FVector Dir = FVector(F.X, F.Y, 0.0f).NormalOrZero();
    const float Reach = Pawn->CollisionCylinder.CollisionRadius + ProbeReachExtra;
    FCheckHit First;
    if (!ProbeLine(Pawn, Point, Dir * Reach, First) || !First.Material)
        return ClimbTarget_None;
    FVector N = First.Normal;
    // The normal is turned to face the pawn, so that minus N points into the surface from here on.
    if ((N | Dir) > 0.0f)
        N = N * -1.0f;
    OutNormal = N;
    int32_t Kind = Climbable(First.Material) ? ClimbTarget_Climbable : ClimbTarget_Partial;

    FCheckHit Second;
    // The first ray may meet the surface at an angle. This one runs perpendicular, which gives the
    // spot the hang distance is measured from, and it must find the same plane.
    if (!ProbeLine(Pawn, Point, N * -Reach, Second) || !Second.Material || NormalsDiffer(Second.Normal, First.Normal))
        return ClimbTarget_None;
    if (!Climbable(Second.Material))
        Kind = ClimbTarget_Partial;
    OutHitLocation = Second.Location;

    // The body's four corners must meet the same surface.
    const FVector Up(0.0f, 0.0f, 1.0f);
    const FVector Side = N ^ Up;
    // With a radius of 30 and a height of 80, the corners lie 40 to either side and 65 up and
    // down.
    const float Across = Pawn->CollisionCylinder.CollisionRadius + 10.0f;
    const float Rise = Pawn->CollisionCylinder.CollisionHeight - 15.0f;
    for (const float S : {1.0f, -1.0f})
        for (const float Z : {1.0f, -1.0f})
        {
            FCheckHit Corner;
            const FVector Start = Point + Side * (S * Across) + Up * (Z * Rise);
            // A missing corner or another plane ends the test at once, because part of the body
            // would hang over an edge. A corner with the wrong material merely lowers the result.
            if (!ProbeLine(Pawn, Start, N * -Reach, Corner) || NormalsDiffer(Corner.Normal, First.Normal))
                return ClimbTarget_Partial;
            if (!Climbable(Corner.Material))
                Kind = ClimbTarget_Partial;
        }
    if (Kind != ClimbTarget_Climbable)
        return ClimbTarget_Partial;
    // The surface material is recorded as the floor item when all rays agree, and left alone
    // otherwise.
    Pawn->FloorItem = First.Material->GetIndex();
    return ClimbTarget_Climbable;
}

uint8_t CanHalfTurnOverFence(APawn* Pawn, const FVector& Point, const FVector& Normal)
{
    const FPostureCylinder& Body = Pawn->CollisionCylinder;
    const FVector Up(0.0f, 0.0f, 1.0f);
    // The path over the fence: up 190, across by 90, then down 254 while going 39 further. The
    // body ends 129 beyond the starting point and 64 below it. Normal points to the pawn's side,
    // hence the minus signs.
    const FVector Legs[3] = {Up * 190.0f, Normal * -90.0f, Normal * -39.0f - Up * 254.0f};
    FVector From = Point;
    for (int32_t I = 0; I < 3; ++I)
    {
        FMoveHit Hit;
        const bool bBlocked = LineCheckForMove(Pawn, Body, Hit, From + Legs[I], From, 1, 0, 0.0001f);
        if (I < 2 && bBlocked)
            return 0;
        if (I == 2)
            return bBlocked ? 0 : FenceTransfer_HalfTurn;
        // Each sweep starts where the one before ended, so the legs must stay in this order.
        From = From + Legs[I];
    }
    return 0;
}

FVector FenceInputFromAcceleration(const APawn* Pawn, const FVector& Acceleration)
{
    const FCoords Axes = PawnAxes(Pawn->msPosition.Rotation);
    // X stays zero: input can't push the pawn into or off the surface, and the distance to it is
    // kept by PhysOnFence.
    return FVector(0.0f, Acceleration | Axes.YAxis, Acceleration | Axes.ZAxis);
}

// Limits the vertical part to the climb speed; X and Y go the whole way in one step. It returns
// true when this step would reach the target height. In 0.02 s the limit is 2.8, so a point 2
// above is reached and one 10 above is not.
bool FenceStepTowardPoint(const FVector& From, const FVector& To, FVector& OutStep, float DeltaTime)
{
    OutStep = To - From;
    const float Limit = ClimbSpeed * DeltaTime;
    OutStep.Z = std::clamp(OutStep.Z, -Limit, Limit);
    const float Lo = std::min(From.Z, From.Z + OutStep.Z);
    const float Hi = std::max(From.Z, From.Z + OutStep.Z);
    return std::fabs(To.Z - From.Z) < 0.5f || (To.Z >= Lo && To.Z <= Hi);
}

void PhysOnFence(APawn* Pawn, float DeltaTime, const FVector& Input)
{
    // DeltaTime is divided by at the end, and the helpers use OwningLevel unchecked, so both are
    // tested first.
    if (!Pawn->OwningLevel || DeltaTime <= 0.0f)
        return;
    const bool bLocal = IsLocal(Pawn);
    const FVector Start = Pawn->msPosition.Location;
    const FRotator Rotation = Pawn->msPosition.Rotation;

    FVector Step;
    // While a target is pending the carry replaces the player's input for a local pawn. Other
    // pawns follow Input.
    if (bLocal && Pawn->TargetElementId != -1)
    {
        if (StepTransferApproach(Pawn, DeltaTime, Step))
            return;
    }
    else
    {
        const FCoords Axes = PawnAxes(Rotation);
        Step = (Axes.XAxis * Input.X + Axes.YAxis * Input.Y + Axes.ZAxis * Input.Z) * DeltaTime;
    }

    FVector HitLocation, Normal;
    // The probe is made at the place the step would lead to, so the surface is judged before the
    // body moves.
    const int32_t Surface = ProbeClimbTarget(Pawn, Start + Step, HitLocation, Normal);
    if (Surface == ClimbTarget_None)
    {
        FallOff(Pawn, bLocal);
        return;
    }
    // The pawn looks into the surface, opposite its normal, and turns there at a limited rate
    // rather than at once.
    const int32_t WantYaw = (Normal * -1.0f).ToRotator().Yaw;
    const int32_t NewYaw = TurnAngleToward(Rotation.Yaw, WantYaw, DeltaTime * TurnRate);
    const FRotator NewRotation(Rotation.Pitch, NewYaw, Rotation.Roll);
    // Masking compares the angles within one full turn, so values a whole turn apart don't count
    // as a turn.
    const bool bTurned = (NewYaw & 0xFFFF) != (Rotation.Yaw & 0xFFFF);
    if (Surface == ClimbTarget_Climbable)
    {
        if (Pawn->msPhysics.Base)
            Pawn->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
        // One move holds both the step and the correction to the hang distance, so the pawn
        // follows the surface without drifting away from it.
        const FVector Delta = HitLocation + Normal * TuningOf(Pawn, &ALevelInfo::FenceHangDistance) - Start;
        if (Delta.Length() > 0.1f || bTurned)
        {
            FMoveHit Hit;
            Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, NewRotation, Hit);
            // Blocked by something sloping less than about 45 degrees: the pawn has climbed onto
            // ground and walks on from there.
            if (bLocal && Hit.Time < 1.0f && Hit.Normal.Z > 0.707f && Pawn->Health >= 1)
            {
                StartTransition(Pawn, ActionStepOff, u"SpyWalking");
                return;
            }
        }
    }
    else
    {
        // A partial surface holds the pawn only while a step is being asked for. The body isn't
        // moved toward it, so pressing on at an edge keeps the pawn in place, and letting go drops
        // it.
        const bool bStill = std::fabs(Step.X) < 0.0001f && std::fabs(Step.Y) < 0.0001f && std::fabs(Step.Z) < 0.0001f;
        if (bStill)
        {
            FallOff(Pawn, bLocal);
            return;
        }
        if (bTurned)
        {
            if (Pawn->msPhysics.Base)
                Pawn->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
            FMoveHit Hit;
            // A turn on the spot with no travel; if the body doesn't fit in the new direction, a
            // local pawn lets go.
            Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), NewRotation, Hit);
            if (bLocal && Hit.Time < 1.0f)
            {
                FallOff(Pawn, bLocal);
                return;
            }
        }
    }

    // The order matters: bLocal comes first because the search uses the controller. A pending
    // target rules out a new search, so it can't be replaced halfway through the carry.
    if (bLocal && Step.Z > 0.0f && Pawn->TargetElementId == -1 && Input.Z > 0.0f && Pawn->Health > 0 &&
        SearchTransitions(Pawn))
        return;
    // Taken from the distance really covered, so a blocked climb shows as standing still.
    Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime));
}

void PawnOnFenceBeginState(APawn* Pawn)
{
    SetPawnCameraMode(Pawn, FenceCameraMode, false);
    Pawn->PawnState = PawnStates::OnFence;
    ReplaceLookControlFlags(Pawn, FenceLookFlags, 0.1f);
}

namespace
{
constexpr int32_t FenceNode = 1;
// Channel of the root that holds the fence node. Channel 0 plays the idle underneath, and the
// blend between the two separates resting from climbing.
constexpr int32_t FenceChannel = 4;
constexpr uint32_t IdleFlags = 8;
constexpr uint32_t IdleNowFlags = 9;
constexpr float StillSpeed = 5.0f;
constexpr float WeightRate = 4.0f;

// Sub-channels and the climb sequence (A to D) each plays; the second of
// each pair is mirrored.
struct FFenceSlot
{
    int32_t Slot;
    int32_t Anim;
    bool bMirrored;
};
// Each pair serves two opposite directions with one sequence. Slots 0 and 1 are up and down, 3 and
// 2 the two sides, 4 and 7 one diagonal, 5 and 6 the other.
constexpr FFenceSlot FenceSlots[8] = {{0, 0, false}, {1, 0, true}, {3, 1, false}, {2, 1, true},
                                      {4, 3, false}, {7, 3, true}, {5, 2, false}, {6, 2, true}};

struct FFenceSet
{
    FName Idle;
    const FName* Climb;
    float BlendTime;
};

void LoadFenceNode(APawn* Pawn, FAnimChannels* Node, const FFenceSet& Set, uint32_t Flags, uint32_t MirrorFlags,
                   float BlendTime)
{
    const float Rate = Pawn->AnimRates.FenceAnimRate;
    // Read before the new sequences start and then given to all eight, so a change of set carries
    // on from the same point and the slots stay in phase.
    const float Kept = Node->ChannelPosition(0);
    for (const FFenceSlot& S : FenceSlots)
    {
        Node->PlayOnChannel(S.Slot, Set.Climb[S.Anim], int32_t(S.bMirrored ? MirrorFlags : Flags), BlendTime, Rate,
                            0.0f, FName());
        if (FAnimChannel* C = Node->GetChannel(S.Slot))
            C->SetPosition(Kept);
    }
}

bool ObstacleMovePlays(const APawn* Pawn, FName Playing)
{
    // An unset entry in ObstacleAnims would also equal an empty name, so that case must be ruled
    // out first.
    if (Playing.IsNone())
        return false;
    for (int32_t I : {0, 2, 3})
        if (Pawn->ObstacleAnims[I] == Playing)
            return true;
    return false;
}
} // namespace

// Chooses the grab or normal set, makes sure the node is loaded, then either rests on the idle or
// weights the direction slots by velocity. It does nothing while an obstacle move plays on channel
// 0.
void PawnOnFenceMix(APawn* Pawn, float DeltaTime)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root)
        return;
    if (ObstacleMovePlays(Pawn, Root->ChannelAnimName(0)))
        return;
    FFenceSet Set{Pawn->FenceGrabIdleAnim, Pawn->FenceGrabClimbAnims, 0.05f};
    // The grab set stays in use until its idle sequence has run its length: a length of 0.8 and a
    // grab at 12.0 last until 12.8. A grab time of zero means none is running.
    const bool bGrab = Pawn->TraversalGrabTime != 0.0f &&
                       GrabSequenceLength(Pawn, Pawn->FenceGrabIdleAnim) >
                           Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime;
    if (!bGrab)
    {
        Set = {Pawn->FenceIdleAnim, Pawn->FenceClimbAnims, 0.2f};
        Pawn->TraversalGrabTime = 0.0f;
    }
    const float Rate = Pawn->AnimRates.FenceAnimRate;
    if (Root->ChannelAnimName(0) != Set.Idle)
        PlayPawnSequence(Pawn, 0, Set.Idle, IdleFlags, Set.BlendTime, Rate, 0.0f, FName());
    if (!Pawn->AuxAnimNodes[FenceNode])
        MakeMoveAnimNodes(Pawn);
    FAnimChannels* Node = Pawn->AuxAnimNodes[FenceNode];
    // Slot 0 stands for the whole node: if it plays this set's first climb sequence, the other
    // slots are taken to be loaded as well.
    if (Node && Node->ChannelAnimName(0) != Set.Climb[0])
        LoadFenceNode(Pawn, Node, Set, 8, 40, Set.BlendTime);

    // The motion in the surface's plane.
    const FVector Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    // Horizontal and perpendicular to the facing; a pawn facing +X gets -Y as its positive side.
    const FVector SideAxis(Facing.Y, -Facing.X, 0.0f);
    const FVector& V = Pawn->msPhysics.Velocity;
    const float Side = V | SideAxis;
    const float Up = V.Z;
    const float Speed = std::sqrt(Side * Side + Up * Up);
    if (Speed < StillSpeed)
    {
        // The switch to rest runs once, on the first slow update. Later ones just refresh the
        // rate, so the idle isn't restarted each time.
        if (!Pawn->bIsStopped)
        {
            Pawn->bIsStopped = 1;
            PlayPawnSequence(Pawn, 0, Set.Idle, IdleNowFlags, 0.0f, Rate, 0.0f, FName());
            if (FAnimChannel* C = Root->GetChannel(0))
                C->Flags = (C->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
            FAnimChannels::SetChannelBlend(FenceChannel, Root, 0.15f, 0.0f, false);
            // The node is stopped while it fades out, which freezes the climb pose instead of
            // letting it keep moving.
            if (Node)
                Node->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        }
        if (FAnimChannel* C = Root->GetChannel(0))
            C->SetRate(Rate * Pawn->SlowMotion);
        Pawn->AnimFlags |= FenceAnimFlag_CycleDone;
        return;
    }
    if (!Node)
        return;
    if (!FAnimChannels::ChannelHolds(Root, FenceChannel, Node))
    {
        Root->InstallChannel(FenceChannel, Node, PLAY_Immediate, 0.0f);
        LoadFenceNode(Pawn, Node, Set, 9, 41, 0.0f);
    }
    // Speed is at least 5 here, so one of the two components passes 0.8 and some direction is
    // always set.
    const bool bUp = Up > 0.8f, bDown = Up < -0.8f, bSideA = Side > 0.8f, bSideB = Side < -0.8f;
    const bool bDiagonal = (bUp || bDown) && (bSideA || bSideB);
    // One slot per kind of motion supplies the cycle length for the rate: 4 for diagonals, 0 for
    // straight up or down, 3 for sideways.
    const int32_t Reference = bDiagonal ? 4 : ((bUp || bDown) ? 0 : 3);
    FVector Motion;
    float RateValue = 0.0f;
    if (FAnimChannel* C = Node->GetChannel(Reference))
    {
        C->GetTotalMotion(Motion, nullptr);
        RateValue = C->GetRate();
    }
    const float Length = std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y);
    if (Length > 0.1f && RateValue > 0.0f)
        if (FAnimChannel* C = Root->GetChannel(FenceChannel))
            C->SetRate(Speed / (Length / RateValue));
    // Targets of sub-channels 1 to 7.
    const float Targets[8] = {0.0f,
                              bDown && !bDiagonal ? 1.0f : 0.0f,
                              bSideA && !bUp && !bDown ? 1.0f : 0.0f,
                              bSideB && !bUp && !bDown ? 1.0f : 0.0f,
                              bUp && bSideB ? 1.0f : 0.0f,
                              bUp && bSideA ? 1.0f : 0.0f,
                              bDown && bSideB ? 1.0f : 0.0f,
                              bDown && bSideA ? 1.0f : 0.0f};
    if (Pawn->bIsStopped)
    {
        // Coming from rest, the cycle starts at its beginning with the weights set at once, since
        // there is no earlier climb pose to blend from.
        Pawn->bIsStopped = 0;
        Node->Flags = (Node->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
        FAnimChannels::SetChannelBlend(FenceChannel, Root, 0.1f, 1.0f, false);
        for (int32_t I = 0; I < 8; ++I)
            if (FAnimChannel* C = Node->GetChannel(I))
                C->SetPosition(0.0f);
        // Slot 0 is left out because it is the base. Straight up sets no target, so with the other
        // weights at zero that slot is what shows.
        for (int32_t I = 1; I < 8; ++I)
            FAnimChannels::SetChannelWeightNow(I, Node, Targets[I]);
        FAnimChannels::ClearPlayBits(Node, 0);
    }
    else
        for (int32_t I = 1; I < 8; ++I)
            FAnimChannels::StepChannelWeight(Node, I, Targets[I], DeltaTime * WeightRate);
    const float P = Root->ChannelPosition(FenceChannel);
    // The position runs backward only when the cycle wraps, as from 0.95 to 0.05. The flag marks
    // that update and is cleared on the next one that moves forward.
    if (P < Pawn->ShimmyAnimPosition)
        Pawn->AnimFlags |= FenceAnimFlag_CycleDone;
    else
        Pawn->AnimFlags &= ~FenceAnimFlag_CycleDone;
    Pawn->ShimmyAnimPosition = P;
}
