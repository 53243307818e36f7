/*
 * Runs the crate as a state machine with three states: waiting, selecting and reloading. While it
 * waits, the tick looks for a local player of the right team within reach, and his use request
 * opens the selection. The selection tick follows his stick until he lets go, which closes it into
 * the reload; the reload recharges and reports itself done, which leads back to waiting. The
 * bodies change state by dispatching events that the rows of BuildTables translate, and they share
 * the user, the selected item and the range flag through the crate's members. The handover point
 * at the end adds replication to its base class.
 */
#include "game/devices/GadgetStock.h"

#include "controller/player/InputMapper.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/LocalPlayer.h"
#include "game/camera/RemoteCam.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"

MG_IMPLEMENT_CLASS(AGadgetStock)
MG_IMPLEMENT_CLASS(AGiveGadgetToMate)

namespace
{
// Ties variable names to the fields of the record. StockFlags has no entry here, so the range and
// registration bits are kept by the native code alone.
const FNativeMember StockMembers[] = {
    MG_NATIVE_MEMBER(AGadgetStock, m_UserPawn, u"m_UserPawn"),
    MG_NATIVE_MEMBER(AGadgetStock, m_UserController, u"m_UserController"),
    MG_NATIVE_MEMBER(AGadgetStock, m_SelectedItem, u"m_SelectedItem"),
    MG_NATIVE_MEMBER(AGadgetStock, m_MeshTeamOther, u"m_MeshTeamOther"),
    MG_NATIVE_MEMBER(AGadgetStock, m_MeshTeamZero, u"m_MeshTeamZero"),
    MG_NATIVE_MEMBER(AGadgetStock, m_ReloadSound, u"m_ReloadSound"),
    MG_NATIVE_MEMBER(AGadgetStock, m_SelectSound, u"m_SelectSound"),
    MG_NATIVE_MEMBER(AGadgetStock, iTeam, u"iTeam"),
    MG_NATIVE_MEMBER(AGadgetStock, iUseRadius, u"iUseRadius"),
    MG_NATIVE_MEMBER(AGadgetStock, iSelectionStart, u"iSelectionStart"),
    MG_NATIVE_MEMBER(AGadgetStock, iSelectedIndex, u"iSelectedIndex"),
};
const FNativeMember MateMembers[] = {
    MG_NATIVE_MEMBER(AGiveGadgetToMate, m_possibleActionsMask, u"m_possibleActionsMask"),
};

// The sound slots: on the crate (the selection's click), on the user's
// controller (the reload).
constexpr int32_t SelectSoundSlot = 8;
// The reload sound is played on the user's controller, so this slot belongs to another actor than
// the selection's slot.
constexpr int32_t ReloadSoundSlot = 4;

AGadgetStock* Stock(AInterestPoint* Device)
{
    return static_cast<AGadgetStock*>(Device);
}

// Gives -1 for a missing controller or one without replication info. A crate of team 0 therefore
// does not take a player whose info is absent for one of its own.
int32_t TeamOf(const AController* Controller)
{
    const APlayerReplicationInfo* Info = Controller ? Controller->PlayerReplicationInfo : nullptr;
    return Info ? Info->TeamIndex : -1;
}

bool LooksThroughBinoculars(AController* Controller)
{
    for (const char16_t* State : {u"MercBinocular", u"SpyBinocular"})
    {
        const FName Name(State);
        // Both the script state and the natively kept state name are compared, so either way of
        // entering a binocular state counts.
        if (Controller->IsInStateNamed(Name) || Controller->NativeStateName == Name)
            return true;
    }
    return false;
}

// The HUD's side of the crate: its gadget-stock reference and the selection
// flag are members the HUD's script class declares ("GadgetStock",
// "bGadgetSelection"); a HUD without them shows no selection.
void SetHudSelection(bool bOn)
{
    if (AHUD* Hud = LocalPlayerHud())
        ScriptMembers::SetBoolMember(Hud, u"bGadgetSelection", bOn);
}
// The result tells TickActor whether to try again. False means there is no HUD yet; a HUD without
// the member still gives true, because asking it again on later ticks would find nothing new.
bool RegisterInHud(AGadgetStock* Crate)
{
    AHUD* Hud = LocalPlayerHud();
    UObject** Slot = Hud ? ScriptMembers::ObjectMember(Hud, u"GadgetStock") : nullptr;
    if (!Hud)
        return false;
    if (Slot)
        *Slot = Crate;
    return true;
}

// The user's controller: the one the crate found, else the interaction's.
AController* UserController(AGadgetStock* Crate)
{
    if (Crate->m_UserController)
        return Crate->m_UserController;
    if (auto* Controller = Cast<AController>(Crate->InteractionUser))
        return Controller;
    // The interaction's user may be a pawn instead of a controller; then the pawn's controller is
    // taken, which can be null.
    auto* Pawn = Cast<APawn>(Crate->InteractionUser);
    return Pawn ? Pawn->Controller : nullptr;
}

// Accepts a null inventory, so callers can pass the result of a lookup straight in and test just
// the launcher.
AGadget* FragLauncherOf(AInventoryManager* Inventory)
{
    return Inventory ? Inventory->FirstGadgetNamed(u"FragLauncher") : nullptr;
}

// Undoes the withdrawals made by SelectBegin and ReloadBegin. Close is withheld because a waiting
// crate has no selection to close.
void BeginWait(AInterestPoint* Device, float)
{
    OfferInteraction(Device, StockInteraction_Restock, true);
    OfferInteraction(Device, StockInteraction_Open, true);
    OfferInteraction(Device, StockInteraction_Close, false);
}
void TickWait(AInterestPoint* Device, float)
{
    Stock(Device)->WaitTick();
}
void EndWait(AInterestPoint* Device, float)
{
    Stock(Device)->WaitEnd();
}
void BeginSelect(AInterestPoint* Device, float)
{
    Stock(Device)->SelectBegin();
}
void TickSelect(AInterestPoint* Device, float)
{
    Stock(Device)->SelectTick();
}
void EndSelect(AInterestPoint* Device, float)
{
    Stock(Device)->SelectEnd();
}
void BeginReload(AInterestPoint* Device, float)
{
    Stock(Device)->ReloadBegin();
}
void TickReload(AInterestPoint* Device, float)
{
    Stock(Device)->ReloadTick();
}
// Leaving the reload has nothing to undo: the wait that follows sets the interaction offers again
// in BeginWait.
void EndReload(AInterestPoint*, float)
{
}

void execStockPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Crate = Cast<AGadgetStock>(Object))
    {
        // StartDevice runs first, then the mesh is chosen from iTeam, which by now holds the value
        // of this placed crate.
        Crate->StartDevice();
        Crate->ShowTeamMesh();
    }
}
// The server's answer to a client's request: back to waiting.
void execServerGetGadget(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Crate = Cast<AGadgetStock>(Object))
        Crate->DispatchOwnEvent(IE_Done, InterestAnyValue);
}
void execMatePostNetBeginPlay(UObject*, void*, void*, uint32_t*)
{
}

