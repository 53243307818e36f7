/*
 * Declares the abstract classes through which a renderer reaches either backend without seeing its
 * types. Control starts at Direct3DCreate9: its object answers what the adapter can do and makes
 * the device, and the device makes resources, takes state and draws. A draw uses whatever is bound
 * at that moment, so state must be set before it. Results come back through Out pointers with an
 * HRESULT as the verdict, and an interface handed out that way carries a reference its receiver
 * must release. A frame runs from BeginScene through the draws to EndScene and Present.
 */
#pragma once
// The Direct3D 9 interfaces: the Direct3D object (adapters, formats,
// capabilities), the device, and the objects it makes (textures, cube
// textures, surfaces, vertex and index buffers, vertex declarations,
// shaders, queries). Objects are reference counted: AddRef and Release
// answer the new count, and the object goes when it reaches 0. Binding an
// object to the device (texture, stream, render target, shader...) holds a
// reference until it is unbound.
//
// Two backends implement them (Backend.h chooses): a recording device whose
// resources are memory and whose calls go to a command log, and OpenGL 3.3.

#include "platform/d3d9/D3D9Types.h"

namespace plat::d3d9
{

// Declared ahead because resources name the device in GetDevice while the device names every kind
// of resource.
class IDirect3DDevice9;

class IUnknown
{
public:
    // By the COM rule a successful answer adds a reference, so the caller owes a Release for the
    // pointer in Out.
    virtual HRESULT QueryInterface(REFIID Id, void** Out) = 0;
    virtual uint32_t AddRef() = 0;
    // Once this answers 0 the pointer is dead and must not be used again, not even for AddRef.
    virtual uint32_t Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile and a holder can give
    // an object up only with Release.
    virtual ~IUnknown() = default;
};

// The base of what holds texture, surface or buffer data. Declarations, shaders and queries derive
// from IUnknown directly and so have no priority and no PreLoad.
class IDirect3DResource9 : public IUnknown
{
public:
    // Adds a reference to the device; a caller that forgets to release it keeps the device alive.
    virtual HRESULT GetDevice(IDirect3DDevice9** Out) = 0;
    // Answers the priority that was set before. Direct3D uses priorities only for managed
    // resources, to choose what leaves video memory first.
    virtual DWORD SetPriority(DWORD Priority) = 0;
    virtual DWORD GetPriority() = 0;
    virtual void PreLoad() = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9;

// The common base lets SetTexture, GetTexture and UpdateTexture take 2D and cube textures alike.
class IDirect3DBaseTexture9 : public IDirect3DResource9
{
public:
    // Sets the most detailed level a managed texture may use, 0 being the full size, and answers
    // the previous value.
    virtual DWORD SetLOD(DWORD Lod) = 0;
    virtual DWORD GetLOD() = 0;
    // A full chain halves the size down to 1 x 1: a 256 x 256 texture has 9 levels.
    virtual DWORD GetLevelCount() = 0;
    virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE Filter) = 0;
    virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
    // Concerns textures made with D3DUSAGE_AUTOGENMIPMAP, whose lower levels are derived from
    // level 0.
    virtual void GenerateMipSubLevels() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out) = 0;
    virtual HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** Out) = 0;
    // A null Rect locks the whole level. Step from row to row by the Pitch in Out, not by width
    // times pixel size. In block-compressed formats one such row covers a row of blocks, which is
    // 4 pixels high.
    virtual HRESULT LockRect(UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags) = 0;
    // Ends the lock of the same Level; the pointer LockRect gave must not be used afterwards.
    virtual HRESULT UnlockRect(UINT Level) = 0;
    // Marks a region as changed so that UpdateTexture copies it; a null Rect marks everything.
    virtual HRESULT AddDirtyRect(const RECT* Rect) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
    // Takes no face, because the six faces are squares of one edge length and share their
    // description at each level.
    virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* Out) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES Face, UINT Level, IDirect3DSurface9** Out) = 0;
    // Each pair of face and level is locked by itself and needs an UnlockRect with the same pair.
    virtual HRESULT LockRect(D3DCUBEMAP_FACES Face, UINT Level, D3DLOCKED_RECT* Out, const RECT* Rect,
                             DWORD Flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES Face, UINT Level) = 0;
    virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES Face, const RECT* Rect) = 0;
};

