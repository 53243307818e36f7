// A gun's shots on a small level of boxes: the server's own trace damages a
// pawn through its controller (the shooter and dead pawns take nothing, the
// world takes no damage), other actors take the hit themselves, reported hits
// are counted and believed only near their target, windows along a shot
// break up to the first wall, and a client's shot that hits nothing sends
// nothing and plays its effects at home. Over a real connection, a client's
// reported hit is checked and applied on the server, and the counted shot
// and the server's state byte come back to the client's copy; under the
// server-trace protocol the client's shot is traced and resolved on the server.
// Guns and gadgets whose classes declare no functions reach the same natives
// through the calls declared natively for them.

#include "engine/LevelTestSupport.h"
#include "game/ImpactTestSupport.h"
#include "game/weapons/ShotTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "core/MemoryStack.h"
#include "core/Random.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/BodySettings.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/LevelWorld.h"
#include "game/GameClasses.h"
#include "game/actors/LocalPlayer.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ProgressFile.h"
#include "game/weapons/ImpactManager.h"
#include "controller/net/RemoteFunctions.h"
#include "game/weapons/DemoGunValues.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/PipoGun.h"
#include "game/weapons/Scann772Gun.h"
#include "game/weapons/ShotEffects.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponLaser.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/script/ScriptEvents.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Material.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
struct FDamage
{
    AActor* Victim = nullptr;
    int32_t Damage = 0;
    APawn* InstigatedBy = nullptr;
    FVector HitLocation;
    FVector Momentum;
    int32_t Type = 0;
    int32_t Item = 0;
    int32_t Kind = 0;
    AActor* Shooter = nullptr;
};

std::vector<FDamage>& Damages()
{
    static std::vector<FDamage> List;
    return List;
}

std::vector<AActor*>& BrokenWindows()
{
    static std::vector<AActor*> List;
    return List;
}

// A controller that records the damage it is told of.
class AShotController : public AController
{
    MG_DECLARE_CLASS(AShotController, AController, u"ShotController")

public:
    AShotController() = default;
    void TakeDamage(int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation, const FVector& Momentum,
                    uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind, AActor* KillerActor) override
    {
        Damages().push_back(
            {Pawn, Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone, KillKind, KillerActor});
    }
};
MG_IMPLEMENT_CLASS(AShotController)

// Any other actor a shot can hit: records what it takes.
class AShotTarget : public AActor
{
    MG_DECLARE_CLASS(AShotTarget, AActor, u"ShotTarget")

public:
    AShotTarget() = default;
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum, uint8_t Type,
                        int32_t Item, int32_t Kind, AActor* Shooter) override
    {
        Damages().push_back({this, Amount, Cast<APawn>(Instigator), Hit.Location, Momentum, Type, Item, Kind, Shooter});
    }
};
MG_IMPLEMENT_CLASS(AShotTarget)

constexpr int32_t BreakWindowNative = 4080;

void execNotifyBreakWindow(UObject* Object, void*, void*, uint32_t*)
{
    BrokenWindows().push_back(static_cast<AActor*>(Object));
}

// Aims along +Y: a rotation along +X is a zero rotation, which the shot
// trace reads as "aim at the owner's aim point".
const FRotator AlongY(0, 16384, 0);

class WeaponFireTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        Damages().clear();
        BrokenWindows().clear();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<AShotController>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<AShotTarget>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        UClass::RegisterNativeFunction(BreakWindowNative, &execNotifyBreakWindow, u"ABreakableWindow",
                                       u"execNotifyBreakWindow");
        WindowClass = MakeActorClass(u"BreakableWindow", {},
                                     [&](ScriptAsm::FScriptClassBuilder& B)
                                     {
                                         auto& F = B.NativeFunction(u"NotifyBreakWindow", BreakWindowNative);
                                         F.Param<UStructProperty>(u"Motion")->StructType = VectorStruct;
                                     });
        MakeLevel();
        Level->CollisionHash = &Hash;
        Shooter = SpawnPawn(FVector(0, 0, 0));
        Weapon = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
        ASSERT_NE(Weapon, nullptr);
        ArmTestGun(*Weapon, Shooter);
    }
    void TearDown() override
    {
        if (Level)
            Level->CollisionHash = nullptr;
        LevelTest::TearDown();
    }

    APawn* SpawnPawn(const FVector& Location, int32_t Health = 100)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, Location));
        Pawn->msPosition.Location = Location;
        Pawn->SetCollisionRadius(20.0f);
        Pawn->SetCollisionHeight(40.0f);
        Pawn->Health = Health;
        auto* Controller = static_cast<AController*>(Spawn(AShotController::StaticClass()));
        Controller->Pawn = Pawn;
        Pawn->Controller = Controller;
        if (Location != FVector())
            Hash.AddActor(Pawn);
        return Pawn;
    }
    AActor* SpawnBox(UClass* Class, const FVector& Location, bool bWorld = false)
    {
        AActor* Actor = PlaceBox(Hash, Spawn(Class, nullptr, Location), Location, 10.0f, 100.0f);
        if (bWorld)
            Actor->ActorFlags2 |= AF2_WorldGeometry;
        return Actor;
    }

    FBoxCollisionHash Hash;
    UClass* WindowClass = nullptr;
    APawn* Shooter = nullptr;
    AMGXWeapon* Weapon = nullptr;
};
} // namespace

TEST_F(WeaponFireTest, TheServerTraceDamagesAPawnThroughItsControllerWithTheKindOfTheGun)
{
    APawn* Victim = SpawnPawn(FVector(0, 500, 0));
    Weapon->ServerFireWeapon(FVector(), AlongY);
    ASSERT_EQ(Damages().size(), 1u);
    const FDamage& D = Damages()[0];
    EXPECT_EQ(D.Victim, Victim);
    EXPECT_EQ(D.Damage, 30);
    EXPECT_EQ(D.InstigatedBy, Shooter);
    EXPECT_NEAR(D.HitLocation.Y, 480.0f, 0.01f);
    EXPECT_NEAR(D.Momentum.Y, 30.0f, 0.01f); // min(2 x 30, 30) along the shot
    EXPECT_EQ(D.Type, 1);
    EXPECT_EQ(D.Kind, 1);
    EXPECT_EQ(D.Shooter, Shooter);

    // Another damage type goes as it is, without kind or shooter; a small
    // damage pushes by twice itself.
    Damages().clear();
    Weapon->DamageType = 7;
    Weapon->iDamage = 4;
    Weapon->ServerFireWeapon(FVector(), AlongY);
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Type, 7);
    EXPECT_EQ(Damages()[0].Kind, 0);
    EXPECT_EQ(Damages()[0].Shooter, nullptr);
    EXPECT_NEAR(Damages()[0].Momentum.Y, 8.0f, 0.01f);

    // A dead pawn takes nothing; neither does a shot that reaches nothing.
    Damages().clear();
    Victim->Health = 0;
    Weapon->ServerFireWeapon(FVector(), AlongY);
    Weapon->ServerFireWeapon(FVector(), FRotator(0, -16384, 0));
    EXPECT_TRUE(Damages().empty());
}

