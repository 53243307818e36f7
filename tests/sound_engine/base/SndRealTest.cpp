/*
 * Checks the fixed point arithmetic, in which a SndReal is an integer and 65536 stands for 1.0,
 * against worked values and a floating point model. It also covers conversions, vectors and random
 * numbers, and runs the timer on a clock that moves only when told to. That clock is installed for
 * the whole process and has to be reset at the end.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndReal.h"
#include "sound_engine/base/SndTimer.h"

#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Turns 1.5 into 98304. The cast drops what lies below 1/65536, so the constants used here are
// chosen to be exact.
constexpr SndReal R(double Value)
{
    return SndReal(Value * 65536.0);
}

} // namespace

TEST(SndReal, ProductsAndQuotientsGiveTheWorkedValues)
{
    // The quick product loses the low eight bits of its operands: raw 256 times 1.0 stays 256, but
    // raw 255 gives 0. The exact divide truncates toward zero on both sides, so a third is 21845
    // or -21845, from 21845.33. For 1.0 over raw 100, 65536 * 65536 / 100 = 42949672.96 loses its
    // fraction. INT32_MIN over -1.0 would be 2147483648, one more than fits, and the quick divide
    // wraps where the exact one saturates.
    const struct
    {
        const char* What;
        SndReal Got;
        SndReal Expected;
    } Cases[] = {
        {"exact 1.5 * 1.5", SND_fn_rMulRealRealSnd(R(1.5), R(1.5)), R(2.25)},
        {"exact -1.5 * 1.5", SND_fn_rMulRealRealSnd(R(-1.5), R(1.5)), R(-2.25)},
        {"exact -1.5 * -1.5", SND_fn_rMulRealRealSnd(R(-1.5), R(-1.5)), R(2.25)},
        {"exact truncates toward zero", SND_fn_rMulRealRealSnd(-1, 1), 0},
        {"exact 100.25 * 0.125", SND_fn_rMulRealRealSnd(R(100.25), R(0.125)), R(12.53125)},
        {"quick 1.5 * 1.5", SND_fn_rMulRealRealQuickSnd(R(1.5), R(1.5)), R(2.25)},
        {"quick 1/256 * 1", SND_fn_rMulRealRealQuickSnd(256, R(1.0)), 256},
        {"quick 255/65536 * 1", SND_fn_rMulRealRealQuickSnd(255, R(1.0)), 0},
        {"exact divide 1 / 3", SND_fn_rDivRealRealSnd(R(1.0), R(3.0)), 21845},
        {"exact divide -1 / 3", SND_fn_rDivRealRealSnd(R(-1.0), R(3.0)), -21845},
        {"quick 0.25 / 2 (first branch)", SND_fn_rDivRealRealQuickSnd(R(0.25), R(2.0)), R(0.125)},
        {"quick 1 / 2 (second branch)", SND_fn_rDivRealRealQuickSnd(R(1.0), R(2.0)), R(0.5)},
        {"quick 256 / 0.5 (third branch)", SND_fn_rDivRealRealQuickSnd(R(256.0), R(0.5)), R(512.0)},
        {"quick 256 / 2 (fourth branch)", SND_fn_rDivRealRealQuickSnd(R(256.0), R(2.0)), R(128.0)},
        // A divisor below 256 raw has no reduced form: the exact divide.
        {"quick 1 / raw 100", SND_fn_rDivRealRealQuickSnd(R(1.0), 100), 42949672},
        {"quick 1 / raw -100", SND_fn_rDivRealRealQuickSnd(R(1.0), -100), -42949672},
        {"quick 64 / raw 255", SND_fn_rDivRealRealQuickSnd(R(64.0), 255), SND_fn_rDivRealRealSnd(R(64.0), 255)},
        {"quick INT_MIN / -1 wraps", SND_fn_rDivRealRealQuickSnd(INT32_MIN, R(-1.0)), INT32_MIN},
        {"abs", SND_fn_rAbsRealSnd(R(-3.5)), R(3.5)},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Case.Got, Case.Expected) << Case.What;
}

TEST(SndReal, TheExactDivideIsTheExtendedPrecisionQuotientTruncated)
{
    // A fixed start value gives the same draws on every run, and the unsigned arithmetic wraps by
    // definition.
    uint32_t State = 99;
    auto Next = [&State] {
        State = State * 1664525u + 1013904223u;
        return State;
    };
    for (int Draw = 0; Draw < 200000; ++Draw)
    {
        // Operands of every size, from a few bits to all 32.
        const SndReal A = SndReal(Next()) >> (Next() % 31);
        // Shifts of 0 to 30 bits keep the sign and spread the operands from full size down to a
        // few bits.
        SndReal B = SndReal(Next()) >> (Next() % 31);
        // Division by zero has rules of its own, tested separately below.
        if (B == 0)
            B = 1;
        // Multiplying by 65536 changes only the exponent, so the division is the one step that can
        // round.
        const long double Wide = std::trunc(static_cast<long double>(A) / static_cast<long double>(B) * 65536.0L);
        // Clamped before the cast, because converting a value out of range to an integer is
        // undefined.
        const SndReal Expected = Wide >= 2147483647.0L ? INT32_MAX : Wide <= -2147483648.0L ? INT32_MIN : SndReal(Wide);
        ASSERT_EQ(SND_fn_rDivRealRealSnd(A, B), Expected) << A << " / " << B;
    }
}

TEST(SndReal, AZeroDivisorAnswersTheSaturatedValueWithAReport)
{
    SndTest::FReportRecorder Reports;
    // The sign of the dividend picks the end of the range, and zero over zero gives 0.
    EXPECT_EQ(SND_fn_rDivRealRealQuickSnd(R(2.0), 0), INT32_MAX);
    EXPECT_EQ(SND_fn_rDivRealRealQuickSnd(R(-2.0), 0), INT32_MIN);
    EXPECT_EQ(SND_fn_rDivRealRealSnd(0, 0), 0);
    EXPECT_EQ(SND_fn_rDivRealRealSnd(R(20000.0), 1), INT32_MAX); // past 32 bits: saturated
    // Three calls had a zero divisor. The overflowing one saturates without this report.
    EXPECT_EQ(Reports.Count(8), 3u);
}

TEST(SndReal, TwinsKeepEightFractionBitsAndTheirSigns)
{
    for (SndReal First : {R(1.5), R(-2.25), 0x12345, -0x6789, R(127.5), R(-128.0)})
        for (SndReal Second : {R(0.0), R(-1.0), -0x6789, R(100.75)})
        {
            // Starting from 1 shows a result that was not written, since a masked value cannot
            // have its lowest bit set.
            SndReal OutFirst = 1, OutSecond = 1;
            SND_fn_vSndRealTwinToSndReal(SND_fn_rtSndRealToSndRealTwin(First, Second), &OutFirst, &OutSecond);
            // Clearing the low eight bits rounds down: 0x12345 becomes 0x12300, and -0x6789
            // becomes -0x6800.
            EXPECT_EQ(OutFirst, First & ~0xff) << First;
            EXPECT_EQ(OutSecond, Second & ~0xff) << Second;
        }
    SndReal Only = 0;
    // Either part can be left out by passing null.
    SND_fn_vSndRealTwinToSndReal(SND_fn_rtSndRealToSndRealTwin(R(3.0), R(-4.0)), nullptr, &Only);
    EXPECT_EQ(Only, R(-4.0));
}

TEST(SndReal, TimeConversionsKeepTheMarkersExact)
{
    // The two markers have to convert exactly in both directions, so that they can be recognised
    // by comparing for equality.
    EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(-1.0f), -65536);
    EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(-2.0f), -131072);
    EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(1.5f), R(1.5));
    EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(0.1f), 6553); // truncated
    // Far past 32 bits, so the result is held at the maximum.
    EXPECT_EQ(SND_fn_rConvertFloatTimeToRealTime(1e12f), INT32_MAX);
    EXPECT_EQ(SND_fn_fConvertRealTimeToFloatTime(-65536), -1.0f);
    EXPECT_EQ(SND_fn_fConvertRealTimeToFloatTime(-131072), -2.0f);
    EXPECT_EQ(SND_fn_fConvertRealTimeToFloatTime(R(1.5)), 1.5f);
}

TEST(SndReal, VectorsMeasureAndCross)
{
    // The result is the squared length, with no root taken: 1 + 4 + 9 = 14.
    EXPECT_EQ(SND_fn_rNormeVectorSnd({R(1.0), R(2.0), R(-3.0)}), R(14.0));
    // 4 - 10 + 18 = 12.
    EXPECT_FLOAT_EQ(SND_fn_fScalaireVectorSnd({1, 2, 3}, {4, -5, 6}), 12.0f);
    _SND_tdstVectorFloat Cross;
    SND_fn_vProduitVectorSnd({1, 0, 0}, {0, 1, 0}, Cross);
    EXPECT_FLOAT_EQ(Cross.X, 0.0f);
    EXPECT_FLOAT_EQ(Cross.Y, 0.0f);
    EXPECT_FLOAT_EQ(Cross.Z, 1.0f);
    _SND_tdstVectorFloat InPlace = {0, 0, 1};
    // The output is also the first operand, so the function must cope with overwriting its own
    // input. Y is 1 * 1 - 0 * 0.
    SND_fn_vProduitVectorSnd(InPlace, {1, 0, 0}, InPlace);
    EXPECT_FLOAT_EQ(InPlace.Y, 1.0f);
    // An estimate without a square root: the larger value plus half the smaller, taken over X and
    // Y and then with Z. Here 4 + 1.5 = 5.5, where the true length is 5.
    EXPECT_FLOAT_EQ(SND_fn_fPseudoNormeVectorSnd({3, -4, 0}), 5.5f);
    EXPECT_FLOAT_EQ(SND_fn_fPseudoNormeVectorSnd({2, 2, 8}), 9.5f); // 2 + 1 = 3, then 8 + 1.5
}

TEST(SndReal, RandomNumbersFollowTheClassicSequenceWithinTheirBound)
{
    SndRandomSeedWith(1);
    // These are the first values the Microsoft C runtime's rand gives for seed 1.
    EXPECT_EQ(SndRandomNext(), 41);
    EXPECT_EQ(SndRandomNext(), 18467);
    EXPECT_EQ(SndRandomNext(), 6334);
    for (int Draw = 0; Draw < 1000; ++Draw)
    {
        // The bound itself is allowed. The draws carry on from the seed above, so they repeat on
        // every run.
        const SndReal Value = SndRandomReal(R(2.5));
        EXPECT_GE(Value, 0);
        EXPECT_LE(Value, R(2.5));
    }
}

TEST(SndTimer, PausedSpansAreNotCountedOnTheTestClock)
{
    plat::ManualClock Clock(1'000'000'000);
    plat::SetClock(&Clock);
    const int64_t Before = SndTest::LiveBlocks();
    SndTimerHandle Timer = SND_fn_hCreateTimer();
    ASSERT_NE(Timer, SndInvalidTimer());
    Clock.AdvanceMilliseconds(5000);
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(Timer), 5.0f);
    SND_fn_vPauseTimer(Timer);
    Clock.AdvanceMilliseconds(2000);
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(Timer), 5.0f); // frozen while paused
    // If it moved the start of the pause to this moment, the two seconds already paused would
    // count and the time below would read 8.5.
    SND_fn_vPauseTimer(Timer);                             // a second pause changes nothing
    SND_fn_vResumeTimer(Timer);
    Clock.AdvanceMilliseconds(1500);
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(Timer), 6.5f); // 8.5 s of wall time, 2 s paused
    EXPECT_EQ(SND_fn_rGetCurrentTime(Timer), R(6.5));
    // A reset starts counting from the present moment, so only the next 250 ms are seen.
    SND_fn_vResetTimer(Timer);
    Clock.AdvanceMilliseconds(250);
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(Timer), 0.25f);
    SND_fn_vDestroyTimer(Timer);
    EXPECT_EQ(SndTest::LiveBlocks(), Before);

    // Both the invalid marker and null must be accepted by every call, and read as time 0.
    for (SndTimerHandle Invalid : {SndInvalidTimer(), SndTimerHandle(nullptr)})
    {
        SND_fn_vPauseTimer(Invalid);
        SND_fn_vResumeTimer(Invalid);
        SND_fn_vResetTimer(Invalid);
        EXPECT_EQ(SND_fn_fGetCurrentTime(Invalid), 0.0f);
        SND_fn_vDestroyTimer(Invalid);
    }
    SndTest::FailAllocationsAfter(0);
    // Failure is answered with the invalid marker, which is why the creation above is checked
    // against it.
    EXPECT_EQ(SND_fn_hCreateTimer(), SndInvalidTimer());
    SndTest::FailAllocationsAfter(-1);
    // Clock is local to this test, so it must be replaced before it goes out of scope.
    plat::ResetClock();
}
