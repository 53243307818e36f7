/*
 * Gives an engine actor its rigid body in the physics SDK and keeps the two in step. The
 * constructor creates the SDK actor under the scene lock, InitJoints and InitIgnoredPairs then
 * connect it to bodies that already exist, and SyncWithActor carries poses one way or the other
 * and runs the sleep ramp. SDKActor may be null at any time, after a refused creation or after
 * ForgetSDKObjects, so the methods test it first. Lengths cross the border through ToSdk and
 * FromSdk at 100 engine units to the metre. Private collision groups come from one atomic mask
 * shared by the process.
 */
#include "physics/bodies/PhysicsObject.h"

#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "physics/bodies/ActorForces.h"
#include "physics/joints/ConstraintJoints.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

// ---------------------------------------------------------------------------
// Collision groups

namespace
{
// Bit 0 is not handed out, because the search starts at 1; that leaves 0 free to mean "no private
// group".
std::atomic<uint32_t> GPhysicsGroupMask{0};
}

// Takes the lowest free group. With groups 1 and 2 in use the mask is 0x6, so the search stops at
// 3 and the mask becomes 0xE.
uint32_t AllocateCollisionGroup()
{
    uint32_t Mask = GPhysicsGroupMask.load();
    for (;;)
    {
        uint32_t Group = 1;
        while (Group < 32 && (Mask & (1u << Group)))
            ++Group;
        // All 31 groups are taken. The caller gets 0 and has to manage without a private group.
        if (Group == 32)
            return 0;
        // A failed exchange reloads Mask with the current value, so the next turn searches again
        // from fresh bits and two threads cannot take the same group.
        if (GPhysicsGroupMask.compare_exchange_weak(Mask, Mask | (1u << Group)))
            return Group;
    }
}

void ReleaseCollisionGroup(uint32_t Group)
{
    // Group 0 means none was held, and a shift by 32 or more would be undefined, so both are
    // ignored.
    if (Group >= 1 && Group <= 31)
        GPhysicsGroupMask.fetch_and(~(1u << Group));
}

uint32_t CollisionGroupMask()
{
    return GPhysicsGroupMask.load();
}

void ResetCollisionGroups()
{
    // Objects that still hold a group keep their number, and their destructors will later clear
    // that bit, so reset only when no such object is left.
    GPhysicsGroupMask.store(0);
}

// ---------------------------------------------------------------------------
// Poses

physdk::Mat34 EnginePoseToSdk(const FVector& Location, const FRotator& Rotation)
{
    // The rotation's rows are the actor's axes in the world: the SDK's columns.
    const FMatrix Axes = MakeRotationMatrixFromAngles(Rotation.Roll, Rotation.Yaw, Rotation.Pitch);
    // Row R collects component R of the three axes, which transposes the matrix. An X axis of (0,
    // 1, 0) ends up as column 0: Row[0].x is 0 and Row[1].x is 1.
    physdk::Mat34 Pose;
    for (int32_t R = 0; R < 3; ++R)
        Pose.M.Row[R] = physdk::Vec3(Axes.M[0][R], Axes.M[1][R], Axes.M[2][R]);
    Pose.t = ToSdk(Location);
    return Pose;
}

void SdkPoseToEngine(const physdk::Mat34& Pose, FVector& OutLocation, FRotator& OutRotation)
{
    // The inverse of EnginePoseToSdk: the SDK's columns go back into the rows that FromCoordsAxes
    // reads.
    FMatrix Axes;
    for (int32_t R = 0; R < 3; ++R)
    {
        const physdk::Vec3 Axis = Pose.M.Column(R);
        Axes.M[R][0] = Axis.x;
        Axes.M[R][1] = Axis.y;
        Axes.M[R][2] = Axis.z;
    }
    // The loop writes the 3x3 part only; the corner makes the matrix a proper affine one.
    Axes.M[3][3] = 1.0f;
    OutRotation = FRotator::FromCoordsAxes(Axes);
    OutLocation = FromSdk(Pose.t);
}

