/*
 * Makes seeded cell grids for the tests and places level points on meshes built from them. The
 * grid makers open cells and, for rooms, number the regions; the caller then builds a mesh from
 * the grid, and AddLevelPoints fills its lists at cells picked from OpenCells. Each function that
 * takes a seed runs its own generator, so a seed repeats its result only while the order of random
 * draws stays the same: adding, dropping or moving a draw changes what the tests get.
 */
#include "NavMeshGenerator.h"

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <map>

std::vector<std::pair<int32_t, int32_t>> OpenCells(const FNavCellGrid& Grid)
{
    std::vector<std::pair<int32_t, int32_t>> Cells;
    for (int32_t Y = 0; Y < Grid.Height(); ++Y)
        for (int32_t X = 0; X < Grid.Width(); ++X)
            if (Grid.IsOpen(X, Y))
                Cells.emplace_back(X, Y);
    return Cells;
}

FNavCellGrid MakeMazeGrid(int32_t MazeWidth, int32_t MazeHeight, uint32_t Seed, double LoopChance, float CellSize)
{
    // Room (X, Y) is cell (2X + 1, 2Y + 1), so 3 rooms across need 7 cells: rooms at 1, 3 and 5,
    // walls between them and a border at 0 and 6. Both sizes must be at least 1, since the walk
    // starts in room (0, 0).
    FNavCellGrid Grid(2 * MazeWidth + 1, 2 * MazeHeight + 1, CellSize);
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Visited(size_t(MazeWidth) * size_t(MazeHeight), 0);
    std::vector<std::pair<int32_t, int32_t>> Stack{{0, 0}};
    Visited[0] = 1;
    Grid.SetOpen(1, 1, true);
    while (!Stack.empty())
    {
        // A copy, because the emplace_back below may move the stack's storage. The room stays on
        // the stack until it has no unvisited neighbour, which is how the walk backs out of dead
        // ends.
        const auto [X, Y] = Stack.back();
        std::pair<int32_t, int32_t> Options[4];
        int32_t Count = 0;
        const int32_t Steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& Step : Steps)
        {
            const int32_t NX = X + Step[0], NY = Y + Step[1];
            if (NX >= 0 && NY >= 0 && NX < MazeWidth && NY < MazeHeight && !Visited[size_t(NY * MazeWidth + NX)])
                Options[Count++] = {NX, NY};
        }
        if (Count == 0)
        {
            Stack.pop_back();
            continue;
        }
        const auto [NX, NY] = Options[Random() % uint32_t(Count)];
        Visited[size_t(NY * MazeWidth + NX)] = 1;
        Grid.SetOpen(2 * NX + 1, 2 * NY + 1, true);
        // Rooms 1 and 2 lie at cells 3 and 5, and 1 + 2 + 1 = 4 is the cell between them; on the
        // other axis the same sum gives the rooms' own row or column.
        Grid.SetOpen(X + NX + 1, Y + NY + 1, true); // the wall between
        Stack.emplace_back(NX, NY);
    }
    std::uniform_real_distribution<double> Chance(0.0, 1.0);
    // One odd and one even coordinate mark a wall between two rooms; cells with both even are
    // corner posts and stay closed.
    for (int32_t Y = 1; Y < Grid.Height() - 1; ++Y)
        for (int32_t X = 1; X < Grid.Width() - 1; ++X)
            if (!Grid.IsOpen(X, Y) && ((X % 2) != (Y % 2)) && Chance(Random) < LoopChance)
                Grid.SetOpen(X, Y, true);
    return Grid;
}

FNavCellGrid MakeFieldGrid(int32_t Width, int32_t Height, uint32_t Seed, double BlockChance, float CellSize)
{
    FNavCellGrid Grid(Width, Height, CellSize);
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<double> Chance(0.0, 1.0);
    // Draws lie in [0, 1), so a BlockChance of 0 opens every cell and 1 opens none.
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X)
            Grid.SetOpen(X, Y, Chance(Random) >= BlockChance);
    return Grid;
}

