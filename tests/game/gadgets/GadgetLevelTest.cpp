// The gadgets in one level: vision gadgets switching the pawn's view mode;
// torch lights with their switch, brightness gauge and server updates, the
// darkness while the local player's gadgets are blocked and the frame step
// that places them; health needles; the jammer's life and its drop.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"

#include "controller/player/InputBytes.h"
#include "controller/player/InputMapper.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "engine/collision/CheckHit.h"
#include "game/gadgets/HealthNeedles.h"
#include "game/gadgets/ItemRelevancy.h"
#include "net/ReplicationPass.h"
#include "game/gadgets/Jammer.h"
#include "game/gadgets/TorchLight.h"
#include "game/gadgets/Vision.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeClassTable.h"

using namespace ScriptAsm;

namespace
{
class GadgetLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGadgetClasses();
        MakeLevel();
        UClass* PlayerClass = MakeActorClass(
            u"GadgetPlayer", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UByteProperty>(u"GadgetBlockFlags");
                B.Member<UObjectProperty>(u"MyInventoryManager")->ObjectClass = AInventoryManager::StaticClass();
            },
            APlayerController::StaticClass());
        UClass* ReplicationClass = MakeActorClass(
            u"GadgetReplicationInfo", {}, [](FScriptClassBuilder& B) { B.Member<UByteProperty>(u"VisionPermission"); });
        Player = static_cast<APlayerController*>(Spawn(PlayerClass));
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        Replication = Spawn(ReplicationClass);
        ASSERT_TRUE(Player && Pawn && Replication);
        Pawn->Controller = Player;
        Pawn->Health = 100;
        Pawn->CurrentVisionMode = VisionMode_Plain;
        Player->Pawn = Pawn;
        Player->GameReplicationInfo = Replication;
        Info->LocalPlayerController = Player;
        Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
        Manager->OwnerPawn = Pawn;
        Manager->OwnerController = Player;
        Manager->OwnerPlayer = Player;
        SetByte(Replication, u"VisionPermission", 1);
        *ScriptMembers::ObjectMember(Player, u"MyInventoryManager") = Manager;
    }

    template <class T>
    T* MakeItem()
    {
        auto* Item = static_cast<T*>(Spawn(T::StaticClass()));
        Item->InventoryManager = Manager;
        return Item;
    }

    static void SetByte(UObject* Object, const char16_t* Name, uint8_t Value)
    {
        auto* Property = Cast<UByteProperty>(FindNamedProperty(Object->GetClass(), Name));
        ASSERT_NE(Property, nullptr);
        *Property->ElementIn(reinterpret_cast<uint8_t*>(Object)) = Value;
    }

    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AActor* Replication = nullptr;
    AInventoryManager* Manager = nullptr;
};

AVision* WithMode(AVision* Vision, uint8_t Mode)
{
    Vision->VisionMode = Mode;
    return Vision;
}
} // namespace

TEST_F(GadgetLevelTest, VisionsSwitchThePawnsModeAndReplaceEachOther)
{
    AVision* Night = WithMode(MakeItem<ANightVision>(), 34);
    AVision* Heat = WithMode(MakeItem<AHeatVision>(), 36);
    EXPECT_TRUE(Night->AcceptsInput());
    EXPECT_FALSE(Night->IsActive());

    Night->OnButtonsPressed(Night->ButtonMask);
    EXPECT_EQ(Pawn->CurrentVisionMode, 34);
    EXPECT_TRUE(Night->IsActive());
    // The heat vision replaces the night vision.
    Heat->OnButtonsPressed(Heat->ButtonMask);
    EXPECT_EQ(Pawn->CurrentVisionMode, 36);
    EXPECT_TRUE(Heat->IsActive());
    EXPECT_FALSE(Night->IsActive());
    // A second press turns it off; so does deactivation.
    Heat->OnButtonsPressed(Heat->ButtonMask);
    EXPECT_EQ(Pawn->CurrentVisionMode, VisionMode_Plain);
    Night->OnButtonsPressed(0);
    Night->Deactivate();
    EXPECT_EQ(Pawn->CurrentVisionMode, VisionMode_Plain);

    // A game that does not permit visions switches nothing, either way.
    SetByte(Replication, u"VisionPermission", 0);
    Night->OnButtonsPressed(0);
    EXPECT_EQ(Pawn->CurrentVisionMode, VisionMode_Plain);
    Pawn->CurrentVisionMode = 34;
    Night->OnButtonsPressed(0);
    EXPECT_EQ(Pawn->CurrentVisionMode, 34);
}

