/*
 * Checks the 3D sound arithmetic against known numbers: roll-off over distance, Doppler pitch, pan
 * and Dolby positions, decibel and amplitude conversion, and fade curves. Levels are 16.16
 * fixed-point decibels, which R and Db convert from and to doubles. The roll-off and Doppler tests
 * change settings that outlive a call, so the fixture resets them after each test. Expected values
 * come with tolerances where a table or rounding lies in between, and are exact where a level is
 * clamped or copied.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/math/SndVolumeTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The cast cuts towards zero instead of rounding, so R(-6.02) is -394526 and not -394527.
constexpr SndReal R(double Value)
{
    return SndReal(Value * 65536.0);
}

double Db(SndReal Level)
{
    return double(Level) / 65536.0;
}

class SndVolume3D : public testing::Test
{
protected:
    void TearDown() override { SndResetVolume3D(); }
};

} // namespace

TEST_F(SndVolume3D, TheRollOffFallsSixDecibelsPerDoublingThenAlongItsLine)
{
    // The default saturation distance is 0.5, so the law gives 20 log10(0.5 / 1) = -6.02 dB at 1
    // and -38.06 dB at 40, each just under the expected value. At 150 the law alone would give
    // -49.54; the expected -49.69 is lower because the level has left the law for the straight
    // line by then.
    const struct
    {
        float Distance;
        double Db;
    } Cases[] = {
        // The table index is truncated, so levels sit a little above the law.
        {0.1f, 0.0}, {0.5f, 0.0}, {1.0f, -5.93}, {5.0f, -19.93}, {40.0f, -37.98}, {150.0f, -49.69},
    };
    for (const auto& Case : Cases)
        EXPECT_NEAR(Db(SND_fn_rDistanceToVolume(Case.Distance)), Case.Db, 0.02) << Case.Distance;

    // Every doubling of the distance, anywhere in the table, costs about 6 dB.
    for (float Distance = 1.0f; Distance < 60.0f; Distance *= 2.0f)
        EXPECT_NEAR(Db(SND_fn_rDistanceToVolume(Distance)) - Db(SND_fn_rDistanceToVolume(2.0f * Distance)), 6.02, 0.15)
            << Distance;

    // The fields are saturation, background, start of the linear part and inaudible distance. From
    // the background distance of 10 on the level is held, which is why the levels at 25 and 1e6
    // must equal the one at 10 exactly.
    const _RollOffParam Background = {R(1.0), R(10.0), SndRollOffNone, SndRollOffNone};
    const SndReal AtTen = SND_fn_rDistanceToVolumeEx(10.0f, &Background);
    EXPECT_NEAR(Db(AtTen), -19.93, 0.02);
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(25.0f, &Background), AtTen);
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(1e6f, &Background), AtTen);

    const _RollOffParam Linear = {R(1.0), SndRollOffNone, R(10.0), R(20.0)};
    EXPECT_NEAR(Db(SND_fn_rDistanceToVolumeEx(15.0f, &Linear)), -25.24, 0.02); // half the amplitude at 10
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(20.0f, &Linear), SndSilenceDb);
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(90.0f, &Linear), SndSilenceDb);
    // At 9 neither the background nor the linear part has begun, so both settings must still give
    // the same level.
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(9.0f, &Linear), SND_fn_rDistanceToVolumeEx(9.0f, &Background));

    // All fields -2, or no roll-off at all: the default one.
    const _RollOffParam Defaults = {SndRollOffDefault, SndRollOffDefault, SndRollOffDefault, SndRollOffDefault};
    // 0.3 lies inside the default saturation distance of 0.5 while 2 and 70 lie beyond it, so the
    // flat part and the fall are both compared.
    for (float Distance : {0.3f, 2.0f, 70.0f})
    {
        EXPECT_EQ(SND_fn_rDistanceToVolumeEx(Distance, &Defaults), SND_fn_rDistanceToVolume(Distance));
        EXPECT_EQ(SND_fn_rDistanceToVolumeEx(Distance, nullptr), SND_fn_rDistanceToVolume(Distance));
    }
}

TEST_F(SndVolume3D, TheDefaultRollOffTakesItsStartValuesForMinusTwo)
{
    // A background distance of 1 inside a saturation distance of 2 makes no sense, so it is stored
    // as none. The -2 in the last field is replaced by its start value, which is also none.
    _RollOffParam Set = {R(2.0), R(1.0), R(30.0), SndRollOffDefault}; // background closer than saturation
    SND_fn_vSetDefaultRollOff(&Set);
    _RollOffParam Got;
    SND_fn_vGetDefaultRollOff(&Got);
    EXPECT_EQ(Got.DistSatur, R(2.0));
    EXPECT_EQ(Got.BackGround, SndRollOffNone);
    EXPECT_EQ(Got.TransitLinear, R(30.0));
    EXPECT_EQ(Got.DistInaudible, SndRollOffNone);
    // 1.9 is inside the new saturation distance of 2, so full level here shows that the plain
    // function uses the changed default.
    EXPECT_EQ(SND_fn_rDistanceToVolume(1.9f), 0);

    // Setting every field to -2 brings back the start values; it does not keep the ones set above.
    Set = {SndRollOffDefault, SndRollOffDefault, SndRollOffDefault, SndRollOffDefault};
    SND_fn_vSetDefaultRollOff(&Set);
    SND_fn_vGetDefaultRollOff(&Got);
    EXPECT_EQ(Got.DistSatur, R(0.5));

    SndTest::FReportRecorder Reports;
    const _RollOffParam Broken = {0, SndRollOffNone, SndRollOffNone, SndRollOffNone};
    EXPECT_EQ(SND_fn_rDistanceToVolumeEx(3.0f, &Broken), SndSilenceDb);
    EXPECT_TRUE(Reports.Has(30, "DistSatur must be greater than 0."));
}

TEST_F(SndVolume3D, DopplerPitchFollowsTheRelativeMotion)
{
    // The arguments are source position, source velocity, listener position and listener velocity.
    // With sound at 340, a source receding at 34 gives 1 - 34 / 340 = 0.9, and a listener
    // approaching at 34 gives 1 / (1 - 0.1) = 1.1111.
    const _SND_tdstVectorFloat Still = {0, 0, 0};
    const _SND_tdstVectorFloat Source = {10, 0, 0};
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Source, {34, 0, 0}, Still, Still), 0.9f);  // receding
    EXPECT_NEAR(SND_fn_fDopplerPitch(Source, Still, Still, {34, 0, 0}), 1.1111f, 1e-4f); // listener approaching
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Source, Still, Still, Still), 1.0f);
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Still, {34, 0, 0}, Still, Still), 1.0f);   // no distance
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Source, {400, 0, 0}, Still, Still), 1.0f); // faster than sound

    // A factor of 2 halves the speed of sound to 170, so 17 now has the effect that 34 had: 1 - 17
    // / 170 = 0.9. A factor of 0 turns the effect off.
    SND_fn_vSetDopplerFactor(R(2.0));
    EXPECT_EQ(SND_fn_rGetDopplerFactor(), R(2.0));
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Source, {17, 0, 0}, Still, Still), 0.9f); // speed 170
    SND_fn_vSetDopplerFactor(0);
    EXPECT_EQ(SND_fn_rGetDopplerFactor(), 0);
    EXPECT_FLOAT_EQ(SND_fn_fDopplerPitch(Source, {34, 0, 0}, Still, Still), 1.0f);
}

TEST_F(SndVolume3D, DirectionsBecomePanAndDolbyBytes)
{
    const _SND_tdstVectorFloat Microphone = {5, 5, 0};
    const _SND_tdstVectorFloat Front = {1, 0, 0}, Side = {0, 1, 0};
    // Both bytes are centred on 64. Pan grows to 128 along the side vector, and Dolby grows from 0
    // in front to 128 behind. In the last case n is 3, not the Euclidean length 2.83, and the
    // fractions are cut: 106.67 becomes 106 and 21.33 becomes 21.
    const struct
    {
        _SND_tdstVectorFloat Source;
        uint8_t Pan;
        uint8_t Dolby;
    } Cases[] = {
        {{5, 9, 0}, 128, 64},  // along the side axis
        {{5, 1, 0}, 0, 64},    // its opposite
        {{9, 5, 0}, 64, 0},    // straight ahead
        {{1, 5, 0}, 64, 128},  // behind
        {{5, 5, 0}, 64, 64},   // at the microphone
        {{7, 7, 0}, 106, 21},  // s = 2 of n = 3: 64 +- 42.67
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(SND_fn_ucPositionToPan(Case.Source, Microphone, Front, Side), Case.Pan) << Case.Source.X;
        EXPECT_EQ(SND_fn_ucPositionToDolby(Case.Source, Microphone, Front), Case.Dolby) << Case.Source.X;
    }

    // Both start at 1, a value no call here should return, so an output that was never written
    // would show.
    SndReal Left = 1, Right = 1;
    SND_fn_vVolPanToVolLR(R(-10.0), 64, &Left, &Right);
    EXPECT_EQ(Left, R(-10.0));
    EXPECT_EQ(Right, R(-10.0));
    SND_fn_vVolPanToVolLR(R(-10.0), 0, &Left, &Right);
    EXPECT_EQ(Left, R(-10.0));
    EXPECT_EQ(Right, SndSilenceDb);
    // Pan 96 is right of centre, so the right side stays at full level. The left is 128 - 96 = 32
    // steps from its silent end, half of the 64 steps to the centre, hence half the amplitude or
    // -6.02 dB.
    SND_fn_vVolPanToVolLR(0, 96, &Left, &Right);
    EXPECT_NEAR(Db(Left), -6.02, 0.01);
    EXPECT_EQ(Right, 0);
    SND_fn_vVolPanToVolLR(0, 96, nullptr, &Right); // a missing output is skipped
}

TEST_F(SndVolume3D, DolbyAnglesTakeTheShortestWayOverTwoTurns)
{
    // A sound angle stands for itself and for itself plus 360, and the one nearer to the current
    // angle wins, with distance wrapping at 720. From 10, the angle 350 is 340 away but 710 only
    // 20, so 710 is taken. From 180, both 0 and 360 are 180 away, and the tie goes to 0.
    const struct
    {
        int32_t Current, Sound, Result;
    } Cases[] = {{350, 10, 370}, {10, 350, 710}, {0, 90, 90}, {700, 10, 10}, {400, 30, 390}, {180, 0, 0}};
    for (const auto& Case : Cases)
        EXPECT_EQ(SND_fn_lSoundAngleToDolbyAngle(Case.Current, Case.Sound), Case.Result)
            << Case.Current << " to " << Case.Sound;

    // The matrix angle moves at half speed, so one turn of the sound only flips the signs and it
    // takes 720 degrees to come back to the start. At 90 the matrix angle is 45 + 45 = 90, giving
    // Lt 0 and Rt 1.
    const double Pi = 3.14159265358979323846;
    for (int32_t Angle = 0; Angle < 720; Angle += 7)
    {
        const double Matrix = (45.0 + Angle / 2.0) * Pi / 180.0;
        EXPECT_NEAR(SND_fn_fGetDolbyLtCoef(Angle), std::cos(Matrix), 1e-6) << Angle;
        EXPECT_NEAR(SND_fn_fGetDolbyRtCoef(Angle), std::sin(Matrix), 1e-6) << Angle;
    }
}

TEST_F(SndVolume3D, DecibelsAndAmplitudesConvertBothWays)
{
    EXPECT_NEAR(Db(SndPiecewiseLinearConvert(0)), 1.0, 1e-4);
    EXPECT_NEAR(Db(SndPiecewiseLinearConvert(R(-6.0206))), 0.5, 1e-3);
    EXPECT_NEAR(Db(SndPiecewiseLinearConvert(R(-20.0))), 0.1, 1e-3);
    // The exact amplitude would be about 1.5 units of 1/65536, but levels this low are cut to a
    // true zero.
    EXPECT_EQ(SndPiecewiseLinearConvert(R(-93.0)), 0);
    EXPECT_EQ(SndPiecewiseLinearConvert(SndSilenceDb), 0);
    EXPECT_EQ(SndDbToAmplitudeShifted(0, 8), 128);
    SndReal Previous = -1;
    for (double Level = -96.0; Level <= 0.0; Level += 0.25)
    {
        const SndReal Amplitude = SndPiecewiseLinearConvert(R(Level));
        EXPECT_GE(Amplitude + 1, Previous) << Level; // within the last bit
        Previous = Amplitude;
        if (Level > -40.0) // below, 16.16 amplitudes are too coarse for 0.05 dB
        {
            // The way back takes the amplitude in percent, hence the factor of 100: 0.5 goes in as
            // 50.0 and returns about -6.02 dB.
            EXPECT_NEAR(Db(SndAmplitudeToDb(SndReal(int64_t(Amplitude) * 100))), Level, 0.05) << Level;
        }
    }
    EXPECT_EQ(SndAmplitudeToDb(0), SndSilenceDb);

    // Every level lies on the chord of the two breakpoints around it.
    const SndVolumeTables& Tables = SndGetVolumeTables();
    for (int Segment = 0; Segment < 125; ++Segment)
        for (SndReal Level : {Tables.DbBreakpoint[Segment], Tables.DbBreakpoint[Segment] - 1,
                              Tables.DbBreakpoint[Segment + 1] + 1})
        {
            // Breakpoints run downwards, so the first one of a segment gives the upper bound. The
            // levels tried are the segment's top, one unit below it and one unit above its bottom,
            // where a wrong choice of segment would show first.
            const double Upper = 256.0 * std::pow(10.0, Db(Tables.DbBreakpoint[Segment]) / 20.0) / 256.0;
            const double Lower = 256.0 * std::pow(10.0, Db(Tables.DbBreakpoint[Segment + 1]) / 20.0) / 256.0;
            const double Got = Db(SndPiecewiseLinearConvert(Level));
            EXPECT_LE(Got, Upper + 1e-4) << Level;
            EXPECT_GE(Got, Lower - 1e-4) << Level;
        }
}

TEST_F(SndVolume3D, FadeCurvesHaveTheirTellingRowsAndFadesFollowThem)
{
    const int Columns[8] = {0, 1, 16, 32, 64, 96, 112, 127};
    const double Rows[12][8] = {
        {-42.14, -36.12, -17.54, -11.77, -5.89, -2.41, -1.08, 0.00},
        {-95.25, -94.50, -83.25, -71.25, -47.25, -23.25, -11.25, 0.00},
        {-96.00, -63.22, -27.09, -18.06, -9.03, -3.75, -1.74, -0.10},
        {-96.00, -84.29, -36.12, -24.08, -12.04, -5.00, -2.32, -0.14},
        {-96.00, -96.00, -52.61, -35.32, -17.66, -7.23, -3.25, 0.00},
        {-96.00, -21.07, -9.03, -6.02, -3.01, -1.25, -0.58, -0.03},
        {-96.00, -28.03, -12.01, -8.01, -4.00, -1.66, -0.77, -0.05},
        {-96.00, -35.02, -15.01, -10.01, -5.00, -2.08, -0.96, -0.06},
        {-96.00, -57.49, -28.55, -17.87, -5.91, -1.12, -0.31, -0.01},
        {-96.00, -65.62, -34.04, -20.81, -5.88, -0.77, -0.16, -0.00},
        {-96.00, -32.74, -10.78, -7.18, -6.02, -5.00, -2.96, -0.20},
        {-96.00, -28.44, -8.37, -6.30, -6.02, -5.75, -4.17, -0.34},
    };
    for (int Curve = 0; Curve < 12; ++Curve)
        for (int Column = 0; Column < 8; ++Column)
        {
            // The curves have 128 rows over a position from 0 to 1.0, so a row number shifted by 9
            // is its 16.16 position: row 64 becomes 32768, or 0.5.
            const SndReal Position = SndReal(Columns[Column]) << 9;
            EXPECT_NEAR(Db(SndFadeCurveValue(Position, Curve)), Rows[Curve][Column], 0.2)
                << "curve " << Curve << " at " << Columns[Column];
        }
    EXPECT_EQ(SndFadeCurveValue(R(0.5), 12), SndSilenceDb);
    EXPECT_EQ(SndFadeCurveValue(R(2.0), SndFadeLog), 0); // clamped to the last row

    // Halfway through, rising from silence and falling to silence must meet at the same level,
    // close to half the amplitude.
    EXPECT_NEAR(Db(SndFadeVolume(R(0.5), SndFadeLinear, SndSilenceDb, 0)), -5.9, 0.05);
    EXPECT_NEAR(Db(SndFadeVolume(R(0.5), SndFadeLinear, 0, SndSilenceDb)), -5.9, 0.05);
    // With equal ends the level must come back exactly, with no rounding from the curve.
    EXPECT_EQ(SndFadeVolume(R(0.3), SndFadeExp3, R(-12.0), R(-12.0)), R(-12.0));
    SndReal Previous = SndSilenceDb;
    for (double Position = 0.0; Position < 1.0; Position += 1.0 / 64)
    {
        const SndReal Level = SndFadeVolume(R(Position), SndFadeSCurve1, R(-40.0), R(-3.0));
        EXPECT_GE(Level, Previous);
        EXPECT_GE(Level, R(-40.1));
        EXPECT_LE(Level, R(-2.9));
        Previous = Level;
    }
}

TEST_F(SndVolume3D, PanLevelsAreRoundedToHundredthsOfADecibel)
{
    const SndVolumeTables& Tables = SndGetVolumeTables();
    EXPECT_EQ(Tables.Pan[0], R(-100.0));
    EXPECT_EQ(Tables.Pan[32], -394526); // -6.02 dB, truncated into 16.16
    EXPECT_EQ(Tables.Pan[64], 0);
    EXPECT_EQ(Tables.Pan[128], 0);
    // The comparison is strict, so rounding to hundredths must not make two neighbouring entries
    // equal.
    for (int Index = 2; Index < 64; ++Index)
        EXPECT_GT(Tables.Pan[Index], Tables.Pan[Index - 1]);
}
