/*
 * Sets up and tears down the renderer tests on a device whose clock moves only when told, and
 * generates PCM whose every frame can be predicted. SetUp comes before MakeRenderer, which passes
 * the sink made there to the device. Step then moves the clock and mixes on the calling thread.
 */
#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/output/SndOutputSeams.h"

namespace SndTest
{

int16_t CountingValue(uint64_t Frame)
{
    // The added 1 keeps a counted frame from looking like silence: frame 29999 gives 30000, frame
    // 30000 gives 1 again.
    return int16_t(Frame % 30000 + 1);
}

FCountingSource::FCountingSource(uint32_t Channels, uint32_t Rate, uint64_t NewLimit) : Limit(NewLimit)
{
    Format = SndFormat{1, 16, Channels, Rate};
}

int32_t FCountingSource::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    for (; Produced < Request.Frames && Next < Limit; ++Produced, ++Next)
        for (uint32_t C = 0; C < Format.Channels; ++C)
            Request.Buffer[Produced * Format.Channels + C] = CountingValue(Next);
    // The end comes with the last data, not a read later: with a limit of 300, a 441-frame read
    // produces 300 and returns the end code, leaving the rest of the buffer untouched.
    return Next < Limit ? SndReadData : SndReadEnd;
}

void FOutputFixture::SetUp()
{
    // The engine's handle table keeps the slots it once grew (sample data
    // moves through transfer handles): grown before the live blocks are counted.
    SndWarmHandleTable();
    LiveAtStart = LiveBlocks();
    SND_fn_vSetSoftDirectory(Folder.Path().string().c_str());
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    Sink = std::make_shared<ds8::NullSink>(true);
}

void FOutputFixture::MakeRenderer(bool Thread, uint32_t Lead, uint32_t Granule)
{
    ds8::DeviceConfig Config;
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    Config.WriteLeadFrames = Lead;
    Config.CursorGranuleFrames = Granule;
    Config.Output = Sink;
    // Create takes no device configuration, so the default must be in place before it runs.
    ds8::SetDefaultDeviceConfig(Config);
    RDSound3D::SetMixerThreadEnabled(Thread);
    ASSERT_EQ(RDSound3D::Create(&Renderer, SndFormat{1, 16, 2, 44100}, nullptr), 0);
}

void FOutputFixture::Step(uint32_t Frames)
{
    ASSERT_EQ(RDSound3D::GetDSObject()->Advance(Frames), ds8::DS_OK);
    Renderer->MixerPass();
}

void FOutputFixture::TearDown()
{
    if (Renderer)
    {
        EnterCriticalSectionTool_();
        RDSound3D::Destroy(Renderer);
        QuitCriticalSectionTool();
    }
    RDSound3D::SetMixerThreadEnabled(true);
    ds8::ResetDefaultDeviceConfig();
    ds8::ResetInjectedFailures();
    SndSetOutputProject(nullptr);
    SndDestroyNotificationRegistries();
    SND_fn_vDesInitThreadSnd();
    SndResetOptionsState();
    SND_fn_vSetSoftDirectory("");
    // Compared last, once the renderer, registries and options have been let go.
    EXPECT_EQ(LiveBlocks(), LiveAtStart) << "sound engine memory left behind";
}

} // namespace SndTest
