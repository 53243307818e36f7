// The Secret mode's round clock: its per-frame step gathers the frame times
// and, once more than a second has gathered, sets the elapsed time from the
// level's clock and starts gathering again.

#include "SpecificLevelTest.h"
#include "engine/LevelTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/versus/VersusGameInfo.h"

#include <gtest/gtest.h>

namespace
{
class SecretClockTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
    }
};

TEST_F(SecretClockTest, TheElapsedTimeFollowsTheLevelsClockOncePerGatheredSecond)
{
    auto* Game = static_cast<AMGXGI_Secret*>(Spawn(AMGXGI_Secret::StaticClass()));
    ASSERT_NE(Game, nullptr);
    Info->Game = Game;
    Game->GameStartTime = 10.0f;
    Game->ElapsedTime = 0.0f;
    Game->ClockAccumulator = 0.0f;

    struct FStep
    {
        float Delta;
        float LevelTime;
        float Elapsed; // after the step
    } const Steps[] = {
        {0.5f, 20.0f, 0.0f},   // 0.5 s gathered: not yet
        {0.5f, 21.0f, 0.0f},   // exactly 1 s: still not more than a second
        {0.1f, 22.0f, 12.0f},  // 1.1 s: level time minus the start
        {0.75f, 30.0f, 12.0f}, // gathering restarted at 0
        {0.5f, 31.5f, 21.5f},
    };
    for (const FStep& Step : Steps)
    {
        Info->TimeSeconds = Step.LevelTime;
        Game->GameTick(Step.Delta);
        EXPECT_FLOAT_EQ(Game->ElapsedTime, Step.Elapsed) << Step.LevelTime;
    }
    EXPECT_FLOAT_EQ(Game->ClockAccumulator, 0.0f);
}
} // namespace
