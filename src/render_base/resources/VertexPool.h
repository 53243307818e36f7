#pragma once
// Pooled vertex streams for vertex data rebuilt on the CPU every frame
// (skinned meshes, generated geometry). A pool entry wraps the caller's
// stream, owns three render cache ids and presents the one of the current
// frame slot, so three consecutive frames use three different device
// buffers. Entries are reused by the same source stream, or by the free
// entry that fits best, and die after their frames to live pass without use.
//
// Rendering path only; no lock.

#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FVertexPoolEntry : public FVertexStream
{
public:
    FVertexPoolEntry(int32_t InCapacity);
    // Drops the device copies of its three ids, then destroys the entries
    // after it in its chain.
    ~FVertexPoolEntry() override;
    FVertexPoolEntry(const FVertexPoolEntry&) = delete;
    FVertexPoolEntry& operator=(const FVertexPoolEntry&) = delete;

    uint64_t GetCacheId() override;
    // The source's revision plus RevisionBase; kept in RevisionCounter.
    int32_t GetRevision() override;
    int32_t GetStride() override;
    int32_t GetByteSize() override { return Capacity; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 1; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    uint64_t CacheIds[3] = {};
    int32_t Capacity = 0;
    int32_t RevisionBase = 0;
    int32_t RevisionCounter = 0;
    FVertexStream* Source = nullptr; // null while free
    FVertexPoolEntry* Next = nullptr;
    int32_t FramesToLive = 0;
};

class FVertexPool
{
public:
    // The entry to bind instead of Source for this frame. Callers pass 500
    // frames to live.
    static FVertexPoolEntry* Acquire(FVertexStream* Source, int32_t FramesToLive);
    // Once per rendered frame, after the scene and the canvas: ages and frees
    // the entries and moves to the next frame slot.
    static void EndFrame();
    // The pool list and the frame slot (0..2).
    static FVertexPoolEntry* GetHead();
    static int32_t GetFrameSlot();
    // Destroys every entry and returns to slot 0 (process exit, tests).
    static void Reset();
};
