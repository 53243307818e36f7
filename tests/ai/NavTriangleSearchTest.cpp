// The open list, the cost map, step costs and the triangle search: checked
// against the plain list and search, and on mazes against Dijkstra.

#include "NavMeshGenerator.h"
#include "NavReference.h"
#include "NavTestSupport.h"

#include "ai/nav/NavOpenList.h"
#include "ai/nav/NavTriangleSearch.h"

#include <cmath>
#include <random>

namespace
{
// ---------------------------------------------------------------------------
// Open list.

struct FOpenListCase
{
    // Used in failure messages only. These texts hold spaces and commas, which gtest does not
    // allow in test names, so the instances are named by their index instead.
    const char* Name;
    int32_t Levels;    // levels drawn from 0 .. Levels - 1
    int32_t Values;    // F drawn from this many integers (ties), or 0 for any float
    bool UniformStart; // a long stretch with one level first (the heap), then mixed
};

class NavOpenListTest : public ::testing::TestWithParam<FOpenListCase>
{
};

// Plays one random mix of operations on both lists and demands the same handle at every pop. About
// 55 of 100 steps insert, 30 pop and 15 remove, so the list grows by roughly one entry in ten
// steps, to some 300 at the end. InList mirrors the contents so that removals can pick a handle
// that is really there.
TEST_P(NavOpenListTest, TakesEntriesInThePlainListsOrder)
{
    const FOpenListCase& Case = GetParam();
    for (uint32_t Seed = 1; Seed <= 40; ++Seed)
    {
        std::mt19937 Random(Seed);
        FNavOpenList Fast;
        FReferenceOpenList Plain;
        Fast.Reset();
        std::vector<int32_t> InList;
        // Handles count up and each is inserted once per seed, so a pop identifies its entry even
        // where F and level tie.
        int32_t NextHandle = 0;
        for (int32_t Step = 0; Step < 3000; ++Step)
        {
            const uint32_t Roll = Random() % 100;
            const bool Uniform = Case.UniformStart && Step < 800;
            // An empty list forces an insert, so the pop and remove branches always have an entry
            // to work on.
            if (Roll < 55 || InList.empty())
            {
                // Insert a new entry, or re-insert one that was taken out.
                const int32_t Handle = NextHandle++;
                // With Values at 8 the draws are 0, 10, up to 70, so equal F values are common and
                // the tie order is tested. With Values at 0 ties are rare.
                const float F = Case.Values ? float(Random() % uint32_t(Case.Values)) * 10.0f
                                            : std::uniform_real_distribution<float>(0.0f, 1000.0f)(Random);
                // The uniform stretch uses level 2, so a case with UniformStart needs at least
                // three levels for it to lie within its range. Mixed levels then arrive at a list
                // that already holds many entries.
                const int32_t Level = Uniform ? 2 : int32_t(Random() % uint32_t(Case.Levels));
                Fast.Insert(Handle, F, Level);
                Plain.Insert(Handle, F, Level);
                InList.push_back(Handle);
            }
            else if (Roll < 85)
            {
                const int32_t A = Fast.PopFront();
                const int32_t B = Plain.PopFront();
                // Stops at the first difference: after it the two lists hold different entries,
                // and every later comparison would fail as a mere consequence.
                ASSERT_EQ(A, B) << Case.Name << " seed " << Seed << " step " << Step;
                InList.erase(std::find(InList.begin(), InList.end(), A));
            }
            else
            {
                const size_t Pick = Random() % InList.size();
                Fast.Remove(InList[Pick]);
                Plain.Remove(InList[Pick]);
                InList.erase(InList.begin() + std::ptrdiff_t(Pick));
            }
            ASSERT_EQ(Fast.Num(), int32_t(InList.size()));
        }
        // Draining compares the order of everything still queued. The loop ends by the plain list,
        // so the check after it catches entries that the fast list has left over.
        while (!Plain.IsEmpty())
            ASSERT_EQ(Fast.PopFront(), Plain.PopFront()) << Case.Name << " seed " << Seed;
        EXPECT_TRUE(Fast.IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, NavOpenListTest,
    ::testing::Values(FOpenListCase{"one level, ties", 1, 8, false}, FOpenListCase{"one level, floats", 1, 0, false},
                      FOpenListCase{"two levels, ties", 2, 6, false}, FOpenListCase{"all levels, ties", 8, 5, true},
                      FOpenListCase{"all levels, floats", 8, 0, true},
                      FOpenListCase{"three levels, many ties", 3, 3, true}),
    [](const ::testing::TestParamInfo<FOpenListCase>& Info) { return std::to_string(Info.index); });

// A new entry goes before the first one whose F is at least as large, and equal counts as that.
// The list therefore reads 0, then 1 0, then 2 1 0. Popping an empty list gives -1.
TEST(NavOpenListOrder, LaterOfTwoEqualEntriesComesFirst)
{
    FNavOpenList List;
    List.Insert(0, 10.0f, 1);
    List.Insert(1, 10.0f, 1);
    List.Insert(2, 10.0f, 1);
    EXPECT_EQ(List.PopFront(), 2);
    EXPECT_EQ(List.PopFront(), 1);
    EXPECT_EQ(List.PopFront(), 0);
    EXPECT_EQ(List.PopFront(), -1);
}

// The weighted F is compared only against entries of a higher level. Entry 3 weighs 30, less than
// both level 0 entries at 50 and 100, and still queues behind them, which leaves the order 2, 0,
// 3, 1.
TEST(NavOpenListOrder, LowerLevelsAreNeverOvertaken)
{
    FNavOpenList List;
    List.Insert(0, 100.0f, 0); // weighted 100
    List.Insert(1, 10.0f, 3);  // weighted 55: still goes behind the level 0 entry
    List.Insert(2, 50.0f, 0);  // stops at entry 0 (same level, 100 >= 50)
    List.Insert(3, 20.0f, 1);  // passes both level 0 entries, stops at entry 1 (55 >= 30)
    EXPECT_EQ(List.PopFront(), 2);
    EXPECT_EQ(List.PopFront(), 0);
    EXPECT_EQ(List.PopFront(), 3);
    EXPECT_EQ(List.PopFront(), 1);
}

// ---------------------------------------------------------------------------
// Cost map and step costs.

class NavSearchTest : public NavTest
{
protected:
    // Two triangles sharing an edge, centres 100 apart.
    void BuildPair(int32_t FlagsA, int32_t FlagsB)
    {
        Mesh.EmptyNavigationData();
        Mesh.Vertices = {FVector(0, -50, 0), FVector(0, 50, 0), FVector(-150, 0, 0), FVector(150, 0, 0)};
        // The shared edge is slot 0 in both triangles, corners 0, 1 here and 1, 0 in B, so both
        // keep the same winding. It runs from (0, -50) to (0, 50), which puts its midpoint at the
        // origin.
        FNavTriangle A;
        A.Vertex[0] = 0;
        A.Vertex[1] = 1;
        A.Vertex[2] = 2;
        A.Neighbour[0] = 1;
        A.Center = FVector(-50, 0, 0);
        A.Flags = FlagsA;
        FNavTriangle B;
        B.Vertex[0] = 1;
        B.Vertex[1] = 0;
        B.Vertex[2] = 3;
        B.Neighbour[0] = 0;
        B.Center = FVector(50, 0, 0);
        B.Flags = FlagsB;
        Mesh.Triangles = {A, B};
    }
    // gtest makes a new fixture for each test, so these start out empty. Within a test the map
    // remembers the mesh and mode it was built for; changing its blocked list later has no effect
    // until a rebuild is forced.
    UNavMesh Mesh;
    FNavCostMap Map;
};

// A cost bit the two triangles share prices the step at a multiple of the centre distance: 0x4
// gives ten times, 0x2 six, 0x1 five. Within 0x700 and within 0x60 the bits need not be the same
// one, giving eight and six times. If several match, 0x2 wins over 0x4, 0x4 over 0x1, and 0x1 over
// 0x100. With no match the cost is the plain distance from the entry point to the shared edge, 90
// here.
TEST_F(NavSearchTest, StepCostRules)
{
    struct FStepCase
    {
        int32_t A, B;
        float Expected; // the centre distance is 100; the entry distance 90
    };
    const FStepCase Cases[] = {
        {0x4, 0x4, 1000.0f},  {0x2, 0x2, 600.0f},   {0x1, 0x1, 500.0f},  {0x100, 0x400, 800.0f},
        {0x20, 0x40, 600.0f}, {0x6, 0x6, 600.0f},   {0x5, 0x5, 1000.0f}, {0x101, 0x101, 500.0f},
        {0x1, 0x2, 90.0f},    {0x700, 0x60, 90.0f}, {0, 0, 90.0f},       {0x18, 0x18, 90.0f},
    };
    for (const FStepCase& Case : Cases)
    {
        BuildPair(Case.A, Case.B);
        FVector Entry(7, 7, 7);
        EXPECT_FLOAT_EQ(StepCost(Mesh, 1, 0, FVector(-90, 0, 0), Entry), Case.Expected) << Case.A << " " << Case.B;
        EXPECT_EQ(Entry, FVector(0, 0, 0)); // the shared edge's midpoint
    }
    // A cost of 0 means there is no shared edge, and the entry point is then left as it was.
    FVector Untouched(7, 7, 7);
    EXPECT_EQ(StepCost(Mesh, 0, 0, FVector(), Untouched), 0.0f); // not neighbours
    EXPECT_EQ(Untouched, FVector(7, 7, 7));
}

// In mode 2 a triangle with a wall gets level 0 and one with three neighbours level 2, while modes
// 0 and 1 give 0 to the interior triangles tried here. The cells flagged 0x8 and 0x10 get level 1,
// the first of them in spite of its wall.
TEST_F(NavSearchTest, DefaultLevelsByMode)
{
    FNavCellGrid Grid = MakeFieldGrid(3, 3, 1, 0.0);
    Grid.SetFlags(0, 0, 0x8);
    Grid.SetFlags(1, 1, 0x4);
    Grid.SetFlags(2, 2, 0x10);
    Grid.Build(Mesh);
    const int32_t Wall = Grid.TriangleOf(1, 0);         // lower half: bottom edge is a wall
    const int32_t Inside = Grid.TriangleOf(1, 1) + 1;   // flagged 0x4
    const int32_t Interior = Grid.TriangleOf(1, 0) + 1; // upper half of a bottom cell: three neighbours
    const int32_t WallFlagged = Grid.TriangleOf(0, 0);  // 0x8 on a wall
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Wall, 2), 0);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Interior, 2), 2);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Inside, 2), 2);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, WallFlagged, 2), 1);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Interior, 0), 0);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Inside, 1), 0);
    EXPECT_EQ(NavDefaultCostLevel(Mesh, Grid.TriangleOf(2, 2), 0), 1);
}

