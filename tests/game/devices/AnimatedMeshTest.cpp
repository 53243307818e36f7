// Animated props: the list played forward and backward with its loop counts,
// chaining and wrapping; commands given during an animation taking effect at
// its end.

#include "game/devices/AnimatedMesh.h"

#include "DeviceTestSupport.h"
#include "engine/actor/ControllerRecords.h"
#include "game/GameClasses.h"

namespace
{
class AnimatedMeshTest : public DeviceLevelTest
{
protected:
    AAnimatedMesh* SpawnArm(std::initializer_list<const char16_t*> Animations, uint8_t Flags)
    {
        return SpawnDevice<AAnimatedMesh>(
            [&](AAnimatedMesh& M)
            {
                for (const char16_t* Name : Animations)
                    M.aAnimations.AddItem(FName(Name, FNAME_Add));
                M.AnimFlags = Flags;
            });
    }
    static void End(AAnimatedMesh* Mesh) { Mesh->NotifyAnimEnd(Mesh->PlayingAnim, 0); }
};

TEST_F(AnimatedMeshTest, TheListPlaysForwardAndStopsAtItsEnd)
{
    AAnimatedMesh* Arm = SpawnArm({u"Up", u"Turn", u"Down"}, 0);
    ASSERT_EQ(State(Arm), FName(u"sAnimatedMesh_Wait"));
    EXPECT_EQ(Arm->aLoopCounts.Num(), 3);
    Arm->NotifySMS(0);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Forward"));
    EXPECT_EQ(Arm->PlayingAnim, FName(u"Up"));
    EXPECT_EQ(Arm->PlayingFlags, 1);
    // Without chaining, one animation per command.
    End(Arm);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Wait"));
    EXPECT_EQ(Arm->iCurrentAnim, 1);
    Arm->NotifySMS(0);
    End(Arm);
    Arm->NotifySMS(0);
    EXPECT_EQ(Arm->PlayingAnim, FName(u"Down"));
    End(Arm);
    EXPECT_EQ(Arm->iCurrentAnim, 2) << "the end of the list keeps the last index";
    // Backward from there plays reversed, down to the first.
    Arm->NotifySMS(1);
    EXPECT_EQ(Arm->PlayingAnim, FName(u"Down"));
    EXPECT_EQ(Arm->PlayingFlags, 33);
}

TEST_F(AnimatedMeshTest, AChainPlaysOnAndItsLastAnimationRepeatsForEver)
{
    AAnimatedMesh* Arm = SpawnArm({u"Start", u"Run"}, AMF_Chain);
    ASSERT_EQ(Arm->aLoopCounts.Num(), 2);
    EXPECT_EQ(Arm->aLoopCounts[0], 1);
    EXPECT_EQ(Arm->aLoopCounts[1], 0);
    Arm->NotifySMS(0);
    End(Arm);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Forward"));
    EXPECT_EQ(Arm->PlayingAnim, FName(u"Run"));
    EXPECT_EQ(Arm->PlayingFlags, 9);
    for (int I = 0; I < 5; ++I)
        End(Arm);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Forward"));
    EXPECT_EQ(Arm->iCurrentAnim, 1);

    // One entry with chaining: that animation for ever.
    AAnimatedMesh* Fan = SpawnArm({u"Spin"}, AMF_Chain | AMF_AutoStart);
    // Waits again with its flags set.
    Fan->ChangeServerState(FName(u"sAnimatedMesh_Pause"), FName());
    Fan->ChangeServerState(FName(u"sAnimatedMesh_Wait"), FName());
    EXPECT_EQ(State(Fan), FName(u"sAnimatedMesh_Forward")) << "auto start";
    for (int I = 0; I < 5; ++I)
        End(Fan);
    EXPECT_EQ(State(Fan), FName(u"sAnimatedMesh_Forward"));
    EXPECT_EQ(Fan->PlayingAnim, FName(u"Spin"));
}

TEST_F(AnimatedMeshTest, CommandsDuringAnAnimationWaitForItsEnd)
{
    AAnimatedMesh* Arm = SpawnArm({u"A", u"B", u"C"}, 0);
    Arm->NotifySMS(0);
    End(Arm);
    Arm->NotifySMS(0); // playing B
    ASSERT_EQ(Arm->iCurrentAnim, 1);
    // Reverse: at the end of B, B plays backward.
    Arm->NotifySMS(1);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_ContinueBackward"));
    EXPECT_EQ(Arm->PlayingFlags, 1) << "nothing new plays before the end";
    End(Arm);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Backward"));
    EXPECT_EQ(Arm->PlayingAnim, FName(u"B"));
    EXPECT_EQ(Arm->PlayingFlags, 33);
    // Stop: back to waiting at the first animation.
    Arm->NotifySMS(3);
    End(Arm);
    EXPECT_EQ(State(Arm), FName(u"sAnimatedMesh_Wait"));
    EXPECT_EQ(Arm->iCurrentAnim, 0);

    // An empty list plays nothing.
    AAnimatedMesh* Empty = SpawnArm({}, AMF_Chain);
    Empty->NotifySMS(0);
    EXPECT_EQ(Empty->PlayingAnim, FName());
}

} // namespace
