// The channel base, groups and blend channels: playing and installing
// channels in slots with cross-fades, advancing the tree, blending the slots'
// poses, and the debug lines.

#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
inline constexpr FName RootNodeName{1510};
inline constexpr FName TransitionNodeName{1511};

// Channels whose advance is running; a slot stopped meanwhile (from an end
// event) is deleted only when the advance is over.
int32_t GAdvanceDepth = 0;

// Leaves Count zeroed transforms in Pose either way; storage is reallocated only when the count
// changes, otherwise it is cleared in place.
void ResizeZeroedPose(TArray<FBoneTransform>& Pose, int32_t Count)
{
    if (Pose.Num() != Count)
    {
        Pose.Empty(Count);
        Pose.AddZeroed(Count);
    }
    else if (Count > 0)
        std::memset(static_cast<void*>(Pose.begin()), 0, sizeof(FBoneTransform) * size_t(Count));
}

// Empties each sub-slot of the cross-fades nested in Slot that holds Node.
void DropFromFades(FAnimChannel* Slot, const FAnimChannel* Node)
{
    // Only cross-fades are searched, so a node held inside an ordinary nested group stays there.
    if (!Slot || Slot->Kind != ACK_Blend)
        return;
    for (FAnimChannel*& Sub : static_cast<FAnimChannels*>(Slot)->Channels)
    {
        if (Sub == Node)
            Sub = nullptr;
        else
            DropFromFades(Sub, Node);
    }
}

// The weight step of a channel inside its group's advance; Delta becomes the
// time the channel itself may spend.
void StepWeight(FAnimChannel& C, float& Delta)
{
    if (!(C.BlendTimeLeft > 0.0f))
        return;
    const float Before = C.BlendTimeLeft;
    const float Left = Before - Delta;
    bool Ended = false;
    if (Left <= 0.0001f)
        Ended = true;
    else
    {
        // The step is the share Delta has of the time left, which gives a straight line. From 0 to
        // 1 with 0.4 s left, a Delta of 0.1 adds 0.25; the next one adds 0.75 x 0.1 / 0.3, again
        // 0.25.
        C.Weight += (C.TargetWeight - C.Weight) * Delta / Before;
        C.Weight = C.Weight < 0.0f ? 0.0f : (C.Weight > 1.0f ? 1.0f : C.Weight);
        if (std::fabs(C.Weight - C.TargetWeight) < 0.0001f)
            Ended = true;
        else
            C.BlendTimeLeft = Left;
    }
    if (!Ended)
        return;
    C.Weight = C.TargetWeight;
    C.BlendTimeLeft = 0.0f;
    if (C.Flags & ACF_ActivateOnBlendEnd)
    {
        // The playing bit is flipped, not set: a channel waiting for its fade has it clear and
        // starts here.
        C.Flags ^= ACF_Playing;
        C.Flags &= ~ACF_ActivateOnBlendEnd;
        // The channel stood still during the fade, so it may spend only the time after it: a Delta
        // of 0.1 with 0.03 left leaves 0.07. The result can fall to zero or below, which Advance
        // treats as no time to play.
        Delta -= Before;
    }
}
} // namespace

FVector FootSoleOffset()
{
    // Worked out once, on the first call; about (7.45, 0, -6.17).
    static const FVector Offset(std::cos(0.6918309927f) * 9.679f, 0.0f, -(std::sin(0.6918309927f) * 9.679f));
    return Offset;
}

// ---------------------------------------------------------------------------
// FAnimChannel

FAnimChannel::FAnimChannel(int32_t InKind, FAnimChannelHost* InInstance, FName InName, int32_t PlayFlags)
    : Kind(InKind), Name(InName), Instance(InInstance)
{
    // Without either flag the channel starts in the waiting state, and StepWeight sets it playing
    // when its blend time runs out.
    Flags = (PlayFlags & (PLAY_Immediate | PLAY_NewPlaysDuringFade)) ? ACF_Playing : ACF_ActivateOnBlendEnd;
    if (PlayFlags & PLAY_Additive)
        Flags |= ACF_Additive;
    if (Instance)
        ResizeZeroedPose(Pose, BoneCount());
}

