/*
 * Builds and runs a rag-doll: SDK actors for the mesh's bone shape sets, D6 joints between them,
 * and a separate capsule actor that follows the engine actor. Bodies runs parallel to the mesh's
 * BoneShapeSets, so an entry may lack an SDK actor and loops have to test for it. SyncWithActor
 * passes poses between engine and SDK in the direction KinematicState selects, then handles sleep
 * and stretched joints. SetBonesKinematic changes bodies and then refreshes that state. SDK
 * objects are touched under the scene lock, and the destructor releases them unless
 * ForgetSDKObjects has dropped them first.
 */
#include "physics/ragdoll/SkeletalPhysicsObject.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/joints/ConstraintJoints.h"
#include "physics/joints/JointTuning.h"
#include "object/objects/Class.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Tuning of the frame update's joint separation pass.
constexpr float SeparationThreshold = 0.02f;
constexpr float CcdFactor = 1.5f;
constexpr bool bDirectionTest = true;
// While this is true, SyncWithActor adjusts the thresholds for every valid joint, including those
// closer than SeparationThreshold.
constexpr bool bAlwaysAdjust = true;
constexpr bool bCollisionToggle = true;
constexpr bool bCcdAdjust = true;

// Given to bodies while they are kinematic, in place of the value saved in CcdMotionThreshold.
constexpr float KinematicCcdThreshold = 10000.0f;

bool IsKinematic(const physdk::Actor& A)
{
    return (A.GetBodyFlags() & physdk::BF_Kinematic) != 0;
}

physdk::Mat34 PoseOfFrame(const FCoords& Frame)
{
    // The frame's axes are the columns of the rotation.
    physdk::Mat34 Pose;
    const FVector& X = Frame.XAxis;
    const FVector& Y = Frame.YAxis;
    const FVector& Z = Frame.ZAxis;
    // An X axis of (0, 1, 0) puts 0, 1 and 0 into the first elements of the three rows. Only the
    // origin goes through ToSdk; the axes are copied unchanged.
    Pose.M.Row[0] = physdk::Vec3(X.X, Y.X, Z.X);
    Pose.M.Row[1] = physdk::Vec3(X.Y, Y.Y, Z.Y);
    Pose.M.Row[2] = physdk::Vec3(X.Z, Y.Z, Z.Z);
    Pose.t = ToSdk(Frame.Origin);
    return Pose;
}

// The capsule's groups: words 2 and 3 by the kind of pawn the actor is.
physdk::GroupsMask CapsuleGroups(const AActor& Actor)
{
    physdk::GroupsMask Mask{5, 0, 0, 0};
    // The walk goes from the actor's own class towards the base, so a subclass inherits the groups
    // of its nearest named ancestor. An actor with none of these names keeps {5, 0, 0, 0}.
    for (const UClass* Class = Actor.GetClass(); Class; Class = Class->GetSuperClass())
    {
        const FName Name = Class->GetFName();
        if (Name == FName(u"PawnSpy"))
            return {5, 0, 1, 1};
        if (Name == FName(u"PawnMerc") || Name == FName(u"NPCPawn"))
            return {5, 0, 4, 2};
    }
    return Mask;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

USkeletalMesh* FSkeletalPhysicsObject::Mesh() const
{
    return Actor ? Cast<USkeletalMesh>(Actor->GetMesh()) : nullptr;
}

USkeletalMeshInstance* FSkeletalPhysicsObject::Instance() const
{
    USkeletalMesh* Skeletal = Mesh();
    return Skeletal ? Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Skeletal, Actor)) : nullptr;
}

FSkeletalPhysicsObject::FSkeletalPhysicsObject(AActor* InActor, FPhysicsSceneWrapper* InWrapper, int32_t SceneMode)
    : FPhysicsObject(InActor, InWrapper, 0)
{
    CapsuleShapeDesc.Type = physdk::ShapeCapsule;
    CapsuleShapeDesc.Radius = 1.0f;
    CapsuleShapeDesc.Height = 1.0f;
    BodyDesc.WakeUpCounter = 0.4f;
    BodyDesc.AngularDamping = 0.05f;
    BodyDesc.SolverIterationCount = 4;
    BodyDesc.SleepEnergyThreshold = 0.005f;
    FSceneLock Lock(SceneWrapper);
    if (!Actor)
        return;
    CapsuleShapeDesc.Groups = CapsuleGroups(*Actor);
    KinematicState = Actor->PhysicsType == PT_Kinematic ? KS_AllKinematic : KS_AllDynamic;
    // The group has to be allocated before it is copied into the capsule's descriptor below and
    // into the bone shapes in BuildBodies. Both copies take the low 16 bits.
    if (Actor->PhysicsGroups.Flags & CGF_PrivateGroup)
        CollisionGroup = AllocateCollisionGroup();
    CapsuleShapeDesc.Group = uint16_t(CollisionGroup);
    BodyDesc.Flags |= 0x7E; // the capsule neither moves nor turns by itself
    BodyDesc.Mass = 0.0001f;
    BodyDesc.MassSpaceInertia = physdk::Vec3(1, 1, 1);
    // Replaces the 0.4 set above. A counter this large does not run out in practice, so the
    // capsule stays awake.
    BodyDesc.WakeUpCounter = FLT_MAX;
    // The descriptor points at this object's own members, so a copied or moved object would still
    // refer to the old one's descriptors.
    CapsuleActorDesc.Body = &BodyDesc;
    CapsuleActorDesc.Shapes = {&CapsuleShapeDesc};
    CapsuleActorDesc.UserData = Actor;
    CapsuleActorDesc.Group = (Actor->PhysicsGroups.Flags & CGF_ActorGroup1) ? 1 : 0;
    USkeletalMesh* Skeletal = Mesh();
    USkeletalMeshInstance* Inst = Instance();
    if (Skeletal && Inst && Lock.Scene)
        BuildBodies(*Skeletal, *Inst, SceneMode);
    // The fallback when no bodies could be built. SetCollisionCapsule takes the scene lock again
    // while this constructor still holds it, so the lock has to allow nesting.
    if (!HasBodies() && Lock.Scene)
        SetCollisionCapsule(FVector(0, 0, 0), FVector(0, 0, 1), 300.0f, 100.0f);
}

