#pragma once
// The level start-up's static mesh batches: every static mesh actor that
// never moves has its sections merged into one batch per material (a new
// batch for the material when one is full); the actors' render records get
// their per-section batch references, so their draws use the batch streams.

#include "core/Array.h"

class AActor;
class FStaticMeshBatch;

// Whether the actor's sections may be merged: a static mesh actor with a
// mesh that never moves.
bool IsBatchableStaticMeshActor(AActor* Actor);

// Builds the batches of the actors into Batches (owned by the caller's
// list: ReleaseLevelStaticMeshBatches frees them), opaque batches first, and
// sets the references; the number of opaque batches.
int32_t BuildLevelStaticMeshBatches(const TArray<AActor*>& Actors, TArray<FStaticMeshBatch*>& Batches);
void ReleaseLevelStaticMeshBatches(TArray<FStaticMeshBatch*>& Batches);
