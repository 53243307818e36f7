// The drone launcher and the drone in a box level: the launch behind the
// pawn with its torch, the refusals (reuse interval, a wall behind, no
// charge), the signal over distance (and a drone without a range), the
// pilot's forces, the detonation countdown and the damage that blast with
// the drone's kind, and the server's end of a drone nobody pilots.

#include "BlastTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "game/gadgets/Drone.h"
#include "game/gadgets/TorchLight.h"
#include "controller/player/InputBytes.h"
#include "engine/actor/ControllerRecords.h"
#include "game/camera/PlayerCam.h"

#include "engine/ActorScriptMirror.h"
#include "engine/EngineTestClient.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "object/objects/Package.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "game/camera/RemoteCam.h"
#include "hud/HudServices.h"
#include "engine/actor/ModuleReplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A level whose thrower stands at (-500, 0, 50) and looks along +Y, with a helper for drones he
// already pilots. Tests move the level time by hand, starting from the 5 seconds set in the base
// fixture, so every elapsed time below is exact.
class DroneTest : public BlastLevelTest
{
protected:
    void SetUp() override
    {
        BlastLevelTest::SetUp();
        // The eye height is what lifts the expected launch point: 50 for the pawn plus 30 gives a
        // drone at height 80.
        Thrower->EyeHeight = 30.0f;
        Thrower->Controller->msPosition.Rotation = FRotator(0, 16384, 0); // facing +Y
    }

    // A drone piloted by the thrower, at Location.
    ADrone* MakeDrone(const FVector& Location)
    {
        // The drone belongs to the controller, and here the controller itself is also the current
        // user. The pilot fixture further down stores the player's replication info as the user
        // instead, so both kinds of user are exercised.
        auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), Thrower->Controller, Location));
        Drone->Instigator = Thrower;
        Drone->CurrentUser = Thrower->Controller;
        // The three distances split the signal: good at first, weak past 500, very weak past 800,
        // and lost past 1000.
        Drone->MaxRange = 1000;
        Drone->SignalRange2 = 500;
        Drone->SignalRange3 = 800;
        // The control clock starts now, so the first update sees only the time the test adds. An
        // update that comes too long after the last one produces no forces.
        Drone->fLastControlTime = Info->TimeSeconds;
        return Drone;
    }
};
} // namespace

