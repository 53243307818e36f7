/*
 * Holds a controller's gun, binocular, torch and gadgets, equips them once on the authority, and
 * turns player buttons or computer commands into their actions. Equipping waits in
 * PostNetBeginPlay until the controller has a pawn, and TickActor then refreshes controller, pawn
 * and energy before it hands the local player's buttons to ProcessInput. InventoryItems is split
 * by NumPermanentItems: gadget indexes count from behind that many entries. ActiveActionItem names
 * the item whose action is running and holds the other gadgets back until HandleActionEvent or
 * ReloadAllAmmo clears it. BuildReplicationList passes the gun, binocular, torch, pawn and energy
 * on to clients.
 */
#include "game/weapons/InventoryManager.h"
#include "game/weapons/WeaponRemoteFunctions.h"

#include "controller/core/StateMachine.h"
#include "controller/player/InputBytes.h"
#include "core/LogOutput.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/GameCalls.h"
#include "game/gadgets/TorchLight.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/Scann772Gun.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AInventoryManager)

namespace
{
// Unchecked, like any native entry: the rows below must be bound to this class alone.
AInventoryManager* Manager(UObject* Object)
{
    return static_cast<AInventoryManager*>(Object);
}

// Nothing is equipped at plain begin play; that work belongs to PostNetBeginPlay, when the owner
// is looked up.
void execManagerPostBeginPlay(UObject*, void*, void*, uint32_t*) {}

void execManagerPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    Manager(Object)->PostNetBeginPlay();
}

void execManagerDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    Manager(Object)->Destroyed();
}

void execServerSpawnGadget(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // An argument that is not a class casts to null, which SpawnItem refuses, so a bad request
    // adds nothing.
    Manager(Object)->AddGadgetOfClass(Cast<UClass>(Params.Get<UObject*>()));
}

void execServerReorderGadget(UObject* Object, void*, void*, uint32_t*)
{
    Manager(Object)->ServerReorderGadget();
}

void execGetSelectedGadget(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    *Params.Out<UObject*>() = Manager(Object)->GetSelectedGadget();
}

void execSetEMF(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    Manager(Object)->SetEMF(Params.Get<float>());
}

void execReloadAllAmmo(UObject* Object, void*, void*, uint32_t*)
{
    Manager(Object)->ReloadAllAmmo();
}

const FNativeFunctionRow Rows[] = {
    {1345, &execManagerPostBeginPlay, u"AInventoryManager", u"execPostBeginPlay"},
    {1889, &execManagerPostNetBeginPlay, u"AInventoryManager", u"execPostNetBeginPlay"},
    {2185, &execGetSelectedGadget, u"AInventoryManager", u"execGetSelectedGadget"},
    {2280, &execReloadAllAmmo, u"AInventoryManager", u"execReloadAllAmmo"},
    {2392, &execSetEMF, u"AInventoryManager", u"execsetEMF"},
    {2410, &execManagerDestroyed, u"AInventoryManager", u"execDestroyed"},
    {3264, &execServerSpawnGadget, u"AInventoryManager", u"execserverSpawnGadget"},
    {3265, &execServerReorderGadget, u"AInventoryManager", u"execserverReorderGadget"},
};

// The loaded class of that name (the game's script classes), or none.
UClass* ClassNamed(const char16_t* Name)
{
    // Searches by name among objects already in memory. A null answer can be passed straight on,
    // since the spawn functions below refuse a null class.
    return Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), ANY_PACKAGE, FName(), FName(),
                                                  FName(Name), true));
}

bool IsOfClass(AInventoryItem* Item, UClass* Class)
{
    return Item && Class && Item->IsA(Class);
}

bool IsOfClassNamed(UObject* Object, const char16_t* Name)
{
    return ScriptMembers::IsOfClassNamed(Object, FName(Name));
}

// Each side's loadout: its gun, then its gadgets in order.
constexpr const char16_t* SpyGadgets[] = {u"NightVision",   u"HeatVision",     u"SmokeLauncher",
                                          u"HealthNeedles", u"JammerLauncher", u"FlashBangLauncher"};
// The mercenary carries the sticky camera launcher and the camera network:
// the launcher shoots from the held gun's muzzle, which only a mercenary's
// gadget input reaches (a spy's tick ends at his gun).
constexpr const char16_t* MercenaryGadgets[] = {u"MTVision",     u"EMFVision",         u"WeaponTorchLight",
                                                u"FragLauncher", u"DroneLauncher",     u"StickyCamLauncher",
                                                u"StickyCamNetwork"};
} // namespace

void AInventoryManager::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // Every machine has a copy of a player's inventory (a package's defaults may say otherwise).
    static_cast<AActor*>(Defaults)->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    // Flags default to 0, so a reference is kept local unless PropReplicated is passed. A
    // declaration that gives no property is skipped.
    const auto Reference = [&](const char16_t* Name, int32_t Offset, UClass* Referenced, uint32_t Flags = 0)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, Offset, Flags))
            Property->ObjectClass = Referenced;
    };
    const auto Float = [&](const char16_t* Name, float AInventoryManager::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    Reference(u"OwnerPawn", NativeMemberOffset(Defaults, &AInventoryManager::OwnerPawn), APawn::StaticClass(),
              PropReplicated);
    Reference(u"Weapon", NativeMemberOffset(Defaults, &AInventoryManager::Weapon), AActor::StaticClass(),
              PropReplicated);
    Reference(u"myBinocular", NativeMemberOffset(Defaults, &AInventoryManager::myBinocular), AActor::StaticClass(),
              PropReplicated);
    Reference(u"myTorch", NativeMemberOffset(Defaults, &AInventoryManager::myTorch), AActor::StaticClass(),
              PropReplicated);
    // Neither this nor ActiveActionItem is marked as replicated, so a client's copy does not
    // receive them from here.
    Reference(u"myHealMate", NativeMemberOffset(Defaults, &AInventoryManager::myHealMate), AActor::StaticClass());
    Reference(u"ActiveActionItem", NativeMemberOffset(Defaults, &AInventoryManager::ActiveActionItem),
              AActor::StaticClass());
    Float(u"fMaxThrowStrength", &AInventoryManager::fMaxThrowStrength);
    Float(u"fMinThrowStrength", &AInventoryManager::fMinThrowStrength);
    Float(u"fThrowChargeTime", &AInventoryManager::fThrowChargeTime);
    Float(u"fThrowStrength", &AInventoryManager::fThrowStrength);
    Float(u"fEnergyRechargeTime", &AInventoryManager::fEnergyRechargeTime);
    Float(u"fEnergyBaseTime", &AInventoryManager::fEnergyBaseTime);
    DeclareProperty<UIntProperty>(Class, u"NumPermanentItems",
                                  NativeMemberOffset(Defaults, &AInventoryManager::NumPermanentItems));
    DeclareProperty<UByteProperty>(Class, u"Energy", NativeMemberOffset(Defaults, &AInventoryManager::Energy),
                                   PropReplicated);
    DeclareInventoryRemoteFunctions(Class);
}

