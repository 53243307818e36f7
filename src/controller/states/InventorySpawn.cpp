/*
 * Replaces a controller's inventory manager and turns interaction codes into either a request to
 * that manager or an action with a state change. A mercenary's mine drop uses both:
 * HandleInteractionRequest starts the animation state, and that state's CtrlSeqAnimEnd body passes
 * the code to the manager when the animation ends. Requests look the manager up at the moment they
 * are made; with no manager they do nothing, though the state changes still go ahead.
 */
#include "controller/states/InventorySpawn.h"

#include "controller/core/StateBodyNatives.h"
#include "controller/core/StateMachine.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeTables.h"

#include <iterator>

namespace InventorySpawn
{
AActor* SpawnInventory(AController* Controller)
{
    if (!Controller || !Controller->OwningLevel)
        return nullptr;
    ULevel* Level = Controller->OwningLevel;
    // A controller without the member to keep its manager in is found again
    // by ownership: its old manager goes all the same, so bodies given to it
    // never pile up managers.
    UObject** Slot = ScriptMembers::ObjectMember(Controller, u"MyInventoryManager");
    // The old manager goes before the new one spawns, so a lookup by ownership does not have two
    // to choose from.
    if (AInventoryManager* Old = InventoryManagerOf(Controller))
        Level->DestroyLevelActor(Old);
    // Whatever reads the slot during the spawn finds null and not the destroyed manager.
    if (Slot)
        *Slot = nullptr;
    AActor* Manager = Level->SpawnActorOfClass(AInventoryManager::StaticClass(), FName(),
                                               Controller->msPosition.Location, Controller->msPosition.Rotation,
                                               nullptr, 0, Controller, Controller->Instigator);
    if (Slot)
        *Slot = Manager;
    // The torch is handed over only here, so the controller must already have its pawn when the
    // manager is spawned.
    if (auto* Held = Cast<AInventoryManager>(Manager); Held && Controller->Pawn)
        if (UObject** Torch = ScriptMembers::ObjectMember(Controller->Pawn, u"TorchLight"))
            *Torch = Held->myTorch;
    return Manager;
}

namespace
{
void InventoryRequest(AController* C, int32_t Code)
{
    if (AInventoryManager* Manager = InventoryManagerOf(C))
        Manager->HandleActionEvent(Code);
}

// The mine drop's animations end on the base channel's root node; the
// server's copy of a client-driven player waits for the client's word.
bool IsDropMineEnd(AController* C, const FStateEventArgs& Args)
{
    return C->msNetwork.RemoteRole != ROLE_AutonomousProxy && C->Pawn && Args.Channel == 0 &&
           Args.NodeName == FName(u"RootNode");
}

// Codes 1 and 2: a spy's request to its inventory, a mercenary's mine drop and its end.
void MineStep(AController* C, int32_t Code, int32_t Action, const char16_t* State)
{
    if (C->IsSpy == 1)
    {
        InventoryRequest(C, Code);
        return;
    }
    // Code is not sent on this path; the animation end bodies send it later as a literal 1 or 2.
    SendChangeAction(C, Action, false);
    SendChangeState(C, State);
}

// Leaves the state alone: code 2, through MineStep, is what leads on to MercDropMineEnd.
bool MercDropMine_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (IsDropMineEnd(C, Args))
        InventoryRequest(C, 1);
    return false;
}

bool MercDropMineEnd_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (!IsDropMineEnd(C, Args))
        return false;
    InventoryRequest(C, 2);
    SendChangeState(C, u"MercWalking");
    return false;
}

void execSpawnInventory(UObject* Object, void*, void*, uint32_t*)
{
    SpawnInventory(Cast<AController>(Object));
}

// The same bodies are reachable by native number here and by state and event in StateRows, so a
// change to one serves both routes.
const FNativeFunctionRow Rows[] = {
    {1389, &execSpawnInventory, u"AController", u"execSpawnInventory"},
    {2439, &execSeqEndStateBody<&MercDropMine_CtrlSeqAnimEnd>, u"AController", u"execMercDropMine_CtrlSeqAnimEnd"},
    {2440, &execSeqEndStateBody<&MercDropMineEnd_CtrlSeqAnimEnd>, u"AController",
     u"execMercDropMineEnd_CtrlSeqAnimEnd"},
};

const FStateBodyRow StateRows[] = {
    {u"MercDropMine", EStateEvent::CtrlSeqAnimEnd, &MercDropMine_CtrlSeqAnimEnd},
    {u"MercDropMineEnd", EStateEvent::CtrlSeqAnimEnd, &MercDropMineEnd_CtrlSeqAnimEnd},
};
} // namespace

// The result does not tell whether anything was done: a null controller and an unknown code also
// give true.
bool HandleInteractionRequest(AController* C, uint8_t Code)
{
    if (!C)
        return true;
    const bool bSpy = C->IsSpy == 1;
    switch (Code)
    {
    case 1: MineStep(C, 1, 21, u"MercDropMine"); break;
    case 2: MineStep(C, 2, 22, u"MercDropMineEnd"); break;
    // A spy's code 3 reaches the manager as 4, also when it has no pawn; a mercenary's stays 3.
    case 3:
        if (!bSpy)
            InventoryRequest(C, 3);
        else if (C->Pawn && C->Pawn->msPhysics.Physics == PawnPhysics::Walking && C->Pawn->WeaponLoaded == 1)
            SendChangeAction(C, 23, true);
        else
            InventoryRequest(C, 4);
        break;
    case 6: SendChangeAction(C, 250, true); break;
    default: break;
    }
    return true;
}

const FStateBodyRow* GetStateRows(int32_t& Count)
{
    Count = int32_t(std::size(StateRows));
    return StateRows;
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Rows));
    return Rows;
}
} // namespace InventorySpawn
