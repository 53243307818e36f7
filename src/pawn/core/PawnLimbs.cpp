// The pawn's side of foot placement and limb reach.

#include "pawn/core/PawnLimbs.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/core/FootPlacement.h"

#include <cmath>

namespace
{
constexpr float FootRadius = 6.0f;
constexpr float FootReach = 32.0f;
constexpr float FarFootReach = 64.0f;
// A foot farther than this (squared, horizontally) from the last floor
// contact looks twice as far up and down for ground.
constexpr float FarFromFloorSquared = 1940.0f;
constexpr uint32_t FootTraceFlags = 0x80;
constexpr float FootTolerance = 0.0001f;

class FPawnLimbHooksImpl final : public FPawnLimbHooks
{
public:
    bool GetLimbState(AActor* Actor, FPawnLimbState& Out) override
    {
        auto* Pawn = Cast<APawn>(Actor);
        if (!Pawn)
            return false;
        Out.FootPlacement = (Pawn->FootFlags & 0x1) != 0;
        Out.LeftFoot = Pawn->FootControllers[0];
        Out.RightFoot = Pawn->FootControllers[1];
        Out.LeftHand = Pawn->HandControllers[0];
        Out.RightHand = Pawn->HandControllers[1];
        Out.CollisionHalfHeight = Pawn->CollisionCylinder.CollisionHeight;
        Out.Support = Pawn->msPhysics.Base;
        Out.HoldsSupport = false;
        Out.SlopeFlag = (Pawn->PawnFlags & PawnFlag_OnSlope) != 0;
        Out.CrouchLike = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
        Out.FloorContact = Pawn->FloorLocation;
        Out.Movement = EffectiveVelocity(*Pawn);
        return true;
    }
    void RefreshHandReachTarget(AActor* Actor, FLimbReach& Reach) override
    {
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && Reach.HandMode)
            UpdateHandPlacement(*Pawn, Reach.HandMode);
    }
    void PlaceFeet(AActor* Actor) override
    {
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && (Pawn->FootFlags & 0x1))
            UpdateFootPlacement(*Pawn);
    }
    // Where the pawn stood when its root motion was rebased: the exit of
    // root motion places the pawn relative to it.
    void SetRootMotionStart(AActor* Actor, const FVector& Location, int32_t Yaw) override
    {
        if (auto* Pawn = Cast<APawn>(Actor))
        {
            Pawn->RootMotionRebaseOffset = Location;
            Pawn->RootMotionRebaseYaw = Yaw;
        }
    }
};

FPawnLimbHooksImpl LimbHooks;

float HorizontalSquared(const FVector& V)
{
    return V.X * V.X + V.Y * V.Y;
}
} // namespace

void InstallPawnLimbHooks()
{
    GPawnLimbHooks = &LimbHooks;
}

void RemovePawnLimbHooks()
{
    if (GPawnLimbHooks == &LimbHooks)
        GPawnLimbHooks = nullptr;
}

FVector EffectiveVelocity(const APawn& Pawn)
{
    // A pawn moved by another machine only knows the velocity it was told.
    if (!Pawn.Controller)
        return Pawn.ReplicatedVelocity;
    auto* Player = Cast<APlayerController>(Pawn.Controller);
    if (!Player || Player->IsLocalController())
        return Pawn.msPhysics.Velocity;
    // A remote player's pawn on the server moves by the client's last move,
    // which sets its velocity.
    if (Player->msNetwork.RemoteRole == ROLE_AutonomousProxy)
        return Pawn.msPhysics.Velocity;
    return Pawn.ReplicatedVelocity;
}

bool TraceFootGround(APawn& Pawn, const FVector& Heel, const FVector& Toe, FVector& OutContact, FVector& OutNormal)
{
    FCollisionHash* Hash = Pawn.OwningLevel ? Pawn.OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    const bool bFar = HorizontalSquared(Heel - Pawn.FloorLocation) > FarFromFloorSquared ||
                      HorizontalSquared(Toe - Pawn.FloorLocation) > FarFromFloorSquared;
    const float Reach = bFar ? FarFootReach : FootReach;
    const FVector Up(0.0f, 0.0f, Reach);
    // A body held by another (a mercenary carried off) ignores the pawns.
    const int32_t Extra = (Pawn.HoldingPawn && !Pawn.bIsSpy) ? 2 : 0;
    FMoveHit Hit;
    if (!Hash->SweepCapsule(&Pawn, Hit, FCapsule{Heel + Up, Toe + Up, FootRadius, 0}, Up * -2.0f, FootTraceFlags,
                            Extra, FootTolerance))
        return false;
    OutNormal = Hit.Normal;
    OutContact = Hit.Location + (Heel - Toe) * 0.5f;
    OutContact.Z -= FootRadius;
    if (Heel.Z > Toe.Z)
        OutContact.Z -= Heel.Z - Toe.Z;
    return true;
}