// Either a level of a texture, got from GetSurfaceLevel or GetCubeMapSurface, or a surface of its
// own, such as a back buffer or a depth buffer.
class IDirect3DSurface9 : public IDirect3DResource9
{
public:
    // The texture the surface is a level of (asked for by its interface id).
    virtual HRESULT GetContainer(REFIID Id, void** Out) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* Out) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* Out, const RECT* Rect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
    // Offset and Size are in bytes, and 0 for both locks the whole buffer. A dynamic buffer is
    // usually filled piece by piece with D3DLOCK_NOOVERWRITE, which promises to leave data in use
    // by earlier draws alone, and restarted at 0 with D3DLOCK_DISCARD when the next piece no
    // longer fits.
    virtual HRESULT Lock(UINT Offset, UINT Size, void** Out, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* Out) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9
{
public:
    // Offset counts bytes, not indices: index 100 is at byte 200 with 16-bit indices and at byte
    // 400 with 32-bit ones.
    virtual HRESULT Lock(UINT Offset, UINT Size, void** Out, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* Out) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown
{
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** Out) = 0;
    // The elements with the end marker; Count receives their number.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* Out, UINT* Count) = 0;
};

class IDirect3DVertexShader9 : public IUnknown
{
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** Out) = 0;
    // The compiled code the shader was made from; Size receives its bytes.
    virtual HRESULT GetFunction(void* Out, UINT* Size) = 0;
};

class IDirect3DPixelShader9 : public IUnknown
{
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** Out) = 0;
    // Meant to be called twice: with a null Out to learn the size in bytes, then with a buffer of
    // that size.
    virtual HRESULT GetFunction(void* Out, UINT* Size) = 0;
};

// An answer the GPU gives later: Issue marks the end of the measured work (an occlusion query also
// needs its beginning marked), then GetData is asked until it has the result. S_FALSE passes the
// SUCCEEDED test, so compare with S_OK.
class IDirect3DQuery9 : public IUnknown
{
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** Out) = 0;
    virtual D3DQUERYTYPE GetType() = 0;
    virtual DWORD GetDataSize() = 0;
    virtual HRESULT Issue(DWORD Flags) = 0;
    // S_OK with the data, S_FALSE while the answer is not there yet.
    virtual HRESULT GetData(void* Out, DWORD Size, DWORD Flags) = 0;
};

class IDirect3D9 : public IUnknown
{
public:
    // Adapter arguments run from 0 to this count minus 1.
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* Out) = 0;
    virtual UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) = 0;
    // Mode runs from 0 to GetAdapterModeCount minus 1, counted for the same Format; a different
    // Format numbers another list.
    virtual HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* Out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* Out) = 0;
    virtual HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                                    BOOL Windowed) = 0;
    // AdapterFormat is the display's format and CheckFormat the one asked about, for one Usage and
    // one kind of resource. Vendor formats such as "DF24" or "NULL" are found by asking here,
    // since no capability bit names them.
    virtual HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat, DWORD Usage,
                                      D3DRESOURCETYPE ResourceType, D3DFORMAT CheckFormat) = 0;
    // Qualities receives a number of levels, so the highest quality a surface may ask for is that
    // number minus 1.
    virtual HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                               D3DMULTISAMPLE_TYPE MultiSample, DWORD* Qualities) = 0;
    // A depth format that is supported by itself may still not work with a given colour target, so
    // the pair is asked about together.
    virtual HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat,
                                           D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) = 0;
    virtual HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT Source,
                                                D3DFORMAT Target) = 0;
    virtual HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE Type, D3DCAPS9* Out) = 0;
    // Parameters is not const: Direct3D writes back values it chose, such as the back buffer size
    // of a windowed device that asked for 0 x 0.
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE Type, HWND FocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* Parameters, IDirect3DDevice9** Out) = 0;
};

