// Path smoothing: projections, corner pulling, the wall chain, and on
// generated mazes the plain statement of the algorithm and the walls.

#include "NavMeshGenerator.h"
#include "NavReference.h"
#include "NavTestSupport.h"

#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace
{
class NavSmoothTest : public NavTest
{
protected:
    UNavMesh Mesh;
    FNavCostMap Map;
};

TEST_F(NavSmoothTest, EmptyCorridorIsTheStraightLine)
{
    FNavCellGrid Grid = MakeFieldGrid(2, 2, 1, 0.0);
    Grid.Build(Mesh);
    TArray<int32_t> Corridor;
    TArray<FNavPathPoint> Points;
    const float Length = BuildSmoothedNavPath(FVector(30, 40, 0), Mesh, FVector(0, 0, 0), Corridor, Points);
    EXPECT_FLOAT_EQ(Length, 50.0f);
    ASSERT_EQ(Points.Num(), 2);
    EXPECT_EQ(Points[0].Kind, NAVPOINT_Plain);
    EXPECT_EQ(Points[1].Location, FVector(30, 40, 0));
    // A corridor naming a triangle the mesh does not have is not walked.
    Corridor = {0, 99};
    EXPECT_FLOAT_EQ(BuildSmoothedNavPath(FVector(30, 40, 0), Mesh, FVector(0, 0, 0), Corridor, Points), 50.0f);
    EXPECT_EQ(Points.Num(), 2);
}

TEST_F(NavSmoothTest, OneTriangleGivesTheProjectedEnds)
{
    FNavCellGrid Grid = MakeFieldGrid(1, 1, 1, 0.0);
    Grid.Build(Mesh);
    TArray<int32_t> Corridor{0};
    TArray<FNavPathPoint> Points;
    const FVector Start(60, 20, 50), Goal(90, 70, 10);
    const float Length = BuildSmoothedNavPath(Goal, Mesh, Start, Corridor, Points);
    ASSERT_EQ(Points.Num(), 2);
    EXPECT_EQ(Points[0].Location, FVector(60, 20, 0)); // straight down onto the floor
    EXPECT_EQ(Points[1].Location, FVector(90, 70, 0));
    EXPECT_FLOAT_EQ(Length, (Points[1].Location - Points[0].Location).Length());
}

TEST_F(NavSmoothTest, ProjectionThatMissesLandsTwoInside)
{
    FNavCellGrid Grid = MakeFieldGrid(1, 1, 1, 0.0);
    Grid.Build(Mesh);
    FVector Q;
    EXPECT_TRUE(ProjectOntoTriangle(Mesh, 0, FVector(70, 30, 50), Q));
    EXPECT_EQ(Q, FVector(70, 30, 0));
    // Just below the bottom edge of the lower triangle (y = 0).
    EXPECT_FALSE(ProjectOntoTriangle(Mesh, 0, FVector(70, -1, 0), Q));
    const FVector Center = Mesh.Triangles[0].Center;
    const FVector OnEdge(70, 0, 0);
    const FVector Expected = OnEdge + (Center - OnEdge) * (2.0f / (Center - OnEdge).Length());
    EXPECT_NEAR(Q.X, Expected.X, 1e-4f);
    EXPECT_NEAR(Q.Y, Expected.Y, 1e-4f);
    EXPECT_NEAR((Q - OnEdge).Length(), 2.0f, 1e-4f);
}

TEST_F(NavSmoothTest, ClampKeepsSeventyFromTheVertex)
{
    FNavCellGrid Grid = MakeFieldGrid(3, 1, 1, 0.0);
    Grid.Build(Mesh);
    const FVector& V = Mesh.Vertices[0];
    EXPECT_EQ(ClampNearVertex(Mesh, 0, V + FVector(30, 40, 0)), V + FVector(30, 40, 0));
    const FVector Far = ClampNearVertex(Mesh, 0, V + FVector(300, 400, 0));
    EXPECT_NEAR((Far - V).Length(), 70.0f, 1e-4f);
    EXPECT_NEAR(Far.X / Far.Y, 0.75f, 1e-5f);
}

TEST_F(NavSmoothTest, WallChainRunsEndToEnd)
{
    FNavCellGrid Grid = MakeMazeGrid(5, 5, 9, 0.2);
    Grid.Build(Mesh);
    TArray<int32_t> Corridor;
    ASSERT_GT(FindTrianglePath(Mesh, Map, 0, 0, Mesh.NumTriangles() - 1, &Corridor, nullptr, -1, 0.0f), 0.0f);
    TArray<FNavWallEdge> Chain;
    CollectCorridorWallEdges(Mesh, Corridor, Chain);
    ASSERT_GT(Chain.Num(), Corridor.Num());
    // A corridor of distinct triangles has a boundary that closes on itself.
    for (int32_t I = 1; I < Chain.Num(); ++I)
        EXPECT_EQ(Chain[I].From, Chain[I - 1].To) << I;
    EXPECT_EQ(Chain.Last().To, Chain[0].From);
    for (const FNavWallEdge& Edge : Chain)
    {
        const FNavTriangle& T = Mesh.Triangles[Edge.Triangle];
        bool Found = false;
        for (int32_t J = 0; J < 3; ++J)
        {
            const int32_t A = T.Vertex[J], B = T.Vertex[(J + 1) % 3];
            if ((A == Edge.From && B == Edge.To) || (A == Edge.To && B == Edge.From))
            {
                Found = true;
                EXPECT_EQ(Edge.IsWall, T.Neighbour[J] == NavNone ? 1 : 0);
            }
        }
        EXPECT_TRUE(Found);
    }
}

TEST_F(NavSmoothTest, SpecialSurfacesKeepToEdgeMidpoints)
{
    // A straight row: nothing blocks, so even the midpoints are pruned.
    FNavCellGrid Grid = MakeFieldGrid(5, 1, 1, 0.0);
    for (int32_t X = 0; X < 5; ++X)
        Grid.SetFlags(X, 0, 0x4);
    Grid.Build(Mesh);
    TArray<int32_t> Corridor;
    const FVector Start = Grid.CellCenter(0, 0), Goal = Grid.CellCenter(4, 0);
    ASSERT_GT(FindTrianglePath(Mesh, Map, 0, FindTriangle(Mesh, Start + FVector(5, -5, 0), NavNone),
                               FindTriangle(Mesh, Goal + FVector(-5, 5, 0), NavNone), &Corridor, nullptr, -1, 0.0f),
              0.0f);
    TArray<FNavPathPoint> Points;
    BuildSmoothedNavPath(Goal + FVector(-5, 5, 0), Mesh, Start + FVector(5, -5, 0), Corridor, Points);
    EXPECT_EQ(Points.Num(), 2);

    // Around a corner the midpoints that cannot be cut stay, as plain points.
    FNavCellGrid Bend(3, 3);
    for (const auto& [X, Y] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}})
    {
        Bend.SetOpen(X, Y, true);
        Bend.SetFlags(X, Y, 0x4);
    }
    Bend.Build(Mesh);
    const FVector From = Bend.CellCenter(0, 0) + FVector(5, -5, 0), To = Bend.CellCenter(2, 2) + FVector(-5, 5, 0);
    ASSERT_GT(FindTrianglePath(Mesh, Map, 0, FindTriangle(Mesh, From, NavNone), FindTriangle(Mesh, To, NavNone),
                               &Corridor, nullptr, -1, 0.0f),
              0.0f);
    BuildSmoothedNavPath(To, Mesh, From, Corridor, Points);
    ASSERT_GT(Points.Num(), 2);
    for (int32_t I = 1; I + 1 < Points.Num(); ++I)
    {
        EXPECT_EQ(Points[I].Kind, NAVPOINT_Plain);
        EXPECT_EQ(std::fmod(Points[I].Location.X, 50.0f) == 0.0f || std::fmod(Points[I].Location.Y, 50.0f) == 0.0f,
                  true);
    }
}

