// Joining seen from outside: a dedicated server and its clients as separate
// copies of the program, finding each other on the LAN, refusing joins and
// noticing a client that vanished. Every copy keeps its datagrams on this
// machine (the pinned settings' loopback-only switch).

#include "ProcessTestSettings.h"
#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>


class PeerProcess : public ProgramProcess
{
protected:
    // Starts a client whose input is a pipe and waits until its frames run
    // ("NewWindow": a copy of its own, not handed to a running client).
    void StartClient(const std::string& Name)
    {
        StartWithPipe(Name, "", "-nosound -LOG -NewWindow");
        ASSERT_TRUE(WaitForFrames(Name)) << Out(Name) << Err(Name);
    }

    // Types the join of the server at the port and waits until the game
    // connection is bound on the client.
    void JoinAndWaitForBinding(const std::string& Name, int Port)
    {
        WriteInputTo(Name, "CLIENT 127.0.0.1:" + std::to_string(Port) + "\n");
        ASSERT_TRUE(WaitForText(Root / (Name + ".out"), "PeerManager: game connection of the server bound", 90))
            << Out(Name) << Err(Name);
    }

    // A dedicated server on any free port: the port (0 when it did not come up).
    int Serve(const std::string& Name)
    {
        int Port = 0;
        ServerName = Name;
        ServerPid = StartServerOnAnyPort(Name, Port);
        return Port;
    }
    // Types EXIT to the server and expects a clean end.
    void StopServer()
    {
        WriteInputTo(ServerName, "EXIT\n");
        EXPECT_EQ(WaitForExit(ServerPid), 0) << Err(ServerName);
    }
    std::string ServerName;
    pid_t ServerPid = -1;

    bool Says(const std::string& Name, const std::string& Text) { return Out(Name).find(Text) != std::string::npos; }

    // The copy still runs frames: one more frame-rate request is answered.
    bool StillAnswers(const std::string& Name)
    {
        auto Rates = [&]
        {
            size_t Count = 0;
            std::istringstream Lines(Out(Name));
            for (std::string Line; std::getline(Lines, Line);)
                Count += IsRate(Line) ? 1 : 0;
            return Count;
        };
        const size_t Before = Rates();
        WriteInputTo(Name, "GETCURRENTTICKRATE\n");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (Rates() > Before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling interval only
        }
        return false;
    }
};

