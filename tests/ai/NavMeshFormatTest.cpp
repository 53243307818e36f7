// The stored form: the current version round-trips byte for byte, streams of
// every older version read right, and damaged meshes are refused whole.

#include "NavMeshGenerator.h"
#include "NavTestSupport.h"

#include "ai/nav/NavMeshFormat.h"
#include "core/CompactIndex.h"

#include <functional>

namespace
{
// A rooms mesh with a macro graph, level points of every list and pairs.
void BuildFullMesh(UNavMesh& Mesh)
{
    // Three by two rooms of 3 cells with corridors of 2 give a grid 3 * 5 - 2 + 2 = 15 cells wide.
    // Other tests index fixed triangles, macro nodes and groups of this mesh, so a smaller layout
    // could put those out of range.
    FNavCellGrid Grid = MakeRoomsGrid(3, 2, 3, 2, 7);
    // Heights cycle through 0, 3.25, 6.5, 9.75 and 13, so a lost or swapped Z shows up in the
    // comparisons.
    for (size_t I = 0; I < Grid.CornerHeight.size(); ++I)
        Grid.CornerHeight[I] = float(I % 5) * 3.25f;
    // Cell (2, 2) is the middle of the first room, which spans cells 1 to 3, so the flags land on
    // open floor.
    Grid.SetFlags(2, 2, NAVTRI_Cost5 | 0x10);
    Grid.Build(Mesh);
    AddMacroGraph(Mesh, Grid, 2);
    AddLevelPoints(Mesh, Grid, 11, 4);
    // Streams without this field load it as 1, so a node saved as 0 shows whether the value is
    // really stored.
    Mesh.MacroNodes[1].Enabled = 0;
}

using NavMeshFormatTest = NavTest;

TEST_F(NavMeshFormatTest, CurrentVersionRoundTripsByteForByte)
{
    UNavMesh Original;
    BuildFullMesh(Original);
    ASSERT_GT(Original.MacroNodes.Num(), 4);
    const TArray<uint8_t> Saved = SaveNavData(Original);
    ASSERT_GE(Saved.Num(), 4);
    // The version is a plain 32-bit number, low byte first: 26 gives the bytes 26, 0, 0, 0. Later
    // tests rely on this when they patch byte 0 or step over the first four bytes.
    EXPECT_EQ(Saved[0], 26);
    EXPECT_EQ(Saved[1] | Saved[2] | Saved[3], 0);

    UNavMesh Loaded;
    ASSERT_EQ(LoadNavData(Saved, Loaded), u"");
    ExpectSameStoredData(Original, Loaded);
    const TArray<uint8_t> Again = SaveNavData(Loaded);
    // Asserted, not just expected: memcmp below reads Saved.Num() bytes from both arrays and would
    // run past a shorter one.
    ASSERT_EQ(Again.Num(), Saved.Num());
    EXPECT_EQ(0, std::memcmp(Again.GetData(), Saved.GetData(), size_t(Saved.Num())));

    // Run-time values are not stored: every record starts from its reset.
    Original.Spots19[0].LastSeenTime = 5.0f;
    EXPECT_EQ(Loaded.Spots19[0].LastSeenTime, -999.0f);
    // The generator gives the first Spots19 record a Param3 of 40, so both Current3 values must
    // come back as 40, rebuilt from the stored parameter.
    EXPECT_EQ(Loaded.Spots19[0].Current3A, Loaded.Spots19[0].Param3);
    EXPECT_EQ(Loaded.Spots19[0].Current3B, Loaded.Spots19[0].Param3);
    EXPECT_EQ(Loaded.RoutePoints[0].RunState, 0);
}

TEST_F(NavMeshFormatTest, ReadingReplacesPreviousContents)
{
    // Small gets no macro graph, level points or pairs, so a list the reader failed to clear would
    // still hold entries from Big and break the comparison.
    UNavMesh Big, Small, Target;
    BuildFullMesh(Big);
    FNavCellGrid Grid = MakeFieldGrid(2, 1, 1, 0.0);
    Grid.Build(Small);
    ASSERT_EQ(LoadNavData(SaveNavData(Big), Target), u"");
    ASSERT_EQ(LoadNavData(SaveNavData(Small), Target), u"");
    ExpectSameStoredData(Small, Target);
}

// ---------------------------------------------------------------------------
// Hand-built streams of older versions (WriteHandBuiltStream): two
// triangles, one record in every list the version has.

class NavMeshOldVersionTest : public NavTest, public ::testing::WithParamInterface<int32_t>
{
};

// Expectations are conditions on E: a field the version lacks must come out at its default, not at
// the hand-built value. List sizes are asserted first because the lines after them index into the
// lists.
TEST_P(NavMeshOldVersionTest, ReadsEveryField)
{
    const int32_t V = GetParam();
    const int32_t E = V > 26 ? 26 : V; // later versions read as the current one
    UNavMesh Mesh;
    ASSERT_EQ(LoadNavData(WriteHandBuiltStream(V), Mesh), u"") << "version " << V;

    ASSERT_EQ(Mesh.Vertices.Num(), 4);
    ASSERT_EQ(Mesh.Triangles.Num(), 2);
    EXPECT_EQ(Mesh.Triangles[1].Vertex[2], 3);
    EXPECT_EQ(Mesh.Triangles[1].Neighbour[0], 0);
    EXPECT_EQ(Mesh.Triangles[1].Center, FVector(51, 40, 0));
    EXPECT_EQ(Mesh.Triangles[0].Flags, E > 1 ? 0x18 : 0);
    EXPECT_EQ(Mesh.Triangles[1].Region, E >= 7 ? 1 : 255);
    EXPECT_EQ(Mesh.TrianglePairs.Num(), E > 1 ? 1 : 0);

    ASSERT_EQ(Mesh.RoutePoints.Num(), E > 2 ? 1 : 0);
    if (E > 2)
    {
        const FNavRoutePoint& Route = Mesh.RoutePoints[0];
        EXPECT_EQ(Route.Marked, E >= 19 ? 1 : 0);
        EXPECT_EQ(ToText(Route.Label), E >= 26 ? u"route" : u"X 12\tY -8 \tZ 100");
        EXPECT_EQ(Route.Param2, E > 20 ? 77 : 0);
        EXPECT_TRUE(Route.Tag == (E >= 20 ? FName(u"NavMesh") : FName()));
        EXPECT_EQ(Route.LastSeenTime, -999.0f);
    }
    ASSERT_EQ(Mesh.Spots18.Num(), E > 4 ? 1 : 0);
    if (E > 4)
    {
        const FNavSpot& Spot = Mesh.Spots18[0];
        EXPECT_EQ(Spot.Param1, 11);
        EXPECT_EQ(Spot.Param2, 12);
        // Version 5 is the one version that has this list without Param3, which then reads as 30.
        EXPECT_EQ(Spot.Param3, E > 5 ? 13.5f : 30.0f);
        EXPECT_EQ(Spot.Param4, E > 17 ? 14 : 0);
    }
    ASSERT_EQ(Mesh.Spots20.Num(), E > 8 ? 1 : 0);
    ASSERT_EQ(Mesh.Spots19.Num(), E > 8 ? 1 : 0);
    if (E > 8)
    {
        const FNavSpot& C = Mesh.Spots20[0];
        EXPECT_EQ(C.Param1, 21);
        EXPECT_EQ(C.Param2, E > 21 ? 22 : 0);
        EXPECT_EQ(C.Param3, 23.5f);
        EXPECT_EQ(C.Param4, 24);
        // Up to version 21 list D is converted from the list B form: no
        // label and no Param4.
        const FNavSpotEx& D = Mesh.Spots19[0];
        EXPECT_EQ(D.Location, FVector(7, 8, 9));
        EXPECT_EQ(D.Marked, E >= 19 ? 1 : 0);
        EXPECT_EQ(D.Param1, 31);
        EXPECT_EQ(D.Param2, 32);
        EXPECT_EQ(D.Param3, 33.5f);
        EXPECT_EQ(D.Param4, E > 21 ? 34 : 0);
        // Three stages: up to version 21 the label is empty, 22 to 25 give the location (7, 8, 9)
        // as text, and 26 gives "spot". The text is compared exactly, including the space before
        // the second tab.
        EXPECT_EQ(ToText(D.Label), E > 21 ? (E >= 26 ? u"spot" : u"X 7\tY 8 \tZ 9") : u"");
        EXPECT_EQ(D.Current3A, 33.5f);
    }
    ASSERT_EQ(Mesh.RegionGroups.Num(), E >= 7 ? 2 : 0);
    ASSERT_EQ(Mesh.MacroNodes.Num(), E >= 7 ? 2 : 0);
    if (E >= 7)
    {
        EXPECT_EQ(Mesh.RegionGroups[1][0].Value, 6);
        EXPECT_EQ(Mesh.RegionGroups[1][0].Members[0], 1);
        const FNavMacroNode& Node = Mesh.MacroNodes[1];
        EXPECT_EQ(Node.Triangle, 1);
        ASSERT_EQ(Node.Links.Num(), 1);
        EXPECT_EQ(Node.Links[0].Target, 0);
        EXPECT_EQ(Node.Links[0].Exposure, 3);
        EXPECT_EQ(Node.Links[0].Length, 141.5f);
        EXPECT_EQ(Node.Links[0].Aux, E > 7 ? 9 : -1);
        // The hand-built node is disabled from version 10 on; versions 7 to 9 must load it as
        // enabled.
        EXPECT_EQ(Node.Enabled, E > 9 ? 0 : 1);
    }
    ASSERT_EQ(Mesh.Zones.Num(), E > 10 ? 1 : 0);
    if (E > 10)
    {
        // Element 6 is the last of the seven, so a reader that stops early or slips by a word
        // fails here.
        EXPECT_EQ(Mesh.Zones[0].Data[6], 106);
        EXPECT_EQ(Mesh.Zones[0].Bounds.Max, FVector(1, 2, 3));
    }
}

// The list holds each version from 1 to 26, so both sides of every version condition in the test
// are run; 31 covers the clamp to the current version.
INSTANTIATE_TEST_SUITE_P(Versions, NavMeshOldVersionTest,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 31));