float AInventoryManager::Now() const
{
    // Without a level the time is 0. The level's time is narrowed to float, as the stored start
    // times are.
    return OwningLevel ? float(OwningLevel->LevelTime) : 0.0f;
}

// ---------------------------------------------------------------------------
// The list.

AInventoryItem* AInventoryManager::FindItemOfClass(UClass* Class)
{
    // Answers for gadget classes alone; FindAnyItemOfClass takes any class, and both give the
    // first match in list order.
    if (!Class || !Class->IsChildOf(AGadget::StaticClass()))
        return nullptr;
    return FindAnyItemOfClass(Class);
}

AInventoryItem* AInventoryManager::FindAnyItemOfClass(UClass* Class)
{
    for (AInventoryItem* Item : InventoryItems)
        if (IsOfClass(Item, Class))
            return Item;
    return nullptr;
}

void AInventoryManager::ResetAllItems()
{
    for (AInventoryItem* Item : InventoryItems)
        if (auto* Gadget = Cast<AGadget>(Item))
            Gadget->ResetCharge();
}

int32_t AInventoryManager::GetGadgetCount() const
{
    // The permanent items are not counted as gadgets: 7 items with 2 permanent ones make 5.
    return InventoryItems.Num() - NumPermanentItems;
}

// -1 is what the index searches answer for none. Other indexes are checked against the list but
// not against the permanent items: with 2 of those, -2 reaches entry 0. GetGadgetAt refuses every
// negative index.
AInventoryItem* AInventoryManager::GetGadgetAtUnchecked(int32_t Index)
{
    if (Index == -1)
        return nullptr;
    const int32_t At = NumPermanentItems + Index;
    return At >= 0 && At < InventoryItems.Num() ? InventoryItems[At] : nullptr;
}

AInventoryItem* AInventoryManager::GetGadgetAt(int32_t Index)
{
    return Index < 0 || Index >= GetGadgetCount() ? nullptr : GetGadgetAtUnchecked(Index);
}

// Test is a plain function pointer, so a lambda passed here must capture nothing; whatever it
// needs comes through Class.
int32_t AInventoryManager::GadgetIndexWhere(bool (*Test)(AInventoryItem*, UClass*), UClass* Class)
{
    for (int32_t Index = 0; Index < GetGadgetCount(); ++Index)
        if (Test(GetGadgetAt(Index), Class))
            return Index;
    return -1;
}

int32_t AInventoryManager::GetSelectedGadgetIndex()
{
    return GadgetIndexWhere([](AInventoryItem* Item, UClass*)
                            { auto* Gadget = Cast<AGadget>(Item); return Gadget && Gadget->IsSelected(); },
                            nullptr);
}

AInventoryItem* AInventoryManager::GetSelectedGadget()
{
    // With nothing selected the index is -1, which GetGadgetAt turns into null.
    return GetGadgetAt(GetSelectedGadgetIndex());
}

int32_t AInventoryManager::GetGadgetIndexOfClass(UClass* Class)
{
    return GadgetIndexWhere(&IsOfClass, Class);
}

// An index that matches no gadget, such as -1, leaves every gadget unselected. A gadget that was
// not selected gets no Unselect call here, unlike in SelectGadget.
void AInventoryManager::SelectGadgetIndex(int32_t Index, int32_t Arg)
{
    for (int32_t At = 0; At < GetGadgetCount(); ++At)
    {
        auto* Gadget = Cast<AGadget>(GetGadgetAt(At));
        if (!Gadget)
            continue;
        if (At == Index)
            Gadget->Select(Arg != 0);
        else if (Gadget->IsSelected())
            Gadget->Unselect(Arg != 0);
    }
}

// Calls Unselect on every other gadget whether it was selected or not, and an item that is not in
// the list unselects them all.
void AInventoryManager::SelectGadget(AInventoryItem* Item)
{
    for (int32_t At = 0; At < GetGadgetCount(); ++At)
        if (auto* Gadget = Cast<AGadget>(GetGadgetAt(At)))
        {
            if (Gadget == Item)
                Gadget->Select(false);
            else
                Gadget->Unselect(false);
        }
}

