#pragma once
// Swept sphere and capsule tests against triangles, edges, vertices,
// spheres, capsules and boxes: each finds the earliest contact of the moving
// volume and, when it is earlier than the record's time, fills the record.
// Inputs are metres; positions written to the record are engine units.

#include "core/math/Vector.h"

#include <cstdint>

struct FSweepHit
{
    FVector Location;     // the moving sphere's centre (or the named axis point) at the hit
    FVector ContactPoint;
    FVector Normal;
    float Time = 1.0f; // fraction of the sweep; on entry the best so far
    int32_t Shape = 0;
    int32_t MaterialIndex = 0;
    int32_t FeatureKind = 0; // 1 vertex, 2 edge, 3 face, 4 sphere, 5 capsule
    FVector FeatureVertices[3];
    float FeatureRadius = 0.0f;
    int32_t Extra = 0;
};

// Sweep flags.
inline constexpr uint32_t SW_Features = 0x02;
inline constexpr uint32_t SW_AnyHit = 0x10;
inline constexpr uint32_t SW_NoFaces = 0x20;
inline constexpr uint32_t SW_NoEdges = 0x40;
inline constexpr uint32_t SW_NoVertices = 0x80;

// A sphere of radius R at P moved by V.
struct FSweptSphere
{
    FVector P;
    FVector V;
    float R = 0.0f;
    uint32_t Flags = 0;
};

// A capsule of radius R, axis P0-P1, moved by V.
struct FSweptCapsule
{
    FVector P0, P1;
    FVector V;
    float R = 0.0f;
    uint32_t Flags = 0;
};

// A box in the world with the faces a sweep can meet.
struct FSweepBox
{
    FVector Center;
    FVector Extent;
    FVector Axis[3];
    FVector Corners[8];
    uint32_t FaceMask = 0x3F;
    uint32_t EdgeMask = 0;
    uint32_t VertexMask = 0;
};

float SolveSweepQuadratic(float A, float B, float C, float Limit);
// 1 inside the first triangle (A, C, B), 2 inside the second (A, C, D), else 0.
int32_t PointInQuad(const FVector& A, const FVector& B, const FVector& C, const FVector& D, const FVector& Q);
bool PointInTriangle(const FVector& A, const FVector& B, const FVector& C, const FVector& Q);
// A face plane of a box: points X with Normal·X + D = 0.
struct FBoxPlane
{
    FVector Normal;
    float D = 0.0f;
};
// The eight corners of a box (the centre plus or minus the half extents
// along its axes) and, in order, one plane per set mask bit 0x1 to 0x20:
// the +X, -X, +Y, -Y, +Z and -Z faces. Planes may be null.
void BoxCornersAndPlanes(FVector Corners[8], FBoxPlane* Planes, uint32_t PlaneMask, const FVector& Center,
                         const FVector& Extent, const FVector Axes[3]);
// The box's corners and the faces, edges and corners that face against Direction.
FSweepBox BuildSweepBox(const FVector& Center, const FVector& Extent, const FVector Axes[3], const FVector& Direction);

int32_t SweepSphereVertex(const FSweptSphere& S, const FVector& Q, const FVector* F1, const FVector* F2, FSweepHit& Hit);
int32_t SweepSphereEdge(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector* F, FSweepHit& Hit);
int32_t SweepSphereQuad(const FSweptSphere& S, const FVector& N, float Offset, const FVector& A, const FVector& B,
                        const FVector& C, const FVector& D, const FVector* F, FSweepHit& Hit);
int32_t SweepSphereSphere(const FSweptSphere& S, const FVector& Center, float Radius, const FVector* F, FSweepHit& Hit);
int32_t SweepSphereTriangle(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector& C,
                            const FVector& N, const FVector* F, FSweepHit& Hit);
// The caller adds the capsule's radius to the sphere's.
int32_t SweepSphereCapsule(const FSweptSphere& S, const FVector& A, const FVector& B, const FVector* F, FSweepHit& Hit);
int32_t SweepSphereBox(const FSweptSphere& S, const FSweepBox& Box, const FVector* F, FSweepHit& Hit);

int32_t SweepSegmentEdge(const FSweptCapsule& C, const FVector& A, const FVector& B, FSweepHit& Hit);
int32_t SweepSegmentVertex(const FSweptCapsule& C, const FVector& Q, FSweepHit& Hit);
// Pivoting: P0 stays, P1 moves by V; against the sphere S of radius R (a point when R <= 0).
int32_t SweepSegmentSphere(const FSweptCapsule& C, const FVector& S, float R, FSweepHit& Hit);
// Pivoting: against the triangle edge A-B.
int32_t SweepSegmentTriangleEdge(const FSweptCapsule& C, const FVector& A, const FVector& B, FSweepHit& Hit);
int32_t SweepCapsuleBox(const FSweptCapsule& C, const FSweepBox& Box, FSweepHit& Hit);
