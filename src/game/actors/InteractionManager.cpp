/*
 * Lets a player pick one action from nearby interactive points by holding a button and pointing
 * the stick. In detection, points are added to Detected and rebuilt each tick, and a button press
 * enters selection. There the records keep their places while the stick picks a record and an
 * action, and releasing the button either performs the pick or returns to detection. TotalActions
 * and TotalAvailable are running sums over Detected, so each change to a record must adjust them.
 * The selected indices point into Detected and are reset when a point is taken out by
 * RemoveDetectedPoint.
 */
#include "game/actors/InteractionManager.h"

#include "controller/player/InputBytes.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/InteractionMenuElement.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AInteractionManager)

const char16_t* const InteractionDetectState = u"s_IM_Detect";
const char16_t* const InteractionSelectState = u"s_IM_Select";
const char16_t* const InteractionPerformState = u"s_IM_DO_ACTION";
// These members are found by name at run time, on the pawn for the two locks and on the HUD for
// the flags, so the strings must match the script declarations.
const char16_t* const InteractionLockMember = u"InteractionLock";
const char16_t* const InteractionLockOverrideMember = u"InteractionLockOverride";
const char16_t* const HudInteractionFlagsMember = u"InteractionFlags";

namespace
{
constexpr uint32_t ChoiceAvailable = 0x1;
constexpr uint32_t RecordChoosable = 0x1;

APawn* PawnOf(const AInteractionManager* Manager)
{
    return Manager->OwnerController ? Manager->OwnerController->Pawn : nullptr;
}

// Null when the object's class declares no such byte, which callers treat as the feature being
// absent.
uint8_t* ByteMember(UObject* Object, const char16_t* Name)
{
    return ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name);
}

// A pawn whose lock byte is 1 opens no choice, unless its override byte is 1.
bool IsInteractionLocked(APawn* Pawn)
{
    // Only the exact value 1 counts. Lock 1 with override 0 is locked; lock 1 with override 1,
    // lock 2 or no lock member at all is not.
    const uint8_t* Lock = ByteMember(Pawn, InteractionLockMember);
    const uint8_t* Override = ByteMember(Pawn, InteractionLockOverrideMember);
    return Lock && *Lock == 1 && !(Override && *Override == 1);
}

uint8_t InteractionButtonOf(AController* Controller)
{
    auto* Player = Cast<APlayerController>(Controller);
    // A controller that is not a player's reads as a released button.
    return Player ? Player->InputBytes[PIB_ButtonInteract] : 0;
}

bool MayUse(AInteractionManager* Manager, uint8_t Action)
{
    // Without the controller service every action is allowed.
    return !GEngineServices.Controllers ||
           GEngineServices.Controllers->CanDoInteractionAction(Manager->OwnerController, Action);
}

// Whether the point still holds the player's pawn: the pawn touches it and
// the point accepts it; the answer is the point's offered bit.
bool PointHoldsPawn(APlayerInteractions* Point, APawn* Pawn)
{
    const bool bHolds = Pawn && Point->EnabledActions.Num() > 0 &&
                        Point->msCollision.PhysicsContacts.ContainsItem(static_cast<AActor*>(Pawn)) &&
                        Point->AcceptsPawn(Pawn);
    // This check also changes the point, so calling it has an effect even if the result is not
    // used.
    Point->SetOffered(bHolds);
    return bHolds;
}

// Fills the record's choices with the point's enabled actions the controller
// may use (all available); the totals take the new counts.
void RebuildChoices(AInteractionManager* Manager, FDetectedInteraction& Record)
{
    // The old counts leave the totals before the list is emptied, and the new ones are added at
    // the end. With a total of 5, a record going from 3 choices to 2 gives 5 - 3 + 2 = 4. A new
    // record starts with no choices, so it simply adds its own.
    Manager->TotalActions -= Record.Choices.Num();
    Manager->TotalAvailable -= Record.AvailableCount;
    Record.Choices.Empty();
    Record.AvailableCount = 0;
    if (Record.Point)
        for (uint8_t Action : Record.Point->EnabledActions)
            if (MayUse(Manager, Action))
                Record.Choices.AddItem(FInteractionChoice{Action, ChoiceAvailable});
    Record.AvailableCount = Record.Choices.Num();
    Manager->TotalActions += Record.Choices.Num();
    Manager->TotalAvailable += Record.AvailableCount;
}

