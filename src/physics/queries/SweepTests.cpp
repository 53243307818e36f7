/*
 * Solves when a moving sphere or capsule first touches a vertex, edge, face, sphere, capsule or
 * box. Each test reduces to a quadratic or a plane crossing, checks that the contact lies on the
 * feature and that the motion runs into it, and records it through Write. Hit.Time must hold the
 * latest acceptable fraction of the move on entry; a success lowers it or leaves it equal, so
 * tests can be chained on one FSweepHit and the earliest contact stays. Inputs are in metres and
 * the stored positions in engine units. The compound tests for triangles, capsules and boxes are
 * chains of the simple ones.
 */
#include "physics/queries/SweepTests.h"

#include <algorithm>
#include <cmath>

namespace
{
float Len(const FVector& V)
{
    return std::sqrt(V | V);
}

// Vectors shorter than 0.0001 come back unchanged, so the result is not certain to have length 1.
FVector Unit(const FVector& V)
{
    const float L2 = V | V;
    return L2 < 1e-8f ? V : V / std::sqrt(L2);
}

// One contact in metres, before conversion. Features point at the caller's vectors, which must
// stay alive until Write has copied them. Kind is 1 for a vertex, 2 for an edge, 3 for a face and
// 4 for a sphere.
struct FRecord
{
    float Time;
    FVector Location;
    FVector Contact;
    FVector Normal;
    int32_t Kind;
    const FVector* Features[3] = {nullptr, nullptr, nullptr};
    float Radius = 0.0f;
};

void Write(FSweepHit& Hit, uint32_t Flags, const FRecord& R)
{
    Hit.Time = R.Time;
    // Time is written before this exit because it is the limit for the next test; a query for any
    // hit leaves position, normal and kind as they were.
    if (Flags & SW_AnyHit)
        return;
    Hit.Location = R.Location * 100.0f;
    Hit.ContactPoint = R.Contact * 100.0f;
    Hit.Normal = Unit(R.Normal);
    Hit.FeatureKind = R.Kind;
    if (Flags & SW_Features)
    {
        for (int32_t I = 0; I < 3; ++I)
            if (R.Features[I])
                Hit.FeatureVertices[I] = *R.Features[I] * 100.0f;
        Hit.FeatureRadius = R.Radius * 100.0f;
    }
}
} // namespace

// Gives the first root of A*s*s + B*s + C in 0..Limit, or -1 for none, so callers need just test
// for a negative result. For A 1, B -6, C 8 the root of the discriminant is 2, Q is 4, the
// solutions are 8/4 = 2 and 4/1 = 4, and 2 is returned.
float SolveSweepQuadratic(float A, float B, float C, float Limit)
{
    // With almost no square term the equation is a line, and dividing by A would blow up.
    if (std::fabs(A) < 1e-8f)
    {
        if (B == 0.0f)
            return -1.0f;
        const float S = -C / B;
        return S >= 0.0f && S <= Limit ? S : -1.0f;
    }
    // C of 0 means touching at the very start. Taking it out here also keeps Q below from becoming
    // 0 when B is 0.
    if (C == 0.0f)
        return Limit >= 0.0f ? 0.0f : -1.0f;
    const float Disc = B * B - 4.0f * A * C;
    if (Disc < 0.0f)
        return -1.0f;
    const float Root = std::sqrt(Disc);
    // The sign is chosen so that B and Root add up instead of cancelling, which would lose
    // precision; the other root then follows from the product of the roots, C / A.
    const float Q = B >= 0.0f ? -(B + Root) / 2.0f : (Root - B) / 2.0f;
    float S1 = C / Q, S2 = Q / A;
    if (S1 > S2)
        std::swap(S1, S2);
    if (S1 < 0.0f && S2 > 0.0f)
        return 0.0f; // starting inside
    if (S1 >= 0.0f && S1 <= Limit)
        return S1;
    if (S2 >= 0.0f && S2 <= Limit)
        return S2;
    return -1.0f;
}

