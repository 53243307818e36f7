// The pose exchange between a rag-doll's bodies and its mesh's bones: the
// bones' reference frames in the world at construction, the bodies' poses
// as frames or as position and rotation (in the instance's root space, or
// relative to the parent body), the pose of one body, and the view the
// skeletal meshes' physics channel asks for. Simulation positions are in
// metres; everything here is in engine units.

#include "engine/actor/Actor.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

namespace
{
// An SDK pose as an engine coordinate system: the frame whose origin is the
// pose's position and whose axes are its rotation's columns, inverted (the
// engine's systems take world points into the frame).
FCoords SdkPoseToEngineCoords(const physdk::Mat34& Pose)
{
    const physdk::Vec3 X = Pose.M.Column(0), Y = Pose.M.Column(1), Z = Pose.M.Column(2);
    return FCoords(FromSdk(Pose.t), FVector(X.x, X.y, X.z), FVector(Y.x, Y.y, Y.z), FVector(Z.x, Z.y, Z.z))
        .Inverted();
}

bool IsKinematicBody(const physdk::Actor& A)
{
    return (A.GetBodyFlags() & physdk::BF_Kinematic) != 0;
}

// Marks a pose entry whose body has no SDK actor. The channel hook below turns it into a skip
// flag.
constexpr int32_t NoBone = 0xFFFF;
} // namespace

// Two passes. The first chains each bone's local frame onto its parent's and gives mesh-space
// frames; the second takes them to the world. They can't be merged, because a child needs its
// parent's frame still in mesh space.
void ComputeBoneWorldPoses(const USkeletalMeshInstance& Instance, const USkeletalMesh& Mesh, std::vector<FCoords>& Out)
{
    const TArray<FSkeletonBone>& Bones = Mesh.Skeleton.SkeletonBones;
    Out.assign(size_t(Bones.Num()), UnitCoords);
    for (int32_t I = 0; I < Bones.Num(); ++I)
    {
        Out[size_t(I)] = QuatToCoordsAt(Bones[I].Rotation, Bones[I].Offset);
        const int32_t Parent = Bones[I].ParentIndex;
        // A parent counts only when it comes earlier in the list, since only then is its frame
        // finished. A bone that names itself, a negative index or a later bone is treated as a
        // root and keeps its own local frame.
        if (Parent != I && Parent >= 0 && Parent < I)
            Out[size_t(I)] = Out[size_t(I)].Concatenate(Out[size_t(Parent)]);
    }
    for (FCoords& Frame : Out)
    {
        FCoords World;
        Instance.MeshCoordsToWorld(Frame, World);
        Frame = World;
    }
}

// Appends one entry per body, in body order. Without bodies or a mesh instance Out is left as it
// was.
void FSkeletalPhysicsObject::GetBodyPoses(std::vector<FBodyPoseFrame>& Out, bool bRelative)
{
    USkeletalMeshInstance* Inst = Instance();
    if (!HasBodies() || !Inst)
        return;
    const FCoords InstanceFrame = Inst->MeshCoords;
    const FCoords V = InstanceFrame.Inverted();
    std::vector<FCoords> B(Bodies.size(), UnitCoords);
    // First brings every live body's pose into the instance's own frame. The second loop applies
    // that frame again, so both loops must use the same InstanceFrame.
    for (size_t I = 0; I < Bodies.size(); ++I)
        if (Bodies[I].SDKActor)
            B[I] = UnitCoords.TransformBy(SdkPoseToEngineCoords(Bodies[I].SDKActor->GetGlobalPose()))
                       .TransformBy(V)
                       .Inverted();
    // Entries already in Out are kept: with 2 there and 3 bodies, this call fills entries 2 to 4.
    const size_t First = Out.size();
    Out.resize(First + Bodies.size());
    for (size_t I = 0; I < Bodies.size(); ++I)
    {
        FBodyPoseFrame& Entry = Out[First + I];
        const FSkeletalBody& Body = Bodies[I];
        if (!Body.SDKActor)
        {
            Entry.BoneIndex = NoBone;
            continue;
        }
        const FCoords W = UnitCoords.TransformBy(B[I]).TransformBy(InstanceFrame);
        // From here on B[I] holds the final frame that children are measured against, so a parent
        // body must have a lower index than its children.
        B[I] = W;
        // Relative output needs a parent bone other than the body's own and a parent body. Other
        // bodies, such as the root, are given in root space even when bRelative is set.
        if (bRelative && Body.ParentBoneIndex != Body.BoneIndex && Body.ParentIndex >= 0)
            Entry.Frame = W.TransformBy(B[size_t(Body.ParentIndex)]);
        else
            Inst->RootCoordsRelativeTo(W, Entry.Frame);
        Entry.BoneIndex = Body.BoneIndex;
        Entry.bKinematic = IsKinematicBody(*Body.SDKActor) ? 1 : 0;
    }
}

