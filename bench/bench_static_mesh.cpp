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
#include <random>
#include <vector>

#if MG_BENCH_BULLET
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace
{
struct FRay
{
    FVector Start;
    FVector End;
};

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

void AddCrate(std::vector<FStaticMeshSourceTriangle>& Out, const FVector& Min, const FVector& Max)
{
    auto Corner = [&](int32_t I)
    { return FVector(I & 1 ? Max.X : Min.X, I & 2 ? Max.Y : Min.Y, I & 4 ? Max.Z : Min.Z); };
    static constexpr int32_t Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& Q : Quads)
    {
        Out.push_back(Triangle(Corner(Q[0]), Corner(Q[2]), Corner(Q[1])));
        Out.push_back(Triangle(Corner(Q[0]), Corner(Q[3]), Corner(Q[2])));
    }
}

std::vector<FStaticMeshSourceTriangle> Town()
{
    std::vector<FStaticMeshSourceTriangle> Out;
    for (int32_t Y = 0; Y < 29; ++Y)
        for (int32_t X = 0; X < 29; ++X)
            AddCrate(Out, FVector(X * 100.0f, Y * 100.0f, 0), FVector(X * 100.0f + 60, Y * 100.0f + 60, 80));
    return Out;
}

class FMeshes
{
public:
    static FMeshes& Get()
    {
        static FMeshes Instance;
        return Instance;
    }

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

private:
    FMeshes()
    {
        RegisterBuiltInNames();
        RegisterCorePackage();
        RegisterMeshLibraryClasses();
        InitObjectSystem(u"");
        Mesh = NewMesh();
        for (const FStaticMeshSourceTriangle& T : Town())
            Mesh->SourceTriangles.AddItem(T);
        if (!Mesh->Build())
            std::abort();
        const FCollisionSetView Set = GetQuerySet(*Mesh);
        for (int32_t F = 0; F < Set.NumFaces; ++F)
            for (int32_t K = 0; K < 3; ++K)
                Corners.push_back(Set.Vertices[Set.Faces[F].Indices[K]].Position);
        // Rays from above the town at slants, and level rays between the crates.
        std::mt19937 Random(17);
        std::uniform_real_distribution<float> Across(-100.0f, 2900.0f), Height(10.0f, 70.0f);
        for (int32_t I = 0; I < 4096; ++I)
        {
            if (I % 4 == 3)
            {
                const float H = Height(Random);
                Rays.push_back({FVector(Across(Random), -200.0f, H), FVector(Across(Random), 3100.0f, H)});
                continue;
            }
            const FVector Start(Across(Random), Across(Random), 400.0f);
            Rays.push_back({Start, FVector(Start.X + Across(Random) * 0.1f, Start.Y + Across(Random) * 0.1f, -50.0f)});
        }
        for (int32_t I = 0; I < 4096; ++I)
        {
            const float X = Across(Random), Y = Across(Random);
            // Every third point sits on a crate's wall, the others anywhere.
            Points.push_back(I % 3 ? FVector(X, Y, Height(Random))
                                   : FVector(std::floor(X / 100.0f) * 100.0f, Y, 40.0f));
        }
    }
};

// Times one check per item; Check answers whether the item's check hit.
template <typename FItem, typename FCheck>
void TimeChecks(benchmark::State& State, const std::vector<FItem>& Items, FCheck&& Check)
{
    size_t Hits = 0;
    for (auto _ : State)
        for (const FItem& Item : Items)
            Hits += Check(Item) ? 1 : 0;
    benchmark::DoNotOptimize(Hits);
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Items.size()));
    State.counters["hits"] = double(Hits) / double(State.iterations());
}

void RaysOurs(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   FCheckHit Hit;
                   return M.Mesh->CollideLine(Hit, nullptr, Ray.End, Ray.Start, FVector(), 0, 0) == 0;
               });
    State.counters["nodes"] = double(GetQuerySet(*M.Mesh).NumNodes);
}

const FVector CylinderExtent(8.0f, 8.0f, 30.0f);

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

