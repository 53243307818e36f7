// The screen threads on the render device's own Direct3D 9 device: the
// device's link fills a new screen's set-up, a pending request becomes a
// screen that draws into that device, and a movie drawn by a screen on the
// OpenGL backend (EGL off screen) shows its colour in the read-back pixels,
// and the screens' progress disc and rating page show in pixels too.

#include "D3DDeviceFixture.h"
#include "../render/ScreenWait.h"

#include "../platform/d3d9/DeviceFixture.h"
#include "object/MemoryFileService.h"
#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"
#include "render/screens/LoadingScreens.h"
#include "render/screens/MovieScreens.h"
#include "render/screens/ScreenManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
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
    EXPECT_EQ(GScreenDeviceLink.FillSetup(&D, &Viewport, Setup), EScreenSetup::Later)
        << "no device before the first mode set: the screen waits for it";
    EXPECT_EQ(GScreenDeviceLink.FillSetup(nullptr, &Viewport, Setup), EScreenSetup::Never)
        << "no render device (a server)";

    Open(96, 54);
    ASSERT_EQ(GScreenDeviceLink.FillSetup(&D, &Viewport, Setup), EScreenSetup::Ready);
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

// A movie over the last game frame: the frame the render device captured
// at its presents becomes the screen's background, and the capture ends.
TEST_F(ScreenDeviceLinkTest, AFrameMovieScreenTakesTheFrameTheDeviceCaptured)
{
    UD3DRenderDevice& D = Make();
    GScreenDeviceLink = FScreenDeviceLink();
    ASSERT_EQ(D.Init(), 1);
    Open(96, 54);
    ASSERT_NE(GScreenDeviceLink.TakeCapturedFrame, nullptr);
    EXPECT_EQ(GScreenDeviceLink.TakeCapturedFrame(nullptr), nullptr) << "no render device, no frame";
    EXPECT_EQ(GScreenDeviceLink.TakeCapturedFrame(&D), nullptr) << "nothing captured yet";
    D.RequestScreenCapture();
    D.PresentFrame(&Viewport);
    ASSERT_TRUE(D.HasScreenCapture());

    SetPendingScreenRequest(new FFrameMovieRequest);
    StartPendingScreen(&Viewport, &D);
    ASSERT_TRUE(IsScreenRunning());
    auto* Screen = static_cast<FFrameMovieScreen*>(GetRunningScreen());
    EXPECT_NE(Screen->Request->CapturedFrame, nullptr);
    // The screen's thread makes its device objects after the screen starts:
    // the background takes the frame then.
    EXPECT_TRUE(Eventually([&] { return Screen->Background.Texture == Screen->Request->CapturedFrame; }))
        << "the frame behind the movies";
    EXPECT_FALSE(D.HasScreenCapture()) << "the screen owns the frame now";
    EXPECT_FALSE(D.CancelScreenCapture()) << "and the device captures no more";
    EndRunningScreen(&D);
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

namespace
{
void PutBig(std::vector<uint8_t>& Out, uint32_t V, int Bytes)
{
    for (int I = Bytes - 1; I >= 0; --I)
        Out.push_back(uint8_t(V >> (8 * I)));
}
void PutLittle(std::vector<uint8_t>& Out, uint32_t V, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(uint8_t(V >> (8 * I)));
}
void WriteFile(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes)
{
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                std::streamsize(Bytes.size()));
}
// A 32-bit TGA (rows from the top) of one colour.
std::vector<uint8_t> SolidTga(uint32_t Width, uint32_t Height, uint32_t Argb)
{
    std::vector<uint8_t> Out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLittle(Out, Width, 2);
    PutLittle(Out, Height, 2);
    Out.push_back(32);
    Out.push_back(0x28);
    for (uint32_t I = 0; I < Width * Height; ++I)
        PutLittle(Out, Argb, 4);
    return Out;
}
// A glyph file whose every character is glyph 0: a whole 16 x 32 cell,
// drawn in the texel's own colour.
std::vector<uint8_t> BlockGlyphFile()
{
    std::vector<uint8_t> Out;
    for (uint32_t V : {5u, 32u, 0u, 0u, 36u})
        PutBig(Out, V, 4);
    PutBig(Out, 127, 2);
    for (int C = 0; C <= 127; ++C)
        PutBig(Out, 0, 2);
    PutBig(Out, 1, 4);
    for (uint32_t V : {0u, 0u, 16u, 32u, 0u, 16u, 16u, 0u})
        PutBig(Out, V, 2);
    return Out;
}
} // namespace

