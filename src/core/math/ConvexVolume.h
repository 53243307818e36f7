#pragma once
// A convex volume (a view frustum or a box-like volume): 8 corners, 6 planes
// facing inward (a point inside is in front of all six) and a bounding sphere.
//
// Corners built from a projection are the clip-space points
//   0 (1, 1, 0)   1 (1, 1, 1)   2 (-1, 1, 0)   3 (-1, 1, 1)
//   4 (-1, -1, 0) 5 (-1, -1, 1) 6 (1, -1, 0)   7 (1, -1, 1)
// and the faces are the corner quads of kConvexVolumeFaces.

#include "core/math/Sphere.h"

struct FConvexVolume
{
    FVector Corners[8];
    FPlane Planes[6];
    FSphere Bounds;
};

inline constexpr int32_t kConvexVolumeFaces[6][4] = {{0, 1, 3, 2}, {6, 0, 2, 4}, {6, 7, 1, 0},
                                                     {5, 7, 6, 4}, {5, 4, 2, 3}, {5, 3, 1, 7}};

// True when P lies strictly in front of all six planes.
bool IsPointInsideFrustum(const FConvexVolume& Volume, const FVector& P);

// Fills Volume from a view-projection matrix: corners through the inverse,
// bounding sphere, and the six normalised planes (right, left, top, bottom,
// far, near).
void ComputeFrustumCorners(const FMatrix& ViewProjection, FConvexVolume& Volume);

// Conservative overlap test: false only when the volumes are certainly apart.
bool ConvexVolumesMayOverlap(const FConvexVolume& A, const FConvexVolume& B);

// Separating-axis test of two planar quads of four corners each.
bool QuadsOverlap(const FVector (&A)[4], const FVector (&B)[4]);
