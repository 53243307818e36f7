/*
 * Answers drawing requests from the engine, the BSP model and the particle emitters through three
 * service objects. InstallSceneRenderer saves the hooks in force, then puts these objects and the
 * scene renderer's steps in their place; UninstallSceneRenderer restores the saved ones. A level
 * or precache frame reads the player's view, builds a scene node on the viewport's render target
 * and lets that node draw. Actor render records are fetched through GetActorRenderInfo and deleted
 * on a full release. Particle questions about the view, light colours and owners are answered
 * here, and the rest pass to the particle services installed before.
 */
#include "render/SceneRenderServices.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/PendingSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/model/ModelRenderServices.h"
#include "engine/render/EngineRenderWorld.h"
#include "mesh_anim/particles/EngineParticleServices.h"
#include "object/objects/Class.h"
#include "render/SceneRenderer.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/EmitterDraw.h"
#include "render/actors/PhysicsMeshDraw.h"
#include "render/actors/RainDraw.h"
#include "render/actors/SpriteDraw.h"
#include "render/actors/StaticMeshProjector.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/movies/MovieServices.h"
#include "render/movies/MovieThread.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LightingHooks.h"
#include "render/screens/ScreenManager.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"
#include "render_base/viewport/ViewportBase.h"

#include <cmath>

namespace
{
void Trace(const char16_t* Step)
{
    // The hook is optional: with none set, every trace call in these services does nothing.
    if (GPendingTrace)
        GPendingTrace(Step);
}

// The free node bits a frame starts with: each nested view takes the next.
constexpr uint8_t FirstFreeNodeBit = 0x02;

// Only angles strictly between 0 and 180 degrees are used as they are; anything else becomes 90.
// So 75 stays 75, while 0, 180 and a NaN all give 90, because a NaN fails both comparisons.
float ViewFieldOfView(UViewport* Viewport)
{
    const float Degrees = ActiveRenderWorld().GetFieldOfView(Viewport->Actor);
    return Degrees > 0.0f && Degrees < 180.0f ? Degrees : 90.0f;
}

class FSceneRenderServices final : public FSceneServices
{
public:
    // The movie decompression thread lives from engine start-up to destruction.
    void CreateMovieThread() override
    {
        Trace(u"Scene.CreateMovieThread");
        CreateMovieDecompressionThread();
    }
    void StopMovieThread() override
    {
        Trace(u"Scene.StopMovieThread");
        StopMovieDecompressionThread();
    }
    void DeleteMovieThread() override
    {
        Trace(u"Scene.DeleteMovieThread");
        DeleteMovieDecompressionThread();
    }
    void StopCurrentMovie() override { Trace(u"Scene.StopCurrentMovie"); }
    // The screen threads: the pending request becomes a screen, which the
    // end step finishes and deletes.
    bool IsLoadingScreenShowing() override { return IsScreenRunning(); }
    void EndLoadingScreen(URenderDevice* RenderDevice) override
    {
        Trace(u"Scene.EndLoadingScreen");
        // The device's repaint step comes before the screen is ended. A null device skips only
        // that step, and the running screen is still ended.
        if (RenderDevice)
            RenderDevice->BeforeRepaint();
        EndRunningScreen(RenderDevice);
    }
    void StartLoadingScreen(UViewport* Viewport, URenderDevice* RenderDevice) override
    {
        Trace(u"Scene.StartLoadingScreen");
        StartPendingScreen(Viewport, RenderDevice);
    }
    void ReregisterRenderResources() override { Trace(u"Scene.ReregisterRenderResources"); }

