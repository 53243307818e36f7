// The program's executable serving the demo maps, seen from outside: the
// server starts on the map the default ini names, logs the load, ticks the
// level's actors, answers the level's commands and travels to another map;
// a map that is missing or damaged is reported and the running level goes
// on; a saved game loads back with its actors where they were; a client
// start with a map loads that map and draws it (its "SHOT" picture); the
// depot's Recovery round begins on a dedicated server with nobody in it.

#include "AIOrderLog.h"
#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

class MapProcess : public ChildProcessTest
{
protected:
    MapProcess() : ChildProcessTest("") {}

    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
        ASSERT_TRUE(fs::exists(Root / "Packages" / "_Common" / "Depot_VS.mgx")) << DemoMapFolder();
    }

    // Starts a client whose menus open on Page, with the menu packages where
    // the run script installs them, on the OpenGL backend. Returns the
    // client's process id; 0 when this machine has no OpenGL context (the
    // client has ended), -1 when the client never set its mode.
    pid_t StartMenuClientOnOpenGL(const std::string& Page)
    {
        const fs::path Made = DemoMapFolder().parent_path();
        fs::create_directories(Root / "Packages" / "_Common" / "Menus");
        for (const fs::directory_entry& File : fs::directory_iterator(Made / "menus"))
            fs::copy_file(File.path(), Root / "Packages" / "_Common" / "Menus" / File.path().filename(),
                          fs::copy_options::overwrite_existing);
        const pid_t Client = StartWithPipe("client", "", "-nosound -LOG -GRAPHICS=OpenGL MENUPAGE=" + Page);
        if (!WaitForText(Root / "client.out", "D3D9: mode 800x600"))
        {
            ADD_FAILURE() << Out("client") << Err("client");
            return -1;
        }
        if (Out("client").find("on the OpenGL backend") == std::string::npos)
        {
            WriteInput("EXIT\n");
            WaitForExit(Client);
            return 0;
        }
        return Client;
    }

    // Sends a command and waits until the output holds Text once more than before.
    bool Ask(const std::string& Name, const std::string& Command, const std::string& Text)
    {
        const size_t Before = Count(Out(Name), Text);
        WriteInput(Command + "\n");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (Count(Out(Name), Text) > Before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling interval only
        }
        return false;
    }

    static size_t Count(const std::string& Text, const std::string& Part)
    {
        size_t Found = 0;
        for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
            ++Found;
        return Found;
    }

    // The last "LEVELCONTENTS" answer's first line.
    std::string LastLevelLine(const std::string& Name)
    {
        std::istringstream Lines(Out(Name));
        std::string Last;
        for (std::string Line; std::getline(Lines, Line);)
            if (Line.rfind("Level ", 0) == 0)
                Last = Line;
        return Last;
    }
};

} // namespace

