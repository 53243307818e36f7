/*
 * Fills one set of lookup tables from closed formulas and hands out a shared, read-only instance.
 * SndGetVolumeTables runs Build on its first call and returns the same object afterwards. Build
 * works in double and converts to 16.16 when storing. Its order matters: the attenuation rows read
 * back Mult and Add, and the amplitude-to-decibel chords read back AmpBreakpoint, so both agree
 * with the rounded values a lookup sees.
 */
#include "sound_engine/math/SndVolumeTables.h"

#include <cmath>

namespace
{

constexpr double Pi = 3.14159265358979323846;
constexpr double Floor = -96.0;
constexpr double DbStep = 0.734375;

SndReal ToReal(double Value)
{
    // Rounds to the nearest raw step. A decibel step of 0.734375 is exactly 48128 raw, so the
    // decibel breakpoints carry no rounding error.
    return SndReal(std::llround(Value * 65536.0));
}

double ToDouble(SndReal Value)
{
    return double(Value) / 65536.0;
}

double Db(double Amplitude)
{
    // Zero amplitude has no logarithm. Build raises this huge negative value to the floor before
    // converting it, as it would not fit 16.16.
    return Amplitude > 0.0 ? 20.0 * std::log10(Amplitude) : -1e9;
}

// The S-curves are given by their telling rows; between them the level
// runs straight in decibels.
struct CurveRow
{
    int Index;
    double Level;
};

constexpr CurveRow SCurve1[] = {{0, -96.0},  {1, -57.49}, {16, -28.55}, {32, -17.87},
                                {64, -5.91}, {96, -1.12}, {112, -0.31}, {127, -0.01}};
constexpr CurveRow SCurve2[] = {{0, -96.0},  {1, -65.62}, {16, -34.04}, {32, -20.81},
                                {64, -5.88}, {96, -0.77}, {112, -0.16}, {127, -0.0}};

template <size_t N>
double Interpolate(const CurveRow (&Rows)[N], int Index)
{
    // Uses the first row at or above Index. S-curve 1 at index 8 lies between rows 1 and 16, so T
    // is 7/15 and the level about -43.98 dB. Row indices must rise strictly, or the span divides
    // by zero.
    for (size_t Row = 1; Row < N; ++Row)
        if (Index <= Rows[Row].Index)
        {
            const CurveRow& Low = Rows[Row - 1];
            const CurveRow& High = Rows[Row];
            const double T = double(Index - Low.Index) / double(High.Index - Low.Index);
            return Low.Level + (High.Level - Low.Level) * T;
        }
    return Rows[N - 1].Level;
}

// The level of a curve at index k, before the floor.
double CurveLevel(int Curve, int K)
{
    // Curves built on Next reach exactly 0 dB at index 127; those built on X stop just short,
    // Exp-9 at about -0.10 dB.
    const double X = K / 128.0;
    const double Next = (K + 1) / 128.0;
    switch (Curve)
    {
    case 0: return Db(Next);                          // Linear (in amplitude)
    case 1: return -96.0 + 0.75 * (K + 1);            // Log (linear in decibels)
    case 2: return X > 0 ? 30.0 * std::log10(X) : Floor;  // Exp-9
    case 3: return X > 0 ? 40.0 * std::log10(X) : Floor;  // Exp-12
    case 4: return 60.0 * std::log10(Next);           // Exp-18
    case 5: return X > 0 ? 10.0 * std::log10(X) : Floor;  // Exp-3
    case 6: return X > 0 ? 13.3 * std::log10(X) : Floor;  // Exp-4
    case 7: return X > 0 ? 16.62 * std::log10(X) : Floor; // Exp-5
    case 8: return Interpolate(SCurve1, K);            // S-Curve1
    case 9: return Interpolate(SCurve2, K);            // S-Curve2
    // Index 0 gives amplitude 0.5 - 0.5 = 0, which ends at the floor; index 64 gives 0.5, about
    // -6.02 dB.
    case 10: return Db(0.5 + 4.0 * std::pow(X - 0.5, 3));  // Inv-S-Curve1
    case 11: return Db(0.5 + 16.0 * std::pow(X - 0.5, 5)); // Inv-S-Curve2
    default: return Floor;
    }
}

SndVolumeTables Build()
{
    // Zero-filled, so the chord entries skipped below stay zero.
    SndVolumeTables T{};
    const double Mult[4] = {42.931365966796875, 10.78271484375, 2.70819091796875, 0.6801910400390625};
    const double Add[4] = {-42.931365966796875, -42.93141174316406, -42.93128967285156, -42.931396484375};
    const double Bound[4] = {3.9814910888671875, 15.852340698242188, 63.11625671386719, 251.29742431640625};
    for (int S = 0; S < 4; ++S)
    {
        T.Mult[S] = ToReal(Mult[S]);
        T.Add[S] = ToReal(Add[S]);
        T.UpperBound[S] = ToReal(Bound[S]);
        // The segments join: at k = 128 segment 0 would reach ratio 170.93 / 42.93, about 3.98,
        // which is its upper bound and where segment 1 starts.
        for (int K = 0; K < 128; ++K)
            T.Attenuation[S][K] = ToReal(-20.0 * std::log10((K - ToDouble(T.Add[S])) / ToDouble(T.Mult[S])));
    }
    // At the last bound, about 251.3, the line gives roughly -48 dB and so meets the logarithmic
    // curve.
    T.LineSlope = ToReal(-0.034759521484375);
    T.LineIntercept = ToReal(-39.26689147949219);

    for (int K = 0; K < 128; ++K)
    {
        T.DbBreakpoint[K] = ToReal(-DbStep * K);
        T.AmpBreakpoint[K] = ToReal(100.0 * std::pow(10.0, -DbStep * K / 20.0));
    }
    for (int K = 0; K < 128; ++K)
    {
        if (K >= 126)
            continue; // no amplitude below -92.53125 dB
        const double Upper = -DbStep * K, Lower = -DbStep * (K + 1);
        const double AUpper = 256.0 * std::pow(10.0, Upper / 20.0);
        const double ALower = 256.0 * std::pow(10.0, Lower / 20.0);
        // For k = 0 the amplitude falls from 256 to about 235.25, a slope near 28.26 per dB with
        // intercept 256.
        const double Slope = (AUpper - ALower) / DbStep;
        T.DbToAmpSlope[K] = ToReal(Slope);
        T.DbToAmpIntercept[K] = ToReal(AUpper - Slope * Upper);
    }
    // Stops one short because a chord needs the breakpoint after it.
    for (int K = 0; K < 127; ++K)
    {
        const double XUpper = ToDouble(T.AmpBreakpoint[K]), XLower = ToDouble(T.AmpBreakpoint[K + 1]);
        const double DUpper = 20.0 * std::log10(XUpper / 100.0), DLower = 20.0 * std::log10(XLower / 100.0);
        const double Slope = (DUpper - DLower) / (XUpper - XLower);
        T.AmpToDbSlope[K] = ToReal(Slope);
        T.AmpToDbIntercept[K] = ToReal(DUpper - Slope * XUpper);
    }
    for (int Curve = 0; Curve < 12; ++Curve)
        for (int K = 0; K < 128; ++K)
        {
            const double Level = CurveLevel(Curve, K);
            // The floor comes before the conversion: Exp-18 at index 0 is about -126.4 dB and is
            // stored as -96.
            T.FadeCurve[Curve][K] = ToReal(Level < Floor ? Floor : Level);
        }
    for (int I = 0; I <= 128; ++I)
    {
        if (I == 0)
            T.Pan[I] = ToReal(-100.0);
        else if (I >= 64)
            T.Pan[I] = 0;
        else
        {
            // Rounded to 0.01 dB, then truncated into 16.16.
            const double Level = std::round(20.0 * std::log10(I / 64.0) * 100.0) / 100.0;
            // Entry 32 is -6.02 dB, or -394526.72 raw, and is stored as -394526; ToReal would give
            // -394527.
            T.Pan[I] = SndReal(std::trunc(Level * 65536.0));
        }
    }
    for (int I = 0; I < 360; ++I)
    {
        // Half-degree steps from 45 degrees: entry 0 has two equal coefficients of about 0.707,
        // and past entry 90 DolbyLt turns negative.
        const double Angle = (45.0 + I / 2.0) * Pi / 180.0;
        T.DolbyLt[I] = float(std::cos(Angle));
        T.DolbyRt[I] = float(std::sin(Angle));
    }
    return T;
}

} // namespace

const SndVolumeTables& SndGetVolumeTables()
{
    static const SndVolumeTables Tables = Build();
    return Tables;
}
