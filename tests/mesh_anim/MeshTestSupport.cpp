/*
 * Sets up the environment the mesh tests run in and makes the geometry they feed on. The fixture
 * redirects the global log outputs, registers names and classes and starts the object system
 * before each test, then undoes the redirection and shuts the system down afterwards. Meshes can
 * only be made between those two steps. Triangle builders return plain lists, which AddTriangles
 * appends to a mesh for its build, and Save and Load pass a mesh through a byte array using the
 * fixture's Table.
 */
#include "MeshTestSupport.h"

#include "core/CompactIndex.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/render/RenderResource.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/materials/Material.h"

#include <cmath>
#include <random>

// ---------------------------------------------------------------------------
// Captured log lines.

bool FCapturingLog::Contains(const std::u16string& Part) const
{
    // Looks within single lines, so text split over two log lines isn't found. An empty Part
    // matches as soon as there is one line.
    for (const std::u16string& Line : Lines)
        if (Line.find(Part) != std::u16string::npos)
            return true;
    return false;
}

std::u16string Str(const FString& Text)
{
    return Text.CharsOrEmpty();
}

// ---------------------------------------------------------------------------
// Fixture.

void MeshAnimTest::SetUp()
{
    // The names outlive TearDown, so they are registered only by the first test in the process.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    SavedLog = GLogOutput;
    SavedWarning = GWarningOutput;
    // Redirected before the registrations, so that messages from the start of the object system
    // are captured too.
    GLogOutput = &Log;
    GWarningOutput = &Log;
    RegisterCorePackage();
    RegisterMeshLibraryClasses();
    InitObjectSystem(u"");
    // Each test starts counting cache ids from 0, whatever ran before it.
    SetRenderCacheIdCounter(0);
}

void MeshAnimTest::TearDown()
{
    // The render state is reset while the object system still exists. The logs come back last, so
    // messages from the shutdown still reach Log.
    ResetRenderBaseState();
    ShutdownObjectSystem();
    GLogOutput = SavedLog;
    GWarningOutput = SavedWarning;
}

UStaticMesh* MeshAnimTest::MakeMesh(int32_t Materials)
{
    auto* Mesh =
        static_cast<UStaticMesh*>(UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Mesh);
    for (int32_t I = 0; I < Materials; ++I)
    {
        // Each slot gets a material object of its own with collision on. A triangle's
        // MaterialIndex should lie from 0 to Materials - 1 to find one.
        FStaticMeshMaterial Entry;
        Entry.Material = MakeMaterialObject();
        Entry.EnableCollision = 1;
        Mesh->Materials.AddItem(Entry);
    }
    return Mesh;
}

UObject* MeshAnimTest::MakeMaterialObject()
{
    return UObject::MakeObject(UConstantColor::StaticClass(), GetTransientPackage(), FName(), 0);
}

TArray<uint8_t> MeshAnimTest::Save(UStaticMesh* Mesh, int32_t Version)
{
    TArray<uint8_t> Bytes;
    FTableWriter Writer(Bytes, Table, Version);
    Mesh->SerializeContents(Writer);
    EXPECT_EQ(Writer.Error, 0);
    return Bytes;
}

UStaticMesh* MeshAnimTest::Load(const TArray<uint8_t>& Bytes, int32_t& Error, int32_t Version)
{
    // Starts without materials, so those found after loading come from the stream. The error is
    // handed out instead of checked, which lets a test load broken data.
    UStaticMesh* Mesh = MakeMesh(0);
    FTableReader Reader(Bytes, Table, Version);
    Mesh->SerializeContents(Reader);
    Error = Reader.Error;
    return Mesh;
}

// ---------------------------------------------------------------------------
// Triangles.

FStaticMeshSourceTriangle MakeTriangle(const FVector& A, const FVector& B, const FVector& C, int32_t Material)
{
    FStaticMeshSourceTriangle Triangle;
    Triangle.Vertices[0] = A;
    Triangle.Vertices[1] = B;
    Triangle.Vertices[2] = C;
    for (int32_t K = 0; K < 3; ++K)
    {
        Triangle.Colors[K] = FColor(255, 255, 255, 255);
        // The texture repeats every 64 units in X and Y: a corner at X = 32 gets U = 0.5. Z plays
        // no part, so upright triangles get stretched coordinates.
        Triangle.UVs[K][0] = FMeshUV{Triangle.Vertices[K].X / 64.0f, Triangle.Vertices[K].Y / 64.0f};
    }
    Triangle.NumUVs = 1;
    Triangle.MaterialIndex = Material;
    Triangle.SmoothingMask = 1;
    return Triangle;
}

