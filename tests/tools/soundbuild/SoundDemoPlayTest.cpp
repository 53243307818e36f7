// The demo project compiled, loaded in the map mode, and its events played:
// an event found by its name and one found by its editor id each play
// their resource as a voice that sounds in the software mix.

#include "sound_engine/output/HWStreamCapture.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/output/SndHWThemeVoices.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/plays/SndContainerPlays.h"
#include "sound_engine/plays/SndMultiLayer.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/plays/SndThemeVoices.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "tools/soundbuild/SoundSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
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
        // The handle table keeps its slots once made: they are not this test's.
        const int64_t BeforeHandles = LiveBlocks();
        uint8_t From = 1, To = 0;
        SndTransferEnd(SndTransferStart(&From, &To, 1, 0));
        LiveAtStart += LiveBlocks() - BeforeHandles;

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
        // The project goes first: its resources unload through the types' modules.
        if (SndIsProjectInitialized())
        {
            EXPECT_TRUE(SndUnloadProject());
        }
        SndPlayLayerStop();
        SndStopHWThemeVoices();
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

// The music's stems: three tones in one multitrack stream, demultiplexed,
// decoded and mixed into one voice at their volume offsets.
TEST_F(SoundDemoPlayTest, TheMultitrackStemsPlayAsOneVoiceMixedFromTheirStream)
{
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
    ASSERT_TRUE(SndLoadMap("Fix"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    const auto* Event = static_cast<const _SND_tdstBlockEvent*>(
        SND_fn_pGetBinEvent(SND_fn_ulGetEditorIdFromSoundEventName("Music_Stems")));
    ASSERT_NE(Event, nullptr);
    const _tdstBlockResourceMem* Stems = Event->Resource;
    ASSERT_NE(Stems, nullptr);
    ASSERT_EQ(Stems->Type, SndResMultitrack);
    ASSERT_EQ(Stems->Multitrack.TrackCount, 3u);
    EXPECT_EQ(Stems->Multitrack.DataKey, 3u) << "its multitrack channel";
    EXPECT_EQ(Stems->Multitrack.Tracks[1].VolumeOffset, -6 * SndRealOne);
    EXPECT_EQ(Stems->Multitrack.Tracks[2].Coding, 1u);
    EXPECT_FALSE(SndIsRoutedMultitrack(Stems));

    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayResource(Stems, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    ASSERT_EQ(g_SndVoiceManager.NumVoices(), 1u);
    int32_t Peak = 0;
    uint32_t Crossings = 0;
    Listen(200, Peak, Crossings);
    // 110 Hz at 0.4 of full scale, 220 Hz at -6 dB and 440 Hz at -12 dB:
    // louder than one tone (13,107), and below the sum of the three at
    // those offsets (22,937; at 0 dB each they would clip).
    EXPECT_GT(Peak, 14000);
    EXPECT_LT(Peak, 23100);
    EXPECT_GT(Crossings, 2 * 20u) << "at least the bass's sign changes";
    Listen(600, Peak, Crossings);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0) << "it ends with its stream";
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

TEST_F(SoundDemoPlayTest, TheRandomContainerMultiLayerAndThemeFollowTheirRecords)
{
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    const auto ResourceOf = [&](const char* Event) {
        const auto* Block =
            static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(SND_fn_ulGetEditorIdFromSoundEventName(Event)));
        return Block ? Block->Resource : nullptr;
    };
    const auto Resource = [&](const char* Name) {
        return SND_fn_pstGetResFromEdIdSnd(soundbuild::ResourceEditorId(Source, "Depot_VS", Name));
    };
    const _SoundParam Params = FlatParams();

    // The debris: each round plays each clatter once.
    const _tdstBlockResourceMem* Debris = ResourceOf("Debris");
    ASSERT_NE(Debris, nullptr);
    ASSERT_EQ(Debris->Type, SndResRandom);
    ASSERT_TRUE(Debris->Loaded);
    for (int32_t Round = 0; Round < 2; ++Round)
    {
        std::set<const _tdstBlockResourceMem*> Heard;
        for (int32_t Play = 0; Play < 3; ++Play)
        {
            const int32_t Slot = SndPlayResource(Debris, -1, &Params, {});
            ASSERT_GE(Slot, 0);
            const auto* Instance = static_cast<const SndRandomInstance*>(SndGetPlaySlot(Slot).Play);
            ASSERT_NE(Instance, nullptr);
            Heard.insert(SndGetPlaySlot(Instance->Child).Resource);
            EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
            SndResourcePlayStop(Slot);
        }
        EXPECT_EQ(Heard, (std::set<const _tdstBlockResourceMem*>{Resource("Debris_A"), Resource("Debris_B"),
                                                                 Resource("Debris_C")}));
    }

    // The generator: the 80 Hz layer sounds at load 0, the 160 Hz one at load 100.
    const _tdstBlockResourceMem* Generator = ResourceOf("Generator");
    ASSERT_NE(Generator, nullptr);
    ASSERT_EQ(Generator->Type, SndResMultiLayer);
    ASSERT_EQ(SndMultiLayerOf(Generator)->LayerCount, 2u);
    SndParamValues Values;
    SndPlayRequest Request;
    Request.Values = &Values;
    const int32_t Slot = SndPlayResource(Generator, -1, &Params, Request);
    ASSERT_GE(Slot, 0);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 2u);
    int32_t Peak = 0;
    uint32_t Crossings = 0;
    Listen(100, Peak, Crossings);
    EXPECT_GT(Peak, 4000);
    EXPECT_NEAR(Crossings, 2 * 8, 3) << "80 Hz";
    Values.Values[0] = 100;
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Params, &Values, nullptr), nullptr);
    Listen(20, Peak, Crossings);
    Listen(100, Peak, Crossings);
    EXPECT_NEAR(Crossings, 2 * 16, 3) << "160 Hz";
    SndResourcePlayStop(Slot);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);

    // The music: three parts, the intro opening the section and the outro
    // closing it, and the sting as transition. Playing it is the theme
    // manager's.
    const _tdstBlockResourceMem* Music = ResourceOf("Music");
    ASSERT_NE(Music, nullptr);
    ASSERT_EQ(Music->Type, SndResTheme);
    ASSERT_TRUE(Music->Loaded);
    ASSERT_EQ(Music->Theme.PartCount, 3u);
    EXPECT_EQ(Music->Theme.Parts[0].Resource, Resource("Music_Intro"));
    EXPECT_EQ(Music->Theme.Parts[0].Opens, 1u);
    EXPECT_EQ(Music->Theme.Parts[2].Closes, 1u);
    ASSERT_NE(Music->Theme.Transition, nullptr);
    EXPECT_EQ(Music->Theme.Transition->Resource, Resource("Music_Sting"));
    EXPECT_EQ(SndResourceGetLoopKind(Music), 2);
}

} // namespace

