/*
 * Converts between the skeletal code's small math types and blends rotations. No state is shared,
 * so calls need no set order. RotateTowards and BlendSlerp both mix the four components through
 * Weighted, which does not normalise, and neither picks the shorter way round, so AlignedTo has to
 * come first where that matters.
 */
#include "mesh_anim/skeletal/SkeletalMath.h"

#include <cmath>
#include <initializer_list>

FVector UnpackNormal10(uint32_t Word)
{
    // Each field becomes signed before 511 is taken off, since unsigned arithmetic would wrap
    // below zero: 0 gives -511, 511 gives 0 and 1023 gives 512.
    return {float(int32_t(Word & 0x3FF) - 511), float(int32_t((Word >> 10) & 0x3FF) - 511),
            float(int32_t((Word >> 20) & 0x3FF) - 511)};
}

float SnapShearRate(float R)
{
    // The outer limits are tested first, and the pieces meet without a jump: 0.7 becomes 0.55, 0.6
    // becomes 0.5, 0.3 becomes 0.25 and 0.03 becomes 0.
    if (R < -0.65f)
        return R + 0.15f;
    if (R > 0.65f)
        return R - 0.15f;
    if (R < -0.55f)
        return -0.5f;
    if (R > 0.55f)
        return 0.5f;
    if (R < -0.05f)
        return R + 0.05f;
    if (R > 0.05f)
        return R - 0.05f;
    return 0.0f;
}

void DivideByScale(FCoords& C, const FScaleAndShear& S)
{
    const float R = SnapShearRate(S.ShearRate);
    FCoords Shear = UnitCoords;
    switch (S.ShearAxis)
    {
    case 1: Shear.XAxis.Y = R; break;
    case 2: Shear.XAxis.Z = R; break;
    case 3: Shear.YAxis.X = R; break;
    case 4: Shear.YAxis.Z = R; break;
    case 5: Shear.ZAxis.X = R; break;
    case 6: Shear.ZAxis.Y = R; break;
    default: break;
    }
    TransformCoordsByCoords(Shear, C);
    // With Scale.X at 2, an axis X of 1 becomes 2 and an origin X of 10 becomes 5. The origin's
    // division needs every scale component to be non-zero.
    for (FVector* Axis : {&C.XAxis, &C.YAxis, &C.ZAxis})
    {
        Axis->X *= S.Scale.X;
        Axis->Y *= S.Scale.Y;
        Axis->Z *= S.Scale.Z;
    }
    C.Origin.X /= S.Scale.X;
    C.Origin.Y /= S.Scale.Y;
    C.Origin.Z /= S.Scale.Z;
}

FCoords DividedByScale(const FCoords& C, const FScaleAndShear& S)
{
    FCoords Result = C;
    DivideByScale(Result, S);
    return Result;
}

FCoords FCoordsFromMatrix(const FMatrix& M)
{
    return FCoords({M.M[3][0], M.M[3][1], M.M[3][2]}, {M.M[0][0], M.M[1][0], M.M[2][0]},
                   {M.M[0][1], M.M[1][1], M.M[2][1]}, {M.M[0][2], M.M[1][2], M.M[2][2]});
}

FCoords QuatToCoordsAt(const FQuat& Q, const FVector& Origin)
{
    const float X = Q.X, Y = Q.Y, Z = Q.Z, W = Q.W;
    return FCoords(Origin, {1.0f - 2.0f * (Y * Y + Z * Z), 2.0f * (X * Y - W * Z), 2.0f * (X * Z + W * Y)},
                   {2.0f * (X * Y + W * Z), 1.0f - 2.0f * (X * X + Z * Z), 2.0f * (Y * Z - W * X)},
                   {2.0f * (X * Z - W * Y), 2.0f * (Y * Z + W * X), 1.0f - 2.0f * (X * X + Y * Y)});
}

FCoords QuatToCoords(const FQuat& Q)
{
    return QuatToCoordsAt(Q, ZeroVector);
}

namespace
{
FQuat Weighted(const FQuat& A, float WeightA, const FQuat& B, float WeightB)
{
    return {A.X * WeightA + B.X * WeightB, A.Y * WeightA + B.Y * WeightB, A.Z * WeightA + B.Z * WeightB,
            A.W * WeightA + B.W * WeightB};
}
} // namespace

FQuat RotateTowards(const FQuat& From, const FQuat& To, float MaxAngle)
{
    if (MaxAngle == 0.0f)
        return From;
    const float Cosine = FQuat::Dot(From, To);
    if (Cosine < 1.0f)
    {
        // For unit quaternions this is half the rotation between them, and MaxAngle is measured
        // against it: 0.1 allows a turn of 0.2 radians. The clamp keeps acos from returning NaN
        // after rounding.
        const float Theta = std::acos(Cosine < -1.0f ? -1.0f : Cosine);
        if (MaxAngle < Theta)
        {
            const float T = MaxAngle / Theta;
            const float SinTheta = std::sin(Theta);
            return Weighted(From, std::sin((1.0f - T) * Theta) / SinTheta, To, std::sin(T * Theta) / SinTheta);
        }
    }
    return To;
}

FQuat BlendSlerp(const FQuat& A, const FQuat& B, float Alpha)
{
    const float Cosine = FQuat::Dot(A, B);
    if (Cosine > 0.9999999f)
        return A;
    float WeightA = 1.0f - Alpha;
    float WeightB = Alpha;
    if (Cosine <= 0.55f)
    {
        // Rounding can leave opposite quaternions just below -1.
        const float Angle = std::acos(Cosine < -1.0f ? -1.0f : Cosine);
        const float SinAngle = std::sin(Angle);
        // A zero sine cannot be divided by, so the linear weights set above stay in force.
        if (SinAngle != 0.0f)
        {
            WeightA = std::sin((1.0f - Alpha) * Angle) / SinAngle;
            WeightB = std::sin(Alpha * Angle) / SinAngle;
        }
    }
    FQuat Result = Weighted(A, WeightA, B, WeightB);
    // A linear mix falls short of unit length: halfway between unit quaternions with a cosine of
    // 0.6 it is about 0.89 long.
    Result.Normalize();
    return Result;
}

FQuat QuatProduct(const FQuat& A, const FQuat& B)
{
    return {A.W * B.X + A.X * B.W + A.Y * B.Z - A.Z * B.Y, A.W * B.Y - A.X * B.Z + A.Y * B.W + A.Z * B.X,
            A.W * B.Z + A.X * B.Y - A.Y * B.X + A.Z * B.W, A.W * B.W - A.X * B.X - A.Y * B.Y - A.Z * B.Z};
}

FQuat QuatInverse(const FQuat& Q)
{
    const float SizeSquared = Q.SizeSquared();
    if (SizeSquared == 0.0f)
        return Q;
    return {-Q.X / SizeSquared, -Q.Y / SizeSquared, -Q.Z / SizeSquared, Q.W / SizeSquared};
}

FQuat AlignedTo(const FQuat& B, const FQuat& A)
{
    FQuat Result = B;
    Result.AlignWith(A);
    return Result;
}

uint32_t PackNormal10(const FVector& N)
{
    // -1, 0 and 1 become 0, 511 and 1022. The mask protects the neighbouring fields but does not
    // clamp: 1.01 gives 1027, which is stored as 3, so components must stay within -1 to 1.
    auto Field = [](float C) { return uint32_t(int32_t(std::floor((C + 1.0f) * 511.0f + 0.5f))) & 0x3FF; };
    return Field(N.X) | (Field(N.Y) << 10) | (Field(N.Z) << 20);
}