    // The whole level once, without visibility, so that every resource it
    // uses reaches the device before the first real frame.
    void RenderPrecache(UViewport* Viewport, ULevel* Level) override
    {
        Trace(u"Scene.RenderPrecache");
        // The lock is tested last, so it is taken only when everything else is present and no
        // early return leaves the viewport locked.
        if (!Viewport || !Level || !Viewport->Actor || !Viewport->LockForDrawing())
            return;
        // The viewport's own setting is kept and put back before the unlock, so that later frames
        // cull as they did before.
        const int32_t SavedNoVisibility = Viewport->bNoVisibility;
        Viewport->bNoVisibility = 1;
        // Each frame starts its node bits afresh; otherwise the bits taken by an earlier frame's
        // nested views would still count as used.
        Viewport->FreeNodeBits = FirstFreeNodeBit;
        const FPlayerView View = GetPlayerViewOf(Viewport->Actor);
        FViewSceneNode Node(GetViewportRenderTarget(Viewport), Viewport, View.ViewActor, View.Location, View.Rotation,
                            ViewFieldOfView(Viewport));
        Node.RenderCamera(Viewport->RenderInterface);
        Viewport->bNoVisibility = SavedNoVisibility;
        // The precache frame only gives the lock back; unlike the canvas frame it makes no call to
        // Present.
        Viewport->Unlock();
    }

    // The frame of the player's view: the clear the view mode asks for, then
    // the viewport's frame (level, HUD, menus, interactions).
    void RenderLevelFrame(UViewport* Viewport, ULevel*, const FPlayerView& View, const FViewClear& Clear) override
    {
        Trace(u"Scene.RenderLevelFrame");
        // No lock is requested here, unlike in the precache and canvas frames. A missing viewport
        // or render interface simply means no frame.
        FRenderInterface* RI = Viewport ? Viewport->RenderInterface : nullptr;
        if (!RI)
            return;
        // Skip leaves the target untouched. With ClearColor off the call is still made, with 0 as
        // its first argument and the other clear values unchanged.
        if (!Clear.Skip)
            RI->Clear(Clear.ClearColor ? 1 : 0, Clear.Color, 1, 1.0f, 1, 0);
        Viewport->FreeNodeBits = FirstFreeNodeBit;
        FViewportSceneNode Frame(GetViewportRenderTarget(Viewport), Viewport, View.ViewActor, View.Location,
                                 View.Rotation, ViewFieldOfView(Viewport));
        Frame.RenderFrame(RI);
    }

    // Without a level: the canvas, the menus and the interactions on black.
    void RenderCanvasFrame(UViewport* Viewport) override
    {
        // The order sets what lies on top: the clear, the interactions' first step, the menu, then
        // their last step. The viewport must be locked before its render interface is used.
        Trace(u"Scene.RenderCanvasFrame");
        if (!Viewport || !Viewport->LockForDrawing())
            return;
        FRenderInterface& RI = *Viewport->RenderInterface;
        FRenderWorldServices& World = ActiveRenderWorld();
        UCanvas* Canvas = Cast<UCanvas>(Viewport->Canvas);
        UObject* Master = Viewport->InteractionMaster;
        RI.PushState();
        RI.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
        // The canvas is refreshed before anything draws on it. It may be null, and the
        // interactions are then still called, with a null canvas.
        if (Canvas)
            Canvas->Refresh();
        if (Master)
            World.InteractionsPreRender(Master, Canvas);
        if (GEngineServices.Menu && GEngineServices.Menu->IsActive())
        {
            FPlayerView View = GetPlayerViewOf(Viewport->Actor);
            // The null argument stands for the level, since this frame has none.
            GEngineServices.Menu->Draw(Viewport, nullptr, View);
        }
        if (Master)
            World.InteractionsPostRender(Master, Canvas);
        // Text and tiles still waiting in the batch must go out before the state is popped and the
        // frame presented, or they would miss this frame.
        if (Canvas && Canvas->Batch)
            Canvas->Batch->Flush();
        RI.PopState();
        Viewport->Present();
    }

    // StrLen measures both directions and only the height is returned. An object that is not a
    // canvas, or null text, measures 0.
    float CanvasTextHeight(UObject* Object, const char16_t* Text) override
    {
        UCanvas* Canvas = Cast<UCanvas>(Object);
        if (!Canvas || !Text)
            return 0.0f;
        float XL = 0.0f;
        float YL = 0.0f;
        Canvas->StrLen(Text, XL, YL);
        return YL;
    }