int32_t FAnimChannel::BoneCount() const
{
    const FSkeleton* Skeleton = Instance ? Instance->ChannelSkeleton() : nullptr;
    return Skeleton ? Skeleton->SkeletonBones.Num() : 0;
}

void FAnimChannel::SetFootPair(int32_t Index, float Ground, float Air)
{
    if (Index >= 0 && Index < FootRecords.Num())
    {
        FootRecords[Index].PlayGroundTime = Ground;
        FootRecords[Index].PlayAirTime = Air;
    }
}

void FAnimChannel::SetMeshInstance(FAnimChannelHost* InInstance)
{
    // A pose that already has the right size keeps its contents. A null instance counts as zero
    // bones and so empties the pose.
    Instance = InInstance;
    const int32_t Count = BoneCount();
    if (Pose.Num() != Count)
        ResizeZeroedPose(Pose, Count);
}

FAnimChannel* FAnimChannel::FindByName(FName InName)
{
    return Name == InName ? this : nullptr;
}

bool FAnimChannel::DebugText(int32_t Index, FString& Out) const
{
    Out = FString::FromFormat(u"[%d] - %5.1f - Node %s", Index, double(Weight * 100.0f), Name.GetText());
    return true;
}

void FAnimChannel::DrawDebug(const FChannelDebugSink& Sink, int32_t Depth, int32_t Index, float ParentWeight)
{
    FString Text;
    if (!Instance || !DebugText(Index, Text))
        return;
    FString Line;
    for (int32_t I = 0; I < Depth; ++I)
        Line += u"|  ";
    Line += Text;
    // The line buffer holds 128 characters.
    if (Line.Len() > 127)
        Line = Line.Prefix(127);
    // Not playing takes precedence over silent. Silence is judged on the product with the parent's
    // weight, so a full-weight channel under a silent group is drawn as silent.
    uint32_t Colour = ChannelDebugColour;
    if (!IsPlaying())
        Colour = ChannelDebugFrozenColour;
    else if (Weight * ParentWeight == 0.0f)
        Colour = ChannelDebugSilentColour;
    Sink(Line, Colour, 4);
}

// ---------------------------------------------------------------------------
// FAnimChannels

FAnimChannels::FAnimChannels(FAnimChannelHost* InInstance, bool InSyncToFirst, FName InName)
    : FAnimChannel(ACK_Group, InInstance, InName, PLAY_Immediate), SyncToFirst(InSyncToFirst ? 1u : 0u)
{
}

FAnimChannels::~FAnimChannels()
{
    // Clear deletes owned channels directly, but while an advance is running it only queues them,
    // so the queue has to be emptied after it. Groups and physics channels are not deleted here;
    // they only lose their parent link.
    Clear();
    for (FAnimChannel* Pending : PendingDeletes)
        delete Pending;
    PendingDeletes.Empty();
}

FAnimChannels* FAnimChannels::ConstructKind1()
{
    FAnimChannels* Root = new FAnimChannels(nullptr, false, RootNodeName);
    // No slot gives the root a weight, and EvaluatePose does nothing at weight 0, so it has to
    // start at 1.
    Root->Weight = 1.0f;
    Root->TargetWeight = 1.0f;
    return Root;
}

FAnimChannels* FAnimChannels::ConstructGroup(FAnimChannelHost* InInstance, bool InSyncToFirst, FName InName)
{
    return new FAnimChannels(InInstance, InSyncToFirst, InName);
}

FAnimChannels* FAnimChannels::ConstructBlend(FAnimChannelHost* InInstance)
{
    FAnimChannels* Blend = new FAnimChannels(InInstance, false, TransitionNodeName);
    // The kind also decides ownership: as ACK_Blend the object belongs to its slot and is deleted
    // with it, which a plain group is not.
    Blend->Kind = ACK_Blend;
    return Blend;
}

