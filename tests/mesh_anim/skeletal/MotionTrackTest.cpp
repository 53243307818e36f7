// Compressed tracks: encoding, the key search, sampling, root motion totals,
// copies, the stored form (both track forms) and the checks loading applies.

#include "mesh_anim/skeletal/asset/MotionTrack.h"

#include "core/MemoryStream.h"
#include "mesh_anim/skeletal/SkeletalMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// These tests follow compressed motion tracks from single keys to whole chunks: encoding, finding
// the two keys around a time, sampling between them, and storing and validating the result. Small
// helpers build keys with the encoder under test, and ThreeKeyTrack joins them into a track that
// later tests sample, edit, copy and save. A track keeps rotations, positions and times in
// separate lists matched by index. Past the last key, sampling blends back to the first and
// arrives there at the chunk's duration, so that value matters as much as the key times.
void ExpectNear(const FQuat& A, const FQuat& B, float Eps = 1e-4f)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
    EXPECT_NEAR(A.W, B.W, Eps);
}

// A quaternion holds the sine and cosine of half the angle, hence the division by two.
FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

FQuatKey16 RotKeyOf(const FQuat& Q)
{
    FQuatKey16 Key;
    EncodeRotKey(Q, Key);
    return Key;
}

FVecKey16 PosKeyOf(const FVector& V)
{
    FVecKey16 Key;
    EncodePosKey(V, Key);
    return Key;
}

// Keys at frames 0, 10 and 20 turning about Z and moving along X.
FMotionTrack ThreeKeyTrack()
{
    FMotionTrack Track;
    for (int32_t I = 0; I < 3; ++I)
    {
        Track.KeyTimes.AddItem(int16_t(I * 10));
        Track.RotKeys.AddItem(RotKeyOf(AboutZ(0.5f * float(I))));
        // Positions 0, 8 and 16 are stored as 0, 256 and 512, so they lose nothing in encoding.
        // The rotations turn by 0, 0.5 and 1 radian.
        Track.PosKeys.AddItem(PosKeyOf(FVector(float(I) * 8.0f, 0, 0)));
    }
    return Track;
}

TEST(MotionTrack, EncodingRoundsAndClamps)
{
    // Positions are scaled by 32 and rounded down: 0.01 gives 0.32 and becomes 0, while -0.01
    // gives -0.32 and becomes -1 in the next check. There 2000 gives 64000, which is held at
    // 32767; the lower limit is -32767, not -32768.
    EXPECT_EQ(PosKeyOf(FVector(1.0f, -1.0f, 0.01f)), (FVecKey16{32, -32, 0}));
    EXPECT_EQ(PosKeyOf(FVector(2000.0f, -2000.0f, -0.01f)), (FVecKey16{32767, -32767, -1}));
    // Rotations are scaled by 32767 and cut towards zero, unlike positions: 16383.5 becomes 16383
    // and -16383.5 becomes -16383. 0.99999 gives 32766.67 and becomes 32766.
    EXPECT_EQ(RotKeyOf(FQuat(0.5f, -0.5f, 0.99999f, 1.0f)), (FQuatKey16{16383, -16383, 32766, 32767}));
    // Rotation components out of range are held at the limits rather than wrapping.
    EXPECT_EQ(RotKeyOf(FQuat(1.5f, -1.5f, 0, 0)), (FQuatKey16{32767, -32767, 0, 0}));
    EXPECT_EQ(DecodePosKey(FVecKey16{32, -16, 1}), FVector(1.0f, -0.5f, 0.03125f));
    EXPECT_NEAR(DecodeRotKey(FQuatKey16{32767, 0, 0, 0}).X, 1.0f, 1e-6f);
}

TEST(MotionTrack, KeySearchCases)
{
    TArray<int16_t> Times{0, 10, 20, 30};
    const struct
    {
        float Time;
        int32_t Key0, Key1;
        float Fraction;
        bool Wrap;
    } Cases[] = {
        {-5.0f, 0, 1, 0.0f, false}, // negative times count as 0
        {5.0f, 0, 1, 0.5f, false},  {10.0f, 1, 2, 0.0f, false}, {17.5f, 1, 2, 0.75f, false},
        {25.0f, 2, 3, 0.5f, false}, {30.0f, 3, 0, 0.0f, true}, // last key blends back to the first
        {35.0f, 3, 0, 0.5f, true},  {40.0f, 3, 0, 1.0f, true},
    };
    for (const auto& Case : Cases)
    {
        // With a duration of 40 the last key at 30 has ten frames in which to wrap. Time 17.5 lies
        // between 10 and 20, so the fraction is 7.5 / 10 = 0.75; time 35 lies past the last key,
        // so it is 5 / 10 = 0.5 towards key 0.
        const FKeyPair Keys = FindKeys(Times, Case.Time, 40.0f);
        EXPECT_EQ(Keys.Key0, Case.Key0) << Case.Time;
        EXPECT_EQ(Keys.Key1, Case.Key1) << Case.Time;
        EXPECT_FLOAT_EQ(Keys.Fraction, Case.Fraction) << Case.Time;
        EXPECT_EQ(Keys.Wrap, Case.Wrap) << Case.Time;
    }
    // A single key is its own neighbour, so both indices are 0 even for a time far past the
    // duration.
    const FKeyPair One = FindKeys(TArray<int16_t>{7}, 100.0f, 40.0f);
    EXPECT_EQ(One.Key0, 0);
    EXPECT_EQ(One.Key1, 0);
    EXPECT_TRUE(One.Wrap);
}

