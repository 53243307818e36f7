// The channel tree over plain skeleton and animation records: playing,
// cross-fading, ending, looping, notifies, blending of the slots' poses,
// foot records, the physics channel's bone set and the debug lines.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{
// Stand-ins for notify objects: only their addresses are compared.
int NotifyTokens[4];
UObject* Token(int I)
{
    return reinterpret_cast<UObject*>(&NotifyTokens[I]);
}

class FTestHost : public FAnimChannelHost
{
public:
    const FSkeleton* ChannelSkeleton() override { return &Skeleton; }
    const FSequenceRecord* ChannelFindSequence(FName Name) override { return Anim.FindSequence(Name); }
    const FCompressedMotionChunk* ChannelMotionChunk(FName Name) override { return Anim.FindMotionChunk(Name); }
    std::span<const int32_t> ChannelBoneToTrack() override { return {BoneToTrack.begin(), BoneToTrack.end()}; }
    bool ChannelHasOwner() override { return HasOwner; }
    bool ChannelOwnerIsAuthority() override { return Authority; }
    bool ChannelOwnerIsPawn() override { return Pawn; }
    void ChannelAnimEnd(FAnimChannels& Group, int32_t Slot) override
    {
        Ends.push_back({Group.Name, Slot});
        if (OnEnd)
            OnEnd(Group, Slot);
    }
    void ChannelNotify(UObject* Notify) override { Notifies.push_back(Notify); }
    FName ChannelScriptNotifyName(UObject* Notify) override
    {
        for (int I = 0; I < 4; ++I)
            if (Notify == Token(I))
                return ScriptNames[I];
        return FName();
    }

    // A sequence of Frames frames at Rate over the fixture's chunk.
    void AddSequence(const char16_t* SeqName, int32_t Frames, float Rate, float Turn)
    {
        FSequenceRecord Seq;
        Seq.Name = FName(SeqName);
        Seq.NumFrames = Frames;
        Seq.Rate = Rate;
        Anim.Sequences.AddItem(Seq);
        Anim.MotionChunks.AddItem(MakeTestChunk(Skeleton, Frames, 1, Turn, 30.0f));
    }
    void Finish()
    {
        for (const FSkeletonBone& Bone : Skeleton.SkeletonBones)
            Anim.TrackBoneNames.AddItem(FTrackBone{Bone.Name, 0, 0});
        Anim.BuildBoneToTrack(Skeleton, BoneToTrack);
    }

    FSkeleton Skeleton = MakeTestSkeleton();
    FAnimationData Anim;
    TArray<int32_t> BoneToTrack;
    bool HasOwner = true, Authority = false, Pawn = false;
    std::vector<std::pair<FName, int32_t>> Ends;
    std::vector<UObject*> Notifies;
    FName ScriptNames[4];
    std::function<void(FAnimChannels&, int32_t)> OnEnd;
};

class AnimChannelTest : public MeshAnimTest
{
protected:
    void SetUp() override
    {
        MeshAnimTest::SetUp();
        Host.AddSequence(u"Walk", 10, 10.0f, 1.0f); // one second, a turn of 1 radian
        Host.AddSequence(u"Run", 20, 20.0f, -1.0f);
        Host.AddSequence(u"Empty", 0, 10.0f, 0.0f);
        Host.Finish();
        Root = FAnimChannels::ConstructKind1();
        Root->SetMeshInstance(&Host);
    }
    void TearDown() override
    {
        delete Root;
        MeshAnimTest::TearDown();
    }
    void Advance(float Seconds)
    {
        float D = Seconds;
        Root->Advance(D, false);
    }
    FAnimSequenceChannel* Seq(FAnimChannel* C) { return static_cast<FAnimSequenceChannel*>(C); }

    FTestHost Host;
    FAnimChannels* Root = nullptr;
};

FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