TEST_F(MapProcess, TheServerRunsTheDemoMapTicksItAnswersLevelCommandsAndTravels)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS (91 actors) in ")) << Out("server");

    // The loaded map's and what its devices and game spawn: the ECC's
    // lights, the mercenaries' AI controllers and their inventories (the
    // manager, the rifle, the gadgets and what those bring), the Recovery
    // game's tooltips and screen tint managers, its sticky camera and impact
    // managers and its replication info.
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS", "Level Depot_VS: 95 actors (22 static)")) << Out("server");
    EXPECT_NE(Out("server").find("  SImpactManager: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  GameReplicationInfo: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  NPCPawnMerc: 2"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  AIController: 2"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  InventoryManager: 2"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  Scann772Gun: 2"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  FragLauncher: 2"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  ToolTips: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  CowManager: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  StickyCamManager: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  StickyCam: 1"), std::string::npos) << Out("server");
    EXPECT_NE(Out("server").find("  PlayerStart: 3"), std::string::npos) << Out("server");
    // The demo map is a Recovery map.
    EXPECT_NE(Out("server").find("  MGXGI_Recovery: 1"), std::string::npos) << Out("server");
    // Each side's gadget stock, with the team the map gives it.
    EXPECT_NE(Out("server").find("  GadgetStock: 2"), std::string::npos) << Out("server");
    EXPECT_TRUE(Ask("server", "GETACTORS GadgetStock iTeam", "  stock_mercs.iTeam = 1")) << Out("server");
    const double First = LastLevelTime("server");
    // Frames run: the level's clock moves between two answers.
    double Later = First;
    for (int Try = 0; Try < 200 && Later <= First; ++Try)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
        ASSERT_TRUE(Ask("server", "LEVELCONTENTS", "Level Depot_VS"));
        Later = LastLevelTime("server");
    }
    EXPECT_GT(Later, First);

    // Travel to the entry map; then maps that cannot be loaded keep it running.
    ASSERT_TRUE(Ask("server", "SERVER Entry_VS", "Map loaded: Entry_VS (6 actors)")) << Out("server");
    WriteFile(Root / "Packages" / "_Common" / "Broken_VS.mgx", "this is no package at all");
    {
        // A real map cut short: its header is sound, its level data is not.
        const std::string Depot = ReadFile(Root / "Packages" / "_Common" / "Depot_VS.mgx");
        WriteFile(Root / "Packages" / "_Common" / "Cut_VS.mgx", Depot.substr(0, Depot.size() - 400));
    }
    ASSERT_TRUE(Ask("server", "SERVER Nowhere_VS", "Cannot load map 'Nowhere_VS': Can't find file")) << Out("server");
    ASSERT_TRUE(Ask("server", "SERVER Broken_VS", "Cannot load map 'Broken_VS': ")) << Out("server");
    ASSERT_TRUE(Ask("server", "SERVER Cut_VS", "Cannot load map 'Cut_VS': ")) << Out("server");
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS", "Level Entry_VS")) << Out("server");
    // The entry map's 5, its versus game's two display managers, its sticky
    // camera and impact managers and its replication info.
    EXPECT_EQ(LastLevelLine("server").rfind("Level Entry_VS: 10 actors", 0), 0u) << LastLevelLine("server");

    // And back to the depot: its level comes back as it was left, with the
    // two display managers, the camera and impact managers and the
    // replication info its game spawned and its mercenaries' controllers
    // (none more).
    ASSERT_TRUE(Ask("server", "SERVER Depot_VS", "Map loaded: Depot_VS (95 actors)")) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    EXPECT_EQ(Out("server").find("Map loaded: Broken_VS"), std::string::npos);
    // The log file keeps what the terminal showed.
    EXPECT_NE(Log("server").find("Map loaded: Depot_VS"), std::string::npos);
    EXPECT_NE(Log("server").find("Cannot load map 'Cut_VS'"), std::string::npos);
}

