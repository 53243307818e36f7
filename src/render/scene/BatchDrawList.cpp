/*
 * Collects the static mesh batch entries visible in a frame and draws them batch by batch. The
 * order of calls is ResetStaticMeshBatchList, then AddActorToBatchList for the actors, then
 * DrawStaticMeshBatchList, which may run more than once on the same list. They share the
 * FStaticMeshBatchList: Batches names the batches in use, while EntryLists and EntryCounts hold
 * the chosen entries by batch index. Batches below the opaque count draw from their own index
 * buffer, and the rest through a dynamic index stream built for the view.
 */
#include "render/scene/BatchDrawList.h"

#include "core/MemoryStack.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/StaticMeshBatch.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>

// EntryLists is left alone, so arrays given out earlier are used again and their memory must live
// as long as the list does.
void ResetStaticMeshBatchList(FStaticMeshBatchList& List)
{
    List.BatchCount = 0;
    List.NeedsSort = 1;
    for (int32_t Index = 0; Index < List.NumLevelBatches; ++Index)
        List.EntryCounts[Index] = 0;
}

void AddActorToBatchList(FActorRenderRecord& Record, FStaticMeshBatchList& List,
                         const TArray<FStaticMeshBatch*>& Batches, FMemoryStack& Stack)
{
    for (int32_t Section = 0; Section < Record.BatchRefs.Num(); ++Section)
    {
        const FStaticMeshBatchRef& Ref = Record.BatchRefs[Section];
        if (Ref.EntryIndex == -1 || Ref.BatchIndex < 0 || Ref.BatchIndex >= List.NumLevelBatches)
            continue;
        // A batch's first entry of the frame gives it its list.
        if (!List.EntryLists[Ref.BatchIndex] || List.EntryCounts[Ref.BatchIndex] == 0)
        {
            if (!List.EntryLists[Ref.BatchIndex])
            {
                // The array is never grown later, so it gets room for all entries of the batch at
                // once.
                const int32_t Room =
                    Ref.BatchIndex < Batches.Num() ? Batches[Ref.BatchIndex]->Entries.Num() : Ref.EntryIndex + 1;
                List.EntryLists[Ref.BatchIndex] = AllocateOnStack<int32_t>(Stack, size_t(std::max(Room, 1)));
            }
            List.EntryCounts[Ref.BatchIndex] = 0;
            List.Batches[List.BatchCount++] = Ref.BatchIndex;
        }
        List.EntryLists[Ref.BatchIndex][List.EntryCounts[Ref.BatchIndex]++] = Ref.EntryIndex;
    }
}

namespace
{
bool EntryIsUnlit(AActor* Actor)
{
    AActor* Source = Actor;
    // If no root is found, the actor's own unlit bit decides.
    if (Actor->GetRenderWithBase())
        if (AActor* Root = Actor->FindRenderRootActor())
            Source = Root;
    return (Source->msDisplay.DisplayFlags & DF_Unlit) != 0;
}

// The entry's lighting state and stencil; Lit is the state of the previous entry.
void PrepareEntry(FRenderInterface* RI, FSceneNodeBase& Node, AActor* Actor, bool& Lit, UMaterial* Material,
                  bool HasLightValue, int32_t Mode5)
{
    const bool EntryLit = !EntryIsUnlit(Actor);
    // State is switched just where lit and unlit entries meet. The run lit, unlit, unlit, lit
    // costs two switches, not four.
    if (EntryLit != Lit)
    {
        if (!EntryLit)
        {
            RI->SetLightingMode(1, Mode5, nullptr, 0);
            RI->SetAmbientColor(FColor(255, 255, 255, 255));
        }
        else
        {
            RI->SetLightingMode(HasLightValue ? 1 : 0, Mode5, nullptr, 0);
            if (HasLightValue)
                RI->SetAmbientColor(FColor(0, 0, 0, 255));
        }
        RI->SetMaterial(Material);
        Lit = EntryLit;
    }
    // Set for each entry, because in the last case the reference value is the zone of the entry's
    // own actor and can change within a batch.
    if (Node.ParentView)
        RI->SetStencilOp(3, 127, 127, 1, 1, 1, 0);
    else if (GUsePortalZone)
    {
        FWorldSceneNode* World = Node.AsWorldNode();
        RI->SetStencilOp(8, World ? World->ZoneNumber : 0, 127, 1, 1, 3, 255);
    }
    else
        RI->SetStencilOp(8, Actor->msPosition.ZoneRegion.ZoneNumber, 127, 1, 1, 3, 127);
}
} // namespace

