/*
 * Turns positions, speeds and levels into what a mixer needs for a 3D sound: distance attenuation,
 * Doppler pitch, pan and front-back bytes, left and right volumes, and fade levels. Levels are
 * decibels in 16.16 fixed point, and the curves come from the shared tables of SndGetVolumeTables.
 * Distance goes through the roll-off parameters to the logarithmic law or a linear tail, while
 * fades go from decibels to amplitude, are mixed there and go back. Two settings are kept between
 * calls, the default roll-off and the Doppler speed, and SndResetVolume3D restores both.
 */
#include "sound_engine/math/SndVolume3D.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/math/SndVolumeTables.h"

#include <atomic>
#include <cmath>

namespace
{

constexpr _RollOffParam StartRollOff = {SndRealOne / 2, SndRollOffNone, SndRollOffNone, SndRollOffNone};
constexpr int32_t StartDopplerSpeed = 340;

// No field here holds SndRollOffDefault: the setter resolves that marker before storing, so the
// distance code can copy these values in without a second lookup.
_RollOffParam GDefaultRollOff = StartRollOff;
// Speed of sound in whole units, already divided by the Doppler factor; 0 means Doppler is off.
std::atomic<int32_t> GDopplerSpeed{StartDopplerSpeed};

SndReal Floored(SndReal Level)
{
    return Level < SndSilenceDb ? SndSilenceDb : Level;
}

// Truncates toward zero and saturates, so 1.5 becomes 98304 and a distance of 32768 or more
// becomes INT32_MAX instead of overflowing the cast.
SndReal FloatToReal(float Value)
{
    const double Scaled = std::trunc(double(Value) * 65536.0);
    return Scaled >= 2147483647.0 ? INT32_MAX : Scaled <= -2147483648.0 ? INT32_MIN : SndReal(Scaled);
}

// The segment of the decibel chords: upper breakpoint at or above the
// level, lower one below it; above 0 dB the first, below the last the last.
// The breakpoints are evenly spaced, so the segment is a quotient (the same
// one a search of the breakpoints finds).
int32_t DbSegment(SndReal Level)
{
    constexpr int64_t Step = 48128; // 0.734375 dB
    if (Level >= 0)
        return 0;
    // Widened before the negation so that INT32_MIN has a positive counterpart. For -6 dB, 393216
    // / 48128 gives segment 8, which runs from -5.875 down to about -6.61 dB.
    const int64_t Segment = -int64_t(Level) / Step;
    return Segment > 127 ? 127 : int32_t(Segment);
}

SndReal DbChord(SndReal Level)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    const int32_t Segment = DbSegment(Level);
    // The sum is made unsigned so that an overflow wraps instead of being undefined; the other
    // table lines use the same form.
    return SndReal(uint32_t(SND_fn_rMulRealRealSnd(T.DbToAmpSlope[Segment], Level)) +
                   uint32_t(T.DbToAmpIntercept[Segment]));
}

// The logarithmic law of the roll-off, -6 dB per doubling beyond the
// saturation distance, through the attenuation table.
SndReal LogarithmicAttenuation(SndReal Distance, SndReal Saturation)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    // Tested before the ratio is formed, since the saturation distance is its divisor.
    if (Saturation <= 0)
    {
        SND_fn_vDisplayError(SndErrStaticParameters, "\nDistSatur must be greater than 0.\n)");
        return SndSilenceDb;
    }
    const SndReal Ratio = SND_fn_rDivRealRealSnd(Distance, Saturation);
    int32_t Segment = 0;
    if (Ratio > T.UpperBound[3])
    {
        // The last table is also tried for ratios beyond its bound, and the straight line takes
        // over only once the computed index passes 127.
        const int64_t Index = (int64_t(SND_fn_rMulRealRealSnd(T.Mult[3], Ratio)) + T.Add[3]) >> 16;
        if (Index <= 127)
            return T.Attenuation[3][Index < 0 ? 0 : Index];
        return SndReal(uint32_t(SND_fn_rMulRealRealSnd(T.LineSlope, Ratio)) + uint32_t(T.LineIntercept));
    }
    // Picks the first table whose upper bound is not below the ratio; each table has its own scale
    // and offset to turn the ratio into one of 128 entries.
    while (Segment < 3 && T.UpperBound[Segment] < Ratio)
        ++Segment;
    int64_t Index = (int64_t(SND_fn_rMulRealRealSnd(T.Mult[Segment], Ratio)) + T.Add[Segment]) >> 16;
    Index = Index < 0 ? 0 : Index > 127 ? 127 : Index;
    return T.Attenuation[Segment][Index];
}

} // namespace

