// What bullet impacts need on every machine of a Depot_VS game in the program
// itself: the server's game spawned the level's one impact manager and its
// replication info, and both joined clients (one per team) hold a copy of
// each, through which the server's impacts reach them.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>

namespace
{
class WeaponImpactProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }
    // The copy's level lists one actor of the class.
    bool ListsOne(const std::string& Name, const std::string& ClassName)
    {
        return QueryUntil(Name, "LEVELCONTENTS", std::regex("  " + ClassName + ": 1\\b"), 90);
    }
};
} // namespace

TEST_F(WeaponImpactProcess, BothClientsHoldTheLevelsImpactManagerAndTheGamesReplicationInfo)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("impactserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("impactspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "impactserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
        << Out("impactserver");
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Merc = StartWithPipe("impactmerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "impactserver.out", "Versus: Bob joins team 1 as PawnMerc", 120))
        << Out("impactserver");

    for (const char* Name : {"impactserver", "impactspy", "impactmerc"})
    {
        EXPECT_TRUE(ListsOne(Name, "SImpactManager")) << Out(Name);
        EXPECT_TRUE(ListsOne(Name, "GameReplicationInfo")) << Out(Name);
    }
    // Each copy ends cleanly, the clients first.
    const std::pair<const char*, pid_t> Copies[] = {{"impactmerc", Merc}, {"impactspy", Spy}, {"impactserver", Server}};
    for (const auto& [Name, Pid] : Copies)
    {
        WriteInputTo(Name, "EXIT\n");
        EXPECT_EQ(WaitForExit(Pid), 0) << Err(Name);
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
    }
}
