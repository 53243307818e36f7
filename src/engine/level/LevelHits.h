#pragma once
// The hit records of the level's moves and line checks, as far as the actor
// natives read them. The move and line-check work fills them in.

#include "core/math/Vector.h"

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
};

// The hit of a line check.
struct FCheckHit
{
    AActor* Actor = nullptr; // none when nothing was hit
    FVector Location;
    FVector Normal;
    UObject* Material = nullptr;
    int32_t Item = 0; // the value after the material
    float Time = 1.0f;
    FCheckHit* Next = nullptr;
};