TEST(MotionTrack, ZeroSpansGiveFractionZero)
{
    // Two keys at one frame, and a last key at the chunk's end: no division by zero.
    const FKeyPair Same = FindKeys(TArray<int16_t>{5, 5, 9}, 4.0f, 20.0f);
    // Both first keys lie at frame 5, so the span to divide by is 5 - 5 = 0.
    EXPECT_EQ(Same.Key0, 0);
    EXPECT_EQ(Same.Fraction, 0.0f);
    // Here the wrap span is zero: the duration 20 less the last key's frame 20.
    const FKeyPair AtEnd = FindKeys(TArray<int16_t>{0, 20}, 20.0f, 20.0f);
    EXPECT_EQ(AtEnd.Key0, 1);
    EXPECT_EQ(AtEnd.Fraction, 0.0f);
    EXPECT_TRUE(std::isfinite(AtEnd.Fraction));
}

TEST(MotionTrack, SamplingInterpolatesAndWraps)
{
    FCompressedMotionChunk Chunk;
    // The last key is at 20, which leaves frames 20 to 30 for the way back to the first key.
    Chunk.ChunkDuration = 30.0f;
    Chunk.Tracks.AddItem(ThreeKeyTrack());
    FQuat Rot;
    FVector Pos;
    Chunk.SampleBone(0, 5.0f, Rot, Pos, false);
    // Frame 5 is halfway between the keys at 0 and 10: half of 0.5 radian and half of 8 units.
    ExpectNear(Rot, AboutZ(0.25f));
    EXPECT_NEAR(Pos.X, 4.0f, 1e-4f);
    // Past the last key the pose blends back towards the first key and
    // reaches it at the chunk's duration.
    Chunk.SampleBone(0, 25.0f, Rot, Pos, false);
    // Frame 25 is halfway back from the last key (1 radian, 16 units) to the first (0, 0).
    ExpectNear(Rot, AboutZ(0.5f));
    EXPECT_NEAR(Pos.X, 8.0f, 1e-4f);
    Chunk.SampleBone(0, 30.0f, Rot, Pos, false);
    ExpectNear(Rot, FQuat(0, 0, 0, 1));
    EXPECT_NEAR(Pos.X, 0.0f, 1e-4f);
    // Delta sampling takes the first key off.
    Chunk.SampleBone(0, 10.0f, Rot, Pos, true);
    EXPECT_NEAR(Pos.X, 8.0f, 1e-4f);
    // The first key is the identity, but taking it off leaves a factor with W = -1, which flips
    // the sign of all four components. That is the same rotation, yet ExpectNear compares
    // component by component, so the expected value must carry the flipped sign.
    ExpectNear(QuatProduct(FQuat(0, 0, 0, -1), AboutZ(0.5f)), Rot);
    // A track index out of range answers the identity.
    Chunk.SampleBone(3, 10.0f, Rot, Pos, false);
    EXPECT_EQ(Rot, FQuat(0, 0, 0, 1));
    EXPECT_EQ(Pos, ZeroVector);
    // Key index -1 stands for the last key, here index 2. A position index past the end answers
    // zero.
    EXPECT_EQ(Chunk.RotKey(0, -1), DecodeRotKey(Chunk.Tracks[0].RotKeys[2]));
    EXPECT_EQ(Chunk.PosKey(0, 9), ZeroVector);
}

TEST(MotionTrack, SingleKeysHoldForAllTimes)
{
    FMotionTrack Track = ThreeKeyTrack();
    // The first rotation key, the identity, remains, and the three key times stay for the
    // positions.
    Track.RotKeys.Remove(1, 2); // one rotation key, three positions
    FCompressedMotionChunk Chunk;
    Chunk.ChunkDuration = 30.0f;
    Chunk.Tracks.AddItem(Track);
    // The times cover a key, two gaps between keys and, at 27, the stretch that wraps.
    for (float Time : {0.0f, 5.0f, 15.0f, 27.0f})
    {
        FQuat Rot;
        FVector Pos;
        Chunk.SampleBone(0, Time, Rot, Pos, false);
        EXPECT_EQ(Rot, FQuat(0, 0, 0, 1)) << Time;
        if (Time == 15.0f)
        {
            EXPECT_NEAR(Pos.X, 12.0f, 1e-4f); // positions still interpolate
        }
    }
}

