// Client copies follow the devices of the server over a real connection:
// the server's panel is hacked and its outputs switch a door, a light and a
// breaker; a window breaks and a switch flips; every copy enters the
// server's state and runs what the state shows (the door's wing moves on
// the client too), without deciding anything itself.

#include "NetDeviceSupport.h"

#include "game/GameClasses.h"
#include "game/actors/InterestMachine.h"
#include "game/devices/BreakableWindow.h"
#include "game/devices/Buttons.h"
#include "game/devices/CircuitBreaker.h"
#include "game/devices/DeviceClasses.h"
#include "game/devices/Door.h"
#include "game/devices/ECC.h"
#include "game/devices/HackingPanel.h"
#include "game/devices/Light.h"
#include "game/devices/SpyMove.h"
#include "game/devices/Triggers.h"
#include "game/devices/VisualLights.h"

namespace
{
using DeviceFollowTest = NetDeviceTest;

TEST_F(DeviceFollowTest, EveryDeviceCopyFollowsTheServer)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Panel = SpawnOnServer<AHackingPanel>(
        u"NetPanel", [](AHackingPanel& P) { P.aOutputHacked = Sends(u"Hacked"); }, FVector(0, 0, 0));
    auto* Door = SpawnOnServer<ADoor>(
        u"NetDoor",
        [](ADoor& D)
        {
            D.iTeam = 7;
            D.aInputEvents0 = Hears(u"Hacked");
            D.Motion.fSlideDistance = 1.0f;
            D.Motion.fOpeningTime = 1.0f;
        },
        FVector(200, 0, 0));
    auto* Lamp = SpawnOnServer<ALight>(
        u"NetLight", [](ALight& L) { L.aInputEvents2 = Hears(u"Hacked"); }, FVector(0, 200, 0));
    auto* Breaker = SpawnOnServer<ACircuitBreaker>(
        u"NetBreaker", [](ACircuitBreaker& B) { B.aInputEvents1 = Hears(u"Hacked"); }, FVector(0, -200, 0));
    auto* Pane = SpawnOnServer<ABreakableWindow>(
        u"NetWindow", [](ABreakableWindow&) {}, FVector(-200, 0, 0));
    auto* Switch = SpawnOnServer<ASwitchButton>(
        u"NetSwitch", [](ASwitchButton&) {}, FVector(-200, 200, 0));
    auto* Box = SpawnOnServer<AECC>(
        u"NetECC", [](AECC& E) { E.aInputEvents1 = Hears(u"Hacked"); }, FVector(200, 200, 0));
    auto* Push = SpawnOnServer<APushButton>(
        u"NetPush", [](APushButton& B) { B.aInputEvents1 = Hears(u"Hacked"); }, FVector(200, -200, 0));
    auto* Station = SpawnOnServer<ASpyMoveStation>(
        u"NetStation", [](ASpyMoveStation& S) { S.aInputEvents3 = Hears(u"Hacked"); }, FVector(-200, -200, 0));
    auto* Sound = SpawnOnServer<ASoundTrigger>(
        u"NetSound", [](ASoundTrigger& T) { T.aInputEvents0 = Hears(u"Hacked"); }, FVector(400, 0, 0));
    ASSERT_TRUE(Panel && Door && Lamp && Breaker && Pane && Switch && Box && Push && Station && Sound);
    AInterestPoint* All[] = {Panel, Door, Lamp, Breaker, Pane, Switch, Box, Push, Station, Sound};
    for (AInterestPoint* Point : All)
        ASSERT_TRUE(Follows(Point)) << Point->GetClass()->GetFName().GetIndex();

    // The hack, as the gadget's progress and its completion raise it.
    Panel->NotifyCustomEvent(PanelInteraction_Hack);
    Panel->NotifyCustomEvent(PanelEvent_HackComplete);
    ASSERT_EQ(Panel->GetCurrentStateName(), FName(u"sCOH_HackedNotByEcc"));
    ASSERT_EQ(Door->GetCurrentStateName(), FName(u"OPENING_HACK"));
    ASSERT_EQ(Lamp->GetCurrentStateName(), FName(u"sLIGHT_TransitionTo_HACKED"));
    ASSERT_EQ(Breaker->GetCurrentStateName(), FName(u"sCCB_HACKED"));
    ASSERT_EQ(Box->GetCurrentStateName(), FName(u"sECC_SHUTING_DOWN"));
    ASSERT_EQ(Push->GetCurrentStateName(), FName(u"sPUSH_DISABLED"));
    ASSERT_EQ(Station->GetCurrentStateName(), FName(u"sSpyMoveStation_Disable"));
    ASSERT_EQ(Sound->GetCurrentStateName(), FName(u"sSOUNDTRIG_ON"));
    Pane->ReplicateInteractionTable(FVector(0, 100, 0));
    ASSERT_EQ(Pane->GetCurrentStateName(), FName(u"sBW_Break"));
    Switch->NotifyCustomEvent(SwitchInteraction_Off);
    ASSERT_EQ(Switch->GetCurrentStateName(), FName(u"sSWITCH_OFF"));
    for (AInterestPoint* Point : All)
        ASSERT_TRUE(Follows(Point)) << Point->GetClass()->GetFName().GetIndex();

    // The copies show their states: the display, the light's level, the
    // switch's offer, and the door's wing moving on the client.
    auto* DoorCopy = static_cast<ADoor*>(ClientCopy(Door));
    const float Before = DoorCopy->Motion.fProgress;
    DoorCopy->TickScriptAndTimers(0.25f);
    EXPECT_GT(DoorCopy->Motion.fProgress, Before);
    EXPECT_FLOAT_EQ(static_cast<ALight*>(ClientCopy(Lamp))->fLevelPercent, 0.0f);
    EXPECT_TRUE(IsInteractionOffered(static_cast<AInterestPoint*>(ClientCopy(Switch)), SwitchInteraction_On));
    // A copy decides nothing: its events are ignored by its tables' rules
    // only where the rules check the authority (the panel's hack tick).
    auto* PanelCopy = static_cast<AHackingPanel*>(ClientCopy(Panel));
    EXPECT_FALSE(PanelCopy->IsValidDeviceTarget());
    EXPECT_TRUE(static_cast<AECC*>(ClientCopy(Box))->IsShuttingDownForDisplay());
}
// A fixture whose level a curve drives sends its curve time while the curve
// runs, so a client's copy plays the curve from where the server is (the
// copy itself runs no curve: the time it shows came over the connection).
TEST_F(DeviceFollowTest, ACurveDrivenFixturesCurveTimeReachesTheClient)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Curved = SpawnOnServer<AVisualLight_Alternative>(
        u"NetCurved", [](AVisualLight_Alternative& F) { F.CurveFlags = VCF_UseCurve; }, FVector(0, 0, 0));
    ASSERT_NE(Curved, nullptr);
    ASSERT_TRUE(Follows(Curved));
    ASSERT_NE(FindNamedProperty(Curved->GetClass(), u"fCurveTime"), nullptr);

    Curved->fCurveTime = 7.5f;
    ASSERT_TRUE(StepUntil([&] { return static_cast<AVisualLights*>(ClientCopy(Curved))->fCurveTime >= 7.5f; }));
}
} // namespace
