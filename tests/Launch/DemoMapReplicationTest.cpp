// Replication between two copies of the program's executable: a dedicated
// server on the demo map Depot_VS and a client that joins it with its name
// and team. The client's level receives the actor the server made for it
// (its player controller, where its team's player start put it) over the
// game connection, a value typed into the server's console reaches the
// client's copy, and both copies end cleanly.

#include "AIOrderLog.h"
#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <thread>

namespace
{
class DemoMapReplication : public ProgramProcess
{
protected:
    // Asks the copy for its level's actors until an answer holds Text; false
    // when none did in time.
    bool AskUntil(const std::string& Name, const std::string& Text, int Seconds = 90)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "LEVELCONTENTS VERBOSE\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            if (Out(Name).find(Text) != std::string::npos)
                return true;
        }
        return false;
    }
    // The crates' heights in the copy's last verbose answer.
    std::map<std::string, double> CrateHeights(const std::string& Name)
    {
        std::map<std::string, double> Found;
        const std::string Text = Out(Name);
        const std::regex Pattern(
            R"(actor (crate_[a-z0-9]+) \(MobileStaticMeshActor\) at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+))");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Found[(*It)[1].str()] = std::stod((*It)[4].str());
        return Found;
    }
    // The copy's last answer to a level query (from its level's heading on).
    std::string LastAnswer(const std::string& Name)
    {
        const std::string Text = Out(Name);
        const size_t Last = Text.rfind("Level Depot_VS:");
        return Last == std::string::npos ? std::string() : Text.substr(Last);
    }
    // Where the copy's last verbose answer puts the named actor; false when
    // that answer does not list it.
    bool PlaceOf(const std::string& Name, const std::string& Actor, double (&At)[3])
    {
        const std::string Text = LastAnswer(Name);
        std::smatch Found;
        const std::regex Pattern("actor " + Actor + R"( \(\w+\) at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+))");
        if (!std::regex_search(Text, Found, Pattern))
            return false;
        for (int Axis = 0; Axis < 3; ++Axis)
            At[Axis] = std::stod(Found[Axis + 1].str());
        return true;
    }
};
} // namespace

