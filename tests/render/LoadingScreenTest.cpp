/*
 * Takes loading and movie screens from a request waiting in the screen manager to a running screen
 * and back, with a recording device in place of the game's. A test leaves a request, then
 * StartPendingScreen asks GScreenDeviceLink.FillSetup for a device; the answer decides whether the
 * request becomes a screen, goes on waiting or is dropped. A running screen works on its own
 * thread, so the tests suspend it or wait for a stable state before they read what it changes. The
 * pending request, the running screen and the link are global, so the fixture resets them after
 * each test.
 */
#include "../platform/d3d9/DeviceFixture.h"
#include "ScreenWait.h"

#include "render/screens/LoadingScreens.h"
#include "render/screens/MovieScreens.h"
#include "render/screens/ScreenManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using namespace plat::d3d9;

// The link's callbacks get no pointer to the fixture, so they reach the device and the two
// counters through these globals.
d3dtest::FDeviceHandle* GTestDevice = nullptr;
int32_t GStarted = 0;
int32_t GEnded = 0;

// Answering Ready lets StartPendingScreen build the screen in the same call. The size repeats the
// 128 x 72 the fixture's device is made with.
EScreenSetup FillFromTestDevice(URenderDevice*, UViewport*, FScreenSetup& Setup)
{
    Setup.Device = GTestDevice->Device;
    Setup.Width = 128;
    Setup.Height = 72;
    return EScreenSetup::Ready;
}

// Device is a member, so it is destroyed after TearDown has run: the screen ended there still has
// its device.
class LoadingScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Device);
        GTestDevice = &Device;
        GStarted = GEnded = 0;
        GScreenDeviceLink.FillSetup = &FillFromTestDevice;
        GScreenDeviceLink.ScreenStarted = [](URenderDevice*, FFullScreenVideo*) { ++GStarted; };
        GScreenDeviceLink.ScreenEnded = [](URenderDevice*) { ++GEnded; };
    }
    void TearDown() override
    {
        // The screen has to end first, while the link still holds its callbacks and GTestDevice is
        // set. Tests that ended their screen themselves come through here too, with none running.
        EndRunningScreen(nullptr);
        GScreenDeviceLink = FScreenDeviceLink();
        // Taking the request hands it to the caller, who must delete it.
        delete TakePendingScreenRequest();
        GTestDevice = nullptr;
    }
    // Makes a heap request that the tests hand to the manager and don't delete themselves. Its one
    // tip sets a text and no picture flag, which the check for an empty tip picture relies on.
    FLoadingRequest* LongTitleRequest()
    {
        auto* Request = new FLoadingRequest;
        Request->Title = FString(u"A title far longer than the band on the loading screen can hold in one line");
        Request->Description = FString(u"First line|second line");
        Request->BackgroundPath = FString(u"..\\Packages\\_Common\\LoadingScreen\\PC\\default_back.dds");
        FStringPairRecord Tip;
        Tip.Text = FString(u"A tip");
        Request->Tips.AddItem(Tip);
        Request->bShowIndicator = 1;
        return Request;
    }

    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::Recording, 128, 72);
};

TEST_F(LoadingScreenTest, ThePendingRequestBecomesALoadingScreenUntilTheEnd)
{
    StartPendingScreen(nullptr, nullptr);
    EXPECT_FALSE(IsScreenRunning()) << "nothing without a request";
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    ASSERT_TRUE(IsScreenRunning());
    EXPECT_FALSE(HasPendingScreenRequest());
    EXPECT_EQ(GStarted, 1);
    auto* Screen = static_cast<FLoadingScreen*>(GetRunningScreen());
    // The device's log is read only while the screen is suspended.
    ASSERT_TRUE(Eventually(
        [&]
        {
            EXPECT_EQ(Screen->Suspend(), SS_Idle);
            // Success returns without a resume, so the screen is still suspended while the quads
            // below are read. A try that finds an empty log lets the screen run on to draw
            // something for the next one.
            if (!GetLastFrameLog(Device.Device).empty())
                return true;
            Screen->Resume();
            return false;
        }));
    // The title is drawn into a texture of its area: a long title is cut at its edge.
    int32_t Width = 0, Height = 0;
    ASSERT_TRUE(Screen->TitleQuad.GetSize(Width, Height));
    // Wider than the setup's 128 pixels: the text's texture isn't cut down to the size of the
    // screen.
    EXPECT_EQ(Width, 595);
    EXPECT_EQ(Height, 69);
    ASSERT_TRUE(Screen->TipTextQuad.GetSize(Width, Height));
    EXPECT_EQ(Width, 547);
    EXPECT_EQ(Screen->TipPictureQuad.Texture, nullptr) << "a tip without its picture flag shows its text only";
    EXPECT_EQ(Screen->GetThreadNameAnsi(), std::string("Loading Screen Thread"));
    // Undoes the suspension left by the last, successful try before the screen is ended.
    Screen->Resume();
    EndRunningScreen(nullptr);
    EXPECT_FALSE(IsScreenRunning());
    EXPECT_EQ(GEnded, 1);
}

