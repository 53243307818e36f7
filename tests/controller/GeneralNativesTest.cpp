// The controller natives of no state: noise memories, recoil, falling and
// the window-break request.

#include "ControllerTestSupport.h"

#include "pawn/core/PawnPhysics.h"

#include "controller/core/GeneralNatives.h"
#include "engine/EngineServices.h"

namespace
{
using GeneralNativesTest = ControllerTest;

TEST_F(GeneralNativesTest, NoiseMemoriesDropRepeatsAndFillAFirst)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    Pawn->Instigator = Pawn;
    struct FStep
    {
        float AtTime;
        FVector Where;
        float Loudness;
        char ExpectSlot; // 'A', 'B' or '-' (nothing stored)
    };
    // The level time runs from 1.0: each step advances to AtTime.
    const FStep Steps[] = {
        {1.00f, FVector(0, -300, 0), 1.0f, 'A'},
        {1.10f, FVector(0, -300, 0), 1.05f, '-'},  // a repeat: 1.0 >= 0.9 x 1.05
        {1.15f, FVector(500, -300, 0), 1.0f, 'B'}, // A is young: B is free
        {1.20f, FVector(900, -300, 0), 1.0f, 'A'}, // both young, far from A, as loud as B: A, not B
        {1.25f, FVector(900, 300, 0), 0.5f, '-'},  // quieter than B and far from A: nothing
    };
    for (const FStep& Step : Steps)
    {
        Info->TimeSeconds = Step.AtTime;
        const float A0 = Pawn->NoiseTimeA, B0 = Pawn->NoiseTimeB;
        Pawn->msPosition.Location = Step.Where;
        PropagateNoise(Pawn, Step.Loudness);
        const bool bA = Pawn->NoiseTimeA != A0, bB = Pawn->NoiseTimeB != B0;
        EXPECT_EQ(bA, Step.ExpectSlot == 'A') << Step.AtTime;
        EXPECT_EQ(bB, Step.ExpectSlot == 'B') << Step.AtTime;
    }
    EXPECT_EQ(Pawn->NoiseLocationB, FVector(500, -300, 0)) << "B keeps its noise";
}

TEST_F(GeneralNativesTest, RecoilClimbsWithinLimitsAndRestartsAfterAPause)
{
    APawn* Pawn = SpawnPlayer(false, 0, -300);
    AController* C = Pawn->Controller;
    C->RecoilShotStep = 0;
    C->RecoilStepGrowth = 3000;
    C->RecoilShotMax = 20000;
    Info->TimeSeconds = 5.0f;
    for (int32_t Shot = 0; Shot < 12; ++Shot)
    {
        AddFireRecoil(C);
        EXPECT_GE(C->ViewRotation.Pitch, -14000);
        EXPECT_LE(C->ViewRotation.Pitch, 14000);
        Info->TimeSeconds += 0.1f;
    }
    EXPECT_EQ(C->ViewRotation.Pitch, 14000) << "a long burst pins the pitch at its limit";
    EXPECT_EQ(C->RecoilShotCount, 20000);
    Info->TimeSeconds += 0.5f;
    C->ViewRotation.Pitch = 0;
    AddFireRecoil(C);
    EXPECT_EQ(C->ViewRotation.Pitch, 0) << "after 0.3 s the burst restarts at 0";
    EXPECT_EQ(C->RecoilShotCount, 0);
}

TEST_F(GeneralNativesTest, AWindowOutOfReachDoesNotBreak)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    AActor* Near = Spawn(TestActorClass(), nullptr, FVector(200, -300, 50));
    AActor* Far = Spawn(TestActorClass(), nullptr, FVector(3000, -300, 50));
    EXPECT_TRUE(TellServerToBreakWindow(Pawn->Controller, Near, FVector(1, 0, 0)));
    EXPECT_FALSE(TellServerToBreakWindow(Pawn->Controller, Far, FVector(1, 0, 0)));
    EXPECT_FALSE(TellServerToBreakWindow(Pawn->Controller, nullptr, FVector()));
}

TEST_F(GeneralNativesTest, FallingGoesToTheSidesAirStateWithAction20)
{
    for (bool bSpy : {true, false})
    {
        APawn* Pawn = SpawnPlayer(bSpy, bSpy ? 0.0f : 300.0f, -300);
        ControllerMyFalling(Pawn->Controller);
        const char16_t* Air = bSpy ? u"SpyInTheAir" : u"MercInTheAir";
        EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#20", Air})) << bSpy;
        EXPECT_EQ(StateOf(Pawn), FName(Air));
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling) << "action 20 starts the fall";
        Pawn->Controller->EnterStateAtLabel(FName(bSpy ? u"SpyWalking" : u"MercWalking"), FName(), 0);
        Pawn->Health = 0;
        Recorder.Trace.clear();
        ControllerMyFalling(Pawn->Controller);
        EXPECT_TRUE(Recorder.Trace.empty()) << "a dead pawn does not fall into a state";
    }
}
} // namespace

namespace
{
// Sight through the level's geometry: the course's diagonal wall hides a
// pawn behind it, and a pawn on the same side of it is seen; the target
// pawn's own body never blocks the line to it.
TEST_F(GeneralNativesTest, LineOfSightStopsAtTheWorldsWalls)
{
    APawn* Viewer = SpawnPlayer(false, 150, 750);
    APawn* Behind = SpawnPawn(true, 450, 450);
    APawn* Open = SpawnPawn(true, -200, 700);
    ASSERT_TRUE(Viewer && Behind && Open);
    EXPECT_FALSE(LineOfSightTo(Viewer->Controller, Behind, false));
    EXPECT_TRUE(LineOfSightTo(Viewer->Controller, Open, false));
    // The engine's service answers the same.
    EXPECT_FALSE(GEngineServices.Controllers->LineOfSightTo(Viewer->Controller, Behind));
    EXPECT_TRUE(GEngineServices.Controllers->LineOfSightTo(Viewer->Controller, Open));
    // As the controller's chosen target the hidden pawn stays hidden.
    Viewer->Controller->TargetPawn = Behind;
    EXPECT_FALSE(LineOfSightTo(Viewer->Controller, Behind, false));
    EXPECT_FALSE(LineOfSightTo(nullptr, Open, false));
    EXPECT_FALSE(LineOfSightTo(Viewer->Controller, nullptr, false));
}
} // namespace