// The depot's two mercenaries get their AI controllers when the map starts;
// the thinking thread thinks for them in turn with the decision network, and
// each sets out for the due spots the map gives them (the network's patrol),
// with a path on the map's navigation mesh; the claims they publish keep
// them on different spots.
TEST_F(MapProcess, TheDepotsMercenariesThinkInTurnAndPatrolTheirDueSpots)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "AI: thinking thread started")) << Out("server") << Err("server");
    ASSERT_TRUE(WaitForText(Root / "server.out", "AI: merc_hall_AI takes the placed merc_hall")) << Out("server");
    ASSERT_TRUE(WaitForText(Root / "server.out", "AI: merc_door_AI takes the placed merc_door")) << Out("server");
    const auto Orders = [this]() { return LoggedAIOrders(Out("server")); };
    for (int Try = 0; Try < 1200 && Orders().size() < 20; ++Try)
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
    const std::vector<FLoggedAIOrder> Published = Orders();
    ASSERT_GE(Published.size(), 20u) << Out("server");
    // In turn, each controller's orders following one another.
    EXPECT_EQ(CheckAIOrdersInTurn(Published, "merc_hall_AI", "merc_door_AI"), "") << Out("server");
    // The map's due spots (data-src/maps/Depot_VS.txt).
    const std::set<std::pair<int, int>> DueSpots = {{650, -150}, {-900, 350}, {-700, 800}};
    std::map<std::string, std::pair<int, int>> Last;
    for (const FLoggedAIOrder& Order : Published)
    {
        const std::pair<int, int> Goal{Order.GoalX, Order.GoalY};
        EXPECT_EQ(DueSpots.count(Goal), 1u) << Order.Who << " order " << Order.Serial << " to " << Order.GoalX << ","
                                            << Order.GoalY;
        EXPECT_GE(Order.Points, 2) << Order.Who << " order " << Order.Serial;
        Last[Order.Who] = Goal;
    }
    ASSERT_EQ(Last.size(), 2u);
    EXPECT_NE(Last["merc_hall_AI"], Last["merc_door_AI"]) << "each keeps to the spot it claimed";
    // Armed and loaded, nobody asks to switch weapon (action 7).
    for (const FLoggedAIOrder& Order : Published)
        EXPECT_NE(Order.Mode, 7) << Order.Who << " order " << Order.Serial;
    // With no spy in view the network's own judgement of each mercenary (its
    // self nodes, 0 to 9) gives the movement mode and the action, and the
    // due-spot node (48) the destination.
    for (const FLoggedAIOrder& Order : Published)
    {
        for (int Output : {0, 1})
        {
            EXPECT_GE(Order.Nodes[Output], 0) << Order.Who << " order " << Order.Serial << " output " << Output;
            EXPECT_LE(Order.Nodes[Output], 9) << Order.Who << " order " << Order.Serial << " output " << Output;
        }
        EXPECT_EQ(Order.Nodes[2], 48) << Order.Who << " order " << Order.Serial;
    }
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

// The store's ECC, put in system error with ten error messages (the level
// command hands it the messages its message system would), draws a
// mercenary: once one has seen it so, an order whose destination comes from
// the system-error node (42) leads to the console. (Ten troubles need no
// delay, and half the console's weight at the repair weight 0.8 outbids a
// due spot's 0.3.)
TEST_F(MapProcess, AnECCInSystemErrorDrawsAMercenaryToRepairIt)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "AI: merc_door_AI takes the placed merc_door")) << Out("server");
    for (int Message = 0; Message < 10; ++Message)
        WriteInput("DEVICEMESSAGE ecc_store 0\n");
    WriteInput("GETACTORS ECC iErrorMessageCount\n");
    ASSERT_TRUE(WaitForText(Root / "server.out", "ecc_store.iErrorMessageCount = 10")) << Out("server");
    // The console stands at (700, 200) in the store; its entry is where it is
    // used. Only the log's new lines are read at each look.
    bool bDrawn = false;
    size_t From = 0;
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!bDrawn && std::chrono::steady_clock::now() < End)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        const std::string Log = Out("server");
        const size_t Upto = Log.rfind('\n');
        if (Upto == std::string::npos || Upto < From)
            continue;
        for (const FLoggedAIOrder& Order : LoggedAIOrders(Log.substr(From, Upto - From)))
            bDrawn = bDrawn || (Order.Nodes[2] == 42 && std::hypot(Order.GoalX - 700.0, Order.GoalY - 200.0) < 200.0);
        From = Upto;
    }
    EXPECT_TRUE(bDrawn) << "a mercenary sets out to repair the console\n" << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

// The mercenaries walk their patrol: on a dedicated server the hall's
// mercenary leaves its place towards the store's patrol point, through the
// doorway, as the orders' paths lead.
TEST_F(MapProcess, TheDepotsMercenariesWalkTheirPatrolTowardsTheStore)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "AI: merc_hall_AI takes the placed merc_hall")) << Out("server");
    const auto Where = [this]()
    {
        std::vector<std::pair<double, double>> Found;
        const std::string Text = Out("server");
        const std::regex Pattern("actor merc_hall \\(NPCPawnMerc\\) at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Found.emplace_back(std::stod((*It)[1].str()), std::stod((*It)[2].str()));
        return Found;
    };
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor merc_hall")) << Out("server");
    ASSERT_FALSE(Where().empty()) << Out("server");
    const auto [StartX, StartY] = Where().back();
    const auto ToStore = [](double X, double Y) { return std::hypot(500.0 - X, 100.0 - Y); };
    // Some seconds of play: the mercenary walks on towards the store.
    double X = StartX, Y = StartY;
    const double Begin = LastLevelTime("server");
    for (int Try = 0; Try < 1200 && LastLevelTime("server") < Begin + 6.0 && X < 0.0; ++Try)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
        ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor merc_hall")) << Out("server");
        std::tie(X, Y) = Where().back();
    }
    EXPECT_GT(std::hypot(X - StartX, Y - StartY), 200.0) << "from " << StartX << "," << StartY << Out("server");
    EXPECT_LT(ToStore(X, Y), ToStore(StartX, StartY) - 200.0) << X << "," << Y;
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