// Whether segment A-B properly crosses edge C-D in the floor plane (touching
// at an end or a corner does not count).
bool ProperlyCrosses(const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
    const double DX = double(B.X) - A.X, DY = double(B.Y) - A.Y;
    const double EX = double(D.X) - C.X, EY = double(D.Y) - C.Y;
    const double Det = DX * EY - DY * EX;
    if (std::fabs(Det) < 1e-9)
        return false;
    const double WX = double(C.X) - A.X, WY = double(C.Y) - A.Y;
    const double S = (WX * EY - WY * EX) / Det;
    const double T = (WX * DY - WY * DX) / Det;
    constexpr double Margin = 1e-4;
    return S > Margin && S < 1.0 - Margin && T > Margin && T < 1.0 - Margin;
}

struct FSmoothSample
{
    TArray<int32_t> Corridor;
    FVector Start, Goal;
};

// Random corridors on mazes, fields and rooms with some special surfaces.
// Large samples are long winding corridors of hundreds of wall edges on
// bigger fields and mazes, few queries each. OnGrid puts start and goal at
// cell centres, edge middles and corners instead of random offsets, so that
// shortcuts run exactly along walls and through wall vertices.
void ForEachSample(const std::function<void(const UNavMesh&, const FSmoothSample&)>& Visit, bool Large = false,
                   bool OnGrid = false)
{
    const uint32_t Seeds = Large ? 6 : 16;
    const int32_t Queries = Large ? 12 : 30;
    for (uint32_t Seed = 1; Seed <= Seeds; ++Seed)
    {
        std::mt19937 Random(Seed);
        FNavCellGrid Grid = Large
                                ? (Seed % 2 == 0 ? MakeFieldGrid(70, 60, Seed, 0.25) : MakeMazeGrid(24, 20, Seed, 0.1))
                            : Seed % 3 == 0 ? MakeFieldGrid(16, 12, Seed, 0.3)
                            : Seed % 3 == 1 ? MakeMazeGrid(8, 7, Seed, 0.25)
                                            : MakeRoomsGrid(3, 2, 4, 3, Seed);
        for (int32_t Y = 0; Y < Grid.Height(); ++Y)
            for (int32_t X = 0; X < Grid.Width(); ++X)
                if (Random() % 9 == 0)
                    Grid.SetFlags(X, Y, Random() % 2 ? 0x4 : 0x100);
        UNavMesh Mesh;
        Grid.Build(Mesh);
        FNavCostMap Map;
        const auto Cells = OpenCells(Grid);
        for (int32_t Query = 0; Query < Queries; ++Query)
        {
            const auto& A = Cells[Random() % Cells.size()];
            const auto& B = Cells[Random() % Cells.size()];
            FSmoothSample Sample;
            const float Jitter = 30.0f;
            auto Offset = [&]()
            {
                if (OnGrid)
                    return FVector(50.0f * float(int32_t(Random() % 3) - 1), 50.0f * float(int32_t(Random() % 3) - 1),
                                   0.0f);
                return FVector(std::uniform_real_distribution<float>(-Jitter, Jitter)(Random),
                               std::uniform_real_distribution<float>(-Jitter, Jitter)(Random), 0.0f);
            };
            Sample.Start = Grid.CellCenter(A.first, A.second) + Offset();
            Sample.Goal = Grid.CellCenter(B.first, B.second) + Offset();
            const int32_t S = FindTriangle(Mesh, Sample.Start, NavNone), G = FindTriangle(Mesh, Sample.Goal, NavNone);
            if (S == NavNone || G == NavNone)
                continue;
            if (FindTrianglePath(Mesh, Map, 0, S, G, &Sample.Corridor, nullptr, -1, 0.0f) < 0.0f)
                continue;
            Visit(Mesh, Sample);
        }
    }
}