TEST_F(NavMeshFormatTest, VersionTwentyFourDropsATriangleWordAndTwentyFiveDoesNot)
{
    // A version 25 stream that carried the dropped word would leave bytes
    // over (and read garbage); written without it, it reads exactly.
    TArray<uint8_t> V24 = WriteHandBuiltStream(24);
    TArray<uint8_t> V25 = WriteHandBuiltStream(25);
    // Two triangles with one four-byte word each make 8 bytes, and nothing else may change the
    // length between the two versions.
    EXPECT_EQ(V24.Num(), V25.Num() + 2 * 4);
    UNavMesh Mesh;
    EXPECT_EQ(LoadNavData(V25, Mesh), u"");
    V25[0] = 24; // the same bytes read as version 24 miss a word per triangle
    EXPECT_NE(LoadNavData(V25, Mesh), u"");
}

// ---------------------------------------------------------------------------
// Damaged meshes.

struct FDamageCase
{
    // Becomes part of the test's name once spaces are underscores, so it must be unique and should
    // keep to letters, digits and spaces.
    const char* Name;
    std::function<void(UNavMesh&)> Damage;
    const char16_t* Expected; // a piece of the problem text
};

class NavMeshDamageTest : public NavTest, public ::testing::WithParamInterface<FDamageCase>
{
};

