// Menu content: loading a menu package of about 2 MB (pages of the scene's
// item kinds with commands, neighbours and focus, as the menu compiler
// writes them) against a raw read of the same file; and scoring condition
// records against a plain switch over the same fields.
//
//   LoadMenuPackage:    ms per load and bytes/s of the package file.
//   RawRead:            the file's bytes read through the file service.
//   ScoreConditions:    conditions of varied requirements scored by the menus.
//   SwitchOverFields:   the same requirements tested by a plain switch.

#include "core/FileService.h"
#include "menus/content/MenuRecords.h"
#include "menus/content/pages/MenuPage.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/TextConvert.h"
#include "tools/menubuild/MenuWrite.h"

#include "BenchPackageSupport.h"
#include "BenchScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
// Pages of the generated package: about 2 MB.
constexpr int GeneratedPages = 2400;

// What both package benchmarks share: the scratch folder, the package's name and path, and its
// size on disk. File and Bytes stay empty until Fixture() has written the package.
struct FFixture
{
    FBenchScratchFolder Folder{"bench_menus"};
    std::u16string Package = u"BenchMenus";
    std::u16string File;
    int64_t Bytes = 0;
};

// Set once Fixture() has started the object system, so main stops that system only if it was
// started. A run filtered down to the scoring benchmarks leaves it false.
bool GFixtureMade = false;

// Builds the package on the first call and hands back the same object afterwards. F has to be
// declared before Made, because the initialiser of Made fills it in.
FFixture& Fixture()
{
    static FFixture F;
    static const bool Made = [] {
        GFixtureMade = true;
        StartMenuObjectSystem();
        F.File = plat::FromUtf8(F.Folder.Path("BenchMenus.mpd"));
        std::string Error;
        if (!WriteMenuPackage(GeneratedMenuSource(GeneratedPages), F.File, Error))
            std::abort();
        // The same call follows every timed load, so the first iteration starts from the same
        // point as the later ones.
        ForgetBenchPackage(F.Package.c_str());
        F.Bytes = GFileService->QueryFileSize(F.File.c_str());
        return true;
    }();
    (void)Made;
    return F;
}

// Times a load together with the lookup of the first page, which proves that the load produced
// objects. The package is built before the timed loop starts.
void BM_LoadMenuPackage(benchmark::State& State)
{
    const FFixture& F = Fixture();
    for (auto _ : State)
    {
        // The lookup runs only if the load succeeded. Its path begins with the package name, so it
        // must stay in step with the file name given in Fixture().
        if (!UObject::LoadPackageByName(nullptr, F.File.c_str(), 0) ||
            !UObject::FindObjectByPath(UMenuPage::StaticClass(), nullptr, u"BenchMenus.Page0", false))
        {
            // SkipWithError does not leave the loop by itself, so the break must follow it.
            State.SkipWithError("load failed");
            break;
        }
        // Dropping the loaded package is kept out of the measured time, yet it must happen on
        // every pass or the next load would find the package already there.
        State.PauseTiming();
        ForgetBenchPackage(F.Package.c_str());
        State.ResumeTiming();
    }
    State.SetBytesProcessed(State.iterations() * F.Bytes);
    State.SetLabel(std::to_string(GeneratedPages) + " pages, " + std::to_string(F.Bytes / 1024) + " KiB");
}
BENCHMARK(BM_LoadMenuPackage)->Unit(benchmark::kMillisecond);

