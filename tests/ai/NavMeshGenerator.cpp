#include "NavMeshGenerator.h"

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <map>

FNavCellGrid::FNavCellGrid(int32_t InWidth, int32_t InHeight, float InCellSize)
    : CornerHeight(size_t(InWidth + 1) * size_t(InHeight + 1), 0.0f), GridWidth(InWidth), GridHeight(InHeight),
      Size(InCellSize), Open(size_t(InWidth) * size_t(InHeight), 0), CellFlags(size_t(InWidth) * size_t(InHeight), 0),
      CellRegion(size_t(InWidth) * size_t(InHeight), NavNoRegion)
{
}

bool FNavCellGrid::IsOpen(int32_t X, int32_t Y) const
{
    return X >= 0 && Y >= 0 && X < GridWidth && Y < GridHeight && Open[size_t(Index(X, Y))];
}

void FNavCellGrid::SetOpen(int32_t X, int32_t Y, bool IsOpenCell)
{
    Open[size_t(Index(X, Y))] = IsOpenCell ? 1 : 0;
}

void FNavCellGrid::SetFlags(int32_t X, int32_t Y, int32_t Flags)
{
    CellFlags[size_t(Index(X, Y))] = Flags;
}

void FNavCellGrid::SetRegion(int32_t X, int32_t Y, uint8_t Region)
{
    CellRegion[size_t(Index(X, Y))] = Region;
}

int32_t FNavCellGrid::TriangleOf(int32_t X, int32_t Y) const
{
    if (!IsOpen(X, Y))
        return NavNone;
    if (FirstTriangle.size() != Open.size())
    {
        FirstTriangle.assign(Open.size(), NavNone);
        int32_t Next = 0;
        for (size_t I = 0; I < Open.size(); ++I)
            if (Open[I])
            {
                FirstTriangle[I] = Next;
                Next += 2;
            }
    }
    return FirstTriangle[size_t(Index(X, Y))];
}

FVector FNavCellGrid::CellCenter(int32_t X, int32_t Y) const
{
    return FVector((float(X) + 0.5f) * Size, (float(Y) + 0.5f) * Size, 0.0f);
}

int32_t FNavCellGrid::CountOpen() const
{
    return int32_t(std::count(Open.begin(), Open.end(), uint8_t(1)));
}