TEST_F(NavSearchTest, ZonesApplyAndRestoreButBlockedStaysEight)
{
    FNavCellGrid Grid = MakeFieldGrid(4, 4, 1, 0.0);
    Grid.Build(Mesh);
    Map.BlockedTriangles = {3, 6};
    FNavCostZone Zone;
    // Triangle 3 is blocked as well as in the zone, and must stay at 8. The indices 999 and -1 lie
    // outside the mesh and have to be passed over.
    Zone.Triangles = {3, 4, 5, 999, -1};
    Zone.Level = 0xF5; // bits 0-2: level 5
    Map.Zones.AddItem(Zone);
    BuildCostMap(Mesh, Map, 2, false);
    // Two levels share a byte: 32 triangles make 17 bytes.
    EXPECT_EQ(Map.Levels.Num(), Mesh.NumTriangles() / 2 + 1);
    EXPECT_EQ(NavCostEntry(Map.Levels, 3), 8);
    EXPECT_EQ(NavCostEntry(Map.Levels, 6), 8);
    EXPECT_EQ(NavCostEntry(Map.Levels, 4), 5);
    EXPECT_EQ(NavCostEntry(Map.Levels, 5), 5);
    // The last argument set to true takes the zones out again by putting the default level back on
    // their triangles.
    BuildCostMap(Mesh, Map, 2, true);
    EXPECT_EQ(NavCostEntry(Map.Levels, 3), 8);
    EXPECT_EQ(NavCostEntry(Map.Levels, 4), NavDefaultCostLevel(Mesh, 4, 2));
    EXPECT_EQ(NavCostEntry(Map.Levels, 5), NavDefaultCostLevel(Mesh, 5, 2));
    // Built for this mesh and mode: a changed blocked list waits for a rebuild.
    Map.BlockedTriangles.Empty();
    // Mode and mesh are unchanged, so the levels are kept and triangle 6 still reads 8 although
    // the list is now empty. The switch to mode 0 below forces the rebuild that clears it.
    BuildCostMap(Mesh, Map, 2, false);
    EXPECT_EQ(NavCostEntry(Map.Levels, 6), 8);
    BuildCostMap(Mesh, Map, 0, false);
    EXPECT_EQ(NavCostEntry(Map.Levels, 6), 0);
    // A mesh that changed size under the same object gets fresh levels.
    FNavCellGrid Bigger = MakeFieldGrid(9, 9, 1, 0.0);
    Bigger.Build(Mesh);
    BuildCostMap(Mesh, Map, 0, false);
    EXPECT_EQ(Map.Levels.Num(), Mesh.NumTriangles() / 2 + 1);
}

