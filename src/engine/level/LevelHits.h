#pragma once
// The hit records of the level's moves and line checks (the line checks'
// record is the collision contact of engine/collision/CheckHit.h). The move
// and line-check work fills them in.

#include "core/math/Vector.h"
#include "engine/collision/CheckHit.h"

#include <cstdint>

class AActor;
class UObject;

// The hit of a move: time 1.0 and item indices -1 until something is hit.
struct FMoveHit
{
    AActor* Actor = nullptr;
    FVector Location;
    FVector Normal;
    float Time = 1.0f;
    int32_t Item = -1;
    int32_t SecondItem = -1;
    UObject* Material = nullptr;
    int32_t Extra = 0; // a further value of the capsule sweep (handed to pawn movers)
    uint32_t Flags = 0;
};