// A map load leaves its request only when nothing else is on or waiting
// for the screen: one left under a running screen would show at some later,
// unrelated moment with the old map's title.
TEST_F(LoadingScreenTest, AMapLoadMayLeaveItsRequestOnlyWhenNoScreenRunsOrWaits)
{
    EXPECT_TRUE(CanLeaveScreenRequest());
    SetPendingScreenRequest(new FStartupRequest);
    EXPECT_FALSE(CanLeaveScreenRequest()) << "a waiting request shows first";
    delete TakePendingScreenRequest();
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    ASSERT_TRUE(IsScreenRunning());
    // With the pending slot shown to be empty, the refusal that follows can come from the running
    // screen alone.
    ASSERT_FALSE(HasPendingScreenRequest());
    EXPECT_FALSE(CanLeaveScreenRequest()) << "the running screen covers the wait";
    EndRunningScreen(nullptr);
    EXPECT_TRUE(CanLeaveScreenRequest());
}

// A movie over the last game frame takes the device's captured frame when
// it is built; one that comes with its frame keeps it.
TEST_F(LoadingScreenTest, AFrameMovieRequestTakesTheCapturedFrameWhenItsScreenIsBuilt)
{
    // Static because the callback captures nothing. Statics outlive a run of the test, so the
    // count is set back to 0 below in case the test is repeated in one process.
    static IDirect3DTexture9* Captured = nullptr;
    static int32_t Taken = 0;
    ASSERT_EQ(Device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Captured, nullptr), D3D_OK);
    Taken = 0;
    GScreenDeviceLink.TakeCapturedFrame = [](URenderDevice*) -> IDirect3DTexture9*
    {
        ++Taken;
        // Gives the texture away once: the pointer is cleared, so a second call would return null
        // though it would still be counted.
        IDirect3DTexture9* Frame = Captured;
        Captured = nullptr;
        return Frame;
    };
    SetPendingScreenRequest(new FFrameMovieRequest);
    StartPendingScreen(nullptr, nullptr);
    ASSERT_TRUE(IsScreenRunning());
    auto* Screen = static_cast<FFrameMovieScreen*>(GetRunningScreen());
    EXPECT_NE(Screen->Request->CapturedFrame, nullptr);
    EXPECT_EQ(Taken, 1);
    EndRunningScreen(nullptr);

    // A request that already holds a frame, and a screen of another kind,
    // take none.
    auto* WithFrame = new FFrameMovieRequest;
    ASSERT_EQ(Device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &WithFrame->CapturedFrame,
                                    nullptr),
              D3D_OK);
    SetPendingScreenRequest(WithFrame);
    StartPendingScreen(nullptr, nullptr);
    EndRunningScreen(nullptr);
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    EndRunningScreen(nullptr);
    // Two more screens have started since the first check. The count shows that neither asked for
    // a frame.
    EXPECT_EQ(Taken, 1);
}

TEST_F(LoadingScreenTest, TheRenderDevicesRequestsReachTheScreenThroughThePlayerLink)
{
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    // The link is there while a screen runs: it is set once the screen has started and null again
    // after the end, so the pointer must not be kept past EndRunningScreen.
    FScreenPlayerLink* Link = GScreenPlayerLink;
    ASSERT_NE(Link, nullptr);
    FFullScreenVideo* Screen = GetRunningScreen();
    // The device's own use: pause, then resume.
    Link->WaitStableState();
    // A request is only accepted here and carried out later on the player's side. Each one is
    // therefore followed by WaitStableState before a state is compared.
    ASSERT_TRUE(Link->RequestPlayerPause());
    Link->WaitStableState();
    EXPECT_EQ(Link->GetState(), FScreenPlayerLink::StatePaused);
    EXPECT_EQ(Screen->WaitStableState(), SS_Idle);
    ASSERT_TRUE(Link->RequestPlayerResume());
    Link->WaitStableState();
    EXPECT_EQ(Screen->WaitStableState(), SS_Drawing);
    // A reset: the device is given up and handed back.
    ASSERT_TRUE(Link->RequestPlayerDeviceRelease());
    Link->WaitStableState();
    // The pointer may be read now because the wait has seen the release through; a reset needs the
    // screen to have let go of the device.
    EXPECT_EQ(Screen->Device, nullptr);
    ASSERT_TRUE(Link->HandPlayerNewDevice(Device.Device));
    Link->WaitStableState();
    // Handing over the device is enough to go on: the link returns to playing without a separate
    // resume request.
    EXPECT_EQ(Link->GetState(), FScreenPlayerLink::StatePlaying);
    EXPECT_EQ(Screen->WaitStableState(), SS_Drawing);
    EndRunningScreen(nullptr);
    EXPECT_EQ(GScreenPlayerLink, nullptr);
}