TEST_F(GadgetLevelTest, VisionInputIsRefusedWhenDeadBlockedOrMotionTracking)
{
    AVision* Night = WithMode(MakeItem<ANightVision>(), 34);
    AVision* Tracker = WithMode(MakeItem<AMTVision>(), 37);
    AVision* EMF = WithMode(MakeItem<AEMFVision>(), 38);
    EXPECT_FALSE(Tracker->AcceptsInput());
    EXPECT_TRUE(EMF->AcceptsInput());

    SetByte(Player, u"GadgetBlockFlags", 1);
    EXPECT_FALSE(Night->AcceptsInput());
    EXPECT_FALSE(EMF->AcceptsInput());
    // An EMF vision that is on can always be switched off.
    Pawn->CurrentVisionMode = 38;
    EXPECT_TRUE(EMF->AcceptsInput());
    SetByte(Player, u"GadgetBlockFlags", 0);
    Pawn->Health = 0;
    EXPECT_FALSE(Night->AcceptsInput());
    // Without a gauge range the EMF reading is 0 rather than a division by zero.
    EXPECT_EQ(static_cast<AEMFVision*>(EMF)->GetGaugeValue(), 0.0f);
}

TEST_F(GadgetLevelTest, TheTorchGaugeBlendsThePowerAndSendsOnlyBigChanges)
{
    auto* Torch = MakeItem<AWeaponTorchLight>();
    Torch->fPowerAtMin = 100.0f;
    Torch->fPowerAtMax = 1100.0f;
    Torch->fGaugeStep = 5.0f;
    Torch->fGauge = 50.0f;
    Torch->fLastSentGauge = 50.0f;

    // Four dim steps fall by exactly 20: nothing is sent; the fifth sends.
    for (int32_t Step = 0; Step < 4; ++Step)
        Torch->DimStep();
    EXPECT_FLOAT_EQ(Torch->fGauge, 30.0f);
    EXPECT_FLOAT_EQ(Torch->fLastSentGauge, 50.0f);
    EXPECT_FLOAT_EQ(Torch->fpower, 400.0f);
    Torch->DimStep();
    EXPECT_FLOAT_EQ(Torch->fLastSentGauge, 25.0f);
    // Brightening sends once the gauge rose by more than 10.
    Torch->BrightenStep();
    Torch->BrightenStep();
    EXPECT_FLOAT_EQ(Torch->fLastSentGauge, 25.0f);
    Torch->BrightenStep();
    EXPECT_FLOAT_EQ(Torch->fLastSentGauge, 40.0f);

    // The ends hold.
    Torch->fGauge = 2.0f;
    Torch->DimStep();
    EXPECT_FLOAT_EQ(Torch->fGauge, 0.0f);
    Torch->fpower = -1.0f;
    Torch->DimStep();
    EXPECT_FLOAT_EQ(Torch->fpower, -1.0f) << "a gauge at 0 does not dim";
    Torch->fGauge = 100.0f;
    Torch->BrightenStep();
    EXPECT_FLOAT_EQ(Torch->fpower, -1.0f) << "a gauge at 100 does not brighten";
}

// The player's weapon torch is handed the gun it rides when the inventory
// adds it: the level's torch update lights it only then.
TEST_F(GadgetLevelTest, TheWeaponTorchAddedToTheInventoryRidesTheGunAndLights)
{
    Manager->Weapon = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
    ASSERT_TRUE(Manager->AddGadgetOfClass(AWeaponTorchLight::StaticClass()));
    auto* Torch = Cast<AWeaponTorchLight>(Manager->myTorch);
    ASSERT_NE(Torch, nullptr);
    EXPECT_EQ(Torch->pWeapon, Manager->Weapon);
    Torch->ActorFlags2 |= AF2_Movable;
    for (const bool bOn : {true, false})
    {
        Torch->SetOn(bOn);
        UpdateLevelTorchLights(Level);
        EXPECT_EQ(Torch->msLight.LightType, bOn ? 1 : 0);
    }
}

