// The voice manager's synth voices: a synth resource's voice carries a
// synth tool whose impact, rolling and scraping components the callers
// drive by requests.

#include "sound_engine/voice/SndVoiceManager.h"

#include "sound_engine/voice/SndSynthTool.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/voice/SndSynthTool.h"

namespace
{

// Gives null for a null voice and for a tool of another kind, so callers test one pointer. The
// static_cast is only valid because ToolKind is checked first.
SndSynthTool* ToolOf(SndVoice* Voice)
{
    return Voice && Voice->ToolKind == SndToolSynth ? static_cast<SndSynthTool*>(Voice->Tool) : nullptr;
}

// Applies a component request to a synth tool (the tool lock held).
bool Apply(SndSynthTool& Tool, const SndSynthRequest& Request, bool Start)
{
    // Start chooses between starting and updating a rolling or scraping component. An impact
    // ignores it, so an impact request that arrives through UpdateSynth strikes again.
    const SndContactRequest Contact{Request.SurfaceId, Request.TextureId, Request.ForceOrSpeed};
    switch (Request.Kind)
    {
    case SndSynthImpact:
        return Tool.Impact(SndImpactRequest{Request.SurfaceId, Request.TextureId, Request.ForceOrSpeed});
    case SndSynthRolling: return Start ? Tool.StartRolling(Contact) : Tool.UpdateRolling(Contact);
    case SndSynthScraping: return Start ? Tool.StartScraping(Contact) : Tool.UpdateScraping(Contact);
    default: return false;
    }
}

} // namespace

SndVoice* SndVoiceManager::CreateSynthVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Params,
                                            int32_t Priority, int32_t QuietDrop)
{
    // Only a synth resource gets through, because the voice that Play makes from it is expected to
    // carry a synth tool.
    if (!Resource || Resource->Type != SndResSynth)
        return nullptr;
    return Play(Resource, Params, Priority, QuietDrop, nullptr);
}

int32_t SndVoiceManager::PlaySynth(SndVoice* Voice, const SndSynthRequest& Request)
{
    SndToolLockScope Lock;
    // Rolling and scraping requests are accepted even when ToolState is 2; only impacts are turned
    // away there.
    SndSynthTool* Tool = ToolOf(Voice);
    // An impact needs a running tool; a voice the pool keeps waiting refuses it.
    if (!Tool || (Request.Kind == SndSynthImpact && Voice->ToolState == 2))
        return 0;
    return Apply(*Tool, Request, true) ? 1 : 0;
}

int32_t SndVoiceManager::UpdateSynth(SndVoice* Voice, const SndSynthRequest& Request)
{
    // The playing state is asked for before the lock scope opens, and it is returned unchanged.
    // The result of Apply is dropped, so a 1 means that the voice plays, not that the component
    // took the request.
    const int32_t Playing = Voice ? IsPlaying(Voice, SndMarkerRequest{}) : 0;
    if (Playing == 1)
    {
        SndToolLockScope Lock;
        if (SndSynthTool* Tool = ToolOf(Voice))
            Apply(*Tool, Request, false);
    }
    return Playing;
}

int32_t SndVoiceManager::UpdateRolling(SndVoice* Voice, const SndSynthRequest& Request)
{
    // Works on a copy, so the Kind set by the caller is overridden without changing the caller's
    // request.
    SndSynthRequest Rolling = Request;
    Rolling.Kind = SndSynthRolling;
    return UpdateSynth(Voice, Rolling);
}

int32_t SndVoiceManager::UpdateScraping(SndVoice* Voice, const SndSynthRequest& Request)
{
    SndSynthRequest Scraping = Request;
    Scraping.Kind = SndSynthScraping;
    return UpdateSynth(Voice, Scraping);
}

// Returns 1 while other components keep the tool busy, and 0 once the whole voice has been
// stopped. A voice without a synth tool leaves Finished true and is stopped outright.
int32_t SndVoiceManager::StopComponent(SndVoice* Voice, int32_t Kind)
{
    bool Finished = true;
    {
        SndToolLockScope Lock;
        if (SndSynthTool* Tool = ToolOf(Voice))
        {
            if (Kind == SndSynthImpact)
                Tool->ResetImpact();
            else if (Kind == SndSynthRolling)
                Tool->StopRolling();
            else if (Kind == SndSynthScraping)
                Tool->StopScraping();
            Finished = Tool->HasFinished();
        }
    }
    // The inner scope has released the tool lock before Stop is called.
    if (!Finished)
        return 1;
    if (Voice)
        Stop(Voice);
    return 0;
}

int32_t SndVoiceManager::ImpactPlaying(SndVoice* Voice)
{
    SndToolLockScope Lock;
    const SndSynthTool* Tool = ToolOf(Voice);
    return Tool && Tool->ImpactPlaying() ? 1 : 0;
}

int32_t SndVoiceManager::RollingPlaying(SndVoice* Voice)
{
    SndToolLockScope Lock;
    const SndSynthTool* Tool = ToolOf(Voice);
    return Tool && Tool->RollingPlaying() ? 1 : 0;
}

int32_t SndVoiceManager::ScrapingPlaying(SndVoice* Voice)
{
    SndToolLockScope Lock;
    const SndSynthTool* Tool = ToolOf(Voice);
    return Tool && Tool->ScrapingPlaying() ? 1 : 0;
}
