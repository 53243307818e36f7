/*
 * Exercises plays that live in numbered slots, and the transition voices that join one resource to
 * the next. A start returns a slot index or -1, and later calls use that index until a stop, a
 * query that finds the play ended, or an update answering null frees the slot. The first fixture
 * starts no voice manager: plays land in a recorder or a recording transition player, so the tests
 * see exactly what was passed down. The second runs the real voice manager and judges the rendered
 * PCM. Slots and the transition player are global, so set-up and tear-down must leave them empty.
 */
#include "sound_engine/plays/PlayTestSupport.h"
#include "sound_engine/voice/SndTransitionVoice.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace SndTest;

class SndResourcePlayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetPlaySlots();
    }
    // Stopping a slot that holds no play does nothing, so the loop can cover the whole table
    // without asking which slots are taken. The stops come before the reset, while the slots still
    // know their plays. The transition player is a global pointer and is cleared so that one
    // test's recorder never answers the next test.
    void TearDown() override
    {
        for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
            SndResourcePlayStop(Slot);
        SndResetPlaySlots();
        SndSetTransitionPlayer(nullptr);
    }
    FReportRecorder Reports;
};

TEST_F(SndResourcePlayTest, EachPlayAddsItsResourceVolumeOffsetFlooredAtSilence)
{
    FLeafPlays Leaves(SndResSilence);
    struct FCase
    {
        SndReal Offset;
        SndReal Volume;
        SndReal Expected;
    };
    // The first case sums to -100 and is floored at silence. The second gives a plain -9. The
    // third gives +3, which shows that there is a floor but no ceiling at zero. No round stops its
    // play, so each takes a further slot and Last() is the leaf just started.
    for (const FCase& Case : {FCase{-10 * SndRealOne, -90 * SndRealOne, SndSilenceDb},
                              FCase{-3 * SndRealOne, -6 * SndRealOne, -9 * SndRealOne},
                              FCase{6 * SndRealOne, -3 * SndRealOne, 3 * SndRealOne}})
    {
        const _tdstBlockResourceMem Mem = HandMade(0x20000001, SndResSilence, Case.Offset);
        const _SoundParam Params = FlatParams(Case.Volume);
        const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
        ASSERT_GE(Slot, 0);
        EXPECT_EQ(Leaves.Last().Volume, Case.Expected);
        EXPECT_EQ(Params.Volume, Case.Volume) << "the caller's record stays as it was";
        // An update adds the offset again to the new record.
        const _SoundParam Louder = FlatParams(Case.Volume + SndRealOne);
        // The offset goes onto the new record, not onto the volume already in force: in the second
        // case -5 - 3 gives -8, not -9 plus something. The first case gives -89 - 10 = -99 and
        // still floors, which is why the expected value is computed with SndAddPlayVolume rather
        // than a bare sum.
        ASSERT_NE(SndResourcePlayUpdate(Slot, &Louder, nullptr, nullptr), nullptr);
        EXPECT_EQ(Leaves.Last().Volume, SndAddPlayVolume(Louder.Volume, Case.Offset));
    }
}