TEST_F(DroneTest, ALaunchPutsTheDroneAndItsTorchBehindThePawn)
{
    // Two charges, so that the refusal further down can only come from the reuse interval and not
    // from an empty launcher.
    auto* Launcher = MakeGadget<ADroneLauncher>(2);
    Launcher->DroneClass = ADrone::StaticClass();
    Launcher->ReuseInterval = 2.0f;
    ADrone* Drone = Launcher->ServerUseDroneLauncher(Thrower->Controller);
    ASSERT_NE(Drone, nullptr);
    // Yaw 16384 is a quarter of the 65536 units in a full turn, so the thrower faces +Y and behind
    // him is -Y. From (-500, 0, 50) the drone must appear at (-500, -100, 80).
    const FVector Expected = Thrower->msPosition.Location + FVector(0.0f, -100.0f, 30.0f);
    EXPECT_NEAR(Drone->msPosition.Location.X, Expected.X, 0.01f);
    EXPECT_NEAR(Drone->msPosition.Location.Y, Expected.Y, 0.01f);
    EXPECT_NEAR(Drone->msPosition.Location.Z, Expected.Z, 0.01f);
    // The drone takes over the view direction of the controller; the fixture turned only the
    // controller and left the pawn's own rotation alone.
    EXPECT_EQ(Drone->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(Drone->Owner, Thrower->Controller);
    EXPECT_EQ(Drone->Instigator, Thrower);
    auto* Torch = Cast<ADroneTorchLight>(Drone->DroneTorch);
    ASSERT_NE(Torch, nullptr);
    // The torch points back to its drone, so the link holds in both directions.
    EXPECT_EQ(Torch->pDrone, Drone);
    EXPECT_EQ(Launcher->Charge, 1);
    // The launch records the level time, still 5 seconds. The next attempt comes at the same
    // moment, zero seconds into an interval of two.
    EXPECT_FLOAT_EQ(Launcher->LastUseTime, 5.0f);

    // Within the reuse interval: refused, the charge kept.
    EXPECT_EQ(Launcher->ServerUseDroneLauncher(Thrower->Controller), nullptr);
    EXPECT_EQ(Launcher->Charge, 1);
    // Counting the live drones shows that the refusal left no second drone in the level, which the
    // null result alone would not prove.
    EXPECT_EQ(LiveActors<ADrone>().size(), 1u);
}

// A launcher and a drone with nothing but their classes' defaults: the
// launcher answers the alternate charge button (whose release the inventory
// reports) and launches drones of the native class, and the drone gets a
// body that flies without gravity.
TEST_F(DroneTest, TheClassDefaultsLaunchADroneThatHasABodyToFlyWith)
{
    // Spawned directly and not through MakeGadget, which would overwrite the charge limit that is
    // checked here.
    auto* Launcher = static_cast<ADroneLauncher*>(Spawn(ADroneLauncher::StaticClass()));
    Launcher->InventoryManager = Manager;
    Launcher->Instigator = Thrower;
    EXPECT_EQ(Launcher->DroneClass, ADrone::StaticClass());
    EXPECT_EQ(Launcher->ButtonMask, 0x80);
    EXPECT_EQ(Launcher->MaxCharge, DroneDemoCharges);
    // The charge has to be filled from the class's limit before the launch, since a launcher
    // without charge refuses.
    Launcher->ResetCharge();
    ADrone* Drone = Launcher->ServerUseDroneLauncher(Thrower->Controller);
    ASSERT_NE(Drone, nullptr);
    EXPECT_EQ(Launcher->Charge, DroneDemoCharges - 1);
    EXPECT_EQ(Drone->PhysicsType, PT_Kinematic) << "its body follows it until a machine lets it fly";
    EXPECT_NE(Drone->PhysicsGroups.OwnPrimitives, nullptr) << "without a mesh it takes the demo box";
    EXPECT_TRUE(Drone->BodySettings.BodyFlags & BodyFlag_NoGravity);
    EXPECT_FLOAT_EQ(Drone->BodySettings.LinearDamping, Drone->fLinearDamping);
    // These checks compare the defaults with each other and not with fixed numbers. Retuning is
    // free as long as the ranges keep their order, weak before very weak before lost; otherwise a
    // signal band would vanish.
    EXPECT_GT(Drone->ForwardForce, 0);
    EXPECT_GT(Drone->MaxRange, Drone->SignalRange3);
    EXPECT_GT(Drone->SignalRange3, Drone->SignalRange2);
}

// Controllers run their walking and piloting states natively: the state
// checks of the launcher and the drone read those, other actors their
// script state.
TEST_F(DroneTest, StateChecksReadAControllersNativeState)
{
    // The state name is written straight into the controller, so the test needs no running state
    // machine. The same check must give the opposite answer once the name changes.
    AController* Controller = Thrower->Controller;
    Controller->NativeStateName = FName(u"MercWalking");
    EXPECT_TRUE(IsActorInState(Controller, u"MercWalking"));
    EXPECT_FALSE(IsActorInState(Controller, u"DronePilot"));
    Controller->NativeStateName = FName(u"DronePilot");
    EXPECT_TRUE(IsActorInState(Controller, u"DronePilot"));
    // The pawn's controller is in the piloting state at this point, so a check that followed the
    // pawn to its controller would wrongly succeed.
    EXPECT_FALSE(IsActorInState(Thrower, u"DronePilot")) << "a pawn has no native controller state";
    // A null actor is in no state, so callers may ask without checking first.
    EXPECT_FALSE(IsActorInState(nullptr, u"MercWalking"));
}

TEST_F(DroneTest, AWallBehindThePawnOrNoChargeRefusesTheLaunch)
{
    // Line checks must hit the placed boxes here, or the wall would not be seen and the launch
    // would go through.
    Hash.bLineChecksHitBoxes = true;
    auto* Launcher = MakeGadget<ADroneLauncher>(1);
    Launcher->DroneClass = ADrone::StaticClass();
    // The wall is centred 70 units behind the pawn, between him and the launch point 100 units
    // behind, so the way to that point is blocked.
    AActor* Wall = PlaceBox(Hash, Spawn(TestActorClass()), Thrower->msPosition.Location + FVector(0.0f, -70.0f, 0.0f),
                            10.0f, 200.0f);
    EXPECT_EQ(Launcher->ServerUseDroneLauncher(Thrower->Controller), nullptr);
    // A refused launch costs nothing: the charge is taken only when a drone is really launched.
    EXPECT_EQ(Launcher->Charge, 1);
    EXPECT_TRUE(LiveActors<ADrone>().empty());

    // The wall goes first, so that the empty launcher is the only reason left for the second
    // refusal.
    Hash.RemoveActor(Wall);
    Launcher->Charge = 0;
    EXPECT_EQ(Launcher->ServerUseDroneLauncher(Thrower->Controller), nullptr);
    EXPECT_TRUE(LiveActors<ADrone>().empty());
    Launcher->Charge = 1;
    // With the wall gone and one charge back the same call succeeds, which shows that the two
    // refusals came from those causes and not from the set-up.
    EXPECT_NE(Launcher->ServerUseDroneLauncher(Thrower->Controller), nullptr);
}

TEST_F(DroneTest, TheSignalWeakensWithDistanceAndIsLostBeyondTheRange)
{
    // The drone's place does not matter here, because UpdateSignal is handed the distance
    // directly.
    ADrone* Drone = MakeDrone(FVector());
    struct
    {
        float Distance;
        int32_t State;
        uint8_t Display;
        bool bInRange;
    } const Cases[] = {
        {100.0f, DroneSignal_Good, 25, true},      {600.0f, DroneSignal_Weak, 153, true},
        {900.0f, DroneSignal_VeryWeak, 229, true}, {1000.0f, DroneSignal_VeryWeak, 255, true},
        {1500.0f, DroneSignal_VeryWeak, 255, false}, // the display stays at its top, never wraps
    };
    for (const auto& Case : Cases)
    {
        // The display is the share of the range scaled to 255 and cut to a whole number: 100 of
        // 1000 gives 25.5, so 25, and 900 gives 229.5, so 229. A distance of exactly 1000 still
        // counts as in range. At 1500 the raw value would be 382, which a byte would wrap to 126
        // and show as a better signal.
        EXPECT_EQ(Drone->UpdateSignal(Case.Distance), Case.bInRange) << Case.Distance;
        EXPECT_EQ(Drone->SignalState, Case.State) << Case.Distance;
        EXPECT_EQ(Drone->SignalDisplay, Case.Display) << Case.Distance;
    }
    // Without a range there is no signal at all, and nothing divides by it.
    Drone->MaxRange = 0;
    // With no range even a drone 10 units away is out of reach, and the display drops to 0 instead
    // of going to its top.
    EXPECT_FALSE(Drone->UpdateSignal(10.0f));
    EXPECT_EQ(Drone->SignalDisplay, 0);
    // A game without a range limit never loses the drone.
    Drone->bNoSignalLimit = 1;
    // The range is still 0 here, so the flag has to be looked at before the range: a distance of a
    // million units must pass.
    EXPECT_TRUE(Drone->UpdateSignal(1e6f));
}

TEST_F(DroneTest, ThePilotsInputBecomesForcesAndTheRangeEndsTheControl)
{
    // At 100 units above the thrower the drone is well inside its range of 1000, so the update
    // runs with a pilot and a good signal.
    ADrone* Drone = MakeDrone(Thrower->msPosition.Location + FVector(0.0f, 0.0f, 100.0f));
    // Each axis gets its own strength, and lift and turn differ from the horizontal pair, so that
    // mixed-up factors show in the results.
    Drone->ForwardForce = 10;
    Drone->StrafeForce = 10;
    Drone->LiftForce = 4;
    Drone->TurnTorque = 5;
    FDroneInput Input;
    Input.Forward = 1.0f;
    Input.Strafe = 1.0f;
    Input.Turn = 1.0f;
    Input.bUp = true;
    Info->TimeSeconds += 0.1f;
    const FDroneForces Forces = Drone->ControlUpdate(nullptr, Input);
    // The forces grow with the elapsed time as ((1 + t) cubed minus 1) times 8. For 0.1 seconds
    // that is (1.331 - 1) * 8 = 2.648.
    const float Grow = (std::pow(1.1f, 3.0f) - 1.0f) * 8.0f;
    // Forward and strafe pressed together are scaled back to length one, so each keeps 0.7071 of
    // its share: 2.648 * 10 * 0.7071 is about 18.72. Flying diagonally is therefore no faster than
    // flying straight.
    EXPECT_NEAR(Forces.Force.X, Grow * 10.0f * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(Forces.Force.Y, Grow * 10.0f * std::sqrt(0.5f), 1e-3f);
    // The lift carries a further factor of three: 2.648 * 4 * 3 is about 31.78. It is left out of
    // the horizontal scaling.
    EXPECT_NEAR(Forces.Force.Z, Grow * 4.0f * 3.0f, 1e-3f);
    // The turn is damped to a fifth: 0.2 * 2.648 * 5 is about 2.65.
    EXPECT_NEAR(Forces.Torque, 0.2f * Grow * 5.0f, 1e-3f);
    EXPECT_TRUE(Forces.bStrain);
    EXPECT_NE(Drone->CurrentUser, nullptr) << "in range: still piloted";

    // An update long after the last is skipped, not integrated.
    Info->TimeSeconds += 2.0f;
    // After a gap of two seconds the growth formula would give (27 - 1) * 8 = 208 times the
    // strength, a violent jolt after a stall, so the update returns no push.
    EXPECT_FLOAT_EQ(Drone->ControlUpdate(nullptr, Input).Force.X, 0.0f);

    // Beyond the range the control ends.
    Drone->msPosition.Location = Thrower->msPosition.Location + FVector(2000.0f, 0.0f, 0.0f);
    Info->TimeSeconds += 0.1f;
    // At 2000 units the drone is past its range of 1000. The update clears the user, and the
    // display ends at 0 and not at the 255 that UpdateSignal leaves for a distance beyond the
    // range.
    Drone->ControlUpdate(nullptr, FDroneInput());
    EXPECT_EQ(Drone->CurrentUser, nullptr);
    EXPECT_EQ(Drone->SignalDisplay, 0);
}

TEST_F(DroneTest, TheCountdownAndAnyDamageBlastTheDroneWithItsKind)
{
    ABlastTestController* Near = nullptr;
    // This pawn stands 100 units from the drone, inside the inner radius of 200. The thrower is
    // more than 800 units away, outside the outer radius of 400, so the blast reaches only the
    // recording controller under test.
    MakePawn(FVector(300.0f, 300.0f, 50.0f), &Near);
    ADrone* Drone = MakeDrone(FVector(300.0f, 200.0f, 50.0f));
    Drone->BlastParams.Radius = 400;
    Drone->BlastParams.InnerRadius = 200;
    Drone->BlastParams.Damage = 40;
    Drone->fDetonateDelay = 3.0f;
    FDroneInput Detonate;
    Detonate.bDetonate = true;
    Info->TimeSeconds += 0.1f;
    // The button does not blast the drone by itself. It stores the start time, 5.1 seconds, and
    // sets the countdown to the delay of three.
    Drone->ControlUpdate(nullptr, Detonate);
    EXPECT_FLOAT_EQ(Drone->fDetonateStartTime, Info->TimeSeconds);
    EXPECT_EQ(Drone->DetonateCountdown, 3);

    Info->TimeSeconds += 2.5f;
    // Now 2.5 of the 3 seconds have passed, so the tick must leave the drone alone.
    Drone->TickActor(0.02f, 0);
    EXPECT_EQ(Drone->DetonateCountdown, 3) << "counted by the pilot's updates only";
    EXPECT_TRUE(Near->Hits.empty());
    Info->TimeSeconds += 0.6f;
    // At 3.1 seconds the tick sets off the blast without another control update, so a drone still
    // goes off when its pilot sends nothing more.
    Drone->TickActor(0.02f, 0);
    ASSERT_EQ(Near->Hits.size(), 1u);
    EXPECT_EQ(Near->Hits[0].BlastKind, DroneBlastKind);
    EXPECT_EQ(Near->Hits[0].Strength, 40) << "inside the inner radius: the full damage";
    EXPECT_TRUE(Drone->IsBeingDeleted());

    // Another drone takes a hit: it blasts at once, and only once.
    ADrone* Hit = MakeDrone(FVector(300.0f, 200.0f, 50.0f));
    Hit->BlastParams.Radius = 400;
    Hit->BlastParams.Damage = 10;
    // A strength of one is enough: the drone has no health to wear down, and a hit sets off its
    // own blast.
    Hit->ReceiveImpulse(1, nullptr, FCheckHit(), FVector(), 1, 0, 0, nullptr);
    Hit->ReceiveImpulse(1, nullptr, FCheckHit(), FVector(), 1, 0, 0, nullptr);
    // One hit came from the first drone and one from this one. The second impulse adds none,
    // because the drone has already blasted.
    EXPECT_EQ(Near->Hits.size(), 2u);
    EXPECT_TRUE(Hit->IsBeingDeleted());
}

TEST_F(DroneTest, TheServerRemovesADroneNobodyPilots)
{
    ADrone* Drone = MakeDrone(FVector(0.0f, 0.0f, 200.0f));
    Drone->CurrentUser = nullptr;
    // The first tick without a user does not remove the drone. It only notes the time, 5 seconds,
    // from which the wait is counted.
    Drone->TickActor(0.02f, 0);
    EXPECT_FLOAT_EQ(Drone->fUnusedSince, 5.0f);
    // The two times close in on the limit: 3.4 seconds without a pilot keep the drone and 3.6
    // seconds remove it. The pause leaves room for a drone that is without a user for a moment.
    Info->TimeSeconds = 8.4f;
    Drone->TickActor(0.02f, 0);
    EXPECT_FALSE(Drone->IsBeingDeleted());
    Info->TimeSeconds = 8.6f;
    Drone->TickActor(0.02f, 0);
    EXPECT_TRUE(Drone->IsBeingDeleted());
}

TEST_F(DroneTest, ARepulsionBoxBrakesTheDroneAndEndsTheControlAfterThreeSeconds)
{
    ADrone* Drone = MakeDrone(Thrower->msPosition.Location);
    auto* Box = static_cast<ADroneRepulsionBox*>(Spawn(ADroneRepulsionBox::StaticClass()));
    Box->RepulsionStrength = 0.5f;
    Box->RepulsionKind = Repulsion_WithoutSignalLimit; // only in games without a range limit
    // The box is put straight into the list of touching actors, so the test depends on neither
    // movement nor collision.
    Drone->msCollision.TouchingActors.AddItem(Box);
    Info->TimeSeconds = 6.0f;
    // Each control update in this test is given a step of at most 0.1 seconds, short enough not to
    // be skipped as late.
    Drone->fLastControlTime = 5.9f;
    Drone->ControlUpdate(nullptr, FDroneInput());
    EXPECT_EQ(Drone->SignalState, DroneSignal_Good) << "this box leaves drones with a range alone";
    // Zero stands for a drone that is not being repelled, so a box that does not apply must not
    // start the clock.
    EXPECT_FLOAT_EQ(Drone->fRepelledSince, 0.0f);

    Box->RepulsionKind = Repulsion_Always;
    // The stay begins at 6.0, and the last time, 9.0, is exactly three seconds later. That moment
    // is still allowed; only a longer stay ends the control.
    for (const float Time : {6.0f, 6.4f, 6.8f, 7.2f, 7.6f, 8.0f, 8.4f, 8.8f, 9.0f})
    {
        Info->TimeSeconds = Time;
        // The times lie up to 0.4 seconds apart, but the control clock is moved along so that each
        // update still sees about 0.1 seconds.
        Drone->fLastControlTime = Time - 0.1f;
        Drone->ControlUpdate(nullptr, FDroneInput());
        EXPECT_EQ(Drone->SignalState, DroneSignal_Repelled) << Time;
        EXPECT_EQ(Drone->SignalDisplay, DroneSignalDisplayRepelled) << Time;
        EXPECT_NE(Drone->CurrentUser, nullptr) << "three seconds at the most are allowed: " << Time;
    }
    // The start is kept from the first repelled update. Were it renewed with each one, the three
    // seconds would never run out.
    EXPECT_FLOAT_EQ(Drone->fRepelledSince, 6.0f);
    Info->TimeSeconds = 9.25f;
    Drone->fLastControlTime = 9.2f;
    // This is 3.25 seconds after the start at 6.0, the first update past the limit.
    Drone->ControlUpdate(nullptr, FDroneInput());
    EXPECT_EQ(Drone->CurrentUser, nullptr) << "beyond three seconds the control ends";

    // Out of the box the stay starts again.
    Drone->msCollision.TouchingActors.Empty();
    // The pilot has to be put back, because the update before took the control away from him.
    Drone->CurrentUser = Thrower->Controller;
    Info->TimeSeconds = 9.5f;
    Drone->fLastControlTime = 9.4f;
    Drone->ControlUpdate(nullptr, FDroneInput());
    // The start time is cleared once no box touches the drone, so a later visit gets its full
    // three seconds again.
    EXPECT_FLOAT_EQ(Drone->fRepelledSince, 0.0f);
    EXPECT_NE(Drone->CurrentUser, nullptr);
}

TEST_F(DroneTest, PickingTheDroneUpGivesExactlyOneChargeBack)
{
    Manager->Owner = Thrower->Controller;
    auto* Launcher = MakeGadget<ADroneLauncher>(0);
    // MakeGadget set both the charge and its limit to 0. The limit is raised so that there is room
    // for a returned charge, and with room for three a result of one shows that the launcher is
    // not simply refilled.
    Launcher->MaxCharge = 3;
    // The launcher has to be in the thrower's inventory, since PickUp is given only the pawn and
    // must find the launcher from there.
    Manager->InventoryItems.AddItem(Launcher);
    ADrone* Drone = MakeDrone(FVector(0.0f, 0.0f, 100.0f));
    Drone->PickUp(Thrower);
    // Picking up also ends the control and removes the drone, and neither of these may return a
    // second charge.
    EXPECT_EQ(Launcher->Charge, 1);
    EXPECT_EQ(Drone->CurrentUser, nullptr);
    EXPECT_TRUE(Drone->IsBeingDeleted());
}

TEST_F(DroneTest, GamesOfTypeThreeFlyDronesWithoutARangeLimit)
{
    // The replication class is built at run time with a single byte property. The drone has to
    // find GameType by its name, as there is no native field to read.
    UClass* ReplicationClass = MakeActorClass(u"DroneGameReplication", {},
                                              [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UByteProperty>(u"GameType"); });
    AActor* Replication = Spawn(ReplicationClass);
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    // The drone reaches the game type through its owner: from the player to his replication object
    // and on to the named property.
    Player->GameReplicationInfo = Replication;
    auto* GameType = Cast<UByteProperty>(FindNamedProperty(ReplicationClass, u"GameType"));
    ASSERT_NE(GameType, nullptr);
    for (const uint8_t Type : {uint8_t(0), uint8_t(3)})
    {
        *GameType->ElementIn(reinterpret_cast<uint8_t*>(Replication)) = Type;
        auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), Player));
        // The set-up reads the game type once per drone, so a new drone is spawned after each
        // change of the type.
        Drone->DronePostNetBeginPlay();
        EXPECT_EQ(Drone->bNoSignalLimit, Type == 3 ? 1 : 0) << int(Type);
        // Minus one means that no countdown is running, which keeps it apart from a countdown that
        // has reached zero.
        EXPECT_EQ(Drone->DetonateCountdown, -1);
        EXPECT_EQ(Drone->LastLocation, Drone->msPosition.Location);
    }
}