// One large state machine. Each setting stays until it is replaced or the device is reset, so code
// that changes a state for one draw must put it back for the next.
class IDirect3DDevice9 : public IUnknown
{
public:
    // --- Device, presentation ------------------------------------------------
    virtual HRESULT TestCooperativeLevel() = 0;
    // An estimate for choosing detail levels, not an exact count to allocate against.
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** Out) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* Out) = 0;
    virtual HRESULT GetDisplayMode(UINT SwapChain, D3DDISPLAYMODE* Out) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* Out) = 0;
    // Resources in the default pool, and references to the back buffers, must be released first or
    // the reset fails; managed resources survive. Device states return to their defaults, so
    // callers must set theirs again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* Parameters) = 0;
    // Null rectangles present the whole back buffer, and a null window means the device's own. The
    // call also closes the current frame of the command log and may wait for a display refresh
    // (Backend.h).
    virtual HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindowOverride,
                            const void* DirtyRegion) = 0;
    // Adds a reference; one still held when Reset is called makes the reset fail.
    virtual HRESULT GetBackBuffer(UINT SwapChain, UINT Index, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** Out) = 0;
    virtual HRESULT GetRasterStatus(UINT SwapChain, D3DRASTER_STATUS* Out) = 0;
    virtual HRESULT SetDialogBoxMode(BOOL Enable) = 0;
    virtual void SetGammaRamp(UINT SwapChain, DWORD Flags, const D3DGAMMARAMP* Ramp) = 0;
    virtual void GetGammaRamp(UINT SwapChain, D3DGAMMARAMP* Out) = 0;

    // --- Resources -------------------------------------------------------------
    virtual HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DTexture9** Out, void* SharedHandle) = 0;
    // Levels of 0 asks for the full chain: an edge of 64 gives 7 levels.
    virtual HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DCubeTexture9** Out, void* SharedHandle) = 0;
    // Length is in bytes. FVF may be 0 when the vertices are described by a declaration instead.
    virtual HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer9** Out, void* SharedHandle) = 0;
    // Format fixes the width of the indices, D3DFMT_INDEX16 or D3DFMT_INDEX32, so draws from the
    // buffer need not name it.
    virtual HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer9** Out, void* SharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                       DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** Out,
                                       void* SharedHandle) = 0;
    // With Discard set, the contents may be lost as soon as another depth surface is bound, so set
    // it only when nothing reads the depth again later.
    virtual HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                              D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                              BOOL Discard, IDirect3DSurface9** Out, void* SharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DSurface9** Out, void* SharedHandle) = 0;
    // Copies from system memory to the default pool without scaling or converting, so both
    // surfaces need the same format.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Target,
                                  const POINT* TargetPoint) = 0;
    // Copies the changed regions of a system-memory texture into a default-pool one of the same
    // kind and format.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Target) = 0;
    // Target must be a system-memory surface of the same size and format. The processor has to
    // wait for the GPU to finish the picture, so a call in each frame is costly.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Target) = 0;
    virtual HRESULT GetFrontBufferData(UINT SwapChain, IDirect3DSurface9* Target) = 0;
    // Unlike UpdateSurface this can scale, with Filter choosing how; it works between surfaces in
    // the default pool.
    virtual HRESULT StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Target,
                                const RECT* TargetRect, D3DTEXTUREFILTERTYPE Filter) = 0;
    virtual HRESULT ColorFill(IDirect3DSurface9* Surface, const RECT* Rect, D3DCOLOR Color) = 0;

    // --- Targets, scene, clear -------------------------------------------------
    virtual HRESULT SetRenderTarget(DWORD Index, IDirect3DSurface9* Target) = 0;
    virtual HRESULT GetRenderTarget(DWORD Index, IDirect3DSurface9** Out) = 0;
    // Null unbinds the depth buffer, and drawing then goes on without depth and stencil tests.
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* Surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** Out) = 0;
    // Draws belong between this and EndScene, and the pairs do not nest.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A Count of 0 with null Rects clears the whole viewport, not the whole target, so the
    // viewport must be right first. Flags choose which of colour, depth and stencil are written.
    virtual HRESULT Clear(DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) = 0;

    // --- Fixed-function state ----------------------------------------------------
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* Matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* Out) = 0;
    virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* Matrix) = 0;
    // Binding render target 0 sets the viewport to the whole target, so a smaller one must be set
    // after SetRenderTarget.
    virtual HRESULT SetViewport(const D3DVIEWPORT9* Viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* Out) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* Material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* Out) = 0;
    // Only stores the light; it shines once LightEnable turns the same index on.
    virtual HRESULT SetLight(DWORD Index, const D3DLIGHT9* Light) = 0;
    virtual HRESULT GetLight(DWORD Index, D3DLIGHT9* Out) = 0;
    virtual HRESULT LightEnable(DWORD Index, BOOL Enable) = 0;
    virtual HRESULT GetLightEnable(DWORD Index, BOOL* Out) = 0;
    // Plane is four floats a, b, c, d, and points with ax + by + cz + dw below 0 are cut. With 0,
    // 1, 0, -2 and w = 1, a point at y = 5 gives 3 and stays, one at y = 1 gives -1 and goes.
    // D3DRS_CLIPPLANEENABLE turns planes on.
    virtual HRESULT SetClipPlane(DWORD Index, const float* Plane) = 0;
    virtual HRESULT GetClipPlane(DWORD Index, float* Out) = 0;
    // Value is always a DWORD. States that hold a float, such as the depth bias, take its bits and
    // not its rounded value: 0.5 is passed as 0x3F000000.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* Out) = 0;
    // Adds a reference to the bound texture, which the caller must release; Out is null when the
    // sampler has none.
    virtual HRESULT GetTexture(DWORD Sampler, IDirect3DBaseTexture9** Out) = 0;
    // Null unbinds the sampler. A texture about to be drawn into should be unbound first, since
    // reading and writing it in one draw has no defined result.
    virtual HRESULT SetTexture(DWORD Sampler, IDirect3DBaseTexture9* Texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* Out) = 0;
    virtual HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) = 0;
    virtual HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* Out) = 0;
    virtual HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) = 0;
    virtual HRESULT ValidateDevice(DWORD* Passes) = 0;
    // Has an effect only while D3DRS_SCISSORTESTENABLE is on.
    virtual HRESULT SetScissorRect(const RECT* Rect) = 0;
    virtual HRESULT GetScissorRect(RECT* Out) = 0;

    // --- Drawing -------------------------------------------------------------------
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE Type, UINT StartVertex, UINT PrimitiveCount) = 0;
    // BaseVertexIndex is added to each index, while MinVertexIndex and NumVertices give the range
    // before that addition. Indices 10 to 13 with a base of 100 read vertices 110 to 113 and are
    // described by a minimum of 10 and a count of 4. PrimitiveCount counts primitives: 2 triangles
    // of a list use 6 indices.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, int32_t BaseVertexIndex, UINT MinVertexIndex,
                                         UINT NumVertices, UINT StartIndex, UINT PrimitiveCount) = 0;
    // Draws from the caller's memory instead of a buffer. Direct3D leaves stream 0 unbound
    // afterwards, so a later DrawPrimitive needs SetStreamSource again.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE Type, UINT PrimitiveCount, const void* Vertices,
                                    UINT Stride) = 0;
    // IndexFormat is passed here because no index buffer is there to tell the width. The bound
    // indices are lost as well as stream 0.
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE Type, UINT MinVertexIndex, UINT NumVertices,
                                           UINT PrimitiveCount, const void* Indices, D3DFORMAT IndexFormat,
                                           const void* Vertices, UINT Stride) = 0;
    // Elements carries no count, so the array must finish with the D3DDECL_END marker.
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* Elements,
                                            IDirect3DVertexDeclaration9** Out) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* Declaration) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** Out) = 0;
    // Describes the vertices by a bit code. It and SetVertexDeclaration set the same thing, so the
    // later call wins.
    virtual HRESULT SetFVF(DWORD FVF) = 0;
    virtual HRESULT GetFVF(DWORD* Out) = 0;
    // Function comes without a length: the end token in the code marks where it stops, so a
    // cut-off array would be read past its end.
    virtual HRESULT CreateVertexShader(const DWORD* Function, IDirect3DVertexShader9** Out) = 0;
    // Null returns vertex processing to the fixed-function pipeline, which uses the transforms,
    // lights and material set above.
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* Shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** Out) = 0;
    // Vector4fCount counts registers of four floats: a 4 x 4 matrix is a count of 4 and reads 16
    // floats from Data.
    virtual HRESULT SetVertexShaderConstantF(UINT Register, const float* Data, UINT Vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT Register, float* Out, UINT Vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT Register, const int32_t* Data, UINT Vector4iCount) = 0;
    virtual HRESULT GetVertexShaderConstantI(UINT Register, int32_t* Out, UINT Vector4iCount) = 0;
    // BoolCount counts single BOOL values, unlike the float and integer forms, which count groups
    // of four.
    virtual HRESULT SetVertexShaderConstantB(UINT Register, const BOOL* Data, UINT BoolCount) = 0;
    virtual HRESULT GetVertexShaderConstantB(UINT Register, BOOL* Out, UINT BoolCount) = 0;
    // Vertex n starts at OffsetInBytes + n * Stride: with an offset of 64 and a stride of 32,
    // vertex 3 is at byte 160.
    virtual HRESULT SetStreamSource(UINT Stream, IDirect3DVertexBuffer9* Buffer, UINT OffsetInBytes,
                                    UINT Stride) = 0;
    virtual HRESULT GetStreamSource(UINT Stream, IDirect3DVertexBuffer9** Out, UINT* OffsetInBytes,
                                    UINT* Stride) = 0;
    // Used for instancing: Divider joins a flag with a count, and 1 is the ordinary setting. It
    // stays set, so put it back to 1 after an instanced draw.
    virtual HRESULT SetStreamSourceFreq(UINT Stream, UINT Divider) = 0;
    virtual HRESULT GetStreamSourceFreq(UINT Stream, UINT* Out) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* Buffer) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** Out) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* Function, IDirect3DPixelShader9** Out) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* Shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** Out) = 0;
    // Pixel shader constants have registers of their own; writing register 0 here leaves register
    // 0 of the vertex shader as it was.
    virtual HRESULT SetPixelShaderConstantF(UINT Register, const float* Data, UINT Vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT Register, float* Out, UINT Vector4fCount) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT Register, const int32_t* Data, UINT Vector4iCount) = 0;
    virtual HRESULT GetPixelShaderConstantI(UINT Register, int32_t* Out, UINT Vector4iCount) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT Register, const BOOL* Data, UINT BoolCount) = 0;
    virtual HRESULT GetPixelShaderConstantB(UINT Register, BOOL* Out, UINT BoolCount) = 0;
    // A null Out only asks whether the query type is supported, and makes nothing.
    virtual HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** Out) = 0;
};

// Interface ids: QueryInterface and GetContainer take them.
extern const GUID IID_IUnknown;
// Only declared here. Ids are compared by value, so a caller passes the one that matches the
// pointer type it expects in Out.
extern const GUID IID_IDirect3D9;
extern const GUID IID_IDirect3DDevice9;
extern const GUID IID_IDirect3DResource9;
extern const GUID IID_IDirect3DBaseTexture9;
extern const GUID IID_IDirect3DTexture9;
extern const GUID IID_IDirect3DCubeTexture9;
extern const GUID IID_IDirect3DSurface9;
extern const GUID IID_IDirect3DVertexBuffer9;
extern const GUID IID_IDirect3DIndexBuffer9;
extern const GUID IID_IDirect3DVertexDeclaration9;
extern const GUID IID_IDirect3DVertexShader9;
extern const GUID IID_IDirect3DPixelShader9;
extern const GUID IID_IDirect3DQuery9;

// The Direct3D object of the process's backend (Backend.h); null when the
// SDK version is not D3D_SDK_VERSION or the backend cannot start (no GPU
// context could be made: logged once).
IDirect3D9* Direct3DCreate9(UINT SdkVersion);

} // namespace plat::d3d9
