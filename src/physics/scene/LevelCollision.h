#pragma once
// The level's collision object. It keeps a query scene of the simulation
// layer in which every colliding actor of the level stands as one static box
// the size of its collision bounds (user data: the actor), so the level's
// actor queries find their candidates through the layer's broadphase; the
// actor's own primitive then gives the exact contact, as the engine's
// checks expect. It also owns the level's physics scene (the simulated
// world), so that both live exactly as long as the level.

#include "engine/collision/CollisionHash.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ULevel;
class FPhysicsScene;
namespace physdk
{
class Actor;
class Scene;
class Shape;
} // namespace physdk

class FLevelCollision final : public FCollisionHash
{
public:
    explicit FLevelCollision(ULevel* InLevel);
    ~FLevelCollision() override;
    FLevelCollision(const FLevelCollision&) = delete;
    FLevelCollision& operator=(const FLevelCollision&) = delete;

    void AddActor(AActor* Actor) override;
    void RemoveActor(AActor* Actor) override;
    void UpdateActor(AActor* Actor) override;
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override;
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override;
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override;
    bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) override;

    FPhysicsScene* GetScene() const { return Scene.get(); }
    void SetScene(std::unique_ptr<FPhysicsScene> InScene);

    // The actors whose collision bounds meet the box from Min to Max (engine
    // units), each once, into Out (emptied first). False without a query scene.
    bool ActorsInBox(const FVector& Min, const FVector& Max, std::vector<AActor*>& Out);
    bool HasQueryScene() const { return QueryScene() != nullptr; }
    int32_t NumProxies() const { return int32_t(Proxies.size()); }
    // The query box of an actor, or none.
    const physdk::Actor* ProxyOf(AActor* Actor) const
    {
        const auto Found = Proxies.find(Actor);
        return Found == Proxies.end() ? nullptr : Found->second;
    }

private:
    physdk::Scene* QueryScene() const;
    // The level's physics scene holds its world body: the BSP and the bodies
    // are then met through it, not through the level's own checks.
    bool SceneHoldsWorld() const;
    // The actor is met through the physics scene (the level info or an actor
    // with a body) when the scene holds the world.
    bool MetInScene(AActor* Actor, bool bSceneWorld) const;
    void PlaceProxy(AActor* Actor, physdk::Actor*& Proxy);

    ULevel* Level;
    physdk::Scene* Queries = nullptr;
    uint32_t SdkGeneration = 0;
    std::unordered_map<AActor*, physdk::Actor*> Proxies;
    std::vector<AActor*> Candidates; // reused by every query
    std::unique_ptr<FPhysicsScene> Scene;
};
