// Resource records: buckets, lookup, binding of textures, streams and index
// buffers through the render context, transient blocks, uploads by revision.

#include "D3DDeviceFixture.h"
#include "render_d3d9/shaders/FixedShaders.h"

#include <array>

using namespace d3d9test;

// The bucket comes from the low 32 bits alone, so ids that differ only above them always collide
// and must be told apart by the full id.
TEST(D3DResourceBucket, LowWordOnly)
{
    EXPECT_EQ(D3DResourceBucket(0), 0);
    const uint64_t Low = 0x12345678ull;
    EXPECT_EQ(D3DResourceBucket(Low), D3DResourceBucket(Low | (0xABCDull << 32)));
    const uint32_t L = 0x12345678u;
    // For 0x12345678 the sum is 0x560 + 4 = 0x564, and 0x564 ^ 0x678 gives bucket 0x31C.
    EXPECT_EQ(D3DResourceBucket(Low), int32_t((((L >> 4) & 0xFF0u) + ((L >> 16) & 0xFu)) ^ (L & 0xFFFu)));
    // Edge values of the fold: all ones gives 0xFFF ^ 0xFFF = 0, while 0xE0 and 0x100E1 both land
    // in 0xE0. The sum and the low part each stay within 12 bits, so the result does too.
    for (uint64_t Id : {0xFFFFFFFFull, 0xE0ull, 0x100E1ull})
    {
        EXPECT_GE(D3DResourceBucket(Id), 0);
        EXPECT_LT(D3DResourceBucket(Id), D3DResourceBuckets);
    }
}

TEST(D3DTexelAddress, ByEngineFormat)
{
    // Only an origin to subtract from; the test reads nothing through the addresses it gets.
    uint8_t Base[4] = {};
    struct FCase
    {
        int32_t Format, Pitch, Y, X;
        ptrdiff_t Offset;
    };
    // Linear formats give Y * Pitch + X * texel size: format 5 at row 1, column 2 is 64 + 2 * 4 =
    // 72. Formats 3 and 8 count in 4 x 4 blocks of 8 and 16 bytes: format 8 at row 9, column 4 is
    // block row 2, block 1, so 2 * 64 + 16 = 144. An unknown format returns the base itself.
    for (const FCase& Case :
         {FCase{0, 64, 2, 3, 131}, FCase{2, 64, 2, 3, 134}, FCase{4, 64, 1, 1, 67}, FCase{5, 64, 1, 2, 72},
          FCase{3, 64, 5, 4, 72}, FCase{8, 64, 9, 4, 144}, FCase{12, 64, 3, 5, 66}, FCase{99, 64, 3, 5, 0}})
        EXPECT_EQ(TexelAddress(Case.Format, Case.Pitch, Case.Y, Case.X, Base) - Base, Case.Offset) << Case.Format;
    // Sizes for ten texels. Formats 3 and 12 take half a byte each, hence 5, and a format the
    // function does not size gives 0.
    for (auto [Format, Bytes] : {std::pair{0, 10}, {2, 20}, {3, 5}, {4, 30}, {5, 40}, {12, 5}, {6, 0}})
        EXPECT_EQ(TexelBytes(Format, 10), Bytes) << Format;
}

using D3DResourceBinding = D3DDeviceTest;

TEST_F(D3DResourceBinding, TwoIdsDifferingInTheHighWordAreTwoRecords)
{
    UD3DRenderDevice& D = Open(320, 240);
    FTestStream A(4), B(4);
    // Bit 40 lies in the high word, so both streams fall into one bucket and only a comparison of
    // the whole id can separate them.
    B.Id = A.Id | (1ull << 40);
    FVertexStream* Streams[] = {&A};
    D.RenderContext.BindVertexStreams(Streams, 1);
    Streams[0] = &B;
    D.RenderContext.BindVertexStreams(Streams, 1);
    FD3DResourceRecord* RA = D.RenderContext.FindResourceRecord(A.Id);
    FD3DResourceRecord* RB = D.RenderContext.FindResourceRecord(B.Id);
    ASSERT_NE(RA, nullptr);
    ASSERT_NE(RB, nullptr);
    EXPECT_NE(RA, RB);
    EXPECT_EQ(RA->Bucket, RB->Bucket);
    // A third id of the same bucket that was never bound must give null, not a neighbour's record.
    EXPECT_EQ(D.RenderContext.FindResourceRecord(A.Id | (2ull << 40)), nullptr);
}

