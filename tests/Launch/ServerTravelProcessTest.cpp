// A dedicated server that changes map takes its joined clients along: two
// client copies join it, the server is told to move to the second demo map,
// and both clients load that map and bind a new game connection to it; a
// change asked for while another is under way replaces it. A change its
// clients cannot follow (a saved game) or that a silent client never
// answers ends without them, and the next one works.

#include "ProgramProcessSupport.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
size_t CountOf(const std::string& Text, const std::string& Part)
{
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size()))
        ++Count;
    return Count;
}
} // namespace

class ServerTravelProcess : public ProgramProcess
{
protected:
    // Waits until the copy's output holds Part at least Count times.
    bool WaitForCount(const std::string& Name, const std::string& Part, size_t Count, int Seconds)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (CountOf(Out(Name), Part) >= Count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling interval only
        }
        return CountOf(Out(Name), Part) >= Count;
    }
};

TEST_F(ServerTravelProcess, TwoJoinedClientsFollowTheServerToItsNextMap)
{
    const std::string ClientBound = "PeerManager: game connection of the server bound";
    const std::string ServerBound = "PeerManager: game connection of a client bound";
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("travelserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);

    // Both clients join, one after the other.
    const pid_t First = StartWithPipe("travelfirst", "", "-LOG");
    WriteInputTo("travelfirst", "CLIENT " + Address + "\n");
    ASSERT_TRUE(WaitForCount("travelfirst", ClientBound, 1, 90)) << Out("travelfirst") << Err("travelfirst");
    // A second start on the same machine would hand its command line to the
    // first copy: "NewWindow" makes it a player of its own.
    const pid_t Second = StartWithPipe("travelsecond", "", "-NewWindow -LOG");
    WriteInputTo("travelsecond", "CLIENT " + Address + "\n");
    ASSERT_TRUE(WaitForCount("travelsecond", ClientBound, 1, 90)) << Out("travelsecond") << Err("travelsecond");
    ASSERT_TRUE(WaitForCount("travelserver", ServerBound, 2, 30)) << Out("travelserver");

    // A map that does not exist is refused; the game goes on where it is.
    WriteInputTo("travelserver", "SERVER Nowhere_VS\n");
    EXPECT_TRUE(WaitForText(Root / "travelserver.out", "can't change map to Nowhere_VS", 30)) << Out("travelserver");

    // The server moves to the second map; it waits until both clients were
    // told where to, loads it, and takes them in again.
    WriteInputTo("travelserver", "SERVER Yard_VS\n");
    for (const std::string Client : {"travelfirst", "travelsecond"})
    {
        EXPECT_TRUE(WaitForCount(Client, ClientBound, 2, 90)) << Client << "\n" << Out(Client) << Err(Client);
        const std::string Text = Out(Client);
        const size_t Following = Text.find("PeerManager: the server is changing map");
        ASSERT_NE(Following, std::string::npos) << Text;
        const size_t Loaded = Text.find("Map loaded: Yard_VS", Following);
        ASSERT_NE(Loaded, std::string::npos) << Text;
        EXPECT_NE(Text.find(ClientBound, Loaded), std::string::npos) << Text;
        EXPECT_EQ(CountOf(Text, "PeerManager: the server is changing map"), 1u) << Text;
    }
    EXPECT_TRUE(WaitForCount("travelserver", ServerBound, 4, 30)) << Out("travelserver");
    const std::string ServerText = Out("travelserver");
    EXPECT_NE(ServerText.find("Map loaded: Yard_VS"), std::string::npos) << ServerText;
    EXPECT_GE(CountOf(ServerText, "creating player"), 4u) << ServerText;

    // A second change while the first is still under way replaces it: the
    // server never loads the first map, and both clients end on the second
    // (one that had taken the first is dropped and joins again).
    WriteInputTo("travelserver", "SERVER Entry_VS\nSERVER Depot_VS\n");
    EXPECT_TRUE(WaitForText(Root / "travelserver.out", "gives way to Depot_VS", 30)) << Out("travelserver");
    for (const std::string Client : {"travelfirst", "travelsecond"})
    {
        EXPECT_TRUE(WaitForCount(Client, ClientBound, 3, 90)) << Client << "\n" << Out(Client) << Err(Client);
        const std::string Text = Out(Client);
        const size_t Loaded = Text.rfind("Map loaded: ");
        ASSERT_NE(Loaded, std::string::npos) << Text;
        EXPECT_EQ(Text.compare(Loaded, 22, "Map loaded: Depot_VS ("), 0) << Text;
    }
    EXPECT_TRUE(WaitForCount("travelserver", ServerBound, 6, 30)) << Out("travelserver");
    EXPECT_EQ(Out("travelserver").find("Map loaded: Entry_VS"), std::string::npos) << Out("travelserver");

    // A joined client told to join the same server again leaves it and
    // joins anew (new keys, a new game connection); the other plays on.
    WriteInputTo("travelfirst", "CLIENT " + Address + "\n");
    EXPECT_TRUE(WaitForCount("travelfirst", ClientBound, 4, 90)) << Out("travelfirst");
    EXPECT_TRUE(WaitForCount("travelserver", ServerBound, 7, 30)) << Out("travelserver");
    EXPECT_EQ(CountOf(Out("travelsecond"), ClientBound), 3u) << Out("travelsecond");

    // One after the other: the copies share the settings files they save.
    WriteInputTo("travelfirst", "EXIT\n");
    EXPECT_EQ(WaitForExit(First, 60), 0) << Err("travelfirst");
    WriteInputTo("travelsecond", "EXIT\n");
    EXPECT_EQ(WaitForExit(Second, 60), 0) << Err("travelsecond");
    WriteInputTo("travelserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server, 60), 0) << Err("travelserver");
}

TEST_F(ServerTravelProcess, ClientsThatCannotFollowAMapChangeAreDroppedAndTheNextChangeWorks)
{
    const std::string ClientBound = "PeerManager: game connection of the server bound";
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("saveserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Join = "CLIENT 127.0.0.1:" + std::to_string(Port) + "\n";
    const pid_t Client = StartWithPipe("saveclient", "", "-LOG");
    WriteInputTo("saveclient", Join);
    ASSERT_TRUE(WaitForCount("saveclient", ClientBound, 1, 90)) << Out("saveclient") << Err("saveclient");

    // A saved game stays on the server's machine: the client is told it
    // can't follow and leaves; the server loads the save without it.
    WriteInputTo("saveserver", "SAVEGAME 1\n");
    ASSERT_TRUE(WaitForText(Root / "saveserver.out", "Game saved in slot 1", 30)) << Out("saveserver");
    WriteInputTo("saveserver", "SERVER ..\\Save\\Save1.usa?load\n");
    EXPECT_TRUE(WaitForText(Root / "saveclient.out", "it loaded a saved game", 60)) << Out("saveclient");
    EXPECT_TRUE(WaitForText(Root / "saveserver.out", "Map loaded: Save1", 60)) << Out("saveserver");
    EXPECT_TRUE(WaitForText(Root / "saveserver.out", "can't follow the server to", 5)) << Out("saveserver");

    // The next change is not held up by anything the last one left.
    WriteInputTo("saveserver", "SERVER Yard_VS\n");
    ASSERT_TRUE(WaitForText(Root / "saveserver.out", "Map loaded: Yard_VS", 60)) << Out("saveserver");

    // A client that stops answering while the server changes map is dropped
    // with the reason, and the change goes on without it.
    WriteInputTo("saveclient", Join);
    ASSERT_TRUE(WaitForCount("saveclient", ClientBound, 2, 90)) << Out("saveclient") << Err("saveclient");
    ASSERT_EQ(kill(Client, SIGSTOP), 0);
    WriteInputTo("saveserver", "SERVER Depot_VS\n");
    const bool Moved = WaitForCount("saveserver", "Map loaded: Depot_VS", 2, 90);
    kill(Client, SIGCONT);
    EXPECT_TRUE(Moved) << Out("saveserver");
    const std::string ServerText = Out("saveserver");
    EXPECT_TRUE(ServerText.find("timed out in state") != std::string::npos ||
                ServerText.find("no word from the peer") != std::string::npos)
        << ServerText;

    WriteInputTo("saveclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client, 60), 0) << Err("saveclient");
    WriteInputTo("saveserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server, 60), 0) << Err("saveserver");
}