void AInventoryManager::AddItem(AInventoryItem* Item)
{
    if (!Item)
        return;
    auto* Gadget = Cast<AGadget>(Item);
    // 0 stands for no place given, which is also what an item that is not a gadget gets.
    const int32_t Index = Gadget ? Gadget->InventoryIndex : 0;
    const bool bPermanent = Gadget && Gadget->IsPermanent();
    if (Index != 0)
    {
        // Goes in before the first gadget with a higher index, and so behind any with an equal
        // one: adding 3 to 1, 3, 5 gives position 2. Items that are not gadgets are passed over.
        int32_t At = 0;
        while (At < InventoryItems.Num())
        {
            auto* Other = Cast<AGadget>(InventoryItems[At]);
            if (Other && Other->InventoryIndex > Index)
                break;
            ++At;
        }
        InventoryItems.Insert(At, 1);
        InventoryItems[At] = Item;
        // The count rises though the index decided the position, so a permanent gadget's index
        // should be low enough to keep it among the leading entries that the count covers.
        if (bPermanent)
            ++NumPermanentItems;
    }
    else if (bPermanent)
    {
        // Without an index a permanent gadget goes directly behind the other permanent ones, ahead
        // of the first selectable gadget, so gadget indexes do not shift.
        InventoryItems.Insert(NumPermanentItems, 1);
        InventoryItems[NumPermanentItems] = Item;
        ++NumPermanentItems;
    }
    else
        InventoryItems.AddItem(Item);
    // Without a local player (a server) the first gadget is selected; with
    // one, the gadget its player last chose at a stock, kept in its
    // progression record for its side.
    if (Level && !Level->LocalPlayerController)
        SelectGadgetIndex(0, 1);
    else
        SelectSavedGadget();
}

bool AInventoryManager::SelectSavedGadget(AEvolutionManager* Evolution)
{
    // A caller may pass the record itself; otherwise the local player's is looked up. False means
    // there was no record or no gadget, and the selection is unchanged.
    if (!Evolution && Level)
        Evolution = EvolutionManagerOf(Level->LocalPlayerController);
    if (!Evolution || GetGadgetCount() == 0)
        return false;
    SelectGadgetIndex(Evolution->SavedGadgetIndex(), 1);
    return true;
}

// ---------------------------------------------------------------------------
// Spawning.

AActor* AInventoryManager::SpawnItem(UClass* Class, const FVector& Location, const FRotator& Rotation,
                                     AActor* NewOwner)
{
    if (!Class || !OwningLevel)
        return nullptr;
    // OwnerPawn is passed as the instigator, so it must be set before anything is spawned. The
    // owner differs between the callers below.
    return OwningLevel->SpawnActorOfClass(Class, FName(), Location, Rotation, nullptr, 0, NewOwner, OwnerPawn);
}

bool AInventoryManager::SpawnWeapon(UClass* Class)
{
    if (Weapon && OwningLevel)
        OwningLevel->DestroyLevelActor(Weapon);
    // The gun starts where its pawn stands; the binocular and the gadgets are spawned at the
    // origin.
    const FVector Location = OwnerPawn ? OwnerPawn->msPosition.Location : FVector();
    const FRotator Rotation = OwnerPawn ? OwnerPawn->msPosition.Rotation : FRotator();
    // Null here covers a failed spawn as well as a class that is not a gun.
    auto* Spawned = Cast<AMGXWeapon>(SpawnItem(Class, Location, Rotation, OwnerController));
    if (!Spawned)
        return false;
    Spawned->SetOwner(OwnerController);
    // The gun finds its manager and holder through these links, so they are all set before it is
    // held as Weapon and long before InitItem runs on it.
    Spawned->InventoryManager = this;
    Spawned->Instigator = OwnerPawn;
    Spawned->OwnerPawn = OwnerPawn;
    Weapon = Spawned;
    return true;
}

bool AInventoryManager::SpawnBinocular(UClass* Class)
{
    if (myBinocular && OwningLevel)
        OwningLevel->DestroyLevelActor(myBinocular);
    // The binocular is owned by the manager itself, while the gun and the gadgets are owned by the
    // controller.
    AActor* Spawned = SpawnItem(Class, FVector(), FRotator(), this);
    if (!Spawned)
        return false;
    myBinocular = Spawned;
    return true;
}

bool AInventoryManager::AddGadgetOfClass(UClass* Class)
{
    auto* Item = Cast<AInventoryItem>(SpawnItem(Class, FVector(), FRotator(), OwnerController));
    if (!Item)
        return false;
    Item->InventoryManager = this;
    // Checked by class name so that a torch declared in script is known too. A second torch
    // replaces the first as myTorch.
    if (IsOfClassNamed(Item, u"TorchLight"))
    {
        if (myTorch && OwningLevel)
            OwningLevel->DestroyLevelActor(myTorch);
        myTorch = Item;
        // A torch that keeps its gun in a script field gets it by name, the native one below by
        // its member. Both take the gun held at this moment, so the gun must be spawned first.
        if (UObject** Gun = ScriptMembers::ObjectMember(Item, u"Weapon"))
            *Gun = Weapon;
        // The weapon torch rides the held gun: without it the level's torch
        // update neither places nor lights it.
        if (auto* WeaponTorch = Cast<AWeaponTorchLight>(Item))
            WeaponTorch->pWeapon = Weapon;
    }
    AddItem(Item);
    return true;
}

void AInventoryManager::GiveLoadout(bool bSpy)
{
    // The gun comes first because AddGadgetOfClass hands it to the torch. A class that is not
    // loaded is skipped, and the rest of the loadout is still given.
    SpawnWeapon(ClassNamed(bSpy ? u"PipoGun" : u"Scann772Gun"));
    SpawnBinocular(ClassNamed(u"Binocular"));
    if (bSpy)
        for (const char16_t* Name : SpyGadgets)
            AddGadgetOfClass(ClassNamed(Name));
    else
        for (const char16_t* Name : MercenaryGadgets)
            AddGadgetOfClass(ClassNamed(Name));
    // The indexes are written after all gadgets are in, so that they record the order the list
    // ended up with. Later additions with an index of their own are sorted against them.
    for (int32_t Index = 0; Index < InventoryItems.Num(); ++Index)
        if (auto* Gadget = Cast<AGadget>(InventoryItems[Index]))
            Gadget->InventoryIndex = Index;
}

