// Decal batches: merging rules, stream chunks, the 16-bit vertex limit, the
// vertex colours of footprints and clipped polygons, what a projector's
// render record gives its decals, the dynamic draw, and a batch's draw
// through its own projector material.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/LightingHooks.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/materials/SharedObjects.h"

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

// Fills every byte of its vertices with its tag, and its indices with a fan
// over its vertices from the base it is given.
class FTaggedStream : public FDecalStream
{
public:
    FTaggedStream(int32_t Vertices, uint8_t InTag) : Tag(InTag)
    {
        VertexCount = Vertices;
        IndexCount = 3 * (Vertices - 2);
    }
    void FillIndices(uint16_t* Out, int32_t BaseVertex) override
    {
        for (int32_t I = 2; I < VertexCount; ++I)
        {
            *Out++ = uint16_t(BaseVertex);
            *Out++ = uint16_t(BaseVertex + I - 1);
            *Out++ = uint16_t(BaseVertex + I);
        }
    }
    void FillVertices(uint8_t* Out, int32_t Stride) override
    {
        std::memset(Out, Tag, size_t(VertexCount) * size_t(Stride));
    }
    uint8_t Tag;
};

class DecalBatchTest : public RenderTest
{
protected:
    void TearDown() override
    {
        ResetSharedRenderObjects();
        RenderTest::TearDown();
    }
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

// What a render record gives its decals: its check and expiry times as the
// fade (a record fades out over its last second), its draw flags (a
// perspective projector keeps the projected Z it is divided by), and the
// projector's placement, or with no projector left the frustum's.
TEST_F(DecalBatchTest, ARecordsProjectionFadesBeforeExpiryAndKeepsAPerspectiveDepth)
{
    FProjectorRenderInfo Info;
    Info.ProjectionMatrix.M[0][2] = 3.0f; // z = 3 x
    Info.FrustumPlanes[0] = FPlane(0, 1, 0, 40);  // near: y >= 40, facing +Y
    Info.FrustumPlanes[5] = FPlane(0, -1, 0, -340); // far: y <= 340
    struct FCase
    {
        const char* Name;
        double LastCheck, Expiry;
        uint32_t DrawFlags;
        uint8_t Grey;
        float Z;
    };
    const FCase Cases[] = {
        {"no expiry", 7.0, 0.0, 0, 255, 1.0f},
        {"a quarter second left", 7.0, 7.25, 0, 63, 1.0f},
        {"expired", 7.0, 6.0, 0, 0, 1.0f},
        {"perspective", 7.0, 0.0, PDF_Perspective, 255, 6.0f},
    };
    FMemoryStack Stack;
    FStaticProjectorInfo Footprint;
    FProjectorVertex Vertex;
    Vertex.Position = FVector(2, 0, 0);
    Vertex.Attenuation = 1.0f;
    for (int32_t I = 0; I < 3; ++I)
        Footprint.FootprintVertices.AddItem(Vertex);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Info.LastCheckTime = Case.LastCheck;
        Info.ExpiryTime = Case.Expiry;
        Info.DrawFlags = Case.DrawFlags;
        FMemoryStackMark Mark(Stack);
        const FDecalProjection* Projection = MakeDecalProjection(Info, Stack);
        FAttachmentDecalStream Stream(&Footprint, Projection);
        std::vector<uint8_t> Bytes(size_t(3 * 44));
        Stream.FillVertices(Bytes.data(), 44);
        EXPECT_EQ(Bytes[24], Case.Grey);
        float Z = 0.0f;
        std::memcpy(&Z, &Bytes[36], 4);
        EXPECT_EQ(Z, Case.Z);
        // No projector: placed on the near plane, looking along its normal,
        // as deep as the far plane lies beyond it.
        EXPECT_EQ(Projection->Direction, FVector(0, 1, 0));
        EXPECT_EQ(Projection->Location, FVector(0, 40, 0));
        EXPECT_FLOAT_EQ(Projection->MaxTraceDistance, 300.0f);
    }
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

TEST_F(DecalBatchTest, ABatchDrawsAsOneIndexedListThroughItsOwnProjectorMaterial)
{
    // A masked, two-sided batch of 33 streams (two chunks) with no matrix.
    UMaterial* Mask = Opaque();
    FDecalBatch Masked;
    InitDecalBatch(Masked, Setup, 0x102, 1, Mask, FVector(1, 2, 3), nullptr);
    std::vector<FTaggedStream> Streams;
    for (int32_t I = 0; I < 33; ++I)
        Streams.emplace_back(3, uint8_t(I + 1));
    for (FTaggedStream& Stream : Streams)
        AddDecalStream(Masked, &Stream, Stack);
    // An unmasked one-sided batch of one quad, placed by its matrix.
    FMatrix Place = IdentityMatrix;
    Place.M[3][0] = 100.0f;
    FDecalBatch Placed;
    InitDecalBatch(Placed, Setup, 1, 0, nullptr, FVector(), &Place);
    FTaggedStream Quad(4, 0x77);
    AddDecalStream(Placed, &Quad, Stack);
    // Empty, and a stream of too few vertices for a triangle: nothing drawn.
    FDecalBatch Empty;
    InitDecalBatch(Empty, Setup, 1, 0, nullptr, FVector(), nullptr);
    FTaggedStream Point(1, 1);
    Point.IndexCount = 0;
    FDecalBatch NoTriangle;
    InitDecalBatch(NoTriangle, Setup, 1, 0, nullptr, FVector(), nullptr);
    AddDecalStream(NoTriangle, &Point, Stack);

    DrawDecalBatch(&RI, Masked);
    UProjectorMaterial* Material = GetDecalBatchMaterial();
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->ProjectorInfo, &Masked.SetupBlock);
    EXPECT_EQ(Material->SurfaceMaterial, Mask);
    EXPECT_EQ(Material->BlendKind, 2) << "the low byte of the batch's blend kind";
    EXPECT_EQ(Material->ProjectorMaterialFlags, ProjectorMaterial_VertexCoordinates | ProjectorMaterial_BaseFlag);
    EXPECT_TRUE(Material->ProjectorVector == FVector(1, 2, 3));
    std::string Name;
    for (const char16_t* C = Material->GetName(); *C; ++C)
        Name += char(*C);
    const int32_t MaskedBytes = 33 * 3 * 52;
    EXPECT_EQ(Calls({u"PushState", u"PopState", u"SetTransform", u"SetLightingMode", u"SetMaterial", u"SetDepthBias",
                     u"SetDynamicStream", u"SetDynamicIndexStream", u"SetIndexBuffer", u"DrawPrimitive"}),
              (std::vector<std::string>{"PushState", "SetLightingMode 0 1 None 0", "SetMaterial " + Name,
                                        "SetDepthBias 1", "SetDynamicStream 0 52 " + std::to_string(MaskedBytes),
                                        "SetDynamicIndexStream 0 0", "DrawPrimitive 0 0 33 0 98", "PopState"}));
    // The device got every stream's vertices in order, across the chunks.
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    const FRecordedDraw& Draw = RI.GetDraws()[0];
    ASSERT_EQ(Draw.Vertices.Num(), MaskedBytes);
    for (int32_t I = 0; I < 33; ++I)
        EXPECT_EQ(Draw.Vertices[I * 3 * 52], I + 1) << I;
    // Each stream's indices start at the vertices before it.
    FDecalIndexStream Indices(Masked);
    ASSERT_EQ(Indices.GetByteSize(), 33 * 3 * 2);
    std::vector<uint16_t> IndexData(33 * 3);
    Indices.CopyData(IndexData.data());
    EXPECT_EQ(std::vector<uint16_t>(IndexData.end() - 3, IndexData.end()), (std::vector<uint16_t>{96, 97, 98}));
    EXPECT_EQ(Indices.GetCacheId(), 0u);

