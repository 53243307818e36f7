#pragma once
// USkeletalMeshInstance: everything one actor needs to animate a skeletal
// mesh: the linked animations, the channel tree, the bone coordinates of the
// current and the saved pose, the two bone-controller lists, the root-motion
// state, the limb-reach records and the vertical offset of foot placement.
//
// The pose is rebuilt at most once per engine frame (PoseStamp against the
// engine's frame counter), on demand: the channel tree's blended local pose,
// the reference pose for bones no channel wrote, the controllers, then the
// bones composed into mesh space list by list with the limb adjustments.
//
// What a pawn owner contributes to foot placement and limb reach (its foot
// and hand records, its floor contact) comes through FPawnLimbHooks, which
// the pawn code installs.

#include "core/Array.h"
#include "core/math/Coords.h"
#include "core/math/Rotator.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/BoneController.h"
#include "mesh_anim/skeletal/SkeletalRender.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/anim/LimbReach.h"

#include <cstdint>

class USkeletalMesh;
class UMeshAnimation;

struct FLinkedAnim
{
    UMeshAnimation* Animation = nullptr;
    // The mesh BoneRemap was built for (LinkSkelAnim stores its key here).
    UObject* RemapMesh = nullptr;
    uint32_t LinkWord = 0;
    // For each bone of the mesh, the animation's reference bone of that name; -1 none.
    TArray<int32_t> BoneRemap;
};

// What a pawn owner tells foot placement and limb reach.
struct FPawnLimbState
{
    bool FootPlacement = false;                                           // the foot-placement switch
    int32_t LeftFoot = -1, RightFoot = -1, LeftHand = -1, RightHand = -1; // reach record indices
    float CollisionHalfHeight = 0.0f;
    AActor* Support = nullptr; // what it stands on
    bool HoldsSupport = false; // the support-riding byte
    bool SlopeFlag = false;    // floor contact on a slope
    bool CrouchLike = false;   // crouching or alike: the body centred between the feet
    FVector FloorContact;      // floor contact point
    FVector Movement;          // movement vector
};

class FPawnLimbHooks
{
public:
    // False when Actor is no pawn.
    virtual bool GetLimbState(AActor* Actor, FPawnLimbState& Out) = 0;
    // The pawn refreshes a hand record's target from its hand mode.
    virtual void RefreshHandReachTarget(AActor*, FLimbReach&) {}
    // The pawn sets its feet's targets once the body's bones are posed and
    // before the legs are solved.
    virtual void PlaceFeet(AActor*) {}
    // A locking rebase: the pawn's saved root-motion start.
    virtual void SetRootMotionStart(AActor*, const FVector&, int32_t) {}

protected:
    ~FPawnLimbHooks() = default;
};

// Null: owners count as no pawns.
extern FPawnLimbHooks* GPawnLimbHooks;

// The physics integration's view of an owner's rag-doll: the bodies it
// simulates with their bones, each frame relative to its parent body's (a
// root body's in the owner's root space).
class FSkeletalPhysicsHook
{
public:
    // False when the owner has no simulated bodies.
    virtual bool SimulatedBodies(AActor* Owner, TArray<FSimulatedBody>& Out) = 0;

protected:
    ~FSkeletalPhysicsHook() = default;
};

// Null until the physics integration installs itself: no simulated bodies.
extern FSkeletalPhysicsHook* GSkeletalPhysicsHook;

class USkeletalMeshInstance : public ULodMeshInstance, public FAnimChannelHost, public FSkinVertexSource
{
    MG_DECLARE_CLASS(USkeletalMeshInstance, ULodMeshInstance, u"SkeletalMeshInstance")

public:
    USkeletalMeshInstance();
    ~USkeletalMeshInstance() override;

    // ---- Mesh-instance interface.
    // The primitive's stream, then (in-memory streams only) the controller
    // lists, the level of detail, the instance words and the bone frames.
    void SerializeContents(FSerializer& Ar) override;
    void SetActor(AActor* InActor) override;
    void SetMesh(UMesh* InMesh) override;
    // Advances the channels, controllers and vertical offset by Seconds; an
    // instance asked to be released when idle deletes itself (clearing the
    // slot that held it first). 1.
    int32_t AdvanceAnimation(float Seconds) override;
    int32_t SequenceCount() override;
    FMatrix MeshFrameInWorld(int32_t UseCounterpart) override;
    void SetScale(const FVector& Scale) override;
    // The positions of LOD level 0 skinned with a fresh pose, Stride bytes
    // apart; Count is clamped to the level's vertex count.
    void GetVertexPositions(AActor* ForActor, void* Buffer, int32_t Stride, int32_t& Count) override;
    // Material slot Index as Owner draws it: the owner's skin of that index
    // when it has one, else the mesh's material.
    UObject* GetMaterial(int32_t Index, AActor* Owner) override;

