// The world render of a synthetic level through an interface that draws
// nothing: twenty rooms in a row, each meeting the next through a doorway,
// 2,000 static mesh actors (400 that never move go into the level's batches,
// the rest are drawn one by one), 64 lamps, and in each room an occluder (a
// pillar listed for its zone, hiding part of the next doorway); each frame
// views the level from the first room down the row. Reported: time per frame and heap
// allocations per frame after the first (the goal is none). The same view
// with ten lamps made shadow-casting frustum lights reports the time of the
// shadow map step and of the translucent pass per frame (the goal is under
// 3 ms); the demo map's projector attach pass reports its time per update.

#include "CountingNew.h"

#include "BenchDemoMap.h"
#include "BenchScratchFolder.h"
#include "render/BoxOccluderHull.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render/SceneRenderServices.h"
#include "render/SceneRenderer.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRender.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t Rooms = 20;
constexpr int32_t MeshActors = 2000;
constexpr int32_t BatchedActors = 400;
constexpr int32_t Lamps = 64;
constexpr float RoomLength = 1024.0f;

// An occluder actor: a pillar in a room, an eighth of the room wide and as
// tall as it.
class ABenchPillar : public AActor
{
    MG_DECLARE_CLASS(ABenchPillar, AActor, u"BenchPillar")

public:
    ABenchPillar() = default;
    const FOccluderHull* GetOccluderHull() override
    {
        static const FBoxOccluderHull Pillar(24.0f, 64.0f, 192.0f);
        return &Pillar.Hull;
    }
};
MG_IMPLEMENT_CLASS(ABenchPillar)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Takes every call and does nothing, so that the frame costs only the
// scene renderer's own work.
class FSilentRenderInterface final : public FRenderInterface
{
public:
    void PushState() override {}
    void PopState() override {}
    void SetRenderTarget(FTextureResource* Target) override {}
    void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) override {}
    void Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float Depth, int32_t ClearStencil, uint32_t Stencil) override {}
    void ClearThirdSceneTarget() override {}
    void PushHit(void* HitData, int32_t Size) override {}
    void PopHit(int32_t Size, int32_t Flag) override {}
    void SetCullMode(int32_t Mode) override {}
    void SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue) override {}
    void SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green, float Blue, float AlphaStart) override {}
    void SuspendFog(int32_t Flag) override {}
    void RestoreFog() override {}
    void SetDrawColor(FColor Color) override {}
    void SetPassOption(int32_t A, int32_t B, int32_t C) override {}
    void SetFade(float Fade) override {}
    void SetDynamicLights(FLightInfo** Lights, int32_t Count) override {}
    void SetSpecialTranslucency(float Value, const FSphere& Bounds, const FVector& Eye) override {}
    void SetViewerLocation(const FVector& Location) override {}
    void SetPassOptionB(uint8_t Flag, float Value, uint8_t Byte) override {}
    void SetPassOptionC(int32_t Flag, float Value, uint8_t Byte) override {}
    void SetStencilOp(int32_t Compare, int32_t Reference, uint32_t Mask, int32_t FailOp, int32_t DepthFailOp, int32_t PassOp, uint32_t WriteMask) override {}
    int32_t IsDeferredReady() override { return {}; }
    void SetDepthBias(int32_t Bias) override {}
    void SetVertexStreams(FVertexStream** Streams, int32_t Count) override {}
    int32_t SetDynamicStream(FVertexStream* Stream) override { return {}; }
    void SetIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex) override {}
    int32_t SetDynamicIndexStream(FIndexBuffer* Buffer, int32_t BaseVertexIndex) override { return {}; }
    void DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex, int32_t MaxIndex) override
    {
        ++Draws;
        Triangles += PrimitiveCount;
    }
    int64_t Draws = 0;
    int64_t Triangles = 0;
    void SetRenderPass(int32_t Pass) override {}
    void SetShadowTarget(int32_t Flag) override { ++ShadowTargets; }
    int64_t ShadowTargets = 0;
    void StoreStaticShadow() override {}
    void BindAuxiliaryTarget(int32_t ClearOnce) override {}
    void BindMainTarget() override {}
    void BeginEffectPass() override {}
    void EndEffectPass() override {}
    void SetupEffectMask() override {}
    void BindVisionTarget() override {}
    void BindAlternateTarget() override {}
    void BindTwoTargetSet() override {}
    void UnbindExtraTargets() override {}
    void BindSceneSampler(int32_t Flag) override {}
    void BindSceneTargets() override {}
    void BindFirstTwoSceneTargets() override {}
    void BindSecondSceneTarget() override {}
    void BindMainColorTarget() override {}
    void BindFinalTarget(int32_t Width, int32_t Height) override {}
    void ComposeVisionA(int32_t Width, int32_t Height) override {}
    void ComposeVisionB(int32_t Width, int32_t Height) override {}
    void ComposeVisionC(int32_t Width, int32_t Height, UObject* Texture) override {}
    void ComposeVisionD(int32_t Width, int32_t Height, UObject* Texture) override {}
    void ComposeNormal(FSceneNodeBase* View) override {}
    void SetCaptureFlag(int32_t Flag) override {}
    void BeginScreenEffects() override {}
    void EndScreenEffects() override {}
    void DrawDeferredLights(FLightInfo** Lights, int32_t Count, const uint64_t ZoneMask[2]) override {}
    void SetLight(int32_t Index, FLightInfo* Light) override {}
    void SetAmbientColor(FColor Color) override {}
    void SetLightingMode(int32_t Lighting, int32_t SecondLighting, UObject* Texture, int32_t Flag) override {}
    void SetTransform(int32_t Kind, const FMatrix& Matrix) override {}
    void SetMaterial(UMaterial* Material) override {}
    void DrawWithMaterialPasses(UMaterial* Material) override {}
};
#pragma GCC diagnostic pop

