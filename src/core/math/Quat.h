#pragma once
// A rotation as a quaternion; W is the scalar part.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

struct FQuat
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float W = 0.0f;

    constexpr FQuat() = default;
    constexpr FQuat(float InX, float InY, float InZ, float InW) : X(InX), Y(InY), Z(InZ), W(InW) {}

    constexpr bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
    constexpr float SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }

    // V rotated by this unit quaternion.
    FVector Rotate(const FVector& V) const;
    // Four-component dot product.
    static float Dot(const FQuat& A, const FQuat& B);
    // Scales to unit length and returns true when the squared length is at
    // least 0.00001; else becomes (0, 0, 0.1, 0) and returns false.
    bool Normalize();
    // Negates this quaternion when it lies farther from Other than its negation.
    void AlignWith(const FQuat& Other);
    // Spherical blend from A (Alpha 0) to B (Alpha 1), with no sign flip.
    static FQuat Slerp(const FQuat& A, const FQuat& B, float Alpha);

    FRotator ToRotator() const;
    // The counterpart of FRotator::ToQuatSimple: angles in 0..65532, steps of 4.
    FRotator ToRotatorQuantized() const;
};
static_assert(sizeof(FQuat) == 16);
