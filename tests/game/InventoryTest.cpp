// A player's inventory: each side's loadout in its order, the list kept by
// inventory index with permanent items in front, selection, the energy that
// recharges over time (also with no recharge time), the selection wheel, the
// charged throw strength, and a gadget's charges and selection.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/GameClasses.h"
#include "game/gadgets/StickyLauncher.h"
#include "game/gadgets/Vision.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Scann772Gun.h"
#include "object/objects/NativeClassTable.h"

#include <cmath>
#include <vector>

namespace
{
// A gadget that charges a throw and answers its buttons with actions.
class AThrowGadget : public AGadget
{
    MG_DECLARE_CLASS(AThrowGadget, AGadget, u"ThrowGadget")

public:
    AThrowGadget() = default;
    bool UsesThrowStrength() override { return true; }
    bool AcceptsInput() override { return true; }
    int32_t OnButtonsPressed(uint8_t Pressed) override
    {
        LastPressed = Pressed;
        return 0;
    }
    int32_t OnButtonsReleased(uint8_t Released) override
    {
        LastReleased = Released;
        return 9;
    }
    uint8_t LastPressed = 0;
    uint8_t LastReleased = 0;
};
MG_IMPLEMENT_CLASS(AThrowGadget)

class InventoryTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<AThrowGadget>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        MakeLevel();
        Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
        ASSERT_NE(Manager, nullptr);
    }

    AGadget* MakeGadget(int32_t Index, bool bPermanent = false)
    {
        auto* Gadget = static_cast<AGadget*>(Spawn(AGadget::StaticClass()));
        Gadget->InventoryIndex = Index;
        if (bPermanent)
            Gadget->GadgetFlags |= GadgetFlag_Permanent;
        return Gadget;
    }

    AInventoryManager* Manager = nullptr;
};
} // namespace

TEST_F(InventoryTest, GadgetChargesFollowTheirRulesAndUnlimitedChargesNeverChange)
{
    AGadget* Gadget = MakeGadget(0);
    Gadget->MaxCharge = 3;
    struct FCase
    {
        const char* Name;
        int32_t Before;
        int32_t (*Op)(AGadget*);
        int32_t Answer;
        int32_t After;
    };
    const FCase Cases[] = {
        {"use more than left", 2, [](AGadget* G) { return G->UseCharge(5); }, 2, 0},
        {"use some", 3, [](AGadget* G) { return G->UseCharge(2); }, 1, 1},
        {"add past the cap answers the sum", 2, [](AGadget* G) { return G->AddCharge(5); }, 7, 3},
        {"reload to fewer", 2, [](AGadget* G) { return G->ReloadCharge(1); }, -1, 1},
        {"reload full", 2, [](AGadget* G) { return G->ReloadCharge(-1); }, 0, 3},
        {"reload past the cap", 1, [](AGadget* G) { return G->ReloadCharge(9); }, 2, 3},
        {"unlimited use", -1, [](AGadget* G) { return G->UseCharge(1); }, -1, -1},
        {"unlimited add", -1, [](AGadget* G) { return G->AddCharge(1); }, -1, -1},
        {"unlimited reload full", -1, [](AGadget* G) { return G->ReloadCharge(-1); }, 0, 3},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gadget->Charge = Case.Before;
        EXPECT_EQ(Case.Op(Gadget), Case.Answer);
        EXPECT_EQ(Gadget->Charge, Case.After);
    }

    // Selection: a permanent gadget stays selected.
    EXPECT_FALSE(Gadget->IsSelected());
    EXPECT_TRUE(Gadget->Select(false));
    EXPECT_FALSE(Gadget->Unselect(false));
    Gadget->GadgetFlags |= GadgetFlag_Permanent | GadgetFlag_Selected;
    EXPECT_TRUE(Gadget->Unselect(false));
    EXPECT_TRUE(Gadget->IsSelected());
    Gadget->ServerSetSelected(false);
    EXPECT_EQ(Gadget->GadgetFlags & GadgetFlag_Selected, 0u);
}

