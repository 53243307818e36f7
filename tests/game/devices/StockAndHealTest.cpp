// The gadget stock with a player's real inventory: in range only for its
// team and within its radius (the radius itself counts), the selection opens
// on the use input, the stick picks a gadget, releasing reloads the picked
// gadget and the frag launcher and the crate waits again; a user with
// nothing to reload keeps it in the reload; an AI restock recharges only the
// launcher. The heal point follows its wounded owner, offers a heal while
// the owner is alive and hurt, and each heal step gives health and spends a
// needle.

#include "DeviceTestSupport.h"

#include "controller/player/InputMapper.h"
#include "engine/actor/ControllerRecords.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/gadgets/HealthNeedles.h"
#include "game/devices/GadgetStock.h"
#include "game/devices/HealMate.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Property.h"
#include "../gadgets/GadgetTestSupport.h"

#include <cmath>

namespace
{
class StockAndHealTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        RegisterGadgetClasses();
    }

    // A controller of the team with a pawn at Where and (bInventory) an
    // inventory of its own.
    template <class TController = APlayerController>
    TController* Player(int32_t Team, const FVector& Where, bool bInventory = true)
    {
        auto* Controller = static_cast<TController*>(Spawn(TController::StaticClass()));
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass(), Controller));
        Info->TeamIndex = Team;
        Controller->PlayerReplicationInfo = Info;
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, Where));
        Pawn->Health = 100;
        Pawn->Controller = Controller;
        Controller->Pawn = Pawn;
        if (bInventory)
            Spawn(AInventoryManager::StaticClass(), Controller);
        return Controller;
    }
    template <class T>
    T* Give(AController* Controller, int32_t Index, int32_t MaxCharge, int32_t Charge)
    {
        auto* Item = static_cast<T*>(Spawn(T::StaticClass(), Controller));
        Item->InventoryIndex = Index;
        Item->MaxCharge = MaxCharge;
        Item->Charge = Charge;
        InventoryManagerOf(Controller)->AddItem(Item);
        return Item;
    }
    AGadgetStock* Crate(int32_t Team)
    {
        return SpawnDevice<AGadgetStock>(
            [Team](AGadgetStock& S)
            {
                S.iTeam = Team;
                S.iUseRadius = 200;
            });
    }
    static void Step(AGadgetStock* Stock)
    {
        Stock->TickNativeState(Stock->GetCurrentStateName(), 0.1f);
    }
};
} // namespace

TEST_F(StockAndHealTest, APlayerSelectsAGadgetAndReloadsItWithHisLauncher)
{
    APlayerController* Local = Player(0, FVector(300, 0, 0));
    Info->LocalPlayerController = Local;
    // The side's loadout: the frag launcher that comes with every reload,
    // and a gadget the stick's wheel reaches to pick.
    AInventoryManager* Inventory = InventoryManagerOf(Local);
    ASSERT_NE(Inventory, nullptr);
    AGadget* Launcher = Inventory->FirstGadgetNamed(u"FragLauncher");
    ASSERT_NE(Launcher, nullptr);
    Launcher->MaxCharge = 5;
    Launcher->Charge = 1;
    float Angle = 0.0f;
    int32_t Pick = -1;
    for (int32_t Degree = 1; Degree < 360 && Pick < 0; ++Degree)
    {
        Angle = float(Degree) * 0.017453293f;
        const int32_t Sector = Inventory->GetWheelSector(std::cos(Angle), std::sin(Angle));
        auto* Gadget = Cast<AGadget>(Inventory->GetGadgetAt(Sector));
        if (Sector > 0 && Gadget && Gadget != Launcher && !Gadget->IsSelected())
            Pick = Sector;
    }
    ASSERT_GE(Pick, 0);
    auto* Picked = Cast<AGadget>(Inventory->GetGadgetAt(Pick));
    Picked->MaxCharge = 3;
    Picked->Charge = 0;
    AGadgetStock* Stock = Crate(0);
    ASSERT_NE(Stock, nullptr);
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));
    EXPECT_TRUE(IsInteractionOffered(Stock, StockInteraction_Open));

    // Out of range, then exactly at the radius.
    Local->ActionRequests |= Request::Use;
    Step(Stock);
    EXPECT_FALSE(Stock->IsAvailable());
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));
    Local->Pawn->msPosition.Location = FVector(200, 0, 0);
    Local->ActionRequests = 0;
    Step(Stock);
    EXPECT_TRUE(Stock->IsAvailable());
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));

    // Holding use opens the selection; the stick picks the first gadget.
    Local->ActionRequests |= Request::Use;
    Step(Stock);
    ASSERT_EQ(State(Stock), FName(u"sGadgetStock_Select"));
    EXPECT_FALSE(Stock->IsAvailable());
    EXPECT_TRUE(IsInteractionOffered(Stock, StockInteraction_Close));
    EXPECT_FALSE(IsInteractionOffered(Stock, StockInteraction_Open));
    Local->LookX = std::cos(Angle);
    Local->LookY = std::sin(Angle);
    Step(Stock);
    EXPECT_EQ(State(Stock), FName(u"sGadgetStock_Select"));
    EXPECT_EQ(Stock->iSelectedIndex, Pick);
    EXPECT_TRUE(Picked->IsSelected());

    // Releasing closes into the reload, which recharges both and waits again.
    Local->ActionRequests &= ~Request::Use;
    Step(Stock);
    ASSERT_EQ(State(Stock), FName(u"sGadgetStock_Reload"));
    EXPECT_EQ(Stock->m_SelectedItem, Picked);
    Step(Stock);
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));
    EXPECT_EQ(Picked->Charge, 3);
    EXPECT_EQ(Launcher->Charge, 5);
}

