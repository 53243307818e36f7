// Writes the seed inputs of fuzz/fuzz_navmesh.cpp: navigation data of
// generated meshes at the current version and hand-built streams of older
// versions. Disabled in normal runs; to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_navmesh build/test/tests/ai_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*FuzzSeeds*'
// The fuzzer knows only the built-in names, so route point tags use one.

#include "NavMeshGenerator.h"
#include "NavTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void Save(const char* Directory, const std::string& Name, const TArray<uint8_t>& Bytes)
{
    const std::string Path = std::string(Directory) + "/" + Name;
    FILE* File = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(File, nullptr) << Path;
    std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File);
    std::fclose(File);
}

void UseBuiltInTags(UNavMesh& Mesh)
{
    for (FNavRoutePoint& Point : Mesh.RoutePoints)
        Point.Tag = FName(u"NavMesh");
}

using NavFuzzSeeds = NavTest;

TEST_F(NavFuzzSeeds, DISABLED_Write)
{
    const char* Directory = std::getenv("MG_SEED_DIR");
    ASSERT_NE(Directory, nullptr);

    UNavMesh Rooms;
    FNavCellGrid RoomsGrid = MakeRoomsGrid(2, 2, 2, 1, 5);
    RoomsGrid.SetFlags(1, 1, 0x4);
    RoomsGrid.Build(Rooms);
    AddMacroGraph(Rooms, RoomsGrid, 2);
    AddLevelPoints(Rooms, RoomsGrid, 3, 1);
    UseBuiltInTags(Rooms);
    Save(Directory, "rooms_v26", SaveNavData(Rooms));

    UNavMesh Maze;
    FNavCellGrid MazeGrid = MakeMazeGrid(3, 3, 2, 0.3);
    MazeGrid.Build(Maze);
    Save(Directory, "maze_v26", SaveNavData(Maze));

    for (int32_t Version : {1, 6, 8, 12, 16, 21, 22, 25})
    {
        TArray<uint8_t> Bytes = WriteHandBuiltStream(Version);
        UNavMesh Check;
        ASSERT_EQ(LoadNavData(Bytes, Check), u"");
        Save(Directory, "hand_v" + std::to_string(Version), Bytes);
    }
}
} // namespace
