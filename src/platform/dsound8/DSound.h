#pragma once
// The sound device layer: a software sound device with the shape the sound
// output expects of a DirectSound 8 device. It knows nothing of the sound
// engine. A device owns a primary buffer (the mix that is heard, with the 3D
// listener) and any number of secondary buffers: looping or one-shot PCM
// buffers with a play and a write cursor that the device's clock moves,
// each with volume, pan, frequency and, when asked for, a 3D interface and
// a property set. Every buffer is mixed in software into the primary; the
// primary's frames go to a sink (nothing, a WAV file, or OpenAL Soft).
//
// The device's clock is either real time (a thread of the device renders
// the frames that elapsed) or manual: nothing moves until the owner calls
// Device::Advance, so tests see exact cursors and exact PCM.
//
// Results are HRESULT-style codes (DS_OK and the DSERR_ values below).
// Objects are reference counted: Release drops one reference; a 3D or
// property-set view of a buffer holds a reference to its buffer.

#include <cstdint>
#include <memory>
#include <string>

namespace ds8
{

using HRESULT = int32_t;

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
inline constexpr HRESULT DSERR_ALLOCATED = int32_t(0x8878000A);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = int32_t(0x8878001E);
inline constexpr HRESULT DSERR_INVALIDPARAM = int32_t(0x80070057);
inline constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032);
inline constexpr HRESULT DSERR_GENERIC = int32_t(0x80004005);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = int32_t(0x88780046);
inline constexpr HRESULT DSERR_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr HRESULT DSERR_BADFORMAT = int32_t(0x88780064);
inline constexpr HRESULT DSERR_UNSUPPORTED = int32_t(0x80004001);
inline constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = int32_t(0x88780082);
inline constexpr HRESULT DSERR_BUFFERLOST = int32_t(0x88780096);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = int32_t(0x887800A0);
inline constexpr HRESULT DSERR_UNINITIALIZED = int32_t(0x887800AA);
inline constexpr HRESULT DSERR_NOINTERFACE = int32_t(0x80004002);

inline constexpr bool Succeeded(HRESULT Result)
{
    return Result >= 0;
}

// Buffer capabilities.
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
inline constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
inline constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr uint32_t DSBCAPS_LOCDEFER = 0x00040000;

// Play flags.
inline constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;
inline constexpr uint32_t DSBPLAY_LOCHARDWARE = 0x00000002;
inline constexpr uint32_t DSBPLAY_LOCSOFTWARE = 0x00000004;

// Status bits.
inline constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
inline constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;
inline constexpr uint32_t DSBSTATUS_LOCHARDWARE = 0x00000008;
inline constexpr uint32_t DSBSTATUS_LOCSOFTWARE = 0x00000010;
inline constexpr uint32_t DSBSTATUS_TERMINATED = 0x00000020;

inline constexpr uint32_t DSSCL_NORMAL = 1;
inline constexpr uint32_t DSSCL_PRIORITY = 2;

// 3D.
inline constexpr uint32_t DS3DMODE_NORMAL = 0;
inline constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
inline constexpr uint32_t DS3DMODE_DISABLE = 2;
inline constexpr uint32_t DS3D_IMMEDIATE = 0;
inline constexpr uint32_t DS3D_DEFERRED = 1;

// Volume in hundredths of a decibel, pan in hundredths of a decibel of
// attenuation of the far side, frequency in Hz.
inline constexpr int32_t DSBVOLUME_MIN = -10000;
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr int32_t DSBPAN_LEFT = -10000;
inline constexpr int32_t DSBPAN_RIGHT = 10000;
inline constexpr uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr uint32_t DSBFREQUENCY_MAX = 200000;
inline constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat
{
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;
};

// A 16-bit PCM format with the derived fields filled in.
WaveFormat MakePcmFormat(uint16_t Channels, uint32_t Rate, uint16_t Bits = 16);

struct BufferDesc
{
    uint32_t Size = 36;
    uint32_t Flags = 0;
    uint32_t BufferBytes = 0;
    uint32_t Reserved = 0;
    const WaveFormat* Format = nullptr;
    uint32_t Algorithm3D = 0; // no algorithm choice: one software rule
};

struct Vector3
{
    float x = 0, y = 0, z = 0;
};

struct Listener3DParams
{
    uint32_t Size = 64;
    Vector3 Position;
    Vector3 Velocity;
    Vector3 OrientFront{0, 0, 1};
    Vector3 OrientTop{0, 1, 0};
    float DistanceFactor = 1.0f;
    float RolloffFactor = 1.0f;
    float DopplerFactor = 1.0f;
};

