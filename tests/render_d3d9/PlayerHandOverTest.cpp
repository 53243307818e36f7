// The hand-over of the device to and from a screen player thread: a fake
// player answers the device's requests as a real one does, and records what
// it was asked in order.

#include "D3DDeviceFixture.h"

#include "render_base/device/ScreenPlayerLink.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace d3d9test;

namespace
{
// Plays the far side of a FScreenPlayerLink on its own thread: it waits for a request, records it
// and answers with the state that request leads to. The device tests point GScreenPlayerLink at
// the fake's link just for the device call, wait for a stable state, then compare the recorded
// order. The link's own rules are tested without the thread, the test giving the answer itself.
class FFakePlayer
{
public:
    FFakePlayer()
    {
        // Set before the thread starts, because a stopped link refuses requests.
        Link.SetState(FScreenPlayerLink::StatePlaying);
        Thread = std::thread([this] { Run(); });
    }
    ~FFakePlayer()
    {
        // Run sees the flag once its current wait returns. Joining here ends the thread before the
        // members it uses are destroyed.
        Stop = true;
        Thread.join();
    }
    // Returns a copy made under the lock, so a test can walk it while the thread may still append.
    std::vector<int32_t> Requests()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Seen;
    }

    FScreenPlayerLink Link;

private:
    void Run()
    {
        while (!Stop)
        {
            const int32_t State = Link.WaitForRequest(20);
            if (State <= FScreenPlayerLink::StateStopped)
                continue;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                // Recorded before the answer goes out, so a caller that has seen the answer also
                // finds the request in the list.
                Seen.push_back(State);
            }
            switch (State)
            {
            case FScreenPlayerLink::StatePauseRequested:
            // A release ends in the paused state just as a pause does; a new device, like a
            // resume, ends in playing.
            case FScreenPlayerLink::StateReleaseRequested: Link.Answer(FScreenPlayerLink::StatePaused); break;
            case FScreenPlayerLink::StateResumeRequested:
            case FScreenPlayerLink::StateNewDevice: Link.Answer(FScreenPlayerLink::StatePlaying); break;
            default: break;
            }
        }
    }

    std::atomic<bool> Stop{false};
    std::mutex Lock;
    std::vector<int32_t> Seen;
    std::thread Thread;
};
} // namespace

TEST(ScreenPlayerLink, RequestsHoldOnlyFromTheirState)
{
    FScreenPlayerLink Link;
    EXPECT_FALSE(Link.RequestPlayerPause()) << "stopped";
    Link.SetState(FScreenPlayerLink::StatePlaying);
    EXPECT_FALSE(Link.RequestPlayerResume());
    // The link's address merely serves as a recognisable pointer to compare later. The hand-over
    // is refused while playing and accepted once the release has been answered.
    EXPECT_FALSE(Link.HandPlayerNewDevice(&Link));
    EXPECT_TRUE(Link.RequestPlayerDeviceRelease());
    EXPECT_EQ(Link.GetState(), FScreenPlayerLink::StateReleaseRequested);
    EXPECT_FALSE(Link.RequestPlayerPause()) << "a request is pending";
    Link.Answer(FScreenPlayerLink::StatePaused);
    EXPECT_TRUE(Link.HandPlayerNewDevice(&Link));
    EXPECT_EQ(Link.GetHandedDevice(), &Link);
}

using D3DPlayerHandOver = D3DDeviceTest;

TEST_F(D3DPlayerHandOver, TheModeSetPausesReleasesAndHandsTheNewDevice)
{
    UD3DRenderDevice& D = Probe();
    FFakePlayer Player;
    GScreenPlayerLink = &Player.Link;
    const bool Set = D.ApplyDisplayMode(&Viewport, 800, 600, 0, 0, 0);
    // Cleared before the assertion, which leaves the test on failure and would otherwise keep the
    // global pointing at a destroyed player.
    GScreenPlayerLink = nullptr;
    ASSERT_TRUE(Set);
    EXPECT_EQ(Player.Link.GetHandedDevice(), static_cast<void*>(D.Direct3DDevice));
    Player.Link.WaitStableState(); // the last request answered
    const std::vector<int32_t> Seen = Player.Requests();
    // The flush pauses and resumes first; then the player is released
    // before the old device goes and handed the new one, then paused and
    // resumed around the work on it; it ends playing.
    const auto Release = std::find(Seen.begin(), Seen.end(), FScreenPlayerLink::StateReleaseRequested);
    ASSERT_NE(Release, Seen.end());
    // Guards the dereference below in case the release was the last request.
    ASSERT_NE(Release + 1, Seen.end());
    EXPECT_EQ(*(Release + 1), FScreenPlayerLink::StateNewDevice);
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), FScreenPlayerLink::StateNewDevice), 1);
    int32_t Pauses = 0, Resumes = 0;
    for (int32_t State : Seen)
    {
        // Each comparison adds 0 or 1. Equal totals mean that no pause was left without its
        // resume.
        Pauses += State == FScreenPlayerLink::StatePauseRequested;
        Resumes += State == FScreenPlayerLink::StateResumeRequested;
    }
    EXPECT_GE(Pauses, 1);
    EXPECT_EQ(Pauses, Resumes);
    EXPECT_EQ(Seen.back(), FScreenPlayerLink::StateResumeRequested);
    EXPECT_EQ(Player.Link.GetState(), FScreenPlayerLink::StatePlaying);
}

TEST_F(D3DPlayerHandOver, TheFlushPausesAndResumes)
{
    // Opened before the player exists, so the list holds just the flush's requests and can be
    // compared exactly.
    UD3DRenderDevice& D = Open(640, 480);
    FFakePlayer Player;
    GScreenPlayerLink = &Player.Link;
    D.FlushCachedResources(&Viewport);
    GScreenPlayerLink = nullptr;
    const std::vector<int32_t> Expected = {
        FScreenPlayerLink::StatePauseRequested, FScreenPlayerLink::StateResumeRequested,
        FScreenPlayerLink::StatePauseRequested, FScreenPlayerLink::StateResumeRequested};
    Player.Link.WaitStableState();
    EXPECT_EQ(Player.Requests(), Expected);
}
