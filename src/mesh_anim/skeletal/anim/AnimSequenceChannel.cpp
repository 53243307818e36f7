// The sequence channel: one sequence played at a rate, looping, reversed or
// held at its end, firing its notifies as its position passes them, and
// sampled into its pose.

#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <cmath>
#include <cstring>

FAnimSequenceChannel::FAnimSequenceChannel(FAnimChannelHost* InInstance, int32_t InPlayFlags)
    : FAnimChannel(ACK_Sequence, InInstance, FName(), InPlayFlags)
{
}

// A clip that does not loop is held to EndPosition. Moving below the end clears EndReported, so
// Advance can report the end again after a rewind.
void FAnimSequenceChannel::SetPosition(float NewPosition)
{
    Position = NewPosition;
    if (!IsLooping() && Position > EndPosition)
        Position = EndPosition;
    if (Position < EndPosition)
        EndReported = false;
}

float FAnimSequenceChannel::GetLength() const
{
    if (!Sequence || Sequence->Rate == 0.0f)
        return 0.0f;
    // A looping sequence also spends one frame interval going from its last frame back to the
    // first, so it has as many intervals as frames. With 31 frames at rate 30, that is 31/30 s
    // looping and 30/30 s otherwise.
    const float Frames = float(IsLooping() ? Sequence->NumFrames : Sequence->NumFrames - 1);
    return Frames / Sequence->Rate;
}

void FAnimSequenceChannel::SetEventsEnabled(bool Enabled)
{
    PlayFlags = Enabled ? (PlayFlags & ~SEQ_Silent) : (PlayFlags | SEQ_Silent);
}

void FAnimSequenceChannel::SetReversed(bool Reversed)
{
    if (Reversed == IsReversed())
        return;
    // Position counts upwards in both directions, and reversal is applied only when sampling and
    // when placing notifies. Mirroring here keeps the same frame on show: with a mirror end of 1,
    // 0.3 becomes 0.7, which EvaluatePose samples as 1 - 0.7 = 0.3.
    Position = MirrorEnd() - Position;
    PlayFlags = Reversed ? (PlayFlags | SEQ_Reversed) : (PlayFlags & ~SEQ_Reversed);
}

void FAnimSequenceChannel::GetTotalMotion(FVector& OutTranslation, FQuat* OutRotation)
{
    if (!Sequence || !Instance)
        return;
    if (const FCompressedMotionChunk* Chunk = Instance->ChannelMotionChunk(Sequence->Name))
        TrackTotalMotion(*Chunk, OutRotation, OutTranslation);
}

void FAnimSequenceChannel::FireNotifies(float From, float To, bool FromStart)
{
    if (!Sequence || !Instance || (PlayFlags & SEQ_Silent))
        return;
    for (const FSequenceNotify& Entry : Sequence->Notifies)
    {
        if (!Entry.Notify)
            continue;
        const float T = IsReversed() ? MirrorEnd() - Entry.Time : Entry.Time;
        // The normal range leaves out From and includes To, so a notify exactly on the last
        // position does not fire twice. From == 0 also lets in a notify at time 0. FromStart takes
        // 0 to To with both ends included, for a pass that has just wrapped.
        const bool Passed = FromStart ? (T >= 0.0f && To >= T) : ((T > From || From == 0.0f) && To >= T);
        if (Passed)
            Instance->ChannelNotify(Entry.Notify);
    }
}

