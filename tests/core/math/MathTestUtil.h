/*
 * Compares math values within a tolerance and returns the outcome as a gtest assertion result, so
 * a failed EXPECT_TRUE prints the values that differ. Float types are compared one element at a
 * time against an absolute bound, and rotators in whole angle units. The checks for compound types
 * are built from simpler ones: coordinate systems go through the vector check, and rotation
 * equality goes through the quaternion check. The vector check leaves its decision to
 * VectorsNearlyEqual from the math library itself.
 */
#pragma once
// Near-equality checks for the math tests.

#include <gtest/gtest.h>

#include "core/math/Math.h"

inline ::testing::AssertionResult VectorNear(const FVector& Actual, const FVector& Expected, float Tolerance = 1e-5f)
{
    if (VectorsNearlyEqual(Actual, Expected, Tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << Actual.X << ", " << Actual.Y << ", " << Actual.Z << ") vs ("
                                         << Expected.X << ", " << Expected.Y << ", " << Expected.Z << ")";
}

inline ::testing::AssertionResult QuatNear(const FQuat& Actual, const FQuat& Expected, float Tolerance = 1e-5f)
{
    const float D[4] = {Actual.X - Expected.X, Actual.Y - Expected.Y, Actual.Z - Expected.Z, Actual.W - Expected.W};
    // Written as a negated in-range test because a NaN difference makes both comparisons false and
    // so has to count as a mismatch.
    for (float V : D)
        if (!(V < Tolerance && V > -Tolerance))
            return ::testing::AssertionFailure()
                   << "(" << Actual.X << ", " << Actual.Y << ", " << Actual.Z << ", " << Actual.W << ") vs ("
                   << Expected.X << ", " << Expected.Y << ", " << Expected.Z << ", " << Expected.W << ")";
    return ::testing::AssertionSuccess();
}

// Equal as rotations: Q or -Q.
inline ::testing::AssertionResult SameRotation(const FQuat& Actual, const FQuat& Expected, float Tolerance = 1e-5f)
{
    if (QuatNear(Actual, Expected, Tolerance) ||
        QuatNear(Actual, FQuat(-Expected.X, -Expected.Y, -Expected.Z, -Expected.W), Tolerance))
        return ::testing::AssertionSuccess();
    // Neither sign matched, so this call fails again and supplies a message that shows Expected as
    // it was given.
    return QuatNear(Actual, Expected, Tolerance);
}

inline ::testing::AssertionResult MatrixNear(const FMatrix& Actual, const FMatrix& Expected, float Tolerance = 1e-5f)
{
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
        {
            const float D = Actual.M[Row][Column] - Expected.M[Row][Column];
            // A NaN element fails here too, and the first mismatch in row order ends the search.
            if (!(D < Tolerance && D > -Tolerance))
                return ::testing::AssertionFailure()
                       << "element [" << Row << "][" << Column << "] is " << Actual.M[Row][Column] << ", expected "
                       << Expected.M[Row][Column];
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult CoordsNear(const FCoords& Actual, const FCoords& Expected, float Tolerance = 1e-5f)
{
    // A, E and Names share one index, so they must keep the same order or the message names the
    // wrong axis.
    const FVector* A[4] = {&Actual.Origin, &Actual.XAxis, &Actual.YAxis, &Actual.ZAxis};
    const FVector* E[4] = {&Expected.Origin, &Expected.XAxis, &Expected.YAxis, &Expected.ZAxis};
    static const char* const Names[4] = {"Origin", "XAxis", "YAxis", "ZAxis"};
    for (int I = 0; I < 4; ++I)
    {
        ::testing::AssertionResult R = VectorNear(*A[I], *E[I], Tolerance);
        if (!R)
            return ::testing::AssertionFailure() << Names[I] << ": " << R.message();
    }
    return ::testing::AssertionSuccess();
}

// Rotator components equal within Slack units, compared modulo one turn.
inline ::testing::AssertionResult RotatorNear(const FRotator& Actual, const FRotator& Expected, int Slack = 1)
{
    auto Close = [Slack](int32_t A, int32_t B)
    {
        // The unsigned subtraction wraps without overflow, and the 16-bit cast picks the shorter
        // way round: 65535 against 1 gives 65534, which becomes -2.
        const int32_t D = int16_t(uint16_t(uint32_t(A) - uint32_t(B)));
        return D <= Slack && D >= -Slack;
    };
    if (Close(Actual.Pitch, Expected.Pitch) && Close(Actual.Yaw, Expected.Yaw) && Close(Actual.Roll, Expected.Roll))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << Actual.Pitch << ", " << Actual.Yaw << ", " << Actual.Roll << ") vs ("
                                         << Expected.Pitch << ", " << Expected.Yaw << ", " << Expected.Roll << ")";
}