void RaysBrute(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   const FVector Segment = Ray.End - Ray.Start;
                   float Best = 2.0f;
                   for (size_t F = 0; F < M.Corners.size(); F += 3)
                   {
                       const FVector &P0 = M.Corners[F], &P1 = M.Corners[F + 1], &P2 = M.Corners[F + 2];
                       const FVector N = (P2 - P0) ^ (P1 - P0).NormalOrZero();
                       const float Denominator = N | Segment;
                       if (Denominator == 0.0f)
                           continue;
                       const float T = (N | (P0 - Ray.Start)) / Denominator;
                       if (T < 0.0f || T > 1.0f || T >= Best)
                           continue;
                       const FVector X = Ray.Start + Segment * T;
                       if ((((N ^ (P1 - P0))) | (X - P0)) < 0.0f && (((N ^ (P2 - P1))) | (X - P1)) < 0.0f &&
                           (((N ^ (P0 - P2))) | (X - P2)) < 0.0f)
                           Best = T;
                   }
                   return Best <= 1.0f;
               });
}

#if MG_BENCH_BULLET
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

void RaysBullet(benchmark::State& State)
{
    FMeshes& M = FMeshes::Get();
    std::vector<btScalar> Vertices;
    std::vector<int> Indices;
    for (const FVector& C : M.Corners)
    {
        Indices.push_back(int(Vertices.size() / 3));
        Vertices.insert(Vertices.end(), {btScalar(C.X), btScalar(C.Y), btScalar(C.Z)});
    }
    btTriangleIndexVertexArray Array(int(Indices.size() / 3), Indices.data(), 3 * sizeof(int), int(Vertices.size() / 3),
                                     Vertices.data(), 3 * sizeof(btScalar));
    btBvhTriangleMeshShape Shape(&Array, true);
    TimeChecks(State, M.Rays,
               [&](const FRay& Ray)
               {
                   const btVector3 From(Ray.Start.X, Ray.Start.Y, Ray.Start.Z), To(Ray.End.X, Ray.End.Y, Ray.End.Z);
                   FClosest Callback(From, To);
                   Shape.performRaycast(&Callback, From, To);
                   return Callback.m_hitFraction < 1.0f;
               });
}
BENCHMARK(RaysBullet)->Name("Rays/Bullet")->Unit(benchmark::kMillisecond);
#endif

// Builds a fresh mesh of the source triangles per iteration (only the build is timed).
bool TimeBuilds(benchmark::State& State, const std::vector<FStaticMeshSourceTriangle>& Source)
{
    FMeshes& M = FMeshes::Get();
    bool Built = true;
    for (auto _ : State)
    {
        State.PauseTiming();
        UStaticMesh* Mesh = M.NewMesh();
        for (const FStaticMeshSourceTriangle& T : Source)
            Mesh->SourceTriangles.AddItem(T);
        State.ResumeTiming();
        Built = Mesh->Build();
        State.PauseTiming();
        delete Mesh;
        State.ResumeTiming();
    }
    return Built;
}

void BuildTown(benchmark::State& State)
{
    State.counters["built"] = TimeBuilds(State, Town()) ? 1.0 : 0.0;
}

void Build100k(benchmark::State& State)
{
    std::vector<FStaticMeshSourceTriangle> Source;
    for (int32_t I = 0; Source.size() < 100000; ++I)
        AddCrate(Source, FVector(float(I % 100) * 100.0f, float(I / 100) * 100.0f, 0),
                 FVector(float(I % 100) * 100.0f + 60, float(I / 100) * 100.0f + 60, 80));
    Source.resize(100000);
    State.counters["built"] = TimeBuilds(State, Source) ? 1.0 : 0.0;
}
} // namespace

BENCHMARK(RaysOurs)->Name("Rays/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SweepsOurs)->Name("Sweeps/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PointsOurs)->Name("Points/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RaysBrute)->Name("Rays/Brute")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTown)->Name("Build/Town")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Build100k)->Name("Build/100k")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
