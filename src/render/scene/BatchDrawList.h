#pragma once
// The per-frame lists of static mesh batch entries: the world render lists
// the entries of the visible batched actors per batch, then draws each batch
// with one stream binding: opaque batches entry range by entry range from
// the batch's own index stream, translucent batches through a subset index
// stream sorted far to near for nearby actors.

#include "core/Array.h"
#include "render/scene/ViewCulling.h"

class FActorRenderRecord;
class FMemoryStack;
class FRenderInterface;
class FSceneNodeBase;
class FStaticMeshBatch;

void ResetStaticMeshBatchList(FStaticMeshBatchList& List);
void AddActorToBatchList(FActorRenderRecord& Record, FStaticMeshBatchList& List,
                         const TArray<FStaticMeshBatch*>& Batches, FMemoryStack& Stack);
// Batches is the level's batch array (the first OpaqueBatchCount opaque).
void DrawStaticMeshBatchList(FRenderInterface* RI, FStaticMeshBatchList& List, FSceneNodeBase& Node,
                             bool DepthOnly, const TArray<FStaticMeshBatch*>& Batches, int32_t OpaqueBatchCount);