namespace
{
// A mercenary player who pilots drones: his controller, replication info
// and player camera, the level's local player.
class DronePilotTest : public DroneTest
{
protected:
    // The base set-up runs first because the thrower becomes the pilot's pawn. The link goes one
    // way: the thrower's own controller stays the recording one.
    void SetUp() override
    {
        DroneTest::SetUp();
        Pilot = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        Pilot->PlayerReplicationInfo =
            static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Pilot->Pawn = Thrower;
        Pilot->IsSpy = 0;
        Camera = static_cast<APlayerCam*>(Spawn(APlayerCam::StaticClass(), Pilot));
        Pilot->PlayerCamera = Camera;
        // Local view changes and the watcher's check depend on who the level's local player is, so
        // the pilot is made that player here.
        Info->LocalPlayerController = Pilot;
    }

    ADrone* MakePilotedDrone(const FVector& Location)
    {
        auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), Pilot, Location));
        // The user is the player's replication info and not his controller, the form that the
        // drone's own set-up also stores.
        Drone->CurrentUser = Pilot->PlayerReplicationInfo;
        Drone->MaxRange = 1000;
        Drone->SignalRange2 = 500;
        Drone->SignalRange3 = 800;
        Drone->fLastControlTime = Info->TimeSeconds;
        return Drone;
    }

    APlayerController* Pilot = nullptr;
    APlayerCam* Camera = nullptr;
};
} // namespace

