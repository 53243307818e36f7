// The depot's projector in the program: a client attaches the hall's
// projector when play begins (the BSP surfaces and the crate under it hold
// its record) and draws its footprints on the crate and on the floor and
// wall as decal batches; a dedicated server attaches nothing.

#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class ProjectorProcess : public ChildProcessTest
{
protected:
    ProjectorProcess() : ChildProcessTest("") {}
    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
        ASSERT_TRUE(fs::exists(Root / "Packages" / "_Common" / "Depot_VS.mgx")) << DemoMapFolder();
    }
};

const std::regex Attached("Projector proj_crate_mark: attached, held by ([0-9]+) surfaces and actors");
const std::regex Drawn("Projectors: [0-9]+ requests waiting; ([0-9]+) decal batches drawn with ([0-9]+) footprints");
const std::regex OnSurfaces("Projectors: ([0-9]+) footprints on BSP surfaces");
} // namespace

TEST_F(ProjectorProcess, AClientAttachesTheHallsProjectorAndDrawsItsFootprint)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Depot_VS (")) << Out("client") << Err("client");
    // Asked again until the answer shows the record held and a footprint
    // drawn (frames go on meanwhile).
    int HeldBy = 0;
    int Batches = 0;
    int Footprints = 0;
    int OnBsp = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((Footprints == 0 || OnBsp == 0) && std::chrono::steady_clock::now() < Deadline)
    {
        WriteInput("PROJECTORS\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
        const std::string Text = Out("client");
        const size_t At = Text.rfind("Projector proj_crate_mark:");
        const std::string Last = At == std::string::npos ? std::string() : Text.substr(At);
        std::smatch Found;
        if (!std::regex_search(Last, Found, Attached))
            continue;
        HeldBy = std::stoi(Found[1].str());
        if (std::regex_search(Last, Found, Drawn))
        {
            Batches = std::stoi(Found[1].str());
            Footprints = std::stoi(Found[2].str());
        }
        if (std::regex_search(Last, Found, OnSurfaces))
            OnBsp = std::stoi(Found[1].str());
    }
    ASSERT_GT(Footprints, 0) << Out("client") << Err("client");
    // The BSP surfaces the frustum reaches and the crate's footprint.
    EXPECT_GE(HeldBy, 2);
    EXPECT_GT(Batches, 0);
    EXPECT_GT(OnBsp, 0); // the floor and the wall under it
    WriteInput("EXIT\n");
    ASSERT_EQ(WaitForExit(Client), 0) << Err("client");
}

TEST_F(ProjectorProcess, ADedicatedServerAttachesNoProjector)
{
    const pid_t Server = StartWithPipe("server", "", "-SERVER -LOG");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Map loaded: Depot_VS (")) << Out("server");
    WriteInput("PROJECTORS\n");
    ASSERT_TRUE(WaitForText(Root / "server.out", "Projectors: 0 requests waiting; 0 decal batches")) << Out("server");
    EXPECT_NE(Out("server").find("Projector proj_crate_mark: not attached"), std::string::npos) << Out("server");
    WriteInput("EXIT\n");
    ASSERT_EQ(WaitForExit(Server), 0) << Err("server");
}
