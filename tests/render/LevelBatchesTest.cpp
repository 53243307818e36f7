// The level start-up's batches: one per material for actors that never
// move, references on the records, and a new batch when one is full.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LevelBatches.h"
#include "render/scene/StaticMeshBatch.h"

namespace
{
// Checks how actors that never move are grouped into static mesh batches. Tests put actors into
// List, and BuildLevelStaticMeshBatches turns them into Batches and writes into each batched
// actor's render record where its sections ended up, as a batch index and an entry index. The
// order of List decides the order of batches and entries, which the expected indices rely on.
class LevelBatchesTest : public RenderTest
{
protected:
    void TearDown() override
    {
        // Done before the base TearDown, and here so that the batches are also released when an
        // ASSERT ends a test early.
        ReleaseLevelStaticMeshBatches(Batches);
        RenderTest::TearDown();
    }
    AActor* Static(const std::vector<UMaterial*>& Materials)
    {
        // The position follows from the list's length, so actors stand 100 units apart: the first
        // at x 0, the second at 100.
        AActor* Actor = MakeStaticMeshActor(Materials, FVector(float(List.Num()) * 100.0f, 0, 0));
        Actor->ActorFlags2 |= AF2_Static;
        List.AddItem(Actor);
        return Actor;
    }
    TArray<AActor*> List;
    TArray<FStaticMeshBatch*> Batches;
};

TEST_F(LevelBatchesTest, OneBatchPerMaterialForActorsThatNeverMove)
{
    UMaterial* Stone = Opaque();
    UMaterial* Glass = Translucent();
    AActor* A = Static({Stone, Glass});
    AActor* B = Static({Stone});
    AActor* Moving = Static({Stone});
    // The actor keeps its static flag as well; the movable flag alone must keep it out of the
    // batches.
    Moving->ActorFlags2 |= AF2_Movable;

    BuildLevelStaticMeshBatches(List, Batches);
    ASSERT_EQ(Batches.Num(), 2);
    EXPECT_EQ(Batches[0]->Material, Stone);
    EXPECT_EQ(Batches[1]->Material, Glass);
    // A's stone section opens batch 0 and its glass section batch 1; B's stone section then joins
    // batch 0 as entry 1.
    EXPECT_EQ(Batches[0]->Entries.Num(), 2);
    EXPECT_EQ(Batches[1]->Entries.Num(), 1);

    const FActorRenderRecord& RecordA = GetActorRenderInfo(A);
    ASSERT_EQ(RecordA.BatchRefs.Num(), 2);
    EXPECT_EQ(RecordA.BatchRefs[0].BatchIndex, 0);
    EXPECT_EQ(RecordA.BatchRefs[1].BatchIndex, 1);
    EXPECT_EQ(GetActorRenderInfo(B).BatchRefs[0].EntryIndex, 1);
    EXPECT_EQ(GetActorRenderInfo(Moving).BatchRefs.Num(), 0);
}

TEST_F(LevelBatchesTest, AFullBatchStartsANewOneForTheMaterial)
{
    // A terrain section of thousands of vertices: K of them fit in one
    // batch's 16-bit vertex range, the next goes to a second batch of the
    // same material.
    UStaticMesh* Terrain = MakeMesh(1);
    AddTriangles(Terrain, MakeTerrain(30, 1000.0f));
    ASSERT_TRUE(Terrain->Build());
    // Both ends of the range belong to the section, hence the + 1.
    const int32_t Vertices = Terrain->RenderSections[0].HighestVertex - Terrain->RenderSections[0].LowestVertex + 1;
    // Rounded down to whole copies: a section of 5000 vertices, say, would give K = 13, which
    // fills 65000 of the 65536 places.
    const int32_t K = 65536 / Vertices;
    ASSERT_GE(K, 2);
    // Runs K + 1 times, so exactly one actor is left over for the second batch.
    for (int32_t I = 0; I <= K; ++I)
    {
        AActor* Actor = MakeActor(FVector(float(I) * 2000.0f, 0, 0));
        Actor->SetDrawType(DT_StaticMesh);
        Actor->SetStaticMesh(Terrain);
        Actor->ActorFlags2 |= AF2_Static;
        List.AddItem(Actor);
    }
    BuildLevelStaticMeshBatches(List, Batches);
    ASSERT_EQ(Batches.Num(), 2);
    EXPECT_EQ(Batches[0]->Entries.Num(), K);
    EXPECT_EQ(Batches[1]->Entries.Num(), 1);
    EXPECT_EQ(Batches[0]->Material, Batches[1]->Material);
    EXPECT_EQ(GetActorRenderInfo(List[K]).BatchRefs[0].BatchIndex, 1);
    EXPECT_EQ(GetActorRenderInfo(List[K]).BatchRefs[0].EntryIndex, 0);
    EXPECT_LE(Batches[0]->Entries[K - 1].LastVertex(), 65535);
}
} // namespace
