/*
 * Tests the containers that play other resources: sequences, switches and random choices. Their
 * children are silence resources played by FLeafPlays, so a test can end a child by hand and see
 * which one the container starts next. A container moves on when it is queried or updated, not
 * when the child ends, so the tests end a leaf first and then ask. A last test runs a sequence of
 * real samples through the voice manager and measures the mix.
 */
#include "sound_engine/plays/SndContainerPlays.h"
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/plays/PlayTestSupport.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

using namespace SndTest;

class SndContainerPlaysTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetPlaySlots();
        SndRegisterContainerPlays();
        // A fixed seed makes the random containers draw the same choices on every run.
        SndRandomSeedWith(5);
        for (uint32_t Index = 0; Index < 4; ++Index)
        {
            // Each child's id is its index, so the ids from Leaves->Order() read directly as child
            // numbers.
            Children[Index] = HandMade(Index, SndResSilence);
            ChildRefs[Index] = &Children[Index];
        }
        // Taken last, so that blocks allocated during set-up do not count against the test.
        BlocksBefore = LiveBlocks();
    }
    void TearDown() override
    {
        // Every slot is stopped before the counts below are compared, so a play that a test left
        // running is not mistaken for a leak.
        for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
            SndResourcePlayStop(Slot);
        EXPECT_EQ(SndSequencePlayCount(), 0u);
        EXPECT_EQ(LiveBlocks(), BlocksBefore) << "every instance was freed";
        // The container types are removed here; the silence type goes when Leaves is destroyed.
        for (int32_t Type : {SndResSequence, SndResSwitch, SndResRandom})
            SndRegisterPlayTypeOps(Type, nullptr);
    }

    // Plays the container and, step by step, ends the current child and
    // asks whether the container plays on; the children played, in order.
    std::vector<uint32_t> PlayToTheEnd(const _tdstBlockResourceMem& Container, uint32_t MaxSteps)
    {
        const _SoundParam Params = FlatParams();
        const int32_t Slot = SndPlayResource(&Container, -1, &Params, {});
        EXPECT_GE(Slot, 0);
        // Each query can start at most one new child here, since the next one runs until
        // EndCurrent. MaxSteps therefore bounds an endless loop: at most MaxSteps + 1 children are
        // played.
        for (uint32_t Step = 0; Step < MaxSteps; ++Step)
        {
            Leaves->EndCurrent();
            if (!SndResourcePlayQuery(Slot, SndMarkerRequest{}))
                break;
        }
        // Needed when the steps ran out before the container did; otherwise its current child
        // would still be running.
        SndResourcePlayStop(Slot);
        return Leaves->Order();
    }

    FReportRecorder Reports;
    _tdstBlockResourceMem Children[4];
    const _tdstBlockResourceMem* ChildRefs[4] = {};
    std::unique_ptr<FLeafPlays> Leaves = std::make_unique<FLeafPlays>(SndResSilence);
    int64_t BlocksBefore = 0;
};

TEST_F(SndContainerPlaysTest, ASequencePlaysItsLoopSectionLoopCountPlusOneTimes)
{
    SndSequenceRecord Sequence;
    Sequence.LoopEnabled = 1;
    Sequence.LoopStart = 1;
    Sequence.LoopEnd = 2;
    // Two repeats on top of the first pass: 0, then 1 2 three times, then 3. That makes eight
    // plays, so the limit of 20 steps is not what ends the loop.
    Sequence.LoopCount = 2;
    Sequence.Children = ChildRefs;
    Sequence.ChildCount = 4;
    const _tdstBlockResourceMem Mem = HandMade(0x20000002, SndResSequence, 0, &Sequence);
    EXPECT_EQ(PlayToTheEnd(Mem, 20), (std::vector<uint32_t>{0, 1, 2, 1, 2, 1, 2, 3}));
    EXPECT_EQ(Leaves->Running(), 0u);
}