TEST_F(InventoryTest, TheListKeepsInventoryOrderWithPermanentItemsInFront)
{
    AGadget* Two = MakeGadget(2);
    AGadget* One = MakeGadget(1);
    AGadget* SecondTwo = MakeGadget(2);
    Manager->AddItem(Two);
    Manager->AddItem(One);
    Manager->AddItem(SecondTwo);
    const std::vector<AInventoryItem*> Expected = {One, Two, SecondTwo};
    EXPECT_EQ(std::vector<AInventoryItem*>(Manager->InventoryItems.begin(), Manager->InventoryItems.end()),
              Expected);

    AGadget* Permanent = MakeGadget(0, true);
    AGadget* Plain = MakeGadget(0);
    Manager->AddItem(Permanent);
    Manager->AddItem(Plain);
    EXPECT_EQ(Manager->InventoryItems[0], Permanent);
    EXPECT_EQ(Manager->InventoryItems.Last(), Plain);
    EXPECT_EQ(Manager->NumPermanentItems, 1);
    EXPECT_EQ(Manager->GetGadgetCount(), 4);
    EXPECT_EQ(Manager->GetGadgetAt(0), One);
    EXPECT_EQ(Manager->GetGadgetAt(4), nullptr);
    EXPECT_EQ(Manager->GetGadgetAt(-1), nullptr);
    EXPECT_EQ(Manager->FindItemOfClass(AGadget::StaticClass()), Permanent);
    EXPECT_EQ(Manager->FindItemOfClass(AActor::StaticClass()), nullptr); // not a gadget class

    // Nothing selected yet (this level has a local player: no automatic choice).
    EXPECT_EQ(Manager->GetSelectedGadget(), nullptr);
    EXPECT_EQ(Manager->GetSelectedGadgetIndex(), -1);
    Manager->SelectGadgetIndex(2, 0);
    EXPECT_EQ(Manager->GetSelectedGadget(), SecondTwo);
    Manager->SelectGadget(One);
    EXPECT_EQ(Manager->GetSelectedGadgetIndex(), 0);
    EXPECT_FALSE(SecondTwo->IsSelected());

    // On a server (no local player) the first gadget is selected as items come.
    Info->LocalPlayerController = nullptr;
    Manager->AddItem(MakeGadget(9));
    EXPECT_EQ(Manager->GetSelectedGadgetIndex(), 0);
}

TEST_F(InventoryTest, EnergyRechargesOverTimeAndAtOnceWithoutARechargeTime)
{
    Manager->fEnergyRechargeTime = 10.0f;
    Manager->Energy = 100;
    Level->LevelTime = 0.0;
    Manager->RebaseEnergyTime();
    Manager->RechargeEnergy(1.0f);
    EXPECT_EQ(Manager->Energy, 125); // trunc(25.5 + 100)
    Manager->RechargeEnergy(11.0f);
    EXPECT_EQ(Manager->Energy, 255);
    Manager->RechargeEnergy(1000.0f);
    EXPECT_EQ(Manager->Energy, 255);

    // Only the local player's own manager spends energy.
    EXPECT_TRUE(Manager->ConsumeEnergy(255));
    EXPECT_EQ(Manager->Energy, 255);
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Manager->OwnerPlayer = Player;
    Info->LocalPlayerController = Player;
    Level->LevelTime = 20.0;
    EXPECT_TRUE(Manager->ConsumeEnergy(55));
    EXPECT_EQ(Manager->Energy, 200);
    EXPECT_FALSE(Manager->ConsumeEnergy(200)); // not below what is left
    EXPECT_EQ(Manager->Energy, 200);

    Manager->fEnergyRechargeTime = 0.0f;
    Manager->Energy = 3;
    Manager->RechargeEnergy(20.0f);
    EXPECT_EQ(Manager->Energy, 255);
}

TEST_F(InventoryTest, TheWheelPicksASectorAndTheChargeGrowsWithTheHold)
{
    EXPECT_EQ(Manager->GetWheelSector(1.0f, 0.0f), -1); // no gadget
    Manager->AddItem(MakeGadget(1));
    EXPECT_EQ(Manager->GetWheelSector(0.0f, 0.0f), 0); // one gadget: always it
    for (int32_t I = 2; I <= 4; ++I)
        Manager->AddItem(MakeGadget(I));
    EXPECT_EQ(Manager->GetWheelSector(1.0f, 0.0f), 0);
    EXPECT_EQ(Manager->GetWheelSector(0.0f, 1.0f), 1);
    EXPECT_EQ(Manager->GetWheelSector(-1.0f, 0.0f), 2);
    EXPECT_EQ(Manager->GetWheelSector(0.0f, -1.0f), 3);
    EXPECT_EQ(Manager->GetWheelSector(0.3f, 0.3f), -1); // inside the dead zone
    EXPECT_EQ(Manager->GetWheelSector(-1.0f, -0.01f), 2); // just below the -x axis

    // With six gadgets every sector is reached at its centre, the lower half
    // of the wheel included.
    for (int32_t I = 5; I <= 6; ++I)
        Manager->AddItem(MakeGadget(I));
    for (int32_t Sector = 0; Sector < 6; ++Sector)
    {
        const float Angle = float(Sector) * 60.0f * 0.017453293f;
        EXPECT_EQ(Manager->GetWheelSector(std::cos(Angle), std::sin(Angle)), Sector) << Sector;
    }

    EXPECT_FLOAT_EQ(ChargedThrowStrength(0.5f, 10.0f, 30.0f, 1.0f), 20.0f);
    EXPECT_FLOAT_EQ(ChargedThrowStrength(2.0f, 10.0f, 30.0f, 1.0f), 30.0f);
    EXPECT_FLOAT_EQ(ChargedThrowStrength(0.0f, 10.0f, 30.0f, 0.0f), 30.0f);
}

