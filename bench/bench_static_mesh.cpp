// Static mesh line checks and builds.
//
//   Rays/Ours:   UStaticMesh::CollideLine (zero extent) on a mesh of 10,092
//                triangles (a town of 841 closed crates on a grid), walking
//                the mesh's collision tree.
//   Rays/Brute:  the same triangle test over every triangle of the mesh,
//                keeping the earliest hit.
//   Sweeps/Ours: UStaticMesh::CollideLine of an 8 x 30 cylinder along the
//                same rays, walking the tree for the swept cylinder.
//   Points/Ours: UStaticMesh::CollidePoint of the same cylinder at points
//                spread over the town, a third of them in a crate's wall.
//   Rays/Bullet: btBvhTriangleMeshShape::performRaycast on the same
//                triangles and rays, keeping the closest hit.
//   Scene/<kind>/...: rays (Ours, Bullet) and sweeps (Ours with the 8 x 30
//                cylinder, Bullet's convexSweepTest with a capsule of the
//                same radius and height) on scenes unlike the crate grid: a
//                terrain heightfield of 3,528 triangles with gentle slopes, a
//                city of 784 boxes turned at random yaws (9,408 triangles)
//                and a cave of long thin triangles.
//   Build/Terrain/N: UStaticMesh::Build of an N x N heightfield (6,050 to
//                24,200 triangles), with the nodes its tree needs.
//   Build/Town:  UStaticMesh::Build of the town's source triangles.
//   Build/100k:  UStaticMesh::Build of 100,000 triangles (more than a
//                collision tree can index: refused).
//
// Figures are rays per second (items/s) and milliseconds per build. Bullet
// (libbullet-dev) is optional: without it its row is left out.

#include "core/Names.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <random>
#include <vector>

#if MG_BENCH_BULLET
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace
{
// A finite segment, so a hit time is a fraction from 0 at Start to 1 at End. CollideLine takes End
// before Start.
struct FRay
{
    FVector Start;
    FVector End;
};

// Keeps the corner order it is given, so the caller decides which way the triangle faces. Colours,
// UV count and smoothing mask are the same for all the test geometry.
FStaticMeshSourceTriangle Triangle(const FVector& A, const FVector& B, const FVector& C)
{
    FStaticMeshSourceTriangle T;
    T.Vertices[0] = A;
    T.Vertices[1] = B;
    T.Vertices[2] = C;
    for (FColor& Color : T.Colors)
        Color = FColor(255, 255, 255, 255);
    T.NumUVs = 1;
    T.SmoothingMask = 1;
    return T;
}

// Appends 12 triangles, two per side. Their corner order makes (P2 - P0) ^ (P1 - P0), the normal
// RaysBrute computes, point out of the box.
void AddCrate(std::vector<FStaticMeshSourceTriangle>& Out, const FVector& Min, const FVector& Max)
{
    // Bits 0, 1 and 2 of the index choose Max over Min for X, Y and Z: corner 5 is (Max.X, Min.Y,
    // Max.Z).
    auto Corner = [&](int32_t I)
    { return FVector(I & 1 ? Max.X : Min.X, I & 2 ? Max.Y : Min.Y, I & 4 ? Max.Z : Min.Z); };
    static constexpr int32_t Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& Q : Quads)
    {
        // Both halves share the diagonal from Q[0] to Q[2] and swap the table's order, which gives
        // the outward facing. Reordering one of them would turn half a side inward.
        Out.push_back(Triangle(Corner(Q[0]), Corner(Q[2]), Corner(Q[1])));
        Out.push_back(Triangle(Corner(Q[0]), Corner(Q[3]), Corner(Q[2])));
    }
}

