// A player's spy catching a ledge in the running program, seen from
// outside: the forward key walks the spy from its hall start up to the wall
// in front of it, the jump key lifts it, and on the way up its hands catch
// the ledge on that wall; the program's actor listing then shows it hanging
// (the ledge physics) in front of the ledge and below it, with the ledge as
// its current traversal element. For a client that joined a dedicated
// server, the server's copy of the spy hangs at the same place, and so does
// another client's copy, whose position records (the "PAWNNET" listing)
// come at the rate the server chooses for that viewer: one each 0.7 s of a
// spy at rest, and fewer of a spy jumping in place once the viewer looks
// away.

#include "SpyProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <utility>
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
    // What a program's last "PAWNNET" listing said of a pawn: the records
    // it took (stamped with the server's time) and its own level time.
    struct FRecords
    {
        bool bValid = false;
        double Now = 0.0;
        int Total = 0;
        int Recent = 0;
        int Corrections = 0; // state change records that came
        double Interval = 0.0;
        double Largest = 0.0;
        double Last = 0.0;
    };

    // Matches the pawn's line of the program's last "PAWNNET" listing
    // against Detail; M[1] is the program's level time.
    bool ListedLine(const std::string& Program, const std::string& Pawn, const std::string& Detail, std::smatch& M,
                    std::string& Listing)
    {
        const std::string Text = Out(Program);
        const std::string Head = "PAWNNET: level time ";
        const size_t At = Text.rfind(Head);
        if (At == std::string::npos)
            return false;
        const std::regex Line("^([0-9.]+)[\\s\\S]*?\\s" +
                              std::regex_replace(Pawn, std::regex(R"([.#])"), R"(\$&)") + ": " + Detail);
        Listing = Text.substr(At + Head.size());
        return std::regex_search(Listing, M, Line);
    }

    FRecords LatestRecords(const std::string& Program, const std::string& Pawn)
    {
        FRecords R;
        std::smatch M;
        std::string Listing;
        if (!ListedLine(
                Program, Pawn,
                R"(records ([0-9]+) recent ([0-9]+) interval ([0-9.]+) largest ([0-9.]+) last ([0-9.]+) corrections ([0-9]+))",
                M, Listing))
            return R;
        R.bValid = true;
        R.Now = std::stod(M[1].str());
        R.Total = std::stoi(M[2].str());
        R.Recent = std::stoi(M[3].str());
        R.Interval = std::stod(M[4].str());
        R.Largest = std::stod(M[5].str());
        R.Last = std::stod(M[6].str());
        R.Corrections = std::stoi(M[7].str());
        return R;
    }

    // Asks Program for its listing every 200 ms until Done holds for the
    // pawn's line (at most Seconds); the latest line.
    template <class TDone>
    FRecords RecordsUntil(const std::string& Program, const std::string& Pawn, TDone Done, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        FRecords R;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Program, "PAWNNET\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            R = LatestRecords(Program, Pawn);
            if (R.bValid && Done(R))
                break;
        }
        return R;
    }

    // What the server's listing says it sent of a pawn to the other
    // players, at its level time.
    struct FSent
    {
        bool bValid = false;
        double Now = 0.0;
        int Records = 0; // positions and state change records
        int Reliable = 0; // the state change records sent reliably
        int Unreliable = 0; // their unreliable copies and echoes
    };

    // The server's listing of the pawn, asked for until one newer than
    // After comes (at most a minute).
    FSent SentAfter(const std::string& Program, const std::string& Pawn, const FSent& After)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        FSent S;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Program, "PAWNNET\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            std::smatch M;
            std::string Listing;
            if (!ListedLine(Program, Pawn,
                            R"(.*sent positions ([0-9]+) reliable ([0-9]+) unreliable ([0-9]+) actions ([0-9]+))", M,
                            Listing))
                continue;
            S.bValid = true;
            S.Now = std::stod(M[1].str());
            S.Records = std::stoi(M[2].str()) + std::stoi(M[3].str()) + std::stoi(M[4].str());
            S.Reliable = std::stoi(M[3].str());
            S.Unreliable = std::stoi(M[4].str());
            if (S.Now > After.Now)
                break;
        }
        EXPECT_TRUE(S.bValid && S.Now > After.Now) << Out(Program);
        return S;
    }

    // A server, a spy's client and a mercenary's client that sees the spy.
    void StartThree(const std::string& Prefix)
    {
        int Port = 0;
        Pids.push_back(StartServerOnAnyPort(Prefix + "server", Port));
        ASSERT_GT(Port, 0);
        const std::string Address = "127.0.0.1:" + std::to_string(Port);
        // (A second copy on one machine needs -NewWindow, or it hands its
        // command line to the copy that runs.)
        Pids.push_back(StartWithPipe(Prefix + "spy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow"));
        ASSERT_TRUE(WaitForText(Root / (Prefix + "server.out"), "Versus: Ann joins team 0 as PawnSpy", 120))
            << Out(Prefix + "server") << Out(Prefix + "spy");
        Pids.push_back(StartWithPipe(Prefix + "merc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow"));
        ASSERT_TRUE(WaitForText(Root / (Prefix + "server.out"), "Versus: Bob joins team 1 as PawnMerc", 120))
            << Out(Prefix + "server") << Out(Prefix + "merc");
    }

    // The clients leave first, then the server.
    void StopThree(const std::string& Prefix)
    {
        const std::pair<const char*, size_t> Order[] = {{"spy", 1}, {"merc", 2}, {"server", 0}};
        for (const auto& [Name, At] : Order)
        {
            WriteInputTo(Prefix + Name, "EXIT\n");
            EXPECT_EQ(WaitForExit(Pids[At]), 0) << Err(Prefix + Name);
        }
        for (const auto& [Name, At] : Order)
            EXPECT_EQ(Err(Prefix + Name).find("AddressSanitizer"), std::string::npos) << Err(Prefix + Name);
    }

    // The yaw of the program's own mercenary (the one spawned for its
    // player; the map's mercenaries have names of their own), or -1.
    int OwnMercYaw(const std::string& Program)
    {
        WriteInputTo(Program, "GETACTORS PawnMerc Rotation\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
        static const std::regex Yaw(R"(DynamicObject#[0-9]+\.Rotation = \(Pitch[^=]*=-?[0-9]+,Yaw[^=]*=(-?[0-9]+))");
        const std::string Last = LastMatch(Out(Program), Yaw);
        return Last.empty() ? -1 : (std::stoi(Last) & 0xFFFF);
    }

    // The mercenary turns its back on the hall: its camera turns, then a
    // few steps turn the mercenary after it, until it faces the store's
    // east wall (yaw 0, the hall behind it). Each round calls Between.
    template <class TBetween>
    void TurnMercenaryAway(const std::string& Program, TBetween Between)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto OffEast = [](int Y) { return Y < 0 ? 65536 : std::min(Y, 65536 - Y); };
        int Yaw = OwnMercYaw(Program);
        while (OffEast(Yaw) > 8000 && std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Program, "KEYDOWN IK_Left\n");
            Between();
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // how long the key is held
            WriteInputTo(Program, "KEYUP IK_Left\nKEYDOWN IK_W\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a step or two
            WriteInputTo(Program, "KEYUP IK_W\n");
            Between();
            Yaw = OwnMercYaw(Program);
        }
        EXPECT_LE(OffEast(Yaw), 8000) << Out(Program);
    }

    // Records a second over six seconds of Program's level time (position
    // records, and all records with the state changes); each poll calls
    // Between.
    struct FRates
    {
        double Positions = 0.0;
        double Updates = 0.0;
    };
    template <class TBetween>
    FRates RecordRate(const std::string& Program, const std::string& Pawn, TBetween Between)
    {
        const FRecords From = RecordsUntil(Program, Pawn, [](const FRecords&) { return true; });
        const FRecords To = RecordsUntil(Program, Pawn,
                                         [&](const FRecords& R)
                                         {
                                             Between();
                                             return R.Now > From.Now + 6.0;
                                         });
        EXPECT_GT(To.Now, From.Now + 6.0) << Out(Program);
        if (!(To.Now > From.Now))
            return {};
        const double Span = To.Now - From.Now;
        return {double(To.Total - From.Total) / Span,
                double(To.Total + To.Corrections - From.Total - From.Corrections) / Span};
    }

    std::vector<pid_t> Pids;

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

