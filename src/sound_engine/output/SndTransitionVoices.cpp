/*
 * Plays theme parts back to back as voices, each one a sequence node that a sink reads. Play
 * builds the node with its first tool and attaches it, SetNext queues the following part, and the
 * node's events reach the theme manager with the voice's handle. Ending has two stages: End
 * detaches the sink and marks the voice, and FreeFinished later deletes the node. Frame must
 * therefore run regularly, both to notice voices whose parts ran out and to free the marked ones.
 */
#include "sound_engine/output/SndTransitionVoices.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndPartSequence.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>

namespace
{
// The context is the handle packed into a pointer, not the voice's address, which changes when the
// vector grows.
void OnNextPart(void* Context)
{
    SndHWThemeManager::OnPartEnd(int32_t(reinterpret_cast<intptr_t>(Context)));
}

void OnSwitched(void* Context)
{
    SndHWThemeManager::OnTransition(int32_t(reinterpret_cast<intptr_t>(Context)));
}

_SoundParam Centred()
{
    _SoundParam Params;
    Params.Pitch = SndRealOne;
    Params.Volume = 0;
    Params.Pan = 64;
    Params.Flags |= SndParamNotPositioned;
    return Params;
}
} // namespace

SndTransitionVoices::~SndTransitionVoices()
{
    // At exit: nothing reads the nodes any more.
    for (FVoice& Each : Voices)
        delete Each.Node;
}

// Builds one part's tool. A silence part may lack a descriptor and then gets an empty one; another
// type without one, or a part that is not loaded, gives null. Without Params the tool plays
// centred at unity.
CSndVoiceTool* SndTransitionVoices::MakePartTool(const _tdstBlockResourceMem* Part, const SndFormat& Format,
                                                 const _SoundParam* Params)
{
    const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(Part);
    if (!Part || !Part->Loaded || (!Descriptor && Part->Type != SndResSilence))
        return nullptr;
    const SndSourceDescriptor None;
    const _SoundParam Unity = Centred();
    CSndVoiceTool* Tool = nullptr;
    if (SndCreateToolForResource(&Tool, Descriptor ? *Descriptor : None, &Format, Part, Params ? Params : &Unity) != 0)
        return nullptr;
    return Tool;
}

float SndTransitionVoices::PartLength(const _tdstBlockResourceMem* Part)
{
    const float Seconds = SndGetResourceDuration(Part);
    return Seconds > 0.0f ? Seconds : -1.0f;
}

// Skips finished voices, so a handle stops working as soon as End has run. The pointer holds only
// until Voices next grows or is compacted.
SndTransitionVoices::FVoice* SndTransitionVoices::Find(int32_t Handle)
{
    const auto At = std::find_if(Voices.begin(), Voices.end(),
                                 [Handle](const FVoice& Each) { return Each.Handle == Handle && !Each.Finished; });
    return At == Voices.end() ? nullptr : &*At;
}

const SndTransitionVoices::FVoice* SndTransitionVoices::Find(int32_t Handle) const
{
    return const_cast<SndTransitionVoices*>(this)->Find(Handle);
}

void SndTransitionVoices::End(FVoice& Voice)
{
    if (Voice.Sink && Sink.Detach)
        Sink.Detach(Voice.Sink);
    Voice.Sink = nullptr;
    Voice.Finished = true;
}

void SndTransitionVoices::FreeFinished()
{
    for (FVoice& Each : Voices)
        if (Each.Finished)
        {
            delete Each.Node;
            Each.Node = nullptr;
        }
    std::erase_if(Voices, [](const FVoice& Each) { return Each.Finished; });
}

int32_t SndTransitionVoices::Play(const _tdstBlockResourceMem* First, const _SoundParam* Params)
{
    SndToolLockScope Lock;
    SndFormat Format;
    if (!First || !First->Loaded || !Sink.PartFormat || !Sink.PartFormat(First, Format))
        return -1;
    FVoice Voice;
    Voice.Params = Params ? *Params : Centred();
    Voice.Rate = Format.Frequency;
    Voice.Channels = Format.Channels;
    if (SndCreatePartSequenceNode(&Voice.Node, Format) != 0)
        return -1;
    // Attach is the last step that can fail, so a failure needs no detach, only the node's
    // deletion.
    if (!Voice.Node->SetCurrent(MakePartTool(First, Format, Sink.PlacesVoice ? nullptr : &Voice.Params)) ||
        !(Voice.Sink = Sink.Attach(Voice.Node, First, Params)))
    {
        delete Voice.Node;
        return -1;
    }
    Voice.Handle = NextHandle++;
    if (NextHandle <= 0)
        NextHandle = 1;
    // The events carry the handle, so they can be set only once it has been given out.
    Voice.Node->SetEvents(OnNextPart, OnSwitched, reinterpret_cast<void*>(intptr_t(Voice.Handle)));
    Voices.push_back(Voice);
    return Voice.Handle;
}