TEST_F(PeerProcess, ADedicatedServerOffersItsStartMapAndAClientFindsItOnTheLanAndJoinsIt)
{
    // LAN queries go to one port that only one program on a machine can
    // hold: the pinned settings name a free one, so that runs side by side
    // (each with its own server) do not answer each other.
    const int QueryPort = LanQueryPort;
    ASSERT_GT(QueryPort, 0);
    const int Port = Serve("lanserver");
    ASSERT_GT(Port, 0);
    const fs::path ServerOut = Root / "lanserver.out";
    // It serves the map it started on; a dedicated server has no front-end menu.
    ASSERT_TRUE(WaitForText(ServerOut, "Live: hosting the LAN session 'Player' on Depot_VS.mgx", 30))
        << Out("lanserver");
    EXPECT_FALSE(Says("lanserver", "MENU_VS")) << Out("lanserver");
    EXPECT_FALSE(Says("lanserver", "Cannot load map")) << Out("lanserver");
    EXPECT_EQ(Out("lanserver").find("Map loaded"), Out("lanserver").rfind("Map loaded")) << "the map loaded twice";

    ASSERT_NO_FATAL_FAILURE(StartClient("lanclient"));
    // Should another program have taken the port meanwhile, this server
    // answers no query and what the client finds is not this server.
    if (Says("lanserver", "UDP port " + std::to_string(QueryPort) + " is taken"))
        GTEST_SKIP() << "another program took the LAN query port; discovery of this server cannot be seen";

    WriteInputTo("lanclient", "DISCOVER\n");
    const std::string Found = "Live: found LAN session 0: 'Player' at 127.0.0.1:" + std::to_string(Port) +
                              ", map Depot_VS.mgx, 1 of 6 players";
    ASSERT_TRUE(WaitForText(Root / "lanclient.out", Found, 30)) << Out("lanclient");
    EXPECT_TRUE(Says("lanclient", "Live: looking for LAN sessions"));

    WriteInputTo("lanclient", "JOINLAN\n");
    EXPECT_TRUE(WaitForText(Root / "lanclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("lanclient") << Err("lanclient");
    EXPECT_TRUE(Says("lanclient", "Live: joining the LAN session at 127.0.0.1:" + std::to_string(Port)));
    EXPECT_TRUE(WaitForText(ServerOut, "PeerManager: game connection of a client bound", 30)) << Out("lanserver");
    // Asked again, the server counts the client it took.
    WriteInputTo("lanclient", "DISCOVER\n");
    EXPECT_TRUE(WaitForText(Root / "lanclient.out",
                            "Live: found LAN session 0: 'Player' at 127.0.0.1:" + std::to_string(Port) +
                                ", map Depot_VS.mgx, 2 of 6 players",
                            30))
        << Out("lanclient");

    StopServer();
}

TEST_F(PeerProcess, AFullServerASilentOneAndAnotherVersionRefuseTheJoinAndTheClientKeepsPlaying)
{
    SetIni("PeerManager", "MaxClients", "1");
    const int Port = Serve("fullserver");
    ASSERT_GT(Port, 0);
    const std::string Host = "127.0.0.1:" + std::to_string(Port);

    ASSERT_NO_FATAL_FAILURE(StartClient("first"));
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForBinding("first", Port));

    // Each refused client says why and stays on the map it plays. The
    // clients start after the server read its settings: what they read
    // differs (a shorter wait for an answer, another version).
    SetIni("PeerManager", "HandshakeTimeout", "2.0");
    const std::string Nobody = "127.0.0.1:" + std::to_string(FreeUdpPort());
    struct FCase
    {
        const char* Name;
        std::string Server;
        const char* EngineVersion; // in the client's Version.ini; null: the server's
        const char* Reason;
    };
    const FCase Cases[] = {
        {"second", Host, nullptr, "The server is full or refused to let you join."},
        {"nobody", Nobody, nullptr, "The server did not answer in time."},
        {"otherversion", Host, "2111", "The server runs another version of the game."},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        if (Case.EngineVersion)
            SetIniValue(Root / "System" / "Version.ini", "Version", "EngineVersion", Case.EngineVersion);
        ASSERT_NO_FATAL_FAILURE(StartClient(Case.Name));
        const size_t Before = Out(Case.Name).size();
        WriteInputTo(Case.Name, "CLIENT " + Case.Server + "\n");
        EXPECT_TRUE(WaitForText(Root / (std::string(Case.Name) + ".out"),
                                "Can't join '" + Case.Server + "': " + Case.Reason, 60))
            << Out(Case.Name);
        const std::string After = Out(Case.Name).substr(Before);
        EXPECT_EQ(After.find("loading"), std::string::npos) << After;
        EXPECT_EQ(After.find("Map loaded"), std::string::npos) << After;
        EXPECT_TRUE(StillAnswers(Case.Name)) << "frames stopped after the refusal";
    }

    // The player who got in is not disturbed.
    EXPECT_FALSE(Says("first", "Can't join"));
    EXPECT_FALSE(Says("fullserver", "is gone"));
    StopServer();
}

TEST_F(PeerProcess, AClientThatVanishesIsTimedOutAndTheGameAndTheOtherClientHearOfIt)
{
    // A short silence limit keeps the test quick; heartbeats come every
    // 0.3 seconds, so a live peer is never that quiet.
    SetIni("PeerManager", "SilenceLimit", "3.0");
    const int Port = Serve("server");
    ASSERT_GT(Port, 0);
    ASSERT_NO_FATAL_FAILURE(StartClient("stays"));
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForBinding("stays", Port));
    ASSERT_NO_FATAL_FAILURE(StartClient("vanishes"));
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForBinding("vanishes", Port));
    const fs::path ServerOut = Root / "server.out";
    ASSERT_TRUE(WaitForText(ServerOut, "creating player", 30));

    const pid_t Vanishes = Started.back();
    ASSERT_EQ(kill(Vanishes, SIGKILL), 0);
    EXPECT_EQ(WaitForExit(Vanishes), 1000 + SIGKILL);

    EXPECT_TRUE(WaitForText(ServerOut, "PeerManager: no word from the peer at 127.0.0.1:", 60)) << Out("server");
    EXPECT_TRUE(WaitForText(ServerOut, "GameInfo: a player left the game; 1 players remain", 10)) << Out("server");
    EXPECT_TRUE(WaitForText(ServerOut, "is gone; 1 other clients told", 10)) << Out("server");
    EXPECT_TRUE(WaitForText(Root / "stays.out", "PeerManager: the server says a player left the game", 30))
        << Out("stays");
    // Only the silent one was dropped.
    EXPECT_EQ(Out("server").find("no word from the peer"), Out("server").rfind("no word from the peer"));
    EXPECT_FALSE(Says("stays", "no word from the peer"));

    StopServer();
}