// Turns stored settings into an SDK descriptor, replacing values that are zero or negative with
// usable ones on the way.
physdk::BodyDesc BodyDescFromSettings(const FBodySettings& S)
{
    physdk::BodyDesc Body;
    // Bits 1 to 6 pass through unchanged. Bit 0 is held back because the body object reads it as
    // its rotation sync switch, and bit 7 is translated below. Flags of 0x83 give 0x02 plus
    // BF_DisableGravity.
    Body.Flags = S.BodyFlags & 0x7Eu;
    if (S.BodyFlags & 0x80u)
        Body.Flags |= physdk::BF_DisableGravity;
    // Zero thresholds and an endless wake counter keep the SDK from sending the body to sleep;
    // SyncWithActor does it instead with its own timer.
    if (S.BodyFlags & BodyFlag_NeverSleep)
    {
        Body.SleepLinearVelocity = 0.0f;
        Body.SleepAngularVelocity = 0.0f;
        Body.SleepEnergyThreshold = 0.0f;
        Body.WakeUpCounter = FLT_MAX;
    }
    else
    {
        if (S.BodyFlags & BodyFlag_EnergySleep)
        {
            Body.Flags |= physdk::BF_EnergySleepTest;
            Body.SleepEnergyThreshold = S.SleepEnergyThreshold;
        }
        Body.SleepDamping = S.SleepDamping > 0.0f ? S.SleepDamping : 0.0f;
        // The linear threshold is a speed in engine units and becomes metres per second, so 15
        // turns into 0.15. The angular one has no length in it and stays unscaled. Missing values
        // become -1 and not 0, since 0 is what the branch above uses to hold a body awake.
        Body.SleepLinearVelocity = S.SleepLinearVelocity > 0.0f ? S.SleepLinearVelocity * 0.01f : -1.0f;
        Body.SleepAngularVelocity = S.SleepAngularVelocity > 0.0f ? S.SleepAngularVelocity : -1.0f;
        Body.WakeUpCounter = S.WakeUpCounter > 0.0f ? S.WakeUpCounter : 0.4f;
    }
    // Both dampings keep a floor of 0.0001, so a setting of 0 still leaves a trace of damping.
    Body.LinearDamping = S.LinearDamping > 0.0001f ? S.LinearDamping : 0.0001f;
    Body.AngularDamping = S.AngularDamping > 0.0001f ? S.AngularDamping : 0.0001f;
    Body.MaxAngularVelocity = S.MaxAngularVelocity > 0.0f ? S.MaxAngularVelocity : -1.0f;
    Body.SolverIterationCount = S.SolverIterations ? S.SolverIterations : 4;
    return Body;
}

// ---------------------------------------------------------------------------
// Base

FPhysicsObject::FPhysicsObject(AActor* InActor, FPhysicsSceneWrapper* InWrapper, uint32_t Group)
    : Actor(InActor), SceneWrapper(InWrapper), CollisionGroup(Group < 32 ? Group : 0)
{
    // The actor points at the newest object made for it, replacing an earlier pointer. The
    // initialiser turns a group above 31 into 0, which keeps later shifts by CollisionGroup
    // defined.
    if (Actor)
        Actor->msPhysics.PhysicsObject = this;
}

FPhysicsObject::~FPhysicsObject()
{
    // If a replacement has already registered itself, its pointer must survive the death of the
    // old object.
    if (Actor && Actor->msPhysics.PhysicsObject == this)
        Actor->msPhysics.PhysicsObject = nullptr;
    // After ForgetCollisionGroup the number is 0 and this releases nothing, leaving the group to
    // its builder.
    ReleaseCollisionGroup(CollisionGroup);
}

// ---------------------------------------------------------------------------
// Rigid body