TEST_F(AnimChannelTest, EmptySlotsTakeTheChannelAtOnceAndLaterSlotsFadeIn)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.3f, 1.0f, 0.0f, FName());
    FAnimChannel* C0 = Root->GetChannel(0);
    ASSERT_NE(C0, nullptr);
    EXPECT_EQ(C0->Weight, 1.0f); // slot 0 always starts full
    EXPECT_TRUE(C0->IsPlaying());

    Root->PlayOnChannel(3, FName(u"Run"), 0, 0.2f, 1.0f, 0.0f, FName());
    FAnimChannel* C3 = Root->GetChannel(3);
    ASSERT_NE(C3, nullptr);
    EXPECT_EQ(C3->Weight, 0.0f);
    EXPECT_TRUE(C3->IsPlaying());
    EXPECT_EQ(Root->ChannelPosition(3), 0.0f);
    Advance(0.1f);
    EXPECT_NEAR(C3->Weight, 0.5f, 1e-5f);
    Advance(0.1f);
    EXPECT_EQ(C3->Weight, 1.0f);

    // Unknown sequences, missing owners and queries on empty slots do nothing.
    Root->PlayOnChannel(5, FName(u"NoSuchAnim"), 0, 0.0f, 1.0f, 0.0f, FName());
    EXPECT_EQ(Root->GetChannel(5), nullptr);
    Host.HasOwner = false;
    Root->PlayOnChannel(1, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    EXPECT_EQ(Root->GetChannel(1), nullptr);
    EXPECT_EQ(Root->ChannelPosition(7), 0.0f);
    EXPECT_TRUE(Root->ChannelAnimName(7).IsNone());
    EXPECT_FALSE(Root->ChannelIsReversed(2));
}

TEST_F(AnimChannelTest, CrossFadeBuildsATransitionAndCollapsesIntoTheNewChannel)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Advance(0.25f);
    FAnimChannel* A = Root->GetChannel(0);
    const float APosition = A->GetPosition();
    Root->PlayOnChannel(0, FName(u"Run"), PLAY_Loop, 0.4f, 1.0f, 0.0f, FName());
    FAnimChannels* Blend = static_cast<FAnimChannels*>(Root->GetChannel(0));
    ASSERT_EQ(Blend->Kind, ACK_Blend);
    EXPECT_EQ(Blend->Name, FName(u"TransitionNode"));
    EXPECT_EQ(Blend->GetChannel(0), A);
    FAnimChannel* B = Blend->GetChannel(1);
    EXPECT_EQ(B->GetSequenceName(), FName(u"Run"));
    EXPECT_EQ(Root->ChannelAnimName(0), FName(u"Run"));
    EXPECT_FALSE(A->IsPlaying()); // frozen without 0x2
    EXPECT_FALSE(B->IsPlaying()); // holds its start pose without 0x4
    EXPECT_EQ(B->Flags & ACF_ActivateOnBlendEnd, ACF_ActivateOnBlendEnd);

    Advance(0.2f);
    EXPECT_EQ(A->GetPosition(), APosition);
    EXPECT_NEAR(B->Weight, 0.5f, 1e-5f);
    EXPECT_EQ(B->GetPosition(), 0.0f);
    Advance(0.3f); // the fade ends 0.2 s into this frame: B plays the last 0.1 s
    EXPECT_EQ(Root->GetChannel(0), B);
    EXPECT_EQ(B->Weight, 1.0f);
    EXPECT_TRUE(B->IsPlaying());
    EXPECT_EQ(B->Parent, Root);
    EXPECT_NEAR(B->GetPosition(), 0.0001f, 1e-6f); // the first advance only leaves frame 0

    // With 0x2 and 0x4 both keep playing during the fade.
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop | PLAY_OldKeepsPlaying | PLAY_NewPlaysDuringFade, 0.5f, 1.0f, 0.0f,
                        FName());
    Blend = static_cast<FAnimChannels*>(Root->GetChannel(0));
    EXPECT_TRUE(Blend->GetChannel(0)->IsPlaying());
    EXPECT_TRUE(Blend->GetChannel(1)->IsPlaying());
}

