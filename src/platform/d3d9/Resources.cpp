/*
 * Implements the Direct3D 9 resource objects a program holds: surfaces, textures, cube textures,
 * vertex and index buffers, declarations, shaders and queries. Locking gives the program a pointer
 * into system memory, and unlocking passes that memory to the device's backend if the backend
 * takes uploads. Textures route their level calls through shared helpers to one surface per face
 * and level, so lock state lives in the surface. Backend transfers and query calls run under the
 * lock from Device->Enter() and are not made once the device has shut down. Destructors drop the
 * backend object first and let go of the device last.
 */
#include "platform/d3d9/Resources.h"

#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9
{

// Interface ids of this layer: unique values, compared by QueryInterface.
namespace
{
constexpr GUID MakeId(uint32_t N)
{
    // N lands in the low bits of the first field, so MakeId(1) starts with 0x4D470001 and
    // MakeId(2) with 0x4D470002. The other fields are the same for each id, so two interfaces
    // given the same N could not be told apart.
    return GUID{0x4D470000u | N, 0x3D39, 0x1000, {0x80, 0x00, 0x4D, 0x47, 0x44, 0x33, 0x44, 0x39}};
}
} // namespace
// This one keeps the standard COM value instead of going through MakeId, since code outside this
// layer may ask for IUnknown by it.
const GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IDirect3D9 = MakeId(1);
const GUID IID_IDirect3DDevice9 = MakeId(2);
const GUID IID_IDirect3DResource9 = MakeId(3);
const GUID IID_IDirect3DBaseTexture9 = MakeId(4);
const GUID IID_IDirect3DTexture9 = MakeId(5);
const GUID IID_IDirect3DCubeTexture9 = MakeId(6);
const GUID IID_IDirect3DSurface9 = MakeId(7);
const GUID IID_IDirect3DVertexBuffer9 = MakeId(8);
const GUID IID_IDirect3DIndexBuffer9 = MakeId(9);
const GUID IID_IDirect3DVertexDeclaration9 = MakeId(10);
const GUID IID_IDirect3DVertexShader9 = MakeId(11);
const GUID IID_IDirect3DPixelShader9 = MakeId(12);
const GUID IID_IDirect3DQuery9 = MakeId(13);

// One and the same pointer is returned for each accepted id, so Implements may only accept ids of
// Interface itself or of interfaces it derives from.
template <class Interface>
HRESULT TObject<Interface>::QueryInterface(REFIID Id, void** Out)
{
    if (!Out)
        return E_POINTER;
    if (Id == IID_IUnknown || Implements(Id))
    {
        // The reference is taken for the caller, who must release it; the refusing path below
        // takes none and clears the output.
        this->AddRef();
        *Out = static_cast<Interface*>(this);
        return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
}

namespace
{

// Shared by the GetDevice methods. It succeeds only while the device exists and has not been shut
// down, and only then adds a reference that the caller must release.
HRESULT HandDevice(FDevice* Device, IDirect3DDevice9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = Device;
    if (!Device || Device->IsShutDown())
        return D3DERR_INVALIDCALL;
    Device->AddRef();
    return D3D_OK;
}

// Last step of the destructors here. A resource may have no device, so null is accepted.
void LetGoOfDevice(FDevice* Device)
{
    if (Device)
        Device->ReleaseForResource();
}

bool RectInside(const RECT& R, uint32_t Width, uint32_t Height)
{
    // The left < right and top < bottom tests refuse empty and inverted rectangles. Together with
    // the tests against zero they also make right and bottom positive, so the casts to unsigned
    // cannot turn a negative edge into a huge one.
    return R.left >= 0 && R.top >= 0 && R.left < R.right && R.top < R.bottom && uint32_t(R.right) <= Width &&
           uint32_t(R.bottom) <= Height;
}

} // namespace

// --- Surfaces -------------------------------------------------------------------

FSurface::~FSurface()
{
    Backend.reset();
    // A surface inside a texture skips the pool count and the device release, because
    // ReleaseTexture does both once for the whole texture. Only a standalone surface settles them
    // itself.
    if (!Container)
    {
        if (Device && Desc.Pool == D3DPOOL_DEFAULT)
            Device->DefaultPoolReleased();
        LetGoOfDevice(Device);
    }
}

bool FSurface::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DSurface9 || Id == IID_IDirect3DResource9;
}

HRESULT FSurface::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

HRESULT FSurface::GetContainer(REFIID Id, void** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    // A texture level answers with its parent texture, if that supports the id. A standalone
    // surface has the device as its container and answers to the device id only.
    if (Container)
        return Container->AsBase()->QueryInterface(Id, Out);
    if (Device && Id == IID_IDirect3DDevice9)
        return Device->QueryInterface(Id, Out);
    *Out = nullptr;
    return E_NOINTERFACE;
}

HRESULT FSurface::GetDesc(D3DSURFACE_DESC* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = Desc;
    return D3D_OK;
}

HRESULT FSurface::LockRect(D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags)
{
    // One lock at a time: a second LockRect fails until UnlockRect, and so does a surface with no
    // system memory.
    if (!Out || Locked || !Memory)
        return D3DERR_INVALIDCALL;
    const RECT Whole{0, 0, int32_t(Desc.Width), int32_t(Desc.Height)};
    const RECT Area = Rect ? *Rect : Whole;
    // Block formats can only be entered at a block corner. Or-ing left and top tests both at once:
    // (4, 8) gives 12, whose low two bits are clear, while (6, 8) gives 14 and is refused. Right
    // and bottom are not tested for this, so a 2 x 2 level can still be locked whole.
    if (!RectInside(Area, Desc.Width, Desc.Height) ||
        (IsBlockFormat(*Info) && ((Area.left | Area.top) & 3)))
    {
        ReportRefusedCall("LockRect", "LockRect of (" + std::to_string(Area.left) + ", " + std::to_string(Area.top) +
                                          ") - (" + std::to_string(Area.right) + ", " + std::to_string(Area.bottom) +
                                          ") outside a " + std::to_string(Desc.Width) + " x " +
                                          std::to_string(Desc.Height) + " surface");
        return D3DERR_INVALIDCALL;
    }
    if (!Lockable)
        return D3DERR_INVALIDCALL;
    // Only a surface the backend drew into needs its pixels brought back
    // (and the device held while they come): one the program only ever
    // writes is locked without it.
    if (GpuNewer && Device && !Device->IsShutDown())
    {
        // GpuNewer is tested again once the lock is held, because another thread may have brought
        // the pixels back in between.
        auto Lock = Device->Enter();
        if (GpuNewer && !(Flags & D3DLOCK_DISCARD))
            Device->GetBackend().DownloadSurface(*this);
        // Cleared for a discarding lock too: the program has given up the old pixels, so from here
        // on the system memory is the copy that counts.
        GpuNewer = false;
    }
    Locked = true;
    LockedRect = Area;
    Out->Pitch = int32_t(Pitch);
    // Pitch counts bytes per row of blocks, so pixel positions are divided by the block size
    // first. With 4 x 4 blocks of 8 bytes, a lock at left 8, top 4 starts one Pitch plus 16 bytes
    // into Memory.
    Out->pBits = Memory + size_t(Area.top / Info->BlockSize) * Pitch +
                 size_t(Area.left / Info->BlockSize) * Info->BlockBytes;
    return D3D_OK;
}

HRESULT FSurface::UnlockRect()
{
    if (!Locked)
        return D3DERR_INVALIDCALL;
    // The lock ends even when nothing can be uploaded, so a surface that outlives its device's
    // shutdown can still be unlocked.
    Locked = false;
    if (Device && !Device->IsShutDown() && Device->GetBackend().TakesSurfaceUploads())
    {
        auto Lock = Device->Enter();
        Device->GetBackend().UploadSurface(*this);
    }
    return D3D_OK;
}

// --- Textures -------------------------------------------------------------------

FTextureBase* TextureOf(IDirect3DBaseTexture9* Texture)
{
    // Every base texture this layer hands out is one of its two kinds.
    if (!Texture)
        return nullptr;
    // static_cast checks nothing at run time, so GetType has to pick the class. The cast goes
    // through the matching interface because that is the step between the base interface and the
    // concrete class.
    if (Texture->GetType() == D3DRTYPE_TEXTURE)
        return static_cast<FTexture*>(static_cast<IDirect3DTexture9*>(Texture));
    if (Texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<FCubeTexture*>(static_cast<IDirect3DCubeTexture9*>(Texture));
    return nullptr;
}

namespace
{

// Takes no face: face 0 answers for the whole texture, as the faces of a cube share their level
// sizes and format.
HRESULT LevelDesc(FTextureBase& T, UINT Level, D3DSURFACE_DESC* Out)
{
    if (!Out || Level >= T.LevelCount)
        return D3DERR_INVALIDCALL;
    *Out = T.LevelSurface(0, Level)->Desc;
    return D3D_OK;
}

// The caller gets a new reference to the surface and must release it. A plain texture passes face
// 0; a cube passes its face enum, which as an unsigned value is caught by the range test when it
// is out of bounds.
HRESULT HandLevel(FTextureBase& T, UINT Face, UINT Level, IDirect3DSurface9** Out)
{
    if (!Out || Level >= T.LevelCount || Face >= T.Faces)
        return D3DERR_INVALIDCALL;
    FSurface* Surface = T.LevelSurface(Face, Level);
    Surface->AddRef();
    *Out = Surface;
    return D3D_OK;
}

// Only the indices are checked here. A null output, a level already locked or a bad rectangle is
// refused by the surface, so different levels can be locked at the same time.
HRESULT LockLevel(FTextureBase& T, UINT Face, UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags)
{
    if (Level >= T.LevelCount || Face >= T.Faces)
        return D3DERR_INVALIDCALL;
    return T.LevelSurface(Face, Level)->LockRect(Out, Rect, Flags);
}

HRESULT UnlockLevel(FTextureBase& T, UINT Face, UINT Level)
{
    if (Level >= T.LevelCount || Face >= T.Faces)
        return D3DERR_INVALIDCALL;
    return T.LevelSurface(Face, Level)->UnlockRect();
}

// Box-filters every level from the one above (colour formats only).
void GenerateMips(FTextureBase& T)
{
    // Formats that cannot be unpacked to a colour leave their levels as they are.
    if (!T.Info || !T.Info->Colour)
        return;
    for (uint32_t Face = 0; Face < T.Faces; ++Face)
        for (uint32_t Level = 1; Level < T.LevelCount; ++Level)
        {
            FSurface& Up = *T.LevelSurface(Face, Level - 1);
            FSurface& Down = *T.LevelSurface(Face, Level);
            const uint32_t Bytes = T.Info->BlockBytes;
            for (uint32_t Y = 0; Y < Down.Desc.Height; ++Y)
                for (uint32_t X = 0; X < Down.Desc.Width; ++X)
                {
                    FColour Sum;
                    uint32_t Count = 0;
                    for (uint32_t DY = 0; DY < 2; ++DY)
                        for (uint32_t DX = 0; DX < 2; ++DX)
                        {
                            // Clamping keeps the 2 x 2 footprint inside the level above once a
                            // side has shrunk to one pixel. With Up 1 wide and X = 0, both DX
                            // values read column 0, so that texel counts twice and Count is still
                            // 4.
                            const uint32_t SX = std::min(X * 2 + DX, Up.Desc.Width - 1);
                            const uint32_t SY = std::min(Y * 2 + DY, Up.Desc.Height - 1);
                            FColour C;
                            UnpackColour(T.Format, Up.Memory + SY * Up.Pitch + SX * Bytes, C);
                            Sum.R += C.R, Sum.G += C.G, Sum.B += C.B, Sum.A += C.A;
                            ++Count;
                        }
                    // A plain average of the unpacked channels: reds of 0, 0, 1 and 1 give 0.5.
                    const FColour Mean{Sum.R / Count, Sum.G / Count, Sum.B / Count, Sum.A / Count};
                    PackColour(T.Format, Mean, Down.Memory + Y * Down.Pitch + X * Bytes);
                }
        }
}

// Shared end of both texture kinds. Backend objects of the texture and its levels go before the
// device is let go, and a default-pool texture is reported once, however many levels it had.
void ReleaseTexture(FTextureBase& T, FDevice* Device)
{
    T.Backend.reset();
    for (auto& Level : T.Levels)
        Level->Backend.reset();
    T.Levels.clear();
    if (Device && T.Pool == D3DPOOL_DEFAULT)
        Device->DefaultPoolReleased();
    LetGoOfDevice(Device);
}

void RegenerateAndUpload(FTextureBase& T, FDevice* Device)
{
    // The filtering works on system memory only, so it needs no device lock. The upload then sends
    // every face and level, the top one included.
    GenerateMips(T);
    if (Device && !Device->IsShutDown())
    {
        auto Lock = Device->Enter();
        for (auto& Level : T.Levels)
            Device->GetBackend().UploadSurface(*Level);
    }
}

} // namespace

FTexture::~FTexture()
{
    ReleaseTexture(*this, Device);
}

bool FTexture::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DTexture9 || Id == IID_IDirect3DBaseTexture9 || Id == IID_IDirect3DResource9;
}

HRESULT FTexture::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

DWORD FTexture::SetLOD(DWORD NewLod)
{
    const DWORD Old = Lod;
    // Other pools ignore the call and keep their value. For a managed texture the level is capped
    // at the smallest one: with 5 levels, a request for 9 stores 4. The return value is the
    // setting from before the call.
    if (Pool == D3DPOOL_MANAGED)
        Lod = std::min<DWORD>(NewLod, LevelCount - 1);
    return Old;
}

HRESULT FTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE Filter)
{
    // Refused without touching the stored filter.
    if (Filter == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    AutoGenFilter = Filter;
    return D3D_OK;
}

void FTexture::GenerateMipSubLevels()
{
    RegenerateAndUpload(*this, Device);
}

HRESULT FTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out)
{
    return LevelDesc(*this, Level, Out);
}

