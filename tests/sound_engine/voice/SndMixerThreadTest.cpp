// The game thread plays, updates, pauses and stops voices while the
// renderer's mixer thread pulls the mix graph: every voice, tool and node
// call meets the other thread only under the tool lock (this test also runs
// under ThreadSanitizer).

#include "sound_engine/voice/VoiceTestSupport.h"

#include <atomic>
#include <vector>

namespace
{

using namespace SndTest;

std::atomic<int> GNotified{0};
void Count(uintptr_t)
{
    ++GNotified;
}

class SndMixerThreadTest : public FVoiceFixture
{
};

TEST_F(SndMixerThreadTest, TheGameThreadDrivesVoicesAgainstTheMixerThread)
{
    FSampleSpec Spec;
    Spec.Rate = 22050;
    Spec.Pcm = Sine(22050, 440.0f, 6000.0f, 2205);
    FLoadedResource Short(BuildSampleRecord(Spec));
    Spec.Loop = true;
    Spec.LoopStart = 1000;
    FLoadedResource Looping(BuildSampleRecord(Spec));
    ASSERT_EQ(Short.Result, 0);
    ASSERT_EQ(Looping.Result, 0);
    Renderer().StartMixerThread();
    // The counter is global, so it is cleared here to let a repeated run in the same process count
    // from 0 again.
    GNotified = 0;
    std::vector<SndVoice*> Voices;
    _SoundParam Params = FlatParams();
    for (int Frame = 0; Frame < 60; ++Frame)
    {
        Renderer().PostPasses(2);
        // Frames 0, 3, 6 and so on start the looping sample, the others the 100 ms one, so some
        // voices end by themselves while others must be stopped.
        if (SndVoice* Voice = g_SndVoiceManager.Play(Frame % 3 ? Short.Mem() : Looping.Mem(), &Params, 0, 0, nullptr))
            Voices.push_back(Voice);
        Params.Pan = uint8_t((Frame * 7) % 129);
        for (size_t Index = 0; Index < Voices.size();)
        {
            SndVoice* Voice = Voices[Index];
            const bool Alive = Frame % 4 == 0 ? g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}) != 0
                                              : g_SndVoiceManager.Update(Voice, &Params, nullptr) != 0;
            // A voice that has ended is dropped before any further call uses its pointer. Erasing
            // moves the next voice into this index, so the index is not advanced.
            if (!Alive)
            {
                Voices.erase(Voices.begin() + long(Index));
                continue;
            }
            // Voices paused at frame 5 resume at frame 7, so updates and time queries also reach
            // paused voices.
            if (Frame % 5 == 0)
                g_SndVoiceManager.Pause(Voice);
            if (Frame % 5 == 2)
                g_SndVoiceManager.Resume(Voice);
            g_SndVoiceManager.GetPlayTime(Voice);
            ++Index;
        }
        SndNotifyQueue::Push(&Count, uintptr_t(Frame));
        SndVmFrameUpdate();
        if (Voices.size() > 6)
        {
            g_SndVoiceManager.Stop(Voices.front());
            Voices.erase(Voices.begin());
        }
    }
    Renderer().WaitIdle();
    for (SndVoice* Voice : Voices)
        g_SndVoiceManager.Stop(Voice);
    Renderer().PostPasses(1);
    Renderer().WaitIdle();
    EXPECT_EQ(GNotified.load(), 60);
    // Two passes for each of the 60 frames and one after the final stops make 121 passes of 441
    // frames.
    EXPECT_EQ(Renderer().PcmFrames(), 121u * 441);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

} // namespace
