/*
 * Runs the bank loader on small banks written to a temporary folder. A test writes its files,
 * requests a load or unload and then pumps the request queue until the status settles, because a
 * request by itself only queues the work. The fixture starts the locks, the stream reader, the
 * table of contents and the bank system in that order, and at the end checks that no block is left
 * over. The tests cover a normal load, cancelled and aborted requests, damaged files and banks
 * shared between sets.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A block appended to a bank: its id and contents, with the size taken from Bytes.
struct FSubBlock
{
    uint32_t Id;
    std::vector<uint8_t> Bytes;
};

// A bank: events of type 1 playing the resource of their index, silences
// of ids 0x20000000 + index, some data and the sub-blocks.
std::vector<uint8_t> BuildBank(uint32_t Events, uint32_t Resources, const std::vector<FSubBlock>& SubBlocks,
                               uint32_t DataBytes = 40)
{
    // A 28-byte header whose first five words are filled below; the rest stays zero.
    std::vector<uint8_t> Bytes(28, 0);
    // Asks for the data pointer on each call, so it stays valid although the buffer grows and may
    // move between calls.
    auto Word = [&](size_t At, uint32_t Value) { SndStore32(Bytes.data() + At, Value); };
    Word(0, SndEngineVersionWord);
    Word(4, Events);
    Word(8, Resources);
    Word(12, uint32_t(SubBlocks.size()));
    Word(16, DataBytes);
    for (uint32_t Event = 0; Event < Events; ++Event)
    {
        const size_t At = Bytes.size();
        Bytes.resize(At + SndEventRecordBytes, 0);
        // The ids rise in steps of 2, so 0x10000011 lies between two real events and can serve as
        // an id that must not be found.
        Word(At, 0x10000010 + 2 * Event); // sorted ids
        Word(At + 4, SndEvResource);
        // Events share the resources in turn: with three events and two resources, event 2 plays
        // resource 0. A bank without resources stores 0xFFFFFFFF instead.
        Word(At + 8, Resources ? Event % Resources : 0xFFFFFFFF);
        Word(At + 48, 0xFFFFFFFF);
    }
    for (uint32_t Resource = 0; Resource < Resources; ++Resource)
    {
        const size_t At = Bytes.size();
        Bytes.resize(At + SndResourceRecordBytes, 0);
        Word(At, 0x20000000 + Resource);
        Word(At + 4, SndResSilence);
        // Each silence has its own length, 0.5 seconds for resource 0 and 1.5 for resource 1, so a
        // mix-up shows in the value.
        float Seconds = 0.5f + float(Resource);
        std::memcpy(Bytes.data() + At + 24, &Seconds, 4);
    }
    const std::vector<uint8_t> Data = SndTest::VariedBytes(DataBytes, 3);
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    // The ids and sizes of all sub-blocks come first and their contents follow in the same order,
    // so the last sub-block's bytes end the file.
    for (const FSubBlock& Sub : SubBlocks)
    {
        const size_t At = Bytes.size();
        Bytes.resize(At + 8);
        Word(At, Sub.Id);
        Word(At + 4, uint32_t(Sub.Bytes.size()));
    }
    for (const FSubBlock& Sub : SubBlocks)
        Bytes.insert(Bytes.end(), Sub.Bytes.begin(), Sub.Bytes.end());
    return Bytes;
}

// Sets up the sound engine parts a bank needs and tears them down again after each test. The
// report recorder is a member, so it is already listening during SetUp and still is during
// TearDown.
class SndBanksTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SndTest::StartSoundLocks();
        SND_fn_vInitErrorSnd();
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(1, 30.0f));
        SndTocInit();
        std::vector<SndTest::FTocName> Names;
        // Missing and Broken, which later tests ask for, are not in this list and have no file.
        for (const char* Name : {"Depot", "Empty", "Queued", "Bad", "Big", "Common", "Yard"})
            Names.push_back({std::string(Name) + ".SB0", false});
        const std::vector<uint8_t> Toc = SndTest::BuildSndToc(Names);
        ASSERT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
        SndResetProject();
        SndSetLoadMode(SndLoadModeBank);
        // The handle table keeps its slots once made: made before counting.
        uint8_t From = 1, To = 0;
        // One transfer of a single byte is started and ended to make the table grow now.
        SndTransferEnd(SndTransferStart(&From, &To, 1, 0));
        // Taken after the table of contents is loaded but before the bank system starts, so what
        // the bank system allocates must be gone again when the count is compared.
        BlocksBefore = SndTest::LiveBlocks();
        ASSERT_TRUE(BankSystemInit());
        SndRegisterBankModule();
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before the bank system was started.
        if (BankSystemIsInitialised())
            UnloadAllBanks();
        // Compared before the table of contents and the streams shut down, because their blocks
        // were part of the first count.
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        SndResetProject();
        SndTocShutdown();
        SND_fn_vDesInitStreamAsyncSnd();
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
    }

    void WriteBank(const std::string& Name, const std::vector<uint8_t>& Bytes) { Folder.Write(Name + ".SB0", Bytes); }

    // Pumps until the bank's request is no longer in progress; the pumps it took.
    int32_t Pump(const SndBank* Bank, bool Load = true)
    {
        int32_t Pumps = 0;
        // A load is in progress at status 2 and an unload at status 1. The limit turns a request
        // that never finishes into a failed check instead of a hang.
        while ((Load ? GetBankLoadStatus(Bank) == 2 : GetBankUnloadStatus(Bank) == 1) && Pumps < 200000)
        {
            PumpBankRequests();
            ++Pumps;
            // Gives other threads a chance to run between pumps, as the reads are asynchronous.
            std::this_thread::yield();
        }
        return Pumps;
    }

    SndTest::FTempFolder Folder;
    SndTest::FReportRecorder Reports;
    int64_t BlocksBefore = 0;
};

} // namespace

TEST_F(SndBanksTest, ABankLoadsStepByStepAndItsEventsFindTheirResources)
{
    // A sub-block of twice the transfer buffer plus a few bytes, one needed only while loading.
    const std::vector<uint8_t> Kept = SndTest::VariedBytes(2 * SndBankTransferBytes + 5, 9);
    WriteBank("Depot", BuildBank(3, 2, {{0, Kept}, {2, SndTest::VariedBytes(100, 4)}}));
    SndBank* Bank = RequestBankLoad("Depot", 0);
    ASSERT_NE(Bank, nullptr);
    EXPECT_GT(Pump(Bank), 10); // many bounded steps, not one blocking call
    ASSERT_EQ(GetBankLoadStatus(Bank), 3);
    EXPECT_TRUE(Bank->Loaded);
    ASSERT_EQ(Bank->Header.SubBlockCount, 2u);
    ASSERT_NE(Bank->SubBlocks[0].Data, nullptr);
    EXPECT_EQ(std::memcmp(Bank->SubBlocks[0].Data, Kept.data(), Kept.size()), 0);
    EXPECT_EQ(Bank->SubBlocks[1].Data, nullptr); // id 2 went once the bank was made

    // Index 2 modulo two resources is 0; the stored index has become a pointer into the bank's own
    // resource array.
    EXPECT_EQ(Bank->Events[2].Resource, &Bank->Resources[0]);
    EXPECT_TRUE(Bank->Events[1].Initialised());
    // 0x10000012 is the second event, 0x10000010 + 2 * 1.
    const SNDObjectHandle Handle = SndBankGetEventHandle(0x10000012);
    ASSERT_NE(Handle, 0u);
    EXPECT_EQ(SndBankEventFromHandle(Handle), &Bank->Events[1]);
    EXPECT_EQ(SndBankGetEventHandle(0x10000011), 0u);
    EXPECT_EQ(SndBankGetResFromEdId(0x20000001), &Bank->Resources[1]);
    EXPECT_FLOAT_EQ(Bank->Resources[1].Silence.Duration, 1.5f);

    EXPECT_EQ(RequestBankLoad("Depot", 0), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Warning: Bank is already loaded or is being loaded."));
    ASSERT_EQ(RequestBankUnload("depot"), Bank); // names ignore case
    // Unloading needs pumping as well; status 2 then means it is done, and the ids of the bank can
    // no longer be found.
    Pump(Bank, false);
    EXPECT_EQ(GetBankUnloadStatus(Bank), 2);
    EXPECT_EQ(Bank->Events, nullptr);
    EXPECT_EQ(SndBankGetResFromEdId(0x20000001), nullptr);
}

TEST_F(SndBanksTest, EmptyBanksAndCancelledRequestsReadNothingMore)
{
    // No events, resources, sub-blocks or data: a bank that is only a header still has to end up
    // loaded.
    WriteBank("Empty", BuildBank(0, 0, {}, 0));
    SndBank* Bank = RequestBankLoad("Empty", 0);
    Pump(Bank);
    EXPECT_EQ(GetBankLoadStatus(Bank), 3);

    WriteBank("Queued", BuildBank(1, 1, {}));
    SndBank* Queued = RequestBankLoad("Queued", 0);
    ASSERT_NE(Queued, nullptr);
    // Nothing has been pumped since the load was requested, so the unload takes effect at once.
    // The pump below shows that the cancelled load does not start after all.
    EXPECT_EQ(RequestBankUnload("Queued"), Queued); // cancels the queued load
    EXPECT_EQ(Queued->Status, SndBankUnloaded);
    PumpBankRequests();
    EXPECT_EQ(Queued->Events, nullptr);
    EXPECT_EQ(RequestBankUnload("Nowhere"), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid bank"));
}

// Damages one thing at a time in a good bank and expects status 1, the matching report and no
// memory left in the bank.
TEST_F(SndBanksTest, DamagedBanksFailAndKeepNothing)
{
    // The single sub-block of 300 bytes ends the file, so its size word lies 304 bytes before the
    // end and its id 308. The table below uses these distances.
    const std::vector<uint8_t> Good = BuildBank(2, 2, {{1, SndTest::VariedBytes(300, 2)}});
    struct FCase
    {
        const char* What;
        uint32_t Offset; // a word to replace; 0xFFFFFFFF: cut the file at Value
        uint32_t Value;
        int32_t Code;
        const char* Text;
    };
    const FCase Cases[] = {
        {"older version", 0, (24u << 16) + 5, SndErrObsoleteFile, "The version of the bank Bad is incorrect."},
        {"cut inside the events", 0xFFFFFFFF, 100, SndErrReadFile, "The bank Bad is corrupted."},
        {"cut inside a sub-block", 0xFFFFFFFF, uint32_t(Good.size() - 1), SndErrReadFile, "The bank Bad is corrupted."},
        {"event count whose size wraps 32 bits", 4, 0x0276276A, SndErrReadFile, "The bank Bad is corrupted."},
        {"resource count past the file", 8, 0x00888889, SndErrReadFile, "The bank Bad is corrupted."},
        {"data size past the file", 16, 0xFFFFFFF0, SndErrReadFile, "The bank Bad is corrupted."},
        {"sub-block larger than the file", uint32_t(Good.size() - 300 - 4), 0x7FFFFFFF, SndErrReadFile,
         "The bank Bad is corrupted."},
        {"unknown sub-block id", uint32_t(Good.size() - 300 - 8), 5, SndErrFatal, "ERROR: Invalid SubBlock Id."},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // Starts from the intact bank each time, so damage does not add up from case to case.
        std::vector<uint8_t> Bytes = Good;
        if (Case.Offset == 0xFFFFFFFF)
            Bytes.resize(Case.Value);
        else
            SndStore32(Bytes.data() + Case.Offset, Case.Value);
        WriteBank("Bad", Bytes);
        // The cases share the bank name and mostly the same text, so an older report would satisfy
        // the check for a new one.
        Reports.Clear();
        SndBank* Bank = RequestBankLoad("Bad", 0);
        ASSERT_NE(Bank, nullptr);
        Pump(Bank);
        EXPECT_EQ(GetBankLoadStatus(Bank), 1);
        EXPECT_TRUE(Reports.Has(Case.Code, Case.Text));
        EXPECT_EQ(Bank->Events, nullptr);
        EXPECT_EQ(Bank->Resources, nullptr);
        EXPECT_EQ(Bank->SubBlocks, nullptr);
        EXPECT_EQ(Bank->Data, nullptr);
    }
    // No such file was written, so this load fails while opening and gives a different report from
    // a damaged bank.
    SndBank* Missing = RequestBankLoad("Missing", 0);
    Pump(Missing);
    EXPECT_EQ(GetBankLoadStatus(Missing), 1);
    EXPECT_TRUE(Reports.Has(SndErrOpenFile, "Problem while opening the bank file Missing."));
}

TEST_F(SndBanksTest, UnloadingABankWhileItLoadsAbortsTheReadAndFreesItsMemory)
{
    // Five transfer buffers of contents keep the loader busy long enough to be interrupted while
    // it reads.
    WriteBank("Big", BuildBank(4, 4, {{0, SndTest::VariedBytes(5 * SndBankTransferBytes, 1)}}));
    SndBank* Bank = RequestBankLoad("Big", 0);
    // Pumps until the loader has reached its transfer rounds. The comparison relies on the order
    // of the loader states.
    while (SndGetBankLoader()->State() < SndBlStartRound)
    {
        PumpBankRequests();
        std::this_thread::yield();
    }
    ASSERT_EQ(Bank->Status, SndBankLoading);
    ASSERT_EQ(RequestBankUnload("Big"), Bank);
    // Unlike a load that is still queued, one under way goes to unloading first and needs more
    // pumps to finish.
    EXPECT_EQ(Bank->Status, SndBankUnloading);
    Pump(Bank, false);
    // The loader can hold on to the bank after the unload status has settled, so it is pumped
    // until it lets go, before the memory is checked and the bank is requested again.
    while (SndGetBankLoader()->CurrentBank() == Bank)
        PumpBankRequests();
    EXPECT_EQ(Bank->Status, SndBankUnloaded);
    EXPECT_EQ(Bank->SubBlocks, nullptr);
    EXPECT_EQ(Bank->Events, nullptr);

    // The bank loads again afterwards from a clean start.
    ASSERT_EQ(RequestBankLoad("Big", 0), Bank);
    Pump(Bank);
    EXPECT_EQ(GetBankLoadStatus(Bank), 3);
}

// Loads two sets that share a bank and unloads them one by one; the shared bank has to stay until
// the last set holding it goes.
TEST_F(SndBanksTest, BankSetsCountTheSetsHoldingEachBank)
{
    WriteBank("Common", BuildBank(1, 1, {}));
    WriteBank("Depot", BuildBank(2, 1, {}));
    WriteBank("Yard", BuildBank(2, 1, {}));
    // The three sets are slices of one list of five names: DepotSet takes entries 0 and 1, YardSet
    // 2 and 3, BrokenSet 3 and 4. The zero fill ends each name.
    std::vector<uint8_t> Entries(5 * SndBankSetEntryBytes, 0);
    const char* Names[] = {"Common", "Depot", "Common", "Yard", "Broken"};
    for (int Index = 0; Index < 5; ++Index)
        std::memcpy(Entries.data() + Index * SndBankSetEntryBytes, Names[Index], std::strlen(Names[Index]));
    SndStoredBankSet Sets[3];
    std::strcpy(Sets[0].Name, "DepotSet");
    Sets[0].Entries = Entries.data();
    Sets[0].EntryCount = 2;
    std::strcpy(Sets[1].Name, "YardSet");
    Sets[1].Entries = Entries.data() + 2 * SndBankSetEntryBytes;
    Sets[1].EntryCount = 2;
    std::strcpy(Sets[2].Name, "BrokenSet");
    Sets[2].Entries = Entries.data() + 3 * SndBankSetEntryBytes;
    Sets[2].EntryCount = 2;
    SetBankSets(Sets, 3);
    ASSERT_EQ(SndBankSetCount(), 3u);

    // No pump is needed after these calls: loading and unloading a set finish their work before
    // they return.
    ASSERT_EQ(LoadBankSet("DepotSet"), 1);
    ASSERT_EQ(LoadBankSet("yardset"), 1);
    SndBank* Common = FindOrCreateBank("Common", false);
    EXPECT_EQ(Common->SetUseCount, 2);
    EXPECT_EQ(SndLoadedBankSetCount(), 2u);
    EXPECT_EQ(LoadBankSet("DepotSet"), 1); // refused, and loaded all the same
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Warning: BankSet already loaded or is being loaded."));

    // Common drops from two sets to one and stays loaded, while Depot, held by this set alone,
    // goes. The refused second load of DepotSet must not have raised the count, or Common would
    // outlive the unload of YardSet below.
    ASSERT_EQ(UnloadBankSet("DepotSet"), 1);
    EXPECT_EQ(Common->Status, SndBankLoaded);
    EXPECT_EQ(FindOrCreateBank("Depot", false)->Status, SndBankUnloaded);
    ASSERT_EQ(UnloadBankSet("YardSet"), 1);
    EXPECT_EQ(Common->Status, SndBankUnloaded);
    EXPECT_EQ(Common->SetUseCount, 0);

    // A set with a bank that fails unloads the banks it loaded.
    EXPECT_EQ(LoadBankSet("BrokenSet"), 0);
    EXPECT_EQ(GetBankLoadStatus(FindOrCreateBank("Broken", false)), 1);
    EXPECT_EQ(FindOrCreateBank("Yard", false)->Status, SndBankUnloaded);
    EXPECT_EQ(GetBankSetStatus(FindBankSet("BrokenSet")), 0); // not loaded
    EXPECT_EQ(LoadBankSet("Nowhere"), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "BankSet not found."));
}
