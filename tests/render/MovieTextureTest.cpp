/*
 * Plays small generated movies through the movie textures, from decoding to the texels the device
 * would get. The decompression thread is not started: a test moves a manual clock on and calls
 * RunPass itself, which makes the frame decoded by each pass predictable. A movie gets its data,
 * is opened by AfterLoad or RequestOpen, is stepped by a pass and then copied out by CopyFrame.
 * That copy also tells the movie that the device has kept up, and the frame drop modes depend on
 * it. GMovieThread must be set before AfterLoad if the movie is to register with the thread.
 */
#include "RenderTestSupport.h"

#include "object/objects/Class.h"
#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"
#include "render/movies/MultiMovieTexture.h"
#include "render/movies/MovieThread.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A 4 x 2 movie of Frames frames at 10 a second; in frame f every luma
// sample is 10 * f, so the decoded frame number can be read from a texel.
std::vector<uint8_t> CountingMovie(uint32_t Frames, bool bAlpha = false)
{
    // The luma is stored in a byte, so the frame number can be read back for up to 25 frames:
    // frame 25 gives 250, while frame 26 would wrap to 4.
    bink::FMovieHeader H;
    H.Width = 4;
    H.Height = 2;
    H.RateNumerator = 10;
    H.bAlpha = bAlpha;
    std::vector<bink::FMovieFrame> List;
    for (uint32_t F = 1; F <= Frames; ++F)
        List.push_back(bink::SolidFrame(H, uint8_t(10 * F), 100, 200, 50));
    return bink::WriteMovie(H, List);
}

// Thread and Clock are members that globals point to, so both globals are cleared in TearDown
// before the members are destroyed.
class MovieTextureTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        plat::SetClock(&Clock);
        RegisterNativeClass<UMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        RegisterNativeClass<UMultiMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        RegisterNativeClass<UStreamMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        // Completes the three registrations above; the tests make objects of these classes right
        // after it.
        ProcessPendingRegistrations();
    }
    void TearDown() override
    {
        GMovieThread = nullptr;
        RenderTest::TearDown();
        plat::ResetClock();
    }

    // The movie has its data afterwards but is still closed: a test opens it with AfterLoad or
    // RequestOpen.
    UMovieTexture* MakeMovie(const std::vector<uint8_t>& Bytes)
    {
        auto* Movie = Make<UMovieTexture>();
        Movie->SetMovieData(Bytes.data(), int32_t(Bytes.size()));
        return Movie;
    }
    // A pass of the thread a tenth of a second on, then the device's upload.
    int32_t Step(UMovieTexture* Movie)
    {
        // A tenth of a second is one frame at the 10 frames a second of CountingMovie, so a pass
        // has one new frame due.
        Clock.AdvanceMilliseconds(100);
        Thread.RunPass();
        // The 16 is the length of a row in bytes, 4 texels of 4 bytes. Without this copy the
        // device would count as behind, and the next pass might skip or wait.
        Movie->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8);
        return Movie->LastDecodedFrame.load();
    }
    // Frames decoded over Passes passes.
    std::vector<int32_t> Play(UMovieTexture* Movie, int32_t Passes)
    {
        std::vector<int32_t> Frames;
        for (int32_t I = 0; I < Passes; ++I)
            Frames.push_back(Step(Movie));
        return Frames;
    }

    plat::ManualClock Clock;
    TWorkerThread<MovieDecompressionThread> Thread; // not started: passes run by hand
    uint8_t Texels[4 * 2 * 4] = {};
};

