#include "sound_engine/plays/SndThemeVoices.h"

#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

struct FVoice
{
    int32_t Handle = -1;
    int32_t Slot = -1;
    const _tdstBlockResourceMem* Next = nullptr;
    _SoundParam Params;
    bool HasParams = false;
    bool Paused = false;
};

std::vector<FVoice> GVoices;
int32_t GNextHandle = 1;

FVoice* Find(int32_t Handle)
{
    const auto At = std::find_if(GVoices.begin(), GVoices.end(), [Handle](const FVoice& Each) { return Each.Handle == Handle; });
    return At == GVoices.end() ? nullptr : &*At;
}

void Drop(int32_t Handle)
{
    std::erase_if(GVoices, [Handle](const FVoice& Each) { return Each.Handle == Handle; });
}

int32_t StartPart(const _tdstBlockResourceMem* Part, const FVoice& Voice)
{
    const _SoundParam None;
    return SndPlayResource(Part, -1, Voice.HasParams ? &Voice.Params : &None, SndPlayRequest{});
}

int32_t Play(const _tdstBlockResourceMem* First, const _SoundParam* Params, int32_t)
{
    FVoice Voice;
    if (Params)
    {
        Voice.Params = *Params;
        Voice.HasParams = true;
    }
    Voice.Slot = StartPart(First, Voice);
    if (Voice.Slot < 0)
        return -1;
    Voice.Handle = GNextHandle++;
    if (GNextHandle <= 0)
        GNextHandle = 1;
    GVoices.push_back(Voice);
    return Voice.Handle;
}

int32_t Continue(int32_t Handle, const _SoundParam* Params)
{
    FVoice* Voice = Find(Handle);
    if (!Voice)
        return 0;
    if (Params)
    {
        Voice->Params = *Params;
        Voice->HasParams = true;
        SndResourcePlayUpdate(Voice->Slot, Params, nullptr, nullptr);
    }
    return 1;
}

int32_t SetNext(int32_t Handle, const _tdstBlockResourceMem* Part)
{
    FVoice* Voice = Find(Handle);
    if (!Voice || !Part || !Part->Loaded)
        return 0;
    Voice->Next = Part;
    return 1;
}

void Finish(int32_t Handle)
{
    if (FVoice* Voice = Find(Handle))
    {
        SndResourcePlayStop(Voice->Slot);
        Drop(Handle);
    }
}

void Pause(int32_t Handle)
{
    if (FVoice* Voice = Find(Handle); Voice && !Voice->Paused)
    {
        Voice->Paused = true;
        SndResourcePlayPause(Voice->Slot);
    }
}

void Resume(int32_t Handle)
{
    if (FVoice* Voice = Find(Handle); Voice && Voice->Paused)
    {
        Voice->Paused = false;
        SndResourcePlayResume(Voice->Slot);
    }
}

float Position(int32_t Handle)
{
    const FVoice* Voice = Find(Handle);
    return Voice ? SndResourcePlayGetTime(Voice->Slot) : -1.0f;
}

float Length(const _tdstBlockResourceMem* Part)
{
    const float Seconds = SndGetResourceDuration(Part);
    return Seconds > 0.0f ? Seconds : -1.0f;
}

// A voice whose part ended asks for the next one and plays it at once.
void Frame()
{
    std::vector<int32_t> Handles;
    for (const FVoice& Each : GVoices)
        Handles.push_back(Each.Handle);
    for (const int32_t Handle : Handles)
    {
        FVoice* Voice = Find(Handle);
        if (!Voice || Voice->Paused || SndResourcePlayQuery(Voice->Slot, SndMarkerRequest{}))
            continue;
        Voice->Slot = -1;
        SndHWThemeManager::OnPartEnd(Handle);
        Voice = Find(Handle);
        if (!Voice)
            continue;
        const _tdstBlockResourceMem* Next = std::exchange(Voice->Next, nullptr);
        Voice->Slot = Next ? StartPart(Next, *Voice) : -1;
        if (Voice->Slot < 0)
        {
            Drop(Handle);
            SndHWThemeManager::OnVoiceEnded(Handle);
            continue;
        }
        SndHWThemeManager::OnTransition(Handle);
    }
}

const SndTransitionVoiceOps Ops{Play, Continue, SetNext, Finish, Pause, Resume, Position, Length, nullptr, nullptr, Frame};

} // namespace

const SndTransitionVoiceOps& SndThemeVoiceOps()
{
    return Ops;
}

void SndStopThemeVoices()
{
    for (const FVoice& Each : GVoices)
        SndResourcePlayStop(Each.Slot);
    GVoices.clear();
}

uint32_t SndThemeVoiceCount()
{
    return uint32_t(GVoices.size());
}
