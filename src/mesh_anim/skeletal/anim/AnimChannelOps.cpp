// Weight operations on single slots of a channel set, the blend-chain query
// and the root query of a sequence channel: what the pawn's movement and
// action code use to steer the channels it does not replay.

#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <cmath>

namespace
{
// A null set gives a null slot, so each caller needs just one null test before touching the
// channel.
FAnimChannel* SlotOf(const FAnimChannels* Channels, int32_t Index)
{
    return Channels ? Channels->GetChannel(Index) : nullptr;
}
} // namespace

void FAnimChannel::ClearBoneMarks(FAnimChannel* Channel)
{
    if (Channel && Channel->Kind == ACK_Physics)
        static_cast<FAnimPhysicsChannel*>(Channel)->PhysicsBones.Empty();
}

void FAnimChannels::SetChannelBlend(int32_t Index, FAnimChannels* Channels, float BlendTime, float Weight, bool bRearm)
{
    FAnimChannel* C = SlotOf(Channels, Index);
    if (!C)
        return;
    // A non-zero time only stores the goal and leaves the current weight where it is. A zero time
    // writes the weight at once and leaves TargetWeight alone, unlike SetChannelWeightNow, which
    // sets both.
    if (BlendTime != 0.0f)
        C->TargetWeight = Weight;
    else
        C->Weight = Weight;
    C->BlendTimeLeft = BlendTime;
    // The bit is only ever added here: passing false for bRearm keeps one set earlier, and
    // ClearPlayBits is what removes it.
    if ((C->Flags & ACF_Playing) && bRearm)
        C->Flags |= ACF_ActivateOnBlendEnd;
}

void FAnimChannels::SetChannelWeightNow(int32_t Index, FAnimChannels* Channels, float Weight)
{
    if (FAnimChannel* C = SlotOf(Channels, Index))
    {
        C->Weight = Weight;
        C->TargetWeight = Weight;
        C->BlendTimeLeft = 0.0f;
    }
}

void FAnimChannels::StepChannelWeight(FAnimChannels* Channels, int32_t Index, float Target, float Step)
{
    FAnimChannel* C = SlotOf(Channels, Index);
    if (!C)
        return;
    // Landing on the target when it is within one step prevents overshoot: with target 1 and step
    // 0.1, 0.5 goes to 0.6 and 0.95 goes to 1.
    if (std::fabs(C->Weight - Target) <= Step)
        C->Weight = Target;
    else
        C->Weight += C->Weight < Target ? Step : -Step;
    // Goal and remaining time are reset as well, so no timed blend is left pending against the
    // stepped weight.
    C->TargetWeight = C->Weight;
    C->BlendTimeLeft = 0.0f;
}

void FAnimChannels::SilenceChannel(FAnimChannels* Channels, int32_t Index)
{
    SetChannelWeightNow(Index, Channels, 0.0f);
}

void FAnimChannels::ClearPlayBits(FAnimChannels* Channels, int32_t Index)
{
    if (FAnimChannel* C = SlotOf(Channels, Index))
        C->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
}

bool FAnimChannels::ChannelHolds(const FAnimChannels* Channels, int32_t Index, const FAnimChannel* Node)
{
    const FAnimChannel* C = SlotOf(Channels, Index);
    while (C)
    {
        if (C == Node)
            return true;
        if (C->Kind != ACK_Blend)
            return false;
        // Only slot 1, the incoming side, is followed through nested blends. A node that sits in
        // another slot of a blend is not found.
        C = static_cast<const FAnimChannels*>(C)->GetChannel(1);
    }
    return false;
}

// Looks through one blend level only, so the result can itself be a blend, or null when slot 1 is
// empty.
FAnimChannel* FAnimChannels::IncomingChannel(int32_t Channel) const
{
    FAnimChannel* C = GetChannel(Channel);
    if (C && C->Kind == ACK_Blend)
        return static_cast<FAnimChannels*>(C)->GetChannel(1);
    return C;
}

bool FAnimSequenceChannel::QueryRoot(FVector& OutLocation, FQuat& OutRotation)
{
    if (!Sequence || !Instance)
        return false;
    const FCompressedMotionChunk* Chunk = Instance->ChannelMotionChunk(Sequence->Name);
    if (!Chunk)
        return false;
    // Position is a fraction of the sequence: 0.25 in a chunk of duration 2 samples at 0.5. On the
    // false returns above, both outputs stay untouched.
    Chunk->SampleRoot(Chunk->ChunkDuration * Position, OutRotation, OutLocation);
    return true;
}
