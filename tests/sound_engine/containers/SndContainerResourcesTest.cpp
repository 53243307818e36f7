/*
 * Builds stored container records in memory, loads them through the resource loader and checks
 * which children sequences, switches and random containers choose. Stored() turns offset and value
 * pairs into a disk record, and ChildById resolves the child ids found in the data block to the
 * static Children array. The fixture registers the container types before a load and unregisters
 * them afterwards, and its block count shows whether unloading gave back all memory. The random
 * tests and some of the others work on records built or copied by hand, without a load.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/containers/SndContainerResources.h"
#include "sound_engine/project/SndProject.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

_tdstBlockResourceMem Children[4];

// Ids 0 to 3 resolve to an array element; from 4 upwards the lookup finds nothing.
void* ChildById(uint32_t Id)
{
    return Id < 4 ? &Children[Id] : nullptr;
}
bool Started()
{
    return true;
}
const SndLoadModeModule Module = {Started, nullptr, nullptr, ChildById, nullptr, nullptr, nullptr, nullptr};

// Lays the given words over a zeroed record, so a field whose offset is not listed reads as 0. The
// pairs are written after the first two words and could overwrite them.
_tdstBlockResourceDisk Stored(int32_t Type, std::initializer_list<std::pair<uint32_t, uint32_t>> Words)
{
    std::vector<uint8_t> Bytes(SndResourceRecordBytes, 0);
    SndStore32(Bytes.data(), 0x20000100);
    SndStore32(Bytes.data() + 4, uint32_t(Type));
    for (const auto& [Offset, Value] : Words)
        SndStore32(Bytes.data() + Offset, Value);
    _tdstBlockResourceDisk Disk;
    // The function returns a value, so the fatal ASSERT form, which needs a void function, cannot
    // be used here.
    EXPECT_TRUE(SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk));
    return Disk;
}

class SndContainerResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetProject();
        SndRegisterLoadModeModule(SndLoadModeMap, &Module);
        SndSetLoadMode(SndLoadModeMap);
        SndRegisterContainerTypes();
        for (uint32_t Index = 0; Index < 4; ++Index)
        {
            Children[Index] = _tdstBlockResourceMem();
            Children[Index].Id = Index;
            Children[Index].Type = SndResSilence;
            Children[Index].Loaded = 1;
        }
        // A fixed seed makes the weighted and shuffled choices the same on each run.
        SndRandomSeedWith(11);
        // Counted last, so that memory taken by the set-up above is not mistaken for a leak of the
        // test.
        BlocksBefore = SndTest::LiveBlocks();
    }
    void TearDown() override
    {
        // Also runs for tests that never loaded Mem, so unloading an untouched record has to be
        // accepted.
        SND_fn_vUnLoadResBinarySnd(&Mem);
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        // The other tests see the types unregistered, as before engine start-up.
        for (int32_t Type : {SndResSequence, SndResSwitch, SndResRandom})
            SndRegisterResourceTypeHandler(Type, nullptr);
        SndResetProject();
    }

    SndTest::FReportRecorder Reports;
    _tdstBlockResourceMem Mem;
    int64_t BlocksBefore = 0;
};

} // namespace

TEST_F(SndContainerResourcesTest, ASequenceRepeatsItsLoopSectionLoopCountPlusOneTimes)
{
    const std::vector<uint8_t> Data = [] {
        std::vector<uint8_t> Bytes(16);
        for (uint32_t Index = 0; Index < 4; ++Index)
            SndStore32(Bytes.data() + 4 * Index, Index);
        return Bytes;
    }();
    // Four child ids from block offset 0, a loop section from child 1 to child 2, and a loop count
    // of 2.
    const _tdstBlockResourceDisk Disk = Stored(SndResSequence, {{24, 1}, {28, 1}, {32, 2}, {36, 2}, {40, 4}, {44, 0}});
    ASSERT_TRUE(SND_fn_bLoadResBinarySnd(&Disk, &Mem, "Seq", {Data.data(), uint32_t(Data.size())}));
    const SndSequenceRecord* Sequence = SndSequenceOf(&Mem);
    ASSERT_NE(Sequence, nullptr);
    EXPECT_EQ(Sequence->Children[3], &Children[3]);
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 2);

    SndSequenceCursor Cursor;
    std::vector<int32_t> Played = {Cursor.Index};
    // The cursor starts on child 0, so that one is recorded before the first step. The section
    // then plays 2 + 1 = 3 times and child 3 closes: 1 + 3 * 2 + 1 = 8 entries.
    while (SndSequenceNext(*Sequence, Cursor))
        Played.push_back(Cursor.Index);
    EXPECT_EQ(Played, (std::vector<int32_t>{0, 1, 2, 1, 2, 1, 2, 3}));
    EXPECT_FALSE(Cursor.Active);

    // A loop count of 0 loops for ever.
    SndSequenceRecord Forever = *Sequence;
    // Changed on a copy, which leaves the loaded record as it was for the unload in TearDown.
    Forever.LoopCount = 0;
    SndSequenceCursor Endless;
    for (int Step = 0; Step < 50; ++Step)
        ASSERT_TRUE(SndSequenceNext(Forever, Endless));
    EXPECT_TRUE(Endless.Index == 1 || Endless.Index == 2);
}

TEST_F(SndContainerResourcesTest, StoredContainersOutsideTheirBlockAreRefused)
{
    const std::vector<uint8_t> Data(16, 0);
    const SndDataBlock Block = {Data.data(), uint32_t(Data.size())};
    // Five ids need 20 bytes. For the switch, 0x20000001 * 8 is 8 in 32 bits, and 8 + 8 = 16 would
    // just fit the block, so the bounds check must not be done on the wrapped size.
    const _tdstBlockResourceDisk Cases[] = {
        Stored(SndResSequence, {{40, 5}, {44, 0}}),                       // five children in 16 bytes
        Stored(SndResSequence, {{24, 1}, {28, 1}, {32, 4}, {40, 4}}),      // loop end past the children
        Stored(SndResSwitch, {{24, 0x20000001}, {28, 8}}),                 // a count whose size wraps
        Stored(SndResRandom, {{36, 2}, {40, 0xFFFFFFF0}}),                 // entries past the block
    };
    for (const _tdstBlockResourceDisk& Disk : Cases)
    {
        _tdstBlockResourceMem Refused;
        EXPECT_FALSE(SND_fn_bLoadResBinarySnd(&Disk, &Refused, "Bad", Block));
        // TearDown does not unload these records, so anything a refused load kept would also show
        // in the block count.
        EXPECT_EQ(Refused.TypeData, nullptr);
    }
    EXPECT_TRUE(Reports.Has(SndErrReadFile, "outside"));
}

TEST_F(SndContainerResourcesTest, ASwitchTakesTheMatchingCaseOrItsDefault)
{
    std::vector<uint8_t> Data(24);
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        SndStore32(Data.data() + 8 * Index, Index);
        SndStore32(Data.data() + 8 * Index + 4, 10 + Index);
    }
    // The block holds pairs of child id and key, giving keys 10, 11 and 12 for cases 0, 1 and 2.
    // The default key 0xFFFFFFFF matches none of them.
    const _tdstBlockResourceDisk Disk = Stored(SndResSwitch, {{24, 3}, {28, 0}, {32, 4}, {36, 0xFFFFFFFF}});
    ASSERT_TRUE(SND_fn_bLoadResBinarySnd(&Disk, &Mem, "Switch", {Data.data(), uint32_t(Data.size())}));
    SndSwitchRecord Switch = *SndSwitchOf(&Mem);
    EXPECT_EQ(SndSwitchChoose(Switch, 11), 1);
    EXPECT_EQ(SndSwitchChoose(Switch, 99), -1); // kept: no match and no default plays nothing
    // The default is a key and not an index: 99 matches nothing, then 12 is looked up and found in
    // case 2.
    Switch.DefaultKey = 12;
    EXPECT_EQ(SndSwitchChoose(Switch, 99), 2);
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 1);
}

TEST_F(SndContainerResourcesTest, RandomContainersFollowTheirWeightsAndShuffleOrder)
{
    // One entry that may not repeat and no silence: entry, silence, entry ...
    SndRandomEntry One[1] = {{&Children[0], SndRealOne, 0, 0}};
    SndRandomRecord Weighted;
    Weighted.Entries = One;
    Weighted.EntryCount = 1;
    Weighted.Remaining = 1;
    std::vector<int32_t> Choices;
    // Once played, the only entry is barred from the next choice, which gives -1. That silence
    // lifts the bar again.
    for (int Step = 0; Step < 6; ++Step)
        Choices.push_back(SndRandomChoose(Weighted));
    EXPECT_EQ(Choices, (std::vector<int32_t>{0, -1, 0, -1, 0, -1}));

    // Weights decide how often each entry comes.
    SndRandomEntry Three[3] = {{&Children[0], SndRealOne / 2, 1, 0},
                               {&Children[1], SndRealOne / 4, 1, 0},
                               {&Children[2], SndRealOne / 4, 1, 0}};
    SndRandomRecord ByWeight;
    ByWeight.Entries = Three;
    ByWeight.EntryCount = 3;
    int32_t Counts[3] = {};
    // The weights add up to 1/2 + 1/4 + 1/4 = SndRealOne, which leaves no share for silence, so
    // the index is not -1 here. About 2000, 1000 and 1000 hits are expected, and the limits below
    // allow for chance.
    for (int Step = 0; Step < 4000; ++Step)
        ++Counts[SndRandomChoose(ByWeight)];
    EXPECT_GT(Counts[0], 1700);
    EXPECT_LT(Counts[0], 2300);
    EXPECT_GT(Counts[1], 800);
    EXPECT_GT(Counts[2], 800);

    // Shuffle: each entry once per cycle, no cycle opening with the one that closed the last.
    SndRandomRecord Shuffled;
    Shuffled.Shuffle = 1;
    Shuffled.Entries = Three;
    Shuffled.EntryCount = 3;
    // Neither an entry index nor the -1 of silence, so the first cycle may open with any entry.
    int32_t LastOfCycle = -2;
    for (int Cycle = 0; Cycle < 200; ++Cycle)
    {
        std::set<int32_t> Seen;
        for (int Step = 0; Step < 3; ++Step)
        {
            const int32_t Chosen = SndRandomChoose(Shuffled);
            if (Step == 0)
            {
                ASSERT_NE(Chosen, LastOfCycle);
            }
            Seen.insert(Chosen);
            LastOfCycle = Chosen;
        }
        // Three choices can fill a set of three only if none came twice.
        ASSERT_EQ(Seen, (std::set<int32_t>{0, 1, 2}));
    }
}