TEST_F(SndResourcePlayTest, PlaysThatCannotStartFailWithTheirTextsAndKeepNoSlot)
{
    FLeafPlays Leaves(SndResSilence);
    _tdstBlockResourceMem Unloaded = HandMade(0x2000000a, SndResSilence);
    Unloaded.Loaded = 0;
    const _tdstBlockResourceMem Loaded = HandMade(0x2000000b, SndResSilence);
    const _tdstBlockResourceMem Synth = HandMade(0x2000000c, SndResSynth);
    const _tdstBlockResourceMem Unknown = HandMade(0x2000000d, 10);
    const _tdstBlockResourceMem Sequence = HandMade(0x2000000e, SndResSequence);
    const _SoundParam Params = FlatParams();

    // The same unloaded resource is offered in three roles, as a plain play, as the first and as
    // the next resource of a transition, because each role has its own text.
    EXPECT_EQ(SndPlayResource(&Unloaded, -1, &Params, {}), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "The sound resource 0x2000000a is not loaded."));
    EXPECT_EQ(SndPlayTransition(nullptr, &Unloaded, nullptr, &Params, {}, 0), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Play fails, first resource 0x2000000a of transition voice is not loaded."));
    EXPECT_EQ(SndPlayTransition(nullptr, &Loaded, &Unloaded, &Params, {}, 0), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Play fails, next resource 0x2000000a of transition voice is not loaded."));

    EXPECT_EQ(SndPlayResource(&Synth, -1, &Params, {}), -1);
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 1u) << "synth sounds play through their own plays";
    EXPECT_EQ(SndPlayResource(&Unknown, -1, &Params, {}), -1);
    // Report counts run on through the test: the unknown type makes the first of these errors and
    // the sequence below makes the second.
    EXPECT_EQ(Reports.Count(SndErrInvalidResourceType), 1u);
    EXPECT_EQ(SndPlayTransition(nullptr, &Sequence, nullptr, &Params, {}, 0), -1);
    EXPECT_EQ(Reports.Count(SndErrInvalidResourceType), 2u)
        << "a transition voice plays samples, multitracks, silences";

    EXPECT_TRUE(Leaves.Leaves.empty());
    // Slots are handed out from 0 upwards, so the first failed play to keep its slot would have
    // kept slot 0. Getting 0 here therefore covers all the failures above.
    EXPECT_EQ(SndAllocPlaySlot(), 0) << "every failed play gave its slot back";
}

TEST_F(SndResourcePlayTest, TwoHundredFiftySixPlaysAtOnceAreTheLimit)
{
    FLeafPlays Leaves(SndResSilence);
    const _tdstBlockResourceMem Mem = HandMade(0x20000001, SndResSilence);
    const _SoundParam Params = FlatParams();
    // The table was reset in SetUp, so the slot returned equals the loop index. That also makes
    // leaf number n the play in slot n, which the check on leaf 17 below depends on.
    for (int32_t Index = 0; Index < SndPlaySlotCount; ++Index)
        ASSERT_EQ(SndPlayResource(&Mem, -1, &Params, {}), Index);
    EXPECT_EQ(SndPlayResource(&Mem, -1, &Params, {}), -1);
    EXPECT_EQ(Reports.Count(SndErrTooManyPlays), 1u);
    EXPECT_EQ(Leaves.Leaves.size(), size_t(SndPlaySlotCount)) << "the refused play started nothing";
    SndResourcePlayStop(17);
    EXPECT_TRUE(Leaves.Leaves[17].Stopped);
    // Slot 17 is the only free one in a full table, so the new play can get no other index.
    EXPECT_EQ(SndPlayResource(&Mem, -1, &Params, {}), 17) << "a stopped play frees its slot";
}

