#pragma once
// The small visibility tests the world render runs for every candidate
// actor, BSP node and light of a view: is a box or sphere seen in a zone
// through that zone's view volumes and past its occluders; does a light's
// box show through any view volume; is an actor within its cull distance.
// Also the zone's visibility record and the frame set-up of a batch list.

#include "core/math/Box.h"
#include "core/math/Plane.h"
#include "core/math/Vector.h"

#include <cstdint>

class FActorRenderRecord;
class FMemoryStack;
class UViewport;
struct FConvexVolume;
struct FPlaneVolume;

// One link of a zone's volume lists (frame memory stack).
struct FVolumeLink
{
    FPlaneVolume* Volume = nullptr;
    FVolumeLink* Next = nullptr;
};

struct FZoneVisibility
{
    FVolumeLink* ViewVolumes = nullptr;     // through which the zone is seen from the eye
    FVolumeLink* OccluderVolumes = nullptr; // the space hidden behind occluders in the zone
};

// The batches of one level that a frame draws: per batch the entries that
// joined this frame (filled by the batch draw lists).
struct FStaticMeshBatchList
{
    void* Level = nullptr;
    int32_t BatchCount = 0;
    int32_t* Batches = nullptr;     // the batches with entries, plus a sentinel slot
    int32_t* EntryCounts = nullptr; // per batch
    int32_t** EntryLists = nullptr; // per batch, null until the batch gets an entry
    int32_t NumLevelBatches = 0;
    int32_t NeedsSort = 1;
};

// Sets up a batch list for one frame of a level with NumBatches batches; all
// storage from the stack, aligned to 8 bytes.
void InitStaticMeshBatchList(FStaticMeshBatchList& List, void* Level, int32_t NumBatches, FMemoryStack& Stack);

// Only the first view volume that reaches the box decides.
bool IsBoxVisibleInZone(const FBox& Box, const FZoneVisibility& Zone);
// Sphere: X, Y, Z and W = radius.
bool IsSphereVisibleInZone(const FPlane& Sphere, const FZoneVisibility& Zone);
bool AnyVolumeSeesBoxFaces(const FVolumeLink* ViewVolumes, const FConvexVolume& BoxVolume);
float BoxDistanceSquared(const FVector& Point, const FBox& Box);
// The cull distance is measured as if the view had a 90-degree field of
// view; 0 (or a negative distance, or a view without visibility) never culls.
bool PassesCullDistance(float CullDistance, const FBox& Box, float FieldOfViewDegrees, int32_t NoVisibility,
                        const FVector& Eye);
bool PassesCullDistance(const FActorRenderRecord& Record, UViewport* Viewport, const FVector& Eye);
