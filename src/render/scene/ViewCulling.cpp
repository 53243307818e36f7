/*
 * Tests boxes and spheres against a zone's linked volumes, measures cull distances, and sets up a
 * frame's batch list. In the zone tests the first view volume that reaches the shape settles the
 * answer, and one occluder volume holding the shape whole then hides it. Later view volumes are
 * not tried, so list order matters, and a zone without view volumes shows nothing.
 */
#include "render/scene/ViewCulling.h"

#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "render/actors/ActorRenderRecord.h"
#include "render_base/scene/PlaneVolume.h"

#include <cmath>

void InitStaticMeshBatchList(FStaticMeshBatchList& List, void* Level, int32_t NumBatches, FMemoryStack& Stack)
{
    List.Level = Level;
    List.NumLevelBatches = NumBatches;
    // The extra slot is the sentinel. The other two arrays take at least one slot, so a level
    // without batches still asks for a non-zero size.
    List.Batches = AllocateOnStack<int32_t>(Stack, size_t(NumBatches) + 1);
    List.EntryLists = AllocateOnStack<int32_t*>(Stack, size_t(NumBatches > 0 ? NumBatches : 1));
    for (int32_t Index = 0; Index < NumBatches; ++Index)
        List.EntryLists[Index] = nullptr;
    List.EntryCounts = AllocateOnStack<int32_t>(Stack, size_t(NumBatches > 0 ? NumBatches : 1));
    List.BatchCount = 0;
    List.NeedsSort = 1;
}

namespace
{
// The result of Check is read as bits: an occluder hides the shape only when VC_Outside is clear,
// so a sphere that sticks out of the occluder is still seen.
template <class FCheck>
bool IsVisibleInZone(const FZoneVisibility& Zone, FCheck&& Check)
{
    for (const FVolumeLink* View = Zone.ViewVolumes; View; View = View->Next)
    {
        if (!(Check(*View->Volume) & VC_Inside))
            continue;
        for (const FVolumeLink* Occluder = Zone.OccluderVolumes; Occluder; Occluder = Occluder->Next)
            if (!(Check(*Occluder->Volume) & VC_Outside))
                return false;
        return true;
    }
    return false;
}
} // namespace

bool IsBoxVisibleInZone(const FBox& Box, const FZoneVisibility& Zone)
{
    const FVector Centre = (Box.Min + Box.Max) * 0.5f;
    const FVector Half = (Box.Max - Box.Min) * 0.5f;
    // The first view volume that reaches the box decides; an occluder volume
    // that holds it whole hides it.
    for (const FVolumeLink* View = Zone.ViewVolumes; View; View = View->Next)
    {
        if (View->Volume->BoxOutside(Centre, Half))
            continue;
        for (const FVolumeLink* Occluder = Zone.OccluderVolumes; Occluder; Occluder = Occluder->Next)
            if (Occluder->Volume->BoxCheck(Centre, Half) == VC_Inside)
                return false;
        return true;
    }
    return false;
}

bool IsSphereVisibleInZone(const FPlane& Sphere, const FZoneVisibility& Zone)
{
    const FVector Centre(Sphere.X, Sphere.Y, Sphere.Z);
    return IsVisibleInZone(Zone, [&](const FPlaneVolume& Volume) { return Volume.SphereCheck(Centre, Sphere.W); });
}

bool AnyVolumeSeesBoxFaces(const FVolumeLink* ViewVolumes, const FConvexVolume& BoxVolume)
{
    for (const FVolumeLink* Link = ViewVolumes; Link; Link = Link->Next)
        if (BoxFacesVisibleThroughVolume(BoxVolume, *Link->Volume))
            return true;
    return false;
}

float BoxDistanceSquared(const FVector& Point, const FBox& Box)
{
    // Each axis adds its squared overshoot: 13 against a range of 0 to 10 adds 9, a value within
    // the range adds 0. A point inside the box is thus at distance 0.
    const auto Axis = [](float P, float Min, float Max)
    {
        if (P < Min)
            return (P - Min) * (P - Min);
        if (P > Max)
            return (P - Max) * (P - Max);
        return 0.0f;
    };
    return Axis(Point.X, Box.Min.X, Box.Max.X) + Axis(Point.Y, Box.Min.Y, Box.Max.Y) +
           Axis(Point.Z, Box.Min.Z, Box.Max.Z);
}

bool PassesCullDistance(float CullDistance, const FBox& Box, float FieldOfViewDegrees, int32_t NoVisibility,
                        const FVector& Eye)
{
    if (CullDistance == 0.0f || NoVisibility == 1)
        return true;
    // The factor is pi / 360, giving half the field of view in radians. At 90 degrees T is 1; at
    // 60 degrees T * T is about 1/3, so a cull distance of 1000 reaches out to about 1732.
    const float T = std::tan(FieldOfViewDegrees * 0.008726646f);
    const float D = BoxDistanceSquared(Eye, Box) * T * T;
    if (CullDistance > 0.0f)
        return D <= CullDistance * CullDistance;
    return true;
}

bool PassesCullDistance(const FActorRenderRecord& Record, UViewport* Viewport, const FVector& Eye)
{
    AActor* Viewer = Viewport ? Viewport->Actor : nullptr;
    const float Fov =
        Viewer && GEngineServices.RenderWorld ? GEngineServices.RenderWorld->GetFieldOfView(Viewer) : 90.0f;
    return PassesCullDistance(Record.Actor->GetCullDistance(), Record.BoundingBox, Fov,
                              Viewport ? Viewport->bNoVisibility : 0, Eye);
}
