// Who advances a pawn's animation on each machine: the pawn's own tick for
// every copy but one, and for the level's local player's pawn, which that
// player drives, the player controller's tick. Whatever the role, the pawn's
// animation advances exactly once a frame.

#include "../pawn/MeshPawnFixture.h"
#include "ControllerTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/player/InputMapper.h"
#include "engine/actor/InfoActors.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnTick.h"


namespace
{
constexpr int32_t ProbeChannel = 15; // a channel no state or action plays on

class OwnPawnAnimationTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        InstallControllerWork();
        ResetInputMemory();
        GControllerTrace = &Recorder;
        // One second a cycle: the channel's position is the time it advanced.
        AddSequence(u"Probe", 0.0f, 30);
    }
    void TearDown() override
    {
        GControllerTrace = nullptr;
        RemoveControllerWork();
        ActionPawnTest::TearDown();
    }
    // Ticks of Delta with only the jump byte held on the first (a press).
    void PressJump(APlayerController* P, int32_t Ticks, float Delta = 0.05f)
    {
        for (int32_t T = 0; T < Ticks; ++T)
        {
            std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
            P->InputBytes[PIB_SpyJump] = T == 0 ? 1 : 0;
            Tick(Delta);
        }
    }
    bool Traced(const std::u16string& Entry) const
    {
        return std::find(Recorder.Trace.begin(), Recorder.Trace.end(), Entry) != Recorder.Trace.end();
    }
    FTraceRecorder Recorder;
    static float ProbePosition(APawn* Pawn)
    {
        const FAnimChannel* C = Channels(Pawn)->GetChannel(ProbeChannel);
        return C ? C->GetPosition() : -1.0f;
    }
};

// How a machine holds the pawn and its controller.
struct FRoleCase
{
    const char* Name;
    uint8_t NetMode;
    uint8_t PawnRole, PawnRemoteRole;
    uint8_t PlayerRole, PlayerRemoteRole;
    bool bLocalViewer;      // the controller answers as a local player
    bool bLevelsLocal;      // the level's local player controller is the pawn's
    bool bServerDriven;     // the server runs the pawn (ControlledByServer)
    bool bControllerHere;   // the pawn's controller exists on this machine
    bool bAnimatedByPlayer; // expected: the player's tick, not the pawn's, advances it
};

const FRoleCase RoleCases[] = {
    {"the standalone or listening player's own pawn", NetMode_ListenServer, ROLE_Authority, ROLE_SimulatedProxy, ROLE_Authority, ROLE_None,
     true, true, false, true, true},
    {"the listening player's own pawn while the server drives it", NetMode_ListenServer, ROLE_Authority, ROLE_SimulatedProxy,
     ROLE_Authority, ROLE_None, true, true, true, true, false},
    {"a client's own pawn (autonomous proxy)", NetMode_Client, ROLE_AutonomousProxy, ROLE_Authority, ROLE_AutonomousProxy,
     ROLE_Authority, true, true, false, true, true},
    {"a client's own pawn while the server drives it", NetMode_Client, ROLE_AutonomousProxy, ROLE_Authority, ROLE_AutonomousProxy,
     ROLE_Authority, true, true, true, true, false},
    {"another player's pawn on a client (simulated proxy)", NetMode_Client, ROLE_SimulatedProxy, ROLE_Authority, ROLE_None,
     ROLE_None, false, false, false, false, false},
    {"a remote player's pawn on a dedicated server", NetMode_DedicatedServer, ROLE_Authority, ROLE_AutonomousProxy, ROLE_Authority,
     ROLE_AutonomousProxy, false, false, false, true, false},
    {"a remote player's pawn on a listening server", NetMode_ListenServer, ROLE_Authority, ROLE_AutonomousProxy, ROLE_Authority,
     ROLE_AutonomousProxy, false, false, false, true, false},
};

