// The viewport frame: the fog of a view, the world render, and the frame of
// a viewport with its letterbox, overlays, HUD, menus and interactions.

#include "core/MemoryStack.h"
#include "render_base/scene/FrameScratch.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "object/objects/Class.h"
#include "object/script/SharedObjectRoutines.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/TextMath.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"
#include "render_base/viewport/ViewportBase.h"

#include <algorithm>
#include <cmath>

namespace
{
// Draws a viewport's frame from start to end: the level with its distance fog, then the flash
// tint, the HUD, the menu and the interactions. The fog blends over time when the eye changes
// zone. That blend lives in a state record fetched for the viewport's actor, and its clock runs on
// level time kept in a global shared by all views. RenderFrame drives the order and calls
// RenderLevel, which must set the fog and FarDistance before it hands the view to the installed
// world render step. Render state pushed at the start of each of the two is popped at its end.
constexpr float FarPlane = 32765.0f;

// The black fog material and the flash overlay blend, made on first use.
UConstantColor* GFogColor = nullptr;
UFinalBlend* GFogBlend = nullptr;
UConstantColor* GFlashColor = nullptr;
UFinalBlend* GFlashBlend = nullptr;

// The level time of the previous fog update.
double GLastFogLevelTime = 0.0;

void MakeFogMaterials()
{
    // The blend is made last, so a non-null blend means the pair was already attempted and the
    // rest can be skipped. RenderLevel calls this for each view.
    if (GFogBlend)
        return;
    GFogColor = MakeTransientObject<UConstantColor>();
    // What is registered is the address of the global, not the object, so this comes before the
    // null check.
    AddNativeObjectReference(&GFogColor);
    if (GFogColor)
        GFogColor->Color = FColor(0, 0, 0, 255);
    GFogBlend = MakeTransientObject<UFinalBlend>();
    AddNativeObjectReference(&GFogBlend);
    if (GFogBlend)
    {
        GFogBlend->Material = GFogColor;
        GFogBlend->FrameBlendMode = 7;
        // Sets bit 0 and clears bit 1; the other flag bits keep their values.
        GFogBlend->BlendFlags = (GFogBlend->BlendFlags | 0x1u) & ~0x2u;
    }
}

UFinalBlend* FlashBlend()
{
    if (!GFlashBlend)
    {
        GFlashColor = MakeTransientObject<UConstantColor>();
        AddNativeObjectReference(&GFlashColor);
        if (GFlashColor)
            GFlashColor->Color = FColor(128, 128, 128, 255);
        GFlashBlend = MakeTransientObject<UFinalBlend>();
        AddNativeObjectReference(&GFlashBlend);
        if (GFlashBlend)
        {
            GFlashBlend->Material = GFlashColor;
            GFlashBlend->FrameBlendMode = 2;
            GFlashBlend->BlendFlags &= ~0x1u;
        }
    }
    // Still null when the object could not be made.
    return GFlashBlend;
}

// The fog a zone asks for at the device's fog detail.
struct FFogTarget
{
    bool bEnabled = false;
    float Start = 0.0f;
    float End = 0.0f;
    FVector Color; // 0..255
    float BlendTime = 0.0f;
};

// Starts from the zone's own fog and lets the level's fog range tighten or replace it. With a
// level range of 500 to 8000 and a zone range of 1000 to 6000 the result is 500 to 6000.
FFogTarget TargetFog(ULevel* Level, int32_t Zone, int32_t Detail)
{
    FRenderWorldServices& World = ActiveRenderWorld();
    const FZoneFog Fog = World.GetZoneFog(Level, Zone);
    FFogTarget Target;
    Target.bEnabled = Fog.bEnabled;
    Target.Start = Fog.Start;
    Target.End = Fog.End;
    Target.Color = FVector(float(Fog.Color.R), float(Fog.Color.G), float(Fog.Color.B)) * Fog.Brightness;
    Target.BlendTime = Fog.BlendTime;
    float LevelStart = 0.0f, LevelEnd = 0.0f;
    // The zone's fog stands alone at detail 2 and above, when the level gives no range, or when
    // its end is negative. The detail test comes first, so GetLevelFog is not asked for those
    // higher details.
    if (Detail > 1 || !World.GetLevelFog(Level, Detail, LevelStart, LevelEnd) || LevelEnd < 0.0f)
        return Target;
    if (Fog.bEnabled)
    {
        Target.Start = std::min(LevelStart, Fog.Start);
        Target.End = std::min(LevelEnd, Fog.End);
    }
    else
    {
        // A zone without fog takes the level's range but keeps its own colour and blend time.
        Target.Start = LevelStart;
        Target.End = LevelEnd;
    }
    Target.bEnabled = true;
    return Target;
}

// Keeps on the viewport the view its level was drawn with: the eye and
// rotation the camera transform the render interface received came from.
void RecordDrawnView(const FViewSceneNode& View)
{
    // The cast gives null for a null viewport as well as for one of another class, and then
    // nothing is recorded.
    auto* Owner = dynamic_cast<UViewportBase*>(View.Viewport);
    if (!Owner)
        return;
    AActor* Actor = View.ViewActor;
    // Names are handed over rather than the actor pointer, so the record does not depend on the
    // actor's lifetime.
    Owner->NoteDrawnView(View.ViewOrigin, View.ViewRotation, Actor ? Actor->GetFName() : FName(),
                         Actor && Actor->GetClass() ? Actor->GetClass()->GetFName() : FName());
}
} // namespace

