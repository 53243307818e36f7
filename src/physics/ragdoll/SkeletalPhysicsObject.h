#pragma once
// The rag-doll of an actor whose skeletal mesh carries physics bodies: one
// simulation actor per body of the mesh placed at its bone, six-degree-of-
// freedom joints between them from the mesh's joint setups, and a capsule
// that stands for the whole character. Bodies are switched between following
// the animation (kinematic) and being simulated, bone chain by bone chain;
// their poses go back to the bones through the pose exchange.

#include "core/Names.h"
#include "core/math/Coords.h"
#include "core/math/Quat.h"
#include "core/math/Vector.h"
#include "engine/actor/ConstraintSetup.h"
#include "physics/bodies/PhysicsObject.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <vector>

class USkeletalMesh;
class USkeletalMeshInstance;
class ULevel;
class FLogOutput;

inline constexpr uint16_t NoSkeletalBody = 0xFFFF;

struct FSkeletalBody
{
    physdk::Actor* SDKActor = nullptr;
    int32_t ParentIndex = -1; // body index of the parent body; -1: a root
    FName BoneName;
    int32_t BoneIndex = 0;
    int32_t ParentBoneIndex = 0; // the bone index itself for a root bone
    float CcdMotionThreshold = 0.0f; // metres; restored when the body turns dynamic
};

struct FSkeletalJoint
{
    physdk::Joint* Joint = nullptr;
    FName Tag; // the first body's bone, set when the joint exists
    uint16_t FirstBody = NoSkeletalBody;
    uint16_t SecondBody = NoSkeletalBody;
};

// A body's pose as a frame (engine units); bone index 0xFFFF for a body
// without an actor.
struct FBodyPoseFrame
{
    FCoords Frame;
    int32_t BoneIndex = 0;
    uint8_t bKinematic = 0;
};

// A body's pose as a position (engine units) and a rotation.
struct FBodyPoseQuat
{
    FVector Position;
    FQuat Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t BoneIndex = 0;
    uint8_t bKinematic = 0;
};

// The world frame of every bone of the mesh in its reference pose, placed by
// the instance (parents precede children in the bone list).
void ComputeBoneWorldPoses(const USkeletalMeshInstance& Instance, const USkeletalMesh& Mesh,
                           std::vector<FCoords>& Out);

// Spreads the masses so that the heaviest is at most Ratio times the lightest,
// keeping the total. Entries of bodies without an actor are left out by the
// caller.
void BalanceMasses(std::vector<float>& Masses, float Ratio);

class FSkeletalPhysicsObject final : public FPhysicsObject
{
public:
    // Kinematic states: every body follows the animation, some do, none does.
    static constexpr int32_t KS_AllKinematic = 0;
    static constexpr int32_t KS_Mixed = 1;
    static constexpr int32_t KS_AllDynamic = 2;

    // Builds the bodies and joints of the actor's skeletal mesh (the capsule
    // alone when there is none), under the scene lock. SceneMode: the level
    // scene's mode (2 lets setups ask for joints without visualisation).
    FSkeletalPhysicsObject(AActor* InActor, FPhysicsSceneWrapper* InWrapper, int32_t SceneMode = 0);
    ~FSkeletalPhysicsObject() override;