TEST_F(MovieTextureTest, PlaybackModesAtTheLastFrame)
{
    struct FCase
    {
        const char* Name;
        void (UMovieTexture::*Start)();
        std::vector<int32_t> Frames;
        int32_t FinalStatus;
        bool bPaused;
    };
    const FCase Cases[] = {
        // After its last frame a play-once movie goes back to frame 1 and rests there, stopped.
        // (The first pass applies the start frame the open asked for.)
        {"once", &UMovieTexture::PlayMovieOnce, {1, 2, 3, 1, 1, 1}, MS_Stopped, true},
        // Hold keeps the last frame on screen, paused.
        {"hold", &UMovieTexture::PlayMovieAndHold, {1, 2, 3, 3, 3, 3}, MS_Paused, true},
        {"loop", &UMovieTexture::LoopMovie, {1, 2, 3, 1, 2, 3}, MS_Loop, false},
    };
    for (const FCase& Case : Cases)
    {
        UMovieTexture* Movie = MakeMovie(CountingMovie(3));
        ASSERT_EQ(Movie->NumFrames, 3);
        // Has to be in place before AfterLoad, which registers the movie through it. The play mode
        // is also chosen before the load.
        GMovieThread = &Thread;
        (Movie->*Case.Start)();
        Movie->AfterLoad(); // opens, decodes frame 1 and registers with the thread
        EXPECT_EQ(Movie->ThreadListIndex, 0) << Case.Name;
        EXPECT_EQ(Movie->LastDecodedFrame.load(), 1) << Case.Name;
        EXPECT_EQ(Play(Movie, 6), Case.Frames) << Case.Name;
        EXPECT_EQ(Movie->GetStatus(), Case.FinalStatus) << Case.Name;
        EXPECT_EQ(Movie->BinkHandle->Paused != 0, Case.bPaused) << Case.Name;
        // Byte 2 of a texel is its luma, which is 10 times the frame: 10 for the play-once movie
        // back at frame 1, and 30 for the other two, which end on frame 3.
        EXPECT_EQ(Texels[2], 10 * Case.Frames.back()) << Case.Name << ": the device holds the frame shown";
        // Takes the movie off the thread's list, so the next case's movie gets index 0 again.
        Movie->TearDown();
        EXPECT_EQ(Thread.Movies.Num(), 0) << Case.Name;
        GMovieThread = nullptr;
    }
}

TEST_F(MovieTextureTest, TexelsHoldThePlanesSamples)
{
    bink::FMovieHeader H;
    H.Width = 4;
    H.Height = 2;
    H.bAlpha = true;
    bink::FMovieFrame Frame;
    // A 4 x 2 picture has eight luma and alpha samples but just two chroma pairs. All samples
    // differ, so a swapped plane or position shows up in the texels.
    Frame.Y = {1, 2, 3, 4, 5, 6, 7, 8};
    Frame.CR = {20, 21};
    Frame.CB = {30, 31};
    Frame.A = {41, 42, 43, 44, 45, 46, 47, 48};
    const std::vector<uint8_t> Bytes = bink::WriteMovie(H, {Frame});
    UMovieTexture* Movie = MakeMovie(Bytes);
    EXPECT_TRUE(Movie->MovieFlags & MF_HasAlphaPlane) << "the import learns that the movie has alpha";
    EXPECT_EQ(Movie->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8), 0) << "closed: no frame";
    Movie->RequestOpen(false, false);
    ASSERT_TRUE(Movie->HasFrame());
    EXPECT_EQ(Movie->GetMovieRenderResource(), Movie->Resource);
    EXPECT_EQ(Movie->Resource->CopyFrame(Texels, 16, 7), 0) << "only 32-bit texels are made";
    ASSERT_EQ(Movie->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8), 1);
    // cB, cR, Y, A per texel; one chroma pair per 2 x 2 block.
    const uint8_t Expected[32] = {30, 20, 1, 41, 30, 20, 2, 42, 31, 21, 3, 43, 31, 21, 4, 44,
                                  30, 20, 5, 45, 30, 20, 6, 46, 31, 21, 7, 47, 31, 21, 8, 48};
    EXPECT_EQ(std::vector<uint8_t>(Texels, Texels + 32), std::vector<uint8_t>(Expected, Expected + 32));
    EXPECT_EQ(Movie->LastUploadedFrame.load(), 1);

    // Without alpha decoding the alpha bytes are 0.
    Movie->MovieFlags &= ~MF_DecompressAlphaPlane;
    // The flag was changed with the movie open, so it is opened again before the alpha bytes are
    // checked.
    Movie->RequestOpen(true, false);
    ASSERT_EQ(Movie->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8), 1);
    EXPECT_EQ(Texels[3], 0);
    const int32_t Revision = Movie->Resource->GetRevision();
    Movie->RequestClose(false, false);
    EXPECT_NE(Movie->Resource->GetRevision(), Revision) << "a close changes the revision";
    // A closed movie has no frame to show, so whoever asks for its resource gets the fallback
    // texture.
    EXPECT_EQ(Movie->GetMovieRenderResource(), GetFallbackTexture());
}