TEST_F(PawnLedgeProcess, AnotherClientsCopyOfAHangingSpyRestsThereAndItsRecordsComeAtTheRestRateFacingItOrNot)
{
    StartThree("rest");
    ASSERT_EQ(Pids.size(), 3u);
    WalkJumpAndHang({"restspy"});
    const FSpy Hung = Latest("restspy");
    // The other client's copy (a simulated one, moved by what it receives,
    // without physics of its own) comes to rest where the spy hangs.
    const auto Near = [&Hung](const FSpy& S) { return std::hypot(S.X - Hung.X, S.Y - Hung.Y, S.Z - Hung.Z); };
    const FSpy Copy =
        AskUntil({"restmerc"}, [&Near](const FSpy& S, const FSpy&) { return S.bPlaced && Near(S) < 5.0; })[0];
    EXPECT_LT(Near(Copy), 5.0) << Out("restmerc") << Out("restspy");
    const std::string Spy = Copy.Name;
    ASSERT_FALSE(Spy.empty()) << Out("restmerc");

    // A spy hanging still is sent once each 0.7 s of the server's time (a
    // record goes with the first server frame after that): about 1.43 a
    // second, never more (a window of six seconds may hold one more). Fewer
    // reach the client, and how many depends on the machine's load: the
    // transport thins unreliable sends while round trips jitter (seen 0.64
    // to 1.46 a second on a quiet machine, 0.16 and then none over twelve
    // seconds on loaded ones). So only the upper bound is a rate; from below
    // the copy having come to rest above shows records arrive.
    const double Facing = RecordRate("restmerc", Spy, [] {}).Positions;
    EXPECT_LT(Facing, 1.8) << Out("restmerc");
    // With its back to the spy the mercenary still gets them: a pawn out of
    // view keeps the rest rate.
    TurnMercenaryAway("restmerc", [] {});
    const double Away = RecordRate("restmerc", Spy, [] {}).Positions;
    std::printf("hanging spy: %.2f records a second in view, %.2f out of view\n", Facing, Away);
    EXPECT_LT(Away, 1.8) << Out("restmerc");
    StopThree("rest");
}

