#pragma once
// A lookup index kept beside a class's transition table, so a dispatch finds
// the transition of (state, event kind, event value) in one probe instead of
// scanning the state entries and then the state's transitions.
//
// It answers exactly as the scan does: the last entry of a state, then its
// first transition matching the event (an untargeted first match hides a
// later targeted one). The index is built from a complete table; a table
// changed afterwards needs Rebuild(). While it lives, the index registers
// itself for its table, and DispatchInterestEvent uses it for that table;
// tables without one are scanned. An index is destroyed before its table.
// Registration and dispatch happen on the game thread.

#include "engine/actor/InterestPoint.h"

#include <cstdint>
#include <vector>

class FInterestTableIndex
{
public:
    // A slot: the state and the event value in one word, so that a probe
    // compares a word and the kind.
    struct FSlot
    {
        uint64_t Key = EmptyKey;
        int32_t Kind = 0;
        FName Target;
    };
    // No state has the name index 0xFFFFFFFF.
    static constexpr uint64_t EmptyKey = ~uint64_t(0);
    static uint64_t MakeKey(int32_t State, int32_t Value)
    {
        return (uint64_t(uint32_t(State)) << 32) | uint32_t(Value);
    }
    // The slots as a lookup reads them (valid until the next Rebuild).
    struct FView
    {
        const FSlot* Slots = nullptr;
        size_t Mask = 0;
        int32_t Shift = 63;
        uint64_t Multiplier = DefaultMultiplier;
        // Every key has a slot of its own: a lookup reads one slot and
        // compares, with nothing to branch on. Otherwise keys that share a
        // slot move on to the next free one, and a lookup walks there.
        bool bDirect = false;

        // Multiplicative hashing of the key with the kind folded into bits
        // the state and value leave alike: the top bits of one product
        // index the slots.
        size_t Hash(uint64_t Key, int32_t Kind) const
        {
            return size_t(((Key ^ (uint64_t(uint32_t(Kind)) << 44)) * Multiplier) >> Shift) & Mask;
        }
        FName FindTarget(FName State, int32_t Kind, int32_t Value) const
        {
            const uint64_t Key = MakeKey(State.GetIndex(), Value);
            size_t Slot = Hash(Key, Kind);
            if (bDirect)
            {
                const FSlot& Probe = Slots[Slot];
                return Probe.Key == Key && Probe.Kind == Kind ? Probe.Target : FName();
            }
            for (;; Slot = (Slot + 1) & Mask)
            {
                const FSlot& Probe = Slots[Slot];
                if (Probe.Key == Key && Probe.Kind == Kind)
                    return Probe.Target;
                if (Probe.Key == EmptyKey)
                    return FName();
            }
        }
    };
    static constexpr uint64_t DefaultMultiplier = 0x9E3779B97F4A7C15ull;

    explicit FInterestTableIndex(const FTransitionTable& InTable);
    ~FInterestTableIndex();
    FInterestTableIndex(const FInterestTableIndex&) = delete;
    FInterestTableIndex& operator=(const FInterestTableIndex&) = delete;

    // Reads the table again (after it was changed).
    void Rebuild();

    // The target of the first transition of State's last entry that matches
    // (Kind, Value); None when the state has no entry, nothing matches or the
    // match is untargeted.
    FName FindTarget(FName State, int32_t Kind, int32_t Value) const { return View.FindTarget(State, Kind, Value); }
    const FView& GetView() const { return View; }
    // Whether every key found a slot of its own (lookups read one slot).
    bool IsDirect() const { return View.bDirect; }

    // The index registered for Table, or null.
    static const FInterestTableIndex* Find(const FTransitionTable& Table);

private:
    // Adds the key unless present (the first transition of a state wins).
    void Insert(int32_t State, int32_t Kind, int32_t Value, FName Target);
    // Looks for a multiplier that gives every key of the filled slots a slot
    // of its own, in the same number of slots or up to eight times as many;
    // places them so when one is found.
    bool TryDirectPlacement();

    const FTransitionTable* Table;
    std::vector<FSlot> Slots;
    FView View;
};

namespace InterestTables
{
// The index found last, checked first: dispatches come in runs of one class.
struct FLastIndexed
{
    const FTransitionTable* Table = nullptr;
    const FInterestTableIndex* Index = nullptr;
    FInterestTableIndex::FView View; // a copy: one load less per lookup
};
inline FLastIndexed GLastIndexed;

// The scan alone.
FName ScanTransitionTarget(const FTransitionTable& Table, FName State, int32_t Kind, int32_t Value);
FName FindTransitionTargetSlow(const FTransitionTable& Table, FName State, int32_t Kind, int32_t Value);

// The target DispatchInterestEvent takes for the event in State: through the
// table's index when one is registered, by scanning otherwise.
inline FName FindTransitionTarget(const FTransitionTable& Table, FName State, int32_t Kind, int32_t Value)
{
    if (GLastIndexed.Table == &Table)
        return GLastIndexed.View.FindTarget(State, Kind, Value);
    return FindTransitionTargetSlow(Table, State, Kind, Value);
}
} // namespace InterestTables