    void CanvasDrawText(UObject* Object, float X, float Y, FColor Color, uint8_t Style, const char16_t* Text) override
    {
        UCanvas* Canvas = Cast<UCanvas>(Object);
        if (!Canvas || !Text)
            return;
        // Style, colour and position are state of the canvas: they have to be set before DrawText
        // reads them, and they are not put back afterwards.
        Canvas->SetStyle(Style);
        Canvas->DrawColor = Color;
        Canvas->SetPos(X, Y);
        Canvas->DrawText(Text, false);
    }

    // The records are made and refreshed by stamp on use; these calls make
    // them early (the level's render work) or give them up.
    void CreateActorRenderData(AActor* Actor) override
    {
        Trace(u"Scene.CreateActorRenderData");
        // Called for its effect alone: the lookup makes or refreshes the record, and the returned
        // reference is dropped. Actors being deleted are left out so that they gain no new record.
        if (Actor && !Actor->IsBeingDeleted())
            GetActorRenderInfo(Actor);
    }
    void ReleaseActorRenderData(AActor* Actor, bool Full) override
    {
        Trace(u"Scene.ReleaseActorRenderData");
        // A partial release keeps the record: it holds only what the
        // actor's display keeps (bounds, matrices, batch references).
        if (!Actor || !Full || !Actor->RenderData)
            return;
        delete Actor->RenderData;
        // Clearing the pointer makes a second release harmless and lets a later GetActorRenderInfo
        // start with a new record instead of reading freed memory.
        Actor->RenderData = nullptr;
    }
    void RegisterActorRenderData(AActor* Actor) override
    {
        Trace(u"Scene.RegisterActorRenderData");
        // Unlike CreateActorRenderData, this refreshes only a record that exists already; an actor
        // without one stays without.
        if (Actor && !Actor->IsBeingDeleted() && Actor->RenderData)
            GetActorRenderInfo(Actor);
    }
    // No per-view records are kept on controllers.
    void EmptyViewRecords(AActor*) override { Trace(u"Scene.EmptyViewRecords"); }
    // The leading :: picks the global function. Without it the name would find this method again
    // and the call would never end.
    bool IsClimbableMaterial(UObject* Material) override { return ::IsClimbableMaterial(Material); }
};

// The model's materials and resource copies.
class FSceneModelRenderServices final : public FModelRenderServices
{
public:
    void FlushResource(URenderDevice* Device, uint64_t CacheId) override
    {
        // An id of 0 is treated as no resource, so the device is not asked to flush it.
        if (Device && CacheId != 0)
            Device->FlushResource(CacheId);
    }
    UObject* GetPlaceholderMaterial() override
    {
        // The placeholder is read from the default object of the material class, so it is one
        // shared material; null comes back if the class or its defaults are not there.
        UClass* Class = UMaterial::StaticClass();
        auto* Defaults = Class ? Cast<UMaterial>(Class->GetDefaultObject()) : nullptr;
        return Defaults ? Defaults->PlaceholderMaterial : nullptr;
    }
    void GetMaterialSize(UObject* Object, int32_t& Width, int32_t& Height) override
    {
        UMaterial* Material = Cast<UMaterial>(Object);
        // Both outputs are written in every case, so callers need not preset them; an object that
        // is not a material gives 0 by 0.
        Width = Material ? Material->GetWidth() : 0;
        Height = Material ? Material->GetHeight() : 0;
    }
    bool NeedsBackToFrontSort(UObject* Object) override
    {
        UMaterial* Material = Cast<UMaterial>(Object);
        return Material && Material->NeedsBackToFrontSort();
    }
    void ClassifyProjectorBase(UObject* Material, UObject*& OutBaseMaterial, int32_t& OutTwoSided) override
    {
        ClassifyProjectorBaseMaterial(Material, OutBaseMaterial, OutTwoSided);
    }
};

// The emitters' view of the viewer, the lights and their owners. Everything
// else (detail, spawn meshes, physics, audio) goes on to the services that
// were installed before, so the physics' sweeps stay in place.
class FSceneParticleServices final : public FParticleServices
{
public:
    // Must be set before this object is installed, as the forwarding methods use it without a null
    // check. The object is not owned.
    FParticleServices* Next = nullptr;

