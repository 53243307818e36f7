// Cylinder-against-triangle tests.

#include "mesh_anim/static_mesh/CylinderTests.h"

#include <cmath>

namespace
{
// Separating-plane work for an upright cylinder and one triangle, at rest or moving. Both tests
// take candidate planes from the edges and corners, and reduce the cylinder to its centre point by
// moving each plane out by CylinderSupport. The static test stops at the first plane that has the
// centre in front. The swept test passes its planes one by one to ClipCylinderMotion, which
// narrows the entry and exit times in the caller's FCylinderSweep. Those times only close in, even
// when the result is 0, so a sweep used for one triangle does not start the next one fresh.
const FVector AxisX(1, 0, 0);
const FVector AxisY(0, 1, 0);
const FVector AxisZ(0, 0, 1);

// The three candidate separating planes of the edge leaving Corner along E
// (unit), each facing away from the other edge F; false for a vertical edge.
bool EdgePlanes(const FVector& Corner, const FVector& E, const FVector& F, FPlane (&Planes)[3])
{
    if (E.X * E.X + E.Y * E.Y <= 0.001f)
        return false;
    const FVector Axes[3] = {AxisZ, AxisX, AxisY};
    for (int32_t I = 0; I < 3; ++I)
    {
        // An edge along X or Y makes one cross product zero; that plane has zero support and
        // distance, so it neither separates nor clips.
        FVector N = (Axes[I] ^ E).NormalOrZero();
        // F leads to the third corner, so after the flip the whole triangle lies on or behind the
        // plane.
        if ((N | F) > 0.0f)
            N = -N;
        Planes[I] = FPlane(N, N | Corner);
    }
    return true;
}

float HorizontalDot(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y;
}

// Corners in the order the tests walk them: (corner, first neighbour, second).
struct FCorner
{
    const FVector* A;
    const FVector* First;
    const FVector* Second;
};
} // namespace

float CylinderSupport(const FVector& Normal, float Radius, float HalfHeight)
{
    if (Normal.SizeSquared() < 0.001f)
        return 0.0f;
    if (std::fabs(Normal.Z) > 0.99999f)
        return HalfHeight;
    // With normal (0.6, 0, 0.8), radius 20 and half height 50 the reach is 20 * 0.6 + 50 * 0.8 =
    // 52.
    return Radius * std::sqrt(Normal.X * Normal.X + Normal.Y * Normal.Y) + HalfHeight * std::fabs(Normal.Z);
}

FPlane CylinderSupportPlane(float Radius, float HalfHeight, const FPlane& Plane)
{
    return FPlane(static_cast<const FVector&>(Plane), Plane.W + CylinderSupport(Plane, Radius, HalfHeight));
}

int32_t CylinderOverlapsTriangle(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& Center,
                                 float Radius, float HalfHeight)
{
    const FCorner Corners[3] = {{&P0, &P1, &P2}, {&P1, &P2, &P0}, {&P2, &P0, &P1}};
    for (const FCorner& Corner : Corners)
    {
        const FVector E = (*Corner.First - *Corner.A).NormalOrZero();
        const FVector F = (*Corner.Second - *Corner.A).NormalOrZero();
        FPlane Planes[3];
        if (EdgePlanes(*Corner.A, E, F, Planes))
            for (const FPlane& Plane : Planes)
                if ((Plane | Center) - (Plane.W + CylinderSupport(Plane, Radius, HalfHeight)) > 0.0f)
                    return 0;
        FVector H = Center - *Corner.A;
        H.Z = 0.0f;
        // Seen from above, the corner is the triangle's nearest point when both edges lead away
        // from the centre; only then does a distance beyond the radius separate them.
        if (H.SizeSquared() > Radius * Radius && HorizontalDot(H, E) < 0.001f && HorizontalDot(H, F) < 0.001f)
            return 0;
    }
    return 1;
}

