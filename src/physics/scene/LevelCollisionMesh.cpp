#include "physics/scene/LevelCollisionMesh.h"

#include "engine/model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

float WeldToGrid(float Coordinate)
{
    return std::floor(Coordinate * 64.0f + 0.5f) / 64.0f;
}

size_t FLevelCollisionMesh::FKeyHash::operator()(const FVector& V) const
{
    uint32_t Bits[3];
    std::memcpy(&Bits[0], &V.X, 4);
    std::memcpy(&Bits[1], &V.Y, 4);
    std::memcpy(&Bits[2], &V.Z, 4);
    // -0 and +0 weld together: they compare equal.
    for (uint32_t& B : Bits)
        if (B == 0x80000000u)
            B = 0;
    return size_t(Bits[0]) * 73856093u ^ size_t(Bits[1]) * 19349663u ^ size_t(Bits[2]) * 83492791u;
}

void FLevelCollisionMesh::Reset()
{
    Vertices.clear();
    Triangles.clear();
    TriangleMaterials.clear();
    TriangleSurfaces.clear();
    WeldIndex.clear();
    TriangleIndex.clear();
    CookedStream.reset();
    TriangleMesh = nullptr; // ends with the SDK
    SourceModel = nullptr;
}

uint32_t FLevelCollisionMesh::Weld(const FVector& Position)
{
    const FVector Snapped(WeldToGrid(Position.X), WeldToGrid(Position.Y), WeldToGrid(Position.Z));
    const auto [It, Added] = WeldIndex.try_emplace(Snapped, uint32_t(Vertices.size()));
    if (Added)
        Vertices.push_back(Snapped);
    return It->second;
}

