// The lighting work of the scene renderer against plain peers on the same
// data: the light list of 2,000 actors over 64 candidates against
// std::partial_sort of the same importances; the frame's shadow slot choice
// over 200 dynamic lights; the texels of a 256 × 256 light map lit by eight
// point lights against a plain float loop of the same formula.

#include "EngineObjectSystem.h"

#include "core/MemoryCache.h"
#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/model/Model.h"
#include "object/objects/Package.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ActorLightList.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LightMapTexels.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The data sets live in function-local statics, so building them happens on the first call and
// stays out of the timed loops. Scene also starts the object system, which has to run before any
// actor is made, so LitMap and BM_AssignShadowSlots call it first. The two light-list benchmarks
// walk the same actor records and refill a scratch candidate array for each actor, while the two
// texel benchmarks read the same lit model. Benchmarks that use GRenderFrameStack take a mark at
// the start of an iteration and pop it at the end, so memory does not pile up.
constexpr int32_t ActorCount = 2000;
constexpr int32_t CandidateCount = 64;

// Location and scales are written after RunNativeConstructor, so defaults set by the constructor
// cannot replace them.
AActor* NewActor(const FVector& Location)
{
    auto* Actor = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Actor);
    Actor->msPosition.Location = Location;
    Actor->msDisplay.DrawScale = 1.0f;
    Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
    return Actor;
}

AActor* NewLight(const FVector& Location, uint8_t Kind, float Brightness, float RadiusField)
{
    AActor* Light = NewActor(Location);
    Light->msLight.LightType = 1;
    Light->msLight.LightRadius = RadiusField;
    Light->msLight.LightMultiplier = Brightness;
    Light->msLight.LightColor = FColor(255, 200, 160);
    Light->LightShape.LightKind = Kind;
    return Light;
}

// Both lists hold plain pointers to records obtained by reference from the engine. Nothing here
// frees them, and they must stay valid for the whole run.
struct FScene
{
    std::vector<FActorRenderRecord*> Records;
    std::vector<FLightInfo*> Lights;
};

const FScene& Scene()
{
    static const FScene Data = []
    {
        StartEngineObjectSystem();
        FScene Out;
        // One fixed-seed generator feeds both loops, so a given build gets the same scene on every
        // run. Changing the number of lights or the draws per light also moves every actor.
        std::mt19937 Random(7);
        std::uniform_real_distribution<float> Where(-2000.0f, 2000.0f);
        std::uniform_real_distribution<float> Bright(0.5f, 4.0f);
        for (int32_t I = 0; I < CandidateCount; ++I)
            Out.Lights.push_back(&GetActorLightRecord(
                NewLight(FVector(Where(Random), Where(Random), 200.0f), LK_Point, Bright(Random), 60.0f)));
        for (int32_t I = 0; I < ActorCount; ++I)
        {
            AActor* Actor = NewActor(FVector(Where(Random), Where(Random), 0.0f));
            // Eight matches the number of lights the std::partial_sort peer selects, so both sides
            // choose the best 8 of 64.
            Actor->SetMaxLights(8);
            Out.Records.push_back(&GetActorRenderInfo(Actor));
        }
        return Out;
    }();
    return Data;
}

void BM_BuildActorLightList(benchmark::State& State)
{
    const FScene& Data = Scene();
    std::vector<FLightInfo*> Candidates(CandidateCount);
    for (auto _ : State)
    {
        // One mark covers all 2,000 builds, so whatever they take from the frame stack is released
        // together by the Pop below.
        FMemoryStackMark Mark(GRenderFrameStack);
        for (FActorRenderRecord* Record : Data.Records)
        {
            // Refilled for each actor, so a reordering done for one cannot reach the next. The
            // peer pays for the same copy.
            std::copy(Data.Lights.begin(), Data.Lights.end(), Candidates.begin());
            const FVector Centre(Record->BoundingSphere.X, Record->BoundingSphere.Y, Record->BoundingSphere.Z);
            benchmark::DoNotOptimize(BuildActorLightList(*Record, FLightListContext(), Centre,
                                                         Record->BoundingSphere.W, Candidates.data(), CandidateCount));
        }
        Mark.Pop();
    }
    State.SetItemsProcessed(State.iterations() * ActorCount);
}
BENCHMARK(BM_BuildActorLightList)->Unit(benchmark::kMillisecond);

