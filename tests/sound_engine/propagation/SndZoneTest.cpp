// Zone geometry, visibility, integrity nudges and the node pair table.
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/propagation/PropagationTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

using namespace PropTest;

namespace
{

struct FZoneDeleter
{
    void operator()(SNDZone* Zone) const { delete Zone; }
};
using FZonePtr = std::unique_ptr<SNDZone, FZoneDeleter>;

FZonePtr Build(const FZoneSpec& Spec, float Reception = SndNoPath)
{
    FZonePtr Zone(new SNDZone);
    const SndPropArray<SNDZone*> None;
    EXPECT_TRUE(Zone->Build(Spec.Description(), None, Reception, nullptr, 0));
    return Zone;
}

// A 10 x 10 room with a square pillar from (4, 4) to (6, 6).
FZoneSpec PillarRoom()
{
    FZoneSpec Spec = Room(1, 0, 0, 10, 10);
    Spec.AddWall({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, true);
    return Spec;
}

bool Sees(const SNDZone& Zone, float PX, float PY, float NX, float NY)
{
    SndVisibleSet Set;
    Zone.CollectVisibleNodes(PX, PY, SndNoPath, Set);
    for (int32_t Node : Set.Nodes)
        if (Zone.Nodes[Node].X == NX && Zone.Nodes[Node].Y == NY)
            return true;
    return false;
}

} // namespace

TEST(SndZoneGeometry, SegmentBlockingFollowsTheTouchingRule)
{
    FZoneSpec Spec = Room(1, 0, 0, 10, 10);
    Spec.AddWall({{2, 5}, {8, 5}}, false);
    const FZonePtr Zone = Build(Spec);
    struct FCase
    {
        const char* Name;
        float PX, PY, QX, QY;
        bool Clear;
    };
    const FCase Cases[] = {
        {"crosses the inner wall", 1, 1, 9, 9, false},
        {"passes beside it", 1, 1, 1, 9, true},
        {"vertical through a horizontal wall", 5, 1, 5, 9, false},
        {"vertical ending on the wall's end node", 2, 1, 2, 5, true},
        {"ending inside the wall (touching)", 5, 1, 5, 5, false},
        {"along the wall between its ends", 2, 5, 8, 5, true},
        {"collinear overlap", 1, 5, 9, 5, false},
        {"through a wall node", 2, 2, 2, 8, false},
        {"outside every wall", 20, 20, 30, 25, true},
        {"ending on a room corner", 5, 2, 10, 0, true},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Zone->IsSegmentClear(Case.PX, Case.PY, Case.QX, Case.QY), Case.Clear) << Case.Name;
        EXPECT_EQ(Zone->IsSegmentClearBruteForce(Case.PX, Case.PY, Case.QX, Case.QY), Case.Clear) << Case.Name;
    }
}

TEST(SndZoneGeometry, FastBlockingTestAgreesWithEveryWallSegment)
{
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Coordinate(0.f, 50.f);
    // Scattered short walls, and a lattice of axis-aligned walls on whole
    // coordinates, where queries run along walls and grid cell edges and
    // end on wall nodes and inside walls.
    FZoneSpec Scattered;
    Scattered.Id = 3;
    for (int Wall = 0; Wall < 60; ++Wall)
    {
        const float X = Coordinate(Random), Y = Coordinate(Random);
        Scattered.AddWall({{X, Y}, {X + Coordinate(Random) / 10, Y + Coordinate(Random) / 10}, {X, Y + 1}},
                          Wall % 2 == 0);
    }
    FZoneSpec Lattice = Room(4, 0, 0, 48, 48);
    for (int Y = 4; Y < 48; Y += 8)
        for (int X = 4; X < 48; X += 8)
            Lattice.AddWall({{float(X), float(Y)}, {float(X + 4), float(Y)}, {float(X + 4), float(Y + 4)}}, false);
    std::uniform_int_distribution<int> Whole(0, 48);
    for (const FZoneSpec* Spec : {&Scattered, &Lattice})
    {
        const bool OnLattice = Spec == &Lattice;
        const FZonePtr Zone = Build(*Spec);
        for (int Query = 0; Query < 3000; ++Query)
        {
            auto Pick = [&] { return OnLattice ? float(Whole(Random)) : Coordinate(Random); };
            float PX = Pick(), PY = Pick(), QX = Pick(), QY = Pick();
            if (Query % 5 == 0) // vertical and horizontal queries too
                (Query % 2 ? QX : QY) = Query % 2 ? PX : PY;
            if (Query % 7 == 0)
                QX = Zone->Nodes[Query % Zone->Nodes.Num()].X, QY = Zone->Nodes[Query % Zone->Nodes.Num()].Y;
            ASSERT_EQ(Zone->IsSegmentClear(PX, PY, QX, QY), Zone->IsSegmentClearBruteForce(PX, PY, QX, QY))
                << Spec->Id << ": " << PX << "," << PY << " " << QX << "," << QY;
        }
    }
}

