#pragma once
// The engine's joint setups: two frames, the limits and drives of a
// six-degree-of-freedom joint, and the records an actor keeps of the joints
// that tie it to other actors. The engine stores them; the physics
// integration turns them into joints.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;

struct FJointSoftLimit
{
    float Value = 0.0f;
    float Restitution = 0.0f;
    float Spring = 0.0f;
    float Damping = 0.0f;
    bool operator==(const FJointSoftLimit&) const = default;
};

struct FJointLimits
{
    FJointSoftLimit Linear;
    FJointSoftLimit TwistLow;
    FJointSoftLimit TwistHigh;
    FJointSoftLimit Swing1;
    FJointSoftLimit Swing2;
    bool operator==(const FJointLimits&) const = default;
};

// Drive types (the simulation's drive type bits).
inline constexpr uint32_t JDT_None = 0;
inline constexpr uint32_t JDT_Position = 1;
inline constexpr uint32_t JDT_Velocity = 2;
inline constexpr uint32_t JDT_Both = 3;

struct FJointDrive
{
    uint32_t DriveType = JDT_None;
    float Spring = 0.0f;
    float Damping = 0.0f;
    float ForceLimit = 0.0f;
    bool operator==(const FJointDrive&) const = default;
};

inline constexpr uint32_t JDF_Slerp = 0x1; // the slerp drive is used

struct FJointDrives
{
    FVector LinearVelocity;
    FVector AngularVelocity;
    FVector Position;
    FRotator Rotation;
    FJointDrive XDrive, YDrive, ZDrive;
    FJointDrive SwingDrive, TwistDrive, SlerpDrive;
    uint32_t Flags = 0;
    bool operator==(const FJointDrives&) const = default;
};

// Joint motions of a setup (X, Y, Z, twist, swing 1, swing 2).
inline constexpr uint8_t JM_Free = 0;
inline constexpr uint8_t JM_Limited = 1; // any other value: locked

struct FConstraintSetup
{
    FVector Position1, Position2; // engine units, each in its body's frame
    FRotator Rotation1, Rotation2;
    FJointLimits Limits; // the linear value in engine units
    uint8_t ReferenceBody = 0; // 0 none, 1 first, 2 second
    uint8_t DerivedPart = 0;   // 0 anchor, axis and normal; 1 anchor only; 2 axis and normal only
    uint8_t Motions[6] = {JM_Free, JM_Free, JM_Free, JM_Free, JM_Free, JM_Free};
    FJointDrives Drives;
    float ProjectionDistance = 0.0f; // engine units; 0: no projection
    float BreakForce = 0.0f;         // 0: unbreakable
    float BreakTorque = 0.0f;
    uint8_t JointFlags = 0; // bit 0: the jointed bodies collide
    FName FirstBone;        // the bone of the joint's first body
    FName SecondBone;       // the bone of the joint's second body: the joint's name
};

// One joint of an actor: the other actor (null: the world) and the setup.
struct FActorConstraint
{
    AActor* Other = nullptr;
    FConstraintSetup Setup;
};
