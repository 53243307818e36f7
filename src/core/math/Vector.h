#pragma once
// Three-component float vector: a point or a direction.

#include "core/math/Rotator.h"

struct FVector
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;

    constexpr FVector() = default;
    constexpr FVector(float InX, float InY, float InZ) : X(InX), Y(InY), Z(InZ) {}

    constexpr FVector operator+(const FVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
    constexpr FVector operator-(const FVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
    constexpr FVector operator-() const { return {-X, -Y, -Z}; }
    constexpr FVector operator*(float S) const { return {X * S, Y * S, Z * S}; }
    constexpr FVector operator/(float S) const { return {X / S, Y / S, Z / S}; }
    // Component-wise product.
    constexpr FVector operator*(const FVector& V) const { return {X * V.X, Y * V.Y, Z * V.Z}; }
    // Dot product.
    constexpr float operator|(const FVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
    // Cross product.
    constexpr FVector operator^(const FVector& V) const
    {
        return {Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X};
    }
    FVector& operator+=(const FVector& V) { return *this = *this + V; }
    FVector& operator-=(const FVector& V) { return *this = *this - V; }
    FVector& operator*=(float S) { return *this = *this * S; }
    FVector& operator/=(float S) { return *this = *this / S; }
    // Exact comparisons.
    constexpr bool operator==(const FVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
    constexpr bool operator!=(const FVector& V) const { return X != V.X || Y != V.Y || Z != V.Z; }

    constexpr float SizeSquared() const { return X * X + Y * Y + Z * Z; }
    float Length() const;

    // Scales to unit length and returns true when the squared length is at
    // least 1e-8; otherwise leaves the vector and returns false.
    bool NormalizeIfLong();
    // The vector times 1/length with no check: only for non-zero vectors.
    FVector UnitCopy() const;
    // The unit vector, or the zero vector when the squared length is below 1e-8.
    FVector NormalOrZero() const;
    FVector SafeUnit() const { return NormalOrZero(); }
    // Rescales to NewLength when the squared length is at least 1e-8.
    void SetLength(float NewLength);
    // True when all three components are exactly 0.
    constexpr bool IsNullVector() const { return X == 0.0f && Y == 0.0f && Z == 0.0f; }
    // Angle in radians to Other; 0 when either vector has zero length.
    float AngleBetween(const FVector& Other) const;

    int32_t ToPitch() const;
    int32_t ToYaw() const;
    FRotator ToRotator() const;
};

inline constexpr FVector operator*(float S, const FVector& V)
{
    return V * S;
}
static_assert(sizeof(FVector) == 12);

// Process-wide constant vectors.
inline constexpr FVector ZeroVector{0.0f, 0.0f, 0.0f};
inline constexpr FVector UnitX{1.0f, 0.0f, 0.0f};
inline constexpr FVector UnitY{0.0f, 1.0f, 0.0f};
inline constexpr FVector UnitZ{0.0f, 0.0f, 1.0f};
inline constexpr FVector OneVector{1.0f, 1.0f, 1.0f};

// True when |X|, |Y| and |Z| are each below 0.0001.
bool IsVectorNearlyZero(const FVector& V);
// Exact component equality.
bool VectorsEqual(const FVector& A, const FVector& B);
// True when every component of |A - B| is strictly below Tolerance.
bool VectorsNearlyEqual(const FVector& A, const FVector& B, float Tolerance);

// The direction of a rotator: (cos P cos Y, cos P sin Y, sin P).
FVector RotatorToDirection(const FRotator& R);

// Two axes perpendicular to Direction: AxisA from a reference axis (X when the
// direction is mostly vertical, else Z) with its Direction component removed,
// made unit (zero below 1e-8); AxisB = AxisA x Direction.
void BuildPerpendicularAxes(const FVector& Direction, FVector& AxisA, FVector& AxisB);

// V rotated right-handedly about the unit Axis by AngleUnits.
FVector RotateAboutAxis(const FVector& V, const FVector& Axis, int32_t AngleUnits);

// From moved toward To by at most Rate * Scale.
FVector MovePointToward(const FVector& From, const FVector& To, float Rate, float Scale);

// A random direction of length 1 drawn from the process-wide generator (three
// steps per attempt; draws outside the unit ball, or at its centre, are redrawn).
FVector RandomUnitVector();
