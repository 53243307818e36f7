/*
 * Maps 32-bit handles to object addresses through an array of slots, with the slot index in the
 * low 20 bits and the generation in the upper 12. Add takes the oldest released slot or else a
 * fresh one; Remove advances the generation, so older copies of the handle stop matching, and
 * queues the slot for reuse. The public methods lock Mutex themselves, while SlotOf and Grow
 * expect it to be held. The table owns its slots, not the objects.
 */
#include "sound_engine/base/SndHandleTable.h"

#include "sound_engine/base/SndMemory.h"

namespace
{

SndHandle MakeHandle(uint32_t Index, uint32_t Generation)
{
    // Index 5 with generation 2 gives 0x200005.
    return (Generation << SndHandleTable::IndexBits) | Index;
}

} // namespace

SndHandleTable::~SndHandleTable()
{
    Reset();
}

const SndHandleTable::Slot* SndHandleTable::SlotOf(SndHandle Handle) const
{
    const uint32_t Index = Handle & IndexMask;
    // Tested against Used, not Capacity: slots from Used on have not been filled in yet.
    if (Handle == SndNullHandle || Index == 0 || Index >= Used)
        return nullptr;
    return &Slots[Index];
}

bool SndHandleTable::Grow()
{
    if (Capacity > MaxSlots)
        return false;
    // Capacity runs 64, 96, 144 and so on up to MaxSlots + 1, which counts the unused slot 0.
    // Slots and Capacity change only after the memory call succeeds.
    uint32_t Wanted = Capacity ? Capacity + Capacity / 2 : 64;
    if (Wanted > MaxSlots + 1)
        Wanted = MaxSlots + 1;
    const size_t Bytes = size_t(Wanted) * sizeof(Slot);
    auto* Fresh = static_cast<Slot*>(Slots ? SND_fn_pvReAllocSnd(Slots, Bytes) : SND_fn_pvMallocSnd(Bytes));
    if (!Fresh)
        return false;
    Slots = Fresh;
    Capacity = Wanted;
    return true;
}

SndHandle SndHandleTable::Add(void* Object, uint32_t Kind)
{
    if (!Object)
        return SndNullHandle;
    std::lock_guard<std::mutex> Lock(Mutex);
    uint32_t Index = FreeHead;
    if (Index)
    {
        FreeHead = Slots[Index].NextFree;
        if (!FreeHead)
            FreeTail = 0;
    }
    else
    {
        if (Used > MaxSlots || (Used >= Capacity && !Grow()))
            return SndNullHandle;
        Index = Used++;
        // Only a fresh slot starts at 1; a reused one keeps the generation Remove gave it. The
        // first Add on an empty table thus answers 0x100001.
        Slots[Index].Generation = 1;
    }
    Slot& Entry = Slots[Index];
    Entry.Object = Object;
    Entry.Kind = Kind;
    Entry.NextFree = 0;
    Entry.Live = 1;
    ++LiveCount;
    return MakeHandle(Index, Entry.Generation);
}

ESndHandleState SndHandleTable::Query(SndHandle Handle, uint32_t Kind) const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    const Slot* Entry = SlotOf(Handle);
    const uint32_t Generation = Handle >> IndexBits;
    if (!Entry || Generation == 0)
        return ESndHandleState::Invalid;
    // Kind matters only while the generation matches a live entry; a released handle is stale
    // whatever Kind is passed.
    if (Entry->Live && Entry->Generation == Generation)
        return Entry->Kind == Kind ? ESndHandleState::Live : ESndHandleState::Invalid;
    return ESndHandleState::Stale;
}

void* SndHandleTable::Resolve(SndHandle Handle, uint32_t Kind) const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    const Slot* Entry = SlotOf(Handle);
    if (!Entry || !Entry->Live || Entry->Generation != (Handle >> IndexBits) || Entry->Kind != Kind)
        return nullptr;
    return Entry->Object;
}

bool SndHandleTable::Remove(SndHandle Handle, uint32_t Kind)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    const Slot* Found = SlotOf(Handle);
    if (!Found || !Found->Live || Found->Generation != (Handle >> IndexBits) || Found->Kind != Kind)
        return false;
    const uint32_t Index = Handle & IndexMask;
    Slot& Entry = Slots[Index];
    Entry.Live = 0;
    Entry.Object = nullptr;
    // Wraps from 4095 to 1, skipping 0, which Query treats as invalid.
    Entry.Generation = Entry.Generation == MaxGeneration ? 1 : Entry.Generation + 1;
    Entry.NextFree = 0;
    if (FreeTail)
        Slots[FreeTail].NextFree = Index;
    else
        FreeHead = Index;
    FreeTail = Index;
    --LiveCount;
    return true;
}

uint32_t SndHandleTable::Num() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return LiveCount;
}

void SndHandleTable::Reset()
{
    std::lock_guard<std::mutex> Lock(Mutex);
    if (Slots)
        SND_fn_vFreeSnd(Slots);
    Slots = nullptr;
    Capacity = 0;
    // With Used back at 1, SlotOf rejects every index until Add hands out slots again.
    Used = 1;
    FreeHead = FreeTail = 0;
    LiveCount = 0;
}

SndHandleTable& SndGetHandleTable()
{
    static SndHandleTable Table;
    return Table;
}
