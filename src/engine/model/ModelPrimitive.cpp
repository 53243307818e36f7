// A model as an actor's collision primitive: a brush or a mover's model is
// checked through its actor's location, rotation, draw scale and pivot.

#include "engine/model/Model.h"

#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "engine/actor/Actor.h"

namespace
{
// A zero scale (an actor record never given one) counts as 1.
float ScaleOrOne(float Value)
{
    return Value != 0.0f ? Value : 1.0f;
}

// Owner is dereferenced straight away, so the callers deal with a null owner before they get here.
FModelPlacement PlacementOf(const AActor* Owner)
{
    FModelPlacement Placement;
    Placement.Actor = const_cast<AActor*>(Owner);
    const float Uniform = ScaleOrOne(Owner->msDisplay.DrawScale);
    const FVector& Scale3D = Owner->msDisplay.DrawScale3D;
    // The uniform scale multiplies each axis after the zero test: DrawScale 2 with DrawScale3D (1,
    // 0, 3) gives (2, 2, 6).
    const FVector Scale(ScaleOrOne(Scale3D.X) * Uniform, ScaleOrOne(Scale3D.Y) * Uniform,
                        ScaleOrOne(Scale3D.Z) * Uniform);
    const FRotator& R = Owner->msPosition.Rotation;
    // The factors apply from left to right. The pivot goes to the origin first, so that scale and
    // rotation work about it, and the location comes last; another order would swing the model
    // around the wrong point.
    Placement.LocalToWorld = MakeTranslationMatrix(-Owner->msDisplay.PivotOffset) * MakeScaleMatrix(Scale) *
                             MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch) *
                             MakeTranslationMatrix(Owner->msPosition.Location);
    Placement.WorldToLocal = Placement.LocalToWorld.Inverted();
    // The comparison is on the combined scale, so DrawScale 2 with 0.5 on each axis counts as
    // unscaled.
    Placement.bScaled = !(Scale == FVector(1.0f, 1.0f, 1.0f));
    return Placement;
}
} // namespace

int32_t UModel::PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                           uint32_t ExtraNodeFlags)
{
    if (!Owner)
        return CollidePoint(Hit, nullptr, Location, Extent, ExtraNodeFlags);
    // The placement is a local passed by address, so the pointer is good only during the call.
    const FModelPlacement Placement = PlacementOf(Owner);
    return CollidePoint(Hit, &Placement, Location, Extent, ExtraNodeFlags);
}

int32_t UModel::LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start,
                          const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags)
{
    if (!Owner)
        return CollideLine(Hit, nullptr, End, Start, Extent, ExtraNodeFlags, TraceFlags);
    const FModelPlacement Placement = PlacementOf(Owner);
    return CollideLine(Hit, &Placement, End, Start, Extent, ExtraNodeFlags, TraceFlags);
}

FBox UModel::GetCollisionBoundingBox(const AActor* Owner)
{
    if (!Owner)
        return GetCollisionBounds(nullptr);
    const FModelPlacement Placement = PlacementOf(Owner);
    return GetCollisionBounds(&Placement);
}
