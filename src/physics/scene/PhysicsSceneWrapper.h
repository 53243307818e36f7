#pragma once
// The owner of a level's SDK scene: builds it (gravity, timing, bounds and
// the six boundary planes, the default material, the group filtering),
// receives its callbacks, keeps the cooked level mesh and the step's
// bookkeeping. A scene the SDK refuses leaves the wrapper empty: every
// operation checks GetScene() and does nothing without one.

#include "physics/queries/TriangleCache.h"
#include "physics/scene/LevelCollisionMesh.h"
#include "physics/scene/PhysicsMeshCache.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <memory>
#include <vector>

class FPhysicsScene;
class FPhysicsObject;
class FSkeletalPhysicsObject;
class AActor;
class UObject;

// A physics material's values as the scene takes them.
struct FPhysicsMaterialValues
{
    float DynamicFriction = 0.7f;
    float StaticFriction = 0.9f;
    float Restitution = 0.15f;
    uint8_t FrictionCombine = 0;
    uint8_t RestitutionCombine = 0;
};

// Combine enumeration of a physics material to the SDK's mode: 0 min,
// 1 multiply, 2 average, 3 max, anything else min.
int32_t CombineModeOf(uint8_t Combine);
void MaterialDescFromPhysicsMaterial(physdk::MaterialDesc& Desc, const FPhysicsMaterialValues& Values);
// The SDK material index of a surface material (made on first use); a null
// surface gives 0. Values null: the surface's own physics material, if any.
uint16_t FindSceneMaterialIndex(physdk::Scene& Scene, UObject* Surface, const FPhysicsMaterialValues* Values);
uint16_t CreateSceneMaterial(physdk::Scene& Scene, UObject* Surface, const FPhysicsMaterialValues* Values);

// The six planes of a box's faces (outward normals, N·X + D = 0).
void BoxFacePlanes(const physdk::Vec3& Min, const physdk::Vec3& Max, physdk::Plane Out[6]);

class FPhysicsSceneWrapper final : public physdk::UserContactReport,
                                   public physdk::UserTriggerReport,
                                   public physdk::UserNotify,
                                   public physdk::UserContactModify
{
public:
    // Points: the level's BSP points in engine units (none: no bounds, no planes).
    FPhysicsSceneWrapper(FPhysicsScene* InOwner, const std::vector<FVector>& LevelPoints);
    ~FPhysicsSceneWrapper();
    FPhysicsSceneWrapper(const FPhysicsSceneWrapper&) = delete;
    FPhysicsSceneWrapper& operator=(const FPhysicsSceneWrapper&) = delete;

    // The SDK scene; none when it was refused or ended with its SDK.
    physdk::Scene* GetScene() const;
    FPhysicsScene* GetOwner() const { return Owner; }
    const physdk::Bounds3& GetBounds() const { return Bounds; }

    // The step (on the simulation thread) and the fetch of its results.
    void StartSimulation(float Seconds);
    bool FetchSimulationResults(bool bBlock);
    bool IsSimulating() const { return bSimulating; }
    float GetLastStep() const { return LastStep; }

    // Releases an actor's shapes from the query caches; true when one was held.
    bool ReleaseShapesFromCaches(physdk::Actor& Actor);

    // SDK callbacks (delivered by the fetch on the game thread).
    void OnContactNotify(physdk::ContactPair& Pair, uint32_t Events) override;
    void OnTrigger(physdk::Shape& TriggerShape, physdk::Shape& OtherShape, uint32_t Status) override;
    bool OnJointBreak(float BreakingForce, void* Joint) override;
    void OnWake(physdk::Actor** Actors, uint32_t Count) override;
    void OnSleep(physdk::Actor** Actors, uint32_t Count) override;
    bool OnContactConstraint(uint32_t& ChangeFlags, const physdk::Shape* Shape0, const physdk::Shape* Shape1,
                             uint32_t Feature0, uint32_t Feature1, physdk::ContactModifyData& Data) override;

    // The scene's rag-dolls and the number of body records they hold.
    std::vector<FSkeletalPhysicsObject*> SkeletalObjects;
    // Objects no SDK actor of their own names while they hold none (a
    // particle emitter between its particles' lives): the scene's end must
    // still find them, or they would outlive the wrapper they point at.
    std::vector<FPhysicsObject*> LooseObjects;
    int32_t SkeletalBodyTotal = 0;
    // Bit n: the objects of private group n answer ray queries.
    uint32_t EnabledIdsMask = 0xFFFFFFFFu;
    // Cleared by the owner before it destroys a wrapper whose scene it emptied.
    bool bSceneAlive = true;
    // The cooked level geometry and its face table (BSP surface per triangle).
    FLevelCollisionMesh LevelMesh;
    // The static meshes' cooked collision sets the scene's bodies use.
    FPhysicsMeshCache CookingCache;
    // Set: the cooked bytes go once their SDK meshes are made.
    bool bDropCookedStreams = false;
    // World triangles of mesh and convex shapes for the swept tests.
    FTriangleCache MeshCache;
    FTriangleCache ConvexCache;
    // The engine's default contact impulse factor (kinematic-dynamic pairs).
    static float DefaultContactImpulseFactor;

private:
    FPhysicsScene* Owner;
    physdk::Scene* Scene = nullptr;
    uint32_t SdkGeneration = 0;
    physdk::Bounds3 Bounds;
    bool bSimulating = false;
    float LastStep = 0.0f;
};

// Holds a wrapper's scene lock for a scope (nothing without a scene).
struct FSceneLock
{
    explicit FSceneLock(FPhysicsSceneWrapper* Wrapper) : Scene(Wrapper ? Wrapper->GetScene() : nullptr)
    {
        if (Scene)
            Scene->Lock();
    }
    ~FSceneLock()
    {
        if (Scene)
            Scene->Unlock();
    }
    FSceneLock(const FSceneLock&) = delete;
    FSceneLock& operator=(const FSceneLock&) = delete;
    physdk::Scene* Scene;
};
