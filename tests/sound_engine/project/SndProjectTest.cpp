/*
 * Builds project files field by field, loads them with SndLoadProjectFile and checks what is
 * installed, reported and released. MakeProject fills a descriptor whose offsets point into a data
 * block, and tests change a word or the length of that image before writing it as Demo.SP0. A fake
 * load mode module and two hooks, registered in SetUp ahead of the load, record what the loader
 * hands over in namespace-scope variables. The fixture compares live blocks at the end, so tables
 * left behind fail the test.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndResult.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndOutputSeams.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// A project file made field by field: the descriptor, then the data block
// with two reverbs, an occlusion material, two slot lists, three sound
// textures, a bank set of two banks and the SndToc.
struct FProjectImage
{
    // Zero-filled, so a field that MakeProject does not set reads as 0.
    std::vector<uint8_t> Descriptor = std::vector<uint8_t>(SndProjectDescriptorBytes, 0);
    std::vector<uint8_t> Data;

    void Put(uint32_t Offset, uint32_t Value) { SndStore32(Descriptor.data() + Offset, Value); }
    // Returns the offset within Data, not within the file, since the descriptor's table offsets
    // count from the start of the data block.
    uint32_t Append(const std::vector<uint8_t>& Bytes)
    {
        const uint32_t At = uint32_t(Data.size());
        Data.insert(Data.end(), Bytes.begin(), Bytes.end());
        return At;
    }
    std::vector<uint8_t> File() const
    {
        std::vector<uint8_t> Bytes = Descriptor;
        Bytes.insert(Bytes.end(), Data.begin(), Data.end());
        return Bytes;
    }
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> Values)
{
    std::vector<uint8_t> Bytes(Values.size() * 4);
    size_t At = 0;
    for (uint32_t Value : Values)
        SndStore32(Bytes.data() + 4 * At++, Value);
    return Bytes;
}

// Copies the bits instead of converting the value: 0.25f becomes 0x3E800000, where a cast would
// give 0.
uint32_t FloatBits(float Value)
{
    uint32_t Bits;
    std::memcpy(&Bits, &Value, 4);
    return Bits;
}

// Pads with zeros to the field's fixed width. Name has to be shorter than Bytes, or it loses its
// terminator or the copy runs past Out.
std::vector<uint8_t> Named(const std::string& Name, size_t Bytes)
{
    std::vector<uint8_t> Out(Bytes, 0);
    std::memcpy(Out.data(), Name.data(), Name.size());
    return Out;
}

FProjectImage MakeProject(const char* Mode)
{
    FProjectImage Image;
    Image.Put(0, SndEngineVersionWord);
    Image.Put(4, 32);
    // No terminator is copied; the zeroed descriptor supplies it. The mode is stored as given, so
    // a trailing blank in "MAP " ends up in the file.
    std::memcpy(Image.Descriptor.data() + 8, Mode, std::strlen(Mode));
    Image.Put(144, 3);
    Image.Put(148, FloatBits(0.25f));
    Image.Put(184, 0x18000); // 1.5 s

    // The first record fills the fields the tests read back, while the second has just its id, 9,
    // which is found only if the loader steps by the right record size. 188 takes the table's
    // offset and 192 its count, a pairing the next tables repeat.
    std::vector<uint8_t> Reverbs(2 * SndReverbRecordBytes, 0);
    SndStore32(Reverbs.data(), 7);
    SndStore32(Reverbs.data() + 4, uint32_t(-1000));
    SndStore32(Reverbs.data() + 20, FloatBits(1.49f));
    SndStore32(Reverbs.data() + 108, 0x3F);
    SndStore32(Reverbs.data() + SndReverbRecordBytes, 9);
    Image.Put(188, Image.Append(Reverbs));
    Image.Put(192, 2);

    Image.Put(196, Image.Append(Words({5, uint32_t(-1200), FloatBits(0.5f), FloatBits(0.25f), FloatBits(1), 0})));
    Image.Put(200, 1);

    std::vector<uint8_t> Slots = Named("Music", SndSlotNameBytes);
    const std::vector<uint8_t> SlotId = Words({41});
    Slots.insert(Slots.end(), SlotId.begin(), SlotId.end());
    std::vector<uint8_t> Second = Named("Voices", SndSlotNameBytes);
    const std::vector<uint8_t> SecondId = Words({42});
    Second.insert(Second.end(), SecondId.begin(), SecondId.end());
    Slots.insert(Slots.end(), Second.begin(), Second.end());
    Image.Put(204, Image.Append(Slots));
    Image.Put(208, 2);

    // Three records of four words: id, resource editor id and two factors. 0x20000013 has no fake
    // resource, so texture 3 stays unresolved.
    Image.Put(212, Image.Append(Words({1, 0x20000011, FloatBits(1), FloatBits(2), 2, 0x20000012, 0, 0, 3,
                                       0x20000013, 0, 0})));
    Image.Put(216, 3);

    std::vector<uint8_t> Entries = Named("Common", SndBankSetNameBytes);
    Entries.resize(SndBankSetEntryBytes, 0);
    std::vector<uint8_t> Other = Named("Depot", SndBankSetNameBytes);
    Other.resize(SndBankSetEntryBytes, 0);
    Entries.insert(Entries.end(), Other.begin(), Other.end());
    // The entries go in first because the set's record has to hold their offset. That record is a
    // 40-byte name, then the offset and the count.
    const uint32_t EntriesAt = Image.Append(Entries);
    std::vector<uint8_t> Set = Named("Level", 40);
    const std::vector<uint8_t> Pair = Words({EntriesAt, 2});
    Set.insert(Set.end(), Pair.begin(), Pair.end());
    Image.Put(220, Image.Append(Set));
    Image.Put(224, 1);

    const std::vector<uint8_t> Toc = SndTest::BuildSndToc({{"Demo.ET0", false}});
    Image.Put(232, Image.Append(Toc));
    Image.Put(228, uint32_t(Toc.size()));
    Image.Put(256, 0x20000); // theme part fade: 2 s
    Image.Put(280, 3);
    // 0x10000 is 1.0 in 16.16 fixed point, while the word 0xFFFFFFFF comes back as exactly -1.0,
    // not as the tiny fraction those bits would mean in that format.
    Image.Put(304, 0x10000);
    Image.Put(308, 0xFFFFFFFFu);
    Image.Put(312, 0xFFFFFFFFu);
    Image.Put(316, 0xFFFFFFFFu);
    Image.Put(320, 1);
    // Has to come after the last Append, since 180 holds the final size of Data. The block starts
    // right behind the descriptor, as File() lays it out.
    Image.Put(176, SndProjectDescriptorBytes);
    Image.Put(180, uint32_t(Image.Data.size()));
    return Image;
}

// A load mode module that records its calls and answers by editor id.
int32_t Starts = 0;
int32_t Unloads = 0;
_tdstBlockResourceMem FakeResources[3];
// What the bank sets' owner copied: each set's name and its banks' names.
std::vector<std::vector<std::string>> SetsSeen;
float RollOffSeen[4] = {};

bool FakeStart()
{
    ++Starts;
    return true;
}
bool FakeUnload()
{
    ++Unloads;
    return true;
}
_tdstBlockResourceMem* FakeResource(uint32_t Id)
{
    for (auto& Resource : FakeResources)
        if (Resource.Id == Id)
            return &Resource;
    return nullptr;
}
void* FakeBinRes(uint32_t Id)
{
    return FakeResource(Id);
}

// Initialized by position, so the entries must keep the order of the struct's members.
const SndLoadModeModule FakeModule = {FakeStart, FakeUnload, nullptr, FakeBinRes, nullptr, FakeResource, nullptr,
                                      nullptr};

class SndProjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SndTest::StartSoundLocks();
        SND_fn_vInitErrorSnd();
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        SndTocInit();
        SndSettingsInit();
        SndResetProject();
        // Both modes share one module, so Starts and Unloads count for whichever mode the project
        // names.
        SndRegisterLoadModeModule(SndLoadModeMap, &FakeModule);
        SndRegisterLoadModeModule(SndLoadModeBank, &FakeModule);
        // The names are copied into strings, so the tests can still compare them whatever happens
        // to the engine's tables.
        SndSetBankSetsHook([](const SndStoredBankSet* Sets, uint32_t Count) {
            SetsSeen.clear();
            for (uint32_t Set = 0; Set < Count; ++Set)
            {
                SetsSeen.push_back({Sets[Set].Name});
                // Entries is a raw byte table, so the index is scaled by the record size; the name
                // sits at the start of a record, closed by its zero padding.
                for (uint32_t Entry = 0; Entry < Sets[Set].EntryCount; ++Entry)
                    SetsSeen.back().push_back(reinterpret_cast<const char*>(Sets[Set].Entries + Entry * SndBankSetEntryBytes));
            }
        });
        SndSetDefaultRollOffHook([](const float (&Distances)[4]) { std::memcpy(RollOffSeen, Distances, 16); });
        Starts = Unloads = 0;
        SetsSeen.clear();
        // The first two match textures 1 and 2 of MakeProject; the third matches none and is used
        // for a direct lookup.
        FakeResources[0].Id = 0x20000011;
        FakeResources[1].Id = 0x20000012;
        FakeResources[2].Id = 0x20000099;
        BlocksBefore = SndTest::LiveBlocks();
    }
    void TearDown() override
    {
        // A failed ASSERT or a test that ends with its project loaded gets here with tables still
        // held, which would fail the block count below.
        if (SndIsProjectInitialized())
            SndUnloadProject();
        SndSettingsShutdown();
        SndResetProject();
        SetsSeen.clear();
        SndTocShutdown();
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
    }

    void Write(const std::vector<uint8_t>& Bytes, const std::string& Name = "Demo") { Folder.Write(Name + ".SP0", Bytes); }

    SndTest::FTempFolder Folder;
    SndTest::FReportRecorder Reports;
    int64_t BlocksBefore = 0;
};

} // namespace

TEST_F(SndProjectTest, AProjectInstallsItsSettingsTablesAndMode)
{
    Write(MakeProject("map ").File()); // compared ignoring case, trailing blank kept
    ASSERT_TRUE(SndLoadProjectFile("Demo"));
    EXPECT_TRUE(SndIsProjectInitialized());
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeMap);
    EXPECT_EQ(Starts, 1);
    EXPECT_STREQ(SndGetProjectName(), "Demo");

    EXPECT_EQ(SndGetStreamCount(), 3u);
    EXPECT_EQ(SndGetMaxPrefetch(), 0x18000);
    EXPECT_FLOAT_EQ(SndGetObstructionLFRatio(), 0.25f);
    EXPECT_EQ(SndGetMaxStreams(), 3u);
    EXPECT_TRUE(SndHasEventNameSupport());
    EXPECT_EQ(SndGetDefaultFade(0).Duration, 0x20000);
    EXPECT_EQ(SndGetDefaultFade(0).Curve, 3);
    EXPECT_FLOAT_EQ(RollOffSeen[0], 1.0f);
    EXPECT_FLOAT_EQ(RollOffSeen[1], -1.0f);

    const SndReverbPreset* Reverb = SndFindReverbPreset(7);
    ASSERT_NE(Reverb, nullptr);
    EXPECT_EQ(Reverb->Room, -1000);
    EXPECT_FLOAT_EQ(Reverb->DecayTime, 1.49f);
    EXPECT_EQ(Reverb->Flags, 0x3Fu);
    EXPECT_NE(SndFindReverbEffect(9), nullptr);
    EXPECT_EQ(SndFindReverbEffect(8), nullptr);
    const SndOcclusionMaterial* Material = SndFindOcclusionMaterial(5);
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->Occlusion, -1200);
    EXPECT_FLOAT_EQ(Material->RoomRatio, 0.25f);

    EXPECT_EQ(SndTrackLevelGroupCount(), 2u);
    EXPECT_NE(SndFindTrackLevels(42), nullptr);
    EXPECT_EQ(SndFindTrackLevels(43), nullptr);

    int32_t Ids[5] = {};
    // The return value is the number written: room for 2 of the 3 textures gives 2, and room for 5
    // gives 3.
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(Ids, 2), 2);
    EXPECT_EQ(Ids[1], 2);
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(Ids, 5), 3);
    // Resources are looked up in this separate step, so Resource is checked only after it.
    SndResolveSoundTextures();
    EXPECT_EQ(SndFindSoundTextureById(1)->Resource, &FakeResources[0]);
    EXPECT_FLOAT_EQ(SndFindSoundTextureById(1)->Factors[1], 2.0f);
    EXPECT_EQ(SndFindSoundTextureById(3)->Resource, nullptr);

    ASSERT_EQ(SetsSeen.size(), 1u);
    EXPECT_EQ(SetsSeen[0], (std::vector<std::string>{"Level", "Common", "Depot"}));
    EXPECT_EQ(SndTocLookup("Demo.ET0"), SndTocPlain);

    EXPECT_EQ(SND_fn_pstGetResFromEdIdSnd(0x20000099), &FakeResources[2]);

    EXPECT_TRUE(SndUnloadProject());
    EXPECT_EQ(Unloads, 1);
    EXPECT_FALSE(SndIsProjectInitialized());
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeUnset); // the mode was never set by the host
    EXPECT_EQ(SndFindReverbEffect(7), nullptr);
    EXPECT_EQ(SND_fn_lGetSoundTextureIdArray(Ids, 5), 0);
    EXPECT_FALSE(SndTocIsLoaded());
}

TEST_F(SndProjectTest, ProjectNamesAreBoundedByTheFileNameAndTheKeptName)
{
    // Two limits apply in turn: 37 characters fail the length check on the project name, while 36
    // pass it and fail the one on the file name.
    EXPECT_FALSE(SndLoadProjectFile(std::string(37, 'a').c_str()));
    EXPECT_TRUE(Reports.Has(SndErrOpenFile, "ERROR: Project name length is too long."));
    Reports.Clear();
    EXPECT_FALSE(SndLoadProjectFile(std::string(36, 'a').c_str()));
    EXPECT_TRUE(Reports.Has(SndErrWarning, "ERROR: Filename is too long."));
    EXPECT_FALSE(SndLoadProjectFile("Missing"));
    EXPECT_TRUE(Reports.Has(SndErrOpenFile, "ERROR: Cannot open project file."));
    EXPECT_TRUE(Reports.Has(SndErrWarning, "ERROR: Cannot initialize project."));
}

TEST_F(SndProjectTest, DamagedProjectFilesAreRefusedWithTheirTexts)
{
    struct FCase
    {
        const char* What;
        std::function<std::vector<uint8_t>(FProjectImage&)> Damage;
        const char* Text;
    };
    // The inner lambda captures by copy because Offset and Value are gone once Changed returns.
    auto Changed = [](uint32_t Offset, uint32_t Value) {
        return [=](FProjectImage& I) {
            I.Put(Offset, Value);
            return I.File();
        };
    };
    // In the wrapping case 0x10000001 textures of 16 bytes need 0x100000010 bytes, which is 16 in
    // 32 bits and would pass a narrow check.
    const FCase Cases[] = {
        {"older version", Changed(0, (24u << 16) + 5), "RIVO's version and project's version doesn't match."},
        {"other name length", Changed(4, 31), "name length doesn't match."},
        {"short descriptor",
         [](FProjectImage& I) {
             std::vector<uint8_t> File = I.File();
             File.resize(200);
             return File;
         },
         "ERROR: Error reading, project file is corrupted."},
        {"short data block",
         [](FProjectImage& I) {
             // The descriptor still gives the full block size, so the file is 10 bytes short of
             // what it promises.
             std::vector<uint8_t> File = I.File();
             File.resize(File.size() - 10);
             return File;
         },
         "ERROR: Error seeking, project file is corrupted."},
        {"data block beyond the file", Changed(176, 0x7FFFFFF0), "ERROR: Error seeking, project file is corrupted."},
        {"reverb table past the block", Changed(192, 50), "ERROR: Error reading, project file is corrupted."},
        {"count whose size wraps 32 bits", Changed(216, 0x10000001u), "ERROR: Error reading, project file is corrupted."},
        {"bank set entries outside",
         [](FProjectImage& I) {
             // Descriptor word 220 locates the set, and 40 bytes past its start lies the offset of
             // its entries.
             SndStore32(I.Data.data() + SndLoad32(I.Descriptor.data() + 220) + 40, 0xFFFFFFF0u);
             return I.File();
         },
         "ERROR: Error reading, project file is corrupted."},
        {"SndToc of size 0", Changed(228, 0), "ERROR: Error reading, Size of SndToc is 0."},
        {"SndToc past the block", Changed(232, 0xFFFFFFFFu), "ERROR: Error reading, project file is corrupted."},
        {"SndToc without a data block",
         [](FProjectImage& I) {
             I.Put(180, 0);
             I.Data.clear();
             return I.File();
         },
         "ERROR: Error reading, project file is corrupted."},
        {"SndToc that does not hold its buckets", Changed(228, 16), ""},
        {"unknown load mode",
         [](FProjectImage& I) {
             // Replaces the blank of "MAP " too, so the mode reads MAPS.
             std::memcpy(I.Descriptor.data() + 8, "MAPS", 4);
             return I.File();
         },
         ""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FProjectImage Image = MakeProject("MAP ");
        Write(Case.Damage(Image));
        Reports.Clear();
        EXPECT_FALSE(SndLoadProjectFile("Demo"));
        EXPECT_FALSE(SndIsProjectInitialized());
        EXPECT_TRUE(Reports.Has(SndErrWarning, "ERROR: Cannot initialize project."));
        if (*Case.Text)
        {
            EXPECT_TRUE(Reports.Has(SndErrReadFile, Case.Text));
        }
    }
}

TEST_F(SndProjectTest, AtomicProjectsKeepTheModeUnsetAndLookupsReportIt)
{
    Write(MakeProject("ATOMIC").File());
    // The load itself succeeds, but no mode is chosen, so the lookups below have no module to ask
    // and return null or 0.
    EXPECT_TRUE(SndLoadProjectFile("Demo"));
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Configuration doesn't allow atomic loading mode"));
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeUnset);
    Reports.Clear();
    EXPECT_EQ(SND_fn_pGetBinRes(1), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrFatal, "ERROR: Cannot get binary resource, load mode is not valid."));
    EXPECT_EQ(SND_fn_hGetSoundEventHandleFromEditorId(1), 0u);
    EXPECT_TRUE(Reports.Has(SndErrFatal, "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid."));
}

TEST_F(SndProjectTest, ALoadedProjectIsNotInstalledTwiceAndTheModeIsGuarded)
{
    FProjectImage Image = MakeProject("BANK");
    Write(Image.File());
    ASSERT_TRUE(SndLoadProjectFile("Demo"));
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeBank);

    SndProjectDescriptor Descriptor;
    SndDecodeProjectDescriptor(Image.Descriptor.data(), Descriptor);
    ASSERT_EQ(SND_LoadProject(&Descriptor, Image.Data.data()), 0);
    EXPECT_NE(SndInstallProject(&Descriptor), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Project already initialized."));
    // A refused install leaves the tables with the caller, so they have to be freed here or the
    // block count in TearDown fails.
    SndReleaseProjectTables(Descriptor);

    EXPECT_EQ(SND_fn_vSetProjectDataLoadMode(SndLoadModeMap), SndE_ACCESSDENIED);
    EXPECT_EQ(SND_fn_vSetProjectDataLoadMode(SndLoadModeAtomic), SndE_INVALIDARG);
    // Asking for the mode already in force succeeds, and it also counts as the host's choice,
    // which is why the unload below keeps it.
    EXPECT_EQ(SND_fn_vSetProjectDataLoadMode(SndLoadModeBank), 0);
    EXPECT_TRUE(SndUnloadProject());
    EXPECT_EQ(SndGetLoadMode(), SndLoadModeBank); // set by the host: kept across the unload
    EXPECT_FALSE(SndUnloadProject());
}

TEST_F(SndProjectTest, EventNamesNeedTheProjectsSupportFlag)
{
    FProjectImage Image = MakeProject("MAP ");
    // Clears the event name flag that MakeProject sets to 1.
    Image.Put(320, 0);
    Write(Image.File());
    ASSERT_TRUE(SndLoadProjectFile("Demo"));
    EXPECT_EQ(SND_fn_ulGetEditorIdFromSoundEventName("Door_Open"), 0xFFFFFFFFu);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "enable the support of event name in binary"));
}

TEST(SndSettingsTest, WithoutAProjectTheStreamSettingsReadZeroAndTheObstructionReports)
{
    SndTest::FReportRecorder Reports;
    SND_fn_vInitErrorSnd();
    // Drops the settings so that the getters run without a project; of the three, the obstruction
    // ratio is the one expected to report it.
    SndSettingsShutdown();
    EXPECT_EQ(SndGetStreamCount(), 0u);
    EXPECT_EQ(SndGetMaxPrefetch(), 0);
    EXPECT_EQ(SndGetObstructionLFRatio(), 0.0f);
    EXPECT_TRUE(Reports.Has(SndErrScript, "Project is too old, cannot retrieve Obstruction factor"));
}
