#pragma once
// What the shot tests share: a collision hash in which every registered
// actor is a box, so a level of a few actors needs no geometry, and the gun
// they fire.

#include "engine/ActorBoxHit.h"

#include "core/MemoryStack.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "game/weapons/Weapon.h"

#include <algorithm>
#include <utility>
#include <vector>

// Every registered actor is a box around its location (collision radius
// across, collision height up and down); contacts come earliest first once
// the level has sorted them.
class FBoxCollisionHash final : public FCollisionHash
{
public:
    void AddActor(AActor* Actor) override
    {
        if (std::find(Actors.begin(), Actors.end(), Actor) == Actors.end())
            Actors.push_back(Actor);
    }
    void RemoveActor(AActor* Actor) override { Actors.erase(std::remove(Actors.begin(), Actors.end(), Actor), Actors.end()); }
    void UpdateActor(AActor*) override {}
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector&, uint32_t, AActor* Source) override
    {
        const FVector Delta = End - Start;
        for (AActor* Actor : Actors)
        {
            if (Actor == Source || Actor->IsBeingDeleted())
                continue;
            FCheckHit* Hit = ActorBoxHit(Stack, List, Actor, Start, Delta);
            if (!Hit)
                continue;
            Hit->Item = 0;
            for (const auto& [Owner, Material] : Materials)
                if (Owner == Actor)
                    Hit->Material = Material;
            List = Hit;
        }
        return List;
    }
    int32_t LineCheck(AActor*, FCheckHit&, int32_t, const FVector&, const FVector&, uint32_t, int32_t, int32_t) override
    {
        return 0;
    }
    bool SweepCapsule(AActor*, FMoveHit&, const FCapsule&, const FVector&, uint32_t, int32_t, float) override
    {
        return false;
    }
    bool OverlapCapsule(AActor*, const FCapsule&, uint32_t) override { return false; }

    std::vector<AActor*> Actors;
    // The material a contact with the actor reports.
    std::vector<std::pair<AActor*, UObject*>> Materials;
};

// Gun held by Shooter: 2000 units of range, 30 damage by its own trace, 40
// for a reported hit, damage type 1.
inline void ArmTestGun(AMGXWeapon& Gun, APawn* Shooter)
{
    Gun.OwnerPawn = Shooter;
    Gun.Instigator = Shooter;
    Gun.fRange = 2000.0f;
    Gun.iDamage = 30;
    Gun.iHitDamage = 40;
    Gun.DamageType = 1;
}
