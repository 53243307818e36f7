// Arbitrary bytes as the navigation data of a level: loading must end in a
// mesh whose every index names something, or in a refusal that leaves the
// mesh empty; never in a crash, a hang or a stray read. A loaded mesh must
// save and load back to the same bytes, and the queries, searches and path
// smoothing must run on it.

#include "NavMeshStreams.h"

#include "ai/nav/NavHierarchicalSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshFormat.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "core/Names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
TArray<uint8_t> Save(UNavMesh& Mesh)
{
    TArray<uint8_t> Bytes;
    FNavNameWriter Writer(Bytes);
    SerializeNavMeshData(Writer, Mesh);
    return Bytes;
}

void Exercise(UNavMesh& Mesh, uint32_t Choice)
{
    const int32_t Count = Mesh.NumTriangles();
    if (Count == 0)
        return;
    const int32_t Start = int32_t(Choice % uint32_t(Count));
    const int32_t Goal = int32_t((Choice >> 8) % uint32_t(Count));
    const FVector P = Mesh.Triangles[Goal].Center;
    FVector Out;
    int32_t Nearest = 0;
    FindTriangle(Mesh, P, Start);
    FindTriangleBelow(Mesh, P, NavNone, Out);
    FindTrianglePairOfPoint(Mesh, P);
    FindNearestPointOnMesh(Mesh, P + FVector(40, 0, 0), Start, 0.0f, int32_t(Choice >> 16), (Choice & 1) != 0, Out);
    FindTriangleNearby(Mesh, Start, P, 500.0f, Nearest);
    TArray<int32_t> Area;
    CollectTrianglesInRadius(Mesh, P, 300.0f, NavNone, Area, (Choice & 2) != 0);

    FNavCostMap Map;
    Map.BlockedTriangles.AddItem(int32_t(Choice >> 20) % Count);
    FNavCostZone Zone;
    Zone.Triangles.AddItem(Goal);
    Zone.Level = uint8_t(Choice >> 4);
    Map.Zones.AddItem(Zone);
    const int32_t Mode = int32_t(Choice % 3);
    TArray<int32_t> Corridor;
    int32_t Exposure = 0;
    FindTrianglePath(Mesh, Map, Mode, Start, Goal, &Corridor, &Exposure,
                     (Choice & 4) ? int32_t(Mesh.Triangles[Start].Region) : -1, 0.0f);
    MeasurePath(Mesh, Corridor, Map.Levels, 0, &Exposure);
    FindNearestFreeTriangle(Mesh, Map, Start);
    TArray<FNavPathPoint> Points;
    BuildSmoothedNavPath(P, Mesh, Mesh.Triangles[Start].Center, Corridor, Points);

    TArray<int32_t> Macro, Path;
    float Length = 0.0f;
    FindPath(Mesh, Start, Goal, &Macro, &Path, Map, &Length, &Exposure, Mode);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    UNavMesh Mesh;
    FNavNameReader Reader(Data, int64_t(Size));
    FString Problem;
    if (!SerializeNavMeshData(Reader, Mesh, &Problem))
    {
        if (Mesh.NumTriangles() != 0 || Mesh.Vertices.Num() != 0 || Mesh.MacroNodes.Num() != 0 || Problem.IsEmpty())
            __builtin_trap();
        return 0;
    }
    if (!FindNavMeshIndexProblem(Mesh).IsEmpty())
        __builtin_trap();

    // Loading settles a few stored forms (a box marked empty, a wide string
    // of narrow characters); after that, saving and loading change nothing.
    TArray<uint8_t> Saved = Save(Mesh);
    TArray<uint8_t> Previous;
    for (int32_t Round = 0; Round < 2; ++Round)
    {
        UNavMesh Again;
        FNavNameReader Reader(Saved);
        if (!SerializeNavMeshData(Reader, Again))
            __builtin_trap();
        Previous = Saved;
        Saved = Save(Again);
    }
    if (Saved.Num() != Previous.Num() || std::memcmp(Saved.GetData(), Previous.GetData(), size_t(Saved.Num())) != 0)
        __builtin_trap();

    uint32_t Choice = 2166136261u; // the input's FNV-1a hash picks the queries
    for (size_t I = 0; I < Size; ++I)
        Choice = (Choice ^ Data[I]) * 16777619u;
    Exercise(Mesh, Choice);
    return 0;
}
