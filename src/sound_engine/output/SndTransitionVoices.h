#pragma once
// The gap-free transition voices of the theme channels. A voice is a part
// sequence (streams/SndPartSequence) that joins one part's tool to the next
// on the sample; a sink plays it: the software mix's main bus, or a
// hardware stream tool's own 3D buffer. The parts of a voice all play at
// the format the sink gives for its first part. A voice whose parts ran
// out ends at the next frame step, which also frees what ended voices left
// (the mixer may read a voice until its sink lets it go).

#include "sound_engine/streams/SndStreamSequencePlayer.h"

#include <cstdint>
#include <vector>

class SndPartSequenceNode;
class CSndVoiceTool;
struct SndFormat;

struct SndTransitionSink
{
    // The format the voice's parts play at; false when the sink cannot play.
    bool (*PartFormat)(const _tdstBlockResourceMem* First, SndFormat& Format) = nullptr;
    // Plays the node: the sink's own handle, or null.
    void* (*Attach)(SndPartSequenceNode* Node, const _tdstBlockResourceMem* First, const _SoundParam* Params) = nullptr;
    // New parameters for a playing voice (the parts' tools took theirs already).
    void (*Update)(void* Sink, const _SoundParam& Params) = nullptr;
    // Stops reading the node.
    void (*Detach)(void* Sink) = nullptr;
    // The sink places the voice and sets its volume and pitch itself (a 3D
    // buffer): the parts' tools then play at unity, or the sound would be
    // placed and attenuated twice.
    bool PlacesVoice = false;
};

class SndTransitionVoices
{
public:
    explicit SndTransitionVoices(const SndTransitionSink& InSink) : Sink(InSink) {}
    ~SndTransitionVoices();

    // The operations of a theme manager's transition voice.
    int32_t Play(const _tdstBlockResourceMem* First, const _SoundParam* Params);
    int32_t Continue(int32_t Voice, const _SoundParam* Params);
    int32_t SetNext(int32_t Voice, const _tdstBlockResourceMem* Part);
    void Finish(int32_t Voice);
    void Pause(int32_t Voice);
    void Resume(int32_t Voice);
    float Position(int32_t Voice);
    // One track of a multitrack part to a level (16.16 dB) over a fade in seconds.
    void SetTrackLevel(int32_t Voice, uint32_t Track, SndReal Level, float Fade);
    // Ends the voices whose parts ran out (the theme manager hears of each).
    void Frame();
    void StopAll();

    uint32_t Count() const;
    SndPartSequenceNode* Node(int32_t Voice) const;
    void* SinkOf(int32_t Voice) const;

    // A part's length in seconds, -1 when unknown.
    static float PartLength(const _tdstBlockResourceMem* Part);
    // The tool of one part at a format (null when the part cannot play).
    static CSndVoiceTool* MakePartTool(const _tdstBlockResourceMem* Part, const SndFormat& Format,
                                       const _SoundParam* Params);

private:
    struct FVoice
    {
        int32_t Handle = -1;
        SndPartSequenceNode* Node = nullptr;
        void* Sink = nullptr;
        uint32_t Rate = 0;
        uint32_t Channels = 0;
        _SoundParam Params;
        bool Finished = false;
    };
    FVoice* Find(int32_t Handle);
    const FVoice* Find(int32_t Handle) const;
    void End(FVoice& Voice);
    void FreeFinished();

    SndTransitionSink Sink;
    std::vector<FVoice> Voices;
    int32_t NextHandle = 1;
};

// The channel-facing operations of one set of transition voices, reached
// through the accessor that owns the set (each sink keeps its own).
template <SndTransitionVoices& (*Voices)()>
const SndTransitionVoiceOps& SndTransitionVoiceOpsOf()
{
    static const SndTransitionVoiceOps Ops{
        [](const _tdstBlockResourceMem* First, const _SoundParam* Params, int32_t) { return Voices().Play(First, Params); },
        [](int32_t Voice, const _SoundParam* Params) { return Voices().Continue(Voice, Params); },
        [](int32_t Voice, const _tdstBlockResourceMem* Part) { return Voices().SetNext(Voice, Part); },
        [](int32_t Voice) { Voices().Finish(Voice); },
        [](int32_t Voice) { Voices().Pause(Voice); },
        [](int32_t Voice) { Voices().Resume(Voice); },
        [](int32_t Voice) { return Voices().Position(Voice); },
        SndTransitionVoices::PartLength,
        [](int32_t Voice, uint32_t Track, SndReal Level, float Fade) { Voices().SetTrackLevel(Voice, Track, Level, Fade); },
        nullptr,
        [] { Voices().Frame(); },
    };
    return Ops;
}