FAnimChannel* FAnimChannels::GetChannel(int32_t Channel) const
{
    return Channel >= 0 && Channel < Channels.Num() ? Channels[Channel] : nullptr;
}

float FAnimChannels::GetPosition() const
{
    // A cross-fade answers for its incoming channel in sub-slot 1, as it also does for direction,
    // delta sampling and sequence name. A synchronised group answers for its first filled slot,
    // and other groups report 0.
    if (IsBlend())
        return GetChannel(1) ? GetChannel(1)->GetPosition() : 0.0f;
    if (SyncToFirst & 1)
        for (FAnimChannel* C : Channels)
            if (C)
                return C->GetPosition();
    return 0.0f;
}

void FAnimChannels::SetPosition(float NewPosition)
{
    // Inside a cross-fade this moves both the old and the new channel.
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetPosition(NewPosition);
}

void FAnimChannels::SetRate(float Rate)
{
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetRate(Rate);
}

void FAnimChannels::SetEventsEnabled(bool Enabled)
{
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetEventsEnabled(Enabled);
}

bool FAnimChannels::IsReversed() const
{
    return IsBlend() && GetChannel(1) ? GetChannel(1)->IsReversed() : false;
}

void FAnimChannels::SetReversed(bool Reversed)
{
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetReversed(Reversed);
}

bool FAnimChannels::IsDeltaSampled() const
{
    return IsBlend() && GetChannel(1) ? GetChannel(1)->IsDeltaSampled() : false;
}

FName FAnimChannels::GetSequenceName() const
{
    return IsBlend() && Channels.Num() == 2 && Channels[1] ? Channels[1]->GetSequenceName() : FName();
}

float FAnimChannels::ChannelPosition(int32_t Channel) const
{
    const FAnimChannel* C = GetChannel(Channel);
    return C ? C->GetPosition() : 0.0f;
}

bool FAnimChannels::ChannelIsReversed(int32_t Channel) const
{
    const FAnimChannel* C = GetChannel(Channel);
    return C ? C->IsReversed() : false;
}

bool FAnimChannels::TestChannelFlag(int32_t Channel) const
{
    const FAnimChannel* C = GetChannel(Channel);
    return C && C->HoldsAtEnd();
}

FName FAnimChannels::ChannelAnimName(int32_t Channel) const
{
    const FAnimChannel* C = GetChannel(Channel);
    return C ? C->GetSequenceName() : FName();
}

FFootRecord* FAnimChannels::FootRecord(int32_t Index)
{
    return Index >= 0 && Index < FootRecords.Num() ? &FootRecords[Index] : nullptr;
}

void FAnimChannels::SetFootPair(int32_t Index, float Ground, float Air)
{
    FAnimChannel::SetFootPair(Index, Ground, Air);
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetFootPair(Index, Ground, Air);
}

void FAnimChannels::SetMeshInstance(FAnimChannelHost* InInstance)
{
    FAnimChannel::SetMeshInstance(InInstance);
    for (FAnimChannel* C : Channels)
        if (C)
            C->SetMeshInstance(InInstance);
}

FAnimChannel* FAnimChannels::FindByName(FName InName)
{
    // The search goes depth first: the group itself, then each slot with everything below it, so
    // the lowest slot wins when names repeat.
    if (Name == InName)
        return this;
    for (FAnimChannel* C : Channels)
        if (C)
            if (FAnimChannel* Found = C->FindByName(InName))
                return Found;
    return nullptr;
}

void FAnimChannels::Release(FAnimChannel* Channel)
{
    if (!Channel)
        return;
    // Groups and physics channels outlive their slot. The link is cleared only if it still points
    // here, because the node may already have been installed under another parent.
    if (!Channel->IsOwnedBySlot())
    {
        if (Channel->Parent == this)
            Channel->Parent = nullptr;
        return;
    }
    // The counter is shared by all channel trees, so an advance anywhere delays the delete. The
    // queue is emptied at the end of this group's next completed Advance, or by its destructor.
    if (GAdvanceDepth > 0)
        PendingDeletes.AddItem(Channel);
    else
        delete Channel;
}

