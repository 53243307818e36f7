// Name table lookups against a standard hash map keyed by the same texts with
// the same case folding.

#include "core/Names.h"

#include "BenchFolding.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int GeneratedNames = 7000; // about 10,000 names with the built-in ones

// Generated(u"Gen", 7) gives Gen7_Property. The digits are ASCII, so widening them one by one is
// enough.
std::u16string Generated(const char16_t* Prefix, int I)
{
    std::u16string Text(Prefix);
    for (char C : std::to_string(I))
        Text += char16_t(C);
    return Text + u"_Property";
}

// The texts are a snapshot taken at construction. A benchmark that changes NameTable or Peer has
// to undo it, since the others rely on Queries being present and Missing being absent.
struct FNameFixture
{
    std::vector<std::u16string> Stored;  // every name, as stored
    std::vector<std::u16string> Queries; // the same names in other case
    std::vector<std::u16string> Missing; // texts not in the table
    std::unordered_map<std::u16string, int32_t, FFoldedHash, FFoldedEqual> Peer;

    FNameFixture()
    {
        RegisterBuiltInNames();
        // The FName values are dropped at once; what counts is the entry each leaves in NameTable,
        // which the next loop collects together with the built-in names.
        for (int I = 0; I < GeneratedNames; ++I)
            FName(Generated(u"Gen", I).c_str());
        // The table can have empty slots, which are skipped. Peer stores the same index the name
        // table uses.
        for (const FNameRecord* Entry : NameTable)
            if (Entry)
            {
                Stored.emplace_back(Entry->Text());
                Peer.emplace(Stored.back(), Entry->Index);
            }
        for (const std::u16string& Text : Stored)
        {
            std::u16string Query = Text;
            // Lowers every second character, starting with the first: Gen7_Property becomes
            // gen7_Property, while Gen42_Property becomes gen42_property. Such queries match only
            // through case folding.
            for (size_t I = 0; I < Query.size(); I += 2)
                Query[I] = plat::FoldToLower(Query[I]);
            Queries.push_back(Query);
        }
        for (int I = 0; I < 1000; ++I)
            Missing.push_back(Generated(u"Absent", I));
    }
};

// Built on first use, before the caller's timed loop starts, and then shared by all benchmarks in
// the process.
FNameFixture& Fixture()
{
    static FNameFixture Instance;
    return Instance;
}

void NameTableFind(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    // One iteration sweeps the whole query list, so the item count is iterations times queries and
    // the rate reads as names per second.
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(FName::FindOrAdd(Query.c_str(), FNAME_Find));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(NameTableFind);

void StdMapFind(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    // Looking up by view avoids building a key string. The view also carries the length, whereas
    // the name table is handed only a pointer.
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(F.Peer.find(std::u16string_view(Query)));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(StdMapFind);

// Add mode on names that are already there: each query matches a stored name once case is folded,
// so the table should not grow.
void NameTableFindOrAddExisting(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(FName::FindOrAdd(Query.c_str(), FNAME_Add));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(NameTableFindOrAddExisting);

// Stays a test of misses only while the Absent names are out of the table, which
// NameTableAddRemove sees to by removing what it adds.
void NameTableFindMissing(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    for (auto _ : State)
        for (const std::u16string& Query : F.Missing)
            benchmark::DoNotOptimize(FName::FindOrAdd(Query.c_str(), FNAME_Find));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Missing.size()));
}
BENCHMARK(NameTableFindMissing);

void StdMapFindMissing(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    for (auto _ : State)
        for (const std::u16string& Query : F.Missing)
            benchmark::DoNotOptimize(F.Peer.find(std::u16string_view(Query)));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Missing.size()));
}
BENCHMARK(StdMapFindMissing);

// Adding 1,000 new names and removing them again.
void NameTableAddRemove(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    // Sized up front so that the timed loop does not allocate for it.
    std::vector<int32_t> Added(F.Missing.size());
    for (auto _ : State)
    {
        for (size_t I = 0; I < F.Missing.size(); ++I)
            Added[I] = FName::FindOrAdd(F.Missing[I].c_str(), FNAME_Add).GetIndex();
        // Removal goes by index, hence the recorded values. Without it, the next iteration would
        // find the names instead of adding them.
        for (int32_t Index : Added)
            RemoveName(Index);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Missing.size()));
}
BENCHMARK(NameTableAddRemove);

void StdMapAddRemove(benchmark::State& State)
{
    FNameFixture& F = Fixture();
    // Starts at 1,048,576, far above the roughly 10,000 indices taken from the name table, and
    // keeps counting across iterations.
    int32_t Next = 1 << 20;
    for (auto _ : State)
    {
        // Looks up before inserting, to do the same find-or-add work as FNAME_Add. The insertion
        // copies the text into the map.
        for (const std::u16string& Text : F.Missing)
            if (F.Peer.find(std::u16string_view(Text)) == F.Peer.end())
                F.Peer.emplace(Text, Next++);
        // Leaves Peer as the fixture built it, which StdMapFindMissing depends on.
        for (const std::u16string& Text : F.Missing)
            F.Peer.erase(Text);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Missing.size()));
}
BENCHMARK(StdMapAddRemove);

// Hashes the NameTableFind queries without any lookup, so the two rows can be set side by side.
void HashText(benchmark::State& State)
{
    const FNameFixture& F = Fixture();
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(HashStringCaseless(Query.c_str()));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(HashText);
} // namespace

BENCHMARK_MAIN();
