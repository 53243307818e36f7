#pragma once
// The physics object an actor gets from its level's physics interface: the
// base of every kind (rigid bodies here; ragdolls, particles, ropes and cloth
// later), the process-wide pool of private collision groups, and the rigid
// body with its pose exchange, sleep ramp and forces.

#include "core/Names.h"
#include "core/math/Coords.h"
#include "core/math/Vector.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/BodySettings.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <vector>

class AActor;
class FPhysicsSceneWrapper;
class FBodyPhysicsObject;
class FPhysicsCloth;
struct FConstraintSetup;
class FPhysicsFluid;
class FSkeletalPhysicsObject;
class FRopePhysicsObject;
class FParticlePhysicsObject;

// Private collision groups 1 to 31 (bit n taken while group n is in use).
uint32_t AllocateCollisionGroup();
void ReleaseCollisionGroup(uint32_t Group);
uint32_t CollisionGroupMask();
void ResetCollisionGroups(); // tests

// The SDK body descriptor of body settings.
physdk::BodyDesc BodyDescFromSettings(const FBodySettings& Settings);

class FPhysicsObject : public FActorPhysicsBody
{
public:
    FPhysicsObject(AActor* InActor, FPhysicsSceneWrapper* InWrapper, uint32_t Group);
    ~FPhysicsObject() override;
    FPhysicsObject(const FPhysicsObject&) = delete;
    FPhysicsObject& operator=(const FPhysicsObject&) = delete;

    // The engine's refresh operations: the physics state is the SDK's.
    void RefreshShape() override {}
    void RefreshState() override {}

    virtual FBodyPhysicsObject* AsBody() { return nullptr; }
    // The cloth view of a cloth object (its bounds, normals and particles).
    virtual FPhysicsCloth* AsOtherKind() { return nullptr; }
    virtual FPhysicsFluid* AsFluid() { return nullptr; }
    virtual FSkeletalPhysicsObject* AsSkeletal() { return nullptr; }
    virtual FRopePhysicsObject* AsRope() { return nullptr; }
    virtual FParticlePhysicsObject* AsParticles() { return nullptr; }
    virtual void SyncWithActor(int32_t Mode) = 0;
    virtual void WakeUp(float Counter) = 0;
    virtual void AddForce(const FVector& Force) = 0;
    virtual void SetQueryable(bool bQueryable) = 0;
    virtual void SetCollisionDisabled(bool bDisabled) = 0;
    virtual FName GetBoneNameOfActor(physdk::Actor*) { return FName(); }
    virtual int32_t GetBoneIndexOfShape(const physdk::Shape*) { return 0; }
    virtual physdk::Actor* GetSDKActor(int32_t Part) = 0;
    virtual void CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t Part) = 0;
    virtual float GetMass() = 0;
    virtual float GetKineticEnergy() = 0;
    // Drops the SDK pointers without releasing them (the scene is going).
    virtual void ForgetSDKObjects() = 0;
    virtual bool Exec(const char16_t*) { return false; }
    // The start-up operations a creator may run after creation: the joints
    // of the actor's constraint records, then the pairs of its no-collision
    // list. True when done (the base has nothing to do).
    virtual bool InitJoints() { return true; }
    virtual bool InitIgnoredPairs() { return true; }

    AActor* GetActor() const { return Actor; }
    uint32_t GetCollisionGroup() const { return CollisionGroup; }
    // The group stays taken when the object goes (its builder gives it back).
    void ForgetCollisionGroup() { CollisionGroup = 0; }

protected:
    AActor* Actor;
    FPhysicsSceneWrapper* SceneWrapper;
    uint32_t CollisionGroup;
};

// One rigid body.
class FBodyPhysicsObject final : public FPhysicsObject
{
public:
    // Creates the SDK actor from the descriptor under the scene lock; the
    // object exists without one when the SDK refuses it.
    FBodyPhysicsObject(AActor* InActor, const physdk::ActorDesc& Desc, FPhysicsSceneWrapper* InWrapper, uint32_t Group,
                       const FBodySettings& InSettings);
    ~FBodyPhysicsObject() override;

