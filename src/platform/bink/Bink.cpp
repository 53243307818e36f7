/*
 * Plays movies whose frames are stored as plain Y, cR, cB and optional alpha planes, from a file
 * or from the caller's memory. BinkOpen parses the container and fixes rate and tracks from the
 * process-wide settings, so those must be set beforehand. The playing loop polls BinkWait until it
 * gives 0, calls BinkDoFrame to copy the current frame into registered or own planes, may call
 * BinkCopyToBuffer to turn those planes into 32-bit pixels, and steps on with BinkNextFrame.
 * Settings are shared under one lock; a movie's own state has no lock.
 */
#include "platform/bink/Bink.h"

#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"
#include "platform/win32/File.h"
#include "platform/win32/TextConvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct FBinkMovieState
{
    std::vector<uint8_t> FileBytes; // a movie read from a file (memory movies are referenced)
    // Points into FileBytes or at the caller's memory; in the second case that memory must stay in
    // place until BinkClose, since BinkDoFrame reads from it.
    const uint8_t* Bytes = nullptr;
    uint64_t Size = 0;
    bink::FMovieLayout Layout;
    uint32_t Flags = 0;
    // The caller's own structure, kept by pointer: it must outlive its use here, and BinkDoFrame
    // writes FrameNum back into it.
    BINKFRAMEBUFFERS* Registered = nullptr;
    // The library's own planes when the application registers none.
    uint8_t* OwnPlanes = nullptr;
    uint32_t NextSet = 0;
    bool bHasFrame = false;
    int64_t PeriodTicks = 1;
    // Performance counter value from which BinkWait reports the current frame as due.
    int64_t NextFrameTicks = 0;
    int32_t Volume = 32768;
    std::vector<uint32_t> Tracks; // ids of the tracks this open plays
};