TEST(SndZoneGeometry, VisibleNodesAreTheReachableCornersWithinTheRadius)
{
    const FZonePtr Zone = Build(PillarRoom());
    // From the left the pillar's left corners are its silhouette; its right
    // ones are hidden behind it.
    EXPECT_TRUE(Sees(*Zone, 1, 5, 4, 4));
    EXPECT_TRUE(Sees(*Zone, 1, 5, 4, 6));
    EXPECT_FALSE(Sees(*Zone, 1, 5, 6, 4));
    EXPECT_FALSE(Sees(*Zone, 1, 5, 6, 6));

    // The radius is squared and strict: a node exactly at it is not taken.
    SndVisibleSet Set;
    Zone->CollectVisibleNodes(1, 4, 9.f, Set);
    for (int32_t Node : Set.Nodes)
        EXPECT_FALSE(Zone->Nodes[Node].X == 4 && Zone->Nodes[Node].Y == 4);
    Zone->CollectVisibleNodes(1, 4, 9.01f, Set);
    bool Found = false;
    for (int32_t Node : Set.Nodes)
        Found = Found || (Zone->Nodes[Node].X == 4 && Zone->Nodes[Node].Y == 4);
    EXPECT_TRUE(Found);

    // An open wall's ends are candidates from anywhere; an interior node of
    // a straight run is not.
    FZoneSpec Line;
    Line.Id = 2;
    Line.AddWall({{0, 0}, {5, 0.5f}, {10, 0}}, false);
    const FZonePtr Open = Build(Line);
    EXPECT_TRUE(Open->IsCandidateCorner(0, 3, 3));
    EXPECT_TRUE(Open->IsCandidateCorner(2, 3, 3));
}

TEST(SndZoneIntegrity, CollinearNodesAreNudgedAndBadDoorsRemoved)
{
    SndTest::FReportRecorder Reports;
    SND_fn_vInitErrorSnd();
    FZoneSpec Spec;
    Spec.Id = 4;
    Spec.AddWall({{0, 0}, {5, 0}, {10, 0}, {10, 5}}, false); // (5, 0) lies on a line
    Spec.AddWall({{20, 0}, {25, 5}, {30, 0}}, false);        // touching at an angle only
    Spec.Openings.push_back({1, 1, 0.5f, 77, 9});            // both ends the same node
    Spec.Openings.push_back({3, 4, 1.f, 78, 10});
    const FZonePtr Zone = Build(Spec);
    // Its y is not below the next node's, nor its x beyond it: both move up.
    EXPECT_FLOAT_EQ(Zone->Nodes[1].X, 5.005f);
    EXPECT_FLOAT_EQ(Zone->Nodes[1].Y, 0.005f);
    EXPECT_FLOAT_EQ(Zone->Nodes[5].X, 25.f);
    EXPECT_FLOAT_EQ(Zone->Nodes[5].Y, 5.f);
    ASSERT_EQ(Zone->Openings.Num(), 1);
    EXPECT_EQ(Zone->Openings[0].OccluderId, 78);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "There is 1 invalid Dynamic Opening"));
}

TEST(SndZonePaths, NodePairTableHoldsShortestPathsOverTheVisibilityGraph)
{
    const FZonePtr Zone = Build(PillarRoom());
    const int32_t Count = Zone->Nodes.Num();
    // Floyd-Warshall over the same edges as the reference.
    std::vector<double> Distance(size_t(Count * Count), 1e30);
    for (int32_t From = 0; From < Count; ++From)
    {
        Distance[size_t(From * Count + From)] = 0;
        SndPropArray<int32_t> Edges;
        Zone->CollectVisibleNodesFromNode(From, Edges);
        for (int32_t To : Edges)
            Distance[size_t(From * Count + To)] = std::sqrt(
                double(SndDistance2(Zone->Nodes[From].X, Zone->Nodes[From].Y, Zone->Nodes[To].X, Zone->Nodes[To].Y)));
    }
    for (int32_t K = 0; K < Count; ++K)
        for (int32_t I = 0; I < Count; ++I)
            for (int32_t J = 0; J < Count; ++J)
                Distance[size_t(I * Count + J)] = std::min(Distance[size_t(I * Count + J)],
                                                           Distance[size_t(I * Count + K)] + Distance[size_t(K * Count + J)]);
    for (int32_t I = 0; I < Count; ++I)
        for (int32_t J = 0; J < Count; ++J)
        {
            if (I == J)
                continue;
            const SNDNodePairRecord* Pair = Zone->PairTable.Find(SndNodePairKey(I, J));
            if (Distance[size_t(I * Count + J)] >= 1e29)
                EXPECT_EQ(Pair, nullptr);
            else
            {
                ASSERT_NE(Pair, nullptr) << I << "-" << J;
                EXPECT_NEAR(Pair->Distance, Distance[size_t(I * Count + J)], 1e-3) << I << "-" << J;
                EXPECT_NE(Pair->HopFromLower, SndUnsetId);
                EXPECT_NE(Pair->HopFromHigher, SndUnsetId);
            }
        }
}

