// The skeletal mesh instance: construction, the linked animations and their
// sequences, the per-frame animation advance, and what the channel tree asks
// of its instance.

#include "mesh_anim/skeletal/SkeletalMeshInstance.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"

#include <cmath>

MG_IMPLEMENT_CLASS(USkeletalMeshInstance)

FPawnLimbHooks* GPawnLimbHooks = nullptr;
FSkeletalPhysicsHook* GSkeletalPhysicsHook = nullptr;

namespace
{
// Starts at 1, so 0 is not handed out unless the 32-bit counter wraps.
uint32_t NextInstanceSerial = 1;
} // namespace

// The root group exists from construction until the destructor, which is why the other methods use
// RootNode without a null check.
USkeletalMeshInstance::USkeletalMeshInstance() : RootNode(FAnimChannels::ConstructKind1()), Serial(NextInstanceSerial++)
{
}

USkeletalMeshInstance::~USkeletalMeshInstance()
{
    // The tree goes first, while the held channels its slots may point at still exist.
    delete RootNode;
    RootNode = nullptr;
    // Held groups may hold each other: empty them all before freeing any.
    for (FAnimChannel* Held : HeldChannels)
        if (Held && Held->IsGroup())
            static_cast<FAnimChannels*>(Held)->Clear();
    for (FAnimChannel* Held : HeldChannels)
        delete Held;
    HeldChannels.Empty();
}

USkeletalMesh* USkeletalMeshInstance::GetSkeletalMesh() const
{
    return AsSkeletalMesh(Mesh);
}

void USkeletalMeshInstance::SerializeContents(FSerializer& Ar)
{
    ULodMeshInstance::SerializeContents(Ar);
    SerializeSkeletalInstanceState(Ar, MeshControllers, WorldControllers, LodIndex, LodDistance, InstanceWordArray,
                                   MeshBoneCoords);
}

void USkeletalMeshInstance::SetActor(AActor* InActor)
{
    Actor = InActor;
}

// Linked animations survive a change of mesh, while both controller lists start empty.
// RefreshAnimLinks has to follow the assignment of Mesh, because it finds outdated remaps by
// comparing against it. With a null mesh the old remaps stay until a mesh is set again.
void USkeletalMeshInstance::SetMesh(UMesh* InMesh)
{
    Mesh = InMesh;
    SetupBoneArrays();
    RootNode->SetMeshInstance(this);
    MeshControllers.Empty();
    WorldControllers.Empty();
    if (Mesh)
        RefreshAnimLinks();
}

void USkeletalMeshInstance::SetScale(const FVector& Scale)
{
    ULodMesh* Lod = Mesh && Mesh->IsA(ULodMesh::StaticClass()) ? static_cast<ULodMesh*>(Mesh) : nullptr;
    if (!Lod)
        return;
    // The scale is written to the mesh, not to this instance, so whoever else uses the same mesh
    // sees it too.
    Lod->MeshScale = Scale;
    // Absolute values let a mirrored scale count by its size: (-2, 1, 1) gives 2, so the radius
    // stays positive for a positive sphere radius.
    float Largest = std::fabs(Scale.X);
    Largest = std::fabs(Scale.Y) > Largest ? std::fabs(Scale.Y) : Largest;
    Largest = std::fabs(Scale.Z) > Largest ? std::fabs(Scale.Z) : Largest;
    Lod->ScaledRadius = Lod->BoundingSphere.W * Largest * 0.0390625f;
}

bool USkeletalMeshInstance::OwnerLimbState(FPawnLimbState& Out)
{
    AActor* Owner = GetActor();
    // The tests run left to right, so Out is left untouched when there is no owner, no hook or no
    // pawn. Callers may read it only after a true result.
    return Owner && GPawnLimbHooks && Owner->IsA(APawn::StaticClass()) && GPawnLimbHooks->GetLimbState(Owner, Out);
}