namespace
{
FVector UnitOrZero(const FVector& V)
{
    const float L2 = V.X * V.X + V.Y * V.Y + V.Z * V.Z;
    if (L2 < 1e-8f)
        return L2 > 0.0f ? V : FVector();
    const float Inv = 1.0f / std::sqrt(L2);
    return FVector(V.X * Inv, V.Y * Inv, V.Z * Inv);
}

FVector Cross(const FVector& A, const FVector& B)
{
    return FVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

float Dot(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

// Vertices 0, I and I + 1 of the polygon lie on one line.
bool IsFanVertexCollinear(const std::vector<FVector>& P, size_t I)
{
    const FVector A = UnitOrZero(P[I + 1] - P[0]);
    const FVector B = UnitOrZero(P[I] - P[I + 1]);
    const FVector C = Cross(A, B);
    return Dot(C, C) < 1e-8f;
}
} // namespace

void FLevelCollisionMesh::AddPolygon(const FLevelPolygon& Polygon)
{
    const std::vector<FVector>& P = Polygon.Vertices;
    if (P.size() < 3)
        return;
    // Leading vertices on the line from vertex 0 are dropped.
    size_t First = 1;
    while (First + 1 < P.size() && IsFanVertexCollinear(P, First))
        ++First;
    if (P.size() - First + 1 < 3)
        return;
    std::vector<uint32_t> I;
    I.push_back(Weld(P[0]));
    for (size_t K = First; K < P.size(); ++K)
        I.push_back(Weld(P[K]));
    const size_t N = I.size();
    const auto Add = [&](uint32_t A, uint32_t B, uint32_t C)
    {
        std::vector<uint32_t>& Same = TriangleIndex[A];
        for (uint32_t T : Same)
            if (Triangles[T][1] == B && Triangles[T][2] == C)
                return;
        Same.push_back(uint32_t(Triangles.size()));
        Triangles.push_back({A, B, C});
        TriangleMaterials.push_back(Polygon.Material);
        TriangleSurfaces.push_back(Polygon.SurfaceIndex);
    };
    size_t K = 1;
    while (K < N - 1)
    {
        const FVector D = UnitOrZero(Vertices[I[K + 1]] - Vertices[I[K]]);
        size_t J = K + 1;
        while (J < N - 1 && std::fabs(Dot(UnitOrZero(Vertices[I[J + 1]] - Vertices[I[J]]), D) - 1.0f) <= 1e-8f)
            ++J;
        Add(I[0], I[K], I[J]);
        if (Polygon.bTwoSided)
            Add(I[0], I[J], I[K]);
        K = J;
    }
}

std::vector<FLevelPolygon> CollectModelPolygons(const UModel& Model)
{
    std::vector<FLevelPolygon> Out;
    for (int32_t N = 0; N < Model.Nodes.Num(); ++N)
    {
        const FModelNode& Node = Model.Nodes[N];
        if (Node.SectionIndex < 0 || Node.SectionIndex >= Model.Sections.Num() || Node.SurfaceIndex < 0 ||
            Node.SurfaceIndex >= Model.Surfaces.Num())
            continue;
        const FModelSurface& Surface = Model.Surfaces[Node.SurfaceIndex];
        if (Surface.SurfaceFlags & 0xC000009u)
            continue;
        const FModelSection& Section = Model.Sections[Node.SectionIndex];
        if (Node.SectionFirstVertex < 0 || Node.SectionFirstVertex + Node.VertexCount > Section.Vertices.Num())
            continue;
        FLevelPolygon Polygon;
        for (int32_t V = 0; V < Node.VertexCount; ++V)
            Polygon.Vertices.push_back(Section.Vertices[Node.SectionFirstVertex + V].Position);
        // The fan's front faces must face the way the surface does.
        FVector Newell;
        for (size_t A = 0; A < Polygon.Vertices.size(); ++A)
        {
            const FVector& P = Polygon.Vertices[A];
            const FVector& Q = Polygon.Vertices[(A + 1) % Polygon.Vertices.size()];
            Newell = Newell + FVector((P.Y - Q.Y) * (P.Z + Q.Z), (P.Z - Q.Z) * (P.X + Q.X), (P.X - Q.X) * (P.Y + Q.Y));
        }
        if (Dot(Newell, FVector(Surface.Plane.X, Surface.Plane.Y, Surface.Plane.Z)) < 0.0f)
            std::reverse(Polygon.Vertices.begin() + 1, Polygon.Vertices.end());
        Polygon.Material = Surface.Material ? Surface.Material : Section.Material;
        Polygon.SurfaceIndex = Node.SurfaceIndex;
        Polygon.bTwoSided = (Surface.SurfaceFlags & 0x100u) != 0;
        Out.push_back(std::move(Polygon));
    }
    return Out;
}

void BuildLevelCollisionMesh(FLevelCollisionMesh& Mesh, const UModel& Model)
{
    if (Mesh.SourceModel == &Model)
        return;
    Mesh.Reset();
    Mesh.SourceModel = &Model;
    for (const FLevelPolygon& Polygon : CollectModelPolygons(Model))
        Mesh.AddPolygon(Polygon);
}

physdk::TriangleMesh* CookLevelTriangleMesh(FLevelCollisionMesh& Mesh, const FVector& Scale, physdk::Sdk& Sdk,
                                            physdk::Cooking& Cooking, uint16_t (*MaterialIndexOf)(UObject*, void*),
                                            void* Context)
{
    if (Mesh.TriangleMesh || Mesh.CookedStream)
        return Mesh.TriangleMesh;
    if (Mesh.Triangles.empty())
        return nullptr;
    std::vector<float> Points;
    Points.reserve(Mesh.Vertices.size() * 3);
    for (const FVector& V : Mesh.Vertices)
        Points.insert(Points.end(), {V.X * Scale.X * 0.01f, V.Y * Scale.Y * 0.01f, V.Z * Scale.Z * 0.01f});
    std::vector<uint16_t> Materials;
    for (UObject* Material : Mesh.TriangleMaterials)
        Materials.push_back(MaterialIndexOf ? MaterialIndexOf(Material, Context) : uint16_t(0));
    physdk::TriangleMeshDesc Desc;
    Desc.NumVertices = uint32_t(Mesh.Vertices.size());
    Desc.NumTriangles = uint32_t(Mesh.Triangles.size());
    Desc.PointStrideBytes = 12;
    // 32-bit indices: a level may have more than 65,535 welded vertices.
    Desc.TriangleStrideBytes = 12;
    Desc.Points = Points.data();
    Desc.Triangles = Mesh.Triangles.data();
    Desc.MaterialIndexStride = 2;
    Desc.MaterialIndices = Materials.data();
    // A mirroring scale turns the triangles over.
    if (Scale.X * Scale.Y * Scale.Z < 0.0f)
        Desc.Flags |= physdk::MF_Flipnormals;
    physdk::CookingParams Params = Cooking.GetParams();
    Params.SkinWidth = 0.0f;
    Cooking.SetParams(Params);
    Mesh.CookedStream = std::make_unique<FCookedMeshStream>();
    Cooking.CookTriangleMesh(Desc, *Mesh.CookedStream);
    if (Mesh.CookedStream->HasData())
        Mesh.TriangleMesh = Sdk.CreateTriangleMesh(*Mesh.CookedStream);
    return Mesh.TriangleMesh;
}
