#pragma once
// Line checks against actors' collision boxes, for test hashes that stand in
// for the level's: where a segment first enters an actor's box (the slab
// test), as a hit record on the check's memory stack.

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The hit of the segment Start..Start + Delta on Actor's box (its collision
// radius across, its collision height up and down), linked before List;
// null when the segment misses the box.
inline FCheckHit* ActorBoxHit(FMemoryStack& Stack, FCheckHit* List, AActor* Actor, const FVector& Start,
                              const FVector& Delta)
{
    const FVector Half(Actor->GetCollisionRadius(), Actor->GetCollisionRadius(), Actor->GetCollisionHeight());
    const FVector Center = Actor->msPosition.Location;
    float Enter = 0.0f, Leave = 1.0f;
    int32_t Axis = -1;
    for (int32_t A = 0; A < 3; ++A)
    {
        const float From = (&Start.X)[A] - (&Center.X)[A], Speed = (&Delta.X)[A], H = (&Half.X)[A];
        if (std::fabs(Speed) < 1e-8f)
        {
            if (std::fabs(From) > H)
                return nullptr;
            continue;
        }
        float T0 = (-H - From) / Speed, T1 = (H - From) / Speed;
        if (T0 > T1)
            std::swap(T0, T1);
        if (T0 > Enter)
        {
            Enter = T0;
            Axis = A;
        }
        Leave = std::min(Leave, T1);
        if (Enter > Leave)
            return nullptr;
    }
    if (Axis < 0)
        return nullptr;
    auto* Hit = reinterpret_cast<FCheckHit*>(Stack.AllocateAligned(1, sizeof(FCheckHit), 8));
    InitCheckHit(*Hit, List, Enter);
    Hit->Actor = Actor;
    Hit->Location = Start + Delta * Enter;
    (&Hit->Normal.X)[Axis] = (&Delta.X)[Axis] > 0.0f ? -1.0f : 1.0f;
    return Hit;
}
