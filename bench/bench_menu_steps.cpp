// The menu page system's frame and its menu events.
//
//   StepMachineFrame:    one page tick of a group of 6 pages with 8 slots of
//                        12 items each while the focus moves: a direction
//                        press every frame chains the next move (layouts of
//                        the focus slots), every item of the current page
//                        glides along its move curve and the labels of all
//                        six pages fade. µs per frame and heap allocations
//                        per frame once running (operator new and the
//                        engine's allocator).
//   BroadcastMenuEvent:  a menu event over 8 open pages of 50 items (page and
//                        item event lookups, then the current page's items
//                        re-evaluated and laid out once).
//   PerItemLookupsOnce:  the same per-item lookups done once over the same
//                        items, with nothing else (the peer of the above).

#include "CountingNew.h"

#include "core/Memory.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/Clock.h"
#include "render_base/curves/Curve.h"
#include "tools/menubuild/MenuWrite.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace
{
template <class T>
T* MakeBenchObject()
{
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Object);
    return Object;
}

UCurve* Ramp(float End)
{
    auto* Curve = MakeBenchObject<UCurve>();
    FCurveSegment Segment;
    Segment.Start = {0.0f, 0.0f};
    Segment.End = {End, 100.0f};
    Curve->Segments.AddItem(Segment);
    return Curve;
}

// A group of pages, the first current and entered, in a manager of its own.
struct FMenuScene
{
    FMenuScene(int32_t PageCount, int32_t SlotCount, int32_t ItemsPerSlot)
    {
        static const bool Started = [] {
            StartMenuObjectSystem();
            GAllocator = &CountingAllocator();
            plat::SetClock(&Clock());
            return true;
        }();
        (void)Started;
        Manager = new FMenuManager(nullptr);
        Manager->MenusActive = 1;
        Manager->FOVPending = 0;
        Group = MakeBenchObject<UMenuPageGroup>();
        UMenuModel* Model = MakeBenchObject<UMenuModel>();
        UCurve* Move = Ramp(1000.0f); // a move that never ends while measured
        UCurve* Fade = Ramp(1000.0f);
        for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
        {
            FMenuSlotDef* Def = Model->AddSlotDef(Slot);
            Def->LayoutKind = 1 + Slot % 3; // line, ring, scrolling list
            Def->VisibleRows = 6;
            Def->PlaceInPageSpace = 0;
            Def->LayoutSpacing = 40.0f + float(Slot);
            Def->LayoutPoint = FVector(float(Slot) * 10.0f, -48.0f, float(Slot));
            Def->LayoutDirection = FVector(0.1f * float(Slot), 0.0f, 1.0f);
            Def->MoveCurve = Move;
            Def->LabelFadeInCurve = Fade;
            Def->EventIds.AddItem(5);
        }
        for (int32_t P = 0; P < PageCount; ++P)
        {
            auto* Page = MakeBenchObject<UMenuPage>();
            Page->Model = Model;
            Page->Location = FVector(float(P) * 300.0f, float(P % 3) * 40.0f, 0.0f);
            Page->Rotation = FRotator(0, P * 4096, 0);
            for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
            {
                FMenuSlotDef* Def = Model->FindSlotDef(Slot);
                for (int32_t I = 0; I < ItemsPerSlot; ++I)
                {
                    FMenuDataElement* Item = CreateMenuItem(3, Def, Page);
                    Item->ItemId = I;
                    Item->PageLocation = FVector(float(I), float(-I), float(Slot));
                    Page->GetSlotItems(Slot).AddItem(Item);
                }
                Page->FocusSlotIds.AddItem(Slot);
                Page->FocusSlotTurnAngles.AddItem(0.0f);
            }
            Page->ComputePlacement(1);
            Page->PageState = 3;
            Group->AddPage(Page);
        }
        Manager->CurrentGroup = Group;
        Manager->SetCurrentPage(Group->Pages[0]);
        Manager->FocusedZone = 0;
        Manager->FocusedElement = 1;
        for (UMenuPage* Page : Group->Pages)
            Manager->SetPageFade(Page, 1, MenuSeconds());
    }
    ~FMenuScene() { delete Manager; }

    static plat::ManualClock& Clock()
    {
        static plat::ManualClock Made(1'000'000'000);
        return Made;
    }

    FMenuManager* Manager = nullptr;
    UMenuPageGroup* Group = nullptr;
};

void BM_StepMachineFrame(benchmark::State& State)
{
    FMenuScene Scene(6, 8, 12);
    FMenuManager& Manager = *Scene.Manager;
    const auto Frame = [&](int64_t Index) {
        const int32_t Button = (Index / 7) % 2 ? MenuButton::Right : MenuButton::Left;
        Manager.SetMenuButton(Button, 1, 0);
        Manager.Tick(0.016f, nullptr, nullptr);
        Manager.SetMenuButton(Button, 0, 0);
        FMenuScene::Clock().AdvanceMilliseconds(16);
    };
    // Running: the first frames start the move and size the arrays.
    for (int64_t I = 0; I < 32; ++I)
        Frame(I);
    const int64_t Before = Allocations();
    int64_t Index = 0;
    for (auto _ : State)
        Frame(Index++);
    State.counters["allocs/frame"] = double(Allocations() - Before) / double(State.iterations());
    State.counters["step"] = Manager.Step;
}
BENCHMARK(BM_StepMachineFrame)->Unit(benchmark::kMicrosecond);

void BM_BroadcastMenuEvent(benchmark::State& State)
{
    FMenuScene Scene(8, 5, 10);
    for (auto _ : State)
        Scene.Manager->BroadcastMenuEvent(5, -1);
    State.SetItemsProcessed(State.iterations() * 8 * 50);
}
BENCHMARK(BM_BroadcastMenuEvent)->Unit(benchmark::kMicrosecond);

void BM_PerItemLookupsOnce(benchmark::State& State)
{
    FMenuScene Scene(8, 5, 10);
    for (auto _ : State)
    {
        int32_t Found = 0;
        for (UMenuPage* Page : Scene.Group->Pages)
        {
            Found += Page->GetEventCommand(11) != nullptr;
            for (auto& Pair : Page->SlotItems)
                for (FMenuDataElement* Item : Pair.Value)
                    Found += (Item->FindEventSound(5) != nullptr) + (Item->FindEventCommand(5) != nullptr);
        }
        benchmark::DoNotOptimize(Found);
    }
    State.SetItemsProcessed(State.iterations() * 8 * 50);
}
BENCHMARK(BM_PerItemLookupsOnce)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
