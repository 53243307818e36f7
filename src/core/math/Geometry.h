#pragma once
// Distances between points, lines and segments, and the ray-triangle test.

#include "core/math/Vector.h"

// Distance from P to the nearest point of segment A-B. Note the argument
// order: start, point, end.
float DistanceToSegment(const FVector& A, const FVector& P, const FVector& B);

// Distance from P to segment A-B; OutParam receives the clamped parameter t
// of the nearest point A + t (B - A).
float DistanceToSegmentWithParam(const FVector& A, const FVector& B, const FVector& P, float& OutParam);

// The nearest point of segment A-B to P.
FVector NearestPointOnSegment(const FVector& A, const FVector& B, const FVector& P);

// Distance from P to the infinite line through A and B; OutFoot receives the
// foot of P on the line (A itself when A and B coincide).
float DistanceToLine(const FVector& A, const FVector& B, const FVector& P, FVector& OutFoot);

// Shortest distance between segment P0-P1 and segment Q0-Q1.
float SegmentSegmentDistance(const FVector& P0, const FVector& Q0, const FVector& P1, const FVector& Q1);

// Ray Origin + t Direction against triangle A, B, C with the given normal.
// On a hit writes t and the barycentric weights: the hit point is
// A + V (B - A) + U (C - A).
bool RayIntersectsTriangle(const FVector& A, const FVector& B, const FVector& C, const FVector& Normal,
                           const FVector& Origin, const FVector& Direction, float& OutT, float& OutU, float& OutV);
