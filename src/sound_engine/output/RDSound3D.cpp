// The renderer: creation, the device start-up and release, its operations
// and the listener. The mixer is in RDSound3DMixer.cpp, the reverb in
// RDSound3DReverb.cpp.

#include "sound_engine/output/RDSound3D.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/output/SndVoiceInstances.h"

#include <algorithm>
#include <new>

// Runs one sound renderer on DirectSound: Create checks the output format, starts the mixer thread
// and then publishes the object in Current, and Destroy stops that thread before deleting.
// InitDirectSound builds the device, the primary buffer with its listener, the looping mix buffer
// and, where supported, the reverb interfaces; ReleaseDirectSound undoes this, also after a
// partial start. Listener changes are sent deferred and take effect when Update commits them. The
// device pointer, the listener record and the reverb flag are static, so they are shared by all
// renderers.
RDSound3D* RDSound3D::Current = nullptr;
ds8::Device* RDSound3D::DSObject = nullptr;
bool RDSound3D::EAXAvailable = false;
bool RDSound3D::ForceSoftwareFlag = false;
SndMicrophoneData RDSound3D::ListenerPosition = {};
ds8::Vector3 RDSound3D::ListenerSpeed = {};
std::atomic<bool> RDSound3D::ThreadEnabled{true};

namespace
{
constexpr const char* CacheSection = "Renderer DS3D Options";
constexpr const char* CacheKey = "DS3D_CACHE_SIZE";
constexpr int32_t CacheDefault = 2097152;
constexpr const char* VoicesSection = "Sound Manager Options";
constexpr const char* VoicesKey = "NB_AUDIBLE_VOICES";
constexpr int32_t VoicesDefault = 20;

// Nulling the caller's pointer makes a second call harmless, which ReleaseDirectSound relies on
// when it runs more than once on the same object.
template <class T>
void ReleaseInterface(T*& Object)
{
    if (Object)
        Object->Release();
    Object = nullptr;
}
} // namespace

ds8::Device* RDSound3D::GetDSObject()
{
    return Current ? DSObject : nullptr;
}

void RDSound3D::SetMixerThreadEnabled(bool Enabled)
{
    // The switch is static, so it can be set before a renderer exists and is not tied to one
    // instance.
    ThreadEnabled = Enabled;
}

RDSound3D::RDSound3D()
{
    MinDistance = 1.0f;
    MaxDistance = 1.0e9f;
    Reverb.Timer = SndInvalidTimer();
    const int32_t Capacity = SndGetOptionNumber(CacheSection, CacheKey, CacheDefault);
    // A negative option becomes 0 before the unsigned conversion; otherwise -1 would turn into a
    // capacity of 4294967295.
    BufferCache = new SndBufferCache(uint32_t(std::max(Capacity, 0)));
}

RDSound3D::~RDSound3D()
{
    // Stream tools, voices, records and the cache go before the device, which ReleaseDirectSound
    // drops afterwards. The mixer thread must already be stopped, as Destroy ensures.
    DestroyStreamTools();
    ReleaseVoiceHandles();
    SndReleaseAllVoiceInstances(*this);
    ReleaseRendererRecords();
    delete BufferCache;
    BufferCache = nullptr;
    ReleaseDirectSound();
    if (Current == this)
        Current = nullptr;
}

int32_t SndCreateDS3DRenderer(RDSound3D** Out, const SndFormat& Format, void* Window)
{
    return RDSound3D::Create(Out, Format, Window);
}

int32_t RDSound3D::Create(RDSound3D** Out, const SndFormat& Format, void* Window)
{
    if (Out)
        *Out = nullptr;
    ForceSoftwareFlag = false;
    auto* Renderer = new RDSound3D;
    if (!Renderer)
        return -1;
    // The two calls report success in opposite ways: SetOutputFormat gives 1, StartMixerThread
    // gives 0. A refused format short-circuits the test, so no thread is started for it.
    if (!Renderer->SetOutputFormat(Format) || Renderer->StartMixerThread(Format, Window) != 0)
    {
        RDSound3D* Doomed = Renderer;
        Destroy(Doomed);
        return -1;
    }
    // Published only after the start succeeded, so a failed renderer is not left in Current and
    // the caller's pointer stays null.
    Current = Renderer;
    if (Out)
        *Out = Renderer;
    return 0;
}

void RDSound3D::Destroy(RDSound3D*& Renderer)
{
    if (!Renderer)
        return;
    // The thread has to end first, because the delete frees members it may still be using.
    Renderer->StopMixerThread();
    delete Renderer;
    Renderer = nullptr;
}

bool RDSound3D::FormatMatches(const SndFormat& Other) const
{
    return Other.Tag == Format.Tag && Other.Bits == Format.Bits && Other.Channels == Format.Channels &&
           Other.Frequency == Format.Frequency;
}

