// Grenade launchers and grenades in a box level: the launch speed of an aim,
// the throws of every mode (and those refused), the markers of the predicted
// flight, the frag blast that reaches a pawn in sight and in range only, a
// fuse of no length, and the smoke of a dropped smoke grenade.

#include "BlastTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "controller/core/StateMachine.h"
#include "controller/net/RemoteFunctions.h"
#include "core/LogOutput.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "game/gadgets/GadgetClasses.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/Drone.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using GrenadeTest = BlastLevelTest;
} // namespace

TEST_F(GrenadeTest, TheLaunchSpeedFollowsTheClampedAim)
{
    auto* Launcher = MakeGadget<AFragLauncher>(1);
    Launcher->fLaunchSpeed = 500.0f;
    Launcher->fMinAimZ = -1.0f;
    Launcher->fMaxAimZ = 1.0f;
    struct
    {
        float AimZ;
        float Speed;
    } const Cases[] = {
        {1.0f, 2000.0f},                                    // straight up: (1 + 1)² times the speed
        {-1.0f, 0.0f},                                      // straight down: nothing
        {0.0f, 500.0f},                                     // level
        {0.5f, 1125.0f},                                    // 1.5² times
        {-0.5f, 250.0f},                                    // below level the factor is not squared
        {std::numeric_limits<float>::quiet_NaN(), 500.0f}, // a broken aim counts as level
    };
    for (const auto& Case : Cases)
        EXPECT_FLOAT_EQ(Launcher->LaunchSpeedFor(Case.AimZ), Case.Speed) << Case.AimZ;
    Launcher->fMaxAimZ = 0.2f;
    EXPECT_FLOAT_EQ(Launcher->LaunchSpeedFor(1.0f), 1.2f * 1.2f * 500.0f);
}

