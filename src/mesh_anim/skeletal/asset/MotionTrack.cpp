/*
 * Packs rotation and position keys into 16-bit integers, streams them, checks them and samples
 * them at a given time. Sampling runs from the chunk to SampleTrack, which asks FindKeys for two
 * key indices and a fraction, then decodes and blends those keys. FindKeys and SampleTrack index
 * the arrays without checking counts, so ValidateMotionTrack or ValidateMotionChunk has to accept
 * loaded data first. Reading a stream does not run these checks by itself.
 */
#include "mesh_anim/skeletal/asset/MotionTrack.h"

#include "mesh_anim/skeletal/SkeletalMath.h"

#include <cmath>

namespace
{
// The limits are tested before the cast because converting a float outside the range of int16_t is
// undefined. -32768 is never produced, which keeps the range symmetric.
int16_t ClampKey(float Value)
{
    if (!(Value > -32767.0f)) // NaN as well
        return -32767;
    if (Value > 32767.0f)
        return 32767;
    return int16_t(Value);
}

const FQuat IdentityQuat(0.0f, 0.0f, 0.0f, 1.0f);
} // namespace

// Flooring moves negative values away from zero: -0.01 x 32 is -0.32, stored as -1 and decoded as
// -0.03125. The largest coordinate that fits is 32767 / 32, just under 1024.
void EncodePosKey(const FVector& V, FVecKey16& Out)
{
    Out.X = ClampKey(std::floor(V.X * 32.0f));
    Out.Y = ClampKey(std::floor(V.Y * 32.0f));
    Out.Z = ClampKey(std::floor(V.Z * 32.0f));
}

// Truncation shortens components slightly: 0.5 x 32767 is 16383.5, stored as 16383 and decoded
// just below 0.5. Decoded keys are therefore only nearly of unit length.
void EncodeRotKey(const FQuat& Q, FQuatKey16& Out)
{
    Out.X = ClampKey(std::trunc(Q.X * 32767.0f));
    Out.Y = ClampKey(std::trunc(Q.Y * 32767.0f));
    Out.Z = ClampKey(std::trunc(Q.Z * 32767.0f));
    Out.W = ClampKey(std::trunc(Q.W * 32767.0f));
}

FQuat DecodeRotKey(const FQuatKey16& Key)
{
    return {Key.X * RotKeyDecodeFactor, Key.Y * RotKeyDecodeFactor, Key.Z * RotKeyDecodeFactor,
            Key.W * RotKeyDecodeFactor};
}

FVector DecodePosKey(const FVecKey16& Key)
{
    return {Key.X * PosKeyDecodeFactor, Key.Y * PosKeyDecodeFactor, Key.Z * PosKeyDecodeFactor};
}

// Compares the stored integers, so two tracks made from slightly different floats are equal when
// they encode to the same keys.
bool FMotionTrack::operator==(const FMotionTrack& Other) const
{
    auto Same = [](const auto& A, const auto& B)
    {
        if (A.Num() != B.Num())
            return false;
        for (int32_t I = 0; I < A.Num(); ++I)
            if (!(A[I] == B[I]))
                return false;
        return true;
    };
    return TrackFlags == Other.TrackFlags && Same(RotKeys, Other.RotKeys) && Same(PosKeys, Other.PosKeys) &&
           Same(KeyTimes, Other.KeyTimes);
}

