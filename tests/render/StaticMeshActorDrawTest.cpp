// Static mesh actors drawn section by section: the mesh path and the batch
// path, the pass stages, unsorted translucent sections, and the far-to-near
// sorted index buffer.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/scene/StaticMeshBatch.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>

namespace
{
// Checks how static mesh actors are drawn and how their translucent triangles are sorted, from the
// whole draw down to the bytes of the index buffer. The drawing tests call DrawStaticMeshActor and
// compare the recorded calls in order, with GPassStages and the actor's batch references deciding
// what is drawn and from which buffers. The sorting tests feed SortTrianglesFarToNear directly,
// and the derived fixture runs FSortedSectionIndexBuffer over a small mesh whose order can be
// worked out by hand.
class StaticMeshActorDrawTest : public RenderTest
{
protected:
    // Builds the text that a section's draw should leave in the call record: first index, triangle
    // count, then lowest and highest vertex. A negative First means the section's own FirstIndex.
    // Pass 0 for a sorted section, whose dynamic buffer holds that section alone and so starts at
    // its beginning.
    std::string DrawOf(const FStaticMeshRenderSection& S, int32_t First = -1)
    {
        return "DrawPrimitive 0 " + std::to_string(First < 0 ? S.FirstIndex : First) + " " +
               std::to_string(S.NumTriangles) + " " + std::to_string(S.LowestVertex) + " " +
               std::to_string(S.HighestVertex);
    }
    FWorldSceneNode Node{nullptr, nullptr};
};

TEST_F(StaticMeshActorDrawTest, MeshPathDrawsOpaqueThenSortedTranslucentSectionsByStage)
{
    AActor* Actor = MakeStaticMeshActor({Opaque(), Translucent()}, FVector(0, 0, 0));
    UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh());
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    const FStaticMeshRenderSection& S0 = Mesh->RenderSections[0];
    const FStaticMeshRenderSection& S1 = Mesh->RenderSections[1];

    DrawStaticMeshActor(&RI, Record, Node, nullptr, nullptr);
    // The opaque section draws from the mesh's index buffer at its own offset. The translucent one
    // needs a view-dependent order, so it switches to a dynamic index stream and draws from index
    // 0, though its vertex range stays that of the mesh.
    EXPECT_EQ(Calls({u"SetIndexBuffer", u"SetDynamicIndexStream", u"DrawPrimitive"}),
              (std::vector<std::string>{"SetIndexBuffer " + std::to_string(Mesh->RenderIndices.GetCacheId()) + " 0",
                                        DrawOf(S0), "SetDynamicIndexStream 0 0", DrawOf(S1, 0)}));

    // The opaque stage alone.
    RI.ForgetCalls();
    {
        // The range is half-open: 0 to 1 admits stage 0, the opaque one, and shuts out stage 1.
        // The inner braces matter, because leaving them restores the full range, which the check
        // for End equal to 2 confirms.
        FScopedPassStages Stages(0, 1);
        DrawStaticMeshActor(&RI, Record, Node, nullptr, nullptr);
    }
    EXPECT_EQ(Calls({u"DrawPrimitive"}), (std::vector<std::string>{DrawOf(S0)}));
    EXPECT_EQ(GPassStages.End, 2);

    // The no-sort bit keeps the mesh's own order for the translucent stage.
    Actor->msDisplay.DisplayFlags |= DF_NoTranslucentSort;
    RI.ForgetCalls();
    {
        // Without sorting no dynamic stream is set, and the translucent section draws from its own
        // FirstIndex in the mesh's buffer.
        FScopedPassStages Stages(1, 2);
        DrawStaticMeshActor(&RI, Record, Node, nullptr, nullptr);
    }
    EXPECT_EQ(Calls({u"SetDynamicIndexStream", u"DrawPrimitive"}), (std::vector<std::string>{DrawOf(S1)}));
}