namespace
{

TEST_F(SoundDemoPlayTest, TheMusicThemePlaysItsPartsLoopsAndSwitchesThroughItsSting)
{
    Reports.Clear(); // the fixture's start reports the locks it sets up after the folders
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    const auto* Block =
        static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(SND_fn_ulGetEditorIdFromSoundEventName("Music")));
    ASSERT_NE(Block, nullptr);
    const _tdstBlockResourceMem* Music = Block->Resource;
    ASSERT_NE(Music, nullptr);
    const _SoundParam Params = FlatParams();

    // The tone of a 100 ms window in the middle of each 400 ms part, by
    // its sign changes: intro 220 Hz, loop 330 Hz, outro 165 Hz, sting 440 Hz.
    int32_t Peak = 0;
    uint32_t Crossings = 0;
    const auto Tone = [&](uint32_t Skip) {
        Listen(Skip, Peak, Crossings);
        Listen(100, Peak, Crossings);
        EXPECT_GT(Peak, 4000);
        return Crossings / 2 * 10; // Hz
    };
    const int32_t Channel = 3;
    const int32_t Slot = SndPlayResource(Music, Channel, &Params, {});
    ASSERT_GE(Slot, 0);
    EXPECT_NEAR(Tone(150), 220, 20) << "intro";
    EXPECT_NEAR(Tone(300), 330, 20) << "loop";
    EXPECT_NEAR(Tone(300), 165, 20) << "outro";
    // The section loops from its opening part.
    EXPECT_NEAR(Tone(300), 220, 20) << "intro again";
    EXPECT_NE(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    // The element's clock: the theme restarted at its loop start.
    EXPECT_NEAR(SndResourcePlayGetTime(Slot), 0.25f, 0.06f);

    // The same music started again on the channel waits for the parts
    // already under way to end, plays the sting, then its own first part;
    // the first play is over. The part after the current one was asked for
    // half a second before the current one's end (here at its start: the
    // parts last 400 ms), so the loop part still plays first.
    const int32_t Again = SndPlayResource(Music, Channel, &Params, {});
    ASSERT_GE(Again, 0);
    EXPECT_NEAR(Tone(200), 330, 20) << "the loop part prepared before the request";
    EXPECT_NEAR(Tone(300), 440, 30) << "sting";
    EXPECT_NEAR(Tone(300), 220, 20) << "the new intro";
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    EXPECT_NE(SndResourcePlayQuery(Again, SndMarkerRequest{}), 0);
    SndResourcePlayStop(Again);
    Listen(50, Peak, Crossings);
    EXPECT_LT(Peak, 100) << "stopped";
    EXPECT_TRUE(Reports.Reports().empty());
}

} // namespace

