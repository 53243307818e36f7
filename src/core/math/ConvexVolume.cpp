/*
 * Derives a frustum's corners, bounding sphere and planes from a matrix and decides whether two
 * convex volumes can touch. ConvexVolumesMayOverlap goes from cheap to costly: spheres, then each
 * volume's corners against the other's planes, then face against face through QuadsOverlap. It
 * returns as soon as a stage settles the answer. Corners, Planes and Bounds are all read on the
 * way, so the three must describe the same volume.
 */
#include "core/math/ConvexVolume.h"

#include <cmath>

#include "core/math/MathUtil.h"

bool IsPointInsideFrustum(const FConvexVolume& Volume, const FVector& P)
{
    for (const FPlane& Plane : Volume.Planes)
        if (!(Plane.PlaneDot(P) > 0.0f))
            return false;
    return true;
}

void ComputeFrustumCorners(const FMatrix& ViewProjection, FConvexVolume& Volume)
{
    static constexpr float ClipCorners[8][3] = {{1, 1, 0},   {1, 1, 1},   {-1, 1, 0}, {-1, 1, 1},
                                                {-1, -1, 0}, {-1, -1, 1}, {1, -1, 0}, {1, -1, 1}};
    const FMatrix Inverse = ViewProjection.Inverted();
    for (int I = 0; I < 8; ++I)
    {
        const FPlane P = Inverse.TransformPlane(FPlane(ClipCorners[I][0], ClipCorners[I][1], ClipCorners[I][2], 1.0f));
        // The inverse yields homogeneous points; only the division by W makes them positions.
        Volume.Corners[I] = FVector(P.X / P.W, P.Y / P.W, P.Z / P.W);
    }
    Volume.Bounds = BoundingSphereOfPoints(8, Volume.Corners);

    const float(&M)[4][4] = ViewProjection.M;
    auto Column = [&](int K) { return FPlane(M[0][K], M[1][K], M[2][K], M[3][K]); };
    auto Add = [](const FPlane& A, const FPlane& B, float Sign)
    { return FPlane(A.X + Sign * B.X, A.Y + Sign * B.Y, A.Z + Sign * B.Z, A.W + Sign * B.W); };
    // A point is a row vector, so clip component K is its dot product with column K. x <= w then
    // reads C3 - C0 >= 0, the right plane, and z >= 0 is C2 alone, the near plane.
    const FPlane C0 = Column(0), C1 = Column(1), C2 = Column(2), C3 = Column(3);
    const FPlane Raw[6] = {Add(C3, C0, -1.0f), Add(C3, C0, 1.0f),  Add(C3, C1, 1.0f),
                           Add(C3, C1, -1.0f), Add(C3, C2, -1.0f), C2};
    for (int I = 0; I < 6; ++I)
    {
        // Stored as normal|P - W >= 0 inside, so W is the negated fourth value.
        FPlane Plane(Raw[I].X, Raw[I].Y, Raw[I].Z, -Raw[I].W);
        const float SquareSum = Plane.SizeSquared();
        // Scaling W along with the normal keeps the plane where it is; a normal too short to
        // divide by is stored unscaled.
        if (SquareSum >= kNormalizeThreshold)
        {
            const float Length = std::sqrt(SquareSum);
            Plane = FPlane(Plane.X / Length, Plane.Y / Length, Plane.Z / Length, Plane.W / Length);
        }
        Volume.Planes[I] = Plane;
    }
}