TEST_P(NavMeshDamageTest, IsRefusedAndLeavesTheMeshEmpty)
{
    const FDamageCase& Case = GetParam();
    UNavMesh Source;
    BuildFullMesh(Source);
    Case.Damage(Source);
    const TArray<uint8_t> Bytes = SaveNavData(Source);

    // Target starts full, so the zero counts below show that a refused load clears the old
    // contents as well as what it had read.
    UNavMesh Target;
    BuildFullMesh(Target);
    const std::u16string Problem = LoadNavData(Bytes, Target);
    EXPECT_NE(Problem.find(Case.Expected), std::u16string::npos) << Case.Name;
    EXPECT_EQ(Target.Triangles.Num(), 0);
    EXPECT_EQ(Target.Vertices.Num(), 0);
    EXPECT_EQ(Target.MacroNodes.Num(), 0);
    EXPECT_EQ(Target.RoutePoints.Num(), 0);
}

// Neighbours and macro node triangles may be none, so their low cases use -2 and -7, because -1
// would pass. Vertices, group members and link targets must name a real entry, so there -1 is
// already bad.
INSTANTIATE_TEST_SUITE_P(
    Indices, NavMeshDamageTest,
    ::testing::Values(
        FDamageCase{"vertex below", [](UNavMesh& M) { M.Triangles[3].Vertex[1] = -1; }, u"vertex -1"},
        FDamageCase{"vertex past", [](UNavMesh& M) { M.Triangles[3].Vertex[2] = M.Vertices.Num(); }, u"vertex"},
        FDamageCase{"neighbour past", [](UNavMesh& M) { M.Triangles[0].Neighbour[0] = M.Triangles.Num(); },
                    u"neighbour"},
        FDamageCase{"neighbour below", [](UNavMesh& M) { M.Triangles[0].Neighbour[1] = -2; }, u"neighbour -2"},
        FDamageCase{"region past", [](UNavMesh& M) { M.Triangles[2].Region = uint8_t(M.RegionGroups.Num()); },
                    u"region"},
        FDamageCase{"pair past", [](UNavMesh& M) { M.TrianglePairs[0].B = 1 << 20; }, u"triangle pair"},
        FDamageCase{"member past", [](UNavMesh& M) { M.RegionGroups[0][0].Members[0] = M.MacroNodes.Num(); },
                    u"lists macro node"},
        FDamageCase{"member below", [](UNavMesh& M) { M.RegionGroups[1][0].Members.AddItem(-1); },
                    u"lists macro node -1"},
        FDamageCase{"macro triangle", [](UNavMesh& M) { M.MacroNodes[2].Triangle = -7; }, u"stands on triangle"},
        FDamageCase{"link target past", [](UNavMesh& M) { M.MacroNodes[0].Links[0].Target = M.MacroNodes.Num(); },
                    u"links to macro node"},
        FDamageCase{"link target none", [](UNavMesh& M) { M.MacroNodes[0].Links[0].Target = -1; },
                    u"links to macro node -1"}),
    [](const ::testing::TestParamInfo<FDamageCase>& Info)
    {
        std::string Name = Info.param.Name;
        for (char& C : Name)
            if (C == ' ')
                C = '_';
        return Name;
    });

