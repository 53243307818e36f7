// The renderer on the device's manual clock: creation and its options,
// the operations, the mixer's writes under cursor jitter, wrap and lag, and
// the mixer thread.

#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace SndTest;

namespace
{

class RDSound3DTest : public FOutputFixture
{
};

// The frames of the kept mix from the first non-silent one; each must
// continue the counting sequence without a gap or a repeat.
void ExpectContinuous(const std::basic_string<int16_t>& Pcm, size_t AtLeast)
{
    size_t First = 0;
    while (First < Pcm.size() && Pcm[First] == 0)
        ++First;
    ASSERT_LT(First, Pcm.size()) << "nothing was heard";
    ASSERT_EQ(Pcm[First], CountingValue(0));
    const size_t Frames = (Pcm.size() - First) / 2;
    ASSERT_GE(Frames, AtLeast);
    for (size_t F = 0; F < Frames; ++F)
    {
        ASSERT_EQ(Pcm[First + F * 2], CountingValue(F)) << "frame " << F;
        ASSERT_EQ(Pcm[First + F * 2 + 1], CountingValue(F)) << "frame " << F;
    }
}

} // namespace

TEST_F(RDSound3DTest, CreationSizesTheMixingBufferAndWritesMissingOptions)
{
    MakeRenderer();
    EXPECT_EQ(Renderer->MixBufferBytes(), 69632u);
    EXPECT_EQ(RDSound3D::Current, Renderer);
    EXPECT_NE(RDSound3D::GetDSObject(), nullptr);
    EXPECT_EQ(RDSound3D::GetAudibleVoiceCount(), 20);
    const std::string Options = Folder.Read("RIVO.INI");
    EXPECT_NE(Options.find("DS3D_CACHE_SIZE=2097152"), std::string::npos) << Options;
    EXPECT_NE(Options.find("NB_AUDIBLE_VOICES=20"), std::string::npos) << Options;
    // The device layer answers the machine's wave formats.
    EXPECT_TRUE(SND_fn_bTestSnd_WinMM({1, 1, 11025, 0, 0, 8}));

    EXPECT_EQ(Renderer->SetRenderMode(2), 0);
    EXPECT_EQ(Renderer->GetRenderMode(), 1);
    EXPECT_EQ(Renderer->SetRenderMode(3), 1);
    EXPECT_EQ(Renderer->GetRenderMode(), 3);
    const int32_t Kinds[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {4, 4}, {5, 0}};
    for (const auto& Kind : Kinds)
        EXPECT_EQ(RDSound3D::MapKind(Kind[0]), Kind[1]) << Kind[0];
    EXPECT_EQ(RDSound3D::GetMixBufferLength(), 26214); // 0.4 s in 16.16
    const uint32_t Stream[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(RDSound3D::IsHardwareStream(Stream), 1);
    EXPECT_EQ(RDSound3D::IsHardwareStream(nullptr), 0);
    const uint32_t* Groups = nullptr;
    uint32_t Count = 0;
    Renderer->GetVoiceGroups(&Groups, Count);
    ASSERT_EQ(Count, 1u);
    EXPECT_EQ(Groups[0], 20u);
    // The input must match the output format.
    FCountingSource Mono(1, 44100);
    EXPECT_EQ(Renderer->ConnectInput(&Mono), -1);
    FCountingSource Stereo(2, 44100);
    EXPECT_EQ(Renderer->ConnectInput(&Stereo), 0);
    EXPECT_EQ(Renderer->ConnectInput(&Stereo), -1);
    EXPECT_EQ(Renderer->DisconnectInput(1), 0);
    EXPECT_EQ(Renderer->DisconnectInput(0), 1);
}

TEST_F(RDSound3DTest, ListenerDopplerAndRollOff)
{
    MakeRenderer();
    ds8::Listener3D* Listener = Renderer->GetListener();
    ASSERT_NE(Listener, nullptr);
    ds8::Listener3DParams Params;
    const SndMicrophoneData Record{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}, {1, 0, 0}};
    // Before ActivateListener nothing changes.
    Renderer->SetListener(&Record);
    Listener->CommitDeferredSettings();
    Listener->GetAllParameters(Params);
    EXPECT_EQ(Params.Position.x, 0.0f);
    Renderer->ActivateListener(&Record);
    Renderer->Update();
    Listener->GetAllParameters(Params);
    EXPECT_EQ(Params.Position.x, 1.0f);
    EXPECT_EQ(Params.Position.z, -3.0f); // z is negated for the device
    EXPECT_EQ(RDSound3D::ListenerVelocity().z, -6.0f);
    // top = side x front: (1,0,0) x (0,0,1) = (0,-1,0), then z negated.
    EXPECT_EQ(Params.OrientTop.y, -1.0f);
    Renderer->DeactivateListener();
    const SndMicrophoneData Moved{{9, 9, 9}, {}, {0, 0, 1}, {1, 0, 0}};
    Renderer->SetListener(&Moved);
    Renderer->Update();
    Listener->GetAllParameters(Params);
    EXPECT_EQ(Params.Position.x, 1.0f);

    const struct
    {
        float In;
        float Out;
    } Doppler[] = {{-1.0f, 0.0f}, {2.5f, 2.5f}, {12.0f, 10.0f}};
    for (const auto& Case : Doppler)
    {
        Renderer->SetDopplerFactor(SndReal(Case.In * 65536.0f));
        Renderer->Update();
        Listener->GetAllParameters(Params);
        EXPECT_FLOAT_EQ(Params.DopplerFactor, Case.Out) << Case.In;
    }
    Renderer->SetDefaultRollOff({SndRealFromInt(3), 0, SndRollOffNone, SndRealFromInt(50)});
    EXPECT_EQ(Renderer->DefaultMinDistance(), 3.0f);
    EXPECT_EQ(Renderer->DefaultMaxDistance(), 1.0e9f);
    Renderer->SetDefaultRollOff({SndRealFromInt(3), 0, SndRealFromInt(20), SndRealFromInt(50)});
    EXPECT_EQ(Renderer->DefaultMaxDistance(), 50.0f);
}