// Crates 60 wide stand every 100 units, leaving gaps of 40 for the level rays. The town ends at 28
// * 100 + 60 = 2,860 in X and Y and is 80 high.
std::vector<FStaticMeshSourceTriangle> Town()
{
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < 29; ++Y)
        for (int32_t X = 0; X < 29; ++X)
            AddCrate(Out, FVector(X * 100.0f, Y * 100.0f, 0), FVector(X * 100.0f + 60, Y * 100.0f + 60, 80));
    return Out;
}

// A heightfield of Cells x Cells squares of 60 units, two triangles each,
// rolling gently (slopes under about 20 degrees).
std::vector<FStaticMeshSourceTriangle> Terrain(int32_t Cells)
{
    // A pure function of the grid position, so neighbouring squares get identical corners and the
    // surface has no cracks. Heights stay within 40 + 15 = 55 units of zero.
    auto Height = [](int32_t X, int32_t Y)
    { return 40.0f * std::sin(float(X) * 0.21f) * std::cos(float(Y) * 0.17f) + 15.0f * std::sin(float(X + 2 * Y) * 0.5f); };
    auto P = [&](int32_t X, int32_t Y) { return FVector(float(X) * 60.0f, float(Y) * 60.0f, Height(X, Y)); };
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < Cells; ++Y)
        for (int32_t X = 0; X < Cells; ++X)
        {
            Out.push_back(Triangle(P(X, Y), P(X + 1, Y + 1), P(X + 1, Y)));
            Out.push_back(Triangle(P(X, Y), P(X, Y + 1), P(X + 1, Y + 1)));
        }
    return Out;
}

// 28 x 28 boxes of varied size and height, each turned by a random yaw.
std::vector<FStaticMeshSourceTriangle> City()
{
    // A fixed seed keeps the city the same from run to run. The three distributions share this
    // generator, so changing the order of the draws below changes the boxes.
    std::mt19937 Random(5);
    std::uniform_real_distribution<float> Yaw(0.0f, 6.2831853f), Size(20.0f, 40.0f), Tall(60.0f, 300.0f);
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < 28; ++Y)
        for (int32_t X = 0; X < 28; ++X)
        {
            std::vector<FStaticMeshSourceTriangle> Box;
            const float Half = Size(Random);
            // The box is built around the origin so that the yaw turns it about its own middle;
            // only then is it moved to its place.
            AddCrate(Box, FVector(-Half, -Half, 0), FVector(Half, Half, Tall(Random)));
            const float Angle = Yaw(Random), C = std::cos(Angle), S = std::sin(Angle);
            const FVector Centre(float(X) * 100.0f + 50.0f, float(Y) * 100.0f + 50.0f, 0.0f);
            for (FStaticMeshSourceTriangle& T : Box)
            {
                // Turns X and Y by the yaw and leaves Z alone: at 45 degrees the corner (40, 40)
                // goes to (0, 56.6) before the centre is added. As that exceeds half the 100-unit
                // spacing, large neighbours can overlap. A rotation keeps the corner order, so the
                // sides still face out.
                for (FVector& V : T.Vertices)
                    V = Centre + FVector(V.X * C - V.Y * S, V.X * S + V.Y * C, V.Z);
                Out.push_back(T);
            }
        }
    return Out;
}

// A tube of 48 x 64 long thin quads (each 3,000 units along, 12 around the
// ring of radius 300) wound along a gentle bend: a cave's walls.
std::vector<FStaticMeshSourceTriangle> Cave()
{
    constexpr int32_t Around = 48, Along = 64;
    // Ring J lies at X = J * 3000 / 64 * 16 = J * 750, so the tube is 48,000 long, the length
    // MakeScene spreads its ray starts over. The radius runs from 260 to 340 and the middle line
    // swings 200 to either side in Y.
    auto P = [](int32_t I, int32_t J)
    {
        const float A = float(I) * 6.2831853f / float(Around);
        const float Bend = 200.0f * std::sin(float(J) * 0.1f);
        const float R = 300.0f + 40.0f * std::sin(float(I * 3 + J));
        return FVector(float(J) * 3000.0f / float(Along) * 16.0f, Bend + R * std::cos(A), R * std::sin(A));
    };
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t J = 0; J < Along; ++J)
        for (int32_t I = 0; I < Around; ++I)
        {
            // The wrap makes the last quad reuse the vertices of column 0. Calling P with 48 would
            // give the same angle but another radius, since R depends on I * 3 + J, and leave a
            // slit along the tube.
            const int32_t Next = (I + 1) % Around;
            // This corner order turns the walls towards the inside of the tube, where the rays
            // start.
            Out.push_back(Triangle(P(I, J), P(Next, J), P(Next, J + 1)));
            Out.push_back(Triangle(P(I, J), P(Next, J + 1), P(I, J + 1)));
        }
    return Out;
}

