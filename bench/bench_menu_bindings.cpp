// The controls page's binding rows: 100 bindings over the four categories
// laid out in three columns measured in a canvas font.
//
//   FillBindingRows:     µs to build the 100 rows (names looked up,
//                        padding measured in the canvas font).
//   CanvasMeasureAlone:  the floor: the canvas measuring the same texts
//                        (name, key and second key of every row) and
//                        nothing else.

#include "core/String.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuControlsPage.h"
#include "menus/manager/MenuRequest.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Texture.h"
#include "tools/menubuild/MenuWrite.h"

#include "BenchMenuObjects.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using BenchMenu::Make;
using BenchMenu::MakeFont;

struct FBindingScene
{
    FBindingScene()
    {
        static const bool Started = []
        {
            StartMenuObjectSystem();
            return true;
        }();
        (void)Started;
        Canvas = Make<UCanvas>();
        Canvas->Font = Canvas->MediumFont = MakeFont();
        Profile = Make<UPlayerProfile>();
        for (int32_t I = 0; I < 100; ++I)
        {
            FProfileActionBinding Entry;
            Entry.ActionName = I % 10 == 0 ? FString(u"MoveForward") : FString::FromFormat(u"Action%iName", I);
            Entry.Keys[0] = FString::FromFormat(u"IK_Key%i", I % 40);
            Entry.JoyKey = I % 3 == 0 ? FString(u"IK_Joy2") : FString();
            Entry.ConflictGroup = I % 4 + 1;
            Profile->ActionBindings.AddItem(Entry);
        }
        Profile->ForwardAxis = 1;
    }
    int32_t Width(const char16_t* Text) const
    {
        float XL = 0.0f, YL = 0.0f;
        Canvas->TextSize(Text, XL, YL);
        return int32_t(XL);
    }

    UCanvas* Canvas = nullptr;
    UPlayerProfile* Profile = nullptr;
};

void BM_FillBindingRows(benchmark::State& State)
{
    FBindingScene Scene;
    const FBindingTextWidth Width = [&Scene](const char16_t* Text) { return Scene.Width(Text); };
    for (auto _ : State)
    {
        TArray<FMenuListRow> Rows;
        for (int32_t Category = 1; Category <= 4; ++Category)
            BuildBindingRows(*Scene.Profile, nullptr, Category, Width, Rows);
        benchmark::DoNotOptimize(Rows.Num());
    }
}
BENCHMARK(BM_FillBindingRows)->Unit(benchmark::kMicrosecond);

void BM_CanvasMeasureAlone(benchmark::State& State)
{
    FBindingScene Scene;
    // The texts the rows show: the name (without a localized text, the
    // command and "<>"), the key and the second key.
    std::vector<FString> Texts;
    for (const FProfileActionBinding& Entry : Scene.Profile->ActionBindings)
    {
        Texts.push_back(Entry.ActionName + u"<>");
        Texts.push_back(Entry.Keys[0]);
        Texts.push_back(Entry.JoyKey.IsEmpty() ? FString(u"Joy Axe Y") : Entry.JoyKey);
    }
    for (auto _ : State)
    {
        int32_t Sum = 0;
        for (const FString& Text : Texts)
            Sum += Scene.Width(*Text);
        benchmark::DoNotOptimize(Sum);
    }
}
BENCHMARK(BM_CanvasMeasureAlone)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
