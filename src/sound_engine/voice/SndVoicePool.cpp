/*
 * Keeps a sorted list of voice requests and decides which of them sound within a total budget and
 * budgets per group. Add only queues an entry as waiting; Arbitrate later starts, silences or ends
 * entries through the callback table, which has to be set first. Entries that Arbitrate ends stay
 * in the list until Update, IsPlaying or Stop frees them, so a caller must drop its pointer once
 * one of the first two returns 0 or after calling Stop. Each level change takes the entry out and
 * places it again, since Arbitrate relies on the list order.
 */
#include "sound_engine/voice/SndVoicePool.h"

#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <new>

namespace
{
// An entry exactly at this level already counts as quiet, but it is only dropped if its QuietDrop
// is set.
constexpr SndReal QuietLevel = -48 * SndRealOne;
}

SndVoicePool::~SndVoicePool()
{
    // Shutdown releases the budgets but leaves the entries, so they are freed here, without any
    // Stop callback.
    Shutdown();
    while (First)
        Remove(First);
}

int32_t SndVoicePool::Init(const SndVoiceCallbacks* Table, uint32_t VoiceCount)
{
    // One group with the same limit as the total, so the group check never refuses more than the
    // total check does.
    return SetCallbacks(Table, VoiceCount, &VoiceCount, 1);
}

int32_t SndVoicePool::SetCallbacks(const SndVoiceCallbacks* Table, uint32_t Total, const uint32_t* Limits,
                                   uint32_t GroupTotal)
{
    // These callbacks are called without a null test later on, so a table that lacks one is
    // refused. Group may be null and is tested in Add.
    if (!Table || !Table->Start || !Table->Stop || !Table->Update || !Table->Pause || !Table->Resume ||
        !Table->PlayTime || !Table->IsPlaying || !Table->IsLooping)
        return 0;
    Callbacks = Table;
    Initialised = 1;
    return SetBudgets(Total, Limits, GroupTotal);
}

int32_t SndVoicePool::SetBudgets(uint32_t Total, const uint32_t* Limits, uint32_t GroupTotal)
{
    // Budgets can only change while the pool holds no entries.
    if (Count)
        return 0;
    SND_fn_vFreeSnd(Groups);
    Groups = nullptr;
    GroupCount = 0;
    if (GroupTotal)
    {
        Groups = static_cast<FGroup*>(SND_fn_pvMallocSnd(sizeof(FGroup) * GroupTotal));
        if (!Groups)
            return 0;
        // Without Limits each group may use the whole total. With Total 8 and two groups, both get
        // 8 and only the total restrains them.
        for (uint32_t Index = 0; Index < GroupTotal; ++Index)
            Groups[Index] = FGroup{Limits ? Limits[Index] : Total, 0};
        GroupCount = GroupTotal;
    }
    TotalBudget = Total;
    return 1;
}

void SndVoicePool::Shutdown()
{
    if (!Initialised)
        return;
    SND_fn_vFreeSnd(Groups);
    Groups = nullptr;
    GroupCount = 0;
    Initialised = 0;
}

// Each conditional picks the neighbour's link or, at an end of the list, First or Last. Count
// drops here and rises in Place, so a pair of the two calls leaves it unchanged.
void SndVoicePool::Unlink(SndPoolEntry* Entry)
{
    (Entry->Previous ? Entry->Previous->Next : First) = Entry->Next;
    (Entry->Next ? Entry->Next->Previous : Last) = Entry->Previous;
    Entry->Next = Entry->Previous = nullptr;
    --Count;
}

// Before the first entry that is not more important: higher priority, then
// louder, then newer entries stay ahead.
void SndVoicePool::Place(SndPoolEntry* Entry)
{
    SndPoolEntry* At = First;
    while (At && (At->Priority > Entry->Priority ||
                  (At->Priority == Entry->Priority &&
                   (At->Level > Entry->Level || (At->Level == Entry->Level && At->Sequence > Entry->Sequence)))))
        At = At->Next;
    Entry->Next = At;
    Entry->Previous = At ? At->Previous : Last;
    (Entry->Previous ? Entry->Previous->Next : First) = Entry;
    (At ? At->Previous : Last) = Entry;
    ++Count;
}

void SndVoicePool::Remove(SndPoolEntry* Entry)
{
    Unlink(Entry);
    // Blocks and entry were built by placement new in sound memory, so their destructors are
    // called by hand before the memory is freed. Blocks may be null after a failed Add.
    for (uint32_t Index = 0; Entry->Blocks && Index < Entry->ChannelCount; ++Index)
        Entry->Blocks[Index].~_SoundParam();
    SND_fn_vFreeSnd(Entry->Blocks);
    Entry->~SndPoolEntry();
    SND_fn_vFreeSnd(Entry);
}

