#pragma once
// The sound engine's real numbers: 16.16 fixed point (value = integer /
// 65536). Levels are decibels in this form (0 dB full, -96 dB silence),
// times are seconds. Beside them: the twin (two reals reduced to 8.8 in one
// word), time conversions, vectors and the engine's random numbers.
//
// All arithmetic wraps at 32 bits as the engine always computed; nothing
// traps: a zero divisor answers the saturated value with a report.

#include <cstdint>

using SndReal = int32_t;
using SndRealTwin = uint32_t;

inline constexpr SndReal SndRealOne = 0x10000;
inline constexpr SndReal SndRealFromInt(int32_t Value)
{
    return SndReal(uint32_t(Value) << 16);
}
// The silence floor of every level, -96 dB.
inline constexpr SndReal SndSilenceDb = -96 * SndRealOne;

// The exact product: magnitudes split into 16-bit halves, the low product's
// fraction truncated before the sign is applied; bits above 32 are lost.
SndReal SND_fn_rMulRealRealSnd(SndReal A, SndReal B);
// (A >> 8) * (B >> 8): 8 fraction bits of each operand dropped.
SndReal SND_fn_rMulRealRealQuickSnd(SndReal A, SndReal B);
// A / B * 65536 in extended precision, truncated toward zero (saturated
// past 32 bits).
SndReal SND_fn_rDivRealRealSnd(SndReal A, SndReal B);
// Integer division with the widest pre-shift of A that cannot overflow;
// a divisor too small for its reduced form takes the exact divide.
SndReal SND_fn_rDivRealRealQuickSnd(SndReal A, SndReal B);
SndReal SND_fn_rAbsRealSnd(SndReal A);

SndRealTwin SND_fn_rtSndRealToSndRealTwin(SndReal A, SndReal B);
// Either output may be null.
void SND_fn_vSndRealTwinToSndReal(SndRealTwin Twin, SndReal* First, SndReal* Second);

// -1.0 and -2.0 are markers and convert exactly both ways.
SndReal SND_fn_rConvertFloatTimeToRealTime(float Seconds);
float SND_fn_fConvertRealTimeToFloatTime(SndReal Time);

struct _SndVector
{
    SndReal X, Y, Z;
};

struct _SND_tdstVectorFloat
{
    float X, Y, Z;
};
using SND_tdstVectorFloat = _SND_tdstVectorFloat;

// (X >> 8)^2 + (Y >> 8)^2 + (Z >> 8)^2: the squared length (wrapping).
SndReal SND_fn_rNormeVectorSnd(const _SndVector& Vector);
float SND_fn_fScalaireVectorSnd(const _SND_tdstVectorFloat& A, const _SND_tdstVectorFloat& B);
void SND_fn_vProduitVectorSnd(const _SND_tdstVectorFloat& A, const _SND_tdstVectorFloat& B, _SND_tdstVectorFloat& Out);
// A quick estimate of the length: each step max + min / 2.
float SND_fn_fPseudoNormeVectorSnd(const _SND_tdstVectorFloat& Vector);

// The engine's random numbers: its own generator of 0 to 32767 (the same
// sequence on every system; the C library's range differs). Seeded from the
// wall clock's seconds when the engine starts, or with a given seed.
void SndRandomSeed();
void SndRandomSeedWith(uint32_t Seed);
int32_t SndRandomNext();
// Between 0 and Bound: quick product of next / 32767 and Bound.
SndReal SndRandomReal(SndReal Bound);