void FAnimChannels::StopChannel(int32_t Channel)
{
    if (FAnimChannel* C = GetChannel(Channel))
    {
        // The slot is emptied before the release so that it never points at a deleted channel. The
        // array keeps its length, and other slots keep their numbers.
        Channels[Channel] = nullptr;
        Release(C);
    }
}

void FAnimChannels::Clear()
{
    TArray<FAnimChannel*> Old = std::move(Channels);
    Channels.Empty();
    for (FAnimChannel* C : Old)
        Release(C);
}

void FAnimChannels::ReplaceAt(int32_t Channel, FAnimChannel* NewChannel)
{
    // Channel must already be a valid slot; PlayOnChannel and InstallChannel grow the array first.
    FAnimChannel* Old = Channels[Channel];
    Channels[Channel] = NewChannel;
    NewChannel->Parent = this;
    if (Old)
    {
        NewChannel->Weight = Old->Weight;
        NewChannel->TargetWeight = Old->TargetWeight;
        NewChannel->BlendTimeLeft = Old->BlendTimeLeft;
        // An owned old channel is queued even when no advance is running, so it lives on until
        // this group next advances or is destroyed.
        if (Old->IsOwnedBySlot())
            PendingDeletes.AddItem(Old);
        else if (Old->Parent == this)
            Old->Parent = nullptr;
    }
    else if (Channel == 0)
    {
        // An empty slot 0 goes straight to full weight. A channel put into any other empty slot
        // keeps the weights it came with, including a fade-in set by PlayOnChannel.
        NewChannel->Weight = 1.0f;
        NewChannel->TargetWeight = 1.0f;
        NewChannel->BlendTimeLeft = 0.0f;
    }
}

FAnimChannels* FAnimChannels::BeginCrossFade(int32_t Channel, FAnimChannel* Old)
{
    FAnimChannels* Blend = ConstructBlend(Instance);
    Blend->Flags = ACF_Playing;
    Channels[Channel] = Blend;
    Blend->Parent = this;
    // The blend takes over the slot's weights, so the slot as a whole counts as much as before.
    // They must be copied before InstallChannel below, which resets Old to full weight inside the
    // blend.
    Blend->Weight = Old->Weight;
    Blend->TargetWeight = Old->TargetWeight;
    Blend->BlendTimeLeft = Old->BlendTimeLeft;
    // The old channel plays on in sub-slot 0 at full weight, no longer additive.
    Blend->InstallChannel(0, Old, PLAY_Immediate, 0.0f);
    return Blend;
}

