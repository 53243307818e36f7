// An emitter statement makes a particle emitter for an emitter actor: the
// written level keeps it in the actor's list with the settings its prop
// lines gave; statements that name no emitter actor, no emitter class, or a
// name taken are refused with a clear error.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/level/Level.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/MeshEmitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"

#include <gtest/gtest.h>

namespace
{
// Builds the depot's package, loads it back and looks up emitter actors by name in the level's
// actor list, then checks that their particle emitters survived the round trip, one with sprites
// and one with a mesh. The last test feeds bad statements through two stages: some fail while the
// text is parsed, the others when the package is written, since those depend on what the named
// actor or class really is. Null and count checks are ASSERTs because the lines after them
// dereference or index the result.
TEST_F(DepotFileTest, TheStoresEmitterKeepsItsSparksAndTheirSettings)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    AEmitter* Spray = nullptr;
    // Cast gives null for an actor of another class, so the name is compared on emitter actors
    // alone.
    for (AActor* Actor : Level->Actors[0].Actors)
        if (auto* Found = Cast<AEmitter>(Actor); Found && Found->GetName() == std::u16string_view(u"emitter_store"))
            Spray = Found;
    ASSERT_NE(Spray, nullptr);
    EXPECT_EQ(Spray->PhysicsType, 10);
    ASSERT_EQ(Spray->EmitterList.Num(), 1);
    auto* Sparks = Cast<USpriteEmitter>(Spray->EmitterList[0]);
    ASSERT_NE(Sparks, nullptr);
    EXPECT_EQ(Sparks->Owner, Spray);
    EXPECT_EQ(Sparks->ParticleCapacity, 16);
    // Compared for equality, so an extra flag picked up on the way through the package fails as
    // surely as a lost one.
    EXPECT_EQ(Sparks->Flags, PEF_UseCollision | PEF_UseNovodexCollision);
    EXPECT_FLOAT_EQ(Sparks->SpawnRate, 4.0f);
    EXPECT_FLOAT_EQ(Sparks->InitialSpawnRate, 4.0f);
    EXPECT_FLOAT_EQ(Sparks->LifeSpanRange.Min, 3.0f);
    EXPECT_FLOAT_EQ(Sparks->LifeSpanRange.Max, 4.0f);
    EXPECT_FLOAT_EQ(Sparks->InitialVelocityRange.X.Min, -40.0f);
    EXPECT_FLOAT_EQ(Sparks->InitialVelocityRange.Z.Max, 100.0f);
    EXPECT_FLOAT_EQ(Sparks->InitialSizeRange.Y.Min, 4.0f);
    // Loading gave it its slots.
    EXPECT_EQ(Sparks->Particles.Num(), 16);
}

TEST_F(DepotFileTest, TheHallsMeshEmitterKeepsItsMesh)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    AEmitter* Fountain = nullptr;
    for (AActor* Actor : Level->Actors[0].Actors)
        if (auto* Found = Cast<AEmitter>(Actor); Found && Found->GetName() == std::u16string_view(u"emitter_hall"))
            Fountain = Found;
    ASSERT_NE(Fountain, nullptr);
    ASSERT_EQ(Fountain->EmitterList.Num(), 1);
    auto* Crates = Cast<UMeshEmitter>(Fountain->EmitterList[0]);
    ASSERT_NE(Crates, nullptr);
    ASSERT_NE(Crates->StaticMesh, nullptr);
    // The mesh is found again by its name, which carries its three sizes; the half extent of 24
    // checked below equals the first of them, not half of it.
    EXPECT_EQ(Crates->StaticMesh->GetName(), std::u16string_view(u"BoxMesh_24_24_24"));
    EXPECT_EQ(Crates->ParticleCapacity, 6);
    EXPECT_FLOAT_EQ(Crates->InitialSizeRange.X.Max, 0.25f);
    EXPECT_FLOAT_EQ(Crates->Acceleration.Z, -60.0f);
    // Loading initialised it: its slots and the mesh's half extent.
    EXPECT_EQ(Crates->Particles.Num(), 6);
    EXPECT_FLOAT_EQ(Crates->MeshHalfExtent.X, 24.0f);
}

// Parse errors and write errors are kept in separate tables because each stage can refuse only
// what it knows. The cases use EXPECT, so one failure does not hide the rest and the folder is
// still removed at the end.
TEST_F(DepotMapTest, EmitterStatementsAreChecked)
{
    struct FCase
    {
        const char* Lines;
        const char* Why;
    };
    // Each line is added to the depot's full text, so emitter_store exists and sparks_store and
    // light_hall are already taken. As light_hall is an actor, emitters and actors share one set
    // of names. The name e9 is placed nowhere, so its prop line has nothing to set.
    const FCase Parsed[] = {
        {"emitter nobody Engine.SpriteEmitter e1\n", "before it is placed"},
        {"emitter emitter_store Engine.SpriteEmitter\n", "needs an actor, a class and a name"},
        {"emitter emitter_store SpriteEmitter e1\n", "Package.Class"},
        {"emitter emitter_store Engine.SpriteEmitter e1 extra\n", "needs an actor, a class and a name"},
        {"emitter emitter_store Engine.SpriteEmitter sparks_store\n", "named twice"},
        {"emitter emitter_store Engine.SpriteEmitter light_hall\n", "named twice"},
        {"prop e9 SpawnRate=2\n", "before it is placed"},
    };
    std::ifstream File(MG_SOURCE_DIR "/data-src/maps/Depot_VS.txt");
    std::stringstream Text;
    // The added newline keeps a case's statement on a line of its own even if the file does not
    // end with one.
    Text << File.rdbuf() << "\n";
    for (const FCase& Case : Parsed)
    {
        FMapSource Source;
        std::string Error;
        EXPECT_FALSE(ParseMapSource(Text.str() + Case.Lines, Source, Error)) << Case.Lines;
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Case.Lines << Error;
    }

    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("depot_emitters_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    const std::string Out = (Folder / "Broken.mgx").string();
    const std::u16string WideOut(Out.begin(), Out.end());
    // Engine.Actor is a class but not a particle emitter, while Engine.NoSuchEmitter names no such
    // class; both end in the same message.
    const FCase Written[] = {
        {"emitter light_hall Engine.SpriteEmitter e1\n", "is no emitter actor"},
        {"emitter emitter_store Engine.Actor e1\n", "no particle emitter class"},
        {"emitter emitter_store Engine.NoSuchEmitter e1\n", "no particle emitter class"},
    };
    for (const FCase& Case : Written)
    {
        std::string Error;
        EXPECT_FALSE(WriteMapPackage(Depot(true, Case.Lines), WideOut, Error)) << Case.Lines;
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Case.Lines << Error;
    }
    // With an error code passed in, remove_all reports a failure there instead of throwing, so
    // leftover files cannot fail the test.
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
}
} // namespace