void AInventoryManager::PostNetBeginPlay()
{
    OwnerController = Cast<AController>(Owner);
    // Null for a computer player, whose controller is not a player controller; this is what
    // separates the two ways of equipping below.
    OwnerPlayer = Cast<APlayerController>(Owner);
    // Equipped once: a second net begin play (the first state's and the
    // event's) gives nothing more. A controller still without a body is
    // equipped when it has one (the first state calls again).
    const bool bWaitsForBody = OwnerController && !OwnerController->Pawn;
    if (msNetwork.Role == ROLE_Authority && !bEquipped && !bWaitsForBody)
    {
        if (OwnerController && OwnerController->Pawn)
            OwnerPawn = OwnerController->Pawn;
        // Marked as equipped only with a pawn in hand, so a call that came too early does not use
        // up the one chance.
        bEquipped = OwnerPawn != nullptr;
        if (OwnerPlayer && OwnerPawn)
            GiveLoadout(OwnerPawn->bIsSpy == 1);
        else if (OwnerController && OwnerPawn)
        {
            // A computer player carries the classes its pawn lists.
            UClass* GunClass = AMGXWeapon::StaticClass();
            UClass* BinocularClass = ClassNamed(u"Binocular");
            // The list is declared in script, so it is found through the class's properties rather
            // than as a native member.
            auto* List = Cast<UArrayProperty>(FindNamedProperty(OwnerPawn->GetClass(), u"InventoryClasses"));
            // The elements are read as object pointers below, which holds only when the array's
            // element type is an object reference. Any other array is left alone.
            if (List && Cast<UObjectProperty>(List->ElementProperty))
            {
                const uint8_t* Element = List->ElementIn(reinterpret_cast<uint8_t*>(OwnerPawn));
                const auto* Data = reinterpret_cast<UObject* const*>(
                    UArrayProperty::ArrayData(Element, List->IsShortForm()));
                // The array can be stored in two forms, so the data and the count must both be
                // read with the property's own form flag.
                const int32_t Count = UArrayProperty::ArrayCount(Element, List->IsShortForm());
                for (int32_t Index = 0; Data && Index < Count; ++Index)
                {
                    // An entry that is null or no class casts to null and is skipped without
                    // ending the list.
                    auto* Class = Cast<UClass>(Data[Index]);
                    if (!Class)
                        continue;
                    // A class goes to the first family it fits, and one that fits none is ignored.
                    // The gun has to be listed before a torch, because the torch is given the gun
                    // held when it is added.
                    if (Class->IsChildOf(GunClass))
                        SpawnWeapon(Class);
                    else if (BinocularClass && Class->IsChildOf(BinocularClass))
                        SpawnBinocular(Class);
                    else if (Class->IsChildOf(AGadget::StaticClass()))
                        AddGadgetOfClass(Class);
                }
            }
        }
        if (UClass* HealMate = ClassNamed(u"HealMate"))
            if (AActor* Mate = SpawnItem(HealMate, FVector(), FRotator(), OwnerPawn))
            {
                Mate->Instigator = OwnerPawn;
                // It belongs to the pawn but is placed where the controller stands, having been
                // spawned at the origin.
                if (OwnerController)
                    Mate->msPosition.Location = OwnerController->msPosition.Location;
                myHealMate = Mate;
            }
        // Initialised after everything is spawned, so an item's InitItem can already find the gun,
        // the binocular and the other gadgets through the manager.
        if (Weapon)
            Weapon->InitItem();
        if (auto* Binocular = Cast<AInventoryItem>(myBinocular))
            Binocular->InitItem();
        for (AInventoryItem* Item : InventoryItems)
            if (Item)
                Item->InitItem();
    }
    if (Level)
        Level->CacheLocalController();
}

void AInventoryManager::GotoStartupState()
{
    AActor::GotoStartupState();
    // Net begin play may come before the controller has a body, and then
    // equips nothing: the first state equips the manager once it has one
    // (equipping happens once, whichever comes first).
    const auto* Controller = Cast<AController>(Owner);
    if (!bEquipped && Controller && Controller->Pawn)
        PostNetBeginPlay();
}

void AInventoryManager::Destroyed()
{
    for (AInventoryItem* Item : InventoryItems)
        if (Item && OwningLevel)
            OwningLevel->DestroyLevelActor(Item);
    InventoryItems.Empty();
    // Cleared together with the list: the gadget count is the list's length minus this, so 0 items
    // with 2 still counted would give -2.
    NumPermanentItems = 0;
    for (AActor* Held : {static_cast<AActor*>(Weapon), myBinocular, myTorch, myHealMate})
        if (Held && OwningLevel)
            OwningLevel->DestroyLevelActor(Held);
}

void AInventoryManager::ServerReorderGadget()
{
    // The present list order becomes the index order. All indexes are written before the first
    // InitItem, so no item starts up among half-renumbered ones.
    for (int32_t Index = 0; Index < InventoryItems.Num(); ++Index)
        if (auto* Gadget = Cast<AGadget>(InventoryItems[Index]))
            Gadget->InventoryIndex = Index;
    for (AInventoryItem* Item : InventoryItems)
        if (Item)
            Item->InitItem();
}

void AInventoryManager::SetEMF(float Value)
{
    // The value is found by name on the pawn and on the gun; whichever is missing, or lacks the
    // field, is skipped.
    for (AActor* Target : {static_cast<AActor*>(OwnerPawn), static_cast<AActor*>(Weapon)})
        if (float* EMF = Target ? ScriptMembers::FloatMember(Target, u"EMFValue") : nullptr)
            *EMF = Value;
}

void AInventoryManager::ReloadAllAmmo()
{
    // Forgetting the running action first means no item is held back by it after the reload.
    ActiveActionItem = nullptr;
    if (Weapon)
        Weapon->ReloadAmmo();
}

void AInventoryManager::NotifyAllItems()
{
    for (AInventoryItem* Item : InventoryItems)
        if (Item)
            Item->SpareItemHook();
}

// ---------------------------------------------------------------------------
// Actions, energy and the wheel.