TEST_F(MovieTextureTest, HeldTexturesAreSkippedAndNotCopied)
{
    UMovieTexture* Movie = MakeMovie(CountingMovie(3));
    GMovieThread = &Thread;
    Movie->LoopMovie();
    Movie->AfterLoad();
    ASSERT_EQ(Movie->LastDecodedFrame.load(), 1);
    // Phase 1 says that the holder has the lock, and phase 2 tells it to let go.
    std::atomic<int> Phase{0};
    // The lock must be held by a different thread, because the pass and the copy both run on this
    // one.
    std::thread Holder(
        [&]
        {
            Movie->TextureLock->Enter();
            Phase = 1;
            while (Phase != 2)
                std::this_thread::yield();
            Movie->TextureLock->Leave();
        });
    while (Phase != 1)
        std::this_thread::yield();
    // The holder lets go only after this call has returned, so a pass or copy that waited for the
    // lock would hang the test here.
    EXPECT_EQ(Step(Movie), 1) << "the busy texture is not stepped";
    // The value -1 stands for no upload so far.
    EXPECT_EQ(Movie->LastUploadedFrame.load(), -1) << "nor copied while another thread holds it";
    Phase = 2;
    // Once the thread is joined the lock is surely free, and the next step can't meet it by
    // chance.
    Holder.join();
    EXPECT_EQ(Step(Movie), 1) << "the frame is taken first";
    // Playback goes on from frame 1 to 2: the tenth of a second lost while the texture was held is
    // not made up by a jump.
    EXPECT_EQ(Step(Movie), 2);
    Movie->TearDown();
}

TEST_F(MovieTextureTest, DeviceBehindStepsOverOrWaits)
{
    struct FCase
    {
        uint8_t Mode;
        // The first pass just applies the start frame 1. That leaves two passes that can skip,
        // hence 2 in modes 1 and 5.
        int32_t Skipped;  // after three passes without an upload
        int32_t Next;     // the frame decoded once the device has taken one
    };
    // Mode 1 steps over frames 2 and 3; mode 5 waits on frame 2; mode 6
    // decodes whatever the device does.
    for (const FCase& Case : {FCase{1, 2, 4}, FCase{5, 2, 2}, FCase{6, 0, 4}})
    {
        UMovieTexture* Movie = MakeMovie(CountingMovie(8));
        Movie->FrameDropMode = Case.Mode;
        // Two skips stay far below this limit, so the mode alone decides the result.
        Movie->FrameDropLimit = 100;
        Movie->LoopMovie();
        GMovieThread = &Thread;
        Movie->AfterLoad();
        // Passes run here without Step, since Step would upload after each one and the device
        // would never fall behind.
        for (int I = 0; I < 3; ++I)
        {
            Clock.AdvanceMilliseconds(100);
            Thread.RunPass();
        }
        EXPECT_EQ(Movie->SkippedFrames, Case.Skipped) << int(Case.Mode);
        // The device catches up: it takes frame 1 in modes 1 and 5, and frame 3 in mode 6, which
        // went on decoding.
        Movie->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8);
        Clock.AdvanceMilliseconds(100);
        Thread.RunPass();
        EXPECT_EQ(Movie->LastDecodedFrame.load(), Case.Next) << int(Case.Mode);
        Movie->TearDown();
        GMovieThread = nullptr;
    }
}