TEST_F(D3DResourceBinding, TexturesUploadOncePerRevision)
{
    UD3DRenderDevice& D = Open(320, 240);
    FTestTexture Texture(16, 8, 5);
    // Moves the frame counter on, so that the stamp checked below has to come from the lookups.
    ++D.FrameCounter;
    FD3DTexture* First = D.RenderContext.LookupTextureRecord(&Texture);
    FD3DTexture* Second = D.RenderContext.LookupTextureRecord(&Texture);
    ASSERT_EQ(First, Second);
    EXPECT_EQ(First->LastUsedFrame, D.FrameCounter);
    // Four levels: 16x8 halves to 0 after four steps of the smaller side.
    EXPECT_EQ(Texture.Uploads, 4);
    // The texture announces five mips, but the chain 16x8, 8x4, 4x2, 2x1 ends at four. The second
    // lookup uploads nothing because the revision has not changed.
    EXPECT_EQ(First->EndMip, 4);
    ASSERT_NE(First->Texture, nullptr);
    D3DLOCKED_RECT Locked;
    ASSERT_EQ(First->Texture->LockRect(0, &Locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(Locked.pBits), Texture.Colour);
    First->Texture->UnlockRect(0);
    // A new revision sends the whole chain again, so the count goes from 4 to 8.
    Texture.Revision = 2;
    D.RenderContext.LookupTextureRecord(&Texture);
    EXPECT_EQ(Texture.Uploads, 8);
    EXPECT_TRUE(D.QueryCachedResource(Texture.Id));
    EXPECT_FALSE(D.QueryCachedResource(Texture.Id + 256));

    // A texture wider than the adapter allows starts at a smaller mip.
    FTestTexture Wide(8192, 16, 3);
    FD3DTexture* Record = D.RenderContext.LookupTextureRecord(&Wide);
    // Level 0 at 8192 is over the limit of 4096, so the chain starts at level 1, which is 4096
    // wide. The one-mip texture below has no smaller level to fall back on and stays at level 0.
    EXPECT_EQ(Record->FirstMip, 1);
    EXPECT_EQ(Record->Width, 4096);
    FTestTexture WideOneMip(8192, 16, 1);
    Record = D.RenderContext.LookupTextureRecord(&WideOneMip);
    EXPECT_EQ(Record->FirstMip, 0);
    EXPECT_EQ(Record->Width, 4096) << "clamped to the maximum";
    // A size of 0 keeps no texture.
    FTestTexture Empty(0, 16, 1);
    // A record is still made, only without a device texture, and the source data is unloaded all
    // the same.
    EXPECT_EQ(D.RenderContext.LookupTextureRecord(&Empty)->Texture, nullptr);
    EXPECT_EQ(Empty.Unloads, 1);
}

namespace
{
// A movie of 8 x 8 frames buffered in a ring; each frame's texels carry the
// ring index they were written for.
class FTestMovie final : public FFrameTexture
{
public:
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    // The lookup must take the ring path for a texture that answers here, although it also answers
    // as a plain texture above; PlainUploads shows if it took the other one.
    FFrameTexture* GetFrameTextureInterface() override { return this; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return 8; }
    int32_t GetHeight() override { return 8; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    // Format 5 has four bytes per texel, which GetFrameData relies on when it writes one int32_t
    // per texel.
    int32_t GetFormat() override { return 5; }
    void* GetRawTextureData(int32_t) override { return nullptr; }
    void GetTextureData(int32_t, void*, int32_t, int32_t, int32_t) override { ++PlainUploads; }
    void UnloadRawTextureData(int32_t) override {}
    void GetFrameData(int32_t, void* Destination, int32_t Pitch, int32_t, int32_t, int32_t RingIndex) override
    {
        Written.push_back(RingIndex);
        // Rows are stepped by Pitch, since a locked surface may have rows longer than the 32 bytes
        // that 8 texels fill.
        for (int32_t Y = 0; Y < 8; ++Y)
            for (int32_t X = 0; X < 8; ++X)
                std::memcpy(static_cast<uint8_t*>(Destination) + Y * Pitch + 4 * X, &RingIndex, 4);
    }
    int32_t GetRingSize() override { return Ring; }
    int32_t GetRingFlag() override { return Yuv; }

    uint64_t Id = MakeRenderCacheId(RCT_Texture);
    int32_t Revision = 1;
    int32_t Ring = 3;
    int32_t Yuv = 1;
    int32_t PlainUploads = 0;
    std::vector<int32_t> Written;
};
} // namespace

TEST_F(D3DResourceBinding, MoviesFillARingOfTexturesInTurn)
{
    UD3DRenderDevice& D = Open(320, 240);
    FTestMovie Movie;
    std::vector<IDirect3DTexture9*> Shown;
    FD3DTexture* Record = nullptr;
    for (int32_t Upload = 0; Upload < 4; ++Upload)
    {
        // The revision must move before each lookup; with an unchanged one the lookup would find
        // the record current and write no frame.
        ++Movie.Revision;
        Record = D.RenderContext.LookupTextureRecord(&Movie);
        ASSERT_NE(Record, nullptr);
        // Record->Texture is the ring entry just filled, so collecting it after each upload shows
        // the order in which the ring is used.
        Shown.push_back(Record->Texture);
    }
    EXPECT_EQ(Movie.Written, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(Movie.PlainUploads, 0);
    ASSERT_EQ(Record->MovieRing.size(), 3u);
    EXPECT_EQ(Record->MovieIsYuv, 1);
    EXPECT_NE(Shown[0], Shown[1]);
    EXPECT_NE(Shown[1], Shown[2]);
    EXPECT_EQ(Shown[3], Shown[0]) << "the ring wraps";
    D3DLOCKED_RECT Locked;
    ASSERT_EQ(Record->MovieRing[1]->LockRect(0, &Locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Entry 1 still carries the index of the second upload, because the fourth went to entry 0.
    EXPECT_EQ(*static_cast<int32_t*>(Locked.pBits), 1);
    Record->MovieRing[1]->UnlockRect(0);

    // A different ring size makes a new ring; a ring of none keeps no texture.
    Movie.Ring = 2;
    ++Movie.Revision;
    Record = D.RenderContext.LookupTextureRecord(&Movie);
    EXPECT_EQ(Record->MovieRing.size(), 2u);
    // The last upload into the old ring wrote entry 0, so carrying on would give 1; 0 shows that
    // the new ring starts over.
    EXPECT_EQ(Record->MovieRingIndex, 0);
    Movie.Ring = 0;
    ++Movie.Revision;
    // The record itself stays findable with a ring of none, but both its texture pointer and the
    // ring are emptied, so no pointer to an old entry is left.
    Record = D.RenderContext.LookupTextureRecord(&Movie);
    EXPECT_EQ(Record->Texture, nullptr);
    EXPECT_TRUE(Record->MovieRing.empty());
}

TEST_F(D3DResourceBinding, StreamsBindThroughThePendingBlock)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    FTestStream S0(4), S1(4, 16), S2(4), S3(4), S4(4);
    S1.Usage = VU_Normal;
    S2.Usage = VU_TexCoord0;
    S3.Usage = VU_TexCoord0 + 1;
    S4.Usage = VU_TexCoord0 + 2;
    FVertexStream* Five[] = {&S0, &S1, &S2, &S3, &S4};
    // The return value is the number of bytes uploaded: four vertices at the default stride of 12
    // make 48, and S1 at stride 16 makes 64, 256 in all.
    EXPECT_EQ(C.BindVertexStreams(Five, 5), 48 + 64 + 48 * 3);
    EXPECT_EQ(C.BindVertexStreams(Five, 5), 0) << "all current";
    EXPECT_EQ(D.StateCache.Pending.Streams[1].Stride, 16);
    FD3DVertexDeclarationRecord* Five5 = C.Current().Declaration;
    ASSERT_NE(Five5, nullptr);
    // Only S1 is marked as changed, so its 64 bytes are the whole upload although three streams
    // are bound.
    S1.Revision = 7;
    FVertexStream* Three[] = {&S0, &S1, &S2};
    EXPECT_EQ(C.BindVertexStreams(Three, 3), 64) << "the changed stream uploads again";
    EXPECT_EQ(C.Current().StreamCount, 3);
    // Slots beyond the new count must be cleared in the context and in the pending block, or the
    // next commit would keep feeding buffers of the longer layout.
    for (int32_t Slot : {3, 4})
    {
        EXPECT_EQ(C.Current().Streams[Slot], nullptr);
        EXPECT_EQ(D.StateCache.Pending.Streams[Slot].Buffer, nullptr);
    }
    EXPECT_NE(C.Current().Declaration, Five5);
    C.BindVertexStreams(Five, 5);
    // Declarations are kept by layout, so the five-stream one comes back as the same pointer, not
    // as an equal copy.
    EXPECT_EQ(C.Current().Declaration, Five5) << "the same layout finds its declaration";
    // A committed draw sends the streams once (a draw is made per pass of
    // the current material).
    C.SetMaterial(nullptr);
    // Cleared after the material is set and before the draw, so that just the draw's own commit is
    // counted.
    ClearCommandLog(D.Direct3DDevice);
    C.DrawPrimitive(PrimTriangleList, 0, 1, 0, 2);
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetStreamSource), 5u);
    ClearCommandLog(D.Direct3DDevice);
    // Pending and committed streams now agree, so the second draw sends its draw call and no
    // stream.
    C.DrawPrimitive(PrimTriangleList, 0, 1, 0, 2);
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetStreamSource), 0u);
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::DrawPrimitive), 1u);
}

