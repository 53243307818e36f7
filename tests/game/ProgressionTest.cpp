// Progression: the file (byte layout, scrambling, damage, hostile names,
// a failed save), the counters and their caps, the outcomes and the awards.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/versus/DetectionHooks.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ProgressFile.h"
#include "object/objects/NativeClassTable.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/DetectionRings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Gives each test an empty folder of its own for real files. The process id in its name keeps test
// processes running at the same time apart, and TearDown empties the way for the next test in the
// same process.
class ProgressFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = fs::temp_directory_path() / ("progress_test_" + std::to_string(::getpid()));
        fs::create_directories(Folder);
    }
    // Removes recursively, which also takes away the folder that the failed save test puts in
    // place of a temporary file.
    void TearDown() override { fs::remove_all(Folder); }

    FString PathOf(const char* Name) const
    {
        const std::string Path = (Folder / Name).string();
        return FString(Path.c_str());
    }
    // A file that can't be opened gives an empty vector and no error, so callers check the size or
    // compare with known content.
    std::vector<uint8_t> Read(const char* Name) const
    {
        std::ifstream In(Folder / Name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
    }
    // Opening for output truncates, so writing 419 bytes over a 420 byte file leaves no old last
    // byte behind.
    void Write(const char* Name, const std::vector<uint8_t>& Bytes) const
    {
        std::ofstream Out(Folder / Name, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }

    fs::path Folder;
};

TEST_F(ProgressFileTest, TheRecordKeepsItsLayoutThroughTheFile)
{
    // The values go to chosen places in each array, often the last entry, so that a wrong element
    // size or start offset moves at least one of them.
    FProgressRecord Record;
    Record.Reset(8);
    Record.GamesPlayed[2] = 7;
    Record.ChallengeScore[1] = 0x1234;
    Record.ChallengeSuccess[29] = 1;
    *Record.Counter(0, 1) = 11;  // group A counter 1: offset 238
    *Record.Counter(5, 14) = 12; // group F counter 14: offset 319
    Record.MedalState[32] = 2;
    Record.Milestones[16] = 1;
    FProgressBytes Plain;
    EncodeProgressRecord(Record, Plain);
    EXPECT_EQ(Plain[2], 7);
    // Scores take two bytes each, low byte first: entry 1 starts at 54 + 2 = 56, so 0x1234 is
    // stored as 0x34, then 0x12.
    EXPECT_EQ(Plain[54 + 2], 0x34);
    EXPECT_EQ(Plain[54 + 3], 0x12);
    // Success entries are four bytes apart: entry 29 is at 116 + 116 = 232 and ends at 235, just
    // before the level byte at 236.
    EXPECT_EQ(Plain[116 + 29 * 4], 1);
    EXPECT_EQ(Plain[237], 5); // unlocked challenges
    EXPECT_EQ(Plain[238], 11);
    // Counters are numbered from 1 within their group. Group F's 14th is the last byte before the
    // medal states, which start at 320.
    EXPECT_EQ(Plain[319], 12);
    // Medal states are two bytes apart, so entry 32 lies 64 bytes after the first.
    EXPECT_EQ(Plain[320 + 64], 2);
    EXPECT_EQ(Plain[408], 1);
    EXPECT_EQ(Plain[412], ProgressFlag_Reset);

    ASSERT_TRUE(SaveProgressFileAt(PathOf("Evolution_A.dat"), Record));
    const std::vector<uint8_t> Saved = Read("Evolution_A.dat");
    ASSERT_EQ(Saved.size(), 420u);
    EXPECT_NE(Saved[2], 7); // scrambled
    FProgressRecord Loaded;
    EXPECT_TRUE(LoadProgressFileAt(PathOf("Evolution_A.dat"), 8, Loaded));
    // Loading sets the third skin set flag; everything else comes back.
    EXPECT_EQ(Loaded.Flags, Record.Flags | ProgressFlag_ThirdSpySkins);
    // The flag that loading adds is taken out again, so that the remaining bytes can be compared
    // in one go.
    Loaded.Flags = Record.Flags;
    FProgressBytes Again;
    EncodeProgressRecord(Loaded, Again);
    EXPECT_EQ(Again, Plain);
    // Saving the loaded record gives the same bytes but for the flag word.
    ASSERT_TRUE(SaveProgressFileAt(PathOf("Evolution_B.dat"), Loaded));
    // With the flags put back the whole files must match. As the names differ, this also shows
    // that the scrambling does not depend on the file name.
    EXPECT_EQ(Read("Evolution_B.dat"), Saved);
}

TEST_F(ProgressFileTest, ADamagedOrShortFileGivesAResetRecord)
{
    FProgressRecord Record;
    Record.Reset(8);
    Record.GamesPlayed[0] = 9;
    ASSERT_TRUE(SaveProgressFileAt(PathOf("E.dat"), Record));
    const std::vector<uint8_t> Good = Read("E.dat");
    // The first byte, one in the middle and the last one before the check value at 416: a single
    // flipped bit at each place must be noticed.
    for (size_t Offset : {size_t(0), size_t(200), size_t(415)})
    {
        // Each round starts from the good bytes, so just one byte is damaged at a time.
        std::vector<uint8_t> Bad = Good;
        Bad[Offset] ^= 0x10;
        Write("E.dat", Bad);
        FProgressRecord Loaded;
        // A stale value in the output record: a failed load must reset it, not merely return false
        // and leave the caller with old data.
        Loaded.GamesPlayed[0] = 99;
        EXPECT_FALSE(LoadProgressFileAt(PathOf("E.dat"), 8, Loaded)) << Offset;
        EXPECT_EQ(Loaded.GamesPlayed[0], 0);
        EXPECT_EQ(Loaded.UnlockedChallenges, 5);
        EXPECT_EQ(Loaded.Flags & ProgressFlag_ThirdSpySkins, ProgressFlag_ThirdSpySkins);
    }
    // One byte short of the full 420.
    Write("E.dat", std::vector<uint8_t>(Good.begin(), Good.begin() + 419));
    FProgressRecord Short;
    EXPECT_FALSE(LoadProgressFileAt(PathOf("E.dat"), 8, Short));
    FProgressRecord Missing;
    EXPECT_FALSE(LoadProgressFileAt(PathOf("none.dat"), 8, Missing));
    EXPECT_EQ(Missing.UnlockedChallenges, 5);
}

TEST_F(ProgressFileTest, AForgedFileIsClampedToTheTables)
{
    FProgressRecord Record;
    Record.Reset(8);
    FProgressBytes Plain;
    EncodeProgressRecord(Record, Plain);
    // These are the first entries of their fields, so each expected value below is the upper limit
    // of that field and not a reset value.
    Plain[24] = 200; // a medal result beyond 3
    Plain[236] = 9;  // a level beyond 2
    Plain[237] = 99; // unlocked challenges beyond the last step
    Plain[320] = 7;  // a medal state beyond 2
    // Scrambles in place, so Plain is no longer plain afterwards. The check value covers the
    // scrambled bytes and must be computed after this step, or the reader would refuse the data
    // before it came to the limits.
    ScrambleProgressBytes(Plain);
    const uint16_t Check = ProgressCheckValue(Plain);
    // The check value is stored low byte first at 416 and 417.
    Plain[416] = uint8_t(Check);
    Plain[417] = uint8_t(Check >> 8);
    FProgressRecord Loaded;
    ASSERT_TRUE(ReadProgressFileBytes(Plain, Loaded));
    EXPECT_EQ(Loaded.ChallengeResult[0], 3);
    EXPECT_EQ(Loaded.EvolutionLevel, 2);
    EXPECT_EQ(Loaded.UnlockedChallenges, 17);
    EXPECT_EQ(Loaded.MedalState[0], 2);
}

TEST_F(ProgressFileTest, AFailedSaveSaysSoAndKeepsTheOldFile)
{
    FProgressRecord Record;
    Record.Reset(8);
    Record.GamesPlayed[0] = 1;
    ASSERT_TRUE(SaveProgressFileAt(PathOf("Keep.dat"), Record));
    // Taken after the good save, as the content that must survive.
    const std::vector<uint8_t> Before = Read("Keep.dat");
    // A folder stands where the temporary file would go.
    fs::create_directories(Folder / "Keep.dat.tmp");
    // The record has to differ from the saved one, or an overwritten file would look the same as
    // an untouched one.
    Record.GamesPlayed[0] = 2;
    EXPECT_FALSE(SaveProgressFileAt(PathOf("Keep.dat"), Record));
    EXPECT_EQ(Read("Keep.dat"), Before);
    // Missing parent folders are not created; the save reports failure.
    EXPECT_FALSE(SaveProgressFileAt(PathOf("no/such/folder/x.dat"), Record));
}

TEST(ProgressNameTest, HostileNamesAreRefused)
{
    FProgressRecord Record;
    Record.Reset(8);
    // A step to the parent folder, both kinds of slash, the bare parent name and a control
    // character.
    for (const char16_t* Name : {u"../evil", u"a/b", u"a\\b", u"..", u"bell\a"})
    {
        // The message copies three characters of the name. For the two-character name the third is
        // the terminator; a shorter name added to the list would be read past its end.
        EXPECT_FALSE(SaveProgressFile(Name, Record)) << std::string(Name, Name + 3).c_str();
        FProgressRecord Loaded;
        EXPECT_FALSE(LoadProgressFile(Name, 8, Loaded));
        // A refused name still leaves the caller a reset record, as a damaged file does.
        EXPECT_EQ(Loaded.UnlockedChallenges, 5);
    }
}

// Adds the evolution manager and the pawn classes to the level fixture. The classes are registered
// before MakeLevel, and tests get their managers from NewManager, with or without a record.
class EvolutionTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<AEvolutionManager>(FName(u"LevelTests"), 0, UObject::StaticClass());
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetPawnNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
        // The notices are shared by the whole process, so they are cleared here; a list left by an
        // earlier test would spoil the counts below.
        GetProgressNotices() = FProgressNotices();
    }
    // A manager whose record is not tied to a file (a refused name).
    AEvolutionManager* NewManager(bool bWithRecord)
    {
        auto* Manager = static_cast<AEvolutionManager*>(Spawn(AEvolutionManager::StaticClass()));
        Manager->MapCount = 8;
        // Caps is indexed from 0 in both places, while Counter and the increment methods number
        // counters from 1: Caps[1][2] limits Counter(1, 3).
        Manager->Caps[1][2] = 3.0f; // group B counter 3
        // The name is set before EnsureProgressRecord, because the refused name is what gives a
        // reset record with no file behind it.
        Manager->SetPlayerName(u"..");
        if (bWithRecord)
            Manager->EnsureProgressRecord();
        return Manager;
    }
};