// The store's soft bodies and its spray of sparks on a dedicated server: the
// hanging rope and the strip door are laid out as play starts (a body nobody
// draws stays as it was laid out), and the sparks' spheres fly, fall and
// touch the floor, the lowest of them resting on it.
TEST_F(MapProcess, TheDepotsSoftBodiesAreBuiltAndItsSparksBounceOnTheFloor)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS")) << Out("server") << Err("server");
    // The numbers after an actor's name in the last verbose answer.
    const auto Last = [this](const std::string& Actor, const std::string& Detail)
    {
        const std::string Text = Out("server");
        const std::regex Pattern("actor " + Actor + " \\([A-Za-z]+\\) at [-0-9. ]+ tag \\S+ " + Detail);
        std::vector<double> Found;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
        {
            Found.clear();
            for (size_t Group = 1; Group < It->size(); ++Group)
                Found.push_back(std::stod((*It)[Group].str()));
        }
        return Found;
    };
    const std::string SoftBody = "softbody ([0-9]+) particles lowest (-?[0-9.]+) step ([0-9.]+)";
    const std::string Spheres = "spheres ([0-9]+) lowest (-?[0-9.]+) touches ([0-9]+) live ([0-9]+)";
    const auto Built = [&](const std::string& Actor, double Particles)
    {
        const std::vector<double> Found = Last(Actor, SoftBody);
        return Found.size() == 3 && Found[0] == Particles;
    };
    const auto Bounced = [&]
    {
        const std::vector<double> Found = Last("emitter_store", Spheres);
        return Found.size() == 4 && Found[0] >= 1.0 && Found[1] < 12.0 && Found[2] >= 1.0;
    };
    // Generous: a loaded machine runs the server's frames slowly; the level's
    // own clock says how much play has passed.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    bool Done = false;
    while (!Done && std::chrono::steady_clock::now() < Deadline)
    {
        ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor emitter_store")) << Out("server");
        Done = Built("softrope_store", 13) && Built("stripdoor_store", 112) && Bounced();
        if (!Done)
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
    }
    EXPECT_TRUE(Built("softrope_store", 13)) << Out("server");
    EXPECT_TRUE(Built("stripdoor_store", 112)) << Out("server");
    EXPECT_TRUE(Bounced()) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