// Reads the same file and byte count as the load benchmark, so the two rates compare directly.
void BM_RawRead(benchmark::State& State)
{
    const FFixture& F = Fixture();
    TimeRawRead(State, F.File, F.Bytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

// Conditions with every kind of requirement, and facts that meet about half of them.
struct FScoringWork
{
    // Records[I] is always scored against Facts[I], so the two arrays must keep the same length
    // and order.
    std::vector<FMenuDataRecord> Records;
    std::vector<FMenuConditionFacts> Facts;
};

int32_t StateQuery(void*, int32_t Type, int32_t Arg1, int32_t Arg2)
{
    return (Type + Arg1 + Arg2) & 1;
}

// Made once from a fixed seed, so both scorers and the check in main see identical pairs. Adding
// or reordering a Pick call changes all the values drawn after it.
const FScoringWork& Work()
{
    static const FScoringWork W = [] {
        FScoringWork Out;
        std::mt19937 Random(7);
        const auto Pick = [&Random](int32_t Count) { return int32_t(Random() % uint32_t(Count)); };
        for (int32_t I = 0; I < 4096; ++I)
        {
            FMenuDataRecord Record;
            Record.RequireCurrentPage = Pick(4) == 0;
            // 4 means no display mode is required; about half the records get it and the rest ask
            // for 1 to 3. In the two enabled fields 2 plays the same part.
            Record.RequiredDisplayMode = Pick(2) ? 4 : 1 + Pick(3);
            Record.RequiredEnabled = Pick(2) ? 2 : Pick(2);
            Record.RequireFocusedItem = Pick(5) == 0;
            Record.RequiredItemEnabled = Pick(2) ? 2 : Pick(2);
            // -1 means no slot is required, which holds for about two records in three. The focus
            // item below counts only when a slot is required.
            Record.RequiredFocusSlot = Pick(3) ? -1 : Pick(4);
            Record.RequiredFocusItem = Pick(2) ? -1 : Pick(3);
            // About one condition in three is filled in. Its type starts at 1 because type 0 marks
            // an unused entry.
            for (FMenuStateCondition& Condition : Record.States)
                if (Pick(3) == 0)
                    Condition = FMenuStateCondition{1 + Pick(9), Pick(4), Pick(4), Pick(2), Pick(2), {}};
            Out.Records.push_back(Record);
            FMenuConditionFacts Facts;
            Facts.IsCurrentPage = Pick(2);
            Facts.PageDisplayMode = 1 + Pick(3);
            Facts.PageEnabled = Pick(2);
            Facts.IsFocusedItem = Pick(2);
            Facts.ItemAvailable = Pick(2);
            Facts.HasFocusSlots = Pick(4) != 0;
            Facts.FocusedSlotId = Pick(4);
            Facts.FocusedItemIndex = Pick(3);
            Facts.QueryState = &StateQuery;
            Out.Facts.push_back(Facts);
        }
        return Out;
    }();
    return W;
}

void BM_ScoreConditions(benchmark::State& State)
{
    const FScoringWork& W = Work();
    int64_t Total = 0;
    for (auto _ : State)
        for (size_t I = 0; I < W.Records.size(); ++I)
            Total += ScoreMenuCondition(W.Records[I], W.Facts[I]);
    benchmark::DoNotOptimize(Total);
    State.SetItemsProcessed(State.iterations() * int64_t(W.Records.size()));
}
BENCHMARK(BM_ScoreConditions);

// The floor: the same fields tested by one switch per requirement, written
// out by hand with no early exits shared.
int32_t SwitchScore(const FMenuDataRecord& R, const FMenuConditionFacts& F)
{
    // Counts the requirements met; the first one that fails returns -1 at once. A record that
    // requires nothing scores 0, which still ranks above a failed one.
    int32_t Score = 0;
    // The bound must equal the number of cases below, or a requirement would go untested.
    for (int32_t Field = 0; Field < 7; ++Field)
        switch (Field)
        {
        case 0:
            if (R.RequireCurrentPage)
            {
                if (!F.IsCurrentPage)
                    return -1;
                ++Score;
            }
            break;
        case 1:
            if (R.RequiredDisplayMode != 4)
            {
                if (R.RequiredDisplayMode != F.PageDisplayMode)
                    return -1;
                ++Score;
            }
            break;
        case 2:
            if (R.RequiredEnabled != 2)
            {
                if (R.RequiredEnabled != F.PageEnabled)
                    return -1;
                ++Score;
            }
            break;
        case 3:
            if (R.RequiredItemEnabled != 2)
            {
                if (R.RequiredItemEnabled != int32_t(F.ItemAvailable))
                    return -1;
                ++Score;
            }
            break;
        case 4:
            if (R.RequireFocusedItem)
            {
                if (!F.IsFocusedItem)
                    return -1;
                ++Score;
            }
            break;
        case 5:
            if (R.RequiredFocusSlot != -1)
            {
                if (!F.HasFocusSlots || R.RequiredFocusSlot != F.FocusedSlotId)
                    return -1;
                if (R.RequiredFocusItem != -1 && R.RequiredFocusItem != F.FocusedItemIndex)
                    return -1;
                // A slot with an item counts as two requirements. Display mode 2, slot 1 and item
                // 0, all met, score 1 + 2 = 3.
                Score += R.RequiredFocusItem != -1 ? 2 : 1;
            }
            break;
        case 6:
        {
            // Used tells a record without state conditions, which adds nothing, from one whose
            // conditions passed.
            bool Used = false;
            bool Result = true;
            for (const FMenuStateCondition& C : R.States)
                if (C.ConditionType)
                {
                    Used = true;
                    // Negate flips the answer: a query returning 1 holds when Negate is 0 and
                    // fails when it is set.
                    const bool Holds = (StateQuery(nullptr, C.ConditionType, C.ConditionArg1, C.ConditionArg2) != 0) !=
                                       (C.Negate != 0);
                    // Order matters here. A failed plain condition followed by a sufficient one
                    // that holds ends true; the other way round ends false. A sufficient condition
                    // that fails changes nothing.
                    if (Holds && C.Sufficient)
                        Result = true;
                    else if (!Holds && !C.Sufficient)
                        Result = false;
                }
            if (Used)
            {
                if (!Result)
                    return -1;
                // The whole set adds one point, however many conditions it has.
                ++Score;
            }
            break;
        }
        }
    return Score;
}

// The same loop and item count as BM_ScoreConditions, so only the scorer differs.
void BM_SwitchOverFields(benchmark::State& State)
{
    const FScoringWork& W = Work();
    int64_t Total = 0;
    for (auto _ : State)
        for (size_t I = 0; I < W.Records.size(); ++I)
            Total += SwitchScore(W.Records[I], W.Facts[I]);
    benchmark::DoNotOptimize(Total);
    State.SetItemsProcessed(State.iterations() * int64_t(W.Records.size()));
}
BENCHMARK(BM_SwitchOverFields);
} // namespace

int main(int argc, char** argv)
{
    // Both scorers must agree before their times mean anything.
    const FScoringWork& W = Work();
    // This also builds the shared work before any timing begins.
    for (size_t I = 0; I < W.Records.size(); ++I)
        if (ScoreMenuCondition(W.Records[I], W.Facts[I]) != SwitchScore(W.Records[I], W.Facts[I]))
            std::abort();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch folder goes with the fixture at exit.
    if (GFixtureMade)
        StopMenuObjectSystem();
    return 0;
}
