#include "../platform/d3d9/DeviceFixture.h"
#include "ScreenWait.h"

#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"
#include "render/screens/MovieScreens.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using namespace plat::d3d9;

class MovieScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Device);
        Setup.Device = Device.Device;
        Setup.Width = 64;
        Setup.Height = 36;
        // A short, fast movie file of our own.
        bink::FMovieHeader H;
        H.Width = 8;
        H.Height = 4;
        H.RateNumerator = 1000;
        std::vector<bink::FMovieFrame> Frames;
        for (int I = 0; I < 4; ++I)
            Frames.push_back(bink::SolidFrame(H, uint8_t(40 * I), 128, 128, 255));
        const std::vector<uint8_t> Bytes = bink::WriteMovie(H, Frames);
        MoviePath = ::testing::TempDir() + "screen_test_movie.bik";
        std::ofstream(MoviePath, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                          std::streamsize(Bytes.size()));
    }
    void TearDown() override { std::remove(MoviePath.c_str()); }

    FPlaylistEntry Entry(const std::string& Path, int32_t bSkippable = 0)
    {
        FPlaylistEntry E;
        E.Path = FString(std::u16string(Path.begin(), Path.end()).c_str());
        E.bSkippable = bSkippable;
        return E;
    }

    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::Recording, 64, 36);
    FScreenSetup Setup;
    std::string MoviePath;
};

TEST_F(MovieScreenTest, PlaylistSkipsMissingFilesAndEndsWhenItRunsOut)
{
    auto* Request = new FPlaylistRequest;
    Request->Entries.AddItem(Entry("/nonexistent/missing.bik"));
    Request->Entries.AddItem(Entry(MoviePath));
    Request->bAutoEnd = 1;
    TWorkerThread<FPlaylistScreen> Screen(Setup, Request);
    EXPECT_EQ(Screen.GetThreadNameAnsi(), std::string("StreamedFullScreenVideo Thread"));
    ASSERT_TRUE(Screen.Start());
    // The missing file is passed over in the same frame; the movie plays to its end.
    ASSERT_TRUE(Eventually([&] { return Screen.State.load() == SS_Ended; }));
    EXPECT_EQ(Screen.CurrentEntry, 1);
    EXPECT_EQ(Screen.bPlaying, 0);
    EXPECT_EQ(Screen.bPresent, 0);
}

TEST_F(MovieScreenTest, AFinishRequestWaitsForANonSkippableEntry)
{
    auto* Request = new FPlaylistRequest;
    Request->Entries.AddItem(Entry(MoviePath, 0));
    Request->Entries.AddItem(Entry(MoviePath, 1));
    TWorkerThread<FPlaylistScreen> Screen(Setup, Request);
    Screen.RequestFinish(); // before the first frame
    ASSERT_TRUE(Screen.Start());
    ASSERT_TRUE(Eventually([&] { return Screen.State.load() == SS_Ended; }));
    // The first entry played to its end; the second, skippable, was closed at once.
    EXPECT_EQ(Screen.CurrentEntry, 1);
    EXPECT_EQ(Screen.Video.BinkHandle, nullptr);
}

TEST_F(MovieScreenTest, FrameMovieWithoutMoviesShowsTheFrameAndEndsOnTheFinish)
{
    auto* Request = new FFrameMovieRequest;
    ASSERT_EQ(Device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Request->CapturedFrame, nullptr),
              D3D_OK);
    TWorkerThread<FFrameMovieScreen> Screen(Setup, Request);
    ASSERT_TRUE(Screen.Start());
    ASSERT_TRUE(Eventually([&] { return Screen.bFirstFrame == 0; }));
    EXPECT_EQ(Screen.Suspend(), SS_Idle);
    EXPECT_EQ(Screen.Background.Texture, Request->CapturedFrame);
    Screen.Resume();
    Screen.RequestFinish();
    Screen.StopAndWait(false);
    EXPECT_EQ(Screen.State.load(), SS_Ended);
}

TEST_F(MovieScreenTest, StartupScreenTakesItsTextsAndTimesFromTheSetup)
{
    struct FCase
    {
        const char16_t* Language;
        const char16_t* Text;
    };
    for (const FCase& Case : {FCase{u"DEU", u"Lade ..."}, FCase{u"esp", u"Cargando..."}, FCase{u"int", u"Loading ..."}})
    {
        Setup.Language = FString(Case.Language);
        auto* Request = new FStartupRequest;
        Request->bShowLoadingText = 1;
        Request->bShowRatingPage = 1;
        Request->bPlayIntros = 1;
        TWorkerThread<FStartupScreen> Screen(Setup, Request);
        EXPECT_EQ(std::u16string(Screen.LoadingText.GetData()), Case.Text);
        EXPECT_EQ(Screen.RatingPhase, 1);
        EXPECT_EQ(Screen.Entries.size(), 2u);
        EXPECT_EQ(Screen.bGameAudio.load(), 0) << "the game's audio is silent during the intros";
        EXPECT_EQ(Screen.RatingHold, plat::PerformanceFrequency * 23 / 10);
    }
    TWorkerThread<FStartupScreen> Plain(Setup, new FStartupRequest);
    EXPECT_EQ(Plain.RatingPath.Num(), 0);
    EXPECT_EQ(Plain.bPlaying, 0) << "no intros, nothing to play";
}
} // namespace

// The loading indicator shows each of its three pictures for one second in
// turn, the first one second after it was made, whatever the draw rate.
TEST(PictureCycler, ShowsEachPictureForOneSecondInTurn)
{
    plat::ManualClock Clock(1'000'000'000);
    plat::SetClock(&Clock);
    FPictureCycler Cycler;
    std::vector<int32_t> Shown;
    // Draws every quarter second over four and a half seconds.
    for (int32_t Quarter = 1; Quarter <= 18; ++Quarter)
    {
        Clock.AdvanceMilliseconds(250);
        Cycler.Advance();
        Shown.push_back(Cycler.CurrentPicture);
    }
    plat::ResetClock();
    // A switch needs a full second past the last one (250 ms steps: the
    // fifth draw after a switch is the first past it).
    EXPECT_EQ(Shown, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0}));
}
