/*
 * Steps pawns by swept moves and ties them to data kept in their controllers. Where a sweep is
 * blocked, the flying step spends the unused fraction of the move on a slide, while the approach
 * toward a point only reports the block and leaves the answer to its caller. The root-motion
 * helpers form a chain: a sequence's total motion is read from its motion chunk, then fitted to a
 * corner. Light sampling keeps its round in the player controller, so a visibility level takes
 * several calls to build.
 */
#include "pawn/movement/SharedMoves.h"

#include "core/math/Quat.h"
#include "core/math/Rotator.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/BlockedMoves.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
bool SameYaw(int32_t A, int32_t B)
{
    // Only the low 16 bits count, a full turn being 65536 units, so yaws of -16384 and 49152 are
    // the same.
    return ((A - B) & 0xFFFF) == 0;
}

// The horizontal unit direction of V; the zero vector when it is too short.
FVector FlatUnit(const FVector& V)
{
    const FVector Flat(V.X, V.Y, 0.0f);
    const float SizeSquared = Flat.SizeSquared();
    // The limit is on the squared length, so a vector shorter than 0.0001 yields zero instead of a
    // huge scale factor.
    return SizeSquared < 1e-8f ? FVector() : Flat * (1.0f / std::sqrt(SizeSquared));
}

// Limit must not be negative, since std::clamp needs its lower bound to be no greater than its
// upper one.
float Clamp(float Value, float Limit)
{
    return std::clamp(Value, -Limit, Limit);
}
} // namespace

void PawnInRootMotionBeginState(APawn* Pawn)
{
    // Bit 12: the action that entered root motion set its own camera mode.
    constexpr uint32_t PawnFlag_KeepCamera = 0x1000;
    if (!(Pawn->PawnFlags & PawnFlag_KeepCamera))
        SetPawnCameraMode(Pawn, 13, false);
    // Cleared after the test and whether or not it was set, so the exemption covers a single
    // entry.
    Pawn->PawnFlags &= ~PawnFlag_KeepCamera;
    Pawn->PawnState = PawnStates::RootMotion;
    ReplaceLookControlFlags(Pawn, 0, 0.1f);
    FadeMeshChannels(Pawn, 1, 7);
}

void PhysFlying(APawn* Pawn, float DeltaTime)
{
    Pawn->StoreBase(nullptr);
    FVector Old = Pawn->msPosition.Location;
    const FVector Delta = Pawn->DesiredVelocity * DeltaTime;
    if (Delta.X != 0.0f || Delta.Y != 0.0f || Delta.Z != 0.0f)
    {
        FMoveHit Hit;
        int32_t Kind = 0;
        MovePawn(Pawn, Delta, Hit, &Kind);
        if (Hit.Time < 1.0f)
        {
            // Down is the sine of the descent angle. The branch below takes climbs under about
            // 11.5 degrees and descents under 30, against surfaces within about 11.5 degrees of
            // vertical.
            const float Down = -(Pawn->DesiredVelocity.NormalOrZero().Z);
            if (Hit.Normal.Z > -0.2f && Hit.Normal.Z < 0.2f && Down > -0.2f && Down < 0.5f)
            {
                // A wall met while moving about level: step or slide as
                // walking does; the height stepped is not vertical speed.
                const float Before = Pawn->msPosition.Location.Z;
                ResolveBlockedMove(Pawn, Delta * (1.0f - Hit.Time), Hit, Kind, Delta);
                Old.Z += Pawn->msPosition.Location.Z - Before;
            }
            else
            {
                PawnEvents::HitWall(Pawn, Hit.Normal, Hit.Actor);
                // Takes out the part going into the wall and keeps the unused share. Delta (10, 0,
                // 0) against normal (-0.8, 0.6, 0) at Time 0.5 gives (3.6, 4.8, 0) halved, so
                // (1.8, 2.4, 0).
                FVector Slide = (Delta - Hit.Normal * (Delta | Hit.Normal)) * (1.0f - Hit.Time);
                if ((Slide | Delta) >= 0.0f)
                {
                    FMoveHit Second;
                    MovePawn(Pawn, Slide, Second);
                    if (Second.Time < 1.0f)
                    {
                        PawnEvents::HitWall(Pawn, Second.Normal, Second.Actor);
                        // Into the corner of the two walls: along their crease.
                        const FVector Crease = (Hit.Normal ^ Second.Normal).NormalOrZero();
                        // Crease enters twice, so its sign does not matter. Parallel normals give
                        // a zero crease, and the test below then skips the third move.
                        const FVector Rest = Crease * ((Slide | Crease) * (1.0f - Second.Time));
                        if ((Rest | Delta) > 0.0f)
                        {
                            FMoveHit Third;
                            MovePawn(Pawn, Rest, Third);
                        }
                    }
                }
            }
        }
    }
    FVector& V = Pawn->msPhysics.Velocity;
    // Velocity is measured from the distance really covered, so a blocked pawn slows down. After a
    // teleport that distance says nothing about speed, and the desired velocity is used instead.
    if (!Pawn->IsTeleported() && !(Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity) && DeltaTime > 0.0f)
    {
        V.X = (Pawn->msPosition.Location.X - Old.X) / DeltaTime;
        V.Y = (Pawn->msPosition.Location.Y - Old.Y) / DeltaTime;
    }
    else
    {
        V.X = Pawn->DesiredVelocity.X;
        V.Y = Pawn->DesiredVelocity.Y;
    }
    V.Z = 0.0f;
    Pawn->MoveFlags &= ~MoveFlag_KeepDesiredVelocity;
}