void FWorldSceneNode::Render(FRenderInterface* RenderInterface)
{
    RenderLevel(RenderInterface, 1);
}

void FWorldSceneNode::RenderLevel(FRenderInterface* RenderInterface, int32_t)
{
    FRenderWorldServices& World = ActiveRenderWorld();
    FRenderInterface& RI = *RenderInterface;
    MakeFogMaterials();
    RI.PushState();
    // Reset on each render; only the blended branch below lowers it, and the world render step
    // runs after that.
    FarDistance = FarPlane;

    AActor* Controller = Viewport ? Viewport->Actor : nullptr;
    const int32_t Mode = World.GetRenderMode(Controller);
    // These three modes set no fog and leave the blend clock alone. The time spent in them is
    // added in one piece by the next view that does handle fog.
    if (Mode != 35 && Mode != 36 && Mode != 38)
    {
        // The level time drives the blend clock.
        const double LevelTime = World.GetLevelTime(Level);
        // A second view drawn at the same level time adds 0, so nested views do not speed up the
        // blend.
        const float Elapsed = float(LevelTime - GLastFogLevelTime);
        GLastFogLevelTime = LevelTime;
        FFogBlendState* State = World.GetFogBlendState(Controller);
        if (State)
            State->Clock += Elapsed;

        // Nested views, and views without a controller or blend state, take their zone's fog at
        // once and leave the blend in progress untouched, apart from the clock step above.
        if (ParentView || !Controller || !State)
        {
            const FZoneFog Fog = World.GetZoneFog(Level, ZoneNumber);
            RI.SetDistanceFog(Fog.bEnabled ? 1 : 0, Fog.Start, Fog.End, float(Fog.Color.R) * Fog.Brightness,
                              float(Fog.Color.G) * Fog.Brightness, float(Fog.Color.B) * Fog.Brightness, 0.0f);
        }
        else
        {
            URenderDevice* Device = Viewport ? Viewport->RenderDevice : nullptr;
            // No device counts as detail 2, which makes TargetFog return the zone's fog unchanged.
            const int32_t Detail = Device ? Device->GetFogDetail() : 2;
            const FFogTarget New = TargetFog(Level, ZoneNumber, Detail);
            FFogBlendState& S = *State;
            if (ZoneNumber != S.LastZone)
            {
                if (New.bEnabled && !S.bEnabled)
                {
                    // Fog that switches on starts from the new zone's colour rather than the one
                    // left from earlier fog.
                    S.BlendedColor = New.Color;
                    S.AlphaStart = 0.0f;
                }
                S.bEnabled = New.bEnabled;
                // A last zone of 0 gives nothing to blend from: the clock is set to the full blend
                // time, so Blend comes out as 1 and the fog snaps.
                if (S.LastZone != 0)
                {
                    // A move of more than 100 units along one axis since the last update counts as
                    // a jump, and the fog snaps instead of fading.
                    if (MaxAbsComponent(S.LastCameraLocation - ViewOrigin) > 100.0f)
                        S.Clock = New.BlendTime;
                    else
                    {
                        // A blend toward the old zone that was still running
                        // stops where it was; the blend toward the new zone
                        // starts from there.
                        const FFogTarget Old = TargetFog(Level, S.LastZone, Detail);
                        if (Old.bEnabled || New.bEnabled)
                        {
                            if (Old.BlendTime > S.Clock)
                            {
                                // The test above keeps the divisor larger than the clock. With the
                                // clock at 1 of 4 seconds, F is 0.25, and a start going from 1000
                                // to 3000 is frozen at 1500.
                                const float F = S.Clock / Old.BlendTime;
                                S.BlendedStart += (Old.Start - S.BlendedStart) * F;
                                S.BlendedEnd += (Old.End - S.BlendedEnd) * F;
                                S.BlendedColor += (Old.Color - S.BlendedColor) * F;
                            }
                            S.Clock = 0.0f;
                        }
                        else
                            S.Clock = New.BlendTime;
                    }
                }
                else
                    S.Clock = New.BlendTime;
                S.LastZone = ZoneNumber;
            }
            // Stored on each update, not just on zone changes, so the jump test measures one step
            // of the eye and not the whole walk through a zone.
            S.LastCameraLocation = ViewOrigin;
            // A blend time of 0 means finished, and avoids the division.
            float Blend = New.BlendTime == 0.0f ? 1.0f : S.Clock / New.BlendTime;

            FFogTarget Target = New;
            if (!New.bEnabled)
            {
                // Without fog the colour is held and the range moves out to the far plane, so old
                // fog recedes instead of changing colour. The start stays one unit short to keep
                // the range from being empty.
                Target.Color = S.BlendedColor;
                Target.End = FarPlane;
                Target.Start = FarPlane - 1.0f;
            }
            if (Blend >= 1.0f || ZoneNumber == 0)
            {
                S.BlendedStart = Target.Start;
                S.BlendedEnd = Target.End;
                S.BlendedColor = Target.Color;
                // The large clock keeps Blend at 1 or more on later frames, for blend times up to
                // this value. It also makes the next zone change see no unfinished blend to
                // freeze.
                S.Clock = 1000000.0f;
                Blend = 1.0f;
            }
            // The stored start values stay fixed while a blend runs, so the result moves evenly
            // with the clock. From 1000 towards 3000 at Blend 0.25 this gives 1500.
            const float Start = S.BlendedStart + (Target.Start - S.BlendedStart) * Blend;
            const float End = S.BlendedEnd + (Target.End - S.BlendedEnd) * Blend;
            const FVector Color = S.BlendedColor + (Target.Color - S.BlendedColor) * Blend;
            // Fog on its way out stays enabled until its blend is complete.
            const bool Enabled = New.bEnabled || Blend < 1.0f;
            S.LastEnd = End;
            RI.SetDistanceFog(Enabled ? 1 : 0, Start, End, Color.X, Color.Y, Color.Z, S.AlphaStart);
            float LevelStart = 0.0f, LevelEnd = 0.0f;
            // The detail is capped at 1 so the level is asked even at higher details. Its range
            // only decides whether the view is shortened; the distance itself is the blended end.
            if (World.GetLevelFog(Level, std::min(Detail, 1), LevelStart, LevelEnd) && LevelEnd >= 0.0f)
                FarDistance = std::min(FarPlane, End);
        }
    }
    if (GSceneRenderSteps.RenderWorld)
        GSceneRenderSteps.RenderWorld(*this, RenderInterface);
    RI.PopState();
}