TEST_F(SndResourcePlayTest, SlotsForwardToTheTypeAndEndWithTheirPlay)
{
    FLeafPlays Leaves(SndResSilence);
    const _tdstBlockResourceMem Mem = HandMade(0x20000001, SndResSilence);
    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayResource(&Mem, -1, &Params, {});
    ASSERT_GE(Slot, 0);
    SndResourcePlayPause(Slot);
    EXPECT_TRUE(Leaves.Last().Paused);
    EXPECT_EQ(SndGetPlaySlot(Slot).Paused, 1u);
    SndResourcePlayResume(Slot);
    EXPECT_FALSE(Leaves.Last().Paused);
    // The time, the marker answer and the query result come from the play behind the slot; the
    // slot layer hands them back unchanged.
    EXPECT_EQ(SndResourcePlayGetTime(Slot), 0.5f);
    EXPECT_EQ(SndResourcePlayScanMarkers(Slot, SndMarkerRequest{}), 7);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 1);

    // The play ends: the next query says so and frees the slot.
    Leaves.EndCurrent();
    // The query does more than read: when it finds the play ended it also frees the slot. After
    // that the index is stale, the time reads -1 and a stop no longer reaches the leaf.
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    EXPECT_EQ(SndGetPlaySlot(Slot).Free, 1u);
    EXPECT_EQ(SndResourcePlayGetTime(Slot), -1.0f);
    SndResourcePlayStop(Slot);
    EXPECT_FALSE(Leaves.Last().Stopped) << "stopping an ended play does nothing";

    // An update answering null ends the play as well.
    const int32_t Again = SndPlayResource(&Mem, -1, &Params, {});
    Leaves.EndCurrent();
    // The first update reaches the leaf, gets null and frees the slot. The second finds the slot
    // free and returns null without calling the leaf, so the leaf's update count stays at 1.
    EXPECT_EQ(SndResourcePlayUpdate(Again, &Params, nullptr, nullptr), nullptr);
    EXPECT_EQ(SndGetPlaySlot(Again).Free, 1u);
    EXPECT_EQ(SndResourcePlayUpdate(Again, &Params, nullptr, nullptr), nullptr);
    EXPECT_EQ(Leaves.Last().Updates, 1) << "an ended slot is not updated";
}

// A transition player that records what it is asked.
std::vector<const _tdstBlockResourceMem*> GNextTaken;
// Only the address of this voice is used, as a non-null answer that lets a transition play keep
// its slot. No voice manager started it.
SndVoice GTransitionVoice;
SndVoice* RecordPlay(const _tdstBlockResourceMem*, const _tdstBlockResourceMem*, const _tdstBlockResourceMem* Next,
                     const _SoundParam*, const SndPlayRequest&, uint32_t)
{
    GNextTaken.push_back(Next);
    return &GTransitionVoice;
}
// The 1 returned here is what SndStreamResourceSetNextTransition passes back on success, while a
// request refused earlier returns 0 and adds nothing to GNextTaken.
int32_t RecordNext(SndVoice*, const _tdstBlockResourceMem* Next)
{
    GNextTaken.push_back(Next);
    return 1;
}
const SndTransitionPlayer GRecordingPlayer{RecordPlay, RecordNext};

