// A menu frame: the game thread's PrepareView and BuildDrawLists and the
// rendering task's Draw, run one after the other on a canvas whose render
// interface records, for a group of 6 pages of 8 slots with 12 labelled
// items each and 3 legends of 4 rows on the current page.
//
//   MenuFrame/0:      µs per frame and heap allocations per frame once
//                     running (operator new and the engine's allocator), on
//                     the recording render interface (whose own records of
//                     every call and vertex are part of the figures).
//   MenuFrame/1:      the same frame on the null render interface: the
//                     menus' own cost and allocations.
//   ImGuiDemoFrame:   the peer: one frame of Dear ImGui's demo window
//                     (NewFrame, the demo window, Render) at the same size,
//                     when the library is found.

#include "CountingNew.h"

#include "core/Memory.h"
#include "core/TaggedNew.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "menus/content/elements/MenuLegend.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/Package.h"
#include "object/startup/GameString.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/device/NullRenderInterface.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Texture.h"
#include "tools/menubuild/MenuWrite.h"

#include "BenchMenuObjects.h"

#include <benchmark/benchmark.h>

#if MG_HAVE_IMGUI
#include <imgui/imgui.h>
#endif

#include <cstdint>

namespace
{
using BenchMenu::Make;
using BenchMenu::MakeFont;

// A legend of four rows, each answered by the text provider.
UMenuLegendElement* MakeLegend(int32_t Index, UFont* Font, UGameString* Placeholder)
{
    auto* Legend = Make<UMenuLegendElement>();
    Legend->Zone = Make<UMenuZone>();
    Legend->Zone->SizeFraction = Legend->Zone->SizeFractionWide = {0.3f, 0.2f};
    Legend->Zone->OffsetFraction = Legend->Zone->OffsetFractionWide = {0.05f + 0.3f * float(Index), 0.75f};
    Legend->Format = Make<UMenuLegendFormat>();
    Legend->TextFormat = Make<UMenuTextFormat>();
    Legend->TextFormat->Font = Font;
    Legend->TextFormat->ReferenceHeight = 480;
    for (int32_t Row = 0; Row < 4; ++Row)
    {
        Legend->SetEntry(Row, nullptr, Placeholder, 0);
        FMenuTextVariant Variant;
        Variant.Shown = 1;
        Variant.TextId = 13 + Row % 2; // "< >"
        Legend->Entries.FindValue(Row)->Variants.AddItem(Variant);
    }
    return Legend;
}

struct FMenuFrameScene
{
    explicit FMenuFrameScene(bool InRecording) : Recording(InRecording)
    {
        FRenderInterface* Interface = Recording ? static_cast<FRenderInterface*>(&Recorder) : &Null;
        static const bool Started = []
        {
            StartMenuObjectSystem();
            GAllocator = &CountingAllocator();
            return true;
        }();
        (void)Started;
        UFont* Font = MakeFont();
        GMenuDefaultFonts[0] = GMenuDefaultFonts[1] = Font;

        Canvas = Make<UCanvas>();
        Canvas->Font = Canvas->MediumFont = Font;
        Canvas->Batch = NewTagged<FCanvasBatch>(u"new", nullptr, Interface);
        Canvas->Batch->SetupProjection(Interface, 1280.0f, 720.0f);
        Canvas->ClipWidth = 1280.0f;
        Canvas->ClipHeight = 720.0f;
        Canvas->SizeX = 1280;
        Canvas->SizeY = 720;
        // The viewport class is abstract to the object system: a plain one
        // (as the render device benchmarks use) carries the frame's sizes.
        Viewport = &ViewportStorage;
        Viewport->SizeX = 1280;
        Viewport->SizeY = 720;
        Viewport->Canvas = Canvas;
        Viewport->RenderDevice = Make<UNullRenderDevice>();
        Viewport->Actor = Make<AActor>();

        Manager = new FMenuManager(nullptr);
        Manager->MenusActive = 1;
        Manager->FOVPending = 0;
        Manager->CameraLocation = FVector(-600.0f, 0.0f, 0.0f);
        Manager->CameraTarget = FVector(0.0f, 0.0f, 0.0f);
        auto* Group = Make<UMenuPageGroup>();
        auto* Model = Make<UMenuModel>();
        AActor* Shown = Make<AActor>();
        for (int32_t Slot = 0; Slot < 8; ++Slot)
            Model->AddSlotDef(Slot)->ItemKind = 8;
        for (int32_t P = 0; P < 6; ++P)
        {
            auto* Page = Make<UMenuPage>();
            Page->Model = Model;
            Page->Location = FVector(float(P) * 300.0f, 0.0f, 0.0f);
            for (int32_t Slot = 0; Slot < 8; ++Slot)
            {
                FMenuSlotDef* Def = Model->FindSlotDef(Slot);
                for (int32_t I = 0; I < 12; ++I)
                {
                    FMenuDataElement* Item = CreateMenuItem(8, Def, Page);
                    Item->ItemId = I;
                    Item->SetOwnText(u"Choice", 1);
                    Item->Actor = Shown;
                    Item->Location = FVector(0.0f, float(I * 40 - 240), float(Slot * 30 - 120));
                    Page->GetSlotItems(Slot).AddItem(Item);
                }
                Page->SlotValuesB.SetValue(Slot, uint8_t(255));
            }
            Page->PageState = 3;
            Group->AddPage(Page);
        }
        UMenuPage* Current = Group->Pages[0];
        auto* Placeholder = Make<UGameString>();
        for (int32_t Legend = 0; Legend < 3; ++Legend)
            Current->FixedElements[Legend] = MakeLegend(Legend, Font, Placeholder);
        Manager->CurrentGroup = Group;
        Manager->CurrentPage = Current;
    }