TEST_F(D3DResourceBinding, IndexBuffers)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    EXPECT_EQ(C.BindIndexBuffer(nullptr, 0), 0);
    FTestIndices Indices(6);
    // Six 16-bit indices make 12 bytes. The second argument is the base vertex, which goes to the
    // pending block and not into the buffer.
    EXPECT_EQ(C.BindIndexBuffer(&Indices, 3), 12);
    EXPECT_EQ(C.BindIndexBuffer(&Indices, 3), 0);
    EXPECT_EQ(D.StateCache.Pending.BaseVertexIndex, 3);
    EXPECT_NE(D.StateCache.Pending.IndexBuffer, nullptr);
    // Binding null uploads nothing but does take the buffer out of the pending block.
    EXPECT_EQ(C.BindIndexBuffer(nullptr, 0), 0);
    EXPECT_EQ(D.StateCache.Pending.IndexBuffer, nullptr);
    // Unlike BindIndexBuffer, this returns the position of the first index in the shared buffer:
    // 0, then 6 once six indices lie before it.
    EXPECT_EQ(C.BindTransientIndices(&Indices, 0), 0);
    EXPECT_EQ(C.BindTransientIndices(&Indices, 0), 6);
    // Null is a valid argument here; the test only needs the call to return.
    D.CacheIndexBuffer(nullptr);
}

