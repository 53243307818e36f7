#pragma once
// The objects a device makes: surfaces (alone, or levels of textures and
// cube textures), vertex and index buffers, vertex declarations, shaders and
// queries. Every resource keeps its contents in memory (what Lock hands out,
// with real pitches); a backend may keep a copy of its own (BackendData),
// which it refreshes from memory after an unlock and writes back to memory
// before a lock when it drew into the resource.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/Formats.h"

#include <atomic>
#include <memory>
#include <vector>

namespace plat::d3d9
{

class FDevice;

// What a backend keeps for an object; deleted with the object.
struct FBackendData
{
    virtual ~FBackendData() = default;
};

// Reference counting shared by every object. Children (texture levels)
// forward their counts to their container.
template <class Interface>
class TObject : public Interface
{
public:
    uint32_t AddRef() override
    {
        if (RefOwner)
            return RefOwner->AddRef();
        return ++Refs;
    }
    uint32_t Release() override
    {
        if (RefOwner)
            return RefOwner->Release();
        const uint32_t Left = --Refs;
        if (Left == 0)
            delete this;
        return Left;
    }
    HRESULT QueryInterface(REFIID Id, void** Out) override;

    FDevice* Device = nullptr; // null once the device is gone
    IUnknown* RefOwner = nullptr;

protected:
    virtual bool Implements(REFIID Id) const = 0;
    std::atomic<uint32_t> Refs{1};
};

class FTextureBase;

class FSurface final : public TObject<IDirect3DSurface9>
{
public:
    ~FSurface() override;
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID Id, void** Out) override;
    HRESULT GetDesc(D3DSURFACE_DESC* Out) override;
    HRESULT LockRect(D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    D3DSURFACE_DESC Desc;
    const FFormatInfo* Info = nullptr;
    uint32_t Pitch = 0;
    std::vector<uint8_t> OwnMemory; // a surface of its own
    uint8_t* Memory = nullptr;      // its texels (into the container's memory for a level)
    FTextureBase* Container = nullptr;
    uint32_t Face = 0, Level = 0;
    bool Lockable = true;
    bool Locked = false;
    bool GpuNewer = false; // the backend drew into it since memory was last current
    RECT LockedRect;
    std::unique_ptr<FBackendData> Backend; // for a surface of its own

protected:
    bool Implements(REFIID Id) const override;
};

class FTextureBase
{
public:
    virtual ~FTextureBase() = default;
    virtual IDirect3DBaseTexture9* AsBase() = 0;
    bool IsCube() const { return Faces == 6; }
    FSurface* LevelSurface(uint32_t Face, uint32_t Level) { return Levels[Face * LevelCount + Level].get(); }

    D3DFORMAT Format = D3DFMT_UNKNOWN;
    const FFormatInfo* Info = nullptr;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Width = 0, Height = 0, LevelCount = 0, Faces = 1;
    DWORD Lod = 0;
    D3DTEXTUREFILTERTYPE AutoGenFilter = D3DTEXF_LINEAR;
    std::vector<uint8_t> Memory;                // every level of every face
    std::vector<std::unique_ptr<FSurface>> Levels; // face-major
    std::unique_ptr<FBackendData> Backend;
};

class FTexture final : public TObject<IDirect3DTexture9>, public FTextureBase
{
public:
    ~FTexture() override;
    IDirect3DBaseTexture9* AsBase() override { return this; }
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD NewLod) override;
    DWORD GetLOD() override { return Lod; }
    DWORD GetLevelCount() override { return LevelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE Filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return AutoGenFilter; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** Out) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

protected:
    bool Implements(REFIID Id) const override;
};

