#pragma once
// The BSP model's render data: the render sections that batch the nodes'
// polygons into vertex streams, the bounds of its source polygons, the
// projector footprints attached to its nodes, and the colour of a zone's or
// a light's hue, saturation and brightness bytes.

#include "core/math/Plane.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class UModel;
class ULevel;
class URenderDevice;
class FProjectorRenderInfo;

struct FLinearColor
{
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;
};

// A section never holds this many vertices, so 16-bit indices reach them all.
inline constexpr int32_t ModelSectionVertexLimit = 0xFFFF;
// The surface flags that separate sections.
inline constexpr uint32_t ModelSectionFlagMask = 0x12400100;

// The bounding box and sphere of the source polygons' vertices; without
// source polygons the box becomes the empty box and the sphere stays.
void ComputeBoundsOfElementPoints(UModel* Model);

// Every node leaves its section; the sections are freed, and with a device
// it drops its copies of them.
void ClearRenderSections(UModel* Model, URenderDevice* Device);
// Rebuilds the sections from the nodes' polygons: nodes of equal material,
// section flags, light-map page and zone pair share a section while it stays
// below ModelSectionVertexLimit vertices; a two-sided surface gets one of
// its own.
void BuildRenderSections(UModel* Model);

// A projector as the node attachment reads it.
struct FProjectorAttachment
{
    FProjectorRenderInfo* RenderInfo = nullptr;
    uint32_t RenderFlags = 0; // bit 0: not onto surfaces drawn back to front
    uint32_t DrawFlags = 0;   // 0x4: fade over the trace distance; 0x10: also onto surfaces facing away
    FVector Location;
    FRotator Rotation;
    float MaxTraceDistance = 0.0f;
    ULevel* Level = nullptr; // the projector's level
};

inline constexpr uint32_t ProjectorRender_NotOnSorted = 0x1;
inline constexpr uint32_t ProjectorDraw_Falloff = 0x4;
inline constexpr uint32_t ProjectorDraw_BackFaces = 0x10;

// Clips the node's polygon to the six clip planes (when given; a point is
// inside at P|N - W >= 0) and attaches what remains to the node, with one
// counted reference of the render record; nothing when nothing remains.
// True when a footprint was attached.
bool AttachProjectorToNode(UModel* Model, int32_t NodeIndex, const FProjectorAttachment& Projector,
                           const FPlane* ClipPlanes);

// The linear colour of a hue, saturation and brightness byte triple (alpha 1).
FLinearColor HSBToLinearColor(uint8_t Hue, uint8_t Saturation, uint8_t Brightness);
