#pragma once
// A uniform grid over the floor plan of a navigation mesh that answers "which
// triangles can lie under this point" without a scan of every triangle.
//
// Each cell lists, in ascending order, the triangles whose horizontal bounding
// box (slightly padded) overlaps it. A vertical probe can only hit a triangle
// whose box holds the probe's X and Y, so scanning a cell's list in order
// finds exactly the triangle a scan of the whole mesh in index order would
// find first.
//
// An index is immutable once built; the mesh keeps it (NavPointIndexOf) and
// builds a new one when its triangles or vertices have been replaced.

#include "ai/nav/NavMeshTypes.h"

#include <cstdint>
#include <span>
#include <vector>

class FNavPointIndex
{
public:
    void Build(const FVector* Vertices, int32_t NumVertices, const FNavTriangle* Triangles, int32_t NumTriangles);

    // The triangles that may lie under (X, Y), ascending; empty outside the
    // mesh's floor plan or for a point that is not a number.
    std::span<const int32_t> Candidates(float X, float Y) const;

    // Whether the index was built from these arrays (same storage and sizes).
    bool BuiltFrom(const FVector* Vertices, int32_t NumVertices, const FNavTriangle* Triangles,
                   int32_t NumTriangles) const
    {
        return Vertices == SourceVertices && NumVertices == SourceNumVertices && Triangles == SourceTriangles &&
               NumTriangles == SourceNumTriangles;
    }

    int32_t CellsX() const { return NumX; }
    int32_t CellsY() const { return NumY; }

private:
    float MinX = 0.0f, MinY = 0.0f, MaxX = -1.0f, MaxY = -1.0f;
    float InverseCell = 0.0f;
    int32_t NumX = 0, NumY = 0;
    std::vector<int32_t> CellStart; // NumX * NumY + 1 offsets into Items
    std::vector<int32_t> Items;

    const FVector* SourceVertices = nullptr;
    const FNavTriangle* SourceTriangles = nullptr;
    int32_t SourceNumVertices = -1, SourceNumTriangles = -1;
};