// The peer: the same importances, then std::partial_sort of the best eight.
void BM_PartialSortPeer(benchmark::State& State)
{
    const FScene& Data = Scene();
    std::vector<FLightInfo*> Candidates(CandidateCount);
    for (auto _ : State)
        for (FActorRenderRecord* Record : Data.Records)
        {
            std::copy(Data.Lights.begin(), Data.Lights.end(), Candidates.begin());
            const FVector Centre(Record->BoundingSphere.X, Record->BoundingSphere.Y, Record->BoundingSphere.Z);
            // UpdateImportance stores its result in the shared light record, and the value depends
            // on this actor's sphere. It must therefore run for all 64 candidates before the sort
            // compares them.
            for (FLightInfo* Light : Candidates)
                Light->UpdateImportance(Centre, Record->BoundingSphere.W);
            // Only the first eight places end up ordered, most important first; the other 56 are
            // left in no particular order.
            std::partial_sort(Candidates.begin(), Candidates.begin() + 8, Candidates.end(),
                              [](const FLightInfo* A, const FLightInfo* B) { return A->Importance > B->Importance; });
            benchmark::DoNotOptimize(Candidates.data());
        }
    State.SetItemsProcessed(State.iterations() * ActorCount);
}
BENCHMARK(BM_PartialSortPeer)->Unit(benchmark::kMillisecond);

void BM_AssignShadowSlots(benchmark::State& State)
{
    // Called only for its side effect: the object system must be running before the lights below
    // are made.
    Scene();
    // Static because the library may call this function several times while it settles on an
    // iteration count, and the 200 actors should be made only once.
    static std::vector<FShadowLightInfo*> Lights = []
    {
        std::vector<FShadowLightInfo*> Out;
        std::mt19937 Random(9);
        std::uniform_real_distribution<float> Where(-3000.0f, 3000.0f);
        for (int32_t I = 0; I < 200; ++I)
        {
            AActor* Actor = NewLight(FVector(Where(Random), Where(Random), 100.0f), LK_DynamicPoint, 1.0f, 20.0f);
            Actor->msLight.LightFlags = LF_CastsShadows;
            Actor->LightShape.ShadowDistance = 2500.0f;
            Actor->LightShape.ViewFadeDistance = 4000.0f;
            Actor->LightShape.ViewFadeStart = 3000.0f;
            // The actor's fields are complete before its record is requested. The static_cast is
            // unchecked and relies on an LK_DynamicPoint light having an FShadowLightInfo record.
            auto* Record = static_cast<FShadowLightInfo*>(&GetActorLightRecord(Actor));
            Record->Flags |= SLF_ShadowMap;
            Out.push_back(Record);
        }
        return Out;
    }();
    UViewport Viewport;
    FWorldSceneNode Node(nullptr, &Viewport);
    FPlaneVolume Frustum;
    // Cleared once, outside the timed loop, so anything the slot choice keeps between calls
    // carries over from one iteration to the next, as it would from frame to frame.
    ResetShadowSlots();
    for (auto _ : State)
    {
        FMemoryStackMark Mark(GRenderFrameStack);
        FWorldRenderState& Frame = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
        Frame.SceneNode = &Node;
        for (FShadowLightInfo* Light : Lights)
        {
            FLightListNode* Link = NewOnStack<FLightListNode>(GRenderFrameStack);
            Link->Light = Light;
            // Each link is pushed at the head, so the list runs in the reverse order of Lights.
            // The links must be rebuilt every iteration because the Pop releases them together
            // with Frame.
            Link->Next = Frame.ShadowLights;
            Frame.ShadowLights = Link;
        }
        int32_t Visible = 0;
        int32_t Shadows = 0;
        AssignShadowSlots(Frame, Frustum, Visible, Shadows);
        benchmark::DoNotOptimize(Visible + Shadows);
        Mark.Pop();
    }
}
BENCHMARK(BM_AssignShadowSlots)->Unit(benchmark::kMicrosecond);

struct FLitMap
{
    UModel* Model = nullptr;
};