void FAnimChannels::PlayOnChannel(int32_t Channel, FName SequenceName, int32_t PlayFlags, float BlendInTime, float Rate,
                                  float BlendOutTime, FName InStartBone)
{
    // Nothing changes unless the instance, its owner and the sequence all exist. After that a new
    // sequence channel is built, then either replaces the slot's content at once or enters a
    // cross-fade with it.
    if (!Instance || Channel < 0)
        return;
    const FSequenceRecord* Sequence = Instance->ChannelFindSequence(SequenceName);
    if (!Sequence || !Instance->ChannelHasOwner())
        return;
    // The added slots are null: channel 3 with one slot present adds 3 + 1 - 1 = 3.
    if (Channels.Num() <= Channel)
        Channels.AddZeroed(Channel + 1 - Channels.Num());
    FAnimChannel* Old = Channels[Channel];
    // A fade needs something visible to fade from, so an empty or zero-weight slot is replaced at
    // once whatever the blend time.
    const bool Immediate = BlendInTime <= 0.0f || (PlayFlags & PLAY_Immediate) || !Old || !(Old->Weight > 0.0f);
    if (Immediate)
        PlayFlags |= PLAY_Immediate;
    if (PlayFlags & PLAY_Additive)
        PlayFlags |= PLAY_DeltaSampling;

    FAnimSequenceChannel* New = new FAnimSequenceChannel(Instance, PlayFlags);
    // Read while Old is still in place; if Old is a cross-fade, this is the position of its
    // incoming channel.
    New->Position = Old && (PlayFlags & PLAY_StartAtOldPosition) ? Old->GetPosition() : 0.0f;
    New->PrevPosition = -1.0f;
    New->BlendOutTime = (PlayFlags & PLAY_Loop) ? 0.0f : BlendOutTime;
    New->PlayFlags = (PlayFlags & PLAY_BlendOutAfterEnd) ? 0u : SEQ_BlendOutBeforeEnd;
    if (PlayFlags & PLAY_HoldAtEnd)
        New->PlayFlags |= SEQ_HoldAtEnd;
    if (PlayFlags & PLAY_DeltaSampling)
        New->PlayFlags |= SEQ_DeltaSampling;
    New->StartBone = InStartBone;
    New->RequestedName = SequenceName;
    // A sequence without frames leaves Sequence null and skips the divisions by NumFrames, but the
    // channel still goes into the slot.
    if (Sequence->NumFrames > 0)
    {
        New->Sequence = Sequence;
        // Positions run as fractions of the sequence. At a Rate of 30 with 60 frames, BaseRate is
        // 0.5 per second and EndPosition, the last frame, is 1 - 1/60 = 0.983.
        New->BaseRate = Sequence->Rate / float(Sequence->NumFrames);
        New->PlayRate = New->BaseRate * Rate;
        New->EndPosition = 1.0f - 1.0f / float(Sequence->NumFrames);
        if (PlayFlags & PLAY_Loop)
            New->PlayFlags |= SEQ_Loop;
        if (PlayFlags & PLAY_Reversed)
            New->PlayFlags |= SEQ_Reversed;
        if (BlendInTime == 0.0f)
            New->Weight = 1.0f;
        else
        {
            New->TargetWeight = 1.0f;
            New->BlendTimeLeft = BlendInTime;
        }
        New->CollectFootRecords();
    }

    if (Immediate)
    {
        ReplaceAt(Channel, New);
        return;
    }
    // Cross-fade: the old channel fades out under the new one.
    FAnimChannels* Blend = BeginCrossFade(Channel, Old);
    if (New->IsAdditive())
    {
        // The fade as a whole is additive towards the group, while the two channels inside it mix
        // as ordinary poses. Advance hands the bit back to the new channel when the fade
        // collapses.
        Blend->Flags |= ACF_Additive;
        New->Flags &= ~ACF_Additive;
        Old->Flags &= ~ACF_Additive;
    }
    // Slot 1 is not slot 0: the new channel keeps the fade-in of its set-up.
    Blend->InstallChannel(1, New, PLAY_Immediate, 0.0f);
    // BeginCrossFade left Old playing, so this has to come after it. Without PLAY_OldKeepsPlaying
    // the old channel holds still while it fades.
    Old->Flags = (Old->Flags & ~(ACF_Playing | ACF_ActivateOnBlendEnd)) |
                 ((PlayFlags & PLAY_OldKeepsPlaying) ? ACF_Playing : 0u);
    // InstallChannel above marked New as playing; the waiting state is put back here, so New holds
    // its starting position until the fade is over.
    if (!(PlayFlags & PLAY_NewPlaysDuringFade))
        New->Flags = (New->Flags & ~ACF_Playing) | ACF_ActivateOnBlendEnd;
}

