#pragma once
// The voice allocator of a stream channel: the voices of resources that
// share a channel are given to the device through it, so that only the
// loudest few of the channel sound at once. Each frame Allocate ranks the
// channel's voices by level (then priority, then age) and keeps instances
// for the first ones up to the channel's limit; a voice below -48 dB or
// past the limit loses its instance: a looping voice waits silently and
// starts again when it is ranked in, a one-shot voice ends. The allocator
// knows nothing of the device: the renderer hands it a table of instance
// routines. It takes no lock; its callers hold the tool lock.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndReal.h"
#include "sound_engine/params/SndSoundParam.h"

#include <cstdint>
#include <vector>

// The renderer's instance routines (Context is the renderer); an instance
// is an opaque pointer, null when it cannot be made.
struct SndInstanceRoutines
{
    void* (*Create)(void* Context, const void* Runtime, const _SoundParam& Params, uint32_t Priority) = nullptr;
    void (*StopAndRelease)(void* Context, void* Instance) = nullptr;
    // 0 when the instance had finished and was released.
    int32_t (*SetParams)(void* Context, void* Instance, const _SoundParam& Params) = nullptr;
    void (*Pause)(void* Context, void* Instance) = nullptr;
    int32_t (*Resume)(void* Context, void* Instance) = nullptr;
    float (*GetPosition)(void* Context, const void* Instance) = nullptr;
    // 1 while busy, 0 once released.
    int32_t (*ReleaseIfFinished)(void* Context, void* Instance) = nullptr;
    // The runtime's has-loop word.
    int32_t (*HasLoop)(const void* Runtime) = nullptr;
};

class SndStreamVoiceAllocator : public CRivoAllocator
{
public:
    // Voices quieter than this are never given an instance.
    static constexpr SndReal CullLevel = -48 * SndRealOne;

    explicit SndStreamVoiceAllocator(uint32_t Limit);
    // Stops and releases every voice still held.
    ~SndStreamVoiceAllocator();

    void SetRoutines(const SndInstanceRoutines* Table, void* Context, int32_t Channel);
    int32_t GetChannel() const { return Channel; }
    void SetLimit(uint32_t NewLimit) { Limit = NewLimit; }

    // A voice of the runtime: its id (it gets an instance at the next
    // Allocate), or -1.
    int32_t Create(const void* Runtime, const _SoundParam& Params, uint32_t Priority);
    // 0 when the voice had ended (its id is then gone), else 1.
    int32_t SetParams(int32_t Id, const _SoundParam& Params);
    // 1 while the voice plays or waits for room, 0 once it is released.
    int32_t ReleaseIfFinished(int32_t Id);
    void StopAndRelease(int32_t Id);
    void Pause(int32_t Id);
    void Resume(int32_t Id);
    // Seconds played; -1 for an unknown voice.
    float GetPosition(int32_t Id) const;
    // The frame's ranking (see above).
    void Allocate();

    // Tests: voices held, and those with an instance now.
    uint32_t VoiceCount() const { return uint32_t(Voices.size()); }
    uint32_t AudibleCount() const;
    bool IsAudible(int32_t Id) const;

private:
    struct FVoice
    {
        int32_t Id = -1;
        const void* Runtime = nullptr;
        _SoundParam Params;
        uint32_t Priority = 0;
        void* Instance = nullptr;
        bool Paused = false;
        bool Ended = false;
        float Position = 0.0f; // when it last lost its instance
    };
    FVoice* Find(int32_t Id);
    const FVoice* Find(int32_t Id) const;
    void Drop(int32_t Id);
    void Silence(FVoice& Voice);

    const SndInstanceRoutines* Routines = nullptr;
    void* Context = nullptr;
    int32_t Channel = -1;
    uint32_t Limit;
    int32_t NextId = 1;
    std::vector<FVoice> Voices;
};