void RemoveRecord(AInteractionManager* Manager, int32_t Index)
{
    // The reference is valid only until the Remove at the end, so the totals and the point's
    // offered bit are settled first. The selection is not reset here; RemoveDetectedPoint does
    // that.
    FDetectedInteraction& Record = Manager->Detected[Index];
    Manager->TotalActions -= Record.Choices.Num();
    Manager->TotalAvailable -= Record.AvailableCount;
    if (Record.Point && !Record.Point->IsBeingDestroyed())
        Record.Point->SetOffered(false);
    Manager->Detected.Remove(Index);
}

void ResetSelection(AInteractionManager* Manager)
{
    Manager->SelectedRecord = -1;
    Manager->SelectedAction = -1;
}

void GotoInteractionState(AInteractionManager* Manager, const char16_t* State)
{
    Manager->EnterStateAtLabel(FName(State, FNAME_Add), FName(), 0);
}

bool IsSelecting(const AInteractionManager* Manager)
{
    const ObjectStateFrame* Frame = Manager->StateFrame;
    return Frame && Frame->CurrentState && Frame->CurrentState->GetFName() == FName(InteractionSelectState);
}

// The script's refresh (its current state's checkLeaveDetection); without
// the script half, that state's native refresh.
void CheckLeaveDetection(AInteractionManager* Manager)
{
    FScriptEventCall Call(Manager, FName(u"checkLeaveDetection", FNAME_Add));
    if (Call.IsFound())
        Call.Call();
    else if (IsSelecting(Manager))
        RefreshSelectedInteractions(Manager);
    else
        RefreshDetectedInteractions(Manager);
}

// Decides on release between performing and going back. The indices may be -1, when the stick
// picked nothing or the record has more choices than the stick can tell apart, and the refresh of
// the same tick may have withdrawn the record or the action.
bool SelectionComplete(const AInteractionManager* Manager)
{
    const int32_t R = Manager->SelectedRecord;
    const int32_t A = Manager->SelectedAction;
    if (R < 0 || A < 0 || R >= Manager->Detected.Num())
        return false;
    const FDetectedInteraction& Record = Manager->Detected[R];
    return (Record.RecordFlags & RecordChoosable) && A < Record.Choices.Num() &&
           (Record.Choices[A].ChoiceFlags & ChoiceAvailable);
}

void SetHudFlags(AInteractionManager* Manager, uint8_t Set, uint8_t Clear)
{
    // Clears before it sets, so a bit named in both ends up set. The other bits of the byte are
    // kept.
    if (uint8_t* Flags = ByteMember(InteractionHudOf(Manager), HudInteractionFlagsMember))
        *Flags = uint8_t((*Flags & ~Clear) | Set);
}
} // namespace

AInteractionManager::~AInteractionManager()
{
    DetachInteractionMenuElement(this);
}

int32_t AInteractionManager::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    // Runs backwards because removing a record moves the later ones down by one index.
    for (int32_t I = Detected.Num() - 1; I >= 0; --I)
        if (Detected[I].Point && Detected[I].Point->IsBeingDestroyed())
        {
            RemoveDetectedPoint(this, Detected[I].Point);
            Cleared = 1;
        }
    ClearIfDestroyed(OwnerController, Cleared);
    return Cleared;
}

// Follows controller, player and viewport to the HUD. Each step may fail, so a controller without
// a local viewport gives null.
AHUD* InteractionHudOf(AInteractionManager* Manager)
{
    auto* Player = Manager ? Cast<APlayerController>(Manager->OwnerController) : nullptr;
    auto* Viewport = Player ? Cast<UViewport>(Player->Player) : nullptr;
    return Viewport ? Viewport->HudActor : nullptr;
}