    int32_t GetDetailLevel() override { return Next->GetDetailLevel(); }
    int32_t GetSpawnMeshVertexCount(UObject* Mesh) override { return Next->GetSpawnMeshVertexCount(Mesh); }
    FSpawnMeshVertex GetSpawnMeshVertex(UObject* Mesh, int32_t Index) override
    {
        return Next->GetSpawnMeshVertex(Mesh, Index);
    }
    bool SweepSphere(AActor* Owner, const FVector& Start, float Radius, const FVector& Move, FParticleHit& Hit) override
    {
        return Next->SweepSphere(Owner, Start, Radius, Move, Hit);
    }
    bool LineCheck(AActor* Owner, const FVector& Start, const FVector& End, FVector& HitLocation) override
    {
        return Next->LineCheck(Owner, Start, End, HitLocation);
    }
    bool HasPhysicsParticles(AActor* Owner) override { return Next->HasPhysicsParticles(Owner); }
    bool RegisterPhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot) override
    {
        return Next->RegisterPhysicsParticle(Owner, Emitter, Slot);
    }
    void ReleasePhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot) override
    {
        Next->ReleasePhysicsParticle(Owner, Emitter, Slot);
    }
    void ReadPhysicsPositions(AActor* Owner, UParticleEmitter* Emitter, FVector* Out) override
    {
        Next->ReadPhysicsPositions(Owner, Emitter, Out);
    }
    bool GetPhysicsContact(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot, FParticleHit& Hit) override
    {
        return Next->GetPhysicsContact(Owner, Emitter, Slot, Hit);
    }
    void RebuildPhysics(AActor* Owner) override { Next->RebuildPhysics(Owner); }
    bool HasAudio() override { return Next->HasAudio(); }
    void PlaySound(AActor* Owner, UObject* Sound) override { Next->PlaySound(Owner, Sound); }
    float GetLightBrightnessScale() override { return Next->GetLightBrightnessScale(); }
    int32_t GetParticleMaterialValue() override { return Next->GetParticleMaterialValue(); }
    int32_t QueryOwnerPassValue(AActor* Owner, int32_t Pass) override { return Next->QueryOwnerPassValue(Owner, Pass); }
    bool AcceptsParticleForces(AActor* Owner) override { return Next->AcceptsParticleForces(Owner); }

    FVector GetViewLocation(AActor* Controller) override
    {
        if (!Controller)
            return FVector();
        return GetPlayerViewOf(Controller).Location;
    }
    FPlane LightContribution(FLightInfo* Light, const FVector& Point) override
    {
        // The W of the light's colour is kept here, whereas LightColorAt returns the same scaled
        // colour with W set to 0.
        return Light ? Scaled(Light->ColourAt(Point), Strength(*Light, Point)) : FPlane();
    }
    FPlane LightColorAt(FLightInfo* Light, const FVector& Point) override
    {
        if (!Light)
            return FPlane();
        FPlane Colour = Scaled(Light->ColourAt(Point), Strength(*Light, Point));
        Colour.W = 0.0f;
        return Colour;
    }
    // A missing owner counts as lit.
    bool OwnerHasNoLighting(AActor* Owner) override { return Owner && (Owner->msDisplay.DisplayFlags & DF_Unlit) != 0; }
    FVector GetOwnerRenderLocation(AActor* Owner) override
    {
        if (!Owner)
            return FVector();
        // The middle of the bounds is preferred to the actor's origin: bounds from (0, 0, 0) to
        // (10, 20, 40) give (5, 10, 20). The record is only read, never made, so an actor without
        // one, or with empty bounds, falls back to its location.
        if (Owner->RenderData && !Owner->RenderData->Bounds.IsEmpty())
            return (Owner->RenderData->Bounds.Min + Owner->RenderData->Bounds.Max) * 0.5f;
        return Owner->msPosition.Location;
    }

