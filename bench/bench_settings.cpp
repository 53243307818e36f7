// Reading a generated 1 MB ini file through the settings store, against a
// plain std::unordered_map parse of the same text.
//
//   Load:    the file's bytes read from disk, decoded as a text file and
//            parsed into a fresh store (what the store does on the first
//            lookup of a file); reported in bytes per second of the file.
//   Parse:   the decoded text parsed into a cached file (no disk).
//   Lookup:  ReadText on existing section/key pairs in a pre-drawn random
//            order (mixed letter case, as callers write names); items/s.
//   Std*:    the same text parsed into nested std::unordered_map keyed by
//            lower-cased std::u16string, and the same lookups against it.
//            It skips the store's rules (index markers, quote removal,
//            duplicates kept, insertion order) that the store must follow.

#include "core/FileHelpers.h"
#include "core/SettingsStore.h"

#include "BenchScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

struct FIniFixture
{
    std::string Bytes;
    FString Text;
    std::vector<std::pair<std::u16string, std::u16string>> Queries; // section, key
};

std::u16string Widen(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

const FIniFixture& Fixture()
{
    static const FIniFixture Data = []
    {
        FIniFixture F;
        std::mt19937 Random(1234);
        int32_t Section = 0;
        std::vector<std::pair<std::string, std::string>> Names;
        while (F.Bytes.size() < (size_t(1) << 20))
        {
            const std::string SectionName =
                "Package" + std::to_string(Section % 97) + ".Class" + std::to_string(Section);
            F.Bytes += "[" + SectionName + "]\r\n";
            const int32_t Pairs = 5 + int32_t(Random() % 40);
            for (int32_t P = 0; P < Pairs; ++P)
            {
                const std::string Key = "Property" + std::to_string(P) + (P % 3 ? "Name" : "");
                std::string Value;
                switch (Random() % 4)
                {
                case 0: Value = std::to_string(Random() % 100000); break;
                case 1: Value = "True"; break;
                case 2: Value = "(X=" + std::to_string(Random() % 1000) + ",Y=2.500000,Z=-1)"; break;
                default: Value = "\"Some text value " + std::to_string(Random()) + "\""; break;
                }
                F.Bytes += Key + "=" + Value + "\r\n";
                Names.emplace_back(SectionName, Key);
            }
            F.Bytes += "\r\n";
            ++Section;
        }
        F.Text = DecodeTextFile(reinterpret_cast<const uint8_t*>(F.Bytes.data()), F.Bytes.size());
        for (int32_t I = 0; I < 4096; ++I)
        {
            auto [S, K] = Names[Random() % Names.size()];
            if (I % 2)
                for (char& C : S)
                    C = char(std::toupper(static_cast<unsigned char>(C)));
            F.Queries.emplace_back(Widen(S), Widen(K));
        }
        return F;
    }();
    return Data;
}

// The file on disk for the whole run.
const std::filesystem::path& DiskFile()
{
    static const FBenchScratchFolder Folder("bench_settings");
    static const std::filesystem::path Path = []
    {
        const std::filesystem::path File = Folder.Path("Bench.ini");
        std::ofstream(File, std::ios::binary) << Fixture().Bytes;
        return File;
    }();
    return Path;
}

void BM_StoreLoad(benchmark::State& State)
{
    const FIniFixture& F = Fixture();
    const std::filesystem::path& Path = DiskFile();
    for (auto _ : State)
    {
        std::ifstream In(Path, std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(In)), {});
        FIniSettingsStore Store;
        Store.ParseFileText(u"Bench", true,
                            DecodeTextFile(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
        benchmark::DoNotOptimize(Store.ReadText(F.Queries[0].first.c_str(), F.Queries[0].second.c_str(), u"Bench"));
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(F.Bytes.size()));
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);

void BM_StoreParse(benchmark::State& State)
{
    const FIniFixture& F = Fixture();
    FSettingsFile File;
    for (auto _ : State)
    {
        ParseSettingsText(File, *F.Text);
        benchmark::DoNotOptimize(File.Sections.Num());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(F.Bytes.size()));
}
BENCHMARK(BM_StoreParse)->Unit(benchmark::kMillisecond);

void BM_StoreLookup(benchmark::State& State)
{
    const FIniFixture& F = Fixture();
    FIniSettingsStore Store;
    Store.ParseFileText(u"Bench", true, F.Text);
    size_t I = 0;
    for (auto _ : State)
    {
        const auto& Q = F.Queries[I++ & 4095];
        const char16_t* Value = Store.ReadText(Q.first.c_str(), Q.second.c_str(), u"Bench");
        if (!Value)
            State.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(Value);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}
BENCHMARK(BM_StoreLookup);

// --- The plain peer -------------------------------------------------------

std::u16string Lowered(std::u16string Text)
{
    for (char16_t& C : Text)
        if (C >= u'A' && C <= u'Z')
            C = char16_t(C + 32);
    return Text;
}

using FStdSection = std::unordered_map<std::u16string, std::u16string>;
using FStdFile = std::unordered_map<std::u16string, FStdSection>;

void StdParse(const char16_t* Text, FStdFile& Out)
{
    Out.clear();
    FStdSection* Current = nullptr;
    const char16_t* P = Text;
    while (*P)
    {
        while (*P == u'\r' || *P == u'\n' || *P == u' ')
            ++P;
        const char16_t* Line = P;
        while (*P && *P != u'\r' && *P != u'\n')
            ++P;
        const size_t Length = size_t(P - Line);
        if (!Length || Line[0] == u';')
            continue;
        if (Line[0] == u'[' && Line[Length - 1] == u']')
        {
            Current = &Out[Lowered(std::u16string(Line + 1, Length - 2))];
            continue;
        }
        if (!Current)
            continue;
        const std::u16string_view View(Line, Length);
        const size_t Equals = View.find(u'=');
        if (Equals != std::u16string_view::npos)
            (*Current)[Lowered(std::u16string(View.substr(0, Equals)))] = std::u16string(View.substr(Equals + 1));
    }
}

void BM_StdParse(benchmark::State& State)
{
    const FIniFixture& F = Fixture();
    FStdFile File;
    for (auto _ : State)
    {
        StdParse(*F.Text, File);
        benchmark::DoNotOptimize(File.size());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(F.Bytes.size()));
}
BENCHMARK(BM_StdParse)->Unit(benchmark::kMillisecond);

void BM_StdLookup(benchmark::State& State)
{
    const FIniFixture& F = Fixture();
    FStdFile File;
    StdParse(*F.Text, File);
    size_t I = 0;
    for (auto _ : State)
    {
        const auto& Q = F.Queries[I++ & 4095];
        // Callers pass names in any case: the peer folds them per lookup too.
        const auto Section = File.find(Lowered(Q.first));
        const std::u16string* Value = nullptr;
        if (Section != File.end())
        {
            const auto Pair = Section->second.find(Lowered(Q.second));
            if (Pair != Section->second.end())
                Value = &Pair->second;
        }
        if (!Value)
            State.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(Value);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}
BENCHMARK(BM_StdLookup);

} // namespace

int main(int Argc, char** Argv)
{
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
