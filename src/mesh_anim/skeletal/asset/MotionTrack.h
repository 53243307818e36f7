#pragma once
// Compressed animation tracks and motion chunks. Rotation keys hold four
// signed 16-bit components in units of 1/32767, position keys three in units
// of 1/32, key times are signed 16-bit frame numbers. A track holds either one
// key of a kind (it holds for all times) or one per key time; a chunk holds
// one track per bone plus the root motion track of its sequence.
//
// Tracks come from packages, so everything that indexes by a stored count is
// checked when the track is loaded (ValidateMotionTrack); sampling a valid
// track never reads outside its arrays.

#include "core/Array.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "core/math/Quat.h"
#include "core/math/Vector.h"

#include <cstdint>

struct FQuatKey16
{
    int16_t X = 0, Y = 0, Z = 0, W = 0;
    bool operator==(const FQuatKey16&) const = default;
};
static_assert(sizeof(FQuatKey16) == 8);

struct FVecKey16
{
    int16_t X = 0, Y = 0, Z = 0;
    bool operator==(const FVecKey16&) const = default;
};
static_assert(sizeof(FVecKey16) == 6);

template <>
struct TIsBulkSerializable<FQuatKey16> : std::true_type
{
};
template <>
struct TIsBulkSerializable<FVecKey16> : std::true_type
{
};

inline constexpr float RotKeyDecodeFactor = 0.00003051851f;
inline constexpr float PosKeyDecodeFactor = 0.03125f;

// Each component: floor(c x 32) limited to [-32767, 32767].
void EncodePosKey(const FVector& V, FVecKey16& Out);
// Each component: c x 32767 truncated towards zero, limited to [-32767, 32767].
void EncodeRotKey(const FQuat& Q, FQuatKey16& Out);
FQuat DecodeRotKey(const FQuatKey16& Key);
FVector DecodePosKey(const FVecKey16& Key);

struct FMotionTrack
{
    uint32_t TrackFlags = 0;
    TArray<FQuatKey16> RotKeys;
    TArray<FVecKey16> PosKeys;
    TArray<int16_t> KeyTimes;

    bool operator==(const FMotionTrack& Other) const;
};

// A track of one rotation key, one position key and the key time 0.
FMotionTrack MakeOneKeyTrack(const FQuat& Rotation, const FVector& Position);

// The keys to blend for a time, as the key search finds them.
struct FKeyPair
{
    int32_t Key0 = 0;
    int32_t Key1 = 0;
    float Fraction = 0.0f;
    bool Wrap = false;
};

// The key search over a track with at least one key time. Time is in frames
// (negative times count as 0); Duration is the sequence length the last key
// blends back to the first over. A zero time span gives fraction 0.
FKeyPair FindKeys(const TArray<int16_t>& KeyTimes, float Time, float Duration);

// Samples Track at Time. A track without keys of a kind answers the identity
// rotation or the zero position. With Relative, the first position key is
// taken off and the rotation turned by the first rotation key.
void SampleTrack(const FMotionTrack& Track, float Time, float Duration, bool Relative, FQuat& OutRot, FVector& OutPos);

// Null if Track can be sampled safely; else why not: keys without times,
// times out of order, key counts that are neither 1 nor one per time.
const char16_t* ValidateMotionTrack(const FMotionTrack& Track);

// Stored form: flags, rotation keys, position keys, key times; streams before
// OldFormVersion hold float keys and float times, converted while loading.
inline constexpr int32_t MotionTrackNewFormVersion = 152;
void SerializeMotionTrack(FSerializer& Ar, FMotionTrack& Track);

// The abstract motion chunk: what the channel code samples.
class FMotionChunk
{
public:
    FMotionChunk() = default;
    FMotionChunk(const FMotionChunk&) = default;
    FMotionChunk& operator=(const FMotionChunk&) = default;
    virtual ~FMotionChunk() = default;

    virtual void SampleBone(int32_t TrackIndex, float Time, FQuat& OutRot, FVector& OutPos, bool Relative) const = 0;
    virtual void SampleRoot(float Time, FQuat& OutRot, FVector& OutPos) const = 0;
    virtual int32_t NumTracks() const = 0;
    // The key at KeyIndex; a negative index means the last key.
    virtual FQuat RotKey(int32_t TrackIndex, int32_t KeyIndex) const = 0;
    virtual FVector PosKey(int32_t TrackIndex, int32_t KeyIndex) const = 0;
};

class FCompressedMotionChunk : public FMotionChunk
{
public:
    void SampleBone(int32_t TrackIndex, float Time, FQuat& OutRot, FVector& OutPos, bool Relative) const override;
    void SampleRoot(float Time, FQuat& OutRot, FVector& OutPos) const override;
    int32_t NumTracks() const override { return Tracks.Num(); }
    // Out-of-range track or key indices answer the identity or the zero vector.
    FQuat RotKey(int32_t TrackIndex, int32_t KeyIndex) const override;
    FVector PosKey(int32_t TrackIndex, int32_t KeyIndex) const override;

    FVector RootVector;
    float ChunkDuration = 0.0f;
    uint32_t ChunkWord1 = 0;
    uint32_t ChunkWord2 = 0;
    TArray<int32_t> BoneMap;
    TArray<FMotionTrack> Tracks;
    FMotionTrack RootMotionTrack;
};

// Whole-sequence root motion: last minus first position key, and (when OutRot
// is given) the normalised turn from the first to the last rotation key.
void TrackTotalMotion(const FCompressedMotionChunk& Chunk, FQuat* OutRot, FVector& OutPos);

// Null if every track is valid, the bone map has one entry per track and
// every entry is below BoneCount.
const char16_t* ValidateMotionChunk(const FCompressedMotionChunk& Chunk, int32_t BoneCount);

FSerializer& operator<<(FSerializer& Ar, FMotionTrack& Track);
FSerializer& operator<<(FSerializer& Ar, FCompressedMotionChunk& Chunk);
