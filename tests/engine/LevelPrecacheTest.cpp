// The level info's precache registration: the actors of the level's draw
// list name the meshes and skins they use, except on a dedicated server.

#include "LevelTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

namespace
{
class LevelPrecacheTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
    }
};
} // namespace

TEST_F(LevelPrecacheTest, TheDrawnActorsRegisterTheirMeshesAndSkinsUnlessOnADedicatedServer)
{
    UObject* StaticMesh = UObject::StaticClass(); // any objects stand for the resources
    UObject* Mesh = AActor::StaticClass();
    UObject* Skin = ALevelInfo::StaticClass();
    AActor* Drawn = Spawn(AActor::StaticClass());
    Drawn->msVisual.DrawType = DT_StaticMesh;
    Drawn->msVisual.StaticMesh = StaticMesh;
    Drawn->msVisual.Mesh = Mesh;
    Drawn->msVisual.Skins.AddItem(Skin);
    Drawn->msVisual.Skins.AddItem(nullptr);
    AActor* NotDrawn = Spawn(AActor::StaticClass());
    NotDrawn->msVisual.Skins.AddItem(Skin);
    Level->DrawList.AddItem(Drawn);
    Level->DrawList.AddItem(nullptr);

    Info->NetMode = NetMode_DedicatedServer;
    Info->PrecacheActorMeshes();
    Info->PrecacheActorMaterials();
    EXPECT_EQ(Info->UsedStaticMeshes.Num() + Info->UsedMeshes.Num() + Info->UsedSkins.Num(), 0);

    Info->NetMode = NetMode_ListenServer;
    Info->PrecacheActorMeshes();
    Info->PrecacheActorMeshes(); // each mesh once
    Info->PrecacheActorMaterials();
    ASSERT_EQ(Info->UsedStaticMeshes.Num(), 1);
    EXPECT_EQ(Info->UsedStaticMeshes[0], StaticMesh);
    ASSERT_EQ(Info->UsedMeshes.Num(), 1);
    EXPECT_EQ(Info->UsedMeshes[0], Mesh);
    ASSERT_EQ(Info->UsedSkins.Num(), 1); // the drawn actor's one skin; its empty entry is left out
    EXPECT_EQ(Info->UsedSkins[0], Skin);
}