// Works in passes that depend on each other: create the bodies, link each to its parent body, join
// them, exclude pairs from contact, balance the masses, and register last. Parents need their own
// pass because a parent's set may come later in the list than its child's.
void FSkeletalPhysicsObject::BuildBodies(USkeletalMesh& Skeletal, USkeletalMeshInstance& Inst, int32_t SceneMode)
{
    physdk::Scene& Scene = *SceneWrapper->GetScene();
    const TArray<FSkeletonBone>& Bones = Skeletal.Skeleton.SkeletonBones;
    Inst.ComputeMeshToWorld(Actor);
    std::vector<FCoords> World;
    ComputeBoneWorldPoses(Inst, Skeletal, World);

    const int32_t Count = Skeletal.BoneShapeSets.Num();
    // One record per shape set, kept even when no actor is created, because the mesh's
    // ShapeSettings and the joints refer to bodies by index.
    Bodies.assign(size_t(Count), FSkeletalBody{});
    auto BoneIndexOf = [&](FName Name) {
        for (int32_t B = 0; B < Bones.Num(); ++B)
            if (Bones[B].Name == Name)
                return B;
        return -1;
    };
    FPrimitiveShapeOptions Options = ShapeOptionsOfActor(Actor, Actor->PhysicsType, Actor->BodySettings);
    Options.Group = uint16_t(CollisionGroup);
    Options.bActorCcd = true;
    Options.CookingOption = 1;
    const physdk::BodyDesc Template = BodyDescFromSettings(Actor->BodySettings);
    for (int32_t I = 0; I < Count; ++I)
    {
        const FBoneShapeSet& Set = Skeletal.BoneShapeSets[I];
        const int32_t Bone = Set.Bone == FName() ? -1 : BoneIndexOf(Set.Bone);
        bool bShared = false;
        // Two sets naming the same bone cancel each other: if sets 0 and 2 share a bone, neither
        // gets a body. This keeps bone names unique among the bodies, which FindBodyByBoneName and
        // the parent search rely on.
        for (int32_t J = 0; J < Count; ++J)
            bShared |= J != I && Skeletal.BoneShapeSets[J].Bone == Set.Bone;
        if (Bone < 0 || bShared)
            continue;
        // The body of the bone's primitives at the bone's frame.
        physdk::ActorDesc Desc;
        FShapeDescList Storage;
        Desc.UserData = Actor;
        Desc.Group = 1;
        if (Actor->PhysicsGroups.Flags & CGF_ActorFlag2)
            Desc.Flags |= physdk::AF_DisableResponse;
        if (!AddPrimitiveShapes(SceneWrapper, Desc, Storage, Set.Shapes, Options))
            continue;
        // A copy per bone, so the kinematic flag and mass set here do not reach Template. Desc
        // holds a pointer to it, so it must live until CreateActor has run.
        physdk::BodyDesc Body = Template;
        if (Actor->PhysicsType == PT_Kinematic)
            Body.Flags |= physdk::BF_Kinematic;
        Desc.Body = &Body;
        Desc.Density = 0.0f;
        // These values serve creation only; UpdateMassFromShapes is called right after it to
        // derive the mass from the shapes.
        Body.Mass = 1.0f;
        Body.MassSpaceInertia = physdk::Vec3(1, 1, 1);
        Desc.GlobalPose = PoseOfFrame(World[size_t(Bone)]);
        if (!Desc.IsValid())
            continue;
        physdk::Actor* SdkActor = Scene.CreateActor(Desc);
        if (!SdkActor)
            continue;
        SdkActor->UpdateMassFromShapes(1000.0f, 0.0f);
        // The last body created leaves its count here, and SetSolverIterations later uses it as
        // the base value for all bodies.
        BodyDesc.SolverIterationCount = SdkActor->GetSolverIterationCount();
        FSkeletalBody& Record = Bodies[size_t(I)];
        // Saved before the kinematic override below, so that SetBodyKinematic can restore it and
        // SyncWithActor can add to it.
        Record.CcdMotionThreshold = SdkActor->GetCcdMotionThreshold();
        if (IsKinematic(*SdkActor))
            SdkActor->SetCcdMotionThreshold(KinematicCcdThreshold);
        for (uint32_t S = 0; S < SdkActor->GetNbShapes(); ++S)
        {
            physdk::Shape* Shape = SdkActor->GetShapes()[S];
            physdk::GroupsMask Mask = Shape->GetGroupsMask();
            Mask.Bits0 &= ~(0x1u | 0x4u | 0x20u);
            Mask.Bits1 = 0;
            Shape->SetGroupsMask(Mask);
        }
        Record.SDKActor = SdkActor;
        Record.ParentIndex = -1;
        Record.BoneName = Set.Bone;
        Record.BoneIndex = Bone;
        Record.ParentBoneIndex = Bones[Bone].ParentIndex;
    }
    // Each body's parent is the body of its nearest ancestor bone.
    for (FSkeletalBody& Record : Bodies)
    {
        if (Record.BoneName == FName())
            continue;
        int32_t Bone = Record.BoneIndex;
        // Climbs until a body is found or the root is reached, which is marked by a negative
        // parent or by being its own parent. If a hand and an upper arm have bodies but the
        // forearm has none, the forearm step finds nothing and the next links the hand to the
        // upper arm.
        while (Bones[Bone].ParentIndex != Bone && Bones[Bone].ParentIndex >= 0 && Record.ParentIndex < 0)
        {
            Bone = Bones[Bone].ParentIndex;
            for (size_t K = 0; K < Bodies.size(); ++K)
                if (&Bodies[K] != &Record && Bodies[K].BoneName == Bones[Bone].Name)
                {
                    Record.ParentIndex = int32_t(K);
                    break;
                }
        }
    }
    // Joints between the bodies from the mesh's setups.
    std::vector<FConstraintSetup>& Setups = JointSetupsOfMesh(Skeletal);
    BoneJoints.assign(Setups.size(), FSkeletalJoint{});
    for (size_t J = 0; J < Setups.size(); ++J)
    {
        const FConstraintSetup& Setup = Setups[J];
        // A setup with one empty bone name is not a joint between two bodies. Those that name just
        // the first bone are picked up by InitJoints.
        if (Setup.FirstBone == FName() || Setup.SecondBone == FName() || Setup.FirstBone == Setup.SecondBone)
            continue;
        FSkeletalBody* First = FindBodyByBoneName(Setup.FirstBone);
        FSkeletalBody* Second = FindBodyByBoneName(Setup.SecondBone);
        if (!First || !Second || !First->SDKActor || !Second->SDKActor)
            continue;
        const bool bVisualise = !(SceneMode == 2 && (Setup.JointFlags & 0x2));
        FSkeletalJoint& Record = BoneJoints[J];
        Record.Joint = CreateD6JointFromSetup(Setup, First->SDKActor, Second->SDKActor, bVisualise);
        // Bodies are stored as indices from the pointer difference, which stay right as long as
        // Bodies keeps its order.
        Record.FirstBody = uint16_t(First - Bodies.data());
        Record.SecondBody = uint16_t(Second - Bodies.data());
        if (Record.Joint)
            Record.Tag = Setup.FirstBone;
    }
    // Bodies the mesh says must not touch each other.
    for (int32_t I = 0; I < Count; ++I)
    {
        if (!Bodies[size_t(I)].SDKActor)
            continue;
        // The settings are read as indices into the same list of sets. A body's own index, an
        // index past the end and an entry without an actor are passed over.
        for (uint8_t K : Skeletal.BoneShapeSets[I].ShapeSettings)
            if (int32_t(K) != I && int32_t(K) < Count && Bodies[K].SDKActor)
                IgnorePair(Scene, *Bodies[size_t(I)].SDKActor, *Bodies[K].SDKActor);
    }
    const bool bAny = std::any_of(Bodies.begin(), Bodies.end(), [](const FSkeletalBody& B) { return B.SDKActor; });
    // Leaving here keeps the object out of the wrapper's list, and bRegistered stays unset so that
    // no removal is tried later.
    if (!bAny)
        return;
    SleepDelay = Actor->BodySettings.WakeUpCounter;
    KinematicState = Actor->PhysicsType == PT_Kinematic ? KS_AllKinematic : KS_AllDynamic;
    const float Ratio = MaxMassRatioOfMesh(Skeletal);
    // A ratio of 1 or less turns balancing off, including the 0 that MaxMassRatioOfMesh gives for
    // NaN.
    if (Ratio > 1.0f)
    {
        // Only bodies that have an actor take part in the balance.
        std::vector<float> Masses;
        for (const FSkeletalBody& B : Bodies)
            if (B.SDKActor)
                Masses.push_back(B.SDKActor->GetMass());
        BalanceMasses(Masses, Ratio);
        size_t M = 0;
        // Visits the bodies in the same order and with the same test as the gathering loop, so
        // each mass returns to the body it came from.
        for (const FSkeletalBody& B : Bodies)
            if (B.SDKActor)
                B.SDKActor->SetMass(Masses[M++]);
    }
    SceneWrapper->SkeletalObjects.push_back(this);
    // Removal subtracts Bodies.size() again, so the list must not change size while the object is
    // registered.
    SceneWrapper->SkeletalBodyTotal += int32_t(Bodies.size());
    bRegistered = true;
}

