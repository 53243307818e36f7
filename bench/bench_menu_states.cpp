// The state choice of state items: every frame the page's state items score
// the condition records of their states and keep the best one.
//
//   StateItemsFrame:  200 screen element state items of 4 states each,
//                     RefreshState on all of them (the manager scores each
//                     record through MatchMenuCondition, building the facts
//                     of the page and the focus for each call). µs per frame.
//   PlainLoopFrame:   the same records scored by a plain loop: the facts
//                     built once per frame, the best state kept per item.

#include "menus/content/MenuRecords.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/items/MenuStateItems.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "tools/menubuild/MenuWrite.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int32_t ItemCount = 200;
constexpr int32_t StatesPerItem = 4;

template <class T>
T* MakeBenchObject()
{
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Object);
    return Object;
}

struct FStateScene
{
    FStateScene()
    {
        StartMenuObjectSystem();
        Manager = std::make_unique<FMenuManager>(nullptr);
        auto* Model = MakeBenchObject<UMenuModel>();
        FMenuSlotDef* Def = Model->AddSlotDef(1);
        Def->ItemKind = 15;
        Page = MakeBenchObject<UMenuPage>();
        Page->Model = Model;
        Manager->SetCurrentPage(Page);
        std::mt19937 Random(11);
        const auto Pick = [&Random](int32_t Count) { return int32_t(Random() % uint32_t(Count)); };
        for (int32_t I = 0; I < ItemCount; ++I)
        {
            auto* Item = static_cast<FMenuElementStateItem*>(CreateMenuItem(15, Def, Page));
            Item->ItemIndex = I;
            Item->Choice.States.Add(StatesPerItem);
            for (FMenuElementState& State : Item->Choice.States)
            {
                FMenuDataRecord& Record = State.Condition;
                Record.RequireCurrentPage = Pick(3) == 0;
                Record.RequiredDisplayMode = Pick(2) ? 4 : 1 + Pick(3);
                Record.RequiredEnabled = Pick(2) ? 2 : Pick(2);
                Record.RequireFocusedItem = Pick(5) == 0;
                Record.RequiredItemEnabled = Pick(2) ? 2 : Pick(2);
            }
            Page->GetSlotItems(1).AddItem(Item);
            Items.push_back(Item);
        }
    }

    std::unique_ptr<FMenuManager> Manager;
    UMenuPage* Page = nullptr;
    std::vector<FMenuElementStateItem*> Items; // owned by the page
};

// Made once; taken down with the object system at the end of main.
FStateScene* GScene = nullptr;
FStateScene& Scene()
{
    if (!GScene)
        GScene = new FStateScene();
    return *GScene;
}

// The facts the manager builds for a record of an item on the current page.
FMenuConditionFacts FactsOf(FStateScene& S)
{
    FMenuConditionFacts Facts;
    Facts.IsCurrentPage = S.Page == S.Manager->CurrentPage;
    Facts.PageDisplayMode = S.Page->DisplayMode;
    Facts.PageEnabled = S.Page->IsEnabled;
    Facts.FocusedItemIndex = S.Manager->FocusedElement;
    return Facts;
}

int32_t PlainBest(const FMenuElementStateItem& Item, const FMenuConditionFacts& Facts)
{
    int32_t Best = -1;
    int32_t BestScore = -1;
    for (int32_t I = 0; I < Item.Choice.States.Num(); ++I)
    {
        const int32_t Score = ScoreMenuCondition(Item.Choice.States[I].Condition, Facts);
        if (Score > BestScore)
        {
            Best = I;
            BestScore = Score;
        }
    }
    return Best;
}

void BM_StateItemsFrame(benchmark::State& State)
{
    FStateScene& S = Scene();
    for (auto _ : State)
    {
        for (FMenuElementStateItem* Item : S.Items)
        {
            // Each frame chooses afresh, as after a page event.
            Item->Choice.SelectedState = -1;
            Item->RefreshState(S.Manager.get(), S.Page, 0);
        }
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * ItemCount);
}
BENCHMARK(BM_StateItemsFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopFrame(benchmark::State& State)
{
    FStateScene& S = Scene();
    int64_t Total = 0;
    for (auto _ : State)
    {
        const FMenuConditionFacts Facts = FactsOf(S);
        for (const FMenuElementStateItem* Item : S.Items)
            Total += PlainBest(*Item, Facts);
    }
    benchmark::DoNotOptimize(Total);
    State.SetItemsProcessed(State.iterations() * ItemCount);
}
BENCHMARK(BM_PlainLoopFrame)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // Both choose the same states before their times mean anything.
    FStateScene& S = Scene();
    const FMenuConditionFacts Facts = FactsOf(S);
    for (FMenuElementStateItem* Item : S.Items)
    {
        Item->Choice.SelectedState = -1;
        Item->RefreshState(S.Manager.get(), S.Page, 0);
        if (Item->Choice.SelectedState != PlainBest(*Item, Facts))
            std::abort();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    S.Manager.reset();
    StopMenuObjectSystem();
    return 0;
}
