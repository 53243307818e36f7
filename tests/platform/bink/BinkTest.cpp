/*
 * Checks the movie player against small movies built in memory, from parsing the container to
 * decoding, timing, seeking and copying pictures out. NumberedMovie gives each frame its own plane
 * values, so a single byte in a buffer tells which frame was decoded. Playback goes round
 * BinkWait, BinkDoFrame and BinkNextFrame, and the fixture installs a manual clock so that the
 * moment a frame falls due does not hang on real time.
 */
#include "platform/bink/Bink.h"
#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A 4 x 2 movie of Frames frames at 10 a second; frame f has luma 10 * f.
std::vector<uint8_t> NumberedMovie(uint32_t Frames, bool bAlpha, std::vector<uint32_t> Tracks = {})
{
    // The other planes are numbered too: frame 1 has 101 and 201 in the colour planes and 1 in
    // alpha, frame 2 has 102, 202 and 2. Odd frames are key frames.
    bink::FMovieHeader H;
    H.Width = 4;
    H.Height = 2;
    H.RateNumerator = 10;
    H.bAlpha = bAlpha;
    H.TrackIds = std::move(Tracks);
    std::vector<bink::FMovieFrame> List;
    for (uint32_t F = 1; F <= Frames; ++F)
        List.push_back(bink::SolidFrame(H, uint8_t(10 * F), uint8_t(100 + F), uint8_t(200 + F), uint8_t(F), F % 2 == 1));
    return bink::WriteMovie(H, List);
}

class BinkTest : public ::testing::Test
{
protected:
    void SetUp() override { plat::SetClock(&Clock); }
    void TearDown() override { plat::ResetClock(); }
    // With BINKFROMMEMORY the name argument is really a pointer to a memory source. Source is a
    // member so that it outlives this call, and it only points at Bytes, which the caller must
    // keep alive while the movie is open.
    HBINK Open(const std::vector<uint8_t>& Bytes, uint32_t Flags)
    {
        Source = BINKMEMORYSOURCE{Bytes.data(), Bytes.size()};
        return BinkOpen(reinterpret_cast<const char*>(&Source), Flags | BINKFROMMEMORY);
    }
    plat::ManualClock Clock;
    BINKMEMORYSOURCE Source;
};

TEST_F(BinkTest, ContainerRejectsDamagedBytesWithAReason)
{
    const std::vector<uint8_t> Good = NumberedMovie(3, true);
    bink::FMovieLayout Layout;
    std::string Error;
    ASSERT_TRUE(bink::ParseMovie(Good.data(), Good.size(), Layout, Error)) << Error;
    EXPECT_EQ(Layout.Header.FrameCount, 3u);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1}), Layout.KeyFrames);

    struct Case
    {
        size_t Offset;
        uint8_t Value;
        const char* Why;
    };
    // Each row overwrites one byte of a good movie and names a word that the error text must
    // contain, so a refusal for another reason fails the test.
    const Case Cases[] = {
        {0, 'X', "bad signature"}, {4, 0, "size"},        {12, 0, "frame count"},
        {16, 0, "frame rate"},     {24, 4, "flags"},      {28, 17, "tracks"},
    };
    for (const Case& C : Cases)
    {
        std::vector<uint8_t> Bad = Good;
        Bad[C.Offset] = C.Value;
        if (C.Offset == 4)
            Bad[5] = 0;
        EXPECT_FALSE(bink::ParseMovie(Bad.data(), Bad.size(), Layout, Error)) << C.Why;
        EXPECT_NE(Error.find(C.Why), std::string::npos) << Error;
    }
    // Every truncation is refused, never read past.
    for (size_t Size = 0; Size < Good.size(); Size += 7)
        EXPECT_FALSE(bink::ParseMovie(Good.data(), Size, Layout, Error)) << Size;
    // A frame count far beyond the bytes.
    std::vector<uint8_t> Long = Good;
    // The count is stored low byte first, so these two bytes turn 3 frames into 65535.
    Long[12] = 0xFF;
    Long[13] = 0xFF;
    EXPECT_FALSE(bink::ParseMovie(Long.data(), Long.size(), Layout, Error));
}