// ---------------------------------------------------------------------------
// Search edge cases.

TEST_F(NavSearchTest, NoneLeavesThePathAlone)
{
    FNavCellGrid Grid = MakeFieldGrid(3, 1, 1, 0.0);
    Grid.Build(Mesh);
    TArray<int32_t> Path{42};
    int32_t Exposure = 17;
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, NavNone, 3, &Path, &Exposure, -1, 0.0f), -1.0f);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 3, NavNone, &Path, &Exposure, -1, 0.0f), -1.0f);
    // An invalid start or goal returns before anything is written, the cost map included. That
    // differs from a search that runs and fails, which leaves the path empty.
    ASSERT_EQ(Path.Num(), 1);
    EXPECT_EQ(Path[0], 42);
    EXPECT_EQ(Exposure, 17);
    EXPECT_EQ(Map.BuiltFor, nullptr);
}

TEST_F(NavSearchTest, StartEqualsGoal)
{
    FNavCellGrid Grid = MakeFieldGrid(3, 1, 1, 0.0);
    Grid.SetFlags(1, 0, 0x10);
    Grid.Build(Mesh);
    TArray<int32_t> Path{42};
    int32_t Exposure = 0;
    const int32_t T = Grid.TriangleOf(1, 0);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, T, T, &Path, &Exposure, -1, 0.0f), 0.0f);
    ASSERT_EQ(Path.Num(), 1);
    EXPECT_EQ(Path[0], T);
    // A path without steps still counts the exposure of its one triangle, flagged 0x10 here.
    EXPECT_EQ(Exposure, 1);
}