void AInventoryManager::HandleActionEvent(int32_t Code)
{
    if (!ActiveActionItem)
        return;
    // Starts the binocular again if SuspendBinocular had stopped it. The flag is cleared before
    // the call, so one suspension leads to one restart.
    if (Code == 6 && (ActionFlags & ActionFlag_BinocularSuspended))
    {
        ActionFlags &= ~ActionFlag_BinocularSuspended;
        FScriptEventCall(myBinocular, FName(u"StartBinocular")).Call();
    }
    // The item decides what follows its action: 0 ends it and frees the other items, while any
    // other number is played next with the same item still active.
    const int32_t Next = ActiveActionItem->OnActionEnd(Code);
    if (Next == 0)
    {
        ActiveActionItem = nullptr;
        return;
    }
    FScriptEventCall(OwnerController, FName(u"StartInventoryAction")).Add(FScriptEventValue(Next)).Call();
}

void AInventoryManager::RebaseEnergyTime()
{
    // Picks the start time from which RechargeEnergy would arrive at the present energy; the
    // factor is 1/255. With energy 51, a recharge time of 10 and a clock at 100, the base becomes
    // 98, and 2 of 10 seconds gives 51 again.
    fEnergyBaseTime = Now() - float(Energy) * fEnergyRechargeTime * 0.003921569f;
}

void AInventoryManager::RechargeEnergy(float At)
{
    // At full energy the base time is left as it is; it stops mattering until ConsumeEnergy sets a
    // new one.
    if (Energy >= 255)
        return;
    // A recharge time of 0 (or less) would divide by zero: the energy is full at once.
    if (!(fEnergyRechargeTime > 0.0f))
    {
        Energy = 255;
        return;
    }
    const double Value = double(At - fEnergyBaseTime) * 255.0 / double(fEnergyRechargeTime);
    // Clamped before the cast, because converting a double outside the byte's range is undefined.
    // A result of 300 becomes 255, and a base time in the future gives 0.
    Energy = uint8_t(std::clamp(std::trunc(Value), 0.0, 255.0));
}

bool AInventoryManager::ConsumeEnergy(uint8_t Amount)
{
    // Energy is charged on the local player's own copy. Every other copy, including a computer
    // player's, answers yes without spending.
    if (!OwnerPlayer || !Level || OwnerPlayer != Level->LocalPlayerController)
        return true;
    if (!HasEnergy(Amount))
        return false;
    // Stops at 0 rather than wrapping round to a large byte value.
    Energy = Amount < Energy ? uint8_t(Energy - Amount) : 0;
    // Energy is worked out from the base time on each tick, so without this step the next recharge
    // would give back what was just spent.
    RebaseEnergyTime();
    return true;
}

// Returns a gadget index for a stick position, or -1 when there is no gadget or the stick is too
// near the centre. A lone gadget is picked wherever the stick points.
int32_t AInventoryManager::GetWheelSector(float X, float Y) const
{
    const int32_t Count = GetGadgetCount();
    if (Count <= 0)
        return -1;
    if (Count == 1)
        return 0;
    // The squared length is compared, so the stick must be pushed out to about 0.71 before it
    // chooses.
    if (X * X + Y * Y < 0.5f)
        return -1;
    // Half a sector is added so that sector 0 is centred on angle 0 and not bounded by it. The
    // division is in whole degrees: 7 gadgets give 51, and a half of 25.5.
    const float Half = float(360 / Count) * 0.5f;
    // The factors turn radians into degrees and divide by 360. With 4 gadgets, straight up is 90
    // degrees: 135 * 4 / 360 is 1.5, sector 1. Straight down is -90: -45 * 4 / 360 is -0.5, which
    // floors to -1 and wraps to 3.
    const int32_t Sector =
        int32_t(std::floor((std::atan2(Y, X) * 57.295776f + Half) * float(Count) * 0.0027777778f));
    // The angle runs from -180 to 180 degrees, so the lower half of the wheel
    // gives negative sectors: wrap them round (-1 is the last sector, as
    // before), or every gadget past half the wheel could never be picked.
    return Sector < 0 ? std::max(Sector + Count, 0) : std::min(Sector, Count - 1);
}

AInventoryManager* InventoryManagerOf(AActor* Controller)
{
    // The cast is unchecked and leans on the class handed to ControllerCompanion.
    return static_cast<AInventoryManager*>(
        ControllerCompanion(Controller, u"MyInventoryManager", AInventoryManager::StaticClass()));
}

float ChargedThrowStrength(float HoldTime, float MinStrength, float MaxStrength, float ChargeTime)
{
    // Grows in a straight line and then stays at the maximum: a hold of 0.5 with a charge time of
    // 1 between 100 and 500 gives 300. A charge time of 0 goes to the maximum for any hold of 0 or
    // more, so nothing is divided by zero.
    if (HoldTime < ChargeTime)
        return MinStrength + (MaxStrength - MinStrength) * HoldTime / ChargeTime;
    return MaxStrength;
}

// ---------------------------------------------------------------------------
// The local player's input.

FInventoryButtons ReadInventoryButtons(const APlayerController* Player)
{
    // Without a player the default button record is returned.
    FInventoryButtons Buttons;
    if (!Player)
        return Buttons;
    const uint8_t* Bytes = Player->InputBytes;
    const bool bSpy = Player->IsSpy != 0;
    // The position in this array becomes the bit in ProcessInput, so entries 0 to 3 answer to
    // masks 1, 2, 4 and 8 in a gadget's ButtonMask.
    Buttons.Gadget[0] = Bytes[PIB_ItemUseByte] != 0;
    Buttons.Gadget[1] = Bytes[PIB_ItemButton] != 0;
    Buttons.Gadget[2] = Bytes[PIB_ButtonExtraA] != 0;
    Buttons.Gadget[3] = Bytes[PIB_ButtonExtraB] != 0;
    // Button 0x40 is the side's first edge button: a spy's gun fires with it,
    // a mercenary's chosen gadget (his torch) answers it.
    Buttons.Button40 = SideByte(Bytes, PIB_SpyEdgeA, bSpy) != 0;
    Buttons.Charge = SideByte(Bytes, PIB_SpyItem, bSpy) != 0;
    Buttons.AltCharge = SideByte(Bytes, PIB_SpyTertiary, bSpy) != 0;
    Buttons.Fire = Bytes[PIB_FireByte] != 0;
    Buttons.Reload = Bytes[PIB_AltFireByte] != 0;
    return Buttons;
}

