// The pose update of a skeletal mesh instance and what reads it: bone
// coordinates in mesh and world space, the mesh-to-world frames, actors
// attached to bones, and root motion.

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include <cmath>
#include <cstring>

namespace
{
// A matching count leaves the contents alone, so the last pose survives repeated calls. Any other
// count drops every element and starts over from zeros; nothing is carried across.
template <typename T>
void ResizeZeroed(TArray<T>& Array, int32_t Count)
{
    if (Array.Num() != Count)
    {
        Array.Empty(Count);
        Array.AddZeroed(Count);
    }
}

FVector Multiply(const FVector& A, const FVector& B)
{
    return FVector(A.X * B.X, A.Y * B.Y, A.Z * B.Z);
}

// The test is on the squared length, so vectors shorter than 0.0001 come back unscaled instead of
// being divided by almost nothing.
FVector NormalisedOrSame(const FVector& V)
{
    const float S = V.SizeSquared();
    return S < 1e-8f ? V : V * (1.0f / std::sqrt(S));
}

// The matrix that turns the rotator's local directions into world ones (its
// rows are the turned axes). MakeRotationMatrix is its transpose, the view
// form, and would mirror a turned mesh.
FMatrix LocalToWorldTurn(const FRotator& R)
{
    return MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch);
}
} // namespace

// Without a skeletal mesh the count is zero and the three per-bone arrays are emptied. The inverse
// reference frames live on the mesh, so instances of one mesh share them, and they are rebuilt
// only when their count differs from the bone count.
void USkeletalMeshInstance::SetupBoneArrays()
{
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    const int32_t Count = Skeletal ? Skeletal->Skeleton.SkeletonBones.Num() : 0;
    ResizeZeroed(MeshBoneCoords, Count);
    ResizeZeroed(LocalCoords, Count);
    ResizeZeroed(BoneReachFlags, Count);
    if (!Skeletal || Skeletal->InverseRefPose.Num() == Count)
        return;
    // The inverse of each bone's mesh-space reference frame, built once per mesh.
    const TArray<FSkeletonBone>& Bones = Skeletal->Skeleton.SkeletonBones;
    TArray<FCoords> Reference;
    Reference.AddZeroed(Count);
    Skeletal->InverseRefPose.Empty(Count);
    Skeletal->InverseRefPose.AddZeroed(Count);
    // Parents must come before their children in the bone list: each step reads the parent's
    // finished mesh-space frame, and a parent further down would still be all zeros.
    for (int32_t I = 0; I < Count; ++I)
    {
        Reference[I] = QuatToCoordsAt(Bones[I].Rotation, Bones[I].Offset);
        // Bone 0 is the root, so its own frame is already in mesh space and its ParentIndex is not
        // used.
        if (I > 0)
            Reference[I] = Reference[I].Concatenate(Reference[Bones[I].ParentIndex]);
        Skeletal->InverseRefPose[I] = Reference[I].Inverted();
    }
}

// Multiplies the three scales axis by axis: DrawScale3D (1, 1, 2), MeshScale (0.5, 0.5, 0.5) and
// DrawScale 2 give (1, 1, 2). A mesh that is not a ULodMesh counts as scale 1. Owner is read
// without a test, so callers check it first.
FVector USkeletalMeshInstance::OwnerScale(AActor* Owner) const
{
    const ULodMesh* Lod = Mesh && Mesh->IsA(ULodMesh::StaticClass()) ? static_cast<const ULodMesh*>(Mesh) : nullptr;
    const FVector MeshScale = Lod ? Lod->MeshScale : FVector(1.0f, 1.0f, 1.0f);
    return Multiply(Multiply(Owner->msDisplay.DrawScale3D, MeshScale),
                    FVector(1.0f, 1.0f, 1.0f) * Owner->msDisplay.DrawScale);
}

