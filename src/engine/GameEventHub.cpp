// The game event hub's queues and channels.

#include "engine/GameEventHub.h"

#include "core/Memory.h"

#include <new>

// Passes coded events from posters to listeners that poll for them. PostGameEvent goes through the
// hub to one channel, which pushes the event into each enabled queue, and a listener pops with the
// index it got from Subscribe. Each queue entry holds its own reference, so a payload lives until
// the last holder lets go. A missing hub or a bad index is ignored without an error.
const EventPayloadRef EmptyEventPayload;
GameEventHub* GGameEventHub = nullptr;

void* FEventPayload::operator new(size_t Size)
{
    void* Block = AllocateMemory(Size, u"new");
    // An operator new that may throw must not return null, or the constructor would run on a null
    // object.
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void FEventPayload::operator delete(void* Block)
{
    FreeMemory(Block);
}

void GameEventQueue::Push(int32_t Code, const EventPayloadRef& Payload)
{
    // Head equals Tail both when the ring is empty and when it is full, so only Count tells them
    // apart. With both at 3 and Count at 16, slot 3 is overwritten and both move to 4.
    const bool Full = Count == Capacity;
    if (Full)
        Entries[Head].Payload.Reset();
    Entries[Tail].Code = Code;
    Entries[Tail].Payload = Payload;
    Tail = (Tail + 1) % Capacity;
    if (!Full)
        ++Count;
    else
    {
        Head = (Head + 1) % Capacity;
        bOverflowed = 1;
    }
}

bool GameEventQueue::Pop(int32_t& Code, EventPayloadRef& Payload)
{
    if (Count == 0)
    {
        Code = 0;
        return false;
    }
    GameEventEntry& Entry = Entries[Head];
    Code = Entry.Code;
    Payload = Entry.Payload;
    // Without this the ring would keep the payload alive until the slot is used again.
    Entry.Payload.Reset();
    --Count;
    Head = (Head + 1) % Capacity;
    bOverflowed = 0;
    return true;
}

// Payloads left in the slots keep their references until a later Push overwrites them or the queue
// is destroyed.
void GameEventQueue::Disable()
{
    bEnabled = 0;
    Head = 0;
    Tail = 0;
    Count = 0;
}

void GameEventChannel::Broadcast(int32_t Code, const EventPayloadRef& Payload)
{
    for (GameEventQueue& Queue : Queues)
        if (Queue.bEnabled)
            Queue.Push(Code, Payload);
}

int32_t GameEventChannel::Subscribe()
{
    // The lowest free index is handed out again after Unsubscribe, so a listener must forget its
    // index once it has unsubscribed.
    for (int32_t I = 0; I < QueueCount; ++I)
        if (!Queues[I].bEnabled)
        {
            Queues[I].bEnabled = 1;
            return I;
        }
    return -1;
}

void GameEventChannel::Unsubscribe(int32_t Index)
{
    if (GameEventQueue* Queue = GetQueue(Index))
        Queue->Disable();
}

GameEventQueue* GameEventChannel::GetQueue(int32_t Index)
{
    return Index >= 0 && Index < QueueCount ? &Queues[Index] : nullptr;
}

bool GameEventChannel::Pop(int32_t Index, int32_t& Code, EventPayloadRef& Payload)
{
    GameEventQueue* Queue = GetQueue(Index);
    if (!Queue)
    {
        Code = 0;
        return false;
    }
    return Queue->Pop(Code, Payload);
}

GameEventChannel* GameEventHub::GetChannel(int32_t Channel)
{
    return Channel >= 0 && Channel < ChannelCount ? &Channels[Channel] : nullptr;
}

void GameEventHub::Broadcast(int32_t Channel, int32_t Code, const EventPayloadRef& Payload)
{
    if (GameEventChannel* Target = GetChannel(Channel))
        Target->Broadcast(Code, Payload);
}

void PostGameEvent(int32_t Channel, int32_t Code, const EventPayloadRef& Payload)
{
    if (GGameEventHub)
        GGameEventHub->Broadcast(Channel, Code, Payload);
}
