/*
 * Fixed-point arithmetic on 32-bit integers, with exact and quick forms of product and quotient,
 * plus packing, time conversion, vector helpers and a random generator. The functions work only on
 * their arguments, except the random ones, which share one atomic state word. A random real runs
 * through the whole chain: the next generator value, the exact divide to a fraction of one, then
 * the quick product with the bound. Quick forms keep the low 32 bits of a wide result, while the
 * exact divide and the time conversion saturate.
 */
#include "sound_engine/base/SndReal.h"

#include "sound_engine/base/SndError.h"

#include "platform/win32/Clock.h"

#include <atomic>
#include <cmath>

namespace
{

SndReal Wrap(int64_t Value)
{
    return SndReal(uint32_t(uint64_t(Value)));
}

SndReal Saturate(long double Value)
{
    // Only NaN differs from itself. It must go first, because it fails both range tests and would
    // reach a cast that is undefined for it.
    if (!(Value == Value))
        return 0;
    if (Value >= 2147483647.0L)
        return INT32_MAX;
    if (Value <= -2147483648.0L)
        return INT32_MIN;
    return SndReal(Value);
}

// A zero divisor: the largest value of the dividend's sign.
SndReal DivideByZero(SndReal A)
{
    SND_fn_vDisplayError(SndErrWarning, "Division by zero in sound engine arithmetic.");
    return A < 0 ? INT32_MIN : A > 0 ? INT32_MAX : 0;
}

std::atomic<uint32_t> GRandomState{1};

} // namespace

SndReal SND_fn_rMulRealRealSnd(SndReal A, SndReal B)
{
    const bool Negative = (A < 0) != (B < 0);
    // Negating as unsigned gives INT32_MIN the magnitude 0x80000000 without signed overflow.
    const uint32_t MagnitudeA = A < 0 ? 0u - uint32_t(A) : uint32_t(A);
    const uint32_t MagnitudeB = B < 0 ? 0u - uint32_t(B) : uint32_t(B);
    const uint32_t LowA = MagnitudeA & 0xffff, HighA = MagnitudeA >> 16;
    const uint32_t LowB = MagnitudeB & 0xffff, HighB = MagnitudeB >> 16;
    // 1.5 * 2.5 is 0x18000 * 0x28000: 0x4000 from the low halves, 0x20000 from the high ones,
    // 0x10000 and 0x8000 from the cross products, together 0x3C000 or 3.75.
    const uint32_t Sum = ((LowA * LowB) >> 16) + ((HighA * HighB) << 16) + LowA * HighB + HighA * LowB;
    return SndReal(Negative ? 0u - Sum : Sum);
}

SndReal SND_fn_rMulRealRealQuickSnd(SndReal A, SndReal B)
{
    // The shift rounds negative operands down, so a raw -1 counts as -1 here while a raw 255
    // counts as 0.
    return Wrap(int64_t(A >> 8) * int64_t(B >> 8));
}

SndReal SND_fn_rDivRealRealSnd(SndReal A, SndReal B)
{
    if (B == 0)
        return DivideByZero(A);
    // Integer division gives the extended-precision quotient truncated: a
    // non-integer A * 65536 / B lies at least 1 / |B| from the next integer,
    // farther than a 64-bit mantissa's rounding can move any result that
    // fits in 32 bits; the ones that do not fit saturate either way.
    const int64_t Quotient = (int64_t(A) * 65536) / int64_t(B);
    // The widened dividend stays within 48 bits, so only this narrowing can overflow. 1.0 / 3.0
    // gives 65536 * 65536 / 196608 = 21845.
    return Quotient > INT32_MAX ? INT32_MAX : Quotient < INT32_MIN ? INT32_MIN : SndReal(Quotient);
}

SndReal SND_fn_rDivRealRealQuickSnd(SndReal A, SndReal B)
{
    if (B == 0)
        return DivideByZero(A);
    // Widened before the sign is dropped, since INT32_MIN has no positive 32-bit counterpart.
    const int64_t WideA = A, WideB = B;
    const int64_t AbsA = WideA < 0 ? -WideA : WideA;
    const int64_t AbsB = WideB < 0 ? -WideB : WideB;
    if (AbsA < 0x8000)
        return Wrap((WideA << 16) / WideB);
    // The reduced divisor B >> 8 is 0 (or -1) below 256 in size: such a
    // divisor gets the exact divide rather than a trap or a wrong result.
    if (AbsA < 0x800000)
        return AbsB < 256 ? SND_fn_rDivRealRealSnd(A, B) : Wrap((WideA << 8) / (WideB >> 8));
    // For a divisor up to 0.5 the quotient is taken whole and its fraction is lost: 128.0 / 0.5 is
    // 0x800000 / 0x8000 = 256, shifted to 256.0.
    if (AbsB <= 0x8000)
        return Wrap((WideA / WideB) << 16);
    // Here B exceeds 0.5 in size, so B >> 8 cannot be 0. 128.0 / 2.0 is 0x800000 / 0x200 = 0x4000,
    // shifted to 0x400000 or 64.0.
    return Wrap((WideA / (WideB >> 8)) << 8);
}

