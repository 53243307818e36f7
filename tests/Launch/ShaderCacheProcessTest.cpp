// A client asked to draw through the vertex shaders its device generates
// (MARROWGATE_GENERATED_SHADERS=1): a first run over an empty data folder
// compiles them and writes their cache files, a second run reads every one
// of them back and compiles none.

#include "ChildProcessSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>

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
        setenv("MARROWGATE_GENERATED_SHADERS", "1", 1);
    }
    void TearDown() override
    {
        unsetenv("MARROWGATE_GENERATED_SHADERS");
        if (SavedDataHome.empty())
            unsetenv("MARROWGATE_DATA_HOME");
        else
            setenv("MARROWGATE_DATA_HOME", SavedDataHome.c_str(), 1);
        ChildProcessTest::TearDown();
    }

    // Runs the client on the depot until its device reported the shaders of
    // the first frames; the (compiled, read) counts of its last report.
    std::pair<int, int> RunClient(const std::string& Name)
    {
        const pid_t Client = StartWithPipe(Name, "", "Depot_VS.mgx?Name=Tester -nosound -LOG");
        EXPECT_TRUE(WaitForText(Root / (Name + ".out"), "Map loaded: Depot_VS (")) << Out(Name) << Err(Name);
        EXPECT_TRUE(WaitForText(Root / (Name + ".out"), "read from cache files")) << Out(Name) << Err(Name);
        // A few frames more, so the level's own materials have been drawn.
        WriteInput("SHOT\n");
        WaitForText(Root / (Name + ".out"), "Shot", 30);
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
};
} // namespace

TEST_F(ShaderCacheProcess, ASecondClientReadsEveryShaderTheFirstCompiled)
{
    const auto [FirstCompiled, FirstRead] = RunClient("first");
    EXPECT_GT(FirstCompiled, 0) << Out("first");
    EXPECT_TRUE(fs::exists(Root / "data" / "ShaderCache" / "vsb")) << "generated vertex shaders were written";

    const auto [SecondCompiled, SecondRead] = RunClient("second");
    EXPECT_EQ(SecondCompiled, 0) << Out("second");
    EXPECT_GT(SecondRead, 0) << Out("second");
    (void)FirstRead;
}
