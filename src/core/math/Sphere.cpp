/*
 * Moves a bounding sphere through a matrix and builds one around a set of points, comparing
 * squared lengths so that each result needs a single square root.
 */
#include "core/math/Sphere.h"

#include <cmath>

#include "core/math/Box.h"

FSphere FSphere::TransformedBy(const FMatrix& M) const
{
    float Largest = 0.0f;
    for (int Row = 0; Row < 3; ++Row)
    {
        const float SquareSum = M.M[Row][0] * M.M[Row][0] + M.M[Row][1] * M.M[Row][1] + M.M[Row][2] * M.M[Row][2];
        if (SquareSum > Largest)
            Largest = SquareSum;
    }
    // Row lengths 2, 3 and 1 triple the radius.
    return FSphere(M.TransformPoint(*this), W * std::sqrt(Largest));
}

FSphere BoundingSphereOfPoints(int32_t Count, const FVector* Points)
{
    if (Count <= 0)
        return FSphere();
    const FBox Box = FBox::FromPoints(Count, Points);
    const FVector Center = (Box.Min + Box.Max) * 0.5f;
    float Largest = 0.0f;
    for (int32_t I = 0; I < Count; ++I)
    {
        const float SquareDistance = (Points[I] - Center).SizeSquared();
        if (SquareDistance > Largest)
            Largest = SquareDistance;
    }
    // Points (0,0,0) and (4,0,0) give centre (2,0,0) and radius 2.002; a single point gives radius
    // 0.
    return FSphere(Center, std::sqrt(Largest) * 1.001f);
}
