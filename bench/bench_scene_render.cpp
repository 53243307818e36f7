// The scene renderer's inner loops against plain peers on the same data:
// the zone box test over a million boxes (6- and 31-plane volumes) against
// a GLM loop, and the far-to-near triangle sort of translucent sections
// against std::sort and boost's spreadsort.

#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/ViewCulling.h"
#include "render_base/scene/PlaneVolume.h"

#include <benchmark/benchmark.h>
#include <boost/sort/spreadsort/spreadsort.hpp>
#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Rivals in each group get identical input from fixed seeds. The box tests walk one array kept in
// a function-local static and build their planes from the benchmark argument, so 6 and 31 are
// plane counts that include the far plane. The three sorts take the triangle count as their
// argument and copy the unsorted source into Work inside the timed loop, since sorting works in
// place and a later iteration would otherwise start from sorted data. That copy is part of all
// three times.
constexpr int32_t BoxCount = 1000000;

struct FBoxes
{
    std::vector<FBox> Boxes;
};

const FBoxes& Boxes()
{
    static const FBoxes Data = []
    {
        FBoxes Out;
        std::mt19937 Random(42);
        std::uniform_real_distribution<float> Where(-8000.0f, 8000.0f);
        std::uniform_real_distribution<float> Size(4.0f, 400.0f);
        for (int32_t I = 0; I < BoxCount; ++I)
        {
            // Centres spread over ±8,000 in X and Y but only ±2,000 in Z. E is a half size, so box
            // sides run from 8 to 800 units.
            const FVector C(Where(Random), Where(Random), Where(Random) * 0.25f);
            const FVector E(Size(Random), Size(Random), Size(Random));
            Out.Boxes.push_back(FBox(C - E, C + E));
        }
        return Out;
    }();
    return Data;
}

// A cone of Count planes around +X through the origin, plus a far plane.
FPlaneVolume Volume(int32_t Count)
{
    FPlaneVolume Out;
    // One plane is kept for the far end: a Count of 6 gives five sides 72 degrees apart, and 31
    // gives thirty sides 12 degrees apart.
    const int32_t Sides = Count - 1;
    for (int32_t I = 0; I < Sides; ++I)
    {
        const float A = 6.2831853f * float(I) / float(Sides);
        // Normals point out of the cone, so a point on the +X axis has a negative distance to
        // every side and counts as inside. The ratio 0.6 opens the cone to about 31 degrees from
        // the axis.
        const FVector N = FVector(-0.6f, std::cos(A), std::sin(A)).NormalOrZero();
        Out.AddPlane(FPlane(N, 0.0f));
    }
    Out.AddPlane(FPlane(FVector(1, 0, 0), 6000.0f));
    return Out;
}

void BM_IsBoxVisibleInZone(benchmark::State& State)
{
    const FBoxes& Data = Boxes();
    FPlaneVolume Planes = Volume(int32_t(State.range(0)));
    // Zone points to Link and Link to Planes. All three are locals that must outlive the loop.
    FVolumeLink Link{&Planes, nullptr};
    FZoneVisibility Zone;
    Zone.ViewVolumes = &Link;
    for (auto _ : State)
    {
        int32_t Seen = 0;
        for (const FBox& Box : Data.Boxes)
            Seen += IsBoxVisibleInZone(Box, Zone);
        benchmark::DoNotOptimize(Seen);
    }
    State.SetItemsProcessed(State.iterations() * BoxCount);
}
BENCHMARK(BM_IsBoxVisibleInZone)->Arg(6)->Arg(31)->Unit(benchmark::kMillisecond);