TEST_F(NavSearchTest, GoalOutsideTheRegionIsStillReached)
{
    FNavCellGrid Grid = MakeFieldGrid(4, 1, 1, 0.0);
    for (int32_t X = 0; X < 4; ++X)
        Grid.SetRegion(X, 0, X < 3 ? 0 : 1);
    Grid.Build(Mesh);
    TArray<int32_t> Path;
    // The region limit is waived for the goal alone. The lower half of cell 2 steps right into the
    // upper half of cell 3, so this goal is entered straight from region 0.
    const int32_t Goal = Grid.TriangleOf(3, 0) + 1; // upper half of the last cell, region 1
    EXPECT_GT(FindTrianglePath(Mesh, Map, 0, 0, Goal, &Path, nullptr, 0, 0.0f), 0.0f);
    EXPECT_EQ(Path.Last(), Goal);
    // The cell's other half lies behind the goal: not reachable in region 0.
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, Goal - 1, &Path, nullptr, 0, 0.0f), -1.0f);
    EXPECT_GT(FindTrianglePath(Mesh, Map, 0, 0, Goal - 1, &Path, nullptr, -1, 0.0f), 0.0f);
    // Beyond the goal's own cell: unreachable inside region 0.
    FNavCellGrid Longer = MakeFieldGrid(5, 1, 1, 0.0);
    for (int32_t X = 0; X < 5; ++X)
        Longer.SetRegion(X, 0, X < 3 ? 0 : 1);
    // Built into the same mesh object while the map still holds levels for the shorter strip; the
    // changed triangle count is what makes the search rebuild them.
    Longer.Build(Mesh);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, Longer.TriangleOf(4, 0), &Path, nullptr, 0, 0.0f), -1.0f);
    EXPECT_EQ(Path.Num(), 0);
    EXPECT_GT(FindTrianglePath(Mesh, Map, 0, 0, Longer.TriangleOf(4, 0), &Path, nullptr, -1, 0.0f), 0.0f);
}