// With key times 0, 10, 20 and Duration 30, time 12.5 gives keys 1 and 2 with fraction 0.25. Time
// 25 gives keys 2 and 0 with fraction 0.5 and Wrap set.
FKeyPair FindKeys(const TArray<int16_t>& KeyTimes, float Time, float Duration)
{
    FKeyPair Result;
    if (Time < 0.0f)
        Time = 0.0f;
    const int32_t Count = KeyTimes.Num();
    // Key times are whole frames, so the truncated time is enough to choose the keys; the fraction
    // still uses the full Time.
    const int32_t Whole = int32_t(Time);
    // A span of zero (equal key times, or a last key at the chunk's end)
    // gives fraction 0 rather than a division by zero.
    auto Fraction = [Time](float From, float To) { return To - From > 0.0f ? (Time - From) / (To - From) : 0.0f; };
    // Both indices stay 0, which makes SampleTrack take the single key without blending. The lines
    // below can then rely on at least two key times.
    if (Count <= 1)
    {
        Result.Wrap = true;
        return Result;
    }
    if (Whole < KeyTimes[1])
    {
        Result.Key1 = 1;
        Result.Fraction = Fraction(KeyTimes[0], KeyTimes[1]);
        return Result;
    }
    // Key1 stays 0, so the last key blends towards the first over the frames left until Duration.
    if (Whole >= KeyTimes[Count - 1])
    {
        Result.Key0 = Count - 1;
        Result.Wrap = true;
        Result.Fraction = Fraction(KeyTimes[Count - 1], Duration);
        return Result;
    }
    // The cases above have handled times before the second key and from the last key on. Mid is
    // always below High, so Mid + 1 stays inside the array.
    int32_t Low = 0;
    int32_t High = Count - 1;
    // Times are ascending, so each step narrows the range; the bound only
    // guards against data that skipped validation.
    for (int32_t Step = 0; Step <= Count && Low < High; ++Step)
    {
        const int32_t Mid = (Low + High) / 2;
        if (Whole < KeyTimes[Mid])
            High = Mid;
        else if (Whole >= KeyTimes[Mid + 1])
            Low = Mid + 1;
        else
        {
            Result.Key0 = Mid;
            Result.Key1 = Mid + 1;
            Result.Fraction = Fraction(KeyTimes[Mid], KeyTimes[Mid + 1]);
            return Result;
        }
    }
    // Equal indices make the caller hold one key, and the index is kept inside the array.
    Result.Key0 = Result.Key1 = Low < Count ? Low : Count - 1;
    return Result;
}

void SampleTrack(const FMotionTrack& Track, float Time, float Duration, bool Relative, FQuat& OutRot, FVector& OutPos)
{
    const FKeyPair Keys = FindKeys(Track.KeyTimes, Time, Duration);
    const int32_t RotCount = Track.RotKeys.Num();
    const int32_t PosCount = Track.PosKeys.Num();
    // FindKeys counts in key times, but a track may store a single key of a kind. That key serves
    // every time, so K is ignored for it.
    auto RotAt = [&](int32_t K) { return DecodeRotKey(Track.RotKeys[RotCount == 1 ? 0 : K]); };
    auto PosAt = [&](int32_t K) { return DecodePosKey(Track.PosKeys[PosCount == 1 ? 0 : K]); };
    const bool Still = Keys.Key0 == Keys.Key1 || Keys.Fraction == 0.0f;

    if (RotCount == 0)
        OutRot = IdentityQuat;
    else if (Still || RotCount == 1)
        OutRot = RotAt(Keys.Key0);
    else
    {
        const FQuat Q0 = RotAt(Keys.Key0);
        FQuat Q1 = RotAt(Keys.Key1);
        // Only the blend from the last key back to the first aligns Q1 with Q0; other pairs go to
        // BlendSlerp as stored.
        if (Keys.Wrap)
            Q1 = AlignedTo(Q1, Q0);
        OutRot = BlendSlerp(Q0, Q1, Keys.Fraction);
    }

    if (PosCount == 0)
        OutPos = ZeroVector;
    else if (Still || PosCount == 1)
        OutPos = PosAt(Keys.Key0);
    else
    {
        const FVector P0 = PosAt(Keys.Key0);
        OutPos = P0 + (PosAt(Keys.Key1) - P0) * Keys.Fraction;
    }

    // This comes after blending, so the result is measured from the first key: a sampled X of 5
    // with a first key of 2 gives 3.
    if (Relative)
    {
        if (PosCount > 0)
            OutPos = OutPos - DecodePosKey(Track.PosKeys[0]);
        if (RotCount > 0)
        {
            const FQuat First = DecodeRotKey(Track.RotKeys[0]);
            // Negating W alone gives the conjugate with its sign reversed, which is the same
            // rotation as the inverse for a unit key. Sampling the first key itself yields about
            // (0, 0, 0, -1), which is no turn.
            OutRot = QuatProduct(FQuat(First.X, First.Y, First.Z, -First.W), OutRot);
        }
    }
}