TEST(SndZonePaths, PathsGoRoundThePillarAndRespectTheReceptionLimit)
{
    const FZonePtr Zone = Build(PillarRoom());
    SndPointList Nodes;
    const float Length = Zone->FindPathBetweenPoints(1, 5, 9, 5, &Nodes);
    EXPECT_NEAR(Length, 2 * std::sqrt(10.f) + 2, 1e-4);
    ASSERT_EQ(Nodes.Num(), 2);
    EXPECT_EQ(Nodes[0].Y, Nodes[1].Y);
    EXPECT_EQ(Nodes[0].X, 4.f);
    EXPECT_EQ(Nodes[1].X, 6.f);

    // A finite reception distance below the best total: out of hearing.
    const FZonePtr Limited = Build(PillarRoom(), 5.f);
    SndVisibleSet P, Q;
    Limited->CollectVisibleNodes(1, 5, SndNoPath, P);
    Limited->CollectVisibleNodes(9, 5, SndNoPath, Q);
    EXPECT_EQ(Limited->FindPath(1, 5, P, 9, 5, Q, true, nullptr), SndNoPath);
    // Nothing seen at all, within the reception distance: an error (-1).
    SndVisibleSet Empty;
    EXPECT_EQ(Limited->FindPath(1, 5, Empty, 3, 5, Empty, true, nullptr), -1.f);
    EXPECT_EQ(Limited->FindPath(1, 5, Empty, 9, 5, Empty, true, nullptr), SndNoPath);
}

TEST(SndZonePaths, StoredPairsOfNoDistanceConnectNothing)
{
    // Stored pairs come from outside: a distance that is no number or
    // beyond every float must not pick a path (nor reach past the nodes).
    const FZoneSpec Spec = PillarRoom();
    SndPropArray<SNDNodePairRecord> Pairs;
    ASSERT_TRUE(SndComputeNodePairs(Spec.Description(), SndNoPath, Pairs));
    for (float Bad : {std::nanf(""), INFINITY})
    {
        for (SNDNodePairRecord& Pair : Pairs)
            Pair.Distance = Bad;
        SNDZone Zone;
        const SndPropArray<SNDZone*> None;
        ASSERT_TRUE(Zone.Build(Spec.Description(), None, SndNoPath, Pairs.begin(), uint32_t(Pairs.Num())));
        SndPointList Nodes;
        EXPECT_EQ(Zone.FindPathBetweenPoints(1, 5, 9, 5, &Nodes), SndNoPath);
        EXPECT_EQ(Nodes.Num(), 0);
    }
}

namespace
{

// The pair search as one plain scan over every pair of visible nodes in
// order, keeping the best and the second total.
struct FScan
{
    float Best = SndNoPath, Second = SndNoPath;
    int32_t BestI = -1, BestJ = -1, SecondI = -1, SecondJ = -1;
};

FScan FullScan(const SNDZone& Zone, const SndVisibleSet& P, const SndVisibleSet& Q)
{
    FScan Scan;
    for (int32_t I = 0; I < P.Nodes.Num(); ++I)
        for (int32_t J = 0; J < Q.Nodes.Num(); ++J)
        {
            const int32_t NI = P.Nodes[I], NJ = Q.Nodes[J];
            float Middle = 0.f;
            if (NI != NJ)
            {
                const SNDNodePairRecord* Pair =
                    Zone.PairTable.Find(SndNodePairKey(Zone.Nodes[NI].Id, Zone.Nodes[NJ].Id));
                if (!Pair)
                    continue;
                Middle = Pair->Distance;
            }
            const float Total = P.Distances[I] + Middle + Q.Distances[J];
            if (Total < Scan.Second)
            {
                Scan.Second = Total, Scan.SecondI = NI, Scan.SecondJ = NJ;
                if (Total < Scan.Best)
                {
                    std::swap(Scan.Best, Scan.Second);
                    std::swap(Scan.BestI, Scan.SecondI);
                    std::swap(Scan.BestJ, Scan.SecondJ);
                }
            }
        }
    return Scan;
}

// A hall of Count square pillars: scattered at random, or on a regular
// lattice (many routes of equal length).
FZoneSpec PillarHall(int32_t Count, bool Regular)
{
    FZoneSpec Spec = Room(5, 0, 0, 60, 60);
    std::mt19937 Random(19);
    std::uniform_real_distribution<float> Place(2.f, 56.f), Side(0.5f, 2.f);
    for (int32_t Pillar = 0; Pillar < Count; ++Pillar)
    {
        const float X = Regular ? float(6 + 8 * (Pillar % 7)) : Place(Random);
        const float Y = Regular ? float(6 + 8 * (Pillar / 7)) : Place(Random);
        const float W = Regular ? 2.f : Side(Random), H = Regular ? 2.f : Side(Random);
        Spec.AddWall({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}}, true);
    }
    return Spec;
}