class FEye : public FViewSceneNode
{
public:
    FEye(const FVector& Location, int32_t Zone) : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = Location;
        ViewRotation = FRotator(0, 0, 0);
        FieldOfView = 90.0f;
        FarDistance = 32765.0f;
        ZoneNumber = Zone;
        BuildViewMatrices();
    }
};

FMapSource SyntheticLevel()
{
    FMapSource Source;
    Source.Title = "BenchRow";
    for (int32_t Room = 0; Room < Rooms; ++Room)
    {
        FMapRoom Box;
        Box.Name = "Room" + std::to_string(Room);
        Box.Min = {Room * RoomLength, -512.0f, 0.0f};
        Box.Max = {(Room + 1) * RoomLength, 512.0f, 384.0f};
        Source.Rooms.push_back(Box);
        if (Room > 0)
            Source.Portals.push_back({Room - 1, Room});
    }
    // Crates on a grid in every room, of a few sizes; varied heights.
    const int32_t PerRoom = MeshActors / Rooms;
    for (int32_t Index = 0; Index < MeshActors; ++Index)
    {
        const int32_t Room = Index / PerRoom, Slot = Index % PerRoom;
        FMapActor Actor;
        Actor.ClassPath = "Engine.StaticMeshActor";
        Actor.Name = "crate" + std::to_string(Index);
        const float Half = 8.0f + float((Index * 7) % 5) * 4.0f;
        Actor.Location = {Room * RoomLength + 64.0f + float(Slot % 10) * 96.0f, -432.0f + float(Slot / 10) * 96.0f,
                          Half + float((Index * 13) % 3) * 40.0f};
        Actor.BoxHalfSize = {Half, Half, Half};
        Actor.Yaw = (Index * 4099) % 65536;
        Actor.Static = true;
        Source.Actors.push_back(Actor);
    }
    for (int32_t Index = 0; Index < Lamps; ++Index)
    {
        const int32_t Room = Index % Rooms;
        FMapActor Actor;
        Actor.ClassPath = "MGXIngredients.Light";
        Actor.Name = "lamp" + std::to_string(Index);
        Actor.Location = {Room * RoomLength + 128.0f + float(Index / Rooms) * 256.0f, float((Index * 37) % 600) - 300.0f,
                          340.0f};
        Actor.Static = true;
        Source.Actors.push_back(Actor);
        FMapLight Light;
        Light.Actor = Actor.Name;
        Light.Kind = Index % 4 == 3 ? 1 : 0;
        Light.Radius = 24.0f + float(Index % 5) * 8.0f;
        Light.Cone = Light.Kind ? 48.0f : 0.0f;
        Light.Color = {200 + Index % 55, 220, 255 - Index % 40};
        Source.Lights.push_back(Light);
    }
    return Source;
}