TEST_F(SndContainerPlaysTest, ASequenceWithLoopCountZeroLoopsUntilStopped)
{
    SndSequenceRecord Sequence;
    Sequence.LoopEnabled = 1;
    Sequence.LoopStart = 1;
    Sequence.LoopEnd = 2;
    Sequence.Children = ChildRefs;
    Sequence.ChildCount = 4;
    const _tdstBlockResourceMem Mem = HandMade(0x20000002, SndResSequence, 0, &Sequence);
    // LoopCount keeps its initial value. The first child plus one more for each of the nine steps
    // makes ten plays, and child 3 after the loop section is not reached.
    const std::vector<uint32_t> Order = PlayToTheEnd(Mem, 9);
    EXPECT_EQ(Order, (std::vector<uint32_t>{0, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
    EXPECT_TRUE(Leaves->Leaves.back().Stopped) << "stopping the sequence stops its child";
}

TEST_F(SndContainerPlaysTest, ASequenceUpdateForwardsAndKeepsItsSwitchValues)
{
    SndSequenceRecord Sequence;
    Sequence.Children = ChildRefs;
    Sequence.ChildCount = 2;
    const _tdstBlockResourceMem Mem = HandMade(0x20000002, SndResSequence, -2 * SndRealOne, &Sequence);
    _SoundParam Params = FlatParams();
    // Switches[0] says that switch values are present; the values themselves start at Switches[1],
    // which each leaf records as its SwitchWord.
    Params.Switches[0] = 1;
    Params.Switches[1] = 42;
    const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    EXPECT_EQ(SndSequencePlayCount(), 1u);
    const _SoundParam Update = FlatParams(-1 * SndRealOne);
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Update, nullptr, nullptr), nullptr);
    // The update's -1 dB plus the sequence's own -2 dB. The child receives the sum, not the
    // update's volume alone.
    EXPECT_EQ(Leaves->Last().Volume, -3 * SndRealOne);
    Leaves->EndCurrent();
    // The first child has ended, so this update starts the second one itself; no query is needed
    // in between. The new child gets 42 although Update was built without it.
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Update, nullptr, nullptr), nullptr) << "the next child plays";
    EXPECT_EQ(Leaves->Order(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Leaves->Last().SwitchWord, 42u) << "the switch values of the start are kept";
    Leaves->EndCurrent();
    // The last child has ended and none follows, so the update returns null and the sequence
    // instance is gone.
    EXPECT_EQ(SndResourcePlayUpdate(Slot, &Update, nullptr, nullptr), nullptr);
    EXPECT_EQ(SndSequencePlayCount(), 0u);
}

TEST_F(SndContainerPlaysTest, AContainerWhoseChildCannotPlayFailsAndFreesItself)
{
    // Child 0 is the first of the sequence and the sole entry of the random container. Children 1
    // to 3 could play, but the sequence does not skip ahead to them: a first child that fails
    // makes the whole start fail.
    Leaves->FailIds = {0};
    SndSequenceRecord Sequence;
    Sequence.Children = ChildRefs;
    Sequence.ChildCount = 4;
    SndRandomEntry Entries[1];
    Entries[0].Resource = &Children[0];
    Entries[0].Weight = SndRealOne;
    Entries[0].Repeatable = 1;
    SndRandomRecord Random;
    Random.Entries = Entries;
    Random.EntryCount = 1;
    const _tdstBlockResourceMem SequenceMem = HandMade(0x20000002, SndResSequence, 0, &Sequence);
    const _tdstBlockResourceMem RandomMem = HandMade(0x20000004, SndResRandom, 0, &Random);
    const _SoundParam Params = FlatParams();
    EXPECT_EQ(SndPlayResource(&SequenceMem, -1, &Params, {}), -1);
    EXPECT_EQ(SndPlayResource(&RandomMem, -1, &Params, {}), -1);
    // Slot 0 is handed out again, which shows that both failed starts gave back the slot they had
    // taken.
    EXPECT_EQ(SndAllocPlaySlot(), 0) << "no slot stays taken";
}

TEST_F(SndContainerPlaysTest, ASwitchPlaysTheCaseOfItsValue)
{
    // Each case pairs a child with the key that selects it: 5, 7 and 9 for children 0, 1 and 2.
    SndSwitchCaseRecord Cases[3] = {{&Children[0], 5}, {&Children[1], 7}, {&Children[2], 9}};
    SndSwitchRecord Switch;
    Switch.Cases = Cases;
    Switch.CaseCount = 3;
    Switch.Variable = 2;
    struct FCase
    {
        int32_t DefaultKey;
        bool HasValues;
        uint32_t Value;
        int32_t Expected; // -1: nothing plays
    };
    // DefaultKey is a key, not an index, and -1 stands for no default. Value 7 matches child 1.
    // Value 8 matches nothing: a default of 9 leads to child 2, and without a default nothing
    // plays. Without switch values the 7 is ignored, so the default 5 picks child 0.
    for (const FCase& Case : {FCase{-1, true, 7, 1}, FCase{9, true, 8, 2}, FCase{-1, true, 8, -1},
                              FCase{5, false, 7, 0}, FCase{-1, false, 0, -1}})
    {
        SCOPED_TRACE(Case.Value);
        // Handles are positions in this list, so it may be cleared only when no play from the
        // previous case is left. Each case therefore ends or stops its slot before the next
        // begins.
        Leaves->Leaves.clear();
        Switch.DefaultKey = Case.DefaultKey;
        const _tdstBlockResourceMem Mem = HandMade(0x20000003, SndResSwitch, 0, &Switch);
        _SoundParam Params = FlatParams();
        Params.Switches[0] = Case.HasValues ? 1 : 0;
        // Variable 2 is read from Switches[3], because Switches[0] holds the flag that values are
        // present.
        Params.Switches[3] = Case.Value;
        const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
        // A switch without a matching case still starts and takes a slot. It is the first query
        // that reports its end, after which the slot has no play time.
        ASSERT_GE(Slot, 0);
        if (Case.Expected < 0)
        {
            EXPECT_TRUE(Leaves->Leaves.empty());
            EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0) << "nothing to play ends at once";
            EXPECT_EQ(SndResourcePlayGetTime(Slot), -1.0f);
        }
        else
        {
            EXPECT_EQ(Leaves->Order(), (std::vector<uint32_t>{uint32_t(Case.Expected)}));
            EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 1);
            SndResourcePlayStop(Slot);
            EXPECT_TRUE(Leaves->Last().Stopped);
        }
    }
}

