#pragma once
// The gathering half of the world render: the frame counter, the draw lists
// a visible actor record goes into, and the back-to-front translucency list.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FActorRenderRecord;
class FMemoryStack;
struct FWorldRenderState;

// The world render's frame counter: incremented per top-level gathering;
// when it would wrap to 0 it continues at 1 and every record's added-this-
// frame stamp is reset, so no record matches a reused value.
extern uint32_t GWorldFrameCounter;
uint32_t AdvanceWorldFrameCounter(const TArray<AActor*>& LevelActors);

// Files a visible record into the draw lists of the state's mode (no
// shadow light: the shadow view's rules belong to the shadow work).
void SortRecordIntoLists(FWorldRenderState& State, FActorRenderRecord& Record, bool MayBatch, FMemoryStack& Stack);
// Inserts into the translucency list, farthest first (before the first
// entry that is not farther).
void InsertTranslucent(FWorldRenderState& State, FActorRenderRecord& Record, const FVector& Eye, FMemoryStack& Stack);
// Merges the unlit translucent records with the box rule for overlapping
// spheres.
void MergeUnlitTranslucent(FWorldRenderState& State, const FVector& Eye, FMemoryStack& Stack);
// True when A is drawn after B.
bool TranslucentBoxOrder(const FActorRenderRecord& A, const FActorRenderRecord& B, const FVector& Eye);
