#include "sound_engine/output/SndHWThemeVoices.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndPartSequence.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

struct FVoice
{
    int32_t Handle = -1;
    SndPartSequenceNode* Node = nullptr;
    CHWStreamToolPC* Tool = nullptr;
    SndFormat Format;
    bool Finished = false;
};

std::vector<FVoice> GVoices;
int32_t GNextHandle = 1;

FVoice* Find(int32_t Handle)
{
    const auto At = std::find_if(GVoices.begin(), GVoices.end(),
                                 [Handle](const FVoice& Each) { return Each.Handle == Handle && !Each.Finished; });
    return At == GVoices.end() ? nullptr : &*At;
}

// A voice tool for one part at the voice's format.
CSndVoiceTool* MakePartTool(const _tdstBlockResourceMem* Part, const SndFormat& Format)
{
    const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(Part);
    if (!Part || !Part->Loaded || (!Descriptor && Part->Type != SndResSilence))
        return nullptr;
    const SndSourceDescriptor None;
    _SoundParam Unity;
    Unity.Pitch = SndRealOne;
    Unity.Volume = 0;
    Unity.Pan = 64;
    Unity.Flags |= SndParamNotPositioned;
    CSndVoiceTool* Tool = nullptr;
    if (SndCreateToolForResource(&Tool, Descriptor ? *Descriptor : None, &Format, Part, &Unity) != 0)
        return nullptr;
    return Tool;
}

void OnNextPart(void* Context)
{
    SndHWThemeManager::OnPartEnd(int32_t(reinterpret_cast<intptr_t>(Context)));
}

void OnSwitched(void* Context)
{
    SndHWThemeManager::OnTransition(int32_t(reinterpret_cast<intptr_t>(Context)));
}

// Hands the voice's buffer back to the renderer; its node stays until the
// next frame step, since a service pass may still hold it.
void EndVoice(FVoice& Voice)
{
    if (Voice.Tool && RDSound3D::Current)
        RDSound3D::Current->ReleaseHardwareStreamTool(Voice.Tool);
    Voice.Tool = nullptr;
    Voice.Finished = true;
}

void FreeFinished()
{
    for (FVoice& Each : GVoices)
        if (Each.Finished)
        {
            delete Each.Node;
            Each.Node = nullptr;
        }
    std::erase_if(GVoices, [](const FVoice& Each) { return Each.Finished; });
}

int32_t Play(const _tdstBlockResourceMem* First, const _SoundParam* Params, int32_t)
{
    SndToolLockScope Lock;
    RDSound3D* Renderer = RDSound3D::Current;
    if (!Renderer || !First || !First->Loaded)
        return -1;
    FVoice Voice;
    uint32_t Bits = 0, Channels = 0, Rate = 0;
    SndGetMaxFormat(First, Bits, Channels, Rate);
    Voice.Format = SndFormat{1, 16, Channels, Rate};
    if (SndCreatePartSequenceNode(&Voice.Node, Voice.Format) != 0)
        return -1;
    if (!Voice.Node->SetCurrent(MakePartTool(First, Voice.Format)) ||
        Renderer->CreateHardwareStreamTool(Voice.Node, First, 0, 0, &Voice.Tool) != 0)
    {
        delete Voice.Node;
        return -1;
    }
    Voice.Handle = GNextHandle++;
    if (GNextHandle <= 0)
        GNextHandle = 1;
    Voice.Node->SetEvents(OnNextPart, OnSwitched, reinterpret_cast<void*>(intptr_t(Voice.Handle)));
    if (Params)
        Renderer->SetHardwareStreamToolParam(Voice.Tool, Params);
    GVoices.push_back(Voice);
    return Voice.Handle;
}

int32_t Continue(int32_t Handle, const _SoundParam* Params)
{
    SndToolLockScope Lock;
    FVoice* Voice = Find(Handle);
    if (!Voice || Voice->Node->HasEnded())
        return 0;
    if (Params && RDSound3D::Current)
        RDSound3D::Current->SetHardwareStreamToolParam(Voice->Tool, Params);
    return 1;
}

int32_t SetNext(int32_t Handle, const _tdstBlockResourceMem* Part)
{
    SndToolLockScope Lock;
    FVoice* Voice = Find(Handle);
    if (!Voice)
        return 0;
    return Voice->Node->SetNext(MakePartTool(Part, Voice->Format));
}

void Finish(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        EndVoice(*Voice);
}

void Pause(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        Voice->Node->Pause();
}

void Resume(int32_t Handle)
{
    SndToolLockScope Lock;
    if (FVoice* Voice = Find(Handle))
        Voice->Node->Resume();
}

float Position(int32_t Handle)
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    return Voice ? Voice->Node->PlayTime() : -1.0f;
}

float Length(const _tdstBlockResourceMem* Part)
{
    const float Seconds = SndGetResourceDuration(Part);
    return Seconds > 0.0f ? Seconds : -1.0f;
}

void SetTrackLevel(int32_t Handle, uint32_t Track, SndReal Level, float Fade)
{
    SndToolLockScope Lock;
    const FVoice* Voice = Find(Handle);
    CSndVoiceTool* Tool = Voice ? Voice->Node->CurrentTool() : nullptr;
    if (Tool && Tool->Resource && Tool->Resource->Type == SndResMultitrack)
        Tool->TrackLevelFade(Level, SND_fn_rConvertFloatTimeToRealTime(Fade), 0, int32_t(Track),
                             Tool->Resource->Multitrack.DataKey);
}

// Voices whose parts ran out end; what ended voices left is freed.
void Frame()
{
    SndToolLockScope Lock;
    FreeFinished();
    std::vector<int32_t> Ended;
    for (FVoice& Each : GVoices)
        if (Each.Node->HasEnded())
        {
            EndVoice(Each);
            Ended.push_back(Each.Handle);
        }
    for (const int32_t Handle : Ended)
        SndHWThemeManager::OnVoiceEnded(Handle);
}

const SndTransitionVoiceOps Ops{Play,   Continue, SetNext, Finish,        Pause, Resume,
                                Position, Length, SetTrackLevel, nullptr, Frame};

} // namespace

const SndTransitionVoiceOps& SndHWThemeVoiceOps()
{
    return Ops;
}

void SndStopHWThemeVoices()
{
    SndToolLockScope Lock;
    for (FVoice& Each : GVoices)
        if (!Each.Finished)
            EndVoice(Each);
    FreeFinished();
}

uint32_t SndHWThemeVoiceCount()
{
    SndToolLockScope Lock;
    return uint32_t(std::count_if(GVoices.begin(), GVoices.end(), [](const FVoice& Each) { return !Each.Finished; }));
}

SndPartSequenceNode* SndHWThemeVoiceNode(int32_t Voice)
{
    SndToolLockScope Lock;
    const FVoice* Found = Find(Voice);
    return Found ? Found->Node : nullptr;
}

CHWStreamToolPC* SndHWThemeVoiceTool(int32_t Voice)
{
    SndToolLockScope Lock;
    const FVoice* Found = Find(Voice);
    return Found ? Found->Tool : nullptr;
}