struct FWorld
{
    FWorld()
    {
        StartMapObjectSystem();
        InstallSceneRenderer();
        GAllocator = &CountingAllocator();
        const std::string File = Scratch.Path("BenchRow.mgx");
        const std::u16string WideFile(File.begin(), File.end());
        std::string Error;
        if (!WriteMapPackage(SyntheticLevel(), WideFile, Error))
        {
            std::fprintf(stderr, "map: %s\n", Error.c_str());
            std::abort();
        }
        Level = Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(u"BenchRow"),
                                                            FName(), FName(u"MyLevel"), WideFile.c_str(), 0));
        Model = Level ? Cast<UModel>(Level->Model) : nullptr;
        if (!Model)
            std::abort();
        // What play would do: each actor knows its zone, the lamps are on
        // the light list, and all but the first crates of each room stand
        // on their own (they may move: not batched).
        const TArray<AActor*>& Actors = Level->Actors[0].Actors;
        int32_t Crate = 0;
        for (int32_t I = 0; I < Actors.Num(); ++I)
        {
            AActor* Actor = Actors[I];
            if (!Actor)
                continue;
            Actor->msPosition.ZoneRegion = Model->LocatePointZone(nullptr, Actor->msPosition.Location);
            if (Actor->msLight.LightType != 0)
                Level->LightList.AddItem(Actor);
            if (Actor->GetDrawType() == DT_StaticMesh && Actor->GetStaticMesh())
                if (Crate++ % (MeshActors / BatchedActors) != 0)
                    Actor->ActorFlags2 |= AF2_Movable;
        }
        Level->BuildStaticRenderData(1);
        PrepareLevelModel(Level);
        // A pillar in every room, listed for its zone (after the level's
        // start-up, which makes the zones' lists afresh): what lies wholly
        // behind one is not drawn.
        RegisterNativeClass<ABenchPillar>(FName(u"BenchWorld"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        for (int32_t Room = 0; Room < Rooms; ++Room)
        {
            auto* Pillar = static_cast<AActor*>(
                UObject::MakeObject(ABenchPillar::StaticClass(), Level->GetOuter(), FName(), 0));
            UObject::RunNativeConstructor(Pillar);
            Pillar->SetDrawType(DT_ZoneListed);
            Pillar->msPosition.Location = FVector(Room * RoomLength + 640.0f, float(Room % 3 - 1) * 96.0f, 192.0f);
            Pillar->msDisplay.DrawScale = 1.0f;
            Pillar->msDisplay.DrawScale3D = FVector(1, 1, 1);
            Pillar->msPosition.ZoneRegion = Model->LocatePointZone(nullptr, Pillar->msPosition.Location);
            Level->GetZoneActorList(Room + 1).AddItem(Pillar);
            Pillars.push_back(Pillar);
        }
        LightCount = Level->LightList.Num();
    }
    FBenchScratchFolder Scratch{"bench_world_render"};
    ULevel* Level = nullptr;
    UModel* Model = nullptr;
    int32_t LightCount = 0;
    std::vector<AActor*> Pillars;
};

FWorld* GWorld = nullptr;

FWorld& World()
{
    if (!GWorld)
        GWorld = new FWorld();
    return *GWorld;
}

void BM_WorldRender(benchmark::State& State)
{
    FWorld& W = World();
    FSilentRenderInterface RI;
    // Down the row from the first room.
    FEye Eye(FVector(64, 0, 120), 1);
    Eye.Model = W.Model;
    Eye.Level = W.Level;
    RenderWorld(Eye, &RI); // the first frame may size its lists
    RI.Draws = RI.Triangles = 0;
    const int64_t Before = Allocations();
    int64_t Frames = 0;
    for (auto _ : State)
    {
        RenderWorld(Eye, &RI);
        ++Frames;
    }
    State.counters["allocs_per_frame"] = double(Allocations() - Before) / double(std::max<int64_t>(Frames, 1));
    State.counters["lights"] = W.LightCount;
    State.counters["occluders"] = double(W.Pillars.size());
    State.counters["draws_per_frame"] = double(RI.Draws) / double(std::max<int64_t>(Frames, 1));
    State.counters["triangles_per_frame"] = double(RI.Triangles) / double(std::max<int64_t>(Frames, 1));
    // The pillars that give a frame an occluder volume (a record that does
    // is stamped with a frame counter of that frame).
    const uint32_t FrameBefore = GWorldFrameCounter;
    RenderWorld(Eye, &RI);
    int32_t Used = 0;
    for (AActor* Pillar : W.Pillars)
        Used += uint32_t(GetActorRenderInfo(Pillar).FrameStamp) > FrameBefore ? 1 : 0;
    State.counters["occluders_used"] = Used;
}
BENCHMARK(BM_WorldRender)->Unit(benchmark::kMillisecond);

