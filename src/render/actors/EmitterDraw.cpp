/*
 * Connects emitter actors to the actor records' hooks. Install saves the three emitter hooks and
 * fills the empty ones; from then on a record's Update asks for bounds and opaque parts, and its
 * Draw reaches DrawEmitterActor through DrawHook, which drops the projector list. Uninstall puts
 * the saved hooks back.
 */
#include "render/actors/EmitterDraw.h"

#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/RenderLists.h"
#include "render/scene/ViewQueries.h"
#include "render_base/scene/SceneNode.h"

namespace
{
struct FSavedEmitterHooks
{
    bool On = false;
    FActorDrawHook Draw = nullptr;
    bool (*Bounds)(AActor*, FBox&) = nullptr;
    bool (*Opaque)(AActor*) = nullptr;
};
FSavedEmitterHooks Saved;

void DrawHook(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* Lights,
              FProjectorListNode*)
{
    DrawEmitterActor(RI, Record, Node, Lights);
}
} // namespace

int32_t DrawEmitterActor(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* Lights)
{
    auto* Emitter = Cast<AEmitter>(Record.Actor);
    if (!RI || !Emitter)
        return 0;
    FParticleScene Scene;
    Scene.CameraToWorld = Node.CameraToWorld;
    Scene.WorldToCamera = Node.WorldToCamera;
    Scene.CameraLocation = Node.ViewOrigin;
    Scene.AmbientColor = Record.AmbientColor;
    Scene.NormalRenderMode = IsViewNormalRenderMode(Node);
    // List points into this stack array, so it is valid only until this function returns. Entries
    // without a light take no slot, and lights past the sixteenth are dropped in list order.
    FLightInfo* Found[MaxEmitterDrawLights] = {};
    FParticleLights List{Found, 0};
    for (FLightListNode* Entry = Lights; Entry && List.Count < MaxEmitterDrawLights; Entry = Entry->Next)
        if (Entry->Light)
            Found[List.Count++] = Entry->Light;
    return Emitter->RenderEmitters(Scene, List, FParticleLights(), RI);
}

bool GetEmitterActorBounds(AActor* Actor, FBox& Out)
{
    auto* Emitter = Cast<AEmitter>(Actor);
    // An empty box is reported as none, which makes the record fall back to the actor's location.
    if (!Emitter || Emitter->BoundingBox.IsEmpty())
        return false;
    Out = Emitter->BoundingBox;
    return true;
}

bool EmitterActorDrawsOpaque(AActor* Actor)
{
    auto* Emitter = Cast<AEmitter>(Actor);
    if (!Emitter)
        return false;
    // One enabled emitter with opaque parts is enough; null and disabled entries do not count.
    for (UParticleEmitter* E : Emitter->EmitterList)
        if (E && !E->Has(PEF_Disabled) && E->HasOpaqueParts())
            return true;
    return false;
}

void InstallEmitterDraw()
{
    // A second install must not save again, or Saved would hold this file's own hooks and the
    // uninstall would leave them in place.
    if (Saved.On)
        return;
    Saved.On = true;
    Saved.Draw = GActorDrawHooks.DrawEmitter;
    Saved.Bounds = GActorDrawHooks.GetEmitterBounds;
    Saved.Opaque = GActorDrawHooks.EmitterDrawsOpaque;
    if (!GActorDrawHooks.DrawEmitter)
        GActorDrawHooks.DrawEmitter = &DrawHook;
    if (!GActorDrawHooks.GetEmitterBounds)
        GActorDrawHooks.GetEmitterBounds = &GetEmitterActorBounds;
    if (!GActorDrawHooks.EmitterDrawsOpaque)
        GActorDrawHooks.EmitterDrawsOpaque = &EmitterActorDrawsOpaque;
}

void UninstallEmitterDraw()
{
    if (!Saved.On)
        return;
    Saved.On = false;
    GActorDrawHooks.DrawEmitter = Saved.Draw;
    GActorDrawHooks.GetEmitterBounds = Saved.Bounds;
    GActorDrawHooks.EmitterDrawsOpaque = Saved.Opaque;
}
