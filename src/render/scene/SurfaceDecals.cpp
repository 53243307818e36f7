/*
 * Gathers the decals of one BSP node from two sources. AddNodeDecals first takes the footprints
 * stored on the node, then tries each dynamic projector, for which ClipNodeToFrustum cuts the
 * node's polygon and DynamicDecalMask picks the mask and two-sided flag. Both paths end alike: a
 * batch is chosen from the shared list, a stream is added to it and the batch is marked dirty.
 */
#include "render/scene/SurfaceDecals.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/SurfaceBatch.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/PlaneVolume.h"

namespace
{
// Polygons with this many vertices or more are only classified against a
// plane: six cuts could take them past the polygon record.
constexpr int32_t MaxCutVertices = 14;

bool TakesSection(const FModelSection& Element, uint32_t DrawFlags)
{
    return !(Element.SurfaceFlags & PF_Unlit) || (DrawFlags & DecalOnUnlitSurfaces);
}

// The material whose alpha a dynamic projector's decal respects, and the
// two-sided flag, from the surface material: a projector of blend kind 1
// always keeps to the surface's alpha; otherwise the footprints' class table.
void DynamicDecalMask(UObject* SurfaceMaterial, int32_t BlendKind, UMaterial*& Mask, int32_t& TwoSided)
{
    UObject* Base = nullptr;
    TwoSided = 0;
    // The call is needed for blend kind 1 too, because TwoSided comes from it even when Base goes
    // unused.
    ClassifyProjectorBaseMaterial(SurfaceMaterial, Base, TwoSided);
    Mask = Cast<UMaterial>(BlendKind == 1 ? SurfaceMaterial : Base);
}
} // namespace

const FVector* ClipNodeToFrustum(const UModel& Model, int32_t NodeIndex, const FPlane* Planes, int32_t& Count,
                                 FMemoryStack& Stack)
{
    // Count is cleared before the first test, so every early return leaves it at 0 along with the
    // null result.
    Count = 0;
    if (NodeIndex < 0 || NodeIndex >= Model.Nodes.Num())
        return nullptr;
    const FModelNode& Node = Model.Nodes[NodeIndex];
    const int32_t Section = Node.SectionIndex;
    // These tests protect the copy below: the polygon has to fit the vertex limit, and its whole
    // run of vertices has to lie inside the section's array.
    if (Section < 0 || Section >= Model.Sections.Num() || Node.VertexCount < 3 ||
        Node.VertexCount > ModelPolygonMaxVertices || Node.SectionFirstVertex < 0 ||
        Node.SectionFirstVertex + Node.VertexCount > Model.Sections[Section].Vertices.Num())
        return nullptr;
    const FModelSection& Element = Model.Sections[Section];
    FScenePolygon Polygon;
    InitPolygon(Polygon);
    Polygon.NumVertices = Node.VertexCount;
    for (int32_t I = 0; I < Node.VertexCount; ++I)
        Polygon.Vertices[I] = Element.Vertices[Node.SectionFirstVertex + I].Position;
    for (int32_t P = 0; P < 6; ++P)
    {
        // Asked anew for each plane, since a cut can add a vertex. A polygon of 13 that grows to
        // 14 at one plane is only classified against the rest, which is what null outputs ask for.
        const bool Cut = Polygon.NumVertices < MaxCutVertices;
        FScenePolygon Front, Back;
        const int32_t Result = SplitPolygonByPlane(Planes[P], Polygon, Cut ? &Front : nullptr, Cut ? &Back : nullptr);
        if (Result == SP_Back)
            return nullptr;
        // Only a real cut replaces the polygon. One that is wholly in front, or split but too
        // large to cut, goes on to the next plane unchanged.
        if (Result == SP_Split && Cut)
            Polygon = Front;
    }
    if (Polygon.NumVertices < 3)
        return nullptr;
    Count = Polygon.NumVertices;
    // Stack memory is taken only once the polygon has passed all six planes, so a rejected
    // projector costs none here.
    FVector* Copy = AllocateOnStack<FVector>(Stack, size_t(Count));
    // Reverses the winding: with 4 vertices, Copy[0] is vertex 3 and Copy[3] is vertex 0.
    for (int32_t I = 0; I < Count; ++I)
        Copy[I] = Polygon.Vertices[Count - 1 - I];
    return Copy;
}