void FNavCellGrid::Build(UNavMesh& Mesh) const
{
    Mesh.EmptyNavigationData();
    FirstTriangle.clear();
    const int32_t CornersX = GridWidth + 1;
    // Only the corners of open cells become vertices.
    std::vector<int32_t> VertexOf(size_t(CornersX) * size_t(GridHeight + 1), NavNone);
    auto Corner = [&](int32_t X, int32_t Y)
    {
        int32_t& Slot = VertexOf[size_t(Y) * size_t(CornersX) + size_t(X)];
        if (Slot == NavNone)
            Slot = Mesh.Vertices.AddItem(
                FVector(float(X) * Size, float(Y) * Size, CornerHeight[size_t(Y) * size_t(CornersX) + size_t(X)]));
        return Slot;
    };
    for (int32_t Y = 0; Y < GridHeight; ++Y)
        for (int32_t X = 0; X < GridWidth; ++X)
        {
            if (!IsOpen(X, Y))
                continue;
            const int32_t V00 = Corner(X, Y), V10 = Corner(X + 1, Y), V11 = Corner(X + 1, Y + 1),
                          V01 = Corner(X, Y + 1);
            const int32_t Base = TriangleOf(X, Y);
            const int32_t Below = IsOpen(X, Y - 1) ? TriangleOf(X, Y - 1) + 1 : NavNone;
            const int32_t Right = IsOpen(X + 1, Y) ? TriangleOf(X + 1, Y) + 1 : NavNone;
            const int32_t Above = IsOpen(X, Y + 1) ? TriangleOf(X, Y + 1) : NavNone;
            const int32_t Left = IsOpen(X - 1, Y) ? TriangleOf(X - 1, Y) : NavNone;

            // Clockwise seen from above, as the level tools wind them.
            FNavTriangle Lower;
            Lower.Vertex[0] = V00;
            Lower.Vertex[1] = V11;
            Lower.Vertex[2] = V10;
            Lower.Neighbour[0] = Base + 1; // diagonal
            Lower.Neighbour[1] = Right;    // right edge
            Lower.Neighbour[2] = Below;    // bottom edge
            FNavTriangle Upper;
            Upper.Vertex[0] = V00;
            Upper.Vertex[1] = V01;
            Upper.Vertex[2] = V11;
            Upper.Neighbour[0] = Left;  // left edge
            Upper.Neighbour[1] = Above; // top edge
            Upper.Neighbour[2] = Base;  // diagonal
            for (FNavTriangle* T : {&Lower, &Upper})
            {
                T->Center = (Mesh.Vertices[T->Vertex[0]] + Mesh.Vertices[T->Vertex[1]] + Mesh.Vertices[T->Vertex[2]]) *
                            (1.0f / 3.0f);
                T->Flags = Flags(X, Y);
                T->Region = Region(X, Y);
                Mesh.Triangles.AddItem(*T);
            }
        }
}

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
    FNavCellGrid Grid(2 * MazeWidth + 1, 2 * MazeHeight + 1, CellSize);
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Visited(size_t(MazeWidth) * size_t(MazeHeight), 0);
    std::vector<std::pair<int32_t, int32_t>> Stack{{0, 0}};
    Visited[0] = 1;
    Grid.SetOpen(1, 1, true);
    while (!Stack.empty())
    {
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
        Grid.SetOpen(X + NX + 1, Y + NY + 1, true); // the wall between
        Stack.emplace_back(NX, NY);
    }
    std::uniform_real_distribution<double> Chance(0.0, 1.0);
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
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X)
            Grid.SetOpen(X, Y, Chance(Random) >= BlockChance);
    return Grid;
}