void SndVoicePool::ComputeLevel(SndPoolEntry* Entry)
{
    // Starting from 0 keeps the level at 0 or below: channel norms of -10 and -3 give -10, and an
    // entry without channels gets 0.
    SndReal Level = 0;
    for (uint32_t Index = 0; Index < Entry->ChannelCount; ++Index)
        Level = std::min(Level, SND_fn_rGetNormeSxd(&Entry->Blocks[Index]));
    Entry->Level = Level;
}

// An entry of no group (none was given) counts against group 0: the budget
// array has no slot for it.
SndVoicePool::FGroup* SndVoicePool::GroupOf(const SndPoolEntry* Entry) const
{
    if (!GroupCount)
        return nullptr;
    return &Groups[Entry->Group < GroupCount ? Entry->Group : 0];
}

// Filling a budget exactly is allowed. With a TotalBudget of 4 and 3 already used, a cost of 1
// stays and a cost of 2 must go.
bool SndVoicePool::MustGo(const SndPoolEntry* Entry, uint32_t Total) const
{
    const FGroup* Group = GroupOf(Entry);
    return Total + Entry->Cost > TotalBudget || (Group && Group->Used + Entry->Cost > Group->Limit) ||
           (Entry->Level <= QuietLevel && Entry->QuietDrop);
}

SndPoolEntry* SndVoicePool::Add(const _tdstBlockResourceMem* Resource, SndVoice* Voice, uint32_t Channels,
                                const _SoundParam* Blocks, int32_t Priority, int32_t QuietDrop, const void* State3D)
{
    void* Memory = SND_fn_pvMallocSnd(sizeof(SndPoolEntry));
    if (!Memory)
        return SndPoolAddFailed;
    auto* Entry = new (Memory) SndPoolEntry();
    // The entry is linked at the tail before its blocks are allocated, so that Remove can undo a
    // failed allocation like any other removal. It moves to its sorted place at the end.
    Entry->Previous = Last;
    (Last ? Last->Next : First) = Entry;
    Last = Entry;
    ++Count;
    Entry->Voice = Voice;
    Entry->Priority = Priority;
    Entry->QuietDrop = QuietDrop;
    Entry->Resource = Resource;
    Entry->Cost = SndGetVoiceCost(Resource);
    Entry->ChannelCount = Channels;
    if (Channels)
    {
        Entry->Blocks = static_cast<_SoundParam*>(SND_fn_pvMallocSnd(sizeof(_SoundParam) * Channels));
        if (!Entry->Blocks)
        {
            Entry->ChannelCount = 0;
            Remove(Entry);
            return SndPoolAddFailed;
        }
        for (uint32_t Index = 0; Index < Channels; ++Index)
            new (&Entry->Blocks[Index]) _SoundParam(Blocks ? Blocks[Index] : _SoundParam{});
    }
    Entry->State3D = State3D;
    ComputeLevel(Entry);
    // Renumbers before the counter grows too large. An entry numbered 0x0FFFFFFF becomes
    // 0x07FFFFFF, still below the 0x8000000 the new entry gets. Entries older than 0x8000000 all
    // become 0 and tie.
    if (SequenceCounter >= 0x10000000)
    {
        for (SndPoolEntry* At = First; At; At = At->Next)
            At->Sequence = std::max(0, At->Sequence - 0x8000000);
        SequenceCounter = 0x8000000;
    }
    Entry->Sequence = SequenceCounter++;
    // Runs after cost, level and sequence are set, so the callback can read them from the entry.
    if (Callbacks && Callbacks->Group)
        Entry->Group = Callbacks->Group(Entry, Voice);
    Unlink(Entry);
    Place(Entry);
    Entry->State = SndPoolWaiting;
    return Entry;
}

// A waiting entry only stores the new values, which Start receives later. Null Blocks keep the old
// ones; otherwise ChannelCount blocks are read.
int32_t SndVoicePool::Update(SndPoolEntry* Entry, const _SoundParam* Blocks, const void* State3D)
{
    if (!Entry)
        return 0;
    if (Entry->State == SndPoolSounding)
    {
        if (!Callbacks->Update(Entry->Handle, Entry->Voice, Blocks, State3D))
        {
            Entry->State = SndPoolEnded;
            Remove(Entry);
            return 0;
        }
    }
    else if (Entry->State == SndPoolEnded)
    {
        Remove(Entry);
        return 0;
    }
    else if (Entry->State != SndPoolWaiting)
        return 0;
    Entry->State3D = State3D;
    for (uint32_t Index = 0; Blocks && Index < Entry->ChannelCount; ++Index)
        Entry->Blocks[Index] = Blocks[Index];
    ComputeLevel(Entry);
    // The level may have changed, so the entry is sorted again. It keeps its sequence and does not
    // count as newer.
    Unlink(Entry);
    Place(Entry);
    return 1;
}