// The values index FMeshes::Scenes, which has room for three, so a new scene needs a larger array
// and a branch in MakeScene.
enum class EScene
{
    Terrain,
    City,
    Cave,
};

// One scene's built mesh with the rays shot at it. Corners holds three positions per collision
// triangle for the Bullet rows; Mesh is a plain pointer that the scene does not delete.
struct FScene
{
    UStaticMesh* Mesh = nullptr;
    std::vector<FRay> Rays;
    std::vector<FVector> Corners;
};

// Shared fixtures for the benchmarks: the town is made in the constructor, each further scene on
// first request. All are kept until the process ends, so repeated calls of a benchmark reuse the
// same meshes and rays.
class FMeshes
{
public:
    static FMeshes& Get()
    {
        // Constructed on first use, inside the first benchmark that asks for it and before its
        // timed loop, so registering benchmarks builds nothing.
        static FMeshes Instance;
        return Instance;
    }

    // Gives an empty mesh with one default material slot. The caller adds SourceTriangles and
    // calls Build before checking anything against it.
    UStaticMesh* NewMesh()
    {
        auto* Mesh = static_cast<UStaticMesh*>(
            UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        FStaticMeshMaterial Slot;
        Mesh->Materials.AddItem(Slot);
        return Mesh;
    }

    UStaticMesh* Mesh = nullptr;
    std::vector<FRay> Rays;
    std::vector<FVector> Points;
    std::vector<FVector> Corners; // three per triangle of the query set

    // Builds the scene on the first call and returns the stored one afterwards. The reference
    // stays good because each scene has its own allocation, which is never replaced.
    const FScene& Scene(EScene Kind)
    {
        std::unique_ptr<FScene>& Slot = Scenes[int32_t(Kind)];
        if (!Slot)
            Slot = MakeScene(Kind);
        return *Slot;
    }

private:
    FMeshes()
    {
        // Names and classes are registered and the object system is started before NewMesh, which
        // needs the mesh class and the transient package.
        RegisterBuiltInNames();
        RegisterCorePackage();
        RegisterMeshLibraryClasses();
        InitObjectSystem(u"");
        Mesh = NewMesh();
        for (const FStaticMeshSourceTriangle& T : Town())
            Mesh->SourceTriangles.AddItem(T);
        // Every query row depends on this mesh, so a refused build ends the run instead of timing
        // checks against an empty tree.
        if (!Mesh->Build())
            std::abort();
        // Corners come from the built collision set, not from the source triangles, so the
        // brute-force and Bullet rows test exactly the faces the tree indexes.
        const FCollisionSetView Set = GetQuerySet(*Mesh);
        for (int32_t F = 0; F < Set.NumFaces; ++F)
            for (int32_t K = 0; K < 3; ++K)
                Corners.push_back(Set.Vertices[Set.Faces[F].Indices[K]].Position);
        // Rays from above the town at slants, and level rays between the crates.
        std::mt19937 Random(17);
        // Across reaches 100 units before the town and 40 past its end, so some rays and points
        // miss everything. Height stays below the 80-unit crate tops.
        std::uniform_real_distribution<float> Across(-100.0f, 2900.0f), Height(10.0f, 70.0f);
        for (int32_t I = 0; I < 4096; ++I)
        {
            // One ray in four is level and crosses the whole town in Y, which makes the tree walk
            // long; the other three come down from above.
            if (I % 4 == 3)
            {
                const float H = Height(Random);
                Rays.push_back({FVector(Across(Random), -200.0f, H), FVector(Across(Random), 3100.0f, H)});
                continue;
            }
            const FVector Start(Across(Random), Across(Random), 400.0f);
            // The end is shifted by -10 to 290 units in X and Y while the ray falls from 400 to
            // -50, so it passes through the full height of the crates.
            Rays.push_back({Start, FVector(Start.X + Across(Random) * 0.1f, Start.Y + Across(Random) * 0.1f, -50.0f)});
        }
        for (int32_t I = 0; I < 4096; ++I)
        {
            // For the wall points X is rounded down to a multiple of 100, where a crate's low X
            // side lies: 250 becomes 200. Y stays as drawn.
            const float X = Across(Random), Y = Across(Random);
            // Every third point sits on a crate's wall, the others anywhere.
            Points.push_back(I % 3 ? FVector(X, Y, Height(Random))
                                   : FVector(std::floor(X / 100.0f) * 100.0f, Y, 40.0f));
        }
    }

    std::unique_ptr<FScene> Scenes[3];

    // Makes the mesh, its corner list and 4,096 rays for one scene. The ray ranges are tied to the
    // sizes in Terrain, City and Cave, so they have to change together.
    std::unique_ptr<FScene> MakeScene(EScene Kind)
    {
        auto Scene = std::make_unique<FScene>();
        Scene->Mesh = NewMesh();
        // 42 cells of 60 units make the terrain 2,520 units wide, the figure used for its rays
        // below.
        const std::vector<FStaticMeshSourceTriangle> Source =
            Kind == EScene::Terrain ? Terrain(42) : Kind == EScene::City ? City() : Cave();
        for (const FStaticMeshSourceTriangle& T : Source)
            Scene->Mesh->SourceTriangles.AddItem(T);
        if (!Scene->Mesh->Build())
            std::abort();
        const FCollisionSetView Set = GetQuerySet(*Scene->Mesh);
        for (int32_t F = 0; F < Set.NumFaces; ++F)
            for (int32_t K = 0; K < 3; ++K)
                Scene->Corners.push_back(Set.Vertices[Set.Faces[F].Indices[K]].Position);
        std::mt19937 Random(23);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        for (int32_t I = 0; I < 4096; ++I)
        {
            // All four numbers are drawn for every ray, used or not, so each ray takes the same
            // share of the sequence whichever branch it goes through.
            const float U = Unit(Random), V = Unit(Random), W = Unit(Random), Z = Unit(Random);
            // In the city, odd rays run from X = -100 to 2,900, beyond both edges of its 2,800
            // units, at heights of 30 to 230. Even ones go from 400 down to -10, below the boxes'
            // base.
            if (Kind == EScene::Terrain)
            {
                // Shots down at slants and level shots skimming the hills.
                const FVector Start(U * 2520.0f, V * 2520.0f, 300.0f);
                // The level shots pass at height 20, within the hills' range of -55 to 55, and
                // start and end outside the field. The slanted ones drop from 300 to -100, under
                // the lowest ground, so they cross the surface unless they leave the field
                // sideways first.
                if (I % 4 == 3)
                    Scene->Rays.push_back({FVector(U * 2520.0f, -100.0f, 20.0f), FVector(W * 2520.0f, 2620.0f, 20.0f)});
                else
                    Scene->Rays.push_back({Start, Start + FVector((W - 0.5f) * 600.0f, (Z - 0.5f) * 600.0f, -400.0f)});
            }
            else if (Kind == EScene::City)
            {
                // Street-level shots across the city and shots down from above.
                if (I % 2)
                    Scene->Rays.push_back({FVector(-100.0f, U * 2800.0f, 30.0f + V * 200.0f),
                                           FVector(2900.0f, W * 2800.0f, 30.0f + Z * 200.0f)});
                else
                    Scene->Rays.push_back({FVector(U * 2800.0f, V * 2800.0f, 400.0f),
                                           FVector(W * 2800.0f, Z * 2800.0f, -10.0f)});
            }
            else
            {
                // Shots from the tube's middle line out to its walls, and along it.
                const float X = U * 48000.0f;
                // Repeats the bend from Cave with J = X / 750, so the start lies on the tube's
                // middle line: X = 7,500 is ring 10, where Y = 200 * sin(1), about 168.
                const FVector Start(X, 200.0f * std::sin(X / 750.0f * 0.1f), 0.0f);
                // Every fourth ray runs up to 3,000 units along X, four rings at most. The others
                // reach up to 450 sideways and up or down against a wall 260 to 340 away, so some
                // hit and some stop short.
                if (I % 4 == 3)
                    Scene->Rays.push_back({Start, Start + FVector(6000.0f * (V - 0.5f), 0.0f, 50.0f * (W - 0.5f))});
                else
                    Scene->Rays.push_back({Start, Start + FVector((V - 0.5f) * 400.0f, (W - 0.5f) * 900.0f, (Z - 0.5f) * 900.0f)});
            }
        }
        return Scene;
    }
};

// Times one check per item; Check answers whether the item's check hit.
template <typename FItem, typename FCheck>
void TimeChecks(benchmark::State& State, const std::vector<FItem>& Items, FCheck&& Check)
{
    // One iteration runs the whole list, so the item rate is checks per second, not passes per
    // second. The sum also makes each result count for something; without it the compiler could
    // drop checks it can see through.
    size_t Hits = 0;
    for (auto _ : State)
        for (const FItem& Item : Items)
            Hits += Check(Item) ? 1 : 0;
    benchmark::DoNotOptimize(Hits);
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Items.size()));
    // Hits per pass: 6,000 hits over 3 passes show as 2,000. Rows that use the same rays can be
    // compared by it, to see whether they agree on what is hit.
    State.counters["hits"] = double(Hits) / double(State.iterations());
}

