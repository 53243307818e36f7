#pragma once
// What an actor asks of the rigid body the physics integration gives it: the
// kind of body (its physics type) and the body's damping, sleep and solver
// settings. The engine only stores them; their meaning is the physics
// integration's.

#include <cstdint>

// Physics types: which body an actor's physics gets.
inline constexpr uint8_t PT_Static = 0;    // a body that never moves
inline constexpr uint8_t PT_Kinematic = 1; // a body that follows the actor
inline constexpr uint8_t PT_Simulated = 2; // a body the simulation moves (any value but 0, 1 and 3)
inline constexpr uint8_t PT_None = 3;      // no physics object

// Body flags: 0x2..0x40 freeze position X, Y, Z and rotation X, Y, Z.
inline constexpr uint32_t BodyFlag_NoGravity = 0x80;
inline constexpr uint32_t BodyFlag_EnergySleep = 0x200;
inline constexpr uint32_t BodyFlag_Ccd = 0x800;
inline constexpr uint32_t BodyFlag_DetailedCcd = 0x1000;
inline constexpr uint32_t BodyFlag_NeverSleep = 0x2000;

// Lengths in engine units, times in seconds.
struct FBodySettings
{
    float LinearDamping = 0.0f;
    float AngularDamping = 0.05f;
    float MaxAngularVelocity = 0.0f;
    float SleepLinearVelocity = 0.0f;
    float SleepAngularVelocity = 0.0f;
    float WakeUpCounter = 0.4f;
    float SleepEnergyThreshold = 0.0f;
    float SleepDamping = 0.0f;
    uint8_t SolverIterations = 0;
    uint32_t BodyFlags = 0;
};