TEST_F(GrenadeTest, ThrowsAimedAndDroppedAndRefusedOnes)
{
    auto* Launcher = MakeGadget<AFragLauncher>(2);
    Launcher->GrenadeClass = AFragGrenade::StaticClass();

    ASSERT_TRUE(Launcher->LaunchGrenade(LaunchMode_Aimed, FVector(100.0f, 0.0f, 50.0f), FVector(300.0f, 0.0f, 300.0f)));
    ASSERT_EQ(LiveActors<AGrenade>().size(), 1u);
    AGrenade* Aimed = LiveActors<AGrenade>()[0];
    EXPECT_EQ(Aimed->msPosition.Location, FVector(100.0f, 0.0f, 50.0f));
    EXPECT_FLOAT_EQ(Aimed->msPhysics.Velocity.X, 300.0f);
    EXPECT_FLOAT_EQ(Aimed->ServerMoveEquation.Velocity.Z, 300.0f); // the replicated launch
    EXPECT_EQ(Aimed->msPosition.Rotation.Pitch, FVector(300.0f, 0.0f, 300.0f).ToRotator().Pitch);
    EXPECT_FALSE(Aimed->GrenadeFlags & GrenadeFlag_Dropped);
    EXPECT_EQ(Aimed->Instigator, Thrower);
    EXPECT_EQ(Launcher->Charge, 1);

    // The quick use drops it from the hand (no mesh here: the pawn's centre).
    ASSERT_TRUE(Launcher->LaunchGrenade(LaunchMode_RightHand, FVector(), FVector()));
    ASSERT_EQ(LiveActors<AGrenade>().size(), 2u);
    AGrenade* Dropped = LiveActors<AGrenade>()[1];
    EXPECT_EQ(Dropped->msPosition.Location, Thrower->msPosition.Location);
    EXPECT_EQ(Dropped->msPhysics.Velocity, FVector(0.0f, 0.0f, -400.0f));
    EXPECT_TRUE(Dropped->GrenadeFlags & GrenadeFlag_Dropped);
    EXPECT_EQ(Launcher->Charge, 0);

    // No charge left, or an unknown mode: nothing thrown, nothing used.
    EXPECT_FALSE(Launcher->LaunchGrenade(LaunchMode_Aimed, FVector(), FVector(1.0f, 0.0f, 0.0f)));
    Launcher->Charge = 1;
    EXPECT_FALSE(Launcher->LaunchGrenade(7, FVector(), FVector(1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(Launcher->Charge, 1);
    EXPECT_EQ(LiveActors<AGrenade>().size(), 2u);
    // The quick use's action code picks the hand, any other the holster.
    EXPECT_EQ(Launcher->SecondaryAction(), GrenadeDropAction);
}

TEST_F(GrenadeTest, TwelveMarkersCoverOnePointEightSecondsOfTheThrow)
{
    auto* Launcher = MakeGadget<AFragLauncher>(1);
    static_cast<AActor*>(AFragGrenade::StaticClass()->GetDefaultObject())->BodySettings.LinearDamping = 0.0f;
    for (int32_t Index = 0; Index < TrajectoryMarkerCount; ++Index)
    {
        AActor* Marker = Spawn(TestActorClass());
        Marker->ActorFlags2 |= AF2_Movable;
        Marker->ActorFlags |= AF_Hidden;
        Launcher->TrajectoryMarkers.AddItem(Marker);
    }
    Launcher->PlaceTrajectory(FVector(0.0f, 0.0f, 100.0f), FRotator(), 1000.0f);

    // The plain ballistic steps of 0.15 s from just ahead and right of the start.
    FVector Point(1.0f, 10.0f, 100.0f);
    FVector Velocity(943.0f, 0.0f, 0.0f);
    for (AActor* Marker : Launcher->TrajectoryMarkers)
    {
        Point += Velocity * TrajectoryStep;
        Velocity.Z -= 981.0f * TrajectoryStep;
        EXPECT_NEAR(Marker->msPosition.Location.X, Point.X, 0.05f);
        EXPECT_NEAR(Marker->msPosition.Location.Y, 10.0f, 0.05f);
        EXPECT_NEAR(Marker->msPosition.Location.Z, Point.Z, 0.05f);
        EXPECT_FALSE(Marker->GetHidden());
    }
    EXPECT_NEAR(TrajectoryStep * TrajectoryMarkerCount, 1.8f, 1e-6f);
    EXPECT_NEAR(Launcher->TrajectoryMarkers.Last()->msPosition.Location.X, 1.0f + 943.0f * 1.8f, 0.1f);

    // Shown while nobody holds the throw button: the next tick hides them again.
    Launcher->LauncherFlags |= LauncherFlag_TrajectoryShown;
    Launcher->TickActor(0.02f, 0);
    EXPECT_FALSE(Launcher->LauncherFlags & LauncherFlag_TrajectoryShown);
    for (AActor* Marker : Launcher->TrajectoryMarkers)
        EXPECT_TRUE(Marker->GetHidden());
}

TEST_F(GrenadeTest, AFragBlastReachesThePawnInSightAndRangeOnly)
{
    Hash.bLineChecksHitBoxes = true;
    ABlastTestController* NearEyes = nullptr;
    ABlastTestController* HiddenEyes = nullptr;
    ABlastTestController* FarEyes = nullptr;
    MakePawn(FVector(200.0f, 0.0f, 50.0f), &NearEyes);
    MakePawn(FVector(0.0f, 300.0f, 50.0f), &HiddenEyes);
    MakePawn(FVector(700.0f, 0.0f, 50.0f), &FarEyes);
    PlaceBox(Hash, Spawn(TestActorClass()), FVector(0.0f, 150.0f, 50.0f), 30.0f, 100.0f); // the wall

    auto* Grenade = static_cast<AFragGrenade*>(Spawn(AFragGrenade::StaticClass(), nullptr, FVector(0.0f, 0.0f, 50.0f)));
    Grenade->Instigator = Thrower;
    Grenade->BlastParams.Radius = 500;
    Grenade->BlastParams.InnerRadius = 100;
    Grenade->BlastParams.Damage = 30;
    Grenade->msCollision.CollisionFlags |= CF_CollideActors;
    Grenade->fFuseTime = 2.0f;
    Grenade->GrenadeSetUp();
    EXPECT_FLOAT_EQ(Grenade->TimerRate, 2.0f) << "the server's fuse";

    // A touch only bounces.
    Grenade->ProcessTouch(Thrower, Grenade->msPosition.Location, FVector(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(Grenade->IsBeingDeleted());

    Grenade->FuseEnd();
    EXPECT_FALSE(Grenade->msCollision.CollisionFlags & CF_CollideActors);
    ASSERT_EQ(NearEyes->Hits.size(), 1u);
    EXPECT_EQ(NearEyes->Hits[0].BlastKind, GrenadeBlastKind);
    EXPECT_EQ(NearEyes->Hits[0].Source, Grenade);
    // Half way through the falloff zone: 3 x damage x (1 - 100 / 400).
    EXPECT_EQ(NearEyes->Hits[0].Strength, 67);
    EXPECT_TRUE(HiddenEyes->Hits.empty()) << "behind the wall";
    EXPECT_TRUE(FarEyes->Hits.empty()) << "out of range";
    EXPECT_TRUE(Grenade->BlastParams.ExplosiveFlags & Explosive_Exploded);
    EXPECT_TRUE(Grenade->IsBeingDeleted());
}

namespace
{
// The log's lines while it lives.
class FLogLines final : public FLogOutput
{
public:
    FLogLines() : Previous(GLogOutput) { GLogOutput = this; }
    ~FLogLines() override { GLogOutput = Previous; }
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text ? Text : u""); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text ? Text : u""); }
    std::vector<std::u16string> Starting(const std::u16string& Prefix) const
    {
        std::vector<std::u16string> Found;
        for (const std::u16string& Line : Lines)
            if (Line.rfind(Prefix, 0) == 0)
                Found.push_back(Line);
        return Found;
    }

    std::vector<std::u16string> Lines;

private:
    FLogOutput* Previous;
};

// The controller work's damage processing, recorded.
struct FRecordedDamage final : FControllerHooks
{
    struct FCall
    {
        AController* Controller;
        int32_t Damage;
        uint8_t Kind;
        uint8_t KillKind;
        AActor* Killer;
    };
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    bool TakeDamage(AController* Controller, int32_t Damage, APawn*, const FVector&, const FVector&, uint8_t Kind,
                    uint8_t, uint8_t KillKind, AActor* Killer) override
    {
        Calls.push_back({Controller, Damage, Kind, KillKind, Killer});
        return true;
    }
    std::vector<FCall> Calls;
};
} // namespace

TEST_F(GrenadeTest, ACopysAccountOfTheBlastMatchesTheServersAndAControllerTakesItsDamage)
{
    Hash.bLineChecksHitBoxes = true;
    // A pawn with a plain controller in the inner radius, one in the falloff.
    APawn* Pawns[2] = {};
    AController* Controllers[2] = {};
    const FVector Places[2] = {FVector(100.0f, 0.0f, 50.0f), FVector(0.0f, 275.0f, 50.0f)};
    for (int32_t I = 0; I < 2; ++I)
    {
        Pawns[I] = static_cast<APawn*>(Spawn(ABlastTestPawn::StaticClass(), nullptr, Places[I]));
        Controllers[I] = static_cast<AController*>(Spawn(AController::StaticClass()));
        Pawns[I]->Health = 100;
        Pawns[I]->Controller = Controllers[I];
        Controllers[I]->Pawn = Pawns[I];
        PlaceBox(Hash, Pawns[I], Places[I], 20.0f, 40.0f);
    }
    auto* Grenade = static_cast<AFragGrenade*>(Spawn(AFragGrenade::StaticClass(), nullptr, FVector(0.0f, 0.0f, 50.0f)));
    Grenade->Instigator = Thrower;
    // The demo's blast: 40 within 150 units, nothing beyond 400.
    EXPECT_EQ(Grenade->BlastParams.Damage, FragDemoDamage);
    EXPECT_EQ(Grenade->BlastParams.InnerRadius, FragDemoInnerRadius);
    EXPECT_EQ(Grenade->BlastParams.Radius, FragDemoOuterRadius);
    FRecordedDamage Hooks;
    FControllerHooks* Saved = GControllerHooks;
    GControllerHooks = &Hooks;
    FLogLines Copy;
    Level->LogBlastReach(Grenade, FVector());
    const std::vector<std::u16string> CopyReach = Copy.Starting(u"Blast: FragGrenade reaches ");
    EXPECT_TRUE(Hooks.Calls.empty()) << "a copy's account applies nothing";
    {
        // On a copy the server's damage may kill a pawn before the grenade's
        // end comes: the account still names him.
        Pawns[0]->Health = 0;
        FLogLines AfterDeath;
        Level->LogBlastReach(Grenade, FVector());
        EXPECT_EQ(AfterDeath.Starting(u"Blast: FragGrenade reaches "), CopyReach);
        Pawns[0]->Health = 100;
    }
    FLogLines Server;
    Grenade->FuseEnd();
    GControllerHooks = Saved;

    EXPECT_EQ(Server.Starting(u"Grenade: FragGrenade ends at (X=0.0,Y=0.0,Z=50.0)").size(), 1u);
    const std::vector<std::u16string> ServerReach = Server.Starting(u"Blast: FragGrenade reaches ");
    // The thrower 500 units away is out of reach; the near pawn gets the
    // whole damage, the other 3 x 40 x (1 - 125 / 250).
    EXPECT_EQ(ServerReach, (std::vector<std::u16string>{u"Blast: FragGrenade reaches BlastTestPawn: 40 damage",
                                                        u"Blast: FragGrenade reaches BlastTestPawn: 60 damage"}));
    EXPECT_EQ(CopyReach, ServerReach);
    ASSERT_EQ(Hooks.Calls.size(), 2u);
    EXPECT_EQ(Hooks.Calls[0].Controller, Controllers[0]);
    EXPECT_EQ(Hooks.Calls[0].Damage, 40);
    EXPECT_EQ(Hooks.Calls[0].Kind, FragDemoDamageKind);
    EXPECT_EQ(Hooks.Calls[0].KillKind, GrenadeBlastKind);
    EXPECT_EQ(Hooks.Calls[0].Killer, Grenade);
    EXPECT_EQ(Hooks.Calls[1].Damage, 60);
    EXPECT_EQ(Hooks.Calls[1].Kind, 1) << "the falloff's type";
    EXPECT_EQ(Server.Starting(u"Blast: FragGrenade(").size(), 2u) << "each controller's record";

    // A simulated explosion's stun names no source: the controllers leave it.
    Hooks.Calls.clear();
    GControllerHooks = &Hooks;
    Level->ApplySimulatedExplosion(FVector(0.0f, 0.0f, 50.0f), 500.0f);
    GControllerHooks = Saved;
    EXPECT_TRUE(Hooks.Calls.empty());
}

TEST_F(GrenadeTest, AFuseOfNoLengthGoesOffAtOnceAndNeverDividesByZero)
{
    auto* Server = static_cast<AGrenade*>(Spawn(AFragGrenade::StaticClass()));
    Server->fFuseTime = 0.0f;
    Server->GrenadeSetUp();
    EXPECT_GT(Server->TimerRate, 0.0f) << "a timer of no length would never run";
    EXPECT_LE(Server->TimerRate, 0.01f);

    // A client's copy drawn from the hand with no fuse to converge over.
    auto* Client = static_cast<AGrenade*>(Spawn(AGrenade::StaticClass(), nullptr, FVector(10.0f, 20.0f, 30.0f)));
    Client->msNetwork.Role = ROLE_SimulatedProxy;
    Client->Instigator = Thrower;
    Client->LaunchOffset = FVector(5.0f, 0.0f, 0.0f);
    Client->fFuseTime = 0.0f;
    Client->TickActor(0.02f, 0);
    EXPECT_TRUE(std::isfinite(Client->msPosition.Location.X));
    EXPECT_TRUE(std::isfinite(Client->msPosition.Location.Z));
}

TEST_F(GrenadeTest, ADroppedSmokeGrenadeSmokesAtItsFirstTouchAndPutsPawnsInSmoke)
{
    ABlastTestController* Eyes = nullptr;
    APawn* Near = MakePawn(FVector(100.0f, 0.0f, 0.0f), &Eyes);
    APawn* Far = MakePawn(FVector(2000.0f, 0.0f, 0.0f));
    auto* Defaults = static_cast<ASmokeEmitter*>(ASmokeEmitter::StaticClass()->GetDefaultObject());
    Defaults->fEffectRadius = 300.0f;

    auto* Thrown = static_cast<ASmokeGrenade*>(Spawn(ASmokeGrenade::StaticClass()));
    Thrown->ProcessTouch(Near, FVector(), FVector(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(Thrown->fSmokeStartTime, 0.0f) << "a thrown one waits for its fuse";

    auto* Dropped = static_cast<ASmokeGrenade*>(Spawn(ASmokeGrenade::StaticClass()));
    Dropped->GrenadeFlags |= GrenadeFlag_Dropped;
    Dropped->EffectClass = ASmokeEmitter::StaticClass();
    Dropped->fSmokeDuration = 10.0f;
    Dropped->ProcessTouch(Near, FVector(), FVector(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(Dropped->fSmokeStartTime, 5.0f);
    Dropped->TickActor(0.02f, 0);
    EXPECT_TRUE(Dropped->SmokeFlags & SmokeFlag_Spawned);

    ASmokeEmitter* Cloud = nullptr;
    for (AActor* Actor : ListedActors())
        if (auto* Found = Cast<ASmokeEmitter>(Actor))
            Cloud = Found;
    ASSERT_NE(Cloud, nullptr);
    Cloud->TickActor(0.02f, 0);
    EXPECT_TRUE(Near->TimedStateFlags & TimedState_InSmoke);
    EXPECT_FALSE(Far->TimedStateFlags & TimedState_InSmoke);

    // The smoke lasts its duration, then the grenade goes.
    Info->TimeSeconds = 14.0f;
    Dropped->TickActor(0.02f, 0);
    EXPECT_FALSE(Dropped->IsBeingDeleted());
    Info->TimeSeconds = 15.5f;
    Dropped->TickActor(0.02f, 0);
    EXPECT_TRUE(Dropped->IsBeingDeleted());
}

namespace
{
class GrenadeNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        RegisterGadgetClasses();
        GrenadeClass = MakeActorClass(u"NetFragGrenade", {}, {}, AFragGrenade::StaticClass());
        ReplicateAtOnce(GrenadeClass);
    }

    // Connects the client; the thrower's body on the server, driven by the
    // client's player.
    void ConnectWithThrower(AController*& Player, APawn*& Thrower)
    {
        MakeSides();
        ASSERT_TRUE(Connect());
        Player = Cast<AController>(ServerPlayer);
        ASSERT_NE(Player, nullptr);
        Thrower =
            static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Thrower, nullptr);
        Thrower->msNetwork.Role = ROLE_Authority;
        Thrower->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Thrower->Controller = Player;
        Player->Pawn = Thrower;
    }

    UClass* GrenadeClass = nullptr;
};
} // namespace

TEST_F(GrenadeNetTest, AnAimedThrowReachesTheClientWhichPredictsTheSameEnd)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Launcher = static_cast<AGrenadeLauncher*>(
        Server.Level->SpawnActorOfClass(AFragLauncher::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Launcher, nullptr);
    Launcher->GrenadeClass = GrenadeClass;
    Launcher->Charge = 1;
    // The client sends its velocity in hundredths of the throw's.
    ASSERT_TRUE(Launcher->LaunchGrenade(LaunchMode_Aimed, FVector(0.0f, 0.0f, 150.0f),
                                        FVector(60000.0f, 0.0f, 30000.0f) * (1.0f / LaunchVelocityScale)));
    AGrenade* Thrown = nullptr;
    for (AActor* Actor : Server.Level->Actors[ActorList_All].Actors)
        if (auto* Grenade = Cast<AGrenade>(Actor))
            Thrown = Grenade;
    ASSERT_NE(Thrown, nullptr);
    AGrenade* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = Cast<AGrenade>(ClientCopy(Thrown));
            return Copy && Copy->ServerMoveEquation.Counter == Thrown->ServerMoveEquation.Counter &&
                   Copy->ServerMoveEquation.Velocity.X == 600.0f;
        }));
    FProjectileSim OnServer, OnClient;
    InitMoveSimulation(OnServer, Thrown);
    InitMoveSimulation(OnClient, Copy);
    SimulateMove(OnServer, 1.0f);
    SimulateMove(OnClient, 1.0f);
    EXPECT_NEAR(OnServer.SimLocation.X, OnClient.SimLocation.X, 0.01f);
    EXPECT_NEAR(OnServer.SimLocation.Z, OnClient.SimLocation.Z, 0.01f);
    EXPECT_EQ(Launcher->Charge, 0);
}