int32_t USkeletalMeshInstance::AdvanceAnimation(float Seconds)
{
    const uint64_t Stamp = GetPoseStamp();
    // Moving the stamp back by one makes a pose built this frame count as stale, so the next query
    // builds it again from the advanced channels. Zero is left alone, since it would wrap to a
    // huge stamp that always looks fresh.
    if (Stamp > 0)
        SetPoseStamp(Stamp - 1);
    LastDeltaTime = Seconds;
    PrevVerticalOffset = VerticalOffset;
    // Bit 0 is set only while the advance runs. Saved holds the flags from before it, for the
    // restore at the end.
    const uint32_t Saved = Status;
    SetStatus(Status | 1);
    if (!(Status & MeshInstanceStatus_ReleaseWhenIdle))
    {
        float Delta = Seconds;
        RootNode->Advance(Delta, false);
        // A locked root-motion move samples where the root went.
        if (RootMotionLock && GetActor())
            SampleRootMotion(GetActor(), false);
    }
    UpdateBoneControllers(MeshControllers, Seconds);
    UpdateBoneControllers(WorldControllers, Seconds);
    if (AActor* Owner = GetActor(); Owner && Owner->IsA(APawn::StaticClass()))
    {
        FPawnLimbState State;
        // State is filled in only when OwnerLimbState succeeds, so that call has to stand before
        // the test of FootPlacement.
        if (OwnerLimbState(State) && State.FootPlacement)
            UpdateReachRecords(Seconds);
        else
        {
            DesiredVerticalOffset = 0.0f;
            // Without foot placement the offset is limited to 30 either way and then eases to zero
            // at 20 units per second, without crossing it. With Seconds at 0.1 the step is 2: an
            // offset of 40 is cut to 30 and ends at 28, while 1.5 goes straight to 0.
            VerticalOffset = VerticalOffset < -30.0f ? -30.0f : (VerticalOffset > 30.0f ? 30.0f : VerticalOffset);
            const float Step = 20.0f * Seconds;
            if (VerticalOffset > 0.0f)
                VerticalOffset = VerticalOffset > Step ? VerticalOffset - Step : 0.0f;
            else if (VerticalOffset < 0.0f)
                VerticalOffset = -VerticalOffset > Step ? VerticalOffset + Step : 0.0f;
        }
    }
    // The live Status is tested rather than Saved, so a release asked for during the advance is
    // carried out in this call. The restore below would otherwise lose it.
    if (Status & MeshInstanceStatus_ReleaseWhenIdle)
    {
        // Nothing may keep pointing at the instance once it is gone.
        if (Actor && Actor->msVisual.MeshInstance == this)
            Actor->msVisual.MeshInstance = nullptr;
        if (Mesh && Mesh->SharedInstance == this)
            Mesh->SharedInstance = nullptr;
        // No member may be touched after this, so the function returns at once. The result is 1
        // here as well, so a caller cannot learn from it that the instance is gone.
        delete this;
        return 1;
    }
    // Other flags changed during the advance go back to their earlier values too, and bit 0 ends
    // cleared even if it was set on entry.
    SetStatus(Saved & ~1u);
    return 1;
}

// ---------------------------------------------------------------------------
// Linked animations and sequences

int32_t USkeletalMeshInstance::BuildBoneRemap(TArray<int32_t>& Remap, USkeletalMesh* ForMesh, UMeshAnimation* Animation)
{
    // For mesh bones Root, Arm, Tail and track names Arm, Root the remap becomes 1, 0, -1 and the
    // result is 2. Without a mesh the remap is left empty; without an animation it has one -1 per
    // bone.
    Remap.Empty();
    if (!ForMesh)
        return 0;
    const TArray<FSkeletonBone>& Bones = ForMesh->Skeleton.SkeletonBones;
    Remap.AddZeroed(Bones.Num());
    int32_t Matched = 0;
    for (int32_t I = 0; I < Bones.Num(); ++I)
    {
        // The zero from AddZeroed would be a valid index, naming the first track bone, so an
        // unmatched bone needs an explicit -1.
        Remap[I] = -1;
        if (!Animation)
            continue;
        const TArray<FTrackBone>& Refs = Animation->Data.TrackBoneNames;
        for (int32_t J = 0; J < Refs.Num(); ++J)
            if (Refs[J].Name == Bones[I].Name)
            {
                Remap[I] = J;
                ++Matched;
                break;
            }
    }
    return Matched;
}

void USkeletalMeshInstance::RefreshAnimLinks()
{
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    // Each remap compares every mesh bone with the track names, so it is rebuilt only for links
    // last matched to another mesh. If Mesh is not a skeletal mesh, the remap becomes empty and
    // the link still counts as up to date.
    for (FLinkedAnim& Link : LinkedAnims)
        if (Link.Animation && Link.RemapMesh != Mesh)
        {
            BuildBoneRemap(Link.BoneRemap, Skeletal, Link.Animation);
            Link.RemapMesh = Mesh;
        }
}

