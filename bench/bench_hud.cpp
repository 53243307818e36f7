// The HUD items' per-frame work.
//
//   Update/Hud:    UHudItemToDisplay::UpdateElements of 100 in-camera items
//                  with 4 static mesh elements each (varied poses, offsets
//                  and turns; colour curves on half of them), one frame per
//                  iteration with the camera moving: every item's
//                  transform afresh, then its elements placed, scaled,
//                  coloured and listed.
//   Update/Glm:    GLM's 4x4 products of the same count per frame (an item
//                  matrix and two per element: 900), the arithmetic floor of
//                  the placement.
//   Texts/Hud:     DrawTexts of 200 projected texts (20 items of 10 texts
//                  each), one frame per iteration, the canvas batch flushed
//                  into the null device's recording interface.
//   Texts/HudLines: the same with an underline and a leader line under
//                  every fourth text.
//   Texts/Canvas:  the canvas drawing the same strings at the same places
//                  (its HUD text routine, no projection): the floor.
//
// Figures are frames per second (items/s counts frames) and heap allocations
// per frame ("allocs/frame", through the engine's allocator).

#include "CountingAllocator.h"
#include "EngineObjectSystem.h"

#include "core/TaggedNew.h"
#include "engine/LevelRecords.h"
#include "hud/HudScene.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudItemClasses.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudStaticMeshElement.h"
#include "hud/items/HudText2D.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <random>
#include <vector>

namespace
{

FCountingAllocator& Counting()
{
    static FCountingAllocator Allocator(GAllocator);
    return Allocator;
}

// The stand-in of the program's static mesh actor class.
class AStaticMeshActorBench : public AActor
{
    MG_DECLARE_CLASS(AStaticMeshActorBench, AActor, u"StaticMeshActor")

public:
    AStaticMeshActorBench() = default;
};
MG_IMPLEMENT_CLASS(AStaticMeshActorBench)

constexpr int32_t ItemCount = 100;
constexpr int32_t ElementsPerItem = 4;
constexpr int32_t TextItems = 20;
constexpr int32_t TextsPerItem = 10;

template <class T>
T* Make(UObject* Outer)
{
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(), 0));
    UObject::RunNativeConstructor(Object);
    return Object;
}

struct FHudScene
{
    FHudScene()
    {
        StartObjectSystemOnce(
            []
            {
                RegisterHudLibraryClasses();
                RegisterNativeClassRow(FName(u"Bench"), NativeClassRow<AStaticMeshActorBench>(0));
            },
            true);
        static FNullOutput Quiet;
        GLogOutput = &Quiet;
        GAllocator = &Counting();
        Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"HudBench", FNAME_Add), 0);
        AddToGlobalObjectList(Map);
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(), 0));
        AddToGlobalObjectList(Level);
        Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator());
        Hud = static_cast<AHUD*>(Level->SpawnActorOfClass(AHUD::StaticClass(), FName(), FVector(), FRotator()));
        SetHudView(Hud, FVector(10, 20, 30), FRotator(100, 2000, 0));

        UStaticMesh* Mesh = MakeHudPanelMesh(Map, 10.0f);
        UCurve* Ramp = MakeHudCurve(Map, {{0.0f, 0.0f}, {1.0f, 255.0f}});

        std::mt19937 Random(7);
        std::uniform_real_distribution<float> Across(-60.0f, 60.0f), Ahead(80.0f, 200.0f);
        std::uniform_int_distribution<int32_t> Turn(-8000, 8000);
        for (int32_t I = 0; I < ItemCount; ++I)
        {
            auto* Item = Make<UHudItemToDisplay_InCamera>(Map);
            Item->SetPosition(FVector(Ahead(Random), Across(Random), Across(Random)));
            Item->SetRotation(FRotator(Turn(Random), Turn(Random), Turn(Random)));
            for (int32_t E = 0; E < ElementsPerItem; ++E)
            {
                auto* Element = Make<UHudStaticMeshElement>(Map);
                Element->Visual = Mesh;
                Element->Offset = FVector(Across(Random) * 0.1f, Across(Random) * 0.1f, Across(Random) * 0.1f);
                Element->Rotation = FRotator(Turn(Random), Turn(Random), Turn(Random));
                if ((I + E) % 2)
                    Element->AlphaCurve = Ramp;
                Element->Fraction = float(E) / float(ElementsPerItem);
                Item->Elements.AddItem(Element);
            }
            Item->Visible = 1;
            Item->CreateElements(Hud->HudFirstActorList, Level, Hud->HudSecondActorList);
            Items.push_back(Item);
        }
    }

    // One frame: the camera turns a little and moves on (a still camera
    // would let the elements keep their placement).
    void UpdateFrame()
    {
        ++Frame;
        SetHudView(Hud, FVector(10.0f + float(Frame % 64), 20.0f, 30.0f), FRotator(100, 2000 + 37 * (Frame % 512), 0));
        Hud->HudFirstActorList.Empty(Hud->HudFirstActorList.Capacity());
        Hud->HudSecondActorList.Empty(Hud->HudSecondActorList.Capacity());
        for (UHudItemToDisplay* Item : Items)
            Item->TransformReady = 0;
        for (UHudItemToDisplay* Item : Items)
            Item->UpdateElements(Level, Hud->HudFirstActorList, Hud->HudSecondActorList);
    }

    UObject* Map = nullptr;
    ULevel* Level = nullptr;
    AHUD* Hud = nullptr;
    std::vector<UHudItemToDisplay*> Items;
    int32_t Frame = 0;
};

