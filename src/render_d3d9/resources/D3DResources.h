#pragma once
// The device's records of engine render resources: one record per cache id
// that has ever been drawn, owning the Direct3D object made from it and
// uploading again whenever the engine resource's revision moves. Records
// live in a list of all records and in 4,096 hash buckets keyed by the low
// word of the cache id; only the device destroys them (flush, reset,
// shutdown, drop).

#include "engine/render/RenderResource.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

class UD3DRenderDevice;
class FTextureResource;
class FIndexBuffer;
struct FD3DTexture;
struct FD3DVertexStream;
struct FD3DIndexBufferRecord;

inline constexpr int32_t D3DResourceBuckets = 4096;

// The bucket of a cache id's low word.
constexpr int32_t D3DResourceBucket(uint64_t CacheId)
{
    const uint32_t L = uint32_t(CacheId);
    return int32_t((((L >> 4) & 0xFF0u) + ((L >> 16) & 0xFu)) ^ (L & 0xFFFu));
}

struct FD3DResourceRecord
{
    FD3DResourceRecord(UD3DRenderDevice* InDevice, uint64_t InCacheId);
    virtual ~FD3DResourceRecord();
    FD3DResourceRecord(const FD3DResourceRecord&) = delete;
    FD3DResourceRecord& operator=(const FD3DResourceRecord&) = delete;

    virtual FD3DTexture* AsTexture() { return nullptr; }
    virtual FD3DVertexStream* AsVertexStream() { return nullptr; }
    virtual FD3DIndexBufferRecord* AsIndexBuffer() { return nullptr; }

    UD3DRenderDevice* Device;
    uint64_t CacheId;
    int32_t Revision = 0;
    int32_t Bucket = 0;
    FD3DResourceRecord* NextInList = nullptr;
    FD3DResourceRecord* NextInBucket = nullptr;
    int32_t LastUsedFrame = 0;
    int32_t Keep = 0; // survives FlushCachedResources when set
};

struct FD3DTexture final : FD3DResourceRecord
{
    using FD3DResourceRecord::FD3DResourceRecord;
    ~FD3DTexture() override;
    FD3DTexture* AsTexture() override { return this; }
    // Uploads the texture; 1 when a render-target texture could not be made.
    int32_t Cache(FTextureResource* Source);
    void ReleaseObjects();

    plat::d3d9::IDirect3DSurface9* RenderTargetSurface = nullptr;
    plat::d3d9::IDirect3DSurface9* DepthStencilSurface = nullptr;
    plat::d3d9::IDirect3DTexture9* Texture = nullptr;
    plat::d3d9::IDirect3DCubeTexture9* CubeTexture = nullptr;
    int32_t Width = 0, Height = 0, FirstMip = 0, EndMip = 0;
    int32_t MovieIsYuv = 0;
    plat::d3d9::D3DFORMAT Format = plat::d3d9::D3DFMT_UNKNOWN;
    std::vector<plat::d3d9::IDirect3DTexture9*> MovieRing;
    int32_t MovieRingIndex = -1;
    std::vector<uint32_t> ImageValues; // one per image of a composite texture
};

struct FD3DVertexStream : FD3DResourceRecord
{
    using FD3DResourceRecord::FD3DResourceRecord;
    ~FD3DVertexStream() override;
    FD3DVertexStream* AsVertexStream() override { return this; }
    void Cache(FVertexStream* Source);

    plat::d3d9::IDirect3DVertexBuffer9* Buffer = nullptr;
    int32_t Size = 0;
};

// The growing stream that transient vertices are appended to. Appends that
// follow each other without a draw between them share one lock of the
// buffer: the lock spans twice what the last run of appends used (so a long
// run locks ever less often, and a lone append between draws hands on
// little more than it wrote at the unlock), and is let go (Unmap) before
// anything draws from the buffer.
struct FD3DDynamicVertexStream final : FD3DVertexStream
{
    FD3DDynamicVertexStream(UD3DRenderDevice* InDevice, int32_t InitialSize);
    ~FD3DDynamicVertexStream() override;
    // Appends the stream's vertices; the index of the first one written, or
    // -1 when the stream cannot be placed (no buffer, stride 0).
    int32_t AddVertices(FVertexStream* Source);
    bool Recreate(int32_t NewSize);
    // Unlocks the buffer if appends left it locked.
    void Unmap();
    bool IsMapped() const { return Mapped != nullptr; }

    int32_t Position = 0;

private:
    uint8_t* Mapped = nullptr; // the locked bytes, from MappedStart on
    int32_t MappedStart = 0, MappedEnd = 0, MappedWritten = 0;
    int32_t LastRunBytes = 0; // bytes the last lock's appends used
    // The stride of the last append and its reciprocal, which turns the
    // division that finds the first whole vertex into a multiplication.
    int32_t ReciprocalStride = 0;
    uint64_t StrideReciprocal = 0;
};