TEST_F(WeaponFireTest, TheShooterTheWorldAndAZeroAimTakeNoDamageWhileOtherActorsTakeTheHit)
{
    // The shooter standing in its own line of fire.
    Hash.AddActor(Shooter);
    Shooter->msPosition.Location = FVector(0, 300, 0);
    SpawnPawn(FVector(0, 600, 0));
    Weapon->ServerFireWeapon(FVector(), AlongY);
    EXPECT_TRUE(Damages().empty());
    Hash.RemoveActor(Shooter);

    // Leaving the shooter it starts in (a muzzle within its cylinder, a
    // little behind its axis), the shot goes on to the pawn beyond.
    Hash.bPrimitiveShapes = true;
    Shooter->msPosition.Location = FVector(0, 5, 0);
    Hash.AddActor(Shooter);
    Weapon->ServerFireWeapon(FVector(), AlongY);
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_NE(Damages()[0].Victim, Shooter);
    Damages().clear();
    Hash.RemoveActor(Shooter);
    Hash.bPrimitiveShapes = false;

    // A wall of the world in front of the pawn.
    SpawnBox(AShotTarget::StaticClass(), FVector(0, 200, 0), true);
    Weapon->ServerFireWeapon(FVector(), AlongY);
    EXPECT_TRUE(Damages().empty());

    // A zero aim without a valid aim point of the owner traces nothing.
    Weapon->ServerFireWeapon(FVector(), FRotator(0, 65536, 0));
    EXPECT_TRUE(Damages().empty());

    // An actor that is not world geometry takes the hit itself, kind 0.
    AActor* Crate = SpawnBox(AShotTarget::StaticClass(), FVector(0, -300, 0));
    Weapon->ServerFireWeapon(FVector(), FRotator(0, -16384, 0));
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Victim, Crate);
    EXPECT_EQ(Damages()[0].Damage, 30);
    EXPECT_EQ(Damages()[0].Type, 1);
    EXPECT_EQ(Damages()[0].Kind, 0);
    EXPECT_EQ(Damages()[0].Shooter, nullptr);
}

TEST_F(WeaponFireTest, ReportedHitsAreCountedAndBelievedOnlyNearTheirTarget)
{
    APawn* Victim = SpawnPawn(FVector(0, 500, 0));
    Shooter->AimPoint = FVector(0, 490, 0);

    struct FCase
    {
        const char* Name;
        APawn* Target;
        FVector Reported;
        int32_t Counted;
        bool bDamaged;
    };
    const FCase Cases[] = {
        {"near the pawn", Victim, FVector(0, 480, 10), 1, true},
        {"400 units away", Victim, FVector(0, 900, 0), 1, false},
        {"on the shooter", Shooter, FVector(0, 0, 0), 0, false},
        {"no pawn", nullptr, FVector(0, 480, 0), 1, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Damages().clear();
        Weapon->iServerEffectCount = 0;
        Weapon->NewServerFireWeaponHitPawn(Case.Target, 3, Case.Reported);
        EXPECT_EQ(Weapon->iServerEffectCount, Case.Counted);
        ASSERT_EQ(Damages().size(), Case.bDamaged ? 1u : 0u);
        if (!Case.bDamaged)
            continue;
        // The client protocol's damage, at the shooter's aim point.
        EXPECT_EQ(Damages()[0].Damage, 40);
        EXPECT_EQ(Damages()[0].Item, 3);
        EXPECT_EQ(Damages()[0].Type, 1);
        EXPECT_EQ(Damages()[0].Kind, 1);
        EXPECT_NEAR(Damages()[0].HitLocation.Y, 490.0f, 0.01f);
    }

    // A reported hit on world geometry counts the shot and does nothing else.
    Damages().clear();
    Weapon->iServerEffectCount = 0;
    AActor* Wall = SpawnBox(AShotTarget::StaticClass(), FVector(0, -200, 0), true);
    Weapon->NewServerFireWeapon(Wall, 0, FVector(), FRotator(0, -16384, 0));
    EXPECT_EQ(Weapon->iServerEffectCount, 1);
    EXPECT_TRUE(Damages().empty());
    // Another actor is re-traced by the server: hit, it takes the client damage.
    AActor* Crate = SpawnBox(AShotTarget::StaticClass(), FVector(300, 0, 0));
    Weapon->NewServerFireWeapon(Crate, 2, FVector(), FRotator(0, 1, 0));
    EXPECT_EQ(Weapon->iServerEffectCount, 2);
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Victim, Crate);
    EXPECT_EQ(Damages()[0].Damage, 40);
    EXPECT_EQ(Damages()[0].Kind, 1);
    EXPECT_EQ(Damages()[0].Shooter, Shooter);
    // Far from what the server's trace meets, it is not believed.
    Damages().clear();
    AActor* Far = SpawnBox(AShotTarget::StaticClass(), FVector(-900, 900, 0));
    Weapon->NewServerFireWeapon(Far, 0, FVector(), FRotator(0, 1, 0));
    EXPECT_TRUE(Damages().empty());

    // The touched-pawn form of the server protocol: the same 400-unit rule.
    Weapon->ServerFireWeaponTouchPawn(FVector(), AlongY, FVector(0, 950, 0), Victim, 1);
    EXPECT_TRUE(Damages().empty());
    Weapon->ServerFireWeaponTouchPawn(FVector(), AlongY, FVector(0, 480, 0), Victim, 1);
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Damage, 30);
    EXPECT_NEAR(Damages()[0].HitLocation.Y, 480.0f, 0.01f);
}

TEST_F(WeaponFireTest, WindowsAlongTheShotBreakUpToTheFirstWall)
{
    AActor* Windows[3] = {SpawnBox(WindowClass, FVector(0, 100, 0)), SpawnBox(WindowClass, FVector(0, 200, 0)),
                          SpawnBox(WindowClass, FVector(0, 300, 0))};
    SpawnBox(AShotTarget::StaticClass(), FVector(0, 400, 0), true);
    AActor* Behind = SpawnBox(WindowClass, FVector(0, 500, 0));
    Weapon->ServerBreakAllWindows(FVector(), AlongY);
    ASSERT_EQ(BrokenWindows().size(), 3u);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(BrokenWindows()[I], Windows[I]);
    EXPECT_EQ(std::count(BrokenWindows().begin(), BrokenWindows().end(), Behind), 0);

    // A wall first: nothing breaks.
    BrokenWindows().clear();
    SpawnBox(AShotTarget::StaticClass(), FVector(0, -50, 0), true);
    SpawnBox(WindowClass, FVector(0, -100, 0));
    Weapon->ServerBreakAllWindows(FVector(), FRotator(0, -16384, 0));
    EXPECT_TRUE(BrokenWindows().empty());
}

TEST_F(WeaponFireTest, AClientShotThatHitsNothingSendsNothingAndPlaysItsEffectsAtHome)
{
    Shooter->AimPoint = FVector(0, 800, 0);
    Weapon->fSpread = 10.0f;
    Weapon->fSpreadPerShot = 5.0f;
    Weapon->iServerEffectCount = 2;
    Weapon->FireWithClientHitDetection();
    EXPECT_EQ(Weapon->iServerEffectCount, 2); // nothing reached the server
    EXPECT_EQ(Weapon->iLocalEffectCount, 2);  // the effects were played here
    EXPECT_FLOAT_EQ(Weapon->fSpread, 15.0f);
    EXPECT_TRUE(Weapon->FireFlags & FireFlag_Firing);
    Weapon->StopFire();
    EXPECT_FALSE(Weapon->FireFlags & FireFlag_Firing);
}

TEST_F(WeaponFireTest, TheMuzzleFlashShowsForOneTenthOfASecond)
{
    AActor* Flash = Spawn(TestActorClass());
    Weapon->MuzzleFlash = Flash;
    Weapon->PostNetBeginPlay();
    EXPECT_TRUE(Flash->GetHidden());
    Info->TimeSeconds = 5.0f;
    Weapon->PlayFireEffects(nullptr);
    EXPECT_FALSE(Flash->GetHidden());
    EXPECT_EQ(Flash->msLight.LightType, 1);
    EXPECT_GE(Flash->msLight.LightRadius, 20.0f);
    EXPECT_LE(Flash->GetDrawScale(), 3.5f);
    Info->TimeSeconds = 5.05f;
    Weapon->HideMuzzleFlash();
    EXPECT_FALSE(Flash->GetHidden());
    Info->TimeSeconds = 5.2f;
    Weapon->HideMuzzleFlash();
    EXPECT_TRUE(Flash->GetHidden());
    EXPECT_EQ(Flash->msLight.LightType, 0);
}