TEST_F(LoadingScreenTest, RequestsOfKindsWithoutAScreenAreDropped)
{
    FScreenSetup Setup;
    Setup.Device = Device.Device;
    // Derives straight from the base and overrides nothing, so it answers to none of the request
    // kinds that have a screen.
    struct FNoKind final : FScreenRequest
    {
    };
    EXPECT_EQ(BuildScreen(Setup, new FNoKind), nullptr);
    FFullScreenVideo* Screen = BuildScreen(Setup, new FMenuReturnRequest);
    ASSERT_NE(Screen, nullptr);
    // BuildScreen only constructs. The manager doesn't know this screen and its thread was not
    // started, so the test deletes it.
    delete Screen;
    // A missing callback counts as having no device at all: the request is dropped, unlike the
    // answer Later, which keeps it.
    GScreenDeviceLink.FillSetup = nullptr;
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    EXPECT_FALSE(IsScreenRunning()) << "no device to draw with";
    EXPECT_FALSE(HasPendingScreenRequest()) << "the request is cleared in either case";
}

TEST_F(LoadingScreenTest, ARequestBeforeTheFirstModeSetWaitsForTheDevice)
{
    // A client loads its first map before the render device has a device.
    GScreenDeviceLink.FillSetup = [](URenderDevice*, UViewport*, FScreenSetup&) { return EScreenSetup::Later; };
    auto* Startup = new FStartupRequest;
    SetPendingScreenRequest(Startup);
    StartPendingScreen(nullptr, nullptr);
    EXPECT_FALSE(IsScreenRunning());
    ASSERT_TRUE(HasPendingScreenRequest()) << "held back, not dropped";
    // A request left meanwhile is newer and wins over the one put back.
    FScreenRequest* Held = TakePendingScreenRequest();
    // The very same object was put back, not a copy of it.
    EXPECT_EQ(Held, Startup);
    FLoadingRequest* Newer = LongTitleRequest();
    SetPendingScreenRequest(Newer);
    // The test gives Held up here and doesn't use it again. The slot is already taken by Newer,
    // which stays.
    RestorePendingScreenRequest(Held);
    FScreenRequest* Pending = TakePendingScreenRequest();
    EXPECT_EQ(Pending, Newer);
    // Taking was the way to look at the slot, so the request has to go back for the start below.
    SetPendingScreenRequest(Pending);
    // The first mode set asks again and the screen starts.
    GScreenDeviceLink.FillSetup = &FillFromTestDevice;
    // The same call that held a request back before now starts it, as FillSetup's answer is asked
    // for anew on each try.
    StartPendingScreen(nullptr, nullptr);
    EXPECT_TRUE(IsScreenRunning());
    EXPECT_FALSE(HasPendingScreenRequest());
    EndRunningScreen(nullptr);
    // Without a render device for screens (a server) the request is dropped.
    GScreenDeviceLink.FillSetup = [](URenderDevice*, UViewport*, FScreenSetup&) { return EScreenSetup::Never; };
    SetPendingScreenRequest(LongTitleRequest());
    StartPendingScreen(nullptr, nullptr);
    EXPECT_FALSE(IsScreenRunning());
    EXPECT_FALSE(HasPendingScreenRequest());
}

TEST_F(LoadingScreenTest, MenuReturnScreenOpensItsMovieInTheSecondFrame)
{
    FScreenSetup Setup;
    Setup.Device = Device.Device;
    Setup.Width = 128;
    Setup.Height = 72;
    Setup.Language = FString(u"DEU");
    // Runs the screen as a local object without the manager, so the test starts and stops it by
    // hand. The message is chosen from Setup.Language in the constructor and can be checked before
    // the thread exists.
    TWorkerThread<FMenuReturnScreen> Screen(Setup, new FMenuReturnRequest);
    EXPECT_EQ(std::u16string(Screen.MessageText.GetData()), u"Lade Hauptmen\u00fc ... ");
    ASSERT_TRUE(Screen.Start());
    // The movie is opened in the second frame, so an empty handle proves something only once that
    // frame is over; a count of 3 makes sure of it.
    ASSERT_TRUE(Eventually([&] { return Screen.FrameCounter >= 3; }));
    EXPECT_EQ(Screen.Video.BinkHandle, nullptr) << "the movie file is missing: nothing plays";
    Screen.RequestFinish();
    Screen.StopAndWait(false);
    EXPECT_EQ(Screen.State.load(), SS_Ended);
}
} // namespace