// Narrows the spread of masses until the heaviest is at most Ratio times the lightest, keeping
// their total. Each round adds Step to the lightest, nothing to the heaviest and a proportional
// share to those between, then scales all back. With masses 1 and 10 and ratio 5, Step is 9 / 5 *
// 0.1 = 0.18; 1.18 and 10 are scaled by 11 / 11.18 to about 1.16 and 9.84. The round limit bounds
// the work when the ratio is approached slowly.
void BalanceMasses(std::vector<float>& Masses, float Ratio)
{
    if (Masses.empty() || !(Ratio > 0.0f))
        return;
    float Total = 0.0f;
    for (float M : Masses)
        Total += M;
    for (int32_t Round = 0; Round < 10000; ++Round)
    {
        const auto [MinIt, MaxIt] = std::minmax_element(Masses.begin(), Masses.end());
        const float Min = *MinIt, Max = *MaxIt;
        // The negated comparisons also stop on NaN. Equal masses give a quotient of 1, so with the
        // caller's ratio above 1 the function returns before Min - Max could become a zero
        // divisor.
        if (!(Min > 0.0f) || !(Max / Min > Ratio))
            return;
        const float Step = (Max - Min) / Ratio * 0.1f;
        float Added = 0.0f;
        for (float& M : Masses)
        {
            const float D = (M - Max) * Step / (Min - Max);
            M += D;
            Added += D;
        }
        for (float& M : Masses)
            M *= Total / (Total + Added);
    }
}

// Releases the joints before the bodies they connect. If the wrapper is null or has no scene, as
// after ForgetSDKObjects, nothing is released.
FSkeletalPhysicsObject::~FSkeletalPhysicsObject()
{
    if (SceneWrapper && SceneWrapper->GetScene())
    {
        FSceneLock Lock(SceneWrapper);
        if (CapsuleActor)
        {
            if (Actor && Actor->msPhysics.PhysicsObject == this)
                Actor->msPhysics.PhysicsObject = nullptr;
            CapsuleActor->UserData = nullptr;
            Lock.Scene->ReleaseActor(*CapsuleActor);
            CapsuleActor = nullptr;
        }
        if (bRegistered)
        {
            auto& List = SceneWrapper->SkeletalObjects;
            if (auto It = std::find(List.begin(), List.end(), this); It != List.end())
            {
                List.erase(It);
                SceneWrapper->SkeletalBodyTotal -= int32_t(Bodies.size());
            }
        }
        for (FSkeletalJoint& Joint : BoneJoints)
            if (Joint.Joint)
                Lock.Scene->ReleaseJoint(*Joint.Joint);
        for (physdk::Joint* Joint : ConstraintJoints)
            if (Joint)
                Lock.Scene->ReleaseJoint(*Joint);
        for (FSkeletalBody& Body : Bodies)
        {
            if (!Body.SDKActor)
                continue;
            if (Actor && Actor->msPhysics.PhysicsObject == this)
                Actor->msPhysics.PhysicsObject = nullptr;
            Body.SDKActor->UserData = nullptr;
            // Has to come before the actor's release, while its shapes still exist. A cache keyed
            // by address, such as FTriangleCache, could otherwise take a later shape at the same
            // address for the old one.
            SceneWrapper->ReleaseShapesFromCaches(*Body.SDKActor);
            Lock.Scene->ReleaseActor(*Body.SDKActor);
        }
    }
    // The base gives the collision group back.
}

// Drops every SDK pointer without releasing it, for objects that this class must no longer touch.
// The wrapper's body total is corrected before Bodies is cleared, because the amount is taken from
// its size. With SceneWrapper null, the destructor then skips its own releases.
void FSkeletalPhysicsObject::ForgetSDKObjects()
{
    if (SceneWrapper && bRegistered)
    {
        auto& List = SceneWrapper->SkeletalObjects;
        if (auto It = std::find(List.begin(), List.end(), this); It != List.end())
        {
            List.erase(It);
            SceneWrapper->SkeletalBodyTotal -= int32_t(Bodies.size());
        }
    }
    bRegistered = false;
    Bodies.clear();
    BoneJoints.clear();
    ConstraintJoints.clear();
    CapsuleActor = nullptr;
    SceneWrapper = nullptr;
}

