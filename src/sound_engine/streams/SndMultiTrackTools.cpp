/*
 * Builds and runs the playback pipelines of multitrack voices, in a mixed and a positioned form.
 * In both, a stream source feeds the demultiplexer through SourceInput, and each track has a
 * decode chain followed by a gain stage. CMultiTrackTool joins those stages in a mixer and adds
 * pitch, gain and fade behind it, while CMultiTrack3DTool offers each track's stage as an output
 * of its own. TakeResource must come before Build, and the decoders are associated with the
 * demultiplexer only once all chains exist. A failed build releases everything it had made.
 */
#include "sound_engine/streams/SndMultiTrackTools.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{
// Takes the pointer by reference and clears it, so the release functions can run twice and the
// build functions can tell what still exists.
template <class T>
void DeleteTool(T*& Tool)
{
    delete Tool;
    Tool = nullptr;
}

constexpr SndReal LowestTrackVolume = -0x600000; // -96 dB

bool ValidCount(uint32_t Count)
{
    return Count >= SndMultiTrackMinTracks && Count <= SndMultiTrackMaxTracks;
}

SndFormat DecodedFormat(const SndMultiTrackFormat& Track)
{
    return SndFormat{1, Track.Bits, Track.Channels, Track.Rate};
}

_PrivateSoundParam Convert(const _SoundParam& Block, const _tdstBlockResourceMem* Resource)
{
    _PrivateSoundParam Private;
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Block, &Private, SndVoiceManager::GetPositionFormat(), Resource, -1);
    return Private;
}

void ReportPitch(const char* Text)
{
    SND_fn_vDisplayErrorEx(SndErrDynamicParameters, Text);
}
} // namespace

// One track whose Kind is not 3 is enough. The count has not been validated at this point, so the
// scan also stops at the maximum.
bool SndMultiTrackIsPositioned(const SndMultiTrackResource& Resource)
{
    for (uint32_t Track = 0; Track < Resource.TrackCount && Track < SndMultiTrackMaxTracks; ++Track)
        if (Resource.Tracks[Track].Kind != 3)
            return true;
    return false;
}

// ---- shared parts --------------------------------------------------------------------

CMultiTrackToolBase::CMultiTrackToolBase(uint32_t Outputs) : CSndVoiceTool(Outputs)
{
    // -1 means no link, because 0 is a real link number: it is the one Build expects.
    std::fill(std::begin(ItemLinks), std::end(ItemLinks), -1);
}

CMultiTrackToolBase::~CMultiTrackToolBase()
{
    Release();
}

// Takes things apart from the users to the used. Items let go of their chains and decoders of the
// demultiplexer before any of them is deleted; the demultiplexer goes before SourceInput, and that
// before the source it wraps. The loop covers the maximum rather than Tracks, and the function can
// be called again on an empty tool.
void CMultiTrackToolBase::Release()
{
    for (uint32_t Track = 0; Track < SndMultiTrackMaxTracks; ++Track)
    {
        if (Items[Track] && ItemLinks[Track] != -1)
            Items[Track]->DetachInput(ItemLinks[Track]);
        if (Chains[Track] && Chains[Track]->GetDecoder())
            Chains[Track]->GetDecoder()->Disconnect();
        DeleteTool(Items[Track]);
        DeleteTool(Chains[Track]);
        ItemLinks[Track] = -1;
    }
    DeleteTool(Demultiplexer);
    DeleteTool(SourceInput);
    DeleteTool(Current);
    DeleteTool(Next);
}

// Nothing is stored when the count is refused. The descriptor and resource are kept as members
// because the reopen and restart calls use them again.
bool CMultiTrackToolBase::TakeResource(const SndStreamDesc& NewDesc, const SndMultiTrackResource& NewResource)
{
    if (!ValidCount(NewResource.TrackCount))
        return false;
    Desc = NewDesc;
    Stream = NewResource;
    Resource = NewResource.Record;
    Tracks = NewResource.TrackCount;
    return true;
}