// DeltaTime goes in as the elapsed time and comes out as the time left over past the end, or 0 if
// no end was passed. The result is true when an end is to be reported, at most once per pass and
// not while SEQ_Silent is set.
bool FAnimSequenceChannel::Advance(float& DeltaTime, bool Frozen)
{
    if (Frozen)
        return false;
    PrevPosition = Position;
    // The first advance shows the start frame and uses none of the elapsed time. The tiny step
    // also makes the next From nonzero, so a notify at time 0 fires in this advance and not again
    // in the next.
    if (Position == 0.0f)
        Position = 0.0001f;
    else
        Position += PlayRate * DeltaTime;
    FireNotifies(PrevPosition, Position, false);
    DeltaTime = 0.0f;
    const bool Silent = (PlayFlags & SEQ_Silent) != 0;
    bool Ended = false;
    if (Sequence && Position >= EndPosition)
    {
        // For an authority owner, the advance that reaches the end stops exactly on it and reports
        // nothing. On the next one PrevPosition is no longer below EndPosition, so the end
        // handling below runs.
        const bool Authority = Instance && Instance->ChannelOwnerIsAuthority();
        if (Authority && PrevPosition < EndPosition)
            Position = EndPosition; // the last frame is shown once before the end
        else if (IsLooping())
        {
            // One end per pass, whether the pass crossed the last frame in
            // this advance or was held there by the authority rule.
            if (!Silent && !EndReported)
                Ended = true;
            EndReported = true;
            // The end is reported at EndPosition, but the wrap waits for 1.0. At 1.15 with a rate
            // of 0.5, Position becomes 0.15 and DeltaTime 0.15 / 0.5 = 0.3 s. The floor drops
            // whole extra passes from Position when one step is very long.
            if (Position >= 1.0f)
            {
                const float Over = Position - 1.0f;
                Position = Over - std::floor(Over);
                DeltaTime = PlayRate > 0.0f ? Over / PlayRate : 0.0f;
                EndReported = Position >= EndPosition;
                // Notifies at the start of the next pass fire as it is entered.
                FireNotifies(0.0f, Position, true);
            }
        }
        else
        {
            if (!Silent && !EndReported)
            {
                DeltaTime = PlayRate > 0.0f ? (Position - EndPosition) / PlayRate : 0.0f;
                Ended = true;
            }
            // Set even when silent, so an end passed with events off is not reported later when
            // they are turned back on.
            EndReported = true;
            if (PlayFlags & SEQ_HoldAtEnd)
                Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
            Position = EndPosition;
        }
    }
    else if (!Sequence && !IsLooping())
        Position = EndPosition; // nothing to play: finished at once

    if (BlendOutTime > 0.0f && Sequence)
    {
        if (PlayFlags & SEQ_BlendOutBeforeEnd)
        {
            const float Remaining = PlayRate > 0.0f ? (EndPosition - Position) / PlayRate : 0.0f;
            if (BlendOutTime >= Remaining)
            {
                // Starting late keeps the slope of the full blend. With a weight of 1, a blend
                // time of 0.25 and 0.2 s remaining, the weight drops to 0.8 and reaches 0 in 0.2
                // s, still 4 per second.
                Weight = Weight * Remaining / BlendOutTime;
                TargetWeight = Weight;
                if (Remaining <= 0.0f)
                    Weight = 0.0f;
                else
                {
                    TargetWeight = 0.0f;
                    BlendTimeLeft = Remaining;
                }
                // Clearing the time makes this start once only, and lets IsFinished return true at
                // the end without waiting for the weight.
                BlendOutTime = 0.0f;
            }
        }
        else if (Position == EndPosition && TargetWeight > 0.0f)
        {
            TargetWeight = 0.0f;
            BlendTimeLeft = BlendOutTime;
        }
    }
    return Ended;
}

bool FAnimSequenceChannel::IsFinished() const
{
    if (IsLooping() || Position < EndPosition || !IsPlaying() || (PlayFlags & SEQ_HoldAtEnd))
        return false;
    // Matches the authority rule in Advance: the channel is not finished until the last frame has
    // been held for one advance.
    if (Instance && Instance->ChannelOwnerIsAuthority() && PrevPosition < EndPosition)
        return false;
    return BlendOutTime <= 0.0f || Weight == 0.0f;
}

void FAnimSequenceChannel::EvaluatePose()
{
    if (Weight == 0.0f || !Sequence || !Instance)
        return;
    const FSkeleton* Skeleton = Instance->ChannelSkeleton();
    const FCompressedMotionChunk* Chunk = Instance->ChannelMotionChunk(Sequence->Name);
    if (!Skeleton || !Chunk)
        return;
    const int32_t Count = Skeleton->SkeletonBones.Num();
    // Zeroing also clears BoneWritten, so bones that this sample skips do not keep a mark from the
    // previous evaluation.
    if (Pose.Num() != Count)
    {
        Pose.Empty(Count);
        Pose.AddZeroed(Count);
    }
    else if (Count > 0)
        std::memset(static_cast<void*>(Pose.begin()), 0, sizeof(FBoneTransform) * size_t(Count));

    FSequenceSample Sample;
    Sample.Chunk = Chunk;
    Sample.BoneToTrack = Instance->ChannelBoneToTrack();
    Sample.Position = IsReversed() ? MirrorEnd() - Position : Position;
    Sample.DeltaSampling = IsDeltaSampled();
    bool Write = true;
    if (!StartBone.IsNone())
    {
        Sample.StartBone = Skeleton->FindBoneLinear(StartBone);
        // A start bone missing from the skeleton must write nothing. Its negative index, if passed
        // on, would mean every bone to SampleSequencePose.
        Write = Sample.StartBone >= 0;
    }
    if (Write)
        SampleSequencePose(*Skeleton, Sample, Pose);

    for (FFootRecord& Record : FootRecords)
    {
        if (IsReversed())
        {
            // Played backwards, a foot lands where it used to lift, so the two times swap as they
            // are mirrored. Ground 0.2 and air 0.6 with a mirror end of 1 become ground 0.4 and
            // air 0.8, keeping ground before air.
            Record.PlayGroundTime = MirrorEnd() - Record.AirTime;
            Record.PlayAirTime = MirrorEnd() - Record.GroundTime;
        }
        else
        {
            Record.PlayGroundTime = Record.GroundTime;
            Record.PlayAirTime = Record.AirTime;
        }
    }
}

bool FAnimSequenceChannel::DebugText(int32_t Index, FString& Out) const
{
    if (!Sequence)
        return false;
    Out = FString::FromFormat(u"[%d] - %5.1f - Frame %4.2f - x%4.2f - Anim %s", Index, double(Weight * 100.0f),
                              double(Position), double(GetRate()), Sequence->Name.GetText());
    if (IsReversed())
        Out += u" (R)";
    return true;
}
