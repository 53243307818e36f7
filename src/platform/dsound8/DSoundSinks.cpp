// Where the device's mix goes: nowhere, a WAV file, or OpenAL Soft (a real
// output device or a loopback device that renders into memory); and
// capture from OpenAL Soft's default input.

#include "platform/dsound8/DSound.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#if MG_HAVE_OPENAL
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#endif

namespace ds8
{

// A sine tone captured as if from a microphone: frames become available as
// time passes (or as they are fed) and wait in a buffer of the size the
// capture asked for; what overflows it is lost.
struct CaptureDevice::ToneSource
{
    CaptureStandIn Settings;
    // The defaults here and below are placeholders: CreateStandIn overwrites the rate, channels,
    // buffer size and settings before it hands the device out.
    uint32_t Rate = 16000;
    uint16_t Channels = 1;
    uint32_t BufferFrames = 0;
    bool Running = false;
    // Means something only while Running is set; ToneStart renews it together with the two
    // counters.
    int64_t Started = 0; // performance counter ticks
    // Taken does not pass Produced. Their difference is what waits to be read, and ToneAvailable
    // caps it at BufferFrames.
    uint64_t Produced = 0; // frames made available since Start
    uint64_t Taken = 0;    // frames read or lost
    // Kept below 1 by fmod. Starting and stopping leave it alone, so the wave carries on where the
    // last read ended.
    double Phase = 0.0;    // of the next frame to read, in turns
};

// ---- null --------------------------------------------------------------------

bool NullSink::Open(uint16_t NewChannels, uint32_t)
{
    // Remembered because Write is handed frames but stores single samples. The rate makes no
    // difference to a sink that plays nothing, so opening succeeds at any rate.
    Channels = NewChannels;
    return true;
}

void NullSink::Write(const int16_t* Frames, uint32_t Count)
{
    // Counts frames, not samples, and goes up whether or not the samples themselves are kept.
    Written += Count;
    if (Keep)
        Kept.append(Frames, size_t(Count) * Channels);
}

std::basic_string<int16_t> NullSink::Take()
{
    std::basic_string<int16_t> Out;
    // The swap hands over the samples without copying them and leaves Kept empty, so each sample
    // is returned once. Written is not reset.
    Out.swap(Kept);
    return Out;
}

// ---- WAV -----------------------------------------------------------------------

namespace
{
// Writes the low Bytes bytes of Value, lowest first, whatever the byte order of the host: 0x1234
// with two bytes gives 0x34, 0x12.
void PutLe(uint8_t* At, uint32_t Value, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        At[I] = uint8_t(Value >> (8 * I));
}
} // namespace

WavSink::~WavSink()
{
    Close();
}

void WavSink::Close()
{
    if (File)
        std::fclose(static_cast<FILE*>(File));
    // Clearing the pointer lets Close run again harmlessly, as it does when Open or the destructor
    // follows an earlier Close, and turns a later Write into a no-op.
    File = nullptr;
}

bool WavSink::Open(uint16_t NewChannels, uint32_t Rate)
{
    // Reopening first finishes the previous file; the mode below then empties whatever already
    // stands at Path.
    Close();
    File = std::fopen(Path.c_str(), "wb+");
    if (!File)
        return false;
    Channels = NewChannels;
    DataBytes = 0;
    // The 44-byte header of a 16-bit PCM file. Bytes not listed start as zero, and the calls below
    // fill in the numeric fields by offset.
    uint8_t Header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The RIFF size leaves out the first 8 bytes of the file, so a file with no samples yet has 44
    // - 8 = 36. Write patches this field as data arrives.
    PutLe(Header + 4, 36, 4);
    PutLe(Header + 16, 16, 4);
    PutLe(Header + 20, WAVE_FORMAT_PCM, 2);
    PutLe(Header + 22, Channels, 2);
    PutLe(Header + 24, Rate, 4);
    // Bytes per second, at two bytes a sample: 44100 Hz stereo gives 44100 * 2 * 2 = 176400, and
    // the frame size below is 4.
    PutLe(Header + 28, Rate * Channels * 2, 4);
    PutLe(Header + 32, uint32_t(Channels * 2), 2);
    PutLe(Header + 34, 16, 2);
    std::memcpy(Header + 36, "data", 4);
    PutLe(Header + 40, 0, 4);
    return std::fwrite(Header, 1, sizeof(Header), static_cast<FILE*>(File)) == sizeof(Header);
}

void WavSink::Write(const int16_t* Frames, uint32_t Count)
{
    auto* Out = static_cast<FILE*>(File);
    if (!Out)
        return;
    // The samples are laid out byte by byte so that the file is little-endian on any host. The
    // cast to uint16_t keeps the bit pattern of negative values: -2 becomes FE FF.
    std::vector<uint8_t> Bytes(size_t(Count) * Channels * 2);
    for (size_t I = 0; I < size_t(Count) * Channels; ++I)
        PutLe(Bytes.data() + I * 2, uint16_t(Frames[I]), 2);
    if (std::fwrite(Bytes.data(), 1, Bytes.size(), Out) != Bytes.size())
        return;
    // Raised only after the whole block was written, because both size fields are computed from
    // it.
    DataBytes += uint32_t(Bytes.size());
    // The sizes are kept right after every write, so the file is whole
    // whenever the program stops.
    uint8_t Size[4];
    // Offsets 4 and 40 are the two size fields of the header. After 100 stereo frames DataBytes is
    // 400, so they hold 436 and 400.
    PutLe(Size, 36 + DataBytes, 4);
    std::fseek(Out, 4, SEEK_SET);
    std::fwrite(Size, 1, 4, Out);
    PutLe(Size, DataBytes, 4);
    std::fseek(Out, 40, SEEK_SET);
    std::fwrite(Size, 1, 4, Out);
    // Back to the end, or the next block would overwrite the samples that follow the header.
    std::fseek(Out, 0, SEEK_END);
    std::fflush(Out);
}

// ---- OpenAL Soft -----------------------------------------------------------------

#if MG_HAVE_OPENAL

bool HasOpenAl()
{
    return true;
}

// The OpenAL objects of one sink. The current context is shared by the whole process, so each
// method that makes al calls sets this sink's context first and clears it before returning.
struct OpenAlSink::Impl
{
    bool Loopback;
    ALCdevice* Device = nullptr;
    ALCcontext* Context = nullptr;
    ALuint Source = 0;
    ALuint Effect = 0;
    ALuint Slot = 0;
    uint16_t Channels = 2;
    uint32_t Rate = 0;
    // Buffers ready for reuse. Each of them is also in All, which lists every buffer generated
    // since Open and is what Close deletes from.
    std::vector<ALuint> Free;
    std::vector<ALuint> All;
    std::vector<float> Rendered;
    std::basic_string<int16_t> Kept;

