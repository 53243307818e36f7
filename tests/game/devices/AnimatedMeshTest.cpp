// Animated props: the list played forward and backward with its loop counts,
// chaining and wrapping; commands given during an animation taking effect at
// its end; and the remote camera's glide to the carrier and back.

#include "game/devices/AnimatedMesh.h"

#include "DeviceTestSupport.h"
#include "engine/actor/ControllerRecords.h"
#include "game/GameClasses.h"

namespace
{
class AnimatedMeshTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        // The remote camera's classes come with the cameras.
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
    }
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

TEST_F(AnimatedMeshTest, TheRemoteCameraGlidesInFollowsAndGlidesOut)
{
    AActor* Carrier = Spawn(TestActorClass(), nullptr, FVector(100, 0, 0));
    Carrier->msPosition.Rotation = FRotator(0, 30000, 0);
    auto* Camera = static_cast<AAnimatedRemoteCam*>(Spawn(AAnimatedRemoteCam::StaticClass()));
    ASSERT_NE(Camera, nullptr);
    Camera->m_AnimatedCam = Carrier;
    Camera->GlideTime = 1.0f;
    Camera->iTeam = 1;
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    Pawn->PlayerReplicationInfo = Info;
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    ASSERT_NE(Player, nullptr);
    Pawn->Controller = Player;
    Player->Pawn = Pawn;
    Player->msPosition.Rotation = FRotator(0, -30000, 0);
    Pawn->msPosition.Rotation = FRotator(0, -30000, 0);

    Info->TeamIndex = 0;
    EXPECT_FALSE(StartAnimatedRemoteCamView(Pawn, Camera, false)) << "another team";
    Info->TeamIndex = 1;
    ASSERT_TRUE(StartAnimatedRemoteCamView(Pawn, Camera, false));
    EXPECT_EQ(Camera->eCamMode, ACM_GlidingIn);
    // The shorter way: from -30000 to 30000 is -5536, not +60000.
    EXPECT_EQ(Camera->RotationDelta.Yaw, -5536);
    EXPECT_FALSE(StartAnimatedRemoteCamView(Pawn, Camera, false)) << "already in use";

    Tick(0.5f);
    EXPECT_NEAR(Camera->msPosition.Location.X, 50.0f, 1.0f);
    Tick(0.6f);
    Tick(0.1f);
    EXPECT_EQ(Camera->eCamMode, ACM_Attached);
    Carrier->msPosition.Location = FVector(120, 0, 0);
    Tick(0.1f);
    EXPECT_NEAR(Camera->msPosition.Location.X, 120.0f, 1e-3f);
    EXPECT_EQ(Camera->msPosition.Rotation.Yaw, 30000);

    StopAnimatedRemoteCamView(Camera, Player, false);
    EXPECT_EQ(Camera->eCamMode, ACM_GlidingOut);
    for (int I = 0; I < 12; ++I)
        Tick(0.1f);
    EXPECT_EQ(Camera->eCamMode, ACM_Idle);
    EXPECT_EQ(Camera->m_Viewer, nullptr);
}
} // namespace