    // The vertex layout: the surface's coordinates only with a mask.
    FVertexComponent Components[MaxVertexComponents];
    FDecalVertexStream MaskedStream(Masked);
    ASSERT_EQ(MaskedStream.GetComponents(Components), 5);
    EXPECT_EQ(Components[3].Type, VCT_Float4);
    EXPECT_EQ(Components[3].Usage, VU_TexCoord0);
    EXPECT_EQ(Components[4].Type, VCT_Float2);
    EXPECT_EQ(Components[4].Usage, VU_TexCoord0 + 1);
    FDecalVertexStream PlacedStream(Placed);
    EXPECT_EQ(PlacedStream.GetComponents(Components), 4);

    // The next batch refills the same object; its matrix places it.
    RI.ForgetCalls();
    DrawDecalBatch(&RI, Placed);
    EXPECT_EQ(GetDecalBatchMaterial(), Material);
    EXPECT_EQ(Material->ProjectorInfo, &Placed.SetupBlock);
    EXPECT_EQ(Material->SurfaceMaterial, nullptr);
    EXPECT_EQ(Material->ProjectorMaterialFlags, ProjectorMaterial_VertexCoordinates) << "one-sided";
    EXPECT_EQ(Calls({u"SetTransform", u"SetDynamicStream", u"SetDynamicIndexStream", u"DrawPrimitive"}),
              (std::vector<std::string>{"SetTransform 0", "SetDynamicStream 0 44 176", "SetDynamicIndexStream 0 99",
                                        "DrawPrimitive 0 0 2 0 3"}))
        << "the indices start at the vertices the device handed out after the first batch's";
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].Transforms[0].M[3][0], 100.0f);

    RI.ForgetCalls();
    DrawDecalBatch(&RI, Empty);
    DrawDecalBatch(&RI, NoTriangle);
    DrawDecalBatch(nullptr, Placed);
    EXPECT_EQ(RI.GetCalls().Num(), 0);
}

TEST_F(DecalBatchTest, TheLightingHooksDrawTheFramesBatches)
{
    const FWorldRenderHooks Saved = GWorldRenderHooks;
    GWorldRenderHooks.DrawDecalBatch = nullptr;
    InstallLightingHooks();
    ASSERT_NE(GWorldRenderHooks.DrawDecalBatch, nullptr);
    FWorldRenderState State;
    State.RenderInterface = &RI;
    FDecalBatch Batch;
    InitDecalBatch(Batch, Setup, 1, 0, nullptr, FVector(), nullptr);
    FTaggedStream Triangle(3, 5);
    AddDecalStream(Batch, &Triangle, Stack);
    GWorldRenderHooks.DrawDecalBatch(State, Batch);
    UninstallLightingHooks();
    GWorldRenderHooks = Saved;
    EXPECT_EQ(Calls({u"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive 0 0 1 0 2"}));
}
} // namespace
