#pragma once
// The container of everything a player's pawn carries: one gun, one pair of
// binoculars, one torch, a heal-mate and an ordered list of gadgets whose
// front section holds the permanent items. It gives each side its loadout,
// keeps the list in inventory order, selects gadgets, turns finished actions
// into follow-ups and keeps the player's energy, which recharges over time.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class AEvolutionManager;
class AGadget;
class AInventoryItem;
class AMGXWeapon;
class APawn;
class APlayerController;

// AInventoryManager::ManagerFlags and ActionFlags.
inline constexpr uint32_t ManagerFlag_WeaponStateSeen = 0x2;
inline constexpr uint32_t ActionFlag_BinocularSuspended = 0x1;

// The inventory's buttons as the player holds them this tick.
struct FInventoryButtons
{
    bool Gadget[4] = {}; // the four gadget buttons: bits 0x1, 0x2, 0x4, 0x8
    bool Button40 = false;
    bool Charge = false;    // bit 0x10: hold to charge a throw
    bool AltCharge = false; // bit 0x80
    bool Fire = false;
    bool Reload = false;
};
// The buttons read from a player controller's input bytes.
FInventoryButtons ReadInventoryButtons(const APlayerController* Player);

// The AI's inventory commands.
inline constexpr int32_t AICommand_Fire = 0x1;
inline constexpr int32_t AICommand_Torch = 0x2;
inline constexpr int32_t AICommand_Grenade = 0x4;
inline constexpr int32_t AICommand_MotionVision = 0x8;
inline constexpr int32_t AICommand_EMFVision = 0x10;
inline constexpr int32_t AICommand_Binocular = 0x80;
inline constexpr int32_t AICommand_Reload = 0x100;

class AInventoryManager : public AActor
{
    MG_DECLARE_CLASS(AInventoryManager, AActor, u"InventoryManager")

public:
    AInventoryManager() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Only for a gadget class: the first item of it (or of a subclass).
    virtual AInventoryItem* FindItemOfClass(UClass* Class);
    virtual void ResetAllItems();
    // Spawns a gadget of the class into the list (a torch also becomes myTorch).
    virtual bool AddGadgetOfClass(UClass* Class);
    // Inserts by inventory index (permanent items in the front section), then
    // selects the gadget the game wants selected.
    virtual void AddItem(AInventoryItem* Item);
    // With a local player controller that has an evolution manager: the
    // gadget its progression record kept for the player's side is selected.
    // On a client what it needs (its gadgets, its manager's owner, its copy
    // of the evolution manager and that copy's owner) arrives in any order,
    // so each arrival asks again; it answers whether it selected. Evolution:
    // the local player's evolution manager when the caller holds it.
    bool SelectSavedGadget(AEvolutionManager* Evolution = nullptr);
    virtual int32_t GetGadgetCount() const;
    virtual int32_t GetSelectedGadgetIndex();
    virtual AInventoryItem* GetSelectedGadget();
    virtual int32_t GetGadgetIndexOfClass(UClass* Class);
    virtual AInventoryItem* FindAnyItemOfClass(UClass* Class);
    // Gadget Index selected with Arg, every other selected gadget unselected with Arg.
    virtual void SelectGadgetIndex(int32_t Index, int32_t Arg);
    virtual AInventoryItem* GetGadgetAtUnchecked(int32_t Index);
    // None outside the gadgets.
    virtual AInventoryItem* GetGadgetAt(int32_t Index);
    virtual void SelectGadget(AInventoryItem* Item);
    virtual bool SpawnWeapon(UClass* Class);
    virtual bool SpawnBinocular(UClass* Class);
    // The selection wheel's sector of the stick (X, Y), already divided by
    // the controller's axis scale: -1 in the dead zone or without gadgets.
    int32_t GetWheelSector(float X, float Y) const;
    // An action of the controller ended with Code: the active item's follow-up.
    virtual void HandleActionEvent(int32_t Code);
    virtual void RebaseEnergyTime();
    virtual bool HasEnergy(uint8_t Amount) const { return Amount < Energy; }
    virtual bool ConsumeEnergy(uint8_t Amount);
    virtual void NotifyAllItems();
    // The energy recharged by level time Now; a recharge time that is not
    // positive recharges at once.
    void RechargeEnergy(float Now);

    // The local player's input of one tick: throw charge, the gun's fire,
    // stop and reload, the gadgets' buttons; an action that results is
    // started by the player.
    void ProcessInput(const FInventoryButtons& Buttons);
    // The AI's way to the same inventory: runs the commands of the mask
    // (AICommand_*) and answers the mask of those it ran.
    int32_t AIUseInventory(int32_t Commands, float Strength);
    // The first gadget of the list whose class (or a super class) has the name.
    AGadget* FirstGadgetNamed(const char16_t* ClassName);

    // The natives' bodies.
    void PostNetBeginPlay();
    void GotoStartupState() override;
    void Destroyed();
    void ServerReorderGadget();
    void SetEMF(float Value);
    void ReloadAllAmmo();

    // A player's loadout by side: the gun, binoculars and gadgets of the
    // spies or of the mercenaries (classes found by name), indexed in order.
    void GiveLoadout(bool bSpy);

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AController* OwnerController = nullptr;
    APlayerController* OwnerPlayer = nullptr;
    APawn* OwnerPawn = nullptr;
    float fChargeHoldTime = 0.0f;
    int32_t ManagerWordA = 0;
    float fAltHoldTime = 0.0f;
    float fMaxThrowStrength = 0.0f;
    float fMinThrowStrength = 0.0f;
    float fThrowChargeTime = 0.0f;
    int32_t ManagerWordB = 0;
    float fThrowStrength = 0.0f;
    AMGXWeapon* Weapon = nullptr;
    AActor* myBinocular = nullptr;
    AActor* myTorch = nullptr;
    AActor* myHealMate = nullptr;
    TArray<AInventoryItem*> InventoryItems;
    AInventoryItem* ActiveActionItem = nullptr;
    float fChargeStartTime = 0.0f;
    int32_t ManagerWordC = 0;
    float fAltStartTime = 0.0f;
    float fEnergyRechargeTime = 0.0f;
    float fEnergyBaseTime = 0.0f;
    int32_t ManagerWordD = 0;
    int32_t NumPermanentItems = 0;
    uint8_t Energy = 0;
    uint8_t LastAltButton = 0;
    uint8_t LastChargeButton = 0;
    uint8_t LastButton40 = 0;
    uint8_t LastReloadButton = 0;
    uint8_t LastFireButton = 0;
    uint32_t ManagerFlags = 0;
    uint32_t ActionFlags = 0;
    // The loadout has been given (net begin play found a body).
    bool bEquipped = false;

private:
    float Now() const;
    // A weapon action became active: binoculars in use are put away.
    void SuspendBinocular();
    void StartAction(int32_t Action);
    // The item's index among the gadgets, or -1.
    int32_t GadgetIndexWhere(bool (*Test)(AInventoryItem*, UClass*), UClass* Class);
    AActor* SpawnItem(UClass* Class, const FVector& Location, const FRotator& Rotation, AActor* NewOwner);
};

// The controller's inventory manager: the one its script member holds or,
// for a controller without that member, the live manager it owns.
AInventoryManager* InventoryManagerOf(AActor* Controller);

// The charged throw strength of a hold of HoldTime seconds.
float ChargedThrowStrength(float HoldTime, float MinStrength, float MaxStrength, float ChargeTime);

const FNativeFunctionRow* GetInventoryManagerNativeRows(int32_t& Count);
