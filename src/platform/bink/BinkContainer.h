#pragma once
// The movie container: a little-endian header and frames of raw planes.
//
//   0  "MGV1"
//   4  width, height (1..4096 each)
//  12  frame count (1..65536)
//  16  rate numerator, rate divisor (frames a second = numerator / divisor; both >= 1)
//  24  flags (bit 0: an alpha plane follows each frame's chroma)
//  28  track count (0..16), then one 32-bit id per track
//  ..  per frame: one byte (1 = key frame), Y (width * height), cR and cB
//      (((width + 1) / 2) * ((height + 1) / 2) each), alpha (width * height)
//
// The reader checks every count against the bytes it is given; the writer
// makes the same layout (tools and tests make their movies with it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bink
{

inline constexpr uint32_t MaxSide = 4096;
inline constexpr uint32_t MaxFrames = 65536;
inline constexpr uint32_t MaxTracks = 16;
inline constexpr uint32_t FlagAlpha = 1;

struct FMovieHeader
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FrameCount = 0;
    uint32_t RateNumerator = 30;
    uint32_t RateDivisor = 1;
    bool bAlpha = false;
    std::vector<uint32_t> TrackIds;
};

inline uint32_t ChromaWidth(uint32_t Width) { return (Width + 1) / 2; }
inline uint32_t ChromaHeight(uint32_t Height) { return (Height + 1) / 2; }
// Bytes of one stored frame (key byte included).
uint64_t FrameBytes(const FMovieHeader& Header);

// A parsed movie: the header and where each frame starts in the bytes.
struct FMovieLayout
{
    FMovieHeader Header;
    uint64_t FirstFrame = 0; // offset of frame 1
    std::vector<uint8_t> KeyFrames; // per frame, 1 for a key frame
};

// False, with the reason, when the bytes are not a whole movie.
bool ParseMovie(const uint8_t* Data, uint64_t Size, FMovieLayout& Out, std::string& Error);

// One frame's planes for the writer (alpha only when the header has it).
struct FMovieFrame
{
    std::vector<uint8_t> Y;
    std::vector<uint8_t> CR;
    std::vector<uint8_t> CB;
    std::vector<uint8_t> A;
    bool bKey = true;
};

// The container bytes; planes of the wrong size are cut or padded with 0.
std::vector<uint8_t> WriteMovie(const FMovieHeader& Header, const std::vector<FMovieFrame>& Frames);

// A frame of flat planes (every sample of a plane the same), handy for tests.
FMovieFrame SolidFrame(const FMovieHeader& Header, uint8_t Y, uint8_t CR, uint8_t CB, uint8_t A, bool bKey = true);

} // namespace bink
