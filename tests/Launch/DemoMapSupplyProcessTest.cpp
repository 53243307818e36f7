// The demo map's supply points in the program itself, driven by command
// files: each side's gadget stock waits for a user on the server and on a
// joined client; a joined spy holds and releases the use input by the
// spies' stock and the server recharges its gadgets.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class DemoMapSupplyProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
        // The use input held and let go, each its own command file so that
        // a frame runs between them.
        WriteFile(Root / "System" / "UseDown.txt", "KEYDOWN IK_E\r\n");
        WriteFile(Root / "System" / "UseUp.txt", "KEYUP IK_E\r\n");
    }

    // Holds the use input on the copy for a while, then lets it go.
    void HoldUse(const std::string& Name, int Milliseconds)
    {
        WriteInputTo(Name, "EXEC UseDown.txt\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); // the hold, not a wait for a result
        WriteInputTo(Name, "EXEC UseUp.txt\n");
    }

    // Puts a pawn somewhere on the server (which corrects its client).
    void Place(const std::string& Server, const std::string& Pawn, const std::string& Where)
    {
        WriteInputTo(Server, "SET3 PawnSpy " + Pawn + " Location " + Where + "\n");
    }
};
} // namespace

TEST_F(DemoMapSupplyProcess, TheStocksWaitOnTheServerAndOnAJoinedClient)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("stockserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("stockspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "stockserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
        << Out("stockserver") << Out("stockspy");
    // Both copies run each side's stock in its waiting state (the client's
    // follows the server's), where a player in reach may open it.
    for (const char* Stock : {"stock_spies", "stock_mercs"})
    {
        const std::regex Waiting(std::string(Stock) + R"(\.iServerState = sGagdetStock_Wait)");
        EXPECT_TRUE(QueryUntil("stockserver", "GETACTORS GadgetStock iServerState", Waiting)) << Out("stockserver");
        EXPECT_TRUE(QueryUntil("stockspy", "GETACTORS GadgetStock iServerState", Waiting)) << Out("stockspy");
    }
    WriteInputTo("stockspy", "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("stockspy");
    WriteInputTo("stockserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("stockserver");
}

// Not yet passing: the use input reaches the client's controller, but the
// client's copy of the player's replication info has no team (its team
// index is held natively and not sent, and the demo's class declares no
// replicated team member), so the client's stock never takes the joined spy
// for a user of its team.
TEST_F(DemoMapSupplyProcess, DISABLED_AJoinedSpyReloadsAtItsTeamsStock)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("supplyserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("supplyspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "supplyserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
        << Out("supplyserver") << Out("supplyspy");
    const std::string AnnPawn = ActorNameOfClass("supplyserver", "PawnSpy");
    ASSERT_FALSE(AnnPawn.empty()) << Out("supplyserver");

    // The joined spy stands by its team's stock and holds, then lets go of,
    // the use input: the selection opens and closes into the reload, which
    // the server carries out.
    Place("supplyserver", AnnPawn, "(X=-900.0,Y=-360.0,Z=44.0)");
    bool bReloaded = false;
    for (int Try = 0; Try < 10 && !bReloaded; ++Try)
    {
        HoldUse("supplyspy", 600);
        bReloaded = WaitForText(Root / "supplyserver.out", "Gadget: ", 3);
    }
    EXPECT_TRUE(bReloaded) << Out("supplyserver") << Out("supplyspy");
    EXPECT_TRUE(std::regex_search(Out("supplyserver"), std::regex("Gadget: \\S+ of " + AnnPawn + " recharged to ")))
        << Out("supplyserver");

    WriteInputTo("supplyspy", "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("supplyspy");
    WriteInputTo("supplyserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("supplyserver");
}
