// Render resources, cache ids, the vertex pool and the render buffer objects.

#include "RenderBaseTestSupport.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/resources/RenderBuffers.h"
#include "render_base/resources/RenderResource.h"
#include "render_base/resources/VertexPool.h"

#include <array>
#include <set>

namespace
{
// A stream of a given revision and size used as a pool source.
class FTestStream final : public FVertexStream
{
public:
    // The size and revision are chosen by each test, since these are what the pool tests vary
    // between sources.
    FTestStream(int32_t InBytes, int32_t InRevision) : Bytes(InBytes), Revision(InRevision) {}
    // Every stream gives the same id, so the pool cannot tell two sources apart by it.
    uint64_t GetCacheId() override { return 77; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return 12; }
    int32_t GetByteSize() override { return Bytes; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override
    {
        Components[0] = FVertexComponent{VCT_Float3, VU_Position};
        return 1;
    }
    // Copies nothing: the pool tests look at entries, ids and revisions, not at vertex bytes.
    void CopyData(void*) override {}

    int32_t Bytes;
    int32_t Revision;
};

// The triangles of a list or strip, each as its corners in winding order
// rotated to start at the smallest index.
std::multiset<std::array<uint16_t, 3>> Triangles(const TArray<uint16_t>& Indices, bool Strip)
{
    // A multiset also counts repeats, so a triangle that was lost or emitted twice makes the
    // comparison fail.
    std::multiset<std::array<uint16_t, 3>> Result;
    auto Add = [&](uint16_t A, uint16_t B, uint16_t C)
    {
        // Strips repeat indices to join separate pieces. The triangles that result have no area
        // and are left out.
        if (A == B || B == C || A == C)
            return;
        std::array<uint16_t, 3> T{A, B, C};
        // Rotating keeps the winding, while swapping two corners would flip it. For example,
        // (2,1,3) becomes (1,3,2), which stays different from the reversed triangle (1,2,3). The
        // loop ends because the three corners differ.
        while (T[0] > T[1] || T[0] > T[2])
            T = {T[1], T[2], T[0]};
        Result.insert(T);
    };
    // A list advances three indices per triangle, a strip only one. Every second strip triangle is
    // wound the other way, so odd positions swap their first two corners: the strip 0,1,2,3 gives
    // (0,1,2) and (2,1,3). Fewer than three indices give no triangles.
    if (!Strip)
        for (int32_t I = 0; I + 2 < Indices.Num(); I += 3)
            Add(Indices[I], Indices[I + 1], Indices[I + 2]);
    else
        for (int32_t I = 0; I + 2 < Indices.Num(); ++I)
            if (I % 2 == 0)
                Add(Indices[I], Indices[I + 1], Indices[I + 2]);
            else
                Add(Indices[I + 1], Indices[I], Indices[I + 2]);
    return Result;
}
} // namespace

TEST_F(RenderBaseTest, CacheIdsCountInSteps)
{
    // The low byte of an id holds the resource kind and the counter sits above it, so the counts
    // 0, 1 and 2 give 0x0E1, 0x1E0 and 0x2E2.
    SetRenderCacheIdCounter(0);
    EXPECT_EQ(MakeRenderCacheId(RCT_VertexStream), 0xE1u);
    EXPECT_EQ(MakeRenderCacheId(RCT_Texture), 0x1E0u);
    FIndexBufferResource Indices;
    EXPECT_EQ(Indices.GetCacheId(), 0x2E2u);
    // The carry reaches the upper half instead of wrapping.
    SetRenderCacheIdCounter(uint64_t(1) << 24);
    // A counter of 2^24 moved up by eight bits is 2^32, which only fits if the id is computed in
    // 64 bits.
    EXPECT_EQ(MakeRenderCacheId(RCT_Texture), (uint64_t(1) << 32) + 0xE0u);
}

TEST_F(RenderBaseTest, SmallResourcesAnswerTheirKinds)
{
    FSolidColorTexture Solid(FColor(1, 2, 3, 4), 7);
    EXPECT_EQ(Solid.GetTextureInterface(), &Solid);
    EXPECT_EQ(Solid.GetFrameTextureInterface(), &Solid);
    EXPECT_EQ(Solid.GetRenderTargetInterface(), nullptr);
    EXPECT_EQ(Solid.GetRevision(), 1);
    EXPECT_EQ(Solid.GetRingFlag(), 7);
    uint32_t Texel = 0;
    Solid.GetFrameData(0, &Texel, 4, 5, 0, 0);
    EXPECT_EQ(Texel, FColor(1, 2, 3, 4).ToPacked());

    FRenderTargetResource Target(320, 200, 5);
    EXPECT_EQ(Target.GetRenderTargetInterface(), &Target);
    EXPECT_EQ(Target.GetTextureInterface(), nullptr);
    EXPECT_EQ(Target.GetWidth(), 320);

    FVertexArrayResource Colors;
    FVertexComponent Components[MaxVertexComponents];
    // An array without colours has no bytes but still describes its layout.
    EXPECT_EQ(Colors.GetByteSize(), 0);
    EXPECT_EQ(Colors.GetComponents(Components), 1);
    EXPECT_EQ(Components[0].Type, VCT_Color);
    EXPECT_EQ(Components[0].Usage, VU_Color0);
}

TEST_F(RenderBaseTest, ColorArraysTravelAsRedGreenBlueAlpha)
{
    TArray<FColor> Colors;
    Colors.AddItem(FColor(1, 2, 3, 4));
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        SerializeColorArray(Writer, Colors);
    }
    // One byte for the count and four for the single colour.
    ASSERT_EQ(Bytes.Num(), 5);
    EXPECT_EQ(Bytes[0], 1); // compact count
    EXPECT_EQ(Bytes[1], 1);
    EXPECT_EQ(Bytes[2], 2);
    EXPECT_EQ(Bytes[3], 3);
    EXPECT_EQ(Bytes[4], 4);

