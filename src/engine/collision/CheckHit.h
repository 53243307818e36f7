#pragma once
// The record of one collision contact: what a point, line or swept-box check
// of a primitive (the level's BSP model, a mesh, an actor's cylinder) found.
// The level's line checks chain them through Next, earliest first, on the
// frame memory stack.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UObject;
class UPrimitive;

struct FCheckHit
{
    FCheckHit* Next = nullptr;
    AActor* Actor = nullptr; // the actor hit; the level info for world geometry
    FVector Location;        // the contact point
    FVector Normal;          // the surface normal there
    UPrimitive* Primitive = nullptr;
    float Time = 1.0f;           // fraction of the checked segment travelled before the contact
    int32_t Item = -1;           // the BSP node hit, -1 for none
    UObject* Material = nullptr; // the material of the surface hit, when asked for
    int32_t SubItem = 0;         // a further index of the primitive (the moves copy it)
    int32_t PassThrough = 0;     // non-zero: the hit only notifies its actor, it does not block
};

// The given next record, no actor, zero location and normal, no primitive,
// the given time, item -1, no material, blocking.
inline void InitCheckHit(FCheckHit& Hit, FCheckHit* Next, float Time)
{
    Hit = FCheckHit();
    Hit.Next = Next;
    Hit.Time = Time;
}
