/*
 * Synthesises and filters mono 16-bit sound. SndImpactSynth mixes a filtered noise burst with a
 * short decaying tone, SndBusManager groups voices that share a mode set onto one resonator bank,
 * and SndLowPassFilter smooths a single input. SetFormat comes first: it builds the inner nodes of
 * the synth and the manager, and the tools' calculations divide by its rate. Blocks are then
 * pulled with Read, which also moves the sounds towards their end, so the finished tests change
 * only while someone reads.
 */
#include "sound_engine/streams/SndSynthTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double Pi = 3.14159265358979323846;

// The rate must not be 0 because later calculations divide by it.
bool IsMonoPcm(const SndFormat& Format)
{
    return Format.Tag == 1 && Format.Bits == 16 && Format.Channels == 1 && Format.Frequency != 0;
}

// Clearing the pointer lets the owner run its clean-up again, as SetFormat and the destructor of
// SndImpactSynth both do.
template <class T>
void DeleteTool(T*& Tool)
{
    delete Tool;
    Tool = nullptr;
}

// Makes a tool and gives it its format: 0, or -1 with nothing made.
template <class T>
int32_t MakeTool(T** Out, const SndFormat& Format)
{
    if (!Out)
        return -1;
    auto* Made = new T;
    // SetFormat can build inner nodes, so its failure means an unusable tool; deleting it releases
    // what was built, and Out is not written.
    if (!Made || !Made->SetFormat(Format))
    {
        delete Made;
        return -1;
    }
    *Out = Made;
    return 0;
}

// A mixing tool's read: its mixer's frames, silence written as zeros.
int32_t ReadMixer(int32_t State, SndMixBus* Mixer, const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (!Mixer)
        return SndReadError;
    const int32_t Code = Mixer->Read(Request, Produced);
    // Silence may come without written samples, so the buffer is cleared here; one sample per
    // frame is enough because the tools are mono. The code still says no data.
    if (Code == SndReadNoData)
        std::memset(Request.Buffer, 0, size_t(Request.Frames) * sizeof(int16_t));
    return Code;
}

// The click's level, a x 163,835, goes past 16 bits above a = 0.2: it saturates.
int16_t ClickSample(float Level)
{
    return int16_t(std::clamp(std::trunc(Level * 163835.0f), -32768.0f, 32767.0f));
}
} // namespace

// ---- impact generator -------------------------------------------------------------

int32_t SndImpactGenerator::SetFormat(const SndFormat& NewFormat)
{
    return IsMonoPcm(NewFormat) ? SndNode::SetFormat(NewFormat) : 0;
}

// An amplitude of 0.001 or less stops a sound in progress. A frequency of 0 makes Omega 0, which
// selects the click in Read instead of the tone.
void SndImpactGenerator::Start(float NewAmplitude, float Frequency)
{
    Active = NewAmplitude > 0.001f;
    if (!Active)
        return;
    Omega = float(2.0 * Pi) * Frequency;
    DecayRate = -Omega;
    SampleCount = 0;
    Amplitude = NewAmplitude;
    // With equal decay and angular frequency, sin(wt) * exp(-wt) peaks at wt = pi/4 with about
    // 0.322. Dividing by that puts the peak at the wanted amplitude: 0.5 gives a scale near 50,818
    // and a peak near 16,383.
    Scale = float(NewAmplitude / (std::sin(Pi / 4) * std::exp(-Pi / 4)) * 32767.0);
}

