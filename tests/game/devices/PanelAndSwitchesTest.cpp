// The hacking panel, the circuit breaker and the buttons: devices wired by
// event names switch each other, run natively (the program's classes have
// no script states), and keep the rules of their tables.

#include "game/devices/Buttons.h"
#include "game/devices/CircuitBreaker.h"
#include "game/devices/HackingPanel.h"
#include "game/devices/Triggers.h"

#include "DeviceTestSupport.h"

namespace
{
// Wires panels, breakers, buttons and triggers by event names, drives them by hand and checks the
// states they reach and the output events they count. Hack time is different from the other
// inputs: AddHackTime just collects it, and the panel's next tick acts on it. Messages,
// interaction steps and NotifyDone change the state at once, so those checks need no tick. An
// event sent by one device acts on a listener as the message whose number ends the name of its
// input list.
class PanelAndSwitchesTest : public DeviceLevelTest
{
protected:
    // Ticks times: hack time added, then a tick of the same length (steps
    // that floats hold exactly, so the level clock and the panel's sums agree).
    void HackFor(AHackingPanel* Panel, int32_t Ticks, float Step)
    {
        for (int32_t I = 0; I < Ticks; ++I)
        {
            // The time goes in before the tick, so that the tick finds fresh progress. A panel
            // ticked without it for about a second gives up the hack.
            Panel->AddHackTime(Step);
            Tick(Step);
        }
    }
};

TEST_F(PanelAndSwitchesTest, AHackedPanelSwitchesTheBreakerAndTheButtonsWiredToIt)
{
    // List 5 is the breaker's toggle: from on it leads to off. The button's list 1 disables it.
    auto* Breaker = SpawnDevice<ACircuitBreaker>([](ACircuitBreaker& B)
                                                 { B.aInputEvents5 = Hears({u"PanelHacked"}); });
    auto* Push = SpawnDevice<APushButton>([](APushButton& B) { B.aInputEvents1 = Hears({u"PanelHackStart"}); });
    auto* Panel = SpawnDevice<AHackingPanel>(
        [](AHackingPanel& P)
        {
            P.iHackTimeNeeded = 2;
            P.aOutputHackStart = Sends({u"PanelHackStart"});
            P.aOutputHacked = Sends({u"PanelHacked"});
            P.aOutputHackEnd = Sends({u"PanelHackEnd"});
        });
    ASSERT_TRUE(Breaker && Push && Panel);
    EXPECT_EQ(State(Breaker), FName(u"sCCB_ON"));
    EXPECT_EQ(State(Panel), FName(u"sCOH_Active"));
    EXPECT_EQ(Panel->iServerState, FName(u"sCOH_Active"));
    EXPECT_TRUE(Panel->IsValidDeviceTarget());
    EXPECT_TRUE(IsInteractionOffered(Panel, PanelInteraction_Hack));

    // Idle ticks start nothing, not even the level's first.
    Tick(0.25f);
    Tick(0.25f);
    EXPECT_EQ(State(Panel), FName(u"sCOH_Active"));

    // The first progress starts the hack on the next tick: the start output
    // disables the push button.
    HackFor(Panel, 1, 0.25f);
    EXPECT_EQ(State(Panel), FName(u"sCOH_Hack"));
    EXPECT_EQ(State(Push), FName(u"sPUSH_DISABLED"));
    EXPECT_FALSE(IsInteractionOffered(Panel, PanelInteraction_Hack));
    // One step of 0.25 seconds out of the 2 needed is 12.5 percent.
    EXPECT_FLOAT_EQ(Panel->GetHackPercent(), 12.5f);

    // Seven more steps bring the sum to 2.0 seconds, which is full. The eighth leaves a tick to
    // spare for the completion.
    HackFor(Panel, 8, 0.25f);
    EXPECT_EQ(State(Panel), FName(u"sCOH_HackedNotByEcc"));
    EXPECT_FALSE(Panel->IsValidDeviceTarget());
    EXPECT_GE(Panel->GetHackPercent(), 100.0f);
    // The toggle reached the breaker; start, end, hacked and by-spy were sent.
    EXPECT_EQ(State(Breaker), FName(u"sCCB_OFF"));
    // The count is of events, not of lists. Three of the lists were filled, with one event each,
    // and an empty list adds nothing, hence 3.
    EXPECT_EQ(Panel->iOutputEventCount, 3);
    EXPECT_EQ(Panel->m_HackingPawn, nullptr);

    // Hacked: only the repair (message 2) counts.
    for (int32_t Message : {0, 1, 3})
    {
        Panel->NotifySMS(Message);
        EXPECT_EQ(State(Panel), FName(u"sCOH_HackedNotByEcc")) << Message;
    }
    Panel->NotifySMS(2);
    EXPECT_EQ(State(Panel), FName(u"sCOH_Repaired"));
    // The repair clears the collected time. If it stayed full, the repaired panel would count as
    // hacked from the start.
    EXPECT_FLOAT_EQ(Panel->fHackTime, 0.0f);
    EXPECT_TRUE(Panel->IsValidDeviceTarget());
}

TEST_F(PanelAndSwitchesTest, APausedHackFallsBackAndStartsAgainFromZero)
{
    // Ten seconds are needed, so the one second added below is far from completing the hack and
    // the pause alone decides how it ends.
    auto* Panel = SpawnDevice<AHackingPanel>([](AHackingPanel& P) { P.iHackTimeNeeded = 10; });
    Tick(0.25f);
    HackFor(Panel, 4, 0.25f);
    ASSERT_EQ(State(Panel), FName(u"sCOH_Hack"));
    EXPECT_FLOAT_EQ(Panel->fHackTime, 1.0f);
    // A second without progress aborts.
    for (int32_t I = 0; I < 6; ++I)
        Tick(0.25f);
    // Six ticks make 1.5 seconds, past the one-second limit. The panel returns to active and drops
    // its progress, so a new attempt cannot build on the old second.
    EXPECT_EQ(State(Panel), FName(u"sCOH_Active"));
    EXPECT_FLOAT_EQ(Panel->fHackTime, 0.0f);
    EXPECT_FLOAT_EQ(Panel->fLastHackTime, 0.0f);
}

TEST_F(PanelAndSwitchesTest, APanelThatNeedsNoTimeIsHackedAtItsFirstHackTick)
{
    auto* Panel = SpawnDevice<AHackingPanel>();
    // The needed time is zero by default here. The percentage is then given as 100, with no
    // division by zero.
    EXPECT_FLOAT_EQ(Panel->GetHackPercent(), 100.0f);
    // Full already: no time is added, so nothing starts the hack...
    Panel->AddHackTime(1.0f);
    EXPECT_FLOAT_EQ(Panel->fHackTime, 0.0f);
    // ...but a remote hack and a switch-off still work, and the first hack tick completes.
    Panel->NotifyCustomEvent(PanelInteraction_Hack);
    ASSERT_EQ(State(Panel), FName(u"sCOH_Hack"));
    Panel->fLastHackTime = 100.0f;
    Tick(0.25f);
    EXPECT_EQ(State(Panel), FName(u"sCOH_HackedNotByEcc"));
}

TEST_F(PanelAndSwitchesTest, ThePanelsDisplayFollowsItsStateWhateverItsMeshHas)
{
    // Two class objects act as skins. They need only be different pointers, as nothing is drawn.
    UObject* Active = AHackingPanel::StaticClass();
    UObject* Off = AActor::StaticClass();
    auto* Panel = SpawnDevice<AHackingPanel>(
        [&](AHackingPanel& P)
        {
            P.m_SkinActive = Active;
            P.m_SkinOff = Off;
        });
    // No mesh: the display slot is made.
    Panel->NotifySMS(1);
    ASSERT_EQ(State(Panel), FName(u"sCOH_Passive"));
    // The display is skin 1, so two slots must exist before it can be set. A panel without a mesh
    // has none of its own and has to make them.
    ASSERT_GE(Panel->GetSkinCount(), 2);
    EXPECT_EQ(Panel->GetSkin(1), Off);
    EXPECT_FALSE(IsInteractionOffered(Panel, PanelInteraction_Hack));
    Panel->NotifySMS(0);
    EXPECT_EQ(Panel->GetSkin(1), Active);

    // The interaction mode picks what an active panel offers.
    struct FCase
    {
        int32_t Mode;
        bool bHack;
        bool bOther;
    };
    // Mode 0 offers the hack, 1 the other interaction and 2 both.
    for (const FCase& Case : {FCase{0, true, false}, FCase{1, false, true}, FCase{2, true, true}})
    {
        Panel->iInteractionMode = Case.Mode;
        // Messages 1 and 0 take the panel out of active and back in, so that its offers are made
        // again under the mode just set.
        Panel->NotifySMS(1);
        Panel->NotifySMS(0);
        EXPECT_EQ(IsInteractionOffered(Panel, PanelInteraction_Hack), Case.bHack) << Case.Mode;
        EXPECT_EQ(IsInteractionOffered(Panel, PanelInteraction_Other), Case.bOther) << Case.Mode;
    }
}

TEST_F(PanelAndSwitchesTest, TheBreakerFollowsItsTableAndFiresTheListOfTheStateItEnters)
{
    struct FCase
    {
        const char16_t* From;
        int32_t Message;
        const char16_t* To;
        int32_t Fired; // output events counted by the move
    };
    // A refused message leaves the state alone and fires nothing, as 3 does from on. A hacked
    // breaker refuses even the toggle and leaves through message 0. From sticked on, the toggle
    // stays among the sticked states, while 4 leads to plain off.
    const FCase Cases[] = {
        {u"sCCB_ON", 5, u"sCCB_OFF", 1},
        {u"sCCB_ON", 3, u"sCCB_ON", 0},
        {u"sCCB_STICKED_ON", 5, u"sCCB_STICKED_OFF", 1},
        {u"sCCB_STICKED_ON", 4, u"sCCB_OFF", 1},
        {u"sCCB_STICKED_ON", 3, u"sCCB_STICKED_ON", 0},
        {u"sCCB_HACKED", 3, u"sCCB_HACKED", 0},
        {u"sCCB_HACKED", 5, u"sCCB_HACKED", 0},
        {u"sCCB_HACKED", 0, u"sCCB_REPAIRED", 1},
        {u"sCCB_REPAIRED", 2, u"sCCB_STICKED_ON", 1},
        {u"sCCB_OFF", 1, u"sCCB_HACKED", 1},
    };
    auto* Breaker = SpawnDevice<ACircuitBreaker>(
        [](ACircuitBreaker& B)
        {
            // Each list gets exactly one event, so a difference of 1 in the count means that one
            // list was fired, once.
            B.aOutputOn = Sends({u"On"});
            B.aOutputOff = Sends({u"Off"});
            B.aOutputHacked = Sends({u"Hacked"});
            B.aOutputRepaired = Sends({u"Repaired"});
            B.aOutputSticked = Sends({u"Sticked"});
        });
    for (const FCase& Case : Cases)
    {
        Breaker->ChangeServerState(FName(Case.From), FName());
        // Read after the starting state is forced, so that the difference covers the message
        // alone.
        const int32_t Before = Breaker->iOutputEventCount;
        Breaker->NotifySMS(Case.Message);
        // The case's index is its distance from the start of the array. This works because the
        // loop takes each case by reference; a copy would not lie in the array.
        EXPECT_EQ(State(Breaker), FName(Case.To)) << int32_t(&Case - Cases);
        EXPECT_EQ(Breaker->iOutputEventCount - Before, Case.Fired) << int32_t(&Case - Cases);
    }
}

TEST_F(PanelAndSwitchesTest, ASwitchFlipsAtItsTriggerStepAndRemembersItsSideWhenDisabled)
{
    auto* Switch = SpawnDevice<ASwitchButton>(
        [](ASwitchButton& S)
        {
            // The first action, 3, is an ordinary step. The switch must not flip until the list
            // reaches the trigger value.
            S.aActions = {3, ButtonAction_Trigger};
            S.aOutputSwitchedOn = Sends({u"SwOn"});
            S.aOutputSwitchedOff = Sends({u"SwOff"});
        });
    ASSERT_EQ(State(Switch), FName(u"sSWITCH_ON"));
    // The switch offers the way out of its present state: off while it is on, on while it is off.
    EXPECT_EQ(Switch->eOfferedInteraction, SwitchInteraction_Off);
    AActor* User = Spawn(TestActorClass());
    EXPECT_EQ(Switch->NextInteractionStep(User, SwitchInteraction_Off), 3);
    EXPECT_EQ(State(Switch), FName(u"sSWITCH_ON"));
    EXPECT_EQ(Switch->NextInteractionStep(User, SwitchInteraction_Off), ButtonAction_Trigger);
    EXPECT_EQ(State(Switch), FName(u"sSWITCH_OFF"));
    EXPECT_TRUE(IsInteractionOffered(Switch, SwitchInteraction_On));
    EXPECT_FALSE(IsInteractionOffered(Switch, SwitchInteraction_Off));

    const int32_t Before = Switch->iOutputEventCount;
    Switch->NotifySMS(1);
    // Each side has a disabled state of its own, which is how the side is remembered: enabling
    // goes back to off here and not to the starting state, on.
    EXPECT_EQ(State(Switch), FName(u"sSWITCH_OFF_DISABLED"));
    EXPECT_EQ(Switch->eOfferedInteraction, 0);
    // The actions are withdrawn along with the offer, so a disabled switch has no step left to
    // hand out.
    EXPECT_TRUE(Switch->AvailableActions.Num() == 0);
    Switch->NotifySMS(0);
    EXPECT_EQ(State(Switch), FName(u"sSWITCH_OFF"));
    // Disabling and enabling add one event between them, not one each.
    EXPECT_EQ(Switch->iOutputEventCount, Before + 1);
}

TEST_F(PanelAndSwitchesTest, EveryPressFiresThePushButtonAndTheMaintainedButtonHoldsWhilePushed)
{
    auto* Push = SpawnDevice<APushButton>(
        [](APushButton& B)
        {
            B.aActions = {ButtonAction_Trigger};
            B.aOutputPressed = Sends({u"Pressed"});
        });
    AActor* User = Spawn(TestActorClass());
    for (int32_t Press = 1; Press <= 2; ++Press)
    {
        // The user is cleared by hand so that each press begins as a new interaction.
        Push->InteractionUser = nullptr;
        Push->NextInteractionStep(User, PushInteraction_Press);
        EXPECT_EQ(Push->iOutputEventCount, Press);
    }
    // A press leaves no lasting state behind, unlike the maintained button below, so the next one
    // can fire again.
    EXPECT_EQ(State(Push), FName(u"sPUSH_1"));

    auto* Held = SpawnDevice<AMaintainedPushButton>(
        [](AMaintainedPushButton& B)
        {
            B.aActions = {4, MaintainedAction_Trigger};
            B.aOutputPushed = Sends({u"Pushed"});
            B.aOutputReleased = Sends({u"Released"});
        });
    EXPECT_TRUE(IsInteractionOffered(Held, MaintainedInteraction_Push));
    // The first call gives the ordinary step 4, and the second reaches the trigger that pushes the
    // button.
    Held->NextInteractionStep(User, MaintainedInteraction_Push);
    Held->NextInteractionStep(User, MaintainedInteraction_Push);
    ASSERT_EQ(State(Held), FName(u"sPUSHED"));
    // The push is not offered while the button is held, so it cannot be pushed twice without a
    // release.
    EXPECT_FALSE(IsInteractionOffered(Held, MaintainedInteraction_Push));
    EXPECT_EQ(Held->iOutputEventCount, 1);
    // Letting go releases it.
    Held->NotifyDone();
    EXPECT_EQ(State(Held), FName(u"sUNPUSHED"));
    EXPECT_TRUE(IsInteractionOffered(Held, MaintainedInteraction_Push));
    EXPECT_EQ(Held->iOutputEventCount, 2);
    // Disabled while pushed: released too.
    Held->ChangeServerState(FName(u"sPUSHED"), FName());
    Held->NotifySMS(1);
    EXPECT_EQ(State(Held), FName(u"sDISABLED"));
    // The count was 2 before the state was forced. Forcing and disabling add one event together.
    EXPECT_EQ(Held->iOutputEventCount, 3);
}
} // namespace