// ---------------------------------------------------------------------------
// Frame update, wake and push

bool FSkeletalPhysicsObject::IsAwake()
{
    // The first body answers for the whole rag-doll.
    return HasBodies() && !Bodies[0].SDKActor->IsSleeping();
}

void FSkeletalPhysicsObject::SyncWithActor(int32_t)
{
    if (!Actor || !SceneWrapper)
        return;
    FSceneLock Lock(SceneWrapper);
    const bool bBodies = HasBodies();
    // A fully dynamic rag-doll leads its actor through body 0. This comes before the capsule is
    // placed, so the capsule uses the position just copied.
    if (bBodies && KinematicState == KS_AllDynamic)
        CopySdkPoseToActor(*Bodies[0].SDKActor, *Actor, false);
    if (CapsuleActor)
    {
        const bool bKinematic = IsKinematic(*CapsuleActor);
        // The flag is lifted while the pose is set directly and raised again afterwards, so the
        // capsule ends in the mode it had.
        if (bKinematic)
            CapsuleActor->ClearBodyFlag(physdk::BF_Kinematic);
        CapsuleActor->SetGlobalPose(EnginePoseToSdk(Actor->msPosition.Location, Actor->msPosition.Rotation));
        if (bKinematic)
            CapsuleActor->RaiseBodyFlag(physdk::BF_Kinematic);
    }
    USkeletalMeshInstance* Inst = Instance();
    if (bBodies && KinematicState != KS_AllDynamic && Inst)
    {
        // Kinematic bodies follow their animated bones.
        Inst->PoseIfStale(Actor);
        for (FSkeletalBody& Body : Bodies)
        {
            // In the mixed state the dynamic bodies are left to the simulation. A bone index
            // beyond the current pose array has no pose to follow and is passed over.
            if (!Body.SDKActor || !IsKinematic(*Body.SDKActor) || Body.BoneIndex >= Inst->MeshBoneCoords.Num())
                continue;
            FCoords World;
            Inst->MeshCoordsToWorld(Inst->MeshBoneCoords[Body.BoneIndex].Concatenate(UnitCoords), World);
            Body.SDKActor->MoveGlobalPose(PoseOfFrame(World));
        }
    }
    if (KinematicState == KS_AllKinematic || !bBodies)
        return;
    const FBodySettings& S = Actor->BodySettings;
    // Bodies with this flag are woken with FLT_MAX, so the SDK's own counter does not send them to
    // sleep. This block does it instead: SleepDelay falls by the last step while the rag-doll is
    // calm, and at zero all bodies are put to sleep together.
    if ((S.BodyFlags & BodyFlag_NeverSleep) && !Bodies[0].SDKActor->IsSleeping())
    {
        bool bActive = false;
        // With the energy flag the bodies' summed energy decides. Without it, one body above
        // either speed limit keeps the whole rag-doll active; squared speeds are compared with
        // squared limits to avoid the root.
        if (S.BodyFlags & BodyFlag_EnergySleep)
        {
            float Energy = 0.0f;
            for (const FSkeletalBody& B : Bodies)
                if (B.SDKActor)
                    Energy += B.SDKActor->ComputeKineticEnergy();
            bActive = Energy > S.SleepEnergyThreshold;
        }
        else
            for (const FSkeletalBody& B : Bodies)
                if (B.SDKActor && (B.SDKActor->GetLinearVelocity().LengthSquared() >
                                       S.SleepLinearVelocity * S.SleepLinearVelocity ||
                                   B.SDKActor->GetAngularVelocity().LengthSquared() >
                                       S.SleepAngularVelocity * S.SleepAngularVelocity))
                    bActive = true;
        if (bActive)
            SleepDelay = S.WakeUpCounter;
        // Records without an actor are skipped by the ramp.
        if (SleepDelay <= 0.0f)
        {
            for (FSkeletalBody& B : Bodies)
                if (B.SDKActor)
                    B.SDKActor->PutToSleep();
            SleepDelay = 0.0f;
        }
        else
        {
            // Raises the damping as the delay runs out, and the test also avoids dividing by zero.
            // With a counter of 2, 0.5 left, base damping 0.1 and sleep damping 4, the result is
            // 0.1 + 1.5 * 4 / 2 = 3.1. A full delay gives the base value.
            if (S.WakeUpCounter > 0.0f)
                for (FSkeletalBody& B : Bodies)
                    if (B.SDKActor)
                        B.SDKActor->SetLinearDamping(S.LinearDamping + (S.WakeUpCounter - SleepDelay) *
                                                                           S.SleepDamping / S.WakeUpCounter);
            SleepDelay -= SceneWrapper->GetLastStep();
        }
    }
    // Joints pulled apart: more continuous collision, and the second body
    // stops colliding until they close again.
    for (const FSkeletalJoint& Joint : BoneJoints)
    {
        if (!Joint.Joint || Joint.FirstBody >= Bodies.size() || Joint.SecondBody >= Bodies.size())
            continue;
        const float Sep = JointSeparation(*Joint.Joint, SeparationThreshold, bDirectionTest ? 0.5f : -1.0f);
        FSkeletalBody& First = Bodies[Joint.FirstBody];
        FSkeletalBody& Second = Bodies[Joint.SecondBody];
        if (bCcdAdjust && (bAlwaysAdjust || Sep > SeparationThreshold))
        {
            // A separation of 0.04 adds 0.2 * 1.5 = 0.3; the absolute value keeps the root defined
            // for a negative one. The sum starts from the saved threshold, so it does not grow
            // from update to update. A body in several joints keeps the value of the last one
            // processed.
            const float Extra = std::sqrt(std::fabs(Sep)) * CcdFactor;
            if (First.SDKActor)
                First.SDKActor->SetCcdMotionThreshold(Extra + First.CcdMotionThreshold);
            if (Second.SDKActor)
                Second.SDKActor->SetCcdMotionThreshold(Extra + Second.CcdMotionThreshold);
        }
        if (bCollisionToggle && Second.SDKActor)
        {
            if (Sep > SeparationThreshold)
                Second.SDKActor->RaiseActorFlag(physdk::AF_DisableCollision);
            else
                Second.SDKActor->ClearActorFlag(physdk::AF_DisableCollision);
        }
    }
}