int32_t USkeletalMeshInstance::LinkSkelAnim(UMeshAnimation* Animation, UObject* MeshKey)
{
    if (!Animation)
        return 1;
    // An animation is linked once at most. Linking it again ignores MeshKey and only brings the
    // remaps up to date.
    for (const FLinkedAnim& Link : LinkedAnims)
        if (Link.Animation == Animation)
        {
            RefreshAnimLinks();
            return 1;
        }
    FLinkedAnim Link;
    Link.Animation = Animation;
    // A key that differs from Mesh makes RefreshAnimLinks build the remap and then replace the key
    // with Mesh.
    Link.RemapMesh = MeshKey;
    LinkedAnims.AddItem(Link);
    RefreshAnimLinks();
    return 1;
}

void USkeletalMeshInstance::EnsureDefaultAnimLink()
{
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    // The default is linked only into an empty list, so an animation linked earlier keeps it out.
    if (LinkedAnims.Num() == 0 && Skeletal && Skeletal->DefaultAnimation)
        LinkSkelAnim(Skeletal->DefaultAnimation, Skeletal->DefaultAnimationKey);
}

UMeshAnimation* USkeletalMeshInstance::CurrentAnimation()
{
    EnsureDefaultAnimLink();
    USkeletalMesh* Skeletal = GetSkeletalMesh();
    if (!Mesh)
        return nullptr;
    // Links are tried in the order they were added, so the first one matched to the current mesh
    // wins.
    for (const FLinkedAnim& Link : LinkedAnims)
        if (Link.RemapMesh == Mesh)
            return Link.Animation;
    return Skeletal ? Skeletal->DefaultAnimation : nullptr;
}

UMeshAnimation* USkeletalMeshInstance::AnimationWithSequence(FName Name)
{
    EnsureDefaultAnimLink();
    for (const FLinkedAnim& Link : LinkedAnims)
        if (Link.Animation && Link.Animation->FindSequence(Name))
            return Link.Animation;
    return nullptr;
}

int32_t USkeletalMeshInstance::SequenceCount()
{
    EnsureDefaultAnimLink();
    int32_t Count = 0;
    for (const FLinkedAnim& Link : LinkedAnims)
        if (Link.Animation)
            Count += Link.Animation->Data.Sequences.Num();
    return Count;
}

const FSequenceRecord* USkeletalMeshInstance::SequenceRecordAt(int32_t Index)
{
    UMeshAnimation* Animation = CurrentAnimation();
    // Index counts within the current animation alone. The returned pointer leads into its
    // sequence array and must not be kept across changes to that array.
    if (!Animation || Index < 0 || Index >= Animation->Data.Sequences.Num())
        return nullptr;
    return &Animation->Data.Sequences[Index];
}

const FSequenceRecord* USkeletalMeshInstance::SequenceRecordByName(FName Name)
{
    EnsureDefaultAnimLink();
    // When several linked animations have a sequence of this name, the one linked first supplies
    // it.
    for (const FLinkedAnim& Link : LinkedAnims)
        if (Link.Animation)
            if (const FSequenceRecord* Found = Link.Animation->FindSequence(Name))
                return Found;
    return nullptr;
}

