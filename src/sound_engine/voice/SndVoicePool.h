#pragma once
// The voice pool decides which of the voices asked to play really sound.
// Entries are kept by priority (highest first), then level (loudest
// first), then sequence (newest first); once a frame Arbitrate keeps as
// many as the budgets allow and silences the rest through the voice
// callbacks: one-shot sounds end, looping sounds wait and start again when
// room comes back. The pool takes no lock: its callers hold the tool lock.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndReal.h"

#include <cstdint>

struct _SoundParam;
struct _tdstBlockResourceMem;
struct SndVoice;
struct SndPoolEntry;

struct SndVoiceCallbacks
{
    int32_t (*Start)(SndVoice* Voice, const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks,
                     int32_t Priority, int32_t QuietDrop, const void* State3D) = nullptr;
    void (*Stop)(int32_t Handle, SndVoice* Voice, int32_t Final) = nullptr;
    int32_t (*Update)(int32_t Handle, SndVoice* Voice, const _SoundParam* Blocks, const void* State3D) = nullptr;
    int32_t (*Pause)(int32_t Handle, SndVoice* Voice) = nullptr;
    int32_t (*Resume)(int32_t Handle, SndVoice* Voice) = nullptr;
    float (*PlayTime)(int32_t Handle, SndVoice* Voice) = nullptr;
    int32_t (*IsPlaying)(int32_t Handle, SndVoice* Voice) = nullptr;
    int32_t (*IsLooping)(SndVoice* Voice, const _tdstBlockResourceMem* Resource) = nullptr;
    uint32_t (*Group)(const SndPoolEntry* Request, SndVoice* Voice) = nullptr; // optional
};

enum ESndPoolState : int32_t
{
    SndPoolNew = 0,
    SndPoolSounding = 1,
    SndPoolWaiting = 2,
    SndPoolEnded = 3,
};

struct SndPoolEntry
{
    uint32_t ChannelCount = 0;
    int32_t Handle = -2;
    _SoundParam* Blocks = nullptr;
    uint32_t Cost = 0;
    SndVoice* Voice = nullptr;
    int32_t Sequence = 0;
    int32_t Priority = 0;
    const _tdstBlockResourceMem* Resource = nullptr;
    int32_t QuietDrop = 0;
    uint32_t Group = 0xFFFF;
    int32_t State = SndPoolNew;
    int32_t Paused = 0;
    const void* State3D = nullptr; // the sound object's 3D record, as the caller keeps it
    SndReal Level = 0;
    SndPoolEntry* Next = nullptr;
    SndPoolEntry* Previous = nullptr;
};

// An Add that fails.
inline SndPoolEntry* const SndPoolAddFailed = reinterpret_cast<SndPoolEntry*>(intptr_t(-1));

class SndVoicePool
{
public:
    SndVoicePool() = default;
    SndVoicePool(const SndVoicePool&) = delete;
    SndVoicePool& operator=(const SndVoicePool&) = delete;
    ~SndVoicePool();

    int32_t Init(const SndVoiceCallbacks* Table, uint32_t VoiceCount);
    int32_t SetCallbacks(const SndVoiceCallbacks* Table, uint32_t Total, const uint32_t* Limits, uint32_t Groups);
    int32_t SetBudgets(uint32_t Total, const uint32_t* Limits, uint32_t Groups);
    void Shutdown();

    SndPoolEntry* Add(const _tdstBlockResourceMem* Resource, SndVoice* Voice, uint32_t Channels,
                      const _SoundParam* Blocks, int32_t Priority, int32_t QuietDrop, const void* State3D);
    int32_t Update(SndPoolEntry* Entry, const _SoundParam* Blocks, const void* State3D);
    int32_t IsPlaying(SndPoolEntry* Entry);
    void Stop(SndPoolEntry* Entry);
    int32_t Pause(SndPoolEntry* Entry);
    int32_t Resume(SndPoolEntry* Entry);
    float GetPlayTime(SndPoolEntry* Entry);
    void Arbitrate();

    uint32_t Num() const { return Count; }
    const SndPoolEntry* FirstEntry() const { return First; }
    bool IsInitialised() const { return Initialised != 0; }
    // The sequence counter (tests set it to show the wrap).
    int32_t SequenceCounter = 0;

private:
    struct FGroup
    {
        uint32_t Limit;
        uint32_t Used;
    };

    void Unlink(SndPoolEntry* Entry);
    void Place(SndPoolEntry* Entry);
    void Remove(SndPoolEntry* Entry);
    void ComputeLevel(SndPoolEntry* Entry);
    bool MustGo(const SndPoolEntry* Entry, uint32_t Total) const;
    FGroup* GroupOf(const SndPoolEntry* Entry) const;

    int32_t Initialised = 0;
    SndPoolEntry* First = nullptr;
    SndPoolEntry* Last = nullptr;
    uint32_t Count = 0;
    uint32_t TotalBudget = 0;
    const SndVoiceCallbacks* Callbacks = nullptr;
    FGroup* Groups = nullptr;
    uint32_t GroupCount = 0;
};