int32_t SndImpactGenerator::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    Produced = Request.Frames;
    if (!Active)
        return SndReadNoData;
    const float Rate = float(Format.Frequency);
    for (uint32_t Index = 0; Index < Request.Frames; ++Index)
    {
        // Once the sound ends inside a block, the rest of the block is filled with zeros.
        if (!Active)
        {
            Request.Buffer[Index] = 0;
            continue;
        }
        if (Omega != 0.0f)
        {
            const float Time = float(SampleCount) / Rate;
            const float Envelope = Scale * std::exp(DecayRate * Time);
            // The envelope decides the end, not the sample, since the sine itself passes through
            // zero. At amplitude 0.5 and 200 Hz this happens after about 5.9 ms.
            if (Envelope < 32.0f)
            {
                Active = false;
                SampleCount = 0;
                Request.Buffer[Index] = 0;
                continue;
            }
            Request.Buffer[Index] = int16_t(std::clamp(std::trunc(std::sin(Omega * Time) * Envelope), -32768.0f, 32767.0f));
        }
        else
        {
            // The click is five positive samples, counts 0 to 4, then six negative ones, counts 5
            // to 10; the last is written before the click ends.
            Request.Buffer[Index] = SampleCount < 5 ? ClickSample(Amplitude) : ClickSample(-Amplitude);
            if (SampleCount >= 10)
                Active = false;
        }
        ++SampleCount;
    }
    // The click's last sample still raised the count, so it is cleared once more after the loop.
    if (!Active)
        SampleCount = 0;
    return SndReadData;
}

float SndImpactGenerator::PlayTime() const
{
    return Active && Format.Frequency ? float(SampleCount) / float(Format.Frequency) : -1.0f;
}

int32_t SndCreateImpactGenerator(SndImpactGenerator** Out, const SndFormat& Format)
{
    return MakeTool(Out, Format);
}

// ---- impact synthesiser ----------------------------------------------------------

SndImpactSynth::~SndImpactSynth()
{
    DeleteTools();
}

void SndImpactSynth::DeleteTools()
{
    // The mixer first: it holds its inputs by pointer only.
    DeleteTool(Mixer);
    DeleteTool(Gain);
    DeleteTool(Second);
    DeleteTool(First);
    DeleteTool(Noise);
    DeleteTool(Generator);
}

// Builds the chain noise, first filter, second filter, gain, mixer, with the tone generator as the
// mixer's other input. Nodes from an earlier call are discarded, and if any step fails everything
// is deleted and 0 returned.
int32_t SndImpactSynth::SetFormat(const SndFormat& NewFormat)
{
    if (!IsMonoPcm(NewFormat) || !SndNode::SetFormat(NewFormat))
        return 0;
    DeleteTools();
    Noise = new SndNoiseSource;
    First = new SndAllPoleFilter;
    Second = new SndAllPoleFilter;
    Gain = new SndGainStage;
    const bool Made = Noise && First && Second && Gain && Noise->SetFormat(NewFormat) && First->SetFormat(NewFormat) &&
                      Second->SetFormat(NewFormat) && Gain->SetFormat(NewFormat) &&
                      SndCreateImpactGenerator(&Generator, NewFormat) == 0 && SndMixBus::Create(&Mixer, NewFormat) == 0;
    const bool Connected = Made && First->AttachInput(Noise) == 0 && Second->AttachInput(First) == 0 &&
                           Gain->AttachInput(Second) == 0 && Mixer->AddInput(Gain) != -1 &&
                           Mixer->AddInput(Generator) != -1;
    if (!Connected)
    {
        DeleteTools();
        return 0;
    }
    return 1;
}

// Starts one impact. An amplitude below 0.001, missing filter parameters or a synth without a
// format leave the current sound alone. The mixer stands for all the nodes in that test, as they
// are made and deleted together.
void SndImpactSynth::SetParams(float Amplitude, float NoiseDecay, float Frequency, float GainValue,
                               const SndImpactFilterParams* Filters)
{
    if (!Filters || Amplitude < 0.001f || !Mixer)
        return;
    // 16.16 fixed point, so 0.5 becomes 32,768. This gain reaches only the noise path; the tone
    // goes straight to the mixer.
    const SndReal Linear = SndReal(GainValue * 65536.0f);
    Gain->SetGains(Linear, Linear);
    // Both filters get the same coefficients, so the noise is shaped twice. Setting them clears
    // their histories, while a noise burst still sounding is added to by the trigger.
    First->SetFilter(Filters->Order, Filters->Coefficients);
    Second->SetFilter(Filters->Order, Filters->Coefficients);
    Noise->Trigger(Amplitude, NoiseDecay);
    Generator->Start(Amplitude, Frequency);
}

