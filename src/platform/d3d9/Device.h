/*
 * Implements the Direct3D 9 device interface for callers and, in the same class, the services that
 * resources and backends need from the device. Construction only takes over the backend;
 * Initialize has to succeed before the device is used for drawing. Enter supplies the lock for a
 * call, or an empty one inside a call batch, and Log appends a record to FrameLog when the device
 * is recording. The bound state sits in one FDeviceState, which GetState also exposes to the
 * outside. Two separate counts decide the end: one for callers, and one for resources that still
 * need the device's memory.
 */
#pragma once
// The device: checks each call, keeps the state and the references of the
// objects bound to it, logs the calls on a recording device, and passes the
// work on pixels to its backend (DeviceBackend.h).

#include "platform/d3d9/CommandLog.h"
#include "platform/d3d9/DeviceBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::d3d9
{

class FDirect3D;

class FDevice final : public IDirect3DDevice9
{
public:
    // Takes ownership of Backend, while Owner is a bare pointer. The parameters have the same
    // names as the members and hide them in the constructor body: once Backend has been moved into
    // the member, the plain name there means the emptied parameter, so the member needs this->.
    // Initialize and Reset hide Parameters in the same way.
    FDevice(FDirect3D* Owner, EGraphicsBackend Kind, std::unique_ptr<FDeviceBackend> Backend,
            const D3DDEVICE_CREATION_PARAMETERS& Creation, const D3DCAPS9& Caps);
    // Makes the back buffer and the automatic depth surface and starts the
    // backend; D3D_OK or the failure.
    HRESULT Initialize(const D3DPRESENT_PARAMETERS& Parameters, std::string& Error);

    HRESULT QueryInterface(REFIID Id, void** Out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    // Reports success and does nothing else: it takes no lock and leaves no record in the log.
    HRESULT EvictManagedResources() override { return D3D_OK; }
    // By COM rules an interface handed out through Out carries a reference that the caller must
    // release. GetBackBufferSurface below differs: it returns the bare pointer and adds none.
    HRESULT GetDirect3D(IDirect3D9** Out) override;
    HRESULT GetDeviceCaps(D3DCAPS9* Out) override;
    HRESULT GetDisplayMode(UINT SwapChain, D3DDISPLAYMODE* Out) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* Out) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* Parameters) override;
    HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindowOverride,
                    const void* DirtyRegion) override;
    HRESULT GetBackBuffer(UINT SwapChain, UINT Index, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** Out) override;
    HRESULT GetRasterStatus(UINT SwapChain, D3DRASTER_STATUS* Out) override;
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
    // Returns void as the interface demands, so a bad swap chain index or a null ramp can't be
    // reported to the caller.
    void SetGammaRamp(UINT SwapChain, DWORD Flags, const D3DGAMMARAMP* Ramp) override;
    void GetGammaRamp(UINT SwapChain, D3DGAMMARAMP* Out) override;

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** Out, void* SharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** Out, void* SharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** Out,
                               void* SharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** Out,
                              void* SharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** Out,
                               void* SharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** Out,
                                      void* SharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** Out, void* SharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Target,
                          const POINT* TargetPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Target) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Target) override;
    HRESULT GetFrontBufferData(UINT SwapChain, IDirect3DSurface9* Target) override;
    HRESULT StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Target,
                        const RECT* TargetRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* Surface, const RECT* Rect, D3DCOLOR Color) override;

    HRESULT SetRenderTarget(DWORD Index, IDirect3DSurface9* Target) override;
    HRESULT GetRenderTarget(DWORD Index, IDirect3DSurface9** Out) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* Surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** Out) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* Matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* Out) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* Matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* Viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* Out) override;
    HRESULT SetMaterial(const D3DMATERIAL9* Material) override;
    HRESULT GetMaterial(D3DMATERIAL9* Out) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* Light) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* Out) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* Out) override;
    HRESULT SetClipPlane(DWORD Index, const float* Plane) override;
    HRESULT GetClipPlane(DWORD Index, float* Out) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* Out) override;
    HRESULT GetTexture(DWORD Sampler, IDirect3DBaseTexture9** Out) override;
    HRESULT SetTexture(DWORD Sampler, IDirect3DBaseTexture9* Texture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* Out) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* Out) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* Passes) override;
    HRESULT SetScissorRect(const RECT* Rect) override;
    HRESULT GetScissorRect(RECT* Out) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE Type, UINT StartVertex, UINT PrimitiveCount) override;
    // BaseVertexIndex is added to each index and may be negative; MinVertexIndex is counted from
    // that base. With base 100, minimum 4 and 8 vertices, the draw covers vertices 104 to 111 of
    // the streams.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, int32_t BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT StartIndex, UINT PrimitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE Type, UINT PrimitiveCount, const void* Vertices, UINT Stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE Type, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* Indices, D3DFORMAT IndexFormat,
                                   const void* Vertices, UINT Stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* Elements, IDirect3DVertexDeclaration9** Out) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* Declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** Out) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* Out) override;
    HRESULT CreateVertexShader(const DWORD* Function, IDirect3DVertexShader9** Out) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* Shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** Out) override;
    // Count is in registers of four floats, not in floats: Register 4 with Count 2 reads eight
    // floats from Data and sets registers 4 and 5. Integer registers also hold four values, but a
    // boolean register holds one.
    HRESULT SetVertexShaderConstantF(UINT Register, const float* Data, UINT Count) override;
    HRESULT GetVertexShaderConstantF(UINT Register, float* Out, UINT Count) override;
    HRESULT SetVertexShaderConstantI(UINT Register, const int32_t* Data, UINT Count) override;
    HRESULT GetVertexShaderConstantI(UINT Register, int32_t* Out, UINT Count) override;
    HRESULT SetVertexShaderConstantB(UINT Register, const BOOL* Data, UINT Count) override;
    HRESULT GetVertexShaderConstantB(UINT Register, BOOL* Out, UINT Count) override;
    HRESULT SetStreamSource(UINT Stream, IDirect3DVertexBuffer9* Buffer, UINT OffsetInBytes, UINT Stride) override;
    HRESULT GetStreamSource(UINT Stream, IDirect3DVertexBuffer9** Out, UINT* OffsetInBytes, UINT* Stride) override;
    HRESULT SetStreamSourceFreq(UINT Stream, UINT Divider) override;
    HRESULT GetStreamSourceFreq(UINT Stream, UINT* Out) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* Buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** Out) override;
    HRESULT CreatePixelShader(const DWORD* Function, IDirect3DPixelShader9** Out) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* Shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** Out) override;
    HRESULT SetPixelShaderConstantF(UINT Register, const float* Data, UINT Count) override;
    HRESULT GetPixelShaderConstantF(UINT Register, float* Out, UINT Count) override;
    HRESULT SetPixelShaderConstantI(UINT Register, const int32_t* Data, UINT Count) override;
    HRESULT GetPixelShaderConstantI(UINT Register, int32_t* Out, UINT Count) override;
    HRESULT SetPixelShaderConstantB(UINT Register, const BOOL* Data, UINT Count) override;
    HRESULT GetPixelShaderConstantB(UINT Register, BOOL* Out, UINT Count) override;
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** Out) override;

    // --- For the resources, the backends and the test front ---------------------
    FDeviceBackend& GetBackend() { return *Backend; }
    EGraphicsBackend GetKind() const { return Kind; }
    // Hands out the live state for writing and takes no lock itself, so on a multithreaded device
    // the caller should hold the one from Enter.
    FDeviceState& GetState() { return State; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return Parameters; }
    const D3DCAPS9& GetCaps() const { return Caps; }
    // Null until the back buffer has been made.
    FSurface* GetBackBufferSurface() { return BackBuffer; }
    HWND GetDeviceWindow() const;
    // Serialises calls of a multithreaded device and binds the backend to the
    // calling thread. Inside a call batch of this thread (every call of a
    // draw) the lock is held already: that test is inline.
    std::unique_lock<std::recursive_mutex> Enter()
    {
        // An empty lock owns no mutex, so its destruction at the end of a nested call releases
        // nothing and the batch keeps its hold. The pointer is per thread, so the test needs no
        // synchronisation. It must be cleared before the batch gives up the lock, or later calls
        // would run unlocked.
        if (GBatchedDevice == this)
            return {};
        // The caller has to keep the result in a named variable for the whole call; a discarded
        // result unlocks at once.
        return EnterUnbatched();
    }
    // The device whose lock a call batch of this thread holds.
    static thread_local constinit FDevice* GBatchedDevice;
    // Inline: every call site knows its argument count, so the record's words
    // are stored directly instead of through a loop over a list.
    void Log(ECommand CommandKind, std::initializer_list<uint32_t> Args, const void* Object = nullptr,
             uint32_t ZBits = 0)
    {
        if (!Recording)
            return;
        // Written in place: a record built on the stack word by word and then
        // copied as a whole stalls on the wide reload of the narrow stores.
        FCommand& Command = FrameLog.emplace_back();
        Command.Kind = CommandKind;
        size_t I = 0;
        // Stores at most six words and drops the rest without notice. For the list {7, 9}, Args[0]
        // becomes 7, Args[1] becomes 9 and the other slots stay as emplace_back left them.
        for (uint32_t Arg : Args)
            if (I < 6)
                Command.Args[I++] = Arg;
        // Only the address is kept, without a reference, so the object may be gone by the time the
        // log is read. Compare it, but don't follow it.
        Command.Object = Object;
        Command.ZBits = ZBits;
    }
    // Log only appends to FrameLog, so it grows on a recording device until other code empties it.
    std::vector<FCommand> FrameLog, LastFrameLog;
    HRESULT InjectedState = D3D_OK;
    std::string PresentImagePath;
    // A resource is going: unbind it everywhere.
    void Forget(const void* Object);
    // Resources hold the device's memory (not its count) while they live.
    void HoldForResource() { ++ResourceRefs; }
    // Undoes one HoldForResource. It may give up the last hold on the device's memory, so a
    // resource must not touch the device afterwards.
    void ReleaseForResource();
    // Lets a resource that outlived the callers' references tell that the device is only memory by
    // now.
    bool IsShutDown() const { return ShutDown; }
    // The count is a plain integer, unlike ResourceRefs, so changes to it need the device lock
    // when several threads are at work. Each call needs one matching DefaultPoolReleased.
    void DefaultPoolCreated() { ++DefaultPoolCount; }
    void DefaultPoolReleased() { --DefaultPoolCount; }