FNavCellGrid MakeRoomsGrid(int32_t RoomsX, int32_t RoomsY, int32_t RoomSize, int32_t CorridorLength, uint32_t Seed,
                           float CellSize)
{
    const int32_t Pitch = RoomSize + CorridorLength;
    // With 2 rooms of 3 cells and corridors of 2, Pitch is 5 and the width is 2 * 5 - 2 + 2 = 10:
    // rooms at 1 to 3 and 6 to 8, border at 0 and 9.
    FNavCellGrid Grid(RoomsX * Pitch - CorridorLength + 2, RoomsY * Pitch - CorridorLength + 2, CellSize);
    std::mt19937 Random(Seed);
    // Rooms take the first numbers, row by row, and corridors follow as they are made. The number
    // is cut to a byte, so more than 256 rooms and corridors together would share regions.
    int32_t NextRegion = 0;
    auto RoomOrigin = [&](int32_t RX, int32_t RY) {
        return std::pair<int32_t, int32_t>{1 + RX * Pitch, 1 + RY * Pitch};
    };
    for (int32_t RY = 0; RY < RoomsY; ++RY)
        for (int32_t RX = 0; RX < RoomsX; ++RX)
        {
            const auto [OX, OY] = RoomOrigin(RX, RY);
            const uint8_t Region = uint8_t(NextRegion++);
            for (int32_t Y = 0; Y < RoomSize; ++Y)
                for (int32_t X = 0; X < RoomSize; ++X)
                {
                    Grid.SetOpen(OX + X, OY + Y, true);
                    Grid.SetRegion(OX + X, OY + Y, Region);
                }
        }
    // Joins: every horizontal join of the first row and every vertical join
    // keep the rooms connected; other horizontal joins exist by chance.
    std::uniform_real_distribution<double> Chance(0.0, 1.0);
    auto Corridor = [&](int32_t X0, int32_t Y0, int32_t DX, int32_t DY)
    {
        const uint8_t Region = uint8_t(NextRegion++);
        for (int32_t I = 0; I < CorridorLength; ++I)
        {
            Grid.SetOpen(X0 + DX * I, Y0 + DY * I, true);
            Grid.SetRegion(X0 + DX * I, Y0 + DY * I, Region);
        }
    };
    for (int32_t RY = 0; RY < RoomsY; ++RY)
        for (int32_t RX = 0; RX < RoomsX; ++RX)
        {
            const auto [OX, OY] = RoomOrigin(RX, RY);
            const int32_t Offset = int32_t(Random() % uint32_t(RoomSize));
            if (RX + 1 < RoomsX && (RY == 0 || Chance(Random) < 0.6))
                Corridor(OX + RoomSize, OY + Offset, 1, 0);
            if (RY + 1 < RoomsY)
                Corridor(OX + int32_t(Random() % uint32_t(RoomSize)), OY + RoomSize, 0, 1);
        }
    return Grid;
}

void AddLevelPoints(UNavMesh& Mesh, const FNavCellGrid& Grid, uint32_t Seed, int32_t PerList)
{
    std::mt19937 Random(Seed);
    const auto Cells = OpenCells(Grid);
    auto Place = [&](FNavPointBase& Point, const char16_t* List, int32_t I)
    {
        // The remainder needs a divisor above zero, so the grid must have at least one open cell.
        const auto& Cell = Cells[Random() % Cells.size()];
        Point.Location = Grid.CellCenter(Cell.first, Cell.second) + FVector(0.25f, -0.5f, 10.0f);
        Point.Marked = uint8_t(Random() % 2);
        Point.Label = FString::FromFormat(u"%s point %i", List, I);
    };
    for (int32_t I = 0; I < PerList; ++I)
    {
        FNavRoutePoint& Route = Mesh.RoutePoints[Mesh.RoutePoints.Add()];
        Place(Route, u"Route", I);
        Route.Param2 = int32_t(Random() % 100) - 50;
        Route.Tag = FName(*FString::FromFormat(u"RouteTag%i", I));

        for (TArray<FNavSpot>* List : {&Mesh.Spots18, &Mesh.Spots20})
        {
            FNavSpot& Spot = (*List)[List->Add()];
            Place(Spot, List == &Mesh.Spots18 ? u"Spot18" : u"Spot20", I);
            Spot.Param1 = int32_t(Random() % 7);
            Spot.Param2 = int32_t(Random() % 9);
            Spot.Param3 = 12.5f + float(I);
            Spot.Param4 = -int32_t(Random() % 5);
        }
        FNavSpotEx& Ex = Mesh.Spots19[Mesh.Spots19.Add()];
        Place(Ex, u"Spot19", I);
        Ex.Param1 = 3 + I;
        Ex.Param2 = 4 + I;
        Ex.Param3 = 40.0f + float(I);
        Ex.Param4 = 7;
        // Comes after Param3 is set, because the run-time Current3 values start from it.
        Ex.ResetRecord(nullptr);

        FNavZone& Zone = Mesh.Zones[Mesh.Zones.Add()];
        Place(Zone, u"Zone", I);
        for (int32_t D = 0; D < 7; ++D)
            Zone.Data[D] = int32_t(Random() % 1000) - 500;
        Zone.Bounds = FBox(Zone.Location - FVector(50.0f, 60.0f, 70.0f), Zone.Location + FVector(80.0f, 90.0f, 100.0f));

        FNavTrianglePair Pair;
        Pair.A = int32_t(Random() % uint32_t(Mesh.NumTriangles()));
        // Odd entries leave B as none: with four per list, pairs 1 and 3 name one triangle. The
        // mesh must be built before this, as the draws are taken modulo its triangle count.
        Pair.B = I % 2 ? NavNone : int32_t(Random() % uint32_t(Mesh.NumTriangles()));
        Mesh.TrianglePairs.AddItem(Pair);
    }
}
