#pragma once
// A collision hash for the game tests that trace against actors: every
// registered actor is a box (ActorBoxHit.h); the world has no geometry.

#include "engine/ActorBoxHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/collision/Primitive.h"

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
            FCheckHit* Hit = bPrimitiveShapes ? PrimitiveHit(Stack, List, Actor, Start, End)
                                              : ActorBoxHit(Stack, List, Actor, Start, Delta);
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
    // Clear unless bLineChecksHitBoxes: then the nearest box met (Ignore excepted).
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t, const FVector& Start, const FVector& Delta, uint32_t,
                      int32_t, int32_t) override
    {
        if (!bLineChecksHitBoxes)
            return 0;
        FMemoryStackMark Mark(GMemoryStack);
        const FCheckHit* Nearest = nullptr;
        for (AActor* Actor : Actors)
            if (Actor != Ignore && !Actor->IsBeingDeleted())
                if (const FCheckHit* Hit = ActorBoxHit(GMemoryStack, nullptr, Actor, Start, Delta);
                    Hit && (!Nearest || Hit->Time < Nearest->Time))
                    Nearest = Hit;
        if (Nearest)
            Result = *Nearest;
        Mark.Pop();
        return Nearest ? 1 : 0;
    }
    bool SweepCapsule(AActor*, FMoveHit&, const FCapsule&, const FVector&, uint32_t, int32_t, float) override
    {
        return false;
    }
    bool OverlapCapsule(AActor*, const FCapsule&, uint32_t) override { return false; }

    // The contact of Start..End with the actor's own primitive (the
    // collision cylinder, met from inside as the level meets it), as the
    // level's collision finds actors.
    static FCheckHit* PrimitiveHit(FMemoryStack& Stack, FCheckHit* List, AActor* Actor, const FVector& Start,
                                   const FVector& End)
    {
        FCheckHit Found;
        if (Actor->GetPrimitive()->LineCheck(Found, Actor, End, Start, FVector(), 0, 0))
            return nullptr;
        auto* Hit = reinterpret_cast<FCheckHit*>(Stack.AllocateAligned(1, sizeof(FCheckHit), 8));
        InitCheckHit(*Hit, List, Found.Time);
        Hit->Actor = Actor;
        Hit->Location = Found.Location;
        Hit->Normal = Found.Normal;
        return Hit;
    }

    std::vector<AActor*> Actors;
    // Actors are met as their primitives (cylinders) instead of boxes.
    bool bPrimitiveShapes = false;
    bool bLineChecksHitBoxes = false;
    // The material a contact with the actor reports.
    std::vector<std::pair<AActor*, UObject*>> Materials;
};

// Places the actor at Location as a box of the radius and half height, listed in the hash.
inline AActor* PlaceBox(FBoxCollisionHash& Hash, AActor* Actor, const FVector& Location, float Radius, float Height)
{
    Actor->msPosition.Location = Location;
    Actor->SetCollisionRadius(Radius);
    Actor->SetCollisionHeight(Height);
    Hash.AddActor(Actor);
    return Actor;
}