HRESULT FTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** Out)
{
    return HandLevel(*this, 0, Level, Out);
}

HRESULT FTexture::LockRect(UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags)
{
    return LockLevel(*this, 0, Level, Out, Rect, Flags);
}

HRESULT FTexture::UnlockRect(UINT Level)
{
    return UnlockLevel(*this, 0, Level);
}

FCubeTexture::~FCubeTexture()
{
    ReleaseTexture(*this, Device);
}

bool FCubeTexture::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DCubeTexture9 || Id == IID_IDirect3DBaseTexture9 || Id == IID_IDirect3DResource9;
}

HRESULT FCubeTexture::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

DWORD FCubeTexture::SetLOD(DWORD NewLod)
{
    const DWORD Old = Lod;
    // Same rule as for plain textures: managed pool only, capped at the last level.
    if (Pool == D3DPOOL_MANAGED)
        Lod = std::min<DWORD>(NewLod, LevelCount - 1);
    return Old;
}

HRESULT FCubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE Filter)
{
    if (Filter == D3DTEXF_NONE)
        return D3DERR_INVALIDCALL;
    AutoGenFilter = Filter;
    return D3D_OK;
}

void FCubeTexture::GenerateMipSubLevels()
{
    RegenerateAndUpload(*this, Device);
}

