// Render sections, source-polygon bounds, projector footprints on nodes and
// zone colours of the BSP model.

#include "engine/model/ModelRenderData.h"

#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "core/math/Sphere.h"
#include "engine/Projector.h"
#include "engine/level/LevelProjectors.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderServices.h"

#include <cmath>

// May be null; each use in this file tests it first and falls back to a default.
FModelRenderServices* GModelRenderServices = nullptr;

namespace
{
float Clamp01(float Value)
{
    return Value < 0.0f ? 0.0f : Value > 1.0f ? 1.0f : Value;
}

// A material's size; a material that reports no size maps one unit to one texel.
void MaterialSize(UObject* Material, float& Width, float& Height)
{
    // Zero stands for no size reported, so a null material or absent services also end up as 1 by
    // 1, and callers can divide by the result.
    int32_t W = 0;
    int32_t H = 0;
    if (Material && GModelRenderServices)
        GModelRenderServices->GetMaterialSize(Material, W, H);
    Width = W > 0 ? float(W) : 1.0f;
    Height = H > 0 ? float(H) : 1.0f;
}

// Returns an index, not a reference, because adding a section may move the array. Two-sided flags
// skip the search, so each such node gets a section of its own.
int32_t FindOrAddSection(UModel& Model, UObject* Material, uint32_t Flags, int32_t Page, int32_t ZoneKey,
                         int32_t VertexCount)
{
    if (!(Flags & SurfaceFlag_TwoSided))
        for (int32_t I = 0; I < Model.Sections.Num(); ++I)
        {
            const FModelSection& Section = Model.Sections[I];
            // The sum must stay below the limit: a section of 10 vertices takes a node of 4 only
            // if the limit is above 14.
            if (Section.Material == Material && Section.SurfaceFlags == Flags && Section.PageIndex == Page &&
                Section.ZoneKey == ZoneKey && Section.Vertices.Num() + VertexCount < ModelSectionVertexLimit)
                return I;
        }
    const int32_t Index = Model.Sections.Add();
    FModelSection& Section = Model.Sections[Index];
    Section.Material = Material;
    Section.SurfaceFlags = Flags;
    Section.PageIndex = Page;
    Section.ZoneKey = ZoneKey;
    Section.NodeCount = 0;
    return Index;
}

// One footprint vertex while clipping: position, attenuation and the base
// material's coordinates.
struct FClipVertex
{
    FVector Position;
    float Attenuation = 0.0f;
    float U = 0.0f;
    float V = 0.0f;
};

FClipVertex Interpolate(const FClipVertex& A, const FClipVertex& B, float T)
{
    FClipVertex Result;
    Result.Position = A.Position + (B.Position - A.Position) * T;
    Result.Attenuation = A.Attenuation + (B.Attenuation - A.Attenuation) * T;
    Result.U = A.U + (B.U - A.U) * T;
    Result.V = A.V + (B.V - A.V) * T;
    return Result;
}

// Keeps the part of the polygon where P|N - W >= 0.
void ClipPolygon(TArray<FClipVertex>& Polygon, const FPlane& Plane)
{
    // Walks the edges in order, keeping vertices in front and adding a point where an edge crosses
    // the plane. A polygon wholly behind comes out empty.
    TArray<FClipVertex> Kept;
    const int32_t Count = Polygon.Num();
    for (int32_t I = 0; I < Count; ++I)
    {
        const FClipVertex& Current = Polygon[I];
        const FClipVertex& Next = Polygon[(I + 1) % Count];
        const float DistCurrent = Plane.PlaneDot(Current.Position);
        const float DistNext = Plane.PlaneDot(Next.Position);
        if (DistCurrent >= 0.0f)
            Kept.AddItem(Current);
        // The signs differ here, so the divisor cannot be zero. Distances 3 and -1 give T = 3 / 4,
        // three quarters of the way to Next.
        if ((DistCurrent >= 0.0f) != (DistNext >= 0.0f))
            Kept.AddItem(Interpolate(Current, Next, DistCurrent / (DistCurrent - DistNext)));
    }
    Polygon = std::move(Kept);
}
} // namespace

