/*
 * Measures distances between points, lines and segments and intersects rays with triangles,
 * keeping no state between calls. The point-to-segment functions project the point on the segment
 * and clamp the result to its ends. The distance between two segments first tries the free minimum
 * of a quadratic in both parameters, then searches the four edges of the parameter square. The ray
 * test finds the hit on the plane first and then solves for the weights in two dimensions.
 */
#include "core/math/Geometry.h"

#include <cmath>

namespace
{
// Parameter of the nearest point of segment A-B to P, clamped to [0, 1].
float ClampedSegmentParam(const FVector& A, const FVector& B, const FVector& P)
{
    const FVector Segment = B - A;
    const float Along = Segment | (P - A);
    // Coincident A and B give Along = 0 and leave here, so the division below never sees a zero
    // length. With A = (0,0,0), B = (4,0,0) and P = (1,3,0), Along is 4, SquareLength 16 and the
    // result 0.25.
    if (Along <= 0.0f)
        return 0.0f;
    const float SquareLength = Segment.SizeSquared();
    if (Along >= SquareLength)
        return 1.0f;
    return Along / SquareLength;
}

float Clamp01(float Value)
{
    return Value < 0.0f ? 0.0f : (Value > 1.0f ? 1.0f : Value);
}

// The minimum over t in [0, 1] of Quadratic * t^2 + 2 * Linear * t (+ const):
// the clamped stationary point.
float ClampedMinimum(float Quadratic, float Linear)
{
    // A segment of zero length has no quadratic term, so dividing by it must be avoided.
    if (Quadratic <= 0.0f)
        return Linear < 0.0f ? 1.0f : 0.0f;
    return Clamp01(-Linear / Quadratic);
}
} // namespace

float DistanceToSegment(const FVector& A, const FVector& P, const FVector& B)
{
    const float T = ClampedSegmentParam(A, B, P);
    return (A + (B - A) * T - P).Length();
}

float DistanceToSegmentWithParam(const FVector& A, const FVector& B, const FVector& P, float& OutParam)
{
    OutParam = ClampedSegmentParam(A, B, P);
    return (A + (B - A) * OutParam - P).Length();
}

// Hands back A or B themselves when clamped, so an end point comes out without rounding error.
FVector NearestPointOnSegment(const FVector& A, const FVector& B, const FVector& P)
{
    const FVector Segment = B - A;
    const float Along = Segment | (P - A);
    if (Along <= 0.0f)
        return A;
    const float SquareLength = Segment.SizeSquared();
    if (Along >= SquareLength)
        return B;
    return A + Segment * (Along / SquareLength);
}

float DistanceToLine(const FVector& A, const FVector& B, const FVector& P, FVector& OutFoot)
{
    const FVector Line = B - A;
    const float SquareLength = Line.SizeSquared();
    // The parameter is not clamped here, so the foot may lie beyond A or B.
    OutFoot = SquareLength > 0.0f ? A + Line * ((Line | (P - A)) / SquareLength) : A;
    return (P - OutFoot).Length();
}

float SegmentSegmentDistance(const FVector& P0, const FVector& Q0, const FVector& P1, const FVector& Q1)
{
    // Minimise |R + s D1 - t D2|^2 = a s^2 + 2 b s t + c t^2 + 2 d s + 2 e t + f
    // over the unit square of (s, t).
    const FVector D1 = P1 - P0;
    const FVector D2 = Q1 - Q0;
    const FVector R = P0 - Q0;
    const float A = D1 | D1;
    const float B = -(D1 | D2);
    const float C = D2 | D2;
    const float D = R | D1;
    const float E = -(R | D2);

    auto SquareDistance = [&](float S, float T) { return ((P0 + D1 * S) - (Q0 + D2 * T)).SizeSquared(); };

    const float Det = A * C - B * B;
    // Det is |D1|^2 |D2|^2 times the squared sine of the angle between the segments, so it nears 0
    // when they are parallel or one has no length.
    if (std::fabs(Det) >= 0.0001f)
    {
        // Setting both partial derivatives to 0 gives a s + b t = -d and b s + c t = -e, solved by
        // Cramer's rule.
        const float S = (B * E - C * D) / Det;
        const float T = (B * D - A * E) / Det;
        if (S >= 0.0f && S <= 1.0f && T >= 0.0f && T <= 1.0f)
            return std::sqrt(std::fabs(SquareDistance(S, T)));
    }

    // The minimum lies on an edge of the square (always so for parallel segments).
    float Best = SquareDistance(0.0f, ClampedMinimum(C, E));           // s = 0
    // Fixing one parameter at 1 adds b to the linear term of the other.
    const float AtS1 = SquareDistance(1.0f, ClampedMinimum(C, B + E)); // s = 1
    const float AtT0 = SquareDistance(ClampedMinimum(A, D), 0.0f);     // t = 0
    const float AtT1 = SquareDistance(ClampedMinimum(A, B + D), 1.0f); // t = 1
    if (AtS1 < Best)
        Best = AtS1;
    if (AtT0 < Best)
        Best = AtT0;
    if (AtT1 < Best)
        Best = AtT1;
    return std::sqrt(std::fabs(Best));
}

bool RayIntersectsTriangle(const FVector& A, const FVector& B, const FVector& C, const FVector& Normal,
                           const FVector& Origin, const FVector& Direction, float& OutT, float& OutU, float& OutV)
{
    const float Denominator = Direction | Normal;
    // Only near-parallel rays are dropped; either sign passes, so the triangle can be hit from
    // both sides.
    if (Denominator > -1e-8f && Denominator < 1e-8f)
        return false;
    const float T = ((Normal | A) - (Normal | Origin)) / Denominator;
    if (T < 0.0f)
        return false;

    // Work in the plane of the two axes other than the normal's dominant one.
    const float NX = std::fabs(Normal.X), NY = std::fabs(Normal.Y), NZ = std::fabs(Normal.Z);
    auto Pick = [](const FVector& V, int Axis) { return Axis == 0 ? V.X : (Axis == 1 ? V.Y : V.Z); };
    int I, J;
    // Dropping a largest normal component keeps the projected triangle from collapsing to a line.
    if (NX > NY && NX > NZ)
        I = 1, J = 2;
    else if (NY > NZ)
        I = 2, J = 0;
    else
        I = 0, J = 1;

    const FVector H = Origin + Direction * T;
    const float Ai = Pick(A, I), Aj = Pick(A, J);
    const float Bi = Pick(B, I) - Ai, Bj = Pick(B, J) - Aj;
    const float Ci = Pick(C, I) - Ai, Cj = Pick(C, J) - Aj;
    const float Hi = Pick(H, I) - Ai, Hj = Pick(H, J) - Aj;

    float U, V;
    // Solves Hi = V Bi + U Ci and Hj = V Bj + U Cj; the other branch covers Ci near 0, which
    // cannot be a divisor.
    if (std::fabs(Ci) > 1e-8f)
    {
        V = (Ci * Hj - Cj * Hi) / (Bj * Ci - Bi * Cj);
        // Written as a negation so that a NaN from 0 / 0 counts as a miss.
        if (!(V >= 0.0f && V <= 1.0f))
            return false;
        U = (Hi - V * Bi) / Ci;
    }
    else
    {
        V = Hi / Bi;
        if (!(V >= 0.0f && V <= 1.0f))
            return false;
        U = (Hj - V * Bj) / Cj;
    }
    if (!(U >= 0.0f && U + V <= 1.0f))
        return false;
    // The outputs are written only on a hit.
    OutT = T;
    OutU = U;
    OutV = V;
    return true;
}