private:
    // The light's distance factor at a point that faces it (particles have
    // no surface direction).
    static float Strength(const FLightInfo& Light, const FVector& Point)
    {
        // The vector points from the point towards the light: the reversed direction for a
        // directional light, otherwise the light's position minus the point. Made unit length, it
        // stands in for the surface normal that AttenuationAt expects.
        FVector Facing = Light.Kind == LK_Directional ? FVector() - Light.Direction : Light.Position - Point;
        const float Length = std::sqrt(Facing.SizeSquared());
        // A point exactly at the light has no direction, so it gets strength 0 rather than a
        // division by zero. Written this way the test also catches a NaN length.
        if (!(Length > 0.0f))
            return 0.0f;
        Facing = Facing * (1.0f / Length);
        return Light.AttenuationAt(Point, Facing);
    }
    static FPlane Scaled(const FPlane& Colour, float Scale)
    {
        // Only X, Y and Z are scaled: (0.8, 0.4, 0.2, 1) at 0.5 becomes (0.4, 0.2, 0.1, 1).
        return FPlane(Colour.X * Scale, Colour.Y * Scale, Colour.Z * Scale, Colour.W);
    }
};

// These objects have static lifetime because the global hooks keep plain pointers to them.
FSceneRenderServices SceneServices;
FSceneModelRenderServices ModelServices;
FSceneParticleServices ParticleAnswers;

// What the hooks held before the install. The saved values have meaning only while On is set.
struct FInstalled
{
    bool On = false;
    FSceneServices* Scene = nullptr;
    FModelRenderServices* Model = nullptr;
    FSceneRenderSteps Steps;
    FParticleServices* Particles = nullptr;
    FMovieServices* Movies = nullptr;
} Installed;
} // namespace

bool ShadowViewDrawsActor(AActor* Actor, AActor* Light)
{
    if (!Actor || !Light || Actor->IsBeingDeleted())
        return false;
    // Bit 7 of the lighting flags: the actor casts shadows.
    if ((Actor->msLight.LightFlags & LF_CastsShadows) == 0)
        return false;
    // A light does not shadow itself.
    return Light != Actor;
}

void InstallSceneRenderer()
{
    // A second install would save this renderer's own objects as the earlier ones. Next would then
    // point at ParticleAnswers itself, and each forwarded particle call would recurse without end.
    if (Installed.On)
        return;
    Installed.On = true;
    Installed.Scene = GEngineServices.Scene;
    Installed.Model = GModelRenderServices;
    // The whole set of steps is copied before InstallSceneRenderSteps overwrites some of them, so
    // the uninstall can restore them all with one assignment.
    Installed.Steps = GSceneRenderSteps;
    Installed.Particles = &ParticleServices();
    // Next is filled before SetParticleServices makes this object reachable.
    ParticleAnswers.Next = Installed.Particles;
    GEngineServices.Scene = &SceneServices;
    Installed.Movies = GEngineServices.Movies;
    GEngineServices.Movies = &MovieLayerServices();
    GModelRenderServices = &ModelServices;
    InstallSceneRenderSteps();
    // InstallSceneRenderSteps does not fill this step, so it is set separately.
    GSceneRenderSteps.ShadowViewDrawsActor = &ShadowViewDrawsActor;
    SetParticleServices(&ParticleAnswers);
    InstallLightingHooks();
    InstallSpriteDraw();
    InstallPhysicsMeshDraw();
    InstallStaticMeshProjectors();
    InstallRainDraw();
    InstallEmitterDraw();
}

void UninstallSceneRenderer()
{
    // Without a matching install the saved pointers are null or out of date, and writing them back
    // would wipe the current hooks.
    if (!Installed.On)
        return;
    Installed.On = false;
    GEngineServices.Scene = Installed.Scene;
    GEngineServices.Movies = Installed.Movies;
    GModelRenderServices = Installed.Model;
    GSceneRenderSteps = Installed.Steps;
    SetParticleServices(Installed.Particles);
    UninstallLightingHooks();
    UninstallSpriteDraw();
    UninstallPhysicsMeshDraw();
    UninstallStaticMeshProjectors();
    UninstallRainDraw();
    UninstallEmitterDraw();
}
