// A gun's shot on a shootable lamp fixture, as the store of the demo depot
// wires one: the server's trace and a client's reported hit both put the
// fixture out, its "destroyed" output darkens the lamp that hears it, and a
// fixture already shot out, or one hit by a gadget's sticking shot, does not
// send it again. Over a real connection, the client's copies of the fixture
// and of the lamp follow the server's into the dark.

#include "../devices/DeviceTestSupport.h"
#include "../devices/NetDeviceSupport.h"
#include "game/weapons/ShotTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/devices/Light.h"
#include "game/devices/VisualLights.h"
#include "game/weapons/Weapon.h"

namespace
{
// A yaw of 16384 is a quarter of the 65536 units in a full turn, so a shot from the origin along
// it runs down +Y and meets the fixture at (0, 500, 0), well inside the test gun's range of 2000.
const FRotator AlongY(0, 16384, 0);

// The fixture and the lamp share nothing but the event name StoreLampShot. No test sets the lamp's
// state itself, so a change there shows that the fixture's output was both sent and heard.
class ShootableLightShotTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        // The inventory classes have to be registered before the gun is spawned from its class
        // below.
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        // The level keeps a plain pointer to a member of this test, which TearDown takes back.
        Level->CollisionHash = &Hash;

        Shooter = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        auto* Controller = static_cast<AController*>(Spawn(AController::StaticClass()));
        Controller->Pawn = Shooter;
        Shooter->Controller = Controller;
        Gun = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
        ASSERT_NE(Gun, nullptr);
        ArmTestGun(*Gun, Shooter);

        Lamp = SpawnDevice<ALight>([](ALight& L) { L.aInputEvents1 = Hears({u"StoreLampShot"}); },
                                   FVector(0, 0, 200));
        Fixture = SpawnDevice<AVisualLight>([](AVisualLight& F) { F.aOutputToDestroyed = Sends({u"StoreLampShot"}); },
                                            FVector(0, 500, 0));
        ASSERT_TRUE(Lamp && Fixture);
        // As placed in a map, the fixture is one the traces meet.
        EXPECT_TRUE(Fixture->GetCollideActors());
        // With X and Z at 0 the fixture's centre lies on the line of fire, so a box of only 8
        // units is enough to be hit.
        Fixture->msPosition.Location = FVector(0, 500, 0);
        Fixture->SetCollisionRadius(8.0f);
        Fixture->SetCollisionHeight(8.0f);
        Hash.AddActor(Fixture);
        TickFor(3);
        ASSERT_EQ(State(Fixture), FName(u"sVLIGHT_ON"));
        // Read only after the three settling ticks. Later checks compare against this name, so
        // they don't depend on what the lamp's lit state is called.
        LampLit = State(Lamp);
    }
    void TearDown() override
    {
        // The pointer is cleared while the level still exists, before the base class takes it
        // down. Level may be null if the set-up stopped early.
        if (Level)
            Level->CollisionHash = nullptr;
        DeviceLevelTest::TearDown();
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }
    // Call this straight after the first shot, with no tick between: it expects the transition
    // state first, and the destroyed state only after 3 ticks of 0.25, or 0.75 seconds. The count
    // of 1 is read before those ticks, so the output must go out with the hit and not at the end
    // of the transition.
    void ExpectShotOut()
    {
        EXPECT_EQ(State(Fixture), FName(u"sVLIGHT_TransitionTo_DESTROYED"));
        EXPECT_EQ(Fixture->iOutputEventCount, 1);
        TickFor(3);
        EXPECT_EQ(State(Fixture), FName(u"sVLIGHT_DESTROYED"));
        EXPECT_FALSE(Fixture->IsValidDeviceTarget());
        EXPECT_NE(State(Lamp), LampLit) << "the lamp hearing the fixture's output stays lit";
    }

    FBoxCollisionHash Hash;
    APawn* Shooter = nullptr;
    AMGXWeapon* Gun = nullptr;
    ALight* Lamp = nullptr;
    AVisualLight* Fixture = nullptr;
    FName LampLit;
};