// A source or demultiplexer that already exists is used again, which is how SwitchToNext carries
// them over to the next resource.
bool CMultiTrackToolBase::BuildSource()
{
    if (!Current && SndCreateStreamSource(&Current, Desc, Stream.Name) != 0)
        Current = nullptr;
    if (!Current)
        return false;
    if (!Demultiplexer && SndCreateMultiTrackDemux(&Demultiplexer, Tracks) != 0)
        Demultiplexer = nullptr;
    // This also resets a demultiplexer in use and clears its readers, so AssociateTracks has to
    // follow once the chains are built.
    if (!Demultiplexer || !Demultiplexer->SetTrackCount(Tracks))
        return false;
    Demultiplexer->SetStreamSize(Desc.Size);
    // Connect refuses a second input, and the old SourceInput is deleted on the next line, so the
    // demultiplexer must let go of it first.
    Demultiplexer->Disconnect();
    DeleteTool(SourceInput);
    SourceInput = new SndByteInputOf<SndByteSource>(Current);
    return SourceInput && Demultiplexer->Connect(SourceInput) == 0;
}

// Reconfigures a chain that is there or creates one. The two paths signal success differently, 1
// for Reconfigure and 0 for creation, and both are brought to one bool here.
bool CMultiTrackToolBase::BuildChain(uint32_t Track, const SndFormat& Output)
{
    const SndMultiTrackFormat& Record = Stream.Tracks[Track];
    const SndDecoderResource Named{Stream.Record ? Stream.Record->Id : 0, Stream.Name};
    SndDecodeChain*& Chain = Chains[Track];
    bool Built;
    if (Chain)
    {
        // The old decoder is taken off its input before the chain is changed; the input is
        // connected again at the end.
        if (Chain->GetDecoder())
            Chain->GetDecoder()->Disconnect();
        Built = Chain->Reconfigure(Output, DecodedFormat(Record), Record.Coding, Named) == 1;
    }
    else
        Built = SndCreateDecodeChain(&Chain, Output, DecodedFormat(Record), Record.Coding, Named) == 0;
    return Built && Chain->ConnectInput(Demultiplexer) == 0;
}

// The decoder's address is the key by which the demultiplexer recognises who is reading. It must
// therefore be taken after the chains are built, and again whenever a chain is reconfigured.
void CMultiTrackToolBase::AssociateTracks()
{
    for (uint32_t Track = 0; Track < Tracks; ++Track)
        Demultiplexer->AssociateTrack(Chains[Track]->GetDecoder(), Track);
    // The multitrack channel's settings give each track its level (its mix
    // entry), as the channel's later level changes do.
    const SndLevelTable* Levels = SndFindTrackLevels(Stream.Channel);
    // The table may hold fewer levels than there are tracks; tracks beyond it are left as they
    // are.
    for (uint32_t Track = 0; Levels && Levels->Levels && Track < Tracks && Track < Levels->Count; ++Track)
        Chains[Track]->StartFade(0, 0, Levels->Levels[Track]);
}

// Adds the track's parameter volume and the resource's offset, in 64 bits so the sum cannot
// overflow, and keeps it between -96 dB and 0. For example -80 dB and -32 dB add up to -112 dB and
// become -96 dB, while a positive sum becomes 0. Chains not built yet are skipped, but their
// volume is recorded.
void CMultiTrackToolBase::ApplyTrackVolumes()
{
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        const int64_t Sum = int64_t(ParameterVolumes[Track]) + Stream.Tracks[Track].VolumeOffset;
        AppliedVolumes[Track] = SndReal(std::clamp<int64_t>(Sum, LowestTrackVolume, 0));
        _PrivateSoundParam Private;
        Private.Pitch = SndRealOne;
        Private.Volume = AppliedVolumes[Track];
        Private.Pan = 64;
        if (Chains[Track])
            Chains[Track]->SetParams(Private);
    }
}