namespace
{
// Adds nothing to DeviceLevelTest: the triggers need its level and helpers but no stepping of hack
// time.
class TriggerTest : public DeviceLevelTest
{
};

TEST_F(TriggerTest, ASilentSoundTriggerStaysOnUntilSwitchedOff)
{
    auto* Sound = SpawnDevice<ASoundTrigger>(
        [](ASoundTrigger& T)
        {
            T.aOutputStarted = Sends({u"Started"});
            T.aOutputStopped = Sends({u"Stopped"});
        });
    ASSERT_EQ(State(Sound), FName(u"sSOUNDTRIG_OFF"));
    Sound->NotifySMS(0);
    EXPECT_EQ(State(Sound), FName(u"sSOUNDTRIG_ON"));
    // A second passes with no sound set. A trigger that took the missing sound for a finished one
    // would switch itself off here.
    for (int32_t I = 0; I < 4; ++I)
        Tick(0.25f);
    EXPECT_EQ(State(Sound), FName(u"sSOUNDTRIG_ON"));
    EXPECT_FALSE(Sound->SoundFlags & STF_SoundStarted);
    Sound->NotifySMS(2);
    EXPECT_EQ(State(Sound), FName(u"sSOUNDTRIG_OFF"));
    // One event for the start and one for the stop; the ticks between them add none.
    EXPECT_EQ(Sound->iOutputEventCount, 2);
}

TEST_F(TriggerTest, AMusicTriggerPlaysOnceForItsSideOnly)
{
    auto* Music = static_cast<AMusicTrigger*>(Spawn(AMusicTrigger::StaticClass()));
    Music->MusicFlags = MTF_PlayOnce;
    // Message 1 has to come first. Once message 0 has set the played flag, a wrong reaction to 1
    // could no longer be seen.
    Music->NotifySMS(1);
    EXPECT_FALSE(Music->MusicFlags & MTF_Played) << "only value 0 plays";
    Music->NotifySMS(0);
    EXPECT_TRUE(Music->MusicFlags & MTF_Played);
    struct FCase
    {
        uint8_t Filter;
        int32_t Team;
        bool bPasses;
    };
    // Filter 0 passes even team -1. Filters 1 and 2 pass the team one below their own number, so 2
    // passes team 1 but not -1. Filter 3 turns team 0 away.
    for (const FCase& Case : {FCase{0, -1, true}, FCase{1, 0, true}, FCase{1, 1, false}, FCase{2, 1, true},
                              FCase{2, -1, false}, FCase{3, 0, false}})
    {
        Music->eTeamFilter = Case.Filter;
        // The filter is a byte, which a stream would print as a character, so it is cast to show
        // its number.
        EXPECT_EQ(Music->PassesTeamFilter(Case.Team), Case.bPasses) << int(Case.Filter) << " " << Case.Team;
    }
}
} // namespace