namespace
{
// The actions the controllers send, by controller.
class FActionRecorder final : public FControllerTrace
{
public:
    void OnStateChange(AController*, FName, FName) override {}
    void OnAction(AController* Controller, int32_t ActionId) override { Actions.push_back({Controller, ActionId}); }
    bool Sent(const AActor* Controller, int32_t ActionId) const
    {
        for (const auto& [By, Id] : Actions)
            if (By == Controller && Id == ActionId)
                return true;
        return false;
    }
    std::vector<std::pair<AController*, int32_t>> Actions;
};

// For one test: the recorder, and the remote calls declared the program's
// way; both are put back after.
struct FInstalledRecorder
{
    FInstalledRecorder() : Saved(GDeclareRemoteFunctions)
    {
        GControllerTrace = &Recorder;
        GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
    }
    ~FInstalledRecorder()
    {
        GControllerTrace = nullptr;
        GDeclareRemoteFunctions = Saved;
    }
    FActionRecorder Recorder;
    FDeclareRemoteFunctions Saved;
};

// The throw action a thrower's client starts when his grenade is off.
constexpr int32_t ThrowAction = 330;
} // namespace

// The grenade's word that it is off, declared by the program's own grenade
// class (no script function): the server's throw sends it to the thrower's
// client alone, where his controller starts the throw action; the server
// does not run it itself.
TEST_F(GrenadeNetTest, TheServersThrowStartsTheThrowActionOnTheThrowersClientOnly)
{
    FInstalledRecorder Installed;
    const FActionRecorder& Recorder = Installed.Recorder;
    RegisterNativeBodies(&GetGadgetsNativeBodies);
    DeclareAllInventoryRemoteFunctions();
    DeclareReplicatedActorProperties(); // as the program's map load does
    // Bare subclasses of the program's classes, with the grenade's network
    // flags (a class keeps its own): the copies learn their thrower. The
    // thrower's client has his launcher, as it has his other gadgets.
    UClass* Bare = MakeActorClass(u"BareFragGrenade", {}, {}, AFragGrenade::StaticClass());
    static_cast<AActor*>(Bare->GetDefaultObject())->msNetwork.NetFlags =
        static_cast<AActor*>(AFragGrenade::StaticClass()->GetDefaultObject())->msNetwork.NetFlags;
    ReplicateAtOnce(Bare);
    UClass* BareLauncher = MakeActorClass(u"BareFragLauncher", {}, {}, AFragLauncher::StaticClass());
    ReplicateAtOnce(BareLauncher);
    AController* Player = nullptr;
    APawn* Thrower = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectWithThrower(Player, Thrower));

    // The thrower's launcher.
    auto* Launcher = static_cast<AGrenadeLauncher*>(
        Server.Level->SpawnActorOfClass(BareLauncher, FName(), FVector(), FRotator(), nullptr, 0, Player, Thrower));
    ASSERT_NE(Launcher, nullptr);
    AController* PlayerCopy = nullptr;
    APawn* ThrowerCopy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            PlayerCopy = Cast<AController>(ClientCopy(Player));
            ThrowerCopy = Cast<APawn>(ClientCopy(Thrower));
            return PlayerCopy && ThrowerCopy && ClientCopy(Launcher);
        }));
    PlayerCopy->Pawn = ThrowerCopy;
    ThrowerCopy->Controller = PlayerCopy;

    // The launcher's throw: the launcher owns the grenade, so its owners
    // lead to the thrower's connection.
    Launcher->GrenadeClass = Bare;
    Launcher->Charge = 1;
    GNetDriver = Server.Driver;
    const bool bThrown = Launcher->LaunchGrenade(LaunchMode_Aimed, FVector(0.0f, 0.0f, 150.0f), FVector(3.0f, 0.0f, 3.0f));
    GNetDriver = nullptr;
    ASSERT_TRUE(bThrown);
    std::vector<AGrenade*> Thrown;
    for (AActor* Actor : Server.Level->Actors[ActorList_All].Actors)
        if (auto* Grenade = Cast<AGrenade>(Actor))
            Thrown.push_back(Grenade);
    ASSERT_EQ(Thrown.size(), 1u);
    EXPECT_EQ(Thrown[0]->Owner, Launcher);
    EXPECT_EQ(Thrown[0]->Instigator, Thrower);

    // The word itself, on a grenade whose copy knows its thrower (the
    // test's net classes carry no instigator): his client's controller
    // starts the throw action, the server's does not.
    auto* Grenade = static_cast<AGrenade*>(Server.Level->SpawnActorOfClass(
        Bare, FName(), FVector(0.0f, 0.0f, 150.0f), FRotator(), nullptr, 0, Launcher, Thrower));
    ASSERT_NE(Grenade, nullptr);
    AGrenade* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = Cast<AGrenade>(ClientCopy(Grenade))) != nullptr; }));
    Copy->Instigator = ThrowerCopy;
    GNetDriver = Server.Driver;
    Grenade->InitialLaunch(FVector(300.0f, 0.0f, 300.0f));
    GNetDriver = nullptr;
    EXPECT_TRUE(StepUntil([&] { return Recorder.Sent(PlayerCopy, ThrowAction); }, 100));
    EXPECT_FALSE(Recorder.Sent(Player, ThrowAction)) << "the server ran the client's part";
}