TEST_F(BinkTest, DecodesIntoRegisteredBuffersAlternatingSets)
{
    const std::vector<uint8_t> Bytes = NumberedMovie(3, true);
    HBINK Bink = Open(Bytes, BINKNOFRAMEBUFFERS | BINKALPHA | BINKINVERTALPHA);
    ASSERT_NE(Bink, nullptr) << BinkGetError();
    BINKFRAMEBUFFERS Info;
    BinkGetFrameBuffersInfo(Bink, &Info);
    // Buffer sizes are rounded up: the width of 4 becomes 16, and the halved colour width of 2
    // becomes 8.
    EXPECT_EQ(Info.YABufferWidth, 16u);
    EXPECT_EQ(Info.cRcBBufferWidth, 8u);
    ASSERT_EQ(Info.Frames[0].APlane.Allocate, 1);
    std::vector<uint8_t> Store[2][4];
    for (int Set = 0; Set < 2; ++Set)
    {
        BINKPLANE* Planes[4] = {&Info.Frames[Set].YPlane, &Info.Frames[Set].cRPlane, &Info.Frames[Set].cBPlane,
                                &Info.Frames[Set].APlane};
        for (int P = 0; P < 4; ++P)
        {
            // The pitch is wider than the 16 bytes asked for, which shows that rows are placed by
            // BufferPitch: the last pixel of the second row is at 32 + 3.
            Planes[P]->BufferPitch = 32;
            Store[Set][P].assign(32 * 16, 0);
            Planes[P]->Buffer = Store[Set][P].data();
        }
    }
    // BINKNOFRAMEBUFFERS leaves the planes to the caller, so they are registered before the first
    // decode. Info must stay alive as well, since its FrameNum changes with each decode to name
    // the set just written.
    BinkRegisterFrameBuffers(Bink, &Info);
    ASSERT_EQ(BinkWait(Bink), 0);
    ASSERT_EQ(BinkDoFrame(Bink), 0);
    EXPECT_EQ(Info.FrameNum, 0u);
    EXPECT_EQ(Store[0][0][0], 10);
    EXPECT_EQ(Store[0][0][32 + 3], 10);
    EXPECT_EQ(Store[0][0][4], 0) << "nothing written past the movie's width";
    EXPECT_EQ(Store[0][1][0], 101);
    EXPECT_EQ(Store[0][2][0], 201);
    // The stored alpha of frame 1 is 1, and inverting gives 255 - 1 = 254.
    EXPECT_EQ(Store[0][3][0], 254) << "inverted alpha";
    BinkNextFrame(Bink);
    EXPECT_EQ(BinkWait(Bink), 1) << "the second frame is due a tenth of a second later";
    Clock.AdvanceMilliseconds(100);
    EXPECT_EQ(BinkWait(Bink), 0);
    ASSERT_EQ(BinkDoFrame(Bink), 0);
    EXPECT_EQ(Info.FrameNum, 1u);
    EXPECT_EQ(Store[1][0][0], 20);
    EXPECT_EQ(Bink->LastFrameNum, 2u);
    BinkNextFrame(Bink);
    // The first call moves from frame 2 to 3, the second from 3 back to 1.
    BinkNextFrame(Bink);
    EXPECT_EQ(Bink->FrameNum, 1u) << "after the last frame the movie starts again";
    BinkClose(Bink);
}

