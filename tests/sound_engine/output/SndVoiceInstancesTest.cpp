// Voice instances on attack/loop pairs, and the buffer cache.

#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/output/SndVoiceInstances.h"

using namespace SndTest;

namespace
{

// Follows voices through their life on buffer pairs: creation prepares a voice, the renderer's
// update starts it, and advancing the sound object by frames moves its play cursor. A pair holds
// an attack buffer, a loop buffer or both, and a looping voice passes from the first to the
// second. When a voice is released, its pair goes back to the resource that prepared it or into
// the renderer's cache, where the next voice of that resource finds it. The cache's own eviction
// rules are tested on bare pairs without sound.
class SndVoiceInstancesTest : public FOutputFixture
{
protected:
    void SetUp() override
    {
        FOutputFixture::SetUp();
        MakeRenderer();
    }
    SndRendererResource Resource(const std::vector<uint8_t>& Data, bool Loop, uint32_t Start, uint32_t End)
    {
        SndRendererResource R;
        // Only the pointer is kept here, so the caller's vector must outlive the resource.
        R.Sound.Data = Data.data();
        R.Sound.Size = uint32_t(Data.size());
        R.Sound.Loop = Loop;
        R.Sound.LoopStart = Start;
        R.Sound.LoopEnd = End;
        // At 44,100 frames a second this is 2 bytes a frame, the factor between the frames given
        // to Advance and the byte positions expected.
        R.Sound.BytesPerSecond = 88200;
        R.BaseRate = 44100;
        return R;
    }
    // A failed assertion here leaves only this helper; the test that called it carries on.
    void Advance(uint32_t Frames) { ASSERT_EQ(RDSound3D::GetDSObject()->Advance(Frames), ds8::DS_OK); }
};

std::vector<uint8_t> Bytes(size_t Count)
{
    std::vector<uint8_t> Out(Count);
    for (size_t I = 0; I < Count; ++I)
        Out[I] = uint8_t(I * 13 + 1);
    return Out;
}

} // namespace

TEST_F(SndVoiceInstancesTest, AttackHandsOverToTheLoopAtTheBytePastTheAttack)
{
    const auto Data = Bytes(88200);
    SndRendererResource R = Resource(Data, true, 20000, 80000);
    _SoundParam Params;
    SndVoiceInstance* Voice = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    ASSERT_NE(Voice, nullptr);
    EXPECT_EQ(Voice->State, SndVoiceInstance::Prepared);
    Renderer->Update();
    ASSERT_EQ(Voice->State, SndVoiceInstance::Playing);
    // 10,500 frames = 21,000 bytes: 1,000 bytes past the attack.
    Advance(10500);
    SndHandOverAttackBuffers(*Renderer);
    EXPECT_TRUE(Voice->LoopPhase);
    EXPECT_EQ(Voice->State, SndVoiceInstance::Playing);
    uint32_t Play = 0;
    Voice->Pair->Loop->Buffer->GetCurrentPosition(&Play, nullptr);
    // The loop starts at the overshoot instead of 0, so a late handover does not delay the sound
    // by 1,000 bytes.
    EXPECT_EQ(Play, 1000u);
    EXPECT_FALSE(Voice->Pair->Attack->IsPlaying());
    // In the loop the position counts the attack.
    EXPECT_NEAR(SndGetInstancePosition(Voice), 21000.0f / 88200.0f, 1e-4f);
    // Pause keeps the seconds; resume goes on from the stopped cursor.
    SndPauseInstance(Voice);
    Advance(1000);
    EXPECT_NEAR(SndGetInstancePosition(Voice), 21000.0f / 88200.0f, 1e-4f);
    SndResumeInstance(*Renderer, Voice);
    Voice->Pair->Loop->Buffer->GetCurrentPosition(&Play, nullptr);
    EXPECT_EQ(Play, 1000u);
    // A looping voice is never finished.
    EXPECT_EQ(SndReleaseIfFinished(*Renderer, Voice), 1);
    SndStopAndRelease(*Renderer, Voice);
    EXPECT_EQ(Renderer->Instances(), nullptr);
    EXPECT_EQ(Renderer->Cache()->Count(), 1u);
}

TEST_F(SndVoiceInstancesTest, LoopWithoutAttackLoopsFromTheStartAndNeverFinishes)
{
    const auto Data = Bytes(8820);
    SndRendererResource R = Resource(Data, true, 0, 8820);
    _SoundParam Params;
    SndVoiceInstance* Voice = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    ASSERT_NE(Voice, nullptr);
    // A loop start of 0 leaves nothing to play before the loop, so the voice is in its loop phase
    // from creation.
    EXPECT_EQ(Voice->Pair->Attack, nullptr);
    EXPECT_TRUE(Voice->LoopPhase);
    Renderer->Update();
    // One second is ten times round the 8,820-byte loop.
    Advance(44100);
    uint32_t Status = 0;
    Voice->Pair->Loop->Buffer->GetStatus(Status);
    EXPECT_TRUE(Status & ds8::DSBSTATUS_LOOPING);
    EXPECT_EQ(SndReleaseIfFinished(*Renderer, Voice), 1);
    SndStopAndRelease(*Renderer, Voice);
}

