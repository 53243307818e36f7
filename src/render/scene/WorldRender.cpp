#include "render/scene/WorldRender.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/PassSequence.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/ViewQueries.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>

namespace
{
void GatherActors(FWorldRenderState& State, FZoneVisibility& Zone, FMemoryStack& Stack)
{
    ULevel* Level = State.Level;
    if (!Level)
        return;
    FWorldSceneNode& Node = *State.SceneNode;
    const TArray<AActor*>& Actors = Level->Actors[0].Actors;
    for (int32_t Index = 0; Index < Actors.Num(); ++Index)
    {
        AActor* Actor = Actors[Index];
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        if (Record.BoundingBox.IsEmpty())
            continue;
        if (Actor->GetHidden() && State.RenderMode != 36 && State.RenderMode != 38)
            continue;
        if (Record.FrameStamp == int32_t(GWorldFrameCounter))
            continue;
        Record.FrameStamp = int32_t(GWorldFrameCounter);
        if (!IsBoxVisibleInZone(Record.BoundingBox, Zone) ||
            !PassesCullDistance(Record, Node.Viewport, Node.ViewOrigin))
            continue;
        SortRecordIntoLists(State, Record, true, Stack);
    }
}

void GatherSurfaces(FWorldRenderState& State, FZoneVisibility& Zone, FMemoryStack& Stack)
{
    UModel* Model = State.Model;
    if (!Model || Model->Sections.Num() == 0)
        return;
    const int32_t Sections = Model->Sections.Num();
    State.SurfaceBatches = AllocateOnStack<FSurfaceBatch*>(Stack, size_t(Sections));
    State.SurfaceBatchList = AllocateOnStack<int32_t>(Stack, size_t(Sections));
    for (int32_t I = 0; I < Sections; ++I)
        State.SurfaceBatches[I] = nullptr;
    for (int32_t N = 0; N < Model->Nodes.Num(); ++N)
    {
        const FModelNode& ModelNode = Model->Nodes[N];
        if (ModelNode.VertexCount < 3 || ModelNode.SectionIndex < 0 || ModelNode.SectionIndex >= Sections)
            continue;
        const bool Visible = ModelNode.BoundRef1 >= 0 && ModelNode.BoundRef1 < Model->NodeBoxes.Num()
                                 ? IsBoxVisibleInZone(Model->NodeBoxes[ModelNode.BoundRef1], Zone)
                                 : IsSphereVisibleInZone(ModelNode.NodeSphere, Zone);
        if (!Visible)
            continue;
        FSurfaceBatch*& Batch = State.SurfaceBatches[ModelNode.SectionIndex];
        if (!Batch)
        {
            Batch = new (AllocateOnStack<FSurfaceBatch>(Stack)) FSurfaceBatch();
            MakeSurfaceBatch(ModelNode.SectionIndex, Model, *Batch, Stack);
            State.SurfaceBatchList[State.SurfaceBatchCount++] = ModelNode.SectionIndex;
        }
        if (Batch->NodeCount < std::max(Model->Sections[ModelNode.SectionIndex].NodeCount, 1))
            AddSurfaceBatchNode(*Batch, N);
    }
}
} // namespace

void RenderWorld(FWorldSceneNode& Node, FRenderInterface* RI)
{
    FMemoryStack& Stack = GMemoryStack;
    FMemoryStackMark Mark(Stack);
    FWorldRenderState& State = *new (AllocateOnStack<FWorldRenderState>(Stack)) FWorldRenderState();
    State.SceneNode = &Node;
    State.RenderInterface = RI;
    State.Level = Node.Level;
    State.Model = Cast<UModel>(Node.Model);
    State.RenderMode = GetViewRenderMode(Node);
    Node.RenderState = &State;

    if (State.Level)
        AdvanceWorldFrameCounter(State.Level->Actors[0].Actors);
    RI->SetTransform(1, Node.WorldToCamera);
    RI->SetTransform(2, Node.Projection);
    RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);

    // The view's zone sees through the view frustum (a view without
    // visibility through an empty volume, which holds everything).
    const bool NoVisibility = Node.Viewport && Node.Viewport->bNoVisibility;
    FPlaneVolume* Frustum = new (AllocateOnStack<FPlaneVolume>(Stack)) FPlaneVolume();
    if (!NoVisibility)
        Node.GetViewFrustum(*Frustum);
    FVolumeLink* Link = new (AllocateOnStack<FVolumeLink>(Stack)) FVolumeLink{Frustum, nullptr};
    FZoneVisibility* Zone = GetZoneVisibility(State, Node.ZoneNumber);
    if (!Zone)
        Zone = &State.Zones[0];
    Zone->ViewVolumes = Link;
    SetZoneBit(Node.ZoneNumber, State.VisibleZoneMask);

    const TArray<FStaticMeshBatch*>& Batches = GLevelStaticMeshBatches;
    InitStaticMeshBatchList(State.StaticMeshBatchList, State.Level, Batches.Num(), Stack);
    InitStaticMeshBatchList(State.SpareBatchList, State.Level, Batches.Num(), Stack);
    ResetStaticMeshBatchList(State.StaticMeshBatchList);
    ResetStaticMeshBatchList(State.SpareBatchList);
    SetWorldStaticMeshBatches(&GLevelStaticMeshBatches, GLevelOpaqueBatchCount);

    GatherActors(State, *Zone, Stack);
    GatherSurfaces(State, *Zone, Stack);
    for (FRecordListNode* Batched = State.BatchedStaticMeshes; Batched; Batched = Batched->Next)
        AddActorToBatchList(*Batched->Record, State.StaticMeshBatchList, Batches, Stack);
    MergeUnlitTranslucent(State, Node.ViewOrigin, Stack);

    RunPassSequence(State, NoVisibility, IsViewHitTesting(Node));

    // The state lives on the frame stack only for this call.
    Node.RenderState = nullptr;
    Mark.Pop();
}