TEST_F(MovieTextureTest, PropertyChangesKeepTheFlagRules)
{
    UMovieTexture* Movie = MakeMovie(CountingMovie(4, true));
    // The notification tells properties apart by the object's name, so any object with the right
    // name will do; that these are palettes doesn't matter.
    auto* Gray = UObject::MakeObject(UPalette::StaticClass(), GetTransientPackage(), FName(u"bUseGrayscale"), 0);
    auto* Alpha = UObject::MakeObject(UPalette::StaticClass(), GetTransientPackage(), FName(u"bDecompressAlphaPlane"), 0);
    ASSERT_TRUE(Movie->MovieFlags & MF_DecompressAlphaPlane);
    // Grayscale and alpha exclude each other. Both bits are set for a moment, and the property
    // named in the notification is the one that survives.
    Movie->MovieFlags |= MF_UseGrayscale;
    Movie->NotifyPropertyChanged(0, Gray, 0, 0); // no movie thread: the list lock is skipped
    EXPECT_FALSE(Movie->MovieFlags & MF_DecompressAlphaPlane) << "grayscale set last wins";
    EXPECT_FALSE(Movie->TextureFlags & TextureFlag_Alpha);
    Movie->MovieFlags |= MF_DecompressAlphaPlane;
    Movie->NotifyPropertyChanged(0, Alpha, 0, 0);
    EXPECT_FALSE(Movie->MovieFlags & MF_UseGrayscale) << "alpha set last wins";
    EXPECT_TRUE(Movie->TextureFlags & TextureFlag_Alpha);
    EXPECT_TRUE(Movie->IsTranslucent());

    UMovieTexture* Plain = MakeMovie(CountingMovie(4));
    Plain->MovieFlags |= MF_DecompressAlphaPlane | MF_InvertAY;
    Plain->FrameRateNumerator = 0;
    Plain->FrameRateDivisor = 0;
    Plain->startFrame = 9;
    Plain->FrameDropLimit = 0;
    // With no property named, the general rules still run and bring every value set above back
    // into range.
    Plain->NotifyPropertyChanged(0, nullptr, 0, 0);
    EXPECT_EQ(Plain->MovieFlags & (MF_DecompressAlphaPlane | MF_InvertAY), 0u) << "no alpha plane";
    EXPECT_EQ(Plain->FrameRateNumerator, 10) << "the default rate replaces a divisor of 0";
    // The movie has 4 frames, so a start at frame 9 is pulled back to the last one.
    EXPECT_EQ(Plain->startFrame, 4);
    EXPECT_EQ(Plain->StartOrMiddleFrame, 4);
    EXPECT_EQ(Plain->FrameDropLimit, 1);
}

TEST_F(MovieTextureTest, EmptyMovieDataPlaysTheLogoAndRequestsAreNotLost)
{
    // Gets no movie data, yet the open below succeeds: the built-in logo, 64 wide, takes its
    // place.
    auto* Movie = Make<UMovieTexture>();
    Movie->RequestOpen(false, false);
    ASSERT_NE(Movie->BinkHandle, nullptr);
    EXPECT_EQ(Movie->BinkHandle->Width, 64u);
    // A go-to posted while an older one is applied stays pending.
    Movie->GotoFrame(3);
    Movie->ApplyGotoFrame(2);
    // Applying clears the pending frame only if it is the one applied. Frame 2 leaves the newer
    // request for 3 alone; applying 3 then sets it to -1, the value for no request.
    EXPECT_EQ(Movie->PendingGotoFrame, 3);
    Movie->ApplyGotoFrame(3);
    EXPECT_EQ(Movie->PendingGotoFrame, -1);
    Movie->ApplyGotoFrame(99); // outside the movie: ignored, the request cleared
    EXPECT_EQ(Movie->BinkHandle->FrameNum, 3u);
    // Deferred commands wait for the thread.
    Movie->RequestClose(false, true);
    // A deferred close is just noted in the movie. The handle stays open until a pass of the
    // thread finds the command and carries it out.
    EXPECT_EQ(Movie->PendingCommand, MC_Close);
    GMovieThread = &Thread;
    Thread.AddMovie(Movie);
    Thread.RunPass();
    EXPECT_EQ(Movie->BinkHandle, nullptr);
    EXPECT_EQ(Movie->PendingCommand, MC_None);
    Thread.CloseAllMovies();
    EXPECT_EQ(Thread.Movies.Num(), 0);
    Thread.AddMovie(Movie);
    EXPECT_EQ(Thread.Movies.Num(), 0) << "no registration after shut-down";
}