int32_t RDSound3D::SetOutputFormat(const SndFormat& NewFormat)
{
    // A refused format leaves the previous Format and BytesPerSecond untouched.
    if (NewFormat.Tag == 0 || NewFormat.Bits != 16 || (NewFormat.Channels != 1 && NewFormat.Channels != 2))
        return 0;
    Format = NewFormat;
    // For 44,100 Hz, 16 bits and 2 channels this gives 44100 * 16 * 2 / 8 = 176,400 bytes per
    // second, the divisor GetLatency uses.
    BytesPerSecond = float(NewFormat.Frequency) * float(NewFormat.Bits) * float(NewFormat.Channels) / 8.0f;
    return 1;
}

int32_t RDSound3D::SetRenderMode(int32_t Mode)
{
    if (!IsRenderModeValid(Mode))
        return 0;
    RenderMode = Mode;
    return 1;
}

void RDSound3D::GetVoiceGroups(const uint32_t** Groups, uint32_t& Count)
{
    // The count is kept in a member because the caller receives its address; the next call
    // overwrites it.
    VoiceGroup = uint32_t(GetAudibleVoiceCount());
    if (Groups)
        *Groups = &VoiceGroup;
    Count = 1;
}

int32_t RDSound3D::MapKind(int32_t Kind)
{
    if (Kind == 1 || Kind == 2)
        return 1;
    if (Kind == 3 || Kind == 4)
        return 4;
    return 0;
}

SndReal RDSound3D::GetLatency() const
{
    if (BytesPerSecond <= 0.0f)
        return 0;
    // Seconds in 16.16 fixed point: 88,200 bytes at 176,400 bytes per second are 0.5 s, stored as
    // 32768.
    return SndReal(float(LatencyBytes) / BytesPerSecond * 65536.0f);
}

float SndGetRendererLatency()
{
    return RDSound3D::Current ? float(RDSound3D::Current->GetLatency()) / 65536.0f : 0.0f;
}

SndReal RDSound3D::GetMixBufferLength()
{
    // Both values become reals before the division, since 400 / 1000 in integers would be 0.
    return SND_fn_rDivRealRealSnd(SndRealFromInt(int32_t(MixBufferMs)), SndRealFromInt(1000));
}

int32_t RDSound3D::GetAudibleVoiceCount()
{
    return SndGetOptionNumber(VoicesSection, VoicesKey, VoicesDefault);
}

void RDSound3D::SetAudibleVoiceCount(int32_t Count)
{
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%d", Count);
    // Only the option is written; GetAudibleVoiceCount reads it back on its next call, so there is
    // no member to keep in step.
    SND_fn_vSetOptions(VoicesSection, VoicesKey, Text);
}

int32_t RDSound3D::IsHardwareStream(const uint32_t* Record)
{
    // The record must hold at least 12 words when it is not null, as word 11 is read.
    return Record && Record[2] != 0 && Record[11] == 1;
}

void RDSound3D::SetDefaultRollOff(const _RollOffParam& RollOff)
{
    MinDistance = float(RollOff.DistSatur) / 65536.0f;
    // Distances arrive in 16.16, so 98304 means 1.5. Without a roll-off the far limit returns to
    // the constructor's huge default.
    MaxDistance = RollOff.TransitLinear == SndRollOffNone ? 1.0e9f : float(RollOff.DistInaudible) / 65536.0f;
}

void RDSound3D::SetDopplerFactor(SndReal Factor)
{
    if (!Listener)
        return;
    // The 16.16 factor is held to the range DirectSound accepts: 720896 is 11.0 and becomes 10.0.
    const float Value = std::clamp(float(Factor) / 65536.0f, 0.0f, 10.0f);
    SND_fn_bCheckDSoundResult(Listener->SetDopplerFactor(Value, ds8::DS3D_DEFERRED),
                              "m_lpListener3D->SetDopplerFactor(fFactor, DS3D_DEFERRED)");
}

void RDSound3D::ActivateListener(const SndMicrophoneData* Record)
{
    if (!Listener || ListenerState == 1)
        return;
    // The state must be set before the call, because SetListener returns at once unless it is 1.
    // Later activations do nothing while it stays 1.
    ListenerState = 1;
    SetListener(Record);
}