namespace
{

// The tones of the stream in windows of 100 ms from its start, by their
// sign changes, as (Hz, windows) runs; a quiet window is 0 Hz.
std::vector<std::pair<uint32_t, uint32_t>> ToneRuns(const std::vector<int16_t>& Heard, uint32_t Rate)
{
    std::vector<std::pair<uint32_t, uint32_t>> Out;
    const size_t Window = Rate / 10;
    for (size_t At = 0; Window && At + Window <= Heard.size(); At += Window)
    {
        int32_t Peak = 0;
        uint32_t Crossings = 0;
        for (size_t Frame = At; Frame < At + Window; ++Frame)
        {
            Peak = std::max<int32_t>(Peak, std::abs(Heard[Frame]));
            if (Frame > At && (Heard[Frame] >= 0) != (Heard[Frame - 1] >= 0))
                ++Crossings;
        }
        // The nearest of the music's tones, within half a period's count
        // either way (a tone's phase at the window's edges moves its count).
        uint32_t Hz = 0;
        for (const uint32_t Tone : {165u, 220u, 330u, 440u})
            if (Peak > 4000 && Crossings * 5 + 10 >= Tone && Crossings * 5 <= Tone + 10)
                Hz = Tone;
        if (Peak > 4000 && Hz == 0)
            Hz = Crossings * 5;
        if (Out.empty() || Out.back().first != Hz)
            Out.emplace_back(Hz, 0);
        ++Out.back().second;
    }
    return Out;
}

} // namespace

