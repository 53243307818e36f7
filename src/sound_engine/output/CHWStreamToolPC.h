#pragma once
// A stream the device plays from its own small looping 3D buffer instead
// of the software mix: five 40 ms blocks kept filled from a source node.
// The game thread creates and starts the tools; the mixer thread keeps the
// streaming ones fed with a lead of its own that adapts faster than the
// software mix's. The renderer keeps the tools in a list.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/output/DSBufferEx.h"

#include <cstdint>

struct _tdstBlockResourceMem;
class RDSound3D;

class CHWStreamToolPC : public CRivoAllocator
{
public:
    static constexpr uint32_t BlockMs = 40;
    static constexpr uint32_t BlockCount = 5;

    enum EState
    {
        Created = 0,
        Streaming = 1,
        ReleaseRequested = 2,
        StopAndDelete = 3,
        Delete = 4,
    };

    CHWStreamToolPC() = default;
    ~CHWStreamToolPC();

    // Opens the tool on a 16-bit mono or stereo source and makes its buffer:
    // 1, or 0 (the tool is then to be destroyed).
    int32_t Open(SndNode* Source, const _tdstBlockResourceMem* Resource, uint32_t Priority, int32_t Mode);
    int32_t PrepareBufferParam(const _SoundParam& Params);
    uint32_t ComputeBlocksToWrite();
    int32_t CreateBuffer(int32_t Mode);
    int32_t Play();
    int32_t LockBlock();
    int32_t UnlockBlock();
    // Feeds the tool one service: 0 on a failure (retried next pass).
    int32_t Service();

    int32_t State = Created;
    bool Prepared = false;
    uint32_t BlockBytes = 0;
    uint32_t BufferBytes = 0;
    float BlockDurationMs = 0.0f;
    float BufferDurationMs = 0.0f;
    uint32_t WritePosition = 0;
    uint32_t DrainBytes = 0;
    uint32_t Rate = 0;
    uint32_t Channels = 0;
    DSBufferEx* Buffer = nullptr;

    // The lead state every tool shares (tests reset it).
    static void ResetLeadState();
    static float TargetLeadMs();

private:
    SndNode* Source = nullptr;
    const _tdstBlockResourceMem* Resource = nullptr;
    uint32_t BytesPerFrame = 0;
    float BytesPerMs = 0.0f;
    uint32_t Priority = 0;
    void* Part1 = nullptr;
    void* Part2 = nullptr;
    uint32_t Bytes1 = 0;
    uint32_t Bytes2 = 0;
    uint32_t LastWrite = 0;
    float LastStepMs = 0.0f;
};

// The renderer's list of hardware stream tools.
struct SndHWStreamToolList
{
    struct Node
    {
        Node* Next = nullptr;
        Node* Previous = nullptr;
        CHWStreamToolPC* Tool = nullptr;
    };
    Node* Head = nullptr;
    Node* Tail = nullptr;
    uint32_t Count = 0;
};
