#pragma once
// What a simulated rope is made of: its length, how finely it is cut into
// capsule segments, how stiff the joints between them are, and the points
// along it that are tied to actors or to the world.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;

// How an attachment's point is read: a point or a line, on the target (in
// its frame) or in the world.
inline constexpr uint8_t RopeGeom_TargetPoint = 0;
inline constexpr uint8_t RopeGeom_WorldPoint = 1;
inline constexpr uint8_t RopeGeom_TargetLine = 2;
inline constexpr uint8_t RopeGeom_WorldLine = 3;

struct FRopeAttachmentDef
{
    FVector PointA;
    FVector PointB;
    AActor* Target = nullptr;
    int32_t TargetPart = 0;
    float Position = 0.0f; // fraction of the rope's length, 0 to 1
    float Spring = 0.0f;
    float Damping = 0.0f;
    // 0: the exact point; 1/3: the start/end of the chosen segment; 2/4: the
    // end of the segment before/after it that meets the chosen one.
    uint8_t EndKind = 0;
    uint8_t GeometryKind = RopeGeom_TargetPoint;
};

struct FRopeSettings
{
    float Length = 0.0f;        // engine units
    float SegmentLength = 0.0f; // engine units
    float Diameter = 0.0f;      // engine units
    float StretchSpring = 0.0f;
    float StretchDamping = 0.0f;
    float TwistSpring = 0.0f;
    float TwistDamping = 0.0f;
    float ProjectionDistance = 0.0f; // engine units
    TArray<FRopeAttachmentDef> Attachments;
};