// The shadow map step and the translucent pass of the same view with ten of
// the lamps near the eye made shadow-casting frustum lights looking down:
// each step timed inside the frame through the world render's hooks.
struct FStepTimes
{
    double ShadowSeconds = 0.0;
    double TranslucentSeconds = 0.0;
    void (*Shadows)(FWorldRenderState&) = nullptr;
    void (*Translucent)(FWorldRenderState&) = nullptr;
} GStepTimes;

template <double FStepTimes::*Total, void (*FStepTimes::*Hook)(FWorldRenderState&)>
void TimedStep(FWorldRenderState& State)
{
    const auto Start = std::chrono::steady_clock::now();
    if (GStepTimes.*Hook)
        (GStepTimes.*Hook)(State);
    GStepTimes.*Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void RemakeLightRecord(AActor* Lamp)
{
    delete Lamp->LightRecord;
    Lamp->LightRecord = nullptr;
}

void BM_ShadowLightsAndTranslucentPass(benchmark::State& State)
{
    FWorld& W = World();
    constexpr int32_t ShadowLamps = 10;
    std::vector<AActor*> Lamps;
    for (AActor* Actor : W.Level->LightList)
        if (Actor && int32_t(Lamps.size()) < ShadowLamps && Actor->msPosition.Location.X < 3.0f * RoomLength)
            Lamps.push_back(Actor);
    for (AActor* Lamp : Lamps)
    {
        Lamp->LightShape.LightKind = 3;
        Lamp->msLight.LightFlags |= LF_CastsShadows;
        Lamp->msPosition.Rotation = FRotator(-16384, 0, 0);
        Lamp->msUmbrallLighting.UmbrallRange = 400.0f;
        Lamp->msUmbrallLighting.SpotWidth = 300.0f;
        Lamp->msUmbrallLighting.SpotHeight = 300.0f;
        Lamp->LightShape.ShadowDistance = 100000.0f;
        RemakeLightRecord(Lamp);
    }
    GStepTimes.Shadows = GWorldRenderHooks.RenderShadowMaps;
    GStepTimes.Translucent = GWorldRenderHooks.DrawTranslucent;
    GWorldRenderHooks.RenderShadowMaps = &TimedStep<&FStepTimes::ShadowSeconds, &FStepTimes::Shadows>;
    GWorldRenderHooks.DrawTranslucent = &TimedStep<&FStepTimes::TranslucentSeconds, &FStepTimes::Translucent>;

    FSilentRenderInterface RI;
    FEye Eye(FVector(64, 0, 120), 1);
    Eye.Model = W.Model;
    Eye.Level = W.Level;
    RenderWorld(Eye, &RI); // the first frame fills the lights' lists
    GStepTimes.ShadowSeconds = GStepTimes.TranslucentSeconds = 0.0;
    RI.ShadowTargets = 0;
    int64_t Frames = 0;
    for (auto _ : State)
    {
        RenderWorld(Eye, &RI);
        ++Frames;
    }
    const double PerFrame = 1000.0 / double(std::max<int64_t>(Frames, 1));
    State.counters["shadow_ms_per_frame"] = GStepTimes.ShadowSeconds * PerFrame;
    State.counters["translucent_ms_per_frame"] = GStepTimes.TranslucentSeconds * PerFrame;
    State.counters["shadow_lights"] = double(Lamps.size());
    State.counters["shadow_maps_per_frame"] = double(RI.ShadowTargets) / double(std::max<int64_t>(Frames, 1));

    GWorldRenderHooks.RenderShadowMaps = GStepTimes.Shadows;
    GWorldRenderHooks.DrawTranslucent = GStepTimes.Translucent;
    for (AActor* Lamp : Lamps)
    {
        Lamp->LightShape.LightKind = 0;
        RemakeLightRecord(Lamp);
    }
}
BENCHMARK(BM_ShadowLightsAndTranslucentPass)->Unit(benchmark::kMillisecond);

// The level's attach pass on the demo map: a hundred projectors along the
// hall, each looking at its wall, queued for attaching; each frame's update
// carries out what its budget allows, then the detach requests go the same
// way. Reported: microseconds per update and the updates a batch took.
ULevel* LoadDepot(FBenchScratchFolder& Folder)
{
    FMapSource Depot;
    std::string Error;
    if (!ReadDemoMapSource(Depot, Error, true))
        return nullptr;
    const std::string File = Folder.Path("Depot_VS.mgx");
    const std::u16string WideFile(File.begin(), File.end());
    if (!WriteMapPackage(Depot, WideFile, Error))
        return nullptr;
    return Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(u"Depot_VS"), FName(),
                                                       FName(u"MyLevel"), WideFile.c_str(), 0));
}