namespace
{
// The gun as the game's script declares it: the client's reports and its
// state request are calls to the server, bound to the gun's natives.
class WeaponNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        Damages().clear();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<AShotController>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        const FNativeFunctionRow* Bodies = GetWeaponNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                           Bodies[Row].FunctionName);
        GunClass = MakeActorClass(
            u"NetGun", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                auto& Report =
                    B.NativeFunction(u"newServerFireWeaponHitPawn", 3491, FUNC_Replicated | FUNC_NetReliable);
                Report.Param<UObjectProperty>(u"HitPawn")->ObjectClass = APawn::StaticClass();
                Report.Param<UIntProperty>(u"HitItem");
                Report.Param<UStructProperty>(u"HitLocation")->StructType = VectorStruct;
                Report.Function->ReplicationOffset = NETCOND_NotAuthority;
                auto& State = B.NativeFunction(u"ServerChangeState", 2697, FUNC_Replicated | FUNC_NetReliable);
                State.Param<UByteProperty>(u"NewState");
                State.Function->ReplicationOffset = NETCOND_NotAuthority;
            },
            AMGXWeapon::StaticClass());
        auto* Defaults = static_cast<AActor*>(GunClass->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }

    APawn* SpawnServerPawn(const FVector& Location)
    {
        auto* Pawn =
            static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), Location, FRotator()));
        Pawn->Health = 100;
        Pawn->msNetwork.Role = ROLE_Authority;
        Pawn->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Pawn->msNetwork.NetUpdateRate = 100.0f;
        auto* Controller = static_cast<AController*>(
            Server.Level->SpawnActorOfClass(AShotController::StaticClass(), FName(), FVector(), FRotator()));
        Controller->msNetwork.RemoteRole = 0;
        Controller->Pawn = Pawn;
        Pawn->Controller = Controller;
        return Pawn;
    }

    // Calls a function of the client's copy with a block made from its parameters by name.
    void ReportHit(AActor* Copy, APawn* HitPawn, int32_t HitItem, const FVector& HitLocation)
    {
        UFunction* Function = nullptr;
        for (TFieldIterator<UFunction> It(Copy->GetClass()); It; ++It)
            if (It->GetFName() == FName(u"newServerFireWeaponHitPawn"))
                Function = *It;
        ASSERT_NE(Function, nullptr);
        alignas(8) uint8_t Block[64] = {};
        for (TFieldIterator<UProperty> It(Function); It; ++It)
        {
            uint8_t* At = Block + It->ValueOffset;
            if (It->GetFName() == FName(u"HitPawn"))
                std::memcpy(At, &HitPawn, sizeof(HitPawn));
            else if (It->GetFName() == FName(u"HitItem"))
                std::memcpy(At, &HitItem, sizeof(HitItem));
            else if (It->GetFName() == FName(u"HitLocation"))
                std::memcpy(At, &HitLocation, sizeof(HitLocation));
        }
        CallRemoteWith(Client, Copy, u"newServerFireWeaponHitPawn", Block, sizeof(Block));
    }

    UClass* GunClass = nullptr;
};
} // namespace

TEST_F(WeaponNetTest, AClientsReportedHitIsCheckedOnTheServerAndTheCountedShotComesBack)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    APawn* Shooter = SpawnServerPawn(FVector(0, 0, 0));
    APawn* Victim = SpawnServerPawn(FVector(0, 500, 0));
    Shooter->AimPoint = FVector(0, 490, 0);
    auto* Gun = static_cast<AMGXWeapon*>(
        Server.Level->SpawnActorOfClass(GunClass, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
    ASSERT_NE(Gun, nullptr);
    Gun->OwnerPawn = Shooter;
    Gun->Instigator = Shooter;
    Gun->iHitDamage = 40;
    AMGXWeapon* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = static_cast<AMGXWeapon*>(ClientCopy(Gun));
            return Copy && ClientCopy(Victim) && Copy->OwnerPawn == ClientCopy(Shooter) && Copy->OwnerPawn;
        }));
    EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);

    // The client reports a hit near the victim: damage on the server only.
    ReportHit(Copy, static_cast<APawn*>(ClientCopy(Victim)), 2, FVector(0, 480, 0));
    EXPECT_TRUE(Damages().empty()); // nothing runs on the client
    ASSERT_TRUE(StepUntil([&] { return !Damages().empty(); }, 100));
    EXPECT_EQ(Damages()[0].Victim, Victim);
    EXPECT_EQ(Damages()[0].Damage, 40);
    EXPECT_EQ(Damages()[0].Item, 2);
    EXPECT_EQ(Damages()[0].Shooter, Shooter);
    EXPECT_EQ(Gun->iServerEffectCount, 1);
    ASSERT_TRUE(StepUntil([&] { return Copy->iServerEffectCount == 1; }, 100));
    EXPECT_TRUE(Copy->HasUnplayedShots());
    Copy->ClientDoLocalEffect();
    EXPECT_FALSE(Copy->HasUnplayedShots());

    // A report far from the victim is counted but not believed.
    Damages().clear();
    ReportHit(Copy, static_cast<APawn*>(ClientCopy(Victim)), 0, FVector(0, 1500, 0));
    ASSERT_TRUE(StepUntil([&] { return Copy->iServerEffectCount == 2; }, 100));
    EXPECT_TRUE(Damages().empty());

    // The client asks for a state; the server's byte comes back and is applied once.
    GNetDriver = Client.Driver;
    Copy->RequestStateChange(3);
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return Gun->serverState == 3 && Copy->serverState == 3; }, 100));
    EXPECT_TRUE(Copy->ApplyReplicatedState());
    EXPECT_EQ(Copy->clientState, 3);
    EXPECT_FALSE(Copy->ApplyReplicatedState());
}

namespace
{
// The server's own trace over the connection: the server's level sees the
// bodies as boxes, the client's level sees nothing, so the client's shot goes
// to the server as a plain fire request and the server finds the hit.
class WeaponServerTraceNetTest : public WeaponNetTest
{
protected:
    void SetUp() override
    {
        WeaponNetTest::SetUp();
        FireClass = MakeActorClass(
            u"NetTraceGun", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                auto& Fire = B.NativeFunction(u"ServerFireWeapon", 1390, FUNC_Replicated | FUNC_NetReliable);
                Fire.Param<UStructProperty>(u"Start")->StructType = VectorStruct;
                for (const char16_t* Name : {u"Pitch", u"Yaw", u"Roll"})
                    Fire.Param<UIntProperty>(Name);
                Fire.Function->ReplicationOffset = NETCOND_NotAuthority;
            },
            AMGXWeapon::StaticClass());
        auto* Defaults = static_cast<AActor*>(FireClass->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }
    void TearDown() override
    {
        if (Server.Level && Server.Level->CollisionHash == &Hash)
            Server.Level->CollisionHash = nullptr;
        WeaponNetTest::TearDown();
    }

    UClass* FireClass = nullptr;
    FBoxCollisionHash Hash;
};
} // namespace