// Must run before any point is added: the adding and refreshing functions do nothing while
// OwnerController is null.
void BeginInteractionManager(AInteractionManager* Manager)
{
    Manager->OwnerController = Cast<AController>(Manager->Owner);
    ResetSelection(Manager);
    DetachInteractionMenuElement(Manager);
    Manager->TotalActions = 0;
    Manager->TotalAvailable = 0;
}

// Refuses a null point, a manager without a controller, a fifth record, a point with no action the
// controller may use, and a point already listed. Unique points are what lets RemoveDetectedPoint
// stop at its first match.
bool AddDetectedInteraction(AInteractionManager* Manager, APlayerInteractions* Point)
{
    if (!Point || !Manager->OwnerController || Manager->Detected.Num() >= MaxDetectedInteractions)
        return false;
    bool bUsable = false;
    for (uint8_t Action : Point->EnabledActions)
        if (MayUse(Manager, Action))
        {
            bUsable = true;
            break;
        }
    if (!bUsable)
        return false;
    for (const FDetectedInteraction& Record : Manager->Detected)
        if (Record.Point == Point)
            return false;
    // The reference is taken after the array has grown, since growing may move its elements.
    FDetectedInteraction& Record = Manager->Detected[Manager->Detected.Add()];
    Record.Point = Point;
    Record.RecordFlags = RecordChoosable;
    RebuildChoices(Manager, Record);
    return true;
}

// The refresh used in detection: it rebuilds each record's choices from the point's enabled
// actions and drops records that have none left or no longer hold the pawn. Indices may shift,
// which does no harm while nothing is being selected.
void RefreshDetectedInteractions(AInteractionManager* Manager)
{
    if (!Manager->OwnerController)
        return;
    APawn* Pawn = PawnOf(Manager);
    // The index advances only when the record stays, because a removal moves the next record into
    // the same place.
    for (int32_t I = 0; I < Manager->Detected.Num();)
    {
        FDetectedInteraction& Record = Manager->Detected[I];
        if (Record.Point && Record.Point->IsBeingDestroyed())
        {
            RemoveDetectedPoint(Manager, Record.Point);
            continue;
        }
        RebuildChoices(Manager, Record);
        if (Record.Choices.Num() == 0 || !Record.Point || !PointHoldsPawn(Record.Point, Pawn))
            RemoveRecord(Manager, I);
        else
            ++I;
    }
}

// The refresh used in selection: it changes flags and counts but keeps records and choices in
// place. The stick maps each quarter to a record index and each offset to a choice index, so
// removing entries would change what the player is pointing at. Only a destroyed point is taken
// out.
void RefreshSelectedInteractions(AInteractionManager* Manager)
{
    if (!Manager->OwnerController)
        return;
    APawn* Pawn = PawnOf(Manager);
    for (int32_t I = 0; I < Manager->Detected.Num();)
    {
        FDetectedInteraction& Record = Manager->Detected[I];
        if (Record.Point && Record.Point->IsBeingDestroyed())
        {
            RemoveDetectedPoint(Manager, Record.Point);
            continue;
        }
        int32_t Available = 0;
        for (FInteractionChoice& Choice : Record.Choices)
        {
            // Only the availability bit is changed, so an action that becomes usable again returns
            // at the same position.
            Choice.ChoiceFlags = MayUse(Manager, Choice.Action) ? (Choice.ChoiceFlags | ChoiceAvailable)
                                                                : (Choice.ChoiceFlags & ~ChoiceAvailable);
            Available += (Choice.ChoiceFlags & ChoiceAvailable) ? 1 : 0;
        }
        // Adds the difference only: going from 3 available to 1 adds -2. TotalActions stays as it
        // is, because the choices remain listed.
        Manager->TotalAvailable += Available - Record.AvailableCount;
        Record.AvailableCount = Available;
        bool bChoosable = Available > 0;
        if (bChoosable)
            bChoosable = Record.Point && PointHoldsPawn(Record.Point, Pawn);
        // Without this bit SelectionComplete rejects the record, so releasing the button on it
        // returns to detection.
        Record.RecordFlags =
            bChoosable ? (Record.RecordFlags | RecordChoosable) : (Record.RecordFlags & ~RecordChoosable);
        ++I;
    }
}

