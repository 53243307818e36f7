// Render cache ids and the small shared resources.

#include "render_base/resources/RenderResource.h"

#include "core/SerializeTypes.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "platform/tristrip/TriStrip.h"
#include "render_base/resources/StreamCounts.h"

#include <cstring>

// Supplies the bytes and descriptions of index arrays, vertex colours and one-texel textures that
// the render device copies. Each resource gets its cache id in its constructor, and the operations
// that rewrite indices raise the revision so that the device's copy counts as outdated. Code that
// edits the public arrays directly has to raise the revision itself. FlushRenderResource is the
// way back, dropping the device's copy by id.
int32_t VertexComponentBytes(int32_t Type)
{
    switch (Type)
    {
    case VCT_Float4: return 16;
    case VCT_Float3: return 12;
    case VCT_Float2: return 8;
    case VCT_Float1:
    case VCT_Color: return 4;
    default: return 0;
    }
}

void FlushRenderResource(uint64_t CacheId)
{
    if (CacheId != 0 && GEngine && GEngine->RenderDevice)
        GEngine->RenderDevice->FlushResource(CacheId);
}

// ---------------------------------------------------------------------------
// Index arrays.

FIndexBufferResource::FIndexBufferResource() : CacheId(MakeRenderCacheId(RCT_IndexBuffer))
{
}

void FIndexBufferResource::CopyData(void* Destination)
{
    // The destination must have room for GetByteSize bytes, two per index. The test keeps a
    // possibly null data pointer away from memcpy, which does not allow one even for zero bytes.
    if (Indices.Num())
        std::memcpy(Destination, Indices.GetData(), size_t(Indices.Num()) * 2);
}

namespace
{
// The first group of the generator replaces the indices.
void TakeFirstGroup(TArray<uint16_t>& Indices, const tristrip::FOptions& Options)
{
    // The generator reads Indices and returns its own storage, so it must finish before the array
    // is emptied. Groups after the first are discarded, and no group at all leaves the array
    // empty.
    std::vector<tristrip::FPrimitiveGroup> Groups =
        tristrip::GenerateStrips(Indices.GetData(), size_t(Indices.Num()), Options);
    Indices.Empty();
    if (Groups.empty())
        return;
    for (uint16_t Index : Groups.front().Indices)
        Indices.AddItem(Index);
}
} // namespace

int32_t FIndexBufferResource::ConvertToStrip()
{
    TakeFirstGroup(Indices, tristrip::FOptions{false, true});
    ++Revision;
    // Each index after the first two adds a triangle, so 6 indices give 4. Zero-area triangles
    // that join strips are counted too.
    return Indices.Num() - 2;
}

void FIndexBufferResource::OptimizeForCache()
{
    // Takes the same path as ConvertToStrip; only the first generator option differs.
    TakeFirstGroup(Indices, tristrip::FOptions{true, true});
    ++Revision;
}

// ---------------------------------------------------------------------------
// Colour streams.

FVertexArrayResource::FVertexArrayResource() : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FVertexArrayResource::GetComponents(FVertexComponent* Components)
{
    Components[0] = FVertexComponent{VCT_Color, VU_Color0};
    return 1;
}

void FVertexArrayResource::CopyData(void* Destination)
{
    if (Colors.Num())
        std::memcpy(Destination, Colors.GetData(), size_t(Colors.Num()) * 4);
}

void SerializeColorArray(FSerializer& Ar, TArray<FColor>& Colors)
{
    Ar.AccountMemory(Colors.Num() * 4, Colors.Capacity() * 4);
    int32_t Count = Colors.Num();
    SerializeCompactIndex(Ar, Count);
    if (!Ar.IsLoading())
    {
        // The channels travel one by one, so the stored order does not depend on how FColor lays
        // out its bytes in memory.
        for (FColor& Color : Colors)
            Ar << Color.R << Color.G << Color.B << Color.A;
        return;
    }
    // This must precede the resize, so that a damaged count never decides how much is allocated.
    if (!StoredCountFits(Ar, Count, 4))
    {
        Ar.Error = 1;
        Colors.Empty();
        return;
    }
    Colors.ResizeExact(Count, sizeof(FColor), u"operator<<(TArray)", TypedArrayTags.Realloc);
    for (FColor& Color : Colors)
    {
        Color = FColor();
        Ar << Color.R << Color.G << Color.B << Color.A;
    }
    if (Ar.Error)
        Colors.Empty();
}

// ---------------------------------------------------------------------------
// Textures.

FSolidColorTexture::FSolidColorTexture(FColor InColor, int32_t InRingFlag)
    : Color(InColor), RingFlag(InRingFlag), CacheId(MakeRenderCacheId(RCT_Texture))
{
}

void FSolidColorTexture::GetTextureData(int32_t, void* Destination, int32_t, int32_t, int32_t)
{
    // With a single texel, the mip, pitch, format and flag make no difference: exactly four bytes
    // are written.
    const uint32_t Value = Color.ToPacked();
    std::memcpy(Destination, &Value, 4);
}

void FSolidColorTexture::GetFrameData(int32_t, void* Destination, int32_t, int32_t, int32_t, int32_t)
{
    const uint32_t Value = Color.ToPacked();
    std::memcpy(Destination, &Value, 4);
}

FRenderTargetResource::FRenderTargetResource(int32_t InWidth, int32_t InHeight, int32_t InFormat)
    : CacheId(MakeRenderCacheId(RCT_Texture)), Width(InWidth), Height(InHeight), Format(InFormat)
{
}

FSolidColorTexture* GetGreyTexture()
{
    // Built on the first call and kept until the program ends; callers share this one object and
    // must not delete it.
    static FSolidColorTexture Grey(FColor(127, 127, 127, 255), 0);
    return &Grey;
}

FSolidColorTexture* GetFallbackTexture()
{
    static FSolidColorTexture Fallback(FColor(0, 0, 0, 0), 0);
    return &Fallback;
}