int32_t SndVoicePool::IsPlaying(SndPoolEntry* Entry)
{
    if (!Entry)
        return 0;
    if (Entry->State == SndPoolSounding)
    {
        if (Callbacks->IsPlaying(Entry->Handle, Entry->Voice))
            return 1;
        Entry->State = SndPoolEnded;
        Remove(Entry);
        return 0;
    }
    // A waiting entry reports as playing although it is silent, since Arbitrate may still start
    // it.
    if (Entry->State == SndPoolWaiting)
        return 1;
    if (Entry->State == SndPoolEnded)
        Remove(Entry);
    return 0;
}

void SndVoicePool::Stop(SndPoolEntry* Entry)
{
    if (!Entry)
        return;
    if (Entry->State == SndPoolSounding)
        Callbacks->Stop(Entry->Handle, Entry->Voice, 1);
    Entry->State = SndPoolEnded;
    Remove(Entry);
}

int32_t SndVoicePool::Pause(SndPoolEntry* Entry)
{
    if (!Entry)
        return 0;
    // The flag also matters for a waiting entry: Arbitrate will not start it until Resume clears
    // it.
    Entry->Paused = 1;
    if (Entry->State == SndPoolSounding)
        return Callbacks->Pause(Entry->Handle, Entry->Voice);
    return 1;
}

int32_t SndVoicePool::Resume(SndPoolEntry* Entry)
{
    if (!Entry)
        return 0;
    Entry->Paused = 0;
    if (Entry->State == SndPoolSounding)
        return Callbacks->Resume(Entry->Handle, Entry->Voice);
    return 1;
}

float SndVoicePool::GetPlayTime(SndPoolEntry* Entry)
{
    if (Entry && Entry->State == SndPoolSounding)
        return Callbacks->PlayTime(Entry->Handle, Entry->Voice);
    return -1.0f;
}

void SndVoicePool::Arbitrate()
{
    if (!Initialised)
        return;
    // Silencing: what does not fit any more goes.
    for (uint32_t Index = 0; Index < GroupCount; ++Index)
        Groups[Index].Used = 0;
    uint32_t Total = 0;
    // Walks from the most important entry down and counts waiting entries as well, so a newcomer
    // can push out a sounding voice. With a budget of 2 and costs of 1, two sounding entries and a
    // newcomer of higher priority leave the last entry in the list without room.
    for (SndPoolEntry* Entry = First; Entry; Entry = Entry->Next)
    {
        if (Entry->State == SndPoolEnded)
            continue;
        if (MustGo(Entry, Total))
        {
            const bool Looping = Callbacks->IsLooping(Entry->Voice, Entry->Resource) != 0;
            // A waiting entry has nothing to stop. A waiting one-shot that does not fit ends
            // without ever having sounded.
            if (Entry->State != SndPoolWaiting)
                Callbacks->Stop(Entry->Handle, Entry->Voice, Looping ? 0 : 1);
            Entry->State = Looping ? SndPoolWaiting : SndPoolEnded;
            continue;
        }
        Total += Entry->Cost;
        if (FGroup* Group = GroupOf(Entry))
            Group->Used += Entry->Cost;
    }
    // Starting: what fits and is not sounding starts.
    for (uint32_t Index = 0; Index < GroupCount; ++Index)
        Groups[Index].Used = 0;
    // Usage is counted afresh, this time only for entries that really sound. A paused waiting
    // entry or a failed start takes no room from those after it.
    Total = 0;
    for (SndPoolEntry* Entry = First; Entry; Entry = Entry->Next)
    {
        if (Entry->State == SndPoolEnded || MustGo(Entry, Total))
            continue;
        if (Entry->State != SndPoolSounding && !Entry->Paused)
        {
            Entry->Handle = Callbacks->Start(Entry->Voice, Entry->Resource, Entry->Blocks, Entry->Priority,
                                             Entry->QuietDrop, Entry->State3D);
            // A handle of -1 means the start failed; the entry ends and is freed when its owner
            // next asks about it.
            Entry->State = Entry->Handle == -1 ? SndPoolEnded : SndPoolSounding;
        }
        if (Entry->State == SndPoolSounding)
        {
            Total += Entry->Cost;
            if (FGroup* Group = GroupOf(Entry))
                Group->Used += Entry->Cost;
        }
    }
}