TEST_F(WeaponServerTraceNetTest, AClientsShotIsTracedOnTheServerWhichDamagesThroughTheVictimsController)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    Server.Level->CollisionHash = &Hash;
    APawn* Shooter = SpawnServerPawn(FVector(0, 0, 0));
    APawn* Victim = SpawnServerPawn(FVector(0, 500, 0));
    Victim->SetCollisionRadius(20.0f);
    Victim->SetCollisionHeight(40.0f);
    Hash.AddActor(Victim);
    auto* Gun = static_cast<AMGXWeapon*>(
        Server.Level->SpawnActorOfClass(FireClass, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
    ASSERT_NE(Gun, nullptr);
    Gun->OwnerPawn = Shooter;
    Gun->Instigator = Shooter;
    Gun->fRange = 2000.0f;
    Gun->iDamage = 30;
    Gun->DamageType = 1;
    AMGXWeapon* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = static_cast<AMGXWeapon*>(ClientCopy(Gun));
            return Copy && Copy->OwnerPawn == ClientCopy(Shooter) && Copy->OwnerPawn;
        }));
    ASSERT_FALSE(Copy->UsesClientHitDetection());

    // The client fires along +Y from where the gun stands.
    Copy->msPosition.Location = FVector();
    Copy->msPosition.Rotation = AlongY;
    GNetDriver = Client.Driver;
    Copy->StartFire();
    GNetDriver = nullptr;
    EXPECT_TRUE(Damages().empty()); // nothing is resolved on the client
    ASSERT_TRUE(StepUntil([&] { return !Damages().empty(); }, 100));
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Victim, Victim);
    EXPECT_EQ(Damages()[0].Damage, 30);
    EXPECT_EQ(Damages()[0].InstigatedBy, Shooter);
    EXPECT_NEAR(Damages()[0].HitLocation.Y, 480.0f, 0.01f);
    EXPECT_EQ(Damages()[0].Shooter, Shooter);

    // A shot the other way reaches nobody.
    Damages().clear();
    Copy->msPosition.Rotation = FRotator(0, -16384, 0);
    GNetDriver = Client.Driver;
    Copy->StartFire();
    GNetDriver = nullptr;
    for (int32_t Frame = 0; Frame < 20; ++Frame)
        Step();
    EXPECT_TRUE(Damages().empty());
}

namespace
{
// Guns and gadgets whose classes declare no functions of their own (as in a
// program without game scripts): the natively declared remote calls carry
// the client's shots, reports and requests to the server's natives, and the
// server's effect call back to the owning client.
class NativeWeaponCallsNetTest : public WeaponServerTraceNetTest
{
protected:
    void SetUp() override
    {
        WeaponServerTraceNetTest::SetUp();
        int32_t Count = 0;
        for (auto* Rows :
             {&GetRifleNativeRows, &GetPipoGunNativeRows, &GetGadgetNativeRows, &GetInventoryManagerNativeRows})
        {
            const FNativeFunctionRow* Bodies = Rows(Count);
            for (int32_t Row = 0; Row < Count; ++Row)
                UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                               Bodies[Row].FunctionName);
        }
        PreviousDeclare = GDeclareRemoteFunctions;
        GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
        DeclareAllInventoryRemoteFunctions();
    }
    void TearDown() override
    {
        GDeclareRemoteFunctions = PreviousDeclare;
        WeaponServerTraceNetTest::TearDown();
    }

    // A subclass without functions, replicated to the owner's client.
    UClass* BareClass(const char16_t* Name, UClass* Super)
    {
        UClass* Class = MakeActorClass(Name, {}, {}, Super);
        auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
        return Class;
    }

    // Spawns an item of Class owned by the server's player, and its copy.
    template <class T>
    std::pair<T*, T*> SpawnWithCopy(UClass* Class, APawn* OwnerPawn = nullptr)
    {
        auto* Item = static_cast<T*>(
            Server.Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
        if (auto* Gun = Cast<AMGXWeapon>(Item))
        {
            Gun->OwnerPawn = OwnerPawn;
            Gun->Instigator = OwnerPawn;
        }
        T* Copy = nullptr;
        StepUntil(
            [&]
            {
                Copy = static_cast<T*>(ClientCopy(Item));
                auto* GunCopy = Cast<AMGXWeapon>(Copy);
                return Copy && (!OwnerPawn || (GunCopy && GunCopy->OwnerPawn == ClientCopy(OwnerPawn)));
            });
        return {Item, Copy};
    }

    // Runs Call with the client's connection as the network.
    template <class F>
    void OnClient(F Call)
    {
        GNetDriver = Client.Driver;
        Call();
        GNetDriver = nullptr;
    }

    FDeclareRemoteFunctions PreviousDeclare = nullptr;
};
} // namespace

TEST_F(NativeWeaponCallsNetTest, AGunWithoutScriptFunctionsFiresReportsAndAsksTheServer)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    Server.Level->CollisionHash = &Hash;
    APawn* Shooter = SpawnServerPawn(FVector(0, 0, 0));
    APawn* Victim = SpawnServerPawn(FVector(0, 500, 0));
    Victim->SetCollisionRadius(20.0f);
    Victim->SetCollisionHeight(40.0f);
    Hash.AddActor(Victim);
    Shooter->AimPoint = FVector(0, 490, 0);
    auto [Gun, Copy] = SpawnWithCopy<AMGXWeapon>(BareClass(u"BareGun", AMGXWeapon::StaticClass()), Shooter);
    ASSERT_NE(Gun, nullptr);
    ASSERT_NE(Copy, nullptr);
    Gun->fRange = 2000.0f;
    Gun->iDamage = 30;
    Gun->iHitDamage = 40;
    Gun->DamageType = 1;

    // The server-trace protocol: the shot is traced and resolved on the server.
    Copy->msPosition.Location = FVector();
    Copy->msPosition.Rotation = AlongY;
    OnClient([&] { Copy->StartFire(); });
    EXPECT_TRUE(Damages().empty());
    ASSERT_TRUE(StepUntil([&] { return !Damages().empty(); }, 100));
    EXPECT_EQ(Damages()[0].Victim, Victim);
    EXPECT_EQ(Damages()[0].Damage, 30);
    EXPECT_NEAR(Damages()[0].HitLocation.Y, 480.0f, 0.01f);

    // A reported hit on a pawn: checked and counted on the server, the count comes back.
    Damages().clear();
    OnClient(
        [&]
        {
            EventNewServerFireWeaponHitPawn(Copy, FScriptEventValue(static_cast<UObject*>(ClientCopy(Victim))),
                                            FScriptEventValue(2), FVector(0, 480, 0));
        });
    ASSERT_TRUE(StepUntil([&] { return !Damages().empty() && Copy->iServerEffectCount == 1; }, 100));
    EXPECT_EQ(Damages()[0].Damage, 40);
    EXPECT_EQ(Damages()[0].Item, 2);
    EXPECT_EQ(Damages()[0].Shooter, Shooter);
    EXPECT_EQ(Gun->iServerEffectCount, 1);

    // The server's effect call reaches the owning client's copy only.
    EXPECT_TRUE(Copy->HasUnplayedShots());
    GNetDriver = Server.Driver;
    FScriptEventCall(Gun, FName(u"clientDoLocalEffect")).Call();
    GNetDriver = nullptr;
    EXPECT_TRUE(Gun->HasUnplayedShots()); // sent, not run on the server
    ASSERT_TRUE(StepUntil([&] { return !Copy->HasUnplayedShots(); }, 100));

    // The state request: the server's byte comes back.
    OnClient([&] { Copy->RequestStateChange(3); });
    ASSERT_TRUE(StepUntil([&] { return Gun->serverState == 3 && Copy->serverState == 3; }, 100));
}

