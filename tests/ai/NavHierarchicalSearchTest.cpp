// The two-level search: the macro graph between regions, the choice of the
// first and last macro node, trimming, and the triangle legs.

#include "NavMeshGenerator.h"
#include "NavTestSupport.h"

#include "ai/nav/NavHierarchicalSearch.h"
#include "ai/nav/NavTriangleSearch.h"

#include <functional>
#include <random>

namespace
{
class NavHierarchyTest : public NavTest
{
protected:
    void BuildRooms(uint32_t Seed)
    {
        Grid = MakeRoomsGrid(3, 3, 3, 2, Seed);
        Grid.Build(Mesh);
        AddMacroGraph(Mesh, Grid, 1);
    }
    int32_t RegionOf(int32_t T) const { return Mesh.Triangles[T].Region; }
    const FNavMacroLink* LinkBetween(int32_t From, int32_t To) const
    {
        for (const FNavMacroLink& Link : Mesh.MacroNodes[From].Links)
            if (Link.Target == To)
                return &Link;
        return nullptr;
    }

    FNavCellGrid Grid{1, 1};
    UNavMesh Mesh;
    FNavCostMap Map;
};

TEST_F(NavHierarchyTest, OneRegionIsOneTriangleSearch)
{
    BuildRooms(4);
    const int32_t Start = Grid.TriangleOf(1, 1), Goal = Grid.TriangleOf(3, 3) + 1;
    ASSERT_EQ(RegionOf(Start), RegionOf(Goal));
    TArray<int32_t> Macro{5, 6}, Path;
    float Length = 0.0f;
    int32_t Exposure = -1;
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, &Path, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Macro.Num(), 0);
    TArray<int32_t> Direct;
    EXPECT_EQ(Length, FindTrianglePath(Mesh, Map, 0, Start, Goal, &Direct, nullptr, RegionOf(Start), 0.0f));
    ASSERT_EQ(Path.Num(), Direct.Num());
    EXPECT_TRUE(std::equal(Path.begin(), Path.end(), Direct.begin()));
    EXPECT_EQ(Exposure, 0);
    // Without outputs there is nothing to search.
    EXPECT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, nullptr, nullptr, 0));
}

// Between regions the result is the first leg, the links of the macro path
// and the last leg.
TEST_F(NavHierarchyTest, LengthIsTheLegsAndTheLinks)
{
    int32_t Checked = 0;
    for (uint32_t Seed = 1; Seed <= 6; ++Seed)
    {
        BuildRooms(Seed);
        std::mt19937 Random(Seed);
        const auto Cells = OpenCells(Grid);
        for (int32_t Query = 0; Query < 25; ++Query)
        {
            const auto& A = Cells[Random() % Cells.size()];
            const auto& B = Cells[Random() % Cells.size()];
            const int32_t Start = Grid.TriangleOf(A.first, A.second), Goal = Grid.TriangleOf(B.first, B.second) + 1;
            if (RegionOf(Start) == RegionOf(Goal))
                continue;
            TArray<int32_t> Macro, Path;
            float Length = 0.0f;
            int32_t Exposure = 0;
            ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, &Path, Map, &Length, &Exposure, 0)) << Seed << " " << Query;
            ASSERT_GT(Macro.Num(), 0);
            EXPECT_TRUE(IsMacroNodeInRegion(Mesh, RegionOf(Start), Macro[0]));
            EXPECT_TRUE(IsMacroNodeInRegion(Mesh, RegionOf(Goal), Macro.Last()));
            if (Macro.Num() > 1)
            {
                EXPECT_FALSE(IsMacroNodeInRegion(Mesh, RegionOf(Start), Macro[1]));
                EXPECT_FALSE(IsMacroNodeInRegion(Mesh, RegionOf(Goal), Macro[Macro.Num() - 2]));
            }
            ASSERT_GT(Path.Num(), 0);
            EXPECT_EQ(Path[0], Start);
            EXPECT_EQ(Path.Last(), Mesh.MacroNodes[Macro[0]].Triangle);

            int32_t FirstExposure = 0, LastExposure = 0;
            float Expected = FindTrianglePath(Mesh, Map, 0, Start, Mesh.MacroNodes[Macro[0]].Triangle, nullptr,
                                              &FirstExposure, RegionOf(Start), 0.0f);
            float Links = 0.0f;
            int32_t LinkExposure = 0;
            for (int32_t I = 0; I + 1 < Macro.Num(); ++I)
            {
                const FNavMacroLink* Link = LinkBetween(Macro[I], Macro[I + 1]);
                ASSERT_NE(Link, nullptr);
                Links += Link->Length;
                LinkExposure += Link->Exposure;
            }
            const float Last = FindTrianglePath(Mesh, Map, 0, Mesh.MacroNodes[Macro.Last()].Triangle, Goal, nullptr,
                                                &LastExposure, RegionOf(Goal), 0.0f);
            Expected += Links + Last;
            EXPECT_NEAR(Length, Expected, 0.01f);
            EXPECT_EQ(Exposure, FirstExposure + LinkExposure + LastExposure);
            ++Checked;
        }
    }
    EXPECT_GT(Checked, 60);
}

