// A mercenary shoots a spy dead in the program itself: on a dedicated
// Depot_VS server the server puts the spy in the store, in the line of the
// mercenary client's rifle (read afresh before every burst: the gun sits in
// the hand, and each shot's kick turns the view a little), and the mercenary's typed key
// presses fire until the server's log records the hits, the damage the spy's
// controller took and the kill. The spy's client is frozen during each burst
// (it sends no moves, so the server's copy of its pawn stays where the server
// put it) and runs again between bursts, well within the few seconds after
// which the server drops a silent client. The spy's client then shows the
// kill cam until the game's duration has passed.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <regex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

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
};

// Freezes a started copy (it runs no frames and sends nothing) and lets it
// run again when it goes out of scope, whatever the test's outcome.
class FFrozenCopy
{
public:
    explicit FFrozenCopy(pid_t InPid) : Pid(InPid) { Frozen = Pid > 0 && kill(Pid, SIGSTOP) == 0; }
    ~FFrozenCopy()
    {
        if (Frozen)
            kill(Pid, SIGCONT);
    }
    FFrozenCopy(const FFrozenCopy&) = delete;
    FFrozenCopy& operator=(const FFrozenCopy&) = delete;
    bool IsFrozen() const { return Frozen; }

private:
    pid_t Pid;
    bool Frozen = false;
};
} // namespace

TEST_F(WeaponKillProcess, AMercenaryClientShootsASpyClientDeadThroughItsController)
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

    std::smatch Named;
    ASSERT_TRUE(QueryUntil("killserver", "LEVELCONTENTS VERBOSE", std::regex(R"(actor \S+ \(PawnSpy\))")));
    const std::string Listed = Out("killserver");
    ASSERT_TRUE(std::regex_search(Listed, Named, std::regex(R"(actor (\S+) \(PawnSpy\))")));
    const std::string SpyName = Named[1].str();

    // Bursts of fire, each with the spy put in the line of the mercenary's
    // own rifle (of the rifles its client knows, the one a mercenary's pawn
    // holds; listed in the same order for every property), a reload between
    // them, until the server records the kill.
    bool bKilled = false;
    int Bursts = 0;
    const auto FireEnd = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!bKilled && std::chrono::steady_clock::now() < FireEnd)
    {
        const std::vector<std::string> Holders = AskValues("killmerc", "Scann772Gun", "OwnerPawn");
        const size_t Held = size_t(std::find_if(Holders.begin(), Holders.end(),
                                                [](const std::string& V) { return V.rfind("PawnMerc", 0) == 0; }) -
                                   Holders.begin());
        const std::vector<std::string> Places = AskValues("killmerc", "Scann772Gun", "Location");
        const std::vector<std::string> Turns = AskValues("killmerc", "Scann772Gun", "Rotation");
        double Gun[3] = {}, Aim[3] = {};
        if (Held >= Holders.size() || Places.size() != Holders.size() || Turns.size() != Holders.size() ||
            !ReadTriple(Places[Held], Gun) || !ReadTriple(Turns[Held], Aim))
            continue; // the rifle is not listed yet
        const double Yaw = double(int(Aim[1]) & 0xFFFF) * (3.14159265358979 / 32768.0);
        char Place[96];
        std::snprintf(Place, sizeof(Place), "(X=%.1f,Y=%.1f,Z=44.25)", Gun[0] + 250.0 * std::cos(Yaw),
                      Gun[1] + 250.0 * std::sin(Yaw));
        FFrozenCopy Frozen(Spy);
        ASSERT_TRUE(Frozen.IsFrozen());
        ++Bursts;
        WriteInputTo("killserver", "SET3 PawnSpy " + SpyName + " Location " + Place + "\n");
        WriteInputTo("killmerc", "KEYDOWN IK_LeftMouse\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // held for a few frames
        WriteInputTo("killmerc", "KEYUP IK_LeftMouse\nKEYDOWN IK_R\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteInputTo("killmerc", "KEYUP IK_R\n");
        // The shots' answers come within a few frames; the spy's client runs
        // again before the server would take it for gone.
        const auto Wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (!bKilled && std::chrono::steady_clock::now() < Wait)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polling interval only
            bKilled = Out("killserver").find(" killed PawnSpy") != std::string::npos;
        }
    }
    const std::string Log = Out("killserver");
    EXPECT_TRUE(bKilled) << Bursts << " bursts\n" << Log;
    EXPECT_TRUE(std::regex_search(Log, std::regex(R"(Weapon: \S+ hits PawnSpy\S* at item -?[0-9]+: [1-9][0-9]* damage through )")))
        << Log;

    // The spy's client, killed by an opponent, watches the kill cam for the
    // game's duration, then spectates (its scene ends with the state).
    if (bKilled)
    {
        const fs::path SpyOut = Root / "killspy.out";
        EXPECT_TRUE(WaitForText(SpyOut, " starts", 60)) << Out("killspy");
        EXPECT_TRUE(WaitForText(SpyOut, " ends", 60)) << Out("killspy");
        const std::string SpyLog = Out("killspy");
        std::smatch Start, End;
        EXPECT_TRUE(std::regex_search(SpyLog, Start, std::regex(R"(KillCam: (\S+) starts)"))) << SpyLog;
        EXPECT_TRUE(std::regex_search(SpyLog, End, std::regex(R"(KillCam: (\S+) ends)"))) << SpyLog;
        // Once: the bullets that still hit the body do not kill it again.
        const std::regex Started(R"(KillCam: \S+ starts)");
        EXPECT_EQ(std::distance(std::sregex_iterator(SpyLog.begin(), SpyLog.end(), Started), std::sregex_iterator()), 1)
            << SpyLog;
        if (!Start.empty() && !End.empty())
        {
            EXPECT_EQ(Start[1].str(), End[1].str()) << "one controller's kill cam";
            EXPECT_LT(Start.position(0), End.position(0));
        }
        // Between them the kill camera goes from waiting to blending to free.
        std::smatch Blending, Free;
        EXPECT_TRUE(std::regex_search(SpyLog, Blending, std::regex(R"(KillCam: \S+ phase 1)"))) << SpyLog;
        EXPECT_TRUE(std::regex_search(SpyLog, Free, std::regex(R"(KillCam: \S+ phase 2)"))) << SpyLog;
        if (!Start.empty() && !Blending.empty() && !Free.empty() && !End.empty())
        {
            EXPECT_LT(Start.position(0), Blending.position(0));
            EXPECT_LT(Blending.position(0), Free.position(0));
            EXPECT_LT(Free.position(0), End.position(0));
        }
        EXPECT_EQ(Out("killmerc").find("KillCam: "), std::string::npos) << "only the one killed watches it";
    }

    for (const char* Name : {"killspy", "killmerc"})
        WriteInputTo(Name, "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("killspy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("killmerc");
    WriteInputTo("killserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("killserver");
    for (const char* Name : {"killserver", "killspy", "killmerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