TEST_F(DronePilotTest, TheControllersInputBytesAndAxesBecomeThePilotsInput)
{
    Pilot->InputForward = 0.5f;
    Pilot->InputStrafe = -0.25f;
    Pilot->LookX = 0.75f;
    Pilot->LookY = -1.0f;
    Pilot->InputBytes[PIB_MercUp] = 1;
    Pilot->InputBytes[PIB_SpyDown] = 1; // the other side's byte: not read
    // The button bytes count as pressed when they are not zero: 255 here and 1 in the next test
    // both detonate.
    Pilot->InputBytes[PIB_FireByte] = 255;
    FDroneInput Input = DroneInputOf(Pilot);
    EXPECT_FLOAT_EQ(Input.Forward, 0.5f);
    EXPECT_FLOAT_EQ(Input.Strafe, -0.25f);
    EXPECT_FLOAT_EQ(Input.Turn, 0.75f);
    EXPECT_FLOAT_EQ(Input.Look, -1.0f);
    EXPECT_TRUE(Input.bUp);
    EXPECT_FALSE(Input.bDown);
    EXPECT_TRUE(Input.bDetonate);
    EXPECT_FALSE(Input.bCancel);

    // The bytes stay as they are and only the side changes. The up byte of the mercenary is no
    // longer read and the down byte of the spy now is, so up and down swap.
    Pilot->IsSpy = 1;
    Pilot->InputBytes[PIB_ButtonSecondary] = 1;
    Input = DroneInputOf(Pilot);
    EXPECT_FALSE(Input.bUp);
    EXPECT_TRUE(Input.bDown);
    EXPECT_TRUE(Input.bCancel);
    // Without a controller the input is neutral, so a drone that has lost its player neither moves
    // nor detonates.
    EXPECT_FALSE(DroneInputOf(nullptr).bDetonate);
}

