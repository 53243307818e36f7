// Mesh base classes: the instance lookup for actors, duplicates and the
// shared instance, the base interface's answers, the casts, the LOD mesh's
// stored form and the mesh services the engine reaches.

#include "MeshTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/MeshServices.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
class MeshInstanceTest : public MeshAnimTest
{
protected:
    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    AActor* MakeActor(UMesh* Mesh)
    {
        AActor* Actor = Make<AActor>();
        Actor->msVisual.DrawType = DT_Mesh;
        Actor->msVisual.Mesh = Mesh;
        Actors.push_back(Actor);
        return Actor;
    }
    void TearDown() override
    {
        for (AActor* Actor : Actors)
            delete Actor;
        MeshAnimTest::TearDown();
    }
    std::vector<AActor*> Actors;
};

TEST_F(MeshInstanceTest, SharedInstanceWithoutAnActor)
{
    UMesh* Mesh = Make<UMesh>();
    UMeshInstance* First = UMesh::GetInstanceForActor(Mesh, nullptr);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetClass(), UMeshInstance::StaticClass());
    EXPECT_EQ(First->GetActor(), nullptr);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, nullptr), First);
    EXPECT_EQ(Mesh->SharedInstance, First);
    EXPECT_EQ(First->GetOuter(), Mesh->GetOuter());
    // The base interface's neutral answers.
    EXPECT_EQ(First->SequenceRate(nullptr), 15.0f);
    EXPECT_EQ(First->MeshFrameInWorld(0), IdentityMatrix);
    EXPECT_EQ(First->NotifyTextAt(nullptr, 0).Num(), 0);
    EXPECT_EQ(First->GetMesh(), nullptr);
}

TEST_F(MeshInstanceTest, ActorsGetTheirOwnAndLeadingActorsTheShared)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Actor = MakeActor(Mesh);
    const int32_t Changes = Actor->ChangeCount;
    UMeshInstance* Own = UMesh::GetInstanceForActor(Mesh, Actor);
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->GetClass(), ULodMeshInstance::StaticClass());
    EXPECT_EQ(Own->GetActor(), Actor);
    EXPECT_EQ(Own->GetMesh(), Mesh);
    EXPECT_EQ(Actor->msVisual.MeshInstance, Own);
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Actor), Own);
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);

    AActor* Leading = MakeActor(Mesh);
    Leading->ActorFlags |= 0x1;
    UMeshInstance* Shared = UMesh::GetInstanceForActor(Mesh, Leading);
    EXPECT_EQ(Shared, Mesh->SharedInstance);
    EXPECT_EQ(Shared->GetActor(), Leading);
    EXPECT_EQ(Leading->msVisual.MeshInstance, nullptr);
}

TEST_F(MeshInstanceTest, AnotherMeshReplacesTheInstance)
{
    ULodMesh* First = Make<ULodMesh>();
    ULodMesh* Second = Make<ULodMesh>();
    AActor* Actor = MakeActor(First);
    UMeshInstance* Old = UMesh::GetInstanceForActor(First, Actor);
    Old->SetStatus(MeshInstanceStatus_Kept);
    const int32_t Changes = Actor->ChangeCount;
    UMeshInstance* New = UMesh::GetInstanceForActor(Second, Actor);
    EXPECT_NE(New, Old);
    EXPECT_EQ(New->GetMesh(), Second);
    EXPECT_EQ(Actor->ChangeCount, Changes + 1);
    // A kept instance survives with status 2 (its keeper deletes it).
    EXPECT_EQ(Old->GetStatus(), 2u);
    delete Old;
}

TEST_F(MeshInstanceTest, DuplicatesUseTheirSourcesInstanceOnly)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Source = MakeActor(Mesh);
    AActor* Copy = MakeActor(Mesh);
    Source->CopyState = COPY_Source;
    Source->CopyLink = Copy;
    Copy->CopyState = COPY_Copy;
    Copy->CopyLink = Source;
    UMeshInstance* Instance = UMesh::GetInstanceForActor(Mesh, Source);
    Copy->msVisual.MeshInstance = Instance;
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Copy), Instance);

    // Any other stored instance is released and the duplicate gets none.
    UMeshInstance* Stray = UMesh::GetInstanceForActor(Make<ULodMesh>(), MakeActor(nullptr));
    Copy->msVisual.MeshInstance = Stray;
    Stray->SetStatus(MeshInstanceStatus_Kept);
    EXPECT_EQ(UMesh::GetInstanceForActor(Mesh, Copy), nullptr);
    EXPECT_EQ(Copy->msVisual.MeshInstance, nullptr);
    EXPECT_EQ(Stray->GetStatus(), 2u);
}