// Rebuilds MeshCoords, the frame the bone readers use to go from mesh to world space. With no
// owner the former frame stays. VerticalOffset is not part of it, which is why MeshCoordsToWorld,
// RootCoordsRelativeTo and AttachmentCoords add it to Z themselves.
void USkeletalMeshInstance::ComputeMeshToWorld(AActor* Owner)
{
    if (!Owner)
        return;
    FScaleAndShear Scale;
    Scale.Scale = OwnerScale(Owner);
    const ULodMesh* Lod = Mesh && Mesh->IsA(ULodMesh::StaticClass()) ? static_cast<const ULodMesh*>(Mesh) : nullptr;
    FCoords C = UnitCoords;
    if (SimpleMeshToWorld || !Lod)
    {
        C.Origin = -Owner->msPosition.Location;
        C = DividedByScale(C.InverseRotatedBy(Owner->msPosition.Rotation), Scale);
    }
    else
    {
        C.Origin = -(Owner->msPosition.Location + Owner->msDisplay.PivotOffset);
        C = C.InverseRotatedBy(Owner->msPosition.Rotation).InverseRotatedBy(Lod->RotationOrigin);
        C = DividedByScale(C, Scale);
        // MeshOrigin goes in after the division by scale, so it counts in the mesh's own unscaled
        // units.
        C.Origin = C.Origin + Lod->MeshOrigin;
    }
    MeshCoords = C;
}

// The matrix counterpart of MeshCoords, with the vertical offset included. Points are row vectors,
// so the factors apply from left to right: scale, the mesh's own turn, the owner's turn, then the
// move. UseCounterpart switches both the actor and the offset, and a missing actor gives the
// identity.
FMatrix USkeletalMeshInstance::MeshFrameInWorld(int32_t UseCounterpart)
{
    AActor* Owner = UseCounterpart ? GetActorCounterpart() : GetActor();
    if (!Owner)
        return IdentityMatrix;
    const ULodMesh* Lod = Mesh && Mesh->IsA(ULodMesh::StaticClass()) ? static_cast<const ULodMesh*>(Mesh) : nullptr;
    const FMatrix Scale = MakeScaleMatrix(OwnerScale(Owner));
    if (SimpleMeshToWorld || !Lod)
        return Scale * LocalToWorldTurn(Owner->msPosition.Rotation) *
               MakeTranslationMatrix(Owner->msPosition.Location);
    FVector L = Owner->msPosition.Location + Owner->msDisplay.PivotOffset;
    L.Z += UseCounterpart ? RenderVerticalOffset : VerticalOffset;
    const FMatrix Turn =
        Scale * LocalToWorldTurn(Lod->RotationOrigin) * LocalToWorldTurn(Owner->msPosition.Rotation);
    FMatrix Result = Turn * MakeTranslationMatrix(L);
    if (!IgnoreMeshOrigin)
    {
        // Makes the mesh point MeshOrigin land exactly on L. Turn has no translation, so that
        // point would otherwise end up at Shift + L; taking Shift off the translation row leaves
        // L.
        const FVector Shift = Turn.TransformPoint(Lod->MeshOrigin);
        Result.M[3][0] -= Shift.X;
        Result.M[3][1] -= Shift.Y;
        Result.M[3][2] -= Shift.Z;
    }
    return Result;
}

// Brings the bone frames up to date at most once per engine frame. The steps depend on each other:
// the node evaluates its pose, the local frames are read from that pose, and the bone lists then
// chain the local frames into mesh space.
void USkeletalMeshInstance::PoseIfStale(AActor* Owner)
{
    // An owner in the COPY_Copy state keeps whatever frames its instance already holds.
    if (Owner && Owner->CopyState == COPY_Copy)
        return;
    if (GetPoseStamp() >= GEngineFrameCounter)
        return;
    // The stamp is set before the work begins, so a bone query made from a hook during the update
    // finds the pose current and does not start the update again.
    SetPoseStamp(GEngineFrameCounter);
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal)
        return;
    if (MeshBoneCoords.Num() != Skeletal->Skeleton.SkeletonBones.Num())
        SetupBoneArrays();
    ComputeMeshToWorld(Owner);
    RefreshAnimLinks();
    RootNode->SetMeshInstance(this);
    RootNode->EvaluatePose();
    RootNode->EvaluateFootRecords();
    LocalCoordsFromPose(Skeletal->Skeleton, RootNode->Pose, LocalCoords);
    ApplyMeshControllers();
    if (MeshBoneCoords.Num() == 0)
        return;
    // The root has no parent, so its local frame is its mesh frame. It must be set before the
    // lists run, because UpdateBoneList skips bone 0 and its children build on it.
    MeshBoneCoords[0] = LocalCoords[0];
    // Pawns go through lists 1 and 2, in that order. The foot, vertical offset and leg steps at
    // the end of list 1 therefore run before any bone of list 2 is placed. Other owners, and no
    // owner at all, use list 0 alone.
    if (Owner && Owner->IsA(APawn::StaticClass()))
    {
        UpdateBoneList(1);
        UpdateBoneList(2);
    }
    else
        UpdateBoneList(0);
    // Skeletal meshes attached to the owner follow the moved bones.
    if (Owner)
        for (AActor* Attached : Owner->AttachedActors)
            if (Attached && Attached->msVisual.MeshInstance &&
                Attached->msVisual.MeshInstance->IsA(USkeletalMeshInstance::StaticClass()))
            {
                auto* Other = static_cast<USkeletalMeshInstance*>(Attached->msVisual.MeshInstance);
                // Winding the stamp back by one makes an attached mesh that was already posed this
                // frame stale again: at frame 120 its stamp goes from 120 to 119, and its next
                // PoseIfStale runs in full. A stamp of zero is left alone so that it cannot drop
                // below zero.
                if (Other->GetPoseStamp() > 0)
                    Other->SetPoseStamp(Other->GetPoseStamp() - 1);
            }
}

