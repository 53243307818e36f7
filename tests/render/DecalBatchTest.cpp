// Decal batches: merging rules, stream chunks, the 16-bit vertex limit, the
// vertex colours of footprints and clipped polygons, and the dynamic draw.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "render/scene/DecalBatch.h"

#include <cstring>

namespace
{
class FCountedStream : public FDecalStream
{
public:
    FCountedStream(int32_t Vertices, int32_t Indices)
    {
        VertexCount = Vertices;
        IndexCount = Indices;
    }
    void FillIndices(uint16_t*, int32_t) override {}
    void FillVertices(uint8_t*, int32_t) override {}
};

class DecalBatchTest : public RenderTest
{
protected:
    FMemoryStack Stack;
    // Addresses that differ only above the low 32 bits: a set cut to 32-bit
    // words would take them for one another. Never dereferenced.
    static UObject* Fake(uint64_t Address) { return reinterpret_cast<UObject*>(uintptr_t(Address)); }
    static FProjectorMaterialSet MakeSet(uint32_t Flags, uint64_t Image, uint64_t Second, uint64_t Third, float Scale,
                                         float Brightness)
    {
        return FProjectorMaterialSet{Flags, Fake(Image), Fake(Second), Fake(Third), Scale, Brightness};
    }
    static constexpr uint64_t High = uint64_t(1) << 32;
    FProjectorMaterialSet Setup = MakeSet(1, High + 7, High + 2, High + 3, 0.5f, 16.0f);
};

TEST_F(DecalBatchTest, MergeRules)
{
    FDecalBatch Batch;
    InitDecalBatch(Batch, Setup, 0, 0, nullptr, FVector(0, 0, 1), nullptr);
    EXPECT_EQ(Batch.VertexStride, 44);
    EXPECT_FALSE(Batch.HasMatrix());
    UMaterial* Mask = Opaque();

    // The batch keeps the set's references whole.
    EXPECT_EQ(Batch.SetupBlock.ProjectedMaterial, Setup.ProjectedMaterial);
    EXPECT_EQ(Batch.SetupBlock.ThirdTexture, Setup.ThirdTexture);

    struct FCase
    {
        const char* Name;
        FProjectorMaterialSet Setup;
        int32_t BlendKind;
        UMaterial* Mask;
        FVector Vector;
        int32_t TwoSided;
        bool Merges;
    };
    const FCase Cases[] = {
        {"identical", Setup, 0, nullptr, {0, 0, 1}, 0, true},
        {"other blend kind", Setup, 1, nullptr, {0, 0, 1}, 0, false},
        {"other image", MakeSet(1, 2 * High + 7, High + 2, High + 3, 0.5f, 16.0f), 0, nullptr, {0, 0, 1}, 0, false},
        {"other first bit", MakeSet(0, High + 7, High + 2, High + 3, 0.5f, 16.0f), 0, nullptr, {0, 0, 1}, 0, false},
        {"higher first bits do not count", MakeSet(3, High + 7, High + 2, High + 3, 0.5f, 16.0f), 0, nullptr,
         {0, 0, 1}, 0, true},
        {"blend kind 0 compares the vector", Setup, 0, nullptr, {0, 1, 0}, 0, false},
        {"blend kind 0 compares the second texture", MakeSet(1, High + 7, 2 * High + 2, High + 3, 0.5f, 16.0f), 0,
         nullptr, {0, 0, 1}, 0, false},
        {"blend kind 0 compares the third texture", MakeSet(1, High + 7, High + 2, 3, 0.5f, 16.0f), 0, nullptr,
         {0, 0, 1}, 0, false},
        {"blend kind 0 compares the colour scale", MakeSet(1, High + 7, High + 2, High + 3, 0.25f, 16.0f), 0,
         nullptr, {0, 0, 1}, 0, false},
        {"blend kind 0 compares the brightness as stored", MakeSet(1, High + 7, High + 2, High + 3, 0.5f, -16.0f),
         0, nullptr, {0, 0, 1}, 0, false},
        {"other mask", Setup, 0, Mask, {0, 0, 1}, 0, false},
        {"other sidedness", Setup, 0, nullptr, {0, 0, 1}, 1, false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(CanMergeDecalBatch(Batch, Case.Setup, Case.BlendKind, Case.Mask, Case.Vector, Case.TwoSided),
                  Case.Merges)
            << Case.Name;

    // Blend kind 1 ignores the vector and the later words.
    FDecalBatch Additive;
    InitDecalBatch(Additive, Setup, 1, 0, nullptr, FVector(0, 0, 1), nullptr);
    const FProjectorMaterialSet Other = MakeSet(1, High + 7, 9, 9, 9.0f, 9.0f);
    EXPECT_TRUE(CanMergeDecalBatch(Additive, Other, 1, nullptr, FVector(1, 0, 0), 0));
    Additive.VertexBytes = DecalMergeByteLimit;
    EXPECT_FALSE(CanMergeDecalBatch(Additive, Other, 1, nullptr, FVector(1, 0, 0), 0));

    // A batch made with a matrix never merges; a mask picks the long vertex.
    FDecalBatch Placed;
    const FMatrix Matrix = IdentityMatrix;
    InitDecalBatch(Placed, Setup, 0, 0, Mask, FVector(0, 0, 1), &Matrix);
    EXPECT_TRUE(Placed.HasMatrix());
    EXPECT_EQ(Placed.VertexStride, 52);
    EXPECT_FALSE(CanMergeDecalBatch(Placed, Setup, 0, Mask, FVector(0, 0, 1), 0));
}

TEST_F(DecalBatchTest, StreamsFillChunksOfThirtyTwo)
{
    FDecalBatch Batch;
    InitDecalBatch(Batch, Setup, 0, 0, nullptr, FVector(), nullptr);
    std::vector<FCountedStream> Streams(33, FCountedStream(4, 6));
    for (FCountedStream& Stream : Streams)
        AddDecalStream(Batch, &Stream, Stack);
    ASSERT_NE(Batch.FirstChunk, Batch.LastChunk);
    EXPECT_EQ(Batch.FirstChunk->FirstStream, 0);
    EXPECT_EQ(Batch.LastChunk->FirstStream, 32);
    EXPECT_EQ(Batch.LastChunk->Streams[0], &Streams[32]);
    EXPECT_EQ(Batch.StreamCount, 33);
    EXPECT_EQ(Batch.VertexBytes, 33 * 4 * 44);
    EXPECT_EQ(Batch.IndexBytes, 33 * 6 * 2);
}

TEST_F(DecalBatchTest, AStreamThatWouldPassSixteenBitIndicesGoesToANewBatch)
{
    FDecalBatchNode* List = nullptr;
    FDecalBatch& First = ChooseDecalBatch(List, Setup, 0, 0, nullptr, FVector(), 20, Stack);
    // A one-byte stride for the test: the bytes stay below the merge limit
    // while the vertices reach the end of the 16-bit range.
    First.VertexStride = 1;
    First.VertexBytes = DecalBatchMaxVertices - 10;
    EXPECT_EQ(&ChooseDecalBatch(List, Setup, 0, 0, nullptr, FVector(), 10, Stack), &First);
    FDecalBatch& Second = ChooseDecalBatch(List, Setup, 0, 0, nullptr, FVector(), 11, Stack);
    EXPECT_NE(&Second, &First);
    EXPECT_EQ(List->Batch, &Second);
    EXPECT_EQ(List->Next->Batch, &First);
}

TEST_F(DecalBatchTest, FootprintAndClippedVertexColours)
{
    FStaticProjectorInfo Footprint;
    for (int32_t I = 0; I < 4; ++I)
    {
        FProjectorVertex Vertex;
        Vertex.Position = FVector(float(I), 0, 0);
        Vertex.Normal = FVector(0, 0, 1);
        Vertex.Attenuation = 0.5f;
        Footprint.FootprintVertices.AddItem(Vertex);
    }
    struct FCase
    {
        float TimeA, TimeB;
        uint8_t Grey;
    };
    for (const FCase Case : {FCase{0, 0, 127}, FCase{0.5f, 0.75f, 31}, FCase{2, 2, 0}, FCase{3, 1, 0}})
    {
        FDecalProjection Projection;
        Projection.TimeA = Case.TimeA;
        Projection.TimeB = Case.TimeB;
        FAttachmentDecalStream Stream(&Footprint, &Projection);
        EXPECT_EQ(Stream.IndexCount, 6);
        std::vector<uint8_t> Bytes(size_t(4 * 44));
        Stream.FillVertices(Bytes.data(), 44);
        EXPECT_EQ(Bytes[24], Case.Grey) << Case.TimeA << " " << Case.TimeB;
        float Z = 0.0f;
        std::memcpy(&Z, &Bytes[36], 4);
        EXPECT_EQ(Z, 1.0f); // the projected Z is replaced unless asked to keep it
        uint16_t Indices[6] = {};
        Stream.FillIndices(Indices, 10);
        EXPECT_EQ(std::vector<uint16_t>(Indices, Indices + 6), (std::vector<uint16_t>{10, 11, 12, 10, 12, 13}));
    }

    // A clipped polygon: lit by how squarely it faces the projector, faded
    // over the trace distance.
    const FVector Polygon[3] = {{0, 0, 0}, {0, 50, 0}, {0, 0, 100}};
    FDecalProjection Projection;
    Projection.Location = FVector(-100, 0, 0);
    Projection.Direction = FVector(1, 0, 0);
    Projection.MaxTraceDistance = 200.0f;
    Projection.ProjectionFlags = 0x4;
    FClippedDecalStream Facing(Polygon, 3, FVector(-1, 0, 0), &Projection);
    EXPECT_EQ(Facing.IndexCount, 3);
    std::vector<uint8_t> Bytes(size_t(3 * 44));
    Facing.FillVertices(Bytes.data(), 44);
    EXPECT_EQ(Bytes[24], 127); // half way along the trace distance
    FClippedDecalStream Away(Polygon, 3, FVector(0, 1, 0), &Projection);
    Away.FillVertices(Bytes.data(), 44);
    EXPECT_EQ(Bytes[24], 0); // edge-on
    Projection.ProjectionFlags = 0x10;
    Away.FillVertices(Bytes.data(), 44);
    EXPECT_EQ(Bytes[24], 255); // any angle, no distance fade
}

TEST_F(DecalBatchTest, DynamicDrawOrder)
{
    FIndexBufferResource Indices;
    FVertexArrayResource Stream;
    DrawDynamicPrimitive(&RI, &Stream, &Indices, PrimTriangleList, 2, 3);
    DrawDynamicPrimitive(&RI, &Stream, nullptr, PrimTriangleList, 2, 3);
    EXPECT_EQ(Calls({u"SetDynamicIndexStream", u"SetIndexBuffer", u"DrawPrimitive"}),
              (std::vector<std::string>{"SetDynamicIndexStream " + std::to_string(Indices.GetCacheId()) + " 0",
                                        "DrawPrimitive 0 0 2 0 3", "SetIndexBuffer 0 0",
                                        "DrawPrimitive 0 0 2 0 3"}));
}
} // namespace
