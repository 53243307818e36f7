// A navigation mesh from a grid of cells.

#include "ai/nav/NavCellGrid.h"

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <map>

// Turns a grid of open and closed cells into navigation mesh triangles, then lays a graph of nodes
// over the crossings between regions. The setters edit per-cell arrays; Build numbers two
// triangles for each open cell, row by row, through TriangleOf and appends them in that same
// order, so number and mesh index agree. AddMacroGraph finds the triangles at a crossing by these
// numbers, so it needs the mesh that Build made from the same, unchanged grid. Both ask Connects
// whether two cells meet, which keeps the walls alike in triangles and graph.
FNavCellGrid::FNavCellGrid(int32_t InWidth, int32_t InHeight, float InCellSize)
    : CornerHeight(size_t(InWidth + 1) * size_t(InHeight + 1), 0.0f), GridWidth(InWidth), GridHeight(InHeight),
      Size(InCellSize), Open(size_t(InWidth) * size_t(InHeight), 0), CellFlags(size_t(InWidth) * size_t(InHeight), 0),
      CellRegion(size_t(InWidth) * size_t(InHeight), NavNoRegion)
{
}

bool FNavCellGrid::IsOpen(int32_t X, int32_t Y) const
{
    // The range test must come before the array read: in a grid 10 wide, cell (-1, 1) would have
    // index 9, the last cell of row 0. Cells outside the grid thus count as closed, and Build can
    // ask for neighbours beyond the border.
    return X >= 0 && Y >= 0 && X < GridWidth && Y < GridHeight && Open[size_t(Index(X, Y))];
}

bool FNavCellGrid::Connects(int32_t X, int32_t Y, int32_t X2, int32_t Y2) const
{
    // Region has no range check of its own, so this test has to stay ahead of the reads below.
    if (!IsOpen(X, Y) || !IsOpen(X2, Y2))
        return false;
    const uint8_t A = Region(X, Y), B = Region(X2, Y2);
    if (!RegionWalls || A == B)
        return true;
    // The pair is ordered as JoinRegions stores it: after JoinRegions(5, 2) the list holds (2, 5),
    // and the lookup finds it from either side. Joining the same two regions twice does no harm.
    return std::find(Joins.begin(), Joins.end(), std::make_pair(std::min(A, B), std::max(A, B))) != Joins.end();
}

void FNavCellGrid::JoinRegions(uint8_t A, uint8_t B)
{
    Joins.emplace_back(std::min(A, B), std::max(A, B));
}

void FNavCellGrid::SetOpen(int32_t X, int32_t Y, bool IsOpenCell)
{
    // Stores exactly 1 for an open cell because CountOpen counts the entries equal to 1. The cell
    // must lie inside the grid; like the other setters, this one does not check it.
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
    // The numbers are made at the first query after Build has cleared them and are then kept, so
    // cells must be opened or closed before Build. Cells that are open, closed, open get 0,
    // NavNone and 2.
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
    return Origin + FVector((float(X) + 0.5f) * Size, (float(Y) + 0.5f) * Size, 0.0f);
}

int32_t FNavCellGrid::CountOpen() const
{
    return int32_t(std::count(Open.begin(), Open.end(), uint8_t(1)));
}

void FNavCellGrid::Build(UNavMesh& Mesh) const
{
    Mesh.EmptyNavigationData();
    // Has to happen before the first TriangleOf below, or the triangles would be linked by the
    // numbers of an earlier state of the cells.
    FirstTriangle.clear();
    const int32_t CornersX = GridWidth + 1;
    // Only the corners of open cells become vertices.
    std::vector<int32_t> VertexOf(size_t(CornersX) * size_t(GridHeight + 1), NavNone);
    // Makes the vertex of a corner at its first use and returns the same index afterwards, so up
    // to four cells around a corner share one vertex.
    auto Corner = [&](int32_t X, int32_t Y)
    {
        int32_t& Slot = VertexOf[size_t(Y) * size_t(CornersX) + size_t(X)];
        if (Slot == NavNone)
            Slot = Mesh.Vertices.AddItem(Origin + FVector(float(X) * Size, float(Y) * Size,
                                                          CornerHeight[size_t(Y) * size_t(CornersX) + size_t(X)]));
        return Slot;
    };
    for (int32_t Y = 0; Y < GridHeight; ++Y)
        for (int32_t X = 0; X < GridWidth; ++X)
        {
            if (!IsOpen(X, Y))
                continue;
            const int32_t V00 = Corner(X, Y), V10 = Corner(X + 1, Y), V11 = Corner(X + 1, Y + 1),
                          V01 = Corner(X, Y + 1);
            // All numbers are known before the triangles exist, so links to the cells on the right
            // and above can be set although those are appended later. The + 1 picks the triangle
            // that owns the shared edge: the cell below is met at its top edge and the right one
            // at its left edge, both on their upper triangle, while the cells above and left are
            // met on their lower one.
            const int32_t Base = TriangleOf(X, Y);
            const int32_t Below = Connects(X, Y, X, Y - 1) ? TriangleOf(X, Y - 1) + 1 : NavNone;
            const int32_t Right = Connects(X, Y, X + 1, Y) ? TriangleOf(X + 1, Y) + 1 : NavNone;
            const int32_t Above = Connects(X, Y, X, Y + 1) ? TriangleOf(X, Y + 1) : NavNone;
            const int32_t Left = Connects(X, Y, X - 1, Y) ? TriangleOf(X - 1, Y) : NavNone;

            // Clockwise seen from above, as the level tools wind them.
            FNavTriangle Lower;
            Lower.Vertex[0] = V00;
            Lower.Vertex[1] = V11;
            Lower.Vertex[2] = V10;
            // Neighbour[I] lies across the edge from Vertex[I] to the next vertex, the last edge
            // leading back to Vertex[0]. Changing the vertex order means changing these three as
            // well.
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
            // Lower goes in first: it must land at index Base and Upper at Base + 1, as the links
            // above assume.
            for (FNavTriangle* T : {&Lower, &Upper})
            {
                T->Center = (Mesh.Vertices[T->Vertex[0]] + Mesh.Vertices[T->Vertex[1]] + Mesh.Vertices[T->Vertex[2]]) *
                            (1.0f / 3.0f);
                T->Flags = Flags(X, Y);
                T->Region = Region(X, Y);
                Mesh.Triangles.AddItem(*T);
            }
        }
    Mesh.RebuildPointIndex();
}