void ExpectSameAsFullScan(const SNDZone& Zone, const char* Name)
{
    std::mt19937 Random(23);
    std::uniform_real_distribution<float> Anywhere(0.5f, 59.5f);
    std::uniform_int_distribution<int> Whole(1, 59);
    for (int Query = 0; Query < 300; ++Query)
    {
        // Whole coordinates half the time: equal totals must tie the same way.
        const bool Even = Query % 2 == 0;
        const float PX = Even ? float(Whole(Random)) : Anywhere(Random), PY = Even ? float(Whole(Random)) : Anywhere(Random);
        const float QX = Even ? float(Whole(Random)) : Anywhere(Random), QY = Even ? float(Whole(Random)) : Anywhere(Random);
        SndVisibleSet P, Q;
        Zone.CollectVisibleNodes(PX, PY, SndNoPath, P);
        Zone.CollectVisibleNodes(QX, QY, SndNoPath, Q);
        const FScan Scan = FullScan(Zone, P, Q);
        SndPointList First, Second;
        float SecondLength = 0.f;
        const float Length = Zone.FindPath(PX, PY, P, QX, QY, Q, false, &First, &Second, &SecondLength);
        const std::string Where = std::string(Name) + " query " + std::to_string(Query);
        ASSERT_EQ(Length, Scan.Best) << Where;
        if (Scan.BestI < 0)
            continue;
        ASSERT_EQ(SecondLength, Scan.SecondI >= 0 ? Scan.Second : SndNoPath) << Where;
        ASSERT_FALSE(First.IsEmpty()) << Where;
        EXPECT_EQ(First[0].Id, Zone.Nodes[Scan.BestI].Id) << Where;
        EXPECT_EQ(First.Last().Id, Zone.Nodes[Scan.BestJ].Id) << Where;
        if (Scan.SecondI >= 0)
        {
            ASSERT_FALSE(Second.IsEmpty()) << Where;
            EXPECT_EQ(Second[0].Id, Zone.Nodes[Scan.SecondI].Id) << Where;
            EXPECT_EQ(Second.Last().Id, Zone.Nodes[Scan.SecondJ].Id) << Where;
        }
    }
}

} // namespace

TEST(SndZonePaths, PrunedPairSearchGivesTheFullScansPaths)
{
    for (bool Regular : {false, true})
    {
        const FZonePtr Zone = Build(PillarHall(Regular ? 49 : 40, Regular));
        EXPECT_TRUE(Zone->PairSearchMayPrune());
        ExpectSameAsFullScan(*Zone, Regular ? "lattice" : "scattered");
    }
}

TEST(SndZonePaths, StoredPairsShorterThanTheStraightLineTurnPruningOff)
{
    // Stored pairs come from outside: a table whose distances undercut the
    // straight line would make the cut-off wrong, so the zone scans in full.
    const FZoneSpec Spec = PillarHall(40, false);
    SndPropArray<SNDNodePairRecord> Pairs;
    ASSERT_TRUE(SndComputeNodePairs(Spec.Description(), SndNoPath, Pairs));
    for (int32_t Index = 0; Index < Pairs.Num(); Index += 7)
        Pairs[Index].Distance *= 0.25f;
    SNDZone Zone;
    const SndPropArray<SNDZone*> None;
    ASSERT_TRUE(Zone.Build(Spec.Description(), None, SndNoPath, Pairs.begin(), uint32_t(Pairs.Num())));
    EXPECT_FALSE(Zone.PairSearchMayPrune());
    ExpectSameAsFullScan(Zone, "undercut");

    // The same pairs as computed keep the cut-off.
    SndPropArray<SNDNodePairRecord> Computed;
    ASSERT_TRUE(SndComputeNodePairs(Spec.Description(), SndNoPath, Computed));
    SNDZone Exact;
    ASSERT_TRUE(Exact.Build(Spec.Description(), None, SndNoPath, Computed.begin(), uint32_t(Computed.Num())));
    EXPECT_TRUE(Exact.PairSearchMayPrune());
}
