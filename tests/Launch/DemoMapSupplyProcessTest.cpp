// The demo map's supply points in the program itself, driven by command
// files: each side's gadget stock waits for a user on the server and on a
// joined client; a joined spy holds and releases the use input by the
// spies' stock, whose copy on its client opens and closes into the reload;
// a spy wounded on the server is healed at the heal point by a mate's
// choice made on the mate's client.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
class DemoMapSupplyProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
        WriteUseKeyFiles();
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

    // A dedicated server and a spy joined to it, placed by the spies' stock
    // once its client knows its team; the spy's pawn name (empty: failed).
    std::string JoinASpyByItsStock(pid_t& Server, pid_t& Spy)
    {
        int Port = 0;
        Server = StartServerOnAnyPort("supplyserver", Port);
        EXPECT_GT(Port, 0);
        const std::string Address = "127.0.0.1:" + std::to_string(Port);
        Spy = StartWithPipe("supplyspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
        if (!WaitForText(Root / "supplyserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
        {
            ADD_FAILURE() << Out("supplyserver") << Out("supplyspy");
            return {};
        }
        const std::string Pawn = ActorNameOfClass("supplyserver", "PawnSpy");
        // The client's copy of its player's info carries the team.
        EXPECT_TRUE(QueryUntil("supplyspy", "GETACTORS PlayerReplicationInfo TeamID", std::regex(R"(\.TeamID = 0\b)")))
            << Out("supplyspy");
        // Within the stock's reach of 120 units (what stands about it may
        // push the spy a little).
        if (Pawn.empty() || !PlaceUntilTheClientAgrees("supplyserver", "supplyspy", Pawn, -900.0, -380.0, 60.0))
        {
            ADD_FAILURE() << Out("supplyserver") << Out("supplyspy");
            return {};
        }
        return Pawn;
    }

    void LeaveBoth(pid_t Server, pid_t Spy)
    {
        WriteInputTo("supplyspy", "EXIT\n");
        EXPECT_EQ(WaitForExit(Spy), 0) << Err("supplyspy");
        WriteInputTo("supplyserver", "EXIT\n");
        EXPECT_EQ(WaitForExit(Server), 0) << Err("supplyserver");
    }

    // The horizontal distance from (X, Y) to where the copy last printed a
    // spy pawn (a large value before it printed one).
    double SpyDistanceTo(const std::string& Name, double X, double Y)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern(R"(\.Location = \(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),)");
        double Distance = 1e9;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Distance = std::hypot(std::stod((*It)[1].str()) - X, std::stod((*It)[2].str()) - Y);
        return Distance;
    }

    // Places each pawn at its spot (X, Y) on the server until the server
    // lists both within Reach of their spots: a placement made before a
    // client first moved its pawn is overtaken by the client's moves.
    bool PlaceSideBySide(const std::string& Server, const std::vector<std::string>& Pawns, const double Spots[][2],
                         double Reach)
    {
        for (int Try = 0; Try < 20; ++Try)
        {
            for (size_t I = 0; I < Pawns.size(); ++I)
                Place(Server, Pawns[I],
                      "(X=" + std::to_string(Spots[I][0]) + ",Y=" + std::to_string(Spots[I][1]) + ",Z=44.0)");
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
            size_t Near = 0;
            for (const auto& [Actor, Value] : AskNamedValues(Server, "PawnSpy", "Location", 10))
            {
                double At[3];
                for (size_t I = 0; I < Pawns.size(); ++I)
                    if (Actor == Pawns[I] && ReadTriple(Value, At) &&
                        std::hypot(At[0] - Spots[I][0], At[1] - Spots[I][1]) < Reach)
                        ++Near;
            }
            if (Near == Pawns.size())
                return true;
        }
        return false;
    }

    // Places the joined spy until its own client shows it there: a
    // placement made before the client first moved its pawn is overtaken by
    // the client's moves.
    bool PlaceUntilTheClientAgrees(const std::string& Server, const std::string& Client, const std::string& Pawn,
                                   double X, double Y, double Reach)
    {
        const std::string Where = "(X=" + std::to_string(X) + ",Y=" + std::to_string(Y) + ",Z=44.0)";
        for (int Try = 0; Try < 20; ++Try)
        {
            Place(Server, Pawn, Where);
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
            WriteInputTo(Client, "GETACTORS PawnSpy Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // polling interval only
            if (SpyDistanceTo(Client, X, Y) < Reach)
                return true;
        }
        return false;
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

// A joined spy's client knows its team from the replicated player info, so
// its copy of the spies' stock takes the spy for a user: holding the use
// input opens the selection, letting go closes it into the reload (which
// may be over at once). The mercenaries' stock ignores the spy.
TEST_F(DemoMapSupplyProcess, AJoinedSpysClientOpensItsTeamsStockAndClosesItIntoTheReload)
{
    pid_t Server = 0, Spy = 0;
    const std::string AnnPawn = JoinASpyByItsStock(Server, Spy);
    ASSERT_FALSE(AnnPawn.empty());

    const std::regex Selecting(R"(stock_spies\.iServerState = sGadgetStock_Select\b)");
    bool bOpened = false;
    for (int Try = 0; Try < 5 && !bOpened; ++Try)
    {
        WriteInputTo("supplyspy", "EXEC UseDown.txt\n");
        bOpened = QueryUntil("supplyspy", "GETACTORS GadgetStock iServerState", Selecting, 3);
        WriteInputTo("supplyspy", "EXEC UseUp.txt\n");
    }
    EXPECT_TRUE(bOpened) << Out("supplyspy");
    // Closed: in the reload, or already back to waiting (the reload of a
    // spy with a gadget chosen returns there on its first tick).
    const std::regex State(R"(stock_spies\.iServerState = (\w+))");
    std::string Closed;
    for (int Ask = 0; Ask < 40 && Closed != "sGadgetStock_Reload" && Closed != "sGagdetStock_Wait"; ++Ask)
    {
        const std::vector<std::string> Found = AskFresh("supplyspy", "GETACTORS GadgetStock iServerState", State, 10);
        Closed = Found.size() == 2 ? Found[1] : std::string();
    }
    EXPECT_TRUE(Closed == "sGadgetStock_Reload" || Closed == "sGagdetStock_Wait") << Closed << "\n" << Out("supplyspy");
    EXPECT_FALSE(std::regex_search(Out("supplyspy"), std::regex(R"(stock_mercs\.iServerState = sGadgetStock_)")))
        << Out("supplyspy");
    LeaveBoth(Server, Spy);
}

// The reload recharges the gadget the selection points at (and the frag
// launcher, which a spy does not carry). The typed keys leave the wheel in
// its dead zone, so the gadget is the one the spy's client chose when its
// copies of the gadgets joined its inventory: the one its progression record
// kept, read from its own copy of its evolution manager.
TEST_F(DemoMapSupplyProcess, AJoinedSpyReloadsAtItsTeamsStock)
{
    pid_t Server = 0, Spy = 0;
    const std::string AnnPawn = JoinASpyByItsStock(Server, Spy);
    ASSERT_FALSE(AnnPawn.empty());
    // The joined spy holds, then lets go of, the use input: the selection
    // opens and closes into the reload, which the server carries out.
    bool bReloaded = false;
    for (int Try = 0; Try < 10 && !bReloaded; ++Try)
    {
        HoldUse("supplyspy", 600);
        bReloaded = WaitForText(Root / "supplyserver.out", "Gadget: ", 3);
    }
    EXPECT_TRUE(bReloaded) << Out("supplyserver") << Out("supplyspy");
    EXPECT_TRUE(std::regex_search(Out("supplyserver"), std::regex("Gadget: \\S+ of \\S+ recharged to ")))
        << Out("supplyserver");
    LeaveBoth(Server, Spy);
}

// The hall's heal point follows the pawn it is given as its owner. Two spies
// join; the server stands them side by side in the hall, wounds one and
// hands it the point. Each client then chooses the heal at its copy of the
// point, as its interaction choice does: the choice travels to the server,
// which heals the wounded spy for its mate (60 + 40) and refuses the wounded
// spy's own choice of the point that follows it. The pawns are named as the
// server lists them (with their slots): both share the spawned actors' name.
TEST_F(DemoMapSupplyProcess, AMateHealsAWoundedSpyAtTheHealPointFromItsClient)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("healserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Ann = StartWithPipe("healann", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    const pid_t Bob = StartWithPipe("healbob", "", Address + "?Name=Bob?Team=0 -nosound -LOG -NewWindow");
    const auto LeaveAll = [&]
    {
        for (const auto& [Name, Pid] : {std::pair<std::string, pid_t>{"healann", Ann}, {"healbob", Bob}})
        {
            WriteInputTo(Name, "EXIT\n");
            EXPECT_EQ(WaitForExit(Pid), 0) << Err(Name);
        }
        WriteInputTo("healserver", "EXIT\n");
        EXPECT_EQ(WaitForExit(Server), 0) << Err("healserver");
    };
    const bool bJoined = WaitForText(Root / "healserver.out", "Versus: Ann joins team 0 as PawnSpy", 120) &&
                         WaitForText(Root / "healserver.out", "Versus: Bob joins team 0 as PawnSpy", 120);
    std::vector<std::string> Pawns;
    if (bJoined)
        for (int Ask = 0; Ask < 20 && Pawns.size() < 2; ++Ask)
            AskValues("healserver", "PawnSpy", "Health", 10, &Pawns);
    // Side by side by the hall's heal point, within its reach of each
    // other, as the server sees them (it judges the reach).
    const double Spots[2][2] = {{-860.0, -330.0}, {-790.0, -330.0}};
    const bool bPlaced = Pawns.size() == 2 && PlaceSideBySide("healserver", Pawns, Spots, 40.0);
    if (!bJoined || !bPlaced)
    {
        ADD_FAILURE() << Out("healserver") << Out("healann") << Out("healbob");
        LeaveAll();
        return;
    }
    const std::string& Wounded = Pawns[0];
    WriteInputTo("healserver", "SET3 PawnSpy " + Wounded + " Health 60\n");
    WriteInputTo("healserver", "SET3 HealMate heal_hall Owner " + Wounded + "\n");
    EXPECT_TRUE(QueryUntil("healserver", "GETACTORS HealMate Owner", std::regex(R"(heal_hall\.Owner = (?!None)\S)")))
        << Out("healserver");
    // Both clients choose; only the mate's choice heals. The point offers
    // the heal from its next tick on; until then the mate is turned away.
    bool bHealed = false;
    for (int Try = 0; Try < 10 && !bHealed; ++Try)
    {
        for (const char* Client : {"healann", "healbob"})
            WriteInputTo(Client, "USEPOINT Me heal_hall 41\n");
        bHealed = WaitForText(Root / "healserver.out", "HealMate: heal_hall heals ", 3);
    }
    EXPECT_TRUE(bHealed) << Out("healserver") << Out("healann") << Out("healbob");
    EXPECT_TRUE(std::regex_search(Out("healserver"), std::regex("HealMate: heal_hall heals " + Wounded + " to 100\\b")))
        << Out("healserver");
    const std::regex Sent(R"(USEPOINT: \S+ chooses action 41 at heal_hall \(sent to the server\))");
    for (const char* Client : {"healann", "healbob"})
        EXPECT_TRUE(std::regex_search(Out(Client), Sent)) << Out(Client);
    // The wounded spy's client chose the point that follows its own pawn.
    EXPECT_TRUE(WaitForText(Root / "healserver.out",
                            "choice of heal_hall (action 41) refused: the point follows the player's own pawn", 10))
        << Out("healserver");
    // The wounded spy is whole again; its mate was never hurt.
    std::vector<std::string> After;
    const std::vector<std::string> Health = AskValues("healserver", "PawnSpy", "Health", 30, &After);
    ASSERT_EQ(After, Pawns) << Out("healserver");
    EXPECT_EQ(Health, (std::vector<std::string>{"100", "100"})) << Out("healserver");
    LeaveAll();
}