TEST(ScreenPixels, TheMapLoadingScreenOnOpenGLShowsItsBackgroundAndTitle)
{
    const EGraphicsBackend Saved = GetGraphicsBackend();
    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::OpenGL, 640, 360);
    if (!Device)
    {
        SetGraphicsBackend(Saved);
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    // A game folder of its own: the screens name their fonts relative to System/.
    const std::filesystem::path Root = std::filesystem::path(::testing::TempDir()) / "loading_screen_pixels";
    const std::filesystem::path Pictures = Root / "Packages" / "_Common" / "LoadingScreen" / "PC";
    std::filesystem::create_directories(Root / "System");
    std::filesystem::create_directories(Pictures);
    WriteFile(Pictures / "FoundryGridnik_28.tga", SolidTga(16, 32, 0xFFFFFFFFu));
    WriteFile(Root / "back.tga", SolidTga(8, 8, 0xFF0000FFu));
    FMemoryFileService Files;
    Files.Files[FMemoryFileService::Key(u"..\\Packages\\_Common\\LoadingScreen\\PC\\FoundryGridnik_28.abc")] =
        BlockGlyphFile();
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    const std::filesystem::path SavedFolder = std::filesystem::current_path();
    std::filesystem::current_path(Root / "System");

    FScreenSetup Setup;
    Setup.Device = Device.Device;
    Setup.Width = 640;
    Setup.Height = 360;
    auto* Request = new FLoadingRequest;
    Request->Title = FString(u"AAAA");
    const std::string Back = (Root / "back.tga").string();
    Request->BackgroundPath = FString(std::u16string(Back.begin(), Back.end()).c_str());
    std::vector<uint32_t> Pixels;
    {
        // No ASSERT until the folder and the file service are restored.
        TWorkerThread<FLoadingScreen> Screen(Setup, Request);
        EXPECT_TRUE(Screen.Start());
        // Read while the screen is suspended (its frame whole) until a frame
        // has been drawn at all.
        EXPECT_TRUE(Eventually(
            [&]
            {
                Screen.Suspend();
                Pixels = d3dtest::BackBufferPixels(Device.Device);
                Screen.Resume();
                return Pixels.size() == 640u * 360u && (Pixels[300 * 640 + 20] & 0xFFFFFF) != 0;
            }));
        // The title font came from the game folder and its text became a texture.
        EXPECT_TRUE(Screen.TitleFont && Screen.TitleFont->Texture && Screen.TitleFont->Glyphs.size() == 1u);
        EXPECT_NE(Screen.TitleQuad.Texture, nullptr);
        Screen.RequestFinish();
        Screen.StopAndWait(false);
    }
    {
        // The glyph shaders: one text whose vertex and pixel entries bind the
        // same register to different constants compiles for both stages.
        FBitmapFont Font;
        EXPECT_EQ(LoadFont(u"..\\Packages\\_Common\\LoadingScreen\\PC\\FoundryGridnik_28.xpr", Font, Device.Device),
                  D3D_OK);
    }
    std::filesystem::current_path(SavedFolder);
    GFileService = SavedFiles;
    std::filesystem::remove_all(Root);
    SetGraphicsBackend(Saved);

    ASSERT_EQ(Pixels.size(), 640u * 360u);
    EXPECT_EQ(Pixels[300 * 640 + 20] & 0xFFFFFF, 0x0000FFu) << "the background fills the screen";
    // The title band runs from design (584, 31) to (1178, 135); the text,
    // white, lies in it.
    int32_t White = 0;
    for (uint32_t Y = 15; Y < 68; ++Y)
        for (uint32_t X = 292; X < 590; ++X)
        {
            const uint32_t P = Pixels[Y * 640 + X];
            White += ((P >> 16) & 0xFF) > 200 && ((P >> 8) & 0xFF) > 200 && (P & 0xFF) > 200 ? 1 : 0;
        }
    EXPECT_GT(White, 100) << "title text pixels";
}

// The progress disc seen in pixels: a full disc turns red from 0.99 on,
// otherwise it is cyan under a blue pie of 0.85 of its radius that sweeps
// from the left over the top by the fraction.
TEST(ScreenPixels, TheProgressDiscShowsItsFractionInColour)
{
    const EGraphicsBackend Saved = GetGraphicsBackend();
    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::OpenGL, 64, 64);
    SetGraphicsBackend(Saved);
    if (!Device)
        GTEST_SKIP() << "no OpenGL context on this machine";
    struct FCase
    {
        float Fraction;
        uint32_t Above, Below, RimAbove; // colours (red, green, blue) at the probes
    };
    const FCase Cases[] = {
        {0.995f, 0xFF0000u, 0xFF0000u, 0xFF0000u}, // red alone
        {1.5f, 0xFF0000u, 0xFF0000u, 0xFF0000u},   // beyond the end: red too
        {0.0f, 0x00FFFFu, 0x00FFFFu, 0x00FFFFu},   // cyan alone
        {0.5f, 0x0000FFu, 0x00FFFFu, 0x00FFFFu},   // the upper half blue inside the rim
        {0.98f, 0x0000FFu, 0x0000FFu, 0x00FFFFu},  // nearly all blue, still not red
    };
    FSolidDrawer Solid;
    Solid.CreateDeviceObjects(Device.Device);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Fraction);
        D3DVIEWPORT9 View = {0, 0, 64, 64, 0.0f, 1.0f};
        Device->SetViewport(&View);
        Device->SetRenderState(D3DRS_ZENABLE, 0);
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->BeginScene();
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        Solid.DrawProgress(Device.Device, 32.0f, 32.0f, 30.0f, Case.Fraction);
        Device->EndScene();
        const std::vector<uint32_t> Pixels = d3dtest::BackBufferPixels(Device.Device);
        ASSERT_EQ(Pixels.size(), 64u * 64u);
        auto At = [&](int X, int Y) { return Pixels[size_t(Y) * 64 + size_t(X)] & 0xFFFFFFu; };
        EXPECT_EQ(At(32, 16), Case.Above);
        EXPECT_EQ(At(32, 48), Case.Below);
        EXPECT_EQ(At(32, 5), Case.RimAbove) << "between 0.85 and the whole radius";
        EXPECT_EQ(At(1, 1), 0u) << "outside the disc nothing is drawn";
    }
    Solid.ReleaseDeviceObjects(Device.Device);
}

