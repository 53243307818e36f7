// The animated remote camera: refused to another team or while in use, it
// glides from the viewer's eye to its carrier the shorter way round, follows
// the carrier and glides back.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "game/GameClasses.h"
#include "game/actors/MotherDrone.h"
#include "game/devices/AnimatedMesh.h"
#include "game/devices/DeviceClasses.h"

namespace
{
// The remote camera's classes: the camera bases, then the package's cameras.
class AnimatedRemoteCamTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetIngredientsNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetDeviceNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
    }
};

TEST_F(AnimatedRemoteCamTest, TheRemoteCameraGlidesInFollowsAndGlidesOut)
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

// The camera-carrying mesh spawns its camera at start-up; the local player
// looks through it while the mesh plays and leaves it when the mesh waits,
// gliding or at once by the mesh's flags.
TEST_F(AnimatedRemoteCamTest, AnAnimatedCamShowsItsCameraToTheLocalPlayerWhileItPlays)
{
    auto* Mesh = static_cast<AAnimatedCam*>(Spawn(AAnimatedCam::StaticClass(), nullptr, FVector(100, 0, 0)));
    ASSERT_NE(Mesh, nullptr);
    Mesh->AnimatedCamPostNetBeginPlay();
    AAnimatedRemoteCam* Camera = Mesh->AnimatedRemoteCam;
    ASSERT_NE(Camera, nullptr);
    EXPECT_EQ(Camera->m_AnimatedCam, Mesh);

    // Without a local player nothing is viewed.
    Mesh->OnEnterPlay(true);
    EXPECT_EQ(Camera->eCamMode, ACM_Idle);

    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    auto* Team = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    Team->TeamIndex = Camera->iTeam;
    Pawn->PlayerReplicationInfo = Team;
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Pawn->Controller = Player;
    Player->Pawn = Pawn;
    Info->LocalPlayerController = Player;

    Mesh->CameraFlags = AnimatedCamFlag_StartImmediate;
    Mesh->OnEnterPlay(false);
    EXPECT_EQ(Camera->eCamMode, ACM_Attached);
    EXPECT_EQ(Camera->m_Viewer, Player);
    Mesh->OnEnterWait();
    EXPECT_EQ(Camera->eCamMode, ACM_GlidingOut) << "without the stop flag the view glides back";

    Camera->eCamMode = ACM_Attached;
    Mesh->CameraFlags = AnimatedCamFlag_StopImmediate;
    Mesh->OnEnterWait();
    EXPECT_EQ(Camera->eCamMode, ACM_Idle);
    EXPECT_EQ(Camera->m_Viewer, nullptr);

    Mesh->CameraFlags = 0;
    Mesh->OnEnterPlay(true);
    EXPECT_EQ(Camera->eCamMode, ACM_GlidingIn);
}
} // namespace