TEST_F(NavSearchTest, MaxCostBoundsTheSearchInclusively)
{
    BuildPair(0x4, 0x4); // one step of 1000
    TArray<int32_t> Path;
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, 1, &Path, nullptr, -1, 0.0f), 1000.0f);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, 1, &Path, nullptr, -1, 1000.0f), 1000.0f);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, 1, &Path, nullptr, -1, 999.9f), -1.0f);
    // The centres are now 1.5e8 apart, and shared bit 0x4 makes the step cost ten times that,
    // 1.5e9. This is over the bound of 1e9 that applies when MaxCost is 0.
    Mesh.Triangles[0].Center = FVector(-1e8f, 0, 0); // a step of about 1e9
    Mesh.Triangles[1].Center = FVector(0.5e8f, 0, 0);
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, 1, &Path, nullptr, -1, 0.0f), -1.0f); // 0 means 1e9
}

TEST_F(NavSearchTest, BlockedAndClosedTrianglesAreNeverEntered)
{
    FNavCellGrid Grid = MakeFieldGrid(3, 1, 1, 0.0);
    // The strip is one cell high, so closing the middle cell leaves no way round.
    Grid.SetFlags(1, 0, 0x800000);
    Grid.Build(Mesh);
    TArray<int32_t> Path;
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, Grid.TriangleOf(2, 0), &Path, nullptr, -1, 0.0f), -1.0f);
    FNavCellGrid Open = MakeFieldGrid(3, 1, 1, 0.0);
    Open.Build(Mesh);
    // A fresh map is needed: the old one was already built for this mesh object, size and mode,
    // and would ignore the new blocked list.
    Map = FNavCostMap();
    // Only the upper half of the middle cell is blocked, but the step from the left cell enters
    // through it, so that is enough to cut the strip.
    Map.BlockedTriangles = {Open.TriangleOf(1, 0) + 1};
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, Open.TriangleOf(2, 0), &Path, nullptr, -1, 0.0f), -1.0f);
}

TEST_F(NavSearchTest, TriangleNamingItselfDoesNotHangTheSearch)
{
    BuildPair(0, 0);
    // Triangle 0 lists itself as a neighbour. The search has to see that it has already visited
    // it, run out of entries and report failure.
    Mesh.Triangles[0].Neighbour[1] = 0;
    Mesh.Triangles[0].Neighbour[0] = NavNone; // the goal is cut off
    TArray<int32_t> Path;
    EXPECT_EQ(FindTrianglePath(Mesh, Map, 0, 0, 1, &Path, nullptr, -1, 0.0f), -1.0f);
}

// ---------------------------------------------------------------------------
// The fast search against the plain one.

struct FRandomSearchSetup
{
    UNavMesh Mesh;
    FNavCostMap Map;
};