TEST_F(RDSound3DTest, DeviceFailuresAtEachStartStepLeaveNothing)
{
    const ds8::ECall Steps[] = {ds8::ECall::Create, ds8::ECall::SetCooperativeLevel, ds8::ECall::CreateSoundBuffer,
                                ds8::ECall::QueryInterface, ds8::ECall::Play};
    FReportRecorder Reports;
    for (const ds8::ECall Step : Steps)
    {
        ds8::InjectFailure(Step, ds8::DSERR_GENERIC);
        ds8::DeviceConfig Config;
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        ds8::SetDefaultDeviceConfig(Config);
        RDSound3D* Made = nullptr;
        // The driver-busy question answers "cancel": the creation fails.
        EXPECT_EQ(RDSound3D::Create(&Made, SndFormat{1, 16, 2, 44100}, nullptr), -1) << int(Step);
        EXPECT_EQ(Made, nullptr);
        EXPECT_EQ(RDSound3D::Current, nullptr);
        EXPECT_EQ(RDSound3D::GetDSObject(), nullptr);
        ds8::ResetInjectedFailures();
    }
    EXPECT_GE(Reports.Count(SndErrWarning), 5u);
    // A format the base refuses.
    RDSound3D* Made = nullptr;
    EXPECT_EQ(RDSound3D::Create(&Made, SndFormat{1, 8, 2, 44100}, nullptr), -1);
}

TEST_F(RDSound3DTest, ToneIsGapFreeUnderCursorJitterAndWrap)
{
    MakeRenderer(false, 441, 32);
    FCountingSource Source(2, 44100);
    ASSERT_EQ(Renderer->ConnectInput(&Source), 0);
    // Steps around 10 ms with jitter; 1,000 passes wrap the 17,408-frame
    // buffer many times.
    uint32_t Seed = 12345;
    for (int Pass = 0; Pass < 1000; ++Pass)
    {
        Seed = Seed * 1103515245u + 12345u;
        Step(200 + (Seed >> 16) % 500);
    }
    EXPECT_EQ(Renderer->LagCount(), 0u);
    EXPECT_GE(Renderer->TargetLead(), int32_t(0.075f * 176400));
    EXPECT_GT(Renderer->GetLatency(), 0);
    ExpectContinuous(TakePcm(), 300000);
}

TEST_F(RDSound3DTest, AWriteCursorThatWrappedPastTheWrittenDataIsALag)
{
    MakeRenderer();
    FCountingSource Source(2, 44100);
    ASSERT_EQ(Renderer->ConnectInput(&Source), 0);
    for (int Pass = 0; Pass < 100; ++Pass)
        Step(441);
    ASSERT_EQ(Renderer->LagCount(), 0u);
    // Stalls that carry the write cursor past the written data, landing at
    // every block of the buffer and often wrapping its end on the way.
    const uint32_t BufferFrames = Renderer->MixBufferBytes() / 4;
    uint32_t Expected = 0;
    for (uint32_t Block = 0; Block < BufferFrames / 256; ++Block)
    {
        const uint32_t Write = Renderer->WritePosition() / 4;
        uint32_t Cursor = 0;
        Renderer->GetMixBuffer()->GetCurrentPosition(nullptr, &Cursor);
        Cursor /= 4;
        // Distance from the cursor to the written end, plus enough to pass it
        // and land at this block boundary's neighbourhood.
        const uint32_t ToWritten = (Write + BufferFrames - Cursor) % BufferFrames;
        // (Less than a whole buffer: a cursor that went round entirely cannot be told.)
        const uint32_t Room = BufferFrames > ToWritten + 2 ? BufferFrames - ToWritten - 2 : 1;
        const uint32_t Stall = ToWritten + 1 + (Block * 256) % Room;
        Step(Stall);
        ++Expected;
        ASSERT_EQ(Renderer->LagCount(), Expected) << "block " << Block << " stall " << Stall;
        // After the resynchronisation the writes keep ahead again.
        for (int Pass = 0; Pass < 10; ++Pass)
            Step(441);
        ASSERT_EQ(Renderer->LagCount(), Expected) << "block " << Block;
    }
}