// Follows the entry order and the parent-or-root choice of GetBodyPoses. P and Q aren't changed in
// the second loop, so here the order of parents and children doesn't matter.
void FSkeletalPhysicsObject::GetBodyPosesAsQuats(std::vector<FBodyPoseQuat>& Out, bool bRelative)
{
    USkeletalMeshInstance* Inst = Instance();
    if (!HasBodies() || !Inst)
        return;
    std::vector<FVector> P(Bodies.size());
    // Bodies without an actor keep the identity rotation (W is the last argument).
    std::vector<FQuat> Q(Bodies.size(), FQuat(0, 0, 0, 1));
    for (size_t I = 0; I < Bodies.size(); ++I)
        if (Bodies[I].SDKActor)
        {
            P[I] = FromSdk(Bodies[I].SDKActor->GetGlobalPose().t);
            const physdk::Quat R = physdk::QuatFromMat(Bodies[I].SDKActor->GetGlobalPose().M);
            Q[I] = FQuat(R.x, R.y, R.z, R.w);
        }
    const size_t First = Out.size();
    Out.resize(First + Bodies.size());
    for (size_t I = 0; I < Bodies.size(); ++I)
    {
        FBodyPoseQuat& Entry = Out[First + I];
        const FSkeletalBody& Body = Bodies[I];
        if (!Body.SDKActor)
        {
            Entry.BoneIndex = NoBone;
            continue;
        }
        if (bRelative && Body.ParentBoneIndex != Body.BoneIndex && Body.ParentIndex >= 0)
        {
            const FQuat& C = Q[I];
            const FQuat& Pq = Q[size_t(Body.ParentIndex)];
            const FQuat R(C.W * Pq.X + C.X * Pq.W + C.Y * Pq.Z - C.Z * Pq.Y,
                          C.W * Pq.Y + C.Y * Pq.W + C.Z * Pq.X - C.X * Pq.Z,
                          C.W * Pq.Z + C.Z * Pq.W + C.X * Pq.Y - C.Y * Pq.X,
                          C.W * Pq.W - C.X * Pq.X - C.Y * Pq.Y - C.Z * Pq.Z);
            Entry.Rotation = R;
            Entry.Position = R.Rotate(P[I] - P[size_t(Body.ParentIndex)]);
        }
        else
        {
            // The root-space conversion works on frames, so the pose is turned into one and the
            // result is split back into position and rotation.
            FCoords Frame = QuatToCoordsAt(Q[I], P[I]);
            FCoords Root;
            Inst->RootCoordsRelativeTo(Frame, Root);
            Entry.Position = Root.Origin;
            Entry.Rotation = Root.ToQuat();
        }
        Entry.BoneIndex = Body.BoneIndex;
        Entry.bKinematic = IsKinematicBody(*Body.SDKActor) ? 1 : 0;
    }
}

// Gives the pose without the root-space or parent conversion. An unknown bone, or one without an
// actor, leaves Out untouched, so a caller should set BoneIndex beforehand to recognise that case.
void FSkeletalPhysicsObject::GetBodyPose(FBodyPoseFrame& Out, FName Bone)
{
    if (!HasBodies())
    {
        Out.BoneIndex = NoBone;
        return;
    }
    const FSkeletalBody* Body = FindBodyByBoneName(Bone);
    if (!Body || !Body->SDKActor)
        return;
    Out.Frame = SdkPoseToEngineCoords(Body->SDKActor->GetGlobalPose());
    Out.BoneIndex = Body->BoneIndex;
    Out.bKinematic = IsKinematicBody(*Body->SDKActor) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The physics channel's view

namespace
{
class FRagdollHook final : public FSkeletalPhysicsHook
{
public:
    // Returns false, with nothing added to Out, when the owner has no rag-doll or the rag-doll
    // gives no poses.
    bool SimulatedBodies(AActor* Owner, TArray<FSimulatedBody>& Out) override
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Owner);
        FSkeletalPhysicsObject* Ragdoll = Object ? Object->AsSkeletal() : nullptr;
        if (!Ragdoll)
            return false;
        std::vector<FBodyPoseFrame> Poses;
        Ragdoll->GetBodyPoses(Poses, true);
        if (Poses.empty())
            return false;
        for (const FBodyPoseFrame& Pose : Poses)
        {
            FSimulatedBody Body;
            Body.Origin = Pose.Frame.Origin;
            Body.XAxis = Pose.Frame.XAxis;
            Body.YAxis = Pose.Frame.YAxis;
            Body.ZAxis = Pose.Frame.ZAxis;
            Body.BoneIndex = Pose.BoneIndex;
            // Bodies without an actor are still added, so that the entries stay in step with the
            // body order.
            Body.Skip = Pose.BoneIndex == NoBone ? 1 : 0;
            Out.AddItem(Body);
        }
        return true;
    }
};

// Has to outlive every use of the global pointer, which is why it is a static object and not a
// local one.
FRagdollHook GRagdollHook;
} // namespace

// Until this has run, the global hook doesn't lead to the class above. Calling it again sets the
// same pointer.
void InstallSkeletalPhysicsHook()
{
    GSkeletalPhysicsHook = &GRagdollHook;
}
