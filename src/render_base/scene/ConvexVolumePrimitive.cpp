// The convex volume primitive's stored data.

#include "render_base/scene/ConvexVolumePrimitive.h"
#include "object/objects/Class.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"

MG_IMPLEMENT_CLASS(UConvexVolume)

FSerializer& operator<<(FSerializer& Ar, FConvexVolumeFace& Face)
{
    // Stored order of a face, the same for loading and saving.
    return Ar << Face.Plane << Face.Vertices;
}

void SerializePlaneArray(FSerializer& Ar, TArray<FPlane>& Planes)
{
    Ar << Planes;
}

void UConvexVolume::SerializeContents(FSerializer& Ar)
{
    // The transfers follow the stored layout, base part first. Reordering them would misread
    // existing data.
    UPrimitive::SerializeContents(Ar);
    Ar << Faces;
    SerializePlaneArray(Ar, Planes);
    Ar << Bounds;
}