// Places the bones of one list in mesh space. A parent must already be placed when its child is
// reached, either earlier in this list or by a list run before it, or the child is chained to an
// old frame.
void USkeletalMeshInstance::UpdateBoneList(int32_t ListIndex)
{
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal || ListIndex < 0 || ListIndex >= NumBoneGroups)
        return;
    const FSkeleton& Skeleton = Skeletal->Skeleton;
    for (int32_t Bone : Skeleton.BoneGroups[ListIndex])
    {
        // Skips the root, which PoseIfStale has placed, and bones the arrays have no room for.
        if (Bone <= 0 || Bone >= MeshBoneCoords.Num())
            continue;
        MeshBoneCoords[Bone] = LocalCoords[Bone].Concatenate(MeshBoneCoords[Skeleton.SkeletonBones[Bone].ParentIndex]);
        // The reach and the controller run before the loop moves on, so a change they make to this
        // bone's mesh frame is passed down to children placed later.
        if (BoneReachFlags[Bone] & 1)
            ApplyArmReach(Bone, LocalCoords[Bone]);
        ApplyWorldController(Bone);
    }
    // Lists 0 and 1 end with the owner's steps; list 2 does not, so they run once per update. The
    // feet are placed first, then the vertical offset is computed, and the leg reach comes last.
    if (ListIndex <= 1)
    {
        if (AActor* Owner = GetActor())
        {
            Owner->AfterBoneUpdate();
            if (GPawnLimbHooks)
                GPawnLimbHooks->PlaceFeet(Owner);
        }
        ComputeVerticalOffset();
        ApplyLegReach();
    }
}

// Gives the bone's world position through MeshCoords. An empty bone array triggers a pose even
// when RefreshIfStale is false; otherwise false accepts an older pose. On failure Out is left
// untouched.
bool USkeletalMeshInstance::BoneLocation(int32_t Bone, FVector& Out, bool RefreshIfStale)
{
    if (MeshBoneCoords.Num() == 0 || (RefreshIfStale && GetPoseStamp() < GEngineFrameCounter))
        PoseIfStale(GetActor());
    if (Bone < 0 || Bone >= MeshBoneCoords.Num())
        return false;
    Out = MeshBoneCoords[Bone].TransformBy(MeshCoords).Origin;
    return true;
}

void USkeletalMeshInstance::BoneCoords(int32_t Bone, FCoords& Out, bool RefreshIfStale, bool NoRefresh)
{
    // NoRefresh overrides both reasons to pose, even an empty bone array, in which case the range
    // test below hands back UnitCoords.
    if (!NoRefresh && (MeshBoneCoords.Num() == 0 || (RefreshIfStale && GetPoseStamp() < GEngineFrameCounter)))
        PoseIfStale(GetActor());
    if (Bone < 0 || Bone >= MeshBoneCoords.Num())
    {
        Out = UnitCoords;
        return;
    }
    // RefreshIfStale also picks the frame: true uses the actor with VerticalOffset, false its
    // counterpart with RenderVerticalOffset.
    const FMatrix ToWorld = MeshFrameInWorld(RefreshIfStale ? 0 : 1);
    const FMatrix P = MeshBoneCoords[Bone].ToMatrix() * ToWorld;
    // The matrix carries the owner's scale, so each turned axis is brought back to unit length.
    auto Direction = [&](const FVector& Axis)
    {
        const FPlane D = P.TransformPlane(FPlane(Axis.X, Axis.Y, Axis.Z, 0.0f));
        return NormalisedOrSame(FVector(D.X, D.Y, D.Z));
    };
    // The bone's origin is already a mesh-space point, so it goes through ToWorld alone and not
    // through P, which would apply the bone's frame twice.
    Out.Origin = ToWorld.TransformPoint(MeshBoneCoords[Bone].Origin);
    Out.XAxis = Direction(UnitX);
    Out.YAxis = Direction(UnitY);
    Out.ZAxis = Direction(UnitZ);
}