TEST_F(AnimChannelTest, SequenceEndsOnceAndTheNextSequenceGetsTheLeftOverTime)
{
    // Walk: 10 frames at 10 per second; its last frame is at 0.9.
    Root->PlayOnChannel(2, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Host.OnEnd = [&](FAnimChannels& Group, int32_t Slot)
    {
        if (Group.ChannelAnimName(Slot) == FName(u"Walk"))
            Group.PlayOnChannel(Slot, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    };
    Advance(0.1f); // leaves frame 0
    Advance(0.5f);
    EXPECT_TRUE(Host.Ends.empty());
    Advance(0.5f); // 0.0001 + 1.0 passes 0.9 by 0.1001 positions: 0.1001 s
    ASSERT_EQ(Host.Ends.size(), 1u);
    EXPECT_EQ(Host.Ends[0].first, FName(u"RootNode"));
    EXPECT_EQ(Host.Ends[0].second, 2);
    FAnimChannel* Run = Root->GetChannel(2);
    EXPECT_EQ(Run->GetSequenceName(), FName(u"Run"));
    EXPECT_NEAR(Run->GetPosition(), 0.0001f, 1e-6f);
    Advance(0.1f);
    EXPECT_EQ(Host.Ends.size(), 1u);
}

TEST_F(AnimChannelTest, TheAuthorityShowsTheLastFrameOnceBeforeTheEnd)
{
    Host.Authority = true;
    Root->PlayOnChannel(1, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Advance(0.1f);
    Advance(2.0f);
    EXPECT_TRUE(Host.Ends.empty());
    EXPECT_EQ(Root->ChannelPosition(1), Seq(Root->GetChannel(1))->EndPosition);
    Advance(0.1f);
    EXPECT_EQ(Host.Ends.size(), 1u);
    Advance(0.1f); // finished: deleted at the start of the next advance
    EXPECT_EQ(Root->GetChannel(1), nullptr);
    EXPECT_EQ(Host.Ends.size(), 1u);
}

TEST_F(AnimChannelTest, LoopsWrapWithOneEndPerPassAndHoldAtEndStays)
{
    for (const bool Authority : {false, true})
    {
        Host.Authority = Authority;
        Host.Ends.clear();
        Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
        Advance(0.01f);
        size_t Wraps = 0;
        for (int I = 0; I < 30; ++I)
        {
            const float Before = Root->ChannelPosition(0);
            Advance(0.1f);
            Wraps += Root->ChannelPosition(0) < Before ? 1 : 0;
        }
        // About three passes; the authority spends one frame of each on the last frame.
        EXPECT_GE(Wraps, 2u);
        EXPECT_EQ(Host.Ends.size(), Wraps) << Authority;
        const float P = Root->ChannelPosition(0);
        EXPECT_GE(P, 0.0f);
        EXPECT_LT(P, 1.0f);
    }
    Host.Ends.clear();
    Root->GetChannel(0)->SetEventsEnabled(false);
    for (int I = 0; I < 30; ++I)
        Advance(0.1f);
    EXPECT_TRUE(Host.Ends.empty());

    Root->PlayOnChannel(1, FName(u"Walk"), PLAY_HoldAtEnd, 0.0f, 1.0f, 0.0f, FName());
    for (int I = 0; I < 20; ++I)
        Advance(0.1f);
    FAnimChannel* Held = Root->GetChannel(1);
    ASSERT_NE(Held, nullptr);
    EXPECT_FALSE(Held->IsPlaying());
    EXPECT_EQ(Held->GetPosition(), Seq(Held)->EndPosition);
    // The slot's flag test answers the held channel's hold, and false for a
    // channel that does not hold, an empty slot or one outside the set.
    EXPECT_TRUE(Root->TestChannelFlag(1));
    EXPECT_FALSE(Root->TestChannelFlag(0));
    EXPECT_FALSE(Root->TestChannelFlag(5));
    EXPECT_FALSE(Root->TestChannelFlag(-1));
    EXPECT_FALSE(Root->TestChannelFlag(Root->Channels.Num()));
}

TEST_F(AnimChannelTest, ReversingMirrorsThePosition)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->GetChannel(0)->SetPosition(0.25f);
    Root->GetChannel(0)->SetReversed(true);
    EXPECT_FLOAT_EQ(Root->ChannelPosition(0), 0.75f);
    EXPECT_TRUE(Root->ChannelIsReversed(0));
    Root->GetChannel(0)->SetReversed(true);
    EXPECT_FLOAT_EQ(Root->ChannelPosition(0), 0.75f);
    // A non-looping channel mirrors about its last frame and clamps there.
    Root->PlayOnChannel(1, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Root->GetChannel(1)->SetPosition(0.2f);
    Root->GetChannel(1)->SetReversed(true);
    EXPECT_FLOAT_EQ(Root->ChannelPosition(1), 0.7f);
    Root->GetChannel(1)->SetPosition(5.0f);
    EXPECT_FLOAT_EQ(Root->ChannelPosition(1), 0.9f);
    // The rate multiplier and lengths.
    Root->GetChannel(1)->SetRate(2.0f);
    EXPECT_FLOAT_EQ(Root->GetChannel(1)->GetRate(), 2.0f);
    EXPECT_FLOAT_EQ(Root->GetChannel(1)->GetLength(), 0.9f);
    EXPECT_FLOAT_EQ(Root->GetChannel(0)->GetLength(), 1.0f);
}

TEST_F(AnimChannelTest, NotifiesFireWhenTheirTimeIsPassed)
{
    FSequenceRecord& Walk = Host.Anim.Sequences[0];
    Walk.Notifies.AddItem(FSequenceNotify{0.0f, FName(), Token(0)});
    Walk.Notifies.AddItem(FSequenceNotify{0.35f, FName(), Token(1)});
    Walk.Notifies.AddItem(FSequenceNotify{0.97f, FName(), Token(2)});
    Walk.Notifies.AddItem(FSequenceNotify{0.5f, FName(), nullptr}); // no object: nothing to call
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Advance(0.1f);
    EXPECT_EQ(Host.Notifies, (std::vector<UObject*>{Token(0)}));
    Host.Notifies.clear();
    Advance(0.3f); // 0.0001 -> 0.3001
    EXPECT_TRUE(Host.Notifies.empty());
    Advance(0.1f); // -> 0.4001
    EXPECT_EQ(Host.Notifies, (std::vector<UObject*>{Token(1)}));
    Host.Notifies.clear();
    Advance(0.5f); // -> 0.9001
    EXPECT_TRUE(Host.Notifies.empty());
    Advance(0.2f); // -> 1.1001 wraps to 0.1001: the notify at 0.97, then the next pass's one at 0
    EXPECT_EQ(Host.Notifies, (std::vector<UObject*>{Token(2), Token(0)}));
    Host.Notifies.clear();

    // Silent channels fire nothing.
    Root->GetChannel(0)->SetEventsEnabled(false);
    Advance(0.5f);
    EXPECT_TRUE(Host.Notifies.empty());
}

TEST_F(AnimChannelTest, EvaluationSamplesAndBlendsTheSlots)
{
    // Walk turns bone i by (i + 1) / 30 radians over the sequence, Run by the opposite.
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(1, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->GetChannel(0)->SetPosition(0.5f);
    Root->GetChannel(1)->SetPosition(0.5f);
    Root->GetChannel(1)->Weight = 0.5f;
    Root->EvaluatePose();
    const int32_t Bones = Host.Skeleton.SkeletonBones.Num();
    ASSERT_EQ(Root->Pose.Num(), Bones);
    for (int32_t Bone : {0, 5, 29})
    {
        const float Walk = 0.5f * float(Bone + 1) / float(Bones);
        // Halfway between +Walk and -Walk: no turn.
        const FQuat Q = Root->Pose[Bone].Rotation;
        EXPECT_NEAR(Q.Z, 0.0f, 2e-4f) << Bone;
        EXPECT_NEAR(Q.W, 1.0f, 2e-4f) << Bone;
        EXPECT_TRUE(Root->Pose[Bone].Flags & BoneWritten);
        // Slot 1 alone would turn by -Walk.
        const FQuat R = Root->GetChannel(1)->Pose[Bone].Rotation;
        EXPECT_NEAR(R.Z, AboutZ(-Walk).Z, 2e-4f);
    }
    // A start bone limits a slot to its subtree; the rest keeps the base.
    Root->PlayOnChannel(2, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName(u"L_Thigh"));
    Root->GetChannel(1)->Weight = 0.0f;
    Root->GetChannel(2)->SetPosition(0.5f);
    Root->EvaluatePose();
    const int32_t Thigh = Host.Skeleton.FindBone(FName(u"L_Thigh"));
    const int32_t Head = Host.Skeleton.FindBone(FName(u"Head"));
    EXPECT_NEAR(Root->Pose[Thigh].Rotation.Z, AboutZ(-0.5f * float(Thigh + 1) / float(Bones)).Z, 2e-4f);
    EXPECT_NEAR(Root->Pose[Head].Rotation.Z, AboutZ(0.5f * float(Head + 1) / float(Bones)).Z, 2e-4f);
    EXPECT_FALSE(Root->GetChannel(2)->Pose[Head].Flags & BoneWritten);

    // A group of weight 0 keeps its last pose.
    const FQuat Before = Root->Pose[Head].Rotation;
    Root->Weight = 0.0f;
    Root->GetChannel(0)->SetPosition(0.0f);
    Root->EvaluatePose();
    EXPECT_EQ(Root->Pose[Head].Rotation, Before);
}

TEST_F(AnimChannelTest, AdditiveSlotsTurnTheBaseByTheirDelta)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(1, FName(u"Walk"), PLAY_Loop | PLAY_Additive, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* Add = Root->GetChannel(1);
    EXPECT_TRUE(Add->IsAdditive());
    EXPECT_TRUE(Add->IsDeltaSampled());
    Root->GetChannel(0)->SetPosition(0.5f);
    Add->SetPosition(0.5f);
    Add->Weight = 0.5f;
    Root->EvaluatePose();
    const int32_t Bones = Host.Skeleton.SkeletonBones.Num();
    const int32_t Bone = 12;
    const float Half = 0.5f * float(Bone + 1) / float(Bones);
    // The base's half turn plus half the delta's half turn.
    EXPECT_NEAR(Root->Pose[Bone].Rotation.Z, AboutZ(Half * 1.5f).Z, 2e-4f);
}

TEST_F(AnimChannelTest, StoppingFromTheEndEventIsSafe)
{
    Root->PlayOnChannel(0, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(1, FName(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    Host.OnEnd = [](FAnimChannels& Group, int32_t Slot) { Group.StopChannel(Slot); };
    Advance(0.1f);
    Advance(2.0f);
    EXPECT_EQ(Host.Ends.size(), 2u);
    EXPECT_EQ(Root->GetChannel(0), nullptr);
    EXPECT_EQ(Root->GetChannel(1), nullptr);

    // A sequence without frames is finished at once and writes nothing.
    Root->PlayOnChannel(3, FName(u"Empty"), 0, 0.0f, 1.0f, 0.0f, FName());
    ASSERT_NE(Root->GetChannel(3), nullptr);
    EXPECT_TRUE(Root->ChannelAnimName(3).IsNone());
    Advance(0.1f);
    Advance(0.1f);
    EXPECT_EQ(Root->GetChannel(3), nullptr);
}

TEST_F(AnimChannelTest, InstalledGroupsAreUnlinkedNotDeleted)
{
    FAnimChannels* Upper = FAnimChannels::ConstructGroup(&Host, true, FName(u"Upper"));
    Root->InstallChannel(4, Upper, 0, 0.0f);
    EXPECT_EQ(Root->FindByName(FName(u"Upper")), Upper);
    EXPECT_EQ(Upper->Weight, 0.0f); // not slot 0
    Upper->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Upper->PlayOnChannel(1, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Upper->Weight = 1.0f;
    Advance(0.3f);
    // Synced to the first slot.
    EXPECT_EQ(Upper->ChannelPosition(1), Upper->ChannelPosition(0));
    EXPECT_EQ(Upper->GetPosition(), Upper->ChannelPosition(0));
    Root->StopChannel(4);
    EXPECT_EQ(Upper->Parent, nullptr);
    delete Upper;
}

TEST_F(AnimChannelTest, PhysicsChannelMarksSubtreesAndCopiesBodies)
{
    FAnimPhysicsChannel* Physics = FAnimPhysicsChannel::ConstructKind3(&Host, FName(u"Ragdoll"));
    Physics->MarkBoneSubtree(FName(u"R_ForeArm"), 1, 1);
    const FSkeleton& S = Host.Skeleton;
    const int32_t ForeArm = S.FindBone(FName(u"R_ForeArm"));
    TArray<int32_t> Expected;
    Expected.AddItem(S.FindBone(FName(u"R_UpperArm")));
    Expected.AddItem(ForeArm);
    Expected.AddItem(S.FindBone(FName(u"R_ForeArmRoll")));
    Expected.AddItem(S.FindBone(FName(u"R_Hand")));
    EXPECT_EQ(Physics->PhysicsBones.Num(), Expected.Num());
    for (int32_t I = 0; I < Expected.Num() && I < Physics->PhysicsBones.Num(); ++I)
        EXPECT_EQ(Physics->PhysicsBones[I], Expected[I]);
    Physics->MarkBoneSubtree(FName(u"S1_Pelvis"), 0, -1);
    EXPECT_EQ(Physics->PhysicsBones.Num(), S.SkeletonBones.Num());
    // Without a body set nothing is written.
    Physics->EvaluatePose();
    for (const FBoneTransform& Bone : Physics->Pose)
        EXPECT_EQ(Bone.Flags, 0u);
    delete Physics;
}

TEST_F(AnimChannelTest, DebugLinesShowTheTree)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(1, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(2, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->GetChannel(0)->Weight = 0.5f;
    Root->GetChannel(1)->Flags &= ~ACF_Playing;
    Root->GetChannel(2)->Weight = 0.0f;
    Root->GetChannel(1)->SetReversed(true);
    std::vector<std::pair<std::u16string, uint32_t>> Lines;
    Root->DrawDebug(
        [&](const FString& Text, uint32_t Colour, int32_t X)
        {
            EXPECT_EQ(X, 4);
            Lines.push_back({Str(Text), Colour});
        },
        0, 0, 1.0f);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].first, u"[0] - 100.0 - Node RootNode");
    EXPECT_EQ(Lines[0].second, ChannelDebugColour);
    EXPECT_EQ(Lines[1].first, u"|  [0] -  50.0 - Frame 0.00 - x1.00 - Anim Walk");
    EXPECT_EQ(Lines[1].second, ChannelDebugColour);
    EXPECT_EQ(Lines[2].first, u"|  [1] - 100.0 - Frame 1.00 - x1.00 - Anim Run (R)");
    EXPECT_EQ(Lines[2].second, ChannelDebugFrozenColour);

    Lines.clear();
    Root->DrawDebug(
        [&](const FString& Text, uint32_t Colour, int32_t) {
            Lines.push_back({Str(Text), Colour});
        },
        0, 0, 0.0f);
    EXPECT_EQ(Lines[0].second, ChannelDebugSilentColour);
}

TEST_F(AnimChannelTest, FootRecordsTakeTheFootNotifies)
{
    Host.Pawn = true;
    Host.ScriptNames[0] = FName(u"LFoot_OnGround");
    Host.ScriptNames[1] = FName(u"LFoot_OnAir");
    FSequenceRecord& Walk = Host.Anim.Sequences[0];
    Walk.Notifies.AddItem(FSequenceNotify{0.2f, FName(), Token(0)});
    Walk.Notifies.AddItem(FSequenceNotify{0.6f, FName(), Token(1)});
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop | PLAY_Reversed, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* C = Root->GetChannel(0);
    ASSERT_EQ(C->FootRecords.Num(), 2);
    EXPECT_FLOAT_EQ(C->FootRecords[0].GroundTime, 0.2f);
    EXPECT_FLOAT_EQ(C->FootRecords[0].AirTime, 0.6f);
    EXPECT_EQ(C->FootRecords[1].GroundTime, -1.0f);
    Root->EvaluatePose();
    // Reversed: the touch-down is at 1 - 0.6, the lift-off at 1 - 0.2.
    EXPECT_FLOAT_EQ(C->FootRecords[0].PlayGroundTime, 0.4f);
    EXPECT_FLOAT_EQ(C->FootRecords[0].PlayAirTime, 0.8f);
    ASSERT_NE(Root->FootRecord(0), nullptr);
    EXPECT_FLOAT_EQ(Root->FootRecord(0)->PlayGroundTime, 0.4f);
    EXPECT_EQ(Root->FootRecord(2), nullptr);
    C->SetPosition(0.1f);
    Root->EvaluateFootRecords();
    // One second per pass: 0.3 s to the touch-down, 0.7 s to the lift-off.
    EXPECT_NEAR(Root->FootRecord(0)->TimeToGround, 0.3f, 1e-5f);
    EXPECT_NEAR(Root->FootRecord(0)->TimeToAir, 0.7f, 1e-5f);
    EXPECT_EQ(Root->FootRecord(0)->ContactHistory & 1u, 0u);
    // The toe lies 10 units beyond the foot along the chain.
    const FFootRecord& R = *Root->FootRecord(0);
    EXPECT_GT((R.ToePoint - R.SolePoint).SizeSquared(), 1.0f);
}
TEST_F(AnimChannelTest, SlotWeightOperationsSetBlendStepAndSilence)
{
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    Root->PlayOnChannel(1, FName(u"Run"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* C = Root->GetChannel(1);
    ASSERT_NE(C, nullptr);

    // A blend time moves the target; none moves the weight itself. Only a
    // playing channel asked to rearm is marked to play after the blend.
    struct
    {
        float BlendTime, Weight;
        bool bPlaying, bRearm;
        float WantWeight, WantTarget;
        bool bRearmed;
    } Blends[] = {
        {0.3f, 0.0f, true, true, 1.0f, 0.0f, true},
        {0.3f, 0.5f, true, false, 1.0f, 0.5f, false},
        {0.0f, 0.25f, true, true, 0.25f, 1.0f, true},
        {0.0f, 0.0f, false, true, 0.0f, 1.0f, false},
    };
    for (const auto& Case : Blends)
    {
        C->Weight = 1.0f;
        C->TargetWeight = 1.0f;
        C->Flags = Case.bPlaying ? ACF_Playing : 0u;
        FAnimChannels::SetChannelBlend(1, Root, Case.BlendTime, Case.Weight, Case.bRearm);
        EXPECT_EQ(C->Weight, Case.WantWeight);
        EXPECT_EQ(C->TargetWeight, Case.WantTarget);
        EXPECT_EQ(C->BlendTimeLeft, Case.BlendTime);
        EXPECT_EQ((C->Flags & ACF_ActivateOnBlendEnd) != 0, Case.bRearmed);
    }

    // Stepping: at most Step toward the target, then held there.
    struct
    {
        float From, Target, Step, Want;
    } Steps[] = {
        {0.0f, 1.0f, 0.25f, 0.25f}, {1.0f, 0.0f, 0.25f, 0.75f}, {0.9f, 1.0f, 0.25f, 1.0f}, {0.5f, 0.5f, 0.1f, 0.5f}};
    for (const auto& Case : Steps)
    {
        C->Weight = Case.From;
        C->TargetWeight = 0.3f;
        C->BlendTimeLeft = 0.7f;
        FAnimChannels::StepChannelWeight(Root, 1, Case.Target, Case.Step);
        EXPECT_FLOAT_EQ(C->Weight, Case.Want);
        EXPECT_EQ(C->TargetWeight, C->Weight);
        EXPECT_EQ(C->BlendTimeLeft, 0.0f);
    }

    FAnimChannels::SetChannelWeightNow(1, Root, 0.6f);
    EXPECT_EQ(C->Weight, 0.6f);
    EXPECT_EQ(C->TargetWeight, 0.6f);
    EXPECT_EQ(C->BlendTimeLeft, 0.0f);

    // Missing slots, indices past the set and a null set are left alone.
    FAnimChannels::SetChannelBlend(5, Root, 0.1f, 0.0f, true);
    FAnimChannels::StepChannelWeight(Root, 40, 0.0f, 1.0f);
    FAnimChannels::SetChannelWeightNow(-1, Root, 0.0f);
    FAnimChannels::StepChannelWeight(nullptr, 0, 0.0f, 1.0f);
    EXPECT_EQ(Root->Channels.Num(), 2);
    EXPECT_EQ(Root->GetChannel(0)->Weight, 1.0f);
}

TEST_F(AnimChannelTest, ASlotHoldsANodeDirectlyOrAsTheIncomingSideOfItsBlends)
{
    FAnimChannels* Node = FAnimChannels::ConstructGroup(&Host, true, FName(u"Node"));
    FAnimChannels* Other = FAnimChannels::ConstructGroup(&Host, true, FName(u"Other"));
    Root->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    EXPECT_FALSE(FAnimChannels::ChannelHolds(Root, 0, Node));
    Root->InstallChannel(0, Node, PLAY_OldKeepsPlaying, 0.3f); // fading in over the sequence
    ASSERT_EQ(Root->GetChannel(0)->Kind, ACK_Blend);
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Root, 0, Node));
    EXPECT_EQ(Root->IncomingChannel(0), Node);
    Root->InstallChannel(0, Other, PLAY_OldKeepsPlaying, 0.3f); // the fading node is now outgoing
    EXPECT_FALSE(FAnimChannels::ChannelHolds(Root, 0, Node));
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Root, 0, Other));
    EXPECT_FALSE(FAnimChannels::ChannelHolds(Root, 3, Other));

    // The root query of a sequence reads its root track at the play position.
    Root->PlayOnChannel(2, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
    FAnimChannel* Walk = Root->GetChannel(2);
    Walk->SetPosition(0.5f);
    FVector At;
    FQuat Turn;
    ASSERT_TRUE(Walk->QueryRoot(At, Turn));
    EXPECT_NEAR(At.X, 25.0f, 0.5f); // starts at 10, half of its 30 units on
    EXPECT_FALSE(Node->QueryRoot(At, Turn));

    Root->Clear();
    delete Node;
    delete Other;
}

// A node faded over by a sequence, faded back in, faded over again before it
// came fully in and faded back in once more (a pawn that lands, falls and
// lands in quick turns) ends in the slot playing, in short frames or after a
// long one: the older cross-fades that still held it let it go, so none of
// them, frozen under the newer fades, stops it when it finishes.
TEST_F(AnimChannelTest, ANodeFadedBackInWhileAnOlderFadeStillHoldsItEndsPlaying)
{
    const int32_t Back = PLAY_OldKeepsPlaying | PLAY_NewPlaysDuringFade;
    for (const float LastFrame : {0.03f, 0.5f})
    {
        SCOPED_TRACE(LastFrame);
        FAnimChannels* Node = FAnimChannels::ConstructGroup(&Host, true, FName(u"Node"));
        Root->InstallChannel(0, Node, PLAY_Immediate, 0.0f);
        Node->PlayOnChannel(0, FName(u"Walk"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
        for (int32_t Turn = 0; Turn < 2; ++Turn)
        {
            Root->PlayOnChannel(0, FName(u"Run"), PLAY_NewPlaysDuringFade, 0.2f, 1.0f, 0.0f, FName());
            Advance(0.03f);
            Root->InstallChannel(0, Node, Back, 0.2f);
            if (Turn == 0)
                Advance(0.03f);
        }
        for (int32_t Frame = 0; Frame < 40 && Root->GetChannel(0) != Node; ++Frame)
            Advance(LastFrame);
        ASSERT_EQ(Root->GetChannel(0), Node) << "the fades settle on the node";
        EXPECT_TRUE(Node->IsPlaying()) << "the node plays, not frozen";
        EXPECT_EQ(Node->Parent, Root);
        EXPECT_EQ(Node->Weight, 1.0f);
        const float Before = Node->ChannelPosition(0);
        Advance(0.1f);
        EXPECT_NEAR(std::remainder(Node->ChannelPosition(0) - Before, 1.0f), 0.1f, 1e-4f) << "advanced once a frame";
        Root->Clear();
        delete Node;
    }
}

TEST_F(AnimChannelTest, ClearingBoneMarksEmptiesOnlyAPhysicsChannel)
{
    FAnimPhysicsChannel* Physics = FAnimPhysicsChannel::ConstructKind3(&Host, FName(u"Ragdoll"));
    Physics->MarkBoneSubtree(FName(u"S1_Pelvis"), 0, -1);
    ASSERT_GT(Physics->PhysicsBones.Num(), 0);
    FAnimChannel::ClearBoneMarks(Physics);
    EXPECT_EQ(Physics->PhysicsBones.Num(), 0);
    FAnimChannel::ClearBoneMarks(nullptr);
    FAnimChannels* Group = FAnimChannels::ConstructGroup(&Host, false, FName(u"Group"));
    FAnimChannel::ClearBoneMarks(Group);
    delete Group;
    delete Physics;
}
} // namespace