const char16_t* ValidateMotionTrack(const FMotionTrack& Track)
{
    const int32_t Times = Track.KeyTimes.Num();
    if (Times == 0)
        return Track.RotKeys.Num() == 0 && Track.PosKeys.Num() == 0 ? nullptr : u"a track has keys without key times";
    // Equal neighbouring times pass, since FindKeys gives fraction 0 for a zero span.
    for (int32_t I = 1; I < Times; ++I)
        if (Track.KeyTimes[I] < Track.KeyTimes[I - 1])
            return u"a track's key times descend";
    // With 5 key times, 0, 1 or 5 keys pass. A count of 3 would let FindKeys return index 4, past
    // the end of the keys.
    auto CountFits = [Times](int32_t Count) { return Count == 0 || Count == 1 || Count == Times; };
    if (!CountFits(Track.RotKeys.Num()) || !CountFits(Track.PosKeys.Num()))
        return u"a track's key count matches neither one key nor its key times";
    return nullptr;
}

namespace
{
struct FOldQuatKey
{
    float X = 0, Y = 0, Z = 0, W = 0;
};
struct FOldVecKey
{
    float X = 0, Y = 0, Z = 0;
};
} // namespace

// A specialisation cannot be written inside the unnamed namespace, so that namespace is closed
// here and reopened below. It must also come before LoadOldFormTrack streams arrays of these
// types.
template <>
struct TIsBulkSerializable<FOldQuatKey> : std::true_type
{
};
template <>
struct TIsBulkSerializable<FOldVecKey> : std::true_type
{
};

namespace
{
// The float form of packages from before tracks were compressed; the keys are
// encoded and appended to the track's arrays.
void LoadOldFormTrack(FSerializer& Ar, FMotionTrack& Track)
{
    TArray<FOldQuatKey> Quats;
    TArray<FOldVecKey> Vectors;
    TArray<float> Times;
    Ar << Quats << Vectors << Times;
    for (const FOldQuatKey& Q : Quats)
        EncodeRotKey(FQuat(Q.X, Q.Y, Q.Z, Q.W), Track.RotKeys[Track.RotKeys.Add()]);
    for (const FOldVecKey& V : Vectors)
        EncodePosKey(FVector(V.X, V.Y, V.Z), Track.PosKeys[Track.PosKeys.Add()]);
    // Fractions of a frame are lost: 12.7 becomes 12. Two old times can thus become equal, which
    // validation accepts.
    for (float Time : Times)
        Track.KeyTimes.AddItem(ClampKey(std::trunc(Time)));
}
} // namespace

// The flags come first in both forms. Only loading looks at the version; saving writes the
// compressed form whatever the version is.
void SerializeMotionTrack(FSerializer& Ar, FMotionTrack& Track)
{
    Ar << Track.TrackFlags;
    if (Ar.IsLoading() && Ar.Version < MotionTrackNewFormVersion)
        LoadOldFormTrack(Ar, Track);
    else
        Ar << Track.RotKeys << Track.PosKeys << Track.KeyTimes;
}

FSerializer& operator<<(FSerializer& Ar, FMotionTrack& Track)
{
    SerializeMotionTrack(Ar, Track);
    return Ar;
}

// This order is the stored layout, used for both loading and saving, so changing it makes existing
// data unreadable.
FSerializer& operator<<(FSerializer& Ar, FCompressedMotionChunk& Chunk)
{
    Ar << Chunk.RootVector.X << Chunk.RootVector.Y << Chunk.RootVector.Z << Chunk.ChunkDuration << Chunk.ChunkWord1
       << Chunk.ChunkWord2 << Chunk.BoneMap << Chunk.Tracks << Chunk.RootMotionTrack;
    return Ar;
}