FBodyPhysicsObject::FBodyPhysicsObject(AActor* InActor, const physdk::ActorDesc& Desc, FPhysicsSceneWrapper* InWrapper,
                                       uint32_t Group, const FBodySettings& InSettings)
    : FPhysicsObject(InActor, InWrapper, Group), SleepTimer(InSettings.WakeUpCounter),
      bSyncRotation((InSettings.BodyFlags & 0x1u) != 0), Settings(InSettings)
{
    // Without a scene the object still exists, with a null SDKActor. SleepTimer starts from the
    // raw setting, not from the 0.4 that BodyDescFromSettings puts in for a missing counter.
    FSceneLock Lock(SceneWrapper);
    if (!Lock.Scene)
        return;
    SDKActor = Lock.Scene->CreateActor(Desc);
    if (!SDKActor || !SDKActor->IsDynamic())
        return;
    // A dynamic actor of triggers only floats and answers nothing; others get their mass from the shapes.
    bool bTriggersOnly = SDKActor->GetNbShapes() > 0;
    // One shape that is not a trigger is enough to make this an ordinary body. An actor with no
    // shapes starts as false and takes the mass branch too.
    for (uint32_t I = 0; I < SDKActor->GetNbShapes(); ++I)
        if (!(SDKActor->GetShapes()[I]->GetFlags() & physdk::SF_TriggerMask))
            bTriggersOnly = false;
    if (bTriggersOnly)
    {
        SDKActor->RaiseBodyFlag(physdk::BF_DisableGravity);
        SDKActor->RaiseActorFlag(0x0A);
    }
    else
        SDKActor->UpdateMassFromShapes(1000.0f, 0.0f);
}

FBodyPhysicsObject::~FBodyPhysicsObject()
{
    // After ForgetSDKObjects, or once the scene is gone, there is nothing left to release; the
    // base destructor still gives back the collision group.
    if (!SDKActor || !SceneWrapper || !SceneWrapper->GetScene())
        return;
    FSceneLock Lock(SceneWrapper);
    // Joints go first because they refer to the actor, and the cached shapes are given back while
    // the actor still lists them.
    for (physdk::Joint* Joint : Joints)
        if (Joint)
            Lock.Scene->ReleaseJoint(*Joint);
    SDKActor->UserData = nullptr;
    SceneWrapper->ReleaseShapesFromCaches(*SDKActor);
    Lock.Scene->ReleaseActor(*SDKActor);
    SDKActor = nullptr;
}

void FBodyPhysicsObject::ForgetSDKObjects()
{
    // For the teardown of the scene: later calls see a null body and return, and the destructor
    // makes no SDK call.
    SDKActor = nullptr;
    SceneWrapper = nullptr;
    Joints.clear();
}

int32_t FBodyPhysicsObject::AddJoint(const FConstraintSetup& Setup, AActor* Other, int32_t Part)
{
    return SDKActor ? AddJointToList(Joints, SceneWrapper, *SDKActor, Other, Setup, Part) : -1;
}

void FBodyPhysicsObject::ReleaseJoint(int32_t Index)
{
    ReleaseJointInList(Joints, SceneWrapper, Index);
}

int32_t AddJointToList(std::vector<physdk::Joint*>& Joints, FPhysicsSceneWrapper* Wrapper, physdk::Actor& Own,
                       AActor* Other, const FConstraintSetup& Setup, int32_t Part)
{
    // A null OtherBody means a joint to the world, so an Other that has no body must fail here
    // instead of being tied to the world by mistake.
    physdk::Actor* OtherBody = nullptr;
    if (Other)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Other);
        OtherBody = Object ? Object->GetSDKActor(Part) : nullptr;
        if (!OtherBody)
            return -1;
    }
    FSceneLock Lock(Wrapper);
    physdk::Joint* Joint = CreateD6JointFromSetup(Setup, &Own, OtherBody, false);
    if (!Joint)
        return -1;
    // Filling the first hole leaves the other indexes as they are. With {a, null, c} the new joint
    // gets index 1; with {a, b, c} it is appended as 3.
    const auto Free = std::find(Joints.begin(), Joints.end(), nullptr);
    if (Free != Joints.end())
    {
        *Free = Joint;
        return int32_t(Free - Joints.begin());
    }
    Joints.push_back(Joint);
    return int32_t(Joints.size()) - 1;
}