void USkeletalMeshInstance::BoneCoordsMeshSpace(int32_t Bone, FCoords& Out, bool RefreshIfStale)
{
    if (MeshBoneCoords.Num() == 0 || (RefreshIfStale && GetPoseStamp() < GEngineFrameCounter))
        PoseIfStale(GetActor());
    Out = Bone >= 0 && Bone < MeshBoneCoords.Num() ? MeshBoneCoords[Bone] : UnitCoords;
}

// Axes and origin are converted separately, and the origin from the first step is overwritten by
// the second. The transpose stands in for a true inverse, so C must have orthonormal axes.
void USkeletalMeshInstance::MeshCoordsToWorld(const FCoords& C, FCoords& Out) const
{
    Out = C.OrthonormalInverse().TransformBy(MeshCoords);
    Out.Origin = TransformPointByCoords(MeshCoords, C.Origin);
    Out.Origin.Z += VerticalOffset;
}

void USkeletalMeshInstance::RootCoordsRelativeTo(const FCoords& C, FCoords& Out) const
{
    // The vertical offset goes into a copy, so MeshCoords stays as ComputeMeshToWorld left it.
    FCoords M = MeshCoords;
    M.Origin.Z += VerticalOffset;
    const FCoords I = M.Inverted();
    Out = I.TransformBy(C);
    Out.Origin = TransformPointByCoords(I, C.Origin);
}

// Puts Attached on a bone of Owner by writing its Location and Rotation. The bone is looked up in
// ForMesh, but its frame comes from the owner's instance as it stands; no pose is started here.
// Each false return happens before Attached is changed.
bool USkeletalMeshInstance::AttachmentCoords(USkeletalMesh* ForMesh, AActor* Owner, AActor* Attached)
{
    if (!ForMesh || !Owner || !Attached)
        return false;
    const FSkeleton& Skeleton = ForMesh->Skeleton;
    const FName Name = Attached->AttachmentBone;
    int32_t Bone = -1;
    FCoords Offset = UnitCoords;
    // Aliases are searched before bones, so an alias wins over a bone of the same name. Only an
    // alias brings an offset of its own.
    const int32_t Alias = Skeleton.AliasNames.FindItemIndex(Name);
    if (Alias != INDEX_NONE)
    {
        Bone = Skeleton.FindBoneLinear(Skeleton.AliasBones[Alias]);
        Offset = Skeleton.AliasCoords[Alias];
    }
    else
        Bone = Skeleton.FindBoneLinear(Name);
    UObject* Held = Owner->msVisual.MeshInstance;
    if (Bone < 0 || !Held || !Held->IsA(USkeletalMeshInstance::StaticClass()))
        return false;
    auto* Instance = static_cast<USkeletalMeshInstance*>(Held);
    // ForMesh and the owner's instance may differ in bone count, or the instance may have no pose
    // yet, so the index is checked against the instance's own array.
    if (Bone >= Instance->MeshBoneCoords.Num())
        return false;
    FCoords A = Instance->MeshBoneCoords[Bone].Concatenate(Offset);
    const FVector& R = Attached->msPosition.RelativeLocation;
    // RelativeLocation is given in the attachment frame; the dot products turn it by that frame's
    // axes before it is added to the origin.
    A.Origin = A.Origin + FVector(R | A.XAxis, R | A.YAxis, R | A.ZAxis);
    FVector World = A.TransformBy(Instance->MeshCoords).Origin;
    World.Z += Instance->VerticalOffset;
    Attached->msPosition.Location = World;
    // Location is already written, so the relative rotation changes only the facing and cannot
    // swing the actor around the bone.
    TransformCoordsByCoords(UnitCoords.RotatedBy(Attached->msPosition.RelativeRotation), A);
    FCoords Transposed = A.OrthonormalInverse();
    Transposed.Origin = -FVector(A.Origin | A.XAxis, A.Origin | A.YAxis, A.Origin | A.ZAxis);
    Attached->msPosition.Rotation = Transposed.TransformBy(Instance->MeshCoords).GetRotation();
    Attached->NoteChange();
    return true;
}

