// "NPC DEBUG" in the running program: a player's game on the depot draws no
// mercenary overlay until the switch is on; then each mercenary's path,
// view cone and movement lines reach the render interface (the log tells
// how many lines each overlay handed over the first time).

#include "ChildProcessSupport.h"
#include "ShotPicture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
class AIDebugOverlayProcess : public ChildProcessTest
{
protected:
    AIDebugOverlayProcess() : ChildProcessTest("") {}
    void SetUp() override
    {
        ChildProcessTest::SetUp();
        UseShippedData();
        ASSERT_TRUE(fs::exists(Root / "Packages" / "_Common" / "Depot_VS.mgx")) << DemoMapFolder();
    }
};
} // namespace

TEST_F(AIDebugOverlayProcess, NPCDebugDrawsEachMercenarysOverlayLines)
{
    const FDriverLeakSuppressions DriverLeaks(Root);
    const pid_t Client = StartWithPipe("client", "", "Depot_VS.mgx?Name=Tester -nosound -LOG -GRAPHICS=OpenGL");
    ASSERT_TRUE(WaitForText(Root / "client.out", "Map loaded: Depot_VS (")) << Out("client") << Err("client");
    ASSERT_TRUE(WaitForText(Root / "client.out", "D3D9: mode ")) << Out("client") << Err("client");
    // Frames are being drawn and the mercenaries think (their orders are in
    // the log): no overlay yet.
    ASSERT_TRUE(WaitForText(Root / "client.out", "AI: merc_")) << Out("client");
    EXPECT_EQ(Out("client").find("debug overlay"), std::string::npos) << Out("client");

    WriteInput("NPC DEBUG\n");
    ASSERT_TRUE(WaitForText(Root / "client.out", "debug overlay draws")) << Out("client");
    // Both of the depot's mercenaries get their overlay, each at least its
    // view axis, the four edges of its view cone, its look and its facing.
    for (const char* Name : {"merc_hall_AI", "merc_door_AI"})
        EXPECT_TRUE(WaitForText(Root / "client.out", std::string("AI: ") + Name + " debug overlay draws", 30))
            << Name << "\n"
            << Out("client");
    const std::string Text = Out("client");
    const std::regex Drawn(R"(AI: (merc_[a-z]+_AI) debug overlay draws ([0-9]+) lines)");
    for (std::sregex_iterator It(Text.begin(), Text.end(), Drawn), End; It != End; ++It)
        EXPECT_GE(std::stoi((*It)[2].str()), 7) << (*It)[0].str();
    // The game's canvas has no font here: the overlay's text is left out
    // rather than warned of line by line.
    EXPECT_EQ(Text.find("StrLen: No font"), std::string::npos) << Text;
    WriteInput("EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("client");
}
