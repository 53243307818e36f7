// Listener reverb properties: ranges, interpolation, presets.

#include "sound_engine/output/SndReverb.h"

#include <algorithm>
#include <cmath>

// Every value lies within the ranges of EAXListenerCheck, several right on the lower limit, so
// this set can serve as either end of a checked interpolation. The pans stay zero from the
// initialisation.
ds8::ReverbProperties SndReverbOffPreset()
{
    ds8::ReverbProperties P{};
    P.Environment = 0;
    P.EnvironmentSize = 100.0f;
    P.EnvironmentDiffusion = 0.0f;
    P.Room = P.RoomHF = P.RoomLF = -10000;
    P.DecayTime = P.DecayHFRatio = P.DecayLFRatio = 0.1f;
    P.Reflections = -10000;
    P.ReflectionsDelay = 0.0f;
    P.Reverb = -10000;
    P.ReverbDelay = 0.0f;
    P.EchoTime = 0.075f;
    P.EchoDepth = 0.0f;
    P.ModulationTime = 0.04f;
    P.ModulationDepth = 0.0f;
    P.AirAbsorptionHF = -30.0f;
    P.HFReference = 4000.0f;
    P.LFReference = 250.0f;
    P.RoomRolloffFactor = 0.0f;
    P.Flags = 0x3F;
    return P;
}

// Copies by name because the preset's fields are stored in another order. The preset's Id is left
// out, and no range is tested here: that is up to EAXListenerCheck.
ds8::ReverbProperties SndReverbFromPreset(const SndReverbPreset& R)
{
    ds8::ReverbProperties P{};
    // The highest environment the check accepts, and the same one interpolated sets carry.
    P.Environment = 26;
    P.Room = R.Room;
    P.RoomHF = R.RoomHF;
    P.RoomLF = R.RoomLF;
    P.RoomRolloffFactor = R.RoomRolloffFactor;
    P.DecayTime = R.DecayTime;
    P.DecayHFRatio = R.DecayHFRatio;
    P.DecayLFRatio = R.DecayLFRatio;
    P.Reflections = R.Reflections;
    P.ReflectionsDelay = R.ReflectionsDelay;
    P.ReflectionsPan = R.ReflectionsPan;
    P.Reverb = R.Reverb;
    P.ReverbDelay = R.ReverbDelay;
    P.ReverbPan = R.ReverbPan;
    P.EnvironmentSize = R.EnvironmentSize;
    P.EnvironmentDiffusion = R.EnvironmentDiffusion;
    P.EchoTime = R.EchoTime;
    P.EchoDepth = R.EchoDepth;
    P.ModulationTime = R.ModulationTime;
    P.ModulationDepth = R.ModulationDepth;
    P.HFReference = R.HFReference;
    P.LFReference = R.LFReference;
    P.AirAbsorptionHF = R.AirAbsorptionHF;
    P.Flags = R.Flags;
    return P;
}

// Both limits are inclusive, and a NaN in a ranged field fails since its comparisons are false.
// The pans are not tested; EAXListenerInterpolate clamps them itself.
uint8_t EAXListenerCheck(const ds8::ReverbProperties& P)
{
    auto In = [](auto Value, auto Low, auto High) { return Value >= Low && Value <= High; };
    const bool Valid = In(P.Room, -10000, 0) && In(P.RoomHF, -10000, 0) && In(P.RoomLF, -10000, 0) &&
                       P.Environment < 27 && In(P.EnvironmentSize, 1.0f, 100.0f) &&
                       In(P.EnvironmentDiffusion, 0.0f, 1.0f) && In(P.DecayTime, 0.1f, 20.0f) &&
                       In(P.DecayHFRatio, 0.1f, 2.0f) && In(P.DecayLFRatio, 0.1f, 2.0f) &&
                       In(P.Reflections, -10000, 1000) && In(P.ReflectionsDelay, 0.0f, 0.3f) &&
                       In(P.Reverb, -10000, 2000) && In(P.ReverbDelay, 0.0f, 0.1f) &&
                       In(P.EchoTime, 0.075f, 0.25f) && In(P.EchoDepth, 0.0f, 1.0f) &&
                       In(P.ModulationTime, 0.04f, 4.0f) && In(P.ModulationDepth, 0.0f, 1.0f) &&
                       In(P.AirAbsorptionHF, -100.0f, 0.0f) && In(P.HFReference, 1000.0f, 20000.0f) &&
                       In(P.LFReference, 20.0f, 1000.0f) && In(P.RoomRolloffFactor, 0.0f, 10.0f) && P.Flags < 256;
    return Valid ? 1 : 0;
}

// Scales only vectors longer than 1 and keeps their direction: (0, 3, 4) has length 5 and becomes
// (0, 0.6, 0.8). A zero vector is left alone, so there is no division by zero.
void EAXVectorClampLength(ds8::Vector3& V)
{
    const float Length = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
    if (Length > 1.0f)
    {
        V.x /= Length;
        V.y /= Length;
        V.z /= Length;
    }
}