void SndImpactSynth::Reset()
{
    SndNode::Reset();
    for (SndNode* Tool : {static_cast<SndNode*>(Noise), static_cast<SndNode*>(First), static_cast<SndNode*>(Second),
                          static_cast<SndNode*>(Gain), static_cast<SndNode*>(Generator), static_cast<SndNode*>(Mixer)})
        if (Tool)
            Tool->Reset();
    if (Generator)
        Generator->Stop();
    // The noise was made inactive above, so this trigger adds to nothing: it stays silent and its
    // decay is cleared.
    if (Noise)
        Noise->Trigger(0.0f, 0.0f);
}

int32_t SndImpactSynth::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    return ReadMixer(State, Mixer, Request, Produced);
}

// Looks at the two sound sources only, not at the filters. Noise triggered with a decay of 0 or
// more holds its level and so does not finish by itself.
bool SndImpactSynth::IsFinished() const
{
    return (!Generator || !Generator->IsActive()) && (!Noise || !Noise->IsActive());
}

// The mixer is left out: ReadMixer answers from the synth's own state before it would reach the
// mixer.
void SndImpactSynth::Pause()
{
    SndNode::Pause();
    for (SndNode* Tool : {static_cast<SndNode*>(Noise), static_cast<SndNode*>(First), static_cast<SndNode*>(Second),
                          static_cast<SndNode*>(Gain), static_cast<SndNode*>(Generator)})
        if (Tool)
            Tool->Pause();
}

void SndImpactSynth::Resume()
{
    SndNode::Resume();
    for (SndNode* Tool : {static_cast<SndNode*>(Noise), static_cast<SndNode*>(First), static_cast<SndNode*>(Second),
                          static_cast<SndNode*>(Gain), static_cast<SndNode*>(Generator)})
        if (Tool)
            Tool->Resume();
}

int32_t SndCreateImpactSynth(SndImpactSynth** Out, const SndFormat& Format)
{
    return MakeTool(Out, Format);
}

// ---- resonator buses ----------------------------------------------------------------

SndBusManager::~SndBusManager()
{
    // The main mixer goes before the banks it reads, and each bus mixer before its bank. Only the
    // list entries of the voices are freed; the voice nodes belong to whoever registered them.
    delete Mixer;
    while (First)
    {
        FBus* Next = First->Next;
        while (First->First)
        {
            FVoice* Following = First->First->Next;
            SND_fn_vFreeSnd(First->First);
            First->First = Following;
        }
        delete First->Mixer;
        delete First->Bank;
        SND_fn_vFreeSnd(First);
        First = Next;
    }
}

int32_t SndBusManager::SetFormat(const SndFormat& NewFormat)
{
    // A second format is refused before the base class sees it, since existing buses were made
    // with the first.
    if (!IsMonoPcm(NewFormat) || Mixer || !SndNode::SetFormat(NewFormat))
        return 0;
    return SndMixBus::Create(&Mixer, NewFormat) == 0 ? 1 : 0;
}

