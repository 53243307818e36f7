/*
 * Creates, refills and releases the Direct3D 9 objects behind engine textures, vertex and index
 * data, vertex declarations and pixel shaders. A record links itself into the device's cache when
 * constructed and unlinks itself when destroyed; textures and buffers can also be looked up by id
 * through buckets. The Cache methods compare a source with what the record last stored, recreate
 * the object where its shape differs and copy the data in. The dynamic buffers instead append one
 * source after another and return the first vertex or index. Buffers, declarations and shaders are
 * taken out of the state cache before their release.
 */
#include "render_d3d9/resources/D3DResources.h"

#include "render_base/resources/RenderResource.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <algorithm>
#include <cstring>

using namespace plat::d3d9;

// ---------------------------------------------------------------------------
// The registry.

FD3DResourceRecord::FD3DResourceRecord(UD3DRenderDevice* InDevice, uint64_t InCacheId)
    : Device(InDevice), CacheId(InCacheId), Bucket(D3DResourceBucket(InCacheId))
{
    FD3DResourceCache& Cache = Device->Resources;
    NextInList = Cache.AllRecords;
    Cache.AllRecords = this;
    Cache.Buckets[Bucket].Add(this);
}

// Walks the list through the addresses of its links, so the head and a middle record are unlinked
// the same way. The dynamic buffer pointers are cleared too, or the cache would go on naming a
// deleted record.
FD3DResourceRecord::~FD3DResourceRecord()
{
    FD3DResourceCache& Cache = Device->Resources;
    for (FD3DResourceRecord** Link = &Cache.AllRecords; *Link; Link = &(*Link)->NextInList)
        if (*Link == this)
        {
            *Link = NextInList;
            break;
        }
    Cache.Buckets[Bucket].Remove(this);
    if (Cache.DynamicVertices == this)
        Cache.DynamicVertices = nullptr;
    if (Cache.DynamicIndices == this)
        Cache.DynamicIndices = nullptr;
}

// Looks in the inline slots first and then along the overflow chain. A slot emptied by Remove has
// id 0 and a null record, so a lookup of id 0 that meets one returns null without searching
// further.
FD3DResourceRecord* FD3DResourceBucket::Find(uint64_t CacheId) const
{
    for (int32_t Slot = 0; Slot < Inline; ++Slot)
        if (Ids[Slot] == CacheId)
            return Records[Slot];
    for (FD3DResourceRecord* Record = Overflow; Record; Record = Record->NextInBucket)
        if (Record->CacheId == CacheId)
            return Record;
    return nullptr;
}

// Fills the first free inline slot, or else pushes onto the front of the overflow chain. Together
// with Remove this keeps the chain empty as long as a slot is free.
void FD3DResourceBucket::Add(FD3DResourceRecord* Record)
{
    Record->NextInBucket = nullptr;
    for (int32_t Slot = 0; Slot < Inline; ++Slot)
        if (!Records[Slot])
        {
            Ids[Slot] = Record->CacheId;
            Records[Slot] = Record;
            return;
        }
    Record->NextInBucket = Overflow;
    Overflow = Record;
}

// Compares record pointers rather than ids, because the dynamic vertex and index buffers both
// register under id 0. Removing a record that is not in the bucket changes nothing.
void FD3DResourceBucket::Remove(FD3DResourceRecord* Record)
{
    for (int32_t Slot = 0; Slot < Inline; ++Slot)
        if (Records[Slot] == Record)
        {
            // The first overflowing record moves into the freed slot.
            if (FD3DResourceRecord* Moved = Overflow)
            {
                Overflow = Moved->NextInBucket;
                Moved->NextInBucket = nullptr;
                Ids[Slot] = Moved->CacheId;
                Records[Slot] = Moved;
            }
            else
            {
                Ids[Slot] = 0;
                Records[Slot] = nullptr;
            }
            return;
        }
    for (FD3DResourceRecord** Link = &Overflow; *Link; Link = &(*Link)->NextInBucket)
        if (*Link == Record)
        {
            *Link = Record->NextInBucket;
            Record->NextInBucket = nullptr;
            return;
        }
}

int32_t FD3DResourceBucket::Length() const
{
    int32_t Length = 0;
    for (FD3DResourceRecord* Record : Records)
        Length += Record ? 1 : 0;
    for (FD3DResourceRecord* Record = Overflow; Record; Record = Record->NextInBucket)
        ++Length;
    return Length;
}

FD3DResourceRecord* FD3DResourceCache::Find(uint64_t CacheId) const
{
    return Buckets[D3DResourceBucket(CacheId)].Find(CacheId);
}

// Each loop ends because the destructor of the deleted object moves the list head on to the next
// one; without that unlinking it would delete the same object again. The destructors use the
// device and its state cache, so both must still exist here.
void FD3DResourceCache::DeleteAll()
{
    while (AllRecords)
        delete AllRecords;
    while (Declarations)
        delete Declarations;
    while (PixelShaders)
        delete PixelShaders;
    DynamicVertices = nullptr;
    DynamicIndices = nullptr;
}

void FD3DResourceCache::ChainStats(int32_t& Longest, int32_t& Records) const
{
    Longest = 0;
    Records = 0;
    for (const FD3DResourceBucket& Bucket : Buckets)
    {
        const int32_t Length = Bucket.Length();
        Longest = std::max(Longest, Length);
        Records += Length;
    }
}