TEST_F(EvolutionTest, SessionCountersSaturate)
{
    AEvolutionManager* Manager = NewManager(false);
    // 300 increments pass the byte's limit; wrapping would leave 300 - 256 = 44. The cap of 3 set
    // in NewManager does not hold back session counters.
    for (int32_t I = 0; I < 300; ++I)
        Manager->IncrementStatGroupB(3);
    // Group A's 14 counters come first, so group B's counter 3 has index 14 + 2.
    EXPECT_EQ(Manager->SessionCounters[14 + 2], 255);
    // Numbering starts at 1, so 0 lies outside the group and must count nothing.
    Manager->IncrementStatGroupB(0);
    Manager->IncrementStatGroupD(13); // group D has 12 counters: ignored
    EXPECT_EQ(Manager->SessionCounters[ProgressCounterCount - 1], 0);
}

TEST_F(EvolutionTest, TheDetectionRingsCountOnTheManagerOfTheControllersPlayer)
{
    // The hooks are process-wide pointers, so the test takes them out again at its end.
    InstallDetectionHooks();
    ASSERT_NE(GDetectionHooks.CountStatistic, nullptr);
    ASSERT_NE(GDetectionHooks.SpySpeedTest, nullptr);
    auto* Controller = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Other = static_cast<AController*>(Spawn(AController::StaticClass()));
    // Spawned with Controller as its owner, which is how the counting finds this manager. Other
    // owns none.
    auto* Manager = static_cast<AEvolutionManager*>(Spawn(AEvolutionManager::StaticClass(), Controller));
    ASSERT_TRUE(Controller && Other && Manager);
    GDetectionHooks.CountStatistic(Controller, StatisticGroupC, 14);
    GDetectionHooks.CountStatistic(Controller, StatisticGroupE, 9);
    GDetectionHooks.CountStatistic(Other, StatisticGroupC, 13); // no manager: nothing counted
    // A group starts where the sizes of the groups before it add up to; number 14 of group C is
    // then GroupC + 13.
    const int32_t GroupC = ProgressGroupSizes[0] + ProgressGroupSizes[1];
    const int32_t GroupE = GroupC + ProgressGroupSizes[2] + ProgressGroupSizes[3];
    EXPECT_EQ(Manager->SessionCounters[GroupC + 13], 1);
    EXPECT_EQ(Manager->SessionCounters[GroupE + 8], 1);
    // Other's call used number 13 and not 14, so a count that went to the wrong manager would show
    // up here.
    EXPECT_EQ(Manager->SessionCounters[GroupC + 12], 0);
    RemoveDetectionHooks();
    EXPECT_EQ(GDetectionHooks.CountStatistic, nullptr);
    EXPECT_EQ(GDetectionHooks.SpySpeedTest, nullptr);
}