TEST_F(StaticMeshActorDrawTest, BatchPathDrawsEntriesOnlyWhenEverySectionHasAReference)
{
    UMaterial* Solid = Opaque();
    UMaterial* Glass = Translucent();
    AActor* Actor = MakeStaticMeshActor({Solid, Glass}, FVector(0, 0, 0));
    AActor* Other = MakeStaticMeshActor({Solid, Glass}, FVector(300, 0, 0));
    FStaticMeshBatch Opaques, Translucents;
    Opaques.Create(Solid, false);
    Translucents.Create(Glass, false);
    GLevelStaticMeshBatches.AddItem(&Opaques);
    GLevelStaticMeshBatches.AddItem(&Translucents);
    // Another actor's section goes in first, so this actor's opaque entry is number 1 with a
    // FirstIndex above 0. A draw that wrongly started at the head of the batch would then show up.
    Opaques.AddSection(Other, 0);
    const int32_t E0 = Opaques.AddSection(Actor, 0);
    const int32_t E1 = Translucents.AddSection(Actor, 1);

    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    // The first number of a reference is the position in GLevelStaticMeshBatches, so it depends on
    // the order in which the two batches were added above. The second is the entry that AddSection
    // returned.
    Record.BatchRefs.AddItem(FStaticMeshBatchRef{0, E0});
    DrawStaticMeshActor(&RI, Record, Node, nullptr, nullptr);
    // One reference for two sections: the mesh path.
    EXPECT_EQ(RI.CountCalls(u"SetTransform"), 1);

    Record.BatchRefs.AddItem(FStaticMeshBatchRef{1, E1});
    RI.ForgetCalls();
    DrawStaticMeshActor(&RI, Record, Node, nullptr, nullptr);
    const FStaticMeshBatchEntry& Entry0 = Opaques.Entries[E0];
    const FStaticMeshBatchEntry& Entry1 = Translucents.Entries[E1];
    // Batch vertices are already in world space, so this path sets no transform. That makes the
    // count a marker for which path ran: 1 for the mesh path, 0 here.
    EXPECT_EQ(RI.CountCalls(u"SetTransform"), 0);
    EXPECT_EQ(Calls({u"SetCullMode", u"SetIndexBuffer", u"SetDynamicIndexStream", u"DrawPrimitive"}),
              (std::vector<std::string>{
                  "SetCullMode 0", "SetIndexBuffer " + std::to_string(Opaques.IndexStream.GetCacheId()) + " 0",
                  "DrawPrimitive 0 " + std::to_string(Entry0.FirstIndex) + " " +
                      std::to_string(Entry0.NumTriangles) + " " + std::to_string(Entry0.FirstVertex()) + " " +
                      std::to_string(Entry0.LastVertex()),
                  "SetDynamicIndexStream 0 0",
                  "DrawPrimitive 0 0 " + std::to_string(Entry1.NumTriangles) + " " +
                      std::to_string(Entry1.FirstVertex()) + " " + std::to_string(Entry1.LastVertex())}));
}

TEST_F(StaticMeshActorDrawTest, SortKeepsEqualKeysInTheirOriginalOrder)
{
    std::vector<FSortedTriangle> Triangles;
    // Sorted downwards, key 9 is record 5, the 7s are records 1 and 3, the 5s are 0 and 2, and key
    // 1 is record 4.
    const int64_t Keys[] = {5, 7, 5, 7, 1, 9};
    for (int32_t I = 0; I < 6; ++I)
        Triangles.push_back(FSortedTriangle{Keys[I], I, I, I, I});
    SortTrianglesFarToNear(Triangles.data(), 6);
    std::vector<int32_t> Order;
    for (const FSortedTriangle& T : Triangles)
        Order.push_back(T.Order);
    EXPECT_EQ(Order, (std::vector<int32_t>{5, 1, 3, 0, 2, 4}));
}

