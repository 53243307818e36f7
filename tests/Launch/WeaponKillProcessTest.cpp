// A mercenary shoots a spy dead in the program itself: on a dedicated
// Depot_VS server a spy client presses nothing while the server puts its
// spy in the store, in the line of the mercenary client's rifle (which
// points from the mercenary's start along -X, level with a standing spy's
// head); the mercenary's typed key presses fire until the server's log
// records the hits, the damage the spy's controller took and the kill.
//
// Disabled until the spy can be held in the line of fire: the server's copy
// of the spy goes back to where its own client claims it stands a frame
// after the server moves it, so every shot misses. The console offers no
// placement the spy's client accepts (the pawn's teleport record goes out
// only in the frame it is stamped with, which a console line cannot name,
// and a client refuses SET3 on the actors the server owns).

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

namespace
{
class WeaponKillProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The three numbers of the last "Property = (A=..,B=..,C=..)" the copy
    // printed after asking Query.
    bool AskTriple(const std::string& Name, const std::string& Query, const std::string& Property, double Out3[3])
    {
        WriteInputTo(Name, Query + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        const std::string Text = Out(Name);
        const std::regex Pattern("\\." + Property + R"( = \([^=]*=(-?[0-9.]+),[^=]*=(-?[0-9.]+),[^=]*=(-?[0-9.]+)\))");
        bool bFound = false;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
        {
            for (int I = 0; I < 3; ++I)
                Out3[I] = std::stod((*It)[I + 1].str());
            bFound = true;
        }
        return bFound;
    }
};
} // namespace

TEST_F(WeaponKillProcess, DISABLED_AMercenaryClientShootsASpyClientDeadThroughItsController)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("killserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("killspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "killserver.out", "Versus: Ann joins team 0 as PawnSpy", 120)) << Out("killserver");
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Merc = StartWithPipe("killmerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "killserver.out", "Versus: Bob joins team 1 as PawnMerc", 120)) << Out("killserver");

    double Gun[3] = {}, Aim[3] = {};
    ASSERT_TRUE(QueryUntil("killmerc", "GETACTORS Scann772Gun Location", std::regex(R"(\.Location = )")));
    ASSERT_TRUE(AskTriple("killmerc", "GETACTORS Scann772Gun Location", "Location", Gun)) << Out("killmerc");
    ASSERT_TRUE(AskTriple("killmerc", "GETACTORS Scann772Gun Rotation", "Rotation", Aim)) << Out("killmerc");
    EXPECT_EQ(int(Aim[0]), 0);
    EXPECT_EQ(int(Aim[1]) & 0xFFFF, 32768);
    std::smatch Named;
    ASSERT_TRUE(QueryUntil("killserver", "LEVELCONTENTS VERBOSE", std::regex(R"(actor \S+ \(PawnSpy\))")));
    const std::string Listed = Out("killserver");
    ASSERT_TRUE(std::regex_search(Listed, Named, std::regex(R"(actor (\S+) \(PawnSpy\))")));
    char Place[96];
    std::snprintf(Place, sizeof(Place), "(X=%.1f,Y=%.1f,Z=44.25)", Gun[0] - 250.0, Gun[1]);
    const std::string PutSpy = "SET3 PawnSpy " + Named[1].str() + " Location " + Place + "\n";

    // Bursts of fire (each with the spy put back in the line), a reload
    // between them, until the server records the kill.
    bool bKilled = false;
    const auto FireEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bKilled && std::chrono::steady_clock::now() < FireEnd)
    {
        WriteInputTo("killserver", PutSpy);
        WriteInputTo("killmerc", "KEYDOWN IK_LeftMouse\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // held for a few frames
        WriteInputTo("killmerc", "KEYUP IK_LeftMouse\nKEYDOWN IK_R\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteInputTo("killmerc", "KEYUP IK_R\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bKilled = Out("killserver").find(" killed PawnSpy") != std::string::npos;
    }
    const std::string Log = Out("killserver");
    EXPECT_TRUE(bKilled) << Log;
    EXPECT_TRUE(std::regex_search(Log, std::regex(R"(Weapon: \S+ hits PawnSpy\S* at item -?[0-9]+: [1-9][0-9]* damage through )")))
        << Log;

    for (const char* Name : {"killspy", "killmerc"})
        WriteInputTo(Name, "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("killspy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("killmerc");
    WriteInputTo("killserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("killserver");
    for (const char* Name : {"killserver", "killspy", "killmerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