// A field of 3 x 3 cells: columns 0 and 1 are region 0, column 2 region 1.
// Macro nodes on the lower halves of cells (1, 0) and (1, 2) lie
// symmetrically between start (0, 1) and goal (2, 1).
class NavStartNodeTest : public NavTest
{
protected:
    void Build(float RaiseFirst, float RaiseSecond, bool GoalNodeInStartRegion = false)
    {
        Grid = MakeFieldGrid(3, 3, 1, 0.0);
        for (int32_t Y = 0; Y < 3; ++Y)
            for (int32_t X = 0; X < 3; ++X)
                Grid.SetRegion(X, Y, X < 2 ? 0 : 1);
        auto Raise = [&](int32_t CX, int32_t CY, float By)
        {
            for (int32_t DY = 0; DY < 2; ++DY)
                for (int32_t DX = 0; DX < 2; ++DX)
                    Grid.CornerHeight[size_t((CY + DY) * 4 + CX + DX)] = By;
        };
        Raise(1, 0, RaiseFirst);
        Raise(1, 2, RaiseSecond);
        Grid.Build(Mesh);
        Start = Grid.TriangleOf(0, 1);
        Goal = Grid.TriangleOf(2, 1);
        auto Node = [&](int32_t Triangle)
        {
            FNavMacroNode N;
            N.Triangle = Triangle;
            return Mesh.MacroNodes.AddItem(N);
        };
        const int32_t A = Node(Grid.TriangleOf(1, 0)), B = Node(Grid.TriangleOf(1, 2)), G = Node(Goal);
        for (int32_t From : {A, B})
        {
            FNavMacroLink Link;
            Link.Target = G;
            Link.Length = 1000.0f + float(From);
            Link.Exposure = 3;
            Mesh.MacroNodes[From].Links.AddItem(Link);
        }
        Mesh.RegionGroups.AddItem(TArray<FNavRegionGroup>());
        Mesh.RegionGroups.AddItem(TArray<FNavRegionGroup>());
        FNavRegionGroup StartGroup;
        StartGroup.Members = {A, B};
        if (GoalNodeInStartRegion)
            StartGroup.Members.AddItem(G);
        Mesh.RegionGroups[0].AddItem(StartGroup);
        FNavRegionGroup GoalGroup;
        GoalGroup.Members = {G};
        Mesh.RegionGroups[1].AddItem(GoalGroup);
    }
    FNavCellGrid Grid{1, 1};
    UNavMesh Mesh;
    FNavCostMap Map;
    int32_t Start = 0, Goal = 0;
};

TEST_F(NavStartNodeTest, ClimbingCountsAgainstAStartNode)
{
    for (const auto& [First, Second, Expected] :
         {std::tuple{0.0f, 100.0f, 0}, std::tuple{100.0f, 0.0f, 1}, std::tuple{-100.0f, 0.0f, 1}})
    {
        Build(First, Second);
        TArray<int32_t> Macro;
        float Length = 0.0f;
        int32_t Exposure = 0;
        ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
        ASSERT_EQ(Macro.Num(), 2);
        EXPECT_EQ(Macro[0], Expected) << First << " " << Second;
        EXPECT_EQ(Macro[1], 2);
    }
}

TEST_F(NavStartNodeTest, PreviousMacroPathKeepsItsStartNode)
{
    Build(0.0f, 0.0f);
    TArray<int32_t> Macro{7, 1};
    float Length = 0.0f;
    int32_t Exposure = 0;
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    ASSERT_EQ(Macro.Num(), 2);
    EXPECT_EQ(Macro[0], 1); // worse by score, but the previous path had it
    // A node without links is never a start node, previous path or not.
    Mesh.MacroNodes[1].Links.Empty();
    Macro = {1};
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Macro[0], 0);
}