// The start-up screen's rating page in pixels: it fades in from nothing
// while the first intro waits, then shows at its own size in the middle of
// the screen, or scaled to the screen's width and centred vertically when it
// is wider than the screen.
TEST(ScreenPixels, TheRatingPageFadesInAndFitsTheScreensWidth)
{
    const EGraphicsBackend Saved = GetGraphicsBackend();
    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::OpenGL, 800, 600);
    SetGraphicsBackend(Saved);
    if (!Device)
        GTEST_SKIP() << "no OpenGL context on this machine";
    const std::filesystem::path Folder = std::filesystem::path(::testing::TempDir()) / "rating_page_pixels";
    std::filesystem::create_directories(Folder);
    const std::string Movie = WriteRedMovie();
    const std::u16string MoviePath(Movie.begin(), Movie.end());
    plat::ManualClock Clock(1'000'000'000);
    plat::SetClock(&Clock);

    struct FCase
    {
        uint32_t Width, Height;
        // Inside and outside the drawn picture.
        int32_t InX, InY, OutX, OutY;
    };
    const FCase Cases[] = {
        {1024, 768, 400, 300, -1, -1}, // scaled to 800 x 600: the whole screen
        {200, 100, 400, 300, 290, 300}, // its own size: x 300..500, y 250..350
        {1600, 600, 400, 160, 400, 140}, // scaled to 800 x 300: y 150..450
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Width);
        const std::filesystem::path Picture = Folder / ("rating_" + std::to_string(Case.Width) + ".tga");
        WriteFile(Picture, SolidTga(Case.Width, Case.Height, 0xFF00FF00u));
        FScreenSetup Setup;
        Setup.Device = Device.Device;
        Setup.Width = 800;
        Setup.Height = 600;
        auto* Request = new FStartupRequest;
        Request->bShowRatingPage = 1;
        TWorkerThread<FStartupScreen> Screen(Setup, Request);
        const std::string PicturePath = Picture.string();
        Screen.RatingPath = FString(std::u16string(PicturePath.begin(), PicturePath.end()).c_str());
        Screen.Entries.push_back({MoviePath.c_str(), 2, 0, 0, 0, 0, 0, 0, 0});
        Screen.bPlaying = 1;
        Screen.CreateDeviceObjects(Device.Device, 800, 600);
        auto Draw = [&]
        {
            Device->SetRenderState(D3DRS_ZENABLE, 0);
            Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            Device->BeginScene();
            Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            Screen.DrawFrame(Device.Device, 800, 600);
            Device->EndScene();
            return d3dtest::BackBufferPixels(Device.Device);
        };
        auto Green = [](const std::vector<uint32_t>& Pixels, int32_t X, int32_t Y)
        { return (Pixels[size_t(Y) * 800 + size_t(X)] & 0xFFFFFFu) == 0x00FF00u; };

        // The first frame loads the picture and starts its fade at nothing;
        // the first intro is opened and held.
        std::vector<uint32_t> Pixels = Draw();
        ASSERT_EQ(Pixels.size(), 800u * 600u);
        EXPECT_NE(Screen.RatingQuad.Texture, nullptr);
        EXPECT_NE(Screen.Video.BinkHandle, nullptr);
        EXPECT_FALSE(Green(Pixels, Case.InX, Case.InY)) << "the fade starts at nothing";
        // Past the fade-in the page shows whole.
        Clock.AdvanceMilliseconds(300);
        Pixels = Draw();
        EXPECT_TRUE(Green(Pixels, Case.InX, Case.InY));
        if (Case.OutX >= 0)
            EXPECT_FALSE(Green(Pixels, Case.OutX, Case.OutY));
        else
            EXPECT_TRUE(Green(Pixels, 2, 2) && Green(Pixels, 797, 597)) << "corner to corner";
        EXPECT_EQ(Screen.RatingPhase, 3);
        Screen.ReleaseDeviceObjects(Device.Device);
    }
    plat::ResetClock();
    std::remove(Movie.c_str());
    std::filesystem::remove_all(Folder);
}
