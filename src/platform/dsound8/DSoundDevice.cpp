// The software sound device: buffers, cursors, the 3D rules and the mix.
//
// One mutex per device guards every buffer's settings and cursors and the
// mix. A lock hands out a staging copy of the locked bytes; Unlock copies
// them into the buffer under the mutex, so the clock's thread never reads
// bytes that a writer is still filling.

#include "platform/dsound8/DSound.h"

#include "platform/win32/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ds8
{

// Implements a software mixer behind a DirectSound-style interface. Secondary buffers hold PCM
// bytes, a fractional play position and their own settings. Either Advance or the clock thread
// calls Render, which lets MixBuffer add each playing buffer into a float accumulator, then clips
// the sum to 16 bits and writes it to the sink. The 3D views edit pending parameter sets that
// become active at once or on CommitDeferredSettings, and SpatialGains turns the active ones into
// left gain, right gain and pitch. Each buffer holds a reference to its device, so the device
// outlives its buffers whichever order a caller releases them in.
WaveFormat MakePcmFormat(uint16_t Channels, uint32_t Rate, uint16_t Bits)
{
    WaveFormat Format;
    Format.FormatTag = WAVE_FORMAT_PCM;
    Format.Channels = Channels;
    Format.SamplesPerSec = Rate;
    Format.BitsPerSample = Bits;
    // For 16-bit stereo this gives 2 * 16 / 8 = 4 bytes per frame, and at 44100 Hz the next line
    // gives 176400 bytes per second.
    Format.BlockAlign = uint16_t(Channels * Bits / 8);
    Format.AvgBytesPerSec = Rate * Format.BlockAlign;
    return Format;
}

bool QueryWaveOutFormats(uint32_t& Formats)
{
    Formats = 0xFFF;
    return true;
}

namespace
{
constexpr float SpeedOfSound = 343.0f;

// The mixer finds samples from the channel count and sample width but counts frames with
// BlockAlign, so the two must agree. Passing this check also means that BlockAlign and the sample
// rate are not zero, which later divisions rely on.
bool FormatIsPlayable(const WaveFormat& Format)
{
    return Format.FormatTag == WAVE_FORMAT_PCM && (Format.Channels == 1 || Format.Channels == 2) &&
           (Format.BitsPerSample == 8 || Format.BitsPerSample == 16) && Format.SamplesPerSec >= DSBFREQUENCY_MIN &&
           Format.SamplesPerSec <= DSBFREQUENCY_MAX && Format.BlockAlign == Format.Channels * Format.BitsPerSample / 8;
}

// Converts hundredths of a decibel to a linear factor: -2000 gives 10^-1 = 0.1 and -600 gives
// about 0.5. The bottom of the range becomes exact silence, and positive levels are held at 1, so
// this never amplifies.
float MilliBelsToGain(int32_t Level)
{
    if (Level <= DSBVOLUME_MIN)
        return 0.0f;
    return Level >= 0 ? 1.0f : std::pow(10.0f, float(Level) / 2000.0f);
}

Vector3 Sub(const Vector3& A, const Vector3& B)
{
    return {A.x - B.x, A.y - B.y, A.z - B.z};
}
float Dot(const Vector3& A, const Vector3& B)
{
    return A.x * B.x + A.y * B.y + A.z * B.z;
}
float Length(const Vector3& A)
{
    return std::sqrt(Dot(A, A));
}
Vector3 Cross(const Vector3& A, const Vector3& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}

// The part of a buffer that duplicates have in common. Because the lost flag sits beside the
// bytes, a buffer and its duplicates are lost and restored together.
struct FSharedData
{
    std::vector<uint8_t> Bytes;
    bool Lost = false;
};
} // namespace

// Everything one buffer owns apart from the sample data it may share with duplicates. The device
// mutex guards it, including the plain integer reference count.
struct SoundBuffer::State
{
    std::shared_ptr<FSharedData> Data;
    // Scratch copy handed out by Lock. It is as large as the whole buffer, so an offset in it is
    // the same offset in the real data.
    std::vector<uint8_t> Staging;
    WaveFormat Format;
    uint32_t Flags = 0;
    bool Primary = false;
    uint32_t RefCount = 1;

    bool Playing = false;
    bool Looping = false;
    // The upper half is the frame index and the lower half the fraction towards the next frame, so
    // frame 2.5 is stored as 0x00000002_80000000.
    uint64_t Position = 0; // frames in 32.32
    int32_t Volume = 0;
    int32_t Pan = 0;
    uint32_t Frequency = 0;

    // The mix reads only the active set. The pending set has meaning only while Pending3DSet is
    // true; otherwise Change3D refreshes it from the active one before editing.
    Buffer3DParams Active3D;
    Buffer3DParams Pending3D;
    bool Pending3DSet = false;
    // Raw property bytes, keyed by property set and property number.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> Properties;

    // A primary buffer has no bytes of its own, so its count is 0.
    uint32_t FrameCount() const { return Format.BlockAlign ? uint32_t(Data->Bytes.size() / Format.BlockAlign) : 0; }
};

struct Device::Impl
{
    // Not recursive: code that holds it must not call a method that takes it, such as
    // SoundBuffer::AddRef. Render, MixBuffer and SpatialGains take no lock themselves and expect
    // the caller to hold this one.
    std::mutex Mutex;
    // Atomic because it changes without the mutex. The last release deletes the device and the
    // mutex with it, so that release must not happen while the mutex is held.
    std::atomic<uint32_t> RefCount{1};
    uint32_t Level = 0;
    std::vector<SoundBuffer*> Buffers; // secondaries, in creation order
    // Like the list above, this does not own the buffer. SoundBuffer::Release clears it, after
    // which a new primary can be created.
    SoundBuffer* Primary = nullptr;
    WaveFormat PrimaryFormat = MakePcmFormat(2, 44100);
    Listener3DParams ActiveListener;
    Listener3DParams PendingListener;
    bool PendingListenerSet = false;
    std::shared_ptr<Sink> Output;
    // False until the first Render and again after the primary format changes. Render opens the
    // sink with the current format whenever it finds this false.
    bool SinkOpen = false;
    uint64_t Rendered = 0;
    std::vector<float> Accumulator;
    std::vector<int16_t> Frames;

    std::thread Clock;
    // Guards only StopClock, so asking the thread to stop does not have to wait for a mix in
    // progress.
    std::mutex ClockMutex;
    bool StopClock = false;

    void Render(uint32_t Count);
    void MixBuffer(SoundBuffer::State& S, uint32_t Count);
    void SpatialGains(const SoundBuffer::State& S, float& Left, float& Right, double& Pitch) const;
    void RunRealClock();
};

// ---- device ------------------------------------------------------------------

namespace
{
std::mutex DefaultMutex;
DeviceConfig DefaultConfig;
bool DefaultSet = false;
} // namespace

void SetDefaultDeviceConfig(const DeviceConfig& Config)
{
    std::lock_guard Guard(DefaultMutex);
    DefaultConfig = Config;
    DefaultSet = true;
}

// A configuration that was set is returned as it stands, so devices made from it share its sink.
// Otherwise each call builds a fresh one, with its own OpenAL sink where OpenAL is available.
DeviceConfig GetDefaultDeviceConfig()
{
    std::lock_guard Guard(DefaultMutex);
    if (DefaultSet)
        return DefaultConfig;
    DeviceConfig Config;
    if (HasOpenAl())
        Config.Output = std::make_shared<OpenAlSink>(false);
    return Config;
}

void ResetDefaultDeviceConfig()
{
    std::lock_guard Guard(DefaultMutex);
    DefaultConfig = DeviceConfig();
    DefaultSet = false;
}

HRESULT DirectSoundCreate8(const void*, Device** Out, void*)
{
    return CreateDevice(GetDefaultDeviceConfig(), Out);
}

// The output pointer is cleared before anything can fail, so a caller never sees a stale device
// after an error. The new device starts with one reference, which belongs to the caller.
HRESULT CreateDevice(const DeviceConfig& Config, Device** Out)
{
    if (!Out)
        return DSERR_INVALIDPARAM;
    *Out = nullptr;
    if (HRESULT Failure = TakeInjectedFailure(ECall::Create); Failure != DS_OK)
        return Failure;
    auto* NewDevice = new (std::nothrow) Device(Config);
    if (!NewDevice)
        return DSERR_OUTOFMEMORY;
    *Out = NewDevice;
    return DS_OK;
}

Device::Device(const DeviceConfig& Config) : Settings(Config), P(new Impl)
{
    P->Output = Settings.Output ? Settings.Output : std::make_shared<NullSink>(false);
    // GetCurrentPosition divides by the granule, so zero is turned into 1, which means no
    // rounding.
    if (Settings.CursorGranuleFrames == 0)
        Settings.CursorGranuleFrames = 1;
    // The thread starts last because it uses the sink chosen above as soon as its first pass
    // renders.
    if (Settings.Clock == DeviceConfig::EClock::Real)
        P->Clock = std::thread([this] { P->RunRealClock(); });
}

Device::~Device()
{
    // With the manual clock no thread was started and there is nothing to join.
    if (P->Clock.joinable())
    {
        {
            std::lock_guard Guard(P->ClockMutex);
            P->StopClock = true;
        }
        // The join must come before Impl is deleted, since the thread uses its mutexes, buffer
        // list and sink until it returns. ClockMutex is already released here; holding it would
        // keep the thread from ever reading the flag.
        P->Clock.join();
    }
    delete P;
}

uint32_t Device::AddRef()
{
    return ++P->RefCount;
}

uint32_t Device::Release()
{
    const uint32_t Left = --P->RefCount;
    if (Left == 0)
        delete this;
    return Left;
}

HRESULT Device::SetCooperativeLevel(void*, uint32_t Level)
{
    if (HRESULT Failure = TakeInjectedFailure(ECall::SetCooperativeLevel); Failure != DS_OK)
        return Failure;
    if (Level < DSSCL_NORMAL || Level > 4)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(P->Mutex);
    P->Level = Level;
    return DS_OK;
}

HRESULT Device::CreateSoundBuffer(const BufferDesc& Desc, SoundBuffer** Out, void* Outer)
{
    if (!Out || Outer)
        return DSERR_INVALIDPARAM;
    *Out = nullptr;
    if (HRESULT Failure = TakeInjectedFailure(ECall::CreateSoundBuffer); Failure != DS_OK)
        return Failure;
    if (Desc.Size != 36)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(P->Mutex);
    auto* S = new SoundBuffer::State;
    S->Data = std::make_shared<FSharedData>();
    S->Flags = Desc.Flags;
    if (Desc.Flags & DSBCAPS_PRIMARYBUFFER)
    {
        // A primary buffer takes its format from the device and has no storage, so a description
        // that gives a size or format is refused. Only one may exist at a time, and if one does,
        // that error wins over a bad description.
        if (Desc.BufferBytes != 0 || Desc.Format || P->Primary)
        {
            delete S;
            return P->Primary ? DSERR_ALLOCATED : DSERR_INVALIDPARAM;
        }
        S->Primary = true;
        S->Format = P->PrimaryFormat;
        auto* Buffer = new SoundBuffer(*this, S);
        P->Primary = Buffer;
        *Out = Buffer;
        return DS_OK;
    }
    if (!Desc.Format || !FormatIsPlayable(*Desc.Format))
    {
        delete S;
        return Desc.Format ? DSERR_BADFORMAT : DSERR_INVALIDPARAM;
    }
    // The format check above has already ruled out a zero BlockAlign, so the modulo is valid.
    // Whole frames only are accepted, and the upper limit keeps the frame count well within the 32
    // integer bits of the play position.
    if (Desc.BufferBytes < 4 || Desc.BufferBytes > 0x0FFFFFFF || Desc.BufferBytes % Desc.Format->BlockAlign != 0)
    {
        delete S;
        return DSERR_INVALIDPARAM;
    }
    // Panning and 3D placement both decide the balance between left and right, so a buffer may
    // have one or the other.
    if ((Desc.Flags & DSBCAPS_CTRL3D) && (Desc.Flags & DSBCAPS_CTRLPAN))
    {
        delete S;
        return DSERR_INVALIDPARAM;
    }
    S->Format = *Desc.Format;
    S->Frequency = S->Format.SamplesPerSec;
    // A new buffer is silent. Eight-bit samples are unsigned with their midpoint at 0x80, while
    // 16-bit samples are signed with their midpoint at 0.
    S->Data->Bytes.assign(Desc.BufferBytes, S->Format.BitsPerSample == 8 ? 0x80 : 0);
    auto* Buffer = new SoundBuffer(*this, S);
    P->Buffers.push_back(Buffer);
    *Out = Buffer;
    return DS_OK;
}

// Shares the sample bytes, so data written through either buffer is heard from both. Volume, pan
// and frequency are copied once and are independent afterwards; the duplicate starts stopped at
// frame 0 with default 3D parameters and no stored properties.
HRESULT Device::DuplicateSoundBuffer(SoundBuffer* Original, SoundBuffer** Out)
{
    if (!Original || !Out || Original->S->Primary)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(P->Mutex);
    auto* S = new SoundBuffer::State;
    S->Data = Original->S->Data;
    S->Format = Original->S->Format;
    S->Flags = Original->S->Flags;
    S->Frequency = Original->S->Frequency;
    S->Volume = Original->S->Volume;
    S->Pan = Original->S->Pan;
    auto* Buffer = new SoundBuffer(*this, S);
    P->Buffers.push_back(Buffer);
    *Out = Buffer;
    return DS_OK;
}

// Lets the caller drive time by hand: each call mixes exactly the given number of output frames
// before it returns. It is refused with the real clock, where the thread already moves the
// cursors.
HRESULT Device::Advance(uint32_t Frames)
{
    if (Settings.Clock != DeviceConfig::EClock::Manual)
        return DSERR_INVALIDCALL;
    std::lock_guard Guard(P->Mutex);
    P->Render(Frames);
    return DS_OK;
}

uint64_t Device::FramesRendered() const
{
    std::lock_guard Guard(P->Mutex);
    return P->Rendered;
}

WaveFormat Device::PrimaryFormat() const
{
    std::lock_guard Guard(P->Mutex);
    return P->PrimaryFormat;
}

// Works out how many frames should exist by now from the time since the start, not from the length
// of each sleep, so late wake-ups and rounding do not add up. At 44100 Hz, 5 ms gives 220 frames,
// and the lost half frame is made up by a later pass.
void Device::Impl::RunRealClock()
{
    const int64_t Start = plat::GetClock().MonotonicNanoseconds();
    uint64_t Done = 0;
    for (;;)
    {
        {
            std::lock_guard Guard(ClockMutex);
            if (StopClock)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard Guard(Mutex);
        const int64_t Elapsed = plat::GetClock().MonotonicNanoseconds() - Start;
        const uint64_t Due = uint64_t(Elapsed) * PrimaryFormat.SamplesPerSec / 1'000'000'000ull;
        if (Due <= Done)
            continue;
        // A stall (a debugger, a suspended process) does not make the device
        // race through the time it missed.
        const uint64_t Count = std::min<uint64_t>(Due - Done, PrimaryFormat.SamplesPerSec / 10);
        Render(uint32_t(Count));
        // Done moves to Due even when Count was capped, which is what drops the missed time. At
        // 44100 Hz a two-second stall renders 4410 frames and skips the rest.
        Done = Due;
    }
}

// Produces Count output frames and moves every playing buffer forward by the same stretch of time.
// The caller holds the device mutex. Cursors and the rendered total advance even if no sink could
// be opened.
void Device::Impl::Render(uint32_t Count)
{
    const uint32_t Channels = PrimaryFormat.Channels;
    if (!SinkOpen)
    {
        SinkOpen = Output->Open(uint16_t(Channels), PrimaryFormat.SamplesPerSec);
        // A sink that cannot open (no sound card behind OpenAL) is not asked
        // again every pass: the mix goes nowhere.
        if (!SinkOpen)
        {
            Output = std::make_shared<NullSink>(false);
            SinkOpen = Output->Open(uint16_t(Channels), PrimaryFormat.SamplesPerSec);
        }
    }
    // Sums are kept in float and start from silence on every pass, so loud buffers can exceed the
    // 16-bit range while mixing. Clipping happens once at the end: two samples of 30000 add up to
    // 60000 and come out as 32767.
    Accumulator.assign(size_t(Count) * Channels, 0.0f);
    for (SoundBuffer* Buffer : Buffers)
        if (Buffer->S->Playing)
            MixBuffer(*Buffer->S, Count);
    Frames.resize(Accumulator.size());
    for (size_t I = 0; I < Accumulator.size(); ++I)
        Frames[I] = int16_t(std::lrint(std::clamp(Accumulator[I], -32768.0f, 32767.0f)));
    if (SinkOpen && Count)
        Output->Write(Frames.data(), Count);
    Rendered += Count;
}

// Works out the gains and pitch from the active parameters of the buffer and the listener. Non-3D
// buffers and those in disabled mode get gains and pitch of 1.
void Device::Impl::SpatialGains(const SoundBuffer::State& S, float& Left, float& Right, double& Pitch) const
{
    Left = Right = 1.0f;
    Pitch = 1.0;
    const Buffer3DParams& B = S.Active3D;
    if (!(S.Flags & DSBCAPS_CTRL3D) || B.Mode == DS3DMODE_DISABLE)
        return;
    const Listener3DParams& L = ActiveListener;
    // A head-relative position is already measured from the listener, so the listener's position
    // is not subtracted.
    const Vector3 Relative = B.Mode == DS3DMODE_HEADRELATIVE ? B.Position : Sub(B.Position, L.Position);
    const float Distance = Length(Relative);
    // The minimum is a divisor below and is kept above zero. Minimum and maximum are set
    // independently, so the upper bound is raised to at least the minimum, because std::clamp
    // requires ordered bounds.
    const float MinDistance = std::max(B.MinDistance, 1.0e-6f);
    const float Clamped = std::clamp(Distance, MinDistance, std::max(B.MaxDistance, MinDistance));
    // Inverse-distance roll-off from the minimum distance, held beyond the
    // maximum, scaled by the listener's roll-off factor.
    int32_t Level = int32_t(-2000.0f * std::log10(Clamped / MinDistance) * L.RolloffFactor);
    if (B.InsideConeAngle < 360 && Distance > 1.0e-6f)
    {
        const float ConeLength = Length(B.ConeOrientation);
        if (ConeLength > 1.0e-6f)
        {
            // Relative points from listener to source, so its negation is the direction in which
            // the source sees the listener. The clamp keeps rounding errors from pushing the value
            // outside the domain of acos.
            const float Cosine = std::clamp(-Dot(B.ConeOrientation, Relative) / (ConeLength * Distance), -1.0f, 1.0f);
            // Cone angles are full widths, hence the factor of 2: a listener 45 degrees off the
            // axis counts as 90.
            const float Angle = 2.0f * std::acos(Cosine) * 180.0f / 3.14159265f;
            const float Inside = float(B.InsideConeAngle);
            const float Outside = std::max(float(B.OutsideConeAngle), Inside);
            // Testing the outer angle first means the interpolation below runs only when Outside
            // is greater than Inside, so it cannot divide by zero. With a cone of 60 to 120 and an
            // outside volume of -1000, an angle of 90 adds -500.
            if (Angle >= Outside)
                Level += B.ConeOutsideVolume;
            else if (Angle > Inside)
                Level += int32_t(float(B.ConeOutsideVolume) * (Angle - Inside) / (Outside - Inside));
        }
    }
    const float Gain = MilliBelsToGain(std::max(Level, DSBVOLUME_MIN));
    float Side = 0.0f;
    if (Distance > 1.0e-6f)
    {
        // With up as (0, 1, 0) and front as (0, 0, 1) the cross product is (1, 0, 0), the same
        // axis that head-relative mode uses. Swapping the operands would swap left and right.
        Vector3 RightAxis = B.Mode == DS3DMODE_HEADRELATIVE ? Vector3{1, 0, 0} : Cross(L.OrientTop, L.OrientFront);
        const float AxisLength = Length(RightAxis);
        if (AxisLength > 1.0e-6f)
            Side = std::clamp(Dot(Relative, RightAxis) / (AxisLength * Distance), -1.0f, 1.0f);
    }
    // Side runs from -1 at full left to 1 at full right. Straight ahead both channels keep the
    // full gain; moving sideways only lowers the far one, so Side = 0.75 gives left 0.5 and right
    // 1.
    Left = Gain * std::min(1.0f, std::sqrt(1.0f - Side));
    Right = Gain * std::min(1.0f, std::sqrt(1.0f + Side));
    if (L.DopplerFactor > 0.0f && Distance > 1.0e-6f)
    {
        // Velocities along the line from the source to the listener.
        const Vector3 Toward{-Relative.x / Distance, -Relative.y / Distance, -Relative.z / Distance};
        // Converts metres per second into the caller's distance units, since the velocities are in
        // those units.
        const float Speed = SpeedOfSound / std::max(L.DistanceFactor, 1.0e-6f);
        // Both speeds are limited to half the speed of sound, which keeps the divisor positive and
        // the pitch between 1/3 and 3. With a distance factor of 1, a source approaching at 34.3
        // gives 343 / 308.7, about 1.11.
        const float Source = std::clamp(Dot(B.Velocity, Toward) * L.DopplerFactor, -0.5f * Speed, 0.5f * Speed);
        const float Listener = std::clamp(Dot(L.Velocity, Toward) * L.DopplerFactor, -0.5f * Speed, 0.5f * Speed);
        Pitch = double(Speed - Listener) / double(Speed - Source);
    }
}

// Adds one buffer to the accumulator, resampling it to the output rate, and leaves its play
// position where the next pass must continue. A lost buffer adds nothing and its position stands
// still.
void Device::Impl::MixBuffer(SoundBuffer::State& S, uint32_t Count)
{
    const uint32_t Frames = S.FrameCount();
    if (Frames == 0 || S.Data->Lost)
        return;
    float Left = 1.0f, Right = 1.0f;
    double Pitch = 1.0;
    SpatialGains(S, Left, Right, Pitch);
    const float Volume = MilliBelsToGain(S.Volume);
    Left *= Volume;
    Right *= Volume;
    // Pan only lowers the opposite side: -600 leaves the left alone and roughly halves the right.
    if (!(S.Flags & DSBCAPS_CTRL3D) || S.Active3D.Mode == DS3DMODE_DISABLE)
    {
        if (S.Pan < 0)
            Right *= MilliBelsToGain(S.Pan);
        else if (S.Pan > 0)
            Left *= MilliBelsToGain(-S.Pan);
    }
    // Source frames to move per output frame, in 32.32 fixed point. A 22050 Hz buffer on a 44100
    // Hz output at pitch 1 steps by 0.5, stored as 2147483648. It is recomputed on every pass, so
    // changes of frequency, pitch or output rate take effect at the next one.
    const uint64_t Step =
        uint64_t(std::llround(double(S.Frequency) / double(PrimaryFormat.SamplesPerSec) * Pitch * 4294967296.0));
    const uint32_t InChannels = S.Format.Channels;
    const uint32_t OutChannels = PrimaryFormat.Channels;
    const uint8_t* Bytes = S.Data->Bytes.data();
    const bool Eight = S.Format.BitsPerSample == 8;
    // Returns either sample width on the 16-bit scale: for 8-bit data, 0 becomes -32768, 128
    // becomes 0 and 255 becomes 32512. The 16-bit case goes through memcpy because the storage is
    // a byte array.
    auto SampleAt = [&](uint32_t Frame, uint32_t Channel) -> float {
        const size_t Index = size_t(Frame) * InChannels + Channel;
        if (Eight)
            return float((int32_t(Bytes[Index]) - 128) * 256);
        int16_t Value;
        std::memcpy(&Value, Bytes + Index * 2, 2);
        return float(Value);
    };
    const uint64_t End = uint64_t(Frames) << 32;
    float* Out = Accumulator.data();
    for (uint32_t N = 0; N < Count; ++N)
    {
        const uint32_t Frame = uint32_t(S.Position >> 32);
        const float Fraction = float(uint32_t(S.Position)) / 4294967296.0f;
        uint32_t Next = Frame + 1;
        bool HasNext = true;
        // After the last frame, a looping buffer blends towards its first frame so that the seam
        // is smooth, while a one-shot buffer blends towards silence.
        if (Next >= Frames)
        {
            Next = 0;
            HasNext = S.Looping;
        }
        float Value[2] = {}; // the format check allows one or two channels
        for (uint32_t C = 0; C < InChannels; ++C)
        {
            const float A = SampleAt(Frame, C);
            const float B = HasNext ? SampleAt(Next, C) : 0.0f;
            Value[C] = Fraction == 0.0f ? A : A + (B - A) * Fraction;
        }
        // A mono source feeds both sides, so the two gains can still place it.
        if (InChannels == 1)
            Value[1] = Value[0];
        if (OutChannels == 2)
        {
            Out[N * 2] += Value[0] * Left;
            Out[N * 2 + 1] += Value[1] * Right;
        }
        else
        {
            // Mono output takes the average of the two sides, so a centred source keeps its level.
            Out[N] += 0.5f * (Value[0] * Left + Value[1] * Right);
        }
        S.Position += Step;
        if (S.Position >= End)
        {
            // The remainder keeps the fraction across the loop point: in a 100-frame buffer, 100.5
            // becomes 0.5. It also copes with a step longer than the whole buffer.
            if (S.Looping)
                S.Position %= End;
            else
            {
                // A one-shot buffer stops and rewinds, so the next Play starts from the beginning.
                // The rest of this pass gets nothing from it.
                S.Playing = false;
                S.Position = 0;
                break;
            }
        }
    }
}

// ---- buffers -----------------------------------------------------------------

SoundBuffer::SoundBuffer(Device& Owner, State* Shared) : Owner(Owner), S(Shared)
{
    Owner.AddRef();
}

SoundBuffer::~SoundBuffer()
{
    delete S;
}

uint32_t SoundBuffer::AddRef()
{
    std::lock_guard Guard(Owner.P->Mutex);
    return ++S->RefCount;
}

// Takes the buffer off the device's lists while holding the mutex, so no mix can reach it any
// more, and deletes it only after the lock is gone.
uint32_t SoundBuffer::Release()
{
    // Copied to a local because the member reference is gone once this object has been deleted.
    Device& Dev = Owner;
    uint32_t Left;
    {
        std::lock_guard Guard(Dev.P->Mutex);
        Left = --S->RefCount;
        if (Left == 0)
        {
            auto& List = Dev.P->Buffers;
            List.erase(std::remove(List.begin(), List.end(), this), List.end());
            if (Dev.P->Primary == this)
                Dev.P->Primary = nullptr;
        }
    }
    if (Left == 0)
    {
        delete this;
        // Gives back the reference taken in the constructor. This may destroy the device and its
        // mutex, so it has to come last and outside the guarded block.
        Dev.Release();
    }
    return Left;
}

// Hands out one or two ranges of the staging copy, the second when the request runs past the end
// of the buffer. In a 1000-byte buffer, 300 bytes from offset 900 become 100 bytes at 900 and 200
// bytes at 0. Playback hears none of the changes until Unlock.
HRESULT SoundBuffer::Lock(uint32_t Offset, uint32_t Bytes, void** Ptr1, uint32_t* Bytes1, void** Ptr2,
                          uint32_t* Bytes2, uint32_t)
{
    if (!Ptr1 || !Bytes1)
        return DSERR_INVALIDPARAM;
    *Ptr1 = nullptr;
    *Bytes1 = 0;
    if (Ptr2)
        *Ptr2 = nullptr;
    if (Bytes2)
        *Bytes2 = 0;
    if (HRESULT Failure = TakeInjectedFailure(ECall::Lock); Failure != DS_OK)
        return Failure;
    std::lock_guard Guard(Owner.P->Mutex);
    if (S->Primary)
        return DSERR_PRIOLEVELNEEDED;
    if (S->Data->Lost)
        return DSERR_BUFFERLOST;
    const uint32_t Size = uint32_t(S->Data->Bytes.size());
    if (Offset >= Size || Bytes == 0 || Bytes > Size)
        return DSERR_INVALIDPARAM;
    const uint32_t First = std::min(Bytes, Size - Offset);
    const uint32_t Second = Bytes - First;
    // A request that wraps fails if the caller gave no place for the second range.
    if (Second && (!Ptr2 || !Bytes2))
        return DSERR_INVALIDPARAM;
    S->Staging.resize(Size);
    // The staging copy is filled with the current bytes first, so a writer that changes only part
    // of the range puts the rest back unchanged.
    std::memcpy(S->Staging.data() + Offset, S->Data->Bytes.data() + Offset, First);
    std::memcpy(S->Staging.data(), S->Data->Bytes.data(), Second);
    *Ptr1 = S->Staging.data() + Offset;
    *Bytes1 = First;
    if (Second)
    {
        *Ptr2 = S->Staging.data();
        *Bytes2 = Second;
    }
    return DS_OK;
}

// Copies back only the byte counts given here, which may be smaller than what was locked.
HRESULT SoundBuffer::Unlock(void* Ptr1, uint32_t Bytes1, void* Ptr2, uint32_t Bytes2)
{
    if (HRESULT Failure = TakeInjectedFailure(ECall::Unlock); Failure != DS_OK)
        return Failure;
    std::lock_guard Guard(Owner.P->Mutex);
    uint8_t* Base = S->Staging.data();
    const size_t Size = S->Staging.size();
    auto Commit = [&](void* Ptr, uint32_t Bytes) {
        if (!Ptr || !Bytes)
            return true;
        auto* At = static_cast<uint8_t*>(Ptr);
        // The pointer's distance from the start of the staging copy is the target offset in the
        // buffer, so a range that does not lie inside the copy is refused.
        if (At < Base || At + Bytes > Base + Size)
            return false;
        std::memcpy(S->Data->Bytes.data() + (At - Base), At, Bytes);
        return true;
    };
    if (!Commit(Ptr1, Bytes1) || !Commit(Ptr2, Bytes2))
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

// Clears the flag for the buffer and all its duplicates. The bytes are left as they are.
HRESULT SoundBuffer::Restore()
{
    std::lock_guard Guard(Owner.P->Mutex);
    S->Data->Lost = false;
    return DS_OK;
}

HRESULT SoundBuffer::Play(uint32_t, uint32_t, uint32_t Flags)
{
    if (HRESULT Failure = TakeInjectedFailure(ECall::Play); Failure != DS_OK)
        return Failure;
    std::lock_guard Guard(Owner.P->Mutex);
    if (S->Data->Lost)
        return DSERR_BUFFERLOST;
    // The primary has no data to start: the device renders regardless of this call, so only the
    // looping request is accepted and nothing changes.
    if (S->Primary)
    {
        if (!(Flags & DSBPLAY_LOOPING))
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    // The position is left alone, so Play after Stop resumes where the buffer was, and Play on a
    // running buffer only updates looping.
    S->Playing = true;
    S->Looping = (Flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT SoundBuffer::Stop()
{
    std::lock_guard Guard(Owner.P->Mutex);
    S->Playing = false;
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(uint32_t& Status) const
{
    std::lock_guard Guard(Owner.P->Mutex);
    Status = DSBSTATUS_LOCSOFTWARE;
    if (S->Data->Lost)
        Status |= DSBSTATUS_BUFFERLOST;
    // The primary always reports playing and looping. A secondary reports looping only while it
    // plays.
    if (S->Playing || S->Primary)
        Status |= DSBSTATUS_PLAYING | (S->Looping || S->Primary ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(uint32_t* Play, uint32_t* Write) const
{
    if (HRESULT Failure = TakeInjectedFailure(ECall::GetCurrentPosition); Failure != DS_OK)
        return Failure;
    std::lock_guard Guard(Owner.P->Mutex);
    if (S->Primary)
    {
        // The primary has no storage, so its cursor runs round an imaginary ring of 4096 frames:
        // after 5000 rendered frames it stands at frame 904.
        const uint32_t Frame = uint32_t(Owner.P->Rendered % 4096);
        if (Play)
            *Play = Frame * S->Format.BlockAlign;
        if (Write)
            *Write = Frame * S->Format.BlockAlign;
        return DS_OK;
    }
    const uint32_t Frames = S->FrameCount();
    const uint32_t Granule = Owner.Settings.CursorGranuleFrames;
    // Rounds down to a whole granule, so callers see the cursor move in steps: with a granule of
    // 441, frame 1000 is reported as 882. The mix itself keeps the exact position.
    const uint32_t Frame = uint32_t(S->Position >> 32) / Granule * Granule;
    // The write lead is in output frames; the buffer's own rate scales it.
    const uint64_t Lead = uint64_t(Owner.Settings.WriteLeadFrames) * S->Frequency / Owner.P->PrimaryFormat.SamplesPerSec;
    // The write cursor wraps at the end of the buffer, and equals the play cursor while the buffer
    // is stopped.
    const uint32_t WriteFrame = S->Playing ? uint32_t((Frame + Lead) % Frames) : Frame;
    if (Play)
        *Play = Frame * S->Format.BlockAlign;
    if (Write)
        *Write = WriteFrame * S->Format.BlockAlign;
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(uint32_t Position)
{
    std::lock_guard Guard(Owner.P->Mutex);
    if (S->Primary)
        return DSERR_INVALIDCALL;
    if (Position >= S->Data->Bytes.size())
        return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame and clears the fraction: byte 10 with 4-byte frames selects
    // frame 2.
    S->Position = uint64_t(Position / S->Format.BlockAlign) << 32;
    return DS_OK;
}

HRESULT SoundBuffer::AcquireResources(uint32_t, uint32_t, uint32_t*)
{
    return S->Primary ? DSERR_INVALIDCALL : DS_OK;
}

HRESULT SoundBuffer::SetVolume(int32_t Volume)
{
    if (Volume < DSBVOLUME_MIN || Volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.P->Mutex);
    if (!S->Primary && !(S->Flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    S->Volume = Volume;
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(int32_t& Volume) const
{
    std::lock_guard Guard(Owner.P->Mutex);
    Volume = S->Volume;
    return DS_OK;
}

HRESULT SoundBuffer::SetPan(int32_t Pan)
{
    if (Pan < DSBPAN_LEFT || Pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.P->Mutex);
    if (!S->Primary && !(S->Flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    S->Pan = Pan;
    return DS_OK;
}

HRESULT SoundBuffer::GetPan(int32_t& Pan) const
{
    std::lock_guard Guard(Owner.P->Mutex);
    Pan = S->Pan;
    return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(uint32_t Frequency)
{
    std::lock_guard Guard(Owner.P->Mutex);
    if (S->Primary || !(S->Flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // The value for the original rate must be replaced before the range test, which applies to
    // real rates.
    if (Frequency == DSBFREQUENCY_ORIGINAL)
        Frequency = S->Format.SamplesPerSec;
    if (Frequency < DSBFREQUENCY_MIN || Frequency > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    S->Frequency = Frequency;
    return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(uint32_t& Frequency) const
{
    std::lock_guard Guard(Owner.P->Mutex);
    Frequency = S->Primary ? S->Format.SamplesPerSec : S->Frequency;
    return DS_OK;
}

HRESULT SoundBuffer::SetFormat(const WaveFormat& Format)
{
    std::lock_guard Guard(Owner.P->Mutex);
    if (!S->Primary)
        return DSERR_INVALIDCALL;
    // Render produces 16-bit samples, so the output accepts no other width.
    if (!FormatIsPlayable(Format) || Format.BitsPerSample != 16)
        return DSERR_BADFORMAT;
    S->Format = Format;
    Owner.P->PrimaryFormat = Format;
    // Makes the next Render open the sink again with the new channel count and rate.
    Owner.P->SinkOpen = false;
    return DS_OK;
}

HRESULT SoundBuffer::GetFormat(WaveFormat& Out) const
{
    std::lock_guard Guard(Owner.P->Mutex);
    Out = S->Format;
    return DS_OK;
}

uint32_t SoundBuffer::GetBufferBytes() const
{
    std::lock_guard Guard(Owner.P->Mutex);
    return uint32_t(S->Data->Bytes.size());
}

// The view is a member of the buffer and has no count of its own, so handing it out adds a
// reference to the buffer and releasing the view drops one.
HRESULT SoundBuffer::QueryBuffer3D(Buffer3D** Out)
{
    if (!Out)
        return DSERR_INVALIDPARAM;
    *Out = nullptr;
    if (HRESULT Failure = TakeInjectedFailure(ECall::QueryInterface); Failure != DS_OK)
        return Failure;
    if (S->Primary || !(S->Flags & DSBCAPS_CTRL3D))
        return DSERR_NOINTERFACE;
    // AddRef locks the device mutex itself, so this method must not hold it here.
    AddRef();
    *Out = &View3D;
    return DS_OK;
}

HRESULT SoundBuffer::QueryPropertySet(PropertySet** Out)
{
    if (!Out)
        return DSERR_INVALIDPARAM;
    *Out = nullptr;
    if (HRESULT Failure = TakeInjectedFailure(ECall::QueryInterface); Failure != DS_OK)
        return Failure;
    if (S->Primary)
        return DSERR_NOINTERFACE;
    AddRef();
    *Out = &ViewProperties;
    return DS_OK;
}

HRESULT SoundBuffer::QueryListener(Listener3D** Out)
{
    if (!Out)
        return DSERR_INVALIDPARAM;
    *Out = nullptr;
    if (HRESULT Failure = TakeInjectedFailure(ECall::QueryInterface); Failure != DS_OK)
        return Failure;
    // The listener belongs to the device as a whole and is reached through the primary buffer,
    // which must have been created with 3D control.
    if (!S->Primary || !(S->Flags & DSBCAPS_CTRL3D))
        return DSERR_NOINTERFACE;
    AddRef();
    *Out = &ViewListener;
    return DS_OK;
}

// ---- 3D buffer -----------------------------------------------------------------

namespace
{
// Edits the pending set and then either activates it or leaves it for CommitDeferredSettings.
// Successive deferred changes build on each other. An immediate change made while others are
// waiting activates those too, because the whole set is copied. The caller holds the device mutex.
template <class Change>
HRESULT Change3D(SoundBuffer::State& S, uint32_t Apply, Change&& Apply3D)
{
    if (!S.Pending3DSet)
        S.Pending3D = S.Active3D;
    Apply3D(S.Pending3D);
    if (Apply == DS3D_IMMEDIATE)
    {
        S.Active3D = S.Pending3D;
        S.Pending3DSet = false;
    }
    else
        S.Pending3DSet = true;
    return DS_OK;
}
} // namespace

HRESULT Buffer3D::SetMode(uint32_t Mode, uint32_t Apply)
{
    if (Mode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.Mode = Mode; });
}

HRESULT Buffer3D::SetPosition(float X, float Y, float Z, uint32_t Apply)
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.Position = {X, Y, Z}; });
}

HRESULT Buffer3D::SetVelocity(float X, float Y, float Z, uint32_t Apply)
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.Velocity = {X, Y, Z}; });
}

HRESULT Buffer3D::SetMinDistance(float Distance, uint32_t Apply)
{
    // Written as a negated comparison so that NaN is refused as well as zero and negative values.
    if (!(Distance > 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.MinDistance = Distance; });
}

HRESULT Buffer3D::SetMaxDistance(float Distance, uint32_t Apply)
{
    if (!(Distance > 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.MaxDistance = Distance; });
}

HRESULT Buffer3D::SetConeAngles(uint32_t Inside, uint32_t Outside, uint32_t Apply)
{
    if (Inside > 360 || Outside > 360 || Inside > Outside)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) {
        P.InsideConeAngle = Inside;
        P.OutsideConeAngle = Outside;
    });
}

HRESULT Buffer3D::SetConeOrientation(float X, float Y, float Z, uint32_t Apply)
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.ConeOrientation = {X, Y, Z}; });
}

HRESULT Buffer3D::SetConeOutsideVolume(int32_t Volume, uint32_t Apply)
{
    if (Volume < DSBVOLUME_MIN || Volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P.ConeOutsideVolume = Volume; });
}

HRESULT Buffer3D::SetAllParameters(const Buffer3DParams& Params, uint32_t Apply)
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return Change3D(*Owner.S, Apply, [&](Buffer3DParams& P) { P = Params; });
}

// Returns the active set, so deferred changes do not show until they are committed.
HRESULT Buffer3D::GetAllParameters(Buffer3DParams& Out) const
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    Out = Owner.S->Active3D;
    return DS_OK;
}

uint32_t Buffer3D::Release()
{
    return Owner.Release();
}

// ---- listener ------------------------------------------------------------------

namespace
{
// The listener's counterpart of Change3D, with the same rules for pending and active values.
template <class Change>
HRESULT ChangeListener(Device::Impl& D, uint32_t Apply, Change&& ApplyListener)
{
    if (!D.PendingListenerSet)
        D.PendingListener = D.ActiveListener;
    ApplyListener(D.PendingListener);
    if (Apply == DS3D_IMMEDIATE)
    {
        D.ActiveListener = D.PendingListener;
        D.PendingListenerSet = false;
    }
    else
        D.PendingListenerSet = true;
    return DS_OK;
}
} // namespace

HRESULT Listener3D::SetAllParameters(const Listener3DParams& Params, uint32_t Apply)
{
    if (Params.Size != 64)
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return ChangeListener(*Owner.Owner.P, Apply, [&](Listener3DParams& P) { P = Params; });
}

HRESULT Listener3D::GetAllParameters(Listener3DParams& Out) const
{
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    Out = Owner.Owner.P->ActiveListener;
    return DS_OK;
}

HRESULT Listener3D::SetDopplerFactor(float Factor, uint32_t Apply)
{
    if (!(Factor >= 0.0f && Factor <= 10.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return ChangeListener(*Owner.Owner.P, Apply, [&](Listener3DParams& P) { P.DopplerFactor = Factor; });
}

HRESULT Listener3D::SetRolloffFactor(float Factor, uint32_t Apply)
{
    if (!(Factor >= 0.0f && Factor <= 10.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return ChangeListener(*Owner.Owner.P, Apply, [&](Listener3DParams& P) { P.RolloffFactor = Factor; });
}

HRESULT Listener3D::SetDistanceFactor(float Factor, uint32_t Apply)
{
    if (!(Factor > 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    return ChangeListener(*Owner.Owner.P, Apply, [&](Listener3DParams& P) { P.DistanceFactor = Factor; });
}

// Activates the waiting listener settings and those of every secondary buffer under one lock, so a
// mix sees either all of the changes or none. Whatever has nothing pending keeps its active
// values.
HRESULT Listener3D::CommitDeferredSettings()
{
    Device::Impl& D = *Owner.Owner.P;
    std::lock_guard Guard(D.Mutex);
    if (D.PendingListenerSet)
    {
        D.ActiveListener = D.PendingListener;
        D.PendingListenerSet = false;
    }
    for (SoundBuffer* Buffer : D.Buffers)
        if (Buffer->S->Pending3DSet)
        {
            Buffer->S->Active3D = Buffer->S->Pending3D;
            Buffer->S->Pending3DSet = false;
        }
    return DS_OK;
}

uint32_t Listener3D::Release()
{
    return Owner.Release();
}

// ---- property sets -------------------------------------------------------------

HRESULT PropertySet::QuerySupport(EPropertySet Set, uint32_t, uint32_t& Support) const
{
    Support = 0;
    if (HRESULT Failure = TakeInjectedFailure(ECall::PropertySet); Failure != DS_OK)
        return Failure;
    if (!Owner.Owner.Settings.ReverbExtension)
        return DSERR_UNSUPPORTED;
    if (Set == EPropertySet::ReverbListener || Set == EPropertySet::ReverbBuffer)
        Support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return DS_OK;
}

// Stores the bytes for Get under the set and property number. Property 1 of the reverb listener
// set is also passed on to the sink.
HRESULT PropertySet::Set(EPropertySet Set, uint32_t Property, const void* Data, uint32_t Bytes)
{
    if (HRESULT Failure = TakeInjectedFailure(ECall::PropertySet); Failure != DS_OK)
        return Failure;
    if (!Owner.Owner.Settings.ReverbExtension)
        return DSERR_UNSUPPORTED;
    if (Bytes && !Data)
        return DSERR_INVALIDPARAM;
    // The sink is called after the mutex is released, so its work does not hold up the mix. The
    // shared pointer keeps it alive even if Render replaces the device's sink in the meantime.
    std::shared_ptr<Sink> Output;
    {
        std::lock_guard Guard(Owner.Owner.P->Mutex);
        const auto* At = static_cast<const uint8_t*>(Data);
        Owner.S->Properties[{uint32_t(Set), Property}].assign(At, At + Bytes);
        if (Set == EPropertySet::ReverbListener && Property == 1)
            Output = Owner.Owner.P->Output;
    }
    if (Output)
        Output->SetReverb(Data, Bytes);
    return DS_OK;
}

// Returns what was last stored, cut to the caller's space: 12 stored bytes read into room for 8
// give Returned = 8. A property that was never set on this buffer is reported as unsupported.
HRESULT PropertySet::Get(EPropertySet Set, uint32_t Property, void* Data, uint32_t Bytes, uint32_t& Returned) const
{
    Returned = 0;
    std::lock_guard Guard(Owner.Owner.P->Mutex);
    const auto Found = Owner.S->Properties.find({uint32_t(Set), Property});
    if (Found == Owner.S->Properties.end())
        return DSERR_UNSUPPORTED;
    Returned = uint32_t(std::min<size_t>(Bytes, Found->second.size()));
    if (Returned)
        std::memcpy(Data, Found->second.data(), Returned);
    return DS_OK;
}

uint32_t PropertySet::Release()
{
    return Owner.Release();
}

} // namespace ds8