TEST_F(NavStartNodeTest, SecondNodeInTheStartRegionIsTrimmed)
{
    Build(0.0f, 0.0f, true); // the goal's node is also listed in the start region
    // It stands on the goal cell's upper half, which borders region 0.
    const int32_t NodeTriangle = Goal + 1;
    Mesh.MacroNodes[2].Triangle = NodeTriangle;
    TArray<int32_t> Macro, Path;
    float Length = 0.0f;
    int32_t Exposure = 0;
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, &Path, Map, &Length, &Exposure, 0));
    ASSERT_EQ(Macro.Num(), 1);
    EXPECT_EQ(Macro[0], 2);
    // The link's length and exposure are taken back out: only the two legs remain.
    const float FirstLeg = FindTrianglePath(Mesh, Map, 0, Start, NodeTriangle, nullptr, nullptr, 0, 0.0f);
    const float LastLeg = FindTrianglePath(Mesh, Map, 0, NodeTriangle, Goal, nullptr, nullptr, 1, 0.0f);
    EXPECT_FLOAT_EQ(Length, FirstLeg + LastLeg);
    EXPECT_EQ(Exposure, 0);
    EXPECT_EQ(Path.Last(), NodeTriangle);
}

TEST_F(NavStartNodeTest, GoalNodeSkipsDisabledNodes)
{
    Build(0.0f, 0.0f);
    // A second node in the goal region, farther from both ends.
    FNavMacroNode Far;
    Far.Triangle = Grid.TriangleOf(2, 0);
    const int32_t FarNode = Mesh.MacroNodes.AddItem(Far);
    Mesh.RegionGroups[1][0].Members.AddItem(FarNode);
    FNavMacroLink Link;
    Link.Target = FarNode;
    Link.Length = 500.0f;
    Mesh.MacroNodes[0].Links.AddItem(Link);
    Mesh.MacroNodes[1].Links.AddItem(Link);
    TArray<int32_t> Macro;
    float Length = 0.0f;
    int32_t Exposure = 0;
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Macro.Last(), 2); // on the goal triangle itself
    Mesh.MacroNodes[2].Enabled = 0;
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Macro.Last(), FarNode);
    // In a group of its own, without links into the region, a node still serves.
    Mesh.MacroNodes[2].Enabled = 1;
    Mesh.RegionGroups[1][0].Members = {FarNode};
    FNavRegionGroup Alone;
    Alone.Members = {2};
    Mesh.RegionGroups[1].AddItem(Alone);
    ASSERT_TRUE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Macro.Last(), 2);
}

TEST_F(NavStartNodeTest, UnreachableGoalNodeFails)
{
    Build(0.0f, 0.0f);
    Mesh.MacroNodes[0].Links.Empty();
    Mesh.MacroNodes[1].Links[0].Target = 1; // a link to itself only
    TArray<int32_t> Macro, Path{9, 9};
    float Length = 0.0f;
    int32_t Exposure = 0;
    EXPECT_FALSE(FindPath(Mesh, Start, Goal, &Macro, &Path, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Length, -1.0f);
    EXPECT_EQ(Path.Num(), 0);
}

TEST_F(NavStartNodeTest, RegionsWithoutGroupsFail)
{
    Build(0.0f, 0.0f);
    TArray<int32_t> Macro;
    float Length = 0.0f;
    int32_t Exposure = 0;
    EXPECT_FALSE(FindPath(Mesh, Start, Goal, nullptr, nullptr, Map, &Length, &Exposure, 0)); // no macro path
    EXPECT_EQ(Length, -1.0f);
    Mesh.RegionGroups[1].Empty();
    Length = 0.0f;
    EXPECT_FALSE(FindPath(Mesh, Start, Goal, &Macro, nullptr, Map, &Length, &Exposure, 0));
    EXPECT_EQ(Length, -1.0f);
    // Two regions: even a search inside one region needs its groups.
    EXPECT_FALSE(FindPath(Mesh, Goal, Goal + 1, &Macro, nullptr, Map, &Length, &Exposure, 0));
    Mesh.Triangles[Start].Region = 7; // a region the mesh does not list
    EXPECT_FALSE(FindPath(Mesh, Start, Start + 1, &Macro, nullptr, Map, &Length, &Exposure, 0));
}

TEST_F(NavHierarchyTest, MacroSearchBasics)
{
    BuildRooms(3);
    TArray<int32_t> Path{4};
    int32_t Exposure = 5;
    EXPECT_EQ(SearchMacroNodes(Mesh, 2, 2, &Path, &Exposure), 0.0f);
    ASSERT_EQ(Path.Num(), 2); // appended
    EXPECT_EQ(Path[1], 2);
    EXPECT_EQ(Exposure, 0);
    EXPECT_EQ(SearchMacroNodes(Mesh, -1, 2, &Path, &Exposure), -1.0f);
    EXPECT_EQ(SearchMacroNodes(Mesh, 0, Mesh.MacroNodes.Num(), &Path, &Exposure), -1.0f);
    // Every macro node reaches every other in a connected rooms layout.
    for (int32_t Goal = 0; Goal < Mesh.MacroNodes.Num(); ++Goal)
    {
        Path.Empty();
        const float Length = SearchMacroNodes(Mesh, 0, Goal, &Path, &Exposure);
        ASSERT_GE(Length, 0.0f);
        EXPECT_EQ(Path[0], 0);
        EXPECT_EQ(Path.Last(), Goal);
        float Sum = 0.0f;
        for (int32_t I = 0; I + 1 < Path.Num(); ++I)
            Sum += LinkBetween(Path[I], Path[I + 1])->Length;
        EXPECT_NEAR(Sum, Length, 0.01f);
    }
    EXPECT_EQ(MacroNodeDistance(Mesh, 0, 0), 0.0f);
    EXPECT_EQ(MacroNodeCenter(Mesh, -1), FVector());
}
} // namespace