void ReleaseJointInList(std::vector<physdk::Joint*>& Joints, FPhysicsSceneWrapper* Wrapper, int32_t Index)
{
    if (Index < 0 || size_t(Index) >= Joints.size() || !Joints[size_t(Index)])
        return;
    FSceneLock Lock(Wrapper);
    if (Lock.Scene)
        Lock.Scene->ReleaseJoint(*Joints[size_t(Index)]);
    // The entry is emptied, not erased, because callers hold indexes and erasing would shift those
    // behind it.
    Joints[size_t(Index)] = nullptr;
}

bool FBodyPhysicsObject::InitJoints()
{
    // Static bodies have no joints.
    if (!SDKActor || !SDKActor->IsDynamic() || !Actor)
        return true;
    // Emptying the list first lets this run again without doubling joints; AddJoint then refills
    // the holes from index 0.
    for (int32_t I = 0; I < int32_t(Joints.size()); ++I)
        ReleaseJoint(I);
    // A record that fails uses up no entry, so joint indexes can differ from record indexes: if
    // the second of three fails, the third gets index 1.
    for (const FActorConstraint& Record : Actor->Constraints)
        AddJoint(Record.Setup, Record.Other, 0);
    return true;
}

physdk::Actor* NoCollisionBodyOf(const AActor& Owner, AActor* Entry)
{
    // A null entry stands for the world, taken as the first actor in the level's full list.
    if (!Entry)
    {
        ULevel* Level = Owner.OwningLevel;
        if (!Level || Level->Actors.Lists[ActorList_All].Actors.Num() == 0)
            return nullptr;
        Entry = Level->Actors.Lists[ActorList_All].Actors[0];
    }
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Entry);
    return Object ? Object->GetSDKActor(-1) : nullptr;
}

void IgnorePair(physdk::Scene& Scene, physdk::Actor& A, physdk::Actor& B)
{
    // The present flags are read first so that setting the ignore bit keeps the pair's other
    // flags.
    const uint32_t Flags = Scene.GetActorPairFlags(A, B);
    if (!(Flags & physdk::PF_IgnorePair))
        Scene.SetActorPairFlags(A, B, Flags | physdk::PF_IgnorePair);
}

bool FBodyPhysicsObject::InitIgnoredPairs()
{
    if (!SDKActor || !Actor)
        return true;
    FSceneLock Lock(SceneWrapper);
    if (!Lock.Scene)
        return true;
    // An entry without an SDK actor at this moment is skipped and not tried again here, so the
    // other bodies should exist before this runs. The last test drops an entry that resolves to
    // this very body.
    for (AActor* Entry : Actor->NoCollisionActors)
        if (physdk::Actor* Other = NoCollisionBodyOf(*Actor, Entry); Other && Other != SDKActor)
            IgnorePair(*Lock.Scene, *SDKActor, *Other);
    return true;
}

