#pragma once
// The animation channel tree of a skeletal mesh instance. The root is a group
// named "RootNode"; its numbered slots are the instance's channels. A slot
// holds one channel object: a sequence channel playing one sequence, a group
// of its own, a physics channel copying simulated bodies, or, during a
// cross-fade, a blend channel ("TransitionNode") holding the old channel in
// sub-slot 0 and the new one in sub-slot 1 until the new one is fully in.
//
// Once per frame the tree is advanced in time; whenever a pose is needed it
// is evaluated into one local pose per bone (the root group's Pose).
//
// The tree reaches the instance that owns it only through FAnimChannelHost,
// so it can be driven over plain skeleton and animation records.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "core/math/Coords.h"
#include "core/math/Quat.h"
#include "mesh_anim/skeletal/anim/Pose.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"

#include <cstdint>
#include <functional>
#include <span>

class UObject;
class FAnimChannels;

// A simulated body of the owner's physics set: its frame and bone.
struct FSimulatedBody
{
    FVector Origin;
    FVector XAxis, YAxis, ZAxis;
    int32_t BoneIndex = 0;
    uint8_t Skip = 0;
};

// What the channel tree needs from the instance that owns it.
class FAnimChannelHost
{
public:
    virtual ~FAnimChannelHost() = default;
    // The skeleton of the instance's mesh; null without a mesh.
    virtual const FSkeleton* ChannelSkeleton() = 0;
    // The first sequence of that name in the linked animations.
    virtual const FSequenceRecord* ChannelFindSequence(FName Name) = 0;
    // The first linked animation's chunk of that sequence, and its bone-to-track map.
    virtual const FCompressedMotionChunk* ChannelMotionChunk(FName SequenceName) = 0;
    virtual std::span<const int32_t> ChannelBoneToTrack() = 0;
    virtual bool ChannelHasOwner() = 0;
    virtual bool ChannelOwnerIsAuthority() = 0;
    virtual bool ChannelOwnerIsPawn() = 0;
    // The end of a sequence in slot Slot of Group (the owner's "AnimEnd").
    virtual void ChannelAnimEnd(FAnimChannels& Group, int32_t Slot) = 0;
    // A notify object passed by a playing sequence.
    virtual void ChannelNotify(UObject* Notify) = 0;
    // The function name of a script notify; None for other notify objects.
    virtual FName ChannelScriptNotifyName(UObject* Notify) = 0;
    // The owner's simulated bodies; false without a body set.
    virtual bool ChannelSimulatedBodies(TArray<FSimulatedBody>&) { return false; }
};

// One foot of a channel: when its sequence lifts and sets it down, and where
// the toe and sole are at the touch-down. Record 0 is the left foot.
struct FFootRecord
{
    float GroundTime = -1.0f;
    float AirTime = -1.0f;
    float PlayGroundTime = 0.0f;
    float PlayAirTime = 0.0f;
    FVector ToePoint;
    FVector SolePoint;
    float TimeToGround = 0.0f;
    float TimeToAir = 0.0f;
    uint32_t ContactHistory = 0;
};

// The sole of a foot, in the foot bone's axes: 9.679 units out, 0.6918 radians below its X axis.
FVector FootSoleOffset();

enum EAnimChannelKind : int32_t
{
    ACK_Sequence = 0,
    ACK_Group = 1,
    ACK_Blend = 2,
    ACK_Physics = 3,
};

// Channel flag bits.
inline constexpr uint32_t ACF_Playing = 0x1;
inline constexpr uint32_t ACF_ActivateOnBlendEnd = 0x2;
inline constexpr uint32_t ACF_Additive = 0x4;

// The play flags callers pass to PlayOnChannel and InstallChannel.
inline constexpr int32_t PLAY_Immediate = 0x1;
inline constexpr int32_t PLAY_OldKeepsPlaying = 0x2;
inline constexpr int32_t PLAY_NewPlaysDuringFade = 0x4;
inline constexpr int32_t PLAY_Loop = 0x8;
inline constexpr int32_t PLAY_BlendOutAfterEnd = 0x10;
inline constexpr int32_t PLAY_Reversed = 0x20;
inline constexpr int32_t PLAY_StartAtOldPosition = 0x40;
inline constexpr int32_t PLAY_Additive = 0x80;
inline constexpr int32_t PLAY_HoldAtEnd = 0x100;
inline constexpr int32_t PLAY_DeltaSampling = 0x200;