// Samples the root of channel 0 and maps it through RootMotionBase, which RebaseRootMotion sets.
// With Start the clip's first moment is sampled and only RootMotionStart changes; without it the
// present position fills RootMotionCurrent, RootLocation and RootRotation.
void USkeletalMeshInstance::SampleRootMotion(AActor* Owner, bool Start)
{
    FAnimChannel* Channel0 = RootNode->GetChannel(0);
    FAnimChannel* Target =
        Channel0 && Channel0->Kind == ACK_Blend ? static_cast<FAnimChannels*>(Channel0)->GetChannel(1) : Channel0;
    const float P = Channel0 ? Channel0->GetPosition() : 0.0f;
    // A start sample rewinds the channel for a moment; both ways out after this put the position P
    // back.
    if (Start && Target)
        Target->SetPosition(0.0f);
    ComputeMeshToWorld(Owner);
    RefreshAnimLinks();
    const FName SequenceName = RootNode->ChannelAnimName(0);
    const FCompressedMotionChunk* Chunk = ChannelMotionChunk(SequenceName);
    const FSequenceRecord* Sequence = SequenceRecordByName(SequenceName);
    // Without a motion chunk the root motion fields keep their former values.
    if (!Chunk)
    {
        if (Start && Target)
            Target->SetPosition(P);
        return;
    }
    FQuat RootRot(0.0f, 0.0f, 0.0f, 1.0f);
    FVector RootPos;
    const bool Reversed = RootNode->ChannelIsReversed(0);
    // With no root track the values come from the root bone's entry in RootNode->Pose, found
    // through the first entry of the channel's bone map.
    if (Chunk->RootMotionTrack.PosKeys.Num() == 0)
    {
        const std::span<const int32_t> Map = ChannelBoneToTrack();
        const int32_t Entry = Map.empty() ? -1 : Map[0];
        if (Entry >= 0 && Entry < RootNode->Pose.Num())
        {
            RootRot = RootNode->Pose[Entry].Rotation;
            RootPos = RootNode->Pose[Entry].Translation;
        }
    }
    else
    {
        // E is the last frame as a fraction of the clip: 10 frames give 0.9. With no frame count
        // it is 0.
        const float E = Sequence && Sequence->NumFrames > 0 ? 1.0f - 1.0f / float(Sequence->NumFrames) : 0.0f;
        // With E 0.9, a ChunkDuration of 2 and P 0.25, a forward channel samples at 0.5 and a
        // reversed one at 1.3. Start samples are taken at 0 and 1.8.
        const float T = Chunk->ChunkDuration * (Start ? (Reversed ? E : 0.0f) : (Reversed ? E - P : P));
        FQuat Q;
        FVector V;
        Chunk->SampleRoot(T, Q, V);
        // Reversed playback is measured from the end of the clip. At its start Q and V equal QE
        // and VE, so the motion begins from no turn and no movement.
        if (Reversed)
        {
            FQuat QE;
            FVector VE;
            Chunk->SampleRoot(Chunk->ChunkDuration * E, QE, VE);
            RootRot = QuatProduct(QE, FQuat(-Q.X, -Q.Y, -Q.Z, Q.W));
            RootPos = VE - V;
        }
        else
        {
            RootRot = Q;
            RootPos = V;
        }
    }
    const FCoords W = QuatToCoordsAt(RootRot, RootPos).TransformBy(RootMotionBase);
    if (Start)
    {
        RootMotionStart = W;
        if (Target)
            Target->SetPosition(P);
        return;
    }
    RootMotionCurrent = W;
    RootLocation = W.Origin;
    RootRotation = W.GetRotation();
}

// ---------------------------------------------------------------------------
// Root motion

FVector USkeletalMeshInstance::TakeRootMotionTranslation()
{
    // Hands out the movement since the last call. PrevRootLocation then catches up, so a second
    // call without a new sample returns zero.
    FVector Delta = RootLocation - PrevRootLocation;
    if (RootNode->GetChannel(0) && RootNode->ChannelIsReversed(0))
        Delta = TransformVectorByCoords(RootMotionStart, Delta);
    PrevRootLocation = RootLocation;
    return Delta;
}