TEST_F(SndResourcePlayTest, ANextTransitionMustBeLoadedAndKeepTheMultitrackChannel)
{
    // The list is global and outlives a test, so it is emptied before its size is used as a call
    // count.
    GNextTaken.clear();
    SndSetTransitionPlayer(&GRecordingPlayer);
    _tdstBlockResourceMem Multi = HandMade(0x20000061, SndResMultitrack);
    // Track words decide whether two multitracks may be joined: 2 and 2 match, 2 and 6 do not.
    Multi.Multitrack.TrackWord = 2;
    _tdstBlockResourceMem SameChannel = HandMade(0x20000062, SndResMultitrack);
    SameChannel.Multitrack.TrackWord = 2;
    _tdstBlockResourceMem OtherChannel = HandMade(0x20000063, SndResMultitrack);
    OtherChannel.Multitrack.TrackWord = 6;
    _tdstBlockResourceMem Unloaded = HandMade(0x20000064, SndResSample);
    Unloaded.Loaded = 0;
    const _SoundParam Params = FlatParams();

    const int32_t Slot = SndPlayTransition(nullptr, &Multi, nullptr, &Params, {}, 0);
    ASSERT_GE(Slot, 0);
    EXPECT_EQ(SndGetPlaySlot(Slot).Transition, 1u);
    ASSERT_EQ(GNextTaken.size(), 1u);
    // A start without a next resource still calls the player once, so the list begins with one
    // null entry and later calls are counted from there.
    EXPECT_EQ(GNextTaken[0], nullptr);

    EXPECT_EQ(SndStreamResourceSetNextTransition(Slot, &OtherChannel), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "next resource 0x20000063 does not have the same Multitrack Channel"));
    EXPECT_EQ(GNextTaken.size(), 1u) << "the voice keeps its next resource";
    EXPECT_EQ(SndGetPlaySlot(Slot).Resource, &OtherChannel) << "the slot takes the resource in every case";

    // The refused call above left OtherChannel in the slot. Without putting Multi back,
    // SameChannel would be compared as 2 against 6 and refused too.
    SndAssignPlaySlot(Slot, &GTransitionVoice, &Multi, 1);
    EXPECT_EQ(SndStreamResourceSetNextTransition(Slot, &SameChannel), 1);
    ASSERT_EQ(GNextTaken.size(), 2u);
    EXPECT_EQ(GNextTaken[1], &SameChannel);

    SndAssignPlaySlot(Slot, &GTransitionVoice, &Multi, 1);
    // The slot keeps the address of Multi, so changing its type here changes what the slot sees.
    // As a sample it has no channel to match, which leaves the missing load as the reason for the
    // refusal.
    Multi.Type = SndResSample;
    EXPECT_EQ(SndStreamResourceSetNextTransition(Slot, &Unloaded), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "SetNextTransition fails, next resource 0x20000064 is not loaded."));
    EXPECT_EQ(GNextTaken.size(), 2u);

    SndAssignPlaySlot(Slot, &GTransitionVoice, &Multi, 1);
    // A random resource in the slot cannot be continued by a transition, even though the next
    // resource offered is loaded and was accepted before.
    Multi.Type = SndResRandom;
    EXPECT_EQ(SndStreamResourceSetNextTransition(Slot, &SameChannel), 0);
    EXPECT_EQ(Reports.Count(SndErrInvalidResourceType), 1u);
    // The slot still points at resources local to this test, and TearDown stops slots after those
    // are gone. Emptying it here keeps that stop away from dead objects and from GTransitionVoice,
    // which no manager owns.
    SndAssignPlaySlot(Slot, nullptr, nullptr, 0);
}

TEST_F(SndResourcePlayTest, ATransitionAddsItsOwnersVolumeThenItsOwn)
{
    SndSetTransitionPlayer(nullptr);
    FLeafPlays Leaves(SndResSilence);
    // The numbers are picked so that the order of adding shows. Summed in one go, -40 - 60 + 6
    // would give -94; flooring after the owner's offset and then adding 6 gives -90.
    const _tdstBlockResourceMem Owner = HandMade(0x20000005, SndResTheme, -60 * SndRealOne);
    const _tdstBlockResourceMem First = HandMade(0x20000008, SndResSilence, 6 * SndRealOne);
    const _SoundParam Params = FlatParams(-40 * SndRealOne);
    // Without the theme tools a transition voice is the voice manager's play
    // of its first resource, which is not started here: no voice, no slot.
    EXPECT_EQ(SndPlayTransition(&Owner, &First, nullptr, &Params, {}, 0), -1);
    EXPECT_EQ(SndAllocPlaySlot(), 0);

    // Both are static for a reason: the lambda must convert to a plain function pointer, so it
    // cannot capture SeenVolume, and the play layer is given the address of Player.
    static SndReal SeenVolume;
    static const SndTransitionPlayer Player{[](const _tdstBlockResourceMem*, const _tdstBlockResourceMem*,
                                               const _tdstBlockResourceMem*, const _SoundParam* P,
                                               const SndPlayRequest&, uint32_t) -> SndVoice*
                                            {
                                                SeenVolume = P->Volume;
                                                return &GTransitionVoice;
                                            },
                                            nullptr};
    SndSetTransitionPlayer(&Player);
    const int32_t Slot = SndPlayTransition(&Owner, &First, nullptr, &Params, {}, 0);
    ASSERT_GE(Slot, 0);
    // -40 - 60 floors at -96 before the first resource's +6 is added.
    EXPECT_EQ(SeenVolume, -90 * SndRealOne);
    SndAssignPlaySlot(Slot, nullptr, nullptr, 0);
}

// ---- with the voice manager ---------------------------------------------------

