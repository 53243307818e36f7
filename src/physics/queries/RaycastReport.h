#pragma once
// The collector of a ray query: hits into the caller's array, sorted by
// distance and bounded by its capacity, with the actor, part, material,
// bone, face and shape geometry each hit asks for.

#include "physics/scene/PhysicsScene.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>

class FPhysicsSceneWrapper;

class FPhysicsRaycastReport final : public physdk::UserRaycastReport
{
public:
    FPhysicsRaycastReport(FPhysicsHit* InHits, int32_t InCapacity, AActor* InIgnore, uint32_t InQueryFlags,
                          uint32_t InGroupFilter, FPhysicsSceneWrapper* InWrapper)
        : Hits(InHits), Capacity(InCapacity), Ignore(InIgnore), QueryFlags(InQueryFlags), GroupFilter(InGroupFilter),
          Wrapper(InWrapper)
    {
    }

    bool OnHit(const physdk::RaycastHit& Hit) override;
    // The record a hit of that distance (metres) goes into, the later ones
    // moved down; none when it falls beyond a full array. The record is reset
    // first, so no field of another hit stays in it.
    FPhysicsHit* InsertHitSorted(const physdk::RaycastHit& Hit);

    int32_t GetCount() const { return Count; }
    int32_t GetCapacity() const { return Capacity; }
    uint32_t GetGroupFilter() const { return GroupFilter; }
    uint32_t GetQueryFlags() const { return QueryFlags; }
    // A hit on particle Vertex of a cloth (the hit's distance in metres).
    void AddClothHit(const physdk::RaycastHit& Hit, physdk::Cloth& Cloth, uint32_t Vertex);
    FPhysicsHit* GetHits() const { return Hits; }

private:
    FPhysicsHit* Hits;
    int32_t Capacity;
    int32_t Count = 0;
    AActor* Ignore;
    uint32_t QueryFlags;
    uint32_t GroupFilter;
    FPhysicsSceneWrapper* Wrapper;
};

// The ray against the scene's cloths up to MaxDistance (metres), each hit
// shortening the ray for the cloths after it; the number of hits kept (1 or
// 0 with a capacity of 0).
int32_t RaycastCloths(FPhysicsRaycastReport& Report, const physdk::Ray& Ray, FPhysicsSceneWrapper& Wrapper,
                      float MaxDistance, const physdk::GroupsMask& Mask);

// The scene's raycast for a report, then its cloths (not with PQ_StaticOnly): the number of hits kept (1 or 0 with a capacity of 0).
int32_t RaycastScene(FPhysicsRaycastReport& Report, const physdk::Ray& Ray, float MaxDistance,
                     const physdk::GroupsMask& Mask, uint32_t HintFlags, uint32_t QueryFlags,
                     FPhysicsSceneWrapper& Wrapper);
