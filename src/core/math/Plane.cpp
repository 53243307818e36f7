/*
 * Builds planes from points; collinear points give a zero normal and W.
 */
#include "core/math/Plane.h"

FPlane MakePlaneFromPoints(const FVector& A, const FVector& B, const FVector& C)
{
    const FVector Normal = ((C - A) ^ (B - A)).NormalOrZero();
    return FPlane(Normal, Normal | A);
}
