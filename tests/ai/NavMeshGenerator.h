#pragma once
// Makes navigation meshes for the tests and benchmarks on the cell grid of
// ai/nav/NavCellGrid.h:
//   - mazes (a perfect maze with some walls knocked out to make loops),
//   - rooms joined by corridors, each room and corridor a region, with macro
//     nodes on both sides of every doorway and links between them whose
//     lengths come from the triangle search inside the region,
//   - level points of every list, so the stored form has all its parts.

#include "ai/nav/NavCellGrid.h"

#include <cstdint>
#include <random>
#include <vector>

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

// Level points of every list at open cells, with labels, tags and every
// parameter set (names must be usable: the name table is started).
void AddLevelPoints(UNavMesh& Mesh, const FNavCellGrid& Grid, uint32_t Seed, int32_t PerList = 3);

// The open cells of the grid as (X, Y).
std::vector<std::pair<int32_t, int32_t>> OpenCells(const FNavCellGrid& Grid);