// Sequence channel play-flag bits.
inline constexpr uint32_t SEQ_Loop = 0x1;
inline constexpr uint32_t SEQ_Reversed = 0x2;
inline constexpr uint32_t SEQ_Silent = 0x4;
inline constexpr uint32_t SEQ_BlendOutBeforeEnd = 0x8;
inline constexpr uint32_t SEQ_HoldAtEnd = 0x10;
inline constexpr uint32_t SEQ_DeltaSampling = 0x20;

// Receives the debug display's lines: text, ARGB colour, pen X.
using FChannelDebugSink = std::function<void(const FString& Text, uint32_t Colour, int32_t X)>;

inline constexpr uint32_t ChannelDebugFrozenColour = 0xFFD90B50;
inline constexpr uint32_t ChannelDebugSilentColour = 0xFF4B47A2;
inline constexpr uint32_t ChannelDebugColour = 0xFFEFEFEF;

class FAnimChannel
{
public:
    FAnimChannel(int32_t InKind, FAnimChannelHost* InInstance, FName InName, int32_t PlayFlags);
    FAnimChannel(const FAnimChannel&) = delete;
    FAnimChannel& operator=(const FAnimChannel&) = delete;
    virtual ~FAnimChannel() = default;

    virtual float GetPosition() const { return 0.0f; }
    virtual void SetPosition(float) {}
    virtual void SetRate(float) {}
    virtual float GetRate() const { return 1.0f; }
    virtual float GetLength() const { return 0.0f; }
    virtual void SetEventsEnabled(bool) {}
    virtual bool IsReversed() const { return false; }
    virtual void SetReversed(bool) {}
    virtual bool IsDeltaSampled() const { return false; }
    virtual FName GetSequenceName() const { return FName(); }
    // The whole sequence's root translation and rotation.
    virtual void GetTotalMotion(FVector&, FQuat*) {}
    // The animation root's place and turn at the current play position;
    // false for channels that play no sequence of their own.
    virtual bool QueryRoot(FVector&, FQuat&) { return false; }
    // Whether the channel stays on its last frame once played through.
    virtual bool HoldsAtEnd() const { return false; }
    // Advances by DeltaTime (seconds; what is left over is handed back in it).
    // True when a sequence end was reached.
    virtual bool Advance(float& DeltaTime, bool Frozen) = 0;
    virtual void EvaluatePose() = 0;
    virtual void EvaluateFootRecords() {}
    // The channel's debug line (and a group's slots after it).
    virtual void DrawDebug(const FChannelDebugSink& Sink, int32_t Depth, int32_t Index, float ParentWeight);
    virtual void SetFootPair(int32_t Index, float Ground, float Air);
    // Stores the instance and sizes Pose to its bone count.
    virtual void SetMeshInstance(FAnimChannelHost* InInstance);
    virtual FAnimChannel* FindByName(FName InName);

    bool IsGroup() const { return Kind == ACK_Group || Kind == ACK_Blend; }
    // Sequence and blend channels belong to the slot that holds them.
    bool IsOwnedBySlot() const { return Kind == ACK_Sequence || Kind == ACK_Blend; }
    bool IsPlaying() const { return (Flags & ACF_Playing) != 0; }
    bool IsAdditive() const { return (Flags & ACF_Additive) != 0; }
    int32_t BoneCount() const;

    // Empties and frees the channel's set of marked bones (a physics
    // channel's); nothing for other channels or null.
    static void ClearBoneMarks(FAnimChannel* Channel);

