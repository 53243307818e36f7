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

} // namespace

const SndTransitionVoiceOps& SndThemeVoiceOps()
{
    return SndTransitionVoiceOpsOf<Voices>();
}

void SndStopThemeVoices()
{
    Voices().StopAll();
}

uint32_t SndThemeVoiceCount()
{
    return Voices().Count();
}
