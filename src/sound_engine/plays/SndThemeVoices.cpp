#include "sound_engine/plays/SndThemeVoices.h"

#include "sound_engine/output/SndTransitionVoices.h"
#include "sound_engine/streams/SndPartSequence.h"
#include "sound_engine/voice/SndVoiceManager.h"

namespace
{

// The software mix plays every voice on the voice manager's main bus, at
// its format; the sink's handle is the bus input's key plus one.
bool PartFormat(const _tdstBlockResourceMem*, SndFormat& Format)
{
    if (!g_SndVoiceManager.IsInitialised() || !g_SndVoiceManager.GetMainMixBus())
        return false;
    Format = g_SndVoiceManager.GetOutputFormat();
    return true;
}

void* Attach(SndPartSequenceNode* Node, const _tdstBlockResourceMem*, const _SoundParam*)
{
    SndMixBus* Bus = g_SndVoiceManager.GetMainMixBus();
    const int32_t Key = Bus ? Bus->AddInput(Node) : -1;
    return Key < 0 ? nullptr : reinterpret_cast<void*>(intptr_t(Key) + 1);
}

void Detach(void* Sink)
{
    if (SndMixBus* Bus = g_SndVoiceManager.GetMainMixBus())
        Bus->RemoveInput(int32_t(reinterpret_cast<intptr_t>(Sink) - 1));
}

SndTransitionVoices& Voices()
{
    static SndTransitionVoices Instance(SndTransitionSink{PartFormat, Attach, nullptr, Detach});
    return Instance;
}

const SndTransitionVoiceOps Ops{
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

} // namespace

const SndTransitionVoiceOps& SndThemeVoiceOps()
{
    return Ops;
}

void SndStopThemeVoices()
{
    Voices().StopAll();
}

uint32_t SndThemeVoiceCount()
{
    return Voices().Count();
}