// ---------------------------------------------------------------------------
// Texel addressing of the engine's formats.

uint8_t* TexelAddress(int32_t Format, int32_t Pitch, int32_t Y, int32_t X, uint8_t* Base)
{
    const ptrdiff_t P = Pitch;
    switch (Format)
    {
    case 0:
    case 9: return Base + P * Y + X;
    case 2:
    case 10: return Base + P * Y + 2 * X;
    case 4:
    case 11: return Base + P * Y + 3 * X;
    case 5: return Base + P * Y + 4 * X;
    // Block formats store 4 x 4 texels together, so the row is Y / 4 and X has to be a multiple of
    // 4 to land on a block. A block has 8 bytes here, 2 per texel of X: texel (8, 4) is at Pitch +
    // 16, the third block of the second row.
    case 3: return Base + P * (Y / 4) + 2 * X;
    case 7:
    case 8:
    case 15: return Base + P * (Y / 4) + 4 * X;
    case 12: return Base + P * (Y / 2) + X / 2;
    default: return Base;
    }
}

// Bytes for Count texels, averaged over whole blocks for the compressed formats: the 16 texels of
// one block give 8 bytes for format 3 and 16 for format 7. Formats without a case give 0.
int32_t TexelBytes(int32_t Format, int32_t Count)
{
    switch (Format)
    {
    case 0:
    case 7:
    case 8:
    case 9:
    case 15: return Count;
    case 2:
    case 10: return Count * 2;
    case 3:
    case 12: return Count / 2;
    case 4: return Count * 3;
    case 5: return Count * 4;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Textures.

namespace
{
// Formats 0, 10 and 12 are delivered as format 5, with four bytes per texel. The source's writer
// is given this number and has to write in that format; other formats keep their own.
int32_t DeliveryFormat(int32_t Format)
{
    return (Format == 0 || Format == 10 || Format == 12) ? 5 : Format;
}

D3DFORMAT Direct3DFormat(int32_t Format)
{
    switch (DeliveryFormat(Format))
    {
    case 5: return D3DFMT_A8R8G8B8;
    case 3: return D3DFMT_DXT1;
    case 7: return D3DFMT_DXT3;
    case 8:
    case 15: return D3DFMT_DXT5;
    default: return D3DFMT_UNKNOWN;
    }
}

template <class T>
void ReleaseSlot(T*& Slot)
{
    if (Slot)
    {
        Slot->Release();
        Slot = nullptr;
    }
}

// Up to three attempts: the default pool twice, then system memory, with
// the managed resources evicted after each failure.
template <class TCreate>
bool CreateWithRetries(IDirect3DDevice9* Device, TCreate&& Create)
{
    // Evicting managed resources frees video memory, which is why the default pool is worth a
    // second attempt before system memory.
    const D3DPOOL Pools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    for (D3DPOOL Pool : Pools)
    {
        if (Create(Pool))
            return true;
        Device->EvictManagedResources();
    }
    return false;
}
} // namespace

FD3DTexture::~FD3DTexture()
{
    ReleaseObjects();
}

// Leaves the record without Direct3D objects and can be called repeatedly. Width, Height, Format
// and Revision stay as they were; Cache overwrites them at its end.
void FD3DTexture::ReleaseObjects()
{
    ReleaseSlot(RenderTargetSurface);
    ReleaseSlot(DepthStencilSurface);
    if (!MovieRing.empty())
    {
        // The current texture is one of the ring's.
        for (IDirect3DTexture9*& Entry : MovieRing)
            ReleaseSlot(Entry);
        MovieRing.clear();
        // Already released through the ring; without this the release below would drop the same
        // texture a second time.
        Texture = nullptr;
    }
    ReleaseSlot(Texture);
    ReleaseSlot(CubeTexture);
}

// Works out the levels to upload, picks a branch by the interface the source offers, recreates the
// objects if shape or kind changed, and fills them. Returns 1 when a render target or its depth
// surface could not be made; a failure to create another kind of texture leaves a null pointer and
// still returns 0.
int32_t FD3DTexture::Cache(FTextureResource* Source)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Source)
        return 0;
    const int32_t Mips = Source->GetNumMips();
    int32_t First = Source->GetFirstMip();
    const int32_t W = Source->GetWidth();
    const int32_t H = Source->GetHeight();
    const int32_t EngineFormat = Source->GetFormat();
    const int32_t Delivery = DeliveryFormat(EngineFormat);
    const D3DFORMAT D3DFormat = Direct3DFormat(EngineFormat);
    int32_t Halvings = 0;
    // Counts the levels down to a shorter edge of 1: a 256 x 64 source gives 7, for the edges 64
    // to 1. The chain stops there even if the source has more mips.
    for (int32_t Edge = std::min(W, H); Edge > 0; Edge >>= 1)
        ++Halvings;
    int32_t End = std::min(Mips, Halvings);
    First = std::max(First, 0);
    int32_t UploadW = W >> std::min(First, 31), UploadH = H >> std::min(First, 31);
    bool Clamped = false;
    // Skips top mips until the rest fits the adapter. With a limit of 4096, an 8192 x 4096 source
    // with several mips starts at mip 1 with 4096 x 2048. If it has one mip, First reaches End, so
    // mip 0 is used after all, cut to 4096 x 4096. The unsigned comparison also sends negative
    // sizes down this path.
    while (uint32_t(UploadW) > GD3DCaps.MaxTextureWidth || uint32_t(UploadH) > GD3DCaps.MaxTextureHeight)
    {
        ++First;
        if (First >= End)
        {
            Clamped = true;
            First = 0;
            UploadW = std::min<int32_t>(W, int32_t(GD3DCaps.MaxTextureWidth));
            UploadH = std::min<int32_t>(H, int32_t(GD3DCaps.MaxTextureHeight));
            break;
        }
        UploadW = W >> First;
        UploadH = H >> First;
    }
    const int32_t Levels = std::max(End - First, 1);
    const bool Reshaped =
        Width != UploadW || Height != UploadH || FirstMip != First || EndMip != End || Format != D3DFormat;
    // Compares with the values stored by the previous call. The cube branch tests Reshaped
    // instead, because Texture is null while a cube texture is in use and Changed would then be
    // true on each call.
    const bool Changed = !Texture || Reshaped;
    // Fills every level of a texture through the source's writer. A level
    // clamped to the adapter's maximum is smaller than the source's: the
    // writer fills a block of the source's size, whose top-left part is copied.
    auto FillLevels = [&](IDirect3DTexture9* Target, int32_t LevelCount, const auto& Write)
    {
        for (int32_t Level = 0; Target && Level < LevelCount; ++Level)
        {
            D3DLOCKED_RECT Locked;
            if (Target->LockRect(UINT(Level), &Locked, nullptr, 0) != D3D_OK)
                continue;
            const int32_t Colored = First + Level >= Device->FirstColoredMip ? 1 : 0;
            if (!Clamped)
                Write(First + Level, Locked.pBits, Locked.Pitch, Colored);
            else
            {
                const bool Blocks = Delivery == 3 || Delivery == 7 || Delivery == 8 || Delivery == 15;
                const int32_t SourceW = std::max(W >> Level, 1), SourceH = std::max(H >> Level, 1);
                const int32_t TargetW = std::max(UploadW >> Level, 1), TargetH = std::max(UploadH >> Level, 1);
                const int32_t RowFactor = Blocks ? 4 : 1;
                const int32_t SourcePitch = TexelBytes(Delivery, SourceW) * RowFactor;
                const int32_t RowBytes = std::min(TexelBytes(Delivery, TargetW) * RowFactor, Locked.Pitch);
                // Compressed rows are rows of blocks, rounded up: a height of 10 takes 3.
                const int32_t Rows = Blocks ? (std::min(SourceH, TargetH) + 3) / 4 : std::min(SourceH, TargetH);
                const int32_t SourceRows = Blocks ? (SourceH + 3) / 4 : SourceH;
                std::vector<uint8_t> Staging(size_t(std::max(SourcePitch, 1)) * size_t(SourceRows));
                Write(First + Level, Staging.data(), SourcePitch, Colored);
                for (int32_t Row = 0; Row < Rows; ++Row)
                    std::memcpy(static_cast<uint8_t*>(Locked.pBits) + size_t(Row) * size_t(Locked.Pitch),
                                Staging.data() + size_t(Row) * size_t(SourcePitch), size_t(std::max(RowBytes, 0)));
            }
            Target->UnlockRect(UINT(Level));
        }
    };
    int32_t Result = 0;
    if (UploadW > 0 && UploadH > 0)
    {
        FCubemap* Cube = dynamic_cast<FCubemap*>(Source->GetCubemapInterface());
        if (auto* Composite = dynamic_cast<FCompositeTexture*>(Source->GetCompositeTextureInterface()))
        {
            // One level; each image draws itself at its position. An image
            // placed outside the level is not drawn (its value stays 0).
            if (!Texture || Width != UploadW || Height != UploadH || Format != D3DFormat || EndMip - FirstMip != 1 ||
                CubeTexture || !MovieRing.empty())
            {
                ReleaseObjects();
                if (D->CreateTexture(UINT(UploadW), UINT(UploadH), 1, 0, D3DFormat, D3DPOOL_MANAGED, &Texture,
                                     nullptr) != D3D_OK)
                    Texture = nullptr;
            }
            const int32_t Images = std::max(Composite->GetImageCount(), 0);
            ImageValues.assign(size_t(Images), 0u);
            D3DLOCKED_RECT Locked;
            if (Texture && Texture->LockRect(0, &Locked, nullptr, 0) == D3D_OK)
            {
                for (int32_t Image = 0; Image < Images; ++Image)
                {
                    int32_t X = 0, Y = 0;
                    Composite->GetImagePosition(Image, X, Y);
                    if (X < 0 || Y < 0 || X >= UploadW || Y >= UploadH)
                        continue;
                    ImageValues[size_t(Image)] = Composite->DrawImage(
                        Image, TexelAddress(Delivery, Locked.Pitch, Y, X, static_cast<uint8_t*>(Locked.pBits)),
                        Locked.Pitch, Delivery);
                }
                Texture->UnlockRect(0);
            }
            // Stored as a one-level range, which the test on EndMip - FirstMip above looks for on
            // the next call. Keeping the computed End would recreate the texture on each upload of
            // a source with more mips.
            End = First + 1;
        }
        else if (Cube && Device->CubemapsUsable)
        {
            const int32_t CubeLevels = Device->MipCubeMaps ? Levels : 1;
            if (!CubeTexture || Reshaped || Texture || !MovieRing.empty())
            {
                ReleaseObjects();
                if (D->CreateCubeTexture(UINT(UploadW), UINT(CubeLevels), 0, D3DFormat, D3DPOOL_MANAGED, &CubeTexture,
                                         nullptr) != D3D_OK)
                    CubeTexture = nullptr;
            }
            for (int32_t Face = 0; CubeTexture && Face < 6; ++Face)
            {
                if (!Cube->HasFace(Face))
                    continue;
                for (int32_t Level = 0; Level < CubeLevels; ++Level)
                {
                    D3DLOCKED_RECT Locked;
                    if (CubeTexture->LockRect(D3DCUBEMAP_FACES(Face), UINT(Level), &Locked, nullptr, 0) != D3D_OK)
                        continue;
                    Cube->GetFaceData(Face, First + Level, Locked.pBits, Locked.Pitch, Delivery, 0);
                    CubeTexture->UnlockRect(D3DCUBEMAP_FACES(Face), UINT(Level));
                }
            }
        }
        else if (Cube)
        {
            // Cube textures are off: face 0 as an ordinary texture.
            if (Changed || !Texture || CubeTexture || !MovieRing.empty())
            {
                ReleaseObjects();
                if (D->CreateTexture(UINT(UploadW), UINT(UploadH), UINT(Levels), 0, D3DFormat, D3DPOOL_MANAGED,
                                     &Texture, nullptr) != D3D_OK)
                    Texture = nullptr;
            }
            FillLevels(Texture, Levels, [&](int32_t Mip, void* Bits, int32_t Pitch, int32_t Colored)
                       { Cube->GetFaceData(0, Mip, Bits, Pitch, Delivery, Colored); });
        }
        else if (FRenderTarget* Target = Source->GetRenderTargetInterface())
        {
            (void)Target;
            // A render target gets its contents from drawing, so nothing is uploaded here; the
            // branch makes the texture, its level 0 surface and a depth surface of the same size.
            if (Changed || !RenderTargetSurface)
            {
                ReleaseObjects();
                bool Made = false;
                for (int32_t Attempt = 0; Attempt < 2 && !Made; ++Attempt)
                {
                    Made = D->CreateTexture(UINT(UploadW), UINT(UploadH), UINT(Levels), D3DUSAGE_RENDERTARGET,
                                            D3DFormat == D3DFMT_UNKNOWN ? D3DFMT_A8R8G8B8 : D3DFormat, D3DPOOL_DEFAULT,
                                            &Texture, nullptr) == D3D_OK;
                    if (!Made)
                        D->EvictManagedResources();
                }
                if (Made)
                    Texture->GetSurfaceLevel(0, &RenderTargetSurface);
                bool Depth = false;
                for (int32_t Attempt = 0; Attempt < 2 && Made && !Depth; ++Attempt)
                {
                    Depth = D->CreateDepthStencilSurface(UINT(UploadW), UINT(UploadH), Device->DepthFormat,
                                                         D3DMULTISAMPLE_NONE, 0, 1, &DepthStencilSurface,
                                                         nullptr) == D3D_OK;
                    if (!Depth)
                        D->EvictManagedResources();
                }
                // Both parts or nothing: a texture without its depth surface is released again and
                // reported as 1.
                if (!Made || !Depth)
                {
                    ReleaseObjects();
                    Result = 1;
                }
            }
        }
        else if (FFrameTexture* Movie = Source->GetFrameTextureInterface())
        {
            // A ring of textures, one per frame the movie buffers; each upload
            // fills the next. A movie that buffers no frame has no texture.
            const int32_t Ring = Movie->GetRingSize();
            const int32_t Yuv = Movie->GetRingFlag() ? 1 : 0;
            if (Ring < 1)
                ReleaseObjects();
            else
            {
                if (Changed || MovieRing.empty() || int32_t(MovieRing.size()) != Ring || MovieIsYuv != Yuv)
                {
                    ReleaseObjects();
                    MovieRing.assign(size_t(Ring), nullptr);
                    for (IDirect3DTexture9*& Entry : MovieRing)
                        if (D->CreateTexture(UINT(UploadW), UINT(UploadH), UINT(Levels), 0, D3DFormat,
                                             D3DPOOL_MANAGED, &Entry, nullptr) != D3D_OK)
                            Entry = nullptr;
                    MovieIsYuv = Yuv;
                    MovieRingIndex = -1;
                }
                // The index is -1 after a rebuild, so the first upload goes to entry 0; a ring of
                // 3 then runs 0, 1, 2, 0.
                MovieRingIndex = (MovieRingIndex + 1) % Ring;
                // An alias of the ring entry, not a second reference. If that entry could not be
                // created, Texture is null, Changed is true on the next call and the ring is
                // rebuilt.
                Texture = MovieRing[size_t(MovieRingIndex)];
                const int32_t Index = MovieRingIndex;
                FillLevels(Texture, Levels, [&](int32_t Mip, void* Bits, int32_t Pitch, int32_t Colored)
                           { Movie->GetFrameData(Mip, Bits, Pitch, Delivery, Colored, Index); });
            }
        }
        else if (FTexture* Mipped = Source->GetTextureInterface())
        {
            if (Changed || !Texture || !MovieRing.empty())
            {
                ReleaseObjects();
                if (D->CreateTexture(UINT(UploadW), UINT(UploadH), UINT(Levels), 0, D3DFormat, D3DPOOL_MANAGED,
                                     &Texture, nullptr) != D3D_OK)
                    Texture = nullptr;
            }
            FillLevels(Texture, Levels, [&](int32_t Mip, void* Bits, int32_t Pitch, int32_t Colored)
                       { Mipped->GetTextureData(Mip, Bits, Pitch, Delivery, Colored); });
        }
        else
            ReleaseObjects();
    }
    else
    {
        // Reached when no texels are left to upload, for example First = 7 on an edge of 64, where
        // 64 >> 7 is 0.
        if (FTexture* Mipped = Source->GetTextureInterface())
            Mipped->UnloadRawTextureData(First);
        ReleaseObjects();
    }
    Revision = Source->GetRevision();
    // The next call compares these with its own numbers to set Reshaped. They are stored after a
    // failure too; the null pointer is then what forces a new attempt.
    Width = UploadW;
    Height = UploadH;
    FirstMip = First;
    EndMip = End;
    Format = D3DFormat;
    return Result;
}

