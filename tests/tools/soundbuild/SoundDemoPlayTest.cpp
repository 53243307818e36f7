// The demo project compiled, loaded in the map mode, and its events played:
// an event found by its name and one found by its editor id each play
// their resource as a voice that sounds in the software mix.

#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"
#include "tools/soundbuild/SoundSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{

using namespace SndTest;

class SoundDemoPlayTest : public FVoiceFixture
{
protected:
    void SetUp() override
    {
        FVoiceFixture::SetUp();
        g_SndVoiceManager.Shutdown();
        SND_fn_vInitErrorSnd();
        SND_fn_vSetMasterDirectory((Data.Path().string() + "/").c_str());
        ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(1, 30.0f));
        SndTocInit();
        SndSettingsInit();
        SndResetProject();
        SndRegisterMapModule();
        uint8_t From = 1, To = 0; // the handle table keeps its slots once made
        SndTransferEnd(SndTransferStart(&From, &To, 1, 0));

        std::ifstream File(std::string(MG_DATA_SOURCE_DIR) + "/sound/SoundProject.txt");
        std::stringstream Text;
        Text << File.rdbuf();
        std::string Error;
        ASSERT_TRUE(soundbuild::ParseSoundSource(Text.str(), Source, Error)) << Error;
        soundbuild::FOutputFiles Files;
        ASSERT_TRUE(soundbuild::CompileSoundSource(Source, Files, Error)) << Error;
        for (const auto& [Name, Bytes] : Files)
            Data.Write(Name, Bytes);
        ASSERT_EQ(SndPlayLayerStart(nullptr), 0);
    }
    void TearDown() override
    {
        SndPlayLayerStop();
        if (SndIsProjectInitialized())
        {
            EXPECT_TRUE(SndUnloadProject());
        }
        SndSettingsShutdown();
        SndTocShutdown();
        SndResetProject();
        SND_fn_vDesInitStreamAsyncSnd();
        SND_fn_vDesInitSndData();
        FVoiceFixture::TearDown();
    }

    // The loudest sample of the next milliseconds of the mix and the
    // number of sign changes of its left channel (twice the tone's periods).
    // The play layer's frame runs every 10 ms, as the engine's frame would
    // run it: voices that wait for a renderer voice start there.
    void Listen(uint32_t Milliseconds, int32_t& Peak, uint32_t& Crossings)
    {
        for (uint32_t Tick = 0; Tick < Milliseconds; Tick += 10)
        {
            SndPlayLayerFrame();
            Renderer().Advance(10);
        }
        const std::vector<int16_t> Pcm = Renderer().TakePcm();
        Peak = 0;
        Crossings = 0;
        for (size_t Frame = 0; Frame < Pcm.size() / 2; ++Frame)
        {
            Peak = std::max<int32_t>(Peak, std::abs(Pcm[Frame * 2]));
            if (Frame > 0 && (Pcm[Frame * 2] >= 0) != (Pcm[Frame * 2 - 2] >= 0))
                ++Crossings;
        }
    }

    FTempFolder Data;
    FReportRecorder Reports;
    soundbuild::FSoundSource Source;
};

TEST_F(SoundDemoPlayTest, EventsFoundByNameAndByEditorIdPlayTheirResourcesAsVoices)
{
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
    ASSERT_TRUE(SndLoadMap("Fix"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));

    // By name: the alarm, an 880 Hz tone that loops.
    const uint32_t AlarmId = SND_fn_ulGetEditorIdFromSoundEventName("Alarm");
    ASSERT_EQ(AlarmId, soundbuild::EventEditorId(Source, "Depot_VS", "Alarm"));
    const auto* Alarm = static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(AlarmId));
    ASSERT_NE(Alarm, nullptr);
    ASSERT_NE(Alarm->Resource, nullptr);
    const _SoundParam Params = FlatParams();
    const int32_t AlarmSlot = SndPlayResource(Alarm->Resource, -1, &Params, {});
    ASSERT_GE(AlarmSlot, 0);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
    int32_t Peak = 0;
    uint32_t Crossings = 0;
    Listen(100, Peak, Crossings);
    EXPECT_GT(Peak, 4000);
    EXPECT_NEAR(Crossings, 2 * 88, 4) << "880 Hz for a tenth of a second";
    EXPECT_EQ(SndResourcePlayQuery(AlarmSlot, SndMarkerRequest{}), 1);
    SndResourcePlayStop(AlarmSlot);
    Listen(20, Peak, Crossings);
    EXPECT_EQ(Peak, 0) << "the stopped alarm is silent";

    // By editor id: the door of the map fix, a 320 Hz tone of 0.4 s.
    const uint32_t DoorId = soundbuild::EventEditorId(Source, "Fix", "Door_Open");
    const SNDObjectHandle Handle = SND_fn_hGetSoundEventHandleFromEditorId(DoorId);
    const auto* Door = static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(SndGetEditorIdFromHandle(Handle)));
    ASSERT_NE(Door, nullptr);
    ASSERT_NE(Door->Resource, nullptr);
    EXPECT_EQ(Door->Resource, SND_fn_pstGetResFromEdIdSnd(soundbuild::ResourceEditorId(Source, "Fix", "Door_Open")));
    const int32_t DoorSlot = SndPlayResource(Door->Resource, -1, &Params, {});
    ASSERT_GE(DoorSlot, 0);
    Listen(100, Peak, Crossings);
    EXPECT_GT(Peak, 4000);
    EXPECT_NEAR(Crossings, 2 * 32, 4) << "320 Hz for a tenth of a second";
    Listen(400, Peak, Crossings);
    EXPECT_EQ(SndResourcePlayQuery(DoorSlot, SndMarkerRequest{}), 0) << "the door's sound ended with its data";
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

} // namespace