// The fast smoothing and the plain statement give the same points, kinds
// and length on every sample; answers how many samples were compared and
// the longest wall chain seen.
std::pair<int32_t, int32_t> CompareWithPlainStatement(bool Large, bool OnGrid = false)
{
    int32_t Compared = 0, LongestChain = 0;
    ForEachSample(
        [&](const UNavMesh& M, const FSmoothSample& Sample)
        {
            TArray<FNavWallEdge> Chain;
            CollectCorridorWallEdges(M, Sample.Corridor, Chain);
            LongestChain = std::max(LongestChain, Chain.Num());
            TArray<FNavPathPoint> Fast;
            const float Length = BuildSmoothedNavPath(Sample.Goal, M, Sample.Start, Sample.Corridor, Fast);
            std::vector<FNavPathPoint> Plain;
            const float PlainLength =
                ReferenceSmooth(Sample.Goal, M, Sample.Start,
                                std::vector<int32_t>(Sample.Corridor.begin(), Sample.Corridor.end()), Plain);
            ASSERT_EQ(Fast.Num(), int32_t(Plain.size())) << "corridor of " << Sample.Corridor.Num();
            for (int32_t I = 0; I < Fast.Num(); ++I)
            {
                EXPECT_EQ(Fast[I].Location, Plain[size_t(I)].Location) << I;
                EXPECT_EQ(Fast[I].Kind, Plain[size_t(I)].Kind) << I;
            }
            EXPECT_EQ(Length, PlainLength);
            ++Compared;
        },
        Large, OnGrid);
    return {Compared, LongestChain};
}