TEST_F(SndContainerPlaysTest, ADynamicSwitchFollowsItsValueAtEachUpdate)
{
    SndSwitchCaseRecord Cases[2] = {{&Children[0], 1}, {&Children[1], 2}};
    SndSwitchRecord Switch;
    Switch.Cases = Cases;
    Switch.CaseCount = 2;
    // A dynamic switch compares its value again on each update, so an update can change the child
    // as well as its parameters.
    Switch.Dynamic = 1;
    const _tdstBlockResourceMem Mem = HandMade(0x20000003, SndResSwitch, 0, &Switch);
    _SoundParam Params = FlatParams();
    Params.Switches[0] = 1;
    Params.Switches[1] = 1;
    const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Params, nullptr, nullptr), nullptr);
    EXPECT_EQ(Leaves->Leaves[0].Updates, 1) << "the same case is updated in place";
    Params.Switches[1] = 2;
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Params, nullptr, nullptr), nullptr);
    EXPECT_EQ(Leaves->Order(), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(Leaves->Leaves[0].Stopped);
    // Neither case has key 3 and no default was set, so the running child is stopped and the slot
    // freed within the update.
    Params.Switches[1] = 3;
    EXPECT_EQ(SndResourcePlayUpdate(Slot, &Params, nullptr, nullptr), nullptr) << "no case: the play ends";
    EXPECT_TRUE(Leaves->Leaves[1].Stopped);
    EXPECT_EQ(SndGetPlaySlot(Slot).Free, 1u);
}

TEST_F(SndContainerPlaysTest, AShuffledRandomPlaysEachEntryOncePerCycle)
{
    SndRandomEntry Entries[3];
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        Entries[Index].Resource = &Children[Index];
        // In 16.16 a third is 21845, and three of them add up to 65535, one short of SndRealOne.
        // Every play must still find an entry, as the count of 30 below checks.
        Entries[Index].Weight = SndRealOne / 3;
    }
    SndRandomRecord Random;
    Random.Shuffle = 1;
    Random.Entries = Entries;
    Random.EntryCount = 3;
    // Equal to EntryCount: the first cycle begins with nothing drawn. The same record serves all
    // thirty plays, so the cycle carries on from one play to the next.
    Random.Remaining = 3;
    const _tdstBlockResourceMem Mem = HandMade(0x20000004, SndResRandom, 0, &Random);
    const _SoundParam Params = FlatParams();
    for (int32_t Play = 0; Play < 30; ++Play)
    {
        const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
        ASSERT_GE(Slot, 0);
        Leaves->EndCurrent();
        // The query lets the container notice that its child has ended, and frees the slot before
        // the next play.
        EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    }
    const std::vector<uint32_t> Order = Leaves->Order();
    ASSERT_EQ(Order.size(), 30u);
    for (size_t Cycle = 0; Cycle < 10; ++Cycle)
    {
        // Thirty plays make ten groups of three; group 1, for example, is plays 3 to 5. Three
        // different ids in a group mean that no entry came twice.
        const std::set<uint32_t> Seen(Order.begin() + Cycle * 3, Order.begin() + Cycle * 3 + 3);
        EXPECT_EQ(Seen.size(), 3u) << "cycle " << Cycle;
        // The first cycle has no predecessor; index Cycle * 3 - 1 would lie before the start. From
        // cycle 1 on, play 3 is compared with play 2, and so on.
        if (Cycle > 0)
        {
            EXPECT_NE(Order[Cycle * 3], Order[Cycle * 3 - 1]) << "a cycle never opens with the last one played";
        }
    }
}