namespace
{
struct FLibrarySetup
{
    std::mutex Lock;
    BINKMEMALLOC Allocate = nullptr;
    BINKMEMFREE Free = nullptr;
    std::vector<uint32_t> SoundTracks;
    uint32_t RateNumerator = 0;
    uint32_t RateDivisor = 0;
    uint32_t IOSize = 0;
    BINKSNDSYSOPEN SoundOpen = nullptr;
    void* SoundParam = nullptr;
};

FLibrarySetup& Setup()
{
    static FLibrarySetup Instance;
    return Instance;
}

// One text per thread, so a failed open must be queried on the thread that made it.
thread_local std::string LastError;

void* AllocateBytes(size_t Bytes)
{
    // The pointer is copied under the lock and called after its release, so an allocator that
    // itself calls a Bink setter does not deadlock on the non-recursive mutex.
    BINKMEMALLOC Allocate;
    {
        std::lock_guard<std::mutex> Guard(Setup().Lock);
        Allocate = Setup().Allocate;
    }
    return Allocate ? Allocate(uint32_t(Bytes)) : std::malloc(Bytes);
}

void FreeBytes(void* Pointer)
{
    if (!Pointer)
        return;
    // This is the function set now, not the one in force when the block was allocated, so the
    // memory pair must stay unchanged while a movie holds its own planes.
    BINKMEMFREE Free;
    {
        std::lock_guard<std::mutex> Guard(Setup().Lock);
        Free = Setup().Free;
    }
    Free ? Free(Pointer) : std::free(Pointer);
}

// Rounds up to a multiple of 16: 50 becomes 65, and clearing the low four bits gives 64; 64 stays
// 64.
uint32_t RoundUp16(uint32_t V) { return (V + 15u) & ~15u; }

// The planes of one buffer set: where frame samples go.
struct FPlaneTargets
{
    uint8_t* Plane[4] = {}; // Y, cR, cB, A
    uint32_t Pitch[4] = {};
};

// Room for Y and alpha at full size plus two chroma planes. Alpha is counted even for movies
// without it, because BinkDoFrame then fills that plane with 255. A 64 x 32 movie with 32 x 16
// chroma needs 2 * 2048 + 2 * 512 = 5120 bytes.
uint64_t OwnPlaneBytes(const bink::FMovieHeader& H)
{
    const uint64_t Luma = uint64_t(H.Width) * H.Height;
    const uint64_t Chroma = uint64_t(bink::ChromaWidth(H.Width)) * bink::ChromaHeight(H.Height);
    return 2 * Luma + 2 * Chroma;
}

// Registered buffers win over own planes. With neither, the planes stay null, which BinkDoFrame
// reports as -1. The own block is laid out Y, cR, cB, A, and these offsets must agree with the
// size from OwnPlaneBytes.
FPlaneTargets TargetsOf(FBinkMovieState& S, uint32_t Set)
{
    FPlaneTargets T;
    const bink::FMovieHeader& H = S.Layout.Header;
    if (S.Registered)
    {
        const BINKFRAMEPLANESET& P = S.Registered->Frames[Set];
        const BINKPLANE* Planes[4] = {&P.YPlane, &P.cRPlane, &P.cBPlane, &P.APlane};
        for (int I = 0; I < 4; ++I)
        {
            T.Plane[I] = static_cast<uint8_t*>(Planes[I]->Buffer);
            T.Pitch[I] = Planes[I]->BufferPitch;
        }
        return T;
    }
    if (!S.OwnPlanes)
        return T;
    const uint64_t Luma = uint64_t(H.Width) * H.Height;
    const uint64_t Chroma = uint64_t(bink::ChromaWidth(H.Width)) * bink::ChromaHeight(H.Height);
    T.Plane[0] = S.OwnPlanes;
    T.Plane[1] = S.OwnPlanes + Luma;
    T.Plane[2] = S.OwnPlanes + Luma + Chroma;
    T.Plane[3] = S.OwnPlanes + Luma + 2 * Chroma;
    T.Pitch[0] = T.Pitch[3] = H.Width;
    T.Pitch[1] = T.Pitch[2] = bink::ChromaWidth(H.Width);
    return T;
}

void CopyPlane(uint8_t* Dest, uint32_t Pitch, const uint8_t* Source, uint32_t Width, uint32_t Height,
               bool bInvert, int Fill)
{
    // A missing plane or a pitch too small for a row is skipped silently. Source rows are packed
    // at Width bytes while destination rows are Pitch apart; a Fill of 0 or more replaces the
    // source, which may then be null.
    if (!Dest || Pitch < Width)
        return;
    for (uint32_t Row = 0; Row < Height; ++Row)
    {
        uint8_t* Out = Dest + uint64_t(Row) * Pitch;
        if (Fill >= 0)
            std::memset(Out, Fill, Width);
        else if (bInvert)
            for (uint32_t X = 0; X < Width; ++X)
                Out[X] = uint8_t(255 - Source[uint64_t(Row) * Width + X]);
        else
            std::memcpy(Out, Source + uint64_t(Row) * Width, Width);
    }
}

int64_t Now() { return plat::ReadPerformanceCounter(); }

// The built-in logo: 64 x 32, 8 frames of a bar sweeping across, with alpha.
std::vector<uint8_t> MakeLogo()
{
    bink::FMovieHeader H;
    H.Width = 64;
    H.Height = 32;
    H.RateNumerator = 8;
    H.bAlpha = true;
    std::vector<bink::FMovieFrame> Frames;
    for (uint32_t F = 0; F < 8; ++F)
    {
        bink::FMovieFrame Frame = bink::SolidFrame(H, 16, 128, 128, 255, F == 0);
        for (uint32_t Y = 0; Y < H.Height; ++Y)
            for (uint32_t X = F * 8; X < F * 8 + 8; ++X)
                Frame.Y[Y * H.Width + X] = 235;
        Frames.push_back(std::move(Frame));
    }
    return bink::WriteMovie(H, Frames);
}

HBINK Fail(const char* Why)
{
    LastError = Why;
    return nullptr;
}
} // namespace

void BinkSetMemory(BINKMEMALLOC Allocate, BINKMEMFREE Free)
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    // Both functions or neither: with one missing, both fall back to malloc and free, so a block
    // is not released by a function from another allocator.
    const bool bBoth = Allocate && Free;
    Setup().Allocate = bBoth ? Allocate : nullptr;
    Setup().Free = bBoth ? Free : nullptr;
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN Open, void* Param)
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    Setup().SoundOpen = Open;
    Setup().SoundParam = Open ? Param : nullptr;
    return Open ? 1 : 0;
}