// A mercenary's keys: his torch key (his side's first edge button) switches
// the torch only once he chose it on the wheel, and once per press however
// long the key is held; while it is on, his up and down keys brighten and
// dim it a step a frame, and do nothing while it is off.
TEST_F(GadgetLevelTest, AMercenarysKeysSwitchHisChosenTorchOncePerPressAndTurnItsGaugeWhileOn)
{
    Player->IsSpy = 0;
    ASSERT_TRUE(Manager->AddGadgetOfClass(AWeaponTorchLight::StaticClass()));
    auto* Torch = Cast<AWeaponTorchLight>(Manager->myTorch);
    ASSERT_NE(Torch, nullptr);
    EXPECT_EQ(Manager->GetGadgetCount(), 1) << "on the selection wheel";
    const auto Tick = [&](std::initializer_list<EPlayerInputByte> Held)
    {
        std::fill(std::begin(Player->InputBytes), std::end(Player->InputBytes), uint8_t(0));
        for (EPlayerInputByte Byte : Held)
            Player->InputBytes[Byte] = 1;
        UpdatePlayerInput(Player, 0.05f);
        Manager->ProcessInput(ReadInventoryButtons(Player));
    };

    Tick({PIB_MercEdgeA});
    Tick({});
    EXPECT_FALSE(Torch->IsActive()) << "not chosen yet";
    Manager->SelectGadgetIndex(0, 0);
    const struct
    {
        bool bDown;
        bool bOn;
    } Presses[] = {{true, true}, {true, true}, {false, true}, {true, false}, {true, false}, {false, false}};
    for (const auto& Press : Presses)
    {
        if (Press.bDown)
            Tick({PIB_MercEdgeA});
        else
            Tick({});
        EXPECT_EQ(Torch->IsActive(), Press.bOn);
    }

    const float Start = Torch->fGauge;
    Tick({PIB_MercUp});
    EXPECT_FLOAT_EQ(Torch->fGauge, Start) << "off: the gauge keys do nothing";
    Tick({PIB_MercEdgeA});
    ASSERT_TRUE(Torch->IsActive());
    Tick({PIB_MercUp});
    Tick({PIB_MercUp});
    EXPECT_FLOAT_EQ(Torch->fGauge, Start + 2.0f * Torch->fGaugeStep);
    Tick({PIB_MercDown});
    EXPECT_FLOAT_EQ(Torch->fGauge, Start + Torch->fGaugeStep);
    const float Blend = Torch->fGauge * 0.01f;
    EXPECT_FLOAT_EQ(Torch->fpower, (1.0f - Blend) * Torch->fPowerAtMin + Blend * Torch->fPowerAtMax);
}

TEST_F(GadgetLevelTest, TorchesSwitchAndGoDarkWhileTheLocalGadgetsAreBlocked)
{
    auto* Torch = MakeItem<AWeaponTorchLight>();
    EXPECT_TRUE(Torch->AcceptsInput());
    Torch->OnButtonsPressed(0);
    EXPECT_TRUE(Torch->IsActive());
    // The server side of the switch.
    Torch->ServerUseTorchLight(false);
    EXPECT_FALSE(Torch->IsActive());
    Torch->OnButtonsPressed(0);
    EXPECT_TRUE(Torch->IsActive());

    auto* Drone = Spawn(TestActorClass());
    auto* DroneTorch = MakeItem<ADroneTorchLight>();
    DroneTorch->pDrone = Drone;
    DroneTorch->ActorFlags2 |= AF2_Movable;
    UpdateLevelTorchLights(Level);
    EXPECT_EQ(DroneTorch->msLight.LightType, 1);
    EXPECT_NE(DroneTorch->msLight.LightFlags & TorchLightFlag_OwnerVisible, 0u);
    EXPECT_NEAR(DroneTorch->msPosition.Location.X, Drone->msPosition.Location.X + DroneTorchOffset, 0.01f);

    SetByte(Player, u"GadgetBlockFlags", 1);
    UpdateLevelTorchLights(Level);
    EXPECT_EQ(DroneTorch->msLight.LightType, 0);
    EXPECT_EQ(DroneTorch->msLight.LightFlags & TorchLightFlag_OwnerVisible, 0u);

    // Put away while on: the torch goes off.
    SetByte(Player, u"GadgetBlockFlags", 0);
    Torch->Deactivate();
    EXPECT_FALSE(Torch->IsActive());
    Pawn->Health = 0;
    EXPECT_FALSE(Torch->AcceptsInput());
}

