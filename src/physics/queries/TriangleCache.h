#pragma once
// World-space triangles of mesh and convex shapes for the swept tests: 16
// entries used in turn plus one reserved entry (the level's mesh, or the
// latest dynamic convex, which moves and is refilled on every use). A lookup
// holds the cache's lock until the caller has tested the triangles.

#include "core/math/Vector.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct FCachedTriangle
{
    FVector A, B, C;
    FVector Normal; // unit, or zero for a degenerate triangle
};

// The triangle of three points with its normal (B - A) x (C - A), made unit when not zero.
FCachedTriangle MakeTriangle(const FVector& A, const FVector& B, const FVector& C);

class FTriangleCache
{
public:
    static constexpr int32_t EntryCount = 16;

    // The triangles of a shape, valid while the result lives (it holds the lock).
    struct FLocked
    {
        std::unique_lock<std::mutex> Lock;
        const std::vector<FCachedTriangle>* Triangles = nullptr;
    };
    // A triangle-mesh shape; bLevel: the level's geometry, kept in the reserved entry.
    FLocked GetMeshTriangles(const physdk::Shape& Shape, bool bLevel);
    // A convex shape; those of dynamic actors use the reserved entry, refilled every time.
    FLocked GetConvexTriangles(const physdk::Shape& Shape);
    // Forgets a shape; true when an entry held it.
    bool Release(const physdk::Shape* Shape);

    // Tests: which shape an entry holds (EntryCount: the reserved one), and how many refills ran.
    const physdk::Shape* EntryShape(int32_t Index) const;
    uint32_t Refills() const { return RefillCount; }

private:
    struct FEntry
    {
        const physdk::Shape* Shape = nullptr;
        std::vector<FCachedTriangle> Triangles;
    };
    FEntry& NextInTurn();
    void FillMesh(FEntry& Entry, const physdk::Shape& Shape);
    void FillConvex(FEntry& Entry, const physdk::Shape& Shape);

    std::mutex Mutex;
    FEntry Entries[EntryCount];
    FEntry Reserved;
    uint32_t Turn = 0;
    uint32_t RefillCount = 0;
};
