// The versus menus in the running program: a player's menus host the map
// picked from the list as a listen server, a second player's menus join it,
// and Escape during play brings up the in-game page. Keys are typed on the
// copies' standard input as the devices would send them.

#include "ProgramProcessSupport.h"

#include <fstream>
#include <sstream>

namespace
{

class MenuVersusProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
        // The menu packages the build made, where the run script installs them.
        const fs::path Made = DemoMapFolder().parent_path() / "menus";
        if (!fs::exists(Made / "ProtoMenuDiagram.mpd"))
            GTEST_SKIP() << "the demo menu package is not built (target demo_menus)";
        fs::create_directories(Root / "Packages" / "_Common" / "Menus");
        for (const fs::directory_entry& File : fs::directory_iterator(Made))
            fs::copy_file(File.path(), Root / "Packages" / "_Common" / "Menus" / File.path().filename(),
                          fs::copy_options::overwrite_existing);
    }

    // The number of the copy's last drawn frame; -1 before its first.
    long DrawnFrame(const std::string& Name)
    {
        const FDrawnView View = AskDrawnView(Name);
        return View.Valid ? View.Frame : -1;
    }

    // Waits until the copy has drawn two frames after the one it drew when
    // asked: one whole menu tick has then seen what was typed before.
    bool WaitTwoFrames(const std::string& Name)
    {
        const long Start = DrawnFrame(Name);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < Deadline)
            if (DrawnFrame(Name) >= Start + 2)
                return true;
        return false;
    }

    // A key pressed and released in different frames: the menus read a
    // press in the tick after it and lose one released in the same frame.
    bool Press(const std::string& Name, const std::string& Key)
    {
        WriteInputTo(Name, "KEYDOWN " + Key + "\n");
        if (!WaitTwoFrames(Name))
            return false;
        WriteInputTo(Name, "KEYUP " + Key + "\n");
        return WaitTwoFrames(Name);
    }

    pid_t StartOnTheMapList(const std::string& Name, const std::string& Extra)
    {
        const pid_t Pid = StartWithPipe(Name, "", "-nosound -LOG " + Extra + "MENUPAGE=ProtoMenuDiagram.Versus.Maps");
        EXPECT_TRUE(WaitForText(Root / (Name + ".out"), "Menus: page Maps entered")) << Out(Name) << Err(Name);
        return Pid;
    }

    // Every ListOfServers entry names Address: the join item picks the entry
    // at the chosen map's number.
    void ListServers(const std::string& Address, int Count)
    {
        const fs::path Ini = Root / "System" / "Default.ini";
        std::ifstream In(Ini, std::ios::binary);
        std::stringstream Whole;
        Whole << In.rdbuf();
        std::string Text = Whole.str();
        const std::string Header = "[Core.System]\n";
        size_t At = Text.find(Header);
        if (At == std::string::npos)
        {
            Text += "\n" + Header;
            At = Text.size() - Header.size();
        }
        std::string Lines;
        for (int I = 0; I < Count; ++I)
            Lines += "ListOfServers=" + Address + "\n";
        Text.insert(At + Header.size(), Lines);
        std::ofstream(Ini, std::ios::binary) << Text;
    }
};

} // namespace

TEST_F(MenuVersusProcess, TheMapListHostsDepotASecondPlayerJoinsItAndEscapeOpensTheInGamePage)
{
    // The host: Enter on the list's one row (the loaded Depot_VS, map 3)
    // chooses it, the start item beside the list hosts it.
    const pid_t Host = StartOnTheMapList("host", "");
    ASSERT_TRUE(Press("host", "IK_Enter")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Right")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Enter")) << Out("host");
    ASSERT_TRUE(WaitForText(Root / "host.out", "Menus: runs \"SERVER Depot_VS?pawn=0?team=0?game=1\"")) << Out("host");
    ASSERT_TRUE(WaitForText(Root / "host.out", "PeerManager: the server is on Depot_VS")) << Out("host");
    const std::string Marker = "Network: listening on UDP port ";
    ASSERT_TRUE(WaitForText(Root / "host.out", Marker)) << Out("host");
    const std::string HostLog = Out("host");
    // The last port it logged: the one the listen server's driver holds.
    const int Port = std::atoi(HostLog.c_str() + HostLog.rfind(Marker) + Marker.size());
    ASSERT_GT(Port, 0) << HostLog;

    // The joiner: the same map chosen, then the join item (after the start
    // item in the line of buttons) joins the server its entry names.
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    ListServers(Address, 4);
    const pid_t Joiner = StartOnTheMapList("joiner", "-NewWindow ");
    ASSERT_TRUE(Press("joiner", "IK_Enter")) << Out("joiner");
    ASSERT_TRUE(Press("joiner", "IK_Right")) << Out("joiner");
    ASSERT_TRUE(Press("joiner", "IK_Up")) << Out("joiner");
    ASSERT_TRUE(Press("joiner", "IK_Enter")) << Out("joiner");
    ASSERT_TRUE(WaitForText(Root / "joiner.out", "Menus: runs \"CLIENT " + Address + "?pawn=0?team=0\""))
        << Out("joiner");
    ASSERT_TRUE(WaitForText(Root / "joiner.out", "PeerManager: game connection of the server bound"))
        << Out("joiner") << Out("host");

    // In play the menus are closed; Escape opens the in-game page.
    ASSERT_TRUE(Press("joiner", "IK_Escape")) << Out("joiner");
    EXPECT_TRUE(WaitForText(Root / "joiner.out", "Menus: page Ingame_Static_Main_Page entered")) << Out("joiner");

    for (const auto& [Name, Pid] : {std::pair{std::string("joiner"), Joiner}, std::pair{std::string("host"), Host}})
    {
        WriteInputTo(Name, "EXIT\n");
        EXPECT_EQ(WaitForExit(Pid), 0) << Err(Name);
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
    }
}

TEST_F(MenuVersusProcess, TheMapListOffersAMapThatIsNotLoadedAndHostsIt)
{
    // The client plays Depot_VS; Yard_VS is listed from the description
    // package alone (the second row). Choosing it and then the start item
    // (Down from the join item the row faces) hosts it.
    const pid_t Host = StartOnTheMapList("host", "");
    EXPECT_EQ(Out("host").find("Map loaded: Yard_VS"), std::string::npos) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Up")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Enter")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Right")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Down")) << Out("host");
    ASSERT_TRUE(Press("host", "IK_Enter")) << Out("host");
    ASSERT_TRUE(WaitForText(Root / "host.out", "Menus: runs \"SERVER Yard_VS?pawn=0?team=0?game=1\"")) << Out("host");
    EXPECT_TRUE(WaitForText(Root / "host.out", "PeerManager: the server is on Yard_VS")) << Out("host");
    WriteInputTo("host", "EXIT\n");
    EXPECT_EQ(WaitForExit(Host), 0) << Err("host");
    EXPECT_EQ(Err("host").find("AddressSanitizer"), std::string::npos) << Err("host");
}