struct Buffer3DParams
{
    Vector3 Position;
    Vector3 Velocity;
    uint32_t InsideConeAngle = 360;
    uint32_t OutsideConeAngle = 360;
    Vector3 ConeOrientation{0, 0, 1};
    int32_t ConeOutsideVolume = 0;
    float MinDistance = 1.0f;
    float MaxDistance = 1.0e9f;
    uint32_t Mode = DS3DMODE_NORMAL;
};

// Property sets a buffer may answer. The reverb sets store what is set and
// answer it; the device's reverb (when the sink has one) follows the
// listener set's properties.
enum class EPropertySet : uint32_t
{
    ReverbListener = 1,
    ReverbBuffer = 2,
};
inline constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
// The reverb listener set's property 1 (all listener properties, 112 bytes).
inline constexpr uint32_t ReverbListenerAllParameters = 1;
// The reverb buffer set's properties.
inline constexpr uint32_t ReverbBufferObstruction = 2;
inline constexpr uint32_t ReverbBufferOcclusion = 3;
inline constexpr uint32_t ReverbBufferRoom = 7;

struct ReverbProperties
{
    uint32_t Environment;
    float EnvironmentSize;
    float EnvironmentDiffusion;
    int32_t Room;
    int32_t RoomHF;
    int32_t RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int32_t Reflections;
    float ReflectionsDelay;
    Vector3 ReflectionsPan;
    int32_t Reverb;
    float ReverbDelay;
    Vector3 ReverbPan;
    float EchoTime;
    float EchoDepth;
    float ModulationTime;
    float ModulationDepth;
    float AirAbsorptionHF;
    float HFReference;
    float LFReference;
    float RoomRolloffFactor;
    uint32_t Flags;
};
static_assert(sizeof(ReverbProperties) == 112);
inline constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

class Device;
class SoundBuffer;

class Buffer3D
{
public:
    HRESULT SetMode(uint32_t Mode, uint32_t Apply);
    HRESULT SetPosition(float X, float Y, float Z, uint32_t Apply);
    HRESULT SetVelocity(float X, float Y, float Z, uint32_t Apply);
    HRESULT SetMinDistance(float Distance, uint32_t Apply);
    HRESULT SetMaxDistance(float Distance, uint32_t Apply);
    HRESULT SetConeAngles(uint32_t Inside, uint32_t Outside, uint32_t Apply);
    HRESULT SetConeOrientation(float X, float Y, float Z, uint32_t Apply);
    HRESULT SetConeOutsideVolume(int32_t Volume, uint32_t Apply);
    HRESULT SetAllParameters(const Buffer3DParams& Params, uint32_t Apply);
    // The settings in effect (deferred ones count after the commit).
    HRESULT GetAllParameters(Buffer3DParams& Out) const;
    uint32_t Release();

private:
    friend class SoundBuffer;
    explicit Buffer3D(SoundBuffer& Owner) : Owner(Owner) {}
    SoundBuffer& Owner;
};

class PropertySet
{
public:
    HRESULT QuerySupport(EPropertySet Set, uint32_t Property, uint32_t& Support) const;
    HRESULT Set(EPropertySet Set, uint32_t Property, const void* Data, uint32_t Bytes);
    // Copies at most Bytes of the stored value; Returned gets its size.
    HRESULT Get(EPropertySet Set, uint32_t Property, void* Data, uint32_t Bytes, uint32_t& Returned) const;
    uint32_t Release();

private:
    friend class SoundBuffer;
    explicit PropertySet(SoundBuffer& Owner) : Owner(Owner) {}
    SoundBuffer& Owner;
};

class Listener3D
{
public:
    HRESULT SetAllParameters(const Listener3DParams& Params, uint32_t Apply);
    HRESULT GetAllParameters(Listener3DParams& Out) const;
    HRESULT SetDopplerFactor(float Factor, uint32_t Apply);
    HRESULT SetRolloffFactor(float Factor, uint32_t Apply);
    HRESULT SetDistanceFactor(float Factor, uint32_t Apply);
    // Applies every deferred setting of the listener and of the 3D buffers.
    HRESULT CommitDeferredSettings();
    uint32_t Release();

private:
    friend class SoundBuffer;
    explicit Listener3D(SoundBuffer& Owner) : Owner(Owner) {}
    SoundBuffer& Owner;
};

class SoundBuffer
{
public:
    uint32_t AddRef();
    uint32_t Release();

    // The two regions of a lock: Bytes from Offset, wrapping at the end
    // into a second region at 0. The regions are the caller's until Unlock,
    // which makes the bytes part of the buffer.
    HRESULT Lock(uint32_t Offset, uint32_t Bytes, void** Ptr1, uint32_t* Bytes1, void** Ptr2, uint32_t* Bytes2,
                 uint32_t Flags);
    HRESULT Unlock(void* Ptr1, uint32_t Bytes1, void* Ptr2, uint32_t Bytes2);
    HRESULT Restore();

