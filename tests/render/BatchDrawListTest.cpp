// Static mesh batch lists of a frame: listing visible entries per batch,
// drawing opaque batches by entry range and translucent ones through a
// subset stream sorted for nearby actors.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/BatchDrawList.h"
#include "render/scene/LevelBatches.h"
#include "render/scene/StaticMeshBatch.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <array>

namespace
{
// Three actors share two materials: A has a stone and a glass section, B is stone and mirrored, C
// is glass. That gives one opaque batch with entries of A and B, and one translucent batch with
// entries of A and C.
class BatchDrawListTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The mark has to be taken before the frame's list is allocated from Stack, because
        // TearDown frees that list by popping back to it.
        Mark = FMemoryStackMark(Stack);
        UMaterial* Stone = Opaque();
        UMaterial* Glass = Translucent();
        A = Static({Stone, Glass}, FVector(0, 0, 0));
        B = Static({Stone}, FVector(100, 0, 0));
        // The mirroring must be set before the batches are built below, since they are made from
        // the actors' placement at that time.
        B->msDisplay.DrawScale3D = FVector(-1, 1, 1);
        C = Static({Glass}, FVector(200, 0, 0));
        // The return value is the number of opaque batches. They come first in Batches, so an
        // index below it means opaque.
        OpaqueCount = BuildLevelStaticMeshBatches(List, Batches);
        InitStaticMeshBatchList(Frame, nullptr, Batches.Num(), Stack);
        ResetStaticMeshBatchList(Frame);
    }
    void TearDown() override
    {
        Mark.Pop();
        ReleaseLevelStaticMeshBatches(Batches);
        RenderTest::TearDown();
    }
    AActor* Static(const std::vector<UMaterial*>& Materials, const FVector& Location)
    {
        AActor* Actor = MakeStaticMeshActor(Materials, Location);
        Actor->ActorFlags2 |= AF2_Static;
        // The count is read before the actor is appended, so A, B and C get zones 4, 5 and 6.
        // Those numbers return as the stencil references of the expected draws and tell whose
        // entry was drawn.
        Actor->msPosition.ZoneRegion.ZoneNumber = uint8_t(4 + List.Num());
        List.AddItem(Actor);
        return Actor;
    }
    // First is passed separately because it depends on the stream: an opaque entry starts at its
    // own FirstIndex in the batch, a translucent one at its position in the subset stream. The
    // vertex range is the entry's in both cases.
    std::string Draw(const FStaticMeshBatchEntry& Entry, int32_t First)
    {
        return "DrawPrimitive 0 " + std::to_string(First) + " " + std::to_string(Entry.NumTriangles) + " " +
               std::to_string(Entry.FirstVertex()) + " " + std::to_string(Entry.LastVertex());
    }
    // The stream reports its size in bytes and an index takes two, hence the division. Each group
    // of three indices stays in stream order, so the winding can be compared.
    std::vector<std::array<uint16_t, 3>> Triangles(FStaticMeshBatchSubsetIndexStream& Stream)
    {
        std::vector<uint16_t> Out(size_t(Stream.GetByteSize() / 2));
        Stream.CopyData(Out.data());
        std::vector<std::array<uint16_t, 3>> Result;
        for (size_t I = 0; I + 2 < Out.size(); I += 3)
            Result.push_back({Out[I], Out[I + 1], Out[I + 2]});
        return Result;
    }

    FMemoryStack Stack;
    FMemoryStackMark Mark;
    TArray<AActor*> List;
    TArray<FStaticMeshBatch*> Batches;
    int32_t OpaqueCount = 0;
    FStaticMeshBatchList Frame;
    AActor *A = nullptr, *B = nullptr, *C = nullptr;
    FWorldSceneNode Node{nullptr, nullptr};
};