struct FD3DIndexBufferRecord : FD3DResourceRecord
{
    using FD3DResourceRecord::FD3DResourceRecord;
    ~FD3DIndexBufferRecord() override;
    FD3DIndexBufferRecord* AsIndexBuffer() override { return this; }
    void Cache(FIndexBuffer* Source);

    plat::d3d9::IDirect3DIndexBuffer9* Buffer = nullptr;
    int32_t Size = 0;
};

struct FD3DDynamicIndexBuffer final : FD3DIndexBufferRecord
{
    FD3DDynamicIndexBuffer(UD3DRenderDevice* InDevice, int32_t InitialSize);
    // Appends the indices; the first index written, -1 when it cannot.
    int32_t AddIndices(FIndexBuffer* Source);
    bool Recreate(int32_t NewSize);

    int32_t Position = 0;
    int32_t IndexSize = 2;
};

// The component layout of up to 16 streams.
struct FD3DStreamLayout
{
    struct FStream
    {
        int32_t Count = 0;
        FVertexComponent Components[MaxVertexComponents];
    };
    FStream Streams[16];
    int32_t StreamCount = 0;

    bool Matches(const FD3DStreamLayout& Other) const;
};

struct FD3DVertexDeclarationRecord
{
    FD3DVertexDeclarationRecord(UD3DRenderDevice* InDevice, const FD3DStreamLayout& InLayout);
    ~FD3DVertexDeclarationRecord();
    FD3DVertexDeclarationRecord(const FD3DVertexDeclarationRecord&) = delete;
    FD3DVertexDeclarationRecord& operator=(const FD3DVertexDeclarationRecord&) = delete;

    FD3DStreamLayout Layout;
    plat::d3d9::IDirect3DVertexDeclaration9* Declaration = nullptr;
    uint8_t UsagePresent[13] = {};
    uint8_t TexCoordFloats[8] = {};
    UD3DRenderDevice* Device;
    FD3DVertexDeclarationRecord* Next = nullptr;
};

// A pixel shader the device made for a material, on the device's list until
// deleted; deleting it takes it off the device first when it is the one
// last committed.
struct FD3DPixelShaderRecord
{
    // Takes over the reference to Shader.
    FD3DPixelShaderRecord(UD3DRenderDevice* InDevice, plat::d3d9::IDirect3DPixelShader9* InShader);
    ~FD3DPixelShaderRecord();
    FD3DPixelShaderRecord(const FD3DPixelShaderRecord&) = delete;
    FD3DPixelShaderRecord& operator=(const FD3DPixelShaderRecord&) = delete;

    plat::d3d9::IDirect3DPixelShader9* Shader = nullptr;
    UD3DRenderDevice* Device;
    FD3DPixelShaderRecord* Next = nullptr;
};

// The elements of a layout (without the end marker).
std::vector<plat::d3d9::D3DVERTEXELEMENT9> MakeDeclarationElements(const FD3DStreamLayout& Layout,
                                                                   uint8_t* UsagePresent, uint8_t* TexCoordFloats);

// A bucket of the registry. Its first records sit inline, the ids together
// (64 bytes with the overflow link) and the records after them, so a lookup
// reads the ids it compares without following a pointer per record; records
// past the inline ones chain through NextInBucket. Cache ids are never 0: 0
// marks a free slot. (No over-alignment: the device lives in object memory,
// which is aligned for max_align_t only.)
struct FD3DResourceBucket
{
    static constexpr int32_t Inline = 7;
    uint64_t Ids[Inline] = {};
    FD3DResourceRecord* Overflow = nullptr;
    FD3DResourceRecord* Records[Inline] = {};
    uint64_t Padding = 0; // a stride of 128 bytes

    FD3DResourceRecord* Find(uint64_t CacheId) const;
    void Add(FD3DResourceRecord* Record);
    void Remove(FD3DResourceRecord* Record);
    int32_t Length() const;
};
static_assert(sizeof(FD3DResourceBucket) == 128);

// The registry the device keeps.
struct FD3DResourceCache
{
    FD3DResourceBucket Buckets[D3DResourceBuckets];
    FD3DResourceRecord* AllRecords = nullptr;
    FD3DDynamicVertexStream* DynamicVertices = nullptr;
    FD3DDynamicIndexBuffer* DynamicIndices = nullptr;
    FD3DVertexDeclarationRecord* Declarations = nullptr;
    FD3DPixelShaderRecord* PixelShaders = nullptr;

    FD3DResourceRecord* Find(uint64_t CacheId) const;
    // Deletes every record (kept or not), every declaration record and
    // every pixel shader record.
    void DeleteAll();
    // The length of the longest bucket chain and the number of records.
    void ChainStats(int32_t& Longest, int32_t& Records) const;
};

// Texel address and byte counts of the engine's texture formats in a locked level.
uint8_t* TexelAddress(int32_t Format, int32_t Pitch, int32_t Y, int32_t X, uint8_t* Base);
int32_t TexelBytes(int32_t Format, int32_t Count);