TEST_F(DronePilotTest, OnlyThePilotSteersAndHisButtonsDetonateOrCancel)
{
    ADrone* Drone = MakePilotedDrone(Thrower->msPosition.Location + FVector(0.0f, 0.0f, 100.0f));
    Drone->fDetonateDelay = 3.0f;

    // Another player looking through the drone steers nothing.
    auto* Other = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Other->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    // Both went to piloting as they released the launch key.
    Pilot->NativeStateName = Other->NativeStateName = FName(u"DronePilot");
    Other->InputBytes[PIB_FireByte] = 1;
    Info->TimeSeconds += 0.1f;
    Drone->ProcessViewerInput(Other);
    // The other player is in the piloting state and holds fire, so only the comparison with the
    // drone's user can turn him away. His call leaves no pilot time and no countdown behind.
    EXPECT_FLOAT_EQ(Drone->fPilotTime, 0.0f);
    EXPECT_FLOAT_EQ(Drone->fDetonateStartTime, 0.0f);

    // The pilot's frame counts his time; his fire button starts the countdown.
    Drone->ProcessViewerInput(Pilot);
    // The time counted is 5.1 - 5.0 seconds since the last control. Had the other player's call
    // moved the control clock, the pilot would get 0 here.
    EXPECT_NEAR(Drone->fPilotTime, 0.1f, 1e-5f);
    Pilot->InputBytes[PIB_FireByte] = 1;
    Info->TimeSeconds += 0.1f;
    Drone->ProcessViewerInput(Pilot);
    // The countdown starts at the current level time, 5.2, and the control stays with the pilot
    // while it runs.
    EXPECT_FLOAT_EQ(Drone->fDetonateStartTime, Info->TimeSeconds);
    EXPECT_EQ(Drone->DetonateCountdown, 3);
    EXPECT_NE(Drone->CurrentUser, nullptr);

    // The cancel button counts only after half a second of piloting.
    ADrone* Second = MakePilotedDrone(Thrower->msPosition.Location + FVector(0.0f, 0.0f, 100.0f));
    // The fire byte is released so that the second drone gets the cancel button alone.
    Pilot->InputBytes[PIB_FireByte] = 0;
    Pilot->InputBytes[PIB_ButtonSecondary] = 1;
    Info->TimeSeconds += 0.3f;
    Second->ProcessViewerInput(Pilot);
    // The press is remembered in the flag even though it comes too early to act on.
    EXPECT_TRUE(Second->DroneFlags & DroneFlag_CancelPressed);
    EXPECT_NE(Second->CurrentUser, nullptr) << "0.3 s of piloting: too early to cancel";
    Info->TimeSeconds += 0.3f;
    // The button is still held and the pilot time is now 0.3 + 0.3 = 0.6 seconds, past the half
    // second, so the control ends. The delay keeps a button held since the launch from ending the
    // flight at once.
    Second->ProcessViewerInput(Pilot);
    EXPECT_EQ(Second->CurrentUser, nullptr);
}