// Each launcher of the program throws its own grenade, and each grenade
// reaches the thrower's client as a copy that flies from the server's launch
// values and burns the same fuse (a grenade class with no network values of
// its own stayed on the server).
TEST_F(GrenadeNetTest, EachLaunchersOwnGrenadeReachesTheClientWithItsFlightAndFuse)
{
    FInstalledRecorder Installed;
    RegisterNativeBodies(&GetGadgetsNativeBodies);
    DeclareAllInventoryRemoteFunctions();
    DeclareReplicatedActorProperties();
    AController* Player = nullptr;
    APawn* Thrower = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectWithThrower(Player, Thrower));

    const struct
    {
        UClass* Launcher;
        UClass* Grenade;
    } Cases[] = {
        {AFragLauncher::StaticClass(), AFragGrenade::StaticClass()},
        {AFlashBangLauncher::StaticClass(), AFlashBangGrenade::StaticClass()},
        {ASmokeLauncher::StaticClass(), ASmokeGrenade::StaticClass()},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(&Case - Cases);
        auto* Launcher = static_cast<AGrenadeLauncher*>(Server.Level->SpawnActorOfClass(
            Case.Launcher, FName(), FVector(), FRotator(), nullptr, 0, Player, Thrower));
        ASSERT_NE(Launcher, nullptr);
        ASSERT_EQ(Launcher->GrenadeClass, Case.Grenade);
        ASSERT_GT(Launcher->Charge, 0);
        GNetDriver = Server.Driver;
        const bool bThrown =
            Launcher->LaunchGrenade(LaunchMode_Aimed, FVector(0.0f, 0.0f, 150.0f), FVector(3.0f, 0.0f, 3.0f));
        GNetDriver = nullptr;
        ASSERT_TRUE(bThrown);
        AGrenade* Thrown = nullptr;
        for (AActor* Actor : Server.Level->Actors[ActorList_All].Actors)
            if (Actor && Actor->GetClass() == Case.Grenade && !Actor->IsBeingDeleted())
                Thrown = static_cast<AGrenade*>(Actor);
        ASSERT_NE(Thrown, nullptr);
        EXPECT_GT(Thrown->fFuseTime, 0.0f);
        AGrenade* Copy = nullptr;
        EXPECT_TRUE(StepUntil(
            [&]
            {
                Copy = Cast<AGrenade>(ClientCopy(Thrown));
                return Copy && Copy->ServerMoveEquation.Counter == Thrown->ServerMoveEquation.Counter;
            }))
            << (Copy ? "the copy has not the server's flight" : "no copy on the client");
        if (!Copy)
            continue;
        EXPECT_EQ(Copy->GetClass(), Case.Grenade);
        EXPECT_EQ(Copy->ServerMoveEquation.Velocity.X, 3.0f);
        EXPECT_EQ(Copy->fFuseTime, Thrown->fFuseTime);
        Server.Level->DestroyLevelActor(Thrown);
        Server.Level->DestroyLevelActor(Launcher);
    }
}

