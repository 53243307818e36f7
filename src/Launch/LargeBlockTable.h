#pragma once
// The allocator's record of its large blocks (those mapped on their own),
// keyed by address: an open-addressed table with linear probing, kept in
// pages of its own so it never allocates through the allocator it serves.

#include <cstddef>
#include <cstdint>

struct FLargeBlock
{
    uintptr_t Address = 0; // 0 marks an empty slot
    size_t Bytes = 0;      // the size last asked for
    size_t SystemSize = 0; // the page-rounded size of the mapping
};

class FLargeBlockTable
{
public:
    constexpr FLargeBlockTable() = default;

    // The record of the block that starts at Address, or null.
    FLargeBlock* Find(const void* Address);

    // Makes room for one more record; false when the system refuses memory.
    // Insert after a successful call cannot fail.
    bool ReserveOne();
    void Insert(const FLargeBlock& Block);
    void Remove(FLargeBlock* Record);

    size_t Count() const { return Used; }

    template <typename FVisit>
    void ForEach(FVisit&& Visit) const
    {
        for (size_t Index = 0; Index < Capacity; ++Index)
            if (Slots[Index].Address)
                Visit(Slots[Index]);
    }

    // Frees the table's own pages and empties it (the blocks are the caller's).
    void ReleaseStorage();

private:
    size_t Home(uintptr_t Address) const;
    bool Grow();

    FLargeBlock* Slots = nullptr;
    size_t Capacity = 0; // a power of two, or 0
    size_t Used = 0;
    uint32_t Shift = 64; // 64 - log2(Capacity)
};