namespace
{
bool SameItems(const TArray<int32_t>& A, const TArray<int32_t>& B)
{
    if (A.Num() != B.Num())
        return false;
    for (int32_t I = 0; I < A.Num(); ++I)
        if (A[I] != B[I])
            return false;
    return true;
}
} // namespace

// The memo of FindPathMemo returns exactly what FindPath finds: lengths,
// exposures, macro paths and corridors agree for every pair of places on
// several generated levels (with and without avoid zones and blocked
// triangles, corridors asked for or not, ends unreachable), the second round
// served from the memo, and far fewer searches run than paths were found.
TEST_F(NavHierarchyTest, MemoFindsWhatFindPathFinds)
{
    struct FCase
    {
        uint32_t Seed;
        int32_t Rooms;
        int32_t RoomSize;
        bool Zones; // avoid zones and blocked triangles on the cost map
    };
    const FCase Cases[] = {{1, 3, 3, false}, {2, 4, 3, true}, {3, 3, 4, false}, {5, 5, 2, true}, {8, 2, 5, true}};
    for (const FCase& Case : Cases)
    {
        Grid = MakeRoomsGrid(Case.Rooms, Case.Rooms, Case.RoomSize, 2, Case.Seed);
        Mesh.EmptyNavigationData();
        Grid.Build(Mesh);
        AddMacroGraph(Mesh, Grid, 1);
        Map = FNavCostMap();
        std::mt19937 Random(Case.Seed);
        if (Case.Zones)
        {
            TArray<int32_t> Zone;
            for (int32_t I = 0; I < 12; ++I)
                Zone.AddItem(int32_t(Random() % uint32_t(Mesh.NumTriangles())));
            AddAvoidZone(Map, Zone, 3);
            for (int32_t I = 0; I < 6; ++I)
                Map.BlockedTriangles.AddItem(int32_t(Random() % uint32_t(Mesh.NumTriangles())));
        }
        std::vector<int32_t> Places;
        for (int32_t I = 0; I < 24; ++I)
            Places.push_back(int32_t(Random() % uint32_t(Mesh.NumTriangles())));
        Places.push_back(-1); // no triangle

        FNavPathMemo Memo;
        int32_t Paths = 0, Differences = 0;
        for (int32_t Round = 0; Round < 2; ++Round)
            for (int32_t Start : Places)
                for (int32_t Goal : Places)
                {
                    const bool WantCorridor = (Start + Goal + Round) % 2 == 0;
                    TArray<int32_t> MacroA, MacroB, PathA, PathB;
                    float LengthA = 0.0f, LengthB = 0.0f;
                    int32_t ExposureA = 7, ExposureB = 7;
                    const bool FoundA = FindPath(Mesh, Start, Goal, &MacroA, WantCorridor ? &PathA : nullptr, Map,
                                                 &LengthA, &ExposureA, 0);
                    const bool FoundB = FindPathMemo(Mesh, Start, Goal, &MacroB, WantCorridor ? &PathB : nullptr, Map,
                                                     &LengthB, &ExposureB, 0, Memo);
                    ++Paths;
                    const bool Same = FoundA == FoundB && LengthA == LengthB && ExposureA == ExposureB &&
                                      SameItems(MacroA, MacroB) && SameItems(PathA, PathB);
                    Differences += Same ? 0 : 1;
                    EXPECT_TRUE(Same) << "seed " << Case.Seed << " round " << Round << ": " << Start << " to " << Goal
                                      << " lengths " << LengthA << " / " << LengthB;
                }
        EXPECT_EQ(Differences, 0) << "seed " << Case.Seed;
        // Each leg and macro search is remembered once: far fewer than the
        // paths found (a first round alone runs up to three a path).
        EXPECT_LT(Memo.NumRecords(), Paths) << "seed " << Case.Seed;
    }
}