// The same music in a hardware stream buffer: the theme manager made over
// the hardware voices streams the parts gap-free into one 3D buffer of its
// own, nothing of it in the software mix. What the buffer was given, read
// back in order, holds each part whole: 400 ms windows of its tone.
TEST_F(SoundDemoPlayTest, TheMusicThemePlaysItsPartsLoopsAndSwitchesInAHardwareStreamBuffer)
{
    Reports.Clear();
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    const auto* Block =
        static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(SND_fn_ulGetEditorIdFromSoundEventName("Music")));
    ASSERT_NE(Block, nullptr);
    const _tdstBlockResourceMem* Music = Block->Resource;
    ASSERT_NE(Music, nullptr);
    RDSound3D* Output = RDSound3D::Current;
    ASSERT_NE(Output, nullptr);
    SndHWThemeManager::Destroy();
    SndHWThemeManager::Create(&SndHWThemeVoiceOps());

    // A stream buffer is a 3D buffer: the music has a place, a metre ahead.
    _SoundParam Params = FlatParams();
    Params.Flags &= ~SndParamNotPositioned;
    Params.Position = {0.0f, 0.0f, 1.0f};
    const int32_t Channel = 3;
    const auto ElementOf = [](int32_t Slot) {
        return int32_t(reinterpret_cast<intptr_t>(SndGetPlaySlot(Slot).Play) - 1);
    };
    const int32_t Slot = SndPlayResource(Music, Channel, &Params, {});
    ASSERT_GE(Slot, 0);
    ASSERT_NE(SndHWThemeManager::FindChannel(ElementOf(Slot)), nullptr);
    const int32_t Voice = SndHWThemeManager::FindChannel(ElementOf(Slot))->GetVoice();
    ASSERT_NE(SndHWThemeVoiceTool(Voice), nullptr);
    EXPECT_EQ(Output->HardwareStreamToolCount(), 1u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
    EXPECT_EQ(SndThemeVoiceCount(), 0u) << "nothing of it in the software mix";

    FHWStreamCapture Capture;
    const auto Play = [&](int Passes) {
        RunHWStreamPasses(
            *Output, Passes, Capture, [Voice] { return SndHWThemeVoiceTool(Voice); }, [] { SndPlayLayerFrame(); });
    };
    // As in the software mix: the same music started again on the channel
    // after 1.45 s, in the intro's second round.
    Play(145);
    EXPECT_NE(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    const int32_t Again = SndPlayResource(Music, Channel, &Params, {});
    ASSERT_GE(Again, 0);
    ASSERT_NE(SndHWThemeManager::FindChannel(ElementOf(Again)), nullptr);
    EXPECT_EQ(SndHWThemeManager::FindChannel(ElementOf(Again))->GetVoice(), Voice) << "the same buffer goes on";
    Play(150);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    EXPECT_NE(SndResourcePlayQuery(Again, SndMarkerRequest{}), 0);
    SndResourcePlayStop(Again);
    Play(30);
    EXPECT_EQ(SndHWThemeVoiceCount(), 0u);
    EXPECT_EQ(Output->HardwareStreamToolCount(), 0u) << "the buffer drained and was let go";

    // Intro, loop, outro; the section again from its opening part; the
    // loop part that was prepared before the request ends whole, then the
    // sting and the new intro, each part whole and none cut.
    using FTones = std::vector<std::pair<uint32_t, uint32_t>>;
    const FTones Got = ToneRuns(Capture.Heard, Capture.Rate);
    ASSERT_GE(Got.size(), 8u);
    EXPECT_EQ(FTones(Got.begin(), Got.begin() + 8),
              (FTones{{220, 4}, {330, 4}, {165, 4}, {220, 4}, {330, 4}, {440, 2}, {220, 4}, {330, Got[7].second}}));
    EXPECT_TRUE(Reports.Reports().empty());
}

// The atomic load mode: the demo's object files, one per event and
// resource, are loaded by the object manager when an event is first asked
// for; the event's resource comes with it and plays as a voice. Unloading
// the project gives every object back.
TEST_F(SoundDemoPlayTest, InTheAtomicModeEventsAndTheirResourcesLoadFromTheirObjectFilesAndPlay)
{
    // The configuration refuses to select the mode; the engine sets it itself.
    const std::string Stored = Data.Read("Mgx_online_SoundProject.SP0");
    std::vector<uint8_t> Project(Stored.begin(), Stored.end());
    ASSERT_GE(Project.size(), 16u);
    const char Mode[8] = "ATOMIC";
    std::copy(Mode, Mode + 8, Project.begin() + 8);
    Data.Write("Mgx_online_Atomic.SP0", Project);
    SndSetLoadMode(SndLoadModeAtomic);
    SndRegisterAtomicModule();
    ASSERT_TRUE(SndLoadProjectFile("Mgx_online_Atomic"));
    EXPECT_TRUE(Reports.Has(8, "Configuration doesn't allow atomic loading mode"));
    SndObjectManager* Manager = SndGetObjectManager();
    ASSERT_NE(Manager, nullptr);
    EXPECT_EQ(Manager->NumUsedInfos(), 1u) << "nothing is loaded before it is asked for";

    const uint32_t EventId = soundbuild::ObjectId(Source, "Depot_VS", "Alarm", true);
    const uint32_t ResourceId = soundbuild::ObjectId(Source, "Depot_VS", "Alarm", false);
    const SNDObjectHandle Handle = SND_fn_hGetSoundEventHandleFromEditorId(EventId & ~SND_E_ADOT_MASK);
    EXPECT_EQ(Handle, EventId);
    EXPECT_EQ(Manager->FindInfo(EventId), nullptr) << "a handle alone loads nothing";
    EXPECT_EQ(SND_fn_pstGetResFromEdIdSnd(ResourceId & ~SND_E_ADOT_MASK), nullptr) << "nor does a resource lookup";

    const auto* Alarm = static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(SndGetEditorIdFromHandle(Handle)));
    ASSERT_NE(Alarm, nullptr);
    EXPECT_EQ(Alarm->Id(), EventId);
    ASSERT_NE(Alarm->Resource, nullptr);
    const SndObjectInfo* EventInfo = Manager->FindInfo(EventId);
    const SndObjectInfo* ResourceInfo = Manager->FindInfo(ResourceId);
    ASSERT_NE(EventInfo, nullptr);
    ASSERT_NE(ResourceInfo, nullptr);
    EXPECT_EQ(EventInfo->LoadData & SND_E_ADOT_MASK, SndObjectTypeEvent);
    EXPECT_EQ(ResourceInfo->LoadData & SND_E_ADOT_MASK, SndObjectTypeResource);
    // Asked again, by either lookup, the same objects answer.
    EXPECT_EQ(SND_fn_pGetBinEvent(EventId), Alarm);
    EXPECT_EQ(SND_fn_pGetBinRes(ResourceId), Alarm->Resource);
    EXPECT_EQ(SND_fn_pstGetResFromEdIdSnd(ResourceId & ~SND_E_ADOT_MASK), Alarm->Resource);
    EXPECT_EQ(Manager->NumUsedInfos(), 3u);

    // An event without an object file is no event, and leaves no record.
    EXPECT_EQ(SND_fn_pGetBinEvent(SndObjectTypeEvent | 0x0FFFFFF0u), nullptr);
    EXPECT_EQ(Manager->NumUsedInfos(), 3u);

    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayResource(Alarm->Resource, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    int32_t Peak = 0;
    uint32_t Crossings = 0;
    Listen(100, Peak, Crossings);
    EXPECT_GT(Peak, 4000);
    EXPECT_NEAR(Crossings, 2 * 88, 4) << "880 Hz for a tenth of a second";
    SndResourcePlayStop(Slot);
    Listen(20, Peak, Crossings);

    const int64_t Before = LiveBlocks();
    EXPECT_TRUE(SndUnloadProject());
    EXPECT_LT(LiveBlocks(), Before) << "the objects are freed with the project";
    EXPECT_FALSE(Reports.Has(0, "RefCount or LoadCount"));
    SndDestroyObjectManager();
}
