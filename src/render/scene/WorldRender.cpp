#include "render/scene/WorldRender.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/ActorLightSetup.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/FrameGathering.h"
#include "render/scene/FrameStack.h"
#include "render/scene/PassSequence.h"
#include "render/scene/StaticMeshDecals.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRenderState.h"
#include "render/scene/WorldVisibility.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>

void BeginWorldView(FWorldRenderState& State, FWorldSceneNode& Node, FRenderInterface* RI, FMemoryStack& Stack)
{
    State.SceneNode = &Node;
    State.RenderInterface = RI;
    State.Level = Node.Level;
    State.Model = Cast<UModel>(Node.Model);
    // A light's shadow view draws depth whoever watches (the viewing actor
    // is switched to mode 35 around it as well).
    State.RenderMode = dynamic_cast<FShadowSceneNode*>(&Node) ? RenderMode_ShadowDepth : GetViewRenderMode(Node);
    Node.RenderState = &State;

    if (State.Level)
        AdvanceWorldFrameCounter(State.Level->Actors[0].Actors);
    RI->SetTransform(1, Node.WorldToCamera);
    RI->SetTransform(2, Node.Projection);
    RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);

    // The zones: with visibility, the view's zone through the view frustum
    // (the walk opens the others through their portals); without, every
    // zone through an empty volume, which holds everything.
    const bool NoVisibility = Node.Viewport && Node.Viewport->bNoVisibility;
    FPlaneVolume* Frustum = new (AllocateOnStack<FPlaneVolume>(Stack)) FPlaneVolume();
    if (NoVisibility)
    {
        const int32_t ZoneCount = State.Model ? std::min(State.Model->Zones.Num(), WorldZoneCount) : 1;
        for (int32_t Zone = 0; Zone < std::max(ZoneCount, 1); ++Zone)
        {
            State.Zones[Zone].ViewVolumes = new (AllocateOnStack<FVolumeLink>(Stack)) FVolumeLink{Frustum, nullptr};
            if (Zone > 0 || ZoneCount <= 1)
                AddVisibleZone(State, Zone);
            SetZoneBit(Zone, State.VisibleZoneMask);
        }
    }
    else if (FZoneVisibility* Zone = GetZoneVisibility(State, Node.ZoneNumber))
    {
        Node.GetViewFrustum(*Frustum);
        Zone->ViewVolumes = new (AllocateOnStack<FVolumeLink>(Stack)) FVolumeLink{Frustum, nullptr};
        AddVisibleZone(State, Node.ZoneNumber);
    }
    AddZoneOccluders(State, Node.ZoneNumber, Stack);
    // A top-level view from outside the world starts from black.
    if (Node.ZoneNumber == 0 && !Node.ParentView && State.RenderMode != RenderMode_ShadowDepth)
        RI->Clear(1, FColor(0, 0, 0, 0), 0, 0.0f, 0, 0);
}

FMemoryStack GRenderFrameStack;

void RenderWorld(FWorldSceneNode& Node, FRenderInterface* RI)
{
    FMemoryStack& Stack = GRenderFrameStack;
    FMemoryStackMark Mark(Stack);
    FWorldRenderState& State = *new (AllocateOnStack<FWorldRenderState>(Stack)) FWorldRenderState();
    BeginWorldView(State, Node, RI, Stack);
    const bool NoVisibility = Node.Viewport && Node.Viewport->bNoVisibility;

    const TArray<FStaticMeshBatch*>& Batches = GLevelStaticMeshBatches;
    InitStaticMeshBatchList(State.StaticMeshBatchList, State.Level, Batches.Num(), Stack);
    InitStaticMeshBatchList(State.SpareBatchList, State.Level, Batches.Num(), Stack);
    ResetStaticMeshBatchList(State.StaticMeshBatchList);
    ResetStaticMeshBatchList(State.SpareBatchList);
    SetWorldStaticMeshBatches(&GLevelStaticMeshBatches, GLevelOpaqueBatchCount);

    // This view's decals are its own (the walk adds those of the surfaces it
    // files): an outer view's list waits till it ends.
    FDecalBatchNode* const OuterDecals = GFrameDecalBatches;
    GFrameDecalBatches = nullptr;
    GatherLevelActors(State, Stack);
    GatherFrame(State, Stack);
    TraverseWorldBsp(State, Stack);
    for (FRecordListNode* Batched = State.BatchedStaticMeshes; Batched; Batched = Batched->Next)
    {
        FActorRenderRecord& Record = *Batched->Record;
        AddActorToBatchList(Record, State.StaticMeshBatchList, Batches, Stack);
        // The footprints on a batched mesh are drawn as the frame's decals (a
        // translucent one's of blend kind 0 only: the translucent pass has
        // the others).
        if (State.RenderMode == RenderMode_Normal)
            AddStaticMeshDecals(Record, Record.Translucent ? EDecalBlendKinds::OnlyZero : EDecalBlendKinds::All,
                                GFrameDecalBatches, Stack);
    }
    MergeUnlitTranslucent(State, Node.ViewOrigin, Stack);
    PrepareActorLighting(State);

    RunPassSequence(State, NoVisibility, IsViewHitTesting(Node));
    if (State.RenderMode == RenderMode_ShadowDepth && GWorldRenderHooks.ShadowViewRendered)
        GWorldRenderHooks.ShadowViewRendered(State);

    // The backdrop views it opened are its own; the state lives on the
    // frame stack only for this call.
    for (FBackdropListNode* Backdrop = State.BackdropNodes; Backdrop; Backdrop = Backdrop->Next)
        delete Backdrop->Node;
    State.BackdropNodes = nullptr;
    EndFrameGathering(State);
    Node.RenderState = nullptr;
    GFrameDecalBatches = OuterDecals;
    Mark.Pop();
}
