// A player's spy on the store's vertical pipe in the running
// program, seen from outside: put on the store floor a little west of the
// pipe and facing it, the forward key walks the spy into the pipe, which it
// takes hold of (the vertical pipe's physics, the pipe its current element,
// pulled to its hang distance beside the pipe); released, it keeps its hold.
// Forward again climbs the pipe (the figure's take-hold sequence plays and
// ends, so the climb starts), and crouch lets go: the spy falls back to the
// store floor and walks again.

#include "SpyProcessSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr int OnPipeV = 9;
constexpr int Walking = 1;
constexpr int Falling = 2;
// The store's vertical pipe stands at (710, 210), 230 high, climbed from its
// west side.
constexpr double PipeX = 710.0;
constexpr double PipeY = 210.0;
// The highest the spy hangs on that pipe before it climbs on to its top.
constexpr double PipeTopZ = 211.0;

class PawnPipeProcess : public SpyProcess
{
};
} // namespace

TEST_F(PawnPipeProcess, ThePlayersSpyTakesHoldOfTheStoresVerticalPipeClimbsItAndLetsGo)
{
    pid_t Program = 0;
    const FSpy Start = StartListeningSpy("climber", Program);
    ASSERT_EQ(Start.Physics, Walking) << Out("climber") << Err("climber");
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

    // Forward climbs: the spy rises along the pipe and stays beside it. On a
    // loaded machine the frames between taking hold and the key's release
    // can already carry it to the pipe's top; that climb is then the check.
    if (Still.Z > PipeTopZ - 35.0)
    {
        EXPECT_GT(Still.Z, Held.Z + 30.0) << Out("climber");
    }
    else
    {
        WriteInputTo("climber", "KEYDOWN IK_W\n");
        const double FromZ = Still.Z;
        const FSpy Climbed = AskUntil({"climber"}, [FromZ](const FSpy& S, const FSpy&)
                                      { return S.Physics == OnPipeV && S.Z > FromZ + 30.0; })[0];
        WriteInputTo("climber", "KEYUP IK_W\n");
        ASSERT_EQ(Climbed.Physics, OnPipeV) << Out("climber") << Err("climber");
        ASSERT_GT(Climbed.Z, FromZ + 30.0) << Out("climber") << Err("climber");
        EXPECT_EQ(Climbed.Element, Held.Element) << Out("climber");
        EXPECT_NEAR(std::hypot(Climbed.X - PipeX, Climbed.Y - PipeY), 25.0, 3.0) << Out("climber");
    }

    // Crouch lets go: the spy leaves the pipe, falls and walks on the floor again.
    WriteInputTo("climber", "KEYDOWN IK_C\n");
    const FSpy Off = AskUntil({"climber"}, [](const FSpy& S, const FSpy&) { return S.Physics != OnPipeV; })[0];
    WriteInputTo("climber", "KEYUP IK_C\n");
    EXPECT_TRUE(Off.Physics == Falling || Off.Physics == Walking) << Off.Physics << Out("climber");
    const FSpy Down =
        AskUntil({"climber"}, [](const FSpy& S, const FSpy& B)
                 { return S.Physics == Walking && B.bPlaced && std::abs(S.Z - B.Z) < 0.1 && S.Z < 60.0; })[0];
    EXPECT_EQ(Down.Physics, Walking) << Out("climber") << Err("climber");
    EXPECT_NEAR(Down.Z, 44.25, 2.0) << Out("climber");

    WriteInputTo("climber", "EXIT\n");
    EXPECT_EQ(WaitForExit(Program), 0) << Err("climber");
    EXPECT_EQ(Err("climber").find("AddressSanitizer"), std::string::npos) << Err("climber");
}