// A memo filled for one cost map is emptied before it serves another map,
// the same map after its blocked list or zones changed, or a mesh whose
// navigation data was built anew: a search under other levels or other
// triangles is run afresh.
TEST_F(NavHierarchyTest, MemoStartsAfreshWhenWhatItSearchedChanges)
{
    struct FCase
    {
        const char* Name;
        // Changes what the search reads; returns the map to search next.
        std::function<FNavCostMap&(int32_t Goal, FNavCostMap& Other)> Change;
    };
    const FCase Cases[] = {
        {"another map",
         [](int32_t Goal, FNavCostMap& Other) -> FNavCostMap&
         {
             Other.BlockedTriangles.AddItem(Goal);
             return Other;
         }},
        {"blocked list changed",
         [this](int32_t Goal, FNavCostMap&) -> FNavCostMap&
         {
             Map.BlockedTriangles.AddItem(Goal);
             MarkCostMapChanged(Map);
             return Map;
         }},
        {"avoid zone added",
         [this](int32_t, FNavCostMap&) -> FNavCostMap&
         {
             TArray<int32_t> Zone;
             for (int32_t I = 0; I < Mesh.NumTriangles(); I += 2)
                 Zone.AddItem(I);
             AddAvoidZone(Map, Zone, 7);
             return Map;
         }},
        {"mesh built anew",
         [this](int32_t, FNavCostMap&) -> FNavCostMap&
         {
             Grid = MakeRoomsGrid(3, 3, 3, 2, 9);
             Grid.Build(Mesh);
             AddMacroGraph(Mesh, Grid, 1);
             return Map;
         }},
    };
    for (const FCase& Case : Cases)
    {
        BuildRooms(3);
        Map = FNavCostMap();
        const auto Cells = OpenCells(Grid);
        const int32_t Start = Grid.TriangleOf(Cells.front().first, Cells.front().second);
        const int32_t Goal = Grid.TriangleOf(Cells.back().first, Cells.back().second);
        FNavPathMemo Memo;
        TArray<int32_t> Macro, Corridor;
        float Before = 0.0f;
        int32_t BeforeExposure = 0;
        ASSERT_TRUE(FindPathMemo(Mesh, Start, Goal, &Macro, &Corridor, Map, &Before, &BeforeExposure, 0, Memo));
        EXPECT_GT(Memo.NumRecords(), 0);

        FNavCostMap Other;
        FNavCostMap& Searched = Case.Change(Goal, Other);
        TArray<int32_t> Expected, ExpectedCorridor;
        float Length = 0.0f;
        int32_t Exposure = 0;
        const bool Found = FindPath(Mesh, Start, Goal, &Expected, &ExpectedCorridor, Searched, &Length, &Exposure, 0);
        // The change matters to this path.
        ASSERT_TRUE(Length != Before || Exposure != BeforeExposure || !SameItems(Corridor, ExpectedCorridor))
            << Case.Name;
        Macro.Empty();
        float MemoLength = 0.0f;
        int32_t MemoExposure = 0;
        EXPECT_EQ(FindPathMemo(Mesh, Start, Goal, &Macro, &Corridor, Searched, &MemoLength, &MemoExposure, 0, Memo),
                  Found)
            << Case.Name;
        EXPECT_EQ(MemoLength, Length) << Case.Name;
        EXPECT_EQ(MemoExposure, Exposure) << Case.Name;
        EXPECT_TRUE(SameItems(Macro, Expected)) << Case.Name;
        EXPECT_TRUE(SameItems(Corridor, ExpectedCorridor)) << Case.Name;
    }
}