TEST_F(DronePilotTest, ThePilotsPlacementMovesTheServersDroneAndItsCameraPoint)
{
    ADrone* Drone = MakePilotedDrone(FVector(0.0f, 0.0f, 200.0f));
    Drone->CameraOffset = FVector(10.0f, 0.0f, 5.0f);
    // The arguments are the location followed by pitch, yaw and roll, passed as plain floats.
    Drone->RemoteCamUpdate(120.0f, -40.0f, 180.0f, 0.0f, 16384.0f, 0.0f);
    EXPECT_EQ(Drone->msPosition.Location, FVector(120.0f, -40.0f, 180.0f));
    EXPECT_EQ(Drone->msPosition.Rotation, FRotator(0, 16384, 0));
    // The offset turns with the drone: forward is +Y at a quarter turn.
    EXPECT_NEAR(Drone->CameraLocation.X, 120.0f, 1e-3f);
    // The offset (10, 0, 5) turned by a quarter becomes (0, 10, 5), so Y is -40 + 10 = -30 and the
    // height is 180 + 5 = 185.
    EXPECT_NEAR(Drone->CameraLocation.Y, -30.0f, 1e-3f);
    EXPECT_NEAR(Drone->CameraLocation.Z, 185.0f, 1e-3f);
}

// A new drone's set-up on its pilot's own machine starts his view of it,
// on a client (whose controller is the autonomous copy) as on a host; a
// drone of another player's starts no view there.
TEST_F(DronePilotTest, TheDronesSetUpStartsItsViewOnThePilotsOwnMachineOnly)
{
    struct
    {
        const char* Name;
        uint8_t Role, RemoteRole;
        bool bOwn;
    } const Cases[] = {
        {"a client's own drone", ROLE_AutonomousProxy, ROLE_Authority, true},
        {"a host's own drone", ROLE_Authority, ROLE_None, true},
        {"another player's drone", ROLE_AutonomousProxy, ROLE_Authority, false},
    };
    auto* Other = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Other->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    // Both went to piloting as they released the launch key.
    Pilot->NativeStateName = Other->NativeStateName = FName(u"DronePilot");
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The roles tell a client's machine from a host's. In the first two cases they differ
        // while the result stays the same, so ownership decides and not the role.
        Pilot->msNetwork.Role = Case.Role;
        Pilot->msNetwork.RemoteRole = Case.RemoteRole;
        // The pilot and his camera serve all the cases, so mode and aim are put back first.
        // Otherwise the view started by an earlier case would pass for this one's.
        Camera->CamMode = 0;
        Pilot->PlayerControllerFlags |= PCF_AimAllowed;
        APlayerController* Owner = Case.bOwn ? Pilot : Other;
        auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), Owner, FVector(0.0f, 0.0f, 200.0f)));
        Drone->DronePostNetBeginPlay();
        // The set-up finds the user from the drone's owner on every machine, even where it starts
        // no view.
        EXPECT_EQ(Drone->CurrentUser, Owner->PlayerReplicationInfo);
        EXPECT_EQ(Camera->CamMode == 3, Case.bOwn) << "the player's camera looks through the drone";
        EXPECT_EQ(!(Pilot->PlayerControllerFlags & PCF_AimAllowed), Case.bOwn) << "no aiming while piloting";
        // The drone is removed so that it cannot act on the shared camera in the next case.
        Level->DestroyLevelActor(Drone);
    }
}

TEST_F(DronePilotTest, TheViewOfTheDroneSwitchesThePlayersCameraAndAimAndBack)
{
    ADrone* Drone = MakePilotedDrone(FVector(0.0f, 0.0f, 200.0f));
    Camera->CamMode = 0;
    Pilot->PlayerControllerFlags |= PCF_AimAllowed;
    Drone->OnLocalViewStart();
    Drone->OnClientStartView(Pilot);
    EXPECT_EQ(Camera->CamMode, 3);
    // The reset flag goes with the change of mode, so the camera starts afresh in the new view.
    EXPECT_TRUE(Camera->CamFlags & CamFlag::Reset);
    EXPECT_FALSE(Pilot->PlayerControllerFlags & PCF_AimAllowed) << "no aiming while piloting";

    // The flags are cleared so that the reset found below can only come from stopping the view.
    Camera->CamFlags = 0;
    Drone->OnLocalViewStop();
    Drone->OnClientStopView(Pilot);
    EXPECT_EQ(Camera->CamMode, 0);
    EXPECT_TRUE(Camera->CamFlags & CamFlag::Reset);
    EXPECT_TRUE(Pilot->PlayerControllerFlags & PCF_AimAllowed);
    EXPECT_EQ(Drone->SignalDisplay, 0);
}

