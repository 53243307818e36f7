// The shared animation, bone and light calls: a value forwarded to one
// channel of a set (through a cross-fade to the channel fading in), the
// guards of the playing time and the camera bone, and a light record copy.

#include "engine/LevelTestSupport.h"

#include "game/GameAnimCalls.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// A channel that keeps the last position it was given.
class FPositionProbe : public FAnimChannel
{
public:
    FPositionProbe() : FAnimChannel(ACK_Sequence, nullptr, FName(u"Probe", FNAME_Add), 0) {}
    void SetPosition(float NewPosition) override
    {
        Position = NewPosition;
        ++Calls;
    }
    bool Advance(float&, bool) override { return false; }
    void EvaluatePose() override {}
    float Position = -1.0f;
    int32_t Calls = 0;
};
} // namespace

TEST(GameAnimCalls, ForwardToChannelReachesTheSlotOrTheChannelFadingInAndIgnoresTheRest)
{
    FAnimChannels* Set = FAnimChannels::ConstructGroup(nullptr, false, FName(u"Set", FNAME_Add));
    auto* Plain = new FPositionProbe;
    FAnimChannels* Blend = FAnimChannels::ConstructBlend(nullptr);
    auto* FadingOut = new FPositionProbe;
    auto* FadingIn = new FPositionProbe;
    Blend->Channels.AddItem(FadingOut);
    Blend->Channels.AddItem(FadingIn);
    Set->Channels.AddItem(Plain);
    Set->Channels.AddItem(nullptr);
    Set->Channels.AddItem(Blend);

    ForwardToChannel(Set, 0, 0.25f);
    EXPECT_FLOAT_EQ(Plain->Position, 0.25f);
    ForwardToChannel(Set, 2, 0.75f);
    EXPECT_FLOAT_EQ(FadingIn->Position, 0.75f);
    EXPECT_EQ(FadingOut->Calls, 0);
    // An empty slot, an index past the set, a negative one and no set at all.
    for (int32_t Index : {1, 3, 99, -1})
        ForwardToChannel(Set, Index, 0.5f);
    ForwardToChannel(nullptr, 0, 0.5f);
    EXPECT_EQ(Plain->Calls, 1);
    EXPECT_EQ(FadingIn->Calls, 1);
    delete Set;
}

TEST(GameAnimCalls, CopyLightStateCopiesEveryWordAndTheFlag)
{
    FLightStateRecord Source;
    for (int32_t I = 0; I < FLightStateRecord::WordCount; ++I)
        Source.Words[I] = 0x01010101u * uint32_t(I + 1);
    Source.bFlag = true;
    FLightStateRecord Copy;
    CopyLightState(Copy, Source);
    for (int32_t I = 0; I < FLightStateRecord::WordCount; ++I)
        EXPECT_EQ(Copy.Words[I], Source.Words[I]) << I;
    EXPECT_TRUE(Copy.bFlag);
    Source.bFlag = false;
    CopyLightState(Copy, Source);
    EXPECT_FALSE(Copy.bFlag);
}

class GameAnimCallsLevel : public LevelTest
{
};

TEST_F(GameAnimCallsLevel, WithoutAMeshThePlayingTimeIsZeroAndTheCameraBoneIsNone)
{
    MakeLevel();
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(AnimPlayLength(Actor, FName(u"Walk", FNAME_Add), 1.0f), 0.0f);
    EXPECT_EQ(AnimPlayLength(nullptr, FName(u"Walk", FNAME_Add), 1.0f), 0.0f);
    FCameraBone Bone;
    Bone.Bone = 7;
    ResolveCameraBone(Actor, Bone);
    EXPECT_EQ(Bone.Actor, Actor);
    EXPECT_EQ(Bone.Bone, -1);
    ResolveCameraBone(nullptr, Bone);
    EXPECT_EQ(Bone.Actor, nullptr);
    EXPECT_EQ(Bone.Instance, nullptr);
    EXPECT_EQ(Bone.Bone, -1);
}