void FAnimChannels::InstallChannel(int32_t Channel, FAnimChannel* NewChannel, int32_t PlayFlags, float BlendTime)
{
    if (!NewChannel || Channel < 0 || !Instance || !Instance->ChannelHasOwner())
        return;
    if (Channels.Num() <= Channel)
        Channels.AddZeroed(Channel + 1 - Channels.Num());
    FAnimChannel* Old = Channels[Channel];
    // Installing the node a slot already holds directly changes nothing, not even its flags or
    // blend.
    if (Old == NewChannel)
        return;
    // A node faded over again before it came fully in is still held by the
    // older cross-fades in this slot. It leaves them: the first of them to
    // finish would otherwise take it back as its parent and stop it (a
    // faded-over cross-fade does not play), although it now plays here.
    if (!NewChannel->IsOwnedBySlot())
        DropFromFades(Old, NewChannel);
    if (Old && (PlayFlags & PLAY_StartAtOldPosition))
        NewChannel->SetPosition(Old->GetPosition());
    const bool Immediate = BlendTime <= 0.0f || (PlayFlags & PLAY_Immediate) || !Old || !(Old->Weight > 0.0f);
    if (Immediate)
    {
        // The node's earlier flags are discarded. Its weights come from ReplaceAt, so it takes
        // over those of the old channel.
        NewChannel->Flags = ACF_Playing | ((PlayFlags & PLAY_Additive) ? ACF_Additive : 0u);
        ReplaceAt(Channel, NewChannel);
        return;
    }
    FAnimChannels* Blend = BeginCrossFade(Channel, Old);
    // BeginCrossFade filled sub-slot 0 only, so one more entry makes index 1.
    Blend->Channels.AddZeroed(1);
    Blend->Channels[1] = NewChannel;
    NewChannel->Parent = Blend;
    NewChannel->Flags = (PlayFlags & PLAY_Additive) ? ACF_Additive : 0u;
    NewChannel->Weight = 0.0f;
    NewChannel->TargetWeight = 1.0f;
    NewChannel->BlendTimeLeft = BlendTime;
    Old->Flags = (Old->Flags & ~(ACF_Playing | ACF_ActivateOnBlendEnd)) |
                 ((PlayFlags & PLAY_OldKeepsPlaying) ? ACF_Playing : 0u);
    NewChannel->Flags |= (PlayFlags & PLAY_NewPlaysDuringFade) ? ACF_Playing : ACF_ActivateOnBlendEnd;
}

void FAnimChannels::RaiseEnd(FAnimChannel* Ending)
{
    FAnimChannels* Group = this;
    FAnimChannel* C = Ending;
    // Climbs out of nested cross-fades to the nearest ordinary group, with C as the child on the
    // path. A sequence in sub-slot 1 of a fade in slot 2 is thus reported as slot 2.
    while (Group && Group->IsBlend())
    {
        if (Group->GetChannel(0) == C)
            return; // the fading old channel raises nothing
        C = Group;
        Group = Group->Parent;
    }
    if (!Group || !Group->Instance)
        return;
    // If C is no longer in the group, the reported slot is the number of slots, one past the last.
    int32_t Slot = Group->Channels.Num();
    for (int32_t I = 0; I < Group->Channels.Num(); ++I)
        if (Group->Channels[I] == C)
        {
            Slot = I;
            break;
        }
    Group->Instance->ChannelAnimEnd(*Group, Slot);
}

