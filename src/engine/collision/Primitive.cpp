// The default collision primitive: the owner actor's upright cylinder.

#include "engine/collision/Primitive.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "object/objects/Class.h"

#include <algorithm>
#include <cmath>

// Tests a point or a swept box against the owner actor's upright cylinder, whose size and place
// are read from the actor on each call. The stored box and sphere serve only when there is no
// owner. The cylinder is grown by the box's half size, so that a bare point or line can be tested
// instead, with Extent.X as the radial growth. LineCheck leaves the geometry to LineCheckCylinder
// and then adds what only the actor can supply.
MG_IMPLEMENT_CLASS(UPrimitive)

void UPrimitive::SerializeContents(FSerializer& Ar)
{
    // The order of these calls is the stored layout, and the same statements both load and save,
    // so a reordering would break existing data.
    UObject::SerializeContents(Ar);
    Ar << BoundingBox;
    Ar << BoundingSphere.X << BoundingSphere.Y << BoundingSphere.Z << BoundingSphere.W;
}

namespace
{
FVector HorizontalUnit(const FVector& V)
{
    // On or very near the axis there is no direction to give: the result is the zero vector, which
    // avoids dividing by almost nothing.
    const float Size = std::sqrt(V.X * V.X + V.Y * V.Y);
    return Size > 1e-8f ? FVector(V.X / Size, V.Y / Size, 0.0f) : FVector();
}
} // namespace

int32_t UPrimitive::PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent, uint32_t)
{
    if (!Owner)
        return 1;
    const FVector& C = Owner->msPosition.Location;
    const float R = Owner->msCollision.CollisionRadius;
    const float H = Owner->msCollision.CollisionHeight;
    const float DZ = C.Z - Location.Z;
    const float DX = C.X - Location.X;
    const float DY = C.Y - Location.Y;
    // Both comparisons are strict, so bare contact is a miss. With R 20, H 40 and Extent (5, 5,
    // 10), the centre must lie less than 25 away horizontally and less than 50 vertically.
    if (!(DZ * DZ < (H + Extent.Z) * (H + Extent.Z)) || !(DX * DX + DY * DY < (R + Extent.X) * (R + Extent.X)))
        return 1;
    Hit.Actor = Owner;
    Hit.Normal = (Location - C).NormalOrZero();
    // The contact lies on the cylinder's surface in the normal's direction:
    // on a cap for a mostly vertical normal, else on the side.
    if (Hit.Normal.Z > 0.5f || Hit.Normal.Z < -0.5f)
        Hit.Location = FVector(Location.X, Location.Y, C.Z + (Hit.Normal.Z > 0.0f ? H : -H));
    else
        Hit.Location = C + HorizontalUnit(Hit.Normal) * R + FVector(0.0f, 0.0f, Location.Z - C.Z);
    Hit.Item = 0;
    return 0;
}

