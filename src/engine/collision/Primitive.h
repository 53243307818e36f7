#pragma once
// UPrimitive: a piece of collision geometry. The base form is the owner
// actor's upright cylinder (CollisionRadius, CollisionHeight around its
// Location); models, meshes and projectors override the checks. Checks answer
// 0 on a hit (the record filled) and 1 on a miss. Without an owner the bounds
// are the primitive's own box and sphere.

#include "core/math/Box.h"
#include "core/math/Sphere.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
struct FCheckHit;

class UPrimitive : public UObject
{
    MG_DECLARE_CLASS(UPrimitive, UObject, u"Primitive")

public:
    UPrimitive() = default;
    // The object's contents, the bounding box (with its validity byte) and
    // the four floats of the bounding sphere.
    void SerializeContents(FSerializer& Ar) override;

    // Whether the box of half size Extent centred on Location touches the shape.
    virtual int32_t PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                               uint32_t ExtraNodeFlags);
    // Whether the box of half size Extent swept from Start to End touches it.
    virtual int32_t LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start,
                              const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags);
    virtual FBox GetRenderBoundingBox(const AActor* Owner);
    virtual FSphere GetRenderBoundingSphere(const AActor* Owner);
    virtual FBox GetCollisionBoundingBox(const AActor* Owner);
    // Whether collision ignores the owner's rotation (an upright cylinder does).
    virtual bool UseCylinderCollision(const AActor* Owner);
    virtual FVector GetEncroachExtent(const AActor* Owner);
    virtual FVector GetEncroachCenter(const AActor* Owner);
    virtual void GetCylinder(const AActor* Owner, FVector& Center, FVector& Extent);

    FBox BoundingBox;
    FSphere BoundingSphere;
};

// The cylinder check of a segment against an upright cylinder at Center of
// radius Radius and half height Height, grown by Extent: 0 on a hit (Hit's
// Time, Location and Normal filled; Actor and the rest untouched), 1 on a miss.
int32_t LineCheckCylinder(FCheckHit& Hit, const FVector& Center, float Radius, float Height, const FVector& End,
                          const FVector& Start, const FVector& Extent);