void BM_ProjectorAttachPassDepot(benchmark::State& State)
{
    World(); // the object system and the scene renderer
    static FBenchScratchFolder Folder{"bench_projector_attach"};
    static ULevel* Depot = LoadDepot(Folder);
    if (!Depot || !Depot->Model)
    {
        State.SkipWithError("Depot_VS did not load");
        return;
    }
    constexpr int32_t Count = 100;
    static std::vector<AProjector*> Projectors;
    if (Projectors.empty())
    {
        auto* Texture = static_cast<UTexture*>(
            UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Texture);
        Texture->USize = 64;
        Texture->VSize = 64;
        for (int32_t I = 0; I < Count; ++I)
        {
            auto* Projector = static_cast<AProjector*>(
                UObject::MakeObject(AProjector::StaticClass(), Depot->GetOuter(), FName(), 0));
            UObject::RunNativeConstructor(Projector);
            Projector->OwningLevel = Depot;
            // Half face the hall's far side wall, half its near one.
            const bool Far = I % 2 == 0;
            Projector->msPosition.Location = FVector(-1000.0f + float(I) * 9.5f, Far ? 300.0f : -300.0f, 200.0f);
            Projector->msPosition.Rotation = FRotator(0, Far ? 16384 : -16384, 0);
            Projector->SetDrawScale(1.0f);
            Projector->MaxTraceDistance = 400;
            Projector->MaterialSet.ProjectedMaterial = Texture;
            Projector->ProjectorFlags = PRF_ProjectOnBSP | PRF_ClipBSP;
            Projectors.push_back(Projector);
        }
    }
    int64_t Updates = 0;
    int64_t Batches = 0;
    int64_t Attached = 0;
    double Seconds = 0.0;
    const auto Run = [&](void (ULevel::*Queue)(AProjector*))
    {
        for (AProjector* Projector : Projectors)
            (Depot->*Queue)(Projector);
        while (Depot->Projectors.Requests.Num() > 0)
        {
            const auto Start = std::chrono::steady_clock::now();
            Depot->UpdateProjectors();
            Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            ++Updates;
        }
    };
    for (auto _ : State)
    {
        Run(&ULevel::QueueProjectorAttach);
        for (AProjector* Projector : Projectors)
            Attached += Projector->RenderInfo ? 1 : 0;
        Run(&ULevel::QueueProjectorDetach);
        Batches += 2;
    }
    State.counters["us_per_update"] = Seconds * 1e6 / double(std::max<int64_t>(Updates, 1));
    State.counters["updates_per_batch"] = double(Updates) / double(std::max<int64_t>(Batches, 1));
    State.counters["attached_per_batch"] = double(Attached) / double(std::max<int64_t>(Batches / 2, 1));
}
BENCHMARK(BM_ProjectorAttachPassDepot)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (GWorld)
    {
        GAllocator = CountingAllocator().Inner;
        StopMapObjectSystem(); // the scratch folder stays for the process's end
    }
    return 0;
}
