#include "sound_engine/voice/SndSynthTool.h"

#include "sound_engine/PendingOutputNodes.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndSynthTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>

namespace
{

SndSoundTextureLookup GTextureLookup = nullptr;

template <class Node>
void DeleteNode(Node*& Slot)
{
    delete Slot;
    Slot = nullptr;
}

} // namespace

void SndSetSoundTextureLookup(SndSoundTextureLookup Lookup)
{
    GTextureLookup = Lookup;
}

bool SndLookUpSoundTexture(int32_t Id, float& First, float& Second)
{
    return GTextureLookup && GTextureLookup(Id, First, Second);
}

SndSynthTool::SndSynthTool()
    : CSndVoiceTool(1)
{
}

SndSynthTool::~SndSynthTool()
{
    DeleteNodes();
}

void SndSynthTool::DeleteNodes()
{
    DeleteNode(ImpactGenerator);
    DeleteNode(Layer);
    DeleteNode(Rolling);
    DeleteNode(Scraping);
    DeleteNode(Filter);
    DeleteNode(Mixer);
    DeleteNode(Bus);
    DeleteNode(Pitch);
    DeleteNode(Gain);
    DeleteNode(FadeNode);
    ImpactHandle = LayerHandle = FilterHandle = RollingIntoFilter = RollingHandle = ScrapingHandle = -1;
}

int32_t SndCreateSynthTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                           const _SoundParam* Blocks)
{
    if (!Out || !Formats || !Resource || Resource->Type != SndResSynth)
        return -1;
    auto* Tool = new SndSynthTool();
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    if (!Tool->SetFormat(Formats[0]) || !Tool->BuildChain(Resource))
    {
        delete Tool;
        return -1;
    }
    if (Blocks)
        Tool->SetParameters(Blocks[0], 0);
    *Out = Tool;
    return 0;
}

bool SndSynthTool::BuildChain(const _tdstBlockResourceMem* Synth)
{
    const SndSynthRecord& Record = Synth->Synth;
    Flags = Record.Flags;
    Frequency = Record.Format.Frequency ? Record.Format.Frequency : Format.Frequency;
    Surfaces = Record.Surfaces;
    SurfaceCount = Record.SurfaceCount;
    SynthFormat = SndFormat{1, 16, 1, Frequency};
    const SndFormat PitchFormat{Format.Tag, Format.Bits, 1, Format.Frequency};
    Gain = new SndGainStage;
    const bool Built = SndCreateFadeTool(&FadeNode, Format) == 0 && Gain->SetFormat(Format) &&
                       SndCreateResampler(&Pitch) == 0 && Pitch->SetFormat(PitchFormat) &&
                       SndMixBus::Create(&Bus, SynthFormat) == 0 &&
                       SndGeneratorMixer::Create(&Mixer, SynthFormat) == 0 && FadeNode->AttachInput(Gain) == 0 &&
                       Gain->AttachInput(Pitch) == 0 && Pitch->AttachInput(Bus) == 0 && Bus->AddInput(Mixer) != -1;
    if (!Built)
        DeleteNodes();
    return Built;
}

const SndSurfaceEntry* SndSynthTool::FindSurface(int32_t SurfaceId) const
{
    const SndSurfaceEntry* Default = nullptr;
    for (uint32_t Index = 0; Surfaces && Index < SurfaceCount; ++Index)
    {
        if (Surfaces[Index].SurfaceId == SurfaceId)
            return &Surfaces[Index];
        if (Surfaces[Index].SurfaceId == -1 && !Default)
            Default = &Surfaces[Index];
    }
    return SurfaceId == -1 ? nullptr : Default;
}

void SndSynthTool::SetParameters(const _SoundParam& Block, uint32_t)
{
    _PrivateSoundParam Private;
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Block, &Private, SndVoiceManager::GetPositionFormat(), Resource, -1);
    if (Gain)
    {
        SndReal Left = 0, Right = 0;
        SndToolGains(Private, Format.Channels, LastAngle, Left, Right);
        Gain->SetGains(Left, Right);
    }
    if (Pitch)
        Pitch->SetPitch(Private.Pitch);
}