void CMultiTrackToolBase::TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track,
                                         uint32_t Group)
{
    // Track is signed, so the test for negative values has to come before the cast. Calls for
    // another group's channel are ignored.
    if (Group != Stream.Channel || Track < 0 || uint32_t(Track) >= Tracks || !Chains[Track])
        return;
    Chains[Track]->StartFade(Duration, Curve, Level);
}

// When the next stream uses the same resource, the current source is opened for it and Next stays
// empty; SwitchToNext then keeps Current. Otherwise a second source is made ready in Next,
// replacing one prepared earlier.
int32_t CMultiTrackToolBase::PrepareNext(const SndStreamDesc& NextDesc, const SndMultiTrackResource& NextResource)
{
    if (!Current)
        return 0;
    if (NextDesc.Resource && NextDesc.Resource == Desc.Resource)
        return Current->Open(NextDesc) ? 1 : 0;
    DeleteTool(Next);
    return SndCreateStreamSource(&Next, NextDesc, NextResource.Name) == 0 ? 1 : 0;
}

// Works from the source downstream. While the demultiplexer is paused, its ReadBytes answers
// Paused and consumes nothing.
void CMultiTrackToolBase::PauseTracks()
{
    if (Current)
        Current->Pause();
    if (Demultiplexer)
        Demultiplexer->Pause();
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        if (Chains[Track])
            Chains[Track]->Pause();
        if (Items[Track])
            Items[Track]->Pause();
    }
}

void CMultiTrackToolBase::ResumeTracks()
{
    if (Current)
        Current->Resume();
    if (Demultiplexer)
        Demultiplexer->Resume();
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        if (Chains[Track])
            Chains[Track]->Resume();
        if (Items[Track])
            Items[Track]->Resume();
    }
}

// ---- the mixed tool ------------------------------------------------------------------

CMultiTrackTool::~CMultiTrackTool()
{
    // Must happen here, before the base destructor deletes the items that the mixer has as inputs.
    ReleaseMix();
}

// Cuts the links from the output back to the mixer before deleting anything. The items, chains and
// source are left alone, so the mix can be rebuilt on top of them.
void CMultiTrackTool::ReleaseMix()
{
    if (Output)
        Output->DetachInput(0);
    if (Gain)
        Gain->DetachInput(0);
    if (Pitch)
        Pitch->DetachInput(0);
    for (uint32_t Track = 0; Mixer && Track < SndMultiTrackMaxTracks; ++Track)
        if (MixerKeys[Track] != -1)
            Mixer->RemoveInput(MixerKeys[Track]);
    std::fill(std::begin(MixerKeys), std::end(MixerKeys), -1);
    DeleteTool(Output);
    DeleteTool(Gain);
    DeleteTool(Pitch);
    DeleteTool(Mixer);
}

