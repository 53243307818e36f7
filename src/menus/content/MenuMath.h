#pragma once
// Rotations as the menu layout uses them: a rotator's matrix turns a point
// of an object's own frame into the frame it stands in (row vectors, the
// local point times the matrix), and composing "A then B" turns by A first.

#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

inline FMatrix MenuRotationMatrix(const FRotator& R)
{
    return MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch);
}

// The rotator of a rotation matrix (its rows are the turned axes).
inline FRotator MenuRotatorFromMatrix(const FMatrix& M)
{
    const FCoords Axes(FVector(), FVector(M.M[0][0], M.M[0][1], M.M[0][2]), FVector(M.M[1][0], M.M[1][1], M.M[1][2]),
                       FVector(M.M[2][0], M.M[2][1], M.M[2][2]));
    return Axes.GetRotation();
}

inline FVector TurnByRotator(const FVector& V, const FRotator& R)
{
    return MenuRotationMatrix(R).TransformPoint(V);
}

// The rotation that turns by First, then by Then.
inline FRotator ComposeRotators(const FRotator& First, const FRotator& Then)
{
    return MenuRotatorFromMatrix(MenuRotationMatrix(First) * MenuRotationMatrix(Then));
}
