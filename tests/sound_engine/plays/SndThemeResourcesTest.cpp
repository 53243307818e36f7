/*
 * Builds stored themes byte by byte, loads them through the resource loader and checks what is
 * accepted, refused or reported. Part ids are resolved through a load module registered by the
 * fixture, which points them at six hand-made resources, so no project data is needed. Most tests
 * change one aspect of a valid theme and look at the load result, the fields and the reports. The
 * last one tries to play a theme, first with an unloaded part and then with no voice manager
 * started. After every test the count of live memory blocks must be back where it was.
 */
#include "sound_engine/plays/SndThemeResources.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/plays/SndThemeVoices.h"
#include "sound_engine/plays/PlayTestSupport.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace SndTest;

// Parts 0 to 3 are silences, 4 a sequence; 5 is not loaded.
_tdstBlockResourceMem GParts[6];

// Ids 0 to 5 are indices into GParts, and a larger id is answered with null.
void* PartById(uint32_t Id)
{
    return Id < 6 ? &GParts[Id] : nullptr;
}
bool Started()
{
    return true;
}
// Only the started check and the lookup by id are supplied; the remaining entries are null.
const SndLoadModeModule Module = {Started, nullptr, nullptr, PartById, nullptr, nullptr, nullptr, nullptr};

struct FPart
{
    uint32_t Id;
    uint32_t Opens;
    uint32_t Closes;
};

// A stored theme: its parts table, then the transition part when given.
std::vector<uint8_t> StoredTheme(const std::vector<FPart>& Parts, uint32_t FirstPart = 0,
                                 const FPart* Transition = nullptr, SndReal FirstTime = SndRealOne,
                                 uint32_t PlayOnce = 0)
{
    // The record starts zeroed and known fields are written at fixed byte offsets, so an offset
    // not written here reads as 0. The part tables are appended behind it.
    std::vector<uint8_t> Bytes(SndResourceRecordBytes, 0);
    SndStore32(Bytes.data(), 0x20000005);
    SndStore32(Bytes.data() + 4, SndResTheme);
    SndStore32(Bytes.data() + 12, 0);
    SndStore32(Bytes.data() + 24, 77);
    SndStore32(Bytes.data() + 28, FirstPart);
    SndStore32(Bytes.data() + 32, PlayOnce);
    const float Duration = 12.5f;
    uint32_t DurationBits;
    // The duration is stored as the bits of the float. A cast to an integer would store 12 and
    // lose the value the test expects back.
    std::memcpy(&DurationBits, &Duration, 4);
    SndStore32(Bytes.data() + 36, DurationBits);
    SndStore32(Bytes.data() + 44, uint32_t(Parts.size()));
    // The offset counts from the start of the data behind the record, not from the record itself.
    // The transition part sits right after the others, so with three parts it is three part sizes
    // in; all bits set means there is none.
    SndStore32(Bytes.data() + 48, Transition ? uint32_t(Parts.size() * SndThemePartBytes) : 0xFFFFFFFFu);
    SndStore32(Bytes.data() + 52, uint32_t(FirstTime));
    SndStore32(Bytes.data() + 56, 3);
    SndStore32(Bytes.data() + 60, uint32_t(2 * SndRealOne));
    SndStore32(Bytes.data() + 64, 1);
    std::vector<FPart> All = Parts;
    if (Transition)
        All.push_back(*Transition);
    for (const FPart& Part : All)
    {
        // The old size is taken before the resize, and data() is called again afterwards, because
        // growing the vector can move its bytes.
        const size_t At = Bytes.size();
        Bytes.resize(At + SndThemePartBytes, 0);
        SndStore32(Bytes.data() + At, Part.Id);
        SndStore32(Bytes.data() + At + 4, Part.Opens);
        SndStore32(Bytes.data() + At + 8, Part.Closes);
    }
    return Bytes;
}

class SndThemeResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetPlaySlots();
        SndResetProject();
        SndRegisterLoadModeModule(SndLoadModeMap, &Module);
        SndSetLoadMode(SndLoadModeMap);
        SndRegisterThemeType();
        SndRegisterThemePlays();
        for (uint32_t Index = 0; Index < 6; ++Index)
            GParts[Index] = HandMade(Index, Index == 4 ? SndResSequence : SndResSilence);
        GParts[5].Loaded = 0;
        // Taken last, so that blocks allocated by the registrations above are not held against the
        // theme.
        BlocksBefore = LiveBlocks();
    }
    void TearDown() override
    {
        // The theme is unloaded before the count is compared. Passing null then takes the theme
        // handlers out of the global tables, so later tests start without them.
        SND_fn_vUnLoadResBinarySnd(&Mem);
        EXPECT_EQ(LiveBlocks(), BlocksBefore);
        SndRegisterResourceTypeHandler(SndResTheme, nullptr);
        SndRegisterPlayTypeOps(SndResTheme, nullptr);
        SndThemeManagerDestroy();
        SndResetProject();
    }

    // Can be called repeatedly in a test: the previous theme is unloaded and Mem cleared first, so
    // nothing carries over from one load to the next. It returns false both for an unreadable
    // record and for a theme the loader refuses.
    bool Load(const std::vector<uint8_t>& Bytes)
    {
        SND_fn_vUnLoadResBinarySnd(&Mem);
        Mem = _tdstBlockResourceMem();
        _tdstBlockResourceDisk Disk;
        if (!SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk))
            return false;
        // The block points into the caller's vector, which may be a temporary, so it is valid only
        // during this call.
        const SndDataBlock Block{Bytes.data() + SndResourceRecordBytes,
                                 uint32_t(Bytes.size() - SndResourceRecordBytes)};
        return SND_fn_bLoadResBinarySnd(&Disk, &Mem, nullptr, Block);
    }

    FReportRecorder Reports;
    _tdstBlockResourceMem Mem;
    int64_t BlocksBefore = 0;
};

TEST_F(SndThemeResourcesTest, AThemeLoadsItsPartsAndFields)
{
    const FPart Transition{2, 0, 0};
    ASSERT_TRUE(Load(StoredTheme({{0, 1, 0}, {1, 0, 0}, {2, 0, 1}}, 1, &Transition)));
    EXPECT_EQ(Mem.Loaded, 1u);
    ASSERT_EQ(Mem.Theme.PartCount, 3u);
    // The stored id has become a pointer to the resource itself, so later changes to GParts are
    // seen through the theme.
    EXPECT_EQ(Mem.Theme.Parts[0].Resource, &GParts[0]);
    EXPECT_EQ(Mem.Theme.Parts[2].Closes, 1u);
    ASSERT_NE(Mem.Theme.Transition, nullptr);
    EXPECT_EQ(Mem.Theme.Transition->Resource, &GParts[2]);
    EXPECT_EQ(Mem.Theme.FirstWord, 77u);
    EXPECT_EQ(Mem.Theme.FirstPart, 1u);
    EXPECT_EQ(Mem.Theme.TimeSettings[0], SndRealOne);
    EXPECT_EQ(Mem.Theme.Companions[0], 3u);
    EXPECT_EQ(SndResourceGetDuration(&Mem), 12.5f);
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 2) << "play-once 0: the theme loops";
}

TEST_F(SndThemeResourcesTest, SectionsMustOpenAndCloseInTurn)
{
    struct FCase
    {
        const char* Name;
        std::vector<FPart> Parts;
        bool Valid;
    };
    // Sections may not nest or stay open. With two opens, part 1 opens while part 0's section is
    // still open. In the case with part 5, its open would be a second one too, but the part is
    // skipped, so 0 opens and 2 closes. The sequence opens and closes correctly, which leaves its
    // type as the only ground for refusal.
    const std::vector<FCase> Cases = {
        {"open, plain, close", {{0, 1, 0}, {1, 0, 0}, {2, 0, 1}}, true},
        {"two opens", {{0, 1, 0}, {1, 1, 0}}, false},
        {"close first", {{0, 0, 1}}, false},
        {"open and close at once", {{0, 1, 1}}, true},
        {"left open", {{0, 1, 0}}, false},
        {"a part not loaded is ignored", {{0, 1, 0}, {5, 1, 0}, {2, 0, 1}}, true},
        {"a sequence as a part", {{4, 1, 1}}, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Load(StoredTheme(Case.Parts)), Case.Valid);
        EXPECT_EQ(Mem.Loaded, Case.Valid ? 1u : 0u);
    }
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "Theme resource only accept TYPE_SAMPLE"));
}

