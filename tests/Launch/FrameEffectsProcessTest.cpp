// The frame's end in the program: a client on the depot ends its frames
// through the lights and the post-process chain and writes their counts to
// its log when it shuts its device down (the lights it drew among them),
// and the hall's lamp brightens the hall's surfaces in its picture; a
// dedicated server draws nothing and so writes none.

#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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

// The hall's lamp hangs under the hall's ceiling, 512 units before the wall
// the hall shares with the store's doorway. The view from the player's start
// in the hall looks along +X at that wall, with the ceiling above it and the
// floor below; a surface stored facing out of its room takes no light from
// its own room's lamps and keeps the ambient colour. Each of the three is
// brighter with the lamp on than once the lamp is switched off. The scene
// reaches the picture as drawn, so no exposure adapts between the shots.
TEST_F(FrameEffectsProcess, TheHallsLampLightsItsCeilingDoorwayWallAndFloor)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Depot_VS (")) << Out("client") << Err("client");
    ASSERT_TRUE(WaitForText(Root / "client.out", "D3D9: mode ")) << Out("client") << Err("client");
    if (Out("client").find("on the OpenGL backend") == std::string::npos)
    {
        WriteInput("EXIT\n");
        WaitForExit(Client);
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    // Columns 320 to 480 of the 800 x 600 picture show these surfaces from
    // either of the hall's two starts (Y -256 or 256). The lamp hangs just
    // under the ceiling, whose part in view it lights at a grazing angle:
    // that part gains least.
    const struct
    {
        const char* What;
        int32_t Top, Bottom;
        double Gain;
    } Regions[] = {{"the hall's ceiling", 0, 40, 1.5},
                   {"the hall's side of the doorway wall", 128, 180, 10.0},
                   {"the hall's floor", 420, 600, 10.0}};
    constexpr size_t Floor = 2;
    // Shots until one is accepted: its regions' brightness, or none when
    // no shot passes before the deadline.
    const auto ShotUntil = [&](const auto& Accept)
    {
        std::vector<double> Found;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (Found.empty() && std::chrono::steady_clock::now() < Deadline)
        {
            WriteInput("SHOT\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
            for (const fs::directory_entry& File : fs::directory_iterator(Root / "System"))
            {
                if (File.path().filename().string().rfind("Shot", 0) != 0)
                    continue;
                std::vector<double> Brightness;
                for (const auto& Region : Regions)
                    Brightness.push_back(
                        BitmapRegionBrightness(File.path(), 800, 600, 320, Region.Top, 480, Region.Bottom));
                if (Found.empty() && Accept(File.path(), Brightness))
                    Found = Brightness;
                fs::remove(File.path());
            }
        }
        return Found;
    };
    // A shot of the level drawn (mostly lit, not a loading frame) with the lamp on.
    const std::vector<double> On = ShotUntil([](const fs::path& File, const std::vector<double>&)
                                             { return BitmapLitShare(File, 800, 600) >= 0.8; });
    ASSERT_FALSE(On.empty()) << Out("client");
    // The lamp off: the first shot whose floor has lost the lamp's light.
    WriteInput("SET3 Actor light_hall LightType 0\n");
    const std::vector<double> Off = ShotUntil([&](const fs::path&, const std::vector<double>& Brightness)
                                              { return Brightness[Floor] < On[Floor] - 10.0; });
    ASSERT_FALSE(Off.empty()) << "the lamp did not go off; the floor's brightness is " << On[Floor];
    for (size_t I = 0; I < std::size(Regions); ++I)
        EXPECT_GT(On[I], Off[I] + Regions[I].Gain)
            << Regions[I].What << ": " << On[I] << " with the lamp, " << Off[I] << " without";
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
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