TEST_F(NativeWeaponCallsNetTest, TheRifleSpyGunAndGadgetCallsReachTheirOwnBodiesOnTheServer)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    Server.Level->CollisionHash = &Hash;
    APawn* Shooter = SpawnServerPawn(FVector(0, 0, 0));
    APawn* Victim = SpawnServerPawn(FVector(0, 500, 0));
    Victim->SetCollisionRadius(20.0f);
    Victim->SetCollisionHeight(40.0f);
    Hash.AddActor(Victim);

    // Both machines' rifles begin play loaded with the demo values.
    auto [Rifle, RifleCopy] = SpawnWithCopy<AScann772Gun>(BareClass(u"BareRifle", AScann772Gun::StaticClass()), Shooter);
    ASSERT_NE(RifleCopy, nullptr);
    for (AScann772Gun* Each : {Rifle, RifleCopy})
    {
        EXPECT_EQ(Each->fRange, DemoRifleValues.Range);
        EXPECT_EQ(Each->iClipAmmo, DemoRifleValues.ClipSize);
        EXPECT_EQ(Each->iReserveAmmo, DemoRifleValues.FullLoad - DemoRifleValues.ClipSize);
    }

    // The rifle's own fire body: its damage and its shot count.
    Rifle->iHitDamage = 25;
    RifleCopy->msPosition.Location = FVector();
    RifleCopy->msPosition.Rotation = AlongY;
    OnClient([&] { RifleCopy->StartFire(); });
    EXPECT_EQ(RifleCopy->iClipAmmo, DemoRifleValues.ClipSize - 1);
    ASSERT_TRUE(StepUntil([&] { return !Damages().empty(); }, 100));
    EXPECT_EQ(Damages()[0].Damage, 25);
    EXPECT_EQ(Rifle->FireCount, 1);
    OnClient([&] { FScriptEventCall(RifleCopy, FName(u"ServerReloadServerAmmo")).Add(FScriptEventValue(17)).Call(); });
    ASSERT_TRUE(StepUntil([&] { return Rifle->iServerAmmo == 17; }, 100));
    EXPECT_NE(RifleCopy->iServerAmmo, 17);

    // The spy gun's target and a gadget's selection.
    auto [Spy, SpyCopy] = SpawnWithCopy<APipoGun>(BareClass(u"BarePipoGun", APipoGun::StaticClass()), Shooter);
    ASSERT_NE(SpyCopy, nullptr);
    OnClient([&] { FScriptEventCall(SpyCopy, FName(u"serverSetTarget")).Add(FScriptEventValue(ClientCopy(Victim))).Call(); });
    ASSERT_TRUE(StepUntil([&] { return Spy->Target == Victim; }, 100));
    auto [Gadget, GadgetCopy] = SpawnWithCopy<AGadget>(BareClass(u"BareGadget", AGadget::StaticClass()));
    ASSERT_NE(GadgetCopy, nullptr);
    OnClient([&] { GadgetCopy->Select(false); });
    ASSERT_TRUE(StepUntil([&] { return (Gadget->GadgetFlags & GadgetFlag_Selected) != 0; }, 100));
}

TEST_F(NativeWeaponCallsNetTest, TheManagersGadgetRequestsReachTheServerAndGadgetsJoinTheCopyOnNetBeginPlay)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto [Manager, ManagerCopy] =
        SpawnWithCopy<AInventoryManager>(BareClass(u"BareManager", AInventoryManager::StaticClass()));
    ASSERT_NE(ManagerCopy, nullptr);
    // Net begin play ran on both machines: each copy knows its controller.
    EXPECT_EQ(Manager->OwnerController, ServerPlayer);
    UClass* GadgetType = BareClass(u"BareSpawnedGadget", AGadget::StaticClass());

    // The client asks for two gadgets: the server adds them to its list.
    OnClient([&] { FScriptEventCall(ManagerCopy, FName(u"serverSpawnGadget")).Add(FScriptEventValue(static_cast<UObject*>(GadgetType))).Call(); });
    EXPECT_EQ(ManagerCopy->InventoryItems.Num(), 0);
    ASSERT_TRUE(StepUntil([&] { return Manager->InventoryItems.Num() == 1; }, 100));
    OnClient([&] { FScriptEventCall(ManagerCopy, FName(u"serverSpawnGadget")).Add(FScriptEventValue(static_cast<UObject*>(GadgetType))).Call(); });
    ASSERT_TRUE(StepUntil([&] { return Manager->InventoryItems.Num() == 2; }, 100));
    auto* First = Cast<AGadget>(Manager->InventoryItems[0]);
    auto* Second = Cast<AGadget>(Manager->InventoryItems[1]);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_TRUE(First->IsA(GadgetType));
    EXPECT_EQ(First->InventoryManager, Manager);

    // Each gadget's copy joins the client's manager on its net begin play.
    ASSERT_TRUE(StepUntil(
        [&]
        {
            return ManagerCopy->InventoryItems.Num() == 2 && ClientCopy(First) && ClientCopy(Second) &&
                   ManagerCopy->InventoryItems.FindItemIndex(static_cast<AInventoryItem*>(ClientCopy(First))) >= 0;
        },
        100));

    // The list's order made the indices on the server, and the copies follow.
    std::swap(Manager->InventoryItems[0], Manager->InventoryItems[1]);
    First->InventoryIndex = 7;
    Second->InventoryIndex = 7;
    OnClient([&] { FScriptEventCall(ManagerCopy, FName(u"serverReorderGadget")).Call(); });
    EXPECT_EQ(First->InventoryIndex, 7); // not run here
    ASSERT_TRUE(StepUntil([&] { return Second->InventoryIndex == 0 && First->InventoryIndex == 1; }, 100));
    auto* FirstCopy = static_cast<AGadget*>(ClientCopy(First));
    auto* SecondCopy = static_cast<AGadget*>(ClientCopy(Second));
    ASSERT_TRUE(StepUntil([&] { return SecondCopy->InventoryIndex == 0 && FirstCopy->InventoryIndex == 1; }, 100));
}

