// The animation object: its stored form, the legacy notify conversion and
// the re-targeting of its tracks to another animation's reference bones.

#include "mesh_anim/skeletal/asset/MeshAnimation.h"

#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"

MG_IMPLEMENT_CLASS(UMeshAnimation)

FLegacyNotifyMaker GMakeLegacyNotify = nullptr;

UMeshAnimation::~UMeshAnimation()
{
    delete EditRecord;
}

void UMeshAnimation::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    // An error already set before this object's data was read is not blamed on the animation, so
    // the warning appears only when Data.Serialize raised it.
    const int32_t ErrorBefore = Ar.Error;
    Data.Serialize(Ar);
    if (Ar.IsLoading() && Ar.Error && !ErrorBefore)
    {
        char16_t Path[512];
        ObjectWarning(NAME_Warning, u"MeshAnimation %s refused: its tracks or sequences are damaged",
                      WritePathName(nullptr, Path, 512));
    }
}

void UMeshAnimation::AfterLoad()
{
    UObject::AfterLoad();
    if (!GMakeLegacyNotify)
        return;
    for (FSequenceRecord& Sequence : Data.Sequences)
        for (FSequenceNotify& Notify : Sequence.Notifies)
        {
            if (Notify.LegacyFunction == FName())
                continue;
            // The name is cleared only once an object exists. If the maker returns null the notify
            // keeps its name, and a converted notify is skipped if this runs again.
            if (UObject* Made = GMakeLegacyNotify(this, Notify.LegacyFunction))
            {
                Notify.Notify = Made;
                Notify.LegacyFunction = FName();
            }
        }
}

FSequenceRecord* UMeshAnimation::FindSequence(FName Name)
{
    const int32_t Index = Data.FindSequenceIndex(Name);
    return Index >= 0 ? &Data.Sequences[Index] : nullptr;
}

// Later calls keep the existing record, which the destructor frees.
void UMeshAnimation::EnsureEditRecord()
{
    if (!EditRecord)
        EditRecord = new FAnimEditRecord();
}

// Chunks pair with sequences by index, and there may be fewer chunks than sequences, so the index
// is checked against both. The pointer refers into Data.MotionChunks, which ConformTo replaces; do
// not hold it across that call.
FCompressedMotionChunk* UMeshAnimation::FindMotionChunk(FName Name)
{
    const int32_t Index = Data.FindSequenceIndex(Name);
    return Index >= 0 && Index < Data.MotionChunks.Num() ? &Data.MotionChunks[Index] : nullptr;
}

// Passing null skips the rotation. Out also stays unchanged when the chunk's root track has no
// position keys.
void UMeshAnimation::SequenceTotalMotion(FName Name, FVector& Out)
{
    if (const FCompressedMotionChunk* Chunk = FindMotionChunk(Name))
        TrackTotalMotion(*Chunk, nullptr, Out);
}

namespace
{
// Scans to the end so that the last of several equal names wins: for A, B, A the answer for A is
// 2.
int32_t LastBoneNamed(const TArray<FTrackBone>& Bones, FName Name)
{
    int32_t Found = -1;
    for (int32_t I = 0; I < Bones.Num(); ++I)
        if (Bones[I].Name == Name)
            Found = I;
    return Found;
}

} // namespace

void UMeshAnimation::ConformTo(UMeshAnimation* Other, USkeletalMesh* Mesh)
{
    if (!Other || Other == this)
        return;
    TArray<FTrackBone>& Bones = Data.TrackBoneNames;
    if (Mesh)
        for (const FTrackBone& Bone : Bones)
        {
            if (LastBoneNamed(Other->Data.TrackBoneNames, Bone.Name) >= 0)
                continue;
            const int32_t MeshBone = Mesh->Skeleton.FindBoneLinear(Bone.Name);
            if (MeshBone < 0)
                continue;
            // The parent goes over by name because the same bone can have a different index in
            // Other.
            const FName Parent =
                Bone.ParentIndex >= 0 && Bone.ParentIndex < Bones.Num() ? Bones[Bone.ParentIndex].Name : FName();
            Other->AddRefBone(Bone.Name, Parent, Bone.Flags, Mesh->Skeleton.SkeletonBones[MeshBone]);
        }

    // The mapping is built after the additions above, so it covers the bones just added to Other.
    const TArray<FTrackBone>& Target = Other->Data.TrackBoneNames;
    TArray<int32_t> Source;
    bool Moved = false;
    int32_t Matches = 0;
    // Source[K] is this animation's bone for Target[K], or -1. Bones Root, Arm against Target
    // Root, Leg, Arm give 0, -1, 1, with Moved true and Matches 2.
    for (int32_t K = 0; K < Target.Num(); ++K)
    {
        const int32_t J = LastBoneNamed(Bones, Target[K].Name);
        Source.AddItem(J);
        Moved |= J != K;
        Matches += J >= 0 ? 1 : 0;
    }
    // When nothing moved, Matches equals Target's count. Comparing it with Bones.Num() still lets
    // an animation with extra bones at its end be rebuilt without them.
    if (Matches == Bones.Num() && !Moved)
        return;

    // The mesh's shared instance exists from here on, as it would for any
    // later query of the mesh's reference pose.
    if (Mesh)
        UMesh::GetInstanceForActor(Mesh, nullptr);
    TArray<FCompressedMotionChunk> Rebuilt;
    for (const FCompressedMotionChunk& Old : Data.MotionChunks)
    {
        FCompressedMotionChunk& Chunk = Rebuilt[Rebuilt.Add()];
        Chunk.RootVector = Old.RootVector;
        Chunk.ChunkDuration = Old.ChunkDuration;
        Chunk.ChunkWord1 = Old.ChunkWord1;
        Chunk.ChunkWord2 = Old.ChunkWord2;
        Chunk.RootMotionTrack = Old.RootMotionTrack;
        // Each pass adds exactly one track, whichever branch runs, so track K belongs to Target
        // bone K and the one-to-one BoneMap below matches the track count.
        for (int32_t K = 0; K < Target.Num(); ++K)
        {
            const int32_t J = Source[K];
            if (J >= 0 && J < Old.Tracks.Num())
            {
                Chunk.Tracks.AddItem(Old.Tracks[J]);
                continue;
            }
            const int32_t MeshBone = Mesh ? Mesh->Skeleton.FindBone(Target[K].Name) : -1;
            if (MeshBone > 0)
            {
                const FSkeletonBone& Pose = Mesh->Skeleton.SkeletonBones[MeshBone];
                Chunk.Tracks.AddItem(MakeOneKeyTrack(Pose.Rotation, Pose.Offset));
            }
            else
            {
                Chunk.Tracks.AddItem(MakeOneKeyTrack(FQuat(0.0f, 0.0f, 0.0f, 0.0f), ZeroVector));
            }
        }
        for (int32_t K = 0; K < Target.Num(); ++K)
            Chunk.BoneMap.AddItem(K);
    }
    // Chunks and bone names must change together, because the tracks now follow Target's order.
    // Rebuilt keeps the old chunk order, so the sequences still find their chunks by index.
    Data.MotionChunks = Rebuilt;
    Data.TrackBoneNames = Target;
}
