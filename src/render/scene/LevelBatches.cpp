/*
 * Merges the sections of unmoving static mesh actors into shared batches, grouped by material, and
 * notes in the actors' render records where their sections went. The builder works in three steps:
 * it fills batches in actor order, reorders the new ones so that opaque batches precede
 * translucent ones, then rewrites the references to match the new positions. Batches already in
 * the list keep their places. The batches are heap objects that belong to the list until the
 * release function deletes them.
 */
#include "render/scene/LevelBatches.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/StaticMeshBatch.h"
#include "render_base/materials/Material.h"

bool IsBatchableStaticMeshActor(AActor* Actor)
{
    return Actor && !Actor->IsBeingDeleted() && Actor->GetDrawType() == DT_StaticMesh &&
           CastToStaticMesh(Actor->GetStaticMesh()) && (Actor->ActorFlags2 & AF2_Static) != 0 &&
           (Actor->ActorFlags2 & AF2_Movable) == 0;
}

int32_t BuildLevelStaticMeshBatches(const TArray<AActor*>& Actors, TArray<FStaticMeshBatch*>& Batches)
{
    const int32_t FirstNew = Batches.Num();
    // The batch taking new sections of each material (the last one made).
    TArray<UMaterial*> OpenMaterials;
    TArray<int32_t> OpenBatches;
    // OpenMaterials and OpenBatches run in parallel, one slot per material. Fresh skips the lookup
    // and points the material's slot at the new batch, so a full batch is not offered further
    // sections.
    const auto OpenBatchFor = [&](UMaterial* Material, bool Fresh) -> int32_t
    {
        if (!Fresh)
            for (int32_t I = 0; I < OpenMaterials.Num(); ++I)
                if (OpenMaterials[I] == Material)
                    return OpenBatches[I];
        auto* Batch = new FStaticMeshBatch();
        Batch->Create(Material, false);
        const int32_t Index = Batches.AddItem(Batch);
        int32_t Slot = -1;
        for (int32_t I = 0; I < OpenMaterials.Num(); ++I)
            if (OpenMaterials[I] == Material)
                Slot = I;
        if (Slot < 0)
        {
            OpenMaterials.AddItem(Material);
            OpenBatches.AddItem(Index);
        }
        else
            OpenBatches[Slot] = Index;
        return Index;
    };

    for (int32_t A = 0; A < Actors.Num(); ++A)
    {
        AActor* Actor = Actors[A];
        if (!IsBatchableStaticMeshActor(Actor))
            continue;
        UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh());
        FActorRenderRecord& Record = GetActorRenderInfo(Actor);
        if (Record.BoundingBox.IsEmpty())
            continue;
        // A rebuild has to start from an empty list, because the loop below appends one reference
        // per section.
        Record.BatchRefs.Empty();
        for (int32_t Section = 0; Section < Mesh->RenderSections.Num(); ++Section)
        {
            UMaterial* Material = ResolveSectionMaterial(Actor, Mesh, Section);
            FStaticMeshBatchRef Ref;
            int32_t BatchIndex = OpenBatchFor(Material, false);
            int32_t Entry = Batches[BatchIndex]->AddSection(Actor, Section);
            if (Entry == BatchFull)
            {
                BatchIndex = OpenBatchFor(Material, true);
                Entry = Batches[BatchIndex]->AddSection(Actor, Section);
            }
            // A section that got no entry still adds its default reference, so BatchRefs stays
            // indexed by section number.
            if (Entry >= 0)
            {
                Ref.BatchIndex = BatchIndex;
                Ref.EntryIndex = Entry;
            }
            Record.BatchRefs.AddItem(Ref);
        }
    }

    // A level without batchable actors makes no batch (and nothing to order).
    if (Batches.Num() == FirstNew)
        return FirstNew;
    // Opaque batches first (in the order they were made), then the
    // translucent ones; the references follow their batches.
    TArray<FStaticMeshBatch*> Ordered;
    // Maps old index to new index; slots below FirstNew stay zero and are not read. With FirstNew
    // 0 and batches made opaque, translucent, opaque, the two passes give 0, 2, 1, so a reference
    // to batch 2 becomes 1.
    TArray<int32_t> NewIndex;
    NewIndex.AddZeroed(Batches.Num());
    for (int32_t Pass = 0; Pass < 2; ++Pass)
        for (int32_t I = FirstNew; I < Batches.Num(); ++I)
        {
            const bool Translucent = Batches[I]->Material && Batches[I]->Material->IsTranslucent();
            if (Translucent == (Pass == 1))
                NewIndex[I] = FirstNew + Ordered.AddItem(Batches[I]);
        }
    // An end position in the whole list, not a count of the new batches: with two earlier batches
    // and two new opaque ones it ends at 4.
    int32_t OpaqueCount = FirstNew;
    for (int32_t I = 0; I < Ordered.Num(); ++I)
    {
        Batches[FirstNew + I] = Ordered[I];
        if (!(Ordered[I]->Material && Ordered[I]->Material->IsTranslucent()))
            OpaqueCount = FirstNew + I + 1;
    }
    for (int32_t A = 0; A < Actors.Num(); ++A)
    {
        if (!IsBatchableStaticMeshActor(Actors[A]))
            continue;
        FActorRenderRecord& Record = GetActorRenderInfo(Actors[A]);
        for (int32_t R = 0; R < Record.BatchRefs.Num(); ++R)
            if (Record.BatchRefs[R].BatchIndex >= FirstNew)
                Record.BatchRefs[R].BatchIndex = NewIndex[Record.BatchRefs[R].BatchIndex];
    }
    return OpaqueCount;
}

void ReleaseLevelStaticMeshBatches(TArray<FStaticMeshBatch*>& Batches)
{
    for (int32_t I = 0; I < Batches.Num(); ++I)
        delete Batches[I];
    Batches.Empty();
}