int32_t BinkOpenDirectSound(void* Param) { return Param ? 1 : 0; }

BINKSNDSYSOPEN BinkTestSoundOpener()
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    return Setup().SoundOpen;
}

void* BinkTestSoundParam()
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    return Setup().SoundParam;
}

bool BinkTestHasMemoryFunctions()
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    return Setup().Allocate != nullptr;
}

void BinkSetSoundTrack(uint32_t TrackCount, const uint32_t* TrackIds)
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    Setup().SoundTracks.clear();
    // A null list leaves the selection empty. The ids count only for later opens that pass
    // BINKSNDTRACK.
    for (uint32_t I = 0; TrackIds && I < TrackCount && I < bink::MaxTracks; ++I)
        Setup().SoundTracks.push_back(TrackIds[I]);
}

void BinkSetFrameRate(uint32_t FrameRate, uint32_t FrameRateDiv)
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    Setup().RateNumerator = FrameRate;
    Setup().RateDivisor = FrameRateDiv;
}

void BinkSetIOSize(uint32_t Bytes)
{
    std::lock_guard<std::mutex> Guard(Setup().Lock);
    Setup().IOSize = Bytes;
}

const void* BinkLogoAddress()
{
    // Built once on first use and kept for the life of the process. Logo must come before Source,
    // which holds its data pointer. The result is meant for BinkOpen with BINKFROMMEMORY.
    static const std::vector<uint8_t> Logo = MakeLogo();
    static const BINKMEMORYSOURCE Source{Logo.data(), Logo.size()};
    return &Source;
}

HBINK BinkOpen(const char* Name, uint32_t Flags)
{
    if (!Name)
        return Fail("no movie named");
    FBinkMovieState* S = new (std::nothrow) FBinkMovieState;
    if (!S)
        return Fail("out of memory");
    if (Flags & BINKFROMMEMORY)
    {
        // With this flag Name is no text but the address of a BINKMEMORYSOURCE; the bytes it names
        // are referenced, not copied.
        const auto* Source = reinterpret_cast<const BINKMEMORYSOURCE*>(Name);
        S->Bytes = static_cast<const uint8_t*>(Source->Data);
        S->Size = Source->Size;
    }
    else
    {
        plat::File In = plat::File::OpenForReading(plat::FromLatin1(Name).c_str());
        const int64_t Bytes = In.IsOpen() ? In.Size() : -1;
        // A file that did not open counts as -1 and so shares this exit with an empty one. The
        // comma expression frees the state, then returns the null from Fail.
        if (Bytes <= 0)
            return delete S, Fail("movie file missing or empty");
        S->FileBytes.resize(size_t(Bytes));
        if (In.Read(S->FileBytes.data(), S->FileBytes.size()) != Bytes)
            return delete S, Fail("movie file unreadable");
        S->Bytes = S->FileBytes.data();
        S->Size = S->FileBytes.size();
    }
    std::string Error;
    if (!bink::ParseMovie(S->Bytes, S->Size, S->Layout, Error))
    {
        delete S;
        LastError = Error;
        return nullptr;
    }
    S->Flags = Flags;
    const bink::FMovieHeader& H = S->Layout.Header;
    uint32_t RateNumerator = H.RateNumerator;
    uint32_t RateDivisor = H.RateDivisor;
    {
        std::lock_guard<std::mutex> Guard(Setup().Lock);
        if ((Flags & BINKFRAMERATE) && Setup().RateNumerator > 0)
        {
            RateNumerator = Setup().RateNumerator;
            // A divisor left at 0 counts as 1, so a setting of 30 and 0 plays at 30 frames a
            // second.
            RateDivisor = std::max<uint32_t>(Setup().RateDivisor, 1);
        }
        if (Flags & BINKSNDTRACK)
        {
            // Keeps the order of the setting and drops ids the movie lacks: a setting of 2, 5, 9
            // on a movie with 5 and 2 gives 2, 5. Without the flag only the movie's first track is
            // taken.
            for (uint32_t Id : Setup().SoundTracks)
                if (std::find(H.TrackIds.begin(), H.TrackIds.end(), Id) != H.TrackIds.end())
                    S->Tracks.push_back(Id);
        }
        else if (!H.TrackIds.empty())
            S->Tracks.push_back(H.TrackIds[0]);
    }
    // Counter ticks per frame, rounded down: at a frequency of 10,000,000 and a rate of 30/1 this
    // is 333,333. The floor of 1 keeps the deadline moving at extreme rates.
    S->PeriodTicks = std::max<int64_t>(1, plat::PerformanceFrequency * int64_t(RateDivisor) / RateNumerator);
    // When the caller asks for no own planes, BinkDoFrame fails until buffers have been
    // registered.
    if (!(Flags & BINKNOFRAMEBUFFERS))
    {
        S->OwnPlanes = static_cast<uint8_t*>(AllocateBytes(size_t(OwnPlaneBytes(H))));
        if (!S->OwnPlanes)
            return delete S, Fail("out of memory");
    }
    BINK* Bink = new BINK;
    Bink->Width = H.Width;
    Bink->Height = H.Height;
    Bink->Frames = H.FrameCount;
    Bink->FrameNum = 1;
    Bink->FrameRate = RateNumerator;
    Bink->FrameRateDiv = RateDivisor;
    Bink->NumTracks = uint32_t(H.TrackIds.size());
    Bink->State = S;
    // The first frame is due at once, so BinkWait gives 0 straight after opening.
    S->NextFrameTicks = Now();
    LastError.clear();
    return Bink;
}

