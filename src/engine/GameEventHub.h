#pragma once
// The game event hub: small notifications between subsystems that do not
// know each other (peers joining, sessions changing, a map change finished).
//
// A poster broadcasts an event, a numeric code and a shared payload, on one
// of four channels. Each channel has eight listener queues; a listener
// subscribes to get one and pops its events at its own pace. A queue is a
// ring of 16 events: when it is full the oldest event is overwritten and the
// queue remembers that it overflowed until the next pop.
//
// Payloads are reference counted and shared by every queue that holds them,
// so posting copies nothing and allocates nothing. The hub has no lock: it
// belongs to the game thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

// Base of every event payload: a reference count after the table of virtual
// operations. The last release deletes the payload through its own
// destructor. Payloads live in the global allocator (tag "new").
class FEventPayload
{
public:
    static void* operator new(size_t Size);
    static void operator delete(void* Block);

    FEventPayload() = default;
    FEventPayload(const FEventPayload&) = delete;
    FEventPayload& operator=(const FEventPayload&) = delete;

    void AddReference() { References.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseReference()
    {
        if (References.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t GetReferenceCount() const { return References.load(std::memory_order_relaxed); }

protected:
    virtual ~FEventPayload() = default;

private:
    std::atomic<int32_t> References{0};
};

// Holds one reference to a payload, or none.
class EventPayloadRef
{
public:
    EventPayloadRef() = default;
    // Takes a reference to Payload (none for null).
    explicit EventPayloadRef(FEventPayload* Payload) { Assign(Payload); }
    EventPayloadRef(const EventPayloadRef& Other) { Assign(Other.Object); }
    EventPayloadRef& operator=(const EventPayloadRef& Other)
    {
        Assign(Other.Object);
        return *this;
    }
    ~EventPayloadRef() { Assign(nullptr); }

    // Adds a reference to the new payload, then releases the old one.
    void Assign(FEventPayload* Payload)
    {
        if (Payload)
            Payload->AddReference();
        FEventPayload* Old = Object;
        Object = Payload;
        if (Old)
            Old->ReleaseReference();
    }
    void Reset() { Assign(nullptr); }

    FEventPayload* Get() const { return Object; }
    bool IsEmpty() const { return Object == nullptr; }

private:
    FEventPayload* Object = nullptr;
};

// The empty payload that posters without data pass.
extern const EventPayloadRef EmptyEventPayload;

struct GameEventEntry
{
    int32_t Code = 0;
    EventPayloadRef Payload;
};

class GameEventQueue
{
public:
    static constexpr int32_t Capacity = 16;

    // Adds the event; a full queue loses its oldest event and marks the overflow.
    void Push(int32_t Code, const EventPayloadRef& Payload);
    // The oldest event into Code and Payload; false (Code 0, Payload
    // untouched) when the queue is empty. Clears the overflow mark.
    bool Pop(int32_t& Code, EventPayloadRef& Payload);
    // Empties the ring without releasing the payloads it still holds.
    void Disable();

    GameEventEntry Entries[Capacity];
    int32_t Head = 0;
    int32_t Tail = 0;
    int32_t Count = 0;
    uint8_t bOverflowed = 0;
    uint8_t bEnabled = 0;
};

class GameEventChannel
{
public:
    static constexpr int32_t QueueCount = 8;

    // Pushes the event to every enabled queue; dropped when none is.
    void Broadcast(int32_t Code, const EventPayloadRef& Payload = EmptyEventPayload);
    // Enables the first free queue and returns its index, or -1 when all are taken.
    int32_t Subscribe();
    // Disables the queue (an index out of range is ignored).
    void Unsubscribe(int32_t Index);
    // The queue of a listener; null for an index out of range.
    GameEventQueue* GetQueue(int32_t Index);
    // Pops from the listener's queue; false for an empty queue or a bad index.
    bool Pop(int32_t Index, int32_t& Code, EventPayloadRef& Payload);

    GameEventQueue Queues[QueueCount];
};

class GameEventHub
{
public:
    static constexpr int32_t ChannelCount = 4;

    GameEventHub() = default;
    GameEventHub(const GameEventHub&) = delete;
    GameEventHub& operator=(const GameEventHub&) = delete;

    // Null for a channel out of range.
    GameEventChannel* GetChannel(int32_t Channel);
    // Broadcast on a channel; nothing for a channel out of range.
    void Broadcast(int32_t Channel, int32_t Code, const EventPayloadRef& Payload = EmptyEventPayload);

    GameEventChannel Channels[ChannelCount];
};

// The one hub, made by the engine's start-up and deleted by its tear-down;
// null outside that span.
extern GameEventHub* GGameEventHub;

// Broadcast on the process-wide hub when it exists.
void PostGameEvent(int32_t Channel, int32_t Code, const EventPayloadRef& Payload = EmptyEventPayload);

// Channel 1 code that the engine posts after every browse that loaded a map.
inline constexpr int32_t GameEvent_BrowseFinished = 25;