// Prefers a bus in use with this key, then the first empty one, then a new one. The count is part
// of the match because a bus without voices is free for any key. A null key is a key like any
// other here.
SndBusManager::FBus* SndBusManager::BusFor(const SndResonatorModeSet* Key)
{
    FBus* Empty = nullptr;
    FBus* Last = nullptr;
    for (FBus* Bus = First; Bus; Bus = Bus->Next)
    {
        if (Bus->Key == Key && Bus->Count)
            return Bus;
        if (!Bus->Count && !Empty)
            Empty = Bus;
        Last = Bus;
    }
    if (Empty)
    {
        Empty->Key = Key;
        return Empty;
    }
    void* Block = SND_fn_pvMallocSnd(sizeof(FBus));
    if (!Block)
        return nullptr;
    auto* Bus = new (Block) FBus;
    Bus->Key = Key;
    Bus->Bank = new SndResonatorBank;
    // The bus runs from its mixer through its bank into the main mixer. Joining the main mixer is
    // the last step, so a bus that fails can be deleted without the main mixer pointing to it.
    const bool Made = SndMixBus::Create(&Bus->Mixer, Format) == 0 && Bus->Bank && Bus->Bank->SetFormat(Format) &&
                      Bus->Bank->AttachInput(Bus->Mixer) == 0 && Mixer->AddInput(Bus->Bank) != -1;
    if (!Made)
    {
        delete Bus->Mixer;
        delete Bus->Bank;
        SND_fn_vFreeSnd(Block);
        return nullptr;
    }
    (Last ? Last->Next : First) = Bus;
    ++Buses;
    return Bus;
}

// Joins the mixer before touching the list, so on failure the bus is unchanged and the entry
// remains the caller's to free. The connection number is kept because removal needs it.
bool SndBusManager::Connect(FBus& Bus, FVoice* Entry)
{
    Entry->Connection = Bus.Mixer->AddInput(Entry->Voice);
    if (Entry->Connection == -1)
        return false;
    Entry->Next = Bus.First;
    Bus.First = Entry;
    ++Bus.Count;
    return true;
}

// Puts a voice of the manager's exact format on the bus for its key and returns its id, or -1. The
// bank's modes are not set here; MoveVoiceToBus does that.
int32_t SndBusManager::RegisterVoice(SndNode* Voice, const SndResonatorModeSet* Key)
{
    if (!Voice || !Mixer)
        return -1;
    const SndFormat& Given = Voice->GetFormat();
    if (Given.Tag != Format.Tag || Given.Bits != Format.Bits || Given.Channels != Format.Channels ||
        Given.Frequency != Format.Frequency)
        return -1;
    FBus* Bus = BusFor(Key);
    auto* Entry = static_cast<FVoice*>(SND_fn_pvMallocSnd(sizeof(FVoice)));
    if (!Bus || !Entry)
    {
        SND_fn_vFreeSnd(Entry);
        return -1;
    }
    *Entry = FVoice{Voice, NextVoiceId, -1, nullptr};
    if (!Connect(*Bus, Entry))
    {
        SND_fn_vFreeSnd(Entry);
        return -1;
    }
    ++Voices;
    // The id advances only on success, so a failed registration uses none up.
    return NextVoiceId++;
}

void SndBusManager::MoveVoiceToBus(int32_t VoiceId, float Gain, const SndResonatorModeSet* Key)
{
    FBus* Home = nullptr;
    FVoice** Link = nullptr;
    for (FBus* Bus = First; Bus && !Home; Bus = Bus->Next)
        for (FVoice** At = &Bus->First; *At; At = &(*At)->Next)
            if ((*At)->Id == VoiceId)
            {
                Home = Bus;
                Link = At;
                break;
            }
    if (!Home)
        return;
    FBus* Target = Home;
    if (Home->Key != Key)
    {
        FVoice* Entry = *Link;
        Home->Mixer->RemoveInput(Entry->Connection);
        *Link = Entry->Next;
        // An emptied bus loses its key and can be reused, even for this move: a voice alone on the
        // first bus gets that bus back under its new key.
        if (--Home->Count == 0)
            Home->Key = nullptr;
        Target = BusFor(Key);
        if (!Target || !Connect(*Target, Entry))
        {
            // No bus could take it: the voice leaves the manager.
            SND_fn_vFreeSnd(Entry);
            --Voices;
            return;
        }
    }
    // Runs even when the voice stays where it is, so the gain can change without a move. The gain
    // belongs to the bus, so the last call sets it for all voices there.
    if (Key)
        Target->Bank->SetModes(Gain, Key->Modes, Key->Count);
}

