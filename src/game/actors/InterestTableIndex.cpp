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
    InterestTables::GLastIndexed = {};
}

FInterestTableIndex::~FInterestTableIndex()
{
    std::erase_if(Registry().Entries, [this](const auto& Entry) { return Entry.second == this; });
    if (InterestTables::GLastIndexed.Index == this)
        InterestTables::GLastIndexed = {};
}

void FInterestTableIndex::Rebuild()
{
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
    View = FView{Slots.data(), Capacity - 1, 64 - std::countr_zero(Capacity)};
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
}

void FInterestTableIndex::Insert(int32_t State, int32_t Kind, int32_t Value, FName Target)
{
    const uint64_t Key = MakeKey(State, Value);
    for (size_t Slot = View.Hash(Key, Kind) & View.Mask;; Slot = (Slot + 1) & View.Mask)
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
        GLastIndexed = {&Table, Index, Index->GetView()};
        return Index->FindTarget(State, Kind, Value);
    }
    return ScanTransitionTarget(Table, State, Kind, Value);
}
} // namespace InterestTables
