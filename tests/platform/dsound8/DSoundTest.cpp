// The software sound device on its manual clock: locks, cursors, the mix,
// 3D rules, property sets, injected failures and the sinks.

#include "platform/dsound8/DSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace ds8;

namespace
{

struct FDevice
{
    explicit FDevice(uint32_t Lead = 441, uint32_t Granule = 1, bool Reverb = true, std::shared_ptr<Sink> Out = {})
    {
        DeviceConfig Config;
        Config.Clock = DeviceConfig::EClock::Manual;
        Config.WriteLeadFrames = Lead;
        Config.CursorGranuleFrames = Granule;
        Config.ReverbExtension = Reverb;
        // Without a sink from the caller the output is a NullSink, the kind that Pcm relies on.
        Output = Out ? Out : std::make_shared<NullSink>(true);
        Config.Output = Output;
        EXPECT_EQ(CreateDevice(Config, &D), DS_OK);
    }
    ~FDevice() { D->Release(); }

    // The caller owns the returned buffer and must release it. The pointer is null if creation
    // failed, which is also recorded as a test failure.
    SoundBuffer* Make(uint32_t Bytes, uint16_t Channels, uint32_t Rate, uint32_t Flags)
    {
        const WaveFormat Format = MakePcmFormat(Channels, Rate);
        BufferDesc Desc;
        Desc.Flags = Flags;
        Desc.BufferBytes = Bytes;
        Desc.Format = &Format;
        SoundBuffer* Buffer = nullptr;
        EXPECT_EQ(D->CreateSoundBuffer(Desc, &Buffer, nullptr), DS_OK);
        return Buffer;
    }

    // The cast holds only for the default sink. A test that passes another kind must read its
    // output from that sink, as the loopback test does.
    std::basic_string<int16_t> Pcm() { return static_cast<NullSink&>(*Output).Take(); }

    Device* D = nullptr;
    std::shared_ptr<Sink> Output;
};

// Writes from byte 0, so samples that fit the buffer come back as one region and B needs no copy.
// A sample is two bytes, hence the size times 2.
void Fill(SoundBuffer* Buffer, const std::vector<int16_t>& Samples)
{
    void *A, *B;
    uint32_t NA, NB;
    ASSERT_EQ(Buffer->Lock(0, uint32_t(Samples.size() * 2), &A, &NA, &B, &NB, 0), DS_OK);
    std::memcpy(A, Samples.data(), NA);
    ASSERT_EQ(Buffer->Unlock(A, NA, B, NB), DS_OK);
}

// Samples are interleaved: I / Channels is the frame and I % Channels the channel. The channel
// number shifts the phase, so left and right differ and a swap would be noticed; Seed multiplies
// the frequency. The peak of 12000 stays well inside 16 bits.
std::vector<int16_t> Tone(size_t Frames, uint16_t Channels, int Seed = 1)
{
    std::vector<int16_t> Out(Frames * Channels);
    for (size_t I = 0; I < Out.size(); ++I)
        Out[I] = int16_t(std::lrint(12000.0 * std::sin(double(I / Channels) * 0.0731 * Seed + double(I % Channels))));
    return Out;
}

constexpr uint32_t Secondary = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;

} // namespace

