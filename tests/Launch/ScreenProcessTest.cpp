// The screens a player sees while the game thread is busy, seen from outside
// the program: a client started with the demo screen content opens on the
// start-up screen (rating page, then both intros) once its render device has
// a mode, and shows the map loading screen while it loads the map of the
// server it joins and while it travels to another map of its own; a
// dedicated server has no screen at all.
// (The client's first map, its local one, loads before the render device's
// first mode set, so no screen can cover that load.)

#include "ProgramProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
class ScreenProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        // The movies, pictures and fonts the build made, where the run script
        // installs them.
        const fs::path Made = DemoMapFolder().parent_path() / "screens";
        ASSERT_TRUE(fs::exists(Made / "Video" / "Intro.bik")) << Made;
        for (const char* Folder : {"Video", "LoadingScreen"})
            fs::copy(Made / Folder, Root / "Packages" / "_Common" / Folder,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The position of the first line from From on that holds Text; npos when none.
    static size_t FindFrom(const std::vector<std::string>& Lines, const std::string& Text, size_t From)
    {
        for (size_t I = From; I < Lines.size(); ++I)
            if (Lines[I].find(Text) != std::string::npos)
                return I;
        return std::string::npos;
    }

    // Waits until the copy's output holds Text Count times.
    bool WaitForCount(const std::string& Name, const std::string& Text, size_t Count, int Seconds = 120)
    {
        for (int Tick = 0; Tick < Seconds * 10; ++Tick)
        {
            const std::string Output = Out(Name);
            size_t Found = 0;
            for (size_t At = Output.find(Text); At != std::string::npos; At = Output.find(Text, At + Text.size()))
                ++Found;
            if (Found >= Count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static std::vector<std::string> LinesOf(const std::string& Text)
    {
        std::vector<std::string> Lines;
        std::istringstream Stream(Text);
        for (std::string Line; std::getline(Stream, Line);)
            Lines.push_back(Line);
        return Lines;
    }

    // Each text found after the one before it; the position of the last, or
    // npos (with a failure naming the missing text) when one is missing.
    static size_t ExpectSequence(const std::vector<std::string>& Lines, const std::vector<std::string>& Texts,
                                 size_t From = 0)
    {
        size_t At = From;
        for (const std::string& Text : Texts)
        {
            const size_t Found = FindFrom(Lines, Text, At);
            if (Found == std::string::npos)
            {
                ADD_FAILURE() << "no \"" << Text << "\" after line " << At;
                return std::string::npos;
            }
            At = Found + 1;
        }
        return At - 1;
    }
};
} // namespace

// A client started as the run script starts one (no address: it enters its
// local map), then sent to a dedicated server once its start-up screen ended.
TEST_F(ScreenProcess, AClientShowsTheStartupScreenThenLoadsTheServersMapBehindTheLoadingScreen)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("server", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client = StartWithPipe("client", "", "-nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Screen: ended", 120)) << Out("client") << Err("client");
    WriteInputTo("client", "CLIENT 127.0.0.1:" + std::to_string(Port) + "?Name=Ann\n");
    ASSERT_TRUE(WaitForText(Root / "client.out", "PeerManager: game connection of the server bound", 120))
        << Out("client") << Err("client");
    WriteInputTo("client", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
    WriteInputTo("server", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("server");

    const std::vector<std::string> Lines = LinesOf(Out("client"));
    SCOPED_TRACE(Out("client"));
    // The launcher leaves the start-up request; the first mode set shows it:
    // the rating page of the language, the intro that plays once, the one
    // that loops, and its end once the engine asks for it.
    const size_t StartupEnd =
        ExpectSequence(Lines, {"Start-up screen requested: rating page, intros", "Screen: start-up screen started (",
                               "Start-up screen: rating page ..\\Packages\\_Common\\LoadingScreen\\PC\\esrb_",
                               "Start-up screen: intro ..\\Packages\\_Common\\Video\\Intro.bik",
                               "Start-up screen: intro ..\\Packages\\_Common\\Video\\Intro2.bik", "Screen: ended"});
    ASSERT_NE(StartupEnd, std::string::npos);
    EXPECT_EQ(FindFrom(Lines, "Start-up screen: no intro", 0), std::string::npos);
    // Joining loads the server's map behind the map loading screen, which
    // ends once the map is in.
    const size_t Join = FindFrom(Lines, "PeerManager: joined the server; loading", StartupEnd);
    ASSERT_NE(Join, std::string::npos);
    ExpectSequence(Lines, {"Screen: loading screen started (", "Map loaded: Depot_VS", "Screen: ended"}, Join);
    EXPECT_EQ(FindFrom(Lines, "Screen: ended on a lost device", 0), std::string::npos);

    // A dedicated server has no device and shows nothing.
    EXPECT_EQ(Out("server").find("Screen:"), std::string::npos) << Out("server");
    EXPECT_EQ(Out("server").find("Start-up screen"), std::string::npos) << Out("server");
}

// A listen game that changes its own map (the console's SERVER) loads the
// new map behind the map loading screen, as a joined map is.
TEST_F(ScreenProcess, ALocalTravelLoadsTheNewMapBehindTheLoadingScreen)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "-nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Screen: ended", 120)) << Out("client") << Err("client");
    WriteInputTo("client", "SERVER Yard_VS\n");
    // The start-up screen's end, then the loading screen's.
    ASSERT_TRUE(WaitForCount("client", "Screen: ended", 2)) << Out("client") << Err("client");
    // Once more onto the map it came from.
    WriteInputTo("client", "SERVER Depot_VS\n");
    ASSERT_TRUE(WaitForCount("client", "Screen: ended", 3)) << Out("client") << Err("client");
    WriteInputTo("client", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");

    const std::vector<std::string> Lines = LinesOf(Out("client"));
    SCOPED_TRACE(Out("client"));
    const size_t StartupEnd = FindFrom(Lines, "Screen: ended", 0);
    ASSERT_NE(StartupEnd, std::string::npos);
    const size_t ToYard = ExpectSequence(Lines,
                                         {"PeerManager: the server changes map to Yard_VS",
                                          "Screen: loading screen started (", "Map loaded: Yard_VS", "Screen: ended"},
                                         StartupEnd + 1);
    ASSERT_NE(ToYard, std::string::npos);
    ExpectSequence(Lines,
                   {"PeerManager: the server changes map to Depot_VS", "Screen: loading screen started (",
                    "Map loaded: Depot_VS", "Screen: ended"},
                   ToYard + 1);
    EXPECT_EQ(FindFrom(Lines, "Screen: ended on a lost device", 0), std::string::npos);
}