TEST_F(D3DResourceBinding, TransientVerticesAlignAndGrow)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    FTestStream Odd(25, 4); // 100 bytes
    // The return value is the first vertex, counted in the stream's own stride, so each append has
    // to start at a multiple of that stride.
    EXPECT_EQ(C.BindTransientVertices(&Odd), 0);
    FTestStream Wide(2, 32);
    // The first stream ends at byte 100. The next multiple of 32 is 128, which is vertex 128 / 32
    // = 4, and two vertices of 32 bytes move the end to 192.
    EXPECT_EQ(C.BindTransientVertices(&Wide), 4) << "written at 128, the next multiple of 32";
    EXPECT_EQ(D.Resources.DynamicVertices->Position, 192);
    // A stride of 0 cannot be placed: refused, nothing bound.
    FTestStream Zero(2, 0);
    // The stream is given bytes although its stride is 0, so the refusal comes from the stride and
    // not from an empty upload.
    Zero.Bytes = 24;
    EXPECT_EQ(D.Resources.DynamicVertices->AddVertices(&Zero), -1);
    // More than the buffer holds: it grows to exactly that size and discards.
    FTestStream Big(0x30000 / 12, 12);
    EXPECT_EQ(C.BindTransientVertices(&Big), 0);
    // 0x30000 / 12 is 16384 with no remainder, so the stream needs exactly 0x30000 bytes.
    EXPECT_EQ(D.Resources.DynamicVertices->Size, 0x30000);
    EXPECT_EQ(C.Current().StreamCount, 1);
}