uint32_t BinkGetTrackID(HBINK Bink, uint32_t Index)
{
    if (!Bink || Index >= Bink->State->Layout.Header.TrackIds.size())
        return 0;
    return Bink->State->Layout.Header.TrackIds[Index];
}

void BinkSetVolume(HBINK Bink, uint32_t, int32_t Volume)
{
    if (Bink)
        Bink->State->Volume = std::clamp(Volume, 0, 32768);
}

int32_t BinkTestVolume(HBINK Bink) { return Bink ? Bink->State->Volume : -1; }

void BinkGetFrameBuffersInfo(HBINK Bink, BINKFRAMEBUFFERS* Buffers)
{
    if (!Bink || !Buffers)
        return;
    const FBinkMovieState& S = *Bink->State;
    const bink::FMovieHeader& H = S.Layout.Header;
    *Buffers = BINKFRAMEBUFFERS{};
    Buffers->TotalFrames = BINKMAXFRAMEBUFFERS;
    // Sizes are padded to 16, so a 100 x 50 movie asks for 112 x 64 luma and 56 x 32 chroma. The
    // caller allocates the planes marked 1 and sets their pitch before registering.
    Buffers->YABufferWidth = RoundUp16(H.Width);
    Buffers->YABufferHeight = RoundUp16(H.Height);
    Buffers->cRcBBufferWidth = Buffers->YABufferWidth / 2;
    Buffers->cRcBBufferHeight = Buffers->YABufferHeight / 2;
    const bool bAlpha = H.bAlpha && (S.Flags & BINKALPHA);
    for (BINKFRAMEPLANESET& Set : Buffers->Frames)
    {
        Set.YPlane.Allocate = Set.cRPlane.Allocate = Set.cBPlane.Allocate = 1;
        Set.APlane.Allocate = bAlpha ? 1 : 0;
    }
}

void BinkRegisterFrameBuffers(HBINK Bink, BINKFRAMEBUFFERS* Buffers)
{
    // Passing null returns the movie to its own planes, if it has them.
    if (Bink)
        Bink->State->Registered = Buffers;
}

int32_t BinkWait(HBINK Bink)
{
    // A null or paused movie reports 1, not due, so a loop waiting for 0 does not advance it.
    if (!Bink || Bink->Paused)
        return 1;
    return Now() >= Bink->State->NextFrameTicks ? 0 : 1;
}

