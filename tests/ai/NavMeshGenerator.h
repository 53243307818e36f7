#pragma once
// Makes navigation meshes for the tests and benchmarks, the way the level
// tools would: a grid of square cells, each open cell two triangles, walls
// where cells are closed. On top of the plain grid:
//   - mazes (a perfect maze with some walls knocked out to make loops),
//   - rooms joined by corridors, each room and corridor a region, with macro
//     nodes on both sides of every doorway and links between them whose
//     lengths come from the triangle search inside the region,
//   - level points of every list, so the stored form has all its parts.
//
// Cell (X, Y) covers [X, X + 1] x [Y, Y + 1] times the cell size; its two
// triangles are the lower (00, 11, 10) and the upper (00, 01, 11), both
// clockwise seen from above like the level tools' triangles (the wall chain
// of path smoothing relies on it).

#include "ai/nav/NavMesh.h"

#include <cstdint>
#include <random>
#include <vector>

class FNavCellGrid
{
public:
    FNavCellGrid(int32_t InWidth, int32_t InHeight, float InCellSize = 100.0f);

    int32_t Width() const { return GridWidth; }
    int32_t Height() const { return GridHeight; }
    float CellSize() const { return Size; }
    bool IsOpen(int32_t X, int32_t Y) const;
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
    // The centre of a cell at floor height 0.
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
};

// A maze of MazeWidth x MazeHeight rooms (a grid of 2w+1 x 2h+1 cells);
// LoopChance of the remaining inner walls are knocked out.
FNavCellGrid MakeMazeGrid(int32_t MazeWidth, int32_t MazeHeight, uint32_t Seed, double LoopChance,
                          float CellSize = 100.0f);

// An open field with scattered closed cells (about BlockChance of them).
FNavCellGrid MakeFieldGrid(int32_t Width, int32_t Height, uint32_t Seed, double BlockChance, float CellSize = 100.0f);

// Rooms of RoomSize x RoomSize cells in a RoomsX x RoomsY layout, neighbours
// joined by corridors CorridorLength cells long (some joins left out, the
// rooms stay connected). Each room and each corridor is a region.
FNavCellGrid MakeRoomsGrid(int32_t RoomsX, int32_t RoomsY, int32_t RoomSize, int32_t CorridorLength, uint32_t Seed,
                           float CellSize = 100.0f);

// Region groups and macro nodes for a mesh built from a grid whose regions
// are set: one macro node on each side of every crossing between regions,
// links across the crossing and between every two nodes of a region (length
// and exposure from the triangle search inside the region). A region with
// several nodes gets them in GroupsPerRegion groups when possible.
void AddMacroGraph(UNavMesh& Mesh, const FNavCellGrid& Grid, int32_t GroupsPerRegion = 1);

// Level points of every list at open cells, with labels, tags and every
// parameter set (names must be usable: the name table is started).
void AddLevelPoints(UNavMesh& Mesh, const FNavCellGrid& Grid, uint32_t Seed, int32_t PerList = 3);

// The open cells of the grid as (X, Y).
std::vector<std::pair<int32_t, int32_t>> OpenCells(const FNavCellGrid& Grid);
