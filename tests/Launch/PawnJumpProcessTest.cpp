// A player's jump in the running program, seen from outside: the jump key
// typed into the program's viewport lifts the spy off the hall floor, it
// falls back, lands and walks again; the program's actor listing, asked
// again and again, traces the actions it went through (jump 18, landing 19)
// and its physics (falling, then walking). For a client that joined a
// dedicated server, the server's copy of the spy traces the same.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One answer of the program about its spy.
struct FSample
{
    int Action = -1;
    int Physics = -1;
    double Z = 0.0;
};

class PawnJumpProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // Every (action, physics, height) triple the program printed, in order.
    std::vector<FSample> Trace(const std::string& Name)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern(R"(\.CurrentAction = (-?[0-9]+)[\s\S]*?\.msPhysics\.Physics = ([0-9]+)[\s\S]*?)"
                                 R"(\.Location = \(X[^=]*=-?[0-9.]+,Y[^=]*=-?[0-9.]+,Z[^=]*=(-?[0-9.]+)\))");
        std::vector<FSample> Samples;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Samples.push_back({std::stoi((*It)[1].str()), std::stoi((*It)[2].str()), std::stod((*It)[3].str())});
        return Samples;
    }

    // Asks each program for its spy's action, physics and place every 50 ms
    // until Done holds for the first one's trace (at most Seconds); the
    // traces, in the order of Names.
    template <class TDone>
    std::vector<std::vector<FSample>> TraceUntil(const std::vector<std::string>& Names, TDone Done, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        std::vector<std::vector<FSample>> Traces(Names.size());
        while (std::chrono::steady_clock::now() < Deadline)
        {
            for (const std::string& Name : Names)
                WriteInputTo(Name, "GETACTORS PawnSpy CurrentAction\nGETACTORS PawnSpy msPhysics.Physics\n"
                                   "GETACTORS PawnSpy Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling interval only
            for (size_t I = 0; I < Names.size(); ++I)
                Traces[I] = Trace(Names[I]);
            if (Done(Traces[0]))
                break;
        }
        return Traces;
    }

    // Standing: walking physics and two answers at one height.
    std::vector<FSample> Standing(const std::string& Name)
    {
        return TraceUntil({Name}, [](const std::vector<FSample>& S)
                          {
                              const size_t N = S.size();
                              return N >= 2 && S[N - 1].Physics == 1 && S[N - 2].Physics == 1 &&
                                     std::abs(S[N - 1].Z - S[N - 2].Z) < 0.5 && S[N - 1].Z < 60.0;
                          }, 120)[0];
    }

    // What a trace shows from sample From on: the highest place, whether the
    // jump's action and the air were seen, and whether it ended walking on
    // the floor with the landing's action.
    struct FJumpSeen
    {
        double Top = 0.0;
        bool bJumped = false, bFell = false, bLanded = false;
    };
    static FJumpSeen Seen(const std::vector<FSample>& S, size_t From, double Floor)
    {
        FJumpSeen J;
        J.Top = Floor;
        for (size_t I = From; I < S.size(); ++I)
        {
            J.Top = std::max(J.Top, S[I].Z);
            J.bJumped = J.bJumped || S[I].Action == 18;
            J.bFell = J.bFell || S[I].Physics == 2;
        }
        J.bLanded = J.bFell && !S.empty() && S.back().Physics == 1 && S.back().Action == 19 &&
                    std::abs(S.back().Z - Floor) < 2.0;
        return J;
    }

    // Jumps with the space key in the first program from standing; checks
    // each program's trace from the key on: the spy rises by more than Rise
    // (a copy in another program by more than half of it),
    // is in the air (physics 2) with the jump's action 18 and ends walking at
    // the floor with the landing's action 19.
    void JumpAndCheck(const std::vector<std::string>& Names, double Rise)
    {
        std::vector<size_t> From;
        std::vector<double> Floor;
        for (const std::string& Name : Names)
        {
            const std::vector<FSample> Before = Standing(Name);
            ASSERT_FALSE(Before.empty()) << Out(Name);
            From.push_back(Before.size());
            Floor.push_back(Before.back().Z);
        }
        // The key is held until the program has read it (its spy leaves the
        // floor): a short press and its release can fall into one frame of a
        // slow program and be lost. A press while the spy still plays its
        // landing from the spawn is refused (the walking state holds a jump
        // back until the landing ends), and only a press starts a jump: like
        // a player, the test presses again until the spy is in the air.
        const auto PressDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool bOff = false;
        while (!bOff && std::chrono::steady_clock::now() < PressDeadline)
        {
            WriteInputTo(Names[0], "KEYDOWN IK_Space\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // held for a few frames at least
            const std::vector<FSample> S = TraceUntil({Names[0]}, [&](const std::vector<FSample>& T)
                                                      { return T.size() > From[0] && Seen(T, From[0], Floor[0]).bFell; },
                                                      3)[0];
            bOff = S.size() > From[0] && Seen(S, From[0], Floor[0]).bFell;
            WriteInputTo(Names[0], "KEYUP IK_Space\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // released for a few frames at least
        }
        // The copies follow the first program: trace until every one landed.
        std::vector<std::vector<FSample>> After;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool bAll = false;
        while (!bAll && std::chrono::steady_clock::now() < Deadline)
        {
            After = TraceUntil(Names, [](const std::vector<FSample>&) { return true; }, 5);
            bAll = true;
            for (size_t I = 0; I < Names.size(); ++I)
                bAll = bAll && Seen(After[I], From[I], Floor[I]).bLanded;
        }
        for (size_t I = 0; I < Names.size(); ++I)
        {
            const FJumpSeen J = Seen(After[I], From[I], Floor[I]);
            EXPECT_TRUE(J.bJumped) << Names[I] << ": the jump's action was seen\n" << Out(Names[I]);
            EXPECT_TRUE(J.bFell) << Names[I] << ": it was in the air\n" << Out(Names[I]);
            // A copy is traced at the places its machine took from the
            // moves it received, fewer of them on a loaded machine, so its
            // highest traced place can fall short of the jump's top: half
            // the rise shows it went up.
            const double Bar = I == 0 ? Rise : Rise / 2.0;
            EXPECT_GT(J.Top, Floor[I] + Bar) << Names[I] << "\n" << Out(Names[I]);
            EXPECT_TRUE(J.bLanded) << Names[I] << ": landed and walking again\n" << Out(Names[I]);
        }
    }
};
} // namespace

TEST_F(PawnJumpProcess, ThePlayersSpyJumpsFallsLandsAndWalksAgainOnTheDemoMap)
{
    const pid_t Client = StartWithPipe("jumper", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "jumper.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("jumper") << Err("jumper");
    JumpAndCheck({"jumper"}, 20.0);

    WriteInputTo("jumper", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("jumper");
    EXPECT_EQ(Err("jumper").find("AddressSanitizer"), std::string::npos) << Err("jumper");
}

TEST_F(PawnJumpProcess, AJoinedClientsSpyJumpsAndTheServersCopyGoesThroughTheSameActions)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("jumpserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("jumpclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "jumpserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("jumpserver") << Out("jumpclient");
    // The client's own spy and the server's copy of it.
    JumpAndCheck({"jumpclient", "jumpserver"}, 20.0);

    WriteInputTo("jumpclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("jumpclient");
    WriteInputTo("jumpserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("jumpserver");
    EXPECT_EQ(Err("jumpclient").find("AddressSanitizer"), std::string::npos) << Err("jumpclient");
    EXPECT_EQ(Err("jumpserver").find("AddressSanitizer"), std::string::npos) << Err("jumpserver");
}