namespace
{
// The mercenaries' rifle on the same level: a damage curve falling from 1 at
// the muzzle to 0.5 at 1,000 units.
class RifleTest : public WeaponFireTest
{
protected:
    void SetUp() override
    {
        RegisterNativeClass<UCurve>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
        WeaponFireTest::SetUp();
        Rifle = static_cast<AScann772Gun*>(Spawn(AScann772Gun::StaticClass()));
        ASSERT_NE(Rifle, nullptr);
        Rifle->OwnerPawn = Shooter;
        Rifle->Instigator = Shooter;
        Rifle->fRange = 3000.0f;
        Rifle->iHitDamage = 50;
        Rifle->DamageType = 1;
        Curve = static_cast<UCurve*>(UObject::MakeObject(UCurve::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Curve);
        FCurveSegment Segment;
        Segment.Start = {0.0f, 1.0f};
        Segment.End = {10.0f, 0.5f};
        Curve->Segments.AddItem(Segment);
    }

    AScann772Gun* Rifle = nullptr;
    UCurve* Curve = nullptr;
};
} // namespace

TEST_F(RifleTest, TheClipEmptiesAndTheReloadFillsItFromTheReserveWhichItKeeps)
{
    Rifle->iClipSize = 30;
    Rifle->iClipAmmo = 0;
    Rifle->iReserveAmmo = 10;
    EXPECT_EQ(Rifle->StartFire(), ReloadAction); // nothing fired
    EXPECT_EQ(Rifle->iClipAmmo, 0);
    EXPECT_EQ(Rifle->StartReload(), ReloadAction);
    EXPECT_TRUE(Rifle->GunFlags & GunFlag_Reloading);
    EXPECT_FALSE(Rifle->CanFire());
    EXPECT_EQ(Rifle->StartReload(), 0); // already reloading
    EXPECT_EQ(Rifle->OnActionEnd(ReloadAction), 0);
    EXPECT_EQ(Rifle->iClipAmmo, 10);
    EXPECT_EQ(Rifle->iReserveAmmo, 10);
    EXPECT_FALSE(Rifle->GunFlags & GunFlag_Reloading);
    EXPECT_EQ(Rifle->StartReload(), ReloadAction); // 10 of 30: a reload is possible
    Rifle->OnActionEnd(ReloadAction);
    EXPECT_EQ(Rifle->iClipAmmo, 20);

    // A shot takes one cartridge; an empty clip without reserve fires nothing.
    EXPECT_EQ(Rifle->StartFire(), 0);
    EXPECT_EQ(Rifle->iClipAmmo, 19);
    Rifle->iClipAmmo = 0;
    Rifle->iReserveAmmo = 0;
    EXPECT_EQ(Rifle->StartFire(), 0);
    EXPECT_EQ(Rifle->StartReload(), 0);

    // The full refill and the split at net begin play.
    Rifle->iMaxAmmo = 100;
    Rifle->ReloadAmmo();
    EXPECT_EQ(Rifle->iClipAmmo, 30);
    EXPECT_EQ(Rifle->iReserveAmmo, 100);
    Rifle->PostNetBeginPlay();
    EXPECT_EQ(Rifle->iClipAmmo, 30);
    EXPECT_EQ(Rifle->iReserveAmmo, 70);
    EXPECT_EQ(Rifle->iServerAmmo, 100);
    EXPECT_FLOAT_EQ(Rifle->GetClipFraction(), 1.0f);

    // The clip's skin: five cartridges or fewer show the low one.
    UObject* Skins[2] = {Spawn(TestActorClass()), Spawn(TestActorClass())};
    Rifle->ClipSkin = Skins[0];
    Rifle->LowClipSkin = Skins[1];
    Rifle->InsertZeroedSkins(0, 5);
    Rifle->iClipAmmo = 5;
    Rifle->UpdateClipSkin();
    EXPECT_EQ(Rifle->GetSkin(4), Skins[1]);
    Rifle->iClipAmmo = 6;
    Rifle->UpdateClipSkin();
    EXPECT_EQ(Rifle->GetSkin(4), Skins[0]);
}

TEST_F(RifleTest, DamageFallsOffAlongTheCurveAndHitsEvenADeadPawn)
{
    APawn* Near = SpawnPawn(FVector(0, 500, 0));
    struct FCase
    {
        const char* Name;
        float VictimY;
        bool bCurve;
        int32_t Damage;
    };
    const FCase Cases[] = {
        {"480 units: 0.76", 500.0f, true, 38},
        {"past the curve's end: its last value", 1500.0f, true, 25},
        {"no curve: full damage", 500.0f, false, 50},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Damages().clear();
        Near->msPosition.Location = FVector(0, Case.VictimY, 0);
        Rifle->DamageCurve = Case.bCurve ? Curve : nullptr;
        const int32_t Before = Rifle->FireCount;
        Rifle->ServerFireWeapon(FVector(), AlongY);
        EXPECT_EQ(Rifle->FireCount, Before + 1);
        ASSERT_EQ(Damages().size(), 1u);
        EXPECT_EQ(Damages()[0].Damage, Case.Damage);
    }
    Damages().clear();
    Near->Health = 0;
    Rifle->DamageCurve = nullptr;
    Rifle->ServerFireWeapon(FVector(), AlongY);
    EXPECT_EQ(Damages().size(), 1u);

    // A touched pawn: the falloff of the reported distance; counted even when not believed.
    Damages().clear();
    Rifle->DamageCurve = Curve;
    Near->msPosition.Location = FVector(0, 500, 0);
    Rifle->ServerFireWeaponTouchPawn(FVector(), AlongY, FVector(0, 500, 0), Near, 0);
    ASSERT_EQ(Damages().size(), 1u);
    EXPECT_EQ(Damages()[0].Damage, 37); // trunc(0.75 x 50)
    const int32_t Count = Rifle->FireCount;
    Rifle->ServerFireWeaponTouchPawn(FVector(), AlongY, FVector(0, 2000, 0), Near, 0);
    EXPECT_EQ(Rifle->FireCount, Count + 1);
    EXPECT_EQ(Damages().size(), 1u);
}

TEST_F(RifleTest, TheBarrelSmokeKnowsOnlyARifleAndTakesItselfOffItsGunWhenItGoes)
{
    int32_t Count = 0;
    const FNativeClassRow* Emitters = GetParticleNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Emitters, Count);
    ProcessPendingRegistrations();
    auto* Smoke = static_cast<AWeaponSmokeEffect*>(Spawn(AWeaponSmokeEffect::StaticClass(), Rifle));
    ASSERT_NE(Smoke, nullptr);
    EXPECT_EQ(Smoke->OwnerGun, Rifle);
    Rifle->SmokeEffect = Smoke;
    // Smoke owned by a plain gun has no gun; going, it leaves the rifle's smoke be.
    auto* Plain = Spawn(AMGXWeapon::StaticClass());
    auto* Stray = static_cast<AWeaponSmokeEffect*>(Spawn(AWeaponSmokeEffect::StaticClass(), Plain));
    ASSERT_NE(Stray, nullptr);
    EXPECT_EQ(Stray->OwnerGun, nullptr);
    // Destroyed actors are torn down at the level's clean-up.
    const auto Gone = [this](AActor* Actor)
    {
        Level->DestroyLevelActor(Actor);
        Level->CleanupDestroyedActors(1);
        Level->CleanupDestroyedActors(1);
    };
    Gone(Stray);
    EXPECT_EQ(Rifle->SmokeEffect, Smoke);
    Gone(Smoke);
    EXPECT_EQ(Rifle->SmokeEffect, nullptr);
}

namespace
{
// The rifle's effects of one shot on a glass pane at y 300 in front of a wall
// at y 600, with a pool of decals and an impact type like the level's.
class RifleEffectsTest : public RifleTest
{
protected:
    void SetUp() override
    {
        RifleTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        UClass* DecalClass = MakeActorClass(u"RifleDecal", {}, &DeclarePooledDecalMembers);
        Type = MakeActorClass(u"RifleImpactType", {}, &DeclareBulletTypeMembers);
        UClass* Bitmap = MakeActorClass(u"BitmapMaterial", {});
        FlashPlayerClass =
            MakeActorClass(u"FlashPlayer", {},
                           [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UByteProperty>(u"MuzzleFlashFlags"); });
        auto* D = static_cast<AActor*>(Type->GetDefaultObject());
        for (int32_t L = 0; L < 5; ++L)
            ActorMember<float>(D, u"DecalSizes", L) = float(L + 1);
        ActorMember<UObject*>(D, u"DecalMaterials", 5) = Spawn(Bitmap);
        Manager = static_cast<ASImpactManager*>(Spawn(ASImpactManager::StaticClass()));
        ASSERT_NE(Manager, nullptr);
        for (AActor*& Decal : Manager->Decals)
            Decal = Spawn(DecalClass);
        Rifle->ImpactType = Type;
        Glass = SpawnBox(AShotTarget::StaticClass(), FVector(0, 300, 0));
        Wall = SpawnBox(AShotTarget::StaticClass(), FVector(0, 600, 0), true);
        GlassMaterial =
            static_cast<UMaterial*>(UObject::MakeObject(UShader::StaticClass(), GetTransientPackage(), FName(), 0));
        WallMaterial =
            static_cast<UMaterial*>(UObject::MakeObject(UShader::StaticClass(), GetTransientPackage(), FName(), 0));
        Hash.Materials = {{Glass, GlassMaterial}, {Wall, WallMaterial}};
        GImpactEffectsEnabled = true;
    }

    int32_t DecalsInUse() const
    {
        int32_t N = 0;
        for (AActor* Decal : Manager->Decals)
            N += ReadPooledDecal(Decal).bInUse ? 1 : 0;
        return N;
    }
    int32_t Count(UClass* Class) const
    {
        int32_t N = 0;
        for (AActor* Actor : ListedActors())
            N += Actor && !Actor->IsBeingDeleted() && Actor->IsA(Class) ? 1 : 0;
        return N;
    }
    // One shot's effects towards the target; only the pane and the wall
    // are in the way (the box level would also let the placed decals and
    // the spawned effects collide).
    void Fire(const FVector& Target)
    {
        Hash.Actors = {Glass, Wall};
        Rifle->PlayFireEffects(&Target);
    }
    void ResetDecals()
    {
        for (AActor* Decal : Manager->Decals)
            ScriptMembers::SetBoolMember(Decal, u"bDecalInUse", false);
    }

    UClass* Type = nullptr;
    UClass* FlashPlayerClass = nullptr;
    ASImpactManager* Manager = nullptr;
    AActor* Glass = nullptr;
    AActor* Wall = nullptr;
    UMaterial* GlassMaterial = nullptr;
    UMaterial* WallMaterial = nullptr;
};
} // namespace