TEST_F(ShootableLightShotTest, TheServersTracePutsTheFixtureOutOnceAndDarkensItsLamp)
{
    Gun->ServerFireWeapon(FVector(), AlongY);
    ExpectShotOut();
    const FName LampDark = State(Lamp);

    // Shot again: already out, nothing more is sent.
    Gun->ServerFireWeapon(FVector(), AlongY);
    TickFor(3);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHT_DESTROYED"));
    EXPECT_EQ(Fixture->iOutputEventCount, 1);
    EXPECT_EQ(State(Lamp), LampDark);
}

TEST_F(ShootableLightShotTest, AClientsReportedHitPutsTheFixtureOut)
{
    // Here the target is handed to the gun by name instead of being found by its trace, with the
    // shooter's aim point already on it.
    Shooter->AimPoint = Fixture->msPosition.Location;
    Gun->NewServerFireWeapon(Fixture, 0, FVector(), AlongY);
    ExpectShotOut();
}

TEST_F(ShootableLightShotTest, AStickingShotLeavesTheLampLit)
{
    // Replaces the damage type 1 given by ArmTestGun. The shot's line is the same as in the
    // destroying test, so the damage type alone leads to the sticking state.
    Gun->DamageType = 4;
    Gun->ServerFireWeapon(FVector(), AlongY);
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHT_TransitionTo_STICKED"));
    TickFor(3);
    EXPECT_EQ(State(Lamp), LampLit);
}

class ShootableLightNetTest : public NetDeviceTest
{
protected:
    void SetUp() override
    {
        NetDeviceTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
    }
    void TearDown() override
    {
        // The hash is installed by the test body after MakeSides, so a test that stopped sooner
        // may have no server level to clear.
        if (Server.Level)
            Server.Level->CollisionHash = nullptr;
        NetDeviceTest::TearDown();
    }
    FBoxCollisionHash Hash;
};

TEST_F(ShootableLightNetTest, TheServersShotDarkensTheLampOnTheClientToo)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    // Only the server's level gets the hash, since the shot is traced there; the client learns of
    // the result through replication.
    Server.Level->CollisionHash = &Hash;
    auto* Lamp = SpawnOnServer<ALight>(u"NetStoreLamp", [](ALight& L) { L.aInputEvents1 = Hears(u"StoreLampShot"); },
                                       FVector(0, 0, 200));
    auto* Fixture = SpawnOnServer<AVisualLight>(
        u"NetStoreFixture",
        [](AVisualLight& F) { F.aOutputToDestroyed = Sends(u"StoreLampShot"); },
        FVector(0, 500, 0));
    ASSERT_TRUE(Lamp && Fixture);
    Fixture->SetCollisionRadius(8.0f);
    Fixture->SetCollisionHeight(8.0f);
    Hash.AddActor(Fixture);
    // Both copies must follow before the shot, so that the same check afterwards speaks of the
    // change and not of a first arrival.
    ASSERT_TRUE(Follows(Fixture));
    ASSERT_TRUE(Follows(Lamp));
    const FName LampLit = Lamp->GetCurrentStateName();

    auto* Shooter = static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(),
                                                                        FRotator()));
    auto* Gun = static_cast<AMGXWeapon*>(
        Server.Level->SpawnActorOfClass(AMGXWeapon::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_TRUE(Shooter && Gun);
    ArmTestGun(*Gun, Shooter);
    Gun->ServerFireWeapon(FVector(), AlongY);
    EXPECT_EQ(Fixture->iOutputEventCount, 1);
    EXPECT_TRUE(Follows(Fixture));
    EXPECT_TRUE(Follows(Lamp));
    EXPECT_NE(Lamp->GetCurrentStateName(), LampLit);
    auto* LampCopy = static_cast<AInterestPoint*>(ClientCopy(Lamp));
    ASSERT_NE(LampCopy, nullptr);
    EXPECT_EQ(LampCopy->GetCurrentStateName(), Lamp->GetCurrentStateName());
    // A role below authority shows that the compared lamp really is the client's copy, not the
    // server's own actor matched against itself.
    EXPECT_LT(LampCopy->msNetwork.Role, ROLE_Authority);
}
} // namespace