// A positive counter wakes the capsule and all bodies for that long; zero or less puts them to
// sleep at once.
void FSkeletalPhysicsObject::WakeUp(float Counter)
{
    FSceneLock Lock(SceneWrapper);
    auto Wake = [Counter](physdk::Actor* A) {
        if (!A)
            return;
        if (Counter > 0.0f)
            A->WakeUp(Counter);
        else
            A->PutToSleep();
    };
    Wake(CapsuleActor);
    for (FSkeletalBody& Body : Bodies)
        Wake(Body.SDKActor);
}

// Keeps rag-dolls that manage their own sleep awake after a push; for the others the SDK's normal
// waking applies.
void FSkeletalPhysicsObject::WakeAfterPush()
{
    if (Actor && (Actor->BodySettings.BodyFlags & BodyFlag_NeverSleep))
        WakeUp(FLT_MAX);
}

// Every dynamic, non-kinematic body receives the full force, not a share, so three bodies get
// three times Force in total. The inner block ends the lock before WakeAfterPush, which takes it
// for itself.
void FSkeletalPhysicsObject::AddForce(const FVector& Force)
{
    if (KinematicState == KS_AllKinematic || !HasBodies())
        return;
    {
        FSceneLock Lock(SceneWrapper);
        for (FSkeletalBody& Body : Bodies)
            if (Body.SDKActor && Body.SDKActor->IsDynamic() && !IsKinematic(*Body.SDKActor))
                Body.SDKActor->AddForce(physdk::Vec3(Force.X, Force.Y, Force.Z), physdk::Force);
    }
    WakeAfterPush();
}

// A negative BoneIndex selects all bodies, otherwise the one on that bone. Kinematic bodies are
// left out, and a bone without a body makes the push a no-op apart from the wake.
void FSkeletalPhysicsObject::AddBodyForce(const FVector& Force, int32_t Mode, int32_t AxisCode, int32_t BoneIndex)
{
    if (KinematicState == KS_AllKinematic || !HasBodies())
        return;
    {
        FSceneLock Lock(SceneWrapper);
        for (FSkeletalBody& Body : Bodies)
            if (Body.SDKActor && !IsKinematic(*Body.SDKActor) && (BoneIndex < 0 || Body.BoneIndex == BoneIndex))
                AddActorForce(Force, Body.SDKActor, Mode, AxisCode);
    }
    WakeAfterPush();
}

// Selects bodies as AddBodyForce does. With a negative BoneIndex each body gets the same force and
// the same Position, read as local or not by bPositionLocal.
void FSkeletalPhysicsObject::AddBodyForceAtPosition(const FVector& Force, int32_t Mode, int32_t AxisCode,
                                                    const FVector& Position, uint8_t bPositionLocal,
                                                    int32_t BoneIndex)
{
    if (KinematicState == KS_AllKinematic || !HasBodies())
        return;
    {
        FSceneLock Lock(SceneWrapper);
        for (FSkeletalBody& Body : Bodies)
            if (Body.SDKActor && !IsKinematic(*Body.SDKActor) && (BoneIndex < 0 || Body.BoneIndex == BoneIndex))
                AddActorForceAtPosition(AxisCode, Body.SDKActor, Force, Mode, Position, bPositionLocal != 0);
    }
    WakeAfterPush();
}

void FSkeletalPhysicsObject::AddBodyTorque(const FVector& Torque, int32_t Mode, int32_t AxisCode)
{
    if (KinematicState == KS_AllKinematic || !HasBodies())
        return;
    {
        FSceneLock Lock(SceneWrapper);
        for (FSkeletalBody& Body : Bodies)
            if (Body.SDKActor && !IsKinematic(*Body.SDKActor))
                AddActorTorque(Torque, Body.SDKActor, Mode, AxisCode);
    }
    WakeAfterPush();
}

// ---------------------------------------------------------------------------
// Queries

void FSkeletalPhysicsObject::SetQueryable(bool bQueryable)
{
    // A rag-doll with its own group is switched by one bit in the wrapper's mask, without visiting
    // its shapes. The bit is the group modulo 32, so groups 5 and 37 share one. Group 0 is not
    // specific to a rag-doll, so its shapes are switched one by one below.
    if (CollisionGroup & 0xFFFF)
    {
        if (SceneWrapper)
        {
            const uint32_t Bit = 1u << (CollisionGroup % 32);
            SceneWrapper->EnabledIdsMask =
                bQueryable ? (SceneWrapper->EnabledIdsMask | Bit) : (SceneWrapper->EnabledIdsMask & ~Bit);
        }
        return;
    }
    FSceneLock Lock(SceneWrapper);
    if (CapsuleActor)
        SetShapesRaycastable(*CapsuleActor, bQueryable);
    for (FSkeletalBody& Body : Bodies)
        if (Body.SDKActor)
            SetShapesRaycastable(*Body.SDKActor, bQueryable);
}

FName FSkeletalPhysicsObject::GetBoneNameOfActor(physdk::Actor* SdkActor)
{
    // Records without an actor hold null, so the null test keeps a null argument from matching one
    // of them.
    for (const FSkeletalBody& Body : Bodies)
        if (SdkActor && Body.SDKActor == SdkActor)
            return Body.BoneName;
    return FName();
}

int32_t FSkeletalPhysicsObject::GetBoneIndexOfShape(const physdk::Shape* Shape)
{
    if (!Shape)
        return -1;
    const physdk::Actor* Owner = &Shape->GetActor();
    for (const FSkeletalBody& Body : Bodies)
        if (Body.SDKActor == Owner)
            return Body.BoneIndex;
    return -1;
}

physdk::Actor* FSkeletalPhysicsObject::GetSDKActor(int32_t BoneIndex)
{
    // A negative index asks for the capsule, and so does any index when there are no body records;
    // the result may be null. A bone that has no body gives null, not the capsule.
    if (BoneIndex < 0 || Bodies.empty())
        return CapsuleActor;
    for (const FSkeletalBody& Body : Bodies)
        if (Body.SDKActor && Body.BoneIndex == BoneIndex)
            return Body.SDKActor;
    return nullptr;
}

// Appends to Out without clearing it. A negative index adds the capsule, when there is one, and
// all bodies; otherwise only the bone's body is added.
void FSkeletalPhysicsObject::CollectSDKActors(std::vector<physdk::Actor*>& Out, int32_t BoneIndex)
{
    if (BoneIndex < 0 && CapsuleActor)
        Out.push_back(CapsuleActor);
    for (const FSkeletalBody& Body : Bodies)
        if (Body.SDKActor && (BoneIndex < 0 || Body.BoneIndex == BoneIndex))
            Out.push_back(Body.SDKActor);
}