// Built carries the first failure through the later steps, which are then skipped, and a single
// exit cleans up. Converted should already hold the voice's parameters, because they are applied
// to the new stages at the end.
bool CMultiTrackTool::Build()
{
    Rate = 0;
    // All chains deliver the highest rate found among the tracks, so that the mixer receives one
    // common format: tracks at 22050 and 44100 are mixed at 44100. If no track has a rate, the
    // build fails.
    for (uint32_t Track = 0; Track < Tracks; ++Track)
        Rate = std::max(Rate, Stream.Tracks[Track].Rate);
    const SndFormat Mixed{1, 16, Format.Channels, Rate};
    bool Built = Rate != 0 && BuildSource();
    for (uint32_t Track = 0; Built && Track < Tracks; ++Track)
        Built = BuildChain(Track, Mixed);
    for (uint32_t Track = 0; Built && Track < Tracks; ++Track)
    {
        SndGainStage*& Item = Items[Track];
        // An item kept from an earlier build may still be linked to its old chain, and is detached
        // before it is given a new format and input.
        if (Item && ItemLinks[Track] != -1)
            Item->DetachInput(ItemLinks[Track]);
        ItemLinks[Track] = -1;
        if (!Item)
            Item = new SndGainStage;
        Built = Item && Item->SetFormat(Mixed);
        if (Built)
        {
            Item->Reset();
            ItemLinks[Track] = Item->AttachInput(Chains[Track]->Output());
            Built = ItemLinks[Track] == 0;
        }
    }
    if (Built)
    {
        // A mix left from an earlier build is removed before new stages are stored in the same
        // pointers.
        ReleaseMix();
        Built = SndMixBus::Create(&Mixer, Mixed) == 0;
        for (uint32_t Track = 0; Built && Track < Tracks; ++Track)
        {
            MixerKeys[Track] = Mixer->AddInput(Items[Track]);
            Built = MixerKeys[Track] != -1;
        }
    }
    if (Built)
    {
        // The mixer works at Rate, whereas the stages behind it are set to the voice's own Format.
        Pitch = new SndQ12Resampler;
        Gain = new SndGainStage;
        Built = Pitch && Gain && SndCreateFadeTool(&Output, Format) == 0;
        Built = Built && Pitch->SetFormat(Format) && Gain->SetFormat(Format);
        Built = Built && Pitch->AttachInput(Mixer) == 0 && Gain->AttachInput(Pitch) == 0 &&
                Output->AttachInput(Gain) == 0;
    }
    if (!Built)
    {
        // The mix goes first because the mixer still refers to the items that Release deletes.
        ReleaseMix();
        Release();
        return false;
    }
    AssociateTracks();
    ApplyVolumeAndPan();
    // The voice's volume already acts on the whole mix through Gain. The tracks' own share is
    // therefore 0 here, which leaves only the offsets of the resource.
    std::fill(std::begin(ParameterVolumes), std::end(ParameterVolumes), 0);
    ApplyTrackVolumes();
    return true;
}

// Can be called before the stages exist: SetParameters then only stores the values, and Build
// calls this again.
void CMultiTrackTool::ApplyVolumeAndPan()
{
    if (Pitch)
        Pitch->SetPitch(Converted.Pitch);
    if (!Gain)
        return;
    SndReal Left = 0, Right = 0;
    SndToolGains(Converted, Format.Channels, LastAngle, Left, Right);
    Gain->SetGains(Left, Right);
}

void CMultiTrackTool::SetParameters(const _SoundParam& Block, uint32_t)
{
    Converted = Convert(Block, Resource);
    // Only pitches above 1.0 are changed: 1.5 becomes 1.0, while 0.5 is used as it is.
    if (Converted.Pitch > SndRealOne)
    {
        ReportPitch("Pitch factor cannot be greater than 1.0 for MultiTrack resources.\nPitch ratio will be clamp to "
                    "1.0)");
        Converted.Pitch = SndRealOne;
    }
    ApplyVolumeAndPan();
}

void CMultiTrackTool::Pause()
{
    PauseTracks();
    for (SndNode* Node : {static_cast<SndNode*>(Mixer), static_cast<SndNode*>(Pitch), static_cast<SndNode*>(Gain),
                          static_cast<SndNode*>(Output)})
        if (Node)
            Node->Pause();
}

void CMultiTrackTool::Resume()
{
    ResumeTracks();
    for (SndNode* Node : {static_cast<SndNode*>(Mixer), static_cast<SndNode*>(Pitch), static_cast<SndNode*>(Gain),
                          static_cast<SndNode*>(Output)})
        if (Node)
            Node->Resume();
}

void CMultiTrackTool::Fade(SndReal Duration, int32_t Curve, SndReal Target)
{
    if (Output)
        Output->StartFade(Duration, Curve, Target);
}

void CMultiTrackTool::SetFadeRecord(const int32_t* Record)
{
    if (Output && Record)
        Output->SetFadeState(Record);
}

