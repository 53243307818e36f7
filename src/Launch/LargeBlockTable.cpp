#include "Launch/LargeBlockTable.h"

#include "platform/win32/VirtualMemory.h"

namespace
{
constexpr size_t FirstCapacity = 256;
} // namespace

size_t FLargeBlockTable::Home(uintptr_t Address) const
{
    // Fibonacci hashing of the page number; the low bits of a page-aligned
    // address carry nothing.
    return size_t(((Address >> 12) * 0x9E3779B97F4A7C15ull) >> Shift);
}

FLargeBlock* FLargeBlockTable::Find(const void* Address)
{
    const uintptr_t Key = reinterpret_cast<uintptr_t>(Address);
    if (Used == 0 || Key == 0)
        return nullptr;
    for (size_t Index = Home(Key);; Index = (Index + 1) & (Capacity - 1))
    {
        FLargeBlock& Slot = Slots[Index];
        if (Slot.Address == Key)
            return &Slot;
        if (Slot.Address == 0)
            return nullptr;
    }
}

bool FLargeBlockTable::ReserveOne()
{
    // Keep the load at or below one half so probes stay short.
    if ((Used + 1) * 2 <= Capacity)
        return true;
    return Grow();
}

bool FLargeBlockTable::Grow()
{
    const size_t NewCapacity = Capacity ? Capacity * 2 : FirstCapacity;
    auto* NewSlots = static_cast<FLargeBlock*>(plat::AllocatePages(NewCapacity * sizeof(FLargeBlock)));
    if (!NewSlots)
        return false;
    FLargeBlock* OldSlots = Slots;
    const size_t OldCapacity = Capacity;
    Slots = NewSlots; // fresh pages read as zero: every slot empty
    Capacity = NewCapacity;
    Shift = uint32_t(64 - __builtin_ctzll(NewCapacity));
    Used = 0;
    for (size_t Index = 0; Index < OldCapacity; ++Index)
        if (OldSlots[Index].Address)
            Insert(OldSlots[Index]);
    plat::ReleaseAddressSpace(OldSlots, OldCapacity * sizeof(FLargeBlock));
    return true;
}

void FLargeBlockTable::Insert(const FLargeBlock& Block)
{
    size_t Index = Home(Block.Address);
    while (Slots[Index].Address != 0)
        Index = (Index + 1) & (Capacity - 1);
    Slots[Index] = Block;
    ++Used;
}

void FLargeBlockTable::Remove(FLargeBlock* Record)
{
    // Backward-shift deletion: pull later members of the probe chain into the
    // hole so lookups never need tombstones.
    size_t Hole = size_t(Record - Slots);
    for (size_t Index = (Hole + 1) & (Capacity - 1);; Index = (Index + 1) & (Capacity - 1))
    {
        FLargeBlock& Slot = Slots[Index];
        if (Slot.Address == 0)
            break;
        const size_t Wanted = Home(Slot.Address);
        // The entry may move into the hole unless its home lies cyclically in
        // (Hole, Index].
        const bool HomeBetween =
            Hole <= Index ? (Wanted > Hole && Wanted <= Index) : (Wanted > Hole || Wanted <= Index);
        if (!HomeBetween)
        {
            Slots[Hole] = Slot;
            Hole = Index;
        }
    }
    Slots[Hole] = FLargeBlock{};
    --Used;
}

void FLargeBlockTable::ReleaseStorage()
{
    plat::ReleaseAddressSpace(Slots, Capacity * sizeof(FLargeBlock));
    Slots = nullptr;
    Capacity = 0;
    Used = 0;
    Shift = 64;
}

FMappingCache::FMapping FMappingCache::Take(size_t Size)
{
    uint32_t Best = Used;
    for (uint32_t Index = 0; Index < Used; ++Index)
    {
        const size_t Kept = Entries[Index].Size;
        if (Kept >= Size && Kept - Size <= Size / 4 && (Best == Used || Kept < Entries[Best].Size))
            Best = Index;
    }
    return Best == Used ? FMapping{} : RemoveAt(Best);
}

FMappingCache::FMapping FMappingCache::RemoveAt(uint32_t Index)
{
    const FMapping Mapping = Entries[Index];
    for (uint32_t Later = Index + 1; Later < Used; ++Later)
        Entries[Later - 1] = Entries[Later];
    --Used;
    Bytes -= Mapping.Size;
    return Mapping;
}
