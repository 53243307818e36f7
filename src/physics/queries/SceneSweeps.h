#pragma once
// Swept spheres and capsules through a level's physics scene: the scene
// gives the candidate shapes in the sweep's bounds, and each is tested by
// its kind (mesh triangles, boxes, spheres, capsules, convex faces) with the
// primitive sweeps, the earliest contact winning.

#include "core/math/Vector.h"
#include "physics/queries/SweepTests.h"

#include <cstdint>

class AActor;
class FPhysicsSceneWrapper;

struct FSceneSweepResult
{
    FSweepHit Hit;
    AActor* Actor = nullptr; // the hit shape's engine actor
    bool bHit = false;
};

// Engine units in; the hit's time is a fraction of Delta. Shapes of Ignore,
// triggers and shapes that do not answer rays are not tested; a non-zero
// group filter drops shapes whose third groups word shares a bit with it.
FSceneSweepResult SweepSphereThroughScene(FPhysicsSceneWrapper& Wrapper, AActor* Ignore, const FVector& Start,
                                          float Radius, const FVector& Delta, uint32_t Flags, uint32_t GroupFilter);
FSceneSweepResult SweepCapsuleThroughScene(FPhysicsSceneWrapper& Wrapper, AActor* Ignore, const FVector& A,
                                           const FVector& B, float Radius, const FVector& Delta, uint32_t Flags,
                                           uint32_t GroupFilter);