void ComputeBoundsOfElementPoints(UModel* Model)
{
    TArray<FVector> Points;
    if (Model->SourcePolygons)
        for (const FModelPolygon& Polygon : Model->SourcePolygons->Polygons)
            for (int32_t I = 0; I < Polygon.VertexCount; ++I)
                Points.AddItem(Polygon.Vertices[I]);
    // Without any source vertex the box goes back to its default state, and the bounds functions
    // are not called with an empty set.
    if (!Points.Num())
    {
        Model->BoundingBox = FBox();
        return;
    }
    Model->BoundingBox = FBox::FromPoints(Points.Num(), Points.GetData());
    Model->BoundingSphere = BoundingSphereOfPoints(Points.Num(), Points.GetData());
}

void ClearRenderSections(UModel* Model, URenderDevice* Device)
{
    // The cache ids go away with the sections, so flushing has to come before Sections is emptied.
    // A null device skips the flush.
    if (Device && GModelRenderServices)
        for (FModelSection& Section : Model->Sections)
            if (Section.CacheId)
                GModelRenderServices->FlushResource(Device, Section.CacheId);
    // The nodes refer to sections by index, and those indices would dangle once the array is
    // emptied.
    for (FModelNode& Node : Model->Nodes)
        Node.SectionIndex = Node.SectionFirstVertex = -1;
    Model->Sections.Empty();
}

void BuildRenderSections(UModel* Model)
{
    // No device is passed, so this rebuild flushes no cached resources for the old sections.
    ClearRenderSections(Model, nullptr);
    for (FModelNode& Node : Model->Nodes)
    {
        // Skipped nodes keep the section index -1 set by the clearing above.
        if (Node.VertexCount == 0 || Node.SurfaceIndex < 0)
            continue;
        const FModelSurface& Surface = Model->Surfaces[Node.SurfaceIndex];
        // The substitute is also part of the section key, so surfaces without a material can share
        // sections.
        UObject* Material = Surface.Material                ? Surface.Material
                            : GModelRenderServices ? GModelRenderServices->GetPlaceholderMaterial()
                                                   : nullptr;
        const FModelLightMap* LightMap = Node.LightMapIndex >= 0 ? &Model->LightMaps[Node.LightMapIndex] : nullptr;
        const uint32_t Flags = Surface.SurfaceFlags & ModelSectionFlagMask;
        const int32_t Page = LightMap ? LightMap->PageIndex : -1;
        // Packs both side zones into one key: zones 3 and 2 give 3 + 256 * 2 = 515.
        const int32_t ZoneKey = Node.Zone[0] + 256 * Node.Zone[1];
        const int32_t SectionIndex = FindOrAddSection(*Model, Material, Flags, Page, ZoneKey, Node.VertexCount);
        // Taken only after the search, which may have grown Sections; nothing adds a section for
        // the rest of this pass, so the reference holds.
        FModelSection& Section = Model->Sections[SectionIndex];
        Node.SectionIndex = SectionIndex;
        // Read before the vertices are added, so it is the start of this node's run, counted
        // within the section.
        Node.SectionFirstVertex = Section.Vertices.Num();
        const int32_t First = Section.Vertices.Add(Node.VertexCount);

        // The texture frame of the surface.
        const FVector Base = Model->Positions[Surface.BaseIndex];
        const FVector AxisU = Model->Directions[Surface.AxisUIndex];
        const FVector AxisV = Model->Directions[Surface.AxisVIndex];
        const FVector Normal = Model->Directions[Surface.NormalIndex];
        float Width = 1.0f;
        float Height = 1.0f;
        MaterialSize(Material, Width, Height);
        FVector Tangent = AxisU;
        Tangent.NormalizeIfLong();
        // The sign tells a mirrored texture frame from a plain one: U (1,0,0), V (0,1,0) and
        // normal (0,0,1) give 1, and negating V gives -1.
        const float Handedness = (AxisU | (AxisV ^ Normal)) >= 0.0f ? 1.0f : -1.0f;

        float SumU = 0.0f;
        float SumV = 0.0f;
        for (int32_t I = 0; I < Node.VertexCount; ++I)
        {
            const FVector Point = Model->Positions[Model->VertexPool[Node.FirstVertex + I]];
            FModelVertex& Vertex = Section.Vertices[First + I];
            Vertex.Position = Point;
            Vertex.Normal = Node.Plane;
            Vertex.Tangent = FPlane(Tangent, Handedness);
            // With a unit axis, a point 64 units along U from the base on a material 128 wide gets
            // 0.5; a longer axis repeats the texture more often.
            Vertex.TexCoord[0] = ((Point - Base) | AxisU) / Width;
            Vertex.TexCoord[1] = ((Point - Base) | AxisV) / Height;
            if (LightMap)
            {
                const FVector Texel = LightMap->WorldToMapMatrix.TransformPoint(Point);
                // The matrix gives texels within this light map; the offset moves them to the
                // map's place on its page, and the page size turns them into fractions.
                Vertex.LightMapCoord[0] = (float(LightMap->OffsetX) + Texel.X) / float(LightMapPageSize);
                Vertex.LightMapCoord[1] = (float(LightMap->OffsetY) + Texel.Y) / float(LightMapPageSize);
            }
            else
            {
                Vertex.LightMapCoord[0] = Vertex.LightMapCoord[1] = 0.0f;
            }
            SumU += Vertex.TexCoord[0];
            SumV += Vertex.TexCoord[1];
        }
        // Texture coordinates are kept near 0.
        const float ShiftU = float(FloorToInt(SumU / float(Node.VertexCount) + 0.5f));
        // The shift is the mean rounded to a whole number, the same for the whole node, so a
        // repeating texture looks unchanged. A mean of 7.6 gives 8, and a coordinate of 7.2
        // becomes -0.8.
        const float ShiftV = float(FloorToInt(SumV / float(Node.VertexCount) + 0.5f));
        for (int32_t I = 0; I < Node.VertexCount; ++I)
        {
            Section.Vertices[First + I].TexCoord[0] -= ShiftU;
            Section.Vertices[First + I].TexCoord[1] -= ShiftV;
        }
        ++Section.NodeCount;
        ++Section.Revision;
    }
}

