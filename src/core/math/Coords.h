#pragma once
// A coordinate system: an origin and three axes. A point P expressed in it is
// ((P - Origin)|XAxis, (P - Origin)|YAxis, (P - Origin)|ZAxis); a direction V
// is (V|XAxis, V|YAxis, V|ZAxis).

#include "core/math/Matrix.h"

struct FCoords
{
    FVector Origin;
    FVector XAxis;
    FVector YAxis;
    FVector ZAxis;

    constexpr FCoords() = default;
    constexpr FCoords(const FVector& InOrigin, const FVector& InX, const FVector& InY, const FVector& InZ)
        : Origin(InOrigin), XAxis(InX), YAxis(InY), ZAxis(InZ)
    {
    }

    constexpr bool operator==(const FCoords& C) const
    {
        return Origin == C.Origin && XAxis == C.XAxis && YAxis == C.YAxis && ZAxis == C.ZAxis;
    }

    // A copy of this system transformed by T (origin as a point, axes as directions).
    FCoords TransformBy(const FCoords& T) const;
    // A copy rotated by the roll, then the pitch, then the yaw frame. The unit
    // system rotated by a rotator has the rotator's direction as its X axis.
    FCoords RotatedBy(const FRotator& R) const;
    // A copy rotated back by the yaw, pitch and roll frames: undoes RotatedBy.
    FCoords InverseRotatedBy(const FRotator& R) const;
    // Inverse of an orthonormal system: transposed axes.
    FCoords OrthonormalInverse() const;
    // General inverse; a determinant of exactly 0 counts as 1.
    FCoords Inverted() const;
    // The same axes as Inverted (no zero-determinant guard) with the origin
    // carried through the new axes.
    FCoords InvertedAboutOrigin() const;
    // This system followed by B.
    FCoords Concatenate(const FCoords& B) const;
    // B expressed relative to this system.
    FCoords RelativeTo(const FCoords& B) const;
    // The matrix M with (P, 1) * M == TransformPointByCoords(*this, P).
    FMatrix ToMatrix() const;
    FRotator GetRotation() const;
    // The quaternion of the axes (not normalised).
    FQuat ToQuat() const;
};
static_assert(sizeof(FCoords) == 48);

// The unit coordinate system: zero origin and the unit axes.
inline constexpr FCoords UnitCoords{ZeroVector, UnitX, UnitY, UnitZ};

FCoords MakeCoordsFromAxes(const FVector& Origin, const FVector& X, const FVector& Y, const FVector& Z);
FVector TransformPointByCoords(const FCoords& C, const FVector& P);
FVector TransformVectorByCoords(const FCoords& C, const FVector& V);
// C taken into T in place: its origin as a point, its axes as directions.
void TransformCoordsByCoords(const FCoords& T, FCoords& C);
// Rotates C in place by AngleRadians about the unit Axis.
void MakeAxisAngleRotation(FCoords& C, const FVector& Axis, float AngleRadians);
