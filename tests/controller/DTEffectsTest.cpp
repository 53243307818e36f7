// The drop-tech effect list of the level's game: the two setters cancel a
// matching record of the other kind or append their own, and records run
// out after four seconds where the level has authority (a client keeps
// none of its own to expire).

#include "ControllerTestSupport.h"

#include "controller/states/DTEffects.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

#include <gtest/gtest.h>

using namespace DTEffects;

namespace
{
class DTEffectsTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ResetDTEffects();
        Attacker = SpawnPlayer(false, 0.0f, 0.0f);
        Victim = SpawnPlayer(true, 100.0f, 0.0f);
        Level = Attacker->OwningLevel;
        Info = Level->GetLevelInfoActor();
        Info->Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
    }
    void TearDown() override
    {
        Info->Game = nullptr;
        ResetDTEffects();
        ControllerTest::TearDown();
    }
    std::vector<uint32_t> Flags()
    {
        std::vector<uint32_t> Out;
        for (const FDTEffect& R : DTEffectsOf(Level))
            Out.push_back(R.Flags);
        return Out;
    }

    APawn* Attacker = nullptr;
    APawn* Victim = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
};

TEST_F(DTEffectsTest, EachSetterCancelsAMatchingRecordOfTheOtherOrAddsItsOwn)
{
    using V = std::vector<uint32_t>;
    SetDTEffect(Attacker, Victim, false);
    EXPECT_EQ(Flags(), V{0u});
    ToggleDTEffect(Attacker, Victim);
    EXPECT_EQ(Flags(), V{}) << "the toggle cancels the grab test's record";
    ToggleDTEffect(Attacker, Victim);
    EXPECT_EQ(Flags(), V{DTE_SecondKind});
    ToggleDTEffect(Victim, Attacker);
    EXPECT_EQ(Flags(), (V{DTE_SecondKind, DTE_SecondKind})) << "another pair is another record";
    SetDTEffect(Attacker, Victim, true);
    EXPECT_EQ(Flags(), V{DTE_SecondKind}) << "the setter cancels the pair's toggled record";
    SetDTEffect(Attacker, Victim, true);
    EXPECT_EQ(Flags(), (V{DTE_SecondKind, DTE_SecondKind | DTE_Persistent}));
    // A persistent record is cancelled by neither.
    SetDTEffect(Attacker, Victim, true);
    EXPECT_EQ(DTEffectsOf(Level).size(), 3u);

    // A level without a game keeps none.
    Info->Game = nullptr;
    SetDTEffect(Attacker, Victim, false);
    EXPECT_TRUE(DTEffectsOf(Level).empty());
}

TEST_F(DTEffectsTest, RecordsRunOutAfterFourSecondsWhereTheLevelHasAuthority)
{
    Info->TimeSeconds = 10.0f;
    SetDTEffect(Attacker, Victim, false);
    SetDTEffect(Attacker, Victim, true);
    ToggleDTEffect(Victim, Attacker);
    Info->TimeSeconds = 12.0f;
    SetDTEffect(Attacker, Victim, true);

    Info->TimeSeconds = 14.0f;
    ExpireDTEffects(Level);
    EXPECT_EQ(DTEffectsOf(Level).size(), 4u) << "four seconds exactly is not older";

    Info->TimeSeconds = 14.5f;
    Info->NetMode = NetMode_Client;
    ExpireDTEffects(Level);
    EXPECT_EQ(DTEffectsOf(Level).size(), 4u) << "a client expires nothing";

    Info->NetMode = NetMode_DedicatedServer;
    ExpireDTEffects(Level);
    ASSERT_EQ(DTEffectsOf(Level).size(), 1u);
    EXPECT_EQ(DTEffectsOf(Level)[0].Pawn, Attacker);
    EXPECT_FLOAT_EQ(DTEffectsOf(Level)[0].Time, 12.0f);

    // The level's tick reaches them through the controller services.
    Info->TimeSeconds = 20.0f;
    GEngineServices.Controllers->ExpirePendingKnockouts(Level);
    EXPECT_TRUE(DTEffectsOf(Level).empty());
    Info->NetMode = NetMode_Standalone;
}
} // namespace