// ClipPlanes is null for no clipping or points to six planes whose front sides are kept. A false
// return leaves the node's list as it was.
bool AttachProjectorToNode(UModel* Model, int32_t NodeIndex, const FProjectorAttachment& Projector,
                           const FPlane* ClipPlanes)
{
    if (NodeIndex < 0 || NodeIndex >= Model->Nodes.Num())
        return false;
    FModelNode& Node = Model->Nodes[NodeIndex];
    if (Node.SurfaceIndex < 0 || Node.VertexCount == 0)
        return false;
    const FModelSurface& Surface = Model->Surfaces[Node.SurfaceIndex];
    if ((Projector.RenderFlags & ProjectorRender_NotOnSorted) && Surface.Material && GModelRenderServices &&
        GModelRenderServices->NeedsBackToFrontSort(Surface.Material))
        return false;

    // The projector looks along the X axis of its rotation.
    const FVector Direction = UnitCoords.RotatedBy(Projector.Rotation).XAxis;
    const FVector Normal = Node.Plane;
    TArray<FClipVertex> Polygon;
    // Walked from last to first, so the footprint winds the opposite way to the node's polygon.
    for (int32_t I = Node.VertexCount - 1; I >= 0; --I)
    {
        FClipVertex Vertex;
        Vertex.Position = Model->Positions[Model->VertexPool[Node.FirstVertex + I]];
        // A surface facing the projector squarely gets 1, one tilted by 60 degrees 0.5, and one
        // facing away 0, though it is still attached.
        const float Facing =
            (Projector.DrawFlags & ProjectorDraw_BackFaces) ? 1.0f : std::fmax(0.0f, -(Normal | Direction));
        // Without a trace distance there is nothing to fade over.
        const float Falloff =
            (Projector.DrawFlags & ProjectorDraw_Falloff) && Projector.MaxTraceDistance > 0.0f
                ? Clamp01(1.0f - ((Vertex.Position - Projector.Location) | Direction) / Projector.MaxTraceDistance)
                : 1.0f;
        // A vertex 250 units along the direction, with a trace distance of 1000, has falloff 0.75;
        // with facing 0.5 the result is 0.375.
        Vertex.Attenuation = Falloff * Facing;
        Polygon.AddItem(Vertex);
    }

    FStaticProjectorInfo* Info = new FStaticProjectorInfo();
    if (GModelRenderServices)
        GModelRenderServices->ClassifyProjectorBase(Surface.Material, Info->BaseMaterial, Info->BaseTwoSided);
    if (Info->BaseMaterial)
    {
        // Worked out before clipping, so that the points added on cut edges get interpolated
        // coordinates too.
        const FVector Base = Model->Positions[Surface.BaseIndex];
        const FVector AxisU = Model->Directions[Surface.AxisUIndex];
        const FVector AxisV = Model->Directions[Surface.AxisVIndex];
        float Width = 1.0f;
        float Height = 1.0f;
        MaterialSize(Info->BaseMaterial, Width, Height);
        for (FClipVertex& Vertex : Polygon)
        {
            Vertex.U = ((Vertex.Position - Base) | AxisU) / Width;
            Vertex.V = ((Vertex.Position - Base) | AxisV) / Height;
        }
    }
    if (ClipPlanes)
        for (int32_t P = 0; P < 6 && Polygon.Num(); ++P)
            ClipPolygon(Polygon, ClipPlanes[P]);
    if (!Polygon.Num())
    {
        // The record is not yet in any list and holds no render info reference, so deleting it is
        // enough.
        delete Info;
        return false;
    }

    for (const FClipVertex& Vertex : Polygon)
    {
        FProjectorVertex& Out = Info->FootprintVertices[Info->FootprintVertices.Add()];
        Out.Position = Vertex.Position;
        Out.Normal = Normal;
        Out.Attenuation = Vertex.Attenuation;
        // BaseCoords runs parallel to FootprintVertices, or stays empty when there is no base
        // material.
        if (Info->BaseMaterial)
            Info->BaseCoords.AddItem(FProjectorBaseCoord{Vertex.U, Vertex.V});
    }
    Info->RenderInfo = Projector.RenderInfo;
    // This reference is the one DetachProjectors releases before it deletes the record.
    if (Info->RenderInfo)
        Info->RenderInfo->AddReference();
    Node.AttachedProjectors.AddItem(Info);
    // The array lives inside the node, and DetachProjectors later passes the same address to
    // ForgetStaticProjectorArray. Growing Nodes in between could change that address.
    NoteStaticProjectorArray(Projector.Level, &Node.AttachedProjectors);
    return true;
}