TEST_F(DemoMapReplication, AClientOfTheDemoMapServerReceivesTheActorTheServerMadeForIt)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("repserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("repclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Ann?Team=1 -LOG");
    ASSERT_TRUE(WaitForText(Root / "repclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("repclient") << Err("repclient");

    // The client's level is a client's from its load: no player controller
    // of its own and no game info; the server's controller for this client
    // is its one player, at the player start of the team the client asked
    // for (512, 0, 40), and the server gave the player the pawn of that team
    // under its name. Some runs list the client's controller away from the
    // start, at eye height about 180 units behind it (332, 2, 97), as its
    // view moves it; whether the listing comes before or after that depends
    // on timing, so near the start counts.
    EXPECT_TRUE(AskUntil("repclient", "  PlayerController: 1")) << Out("repclient");
    const std::regex Controller(R"(actor \S+ \(PlayerController\) at (-?[0-9.]+) (-?[0-9.]+) )");
    ASSERT_TRUE(AskUntil("repserver", "  PlayerController: 1")) << Out("repserver");
    const std::string ClientText = Out("repclient");
    bool NearStart = false;
    for (std::sregex_iterator It(ClientText.begin(), ClientText.end(), Controller), End; It != End; ++It)
        NearStart = NearStart || std::hypot(std::stod((*It)[1].str()) - 512.0, std::stod((*It)[2].str())) < 400.0;
    EXPECT_TRUE(NearStart) << ClientText;
    EXPECT_EQ(LastAnswer("repclient").find("GameInfo"), std::string::npos) << LastAnswer("repclient");
    EXPECT_EQ(LastAnswer("repclient").find("MGXGI_"), std::string::npos) << LastAnswer("repclient");
    EXPECT_NE(Out("repserver").find("Versus: Ann joins team 1 as PawnMerc"), std::string::npos) << Out("repserver");

    // The server's controller for the client, by its name there.
    std::smatch Found;
    const std::string ServerText = Out("repserver");
    ASSERT_TRUE(std::regex_search(ServerText, Found, std::regex(R"(actor (\S+) \(PlayerController\) at)")))
        << ServerText;
    const std::string ServerName = Found[1].str();
    // A value typed on the server arrives with the next updates.
    WriteInputTo("repserver", "SET3 PlayerController " + ServerName + " msDisplay.DrawScale 2.5\n");
    EXPECT_TRUE(QueryUntil("repserver", "GETACTORS PlayerController msDisplay.DrawScale",
                           std::regex(ServerName + R"(\.msDisplay\.DrawScale = 2\.5)")))
        << Out("repserver");
    EXPECT_TRUE(QueryUntil("repclient", "GETACTORS PlayerController msDisplay.DrawScale",
                           std::regex(R"(\.msDisplay\.DrawScale = 2\.5)")))
        << Out("repclient");

    // The connection stayed sound: nothing the client received was refused.
    EXPECT_EQ(Out("repclient").find("NetConnection: closing the connection"), std::string::npos) << Out("repclient");

    WriteInputTo("repclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("repclient");
    WriteInputTo("repserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("repserver");
    EXPECT_EQ(Err("repclient").find("AddressSanitizer"), std::string::npos) << Err("repclient");
    EXPECT_EQ(Err("repserver").find("AddressSanitizer"), std::string::npos) << Err("repserver");
}

// The depot's mercenaries think on the server whoever is connected: a client
// joining (its controller enters the level's controller list, which the
// thinking thread walks) and leaving (its controller is destroyed) changes
// nothing in their alternation, and their orders go on.
TEST_F(DemoMapReplication, AClientJoiningAndLeavingChangesNothingInTheMercenariesThinking)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("aiserver", Port);
    ASSERT_GT(Port, 0);
    const auto Orders = [this]() { return LoggedAIOrders(Out("aiserver")); };
    const auto WaitForOrders = [&](size_t Count)
    {
        for (int Try = 0; Try < 2400 && Orders().size() < Count; ++Try)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets frames pass
        return Orders().size() >= Count;
    };
    ASSERT_TRUE(WaitForOrders(6)) << Out("aiserver");

    const pid_t Client =
        StartWithPipe("aiclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Cal?Team=1 -LOG");
    ASSERT_TRUE(WaitForText(Root / "aiserver.out", "Versus: Cal joins team 1", 90))
        << Out("aiserver") << Out("aiclient") << Err("aiclient");
    ASSERT_TRUE(AskUntil("aiserver", "  PlayerController: 1")) << Out("aiserver");
    ASSERT_TRUE(WaitForOrders(Orders().size() + 6)) << Out("aiserver");
    WriteInputTo("aiclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("aiclient");
    // The server lets the player go: its controller leaves the level.
    const auto PlayerGone = [this]()
    {
        const std::string Text = Out("aiserver");
        const size_t Last = Text.rfind("Level Depot_VS:");
        return Last != std::string::npos && Text.find("  PlayerController:", Last) == std::string::npos;
    };
    for (int Try = 0; Try < 240 && !PlayerGone(); ++Try)
    {
        WriteInputTo("aiserver", "LEVELCONTENTS\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
    }
    EXPECT_TRUE(PlayerGone()) << Out("aiserver");
    ASSERT_TRUE(WaitForOrders(Orders().size() + 6)) << Out("aiserver");

    EXPECT_EQ(CheckAIOrdersInTurn(Orders(), "merc_hall_AI", "merc_door_AI"), "") << Out("aiserver");
    WriteInputTo("aiserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("aiserver");
    EXPECT_EQ(Err("aiserver").find("Sanitizer"), std::string::npos) << Err("aiserver");
}

// The depot's movable crates are simulated by the server alone: a client that
// joins once they have come to rest sees them where the server has them (on
// the floor and stacked in the store), not where its own copy of the map put
// them before it knew the server.
TEST_F(DemoMapReplication, AJoiningClientSeesTheCratesWhereTheServerRestedThem)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("crateserver", Port);
    ASSERT_GT(Port, 0);
    // Half size 24 on a floor at 0: the hall's two on the floor, the store's stack standing.
    const std::map<std::string, double> Expected = {
        {"crate_a", 24.0}, {"crate_b", 24.0}, {"crate_stack1", 24.0}, {"crate_stack2", 72.0}, {"crate_stack3", 120.0}};
    const auto Near = [&Expected](const std::map<std::string, double>& Heights)
    {
        for (const auto& [Name, Height] : Expected)
            if (!Heights.count(Name) || std::abs(Heights.at(Name) - Height) > 3.0)
                return false;
        return true;
    };
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!Near(CrateHeights("crateserver")) && std::chrono::steady_clock::now() < Deadline)
        AskUntil("crateserver", "actor crate_stack3", 10);
    ASSERT_TRUE(Near(CrateHeights("crateserver"))) << Out("crateserver");

    const pid_t Client =
        StartWithPipe("crateclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Bea?Team=1 -LOG");
    ASSERT_TRUE(WaitForText(Root / "crateclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("crateclient") << Err("crateclient");
    const auto Joined = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!Near(CrateHeights("crateclient")) && std::chrono::steady_clock::now() < Joined)
        AskUntil("crateclient", "actor crate_stack3", 10);
    // Both are read again until they agree: the server's answer before the
    // join may have caught a crate still settling within the 3 units above.
    std::map<std::string, double> Seen, Held;
    const auto Agree = [&]()
    {
        Seen = CrateHeights("crateclient");
        Held = CrateHeights("crateserver");
        for (const auto& [Name, Height] : Held)
            if (!Seen.count(Name) || std::abs(Seen.at(Name) - Height) > 1.0)
                return false;
        return true;
    };
    const auto Agreed = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Agree() && std::chrono::steady_clock::now() < Agreed)
    {
        AskUntil("crateserver", "actor crate_stack3", 1);
        AskUntil("crateclient", "actor crate_stack3", 1);
    }
    for (const auto& [Name, Height] : Held)
    {
        ASSERT_EQ(Seen.count(Name), 1u) << Name << Out("crateclient");
        EXPECT_NEAR(Seen.at(Name), Height, 1.0) << Name << Out("crateclient");
    }

    WriteInputTo("crateclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("crateclient");
    WriteInputTo("crateserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("crateserver");
}

// The store's ropes and strip door: the server's level holds the soft-body
// rope and strip door and the zip-line rope, and they stay through play;
// beside them the wind blower at the rope, the hall's reactive crate and the
// store's animated figure play with their own records.
TEST_F(DemoMapReplication, TheServersStoreHoldsItsSoftBodiesAndItsZipLine)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("ropeserver", Port);
    ASSERT_GT(Port, 0);
    ASSERT_TRUE(AskUntil("ropeserver", "(ZipLineRope)")) << Out("ropeserver");
    const std::string Text = Out("ropeserver");
    EXPECT_NE(Text.find("actor softrope_store (ESBRopeActor)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("actor stripdoor_store (ESBStripDoorActor)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("actor zipline_store (ZipLineRope)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("actor blower_store (WindBlower)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("actor reactive_hall (StandardReactiveObject)"), std::string::npos) << Text;
    EXPECT_NE(Text.find("actor animated_store (AnimatedMesh)"), std::string::npos) << Text;
    WriteInputTo("ropeserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("ropeserver");
    EXPECT_EQ(Err("ropeserver").find("AddressSanitizer"), std::string::npos) << Err("ropeserver");
}

// The store's soft bodies: a dedicated server draws nothing, so its soft
// rope and strip door rest where their build laid them out (hanging straight
// down): their lowest points hold still answer after answer. A client that
// joins in the hall sees the rope through the doorway: its scene draws the
// rope's tube mesh (12 segments: 13 rings of 7 vertices and two caps of 7,
// 6 sides a segment and 6 triangles a cap).
TEST_F(DemoMapReplication, TheServersSoftBodiesRestAndAJoinedClientDrawsTheRopesMesh)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("softserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("softclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Fay?Team=0 -nosound -LOG");

    // The lowest point of each soft body in the server's last answer.
    const auto Lowest = [this](const std::string& Actor, double& Z)
    {
        const std::string Text = LastAnswer("softserver");
        std::smatch Found;
        const std::regex Pattern("actor " + Actor +
                                 R"( \(\w+\) at [-0-9. ]+ tag \S+ softbody [0-9]+ particles lowest (-?[0-9.]+) step)");
        if (!std::regex_search(Text, Found, Pattern))
            return false;
        Z = std::stod(Found[1].str());
        return true;
    };
    // Rest: the same lowest points (within a tenth) in four answers running.
    int32_t Same = 0;
    double Rope = 0.0, Door = 0.0;
    const auto RestDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Same < 4 && std::chrono::steady_clock::now() < RestDeadline)
    {
        ASSERT_TRUE(AskUntil("softserver", "actor stripdoor_store")) << Out("softserver");
        double NowRope = 0.0, NowDoor = 0.0;
        if (!Lowest("softrope_store", NowRope) || !Lowest("stripdoor_store", NowDoor))
        {
            Same = 0;
            continue;
        }
        Same = Same > 0 && std::abs(NowRope - Rope) < 0.1 && std::abs(NowDoor - Door) < 0.1 ? Same + 1 : 1;
        Rope = NowRope;
        Door = NowDoor;
    }
    EXPECT_GE(Same, 4) << LastAnswer("softserver");
    // (In the bodies' own space:) hanging below their tops.
    EXPECT_LT(Rope, 0.0) << LastAnswer("softserver");
    EXPECT_LT(Door, 0.0) << LastAnswer("softserver");

    // The client draws the rope's mesh once its level is in and its view
    // looks down the hall into the store.
    const std::regex Drawn(R"(SoftBody: softrope_store draws its mesh of ([0-9]+) vertices, ([0-9]+) triangles)");
    std::smatch Found;
    std::string Text;
    const auto DrawDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < DrawDeadline)
    {
        Text = Out("softclient");
        if (std::regex_search(Text, Found, Drawn))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
    }
    ASSERT_EQ(Found.size(), 3u) << Text << Err("softclient");
    EXPECT_EQ(std::stoi(Found[1].str()), 7 * 13 + 2 * 7);
    EXPECT_EQ(std::stoi(Found[2].str()), 12 * 6 * 2 + 2 * 6);

    WriteInputTo("softclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("softclient");
    WriteInputTo("softserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("softserver");
    EXPECT_EQ(Err("softclient").find("AddressSanitizer"), std::string::npos) << Err("softclient");
    EXPECT_EQ(Err("softserver").find("AddressSanitizer"), std::string::npos) << Err("softserver");
}

// The depot's placed mercenaries belong to the server: a client that joins
// keeps one copy of each (its map's, which the server's updates drive), runs
// no computer controller of its own for them, and sees each where the server
// has it as the server's mercenary walks its patrol.
TEST_F(DemoMapReplication, AJoinedClientHasOneCopyOfEachMercenaryThatFollowsTheServers)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("mercserver", Port);
    ASSERT_GT(Port, 0);
    ASSERT_TRUE(WaitForText(Root / "mercserver.out", "AI: merc_hall_AI takes the placed merc_hall", 90))
        << Out("mercserver");
    const pid_t Client =
        StartWithPipe("mercclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Dee?Team=0 -LOG");
    ASSERT_TRUE(WaitForText(Root / "mercclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("mercclient") << Err("mercclient");
    ASSERT_TRUE(AskUntil("mercclient", "  PlayerController: 1")) << Out("mercclient");

    // Follows: the client's copy of the hall's mercenary stands near where
    // the server has it (asked just before), and has left its map place.
    const double Start[2] = {-800.0, -300.0};
    double Near = 1e9, Walked = 0.0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < Deadline && (Near > 64.0 || Walked < 100.0))
    {
        AskUntil("mercserver", "actor merc_hall", 10);
        AskUntil("mercclient", "actor merc_hall", 10);
        double Held[3], Seen[3];
        if (!PlaceOf("mercserver", "merc_hall", Held) || !PlaceOf("mercclient", "merc_hall", Seen))
            continue;
        Near = std::hypot(Held[0] - Seen[0], Held[1] - Seen[1]);
        Walked = std::hypot(Seen[0] - Start[0], Seen[1] - Start[1]);
    }
    EXPECT_LE(Near, 64.0) << LastAnswer("mercserver") << LastAnswer("mercclient");
    EXPECT_GE(Walked, 100.0) << LastAnswer("mercclient");

    // One copy of each mercenary and no computer controller on the client;
    // the server keeps both of its own.
    const std::string Seen = LastAnswer("mercclient");
    EXPECT_NE(Seen.find("  NPCPawnMerc: 2\n"), std::string::npos) << Seen;
    EXPECT_EQ(Seen.find("AIController"), std::string::npos) << Seen;
    EXPECT_NE(LastAnswer("mercserver").find("  AIController: 2"), std::string::npos) << LastAnswer("mercserver");

    WriteInputTo("mercclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("mercclient");
    WriteInputTo("mercserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("mercserver");
    EXPECT_EQ(Err("mercclient").find("Sanitizer"), std::string::npos) << Err("mercclient");
    EXPECT_EQ(Err("mercserver").find("Sanitizer"), std::string::npos) << Err("mercserver");
}
