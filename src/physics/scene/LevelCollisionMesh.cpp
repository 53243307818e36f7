/*
 * Turns a BSP model into welded triangles and cooks them into one SDK mesh. CollectModelPolygons
 * gathers the polygons, AddPolygon welds their corners and fans them, and CookLevelTriangleMesh
 * scales the result to metres for the SDK. Vertices and triangles are found again through flat
 * hash indices that hold only positions in the mesh's own arrays, so an index and its array must
 * grow and be cleared together. The build has to come before the cook, and a cook once begun is
 * not repeated until Reset.
 */
#include "physics/scene/LevelCollisionMesh.h"

#include "engine/model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

float WeldToGrid(float Coordinate)
{
    // Rounds to the nearest 1/64, halves upwards: 0.01 gives floor(0.64 + 0.5) = 1, so 0.015625.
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
    // The slots are indices into the arrays cleared above; left in place they would point past the
    // end.
    WeldIndex.Clear();
    TriangleIndex.Clear();
    // Stream and mesh go together, since either one alone makes CookLevelTriangleMesh return
    // early.
    CookedStream.reset();
    TriangleMesh = nullptr; // ends with the SDK
    SourceModel = nullptr;
}

// Linear probing in a table whose size is a power of two. A result equal to NewIndex tells the
// caller to append its element at exactly that place; until it does, the slot refers to nothing.
template <class FEqual, class FHashOf>
uint32_t FLevelCollisionMesh::FFlatIndex::FindOrAdd(size_t Hash, uint32_t NewIndex, const FEqual& Equal,
                                                    const FHashOf& HashOf)
{
    // At most half the slots are filled, so every probe meets an empty one and ends. With 1024
    // slots the 512th entry still fits and the 513th doubles the table.
    if ((Count + 1) * 2 > Slots.size())
    {
        std::vector<uint32_t> Old = std::move(Slots);
        Slots.assign(std::max<size_t>(1024, Old.size() * 2), Empty);
        const size_t Mask = Slots.size() - 1;
        for (uint32_t Value : Old)
            if (Value != Empty)
            {
                // Only indices are stored, so the hash is computed again from the element. The
                // entries are known to differ, which is why no Equal is needed here.
                size_t At = HashOf(Value) & Mask;
                while (Slots[At] != Empty)
                    At = (At + 1) & Mask;
                Slots[At] = Value;
            }
    }
    const size_t Mask = Slots.size() - 1;
    size_t At = Hash & Mask;
    while (Slots[At] != Empty)
    {
        if (Equal(Slots[At]))
            return Slots[At];
        At = (At + 1) & Mask;
    }
    Slots[At] = NewIndex;
    ++Count;
    return NewIndex;
}

namespace
{
// Spreads a hash over its low bits, which pick the slot.
size_t Spread(uint64_t H)
{
    // Grid coordinates have float patterns whose low bits are mostly zero (1.0 is 0x3F800000), and
    // multiplying keeps those zeros. Without folding the high bits down, such keys would crowd
    // into the same few slots.
    H ^= H >> 33;
    H *= 0xFF51AFD7ED558CCDull;
    H ^= H >> 33;
    return size_t(H);
}

// The corner order counts: {0, 1, 2} and {0, 2, 1} are different keys, so both sides of a
// two-sided polygon can be kept.
size_t MixTriangle(const std::array<uint32_t, 3>& T)
{
    uint64_t H = (uint64_t(T[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(T[1]) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(T[2]) * 0x165667B19E3779F9ull);
    return Spread(H);
}
} // namespace

uint32_t FLevelCollisionMesh::Weld(const FVector& Position)
{
    const FVector Snapped(WeldToGrid(Position.X), WeldToGrid(Position.Y), WeldToGrid(Position.Z));
    const FKeyHash Hash;
    const FKeyEqual Equal;
    // Every stored index is below Next, so getting Next back can only mean a new position.
    // Vertices are thus numbered in the order they first appear.
    const uint32_t Next = uint32_t(Vertices.size());
    const uint32_t Index = WeldIndex.FindOrAdd(
        Spread(Hash(Snapped)), Next, [&](uint32_t V) { return Equal(Vertices[V], Snapped); },
        [&](uint32_t V) { return Spread(Hash(Vertices[V])); });
    if (Index == Next)
        Vertices.push_back(Snapped);
    return Index;
}

namespace
{
FVector UnitOrZero(const FVector& V)
{
    // Vectors shorter than 0.0001 come back unscaled, which avoids dividing by a length near zero.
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
    // The squared cross product of two unit vectors is the squared sine of their angle, so the
    // limit is a sine of 0.0001. Coinciding points give a zero vector and count as collinear.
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
    // Vertex 0 and those from First on remain. Four points on one line end with First = 3, leaving
    // 4 - 3 + 1 = 2, too few for a triangle.
    if (P.size() - First + 1 < 3)
        return;
    std::vector<uint32_t>& I = PolygonScratch;
    I.clear();
    I.push_back(Weld(P[0]));
    for (size_t K = First; K < P.size(); ++K)
        I.push_back(Weld(P[K]));
    const size_t N = I.size();
    const auto Add = [&](uint32_t A, uint32_t B, uint32_t C)
    {
        const std::array<uint32_t, 3> Key{A, B, C};
        const uint32_t Next = uint32_t(Triangles.size());
        // A triangle with the same corners in the same order is dropped, so the first polygon's
        // material and surface stay. The three arrays below grow together, one entry per triangle.
        if (TriangleIndex.FindOrAdd(
                MixTriangle(Key), Next, [&](uint32_t T) { return Triangles[T] == Key; },
                [&](uint32_t T) { return MixTriangle(Triangles[T]); }) != Next)
            return;
        Triangles.push_back(Key);
        TriangleMaterials.push_back(Polygon.Material);
        TriangleSurfaces.push_back(Polygon.SurfaceIndex);
    };
    size_t K = 1;
    while (K < N - 1)
    {
        const FVector D = UnitOrZero(Vertices[I[K + 1]] - Vertices[I[K]]);
        size_t J = K + 1;
        // The floats next to 1 are further off than 1e-8, so only a dot of exactly 1 extends the
        // run. For (0,0), (4,0), (4,2), (4,4), (0,4) the edge through (4,2) becomes one, giving
        // triangles 0-1-3 and 0-3-4 instead of three.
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
            // The sum over all edges is a normal twice the polygon's area long, which does not
            // depend on any single corner being well shaped.
            Newell = Newell + FVector((P.Y - Q.Y) * (P.Z + Q.Z), (P.Z - Q.Z) * (P.X + Q.X), (P.X - Q.X) * (P.Y + Q.Y));
        }
        // Vertex 0 stays first as the fan's centre: 0, 1, 2, 3 becomes 0, 3, 2, 1. An empty
        // polygon sums to zero and never gets here.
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
    // Models are told apart by address alone; one changed in place needs a Reset before it is
    // built again.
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
    // The scale is not compared: the first cook's scale holds until Reset. A stream without a mesh
    // marks a cook that gave nothing, which is not tried again.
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