TEST_F(BatchDrawListTest, OpaqueEntriesByRangeThenTranslucentThroughTheSubset)
{
    ASSERT_EQ(Batches.Num(), 2);
    ASSERT_EQ(OpaqueCount, 1);
    // C is listed first on purpose: it puts the translucent batch 1 ahead of the opaque batch 0,
    // which the draw must then reorder.
    AddActorToBatchList(GetActorRenderInfo(C), Frame, Batches, Stack);
    AddActorToBatchList(GetActorRenderInfo(A), Frame, Batches, Stack);
    AddActorToBatchList(GetActorRenderInfo(B), Frame, Batches, Stack);
    EXPECT_EQ(Frame.BatchCount, 2);
    EXPECT_EQ(Frame.Batches[0], 1); // first listed: the translucent batch
    EXPECT_EQ(Frame.EntryCounts[0], 2);
    EXPECT_EQ(Frame.EntryCounts[1], 2);

    // The flag is set after B was listed and without NoteChange. The white ambient colour expected
    // before B's draw shows that it is read while drawing.
    B->msDisplay.DisplayFlags |= DF_Unlit;
    DrawStaticMeshBatchList(&RI, Frame, Node, false, Batches, OpaqueCount);
    EXPECT_EQ(Frame.Batches[0], 0); // sorted, with the opaque count after them
    // Two batches are listed, so slot 2 lies just past them. The draw writes there, which means
    // the array needs room for one more than the listed batches.
    EXPECT_EQ(Frame.Batches[2], OpaqueCount);
    const FStaticMeshBatch& Solid = *Batches[0];
    const FStaticMeshBatch& Glass = *Batches[1];
    // An actor's BatchRefs follow its sections: C's only section is glass, so it is reference 0,
    // while A's glass comes after its stone and is reference 1.
    const FStaticMeshBatchEntry& GlassC = Glass.Entries[GetActorRenderInfo(C).BatchRefs[0].EntryIndex];
    const FStaticMeshBatchEntry& GlassA = Glass.Entries[GetActorRenderInfo(A).BatchRefs[1].EntryIndex];
    // Opaque entries go in batch order, A then B. Translucent ones go in listing order, C then A,
    // so A's indices start after C's, at three per triangle of C.
    EXPECT_EQ(Calls({u"SetStencilOp", u"SetAmbientColor", u"SetDynamicIndexStream", u"DrawPrimitive"}),
              (std::vector<std::string>{
                  "SetStencilOp 8 4 127 1 1 3 127", Draw(Solid.Entries[0], Solid.Entries[0].FirstIndex),
                  "SetAmbientColor FFFFFFFF", "SetStencilOp 8 5 127 1 1 3 127",
                  Draw(Solid.Entries[1], Solid.Entries[1].FirstIndex), "SetDynamicIndexStream 0 0",
                  "SetStencilOp 8 6 127 1 1 3 127", Draw(GlassC, 0), "SetStencilOp 8 4 127 1 1 3 127",
                  Draw(GlassA, 3 * GlassC.NumTriangles)}));

    // The depth-only pass skips the translucent batches.
    RI.ForgetCalls();
    // The same list can be drawn again without listing the actors anew. The two draws left are the
    // stone entries of A and B.
    DrawStaticMeshBatchList(&RI, Frame, Node, true, Batches, OpaqueCount);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 2);
    EXPECT_EQ(RI.CountCalls(u"SetDynamicIndexStream"), 0);

    ResetStaticMeshBatchList(Frame);
    EXPECT_EQ(Frame.BatchCount, 0);
    EXPECT_EQ(Frame.EntryCounts[1], 0);
}

TEST_F(BatchDrawListTest, SubsetSortsNearActorsAndKeepsMirroredWinding)
{
    UStaticMesh* Mesh = CastToStaticMesh(B->GetStaticMesh());
    FStaticMeshBatch Mirrored;
    Mirrored.Create(Opaque(), false);
    Mirrored.AddSection(B, 0);
    const int32_t Chosen[] = {0};
    const FActorRenderRecord& Record = GetActorRenderInfo(B);
    const FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);

    // The two streams differ only in the viewpoint: one exactly at the sorting limit from the
    // sphere's centre, the other 30 units above it.
    FStaticMeshBatchSubsetIndexStream Far(&Mirrored, Chosen, 1, Centre + FVector(8192, 0, 0));
    FStaticMeshBatchSubsetIndexStream Near(&Mirrored, Chosen, 1, Centre + FVector(0, 0, 30));
    auto Unsorted = Triangles(Far);
    auto Sorted = Triangles(Near);
    // Exactly 8,192 units away: the section's order, as the batch stream has it.
    std::vector<uint16_t> Whole(size_t(Mirrored.IndexStream.GetByteSize() / 2));
    // The batch holds this one section only, so triangle T of the subset must equal the indices
    // from 3 * T on in the whole stream.
    Mirrored.IndexStream.CopyData(Whole.data());
    for (size_t T = 0; T < Unsorted.size(); ++T)
        EXPECT_EQ(Unsorted[T], (std::array<uint16_t, 3>{Whole[3 * T], Whole[3 * T + 1], Whole[3 * T + 2]}));
    // Near: the same triangles with the same (reversed) winding, far first.
    EXPECT_NE(Sorted, Unsorted);
    // Sorting copies removes the order of the triangles but not the order of the indices inside
    // each one. A triangle that was flipped would still make the comparison fail.
    auto A1 = Sorted, B1 = Unsorted;
    std::sort(A1.begin(), A1.end());
    std::sort(B1.begin(), B1.end());
    EXPECT_EQ(A1, B1);
    // Measures a triangle by its corner farthest from the near viewpoint, as a squared distance,
    // which is enough for comparing.
    const auto Farthest = [&](const std::array<uint16_t, 3>& T)
    {
        float Best = 0.0f;
        for (uint16_t Index : T)
        {
            // A batch index is turned back into a mesh vertex: subtracting the entry's first
            // vertex gives the offset in the section, adding LowestVertex gives the place in the
            // mesh. With a first vertex of 100 and a lowest vertex of 4, index 103 means vertex 7.
            const FVector P = Record.LocalToWorld.TransformPoint(
                Mesh->RenderVertices.Vertices[Index - Mirrored.Entries[0].FirstVertex() +
                                              Mesh->RenderSections[0].LowestVertex]
                    .Position);
            Best = std::max(Best, (P - (Centre + FVector(0, 0, 30))).SizeSquared());
        }
        return Best;
    };
    EXPECT_GE(Farthest(Sorted.front()), Farthest(Sorted.back()));
}
} // namespace
