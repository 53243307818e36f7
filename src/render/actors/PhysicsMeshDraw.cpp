/*
 * Draws ropes, cloth and soft bodies from geometry that their simulation publishes, and lays
 * projectors over them. For ropes and cloth, BindMesh sets up streams, lighting and transform, the
 * mesh is drawn with the actor's first skin, and projector passes then redraw the same triangles
 * while that setup is still bound. Soft bodies draw themselves through GActorSoftBodyDraw, which
 * calls back into FSoftBodyScenePasses for lighting and projectors. State changes sit between
 * PushState and PopState, so each early return comes before the push. Install and uninstall
 * connect all this to the actor draw hooks.
 */
#include "render/actors/PhysicsMeshDraw.h"

#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/render/PhysicsMeshSource.h"
#include "render/actors/ActorPassSettings.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshProjector.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/SceneNode.h"

// May be null, so DrawPhysicsMeshActor tests it before calling; InstallPhysicsMeshDraw fills it
// when it is empty.
FPhysicsMeshProjectorPasses GPhysicsMeshProjectorPasses = nullptr;

namespace
{
// Pool entries of a mesh rebuilt every frame live this many frames unused.
constexpr int32_t PooledFramesToLive = 500;

// The published triangle list as the render interface takes it.
class FPublishedIndices final : public FIndexBuffer
{
public:
    // Keeps a reference and copies nothing, so the mesh must outlive it. Both draws make one on
    // the stack and use it before they return.
    explicit FPublishedIndices(FPhysicsMeshSource& InMesh) : Mesh(InMesh) {}
    uint64_t GetCacheId() override { return Mesh.GetIndexCacheId(); }
    int32_t GetRevision() override { return Mesh.GetIndexRevision(); }
    // Indices are two bytes each, so 300 indices take 600 bytes.
    int32_t GetByteSize() override { return Mesh.GetPublishedIndexCount() * 2; }
    void CopyData(void* Destination) override { Mesh.CopyIndices(Destination); }

private:
    FPhysicsMeshSource& Mesh;
};

// What the hooks held before the install. A null here means the slot was empty, and the uninstall
// empties it again.
struct FSavedHooks
{
    bool On = false;
    FActorDrawHook Draw = nullptr;
    FActorDrawHook DrawProjectors = nullptr;
    FActorDrawHook DrawSoftBody = nullptr;
    bool (*Bounds)(AActor*, FBox&) = nullptr;
    FPhysicsMeshProjectorPasses Passes = nullptr;
} Saved;

bool IsUnlit(AActor* Actor, FSceneNodeBase& Node)
{
    // An actor that renders with its base takes the unlit flag from its render root, so that the
    // two are lit alike; if no root is found its own flag counts. Any view mode but the normal one
    // is unlit as well.
    AActor* Root = Actor;
    if (Actor->msDisplay.DisplayFlags & DF_RenderWithBase)
        if (AActor* Found = Actor->FindRenderRootActor())
            Root = Found;
    return (Root->msDisplay.DisplayFlags & DF_Unlit) != 0 || GetViewRenderMode(Node) != RenderMode_Normal;
}

UMaterial* FirstSkin(AActor* Actor)
{
    return Actor->GetSkinCount() > 0 ? Cast<UMaterial>(Actor->GetSkin(0)) : nullptr;
}

// The lights that touch the actor in their slots, or full ambient light
// when it is drawn unlit.
void BindLights(AActor* Actor, FSceneNodeBase& Node, FLightListNode* Lights, FRenderInterface* RI)
{
    // Unlit means white ambient and no lights set. The lit case starts from black ambient, so that
    // only the lights add brightness, and fills slots from 0 in list order.
    if (IsUnlit(Actor, Node))
        RI->SetAmbientColor(FColor(255, 255, 255, 255));
    else
    {
        RI->SetAmbientColor(FColor(0, 0, 0, 255));
        int32_t Slot = 0;
        for (FLightListNode* Light = Lights; Light; Light = Light->Next)
            RI->SetLight(Slot++, Light->Light);
    }
}

// Binds the mesh's streams, its lighting and its transform; the primitive
// count and the highest vertex of its draw.
void BindMesh(FPhysicsMeshSource& Mesh, FPublishedIndices& Indices, AActor* Actor, FSceneNodeBase& Node,
              FLightListNode* Lights, FRenderInterface* RI, int32_t& OutPrimitives, int32_t& OutHighest)
{
    FVertexStream* Stream = FVertexPool::Acquire(Mesh.GetPublishedVertices(), PooledFramesToLive);
    RI->SetVertexStreams(&Stream, 1);
    RI->SetIndexBuffer(&Indices, 0);
    // 300 indices make 100 triangles, and 80 vertices make 79 the highest vertex. The mesh must
    // have a vertex, or the highest would be -1; callers get theirs from DrawableMesh, which sees
    // to that.
    OutPrimitives = Mesh.GetPublishedIndexCount() / 3;
    OutHighest = Mesh.GetPublishedVertexCount() - 1;

    RI->SetLightingMode(1, 1, nullptr, 0);
    BindLights(Actor, Node, Lights, RI);
    ApplyActorPassSettings(RI, Actor, true);
    // Only the mesh's uniform scale is applied, not the record's LocalToWorld: the published
    // vertices already carry the actor's placement. That agrees with the record's Update, which
    // takes the mesh's bounds without transforming them.
    const float Scale = Mesh.GetRenderScale();
    RI->SetTransform(TK_LocalToWorld, Scale == 1.0f ? IdentityMatrix : MakeScaleMatrix(FVector(Scale, Scale, Scale)));
}

// The actor's mesh when it has published at least one vertex.
FPhysicsMeshSource* DrawableMesh(AActor* Actor)
{
    FPhysicsMeshSource* Mesh = GetActorRenderMesh(Actor);
    return Mesh && Mesh->GetPublishedVertexCount() > 0 ? Mesh : nullptr;
}

bool HasProjectors(AActor* Actor, FProjectorListNode* Projectors)
{
    // Either source is enough: the list handed in for this draw or the records kept on the actor.
    return Projectors || Actor->ProjectorRecords.Num() > 0;
}

void DrawHook(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
              FProjectorListNode* Projectors)
{
    DrawPhysicsMeshActor(Record, Node, LeafLights, Projectors, RI);
}

// The scene's part of a soft body's mesh draw. A translucent body casts no
// shadow map; the shadow-depth view takes no lights; projectors fall on the
// mesh in the scene pass only, the actor's own records unbracketed (unless
// the viewer keeps them off) and the frame's dynamic list in a state of its
// own.
class FSoftBodyScenePasses final : public FSoftBodyDrawPasses
{
public:
    FSoftBodyScenePasses(FRenderInterface& InRI, FActorRenderRecord& InRecord, FSceneNodeBase& InNode,
                         FLightListNode* InLights, FProjectorListNode* InProjectors)
        : RI(InRI), Record(InRecord), Node(InNode), Lights(InLights), Projectors(InProjectors)
    {
    }