// Gives -1 when there are no body records and 0 when there are records but no actors. The
// capsule's mass is not counted.
float FSkeletalPhysicsObject::GetMass()
{
    if (Bodies.empty())
        return -1.0f;
    float Sum = 0.0f;
    for (const FSkeletalBody& Body : Bodies)
        if (Body.SDKActor)
            Sum += Body.SDKActor->GetMass();
    return Sum;
}

// Follows the same -1 and 0 convention as GetMass.
float FSkeletalPhysicsObject::GetKineticEnergy()
{
    if (Bodies.empty())
        return -1.0f;
    float Sum = 0.0f;
    for (const FSkeletalBody& Body : Bodies)
        if (Body.SDKActor)
            Sum += Body.SDKActor->ComputeKineticEnergy();
    return Sum;
}

// Returns a pointer into Bodies, valid until that list changes. An empty name can match a record
// left without an actor, so callers have to test the name or SDKActor.
FSkeletalBody* FSkeletalPhysicsObject::FindBodyByBoneName(FName Bone)
{
    for (FSkeletalBody& Body : Bodies)
        if (Body.BoneName == Bone)
            return &Body;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Joints to other actors

bool FSkeletalPhysicsObject::InitJoints()
{
    if (Bodies.empty())
        return false;
    if (!Actor || Actor->ConstraintSwitch == 0)
        return true;
    // Old joints go first, so that calling this again does not attach the same constraints twice.
    for (int32_t I = 0; I < int32_t(ConstraintJoints.size()); ++I)
        ReleaseConstraintJoint(I);
    for (const FActorConstraint& Record : Actor->Constraints)
        AddConstraintJoint(Record.Setup, Record.Other, 0);
    if (USkeletalMesh* Skeletal = Mesh())
        for (const FConstraintSetup& Setup : JointSetupsOfMesh(*Skeletal))
            if (Setup.FirstBone != FName() && Setup.SecondBone == FName())
                AddConstraintJoint(Setup, nullptr, 0);
    return true;
}

// Returns the joint's slot in ConstraintJoints, or -1 when a body is missing or creation fails. If
// Other is given but has no body, the call fails instead of passing null on, which is how a joint
// without a second actor is requested.
int32_t FSkeletalPhysicsObject::AddConstraintJoint(const FConstraintSetup& Setup, AActor* Other, int32_t OtherBone)
{
    physdk::Actor* OtherBody = nullptr;
    if (Other)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Other);
        OtherBody = Object ? Object->GetSDKActor(OtherBone) : nullptr;
        if (!OtherBody)
            return -1;
    }
    FSkeletalBody* Body = FindBodyByBoneName(Setup.FirstBone);
    if (!Body || !Body->SDKActor)
        return -1;
    FSceneLock Lock(SceneWrapper);
    physdk::Joint* Joint = CreateD6JointFromSetup(Setup, Body->SDKActor, OtherBody, true);
    if (!Joint)
        return -1;
    // Released slots are reused and the list is never compacted here, so indices already handed
    // out keep naming the same joints.
    const auto Free = std::find(ConstraintJoints.begin(), ConstraintJoints.end(), nullptr);
    if (Free != ConstraintJoints.end())
    {
        *Free = Joint;
        return int32_t(Free - ConstraintJoints.begin());
    }
    ConstraintJoints.push_back(Joint);
    return int32_t(ConstraintJoints.size()) - 1;
}

void FSkeletalPhysicsObject::ReleaseConstraintJoint(int32_t Index)
{
    ReleaseJointInList(ConstraintJoints, SceneWrapper, Index);
}

// ---------------------------------------------------------------------------
// Kinematic chains

void FSkeletalPhysicsObject::SetBodyKinematic(int32_t Mode, int32_t Index)
{
    // Mode 1 makes the body kinematic and mode 2 makes it dynamic again; other modes and invalid
    // indices change nothing. KinematicState is not updated here, so callers finish with
    // RefreshKinematicState.
    if (Index < 0 || size_t(Index) >= Bodies.size() || !Bodies[size_t(Index)].SDKActor || !Actor)
        return;
    FSkeletalBody& Body = Bodies[size_t(Index)];
    const bool bFlag16 = (Actor->PhysicsGroups.Flags & CGF_KinematicFlag) != 0;
    if (Mode == 1)
    {
        Body.SDKActor->RaiseBodyFlag(physdk::BF_Kinematic);
        Body.SDKActor->SetCcdMotionThreshold(KinematicCcdThreshold);
        if (bFlag16)
            Body.SDKActor->RaiseActorFlag(physdk::AF_ContactModification);
    }
    else if (Mode == 2)
    {
        Body.SDKActor->ClearBodyFlag(physdk::BF_Kinematic);
        Body.SDKActor->SetCcdMotionThreshold(Body.CcdMotionThreshold);
        if (bFlag16)
            Body.SDKActor->ClearActorFlag(physdk::AF_ContactModification);
        const FBodySettings& S = Actor->BodySettings;
        // Comes after the kinematic flag is cleared, so the body starts simulating straight away,
        // with the same counter rule as SetBodyWakeCounter.
        Body.SDKActor->WakeUp((S.BodyFlags & BodyFlag_NeverSleep) ? FLT_MAX : S.WakeUpCounter);
    }
}

// Finds children by scanning Bodies for this parent index and recurses into each. It ends because
// BuildBodies links bodies upwards to ancestor bones, which gives no cycles.
void FSkeletalPhysicsObject::ApplyToSubTree(int32_t Mode, int32_t Index)
{
    SetBodyKinematic(Mode, Index);
    for (size_t K = 0; K < Bodies.size(); ++K)
        if (Bodies[K].ParentIndex == Index && int32_t(K) != Index)
            ApplyToSubTree(Mode, int32_t(K));
}