int32_t LineCheckCylinder(FCheckHit& Hit, const FVector& C, float R, float H, const FVector& End, const FVector& Start,
                          const FVector& Extent)
{
    const FVector D = End - Start;
    const float Rx = R + Extent.X;
    const float Ry = R + Extent.Y;
    const float Hz = H + Extent.Z;
    const auto Outside = [](float A, float B, float Center, float Half)
    { return std::max(A, B) < Center - Half || std::min(A, B) > Center + Half; };
    // Cheap rejection: both ends beyond the same side of the grown bounds means the segment cannot
    // reach the cylinder.
    if (Outside(Start.X, End.X, C.X, Rx) || Outside(Start.Y, End.Y, C.Y, Ry) || Outside(Start.Z, End.Z, C.Z, Hz))
        return 1;

    // Entry and Exit bracket the part of the segment that is inside every surface tested so far;
    // the caps and the side narrow it in turn.
    float Entry = 0.0f;
    float Exit = 1.0f;
    bool HaveNormal = false;
    FVector Normal;
    // The caps. A segment that starts on a cap and heads inward enters there
    // at time 0 (an actor resting on another one stands on its top).
    const float Top = C.Z + Hz;
    const float Bottom = C.Z - Hz;
    if (Start.Z >= Top)
    {
        if (!(D.Z < 0.0f))
            return 1;
        // Both differences are negative here, so T is not. With Top 50, Start.Z 80 and D.Z -60 it
        // is -30 / -60 = 0.5.
        const float T = (Top - Start.Z) / D.Z;
        if (T >= Entry)
        {
            Entry = T;
            Normal = FVector(0.0f, 0.0f, 1.0f);
            HaveNormal = true;
        }
    }
    else if (End.Z > Top)
        Exit = std::min(Exit, (Top - Start.Z) / D.Z);
    if (Start.Z <= Bottom)
    {
        if (!(D.Z > 0.0f))
            return 1;
        const float T = (Bottom - Start.Z) / D.Z;
        if (T >= Entry)
        {
            Entry = T;
            Normal = FVector(0.0f, 0.0f, -1.0f);
            HaveNormal = true;
        }
    }
    else if (End.Z < Bottom)
        Exit = std::min(Exit, (Bottom - Start.Z) / D.Z);
    if (Entry >= Exit)
        return 1;

    // The side.
    const float SX = Start.X - C.X;
    const float SY = Start.Y - C.Y;
    const float A = D.X * D.X + D.Y * D.Y;
    const float B = 2.0f * (D.X * SX + D.Y * SY);
    // Entering the side solves A*t*t + B*t + Cq = 0 for the horizontal distance from the axis. Cq
    // is negative when the start is within the grown radius.
    const float Cq = SX * SX + SY * SY - Rx * Rx;
    if (Cq < 1.0f && Start.Z > Bottom && Start.Z < Top)
    {
        // Starting inside: only a move toward the axis is stopped, at once.
        if (!(D.X * SX + D.Y * SY < -0.1f))
            return 1;
        Hit.Time = 0.0f;
        Hit.Location = Start;
        Hit.Normal = HorizontalUnit(FVector(SX, SY, 0.0f));
        return 0;
    }
    const float Disc = B * B - 4.0f * A * Cq;
    if (Disc < 0.0f)
        return 1;
    // A vertical move never crosses the side, and dividing by A would fail; being within the
    // radius is then enough to keep the cap's result.
    if (A < 1e-8f)
    {
        if (Cq > 0.0f)
            return 1;
    }
    else
    {
        const float Root = std::sqrt(Disc);
        Exit = std::min(Exit, (Root - B) / (2.0f * A));
        const float Side = -(Root + B) / (2.0f * A);
        // The later of cap and side is the real entry and supplies the normal. With Rx 25, a start
        // 100 from the axis and a move of 100 straight at it, Root is 5000 and Side 0.75.
        if (Side > Entry)
        {
            Entry = Side;
            const FVector Point = Start + D * Side - C;
            Normal = HorizontalUnit(Point);
            HaveNormal = true;
        }
        if (Exit <= Entry)
            return 1;
    }
    if (!HaveNormal)
        Normal = -D.NormalOrZero();
    // Pulled back slightly so that the contact lies just short of the surface: an entry at 0.75 is
    // reported as 0.749.
    Hit.Time = std::clamp(Entry - 0.001f, 0.0f, 1.0f);
    Hit.Location = Start + D * Hit.Time;
    Hit.Normal = Normal;
    return 0;
}

int32_t UPrimitive::LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start,
                              const FVector& Extent, uint32_t, uint32_t)
{
    Hit.Time = 1.0f;
    if (!Owner)
        return 1;
    if (LineCheckCylinder(Hit, Owner->msPosition.Location, Owner->msCollision.CollisionRadius,
                          Owner->msCollision.CollisionHeight, End, Start, Extent))
        return 1;
    Hit.Actor = Owner;
    Hit.Item = 0;
    // A hit at the very start also reports the owner's first skin, or null when it has none.
    if (Hit.Time == 0.0f && Hit.Location == Start)
        Hit.Material = Owner->GetSkinCount() > 0 ? Owner->GetSkin(0) : nullptr;
    return 0;
}

FBox UPrimitive::GetCollisionBoundingBox(const AActor* Owner)
{
    if (!Owner)
        return BoundingBox;
    const FVector E = Owner->GetCollisionExtent();
    return FBox(Owner->msPosition.Location - E, Owner->msPosition.Location + E);
}

FBox UPrimitive::GetRenderBoundingBox(const AActor* Owner)
{
    if (!Owner)
        return BoundingBox;
    // Centred on the origin, unlike the collision box above, which is placed at the owner's
    // Location.
    const FVector E = Owner->GetCollisionExtent();
    return FBox(-E, E);
}

FSphere UPrimitive::GetRenderBoundingSphere(const AActor* Owner)
{
    if (!Owner)
        return BoundingSphere;
    const float R = Owner->msCollision.CollisionRadius;
    const float H = Owner->msCollision.CollisionHeight;
    // Reaches the rim of the caps: radius 30 and half height 40 give 50.
    return FSphere(FVector(), std::sqrt(R * R + H * H));
}

bool UPrimitive::UseCylinderCollision(const AActor*)
{
    return true;
}

FVector UPrimitive::GetEncroachExtent(const AActor* Owner)
{
    if (!Owner)
        return FVector();
    const float R = Owner->msCollision.CollisionRadius;
    return FVector(R, R, Owner->msCollision.CollisionHeight);
}

FVector UPrimitive::GetEncroachCenter(const AActor* Owner)
{
    return Owner ? Owner->msPosition.Location : FVector();
}

void UPrimitive::GetCylinder(const AActor* Owner, FVector& Center, FVector& Extent)
{
    // Goes through the two virtual getters, so an override of either changes this result too.
    Center = GetEncroachCenter(Owner);
    Extent = GetEncroachExtent(Owner);
}