void RDSound3D::SetListener(const SndMicrophoneData* Record)
{
    if (!Listener || ListenerState != 1)
        return;
    ds8::Listener3DParams Params;
    if (Record)
    {
        ListenerPosition = *Record;
        _SND_tdstVectorFloat Top;
        // The top vector is computed in the engine's axes, before the flip. Crossing the already
        // mirrored vectors would reverse its sign and turn the listener upside down.
        SND_fn_vProduitVectorSnd(Record->Side, Record->Front, Top);
        // DirectSound's axes are left-handed, so Z changes sign: (1, 2, 3) becomes (1, 2, -3).
        auto Flip = [](const _SND_tdstVectorFloat& V) { return ds8::Vector3{V.X, V.Y, -V.Z}; };
        Params.Position = Flip(Record->Position);
        Params.Velocity = Flip(Record->Velocity);
        Params.OrientFront = Flip(Record->Front);
        Params.OrientTop = Flip(Top);
        // The speed is kept in device axes, with Z flipped, while ListenerPosition keeps the
        // record in engine axes; do not mix the two without converting.
        ListenerSpeed = Params.Velocity;
    }
    else
    {
        ListenerPosition = {};
        ListenerSpeed = {};
        Params.OrientFront = {1, 0, 0};
        Params.OrientTop = {0, 0, 1};
    }
    // All parameters are sent together, so a Doppler factor set through SetDopplerFactor lasts
    // only until the next SetListener.
    Params.DistanceFactor = Params.RolloffFactor = Params.DopplerFactor = 1.0f;
    SND_fn_bCheckDSoundResult(Listener->SetAllParameters(Params, ds8::DS3D_DEFERRED),
                              "m_lpListener3D->SetAllParameters(&Listener3DParams, DS3D_DEFERRED)");
}

int32_t RDSound3D::Update()
{
    // The listener is committed before prepared instances start, so new sounds are placed against
    // its latest settings. The return value comes solely from the stream tools.
    if (Listener)
        SND_fn_bCheckDSoundResult(Listener->CommitDeferredSettings(), "m_lpListener3D->CommitDeferredSettings()");
    StepReverbTransition();
    AllocateStreamVoices();
    SndStartPreparedInstances(*this);
    ++Frames;
    return ServiceHardwareStreamTools(0);
}

// ---- the device ----------------------------------------------------------------

