// Writes the seeds of the world data fuzz target (fuzz/fuzz_world_data.cpp):
// the two-zone room at several package versions and on the platform that
// drops polygons and light maps, a transaction stream, and geometry element
// sets of versions 5, 4 and the legacy form. Object references follow the
// fuzz target's table (by class). Disabled in normal runs; to refresh:
//   MG_SEED_DIR=fuzz/seeds/fuzz_world_data build/test/tests/engine_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*WorldDataFuzzSeeds*'

#include "../EngineTestSupport.h"
#include "ModelTestSupport.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "engine/LevelRecords.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/model/Model.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Object references as the fuzz target's table: 1 a polygon list (also the
// stand-in materials), 2 an actor, 3 a zone info, 4 a level; names None or 1.
class FSeedWriter : public FMemoryWriter
{
public:
    FSeedWriter(TArray<uint8_t>& Bytes, int32_t InVersion) : FMemoryWriter(Bytes, true)
    {
        Version = InVersion;
        Saving = 1;
        Persistent = 1;
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        int32_t Index = !Object                                 ? 0
                        : Object->IsA(AZoneInfo::StaticClass()) ? 3
                        : Object->IsA(AActor::StaticClass())    ? 2
                        : Object->IsA(ULevel::StaticClass())    ? 4
                                                                : 1;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        int32_t Index = Name == FName() ? 0 : 1;
        SerializeCompactIndex(*this, Index);
        return *this;
    }
};

class WorldDataFuzzSeeds : public EngineTest
{
protected:
    void Write(const char* Name, uint8_t Mode, int32_t Version, const TArray<uint8_t>& Data)
    {
        const char* Folder = std::getenv("MG_SEED_DIR");
        ASSERT_NE(Folder, nullptr) << "set MG_SEED_DIR to the seed folder";
        std::FILE* File = std::fopen((std::string(Folder) + "/" + Name).c_str(), "wb");
        ASSERT_NE(File, nullptr);
        const uint8_t Head[3] = {Mode, uint8_t(Version & 0xFF), uint8_t(Version >> 8)};
        std::fwrite(Head, 1, 3, File);
        std::fwrite(Data.GetData(), 1, size_t(Data.Num()), File);
        std::fclose(File);
    }
};

TEST_F(WorldDataFuzzSeeds, DISABLED_WriteWorldDataFuzzSeeds)
{
    USystem* System =
        static_cast<USystem*>(UObject::MakeObject(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    USystem* Saved = GSystem;
    GSystem = System;
    UModel* Room = BuildDecoratedRoom(GetTransientPackage());
    auto SaveModel = [&](int32_t Version, bool Transaction)
    {
        TArray<uint8_t> Data;
        FSeedWriter Writer(Data, Version);
        Writer.SkipObjectData = Transaction;
        Room->SerializeContents(Writer);
        return Data;
    };
    for (const int32_t Version : {275, 243, 200, 160, 104, 92, 69})
        Write(("room_" + std::to_string(Version)).c_str(), 0, Version, SaveModel(Version, false));
    Write("room_transaction", 4, 275, SaveModel(275, true));
    System->Platform = 1;
    Write("room_platform1", 2, 275, SaveModel(275, false));
    System->Platform = 0;

    FGeometrySet Set;
    const int32_t Kinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};
    for (int32_t I = 0; I < 21; ++I)
        Set.Elements.AddItem(CreateGeometryElement(Kinds[I % 7], FVector(float(I * 40), float(I % 5) * 60, 0),
                                                   FVector(float(I * 40 + 30), float(I % 5) * 60 + 20, 100),
                                                   FVector(float(I * 40), 0, 0)));
    Set.ExtraElements.AddItem(CreateGeometryElement(GEK_ZipLine, FVector(0, 0, 300), FVector(500, 0, 0), FVector()));
    Set.Elements[3]->LinkedActor =
        static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    Set.RebuildPartition();
    for (const int32_t SetVersion : {5, 4})
    {
        Set.SetVersion = SetVersion;
        TArray<uint8_t> Data;
        FSeedWriter Writer(Data, 275);
        Set.Serialize(Writer);
        Write(("set_v" + std::to_string(SetVersion)).c_str(), 1, 275, Data);
    }
    // A legacy set: two fences and a ladder, and the old partition's records.
    TArray<uint8_t> Legacy;
    {
        FSeedWriter Writer(Legacy, 275);
        int32_t Version = 3;
        FVector Zero;
        Writer << Version << Zero << Zero;
        int32_t Counts[13] = {0, 2, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1};
        for (int32_t& Count : Counts)
            Writer << Count;
        for (int32_t P = 0; P < 7; ++P)
        {
            FVector Point(float(P * 10), 5, float(P));
            Writer << Point;
        }
        uint8_t Flag = 1;
        int32_t Value = 4;
        Writer << Flag << Value << Value << Flag << Value << Flag << Value << Value << Value << Value;
    }
    Write("set_legacy", 1, 275, Legacy);
    GSystem = Saved;
}
} // namespace
