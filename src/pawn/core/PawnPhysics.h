#pragma once
// The single entry through which a pawn moves: the dispatch of its physics
// mode, the physics step of its tick, the move of one replayed or predicted
// input, and the change of physics mode with its bookkeeping.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;

// Runs the current mode's physics for one step (nothing below 0.0003 s or
// beyond 7 iterations).
void DispatchPhysics(APawn* Pawn, float DeltaTime, int32_t Iterations);
// The tick's physics step: the dispatch with the step's bookkeeping and the
// bump-back of the actors run into.
void StepPhysics(APawn* Pawn, float DeltaTime);
// One move of DeltaTime with the desired velocity; bBoundVelocity (a remote
// player's move replayed on the server) bounds the input to 1.2 times the
// mode's own limit.
void PerformMove(APawn* Pawn, float DeltaTime, FVector MoveDesiredVelocity, bool bBoundVelocity);
// The bounded form of a remote player's input in the given mode.
FVector BoundReplayVelocity(const APawn* Pawn, uint8_t Mode, const FVector& Velocity);
// The pawn's change of physics mode.
void SetPawnPhysics(APawn* Pawn, uint8_t NewPhysics, AActor* NewBase, const FVector* FloorNormal);

// The speed limits the replayed inputs are bounded by (units a second).
inline constexpr float LadderSpeedLimit = 600.0f;
inline constexpr float PipeVSpeedLimit = 980.0f;
inline constexpr float ZipLineSpeedLimit = 700.0f;
inline constexpr float AirSpeedLimit = 417.0f;
inline constexpr float ReplayBoundFactor = 1.2f;