void RemoveDetectedPoint(AInteractionManager* Manager, AActor* Point)
{
    if (!Manager || !Point)
        return;
    for (int32_t I = 0; I < Manager->Detected.Num(); ++I)
        if (Manager->Detected[I].Point == Point)
        {
            RemoveRecord(Manager, I);
            break;
        }
    // Reset even if the point was not listed. After a removal the old indices could name a
    // different record.
    ResetSelection(Manager);
}

void BeginDetection(AInteractionManager* Manager)
{
    // The display mode follows the states: 1 while detecting, 2 while selecting, 3 while
    // performing.
    Manager->MenuDisplayMode = 1;
}

void TickDetection(AInteractionManager* Manager)
{
    APawn* Pawn = PawnOf(Manager);
    if (!Pawn)
        return;
    const uint8_t Button = InteractionButtonOf(Manager->OwnerController);
    // The latch is kept only if it was empty the tick before. A button held at 1 gives 1, 0, 1 on
    // successive ticks, so a press made while the pawn is locked can still open the choice later
    // without being released.
    Manager->ButtonLatch = Manager->ButtonLatch == 0 && Button != 0 ? Button : 0;
    // TotalAvailable is the count left by the previous refresh, as this tick's refresh comes after
    // the check.
    if (!IsInteractionLocked(Pawn) && Manager->ButtonLatch != 0 && Manager->TotalAvailable > 0)
        GotoInteractionState(Manager, InteractionSelectState);
    CheckLeaveDetection(Manager);
}

void BeginSelection(AInteractionManager* Manager)
{
    // Counts the listed actions, not the available ones. A single action can be performed without
    // touching the stick; ComputeInteractionSelection may drop this flag later.
    if (Manager->TotalActions == 1)
        Manager->ManagerFlags |= IMF_SingleChoice;
    else
        Manager->ManagerFlags &= ~IMF_SingleChoice;
    const bool bSingle = (Manager->ManagerFlags & IMF_SingleChoice) != 0;
    // Directions are shown only when there is something to choose between.
    SetHudFlags(Manager, uint8_t(HIF_Choosing | (bSingle ? 0 : HIF_Directions)), 0);
    Manager->MenuDisplayMode = 2;
}

// Refreshes, reads the stick and only then looks at the button, so the tick of the release still
// uses that tick's stick position and availability. With several actions, letting the stick return
// to the centre before releasing therefore picks nothing.
void TickSelection(AInteractionManager* Manager)
{
    AController* Controller = Manager->OwnerController;
    // A pawn is reached only through the controller, so past this check Controller is not null.
    if (!PawnOf(Manager))
        return;
    CheckLeaveDetection(Manager);
    Manager->ButtonLatch = InteractionButtonOf(Controller);
    const FInteractionSelection Selection = ComputeInteractionSelection(
        Manager->Detected, Manager->TotalActions, Manager->ManagerFlags, Controller->LookX, Controller->LookY);
    Manager->SelectedRecord = Selection.Record;
    Manager->SelectedAction = Selection.Action;
    // The choice stays open for as long as the button is held.
    if (Manager->ButtonLatch != 0)
        return;
    SetHudFlags(Manager, 0, uint8_t(HIF_Choosing | HIF_Directions));
    GotoInteractionState(Manager, SelectionComplete(Manager) ? InteractionPerformState : InteractionDetectState);
}

