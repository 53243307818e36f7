#pragma once
// The footprints projectors left on a static-mesh actor (built when the
// projector attached, kept on the actor's render record in world space)
// become decals of the frame: each joins the first decal batch of the list
// that takes its projector's set-up, mask and two-sided flag, or a new one
// pushed at the head, and the batch draws it with the other decals.

#include <cstdint>

class FActorRenderRecord;
class FMemoryStack;
struct FDecalBatchNode;

// Which of the record's footprints become decals, by their projector's
// blend kind.
enum class EDecalBlendKinds : uint8_t
{
    All,
    OnlyZero,
    NotZero,
};

// Adds the record's footprints (those Kinds takes, with a projector record
// and a whole triangle) to List, their vertices and indices to the batches'
// byte counts; each batch taking one is marked dirty. Per-frame data come
// from Stack. Answers how many footprints became decals.
int32_t AddStaticMeshDecals(FActorRenderRecord& Record, EDecalBlendKinds Kinds, FDecalBatchNode*& List,
                            FMemoryStack& Stack);
