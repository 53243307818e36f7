#pragma once
// The per-view state of the world render: the draw lists in draw order,
// the zones' visibility, the surface batches and the static mesh batch list
// of one FWorldSceneNode for one frame. Every list node comes from the frame
// memory stack; the block lives until the frame's mark is restored.

#include "core/MemoryStack.h"
#include "core/math/Plane.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/RenderLists.h"
#include "render/scene/ViewCulling.h"

#include <cstdint>

class AActor;
class FActorRenderRecord;
class FBackdropSceneNode;
class FLightInfo;
class FProjectorRenderInfo;
class FRenderInterface;
class FWorldSceneNode;
class ULevel;
class UModel;
struct FSurfaceBatch;

inline constexpr int32_t WorldZoneCount = 127;
// Lights past this count are not drawn.
inline constexpr int32_t MaxGatheredLights = 1024;

struct FRecordListNode
{
    FActorRenderRecord* Record = nullptr;
    FRecordListNode* Next = nullptr;
};

// A (parent, attached child) pair of records.
struct FRecordPairNode
{
    FActorRenderRecord* Parent = nullptr;
    FActorRenderRecord* Child = nullptr;
    FRecordPairNode* Next = nullptr;
};

struct FTranslucentEntry
{
    int32_t BatchFlag = 0;
    FActorRenderRecord* Record = nullptr;
    FTranslucentEntry* Next = nullptr;
};

struct FBackdropListNode
{
    FBackdropSceneNode* Node = nullptr;
    FBackdropListNode* Next = nullptr;
};

struct FWorldRenderState
{
    FWorldSceneNode* SceneNode = nullptr;
    FRenderInterface* RenderInterface = nullptr;
    ULevel* Level = nullptr;
    UModel* Model = nullptr;
    int32_t RenderMode = 5;

    FZoneVisibility Zones[WorldZoneCount];
    uint64_t VisibleZoneMask[2] = {0, 0};
    // The zones found visible, in the order found.
    int32_t VisibleZones[WorldZoneCount] = {};
    int32_t VisibleZoneCount = 0;

    // The BSP walk's per-view arrays: the records in each leaf of the model,
    // the records drawn without leaf culling, one bit per surface of the
    // model once its portal or occluder is handled, and the leaves reached.
    FRecordListNode** LeafActors = nullptr;
    int32_t LeafCount = 0;
    FRecordListNode* UnplacedActors = nullptr;
    uint32_t* SurfaceProcessedBits = nullptr;
    uint8_t* LeafVisited = nullptr;
    // Per leaf reached, the null-terminated lights and dynamic projectors'
    // render records that reach it.
    FLightInfo*** LeafLights = nullptr;
    FProjectorRenderInfo*** LeafProjectors = nullptr;

    FRecordListNode* OpaqueActors = nullptr;
    FRecordListNode* BatchedStaticMeshes = nullptr;
    FRecordListNode* AttachedActors = nullptr;
    FRecordListNode* ShadowOnlyActors = nullptr;
    FRecordListNode* UnlitTranslucentActors = nullptr;
    FRecordListNode* SpecialDecalsA = nullptr;
    FRecordListNode* SpecialDecalsB = nullptr;
    FRecordListNode* ShadowCasters = nullptr;
    // Attached children paired with their top-level parent: those drawn
    // opaque (A) and the translucent ones (B).
    FRecordPairNode* AttachedPairsA = nullptr;
    FRecordPairNode* AttachedPairsB = nullptr;
    // The records of the light actors found in view.
    FRecordListNode* VisibleLightActors = nullptr;
    FTranslucentEntry* TranslucentActors = nullptr;
    FBackdropListNode* BackdropNodes = nullptr;

    // The shadow-casting lights of the frame (kinds 3, 4 and 6).
    FLightListNode* ShadowLights = nullptr;
    FLightListNode* VisibleShadowLights = nullptr;
    FLightListNode* DeferredLights = nullptr;
    // The lights of the frame (at most MaxGatheredLights; frame stack).
    FLightInfo** GatheredLights = nullptr;
    int32_t GatheredLightCount = 0;
    // The render records of the frame's dynamic projectors (at most 256;
    // frame stack).
    FProjectorRenderInfo** GatheredProjectors = nullptr;
    int32_t GatheredProjectorCount = 0;
    // Per render section, the lights of mode 36 that touch its nodes.
    FLightListNode** SectionLights = nullptr;
    // The zone mask bit of the backdrop view opened last.
    int32_t CurrentBackdropMask = 0;

    // Per render section: its surface batch (null until a node joins), and
    // the sections in first-use order.
    FSurfaceBatch** SurfaceBatches = nullptr;
    int32_t* SurfaceBatchList = nullptr;
    int32_t SurfaceBatchCount = 0;

    FStaticMeshBatchList StaticMeshBatchList;
    FStaticMeshBatchList SpareBatchList;
};

// Zone bytes run to 255 while only 127 zone records exist: zones past 126
// have no record (null) and are never visible.
inline FZoneVisibility* GetZoneVisibility(FWorldRenderState& State, int32_t Zone)
{
    return Zone >= 0 && Zone < WorldZoneCount ? &State.Zones[Zone] : nullptr;
}
inline void SetZoneBit(int32_t Zone, uint64_t Mask[2])
{
    if (Zone >= 0 && Zone < 128)
        Mask[Zone >> 6] |= uint64_t(1) << (Zone & 63);
}
inline bool HasZoneBit(int32_t Zone, const uint64_t Mask[2])
{
    return Zone >= 0 && Zone < 128 && (Mask[Zone >> 6] & (uint64_t(1) << (Zone & 63))) != 0;
}
// Makes a zone visible (once): its bit and its place in VisibleZones.
inline void AddVisibleZone(FWorldRenderState& State, int32_t Zone)
{
    if (Zone < 0 || Zone >= WorldZoneCount || HasZoneBit(Zone, State.VisibleZoneMask))
        return;
    SetZoneBit(Zone, State.VisibleZoneMask);
    State.VisibleZones[State.VisibleZoneCount++] = Zone;
}

// A value-initialised T on the frame memory stack.
template <class T>
T* NewOnStack(FMemoryStack& Stack)
{
    return new (AllocateOnStack<T>(Stack)) T();
}
// Pushes a record onto the front of a list.
inline void PushRecord(FRecordListNode*& List, FActorRenderRecord& Record, FMemoryStack& Stack)
{
    FRecordListNode* Node = NewOnStack<FRecordListNode>(Stack);
    Node->Record = &Record;
    Node->Next = List;
    List = Node;
}