bool USkeletalMeshInstance::PlaySequenceFrame(FName Name, float Position, float Delta, int32_t Guard)
{
    if (Guard < 0)
        return false;
    const FSequenceRecord* Sequence = SequenceRecordByName(Name);
    if (!Sequence)
        return false;
    const float Prev = Position - Delta;
    for (const FSequenceNotify& Entry : Sequence->Notifies)
    {
        const float T = Entry.Time;
        // Going forward, a notify fires after Prev and up to Position inclusive, so one lying on a
        // step's edge fires once over two adjoining steps. The last forward test covers a wrap
        // past the end: Position 0.05 with Delta 0.1 gives Prev -0.05, so a notify at 0.97 fires
        // because it exceeds 0.95. Going backward the window includes Position and leaves out
        // Prev. A zero Delta fires nothing.
        const bool Fires = (Delta > 0.0f && ((Prev < T && T <= Position) || T > Prev + 1.0f)) ||
                           (Delta < 0.0f && Position <= T && T < Prev);
        if (Fires && Entry.Notify)
            ChannelNotify(Entry.Notify);
    }
    // The sequence is started only when channel 0 plays another one. Otherwise repeated calls just
    // move the position.
    if (RootNode->ChannelAnimName(0) != Sequence->Name)
        RootNode->PlayOnChannel(0, Name, 0, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* Channel = RootNode->GetChannel(0);
    // A blend in slot 0 is a group, so the position goes to its child 1 instead of the blend
    // itself.
    if (Channel && Channel->Kind == ACK_Blend)
        Channel = static_cast<FAnimChannels*>(Channel)->GetChannel(1);
    if (Channel)
        Channel->SetPosition(Position);
    return true;
}

// ---------------------------------------------------------------------------
// Bones

int32_t USkeletalMeshInstance::BoneIndexByName(FName Bone) const
{
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    return Bone.IsNone() || !Skeletal ? -1 : Skeletal->Skeleton.FindBone(Bone);
}

FRotator USkeletalMeshInstance::BoneRotation(int32_t Bone)
{
    // Posing comes before the index check, because the check depends on the size of
    // MeshBoneCoords, which is empty until a pose has been set up.
    if (MeshBoneCoords.Num() == 0 || GetPoseStamp() < GEngineFrameCounter)
        PoseIfStale(GetActor());
    if (Bone < 0 || Bone >= MeshBoneCoords.Num())
        return FRotator();
    // The bone's frame is inverted and carried through MeshCoords before the rotation is read, so
    // the result includes the mesh's own placement. OrthonormalInverse relies on axes that are
    // perpendicular and of unit length.
    return MeshBoneCoords[Bone].OrthonormalInverse().TransformBy(MeshCoords).GetRotation();
}

void USkeletalMeshInstance::SavePreviousPose()
{
    // Bones, vertical offset and stamp are saved together, so that they describe the same pose
    // when it is drawn.
    PrevBoneCoords = MeshBoneCoords;
    RenderVerticalOffset = VerticalOffset;
    PrevPoseStamp = GetPoseStamp();
}

// ---------------------------------------------------------------------------
// The channel tree's questions

const FSkeleton* USkeletalMeshInstance::ChannelSkeleton()
{
    const USkeletalMesh* Skeletal = GetSkeletalMesh();
    return Skeletal ? &Skeletal->Skeleton : nullptr;
}

const FSequenceRecord* USkeletalMeshInstance::ChannelFindSequence(FName Name)
{
    return SequenceRecordByName(Name);
}

const FCompressedMotionChunk* USkeletalMeshInstance::ChannelMotionChunk(FName SequenceName)
{
    // Motion chunks come from the first link alone, the same one whose remap ChannelBoneToTrack
    // returns, so track indices and chunk belong to one animation. Changing the link in one method
    // means changing it in the other.
    if (LinkedAnims.Num() == 0 || !LinkedAnims[0].Animation)
        return nullptr;
    return LinkedAnims[0].Animation->FindMotionChunk(SequenceName);
}

std::span<const int32_t> USkeletalMeshInstance::ChannelBoneToTrack()
{
    if (LinkedAnims.Num() == 0)
        return {};
    const TArray<int32_t>& Remap = LinkedAnims[0].BoneRemap;
    // The span looks into the link's own array, so it is valid only until that remap is rebuilt or
    // the list of links changes.
    return {Remap.begin(), Remap.end()};
}

bool USkeletalMeshInstance::ChannelOwnerIsAuthority()
{
    AActor* Owner = GetActor();
    return Owner && Owner->msNetwork.Role == ROLE_Authority;
}

bool USkeletalMeshInstance::ChannelOwnerIsPawn()
{
    AActor* Owner = GetActor();
    return Owner && Owner->IsA(APawn::StaticClass());
}

void USkeletalMeshInstance::ChannelAnimEnd(FAnimChannels& Group, int32_t Slot)
{
    if (AActor* Owner = GetActor())
        Owner->NotifyAnimEnd(Group.Name, Slot);
}

void USkeletalMeshInstance::ChannelNotify(UObject* Notify)
{
    // The class check makes the cast valid, and objects of other classes are ignored. The owner
    // passed on may be null.
    if (Notify && Notify->IsA(UAnimNotify::StaticClass()))
        static_cast<UAnimNotify*>(Notify)->Notify(this, GetActor());
}

FName USkeletalMeshInstance::ChannelScriptNotifyName(UObject* Notify)
{
    return ScriptNotifyName(Notify);
}

bool USkeletalMeshInstance::ChannelSimulatedBodies(TArray<FSimulatedBody>& Out)
{
    AActor* Owner = GetActor();
    // Without an owner or an installed hook the result is false and Out keeps whatever it held.
    return Owner && GSkeletalPhysicsHook && GSkeletalPhysicsHook->SimulatedBodies(Owner, Out);
}
