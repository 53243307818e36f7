#pragma once
// Walking (physics mode 1): sub-stepped moves along the desired velocity,
// floor probing and snapping, slopes, steps and edges, and the velocity the
// controllers' move code asks for.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// The walking step of DeltaTime seconds from the iteration count Iterations.
void PhysWalking(APawn* Pawn, float DeltaTime, int32_t Iterations);

// The velocity toward Direction under acceleration, friction and the speed
// limit; written to DesiredVelocity.
void CalcWalkVelocity(APawn* Pawn, const FVector& Direction, float DeltaTime, float MaxSpeed, float Friction,
                      int32_t FluidFactor, bool bBrake);