TEST(MotionTrack, TotalMotionOfTheRootTrack)
{
    FCompressedMotionChunk Chunk;
    Chunk.RootMotionTrack = ThreeKeyTrack();
    FQuat Rot;
    FVector Pos;
    TrackTotalMotion(Chunk, &Rot, Pos);
    // The total runs from the first key to the last, 16 - 0 units and 1 - 0 radians, with no wrap
    // back.
    EXPECT_NEAR(Pos.X, 16.0f, 1e-4f);
    ExpectNear(Rot, AboutZ(1.0f));
    // A degenerate rotation normalises to (0, 0, 0.1, 0).
    Chunk.RootMotionTrack.RotKeys[0] = FQuatKey16{0, 0, 0, 0};
    TrackTotalMotion(Chunk, &Rot, Pos);
    EXPECT_EQ(Rot, FQuat(0, 0, 0.1f, 0));
}

TEST(MotionTrack, ChunkCopiesAreExact)
{
    FCompressedMotionChunk Source;
    Source.RootVector = FVector(1, 2, 3);
    Source.ChunkDuration = 12.0f;
    Source.ChunkWord1 = 7;
    Source.ChunkWord2 = 9;
    Source.BoneMap = {0, 1};
    // This track has no positions at all, so the copy must take the length of each list
    // separately.
    FMotionTrack OneKey;
    OneKey.RotKeys.AddItem(FQuatKey16{1, 2, 3, 4});
    OneKey.KeyTimes.AddItem(0);
    Source.Tracks.AddItem(OneKey);
    Source.Tracks.AddItem(ThreeKeyTrack());
    Source.RootMotionTrack = ThreeKeyTrack();

    FCompressedMotionChunk Copy;
    // The destination already holds a track; assignment must replace it, giving two tracks and not
    // three.
    Copy.Tracks.AddItem(ThreeKeyTrack());
    Copy = Source;
    EXPECT_EQ(Copy.RootVector, Source.RootVector);
    EXPECT_EQ(Copy.ChunkWord2, 9u);
    ASSERT_EQ(Copy.Tracks.Num(), 2);
    EXPECT_EQ(Copy.Tracks[0].RotKeys.Num(), 1);
    EXPECT_EQ(Copy.Tracks[0].PosKeys.Num(), 0);
    EXPECT_TRUE(Copy.Tracks[1] == Source.Tracks[1]);
    EXPECT_TRUE(Copy.RootMotionTrack == Source.RootMotionTrack);
    // Source and destination are one object here, so assignment must not empty its lists before
    // reading them. Going through *& avoids the compiler's warning about plain self-assignment.
    Copy = *&Copy; // self-assignment keeps everything
    EXPECT_EQ(Copy.Tracks.Num(), 2);
}

TArray<uint8_t> Save(FCompressedMotionChunk& Chunk)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer << Chunk;
    return Bytes;
}

TEST(MotionTrack, StoredFormRoundTripsByteForByte)
{
    FMotionTrack Track;
    Track.TrackFlags = 0x11223344;
    Track.RotKeys.AddItem(FQuatKey16{1, -2, 3, 0x7FFF});
    Track.PosKeys.AddItem(FVecKey16{-32, 64, 5});
    Track.KeyTimes.AddItem(3);
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer << Track;
    // Little-endian throughout: four bytes of flags, then each list as a one-byte count and its
    // 16-bit values. That makes 4 + (1 + 8) + (1 + 6) + (1 + 2) = 23 bytes; -2 appears as FE FF
    // and -32 as E0 FF.
    const uint8_t Expected[] = {0x44, 0x33, 0x22, 0x11, 1,  1, 0, 0xFE, 0xFF, 3, 0, 0xFF,
                                0x7F, 1,    0xE0, 0xFF, 64, 0, 5, 0,    1,    3, 0};
    ASSERT_EQ(Bytes.Num(), int32_t(sizeof(Expected)));
    for (int32_t I = 0; I < Bytes.Num(); ++I)
        EXPECT_EQ(Bytes[I], Expected[I]) << I;

    FCompressedMotionChunk Chunk;
    Chunk.RootVector = FVector(1, 2, 3);
    Chunk.ChunkDuration = 30.0f;
    Chunk.ChunkWord1 = 5;
    Chunk.BoneMap = {0};
    Chunk.Tracks.AddItem(ThreeKeyTrack());
    Chunk.RootMotionTrack = Track;
    const TArray<uint8_t> Saved = Save(Chunk);
    FMemoryReader Reader(Saved);
    FCompressedMotionChunk Loaded;
    Reader << Loaded;
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Loaded.RootVector, Chunk.RootVector);
    EXPECT_EQ(Loaded.ChunkDuration, 30.0f);
    EXPECT_EQ(Loaded.ChunkWord1, 5u);
    EXPECT_TRUE(Loaded.Tracks[0] == Chunk.Tracks[0]);
    EXPECT_TRUE(Loaded.RootMotionTrack == Track);
    EXPECT_EQ(ValidateMotionChunk(Loaded, 1), nullptr);
}