FHudScene& Scene()
{
    static FHudScene Instance;
    return Instance;
}

void UpdateHud(benchmark::State& State)
{
    FHudScene& S = Scene();
    S.UpdateFrame(); // the lists reach their size once
    const int64_t Before = Counting().Count;
    for (auto _ : State)
        S.UpdateFrame();
    State.SetItemsProcessed(int64_t(State.iterations()));
    State.counters["allocs/frame"] = double(Counting().Count - Before) / double(State.iterations());
    State.counters["listed"] = double(S.Hud->HudFirstActorList.Num());
}
BENCHMARK(UpdateHud)->Name("Update/Hud")->Unit(benchmark::kMicrosecond);

void UpdateGlm(benchmark::State& State)
{
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Value(-1.0f, 1.0f);
    constexpr int32_t Products = ItemCount * (1 + 2 * ElementsPerItem);
    std::vector<glm::mat4> Left(Products), Right(Products), Out(Products);
    for (int32_t I = 0; I < Products; ++I)
        for (int32_t C = 0; C < 4; ++C)
            for (int32_t R = 0; R < 4; ++R)
            {
                Left[size_t(I)][C][R] = Value(Random);
                Right[size_t(I)][C][R] = Value(Random);
            }
    for (auto _ : State)
    {
        for (int32_t I = 0; I < Products; ++I)
            Out[size_t(I)] = Left[size_t(I)] * Right[size_t(I)];
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}
BENCHMARK(UpdateGlm)->Name("Update/Glm")->Unit(benchmark::kMicrosecond);

// The texts' scene: a canvas on a null device's recording interface.
struct FTextScene
{
    FTextScene()
    {
        FHudScene& S = Scene();
        Font = Make<UFont>(S.Map);
        auto* Page = Make<UTexture>(S.Map);
        Page->USize = 1024;
        Page->VSize = 16;
        Font->Pages.AddItem(Page);
        Font->RemapEnabled = 1;
        const char16_t* Characters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
        for (int32_t I = 0; Characters[I]; ++I)
        {
            FFontGlyph Glyph;
            Glyph.StartU = I * 10;
            Glyph.USize = 10;
            Glyph.VSize = 14;
            Font->Glyphs.AddItem(Glyph);
            Font->CharacterRemap.AddPair(uint16_t(Characters[I]), uint16_t(I));
        }
        Canvas = Make<UCanvas>(S.Map);
        Canvas->Font = Canvas->SmallFont = Canvas->MediumFont = Canvas->BoldFont = Font;
        Canvas->Batch = NewTagged<FCanvasBatch>(u"new", nullptr, &Interface);
        Canvas->Batch->SetupProjection(&Interface, 1280.0f, 720.0f);
        Canvas->ClipWidth = 1280.0f;
        Canvas->ClipHeight = 720.0f;
        Canvas->SizeX = 1280;
        Canvas->SizeY = 720;
        View = new FViewSceneNode(nullptr, nullptr, nullptr, FVector(10, 20, 30), FRotator(100, 2000, 0), 90.0f);
        S.Hud->HudCanvas = Canvas;
        S.Hud->FrameView = View;

        std::mt19937 Random(11);
        std::uniform_real_distribution<float> Across(-50.0f, 50.0f), Ahead(100.0f, 300.0f);
        const char16_t* Words[] = {u"AMMO 30", u"HEALTH 100", u"OBJECTIVE B", u"SHIELD 45", u"TEAM 2 LEADS"};
        for (int32_t I = 0; I < TextItems; ++I)
        {
            auto* Item = Make<UHudItemToDisplay_InCamera>(S.Map);
            Item->SetPosition(FVector(Ahead(Random), Across(Random), Across(Random)));
            for (int32_t T = 0; T < TextsPerItem; ++T)
            {
                auto* Text = Make<UHudText2DElement>(S.Map);
                Text->Text = Words[(I + T) % 5];
                Text->Offset = FVector(0.0f, Across(Random) * 0.2f, Across(Random) * 0.2f);
                Text->SetDirection(FVector(1, 0, 0));
                Text->Alignment = T % 3;
                Text->DrawLine = 0;
                Item->AddText(Text);
            }
            Item->TransformReady = 0;
            Item->GetReadyTransform();
            Items.push_back(Item);
        }
        // The canvas's floor: the same strings at the places DrawTexts finds.
        FHudTextPainter Painter(S.Hud);
        for (UHudItemToDisplay* Item : Items)
            for (UHudText2DElement* Text : Item->Texts)
            {
                const FVector Point =
                    TransformHudPoint(Text->Offset, HudTranslationMatrix(Text->Offset) * Item->Transform);
                float X = 0.0f, Y = 0.0f;
                Painter.Project(Point, X, Y);
                FHudTextItem Place;
                Place.Text = Text->Text;
                Place.X = int32_t(X);
                Place.Y = int32_t(Y);
                Place.HAlign = Text->Alignment;
                Place.Direction = Text->Direction;
                Place.WrapWidth = Text->WrapWidth;
                Place.Font = Font;
                Place.Color = Text->NormalColour;
                Places.push_back(Place);
            }
    }

    FRecordingRenderInterface Interface;
    UFont* Font = nullptr;
    UCanvas* Canvas = nullptr;
    FViewSceneNode* View = nullptr;
    std::vector<UHudItemToDisplay*> Items;
    std::vector<FHudTextItem> Places;
};

FTextScene& Texts()
{
    static FTextScene Instance;
    return Instance;
}

template <class FDraw>
void TimeTextFrames(benchmark::State& State, FDraw&& Draw)
{
    FTextScene& T = Texts();
    for (auto _ : State)
    {
        T.Interface.BeginRecording(nullptr, 0, 0);
        Draw(T);
        T.Canvas->Batch->Flush();
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}

void TextsHud(benchmark::State& State)
{
    TimeTextFrames(State,
                   [](FTextScene& T)
                   {
                       for (UHudItemToDisplay* Item : T.Items)
                           Item->DrawTexts(Scene().Hud);
                   });
}
BENCHMARK(TextsHud)->Name("Texts/Hud")->Unit(benchmark::kMicrosecond);

// The same with an underline and a leader line under every fourth text (the
// lines break the glyph batches, so the device gets more draws).
void TextsHudLines(benchmark::State& State)
{
    FTextScene& T = Texts();
    for (UHudItemToDisplay* Item : T.Items)
        for (int32_t I = 0; I < Item->Texts.Num(); ++I)
            Item->Texts[I]->DrawLine = I % 4 == 0;
    TimeTextFrames(State,
                   [](FTextScene& Scene)
                   {
                       for (UHudItemToDisplay* Item : Scene.Items)
                           Item->DrawTexts(::Scene().Hud);
                   });
    for (UHudItemToDisplay* Item : T.Items)
        for (UHudText2DElement* Text : Item->Texts)
            Text->DrawLine = 0;
}
BENCHMARK(TextsHudLines)->Name("Texts/HudLines")->Unit(benchmark::kMicrosecond);

void TextsCanvas(benchmark::State& State)
{
    TimeTextFrames(State,
                   [](FTextScene& T)
                   {
                       for (const FHudTextItem& Place : T.Places)
                           T.Canvas->DrawHudText(Place);
                   });
}
BENCHMARK(TextsCanvas)->Name("Texts/Canvas")->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