// An empty name means body 0, and ParentSteps is then ignored. Otherwise the named body, or its
// whole subtree, is changed, and then up to ParentSteps ancestors, each without its other
// children. For a hand with ParentSteps 2, the forearm and upper arm bodies follow, and the climb
// stops early at a body without a parent.
void FSkeletalPhysicsObject::SetBonesKinematic(int32_t Mode, FName Bone, bool bSubTree, int32_t ParentSteps)
{
    FSceneLock Lock(SceneWrapper);
    if (Bone == FName())
    {
        if (!Bodies.empty())
            bSubTree ? ApplyToSubTree(Mode, 0) : SetBodyKinematic(Mode, 0);
    }
    else
    {
        if (FSkeletalBody* Body = FindBodyByBoneName(Bone))
        {
            const int32_t Index = int32_t(Body - Bodies.data());
            bSubTree ? ApplyToSubTree(Mode, Index) : SetBodyKinematic(Mode, Index);
        }
        FName Current = Bone;
        for (int32_t Step = 0; Step < ParentSteps; ++Step)
        {
            const FSkeletalBody* Child = nullptr;
            for (const FSkeletalBody& B : Bodies)
                if (B.BoneName == Current && B.ParentIndex >= 0)
                {
                    Child = &B;
                    break;
                }
            if (!Child)
                break;
            Current = Bodies[size_t(Child->ParentIndex)].BoneName;
            SetBodyKinematic(Mode, Child->ParentIndex);
        }
    }
    RefreshKinematicState();
}

// Derives the state from the SDK flags and restarts the sleep delay. With no actors at all the
// result is KS_AllKinematic, which makes the force methods return early.
void FSkeletalPhysicsObject::RefreshKinematicState()
{
    if (Actor)
        SleepDelay = Actor->BodySettings.WakeUpCounter;
    bool bAnyKinematic = false, bAnyDynamic = false;
    for (const FSkeletalBody& B : Bodies)
        if (B.SDKActor)
            (IsKinematic(*B.SDKActor) ? bAnyKinematic : bAnyDynamic) = true;
    KinematicState = !bAnyDynamic ? KS_AllKinematic : !bAnyKinematic ? KS_AllDynamic : KS_Mixed;
}

// ---------------------------------------------------------------------------
// Drives

void FSkeletalPhysicsObject::SetJointDrives(uint32_t Mask, const FDriveRequest& Values, FName Tag)
{
    // An empty tag applies the request to all joints. A given tag applies it to the first joint
    // carrying it and stops, even if others share that bone name.
    for (FSkeletalJoint& Record : BoneJoints)
    {
        if (Tag != FName() && !(Record.Tag == Tag))
            continue;
        if (Record.Joint)
            ApplyDriveRequest(Values, *Record.Joint, Mask);
        if (Tag != FName())
            break;
    }
}

// Edits the joint's current description and loads it back, so drives that Mask does not select
// keep their settings.
void FSkeletalPhysicsObject::ApplyDriveRequest(const FDriveRequest& Values, physdk::Joint& Joint, uint32_t Mask)
{
    physdk::D6JointDesc Desc = DefaultD6JointDesc();
    Joint.SaveToDesc(Desc);
    for (int Side = 0; Side < 2; ++Side)
    {
        physdk::Vec3& Axis = Desc.LocalAxis[Side];
        physdk::Vec3& Normal = Desc.LocalNormal[Side];
        if (const float L = Axis.Length(); L != 0.0f)
            Axis = Axis * (1.0f / L);
        // Makes the normal perpendicular to the axis again before reloading. For axis (1, 0, 0)
        // and normal (0.6, 0.8, 0) this leaves (0, 0.8, 0), then (0, 1, 0) at unit length. Zero
        // vectors are left alone to avoid a division by zero.
        Normal = Normal - Axis * Normal.Dot(Axis);
        if (const float L = Normal.Length(); L != 0.0f)
            Normal = Normal * (1.0f / L);
    }
    physdk::JointDriveDesc* Drives[6] = {&Desc.XDrive,     &Desc.YDrive,     &Desc.ZDrive,
                                         &Desc.SwingDrive, &Desc.TwistDrive, &Desc.SlerpDrive};
    // An empty mask switches all six drives off by clearing their type bits; spring, damping and
    // force limit stay as they were.
    if (Mask == 0)
    {
        Desc.Flags &= ~physdk::D6F_SlerpDrive;
        for (physdk::JointDriveDesc* Drive : Drives)
            Drive->DriveType &= ~0x3u;
    }
    else
    {
        uint32_t Selected = 0x1;
        if (Values.TargetKind == 1)
        {
            Desc.DriveLinearVelocity = ToSdk(Values.Target);
            Selected = 0x2;
        }
        else if (Values.TargetKind == 2)
        {
            Desc.DriveAngularVelocity = ToSdk(Values.Target, 1.0f);
            Selected = 0x2;
        }
        else
        {
            Desc.DrivePosition = ToSdk(Values.Target);
            Desc.DriveOrientation =
                physdk::Quat{Values.Orientation.X, Values.Orientation.Y, Values.Orientation.Z, Values.Orientation.W};
        }
        struct FBit
        {
            uint32_t Bit;
            physdk::JointDriveDesc* Drive;
            float Scale;
            int SlerpFlag; // -1 clear, 1 set, 0 leave
        };
        // Linear springs are scaled by 100 and angular ones are not, so a spring of 50 becomes
        // 5000 on X and stays 50 on twist. Twist and swing clear the slerp flag and slerp sets it;
        // the rows run in order, so mask 0x50 ends with it set.
        const FBit Bits[] = {{0x1, &Desc.XDrive, 100.0f, 0},      {0x2, &Desc.YDrive, 100.0f, 0},
                             {0x4, &Desc.ZDrive, 100.0f, 0},      {0x10, &Desc.TwistDrive, 1.0f, -1},
                             {0x20, &Desc.SwingDrive, 1.0f, -1}, {0x40, &Desc.SlerpDrive, 1.0f, 1}};
        for (const FBit& B : Bits)
        {
            if (!(Mask & B.Bit))
                continue;
            if (B.SlerpFlag < 0)
                Desc.Flags &= ~physdk::D6F_SlerpDrive;
            else if (B.SlerpFlag > 0)
                Desc.Flags |= physdk::D6F_SlerpDrive;
            // The type bit is added to those already there, so an earlier position bit survives a
            // velocity request until an empty mask clears it.
            B.Drive->DriveType |= Selected;
            B.Drive->Spring = Values.Spring * B.Scale;
            B.Drive->Damping = Values.Damping;
            B.Drive->ForceLimit = Values.ForceLimit;
        }
    }
    Joint.LoadFromDesc(Desc);
}

// ---------------------------------------------------------------------------
// The collision capsule