TEST_F(RifleEffectsTest, AShotMarksBothSidesOfAThinSurfaceAndTheWallBehindWithAShaftWhereLightPasses)
{
    struct FCase
    {
        const char* Name;
        uint32_t GlassFlags;
        int32_t Decals;
        int32_t Rays;
    };
    const FCase Cases[] = {
        {"glass: entry, exit and the wall", MaterialFlag_ShotThrough, 3, 0},
        {"a pane that lets light through: a shaft too", MaterialFlag_LightShaft, 3, 1},
        {"an opaque surface passed without marks: the wall only", 0, 1, 0},
        {"a surface that stops shots: the walk ends, the last contact is marked", MaterialFlag_StopsShots, 1, 0},
    };
    const FVector Target(0, 600, 0);
    EXPECT_EQ(FindLevelImpactManager(Level), Manager);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ResetDecals();
        const int32_t RaysBefore = Count(ALightRay::StaticClass());
        GlassMaterial->MaterialFlags = Case.GlassFlags;
        Fire(Target);
        EXPECT_EQ(DecalsInUse(), Case.Decals);
        EXPECT_EQ(Count(ALightRay::StaticClass()) - RaysBefore, Case.Rays);
    }
    // Entry and exit face away from each other on the two sides of the pane.
    ResetDecals();
    GlassMaterial->MaterialFlags = MaterialFlag_ShotThrough;
    Fire(Target);
    std::vector<float> Ys;
    for (AActor* Decal : Manager->Decals)
        if (ReadPooledDecal(Decal).bInUse)
            Ys.push_back(ReadPooledDecal(Decal).Location.Y);
    std::sort(Ys.begin(), Ys.end());
    ASSERT_EQ(Ys.size(), 3u);
    EXPECT_LT(Ys[0], 290.0f);
    EXPECT_GT(Ys[1], 290.0f);
    EXPECT_LT(Ys[1], 600.0f);
    EXPECT_LT(Ys[2], 600.0f);

    // With the impact effects off nothing is marked.
    ResetDecals();
    GImpactEffectsEnabled = false;
    Fire(Target);
    EXPECT_EQ(DecalsInUse(), 0);
    GImpactEffectsEnabled = true;
}

TEST_F(RifleEffectsTest, TheLocalShootersEffectsGoAlongTheGunWhenNoViewTracedHisAimPoint)
{
    // The local player's own shot without a hit location, on a client whose
    // view traced no aim point (the pawn's stays at the origin): the mark
    // lands on the wall the gun points at.
    Info->LocalPlayerController = Shooter->Controller;
    Rifle->msPosition.Rotation = FRotator(0, 16384, 0); // along +y
    Hash.Actors = {Wall};
    Rifle->PlayFireEffects(nullptr);
    ASSERT_EQ(DecalsInUse(), 1);
    for (AActor* Decal : Manager->Decals)
        if (const FPooledDecal Mark = ReadPooledDecal(Decal); Mark.bInUse)
        {
            EXPECT_NEAR(Mark.Location.X, 0.0f, 1.0f);
            EXPECT_GT(Mark.Location.Y, 500.0f);
            EXPECT_LT(Mark.Location.Y, 600.0f);
        }
}