// The state bodies here are the same functions that BuildTables registers. A body that is replaced
// has to be changed in both places, or the two ways of running the state would differ.
const FNativeFunctionRow Rows[] = {
    {2974, &ExecDeviceTick<AGadgetStock, &TickWait>, u"AGadgetStock", u"execsGagdetStock_Wait_Tick"},
    {2975, &ExecDeviceTick<AGadgetStock, &TickReload>, u"AGadgetStock", u"execsGadgetStock_Reload_Tick"},
    {2976, &ExecDeviceTick<AGadgetStock, &TickSelect>, u"AGadgetStock", u"execsGadgetStock_Select_Tick"},
    {2977, &ExecDeviceBody<AGadgetStock, &BeginWait>, u"AGadgetStock", u"execsGagdetStock_Wait_BeginState"},
    {2978, &ExecDeviceBody<AGadgetStock, &EndWait>, u"AGadgetStock", u"execsGagdetStock_Wait_EndState"},
    {2979, &ExecDeviceBody<AGadgetStock, &BeginReload>, u"AGadgetStock", u"execsGadgetStock_Reload_BeginState"},
    {2980, &ExecDeviceBody<AGadgetStock, &EndReload>, u"AGadgetStock", u"execsGadgetStock_Reload_EndState"},
    {2981, &ExecDeviceBody<AGadgetStock, &BeginSelect>, u"AGadgetStock", u"execsGadgetStock_Select_BeginState"},
    {2983, &ExecDeviceBody<AGadgetStock, &EndSelect>, u"AGadgetStock", u"execsGadgetStock_Select_EndState"},
    {3131, &execServerGetGadget, u"AGadgetStock", u"execserverGetGadget"},
    {3133, &execStockPostBeginPlay, u"AGadgetStock", u"execPostBeginPlay"},
    {2007, &execMatePostNetBeginPlay, u"AGiveGadgetToMate", u"execPostNetBeginPlay"},
};
} // namespace