TEST_F(NavMeshFormatTest, IndicesOfNoneStayAllowed)
{
    UNavMesh Mesh;
    BuildFullMesh(Mesh);
    Mesh.TrianglePairs[0] = FNavTrianglePair{};
    Mesh.MacroNodes[0].Triangle = NavNone;
    Mesh.Triangles[0].Region = NavNoRegion;
    UNavMesh Loaded;
    EXPECT_EQ(LoadNavData(SaveNavData(Mesh), Loaded), u"");
    // The direct check must agree with the loader: an empty text means no index problem.
    EXPECT_EQ(FindNavMeshIndexProblem(Loaded), FString());
}

// Counts are refused before anything is allocated for them.
TEST_F(NavMeshFormatTest, CountsBeyondTheBytesLeftAreRefused)
{
    UNavMesh Mesh;
    BuildFullMesh(Mesh);
    const TArray<uint8_t> Good = SaveNavData(Mesh);
    struct FCountCase
    {
        int32_t Count;
        const char16_t* Expected;
    };
    // A vertex takes 12 bytes, so the third count is the first that even the whole stream could
    // not hold: 1200 bytes would give 101 vertices, or 1212 bytes. It catches a check that stops
    // only absurdly large counts.
    for (const FCountCase& Case : {FCountCase{0x7FFFFFFF, u"vertices cannot fit"}, FCountCase{-3, u"negative count"},
                                   FCountCase{Good.Num() / 12 + 1, u"cannot fit"}})
    {
        // Replace the vertex count (right after the version).
        int32_t Old = 0;
        bool Fits = false;
        const int32_t OldLength = DecodeCompactIndex(Good.GetData() + 4, Good.Num() - 4, Old, Fits);
        uint8_t Encoded[5];
        // The new count may take more or fewer bytes than the old one, so the stream is rebuilt
        // around it: four version bytes, the new count, then what followed the old count.
        const int32_t NewLength = EncodeCompactIndex(Case.Count, Encoded);
        TArray<uint8_t> Bad;
        for (int32_t I = 0; I < 4; ++I)
            Bad.AddItem(Good[I]);
        for (int32_t I = 0; I < NewLength; ++I)
            Bad.AddItem(Encoded[I]);
        for (int32_t I = 4 + OldLength; I < Good.Num(); ++I)
            Bad.AddItem(Good[I]);
        UNavMesh Target;
        const std::u16string Problem = LoadNavData(Bad, Target);
        EXPECT_NE(Problem.find(Case.Expected), std::u16string::npos) << std::string(Problem.begin(), Problem.end());
        EXPECT_EQ(Target.Vertices.Num(), 0);
    }
}

TEST_F(NavMeshFormatTest, EveryTruncationIsRefused)
{
    UNavMesh Mesh;
    FNavCellGrid Grid = MakeRoomsGrid(2, 1, 2, 1, 3);
    Grid.Build(Mesh);
    AddMacroGraph(Mesh, Grid);
    AddLevelPoints(Mesh, Grid, 5, 1);
    const TArray<uint8_t> Full = SaveNavData(Mesh);
    // Runs from an empty stream to one byte short; the full length is left out because it loads.
    // The mesh is small because each cut costs another load.
    for (int32_t Cut = 0; Cut < Full.Num(); ++Cut)
    {
        TArray<uint8_t> Short;
        for (int32_t I = 0; I < Cut; ++I)
            Short.AddItem(Full[I]);
        UNavMesh Target;
        EXPECT_NE(LoadNavData(Short, Target), u"") << "cut at " << Cut;
        EXPECT_EQ(Target.Triangles.Num(), 0);
    }
}

TEST_F(NavMeshFormatTest, UnknownVersionsAreRefused)
{
    for (int32_t Version : {0, -1, -26})
    {
        FNavStreamWriter W;
        // Counts follow the version so that the refusal comes from the number itself and not from
        // a stream that ends too early.
        W.Int(Version).Count(0).Count(0);
        UNavMesh Target;
        EXPECT_NE(LoadNavData(W.Bytes, Target).find(u"unknown version"), std::u16string::npos);
    }
}
} // namespace
