// A map actor that shows a figure (mesh=): the written Depot keeps the dummy
// with its skeletal mesh, bodies and joint records inside the map package,
// and a figure option that is no plain name, or names a missing or
// differently named figure, is refused.

#include "DepotMapFixture.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Covers figures placed by a map line from two directions: one test reads the depot back from its
// file and follows the actor to its mesh and the mesh's bone arrays, the other feeds in bad figure
// options. A malformed name is stopped by the parser, while a name that fits no matching source is
// refused only when the package is written.
TEST_F(DepotFileTest, TheWrittenDepotKeepsTheDummyWithItsRagdollBodies)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    AActor* Dummy = nullptr;
    for (AActor* Actor : Level->Actors[0].Actors)
        if (Actor && std::u16string(Actor->GetName()) == u"figure_dummy")
            Dummy = Actor;
    ASSERT_NE(Dummy, nullptr);
    EXPECT_EQ(std::u16string(Dummy->GetClass()->GetName()), u"SkeletalMeshActor");
    EXPECT_EQ(Dummy->GetDrawType(), DT_Mesh);
    EXPECT_EQ(Dummy->PhysicsType, 2);
    auto* Mesh = Cast<USkeletalMesh>(Dummy->GetMesh());
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(std::u16string(Mesh->GetName()), u"RagdollDummy");
    // The mesh's outer must be the map package itself, which shows that the figure was saved in
    // the map file.
    EXPECT_EQ(std::u16string(Mesh->GetOuter()->GetName()), u"Depot_VS");
    const int32_t Bones = Mesh->Skeleton.SkeletonBones.Num();
    EXPECT_EQ(Mesh->BoneShapeSets.Num(), Bones);
    // One body fewer than there are bones, whereas the shape sets run one per bone.
    EXPECT_EQ(Mesh->BoneBodies.Num(), Bones - 1);
    EXPECT_NE(Mesh->DefaultAnimation, nullptr);
}

TEST_F(DepotMapTest, AFigureOptionNamesAFigureSourceBesideTheMaps)
{
    FMapSource Source;
    std::string Error;
    for (const char* Bad : {"mesh=../RagdollDummy", "mesh=", "mesh=a/b"})
    {
        const std::string Line = std::string("title T\nactor Engine.SkeletalMeshActor a 0 0 0 ") + Bad + "\n";
        EXPECT_FALSE(ParseMapSource(Line, Source, Error)) << Bad;
        EXPECT_NE(Error.find("mesh wants the name of a figure source"), std::string::npos) << Error;
    }

    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("depot_figures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    // MeshFolder is redirected to this folder below, so the depot's own dummy must be found here
    // too; without the copy the write could fail on it rather than on the extra figure.
    std::filesystem::copy_file(MG_SOURCE_DIR "/data-src/meshes/RagdollDummy.txt", Folder / "RagdollDummy.txt",
                               std::filesystem::copy_options::overwrite_existing);
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the map writer reads it.
    std::ofstream(Folder / "Other.txt")
        << "mesh Elsewhere\ncapsule 10 20\nbone Root - 0 0 0\nsequence Idle 2 30 0 0 0\n";
    const std::string File = (Folder / "Figures.mgx").string();
    const std::u16string WideFile(File.begin(), File.end());
    for (const auto& [Figure, Why] : {std::pair<const char*, const char*>{"Missing", "Missing.txt"},
                                      {"Other", "the figure is named 'Elsewhere', not 'Other'"}})
    {
        FMapSource Map =
            Depot(true, std::string("actor Engine.SkeletalMeshActor extra_figure 0 0 66 mesh=") + Figure + "\n");
        Map.MeshFolder = Folder.string();
        EXPECT_FALSE(WriteMapPackage(Map, WideFile, Error)) << Figure;
        EXPECT_NE(Error.find(Why), std::string::npos) << Error;
    }
    std::filesystem::remove_all(Folder);
}