// The record is four words long and is all zeros while there is no output stage.
void CMultiTrackTool::GetLevelRecord(int32_t* Record) const
{
    if (!Record)
        return;
    std::fill(Record, Record + 4, 0);
    if (Output)
        Output->GetFadeState(Record);
}

// The first track's chain gives the time for the whole voice. The result is -1 when there is no
// such chain.
float CMultiTrackTool::PlayTime() const
{
    return Tracks && Chains[0] ? Chains[0]->GetTime() : -1.0f;
}

// Averages the gains of the track chains and multiplies the mean by the gain of the common stage,
// in 16.16. Tracks at 1.0 and 0.5 give 0xC000, and a stage at 0.5 makes that 0x6000, or 0.375. The
// fade in Output is not included.
void CMultiTrackTool::GetGains(SndReal& Left, SndReal& Right) const
{
    int64_t SumLeft = 0, SumRight = 0;
    uint32_t Counted = 0;
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        if (!Chains[Track])
            continue;
        SndReal TrackLeft = 0, TrackRight = 0;
        Chains[Track]->GetGains(TrackLeft, TrackRight);
        SumLeft += TrackLeft;
        SumRight += TrackRight;
        ++Counted;
    }
    const SndReal MeanLeft = Counted ? SndReal(SumLeft / Counted) : SndRealOne;
    const SndReal MeanRight = Counted ? SndReal(SumRight / Counted) : SndRealOne;
    SndReal StageLeft = SndRealOne, StageRight = SndRealOne;
    if (Gain)
        Gain->GetGains(StageLeft, StageRight);
    Left = SndReal((int64_t(MeanLeft) * StageLeft) >> 16);
    Right = SndReal((int64_t(MeanRight) * StageRight) >> 16);
}

SndNode* CMultiTrackTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? Output : nullptr;
}

int32_t CMultiTrackTool::SwitchToNext(const SndStreamDesc& NextDesc, const SndMultiTrackResource& NextResource)
{
    // Take the pipeline apart; the chains and items are kept for the new
    // resource's tracks.
    ReleaseMix();
    // Tracks is still the old count here, so this reaches the chains of the resource that is
    // ending.
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        if (Items[Track] && ItemLinks[Track] != -1)
            Items[Track]->DetachInput(ItemLinks[Track]);
        ItemLinks[Track] = -1;
        if (Chains[Track] && Chains[Track]->GetDecoder())
        {
            // Done while the old decoder pointer is still valid, since Build may reconfigure the
            // chain.
            if (Demultiplexer)
                Demultiplexer->DissociateTrack(Chains[Track]->GetDecoder());
            Chains[Track]->GetDecoder()->Disconnect();
        }
    }
    if (Demultiplexer)
    {
        Demultiplexer->Disconnect();
        Demultiplexer->Reset();
    }
    // Without a prepared source the current one is kept, as PrepareNext arranges for the same
    // resource. SourceInput wraps the old source and has to go before it.
    if (Next)
    {
        DeleteTool(SourceInput);
        DeleteTool(Current);
        Current = Next;
        Next = nullptr;
    }
    const uint32_t OldTracks = Tracks;
    // On failure the tool is left empty, with no pipeline to fall back to.
    if (!Current || !ValidCount(NextResource.TrackCount) || !Current->Rebind(NextDesc, NextResource.Name))
    {
        Release();
        return 0;
    }
    // A resource with fewer tracks drops the chains it does not use.
    for (uint32_t Track = NextResource.TrackCount; Track < OldTracks; ++Track)
    {
        DeleteTool(Items[Track]);
        DeleteTool(Chains[Track]);
    }
    // The count was checked above, so this cannot be refused. It has to come before Build, which
    // works from the stored values.
    TakeResource(NextDesc, NextResource);
    return Build() ? 1 : 0;
}

// ---- the positioned tool -------------------------------------------------------------