TEST_F(MovieTextureTest, MultiMovieSwitchesInSequenceAndWraps)
{
    GMovieThread = &Thread;
    UMovieTexture* A = MakeMovie(CountingMovie(2));
    UMovieTexture* B = MakeMovie(CountingMovie(2));
    // Play-once matters here: the multi-movie moves on when its current movie stops, which a
    // looping one would not do.
    A->PlayMovieOnce();
    B->PlayMovieOnce();
    A->AfterLoad();
    B->AfterLoad();
    auto* Multi = Make<UMultiMovieTexture>();
    // The order of this list is the playing order, and CurrentIndex counts through it from 0.
    Multi->refMovieTexture.AddItem(A);
    Multi->refMovieTexture.AddItem(B);
    Multi->AfterLoad(); // its own handle plays the logo; the first movie is selected
    ASSERT_EQ(Multi->CurrentMovie, A);
    EXPECT_EQ(Multi->Resource->Owner.load(), A) << "the device draws the current movie's frames";
    EXPECT_EQ(Multi->USize, 4);
    std::vector<int32_t> Indices;
    for (int I = 0; I < 6; ++I)
    {
        Clock.AdvanceMilliseconds(100);
        Thread.RunPass();
        // Both movies are uploaded after each pass, whichever is current, so neither is held up by
        // a device that lags behind.
        A->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8);
        B->Resource->CopyFrame(Texels, 16, TextureFormat_RGBA8);
        Indices.push_back(Multi->CurrentIndex);
    }
    // The current movie stops after its last frame; the next follows, and the first after the last.
    EXPECT_EQ(Indices, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));

    const int32_t Revision = Multi->Resource->GetRevision();
    // Index 5 is past the two entries, so nothing is selected and 0 comes back. The size returns
    // to its default of 512, which is 2 to the power 9 and so goes with a VBits of 9.
    EXPECT_EQ(Multi->SelectMovie(5, false), 0);
    EXPECT_EQ(Multi->CurrentMovie, nullptr);
    EXPECT_EQ(Multi->CurrentIndex, -1);
    EXPECT_EQ(Multi->USize, 512);
    EXPECT_EQ(Multi->VBits, 9);
    EXPECT_EQ(Multi->GetMovieRenderResource(), GetFallbackTexture());
    // Users of the texture can tell from the changed revision that what they hold is out of date.
    EXPECT_NE(Multi->Resource->GetRevision(), Revision);
    EXPECT_EQ(A->BinkHandle != nullptr, true) << "movies without deferred open stay open";

    // A movie with deferred open is opened when selected and closed when left.
    A->MovieFlags |= MF_DeferOpen;
    // The movie is still open from AfterLoad. It is closed first so that the handle checked below
    // can only come from the selection.
    A->RequestClose(false, false);
    Multi->SelectMovie(0, false);
    EXPECT_NE(A->BinkHandle, nullptr);
    Multi->SelectMovie(1, false);
    EXPECT_EQ(A->BinkHandle, nullptr);
    EXPECT_GT(A->MovieData.Num(), 0) << "closed without releasing its data";
    // The multi-movie goes first, as it refers to the other two.
    Multi->TearDown();
    A->TearDown();
    B->TearDown();
}

