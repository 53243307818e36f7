// The typed state queue: which queued states a new one replaces, and when
// it is not queued at all.

#include "engine/records/TypedStateQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<int32_t> Entries(const FTypedStateQueue& Queue)
{
    return std::vector<int32_t>(Queue.Entries.begin(), Queue.Entries.end());
}

struct FPushCase
{
    std::vector<int32_t> Queued;
    int32_t Current;
    bool Superseded;
    int32_t Pushed;
    std::vector<int32_t> After;
    bool SupersededAfter;
};

TEST(TypedStateQueueTest, PushesReplaceQueuedStatesByType)
{
    const FPushCase Cases[] = {
        // A connection state while a type-2 state waits becomes index 5 and
        // clears types 1 to 5.
        {{6, 2, 7, 5, 8}, 0, false, 1, {5}, false},
        // The same state shown and not superseded: nothing queued; superseded: queued.
        {{}, 6, false, 6, {}, false},
        {{}, 6, true, 6, {6}, true},
        // Type 5 replaces queued type-5 states without marking the shown type-4 one.
        {{8, 9}, 7, false, 8, {8}, false},
        // Type 3 removes type 5 with the supersede option: the shown type-5 state is marked.
        {{9, 6}, 8, false, 6, {6}, true},
        // A connection state shown: another connection state is not queued.
        {{}, 2, false, 3, {}, false},
        {{}, 5, false, 1, {}, false},
        // Type 0 clears the mark and queues.
        {{}, 6, true, 0, {0}, false},
        // The head's type decides: a type-4 state queues behind a type-3
        // one, but not while a type-3 state is shown.
        {{6}, 0, false, 7, {6, 7}, false},
        {{6}, 6, false, 7, {6}, false},
        // Indices outside the table are refused.
        {{1}, 0, false, 10, {1}, false},
        {{1}, 0, false, -1, {1}, false},
    };
    for (const FPushCase& Case : Cases)
    {
        SCOPED_TRACE(int32_t(&Case - Cases));
        FTypedStateQueue Queue;
        for (int32_t Index : Case.Queued)
            Queue.Entries.AddItem(Index);
        Queue.CurrentState = Case.Current;
        Queue.CurrentSuperseded = Case.Superseded;
        PushTypedStateIndex(Case.Pushed, Queue);
        EXPECT_EQ(Entries(Queue), Case.After);
        EXPECT_EQ(Queue.CurrentSuperseded, Case.SupersededAfter);
    }
}

TEST(TypedStateQueueTest, TakingAndFinishingMoveTheCurrentState)
{
    FTypedStateQueue Queue;
    PushTypedStateIndex(6, Queue);
    PushTypedStateIndex(7, Queue);
    EXPECT_TRUE(Queue.IsReady());
    EXPECT_TRUE(HasTypedState(Queue, 4));
    EXPECT_FALSE(HasTypedState(Queue, 5));
    EXPECT_EQ(Queue.TakeHead(), 6);
    EXPECT_EQ(Entries(Queue), (std::vector<int32_t>{7}));
    RemoveTypedStates(Queue, 3, true);
    EXPECT_TRUE(Queue.CurrentSuperseded);
    Queue.FinishCurrent();
    EXPECT_EQ(Queue.CurrentState, 0);
    EXPECT_FALSE(Queue.CurrentSuperseded);
    EXPECT_EQ(Queue.TakeHead(), 7);
    EXPECT_FALSE(Queue.IsReady());
    EXPECT_EQ(Queue.TakeHead(), 0);
}

} // namespace