const char16_t* ValidateMotionChunk(const FCompressedMotionChunk& Chunk, int32_t BoneCount)
{
    if (Chunk.BoneMap.Num() != Chunk.Tracks.Num())
        return u"a motion chunk's bone map does not match its tracks";
    for (int32_t Bone : Chunk.BoneMap)
        if (Bone < 0 || Bone >= BoneCount)
            return u"a motion chunk maps a track to a bone out of range";
    // Written as a negated comparison so that a NaN duration is refused too.
    if (!(Chunk.ChunkDuration >= 0.0f))
        return u"a motion chunk has a negative duration";
    for (const FMotionTrack& Track : Chunk.Tracks)
        if (const char16_t* Reason = ValidateMotionTrack(Track))
            return Reason;
    // The root track has no entry in the bone map, so it is checked separately.
    return ValidateMotionTrack(Chunk.RootMotionTrack);
}

void FCompressedMotionChunk::SampleBone(int32_t TrackIndex, float Time, FQuat& OutRot, FVector& OutPos,
                                        bool Relative) const
{
    if (TrackIndex < 0 || TrackIndex >= Tracks.Num())
    {
        OutRot = IdentityQuat;
        OutPos = ZeroVector;
        return;
    }
    // ChunkDuration is the point where the last key finishes blending back to the first.
    SampleTrack(Tracks[TrackIndex], Time, ChunkDuration, Relative, OutRot, OutPos);
}

void FCompressedMotionChunk::SampleRoot(float Time, FQuat& OutRot, FVector& OutPos) const
{
    SampleTrack(RootMotionTrack, Time, ChunkDuration, false, OutRot, OutPos);
}

FQuat FCompressedMotionChunk::RotKey(int32_t TrackIndex, int32_t KeyIndex) const
{
    if (TrackIndex < 0 || TrackIndex >= Tracks.Num())
        return IdentityQuat;
    const TArray<FQuatKey16>& Keys = Tracks[TrackIndex].RotKeys;
    // With 4 keys, -1 selects key 3. With no keys it gives -1, which the range check turns into
    // the identity.
    const int32_t Index = KeyIndex < 0 ? Keys.Num() - 1 : KeyIndex;
    return Index >= 0 && Index < Keys.Num() ? DecodeRotKey(Keys[Index]) : IdentityQuat;
}

FVector FCompressedMotionChunk::PosKey(int32_t TrackIndex, int32_t KeyIndex) const
{
    if (TrackIndex < 0 || TrackIndex >= Tracks.Num())
        return ZeroVector;
    const TArray<FVecKey16>& Keys = Tracks[TrackIndex].PosKeys;
    const int32_t Index = KeyIndex < 0 ? Keys.Num() - 1 : KeyIndex;
    return Index >= 0 && Index < Keys.Num() ? DecodePosKey(Keys[Index]) : ZeroVector;
}

// Outputs without matching root keys are left untouched, so callers should set them beforehand. A
// single key gives zero movement.
void TrackTotalMotion(const FCompressedMotionChunk& Chunk, FQuat* OutRot, FVector& OutPos)
{
    const FMotionTrack& Root = Chunk.RootMotionTrack;
    if (Root.PosKeys.Num() > 0)
        OutPos = DecodePosKey(Root.PosKeys.Last()) - DecodePosKey(Root.PosKeys[0]);
    if (OutRot && Root.RotKeys.Num() > 0)
    {
        *OutRot = QuatProduct(QuatInverse(DecodeRotKey(Root.RotKeys[0])), DecodeRotKey(Root.RotKeys.Last()));
        // Decoded keys are not exactly of unit length, so neither is their product.
        OutRot->Normalize();
    }
}

// The key time 0 is required: ValidateMotionTrack refuses keys without key times.
FMotionTrack MakeOneKeyTrack(const FQuat& Rotation, const FVector& Position)
{
    FMotionTrack Track;
    EncodeRotKey(Rotation, Track.RotKeys[Track.RotKeys.Add()]);
    EncodePosKey(Position, Track.PosKeys[Track.PosKeys.Add()]);
    Track.KeyTimes.AddItem(0);
    return Track;
}