void ReloadAllCharge(AActor* Item)
{
    if (!Item)
        return;
    // The script's function goes first, so a class that overrides recharging in script keeps its
    // own behaviour. The native reload gets the same -1 argument. An item with neither the
    // function nor a gadget class is left alone.
    FScriptEventCall Call(Item, FName(u"serverReloadAllCharge"));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(int32_t(-1)));
        Call.Call();
    }
    else if (auto* Gadget = Cast<AGadget>(Item))
        Gadget->ReloadCharge(-1);
}

// Clears the latch and no other request bit. Null is accepted, since ReloadBegin and ReloadTick
// pass the result of a cast that fails for an AI user.
void ClearUseRequest(AController* Controller)
{
    if (Controller)
        Controller->ActionRequests &= ~Request::UseLatch;
}

void AGadgetStock::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    // The base class sets its defaults first, so that what this class registers afterwards is
    // added on top of them.
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(StockMembers);
    // Team and radius are the two values registered as device properties; the rest of the member
    // table is filled while the crate runs or comes from elsewhere.
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iTeam", &AGadgetStock::iTeam)
        .Int(u"iUseRadius", &AGadgetStock::iUseRadius);
}

// State names are the keys that join states, rows and bodies, so the spelling sGagdetStock_Wait
// has to stay the same here, in IsAvailable and in the native rows.
void AGadgetStock::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sGagdetStock_Wait", u"sGadgetStock_Reload", u"sGadgetStock_Select"});
    // Restock is declared as an event but has no row, so it changes no state; its effect comes
    // from NextInteractionStep.
    T.Events({}, {StockInteraction_Restock, StockInteraction_Open, StockInteraction_Close});
    T.Row(u"sGagdetStock_Wait", IE_Custom, StockInteraction_Open, u"sGadgetStock_Select");
    T.Row(u"sGadgetStock_Reload", IE_Done, InterestAnyValue, u"sGagdetStock_Wait");
    T.Row(u"sGadgetStock_Select", IE_Custom, StockInteraction_Close, u"sGadgetStock_Reload");
    // This second way out of the selection serves execServerGetGadget: a Done that arrives during
    // a selection returns to waiting without passing through the reload.
    T.Row(u"sGadgetStock_Select", IE_Done, InterestAnyValue, u"sGagdetStock_Wait");
    T.Bodies(u"sGagdetStock_Wait", &BeginWait, &EndWait, &TickWait);
    T.Bodies(u"sGadgetStock_Reload", &BeginReload, &EndReload, &TickReload);
    T.Bodies(u"sGadgetStock_Select", &BeginSelect, &EndSelect, &TickSelect);
    T.Finish();
}

// Covers the actor pointers the crate keeps between ticks. A new actor pointer member needs a line
// here too, or it would dangle once its actor is destroyed.
int32_t AGadgetStock::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_UserPawn, Cleared);
    ClearIfDestroyed(m_UserController, Cleared);
    ClearIfDestroyed(m_SelectedItem, Cleared);
    return Cleared;
}