// A maze or field with random surface bits, a random cost map and regions.
void MakeRandomSetup(uint32_t Seed, FRandomSearchSetup& Setup)
{
    std::mt19937 Random(Seed);
    // Odd seeds give a maze and even seeds an open field, so both narrow and many-way routes are
    // compared.
    FNavCellGrid Grid = Seed % 2 ? MakeMazeGrid(7, 6, Seed, 0.3) : MakeFieldGrid(14, 12, Seed, 0.25);
    const int32_t FlagChoices[] = {0, 0, 0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100, 0x400, 0x3, 0x800000};
    for (int32_t Y = 0; Y < Grid.Height(); ++Y)
        for (int32_t X = 0; X < Grid.Width(); ++X)
        {
            // Two cells in three get no flags outright, and three of the fourteen choices are 0
            // too, so about one cell in four is flagged.
            Grid.SetFlags(X, Y, Random() % 3 ? 0 : FlagChoices[Random() % 14]);
            // Three upright bands of regions 0 to 2. At width 14 columns 0 to 4 are region 0, 5 to
            // 9 region 1 and 10 to 13 region 2.
            Grid.SetRegion(X, Y, uint8_t(X * 3 / Grid.Width()));
        }
    for (float& Height : Grid.CornerHeight)
        Height = float(Random() % 40);
    Grid.Build(Setup.Mesh);
    const int32_t Count = Setup.Mesh.NumTriangles();
    for (int32_t I = 0; I < 4; ++I)
        Setup.Map.BlockedTriangles.AddItem(int32_t(Random() % uint32_t(Count)));
    for (int32_t Z = 0; Z < 3; ++Z)
    {
        FNavCostZone Zone;
        const int32_t Centre = int32_t(Random() % uint32_t(Count));
        // Every third triangle from the centre index on, wrapping at the end of the mesh, so zones
        // are scattered and may overlap each other and the blocked triangles.
        for (int32_t I = 0; I < 12; ++I)
            Zone.Triangles.AddItem((Centre + I * 3) % Count);
        // Zone levels stay within 0 to 7, as 8 marks a blocked triangle.
        Zone.Level = uint8_t(Random() % 8);
        Setup.Map.Zones.AddItem(Zone);
    }
}

// Both searches must agree to the last bit, on the path as well as the length, so ties have to be
// broken the same way.
TEST_F(NavSearchTest, MatchesThePlainSearchExactly)
{
    int32_t Found = 0, Compared = 0;
    for (uint32_t Seed = 1; Seed <= 12; ++Seed)
    {
        FRandomSearchSetup Setup;
        MakeRandomSetup(Seed, Setup);
        std::mt19937 Random(Seed * 77);
        const int32_t Count = Setup.Mesh.NumTriangles();
        for (int32_t Query = 0; Query < 40; ++Query)
        {
            const int32_t Start = int32_t(Random() % uint32_t(Count));
            const int32_t Goal = int32_t(Random() % uint32_t(Count));
            const int32_t Mode = int32_t(Random() % 3);
            // Every fourth query is held to the start's region and every fifth to a cost of 1500.
            // The two overlap at every twentieth.
            const int32_t Region = Query % 4 == 0 ? int32_t(Setup.Mesh.Triangles[Start].Region) : -1;
            const float MaxCost = Query % 5 == 0 ? 1500.0f : 0.0f;
            TArray<int32_t> Path;
            int32_t Exposure = -5;
            const float Length =
                FindTrianglePath(Setup.Mesh, Setup.Map, Mode, Start, Goal, &Path, &Exposure, Region, MaxCost);

            // The plain search reads the levels as they stand, so the zones are applied by hand
            // before it and taken out after it. Without the second call the next query would begin
            // from levels that still hold the zones.
            BuildCostMap(Setup.Mesh, Setup.Map, Mode, false);
            std::vector<int32_t> PlainPath;
            int32_t PlainExposure = -5;
            const float PlainLength =
                ReferenceSearch(Start, Setup.Mesh, Goal, Setup.Map, PlainPath, PlainExposure, Region, MaxCost);
            BuildCostMap(Setup.Mesh, Setup.Map, Mode, true);

            ASSERT_EQ(Length, PlainLength) << "seed " << Seed << " query " << Query;
            ++Compared;
            if (Length < 0.0f)
                continue;
            ++Found;
            ASSERT_EQ(std::vector<int32_t>(Path.begin(), Path.end()), PlainPath)
                << "seed " << Seed << " query " << Query;
            EXPECT_EQ(Exposure, PlainExposure);
        }
    }
    // Guards against a test that passes by finding nothing: of the 480 queries more than 160 must
    // yield a path.
    EXPECT_GT(Found, Compared / 3);
}

