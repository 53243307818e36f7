#include "sound_engine/voice/SndSynthTool.h"

#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndSynthTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>

namespace
{

SndSoundTextureLookup GTextureLookup = nullptr;

// Every impact's noise fades by at least this much per second, so one
// without damping still ends.
constexpr float DecayFloor = 6.0f;
// How fast a stopped contact's noise dies away (per second): from full
// scale to below one step in about 50 ms.
constexpr float ContactRelease = 200.0f;
// The impact's noise is not shaped: the filters pass it through.
const SndImpactFilterParams Unfiltered{0, nullptr};

SndReal GainOf(const uint32_t* Setting)
{
    return Setting ? SndReal(Setting[0]) : SndRealOne;
}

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

bool SndSynthContact::Playing() const
{
    return Noise && Noise->IsActive();
}

void SndSynthTool::DeleteNodes()
{
    DeleteNode(ImpactSynth);
    DeleteNode(ImpactLevel);
    DeleteNode(Layer);
    for (SndSynthContact* Contact : {&Rolling, &Scraping})
    {
        DeleteNode(Contact->Noise);
        DeleteNode(Contact->Level);
        Contact->Handle = -1;
    }
    DeleteNode(Filter);
    DeleteNode(Mixer);
    DeleteNode(Bus);
    DeleteNode(Pitch);
    DeleteNode(Gain);
    DeleteNode(FadeNode);
    ImpactHandle = LayerHandle = RollingIntoFilter = -1;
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
                       SndMixBus::Create(&Mixer, SynthFormat) == 0 && FadeNode->AttachInput(Gain) == 0 &&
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
    SndNode* Order[] = {Rolling.Noise, Rolling.Level, Scraping.Noise, Scraping.Level, ImpactSynth, ImpactLevel,
                        Layer,         Filter,        Mixer,          Bus,            Pitch,       Gain,
                        FadeNode};
    for (SndNode* Node : Order)
        if (Node)
            Node->Pause();
}

void SndSynthTool::Resume()
{
    SndNode* Order[] = {Rolling.Noise, Rolling.Level, Scraping.Noise, Scraping.Level, ImpactSynth, ImpactLevel,
                        Layer,         Filter,        Mixer,          Bus,            Pitch,       Gain,
                        FadeNode};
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

// A tool finishes once something has sounded and none of its generators
// still plays, even while the fade stage would run on.
bool SndSynthTool::HasFinished() const
{
    const bool Used = ImpactHandle != -1 || LayerHandle != -1 || Rolling.Handle != -1 || Scraping.Handle != -1;
    if (Used && !ImpactPlaying() && !RollingPlaying() && !ScrapingPlaying())
        return true;
    return FadeNode && FadeNode->HasEnded();
}

bool SndSynthTool::ImpactPlaying() const
{
    return (ImpactSynth && !ImpactSynth->IsFinished()) || (Layer && Layer->IsActive());
}

bool SndSynthTool::RollingPlaying() const
{
    return Rolling.Playing();
}

bool SndSynthTool::ScrapingPlaying() const
{
    return Scraping.Playing();
}

void SndSynthTool::ResetImpact()
{
    if (ImpactSynth)
        ImpactSynth->Reset();
    if (Layer)
        Layer->Stop();
}

namespace
{

void StopContact(SndSynthContact& Contact)
{
    if (!Contact.Playing() || Contact.Stopping)
        return;
    // The noise carries on from its level and dies away by itself.
    Contact.Noise->Trigger(0.0f, -ContactRelease);
    Contact.Stopping = true;
    Contact.Target = -2.0f;
    Contact.Motion = 0;
}

} // namespace

void SndSynthTool::StopRolling()
{
    StopContact(Rolling);
}

void SndSynthTool::StopScraping()
{
    StopContact(Scraping);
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
    if (!ImpactSynth)
    {
        ImpactLevel = new SndGainStage;
        if (SndCreateImpactSynth(&ImpactSynth, SynthFormat) != 0 || !ImpactLevel->SetFormat(SynthFormat) ||
            ImpactLevel->AttachInput(ImpactSynth) != 0)
        {
            DeleteNode(ImpactSynth);
            DeleteNode(ImpactLevel);
            return false;
        }
    }
    if (WithLayer && !Layer && SndCreateImpactGenerator(&Layer, SynthFormat) != 0)
        return false;
    if (ImpactHandle == -1)
        ImpactHandle = Mixer->AddInput(ImpactLevel);
    if (WithLayer && LayerHandle == -1)
        LayerHandle = Bus->AddInput(Layer);
    if (ImpactHandle == -1 || (WithLayer && LayerHandle == -1))
        return false;
    ImpactLevel->SetGains(GainOf(Entry->Mixer), GainOf(Entry->Mixer));
    // A noise burst decaying by the damping with a click at its start
    // (the impact generator at frequency 0).
    ImpactSynth->SetParams(Amplitude * Amplitude, -(DecayFloor + std::max(0.0f, Damping)), 0.0f, 1.0f, &Unfiltered);
    if (WithLayer)
    {
        const float LayerGain = float(SndPiecewiseLinearConvert(SndReal(Record.LayerGain * 65536.0f))) / 65536.0f;
        const float Hertz = Record.LayerSettings[0] ? float(Record.LayerSettings[0]) : 440.0f;
        Layer->Start(LayerGain * Amplitude * Amplitude * Amplitude, Hertz);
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

bool SndSynthTool::EnsureContact(SndSynthContact& Contact, const SndContactRequest& Request, bool Filtered)
{
    if (!FindSurface(Request.SurfaceId) || !Mixer)
        return false;
    if (!Contact.Noise)
    {
        Contact.Noise = new SndNoiseSource;
        Contact.Level = new SndGainStage;
        if (!Contact.Noise->SetFormat(SynthFormat) || !Contact.Level->SetFormat(SynthFormat))
        {
            DeleteNode(Contact.Noise);
            DeleteNode(Contact.Level);
            return false;
        }
        float Second = 0;
        if (!SndLookUpSoundTexture(Request.TextureId, Contact.Factor, Second))
            Contact.Factor = 1.0f;
    }
    if (Filtered && !Filter && SndLowPassFilter::Create(&Filter, SynthFormat) != 0)
        return false;
    if (Filtered && RollingIntoFilter == -1)
        RollingIntoFilter = Filter->AttachInput(Contact.Noise) == 0 ? 0 : -1;
    if (Filtered && RollingIntoFilter == -1)
        return false;
    if (Contact.Handle == -1)
    {
        SndNode* Source = Filtered ? static_cast<SndNode*>(Filter) : Contact.Noise;
        if (Contact.Level->AttachInput(Source) != 0)
            return false;
        Contact.Handle = Mixer->AddInput(Contact.Level);
    }
    return Contact.Handle != -1;
}

bool SndSynthTool::UpdateContact(SndSynthContact& Contact, const SndContactRequest& Request)
{
    const SndSurfaceEntry* Entry = FindSurface(Request.SurfaceId);
    if (!Entry || !Contact.Noise)
        return false;
    const float MaxSpeed = Resource->Synth.MaxForce > 0 ? Resource->Synth.MaxForce : 1.0f;
    Contact.Motion = std::max(0.0f, Request.Speed);
    Contact.Target = std::min(Contact.Motion / MaxSpeed, 1.0f) * Contact.Factor;
    const SndReal Level = SndReal(float(GainOf(Entry->Mixer)) * Contact.Target);
    Contact.Level->SetGains(Level, Level);
    return true;
}

bool SndSynthTool::StartRolling(const SndContactRequest& Request)
{
    if (!EnsureContact(Rolling, Request, (Flags & SndSynthRollingFilter) != 0))
        return false;
    Rolling.Noise->Trigger(1.0f, 0.0f);
    Rolling.Stopping = false;
    return UpdateRolling(Request);
}

bool SndSynthTool::UpdateRolling(const SndContactRequest& Request)
{
    if (Filter && RollingIntoFilter != -1)
        Filter->SetCutoff(RollingCutoff(Request.Speed));
    return UpdateContact(Rolling, Request);
}

bool SndSynthTool::StartScraping(const SndContactRequest& Request)
{
    if (!EnsureContact(Scraping, Request, false))
        return false;
    Scraping.Noise->Trigger(1.0f, 0.0f);
    Scraping.Stopping = false;
    return UpdateScraping(Request);
}

bool SndSynthTool::UpdateScraping(const SndContactRequest& Request)
{
    return UpdateContact(Scraping, Request);
}