// The spy jumps in place; the other client looks at it, then turns its
// back. The server's own counts of what it sent that client decide the
// comparison: in view each state change record goes reliably and twice more
// unreliably, while out of view only the reliable one goes. What the client receives depends on the machine's load
// (the transport thins unreliable sends), so of that only a loose bound holds.
TEST_F(PawnLedgeProcess, AnotherClientHearsLessOfAStirringSpyOnceItLooksAway)
{
    StartThree("view");
    ASSERT_EQ(Pids.size(), 3u);
    // The spy stands on the hall floor; the other client has its copy.
    const FSpy Standing = AskUntil(
        {"viewspy"},
        [](const FSpy& S, const FSpy& B)
        { return S.Physics == Walking && S.bPlaced && B.bPlaced && std::abs(S.Z - B.Z) < 0.5 && S.Z < 60.0; },
        120)[0];
    EXPECT_EQ(Standing.Physics, Walking) << Out("viewspy");
    const std::string Spy = AskUntil({"viewmerc"}, [](const FSpy& S, const FSpy&) { return S.bPlaced; })[0].Name;
    ASSERT_FALSE(Spy.empty()) << Out("viewmerc");
    const std::string ServerSpy =
        AskUntil({"viewserver"}, [](const FSpy& S, const FSpy&) { return S.bPlaced; })[0].Name;
    ASSERT_FALSE(ServerSpy.empty()) << Out("viewserver");

    // The spy jumps again and again where it stands (the space key held for
    // about 0.3 s, then let go for about 0.9 s; a press while it still lands
    // is refused, the next one comes), so its physics keeps changing and it
    // runs the jump's and the landing's actions; it stays where the
    // mercenary sees it through the doorway. (The walking keys would not
    // do: the camera swings behind a spy walking back, and forward then
    // walks it into a wall.) The mercenary starts in the store facing the
    // hall. Each window is six seconds of the mercenary's program (its level
    // time), after the change; the server's counts are read around it.
    bool bHeld = false;
    auto Changed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto Step = [this, &bHeld, &Changed]
    {
        const auto Since = std::chrono::steady_clock::now() - Changed;
        if (Since < std::chrono::milliseconds(bHeld ? 300 : 900)) // how long the key is held, then let go
            return;
        bHeld = !bHeld;
        Changed = std::chrono::steady_clock::now();
        WriteInputTo("viewspy", bHeld ? "KEYDOWN IK_Space\n" : "KEYUP IK_Space\n");
    };
    struct FWindow
    {
        double Received = 0.0; // records a second the client took
        double Sent = 0.0;     // records a second the server sent it
        int Actions = 0;       // state change records sent reliably: one for each action
        int Copies = 0;        // their unreliable copies
    };
    const auto Window = [&]
    {
        FWindow W;
        const FSent From = SentAfter("viewserver", ServerSpy, FSent());
        W.Received = RecordRate("viewmerc", Spy, Step).Updates;
        const FSent To = SentAfter("viewserver", ServerSpy, From);
        W.Sent = To.Now > From.Now ? double(To.Records - From.Records) / (To.Now - From.Now) : 0.0;
        W.Actions = To.Reliable - From.Reliable;
        W.Copies = To.Unreliable - From.Unreliable;
        return W;
    };
    const FWindow InView = Window();
    TurnMercenaryAway("viewmerc", Step);
    const FWindow OutOfView = Window();
    WriteInputTo("viewspy", "KEYUP IK_Space\n");
    std::printf("jumping spy: sent %.2f records a second in view, %.2f out of view; received %.2f and %.2f; "
                "%d and %d actions with %d and %d unreliable copies\n",
                InView.Sent, OutOfView.Sent, InView.Received, OutOfView.Received, InView.Actions, OutOfView.Actions,
                InView.Copies, OutOfView.Copies);
    // The spy jumps and lands in both windows (each action is sent reliably,
    // in view or not).
    EXPECT_GE(InView.Actions, 2) << Out("viewserver");
    EXPECT_GE(OutOfView.Actions, 2) << Out("viewserver");
    EXPECT_LT(OutOfView.Sent, InView.Sent) << Out("viewserver");
    // In view a record goes once more unreliably and is echoed (a record
    // that waited for the reliable channel goes without them); out of view
    // neither.
    EXPECT_GE(InView.Copies, InView.Actions) << Out("viewserver");
    EXPECT_LT(OutOfView.Copies * 2, OutOfView.Actions) << Out("viewserver");
    // Out of view the spy is still sent: the reliable records come through.
    EXPECT_GT(OutOfView.Sent, 0.5) << Out("viewserver");
    // What the client takes is only printed: the transport thins unreliable
    // sends while round trips jitter, and on a loaded machine twelve seconds
    // once brought it none.
    StopThree("view");
}
