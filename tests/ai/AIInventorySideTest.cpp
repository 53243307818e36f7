// The mercenary's arms under its AI: a placed mercenary is given the rifle
// and the frag launcher, its knowledge publishes their fills and count, an
// empty clip is reloaded and the reload ends, and fire orders shoot through
// the real rifle at what the mercenary aims at.

#include "AILevelTest.h"
#include "../game/BoxCollisionHash.h"

#include "ai/controller/AICombat.h"
#include "ai/controller/AIGrenadeLaunch.h"
#include "ai/controller/AIInventorySide.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/PlacedMercenaries.h"
#include "ai/decision_network/SelfFeatures.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/level/LevelWorld.h"
#include "game/GameClasses.h"
#include "game/devices/GadgetStock.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/Scann772Gun.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The damage rules stand-in: a controller's damage comes off its pawn's
// health, and the shot is remembered.
class FDamageTaken final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    bool TakeDamage(AController* Controller, int32_t Damage, APawn* InstigatedBy, const FVector&, const FVector&,
                    uint8_t, uint8_t, uint8_t, AActor*) override
    {
        if (Controller->Pawn)
            Controller->Pawn->Health -= Damage;
        LastShooter = InstigatedBy;
        if (Controller->Pawn)
            HitPawns.push_back(Controller->Pawn);
        return true;
    }
    APawn* LastShooter = nullptr;
    std::vector<APawn*> HitPawns;
};

// A bomb: the level's blast reads its record.
class AAIBlastBomb : public AActor
{
    MG_DECLARE_CLASS(AAIBlastBomb, AActor, u"AIBlastBomb")

public:
    AAIBlastBomb() = default;
    void* AsExplosiveInterface() override { return &Blast; }
    void* AsExplosiveInterfaceAlt() override { return &Blast; }
    FExplosiveRecord Blast;
};
MG_IMPLEMENT_CLASS(AAIBlastBomb)

class AIInventorySideTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        RegisterNativeClass<AAIBlastBomb>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"MGXInventory", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        // The guns' and gadgets' natives and their server functions, as the
        // program registers them: a shot reaches the server's trace through
        // them, and a spawned rifle begins play loaded.
        for (auto* Table :
             {&GetRifleNativeRows, &GetWeaponNativeRows, &GetGadgetNativeRows, &GetInventoryManagerNativeRows})
        {
            const FNativeFunctionRow* Bodies = Table(Count);
            for (int32_t Row = 0; Row < Count; ++Row)
                UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                               Bodies[Row].FunctionName);
        }
        PreviousDeclare = GDeclareRemoteFunctions;
        GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
        DeclareAllInventoryRemoteFunctions();
        PreviousHooks = GControllerHooks;
        GControllerHooks = &Damage;
        World = Level->CollisionHash;
        Level->CollisionHash = &Boxes;
    }
    void TearDown() override
    {
        if (Level)
            Level->CollisionHash = World;
        GDeclareRemoteFunctions = PreviousDeclare;
        GControllerHooks = PreviousHooks;
        AILevelTest::TearDown();
    }

    // A mercenary body placed by the map at At, adopted as the program does.
    AAIController* PlacedMerc(const FVector& At)
    {
        auto* Body = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, At));
        Body->Health = 100;
        Body->SetCollisionRadius(20.0f);
        Body->SetCollisionHeight(40.0f);
        EXPECT_EQ(AdoptPlacedMercenaries(*Level), 1);
        auto* AI = Cast<AAIController>(Body->Controller);
        if (!AI)
            return nullptr;
        Mercs.push_back(AI);
        AI->NativeStateName = FName(u"MercWalking");
        AI->EyeLocation = At + FVector(0, 0, 30);
        AI->EyeDirection = FVector(1, 0, 0);
        return AI;
    }
    static AScann772Gun* RifleOf(AAIController* AI)
    {
        AInventoryManager* Manager = InventoryManagerOf(AI);
        return Manager ? Cast<AScann772Gun>(Manager->Weapon) : nullptr;
    }
    static AFragLauncher* LauncherOf(AAIController* AI)
    {
        for (AInventoryItem* Item : InventoryManagerOf(AI)->InventoryItems)
            if (auto* Launcher = Cast<AFragLauncher>(Item))
                return Launcher;
        return nullptr;
    }
    // What the network's pass reads of the mercenary's arms.
    static FSelfKnowledge Published(AAIController* AI)
    {
        AI->KnowledgeBase->SnapshotControllerState();
        FSelfKnowledge Self;
        ReadSelfKnowledge(*AI->KnowledgeBase, Self);
        return Self;
    }
    // A spy standing at At with a controller that takes its damage.
    APawn* Target(const FVector& At)
    {
        APawn* Spy = MakePawn(At, true);
        Spy->SetCollisionRadius(20.0f);
        Spy->SetCollisionHeight(40.0f);
        auto* Its = static_cast<AController*>(Spawn(AController::StaticClass()));
        Its->Pawn = Spy;
        Spy->Controller = Its;
        Boxes.AddActor(Spy);
        return Spy;
    }

    FBoxCollisionHash Boxes;
    FCollisionHash* World = nullptr;
    FDeclareRemoteFunctions PreviousDeclare = nullptr;
    FDamageTaken Damage;
    FControllerHooks* PreviousHooks = nullptr;
};
} // namespace