void AInventoryManager::SuspendBinocular()
{
    if (!IsBinocularInUse(myBinocular))
        return;
    // Remembers that the binocular was stopped for an action, so HandleActionEvent can bring it
    // back. A binocular not in use returned above and is not started later by mistake.
    ActionFlags |= ActionFlag_BinocularSuspended;
    FScriptEventCall(myBinocular, FName(u"StopBinocular")).Call();
}

void AInventoryManager::StartAction(int32_t Action)
{
    // 0 means no action and sends nothing. The player controller is used when there is one,
    // otherwise the plain controller of a computer player.
    if (Action != 0)
        FScriptEventCall(OwnerPlayer ? static_cast<AActor*>(OwnerPlayer) : OwnerController,
                         FName(u"StartInventoryAction"))
            .Add(FScriptEventValue(Action))
            .Call();
}

// Compares the buttons with those of the last call to find presses and releases, works out the
// throw strength, then offers the result to the gun and after it to the gadgets. It must run once
// per tick, since the Last fields are overwritten each time.
void AInventoryManager::ProcessInput(const FInventoryButtons& Buttons)
{
    const float At = Now();
    uint8_t Pressed = 0, Released = 0, Secondary = 0;
    // The four gadget buttons count as pressed on every tick they are down and never enter
    // Released. The masks 0x10, 0x40 and 0x80 below are set on a change alone.
    for (int32_t I = 0; I < 4; ++I)
        if (Buttons.Gadget[I])
            Pressed |= uint8_t(1u << I);
    if (Buttons.Button40 != (LastButton40 != 0))
    {
        if (Buttons.Button40)
            Pressed |= 0x40;
        else
            Released |= 0x40;
        LastButton40 = Buttons.Button40 ? 1 : 0;
    }
    auto* Selected = Cast<AGadget>(GetSelectedGadget());
    // Without a selected gadget that throws, holding the charge button builds up no strength.
    const bool bThrows = Selected && Selected->UsesThrowStrength();
    const auto Charged = [&](float Hold)
    { return ChargedThrowStrength(Hold, fMinThrowStrength, fMaxThrowStrength, fThrowChargeTime); };
    const uint8_t HoldMode = PawnHoldMode(OwnerPawn);
    if (HoldMode == 1)
    {
        // In this hold mode the charge button triggers the gadget's secondary action instead of
        // charging a throw, and the other charge button is not looked at.
        if (Buttons.Charge && !LastChargeButton)
            Secondary |= 0x10;
    }
    else if (Buttons.AltCharge != (LastAltButton != 0))
    {
        if (Buttons.AltCharge)
        {
            Pressed |= 0x80;
            fAltStartTime = At;
        }
        else
        {
            Released |= 0x80;
            // The hold is measured from the press stored above: pressed at 10 and released at 10.5
            // gives 0.5, which sets the strength the release handler finds.
            fAltHoldTime = At - fAltStartTime;
            fAltStartTime = 0.0f;
            fThrowStrength = Charged(fAltHoldTime);
        }
    }
    else if (Buttons.Charge != (LastChargeButton != 0))
    {
        if (Buttons.Charge)
        {
            Pressed |= 0x10;
            fChargeStartTime = At;
        }
        else
        {
            Released |= 0x10;
            if (bThrows)
            {
                // Computed before the gadgets hear of the release below, so a throw started by it
                // uses the final strength.
                fChargeHoldTime = At - fChargeStartTime;
                fThrowStrength = Charged(fChargeHoldTime);
            }
        }
    }
    else if (Buttons.Charge && bThrows)
    {
        // Neither button changed, so the strength follows the hold tick by tick; once nothing is
        // held the last branch puts it back to 0.
        fChargeHoldTime = At - fChargeStartTime;
        fThrowStrength = Charged(fChargeHoldTime);
    }
    else
        fThrowStrength = 0.0f;
    // Stored in every hold mode, so a button already down when the mode changes is not taken for a
    // fresh press.
    LastAltButton = Buttons.AltCharge ? 1 : 0;
    LastChargeButton = Buttons.Charge ? 1 : 0;

    int32_t Action = 0;
    if (Weapon)
    {
        if (OwnerPawn && OwnerPawn->bIsSpy)
        {
            // The spy's gun answers button 0x40; nothing else runs this tick.
            if (Buttons.Button40 != (LastFireButton != 0) && Buttons.Button40 && Weapon->CanFire())
                Weapon->StartFire();
            // For a spy this field remembers button 0x40, for a mercenary the fire button; the
            // early return keeps the two uses apart.
            LastFireButton = Buttons.Button40 ? 1 : 0;
            return;
        }
        // Null for any other gun, which makes the reload branch below pass it by.
        auto* Rifle = Cast<AScann772Gun>(Weapon);
        // Letting go of fire is dealt with first, so a reload released in the same tick waits
        // behind the stop.
        if (LastFireButton && !Buttons.Fire)
            Action = Weapon->StopFire();
        else if (Buttons.Fire && Weapon->CanFire())
        {
            Action = Weapon->StartFire();
            if (Action != 0)
            {
                // From here the gun is the active item, so gadgets cannot act until its action
                // ends, and a binocular in use is put aside for that time.
                ActiveActionItem = Weapon;
                SuspendBinocular();
            }
        }
        else if (LastReloadButton && Rifle && Weapon->CanStartReload() && !Buttons.Reload)
        {
            // The reload starts when its button is let go, not when it goes down.
            Action = Rifle->StartReload();
            if (Action != 0)
            {
                ActiveActionItem = Weapon;
                SuspendBinocular();
            }
        }
        else if (Buttons.Reload)
            Weapon->fReloadPressTime = At;
        // The buttons are stored after the branches have compared them; storing them earlier would
        // hide every release.
        LastFireButton = Buttons.Fire ? 1 : 0;
        LastReloadButton = Buttons.Reload ? 1 : 0;
    }

    if (Pressed || Released || Secondary)
        for (AInventoryItem* Item : InventoryItems)
        {
            auto* Gadget = Cast<AGadget>(Item);
            if (!Gadget)
                continue;
            // A running action of another item blocks this gadget, while its own does not.
            const bool bMayAct = !ActiveActionItem || ActiveActionItem == Gadget;
            // An active gadget hears its buttons even when it is no longer selected, so it can
            // still be switched off.
            if ((Gadget->IsSelected() && Gadget->AcceptsInput()) || Gadget->IsActive())
            {
                if (Gadget->ButtonMask & Pressed)
                {
                    // Gadgets that share a group bit exclude each other: groups 2 and 6 share bit
                    // 2, so a press on one shuts the other. This happens even when a running
                    // action keeps the pressed gadget from acting.
                    for (AInventoryItem* Other : InventoryItems)
                        if (auto* O = Cast<AGadget>(Other);
                            O && O != Gadget && O->IsActive() && (O->ExclusiveGroup & Gadget->ExclusiveGroup))
                            O->Deactivate();
                    if (bMayAct)
                    {
                        // The press is recorded before the handler runs, and it is what later
                        // entitles the gadget to hear the release.
                        Gadget->HeldButtons |= uint8_t(Gadget->ButtonMask & Pressed);
                        Action = Gadget->OnButtonsPressed(Pressed);
                        if (Action != 0)
                            ActiveActionItem = Gadget;
                    }
                }
                // A release counts only for a button whose press was recorded here, so a button
                // pressed before the gadget was selected does not set it off.
                if (Gadget->HeldButtons & Released)
                {
                    // Cleared even if another item's action then blocks the handler, otherwise the
                    // gadget would believe the button still down.
                    Gadget->HeldButtons &= uint8_t(~Released);
                    if (!ActiveActionItem || ActiveActionItem == Gadget)
                    {
                        Action = Gadget->OnButtonsReleased(Released);
                        if (Action != 0)
                            ActiveActionItem = Gadget;
                    }
                }
            }
            else if (Gadget->IsSelected())
            {
                // A press the gadget does not take (its holder's state, its
                // charges) is logged: nothing else shows it.
                if (Gadget->ButtonMask & Pressed & ~Gadget->HeldButtons)
                    FLogOutput::WriteFormatted(GLogOutput, u"Gadget: %s refuses its button (its holder in state %s)",
                                               Gadget->GetClass()->GetName(),
                                               *FString(ControllerStateName(OwnerController).GetText()));
                // With the bit marked as held, the message above is not repeated on each tick the
                // button stays down.
                Gadget->HeldButtons |= uint8_t(Gadget->ButtonMask & Pressed);
            }
            if (Gadget->IsSelected() && Gadget->HasSecondaryAction() && (Gadget->ButtonMask & Secondary))
            {
                // The secondary action takes over the button, so its held bit is dropped and the
                // later release is not delivered as the end of a normal press.
                Gadget->HeldButtons &= uint8_t(~(Gadget->ButtonMask & Secondary));
                if (!ActiveActionItem || ActiveActionItem == Gadget)
                {
                    Action = Gadget->SecondaryAction();
                    if (Action != 0)
                        ActiveActionItem = Gadget;
                }
            }
        }
    // Sent once, after the gun and all gadgets have had their turn, so the controller is given at
    // most one action per call.
    StartAction(Action);
}