    TArray<FBoneTransform> Pose;
    float ScratchValue = -1.0f;
    TArray<FFootRecord> FootRecords;
    FAnimChannels* Parent = nullptr;
    float Weight = 0.0f;
    float TargetWeight = 0.0f;
    float BlendTimeLeft = 0.0f;
    int32_t Kind = ACK_Sequence;
    uint32_t Flags = 0;
    FName Name;
    FAnimChannelHost* Instance = nullptr;

protected:
    // The line text after the indentation; false prints nothing.
    virtual bool DebugText(int32_t Index, FString& Out) const;
};

class FAnimSequenceChannel : public FAnimChannel
{
public:
    explicit FAnimSequenceChannel(FAnimChannelHost* InInstance, int32_t PlayFlags);

    float GetPosition() const override { return Position; }
    void SetPosition(float NewPosition) override;
    void SetRate(float Rate) override { PlayRate = BaseRate * Rate; }
    float GetRate() const override { return BaseRate != 0.0f ? PlayRate / BaseRate : 0.0f; }
    float GetLength() const override;
    void SetEventsEnabled(bool Enabled) override;
    bool IsReversed() const override { return (PlayFlags & SEQ_Reversed) != 0; }
    void SetReversed(bool Reversed) override;
    bool IsDeltaSampled() const override { return (PlayFlags & SEQ_DeltaSampling) != 0; }
    FName GetSequenceName() const override { return Sequence ? Sequence->Name : FName(); }
    void GetTotalMotion(FVector& OutTranslation, FQuat* OutRotation) override;
    bool QueryRoot(FVector& OutLocation, FQuat& OutRotation) override;
    bool HoldsAtEnd() const override { return (PlayFlags & SEQ_HoldAtEnd) != 0; }
    bool Advance(float& DeltaTime, bool Frozen) override;
    void EvaluatePose() override;
    void EvaluateFootRecords() override;

    // Finished: deleted by its group at the start of the group's next advance.
    bool IsFinished() const;
    bool IsLooping() const { return (PlayFlags & SEQ_Loop) != 0; }
    // 1 for a loop, else the last frame's position: where reversed time is mirrored.
    float MirrorEnd() const { return IsLooping() ? 1.0f : EndPosition; }
    // The touch-down and lift-off times of the foot notifies (pawn owners only).
    void CollectFootRecords();
    // A bone's mesh-space frame at a position of this sequence, from its tracks alone.
    FCoords BoneCoordsAtTime(float AtPosition, FName BoneName) const;

    float Position = 0.0f;
    float PrevPosition = -1.0f;
    float EndPosition = 0.0f;
    const FSequenceRecord* Sequence = nullptr;
    float PlayRate = 0.0f;
    float BaseRate = 0.0f;
    FName StartBone;
    float BlendOutTime = 0.0f;
    FName RequestedName;
    uint32_t PlayFlags = 0;
    // Set once the end of this pass through the sequence was reported.
    bool EndReported = false;

protected:
    bool DebugText(int32_t Index, FString& Out) const override;

private:
    void FireNotifies(float From, float To, bool FromStart);
    void UpdatePoints(FFootRecord& Record, FName Toe, FName Foot, float AtPosition) const;
};

class FAnimChannels : public FAnimChannel
{
public:
    // A kind-1 group with a caller's name (the root: "RootNode", ConstructKind1).
    FAnimChannels(FAnimChannelHost* InInstance, bool InSyncToFirst, FName InName);
    ~FAnimChannels() override;

    // The root group of an instance: playing at full weight, no instance yet.
    static FAnimChannels* ConstructKind1();
    static FAnimChannels* ConstructGroup(FAnimChannelHost* InInstance, bool InSyncToFirst, FName InName);
    static FAnimChannels* ConstructBlend(FAnimChannelHost* InInstance);

    float GetPosition() const override;
    void SetPosition(float NewPosition) override;
    void SetRate(float Rate) override;
    void SetEventsEnabled(bool Enabled) override;
    bool IsReversed() const override;
    void SetReversed(bool Reversed) override;
    bool IsDeltaSampled() const override;
    FName GetSequenceName() const override;
    bool Advance(float& DeltaTime, bool Frozen) override;
    void EvaluatePose() override;
    void EvaluateFootRecords() override;
    void DrawDebug(const FChannelDebugSink& Sink, int32_t Depth, int32_t Index, float ParentWeight) override;
    void SetFootPair(int32_t Index, float Ground, float Air) override;
    void SetMeshInstance(FAnimChannelHost* InInstance) override;
    FAnimChannel* FindByName(FName InName) override;

