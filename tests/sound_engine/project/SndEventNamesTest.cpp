/*
 * Builds event tables in memory, writes them to a temporary folder and checks how
 * CEventNameConverter loads, looks up and unloads them. Names are hashed to 32-bit keys by
 * SndEventNameKey, and the converter maps a key to an editor id, with 0xFFFFFFFF as the answer for
 * an absent one. The fixture counts live blocks around a test, so a converter that leaves memory
 * behind fails in TearDown. The tree test works on raw keys, while the map and damage tests go
 * through table files.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/project/SndProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

struct FMapEvents
{
    std::string Map;
    std::vector<std::pair<std::string, uint32_t>> Events;
};

// An event table: the directory, then each map's list in directory order.
std::vector<uint8_t> BuildEventTable(const std::vector<FMapEvents>& Maps)
{
    // The head is 8 bytes, and an entry takes a 2-byte name length, the name, then the list offset
    // and event count. One map Depot_VS with two events gives 8 + 2 + 8 + 8 = 26 directory bytes
    // and 26 + 16 = 42 in the file.
    uint32_t DirectoryBytes = 8;
    for (const FMapEvents& Map : Maps)
        DirectoryBytes += 2 + uint32_t(Map.Map.size()) + 8;
    std::vector<uint8_t> Bytes(DirectoryBytes, 0);
    SndStore32(Bytes.data(), DirectoryBytes);
    SndStore32(Bytes.data() + 4, uint32_t(Maps.size()));
    size_t Cursor = 8;
    for (const FMapEvents& Map : Maps)
    {
        Bytes[Cursor] = uint8_t(Map.Map.size());
        Bytes[Cursor + 1] = uint8_t(Map.Map.size() >> 8);
        std::copy(Map.Map.begin(), Map.Map.end(), Bytes.begin() + long(Cursor + 2));
        Cursor += 2 + Map.Map.size();
        // The list starts at the current end of the buffer, so its offset has to be stored before
        // the events are appended.
        SndStore32(Bytes.data() + Cursor, uint32_t(Bytes.size()));
        SndStore32(Bytes.data() + Cursor + 4, uint32_t(Map.Events.size()));
        Cursor += 8;
        for (const auto& [Name, Id] : Map.Events)
        {
            const size_t At = Bytes.size();
            Bytes.resize(At + 8);
            SndStore32(Bytes.data() + At, SndEventNameKey(Name.c_str()));
            SndStore32(Bytes.data() + At + 4, Id);
        }
    }
    return Bytes;
}

class SndEventNamesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SndTest::StartSoundLocks();
        SND_fn_vInitErrorSnd();
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        // Taken after the setup calls, so blocks they allocate belong to the baseline.
        BlocksBefore = SndTest::LiveBlocks();
        Path = Folder.Join("Demo.ET0");
    }
    void TearDown() override
    {
        SndDestroyEventNameConverter();
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
    }

    SndTest::FTempFolder Folder;
    SndTest::FReportRecorder Reports;
    int64_t BlocksBefore = 0;
    std::string Path;
};

} // namespace

TEST(SndEventNameKeyTest, KeysAreTheStandardCrc32AndCaseSensitive)
{
    EXPECT_EQ(SndEventNameKey("123456789"), 0xCBF43926u);
    EXPECT_EQ(SndEventNameKey(""), 0u);
    EXPECT_NE(SndEventNameKey("Door_Open"), SndEventNameKey("door_open"));
}

TEST_F(SndEventNamesTest, TheTreeStaysBalancedThroughInsertsAndDeletes)
{
    CEventNameConverter Converter;
    std::mt19937 Random(7);
    std::vector<uint32_t> Keys(3000);
    // Keys fall in 500 to 0xFFFFF1F3, clear of the 0 to 499 inserted in order below and of
    // 0xFFFFFFFF, which is deleted as an absent key.
    for (uint32_t& Key : Keys)
        Key = 500 + Random() % 0xFFFFF000u;
    std::sort(Keys.begin(), Keys.end());
    // A duplicate could sit at both an even and an odd index, and the check after the deletes
    // would then expect it gone and present at once. unique drops only neighbours, hence the sort.
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
    std::shuffle(Keys.begin(), Keys.end(), Random);
    for (uint32_t Key : Keys)
        Converter.Insert(Key, Key ^ 0x5A5A5A5Au);
    // Ascending keys are the worst order for an unbalanced tree.
    for (uint32_t Key = 0; Key < 500; ++Key)
        Converter.Insert(Key, Key);
    EXPECT_TRUE(Converter.CheckInvariants());
    for (uint32_t Key : Keys)
        ASSERT_EQ(Converter.GetEditorIdByKey(Key), Key ^ 0x5A5A5A5Au);
    EXPECT_EQ(Converter.GetEditorIdByKey(499), 499u);

    Converter.Insert(Keys[10], 1); // an equal key keeps the first editor id
    EXPECT_EQ(Converter.GetEditorIdByKey(Keys[10]), Keys[10] ^ 0x5A5A5A5Au);

    for (size_t Index = 0; Index < Keys.size(); Index += 2)
        Converter.Delete(Keys[Index]);
    Converter.Delete(0xFFFFFFFFu); // absent: nothing changes
    EXPECT_TRUE(Converter.CheckInvariants());
    // Even indexes were deleted and odd ones kept. Index 10 also shows that the repeated insert
    // added no second node, since one delete was enough to remove the key.
    for (size_t Index = 0; Index < Keys.size(); ++Index)
        ASSERT_EQ(Converter.GetEditorIdByKey(Keys[Index]), Index % 2 ? Keys[Index] ^ 0x5A5A5A5Au : 0xFFFFFFFFu);
    for (uint32_t Key = 0; Key < 500; ++Key)
        Converter.Delete(Key);
    // The even half is already gone, so these deletes also cover absent keys.
    for (uint32_t Key : Keys)
        Converter.Delete(Key);
    EXPECT_TRUE(Converter.IsEmpty());
    EXPECT_TRUE(Converter.CheckInvariants());
}

TEST_F(SndEventNamesTest, MapsAddAndRemoveTheirEventsByName)
{
    Folder.Write("Demo.ET0", BuildEventTable({{"Depot_VS", {{"Door_Open", 0x10000001}, {"Alarm", 0x10000002}}},
                                              {"Yard_VS", {{"Alarm", 0x10000099}, {"Gravel", 0x10000003}}},
                                              {"Entry_VS", {}}}));
    CEventNameConverter Converter;
    ASSERT_TRUE(Converter.AddMapEvents("depot_vs", Path.c_str())); // map names ignore case
    ASSERT_TRUE(Converter.AddMapEvents("Yard_VS", Path.c_str()));
    EXPECT_TRUE(Converter.AddMapEvents("Entry_VS", Path.c_str())); // an empty list adds nothing
    EXPECT_EQ(Converter.GetEditorId("Door_Open"), 0x10000001u);
    EXPECT_EQ(Converter.GetEditorId("Alarm"), 0x10000002u); // the map loaded first wins
    EXPECT_EQ(Converter.GetEditorId("Gravel"), 0x10000003u);

    EXPECT_EQ(Converter.GetEditorId("door_open"), 0xFFFFFFFFu);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "ERROR: Cannot find the following event in the *.et? table!"));

    // Kept as designed: unloading either map removes a key both listed.
    ASSERT_TRUE(Converter.RemoveMapEvents("Yard_VS", Path.c_str()));
    EXPECT_EQ(Converter.GetEditorId("Alarm"), 0xFFFFFFFFu);
    EXPECT_EQ(Converter.GetEditorId("Door_Open"), 0x10000001u);

    EXPECT_FALSE(Converter.AddMapEvents("Harbour", Path.c_str())); // absent map: silent failure
    EXPECT_FALSE(Converter.AddMapEvents("Depot_VS", Folder.Join("Other.ET0").c_str()));
    EXPECT_TRUE(Reports.Has(SndErrOpenFile, "Event table file name is invalid"));
}

TEST_F(SndEventNamesTest, DamagedEventTablesAreRefused)
{
    const std::vector<uint8_t> Good = BuildEventTable({{"Depot_VS", {{"Door_Open", 1}, {"Alarm", 2}}}});
    struct FCase
    {
        const char* What;
        uint32_t Offset; // a word to replace, or past the end: cut the file there
        uint32_t Value;
    };
    // Skips the head, the name length and the 8 letters of Depot_VS, so byte 18 starts the list
    // offset and byte 22 the count. The wrapping count gives 0x20000001 * 8 = 0x100000008, which
    // is 8 in 32 bits and would seem to fit.
    const uint32_t ListWord = 8 + 2 + 8;
    const FCase Cases[] = {
        {"directory larger than the file", 0, 100000},
        {"directory smaller than its head", 0, 4},
        {"entry name past the directory", 8, 0xFFFF},
        {"list past the end of the file", ListWord, 0x7FFFFFFF},
        {"count whose size wraps 32 bits", ListWord + 4, 0x20000001},
        {"truncated list", 0xFFFFFFFF, uint32_t(Good.size() - 4)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        std::vector<uint8_t> Bytes = Good;
        // The name length is only two bytes wide, so offset 8 is patched by hand; a 32-bit store
        // would overwrite the first two letters of the name too.
        if (Case.Offset == 0xFFFFFFFF)
            Bytes.resize(Case.Value);
        else if (Case.Offset == 8)
            Bytes[8] = Bytes[9] = 0xFF;
        else
            SndStore32(Bytes.data() + Case.Offset, Case.Value);
        Folder.Write("Demo.ET0", Bytes);
        Reports.Clear();
        CEventNameConverter Converter;
        EXPECT_FALSE(Converter.AddMapEvents("Depot_VS", Path.c_str()));
        EXPECT_TRUE(Converter.IsEmpty());
        EXPECT_TRUE(Reports.Has(SndErrReadFile, "ERROR: Event table file is corrupted."));
    }
}