// ---------------------------------------------------------------------------
// Vertex streams.

FD3DVertexStream::~FD3DVertexStream()
{
    if (Buffer)
    {
        // The state cache has to drop the pointer first: a later buffer could get the same address
        // and otherwise be taken for one already bound.
        Device->StateCache.ForgetVertexBuffer(Buffer);
        Buffer->Release();
        Buffer = nullptr;
    }
}

void FD3DVertexStream::Cache(FVertexStream* Source)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Source)
        return;
    const int32_t Bytes = Source->GetByteSize();
    const bool Dynamic = Source->IsDynamic() != 0;
    DWORD Usage = D3DUSAGE_WRITEONLY | (Dynamic ? D3DUSAGE_DYNAMIC : 0);
    if (Source->UsesPatches() && Device->UseNPatches)
        Usage |= D3DUSAGE_NPATCHES;
    if (!Buffer || Size != Bytes)
    {
        if (Buffer)
        {
            Device->StateCache.ForgetVertexBuffer(Buffer);
            ReleaseSlot(Buffer);
        }
        // A size of 0 or less is handled like a failed creation: the record ends up without a
        // buffer and with Size 0, but with the source's revision stored.
        if (Bytes <= 0 || !CreateWithRetries(D,
                                             [&](D3DPOOL Pool) {
                                                 return D->CreateVertexBuffer(UINT(Bytes), Usage, 0, Pool, &Buffer,
                                                                              nullptr) == D3D_OK;
                                             }))
        {
            Buffer = nullptr;
            Size = 0;
            Revision = Source->GetRevision();
            return;
        }
    }
    void* Data = nullptr;
    // D3DLOCK_DISCARD lets the driver supply fresh memory while the GPU still reads the old. It is
    // valid for dynamic buffers alone, so static ones lock with 0 and may wait.
    if (Buffer->Lock(0, UINT(Bytes), &Data, Dynamic ? D3DLOCK_DISCARD : 0) == D3D_OK && Data)
    {
        Source->CopyData(Data);
        Buffer->Unlock();
    }
    Size = Bytes;
    Revision = Source->GetRevision();
}