TEST_F(RDSound3DTest, ShortInputLeavesSilenceNotStaleSound)
{
    MakeRenderer();
    FCountingSource Source(2, 44100, 300);
    ASSERT_EQ(Renderer->ConnectInput(&Source), 0);
    for (int Pass = 0; Pass < 200; ++Pass)
        Step(441);
    const auto Pcm = TakePcm();
    size_t First = 0;
    while (First < Pcm.size() && Pcm[First] == 0)
        ++First;
    ASSERT_LT(First, Pcm.size());
    for (size_t F = 0; F < 300; ++F)
        ASSERT_EQ(Pcm[First + F * 2], CountingValue(F));
    for (size_t I = First + 600; I < Pcm.size(); ++I)
        ASSERT_EQ(Pcm[I], 0) << I;
}

TEST_F(RDSound3DTest, MixerThreadRunsPassesAndStopsOnDestruction)
{
    MakeRenderer(true);
    FCountingSource Source(2, 44100);
    EnterCriticalSectionTool_();
    ASSERT_EQ(Renderer->ConnectInput(&Source), 0);
    QuitCriticalSectionTool();
    for (int Round = 0; Round < 60; ++Round)
    {
        // The game thread moves the device's clock while the mixer runs.
        ASSERT_EQ(RDSound3D::GetDSObject()->Advance(441), ds8::DS_OK);
        const uint64_t Seen = Renderer->PassCount();
        while (Renderer->PassCount() < Seen + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EnterCriticalSectionTool_();
        Renderer->Update();
        QuitCriticalSectionTool();
    }
    EnterCriticalSectionTool_();
    RDSound3D::Destroy(Renderer);
    QuitCriticalSectionTool();
    EXPECT_EQ(Renderer, nullptr);
    ExpectContinuous(TakePcm(), 1000);
}

TEST_F(RDSound3DTest, MixerThreadFeedsTheStreamToolsTheGameThreadStartsAndReleases)
{
    MakeRenderer(true);
    FCountingSource Source(2, 44100);
    _tdstBlockResourceMem Resource;
    _SoundParam Params;
    int32_t Handle = -1;
    uint32_t Started = 0;
    for (int Round = 0; Round < 40; ++Round)
    {
        ASSERT_EQ(RDSound3D::GetDSObject()->Advance(441), ds8::DS_OK);
        const uint64_t Seen = Renderer->PassCount();
        while (Renderer->PassCount() < Seen + 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The game thread starts, changes and releases tools while the
        // mixer feeds the streaming ones.
        EnterCriticalSectionTool_();
        if (Round % 10 == 0)
        {
            Handle = Renderer->CreateHardwareVoice(&Source, &Resource, 0, 0);
            EXPECT_NE(Handle, -1);
            Started += Handle != -1;
        }
        else if (Round % 10 == 8)
            EXPECT_EQ(Renderer->ReleaseVoice(Handle), 1);
        else if (Round % 10 < 8)
            Renderer->UpdateVoice(Handle, Params);
        Renderer->Update();
        QuitCriticalSectionTool();
    }
    EnterCriticalSectionTool_();
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    RDSound3D::Destroy(Renderer);
    QuitCriticalSectionTool();
    CHWStreamToolPC::ResetLeadState();
    // Each tool's first block came from Update; the mixer fed the rest.
    EXPECT_EQ(Started, 4u);
    EXPECT_GT(Source.Next, uint64_t(Started) * 1764);
}

namespace
{
// A notification that holds the mixer's pump until the game thread has
// taken the tool lock, so the pump's next wait for that lock overlaps the
// renderer's destruction.
std::atomic<int> GPumpStage{0};
void HoldThePump(uintptr_t)
{
    int Idle = 0;
    GPumpStage.compare_exchange_strong(Idle, 1);
    while (GPumpStage.load() != 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST_F(RDSound3DTest, TheRendererStopsItsMixerWhileTheStoppingThreadHoldsTheToolLock)
{
    MakeRenderer(true);
    GPumpStage = 0;
    EnterCriticalSectionTool_();
    SndNotifyQueue::Push(HoldThePump, 0);
    SndNotifyQueue::Push(HoldThePump, 0);
    QuitCriticalSectionTool();
    // The mixer pumps after its next pass (the manual clock moves it).
    for (int Step = 0; Step < 10000 && GPumpStage.load() != 1; ++Step)
    {
        ASSERT_EQ(RDSound3D::GetDSObject()->Advance(441), ds8::DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(GPumpStage.load(), 1);
    // The voice manager's shut-down destroys the renderer under the tool
    // lock: the pump, waiting for that lock for the second notification,
    // gives up instead of keeping the mixer from ending.
    EnterCriticalSectionTool_();
    GPumpStage = 2;
    RDSound3D::Destroy(Renderer);
    QuitCriticalSectionTool();
    EXPECT_EQ(Renderer, nullptr);
    SndNotifyQueue::Pump();
    EXPECT_EQ(SndNotifyQueue::Num(), 0u);
}