// The gadget last chosen at a stock is kept per side: the spy's byte while
// the owning player's pawn is a spy, else the mercenary's; an owner that is
// no player, or a manager without a record, keeps nothing.
TEST_F(EvolutionTest, TheGadgetChosenAtAStockIsKeptForThePlayersSide)
{
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    auto* Spy = static_cast<APawn*>(Spawn(APawnSpy::StaticClass()));
    auto* Merc = static_cast<APawn*>(Spawn(APawnMerc::StaticClass()));
    ASSERT_TRUE(Player && Spy && Merc);
    AEvolutionManager* Manager = NewManager(true);
    ASSERT_NE(Manager->GetRecord(), nullptr);
    Manager->SetOwner(Player);

    Player->Pawn = Spy;
    Manager->SetSavedGadgetIndex(3);
    EXPECT_EQ(Manager->SavedGadgetIndex(), 3);
    EXPECT_EQ(Manager->GetRecord()->SavedGadgetSpy, 3);
    Player->Pawn = Merc;
    // Still 0 after the spy's 3: the two sides have separate bytes.
    EXPECT_EQ(Manager->SavedGadgetIndex(), 0);
    // 300 is limited to 255; cutting it to a byte would have given 44.
    Manager->SetSavedGadgetIndex(300); // kept in a byte
    EXPECT_EQ(Manager->GetRecord()->SavedGadgetMerc, 255);
    Player->Pawn = nullptr; // no pawn yet: the mercenary's byte
    EXPECT_EQ(Manager->SavedGadgetIndex(), 255);
    Player->Pawn = Spy;
    EXPECT_EQ(Manager->SavedGadgetIndex(), 3);

    // An AI's manager, and one without a record.
    auto* Bot = static_cast<AController*>(Spawn(AController::StaticClass()));
    // The record is still there, but its owner is a plain controller: the write is dropped and the
    // read gives 0, while the spy's byte keeps its 3.
    Manager->SetOwner(Bot);
    Manager->SetSavedGadgetIndex(5);
    EXPECT_EQ(Manager->SavedGadgetIndex(), 0);
    EXPECT_EQ(Manager->GetRecord()->SavedGadgetSpy, 3);
    AEvolutionManager* Bare = NewManager(false);
    Bare->SetOwner(Player);
    Bare->SetSavedGadgetIndex(2);
    EXPECT_EQ(Bare->SavedGadgetIndex(), 0);
}