TEST_F(InventoryTest, EachSideGetsItsLoadoutInOrder)
{
    const auto Gadgets = [&](std::initializer_list<const char16_t*> Names)
    {
        std::vector<UClass*> Made;
        for (const char16_t* Name : Names)
            Made.push_back(MakeActorClass(Name, {}, {}, AGadget::StaticClass()));
        return Made;
    };
    const std::vector<UClass*> Spy = Gadgets({u"NightVision", u"HeatVision", u"SmokeLauncher", u"HealthNeedles",
                                              u"JammerLauncher", u"FlashBangLauncher"});
    std::vector<UClass*> Merc =
        Gadgets({u"MTVision", u"EMFVision", u"WeaponTorchLight", u"FragLauncher", u"DroneLauncher"});
    // The sticky camera gadgets are the game's own classes.
    Merc.push_back(AStickyCamLauncher::StaticClass());
    Merc.push_back(AStickyCamNetwork::StaticClass());
    UClass* SpyGun = MakeActorClass(u"PipoGun", {}, {}, AMGXWeapon::StaticClass());
    UClass* MercGun = MakeActorClass(u"Scann772Gun", {}, {}, AMGXWeapon::StaticClass());
    MakeActorClass(u"Binocular", {});

    for (const bool bSpy : {true, false})
    {
        SCOPED_TRACE(bSpy ? "spy" : "mercenary");
        auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        Pawn->bIsSpy = bSpy ? 1 : 0;
        Player->Pawn = Pawn;
        auto* Held = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass(), Player));
        Held->PostNetBeginPlay();
        EXPECT_EQ(Held->OwnerPlayer, Player);
        EXPECT_EQ(Held->OwnerPawn, Pawn);
        ASSERT_NE(Held->Weapon, nullptr);
        EXPECT_EQ(Held->Weapon->GetClass(), bSpy ? SpyGun : MercGun);
        EXPECT_EQ(Held->Weapon->OwnerPawn, Pawn);
        EXPECT_EQ(Held->Weapon->InventoryManager, Held);
        EXPECT_NE(Held->myBinocular, nullptr);
        const std::vector<UClass*>& Wanted = bSpy ? Spy : Merc;
        ASSERT_EQ(Held->InventoryItems.Num(), int32_t(Wanted.size()));
        for (int32_t I = 0; I < Held->InventoryItems.Num(); ++I)
        {
            EXPECT_EQ(Held->InventoryItems[I]->GetClass(), Wanted[I]);
            EXPECT_EQ(static_cast<AGadget*>(Held->InventoryItems[I])->InventoryIndex, I);
        }
    }
}

TEST_F(InventoryTest, TheInputChargesThrowsDrivesGadgetButtonsAndStartsTheRiflesReload)
{
    auto* Thrower = static_cast<AThrowGadget*>(Spawn(AThrowGadget::StaticClass()));
    Thrower->InventoryIndex = 1;
    Thrower->ButtonMask = 0x1 | 0x10;
    Manager->AddItem(Thrower);
    Manager->SelectGadgetIndex(0, 0);
    Manager->fMinThrowStrength = 10.0f;
    Manager->fMaxThrowStrength = 30.0f;
    Manager->fThrowChargeTime = 2.0f;

    // Holding the charge button for half the charge time: the mean strength.
    FInventoryButtons Buttons;
    Level->LevelTime = 10.0;
    Buttons.Charge = true;
    Manager->ProcessInput(Buttons);
    EXPECT_EQ(Thrower->LastPressed, 0x10);
    EXPECT_EQ(Thrower->HeldButtons, 0x10);
    Level->LevelTime = 11.0;
    Manager->ProcessInput(Buttons);
    EXPECT_FLOAT_EQ(Manager->fThrowStrength, 20.0f);
    Buttons.Charge = false;
    Manager->ProcessInput(Buttons);
    EXPECT_EQ(Thrower->LastReleased, 0x10);
    EXPECT_EQ(Thrower->HeldButtons, 0);
    EXPECT_EQ(Manager->ActiveActionItem, Thrower); // its release answered an action
    Manager->HandleActionEvent(9);
    EXPECT_EQ(Manager->ActiveActionItem, nullptr);

    // A gadget button of its mask.
    Buttons.Gadget[0] = true;
    Manager->ProcessInput(Buttons);
    EXPECT_EQ(Thrower->LastPressed, 0x1);

    // Fire on an empty clip with a reserve: the reload action becomes active;
    // its end fills the clip and keeps the reserve.
    auto* Rifle = static_cast<AScann772Gun*>(Spawn(AScann772Gun::StaticClass()));
    Rifle->iClipSize = 30;
    Rifle->iReserveAmmo = 10;
    Manager->Weapon = Rifle;
    Buttons = FInventoryButtons();
    Buttons.Fire = true;
    Manager->ProcessInput(Buttons);
    EXPECT_EQ(Manager->ActiveActionItem, Rifle);
    EXPECT_EQ(Manager->LastFireButton, 1);
    Manager->HandleActionEvent(ReloadAction);
    EXPECT_EQ(Rifle->iClipAmmo, 10);
    EXPECT_EQ(Rifle->iReserveAmmo, 10);
    EXPECT_EQ(Manager->ActiveActionItem, nullptr);
    // Releasing fire stops it that tick; a held reload button is noted after.
    Buttons.Fire = false;
    Buttons.Reload = true;
    Level->LevelTime = 12.0;
    Manager->ProcessInput(Buttons);
    EXPECT_FLOAT_EQ(Rifle->fReloadPressTime, 0.0f);
    Manager->ProcessInput(Buttons);
    EXPECT_FLOAT_EQ(Rifle->fReloadPressTime, 12.0f);
}