int32_t BinkDoFrame(HBINK Bink)
{
    if (!Bink)
        return -1;
    FBinkMovieState& S = *Bink->State;
    const bink::FMovieHeader& H = S.Layout.Header;
    const uint32_t Set = S.Registered ? S.NextSet : 0;
    const FPlaneTargets T = TargetsOf(S, Set);
    if (!T.Plane[0])
        return -1;
    const uint64_t Luma = uint64_t(H.Width) * H.Height;
    const uint32_t CW = bink::ChromaWidth(H.Width);
    const uint32_t CH = bink::ChromaHeight(H.Height);
    const uint64_t Chroma = uint64_t(CW) * CH;
    // Frames have equal size and are numbered from 1, so frame 3 starts two frame sizes after the
    // first. The final 1 steps over a leading byte to reach the Y plane.
    const uint8_t* Frame = S.Bytes + S.Layout.FirstFrame + bink::FrameBytes(H) * (Bink->FrameNum - 1) + 1;
    // Chroma of 128 is neutral: BinkCopyToBuffer subtracts 128, leaving no colour, only luma.
    const bool bGray = (S.Flags & BINKGRAYSCALE) != 0;
    CopyPlane(T.Plane[0], T.Pitch[0], Frame, H.Width, H.Height, false, -1);
    CopyPlane(T.Plane[1], T.Pitch[1], Frame + Luma, CW, CH, false, bGray ? 128 : -1);
    CopyPlane(T.Plane[2], T.Pitch[2], Frame + Luma + Chroma, CW, CH, false, bGray ? 128 : -1);
    if (H.bAlpha && (S.Flags & BINKALPHA))
        CopyPlane(T.Plane[3], T.Pitch[3], Frame + Luma + 2 * Chroma, H.Width, H.Height,
                  (S.Flags & BINKINVERTALPHA) != 0, -1);
    else if (!S.Registered)
        CopyPlane(T.Plane[3], T.Pitch[3], nullptr, H.Width, H.Height, false, 255);
    // FrameNum names the set just filled, which BinkCopyToBuffer reads back; the next frame goes
    // to the following set, so this one stays intact for the moment.
    if (S.Registered)
    {
        S.Registered->FrameNum = Set;
        S.NextSet = (Set + 1) % BINKMAXFRAMEBUFFERS;
    }
    S.bHasFrame = true;
    Bink->LastFrameNum = Bink->FrameNum;
    return 0;
}

void BinkNextFrame(HBINK Bink)
{
    if (!Bink)
        return;
    FBinkMovieState& S = *Bink->State;
    Bink->FrameNum = Bink->FrameNum >= Bink->Frames ? 1 : Bink->FrameNum + 1;
    const int64_t Current = Now();
    // Adding to the old deadline, not to the present time, lets small delays be caught up. With a
    // period of 100 and a deadline of 1000, at 1150 the new deadline is 1100 and stands; at 1250
    // it lies more than a period behind and becomes 1250.
    S.NextFrameTicks += S.PeriodTicks;
    // A movie far behind its clock starts timing afresh instead of racing.
    if (S.NextFrameTicks < Current - S.PeriodTicks)
        S.NextFrameTicks = Current;
}

void BinkGoto(HBINK Bink, uint32_t Frame, int32_t)
{
    if (!Bink)
        return;
    // Only the position and deadline change; the planes keep the old picture until the next
    // BinkDoFrame.
    Bink->FrameNum = std::clamp<uint32_t>(Frame, 1, Bink->Frames);
    Bink->State->NextFrameTicks = Now();
}

uint32_t BinkGetKeyFrame(HBINK Bink, uint32_t Frame, int32_t Flags)
{
    if (!Bink)
        return 0;
    const std::vector<uint8_t>& Keys = Bink->State->Layout.KeyFrames;
    const uint32_t Count = uint32_t(Keys.size());
    const uint32_t At = std::clamp<uint32_t>(Frame, 1, Count);
    uint32_t Before = 0;
    // Both searches include the frame itself, so a key frame finds itself. F is unsigned, and the
    // loop ends when it reaches 0.
    for (uint32_t F = At; F >= 1 && !Before; --F)
        if (Keys[F - 1])
            Before = F;
    uint32_t After = 0;
    for (uint32_t F = At; F <= Count && !After; ++F)
        if (Keys[F - 1])
            After = F;
    if (Flags == BINKGETKEYPREVIOUS)
        return Before;
    if (Flags == BINKGETKEYNEXT)
        return After;
    if (!After)
        return Before;
    // The nearer key frame wins and a tie goes to the earlier one. With keys at 1 and 9, frame 5
    // is 4 from both and gives 1, while frame 6 gives 9.
    return At - Before <= After - At ? Before : After;
}

