#pragma once
// The video library: movies in a container of our own (see BinkContainer.h)
// decoded into frame buffers the application registers, or copied into a
// 32-bit picture. The calls keep the names and flag values the engine's
// movie code relies on; the library knows nothing of the game.
//
// Frames are numbered from 1: FrameNum is the frame the next BinkDoFrame
// decodes, and after the last frame BinkNextFrame starts again at 1.
// Timing reads the process clock (plat::ReadPerformanceCounter), so tests
// step movies with a manual clock.

#include <cstddef>
#include <cstdint>

// BinkOpen flags the library acts on.
inline constexpr uint32_t BINKFRAMERATE = 0x00001000;      // use the rate of BinkSetFrameRate
inline constexpr uint32_t BINKSNDTRACK = 0x00004000;       // use the tracks of BinkSetSoundTrack
inline constexpr uint32_t BINKGRAYSCALE = 0x00020000;      // no chroma: cR and cB decode as 128
inline constexpr uint32_t BINKNOFRAMEBUFFERS = 0x00000400; // the application registers the buffers
inline constexpr uint32_t BINKINVERTALPHA = 0x00000800;    // alpha decodes inverted
inline constexpr uint32_t BINKALPHA = 0x00100000;          // decode the alpha plane
inline constexpr uint32_t BINKFILEHANDLE = 0x00200000;     // accepted, the name is a path
inline constexpr uint32_t BINKIOSIZE = 0x01000000;         // use the size of BinkSetIOSize
inline constexpr uint32_t BINKFROMMEMORY = 0x04000000;     // the name is a BINKMEMORYSOURCE

// BinkGoto flags.
inline constexpr uint32_t BINKGOTOQUICK = 1;
// BinkGetKeyFrame flags.
inline constexpr uint32_t BINKGETKEYPREVIOUS = 0;
inline constexpr uint32_t BINKGETKEYNEXT = 1;
inline constexpr uint32_t BINKGETKEYCLOSEST = 2;

// BinkCopyToBuffer: the low bits select the picture format; only 32-bit
// B, G, R, A bytes (5) are made.
inline constexpr uint32_t BINKSURFACE32 = 5;
inline constexpr uint32_t BINKSURFACEMASK = 0x0F;

// A movie held in memory: the bytes and their count (reads never pass it).
struct BINKMEMORYSOURCE
{
    const void* Data = nullptr;
    uint64_t Size = 0;
};

struct BINKPLANE
{
    int32_t Allocate = 0; // the application must supply this plane
    void* Buffer = nullptr;
    uint32_t BufferPitch = 0;
};

struct BINKFRAMEPLANESET
{
    BINKPLANE YPlane;
    BINKPLANE cRPlane;
    BINKPLANE cBPlane;
    BINKPLANE APlane;
};

inline constexpr int32_t BINKMAXFRAMEBUFFERS = 2;

struct BINKFRAMEBUFFERS
{
    int32_t TotalFrames = 0; // buffer sets the movie uses
    uint32_t YABufferWidth = 0;
    uint32_t YABufferHeight = 0;
    uint32_t cRcBBufferWidth = 0;
    uint32_t cRcBBufferHeight = 0;
    uint32_t FrameNum = 0; // the set holding the last decoded frame
    BINKFRAMEPLANESET Frames[BINKMAXFRAMEBUFFERS];
};

struct FBinkMovieState;

struct BINK
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Frames = 0;   // frame count
    uint32_t FrameNum = 1; // the frame the next BinkDoFrame decodes
    uint32_t LastFrameNum = 0;
    uint32_t FrameRate = 0;
    uint32_t FrameRateDiv = 0;
    uint32_t Paused = 0;
    uint32_t NumTracks = 0;
    FBinkMovieState* State = nullptr; // the library's own
};
using HBINK = BINK*;

using BINKMEMALLOC = void* (*)(uint32_t Bytes);
using BINKMEMFREE = void (*)(void* Pointer);

// Allocation of the library's own buffers (null restores malloc and free).
void BinkSetMemory(BINKMEMALLOC Allocate, BINKMEMFREE Free);
// The sound system movies play through: an opener and its argument. The
// library plays no sound, so both are only recorded; answers 1 when an
// opener was given.
using BINKSNDSYSOPEN = int32_t (*)(void* Param);
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN Open, void* Param);
// The DirectSound opener (Param: the DirectSound object, may be null).
int32_t BinkOpenDirectSound(void* Param);
// Tracks the next open plays (with BINKSNDTRACK); more than 16 keep the first 16.
void BinkSetSoundTrack(uint32_t TrackCount, const uint32_t* TrackIds);
// Rate the next open forces (with BINKFRAMERATE); a 0 numerator keeps the movie's.
void BinkSetFrameRate(uint32_t FrameRate, uint32_t FrameRateDiv);
// Read-ahead size of the next open (with BINKIOSIZE); recorded only.
void BinkSetIOSize(uint32_t Bytes);
// Opens a movie from a path (the engine's path rules) or, with
// BINKFROMMEMORY, from the BINKMEMORYSOURCE that Name points to; null when
// it is missing or not a well-formed movie (BinkGetError tells why).
HBINK BinkOpen(const char* Name, uint32_t Flags);
// The library's built-in logo movie, a BINKMEMORYSOURCE.
const void* BinkLogoAddress();
// Id of track Index; 0 when there is no such track.
uint32_t BinkGetTrackID(HBINK Bink, uint32_t Index);
// Volume 0..32768 of one track (recorded: the library plays no sound).
void BinkSetVolume(HBINK Bink, uint32_t TrackId, int32_t Volume);
// Sizes of the planes and which the application must supply.
void BinkGetFrameBuffersInfo(HBINK Bink, BINKFRAMEBUFFERS* Buffers);
// Decodes into these buffers from now on; the library also writes the set
// it decoded into to this description's FrameNum, so the description must
// outlive the handle or be registered again.
void BinkRegisterFrameBuffers(HBINK Bink, BINKFRAMEBUFFERS* Buffers);
// 0 when the next frame is due, 1 while paused or too early.
int32_t BinkWait(HBINK Bink);
// Decodes frame FrameNum; 0 on success.
int32_t BinkDoFrame(HBINK Bink);
void BinkNextFrame(HBINK Bink);
// Frame Frame (clamped to 1..Frames) becomes the next to decode; the quick
// form lands on it as well (every frame can be decoded alone).
void BinkGoto(HBINK Bink, uint32_t Frame, int32_t Flags);
// The key frame before, after or closest to Frame (0 when none).
uint32_t BinkGetKeyFrame(HBINK Bink, uint32_t Frame, int32_t Flags);
// Pauses (non-zero) or resumes; answers the new pause state.
int32_t BinkPause(HBINK Bink, int32_t Pause);
// The last decoded frame as a picture; 0 on success, 1 without a frame.
int32_t BinkCopyToBuffer(HBINK Bink, void* Dest, int32_t DestPitch, uint32_t DestHeight, uint32_t DestX,
                         uint32_t DestY, uint32_t Flags);
// Background work (none here); 1.
int32_t BinkService(HBINK Bink);
void BinkClose(HBINK Bink);
// Why the last open failed ("" after a success).
const char* BinkGetError();

// Test view: the opener and argument of the last BinkSetSoundSystem, and
// whether memory functions are installed.
BINKSNDSYSOPEN BinkTestSoundOpener();
void* BinkTestSoundParam();
bool BinkTestHasMemoryFunctions();

// Test view: the volume and track ids the last BinkSetVolume gave a handle.
int32_t BinkTestVolume(HBINK Bink);