class SndResourcePlayVoiceTest : public FVoiceFixture
{
protected:
    void SetUp() override
    {
        FVoiceFixture::SetUp();
        // The play layer starts the voice manager itself.
        g_SndVoiceManager.Shutdown();
        ASSERT_EQ(SndPlayLayerStart(nullptr), 0);
    }
    void TearDown() override
    {
        // Set-up is undone in reverse, so the play layer stops while the fixture beneath it still
        // stands.
        SndPlayLayerStop();
        FVoiceFixture::TearDown();
    }
    FReportRecorder Reports;
};

// Sums the squares of all samples in both channels, so the result is exactly 0 only when every
// sample is 0. Signs cannot cancel as they would in a plain sum.
double Energy(const std::vector<int16_t>& Pcm)
{
    double Sum = 0;
    for (int16_t Value : Pcm)
        Sum += double(Value) * Value;
    return Sum;
}

TEST_F(SndResourcePlayVoiceTest, ASamplePlaysAsAVoiceUntilItsDataEnds)
{
    FSampleSpec Spec;
    // 4410 samples at 44100 Hz last 100 ms. The voice is therefore still playing at the 50 ms
    // check and has run out by 150 ms.
    Spec.Pcm = Sine(44100, 441.0f, 12000.0f, 4410);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    ASSERT_EQ(Resource.Result, 0);
    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayResource(Resource.Mem(), -1, &Params, {});
    ASSERT_GE(Slot, 0);
    EXPECT_NE(SndGetPlaySlot(Slot).Play, nullptr);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 1);
    Renderer().Advance(50);
    EXPECT_GT(SndResourcePlayGetTime(Slot), 0.0f);
    EXPECT_GT(Energy(Renderer().TakePcm()), 1e9);
    // The PCM rendered up to the end is taken and dropped, so the last energy check sees only what
    // is rendered after the voice has ended.
    Renderer().Advance(100);
    (void)Renderer().TakePcm();
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0) << "the voice ended with its data";
    EXPECT_EQ(SndGetPlaySlot(Slot).Free, 1u);
    Renderer().Advance(20);
    EXPECT_EQ(Energy(Renderer().TakePcm()), 0.0);
}

TEST_F(SndResourcePlayVoiceTest, UnloadingStopsItsPlaysButNotItsTransitionVoices)
{
    FSampleSpec Spec;
    // A loop keeps both voices alive past the 100 ms of data, so a play that ends here was ended
    // by the unload or by a call, not by running out.
    Spec.Loop = true;
    Spec.Pcm = Sine(44100, 441.0f, 12000.0f, 4410);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    ASSERT_EQ(Resource.Result, 0);
    const _SoundParam Params = FlatParams();
    const int32_t Plain = SndPlayResource(Resource.Mem(), -1, &Params, {});
    const int32_t Transition = SndPlayTransition(nullptr, Resource.Mem(), nullptr, &Params, {}, 0);
    ASSERT_GE(Plain, 0);
    ASSERT_GE(Transition, 0);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 2u);

    SND_fn_vStopBeforeUnLoadResSnd(Resource.Mem());
    EXPECT_TRUE(Reports.Has(SndErrWarning, "WARNING: Resource 0x20000001 needed to be stopped"));
    // The stop for the unload makes the plain play's slot inactive, and the query that follows
    // reports its end. The transition slot holds the same resource and must stay active.
    EXPECT_EQ(SndGetPlaySlot(Plain).Active, 0u);
    EXPECT_EQ(SndGetPlaySlot(Transition).Active, 1u);
    EXPECT_EQ(SndResourcePlayQuery(Plain, SndMarkerRequest{}), 0);
    Renderer().Advance(30);
    EXPECT_GT(Energy(Renderer().TakePcm()), 1e9) << "the transition voice plays on";
    EXPECT_GT(SndStreamResourceGetPosition(Transition), 0.0f);
    SndStreamResourcePause(Transition);
    EXPECT_EQ(SndGetPlaySlot(Transition).Paused, 1u);
    SndStreamResourceResume(Transition);
    EXPECT_NE(SndStreamResourceUpdateParameters(Transition, &Params, nullptr), nullptr);
    // Finishing returns 0 and frees the slot at once, so the position asked next has no play
    // behind it and reads -1.
    EXPECT_EQ(SndStreamResourceFinish(Transition), 0);
    EXPECT_EQ(SndGetPlaySlot(Transition).Free, 1u);
    EXPECT_EQ(SndStreamResourceGetPosition(Transition), -1.0f);
}

} // namespace