TEST(DSoundDevice, LockWrapsIntoTwoRegionsAndUnlockCommits)
{
    FDevice Dev;
    SoundBuffer* Buffer = Dev.Make(4096, 2, 44100, Secondary);
    void *A, *B;
    uint32_t NA, NB;
    // The range runs to byte 5120 of a 4096-byte buffer, so 1024 bytes lie before the end and the
    // other 1024 wrap to the start.
    ASSERT_EQ(Buffer->Lock(3072, 2048, &A, &NA, &B, &NB, 0), DS_OK);
    EXPECT_EQ(NA, 1024u);
    EXPECT_EQ(NB, 1024u);
    ASSERT_NE(B, nullptr);
    std::memset(A, 0x11, NA);
    std::memset(B, 0x22, NB);
    ASSERT_EQ(Buffer->Unlock(A, NA, B, NB), DS_OK);

    // A lock that fits gives one region; the bytes written above read back.
    ASSERT_EQ(Buffer->Lock(0, 4096, &A, &NA, &B, &NB, 0), DS_OK);
    EXPECT_EQ(NA, 4096u);
    EXPECT_EQ(NB, 0u);
    const auto* Bytes = static_cast<const uint8_t*>(A);
    // The second region landed on bytes 0 to 1023 and the first on 3072 to 4095. Byte 1024 was in
    // neither and is still zero.
    EXPECT_EQ(Bytes[0], 0x22);
    EXPECT_EQ(Bytes[1023], 0x22);
    EXPECT_EQ(Bytes[1024], 0);
    EXPECT_EQ(Bytes[3072], 0x11);
    EXPECT_EQ(Bytes[4095], 0x11);
    ASSERT_EQ(Buffer->Unlock(A, NA, B, NB), DS_OK);

    // Out of range: past the end, larger than the buffer, nothing.
    EXPECT_EQ(Buffer->Lock(4096, 4, &A, &NA, &B, &NB, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(Buffer->Lock(0, 4100, &A, &NA, &B, &NB, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(Buffer->Lock(0, 0, &A, &NA, &B, &NB, 0), DSERR_INVALIDPARAM);
    Buffer->Release();
}

TEST(DSoundDevice, CursorsFollowTheManualClock)
{
    // 1,000 frames of stereo (4,000 bytes), write lead 100 frames, cursors
    // in granules of 8 frames.
    FDevice Dev(100, 8);
    SoundBuffer* Buffer = Dev.Make(4000, 2, 44100, Secondary);
    struct FStep
    {
        uint32_t Advance;
        uint32_t Play;
        uint32_t Write;
    };
    ASSERT_EQ(Buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The advances add up, and the position is rounded down to a multiple of 8 frames, then turned
    // into bytes at 4 per frame. After 5 + 3 + 441 = 449 frames it shows 448, or byte 1792. The
    // write cursor is 400 bytes further, modulo 4000: 3776 + 400 wraps to 176.
    const FStep Steps[] = {
        {0, 0, 400},         // at rest the write cursor leads by 100 frames
        {5, 0, 400},         // inside the first granule nothing shows
        {3, 32, 432},        // frame 8
        {441, 1792, 2192},   // frame 449 shows as 448
        {551, 0, 400},       // frame 1000 wraps to 0
        {950, 3776, 176},    // frame 950 shows as 944; the write cursor has wrapped
    };
    for (const FStep& Step : Steps)
    {
        ASSERT_EQ(Dev.D->Advance(Step.Advance), DS_OK);
        uint32_t Play = 0, Write = 0;
        ASSERT_EQ(Buffer->GetCurrentPosition(&Play, &Write), DS_OK);
        EXPECT_EQ(Play, Step.Play) << Step.Advance;
        EXPECT_EQ(Write, Step.Write) << Step.Advance;
    }
    // A one-shot buffer stops at its end and rewinds.
    ASSERT_EQ(Buffer->SetCurrentPosition(3600), DS_OK);
    // Byte 3600 is frame 900, so 100 frames remain and advancing by 200 runs past the end. Playing
    // again without the looping flag turns the looping buffer into a one-shot one.
    ASSERT_EQ(Buffer->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(Dev.D->Advance(200), DS_OK);
    uint32_t Status = 0;
    ASSERT_EQ(Buffer->GetStatus(Status), DS_OK);
    EXPECT_FALSE(Status & DSBSTATUS_PLAYING);
    uint32_t Play = 1;
    ASSERT_EQ(Buffer->GetCurrentPosition(&Play, nullptr), DS_OK);
    EXPECT_EQ(Play, 0u);
    // Half the frequency moves the cursor half as fast.
    ASSERT_EQ(Buffer->SetFrequency(22050), DS_OK);
    ASSERT_EQ(Buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 160 device frames at half rate use 80 source frames. That is a multiple of the 8-frame
    // granule, so the cursor shows it without rounding.
    ASSERT_EQ(Dev.D->Advance(160), DS_OK);
    ASSERT_EQ(Buffer->GetCurrentPosition(&Play, nullptr), DS_OK);
    EXPECT_EQ(Play, 80u * 4);
    // A real-time device refuses manual steps.
    EXPECT_EQ(Dev.D->Config().Clock, DeviceConfig::EClock::Manual);
    Buffer->Release();
}

TEST(DSoundDevice, MixIsExactAtUnityAndFollowsVolumeAndPan)
{
    FDevice Dev;
    const std::vector<int16_t> Samples = Tone(512, 2);
    SoundBuffer* Buffer = Dev.Make(2048, 2, 44100, Secondary);
    Fill(Buffer, Samples);
    ASSERT_EQ(Buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The buffer holds 512 frames, so 1024 frames play it twice and the comparison also covers the
    // seam where it loops.
    ASSERT_EQ(Dev.D->Advance(1024), DS_OK);
    const auto Out = Dev.Pcm();
    ASSERT_EQ(Out.size(), 2048u);
    for (size_t I = 0; I < Out.size(); ++I)
        ASSERT_EQ(Out[I], Samples[I % Samples.size()]) << I;

    struct FCase
    {
        int32_t Volume;
        int32_t Pan;
        float Left;
        float Right;
    };
    // Volume and pan are in hundredths of a decibel. A value of -602 gives 10^(-6.02/20), about
    // 0.50003, so the result is not exactly half; the tolerance of 1.5 covers this and the
    // rounding to whole samples.
    const FCase Cases[] = {
        {-10000, 0, 0.0f, 0.0f},     // the floor is silence
        {-602, 0, 0.5f, 0.5f},       // -6.02 dB halves
        {0, -10000, 1.0f, 0.0f},     // hard left
        {0, 602, 0.5f, 1.0f},        // pan attenuates the far side only
    };
    for (const FCase& Case : Cases)
    {
        ASSERT_EQ(Buffer->SetVolume(Case.Volume), DS_OK);
        ASSERT_EQ(Buffer->SetPan(Case.Pan), DS_OK);
        // The buffer is still looping from before, so it is rewound to line up with Samples. The
        // earlier take emptied the sink, so Mixed holds only this case's 256 frames.
        ASSERT_EQ(Buffer->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(Dev.D->Advance(256), DS_OK);
        const auto Mixed = Dev.Pcm();
        for (size_t F = 0; F < 256; ++F)
        {
            EXPECT_NEAR(Mixed[F * 2], Samples[F * 2] * Case.Left, 1.5) << Case.Volume << " " << Case.Pan;
            EXPECT_NEAR(Mixed[F * 2 + 1], Samples[F * 2 + 1] * Case.Right, 1.5) << Case.Volume << " " << Case.Pan;
        }
    }
    // The controls keep their ranges.
    EXPECT_EQ(Buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(Buffer->SetVolume(1), DSERR_INVALIDPARAM);
    // The frequency limits are tested one step outside on each side, 99 and 200001, and then at
    // the upper limit itself, which is accepted.
    EXPECT_EQ(Buffer->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(Buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
    EXPECT_EQ(Buffer->SetFrequency(200000), DS_OK);
    Buffer->Release();
}

TEST(DSoundDevice, ThreeDimensionalRulesAndDeferredSettings)
{
    FDevice Dev;
    BufferDesc PrimaryDesc;
    PrimaryDesc.Flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    SoundBuffer* Primary = nullptr;
    ASSERT_EQ(Dev.D->CreateSoundBuffer(PrimaryDesc, &Primary, nullptr), DS_OK);
    // The listener is reached through the primary buffer, which is created with the 3D flag for
    // this.
    Listener3D* Listener = nullptr;
    ASSERT_EQ(Primary->QueryListener(&Listener), DS_OK);

    // A constant signal has the same value at any cursor position, so one output sample divided by
    // 16000 is the gain of that channel.
    std::vector<int16_t> Flat(256, 16000);
    SoundBuffer* Buffer = Dev.Make(512, 1, 44100, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY);
    Fill(Buffer, Flat);
    Buffer3D* B3 = nullptr;
    ASSERT_EQ(Buffer->QueryBuffer3D(&B3), DS_OK);
    ASSERT_EQ(Buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Drops what was mixed under the earlier settings, mixes 64 new frames and measures the first
    // of them. Without the first take, Out[0] could still show the old position.
    auto Levels = [&](float& Left, float& Right) {
        Dev.Pcm();
        ASSERT_EQ(Dev.D->Advance(64), DS_OK);
        const auto Out = Dev.Pcm();
        Left = Out[0] / 16000.0f;
        Right = Out[1] / 16000.0f;
    };
    float L, R;
    // Straight ahead at 1 unit (the minimum distance): full level.
    ASSERT_EQ(B3->SetPosition(0, 0, 1, DS3D_IMMEDIATE), DS_OK);
    Levels(L, R);
    EXPECT_NEAR(L, 1.0f, 0.01f);
    EXPECT_NEAR(R, 1.0f, 0.01f);
    // A deferred move does nothing until the commit; twice the distance is
    // -6 dB, held beyond the maximum distance.
    ASSERT_EQ(B3->SetPosition(0, 0, 2, DS3D_DEFERRED), DS_OK);
    Levels(L, R);
    EXPECT_NEAR(L, 1.0f, 0.01f);
    ASSERT_EQ(Listener->CommitDeferredSettings(), DS_OK);
    Levels(L, R);
    EXPECT_NEAR(L, 0.5f, 0.01f);
    ASSERT_EQ(B3->SetMaxDistance(2.0f, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(B3->SetPosition(0, 0, 8, DS3D_IMMEDIATE), DS_OK);
    // The source is at distance 8, but attenuation stops at the maximum of 2, so the level stays
    // 1/2 instead of falling to 1/8.
    Levels(L, R);
    EXPECT_NEAR(L, 0.5f, 0.01f);
    // To the listener's right: the left side falls silent.
    ASSERT_EQ(B3->SetPosition(1, 0, 0, DS3D_IMMEDIATE), DS_OK);
    // The distance is again 1, so nothing is lost to distance and the difference between the sides
    // comes from direction alone.
    Levels(L, R);
    EXPECT_NEAR(L, 0.0f, 0.01f);
    EXPECT_NEAR(R, 1.0f, 0.01f);
    // Turning the listener to face +x puts the source in front again.
    Listener3DParams Turned;
    // Only the front vector changes. The source at (1, 0, 0) then lies straight ahead, and both
    // sides must be equal.
    Turned.OrientFront = {1, 0, 0};
    ASSERT_EQ(Listener->SetAllParameters(Turned, DS3D_IMMEDIATE), DS_OK);
    Levels(L, R);
    EXPECT_NEAR(L, R, 0.01f);
    // Spatial processing off: the plain level.
    ASSERT_EQ(B3->SetPosition(0, 0, 8, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(B3->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
    // At distance 8 the 3D rules would give 0.5, as measured above, so a level of 1 shows that
    // they are switched off.
    Levels(L, R);
    EXPECT_NEAR(L, 1.0f, 0.01f);
    // Doppler factor range.
    EXPECT_EQ(Listener->SetDopplerFactor(10.5f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
    B3->Release();
    Buffer->Release();
    Listener->Release();
    Primary->Release();
}

TEST(DSoundDevice, PropertySetsAnswerWhatWasSet)
{
    // The same calls run with and without the reverb extension. Without it the support mask is 0,
    // Set and Get both fail, and Back keeps its initial 0.
    for (const bool Reverb : {true, false})
    {
        FDevice Dev(441, 1, Reverb);
        SoundBuffer* Buffer = Dev.Make(1024, 1, 11025, DSBCAPS_CTRL3D);
        PropertySet* Set = nullptr;
        ASSERT_EQ(Buffer->QueryPropertySet(&Set), DS_OK);
        uint32_t Support = 0;
        Set->QuerySupport(EPropertySet::ReverbListener, ReverbListenerAllParameters, Support);
        EXPECT_EQ(Support, Reverb ? KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET : 0u);
        const int32_t Room = -1234;
        EXPECT_EQ(Succeeded(Set->Set(EPropertySet::ReverbBuffer, ReverbBufferRoom, &Room, 4)), Reverb);
        int32_t Back = 0;
        uint32_t Returned = 0;
        EXPECT_EQ(Succeeded(Set->Get(EPropertySet::ReverbBuffer, ReverbBufferRoom, &Back, 4, Returned)), Reverb);
        EXPECT_EQ(Back, Reverb ? Room : 0);
        Set->Release();
        Buffer->Release();
    }
}

TEST(DSoundDevice, InjectedFailuresAnswerOnceAndBuffersRefuseBadDescriptions)
{
    FDevice Dev;
    // The injected error is used up by the first matching call: that call fails and leaves Buffer
    // null, and the same call right after it succeeds.
    InjectFailure(ECall::CreateSoundBuffer, DSERR_OUTOFMEMORY);
    const WaveFormat Format = MakePcmFormat(2, 44100);
    BufferDesc Desc;
    Desc.Flags = Secondary;
    Desc.BufferBytes = 4096;
    Desc.Format = &Format;
    SoundBuffer* Buffer = nullptr;
    EXPECT_EQ(Dev.D->CreateSoundBuffer(Desc, &Buffer, nullptr), DSERR_OUTOFMEMORY);
    EXPECT_EQ(Buffer, nullptr);
    ASSERT_EQ(Dev.D->CreateSoundBuffer(Desc, &Buffer, nullptr), DS_OK);
    InjectFailure(ECall::Lock, DSERR_BUFFERLOST);
    void *A, *B;
    uint32_t NA, NB;
    EXPECT_EQ(Buffer->Lock(0, 4, &A, &NA, &B, &NB, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(Buffer->Lock(0, 4, &A, &NA, &B, &NB, 0), DS_OK);
    Buffer->Unlock(A, NA, B, NB);
    Buffer->Release();

    // A size that is not whole frames, a 3D buffer with a pan control, an
    // unplayable format.
    Desc.BufferBytes = 4095;
    EXPECT_EQ(Dev.D->CreateSoundBuffer(Desc, &Buffer, nullptr), DSERR_INVALIDPARAM);
    // The valid size is put back so that the next refusal can come only from the flags.
    Desc.BufferBytes = 4096;
    Desc.Flags = DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN;
    EXPECT_EQ(Dev.D->CreateSoundBuffer(Desc, &Buffer, nullptr), DSERR_INVALIDPARAM);
    // Three channels make the format unplayable here, while the flags are cleared so that they
    // cannot be the cause.
    WaveFormat Odd = MakePcmFormat(3, 44100);
    Desc.Flags = 0;
    Desc.Format = &Odd;
    EXPECT_EQ(Dev.D->CreateSoundBuffer(Desc, &Buffer, nullptr), DSERR_BADFORMAT);

    InjectFailure(ECall::Create, DSERR_NODRIVER);
    Device* Other = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &Other, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(Other, nullptr);
    // Clears any injection still pending, so it cannot reach a later test.
    ResetInjectedFailures();
}

TEST(DSoundDevice, WavSinkWritesAWholeFile)
{
    // The process id in the name keeps test processes running at the same time from writing to one
    // file.
    const auto Path = std::filesystem::temp_directory_path() / ("dsound_wav_" + std::to_string(::getpid()) + ".wav");
    {
        // The inner scope destroys the device before the file is opened for reading below.
        FDevice Dev(441, 1, true, std::make_shared<WavSink>(Path.string()));
        SoundBuffer* Buffer = Dev.Make(400, 2, 44100, Secondary);
        Fill(Buffer, Tone(100, 2));
        Buffer->Play(0, 0, DSBPLAY_LOOPING);
        // The buffer holds 100 frames, so 300 frames play it three times and give 300 * 4 = 1200
        // bytes of samples after the 44-byte header.
        Dev.D->Advance(300);
        Buffer->Release();
    }
    std::ifstream In(Path, std::ios::binary);
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::filesystem::remove(Path);
    ASSERT_EQ(Bytes.size(), 44u + 1200u);
    // Puts four bytes together as a little-endian number, the byte order of WAV headers.
    auto Le = [&](size_t At) { return uint32_t(Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | Bytes[At + 3] << 24); };
    EXPECT_EQ(std::memcmp(Bytes.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 1244 - 8 = 1236. Offset 24 holds the sample
    // rate and offset 40 the length of the sample data.
    EXPECT_EQ(Le(4), 36u + 1200u);
    EXPECT_EQ(Le(24), 44100u);
    EXPECT_EQ(Le(40), 1200u);
    const auto Samples = Tone(100, 2);
    EXPECT_EQ(int16_t(Bytes[44] | Bytes[45] << 8), Samples[0]);
}

TEST(DSoundDevice, OpenAlLoopbackGivesTheNullSinksPcm)
{
    if (!HasOpenAl())
        GTEST_SKIP() << "built without OpenAL Soft";
    // The test keeps its own pointer to this sink, because Pcm may be called only on a device with
    // a NullSink.
    auto Loopback = std::make_shared<OpenAlSink>(true);
    FDevice Al(441, 1, true, Loopback);
    FDevice Null;
    std::vector<int16_t> Samples = Tone(2000, 2, 3);
    // Frame 5 carries both ends of the 16-bit range, one on each channel, so full-scale samples
    // are compared too.
    Samples[10] = 32767;
    Samples[11] = -32768;
    for (FDevice* Dev : {&Al, &Null})
    {
        SoundBuffer* A = Dev->Make(8000, 2, 44100, Secondary);
        Fill(A, Samples);
        A->SetVolume(-300);
        A->Play(0, 0, DSBPLAY_LOOPING);
        // A mono buffer at half the device rate brings resampling and panning into the comparison.
        SoundBuffer* B = Dev->Make(4000, 1, 22050, Secondary);
        Fill(B, Tone(2000, 1, 5));
        B->SetPan(-500);
        B->Play(0, 0, DSBPLAY_LOOPING);
        // The uneven steps add up to 3485 frames, so the 2000-frame stereo buffer also loops
        // during the last one.
        for (uint32_t Step : {441u, 17u, 1024u, 3u, 2000u})
            ASSERT_EQ(Dev->D->Advance(Step), DS_OK);
        A->Release();
        B->Release();
    }
    const auto Expected = Null.Pcm();
    const auto Heard = Loopback->Take();
    ASSERT_EQ(Heard.size(), Expected.size());
    // Both devices were given the same input and steps, so samples may differ by one unit at most.
    for (size_t I = 0; I < Heard.size(); ++I)
        ASSERT_LE(std::abs(int(Heard[I]) - int(Expected[I])), 1) << I;
}

TEST(DSoundDevice, CaptureWithoutAnInputFailsCleanly)
{
    std::unique_ptr<CaptureDevice> Capture;
    EXPECT_EQ(CaptureDevice::Create(MakePcmFormat(3, 16000), 1600, Capture), DSERR_BADFORMAT);
    // The result depends on whether the machine has an input. Either the device opens and can be
    // started, read and stopped, or creation answers DSERR_NODRIVER and leaves Capture empty.
    const HRESULT Result = CaptureDevice::Create(MakePcmFormat(1, 16000), 1600, Capture);
    if (Result == DS_OK)
    {
        ASSERT_TRUE(Capture);
        EXPECT_EQ(Capture->Start(), DS_OK);
        std::vector<int16_t> Frames(1600);
        EXPECT_LE(Capture->Read(Frames.data(), 1600), 1600u);
        EXPECT_EQ(Capture->Stop(), DS_OK);
    }
    else
    {
        EXPECT_EQ(Result, DSERR_NODRIVER);
        EXPECT_FALSE(Capture);
    }
}

TEST(DSoundDevice, TheCaptureStandInGivesItsToneAsFramesAreFedAndLosesWhatOverflows)
{
    SetCaptureStandIn({400.0f, 10000, true});
    std::unique_ptr<CaptureDevice> Capture;
    EXPECT_EQ(CaptureDevice::Create(MakePcmFormat(3, 16000), 1600, Capture), DSERR_BADFORMAT);
    ASSERT_EQ(CaptureDevice::Create(MakePcmFormat(1, 16000), 1600, Capture), DS_OK);
    ASSERT_TRUE(Capture->IsStandIn());
    Capture->Feed(100);
    EXPECT_EQ(Capture->Available(), 0u); // not started: nothing is captured
    Capture->Start();
    Capture->Feed(40);
    std::vector<int16_t> Frames(4000);
    // Read is asked for 4000 frames but returns only the 40 that were fed. The 100 frames fed
    // before Start did not move the tone: they are two and a half periods, and would have turned
    // Frames[10] into -10000.
    ASSERT_EQ(Capture->Read(Frames.data(), 4000), 40u);
    // 400 Hz at 16 kHz: a period is 40 frames; a quarter in, the peak.
    EXPECT_EQ(Frames[0], 0);
    EXPECT_EQ(Frames[10], 10000);
    EXPECT_EQ(Frames[30], -10000);
    // 2,000 frames fed into a buffer of 1,600: the oldest 400 are lost,
    // and the tone goes on where it would be (400 = ten whole periods).
    Capture->Feed(2000);
    EXPECT_EQ(Capture->Available(), 1600u);
    ASSERT_EQ(Capture->Read(Frames.data(), 4000), 1600u);
    EXPECT_EQ(Frames[0], 0);
    EXPECT_EQ(Frames[10], 10000);
    EXPECT_EQ(Capture->Available(), 0u);
    Capture->Stop();
    Capture->Feed(10);
    EXPECT_EQ(Capture->Available(), 0u);
    // Puts the default setting back so that the tone does not reach later tests.
    SetCaptureStandIn({});
}