// Saturation runs backwards here: 0 gives the pure hue and 255 gives white.
FLinearColor HSBToLinearColor(uint8_t Hue, uint8_t Saturation, uint8_t Brightness)
{
    const float C = float(Brightness) * 0.0054902f;
    // The 0.01 keeps brightness 0 from dividing zero by zero. Brightness 255 gives C of about 1.4
    // and K of about 0.82, so no channel goes above that.
    const float K = Clamp01(C / (std::sqrt(C) + 0.01f) * 0.7f);
    const float H = float(Hue);
    FLinearColor Color;
    // Three ramps lead from red at 0 through green at 85 and blue at 170 back to red at 255. Hue
    // 17 gives red 0.8 and green 0.2.
    if (Hue < 86)
    {
        Color.R = (85.0f - H) / 85.0f;
        Color.G = H / 85.0f;
        Color.B = 0.0f;
    }
    else if (Hue < 171)
    {
        Color.R = 0.0f;
        Color.G = (170.0f - H) / 85.0f;
        Color.B = (H - 85.0f) / 85.0f;
    }
    else
    {
        Color.R = (H - 170.0f) / 85.0f;
        Color.G = 0.0f;
        // Divided by 84 because this branch starts at hue 171, where blue is then exactly 1; it
        // reaches 0 at 255.
        Color.B = (255.0f - H) / 84.0f;
    }
    const float S = float(Saturation) / 255.0f;
    // Each channel moves towards 1 by S before it is dimmed: hue 0 with saturation 51 has S = 0.2
    // and gives (1, 0.2, 0.2) times K.
    Color.R = (Color.R + (1.0f - Color.R) * S) * K;
    Color.G = (Color.G + (1.0f - Color.G) * S) * K;
    Color.B = (Color.B + (1.0f - Color.B) * S) * K;
    Color.A = 1.0f;
    return Color;
}