FD3DDynamicVertexStream::FD3DDynamicVertexStream(UD3DRenderDevice* InDevice, int32_t InitialSize)
    : FD3DVertexStream(InDevice, 0)
{
    Recreate(InitialSize);
}

// Runs before the base destructor releases the buffer, so the buffer is unlocked by then.
FD3DDynamicVertexStream::~FD3DDynamicVertexStream()
{
    Unmap();
}

// Ends a run of appended vertices. AddVertices leaves the buffer locked when it returns, and
// Direct3D needs it unlocked before a draw uses it, so this has to be called ahead of such a draw.
// LastRunBytes remembers how much the run wrote, to size the next lock.
void FD3DDynamicVertexStream::Unmap()
{
    if (!Mapped)
        return;
    LastRunBytes = MappedWritten - MappedStart;
    Mapped = nullptr;
    if (Buffer)
        Buffer->Unlock();
}

bool FD3DDynamicVertexStream::Recreate(int32_t NewSize)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    Unmap();
    LastRunBytes = 0;
    if (Buffer)
    {
        Device->StateCache.ForgetVertexBuffer(Buffer);
        ReleaseSlot(Buffer);
    }
    Size = 0;
    Position = 0;
    if (!D || NewSize <= 0)
        return false;
    if (!CreateWithRetries(D,
                           [&](D3DPOOL Pool)
                           {
                               return D->CreateVertexBuffer(UINT(NewSize), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                                            Pool, &Buffer, nullptr) == D3D_OK;
                           }))
    {
        Buffer = nullptr;
        return false;
    }
    Size = NewSize;
    return true;
}

