// A player's jump in the running program, seen from outside: the jump key
// typed into the program's viewport lifts the spy off the hall floor, it
// falls back, lands and walks again; the program's actor listing, asked
// again and again, traces the actions it went through (jump 18, landing 19)
// and its physics (falling, then walking). The same holds for a client that
// joined a dedicated server, whose copy of the spy shows the same actions.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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

    // Asks for the spy's action, physics and place every 50 ms until Done
    // holds for the trace (at most Seconds); the trace.
    template <class TDone>
    std::vector<FSample> TraceUntil(const std::string& Name, TDone Done, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        std::vector<FSample> Samples;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "GETACTORS PawnSpy CurrentAction\nGETACTORS PawnSpy msPhysics.Physics\n"
                               "GETACTORS PawnSpy Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling interval only
            Samples = Trace(Name);
            if (Done(Samples))
                break;
        }
        return Samples;
    }

    // Standing: walking physics and two answers at one height.
    std::vector<FSample> Standing(const std::string& Name)
    {
        return TraceUntil(Name, [](const std::vector<FSample>& S)
                          {
                              const size_t N = S.size();
                              return N >= 2 && S[N - 1].Physics == 1 && S[N - 2].Physics == 1 &&
                                     std::abs(S[N - 1].Z - S[N - 2].Z) < 0.5 && S[N - 1].Z < 60.0;
                          }, 120);
    }

    // Jumps with the space key from standing; checks the trace from the key
    // on: it rises by more than Rise, falls (physics 2) with the jump's
    // action, and ends walking at the floor with the landing's action.
    void JumpAndCheck(const std::string& Name, double Rise)
    {
        const std::vector<FSample> Before = Standing(Name);
        ASSERT_FALSE(Before.empty()) << Out(Name);
        const double Floor = Before.back().Z;
        const size_t From = Before.size();
        WriteInputTo(Name, "KEYDOWN IK_Space\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // held for a few frames
        WriteInputTo(Name, "KEYUP IK_Space\n");
        const auto Landed = [From, Floor](const std::vector<FSample>& S)
        {
            bool bUp = false;
            for (size_t I = From; I < S.size(); ++I)
                bUp = bUp || S[I].Physics == 2;
            return bUp && S.back().Physics == 1 && S.back().Action == 19 && std::abs(S.back().Z - Floor) < 2.0;
        };
        const std::vector<FSample> After = TraceUntil(Name, Landed);
        ASSERT_GT(After.size(), From) << Out(Name);
        double Top = Floor;
        bool bJumped = false, bFell = false;
        for (size_t I = From; I < After.size(); ++I)
        {
            Top = std::max(Top, After[I].Z);
            bJumped = bJumped || After[I].Action == 18;
            bFell = bFell || After[I].Physics == 2;
        }
        EXPECT_TRUE(bJumped) << "the jump's action was seen\n" << Out(Name);
        EXPECT_TRUE(bFell) << "it was in the air\n" << Out(Name);
        EXPECT_GT(Top, Floor + Rise) << Out(Name);
        EXPECT_TRUE(Landed(After)) << "landed and walking again\n" << Out(Name);
    }
};
} // namespace

TEST_F(PawnJumpProcess, ThePlayersSpyJumpsFallsLandsAndWalksAgainOnTheDemoMap)
{
    const pid_t Client = StartWithPipe("jumper", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "jumper.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("jumper") << Err("jumper");
    JumpAndCheck("jumper", 20.0);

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
    ASSERT_FALSE(Standing("jumpserver").empty()) << Out("jumpserver");
    JumpAndCheck("jumpclient", 20.0);

    // The server's copy went up and came back through the same actions.
    const size_t Seen = Trace("jumpserver").size();
    const std::vector<FSample> OnServer = TraceUntil("jumpserver", [Seen](const std::vector<FSample>& S)
                                                     {
                                                         bool bJumped = false;
                                                         for (size_t I = Seen; I < S.size(); ++I)
                                                             bJumped = bJumped || S[I].Action == 18 ||
                                                                       S[I].Action == 19;
                                                         return bJumped && S.back().Action == 19 &&
                                                                S.back().Physics == 1;
                                                     });
    ASSERT_FALSE(OnServer.empty());
    EXPECT_EQ(OnServer.back().Action, 19) << Out("jumpserver");
    EXPECT_EQ(OnServer.back().Physics, 1) << Out("jumpserver");

    WriteInputTo("jumpclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("jumpclient");
    WriteInputTo("jumpserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("jumpserver");
    EXPECT_EQ(Err("jumpclient").find("AddressSanitizer"), std::string::npos) << Err("jumpclient");
    EXPECT_EQ(Err("jumpserver").find("AddressSanitizer"), std::string::npos) << Err("jumpserver");
}