// Clears the whole detection and then performs the chosen action. Nothing stays listed afterwards,
// so points have to be added again before the next choice.
void PerformSelectedInteraction(AInteractionManager* Manager)
{
    Manager->MenuDisplayMode = 3;
    APlayerInteractions* Point = nullptr;
    uint8_t Action = 0;
    const int32_t R = Manager->SelectedRecord;
    const int32_t A = Manager->SelectedAction;
    if (R >= 0 && R < Manager->Detected.Num())
    {
        const FDetectedInteraction& Record = Manager->Detected[R];
        // Point and action are copied out here because emptying Detected below destroys the record
        // that holds them.
        Point = Record.Point;
        if (A >= 0 && A < Record.Choices.Num())
            Action = Record.Choices[A].Action;
    }
    // Points about to be destroyed are left alone; the others stop being offered, as they are no
    // longer listed.
    for (FDetectedInteraction& Record : Manager->Detected)
        if (Record.Point && !Record.Point->IsBeingDestroyed())
            Record.Point->SetOffered(false);
    Manager->Detected.Empty();
    Manager->TotalActions = 0;
    Manager->TotalAvailable = 0;
    ResetSelection(Manager);
    // Comes last, so that whatever the action sets off finds the manager already cleared.
    if (Point && !Point->IsBeingDestroyed())
        Point->DoPlayerAction(Manager->OwnerController, Action);
}

namespace
{
// Gives null for an object of another class, which turns the native functions below into no-ops.
AInteractionManager* ManagerOf(UObject* Object)
{
    return Cast<AInteractionManager>(Object);
}

#define MANAGER_NATIVE(Name, Body)                                                                                     \
    void Name(UObject* Object, void*, void*, uint32_t*)                                                                \
    {                                                                                                                  \
        if (AInteractionManager* Manager = ManagerOf(Object))                                                          \
            Body(Manager);                                                                                             \
    }

// Each entry wraps one function above for script. The state is part of the name, so the same event
// leads to different code: checkLeaveDetection rebuilds the records in s_IM_Detect but only
// updates their flags in s_IM_Select.
MANAGER_NATIVE(execPostBeginPlay, BeginInteractionManager)
MANAGER_NATIVE(execs_IM_Detect_BeginState, BeginDetection)
MANAGER_NATIVE(execs_IM_Detect_Tick, TickDetection)
MANAGER_NATIVE(execs_IM_Detect_checkLeaveDetection, RefreshDetectedInteractions)
MANAGER_NATIVE(execs_IM_Select_BeginState, BeginSelection)
MANAGER_NATIVE(execs_IM_Select_Tick, TickSelection)
MANAGER_NATIVE(execs_IM_Select_checkLeaveDetection, RefreshSelectedInteractions)
MANAGER_NATIVE(execs_IM_DO_ACTION_BeginState, PerformSelectedInteraction)
#undef MANAGER_NATIVE

void execs_IM_Detect_addPlayerInteraction(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The argument is read before the manager is checked, and an object that is not an interaction
    // point becomes null, which AddDetectedInteraction refuses.
    auto* Point = Cast<APlayerInteractions>(P.Get<UObject*>());
    AInteractionManager* Manager = ManagerOf(Object);
    const bool bAdded = Manager && AddDetectedInteraction(Manager, Point);
    // Script may pass no result slot. The answer is written as a full 32-bit 0 or 1.
    if (Result)
        *static_cast<uint32_t*>(Result) = bAdded ? 1u : 0u;
}

const FNativeFunctionRow Rows[] = {
    {2117, &execPostBeginPlay, u"AInteractionManager", u"execPostBeginPlay"},
    {2118, &execs_IM_Detect_Tick, u"AInteractionManager", u"execs_IM_Detect_Tick"},
    {2119, &execs_IM_Select_BeginState, u"AInteractionManager", u"execs_IM_Select_BeginState"},
    {2120, &execs_IM_Select_Tick, u"AInteractionManager", u"execs_IM_Select_Tick"},
    {2178, &execs_IM_Detect_BeginState, u"AInteractionManager", u"execs_IM_Detect_BeginState"},
    {2869, &execs_IM_DO_ACTION_BeginState, u"AInteractionManager", u"execs_IM_DO_ACTION_BeginState"},
    {2920, &execs_IM_Detect_addPlayerInteraction, u"AInteractionManager", u"execs_IM_Detect_addPlayerInteraction"},
    {2921, &execs_IM_Detect_checkLeaveDetection, u"AInteractionManager", u"execs_IM_Detect_checkLeaveDetection"},
    {2922, &execs_IM_Select_checkLeaveDetection, u"AInteractionManager", u"execs_IM_Select_checkLeaveDetection"},
};
} // namespace

const FNativeFunctionRow* GetInteractionManagerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