TEST_F(GadgetLevelTest, HealthNeedlesHealOnlyAWoundedHolderAndSpendACharge)
{
    auto* Needles = MakeItem<AHealthNeedles>();
    Needles->Instigator = Pawn;
    Needles->MaxCharge = 2;
    Needles->Charge = 1;
    struct FCase
    {
        const char* Name;
        int32_t Health;
        int32_t Charge;
        bool bUsable;
    };
    const FCase Cases[] = {
        {"wounded with a charge", 40, 1, true},
        {"full health", 100, 1, false},
        {"no charge left", 40, 0, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Pawn->Health = Case.Health;
        Needles->Charge = Case.Charge;
        EXPECT_EQ(Needles->HasSecondaryAction(), Case.bUsable);
    }
    Needles->Instigator = nullptr;
    EXPECT_FALSE(Needles->HasSecondaryAction()) << "no holder";
    // The server spends one charge a use, never below none.
    Needles->Charge = 1;
    Needles->ServerUseHealthNeedles();
    EXPECT_EQ(Needles->Charge, 0);
    Needles->ServerUseHealthNeedles();
    EXPECT_EQ(Needles->Charge, 0);
}

TEST_F(GadgetLevelTest, AJammerBeepsSpinsSlowerAndDiesAtTheEndOfItsLife)
{
    auto* Jammer = static_cast<AJammer*>(Spawn(AJammer::StaticClass()));
    ASSERT_NE(Jammer, nullptr);
    Jammer->msNetwork.Role = ROLE_Authority;
    Jammer->fLifeTime = 4.0f;
    Jammer->fVaneSpeed = 90.0f;
    Jammer->fBeepInterval = 1.0f;
    Jammer->JammerPostNetBeginPlay();
    EXPECT_FLOAT_EQ(Jammer->timeLeftBeforeDestroy, 4.0f);
    EXPECT_FLOAT_EQ(Jammer->fVaneSpeed, 90.0f * RotationUnitsPerDegree);
    EXPECT_EQ(Jammer->VaneBone, -1) << "no mesh, no vane bone";

    // The first half second spins further than a later one.
    Jammer->TickActor(0.5f, 0);
    const int32_t First = Jammer->VaneRotation.Roll;
    EXPECT_GT(First, 0);
    Jammer->TickActor(2.5f, 0);
    const int32_t Before = Jammer->VaneRotation.Roll;
    Jammer->TickActor(0.5f, 0);
    EXPECT_LT(Jammer->VaneRotation.Roll - Before, First);
    // The beep timer started over after each interval.
    EXPECT_GT(Jammer->fBeepTimer, 0.0f);
    EXPECT_LE(Jammer->fBeepTimer, 1.0f);

    Jammer->TickActor(1.0f, 0);
    EXPECT_TRUE(Jammer->IsBeingDeleted()) << "its life is over";

    // Any damage kills a fresh one.
    auto* Other = static_cast<AJammer*>(Spawn(AJammer::StaticClass()));
    Other->ReceiveImpulse(1, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_TRUE(Other->IsBeingDeleted());
}

TEST_F(GadgetLevelTest, AJammerDropWithoutGroundBelowSpendsNothing)
{
    auto* Launcher = MakeItem<AJammerLauncher>();
    Launcher->MaxCharge = 2;
    Launcher->Charge = 2;
    Launcher->ServerUseJammerLauncher(true);
    EXPECT_EQ(Launcher->Charge, 2);
    Launcher->Charge = 0;
    EXPECT_FALSE(Launcher->HasSecondaryAction()) << "no charge";
}

TEST_F(GadgetLevelTest, ItemsChooseTheirConnections)
{
    AActor* Stranger = Spawn(TestActorClass());
    auto* Owned = static_cast<AInventoryItem*>(Spawn(AInventoryItem::StaticClass(), Player));
    Owned->InventoryManager = Manager;
    EXPECT_EQ(InventoryItemRelevancy(Owned, Player, Player, FVector()), 1) << "its owner";
    EXPECT_EQ(InventoryItemRelevancy(Owned, Stranger, Player, FVector()), 1) << "its owner views";

    // Only for its player.
    Owned->msNetwork.NetFlags |= NF_OwnerRelevantOnly;
    EXPECT_EQ(InventoryItemRelevancy(Owned, Player, Stranger, FVector()), 1);
    EXPECT_EQ(InventoryItemRelevancy(Owned, Stranger, Stranger, FVector()), 0);

    // Without an owner the common rule decides; a torch needs a visible carrier.
    auto* Loose = static_cast<AInventoryItem*>(Spawn(AInventoryItem::StaticClass()));
    EXPECT_EQ(InventoryItemRelevancy(Loose, Stranger, Stranger, FVector()), -1);
    auto* Torch = MakeItem<AWeaponTorchLight>();
    EXPECT_EQ(InventoryItemRelevancy(Torch, Player, Player, FVector()), 0) << "no instigator";
    EXPECT_EQ(InventoryItemRelevancy(Stranger, Player, Player, FVector()), -1) << "not an item";
}