TEST_F(DronePilotTest, TheDronesViewLightsTheHudEffectWidensTheFirstViewportAndIsFollowedBySet22)
{
    // A client with one viewport showing the pilot's HUD, the HUD services in place.
    InstallHudServices();
    UEngine* const PreviousEngine = GEngine;
    // The old engine is put back by a destructor, because a failed ASSERT leaves the test early
    // and would otherwise hand this engine to later tests.
    struct FRestore
    {
        UEngine* Engine;
        ~FRestore()
        {
            UninstallHudServices();
            GEngine = Engine;
        }
    } Restore{PreviousEngine};
    GEngine = MakeEngine();
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    GEngine->Client = Client;
    auto* Viewport =
        static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
    Client->Viewports.AddItem(Viewport);
    auto* Hud = static_cast<AHUD*>(Spawn(AHUD::StaticClass()));
    ASSERT_NE(Hud, nullptr);
    Viewport->HudActor = Hud;
    // The viewport shows the pilot, which is how the drone finds the HUD and the view factor of
    // its own viewer.
    Viewport->Actor = Pilot;
    Hud->ScreenEffects = 0x1; // another effect stays as it is
    Viewport->ViewFactor = 1.25f;

    ADrone* Drone = MakePilotedDrone(FVector(0.0f, 0.0f, 200.0f));
    Drone->OnLocalViewStart();
    // The effect is bit 3, so the mask goes from 1 to 9. Bits must be set and cleared one at a
    // time, or the other effect would be lost with this one.
    EXPECT_EQ(Hud->ScreenEffects, 0x1u | (1u << 3));
    EXPECT_FLOAT_EQ(Viewport->ViewFactor, 1.8f);
    // All the camera's parameter sets are checked, so that a drone written to a neighbouring set
    // is noticed too.
    for (int32_t Set = 0; Set < CameraModeCount; ++Set)
        EXPECT_EQ(Camera->CamParams[Set].Target, Set == 22 ? Drone : nullptr) << Set;
    Drone->OnLocalViewStop();
    EXPECT_EQ(Hud->ScreenEffects, 0x1u);
    EXPECT_FLOAT_EQ(Viewport->ViewFactor, 1.25f) << "the player's own view gets its factor back";
    EXPECT_EQ(Camera->CamParams[22].Target, nullptr);

    // A locked view factor stays; a drone without signal limit lights no effect.
    Viewport->ViewLocks |= ViewLock_ViewFactor;
    Drone->bNoSignalLimit = 1;
    Drone->OnLocalViewStart();
    EXPECT_FLOAT_EQ(Viewport->ViewFactor, 1.25f);
    EXPECT_EQ(Hud->ScreenEffects, 0x1u);
    // The lock and the missing signal limit hold back only the factor and the effect. The camera
    // must still follow the drone.
    EXPECT_EQ(Camera->CamParams[22].Target, Drone);

    // The camera lets go of a drone that is destroyed while followed.
    Level->DestroyLevelActor(Drone);
    // The camera keeps a plain pointer to its target, so this sweep has to run before the target
    // is used again.
    Camera->ClearDestroyedNativeReferences();
    EXPECT_EQ(Camera->CamParams[22].Target, nullptr);
}

TEST_F(DronePilotTest, LeavingTheViewOnTheServerRemovesTheDroneAndADisturbedViewerLosesIt)
{
    ADrone* Drone = MakePilotedDrone(FVector(0.0f, 0.0f, 200.0f));
    // A disturbance takes the control away but leaves the drone in the level. Leaving the view on
    // the server, tested below, goes further and removes it.
    Drone->OnViewerDisturbed(Pilot);
    EXPECT_EQ(Drone->CurrentUser, nullptr);
    EXPECT_FALSE(Drone->IsBeingDeleted());

    // The pilot and a running countdown are put back, so that the stop has both to clear.
    Drone->CurrentUser = Pilot->PlayerReplicationInfo;
    Drone->fDetonateStartTime = Info->TimeSeconds;
    Drone->OnServerStopView(Pilot);
    EXPECT_EQ(Drone->CurrentUser, nullptr);
    EXPECT_FLOAT_EQ(Drone->fDetonateStartTime, 0.0f) << "a pilot who leaves cancels the detonation";
    EXPECT_TRUE(Drone->IsBeingDeleted());
}

namespace
{
// The connection a list is built for: its controller.
class FDroneViewerContext final : public FRepReferenceContext
{
public:
    // Every object may be sent, so a row missing from a list is due to the drone's own conditions
    // and not to an unknown reference.
    bool CanSendObject(UObject*) override { return true; }
    void MarkUnmappedReference() override {}
    // A null viewer stands for a connection whose player is not known yet.
    UObject* GetReceivingController() override { return Viewer; }
    UObject* Viewer = nullptr;
};

// The drone's list with the actor's location and rotation replicated, as
// the program's modules declare them.
class DroneListTest : public DroneTest
{
protected:
    void SetUp() override
    {
        DroneTest::SetUp();
        auto* Position = Cast<UStructProperty>(FindNamedProperty(AActor::StaticClass(), u"msPosition"));
        ASSERT_NE(Position, nullptr);
        // The property is marked as replicated by hand, and the list of members limits this to
        // location and rotation.
        Position->PropFlags |= PropReplicated;
        Position->ReplicatedMembers.Empty();
        for (const char16_t* Member : {u"Location", u"Rotation"})
            Position->ReplicatedMembers.AddItem(FName(Member));
        // The chains are linked again and the cache is dropped after the change, because both may
        // still reflect the old flags. The indexes below are read only after that, since linking
        // can renumber them.
        RelinkActorClassChains();
        ResetModuleReplicationCache();
        LocationIndex = Position->ReplicationIndex;
        // Each replicated member takes an index of its own in the order of the list above, so
        // rotation follows location directly.
        RotationIndex = Position->ReplicationIndex + 1;
        TorchIndex = FindNamedProperty(ADrone::StaticClass(), u"bTorchWasOn")->ReplicationIndex;
    }
    void TearDown() override
    {
        // The cache is dropped again at the end, so that later tests do not work from lists built
        // for this declaration.
        ResetModuleReplicationCache();
        DroneTest::TearDown();
    }

