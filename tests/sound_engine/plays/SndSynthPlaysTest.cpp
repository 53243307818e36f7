/*
 * Plays synth impacts, rollings and scrapings through the real voice manager and checks how they
 * share voices. Plays started with the same key form one group with one voice, and another key
 * gets its own. Much of the checking is done by counting plays, groups and voices after each step,
 * since a leak in any of them shows there. Some calls free the play record they are given, so the
 * order of the checks on a record matters. The last test reaches the same plays from the event
 * engine, through the callbacks of an object type.
 */
#include "sound_engine/plays/SndSynthPlays.h"
#include "sound_engine/events/EventTestSupport.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using namespace SndTest;

class SndSynthPlaysTest : public FVoiceFixture
{
protected:
    void SetUp() override
    {
        FVoiceFixture::SetUp();
        // SndPlayLayerStart brings up the voice manager itself, so the one started by the base
        // fixture is shut down first.
        g_SndVoiceManager.Shutdown();
        ASSERT_EQ(SndPlayLayerStart(nullptr), 0);
        Resource = std::make_unique<FLoadedResource>(BuildSynthRecord(Spec()));
        ASSERT_EQ(Resource->Result, 0);
    }
    // Tests may leave plays running, and stopping the layer has to end them; the two counts check
    // that it did. The resource is released only afterwards, because live plays still use it, and
    // the base fixture goes last.
    void TearDown() override
    {
        SndPlayLayerStop();
        EXPECT_EQ(SndSynthPlayCount(), 0u);
        EXPECT_EQ(SndSynthGroupCount(), 0u);
        Resource.reset();
        FVoiceFixture::TearDown();
    }
    static FSynthSpec Spec()
    {
        FSynthSpec Spec;
        // The entry for surface -1 is the fallback for surfaces not listed, and the helper below
        // asks for surface 5, which is listed. RefusedRequestsLeaveNoPlay drops the fallback to
        // see a request fail.
        Spec.Surfaces = {{-1, 0x10000}, {5, 0x10000}};
        return Spec;
    }
    SndSynthPlayRecord* Play(uint32_t Key, int32_t Kind, float ForceOrSpeed = 8.0f)
    {
        const _SoundParam Params = FlatParams();
        return SndSynthPlay(Key, Resource->Mem(), &Params, SndSynthRequest{Kind, 5, -1, ForceOrSpeed});
    }

    FReportRecorder Reports;
    std::unique_ptr<FLoadedResource> Resource;
};

TEST_F(SndSynthPlaysTest, AnObjectsComponentsShareOneVoice)
{
    SndSynthPlayRecord* Impact = Play(7, SndSynthImpact);
    ASSERT_NE(Impact, nullptr);
    SndSynthPlayRecord* Rolling = Play(7, SndSynthRolling, 2.0f);
    ASSERT_NE(Rolling, nullptr);
    EXPECT_EQ(Impact->Voice, Rolling->Voice);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
    EXPECT_EQ(SndSynthGroupCount(), 1u);
    SndSynthPlayRecord* Other = Play(8, SndSynthImpact);
    ASSERT_NE(Other, nullptr);
    EXPECT_NE(Other->Voice, Impact->Voice) << "another object has its own voice";
    EXPECT_EQ(SndSynthGroupCount(), 2u);

    Renderer().Advance(30);
    std::vector<int16_t> Pcm = Renderer().TakePcm();
    // This peak is taken before any stop, so it shows that sharing a voice did not silence the
    // impacts.
    EXPECT_GT(*std::max_element(Pcm.begin(), Pcm.end()), 1000) << "the impacts sound";

    // Stopping the impact while the rolling lives keeps the voice.
    EXPECT_EQ(SndSynthStop(Impact), 1) << "the impact still rings";
    EXPECT_EQ(SndSynthGetTime(Rolling, SndSynthRolling), -1.0f);
    // The rolling still takes new values after the impact it shares a voice with was told to stop.
    EXPECT_EQ(SndSynthUpdateComponent(Rolling, SndSynthRequest{SndSynthRolling, 5, -1, 3.0f}), 1);
    // One voice belongs to key 7 and one to key 8.
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 2u);
}