TEST_F(SndThemeResourcesTest, ThemesThatCannotBeUsedAreRefused)
{
    EXPECT_FALSE(Load(StoredTheme({})));
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "The Theme have no part"));
    // Cleared so that the empty list below speaks for the next load alone.
    Reports.Clear();
    // Two parts allow a first part of 0 or 1, so 2 is the smallest index past the end.
    EXPECT_FALSE(Load(StoredTheme({{0, 1, 1}, {1, 1, 1}}, 2)));
    EXPECT_TRUE(Reports.Reports().empty()) << "a first part past the end is refused without a message";

    // Tables outside the block.
    std::vector<uint8_t> Bytes = StoredTheme({{0, 1, 1}});
    // The count claims far more parts than the single one stored, so the table's size has to be
    // checked against the block before any part is read.
    SndStore32(Bytes.data() + 44, 0x10000000);
    EXPECT_FALSE(Load(Bytes));
    EXPECT_TRUE(Reports.Has(SndErrReadFile, "its parts lie outside its data."));
    Bytes = StoredTheme({{0, 1, 1}});
    // The block holds exactly one part, so a transition part starting at byte 8 would end 8 bytes
    // past it.
    SndStore32(Bytes.data() + 48, 8);
    EXPECT_FALSE(Load(Bytes)) << "a transition part running past the block";
}

TEST_F(SndThemeResourcesTest, ASequenceAsTransitionIsReportedButKept)
{
    // The same sequence that makes a load fail as an ordinary part gives only a report as the
    // transition part.
    const FPart Transition{4, 0, 0};
    EXPECT_TRUE(Load(StoredTheme({{0, 1, 1}}, 0, &Transition)));
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "Theme resource only accept TYPE_SAMPLE"));
}

TEST_F(SndThemeResourcesTest, ATimeSettingOfMinusOneTakesTheProjectDefault)
{
    ASSERT_TRUE(SndSettingsInit());
    uint32_t Fades[12] = {};
    Fades[0] = uint32_t(3 * SndRealOne / 2);
    // Word 6 goes with word 0: when the first time setting falls back to the project's 1.5, its
    // companion comes along, and the stored 3 becomes 4.
    Fades[6] = 4;
    SndSetFadeSettings(Fades);
    EXPECT_TRUE(Load(StoredTheme({{0, 1, 1}}, 0, nullptr, -SndRealOne, 1)));
    EXPECT_EQ(Mem.Theme.TimeSettings[0], 3 * SndRealOne / 2);
    EXPECT_EQ(Mem.Theme.Companions[0], 4u);
    EXPECT_EQ(Mem.Theme.TimeSettings[1], 2 * SndRealOne) << "the second keeps its own";
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 1);
    // The settings were started after the block count was taken, so they are shut down here, ahead
    // of the comparison in TearDown.
    SndSettingsShutdown();
}

TEST_F(SndThemeResourcesTest, StatusBitsAndPlaysTakeEveryPart)
{
    // Loading accepts a theme whose middle part is not loaded. The status bits and the play below
    // are what report it.
    ASSERT_TRUE(Load(StoredTheme({{0, 1, 0}, {5, 0, 0}, {2, 0, 1}})));
    uint32_t Bits = 0;
    SndResourceGetStatusBits(&Mem, Bits);
    EXPECT_NE(Bits & 0x80000000u, 0u) << "part 5 is not loaded";

    const _SoundParam Params = FlatParams();
    SndThemeManagerCreate();
    EXPECT_EQ(SndPlayResource(&Mem, -1, &Params, {}), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "One or more parts of Theme is not loaded."));
    // The theme refers to the part itself, so marking it loaded is enough and no reload is needed.
    GParts[5].Loaded = 1;
    Reports.Clear();
    // The theme manager plays the parts through the play layer; with no
    // voice manager started the first part cannot start, so the theme does
    // not either and leaves no channel or voice behind. Without a manager
    // nothing is asked.
    EXPECT_EQ(SndThemePlay(0, &Mem, &Params), -1);
    // The failed start must also undo its own work, so channels and theme voices are both counted.
    EXPECT_EQ(SndHWThemeManager::ChannelCount(), 0u);
    EXPECT_EQ(SndThemeVoiceCount(), 0u);
    SndThemeManagerDestroy();
    Reports.Clear();
    EXPECT_EQ(SndThemePlay(0, &Mem, &Params), -1);
    EXPECT_TRUE(Reports.Reports().empty());
    EXPECT_EQ(SndAllocPlaySlot(), 0);
}

} // namespace