    TArray<FColor> Loaded;
    FMemoryReader Reader(Bytes);
    SerializeColorArray(Reader, Loaded);
    ASSERT_EQ(Loaded.Num(), 1);
    EXPECT_EQ(Loaded[0], FColor(1, 2, 3, 4));

    // A count larger than the data left is refused.
    Bytes[0] = 0x3F;
    // The count byte now claims 63 colours, or 252 bytes, while only four bytes follow it.
    FMemoryReader Bad(Bytes);
    SerializeColorArray(Bad, Loaded);
    EXPECT_TRUE(Bad.Error);
    // Loaded held one colour from the good read, so a refused read must also clear what was there.
    EXPECT_EQ(Loaded.Num(), 0);
}

TEST_F(RenderBaseTest, StripsKeepEveryTriangleAndItsWinding)
{
    // A 3 by 3 grid of quads (18 triangles).
    FIndexBufferResource Grid;
    for (uint16_t Y = 0; Y < 3; ++Y)
        for (uint16_t X = 0; X < 3; ++X)
        {
            // Each row has four vertices, so the vertex below A is A + 4. For X = 2 and Y = 1 the
            // corners are 6, 7, 10 and 11. The two triangles run along their shared edge in
            // opposite directions, which gives them the same winding.
            const uint16_t A = uint16_t(Y * 4 + X), B = uint16_t(A + 1), C = uint16_t(A + 4), D = uint16_t(A + 5);
            for (uint16_t Index : {A, C, B, B, C, D})
                Grid.Indices.AddItem(Index);
        }
    const auto Before = Triangles(Grid.Indices, false);
    const int32_t Count = Grid.ConvertToStrip();
    // The returned count is the number of strip positions, two fewer than the indices, and so
    // includes the triangles without area that the helper skips.
    EXPECT_EQ(Count, Grid.Indices.Num() - 2);
    EXPECT_EQ(Grid.Revision, 1);
    EXPECT_EQ(Triangles(Grid.Indices, true), Before);

    FIndexBufferResource List;
    // Two triangles sharing the edge 1-2, and one that touches neither. Optimizing may reorder
    // them but must keep all nine indices.
    for (uint16_t Index : {0, 1, 2, 2, 1, 3, 5, 6, 7})
        List.Indices.AddItem(Index);
    const auto ListBefore = Triangles(List.Indices, false);
    List.OptimizeForCache();
    EXPECT_EQ(List.Revision, 1);
    EXPECT_EQ(List.Indices.Num(), 9);
    EXPECT_EQ(Triangles(List.Indices, false), ListBefore);
}

