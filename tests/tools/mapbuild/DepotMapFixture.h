#pragma once
// The demo depot's source as the map compiler reads it (optionally without
// the hall's doorway to the store), and a fixture that writes the map into a
// scratch folder and loads its level back from the file.

#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#ifndef MG_SOURCE_DIR
#define MG_SOURCE_DIR "."
#endif

// A hall with a store off its +X side (a doorway between them) and an
// office off its -Y side, shifted so that walls of two rooms share planes
// facing opposite ways.
inline constexpr const char* ThreeRoomsSource = "room Hall 0 0 0 1024 1024 384\n"
                                                "room Store 1024 256 0 1536 768 256\n"
                                                "room Office -512 -512 0 512 0 256\n"
                                                "portal Hall Store\n"
                                                "portal Hall Office\n";

class DepotMapTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartMapObjectSystem(); }
    static void TearDownTestSuite() { StopMapObjectSystem(); }

    // Extra lines, if any, follow the source.
    static FMapSource Depot(bool WithHallStoreDoor, const std::string& Extra = "")
    {
        std::ifstream File(MG_SOURCE_DIR "/data-src/maps/Depot_VS.txt");
        std::stringstream Text;
        Text << File.rdbuf() << "\n" << Extra;
        FMapSource Source;
        std::string Error;
        EXPECT_TRUE(ParseMapSource(Text.str(), Source, Error)) << Error;
        Source.MeshFolder = MG_SOURCE_DIR "/data-src/meshes";
        Source.SoundProjectFile = MG_SOURCE_DIR "/data-src/sound/SoundProject.txt";
        if (!WithHallStoreDoor)
            std::erase_if(Source.Portals,
                          [&](const std::pair<int, int>& Portal) {
                              return Source.Rooms[size_t(Portal.first)].Name == "Hall" &&
                                     Source.Rooms[size_t(Portal.second)].Name == "Store";
                          });
        return Source;
    }

    // A source text read by the map compiler's parser.
    static FMapSource ParseSource(const std::string& Text)
    {
        FMapSource Source;
        std::string Error;
        EXPECT_TRUE(ParseMapSource(Text, Source, Error)) << Error;
        return Source;
    }

    // The model the map compiler builds of the source's rooms (a transient object).
    static UModel* BuildModel(const FMapSource& Source)
    {
        auto* Model =
            static_cast<UModel*>(UObject::CreateAndConstruct(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
        std::string Error;
        EXPECT_TRUE(BuildMapModel(Source, *Model, Error)) << Error;
        return Model;
    }
};

// Writes the demo map into a scratch folder and loads its level back from
// the file (what the writer made in memory is unloaded first).
class DepotFileTest : public DepotMapTest
{
protected:
    void SetUp() override
    {
        Folder = std::filesystem::temp_directory_path() / ("depot_gather_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Folder, Ignored);
    }

    // Takes a package the writer made out of memory with everything in it,
    // so that it is read back from its file (nothing when it is not loaded).
    static void UnloadPackage(const char16_t* Name)
    {
        UObject* Package = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                     FName(Name, FNAME_Find), true);
        if (!Package)
            return;
        DetachLoaders(Package, 0, 1);
        for (FAllObjectsIterator It; It; ++It)
            if (*It == Package || UObject::IsInside(*It, Package))
                It->SetFlags(OF_Unreachable);
        PurgeUnreachableObjects();
    }

    ULevel* WriteAndLoad(const std::string& Extra = "")
    {
        const std::string File = (Folder / "Depot_VS.mgx").string();
        const std::u16string WideFile(File.begin(), File.end());
        std::string Error;
        EXPECT_TRUE(WriteMapPackage(Depot(true, Extra), WideFile, Error)) << Error;
        UnloadPackage(u"Depot_VS");
        auto* Level = Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(u"Depot_VS"),
                                                                  FName(), FName(u"MyLevel"), WideFile.c_str(), 0));
        return Level && Level->LoadError.IsEmpty() ? Level : nullptr;
    }

    std::filesystem::path Folder;
};