namespace
{
float Linear(float S, float F, float R)
{
    // Equal ends return the value itself, free of rounding from the two products.
    return S == F ? S : S * (1.0f - R) + F * R;
}
int32_t LinearInt(int32_t S, int32_t F, float R)
{
    // The cast cuts toward zero: halfway from -1000 to -501 is -750.5, which gives -750.
    return S == F ? S : int32_t(float(S) * (1.0f - R) + float(F) * R);
}
// Blends the logarithms, so equal steps of R multiply by equal factors: halfway from 1 to 4 is 2,
// not 2.5. S and F plus Offset must be above 0; for checked sets the lower limits ensure that, and
// Offset covers delays of 0.
float Geometric(float S, float F, float R, float Offset = 0.0f)
{
    if (S == F)
        return S;
    return std::exp(R * std::log(F + Offset) + (1.0f - R) * std::log(S + Offset));
}
} // namespace

// Blends two property sets, R running from S at 0 to F at 1. Returns 0 with Out untouched if a
// requested check fails, otherwise 1. Without Check the caller answers for the ranges, above all
// for the positive values Geometric needs.
int32_t EAXListenerInterpolate(const ds8::ReverbProperties& S, const ds8::ReverbProperties& F, float R,
                               ds8::ReverbProperties& Out, bool Check)
{
    if (Check && (!EAXListenerCheck(S) || !EAXListenerCheck(F)))
        return 0;
    // At or beyond either end the set is copied whole, so its own Environment and Flags survive
    // instead of the blended ones.
    if (R >= 1.0f)
    {
        Out = F;
        return 1;
    }
    if (R <= 0.0f)
    {
        Out = S;
        return 1;
    }
    Out.Environment = 26;
    Out.EnvironmentDiffusion = Linear(S.EnvironmentDiffusion, F.EnvironmentDiffusion, R);
    Out.Room = LinearInt(S.Room, F.Room, R);
    Out.RoomHF = LinearInt(S.RoomHF, F.RoomHF, R);
    Out.RoomLF = LinearInt(S.RoomLF, F.RoomLF, R);
    Out.Reflections = LinearInt(S.Reflections, F.Reflections, R);
    Out.Reverb = LinearInt(S.Reverb, F.Reverb, R);
    Out.EchoDepth = Linear(S.EchoDepth, F.EchoDepth, R);
    Out.ModulationDepth = Linear(S.ModulationDepth, F.ModulationDepth, R);
    Out.AirAbsorptionHF = Linear(S.AirAbsorptionHF, F.AirAbsorptionHF, R);
    Out.RoomRolloffFactor = Linear(S.RoomRolloffFactor, F.RoomRolloffFactor, R);
    Out.EnvironmentSize = Geometric(S.EnvironmentSize, F.EnvironmentSize, R);
    Out.DecayTime = Geometric(S.DecayTime, F.DecayTime, R);
    Out.DecayHFRatio = Geometric(S.DecayHFRatio, F.DecayHFRatio, R);
    Out.DecayLFRatio = Geometric(S.DecayLFRatio, F.DecayLFRatio, R);
    Out.EchoTime = Geometric(S.EchoTime, F.EchoTime, R);
    Out.ModulationTime = Geometric(S.ModulationTime, F.ModulationTime, R);
    Out.HFReference = Geometric(S.HFReference, F.HFReference, R);
    Out.LFReference = Geometric(S.LFReference, F.LFReference, R);
    // A delay may be 0, whose logarithm is not finite, hence the small offset.
    Out.ReflectionsDelay = Geometric(S.ReflectionsDelay, F.ReflectionsDelay, R, 0.0001f);
    Out.ReverbDelay = Geometric(S.ReverbDelay, F.ReverbDelay, R, 0.0001f);
    // Takes copies, so clamping leaves S and F as they are. With both ends at length 1 or less,
    // the straight blend between them is no longer than 1 either, apart from rounding.
    auto Pan = [R](ds8::Vector3 A, ds8::Vector3 B) {
        EAXVectorClampLength(A);
        EAXVectorClampLength(B);
        return ds8::Vector3{Linear(A.x, B.x, R), Linear(A.y, B.y, R), Linear(A.z, B.z, R)};
    };
    Out.ReflectionsPan = Pan(S.ReflectionsPan, F.ReflectionsPan);
    Out.ReverbPan = Pan(S.ReverbPan, F.ReverbPan);
    // A flag survives only if both sets have it: 0x3F with 0x1F gives 0x1F.
    Out.Flags = S.Flags & F.Flags;
    // Geometric leaves its offset in the result, so delays near the limit can pass it: halfway
    // from 0.3 to 0.2999 comes to about 0.30005 and is cut to 0.3. Without the two caps such a
    // result would fail EAXListenerCheck.
    Out.ReflectionsDelay = std::min(Out.ReflectionsDelay, 0.3f);
    Out.ReverbDelay = std::min(Out.ReverbDelay, 0.1f);
    return 1;
}
