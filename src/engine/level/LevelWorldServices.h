/*
 * Forwards world queries and moves made through the FWorldServices interface to the level, its
 * model or the actor concerned. The class declares no fields, so its one global instance keeps
 * nothing between calls. The calls that take a level accept null and answer with an empty or zero
 * result.
 */
#pragma once
// The world services the level installs in GEngineServices.World.

#include "engine/EngineServices.h"

class FLevelWorldServices final : public FWorldServices
{
public:
    AActor* GetModelZoneActor(ULevel* Level, int32_t ZoneNumber) override;
    int32_t GetLeafZone(ULevel* Level, int32_t Leaf) override;
    // QueryFlags is accepted for the interface's sake and has no effect on the search.
    void FindLeavesTouchingBox(ULevel* Level, const FBox& Box, uint32_t QueryFlags, TArray<int32_t>& Leaves) override;
    void SetZone(AActor* Actor, int32_t Test, int32_t Force) override;
    void FindFloorBase(AActor* Actor) override;
    void PhysicsStep(AActor* Actor, float DeltaSeconds) override;
    int32_t MoveActorSwept(ULevel* Level, AActor* Actor, const FVector& Delta, const FRotator& NewRotation,
                           FMoveHit& Hit, uint32_t Options) override;
    int32_t TeleportActor(ULevel* Level, AActor* Actor, const FVector& Location, int32_t Test, int32_t NoCheck,
                          int32_t KeepBase) override;
    // End comes before Start here, while WorldLineCheck takes Start and a Delta relative to it.
    void TraceFirstBlockingHit(ULevel* Level, FCheckHit& Hit, AActor* Source, const FVector& End, const FVector& Start,
                               uint32_t TraceFlags, const FVector& Extent) override;
    void WorldLineCheck(ULevel* Level, FCheckHit& Hit, AActor* Source, const FVector& Start, const FVector& Delta,
                        uint32_t Flags) override;
    bool GetRenderBoundingSphere(AActor* Actor, FSphere& Sphere) override;
    bool ContainsPointInLocalBox(AActor* Actor, const FVector& Point) override;
};

extern FLevelWorldServices GLevelWorldServices;