// Appends the source's vertices and returns the index of the first, counted in the source's own
// stride, or -1 on failure. The data goes to the next multiple of the stride at or after Position,
// so streams of different strides can share the buffer; if it does not fit, writing restarts at 0
// with a discard.
int32_t FD3DDynamicVertexStream::AddVertices(FVertexStream* Source)
{
    const int32_t Stride = Source ? Source->GetStride() : 0;
    // A stride of 0 cannot be aligned to or counted in: the stream is refused.
    if (Stride <= 0)
        return -1;
    const int32_t Raw = Source->GetByteSize();
    // A negative size stands for its absolute value plus a forced restart at offset 0, through the
    // test Raw < 0 below.
    const int32_t Bytes = Raw < 0 ? -Raw : Raw;
    DWORD Flags = D3DLOCK_NOOVERWRITE;
    if (!Buffer || Bytes > Size)
    {
        if (!Recreate(std::max(Bytes, Size)))
            return -1;
        Flags = D3DLOCK_DISCARD;
    }
    // End / Stride > MaxVertexIndex, without the division.
    const int64_t End = int64_t(Bytes) + Stride + Position;
    // The extra Stride in End leaves room for rounding up to a whole vertex. With Size 1300,
    // Position 1000 and 10 vertices of 32 bytes, End is 1352, so writing restarts at 0. The
    // discard is needed because the GPU may still be reading the vertices at the front.
    if (Raw < 0 || End > Size || End >= (int64_t(GD3DCaps.MaxVertexIndex) + 1) * Stride)
    {
        Flags = D3DLOCK_DISCARD;
        Position = 0;
    }
    // The first whole vertex at or after the position gives both the vertex
    // and its byte offset. The division is by the stride's reciprocal (exact
    // for every 32-bit dividend: the high word of the product of the
    // dividend and floor((2^64 - 1) / Stride) + 1).
    if (Stride != ReciprocalStride)
    {
        ReciprocalStride = Stride;
        // The reciprocal of a stride of 1 would be 2^64, which does not fit, so 0 is stored and
        // the division is bypassed below.
        StrideReciprocal = Stride > 1 ? ~uint64_t(0) / uint64_t(Stride) + 1 : 0;
    }
    // Position 100 with stride 32 gives 131, and 131 / 32 is 4, so the vertices start at byte 128.
    const uint32_t Rounded = uint32_t(Position) + uint32_t(Stride) - 1;
    int32_t FirstVertex =
        Stride > 1 ? int32_t(uint64_t((unsigned __int128)StrideReciprocal * Rounded >> 64)) : int32_t(Rounded);
    int32_t Start = FirstVertex * Stride;
    if (Start + Bytes > Size)
    {
        Flags = D3DLOCK_DISCARD;
        Start = 0;
        FirstVertex = 0;
    }
    void* Data = nullptr;
    // Without a discard, data that fits in the range already locked is written through the open
    // pointer, which saves an unlock and a lock.
    if (Mapped && Flags == D3DLOCK_NOOVERWRITE && Start >= MappedStart && Start + Bytes <= MappedEnd)
        Data = Mapped + (Start - MappedStart);
    else
    {
        Unmap();
        // Locks up to twice what the previous run wrote, so that following calls can stay in the
        // same mapping: after a run of 3000 bytes, a 500-byte stream locks 6000 if the buffer has
        // that much left. Unmap must come first because it updates LastRunBytes.
        const int32_t Span = int32_t(std::min<int64_t>(std::max<int64_t>(Bytes, int64_t(LastRunBytes) * 2), Size - Start));
        if (Buffer->Lock(UINT(Start), UINT(Span), &Data, Flags) != D3D_OK || !Data)
            return -1;
        Mapped = static_cast<uint8_t*>(Data);
        MappedStart = Start;
        MappedEnd = Start + Span;
    }
    MappedWritten = Start + Bytes;
    if (Device->CheckForOverflow)
    {
        // In this mode the source writes to a larger scratch block and Bytes of it are passed on,
        // so an overrun that fits the spare room does not reach neighbouring vertices. A
        // 10000-byte stream that needs a new block gets 131070 bytes.
        std::vector<uint8_t>& Scratch = Device->ScratchBlock;
        if (Scratch.size() < size_t(Bytes) + 4)
        {
            Scratch.clear();
            Scratch.resize(size_t(std::max(Bytes, 65535)) * 2);
        }
        Source->CopyData(Scratch.data());
        std::memcpy(Data, Scratch.data(), size_t(Bytes));
    }
    else
        Source->CopyData(Data);
    Position = Start + Bytes;
    return FirstVertex;
}

