#pragma once
// The decals of a BSP node that joins its surface batch in the normal
// render mode: the footprints projectors left on the node when they attached
// (a fan over each footprint's vertices), and, for each dynamic projector
// that reaches the node's space this frame, the part of the node's polygon
// inside that projector's frustum. Each joins the first decal batch of the
// frame's list that takes its projector's set-up, mask and two-sided flag,
// or a new one pushed at the head. Everything new lives on the frame stack.

#include <cstdint>

class FMemoryStack;
class FProjectorRenderInfo;
class UModel;
struct FDecalBatchNode;
struct FPlane;
struct FVector;

// The render records' draw flag asking for unlit surfaces too: a section
// flagged unlit takes only projectors with it.
inline constexpr uint32_t DecalOnUnlitSurfaces = 0x2;

// What one node gave: footprints and clipped dynamic polygons.
struct FNodeDecalCounts
{
    int32_t Footprints = 0;
    int32_t Clipped = 0;
};

FNodeDecalCounts AddNodeDecals(UModel& Model, int32_t NodeIndex, FProjectorRenderInfo* const* Dynamic,
                               int32_t DynamicCount, FDecalBatchNode*& List, FMemoryStack& Stack);

// The part of the node's polygon in front of all six frustum planes, its
// vertices in reverse order, on Stack; null (and Count 0) when nothing is
// left or the node has no polygon. Planes are cut one after another: a part
// wholly behind one is dropped; a polygon too large to cut is kept whole
// unless wholly behind.
const FVector* ClipNodeToFrustum(const UModel& Model, int32_t NodeIndex, const FPlane* Planes, int32_t& Count,
                                 FMemoryStack& Stack);