// ---------------------------------------------------------------------------
// The tick and replication.

int32_t AInventoryManager::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // The base tick may have deleted this actor, so nothing below may run before this test.
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    // The manager follows its owner: a copy that no script sent net begin
    // play learns it here, and an owner gone (its level left, its
    // controller destroyed) is no longer held as the controller.
    if (OwnerController != Owner)
    {
        OwnerController = Cast<AController>(Owner);
        OwnerPlayer = Cast<APlayerController>(Owner);
        // A client's copy that learns late that it is its local player's.
        if (OwnerPlayer && msNetwork.Role != ROLE_Authority && Level && OwnerPlayer == Level->LocalPlayerController)
            SelectSavedGadget();
    }
    const bool bLocalPlayer = OwnerPlayer && Level && OwnerPlayer == Level->LocalPlayerController;
    // Goes on for the local player and for computer players. The server's copy of a remote
    // player's manager stops here, its buttons being read on that player's own machine.
    if (!(bLocalPlayer || (OwnerController && !OwnerPlayer)))
        return Ticked;
    // Read afresh each tick because the controller can lose its pawn or take another.
    OwnerPawn = OwnerController ? OwnerController->Pawn : nullptr;
    if (!OwnerPawn)
        return Ticked;
    if (OwnerPawn->Health <= 0)
    {
        // A dead holder's running gadgets are switched off, except those of class Vision, and
        // neither energy nor input is handled.
        for (AInventoryItem* Item : InventoryItems)
            if (auto* Gadget = Cast<AGadget>(Item))
                if (Gadget->IsActive() && !IsOfClassNamed(Gadget, u"Vision"))
                    Gadget->Deactivate();
        return Ticked;
    }
    RechargeEnergy(Now());
    const bool bRequested = ScriptMembers::BoolMember(OwnerPawn, PawnStateRequestMember);
    // The flag holds what the last tick saw, so the visions are switched off once when the request
    // appears and not again while it lasts.
    if (bRequested && !(ManagerFlags & ManagerFlag_WeaponStateSeen))
        for (AInventoryItem* Item : InventoryItems)
            if (auto* Gadget = Cast<AGadget>(Item))
                if (IsOfClassNamed(Gadget, u"Vision"))
                    Gadget->Deactivate();
    if (bRequested)
        ManagerFlags |= ManagerFlag_WeaponStateSeen;
    else
        ManagerFlags &= ~ManagerFlag_WeaponStateSeen;
    if (bLocalPlayer)
        ProcessInput(ReadInventoryButtons(OwnerPlayer));
    return Ticked;
}

