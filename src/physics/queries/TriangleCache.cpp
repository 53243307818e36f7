/*
 * Converts the triangles of mesh and convex shapes to world space and hands them out under a lock.
 * A lookup searches the entries by shape address, fills one on a miss, and returns a pointer into
 * it together with the lock. Entries of static shapes are not refreshed on a hit, so a shape must
 * be released before its address can be reused. The mutex is not recursive: a thread has to drop
 * one result before asking for the next.
 */
#include "physics/queries/TriangleCache.h"

#include <cmath>

namespace
{
FVector FromVec(const physdk::Vec3& V)
{
    return FVector(V.x, V.y, V.z);
}
} // namespace

FCachedTriangle MakeTriangle(const FVector& A, const FVector& B, const FVector& C)
{
    FVector N = (B - A) ^ (C - A);
    const float L = std::sqrt(N | N);
    // A degenerate triangle keeps its zero normal instead of dividing by zero. A right-angled
    // corner with legs 1 and 2 gives a cross product of length 2, scaled to 1.
    if (L != 0.0f)
        N = N / L;
    return FCachedTriangle{A, B, C, N};
}

FTriangleCache::FEntry& FTriangleCache::NextInTurn()
{
    // Hits do not change the order. 16 divides the counter's range, so wrapping keeps the sequence
    // intact.
    return Entries[Turn++ % EntryCount];
}

void FTriangleCache::FillMesh(FEntry& Entry, const physdk::Shape& Shape)
{
    ++RefillCount;
    Entry.Shape = &Shape;
    Entry.Triangles.clear();
    const physdk::TriangleMesh* Mesh = Shape.GetTriangleMesh();
    const uint32_t Count = Mesh ? Mesh->TriangleCount() : 0;
    Entry.Triangles.reserve(Count);
    for (uint32_t I = 0; I < Count; ++I)
    {
        physdk::WorldTriangle T;
        Shape.GetTriangle(T, I);
        Entry.Triangles.push_back(MakeTriangle(FromVec(T.Verts[0]), FromVec(T.Verts[1]), FromVec(T.Verts[2])));
    }
}

void FTriangleCache::FillConvex(FEntry& Entry, const physdk::Shape& Shape)
{
    ++RefillCount;
    Entry.Shape = &Shape;
    Entry.Triangles.clear();
    const physdk::ConvexMesh* Convex = Shape.GetConvexMesh();
    if (!Convex)
        return;
    const physdk::Mat34 Pose = Shape.GetGlobalPose();
    const auto& P = Convex->Points();
    const auto& I = Convex->Indices();
    // A trailing incomplete triple is dropped: with 7 indices K takes 0 and 3.
    for (size_t K = 0; K + 2 < I.size(); K += 3)
        Entry.Triangles.push_back(MakeTriangle(FromVec(Pose.Transform(P[I[K]])), FromVec(Pose.Transform(P[I[K + 1]])),
                                               FromVec(Pose.Transform(P[I[K + 2]]))));
}

FTriangleCache::FLocked FTriangleCache::GetMeshTriangles(const physdk::Shape& Shape, bool bLevel)
{
    FLocked Result{std::unique_lock<std::mutex>(Mutex), nullptr};
    FEntry* Found = Reserved.Shape == &Shape ? &Reserved : nullptr;
    for (int32_t I = 0; !Found && I < EntryCount; ++I)
        if (Entries[I].Shape == &Shape)
            Found = &Entries[I];
    if (!Found)
    {
        Found = bLevel ? &Reserved : &NextInTurn();
        FillMesh(*Found, Shape);
    }
    Result.Triangles = &Found->Triangles;
    return Result;
}

FTriangleCache::FLocked FTriangleCache::GetConvexTriangles(const physdk::Shape& Shape)
{
    FLocked Result{std::unique_lock<std::mutex>(Mutex), nullptr};
    FEntry* Found = nullptr;
    if (Shape.GetActor().IsDynamic())
    {
        // The stored shape is not compared, because the pose may have changed since the last fill.
        Found = &Reserved;
        FillConvex(*Found, Shape);
    }
    else
    {
        for (int32_t I = 0; !Found && I < EntryCount; ++I)
            if (Entries[I].Shape == &Shape)
                Found = &Entries[I];
        if (!Found)
        {
            Found = &NextInTurn();
            FillConvex(*Found, Shape);
        }
    }
    Result.Triangles = &Found->Triangles;
    return Result;
}

bool FTriangleCache::Release(const physdk::Shape* Shape)
{
    std::lock_guard Lock(Mutex);
    FEntry* Found = Reserved.Shape == Shape ? &Reserved : nullptr;
    for (int32_t I = 0; !Found && I < EntryCount; ++I)
        if (Entries[I].Shape == Shape)
            Found = &Entries[I];
    // Unused entries hold a null shape, so a null argument can match one and is rejected here.
    if (!Found || !Shape)
        return false;
    Found->Shape = nullptr;
    Found->Triangles.clear();
    Found->Triangles.shrink_to_fit();
    return true;
}

const physdk::Shape* FTriangleCache::EntryShape(int32_t Index) const
{
    return Index == EntryCount ? Reserved.Shape : Entries[Index].Shape;
}