TEST_F(SndVoiceInstancesTest, OneShotVoiceIsReleasedWhenItEnds)
{
    const auto Data = Bytes(4410);
    SndRendererResource R = Resource(Data, false, 0, 0);
    _SoundParam Params;
    SndVoiceInstance* Voice = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    ASSERT_NE(Voice, nullptr);
    Renderer->Update();
    Advance(1000);
    // The data lasts 2,205 frames, so after 1,000 the voice is still held and the call returns 1.
    EXPECT_EQ(SndReleaseIfFinished(*Renderer, Voice), 1);
    Advance(2000);
    // The position stops at the full length, 0.05 s, although 3,000 frames have passed. It has to
    // be read before the next call, which releases the voice.
    EXPECT_NEAR(SndGetInstancePosition(Voice), 4410.0f / 88200.0f, 1e-5f);
    EXPECT_EQ(SndReleaseIfFinished(*Renderer, Voice), 0);
    EXPECT_EQ(Renderer->Cache()->Count(), 1u);
    // The next voice of the resource takes the cached pair.
    SndVoiceInstance* Again = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(Renderer->Cache()->Count(), 0u);
    SndStopAndRelease(*Renderer, Again);
}

TEST_F(SndVoiceInstancesTest, CacheEvictsTheOldestPairsOnlyAsFarAsNeeded)
{
    SndBufferCache Cache(10000);
    std::vector<SndRendererResource> Owners(6);
    auto Pair = [&](int Index, uint32_t Size) {
        auto* Made = new SndBufferPair;
        Made->Size = Size;
        // The cache finds pairs by the address of their resource, so Owners keeps its size for the
        // whole test.
        Made->Resource = &Owners[size_t(Index)];
        return Made;
    };
    Cache.Put(Pair(0, 3000), 1);
    Cache.Put(Pair(1, 3000), 2);
    Cache.Put(Pair(2, 3000), 3);
    EXPECT_EQ(Cache.Used(), 9000u);
    // 2,000 more: only the oldest goes.
    Cache.Put(Pair(3, 2000), 4);
    // 9,000 + 2,000 is 1,000 over the capacity; dropping the 3,000 of pair 0 leaves 8,000.
    EXPECT_EQ(Cache.Count(), 3u);
    EXPECT_EQ(Cache.Used(), 8000u);
    EXPECT_EQ(Cache.Take(&Owners[0]), nullptr);
    // Newest first, by stamp.
    EXPECT_EQ(Cache.At(0)->Resource, &Owners[3]);
    EXPECT_EQ(Cache.At(2)->Resource, &Owners[1]);
    // 5,000 into 2,000 free: the oldest goes, which frees enough.
    Cache.Put(Pair(4, 5000), 5);
    EXPECT_EQ(Cache.Count(), 3u);
    // 8,000 - 3,000 + 5,000 fills the cache exactly, which is allowed, as is a pair of exactly
    // half the capacity.
    EXPECT_EQ(Cache.Used(), 10000u);
    EXPECT_EQ(Cache.At(2)->Resource, &Owners[2]);
    // Larger than half the capacity: destroyed, the cache untouched.
    Cache.Put(Pair(5, 5001), 6);
    EXPECT_EQ(Cache.Count(), 3u);
    SndBufferPair* Taken = Cache.Take(&Owners[4]);
    ASSERT_NE(Taken, nullptr);
    EXPECT_EQ(Cache.Used(), 5000u);
    // Take hands the pair over to the caller, who must delete it.
    delete Taken;
}

TEST_F(SndVoiceInstancesTest, PreparedPairsServeTheirResourceFirst)
{
    const auto Data = Bytes(4410);
    SndRendererResource R = Resource(Data, false, 0, 0);
    ASSERT_TRUE(SndPrepareResourcePairs(*Renderer, R, 2));
    _SoundParam Params;
    SndVoiceInstance* A = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    SndVoiceInstance* B = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    SndVoiceInstance* C = SndCreateVoiceInstance(*Renderer, &R, Params, 0);
    ASSERT_TRUE(A && B && C);
    EXPECT_EQ(A->Pair, R.Prepared[0]);
    EXPECT_EQ(B->Pair, R.Prepared[1]);
    // Both prepared pairs are busy, so the third voice gets a pair of its own, and an Owner of 0
    // marks it as not belonging to the resource.
    EXPECT_EQ(C->Pair->Owner, 0u);
    SndStopAndRelease(*Renderer, A);
    SndStopAndRelease(*Renderer, B);
    SndStopAndRelease(*Renderer, C);
    EXPECT_EQ(R.Prepared[0]->InUse, 0u);
    EXPECT_EQ(Renderer->Cache()->Count(), 1u); // only the pair it made went to the cache
    SndReleaseResourcePairs(*Renderer, R);
    // Releasing the resource's pairs also empties the cache of the pair made for it.
    EXPECT_EQ(Renderer->Cache()->Count(), 0u);
}