// U and V are barycentric weights scaled by Den, which avoids a division. For corners (0,0,0),
// (1,0,0), (0,1,0) and Q (0.25,0.25,0) both are 0.25 and 0.5 < 1 is inside; (0.5,0.5,0) on the far
// edge gives 1 < 1 and is outside. A degenerate triangle has Den 0 and holds no point. Q may lie
// off the plane, since only its dot products with the edges count.
bool PointInTriangle(const FVector& A, const FVector& B, const FVector& C, const FVector& Q)
{
    const FVector E0 = B - A, E1 = C - A, W = Q - A;
    const float D00 = E0 | E0, D01 = E0 | E1, D11 = E1 | E1, D0W = E0 | W, D1W = E1 | W;
    const float U = D11 * D0W - D01 * D1W;
    const float V = D00 * D1W - D01 * D0W;
    const float Den = D00 * D11 - D01 * D01;
    // The sign bits decide: a negative zero is outside.
    return !std::signbit(U) && !std::signbit(V) && U + V < Den;
}

// The quad is split along the diagonal from A to C, so the corners must come in order around it.
// The result tells which half holds Q, and the half with B is asked first.
int32_t PointInQuad(const FVector& A, const FVector& B, const FVector& C, const FVector& D, const FVector& Q)
{
    if (PointInTriangle(A, C, B, Q))
        return 1;
    if (PointInTriangle(A, C, D, Q))
        return 2;
    return 0;
}

namespace
{
// Face bits, corners in quad order and edges of each box face; the edges' corner pairs.
constexpr int32_t FaceCorners[6][4] = {{3, 2, 0, 1}, {4, 6, 7, 5}, {3, 1, 5, 7},
                                       {4, 0, 2, 6}, {3, 7, 6, 2}, {4, 5, 1, 0}};
// Rows follow the same face order as FaceCorners, and entries index EdgeCorners. The three tables
// and the corner numbering in BoxCornersAndPlanes depend on each other and must change together.
constexpr int32_t FaceEdges[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 9, 11},
                                     {1, 5, 8, 10}, {2, 6, 10, 11}, {3, 7, 8, 9}};
constexpr int32_t EdgeCorners[12][2] = {{1, 3}, {0, 2}, {2, 3}, {0, 1}, {5, 7}, {4, 6},
                                        {6, 7}, {4, 5}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
} // namespace

// The bits of a corner's index choose its signs: 4 set means the minus side of axis 0, 1 the plus
// side of axis 1 and 2 the plus side of axis 2, so corner 3 is plus on all three. Planes may be
// null; otherwise it needs room for one plane per set bit in PlaneMask.
void BoxCornersAndPlanes(FVector Corners[8], FBoxPlane* Planes, uint32_t PlaneMask, const FVector& Center,
                         const FVector& Extent, const FVector Axes[3])
{
    for (int32_t I = 0; I < 8; ++I)
    {
        const float SX = (I & 4) ? -1.0f : 1.0f;
        const float SY = (I & 1) ? 1.0f : -1.0f;
        const float SZ = (I & 2) ? 1.0f : -1.0f;
        Corners[I] = Center + Axes[0] * (SX * Extent.X) + Axes[1] * (SY * Extent.Y) + Axes[2] * (SZ * Extent.Z);
    }
    if (!Planes)
        return;
    const float Half[3] = {Extent.X, Extent.Y, Extent.Z};
    int32_t Out = 0;
    for (int32_t Face = 0; Face < 6; ++Face)
    {
        if (!(PlaneMask & (1u << Face)))
            continue;
        // Face / 2 is the axis and an odd face is its minus side. The same numbering is used by
        // FaceMask and SweepSphereBox.
        const FVector Normal = Axes[Face / 2] * ((Face & 1) ? -1.0f : 1.0f);
        const FVector OnFace = Center + Normal * Half[Face / 2];
        // Planes are packed without gaps, so a plane's position is not its face number when the
        // mask leaves faces out.
        Planes[Out++] = FBoxPlane{Normal, -(Normal | OnFace)};
    }
}

