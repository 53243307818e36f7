#pragma once
// An upright cylinder (radius R in the horizontal plane, half height H along
// Z) against one triangle: the support distance along a plane normal, a
// static overlap test by separating planes, and a swept test that clips the
// cylinder's motion against the planes of the triangle grown by the
// cylinder. All vectors in one frame; Z is up.

#include "core/math/Plane.h"
#include "core/math/Vector.h"

#include <cstdint>

// How far the cylinder reaches along n: 0 for a near-zero normal, H along Z,
// else R * |n.xy| + H * |n.z|.
float CylinderSupport(const FVector& Normal, float Radius, float HalfHeight);
// The plane moved out by the cylinder's support.
FPlane CylinderSupportPlane(float Radius, float HalfHeight, const FPlane& Plane);

// 1 when the cylinder at Center overlaps the triangle, 0 when a separating
// plane was found. The triangle's own plane is the caller's test.
int32_t CylinderOverlapsTriangle(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& Center,
                                 float Radius, float HalfHeight);

// The state of one swept test.
struct FCylinderSweep
{
    float EntryTime = 0.0f;
    float ExitTime = 1.0f;
    FVector EnteringNormal;
    bool bFound = false;
};

// Clips the motion Start .. Start + Motion against one plane grown by the
// cylinder; 1 while the entry time stays below the exit time.
int32_t ClipCylinderMotion(float Radius, float HalfHeight, const FVector& Start, const FVector& Motion,
                           const FPlane& Plane, FCylinderSweep& Sweep);

// 1 when the cylinder moving from Start by Motion hits the triangle between
// the sweep's entry and exit times; Sweep then holds the first contact.
// Normal is the triangle's unit normal.
int32_t SweepCylinderAgainstTriangle(const FVector& Motion, const FVector& Start, float Radius, float HalfHeight,
                                     FCylinderSweep& Sweep, const FVector& Normal, const FVector& P0, const FVector& P1,
                                     const FVector& P2);