TEST_F(StaticMeshActorDrawTest, LargeSortsMatchAStableComparisonSort)
{
    struct FCase
    {
        const char* Name;
        int32_t Count;
        int64_t Base, Range;
        bool Shuffled; // records not by position: the order field decides ties
    };
    const FCase Cases[] = {
        {"many ties in a narrow range", 5000, 1000000, 64, false},
        {"keys across forty bits", 3000, 5, int64_t(1) << 40, false},
        {"all keys equal", 1000, 77, 1, false},
        {"just past the small size", 256, 0, 300, false},
        {"records out of position", 2000, 1000, 50, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<FSortedTriangle> Triangles;
        uint64_t Seed = 12345;
        for (int32_t I = 0; I < Case.Count; ++I)
        {
            // A fixed seed gives the same keys on each run, and the unsigned multiplication may
            // wrap. The shift drops the low bits, which repeat quickly in this kind of generator.
            // A Range of 1 makes the remainder 0, so each key equals Base.
            Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
            const int64_t Key = Case.Base + int64_t((Seed >> 11) % uint64_t(Case.Range));
            // The three indices are derived from the order number, so a record whose parts were
            // separated by the sort can be recognised.
            Triangles.push_back(FSortedTriangle{Key, 3 * I, 3 * I + 1, 3 * I + 2, I});
        }
        // After the reversal, position and order number disagree. A sort that only kept ties in
        // their array order would pass the other cases and fail this one.
        if (Case.Shuffled)
            std::reverse(Triangles.begin(), Triangles.end());
        std::vector<FSortedTriangle> Expected = Triangles;
        // std::sort is not stable, but the order numbers are unique, so breaking ties by them
        // leaves exactly one valid result.
        std::sort(Expected.begin(), Expected.end(), [](const FSortedTriangle& L, const FSortedTriangle& R)
                  { return L.SortValue != R.SortValue ? L.SortValue > R.SortValue : L.Order < R.Order; });
        SortTrianglesFarToNear(Triangles.data(), int32_t(Triangles.size()));
        for (size_t I = 0; I < Triangles.size(); ++I)
        {
            ASSERT_EQ(Triangles[I].Order, Expected[I].Order) << I;
            ASSERT_EQ(Triangles[I].SortValue, Expected[I].SortValue) << I;
            ASSERT_EQ(Triangles[I].A, 3 * Triangles[I].Order);
        }
    }
}

// A hand-made mesh of five vertices along +X and the given section.
class SortedBufferTest : public StaticMeshActorDrawTest
{
protected:
    // Vertices sit 100 apart along X, with Y alternating between 0 and 1 so that three neighbours
    // form a real triangle. The caller's counts must fit the index list: a list of 9 indices holds
    // 3 triangles, a strip of 6 holds 4.
    UStaticMesh* LineMesh(std::vector<uint16_t> IndexList, bool Strip, int32_t Triangles, int32_t Primitives)
    {
        UStaticMesh* Mesh = MakeMesh(1);
        for (int32_t V = 0; V < 5; ++V)
        {
            FStaticMeshRenderVertex Vertex;
            Vertex.Position = FVector(100.0f * float(V), float(V % 2), 0.0f);
            Mesh->RenderVertices.Vertices.AddItem(Vertex);
        }
        for (uint16_t Index : IndexList)
            Mesh->RenderIndices.Indices.AddItem(Index);
        FStaticMeshRenderSection Section;
        Section.UsesStrips = Strip ? 1 : 0;
        Section.NumTriangles = uint16_t(Triangles);
        Section.PrimitiveCount = uint16_t(Primitives);
        Section.LowestVertex = 0;
        Section.HighestVertex = 4;
        Mesh->RenderSections.AddItem(Section);
        return Mesh;
    }
    std::vector<uint16_t> Write(FSortedSectionIndexBuffer& Buffer)
    {
        // The filler value is no valid index here, so a slot that CopyData left unwritten shows in
        // the comparison.
        std::vector<uint16_t> Out(size_t(Buffer.GetByteSize() / 2), 0xEEEE);
        Buffer.CopyData(Out.data());
        return Out;
    }
};

TEST_F(SortedBufferTest, ListTrianglesComeFarToNearWithTheBaseOffsetAndMirroring)
{
    UStaticMesh* Mesh = LineMesh({0, 1, 2, 2, 3, 4, 1, 2, 3}, false, 3, 3);
    const FVector Eye(-50, 0, 0);
    // The triangles centre on X 100, 300 and 200 in list order. Seen from -50, the one at 300 is
    // farthest, then 200, then 100.
    FSortedSectionIndexBuffer Plain(Mesh, 0, Eye, 0, false);
    EXPECT_EQ(Plain.GetByteSize(), 18);
    EXPECT_EQ(Write(Plain), (std::vector<uint16_t>{2, 3, 4, 1, 2, 3, 0, 1, 2}));

    FSortedSectionIndexBuffer Moved(Mesh, 0, Eye, 10, true); // batch base 10, mirrored
    // The far triangle 2 3 4 becomes 12 13 14 with the base and is written backwards as 14 13 12,
    // since mirroring flips the winding. The far-to-near order itself does not change.
    EXPECT_EQ(Write(Moved), (std::vector<uint16_t>{14, 13, 12, 13, 12, 11, 12, 11, 10}));

    // From the other side the order turns round.
    FSortedSectionIndexBuffer Far(Mesh, 0, FVector(1000, 0, 0), 0, false);
    EXPECT_EQ(Write(Far), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 2, 3, 4}));
}

TEST_F(SortedBufferTest, StripDegeneratesGiveNoRecordsAndTheRestIsFilledDegenerate)
{
    // Strip 0 1 2 2 3 4: triangles (0 1 2), (1 2 2) and (2 2 3) degenerate, (2 3 4) odd... even.
    UStaticMesh* Mesh = LineMesh({0, 1, 2, 2, 3, 4}, true, 4, 4);
    FSortedSectionIndexBuffer Buffer(Mesh, 0, FVector(-50, 0, 0), 0, false);
    const std::vector<uint16_t> Out = Write(Buffer);
    // Four strip triangles reserve 12 indices, although two of them are degenerate and yield
    // nothing.
    ASSERT_EQ(Out.size(), 12u);
    // The triangle 2 3 4 starts at strip position 3. Odd positions have the opposite winding, so
    // its first two indices are swapped to 3 2 4. It lies farther from the eye than 0 1 2 and
    // comes first.
    EXPECT_EQ(std::vector<uint16_t>(Out.begin(), Out.begin() + 6), (std::vector<uint16_t>{3, 2, 4, 0, 1, 2}));
    for (size_t I = 6; I < 12; ++I)
        EXPECT_EQ(Out[I], 0) << I; // degenerate fill, no stale bytes
}
} // namespace