FNodeDecalCounts AddNodeDecals(UModel& Model, int32_t NodeIndex, FProjectorRenderInfo* const* Dynamic,
                               int32_t DynamicCount, FDecalBatchNode*& List, FMemoryStack& Stack)
{
    FNodeDecalCounts Counts;
    if (NodeIndex < 0 || NodeIndex >= Model.Nodes.Num())
        return Counts;
    const FModelNode& Node = Model.Nodes[NodeIndex];
    if (Node.SectionIndex < 0 || Node.SectionIndex >= Model.Sections.Num())
        return Counts;
    const FModelSection& Element = Model.Sections[Node.SectionIndex];

    for (FStaticProjectorInfo* Footprint : Node.AttachedProjectors)
    {
        const FProjectorRenderInfo* Info = Footprint ? Footprint->RenderInfo : nullptr;
        const int32_t Vertices = Footprint ? Footprint->FootprintVertices.Num() : 0;
        // Fewer than three vertices cannot form a fan. Info is tested before its DrawFlags are
        // read.
        if (!Info || Vertices < 3 || !TakesSection(Element, Info->DrawFlags))
            continue;
        FDecalBatch& Batch =
            ChooseDecalBatch(List, Info->MaterialSet, Info->BlendKind, Footprint->BaseTwoSided,
                             Cast<UMaterial>(Footprint->BaseMaterial), Info->ProjectorVector, Vertices, Stack);
        auto* Stream = new (AllocateOnStack<FAttachmentDecalStream>(Stack))
            FAttachmentDecalStream(Footprint, MakeDecalProjection(*Info, Stack));
        AddDecalStream(Batch, Stream, Stack);
        Batch.Dirty = 1;
        ++Counts.Footprints;
    }

    // A surface index out of range leaves the material null, and the projectors are still tried
    // with it.
    UObject* SurfaceMaterial = Node.SurfaceIndex >= 0 && Node.SurfaceIndex < Model.Surfaces.Num()
                                   ? Model.Surfaces[Node.SurfaceIndex].Material
                                   : nullptr;
    // Clipping keeps the polygon in the node's plane, so one normal serves every dynamic decal of
    // the node.
    const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
    for (int32_t I = 0; I < DynamicCount; ++I)
    {
        const FProjectorRenderInfo* Info = Dynamic[I];
        if (!Info || !TakesSection(Element, Info->DrawFlags))
            continue;
        int32_t Count = 0;
        // Each projector clips the node's full polygon afresh, so the order of the projectors does
        // not affect the shapes.
        const FVector* Polygon = ClipNodeToFrustum(Model, NodeIndex, Info->FrustumPlanes, Count, Stack);
        if (!Polygon)
            continue;
        UMaterial* Mask = nullptr;
        int32_t TwoSided = 0;
        DynamicDecalMask(SurfaceMaterial, Info->BlendKind, Mask, TwoSided);
        // The batch is chosen with the clipped count, not the node's own, because those are the
        // vertices the stream will hold.
        FDecalBatch& Batch = ChooseDecalBatch(List, Info->MaterialSet, Info->BlendKind, TwoSided, Mask,
                                              Info->ProjectorVector, Count, Stack);
        auto* Stream = new (AllocateOnStack<FClippedDecalStream>(Stack))
            FClippedDecalStream(Polygon, Count, Normal, MakeDecalProjection(*Info, Stack));
        AddDecalStream(Batch, Stream, Stack);
        Batch.Dirty = 1;
        ++Counts.Clipped;
    }
    return Counts;
}