int32_t AGadgetStock::TickActor(float DeltaSeconds, int32_t TickType)
{
    // Tried on each tick until it succeeds, since the local player, his team and his HUD may turn
    // up after the crate. A crate being deleted is skipped, so that the HUD is not handed a
    // pointer to a dying actor.
    if (!IsBeingDeleted() && (StockFlags & StockFlag_NeedsHudRegistration))
    {
        auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
        if (Local && TeamOf(Local) == iTeam && RegisterInHud(this))
            StockFlags &= ~StockFlag_NeedsHudRegistration;
    }
    return TDevice<AInterestPoint>::TickActor(DeltaSeconds, TickType);
}

int32_t AGadgetStock::NextInteractionStep(AActor* User, int32_t Type)
{
    // The base decides the step and its result is returned unchanged; the recharge is a side
    // effect added afterwards.
    const int32_t Step = AInterestPoint::NextInteractionStep(User, Type);
    AController* Controller = Cast<AController>(User);
    // The user may be given as a pawn, in which case the pawn's controller is examined.
    if (auto* Pawn = Cast<APawn>(User); !Controller && Pawn)
        Controller = Pawn->Controller;
    if (Type == StockInteraction_Restock && Controller && Controller->IsA(AAIController::StaticClass()))
        ReloadAllCharge(FragLauncherOf(InventoryManagerOf(Controller)));
    return Step;
}

// Team 0 has its own mesh, and any other value, negative ones included, takes the other mesh.
void AGadgetStock::ShowTeamMesh()
{
    SetStaticMesh(iTeam != 0 ? m_MeshTeamOther : m_MeshTeamZero);
}

// The state is tested along with the flag, so the HUD offers nothing during a selection or a
// reload.
bool AGadgetStock::IsAvailable() const
{
    return (StockFlags & StockFlag_UserInRange) && GetCurrentStateName() == FName(u"sGagdetStock_Wait");
}

void AGadgetStock::WaitTick()
{
    // Looked up afresh on each tick and stored, because UserController prefers this pointer over
    // the interaction's user in the states that follow.
    m_UserController = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (!m_UserController || LooksThroughBinoculars(m_UserController) || TeamOf(m_UserController) != iTeam)
        return;
    m_UserPawn = m_UserController->Pawn;
    const float Radius = float(iUseRadius);
    // Compares squared lengths to spare a square root, with height included. With a radius of 100,
    // a pawn offset by (60, 80, 0) gives 3600 + 6400 = 10000, which equals 100 * 100 and is still
    // in range.
    if (m_UserPawn && (m_UserPawn->msPosition.Location - msPosition.Location).SizeSquared() <= Radius * Radius)
    {
        StockFlags |= StockFlag_UserInRange;
        if (m_UserController->ActionRequests & Request::Use)
            DispatchOwnEvent(IE_Custom, StockInteraction_Open);
    }
    else
        StockFlags &= ~StockFlag_UserInRange;
}

// The single row out of waiting opens the selection, so this runs once for each use and is the
// place to count it.
void AGadgetStock::WaitEnd()
{
    StockFlags &= ~StockFlag_UserInRange;
    auto* Player = Cast<APlayerController>(UserController(this));
    if (!Player)
        return;
    // The request that opened the crate is used up here, before the selection begins.
    ClearUseRequest(Player);
    if (AEvolutionManager* Evolution = EvolutionManagerOf(Player))
    {
        if (Player->Pawn && Player->Pawn->IsA(APawnSpy::StaticClass()))
            Evolution->IncrementStatGroupC(StockStat_SpyUse);
        else
            Evolution->IncrementStatGroupF(StockStat_MercUse);
    }
}

void AGadgetStock::SelectBegin()
{
    OfferInteraction(this, StockInteraction_Restock, false);
    OfferInteraction(this, StockInteraction_Open, false);
    OfferInteraction(this, StockInteraction_Close, true);
    AController* User = UserController(this);
    AInventoryManager* Inventory = InventoryManagerOf(User);
    // Both start at the gadget already in hand, or at -1 without an inventory. SelectTick can then
    // tell a real change from the first reading and stays silent while the cursor rests on the
    // current gadget.
    iSelectionStart = iSelectedIndex = Inventory ? Inventory->GetSelectedGadgetIndex() : -1;
    if (auto* Player = Cast<APlayerController>(User))
    {
        ClearUseRequest(Player);
        // The HUD's selection flag is raised for team 0 alone; SelectEnd lowers it for a player of
        // either team.
        if (TeamOf(Player) == 0)
            SetHudSelection(true);
    }
}

