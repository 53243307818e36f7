/*
 * Runs a pawn's numbered actions through a table of handlers, one per range of fifty ids, and
 * decides on which machine an action is queued. The queueing calls append the id to a per-pawn
 * list, run it at once through DispatchAction and remember it, so that a repeated request can be
 * ignored. ChangeAction and ServerChangeAction choose the list by authority and by who controls
 * the pawn. The pack and unpack pair turns such a list into one 64-bit number and back.
 */
#include "pawn/actions/ActionDispatch.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnEvents.h"

namespace
{
FPawnActionHandler Handlers[int32_t(EActionRange::Count)] = {};

// Action 151 gives 151 / 50 = 3, which is Range150. The early return also catches negative ids:
// -60 / 50 would be -1, an index before the table.
EActionRange RangeOf(int32_t ActionId)
{
    if (ActionId < 50)
        return EActionRange::Range0;
    return EActionRange(ActionId / 50);
}

void QueueOn(APawn* Pawn, int32_t* List, int32_t& Count, int32_t ActionId)
{
    // An action that finds the list full is neither run nor remembered, so LastQueuedAction
    // doesn't block a later request for the same id.
    if (Count >= PawnActionListSize)
        return;
    List[Count++] = ActionId;
    DispatchAction(Pawn, ActionId);
    Pawn->LastQueuedAction = ActionId;
}

void NoteActionTiming(APawn* Pawn)
{
    if (Pawn->LevelTimeSeconds() > Pawn->LastPhysicsTime)
        Pawn->MoveFlags |= MoveFlag_ActionAheadOfPhysics;
    else
        Pawn->MoveFlags &= ~MoveFlag_ActionAheadOfPhysics;
}

bool HasAuthority(const AController* Controller)
{
    return Controller->msNetwork.Role == ROLE_Authority;
}
} // namespace

void SetActionHandler(EActionRange Range, FPawnActionHandler Handler)
{
    Handlers[int32_t(Range)] = Handler;
}

FPawnActionHandler GetActionHandler(EActionRange Range)
{
    return Handlers[int32_t(Range)];
}

void DispatchAction(APawn* Pawn, int32_t ActionId)
{
    // A pending reset is carried out before any other action. The recursion goes one level deep,
    // since id 0 fails this test.
    if (ActionId != 0 && (Pawn->PawnFlags & PawnFlag_ResetPending))
        DispatchAction(Pawn, 0);
    // Set before the handler runs, so a handler may replace it, as a rolling landing does with 0.
    // Ids of 400 and up are recorded here but run nothing.
    Pawn->CurrentAction = ActionId;
    if (ActionId >= PawnActionCount)
        return;
    if (FPawnActionHandler Handler = Handlers[int32_t(RangeOf(ActionId))])
        Handler(Pawn, ActionId);
}

void TryDispatchAction(APawn* Pawn, int32_t ActionId)
{
    if (Pawn->Health < 0 || (Pawn->ActorFlags & (AF_DeleteMe | AF_OutsideLists)))
        return;
    DispatchAction(Pawn, ActionId);
}

void QueueAuthorityAction(APawn* Pawn, int32_t ActionId)
{
    QueueOn(Pawn, Pawn->AuthorityActions, Pawn->AuthorityActionCount, ActionId);
}

void QueueClientAction(APawn* Pawn, int32_t ActionId)
{
    // QueueOn needs an int32_t reference, so the count goes through a local and is written back
    // afterwards.
    int32_t Count = int32_t(Pawn->ActionCount);
    QueueOn(Pawn, Pawn->ActionValues, Count, ActionId);
    Pawn->ActionCount = uint32_t(Count);
}

void CancelQueuedActions(APawn* Pawn)
{
    Pawn->MoveFlags &= ~MoveFlag_ActionRunning;
    Pawn->AuthorityActionCount = 0;
    if (AController* Controller = Pawn->Controller)
        Controller->CopyServerControl();
}

void ChangeAction(APawn* Pawn, int32_t ActionId, bool bForce)
{
    AController* Controller = Pawn->Controller;
    if (!Controller)
        return;
    if (ActionId == Pawn->LastQueuedAction && !bForce)
        return;
    const bool ServerDriven = Controller->ControlledByServer();
    // Action 151 is queued by the authority even when the controller isn't local. Without
    // authority it goes on to the local path, unless the server drives the pawn.
    if (ServerDriven || ActionId == 151)
    {
        if (HasAuthority(Controller))
        {
            QueueAuthorityAction(Pawn, ActionId);
            NoteActionTiming(Pawn);
            return;
        }
        if (ServerDriven)
            return;
    }
    if (!Controller->IsLocalController())
        return;
    NoteActionTiming(Pawn);
    if (HasAuthority(Controller))
        QueueAuthorityAction(Pawn, ActionId);
    else
        QueueClientAction(Pawn, ActionId);
}

void ServerChangeAction(APawn* Pawn, int32_t ActionId, bool bForce)
{
    AController* Controller = Pawn->Controller;
    if (!Controller)
        return;
    // A client's request: an id outside the actions would overflow the
    // nine bits each id takes on the wire.
    if (ActionId < 0 || ActionId >= PawnActionCount)
        return;
    if (ActionId == Pawn->LastQueuedAction && !bForce)
        return;
    if (Controller->ControlledByServer())
    {
        if (HasAuthority(Controller))
            QueueAuthorityAction(Pawn, ActionId);
        return;
    }
    // The server runs the action itself first; a remote owner is then told to run it too.
    QueueAuthorityAction(Pawn, ActionId);
    if (!Controller->IsLocalController())
        PawnEvents::ServerCallExecuteActionOnClient(Pawn, ActionId);
}

void ServerCallExecuteActionOnClient(APawn* Pawn, int32_t ActionId)
{
    DispatchAction(Pawn, ActionId);
}

uint64_t PackActions(const int32_t* Actions, int32_t Count)
{
    uint64_t Packed = 0;
    // Ids 18 and 19 pack to 18 + 19 * 512 = 9746. Six ids fill 54 of the 64 bits.
    for (int32_t I = 0; I < Count && I < PawnActionListSize; ++I)
        Packed |= uint64_t(uint32_t(Actions[I]) & 0x1FFu) << (9 * I);
    return Packed;
}

void UnpackActions(uint64_t Packed, int32_t Count, int32_t* OutActions)
{
    // The count must come separately, because id 0 is a real action and looks like an empty slot.
    // Entries past it are left untouched.
    for (int32_t I = 0; I < Count && I < PawnActionListSize; ++I)
        OutActions[I] = int32_t((Packed >> (9 * I)) & 0x1FFu);
}