int32_t ClipCylinderMotion(float Radius, float HalfHeight, const FVector& Start, const FVector& Motion,
                           const FPlane& Plane, FCylinderSweep& Sweep)
{
    const float G = CylinderSupport(Plane, Radius, HalfHeight);
    const float B = Plane.PlaneDot(Start);
    const float F = Plane.PlaneDot(Start + Motion);
    float T = B - G;
    // The cylinder already cuts the plane while its centre is still in front and moving in:
    // contact counts as time 0, not as a negative time.
    if (B > F && -G <= T && T < 0.0f)
        T = 0.0f;
    const float Delta = B - F;
    if (Delta > 0.00001f)
    {
        // With support 10 and distances 30 at the start and -10 at the end, entry is (30 - 10) /
        // 40 = 0.5.
        T = T / Delta;
        if (T > Sweep.EntryTime)
        {
            Sweep.EntryTime = T;
            Sweep.EnteringNormal = Plane;
            Sweep.bFound = true;
        }
    }
    else if (Delta < -0.00001f)
    {
        T = T / Delta;
        if (T < Sweep.ExitTime)
            Sweep.ExitTime = T;
    }
    else if (G < B && F > G)
    {
        // Motion along the plane never crosses it, so it misses only when it runs wholly outside
        // the grown plane.
        return 0;
    }
    return Sweep.ExitTime > Sweep.EntryTime ? 1 : 0;
}

int32_t SweepCylinderAgainstTriangle(const FVector& Motion, const FVector& Start, float Radius, float HalfHeight,
                                     FCylinderSweep& Sweep, const FVector& Normal, const FVector& P0, const FVector& P1,
                                     const FVector& P2)
{
    const FVector Min(std::fmin(P0.X, std::fmin(P1.X, P2.X)), std::fmin(P0.Y, std::fmin(P1.Y, P2.Y)),
                      std::fmin(P0.Z, std::fmin(P1.Z, P2.Z)));
    const FVector Max(std::fmax(P0.X, std::fmax(P1.X, P2.X)), std::fmax(P0.Y, std::fmax(P1.Y, P2.Y)),
                      std::fmax(P0.Z, std::fmax(P1.Z, P2.Z)));
    const FVector Centre = (Min + Max) * 0.5f;
    const float StartAxis[3] = {Start.X, Start.Y, Start.Z};
    const float CentreAxis[3] = {Centre.X, Centre.Y, Centre.Z};
    const float MinAxis[3] = {Min.X, Min.Y, Min.Z};
    const float MaxAxis[3] = {Max.X, Max.Y, Max.Z};
    const FVector Axes[3] = {AxisX, AxisY, AxisZ};
    for (int32_t A = 0; A < 3; ++A)
    {
        // Only the box face on the start's side is used. For a box from 2 to 10 in X, a start at
        // 30 clips against X = 10, a start at -5 against X = 2.
        const FPlane Plane = StartAxis[A] > CentreAxis[A] ? FPlane(Axes[A], MaxAxis[A]) : FPlane(-Axes[A], -MinAxis[A]);
        if (!ClipCylinderMotion(Radius, HalfHeight, Start, Motion, Plane, Sweep))
            return 0;
    }
    const float W = Normal | P0;
    // The two facings make a slab around the triangle. From 30 in front to 30 behind with support
    // 10, the first gives entry 20 / 60 = 0.33 and the second exit 40 / 60 = 0.67.
    if (!ClipCylinderMotion(Radius, HalfHeight, Start, Motion, FPlane(Normal, W), Sweep) ||
        !ClipCylinderMotion(Radius, HalfHeight, Start, Motion, FPlane(-Normal, -W), Sweep))
        return 0;

    const FCorner Corners[3] = {{&P0, &P1, &P2}, {&P1, &P2, &P0}, {&P2, &P0, &P1}};
    for (const FCorner& Corner : Corners)
    {
        const FVector E = (*Corner.First - *Corner.A).NormalOrZero();
        const FVector F = (*Corner.Second - *Corner.A).NormalOrZero();
        FPlane Planes[3];
        if (EdgePlanes(*Corner.A, E, F, Planes))
            for (const FPlane& Plane : Planes)
                if (!ClipCylinderMotion(Radius, HalfHeight, Start, Motion, Plane, Sweep))
                    return 0;
        FVector H = Start - *Corner.A;
        H.Z = 0.0f;
        // A start straight above or below the corner gives no horizontal direction to build a
        // plane from.
        if (H.X * H.X + H.Y * H.Y > 0.001f)
        {
            const FVector U = H.NormalOrZero();
            if (HorizontalDot(U, E) < 0.001f && HorizontalDot(U, F) < 0.001f &&
                !ClipCylinderMotion(Radius, HalfHeight, Start, Motion, FPlane(U, U | *Corner.A), Sweep))
                return 0;
        }
    }
    // An interval can stay open without any plane having raised the entry time; that is no hit, as
    // EnteringNormal was not set.
    return Sweep.bFound ? 1 : 0;
}
