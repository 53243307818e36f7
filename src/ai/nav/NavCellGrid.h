#pragma once
// A navigation mesh from a grid of square cells, the way the level tools
// make one: each open cell two triangles, walls where cells are closed (or,
// when asked, between regions that are not joined); regions by cell, and a
// macro graph over the crossings between regions.
//
// Cell (X, Y) covers [X, X + 1] x [Y, Y + 1] times the cell size; its two
// triangles are the lower (00, 11, 10) and the upper (00, 01, 11), both
// clockwise seen from above like the level tools' triangles (the wall chain
// of path smoothing relies on it).

#include "ai/nav/NavMesh.h"

#include <cstdint>
#include <utility>
#include <vector>

class FNavCellGrid
{
public:
    FNavCellGrid(int32_t InWidth, int32_t InHeight, float InCellSize = 100.0f);

    int32_t Width() const { return GridWidth; }
    int32_t Height() const { return GridHeight; }
    float CellSize() const { return Size; }
    // Where corner (0, 0) lies (heights add to its Z); the world origin unless set.
    void SetOrigin(const FVector& At) { Origin = At; }
    bool IsOpen(int32_t X, int32_t Y) const;
    // Whether the open cells (X, Y) and (X2, Y2) meet: by default every two
    // open neighbours do; once WallRegions is called, cells of different
    // regions meet only where JoinRegions joined their regions.
    bool Connects(int32_t X, int32_t Y, int32_t X2, int32_t Y2) const;
    void WallRegions() { RegionWalls = true; }
    void JoinRegions(uint8_t A, uint8_t B);
    void SetOpen(int32_t X, int32_t Y, bool Open);
    void SetFlags(int32_t X, int32_t Y, int32_t Flags);
    void SetRegion(int32_t X, int32_t Y, uint8_t Region);
    int32_t Flags(int32_t X, int32_t Y) const { return CellFlags[Index(X, Y)]; }
    uint8_t Region(int32_t X, int32_t Y) const { return CellRegion[Index(X, Y)]; }
    // Height of the floor at grid corner (X, Y) (flat unless set).
    std::vector<float> CornerHeight;

    // Fills the mesh's vertices and triangles (everything else is emptied).
    void Build(UNavMesh& Mesh) const;
    // The first triangle of an open cell (the second is this + 1), or -1.
    int32_t TriangleOf(int32_t X, int32_t Y) const;
    // The centre of a cell at the origin's height.
    FVector CellCenter(int32_t X, int32_t Y) const;
    int32_t CountOpen() const;

private:
    int32_t Index(int32_t X, int32_t Y) const { return Y * GridWidth + X; }
    int32_t GridWidth, GridHeight;
    float Size;
    std::vector<uint8_t> Open;
    std::vector<int32_t> CellFlags;
    std::vector<uint8_t> CellRegion;
    mutable std::vector<int32_t> FirstTriangle;
    FVector Origin;
    bool RegionWalls = false;
    std::vector<std::pair<uint8_t, uint8_t>> Joins; // each pair low region first
};

// Region groups and macro nodes for a mesh built from a grid whose regions
// are set: one macro node on each side of every crossing between regions,
// links across the crossing and between every two nodes of a region (length
// and exposure from the triangle search inside the region). A region with
// several nodes gets them in GroupsPerRegion groups when possible.
void AddMacroGraph(UNavMesh& Mesh, const FNavCellGrid& Grid, int32_t GroupsPerRegion = 1);