TEST_F(EvolutionTest, OutcomesAwardsAndTheirFaults)
{
    AEvolutionManager& Manager = *NewManager(true);
    // Points at the manager's own record, so what the calls below change is seen through it
    // without fetching it again.
    FProgressRecord* Record = Manager.GetRecord();
    ASSERT_NE(Record, nullptr);

    for (int32_t I = 0; I < 5; ++I)
        Manager.IncrementStatGroupB(3);
    // Five increments, but the record stops at this counter's cap of 3.
    EXPECT_EQ(*Record->Counter(1, 3), 3);
    // One byte for every counter, in the same order as the session counters: index 14 + 2 is group
    // B's counter 3, here sent above its cap.
    uint8_t Block[ProgressCounterCount] = {};
    Block[14 + 2] = 9;
    Block[0] = 7;
    Manager.msNetwork.Role = ROLE_SimulatedProxy;
    Manager.ClientSetStat(Block);
    EXPECT_EQ(*Record->Counter(1, 3), 3); // the cap, exactly
    EXPECT_EQ(*Record->Counter(0, 1), 7);

    Manager.ClientSetVersusGameInfo(0, -1, 0); // reported, nothing recorded
    EXPECT_EQ(Manager.ReportedOutcomes, 1);
    // The manager has 8 maps, so 8 is the first index past the end.
    Manager.ClientSetVersusGameInfo(0, 8, 0); // beyond the record: refused
    for (uint8_t Played : Record->GamesPlayed)
        EXPECT_EQ(Played, 0);
    // The first and third arguments agree here and a spy win is added. In the next call, (1, 2,
    // 0), they differ: no mercenary win is added and bit 0 of the notices is cleared.
    Manager.ClientSetVersusGameInfo(0, 2, 0);
    EXPECT_EQ(Record->GamesPlayed[2], 1);
    EXPECT_EQ(Record->SpyWins[2], 1);
    EXPECT_EQ(GetProgressNotices().ProgressFlags & 1u, 1u);
    Manager.ClientSetVersusGameInfo(1, 2, 0);
    EXPECT_EQ(Record->MercWins[2], 0);
    EXPECT_EQ(GetProgressNotices().ProgressFlags & 1u, 0u);
    Record->GamesPlayed[3] = 255;
    Manager.ClientSetVersusGameInfo(1, 3, 1);
    EXPECT_EQ(Record->GamesPlayed[3], 255); // saturates instead of wrapping

    // Challenges: index 18 needs 18 unlocked, 19 and above are always valid.
    Manager.ClientSetMedalInChallenge(18, 3, 500, true);
    EXPECT_EQ(Record->ChallengeResult[18], 0);
    EXPECT_EQ(GetProgressNotices().LastChallengeScore, 0);
    Manager.ClientSetMedalInChallenge(19, 2, 500, false);
    EXPECT_EQ(Record->ChallengeResult[19], 2);
    // Success is kept apart from medal and score: 400 does not beat 500, so medal 2 and the 500
    // stay, yet the success flag goes from 0 to 1.
    Manager.ClientSetMedalInChallenge(19, 3, 400, true); // worse score: medal kept, success set
    EXPECT_EQ(Record->ChallengeResult[19], 2);
    EXPECT_EQ(Record->ChallengeScore[19], 500);
    EXPECT_EQ(Record->ChallengeSuccess[19], 1u);

    // Two results among the first challenges unlock the next step.
    Manager.ClientSetMedalInChallenge(0, 1, 10, true);
    Manager.ClientSetMedalInChallenge(1, 3, 10, true);
    // From the 5 of a reset record to 11. The last step is 17, the limit a forged file is held to.
    EXPECT_EQ(Record->UnlockedChallenges, 11);
}