// Null Params makes this a plain query for whether the voice still plays. Otherwise the values are
// also stored, and SetNext hands them to later parts unless the sink places the voice.
int32_t SndTransitionVoices::Continue(int32_t Handle, const _SoundParam* Params)
{
    SndToolLockScope Lock;
    FVoice* Voice = Find(Handle);
    if (!Voice || Voice->Node->HasEnded())
        return 0;
    if (Params)
    {
        Voice->Params = *Params;
        CSndVoiceTool* Tool = Sink.PlacesVoice ? nullptr : Voice->Node->CurrentTool();
        if (Tool)
            Tool->SetParameters(*Params, 0);
        if (Sink.Update)
            Sink.Update(Voice->Sink, *Params);
    }
    return 1;
}

int32_t SndTransitionVoices::SetNext(int32_t Handle, const _tdstBlockResourceMem* Part)
{
    SndToolLockScope Lock;
    FVoice* Voice = Find(Handle);
    if (!Voice)
        return 0;
    // The next tool is made at the rate and channel count fixed by Play, whatever the part's own
    // format, because the sink was attached for that one format.
    const SndFormat Format{1, 16, Voice->Channels, Voice->Rate};
    return Voice->Node->SetNext(MakePartTool(Part, Format, Sink.PlacesVoice ? nullptr : &Voice->Params));
}

void SndTransitionVoices::Finish(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        End(*Voice);
}

void SndTransitionVoices::Pause(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        Voice->Node->Pause();
}

void SndTransitionVoices::Resume(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        Voice->Node->Resume();
}

float SndTransitionVoices::Position(int32_t Handle)
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    return Voice ? Voice->Node->PlayTime() : -1.0f;
}

// Acts on the tool playing now, and only if its resource is a multitrack; otherwise the call has
// no effect.
void SndTransitionVoices::SetTrackLevel(int32_t Handle, uint32_t Track, SndReal Level, float Fade)
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    CSndVoiceTool* Tool = Voice ? Voice->Node->CurrentTool() : nullptr;
    if (Tool && Tool->Resource && Tool->Resource->Type == SndResMultitrack)
        Tool->TrackLevelFade(Level, SND_fn_rConvertFloatTimeToRealTime(Fade), 0, int32_t(Track),
                             Tool->Resource->Multitrack.DataKey);
}

void SndTransitionVoices::Frame()
{
    SndToolLockScope Lock;
    FreeFinished();
    // Handles are collected first and reported after the loop, because a Play made from the
    // callback could grow Voices and invalidate the iteration. Voices ended here keep their nodes
    // until the next step.
    std::vector<int32_t> Ended;
    for (FVoice& Each : Voices)
        if (Each.Node->HasEnded())
        {
            End(Each);
            Ended.push_back(Each.Handle);
        }
    for (const int32_t Handle : Ended)
        SndHWThemeManager::OnVoiceEnded(Handle);
}

// Ends and frees in one go, without reporting the voices through OnVoiceEnded.
void SndTransitionVoices::StopAll()
{
    SndToolLockScope Lock;
    for (FVoice& Each : Voices)
        if (!Each.Finished)
            End(Each);
    FreeFinished();
}

uint32_t SndTransitionVoices::Count() const
{
    SndToolLockScope Lock;
    return uint32_t(std::count_if(Voices.begin(), Voices.end(), [](const FVoice& Each) { return !Each.Finished; }));
}

// The voice keeps ownership: the node is deleted by the first Frame or StopAll after the voice has
// ended.
SndPartSequenceNode* SndTransitionVoices::Node(int32_t Handle) const
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    return Voice ? Voice->Node : nullptr;
}

void* SndTransitionVoices::SinkOf(int32_t Handle) const
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    return Voice ? Voice->Sink : nullptr;
}
