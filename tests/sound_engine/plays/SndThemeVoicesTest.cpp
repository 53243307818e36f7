/*
 * Plays two multitrack parts back to back as one theme voice and checks the rendered PCM at each
 * stage. The parts are queued through the table from SndThemeVoiceOps(), and each
 * Renderer().Advance() call is followed by TakePcm(), so a check sees just the span since the one
 * before. Steady levels make the sum of the tracks readable as a plain number.
 */
#include "sound_engine/plays/SndThemeVoices.h"

#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/streams/SndPartSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using namespace SndTest;

class SndThemeVoicesTest : public FVoiceFixture
{
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT leaves the test early, so a voice still playing is stopped
        // before the base fixture shuts down.
        SndStopThemeVoices();
        FVoiceFixture::TearDown();
    }
};

FPlayableTrack Track(std::vector<int16_t> Pcm)
{
    FPlayableTrack Made;
    Made.Track.Frequency = 44100;
    Made.Track.Routing = 3;
    Made.Pcm = std::move(Pcm);
    return Made;
}

int32_t PeakOf(const std::vector<int16_t>& Pcm, size_t From, size_t To)
{
    int32_t Peak = 0;
    for (size_t Index = From; Index < To && Index < Pcm.size(); ++Index)
        Peak = std::max(Peak, std::abs(int32_t(Pcm[Index])));
    return Peak;
}

} // namespace

TEST_F(SndThemeVoicesTest, PartsJoinOnTheSampleInTheSoftwareMixAndTracksMute)
{
    // Two multitrack parts of two tracks each: a steady level on track 0
    // and a louder one on track 1.
    const std::vector<int16_t> Quiet(4410, 1000), Loud(4410, 3000);
    FLoadedResource First(BuildPlayableMultitrack(0x20000201, false, {Track(Quiet), Track(Loud)}, 9));
    FLoadedResource Second(BuildPlayableMultitrack(0x20000202, false, {Track(Quiet), Track(Loud)}, 9));
    ASSERT_EQ(First.Result, 0);
    ASSERT_EQ(Second.Result, 0);
    const SndTransitionVoiceOps& Ops = SndThemeVoiceOps();
    const _SoundParam Params = FlatParams();
    const int32_t Voice = Ops.Play(First.Mem(), &Params, 0);
    ASSERT_NE(Voice, -1);
    EXPECT_EQ(SndThemeVoiceCount(), 1u);
    EXPECT_EQ(Ops.SetNextTransition(Voice, Second.Mem()), 1);

    // The first 50 ms: both tracks; then track 1 is muted at once.
    Renderer().Advance(50);
    std::vector<int16_t> Pcm = Renderer().TakePcm();
    ASSERT_FALSE(Pcm.empty());
    EXPECT_NEAR(Pcm[Pcm.size() / 2], 4000, 2);
    Ops.SetTrackLevel(Voice, 1, -(96 << 16), 0.0f);
    Renderer().Advance(30);
    Pcm = Renderer().TakePcm();
    EXPECT_NEAR(Pcm[Pcm.size() - 2], 1000, 2) << "track 1 is muted";
    // The second part follows without a silent frame between them.
    Renderer().Advance(100);
    Pcm = Renderer().TakePcm();
    size_t Silent = 0, Longest = 0;
    for (size_t Index = 0; Index < Pcm.size() / 2; ++Index)
    {
        Silent = Pcm[2 * Index] == 0 ? Silent + 1 : 0;
        Longest = std::max(Longest, Silent);
    }
    EXPECT_EQ(Longest, 0u);
    // Only 1000 + 3000 exceeds 3500, so the mute set during the first part did not carry over.
    EXPECT_GT(PeakOf(Pcm, Pcm.size() - 200, Pcm.size()), 3500) << "the new part has both tracks";
    // Without a next part the voice ends after its part.
    Renderer().Advance(120);
    EXPECT_EQ(PeakOf(Renderer().TakePcm(), 0, ~size_t(0)) > 0, true);
    Renderer().Advance(20);
    EXPECT_EQ(PeakOf(Renderer().TakePcm(), 0, ~size_t(0)), 0);
    Ops.Frame();
    EXPECT_EQ(SndThemeVoiceCount(), 0u);
    EXPECT_EQ(Ops.Continue(Voice, &Params), 0);
}