void FBodyPhysicsObject::SyncWithActor(int32_t Mode)
{
    if (!SDKActor)
        return;
    FSceneLock Lock(SceneWrapper);
    if (SDKActor->IsDynamic() && Actor)
    {
        // The larger of the two modes wins. 1 places the body at the actor, 2 copies the body's
        // pose to the actor even for a kinematic body, and 0 decides by the body: kinematic
        // follows the actor, dynamic leads it. A call with 0 while SyncMode is 2 therefore copies
        // from the body.
        const int32_t M = std::max(Mode, SyncMode);
        const bool bKinematic = (SDKActor->GetBodyFlags() & physdk::BF_Kinematic) != 0;
        if (M == 1 || (M != 2 && bKinematic))
        {
            // The SDK actor follows the engine actor (a move for kinematic bodies).
            const bool bMove = M != 1 && bKinematic;
            // A kinematic move asks for rotation even when bSyncRotation is off.
            MoveSdkActorToActor(*SDKActor, *Actor, bSyncRotation || bMove, bMove);
        }
        else
            CopySdkPoseToActor(*SDKActor, *Actor, bSyncRotation);
    }
    // The sleep ramp of bodies the SDK never puts to sleep by itself.
    if (!(Settings.BodyFlags & BodyFlag_NeverSleep) || SDKActor->IsSleeping() || !SDKActor->IsDynamic())
        return;
    bool bActive;
    if (Settings.BodyFlags & BodyFlag_EnergySleep)
        bActive = SDKActor->ComputeKineticEnergy() > Settings.SleepEnergyThreshold;
    else
    {
        // Velocities in SDK units against the settings as stored (the engine's mix).
        const physdk::Vec3 V = SDKActor->GetLinearVelocity();
        const physdk::Vec3 W = SDKActor->GetAngularVelocity();
        bActive = V.LengthSquared() > Settings.SleepLinearVelocity * Settings.SleepLinearVelocity ||
                  W.LengthSquared() > Settings.SleepAngularVelocity * Settings.SleepAngularVelocity;
    }
    // Activity restarts the ramp. As the timer then equals WakeUpCounter, the extra damping below
    // is zero and the body returns to its plain LinearDamping.
    if (bActive)
        SleepTimer = Settings.WakeUpCounter;
    // The ramp has run out, so the sleep that the descriptor's zero thresholds prevented is
    // applied by hand.
    if (SleepTimer <= 0.0f)
    {
        SDKActor->PutToSleep();
        SleepTimer = 0.0f;
        return;
    }
    // Damping grows linearly while the timer falls. With LinearDamping 0.1, SleepDamping 4,
    // WakeUpCounter 2 and 0.5 left, it is 0.1 + 4 * 1.5 / 2 = 3.1. The test keeps the division
    // away from zero.
    if (Settings.WakeUpCounter > 0.0f)
        SDKActor->SetLinearDamping(Settings.LinearDamping + Settings.SleepDamping *
                                                                (Settings.WakeUpCounter - SleepTimer) /
                                                                Settings.WakeUpCounter);
    SleepTimer -= SceneWrapper ? SceneWrapper->GetLastStep() : 0.0f;
}

void FBodyPhysicsObject::WakeUp(float Counter)
{
    if (!SDKActor)
        return;
    // A counter of zero or less is a request to sleep.
    if (Counter > 0.0f)
        SDKActor->WakeUp(Counter);
    else
        SDKActor->PutToSleep();
}

// Callers must have checked SDKActor. It renews the endless wake counter but not SleepTimer, so a
// push too weak to pass the activity test does not restart the ramp.
void FBodyPhysicsObject::WakeAfterPush()
{
    if (Settings.BodyFlags & BodyFlag_NeverSleep)
        SDKActor->WakeUp(FLT_MAX);
}

void FBodyPhysicsObject::AddForce(const FVector& Force)
{
    if (!SDKActor)
        return;
    FSceneLock Lock(SceneWrapper);
    // The force goes in without the 0.01 scale used for lengths. Static and kinematic bodies get
    // none.
    if (SDKActor->IsDynamic() && !(SDKActor->GetBodyFlags() & physdk::BF_Kinematic))
        SDKActor->AddForce(physdk::Vec3(Force.X, Force.Y, Force.Z), physdk::Force);
    WakeAfterPush();
}

void FBodyPhysicsObject::AddForceInMode(const FVector& Force, int32_t Mode, bool bLocal)
{
    if (!SDKActor || !SDKActor->IsDynamic())
        return;
    FSceneLock Lock(SceneWrapper);
    AddActorForce(Force, SDKActor, Mode, bLocal ? 7 : 0);
    WakeAfterPush();
}

void FBodyPhysicsObject::AddForceAtPosition(const FVector& Force, int32_t Mode, bool bLocal, const FVector& Position,
                                            bool bPositionLocal)
{
    if (!SDKActor || !SDKActor->IsDynamic())
        return;
    FSceneLock Lock(SceneWrapper);
    AddActorForceAtPosition(bLocal ? 7 : 0, SDKActor, Force, Mode, Position, bPositionLocal);
    WakeAfterPush();
}