TEST_F(AIInventorySideTest, APlacedMercenaryCarriesTheRifleAndItsKnowledgePublishesItsArms)
{
    EXPECT_EQ(GAIInventorySide, &GameInventorySide()) << "installed with the AI's services";
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    AScann772Gun* Rifle = RifleOf(AI);
    ASSERT_NE(Rifle, nullptr);
    AFragLauncher* Launcher = LauncherOf(AI);
    ASSERT_NE(Launcher, nullptr);
    EXPECT_EQ(Rifle->OwnerPawn, AI->Pawn);

    // Fresh from the loadout: a full clip and reserve.
    FSelfKnowledge Self = Published(AI);
    EXPECT_FLOAT_EQ(Self.WeaponClipFill, 1.0f);
    EXPECT_FLOAT_EQ(Self.WeaponAmmoFill, 1.0f);
    EXPECT_EQ(Self.GrenadeCount, Launcher->GetCharge());

    const struct
    {
        int32_t Clip, ServerAmmo, Charge;
        float ClipFill, AmmoFill;
        int32_t Grenades;
    } Cases[] = {
        {15, 60, 2, 0.5f, 0.5f, 2},
        {0, 0, 0, 0.0f, 0.0f, 0},
        {30, 120, -1, 1.0f, 1.0f, 99}, // an unlimited charge counts as plenty
    };
    Rifle->iClipSize = 30;
    Rifle->iMaxAmmo = 120;
    for (const auto& Case : Cases)
    {
        Rifle->iClipAmmo = Case.Clip;
        Rifle->iServerAmmo = Case.ServerAmmo;
        Launcher->Charge = Case.Charge;
        Self = Published(AI);
        EXPECT_FLOAT_EQ(Self.WeaponClipFill, Case.ClipFill) << Case.Clip;
        EXPECT_FLOAT_EQ(Self.WeaponAmmoFill, Case.AmmoFill) << Case.ServerAmmo;
        EXPECT_EQ(Self.GrenadeCount, Case.Grenades) << Case.Charge;
    }

    // Without a weapon nothing is published, grenades neither.
    InventoryManagerOf(AI)->Weapon = nullptr;
    Self = Published(AI);
    EXPECT_EQ(Self.WeaponClipFill, 0.0f);
    EXPECT_EQ(Self.WeaponAmmoFill, 0.0f);
    EXPECT_EQ(Self.GrenadeCount, 0);
    InventoryManagerOf(AI)->Weapon = Rifle;
}

