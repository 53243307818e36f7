#pragma once
// Forces, impulses and torques from the engine into a simulation actor, with
// the engine's force modes and unit rules: rates (velocity changes and
// accelerations) are engine lengths and become metres; forces and impulses
// pass as they are; torques of the modes that are not rates are scaled like
// lengths. A local-axes mask (bit 0 X, 1 Y, 2 Z) applies those components in
// the actor's own frame and the others in the world's.

#include "core/math/Vector.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>

class AActor;

// The simulation's force mode of an engine mode (0 force, 1 impulse,
// 2 velocity change, 3 smooth impulse, 4 smooth velocity change,
// 5 acceleration; others: force); bRate: the mode is a rate.
int32_t MapForceMode(int32_t EngineMode, bool& bRate);

// Nothing for a static or kinematic actor.
void AddActorForce(const FVector& Force, physdk::Actor* Actor, int32_t EngineMode, int32_t LocalMask);
// Position in engine units, in the actor's frame when bPositionLocal.
void AddActorForceAtPosition(int32_t LocalMask, physdk::Actor* Actor, const FVector& Force, int32_t EngineMode,
                             const FVector& Position, bool bPositionLocal);
void AddActorTorque(const FVector& Torque, physdk::Actor* Actor, int32_t EngineMode, int32_t LocalMask);

// Ray queries see (or no longer see) the actor's shapes; triggers are left alone.
void SetShapesRaycastable(physdk::Actor& Actor, bool bRaycastable);
// Grows the box (metres) by the world bounds of the actor's shapes, or by its
// position when it has none; nothing for no actor.
void ExpandBoundsBySdkActor(const physdk::Actor* Actor, physdk::Vec3& Min, physdk::Vec3& Max);

// Puts the SDK actor where the engine actor stands. A kinematic move lets
// the next step carry the body there (a dynamic body is made kinematic for
// the call only); a teleport sets the pose at once (a kinematic body is made
// dynamic for the call only). Without rotation only the position changes.
void MoveSdkActorToActor(physdk::Actor& SdkActor, const AActor& Actor, bool bWithRotation, bool bKinematicMove);
// The engine actor takes the SDK actor's position, velocity and (with
// rotation) orientation in engine units, and its level hears of the move.
void CopySdkPoseToActor(const physdk::Actor& SdkActor, AActor& Actor, bool bWithRotation);
