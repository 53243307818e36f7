// A client's way from its spawn to the round: it waits for its pawn and its
// replication info, then tells the server; the falling pawn's choice of an
// enemy to drop on; and the end of the round leaving the advertising
// session.

#include "ControllerTestSupport.h"

#include "controller/states/SpawnReadiness.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/maps/MapServices.h"
#include "platform/ad_client/AdClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace SpawnReadiness;

namespace
{
// Builds small scenes on the level that ControllerTest sets up, calls the SpawnReadiness functions
// on their controllers and reads the outcome from state names, controller fields and recorded
// calls. Most steps are called directly instead of waiting for a level tick, so a test decides
// what has happened before each one. The advertising flags and the client's call record are
// global, so the fixture clears both before and after each test. The menu service is global too,
// but its one test swaps it and puts it back by itself.
class SpawnReadinessTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ResetAdSessionState();
        CMassiveClientCore::Get().ResetForTests();
    }
    void TearDown() override
    {
        ResetAdSessionState();
        CMassiveClientCore::Get().ResetForTests();
        ControllerTest::TearDown();
    }
    // Hangs a new replication info on the pawn itself. The teammate case below differs from the
    // found enemy only in the number set here.
    void SetTeam(APawn* Pawn, int32_t Team)
    {
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Team;
        Pawn->PlayerReplicationInfo = Info;
    }
};