TEST_F(D3DResourceBinding, TransientAppendsShareOneLockThatEndsBeforeADraw)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    // A takes 64 bytes and B 32. Far takes 0x20000 - 48, so it fits in a buffer of 0x20000 only
    // from the start and then leaves 48 bytes, enough for B's 32.
    FTestStream A(4, 16), B(2, 16), Far(0x20000 / 16 - 3, 16);
    A.Fill = 0x11;
    B.Fill = 0x22;
    Far.Fill = 0x33;
    ASSERT_EQ(C.BindTransientVertices(&A), 0);
    FD3DDynamicVertexStream* Dynamic = D.Resources.DynamicVertices;
    ASSERT_NE(Dynamic, nullptr);
    EXPECT_TRUE(Dynamic->IsMapped());
    // The second append lands in a lock of its own or the first's; either
    // way nothing may draw from the buffer while it is locked.
    ASSERT_EQ(C.BindTransientVertices(&B), 4);
    EXPECT_TRUE(Dynamic->IsMapped());
    void* Bytes = nullptr;
    EXPECT_NE(Dynamic->Buffer->Lock(0, 0, &Bytes, D3DLOCK_READONLY), D3D_OK) << "still locked by the appends";
    // Vertex data written under a lock may be drawn only after the unlock, so the commit has to
    // close the lock whatever state it sends.
    D.StateCache.Commit();
    EXPECT_FALSE(Dynamic->IsMapped()) << "the commit before a draw unlocks";
    ASSERT_EQ(Dynamic->Buffer->Lock(0, 0, &Bytes, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* Seen = static_cast<const uint8_t*>(Bytes);
    EXPECT_EQ(Seen[0], 0x11);
    // The bytes on both sides of the seam: A fills 0 to 63 and B 64 to 95, so neither append has
    // touched the other.
    EXPECT_EQ(Seen[63], 0x11);
    EXPECT_EQ(Seen[64], 0x22);
    EXPECT_EQ(Seen[95], 0x22);
    // The test's own lock has to be closed before the next append maps the buffer again.
    Dynamic->Buffer->Unlock();
    // A run of appends that wraps discards and starts at 0 again; the end of
    // the frame lets the last lock go.
    ASSERT_EQ(C.BindTransientVertices(&A), 6);
    EXPECT_EQ(C.BindTransientVertices(&Far), 0) << "past the end: discarded, written from the start";
    // Far ends at 0x20000 - 48, which is vertex 8189 at stride 16, so B follows it without another
    // discard.
    EXPECT_EQ(C.BindTransientVertices(&B), int32_t(0x20000 / 16 - 3));
    EXPECT_TRUE(Dynamic->IsMapped());
    // No draw comes after the last appends here, so the end of the frame is what has to release
    // the lock.
    D.EndFrameInterface(nullptr);
    EXPECT_FALSE(Dynamic->IsMapped());
    ASSERT_EQ(Dynamic->Buffer->Lock(0, 0, &Bytes, D3DLOCK_READONLY), D3D_OK);
    Seen = static_cast<const uint8_t*>(Bytes);
    EXPECT_EQ(Seen[0], 0x33);
    // The last byte of Far, the first of B and the last of B. B's 32 bytes end 16 short of the
    // buffer's end, hence the offset of 17.
    EXPECT_EQ(Seen[0x20000 - 49], 0x33);
    EXPECT_EQ(Seen[0x20000 - 48], 0x22);
    EXPECT_EQ(Seen[0x20000 - 17], 0x22);
    Dynamic->Buffer->Unlock();
    // Each append starts at the first whole vertex of its own stride after
    // the last one's end, whatever the strides before it.
    Dynamic->Recreate(0x20000);
    // End follows the buffer's write position by the test's own arithmetic; Recreate has put the
    // real one back to 0.
    int32_t End = 0;
    for (auto [Vertices, Stride] : {std::pair{3, 7}, {5, 12}, {1, 1}, {4, 36}, {2, 5}, {9, 3}, {1, 4096}, {7, 12}})
    {
        FTestStream Next(Vertices, Stride);
        // Rounds End up to a whole vertex. After three vertices of 7 bytes End is 21; stride 12
        // gives (21 + 11) / 12 = 2, so the data starts at byte 24 and ends at 84.
        const int32_t Expected = (End + Stride - 1) / Stride;
        EXPECT_EQ(Dynamic->AddVertices(&Next), Expected) << "stride " << Stride << " after byte " << End;
        End = Expected * Stride + Vertices * Stride;
    }
}

TEST_F(D3DResourceBinding, FlushKeepsKeptRecordsAndDropDeletes)
{
    UD3DRenderDevice& D = Open(320, 240);
    FTestStream Kept(4), Loose(4);
    // Makes the records without binding them. The temporary array lives until the end of the full
    // expression, so its pointer is good for the length of the call.
    D.CacheVertexStreams(std::array<FVertexStream*, 2>{&Kept, &Loose}.data(), 2);
    D.SetResourceKeep(&Kept, 1);
    D.FlushCachedResources(&Viewport);
    EXPECT_TRUE(D.QueryCachedResource(Kept.Id));
    EXPECT_FALSE(D.QueryCachedResource(Loose.Id));
    // The keep mark holds against a flush only; an explicit drop deletes the record regardless.
    D.DropCachedResource(Kept.Id);
    EXPECT_FALSE(D.QueryCachedResource(Kept.Id));
    FTestStream Never(1);
    // Marking a stream that has no record must not create one; with both others gone the list of
    // records is empty.
    D.SetResourceKeep(&Never, 1);
    EXPECT_EQ(D.Resources.AllRecords, nullptr);
}

TEST_F(D3DResourceBinding, NativeDeviceRecord)
{
    UD3DRenderDevice& D = Open(320, 240);
    UD3DRenderDevice::FNativeDeviceRecord Record;
    // A marker the call must not overwrite: the record's own address, which the device would not
    // write there by chance.
    Record.Words[2] = &Record;
    D.GetNativeDevice(Record);
    EXPECT_EQ(Record.Words[0], static_cast<void*>(D.Direct3DDevice));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Record.Words[5]), 4u);
    EXPECT_EQ(Record.Words[2], &Record) << "other words are left alone";
}

