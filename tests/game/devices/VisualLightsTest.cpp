// The lamp fixtures: the alternative one switches on and off through half a
// second's transitions, showing its meshes and driving the lights that hear
// its "on" output; the unshootable one is hacked and repaired.

#include "engine/collision/CheckHit.h"
#include "game/devices/Light.h"
#include "game/devices/VisualLights.h"

#include "DeviceTestSupport.h"

namespace
{
// Runs two lamp fixtures through their state tables with numbered messages and checks the state,
// mesh and outputs after each step. Messages start a transition, and ticking lets its timer run
// out before the settled state is checked. The alternative fixture also drives and carries a
// separate light.
class VisualLightsTest : public DeviceLevelTest
{
protected:
    // Each tick is a quarter second, so the usual 3 ticks make 0.75 seconds and outlast a
    // transition of 0.5.
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
};

TEST_F(VisualLightsTest, TheAlternativeFixtureShowsItsMeshesAndDrivesItsLights)
{
    // Class objects serve as meshes here: they are distinct and already exist, and only their
    // pointers are compared.
    UObject* MeshOn = AVisualLights::StaticClass();
    UObject* MeshOff = ALight::StaticClass();
    auto* Lamp = SpawnDevice<ALight>(
        [](ALight& L)
        {
            // The event name is the only wiring between the two and must match the one in the
            // fixture's aOutputOn. The lamp is spawned first, as the fixture is expected to have
            // it attached as soon as SpawnDevice returns.
            L.aInputEvents0 = Hears({u"FixtureOn"});
            L.LightCurveFlags = LCF_UseFixedLevel;
        },
        FVector(0, 0, 50));
    auto* Fixture = SpawnDevice<AVisualLight_Alternative>(
        [&](AVisualLight_Alternative& F)
        {
            F.m_MeshOn = MeshOn;
            F.m_MeshOff = MeshOff;
            F.aOutputOn = Sends({u"FixtureOn"});
            F.CurveFlags = VCF_DriveAttachedLights;
            F.AttachFlags = VAF_MoveAttached;
            F.ActorFlags2 |= AF2_Movable;
        });
    ASSERT_TRUE(Lamp && Fixture);
    ASSERT_EQ(Fixture->m_AttachedActors.Num(), 1);
    EXPECT_EQ(Fixture->m_AttachedActors[0], Lamp);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTALT_ON"));

    // Message 1 switches this fixture off and message 0 switches it on again.
    Fixture->NotifySMS(1);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTALT_TransitionTo_OFF"));
    EXPECT_EQ(Fixture->GetStaticMesh(), MeshOff) << "without a curve the target mesh shows at once";
    EXPECT_FLOAT_EQ(Fixture->TimerDelay, 0.5f);
    TickFor(3);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTALT_OFF"));
    // The test never sets the lamp's level itself: 0 here and 100 after switching on both come
    // from the fixture.
    EXPECT_FLOAT_EQ(Lamp->fFixedLevel, 0.0f);

    Fixture->NotifySMS(0);
    TickFor(3);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTALT_ON"));
    EXPECT_EQ(Fixture->GetStaticMesh(), MeshOn);
    EXPECT_FLOAT_EQ(Lamp->fFixedLevel, 100.0f);

    // The attached light keeps its offset from a moving fixture.
    Fixture->msPosition.Location = FVector(10, 20, 0);
    TickFor(1);
    // The lamp began 50 above the fixture, so moving the fixture to (10, 20, 0) puts it at (10,
    // 20, 50) after one tick.
    EXPECT_EQ(Lamp->msPosition.Location, FVector(10, 20, 50));
}

TEST_F(VisualLightsTest, TheUnshootableFixtureIsHackedAndRepaired)
{
    UObject* MeshHacked = AVisualLights::StaticClass();
    auto* Fixture = SpawnDevice<AVisualLight_Unshootable>(
        [&](AVisualLight_Unshootable& F)
        {
            F.m_MeshHacked = MeshHacked;
            F.aOutputHacked = Sends({u"Hacked"});
            F.aOutputRepaired = Sends({u"Repaired"});
        });
    // Unlike the alternative fixture, this one is given time to settle before its ON state is
    // expected.
    TickFor(3);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_ON"));
    Fixture->NotifySMS(2);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_TransitionTo_HACKED"));
    TickFor(3);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_HACKED"));
    EXPECT_EQ(Fixture->iVisualValue, 0);
    // Hacked: only the repair counts.
    Fixture->NotifySMS(0);
    Fixture->NotifySMS(1);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_HACKED"));
    Fixture->NotifySMS(3);
    TickFor(3);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_REPAIRED"));
    // One output for the hack and one for the repair; the two ignored messages in between sent
    // nothing.
    EXPECT_EQ(Fixture->iOutputEventCount, 2);
}
} // namespace