bool MoveTowardPoint(APawn* Pawn, const FVector& Target, const FVector& Direction, float DeltaTime, int32_t TargetYaw,
                     float Speed, float CrossSpeed, float TurnRate, bool& bArrived)
{
    const FVector Diff = Target - Pawn->msPosition.Location;
    const FRotator& Rotation = Pawn->msPosition.Rotation;
    if (std::fabs(Diff.X) < 0.0001f && std::fabs(Diff.Y) < 0.0001f && std::fabs(Diff.Z) < 0.0001f &&
        SameYaw(Rotation.Yaw, TargetYaw))
    {
        bArrived = true;
        return true;
    }
    bArrived = false;
    FVector Step;
    if (Speed == CrossSpeed)
        Step = Diff.NormalOrZero() * (DeltaTime * Speed);
    else
    {
        const FVector Forward = FlatUnit(Direction);
        const FVector Up(0.0f, 0.0f, 1.0f);
        const FVector Side = Forward ^ Up;
        const float Along = DeltaTime * Speed;
        const float Across = DeltaTime * CrossSpeed;
        // Each axis is limited on its own. With Diff (10, 3, 0), Direction along X, Along 5 and
        // Across 2, the step is (5, 2, 0). A Direction without a horizontal part leaves just the
        // vertical share.
        Step = Forward * Clamp(Diff | Forward, Along) + Side * Clamp(Diff | Side, Across) + Up * Clamp(Diff.Z, Along);
    }
    const int32_t NewYaw = TurnAngleToward(Rotation.Yaw, TargetYaw, DeltaTime * TurnRate);
    const float DiffSize = Diff.Length();
    // A step that would overshoot, or a rest of at most 0.1, becomes the exact remainder. Arrival
    // is decided here, before the sweep, so the caller still has to read the result to learn of a
    // block.
    if (Step.Length() > DiffSize || DiffSize <= 0.1f)
    {
        Step = Diff;
        bArrived = SameYaw(NewYaw, TargetYaw);
    }
    // A negligible step becomes zero, but the move below is still made because it also applies the
    // new yaw.
    if (Step.Length() < 0.001f)
        Step = FVector();
    FMoveHit Hit;
    if (ULevel* Level = Pawn->OwningLevel)
        Level->MoveActorAndAttached(Pawn, Step, FRotator(Rotation.Pitch, NewYaw, Rotation.Roll), Hit, 0x2);
    return Hit.Time == 1.0f;
}

