// The ECC: hacked, it shuts down and goes off, firing its outputs; a repair
// brings it back through a reboot; messages put it into a system error,
// shut it down or reset it; its queries answer the HUD and the AI.

#include "game/devices/ECC.h"

#include "engine/actor/ScriptMembers.h"
#include "game/actors/SmallActors.h"

#include "DeviceTestSupport.h"

namespace
{
class ECCTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        Skin = AECC::StaticClass();
        Box = SpawnDevice<AECC>(
            [this](AECC& E)
            {
                E.iHackTimeNeeded = 3;
                E.iShutDownTime = 1;
                E.iRepairTime = 2;
                E.iResetTime = 1;
                E.aRepairActions = {4, ECCAction_Trigger};
                E.aSkinsNormal = {Skin}; // shorter than the nine slots
                E.aOutputShutDownStart = Sends({u"ShutStart"});
                E.aOutputShutDownDone = Sends({u"ShutDone"});
                E.aOutputResetStart = Sends({u"ResetStart"});
                E.aOutputResetDone = Sends({u"ResetDone"});
            });
        ASSERT_NE(Box, nullptr);
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
    void HackFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
        {
            Box->AddHackTime(0.25f);
            Tick(0.25f);
        }
    }
    FName Is(const char16_t* Name) { return FName(Name); }

    UObject* Skin = nullptr;
    AECC* Box = nullptr;
};

// A spawned console is in the mercenaries' sight and hearing (a placed one:
// the depot's program test of a console in system error).
TEST_F(ECCTest, MercenariesSeeAndHearASpawnedConsole)
{
    EXPECT_EQ(Box->ActorFlags3 & (AF3_AIListened | AF3_AIPerceivable), AF3_AIListened | AF3_AIPerceivable);
}

TEST_F(ECCTest, AHackShutsItDownARepairRebootsIt)
{
    TickFor(1);
    ASSERT_EQ(State(Box), Is(u"sECC_ON"));
    EXPECT_GE(Box->GetSkinCount(), ECCSkinSlots);
    EXPECT_EQ(Box->GetSkin(0), Skin);
    ASSERT_NE(Box->m_IndicatorLights[0], nullptr);
    EXPECT_EQ(Box->m_IndicatorLights[0]->msLight.LightColor.G, 255);
    EXPECT_TRUE(Box->IsValidDeviceTarget());
    EXPECT_FALSE(Box->IsOffOrCompromised());

    HackFor(1);
    ASSERT_EQ(State(Box), Is(u"sECC_HACKING_ON"));
    EXPECT_TRUE(Box->IsHackingOrSystemError());
    EXPECT_TRUE(Box->IsShuttingDownForDisplay());
    HackFor(6); // half-way: the first light turns red
    EXPECT_EQ(Box->iVisualPhase, 1);
    EXPECT_EQ(Box->m_IndicatorLights[0]->msLight.LightColor.R, 255);
    HackFor(6);
    ASSERT_EQ(State(Box), Is(u"sECC_SHUTING_DOWN"));
    EXPECT_EQ(Box->iOutputEventCount, 1);
    TickFor(5);
    ASSERT_EQ(State(Box), Is(u"sECC_OFF"));
    EXPECT_EQ(Box->iOutputEventCount, 2);
    EXPECT_TRUE(Box->IsOffForDisplay());
    EXPECT_FALSE(Box->IsValidDeviceTarget());
    EXPECT_TRUE(IsInteractionOffered(Box, ECCInteraction_Repair));

    // The repair: its action list, its trigger step, the reboot.
    AActor* User = Spawn(TestActorClass());
    EXPECT_EQ(Box->NextInteractionStep(User, ECCInteraction_Repair), 4);
    EXPECT_EQ(Box->NextInteractionStep(User, ECCInteraction_Repair), ECCAction_Trigger);
    ASSERT_EQ(State(Box), Is(u"sECC_REPAIRING_OFF"));
    EXPECT_TRUE(Box->IsRebootingForDisplay());
    TickFor(9);
    ASSERT_EQ(State(Box), Is(u"sECC_RESETING"));
    EXPECT_EQ(Box->iOutputEventCount, 3);
    TickFor(5);
    EXPECT_EQ(State(Box), Is(u"sECC_ON"));
    EXPECT_EQ(Box->iOutputEventCount, 4);
    EXPECT_FLOAT_EQ(Box->fHackTime, 0.0f);
}

TEST_F(ECCTest, MessagesRaiseASystemErrorWhoseHackStartsFromZero)
{
    TickFor(1);
    Box->NotifySMS(0);
    ASSERT_EQ(State(Box), Is(u"sECC_SYSTEM_ERROR"));
    EXPECT_EQ(Box->iErrorMessageCount, 1);
    // The count is a declared member: the mercenaries' knowledge reads it by name.
    const int32_t* Count = ScriptMembers::IntMember(Box, u"iErrorMessageCount");
    ASSERT_NE(Count, nullptr);
    EXPECT_EQ(*Count, 1);
    EXPECT_EQ(Box->m_IndicatorLights[1]->msLight.LightColor.R, 255);
    EXPECT_EQ(Box->m_IndicatorLights[1]->msLight.LightColor.G, 255);
    HackFor(1);
    ASSERT_EQ(State(Box), Is(u"sECC_HACKING_SYS_ERROR"));
    // Message 1 here turns it into an ordinary hack.
    Box->NotifySMS(1);
    EXPECT_EQ(State(Box), Is(u"sECC_HACKING_ON"));
    // A second without hack time: back on, the time cleared.
    TickFor(5);
    EXPECT_EQ(State(Box), Is(u"sECC_ON"));
    EXPECT_FLOAT_EQ(Box->fHackTime, 0.0f);
    Box->NotifySMS(2);
    EXPECT_EQ(State(Box), Is(u"sECC_RESETING"));
}

TEST_F(ECCTest, ZeroTimesNeitherDivideNorStallTheCycle)
{
    Box->iHackTimeNeeded = 0;
    Box->iShutDownTime = 0;
    Box->iRepairTime = 0;
    Box->iResetTime = 0;
    EXPECT_FLOAT_EQ(Box->GetHackPercent(), 100.0f);
    Box->NotifySMS(1);
    ASSERT_EQ(State(Box), Is(u"sECC_SHUTING_DOWN"));
    TickFor(1);
    ASSERT_EQ(State(Box), Is(u"sECC_OFF"));
    Box->NotifyCustomEvent(ECCInteraction_Repair);
    ASSERT_EQ(State(Box), Is(u"sECC_REPAIRING_OFF"));
    TickFor(1);
    EXPECT_EQ(State(Box), Is(u"sECC_RESETING"));
    TickFor(1);
    EXPECT_EQ(State(Box), Is(u"sECC_ON"));
}
} // namespace