void RaysOurs(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   FCheckHit Hit;
                   // Zero means a hit here, hence the comparison. The zero extent makes it a ray,
                   // and a fresh Hit per ray keeps one result from reaching the next check.
                   return M.Mesh->CollideLine(Hit, nullptr, Ray.End, Ray.Start, FVector(), 0, 0) == 0;
               });
    State.counters["nodes"] = double(GetQuerySet(*M.Mesh).NumNodes);
}

// Half sizes: a radius of 8 and 30 units up and down from the centre, 60 high in all.
const FVector CylinderExtent(8.0f, 8.0f, 30.0f);

// Uses the rays of RaysOurs, so the difference between the two rows is the cost of the extent.
void SweepsOurs(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   FCheckHit Hit;
                   return M.Mesh->CollideLine(Hit, nullptr, Ray.End, Ray.Start, CylinderExtent, 0, 0) == 0;
               });
}

void PointsOurs(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Points,
               [&](const FVector& Point)
               {
                   FCheckHit Hit;
                   return M.Mesh->CollidePoint(Hit, nullptr, Point, CylinderExtent, 0) == 0;
               });
}

// The reference without a tree: every ray meets every triangle of the town. It hits triangles from
// either side, as the sign of Denominator is not looked at.
void RaysBrute(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   const FVector Segment = Ray.End - Ray.Start;
                   // Lies outside the valid range of 0 to 1, so a ray without hits still holds 2
                   // at the end and counts as a miss.
                   float Best = 2.0f;
                   for (size_t F = 0; F < M.Corners.size(); F += 3)
                   {
                       const FVector &P0 = M.Corners[F], &P1 = M.Corners[F + 1], &P2 = M.Corners[F + 2];
                       // Only the edge P1 - P0 is normalised, so N has no unit length. That does
                       // no harm: its length cancels in T, and the edge tests use signs alone.
                       const FVector N = (P2 - P0) ^ (P1 - P0).NormalOrZero();
                       const float Denominator = N | Segment;
                       // Zero when the ray runs parallel to the plane or the triangle has no area;
                       // skipping it avoids a division by zero.
                       if (Denominator == 0.0f)
                           continue;
                       // For a crate top at 80 and a ray from 400 to -50 this gives (80 - 400) /
                       // -450, about 0.71.
                       const float T = (N | (P0 - Ray.Start)) / Denominator;
                       // Dropping planes no nearer than the best hit before the edge tests saves
                       // their cost and leaves the earliest hit in Best.
                       if (T < 0.0f || T > 1.0f || T >= Best)
                           continue;
                       const FVector X = Ray.Start + Segment * T;
                       // N ^ edge points away from the triangle, so a point inside gives three
                       // negative results. A point exactly on an edge gives zero and counts as
                       // outside.
                       if ((((N ^ (P1 - P0))) | (X - P0)) < 0.0f && (((N ^ (P2 - P1))) | (X - P1)) < 0.0f &&
                           (((N ^ (P0 - P2))) | (X - P2)) < 0.0f)
                           Best = T;
                   }
                   return Best <= 1.0f;
               });
}