HRESULT FCubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out)
{
    return LevelDesc(*this, Level, Out);
}

HRESULT FCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES Face, UINT Level, IDirect3DSurface9** Out)
{
    // Face is checked against the face count in HandLevel, not here.
    return HandLevel(*this, Face, Level, Out);
}

HRESULT FCubeTexture::LockRect(D3DCUBEMAP_FACES Face, UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags)
{
    return LockLevel(*this, Face, Level, Out, Rect, Flags);
}

HRESULT FCubeTexture::UnlockRect(D3DCUBEMAP_FACES Face, UINT Level)
{
    return UnlockLevel(*this, Face, Level);
}

// --- Buffers --------------------------------------------------------------------

HRESULT FBuffer::LockRange(UINT Offset, UINT Size, void** Out, DWORD Flags, FDevice* Device, const char* What)
{
    // A buffer has a single set of lock fields, so a second lock before the unlock is refused
    // rather than overwriting the first range.
    if (!Out || Locked)
        return D3DERR_INVALIDCALL;
    // Offset and size 0 lock the whole buffer.
    if (Offset == 0 && Size == 0)
        Size = UINT(Memory.size());
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus size 0x20
    // would come out as 0x10 and pass.
    if (uint64_t(Offset) + Size > Memory.size())
    {
        ReportRefusedCall(What, std::string(What) + " of bytes " + std::to_string(Offset) + " to " +
                                    std::to_string(uint64_t(Offset) + Size) + " of a buffer of " +
                                    std::to_string(Memory.size()) + " bytes");
        *Out = nullptr;
        return D3DERR_INVALIDCALL;
    }
    (void)Device;
    Locked = true;
    // Discard flag, offset and size are kept for UnlockRange, which has no other way to know what
    // the program could have written.
    LockDiscard = (Flags & D3DLOCK_DISCARD) != 0;
    LockOffset = Offset;
    LockSize = Size;
    *Out = Memory.data() + Offset;
    return D3D_OK;
}

