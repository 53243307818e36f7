// A player's spy catching a ledge in the running program, seen from
// outside: the forward key walks the spy from its hall start up to the wall
// in front of it, the jump key lifts it, and on the way up its hands catch
// the ledge on that wall; the program's actor listing then shows it hanging
// (the ledge physics) in front of the ledge and below it, with the ledge as
// its current traversal element. For a client that joined a dedicated
// server, the server's copy of the spy hangs at the same place.

#include "SpyProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int OnLedge = 6;
constexpr int Walking = 1;
// The ledges run along the hall's east wall (x 0) 158 high; a spy hangs 20
// in front of an edge and 88 below it (the depot's hang distance and drop).
constexpr double HangX = -20.0;
constexpr double HangZ = 158.0 - 88.0;
// Each of those ledges runs from 230 to 330 off the doorway's centre line.
constexpr double LedgeNearY = 230.0;
constexpr double LedgeFarY = 330.0;

class PawnLedgeProcess : public SpyProcess
{
protected:
    // Walks the first program's spy forward up to the wall before it and
    // jumps; each program's copy must end hanging from the wall's ledge.
    void WalkJumpAndHang(const std::vector<std::string>& Names)
    {
        // Standing on the hall floor at a start: walking, at rest.
        const std::vector<FSpy> Start = AskUntil(
            Names,
            [](const FSpy& S, const FSpy& B)
            { return S.Physics == Walking && S.bPlaced && B.bPlaced && std::abs(S.Z - B.Z) < 0.5 && S.Z < 60.0; },
            120);
        ASSERT_EQ(Start[0].Physics, Walking) << Out(Names[0]);
        EXPECT_EQ(Start[0].Element, -1) << Out(Names[0]);
        ASSERT_NEAR(Start[0].X, -768.0, 2.0) << Out(Names[0]);
        ASSERT_NEAR(std::abs(Start[0].Y), 256.0, 2.0) << Out(Names[0]);
        // Forward until the wall by the doorway stops it.
        WriteInputTo(Names[0], "KEYDOWN IK_W\n");
        const std::vector<FSpy> AtStep = AskUntil({Names[0]}, [](const FSpy& S, const FSpy& B)
                                                  { return S.X > -60.0 && B.bPlaced && std::abs(S.X - B.X) < 0.5; });
        // The forward key goes before the jump: held on, it would climb the
        // spy up from the hang.
        // The jump key is held until the program has read it (the spy leaves
        // the floor): on a loaded machine a short press and its release can
        // fall into one of the program's frames and be lost.
        // Only a press starts a jump, and the walking state refuses one while
        // an animation that holds it back still plays (a player presses
        // again): press, hold, release, until the spy hangs. A jump that
        // lands back on the floor by the wall is tried again as a player
        // would (seen once on a loaded machine: the spy rose and fell back
        // without the catch).
        WriteInputTo(Names[0], "KEYUP IK_W\n");
        const auto PressDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool bHangs = false;
        while (!bHangs && std::chrono::steady_clock::now() < PressDeadline)
        {
            WriteInputTo(Names[0], "KEYDOWN IK_Space\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // held for a few frames at least
            bHangs = AskUntil(
                         {Names[0]}, [](const FSpy& S, const FSpy&) { return S.Physics == OnLedge; }, 5)[0]
                         .Physics == OnLedge;
            WriteInputTo(Names[0], "KEYUP IK_Space\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // released for a few frames at least
        }
        EXPECT_GT(AtStep[0].X, -60.0) << Out(Names[0]);
        EXPECT_LT(AtStep[0].X, 0.0) << Out(Names[0]);
        EXPECT_EQ(AtStep[0].Physics, Walking) << Out(Names[0]);

        // The player's program hangs its spy from the ledge it caught: the
        // element is the spy's current one. (A server learns a client's
        // element through the controller's element report, not built yet.)
        const std::vector<FSpy> Hanging =
            AskUntil(Names, [](const FSpy& S, const FSpy& B)
                     { return S.Physics == OnLedge && B.Physics == OnLedge && std::abs(S.Z - B.Z) < 0.5; });
        EXPECT_GE(Hanging[0].Element, 0) << Out(Names[0]);
        for (size_t I = 0; I < Names.size(); ++I)
        {
            const FSpy& S = Hanging[I];
            EXPECT_EQ(S.Physics, OnLedge) << Names[I] << "\n" << Out(Names[I]) << Err(Names[I]);
            EXPECT_NEAR(S.X, HangX, 4.0) << Names[I] << "\n" << Out(Names[I]);
            // Along the ledge on the start's side of the doorway. Not
            // near the start's own line: the hall's patrolling mercenary
            // starts beside that start and can nudge the walking spy aside.
            EXPECT_GE(std::abs(S.Y), LedgeNearY) << Names[I];
            EXPECT_LE(std::abs(S.Y), LedgeFarY) << Names[I];
            EXPECT_GT(S.Y * Start[0].Y, 0.0) << Names[I];
            EXPECT_NEAR(S.Z, HangZ, 4.0) << Names[I] << "\n" << Out(Names[I]);
            // The copies hang where the player's spy hangs.
            EXPECT_NEAR(S.Y, Hanging[0].Y, 2.0) << Names[I];
        }
    }
};
} // namespace

TEST_F(PawnLedgeProcess, ThePlayersSpyWalksToTheStepJumpsAndHangsFromItsEdge)
{
    const pid_t Client = StartWithPipe("hanger", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "hanger.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("hanger") << Err("hanger");
    WalkJumpAndHang({"hanger"});

    WriteInputTo("hanger", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("hanger");
    EXPECT_EQ(Err("hanger").find("AddressSanitizer"), std::string::npos) << Err("hanger");
}

TEST_F(PawnLedgeProcess, ThePlayersHangingSpyShimmiesAlongTheLedge)
{
    const pid_t Client = StartWithPipe("shimmier", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "shimmier.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("shimmier") << Err("shimmier");
    WalkJumpAndHang({"shimmier"});
    // The catch's animation ends the grab and the spy hangs (its player's
    // machine plays that animation); a side key then moves it along the
    // ledge, away from the doorway where the ledge runs on longest. Facing
    // the wall (+X), the left key moves toward -Y.
    const FSpy Hang =
        AskUntil({"shimmier"}, [](const FSpy& S, const FSpy& B)
                 { return S.Physics == OnLedge && B.Physics == OnLedge && std::abs(S.Y - B.Y) < 0.5; })[0];
    ASSERT_EQ(Hang.Physics, OnLedge) << Out("shimmier");
    const std::string Side = Hang.Y < 0.0 ? "IK_A" : "IK_D";
    WriteInputTo("shimmier", "KEYDOWN " + Side + "\n");
    const FSpy Moved = AskUntil({"shimmier"}, [&](const FSpy& S, const FSpy&)
                                { return S.Physics != OnLedge || std::abs(S.Y) > std::abs(Hang.Y) + 25.0; })[0];
    WriteInputTo("shimmier", "KEYUP " + Side + "\n");
    EXPECT_EQ(Moved.Physics, OnLedge) << Out("shimmier");
    EXPECT_GT(std::abs(Moved.Y), std::abs(Hang.Y) + 25.0) << Out("shimmier");
    EXPECT_LE(std::abs(Moved.Y), LedgeFarY + 2.0);
    EXPECT_NEAR(Moved.X, HangX, 4.0) << Out("shimmier");
    EXPECT_NEAR(Moved.Z, HangZ, 4.0) << Out("shimmier");

    WriteInputTo("shimmier", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("shimmier");
    EXPECT_EQ(Err("shimmier").find("AddressSanitizer"), std::string::npos) << Err("shimmier");
}

TEST_F(PawnLedgeProcess, AJoinedClientsSpyHangsAndTheServersCopyHangsFromTheSameEdge)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("hangserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("hangclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "hangserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("hangserver") << Out("hangclient");
    WalkJumpAndHang({"hangclient", "hangserver"});

    WriteInputTo("hangclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("hangclient");
    WriteInputTo("hangserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("hangserver");
    EXPECT_EQ(Err("hangclient").find("AddressSanitizer"), std::string::npos) << Err("hangclient");
    EXPECT_EQ(Err("hangserver").find("AddressSanitizer"), std::string::npos) << Err("hangserver");
}