    FSkeletalPhysicsObject* AsSkeletal() override { return this; }
    void Update(int32_t Mode) override { SyncWithActor(Mode); }
    bool IsAwake() override;
    void SyncWithActor(int32_t Mode) override;
    void WakeUp(float Counter) override;
    void AddForce(const FVector& Force) override;
    void SetQueryable(bool bQueryable) override;
    void SetCollisionDisabled(bool) override {}
    FName GetBoneNameOfActor(physdk::Actor* SdkActor) override;
    int32_t GetBoneIndexOfShape(const physdk::Shape* Shape) override;
    physdk::Actor* GetSDKActor(int32_t BoneIndex) override;
    void CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t BoneIndex) override;
    float GetMass() override;
    float GetKineticEnergy() override;
    void ForgetSDKObjects() override;
    bool InitJoints() override;
    bool InitIgnoredPairs() override { return true; }
    bool Exec(const char16_t* Text) override;

    // Pushes on the bodies of a bone (all bodies for a negative index) that
    // are simulated; engine force modes and axis codes.
    void AddBodyForce(const FVector& Force, int32_t Mode, int32_t AxisCode, int32_t BoneIndex);
    void AddBodyForceAtPosition(const FVector& Force, int32_t Mode, int32_t AxisCode, const FVector& Position,
                                uint8_t bPositionLocal, int32_t BoneIndex);
    void AddBodyTorque(const FVector& Torque, int32_t Mode, int32_t AxisCode);
    // Mode 1 kinematic, 2 simulated: the body of the bone (body 0 for None),
    // with its sub-tree when bSubTree, then ParentSteps ancestors one by one.
    void SetBonesKinematic(int32_t Mode, FName Bone, bool bSubTree, int32_t ParentSteps);
    void SetBodyKinematic(int32_t Mode, int32_t Body);
    // Drive values: spring, damping, force limit, target kind (0 position,
    // 1 linear velocity, 2 angular velocity), orientation x y z w, vector.
    struct FDriveRequest
    {
        float Spring = 0.0f;
        float Damping = 0.0f;
        float ForceLimit = 0.0f;
        int32_t TargetKind = 0;
        FQuat Orientation{0.0f, 0.0f, 0.0f, 1.0f};
        FVector Target;
    };
    // Every joint (Tag None) or the first joint of that tag.
    void SetJointDrives(uint32_t Mask, const FDriveRequest& Values, FName Tag);
    static void ApplyDriveRequest(const FDriveRequest& Values, physdk::Joint& Joint, uint32_t Mask);

    void GetBodyPoses(std::vector<FBodyPoseFrame>& Out, bool bRelative);
    void GetBodyPosesAsQuats(std::vector<FBodyPoseQuat>& Out, bool bRelative);
    void GetBodyPose(FBodyPoseFrame& Out, FName Bone);

    // The capsule: offset, direction (its axis), height and radius in engine units.
    void SetCollisionCapsule(const FVector& Offset, const FVector& Direction, float Height, float Radius);
    int32_t DisableCollisionCapsule();
    physdk::Capsule GetCapsuleWorld() const;
    bool IsCapsuleColliding() const;
    physdk::Actor* GetCapsuleActor() const { return CapsuleActor; }
    const physdk::ShapeDesc& GetCapsuleShapeDesc() const { return CapsuleShapeDesc; }

    // A joint from the setup's first body to the other actor's body for the
    // bone (the world without another actor); its index or -1.
    int32_t AddConstraintJoint(const FConstraintSetup& Setup, AActor* Other, int32_t OtherBone);
    void ReleaseConstraintJoint(int32_t Index);

    void SetBodyWakeCounter(physdk::Actor& SdkActor);
    int32_t SetSolverIterations(int32_t TotalBodies, int32_t OtherLoad);
    FSkeletalBody* FindBodyByBoneName(FName Bone);

    const std::vector<FSkeletalBody>& GetBodies() const { return Bodies; }
    const std::vector<FSkeletalJoint>& GetBoneJoints() const { return BoneJoints; }
    const std::vector<physdk::Joint*>& GetConstraintJoints() const { return ConstraintJoints; }
    int32_t GetKinematicState() const { return KinematicState; }
    float GetSleepDelay() const { return SleepDelay; }

private:
    bool HasBodies() const { return !Bodies.empty() && Bodies[0].SDKActor; }
    void BuildBodies(USkeletalMesh& Mesh, USkeletalMeshInstance& Instance, int32_t SceneMode);
    void ApplyToSubTree(int32_t Mode, int32_t Body);
    void RefreshKinematicState();
    void WakeAfterPush();
    USkeletalMesh* Mesh() const;
    USkeletalMeshInstance* Instance() const;

    std::vector<physdk::Joint*> ConstraintJoints;
    physdk::Actor* CapsuleActor = nullptr;
    physdk::ShapeDesc CapsuleShapeDesc;
    physdk::BodyDesc BodyDesc;
    physdk::ActorDesc CapsuleActorDesc;
    float SleepDelay = 0.0f;
    std::vector<FSkeletalBody> Bodies;
    std::vector<FSkeletalJoint> BoneJoints;
    int32_t KinematicState = KS_AllDynamic;
    bool bRegistered = false;
};

// The joint setups of a skeletal mesh (one per joint record of the mesh, in
// its order), read from the mesh's records once and then kept, so that a
// retuned setup is what the mesh's later rag-dolls take.
std::vector<FConstraintSetup>& JointSetupsOfMesh(const USkeletalMesh& Mesh);
// Forgets the setups kept for a mesh (it is going); every mesh for null.
void ForgetJointSetups(const USkeletalMesh* Mesh);

// The mesh's largest allowed ratio between its bodies' masses (0: none).
float MaxMassRatioOfMesh(const USkeletalMesh& Mesh);

// Installs the rag-doll view the skeletal meshes' physics channel asks.
void InstallSkeletalPhysicsHook();

// The level's "NX_JOINT" row (Params: the text after the word): the whole
// line goes to the Exec of every rag-doll of the level's scene, under the
// scene lock; it answers how many took it. Always handled.
int32_t ExecLevelRagdollJoints(ULevel& Level, const char16_t* Params, FLogOutput& Output);