    HRESULT Play(uint32_t Reserved, uint32_t Priority, uint32_t Flags);
    HRESULT Stop();
    HRESULT GetStatus(uint32_t& Status) const;
    HRESULT GetCurrentPosition(uint32_t* Play, uint32_t* Write) const;
    HRESULT SetCurrentPosition(uint32_t Position);
    HRESULT AcquireResources(uint32_t Flags, uint32_t EffectCount, uint32_t* Results);

    HRESULT SetVolume(int32_t Volume);
    HRESULT GetVolume(int32_t& Volume) const;
    HRESULT SetPan(int32_t Pan);
    HRESULT GetPan(int32_t& Pan) const;
    HRESULT SetFrequency(uint32_t Frequency);
    HRESULT GetFrequency(uint32_t& Frequency) const;
    // The primary buffer's format (the mix); secondaries refuse it.
    HRESULT SetFormat(const WaveFormat& Format);
    HRESULT GetFormat(WaveFormat& Out) const;
    uint32_t GetBufferBytes() const;

    // The interfaces a DirectSound buffer would hand out through
    // QueryInterface: each holds a reference to this buffer.
    HRESULT QueryBuffer3D(Buffer3D** Out);
    HRESULT QueryPropertySet(PropertySet** Out);
    // The primary buffer only.
    HRESULT QueryListener(Listener3D** Out);

    struct State;

private:
    friend class Device;
    friend class Buffer3D;
    friend class PropertySet;
    friend class Listener3D;
    SoundBuffer(Device& Owner, State* Shared);
    ~SoundBuffer();

    Device& Owner;
    State* S;
    Buffer3D View3D{*this};
    PropertySet ViewProperties{*this};
    Listener3D ViewListener{*this};
};

// Where the primary mix goes. Write is called with interleaved 16-bit
// frames of the primary's format, on the thread that moves the clock.
class Sink
{
public:
    virtual ~Sink() = default;
    // Called before the first frames and when the primary's format changes.
    virtual bool Open(uint16_t Channels, uint32_t Rate) = 0;
    virtual void Write(const int16_t* Frames, uint32_t Count) = 0;
    // The listener reverb's properties (the reverb listener set's property 1
    // as set): a sink with a reverb of its own follows them.
    virtual void SetReverb(const void* Properties, uint32_t Bytes) { (void)Properties, (void)Bytes; }
};

// Keeps what it was given (when asked to) and otherwise drops it.
class NullSink final : public Sink
{
public:
    explicit NullSink(bool Keep = false) : Keep(Keep) {}
    bool Open(uint16_t Channels, uint32_t Rate) override;
    void Write(const int16_t* Frames, uint32_t Count) override;
    // The frames kept so far, emptied.
    std::basic_string<int16_t> Take();
    uint64_t FramesWritten() const { return Written; }

private:
    bool Keep;
    uint16_t Channels = 2;
    uint64_t Written = 0;
    std::basic_string<int16_t> Kept;
};

// A 16-bit PCM RIFF file, its sizes fixed up at each write.
class WavSink final : public Sink
{
public:
    explicit WavSink(std::string Path) : Path(std::move(Path)) {}
    ~WavSink() override;
    bool Open(uint16_t Channels, uint32_t Rate) override;
    void Write(const int16_t* Frames, uint32_t Count) override;

private:
    void Close();
    std::string Path;
    void* File = nullptr;
    uint16_t Channels = 0;
    uint32_t DataBytes = 0;
};

// Whether this build has OpenAL Soft.
bool HasOpenAl();

// The primary mix played through an OpenAL Soft streaming source: on the
// default output device, or on a loopback device that renders into memory
// (no sound card needed). Open fails when the build has no OpenAL or the
// device cannot be opened.
class OpenAlSink final : public Sink
{
public:
    explicit OpenAlSink(bool Loopback);
    ~OpenAlSink() override;
    bool Open(uint16_t Channels, uint32_t Rate) override;
    void Write(const int16_t* Frames, uint32_t Count) override;
    void SetReverb(const void* Properties, uint32_t Bytes) override;
    // Loopback: the frames the device rendered, rounded to 16 bits, emptied.
    std::basic_string<int16_t> Take();
    // Whether the device offers the reverb effect.
    bool HasReverb() const;

    struct Impl;

private:
    std::unique_ptr<Impl> P;
};

// The device's settings, fixed when it is created.
struct DeviceConfig
{
    enum class EClock
    {
        Real,
        Manual,
    };
    EClock Clock = EClock::Real;
    // Frames the write cursor keeps ahead of the play cursor (the part a
    // driver has already taken), and the granule the cursors move by.
    uint32_t WriteLeadFrames = 441;
    uint32_t CursorGranuleFrames = 1;
    // Whether the buffers answer the reverb property sets.
    bool ReverbExtension = true;
    // The sink; null: a null sink.
    std::shared_ptr<Sink> Output;
};

