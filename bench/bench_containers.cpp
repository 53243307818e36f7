// Engine hash map and strings against their standard-library peers.

#include "core/HashMap.h"
#include "core/String.h"

#include "BenchFolding.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// The engine's map and string are timed side by side with std::unordered_map and std::u16string,
// each pair of benchmarks working on identical input made before the timed loop. The set
// benchmarks create the map inside the loop, so growth from empty and destruction count towards
// the figure. The find benchmarks fill the map once and time lookups alone, all of which hit. Map
// and append figures are per element and comparison figures per pair, so different sizes can be
// compared directly.
std::vector<int32_t> Keys(int64_t Count)
{
    // Distinct scattered keys (a bijective mix of 0, 1, 2, ...).
    std::vector<int32_t> Result;
    for (int64_t I = 0; I < Count; ++I)
    {
        uint32_t Value = uint32_t(I) * 0x9E3779B1u;
        Value ^= Value >> 15;
        Value *= 0x85EBCA77u;
        Value ^= Value >> 13;
        Result.push_back(int32_t(Value));
    }
    return Result;
}

// --- integer keys ----------------------------------------------------------

void MapSetInt(benchmark::State& State)
{
    const std::vector<int32_t> Source = Keys(State.range(0));
    for (auto _ : State)
    {
        TMapBase<int32_t, int32_t> Map;
        for (int32_t Key : Source)
            Map.SetValue(Key, Key);
        benchmark::DoNotOptimize(Map.Num());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(MapSetInt)->Arg(100)->Arg(10000)->Arg(1000000);

// Keys yields no duplicates, so the map ends up with the same entries as in MapSetInt whether or
// not AddPair looks for an existing key.
void MapAddPairInt(benchmark::State& State)
{
    const std::vector<int32_t> Source = Keys(State.range(0));
    for (auto _ : State)
    {
        TMapBase<int32_t, int32_t> Map;
        for (int32_t Key : Source)
            Map.AddPair(Key, Key);
        benchmark::DoNotOptimize(Map.Num());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(MapAddPairInt)->Arg(100)->Arg(10000)->Arg(1000000);

void StdMapSetInt(benchmark::State& State)
{
    const std::vector<int32_t> Source = Keys(State.range(0));
    for (auto _ : State)
    {
        // No reserve call is made, so the rehashes on the way up to the full size are part of the
        // time.
        std::unordered_map<int32_t, int32_t> Map;
        for (int32_t Key : Source)
            Map.insert_or_assign(Key, Key);
        benchmark::DoNotOptimize(Map.size());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdMapSetInt)->Arg(100)->Arg(10000)->Arg(1000000);

void MapFindInt(benchmark::State& State)
{
    const std::vector<int32_t> Source = Keys(State.range(0));
    TMapBase<int32_t, int32_t> Map;
    for (int32_t Key : Source)
        Map.SetValue(Key, Key);
    // Lookups run in insertion order over the source vector, so reading that vector is a small
    // cost shared with StdMapFindInt.
    for (auto _ : State)
        for (int32_t Key : Source)
            benchmark::DoNotOptimize(Map.FindValue(Key));
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(MapFindInt)->Arg(100)->Arg(10000)->Arg(1000000);

void StdMapFindInt(benchmark::State& State)
{
    const std::vector<int32_t> Source = Keys(State.range(0));
    std::unordered_map<int32_t, int32_t> Map;
    for (int32_t Key : Source)
        Map.insert_or_assign(Key, Key);
    for (auto _ : State)
        for (int32_t Key : Source)
            benchmark::DoNotOptimize(Map.find(Key));
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdMapFindInt)->Arg(100)->Arg(10000)->Arg(1000000);

// --- string keys (case-insensitive, as the settings store uses them) --------

// A value too long for the standard string's inline buffer, so both sides
// allocate for it as they would for most settings.
const char16_t* const SettingValue = u"../Maps/Default.map";

std::vector<std::u16string> Texts(int64_t Count, bool Upper)
{
    std::vector<std::u16string> Result;
    for (int64_t I = 0; I < Count; ++I)
    {
        std::u16string Text = Upper ? u"SETTINGKEY_" : u"SettingKey_";
        // The number is a multiple of 7919, so it varies in length and digits: I = 2 gives
        // SettingKey_15838. Digits have no case, which leaves the prefix as the only part to fold.
        for (char C : std::to_string(I * 7919))
            Text += char16_t(C);
        Result.push_back(Text);
    }
    return Result;
}

void MapFindString(benchmark::State& State)
{
    const std::vector<std::u16string> Stored = Texts(State.range(0), false);
    const std::vector<std::u16string> Queries = Texts(State.range(0), true);
    TMapBase<FString, FString> Map;
    for (const std::u16string& Text : Stored)
        Map.SetValue(FString(Text.c_str()), FString(SettingValue));
    for (auto _ : State)
        for (const std::u16string& Query : Queries)
            benchmark::DoNotOptimize(Map.FindValue(Query.c_str()));
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(MapFindString)->Arg(100)->Arg(10000);

void StdMapFindString(benchmark::State& State)
{
    const std::vector<std::u16string> Stored = Texts(State.range(0), false);
    const std::vector<std::u16string> Queries = Texts(State.range(0), true);
    // The hash has to fold case the same way as the equality. If it did not, an upper-case query
    // could land in another bucket and miss its mixed-case key.
    std::unordered_map<std::u16string, std::u16string, FFoldedHash, FFoldedEqual> Map;
    for (const std::u16string& Text : Stored)
        Map.insert_or_assign(Text, SettingValue);
    for (auto _ : State)
        for (const std::u16string& Query : Queries)
            benchmark::DoNotOptimize(Map.find(std::u16string_view(Query)));
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdMapFindString)->Arg(100)->Arg(10000);

void MapSetString(benchmark::State& State)
{
    const std::vector<std::u16string> Stored = Texts(State.range(0), false);
    for (auto _ : State)
    {
        // Key and value strings are both made from raw text inside the timed loop, so string
        // construction is measured along with the insertion.
        TMapBase<FString, FString> Map;
        for (const std::u16string& Text : Stored)
            Map.SetValue(Text.c_str(), FString(SettingValue));
        benchmark::DoNotOptimize(Map.Num());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(MapSetString)->Arg(100)->Arg(10000);

void StdMapSetString(benchmark::State& State)
{
    const std::vector<std::u16string> Stored = Texts(State.range(0), false);
    for (auto _ : State)
    {
        // The key is copied out of Stored and the value built from the literal for each entry, so
        // this side pays for its strings inside the loop as well.
        std::unordered_map<std::u16string, std::u16string, FFoldedHash, FFoldedEqual> Map;
        for (const std::u16string& Text : Stored)
            Map.insert_or_assign(Text, SettingValue);
        benchmark::DoNotOptimize(Map.size());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdMapSetString)->Arg(100)->Arg(10000);

// --- strings ------------------------------------------------------------------

const char16_t* const Fragment = u"Engine.GameInfo.";

void StringAppend(benchmark::State& State)
{
    // Built once outside the loop, so its length is already known at each append. StringAppendText
    // passes the bare pointer instead.
    const FString FragmentString(Fragment);
    for (auto _ : State)
    {
        // Starts empty on each pass, so reallocation during growth is counted. The fragment has 16
        // characters, so the arguments 4 and 1000 end at 64 and 16000 characters.
        FString Text;
        for (int64_t I = 0; I < State.range(0); ++I)
            Text += FragmentString;
        benchmark::DoNotOptimize(Text.GetData());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StringAppend)->Arg(4)->Arg(1000);

void StdStringAppend(benchmark::State& State)
{
    const std::u16string FragmentString(Fragment);
    for (auto _ : State)
    {
        std::u16string Text;
        for (int64_t I = 0; I < State.range(0); ++I)
            Text += FragmentString;
        benchmark::DoNotOptimize(Text.data());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdStringAppend)->Arg(4)->Arg(1000);

void StringAppendText(benchmark::State& State)
{
    for (auto _ : State)
    {
        FString Text;
        for (int64_t I = 0; I < State.range(0); ++I)
            Text.AppendText(Fragment);
        benchmark::DoNotOptimize(Text.GetData());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StringAppendText)->Arg(4)->Arg(1000);

void StdStringAppendText(benchmark::State& State)
{
    for (auto _ : State)
    {
        std::u16string Text;
        // Appending from a pointer makes the standard string scan for the terminator each time,
        // which StdStringAppend avoids.
        for (int64_t I = 0; I < State.range(0); ++I)
            Text += Fragment;
        benchmark::DoNotOptimize(Text.data());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(StdStringAppendText)->Arg(4)->Arg(1000);

// Pairs of strings: half equal, half differing in the last character.
template <class S>
std::vector<std::pair<S, S>> ComparePairs(int64_t Length)
{
    // Length must be at least 1, because the code below takes a remainder by the string's size and
    // writes to its last character.
    std::vector<std::pair<S, S>> Pairs;
    for (int I = 0; I < 64; ++I)
    {
        std::u16string A(size_t(Length), u'a');
        // One capital letter moves through the string. With Length 8 and I = 9, index 1 becomes J,
        // and as 9 is odd, B then ends in #.
        A[size_t(I) % A.size()] = char16_t(u'A' + I % 26);
        std::u16string B = A;
        // A never contains #, so odd pairs differ with or without case folding. As the difference
        // is in the last character, a front-to-back comparison has to walk the whole string to
        // find it.
        if (I % 2)
            B.back() = u'#';
        // The two strings are constructed separately, so an equal pair still has two copies of the
        // text to compare.
        Pairs.emplace_back(S(A.c_str()), S(B.c_str()));
    }
    return Pairs;
}

void StringCompare(benchmark::State& State)
{
    const auto Pairs = ComparePairs<FString>(State.range(0));
    for (auto _ : State)
        for (const auto& [A, B] : Pairs)
            benchmark::DoNotOptimize(A == B);
    // An item is one comparison, 64 per pass, and not one character, so the figures for lengths 8
    // and 64 show how the cost grows with length.
    State.SetItemsProcessed(State.iterations() * int64_t(Pairs.size()));
}
BENCHMARK(StringCompare)->Arg(8)->Arg(64);

void StdStringCompare(benchmark::State& State)
{
    const auto Pairs = ComparePairs<std::u16string>(State.range(0));
    for (auto _ : State)
        for (const auto& [A, B] : Pairs)
            benchmark::DoNotOptimize(A == B);
    State.SetItemsProcessed(State.iterations() * int64_t(Pairs.size()));
}
BENCHMARK(StdStringCompare)->Arg(8)->Arg(64);

// Both strings of a pair have their capital in the same place, so no pair differs by case alone
// and the answers are those of StringCompare. What changes is the work of folding.
void StringMatchesNoCase(benchmark::State& State)
{
    const auto Pairs = ComparePairs<FString>(State.range(0));
    for (auto _ : State)
        for (const auto& [A, B] : Pairs)
            benchmark::DoNotOptimize(A.MatchesNoCase(B));
    State.SetItemsProcessed(State.iterations() * int64_t(Pairs.size()));
}
BENCHMARK(StringMatchesNoCase)->Arg(8)->Arg(64);

void StdStringMatchesNoCase(benchmark::State& State)
{
    const auto Pairs = ComparePairs<std::u16string>(State.range(0));
    // This is the equality that the standard maps above use for their keys, called here directly
    // without any hashing.
    const FFoldedEqual Equal;
    for (auto _ : State)
        for (const auto& [A, B] : Pairs)
            benchmark::DoNotOptimize(Equal(A, B));
    State.SetItemsProcessed(State.iterations() * int64_t(Pairs.size()));
}
BENCHMARK(StdStringMatchesNoCase)->Arg(8)->Arg(64);
} // namespace

// Expands to a main function, so this source has to be linked as its own program, apart from other
// benches that use the macro.
BENCHMARK_MAIN();