const FLitMap& LitMap()
{
    static const FLitMap Data = []
    {
        Scene();
        GRenderLightScale = 1.0f;
        FLitMap Out;
        Out.Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Out.Model);
        Out.Model->Surfaces.Add();
        // The surface is the plane Z = 0 facing up, so a light's distance from it is simply its Z.
        // The peer loop relies on this.
        Out.Model->Surfaces[0].Plane = FPlane(0, 0, 1, 0);
        FModelLightMap& Map = Out.Model->LightMaps[Out.Model->LightMaps.Add()];
        Map.SizeX = 256;
        Map.SizeY = 256;
        // Each texel covers 4 units, so the map spans 256 × 4 = 1,024 units a side. The lights
        // below stand 64 units above it, at X = 0, 128 and so on up to 896, along the middle line
        // Y = 512.
        Map.MapAxisX = FVector(4, 0, 0);
        Map.MapAxisY = FVector(0, 4, 0);
        for (int32_t I = 0; I < 8; ++I)
        {
            // Bitmap refers into an array that grows on the next pass, so it must not be kept
            // beyond this one.
            FModelLightBitmap& Bitmap = Map.Bitmaps[Map.Bitmaps.Add()];
            Bitmap.LightActor = NewLight(FVector(128.0f * float(I), 512.0f, 64.0f), LK_Point, 1.0f, 15.0f);
            Bitmap.BitmapValues[2] = 255;
            Bitmap.BitmapValues[3] = 255;
            // 32 bytes hold 256 bits, so the 32 × 256 bytes added below give one bit per texel.
            // Since 37 is odd, B * 37 cut to a byte runs through all 256 values, which mixes set
            // and clear bits.
            Bitmap.BitmapExtra = 32;
            for (int32_t B = 0; B < 32 * 256; ++B)
                Bitmap.Bits.AddItem(uint8_t(B * 37));
        }
        // The cache has to be set up before BM_LightMapTexels first drops its items or requests a
        // texture.
        GMemoryCache.Setup(nullptr, 4 << 20, 1024);
        return Out;
    }();
    return Data;
}

void BM_LightMapTexels(benchmark::State& State)
{
    const FLitMap& Data = LitMap();
    std::vector<uint32_t> Out(256 * 256);
    for (auto _ : State)
    {
        // Every request recomputes: the cached copy is dropped first.
        GMemoryCache.DropItems();
        GetLightMapTextureData(*Data.Model, 0, Out.data(), 256 * 4);
        benchmark::DoNotOptimize(Out.data());
    }
    // An item is one texel under one light, 524,288 per iteration. The peer counts the same way,
    // so the two rates compare directly.
    State.SetItemsProcessed(State.iterations() * 256 * 256 * 8);
}
BENCHMARK(BM_LightMapTexels)->Unit(benchmark::kMillisecond);

// The peer: the same point-light formula with sqrt and the smooth fall-off
// computed per texel in floats, without shadows or tables.
void BM_PlainTexelLoop(benchmark::State& State)
{
    const FLitMap& Data = LitMap();
    const FModelLightMap& Map = Data.Model->LightMaps[0];
    std::vector<float> Out(256 * 256 * 3);
    for (auto _ : State)
    {
        // The lights add into the texels, so the sums must restart from zero in each iteration.
        std::fill(Out.begin(), Out.end(), 0.0f);
        for (const FModelLightBitmap& Bitmap : Map.Bitmaps)
        {
            const FLightInfo& L = GetActorLightRecord(Bitmap.LightActor);
            const float H = std::fabs(L.Position.Z) / L.Radius;
            for (int32_t Y = 0; Y < 256; ++Y)
                for (int32_t X = 0; X < 256; ++X)
                {
                    // The half offsets sample texel centres: X = 0 gives 2 units and X = 255 gives
                    // 1,022.
                    const FVector W = Map.MapAxisX * (float(X) + 0.5f) + Map.MapAxisY * (float(Y) + 0.5f) - L.Position;
                    const float T = std::sqrt(W.SizeSquared()) / L.Radius;
                    // Beyond the radius a light adds nothing. The fall-off polynomial is already 2
                    // - 3 + 1 = 0 at T = 1, so the cut leaves no visible edge.
                    if (T >= 1.0f)
                        continue;
                    const float I = (2 * T * T * T - 3 * T * T + 1) / T * H;
                    float* Texel = &Out[size_t(Y * 256 + X) * 3];
                    Texel[0] += I * L.Color.X;
                    Texel[1] += I * L.Color.Y;
                    Texel[2] += I * L.Color.Z;
                }
        }
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetItemsProcessed(State.iterations() * 256 * 256 * 8);
}
BENCHMARK(BM_PlainTexelLoop)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