// ---------------------------------------------------------------------------
// Index buffers.

namespace
{
// Releases an index buffer that neither block of the commit cache may keep naming.
void ReleaseIndexBuffer(UD3DRenderDevice* Device, IDirect3DIndexBuffer9*& Buffer)
{
    if (!Buffer)
        return;
    FD3DStateCache& Cache = Device->StateCache;
    // A committed buffer is unbound from the device before its release, and the pending block is
    // cleared so that the next commit cannot set a dead pointer.
    if (Cache.Committed.IndexBuffer == Buffer)
    {
        if (Device->Direct3DDevice)
            Device->Direct3DDevice->SetIndices(nullptr);
        Cache.Committed.IndexBuffer = nullptr;
    }
    if (Cache.Pending.IndexBuffer == Buffer)
        Cache.Pending.IndexBuffer = nullptr;
    ReleaseSlot(Buffer);
}
} // namespace

FD3DIndexBufferRecord::~FD3DIndexBufferRecord()
{
    ReleaseIndexBuffer(Device, Buffer);
}

void FD3DIndexBufferRecord::Cache(FIndexBuffer* Source)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Source)
        return;
    int32_t Bytes = Source->GetByteSize();
    // Room for at least one 16-bit index, so that an empty source still gets a valid buffer;
    // nothing is copied into it then.
    if (Bytes < 3)
        Bytes = 2;
    if (!Buffer || Size != Bytes)
    {
        ReleaseIndexBuffer(Device, Buffer);
        if (D->CreateIndexBuffer(UINT(Bytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &Buffer, nullptr) !=
            D3D_OK)
            Buffer = nullptr;
        Size = Buffer ? Bytes : 0;
    }
    if (Buffer && Revision != Source->GetRevision())
    {
        void* Data = nullptr;
        if (Buffer->Lock(0, UINT(Bytes), &Data, 0) == D3D_OK && Data)
        {
            if (Source->GetByteSize() >= 2)
                Source->CopyData(Data);
            Buffer->Unlock();
        }
    }
    Revision = Source->GetRevision();
}