namespace
{

TEST_F(SndResourcePlayVoiceTest, ATransitionVoiceJoinsItsResourcesOnTheSample)
{
    // Three steady levels of 50 ms each: the first two given at the start,
    // the third queued while the voice plays.
    FSampleSpec First, Second, Third;
    // 2205 samples at 44100 Hz are 50 ms. Steady levels that differ from each other and from 0
    // make every join visible as a change of value.
    First.Pcm.assign(2205, 1000);
    Second.Id = First.Id + 1;
    Second.Pcm.assign(2205, 3000);
    Third.Id = First.Id + 2;
    Third.Pcm.assign(2205, 2000);
    FLoadedResource A(BuildSampleRecord(First)), B(BuildSampleRecord(Second)), C(BuildSampleRecord(Third));
    ASSERT_EQ(A.Result + B.Result + C.Result, 0);
    const _SoundParam Params = FlatParams();
    const int32_t Slot = SndPlayTransition(nullptr, A.Mem(), B.Mem(), &Params, {}, 0);
    ASSERT_GE(Slot, 0);
    // The voice is fetched while the slot is held, because the transition count is asked of the
    // voice and not of the slot.
    auto* Voice = static_cast<SndVoice*>(SndGetPlaySlot(Slot).Play);
    ASSERT_NE(Voice, nullptr);
    EXPECT_EQ(SndVmTransitionCount(Voice), 0);
    // At 60 ms the first resource has ended, at 50 ms, and the second is playing until 100 ms. The
    // place for a next resource is free again, and the third arrives 40 ms before it is needed.
    Renderer().Advance(60);
    EXPECT_EQ(SndStreamResourceSetNextTransition(Slot, C.Mem()), 1);
    Renderer().Advance(140);
    const std::vector<int16_t> Pcm = Renderer().TakePcm();
    EXPECT_EQ(SndVmTransitionCount(Voice), 2);

    // The left channel as runs of one level: silence only before and after.
    std::vector<std::pair<int16_t, size_t>> Runs;
    // Samples are interleaved in pairs, so frame n has its left sample at index 2n.
    for (size_t Frame = 0; Frame < Pcm.size() / 2; ++Frame)
    {
        if (Runs.empty() || Runs.back().first != Pcm[2 * Frame])
            Runs.emplace_back(Pcm[2 * Frame], 0);
        // A new run is added with length 0 and counted here like any other, so its first frame is
        // not counted twice.
        ++Runs.back().second;
    }
    // Only zero runs at the two ends are removed. A gap between two resources would remain as a
    // zero run of its own and make the count more than 3.
    while (!Runs.empty() && Runs.front().first == 0)
        Runs.erase(Runs.begin());
    while (!Runs.empty() && Runs.back().first == 0)
        Runs.pop_back();
    ASSERT_EQ(Runs.size(), 3u);
    const int16_t Levels[3] = {Runs[0].first, Runs[1].first, Runs[2].first};
    EXPECT_NEAR(Levels[0], 1000, 2);
    EXPECT_NEAR(Levels[1], 3000, 4);
    EXPECT_NEAR(Levels[2], 2000, 3);
    // The length must match exactly, since one sample lost or repeated at a join would give 2204
    // or 2206.
    for (const auto& Run : Runs)
        EXPECT_EQ(Run.second, 2205u);
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0) << "the voice ended after its last resource";
}

} // namespace