// Does not check that a lock is open; both Unlock methods do that first. Only the locked range is
// uploaded, so writes outside it would not reach the backend this way.
void FBuffer::UnlockRange(FDevice* Device)
{
    Locked = false;
    if (Device && !Device->IsShutDown() && Device->GetBackend().TakesBufferUploads())
    {
        auto Lock = Device->Enter();
        Device->GetBackend().UploadBuffer(*this, LockOffset, LockSize, LockDiscard);
    }
}

FVertexBuffer::~FVertexBuffer()
{
    Backend.reset();
    // Default-pool resources are reported to the device as they go, while the device is still
    // held. Other pools are not counted.
    if (Device && Pool == D3DPOOL_DEFAULT)
        Device->DefaultPoolReleased();
    LetGoOfDevice(Device);
}

bool FVertexBuffer::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DVertexBuffer9 || Id == IID_IDirect3DResource9;
}

HRESULT FVertexBuffer::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

HRESULT FVertexBuffer::Lock(UINT Offset, UINT Size, void** Out, DWORD Flags)
{
    return LockRange(Offset, Size, Out, Flags, Device, "IDirect3DVertexBuffer9::Lock");
}

HRESULT FVertexBuffer::Unlock()
{
    // An unlock without a lock must stop here, or the range of an earlier lock would be uploaded
    // again.
    if (!Locked)
        return D3DERR_INVALIDCALL;
    UnlockRange(Device);
    return D3D_OK;
}