void FBodyPhysicsObject::AddTorque(const FVector& Torque, int32_t Mode, bool bLocal)
{
    if (!SDKActor || !SDKActor->IsDynamic())
        return;
    FSceneLock Lock(SceneWrapper);
    AddActorTorque(Torque, SDKActor, Mode, bLocal ? 7 : 0);
    WakeAfterPush();
}

void FBodyPhysicsObject::SetLinearVelocity(const FVector& Velocity, bool bWorldSpace)
{
    if (!SDKActor)
        return;
    FSceneLock Lock(SceneWrapper);
    // Velocities become metres per second. A local vector is then turned into world space by the
    // pose, whose columns are the body's axes.
    physdk::Vec3 V = ToSdk(Velocity);
    if (!bWorldSpace)
        V = SDKActor->GetGlobalPose().M * V;
    SDKActor->SetLinearVelocity(V);
}

void FBodyPhysicsObject::SetAngularVelocity(const FVector& Velocity, bool bWorldSpace)
{
    if (!SDKActor)
        return;
    FSceneLock Lock(SceneWrapper);
    // Not passed through ToSdk: an angular velocity contains no length to convert.
    physdk::Vec3 V(Velocity.X, Velocity.Y, Velocity.Z);
    if (!bWorldSpace)
        V = SDKActor->GetGlobalPose().M * V;
    SDKActor->SetAngularVelocity(V);
}

FVector FBodyPhysicsObject::GetLinearVelocity() const
{
    return SDKActor ? FromSdk(SDKActor->GetLinearVelocity()) : FVector();
}

void FBodyPhysicsObject::SetKinematicMode(int32_t Mode)
{
    if (!SDKActor)
        return;
    FSceneLock Lock(SceneWrapper);
    // Modes other than 1 and 2 change nothing.
    if (Mode == 1)
        SDKActor->RaiseBodyFlag(physdk::BF_Kinematic);
    else if (Mode == 2)
    {
        SDKActor->ClearBodyFlag(physdk::BF_Kinematic);
        // A body that becomes dynamic again starts its sleep ramp from the beginning, or time used
        // up earlier could put it to sleep too soon.
        SleepTimer = Settings.WakeUpCounter;
        SDKActor->WakeUp((Settings.BodyFlags & BodyFlag_NeverSleep) ? FLT_MAX : Settings.WakeUpCounter);
    }
}

// Gives 0 for no body or a static one, 1 for kinematic and 2 for dynamic; 1 and 2 are the values
// SetKinematicMode accepts.
int32_t FBodyPhysicsObject::GetMotionState() const
{
    if (!SDKActor || !SDKActor->IsDynamic())
        return 0;
    return (SDKActor->GetBodyFlags() & physdk::BF_Kinematic) ? 1 : 2;
}

int32_t FBodyPhysicsObject::SetSyncMode(int32_t Mode)
{
    // The old mode is returned so that a caller can put it back after a temporary change.
    const int32_t Previous = SyncMode;
    SyncMode = Mode;
    return Previous;
}

FCoords FBodyPhysicsObject::GetBodyPose(int32_t& OutBone, bool& bOutKinematic) const
{
    // A single rigid body has no bones, hence -1. Without a body the pose counts as kinematic.
    OutBone = -1;
    FCoords Coords;
    if (!SDKActor)
    {
        bOutKinematic = true;
        return Coords;
    }
    const physdk::Mat34 Pose = SDKActor->GetGlobalPose();
    Coords.Origin = FromSdk(Pose.t);
    const physdk::Vec3 X = Pose.M.Column(0), Y = Pose.M.Column(1), Z = Pose.M.Column(2);
    Coords.XAxis = FVector(X.x, X.y, X.z);
    Coords.YAxis = FVector(Y.x, Y.y, Y.z);
    Coords.ZAxis = FVector(Z.x, Z.y, Z.z);
    bOutKinematic = (SDKActor->GetBodyFlags() & physdk::BF_Kinematic) != 0;
    return Coords;
}