namespace
{
// True when every corner of Other lies behind one plane of Volume; else
// records, per corner of Other, whether it is behind any plane of Volume.
bool SeparatedByPlanes(const FConvexVolume& Volume, const FConvexVolume& Other, bool& SomeCornerInside)
{
    int BehindCount[8] = {};
    for (const FPlane& Plane : Volume.Planes)
    {
        int Behind = 0;
        for (int Corner = 0; Corner < 8; ++Corner)
        {
            if (Plane.PlaneDot(Other.Corners[Corner]) <= 0.0f)
            {
                ++Behind;
                ++BehindCount[Corner];
            }
        }
        if (Behind == 8)
            return true;
    }
    // A corner behind no plane lies inside Volume, which proves an overlap, so the caller can stop
    // there.
    SomeCornerInside = false;
    for (int Count : BehindCount)
        if (Count == 0)
            SomeCornerInside = true;
    return false;
}

struct FInterval
{
    float Low, High;
};

FInterval Project(const FVector (&Quad)[4], const FVector& Axis)
{
    FInterval Result{Quad[0] | Axis, Quad[0] | Axis};
    for (int I = 1; I < 4; ++I)
    {
        const float D = Quad[I] | Axis;
        if (D < Result.Low)
            Result.Low = D;
        if (D > Result.High)
            Result.High = D;
    }
    return Result;
}

bool SeparatedOnAxis(const FVector (&A)[4], const FVector (&B)[4], const FVector& Axis)
{
    const FInterval IA = Project(A, Axis);
    const FInterval IB = Project(B, Axis);
    // Strict comparisons let touching intervals such as 0..2 and 2..5 count as overlapping. Axis
    // need not be unit length, since it scales both intervals alike.
    return IA.High < IB.Low || IB.High < IA.Low;
}

// The plane offset of Quad on its own normal lies outside Other's projections.
bool SeparatedByQuadPlane(const FVector (&Quad)[4], const FVector& Normal, const FVector (&Other)[4])
{
    // A planar quad projects to a single value on its own normal, so one corner stands for all
    // four.
    const float Offset = Normal | Quad[0];
    const FInterval I = Project(Other, Normal);
    return Offset < I.Low || Offset > I.High;
}
} // namespace

bool QuadsOverlap(const FVector (&A)[4], const FVector (&B)[4])
{
    const FVector NA = (A[1] - A[0]) ^ (A[2] - A[1]);
    const FVector NB = (B[1] - B[0]) ^ (B[2] - B[1]);
    if (SeparatedByQuadPlane(A, NA, B))
        return false;

    FVector EdgesA[4], EdgesB[4];
    for (int I = 0; I < 4; ++I)
    {
        EdgesA[I] = A[(I + 1) % 4] - A[I];
        EdgesB[I] = B[(I + 1) % 4] - B[I];
    }

    // The squared cross product is both squared lengths times the squared sine of the angle, so
    // this asks for a sine of at least 0.001. For nearly parallel quads the edge cross products
    // all point close to the normal and cannot separate them sideways; the other branch uses
    // in-plane edge perpendiculars instead.
    if ((NA ^ NB).SizeSquared() >= 1e-6f * NA.SizeSquared() * NB.SizeSquared())
    {
        if (SeparatedByQuadPlane(B, NB, A))
            return false;
        for (const FVector& EdgeA : EdgesA)
            for (const FVector& EdgeB : EdgesB)
                if (SeparatedOnAxis(A, B, EdgeA ^ EdgeB))
                    return false;
    }
    else
    {
        for (const FVector& EdgeA : EdgesA)
            if (SeparatedOnAxis(A, B, EdgeA ^ NA))
                return false;
        for (const FVector& EdgeB : EdgesB)
            if (SeparatedOnAxis(A, B, EdgeB ^ NB))
                return false;
    }
    return true;
}

bool ConvexVolumesMayOverlap(const FConvexVolume& A, const FConvexVolume& B)
{
    const float Reach = A.Bounds.W + B.Bounds.W;
    if ((FVector(A.Bounds) - FVector(B.Bounds)).SizeSquared() > Reach * Reach)
        return false;

    bool SomeCornerInside = false;
    if (SeparatedByPlanes(A, B, SomeCornerInside))
        return false;
    if (SomeCornerInside)
        return true;
    if (SeparatedByPlanes(B, A, SomeCornerInside))
        return false;
    if (SomeCornerInside)
        return true;

    // Volumes can cross with no corner of either inside the other, like two crossed bars, but then
    // some pair of faces meets.
    for (const auto& FaceA : kConvexVolumeFaces)
    {
        const FVector QuadA[4] = {A.Corners[FaceA[0]], A.Corners[FaceA[1]], A.Corners[FaceA[2]], A.Corners[FaceA[3]]};
        for (const auto& FaceB : kConvexVolumeFaces)
        {
            const FVector QuadB[4] = {B.Corners[FaceB[0]], B.Corners[FaceB[1]], B.Corners[FaceB[2]],
                                      B.Corners[FaceB[3]]};
            if (QuadsOverlap(QuadA, QuadB))
                return true;
        }
    }
    return false;
}