// Keeps the faces that oppose Direction, then the corners and edges belonging to them, so the
// sweeps skip what can't be struck first. For a move along plus axis 0 alone, face 1 remains:
// FaceMask is 2, with corners 4 to 7 and edges 4 to 7.
FSweepBox BuildSweepBox(const FVector& Center, const FVector& Extent, const FVector Axes[3], const FVector& Direction)
{
    FSweepBox Box;
    Box.Center = Center;
    Box.Extent = Extent;
    for (int32_t I = 0; I < 3; ++I)
        Box.Axis[I] = Axes[I];
    BoxCornersAndPlanes(Box.Corners, nullptr, 0, Center, Extent, Axes);
    Box.FaceMask = 0x3F;
    for (int32_t I = 0; I < 3; ++I)
    {
        const float K = Axes[I] | Direction;
        // A move along a face pair can't run into either of them, so both bits go.
        if (std::fabs(K) < 0.0001f)
            Box.FaceMask &= ~(3u << (2 * I));
        else if (K > 0.0f)
            Box.FaceMask &= ~(1u << (2 * I)); // the + face looks away
        else
            Box.FaceMask &= ~(2u << (2 * I));
    }
    for (int32_t F = 0; F < 6; ++F)
        if (Box.FaceMask & (1u << F))
            for (int32_t K = 0; K < 4; ++K)
            {
                Box.VertexMask |= 1u << FaceCorners[F][K];
                Box.EdgeMask |= 1u << FaceEdges[F][K];
            }
    return Box;
}

// Intersects the centre's path with a sphere of radius S.R around Q. With P at 0, a move of 4
// along X, Q at 3 and radius 1, B is -6 and C is 8, the distance is 2 and the time 0.5. F1 rejects
// a normal pointing against it and F2 one pointing along it; either may be null.
int32_t SweepSphereVertex(const FSweptSphere& S, const FVector& Q, const FVector* F1, const FVector* F2, FSweepHit& Hit)
{
    const float VLen = Len(S.V);
    if (VLen <= 0.0f)
        return 0;
    const FVector D = S.V / VLen;
    const FVector W = S.P - Q;
    // B is twice the approach speed along the unit direction; near zero or positive means the
    // sphere is not coming closer, even if it already overlaps.
    const float B = 2.0f * (D | W);
    if (B > -0.0001f)
        return 0;
    // The direction has unit length, so the solution is a distance, and the time limit is scaled
    // by the length of the move to match.
    const float Dist = SolveSweepQuadratic(1.0f, B, (W | W) - S.R * S.R, Hit.Time * VLen);
    if (Dist < 0.0f)
        return 0;
    const float T = Dist / VLen;
    const FVector C = S.P + S.V * T;
    const FVector N = C - Q;
    // Needs a normal that clearly opposes the move, which drops grazing touches. The negated
    // comparison also rejects a NaN.
    if (!((D | N) < -0.05f * S.R) || (F1 && (*F1 | N) < 0.0f) || (F2 && (*F2 | N) > 0.0f))
        return 0;
    FRecord R{T, C, Q, N, 1};
    R.Features[0] = &Q;
    Write(Hit, S.Flags, R);
    return 1;
}

// Treats the edge as an endless cylinder of radius S.R around its line, solves for the distance at
// which the centre reaches it, then requires the contact to lie between A and B. The rounded ends
// are left to SweepSphereVertex.
int32_t SweepSphereEdge(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector* F, FSweepHit& Hit)
{
    const float VLen = Len(S.V);
    const float L = Len(B - A);
    if (VLen <= 0.0f || L <= 0.0f)
        return 0;
    const FVector D = S.V / VLen;
    const FVector E = (B - A) / L;
    const float K = D | E;
    if (std::fabs(K) >= 0.9999f)
        return 0; // moving along the edge
    const FVector W = A - S.P;
    const float WE = W | E;
    // The equation is radius squared minus the squared distance from the line, with the part along
    // the edge removed. Its square term is negative, but the roots are the same as for the usual
    // sign.
    const float Dist = SolveSweepQuadratic(K * K - 1.0f, 2.0f * ((W | D) - WE * K), S.R * S.R - (W | W) + WE * WE,
                                           Hit.Time * VLen);
    if (Dist < 0.0f)
        return 0;
    // Position of the contact along the edge, 0 at A and 1 at B.
    const float U = (Dist * K - WE) / L;
    if (U < 0.0f || U > 1.0f)
        return 0;
    const float T = Dist / VLen;
    const FVector C = S.P + S.V * T;
    const FVector Q = A + (B - A) * U;
    const FVector N = C - Q;
    if (!((D | N) < -0.005f * S.R) || (F && (*F | N) < 0.0f))
        return 0;
    FRecord R{T, C, Q, N, 2};
    R.Features[0] = &A;
    R.Features[1] = &B;
    Write(Hit, S.Flags, R);
    return 1;
}

