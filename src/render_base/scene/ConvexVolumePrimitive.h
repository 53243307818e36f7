#pragma once
// The convex volume primitive of package Engine: its faces (each a plane and
// its vertices), its planes and its bounds, as stored after the primitive
// part of the object.

#include "core/Array.h"
#include "core/math/Box.h"
#include "core/math/Plane.h"
#include "engine/EngineSubsystems.h"

struct FConvexVolumeFace
{
    FPlane Plane;
    TArray<FVector> Vertices;
};

FSerializer& operator<<(FSerializer& Ar, FConvexVolumeFace& Face);
// The plane array form shared with the level, the soft bodies and the
// meshes: a compact count, then X, Y, Z, W per plane.
void SerializePlaneArray(FSerializer& Ar, TArray<FPlane>& Planes);

class UConvexVolume : public UPrimitive
{
    MG_DECLARE_CLASS(UConvexVolume, UPrimitive, u"ConvexVolume")

public:
    UConvexVolume() = default;
    void SerializeContents(FSerializer& Ar) override;

    TArray<FConvexVolumeFace> Faces;
    TArray<FPlane> Planes;
    FBox Bounds;
};
