/*
 * Turns a transition table into a hash table of (state, kind, value) keys and keeps a flat list of
 * the live indexes. Rebuild fills the slots with linear probing, then TryDirectPlacement tries to
 * rearrange them so that a lookup needs one slot. Lookups that miss GLastIndexed come to
 * FindTransitionTargetSlow, which refreshes it from the list or scans the table. GLastIndexed
 * holds a raw pointer to the slots, so it has to be reset whenever the slots or the registration
 * of its index change.
 */
#include "game/actors/InterestTableIndex.h"

#include "game/actors/InterestMachine.h"

#include <algorithm>
#include <bit>

namespace
{
// The live indexes by table: few (one per interest point class), so a flat
// list.
struct FIndexRegistry
{
    std::vector<std::pair<const FTransitionTable*, const FInterestTableIndex*>> Entries;

    const FInterestTableIndex* Find(const FTransitionTable* Table) const
    {
        for (const auto& [Indexed, Index] : Entries)
            if (Indexed == Table)
                return Index;
        return nullptr;
    }
};

FIndexRegistry& Registry()
{
    static FIndexRegistry Instance;
    return Instance;
}
} // namespace

FInterestTableIndex::FInterestTableIndex(const FTransitionTable& InTable) : Table(&InTable)
{
    Rebuild();
    // A second index for the same table takes over from the first.
    auto& Entries = Registry().Entries;
    std::erase_if(Entries, [&](const auto& Entry) { return Entry.first == Table; });
    Entries.emplace_back(Table, this);
    // The remembered view may belong to the index just replaced for this table.
    InterestTables::GLastIndexed = {};
}

FInterestTableIndex::~FInterestTableIndex()
{
    // Matched by index, not by table: an index that was replaced must not take its successor's
    // entry with it.
    std::erase_if(Registry().Entries, [this](const auto& Entry) { return Entry.second == this; });
    if (InterestTables::GLastIndexed.Index == this)
        InterestTables::GLastIndexed = {};
}

void FInterestTableIndex::Rebuild()
{
    // Repeated entries of a state are counted too, so this is an upper bound of the keys. 5
    // transitions ask for 11 and get 16 slots; an empty table gets 8.
    size_t Count = 0;
    for (const FInterestStateEntry& Entry : *Table)
        Count += size_t(Entry.Transitions.Num());
    // At most half full, so probes stay short and always reach an empty
    // slot, while the slots stay small enough for the first level cache.
    const size_t Capacity = std::max<size_t>(8, std::bit_ceil(Count * 2 + 1));
    // The remembered view points at the old slots.
    if (InterestTables::GLastIndexed.Index == this)
        InterestTables::GLastIndexed = {};
    Slots.assign(Capacity, FSlot{});
    // Has to be set before the inserts, which hash through it. With 16 slots the shift is 60,
    // which leaves the top 4 bits, 0 to 15.
    View = FView{Slots.data(), Capacity - 1, 64 - std::countr_zero(Capacity), DefaultMultiplier, false};
    // The last entry of a state is the one lookups take: walk from the end
    // and skip states already indexed.
    std::vector<int32_t> Seen;
    for (int32_t EntryIndex = Table->Num() - 1; EntryIndex >= 0; --EntryIndex)
    {
        const FInterestStateEntry& Entry = (*Table)[EntryIndex];
        const int32_t State = Entry.State.GetIndex();
        if (std::find(Seen.begin(), Seen.end(), State) != Seen.end())
            continue;
        Seen.push_back(State);
        for (const FInterestTransition& Transition : Entry.Transitions)
            Insert(State, Transition.Kind, Transition.Value, Transition.Target);
    }
    TryDirectPlacement();
}

// On failure nothing has been touched: the probing layout and its view stay in use.
bool FInterestTableIndex::TryDirectPlacement()
{
    // Copied out because the slots are overwritten once a placement is found.
    std::vector<FSlot> Keys;
    for (const FSlot& Slot : Slots)
        if (Slot.Key != EmptyKey)
            Keys.push_back(Slot);
    // Multipliers from a fixed sequence (splitmix64), odd, so a table always
    // gets the same placement.
    uint64_t Seed = DefaultMultiplier;
    const auto NextMultiplier = [&Seed]
    {
        uint64_t Z = (Seed += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return (Z ^ (Z >> 31)) | 1;
    };
    constexpr int32_t TriesPerSize = 64;
    std::vector<uint8_t> Taken;
    // Slots keeps its size until a try succeeds, so the bound holds still: 8 slots lead to tries
    // at 8, 16, 32 and 64. Each size starts from the default multiplier, while the sequence behind
    // it runs on.
    for (size_t Capacity = Slots.size(); Capacity <= Slots.size() * 8; Capacity *= 2)
    {
        FView Candidate{nullptr, Capacity - 1, 64 - std::countr_zero(Capacity), DefaultMultiplier, true};
        for (int32_t Try = 0; Try < TriesPerSize; ++Try, Candidate.Multiplier = NextMultiplier())
        {
            Taken.assign(Capacity, 0);
            bool bClash = false;
            for (const FSlot& Key : Keys)
            {
                uint8_t& Slot = Taken[Candidate.Hash(Key.Key, Key.Kind)];
                bClash = Slot != 0;
                if (bClash)
                    break;
                Slot = 1;
            }
            if (bClash)
                continue;
            Slots.assign(Capacity, FSlot{});
            for (const FSlot& Key : Keys)
                Slots[Candidate.Hash(Key.Key, Key.Kind)] = Key;
            // Taken only after the assign, which may have moved the storage.
            Candidate.Slots = Slots.data();
            View = Candidate;
            return true;
        }
    }
    return false;
}

// Ends only because the table keeps free slots; Rebuild sizes it so. An untargeted transition is
// stored as well, since it must hide later matches.
void FInterestTableIndex::Insert(int32_t State, int32_t Kind, int32_t Value, FName Target)
{
    const uint64_t Key = MakeKey(State, Value);
    for (size_t Slot = View.Hash(Key, Kind);; Slot = (Slot + 1) & View.Mask)
    {
        FSlot& Probe = Slots[Slot];
        if (Probe.Key == EmptyKey)
        {
            Probe = FSlot{Key, Kind, Target};
            return;
        }
        if (Probe.Key == Key && Probe.Kind == Kind)
            return;
    }
}

const FInterestTableIndex* FInterestTableIndex::Find(const FTransitionTable& Table)
{
    return Registry().Find(&Table);
}

namespace InterestTables
{
// Insert and this loop have to agree on which match wins, or a table would dispatch differently
// with and without an index.
FName ScanTransitionTarget(const FTransitionTable& Table, FName State, int32_t Kind, int32_t Value)
{
    const FInterestStateEntry* Entry = FindStateEntry(Table, State);
    if (!Entry)
        return FName();
    for (const FInterestTransition& Transition : Entry->Transitions)
        if (Transition.Kind == Kind && Transition.Value == Value)
            return Transition.Target;
    return FName();
}

FName FindTransitionTargetSlow(const FTransitionTable& Table, FName State, int32_t Kind, int32_t Value)
{
    if (const FInterestTableIndex* Index = FInterestTableIndex::Find(Table))
    {
        // Remembered only when an index exists; a table without one leaves the last view in place
        // and comes through here each time.
        GLastIndexed = {&Table, Index, Index->GetView()};
        return Index->FindTarget(State, Kind, Value);
    }
    return ScanTransitionTarget(Table, State, Kind, Value);
}
} // namespace InterestTables
