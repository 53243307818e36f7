// A player's keys walk its pawn on the demo map, seen from outside: the
// program hosts Depot_VS for its own player (a listen game), the game gives
// the player a spy at the hall's player start, the spy falls onto the hall
// floor and stands, and key presses typed into the program's viewport (the
// bindings of the shipped input configuration) walk it through the doorway
// into the store. A client that joins a dedicated server gets its spy, which
// falls onto the hall floor on both sides and walks there with the client's
// keys; the server's copy lands with it, follows it and rests where it rests,
// and so does the copy another client of the same server has of it. Through
// a link that loses a tenth of the datagrams, ten seconds of walking still
// leave the server's copy resting where the client's rests. In a round of
// two clients each walks its own pawn, the server and the other client see
// it come to rest where it rests, and the clock's end takes the round to
// post-game. A joined client's spy that the server places elsewhere itself
// (no key pressed) is seen there by its client, and walks on from there.

#include "../net/LossyRelay.h"
#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace
{
struct FSeen
{
    bool Valid = false;
    double X = 0, Y = 0, Z = 0;
};

class PawnWalkProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The last location the program printed (past From in its output).
    FSeen LastLocation(const std::string& Name, size_t From = 0)
    {
        const std::string All = Out(Name);
        const std::string Text = From < All.size() ? All.substr(From) : std::string();
        const std::regex Pattern(R"(\.Location = \(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),Z[^=]*=(-?[0-9.]+)\))");
        FSeen Seen;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Seen = {true, std::stod((*It)[1].str()), std::stod((*It)[2].str()), std::stod((*It)[3].str())};
        return Seen;
    }

    // Asks for the spy's location until Accept holds for an answer; the last
    // location seen.
    template <class TAccept>
    FSeen LocationUntil(const std::string& Name, TAccept Accept, int Seconds = 90,
                        const std::string& Class = "PawnSpy")
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        FSeen Seen;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            // Only this question's answer: the pawn of that class, not another's.
            const size_t From = Out(Name).size();
            WriteInputTo(Name, "GETACTORS " + Class + " Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            const FSeen Answer = LastLocation(Name, From);
            if (!Answer.Valid)
                continue;
            Seen = Answer;
            if (Seen.Valid && Accept(Seen))
                return Seen;
        }
        return Seen;
    }

    // Asks for the spy's physics mode until it is Mode; whether it was.
    bool PhysicsBecomes(const std::string& Name, const std::string& Mode, int Seconds = 60,
                        const std::string& Class = "PawnSpy")
    {
        const std::regex Pattern(R"(\.msPhysics\.Physics = ([A-Za-z_0-9]+))");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            const size_t From = Out(Name).size();
            WriteInputTo(Name, "GETACTORS " + Class + " msPhysics.Physics\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            const std::string Text = Out(Name).substr(From);
            std::string Last;
            for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
                Last = (*It)[1].str();
            if (Last == Mode)
                return true;
        }
        return false;
    }

    // Asks for the actors of a class until one reply lists at least Count
    // of them; whether one did. A reply is the run of consecutive listing
    // lines that follows the question.
    bool ListsAtLeast(const std::string& Name, const std::string& Class, size_t Count, int Seconds = 90)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            const size_t From = Out(Name).size();
            WriteInputTo(Name, "GETACTORS " + Class + " Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
            std::istringstream Lines(Out(Name).substr(From));
            size_t Run = 0;
            for (std::string Line; std::getline(Lines, Line);)
            {
                const bool Listing = Line.find(".Location = ") != std::string::npos;
                if (Listing)
                    ++Run;
                else if (Run > 0)
                    break;
            }
            if (Run >= Count)
                return true;
        }
        return false;
    }

    // Where the spy comes to rest: two answers in a row within half a unit.
    FSeen RestingPlace(const std::string& Name, const std::string& Class = "PawnSpy")
    {
        FSeen Last;
        return LocationUntil(
            Name,
            [&Last](const FSeen& S)
            {
                const bool Still = Last.Valid && std::hypot(S.X - Last.X, S.Y - Last.Y) < 0.5;
                Last = S;
                return Still;
            },
            90, Class);
    }
};

double Distance2D(const FSeen& A, const FSeen& B)
{
    return std::hypot(A.X - B.X, A.Y - B.Y);
}
} // namespace

