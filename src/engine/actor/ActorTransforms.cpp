// An actor's placement as matrices and coordinate systems, the centre of its
// bounds, and the lookup of its physics bodies.

#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "engine/actor/Actor.h"
#include "engine/collision/Primitive.h"

namespace
{
// The per-axis scale of the actor's drawing: DrawScale3D times DrawScale.
FVector DrawScaleOf(const AActor& Actor)
{
    // DrawScale multiplies all three axes alike: DrawScale3D (1, 2, 1) with DrawScale 3 gives (3,
    // 6, 3).
    return Actor.msDisplay.DrawScale3D * Actor.msDisplay.DrawScale;
}
} // namespace

// Each rotation row is multiplied by its own axis scale, so a local point is scaled first, then
// turned, then moved. With Location (100, 0, 0), PivotOffset (10, 0, 0), DrawScale 2 and no
// rotation, the origin becomes 80, and the local point (10, 0, 0) lands on 80 + 20 = 100: the
// pivot sits at the actor's location.
void AActor::BuildLocalToWorld(FMatrix& Out, const AActor* Actor, bool WithScale)
{
    const FRotator& R = Actor->msPosition.Rotation;
    const FMatrix Rotation = MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch);
    const FVector Scale = WithScale ? DrawScaleOf(*Actor) : FVector(1.0f, 1.0f, 1.0f);
    const float AxisScale[3] = {Scale.X, Scale.Y, Scale.Z};
    Out = FMatrix();
    for (int Row = 0; Row < 3; ++Row)
        for (int Column = 0; Column < 3; ++Column)
            Out.M[Row][Column] = Rotation.M[Row][Column] * AxisScale[Row];

    // The pivot is always scaled, whatever the caller asked of the axes.
    const FVector Pivot = Actor->msDisplay.PivotOffset * DrawScaleOf(*Actor);
    // W is 0 so that the pivot is turned as a direction, with no translation added.
    const FPlane Turned = Rotation.TransformPlane(FPlane(Pivot.X, Pivot.Y, Pivot.Z, 0.0f));
    const FVector Origin = Actor->msPosition.Location - FVector(Turned.X, Turned.Y, Turned.Z);
    Out.M[3][0] = Origin.X;
    Out.M[3][1] = Origin.Y;
    Out.M[3][2] = Origin.Z;
    Out.M[3][3] = 1.0f;
}

// The factors apply from left to right: take away the location, turn, divide by the draw scale,
// then add the pivot. The pivot goes in unscaled because the division has already brought the
// point back to local units. No axis of the draw scale may be zero, since its reciprocal is taken.
void AActor::BuildWorldToLocal(const AActor* Actor, FMatrix& Out)
{
    const FVector Scale = DrawScaleOf(*Actor);
    Out = MakeTranslationMatrix(-Actor->msPosition.Location) * MakeRotationMatrix(Actor->msPosition.Rotation) *
          MakeScaleMatrix(FVector(1.0f / Scale.X, 1.0f / Scale.Y, 1.0f / Scale.Z)) *
          MakeTranslationMatrix(Actor->msDisplay.PivotOffset);
}

// Rotation and location only: draw scale and pivot are left out, so the result differs from
// BuildLocalToWorld for a scaled or pivoted actor.
FCoords AActor::GetLocalToWorldCoords() const
{
    FCoords Coords = UnitCoords.RotatedBy(msPosition.Rotation);
    Coords.Origin += msPosition.Location;
    return Coords;
}

FCoords AActor::GetWorldToLocalCoords() const
{
    FCoords Coords = UnitCoords;
    // The location is subtracted before the inverse rotation because it is given in world axes.
    Coords.Origin -= msPosition.Location;
    return Coords.InverseRotatedBy(msPosition.Rotation);
}

// A static mesh takes precedence over a mesh, and an actor with neither answers with its location.
// The box is in the mesh's own space, so its centre goes through the scaled local-to-world matrix.
FVector AActor::GetBoundsCenter(const AActor* Actor)
{
    UPrimitive* Primitive = Cast<UPrimitive>(Actor->msVisual.StaticMesh);
    if (!Primitive)
        Primitive = Cast<UPrimitive>(Actor->msVisual.Mesh);
    if (!Primitive)
        return Actor->msPosition.Location;
    FVector Center, HalfSize;
    Primitive->BoundingBox.CenterAndHalfSize(Center, HalfSize);
    FMatrix LocalToWorld;
    BuildLocalToWorld(LocalToWorld, Actor, true);
    return LocalToWorld.TransformPoint(Center);
}

// Null when the actor has no physics object.
FPhysicsBodyRecord* AActor::GetPhysicsBodyFor(const AActor* Actor, int32_t Index)
{
    FActorPhysicsBody* Body = Actor->msPhysics.PhysicsObject;
    return Body ? Body->FindBody(Index) : nullptr;
}

FVector LinePlaneIntersection(const FVector& Start, const FVector& PlaneNormal, const FVector& PlanePoint,
                              const FVector& End)
{
    // Callers pass lines that cross the plane; a parallel one gives no point.
    const FVector Direction = End - Start;
    const float Along = PlaneNormal | Direction;
    // The time is a fraction of the way from Start to End and is not clamped, so a plane beyond
    // End still gives a point. From Z 10 to Z 0 with the plane at Z 4 and an upward normal: -6 /
    // -10 = 0.6, which gives Z 4. The normal's length cancels out.
    const float Time = (PlaneNormal | (PlanePoint - Start)) / Along;
    return Start + Direction * Time;
}
