/*
 * Turns the projector footprints kept on an actor's record into decal streams. Each footprint is
 * filtered by its projector's blend kind, matched to a batch through ChooseDecalBatch, and added
 * there as a stream that carries the footprint's own index list. List is a reference because
 * choosing a batch may put a new head on it.
 */
#include "render/scene/StaticMeshDecals.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/DecalBatch.h"
#include "render_base/materials/Material.h"

namespace
{
bool TakesBlendKind(EDecalBlendKinds Kinds, int32_t BlendKind)
{
    switch (Kinds)
    {
    case EDecalBlendKinds::OnlyZero:
        return BlendKind == 0;
    case EDecalBlendKinds::NotZero:
        return BlendKind != 0;
    case EDecalBlendKinds::All:
        break;
    }
    return true;
}

} // namespace

int32_t AddStaticMeshDecals(FActorRenderRecord& Record, EDecalBlendKinds Kinds, FDecalBatchNode*& List,
                            FMemoryStack& Stack)
{
    int32_t Added = 0;
    for (FStaticProjectorInfo* Footprint : Record.StaticMeshProjectors)
    {
        const FProjectorRenderInfo* Info = Footprint ? Footprint->RenderInfo : nullptr;
        // The null test must come first, since the later tests and the batch choice read Info.
        // Fewer than three indices hold no triangle, so such a footprint is neither batched nor
        // counted in Added.
        if (!Info || Footprint->FootprintIndices.Num() < 3 || Footprint->FootprintVertices.Num() == 0 ||
            !TakesBlendKind(Kinds, Info->BlendKind))
            continue;
        auto* Mask = Cast<UMaterial>(Footprint->BaseMaterial);
        FDecalBatch& Batch =
            ChooseDecalBatch(List, Info->MaterialSet, Info->BlendKind, Footprint->BaseTwoSided, Mask,
                             Info->ProjectorVector, Footprint->FootprintVertices.Num(), Stack);
        auto* Stream = new (AllocateOnStack<FAttachmentDecalStream>(Stack))
            FAttachmentDecalStream(Footprint, MakeDecalProjection(*Info, Stack), Footprint->FootprintIndices.GetData(),
                                   Footprint->FootprintIndices.Num());
        AddDecalStream(Batch, Stream, Stack);
        Batch.Dirty = 1;
        ++Added;
    }
    return Added;
}