TEST_F(AIInventorySideTest, AnEmptyClipIsReloadedAndTheReloadEndsWithoutAnAnimation)
{
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    AScann772Gun* Rifle = RifleOf(AI);
    ASSERT_NE(Rifle, nullptr);
    Rifle->iClipSize = 30;
    Rifle->iClipAmmo = 0;
    Rifle->iReserveAmmo = 50;
    AInventoryManager* Manager = InventoryManagerOf(AI);

    // No order: the combat tick readies the item because it asks to be.
    AI->Orders->Mode = 0;
    const FAIWeaponRequest Asked = CombatTick(*AI);
    EXPECT_EQ(Asked.Bits & AIUse::Ready, AIUse::Ready);
    EXPECT_TRUE(Rifle->GunFlags & GunFlag_Reloading);
    EXPECT_EQ(Manager->ActiveActionItem, Rifle);
    EXPECT_FALSE(GAIInventorySide->CurrentItemIdle(*AI));
    EXPECT_FALSE(GAIInventorySide->CurrentItemNeedsReadying(*AI)) << "already under way";

    // Before its time the reload goes on; then it fills the clip.
    Tick(AIWeaponActionSeconds * 0.5f);
    CombatTick(*AI);
    EXPECT_EQ(Rifle->iClipAmmo, 0);
    Tick(AIWeaponActionSeconds);
    CombatTick(*AI);
    EXPECT_EQ(Rifle->iClipAmmo, 30);
    EXPECT_FALSE(Rifle->GunFlags & GunFlag_Reloading);
    EXPECT_EQ(Manager->ActiveActionItem, nullptr);
    EXPECT_TRUE(GAIInventorySide->CurrentItemIdle(*AI));
    EXPECT_FALSE(GAIInventorySide->CurrentItemNeedsReadying(*AI));

    // Nothing in reserve: nothing to ready.
    Rifle->iClipAmmo = 0;
    Rifle->iReserveAmmo = 0;
    EXPECT_FALSE(GAIInventorySide->CurrentItemNeedsReadying(*AI));
}