void FitRootMotionCorner(float RootX, int32_t RootYaw, const FVector& A, const FVector& B, const FVector& C,
                         const FVector& D, FVector& Offset, float& YawCorrection)
{
    Offset = FVector();
    YawCorrection = 0.0f;
    const FVector U = FlatUnit(A - B);
    const FVector V = FlatUnit(D - C);
    // The dot is clamped: rounding can carry it past 1, where acos has no answer.
    const float Dot = std::clamp(U | V, -1.0f, 1.0f);
    const float Sign = (U ^ V).Z > 0.0f ? -1.0f : 1.0f;
    // If V lies 45 degrees from U with a positive cross product, Angle is -0.785 and Yaw about
    // -8192. RootYaw -8000 then gives a correction of about 192, and RootX 50 an offset of about
    // -50 along U.
    const float Angle = Sign * std::acos(Dot);
    // The factor is 32768 / pi, from radians to yaw units.
    const int32_t Yaw = int32_t(Angle * 10430.378f);
    // A sequence that already turns by the corner's angle gets neither a correction nor an offset.
    if (RootYaw == Yaw)
        return;
    YawCorrection = float(RootYaw - Yaw);
    // Parallel directions (or nearly) have no corner to fit: no offset
    // rather than an infinite one.
    const float Tangent = std::tan(Angle);
    if (std::fabs(Tangent) > 1e-4f)
        Offset = U * (RootX / Tangent);
}

bool SequenceTotalMotion(APawn* Pawn, FName Sequence, FVector& OutMotion, FQuat* OutTurn)
{
    OutMotion = FVector();
    auto* Mesh = Pawn ? Cast<USkeletalMesh>(Pawn->GetMesh()) : nullptr;
    UMeshAnimation* Animation = Mesh ? Mesh->DefaultAnimation : nullptr;
    const FCompressedMotionChunk* Chunk = Animation ? Animation->FindMotionChunk(Sequence) : nullptr;
    // OutTurn is not written on this path, so a caller must not read it after a false result.
    if (!Chunk)
        return false;
    TrackTotalMotion(*Chunk, OutTurn, OutMotion);
    return true;
}

void AnimRootMotionTarget(APawn* Pawn, FName Sequence, const FVector& A, const FVector& B, const FVector& C,
                          const FVector& D, FVector& Offset, float& YawCorrection)
{
    Offset = FVector();
    YawCorrection = 0.0f;
    FQuat Turn;
    FVector Motion;
    if (!SequenceTotalMotion(Pawn, Sequence, Motion, &Turn))
        return;
    FitRootMotionCorner(Motion.X, Turn.ToRotator().Yaw, A, B, C, D, Offset, YawCorrection);
}

void SampleVisibility(APawn* Pawn)
{
    APlayerController* Player = AActor::GetOwningPlayerController(Pawn);
    if (!Player || !Player->IsLocalController())
        return;
    // Head, hands, pelvis and feet of the pawn skeleton, one per tick.
    static constexpr int32_t SampleBones[5] = {13, 39, 5, 67, 62};
    // The clamp keeps the table lookup in range whatever index the controller holds.
    const int32_t Index = std::clamp(Player->VisibilitySampleIndex, 0, 4);
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    FVector Point;
    const bool bSampled = Instance && Instance->BoneLocation(SampleBones[Index], Point, true);
    int32_t Sample = 0;
    if (bSampled && GEngineServices.Physics)
        Sample = int32_t(GEngineServices.Physics->LightLevelAt(Point, Pawn));
    Player->VisibilitySampleIndex = Index + 1;
    // The level is published before this call's sample is counted, so the sample taken at index 4
    // opens the next round's maximum.
    if (Player->VisibilitySampleIndex >= 5)
    {
        Player->VisibilityLevel = Player->VisibilitySampleMax;
        Player->VisibilitySampleIndex = 0;
        Player->VisibilitySampleMax = 0;
    }
    if (bSampled)
        Player->VisibilitySampleMax = std::max(Player->VisibilitySampleMax, Sample);
}

void ResyncToController(APawn* Pawn)
{
    AController* Controller = Pawn->Controller;
    ULevel* Level = Pawn->OwningLevel;
    if (!Controller || !Level)
        return;
    Level->PlaceActorAt(Pawn, Controller->SyncLocation);
    FMoveHit Hit;
    // A move of zero length, made for the rotation alone.
    Level->MoveActorAndAttached(Pawn, FVector(), Controller->SyncRotation, Hit);
    Pawn->PawnState = Controller->SyncPawnState;
    ResetActionState(Pawn);
    // Placed again so that the pawn stands at the saved location even if the turn or the reset
    // shifted it, and before the controller's event runs.
    Level->PlaceActorAt(Pawn, Controller->SyncLocation);
    FScriptEventCall Call(Controller, FName(u"PlayerIsSyncronized"));
    Call.Add(FScriptEventValue(Pawn->LevelTimeSeconds())).Call();
    Pawn->SmoothingError = FVector();
}
