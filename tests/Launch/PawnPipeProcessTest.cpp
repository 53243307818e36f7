// A player's spy taking hold of the store's vertical pipe in the running
// program, seen from outside: put on the store floor a little west of the
// pipe and facing it, the forward key walks the spy into the pipe, which it
// takes hold of (the vertical pipe's physics, the pipe its current element,
// pulled to its hang distance beside the pipe); released, it keeps its hold.
// (The demo spy has no pipe sequences yet, so its grab does not end and the
// climb itself is covered by the controller's input-frame tests.)

#include "SpyProcessSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr int OnPipeV = 9;
constexpr int Walking = 1;
// The store's vertical pipe stands at (710, 210), 230 high, climbed from its
// west side.
constexpr double PipeX = 710.0;
constexpr double PipeY = 210.0;

class PawnPipeProcess : public SpyProcess
{
};
} // namespace

TEST_F(PawnPipeProcess, ThePlayersSpyWalksIntoTheStoresVerticalPipeAndTakesHoldOfIt)
{
    const pid_t Program = StartWithPipe("climber", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "climber.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("climber") << Err("climber");
    const FSpy Start = AskUntil(
        {"climber"},
        [](const FSpy& S, const FSpy& B)
        { return S.Physics == Walking && S.bPlaced && B.bPlaced && std::abs(S.Z - B.Z) < 0.5 && S.Z < 60.0; },
        120)[0];
    ASSERT_EQ(Start.Physics, Walking) << Out("climber");
    ASSERT_FALSE(Start.Name.empty()) << Out("climber");

    // The starts face east (yaw 0), as the pipe is climbed from the west.
    WriteInputTo("climber", "SET3 PawnSpy " + Start.Name + " Location (X=" + std::to_string(PipeX - 90.0) +
                                ",Y=" + std::to_string(PipeY) + ",Z=44.25)\n");
    const FSpy Placed = AskUntil({"climber"}, [](const FSpy& S, const FSpy&)
                                 { return S.bPlaced && std::abs(S.X - (PipeX - 90.0)) < 2.0; })[0];
    ASSERT_NEAR(Placed.X, PipeX - 90.0, 2.0) << Out("climber");

    // Forward into the pipe: the spy takes hold of it.
    WriteInputTo("climber", "KEYDOWN IK_W\n");
    const FSpy Held = AskUntil({"climber"}, [](const FSpy& S, const FSpy&) { return S.Physics == OnPipeV; })[0];
    ASSERT_EQ(Held.Physics, OnPipeV) << Out("climber") << Err("climber");
    EXPECT_GE(Held.Element, 0) << Out("climber");
    EXPECT_LT(std::hypot(Held.X - PipeX, Held.Y - PipeY), 60.0) << Out("climber");

    // Released, the spy keeps its hold.
    WriteInputTo("climber", "KEYUP IK_W\n");
    const FSpy Still = AskUntil(
        {"climber"},
        [](const FSpy& S, const FSpy& B)
        { return B.bPlaced && std::abs(S.Z - B.Z) < 0.1 && std::abs(S.X - B.X) < 0.1; },
        20)[0];
    EXPECT_EQ(Still.Physics, OnPipeV) << Out("climber");
    EXPECT_NEAR(std::hypot(Still.X - PipeX, Still.Y - PipeY), 25.0, 3.0) << Out("climber");
    EXPECT_EQ(Still.Element, Held.Element) << Out("climber");

    WriteInputTo("climber", "EXIT\n");
    EXPECT_EQ(WaitForExit(Program), 0) << Err("climber");
    EXPECT_EQ(Err("climber").find("AddressSanitizer"), std::string::npos) << Err("climber");
}