    bool SkipsMesh() const override { return RI.CurrentPass == 6 && Record.Translucent != 0; }

    int32_t BindLighting(FRenderInterface& Target) override
    {
        // Counts the lights set, so the caller learns how many slots are in use; it stays 0 in the
        // shadow-depth view. The pass settings below apply in either case.
        int32_t Slots = 0;
        if (GetViewRenderMode(Node) != RenderMode_ShadowDepth)
        {
            Target.SetLightingMode(1, 0, nullptr, 0);
            for (FLightListNode* Light = Lights; Light; Light = Light->Next)
                Target.SetLight(Slots++, Light->Light);
            Target.SetAmbientColor(Record.AmbientColor);
        }
        ApplyActorPassSettings(&Target, Record.Actor, true);
        return Slots;
    }

    void DrawProjectors(FRenderInterface& Target, UMaterial* Material, int32_t FirstIndex, int32_t Triangles,
                        int32_t MaxIndex) override
    {
        if (Target.CurrentPass != 0)
            return;
        // Takes every blend kind, since this draw has no second pass to share the projectors with.
        const auto Every = [](int32_t) { return true; };
        // Redraws just the index range of the section in hand, once per projector, with lighting
        // off so that the projector material alone decides the colour.
        const auto Draw = [&](UProjectorMaterial* Projected)
        {
            Target.SetLightingMode(0, 0, nullptr, 0);
            Target.DrawWithMaterialPasses(Projected);
            Target.DrawPrimitive(PrimTriangleList, FirstIndex, Triangles, 0, MaxIndex);
        };
        // The view's switch holds back only the actor's own records; the list handed in is drawn
        // regardless.
        if (!ViewHidesMeshProjectors(Node))
            DrawProjectorRecords(Record.Actor, nullptr, Material, Every, Draw);
        if (!Projectors)
            return;
        Target.PushState();
        DrawProjectorRecords(nullptr, Projectors, Material, Every, Draw);
        Target.PopState();
    }

private:
    FRenderInterface& RI;
    FActorRenderRecord& Record;
    FSceneNodeBase& Node;
    FLightListNode* Lights;
    FProjectorListNode* Projectors;
};

// A soft body draws itself (its mesh with the actor's first skin, its
// sticks as lines without one) with the scene's passes.
void DrawSoftBodyHook(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                      FLightListNode* LeafLights, FProjectorListNode* Projectors)
{
    AActor* Actor = Record.Actor;
    if (!Actor || !RI || !GActorSoftBodyDraw)
        return;
    // Holds references to the record, node and render interface, so it is good only for the
    // duration of the call below.
    FSoftBodyScenePasses Passes(*RI, Record, Node, LeafLights, Projectors);
    RI->PushState();
    GActorSoftBodyDraw(Actor, *RI, FirstSkin(Actor), &Passes);
    RI->PopState();
}

bool BoundsHook(AActor* Actor, FBox& Out)
{
    // False only when there is no mesh. The box may still be empty, which the record's Update
    // tests for itself.
    FPhysicsMeshSource* Mesh = GetActorRenderMesh(Actor);
    if (!Mesh)
        return false;
    Out = Mesh->GetRenderBounds();
    return true;
}
} // namespace

