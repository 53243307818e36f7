#pragma once
// A plane (unit normal X, Y, Z and offset W) or a four-component vector.
// A point P lies on the plane when Normal|P == W and in front of it when
// Normal|P - W > 0.

#include "core/math/Vector.h"

struct FPlane : FVector
{
    float W = 0.0f;

    constexpr FPlane() = default;
    constexpr FPlane(float InX, float InY, float InZ, float InW) : FVector(InX, InY, InZ), W(InW) {}
    constexpr FPlane(const FVector& Normal, float InW) : FVector(Normal), W(InW) {}

    constexpr bool operator==(const FPlane& P) const { return X == P.X && Y == P.Y && Z == P.Z && W == P.W; }
    constexpr bool operator!=(const FPlane& P) const { return !(*this == P); }

    // Signed distance of a point in front of the plane: Normal|P - W.
    constexpr float PlaneDot(const FVector& P) const { return X * P.X + Y * P.Y + Z * P.Z - W; }
};
static_assert(sizeof(FPlane) == 16);

// The plane through A, B and C with normal unit((C - A) x (B - A)) (the zero
// vector when that cross product's squared length is below 1e-8), W = normal|A.
FPlane MakePlaneFromPoints(const FVector& A, const FVector& B, const FVector& C);