int32_t* AInventoryManager::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AActor::BuildReplicationList(Recent, Cursor, Context);
    // Without an earlier state to compare with, or away from the authority, the list holds just
    // what the base class added.
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    UClass* Class = AInventoryManager::StaticClass();
    // Each name must be one that StaticConstructor declares as replicated; a further replicated
    // field has to be named here as well to be compared and sent.
    for (const char16_t* Name : {u"OwnerPawn", u"Weapon", u"myBinocular", u"myTorch", u"Energy"})
        AddNamedPropertyIfChanged(Class, Name, this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetInventoryManagerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

AGadget* AInventoryManager::FirstGadgetNamed(const char16_t* ClassName)
{
    // Gives the first match in list order, which is the one the computer player then uses.
    for (AInventoryItem* Item : InventoryItems)
        if (auto* Gadget = Cast<AGadget>(Item); Gadget && IsOfClassNamed(Gadget, ClassName))
            return Gadget;
    return nullptr;
}

// Carries out the commands of a computer player and returns the bits of those it acted on. Reload
// and binocular commands are carried out without being reported in the answer. Strength scales the
// grenade throw and nothing else.
int32_t AInventoryManager::AIUseInventory(int32_t Commands, float Strength)
{
    int32_t Done = 0;
    AGadget* LastUsed = nullptr;
    // The weapon's action becomes the active one and the controller plays it.
    auto TakeAction = [&](int32_t Action)
    {
        // If the gun's action is already running it is not played a second time, although the gun
        // itself has been told to fire.
        if (Action != 0 && ActiveActionItem != Weapon)
        {
            ActiveActionItem = Weapon;
            StartAction(Action);
        }
    };
    if ((Commands & AICommand_Fire) && Weapon && Weapon->CanFire())
    {
        Done |= AICommand_Fire;
        TakeAction(Weapon->StartFire());
    }
    if (Commands & AICommand_Reload)
        if (auto* Rifle = Cast<AScann772Gun>(Weapon); Rifle && Rifle->CanStartReload() && !IsBinocularInUse(myBinocular))
            TakeAction(Rifle->StartReload());
    if (Commands & AICommand_Torch)
        if (AGadget* Torch = FirstGadgetNamed(u"WeaponTorchLight"); Torch && Torch->AcceptsInput())
        {
            // The torch switches through its own button: on when off, off when on.
            Done |= AICommand_Torch;
            if (Torch->IsActive())
                Torch->Deactivate();
            else
                Torch->OnButtonsPressed(Torch->ButtonMask);
            // Remembered so that the closing loop can switch off gadgets that exclude this one.
            LastUsed = Torch;
        }
    for (const auto& [Bit, Name] : {std::pair{AICommand_MotionVision, u"MTVision"}, std::pair{AICommand_EMFVision, u"EMFVision"}})
        if (Commands & Bit)
            if (AGadget* Vision = FirstGadgetNamed(Name); Vision && Vision->AcceptsInput())
            {
                Done |= Bit;
                // Every button in the gadget's own mask is pressed at once, so the command works
                // whichever button the gadget listens to.
                Vision->OnButtonsPressed(Vision->ButtonMask);
                LastUsed = Vision;
            }
    if ((Commands & AICommand_Binocular) && myBinocular)
    {
        if (IsBinocularInUse(myBinocular))
        {
            // The request is stored on the binocular before the event runs, so its stop code can
            // see it.
            ScriptMembers::SetBoolMember(myBinocular, u"bStopRequested", true);
            FScriptEventCall(myBinocular, FName(u"StopBinocular")).Call();
        }
        else
        {
            // The script is asked first; a start it does not allow is dropped without being
            // reported.
            FScriptEventCall Can(myBinocular, FName(u"CanStartBinocular"));
            Can.Call();
            if (Can.ResultWord() != 0)
                FScriptEventCall(myBinocular, FName(u"StartBinocular")).Call();
        }
    }
    if (Commands & AICommand_Grenade)
        for (AInventoryItem* Item : InventoryItems)
        {
            auto* Launcher = Cast<AGadget>(Item);
            if (!Launcher || !IsOfClassNamed(Launcher, u"FragLauncher"))
                continue;
            Done |= AICommand_Grenade;
            // The grenade leaves from the gun's effect bone along the gun's rotation, or from the
            // manager's own place when there is no gun.
            const FVector From = Weapon ? Weapon->GetFXBoneLocation() : msPosition.Location;
            const FVector Axis = RotatorToDirection(Weapon ? Weapon->msPosition.Rotation : msPosition.Rotation);
            // The launcher is called through its script function with the velocity as a vector: a
            // strength of 5 gives 500 units along the aim.
            FScriptEventCall(Launcher, FName(u"serverLaunchGrenade"))
                .Add(FScriptEventValue(0))
                .Add(From)
                .Add(Axis * (Strength * 100.0f))
                .Call();
            LastUsed = Launcher;
        }
    // One command set may use several gadgets, but the last one used decides: any other active
    // gadget sharing a group bit with it is switched off, even one started a moment ago.
    if (LastUsed)
        for (AInventoryItem* Item : InventoryItems)
            if (auto* Other = Cast<AGadget>(Item);
                Other && Other != LastUsed && Other->IsActive() && (Other->ExclusiveGroup & LastUsed->ExclusiveGroup))
                Other->Deactivate();
    return Done;
}