namespace
{
// Shoots lamps with chosen damage types and checks which states they can still leave afterwards.
class ShootableLightTest : public DeviceLevelTest
{
protected:
    // Only the damage type varies between hits: type 0 destroys the lamp and type 4 sticks it.
    void Hit(AActor* Light, uint8_t Type)
    {
        Light->ReceiveImpulse(10, nullptr, FCheckHit(), FVector(), Type, 0, 0, nullptr);
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
};

TEST_F(ShootableLightTest, AShotDestroysItShowingTheHackedMeshAndAGadgetSticksIt)
{
    UObject* MeshHacked = AVisualLights::StaticClass();
    auto* Lamp = SpawnDevice<AVisualLight>(
        [&](AVisualLight& L)
        {
            L.m_MeshHacked = MeshHacked;
            L.aOutputToDestroyed = Sends({u"ShotOut"});
        });
    TickFor(3);
    ASSERT_EQ(State(Lamp), FName(u"sVLIGHT_ON"));
    EXPECT_TRUE(Lamp->IsValidDeviceTarget());
    Hit(Lamp, 0);
    EXPECT_EQ(State(Lamp), FName(u"sVLIGHT_TransitionTo_DESTROYED"));
    // The output goes out as the transition begins, before any tick has passed.
    EXPECT_EQ(Lamp->iOutputEventCount, 1);
    TickFor(3);
    EXPECT_EQ(State(Lamp), FName(u"sVLIGHT_DESTROYED"));
    EXPECT_EQ(Lamp->GetStaticMesh(), MeshHacked);
    EXPECT_FALSE(Lamp->IsValidDeviceTarget());
    // The loop includes message 3, which repairs a hacked lamp, so it shows that destroyed is
    // final.
    for (int32_t Message = 0; Message < 5; ++Message)
        Lamp->NotifySMS(Message);
    EXPECT_EQ(State(Lamp), FName(u"sVLIGHT_DESTROYED"));

    // A new lamp is needed because the first can no longer leave its destroyed state.
    auto* Other = SpawnDevice<AVisualLight>();
    TickFor(3);
    Hit(Other, 4);
    EXPECT_EQ(State(Other), FName(u"sVLIGHT_TransitionTo_STICKED"));
    TickFor(3);
    EXPECT_EQ(State(Other), FName(u"sVLIGHT_STICKED"));
    // Stuck: a hack goes straight to hacked, which only a repair or a shot leaves.
    Other->NotifySMS(2);
    // No tick comes between message and check, so there is no transition state on this path. A
    // repair does go through one, as the last check shows.
    EXPECT_EQ(State(Other), FName(u"sVLIGHT_HACKED"));
    Other->NotifySMS(0);
    EXPECT_EQ(State(Other), FName(u"sVLIGHT_HACKED"));
    Other->NotifySMS(3);
    EXPECT_EQ(State(Other), FName(u"sVLIGHT_TransitionTo_REPAIRED"));
}
} // namespace
