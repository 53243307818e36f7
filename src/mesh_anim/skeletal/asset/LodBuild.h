#pragma once
// Parts of building a skeletal LOD level from the skin: the face reduction
// that follows the collapse links of wedges whose points are reduced away.

#include "core/Array.h"

#include <cstdint>
#include <span>

// A skin face: three wedge indices, material, auxiliary material, smoothing mask.
struct FSkinFace
{
    uint16_t Wedges[3] = {0, 0, 0};
    uint8_t MaterialIndex = 0;
    uint8_t AuxMaterialIndex = 0;
    uint32_t SmoothingMask = 0;
};
static_assert(sizeof(FSkinFace) == 12);

// A face of a LOD level: three wedge indices and the material widened to 16 bits.
struct FSkinLodFace
{
    uint16_t Wedges[3] = {0, 0, 0};
    uint16_t MaterialIndex = 0;
};
static_assert(sizeof(FSkinLodFace) == 8);

// The wedge that stands for Wedge when only Target points are kept: collapse
// links are followed while the wedge's point is at or past Target and the
// wedge is not 0; a link past the wedges leads to 0. Damaged links can form a
// cycle, so the walk takes at most one step per wedge and ends at 0 when it
// has not settled by then.
uint16_t CollapseWedge(uint16_t Wedge, int32_t Target, std::span<const uint16_t> WedgePoints,
                       std::span<const uint16_t> CollapseLinks);

// The faces of a level keeping Target points: faces whose collapse level is at
// most Target, their wedges collapsed, without those whose first wedge equals
// the second or the third. A face without a level counts as level 0.
void CollapseSkinFaces(std::span<const FSkinFace> Faces, std::span<const uint16_t> FaceLevels,
                       std::span<const uint16_t> WedgePoints, std::span<const uint16_t> CollapseLinks, int32_t Target,
                       TArray<FSkinLodFace>& Out);