void SndSynthTool::Pause()
{
    SndNode* Order[] = {Rolling, Scraping, ImpactGenerator, Layer, Filter, Mixer, Bus, Pitch, Gain, FadeNode};
    for (SndNode* Node : Order)
        if (Node)
            Node->Pause();
}

void SndSynthTool::Resume()
{
    SndNode* Order[] = {Rolling, Scraping, ImpactGenerator, Layer, Filter, Mixer, Bus, Pitch, Gain, FadeNode};
    for (SndNode* Node : Order)
        if (Node)
            Node->Resume();
}

void SndSynthTool::Fade(SndReal Duration, int32_t Curve, SndReal Target)
{
    if (FadeNode)
        FadeNode->StartFade(Duration, Curve, Target);
}

void SndSynthTool::GetGains(SndReal& Left, SndReal& Right) const
{
    Left = Right = SndRealOne;
    if (Gain)
        Gain->GetGains(Left, Right);
}

void SndSynthTool::GetLevelRecord(int32_t* Record) const
{
    if (!Record)
        return;
    std::fill(Record, Record + 4, 0);
    if (FadeNode)
        FadeNode->GetFadeState(Record);
}

void SndSynthTool::SetLevelRecord(const int32_t* Record)
{
    if (FadeNode)
        FadeNode->SetFadeState(Record);
}

SndNode* SndSynthTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? FadeNode : nullptr;
}

bool SndSynthTool::HasFinished() const
{
    const auto Quiet = [](const SndNode* Node) { return !Node || Node->HasEnded(); };
    if (Mixer && Mixer->HasEnded() && Quiet(ImpactGenerator) && Quiet(Layer) && Quiet(Rolling) && Quiet(Scraping))
        return true;
    return FadeNode && FadeNode->HasEnded();
}

bool SndSynthTool::ImpactPlaying() const
{
    return (ImpactGenerator && !ImpactGenerator->HasEnded()) || (Layer && !Layer->HasEnded());
}

bool SndSynthTool::RollingPlaying() const
{
    return Rolling && !Rolling->HasEnded();
}

bool SndSynthTool::ScrapingPlaying() const
{
    return Scraping && !Scraping->HasEnded();
}

void SndSynthTool::ResetImpact()
{
    if (ImpactGenerator)
        ImpactGenerator->Reset();
    if (Layer)
        Layer->Reset();
}

void SndSynthTool::StopRolling()
{
    if (Rolling)
        Rolling->Stop();
}

void SndSynthTool::StopScraping()
{
    if (Scraping)
        Scraping->Stop();
}

bool SndSynthTool::Impact(const SndImpactRequest& Request)
{
    const SndSurfaceEntry* Entry = FindSurface(Request.SurfaceId);
    if (!Entry || !Mixer)
        return false;
    const SndSynthRecord& Record = Resource->Synth;
    float First = 0, Texture = 0;
    if (!SndLookUpSoundTexture(Request.TextureId, First, Texture))
        Texture = 0;
    const float Amplitude = Request.Force > Record.MaxForce || Record.MaxForce <= 0 ? 1.0f : Request.Force / Record.MaxForce;
    const float Damping = Record.BaseDamping > 0.0001f ? 1.0f / (Texture + Record.BaseDamping) : 0.0f;
    const bool WithLayer = (Flags & SndSynthImpactLayer) != 0;
    if ((!ImpactGenerator && SndNoiseImpactGenerator::Create(&ImpactGenerator, SynthFormat) != 0) ||
        (WithLayer && !Layer && SndImpactLayer::Create(&Layer, SynthFormat) != 0))
        return false;
    if (ImpactHandle == -1)
        ImpactHandle = Mixer->AddInput(ImpactGenerator, Entry->Mixer);
    if (WithLayer && LayerHandle == -1)
        LayerHandle = Bus->AddInput(Layer);
    if (ImpactHandle == -1 || (WithLayer && LayerHandle == -1))
        return false;
    Mixer->SetInputSetting(ImpactHandle, 0, Entry->Mixer);
    ImpactGenerator->Start(Amplitude * Amplitude, Damping);
    if (WithLayer)
    {
        const float Gain = float(SndPiecewiseLinearConvert(SndReal(Record.LayerGain * 65536.0f))) / 65536.0f;
        Layer->Start(Gain * Amplitude * Amplitude * Amplitude, Record.LayerSettings[0], Damping, Record.LayerSettings[1],
                     Entry->Layer);
    }
    return true;
}