// N must be of unit length and N·X + Offset zero on the face. The centre has to start in front of
// the face and move towards it.
int32_t SweepSphereQuad(const FSweptSphere& S, const FVector& N, float Offset, const FVector& A, const FVector& B,
                        const FVector& C, const FVector& D, const FVector* F, FSweepHit& Hit)
{
    const float H = (N | S.P) + Offset;
    const float NV = N | S.V;
    if (H < 0.0f || NV > -0.0001f)
        return 0;
    // Times at which the sphere begins and ceases to touch the plane. At height 5 with radius 1
    // and a speed of -8 these are -4/-8 = 0.5 and -6/-8 = 0.75.
    float Entry = (S.R - H) / NV, Exit = (-S.R - H) / NV;
    if (Entry > Exit)
        std::swap(Entry, Exit);
    if (Entry > Hit.Time || Exit < 0.0f)
        return 0;
    // A sphere already touching the plane has a negative Entry and counts as a contact at time 0.
    const float T = std::max(Entry, 0.0f);
    if (!(T < Hit.Time))
        return 0;
    const FVector Center = S.P + S.V * T;
    const FVector Q = Center - N * S.R;
    const int32_t Part = PointInQuad(A, B, C, D, Q);
    if (!Part || (F && (*F | N) < 0.0f))
        return 0;
    FRecord R{T, Center, Q, N, 3};
    R.Features[0] = &A;
    R.Features[1] = &B;
    R.Features[2] = Part == 1 ? &C : &D;
    Write(Hit, S.Flags, R);
    return 1;
}

// Works as SweepSphereVertex does, with both radii summed around the other centre. The contact
// point is moved back from the swept centre by S.R alone, which puts it on the surface between the
// two.
int32_t SweepSphereSphere(const FSweptSphere& S, const FVector& Center, float Radius, const FVector* F, FSweepHit& Hit)
{
    const float VLen = Len(S.V);
    if (VLen <= 0.0f)
        return 0;
    const FVector D = S.V / VLen;
    const FVector W = S.P - Center;
    const float B = 2.0f * (D | W);
    if (B > -0.0001f)
        return 0;
    const float Sum = S.R + Radius;
    const float Dist = SolveSweepQuadratic(1.0f, B, (W | W) - Sum * Sum, Hit.Time * VLen);
    if (Dist < 0.0f)
        return 0;
    const float T = Dist / VLen;
    const FVector C = S.P + S.V * T;
    const FVector N = C - Center;
    if ((F && (*F | N) < 0.0f) || !((D | N) < 0.0f))
        return 0;
    const FVector Normal = Unit(N);
    FRecord R{T, C, C - Normal * S.R, N, 4};
    R.Features[0] = &Center;
    R.Radius = Radius;
    Write(Hit, S.Flags, R);
    return 1;
}