FNavCellGrid MakeRoomsGrid(int32_t RoomsX, int32_t RoomsY, int32_t RoomSize, int32_t CorridorLength, uint32_t Seed,
                           float CellSize)
{
    const int32_t Pitch = RoomSize + CorridorLength;
    FNavCellGrid Grid(RoomsX * Pitch - CorridorLength + 2, RoomsY * Pitch - CorridorLength + 2, CellSize);
    std::mt19937 Random(Seed);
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

void AddMacroGraph(UNavMesh& Mesh, const FNavCellGrid& Grid, int32_t GroupsPerRegion)
{
    Mesh.MacroNodes.Empty();
    Mesh.RegionGroups.Empty();
    int32_t MaxRegion = -1;
    for (const FNavTriangle& T : Mesh.Triangles)
        if (T.Region != NavNoRegion)
            MaxRegion = std::max(MaxRegion, int32_t(T.Region));
    for (int32_t R = 0; R <= MaxRegion; ++R)
        Mesh.RegionGroups.AddItem(TArray<FNavRegionGroup>());

    // Nodes on both sides of every crossing, linked across it.
    std::map<int32_t, int32_t> NodeOfTriangle;
    auto NodeAt = [&](int32_t Triangle)
    {
        auto Found = NodeOfTriangle.find(Triangle);
        if (Found != NodeOfTriangle.end())
            return Found->second;
        FNavMacroNode Node;
        Node.Triangle = Triangle;
        const int32_t Index = Mesh.MacroNodes.AddItem(Node);
        NodeOfTriangle[Triangle] = Index;
        return Index;
    };
    auto Link = [&](int32_t From, int32_t To, float Length, int32_t Exposure)
    {
        FNavMacroLink L;
        L.Target = To;
        L.Length = Length;
        L.Exposure = Exposure;
        L.Aux = From;
        Mesh.MacroNodes[From].Links.AddItem(L);
    };
    for (int32_t Y = 0; Y < Grid.Height(); ++Y)
        for (int32_t X = 0; X < Grid.Width(); ++X)
        {
            if (!Grid.IsOpen(X, Y))
                continue;
            // Right neighbour: this cell's lower triangle meets its upper one;
            // upper neighbour: this cell's upper triangle meets its lower one.
            if (Grid.IsOpen(X + 1, Y) && Grid.Region(X, Y) != Grid.Region(X + 1, Y))
            {
                const int32_t A = NodeAt(Grid.TriangleOf(X, Y)), B = NodeAt(Grid.TriangleOf(X + 1, Y) + 1);
                const float Length =
                    TriangleCenterDistance(Mesh, Mesh.MacroNodes[A].Triangle, Mesh.MacroNodes[B].Triangle);
                Link(A, B, Length, 1);
                Link(B, A, Length, 1);
            }
            if (Grid.IsOpen(X, Y + 1) && Grid.Region(X, Y) != Grid.Region(X, Y + 1))
            {
                const int32_t A = NodeAt(Grid.TriangleOf(X, Y) + 1), B = NodeAt(Grid.TriangleOf(X, Y + 1));
                const float Length =
                    TriangleCenterDistance(Mesh, Mesh.MacroNodes[A].Triangle, Mesh.MacroNodes[B].Triangle);
                Link(A, B, Length, 1);
                Link(B, A, Length, 1);
            }
        }

    // Inside each region, every two nodes linked by the region's own search.
    std::vector<std::vector<int32_t>> NodesOfRegion(size_t(MaxRegion + 1));
    for (int32_t N = 0; N < Mesh.MacroNodes.Num(); ++N)
        if (Mesh.Triangles[Mesh.MacroNodes[N].Triangle].Region != NavNoRegion)
            NodesOfRegion[Mesh.Triangles[Mesh.MacroNodes[N].Triangle].Region].push_back(N);
    FNavCostMap Map;
    for (int32_t R = 0; R <= MaxRegion; ++R)
    {
        const std::vector<int32_t>& Nodes = NodesOfRegion[size_t(R)];
        for (size_t I = 0; I < Nodes.size(); ++I)
            for (size_t J = 0; J < Nodes.size(); ++J)
            {
                if (I == J)
                    continue;
                int32_t Exposure = 0;
                const float Length = FindTrianglePath(Mesh, Map, 0, Mesh.MacroNodes[Nodes[I]].Triangle,
                                                      Mesh.MacroNodes[Nodes[J]].Triangle, nullptr, &Exposure, R, 0.0f);
                if (Length >= 0.0f)
                    Link(Nodes[I], Nodes[J], Length, Exposure);
            }
        TArray<FNavRegionGroup>& Groups = Mesh.RegionGroups[R];
        const int32_t GroupCount = std::max(1, std::min(GroupsPerRegion, int32_t(Nodes.size())));
        for (int32_t G = 0; G < GroupCount; ++G)
        {
            FNavRegionGroup Group;
            Group.Value = R * 10 + G;
            Groups.AddItem(Group);
        }
        for (size_t I = 0; I < Nodes.size(); ++I)
            Groups[int32_t(I % size_t(GroupCount))].Members.AddItem(Nodes[I]);
    }
}

void AddLevelPoints(UNavMesh& Mesh, const FNavCellGrid& Grid, uint32_t Seed, int32_t PerList)
{
    std::mt19937 Random(Seed);
    const auto Cells = OpenCells(Grid);
    auto Place = [&](FNavPointBase& Point, const char16_t* List, int32_t I)
    {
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
        Ex.ResetRecord(nullptr);

        FNavZone& Zone = Mesh.Zones[Mesh.Zones.Add()];
        Place(Zone, u"Zone", I);
        for (int32_t D = 0; D < 7; ++D)
            Zone.Data[D] = int32_t(Random() % 1000) - 500;
        Zone.Bounds = FBox(Zone.Location - FVector(50.0f, 60.0f, 70.0f), Zone.Location + FVector(80.0f, 90.0f, 100.0f));

        FNavTrianglePair Pair;
        Pair.A = int32_t(Random() % uint32_t(Mesh.NumTriangles()));
        Pair.B = I % 2 ? NavNone : int32_t(Random() % uint32_t(Mesh.NumTriangles()));
        Mesh.TrianglePairs.AddItem(Pair);
    }
}