int32_t RDSound3D::InitDirectSound(const SndFormat& Output, void* NewWindow)
{
    // No vendor library makes the device: the plain creation, remembered as such.
    const bool VendorCreated = false;
    if (!SND_fn_bCheckDSoundResult(ds8::DirectSoundCreate8(nullptr, &DSObject, nullptr), "DirectSoundCreate8"))
    {
        DSObject = nullptr;
        return -1;
    }
    // Usable after any later failure, because the release skips interfaces that were not created
    // yet.
    auto Fail = [this] {
        ReleaseDirectSound();
        return -1;
    };
    // DirectSound needs at least priority level before the primary buffer's format can be changed
    // below.
    if (!SND_fn_bCheckDSoundResult(DSObject->SetCooperativeLevel(NewWindow, ds8::DSSCL_PRIORITY),
                                   "m_lpDSObject8->SetCooperativeLevel(hwnd, DSSCL_PRIORITY)"))
        return Fail();
    // Size and format stay unset, as DirectSound demands for a primary buffer; the 3D flag is what
    // lets the listener be queried from it.
    ds8::BufferDesc PrimaryDesc;
    PrimaryDesc.Flags = ds8::DSBCAPS_PRIMARYBUFFER | ds8::DSBCAPS_CTRL3D;
    if (!SND_fn_bCheckDSoundResult(DSObject->CreateSoundBuffer(PrimaryDesc, &Primary, nullptr),
                                   "m_lpDSObject8->CreateSoundBuffer(&m_lDSPrimBufferDesc, &m_lpDSPrimBuff, NULL)"))
        return Fail();
    if (!SND_fn_bCheckDSoundResult(
            Primary->QueryListener(&Listener),
            "m_lpDSPrimBuff->QueryInterface(IID_IDirectSound3DListener8, (LPVOID*)&m_lpListener3D)"))
        return Fail();
    ds8::WaveFormat Wave;
    if (Output.Tag == 1)
        Wave = ds8::MakePcmFormat(uint16_t(Output.Channels), Output.Frequency, uint16_t(Output.Bits));
    // The result is not checked, so start-up continues even if the device keeps another primary
    // format.
    Primary->SetFormat(Wave);
    // 400 ms in whole 1,024-byte blocks, then whole frames.
    const uint32_t Align = std::max<uint32_t>(Wave.BlockAlign, 1);
    // At 176,400 bytes per second, 400 ms are 70,560 bytes, cut down to 69,632, or 68 blocks. The
    // mask works only while BlockBytes is a power of two.
    uint32_t Bytes = (Wave.AvgBytesPerSec * MixBufferMs / 1000) & ~(BlockBytes - 1);
    Bytes = (Bytes + Align - 1) / Align * Align;
    ds8::BufferDesc MixDesc;
    // The volume and pan flags are needed for the SetVolume and SetPan calls below, and global
    // focus keeps the mix audible when another window is active.
    MixDesc.Flags = ds8::DSBCAPS_GLOBALFOCUS | ds8::DSBCAPS_CTRLVOLUME | ds8::DSBCAPS_CTRLPAN |
                    ds8::DSBCAPS_CTRLFREQUENCY | ds8::DSBCAPS_LOCSOFTWARE;
    MixDesc.BufferBytes = Bytes;
    MixDesc.Format = &Wave;
    if (!SND_fn_bCheckDSoundResult(DSObject->CreateSoundBuffer(MixDesc, &MixBuffer, nullptr),
                                   "m_lpDSObject8->CreateSoundBuffer(&m_lDSSecondBufferDesc, &m_lpDSSecondBuff, NULL)"))
        return Fail();
    MixBytes = Bytes;
    // Cleared before playback, since the looping buffer would otherwise sound whatever its memory
    // held.
    ClearMixBuffer();
    if (!SND_fn_bCheckDSoundResult(MixBuffer->Play(0, 0, ds8::DSBPLAY_LOOPING),
                                   "m_lpDSSecondBuff8->Play(0, 0, DSBPLAY_LOOPING)"))
        return Fail();
    // In DirectSound 0 is full volume, not silence, and a pan of 0 is the centre.
    SND_fn_bCheckDSoundResult(MixBuffer->SetVolume(0), "m_lpDSSecondBuff8->SetVolume(0)");
    SND_fn_bCheckDSoundResult(MixBuffer->SetPan(0), "m_lpDSSecondBuff8->SetPan(0)");

    // The listener reverb travels on a small 3D buffer's property set.
    EAXAvailable = false;
    // Mono, because DirectSound does not allow a 3D buffer with more channels.
    const ds8::WaveFormat DummyFormat = ds8::MakePcmFormat(1, 11025);
    ds8::BufferDesc DummyDesc;
    DummyDesc.Flags = ds8::DSBCAPS_CTRL3D;
    DummyDesc.BufferBytes = 1024;
    DummyDesc.Format = &DummyFormat;
    // Each query runs only if the step before it succeeded. A failure here does not fail the
    // start-up; it only leaves the reverb off.
    const bool Made =
        SND_fn_bCheckDSoundResult(DSObject->CreateSoundBuffer(DummyDesc, &DummyBuffer, nullptr),
                                  "m_lpDSObject8->CreateSoundBuffer( &dsbdsecondary, &m_pDummyListenerSecondaryBuffer, NULL )") &&
        SND_fn_bCheckDSoundResult(DummyBuffer->QueryBuffer3D(&Dummy3D),
                                  "m_pDummyListenerSecondaryBuffer->QueryInterface(IID_IDirectSound3DBuffer, (LPVOID *)&m_pDummy3DBuffer)") &&
        SND_fn_bCheckDSoundResult(DummyBuffer->QueryPropertySet(&ReverbListener),
                                  "m_pDummyListenerSecondaryBuffer->QueryInterface( IID_IKsPropertySet, (void**)&m_lpEAXListener)");
    (void)VendorCreated;
    uint32_t ListenerSupport = 0, BufferSupport = 0;
    const uint32_t Both = ds8::KSPROPERTY_SUPPORT_GET | ds8::KSPROPERTY_SUPPORT_SET;
    // The reverb is offered by the device's setting; there is no vendor
    // library, so its presence is what the device answers.
    if (Made && ReverbListener &&
        ds8::Succeeded(ReverbListener->QuerySupport(ds8::EPropertySet::ReverbListener, 1, ListenerSupport)) &&
        (ListenerSupport & Both) == Both &&
        ds8::Succeeded(ReverbListener->QuerySupport(ds8::EPropertySet::ReverbBuffer, 1, BufferSupport)) &&
        (BufferSupport & Both) == Both)
    {
        EAXAvailable = true;
        SetReverbTarget(nullptr);
        Reverb.SetupPending = false;
    }
    return 0;
}

void RDSound3D::ReleaseDirectSound()
{
    // After a failed start this can run again from the destructor, so the timer is reset to the
    // invalid value and each pointer to null.
    SND_fn_vDestroyTimer(Reverb.Timer);
    Reverb.Timer = SndInvalidTimer();
    ReleaseInterface(Dummy3D);
    ReleaseInterface(ReverbListener);
    ReleaseInterface(DummyBuffer);
    if (MixBuffer)
        MixBuffer->Stop();
    ReleaseInterface(MixBuffer);
    ReleaseInterface(Listener);
    ReleaseInterface(Primary);
    // The device is static: a renderer that is not current must not release it while another one
    // is.
    if (DSObject && (Current == this || !Current))
    {
        DSObject->Release();
        DSObject = nullptr;
    }
    EAXAvailable = false;
}