namespace
{
// A render target stub of a fixed revision that answers to the render target interface and not to
// the texture one, so a lookup has to build surfaces for it and has no texels to fetch.
class FTestTarget final : public FRenderTarget
{
public:
    FTestTarget(int32_t InWidth, int32_t InHeight)
        : Id(MakeRenderCacheId(RCT_Texture)), Width(InWidth), Height(InHeight)
    {
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return this; }
    int32_t GetWidth() override { return Width; }
    int32_t GetHeight() override { return Height; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override { return 5; }
    uint64_t Id;
    int32_t Width, Height;
};
} // namespace

TEST_F(D3DResourceBinding, RenderTargetTextures)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    FTestTarget Target(64, 32);
    // True means the binding changed. The viewport is then set to the whole target, here 64 x 32.
    ASSERT_TRUE(C.BindRenderTargetTexture(&Target));
    FD3DTexture* Record = C.LookupTextureRecord(&Target);
    ASSERT_NE(Record->RenderTargetSurface, nullptr);
    ASSERT_NE(Record->DepthStencilSurface, nullptr);
    EXPECT_EQ(C.Current().RenderTarget, Record->RenderTargetSurface);
    EXPECT_EQ(C.Current().ViewportWidth, 64);
    EXPECT_EQ(C.Current().ViewportHeight, 32);
    // Already bound with the same depth surface: false, the viewport untouched.
    C.SetViewport(1, 2, 3, 4);
    ClearCommandLog(D.Direct3DDevice);
    // False here is no failure: the target is current already, and the caller's 3 x 4 viewport
    // must survive the repeated call.
    EXPECT_FALSE(C.BindRenderTargetTexture(&Target));
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetViewport), 0u);
    EXPECT_EQ(C.Current().ViewportWidth, 3);
    // A plain texture has no render-target surface.
    FTestTexture Plain(8, 8, 1);
    // False also stands for a texture that cannot be a target and for null, so the result alone
    // does not tell these cases from a target already bound.
    EXPECT_FALSE(C.BindRenderTargetTexture(&Plain));
    EXPECT_FALSE(C.BindRenderTargetTexture(nullptr));
}

