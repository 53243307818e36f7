#pragma once
// Voices the device plays from its own buffers: each holds an attack buffer
// (played once) and a loop buffer (played looping after it), either of
// which may be absent. Pairs are costly to make, so a resource keeps a few
// prepared pairs of its own and released pairs of other voices go into a
// size-bounded cache, newest first, from which a later voice of the same
// resource takes them.

#include "sound_engine/output/DSBufferEx.h"
#include "sound_engine/params/SndSoundParam.h"

#include <cstdint>

class RDSound3D;
class SndStreamVoiceAllocator;
struct SndBufferPair;
struct SndVoiceInstance;
struct _tdstBlockResourceMem;

// The renderer's view of a sample resource played by device buffers.
struct SndRendererResource
{
    SndAttackLoopSource Sound;
    uint32_t BaseRate = 44100;
    int32_t Kind = 1;       // 1 mono, 2 stereo
    int32_t RenderWord = 1; // 1: rendered in 3D
    uint32_t PreparedCount = 0;
    SndBufferPair** Prepared = nullptr;
    uint32_t BytesPerSecond = 0;
    int32_t StreamChannel = -1;
    // Made by the preparation of a resource with a stream channel.
    SndStreamVoiceAllocator* Allocator = nullptr;
};

// A voice handle: a routed voice lives in its resource's allocator under
// its id, any other is an instance of its own.
struct SndVoiceHandle
{
    SndStreamVoiceAllocator* Allocator = nullptr; // routed when set
    int32_t Inner = -1;
    SndVoiceInstance* Instance = nullptr;
    const SndRendererResource* Resource = nullptr;
};

// The sound engine's direct readers of a loaded resource: what memory it
// holds (4 when none of its data is in memory, else 1 for a resident
// sample, 2 for one streamed from memory) ORed into Flags; and its length
// in 16.16 seconds (0 when it has no rate).
void GetResourceMemoryFlags(const _tdstBlockResourceMem* Mem, uint32_t& Flags);
SndReal SndResourceDuration(const SndRendererResource& Resource);
SndReal SndResourceDuration(const _tdstBlockResourceMem& Mem);

// The instance routines handed to the allocators (the context is the renderer).
const struct SndInstanceRoutines& SndRendererInstanceRoutines();

struct SndBufferPair : public CRivoAllocator
{
    uint32_t InUse = 0;
    uint32_t Owner = 0; // a resource's own prepared pair
    uint32_t Size = 0;  // attack plus loop bytes
    uint32_t Stamp = 0; // the renderer's frame when cached
    const SndRendererResource* Resource = nullptr;
    DSBufferEx* Attack = nullptr;
    DSBufferEx* Loop = nullptr;
    ~SndBufferPair();
};

class SndBufferCache : public CRivoAllocator
{
public:
    explicit SndBufferCache(uint32_t Capacity) : Capacity(Capacity) {}
    ~SndBufferCache();
    // Takes the newest cached pair of the resource out of the cache.
    SndBufferPair* Take(const SndRendererResource* Resource);
    // Caches a released pair stamped with the frame, evicting the oldest
    // pairs only as far as needed; a pair larger than half the capacity is
    // destroyed instead.
    void Put(SndBufferPair* Pair, uint32_t Frame);
    // Destroys every cached pair whose resource's data is at Data.
    void Purge(const void* Data);
    // Destroys every cached pair of the resource.
    void PurgeResource(const SndRendererResource* Resource);
    uint32_t Used() const { return BytesUsed; }
    uint32_t Count() const { return Entries; }
    uint32_t GetCapacity() const { return Capacity; }
    // The pair at Index from the newest (tests).
    const SndBufferPair* At(uint32_t Index) const;

private:
    struct Node
    {
        Node* Next;
        Node* Previous;
        SndBufferPair* Pair;
    };
    void Unlink(Node* N);

    bool Enabled = true;
    uint32_t Capacity;
    uint32_t BytesUsed = 0;
    Node* Head = nullptr;
    Node* Tail = nullptr;
    uint32_t Entries = 0;
};

struct SndVoiceInstance : public CRivoAllocator
{
    enum EState
    {
        Idle = 1,
        Prepared = 2,
        Playing = 3,
    };
    int32_t State = Idle;
    bool LoopPhase = false;
    bool Paused = false;
    uint32_t Priority = 0;
    const SndRendererResource* Resource = nullptr;
    SndBufferPair* Pair = nullptr;
    _SoundParam Params;
    SndOcclusionCache Occlusion;
    float SavedPosition = 0.0f;
    SndVoiceInstance* Next = nullptr;
    SndVoiceInstance* Previous = nullptr;
};

// Makes a pair synchronously (the attack/loop builder stepped to its end);
// null with "An error occured while creating DSBufferEx." (code 8).
SndBufferPair* SndCreateBufferPair(ds8::Device* Device, const SndRendererResource* Resource, uint32_t Owner);

// The resource's prepared pairs (Count of them, owner word 1); false when
// one could not be made (those made are kept).
bool SndPrepareResourcePairs(RDSound3D& Renderer, SndRendererResource& Resource, uint32_t Count);
// Destroys the resource's prepared pairs and every cached pair of it.
void SndReleaseResourcePairs(RDSound3D& Renderer, SndRendererResource& Resource);

// The instance routines: an instance, or null when it cannot be made.
SndVoiceInstance* SndCreateVoiceInstance(RDSound3D& Renderer, const SndRendererResource* Resource,
                                         const _SoundParam& Params, uint32_t Priority);
// 1 while busy, 0 once released (the instance is gone).
int32_t SndReleaseIfFinished(RDSound3D& Renderer, SndVoiceInstance* Instance);
void SndStopAndRelease(RDSound3D& Renderer, SndVoiceInstance* Instance);
// 0 when the instance had finished and was released.
int32_t SndSetInstanceParams(RDSound3D& Renderer, SndVoiceInstance* Instance, const _SoundParam& Params);
void SndPauseInstance(SndVoiceInstance* Instance);
int32_t SndResumeInstance(RDSound3D& Renderer, SndVoiceInstance* Instance);
float SndGetInstancePosition(const SndVoiceInstance* Instance);

// The renderer's share: Update starts prepared instances; the mixer thread
// hands attack buffers over to loop buffers; the renderer's end releases all.
void SndStartPreparedInstances(RDSound3D& Renderer);
void SndHandOverAttackBuffers(RDSound3D& Renderer);
void SndReleaseAllVoiceInstances(RDSound3D& Renderer);