TEST_F(EvolutionTest, MilestonesReachedTogetherAreListedInReverse)
{
    AEvolutionManager& Manager = *NewManager(true);
    FProgressRecord* Record = Manager.GetRecord();
    // Every counter at its cap: full progress reaches milestones 0 to 5 at once.
    for (uint8_t& Counter : Record->Counters)
        Counter = 50;
    // The counters were written straight into the record, without the increment methods, so
    // nothing has been awarded before this call.
    Manager.AwardMilestones();
    const TArray<uint8_t>& New = GetProgressNotices().NewMilestones;
    ASSERT_EQ(New.Num(), 6);
    // The highest milestone comes first, so the list runs from 5 down to 0; code that shows them
    // in the order reached must read it from the back.
    EXPECT_EQ(New[0], 5);
    EXPECT_EQ(New[5], 0);
    // Comes before the skin checks, since those sets open with the medals given here.
    Manager.AwardMedals(true);
    EXPECT_EQ(Record->MedalState[0], 1);
    EXPECT_EQ(Record->MedalState[6], 0);
    EXPECT_TRUE(Manager.SkinSetAvailable(1)); // medal 0
    EXPECT_TRUE(Manager.SkinSetAvailable(5)); // medal 3
    EXPECT_FALSE(Manager.SkinSetAvailable(6));
}
} // namespace