// The settings every DirectSoundCreate8 uses; a fresh process has the real
// clock with an OpenAL Soft sink when the build has it (falling back to the
// null sink when no device opens).
void SetDefaultDeviceConfig(const DeviceConfig& Config);
DeviceConfig GetDefaultDeviceConfig();
void ResetDefaultDeviceConfig();

class Device
{
public:
    uint32_t AddRef();
    uint32_t Release();

    HRESULT SetCooperativeLevel(void* Window, uint32_t Level);
    HRESULT CreateSoundBuffer(const BufferDesc& Desc, SoundBuffer** Out, void* Outer);
    // A second buffer over the same sound data, with its own cursors and settings.
    HRESULT DuplicateSoundBuffer(SoundBuffer* Original, SoundBuffer** Out);

    // Manual clock: mixes Frames frames of the primary (moving every
    // playing buffer's cursors) and hands them to the sink. Real clock:
    // DSERR_INVALIDCALL.
    HRESULT Advance(uint32_t Frames);
    // Frames the device has rendered since its creation.
    uint64_t FramesRendered() const;
    const DeviceConfig& Config() const { return Settings; }
    // The primary's format (the mix).
    WaveFormat PrimaryFormat() const;

    struct Impl;

private:
    friend HRESULT CreateDevice(const DeviceConfig& Config, Device** Out);
    friend class SoundBuffer;
    friend class Listener3D;
    friend class Buffer3D;
    friend class PropertySet;
    explicit Device(const DeviceConfig& Config);
    ~Device();

    DeviceConfig Settings;
    Impl* P;
};

// Creates a device with the default settings (Guid is not read).
HRESULT DirectSoundCreate8(const void* Guid, Device** Out, void* Outer);
// Creates a device with the settings given.
HRESULT CreateDevice(const DeviceConfig& Config, Device** Out);

// The output's wave format bits (11 kHz mono 8-bit = 0x1 ... 44 kHz
// stereo 16-bit = 0x800): the software device plays every one.
bool QueryWaveOutFormats(uint32_t& Formats);

// What capture opens in place of the default input: a steady sine tone
// (a machine without microphone, the program's voice check, tests). Hz 0:
// the default input. Its frames come with the process clock's time since
// Start, or, with the manual clock, only as CaptureDevice::Feed gives them.
struct CaptureStandIn
{
    float ToneHz = 0.0f;
    int16_t Peak = 8000;
    bool ManualClock = false;
};
// Process-wide; taken by every later CaptureDevice::Create.
void SetCaptureStandIn(const CaptureStandIn& StandIn);
CaptureStandIn GetCaptureStandIn();

// Capture through OpenAL Soft: 16-bit frames from the default input (or
// the stand-in above).
class CaptureDevice
{
public:
    // DSERR_NODRIVER when the build has no OpenAL or no input opens.
    static HRESULT Create(const WaveFormat& Format, uint32_t BufferFrames, std::unique_ptr<CaptureDevice>& Out);
    ~CaptureDevice();
    HRESULT Start();
    HRESULT Stop();
    // Frames ready to read now.
    uint32_t Available() const;
    // Reads up to Count frames; answers how many.
    uint32_t Read(int16_t* Frames, uint32_t Count);
    // A stand-in on the manual clock: Frames more frames are captured
    // (while started; what the buffer cannot hold is lost, as with a
    // device). Otherwise nothing.
    void Feed(uint32_t Frames);
    bool IsStandIn() const { return Tone != nullptr; }

    struct Impl;
    struct ToneSource;

private:
    CaptureDevice() = default;
    static HRESULT CreateStandIn(const WaveFormat& Format, uint32_t BufferFrames, const CaptureStandIn& StandIn,
                                 std::unique_ptr<CaptureDevice>& Out);
    HRESULT ToneStart();
    HRESULT ToneStop();
    uint32_t ToneAvailable() const;
    uint32_t ToneRead(int16_t* Frames, uint32_t Count);
    std::unique_ptr<Impl> P;
    std::unique_ptr<ToneSource> Tone;
};

// Test failures: the next Count calls of Call answer Result instead of
// doing their work (process-wide; Reset clears every one).
enum class ECall
{
    Create,
    SetCooperativeLevel,
    CreateSoundBuffer,
    QueryInterface,
    Lock,
    Unlock,
    Play,
    GetCurrentPosition,
    PropertySet,
    Count_,
};
void InjectFailure(ECall Call, HRESULT Result, uint32_t Count = 1);
void ResetInjectedFailures();
// The failure to answer for Call, DS_OK when none is armed (counts it down).
HRESULT TakeInjectedFailure(ECall Call);

} // namespace ds8