int32_t BinkPause(HBINK Bink, int32_t Pause)
{
    if (!Bink)
        return 0;
    const uint32_t Now_ = Pause ? 1u : 0u;
    // Resuming makes the current frame due now, so the time spent paused does not count as
    // lateness.
    if (Bink->Paused && !Now_)
        Bink->State->NextFrameTicks = Now();
    Bink->Paused = Now_;
    return int32_t(Bink->Paused);
}

int32_t BinkCopyToBuffer(HBINK Bink, void* Dest, int32_t DestPitch, uint32_t DestHeight, uint32_t DestX,
                         uint32_t DestY, uint32_t Flags)
{
    // Here 1 means nothing was copied and 0 success. A frame must have been decoded first, since
    // the pixels come from the planes and not from the movie bytes.
    if (!Bink || !Dest || !Bink->State->bHasFrame || (Flags & BINKSURFACEMASK) != BINKSURFACE32 || DestPitch <= 0)
        return 1;
    FBinkMovieState& S = *Bink->State;
    const bink::FMovieHeader& H = S.Layout.Header;
    const uint32_t Set = S.Registered ? S.Registered->FrameNum : 0;
    const FPlaneTargets T = TargetsOf(S, Set);
    // Own planes always carry usable alpha, as BinkDoFrame fills it when the movie gives none; a
    // registered alpha plane is written only when file and flag both ask for it.
    const bool bAlpha = T.Plane[3] && (S.Registered ? (H.bAlpha && (S.Flags & BINKALPHA)) : true);
    // Clips to the row: a pitch of 256 holds 64 pixels, so DestX 40 leaves 24 columns. The
    // comparison comes first because the unsigned subtraction would wrap for a DestX beyond the
    // row.
    const uint32_t Columns = std::min<uint32_t>(H.Width, uint32_t(DestPitch / 4) > DestX ? DestPitch / 4 - DestX : 0);
    for (uint32_t Row = 0; Row < H.Height && DestY + Row < DestHeight; ++Row)
    {
        uint8_t* Out = static_cast<uint8_t*>(Dest) + uint64_t(DestY + Row) * uint32_t(DestPitch) + DestX * 4ull;
        const uint8_t* Y = T.Plane[0] + uint64_t(Row) * T.Pitch[0];
        // Each chroma sample serves a 2 x 2 block of pixels, hence the halved row here and the
        // halved column below.
        const uint8_t* CR = T.Plane[1] + uint64_t(Row / 2) * T.Pitch[1];
        const uint8_t* CB = T.Plane[2] + uint64_t(Row / 2) * T.Pitch[2];
        const uint8_t* A = bAlpha ? T.Plane[3] + uint64_t(Row) * T.Pitch[3] : nullptr;
        for (uint32_t X = 0; X < Columns; ++X)
        {
            const float L = Y[X];
            const float R = float(CR[X / 2]) - 128.0f;
            const float B = float(CB[X / 2]) - 128.0f;
            auto Clamp = [](float V) { return uint8_t(std::clamp(V + 0.5f, 0.0f, 255.0f)); };
            // Bytes go out as blue, green, red, alpha. Luma is used unscaled: Y 16 with neutral
            // chroma gives 16 in all three colours, and with cB 255 blue becomes 16 + 1.772 * 127,
            // about 241.
            Out[X * 4 + 0] = Clamp(L + 1.772f * B);
            Out[X * 4 + 1] = Clamp(L - 0.344136f * B - 0.714136f * R);
            Out[X * 4 + 2] = Clamp(L + 1.402f * R);
            Out[X * 4 + 3] = A ? A[X] : 255;
        }
    }
    return 0;
}

int32_t BinkService(HBINK) { return 1; }

void BinkClose(HBINK Bink)
{
    if (!Bink)
        return;
    // The planes go first because only the state holds their pointer. Registered buffers and
    // memory movies remain the caller's to free.
    FreeBytes(Bink->State->OwnPlanes);
    delete Bink->State;
    delete Bink;
}

// The pointer lasts until this thread's error text next changes; a successful BinkOpen empties it.
const char* BinkGetError() { return LastError.c_str(); }