FRotator USkeletalMeshInstance::TakeRootMotionRotation()
{
    // Only yaw is passed on. The difference starts as previous minus current and is negated for
    // forward clips with a root track: from 1000 to 1300 gives -300, returned as 300, while a
    // reversed channel keeps -300.
    int32_t D = PrevRootRotation.Yaw - RootRotation.Yaw;
    PrevRootRotation = RootRotation;
    if (LinkedAnims.Num() > 0 && LinkedAnims[0].Animation)
    {
        const FCompressedMotionChunk* Chunk = ChannelMotionChunk(RootNode->ChannelAnimName(0));
        FAnimChannel* Channel0 = RootNode->GetChannel(0);
        if (Chunk && Chunk->RootMotionTrack.PosKeys.Num() > 0 && (!Channel0 || !Channel0->IsReversed()))
            D = -D;
    }
    return FRotator(0, D, 0);
}

// Takes the owner's present placement as the new base for root motion. Lock is stored even when
// there is no owner and 0 is returned.
int32_t USkeletalMeshInstance::RebaseRootMotion(int32_t Lock)
{
    RootMotionLock = Lock;
    AActor* Owner = GetActor();
    if (!Owner)
        return 0;
    FScaleAndShear Scale;
    Scale.Scale = OwnerScale(Owner);
    const ULodMesh* Lod = Mesh && Mesh->IsA(ULodMesh::StaticClass()) ? static_cast<const ULodMesh*>(Mesh) : nullptr;
    FCoords Base = UnitCoords;
    if (SimpleMeshToWorld || !Lod)
    {
        Base.Origin = -Owner->msPosition.Location;
        Base = Base.InverseRotatedBy(Owner->msPosition.Rotation);
    }
    else
    {
        // The same chain as in ComputeMeshToWorld, but MeshOrigin is not added.
        Base.Origin = -(Owner->msPosition.Location + Owner->msDisplay.PivotOffset);
        Base = Base.InverseRotatedBy(Owner->msPosition.Rotation).InverseRotatedBy(Lod->RotationOrigin);
    }
    RootMotionBase = DividedByScale(Base, Scale);
    if (Lock && GPawnLimbHooks && Owner->IsA(APawn::StaticClass()))
        GPawnLimbHooks->SetRootMotionStart(Owner, Owner->msPosition.Location, Owner->msPosition.Rotation.Yaw);
    // Sampling in the new base and then copying the result into PrevRootLocation keeps the change
    // of base itself from showing up as movement in the next TakeRootMotionTranslation.
    SampleRootMotion(Owner, false);
    PrevRootLocation = RootLocation;
    if (Lock)
    {
        RootMotionSpare = RootMotionCurrent;
        SampleRootMotion(Owner, true);
    }
    PrevRootRotation = RootRotation;
    return 1;
}

// ---------------------------------------------------------------------------
// Skinning

int32_t USkeletalMeshInstance::SkinVertexCount() const
{
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal || LodIndex < 0 || LodIndex >= Skeletal->LodLevels.Num())
        return 0;
    return Skeletal->LodLevels[LodIndex].SkinVertexCount;
}

// Skins from PrevBoneCoords, the saved pose, while GetVertexPositions uses the live
// MeshBoneCoords. Without a mesh Out is left empty.
void USkeletalMeshInstance::SkinVertices(TArray<FSkinnedVertex>& Out)
{
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    Out.Empty();
    if (Skeletal)
        SkinSkeletalLevel(*Skeletal, LodIndex, {PrevBoneCoords.begin(), PrevBoneCoords.end()}, Out);
}

// Count goes in as the number of positions Buffer can hold and comes out as the number written:
// 500 asked of a level with 320 skinned vertices returns 320. The finest level is used, and
// LodIndex stays at 0 afterwards.
void USkeletalMeshInstance::GetVertexPositions(AActor* ForActor, void* Buffer, int32_t Stride, int32_t& Count)
{
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Skeletal || Skeletal->LodLevels.Num() == 0 || !Buffer)
    {
        Count = 0;
        return;
    }
    PoseIfStale(ForActor);
    LodIndex = 0;
    TArray<FSkinnedVertex> Skinned;
    SkinSkeletalLevel(*Skeletal, 0, {MeshBoneCoords.begin(), MeshBoneCoords.end()}, Skinned);
    if (Count > Skinned.Num())
        Count = Skinned.Num();
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    // Only the position at the front of each stride is written; the other bytes of the caller's
    // vertex stay as they were.
    for (int32_t I = 0; I < Count; ++I, Out += Stride)
        std::memcpy(Out, &Skinned[I].Position, sizeof(FVector));
}