SndReal SND_fn_rAbsRealSnd(SndReal A)
{
    // INT32_MIN comes back unchanged, still negative.
    return A < 0 ? SndReal(0u - uint32_t(A)) : A;
}

SndRealTwin SND_fn_rtSndRealToSndRealTwin(SndReal A, SndReal B)
{
    // Bits 8 to 23 of each real survive. 1.5 and -1.0 pack to 0x0180FF00; whole parts outside -128
    // to 127 lose their upper bits.
    return ((uint32_t(A) << 8) & 0xffff0000u) | (uint32_t(B >> 8) & 0xffffu);
}

void SND_fn_vSndRealTwinToSndReal(SndRealTwin Twin, SndReal* First, SndReal* Second)
{
    if (First)
        *First = (SndReal(Twin) >> 8) & ~0xff;
    // Moving the low half to the top first lets the right shift restore its sign: 0xFF00 becomes
    // 0xFFFF0000, or -1.0.
    if (Second)
        *Second = SndReal(Twin << 16) >> 8;
}

SndReal SND_fn_rConvertFloatTimeToRealTime(float Seconds)
{
    if (Seconds == -1.0f)
        return -65536;
    if (Seconds == -2.0f)
        return -131072;
    return Saturate(std::trunc(static_cast<long double>(Seconds) * 65536.0L));
}

float SND_fn_fConvertRealTimeToFloatTime(SndReal Time)
{
    if (Time == -65536)
        return -1.0f;
    if (Time == -131072)
        return -2.0f;
    return float(double(Time) / 65536.0);
}

SndReal SND_fn_rNormeVectorSnd(const _SndVector& Vector)
{
    // Dropping 8 bits from each component leaves the squares in 16.16: 3.0 becomes 0x300 and its
    // square 0x90000, or 9.0.
    const int64_t X = Vector.X >> 8, Y = Vector.Y >> 8, Z = Vector.Z >> 8;
    return Wrap(X * X + Y * Y + Z * Z);
}

float SND_fn_fScalaireVectorSnd(const _SND_tdstVectorFloat& A, const _SND_tdstVectorFloat& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

void SND_fn_vProduitVectorSnd(const _SND_tdstVectorFloat& A, const _SND_tdstVectorFloat& B, _SND_tdstVectorFloat& Out)
{
    // Computed in full before Out is written, so Out may be A or B itself.
    const _SND_tdstVectorFloat Result = {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
    Out = Result;
}

float SND_fn_fPseudoNormeVectorSnd(const _SND_tdstVectorFloat& Vector)
{
    const float X = std::fabs(Vector.X), Y = std::fabs(Vector.Y), Z = std::fabs(Vector.Z);
    // For (3, 4, 0) this gives 4 + 1.5 = 5.5, against a true length of 5.
    const float First = X >= Y ? X + Y / 2 : Y + X / 2;
    return First >= Z ? First + Z / 2 : Z + First / 2;
}

void SndRandomSeed()
{
    SndRandomSeedWith(uint32_t(plat::ReadWallClockSeconds()));
}

void SndRandomSeedWith(uint32_t Seed)
{
    GRandomState.store(Seed, std::memory_order_relaxed);
}

int32_t SndRandomNext()
{
    // The classic linear congruential step with its 15-bit answer.
    uint32_t State = GRandomState.load(std::memory_order_relaxed);
    uint32_t Next;
    // A failed exchange reloads State, so Next is worked out again from the newer value and
    // concurrent callers each advance the sequence. From state 1, Next is 2745024 and the answer
    // 41.
    do
        Next = State * 214013u + 2531011u;
    while (!GRandomState.compare_exchange_weak(State, Next, std::memory_order_relaxed));
    return int32_t((Next >> 16) & 0x7fff);
}

SndReal SndRandomReal(SndReal Bound)
{
    // Both operands are plain integers, so their ratio is a real from 0 to 1.0 inclusive. The
    // quick product then drops its low 8 bits, leaving at most 257 distinct results for a bound.
    const SndReal Unit = SND_fn_rDivRealRealSnd(SndRandomNext(), 32767);
    return SND_fn_rMulRealRealQuickSnd(Unit, Bound);
}
