/*
 * Decides which queued states survive when a new one arrives and whether the new one is queued.
 * Pushing first removes entries by type, then compares the next state with the one being shown;
 * TakeHead and FinishCurrent move the current state on.
 */
#include "engine/records/TypedStateQueue.h"

namespace
{
// The type of each table entry.
constexpr int32_t StateTypes[TypedStateCount] = {0, 1, 1, 1, 1, 2, 3, 4, 5, 5};
} // namespace

int32_t TypedStateType(int32_t Index)
{
    return Index >= 0 && Index < TypedStateCount ? StateTypes[Index] : 0;
}

void RemoveTypedStates(FTypedStateQueueBase& Queue, int32_t Type, bool Supersede)
{
    // Backwards, so a removal does not shift entries still to be visited.
    for (int32_t I = Queue.Entries.Num() - 1; I >= 0; --I)
        if (TypedStateType(Queue.Entries[I]) == Type)
            Queue.Entries.Remove(I);
    if (Supersede && Type == TypedStateType(Queue.CurrentState))
        Queue.CurrentSuperseded = true;
}

bool HasTypedState(const FTypedStateQueueBase& Queue, int32_t Type)
{
    for (int32_t Index : Queue.Entries)
        if (TypedStateType(Index) == Type)
            return true;
    return false;
}

void PushTypedStateIndex(int32_t Index, FTypedStateQueueBase& Queue)
{
    // An index outside the table would be shown from outside it: refused.
    if (Index < 0 || Index >= TypedStateCount)
        return;
    int32_t Type = TypedStateType(Index);
    const int32_t CurrentType = TypedStateType(Queue.CurrentState);
    switch (Type)
    {
    case 0: Queue.CurrentSuperseded = false; break;
    case 1:
        // A type 1 state arriving while a type 2 waits is turned into index 5, of type 2. With [5,
        // 8] queued, pushing 1 removes both and leaves [5].
        if (!HasTypedState(Queue, 2))
            break;
        Index = 5;
        Type = 2;
        [[fallthrough]];
    case 2:
        RemoveTypedStates(Queue, 1, false);
        RemoveTypedStates(Queue, 2, false);
        for (int32_t Superseded : {3, 4, 5})
            RemoveTypedStates(Queue, Superseded, true);
        break;
    case 3:
    case 4:
        RemoveTypedStates(Queue, Type, false);
        RemoveTypedStates(Queue, 5, true);
        break;
    case 5: RemoveTypedStates(Queue, 5, false); break;
    default: break;
    }
    // If entries remain, the head is shown next, so its type is the one compared.
    if (Queue.Entries.Num())
        Type = TypedStateType(Queue.Entries[0]);
    const bool BothConnection = (Type == 1 || Type == 2) && (CurrentType == 1 || CurrentType == 2);
    // Removals above stand even when the index is dropped here: with 3 showing and nothing queued,
    // pushing 5 adds nothing.
    if (BothConnection || (!Queue.CurrentSuperseded && CurrentType == Type))
        return;
    Queue.Entries.AddItem(Index);
}

int32_t FTypedStateQueue::TakeHead()
{
    // Cleared because the mark belonged to the previous state.
    CurrentSuperseded = false;
    CurrentState = 0;
    if (Entries.Num())
    {
        CurrentState = Entries[0];
        Entries.Remove(0);
    }
    return CurrentState;
}

void FTypedStateQueue::FinishCurrent()
{
    CurrentState = 0;
    CurrentSuperseded = false;
}

FTypedStateQueue& GetTypedStateQueue()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* Queue = new FTypedStateQueue();
    return *Queue;
}