TEST_F(RenderBaseTest, VertexPoolHandsOutEntriesPerSourceAndFrame)
{
    // The pool is reached through static calls, so entries from an earlier test could otherwise
    // still be in it.
    FVertexPool::Reset();
    // A and B have equal sizes and differ only in revision, while Small needs half as many bytes.
    FTestStream A(120, 4), B(120, 9), Small(60, 1);
    FVertexPoolEntry* EntryA = FVertexPool::Acquire(&A, 500);
    EXPECT_EQ(FVertexPool::Acquire(&A, 500), EntryA);
    const int32_t RevisionA = EntryA->GetRevision();
    EXPECT_EQ(EntryA->GetRevision(), RevisionA);
    // Another source of the same size in the same frame gets its own entry.
    FVertexPoolEntry* EntryB = FVertexPool::Acquire(&B, 500);
    EXPECT_NE(EntryB, EntryA);
    EXPECT_EQ(EntryA->GetByteSize(), 120);
    // The entry reports itself as dynamic although its source answers 0.
    EXPECT_EQ(EntryA->IsDynamic(), 1);

    // The id follows the frame slot through the entry's three ids.
    const uint64_t Ids[3] = {EntryA->CacheIds[0], EntryA->CacheIds[1], EntryA->CacheIds[2]};
    // Neighbouring ids of one kind are 256 apart, because the counter starts above the low byte.
    EXPECT_EQ(Ids[1], Ids[0] + 256);
    EXPECT_EQ(EntryA->GetCacheId(), Ids[0]);
    FVertexPool::EndFrame();
    EXPECT_EQ(EntryA->GetCacheId(), Ids[1]);
    FVertexPool::EndFrame();
    EXPECT_EQ(EntryA->GetCacheId(), Ids[2]);
    FVertexPool::EndFrame();
    EXPECT_EQ(EntryA->GetCacheId(), Ids[0]);

    // A smaller source takes the free entry that fits best; a new source
    // raises the revision the device sees.
    FVertexPoolEntry* Taken = FVertexPool::Acquire(&Small, 500);
    // After the frames above, both 120-byte entries are free and fit equally well, so the test
    // accepts either.
    EXPECT_TRUE(Taken == EntryA || Taken == EntryB);
    EXPECT_EQ(Taken->Source, &Small);
    // Small's own revision is 1, below the 4 and 9 of the earlier sources. RevisionBase has to
    // make up the difference for the device to see a rise.
    EXPECT_EQ(Taken->GetRevision(), Small.GetRevision() + Taken->RevisionBase);
}

TEST_F(RenderBaseTest, VertexPoolEntriesDieAfterTheirFramesAndDropTheirIds)
{
    FVertexPool::Reset();
    // The drop requests go to the engine's render device.
    UGameEngine* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    auto* NullDevice = static_cast<UNullRenderDevice*>(
        UObject::MakeObject(UNullRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    // Without recording, the null device does not list flushed ids, and the counts below would
    // stay at 0.
    NullDevice->EnableRecording();
    Engine->RenderDevice = NullDevice;
    GEngine = Engine;
    FTestStream Source(64, 0);
    // With 3 as the second argument the entry survives two EndFrame calls and is gone after the
    // third.
    FVertexPoolEntry* Entry = FVertexPool::Acquire(&Source, 3);
    // Copied now because the entry must not be read once the pool has dropped it.
    const uint64_t Ids[3] = {Entry->CacheIds[0], Entry->CacheIds[1], Entry->CacheIds[2]};
    FVertexPool::EndFrame();
    FVertexPool::EndFrame();
    EXPECT_EQ(FVertexPool::GetHead(), Entry);
    EXPECT_EQ(NullDevice->FlushedIds.Num(), 0);
    FVertexPool::EndFrame();
    EXPECT_EQ(FVertexPool::GetHead(), nullptr);
    ASSERT_EQ(NullDevice->FlushedIds.Num(), 3);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(NullDevice->FlushedIds[I], Ids[I]);
    GEngine = nullptr;
}

// ---------------------------------------------------------------------------
// Render buffer objects.

TEST_F(RenderBaseTest, IndexBuffersTravelAsOneBlock)
{
    auto* Buffer =
        static_cast<UIndexBuffer*>(UObject::MakeObject(UIndexBuffer::StaticClass(), GetTransientPackage(), FName(), 0));
    Buffer->Revision = 3;
    for (uint16_t Index : {7, 8, 9})
        Buffer->Indices.AddItem(Index);
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        Buffer->SerializeContents(Writer);
    }
    // After the object part: the revision, the compact count and the raw indices.
    ASSERT_GE(Bytes.Num(), 4 + 1 + 6);
    // The positions are counted from the end, so the length of the object part does not matter.
    // The last 11 bytes are four of revision, one of count and six of indices. The two checks for
    // 3 read the revision's low byte and the count.
    EXPECT_EQ(Bytes[Bytes.Num() - 11], 3);
    EXPECT_EQ(Bytes[Bytes.Num() - 7], 3);
    EXPECT_EQ(Bytes[Bytes.Num() - 6], 7);
    EXPECT_EQ(Bytes[Bytes.Num() - 2], 9);

    // Loading an empty array over a filled one frees its storage.
    TArray<uint8_t> Empty;
    {
        FMemoryWriter Writer(Empty);
        auto* Other = static_cast<UIndexBuffer*>(
            UObject::MakeObject(UIndexBuffer::StaticClass(), GetTransientPackage(), FName(), 0));
        Other->SerializeContents(Writer);
    }
    FMemoryReader Reader(Empty);
    // Buffer still holds three indices at this point, so a capacity of 0 shows that the load
    // released the storage as well as the elements.
    Buffer->SerializeContents(Reader);
    EXPECT_EQ(Buffer->Indices.Num(), 0);
    EXPECT_EQ(Buffer->Indices.Capacity(), 0);
}

TEST_F(RenderBaseTest, SkinVertexBuffersKeepStorageOfTheSameCount)
{
    auto* Buffer = static_cast<USkinVertexBuffer*>(
        UObject::MakeObject(USkinVertexBuffer::StaticClass(), GetTransientPackage(), FName(), 0));
    for (int32_t I = 0; I < 2; ++I)
    {
        FSkinVertex Vertex;
        for (int32_t V = 0; V < 16; ++V)
            Vertex.Values[V] = uint32_t(I * 100 + V);
        // Every value identifies its vertex and slot: vertex 1, slot 15 holds 115. That is the
        // last value written, so finding it after loading shows the data was read through to the
        // end.
        Buffer->Vertices.AddItem(Vertex);
    }
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        Buffer->SerializeContents(Writer);
    }
    // Each vertex is 16 values of four bytes, so revision, count and two vertices take 133 bytes.
    // Whatever remains belongs to the object part.
    const int32_t ObjectPart = Bytes.Num() - (4 + 1 + 64 * 2);
    EXPECT_GE(ObjectPart, 0);

    auto* Loaded = static_cast<USkinVertexBuffer*>(
        UObject::MakeObject(USkinVertexBuffer::StaticClass(), GetTransientPackage(), FName(), 0));
    // Reserves room for two vertices before loading. The same address afterwards shows that an
    // equal count reuses the storage.
    Loaded->Vertices.Empty(2);
    const FSkinVertex* Storage = Loaded->Vertices.GetData();
    FMemoryReader Reader(Bytes);
    Loaded->SerializeContents(Reader);
    EXPECT_FALSE(Reader.Error);
    ASSERT_EQ(Loaded->Vertices.Num(), 2);
    EXPECT_EQ(Loaded->Vertices.GetData(), Storage);
    EXPECT_EQ(Loaded->Vertices[1].Values[15], 115u);
}