// The depot's movable crates are physics bodies: dropped from where the map
// places them they land on the floor (or on each other) and stay there. A
// dedicated server steps its world with nobody in it.
TEST_F(MapProcess, TheDepotsCratesFallAndComeToRest)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS")) << Out("server") << Err("server");
    // The crates' heights in the last verbose answer.
    const auto Heights = [this]()
    {
        std::map<std::string, double> Found;
        const std::string Text = Out("server");
        const std::regex Pattern(
            "actor (crate_[a-z0-9]+) \\(MobileStaticMeshActor\\) at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Found[(*It)[1].str()] = std::stod((*It)[4].str());
        return Found;
    };
    // Plays on until level time T.
    const auto PlayUntil = [this](double T)
    {
        for (int Try = 0; Try < 1200 && LastLevelTime("server") < T; ++Try)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
            if (!Ask("server", "LEVELCONTENTS", "Level Depot_VS"))
                return false;
        }
        return true;
    };
    // On a loaded machine the step clamp gives a level second less simulated
    // time, so the crates rest later in level time: the answer is read once
    // two answers a level second apart agree (within 0.5) or after twenty
    // seconds of play. Where they rest does not depend on it.
    ASSERT_TRUE(PlayUntil(4.0));
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor crate_stack3")) << Out("server");
    std::map<std::string, double> Rested = Heights();
    bool bStill = false;
    while (!bStill && LastLevelTime("server") < 20.0)
    {
        ASSERT_TRUE(PlayUntil(LastLevelTime("server") + 1.0));
        ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor crate_stack3")) << Out("server");
        const std::map<std::string, double> Now = Heights();
        bStill = Now.size() == Rested.size();
        for (const auto& [Name, Height] : Now)
            bStill = bStill && Rested.count(Name) && std::fabs(Height - Rested.at(Name)) <= 0.5;
        Rested = Now;
    }
    EXPECT_TRUE(bStill) << "the crates still moved after twenty seconds of play" << Out("server");
    // Half size 24 on a floor at 0: the hall's two on the floor, the store's stack standing.
    const std::map<std::string, double> Expected = {
        {"crate_a", 24.0}, {"crate_b", 24.0}, {"crate_stack1", 24.0}, {"crate_stack2", 72.0}, {"crate_stack3", 120.0}};
    for (const auto& [Name, Height] : Expected)
    {
        ASSERT_EQ(Rested.count(Name), 1u) << Name << Out("server");
        EXPECT_NEAR(Rested.at(Name), Height, 3.0) << Name;
    }
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

// The depot is a Recovery map: its game info runs the round's phases from
// the level's tick on a dedicated server too. With no player to wait for,
// pre-game hands over to the round at once; with nobody in it the round is
// not decided, so it goes on.
TEST_F(MapProcess, TheServedDepotRunsItsRecoveryRoundWithNobodyInIt)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS")) << Out("server") << Err("server");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Versus: pre-game")) << Out("server") << Err("server");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Versus: the round starts")) << Out("server") << Err("server");
    // A few seconds of play later the round still runs, begun once.
    for (int Try = 0; Try < 600 && LastLevelTime("server") < 3.0; ++Try)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
        ASSERT_TRUE(Ask("server", "LEVELCONTENTS", "Level Depot_VS"));
    }
    const std::string Text = Out("server");
    EXPECT_EQ(Count(Text, "Versus: pre-game"), 1u) << Text;
    EXPECT_EQ(Count(Text, "Versus: the round starts"), 1u) << Text;
    EXPECT_EQ(Text.find("Versus: victory"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("Versus: post-game"), std::string::npos) << Text;
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
}

TEST_F(MapProcess, ASavedGameLoadsBackWithItsActorsWhereTheyWere)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS")) << Out("server");
    WriteInput("SET3 Info gpa_clock Location (X=11.0,Y=22.0,Z=33.0)\n");
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor gpa_clock (Info) at 11.0 22.0 33.0 tag Clock"))
        << Out("server");
    ASSERT_TRUE(Ask("server", "SAVEGAME 1", "Game saved in slot 1")) << Out("server");
    EXPECT_TRUE(fs::exists(Root / "Save" / "Save1.usa"));

    // Away and back through the saved game.
    ASSERT_TRUE(Ask("server", "SERVER Entry_VS", "Map loaded: Entry_VS")) << Out("server");
    ASSERT_TRUE(Ask("server", "SERVER ..\\Save\\Save1.usa?load", "Map loaded: Save1")) << Out("server");
    ASSERT_TRUE(Ask("server", "LEVELCONTENTS VERBOSE", "actor gpa_clock (Info) at 11.0 22.0 33.0 tag Clock"))
        << Out("server");
    // The saved game brings back the game's two display managers, its sticky
    // camera and impact managers, its replication info and the mercenaries'
    // controllers, which take their bodies again: none is spawned again. The
    // ECC's lights and the mercenaries' inventories are not saved: both are
    // made again (the inventories as the same 22 actors the map's start gives
    // them).
    EXPECT_EQ(LastLevelLine("server").rfind("Level Save1: 91 actors", 0), 0u) << LastLevelLine("server");
    EXPECT_TRUE(Ask("server", "LEVELCONTENTS", "  InventoryManager: 2")) << Out("server");
    EXPECT_TRUE(Ask("server", "LEVELCONTENTS", "  AIController: 2")) << Out("server");

    // A second save of the slot replaces the first whole.
    ASSERT_TRUE(Ask("server", "SAVEGAME 1", "Game saved in slot 1")) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");
    // No temporary file of a save is left behind.
    for (const fs::directory_entry& File : fs::directory_iterator(Root / "Save"))
    {
        const bool Hidden = File.path().filename().string()[0] == '.';
        EXPECT_TRUE(Hidden || File.path().extension() == ".usa") << File.path();
    }
}