void DrawStaticMeshBatchList(FRenderInterface* RI, FStaticMeshBatchList& List, FSceneNodeBase& Node,
                             bool DepthOnly, const TArray<FStaticMeshBatch*>& Batches, int32_t OpaqueBatchCount)
{
    RI->SetTransform(0, IdentityMatrix);
    RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);
    const bool HasLightValue = RI->LightValue != 0.0f;
    const int32_t Mode5 = GetViewRenderMode(Node) == RenderMode_Normal ? 1 : 0;
    // Sorting by batch index puts the opaque batches first, since their indices lie below
    // OpaqueBatchCount. The flag is cleared so later draws of the list skip this; adding actors
    // after a draw needs a reset first.
    if (List.NeedsSort)
    {
        std::sort(List.Batches, List.Batches + List.BatchCount);
        // Written one place past the last batch, so Batches needs room for BatchCount + 1 values.
        // Sorted batches 2, 5, 9 with an opaque count of 7 become 2, 5, 9, 7.
        List.Batches[List.BatchCount] = OpaqueBatchCount;
        List.NeedsSort = 0;
    }

    int32_t Listed = 0;
    for (; Listed < List.BatchCount && List.Batches[Listed] < OpaqueBatchCount; ++Listed)
    {
        const int32_t BatchIndex = List.Batches[Listed];
        FStaticMeshBatch& Batch = *Batches[BatchIndex];
        FVertexStream* Streams[1] = {&Batch.VertexStream};
        RI->SetVertexStreams(Streams, 1);
        RI->SetIndexBuffer(&Batch.IndexStream, 0);
        RI->SetLightingMode(HasLightValue ? 1 : 0, Mode5, nullptr, 0);
        if (HasLightValue)
            RI->SetAmbientColor(FColor(0, 0, 0, 255));
        RI->SetMaterial(Batch.Material);
        // Matches the lit state set just above, so PrepareEntry changes nothing until the first
        // unlit entry.
        bool Lit = true;
        for (int32_t E = 0; E < List.EntryCounts[BatchIndex]; ++E)
        {
            const FStaticMeshBatchEntry& Entry = Batch.Entries[List.EntryLists[BatchIndex][E]];
            PrepareEntry(RI, Node, Entry.Actor, Lit, Batch.Material, HasLightValue, Mode5);
            RI->DrawPrimitive(PrimTriangleList, Entry.FirstIndex, Entry.NumTriangles, Entry.FirstVertex(),
                              Entry.LastVertex());
        }
    }
    if (DepthOnly)
        return;
    // Continues where the opaque loop stopped: with batches 2, 5, 9 and a count of 7, this loop
    // draws batch 9.
    for (; Listed < List.BatchCount; ++Listed)
    {
        const int32_t BatchIndex = List.Batches[Listed];
        FStaticMeshBatch& Batch = *Batches[BatchIndex];
        FStaticMeshBatchSubsetIndexStream Subset(&Batch, List.EntryLists[BatchIndex], List.EntryCounts[BatchIndex],
                                                 Node.ViewOrigin);
        FVertexStream* Streams[1] = {&Batch.VertexStream};
        RI->SetVertexStreams(Streams, 1);
        // First is where the subset's indices start in the dynamic stream, so the draws below add
        // their offset to it.
        const int32_t First = RI->SetDynamicIndexStream(&Subset, 0);
        RI->SetLightingMode(1, Mode5, nullptr, 0);
        if (HasLightValue)
            RI->SetAmbientColor(FColor(0, 0, 0, 255));
        RI->SetMaterial(Batch.Material);
        bool Lit = true;
        int32_t Offset = 0;
        for (int32_t E = 0; E < List.EntryCounts[BatchIndex]; ++E)
        {
            const FStaticMeshBatchEntry& Entry = Batch.Entries[List.EntryLists[BatchIndex][E]];
            PrepareEntry(RI, Node, Entry.Actor, Lit, Batch.Material, HasLightValue, Mode5);
            RI->DrawPrimitive(PrimTriangleList, First + Offset, Entry.NumTriangles, Entry.FirstVertex(),
                              Entry.LastVertex());
            // Three indices per triangle: after an entry of 10 triangles the next draw starts at
            // First + 30. This relies on the subset holding its entries in the same order as
            // EntryLists.
            Offset += 3 * Entry.NumTriangles;
        }
    }
}