TEST_F(SndContainerPlaysTest, ARandomWithOneEntryThatMayNotRepeatAlternatesWithSilence)
{
    SndRandomEntry Entries[1];
    Entries[0].Resource = &Children[3];
    // The entry has the full weight but Repeatable is not set. After it has played, the next draw
    // finds nothing it may choose and stays silent, and the draw after that may take it again.
    Entries[0].Weight = SndRealOne;
    SndRandomRecord Random;
    Random.Entries = Entries;
    Random.EntryCount = 1;
    const _tdstBlockResourceMem Mem = HandMade(0x20000004, SndResRandom, 0, &Random);
    const _SoundParam Params = FlatParams();
    std::vector<int32_t> Heard;
    for (int32_t Play = 0; Play < 6; ++Play)
    {
        const size_t Before = Leaves->Leaves.size();
        const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
        ASSERT_GE(Slot, 0);
        // The sizes are compared because Last() would still return the previous leaf after a
        // silent play, and has nothing to return when the list is empty.
        Heard.push_back(Leaves->Leaves.size() > Before ? int32_t(Leaves->Last().Id) : -1);
        SndResourcePlayStop(Slot);
    }
    EXPECT_EQ(Heard, (std::vector<int32_t>{3, -1, 3, -1, 3, -1}));
}

TEST_F(SndContainerPlaysTest, ContainersNest)
{
    // A sequence of a random container (one entry) and a child.
    SndRandomEntry Entries[1];
    Entries[0].Resource = &Children[2];
    Entries[0].Weight = SndRealOne;
    Entries[0].Repeatable = 1;
    SndRandomRecord Random;
    Random.Entries = Entries;
    Random.EntryCount = 1;
    const _tdstBlockResourceMem RandomMem = HandMade(0x20000004, SndResRandom, -1 * SndRealOne, &Random);
    // The random container is itself the first item. When its leaf ends, one query passes through
    // both levels: the random container finishes and the sequence starts child 1.
    const _tdstBlockResourceMem* Items[2] = {&RandomMem, &Children[1]};
    SndSequenceRecord Sequence;
    Sequence.Children = Items;
    Sequence.ChildCount = 2;
    const _tdstBlockResourceMem Mem = HandMade(0x20000002, SndResSequence, -1 * SndRealOne, &Sequence);
    EXPECT_EQ(PlayToTheEnd(Mem, 5), (std::vector<uint32_t>{2, 1}));
    // Child 2 gets -1 dB from the sequence and -1 dB from the random container.
    EXPECT_EQ(Leaves->Leaves[0].Volume, -2 * SndRealOne) << "each level adds its volume offset";
}

// A sequence of two real samples through the voice manager: the second
// sounds after the first, in the mix.
class SndContainerVoiceTest : public FVoiceFixture
{
};

TEST_F(SndContainerVoiceTest, ASequenceOfSamplesPlaysOneAfterTheOtherInTheMix)
{
    SndRegisterContainerPlays();
    SndResetPlaySlots();
    FSampleSpec First;
    First.Id = 0x20000011;
    // 2205 samples at 44100 Hz last 50 ms. The second sample has half the amplitude, so the peaks
    // in the mix can tell the two apart.
    First.Pcm = Sine(44100, 441.0f, 12000.0f, 2205);
    FSampleSpec Second;
    Second.Id = 0x20000012;
    Second.Pcm = Sine(44100, 882.0f, 6000.0f, 2205);
    FLoadedResource A(BuildSampleRecord(First));
    FLoadedResource B(BuildSampleRecord(Second));
    const _tdstBlockResourceMem* Items[2] = {A.Mem(), B.Mem()};
    SndSequenceRecord Sequence;
    Sequence.Children = Items;
    Sequence.ChildCount = 2;
    const _tdstBlockResourceMem Mem = HandMade(0x20000002, SndResSequence, 0, &Sequence);
    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    int16_t Peaks[2] = {};
    for (int32_t Pass = 0; Pass < 2; ++Pass)
    {
        for (int32_t Tick = 0; Tick < 6; ++Tick)
        {
            Renderer().Advance(10);
            // Rendering alone does not move the sequence on. Querying after each short step lets
            // it see that the first sample has ended and start the second.
            SndResourcePlayQuery(Slot, SndMarkerRequest{});
        }
        // The output is taken at the end of each pass, so each pass has its own peak.
        for (int16_t Value : Renderer().TakePcm())
            Peaks[Pass] = std::max<int16_t>(Peaks[Pass], Value);
    }
    EXPECT_GT(Peaks[0], 5000) << "the first sample";
    EXPECT_GT(Peaks[1], 2000) << "the second sample";
    // Near the first sample's amplitude of 12000 this limit would be broken, so the first sample
    // must no longer be sounding in the second pass.
    EXPECT_LT(Peaks[1], 8000) << "the second sample is the quieter one";
    Renderer().Advance(40);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    // This fixture does not share the other one's TearDown, so the test removes the container
    // types itself.
    for (int32_t Type : {SndResSequence, SndResSwitch, SndResRandom})
        SndRegisterPlayTypeOps(Type, nullptr);
}

} // namespace