FD3DDynamicIndexBuffer::FD3DDynamicIndexBuffer(UD3DRenderDevice* InDevice, int32_t InitialSize)
    : FD3DIndexBufferRecord(InDevice, 0)
{
    Recreate(InitialSize);
}

// Size and Position are reset before the attempt, so after a failure the next AddIndices finds no
// buffer and tries again.
bool FD3DDynamicIndexBuffer::Recreate(int32_t NewSize)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    ReleaseIndexBuffer(Device, Buffer);
    Size = 0;
    Position = 0;
    if (!D || NewSize <= 0)
        return false;
    if (!CreateWithRetries(D,
                           [&](D3DPOOL Pool)
                           {
                               return D->CreateIndexBuffer(UINT(NewSize), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                                           D3DFMT_INDEX16, Pool, &Buffer, nullptr) == D3D_OK;
                           }))
    {
        Buffer = nullptr;
        return false;
    }
    Size = NewSize;
    return true;
}

// Appends the source's indices and returns the position of the first, counted in indices, or -1 on
// failure. Unlike the vertex stream it unlocks before returning, so there is no mapping to close
// ahead of a draw.
int32_t FD3DDynamicIndexBuffer::AddIndices(FIndexBuffer* Source)
{
    if (!Source)
        return -1;
    const int32_t Bytes = std::max(Source->GetByteSize(), 0);
    DWORD Flags = D3DLOCK_NOOVERWRITE;
    if (!Buffer || Bytes > Size)
    {
        if (!Recreate(std::max(Bytes, Size)))
            return -1;
        Flags = D3DLOCK_DISCARD;
    }
    // With Size 1000 and Position 900, 120 more bytes do not fit and go to 0. Start positions
    // returned earlier must have been drawn by then, as the discard gives up their data.
    if (Position + Bytes > Size)
    {
        Flags = D3DLOCK_DISCARD;
        Position = 0;
    }
    const int32_t Start = Position;
    if (Bytes > 0)
    {
        void* Data = nullptr;
        if (Buffer->Lock(UINT(Start), UINT(Bytes), &Data, Flags) != D3D_OK || !Data)
            return -1;
        Source->CopyData(Data);
        Buffer->Unlock();
    }
    Position = Start + Bytes;
    return Start / IndexSize;
}

// ---------------------------------------------------------------------------
// Vertex declarations.

bool FD3DStreamLayout::Matches(const FD3DStreamLayout& Other) const
{
    if (StreamCount != Other.StreamCount)
        return false;
    for (int32_t S = 0; S < StreamCount && S < 16; ++S)
    {
        const FStream& A = Streams[S];
        const FStream& B = Other.Streams[S];
        if (A.Count != B.Count)
            return false;
        for (int32_t C = 0; C < A.Count && C < MaxVertexComponents; ++C)
            if (A.Components[C].Type != B.Components[C].Type || A.Components[C].Usage != B.Components[C].Usage)
                return false;
    }
    return true;
}

