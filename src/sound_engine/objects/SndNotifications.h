#pragma once
// The notification registries: the voice layers queue notifications for
// the game under the sound lock (Push), the frame pass collects the queues
// under the lock (Collect) and delivers them after it (Deliver), so the
// game's listeners may call the sound engine again.
//
// A registry maps a 32-bit key to a channel: the listeners of the key and
// its queue. Two exist: wave markers (8-byte items) and resource
// notifications (20-byte items), each made on first use.

#include "sound_engine/base/SndContainers.h"

#include <cstdint>

// The items as the producers queue them (their words are the producers').
struct SndWaveMarkerNotice
{
    uint32_t Words[2];
};
struct SndResourceNotice
{
    uint32_t Words[5];
};

// The items of one key taken out of its queue at one frame.
template <class Item>
class SndNotificationList : public CRivoAllocator
{
public:
    SndCountedArray<Item> Items;
};

template <class Item>
class SndNotificationListener
{
public:
    virtual ~SndNotificationListener() = default;
    virtual void OnNotifications(uint32_t Key, const SndNotificationList<Item>& List) = 0;
};

template <class Item>
class SndNotificationRegistry : public CRivoAllocator
{
public:
    using Listener = SndNotificationListener<Item>;
    using Result = SndOrderedMap<uint32_t, SndNotificationList<Item>*>;

    SndNotificationRegistry() = default;
    SndNotificationRegistry(const SndNotificationRegistry&) = delete;
    SndNotificationRegistry& operator=(const SndNotificationRegistry&) = delete;
    ~SndNotificationRegistry()
    {
        for (auto* At = Channels.First(); At; At = Channels.Next(At))
            delete At->Value;
    }

    // The game's side: a listener for a key (its channel made when new).
    bool AddListener(uint32_t Key, Listener* Who)
    {
        if (!Who)
            return false;
        Channel* Found = FindChannel(Key);
        if (!Found)
        {
            Found = new Channel();
            if (!Found || !Channels.Insert(Key, Found))
            {
                delete Found;
                return false;
            }
        }
        return Found->Listeners.Add(Who);
    }

    // Drops a listener; a channel without listeners goes with its queue.
    void RemoveListener(uint32_t Key, Listener* Who)
    {
        auto* At = Channels.Find(Key);
        if (!At)
            return;
        SndCountedArray<Listener*>& Listeners = At->Value->Listeners;
        SndCountedArray<Listener*> Kept;
        for (int32_t Index = 0; Index < Listeners.Num(); ++Index)
            if (Listeners[Index] != Who)
                Kept.Add(Listeners[Index]);
        Kept.MoveTo(Listeners);
        if (Listeners.IsEmpty())
        {
            delete At->Value;
            Channels.Erase(At);
        }
    }

    // Queues an item for the key; false when the key has no channel (the
    // producer reports its own message) or memory fails.
    bool Push(uint32_t Key, const Item& Notice)
    {
        Channel* Found = FindChannel(Key);
        return Found && Found->Queue.Add(Notice);
    }

    // Moves every non-empty queue into a list of the result; null when
    // nothing is queued. Under the sound lock.
    Result* Collect()
    {
        Result* Collected = nullptr;
        for (auto* At = Channels.First(); At; At = Channels.Next(At))
        {
            Channel& Each = *At->Value;
            if (Each.Queue.IsEmpty())
                continue;
            auto* List = new SndNotificationList<Item>();
            if (!Collected)
                Collected = new Result();
            if (!List || !Collected || !Collected->Insert(At->Key, List))
            {
                delete List;
                continue; // kept queued for the next frame
            }
            Each.Queue.MoveTo(List->Items);
        }
        return Collected;
    }

    // Hands each list to its key's listeners, in order, while the key still
    // has its channel; then destroys the lists and the result. Without the
    // sound lock.
    void Deliver(Result* Collected)
    {
        if (!Collected)
            return;
        for (auto* At = Collected->First(); At; At = Collected->Next(At))
        {
            if (Channel* Found = FindChannel(At->Key))
                for (int32_t Index = 0; Index < Found->Listeners.Num(); ++Index)
                    Found->Listeners[Index]->OnNotifications(At->Key, *At->Value);
            delete At->Value;
        }
        delete Collected;
    }

    uint32_t NumChannels() const { return Channels.Num(); }

private:
    struct Channel : CRivoAllocator
    {
        SndCountedArray<Listener*> Listeners;
        SndCountedArray<Item> Queue;
    };

    Channel* FindChannel(uint32_t Key) const
    {
        auto* At = Channels.Find(Key);
        return At ? At->Value : nullptr;
    }

    SndOrderedMap<uint32_t, Channel*> Channels;
};

using SndWaveMarkerRegistry = SndNotificationRegistry<SndWaveMarkerNotice>;
using SndResourceNotificationRegistry = SndNotificationRegistry<SndResourceNotice>;

// The registries, made on first use (null when memory fails), and their end.
SndWaveMarkerRegistry* SndGetWaveMarkerRegistry();
SndResourceNotificationRegistry* SndGetResourceNotificationRegistry();
void SndDestroyNotificationRegistries();
