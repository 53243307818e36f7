// A hacking panel wired by event names to a light, a door and a breaker: the
// hack's outputs switch all three, and the light's levels follow its states.

#include "game/devices/CircuitBreaker.h"
#include "game/devices/Door.h"
#include "game/devices/HackingPanel.h"
#include "game/devices/Light.h"

#include "DeviceTestSupport.h"

namespace
{
class WiringTest : public DeviceLevelTest
{
protected:
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
    ALight* SpawnLight(float Brightness)
    {
        return SpawnDevice<ALight>(
            [Brightness](ALight& L)
            {
                L.msLight.LightMultiplier = Brightness;
                L.bInitialLightSaved = false; // as the level placed it
                L.aInputEvents2 = Hears({u"Hacked"});
                L.aInputEvents3 = Hears({u"Repaired"});
                L.aInputEvents4 = Hears({u"Stick"});
                L.aInputEvents5 = Hears({u"Destroy"});
            });
    }
};

TEST_F(WiringTest, AHackedPanelSwitchesTheLightTheDoorAndTheBreaker)
{
    ALight* Lamp = SpawnLight(2.0f);
    auto* Door = SpawnDevice<ADoor>(
        [](ADoor& D)
        {
            D.iTeam = 5; // nobody's team: only the hack opens it
            D.aInputEvents0 = Hears({u"Hacked"});
            D.aInputEvents1 = Hears({u"Repaired"});
            D.Motion.fOpeningTime = 0.5f;
            D.Motion.fClosingTime = 0.5f;
        });
    auto* Breaker = SpawnDevice<ACircuitBreaker>([](ACircuitBreaker& B) { B.aInputEvents1 = Hears({u"Hacked"}); });
    auto* Panel = SpawnDevice<AHackingPanel>(
        [](AHackingPanel& P)
        {
            P.iHackTimeNeeded = 1;
            P.aOutputHacked = Sends({u"Hacked"});
            P.aOutputRepaired = Sends({u"Repaired"});
        });
    TickFor(2);
    ASSERT_EQ(State(Lamp), FName(u"sLIGHT_ON"));
    EXPECT_FLOAT_EQ(Lamp->msLight.LightMultiplier, 2.0f);
    ASSERT_EQ(State(Door), FName(u"CLOSED"));

    for (int32_t I = 0; I < 6; ++I)
    {
        Panel->AddHackTime(0.25f);
        Tick(0.25f);
    }
    ASSERT_EQ(State(Panel), FName(u"sCOH_HackedNotByEcc"));
    EXPECT_TRUE(State(Lamp) == FName(u"sLIGHT_TransitionTo_HACKED") || State(Lamp) == FName(u"sLIGHT_HACKED"));
    EXPECT_FLOAT_EQ(Lamp->msLight.LightMultiplier, 0.0f);
    EXPECT_EQ(State(Door), FName(u"OPENING_HACK"));
    EXPECT_EQ(State(Breaker), FName(u"sCCB_HACKED"));
    TickFor(4);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_HACKED"));
    EXPECT_EQ(State(Door), FName(u"OPENED_HACK"));

    // The repair turns the light back on and hands the door back to its sensor.
    Panel->NotifySMS(2);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_TransitionTo_ON"));
    EXPECT_FLOAT_EQ(Lamp->msLight.LightMultiplier, 2.0f);
    EXPECT_EQ(State(Door), FName(u"REINIT"));
    TickFor(4);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_ON"));
    EXPECT_EQ(State(Door), FName(u"CLOSED"));
}

TEST_F(WiringTest, ALightDimsWhenStuckAndADestroyedLightIgnoresEverything)
{
    ALight* Lamp = SpawnLight(4.0f);
    TickFor(1);
    Lamp->NotifySMS(4);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_TransitionTo_STICKED"));
    EXPECT_FLOAT_EQ(Lamp->msLight.LightMultiplier, 4.0f * 0.33f);
    EXPECT_FLOAT_EQ(Lamp->TimerDelay, 0.1f);
    TickFor(1);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_STICKED"));
    EXPECT_FLOAT_EQ(Lamp->msLight.LightMultiplier, 0.0f);
    // A stuck light is destroyed without a transition.
    Lamp->NotifySMS(5);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_DESTROYED"));
    for (int32_t Message = 0; Message < 6; ++Message)
        Lamp->NotifySMS(Message);
    EXPECT_EQ(State(Lamp), FName(u"sLIGHT_DESTROYED"));

    // A fixed level overrides every state.
    ALight* Fixed = SpawnLight(2.0f);
    Fixed->LightCurveFlags = LCF_UseFixedLevel;
    Fixed->fFixedLevel = 50.0f;
    Fixed->NotifySMS(1);
    TickFor(2);
    EXPECT_EQ(State(Fixed), FName(u"sLIGHT_OFF"));
    EXPECT_FLOAT_EQ(Fixed->msLight.LightMultiplier, 1.0f);
}

// An output with a delay reaches its target once the delay has passed, from
// the sending device's own tick.
TEST_F(WiringTest, ADelayedOutputArrivesAfterItsDelay)
{
    auto* Breaker = SpawnDevice<ACircuitBreaker>([](ACircuitBreaker& B) { B.aInputEvents1 = Hears({u"Later"}); });
    auto* Panel = SpawnDevice<AHackingPanel>(
        [](AHackingPanel& P)
        {
            P.iHackTimeNeeded = 1;
            P.aOutputHacked = {FTimedEvent{FName(u"Later", FNAME_Add), 1.0f}};
        });
    ASSERT_TRUE(Breaker && Panel);
    const FName Before = State(Breaker);
    Panel->NotifyCustomEvent(PanelInteraction_Hack);
    Panel->NotifyCustomEvent(PanelEvent_HackComplete);
    ASSERT_EQ(Panel->iOutputEventCount, 1);
    TickFor(2);
    EXPECT_EQ(State(Breaker), Before) << "not before its second";
    TickFor(4);
    EXPECT_EQ(State(Breaker), FName(u"sCCB_HACKED"));
    EXPECT_EQ(Panel->msNetwork.DelayedEvents.Num(), 0);
}
} // namespace