TEST_F(SpawnReadinessTest, AClientWaitsForItsPawnAndReplicationInfoBeforeTellingTheServer)
{
    APawn* Pawn = SpawnPawn(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->EnterStateAtLabel(FName(u"WaitForFirstSpawnToFinish"), FName(), 0);
    // The roll of 77 is there to be dropped: the view is expected to take pitch 300 and yaw 9000,
    // but roll 0.
    P->msPosition.Rotation = FRotator(300, 9000, 77);
    const FStateBody Tick = FindStateBody(FName(u"WaitForFirstSpawnToFinish"), EStateEvent::PlayerTick, true);
    ASSERT_NE(Tick, nullptr);

    // Only one of the two reports is in at this tick, so the state has to hold. The second report
    // follows below, and the next tick moves on.
    execPawnIsReady(P, nullptr, nullptr, nullptr);
    Tick(P, FStateEventArgs());
    EXPECT_EQ(StateOf(Pawn), FName(u"WaitForFirstSpawnToFinish")) << "the replication info is still missing";
    EXPECT_EQ(P->ViewRotation, FRotator(300, 9000, 0)) << "the view follows the controller";

    execPriIsReady(P, nullptr, nullptr, nullptr);
    Tick(P, FStateEventArgs());
    EXPECT_EQ(StateOf(Pawn), FName(u"SpawnClientReadyWaitForServer"));

    // The server's answer to the client's word: wait for all players.
    execClientIsReadyAfterSpawn(P, nullptr, nullptr, nullptr);
    EXPECT_EQ(StateOf(Pawn), FName(u"WaitForAllPlayers"));
}

TEST_F(SpawnReadinessTest, AFallingPawnDropsOnTheEnemyItReachesWithTheLeastSpeed)
{
    // The floor at 600 leaves room to fall: an enemy on floor 0 is 600 below, one on floor -1000
    // is 1600 below and past the limit of 1200.
    APawn* Own = SpawnPawn(true, 0.0f, 0.0f, 600.0f);
    SetTeam(Own, 0);
    Own->GroundSpeed = 400.0f;
    Own->msPhysics.Velocity = FVector();
    APlayerController* P = PlayerOf(Own);
    struct FCase
    {
        const char* What;
        float X, Y, FloorZ;
        int32_t Team;
        bool bFound;
    };
    // The first case is the one that succeeds. Each later one changes a single value of it, the
    // team, the distance aside or the floor, so a refusal points to that value.
    const FCase Cases[] = {
        {"an enemy below and a little aside", 100.0f, 0.0f, 0.0f, 1, true},
        {"a teammate", 100.0f, 0.0f, 0.0f, 0, false},
        {"an enemy 400 aside", 400.0f, 0.0f, 0.0f, 1, false},
        {"an enemy as high as the own feet", 100.0f, 0.0f, 600.0f - 44.0f, 1, false},
        {"an enemy more than 1200 below", 100.0f, 0.0f, -1000.0f, 1, false},
    };
    for (const FCase& Case : Cases)
    {
        APawn* Other = SpawnPawn(false, Case.X, Case.Y, Case.FloorZ);
        SetTeam(Other, Case.Team);
        FVector Point(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(FindDropTarget(P, Point), Case.bFound) << Case.What;
        if (Case.bFound)
        {
            // Landing above the enemy's head, where it stands (it is still).
            EXPECT_NEAR(Point.X, Case.X, 0.01f) << Case.What;
            // D is the free height between the two cylinders: the distance of their centres less
            // both collision heights. With centres at 650 and 50 and heights of 45 each it is 600
            // - 90 = 510, so the point lies at 650 - 510 = 140, the falling pawn's centre when it
            // rests on the enemy's head.
            const float D = Own->msPosition.Location.Z - Other->msPosition.Location.Z -
                            (Own->CollisionCylinder.CollisionHeight + Other->CollisionCylinder.CollisionHeight);
            EXPECT_NEAR(Point.Z, Own->msPosition.Location.Z - D, 0.01f) << Case.What;
        }
        // The pawns stay in the level, so a living first enemy would still be found in the cases
        // that expect none.
        Other->Health = 0; // out of the next case
    }
    // A dead enemy is no target either.
    FVector Point;
    EXPECT_FALSE(FindDropTarget(P, Point));
}

TEST_F(SpawnReadinessTest, TheEndOfTheRoundLeavesAJoinedAdvertisingSessionOnce)
{
    APlayerController* P = PlayerOf(SpawnPawn(true, 0.0f, 0.0f));
    const struct
    {
        const char* What;
        uint32_t Flags;
        int32_t Counter;
        uint8_t RemoteRole;
        bool bLeft;
    } Cases[] = {
        {"joined", AdSession_Enabled | AdSession_Joined, 0, ROLE_None, true},
        {"not enabled", AdSession_Joined, 0, ROLE_None, false},
        {"only requested", AdSession_Enabled | AdSession_Requested, 0, ROLE_None, false},
        {"a counter running", AdSession_Enabled | AdSession_Joined, 1, ROLE_None, false},
        {"a remote player's controller", AdSession_Enabled | AdSession_Joined, 0, ROLE_AutonomousProxy, false},
    };
    for (const auto& Case : Cases)
    {
        // The record is cleared for each case, so the size checked below counts this case's calls
        // alone.
        CMassiveClientCore::Get().ResetForTests();
        AdSessionState() = {Case.Flags, Case.Counter};
        P->msNetwork.RemoteRole = Case.RemoteRole;
        LeaveAdSession(P);
        EXPECT_EQ(CMassiveClientCore::Get().RecordedCalls().size(), Case.bLeft ? 1u : 0u) << Case.What;
        if (Case.bLeft)
        {
            // Leaving clears the enabled bit along with the joined one, which is why a second call
            // has nothing to leave.
            EXPECT_EQ(AdSessionState().Flags, 0u) << Case.What;
        }
    }
    // The last case left the role of a remote player, with which the session would not be left at
    // all.
    P->msNetwork.RemoteRole = ROLE_None;
    // Left once: a second end of round finds the session disabled.
    AdSessionState() = {AdSession_Enabled | AdSession_Joined, 0};
    CMassiveClientCore::Get().ResetForTests();
    LeaveAdSession(P);
    LeaveAdSession(P);
    EXPECT_EQ(CMassiveClientCore::Get().RecordedCalls().size(), 1u);
}

TEST_F(SpawnReadinessTest, APlayerFacesItsStartSpotAsItsSideDoes)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Merc = SpawnPlayer(false, 300.0f, 0.0f);
    ASSERT_TRUE(Spy && Merc);
    auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass()));
    Start->msPosition.Rotation = FRotator(0, 10000, 0);
    Start->YawOffset = 2000;
    Start->PitchOffset = -1000;
    for (APawn* Pawn : {Spy, Merc})
    {
        APlayerController* P = PlayerOf(Pawn);
        P->StartSpot = Start;
        P->CameraYaw = P->CameraPitch = 0;
        P->ViewRotation = FRotator();
        // The flag picks the side's way of turning. The first call runs before a camera exists,
        // the second after one is set.
        FaceStartSpot(P, Pawn == Spy);
        EXPECT_EQ(P->CameraYaw, 0) << "without a camera nothing turns";
        P->PlayerCamera = Spawn(AActor::StaticClass());
        FaceStartSpot(P, Pawn == Spy);
    }
    APlayerController* SpyPlayer = PlayerOf(Spy);
    // Yaw 10000 + 2000 gives 12000, and pitch 0 - 1000 gives -1000.
    EXPECT_EQ(SpyPlayer->CameraYaw, 12000) << "the spy's camera takes the spot's offsets";
    EXPECT_EQ(SpyPlayer->CameraPitch, -1000);
    // The mask brings the yaw into 0 to 65535, one full turn, so a value a whole turn off still
    // compares equal.
    EXPECT_EQ(SpyPlayer->msPosition.Rotation.Yaw & 0xFFFF, 12000);
    APlayerController* MercPlayer = PlayerOf(Merc);
    EXPECT_EQ(MercPlayer->ViewRotation.Yaw, 10000) << "the mercenary's view takes the spot's own rotation";
    EXPECT_EQ(MercPlayer->CameraYaw, 0);
    // 32768 units are half a turn, so yaw 10000 is about 0.959 radians and the direction's Y about
    // 0.82.
    EXPECT_NEAR(MercPlayer->ViewDirection.Y, std::sin(10000.0 * 3.14159265 / 32768.0), 1e-3);
}