// Turns a layout into Direct3D vertex elements without the end marker, which the caller adds.
// Offsets restart at 0 in each stream and add up in component order: float3, float3, colour and
// float2 land at 0, 12, 24 and 28. The two arrays are optional; entries for usages that do not
// occur are left untouched, so they must come in cleared.
std::vector<D3DVERTEXELEMENT9> MakeDeclarationElements(const FD3DStreamLayout& Layout, uint8_t* UsagePresent,
                                                       uint8_t* TexCoordFloats)
{
    std::vector<D3DVERTEXELEMENT9> Elements;
    for (int32_t S = 0; S < Layout.StreamCount && S < 16; ++S)
    {
        uint16_t Offset = 0;
        const FD3DStreamLayout::FStream& Stream = Layout.Streams[S];
        for (int32_t C = 0; C < Stream.Count && C < MaxVertexComponents; ++C)
        {
            const FVertexComponent& Component = Stream.Components[C];
            D3DVERTEXELEMENT9 E;
            E.Stream = uint16_t(S);
            E.Offset = Offset;
            E.Method = D3DDECLMETHOD_DEFAULT;
            uint16_t Bytes = 0;
            switch (Component.Type)
            {
            case VCT_Float4:
                E.Type = D3DDECLTYPE_FLOAT4;
                Bytes = 16;
                break;
            case VCT_Float3:
                E.Type = D3DDECLTYPE_FLOAT3;
                Bytes = 12;
                break;
            case VCT_Float2:
                E.Type = D3DDECLTYPE_FLOAT2;
                Bytes = 8;
                break;
            case VCT_Float1:
                E.Type = D3DDECLTYPE_FLOAT1;
                Bytes = 4;
                break;
            case VCT_Color:
                E.Type = D3DDECLTYPE_D3DCOLOR;
                Bytes = 4;
                break;
            default:
                E.Type = D3DDECLTYPE_FLOAT1;
                Bytes = 0;
                break;
            }
            const int32_t Usage = Component.Usage;
            if (Usage == VU_Normal)
                E.Usage = D3DDECLUSAGE_NORMAL;
            else if (Usage == VU_Tangent)
                E.Usage = D3DDECLUSAGE_TANGENT;
            else if (Usage == VU_Color0 || Usage == VU_Color1)
            {
                E.Usage = D3DDECLUSAGE_COLOR;
                E.UsageIndex = uint8_t(Usage - VU_Color0);
            }
            else if (Usage >= VU_TexCoord0 && Usage <= VU_TexCoord0 + 7)
            {
                E.Usage = D3DDECLUSAGE_TEXCOORD;
                E.UsageIndex = uint8_t(Usage - VU_TexCoord0);
                // The width in floats: a float3 in VU_TexCoord0 + 2 sets entry 2 to 3, and a
                // packed colour counts as 1.
                if (TexCoordFloats)
                    TexCoordFloats[E.UsageIndex] = uint8_t(Bytes / 4);
            }
            else
                E.Usage = D3DDECLUSAGE_POSITION;
            if (UsagePresent && Usage >= 0 && Usage <= 12)
                UsagePresent[Usage] = 1;
            Elements.push_back(E);
            Offset = uint16_t(Offset + Bytes);
        }
    }
    return Elements;
}

FD3DVertexDeclarationRecord::FD3DVertexDeclarationRecord(UD3DRenderDevice* InDevice, const FD3DStreamLayout& InLayout)
    : Layout(InLayout), Device(InDevice)
{
    std::vector<D3DVERTEXELEMENT9> Elements = MakeDeclarationElements(Layout, UsagePresent, TexCoordFloats);
    Elements.push_back(D3DDECL_END);
    if (!Device->Direct3DDevice ||
        Device->Direct3DDevice->CreateVertexDeclaration(Elements.data(), &Declaration) != D3D_OK)
        Declaration = nullptr;
    // The record joins the list even if creation failed, with a null Declaration.
    Next = Device->Resources.Declarations;
    Device->Resources.Declarations = this;
}

FD3DVertexDeclarationRecord::~FD3DVertexDeclarationRecord()
{
    for (FD3DVertexDeclarationRecord** Link = &Device->Resources.Declarations; *Link; Link = &(*Link)->Next)
        if (*Link == this)
        {
            *Link = Next;
            break;
        }
    FD3DStateCache& Cache = Device->StateCache;
    if (Declaration)
    {
        // The device and both state blocks are switched to the position declaration before the
        // release, so none of them keeps a released pointer.
        IDirect3DVertexDeclaration9* Fallback = Device->Targets.Declarations[D3DDecl_Position];
        if (Cache.Committed.Declaration == Declaration)
        {
            if (Device->Direct3DDevice)
                Device->Direct3DDevice->SetVertexDeclaration(Fallback);
            Cache.Committed.Declaration = Fallback;
        }
        if (Cache.Pending.Declaration == Declaration)
            Cache.Pending.Declaration = Fallback;
        Declaration->Release();
        Declaration = nullptr;
    }
}

// Takes over the caller's reference: there is no AddRef here, and the destructor releases the
// shader once.
FD3DPixelShaderRecord::FD3DPixelShaderRecord(UD3DRenderDevice* InDevice, IDirect3DPixelShader9* InShader)
    : Shader(InShader), Device(InDevice)
{
    Next = Device->Resources.PixelShaders;
    Device->Resources.PixelShaders = this;
}

FD3DPixelShaderRecord::~FD3DPixelShaderRecord()
{
    for (FD3DPixelShaderRecord** Link = &Device->Resources.PixelShaders; *Link; Link = &(*Link)->Next)
        if (*Link == this)
        {
            *Link = Next;
            break;
        }
    if (!Shader)
        return;
    FD3DStateCache& Cache = Device->StateCache;
    if (Cache.Committed.PixelShader == Shader)
    {
        // The cache entry and the device are set to null together, so that the committed block
        // goes on describing what the device has bound.
        Cache.Committed.PixelShader = nullptr;
        if (Device->Direct3DDevice)
            Device->Direct3DDevice->SetPixelShader(nullptr);
    }
    // The next commit must not send a released shader either.
    if (Cache.Pending.PixelShader == Shader)
        Cache.Pending.PixelShader = nullptr;
    Shader->Release();
    Shader = nullptr;
}