// Draws the mesh once with its skin and then, where the pass allows, its projectors. The cull mode
// follows the sign of the view's determinant: a rope gets 1 when it is positive and cloth gets 1
// when it is negative, so a mirrored view flips both. An actor without published vertices is left
// before any state is touched and is not marked as drawn.
void DrawPhysicsMeshActor(FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode* LeafLights,
                          FProjectorListNode* Projectors, FRenderInterface* RI)
{
    AActor* Actor = Record.Actor;
    FPhysicsMeshSource* Mesh = Actor ? DrawableMesh(Actor) : nullptr;
    if (!Mesh)
        return;
    Mesh->MarkDrawn(GEngineFrameCounter);
    RI->PushState();
    FPublishedIndices Indices(*Mesh);
    int32_t Primitives = 0;
    int32_t Highest = 0;
    BindMesh(*Mesh, Indices, Actor, Node, LeafLights, RI, Primitives, Highest);
    // Ropes and cloth wind their triangles in opposite senses.
    if (Actor->GetDrawType() == DT_Rope)
        RI->SetCullMode(Node.Determinant > 0.0f ? 1 : 0);
    else
        RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);
    UMaterial* Skin = FirstSkin(Actor);
    RI->SetMaterial(Skin);
    RI->DrawPrimitive(PrimTriangleList, 0, Primitives, 0, Highest);

    const int32_t Pass = RI->CurrentPass;
    // Must run before PopState: the projector passes bind no streams, indices or transform of
    // their own and draw with those set by BindMesh. The primitive count and highest vertex are
    // passed along for the same reason.
    if ((Pass == 0 || Pass == 5) && GPhysicsMeshProjectorPasses && HasProjectors(Actor, Projectors) &&
        !ViewHidesMeshProjectors(Node))
        GPhysicsMeshProjectorPasses({RI, &Record, &Node, Projectors, Skin, Primitives, Highest});
    RI->PopState();
}

// Relies on the caller having bound the mesh. The depth bias sets the repeated triangles apart
// from the mesh already drawn at the same place. The blend kinds are split between the passes so
// that no projector is drawn twice: pass 5 takes kind 0, and other passes take the rest.
void DrawPhysicsMeshProjectorPasses(const FPhysicsMeshProjectorDraw& Draw)
{
    FRenderInterface* RI = Draw.RI;
    if (!RI || !Draw.Record || !Draw.Record->Actor)
        return;
    const int32_t Pass = RI->CurrentPass;
    RI->PushState();
    RI->SetDepthBias(1);
    RI->SetLightingMode(0, 0, nullptr, 0);
    DrawProjectorRecords(
        Draw.Record->Actor, Draw.Projectors, Draw.Skin,
        [Pass](int32_t BlendKind) { return Pass == 5 ? BlendKind == 0 : BlendKind != 0; },
        [&](UProjectorMaterial* Material)
        {
            RI->SetMaterial(Material);
            RI->DrawPrimitive(PrimTriangleList, 0, Draw.PrimitiveCount, 0, Draw.HighestVertex);
        });
    RI->SetDepthBias(0);
    RI->PopState();
}