// The in-game menu request the HUD makes, served on the authority only.
class FMenuRequests final : public FMenuServices
{
public:
    bool Exists() override { return true; }
    bool IsActive() override { return false; }
    void HandLevel(ULevel*) override {}
    void Tick(float, ULevel*) override {}
    void TickViewport(float, UViewport*) override {}
    void PrepareView(float, UViewport*) override {}
    void UpdateViewport(UViewport*) override {}
    void SetView(UViewport*, ULevel*, FPlayerView&) override {}
    void ResetForMap(int32_t) override {}
    bool HandleKeyType(int32_t, int32_t) override { return false; }
    bool HandleInputEvent(UViewport*, int32_t, int32_t, int32_t, float) override { return false; }
    void SetVoiceMode(int32_t) override {}
    void Draw(UViewport*, ULevel*, FPlayerView&) override {}
    // Keeps the arguments in order, so one comparison checks both how many requests came and what
    // they carried.
    void RequestInGameMenu(int32_t Argument) override { Requests.push_back(Argument); }
    std::vector<int32_t> Requests;
};

TEST_F(SpawnReadinessTest, TheInGameMenuIsRequestedOnTheAuthorityOnly)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    FMenuRequests Menu;
    FMenuServices* Saved = GEngineServices.Menu;
    // Menu lives on this test's stack, so the global pointer must be put back before the test
    // returns. An ASSERT between here and the restore could return early and leave it dangling.
    GEngineServices.Menu = &Menu;
    APlayerController* P = PlayerOf(Pawn);
    RequestMenuOnServer(P);
    P->msNetwork.Role = ROLE_AutonomousProxy;
    RequestMenuOnServer(P);
    GEngineServices.Menu = Saved;
    // The list holds one element, 0: the first call's request. The second call, made as an
    // autonomous proxy, adds none.
    EXPECT_EQ(Menu.Requests, std::vector<int32_t>{0});
}
} // namespace
