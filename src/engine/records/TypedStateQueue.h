#pragma once
// The typed state queue: online and network events that arrive while the
// menus are not active queue the index of a typed state, which the loading
// and menu screens later take from the head, show and finish. A state's type
// decides which queued states a new one replaces and whether it is queued
// at all.

#include "core/Array.h"

#include <cstdint>

inline constexpr int32_t TypedStateCount = 10;

// The type of a typed state index; 0 for an index outside the table.
int32_t TypedStateType(int32_t Index);

class FTypedStateQueueBase
{
public:
    virtual ~FTypedStateQueueBase() { Entries.Empty(); }
    // Whether a state waits to be shown.
    virtual bool IsReady() = 0;
    // The per-frame step of the screens that show the states.
    virtual void Update() = 0;

    TArray<int32_t> Entries;  // table indices, the head first
    int32_t CurrentState = 0; // the index being shown; 0 (type 0) when none
    bool CurrentSuperseded = false;
};

class FTypedStateQueue final : public FTypedStateQueueBase
{
public:
    bool IsReady() override { return Entries.Num() > 0; }
    // Showing a state is the screens' work; they drive the queue through
    // TakeHead and FinishCurrent, so the queue itself has nothing to step.
    void Update() override {}

    // The head becomes the current state (0 when the queue is empty).
    int32_t TakeHead();
    // The current state is done.
    void FinishCurrent();
};

void PushTypedStateIndex(int32_t Index, FTypedStateQueueBase& Queue);
// Removes every entry of the type (tail to head, the others keep their
// order); with Supersede, marks the current state when it has that type.
void RemoveTypedStates(FTypedStateQueueBase& Queue, int32_t Type, bool Supersede);
bool HasTypedState(const FTypedStateQueueBase& Queue, int32_t Type);

// The process's queue.
FTypedStateQueue& GetTypedStateQueue();