bool CMultiTrack3DTool::Build(const SndFormat* Formats)
{
    // There is no common mix, so each track keeps its own format and ends at its own item. A null
    // Formats reuses the formats stored by an earlier build.
    bool Built = BuildSource();
    for (uint32_t Track = 0; Built && Track < Tracks; ++Track)
    {
        TrackFormats[Track] = Formats ? Formats[Track] : TrackFormats[Track];
        Built = BuildChain(Track, TrackFormats[Track]);
        SndGainStage*& Item = Items[Track];
        if (Built && Item && ItemLinks[Track] != -1)
            Item->DetachInput(ItemLinks[Track]);
        ItemLinks[Track] = -1;
        if (Built && !Item)
            Item = new SndGainStage;
        Built = Built && Item && Item->SetFormat(TrackFormats[Track]);
        if (Built)
        {
            Item->Reset();
            ItemLinks[Track] = Item->AttachInput(Chains[Track]->Output());
            Built = ItemLinks[Track] == 0;
        }
    }
    if (!Built)
    {
        Release();
        return false;
    }
    AssociateTracks();
    // The parameter volumes are kept here, unlike in the mixed tool, because ApplyParameters
    // stores them per track, possibly before this build.
    ApplyTrackVolumes();
    return true;
}

// Only the volume is taken over. Another pitch than 1.0 is reported and then has no effect, since
// ApplyTrackVolumes gives the chains a pitch of 1.0.
void CMultiTrack3DTool::ApplyParameters(const _SoundParam& Block, uint32_t Track, const char* What)
{
    if (Track >= Tracks)
        return;
    _PrivateSoundParam Converted = Convert(Block, Resource);
    if (Converted.Pitch != SndRealOne)
    {
        char Text[160];
        std::snprintf(Text, sizeof(Text),
                      "Pitch factor cannot be different from 1.0 for %s.\nPitch ratio will be clamp to 1.0)", What);
        ReportPitch(Text);
    }
    ParameterVolumes[Track] = Converted.Volume;
    ApplyTrackVolumes();
}

void CMultiTrack3DTool::SetParameters(const _SoundParam& Block, uint32_t Track)
{
    ApplyParameters(Block, Track, "MultiTrack resources");
}

void CMultiTrack3DTool::Pause()
{
    PauseTracks();
}

void CMultiTrack3DTool::Resume()
{
    ResumeTracks();
}

// Gives the smallest time among the tracks still playing; -2 marks a finished track and is passed
// over. Times of 3.5, -2 and 2.0 give 2.0, all at -2 give -2, and no usable time gives -1.
float CMultiTrack3DTool::PlayTime() const
{
    float Smallest = -1.0f;
    bool AllFinished = Tracks != 0;
    for (uint32_t Track = 0; Track < Tracks; ++Track)
    {
        const float Time = Chains[Track] ? Chains[Track]->GetTime() : -1.0f;
        if (Time == -2.0f)
            continue;
        AllFinished = false;
        if (Time >= 0.0f && (Smallest < 0.0f || Time < Smallest))
            Smallest = Time;
    }
    return AllFinished ? -2.0f : Smallest;
}

// All items must have ended. Missing items do not hold the result back, but a tool without tracks
// does not count as finished.
bool CMultiTrack3DTool::HasFinished() const
{
    for (uint32_t Track = 0; Track < Tracks; ++Track)
        if (Items[Track] && !Items[Track]->HasEnded())
            return false;
    return Tracks != 0;
}

void CMultiTrack3DTool::GetTrackGains(uint32_t Track, SndReal& Left, SndReal& Right) const
{
    Left = Right = SndRealOne;
    if (Track < Tracks && Chains[Track])
        Chains[Track]->GetGains(Left, Right);
}

// One pair of gains cannot describe separate outputs, so the first track's is given.
void CMultiTrack3DTool::GetGains(SndReal& Left, SndReal& Right) const
{
    GetTrackGains(0, Left, Right);
}

// This tool has no common fade stage, so the record is always zeros.
void CMultiTrack3DTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}

SndNode* CMultiTrack3DTool::OutputNode(uint32_t Index) const
{
    return Index < Tracks ? Items[Index] : nullptr;
}