TEST_F(OwnPawnAnimationTest, EveryRolesPawnAnimatesExactlyOnceAFrameAndOnlyTheLocalPlayersByItsPlayer)
{
    float Y = -600.0f;
    for (const FRoleCase& Case : RoleCases)
    {
        SCOPED_TRACE(Case.Name);
        // The listening server's own player, when the case has one.
        APawn* Host = MeshPawn(true, Y);
        Y += 150.0f;
        APawn* Pawn = MeshPawn(true, Y);
        Y += 150.0f;
        ASSERT_NE(Host, nullptr);
        ASSERT_NE(Pawn, nullptr);
        auto* Player = static_cast<APawnTestController*>(Pawn->Controller);
        Pawn->msNetwork.Role = Case.PawnRole;
        Pawn->msNetwork.RemoteRole = Case.PawnRemoteRole;
        Player->msNetwork.Role = Case.PlayerRole;
        Player->msNetwork.RemoteRole = Case.PlayerRemoteRole;
        Player->bLocal = Case.bLocalViewer;
        Player->ActorFlags |= AF_PlayerCheck;
        Pawn->Owner = Player;
        if (Case.bServerDriven)
            Player->StateFlags |= ControllerState_ControlledByServer;
        if (!Case.bControllerHere)
        {
            Pawn->Controller = nullptr;
            Pawn->Owner = nullptr;
        }
        // A dedicated server has no local player (its level ticks without one).
        Info->NetMode = Case.NetMode;
        const bool bDedicated = Case.NetMode == NetMode_DedicatedServer;
        Info->LocalPlayerController = Case.bLevelsLocal ? static_cast<AActor*>(Player)
                                      : bDedicated      ? nullptr
                                                        : static_cast<AActor*>(Host->Controller);
        EXPECT_EQ(IsAnimatedByLocalPlayer(Pawn), Case.bAnimatedByPlayer);
        // The listening host's own pawn is its player's to animate.
        EXPECT_EQ(IsAnimatedByLocalPlayer(Host), Info->LocalPlayerController == Host->Controller);

        Channels(Pawn)->PlayOnChannel(ProbeChannel, N(u"Probe"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
        Channels(Host)->PlayOnChannel(ProbeChannel, N(u"Probe"), PLAY_Loop, 0.0f, 1.0f, 0.0f, FName());
        ASSERT_EQ(ProbePosition(Pawn), 0.0f);
        Run(4, 0.05f);
        // The host's pawn went a frame's time a frame (3 frames and a bit:
        // a fresh channel starts on its first advance); the pawn under test
        // went as far, neither left behind nor advanced twice.
        EXPECT_GT(ProbePosition(Host), 0.1f);
        EXPECT_LT(ProbePosition(Host), 0.25f);
        EXPECT_NEAR(ProbePosition(Pawn), ProbePosition(Host), 1e-5f);

        // The pawns stay (the next case's stand apart); the level's local
        // player is the stand-in again.
        Info->LocalPlayerController = Info;
        Info->NetMode = NetMode_Standalone;
    }
}

// The local player's spy lands: the landing on channel 1 holds a jump back
// while it plays, and its end, which only the player's tick can bring (the
// pawn's own tick leaves this pawn's animation alone), fades the channel so
// the next press jumps. Without the player's advance the landing would never
// play at all.
TEST_F(OwnPawnAnimationTest, TheLocalPlayersLandingEndsByThePlayersAdvanceAndThenLetsTheSpyJump)
{
    APawn* Pawn = ActingSpy(0);
    auto* Player = static_cast<APlayerController*>(Pawn->Controller);
    Player->IsSpy = 1;
    Info->LocalPlayerController = Player;
    ASSERT_TRUE(IsAnimatedByLocalPlayer(Pawn));
    Player->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    Run(2, 0.05f);
    Recorder.Trace.clear();

    DispatchAction(Pawn, 19);
    FAnimChannels* Mesh = Channels(Pawn);
    ASSERT_EQ(Playing(Mesh, 1), N(u"Land"));

    // The landing's fade-in starts with the next advance, which follows the
    // player's state tick: from the frame after it, a press is refused.
    Tick(0.05f);
    PressJump(Player, 2);
    EXPECT_FALSE(Traced(u"#18")) << "the landing holds the jump back";
    EXPECT_GT(WeightOf(Mesh, 1), 0.0f) << "the landing plays (its fade-in advanced)";

    // The landing (a third of a second) ends; its end fades channel 1 out.
    for (int32_t I = 0; I < 12 && Mesh->GetChannel(1) && Mesh->GetChannel(1)->Weight != 0.0f; ++I)
        Tick(0.05f);
    EXPECT_TRUE(!Mesh->GetChannel(1) || Mesh->GetChannel(1)->Weight == 0.0f) << "the landing's end faded it";
    EXPECT_FALSE(Traced(u"#18"));

    PressJump(Player, 1);
    EXPECT_TRUE(Traced(u"#18")) << "after the landing a press jumps";
    EXPECT_EQ(ControllerStateName(Player), FName(u"SpyInTheAir"));
}
} // namespace
