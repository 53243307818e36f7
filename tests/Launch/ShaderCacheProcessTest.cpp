// A client drawing on the OpenGL backend (EGL without a display) draws every
// pass through the vertex shaders its device generates and the materials'
// pixel shaders: its picture of the depot is no black frame; a first run
// over an empty data folder compiles the shaders and writes their cache
// files, a second run reads every one of them back and compiles none.
// With the generated shaders switched off the fixed pipeline draws the
// same level in its materials' colours, not in one flat colour.

#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <chrono>

namespace
{
class ShaderCacheProcess : public ChildProcessTest
{
protected:
    ShaderCacheProcess() : ChildProcessTest("") {}

    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
        ASSERT_TRUE(fs::exists(Root / "Packages" / "_Common" / "Depot_VS.mgx")) << DemoMapFolder();
        // The children keep their data folder (and so their shader cache)
        // inside this test's folder.
        if (const char* Saved = std::getenv("MARROWGATE_DATA_HOME"))
            SavedDataHome = Saved;
        setenv("MARROWGATE_DATA_HOME", (Root / "data").c_str(), 1);
        DriverLeaks = std::make_unique<FDriverLeakSuppressions>(Root);
    }
    void TearDown() override
    {
        DriverLeaks.reset();
        if (SavedDataHome.empty())
            unsetenv("MARROWGATE_DATA_HOME");
        else
            setenv("MARROWGATE_DATA_HOME", SavedDataHome.c_str(), 1);
        ChildProcessTest::TearDown();
    }

    // Pictures of the level's frames (its own materials drawn by then),
    // until one is lit or a minute has passed: the summary of the best lit
    // one (NearColours as SummarizeBitmap takes them, tolerance 8).
    FShotSummary TakeLitPicture(std::initializer_list<FShotRgb> NearColours)
    {
        FShotSummary Best;
        Best.LitShare = -1.0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Best.LitShare <= 0.0 && std::chrono::steady_clock::now() < Deadline)
        {
            for (const fs::directory_entry& File : fs::directory_iterator(Root / "System"))
                if (File.path().filename().string().rfind("Shot", 0) == 0)
                    fs::remove(File.path());
            WriteInput("SHOT\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
            for (const fs::directory_entry& File : fs::directory_iterator(Root / "System"))
                if (File.path().filename().string().rfind("Shot", 0) == 0 && File.path().extension() == ".bmp")
                {
                    const FShotSummary Summary = SummarizeBitmap(File.path(), 800, 600, NearColours, 8);
                    if (Summary.Valid && Summary.LitShare > Best.LitShare)
                        Best = Summary;
                }
        }
        return Best;
    }

    // Runs the client on the depot until its device reported the shaders of
    // the first frames and a picture was taken; the (compiled, read) counts
    // of its last report. LitShare: the best lit share of its pictures.
    std::pair<int, int> RunClient(const std::string& Name, double& LitShare)
    {
        const pid_t Client = StartWithPipe(Name, "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
        EXPECT_TRUE(WaitForText(Root / (Name + ".out"), "Map loaded: Depot_VS (")) << Out(Name) << Err(Name);
        EXPECT_TRUE(WaitForText(Root / (Name + ".out"), "read from cache files")) << Out(Name) << Err(Name);
        LitShare = TakeLitPicture({}).LitShare;
        WriteInput("EXIT\n");
        EXPECT_EQ(WaitForExit(Client), 0) << Err(Name);
        const std::string Text = Out(Name);
        const std::regex Pattern("D3D9: ([0-9]+) shaders compiled, ([0-9]+) read from cache files");
        std::pair<int, int> Last{-1, -1};
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Last = {std::stoi((*It)[1].str()), std::stoi((*It)[2].str())};
        return Last;
    }

    std::string SavedDataHome;
    std::unique_ptr<FDriverLeakSuppressions> DriverLeaks;
};
} // namespace

TEST_F(ShaderCacheProcess, ASecondClientReadsEveryShaderTheFirstCompiled)
{
    double FirstPicture = -1.0, SecondPicture = -1.0;
    const auto [FirstCompiled, FirstRead] = RunClient("first", FirstPicture);
    EXPECT_GT(FirstCompiled, 0) << Out("first");
    EXPECT_GT(FirstPicture, 0.0) << "the level drawn through generated shaders shows in the picture";
    EXPECT_TRUE(fs::exists(Root / "data" / "ShaderCache" / "vsb")) << "generated vertex shaders were written";

    const auto [SecondCompiled, SecondRead] = RunClient("second", SecondPicture);
    EXPECT_EQ(SecondCompiled, 0) << Out("second");
    EXPECT_GT(SecondPicture, 0.0) << "shaders read from their cache files draw the same level";
    EXPECT_GT(SecondRead, 0) << Out("second");
    (void)FirstRead;
}

TEST_F(ShaderCacheProcess, WithoutGeneratedShadersTheFixedPipelineDrawsTheLevelInItsColours)
{
    setenv("MARROWGATE_GENERATED_SHADERS", "0", 1);
    const pid_t Client = StartWithPipe("fixed", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    EXPECT_TRUE(WaitForText(Root / "fixed.out", "Map loaded: Depot_VS (")) << Out("fixed") << Err("fixed");
    const FShotSummary Picture = TakeLitPicture({{255, 255, 255}});
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("fixed");
    unsetenv("MARROWGATE_GENERATED_SHADERS");

    ASSERT_TRUE(Picture.Valid) << Out("fixed");
    EXPECT_GT(Picture.LitShare, 0.0) << "the level shows in the picture";
    // A stage chain left disabled draws every surface in the vertex colour:
    // a white picture wherever the level is.
    EXPECT_LT(Picture.NearColoursShare, 0.5) << "white share " << Picture.NearColoursShare;
    EXPECT_FALSE(fs::exists(Root / "data" / "ShaderCache" / "vsb")) << "no generated vertex shader was made";
}