void BM_GlmBoxLoop(benchmark::State& State)
{
    const FBoxes& Data = Boxes();
    const FPlaneVolume Planes = Volume(int32_t(State.range(0)));
    // The planes are converted before timing starts, so the loop pays only for the test itself.
    std::vector<glm::vec4> Glm;
    for (int32_t I = 0; I < Planes.NumPlanes; ++I)
        Glm.emplace_back(Planes.Planes[I].X, Planes.Planes[I].Y, Planes.Planes[I].Z, Planes.Planes[I].W);
    for (auto _ : State)
    {
        int32_t Seen = 0;
        // The same boxes (minimum and maximum corners) as the engine's test reads.
        for (const FBox& Box : Data.Boxes)
        {
            const glm::vec3 Min(Box.Min.X, Box.Min.Y, Box.Min.Z);
            const glm::vec3 Max(Box.Max.X, Box.Max.Y, Box.Max.Z);
            const glm::vec3 C = (Min + Max) * 0.5f;
            const glm::vec3 E = (Max - Min) * 0.5f;
            bool Outside = false;
            for (const glm::vec4& P : Glm)
            {
                const glm::vec3 N(P);
                // The right side is the box's half size projected on the normal, the farthest it
                // reaches towards the plane. With the far plane at 6,000, a box centred at X =
                // 6,300 with half size 200 is outside because 300 > 200; with half size 400 it
                // stays. A box that just touches a plane also stays.
                if (glm::dot(N, C) - P.w > glm::dot(glm::abs(N), E))
                {
                    // Lying wholly beyond one plane is enough to reject a box, so the remaining
                    // planes are skipped.
                    Outside = true;
                    break;
                }
            }
            Seen += !Outside;
        }
        benchmark::DoNotOptimize(Seen);
    }
    State.SetItemsProcessed(State.iterations() * BoxCount);
}
BENCHMARK(BM_GlmBoxLoop)->Arg(6)->Arg(31)->Unit(benchmark::kMillisecond);

std::vector<FSortedTriangle> Triangles(int32_t Count)
{
    std::mt19937 Random(7);
    // Squared distances of a mesh some thousands of units away: many equal keys.
    std::uniform_int_distribution<int64_t> Key(1000000, 1000000 + int64_t(Count) * 4);
    std::vector<FSortedTriangle> Out(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; ++I)
    {
        Out[size_t(I)].SortValue = Key(Random);
        // Every triangle gets its own three indices, and Order keeps its place in the unsorted
        // source.
        Out[size_t(I)].A = 3 * I;
        Out[size_t(I)].B = 3 * I + 1;
        Out[size_t(I)].C = 3 * I + 2;
        Out[size_t(I)].Order = I;
    }
    return Out;
}

void BM_SortTrianglesFarToNear(benchmark::State& State)
{
    const std::vector<FSortedTriangle> Source = Triangles(int32_t(State.range(0)));
    std::vector<FSortedTriangle> Work;
    for (auto _ : State)
    {
        // After the first iteration Work already has the capacity, so this assignment copies
        // without allocating.
        Work = Source;
        SortTrianglesFarToNear(Work.data(), int32_t(Work.size()));
        benchmark::DoNotOptimize(Work.data());
    }
}
BENCHMARK(BM_SortTrianglesFarToNear)->Arg(10000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_StdSort(benchmark::State& State)
{
    const std::vector<FSortedTriangle> Source = Triangles(int32_t(State.range(0)));
    std::vector<FSortedTriangle> Work;
    for (auto _ : State)
    {
        Work = Source;
        // The comparison ignores Order and std::sort is not stable, so triangles at equal distance
        // may come out in any order.
        std::sort(Work.begin(), Work.end(),
                  [](const FSortedTriangle& L, const FSortedTriangle& R) { return L.SortValue > R.SortValue; });
        benchmark::DoNotOptimize(Work.data());
    }
}
BENCHMARK(BM_StdSort)->Arg(10000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// The shift function and the comparison given to integer_sort must describe the same order.
// Negating does that: 1,800,000 becomes -1,800,000 and sorts before -1,000,000, just as the
// greater-than comparison puts the larger distance first.
void BM_Spreadsort(benchmark::State& State)
{
    const std::vector<FSortedTriangle> Source = Triangles(int32_t(State.range(0)));
    std::vector<FSortedTriangle> Work;
    for (auto _ : State)
    {
        Work = Source;
        // Far to near: sort on the negated key.
        boost::sort::spreadsort::integer_sort(
            Work.begin(), Work.end(), [](const FSortedTriangle& T, unsigned Shift) { return (-T.SortValue) >> Shift; },
            [](const FSortedTriangle& L, const FSortedTriangle& R) { return L.SortValue > R.SortValue; });
        benchmark::DoNotOptimize(Work.data());
    }
}
BENCHMARK(BM_Spreadsort)->Arg(10000)->Arg(200000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