void FSkeletalPhysicsObject::SetCollisionCapsule(const FVector& Offset, const FVector& Direction, float Height,
                                                 float Radius)
{
    FSceneLock Lock(SceneWrapper);
    if (!Lock.Scene || !Actor)
        return;
    // Height includes both round ends, while the descriptor wants the straight part between them.
    // The constructor's 300 and 100 give (300 - 200) * 0.01 = 1 and a radius of 1.
    CapsuleShapeDesc.Height = (Height - 2.0f * Radius) * 0.01f;
    CapsuleShapeDesc.Radius = Radius * 0.01f;
    ApplySkinWidth(CapsuleShapeDesc, 0.0f);
    const physdk::Vec3 Dir(Direction.X, Direction.Y, Direction.Z);
    // Builds a frame whose middle column, the capsule's long axis, is Direction. For (0, 0, 1), Z
    // becomes (0, -1, 0) and X becomes (1, 0, 0). A direction along X makes the cross product
    // vanish, so a fixed Z is used.
    physdk::Vec3 Z = physdk::Vec3(1, 0, 0).Cross(Dir);
    if (std::fabs(Z.x) < 0.0001f && std::fabs(Z.y) < 0.0001f && std::fabs(Z.z) < 0.0001f)
        Z = physdk::Vec3(0, 0, 1);
    // Z is left as it is (not normalised).
    const physdk::Vec3 X = Dir.Cross(Z);
    CapsuleShapeDesc.LocalPose.M.Row[0] = physdk::Vec3(X.x, Dir.x, Z.x);
    CapsuleShapeDesc.LocalPose.M.Row[1] = physdk::Vec3(X.y, Dir.y, Z.y);
    CapsuleShapeDesc.LocalPose.M.Row[2] = physdk::Vec3(X.z, Dir.z, Z.z);
    CapsuleShapeDesc.LocalPose.t = ToSdk(Offset);
    // The layer's shapes keep their size and place: a changed capsule is a
    // new capsule actor.
    if (CapsuleActor)
    {
        CapsuleActor->UserData = nullptr;
        Lock.Scene->ReleaseActor(*CapsuleActor);
        CapsuleActor = nullptr;
    }
    // Only the position is set here; the actor's rotation is applied at the next SyncWithActor.
    CapsuleActorDesc.GlobalPose = physdk::Mat34{};
    CapsuleActorDesc.GlobalPose.t = ToSdk(Actor->msPosition.Location);
    CapsuleActorDesc.Shapes = {&CapsuleShapeDesc};
    CapsuleActorDesc.Body = &BodyDesc;
    CapsuleActor = Lock.Scene->CreateActor(CapsuleActorDesc);
}

int32_t FSkeletalPhysicsObject::DisableCollisionCapsule()
{
    // Returns 0 when there is no capsule. The actor stays in the scene without collision, and
    // SetCollisionCapsule replaces it with a new one.
    if (!CapsuleActor)
        return 0;
    FSceneLock Lock(SceneWrapper);
    if (CapsuleActor->GetNbShapes() > 0)
        CapsuleActor->GetShapes()[0]->SetGroupsMask(physdk::GroupsMask{});
    CapsuleActor->RaiseActorFlag(physdk::AF_DisableCollision);
    return 1;
}

physdk::Capsule FSkeletalPhysicsObject::GetCapsuleWorld() const
{
    // Without a capsule, or with one that has no shape, a default capsule is returned, so callers
    // cannot tell this from the result alone.
    return CapsuleActor && CapsuleActor->GetNbShapes() ? CapsuleActor->GetShapes()[0]->GetWorldCapsule()
                                                       : physdk::Capsule{};
}

bool FSkeletalPhysicsObject::IsCapsuleColliding() const
{
    return CapsuleActor && !(CapsuleActor->GetActorFlags() & physdk::AF_DisableCollision);
}

// ---------------------------------------------------------------------------
// The joint tuning command

bool FSkeletalPhysicsObject::Exec(const char16_t* Text)
{
    USkeletalMesh* Skeletal = Mesh();
    FJointTuningTarget Target;
    if (Skeletal)
    {
        // This is the cached list that all rag-dolls of the mesh share, not a copy, so a change
        // made through it also affects joints built from it later.
        Target.Setups = &JointSetupsOfMesh(*Skeletal);
        if (Skeletal->Skeleton.SkeletonBones.Num() > 0)
            Target.FirstBone = Skeletal->Skeleton.SkeletonBones[0].Name;
    }
    // Null joints are passed too, which keeps this list in step with the mesh's setups by index.
    for (const FSkeletalJoint& Joint : BoneJoints)
        Target.Joints.push_back(Joint.Joint);
    for (const FSkeletalBody& Body : Bodies)
        Target.Bodies.push_back(FJointDumpBody{Body.SDKActor, Body.BoneName});
    return ExecJointTuning(Text, Target);
}

// ---------------------------------------------------------------------------
// Wake counters and solver load

void FSkeletalPhysicsObject::SetBodyWakeCounter(physdk::Actor& SdkActor)
{
    // The capsule stays awake for good and leaves SleepDelay alone, since that timer belongs to
    // the bodies.
    if (&SdkActor == CapsuleActor)
    {
        SdkActor.WakeUp(FLT_MAX);
        return;
    }
    if (!Actor)
        return;
    const FBodySettings& S = Actor->BodySettings;
    // Kinematic bodies also get the endless counter, so they keep following their bones.
    SdkActor.WakeUp(((S.BodyFlags & BodyFlag_NeverSleep) || IsKinematic(SdkActor)) ? FLT_MAX : S.WakeUpCounter);
    SleepDelay = S.WakeUpCounter;
}

// Lowers the bodies' solver iterations as OtherLoad grows. It returns -1, changing nothing, for a
// kinematic, missing or sleeping rag-doll or a body total of zero or less, which would otherwise
// be a divisor.
int32_t FSkeletalPhysicsObject::SetSolverIterations(int32_t TotalBodies, int32_t OtherLoad)
{
    if (KinematicState == KS_AllKinematic || !HasBodies() || Bodies[0].SDKActor->IsSleeping() || TotalBodies <= 0)
        return -1;
    // The load counts up to two thirds of TotalBodies, and three quarters of that are taken off,
    // so about half the iterations remain at worst. With 30 bodies, load 12 and a base of 8: C is
    // 20, M is 9, and 8 * 21 / 30 gives 5.
    const int32_t C = 2 * TotalBodies / 3;
    const int32_t M = std::min(C, OtherLoad) * 3 / 4;
    const int32_t Iterations = int32_t(BodyDesc.SolverIterationCount) * (TotalBodies - M) / TotalBodies;
    for (FSkeletalBody& Body : Bodies)
        if (Body.SDKActor)
            Body.SDKActor->SetSolverIterationCount(uint32_t(std::max(Iterations, 1)));
    // This is the value before the lower bound of 1 is applied, so it can be 0 while the bodies
    // were given 1.
    return Iterations;
}
