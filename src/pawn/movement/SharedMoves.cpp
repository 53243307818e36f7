#include "pawn/movement/SharedMoves.h"

#include "core/math/Quat.h"
#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include <algorithm>
#include <cmath>

namespace
{
bool SameYaw(int32_t A, int32_t B)
{
    return ((A - B) & 0xFFFF) == 0;
}

// The horizontal unit direction of V; the zero vector when it is too short.
FVector FlatUnit(const FVector& V)
{
    const FVector Flat(V.X, V.Y, 0.0f);
    const float SizeSquared = Flat.SizeSquared();
    return SizeSquared < 1e-8f ? FVector() : Flat * (1.0f / std::sqrt(SizeSquared));
}

float Clamp(float Value, float Limit)
{
    return std::clamp(Value, -Limit, Limit);
}
} // namespace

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
        Step = Forward * Clamp(Diff | Forward, Along) + Side * Clamp(Diff | Side, Across) + Up * Clamp(Diff.Z, Along);
    }
    const int32_t NewYaw = TurnAngleToward(Rotation.Yaw, TargetYaw, DeltaTime * TurnRate);
    const float DiffSize = Diff.Length();
    if (Step.Length() > DiffSize || DiffSize <= 0.1f)
    {
        Step = Diff;
        bArrived = SameYaw(NewYaw, TargetYaw);
    }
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
    const float Angle = Sign * std::acos(Dot);
    const int32_t Yaw = int32_t(Angle * 10430.378f);
    if (RootYaw == Yaw)
        return;
    YawCorrection = float(RootYaw - Yaw);
    // Parallel directions (or nearly) have no corner to fit: no offset
    // rather than an infinite one.
    const float Tangent = std::tan(Angle);
    if (std::fabs(Tangent) > 1e-4f)
        Offset = U * (RootX / Tangent);
}

void AnimRootMotionTarget(APawn* Pawn, FName Sequence, const FVector& A, const FVector& B, const FVector& C,
                          const FVector& D, FVector& Offset, float& YawCorrection)
{
    Offset = FVector();
    YawCorrection = 0.0f;
    auto* Mesh = Pawn ? Cast<USkeletalMesh>(Pawn->GetMesh()) : nullptr;
    UMeshAnimation* Animation = Mesh ? Mesh->DefaultAnimation : nullptr;
    const FCompressedMotionChunk* Chunk = Animation ? Animation->FindMotionChunk(Sequence) : nullptr;
    if (!Chunk)
        return;
    FQuat Turn;
    FVector Motion;
    TrackTotalMotion(*Chunk, &Turn, Motion);
    FitRootMotionCorner(Motion.X, Turn.ToRotator().Yaw, A, B, C, D, Offset, YawCorrection);
}