    void PlayOnChannel(int32_t Channel, FName SequenceName, int32_t PlayFlags, float BlendInTime, float Rate,
                       float BlendOutTime, FName InStartBone);
    void InstallChannel(int32_t Channel, FAnimChannel* NewChannel, int32_t PlayFlags, float BlendTime);
    void StopChannel(int32_t Channel);
    void Clear();

    // The slot's channel, null when missing or empty.
    FAnimChannel* GetChannel(int32_t Channel) const;
    float ChannelPosition(int32_t Channel) const;
    bool ChannelIsReversed(int32_t Channel) const;
    // Whether slot Channel holds a channel that stays on its last frame once
    // played through; false for a slot outside the set or an empty one.
    bool TestChannelFlag(int32_t Channel) const;
    FName ChannelAnimName(int32_t Channel) const;
    FFootRecord* FootRecord(int32_t Index);

    bool IsBlend() const { return Kind == ACK_Blend; }

    // ---- Weight operations on one slot of a channel set (AnimChannelOps.cpp).
    // Each does nothing when Channels is null, Index is outside the set or
    // the slot is empty.
    // With a BlendTime the slot's target weight becomes Weight, else its
    // weight does; the blend time is BlendTime; a playing channel asked to
    // rearm is marked to play again once its blend ends.
    static void SetChannelBlend(int32_t Index, FAnimChannels* Channels, float BlendTime, float Weight, bool bRearm);
    // Weight and target weight at once, no blend.
    static void SetChannelWeightNow(int32_t Index, FAnimChannels* Channels, float Weight);
    // Moves the weight by at most Step toward Target, then holds it there
    // (the target weight follows, the blend time is 0).
    static void StepChannelWeight(FAnimChannels* Channels, int32_t Index, float Target, float Step);
    // Weight, target weight and blend time 0: the slot is silent.
    static void SilenceChannel(FAnimChannels* Channels, int32_t Index);
    // Clears the playing and play-after-blend bits.
    static void ClearPlayBits(FAnimChannels* Channels, int32_t Index);
    // Whether slot Index holds Node: as its entry, or as the incoming channel
    // (sub-slot 1) of its chain of blends.
    static bool ChannelHolds(const FAnimChannels* Channels, int32_t Index, const FAnimChannel* Node);
    // The channel of the slot, or the incoming channel of a blend there.
    FAnimChannel* IncomingChannel(int32_t Channel) const;

    TArray<FAnimChannel*> Channels;
    TArray<FAnimChannel*> PendingDeletes;
    uint32_t SyncToFirst = 0;

private:
    // Puts NewChannel into the slot at once, taking over the old channel's weights.
    void ReplaceAt(int32_t Channel, FAnimChannel* NewChannel);
    // Puts a blend channel into the slot with Old in its sub-slot 0.
    FAnimChannels* BeginCrossFade(int32_t Channel, FAnimChannel* Old);
    void RaiseEnd(FAnimChannel* Ending);
    void Release(FAnimChannel* Channel);
    void BlendFootRecords();
};

// A channel that copies the owner's simulated bodies into the pose (a ragdoll).
class FAnimPhysicsChannel : public FAnimChannel
{
public:
    FAnimPhysicsChannel(FAnimChannelHost* InInstance, FName InName);
    // ConstructKind3.
    static FAnimPhysicsChannel* ConstructKind3(FAnimChannelHost* InInstance, FName InName);

    bool Advance(float&, bool) override { return false; }
    void EvaluatePose() override;
    // Adds the bone, its descendants down to DescendantDepth levels and its
    // ancestors up to AncestorLevels (-1: no limit) to PhysicsBones.
    void MarkBoneSubtree(FName BoneName, int32_t AncestorLevels, int32_t DescendantDepth);

    TArray<int32_t> PhysicsBones;

private:
    void AddPhysicsBone(int32_t Bone);
};
