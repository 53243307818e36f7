#pragma once
// The engine's physics services: the manager with the engine, the
// simulation thread, and each loaded level's physics scene, owned by the
// level's collision object so that it lives exactly as long as the level.

#include "engine/collision/CollisionHash.h"

#include <memory>

class ULevel;
class FPhysicsScene;

// The level's collision object: its queries still go to the grid of the
// level's actors; it owns the level's physics scene.
class FLevelCollision final : public FCollisionHash
{
public:
    explicit FLevelCollision(ULevel* InLevel);
    ~FLevelCollision() override;

    void AddActor(AActor* Actor) override { Grid->AddActor(Actor); }
    void RemoveActor(AActor* Actor) override { Grid->RemoveActor(Actor); }
    void UpdateActor(AActor* Actor) override { Grid->UpdateActor(Actor); }
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override
    {
        return Grid->GatherActorHits(Stack, List, Start, End, Extent, TraceFlags, Source);
    }
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override
    {
        return Grid->LineCheck(Ignore, Result, HitsWanted, Start, Delta, Flags, FlagB, FlagC);
    }
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override
    {
        return Grid->SweepCapsule(Pawn, Hit, Capsule, Delta, TraceFlags, IgnoreValue, Tolerance);
    }

    FPhysicsScene* GetScene() const { return Scene.get(); }
    void SetScene(std::unique_ptr<FPhysicsScene> InScene);

private:
    ULevel* Level;
    std::unique_ptr<FCollisionHash> Grid;
    std::unique_ptr<FPhysicsScene> Scene;
};

// The physics scene of a loaded level, or none.
FPhysicsScene* GetLevelPhysicsScene(ULevel* Level);

void InstallPhysicsServices();
void UninstallPhysicsServices();
