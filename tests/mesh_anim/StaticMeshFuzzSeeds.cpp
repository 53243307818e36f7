// Writes the seed inputs of fuzz/fuzz_static_mesh.cpp: built meshes saved at
// several package versions, each preceded by its version (less 100) as two
// bytes. Disabled in normal runs; to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_static_mesh build/test/tests/mesh_anim_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*FuzzSeeds*'
// Object references are written as the fuzz target reads them: 1 for any
// object, 0 for none; names by their place in the target's table (None,
// "Crate", then the names of the material list's tagged values).

#include "MeshTestSupport.h"

#include "core/CompactIndex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
class FSeedWriter : public FMemoryWriter
{
public:
    FSeedWriter(TArray<uint8_t>& Bytes, int32_t InVersion) : FMemoryWriter(Bytes)
    {
        Saving = 1;
        Persistent = 1;
        Version = InVersion;
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        int32_t Index = Object ? 1 : 0;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        static const char16_t* const Texts[] = {u"Materials", u"StaticMeshMaterial", u"Material", u"EnableCollision"};
        int32_t Index = Name.IsNone() ? 0 : 1;
        for (int32_t I = 0; I < 4; ++I)
            if (Name == FName(Texts[I], FNAME_Add))
                Index = 2 + I;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
};

using StaticMeshFuzzSeeds = MeshAnimTest;

TEST_F(StaticMeshFuzzSeeds, DISABLED_Write)
{
    const char* Directory = std::getenv("MG_SEED_DIR");
    ASSERT_NE(Directory, nullptr);
    UStaticMesh* Plain = MakeMesh(2);
    AddTriangles(Plain, MakeTerrain(3, 16.0f));
    ASSERT_TRUE(Plain->Build());
    UStaticMesh* WithCollision = MakeMesh(1);
    AddTriangles(WithCollision, MakeBoxTriangles(FVector(0, 0, 0), FVector(30, 20, 10)));
    AddTriangles(WithCollision, MakeBoxTriangles(FVector(0, 0, 0), FVector(30, 20, 10)), true);
    WithCollision->PhysicsShapes.Boxes.AddItem(FPhysicsBox());
    WithCollision->PhysicsBody = new FPhysicsBodyRecord();
    ASSERT_TRUE(WithCollision->Build());
    struct FSeed
    {
        const char* Name;
        UStaticMesh* Mesh;
        int32_t Version;
    };
    const FSeed Seeds[] = {{"terrain_v275", Plain, 275},       {"terrain_v158", Plain, 158},
                           {"terrain_v119", Plain, 119},       {"crate_v275", WithCollision, 275},
                           {"crate_v207", WithCollision, 207}, {"crate_v166", WithCollision, 166}};
    for (const FSeed& Seed : Seeds)
    {
        TArray<uint8_t> Bytes;
        const uint16_t Stored = uint16_t(Seed.Version - 100);
        Bytes.AddItem(uint8_t(Stored & 0xFF));
        Bytes.AddItem(uint8_t(Stored >> 8));
        FSeedWriter Writer(Bytes, Seed.Version);
        Seed.Mesh->SerializeContents(Writer);
        ASSERT_EQ(Writer.Error, 0);
        const std::string Path = std::string(Directory) + "/" + Seed.Name;
        FILE* File = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(File, nullptr) << Path;
        std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File);
        std::fclose(File);
    }
}
} // namespace
