// The screen threads on the render device's own Direct3D 9 device: the
// device's link fills a new screen's set-up, a pending request becomes a
// screen that draws into that device, and a movie drawn by a screen on the
// OpenGL backend (EGL off screen) shows its colour in the read-back pixels.

#include "D3DDeviceFixture.h"
#include "../render/ScreenWait.h"

#include "../platform/d3d9/DeviceFixture.h"
#include "platform/bink/BinkContainer.h"
#include "render/screens/LoadingScreens.h"
#include "render/screens/MovieScreens.h"
#include "render/screens/ScreenManager.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace d3d9test;

namespace
{
// A movie file of ten 8 x 4 red frames at one a second (it is far from its
// end while the test reads), written to the test's temporary folder.
std::string WriteRedMovie()
{
    bink::FMovieHeader H;
    H.Width = 8;
    H.Height = 4;
    H.RateNumerator = 1;
    // Studio-range red.
    const std::vector<bink::FMovieFrame> Frames(10, bink::SolidFrame(H, 81, 240, 90, 255));
    const std::vector<uint8_t> Bytes = bink::WriteMovie(H, Frames);
    const std::string Path = ::testing::TempDir() + "screen_link_red.bik";
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                 std::streamsize(Bytes.size()));
    return Path;
}

class ScreenDeviceLinkTest : public D3DDeviceTest
{
protected:
    void TearDown() override
    {
        EndRunningScreen(nullptr);
        delete TakePendingScreenRequest();
        GScreenDeviceLink = FScreenDeviceLink();
        D3DDeviceTest::TearDown();
    }
};

TEST_F(ScreenDeviceLinkTest, TheRenderDeviceHandsItsDeviceToANewScreen)
{
    UD3DRenderDevice& D = Make();
    GScreenDeviceLink = FScreenDeviceLink();
    ASSERT_EQ(D.Init(), 1);
    ASSERT_NE(GScreenDeviceLink.FillSetup, nullptr) << "the device's start installs its link";

    FScreenSetup Setup;
    EXPECT_FALSE(GScreenDeviceLink.FillSetup(&D, &Viewport, Setup)) << "no device before the first mode set";
    EXPECT_FALSE(GScreenDeviceLink.FillSetup(nullptr, &Viewport, Setup)) << "no render device (a server)";

    Open(96, 54);
    ASSERT_TRUE(GScreenDeviceLink.FillSetup(&D, &Viewport, Setup));
    EXPECT_EQ(Setup.Device, D.Direct3DDevice);
    EXPECT_EQ(Setup.Width, 96);
    EXPECT_EQ(Setup.Height, 54);
    EXPECT_EQ(Setup.bFullScreen, 0);

    // The engine's step: the pending request becomes a screen on that device.
    SetPendingScreenRequest(MakeMapLoadingRequest(nullptr, nullptr, u"Depot_VS"));
    StartPendingScreen(&Viewport, &D);
    ASSERT_TRUE(IsScreenRunning());
    FFullScreenVideo* Screen = GetRunningScreen();
    EXPECT_EQ(Screen->Device, D.Direct3DDevice);
    EXPECT_TRUE(Eventually([&] { return Screen->State.load() == SS_Drawing; }));
    EndRunningScreen(&D);
    EXPECT_FALSE(IsScreenRunning());
    EXPECT_FALSE(HasPendingScreenRequest());
}

TEST(ScreenPixels, AMovieDrawnByAScreenOnOpenGLShowsItsColour)
{
    const EGraphicsBackend Saved = GetGraphicsBackend();
    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::OpenGL, 64, 32);
    if (!Device)
    {
        SetGraphicsBackend(Saved);
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    const std::string Movie = WriteRedMovie();
    FScreenSetup Setup;
    Setup.Device = Device.Device;
    Setup.Width = 64;
    Setup.Height = 32;
    auto* Request = new FPlaylistRequest;
    FPlaylistEntry Entry;
    Entry.Path = FString(std::u16string(Movie.begin(), Movie.end()).c_str());
    Request->Entries.AddItem(Entry);
    {
        TWorkerThread<FPlaylistScreen> Screen(Setup, Request);
        ASSERT_TRUE(Screen.Start());
        ASSERT_TRUE(Eventually([&] { return Screen.Video.BinkHandle && Screen.Video.BinkHandle->LastFrameNum >= 1; }));
        // A suspended screen has finished its frame and given the device back.
        Screen.Suspend();
        const std::vector<uint32_t> Pixels = d3dtest::BackBufferPixels(Device.Device);
        ASSERT_EQ(Pixels.size(), 64u * 32u);
        const uint32_t Centre = Pixels[16 * 64 + 32];
        EXPECT_GT((Centre >> 16) & 0xFF, 200u) << std::hex << Centre;
        EXPECT_LT((Centre >> 8) & 0xFF, 60u) << std::hex << Centre;
        EXPECT_LT(Centre & 0xFF, 60u) << std::hex << Centre;
        Screen.Resume();
        Screen.RequestFinish();
        Screen.StopAndWait(false);
    }
    std::remove(Movie.c_str());
    SetGraphicsBackend(Saved);
}
} // namespace