void SND_fn_vSetDefaultRollOff(const _RollOffParam* RollOff)
{
    if (!RollOff)
        return;
    _RollOffParam Next = *RollOff;
    // The saturation distance must be resolved first, because the background test below compares
    // against it. With a saturation of 10, a background of 5 is dropped to none.
    if (Next.DistSatur == SndRollOffDefault)
        Next.DistSatur = StartRollOff.DistSatur;
    if (Next.BackGround == SndRollOffDefault || (Next.BackGround != SndRollOffNone && Next.BackGround < Next.DistSatur))
        Next.BackGround = SndRollOffNone;
    if (Next.TransitLinear == SndRollOffDefault)
        Next.TransitLinear = SndRollOffNone;
    if (Next.DistInaudible == SndRollOffDefault)
        Next.DistInaudible = SndRollOffNone;
    GDefaultRollOff = Next;
}

void SND_fn_vGetDefaultRollOff(_RollOffParam* RollOff)
{
    if (RollOff)
        *RollOff = GDefaultRollOff;
}

void SndResetVolume3D()
{
    GDefaultRollOff = StartRollOff;
    GDopplerSpeed.store(StartDopplerSpeed);
}

SndReal SND_fn_rDistanceToVolume(float Distance)
{
    return SND_fn_rDistanceToVolumeEx(Distance, nullptr);
}

SndReal SND_fn_rDistanceToVolumeEx(float Distance, const _RollOffParam* RollOff)
{
    _RollOffParam P = RollOff ? *RollOff : GDefaultRollOff;
    // The two arrays are paired by position, so their fields must stay in the same order.
    SndReal* Fields[4] = {&P.DistSatur, &P.BackGround, &P.TransitLinear, &P.DistInaudible};
    const SndReal* Defaults[4] = {&GDefaultRollOff.DistSatur, &GDefaultRollOff.BackGround,
                                  &GDefaultRollOff.TransitLinear, &GDefaultRollOff.DistInaudible};
    for (int Index = 0; Index < 4; ++Index)
        if (*Fields[Index] == SndRollOffDefault)
            *Fields[Index] = *Defaults[Index];

    SndReal E = FloatToReal(Distance);
    // Past the background distance the sound stops getting quieter. As the cap comes before the
    // transit test, a background nearer than the transit keeps the linear tail from being reached.
    if (P.BackGround != SndRollOffNone && E > P.BackGround)
        E = P.BackGround;
    if (P.DistSatur > E)
        return 0;
    if (P.TransitLinear != SndRollOffNone && P.DistInaudible != SndRollOffNone && E >= P.TransitLinear)
    {
        if (E >= P.DistInaudible)
            return SndSilenceDb;
        // The amplitude at the transit falls linearly to nothing at the
        // inaudible distance, read back in decibels through the linear curve.
        const SndReal AtTransit = LogarithmicAttenuation(P.TransitLinear, P.DistSatur);
        // A shift of 8 scales full amplitude to 128, so dividing by 128 brings it back to a
        // fraction of one.
        const SndReal Amplitude = SND_fn_rDivRealRealSnd(SndDbToAmplitudeShifted(AtTransit, 8), 128);
        // The divisor is positive here, because the distance is at least the transit and below the
        // inaudible distance. With transit 20, inaudible 40 and distance 30, T is 0.5 and the
        // amplitude is halved.
        const SndReal T = SND_fn_rDivRealRealSnd(E - P.TransitLinear, P.DistInaudible - P.TransitLinear);
        return SndFadeCurveValue(SND_fn_rMulRealRealSnd(SndRealOne - T, Amplitude), SndFadeLinear);
    }
    return LogarithmicAttenuation(E, P.DistSatur);
}

void SND_fn_vSetDopplerFactor(SndReal Factor)
{
    if (Factor == 0)
    {
        GDopplerSpeed.store(0);
        return;
    }
    // Keeps only the whole part: a factor of 2 stores 170, while 3 stores 113 and so reads back as
    // about 3.009. A factor above 340 gives 0, the same as off.
    GDopplerSpeed.store(SND_fn_rDivRealRealSnd(SndRealFromInt(340), Factor) >> 16);
}

SndReal SND_fn_rGetDopplerFactor()
{
    const int32_t Speed = GDopplerSpeed.load();
    return Speed == 0 ? 0 : SND_fn_rDivRealRealSnd(SndRealFromInt(340), SndRealFromInt(Speed));
}