TEST_F(MapProcess, AClientStartedWithAMapLoadsIt)
{
    const pid_t Client = StartWithPipe("client", "", "Entry_VS.mgx?Name=Tester -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Entry_VS (")) << Out("client") << Err("client");
    ASSERT_TRUE(Ask("client", "LEVELCONTENTS", "Level Entry_VS")) << Out("client");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
}

// A client on the depot draws the level every frame through its render
// device, and "SHOT" writes the back buffer to a bitmap: once the view is up
// the picture is the level's, not the black of an empty frame.
// The client draws on the OpenGL backend (EGL without a display), as a
// player's would: its picture is no flood of one colour (a white or black
// frame, a back buffer nobody drew) and shows the rooms' walls in shades of
// their materials' colours (the packed normals of a G-buffer pass have none
// of them).
TEST_F(MapProcess, AClientDrawsTheDepotAndItsShotHoldsThePicture)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Depot_VS (")) << Out("client") << Err("client");
    ASSERT_TRUE(WaitForText(Root / "client.out", "D3D9: mode 800x600")) << Out("client") << Err("client");
    if (Out("client").find("on the OpenGL backend") == std::string::npos)
    {
        WriteInput("EXIT\n");
        WaitForExit(Client);
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    // The hall's, the store's and the office's material colours. The player
    // looks from its start in the hall, whose colour, under the ambient and
    // the hall's near-white lamps, fills most of the view; the store through
    // the doorway and the meshes are the rest. The whole frame is drawn,
    // above and below the eye.
    const std::initializer_list<FShotRgb> RoomColours = {{150, 130, 110}, {70, 150, 80}, {70, 100, 170}};
    auto Good = [](const FShotSummary& S) { return S.Valid && S.LitShare >= 0.8 && S.ShadesShare >= 0.5; };
    FShotSummary Best;
    bool SawShot = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!Good(Best) && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInput("SHOT\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
        for (const fs::path& Folder : {Root, Root / "System"})
            if (fs::exists(Folder))
                for (const fs::directory_entry& File : fs::directory_iterator(Folder))
                    if (File.path().filename().string().rfind("Shot", 0) == 0 && File.path().extension() == ".bmp")
                    {
                        SawShot = true;
                        const FShotSummary Summary = SummarizeBitmap(File.path(), 800, 600, RoomColours, 8);
                        if (Good(Summary) || !Best.Valid || Summary.ShadesShare > Best.ShadesShare)
                            Best = Summary;
                        fs::remove(File.path());
                    }
    }
    EXPECT_TRUE(SawShot) << Out("client");
    EXPECT_TRUE(Best.Valid);
    // A room's walls, floor and ceiling are its colour, brighter where the
    // room's lamps reach them: the picture is mostly shades of the room the
    // view is in. A flood of any other colour (an undrawn white or black
    // frame, packed normals) leaves the rooms' colours out.
    EXPECT_GE(Best.LitShare, 0.8) << "part of the frame is not drawn";
    EXPECT_GE(Best.ShadesShare, 0.5) << "the picture shows no room's material colour";
    EXPECT_EQ(Out("client").find("Unknown command 'SHOT'"), std::string::npos);
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
}

// A level left with "push" is kept as the pushed level of its depth; a save
// at depth 1 copies it beside the slot, removes the slot's deeper copies of
// an earlier save and touches no file of another slot.
TEST_F(MapProcess, SavesCopyThePushedLevelsOfTheirSlotOnly)
{
    fs::create_directories(Root / "Save");
    for (const char* Name : {"Save2_1.usa", "Save2_2.usa", "Save20.usa", "Save21.usa"})
        WriteFile(Root / "Save" / Name, std::string("earlier ") + Name);
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS")) << Out("server");
    ASSERT_TRUE(Ask("server", "SERVER Entry_VS?push", "Map loaded: Entry_VS")) << Out("server");
    EXPECT_TRUE(fs::exists(Root / "Save" / "Game0.usa"));
    ASSERT_TRUE(Ask("server", "SAVEGAME 2", "Game saved in slot 2")) << Out("server");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");

    EXPECT_TRUE(fs::exists(Root / "Save" / "Save2.usa"));
    EXPECT_EQ(ReadFile(Root / "Save" / "Save2_0.usa"), ReadFile(Root / "Save" / "Game0.usa"));
    EXPECT_FALSE(fs::exists(Root / "Save" / "Save2_1.usa"));
    EXPECT_FALSE(fs::exists(Root / "Save" / "Save2_2.usa"));
    EXPECT_EQ(ReadFile(Root / "Save" / "Save20.usa"), "earlier Save20.usa");
    EXPECT_EQ(ReadFile(Root / "Save" / "Save21.usa"), "earlier Save21.usa");
}

// A client whose menus are active from the start draws their texts on the
// OpenGL backend: the menu compiler's font page (texels loaded from the
// menu package, which gives the texture no render interface of its own)
// reaches the device, and its letters show in the shot: light grey texels
// (white glyphs, filtered), a colour neither the level behind the menus nor
// the black of a glyph cell has.
TEST_F(MapProcess, AClientsMenusDrawTheirLettersOnTheOpenGLBackend)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartMenuClientOnOpenGL("ProtoMenuDiagram.Front.Start");
    ASSERT_GE(Client, 0);
    if (Client == 0)
        GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_TRUE(WaitForText(Root / "client.out", "Menus: page Start entered")) << Out("client");
    // Grey and light: the letters' texels.
    const std::initializer_list<FShotRgb> Greys = {{64, 64, 64}, {96, 96, 96}, {128, 128, 128}, {160, 160, 160},
                                                   {192, 192, 192}, {224, 224, 224}, {255, 255, 255}};
    const double LetterPixels = 40.0 / (800.0 * 600.0);
    double Best = 0.0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (Best < LetterPixels && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInput("SHOT\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
        for (const fs::path& Folder : {Root, Root / "System"})
            if (fs::exists(Folder))
                for (const fs::directory_entry& File : fs::directory_iterator(Folder))
                    if (File.path().filename().string().rfind("Shot", 0) == 0 && File.path().extension() == ".bmp")
                    {
                        const FShotSummary Summary = SummarizeBitmap(File.path(), 800, 600, Greys, 16);
                        if (Summary.Valid)
                            Best = std::max(Best, Summary.NearColoursShare);
                        fs::remove(File.path());
                    }
    }
    EXPECT_GE(Best, LetterPixels) << "no letters in the menus' shot";
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
}


// The demo package's video page opened as the start page: the program loads
// the settings group, enters the page (which fills its lists from the
// front end) and ends cleanly.
TEST_F(MapProcess, AClientOpensTheVideoPageAsItsStartPage)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartMenuClientOnOpenGL("ProtoMenuDiagram.Options.Video");
    ASSERT_GE(Client, 0);
    if (Client == 0)
        GTEST_SKIP() << "no OpenGL context on this machine";
    EXPECT_TRUE(WaitForText(Root / "client.out", "Menus: start page ProtoMenuDiagram.Options.Video (group "
                                                 "ProtoMenuDiagram_Options, 5 pages)"))
        << Out("client");
    EXPECT_TRUE(WaitForText(Root / "client.out", "Menus: page Video entered")) << Out("client");
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Out("client") << Err("client");
}