// Kind arrives as the extra argument given in RegisterScenes. Asking for the scene before the
// timed loop keeps its build out of the figures.
void SceneRaysOurs(benchmark::State& State, EScene Kind)
{
    const FScene& S = FMeshes::Get().Scene(Kind);
    TimeChecks(State, S.Rays,
               [&](const FRay& Ray)
               {
                   FCheckHit Hit;
                   return S.Mesh->CollideLine(Hit, nullptr, Ray.End, Ray.Start, FVector(), 0, 0) == 0;
               });
    State.counters["nodes"] = double(GetQuerySet(*S.Mesh).NumNodes);
}

void SceneSweepsOurs(benchmark::State& State, EScene Kind)
{
    const FScene& S = FMeshes::Get().Scene(Kind);
    TimeChecks(State, S.Rays,
               [&](const FRay& Ray)
               {
                   FCheckHit Hit;
                   return S.Mesh->CollideLine(Hit, nullptr, Ray.End, Ray.Start, CylinderExtent, 0, 0) == 0;
               });
}

#if MG_BENCH_BULLET
// Bullet stores the returned fraction as its new limit and ignores triangles beyond it, so
// returning the nearest one so far leaves the closest hit in m_hitFraction.
struct FClosest : btTriangleRaycastCallback
{
    FClosest(const btVector3& From, const btVector3& To) : btTriangleRaycastCallback(From, To) {}
    btScalar reportHit(const btVector3&, btScalar Fraction, int, int) override
    {
        if (Fraction < m_hitFraction)
            m_hitFraction = Fraction;
        return m_hitFraction;
    }
};