    FBodyPhysicsObject* AsBody() override { return this; }
    void Update(int32_t Mode) override { SyncWithActor(Mode); }
    bool IsAwake() override { return SDKActor && !SDKActor->IsSleeping(); }
    void SyncWithActor(int32_t Mode) override;
    void WakeUp(float Counter) override;
    void AddForce(const FVector& Force) override;
    void SetQueryable(bool bQueryable) override;
    void SetCollisionDisabled(bool bDisabled) override;
    physdk::Actor* GetSDKActor(int32_t) override { return SDKActor; }
    void CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t) override;
    float GetMass() override { return SDKActor ? SDKActor->GetMass() : 0.0f; }
    float GetKineticEnergy() override { return SDKActor ? SDKActor->ComputeKineticEnergy() : 0.0f; }
    void ForgetSDKObjects() override;
    bool InitJoints() override;
    bool InitIgnoredPairs() override;

    // Engine force modes (0 to 5) and units; bLocal: along the body's own axes.
    void AddForceInMode(const FVector& Force, int32_t Mode, bool bLocal);
    void AddForceAtPosition(const FVector& Force, int32_t Mode, bool bLocal, const FVector& Position,
                            bool bPositionLocal);
    void AddTorque(const FVector& Torque, int32_t Mode, bool bLocal);
    void SetLinearVelocity(const FVector& Velocity, bool bWorldSpace);
    void SetAngularVelocity(const FVector& Velocity, bool bWorldSpace);
    FVector GetLinearVelocity() const;
    void SetKinematicMode(int32_t Mode);
    int32_t GetMotionState() const;
    int32_t SetSyncMode(int32_t Mode);
    // The body's pose in engine units (the unit coordinate system without a body).
    FCoords GetBodyPose(int32_t& OutBone, bool& bOutKinematic) const;
    // The ray against this body's shapes only.
    bool LineCheck(const FVector& Start, const FVector& Ray, uint32_t GroupsFilter, uint32_t QueryFlags,
                   FVector* OutPoint, FVector* OutNormal, float* OutDistance);

    // A joint from the setup between this body and the other actor's SDK
    // actor for the part, or the world without another actor; its index in
    // the joint list (the first empty entry, else a new one), or -1 when the
    // other actor has no body or the setup gives no valid joint.
    int32_t AddJoint(const FConstraintSetup& Setup, AActor* Other, int32_t Part);
    void ReleaseJoint(int32_t Index);
    const std::vector<physdk::Joint*>& GetJoints() const { return Joints; }

    float GetSleepTimer() const { return SleepTimer; }
    void RestartSleepTimer() { SleepTimer = Settings.WakeUpCounter; }
    const FBodySettings& GetSettings() const { return Settings; }

private:
    void WakeAfterPush();

    physdk::Actor* SDKActor = nullptr;
    float SleepTimer;
    bool bSyncRotation;
    int32_t SyncMode = 0;
    FBodySettings Settings;
    std::vector<physdk::Joint*> Joints;
};

// The joint list of a physics object: a joint from Own to the other actor's
// body (or the world) put into the first empty entry or appended, its index
// or -1; and the release of one entry (an empty or unknown index does nothing).
int32_t AddJointToList(std::vector<physdk::Joint*>& Joints, FPhysicsSceneWrapper* Wrapper, physdk::Actor& Own,
                       AActor* Other, const FConstraintSetup& Setup, int32_t Part);
void ReleaseJointInList(std::vector<physdk::Joint*>& Joints, FPhysicsSceneWrapper* Wrapper, int32_t Index);
// The SDK actor of an entry of an actor's no-collision list (null: the
// level's world actor), or none when it has no body.
physdk::Actor* NoCollisionBodyOf(const AActor& Owner, AActor* Entry);
// Sets the ignore bit of the scene's pair flags of A and B when it is missing.
void IgnorePair(physdk::Scene& Scene, physdk::Actor& A, physdk::Actor& B);

// Pose exchange between an engine actor and an SDK actor (engine units out, metres in).
physdk::Mat34 EnginePoseToSdk(const FVector& Location, const FRotator& Rotation);
void SdkPoseToEngine(const physdk::Mat34& Pose, FVector& OutLocation, FRotator& OutRotation);
inline physdk::Vec3 ToSdk(const FVector& V, float Scale = 0.01f)
{
    return physdk::Vec3(V.X * Scale, V.Y * Scale, V.Z * Scale);
}
inline FVector FromSdk(const physdk::Vec3& V, float Scale = 100.0f)
{
    return FVector(V.x * Scale, V.y * Scale, V.z * Scale);
}