    // ---- Drawing (SkeletalDraw.cpp). Both pick the level of detail (once per
    // render frame) and draw the level with the saved pose; Render draws only
    // the overlay materials. Nothing is drawn without an owner, a call and a
    // render interface, for a mesh without levels, or for a pose that was
    // never saved or was saved more than one render frame ago.
    void PrepareFrame(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node,
                      FRenderInterface* RI, const FMeshDrawSettings* Settings) override;
    void Render(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node, FRenderInterface* RI,
                const FMeshDrawSettings* Settings) override;
    // The mesh's bounds again from its skin.
    void UpdateBounds() override;

    // ---- Skinning: level LodIndex with the saved pose.
    void SkinVertices(TArray<FSkinnedVertex>& Out) override;
    int32_t SkinVertexCount() const;

    // ---- Sequences of the linked animations.
    const FSequenceRecord* SequenceRecordAt(int32_t Index);
    const FSequenceRecord* SequenceRecordByName(FName Name);
    bool PlaySequenceFrame(FName Name, float Position, float Delta, int32_t Guard);

    // ---- Linked animations.
    USkeletalMesh* GetSkeletalMesh() const;
    void RefreshAnimLinks();
    UMeshAnimation* CurrentAnimation();
    UMeshAnimation* AnimationWithSequence(FName Name);
    void EnsureDefaultAnimLink();
    int32_t LinkSkelAnim(UMeshAnimation* Animation, UObject* MeshKey);
    static int32_t BuildBoneRemap(TArray<int32_t>& Remap, USkeletalMesh* ForMesh, UMeshAnimation* Animation);

    // ---- Bones.
    int32_t BoneIndexByName(FName Bone) const;
    FRotator BoneRotation(int32_t Bone);
    void SavePreviousPose();
    void BoneRefresh() { PoseIfStale(GetActor()); }

    // ---- Pose update (SkeletalPose.cpp).
    void SetupBoneArrays();
    void PoseIfStale(AActor* Owner);
    void UpdateBoneList(int32_t ListIndex);
    void ComputeMeshToWorld(AActor* Owner);
    bool BoneLocation(int32_t Bone, FVector& Out, bool RefreshIfStale);
    void BoneCoords(int32_t Bone, FCoords& Out, bool RefreshIfStale, bool NoRefresh);
    void BoneCoordsMeshSpace(int32_t Bone, FCoords& Out, bool RefreshIfStale);
    void MeshCoordsToWorld(const FCoords& C, FCoords& Out) const;
    void RootCoordsRelativeTo(const FCoords& C, FCoords& Out) const;
    static bool AttachmentCoords(USkeletalMesh* ForMesh, AActor* Owner, AActor* Attached);
    void SampleRootMotion(AActor* Owner, bool Start);
    uint64_t GetPoseStamp() const { return (uint64_t(PoseStampHigh) << 32) | PoseStampLow; }
    void SetPoseStamp(uint64_t Stamp)
    {
        PoseStampLow = uint32_t(Stamp);
        PoseStampHigh = uint32_t(Stamp >> 32);
    }

    // ---- Root motion.
    FVector TakeRootMotionTranslation();
    FRotator TakeRootMotionRotation();
    int32_t RebaseRootMotion(int32_t Lock);

    // ---- Bone controllers and limbs (SkeletalLimbs.cpp).
    FBoneController* FindOrAddController(uint32_t Flags, FName Bone);
    void SetBoneTranslation(FName Bone, uint32_t Flags, const FVector& Target, float BlendTime, float Speed);
    void SetBoneRotationTarget(FName Bone, uint32_t Flags, const FRotator& Target, float BlendTime, float Speed);
    void SetBoneRotationQuat(FName Bone, uint32_t Flags, const FQuat& Target, float BlendTime, float Speed);
    void SetBoneAimPoint(FName Bone, uint32_t Flags, const FVector& Point, float BlendTime, float Speed);
    void ReleaseBoneController(FName Bone, uint32_t Flags, float BlendTime);
    void UpdateBoneControllers(TArray<FBoneController>& List, float DeltaTime);
    void ApplyMeshControllers();
    void ApplyWorldController(int32_t Bone);
    void SolveLimbReach(FLimbReach& Record, uint32_t Options);
    void ComputeVerticalOffset();
    void ApplyLegReach();
    void ApplyArmReach(int32_t Bone, const FCoords& Local);
    void RotateBoneAxes(int32_t Bone, const FVector& Axis, float Angle);
    void UpdateReachRecords(float DeltaTime);
    // Carries out a pending reach switch and marks the owner's limb bones.
    void ProcessReachRequest(FLimbReach& Record);