TEST_F(SndSynthPlaysTest, ASecondImpactOnAKeyReusesItsVoiceAndFinishesTheFirst)
{
    SndSynthPlayRecord* First = Play(3, SndSynthImpact);
    ASSERT_NE(First, nullptr);
    SndVoice* Voice = First->Voice;
    SndSynthPlayRecord* Second = Play(3, SndSynthImpact);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->Voice, Voice);
    // The second impact marks the first as finished at once, without waiting for it to ring out.
    // The record still exists at this point and can be read.
    EXPECT_EQ(SndSynthIsFinished(First), 1u);
    EXPECT_EQ(SndSynthIsFinished(Second), 0u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
    // A positive answer also frees the record, so First must not be used after this line. The play
    // count drops from 2 to 1.
    EXPECT_EQ(SndSynthIsOver(First), 1) << "a finished play is over and freed";
    EXPECT_EQ(SndSynthPlayCount(), 1u);
}

TEST_F(SndSynthPlaysTest, StoppingTheLastPlayOfAKeyStopsItsVoiceAndFreesItsGroup)
{
    SndSynthPlayRecord* Rolling = Play(4, SndSynthRolling, 2.0f);
    ASSERT_NE(Rolling, nullptr);
    EXPECT_EQ(SndSynthStop(Rolling), 1) << "the only live play of its group is kept";
    // Unlike the ordinary stop above, which returned 1 and kept the play, this one ends it at
    // once. The record, its voice and its group are gone afterwards, so Rolling is no longer
    // valid.
    SndSynthStopNow(Rolling);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
    EXPECT_EQ(SndSynthPlayCount(), 0u);
    EXPECT_EQ(SndSynthGroupCount(), 0u);

    // An impact left to ring out is over once its voice ends.
    SndSynthPlayRecord* Impact = Play(4, SndSynthImpact);
    ASSERT_NE(Impact, nullptr);
    EXPECT_EQ(SndSynthIsOver(Impact), 0);
    // Three seconds are rendered so that the impact can die away by itself. The play is removed by
    // the IsOver call that follows, which also clears its group.
    Renderer().Advance(3000);
    (void)Renderer().TakePcm();
    EXPECT_EQ(SndSynthIsOver(Impact), 1);
    EXPECT_EQ(SndSynthGroupCount(), 0u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

TEST_F(SndSynthPlaysTest, ReleasingAComponentEndsItsPlayWhenNothingElseSounds)
{
    SndSynthPlayRecord* Scraping = Play(9, SndSynthScraping, 4.0f);
    ASSERT_NE(Scraping, nullptr);
    SndSynthPlayRecord* Rolling = Play(9, SndSynthRolling, 4.0f);
    ASSERT_NE(Rolling, nullptr);
    // The released record stays allocated while the rolling keeps the shared voice busy, which is
    // why its Released field can still be read on the next line.
    EXPECT_EQ(SndSynthRelease(Scraping), 1) << "the rolling still sounds";
    EXPECT_EQ(Scraping->Released, 1u);
    SndSynthPause(Rolling);
    SndSynthResume(Rolling);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
}

TEST_F(SndSynthPlaysTest, RefusedRequestsLeaveNoPlay)
{
    const _SoundParam Params = FlatParams();
    FSynthSpec NoDefault = Spec();
    // With surface 5 alone in the table, the request for surface 99 finds neither its own entry
    // nor the -1 fallback.
    NoDefault.Surfaces = {{5, 0x10000}};
    FLoadedResource Strict(BuildSynthRecord(NoDefault));
    EXPECT_EQ(SndSynthPlay(1, Strict.Mem(), &Params, SndSynthRequest{SndSynthImpact, 99, -1, 5.0f}), nullptr);
    // Here the surface is fine and the kind, 7, is what gets the request refused.
    EXPECT_EQ(SndSynthPlay(1, Resource->Mem(), &Params, SndSynthRequest{7, 5, -1, 5.0f}), nullptr);
    EXPECT_EQ(SndSynthPlayCount(), 0u);
    EXPECT_EQ(SndSynthGroupCount(), 0u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

TEST_F(SndSynthPlaysTest, UnloadingASynthResourceStopsEachOfItsPlaysWithAWarning)
{
    ASSERT_NE(Play(1, SndSynthImpact), nullptr);
    ASSERT_NE(Play(1, SndSynthRolling, 2.0f), nullptr);
    ASSERT_NE(Play(2, SndSynthScraping, 2.0f), nullptr);
    SND_fn_vStopBeforeUnLoadResSnd(Resource->Mem());
    // Key 1 has two plays on one voice and key 2 has one play, so three warnings mean one for each
    // play; one for each voice would give two.
    EXPECT_EQ(Reports.Count(SndErrWarning), 3u);
    EXPECT_EQ(SndSynthPlayCount(), 0u);
    EXPECT_EQ(SndSynthGroupCount(), 0u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

} // namespace

namespace
{
// Tells how often the engine asked for rolling values, which separates the call at the start from
// the one in the frame pass.
int32_t GRollingCalls = 0;
// Fills in the request the engine will play and returns 1 to accept it. The object pointer is
// ignored, so every object gets the same impact.
intptr_t GameImpact(void*, SndSynthRequest* Values)
{
    *Values = SndSynthRequest{SndSynthImpact, 5, -1, 8.0f};
    return 1;
}
intptr_t GameRolling(void*, SndSynthRequest* Values)
{
    ++GRollingCalls;
    *Values = SndSynthRequest{SndSynthRolling, 5, -1, 2.0f};
    return 1;
}
} // namespace

// Synth events reach the synth plays through their object type's callbacks:
// an object's impact and rolling share its voice, the frame pass asks the
// rolling callback again, and an end of rolling releases the component.
TEST_F(SndSynthPlaysTest, SynthEventsPlayThroughTheirObjectTypesCallbacks)
{
    SndEventEngine::Reset(true);
    FEventTable Events;
    _SND_tdstBlockEvent& Event = Events.Sound(1, Resource->Mem());
    Events.SetWord(Event, 80, 1); // synth
    // Only the address is used, as the identity that ties the two events to one key.
    int32_t Object = 0;
    const int32_t Type = SndEventEngine::RegisterObjectType(SndObjectTypeCallbacks{}, nullptr);
    SndEventEngine::SetObjectTypeSynthCallbacks(Type, GameImpact, GameRolling, nullptr);
    GRollingCalls = 0;

    // The fifth argument selects what the event does: 1 starts an impact, 2 a rolling, and 4
    // further down ends the rolling.
    const int32_t Impact = SndEventEngine::PlayObjectEventFull(&Object, Type, 1, 0, 1, 0.f, 0);
    ASSERT_GT(Impact, 0);
    const int32_t Rolling = SndEventEngine::PlayObjectEventFull(&Object, Type, 1, 0, 2, 0.f, 0);
    ASSERT_GT(Rolling, 0);
    EXPECT_EQ(GRollingCalls, 1);
    EXPECT_EQ(SndSynthPlayCount(), 2u);
    EXPECT_EQ(SndSynthGroupCount(), 1u) << "one key for the object's synth plays";
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 1u);
    Renderer().Advance(30);
    std::vector<int16_t> Pcm = Renderer().TakePcm();
    EXPECT_GT(*std::max_element(Pcm.begin(), Pcm.end()), 1000) << "the impact sounds";

    SndEventEngine::Synchronize();
    EXPECT_EQ(GRollingCalls, 2) << "the frame pass feeds the rolling its new values";
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Rolling));
    // The end of rolling succeeds without an instance of its own.
    EXPECT_GT(SndEventEngine::PlayObjectEventFull(&Object, Type, 1, 0, 4, 0.f, 0), 0);
    // Both instances are still counted: the end of rolling added none and did not remove the
    // rolling's own.
    EXPECT_EQ(SndEventEngine::InstanceCount(), 2);
    SndEventEngine::StopObjectEventsNow(&Object, Type);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
    EXPECT_EQ(SndSynthPlayCount(), 0u);
    // The engine is reset while Events and Object are still in scope and before TearDown stops the
    // play layer beneath it.
    SndEventEngine::Reset(false);
}
