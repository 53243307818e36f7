// The local player's own pawn is animated once a frame whoever drives it:
// by its controller's tick when the player does, by its own tick otherwise;
// and a transition the player decides ends when its sequence ends.

#include "../pawn/MeshPawnFixture.h"

#include "controller/ControllerWork.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnTick.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// A free channel of the root node, out of the movement tree's way.
constexpr int32_t FreeChannel = 15;
constexpr float Delta = 1.0f / 30.0f;

class LocalPawnAnimationTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        InstallControllerWork();
        ResetInputMemory();
        // A third of a second, standing still.
        AddSequence(u"StepOff", 0.0f, 10);
    }
    void TearDown() override
    {
        RemoveControllerWork();
        ActionPawnTest::TearDown();
    }
    // A spy walking under its player controller.
    APawn* PlayerSpy(float Y)
    {
        APawn* Pawn = ActingSpy(Y);
        auto* P = static_cast<APlayerController*>(Pawn->Controller);
        P->IsSpy = 1;
        P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
        return Pawn;
    }
    static APawnTestController* PlayerOf(APawn* Pawn) { return static_cast<APawnTestController*>(Pawn->Controller); }
    static float PositionOn(APawn* Pawn, int32_t Channel)
    {
        FAnimChannel* C = Channels(Pawn)->IncomingChannel(Channel);
        return C ? C->GetPosition() : -1.0f;
    }
};

struct FRoleCase
{
    const char* Name;
    // Arranges the pawn, its controller and the level's local player.
    std::function<void(APawn*, ALevelInfo*, AActor* Other)> Arrange;
    bool bControllerAnimates;
};

TEST_F(LocalPawnAnimationTest, EveryRoleAdvancesThePawnsSequenceOnceAFrame)
{
    const std::vector<FRoleCase> Cases = {
        {"the local player is no player controller: the pawn animates itself",
         [](APawn*, ALevelInfo* I, AActor*) { I->LocalPlayerController = I; }, false},
        {"another controller is the local player",
         [](APawn*, ALevelInfo* I, AActor* Other) { I->LocalPlayerController = Other; }, false},
        {"the local player on its own machine",
         [](APawn* Pawn, ALevelInfo* I, AActor*) { I->LocalPlayerController = Pawn->Controller; }, true},
        {"the local player's pawn on a client",
         [](APawn* Pawn, ALevelInfo* I, AActor*)
         {
             I->LocalPlayerController = Pawn->Controller;
             Pawn->Controller->msNetwork.Role = ROLE_AutonomousProxy;
             Pawn->Controller->msNetwork.RemoteRole = ROLE_Authority;
             Pawn->msNetwork.Role = ROLE_AutonomousProxy;
             Pawn->msNetwork.RemoteRole = ROLE_Authority;
         },
         true},
        {"the local player while the server drives it",
         [](APawn* Pawn, ALevelInfo* I, AActor*)
         {
             I->LocalPlayerController = Pawn->Controller;
             Pawn->Controller->StateFlags |= ControllerState_ControlledByServer;
         },
         false},
        {"the server's copy of a remote player",
         [](APawn* Pawn, ALevelInfo* I, AActor* Other)
         {
             I->LocalPlayerController = Other;
             PlayerOf(Pawn)->bLocal = false;
             Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
             Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
         },
         false},
    };
    AActor* Other = Spawn(ControllerClass);
    ASSERT_NE(Other, nullptr);
    float Reference = -1.0f;
    float Y = -600.0f;
    for (const FRoleCase& Case : Cases)
    {
        APawn* Pawn = PlayerSpy(Y);
        Y += 150.0f;
        Case.Arrange(Pawn, Info, Other);
        EXPECT_EQ(IsAnimatedByLocalPlayer(Pawn), Case.bControllerAnimates) << Case.Name;
        Channels(Pawn)->PlayOnChannel(FreeChannel, N(u"Fall"), 0, 0.0f, 1.0f, 0.0f, FName());
        ASSERT_EQ(PositionOn(Pawn, FreeChannel), 0.0f) << Case.Name;
        Run(6, Delta);
        const float Position = PositionOn(Pawn, FreeChannel);
        // The first case is the pawn's own tick alone: every other role
        // reaches the same point of the second-long sequence (twice as far
        // when advanced twice, nowhere when left out). (The level ticks its
        // actors only while some actor stands for the local player.)
        if (Reference < 0.0f)
        {
            Reference = Position;
            EXPECT_GT(Reference, 0.1f) << Case.Name;
            EXPECT_LT(Reference, 0.5f) << Case.Name;
        }
        EXPECT_NEAR(Position, Reference, 1e-4f) << Case.Name;
        Level->DestroyLevelActor(Pawn->Controller);
        Level->DestroyLevelActor(Pawn);
        Info->LocalPlayerController = Info;
    }
}

TEST_F(LocalPawnAnimationTest, ATransitionTheLocalPlayerDecidesEndsWithItsSequence)
{
    APawn* Pawn = PlayerSpy(0);
    Info->LocalPlayerController = Pawn->Controller;
    int32_t Row = -1;
    ASSERT_NE(Traversal::FindAnimEndRow(FName(u"OnLadder_ToWalk_Dn"), &Row), nullptr);
    for (FName& Slot : Pawn->TraversalAnims[Row])
        Slot = FName();
    Pawn->TraversalAnims[Row][0] = N(u"StepOff");
    Pawn->Controller->EnterStateAtLabel(FName(u"OnLadder_ToWalk_Dn"), FName(), 0);
    ASSERT_EQ(ControllerStateName(Pawn->Controller), FName(u"OnLadder_ToWalk_Dn"));
    Channels(Pawn)->PlayOnChannel(0, N(u"StepOff"), 0, 0.0f, 1.0f, 0.0f, FName());

    // A third of a second of sequence: the transition holds while it plays
    // and ends with it.
    Run(5, Delta);
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"OnLadder_ToWalk_Dn"));
    EXPECT_GT(PositionOn(Pawn, 0), 0.0f);
    int32_t Ticks = 0;
    while (ControllerStateName(Pawn->Controller) == FName(u"OnLadder_ToWalk_Dn") && Ticks < 30)
    {
        Run(1, Delta);
        ++Ticks;
    }
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"SpyWalking"));
    EXPECT_LE(Ticks, 10);
}
} // namespace