    // ---- Channel host.
    const FSkeleton* ChannelSkeleton() override;
    const FSequenceRecord* ChannelFindSequence(FName Name) override;
    const FCompressedMotionChunk* ChannelMotionChunk(FName SequenceName) override;
    std::span<const int32_t> ChannelBoneToTrack() override;
    bool ChannelHasOwner() override { return GetActor() != nullptr; }
    bool ChannelOwnerIsAuthority() override;
    bool ChannelOwnerIsPawn() override;
    void ChannelAnimEnd(FAnimChannels& Group, int32_t Slot) override;
    void ChannelNotify(UObject* Notify) override;
    FName ChannelScriptNotifyName(UObject* Notify) override;
    bool ChannelSimulatedBodies(TArray<FSimulatedBody>& Out) override;

    FSkinVertexStream SkinVertexStream;
    TArray<FLinkedAnim> LinkedAnims;
    TArray<FCoords> MeshBoneCoords;
    TArray<FCoords> PrevBoneCoords;
    uint64_t PrevPoseStamp = 0;
    TArray<FCoords> LocalCoords;
    FCoords MeshCoords = UnitCoords;
    int32_t LodIndex = 0;
    // The mesh's size on screen at the last level-of-detail choice, made in
    // the render frame LodStamp.
    float LodDistance = 0.0f;
    uint64_t LodStamp = ~uint64_t(0);
    FAnimChannels* RootNode = nullptr;
    // Channels the owner made for its own tree (held in RootNode's slots or
    // inside each other, never owned by a slot): freed with the instance.
    TArray<FAnimChannel*> HeldChannels;
    // Unique per instance for the process: tells an owner whether channels
    // it made still live.
    uint32_t Serial = 0;
    TArray<FBoneController> MeshControllers;
    TArray<FBoneController> WorldControllers;
    // Carried by in-memory copies only.
    TArray<uint32_t> InstanceWordArray;
    int32_t RootMotionLock = 0;
    FVector RootLocation;
    FRotator RootRotation;
    FVector PrevRootLocation;
    FRotator PrevRootRotation;
    FCoords RootMotionBase = UnitCoords;
    FCoords RootMotionSpare = UnitCoords;
    FCoords RootMotionCurrent = UnitCoords;
    FCoords RootMotionStart = UnitCoords;
    TArray<uint8_t> BoneReachFlags;
    TArray<FLimbReach> ReachRecords;
    float ReachAngle1 = 0.0f;
    FVector ReachAxis2{1.0f, 0.0f, 0.0f};
    FVector ReachAxis1{1.0f, 0.0f, 0.0f};
    float ReachAngle2 = 0.0f;
    float LastDeltaTime = 0.0f;
    FVector ReachMidPoint;
    FVector ReachEndPoint;
    float VerticalOffset = 0.0f;
    float PrevVerticalOffset = 0.0f;
    float DesiredVerticalOffset = 0.0f;
    float RenderVerticalOffset = 0.0f;

private:
    void DrawOwner(const FMeshDrawCall* Call, const FMeshDrawScene* Scene, FSceneNodeBase* Node, FRenderInterface* RI,
                   const FMeshDrawSettings* Settings, bool OverlaysOnly);
    // The scale of the owner's mesh: mesh scale x draw scale x 3D draw scale.
    FVector OwnerScale(AActor* Owner) const;
    // The pawn state of the owner; false when it is no pawn.
    bool OwnerLimbState(FPawnLimbState& Out);
    // Base of a new controller: from the evaluated pose (0x400) or the bone's current frame.
    FVector ControllerBaseLocation(int32_t Bone, bool FromPose, bool WorldList) const;
    FQuat ControllerBaseRotation(int32_t Bone, bool FromPose, bool WorldList) const;
};

// Installs the skeletal hooks of the engine's mesh services and the maker of
// legacy script notifies.
void InstallSkeletalMeshHooks();

class UCanvas;
// Prints one line of the channel debug display: the canvas's colour and pen
// X become Colour and X, the text is drawn with the canvas's font, then the
// pen goes back up by 4.
void PrintDebugLine(UCanvas* Canvas, uint32_t Colour, int32_t X, const FString& Text);
// The instance's channel tree on the canvas, one line per channel.
void DrawChannelDebug(UCanvas* Canvas, USkeletalMeshInstance* Instance);