    void Close()
    {
        if (Context)
        {
            // The order matters: OpenAL refuses to delete a buffer still attached to a source or a
            // slot still in use by one, so the source lets go of its queue and is deleted first.
            alcMakeContextCurrent(Context);
            alSourceStop(Source);
            alSourcei(Source, AL_BUFFER, 0);
            alDeleteSources(1, &Source);
            if (Slot)
                alDeleteAuxiliaryEffectSlots(1, &Slot);
            if (Effect)
                alDeleteEffects(1, &Effect);
            // Clearing the source's buffer unqueued every buffer.
            if (!All.empty())
                alDeleteBuffers(ALsizei(All.size()), All.data());
            // A context should not be current when it is destroyed, and the device can be closed
            // only once its context is gone.
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(Context);
        }
        if (Device)
            alcCloseDevice(Device);
        // Everything returns to the unopened state, so Close can be repeated and Open can follow.
        // Kept is left as it is: samples rendered before closing can still be taken.
        Device = nullptr;
        Context = nullptr;
        Source = Effect = Slot = 0;
        Free.clear();
        All.clear();
    }
};

OpenAlSink::OpenAlSink(bool Loopback) : P(std::make_unique<Impl>())
{
    P->Loopback = Loopback;
}

OpenAlSink::~OpenAlSink()
{
    P->Close();
}

bool OpenAlSink::Open(uint16_t Channels, uint32_t Rate)
{
    P->Close();
    P->Channels = Channels;
    P->Rate = Rate;
    if (P->Loopback)
    {
        P->Device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!P->Device)
            return false;
        // HRTF and the output limiter are switched off so that neither alters the rendered mix.
        // Any channel count other than 1 is treated as stereo, here and in Write.
        const ALCint Attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     Channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     ALCint(Rate),
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE,
                                     0};
        P->Context = alcCreateContext(P->Device, Attributes);
    }
    else
    {
        P->Device = alcOpenDevice(nullptr);
        if (!P->Device)
            return false;
        // The rate is only a request to a real device. Each buffer carries its own rate, so OpenAL
        // resamples when the device runs at another one.
        const ALCint Attributes[] = {ALC_FREQUENCY, ALCint(Rate), 0};
        P->Context = alcCreateContext(P->Device, Attributes);
    }
    if (!P->Context)
    {
        // Context is null here, so this only closes the device and clears the fields.
        P->Close();
        return false;
    }
    alcMakeContextCurrent(P->Context);
    alGenSources(1, &P->Source);
    // The mix is already placed: its channels go straight to the outputs.
    alSourcei(P->Source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    // Fixed to the listener and without distance rolloff, the source keeps its level wherever the
    // listener is.
    alSourcei(P->Source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(P->Source, AL_ROLLOFF_FACTOR, 0.0f);
    // Reverb is optional. Without the extension, or after an error, Effect and Slot stay 0:
    // HasReverb answers false, SetReverb does nothing, and the sink still opens.
    if (alcIsExtensionPresent(P->Device, "ALC_EXT_EFX"))
    {
        alGenEffects(1, &P->Effect);
        alEffecti(P->Effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alGenAuxiliaryEffectSlots(1, &P->Slot);
        if (alGetError() != AL_NO_ERROR)
        {
            P->Effect = P->Slot = 0;
        }
    }
    alcMakeContextCurrent(nullptr);
    return true;
}

void OpenAlSink::Write(const int16_t* Frames, uint32_t Count)
{
    if (!P->Context || Count == 0)
        return;
    alcMakeContextCurrent(P->Context);
    // Played buffers come off the queue before anything is added. This feeds the free list, leaves
    // the count below to buffers still waiting or playing, and keeps old sound from being replayed
    // when a stopped source is started again.
    ALint Processed = 0;
    alGetSourcei(P->Source, AL_BUFFERS_PROCESSED, &Processed);
    while (Processed-- > 0)
    {
        ALuint Done = 0;
        alSourceUnqueueBuffers(P->Source, 1, &Done);
        P->Free.push_back(Done);
    }
    ALint Queued = 0;
    alGetSourcei(P->Source, AL_BUFFERS_QUEUED, &Queued);
    // A device that stopped taking sound (no card behind it) does not make
    // the queue grow without end: past half a second the mix is dropped.
    if (!P->Loopback && Queued > 50)
    {
        alcMakeContextCurrent(nullptr);
        return;
    }
    ALuint Buffer = 0;
    if (!P->Free.empty())
    {
        Buffer = P->Free.back();
        P->Free.pop_back();
    }
    else
    {
        alGenBuffers(1, &Buffer);
        P->All.push_back(Buffer);
    }
    // The size is in bytes: 480 stereo frames take 480 * 2 * 2 = 1920. OpenAL copies the data, so
    // Frames need not outlive the call.
    alBufferData(Buffer, P->Channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, Frames,
                 ALsizei(size_t(Count) * P->Channels * 2), ALsizei(P->Rate));
    alSourceQueueBuffers(P->Source, 1, &Buffer);
    ALint State = 0;
    alGetSourcei(P->Source, AL_SOURCE_STATE, &State);
    // A source that played its queue empty has stopped by itself, and queueing does not restart
    // it. A new source needs this first start too.
    if (State != AL_PLAYING)
        alSourcePlay(P->Source);
    if (P->Loopback)
    {
        P->Rendered.resize(size_t(Count) * P->Channels);
        // A loopback device advances only when asked to render, so exactly as many frames are
        // drawn as were queued.
        alcRenderSamplesSOFT(P->Device, P->Rendered.data(), ALCsizei(Count));
        // Full scale is 32768, so 1.0 would not fit in 16 bits and is clamped to 32767, while -1.0
        // gives exactly -32768.
        for (float Value : P->Rendered)
            P->Kept.push_back(int16_t(std::lrint(std::clamp(Value * 32768.0f, -32768.0f, 32767.0f))));
    }
    // Buffers the source has finished with are kept for reuse.
    alcMakeContextCurrent(nullptr);
}

void OpenAlSink::SetReverb(const void* Properties, uint32_t Bytes)
{
    // A block shorter than the structure is ignored; of a longer one only the leading part is
    // read.
    if (!P->Context || !P->Effect || Bytes < sizeof(ReverbProperties))
        return;
    ReverbProperties R;
    // Copied out rather than cast, so the caller's pointer needs no particular alignment.
    std::memcpy(&R, Properties, sizeof(R));
    // Hundredths of a decibel to linear amplitude: 0 gives 1.0, -2000 gives 0.1, and 1000 gives
    // about 3.16. The clamps below hold each value within the range OpenAL accepts, since an
    // out-of-range value would be rejected and the old one kept.
    auto Gain = [](int32_t MilliBels) { return std::pow(10.0f, float(MilliBels) / 2000.0f); };
    alcMakeContextCurrent(P->Context);
    // An approximation: the listener properties mapped onto OpenAL's reverb.
    alEffectf(P->Effect, AL_EAXREVERB_DIFFUSION, std::clamp(R.EnvironmentDiffusion, 0.0f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_GAIN, std::clamp(Gain(R.Room), 0.0f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_GAINHF, std::clamp(Gain(R.RoomHF), 0.0f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_GAINLF, std::clamp(Gain(R.RoomLF), 0.0f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_DECAY_TIME, std::clamp(R.DecayTime, 0.1f, 20.0f));
    alEffectf(P->Effect, AL_EAXREVERB_DECAY_HFRATIO, std::clamp(R.DecayHFRatio, 0.1f, 2.0f));
    alEffectf(P->Effect, AL_EAXREVERB_DECAY_LFRATIO, std::clamp(R.DecayLFRatio, 0.1f, 2.0f));
    alEffectf(P->Effect, AL_EAXREVERB_REFLECTIONS_GAIN, std::clamp(Gain(R.Reflections), 0.0f, 3.16f));
    alEffectf(P->Effect, AL_EAXREVERB_REFLECTIONS_DELAY, std::clamp(R.ReflectionsDelay, 0.0f, 0.3f));
    alEffectf(P->Effect, AL_EAXREVERB_LATE_REVERB_GAIN, std::clamp(Gain(R.Reverb), 0.0f, 10.0f));
    alEffectf(P->Effect, AL_EAXREVERB_LATE_REVERB_DELAY, std::clamp(R.ReverbDelay, 0.0f, 0.1f));
    alEffectf(P->Effect, AL_EAXREVERB_ECHO_TIME, std::clamp(R.EchoTime, 0.075f, 0.25f));
    alEffectf(P->Effect, AL_EAXREVERB_ECHO_DEPTH, std::clamp(R.EchoDepth, 0.0f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
              std::clamp(Gain(int32_t(R.AirAbsorptionHF)), 0.892f, 1.0f));
    alEffectf(P->Effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, std::clamp(R.RoomRolloffFactor, 0.0f, 10.0f));
    // A slot takes over the effect's values when the effect is attached, so it must be attached
    // again after every change to be heard.
    alAuxiliaryEffectSloti(P->Slot, AL_EFFECTSLOT_EFFECT, ALint(P->Effect));
    // At this room level the gain is at most 0.00001, so the source's send is disconnected instead
    // of feeding a silent reverb.
    const bool Off = R.Room <= -10000;
    alSource3i(P->Source, AL_AUXILIARY_SEND_FILTER, Off ? AL_EFFECTSLOT_NULL : ALint(P->Slot), 0, AL_FILTER_NULL);
    alGetError();
    alcMakeContextCurrent(nullptr);
}

bool OpenAlSink::HasReverb() const
{
    return P->Effect != 0;
}

std::basic_string<int16_t> OpenAlSink::Take()
{
    std::basic_string<int16_t> Out;
    Out.swap(P->Kept);
    return Out;
}

struct CaptureDevice::Impl
{
    ALCdevice* Device = nullptr;
    uint16_t Channels = 1;
};

HRESULT CaptureDevice::Create(const WaveFormat& Format, uint32_t BufferFrames, std::unique_ptr<CaptureDevice>& Out)
{
    // Cleared first, so on any failure the caller is left with no device.
    Out.reset();
    if (const CaptureStandIn StandIn = GetCaptureStandIn(); StandIn.ToneHz > 0.0f)
        return CreateStandIn(Format, BufferFrames, StandIn, Out);
    if (Format.FormatTag != WAVE_FORMAT_PCM || Format.BitsPerSample != 16 || Format.Channels < 1 ||
        Format.Channels > 2 || BufferFrames == 0)
        return DSERR_BADFORMAT;
    ALCdevice* Device = alcCaptureOpenDevice(nullptr, ALCuint(Format.SamplesPerSec),
                                             Format.Channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                                             ALCsizei(BufferFrames));
    if (!Device)
        return DSERR_NODRIVER;
    std::unique_ptr<CaptureDevice> Made(new CaptureDevice);
    Made->P = std::make_unique<Impl>();
    Made->P->Device = Device;
    Made->P->Channels = Format.Channels;
    Out = std::move(Made);
    return DS_OK;
}

CaptureDevice::~CaptureDevice()
{
    if (P && P->Device && !Tone)
        alcCaptureCloseDevice(P->Device);
}

HRESULT CaptureDevice::Start()
{
    if (Tone)
        return ToneStart();
    alcCaptureStart(P->Device);
    return DS_OK;
}

HRESULT CaptureDevice::Stop()
{
    if (Tone)
        return ToneStop();
    alcCaptureStop(P->Device);
    return DS_OK;
}

uint32_t CaptureDevice::Available() const
{
    if (Tone)
        return ToneAvailable();
    ALCint Count = 0;
    alcGetIntegerv(P->Device, ALC_CAPTURE_SAMPLES, 1, &Count);
    return Count > 0 ? uint32_t(Count) : 0;
}

uint32_t CaptureDevice::Read(int16_t* Frames, uint32_t Count)
{
    if (Tone)
        return ToneRead(Frames, Count);
    // OpenAL treats a request for more frames than are waiting as an error and delivers none, so
    // the count is cut to what is there. The result may be 0.
    const uint32_t Ready = std::min(Count, Available());
    if (Ready)
        alcCaptureSamples(P->Device, Frames, ALCsizei(Ready));
    return Ready;
}

#else // no OpenAL in this build: the null and WAV sinks only

bool HasOpenAl()
{
    return false;
}

// Empty, but it must be a complete type here, because the unique_ptr that holds it is created and
// destroyed below.
struct OpenAlSink::Impl
{
};

OpenAlSink::OpenAlSink(bool) : P(std::make_unique<Impl>()) {}
OpenAlSink::~OpenAlSink() = default;
bool OpenAlSink::Open(uint16_t, uint32_t)
{
    return false;
}
void OpenAlSink::Write(const int16_t*, uint32_t) {}
void OpenAlSink::SetReverb(const void*, uint32_t) {}
bool OpenAlSink::HasReverb() const
{
    return false;
}
std::basic_string<int16_t> OpenAlSink::Take()
{
    return {};
}

struct CaptureDevice::Impl
{
};
HRESULT CaptureDevice::Create(const WaveFormat& Format, uint32_t BufferFrames, std::unique_ptr<CaptureDevice>& Out)
{
    Out.reset();
    if (const CaptureStandIn StandIn = GetCaptureStandIn(); StandIn.ToneHz > 0.0f)
        return CreateStandIn(Format, BufferFrames, StandIn, Out);
    return DSERR_NODRIVER;
}
CaptureDevice::~CaptureDevice() = default;
HRESULT CaptureDevice::Start()
{
    return Tone ? ToneStart() : DSERR_NODRIVER;
}
HRESULT CaptureDevice::Stop()
{
    return Tone ? ToneStop() : DSERR_NODRIVER;
}
uint32_t CaptureDevice::Available() const
{
    return Tone ? ToneAvailable() : 0;
}
uint32_t CaptureDevice::Read(int16_t* Frames, uint32_t Count)
{
    return Tone ? ToneRead(Frames, Count) : 0;
}

#endif

// ---- capture stand-in ----------------------------------------------------------

namespace
{
// Guards the settings, which are copied in and out whole, so a reader cannot see a half-written
// set.
std::mutex StandInLock;
CaptureStandIn StandInSettings;
} // namespace

void SetCaptureStandIn(const CaptureStandIn& StandIn)
{
    std::lock_guard<std::mutex> Hold(StandInLock);
    StandInSettings = StandIn;
}

CaptureStandIn GetCaptureStandIn()
{
    std::lock_guard<std::mutex> Hold(StandInLock);
    return StandInSettings;
}

HRESULT CaptureDevice::CreateStandIn(const WaveFormat& Format, uint32_t BufferFrames, const CaptureStandIn& StandIn,
                                     std::unique_ptr<CaptureDevice>& Out)
{
    // A zero rate is refused as well, since ToneRead divides by it to find the phase step.
    if (Format.FormatTag != WAVE_FORMAT_PCM || Format.BitsPerSample != 16 || Format.Channels < 1 ||
        Format.Channels > 2 || Format.SamplesPerSec == 0 || BufferFrames == 0)
        return DSERR_BADFORMAT;
    std::unique_ptr<CaptureDevice> Made(new CaptureDevice);
    Made->Tone = std::make_unique<ToneSource>();
    Made->Tone->Settings = StandIn;
    Made->Tone->Rate = Format.SamplesPerSec;
    Made->Tone->Channels = Format.Channels;
    Made->Tone->BufferFrames = BufferFrames;
    Out = std::move(Made);
    return DS_OK;
}

HRESULT CaptureDevice::ToneStart()
{
    // Starting a running capture changes nothing: the clock and the frames already waiting are
    // kept.
    if (!Tone->Running)
    {
        Tone->Running = true;
        Tone->Started = plat::ReadPerformanceCounter();
        Tone->Produced = Tone->Taken = 0;
    }
    return DS_OK;
}

HRESULT CaptureDevice::ToneStop()
{
    Tone->Running = false;
    // Frames not yet read are dropped, and the equal counters keep ToneRead from seeing any as
    // lost.
    Tone->Produced = Tone->Taken = 0;
    return DS_OK;
}

void CaptureDevice::Feed(uint32_t Frames)
{
    if (Tone && Tone->Running && Tone->Settings.ManualClock)
        Tone->Produced += Frames;
}

uint32_t CaptureDevice::ToneAvailable() const
{
    if (!Tone->Running)
        return 0;
    uint64_t Produced = Tone->Produced;
    if (!Tone->Settings.ManualClock)
    {
        const double Seconds =
            double(plat::ReadPerformanceCounter() - Tone->Started) / double(plat::PerformanceFrequency);
        // The larger value is kept, so the count cannot go backwards and fall below Taken, which
        // would make the unsigned subtraction below wrap.
        Produced = std::max<uint64_t>(Produced, uint64_t(Seconds * Tone->Rate));
        // Stored even though the method is const, because ToneRead computes its losses from the
        // same count that gave it Ready.
        Tone->Produced = Produced;
    }
    const uint64_t Waiting = Produced - Tone->Taken;
    return uint32_t(std::min<uint64_t>(Waiting, Tone->BufferFrames));
}

uint32_t CaptureDevice::ToneRead(int16_t* Frames, uint32_t Count)
{
    // Must come first, as it brings Produced up to date. With 1700 frames produced, none taken and
    // a buffer of 1600, Ready is 1600 and the 100 oldest are lost.
    const uint32_t Ready = ToneAvailable();
    // Frames the buffer could not hold were lost: the tone goes on past them.
    const uint64_t Lost = Tone->Produced - Tone->Taken - Ready;
    const double Step = double(Tone->Settings.ToneHz) / double(Tone->Rate);
    // Skips the lost frames in the wave: at 440 Hz and a rate of 16000 a step is 0.0275 turns, so
    // 100 lost frames advance 2.75 turns and a phase of 0 becomes 0.75.
    Tone->Phase = std::fmod(Tone->Phase + double(Lost) * Step, 1.0);
    Tone->Taken += Lost;
    const uint32_t Give = std::min(Count, Ready);
    constexpr double TwoPi = 6.283185307179586;
    for (uint32_t Frame = 0; Frame < Give; ++Frame)
    {
        // Peak is the amplitude in sample units, reached at a phase of 0.25. Every channel of the
        // frame gets the same sample.
        const auto Sample = int16_t(std::lround(std::sin(TwoPi * Tone->Phase) * Tone->Settings.Peak));
        for (uint16_t Channel = 0; Channel < Tone->Channels; ++Channel)
            Frames[size_t(Frame) * Tone->Channels + Channel] = Sample;
        Tone->Phase = std::fmod(Tone->Phase + Step, 1.0);
    }
    // Only the frames handed out are added here; ready frames beyond Count stay for the next read.
    Tone->Taken += Give;
    return Give;
}

} // namespace ds8
