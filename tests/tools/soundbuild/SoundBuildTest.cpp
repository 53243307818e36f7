/*
 * Compiles the demo sound project from its text source, writes the result to a temporary folder
 * and loads it back through the engine, comparing what the engine answers with ids computed from
 * the same source. The fixture compiles afresh for each of its tests and keeps both the parsed
 * source and the output bytes, so a test can damage a copy of a file and load that instead. Its
 * teardown unloads a project still open and checks that the count of live blocks is back where it
 * was. The engine's state is global, so setup and teardown must stay paired and in order. The last
 * two tests need no demo project: they read small tables back and check the source parser's error
 * texts.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/objects/SndObjectBinders.h"
#include "sound_engine/objects/SndObjectFactory.h"
#include "sound_engine/output/SndOutputSeams.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/containers/SndContainerResources.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/voice/SndPlayBridge.h"
#include "tools/soundbuild/SoundSource.h"
#include "tools/soundbuild/SoundWrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace
{

// The project file's name without its extension, as SndLoadProjectFile takes it; the bank mode's
// project name is derived from it.
const std::string Project = "Mgx_online_SoundProject";

// Uses EXPECT rather than ASSERT because an ASSERT can only return from a void function. A source
// file that cannot be opened hands the parser an empty text instead of raising an error of its
// own.
soundbuild::FSoundSource DemoSource()
{
    std::ifstream File(std::string(MG_DATA_SOURCE_DIR) + "/sound/SoundProject.txt");
    std::stringstream Text;
    Text << File.rdbuf();
    soundbuild::FSoundSource Source;
    std::string Error;
    EXPECT_TRUE(soundbuild::ParseSoundSource(Text.str(), Source, Error)) << Error;
    return Source;
}

class SoundBuildTest : public testing::Test
{
protected:
    // The order matters: the locks and error reporting come first, the master directory is set
    // before anything is loaded from it, and the modules are registered before a test loads a
    // project. The block count comes last, so that setup's own allocations are part of the
    // baseline.
    void SetUp() override
    {
        SndTest::StartSoundLocks();
        SND_fn_vInitErrorSnd();
        // The directory is passed with its closing slash.
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(1, 30.0f));
        SndTocInit();
        SndSettingsInit();
        SndResetProject();
        SndRegisterMapModule();
        SndRegisterBankModule();
        SndRegisterResourceModules();
        uint8_t From = 1, To = 0; // the handle table keeps its slots once made
        // A one-byte transfer, started and ended at once, makes the handle table now. Otherwise
        // the first transfer inside a test would make it after the baseline and look like a leak.
        SndTransferEnd(SndTransferStart(&From, &To, 1, 0));
        Source = DemoSource();
        std::string Error;
        // ASSERT leaves SetUp at once, and the test body is then skipped, so no test runs on half
        // a project.
        ASSERT_TRUE(soundbuild::CompileSoundSource(Source, Files, Error)) << Error;
        WriteAll();
        // Taken with the files compiled and written but no project loaded: whatever a test loads
        // has to be given back to reach this number again.
        BlocksBefore = SndTest::LiveBlocks();
    }
    void TearDown() override
    {
        // Tests may end with their project loaded, or have failed before loading one. Unloading
        // comes before the modules are unregistered, because resources unload through their types'
        // modules.
        if (SndIsProjectInitialized())
        {
            EXPECT_TRUE(SndUnloadProject());
        }
        SndSettingsShutdown();
        SndTocShutdown();
        SndUnregisterResourceModules();
        // Checked while the stream layer is still up: it was started before the baseline, so its
        // blocks belong to both counts. Moving this below the calls that follow would compare
        // different states.
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        SndResetProject();
        SND_fn_vDesInitStreamAsyncSnd();
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
    }
    // Puts each compiled file into the master directory under its own name, where the engine's
    // loaders look for it.
    void WriteAll()
    {
        for (const auto& [Name, Bytes] : Files)
            Folder.Write(Name, Bytes);
    }
    // The expected ids come from the parsed source and not from the engine, so they are known for
    // maps that are not loaded and can expose a wrong lookup.
    uint32_t EventId(const char* Map, const char* Event) { return soundbuild::EventEditorId(Source, Map, Event); }
    uint32_t ResourceId(const char* Map, const char* Resource)
    {
        return soundbuild::ResourceEditorId(Source, Map, Resource);
    }
    // Looks the event up in what is loaded now, so the result depends on the current map, and the
    // pointer should not be used after that map is replaced.
    const _SND_tdstBlockEvent* EventOf(const char* Map, const char* Event)
    {
        return static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(EventId(Map, Event)));
    }

    // Serves as the engine's master directory for the length of one test.
    SndTest::FTempFolder Folder;
    // Collects the engine's error reports, so that a test can ask for one by its code and text.
    SndTest::FReportRecorder Reports;
    soundbuild::FSoundSource Source;
    // File names with their bytes. Tests that damage a file change a copy and write that to the
    // folder, leaving these bytes good.
    soundbuild::FOutputFiles Files;
    int64_t BlocksBefore = 0;
};

} // namespace

// Follows one project through a whole session: project data, the fix map beside an ordinary map,
// submap changes, a change of map and the unload. Each step relies on the state left by the one
// before.
TEST_F(SoundBuildTest, TheDemoProjectLoadsInTheMapMode)
{
    ASSERT_TRUE(SndLoadProjectFile(Project.c_str()));
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeMap);
    EXPECT_EQ(SndGetStreamCount(), 2u);
    ASSERT_NE(SndFindReverbPreset(2), nullptr);
    EXPECT_EQ(SndFindReverbPreset(2)->Room, -1800);
    EXPECT_FLOAT_EQ(SndFindReverbPreset(1)->DecayTime, 1.49f);
    EXPECT_EQ(SndFindOcclusionMaterial(1)->Occlusion, -1200);
    EXPECT_NE(SndFindTrackLevelGroup(2), nullptr);

    ASSERT_TRUE(SndLoadMap("Fix"));
    ASSERT_TRUE(SndLoadMap("depot_vs")); // names ignore case
    EXPECT_TRUE(SndIsMapFixLoaded());
    EXPECT_STREQ(SndLoadedMapName(), "Depot_VS");

    // Events by editor id and by name find their resources.
    const uint32_t Alarm = EventId("Depot_VS", "Alarm");
    // Depot_VS and Yard_VS both have an event named Alarm, so the name alone is ambiguous; the
    // loaded map decides. The same lookup after the change to Yard_VS has to give the other id.
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Alarm"), Alarm);
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Footstep"), EventId("Fix", "Footstep"));
    // In this mode the handle is the editor id itself.
    EXPECT_EQ(SND_fn_hGetSoundEventHandleFromEditorId(Alarm), Alarm);
    const _SND_tdstBlockEvent* Event = EventOf("Depot_VS", "Alarm");
    ASSERT_NE(Event, nullptr);
    EXPECT_TRUE(Event->Initialised());
    ASSERT_NE(Event->Resource, nullptr);
    // Compares pointers, not contents: the event must refer to the very record that the resource
    // lookup finds.
    EXPECT_EQ(Event->Resource, SND_fn_pstGetResFromEdIdSnd(ResourceId("Depot_VS", "Alarm")));
    EXPECT_EQ(Event->Resource->Type, SndResSample);
    EXPECT_TRUE(Event->Resource->Loaded); // its submap fix came with the map
    EXPECT_EQ(SndEventLoopKind(Event), 2);
    EXPECT_EQ(EventOf("Depot_VS", "Pause")->Resource->Type, SndResSilence);
    EXPECT_EQ(SndFindSoundTextureById(1)->Resource, SND_fn_pstGetResFromEdIdSnd(ResourceId("Fix", "Impact_Metal")));

    // Submaps: a zone's ambience loads with its submap and goes with it.
    const _tdstBlockResourceMem* Hall = EventOf("Depot_VS", "Ambience_Hall")->Resource;
    // Both records exist as soon as the map is loaded. Only their sample data comes and goes with
    // the submaps, which is why these pointers can be kept across the changes below.
    const _tdstBlockResourceMem* Office = EventOf("Depot_VS", "Ambience_Office")->Resource;
    EXPECT_FALSE(Hall->Loaded);
    // A baseline rather than a fixed number, so the check counts just the block that submap 1
    // adds.
    const uint32_t Held = SndMapsHeldSubBlocks();
    ASSERT_TRUE(SndChangeSubMap(1));
    EXPECT_TRUE(Hall->Loaded);
    EXPECT_EQ(SndMapsHeldSubBlocks(), Held + 1);
    ASSERT_NE(Hall->Sample.Data.Data, nullptr);
    EXPECT_EQ(Hall->Sample.Data.LengthBytes, 2u * 33075u);
    // There is no unload call between the two: changing to submap 2 lets go of submap 1 by itself.
    ASSERT_TRUE(SndChangeSubMap(2));
    EXPECT_FALSE(Hall->Loaded);
    EXPECT_TRUE(Office->Loaded);
    EXPECT_EQ(SndLoadedSubMap(), 2u);
    EXPECT_TRUE(SndChangeSubMap(2)); // the loaded one: nothing to do

    // Another map replaces this one; the map fix stays.
    ASSERT_TRUE(SndLoadMap("Yard_VS"));
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Alarm"), EventId("Yard_VS", "Alarm"));
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Footstep"), EventId("Fix", "Footstep"));
    EXPECT_TRUE(SndLoadMap("Fix")); // loaded already
    EXPECT_TRUE(SndUnloadCurrentMap());
    // The fix map is still loaded after the current map has gone, and it accounts for the one
    // block left.
    EXPECT_EQ(SndMapsHeldSubBlocks(), 1u); // the fix's submap fix
}

// The same compiled output holds a second project file for this mode. Banks are loaded in sets,
// and a bank shared by two sets has to outlive the unloading of one of them.
TEST_F(SoundBuildTest, TheDemoProjectLoadsInTheBankMode)
{
    ASSERT_TRUE(SndLoadProjectFile(soundbuild::BankProjectName(Project).c_str()));
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeBank);
    EXPECT_EQ(SndBankSetCount(), 2u);
    // LoadBankSet and UnloadBankSet return an integer, 1 on success, hence the comparison.
    ASSERT_EQ(LoadBankSet("Depot"), 1);
    EXPECT_EQ(SndLoadedBankSetCount(), 1u);
    const uint32_t Alarm = EventId("Depot_VS", "Alarm");
    ASSERT_EQ(SND_fn_hGetSoundEventHandleFromEditorId(Alarm), Alarm);
    const _SND_tdstBlockEvent* Event = SndBankEventFromHandle(Alarm);
    ASSERT_NE(Event, nullptr);
    ASSERT_NE(Event->Resource, nullptr);
    EXPECT_EQ(Event->Resource->Id, ResourceId("Depot_VS", "Alarm"));
    EXPECT_EQ(Event->Resource, SND_fn_pstGetResFromEdIdSnd(Event->Resource->Id));
    EXPECT_TRUE(Event->Resource->Loaded);
    // The event exists in the source, but its bank is not loaded, so the answer is the null handle
    // 0.
    EXPECT_EQ(SND_fn_hGetSoundEventHandleFromEditorId(EventId("Yard_VS", "Alarm")), 0u);
    // The bank's tables name their children by index: the same children as the map's.
    const _SND_tdstBlockEvent* Debris = SndBankEventFromHandle(EventId("Depot_VS", "Debris"));
    ASSERT_NE(Debris, nullptr);
    ASSERT_NE(SndRandomOf(Debris->Resource), nullptr);
    EXPECT_EQ(SndRandomOf(Debris->Resource)->Entries[1].Resource->Id, ResourceId("Depot_VS", "Debris_B"));
    const _SND_tdstBlockEvent* Music = SndBankEventFromHandle(EventId("Depot_VS", "Music"));
    ASSERT_NE(Music, nullptr);
    ASSERT_TRUE(Music->Resource->Loaded);
    EXPECT_EQ(Music->Resource->Theme.Transition->Resource->Id, ResourceId("Depot_VS", "Music_Sting"));

    ASSERT_EQ(LoadBankSet("Yard"), 1);
    EXPECT_EQ(SndLoadedBankSetCount(), 2u);
    // Both sets contain the bank Fix, so it counts two uses. Unloading Depot takes one away and
    // Fix stays loaded, while Depot_VS, which Yard does not use, is unloaded.
    EXPECT_EQ(FindOrCreateBank("Fix", false)->SetUseCount, 2);
    ASSERT_EQ(UnloadBankSet("Depot"), 1);
    EXPECT_EQ(FindOrCreateBank("Fix", false)->Status, SndBankLoaded);
    EXPECT_EQ(FindOrCreateBank("Depot_VS", false)->Status, SndBankUnloaded);
}

TEST_F(SoundBuildTest, DamagedMapsFilesAreRefusedWithTheirTexts)
{
    const std::vector<uint8_t> Good = Files["MAPS.SM0"];
    // The file starts with 12 bytes of header, then descriptors of 52 bytes each, so the second
    // one starts at byte 64. Its word at +8 is the offset of the map's block and the one at +12
    // the block's size.
    const uint32_t Depot = 12 + 52; // the second descriptor
    const uint32_t Block = SndLoad32(Good.data() + Depot + 8);
    struct FCase
    {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
        const char* Text;
    };
    // Two counts are chosen to wrap in 32 bits. 0x02762763 events of 104 bytes make 2^32 + 56, and
    // 0x0CCCCCCD submaps of 20 bytes make 2^32 + 4; a 32-bit product would be 56 or 4 and seem to
    // fit. The data offset 0xFFFFFF00 likewise wraps once 256 is added. The cut to 40 bytes ends
    // inside the first descriptor, which runs from byte 12 to 64. The lambdas that capture by
    // reference use Depot and Block, which outlive the loop.
    const FCase Cases[] = {
        {"older version", [](auto& B) { SndStore32(B.data(), (24u << 16) + 5); },
         "ERROR: Invalid Maps BigFile version number."},
        {"descriptors past the file", [](auto& B) { SndStore32(B.data() + 8, 0x05000000); },
         "ERROR: Maps file is corrupted."},
        {"cut inside the descriptors", [](auto& B) { B.resize(40); },
         "ERROR: Maps file is corrupted."},
        {"map block past the file", [&](auto& B) { SndStore32(B.data() + Depot + 12, 0x7FFFFFFF); },
         "ERROR: Maps file is corrupted."},
        {"event count past the block", [&](auto& B) { SndStore32(B.data() + Block + 8, 0x02762763); },
         "ERROR: Maps file is corrupted."},
        {"data area outside its block", [&](auto& B) { SndStore32(B.data() + Block + 36, 0xFFFFFF00); },
         "ERROR: Maps file is corrupted."},
        {"submap count past the rest", [&](auto& B) { SndStore32(B.data() + Block + 32, 0x0CCCCCCD); },
         "ERROR: Maps file is corrupted."},
    };
    // The project is loaded while the maps file is still good, so each refusal below comes from
    // loading the map.
    ASSERT_TRUE(SndLoadProjectFile(Project.c_str()));
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // A fresh copy for each case keeps the damages from adding up.
        std::vector<uint8_t> Bytes = Good;
        Case.Damage(Bytes);
        Folder.Write("MAPS.SM0", Bytes);
        // Six of the seven cases expect the same text, so a report left from the case before would
        // hide a missing one.
        Reports.Clear();
        EXPECT_FALSE(SndLoadMap("Depot_VS"));
        EXPECT_FALSE(SndIsMapLoaded());
        EXPECT_TRUE(Reports.Has(SndErrReadFile, Case.Text));
    }
}

TEST_F(SoundBuildTest, AFailedSubmapLoadReleasesTheBuffersItRead)
{
    // The hall's reference points past its sub-block: its resource cannot load.
    std::vector<uint8_t> Bytes = Files["MAPS.SM0"];
    const uint32_t Depot = 12 + 52;
    const uint32_t Block = SndLoad32(Bytes.data() + Depot + 8);
    const uint32_t Size = SndLoad32(Bytes.data() + Depot + 12);
    // Find the hall's submap record (id 1) in the rest block and break its first reference's offset.
    const uint32_t Events = SndLoad32(Bytes.data() + Block + 8);
    // Resources are counted in two words, at +16 and +24, and their records follow each other.
    const uint32_t Resources = SndLoad32(Bytes.data() + Block + 16) + SndLoad32(Bytes.data() + Block + 24);
    // The rest block comes after the 44-byte header, the event records of 104 bytes, the resource
    // records of 120 bytes and a stretch whose length is the word at +40. A change of any record
    // size in the format must be repeated here, or the damage lands elsewhere.
    const uint32_t Rest = Block + 44 + Events * 104 + Resources * 120 + SndLoad32(Bytes.data() + Block + 40);
    ASSERT_LT(Rest, Block + Size);
    // Zero can mean "not found", because a real record lies beyond the header.
    uint32_t Hall = 0;
    // Submap records take 20 bytes and begin with their id; the record at index 2, for example,
    // starts at Rest + 40.
    for (uint32_t Index = 0; Index < SndLoad32(Bytes.data() + Block + 32); ++Index)
        if (SndLoad32(Bytes.data() + Rest + 20 * Index) == 1)
            Hall = Rest + 20 * Index;
    ASSERT_NE(Hall, 0u);
    // The word at +4 of a submap record is the offset of its references, counted from the rest
    // block and not from the record. The reference's own offset is its second word.
    SndStore32(Bytes.data() + Rest + SndLoad32(Bytes.data() + Hall + 4) + 4, 0x7FFFFFFF);
    Folder.Write("MAPS.SM0", Bytes);

    ASSERT_TRUE(SndLoadProjectFile(Project.c_str()));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    // Both baselines are taken with the map loaded and no submap, the state to which the failed
    // change has to return.
    const uint32_t Held = SndMapsHeldSubBlocks();
    const int64_t Blocks = SndTest::LiveBlocks();
    EXPECT_FALSE(SndChangeSubMap(1));
    EXPECT_TRUE(Reports.Has(SndErrWarning, "cannot be loaded."));
    EXPECT_EQ(SndMapsHeldSubBlocks(), Held);
    EXPECT_EQ(SndTest::LiveBlocks(), Blocks);
    // The failed submap is not recorded as loaded, so a later change starts from none.
    EXPECT_EQ(SndLoadedSubMap(), SndMapNoId);
    EXPECT_TRUE(SndChangeSubMap(2)); // the other zone still loads
}

TEST_F(SoundBuildTest, ObjectFilesReadBackAsTheMapsEventsAndResources)
{
    ASSERT_TRUE(SndLoadProjectFile(Project.c_str()));
    ASSERT_TRUE(SndLoadMap("Fix"));
    ASSERT_TRUE(SndLoadMap("Depot_VS"));
    SndRegisterSoundObjectBinders();
    RivoObjectFactory Factory;
    SndObjectFileLoader Loader;

    // Every event and resource of the source has its object file.
    size_t Objects = 0;
    for (const soundbuild::FMapSource& Map : Source.Maps)
    {
        for (const soundbuild::FEvent& Event : Map.Events)
            Objects +=
                Files.count(soundwrite::ObjectFileName(soundbuild::ObjectId(Source, Map.Name, Event.Name, true)));
        for (const soundbuild::FResource& Resource : Map.Resources)
            Objects +=
                Files.count(soundwrite::ObjectFileName(soundbuild::ObjectId(Source, Map.Name, Resource.Name, false)));
        Objects -= Map.Events.size() + Map.Resources.size();
    }
    EXPECT_EQ(Objects, 0u);

    // The alarm's event, from its file, is the map's record naming its
    // resource by the resource's object id.
    const uint32_t AlarmEvent = soundbuild::ObjectId(Source, "Depot_VS", "Alarm", true);
    int32_t Type = 0;
    auto* Event = static_cast<SndEventObject*>(Loader.BuildFromFile(AlarmEvent, Type));
    ASSERT_NE(Event, nullptr);
    EXPECT_EQ(uint32_t(Type), soundwrite::ObjectTypeEvent);
    EXPECT_EQ(Event->Event.Id(), AlarmEvent);
    // Word takes a byte offset: 8 is the third 4-byte word, the one the loop below skips as word
    // 2.
    EXPECT_EQ(Event->Event.Word(8), soundbuild::ObjectId(Source, "Depot_VS", "Alarm", false));
    const _SND_tdstBlockEvent* Mapped = EventOf("Depot_VS", "Alarm");
    // The comparison starts after word 0: the id was checked above, and the file carries the
    // object id where the map has the editor id.
    for (uint32_t Word = 1; Word < SndEventWordCount; ++Word)
    {
        // Word 2 names the resource; word 18 is the resolution's.
        if (Word != 2 && Word != 18)
        {
            EXPECT_EQ(Event->Event.Words[Word], Mapped->Words[Word]) << "word " << Word;
        }
    }
    EXPECT_TRUE(Event->Event.Initialised());
    // The caller owns what the loader builds and gives it back with the type the loader reported;
    // otherwise the teardown's block count would not match.
    SndFactoryUnloadObject(Factory, AlarmEvent, Event, uint32_t(Type));

    // Its sample and the pause's silence read back equal to the map's.
    for (const char* Name : {"Alarm", "Pause"})
    {
        SCOPED_TRACE(Name);
        const uint32_t Id = soundbuild::ObjectId(Source, "Depot_VS", Name, false);
        const std::vector<uint8_t>& Image = Files[soundwrite::ObjectFileName(Id)];
        // Builds from bytes in memory instead of a file, which also lets the damaged images below
        // be tried without writing them. Type is overwritten by each build.
        auto* Block =
            static_cast<SndResourceBlock*>(Loader.BuildFromImage(Id, Image.data(), uint32_t(Image.size()), Type));
        ASSERT_NE(Block, nullptr);
        const _tdstBlockResourceMem* Map = SND_fn_pstGetResFromEdIdSnd(ResourceId("Depot_VS", Name));
        ASSERT_NE(Map, nullptr);
        EXPECT_EQ(Block->Mem.Type, Map->Type);
        EXPECT_TRUE(Block->Mem.Loaded);
        EXPECT_EQ(SndResourceGetDuration(&Block->Mem), SndResourceGetDuration(Map));
        EXPECT_EQ(SndResourceGetLoopKind(&Block->Mem), SndResourceGetLoopKind(Map));
        // Only the sample has data to compare; the silence is done with its duration and loop
        // kind.
        if (Map->Type == SndResSample)
        {
            // Must stop the test on a difference, as memcmp would otherwise read past the shorter
            // buffer.
            ASSERT_EQ(Block->Mem.Sample.Data.LengthBytes, Map->Sample.Data.LengthBytes);
            EXPECT_EQ(std::memcmp(Block->Mem.Sample.Data.Data, Map->Sample.Data.Data, Map->Sample.Data.LengthBytes),
                      0);
        }
        SndFactoryUnloadObject(Factory, Id, Block, uint32_t(Type));
    }

    // A file cut inside its record, or a sample whose data runs past the file, is refused.
    const uint32_t Alarm = soundbuild::ObjectId(Source, "Depot_VS", "Alarm", false);
    std::vector<uint8_t> Cut = Files[soundwrite::ObjectFileName(Alarm)];
    // Leaves 132 bytes, enough to reach into the record but not to its end.
    Cut.resize(32 + 100);
    EXPECT_EQ(Loader.BuildFromImage(Alarm, Cut.data(), uint32_t(Cut.size()), Type), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrReadFile, "is corrupted: its payload is shorter than its record."));
    std::vector<uint8_t> Short = Files[soundwrite::ObjectFileName(Alarm)];
    // Here the record is whole and only the end of the sample's data is gone, so the length it
    // states no longer fits.
    Short.resize(Short.size() - 2);
    EXPECT_EQ(Loader.BuildFromImage(Alarm, Short.data(), uint32_t(Short.size()), Type), nullptr);
    // Undoes the registration made at the start of the test, so the binders do not carry over into
    // the next one.
    SndResetObjectBinders();
}

// Runs without the fixture, so it starts the locks and shuts down the thread layer itself.
TEST(SoundWriteTest, EventTablesAndSndTocsReadBackEqual)
{
    SndTest::StartSoundLocks();
    SndTest::FTempFolder Folder;
    const std::string Path = Folder.Write("Names.ET0", soundwrite::WriteEventTable({{"A", {{"One", 1}, {"Two", 2}}},
                                                                                 {"B", {}},
                                                                                 {"C", {{"Three", 3}}}}));
    {
        // The inner scope destroys the converter before the thread layer is shut down at the end.
        // The maps are added in another order than the file's, so each has to be found by name,
        // and B shows that a map without events is accepted.
        CEventNameConverter Converter;
        ASSERT_TRUE(Converter.AddMapEvents("C", Path.c_str()));
        ASSERT_TRUE(Converter.AddMapEvents("A", Path.c_str()));
        ASSERT_TRUE(Converter.AddMapEvents("B", Path.c_str()));
        EXPECT_EQ(Converter.GetEditorId("One"), 1u);
        EXPECT_EQ(Converter.GetEditorId("Three"), 3u);
    }
    SndTocInit();
    const std::vector<uint8_t> Toc = soundwrite::WriteSndToc({{"MAPS.SM0", false}, {"Voice.SB0", true}});
    ASSERT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
    // Names are matched without regard to case; the flag written with each name comes back as
    // plain or localised, and an unlisted name as absent.
    EXPECT_EQ(SndTocLookup("maps.sm0"), SndTocPlain);
    EXPECT_EQ(SndTocLookup("Voice.SB0"), SndTocLocalised);
    EXPECT_EQ(SndTocLookup("Other.SB0"), SndTocAbsent);
    SndTocShutdown();
    SND_fn_vDesInitThreadSnd();
}

TEST(SoundSourceTest, SourceErrorsNameTheirLine)
{
    struct FCase
    {
        const char* Text;
        const char* Error;
    };
    // Lines count from 1. The missing project name is the one error here without a line, as it
    // belongs to the whole text. In the last case the entry A lacks the number that follows a name
    // in a random line, as in "Missing 1" further down.
    const FCase Cases[] = {
        {"project P\nsample Nowhere 1 A 100 10\n", "line 2: unknown map Nowhere"},
        {"project P\nmap M 1\nmap M 2\n", "line 3: map M given twice"},
        {"project P\nmap M x\n", "line 2: bad number"},
        {"project P\nmap M 1\nsynth M S whistle\n", "line 3: unknown synth kind whistle"},
        {"frobnicate\n", "line 1: unknown or short line 'frobnicate'"},
        {"map M 1\n", "a project name of 1 to 26 characters is needed"},
        {"project P\nmap M 1\ntheme M T - A:loud\n", "line 3: unknown theme part flag loud"},
        {"project P\nmap M 1\nsilence M S 1\nlayer M S A 0 0 0 1 0\n", "line 4: S is not a multi-layer"},
        {"project P\nmap M 1\nrandom M R shuffle 0 A\n", "line 3: too few words for random"},
    };
    for (const FCase& Case : Cases)
    {
        soundbuild::FSoundSource Source;
        std::string Error;
        EXPECT_FALSE(soundbuild::ParseSoundSource(Case.Text, Source, Error));
        // Searches for the text within the error, so the parser may put more around it.
        EXPECT_NE(Error.find(Case.Error), std::string::npos) << Error;
    }
    soundbuild::FSoundSource Source;
    std::string Error;
    // A reference to an unknown resource passes the parser and is refused by the compiler, whose
    // message names the event but no line.
    ASSERT_TRUE(soundbuild::ParseSoundSource("project P\nmap M 1\nevent M E Missing\n", Source, Error));
    soundbuild::FOutputFiles Files;
    EXPECT_FALSE(soundbuild::CompileSoundSource(Source, Files, Error));
    EXPECT_EQ(Error, "event E plays an unknown resource Missing");
    // A separate source keeps the event of the previous one out, so the only thing left to refuse
    // is the random container's entry.
    soundbuild::FSoundSource Random;
    ASSERT_TRUE(soundbuild::ParseSoundSource("project P\nmap M 1\nrandom M R weighted 0 Missing 1\n", Random, Error));
    EXPECT_FALSE(soundbuild::CompileSoundSource(Random, Files, Error));
    EXPECT_EQ(Error, "R names an unknown resource Missing");
}