void FViewportSceneNode::RenderFrame(FRenderInterface* RenderInterface)
{
    FRenderInterface& RI = *RenderInterface;
    FRenderWorldServices& World = ActiveRenderWorld();
    UCanvas* Canvas = Viewport ? Cast<UCanvas>(Viewport->Canvas) : nullptr;
    // Run at the borders between stages, so canvas drawing queued by one stage is not left for the
    // state of the next.
    auto FlushCanvas = [Canvas]()
    {
        if (Canvas && Canvas->Batch)
            Canvas->Batch->Flush();
    };
    UObject* Master = Viewport ? Viewport->InteractionMaster : nullptr;
    const int32_t SizeX = Viewport ? Viewport->SizeX : 0;
    const int32_t SizeY = Viewport ? Viewport->SizeY : 0;
    const bool Letterbox = Viewport && Viewport->CinematicsMode;

    // 1-2: the canvas and the interactions before the level.
    RI.PushState();
    if (Canvas)
        Canvas->Refresh();
    FlushCanvas();
    if (Master)
        World.InteractionsPreRender(Master, Canvas);

    // 3: the letterbox.
    if (Letterbox)
    {
        const float Ratio = Viewport->CinematicsRatio;
        RI.Clear(1, FColor(0, 0, 0, 255), 0, 0.0f, 0, 0);
        // Set before the matrices are rebuilt; both are undone after the level is drawn.
        Viewport->ViewScaleY = Ratio;
        BuildViewMatrices();
        // Centres the picture between two bars. For a height of 1080 and a ratio of 2 the picture
        // is 540 high and starts at 270.
        RI.SetViewport(0, PixelInt((float(SizeY) - float(SizeY) / Ratio) * 0.5f), SizeX,
                       PixelInt(float(SizeY) / Ratio));
    }

    // 4-6: the level, the AI overlays and the after-scene step.
    {
        // Scratch memory taken while the level is drawn is given back at Pop, so nothing allocated
        // there may be used by the later stages.
        FMemoryStackMark Mark(FrameScratchStack());
        RenderLevel(RenderInterface, 1);
        RI.SetTransform(TK_WorldToCamera, WorldToCamera);
        RI.SetTransform(TK_Projection, Projection);
        RecordDrawnView(*this);
        if (World.IsAIDebugEnabled(Level))
            World.DrawAIDebugOverlays(Level, RenderInterface, this, 1, 0);
        // The debug overlays draw through the same render interface, so the view's transforms are
        // set again before the after-scene step.
        RI.SetTransform(TK_WorldToCamera, WorldToCamera);
        RI.SetTransform(TK_Projection, Projection);
        if (Viewport)
            Viewport->EndVisionScene(this);
        Mark.Pop();
    }

    // 7-8: a fresh depth for the overlays; the whole viewport again.
    RI.Clear(0, FColor(0, 0, 0, 0), 1, 1.0f, 1, 0);
    FlushCanvas();
    if (Letterbox)
    {
        Viewport->ViewScaleY = 1.0f;
        BuildViewMatrices();
        RI.SetViewport(0, 0, SizeX, SizeY);
    }

    // 9: the flash overlay.
    float Scale = 1.0f;
    FVector Fog;
    UClient* Client = Viewport ? Viewport->Client : nullptr;
    if (Client && Client->ScreenFlashes)
        World.GetFlash(Viewport->Actor, Scale, Fog);
    // Scale stays at 1 when flashes are off, which skips the tile. A Scale of 0.7 tints the screen
    // with an alpha of 0.3.
    Scale = std::clamp(Scale, 0.0f, 1.0f);
    Fog = FVector(std::clamp(Fog.X, 0.0f, 1.0f), std::clamp(Fog.Y, 0.0f, 1.0f), std::clamp(Fog.Z, 0.0f, 1.0f));
    if (Scale < 1.0f)
    {
        FCanvasBatch Overlay(GetViewportRenderTarget(Viewport), RenderInterface);
        Overlay.DrawTile(0.0f, 0.0f, float(SizeX), float(SizeY), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, FlashBlend(),
                         FColor::FromLinear(Fog.X, Fog.Y, Fog.Z, 1.0f - Scale));
    }

    // 10: the HUD.
    GRenderingFlags |= RenderingFlag_Hud;
    if (AHUD* Hud = Viewport ? Viewport->HudActor : nullptr)
    {
        World.DrawHud(Viewport, Hud, Canvas, RenderInterface, this);
        UObject* CanvasParameter = Canvas;
        // The event receives a parameter block holding one object pointer, hence the address of
        // the local and its size.
        CallScriptEvent(Hud, FName(u"PostRender"), &CanvasParameter, int32_t(sizeof(CanvasParameter)));
    }
    // Flushed before the flag is cleared, so HUD drawing still in the batch goes out with the flag
    // set.
    FlushCanvas();
    GRenderingFlags &= ~RenderingFlag_Hud;

    // 11-13: the AI overlays after the HUD, the menus, the interactions.
    if (World.IsAIDebugEnabled(Level))
    {
        RI.SetTransform(TK_WorldToCamera, WorldToCamera);
        RI.SetTransform(TK_Projection, Projection);
        World.DrawAIDebugOverlays(Level, RenderInterface, this, 0, 1);
    }
    if (GEngineServices.Menu && GEngineServices.Menu->IsActive() && Viewport)
    {
        FPlayerView View = GetPlayerViewOf(Viewport->Actor);
        GEngineServices.Menu->Draw(Viewport, Level, View);
    }
    if (Master)
        World.InteractionsPostRender(Master, Canvas);

    // 14.
    FVertexPool::EndFrame();
    FlushCanvas();
    RI.PopState();
}