TEST_F(RenderBaseTest, BufferCountsBeyondTheDataRefuseTheObject)
{
    struct FCase
    {
        UClass* Class;
        int32_t Count;
    };
    const FCase Cases[] = {
        {UIndexBuffer::StaticClass(), -5},
        {UIndexBuffer::StaticClass(), 1000000},
        {USkinVertexBuffer::StaticClass(), -1},
        {USkinVertexBuffer::StaticClass(), 70000},
    };
    for (const FCase& Case : Cases)
    {
        // The class is chosen at run time, so the object is held by the base that both buffer
        // types share.
        auto* Object =
            static_cast<URenderResource*>(UObject::MakeObject(Case.Class, GetTransientPackage(), FName(), 0));
        // An empty buffer's bytes with its count replaced.
        TArray<uint8_t> Bytes;
        {
            FMemoryWriter Writer(Bytes);
            Object->SerializeContents(Writer);
        }
        // An empty buffer ends with its one-byte count of zero. Removing that byte lets the case's
        // own count take its place.
        Bytes.Remove(Bytes.Num() - 1);
        {
            FMemoryWriter Writer(Bytes);
            int32_t Count = Case.Count;
            SerializeCompactIndex(Writer, Count);
            // Four bytes follow the count, so the large counts are refused for exceeding the data,
            // not for finding none.
            uint32_t Filler = 0;
            Writer << Filler;
        }
        // Gives the index buffer something to lose, so the later check for 0 shows that a refusal
        // empties it.
        if (auto* Index = Cast<UIndexBuffer>(Object))
            Index->Indices.AddItem(1);
        // Otherwise the message from the previous case would satisfy the check for this one.
        Log.Lines.clear();
        FMemoryReader Reader(Bytes);
        Object->SerializeContents(Reader);
        EXPECT_TRUE(Reader.Error) << Case.Count;
        EXPECT_TRUE(Log.Contains(u"refused")) << Case.Count;
        if (auto* Index = Cast<UIndexBuffer>(Object))
        {
            EXPECT_EQ(Index->Indices.Num(), 0);
        }
        if (auto* Skin = Cast<USkinVertexBuffer>(Object))
        {
            EXPECT_EQ(Skin->Vertices.Num(), 0);
        }
    }
}
