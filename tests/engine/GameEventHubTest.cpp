// The game event hub: subscription, broadcast, overflow of a full queue,
// popping, and the sharing of reference-counted payloads.

#include "engine/GameEventHub.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A payload that counts its deletions.
class FCountedPayload : public FEventPayload
{
public:
    // Passing no counter leaves deletions uncounted. A counter that is passed must outlive the
    // payload, because the destructor writes through the pointer.
    explicit FCountedPayload(int32_t InValue, int32_t* InDeleted = nullptr) : Value(InValue), Deleted(InDeleted) {}
    int32_t Value;

protected:
    // Protected, so a test can neither put a payload on the stack nor delete one directly. It goes
    // only when its last reference is released, which is what the counter measures.
    ~FCountedPayload() override
    {
        if (Deleted)
            ++*Deleted;
    }

private:
    int32_t* Deleted;
};

int32_t ValueOf(const EventPayloadRef& Ref)
{
    // The cast is unchecked and holds because every payload these tests post is an
    // FCountedPayload. An empty holder gives -1, a value no test stores.
    return Ref.Get() ? static_cast<FCountedPayload*>(Ref.Get())->Value : -1;
}

} // namespace

TEST(GameEventHub, SubscriptionsTakeQueuesInOrderUpToEight)
{
    auto Hub = std::make_unique<GameEventHub>();
    GameEventChannel* Channel = Hub->GetChannel(1);
    ASSERT_NE(Channel, nullptr);
    for (int32_t I = 0; I < GameEventChannel::QueueCount; ++I)
        EXPECT_EQ(Channel->Subscribe(), I);
    EXPECT_EQ(Channel->Subscribe(), -1);

    // A freed queue is taken again, and starts empty.
    Channel->Broadcast(7);
    // The broadcast just before put an event in queue 3, so the count of 0 shows that
    // unsubscribing emptied it, not that it was never used.
    Channel->Unsubscribe(3);
    EXPECT_EQ(Channel->GetQueue(3)->Count, 0);
    EXPECT_EQ(Channel->Subscribe(), 3);

    // Bad channels and queues are refused quietly.
    EXPECT_EQ(Hub->GetChannel(-1), nullptr);
    EXPECT_EQ(Hub->GetChannel(GameEventHub::ChannelCount), nullptr);
    EXPECT_EQ(Channel->GetQueue(8), nullptr);
    // This call and the broadcast to channel 9 have no result to compare; they pass by returning
    // without a crash.
    Channel->Unsubscribe(-5);
    Hub->Broadcast(9, 1);
    // Starts at 99 so that the 0 afterwards proves a refused Pop still writes the code.
    int32_t Code = 99;
    EventPayloadRef Out;
    EXPECT_FALSE(Channel->Pop(42, Code, Out));
    EXPECT_EQ(Code, 0);
}

TEST(GameEventHub, BroadcastReachesOnlyEnabledQueuesOfTheChannel)
{
    auto Hub = std::make_unique<GameEventHub>();
    const int32_t First = Hub->GetChannel(2)->Subscribe();
    const int32_t Second = Hub->GetChannel(2)->Subscribe();
    const int32_t Other = Hub->GetChannel(3)->Subscribe();

    Hub->Broadcast(2, 11);
    Hub->Broadcast(0, 12); // nobody listens on channel 0: dropped

    int32_t Code = 0;
    EventPayloadRef Payload;
    for (int32_t Index : {First, Second})
    {
        ASSERT_TRUE(Hub->GetChannel(2)->Pop(Index, Code, Payload));
        EXPECT_EQ(Code, 11);
        EXPECT_TRUE(Payload.IsEmpty());
        // The second Pop fails because each subscribed queue got the event exactly once.
        EXPECT_FALSE(Hub->GetChannel(2)->Pop(Index, Code, Payload));
    }
    EXPECT_FALSE(Hub->GetChannel(3)->Pop(Other, Code, Payload));
    // First and Second took queues 0 and 1, so queue 2 is one nobody subscribed to, and the
    // broadcast must have passed it by.
    EXPECT_EQ(Hub->GetChannel(2)->GetQueue(2)->Count, 0);
}