TEST_F(BinkTest, GotoPauseAndKeyFrames)
{
    const std::vector<uint8_t> Bytes = NumberedMovie(5, false);
    HBINK Bink = Open(Bytes, 0);
    ASSERT_NE(Bink, nullptr);
    // Frame numbers start at 1, and a target outside the movie is moved to the nearest end: 0
    // becomes 1 and 99 becomes 5.
    BinkGoto(Bink, 0, 0);
    EXPECT_EQ(Bink->FrameNum, 1u);
    BinkGoto(Bink, 99, BINKGOTOQUICK);
    EXPECT_EQ(Bink->FrameNum, 5u);
    // Key frames are 1, 3 and 5.
    EXPECT_EQ(BinkGetKeyFrame(Bink, 4, BINKGETKEYPREVIOUS), 3u);
    EXPECT_EQ(BinkGetKeyFrame(Bink, 4, BINKGETKEYNEXT), 5u);
    // Frame 2 lies equally far from the key frames 1 and 3, and the earlier one wins.
    EXPECT_EQ(BinkGetKeyFrame(Bink, 2, BINKGETKEYCLOSEST), 1u);
    EXPECT_EQ(BinkPause(Bink, 1), 1);
    EXPECT_EQ(BinkWait(Bink), 1) << "a paused movie is never due";
    EXPECT_EQ(BinkPause(Bink, 0), 0);
    EXPECT_EQ(BinkWait(Bink), 0);
    BinkClose(Bink);
}

TEST_F(BinkTest, CopyToBufferMakesBgraWithAlpha)
{
    bink::FMovieHeader H;
    H.Width = 2;
    H.Height = 2;
    H.bAlpha = true;
    // 128 in all three colour planes is a neutral grey. The alpha of 77 is 0x4D, which ends up in
    // the top byte of the pixel checked below.
    const std::vector<uint8_t> Bytes = bink::WriteMovie(H, {bink::SolidFrame(H, 128, 128, 128, 77)});
    HBINK Bink = Open(Bytes, BINKALPHA);
    ASSERT_NE(Bink, nullptr);
    uint32_t Picture[4] = {};
    EXPECT_EQ(BinkCopyToBuffer(Bink, Picture, 8, 2, 0, 0, BINKSURFACE32), 1) << "no frame decoded yet";
    ASSERT_EQ(BinkDoFrame(Bink), 0);
    ASSERT_EQ(BinkCopyToBuffer(Bink, Picture, 8, 2, 0, 0, 0x200005), 0);
    EXPECT_EQ(Picture[3], 0x4D808080u) << "grey with the movie's alpha";
    BinkClose(Bink);
}

TEST_F(BinkTest, TracksVolumeLogoAndMissingFiles)
{
    const std::vector<uint8_t> Bytes = NumberedMovie(1, false, {7, 9});
    HBINK Bink = Open(Bytes, 0);
    ASSERT_NE(Bink, nullptr);
    EXPECT_EQ(Bink->NumTracks, 2u);
    EXPECT_EQ(BinkGetTrackID(Bink, 1), 9u);
    // The index counts from 0, so 2 is past the end of the two tracks and gives 0.
    EXPECT_EQ(BinkGetTrackID(Bink, 2), 0u);
    BinkSetVolume(Bink, 7, 40000);
    // The volume is limited to 32768, so the 40000 set above does not come back.
    EXPECT_EQ(BinkTestVolume(Bink), 32768);
    BinkClose(Bink);

    // The rate is set apart from any movie and taken up by the open that passes BINKFRAMERATE. The
    // call with zeros further down clears it again for later opens.
    BinkSetFrameRate(50, 1);
    HBINK Logo = BinkOpen(static_cast<const char*>(BinkLogoAddress()), BINKFROMMEMORY | BINKFRAMERATE);
    ASSERT_NE(Logo, nullptr) << BinkGetError();
    EXPECT_EQ(Logo->Width, 64u);
    EXPECT_EQ(Logo->FrameRate, 50u);
    BinkClose(Logo);
    BinkSetFrameRate(0, 0);

    EXPECT_EQ(BinkOpen("/nonexistent/Video/None.bik", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()), "");
}
} // namespace