private:
    // The part of Enter for calls outside a batch, kept apart so that the test inlined at the call
    // sites stays small.
    std::unique_lock<std::recursive_mutex> EnterUnbatched();
    // Private, so outside code can neither delete a device nor put one on the stack; its life ends
    // through the counts.
    ~FDevice();
    HRESULT MakeSwapSurfaces();
    void ResetState();
    HRESULT CheckConstants(UINT Register, UINT Count, UINT Limit, const char* What);
    enum class EConstantStage { Vertex, Pixel };
    // A view of one stage's constants. The values are reached through pointers, so a bank is cheap
    // to return by value and a write through it lands in the storage behind it, not in a copy.
    struct FConstantBank
    {
        float* F;
        int32_t* I;
        BOOL* B;
        // Pointers as well, so a changed bound outlasts the bank; the dirty values and Command are
        // plain copies.
        uint32_t* Low;
        uint32_t* High;
        uint32_t DirtyFloat, DirtyIntBool;
        ECommand Command;
    };
    FConstantBank Bank(EConstantStage Stage);
    // Only the float setter takes a Limit: shader model 3 has 224 float registers for pixel
    // shaders and at least 256 for vertex shaders, but 16 integer and 16 boolean registers for
    // both.
    HRESULT SetConstantsF(EConstantStage Stage, UINT Register, const float* Data, UINT Count, UINT Limit,
                          const char* What);
    HRESULT SetConstantsI(EConstantStage Stage, UINT Register, const int32_t* Data, UINT Count, const char* What);
    HRESULT SetConstantsB(EConstantStage Stage, UINT Register, const BOOL* Data, UINT Count, const char* What);
    HRESULT CheckVertexRange(uint32_t FirstVertex, uint32_t VertexCount, const char* What);
    HRESULT PrepareDraw(D3DPRIMITIVETYPE Type, UINT PrimitiveCount);
    FVertexDeclaration* DeclarationForFVF(DWORD FVF);
    // Takes the slot by reference so that the bound pointer itself can be replaced. When Object is
    // already in Slot, its new reference must be taken before the old one is dropped, or the count
    // could reach 0 in between.
    template <class T>
    void Bind(T*& Slot, T* Object);
    void BindTexture(DWORD Sampler, FTextureBase* Texture);

    // A device whose count reached 0 lets its resources go first; its memory
    // stays while resources it made still refer to it.
    void Shutdown();
    // Starts at 1: whoever creates the device holds the first reference.
    std::atomic<uint32_t> Refs{1};
    // Kept apart from Refs so that living resources neither show up in the count callers see nor
    // hold off the shutdown.
    std::atomic<uint32_t> ResourceRefs{0};
    bool ShutDown = false;
    FDirect3D* Owner;
    EGraphicsBackend Kind;
    // Declared before State, so it is destroyed after State, as members go in reverse order.
    std::unique_ptr<FDeviceBackend> Backend;
    // Whether the backend keeps the command log: fixed with the backend, so
    // asked once instead of on every call.
    bool Recording = false;
    D3DDEVICE_CREATION_PARAMETERS Creation;
    D3DCAPS9 Caps;
    D3DPRESENT_PARAMETERS Parameters;
    FDeviceState State;
    FSurface* BackBuffer = nullptr;
    FSurface* AutoDepth = nullptr;
    D3DGAMMARAMP Gamma;
    // One flag is enough because Direct3D 9 scenes don't nest.
    bool InScene = false;
    // Backend is set from construction on, so a pointer that isn't null doesn't show that it was
    // started; this flag does.
    bool BackendStarted = false;
    int32_t DefaultPoolCount = 0;
    // Recursive, so a method that holds the lock can call another that enters again on the same
    // thread without a deadlock.
    std::recursive_mutex Mutex;
    // A default id equals that of no running thread, so a comparison with the first calling thread
    // finds a difference.
    std::thread::id LastThread;
    // The pointers are bare, so destroying the vector releases no declaration; that has to be done
    // by hand.
    std::vector<std::pair<DWORD, FVertexDeclaration*>> FVFDeclarations;
    // Both light arrays have eight entries, so only indices 0 to 7 may reach them.
    D3DLIGHT9 Lights[8];
    BOOL LightsEnabled[8] = {};
};

// The device behind an interface pointer this layer made (null for others).
FDevice* DeviceOf(IDirect3DDevice9* Device);

} // namespace plat::d3d9