// The AI reaches the same inventory through a command mask: it answers the
// commands it ran, a vision gadget that accepts input is pressed (the motion
// tracker's never does), fire makes the gun's action the active one, and
// items it lacks are not done.
TEST_F(InventoryTest, TheAICommandMaskRunsTheItemsItHasAndAnswersWhatItRan)
{
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Pawn->Health = 100;
    Manager->OwnerPawn = Pawn;
    Manager->OwnerController = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Tracker = static_cast<AVision*>(Spawn(AMTVision::StaticClass()));
    auto* EMF = static_cast<AVision*>(Spawn(AEMFVision::StaticClass()));
    ASSERT_TRUE(Tracker && EMF);
    for (AVision* Vision : {Tracker, EMF})
    {
        Vision->InventoryIndex = 1;
        Vision->InventoryManager = Manager;
        Manager->AddItem(Vision);
    }
    EMF->VisionMode = 38;
    EXPECT_EQ(Manager->FirstGadgetNamed(u"MTVision"), Tracker);
    EXPECT_EQ(Manager->FirstGadgetNamed(u"FragLauncher"), nullptr);

    auto* Rifle = static_cast<AScann772Gun*>(Spawn(AScann772Gun::StaticClass()));
    Rifle->iClipSize = 30;
    Rifle->iReserveAmmo = 10;
    Manager->Weapon = Rifle;

    const int32_t Done = Manager->AIUseInventory(AICommand_Fire | AICommand_MotionVision | AICommand_EMFVision |
                                                     AICommand_Grenade | AICommand_Torch,
                                                 1.0f);
    EXPECT_EQ(Done, AICommand_Fire | AICommand_EMFVision);
    EXPECT_EQ(Pawn->CurrentVisionMode, 38);
    EXPECT_EQ(Manager->ActiveActionItem, Rifle) << "the empty clip's reload became the active action";
    Manager->HandleActionEvent(ReloadAction);
    EXPECT_EQ(Rifle->iClipAmmo, 10);
    EXPECT_EQ(Manager->AIUseInventory(AICommand_Reload, 0.0f), 0) << "reload sets no done bit";
}

// The manager follows its owner: a copy learns its controller from it, and
// once the owner is gone (or another) the old controller is no longer held,
// so its tick never reaches through a controller that went away.
TEST_F(InventoryTest, TheManagerFollowsItsOwnerAndDropsAControllerThatIsGone)
{
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Pawn->Health = 100;
    auto* First = static_cast<AController*>(Spawn(AController::StaticClass()));
    First->Pawn = Pawn;
    Manager->Owner = First;
    Tick(0.1f);
    EXPECT_EQ(Manager->OwnerController, First);
    EXPECT_EQ(Manager->OwnerPawn, Pawn);

    Manager->Owner = nullptr; // the controller went
    Tick(0.1f);
    EXPECT_EQ(Manager->OwnerController, nullptr);
    EXPECT_EQ(Manager->OwnerPlayer, nullptr);

    auto* Second = static_cast<AController*>(Spawn(AController::StaticClass()));
    Manager->Owner = Second;
    Tick(0.1f);
    EXPECT_EQ(Manager->OwnerController, Second);
}
