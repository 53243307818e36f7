/*
 * Plugs the lighting functions into the world render's hook table and the actor light list
 * builder. Small adapters translate between the hooks' signatures and the lighting functions,
 * looking up the level or the view frustum on the way. Install saves the previous hooks in one
 * static record before changing them, and uninstall writes that record back, so the two calls must
 * be paired.
 */
#include "render/scene/LightingHooks.h"

#include "engine/actor/Actor.h"
#include "render/actors/ActorListRender.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ActorLightList.h"
#include "render/scene/ActorLightSetup.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/DeferredLightCollect.h"
#include "render/scene/LightBeams.h"
#include "render/scene/LitSurfacePass.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ShadowMaps.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/TranslucentPass.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

namespace
{
struct FSaved
{
    // While On is set, Hooks and BuildList hold the values from before the installation.
    bool On = false;
    FWorldRenderHooks Hooks;
    FBuildActorLightList BuildList = nullptr;
} Saved;

ULevel* LevelOf(FSceneNodeBase& Node, FActorRenderRecord& Record)
{
    // The scene node's level wins; otherwise the record's actor supplies it. The result is null
    // when neither has one.
    if (FWorldSceneNode* World = Node.AsWorldNode(); World && World->Level)
        return World->Level;
    return Record.Actor ? Record.Actor->OwningLevel : nullptr;
}

FLightListNode* BuildList(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightInfo** Lights, int32_t Count)
{
    const FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
    return BuildActorLightList(Record, MakeLightListContext(LevelOf(Node, Record)), Centre, Record.BoundingSphere.W,
                               Lights, Count);
}

void ApplyFades(FActorRenderRecord& Record, FSceneNodeBase& Node)
{
    ApplyActorLightFades(Record, MakeLightListContext(LevelOf(Node, Record)));
}

void DrawByType(FWorldRenderState& State, FActorRenderRecord& Record)
{
    if (State.SceneNode && State.RenderInterface)
        DrawRecordByDrawType(*State.SceneNode, State.RenderInterface, Record);
}

void DrawBatch(FWorldRenderState& State, FDecalBatch& Batch)
{
    DrawDecalBatch(State.RenderInterface, Batch);
}

void AssignSlots(FWorldRenderState& State)
{
    // Without a scene node the frustum is passed on as constructed. The two counts are required by
    // the call but not used here.
    FPlaneVolume Frustum;
    if (State.SceneNode)
        State.SceneNode->GetViewFrustum(Frustum);
    int32_t Visible = 0;
    int32_t Shadows = 0;
    AssignShadowSlots(State, Frustum, Visible, Shadows);
}
} // namespace

void InstallLightingHooks()
{
    // A second install must not run on, or it would save this code's own hooks as the previous
    // ones.
    if (Saved.On)
        return;
    Saved.On = true;
    Saved.Hooks = GWorldRenderHooks;
    Saved.BuildList = GBuildActorLightList;
    // These two hooks and the list builder are replaced whatever they held. The others below are
    // filled only when empty, so a hook set earlier keeps its place.
    GWorldRenderHooks.ApplyActorLightFades = &ApplyFades;
    GWorldRenderHooks.AssignShadowSlots = &AssignSlots;
    if (!GWorldRenderHooks.DrawTranslucent)
        GWorldRenderHooks.DrawTranslucent = &DrawTranslucent;
    if (!GWorldRenderHooks.CollectDeferredLights)
        GWorldRenderHooks.CollectDeferredLights = &CollectDeferredLights;
    if (!GWorldRenderHooks.DrawLightBeams)
        GWorldRenderHooks.DrawLightBeams = &DrawLightBeams;
    if (!GWorldRenderHooks.DrawLitSurfaces)
        GWorldRenderHooks.DrawLitSurfaces = &DrawLitSurfaces;
    if (!GWorldRenderHooks.DrawDecalBatch)
        GWorldRenderHooks.DrawDecalBatch = &DrawBatch;
    if (!GWorldRenderHooks.DrawRecordByDrawType)
        GWorldRenderHooks.DrawRecordByDrawType = &DrawByType;
    GBuildActorLightList = &BuildList;
    InstallShadowMapHooks();
}

void UninstallLightingHooks()
{
    if (!Saved.On)
        return;
    Saved.On = false;
    UninstallShadowMapHooks();
    // The whole table is written back, so hook changes made since the installation are lost as
    // well. The shadow map hooks are removed first, while the table is still the installed one.
    GWorldRenderHooks = Saved.Hooks;
    GBuildActorLightList = Saved.BuildList;
}
