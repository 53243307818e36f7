/*
 * Checks how the voice pool shares a limited budget, using voices that merely record what is done
 * to them. A test adds entries that pair a sound with a voice, calls Arbitrate, then reads the
 * entry states, the calls recorded in Fake and the pool's answers. The callbacks reach that record
 * through the global GFake, set before a test body and cleared after it. An entry that has ended
 * and been dropped by a query must not be touched again, so the cleanups leave it out.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/voice/SndVoicePool.h"

#include <map>
#include <vector>

namespace
{

using namespace SndTest;

// The voices' side of the pool, recorded: which sound, which were stopped
// and how, which are looping and which have ended by themselves.
struct FFakeVoices
{
    std::map<SndVoice*, int> Starts;
    std::map<SndVoice*, std::vector<int>> Stops; // final flags
    std::map<SndVoice*, bool> Looping;
    std::map<SndVoice*, bool> Ended;
    bool StartFails = false;
};
// Captureless lambdas become plain function pointers and carry no state, so they find the running
// test's record here.
FFakeVoices* GFake = nullptr;

// Returns one shared static table that each call rewrites, so the latest WithGroup holds for
// earlier references as well. A test that wants a different table changes a copy.
const SndVoiceCallbacks& FakeCallbacks(bool WithGroup)
{
    static SndVoiceCallbacks Table;
    Table.Start = [](SndVoice* V, const _tdstBlockResourceMem*, const _SoundParam*, int32_t, int32_t, const void*) {
        ++GFake->Starts[V];
        return GFake->StartFails ? -1 : 5;
    };
    Table.Stop = [](int32_t, SndVoice* V, int32_t Final) { GFake->Stops[V].push_back(Final); };
    Table.Update = [](int32_t, SndVoice*, const _SoundParam*, const void*) { return 1; };
    Table.Pause = [](int32_t, SndVoice*) { return 1; };
    Table.Resume = [](int32_t, SndVoice*) { return 1; };
    Table.PlayTime = [](int32_t, SndVoice*) { return 0.5f; };
    Table.IsPlaying = [](int32_t, SndVoice* V) { return GFake->Ended[V] ? 0 : 1; };
    Table.IsLooping = [](SndVoice* V, const _tdstBlockResourceMem*) { return GFake->Looping[V] ? 1 : 0; };
    // The plus turns the lambda into a function pointer; a bare lambda and nullptr have no common
    // type for the conditional.
    Table.Group = WithGroup ? +[](const SndPoolEntry*, SndVoice*) { return 0u; } : nullptr;
    return Table;
}

class SndVoicePoolTest : public FSoundEngineFixture
{
protected:
    void SetUp() override
    {
        FSoundEngineFixture::SetUp();
        GFake = &Fake;
        Sample.Type = SndResSample; // cost 1
        Sample.Loaded = 1;
        // Sized once, as V() hands out addresses inside the vector and a later growth would leave
        // the entries with stale pointers. The highest index used is 20.
        Voices.resize(32);
    }
    void TearDown() override
    {
        GFake = nullptr;
        FSoundEngineFixture::TearDown();
    }
    SndVoice* V(int Index) { return &Voices[Index]; }
    bool Sounding(const SndPoolEntry* Entry) const { return Entry->State == SndPoolSounding; }

    FFakeVoices Fake;
    _tdstBlockResourceMem Sample;
    std::vector<SndVoice> Voices;
};

TEST_F(SndVoicePoolTest, TwentyOneVoicesOnABudgetOfTwentySilenceTheOldestUntilRoomComesBack)
{
    for (bool Loops : {true, false})
    {
        SCOPED_TRACE(Loops);
        // Both rounds use the same voice addresses, so starts left from the looping round would
        // spoil the one-shot counts.
        Fake = FFakeVoices{};
        SndVoicePool Pool;
        ASSERT_EQ(Pool.Init(&FakeCallbacks(true), 20), 1);
        const _SoundParam Params = FlatParams();
        std::vector<SndPoolEntry*> Entries;
        for (int Index = 0; Index < 21; ++Index)
        {
            Fake.Looping[V(Index)] = Loops;
            Entries.push_back(Pool.Add(&Sample, V(Index), 1, &Params, 0, 0, nullptr));
        }
        Pool.Arbitrate();
        EXPECT_EQ(Fake.Starts.count(V(0)), 0u) << "the oldest of equals is left out";
        for (int Index = 1; Index < 21; ++Index)
            EXPECT_TRUE(Sounding(Entries[Index])) << Index;
        // One of the others ends: the one left out starts if it loops.
        Fake.Ended[V(7)] = true;
        // Once this reports the end, entry 7 is out of the pool: 19 of 20 units are in use, enough
        // room for one voice of cost 1. The cleanup below skips it and Num() still reaches 0.
        EXPECT_EQ(Pool.IsPlaying(Entries[7]), 0);
        Pool.Arbitrate();
        if (Loops)
        {
            EXPECT_EQ(Fake.Starts.count(V(0)), 1u);
            EXPECT_TRUE(Sounding(Entries[0]));
        }
        else
        {
            EXPECT_EQ(Fake.Starts.count(V(0)), 0u) << "a one-shot sound left out is gone";
            EXPECT_EQ(Pool.IsPlaying(Entries[0]), 0);
        }
        for (int Index = Loops ? 0 : 1; Index < 21; ++Index)
            if (Index != 7)
                Pool.Stop(Entries[Index]);
        EXPECT_EQ(Pool.Num(), 0u);
    }
}

TEST_F(SndVoicePoolTest, ArbitrationSilencesByBudgetGroupAndQuietness)
{
    // A silenced one-shot sound ends; a silenced looping one waits.
    SndVoicePool Pool;
    ASSERT_EQ(Pool.Init(&FakeCallbacks(true), 2), 1);
    const _SoundParam Params = FlatParams();
    SndPoolEntry* Low = Pool.Add(&Sample, V(0), 1, &Params, 1, 0, nullptr);
    SndPoolEntry* LowLoop = Pool.Add(&Sample, V(1), 1, &Params, 1, 0, nullptr);
    Fake.Looping[V(1)] = true;
    Pool.Arbitrate();
    EXPECT_TRUE(Sounding(Low) && Sounding(LowLoop));
    // Four voices of cost 1 now want 2 units. Priority 5 goes before 1, so both low ones give way
    // though they are already sounding.
    SndPoolEntry* High1 = Pool.Add(&Sample, V(2), 1, &Params, 5, 0, nullptr);
    SndPoolEntry* High2 = Pool.Add(&Sample, V(3), 1, &Params, 5, 0, nullptr);
    Pool.Arbitrate();
    EXPECT_TRUE(Sounding(High1) && Sounding(High2));
    // The flag tells the two cases apart: 1 ends the one-shot voice for good, 0 silences the
    // looping one that may start again. Comparing whole vectors also proves a single Stop call.
    EXPECT_EQ(Fake.Stops[V(0)], std::vector<int>{1});
    EXPECT_EQ(Fake.Stops[V(1)], std::vector<int>{0});
    // The state has to be read before IsPlaying below, which removes Low; from then on the pointer
    // is not used again.
    EXPECT_EQ(Low->State, SndPoolEnded);
    EXPECT_EQ(LowLoop->State, SndPoolWaiting);
    EXPECT_EQ(Pool.IsPlaying(Low), 0) << "an ended entry goes when met";
    EXPECT_EQ(Pool.IsPlaying(LowLoop), 1);
    // The quiet: a positioned sound with no microphone is at -96 dB.
    _SoundParam Far = Params;
    Far.Flags = 0;
    // Leaves High1 sounding alone on a budget of 2. Both quiet sounds at priority 9 go before it
    // and would fit, so the flag of 1 passed for Quiet is what keeps it silent.
    Pool.Stop(High2);
    SndPoolEntry* Quiet = Pool.Add(&Sample, V(4), 1, &Far, 9, 1, nullptr);
    SndPoolEntry* QuietKept = Pool.Add(&Sample, V(5), 1, &Far, 9, 0, nullptr);
    EXPECT_EQ(Quiet->Level, SndSilenceDb);
    Pool.Arbitrate();
    EXPECT_FALSE(Sounding(Quiet)) << "quiet with its drop flag: silenced though there is room";
    EXPECT_TRUE(Sounding(QuietKept));
    Pool.Stop(Quiet);
    Pool.Stop(QuietKept);
    Pool.Stop(High1);
    Pool.Stop(LowLoop);
}

TEST_F(SndVoicePoolTest, ACostlyVoiceThatDoesNotFitLetsACheaperOneStart)
{
    // A routed multitrack of two tracks played by renderer voices costs 2.
    SndTrackRecord Tracks[2] = {};
    Tracks[0].Kind = Tracks[1].Kind = 1;
    _tdstBlockResourceMem Costly;
    Costly.Type = SndResMultitrack;
    Costly.Loaded = 1;
    Costly.Multitrack.TrackWord = 2;
    Costly.Multitrack.Tracks = Tracks;
    Costly.Multitrack.TrackCount = 2;
    SndVoicePool Pool;
    ASSERT_EQ(Pool.Init(&FakeCallbacks(true), 2), 1);
    const _SoundParam Params[2] = {FlatParams(), FlatParams()};
    SndPoolEntry* First = Pool.Add(&Sample, V(0), 1, Params, 9, 0, nullptr);
    SndPoolEntry* Big = Pool.Add(&Costly, V(1), 2, Params, 5, 0, nullptr);
    SndPoolEntry* Small = Pool.Add(&Sample, V(2), 1, Params, 1, 0, nullptr);
    EXPECT_EQ(Big->Cost, 2u);
    // Taken by priority: First brings the use to 1, Big would bring it to 3 and is passed over,
    // Small brings it to 2. Arbitration goes on past an entry that does not fit.
    Pool.Arbitrate();
    EXPECT_TRUE(Sounding(First));
    EXPECT_FALSE(Sounding(Big));
    EXPECT_TRUE(Sounding(Small));
    Costly.Multitrack.Tracks = nullptr;
    for (SndPoolEntry* Entry : {First, Big, Small})
        Pool.Stop(Entry);
}

TEST_F(SndVoicePoolTest, PausedWaitingVoicesWaitAndBudgetsCannotChangeWhileVoicesPlay)
{
    SndVoicePool Pool;
    ASSERT_EQ(Pool.Init(&FakeCallbacks(true), 4), 1);
    const _SoundParam Params = FlatParams();
    SndPoolEntry* Entry = Pool.Add(&Sample, V(0), 1, &Params, 0, 0, nullptr);
    EXPECT_EQ(Pool.Pause(Entry), 1);
    Pool.Arbitrate();
    EXPECT_EQ(Fake.Starts.count(V(0)), 0u);
    // -1 stands for a voice that is not sounding yet; once started, the time comes from the
    // PlayTime callback, 0.5 here.
    EXPECT_EQ(Pool.GetPlayTime(Entry), -1.0f);
    Pool.Resume(Entry);
    Pool.Arbitrate();
    EXPECT_TRUE(Sounding(Entry));
    EXPECT_EQ(Pool.GetPlayTime(Entry), 0.5f);
    const uint32_t Limits[1] = {8};
    EXPECT_EQ(Pool.SetBudgets(8, Limits, 1), 0);
    Pool.Stop(Entry);
    EXPECT_EQ(Fake.Stops[V(0)], std::vector<int>{1});
    EXPECT_EQ(Pool.SetBudgets(8, Limits, 1), 1);

    // A copy, so clearing a callback does not reach the shared static table.
    SndVoiceCallbacks Missing = FakeCallbacks(true);
    Missing.IsLooping = nullptr;
    SndVoicePool Refused;
    EXPECT_EQ(Refused.Init(&Missing, 4), 0);
    EXPECT_FALSE(Refused.IsInitialised());
}

TEST_F(SndVoicePoolTest, OrderFollowsPriorityLevelAndSequenceAcrossTheWrap)
{
    SndVoicePool Pool;
    ASSERT_EQ(Pool.Init(&FakeCallbacks(true), 8), 1);
    const _SoundParam Params = FlatParams();
    // Two steps before the counter's limit of 0x10000000. A gets 0x7FFFFFE and C, added past the
    // limit, 0x8000000, so sequences keep rising and the newest still goes first among equals.
    Pool.SequenceCounter = 0x10000000 - 2;
    SndPoolEntry* A = Pool.Add(&Sample, V(0), 1, &Params, 1, 0, nullptr);
    SndPoolEntry* B = Pool.Add(&Sample, V(1), 1, &Params, 1, 0, nullptr);
    SndPoolEntry* C = Pool.Add(&Sample, V(2), 1, &Params, 1, 0, nullptr); // after the wrap
    SndPoolEntry* D = Pool.Add(&Sample, V(3), 1, &Params, 3, 0, nullptr);
    EXPECT_EQ(A->Sequence, 0x10000000 - 2 - 0x8000000);
    EXPECT_EQ(C->Sequence, 0x8000000);
    std::vector<SndPoolEntry*> Order;
    for (const SndPoolEntry* At = Pool.FirstEntry(); At; At = At->Next)
        Order.push_back(const_cast<SndPoolEntry*>(At));
    EXPECT_EQ(Order, (std::vector<SndPoolEntry*>{D, C, B, A}));
    for (SndPoolEntry* Entry : Order)
        Pool.Stop(Entry);
}

TEST_F(SndVoicePoolTest, StartFailuresEndTheEntryAndEntriesWithoutAGroupCountAgainstTheFirst)
{
    SndVoicePool Pool;
    const uint32_t Limits[1] = {1};
    // The total of 5 would allow both voices; the single group limit of 1 is what holds one back.
    ASSERT_EQ(Pool.SetCallbacks(&FakeCallbacks(false), 5, Limits, 1), 1);
    const _SoundParam Params = FlatParams();
    SndPoolEntry* A = Pool.Add(&Sample, V(0), 1, &Params, 0, 0, nullptr);
    SndPoolEntry* B = Pool.Add(&Sample, V(1), 1, &Params, 0, 0, nullptr);
    EXPECT_EQ(A->Group, 0xFFFFu);
    Pool.Arbitrate();
    EXPECT_EQ(int(Sounding(A)) + int(Sounding(B)), 1) << "group 0 allows one";
    Pool.Stop(A);
    Pool.Stop(B);

    Fake.StartFails = true;
    SndPoolEntry* Failing = Pool.Add(&Sample, V(2), 1, &Params, 0, 0, nullptr);
    Pool.Arbitrate();
    EXPECT_EQ(Failing->State, SndPoolEnded);
    // Update meets the ended entry, answers 0 and removes it, so no Stop follows.
    EXPECT_EQ(Pool.Update(Failing, &Params, nullptr), 0);
    EXPECT_EQ(Pool.Num(), 0u);

    FailAllocationsAfter(1); // the entry, not its blocks
    EXPECT_EQ(Pool.Add(&Sample, V(3), 1, &Params, 0, 0, nullptr), SndPoolAddFailed);
    FailAllocationsAfter(-1);
    EXPECT_EQ(Pool.Num(), 0u);
}

} // namespace