namespace d3d9test
{
// A pixel shader record whose shader is on the device is taken off it (and
// out of both commit blocks) before it is released; the flush empties the list.
TEST_F(D3DResourceBinding, PixelShaderRecordsLeaveTheDeviceBeforeTheyGo)
{
    UD3DRenderDevice& D = Open(800, 600);
    // Any pixel shader code will do: the fixed set's first.
    size_t First = 0;
    // Skips entries without text and those that are not pixel shaders. The search relies on the
    // fixed set holding at least one pixel shader.
    while (!FixedShaderSources()[First].Text || !FixedShaderSources()[First].Pixel)
        ++First;
    const std::vector<DWORD>& Code = FixedShaderCode(First);
    auto Make = [&]
    {
        IDirect3DPixelShader9* Shader = nullptr;
        EXPECT_EQ(D.Direct3DDevice->CreatePixelShader(Code.data(), &Shader), D3D_OK);
        // The record puts itself at the head of Resources.PixelShaders when constructed, so the
        // newest comes first, and deleting it unlinks it.
        return new FD3DPixelShaderRecord(&D, Shader);
    };
    FD3DPixelShaderRecord* Used = Make();
    FD3DPixelShaderRecord* Idle = Make();
    EXPECT_EQ(D.Resources.PixelShaders, Idle);
    // The commit brings the shader onto the device and into the committed block; setting Pending
    // again afterwards makes sure that both blocks name it when the record goes.
    D.StateCache.Pending.PixelShader = Used->Shader;
    D.StateCache.Commit();
    D.StateCache.Pending.PixelShader = Used->Shader;
    ClearCommandLog(D.Direct3DDevice);

    delete Idle; // not on the device: nothing is sent
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetPixelShader), 0u);
    EXPECT_EQ(D.Resources.PixelShaders, Used);
    delete Used;
    // The one call sent takes the shader off the device. Both blocks must forget it as well, or a
    // later commit could compare against or set a released shader.
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetPixelShader), 1u);
    EXPECT_EQ(D.StateCache.Committed.PixelShader, nullptr);
    EXPECT_EQ(D.StateCache.Pending.PixelShader, nullptr);
    EXPECT_EQ(D.Resources.PixelShaders, nullptr);

    // The pointers are dropped on purpose: the flush reaches the records through the list and
    // deletes them there.
    Make();
    Make();
    D.FlushCachedResources(&Viewport);
    EXPECT_EQ(D.Resources.PixelShaders, nullptr);
}
} // namespace d3d9test

namespace d3d9test
{
// Records past a bucket's inline slots chain on; removing any of them keeps
// every other one findable, and a freed slot takes in a chained record.
TEST_F(D3DResourceBinding, ABucketHoldsAnyNumberOfRecordsThroughRemovals)
{
    UD3DRenderDevice& D = Open(800, 600);
    // Ids differing only in the high word share a bucket.
    std::vector<FD3DResourceRecord*> Records;
    // The low word is the same for all twelve, so they share bucket 0x342 ^ 0x4E1 = 0x7A3. Each
    // record enters the table in its constructor.
    for (uint64_t K = 1; K <= 12; ++K)
        Records.push_back(new FD3DVertexStream(&D, (K << 32) | 0x1234E1u));
    int32_t Longest = 0, Total = 0;
    D.Resources.ChainStats(Longest, Total);
    EXPECT_EQ(Longest, 12);
    // The order takes records from the middle, then the first and the last made, so gaps open at
    // different places in the bucket.
    for (size_t Doomed : {2u, 5u, 9u, 0u, 11u})
    {
        // The id is copied first, since the record cannot be read once it is deleted.
        const uint64_t Id = Records[Doomed]->CacheId;
        delete Records[Doomed];
        Records[Doomed] = nullptr;
        EXPECT_EQ(D.Resources.Find(Id), nullptr) << Doomed;
        // The survivors are looked up after each removal, not just at the end, so a record lost
        // while another moves into a freed slot shows up at once.
        for (FD3DResourceRecord* Left : Records)
            if (Left)
            {
                EXPECT_EQ(D.Resources.Find(Left->CacheId), Left);
            }
    }
    D.Resources.ChainStats(Longest, Total);
    // Twelve records less the five removed; the count takes in inline slots as well as the chain.
    EXPECT_EQ(Longest, 7);
    // A new record takes a free slot again.
    Records.push_back(new FD3DVertexStream(&D, (uint64_t(99) << 32) | 0x1234E1u));
    EXPECT_EQ(D.Resources.Find(Records.back()->CacheId), Records.back());
    // Removed entries are null by now, and deleting null does nothing.
    for (FD3DResourceRecord* Left : Records)
        delete Left;
    // The first record's id, deleted in the loop above, must still give null after the bucket has
    // been refilled and emptied.
    EXPECT_EQ(D.Resources.Find((uint64_t(1) << 32) | 0x1234E1u), nullptr);
}
} // namespace d3d9test
