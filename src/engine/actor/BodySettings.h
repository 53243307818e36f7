#pragma once
// What an actor asks of the rigid body the physics integration gives it: the
// kind of body (its physics type) and the body's damping, sleep and solver
// settings. The engine only stores them; their meaning is the physics
// integration's.

#include <cstdint>

struct FPhysicsShapeSet;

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

// What a cloth actor asks of its cloth. Lengths in engine units.
struct FClothSettings
{
    float ExternalAcceleration[3] = {0.0f, 0.0f, 0.0f};
    float Thickness = 1.0f;
    float BendingStiffness = 1.0f;
    float StretchingStiffness = 1.0f;
    float DampingCoefficient = 0.5f;
    float Friction = 0.5f;
    float Pressure = 1.0f;
    float TearFactor = 1.5f;
    float Tearing = 0.0f; // > 0 lets the cloth tear
    float CollisionResponseCoefficient = 0.2f;
    float AttachmentResponseCoefficient = 0.2f;
    float AttachmentTearFactor = 1.5f;
    uint32_t SolverIterations = 5;
    uint32_t ClothFlags = 0;
};

// Collision-group flags (FActorCollisionGroups::Flags).
inline constexpr uint32_t CGF_OwnMasks = 0x10;      // the actor's own masks 2 and 3 instead of its physics material's
inline constexpr uint32_t CGF_ActorGroup1 = 0x20;   // the body's actor group is 1
inline constexpr uint32_t CGF_KinematicFlag = 0x40; // actor flag 0x10 on kinematic bodies
inline constexpr uint32_t CGF_PrivateGroup = 0x80;  // the body takes a collision group of its own
inline constexpr uint32_t CGF_ActorFlag2 = 0x100;   // actor flag 2 at creation

// Second physics flag word (FActorCollisionGroups::ShapeFlags).
inline constexpr uint32_t PSF_WholeMeshShape = 0x800; // a static actor adds its whole mesh as one triangle shape
inline constexpr uint32_t PSF_ShapeFlag2000 = 0x1000; // every shape gets the layer's shape flag 0x2000

// Which groups the shapes of an actor's body collide with and report to.
// Masks 0 and 1 are the groups the shapes belong to (mask 0: every group
// unless the actor says otherwise, so bodies meet each other); 2 and 3 are the
// collision and trigger masks used instead of the physics material's when
// CGF_OwnMasks is set. Plain data: the actor record is copied byte-wise.
struct FActorCollisionGroups
{
    uint32_t Masks[4] = {0x7FFFF, 0, 0, 0};
    uint32_t Flags = 0;
    uint32_t ShapeFlags = 0;
    float Skin = 0.0f; // engine units; > 0 grows every shape of the body by it
    // The actor's own simple collision (not owned: a class's or a mesh's set
    // that outlives the actor), none for none.
    const FPhysicsShapeSet* OwnPrimitives = nullptr;
};
