// Binary zone descriptions: the writer and the reader agree, and broken
// descriptions are refused with their message.
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/propagation/PropagationTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace PropTest;

namespace
{

// Gives the tests a small valid zone: a room, a closed pillar, one door and header values such as
// floor -1 and zone above 40. The zone below is left alone, so the reader must bring back -1 for
// it. Callers get their own copy and may break it.
FZoneSpec Sample()
{
    FZoneSpec Spec = Room(12, 0, 0, 10, 10, {{true, 4, 6}});
    Spec.AddWall({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, true);
    Spec.Openings.push_back({0, 5, 0.25f, 501, 0xABCD});
    Spec.Extern = 1;
    Spec.Floor = -1.f;
    Spec.Ceiling = 3.5f;
    Spec.Above = 40;
    return Spec;
}

void Put(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value)
{
    SndTest::PutLittle32(Bytes, Offset, Value);
}

// Orders the pairs by key, so that two tables can be compared record by record even if Collect
// hands their pairs out in different orders.
std::vector<SNDNodePairRecord> Sorted(const SNDNodePairTable& Table)
{
    SndPropArray<SNDNodePairRecord> Pairs;
    Table.Collect(Pairs);
    std::vector<SNDNodePairRecord> Out(Pairs.begin(), Pairs.end());
    std::sort(Out.begin(), Out.end(), [](const auto& A, const auto& B) { return A.Key < B.Key; });
    return Out;
}

} // namespace

TEST(SndZnb, WrittenDescriptionsReadBackEqual)
{
    const FZoneSpec Spec = Sample();
    const std::vector<uint8_t> Bytes = Spec.Binary(30.f, 7);
    SndZnbContents Read;
    ASSERT_TRUE(SNDZone::ReadBinaryDescription(Bytes.data(), Bytes.size(), Read, true));
    EXPECT_EQ(Read.CellId, 7);
    EXPECT_EQ(Read.ReceptionDistance, 30.f);
    const SNDZoneDescription& D = Read.Description;
    EXPECT_EQ(D.ZoneId, 12);
    EXPECT_EQ(D.Extern, 1);
    EXPECT_EQ(D.FloorHeight, -1.f);
    EXPECT_EQ(D.CeilingHeight, 3.5f);
    EXPECT_EQ(D.ZoneAboveId, 40);
    EXPECT_EQ(D.ZoneBelowId, -1);
    // The counts must match first, since the byte comparisons below take their lengths from Spec
    // and would run past shorter arrays.
    ASSERT_EQ(D.NodeCount, Spec.Nodes.size());
    ASSERT_EQ(D.WallCount, Spec.Walls.size());
    ASSERT_EQ(D.OpeningCount, 1u);
    EXPECT_EQ(std::memcmp(D.Nodes, Spec.Nodes.data(), Spec.Nodes.size() * sizeof(SNDNodeRecord)), 0);
    EXPECT_EQ(std::memcmp(D.Walls, Spec.Walls.data(), Spec.Walls.size() * sizeof(SNDWallRecord)), 0);
    EXPECT_EQ(std::memcmp(D.Openings, Spec.Openings.data(), sizeof(SNDOpeningRecord)), 0);
    EXPECT_GT(Read.Pairs.Num(), 0);

    // A zone built from the bytes holds the table one built from the
    // description computes.
    SNDZone FromBytes, FromDescription;
    const SndPropArray<SNDZone*> None;
    ASSERT_TRUE(FromBytes.Build(Read.Description, None, 30.f, Read.Pairs.begin(), uint32_t(Read.Pairs.Num())));
    // A null pair pointer with count 0 makes Build work out the pairs itself. Both builds use
    // reception distance 30, so the tables are comparable.
    ASSERT_TRUE(FromDescription.Build(Spec.Description(), None, 30.f, nullptr, 0));
    const auto A = Sorted(FromBytes.PairTable), B = Sorted(FromDescription.PairTable);
    ASSERT_EQ(A.size(), B.size());
    EXPECT_EQ(std::memcmp(A.data(), B.data(), A.size() * sizeof(SNDNodePairRecord)), 0);
}

TEST(SndZnb, MalformedDescriptionsAreRefusedWithTheirMessage)
{
    SND_fn_vInitErrorSnd();
    const std::vector<uint8_t> Good = Sample().Binary(30.f, 7);
    const uint32_t N = uint32_t(Sample().Nodes.size());
    struct FCase
    {
        const char* Name;
        void (*Break)(std::vector<uint8_t>&, uint32_t);
        bool WantCell;
        const char* Message;
    };
    // For the wrapping count, offset 24 gets Count + 2^30. A node record holds floats, so its size
    // is a multiple of 4, and 2^30 times that size is 0 modulo 2^32: a size worked out in 32 bits
    // would look right. The pair array offset of 8 points into the 80-byte header.
    const FCase Cases[] = {
        {"magic", [](std::vector<uint8_t>& B, uint32_t) { B[2] = 'X'; }, false, "not a valid Binary zone"},
        {"too short for a header", [](std::vector<uint8_t>& B, uint32_t) { B.resize(40); }, false, "valid size"},
        {"minor version 5 (checked before the size)",
         [](std::vector<uint8_t>& B, uint32_t) {
             Put(B, 16, 5);
             // The extra byte alone gives the size message, as the next case shows. With both
             // faults present the version message must win.
             B.push_back(0);
         },
         false, "version number is too old"},
        {"one byte too many", [](std::vector<uint8_t>& B, uint32_t) { B.push_back(0); }, false, "valid size"},
        {"a node count that wraps the size in 32 bits",
         [](std::vector<uint8_t>& B, uint32_t Count) { Put(B, 24, Count + (1u << 30)); }, false, "valid size"},
        {"node array past the end",
         [](std::vector<uint8_t>& B, uint32_t) { Put(B, 28, uint32_t(B.size()) - 8); }, false, "outside its data"},
        {"pair array inside the header", [](std::vector<uint8_t>& B, uint32_t) { Put(B, 52, 8); }, false,
         "outside its data"},
        {"undefined cell id", [](std::vector<uint8_t>& B, uint32_t) { Put(B, 8, uint32_t(SndUnsetId)); }, true,
         "Undefined cell id."},
    };
    for (const FCase& Case : Cases)
    {
        // A new recorder for each case keeps a message from an earlier one from satisfying the
        // check.
        SndTest::FReportRecorder Reports;
        std::vector<uint8_t> Bytes = Good;
        Case.Break(Bytes, N);
        SndZnbContents Read;
        EXPECT_FALSE(SNDZone::ReadBinaryDescription(Bytes.data(), Bytes.size(), Read, Case.WantCell)) << Case.Name;
        EXPECT_TRUE(Reports.Has(SndErrFatal, Case.Message)) << Case.Name;
    }
}

TEST(SndZnb, BuildRefusesWallsAndDoorsOutsideTheNodes)
{
    SND_fn_vInitErrorSnd();
    struct FCase
    {
        const char* Name;
        void (*Break)(FZoneSpec&);
        const char* Message;
    };
    // The NaN case matters because NaN compares false under <, > and ==, so a check that only
    // looks for values out of range would let it through.
    const FCase Cases[] = {
        {"a wall's run passes the node array", [](FZoneSpec& S) { S.Walls.back().NodeCount += 1; },
         "wall is connected to an invalid node"},
        {"a wall starting at an unknown node", [](FZoneSpec& S) { S.Walls.back().FirstNodeId = 999; },
         "wall is connected to an invalid node"},
        {"a door at an unknown node", [](FZoneSpec& S) { S.Openings[0].NodeBId = 999; },
         "A door is connected to an invalid node"},
        {"a door with the reserved id", [](FZoneSpec& S) { S.Openings[0].OccluderId = -1; }, "reserved Handle"},
        {"the invalid zone id", [](FZoneSpec& S) { S.Id = -1; }, "Invalid Zone Id."},
        {"a node at no number", [](FZoneSpec& S) { S.Nodes[2].Y = std::nanf(""); }, "no valid position"},
    };
    for (const FCase& Case : Cases)
    {
        SndTest::FReportRecorder Reports;
        FZoneSpec Spec = Sample();
        Case.Break(Spec);
        // The last argument leaves the pair table out and Build gets a null pair pointer below, so
        // the refusal cannot come from stored pairs.
        const std::vector<uint8_t> Bytes = Spec.Binary(30.f, 7, false);
        SndZnbContents Read;
        // Reading must succeed here: the layout is intact, and the bad ids and positions are left
        // for Build to refuse.
        ASSERT_TRUE(SNDZone::ReadBinaryDescription(Bytes.data(), Bytes.size(), Read, false)) << Case.Name;
        SNDZone Zone;
        const SndPropArray<SNDZone*> None;
        EXPECT_FALSE(Zone.Build(Read.Description, None, 30.f, nullptr, 0)) << Case.Name;
        EXPECT_TRUE(Reports.Has(SndErrFatal, Case.Message)) << Case.Name;
    }
}

TEST(SndZnb, HeaderOnlyZoneLetsEveryPointSeeEveryOther)
{
    FZoneSpec Empty;
    Empty.Id = 5;
    const std::vector<uint8_t> Bytes = Empty.Binary();
    // With no nodes, walls, openings or pairs to write, the 80-byte header is the whole
    // description.
    ASSERT_EQ(Bytes.size(), 80u);
    SndZnbContents Read;
    ASSERT_TRUE(SNDZone::ReadBinaryDescription(Bytes.data(), Bytes.size(), Read, false));
    SNDZone Zone;
    const SndPropArray<SNDZone*> None;
    ASSERT_TRUE(Zone.Build(Read.Description, None, SndNoPath, nullptr, 0));
    EXPECT_TRUE(Zone.IsSegmentClear(-100, -100, 100, 100));
}

// Writes the seed inputs of fuzz/fuzz_znb.cpp. Disabled in normal runs; to
// refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_znb build/test/tests/sound_engine_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*ZnbFuzzSeeds*'
TEST(ZnbFuzzSeeds, DISABLED_Write)
{
    const char* Folder = std::getenv("MG_SEED_DIR");
    // Stops when the variable is not set, since building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(Folder, nullptr);
    auto Write = [&](const char* Name, const std::vector<uint8_t>& Bytes) {
        // Binary mode keeps bytes that look like line ends unchanged. The folder must exist
        // already, as ofstream creates no directories.
        std::ofstream Out(std::string(Folder) + "/" + Name, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    };
    Write("room_with_pillar", Sample().Binary(30.f, 7));
    Write("room_without_pairs", Sample().Binary(SndNoPath, 3, false));
    FZoneSpec Empty;
    Empty.Id = 2;
    Write("header_only", Empty.Binary());
}