float SndSynthTool::RollingCutoff(float Speed) const
{
    const SndSynthRecord& Record = Resource->Synth;
    const float Share = Record.MaxForce > 0 ? std::min(std::max(Speed, 0.0f) / Record.MaxForce, 1.0f) : 1.0f;
    const float Low = float(Record.CutoffLow), High = float(Record.CutoffHigh);
    return std::min(Low + (High - Low) * Share, float(Frequency) / 2.0f);
}

bool SndSynthTool::EnsureRolling(const SndContactRequest& Request)
{
    const SndSynthRecord& Record = Resource->Synth;
    const bool WithFilter = (Flags & SndSynthRollingFilter) != 0;
    if (!Rolling && SndContactGenerator::Create(&Rolling, SynthFormat, Request.TextureId, Record.MaxForce) != 0)
        return false;
    if (WithFilter && !Filter && SndLowPassFilter::Create(&Filter, SynthFormat) != 0)
        return false;
    if (!FindSurface(Request.SurfaceId) || !Mixer)
        return false;
    if (WithFilter)
    {
        if (FilterHandle == -1)
            FilterHandle = Mixer->AddInput(Filter, nullptr);
        if (RollingIntoFilter == -1)
            RollingIntoFilter = Filter->AttachInput(Rolling) == 0 ? 0 : -1;
        return FilterHandle != -1 && RollingIntoFilter != -1;
    }
    if (RollingHandle == -1)
        RollingHandle = Mixer->AddInput(Rolling, nullptr);
    return RollingHandle != -1;
}

bool SndSynthTool::StartRolling(const SndContactRequest& Request)
{
    if (!EnsureRolling(Request))
        return false;
    Rolling->Start(Resource->Synth.RollingSetting, Request);
    return UpdateRolling(Request);
}

bool SndSynthTool::UpdateRolling(const SndContactRequest& Request)
{
    const SndSurfaceEntry* Entry = FindSurface(Request.SurfaceId);
    if (!Entry || !Rolling)
        return false;
    if (Filter && FilterHandle != -1)
    {
        Mixer->SetInputSetting(FilterHandle, 0, Entry->Mixer);
        Filter->SetCutoff(RollingCutoff(Request.Speed));
    }
    else
        Mixer->SetInputSetting(RollingHandle, 0, Entry->Mixer);
    Rolling->Update(Resource->Synth.RollingSetting, Request);
    return true;
}

bool SndSynthTool::StartScraping(const SndContactRequest& Request)
{
    if (!Scraping &&
        SndContactGenerator::Create(&Scraping, SynthFormat, Request.TextureId, Resource->Synth.MaxForce) != 0)
        return false;
    if (ScrapingHandle == -1 && Mixer)
        ScrapingHandle = Mixer->AddInput(Scraping, nullptr);
    if (ScrapingHandle == -1 || !FindSurface(Request.SurfaceId))
        return false;
    Scraping->Start(Resource->Synth.ScrapingSetting, Request);
    return UpdateScraping(Request);
}

bool SndSynthTool::UpdateScraping(const SndContactRequest& Request)
{
    const SndSurfaceEntry* Entry = FindSurface(Request.SurfaceId);
    if (!Entry || !Scraping)
        return false;
    Mixer->SetInputSetting(ScrapingHandle, 0, Entry->Mixer);
    Scraping->Update(Resource->Synth.ScrapingSetting, Request);
    return true;
}
