/*
 * Turns a movie's bytes into a checked header with a list of key frames, and builds such bytes
 * from planes. ParseMovie bounds the header fields before any size is worked out from them, then
 * proves that the track list and the frames fit, so frame N starts at FirstFrame + (N - 1) *
 * FrameBytes. WriteMovie emits the same fields in the same order, and the two must change
 * together. Numbers are put together and taken apart byte by byte, so the result does not depend
 * on the byte order of the machine.
 */
#include "platform/bink/BinkContainer.h"

#include <cstring>

namespace bink
{
namespace
{
constexpr uint8_t Magic[4] = {'M', 'G', 'V', '1'};
constexpr uint64_t FixedHeaderBytes = 32;

uint32_t ReadU32(const uint8_t* P)
{
    // The casts come before the shifts: a plain byte would become a signed int, and 128 or more
    // shifted by 24 would run into its sign bit.
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

void WriteU32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(uint8_t(V >> Shift));
}

// Adds exactly Bytes bytes whatever the plane holds: for 4 bytes, a plane of 3 samples gains one 0
// and a plane of 6 loses two. Frames are found by multiplication, so one plane of another length
// would shift every frame after it.
void AppendPlane(std::vector<uint8_t>& Out, const std::vector<uint8_t>& Plane, uint64_t Bytes)
{
    const uint64_t Have = Plane.size() < Bytes ? Plane.size() : Bytes;
    Out.insert(Out.end(), Plane.begin(), Plane.begin() + static_cast<ptrdiff_t>(Have));
    Out.insert(Out.end(), static_cast<size_t>(Bytes - Have), uint8_t(0));
}
} // namespace

// Worked in 64 bits. A 5 x 3 movie with alpha has 15 luma and 3 * 2 = 6 chroma samples, so a frame
// takes 1 + 15 + 12 + 15 = 43 bytes.
uint64_t FrameBytes(const FMovieHeader& Header)
{
    const uint64_t Luma = uint64_t(Header.Width) * Header.Height;
    const uint64_t Chroma = uint64_t(ChromaWidth(Header.Width)) * ChromaHeight(Header.Height);
    return 1 + Luma + 2 * Chroma + (Header.bAlpha ? Luma : 0);
}

// Out is filled while the checks run, so after a false answer it may hold part of a header and
// must not be used.
bool ParseMovie(const uint8_t* Data, uint64_t Size, FMovieLayout& Out, std::string& Error)
{
    if (!Data || Size < FixedHeaderBytes)
        return Error = "movie shorter than its header", false;
    if (std::memcmp(Data, Magic, 4) != 0)
        return Error = "not a movie (bad signature)", false;
    FMovieHeader& H = Out.Header;
    H.Width = ReadU32(Data + 4);
    H.Height = ReadU32(Data + 8);
    H.FrameCount = ReadU32(Data + 12);
    H.RateNumerator = ReadU32(Data + 16);
    H.RateDivisor = ReadU32(Data + 20);
    const uint32_t Flags = ReadU32(Data + 24);
    const uint32_t Tracks = ReadU32(Data + 28);
    if (H.Width < 1 || H.Width > MaxSide || H.Height < 1 || H.Height > MaxSide)
        return Error = "movie size out of range", false;
    if (H.FrameCount < 1 || H.FrameCount > MaxFrames)
        return Error = "frame count out of range", false;
    if (H.RateNumerator < 1 || H.RateDivisor < 1)
        return Error = "frame rate out of range", false;
    // A file with an unknown bit fails here rather than being read with a frame layout this code
    // does not know.
    if (Flags & ~FlagAlpha)
        return Error = "unknown movie flags", false;
    if (Tracks > MaxTracks)
        return Error = "too many sound tracks", false;
    H.bAlpha = (Flags & FlagAlpha) != 0;
    const uint64_t HeaderBytes = FixedHeaderBytes + 4ull * Tracks;
    if (Size < HeaderBytes)
        return Error = "movie shorter than its track list", false;
    H.TrackIds.clear();
    for (uint32_t I = 0; I < Tracks; ++I)
        H.TrackIds.push_back(ReadU32(Data + FixedHeaderBytes + 4ull * I));
    // The subtraction below cannot wrap, since a Size under HeaderBytes has already returned.
    // Bytes after the last frame are accepted.
    const uint64_t PerFrame = FrameBytes(H);
    // Sizes are bounded above, so this product cannot overflow.
    if (Size - HeaderBytes < PerFrame * H.FrameCount)
        return Error = "movie shorter than its frames", false;
    Out.FirstFrame = HeaderBytes;
    Out.KeyFrames.assign(H.FrameCount, 0);
    // Frame 1 counts as a key frame whatever its byte says, so a search backwards ends at one. Key
    // bytes 0, 0, 7 give 1, 0, 1.
    for (uint32_t I = 0; I < H.FrameCount; ++I)
        Out.KeyFrames[I] = Data[HeaderBytes + PerFrame * I] != 0 || I == 0 ? 1 : 0;
    Error.clear();
    return true;
}

// The stored frame count is the size of Frames; Header.FrameCount is not read. Ranges are not
// checked here, so an empty Frames gives bytes that ParseMovie refuses.
std::vector<uint8_t> WriteMovie(const FMovieHeader& Header, const std::vector<FMovieFrame>& Frames)
{
    std::vector<uint8_t> Out(Magic, Magic + 4);
    WriteU32(Out, Header.Width);
    WriteU32(Out, Header.Height);
    WriteU32(Out, uint32_t(Frames.size()));
    WriteU32(Out, Header.RateNumerator);
    WriteU32(Out, Header.RateDivisor);
    WriteU32(Out, Header.bAlpha ? FlagAlpha : 0);
    WriteU32(Out, uint32_t(Header.TrackIds.size()));
    for (uint32_t Id : Header.TrackIds)
        WriteU32(Out, Id);
    const uint64_t Luma = uint64_t(Header.Width) * Header.Height;
    const uint64_t Chroma = uint64_t(ChromaWidth(Header.Width)) * ChromaHeight(Header.Height);
    for (const FMovieFrame& Frame : Frames)
    {
        Out.push_back(Frame.bKey ? 1 : 0);
        AppendPlane(Out, Frame.Y, Luma);
        AppendPlane(Out, Frame.CR, Chroma);
        AppendPlane(Out, Frame.CB, Chroma);
        if (Header.bAlpha)
            AppendPlane(Out, Frame.A, Luma);
    }
    return Out;
}

FMovieFrame SolidFrame(const FMovieHeader& Header, uint8_t Y, uint8_t CR, uint8_t CB, uint8_t A, bool bKey)
{
    const size_t Luma = size_t(Header.Width) * Header.Height;
    const size_t Chroma = size_t(ChromaWidth(Header.Width)) * ChromaHeight(Header.Height);
    FMovieFrame Frame;
    Frame.Y.assign(Luma, Y);
    Frame.CR.assign(Chroma, CR);
    Frame.CB.assign(Chroma, CB);
    if (Header.bAlpha)
        Frame.A.assign(Luma, A);
    Frame.bKey = bKey;
    return Frame;
}

} // namespace bink