TEST_F(StockAndHealTest, TheOtherTeamNeverOpensAndNothingToReloadKeepsTheReload)
{
    APlayerController* Local = Player(1, FVector(50, 0, 0));
    Info->LocalPlayerController = Local;
    AGadgetStock* Stock = Crate(0);
    Local->ActionRequests |= Request::Use;
    Step(Stock);
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));
    EXPECT_FALSE(Stock->IsAvailable());

    // A player of the team without an inventory: select, release, reload stays.
    APlayerController* Mate = Player(0, FVector(50, 0, 0), false);
    Info->LocalPlayerController = Mate;
    Mate->ActionRequests |= Request::Use;
    Step(Stock);
    ASSERT_EQ(State(Stock), FName(u"sGadgetStock_Select"));
    Mate->ActionRequests = 0;
    Step(Stock);
    ASSERT_EQ(State(Stock), FName(u"sGadgetStock_Reload"));
    Step(Stock);
    EXPECT_EQ(State(Stock), FName(u"sGadgetStock_Reload"));
    // The server's answer returns it to waiting.
    Stock->DispatchOwnEvent(IE_Done, InterestAnyValue);
    EXPECT_EQ(State(Stock), FName(u"sGagdetStock_Wait"));
}

TEST_F(StockAndHealTest, AMapSetsTheCratesTeamAndRadiusAndTheTeamPicksItsMesh)
{
    AGadgetStock* Stock = Crate(1);
    for (const char16_t* Name : {u"iTeam", u"iUseRadius"})
        EXPECT_NE(FindNamedProperty(AGadgetStock::StaticClass(), Name), nullptr) << int(Name[1]);
    UObject* ZeroMesh = TestActorClass();
    UObject* OtherMesh = AGadgetStock::StaticClass();
    Stock->m_MeshTeamZero = ZeroMesh;
    Stock->m_MeshTeamOther = OtherMesh;
    Stock->ShowTeamMesh();
    EXPECT_EQ(Stock->GetStaticMesh(), OtherMesh);
    Stock->iTeam = 0;
    Stock->ShowTeamMesh();
    EXPECT_EQ(Stock->GetStaticMesh(), ZeroMesh);
    EXPECT_TRUE(Stock->StockFlags & StockFlag_NeedsHudRegistration);
}

TEST_F(StockAndHealTest, AnAIRestockRechargesOnlyItsLauncher)
{
    AAIController* Merc = Player<AAIController>(1, FVector(10, 0, 0));
    AGadget* Other = Give<AGadget>(Merc, 1, 3, 0);
    AGadget* Launcher = Give<AFragLauncher>(Merc, 2, 4, 0);
    AGadgetStock* Stock = Crate(1);
    Stock->NextInteractionStep(Merc, StockInteraction_Restock);
    EXPECT_EQ(Launcher->Charge, 4);
    EXPECT_EQ(Other->Charge, 0);
    // Another interaction recharges nothing.
    Launcher->Charge = 0;
    Stock->NextInteractionStep(Merc, StockInteraction_Open);
    EXPECT_EQ(Launcher->Charge, 0);
}

TEST_F(StockAndHealTest, AMateHealsAWoundedOwnerAtItsHealPoint)
{
    APlayerController* Healer = Player(0, FVector(0, 0, 0));
    AGadget* Needles = Give<AHealthNeedles>(Healer, 1, 3, 3);
    APlayerController* Wounded = Player(0, FVector(500, 20, 0));
    APawn* Owner = Wounded->Pawn;
    auto* Point = static_cast<AHealMate*>(Spawn(AHealMate::StaticClass(), Owner));
    ASSERT_NE(Point, nullptr);
    Point->PostNetBeginPlay();

    // At full health: no heal offered, a step heals nothing.
    Point->TickActor(0.1f, 0);
    EXPECT_FALSE(IsInteractionOffered(Point, HealInteraction_Heal));
    Point->NextInteractionStep(Healer, HealInteraction_Heal);
    EXPECT_EQ(Owner->Health, 100);
    EXPECT_EQ(Needles->Charge, 3);

    // Hurt: the point follows its owner and offers the heal.
    Owner->Health = 30;
    Owner->msPosition.Location = FVector(600, 40, 0);
    Point->TickActor(0.1f, 0);
    EXPECT_TRUE(IsInteractionOffered(Point, HealInteraction_Heal));
    EXPECT_FALSE(IsInteractionOffered(Point, HealInteraction_Counted));
    EXPECT_EQ(Point->msPosition.Location, FVector(600, 40, 0));
    // Each step heals 40, capped at full.
    Point->NextInteractionStep(Healer, HealInteraction_Heal);
    EXPECT_EQ(Owner->Health, 70);
    EXPECT_EQ(Needles->Charge, 2);
    Point->NextInteractionStep(Healer, HealInteraction_Counted);
    EXPECT_EQ(Owner->Health, 100);
    EXPECT_EQ(Needles->Charge, 1);
    // Another interaction does not heal.
    Owner->Health = 50;
    Point->NextInteractionStep(Healer, 7);
    EXPECT_EQ(Owner->Health, 50);

    // The point serves its owner's team-mates: not the owner, not an enemy.
    APlayerController* Enemy = Player(1, FVector(520, 20, 0));
    EXPECT_TRUE(Point->AcceptsPawn(Healer->Pawn));
    EXPECT_FALSE(Point->AcceptsPawn(Owner));
    EXPECT_FALSE(Point->AcceptsPawn(Enemy->Pawn));

    // Dead: nothing offered.
    Owner->Health = 0;
    Point->TickActor(0.1f, 0);
    EXPECT_FALSE(IsInteractionOffered(Point, HealInteraction_Heal));
    EXPECT_FALSE(IsInteractionOffered(Point, HealInteraction_Counted));
}