void AddMacroGraph(UNavMesh& Mesh, const FNavCellGrid& Grid, int32_t GroupsPerRegion)
{
    Mesh.MacroNodes.Empty();
    Mesh.RegionGroups.Empty();
    int32_t MaxRegion = -1;
    for (const FNavTriangle& T : Mesh.Triangles)
        if (T.Region != NavNoRegion)
            MaxRegion = std::max(MaxRegion, int32_t(T.Region));
    // One entry for each number up to the highest, so that a region number can index the array
    // directly: with regions 0 and 3 in use there are four entries. Without any region the array
    // stays empty.
    for (int32_t R = 0; R <= MaxRegion; ++R)
        Mesh.RegionGroups.AddItem(TArray<FNavRegionGroup>());

    // Nodes on both sides of every crossing, linked across it.
    std::map<int32_t, int32_t> NodeOfTriangle;
    // One node for each triangle, however many crossings it touches: a cell's lower triangle can
    // serve both the crossing to its right and the one below it.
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
            if (Grid.Connects(X, Y, X + 1, Y) && Grid.Region(X, Y) != Grid.Region(X + 1, Y))
            {
                const int32_t A = NodeAt(Grid.TriangleOf(X, Y)), B = NodeAt(Grid.TriangleOf(X + 1, Y) + 1);
                const float Length =
                    TriangleCenterDistance(Mesh, Mesh.MacroNodes[A].Triangle, Mesh.MacroNodes[B].Triangle);
                Link(A, B, Length, 1);
                Link(B, A, Length, 1);
            }
            if (Grid.Connects(X, Y, X, Y + 1) && Grid.Region(X, Y) != Grid.Region(X, Y + 1))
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
    // Nodes on triangles without a region keep their links across the crossing but join no group
    // and get no links inside a region.
    for (int32_t N = 0; N < Mesh.MacroNodes.Num(); ++N)
        if (Mesh.Triangles[Mesh.MacroNodes[N].Triangle].Region != NavNoRegion)
            NodesOfRegion[Mesh.Triangles[Mesh.MacroNodes[N].Triangle].Region].push_back(N);
    // A fresh map has no blocked triangles and no zones, so the link lengths describe the mesh
    // alone and not what one AI knows.
    FNavCostMap Map;
    for (int32_t R = 0; R <= MaxRegion; ++R)
    {
        const std::vector<int32_t>& Nodes = NodesOfRegion[size_t(R)];
        for (size_t I = 0; I < Nodes.size(); ++I)
            for (size_t J = 0; J < Nodes.size(); ++J)
            {
                // Each direction is searched on its own: five nodes in a region take 20 searches.
                if (I == J)
                    continue;
                int32_t Exposure = 0;
                const float Length = FindTrianglePath(Mesh, Map, 0, Mesh.MacroNodes[Nodes[I]].Triangle,
                                                      Mesh.MacroNodes[Nodes[J]].Triangle, nullptr, &Exposure, R, 0.0f);
                // A negative length means that no way was found inside the region; such a pair
                // stays unlinked.
                if (Length >= 0.0f)
                    Link(Nodes[I], Nodes[J], Length, Exposure);
            }
        TArray<FNavRegionGroup>& Groups = Mesh.RegionGroups[R];
        // At least one group even for a region without nodes, since FindPath fails for a region
        // that has no group at all once there are two or more regions. With GroupsPerRegion 3 and
        // two nodes there are two groups.
        const int32_t GroupCount = std::max(1, std::min(GroupsPerRegion, int32_t(Nodes.size())));
        for (int32_t G = 0; G < GroupCount; ++G)
        {
            FNavRegionGroup Group;
            Group.Value = R * 10 + G;
            Groups.AddItem(Group);
        }
        // Dealt out in turn: five nodes in two groups give the first, third and fifth to one and
        // the second and fourth to the other.
        for (size_t I = 0; I < Nodes.size(); ++I)
            Groups[int32_t(I % size_t(GroupCount))].Members.AddItem(Nodes[I]);
    }
    Mesh.MarkNavigationChanged();
}

