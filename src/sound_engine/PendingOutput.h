#pragma once
// Stand-ins between the sound engine and the parts of it still to come:
// each block names the module it stands for and goes when that module's
// issue brings the real one.

// ===== voices and mix stand-ins ==============================================
// The memory source, the gain and stream nodes and the sample tool in
// their simplest correct form (replaced by the output's nodes and
// tools, issue S07).

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Plays 16-bit PCM held in memory from a source descriptor.
class SndMemorySource : public SndSourceNode
{
public:
    static int32_t Create(SndNode** Out, const SndSourceDescriptor& Descriptor, const _tdstBlockResourceMem* Resource);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override;
    SndReal Position() const override;
    void Reset() override;
    // Plays the descriptor's data from its start again.
    void Restart(const SndSourceDescriptor& Descriptor);

    uint32_t Frames = 0;
    uint32_t Played = 0;
    uint32_t PositionsBefore = 0; // positions that precede the descriptor's data
};
int32_t SndCreateSourceNode(SndNode** Out, const SndSourceDescriptor& Descriptor, const _tdstBlockResourceMem* Resource);

// Applies left and right gains (16.16) and widens a mono input to its own
// channels.
class SndGainNode : public SndNode
{
public:
    static int32_t Create(SndGainNode** Out, const SndFormat& Format);
    ~SndGainNode() override;
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    void SetGains(SndReal Left, SndReal Right);
    void GetGains(SndReal& Left, SndReal& Right) const;

private:
    SndNode* Input = nullptr;
    SndReal Gains[2] = {SndRealOne, SndRealOne};
    int16_t* Scratch = nullptr;
    uint32_t ScratchFrames = 0;
};

// Reads its one input; when the input's data ends it raises "next part
// needed" and "transition point reached" and goes on with whatever input
// it has then.
class SndStreamNode : public SndNode
{
public:
    using Callback = void (*)(void* Data);
    static int32_t Create(SndStreamNode** Out, const SndFormat& Format);
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    void SetEvents(Callback NextPart, Callback Transition, void* Data);

    bool StreamToolNode = false;

private:
    SndNode* Input = nullptr;
    Callback NextPartNeeded = nullptr;
    Callback TransitionReached = nullptr;
    void* EventData = nullptr;
};

// The in-memory sample tool: source, resampler (rate and pitch), gain.
class SndSampleTool : public CSndVoiceTool
{
public:
    static int32_t Create(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                          const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
    SndSampleTool();
    ~SndSampleTool() override;
    void Pause() override;
    void Resume() override;
    void Seek(SndReal) override {}
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t*) override {}
    // The stream tools' requests: play the descriptor from its start.
    void Restart(const SndSourceDescriptor& Descriptor);

    SndMemorySource* Source = nullptr;
    SndResampler* Pitch = nullptr;
    SndGainNode* Gain = nullptr;
    int32_t LastAngle = 0;
};

// ===== end of voices and mix stand-ins =========================================

// ===========================================================================
// event engine stand-in
//
// The event engine's interface as the sound propagation calls it, answered
// by a recorder: it hands out instance ids, keeps which instances play on
// which object, records every call for the tests, and never plays a sound.
// The event engine's own issue replaces it and deletes this block.

// A callback of an object type's 16-entry table; the sound engine calls it
// with the object first. Entry 0 (position): A1 = float[3] out. Entry 6
// (openings): A1 = the openings record. Entry 12 (name): A1 = char*
// destination, A2 = its length. Entries 14 and 15: A1 = entries, A2 = count.
using SndObjectCallback = intptr_t (*)(void* Object, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5);
struct SndObjectTypeCallbacks
{
    SndObjectCallback Entries[16];
};

// The batch entries of table entries 14 and 15: an object word (native
// width, since it holds an address until the forwarder swaps in the game's
// 32-bit handle) and the entry's further words.
struct SndObjectBatchEntry8
{
    uintptr_t Object;
    uint32_t Value;
};
struct SndObjectBatchEntry20
{
    uintptr_t Object;
    uint32_t Words[4];
};

using SndObjectNameFormatter = intptr_t (*)(void* Object, intptr_t Destination, intptr_t Length, intptr_t, intptr_t,
                                            intptr_t);

// The arguments a play was made with, as kept while it plays.
struct SndEventPlayArguments
{
    uint32_t EventHandle;
    uint32_t Arguments[3];
    float Value;
};

namespace SndEventEngine
{
int32_t PlayObjectEvent(void* Object, int32_t TypeId, uint32_t EventHandle, uint32_t Argument1, uint32_t Argument2,
                        uint32_t Argument3, float Value);
void SetInstanceParameter(int32_t InstanceId, float Value, uint32_t Extra);
int32_t IsInstanceActive(int32_t InstanceId);
int32_t IsObjectEventActive(void* Object, int32_t TypeId);
void PauseObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t Extra);
void ResumeObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t Extra);
void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t Extra);
void StopObjectEvent(void* Object, int32_t TypeId, float Value, float FadeTime, uint32_t Extra);
float GetObjectVolume(void* Object, int32_t TypeId);
void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float FadeTime, uint32_t Extra);
int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void* NameObject);
void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter);
} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine);
// The distance beyond which the played event cannot be heard, -1 unbounded.
float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments& Arguments, void* Object);

// What the tests see of the stand-in.
namespace SndEventEngineStandIn
{
enum class ECall
{
    Play,
    SetInstanceParameter,
    PauseObject,
    ResumeObject,
    SetObjectParameter,
    StopObject,
    ChangeTypeVolume,
    RegisterType,
};
struct FCall
{
    ECall Kind;
    void* Object;
    int32_t TypeId;
    int32_t Instance; // the instance played or addressed
    float Value;
    float Second; // fade or time
    uint32_t EventHandle;
};
// Forgets every call, instance, type and answer.
void Reset();
// The calls so far (copied under the stand-in's lock).
int32_t CallCount();
FCall GetCall(int32_t Index);
int32_t CountCalls(ECall Kind);
// Ends an instance as if its sound finished.
void FinishInstance(int32_t InstanceId);
// The answer of SND_fn_bGetInaudibleDistance for every play (-1: unbounded).
void SetInaudibleDistance(float Distance);
// The callback table registered under a type id (null for none).
const SndObjectTypeCallbacks* TypeTable(int32_t TypeId);
} // namespace SndEventEngineStandIn
