// Static mesh batches: channel layout, entries and vertex ranges, the merged
// streams in world space with mirrored winding, the 16-bit limit, the subset
// stream and the quad stream.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/StaticMeshBatch.h"

#include <cstring>

namespace
{
// Fills static mesh batches with actor sections and checks the bookkeeping and the bytes they
// produce. Create fixes the vertex layout from the material and has to come before AddSection,
// which appends an entry and advances the batch's vertex and index byte totals. The streams then
// write the merged vertices and indices of those entries on CopyData, and a subset stream writes a
// chosen few. The last test covers the quad stream and the descending comparison on their own.
class StaticMeshBatchTest : public RenderTest
{
protected:
    std::vector<uint16_t> Indices(FIndexBuffer& Buffer)
    {
        // Starts from a filler value, so an index the stream failed to write would not pass for a
        // 0.
        std::vector<uint16_t> Out(size_t(Buffer.GetByteSize() / 2), 0xEEEE);
        Buffer.CopyData(Out.data());
        return Out;
    }
};

TEST_F(StaticMeshBatchTest, ChannelCountAndStrideFromTheChannelMask)
{
    struct FCase
    {
        uint8_t Mask;
        int32_t Channels, Stride;
    };
    // The highest set bit decides the count, and gaps below it still take up room. Mask 0x05 has
    // two bits set but gives 3 channels, and 0x12 gives 5. The stride is 44 bytes plus 8 for each
    // channel: 44 + 3 × 8 = 68.
    for (const FCase Case : {FCase{0x00, 0, 44}, FCase{0x01, 1, 52}, FCase{0x05, 3, 68}, FCase{0x80, 8, 108},
                             FCase{0x12, 5, 84}})
    {
        EXPECT_EQ(BatchChannelCount(Case.Mask), Case.Channels) << int(Case.Mask);
        EXPECT_EQ(BatchStride(BatchChannelCount(Case.Mask)), Case.Stride) << int(Case.Mask);
    }
    FStaticMeshBatch Batch;
    Batch.Create(Opaque(), false); // channel 0 only
    EXPECT_EQ(Batch.Stride, 52);
    EXPECT_EQ(Batch.VertexStream.GetStride(), 52);
    FVertexComponent Components[MaxVertexComponents];
    // One channel gives five components, with the texture coordinates after the colour.
    EXPECT_EQ(Batch.VertexStream.GetComponents(Components), 5);
    EXPECT_EQ(Components[3].Usage, VU_Color0);
    EXPECT_EQ(Components[4].Usage, VU_TexCoord0);
    // The two streams of a batch need separate cache ids, or one would be taken for the other. The
    // low byte of the id carries the resource type.
    EXPECT_NE(Batch.VertexStream.GetCacheId(), Batch.IndexStream.GetCacheId());
    EXPECT_EQ(Batch.VertexStream.GetCacheId() & 0xFF, uint64_t(RCT_VertexStream));
}

TEST_F(StaticMeshBatchTest, EntriesPackTheirVertexRangesAndSkipEmptySections)
{
    AActor* First = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    AActor* Second = MakeStaticMeshActor({nullptr}, FVector(500, 0, 0));
    UStaticMesh* Mesh = CastToStaticMesh(First->GetStaticMesh());
    const FStaticMeshRenderSection& Section = Mesh->RenderSections[0];
    // The distance between the first and last vertex, so the section holds Span + 1 vertices.
    const int32_t Span = Section.HighestVertex - Section.LowestVertex;

    FStaticMeshBatch Batch;
    Batch.Create(Opaque(), false);
    EXPECT_EQ(Batch.AddSection(First, 0), 0);
    EXPECT_EQ(Batch.AddSection(Second, 0), 1);
    // The mesh has just one section, so index 5 is out of range. It is reported as empty and adds
    // no entry.
    EXPECT_EQ(Batch.AddSection(Second, 5), BatchSectionEmpty);
    ASSERT_EQ(Batch.Entries.Num(), 2);
    // The first vertex is in the low 16 bits and the last in the high 16. The first entry starts
    // at 0, which leaves only Span in the upper half.
    EXPECT_EQ(Batch.Entries[0].VertexRange, uint32_t(Span) << 16);
    EXPECT_EQ(Batch.Entries[1].FirstVertex(), Span + 1);
    // Both ends of a range are inclusive. With a Span of 23, say, the first entry covers 0 to 23
    // and the second 24 to 47.
    EXPECT_EQ(Batch.Entries[1].LastVertex(), 2 * Span + 1);
    EXPECT_EQ(Batch.Entries[1].FirstIndex, Section.NumTriangles * 3);
    // Two entries, each with three indices of two bytes per triangle.
    EXPECT_EQ(Batch.IndexBytes, 2 * 6 * Section.NumTriangles);
    EXPECT_EQ(Batch.VertexBytes, 2 * (Span + 1) * Batch.Stride);

    // A section without triangles yields -1.
    UStaticMesh* TwoSlots = MakeMesh(2);
    AddTriangles(TwoSlots, MakeBoxTriangles(FVector(0, 0, 0), FVector(1, 1, 1)));
    ASSERT_TRUE(TwoSlots->Build());
    AActor* Partial = MakeActor();
    Partial->SetDrawType(DT_StaticMesh);
    Partial->SetStaticMesh(TwoSlots);
    EXPECT_EQ(Batch.AddSection(Partial, 1), BatchSectionEmpty);
}

TEST_F(StaticMeshBatchTest, ABatchThatWouldPassSixteenBitVerticesRefusesTheSection)
{
    AActor* Actor = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    FStaticMeshBatch Batch;
    Batch.Create(Opaque(), false);
    // Makes the batch look almost full without adding entries: the vertex count follows from
    // VertexBytes divided by Stride, and only four more would fit.
    Batch.VertexBytes = (MaxBatchVertices - 4) * Batch.Stride;
    const int32_t Bytes = Batch.IndexBytes;
    EXPECT_EQ(Batch.AddSection(Actor, 0), BatchFull);
    EXPECT_EQ(Batch.Entries.Num(), 0);
    // A refusal must leave the totals as they were, or later entries would start at wrong offsets.
    EXPECT_EQ(Batch.IndexBytes, Bytes);
}

TEST_F(StaticMeshBatchTest, StreamsHoldWorldSpaceVerticesAndMirroredActorsReverseTheirWinding)
{
    AActor* Plain = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    AActor* Moved = MakeStaticMeshActor({nullptr}, FVector(1000, 0, 0));
    Moved->msDisplay.DisplayFlags |= DF_Unlit;
    AActor* Mirrored = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    // One negative axis turns the mesh inside out, so its triangles need the opposite winding to
    // keep facing outwards.
    Mirrored->msDisplay.DrawScale3D = FVector(-1, 1, 1);
    UStaticMesh* Mesh = CastToStaticMesh(Plain->GetStaticMesh());
    const FStaticMeshRenderSection& Section = Mesh->RenderSections[0];

    FStaticMeshBatch Batch;
    Batch.Create(Opaque(), false);
    Batch.AddSection(Plain, 0);
    Batch.AddSection(Moved, 0);
    Batch.AddSection(Mirrored, 0);

    std::vector<uint8_t> Vertices(size_t(Batch.VertexStream.GetByteSize()));
    Batch.VertexStream.CopyData(Vertices.data());
    const int32_t Count = Section.HighestVertex - Section.LowestVertex + 1;
    for (int32_t V = 0; V < Count; ++V)
    {
        float Local[3], World[3];
        // The position is the first 12 bytes of a vertex. The second entry's vertices start Count
        // vertices further on.
        std::memcpy(Local, &Vertices[size_t(V * Batch.Stride)], 12);
        std::memcpy(World, &Vertices[size_t((Count + V) * Batch.Stride)], 12);
        EXPECT_NEAR(World[0], Local[0] + 1000.0f, 1e-3f);
        EXPECT_EQ(World[1], Local[1]);
        uint32_t Colour = 0;
        // The colour is the last 4 bytes of the 44 that precede the texture channels, hence offset
        // 40.
        std::memcpy(&Colour, &Vertices[size_t((Count + V) * Batch.Stride + 40)], 4);
        EXPECT_EQ(Colour, 0xFF000000u); // unlit: opaque black
    }

    const std::vector<uint16_t> All = Indices(Batch.IndexStream);
    const int32_t PerEntry = Section.NumTriangles * 3;
    ASSERT_EQ(int32_t(All.size()), 3 * PerEntry);
    for (int32_t I = 0; I < PerEntry; I += 3)
    {
        // The second entry: the same triangles moved by its first vertex.
        EXPECT_EQ(All[size_t(PerEntry + I)], All[size_t(I)] + Count);
        // The mirrored one: the winding reversed.
        EXPECT_EQ(All[size_t(2 * PerEntry + I)], All[size_t(I + 2)] + 2 * Count);
        // A triangle a b c is written as c b a, so the middle index keeps its place and gains only
        // the offset of two entries.
        EXPECT_EQ(All[size_t(2 * PerEntry + I + 1)], All[size_t(I + 1)] + 2 * Count);
        EXPECT_EQ(All[size_t(2 * PerEntry + I + 2)], All[size_t(I)] + 2 * Count);
    }

    // The subset stream writes only the chosen entries, in the given order.
    const int32_t Chosen[] = {2, 0};
    FStaticMeshBatchSubsetIndexStream Subset(&Batch, Chosen, 2, FVector(1e5f, 0, 0)); // far: no sorting
    EXPECT_EQ(Subset.GetByteSize(), 6 * 2 * Section.NumTriangles);
    const std::vector<uint16_t> Part = Indices(Subset);
    // Entry 2 comes first because the caller listed it first, and its indices still refer to the
    // batch's full vertex stream.
    EXPECT_TRUE(std::equal(Part.begin(), Part.begin() + PerEntry, All.begin() + 2 * PerEntry));
    EXPECT_TRUE(std::equal(Part.begin() + PerEntry, Part.end(), All.begin()));
}

TEST_F(StaticMeshBatchTest, QuadStreamAndDescendingOrder)
{
    FQuadVertexStream Quad;
    // Four vertices of 24 bytes.
    EXPECT_EQ(Quad.GetByteSize(), 96);
    EXPECT_EQ(Quad.GetStride(), 24);
    EXPECT_EQ(Quad.GetRevision(), 1);
    EXPECT_EQ(Quad.GetCacheId() & 0xFF, uint64_t(RCT_VertexStream));
    Quad.Vertices[3].U = 1.0f;
    uint8_t Bytes[96] = {};
    Quad.CopyData(Bytes);
    float U = 0.0f;
    // U lies 16 bytes into a vertex, so that of vertex 3 is at byte 88.
    std::memcpy(&U, Bytes + 3 * 24 + 16, 4);
    EXPECT_EQ(U, 1.0f);

    int32_t Values[] = {3, -2147483647 - 1, 7, 2147483647, 0};
    // The extreme values rule out a comparison by subtraction: the difference between the largest
    // and the smallest does not fit in 32 bits and would spoil the order.
    std::qsort(Values, 5, sizeof(int32_t), CompareDescending);
    EXPECT_EQ(std::vector<int32_t>(Values, Values + 5),
              (std::vector<int32_t>{2147483647, 7, 3, 0, -2147483647 - 1}));
}
} // namespace