class FCubeTexture final : public TObject<IDirect3DCubeTexture9>, public FTextureBase
{
public:
    ~FCubeTexture() override;
    IDirect3DBaseTexture9* AsBase() override { return this; }
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD SetLOD(DWORD NewLod) override;
    DWORD GetLOD() override { return Lod; }
    DWORD GetLevelCount() override { return LevelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE Filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return AutoGenFilter; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES Face, UINT Level, IDirect3DSurface9** Out) override;
    HRESULT LockRect(D3DCUBEMAP_FACES Face, UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES Face, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

protected:
    bool Implements(REFIID Id) const override;
};

// The base texture behind an interface pointer the device was given.
FTextureBase* TextureOf(IDirect3DBaseTexture9* Texture);

// Vertex and index buffers share their behaviour.
class FBuffer
{
public:
    virtual ~FBuffer() = default;
    HRESULT LockRange(UINT Offset, UINT Size, void** Out, DWORD Flags, FDevice* Device, const char* What);
    void UnlockRange(FDevice* Device);

    std::vector<uint8_t> Memory;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    bool Locked = false;
    bool LockDiscard = false;
    uint32_t LockOffset = 0, LockSize = 0;
    std::unique_ptr<FBackendData> Backend;
};

class FVertexBuffer final : public TObject<IDirect3DVertexBuffer9>, public FBuffer
{
public:
    ~FVertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT Offset, UINT Size, void** Out, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* Out) override;
    DWORD FVF = 0;

protected:
    bool Implements(REFIID Id) const override;
};

class FIndexBuffer final : public TObject<IDirect3DIndexBuffer9>, public FBuffer
{
public:
    ~FIndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT Offset, UINT Size, void** Out, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* Out) override;
    D3DFORMAT Format = D3DFMT_INDEX16;

protected:
    bool Implements(REFIID Id) const override;
};

class FVertexDeclaration final : public TObject<IDirect3DVertexDeclaration9>
{
public:
    ~FVertexDeclaration() override;
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* Out, UINT* Count) override;

    std::vector<D3DVERTEXELEMENT9> Elements; // without the end marker
    // Per stream it reads (in the order of first use): how many bytes past a
    // vertex's start its elements reach. A draw's range test needs only these.
    struct FStreamReach
    {
        uint32_t Stream = 0;
        uint32_t Bytes = 0;
    };
    std::vector<FStreamReach> Reach;
    bool Transformed = false; // holds a POSITIONT element
    std::unique_ptr<FBackendData> Backend;

protected:
    bool Implements(REFIID Id) const override;
};

// A shader of either stage: the compiled code it was made from and what the
// backend made of it.
class FShader
{
public:
    virtual ~FShader() = default;
    virtual IUnknown* AsUnknown() = 0;
    std::vector<uint32_t> Code;
    bool Pixel = false;
    std::unique_ptr<FBackendData> Backend;
};

class FVertexShader final : public TObject<IDirect3DVertexShader9>, public FShader
{
public:
    ~FVertexShader() override;
    IUnknown* AsUnknown() override { return this; }
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    HRESULT GetFunction(void* Out, UINT* Size) override;

protected:
    bool Implements(REFIID Id) const override;
};

class FPixelShader final : public TObject<IDirect3DPixelShader9>, public FShader
{
public:
    ~FPixelShader() override;
    IUnknown* AsUnknown() override { return this; }
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    HRESULT GetFunction(void* Out, UINT* Size) override;

protected:
    bool Implements(REFIID Id) const override;
};

class FQuery final : public TObject<IDirect3DQuery9>
{
public:
    ~FQuery() override;
    HRESULT GetDevice(IDirect3DDevice9** Out) override;
    D3DQUERYTYPE GetType() override { return Type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD Flags) override;
    HRESULT GetData(void* Out, DWORD Size, DWORD Flags) override;

    D3DQUERYTYPE Type = D3DQUERYTYPE_EVENT;
    bool Issued = false;
    bool Begun = false;
    uint64_t Result = 0;
    std::unique_ptr<FBackendData> Backend;

protected:
    bool Implements(REFIID Id) const override;
};

} // namespace plat::d3d9