TEST_F(MeshInstanceTest, CastsFollowTheClassChain)
{
    UStaticMesh* Static = MakeMesh();
    EXPECT_EQ(CastToStaticMesh(Static), Static);
    EXPECT_EQ(CastToStaticMesh(nullptr), nullptr);
    EXPECT_EQ(CastToStaticMesh(Make<ULodMesh>()), nullptr);
    EXPECT_EQ(CastToSkeletalMesh(Make<ULodMesh>()), nullptr);
    EXPECT_EQ(CastToSkeletalMesh(nullptr), nullptr);
    EXPECT_EQ(CastToSkeletalMeshInstance(Make<ULodMeshInstance>()), nullptr);
}

TEST_F(MeshInstanceTest, LodMeshRoundTrips)
{
    ULodMesh* Mesh = Make<ULodMesh>();
    Mesh->LodVersion = 1;
    Mesh->Materials.AddItem(MakeMaterialObject());
    Mesh->MeshScale = FVector(2, 3, 4);
    Mesh->RotationOrigin = FRotator(1, 2, 3);
    Mesh->LegacyFaces.AddItem(FLegacyMeshFace{{1, 2, 3}, 4, 5});
    Mesh->LegacyWedges.AddItem(FLegacyMeshWedge());
    Mesh->LodRecord.Bytes[2] = 9;
    Mesh->LodDepthOffset = 1.5f;
    TArray<uint8_t> Data;
    {
        FTableWriter Writer(Data, Table, 275);
        Mesh->SerializeContents(Writer);
    }
    EXPECT_EQ(Mesh->LodVersion, 4);
    ULodMesh* Loaded = Make<ULodMesh>();
    FTableReader Reader(Data, Table, 275);
    Loaded->SerializeContents(Reader);
    ASSERT_EQ(Reader.Error, 0);
    EXPECT_EQ(Reader.GetPosition(), Data.Num());
    EXPECT_EQ(Loaded->Materials.Num(), 1);
    EXPECT_EQ(Loaded->MeshScale, FVector(2, 3, 4));
    EXPECT_EQ(Loaded->RotationOrigin, FRotator(1, 2, 3));
    EXPECT_EQ(Loaded->LegacyFaces[0].AuxMaterialIndex, 5);
    EXPECT_EQ(Loaded->LegacyWedges[0].PointIndex, 0xFFFF);
    EXPECT_EQ(Loaded->LodRecord.Bytes[2], 9);
    EXPECT_EQ(Loaded->LodDepthOffset, 1.5f);
    // Persistent streams never hold the shared instance.
    UMesh::GetInstanceForActor(Mesh, nullptr);
    TArray<uint8_t> Again;
    FTableWriter Writer(Again, Table, 275);
    Mesh->SerializeContents(Writer);
    EXPECT_EQ(Again.Num(), Data.Num());
}

TEST_F(MeshInstanceTest, EngineReachesTheMeshServices)
{
    FMeshServices* Saved = GEngineServices.Meshes;
    InstallMeshServices();
    ASSERT_NE(GEngineServices.Meshes, nullptr);
    ULodMesh* Mesh = Make<ULodMesh>();
    AActor* Actor = MakeActor(Mesh);
    // No skeletal meshes yet: no skeletal instance, neutral bone answers.
    EXPECT_EQ(GetActorSkeletalInstance(Actor), nullptr);
    EXPECT_EQ(GEngineServices.Meshes->BoneIndexByName(nullptr, FName(u"Head", FNAME_Add)), -1);
    GEngineServices.Meshes->AdvanceAnimation(Actor, 0.1f);
    EXPECT_NE(Actor->msVisual.MeshInstance, nullptr);
    EXPECT_EQ(GetActorMeshInstance(Actor), Actor->msVisual.MeshInstance);
    UninstallMeshServices();
    EXPECT_EQ(GEngineServices.Meshes, Saved);
}
} // namespace