    void Frame()
    {
        if (Recording)
            Recorder.BeginRecording(nullptr, 0, 0);
        Manager->PrepareView(0.016f, Viewport);
        Manager->BuildDrawLists(Viewport);
        Manager->Draw(Viewport);
        if (Recording)
            Recorder.ForgetCalls();
    }

    bool Recording = true;
    FRecordingRenderInterface Recorder;
    FNullScratchBlock Scratch;
    FNullRenderInterface Null{&Scratch};
    UCanvas* Canvas = nullptr;
    UViewport ViewportStorage;
    UViewport* Viewport = nullptr;
    FMenuManager* Manager = nullptr;
};

void BM_MenuFrame(benchmark::State& State)
{
    // Made once for each interface and kept (the object system outlives them).
    static FMenuFrameScene* Scenes[2] = {};
    FMenuFrameScene*& Scene = Scenes[State.range(0)];
    if (!Scene)
        Scene = new FMenuFrameScene(State.range(0) == 0);
    // Running: the first frames build the legend rows and size the lists.
    for (int32_t I = 0; I < 16; ++I)
        Scene->Frame();
    const int64_t Before = Allocations();
    for (auto _ : State)
        Scene->Frame();
    State.counters["allocs/frame"] = double(Allocations() - Before) / double(State.iterations());
    State.counters["labels"] = double(Scene->Manager->FrameLabels.Num());
    State.counters["elements"] = double(Scene->Manager->ItemElements.Num());
}
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#if MG_HAVE_IMGUI
void BM_ImGuiDemoFrame(benchmark::State& State)
{
    ImGui::CreateContext();
    ImGuiIO& IO = ImGui::GetIO();
    IO.DisplaySize = ImVec2(1280.0f, 720.0f);
    IO.IniFilename = nullptr;
    unsigned char* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    IO.Fonts->GetTexDataAsRGBA32(&Pixels, &Width, &Height);
    const auto Frame = [&]
    {
        IO.DeltaTime = 0.016f;
        ImGui::NewFrame();
        ImGui::ShowDemoWindow();
        ImGui::Render();
    };
    for (int32_t I = 0; I < 16; ++I)
        Frame();
    const int64_t Before = Allocations();
    for (auto _ : State)
        Frame();
    State.counters["allocs/frame"] = double(Allocations() - Before) / double(State.iterations());
    State.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiDemoFrame)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

BENCHMARK_MAIN();