float SND_fn_fDopplerPitch(const _SND_tdstVectorFloat& SourcePosition, const _SND_tdstVectorFloat& SourceVelocity,
                           const _SND_tdstVectorFloat& MicrophonePosition,
                           const _SND_tdstVectorFloat& MicrophoneVelocity)
{
    // Read once, so the test for zero and the computation use the same speed even if another
    // thread changes it.
    const int32_t Speed = GDopplerSpeed.load();
    if (Speed == 0)
        return 1.0f;
    const _SND_tdstVectorFloat D = {SourcePosition.X - MicrophonePosition.X, SourcePosition.Y - MicrophonePosition.Y,
                                    SourcePosition.Z - MicrophonePosition.Z};
    const float N = SND_fn_fPseudoNormeVectorSnd(D);
    if (std::fabs(N) <= 0.0001f)
        return 1.0f;
    // Both velocity projections below are still multiplied by the distance, so the speed is scaled
    // by it too and the distance cancels in the quotient. A source receding at 34 from a still
    // microphone, at speed 340, gives 0.9.
    const float C = float(Speed) * N;
    const float S = SND_fn_fScalaireVectorSnd(SourceVelocity, D);
    const float M = SND_fn_fScalaireVectorSnd(MicrophoneVelocity, D);
    // Keeps numerator and denominator positive; a projection at or above the speed of sound leaves
    // the pitch unchanged.
    if (S >= C || M >= C)
        return 1.0f;
    return (C - S) / (C - M);
}

namespace
{

// 64 plus (or, Reversed, minus) 64 s / n of the source along the axis,
// clamped to 0..128 and truncated; 64 when the source is at the microphone.
uint8_t DirectionByte(const _SND_tdstVectorFloat& Source, const _SND_tdstVectorFloat& Microphone,
                      const _SND_tdstVectorFloat& Axis, bool Reversed)
{
    const _SND_tdstVectorFloat D = {Source.X - Microphone.X, Source.Y - Microphone.Y, Source.Z - Microphone.Z};
    const float N = SND_fn_fPseudoNormeVectorSnd(D);
    const float S = SND_fn_fScalaireVectorSnd(D, Axis);
    if (std::fabs(2.0f * N) <= 0.00001f)
        return 64;
    // Settles the ends before the division, which also covers an axis longer than one. Between
    // them, a projection of half the distance gives 96, or 32 when reversed.
    if (S <= -N)
        return Reversed ? 128 : 0;
    if (S >= N)
        return Reversed ? 0 : 128;
    const float Offset = S * 128.0f / (2.0f * N);
    float Value = Reversed ? 64.0f - Offset : 64.0f + Offset;
    Value = Value < 0.0f ? 0.0f : Value > 128.0f ? 128.0f : Value;
    return uint8_t(Value);
}

} // namespace

uint8_t SND_fn_ucPositionToPan(const _SND_tdstVectorFloat& Source, const _SND_tdstVectorFloat& Microphone,
                               const _SND_tdstVectorFloat&, const _SND_tdstVectorFloat& Side)
{
    return DirectionByte(Source, Microphone, Side, false);
}

uint8_t SND_fn_ucPositionToDolby(const _SND_tdstVectorFloat& Source, const _SND_tdstVectorFloat& Microphone,
                                 const _SND_tdstVectorFloat& Front)
{
    return DirectionByte(Source, Microphone, Front, true);
}

// Pan adds a decibel offset to each side. The left reads the same table mirrored, so 64 gives both
// sides the same entry; either output may be null.
void SND_fn_vVolPanToVolLR(SndReal Volume, uint8_t Pan, SndReal* Left, SndReal* Right)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    const uint8_t Clamped = Pan > 128 ? 128 : Pan;
    if (Right)
        *Right = Floored(SndReal(uint32_t(Volume) + uint32_t(T.Pan[Clamped])));
    if (Left)
        *Left = Floored(SndReal(uint32_t(Volume) + uint32_t(T.Pan[128 - Clamped])));
}