// Bullet's triangle-mesh BVH over three corners per triangle.
struct FBulletMesh
{
    // Array points into these two vectors and Shape points to Array. Members are destroyed in
    // reverse order, so this order keeps each one alive as long as something uses it, and the
    // vectors must not grow after the constructor.
    std::vector<btScalar> Vertices;
    std::vector<int> Indices;
    std::unique_ptr<btTriangleIndexVertexArray> Array;
    std::unique_ptr<btBvhTriangleMeshShape> Shape;

    explicit FBulletMesh(const std::vector<FVector>& Corners)
    {
        for (const FVector& C : Corners)
        {
            // Taken before the insert, so it is the index of the vertex about to be added. Corners
            // are not shared between triangles, so the indices simply count up from 0.
            Indices.push_back(int(Vertices.size() / 3));
            Vertices.insert(Vertices.end(), {btScalar(C.X), btScalar(C.Y), btScalar(C.Z)});
        }
        Array = std::make_unique<btTriangleIndexVertexArray>(int(Indices.size() / 3), Indices.data(), 3 * sizeof(int),
                                                             int(Vertices.size() / 3), Vertices.data(),
                                                             3 * sizeof(btScalar));
        Shape = std::make_unique<btBvhTriangleMeshShape>(Array.get(), true);
    }
};