HRESULT FVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    Out->Format = D3DFMT_VERTEXDATA;
    Out->Type = D3DRTYPE_VERTEXBUFFER;
    Out->Usage = Usage;
    Out->Pool = Pool;
    // The size reported is that of the system memory copy, the same bound LockRange checks
    // against.
    Out->Size = UINT(Memory.size());
    Out->FVF = FVF;
    return D3D_OK;
}

FIndexBuffer::~FIndexBuffer()
{
    Backend.reset();
    if (Device && Pool == D3DPOOL_DEFAULT)
        Device->DefaultPoolReleased();
    LetGoOfDevice(Device);
}

bool FIndexBuffer::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DIndexBuffer9 || Id == IID_IDirect3DResource9;
}

HRESULT FIndexBuffer::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

HRESULT FIndexBuffer::Lock(UINT Offset, UINT Size, void** Out, DWORD Flags)
{
    return LockRange(Offset, Size, Out, Flags, Device, "IDirect3DIndexBuffer9::Lock");
}

HRESULT FIndexBuffer::Unlock()
{
    // Same guard as in the vertex buffer: LockOffset and LockSize mean something only while a lock
    // is open.
    if (!Locked)
        return D3DERR_INVALIDCALL;
    UnlockRange(Device);
    return D3D_OK;
}

HRESULT FIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    Out->Format = Format;
    Out->Type = D3DRTYPE_INDEXBUFFER;
    Out->Usage = Usage;
    Out->Pool = Pool;
    Out->Size = UINT(Memory.size());
    return D3D_OK;
}

// --- Declarations, shaders, queries ---------------------------------------------

FVertexDeclaration::~FVertexDeclaration()
{
    Backend.reset();
    LetGoOfDevice(Device);
}

bool FVertexDeclaration::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DVertexDeclaration9;
}

HRESULT FVertexDeclaration::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

// Can be called with a null Out to learn the count first. The count includes the end marker, so 3
// elements give 4, and Out must have room for that many; the incoming value of Count is not read.
HRESULT FVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* Out, UINT* Count)
{
    if (!Count)
        return D3DERR_INVALIDCALL;
    *Count = UINT(Elements.size() + 1);
    if (Out)
    {
        std::copy(Elements.begin(), Elements.end(), Out);
        // Elements holds no end marker of its own, so it is added behind the copy.
        Out[Elements.size()] = D3DDECL_END;
    }
    return D3D_OK;
}