void AGadgetStock::SelectTick()
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    // On a machine whose local player is not the crate's user, the tick does nothing, so a
    // bystander's stick cannot steer the selection.
    if (!Local || Local != UserController(this))
        return;
    // Letting go of the use input is what confirms the choice: the row for Close leads to the
    // reload.
    if (!(Local->ActionRequests & Request::Use))
        DispatchOwnEvent(IE_Custom, StockInteraction_Close);
    AInventoryManager* Inventory = InventoryManagerOf(Local);
    if (!Inventory)
        return;
    ClearUseRequest(Local);
    // The gadget under the selection wheel's cursor (the stick's sector).
    const int32_t Index = Inventory->GetWheelSector(Local->LookX, Local->LookY);
    // A negative sector means that the stick points at no gadget, so the earlier choice stands.
    if (Index < 0)
        return;
    if (Index != iSelectedIndex && m_SelectSound)
        PlayActorSound(this, SelectSoundSlot, m_SelectSound);
    // With gadget 2 selected and the cursor on sector 3, the click sounds once, and 3 is selected,
    // saved and remembered. On the next tick the index equals iSelectedIndex, so the selection
    // repeats silently.
    Inventory->SelectGadgetIndex(Index, 0);
    if (AEvolutionManager* Evolution = EvolutionManagerOf(Local))
        Evolution->SetSavedGadgetIndex(Index);
    iSelectedIndex = Index;
}

void AGadgetStock::SelectEnd()
{
    if (Cast<APlayerController>(UserController(this)))
        SetHudSelection(false);
}

// Withdraws the three interactions, so that nobody can start another use until the wait offers
// them again.
void AGadgetStock::ReloadBegin()
{
    OfferInteraction(this, StockInteraction_Restock, false);
    OfferInteraction(this, StockInteraction_Open, false);
    OfferInteraction(this, StockInteraction_Close, false);
    AController* User = UserController(this);
    AInventoryManager* Inventory = InventoryManagerOf(User);
    // The item is fixed on entry, and ReloadTick works from this pointer instead of asking the
    // inventory again.
    m_SelectedItem = Inventory ? Inventory->GetSelectedGadget() : nullptr;
    ClearUseRequest(Cast<APlayerController>(User));
}

void AGadgetStock::ReloadTick()
{
    AController* User = UserController(this);
    ClearUseRequest(Cast<APlayerController>(User));
    AGadget* Launcher = FragLauncherOf(InventoryManagerOf(User));
    if (m_SelectedItem)
    {
        if (m_ReloadSound && User)
            PlayActorSound(User, ReloadSoundSlot, m_ReloadSound);
        ReloadAllCharge(m_SelectedItem);
        // The launcher is recharged along with the picked gadget; the comparison keeps it from
        // being recharged twice when it is the picked gadget itself.
        if (Launcher && Launcher != m_SelectedItem)
            ReloadAllCharge(Launcher);
    }
    else if (Launcher)
        ReloadAllCharge(Launcher);
    else
        return; // nothing to recharge: the crate stays until the server answers
    // Reached once something was recharged. The Done row returns the crate to waiting, which keeps
    // the recharge and its sound from repeating.
    DispatchOwnEvent(IE_Done, InterestAnyValue);
}

// ---------------------------------------------------------------------------

void AGiveGadgetToMate::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(MateMembers);
}

int32_t* AGiveGadgetToMate::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    // The base list comes first, and the advanced cursor is handed from call to call; dropping one
    // of the returned values would overwrite entries already written.
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    // Owner is looked up on AActor, the class that declares it, and the mask on this class.
    AddNamedPropertyIfChanged(AActor::StaticClass(), u"Owner", this, Recent, Cursor, Context);
    AddNamedPropertyIfChanged(StaticClass(), u"m_possibleActionsMask", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetGadgetStockNativeRows(int32_t& Count)
{
    // Taken from the array's size, so a new row needs no change here. The rows are static and stay
    // owned by this module.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
