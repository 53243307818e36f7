/*
 * Keeps the process's theme channels in one list and routes each call to the channel it concerns.
 * StartTheme looks a channel up by channel id, makes one if needed and hands out an element id;
 * the later element calls find that channel again through ByElement, and the voice callbacks
 * through ByVoice. Finished linkable channels stay in the list until Purge runs, which happens
 * after each Command, Release and Frame. Create has to come first, with voices, or no channel is
 * made.
 */
#include "sound_engine/output/SndHWThemeManager.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"

#include <algorithm>

namespace
{

struct FManager
{
    // Borrowed, so the table must outlive the manager.
    const SndTransitionVoiceOps* Voices = nullptr;
    std::vector<std::unique_ptr<SndStreamSequencePlayer>> Channels;
    int32_t NextElement = 1;
};

std::unique_ptr<FManager> GManager;

// Every entry point runs under the tool lock.
using FToolLock = SndToolLockScope;

SndStreamSequencePlayer* ByElement(int32_t Element)
{
    if (!GManager)
        return nullptr;
    for (auto& Each : GManager->Channels)
        if (Each->Plays(Element))
            return Each.get();
    return nullptr;
}

SndStreamSequencePlayer* ByVoice(int32_t Voice)
{
    // -1 stands for no voice; without this test it would match a channel whose GetVoice gives -1.
    if (!GManager || Voice == -1)
        return nullptr;
    for (auto& Each : GManager->Channels)
        if (Each->GetVoice() == Voice)
            return Each.get();
    return nullptr;
}

// Destroys the channel, so the caller's pointer is dead afterwards. The manager is not tested
// because callers have just found or made the channel in it.
void Remove(SndStreamSequencePlayer* Channel)
{
    std::erase_if(GManager->Channels, [Channel](const auto& Each) { return Each.get() == Channel; });
}

} // namespace

namespace SndHWThemeManager
{

// A second call replaces the manager, and the old one's channels go with it.
void Create(const SndTransitionVoiceOps* Voices)
{
    FToolLock Lock;
    GManager = std::make_unique<FManager>();
    GManager->Voices = Voices;
}

void Destroy()
{
    FToolLock Lock;
    GManager.reset();
}

bool Exists()
{
    return GManager != nullptr;
}

void AddChannel(int32_t Channel, bool Linkable)
{
    FToolLock Lock;
    if (GManager && GManager->Voices)
        GManager->Channels.push_back(std::make_unique<SndStreamSequencePlayer>(Channel, Linkable, GManager->Voices));
}

int32_t StartTheme(int32_t Id, const SndSequenceTheme* Theme, const _SoundParam* Params, uint32_t LoopIndex)
{
    FToolLock Lock;
    if (!GManager || !GManager->Voices || !Theme)
        return -1;
    SndStreamSequencePlayer* Channel = nullptr;
    for (auto& Each : GManager->Channels)
        if (Each->GetChannel() == Id)
        {
            Channel = Each.get();
            break;
        }
    if (Channel && !Channel->IsLinkable())
    {
        SND_fn_vDisplayError(SndErrDynamicParameters, "Hardware Stream Tool Themes are not linkable, new theme will not start");
        return -1;
    }
    // A finished channel is not restarted: a new linkable player is appended under the same id.
    if (!Channel || Channel->GetState() == SndStreamSequencePlayer::Finished)
    {
        GManager->Channels.push_back(std::make_unique<SndStreamSequencePlayer>(Id, true, GManager->Voices));
        Channel = GManager->Channels.back().get();
    }
    // The id is used up even if the theme is refused below: if an empty theme takes 5, the next
    // one gets 6.
    const int32_t Element = GManager->NextElement++;
    if (GManager->NextElement <= 0)
        GManager->NextElement = 1;
    auto Made = std::make_unique<SndThemeElement>(Theme, Element);
    if (!Made->EntryCount())
    {
        // A theme without entries starts nothing; a channel still busy with other elements stays.
        if (Channel->IsFinished())
            Remove(Channel);
        return -1;
    }
    // Must be read before AddElement, which may change the answer. An idle channel needs Start; a
    // busy one just takes the element, and Params goes unused.
    const bool Idle = Channel->IsIdle();
    Channel->AddElement(std::move(Made), LoopIndex);
    if (!Idle || Channel->Start(Params) != -1)
        return Element;
    // The failed channel goes together with the element it was just given.
    Remove(Channel);
    return -1;
}

void StopTheme(int32_t Element)
{
    FToolLock Lock;
    SndStreamSequencePlayer* Channel = ByElement(Element);
    if (!Channel)
        return;
    Channel->StopAll(Element);
    if (Channel->IsFinished())
        Remove(Channel);
}

float GetPosition(int32_t Element)
{
    FToolLock Lock;
    SndStreamSequencePlayer* Channel = ByElement(Element);
    return Channel ? Channel->GetPosition(Element) : -1.0f;
}

void Pause(int32_t Element)
{
    FToolLock Lock;
    // No element id is passed on: the whole channel is paused, not one element.
    if (SndStreamSequencePlayer* Channel = ByElement(Element))
        Channel->Pause();
}

void Resume(int32_t Element)
{
    FToolLock Lock;
    if (SndStreamSequencePlayer* Channel = ByElement(Element))
        Channel->Resume();
}

int32_t Command(int32_t Element, const _SoundParam* Params, const uint32_t Words[2])
{
    FToolLock Lock;
    SndStreamSequencePlayer* Channel = ByElement(Element);
    // The answer is taken first because Purge may destroy the channel. Purge also locks again
    // under this lock, so the tool lock has to be re-entrant.
    const int32_t Answer = Channel ? Channel->Command(Element, Params, Words) : 0;
    Purge();
    return Answer;
}

int32_t Release(int32_t Element)
{
    FToolLock Lock;
    SndStreamSequencePlayer* Channel = ByElement(Element);
    const int32_t Answer = Channel ? Channel->Release(Element) : 0;
    Purge();
    return Answer;
}

void OnPartEnd(int32_t Voice)
{
    FToolLock Lock;
    if (SndStreamSequencePlayer* Channel = ByVoice(Voice))
        Channel->OnPartEnd();
}

void OnTransition(int32_t Voice)
{
    FToolLock Lock;
    if (SndStreamSequencePlayer* Channel = ByVoice(Voice))
        Channel->OnTransition();
}

void OnVoiceEnded(int32_t Voice)
{
    FToolLock Lock;
    // The channel is told but not removed here; a later Purge does that.
    if (SndStreamSequencePlayer* Channel = ByVoice(Voice))
        Channel->VoiceEnded();
}

void Frame()
{
    FToolLock Lock;
    if (!GManager)
        return;
    if (GManager->Voices && GManager->Voices->Frame)
        GManager->Voices->Frame();
    // The voices' step is outside code that could have dropped the manager, so it is tested again.
    if (!GManager)
        return;
    // A channel's Frame must not add or remove channels, which would invalidate this loop.
    for (auto& Each : GManager->Channels)
        Each->Frame();
    Purge();
}

void Purge()
{
    FToolLock Lock;
    // Channels that are not linkable stay even when finished, so their id goes on refusing themes.
    if (GManager)
        std::erase_if(GManager->Channels, [](const auto& Each) { return Each->IsLinkable() && Each->IsFinished(); });
}

uint32_t ChannelCount()
{
    return GManager ? uint32_t(GManager->Channels.size()) : 0;
}

SndStreamSequencePlayer* FindChannel(int32_t Element)
{
    return ByElement(Element);
}

} // namespace SndHWThemeManager

void SndThemeFrameUpdate()
{
    SndHWThemeManager::Frame();
}