namespace
{
// Shared by both shader kinds. Size is read as the room in Out and then set to the bytes needed: 5
// code words give 20. With a null Out only the size is returned.
HRESULT HandFunction(const std::vector<uint32_t>& Code, void* Out, UINT* Size)
{
    if (!Size)
        return D3DERR_INVALIDCALL;
    const UINT Bytes = UINT(Code.size() * sizeof(uint32_t));
    if (Out)
    {
        // Too small a buffer fails with nothing copied and Size unchanged.
        if (*Size < Bytes)
            return D3DERR_INVALIDCALL;
        std::memcpy(Out, Code.data(), Bytes);
    }
    *Size = Bytes;
    return D3D_OK;
}
} // namespace

FVertexShader::~FVertexShader()
{
    Backend.reset();
    LetGoOfDevice(Device);
}

bool FVertexShader::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DVertexShader9;
}

HRESULT FVertexShader::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

HRESULT FVertexShader::GetFunction(void* Out, UINT* Size)
{
    return HandFunction(Code, Out, Size);
}

FPixelShader::~FPixelShader()
{
    Backend.reset();
    LetGoOfDevice(Device);
}

bool FPixelShader::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DPixelShader9;
}

HRESULT FPixelShader::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

HRESULT FPixelShader::GetFunction(void* Out, UINT* Size)
{
    return HandFunction(Code, Out, Size);
}

FQuery::~FQuery()
{
    Backend.reset();
    LetGoOfDevice(Device);
}

bool FQuery::Implements(REFIID Id) const
{
    return Id == IID_IDirect3DQuery9;
}

HRESULT FQuery::GetDevice(IDirect3DDevice9** Out)
{
    return HandDevice(Device, Out);
}

// GetData uses this both to limit the copy and to choose between the 32-bit and 64-bit form of the
// result, so a type with a 4-byte result needs its own case here.
DWORD FQuery::GetDataSize()
{
    switch (Type)
    {
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: return sizeof(BOOL);
    case D3DQUERYTYPE_OCCLUSION: return sizeof(DWORD);
    default: return sizeof(uint64_t);
    }
}

HRESULT FQuery::Issue(DWORD Flags)
{
    if (!Device || Device->IsShutDown())
        return D3DERR_INVALIDCALL;
    // Only occlusion and disjoint queries span a range and may begin; the other types are only
    // ended.
    if ((Flags & D3DISSUE_BEGIN) && Type != D3DQUERYTYPE_OCCLUSION && Type != D3DQUERYTYPE_TIMESTAMPDISJOINT)
        return D3DERR_INVALIDCALL;
    auto Lock = Device->Enter();
    // A begin without an end clears Issued, so GetData refuses the query until the end is issued,
    // even if an earlier run had finished.
    Issued = (Flags & D3DISSUE_END) != 0;
    Begun = (Flags & D3DISSUE_BEGIN) != 0;
    Device->GetBackend().IssueQuery(*this, Flags);
    return D3D_OK;
}

HRESULT FQuery::GetData(void* Out, DWORD Size, DWORD Flags)
{
    if (!Device || Device->IsShutDown())
        return D3DERR_INVALIDCALL;
    // Checked before Issued, so a lost device is reported as such even for a query that was never
    // issued.
    if (Device->TestCooperativeLevel() != D3D_OK)
        return D3DERR_DEVICELOST;
    if (!Issued)
        return D3DERR_INVALIDCALL;
    auto Lock = Device->Enter();
    // S_FALSE means not ready yet: Out is untouched and the caller may ask again.
    if (!Device->GetBackend().PollQuery(*this, (Flags & D3DGETDATA_FLUSH) != 0))
        return S_FALSE;
    // A null Out or a size of 0 just asks whether the query is done.
    if (Out && Size)
    {
        const DWORD Bytes = std::min<DWORD>(Size, GetDataSize());
        if (GetDataSize() == sizeof(uint64_t))
            std::memcpy(Out, &Result, Bytes);
        else
        {
            // Result is 64 bits wide, so it is narrowed before the copy; the bytes then come from
            // the 32-bit value itself whatever the byte order. A smaller Size cuts the copy short,
            // so 2 copies two bytes.
            const uint32_t Value = uint32_t(Result);
            std::memcpy(Out, &Value, Bytes);
        }
    }
    return S_OK;
}

} // namespace plat::d3d9