TEST_F(AIInventorySideTest, AFireOrderShootsThroughTheRifleAtWhatTheMercenaryAimsAt)
{
    const struct
    {
        const char* Name;
        FVector Offset;    // the spy from the mercenary's eye
        int32_t AimYaw;    // the aim, rotation units
        bool Hit;
    } Cases[] = {
        {"straight ahead", FVector(400, 0, 0), 0, true},
        {"to the left, aimed at", FVector(0, 400, 0), 16384, true},
        {"to the left, aimed past", FVector(0, 400, 0), 0, false},
        {"out of the rifle's reach", FVector(5000, 0, 0), 0, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AAIController* AI = PlacedMerc(RoomA + FVector(0, 0, 2000.0f * float(Mercs.size())));
        ASSERT_NE(AI, nullptr);
        AScann772Gun* Rifle = RifleOf(AI);
        ASSERT_NE(Rifle, nullptr);
        Rifle->fRange = 3000.0f;
        Rifle->iHitDamage = 30;
        Rifle->iClipAmmo = 5;
        const int32_t ClipBefore = Rifle->iClipAmmo;
        APawn* Spy = Target(AI->EyeLocation + Case.Offset);

        AI->AimOrigin = AI->EyeLocation;
        AI->AimRotation = FRotator(0, Case.AimYaw, 0);
        AI->EyeDirection = RotatorToDirection(AI->AimRotation);
        AI->LastShotTime = AI->LastTriggerTime = -100.0f;
        AI->BurstStartTime = 0.0f;
        AI->Orders->Mode = 5;
        AI->Orders->ModeDone = 0;
        const FAIWeaponRequest Asked = CombatTick(*AI);
        EXPECT_EQ(Asked.Bits & AIUse::Fire, AIUse::Fire);
        EXPECT_EQ(AI->Orders->ModeDone, 1);
        EXPECT_EQ(Rifle->iClipAmmo, ClipBefore - 1) << "a cartridge went";
        EXPECT_EQ(Rifle->FireCount, 1) << "the server traced the shot";
        EXPECT_EQ(Spy->Health < 100, Case.Hit) << Spy->Health;
        EXPECT_EQ(Damage.LastShooter, Case.Hit ? AI->Pawn : nullptr);
        Damage.LastShooter = nullptr;
        EXPECT_EQ(AI->Pawn->Health, 100) << "never itself";
        Boxes.RemoveActor(Spy);
    }
}

TEST_F(AIInventorySideTest, AMercenaryFiringAtAStandingSpyHitsItEveryShotAtAnyDistance)
{
    // The level meets pawns as their collision cylinders, the shooter's own
    // among them: the gun is held at the eye, inside the holder's cylinder
    // and a little behind its axis, so the shot leaves through the holder.
    Boxes.bPrimitiveShapes = true;
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    Boxes.AddActor(AI->Pawn);
    auto* Body = Cast<ANPCPawn>(AI->Pawn);
    ASSERT_NE(Body, nullptr);
    Body->AimErrorMax = 300; // the aim's spread: at most about 1.6 degrees, less the farther the target
    AScann772Gun* Rifle = RifleOf(AI);
    ASSERT_NE(Rifle, nullptr);
    Rifle->fRange = 6000.0f;
    Rifle->iDamage = 20;
    Rifle->iClipAmmo = 1000;

    constexpr int32_t Shots = 6;
    for (const float Distance : {150.0f, 600.0f, 1500.0f, 2800.0f})
    {
        SCOPED_TRACE(Distance);
        APawn* Spy = Target(RoomA + FVector(Distance, 0, 0));
        Spy->Health = 1000; // outlasts every shot
        Damage.HitPawns.clear();
        for (int32_t Shot = 0; Shot < Shots; ++Shot)
        {
            // Aimed as the mercenary aims: at the spy's middle, off by its
            // current aim error.
            AI->EyeLocation = RoomA + FVector(-2, 0, 30);
            AI->Orders->LookPoint = Spy->msPosition.Location;
            AI->Orders->LookVelocity = FVector();
            ComputeAimError(*AI, false);
            FRotator Aim = (Spy->msPosition.Location - AI->EyeLocation).ToRotator();
            Aim.Pitch += AI->AimError[0];
            Aim.Yaw += AI->AimError[1];
            AI->AimOrigin = AI->EyeLocation;
            AI->AimRotation = Aim;
            AI->EyeDirection = RotatorToDirection(Aim);
            AI->LastShotTime = AI->LastTriggerTime = -100.0f;
            AI->BurstStartTime = 0.0f;
            AI->Orders->Mode = 5;
            AI->Orders->ModeDone = 0;
            const FAIWeaponRequest Asked = CombatTick(*AI);
            ASSERT_EQ(Asked.Bits & AIUse::Fire, AIUse::Fire) << "shot " << Shot;
        }
        EXPECT_EQ(std::count(Damage.HitPawns.begin(), Damage.HitPawns.end(), Spy), Shots)
            << "every shot hits the spy";
        EXPECT_EQ(std::count(Damage.HitPawns.begin(), Damage.HitPawns.end(), AI->Pawn), 0) << "never the shooter";
        Boxes.RemoveActor(Spy);
    }
}

TEST_F(AIInventorySideTest, TheFragLauncherCarriesGrenadesAStockRefillsAndAThrowCanBePlanned)
{
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    AFragLauncher* Launcher = LauncherOf(AI);
    ASSERT_NE(Launcher, nullptr);
    // Loaded from the start, with the frag grenade to throw.
    EXPECT_GT(Launcher->GetMaxCharge(), 0);
    EXPECT_EQ(Launcher->GetCharge(), Launcher->GetMaxCharge());
    EXPECT_EQ(Launcher->GrenadeClass, AFragGrenade::StaticClass());
    EXPECT_GE(Published(AI).GrenadeCount, 2) << "not short of grenades";

    // Thrown empty, then the stock's refill for a mercenary: full again, so a
    // restock ends (its pull falls to nothing from two grenades on).
    Launcher->UseCharge(Launcher->GetCharge());
    EXPECT_EQ(Published(AI).GrenadeCount, 0);
    ReloadAllCharge(Launcher);
    EXPECT_EQ(Launcher->GetCharge(), Launcher->GetMaxCharge());
    EXPECT_GE(Published(AI).GrenadeCount, 2);

    // The launcher's settings plan throws across the spans of the demo rooms
    // on open ground, at a speed within what the launcher gives.
    FAILaunchSettings Settings;
    ASSERT_TRUE(GAIInventorySide->LaunchSettings(*AI, Settings));
    EXPECT_GT(Settings.LaunchSpeed, 0.0f);
    EXPECT_LT(Settings.MinSine, Settings.MaxSine);
    const auto Open = [](const FVector&, const FVector&) { return false; };
    const FVector Eye(0, 0, 60);
    for (const float Distance : {300.0f, 600.0f, 1000.0f, 1500.0f})
    {
        SCOPED_TRACE(Distance);
        FVector Origin = Eye;
        const FAILaunch Throw = SolveGrenadeLaunch(FVector(Distance, 0, 0), Origin, FRotator(), Eye, Settings, Open);
        ASSERT_TRUE(Throw.Found);
        const float Highest = 1.0f + Settings.MaxSine;
        EXPECT_GT(Throw.Speed, 0.0f);
        EXPECT_LE(Throw.Speed, Settings.LaunchSpeed * Highest * Highest * 1.07f + 1.0f);
    }
}

// A mercenary's body is a blast target as a player's is: a blast beside it
// hurts it through its controller.
TEST_F(AIInventorySideTest, ABlastBesideAPlacedMercenaryHurtsItThroughItsController)
{
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    Boxes.AddActor(AI->Pawn);
    EXPECT_GE(FindActorInList(Level->Actors[5], AI->Pawn), 0) << "not on the radius effects' list";

    auto* Bomb = static_cast<AAIBlastBomb*>(Spawn(AAIBlastBomb::StaticClass(), nullptr, RoomA + FVector(150, 0, 0)));
    ASSERT_NE(Bomb, nullptr);
    Bomb->Blast.Radius = 500;
    Bomb->Blast.InnerRadius = 100;
    Bomb->Blast.Damage = 30;
    const int32_t Before = AI->Pawn->Health;
    Level->ApplyBlastToActors(Bomb, nullptr, 4, FVector());
    EXPECT_EQ(std::count(Damage.HitPawns.begin(), Damage.HitPawns.end(), AI->Pawn), 1);
    EXPECT_LT(AI->Pawn->Health, Before);
}

TEST_F(AIInventorySideTest, TheSwitchToTheGunIsDoneWhileTheRifleIsHeldAndNothingWithoutAManager)
{
    AAIController* AI = PlacedMerc(RoomA);
    ASSERT_NE(AI, nullptr);
    FAIWeaponRequest Switch;
    Switch.Bits = AIUse::SwitchToGun;
    EXPECT_EQ(GAIInventorySide->Use(*AI, Switch), AIUse::SwitchToGun);

    // A controller without an inventory is asked nothing and reports nothing.
    AAIController* Bare = MakeMerc(RoomB);
    EXPECT_EQ(GAIInventorySide->Use(*Bare, Switch), 0u);
    EXPECT_FALSE(GAIInventorySide->CurrentItemIdle(*Bare));
    EXPECT_EQ(GAIInventorySide->HeldWeaponRange(*Bare), 0.0f);
    FAILaunchSettings Settings;
    EXPECT_FALSE(GAIInventorySide->LaunchSettings(*Bare, Settings));
    EXPECT_TRUE(GAIInventorySide->LaunchSettings(*AI, Settings));
    EXPECT_EQ(Settings.LaunchSpeed, LauncherOf(AI)->fLaunchSpeed);
}