// The BVH is built once, before the timed loop, so only the raycasts count.
void BulletRays(benchmark::State& State, const std::vector<FVector>& Corners, const std::vector<FRay>& Rays)
{
    FBulletMesh Mesh(Corners);
    TimeChecks(State, Rays,
               [&](const FRay& Ray)
               {
                   const btVector3 From(Ray.Start.X, Ray.Start.Y, Ray.Start.Z), To(Ray.End.X, Ray.End.Y, Ray.End.Z);
                   FClosest Callback(From, To);
                   Mesh.Shape->performRaycast(&Callback, From, To);
                   // The fraction starts at 1, so anything lower means that a triangle was hit.
                   return Callback.m_hitFraction < 1.0f;
               });
}

void RaysBullet(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    BulletRays(State, M.Corners, M.Rays);
}
BENCHMARK(RaysBullet)->Name("Rays/Bullet")->Unit(benchmark::kMillisecond);

void SceneRaysBullet(benchmark::State& State, EScene Kind)
{
    const FScene& S = FMeshes::Get().Scene(Kind);
    BulletRays(State, S.Corners, S.Rays);
}

// A world of the one mesh, swept by a Z capsule as tall and wide as the cylinder.
void SceneSweepsBullet(benchmark::State& State, EScene Kind)
{
    const FScene& S = FMeshes::Get().Scene(Kind);
    FBulletMesh Mesh(S.Corners);
    // The world keeps pointers to the configuration, dispatcher and broadphase, so they are
    // declared first and outlive it.
    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher(&Configuration);
    btDbvtBroadphase Broadphase;
    btCollisionWorld World(&Dispatcher, &Broadphase, &Configuration);
    btCollisionObject Object;
    Object.setCollisionShape(Mesh.Shape.get());
    World.addCollisionObject(&Object);
    World.updateAabbs();
    // The constructor takes the length between the cap centres: 2 * (30 - 8) = 44, plus two caps
    // of 8, gives the cylinder's height of 60. The round caps fill less than the cylinder's flat
    // ends, so hit counts can differ a little from the Ours row.
    btCapsuleShapeZ Capsule(CylinderExtent.X, 2.0f * (CylinderExtent.Z - CylinderExtent.X));
    TimeChecks(State, S.Rays,
               [&](const FRay& Ray)
               {
                   const btVector3 From(Ray.Start.X, Ray.Start.Y, Ray.Start.Z), To(Ray.End.X, Ray.End.Y, Ray.End.Z);
                   btTransform A, B;
                   // A default btTransform leaves its values unset, so the rotation has to be made
                   // identity before the origin is filled in.
                   A.setIdentity();
                   B.setIdentity();
                   A.setOrigin(From);
                   B.setOrigin(To);
                   btCollisionWorld::ClosestConvexResultCallback Callback(From, To);
                   World.convexSweepTest(&Capsule, A, B, Callback);
                   return Callback.hasHit();
               });
    // Object is declared after World and so destroyed before it; without this the world's
    // destructor would still reach for it.
    World.removeCollisionObject(&Object);
}
#endif