TEST(GameEventHub, AFullQueueOverwritesItsOldestEvent)
{
    auto Hub = std::make_unique<GameEventHub>();
    GameEventChannel& Channel = *Hub->GetChannel(1);
    const int32_t Index = Channel.Subscribe();
    int32_t Deleted = 0;
    // A queue holds 16 events, so the 17th displaces event 1. The temporary holder lets go at the
    // end of each statement, leaving the queue as the payload's only owner.
    for (int32_t Event = 1; Event <= 17; ++Event)
        Channel.Broadcast(Event, EventPayloadRef(new FCountedPayload(Event, &Deleted)));

    GameEventQueue& Queue = *Channel.GetQueue(Index);
    EXPECT_EQ(Queue.Count, 16);
    EXPECT_EQ(Queue.bOverflowed, 1);
    EXPECT_EQ(Deleted, 1); // event 1's payload went with it

    int32_t Code = 0;
    EventPayloadRef Payload;
    ASSERT_TRUE(Channel.Pop(Index, Code, Payload));
    EXPECT_EQ(Code, 2);
    EXPECT_EQ(ValueOf(Payload), 2);
    // One successful Pop is enough to clear the overflow mark.
    EXPECT_EQ(Queue.bOverflowed, 0);
    for (int32_t Expected = 3; Expected <= 17; ++Expected)
    {
        ASSERT_TRUE(Channel.Pop(Index, Code, Payload));
        EXPECT_EQ(Code, Expected);
        EXPECT_EQ(ValueOf(Payload), Expected);
    }
    // Empty: false, code 0, the holder keeps what it had.
    Code = 5;
    EXPECT_FALSE(Channel.Pop(Index, Code, Payload));
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(ValueOf(Payload), 17);
    // Each Pop replaced the holder's previous payload and so deleted it: event 1 by overflow and 2
    // to 16 by replacement make 16, and this reset releases the 17th.
    Payload.Reset();
    EXPECT_EQ(Deleted, 17);

    // The ring keeps working past its wrap point.
    for (int32_t Event = 100; Event < 140; ++Event)
    {
        // One event goes in and one comes out per step, so 40 steps carry the positions round the
        // 16 slots more than twice.
        Channel.Broadcast(Event);
        ASSERT_TRUE(Channel.Pop(Index, Code, Payload));
        EXPECT_EQ(Code, Event);
    }
}

TEST(GameEventHub, PayloadsAreSharedAndDeletedWithTheirLastReference)
{
    // Declared outside the block because the hub's destruction at its end deletes a payload that
    // still writes to this counter.
    int32_t Deleted = 0;
    {
        auto Hub = std::make_unique<GameEventHub>();
        GameEventChannel& Channel = *Hub->GetChannel(3);
        const int32_t Queues[] = {Channel.Subscribe(), Channel.Subscribe(), Channel.Subscribe()};
        FCountedPayload* Raw = new FCountedPayload(42, &Deleted);
        EventPayloadRef Poster(Raw);
        Channel.Broadcast(21, Poster);
        EXPECT_EQ(Raw->GetReferenceCount(), 4); // the poster and three queues

        int32_t Code = 0;
        EventPayloadRef Listener;
        ASSERT_TRUE(Channel.Pop(Queues[0], Code, Listener));
        EXPECT_EQ(Listener.Get(), Raw);
        EXPECT_EQ(Raw->GetReferenceCount(), 4); // moved from the queue to the listener
        Listener.Reset();
        Poster.Reset();
        // Two queues still hold the payload after the listener and the poster have let go.
        EXPECT_EQ(Deleted, 0);
        ASSERT_TRUE(Channel.Pop(Queues[1], Code, Listener));
        Listener.Reset();
        EXPECT_EQ(Deleted, 0);

        // The last queue lets go by being overwritten 16 times over.
        for (int32_t I = 0; I < GameEventQueue::Capacity; ++I)
            Channel.Broadcast(1);
        // The third queue held the payload as its only event: 15 broadcasts fill the free slots
        // and the 16th overwrites it.
        EXPECT_EQ(Deleted, 1);

        // A payload left in a queue goes with the hub.
        Channel.Broadcast(2, EventPayloadRef(new FCountedPayload(7, &Deleted)));
        EXPECT_EQ(Deleted, 1);
    }
    EXPECT_EQ(Deleted, 2);
}

TEST(GameEventHub, HoldersCopyAndAssignSafely)
{
    int32_t Deleted = 0;
    FCountedPayload* Raw = new FCountedPayload(3, &Deleted);
    EventPayloadRef A(Raw);
    EventPayloadRef B(A);
    EXPECT_EQ(Raw->GetReferenceCount(), 2);
    B = B; // self-assignment keeps the reference
    EXPECT_EQ(Raw->GetReferenceCount(), 2);
    A = EmptyEventPayload;
    EXPECT_EQ(Raw->GetReferenceCount(), 1);
    // Raw dangles from here on, so only the counter may be checked.
    B = EventPayloadRef();
    EXPECT_EQ(Deleted, 1);
}

TEST(GameEventHub, PostingWithoutAHubDoesNothing)
{
    // The pointer is global, so each test that sets it must put it back to null.
    ASSERT_EQ(GGameEventHub, nullptr);
    PostGameEvent(1, GameEvent_BrowseFinished);
    GameEventHub Hub;
    GGameEventHub = &Hub;
    const int32_t Index = Hub.GetChannel(1)->Subscribe();
    PostGameEvent(1, GameEvent_BrowseFinished);
    // Cleared before the local hub goes out of scope. The event is already queued, so it can still
    // be popped through Hub itself.
    GGameEventHub = nullptr;
    int32_t Code = 0;
    EventPayloadRef Payload;
    EXPECT_TRUE(Hub.GetChannel(1)->Pop(Index, Code, Payload));
    EXPECT_EQ(Code, GameEvent_BrowseFinished);
}