TEST_F(PawnWalkProcess, AClientsKeysWalkItsSpyFromTheHallThroughTheDoorwayIntoTheStore)
{
    const pid_t Client = StartWithPipe("walker", "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "walker.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("walker") << Err("walker");

    // One player, one pawn: the spy stands on the hall floor at its start (-768, -256).
    // Until its round starts it hangs where it was spawned, so it is asked
    // for its place only once it walks.
    EXPECT_EQ(Out("walker").find("joins team 0 as PawnSpy"), Out("walker").rfind("joins team 0 as PawnSpy"));
    ASSERT_TRUE(PhysicsBecomes("walker", "1")) << Out("walker");
    FSeen Standing = LocationUntil("walker", [](const FSeen&) { return true; });
    ASSERT_TRUE(Standing.Valid) << Out("walker");
    Standing = LocationUntil("walker", [&Standing](const FSeen& S)
                             {
                                 const bool Still = std::abs(S.Z - Standing.Z) < 0.5;
                                 Standing = S;
                                 return Still;
                             });
    EXPECT_NEAR(Standing.X, -768.0, 2.0) << Out("walker");
    EXPECT_NEAR(std::abs(Standing.Y), 256.0, 2.0) << Out("walker");
    EXPECT_GT(Standing.Z, 0.0) << Out("walker");
    EXPECT_LT(Standing.Z, 100.0) << Out("walker");

    // Forward and right together walk it diagonally off the door jamb's line
    // towards the middle of the doorway; forward alone then through it.
    // (The game picks either of the hall's two starts, one at each jamb.)
    // The side key is let go well before the middle: the spy keeps moving
    // sideways until the program reads the key's release, which on a loaded
    // machine can take several of its steps, and it must still end up
    // between the jambs (|Y| below 64).
    const std::string Side = Standing.Y < 0.0 ? "IK_D" : "IK_A";
    const double Toward = Standing.Y < 0.0 ? 1.0 : -1.0;
    WriteInputTo("walker", "KEYDOWN IK_W\nKEYDOWN " + Side + "\n");
    const FSeen Middle =
        LocationUntil("walker", [Toward](const FSeen& S) { return S.Y * -Toward < 60.0; });
    WriteInputTo("walker", "KEYUP " + Side + "\n");
    EXPECT_GT(Middle.X, Standing.X + 100.0) << Out("walker");
    const FSeen InStore = LocationUntil("walker", [](const FSeen& S) { return S.X > 150.0; });
    WriteInputTo("walker", "KEYUP IK_W\n");
    EXPECT_GT(InStore.X, 150.0) << Out("walker");
    EXPECT_LT(InStore.X, 768.0);
    EXPECT_GT(InStore.Y, -256.0);
    EXPECT_LT(InStore.Y, 256.0);
    EXPECT_NEAR(InStore.Z, Standing.Z, 2.0) << "it walked on the floor";

    // Released: the spy comes to rest in the store.
    FSeen Rest = LocationUntil("walker", [&](const FSeen& S)
                               {
                                   const bool Still = std::abs(S.X - InStore.X) < 0.5 && S.X > 0.0;
                                   return Still;
                               });
    FSeen Again = LocationUntil("walker", [&Rest](const FSeen& S)
                                {
                                    const bool Still = std::abs(S.X - Rest.X) < 0.5;
                                    Rest = S;
                                    return Still;
                                });
    EXPECT_GT(Again.X, 0.0);
    EXPECT_LT(Again.X, 768.0);

    WriteInputTo("walker", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("walker");
    EXPECT_EQ(Err("walker").find("AddressSanitizer"), std::string::npos) << Err("walker");
}

TEST_F(PawnWalkProcess, AClientOfADedicatedServerGetsASpyThatFallsOntoTheHallFloorOnTheServer)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("walkserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("walkclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "walkserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("walkserver") << Out("walkclient");

    // The server's spy falls from the hall's start onto the floor and stays
    // there, standing half its height above it.
    FSeen OnServer;
    OnServer = LocationUntil("walkserver", [&OnServer](const FSeen& S)
                             {
                                 const bool Still = OnServer.Valid && std::abs(S.Z - OnServer.Z) < 0.5 && S.Z < 60.0;
                                 OnServer = S;
                                 return Still;
                             });
    ASSERT_TRUE(OnServer.Valid) << Out("walkserver");
    EXPECT_NEAR(OnServer.X, -768.0, 2.0) << Out("walkserver");
    EXPECT_NEAR(std::abs(OnServer.Y), 256.0, 2.0) << Out("walkserver");
    EXPECT_NEAR(OnServer.Z, 44.0, 1.0) << Out("walkserver");

    // The client's player controller holds the spy the server made for it.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::regex Held(R"(\.Pawn = PawnSpy)");
    bool bHeld = false;
    while (!bHeld && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInputTo("walkclient", "GETACTORS PlayerController Pawn\nGETACTORS PawnSpy Location\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        const std::string Text = Out("walkclient");
        bHeld = std::regex_search(Text.begin(), Text.end(), Held);
    }
    EXPECT_TRUE(bHeld) << Out("walkclient");

    // The client steps its own copy: it lands on the same floor and walks.
    FSeen OnClient;
    OnClient = LocationUntil("walkclient", [&OnClient](const FSeen& S)
                             {
                                 const bool Still = OnClient.Valid && std::abs(S.Z - OnClient.Z) < 0.5 && S.Z < 60.0;
                                 OnClient = S;
                                 return Still;
                             });
    ASSERT_TRUE(OnClient.Valid) << Out("walkclient");
    EXPECT_NEAR(OnClient.Z, 44.0, 1.0) << Out("walkclient");
    EXPECT_TRUE(PhysicsBecomes("walkclient", "1")) << Out("walkclient");

    // The forward key pressed in the client's window walks the client's
    // copy.
    WriteInputTo("walkclient", "KEYDOWN IK_W\n");
    const FSeen Walked =
        LocationUntil("walkclient", [&OnClient](const FSeen& S) { return Distance2D(S, OnClient) > 150.0; });
    WriteInputTo("walkclient", "KEYUP IK_W\n");
    EXPECT_GT(Distance2D(Walked, OnClient), 150.0) << Out("walkclient");

    // The server's copy landed with the client's, follows the client's walk
    // and comes to rest where the client's copy rests.
    EXPECT_TRUE(PhysicsBecomes("walkserver", "1")) << Out("walkserver");
    const FSeen Followed =
        LocationUntil("walkserver", [&OnServer](const FSeen& S) { return Distance2D(S, OnServer) > 100.0; });
    EXPECT_GT(Distance2D(Followed, OnServer), 100.0) << Out("walkserver");
    // The server's copy moves only when a report of the client's arrives, so
    // on a loaded machine it can look still between two reports: wait for it
    // to reach the client's resting place rather than for it to stop.
    const FSeen ClientRest = RestingPlace("walkclient");
    const FSeen ServerRest =
        LocationUntil("walkserver", [&ClientRest](const FSeen& S) { return Distance2D(S, ClientRest) < 20.0; });
    EXPECT_LT(Distance2D(ServerRest, ClientRest), 20.0) << Out("walkserver") << Out("walkclient");
    EXPECT_TRUE(PhysicsBecomes("walkserver", "1")) << Out("walkserver");

    WriteInputTo("walkclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("walkclient");
    WriteInputTo("walkserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("walkserver");
    EXPECT_EQ(Err("walkclient").find("AddressSanitizer"), std::string::npos) << Err("walkclient");
    EXPECT_EQ(Err("walkserver").find("AddressSanitizer"), std::string::npos) << Err("walkserver");
}

TEST_F(PawnWalkProcess, AnotherClientSeesTheSpyOfAClientWalk)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("seeserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Spy = StartWithPipe("seespy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "seeserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
        << Out("seeserver") << Out("seespy");
    const pid_t Merc = StartWithPipe("seemerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "seeserver.out", "Versus: Bob joins team 1 as PawnMerc", 120))
        << Out("seeserver") << Out("seemerc");

    // The spy's own client lands it; the mercenary's client has a copy of it.
    const FSeen Landed = RestingPlace("seespy");
    ASSERT_TRUE(Landed.Valid) << Out("seespy");
    ASSERT_TRUE(PhysicsBecomes("seespy", "1")) << Out("seespy");
    const FSeen Seen = LocationUntil("seemerc", [](const FSeen&) { return true; });
    ASSERT_TRUE(Seen.Valid) << Out("seemerc");

    // The spy walks on its client: the other client's copy follows it.
    WriteInputTo("seespy", "KEYDOWN IK_W\n");
    const FSeen Walked = LocationUntil("seespy", [&Landed](const FSeen& S) { return Distance2D(S, Landed) > 150.0; });
    WriteInputTo("seespy", "KEYUP IK_W\n");
    EXPECT_GT(Distance2D(Walked, Landed), 150.0) << Out("seespy");
    const FSeen Followed =
        LocationUntil("seemerc", [&Seen](const FSeen& S) { return Distance2D(S, Seen) > 100.0; });
    EXPECT_GT(Distance2D(Followed, Seen), 100.0) << Out("seemerc");
    // The other client's copy moves only when a position record of the
    // server reaches it, so it can look still between two records: wait for
    // it to reach the spy's resting place rather than for it to stop.
    const FSeen SpyRest = RestingPlace("seespy");
    const FSeen MercView =
        LocationUntil("seemerc", [&SpyRest](const FSeen& S) { return Distance2D(S, SpyRest) < 20.0; });
    EXPECT_LT(Distance2D(MercView, SpyRest), 20.0) << Out("seemerc") << Out("seespy");

    WriteInputTo("seespy", "EXIT\n");
    WriteInputTo("seemerc", "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("seespy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("seemerc");
    WriteInputTo("seeserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("seeserver");
    for (const char* Name : {"seeserver", "seespy", "seemerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

TEST_F(PawnWalkProcess, TenSecondsOfWalkingOverALossyLinkEndWithTheServerAgreeing)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("lossserver", Port);
    ASSERT_GT(Port, 0);
    FRelaySettings Settings;
    Settings.Seed = 55;
    Settings.Drop = 0.10;
    Settings.Reorder = 0.05;
    Settings.MinDelayMs = 2;
    Settings.MaxDelayMs = 20;
    FLossyRelay Relay(Settings, uint16_t(Port));
    const pid_t Client = StartWithPipe(
        "lossclient", "", "127.0.0.1:" + std::to_string(Relay.ClientPort()) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "lossserver.out", "Versus: Tester joins team 0 as PawnSpy", 180))
        << Out("lossserver") << Out("lossclient");
    const FSeen Landed = RestingPlace("lossclient");
    ASSERT_TRUE(Landed.Valid) << Out("lossclient");
    ASSERT_TRUE(PhysicsBecomes("lossclient", "1")) << Out("lossclient");

    // Ten seconds of walking: forward, then forward and to each side in turn.
    WriteInputTo("lossclient", "KEYDOWN IK_W\n");
    const char* Sides[] = {"IK_A", "IK_D", "IK_A", "IK_D"};
    for (const char* Side : Sides)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // how long the keys are held
        WriteInputTo("lossclient", std::string("KEYDOWN ") + Side + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        WriteInputTo("lossclient", std::string("KEYUP ") + Side + "\n");
    }
    WriteInputTo("lossclient", "KEYUP IK_W\n");
    EXPECT_GT(Relay.Dropped(), 0u) << "the link lost datagrams";

    // The client's copy walked; the server's copy rests within the error
    // limit of where the client's rests, still walking on the floor.
    const FSeen ClientRest = RestingPlace("lossclient");
    EXPECT_GT(Distance2D(ClientRest, Landed), 150.0) << Out("lossclient");
    const FSeen ServerRest =
        LocationUntil("lossserver", [&ClientRest](const FSeen& S) { return Distance2D(S, ClientRest) < 20.0; });
    EXPECT_LT(Distance2D(ServerRest, ClientRest), 20.0) << Out("lossserver") << Out("lossclient");
    EXPECT_NEAR(ServerRest.Z, ClientRest.Z, 20.0);
    EXPECT_TRUE(PhysicsBecomes("lossserver", "1")) << Out("lossserver");
    // The walk was the client's: the server never took the spy's place for one of its own.
    EXPECT_EQ(Out("lossserver").find("placed by the server"), std::string::npos) << Out("lossserver");

    WriteInputTo("lossclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("lossclient");
    WriteInputTo("lossserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("lossserver");
    for (const char* Name : {"lossserver", "lossclient"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

TEST_F(PawnWalkProcess, TwoClientsWalkTheirPawnsWhereTheOthersSeeThemThenTheClockEndsTheRound)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("roundserver", Port);
    ASSERT_GT(Port, 0);
    const fs::path ServerOut = Root / "roundserver.out";
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("roundspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: Ann joins team 0 as PawnSpy", 120)) << Out("roundserver");
    const pid_t Merc = StartWithPipe("roundmerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: Bob joins team 1 as PawnMerc", 120)) << Out("roundserver");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: the round starts")) << Out("roundserver");
    // Each client has both players' replication infos, the other's as well as its own.
    for (const char* Client : {"roundspy", "roundmerc"})
        EXPECT_TRUE(ListsAtLeast(Client, "PlayerReplicationInfo", 2)) << Client << Out(Client);

    struct FWalker
    {
        const char* Client;
        const char* Other;
        const char* Class;
    } const Walkers[] = {{"roundspy", "roundmerc", "PawnSpy"}, {"roundmerc", "roundspy", "PawnMerc"}};
    for (const FWalker& W : Walkers)
    {
        const FSeen Landed = RestingPlace(W.Client, W.Class);
        ASSERT_TRUE(Landed.Valid) << Out(W.Client);
        ASSERT_TRUE(PhysicsBecomes(W.Client, "1", 60, W.Class)) << Out(W.Client);
        WriteInputTo(W.Client, "KEYDOWN IK_W\n");
        const FSeen Walked = LocationUntil(
            W.Client, [&Landed](const FSeen& S) { return Distance2D(S, Landed) > 150.0; }, 90, W.Class);
        WriteInputTo(W.Client, "KEYUP IK_W\n");
        EXPECT_GT(Distance2D(Walked, Landed), 150.0) << W.Class << Out(W.Client);
        // The server's copy and the other client's rest where the walker's does.
        const FSeen Rest = RestingPlace(W.Client, W.Class);
        for (const char* Viewer : {"roundserver", W.Other})
        {
            const FSeen Seen = LocationUntil(
                Viewer, [&Rest](const FSeen& S) { return Distance2D(S, Rest) < 20.0; }, 90, W.Class);
            EXPECT_LT(Distance2D(Seen, Rest), 20.0) << W.Class << " seen by " << Viewer << Out(Viewer);
        }
    }

    WriteInputTo("roundserver", "CHEAT TIME=5\n");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: 5 seconds left on the clock")) << Out("roundserver");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: post-game")) << Out("roundserver");

    WriteInputTo("roundspy", "EXIT\n");
    WriteInputTo("roundmerc", "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("roundspy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("roundmerc");
    WriteInputTo("roundserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("roundserver");
    for (const char* Name : {"roundserver", "roundspy", "roundmerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

TEST_F(PawnWalkProcess, AJoinedClientsSpyPlacedByTheServerIsSeenThereByItsClientWithoutAKeyPressed)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("placeserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("placeclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "placeserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("placeserver") << Out("placeclient");

    // The client's spy lands on the hall floor and stands; the server's rests with it.
    const FSeen Landed = RestingPlace("placeclient");
    ASSERT_TRUE(Landed.Valid) << Out("placeclient");
    ASSERT_TRUE(PhysicsBecomes("placeclient", "1")) << Out("placeclient");
    const FSeen OnServer =
        LocationUntil("placeserver", [&Landed](const FSeen& S) { return Distance2D(S, Landed) < 20.0; });
    ASSERT_LT(Distance2D(OnServer, Landed), 20.0) << Out("placeserver");

    // The server places the spy 200 units further into the hall, on the
    // same floor; no key is pressed on the client.
    const std::string Spy = ActorNameOfClass("placeserver", "PawnSpy");
    ASSERT_FALSE(Spy.empty()) << Out("placeserver");
    const double X = OnServer.X + 200.0, Y = OnServer.Y, Z = OnServer.Z;
    std::ostringstream Set;
    Set << "SET3 PawnSpy " << Spy << " Location (X=" << X << ",Y=" << Y << ",Z=" << Z << ")\n";
    WriteInputTo("placeserver", Set.str());

    ASSERT_TRUE(WaitForText(Root / "placeserver.out", "placed by the server, its client is corrected to it"))
        << Out("placeserver");

    // The client sees its spy at the server's place, and the server keeps it there.
    const FSeen Placed(FSeen{true, X, Y, Z});
    const FSeen Seen =
        LocationUntil("placeclient", [&Placed](const FSeen& S) { return Distance2D(S, Placed) < 20.0; }, 60);
    EXPECT_LT(Distance2D(Seen, Placed), 20.0) << Out("placeclient") << Out("placeserver");
    const FSeen ClientRest = RestingPlace("placeclient");
    EXPECT_LT(Distance2D(ClientRest, Placed), 20.0) << Out("placeclient");
    const FSeen ServerRest =
        LocationUntil("placeserver", [&ClientRest](const FSeen& S) { return Distance2D(S, ClientRest) < 20.0; });
    EXPECT_LT(Distance2D(ServerRest, Placed), 20.0) << Out("placeserver");

    // The client decides its moves again: its keys walk the spy on from
    // there and the server's copy follows.
    WriteInputTo("placeclient", "KEYDOWN IK_W\n");
    const FSeen Walked = LocationUntil(
        "placeclient", [&ClientRest](const FSeen& S) { return Distance2D(S, ClientRest) > 100.0; });
    WriteInputTo("placeclient", "KEYUP IK_W\n");
    EXPECT_GT(Distance2D(Walked, ClientRest), 100.0) << Out("placeclient");
    const FSeen WalkRest = RestingPlace("placeclient");
    const FSeen Followed =
        LocationUntil("placeserver", [&WalkRest](const FSeen& S) { return Distance2D(S, WalkRest) < 20.0; });
    EXPECT_LT(Distance2D(Followed, WalkRest), 20.0) << Out("placeserver") << Out("placeclient");

    WriteInputTo("placeclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("placeclient");
    WriteInputTo("placeserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("placeserver");
    for (const char* Name : {"placeserver", "placeclient"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