TEST(MotionTrack, OldFloatFormIsCompressedWhileLoading)
{
    // Flags; one float quaternion; two float vectors; two float times.
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        uint32_t Flags = 3;
        int32_t One = 1, Two = 2;
        float Quat[4] = {0.5f, 0.0f, 0.0f, 0.8660254f};
        float Vectors[6] = {1.0f, -1.0f, 0.01f, 2000.0f, 0, 0};
        float Times[2] = {0.0f, 7.9f};
        // Each count gives elements, not floats: One is followed by the four floats of a
        // quaternion, the first Two by the six floats of two vectors.
        Writer << Flags;
        SerializeCompactIndex(Writer, One);
        for (float& F : Quat)
            Writer << F;
        SerializeCompactIndex(Writer, Two);
        for (float& F : Vectors)
            Writer << F;
        SerializeCompactIndex(Writer, Two);
        for (float& F : Times)
            Writer << F;
    }
    FMemoryReader Reader(Bytes);
    // One below the gate selects the float form; it must be set before the track is read.
    Reader.Version = MotionTrackNewFormVersion - 1;
    FMotionTrack Track;
    Reader << Track;
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Reader.GetPosition(), Bytes.Num());
    EXPECT_EQ(Track.TrackFlags, 3u);
    ASSERT_EQ(Track.RotKeys.Num(), 1);
    // 0.5 * 32767 = 16383.5 and 0.8660254 * 32767 = 28377.05, both cut to whole numbers as the
    // encoder does for new keys.
    EXPECT_EQ(Track.RotKeys[0], (FQuatKey16{16383, 0, 0, 28377}));
    ASSERT_EQ(Track.PosKeys.Num(), 2);
    EXPECT_EQ(Track.PosKeys[0], (FVecKey16{32, -32, 0}));
    EXPECT_EQ(Track.PosKeys[1], (FVecKey16{32767, 0, 0}));
    ASSERT_EQ(Track.KeyTimes.Num(), 2);
    EXPECT_EQ(Track.KeyTimes[1], 7); // truncated frame numbers
}

TEST(MotionTrack, ValidationRefusesUnsafeTracks)
{
    // A track without keys is valid.
    EXPECT_EQ(ValidateMotionTrack(FMotionTrack()), nullptr);
    EXPECT_EQ(ValidateMotionTrack(ThreeKeyTrack()), nullptr);

    FMotionTrack NoTimes = ThreeKeyTrack();
    NoTimes.KeyTimes.Empty();
    FMotionTrack Descending = ThreeKeyTrack();
    // The times become 0, 10, 5, which would break a key search that relies on rising order.
    Descending.KeyTimes[2] = 5;
    FMotionTrack BadCount = ThreeKeyTrack();
    // Two positions against three times is neither one key per time nor a single key held
    // throughout.
    BadCount.PosKeys.Remove(0);
    for (const FMotionTrack* Track : {&NoTimes, &Descending, &BadCount})
        EXPECT_NE(ValidateMotionTrack(*Track), nullptr);

    FCompressedMotionChunk Chunk;
    Chunk.Tracks.AddItem(ThreeKeyTrack());
    EXPECT_NE(ValidateMotionChunk(Chunk, 4), nullptr); // no bone map entry for the track
    // With four bones the valid indices are 0 to 3, so 4 is the first one refused.
    Chunk.BoneMap = {4};
    EXPECT_NE(ValidateMotionChunk(Chunk, 4), nullptr); // bone out of range
    Chunk.BoneMap = {3};
    EXPECT_EQ(ValidateMotionChunk(Chunk, 4), nullptr);
    // The bone map is valid by now, so the refusal must come from the root motion track, which is
    // checked although no bone map entry belongs to it.
    Chunk.RootMotionTrack = NoTimes;
    EXPECT_NE(ValidateMotionChunk(Chunk, 4), nullptr);
}
} // namespace
