// The frame's end in the program: a client on the depot ends its frames
// through the lights and the post-process chain and writes their counts to
// its log when it shuts its device down (the lights it drew among them); a
// dedicated server draws nothing and so writes none.

#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class FrameEffectsProcess : public ChildProcessTest
{
protected:
    FrameEffectsProcess() : ChildProcessTest("") {}
    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
        ASSERT_TRUE(fs::exists(Root / "Packages" / "_Common" / "Depot_VS.mgx")) << DemoMapFolder();
    }
};

const std::regex ChainCounts("D3D9: ([0-9]+) post-process chains; the last drew ([0-9]+) passes, lit ([0-9]+) "
                             "lights \\(kind ([0-9]+)\\)");
} // namespace

TEST_F(FrameEffectsProcess, AClientEndsItsDepotFramesThroughTheChainAndLogsTheCounts)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Depot_VS (")) << Out("client") << Err("client");
    // Two shots, each written after a whole frame of the level was drawn.
    // On the OpenGL backend a shot counts once it shows the level (mostly
    // lit): a shot of the loading frames before it proves nothing.
    WaitForText(Root / "client.out", "D3D9: mode ");
    const bool OpenGL = Out("client").find("on the OpenGL backend") != std::string::npos;
    int Shots = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (Shots < 2 && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInput("SHOT\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
        Shots = 0;
        for (const fs::directory_entry& File : fs::directory_iterator(Root / "System"))
            if (File.path().filename().string().rfind("Shot", 0) == 0)
                Shots += !OpenGL || BitmapLitShare(File.path(), 800, 600) >= 0.5 ? 1 : 0;
    }
    EXPECT_GE(Shots, 2) << Out("client");
    WriteInput("EXIT\n");
    ASSERT_EQ(WaitForExit(Client), 0) << Err("client");

    // The device shuts down after the terminal's echo has gone: the counts
    // are in the log file.
    const std::string Text = Log("client");
    std::smatch Found;
    ASSERT_TRUE(std::regex_search(Text, Found, ChainCounts)) << Text;
    // Every drawn frame ends through the chain, not only the first one (the
    // frame that brings the level's resources to the device).
    EXPECT_GT(std::stoi(Found[1].str()), 1) << "a chain per drawn frame";
    EXPECT_GT(std::stoi(Found[2].str()), 0) << "the last chain drew its passes";
    EXPECT_EQ(std::stoi(Found[4].str()), 0) << "the normal view";
    // With an OpenGL context the frame goes through the G-buffer, and the
    // depot's lamps (the hall's lamp and shadow-casting spot, the store's
    // spot) light it.
    if (OpenGL)
    {
        EXPECT_GT(std::stoi(Found[3].str()), 0) << "the last frame lit no light";
    }
    RecordProperty("counts", Found[0].str());
}

TEST_F(FrameEffectsProcess, ADedicatedServerRunsNoFrameEffects)
{
    const pid_t Server = StartWithPipe("server", "", "Depot_VS.mgx -SERVER -LOG -nosound");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS (")) << Out("server") << Err("server");
    WriteInput("EXIT\n");
    ASSERT_EQ(WaitForExit(Server), 0) << Err("server");
    const std::string Text = Out("server");
    EXPECT_FALSE(std::regex_search(Text, ChainCounts)) << Text;
    EXPECT_EQ(Text.find("D3D9:"), std::string::npos) << "no render device on a server";
}