void FBodyPhysicsObject::SetQueryable(bool bQueryable)
{
    if (!SDKActor)
        return;
    // With a private group one bit in the wrapper's mask covers the whole body, such as 0x20 for
    // group 5, and no shape is touched. Group 0 has no bit of its own, so there the shapes are
    // switched one by one, leaving triggers alone.
    if (CollisionGroup && SceneWrapper)
    {
        SceneWrapper->EnabledIdsMask = bQueryable ? (SceneWrapper->EnabledIdsMask | (1u << CollisionGroup))
                                                  : (SceneWrapper->EnabledIdsMask & ~(1u << CollisionGroup));
        return;
    }
    FSceneLock Lock(SceneWrapper);
    for (uint32_t I = 0; I < SDKActor->GetNbShapes(); ++I)
    {
        physdk::Shape* Shape = SDKActor->GetShapes()[I];
        if (!(Shape->GetFlags() & physdk::SF_TriggerMask))
            Shape->SetFlag(physdk::SF_DisableRaycasting, !bQueryable);
    }
}

void FBodyPhysicsObject::SetCollisionDisabled(bool bDisabled)
{
    if (!SDKActor)
        return;
    if (bDisabled)
        SDKActor->RaiseActorFlag(physdk::AF_DisableCollision | physdk::AF_DisableResponse);
    else
        SDKActor->ClearActorFlag(physdk::AF_DisableCollision | physdk::AF_DisableResponse);
}

void FBodyPhysicsObject::CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t)
{
    if (SDKActor)
        Out.push_back(SDKActor);
}

bool FBodyPhysicsObject::LineCheck(const FVector& Start, const FVector& Ray, uint32_t GroupsFilter,
                                   uint32_t QueryFlags, FVector* OutPoint, FVector* OutNormal, float* OutDistance)
{
    // A ray this short has no usable direction, and normalising it would divide by a length near
    // zero.
    if (!SDKActor || (std::fabs(Ray.X) < 0.0001f && std::fabs(Ray.Y) < 0.0001f && std::fabs(Ray.Z) < 0.0001f))
        return false;
    // Kept in engine units, since only its direction and length matter. A ray of 500 units gives a
    // unit direction and a MaxDist of 5 metres.
    const physdk::Vec3 R = ToSdk(Ray, 1.0f);
    const float Length = R.Length();
    physdk::Ray SdkRay{ToSdk(Start), R * (1.0f / Length)};
    float MaxDist = Length * 0.01f;
    const uint32_t Hint = (QueryFlags & 0x10) ? 0u : (QueryFlags & 0x4) ? 215u : 86u;
    bool bHit = false;
    for (uint32_t I = 0; I < SDKActor->GetNbShapes(); ++I)
    {
        // Flag 0x10 asks only whether something is hit, so the first hit ends the search and need
        // not be the nearest.
        if ((QueryFlags & 0x10) && bHit)
            break;
        physdk::Shape* Shape = SDKActor->GetShapes()[I];
        // A filter of 0 accepts every shape; otherwise one shared bit is enough.
        if (GroupsFilter && !(GroupsFilter & Shape->GetGroupsMask().Bits0))
            continue;
        physdk::RaycastHit Hit;
        if (!Shape->Raycast(SdkRay, MaxDist, Hint, Hit))
            continue;
        bHit = true;
        // Shortening the ray to the last hit means a later shape can only report a nearer one, so
        // the outputs end with the closest.
        MaxDist = Hit.Distance;
        if (OutPoint)
            *OutPoint = FromSdk(Hit.WorldImpact);
        if (OutNormal)
            *OutNormal = FVector(Hit.WorldNormal.x, Hit.WorldNormal.y, Hit.WorldNormal.z);
        if (OutDistance)
            *OutDistance = Hit.Distance * 100.0f;
    }
    return bHit;
}