// Buses are appended and stay until the destructor, so a bus keeps its index.
int32_t SndBusManager::BusOf(int32_t VoiceId) const
{
    int32_t Index = 0;
    for (const FBus* Bus = First; Bus; Bus = Bus->Next, ++Index)
        for (const FVoice* At = Bus->First; At; At = At->Next)
            if (At->Id == VoiceId)
                return Index;
    return -1;
}

// A bank reports silence only after a read has found it so; a new bus therefore counts as sounding
// until then. Without buses the answer is true.
bool SndBusManager::IsFinished() const
{
    for (const FBus* Bus = First; Bus; Bus = Bus->Next)
        if (!Bus->Bank->IsSilent())
            return false;
    return true;
}

int32_t SndBusManager::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    return ReadMixer(State, Mixer, Request, Produced);
}

int32_t SndCreateResonatorBusManager(SndBusManager** Out, const SndFormat& Format)
{
    return MakeTool(Out, Format);
}

// ---- low-pass filter ----------------------------------------------------------------

int32_t SndLowPassFilter::Create(SndLowPassFilter** Out, const SndFormat& Format)
{
    return MakeTool(Out, Format);
}

SndLowPassFilter::~SndLowPassFilter() = default;

int32_t SndLowPassFilter::SetFormat(const SndFormat& NewFormat)
{
    return IsMonoPcm(NewFormat) ? SndNode::SetFormat(NewFormat) : 0;
}

void SndLowPassFilter::SetCutoff(float Hertz)
{
    // Without a rate nothing is stored, so the same cutoff can be set again once the format is
    // known.
    if (Hertz == Cutoff || !Format.Frequency)
        return;
    Cutoff = Hertz;
    ++Updates;
    // Second-order Butterworth low-pass by the bilinear transform, with gain 1 at 0 Hz. The cutoff
    // should lie between 0 and half the rate, where the tangent is positive and finite. At a
    // quarter of the rate K is 1, giving B0 near 0.293, B1 near 0.586, A1 of 0 and A2 near 0.172.
    const double K = std::tan(Pi * double(Hertz) / double(Format.Frequency));
    const double C = 1.0 / (1.0 + std::sqrt(2.0) * K + K * K);
    B0 = B2 = float(K * K * C);
    B1 = 2.0f * B0;
    A1 = float(2.0 * (K * K - 1.0) * C);
    A2 = float((1.0 - std::sqrt(2.0) * K + K * K) * C);
}

int32_t SndLowPassFilter::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    uint32_t Got = 0;
    const int32_t Code = ReadInput(Request.Frames, Got);
    // Silence is written out as zeros, and the filter's past values wait unchanged for the next
    // data.
    if (Code == SndReadNoData || Code == SndReadError)
    {
        Produced = Got;
        if (Code == SndReadNoData)
            std::memset(Request.Buffer, 0, size_t(Request.Frames) * sizeof(int16_t));
        return Code;
    }
    if (Code != SndReadData)
        return Code;
    for (uint32_t Index = 0; Index < Got; ++Index)
    {
        const float X = float(ReadBuffer[Index]);
        const float Y = B0 * X + B1 * X1 + B2 * X2 - A1 * Y1 - A2 * Y2;
        // Older values move first, or they would be overwritten. Y is kept unclamped so that
        // saturation does not enter the feedback, and the past values outlast a cutoff change, so
        // the filter runs on without a restart.
        X2 = X1;
        X1 = X;
        Y2 = Y1;
        Y1 = Y;
        Request.Buffer[Index] = int16_t(std::clamp(Y, -32768.0f, 32767.0f));
    }
    Produced = Got;
    return Code;
}
