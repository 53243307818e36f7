#pragma once
// 32-bit handles for addresses that must live in 32-bit words: words that
// are stored, sent to the game or seen by script. A handle names a slot and
// the slot's generation, so a handle kept past the release of its object
// answers "stale" rather than another object that took the slot later.
// Each entry also carries a kind, so a handle of one kind never resolves
// as another. 0 is the null handle and 0xFFFFFFFF is never handed out.
//
// Released slots are reused oldest first, which puts the longest time
// between two uses of one slot; a slot's generation runs from 1 to 4095.

#include <cstdint>
#include <mutex>

using SndHandle = uint32_t;
inline constexpr SndHandle SndNullHandle = 0;

enum class ESndHandleState
{
    Live,    // the handle names its object
    Stale,   // its object was released (the slot may hold another now)
    Invalid, // null, never handed out, or of another kind
};

class SndHandleTable
{
public:
    static constexpr uint32_t IndexBits = 20;
    static constexpr uint32_t IndexMask = (1u << IndexBits) - 1;
    static constexpr uint32_t MaxGeneration = 0xFFFu;
    // Slot indices run from 1; the last index would make 0xFFFFFFFF.
    static constexpr uint32_t MaxSlots = IndexMask - 1;

    SndHandleTable() = default;
    SndHandleTable(const SndHandleTable&) = delete;
    SndHandleTable& operator=(const SndHandleTable&) = delete;
    ~SndHandleTable();

    // A new handle for Object (not null) of Kind; the null handle when the
    // table is full or memory fails.
    SndHandle Add(void* Object, uint32_t Kind);
    // The object of a live handle of Kind, else null.
    void* Resolve(SndHandle Handle, uint32_t Kind) const;
    ESndHandleState Query(SndHandle Handle, uint32_t Kind) const;
    // Releases a live handle of Kind; false for any other.
    bool Remove(SndHandle Handle, uint32_t Kind);
    // Live handles.
    uint32_t Num() const;
    // Forgets every handle and releases the table's memory; earlier handles
    // are then invalid (not only stale).
    void Reset();

private:
    struct Slot
    {
        void* Object;
        uint32_t Kind;
        uint32_t Generation; // of the current or, while free, the next handle
        uint32_t NextFree;   // the next free slot, 0 for none
        uint32_t Live;
    };

    // The slot a handle names when its index is in range; null otherwise.
    const Slot* SlotOf(SndHandle Handle) const;
    bool Grow();

    mutable std::mutex Mutex;
    Slot* Slots = nullptr; // slot 0 unused
    uint32_t Capacity = 0;
    uint32_t Used = 1;     // slots ever handed out, slot 0 counted
    uint32_t FreeHead = 0; // oldest free slot
    uint32_t FreeTail = 0;
    uint32_t LiveCount = 0;
};

// The one table every part of the sound engine shares.
SndHandleTable& SndGetHandleTable();