// On mazes whose every step cost depends only on the two triangles (every
// triangle shares a cost bit), the search finds the cheapest path.
TEST_F(NavSearchTest, CostsEqualDijkstraOnMazes)
{
    int32_t Reached = 0;
    for (uint32_t Seed = 1; Seed <= 10; ++Seed)
    {
        std::mt19937 Random(Seed);
        FNavCellGrid Grid = MakeMazeGrid(9, 8, Seed, Seed % 3 * 0.15);
        for (int32_t Y = 0; Y < Grid.Height(); ++Y)
            for (int32_t X = 0; X < Grid.Width(); ++X)
            {
                const uint32_t Kind = Random() % 6;
                // Bit 0x1 is on every cell, so any two neighbours share a cost bit and the plain
                // entry distance is never used. That distance depends on the way in, and Dijkstra
                // with one cost per triangle pair could not express it.
                Grid.SetFlags(X, Y, 0x1 | (Kind == 0 ? 0x2 : Kind == 1 ? 0x4 : Kind == 2 ? 0x800000 : 0));
            }
        for (float& Height : Grid.CornerHeight)
            Height = float(Random() % 50);
        Grid.Build(Mesh);
        Map = FNavCostMap();
        const int32_t Count = Mesh.NumTriangles();
        Map.BlockedTriangles = {int32_t(Random() % uint32_t(Count)), int32_t(Random() % uint32_t(Count))};
        // Mode 0 and no zones, the same as in the searches below, so the levels read by Cost are
        // the ones the search uses.
        BuildCostMap(Mesh, Map, 0, false);

        auto Cost = [&](int32_t From, int32_t To) -> double
        {
            // Only the triangle being entered is checked, so a closed or blocked start may still
            // be left. The negative value tells DijkstraCosts that there is no step.
            if ((Mesh.Triangles[To].Flags & 0x800000) || (NavCostEntry(Map.Levels, To) & 8))
                return -1.0;
            FVector Unused;
            return double(StepCost(Mesh, To, From, FVector(), Unused));
        };
        for (int32_t Query = 0; Query < 12; ++Query)
        {
            const int32_t Start = int32_t(Random() % uint32_t(Count));
            const std::vector<double> Best = DijkstraCosts(Mesh, Start, Cost);
            for (int32_t Goal = 0; Goal < Count; Goal += 7)
            {
                if (Goal == Start)
                    continue;
                TArray<int32_t> Path;
                const float Length = FindTrianglePath(Mesh, Map, 0, Start, Goal, &Path, nullptr, -1, 0.0f);
                if (std::isinf(Best[size_t(Goal)]))
                {
                    EXPECT_EQ(Length, -1.0f) << "seed " << Seed;
                    continue;
                }
                ++Reached;
                ASSERT_GE(Length, 0.0f) << "seed " << Seed << " start " << Start << " goal " << Goal;
                // The search adds floats and Dijkstra doubles, hence a relative tolerance: at a
                // cost of 10000 it allows 0.1.
                EXPECT_NEAR(Length, Best[size_t(Goal)], Best[size_t(Goal)] * 1e-5) << "seed " << Seed;
                // With costs that do not depend on the way in, measuring the
                // path again gives exactly the searched length.
                EXPECT_EQ(MeasurePath(Mesh, Path, Map.Levels, 0, nullptr), Length);
            }
        }
    }
    // Makes sure that enough reachable pairs were compared, and not just unreachable ones.
    EXPECT_GT(Reached, 500);
}

TEST_F(NavSearchTest, StartCorrection)
{
    BuildPair(0, 0);
    TArray<int32_t> Path{0, 1};
    // Through the centre: 90 from (-90, 0) to the edge. From (-10, 0): 10.
    float Length = 500.0f;
    // The centre at -50 is 50 from the edge midpoint at 0, and the real start at -10 is 10 from
    // it, so the first step is swapped and 500 becomes 460.
    AdjustPathLengthForStart(Mesh, Path, FVector(-10, 0, 0), Length);
    EXPECT_FLOAT_EQ(Length, 500.0f - 50.0f + 10.0f); // the first step from the centre is 50
    Length = 500.0f;
    // From -300 to the centre at -50 is 250, giving 750. All three points lie on one line, so the
    // direct way to the edge, 500 - 50 + 300, comes to the same.
    AdjustPathLengthForStart(Mesh, Path, FVector(-300, 0, 0), Length);
    EXPECT_FLOAT_EQ(Length, 500.0f + 250.0f); // going through the centre is shorter: add the way there
    // A single triangle has no first step to correct, so the length stays as it is.
    TArray<int32_t> Single{0};
    Length = 5.0f;
    AdjustPathLengthForStart(Mesh, Single, FVector(-300, 0, 0), Length);
    EXPECT_EQ(Length, 5.0f);
}