int32_t CMultiTrack3DTool::ReopenSource()
{
    return Current && Current->Open(Desc) ? 1 : 0;
}

// The demultiplexer forgets header, table and queued bytes first, so that it takes the rebound
// source's first bytes as a header. The decoders stay associated; RestartTrack renews them one by
// one.
int32_t CMultiTrack3DTool::RestartStream()
{
    if (!Current || !Demultiplexer)
        return 0;
    Demultiplexer->Restart();
    return Current->Rebind(Desc, Stream.Name) ? 1 : 0;
}

// Renews the decoder and links of one track while the others play on. The track's queue in the
// demultiplexer is not touched.
int32_t CMultiTrack3DTool::RestartTrack(uint32_t Track)
{
    if (Track >= Tracks || !Chains[Track] || !Items[Track] || !Demultiplexer)
        return 0;
    TSndDecoder* Old = Chains[Track]->GetDecoder();
    // BuildChain may give the chain another decoder, and AssociateTrack refuses a track that still
    // has a reader, so the old one is removed first.
    Demultiplexer->DissociateTrack(Old);
    if (ItemLinks[Track] != -1)
        Items[Track]->DetachInput(ItemLinks[Track]);
    ItemLinks[Track] = -1;
    Items[Track]->Reset();
    bool Built = BuildChain(Track, TrackFormats[Track]) && Items[Track]->SetFormat(TrackFormats[Track]);
    if (Built)
    {
        ItemLinks[Track] = Items[Track]->AttachInput(Chains[Track]->Output());
        Built = ItemLinks[Track] == 0 && Demultiplexer->AssociateTrack(Chains[Track]->GetDecoder(), Track) == 1;
    }
    if (!Built)
    {
        // A failure here gives up the whole tool, not just this track.
        Release();
        return 0;
    }
    ApplyTrackVolumes();
    return 1;
}

// ---- creation ------------------------------------------------------------------------

int32_t SndCreateMultiTrackTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat& Output,
                                const SndMultiTrackResource& Resource, const _SoundParam* Params)
{
    // Out is written only on success, so a caller's pointer is unchanged after -1.
    if (!Out || !Resource.Record || !ValidCount(Resource.TrackCount))
        return -1;
    auto* Tool = new CMultiTrackTool;
    if (!Tool)
        return -1;
    if (!Tool->SetFormat(Output) || !Tool->TakeResource(Desc, Resource))
    {
        delete Tool;
        return -1;
    }
    // Set before Build so that the new stages start with these values instead of changing after
    // the start.
    if (Params)
        Tool->SetParameters(*Params, 0);
    if (!Tool->Build())
    {
        delete Tool;
        return -1;
    }
    *Out = Tool;
    return 0;
}

int32_t SndCreateMultiTrack3DTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat* Formats,
                                  const SndMultiTrackResource& Resource, const _SoundParam* Params)
{
    // Formats is required here and must hold one entry per track, as must Params when it is given.
    if (!Out || !Formats || !Resource.Record || !ValidCount(Resource.TrackCount))
        return -1;
    auto* Tool = new CMultiTrack3DTool(Resource.TrackCount);
    if (!Tool)
        return -1;
    bool Made = Tool->TakeResource(Desc, Resource);
    // All formats are checked before any source or chain is created.
    for (uint32_t Track = 0; Made && Track < Resource.TrackCount; ++Track)
        Made = Tool->FormatIsValid(Formats[Track]);
    // The chains do not exist yet; the volumes are stored now and reach them when Build applies
    // the track volumes.
    if (Made && Params)
        for (uint32_t Track = 0; Track < Resource.TrackCount; ++Track)
            Tool->ApplyParameters(Params[Track], Track, "MultiTrack 3D resources");
    if (!Made || !Tool->Build(Formats))
    {
        delete Tool;
        return -1;
    }
    *Out = Tool;
    return 0;
}