// Draws the projectors without the mesh itself, so unlike DrawPhysicsMeshProjectorPasses it has to
// bind the mesh first. It does not mark the mesh as drawn.
void DrawPhysicsMeshProjectors(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                               FLightListNode* LeafLights, FProjectorListNode* Projectors)
{
    AActor* Actor = Record.Actor;
    FPhysicsMeshSource* Mesh = Actor ? DrawableMesh(Actor) : nullptr;
    if (!Mesh || ViewHidesMeshProjectors(Node))
        return;
    RI->PushState();
    FPublishedIndices Indices(*Mesh);
    int32_t Primitives = 0;
    int32_t Highest = 0;
    BindMesh(*Mesh, Indices, Actor, Node, LeafLights, RI, Primitives, Highest);
    // Passes 4 and 5 take blend kind 0 and the other passes take the rest. In pass 4, kind 0
    // compares true with true and is drawn, while kind 2 compares true with false and is skipped;
    // in pass 0 the two change places.
    const int32_t Pass = RI->CurrentPass;
    DrawProjectorRecords(
        Actor, Projectors, FirstSkin(Actor),
        [Pass](int32_t BlendKind) { return (Pass == 4 || Pass == 5) == (BlendKind == 0); },
        [&](UProjectorMaterial* Material)
        {
            RI->DrawWithMaterialPasses(Material);
            RI->DrawPrimitive(PrimTriangleList, 0, Primitives, 0, Highest);
        });
    RI->PopState();
}

void InstallPhysicsMeshDraw()
{
    // Saving twice would overwrite the earlier hooks with the ones installed here, and they could
    // not be put back.
    if (Saved.On)
        return;
    Saved.On = true;
    Saved.Draw = GActorDrawHooks.DrawPhysicsMesh;
    Saved.DrawProjectors = GActorDrawHooks.DrawPhysicsMeshProjectors;
    Saved.DrawSoftBody = GActorDrawHooks.DrawSoftBody;
    Saved.Bounds = GActorDrawHooks.GetPhysicsMeshBounds;
    Saved.Passes = GPhysicsMeshProjectorPasses;
    // Only empty slots are filled, so a hook set earlier by other code keeps its place. The saving
    // above has to come first, while the slots still hold their old values.
    if (!GActorDrawHooks.DrawPhysicsMesh)
        GActorDrawHooks.DrawPhysicsMesh = &DrawHook;
    if (!GActorDrawHooks.DrawSoftBody)
        GActorDrawHooks.DrawSoftBody = &DrawSoftBodyHook;
    if (!GActorDrawHooks.DrawPhysicsMeshProjectors)
        GActorDrawHooks.DrawPhysicsMeshProjectors = &DrawPhysicsMeshProjectors;
    if (!GActorDrawHooks.GetPhysicsMeshBounds)
        GActorDrawHooks.GetPhysicsMeshBounds = &BoundsHook;
    if (!GPhysicsMeshProjectorPasses)
        GPhysicsMeshProjectorPasses = &DrawPhysicsMeshProjectorPasses;
}

void UninstallPhysicsMeshDraw()
{
    // Without an install there is nothing saved, and going on would clear hooks that others had
    // set.
    if (!Saved.On)
        return;
    Saved.On = false;
    // Restores all five slots, including those the install left alone, so a hook set by other code
    // since the install is overwritten too.
    GActorDrawHooks.DrawPhysicsMesh = Saved.Draw;
    GActorDrawHooks.DrawPhysicsMeshProjectors = Saved.DrawProjectors;
    GActorDrawHooks.DrawSoftBody = Saved.DrawSoftBody;
    GActorDrawHooks.GetPhysicsMeshBounds = Saved.Bounds;
    GPhysicsMeshProjectorPasses = Saved.Passes;
}