TEST_F(MovieTextureTest, StreamMovieWithAMissingFileClearsFileFound)
{
    auto* Stream = Make<UStreamMovieTexture>();
    // Set by hand beforehand, so that the check below sees the flag being cleared and not just
    // missing.
    Stream->StreamFlags = SMF_FileFound;
    Stream->Filename = FString(u"NoSuchMovie.bik");
    // As in the flag test, the object serves only to carry the property's name.
    auto* Name = UObject::MakeObject(UPalette::StaticClass(), GetTransientPackage(), FName(u"Filename"), 0);
    Stream->NotifyPropertyChanged(0, Name, 0, 0);
    EXPECT_EQ(Stream->StreamFlags & SMF_FileFound, 0u);
    EXPECT_EQ(Stream->BinkHandle, nullptr) << "the reopen happens and fails";
    EXPECT_FALSE(Stream->HasFrame());
    EXPECT_EQ(Stream->GetMovieRenderResource(), GetFallbackTexture());
}
} // namespace

// Rows wide enough for the sixteen-texel path and a tail after it: every
// texel holds its own luma and alpha and its 2 x 2 block's chroma.
TEST(MovieTexelPacking, WideRowsHoldEverySample)
{
    // A width of 40 is two runs of sixteen texels and a tail of 8. Four rows make two rows of
    // chroma, so the move from one to the next is covered as well.
    constexpr uint32_t W = 40, H = 4;
    std::vector<uint8_t> Y(W * H), A(W * H), CR(W / 2 * H / 2), CB(W / 2 * H / 2);
    // The odd steps repeat only after 256 samples, so the 160 luma values are all different, as
    // are the 40 of each chroma plane. A sample taken from the wrong place in its plane can't
    // match.
    for (size_t I = 0; I < Y.size(); ++I)
        Y[I] = uint8_t(I * 7 + 1), A[I] = uint8_t(I * 3 + 2);
    for (size_t I = 0; I < CR.size(); ++I)
        CR[I] = uint8_t(I * 5 + 3), CB[I] = uint8_t(I * 11 + 4);
    BINKFRAMEBUFFERS Info;
    Info.YABufferWidth = W;
    Info.YABufferHeight = H;
    Info.cRcBBufferWidth = W / 2;
    Info.cRcBBufferHeight = H / 2;
    Info.Frames[0].YPlane = {1, Y.data(), W};
    // The alpha plane is supplied in both runs, so the zeros expected without alpha must come from
    // the bAlpha argument.
    Info.Frames[0].APlane = {1, A.data(), W};
    Info.Frames[0].cRPlane = {1, CR.data(), W / 2};
    Info.Frames[0].cBPlane = {1, CB.data(), W / 2};
    for (const bool bAlpha : {true, false})
    {
        // Filled with a value other than 0, so that an alpha byte left unwritten fails the run
        // without alpha.
        std::vector<uint8_t> Out(W * H * 4, 0xEE);
        PackMovieTexels(Info, 0, int32_t(W), int32_t(H), bAlpha, Out.data(), int32_t(W * 4));
        for (uint32_t Row = 0; Row < H; ++Row)
            for (uint32_t X = 0; X < W; ++X)
            {
                const uint8_t* T = &Out[(Row * W + X) * 4];
                // One chroma pair serves a 2 x 2 block. For X 37 in row 3 that is chroma row 1,
                // column 18, so index 1 * 20 + 18 = 38.
                const size_t Chroma = (Row / 2) * (W / 2) + X / 2;
                ASSERT_EQ(T[0], CB[Chroma]) << X << "," << Row;
                ASSERT_EQ(T[1], CR[Chroma]) << X << "," << Row;
                ASSERT_EQ(T[2], Y[Row * W + X]) << X << "," << Row;
                ASSERT_EQ(T[3], bAlpha ? A[Row * W + X] : 0) << X << "," << Row << " alpha " << bAlpha;
            }
    }
}
