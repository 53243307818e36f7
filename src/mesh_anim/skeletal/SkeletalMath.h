#pragma once
// Small conversions the skeletal code uses everywhere: quaternions turned into
// frames, frames divided by a scale with shear, a limited rotation step, a
// matrix read as a frame, packed normals, and the quaternion blend every pose
// blend goes through. All are pure functions.

#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "core/math/Quat.h"

#include <cstdint>

// The scale argument of DivideByScale. ShearAxis: 0 none; 1 Y of the X axis,
// 2 Z of the X axis, 3 X of the Y axis, 4 Z of the Y axis, 5 X of the Z axis,
// 6 Y of the Z axis.
struct FScaleAndShear
{
    FVector Scale{1.0f, 1.0f, 1.0f};
    float ShearRate = 0.0f;
    uint8_t ShearAxis = 0;
};

// Three 10-bit fields (X bits 0-9, Y 10-19, Z 20-29), each less 511; not normalised.
FVector UnpackNormal10(uint32_t Word);
// Each component c of a unit normal as floor((c + 1) x 511 + 0.5) in ten bits.
uint32_t PackNormal10(const FVector& Normal);

// The shear amount a ShearRate is snapped to.
float SnapShearRate(float Rate);
// C taken into the shear frame, its axes multiplied and its origin divided by Scale.
void DivideByScale(FCoords& C, const FScaleAndShear& S);
FCoords DividedByScale(const FCoords& C, const FScaleAndShear& S);

// The axes are the columns of the upper 3x3 block; the origin is row 3.
FCoords FCoordsFromMatrix(const FMatrix& M);

// The frame of Q (not renormalised) with a zero origin, or at Origin.
FCoords QuatToCoords(const FQuat& Q);
FCoords QuatToCoordsAt(const FQuat& Q, const FVector& Origin);

// From turned towards To by at most MaxAngle radians; no sign alignment.
FQuat RotateTowards(const FQuat& From, const FQuat& To, float MaxAngle);

// The blend of every pose blend: linear above a cosine of 0.55, spherical
// below; the result is normalised, a degenerate one becomes (0, 0, 0.1, 0).
// A cosine above 0.9999999 returns A. Callers align B's sign first.
FQuat BlendSlerp(const FQuat& A, const FQuat& B, float Alpha);

// The quaternion product A.B (A applied after B in the skeletal convention).
FQuat QuatProduct(const FQuat& A, const FQuat& B);
// (-x, -y, -z, w) / |q|^2; the zero quaternion stays zero.
FQuat QuatInverse(const FQuat& Q);
// B negated when it lies farther from A than its negation.
FQuat AlignedTo(const FQuat& B, const FQuat& A);