// Tries the face, then the edges, then the corners, and stops at the first group that hits. A is
// used as the plane's point and N must be its unit normal. A centre behind the plane skips the
// face and goes straight to the edges.
int32_t SweepSphereTriangle(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector& C,
                            const FVector& N, const FVector* F, FSweepHit& Hit)
{
    if (!(S.Flags & SW_NoFaces))
    {
        const float H = N | (S.P - A);
        if (H >= 0.0f)
        {
            const float NV = N | S.V;
            if (NV > -0.0001f)
            {
                if (H >= S.R)
                    return 0; // moving away and clear of the plane
            }
            else
            {
                float Entry = (S.R - H) / NV, Exit = (-S.R - H) / NV;
                if (Entry > Exit)
                    std::swap(Entry, Exit);
                const float T = std::max(Entry, 0.0f);
                // The edges and corners lie in this plane, so if the sphere can't reach the plane
                // in time it can't reach them either, and the whole triangle is done.
                if (Entry > Hit.Time || Exit < 0.0f || T >= Hit.Time)
                    return 0;
                const FVector Center = S.P + S.V * T;
                const FVector Q = Center - N * S.R;
                if (PointInTriangle(A, B, C, Q) && (!F || (*F | N) >= -1e-8f))
                {
                    FRecord R{T, Center, Q, N, 3};
                    R.Features[0] = &A;
                    R.Features[1] = &B;
                    R.Features[2] = &C;
                    Write(Hit, S.Flags, R);
                    return 1;
                }
            }
        }
    }
    int32_t Found = 0;
    if (!(S.Flags & SW_NoEdges))
    {
        const FVector* Ends[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
        // All three edges are tried even after a hit, since a later one may be struck earlier;
        // each success has already tightened Hit.Time.
        for (const auto& Edge : Ends)
            if (SweepSphereEdge(S, *Edge[0], *Edge[1], F, Hit))
            {
                Found = 1;
                if (S.Flags & SW_AnyHit)
                    return 1;
            }
        if (Found)
            return 1;
    }
    if (!(S.Flags & SW_NoVertices))
        for (const FVector* Corner : {&A, &B, &C})
            if (SweepSphereVertex(S, *Corner, F, nullptr, Hit))
            {
                Found = 1;
                if (S.Flags & SW_AnyHit)
                    return 1;
            }
    return Found;
}

// S.R must already include the capsule's radius, as A to B is tested here as a bare segment: its
// side as an edge and its ends as vertices.
int32_t SweepSphereCapsule(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector* F, FSweepHit& Hit)
{
    int32_t Found = SweepSphereEdge(S, A, B, F, Hit);
    if (Found && (S.Flags & SW_AnyHit))
        return 1;
    // Each end rejects normals pointing towards the other end, because there the side of the
    // capsule is in front and the end sphere lies hidden inside it.
    const FVector TowardB = (B - A) / 2.0f, TowardA = (A - B) / 2.0f;
    if (SweepSphereVertex(S, A, F, &TowardB, Hit))
    {
        Found = 1;
        if (S.Flags & SW_AnyHit)
            return 1;
    }
    if (SweepSphereVertex(S, B, F, &TowardA, Hit))
        Found = 1;
    return Found;
}

// Uses the masks from BuildSweepBox, so the box must have been built for this sphere's direction.
// As with a triangle, a hit on a face ends the search before the edges, and one on an edge before
// the corners.
int32_t SweepSphereBox(const FSweptSphere& S, const FSweepBox& Box, const FVector* F, FSweepHit& Hit)
{
    int32_t Found = 0;
    if (!(S.Flags & SW_NoFaces))
    {
        for (int32_t Face = 0; Face < 6; ++Face)
        {
            if (!(Box.FaceMask & (1u << Face)))
                continue;
            const FVector N = Box.Axis[Face / 2] * ((Face & 1) ? -1.0f : 1.0f);
            const float Extent = Face / 2 == 0 ? Box.Extent.X : Face / 2 == 1 ? Box.Extent.Y : Box.Extent.Z;
            // Plane offset of this face, so that N·X + Offset is 0 on it and grows outward, as
            // SweepSphereQuad expects.
            const float Offset = -((N | Box.Center) + Extent);
            const int32_t* Q = FaceCorners[Face];
            if (SweepSphereQuad(S, N, Offset, Box.Corners[Q[0]], Box.Corners[Q[1]], Box.Corners[Q[2]],
                                Box.Corners[Q[3]], F, Hit))
            {
                Found = 1;
                if (S.Flags & SW_AnyHit)
                    return 1;
            }
        }
        if (Found)
            return 1;
    }
    if (!(S.Flags & SW_NoEdges))
    {
        for (int32_t Edge = 0; Edge < 12; ++Edge)
            if ((Box.EdgeMask & (1u << Edge)) &&
                SweepSphereEdge(S, Box.Corners[EdgeCorners[Edge][0]], Box.Corners[EdgeCorners[Edge][1]], F, Hit))
            {
                Found = 1;
                if (S.Flags & SW_AnyHit)
                    return 1;
            }
        if (Found)
            return 1;
    }
    if (!(S.Flags & SW_NoVertices))
        for (int32_t Corner = 0; Corner < 8; ++Corner)
            if ((Box.VertexMask & (1u << Corner)) && SweepSphereVertex(S, Box.Corners[Corner], F, nullptr, Hit))
            {
                Found = 1;
                if (S.Flags & SW_AnyHit)
                    return 1;
            }
    return Found;
}

// Covers the side of the capsule against an edge, without the round ends. It finds when the axis
// line and the edge line come within the radius, then checks that their closest points lie on both
// segments.
int32_t SweepSegmentEdge(const FSweptCapsule& C, const FVector& A, const FVector& B, FSweepHit& Hit)
{
    const float VLen = Len(C.V);
    const float AxisLen = Len(C.P1 - C.P0);
    const float EdgeLen = Len(B - A);
    if (VLen <= 0.0f || AxisLen <= 0.0f || EdgeLen <= 0.0f)
        return 0;
    const FVector D = C.V / VLen;
    const FVector Ax = (C.P1 - C.P0) / AxisLen;
    // A capsule moving along its own axis sweeps no new ground with its side; the end spheres
    // carry that case.
    if (std::fabs(D | Ax) >= 0.9999f)
        return 0;
    const FVector E = (B - A) / EdgeLen;
    const float Cos = Ax | E;
    const float Rp = C.R + 0.0001f;
    if (std::fabs(Cos * Cos - 1.0f) < 1e-8f)
    {
        // Parallel: nothing when the edge lies wholly beyond one end of the axis.
        const float UA = (A - C.P0) | Ax, UB = (B - C.P0) | Ax;
        // Every point of a parallel axis is equally far from the edge's line, so the sphere at P0
        // stands in for the side. A hit still needs that sphere's contact to fall between A and B.
        if ((UA < 0.0f && UB < 0.0f) || (UA > AxisLen && UB > AxisLen))
            return 0;
        FSweptSphere Sphere{C.P0, C.V, C.R, C.Flags};
        return SweepSphereEdge(Sphere, A, B, nullptr, Hit);
    }
    const FVector Cross = Unit(Ax ^ E);
    const FVector W = C.P0 - A;
    // Signed distance between the two lines, measured along their common perpendicular; Speed is
    // its rate of change per metre moved.
    const float Side = W | Cross;
    const float Speed = D | Cross;
    float Dist;
    if (std::fabs(Side) <= Rp)
        Dist = 0.0f;
    else
    {
        if (std::fabs(Speed) < 1e-8f)
            return 0;
        // Moves the distance to the near side of the radius. A Side of 3 with Rp about 1 and Speed
        // -1 gives (1 - 3) / -1 = 2 metres; lines drawing apart give a negative distance, rejected
        // below.
        Dist = ((Side > 0.0f ? Rp : -Rp) - Side) / Speed;
    }
    if (Dist < 0.0f || Dist > Hit.Time * VLen)
        return 0;
    const float T = Dist / VLen;
    // The closest points of the moved axis line and the edge line.
    const FVector P0 = C.P0 + C.V * T;
    const FVector R0 = P0 - A;
    const float AA = AxisLen * AxisLen, EE = EdgeLen * EdgeLen;
    const FVector AxisVec = C.P1 - C.P0, EdgeVec = B - A;
    const float AE = AxisVec | EdgeVec, AR = AxisVec | R0, ER = EdgeVec | R0;
    const float Den = AA * EE - AE * AE;
    // Lines too close to parallel have no single pair of closest points, and the divisions below
    // would fail.
    if (std::fabs(Den) < 1e-12f)
        return 0;
    const float S = (AE * ER - EE * AR) / Den;
    const float U = (AA * ER - AE * AR) / Den;
    if (S < 0.0f || S > 1.0f || U < 0.0f || U > 1.0f)
        return 0;
    const FVector OnAxis = P0 + AxisVec * S;
    const FVector OnEdge = A + EdgeVec * U;
    const FVector N = OnAxis - OnEdge;
    if (!((D | N) < -0.0003333f * Rp))
        return 0;
    // The location reported is the moved P0, not the point on the axis nearest to the contact.
    FRecord R{T, P0, OnEdge, N, 2};
    R.Features[0] = &A;
    R.Features[1] = &B;
    Write(Hit, C.Flags, R);
    return 1;
}

// Seen from the capsule, the vertex moves by -D towards a resting cylinder, so this is the
// equation of SweepSphereEdge with the axis as the edge and Q as the moving centre.
int32_t SweepSegmentVertex(const FSweptCapsule& C, const FVector& Q, FSweepHit& Hit)
{
    const float VLen = Len(C.V);
    const float AxisLen = Len(C.P1 - C.P0);
    if (VLen <= 0.0f || AxisLen <= 0.0f)
        return 0;
    const FVector D = C.V / VLen;
    const FVector Ax = (C.P1 - C.P0) / AxisLen;
    if (std::fabs(D | Ax) >= 0.9999f)
        return 0;
    const FVector W = C.P0 - Q;
    const float WA = W | Ax;
    const float K = Ax | -D;
    const float Rp = C.R + 0.0001f;
    const float Dist = SolveSweepQuadratic(K * K - 1.0f, 2.0f * ((W | -D) - WA * K), Rp * Rp - (W | W) + WA * WA,
                                           Hit.Time * VLen);
    if (Dist < 0.0f)
        return 0;
    // Position along the axis, 0 at P0 and 1 at P1; beyond that range the end spheres are
    // responsible.
    const float U = (Dist * K - WA) / AxisLen;
    if (U < 0.0f || U > 1.0f)
        return 0;
    const float T = Dist / VLen;
    const FVector OnAxis = C.P0 + (C.P1 - C.P0) * U + C.V * T;
    const FVector N = OnAxis - Q;
    if (!((D | N) < -0.05f * Rp))
        return 0;
    FRecord R{T, C.P0 + C.V * T, Q, N, 1};
    R.Features[0] = &Q;
    Write(Hit, C.Flags, R);
    return 1;
}

// Here P0 stays in place and P1 alone moves by C.V, so the segment turns about P0. The squared
// distance from S to the turning line is |W x D|² / |D|²; setting it equal to Rho² and multiplying
// out gives a quadratic in time.
int32_t SweepSegmentSphere(const FSweptCapsule& C, const FVector& S, float R, FSweepHit& Hit)
{
    const float Rho = C.R + std::max(R, 0.0f);
    const FVector W = C.P0 - S;
    const FVector D0 = C.P1 - C.P0;
    const FVector WV = W ^ C.V, WD = W ^ D0;
    const float Rho2 = Rho * Rho;
    // The move is not normalised here, so the solution is already a fraction of it and Hit.Time is
    // the limit without scaling.
    const float T = SolveSweepQuadratic(Rho2 * (C.V | C.V) - (WV | WV), 2.0f * (Rho2 * (C.V | D0) - (WV | WD)),
                                        Rho2 * (D0 | D0) - (WD | WD), Hit.Time);
    if (T < 0.0f)
        return 0;
    const FVector D = C.P1 + C.V * T - C.P0;
    const float DD = D | D;
    if (DD <= 0.0f)
        return 0;
    const float U = ((S - C.P0) | D) / DD;
    if (U < 0.0f || U > 1.0f)
        return 0;
    const FVector Normal = Unit(C.P0 + D * U - S);
    // The location is the moved end P1, as P0 does not move. A radius of 0 or less makes this a
    // vertex contact.
    FRecord Record{T, C.P1 + C.V * T, S + Normal * std::max(R, 0.0f), Normal, R > 0.0f ? 4 : 1};
    Record.Features[0] = &S;
    Record.Radius = std::max(R, 0.0f);
    Write(Hit, C.Flags, Record);
    return 1;
}

// Turns the segment about P0 as SweepSegmentSphere does, against an edge. Time is solved in the
// plane across the edge, where the edge shrinks to a point, and the contact is then found in
// space.
int32_t SweepSegmentTriangleEdge(const FSweptCapsule& C, const FVector& A, const FVector& B, FSweepHit& Hit)
{
    const float EdgeLen = Len(B - A);
    if (EdgeLen <= 0.0f)
        return 0;
    // In the plane through A across the edge, the edge is the point A.
    const FVector E = (B - A) / EdgeLen;
    const auto Project = [&](const FVector& X) { return X - E * ((X - A) | E); };
    const FVector P0 = Project(C.P0), P1 = Project(C.P1);
    const FVector VP = Project(C.P1 + C.V) - P1;
    const FVector W = P0 - A, D0 = P1 - P0;
    const FVector WV = W ^ VP, WD = W ^ D0;
    const float R2 = C.R * C.R;
    const float T = SolveSweepQuadratic(R2 * (VP | VP) - (WV | WV), 2.0f * (R2 * (D0 | VP) - (WV | WD)),
                                        R2 * (D0 | D0) - (WD | WD), Hit.Time);
    if (T < 0.0f)
        return 0;
    const FVector DP = D0 + VP * T;
    const float DPLen2 = DP | DP;
    if (DPLen2 <= 0.0f)
        return 0;
    // Share of the projected segment at which it passes nearest to A; outside 0..1 the endless
    // line touches but the segment does not.
    const float Projected = -((W | DP) / DPLen2);
    if (Projected < 0.0f || Projected > 1.0f)
        return 0;
    // In space: the closest points of the turned axis line and the edge line.
    const FVector Axis = C.P1 + C.V * T - C.P0;
    const FVector Edge = A - B; // measured from B towards A
    const FVector R0 = C.P0 - B;
    const float AA = Axis | Axis, EE = Edge | Edge, AE = Axis | Edge, AR = Axis | R0, ER = Edge | R0;
    const float Det = AA * EE - AE * AE;
    // A turned axis almost parallel to the edge has no unique closest points, so no contact is
    // reported.
    if (std::fabs(Det) < 1e-8f)
        return 0;
    const float S = (AE * ER - EE * AR) / Det;
    const float U = (AA * ER - AE * AR) / Det;
    // U runs from B towards A, unlike in the other edge tests. S needs no check of its own range
    // here because Projected was already checked in the plane.
    if (U < 0.0f || U > 1.0f)
        return 0;
    const FVector OnEdge = B + Edge * U;
    const FVector OnAxis = C.P0 + Axis * S;
    FRecord Record{T, C.P1 + C.V * T, OnEdge, OnAxis - OnEdge, 2};
    Record.Features[0] = &B;
    Record.Features[1] = &A;
    Write(Hit, C.Flags, Record);
    return 1;
}

// Tests the capsule's side against the marked edges and corners; the faces are left to the
// caller's end spheres. The corners are tried even after an edge was hit, as one may be reached
// earlier.
int32_t SweepCapsuleBox(const FSweptCapsule& C, const FSweepBox& Box, FSweepHit& Hit)
{
    int32_t Found = 0;
    for (int32_t Edge = 0; Edge < 12; ++Edge)
        if ((Box.EdgeMask & (1u << Edge)) &&
            SweepSegmentEdge(C, Box.Corners[EdgeCorners[Edge][0]], Box.Corners[EdgeCorners[Edge][1]], Hit))
        {
            Found = 1;
            if (C.Flags & SW_AnyHit)
                return 1;
        }
    for (int32_t Corner = 0; Corner < 8; ++Corner)
        if ((Box.VertexMask & (1u << Corner)) && SweepSegmentVertex(C, Box.Corners[Corner], Hit))
        {
            Found = 1;
            if (C.Flags & SW_AnyHit)
                return 1;
        }
    return Found;
}