// Builds a fresh mesh of the source triangles per iteration (only the build is timed).
bool TimeBuilds(benchmark::State& State, const std::vector<FStaticMeshSourceTriangle>& Source)
{
    FMeshes& M = FMeshes::Get();
    bool Built = true;
    int32_t Nodes = 0;
    for (auto _ : State)
    {
        // Making and filling the mesh is kept off the clock, as are reading the node count and
        // deleting the mesh further down.
        State.PauseTiming();
        UStaticMesh* Mesh = M.NewMesh();
        for (const FStaticMeshSourceTriangle& T : Source)
            Mesh->SourceTriangles.AddItem(T);
        State.ResumeTiming();
        Built = Mesh->Build();
        State.PauseTiming();
        Nodes = GetQuerySet(*Mesh).NumNodes;
        delete Mesh;
        // The clock has to be running again when the iteration ends, as the loop itself stops it
        // after the last one.
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(Source.size());
    State.counters["nodes"] = double(Nodes);
    return Built;
}

void BuildTown(benchmark::State& State)
{
    State.counters["built"] = TimeBuilds(State, Town()) ? 1.0 : 0.0;
}

void Build100k(benchmark::State& State)
{
    std::vector<FStaticMeshSourceTriangle> Source;
    // Whole crates are added until the limit is passed: 8,334 of them make 100,008 triangles, and
    // the resize below cuts the last crate to reach exactly 100,000.
    for (int32_t I = 0; Source.size() < 100000; ++I)
        AddCrate(Source, FVector(float(I % 100) * 100.0f, float(I / 100) * 100.0f, 0),
                 FVector(float(I % 100) * 100.0f + 60, float(I / 100) * 100.0f + 60, 80));
    Source.resize(100000);
    State.counters["built"] = TimeBuilds(State, Source) ? 1.0 : 0.0;
}

// Heightfields of the argument's cells squared (two triangles each).
void BuildTerrain(benchmark::State& State)
{
    // The argument is the number of cells per side: 55 gives 55 * 55 * 2 = 6,050 triangles and 110
    // gives 24,200.
    State.counters["built"] = TimeBuilds(State, Terrain(int32_t(State.range(0)))) ? 1.0 : 0.0;
}

// Adds the scene rows at run time, as their names and scene argument come from a table. It has to
// run before the benchmarks are started.
void RegisterScenes()
{
    const std::pair<EScene, const char*> Kinds[] = {
        {EScene::Terrain, "Terrain"}, {EScene::City, "City"}, {EScene::Cave, "Cave"}};
    for (const auto& [Kind, Name] : Kinds)
    {
        const std::string Prefix = std::string("Scene/") + Name;
        benchmark::RegisterBenchmark((Prefix + "/Rays/Ours").c_str(), SceneRaysOurs, Kind)
            ->Unit(benchmark::kMillisecond);
#if MG_BENCH_BULLET
        benchmark::RegisterBenchmark((Prefix + "/Rays/Bullet").c_str(), SceneRaysBullet, Kind)
            ->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark((Prefix + "/Sweeps/Ours").c_str(), SceneSweepsOurs, Kind)
            ->Unit(benchmark::kMillisecond);
#if MG_BENCH_BULLET
        benchmark::RegisterBenchmark((Prefix + "/Sweeps/Bullet").c_str(), SceneSweepsBullet, Kind)
            ->Unit(benchmark::kMillisecond);
#endif
    }
}
} // namespace

BENCHMARK(RaysOurs)->Name("Rays/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SweepsOurs)->Name("Sweeps/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PointsOurs)->Name("Points/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RaysBrute)->Name("Rays/Brute")->Unit(benchmark::kMillisecond);
// Builds get a fixed, small number of iterations, because the untimed filling of each mesh would
// otherwise be repeated as often as the library saw fit.
BENCHMARK(BuildTown)->Name("Build/Town")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Build100k)->Name("Build/100k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BuildTerrain)->Name("Build/Terrain")->Arg(55)->Arg(75)->Arg(90)->Arg(100)->Arg(110)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int Argc, char** Argv)
{
    // The scene rows are the reason for a main of its own; the rows above register themselves
    // before main begins.
    RegisterScenes();
    benchmark::Initialize(&Argc, Argv);
    // Ends with an error on a leftover argument, so a misspelt option does not start a full run
    // with default settings.
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