// Follows the sound by the shorter way round while keeping the angle on a circle of 720 degrees.
// From 350 to a sound at 10 the change is 20 and the result 370, not 10; from 10 to 350 the change
// is -20 and the result 710. The single correction at the end relies on Current being within
// 0..719 and SoundAngle within 0..359.
int32_t SND_fn_lSoundAngleToDolbyAngle(int32_t Current, int32_t SoundAngle)
{
    const int32_t Base = ((Current % 360) + 360) % 360;
    int32_t Change = SoundAngle - Base;
    if (Change > 180 || Change < -180)
        Change = SoundAngle > Base ? Change - 360 : 360 - (Change < 0 ? -Change : Change);
    int32_t Result = Current + Change;
    if (Result < 0)
        Result += 720;
    else if (Result >= 720)
        Result -= 720;
    return Result;
}

float SND_fn_fGetDolbyLtCoef(int32_t DolbyAngle)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    // The double remainder brings negative angles into 0..719. The second turn reads the same 360
    // entries with the sign inverted, so 370 gives the negative of entry 10.
    const int32_t Angle = ((DolbyAngle % 720) + 720) % 720;
    return Angle < 360 ? T.DolbyLt[Angle] : -T.DolbyLt[Angle - 360];
}

float SND_fn_fGetDolbyRtCoef(int32_t DolbyAngle)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    const int32_t Angle = ((DolbyAngle % 720) + 720) % 720;
    return Angle < 360 ? T.DolbyRt[Angle] : -T.DolbyRt[Angle - 360];
}

SndReal SndPiecewiseLinearConvert(SndReal Level)
{
    return DbChord(Level) >> 8;
}

SndReal SndDbToAmplitudeShifted(SndReal Level, int32_t Shift)
{
    // A Shift of 17 matches SndPiecewiseLinearConvert, and each step less halves the result. Large
    // shifts return 0 directly, as shifting a 32-bit value by 32 or more is undefined.
    const int32_t By = 25 - Shift;
    return By <= 0 ? DbChord(Level) : By >= 31 ? 0 : DbChord(Level) >> By;
}

SndReal SndAmplitudeToDb(SndReal Amplitude100)
{
    const SndVolumeTables& T = SndGetVolumeTables();
    if (Amplitude100 <= T.AmpBreakpoint[127])
        return SndSilenceDb;
    int32_t Segment = 0;
    if (Amplitude100 < T.AmpBreakpoint[0])
    {
        int32_t Low = 0, High = 127;
        // Breakpoints fall as the index rises. The loop keeps the amplitude at or below breakpoint
        // Low and above breakpoint High, which the two tests before it establish, so Low ends as
        // the segment.
        while (High - Low > 1)
        {
            const int32_t Mid = (Low + High) / 2;
            if (T.AmpBreakpoint[Mid] >= Amplitude100)
                Low = Mid;
            else
                High = Mid;
        }
        Segment = Low;
    }
    const SndReal Level = SndReal(uint32_t(SND_fn_rMulRealRealSnd(T.AmpToDbSlope[Segment], Amplitude100)) +
                                  uint32_t(T.AmpToDbIntercept[Segment]));
    return Floored(Level > 0 ? 0 : Level);
}

SndReal SndFadeCurveValue(SndReal Position, int32_t Curve)
{
    if (Curve < 0 || Curve >= 12)
        return SndSilenceDb;
    // Splits 0..1 into 128 steps: 0.5 gives entry 64, and exactly 1 would give 128, hence the
    // clamp to 127.
    int32_t Index = Position >> 9;
    Index = Index < 0 ? 0 : Index > 127 ? 127 : Index;
    return SndGetVolumeTables().FadeCurve[Curve][Index];
}

SndReal SndFadeVolume(SndReal Position, int32_t Curve, SndReal Start, SndReal End)
{
    // Returns the exact level, without the rounding of a trip through the tables.
    if (Start == End)
        return End;
    const bool Rising = Start < End;
    // A falling fade reads the curve backwards and is built up from its end level, so both
    // directions share the same curve shape.
    const SndReal Along = SndFadeCurveValue(Rising ? Position : SndRealOne - Position, Curve);
    // The mix is done on amplitudes, in 64 bits because the product of two 16.16 values can pass
    // 32 bits. Rising from amplitude 0 to 1 with F at one half gives 32768, passed on as 50
    // percent, about -6 dB.
    const int64_t F = SndPiecewiseLinearConvert(Along);
    const int64_t G = SndPiecewiseLinearConvert(Start);
    const int64_t H = SndPiecewiseLinearConvert(End);
    int64_t Level = Rising ? G + ((F * (H - G)) >> 16) : H + ((F * (G - H)) >> 16);
    Level = Level < 0 ? 0 : Level > SndRealOne ? SndRealOne : Level;
    return SndAmplitudeToDb(SndReal(Level * 100));
}