TEST_F(NavSmoothTest, MatchesThePlainStatement)
{
    EXPECT_GT(CompareWithPlainStatement(false).first, 300);
}

// Long corridors put a shortcut's candidate walls in many blocks of the
// chain, most of them passed over.
TEST_F(NavSmoothTest, MatchesThePlainStatementOnLongCorridors)
{
    const auto [Compared, LongestChain] = CompareWithPlainStatement(true);
    EXPECT_GT(Compared, 50);
    EXPECT_GT(LongestChain, 150);
}

// Shortcuts that graze wall vertices and run along walls sit on the edge of
// every crossing and side test.
TEST_F(NavSmoothTest, MatchesThePlainStatementFromGridPoints)
{
    EXPECT_GT(CompareWithPlainStatement(false, true).first, 300);
}

TEST_F(NavSmoothTest, SmoothedPathsNeverCrossAWall)
{
    int32_t Checked = 0, Shortened = 0;
    ForEachSample(
        [&](const UNavMesh& M, const FSmoothSample& Sample)
        {
            TArray<FVector> Positions;
            SmoothNavPath(Sample.Corridor, Sample.Start, Positions, M, Sample.Goal);
            ASSERT_GE(Positions.Num(), 2);
            EXPECT_LE(Positions.Num(), Sample.Corridor.Num() + 2);
            for (int32_t I = 0; I + 1 < Positions.Num(); ++I)
                for (int32_t T = 0; T < M.NumTriangles(); ++T)
                {
                    const FNavTriangle& Tri = M.Triangles[T];
                    for (int32_t E = 0; E < 3; ++E)
                    {
                        if (Tri.Neighbour[E] != NavNone)
                            continue;
                        ASSERT_FALSE(ProperlyCrosses(Positions[I], Positions[I + 1], M.Vertices[Tri.Vertex[E]],
                                                     M.Vertices[Tri.Vertex[(E + 1) % 3]]))
                            << "segment " << I << " crosses the wall of triangle " << T;
                    }
                }
            // Every point lies on the mesh.
            for (const FVector& P : Positions)
                EXPECT_NE(FindTriangle(M, P, NavNone), NavNone);
            if (Positions.Num() < Sample.Corridor.Num())
                ++Shortened;
            ++Checked;
        });
    EXPECT_GT(Checked, 300);
    EXPECT_GT(Shortened, Checked / 4);
}
} // namespace