bool FAnimChannels::Advance(float& DeltaTime, bool Frozen)
{
    // Raised for the whole loop, because end events can call back into the tree and stop the very
    // channel being advanced.
    ++GAdvanceDepth;
    const int32_t Count = Channels.Num();
    // Slots added by an event wait for the next advance, and the second test covers an event that
    // shortens the array.
    for (int32_t I = 0; I < Count && I < Channels.Num(); ++I)
    {
        FAnimChannel* C = Channels[I];
        if (!C)
            continue;
        if (C->Kind == ACK_Sequence && static_cast<FAnimSequenceChannel*>(C)->IsFinished())
        {
            Channels[I] = nullptr;
            delete C;
            continue;
        }
        float D = DeltaTime;
        // Each slot gets the full time step. If an end event puts another channel into the slot,
        // the loop runs again and the newcomer spends what is left of D; if the channel stays, one
        // pass is enough.
        while (D > 0.0f && I < Channels.Num() && Channels[I])
        {
            C = Channels[I];
            // Weights move on even when the tree or the channel is frozen; freezing is only passed
            // to the channel's own Advance.
            StepWeight(*C, D);
            const bool ChannelFrozen = Frozen || !C->IsPlaying();
            bool Ended = false;
            if (D > 0.0f)
                Ended = C->Advance(D, ChannelFrozen);
            else
                D = 0.0f;
            if (Ended)
                RaiseEnd(C);
            if (I >= Channels.Num() || Channels[I] == C)
                break;
        }
        if (I >= Channels.Num())
            continue;
        // A finished cross-fade collapses into its new channel.
        FAnimChannel* Slot = Channels[I];
        if (Slot && Slot->Kind == ACK_Blend)
        {
            FAnimChannels* Blend = static_cast<FAnimChannels*>(Slot);
            FAnimChannel* New = Blend->GetChannel(1);
            if (Blend->Channels.Num() >= 2 && New && New->Weight >= 1.0f)
            {
                // The new channel must leave the blend before the blend is deleted, or the
                // destructor would release it along with the old one.
                Blend->Channels[1] = nullptr;
                // This reverses BeginCrossFade: the slot's weights, which may be in a blend of
                // their own, return from the fade to the channel.
                New->Weight = Blend->Weight;
                New->TargetWeight = Blend->TargetWeight;
                New->BlendTimeLeft = Blend->BlendTimeLeft;
                if (Blend->IsAdditive())
                    New->Flags |= ACF_Additive;
                // A slot stopped during its fade stays stopped afterwards.
                if (!Blend->IsPlaying())
                    New->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
                New->Parent = this;
                Channels[I] = New;
                delete Blend;
            }
        }
    }
    --GAdvanceDepth;
    // The queue is moved aside first, so the array being walked cannot change while the
    // destructors run.
    TArray<FAnimChannel*> Pending = std::move(PendingDeletes);
    PendingDeletes.Empty();
    for (FAnimChannel* P : Pending)
        delete P;
    // A group uses up all its time and reports no end of its own; RaiseEnd has already told the
    // host about its channels.
    DeltaTime = 0.0f;
    if (SyncToFirst & 1)
    {
        // Done after every slot has moved, so the others match slot 0's new position. An empty
        // slot 0 counts as position 0.
        const float P = GetChannel(0) ? Channels[0]->GetPosition() : 0.0f;
        for (int32_t I = 1; I < Count && I < Channels.Num(); ++I)
            if (Channels[I])
                Channels[I]->SetPosition(P);
    }
    return false;
}

void FAnimChannels::EvaluatePose()
{
    // At weight 0 the pose of the last evaluation is left as it was.
    if (Weight == 0.0f)
        return;
    const int32_t Count = BoneCount();
    ScratchValue = -1.0f;
    std::vector<FPoseSlot> Slots;
    Slots.reserve(size_t(Channels.Num()));
    for (FAnimChannel* C : Channels)
    {
        if (!C)
            continue;
        // Each child has to finish its own pose first, since the slot entry only points at it.
        // Nested groups and fades are therefore blended from the leaves up.
        C->EvaluatePose();
        Slots.push_back(FPoseSlot{&C->Pose, C->Weight, C->IsAdditive()});
    }
    BlendSlots(Slots, Count, Pose);
    BlendFootRecords();
}

void FAnimChannels::DrawDebug(const FChannelDebugSink& Sink, int32_t Depth, int32_t Index, float ParentWeight)
{
    FAnimChannel::DrawDebug(Sink, Depth, Index, ParentWeight);
    for (int32_t I = 0; I < Channels.Num(); ++I)
        if (Channels[I] && Channels[I]->Weight > 0.0f)
            Channels[I]->DrawDebug(Sink, Depth + 1, I, Weight * ParentWeight);
}