std::vector<FStaticMeshSourceTriangle> MakeTerrain(int32_t Cells, float Size, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Height(-0.15f * Size, 0.15f * Size);
    // Cells + 1 points on each side: 2 cells need 9 heights and give 8 triangles. Neighbouring
    // cells read the same heights, so the surface has no gaps.
    std::vector<float> Heights(size_t((Cells + 1) * (Cells + 1)));
    for (float& H : Heights)
        H = Height(Random);
    auto Point = [&](int32_t X, int32_t Y)
    { return FVector(X * Size, Y * Size, Heights[size_t(Y * (Cells + 1) + X)]); };
    std::vector<FStaticMeshSourceTriangle> Triangles;
    for (int32_t Y = 0; Y < Cells; ++Y)
        for (int32_t X = 0; X < Cells; ++X)
        {
            // Facing up: (C - A) x (B - A) points along +Z for these orders.
            Triangles.push_back(MakeTriangle(Point(X, Y), Point(X, Y + 1), Point(X + 1, Y)));
            Triangles.push_back(MakeTriangle(Point(X + 1, Y), Point(X, Y + 1), Point(X + 1, Y + 1)));
        }
    return Triangles;
}

float SegmentCrossing(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& Start,
                      const FVector& End)
{
    const FVector Segment = End - Start;
    // Only P1 - P0 is normalized, so M is not a unit vector; its length cancels out in T. Falling
    // from z = 10 to z = -10 through a triangle at z = 0 gives T = 0.5.
    const FVector M = (P2 - P0) ^ (P1 - P0).NormalOrZero();
    const float Denominator = M | Segment;
    // Zero for a segment parallel to the plane and for a triangle without area. The answer -1
    // can't be mistaken for a hit, as those lie from 0 to 1.
    if (Denominator == 0.0f)
        return -1.0f;
    const float T = (M | (P0 - Start)) / Denominator;
    if (T < 0.0f || T > 1.0f)
        return -1.0f;
    const FVector X = Start + Segment * T;
    const FVector* Edges[3][2] = {{&P0, &P1}, {&P1, &P2}, {&P2, &P0}};
    // The point must lie strictly inside all three edges; one exactly on an edge counts as a miss.
    for (const auto& Edge : Edges)
        if ((((M ^ (*Edge[1] - *Edge[0])).NormalOrZero()) | (X - *Edge[0])) >= 0.0f)
            return -1.0f;
    return T;
}

std::vector<FStaticMeshSourceTriangle> MakeBoxTriangles(const FVector& Min, const FVector& Max)
{
    // The index bits pick the maximum: bit 0 for X, bit 1 for Y, bit 2 for Z. Corner 5 is thus
    // (Max.X, Min.Y, Max.Z).
    auto Corner = [&](int32_t I)
    { return FVector(I & 1 ? Max.X : Min.X, I & 2 ? Max.Y : Min.Y, I & 4 ? Max.Z : Min.Z); };
    // Each face's corners counter-clockwise seen from outside, as quads.
    static constexpr int32_t Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<FStaticMeshSourceTriangle> Triangles;
    for (const auto& Quad : Quads)
    {
        // The last two corners are swapped because MakeTriangle's order faces along (C - A) x (B -
        // A); the counter-clockwise quads would otherwise face inwards.
        Triangles.push_back(MakeTriangle(Corner(Quad[0]), Corner(Quad[2]), Corner(Quad[1])));
        Triangles.push_back(MakeTriangle(Corner(Quad[0]), Corner(Quad[3]), Corner(Quad[2])));
    }
    return Triangles;
}

void AddTriangles(UStaticMesh* Mesh, const std::vector<FStaticMeshSourceTriangle>& Triangles, bool Collision)
{
    // The cast gives both branches one type, so Target refers to the mesh's own array and not to a
    // copy.
    TArray<FStaticMeshSourceTriangle>& Target =
        Collision ? static_cast<TArray<FStaticMeshSourceTriangle>&>(Mesh->CollisionSourceTriangles)
                  : Mesh->SourceTriangles;
    for (const FStaticMeshSourceTriangle& Triangle : Triangles)
        Target.AddItem(Triangle);
}