TEST_F(RifleEffectsTest, TracersComeEveryFifthShotAndCasingsCycleThroughTheirFifteen)
{
    // A start of the generator whose next four draws stay at or below 0.85.
    const uint32_t SavedValue = GRandomValue, SavedStep = GRandomStep;
    uint32_t Start = 0;
    for (;; ++Start)
    {
        GRandomValue = SavedValue;
        GRandomStep = Start;
        bool Low = true;
        for (int32_t Draw = 0; Draw < 4 && Low; ++Draw)
            Low = RandomUnitFloat() <= 0.85f;
        if (Low)
            break;
    }
    GRandomValue = SavedValue;
    GRandomStep = Start;
    // Marks and their effects draw too: off, so that only the tracer rule draws.
    GImpactEffectsEnabled = false;
    const FVector Target(0, 600, 0);
    std::vector<int32_t> Tracers;
    for (int32_t Shot = 1; Shot <= 5; ++Shot)
    {
        const int32_t Before = Count(AFireTrace::StaticClass());
        Fire(Target);
        Tracers.push_back(Count(AFireTrace::StaticClass()) - Before);
        Tick(0.1f);
    }
    EXPECT_EQ(Tracers, (std::vector<int32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(Rifle->FireCountSeen, 5);
    // After a pause of more than 0.4 s the next shot draws one whatever the draw.
    Tick(0.5f);
    const int32_t Before = Count(AFireTrace::StaticClass());
    Fire(Target);
    EXPECT_EQ(Count(AFireTrace::StaticClass()) - Before, 1);
    GRandomValue = SavedValue;
    GRandomStep = SavedStep;
    GImpactEffectsEnabled = true;

    // Casings fly only for a player who asked for them; the sixteenth reuses the first.
    Rifle->RiflePostBeginPlay();
    for (AActor* Sleeve : Rifle->Sleeves)
        ASSERT_NE(Cast<ASleeveWeapon>(Sleeve), nullptr);
    Fire(Target);
    EXPECT_EQ(Rifle->SleeveIndex, 0);
    AActor* Player = Spawn(FlashPlayerClass);
    ActorMember<uint8_t>(Player, u"MuzzleFlashFlags") = FlashFlag_ThrowSleeves;
    Info->LocalPlayerController = Player;
    Rifle->msPosition.Location = FVector(5, 6, 7);
    for (int32_t Shot = 0; Shot < 16; ++Shot)
        Fire(Target);
    EXPECT_EQ(Rifle->SleeveIndex, 1);
    auto* First = static_cast<ASleeveWeapon*>(Rifle->Sleeves[0]);
    EXPECT_FALSE(First->GetHidden());
    EXPECT_EQ(First->msPosition.Location, FVector(5, 6, 7));
    EXPECT_EQ(First->PhysicsType, PT_Simulated);
    // Thrown along the bone's X axis at 300 to 400, plus up to 100 in any direction.
    EXPECT_GT(First->GetVelocity().X, 190.0f);
    EXPECT_LT(First->GetVelocity().Length(), 510.0f);
    Info->LocalPlayerController = nullptr;
}

TEST_F(RifleEffectsTest, TheBarrelWarmsWithEachShotAndCoolsAfterItsDelayWhileTheBoltWorks)
{
    Rifle->fGlowPerShot = 0.3f;
    const FVector Target(0, 600, 0);
    for (int32_t Shot = 0; Shot < 4; ++Shot)
        Fire(Target);
    // 0.3, 0.6, 0.9: the fourth shot finds it above 0.7 and adds nothing.
    EXPECT_NEAR(Rifle->BarrelGlow, 0.9f, 1e-5f);
    Rifle->TickRifle(0.4f);
    EXPECT_NEAR(Rifle->BarrelGlow, 0.9f, 1e-5f); // still within the delay
    Rifle->TickRifle(0.2f);                      // the delay runs out
    Rifle->TickRifle(1.0f);
    EXPECT_NEAR(Rifle->BarrelGlow, 0.7f, 1e-5f);

    // The bolt: back and forth while firing, back on an empty clip, home otherwise.
    Rifle->fBoltTravel = 2.0f;
    Rifle->iClipAmmo = 10;
    Rifle->FireFlags |= FireFlag_Firing;
    std::vector<float> Offsets;
    for (int32_t Step = 0; Step < 3; ++Step)
    {
        Rifle->TickRifle(0.01f);
        Offsets.push_back(Rifle->fBoltOffset);
    }
    EXPECT_EQ(Offsets, (std::vector<float>{2.0f, 0.0f, 2.0f}));
    Rifle->FireFlags &= ~FireFlag_Firing;
    Rifle->TickRifle(0.01f);
    EXPECT_EQ(Rifle->fBoltOffset, 0.0f);
    Rifle->iClipAmmo = 0;
    Rifle->TickRifle(0.01f);
    EXPECT_EQ(Rifle->fBoltOffset, 2.0f);
    EXPECT_EQ(Rifle->fLastBoltOffset, 2.0f);
}

// A reload that starts counts for the shooter's progression (the evolution
// manager its controller owns); a gun with a skeletal mesh takes its skins
// from the mesh's materials when it begins play.
TEST_F(RifleEffectsTest, AReloadStartCountsForTheShooterAndASkeletalGunWearsItsMeshMaterials)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    ProcessPendingRegistrations();
    auto* Evolution = static_cast<AEvolutionManager*>(Spawn(AEvolutionManager::StaticClass(), Shooter->Controller));
    ASSERT_NE(Evolution, nullptr);
    Rifle->iClipSize = 30;
    Rifle->iClipAmmo = 4;
    Rifle->iReserveAmmo = 20;
    uint8_t& Reloads = Evolution->SessionCounters[ProgressGroupSizes[0] + ProgressGroupSizes[1] +
                                                  ProgressGroupSizes[2] + RifleReloadStat - 1];
    EXPECT_EQ(Rifle->StartReload(), ReloadAction);
    EXPECT_EQ(Reloads, 1);
    EXPECT_EQ(Rifle->StartReload(), 0); // already reloading: not counted again
    EXPECT_EQ(Reloads, 1);

    auto* Mesh = static_cast<USkeletalMesh*>(
        UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Mesh, nullptr);
    UObject* Materials[3] = {GlassMaterial, WallMaterial, GlassMaterial};
    for (UObject* Material : Materials)
        Mesh->Materials.AddItem(Material);
    Rifle->SetMesh(Mesh);
    Rifle->AddSkin(WallMaterial); // an old skin list is replaced
    Rifle->RiflePostBeginPlay();
    EXPECT_EQ(Rifle->NumWeaponSkins, 3);
    ASSERT_EQ(Rifle->GetSkinCount(), 3);
    for (int32_t Index = 0; Index < 3; ++Index)
        EXPECT_EQ(Rifle->GetSkin(Index), Materials[Index]);
}

namespace
{
// Controllers whose players all look in one view mode; the rest is neutral.
class FViewModeControllers final : public FControllerServices
{
public:
    void SetupImpactSounds() override {}
    FPlayerView GetPlayerView(AActor* Player) override
    {
        FPlayerView View;
        View.ViewActor = Player;
        return View;
    }
    void PlayerCalcView(AActor*, FPlayerView&) override {}
    int32_t GetViewMode(AActor*) override { return ViewMode; }
    FConnectionStatus* GetConnectionStatus(AActor*) override { return nullptr; }
    void MarkConnectionStatusDirty(AActor*) override {}
    void ExpirePendingKnockouts(ULevel*) override {}
    void HearSound(AController*, AActor*, int32_t, UObject*, const FVector&, float, bool, int32_t) override {}
    void RecordNoise(APawn*, float, const FVector&) override {}
    bool CanDoInteractionAction(AController*, uint8_t) override { return true; }
    void RemoveInteractionPoint(AActor*, AActor*) override {}
    void SpawnInventory(AController*) override {}
    void ChangeViewTarget(AController*, AActor*) override {}
    bool IsSpyController(AController*) override { return false; }
    void NotePossession(AController*, APawn*) override {}
    void SetSpawnView(AController*, int32_t) override {}
    bool LineOfSightTo(AController*, AActor*) override { return true; }

    int32_t ViewMode = 0;
};
} // namespace

namespace
{
// The laser sight over the gun's shot trace: it shows only while switched on
// and aiming, its beam reaches the aim point when nothing is in the way, a
// wall or the laser's range cuts it short, and only the lasers without an
// owner or owned by this machine's player are drawn.
TEST_F(WeaponFireTest, TheLaserShowsWhileAimingAndItsBeamStopsAtTheFirstHitOrItsRange)
{
    UClass* PawnClass = MakeActorClass(
        u"LaserPawn", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        {
            B.Member<UBoolProperty>(PawnAimPointValidMember);
            B.Member<UBoolProperty>(PawnLaserSwitchMember);
        },
        APawn::StaticClass());
    auto* Aimer = static_cast<APawn*>(Spawn(PawnClass));
    ASSERT_NE(Aimer, nullptr);
    Weapon->OwnerPawn = Aimer;
    Weapon->Instigator = Aimer;
    auto* Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
    Manager->Weapon = Weapon;
    auto* Laser = static_cast<AWeaponLaser*>(Spawn(AWeaponLaser::StaticClass()));
    ASSERT_NE(Laser, nullptr);
    Laser->InventoryManager = Manager;
    Laser->Instigator = Aimer;
    Laser->fLaserRange = 1000.0f;

    EXPECT_TRUE(Laser->Select(false));
    EXPECT_FALSE(Laser->Unselect(false));
    EXPECT_TRUE(Laser->AcceptsInput());
    EXPECT_EQ(Laser->OnButtonsPressed(0xff), 0);

    // Switched on but not aiming: hidden.
    Laser->SetServerLaser(true);
    Laser->UpdateLaser();
    EXPECT_TRUE(Laser->GetHidden());
    EXPECT_FALSE(Laser->IsLaserVisible());

    Aimer->WeaponLoaded = 2;
    ScriptMembers::SetBoolMember(Aimer, PawnAimPointValidMember, true);
    Aimer->AimPoint = FVector(300, 0, 0);
    Laser->UpdateLaser();
    EXPECT_TRUE(Laser->IsLaserVisible());
    EXPECT_NEAR(Laser->GetDrawScale3D().X, 300.0f, 1e-3f) << "nothing in the way: the beam reaches the aim point";
    EXPECT_FLOAT_EQ(Laser->GetDrawScale3D().Y, 0.5f);

    SpawnBox(AShotTarget::StaticClass(), FVector(200, 0, 0));
    Laser->UpdateLaser();
    EXPECT_NEAR(Laser->GetDrawScale3D().X, 190.0f, 1.0f) << "the box stops the beam";
    Laser->fLaserRange = 100.0f;
    Laser->UpdateLaser();
    EXPECT_FLOAT_EQ(Laser->GetDrawScale3D().X, 100.0f);
    // Seen by its own player in the view mode along the beam, the range does not cut it.
    FViewModeControllers Views;
    FControllerServices* Saved = GEngineServices.Controllers;
    GEngineServices.Controllers = &Views;
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    ASSERT_NE(Player, nullptr);
    Player->Pawn = Aimer;
    ScriptMembers::SetBoolMember(Aimer, PawnLaserSwitchMember, true);
    AActor* StandIn = Info->LocalPlayerController;
    Info->LocalPlayerController = Player;
    Views.ViewMode = LaserWholeBeamViewMode;
    Laser->UpdateLaser();
    EXPECT_NEAR(Laser->GetDrawScale3D().X, 190.0f, 1.0f);
    Views.ViewMode = 0;
    Laser->UpdateLaser();
    EXPECT_FLOAT_EQ(Laser->GetDrawScale3D().X, 100.0f);
    Info->LocalPlayerController = StandIn;
    ScriptMembers::SetBoolMember(Aimer, PawnLaserSwitchMember, false);
    GEngineServices.Controllers = Saved;

    Laser->SetServerLaser(false);
    Laser->UpdateLaser();
    EXPECT_TRUE(Laser->GetHidden());
    Laser->SetServerLaser(true);
    Laser->UpdateLaser();
    EXPECT_EQ(Laser->Deactivate(), 0);
    EXPECT_TRUE(Laser->GetHidden());

    // Who draws it.
    Laser->SetOwner(nullptr);
    Laser->TickActor(0.01f, 0);
    EXPECT_FALSE(Laser->IsDrawn());
    AActor* Local = LocalPlayerControllerOf(Laser);
    ASSERT_NE(Local, nullptr);
    Laser->SetOwner(Local);
    Laser->TickActor(0.01f, 0);
    EXPECT_TRUE(Laser->IsDrawn());
    Laser->SetOwner(Aimer);
    Laser->TickActor(0.01f, 0);
    EXPECT_FALSE(Laser->IsDrawn());
}
} // namespace