    // The drone's rows (placement and torch) in one list for the viewer.
    std::vector<int32_t> Rows(ADrone* Drone, const std::vector<uint8_t>& Was, AActor* Viewer)
    {
        FDroneViewerContext Context;
        Context.Viewer = Viewer;
        std::vector<int32_t> List(512, -1);
        // The call compares the drone with the old bytes, writes the index of each row to send and
        // returns the end of what it wrote. The buffer must be large enough beforehand; 512
        // entries serve here.
        int32_t* End = Drone->BuildReplicationList(Was.data(), List.data(), &Context);
        List.resize(size_t(End - List.data()));
        // Other changed fields of the drone, such as its user, may also give rows. They are
        // dropped so that a test sees only the three it is about.
        std::erase_if(List, [&](int32_t Index)
                      { return Index != LocationIndex && Index != RotationIndex && Index != TorchIndex; });
        // Sorting makes the comparison independent of the order in which the rows are written.
        std::sort(List.begin(), List.end());
        return List;
    }
    // Takes the actor's raw bytes as the earlier state to compare with. Pointers and arrays are
    // copied only as bits, so the copy must not be used or destroyed as an actor.
    static std::vector<uint8_t> CopyOf(AActor* Actor)
    {
        const auto Size = size_t(Actor->GetClass()->GetValueBlockSize());
        std::vector<uint8_t> Copy(Size);
        std::memcpy(Copy.data(), static_cast<void*>(Actor), Size);
        return Copy;
    }

    int32_t LocationIndex = -1, RotationIndex = -1, TorchIndex = -1;
};
} // namespace

TEST_F(DroneListTest, TheServerSendsTheDronesPlacementToEveryoneButItsPilotAndItsTorchFlagToAll)
{
    ADrone* Drone = MakeDrone(FVector(0.0f, 0.0f, 200.0f));
    Drone->msNetwork.Role = ROLE_Authority;
    auto* PilotInfo = Spawn(APlayerReplicationInfo::StaticClass());
    auto* OtherInfo = Spawn(APlayerReplicationInfo::StaticClass());
    auto* Pilot = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Other = static_cast<AController*>(Spawn(AController::StaticClass()));
    ASSERT_TRUE(PilotInfo && OtherInfo && Pilot && Other);
    Pilot->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(PilotInfo);
    Other->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(OtherInfo);
    Drone->CurrentUser = PilotInfo;
    // The copy is taken before the move, so location and rotation both count as changed against
    // it.
    const std::vector<uint8_t> Was = CopyOf(Drone);
    Drone->msPosition.Location.X += 50.0f;
    Drone->msPosition.Rotation.Yaw += 4096;
    const std::vector<int32_t> Placement{LocationIndex, RotationIndex};

    struct FCase
    {
        const char* Name;
        AActor* Viewer;
        uint8_t Role;
        std::vector<int32_t> Expected;
    } const Cases[] = {
        {"another player", Other, ROLE_Authority, Placement},
        {"a connection without a known player", nullptr, ROLE_Authority, Placement},
        {"the pilot flies it himself", Pilot, ROLE_Authority, {}},
        {"a client's copy sends nothing", Other, ROLE_SimulatedProxy, {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The same change is offered to each viewer, so the lists differ only by the viewer and
        // the role. The pilot is left out because his own machine flies the drone, and an older
        // placement from the server would pull it back.
        Drone->msNetwork.Role = Case.Role;
        EXPECT_EQ(Rows(Drone, Was, Case.Viewer), Case.Expected);
    }
    Drone->msNetwork.Role = ROLE_Authority;
    EXPECT_TRUE(Rows(Drone, CopyOf(Drone), Other).empty()) << "unchanged: nothing";

    // Without a pilot everybody follows the drone's placement.
    Drone->CurrentUser = nullptr;
    // The same viewer who got nothing as the pilot now gets the placement, so he was left out for
    // piloting and not for who he is.
    EXPECT_EQ(Rows(Drone, Was, Pilot), Placement);

    // The owner's torch at the launch reaches everyone, the pilot too.
    Drone->CurrentUser = PilotInfo;
    // A new copy is taken after the move and with the pilot back, so the torch flag is the one
    // tracked field that changes.
    const std::vector<uint8_t> Placed = CopyOf(Drone);
    Drone->bTorchWasOn = 1;
    EXPECT_EQ(Rows(Drone, Placed, Pilot), std::vector<int32_t>{TorchIndex});
}

TEST_F(DronePilotTest, AWatchersCameraInItsDronelessModeEndsAnotherPilotsControl)
{
    auto* OtherInfo = Spawn(APlayerReplicationInfo::StaticClass());
    struct FCase
    {
        const char* Name;
        bool bLocalPilots;
        uint8_t CameraMode;
        bool bStillPiloted;
    } const Cases[] = {
        {"a watcher in mode 6", false, 6, false},
        {"a watcher in another mode", false, 0, true},
        {"the pilot's own machine", true, 6, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ADrone* Drone = MakePilotedDrone(FVector(0.0f, 0.0f, 200.0f));
        // The local player is the pilot in every case. Only the drone's user changes, between him
        // and a player who has no controller here.
        UObject* User = Case.bLocalPilots ? static_cast<UObject*>(Pilot->PlayerReplicationInfo) : OtherInfo;
        Drone->CurrentUser = User;
        Camera->CamMode = Case.CameraMode;
        // The tick looks at the local player's camera. Mode 6 ends the control when somebody else
        // is the user, but not on the user's own machine.
        Drone->TickActor(0.02f, 0);
        EXPECT_EQ(Drone->CurrentUser == User, Case.bStillPiloted);
    }
}
