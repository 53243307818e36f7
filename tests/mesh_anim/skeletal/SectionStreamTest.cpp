// The cached sections' skinned-vertex stream and the section record's
// stored forms: packages keep the nine values, in-memory copies everything.

#include "mesh_anim/skeletal/asset/SectionStream.h"
#include "../MeshTestSupport.h"

namespace
{
class SectionStreamTest : public MeshAnimTest
{
};

TEST_F(SectionStreamTest, StreamKeysLimitsAndComponents)
{
    // The counter has to be set before the streams are made, because each takes its id on
    // construction: A gets 7 and B gets 8, which gives the keys 7 x 256 + 225 = 2017 and 2273.
    SetRenderCacheIdCounter(7);
    FSectionVertexStream A;
    FSectionVertexStream B;
    EXPECT_EQ(A.CacheKey, 7u * 256u + 225u);
    EXPECT_EQ(B.CacheKey, 8u * 256u + 225u);
    EXPECT_EQ(A.GetStride(), 48);
    for (int32_t I = 0; I < 5; ++I)
        A.Vertices.AddItem(FSkinnedVertex{FVector(float(I), 0, 0), {}, {}, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(A.GetVertexCount(), 5);
    // The limit changes the reported count and byte size, not the stored vertices. With five
    // stored, 3 gives 3 vertices and 144 bytes, 9 is cut back to 5, and -1 switches limiting off,
    // so that all five count again.
    A.SetVertexLimit(3);
    EXPECT_EQ(A.GetVertexCount(), 3);
    EXPECT_EQ(A.GetByteSize(), 3 * 48);
    A.SetVertexLimit(9);
    EXPECT_EQ(A.VertexLimit, 5);
    A.SetVertexLimit(-1);
    EXPECT_EQ(A.Limited, 0);
    EXPECT_EQ(A.VertexLimit, 0);
    EXPECT_EQ(A.GetVertexCount(), 5);
    FVertexComponent Components[MaxVertexComponents];
    ASSERT_EQ(A.GetComponents(Components), 4);
    EXPECT_EQ(Components[2].Type, VCT_Float4);
    EXPECT_EQ(Components[3].Usage, VU_TexCoord0);
    FSkinnedVertex Copy[5];
    A.CopyData(Copy);
    EXPECT_EQ(Copy[4].Position, FVector(4, 0, 0));
}

TEST_F(SectionStreamTest, PackagesKeepOnlyTheNineValues)
{
    FCachedSection Section;
    for (uint16_t I = 0; I < 9; ++I)
        Section.Values[I] = uint16_t(100 + I);
    Section.Stream.Vertices.AddItem(FSkinnedVertex{FVector(1, 2, 3), {}, {}, -1.0f, 0.5f, 0.25f});
    Section.Stream.Revision = 4;
    Section.Indices.Indices = {0, 1, 2};
    Section.Indices.Revision = 6;

    FObjectTable Table;
    TArray<uint8_t> Package;
    {
        FTableWriter Writer(Package, Table, 275);
        Writer.Persistent = 1;
        SerializeCachedSection(Writer, Section);
    }
    // Nine values of two bytes each: the filled stream and indices add nothing to a package.
    EXPECT_EQ(Package.Num(), 18);

    TArray<uint8_t> Memory;
    {
        FTableWriter Writer(Memory, Table, 275);
        Writer.Persistent = 0;
        SerializeCachedSection(Writer, Section);
    }
    // In order: 18 bytes of values; a count byte, one 48-byte vertex and a 4-byte revision; a
    // count byte, three 2-byte indices and their revision: 82 in all. The reader below needs the
    // same Persistent setting to expect this longer form.
    EXPECT_EQ(Memory.Num(), 18 + 1 + 48 + 4 + 1 + 6 + 4);
    FTableReader Reader(Memory, Table, 275);
    Reader.Persistent = 0;
    FCachedSection Loaded;
    SerializeCachedSection(Reader, Loaded);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Loaded.Values[8], 108);
    ASSERT_EQ(Loaded.Stream.Vertices.Num(), 1);
    EXPECT_EQ(Loaded.Stream.Vertices[0].V, 0.25f);
    EXPECT_EQ(Loaded.Stream.Revision, 4);
    ASSERT_EQ(Loaded.Indices.Indices.Num(), 3);
    EXPECT_EQ(Loaded.Indices.Revision, 6);
}
} // namespace
