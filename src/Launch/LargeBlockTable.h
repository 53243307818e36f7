#pragma once
// The allocator's record of its large blocks (those mapped on their own),
// keyed by address: an open-addressed table with linear probing, kept in
// pages of its own so it never allocates through the allocator it serves;
// and the freed mappings it keeps for the next large blocks.

#include <cstddef>
#include <cstdint>

struct FLargeBlock
{
    uintptr_t Address = 0; // 0 marks an empty slot
    size_t Bytes = 0;      // the size last asked for
    size_t SystemSize = 0; // the page-rounded size asked for
    size_t MappedSize = 0; // the mapping's length: SystemSize, or more when a kept mapping was reused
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

// Freed large mappings kept for reuse, oldest first, within a budget of bytes
// and a fixed number of mappings. A mapping larger than a quarter of the
// budget is not kept. The caller unmaps what the cache gives up.
class FMappingCache
{
public:
    static constexpr uint32_t MaxMappings = 32;

    constexpr explicit FMappingCache(size_t InBudget) : Budget(InBudget) {}

    struct FMapping
    {
        uintptr_t Address = 0;
        size_t Size = 0;
    };

    // Takes the smallest kept mapping of at least Size bytes and at most a
    // quarter more (so a reused mapping wastes little); Address 0 when none.
    FMapping Take(size_t Size);

    // Keeps a mapping, giving up the oldest ones to make room (passed to
    // Unmap). False when it cannot be kept; the caller unmaps it then.
    template <typename FUnmap>
    bool Keep(FMapping Mapping, FUnmap&& Unmap)
    {
        if (Mapping.Size > Budget / 4 || Mapping.Size == 0)
            return false;
        while (Used == MaxMappings || Bytes + Mapping.Size > Budget)
            Unmap(RemoveAt(0));
        Entries[Used++] = Mapping;
        Bytes += Mapping.Size;
        return true;
    }

    // Gives up every kept mapping (to Unmap).
    template <typename FUnmap>
    void ReleaseAll(FUnmap&& Unmap)
    {
        while (Used != 0)
            Unmap(RemoveAt(Used - 1));
    }

    uint32_t Count() const { return Used; }
    size_t KeptBytes() const { return Bytes; }

private:
    FMapping RemoveAt(uint32_t Index);

    FMapping Entries[MaxMappings] = {};
    uint32_t Used = 0;
    size_t Bytes = 0;
    size_t Budget = 0;
};