TEST_F(NavSearchTest, MeasurePathStopsAfterMaxSteps)
{
    FNavCellGrid Grid = MakeFieldGrid(5, 1, 1, 0.0);
    Grid.Build(Mesh);
    BuildCostMap(Mesh, Map, 0, false);
    // Cell X holds triangles 2X (lower half) and 2X + 1 (upper half), so this path enters cell 1
    // at 3, crosses to 2, and enters cell 2 at 5.
    TArray<int32_t> Path{0, 3, 2, 5, 4}; // lower halves step right into the next cell's upper half
    int32_t Exposure = -1;
    const float All = MeasurePath(Mesh, Path, Map.Levels, 0, &Exposure);
    // A limit of 2 covers the steps 0 to 3 and 3 to 2 only, while 0 above means no limit and takes
    // all four.
    const float Two = MeasurePath(Mesh, Path, Map.Levels, 2, &Exposure);
    EXPECT_GT(All, Two);
    EXPECT_GT(Two, 0.0f);
    TArray<int32_t> Empty;
    // The 9 shows that the exposure is written even for an empty path, and does not keep its old
    // value.
    Exposure = 9;
    EXPECT_EQ(MeasurePath(Mesh, Empty, Map.Levels, 0, &Exposure), 0.0f);
    EXPECT_EQ(Exposure, 0);
}

TEST_F(NavSearchTest, NearestFreeTriangleWalksOutward)
{
    FNavCellGrid Grid = MakeFieldGrid(6, 1, 1, 0.0);
    for (int32_t X = 0; X < 4; ++X)
        Grid.SetFlags(X, 0, 0x8); // level 1
    Grid.Build(Mesh);
    // A free start is its own answer, without any walk.
    EXPECT_EQ(FindNearestFreeTriangle(Mesh, Map, Grid.TriangleOf(4, 0)), Grid.TriangleOf(4, 0));
    // From triangle 2 the walk goes 5, 4, 7, 6 through the flagged cells and first enters cell 4
    // by its upper half, triangle 9.
    EXPECT_EQ(FindNearestFreeTriangle(Mesh, Map, Grid.TriangleOf(1, 0)), Grid.TriangleOf(4, 0) + 1);
    // A blocked triangle of level 0 counts as free on the walk.
    Map.BlockedTriangles = {Grid.TriangleOf(3, 0)};
    // Clearing BuiltFor forces a rebuild; mesh and size are the same, so the new blocked list
    // would otherwise be ignored.
    Map.BuiltFor = nullptr;
    // The blocked entry is 8, whose low three bits are 0 even though the cell is flagged 0x8.
    // Starting at triangle 7, the walk therefore ends at its neighbour 6 and does not go on to 9.
    EXPECT_EQ(FindNearestFreeTriangle(Mesh, Map, Grid.TriangleOf(3, 0) + 1), Grid.TriangleOf(3, 0));
    FNavCellGrid AllCostly = MakeFieldGrid(3, 1, 1, 0.0);
    for (int32_t X = 0; X < 3; ++X)
        AllCostly.SetFlags(X, 0, 0x10);
    AllCostly.Build(Mesh);
    // Drops the blocked list of the longer strip, whose triangle 6 lies past the end of this one's
    // six triangles.
    Map = FNavCostMap();
    // With every triangle at level 1 the walk runs out and reports none.
    EXPECT_EQ(FindNearestFreeTriangle(Mesh, Map, 0), NavNone);
    EXPECT_EQ(FindNearestFreeTriangle(Mesh, Map, NavNone), NavNone);
}
} // namespace