TEST_F(GrenadeTest, AFlashBangBlindsTheLocalPlayerOnlyWhenHeSeesItOnHisScreen)
{
    Hash.bLineChecksHitBoxes = true;
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    APawn* Eyes = MakePawn(FVector(0.0f, 0.0f, 50.0f));
    Eyes->Controller = Player;
    Player->Pawn = Eyes;
    Player->FieldOfView = 90.0f;
    Info->LocalPlayerController = Player;
    UClass* Blinding = MakeActorClass(u"BlindingFlash", {});
    UClass* Plain = MakeActorClass(u"PlainFlash", {});
    const auto Count = [&](UClass* Class)
    {
        size_t Found = 0;
        for (AActor* Actor : ListedActors())
            Found += Actor->GetClass() == Class ? 1 : 0;
        return Found;
    };
    AActor* Wall = nullptr;
    AActor* Drone = Spawn(ADrone::StaticClass());
    struct
    {
        const char* What;
        FVector Where;
        bool bWall;
        bool bThroughDrone;
        bool bBlinded;
    } const Cases[] = {
        {"ahead and in sight", FVector(300.0f, 0.0f, 50.0f), false, false, true},
        {"behind the player", FVector(-300.0f, 0.0f, 50.0f), false, false, false},
        {"far to the side", FVector(100.0f, 600.0f, 50.0f), false, false, false},
        {"behind a wall", FVector(300.0f, 0.0f, 50.0f), true, false, false},
        {"while viewing through a drone", FVector(300.0f, 0.0f, 50.0f), false, true, false},
    };
    for (const auto& Case : Cases)
    {
        Eyes->FlaB_State = 0;
        if (Case.bWall)
            Wall = PlaceBox(Hash, Spawn(TestActorClass()), FVector(150.0f, 0.0f, 50.0f), 20.0f, 200.0f);
        Player->ViewTarget = Case.bThroughDrone ? Drone : nullptr;
        auto* Flash = static_cast<AFlashBangGrenade*>(Spawn(AFlashBangGrenade::StaticClass(), nullptr, Case.Where));
        Flash->BlindingFlashClass = Blinding;
        Flash->FlashClass = Plain;
        const size_t BlindingBefore = Count(Blinding);
        const size_t PlainBefore = Count(Plain);
        Flash->FlashDestroyed();
        EXPECT_EQ(Count(Blinding) - BlindingBefore, Case.bBlinded ? 1u : 0u) << Case.What;
        EXPECT_EQ(Count(Plain) - PlainBefore, Case.bBlinded ? 0u : 1u) << Case.What;
        EXPECT_EQ(Eyes->FlaB_State, Case.bBlinded ? 2 : 0) << Case.What;
        if (Wall)
            Hash.RemoveActor(Wall);
        Wall = nullptr;
    }
    // Gone off: the next tick removes it.
    auto* Flash = static_cast<AFlashBangGrenade*>(Spawn(AFlashBangGrenade::StaticClass()));
    Flash->GoOff();
    Flash->TickActor(0.02f, 0);
    EXPECT_TRUE(Flash->IsBeingDeleted());
}

TEST_F(GrenadeTest, OnlyTheLocalThrowersLauncherMakesItsTwelveHiddenMarkers)
{
    UClass* MarkerClass = MakeActorClass(u"TrajectoryMarker", {});
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Info->LocalPlayerController = Player;
    auto* Other = MakeGadget<AFragLauncher>(0);
    Other->MaxCharge = 3;
    Other->TrajectoryMarkerClass = MarkerClass;
    Other->LauncherPostNetBeginPlay();
    EXPECT_EQ(Other->TrajectoryMarkers.Num(), 0) << "another player's launcher";
    EXPECT_EQ(Other->Charge, 3) << "every machine fills the charge";

    Thrower->Controller = Player;
    auto* Own = MakeGadget<AFragLauncher>(0);
    Own->TrajectoryMarkerClass = MarkerClass;
    Own->LastUseTime = 4.0f;
    Own->LauncherPostNetBeginPlay();
    ASSERT_EQ(Own->TrajectoryMarkers.Num(), TrajectoryMarkerCount);
    for (AActor* Marker : Own->TrajectoryMarkers)
        EXPECT_TRUE(Marker && Marker->GetHidden());
    EXPECT_FLOAT_EQ(Own->LastUseTime, 0.0f);
}
