/*
 * Implements the Direct3D 9 device on top of a replaceable backend. Setters validate their
 * arguments, and most then take the device lock, log the command, store the value in State and
 * raise a dirty bit. Draws and clears check State first and then hand it to the backend. Bound
 * objects are held through Bind, which keeps the reference counts. The device lives on two counts:
 * Refs for the application and ResourceRefs for resources, and it is deleted only once it is shut
 * down and the second reaches zero.
 */
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DeviceCallBatch.h"

#include "platform/d3d9/Direct3D.h"
#include "platform/d3d9/ShaderCode.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plat::d3d9
{
namespace
{

// Gives Bind one way to reach the reference count of any bound type. The null test has to come
// first because AsBase is a member call.
IUnknown* UnknownOf(FTextureBase* T)
{
    return T ? T->AsBase() : nullptr;
}
IUnknown* UnknownOf(FShader* S)
{
    return S ? S->AsUnknown() : nullptr;
}
// Catches the bound types that convert to IUnknown directly. For an exact FTextureBase or FShader
// pointer the plain overloads above win over this template, so those go through their own
// accessors.
template <class T>
IUnknown* UnknownOf(T* Object)
{
    return Object;
}

DWORD FloatBits(float V)
{
    return std::bit_cast<DWORD>(V);
}

// Packs the sparse Direct3D transform numbers into an index for State.Transforms: world 0, view 1,
// projection 2, texture matrices 3 to 10. D3DTS_TEXTURE7, for example, gives 3 + 7 = 10. Callers
// must test for -1 before indexing.
int32_t TransformSlot(D3DTRANSFORMSTATETYPE State)
{
    if (State == D3DTS_WORLD)
        return 0;
    if (State == D3DTS_VIEW)
        return 1;
    if (State == D3DTS_PROJECTION)
        return 2;
    if (State >= D3DTS_TEXTURE0 && State <= D3DTS_TEXTURE7)
        return 3 + int32_t(State - D3DTS_TEXTURE0);
    return -1;
}

D3DMATRIX Identity()
{
    D3DMATRIX M;
    for (int I = 0; I < 4; ++I)
        M.m[I][I] = 1.0f;
    return M;
}

// The sampler slot of a sampler number (0..15, the displacement sampler,
// the four vertex samplers); -1 for others.
int32_t SamplerSlot(DWORD Sampler)
{
    if (Sampler < PixelSamplerCount)
        return int32_t(Sampler);
    // The displacement sampler and the vertex samplers have consecutive numbers, so they follow
    // the pixel samplers without a gap: the displacement sampler gets slot 16 and
    // D3DVERTEXTEXTURESAMPLER3 gets 20.
    if (Sampler >= D3DDMAPSAMPLER && Sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int32_t(PixelSamplerCount + (Sampler - D3DDMAPSAMPLER));
    return -1;
}

} // namespace

// Size in bytes of one vertex element, indexed by its D3DDECLTYPE value; D3DDECLTYPE_FLOAT3 gives
// 12. The unused type and values past the table give 0. Both the offsets built in
// DeclarationForFVF and the range checks before a draw depend on it.
uint32_t DeclTypeSize(uint8_t Type)
{
    static constexpr uint8_t Sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    return Type < sizeof(Sizes) ? Sizes[Type] : 0;
}

// Number of vertices, or of indices for an indexed draw, that Count primitives consume. Ten
// triangles take 30 as a list but 12 as a strip or fan. Zero is answered first because the strip
// formulas would otherwise give 1 or 2 for an empty draw.
uint32_t VerticesForPrimitives(D3DPRIMITIVETYPE Type, uint32_t Count)
{
    if (Count == 0)
        return 0;
    switch (Type)
    {
    case D3DPT_POINTLIST: return Count;
    case D3DPT_LINELIST: return Count * 2;
    case D3DPT_LINESTRIP: return Count + 1;
    case D3DPT_TRIANGLELIST: return Count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return Count + 2;
    default: return 0;
    }
}

// The checked way from the interface to the implementation: it yields null for a null pointer or
// for an object that is not an FDevice.
FDevice* DeviceOf(IDirect3DDevice9* Device)
{
    return dynamic_cast<FDevice*>(Device);
}

// Takes a reference on the owning FDirect3D, which the destructor gives back. The device is not
// usable yet: Initialize still has to make the surfaces and start the backend.
FDevice::FDevice(FDirect3D* InOwner, EGraphicsBackend InKind, std::unique_ptr<FDeviceBackend> InBackend,
                 const D3DDEVICE_CREATION_PARAMETERS& InCreation, const D3DCAPS9& InCaps)
    : Owner(InOwner), Kind(InKind), Backend(std::move(InBackend)), Creation(InCreation), Caps(InCaps)
{
    Owner->AddRef();
    Recording = Backend && Backend->Records();
    // Starts with a linear ramp. Multiplying by 257 spreads 8 bits over the full 16-bit range: 0
    // stays 0, 128 becomes 32896 and 255 becomes 65535.
    for (int I = 0; I < 256; ++I)
        Gamma.red[I] = Gamma.green[I] = Gamma.blue[I] = uint16_t(I * 257);
}

// Reached through ReleaseForResource once Shutdown has run, and Shutdown has by then emptied
// FVFDeclarations, so on that path the loop has nothing to release.
FDevice::~FDevice()
{
    for (auto& Entry : FVFDeclarations)
        Entry.second->Release();
    // The backend is destroyed before the owner's reference is dropped, so the owner is still held
    // while the backend tears itself down.
    Backend.reset();
    Owner->Release();
}

// The presentation window wins; the focus window given at creation stands in when the parameters
// name none.
HWND FDevice::GetDeviceWindow() const
{
    return Parameters.hDeviceWindow ? Parameters.hDeviceWindow : Creation.hFocusWindow;
}

// Second half of construction. The order is fixed: the swap surfaces are made, the backend starts,
// it learns of those surfaces, and only then are the default states set and the surfaces bound. On
// failure Error holds the reason when the surfaces were refused, or is passed to the backend to
// fill in.
HRESULT FDevice::Initialize(const D3DPRESENT_PARAMETERS& InParameters, std::string& Error)
{
    Parameters = InParameters;
    if (const HRESULT Made = MakeSwapSurfaces(); Failed(Made))
    {
        Error = "the back buffer's format or size is not supported";
        return Made;
    }
    if (!Backend->Start(*this, Error))
        return D3DERR_NOTAVAILABLE;
    BackendStarted = true;
    // These surfaces were made before the backend had started, so it is told about them here by
    // hand.
    Backend->OnSurfaceCreated(*BackBuffer);
    if (AutoDepth)
        Backend->OnSurfaceCreated(*AutoDepth);
    ResetState();
    return D3D_OK;
}

// Fills in missing presentation parameters and creates the back buffer and, if asked for, the
// depth surface. Initialize and Reset both use it. The defaults are written into Parameters
// itself, so later readers, and the caller of Reset, see the real values: a width and height of 0
// become 640 by 480.
HRESULT FDevice::MakeSwapSurfaces()
{
    HWND Window = GetDeviceWindow();
    (void)Window;
    if (Parameters.BackBufferWidth == 0)
        Parameters.BackBufferWidth = 640;
    if (Parameters.BackBufferHeight == 0)
        Parameters.BackBufferHeight = 480;
    if (Parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (Parameters.BackBufferCount == 0)
        Parameters.BackBufferCount = 1;
    IDirect3DSurface9* Made = nullptr;
    // The swap chain's surfaces belong to the device: they hold no count of it.
    if (Failed(CreateRenderTarget(Parameters.BackBufferWidth, Parameters.BackBufferHeight, Parameters.BackBufferFormat,
                                  D3DMULTISAMPLE_NONE, 0, TRUE, &Made, nullptr)))
        return D3DERR_INVALIDCALL;
    BackBuffer = static_cast<FSurface*>(Made);
    // Takes the back buffer out of the default-pool count. Reset refuses to run while that count
    // is above zero, so the device's own surfaces would otherwise block every Reset.
    DefaultPoolReleased();
    if (Parameters.EnableAutoDepthStencil)
    {
        if (Failed(CreateDepthStencilSurface(Parameters.BackBufferWidth, Parameters.BackBufferHeight,
                                             Parameters.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &Made,
                                             nullptr)))
            return D3DERR_INVALIDCALL;
        AutoDepth = static_cast<FSurface*>(Made);
        // The depth surface leaves the count for the same reason as the back buffer.
        DefaultPoolReleased();
    }
    return D3D_OK;
}

// Puts State back to the Direct3D 9 defaults, for a new device and after a Reset. It writes the
// arrays directly instead of going through the setters, so nothing is logged and the versions and
// dirty bits must be raised by hand here. BackBuffer and AutoDepth must already be the new
// surfaces.
void FDevice::ResetState()
{
    FDeviceState& S = State;
    std::fill(std::begin(S.RenderStates), std::end(S.RenderStates), 0u);
    DWORD* R = S.RenderStates;
    // Depth testing starts enabled only if the device made its own depth surface.
    R[D3DRS_ZENABLE] = Parameters.EnableAutoDepthStencil ? 1 : 0;
    R[D3DRS_FILLMODE] = D3DFILL_SOLID;
    R[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    R[D3DRS_ZWRITEENABLE] = 1;
    R[D3DRS_LASTPIXEL] = 1;
    R[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    R[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    R[D3DRS_CULLMODE] = D3DCULL_CCW;
    R[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    R[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    R[D3DRS_FOGEND] = FloatBits(1.0f);
    R[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    R[D3DRS_STENCILFAIL] = R[D3DRS_STENCILZFAIL] = R[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    R[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    R[D3DRS_STENCILMASK] = R[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    R[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    R[D3DRS_CLIPPING] = R[D3DRS_LIGHTING] = R[D3DRS_COLORVERTEX] = R[D3DRS_LOCALVIEWER] = 1;
    R[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    R[D3DRS_SPECULARMATERIALSOURCE] = 2;
    R[D3DRS_POINTSIZE] = R[D3DRS_POINTSIZE_MIN] = R[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    R[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    R[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    R[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    R[D3DRS_COLORWRITEENABLE] = R[D3DRS_COLORWRITEENABLE1] = R[D3DRS_COLORWRITEENABLE2] =
        R[D3DRS_COLORWRITEENABLE3] = 0xF;
    R[D3DRS_BLENDOP] = R[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    R[D3DRS_POSITIONDEGREE] = 3;
    R[D3DRS_NORMALDEGREE] = 1;
    R[D3DRS_MINTESSELLATIONLEVEL] = R[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    R[D3DRS_CCW_STENCILFAIL] = R[D3DRS_CCW_STENCILZFAIL] = R[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    R[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    R[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    R[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    R[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    // The sampler values below are written without SetSamplerState, so each slot's version is
    // raised here; otherwise a holder of an old version number would take its copy for current.
    for (uint32_t& Version : S.SamplerVersions)
        ++Version;
    for (auto& Sampler : S.SamplerStates)
    {
        std::fill(std::begin(Sampler), std::end(Sampler), 0u);
        Sampler[D3DSAMP_ADDRESSU] = Sampler[D3DSAMP_ADDRESSV] = Sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        Sampler[D3DSAMP_MAGFILTER] = Sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        Sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        DWORD* T = S.StageStates[Stage];
        std::fill(T, T + TextureStageStateCount, 0u);
        // Only stage 0 starts active, multiplying texture and current colour; the disabled colour
        // operation on stage 1 ends the chain there.
        T[D3DTSS_COLOROP] = Stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        T[D3DTSS_ALPHAOP] = Stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        T[D3DTSS_COLORARG1] = T[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        T[D3DTSS_COLORARG2] = T[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        T[D3DTSS_COLORARG0] = T[D3DTSS_ALPHAARG0] = T[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage starts out reading the texture coordinate set with its own number.
        T[D3DTSS_TEXCOORDINDEX] = Stage;
    }
    for (D3DMATRIX& M : S.Transforms)
        M = Identity();
    for (uint32_t I = 0; I < SamplerCount; ++I)
        BindTexture(I, nullptr);
    for (FStreamBinding& Stream : S.Streams)
    {
        // The buffer is unbound through Bind first so that its reference is released. Assigning a
        // fresh FStreamBinding alone would overwrite the pointer and leak that reference.
        Bind(Stream.Buffer, static_cast<FVertexBuffer*>(nullptr));
        Stream = FStreamBinding();
    }
    Bind(S.Indices, static_cast<FIndexBuffer*>(nullptr));
    Bind(S.Declaration, static_cast<FVertexDeclaration*>(nullptr));
    Bind(S.VertexShader, static_cast<FShader*>(nullptr));
    Bind(S.PixelShader, static_cast<FShader*>(nullptr));
    S.FVF = 0;
    for (FSurface*& Target : S.RenderTargets)
        Bind(Target, static_cast<FSurface*>(nullptr));
    // The slots take their own references here, in addition to the ones the device keeps in
    // BackBuffer and AutoDepth. AutoDepth may be null, which leaves no depth surface bound.
    Bind(S.RenderTargets[0], BackBuffer);
    Bind(S.DepthStencil, AutoDepth);
    // Viewport and scissor both cover the whole back buffer, with the full 0 to 1 depth range.
    S.Viewport = {0, 0, Parameters.BackBufferWidth, Parameters.BackBufferHeight, 0.0f, 1.0f};
    S.Scissor = {0, 0, int32_t(Parameters.BackBufferWidth), int32_t(Parameters.BackBufferHeight)};
    std::fill(std::begin(S.VertexConstantsF), std::end(S.VertexConstantsF), 0.0f);
    std::fill(std::begin(S.PixelConstantsF), std::end(S.PixelConstantsF), 0.0f);
    // Everything may have changed, so every group is marked dirty for the backend.
    S.Dirty = Dirty_All;
}

// Replaces a bound object and moves the reference count with it. Every pointer slot in State that
// holds a reference must be changed through this. Binding the same object again is a no-op, and
// null on either side is allowed.
template <class T>
void FDevice::Bind(T*& Slot, T* Object)
{
    if (Slot == Object)
        return;
    if (IUnknown* New = UnknownOf(Object))
        New->AddRef();
    // The new object gains its reference and the slot is updated before the old one is released.
    // That release may destroy the old object and run further code, which must not find a dangling
    // pointer in the slot.
    T* Old = Slot;
    Slot = Object;
    if (IUnknown* Previous = UnknownOf(Old))
        Previous->Release();
}

void FDevice::BindTexture(DWORD Slot, FTextureBase* Texture)
{
    Bind(State.Textures[Slot], Texture);
}

// The device that the current thread is batching calls on, or null. Being thread-local, it needs
// no lock, and constinit guarantees that it is initialised at compile time.
thread_local constinit FDevice* FDevice::GBatchedDevice = nullptr;

// Takes the device once for a run of calls and marks it as this thread's batched device. The
// earlier mark is kept in Outer so that batches on different devices can nest.
FDeviceCallBatch::FDeviceCallBatch(IDirect3DDevice9* Device)
{
    // FDevice is the one implementation of the interface (and final).
    FDevice* D = static_cast<FDevice*>(Device);
    // With no device, or inside a batch that this thread already has on the same device, there is
    // nothing to take. Held then stays unset and the destructor changes nothing.
    if (!D || D == FDevice::GBatchedDevice)
        return;
    Lock = D->Enter();
    Outer = FDevice::GBatchedDevice;
    FDevice::GBatchedDevice = D;
    Held = true;
}

FDeviceCallBatch::~FDeviceCallBatch()
{
    // The mark is taken back in the destructor body, while Lock is still held; members are
    // destroyed only after the body. The thread is therefore never marked as batching a device
    // whose lock it has already let go.
    if (Held)
        FDevice::GBatchedDevice = Outer;
}

// Locks the device and tells the backend when a different thread from last time comes in. The
// mutex is recursive because public methods call each other under the lock: SetFVF, for example,
// reaches CreateVertexDeclaration, which enters again.
std::unique_lock<std::recursive_mutex> FDevice::EnterUnbatched()
{
    std::unique_lock<std::recursive_mutex> Lock(Mutex);
    const std::thread::id Self = std::this_thread::get_id();
    // LastThread is read and written only after the lock is taken here. Repeated calls from one
    // thread skip EnterCall, so the backend hears only of real thread changes.
    if (Self != LastThread)
    {
        LastThread = Self;
        Backend->EnterCall();
    }
    return Lock;
}

void FDevice::Forget(const void*) {}

// Drops everything the device holds and stops the backend, but leaves the object alive while
// resources still count on it. A second call returns at the flag. Resources are let go before
// Backend->Stop, so those destroyed here go while the backend is still running.
void FDevice::Shutdown()
{
    std::unique_lock<std::recursive_mutex> Lock(Mutex);
    if (ShutDown)
        return;
    // Unbinding may destroy resources, which release their hold on the device.
    ++ResourceRefs;
    for (uint32_t I = 0; I < SamplerCount; ++I)
        BindTexture(I, nullptr);
    for (FStreamBinding& Stream : State.Streams)
        Bind(Stream.Buffer, static_cast<FVertexBuffer*>(nullptr));
    Bind(State.Indices, static_cast<FIndexBuffer*>(nullptr));
    Bind(State.Declaration, static_cast<FVertexDeclaration*>(nullptr));
    Bind(State.VertexShader, static_cast<FShader*>(nullptr));
    Bind(State.PixelShader, static_cast<FShader*>(nullptr));
    for (FSurface*& Target : State.RenderTargets)
        Bind(Target, static_cast<FSurface*>(nullptr));
    Bind(State.DepthStencil, static_cast<FSurface*>(nullptr));
    // The cache owns one reference to each declaration it built, separate from the one dropped
    // above for the bound declaration.
    for (auto& Entry : FVFDeclarations)
        Entry.second->Release();
    FVFDeclarations.clear();
    if (BackBuffer)
        BackBuffer->Release();
    if (AutoDepth)
        AutoDepth->Release();
    BackBuffer = AutoDepth = nullptr;
    ShutDown = true;
    Backend->Stop();
    // The lock must be released before the hold is given back: ReleaseForResource may delete the
    // device, and with it the mutex.
    Lock.unlock();
    ReleaseForResource();
}

// Gives back one hold on the device. Reaching zero during normal use does nothing; deletion also
// needs ShutDown, so the last resource released after the application's last reference is what
// frees the device.
void FDevice::ReleaseForResource()
{
    if (--ResourceRefs == 0 && ShutDown)
        delete this;
}

// Only IUnknown and the device interface are answered. Success adds a reference that the caller
// owns, and a refusal clears the out pointer.
HRESULT FDevice::QueryInterface(REFIID Id, void** Out)
{
    if (!Out)
        return E_POINTER;
    if (Id == IID_IUnknown || Id == IID_IDirect3DDevice9)
    {
        AddRef();
        *Out = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
}

uint32_t FDevice::AddRef()
{
    return ++Refs;
}

uint32_t FDevice::Release()
{
    const uint32_t Left = --Refs;
    if (Left == 0)
    {
        // This extra hold keeps the object alive across Shutdown, which takes and returns one of
        // its own. The line after Shutdown then deletes the device if no resource is left, or
        // leaves that to the last resource. Left is a local copy because members may be gone by
        // the return.
        ++ResourceRefs;
        Shutdown();
        ReleaseForResource();
    }
    return Left;
}

// --- Device and presentation ----------------------------------------------------

HRESULT FDevice::TestCooperativeLevel()
{
    // InjectedState stands for the device's health. While it is not D3D_OK, Present reports a lost
    // device, and clears and valid draws succeed without reaching the backend. A successful Reset
    // sets it back to D3D_OK.
    return InjectedState;
}

UINT FDevice::GetAvailableTextureMem()
{
    // The profile holds a 64-bit size but the API returns 32 bits, so the value is capped at 4095
    // MiB. A card with 8 GiB would otherwise wrap to 0.
    return UINT(std::min<uint64_t>(Owner->GetProfile().VideoMemoryBytes, 0xFFF00000ull));
}

HRESULT FDevice::GetDirect3D(IDirect3D9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    Owner->AddRef();
    *Out = Owner;
    return D3D_OK;
}

HRESULT FDevice::GetDeviceCaps(D3DCAPS9* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = Caps;
    return D3D_OK;
}

// A windowed device reports the desktop mode of the profile, a full-screen one the mode it set
// through its own parameters. There is a single swap chain, number 0.
HRESULT FDevice::GetDisplayMode(UINT SwapChain, D3DDISPLAYMODE* Out)
{
    if (!Out || SwapChain != 0)
        return D3DERR_INVALIDCALL;
    *Out = Owner->GetProfile().DesktopMode;
    if (!Parameters.Windowed)
        *Out = {Parameters.BackBufferWidth, Parameters.BackBufferHeight, Parameters.FullScreen_RefreshRateInHz,
                Parameters.BackBufferFormat};
    return D3D_OK;
}

HRESULT FDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = Creation;
    return D3D_OK;
}

// Rebuilds the swap surfaces with new parameters and returns all state to its defaults. It is
// refused while the state is D3DERR_DEVICELOST; from other states it may go on, and success clears
// them. The caller's structure is updated with the values actually used.
HRESULT FDevice::Reset(D3DPRESENT_PARAMETERS* NewParameters)
{
    auto Lock = Enter();
    if (!NewParameters || InjectedState == D3DERR_DEVICELOST)
        return D3DERR_INVALIDCALL;
    // Like Direct3D 9: every default-pool resource must be gone first.
    if (DefaultPoolCount > 0)
    {
        ReportRefusedCall("Reset", "Reset with " + std::to_string(DefaultPoolCount) +
                                       " default-pool resources still alive");
        return D3DERR_INVALIDCALL;
    }
    // The targets are unbound and the device's own references dropped before new surfaces are
    // made, so the old ones can be freed first. Render targets the application had set are unbound
    // too.
    for (FSurface*& Target : State.RenderTargets)
        Bind(Target, static_cast<FSurface*>(nullptr));
    Bind(State.DepthStencil, static_cast<FSurface*>(nullptr));
    if (BackBuffer)
        BackBuffer->Release();
    if (AutoDepth)
        AutoDepth->Release();
    BackBuffer = AutoDepth = nullptr;
    Parameters = *NewParameters;
    if (Failed(MakeSwapSurfaces()))
        return D3DERR_INVALIDCALL;
    *NewParameters = Parameters;
    // Must follow MakeSwapSurfaces, because it binds the new surfaces and takes the viewport and
    // scissor size from the updated Parameters.
    ResetState();
    InjectedState = D3D_OK;
    Log(ECommand::Reset, {Parameters.BackBufferWidth, Parameters.BackBufferHeight});
    return D3D_OK;
}

// Ends a frame: closes the frame's command log, hands the back buffer to the backend and then,
// outside the lock's scope, waits for the next display refresh. The destination rectangle and
// dirty region are ignored.
HRESULT FDevice::Present(const RECT* SourceRect, const RECT*, HWND DestWindowOverride, const void*)
{
    int64_t Period = 0;
    {
        auto Lock = Enter();
        if (InjectedState != D3D_OK)
            return D3DERR_DEVICELOST;
        // Logged before the log is moved, so each finished frame's log ends with its own Present.
        Log(ECommand::Present, {});
        LastFrameLog = std::move(FrameLog);
        // A moved-from container is valid but has unspecified contents; clearing it makes sure the
        // next frame starts with an empty log.
        FrameLog.clear();
        HWND Window = DestWindowOverride ? DestWindowOverride : GetDeviceWindow();
        if (!Backend->Present(*BackBuffer, SourceRect, Window))
            return D3DERR_DEVICELOST;
        // Worked out under the lock because Parameters can be replaced by a Reset on another
        // thread; the wait below uses only this copy.
        Period = PresentWaitPeriod(Parameters);
    }
    // The wait for the display's refresh holds nothing: other threads keep
    // the device meanwhile.
    if (FRefreshWait Wait = GetPresentPacing(); Wait && Period > 0)
        Wait(NextDisplayRefresh(GetClock().MonotonicNanoseconds(), Period));
    return D3D_OK;
}

// Every valid index returns the same surface, since only one back buffer is made whatever
// BackBufferCount says. The caller receives its own reference.
HRESULT FDevice::GetBackBuffer(UINT SwapChain, UINT Index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** Out)
{
    if (!Out || SwapChain != 0 || Index >= Parameters.BackBufferCount || !BackBuffer)
        return D3DERR_INVALIDCALL;
    BackBuffer->AddRef();
    *Out = BackBuffer;
    return D3D_OK;
}

// No scan position is tracked; the caller gets a default-constructed status.
HRESULT FDevice::GetRasterStatus(UINT, D3DRASTER_STATUS* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = D3DRASTER_STATUS();
    return D3D_OK;
}

// The ramp is stored for GetGammaRamp as well as passed to the backend. The flags argument is
// ignored, and a null ramp or another swap chain changes nothing, as the method has no result to
// report it.
void FDevice::SetGammaRamp(UINT SwapChain, DWORD, const D3DGAMMARAMP* Ramp)
{
    if (!Ramp || SwapChain != 0)
        return;
    auto Lock = Enter();
    Gamma = *Ramp;
    Backend->SetGammaRamp(Gamma);
}

void FDevice::GetGammaRamp(UINT, D3DGAMMARAMP* Out)
{
    if (Out)
        *Out = Gamma;
}

// --- Targets, scene, clear ---------------------------------------------------------

HRESULT FDevice::SetRenderTarget(DWORD Index, IDirect3DSurface9* Target)
{
    auto Lock = Enter();
    auto* Surface = static_cast<FSurface*>(Target);
    // The index must fit both the reported caps and the four slots in State. Slot 0 may not be
    // emptied, which is also what makes it valid to read Surface->Desc below; the other slots
    // accept null.
    if (Index >= Caps.NumSimultaneousRTs || Index >= 4 || (Index == 0 && !Surface) ||
        (Surface && !(Surface->Desc.Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Log(ECommand::SetRenderTarget, {Index}, Target);
    Bind(State.RenderTargets[Index], Surface);
    if (Index == 0)
    {
        // Like Direct3D 9: a new first target resets the viewport and scissor to its size.
        State.Viewport = {0, 0, Surface->Desc.Width, Surface->Desc.Height, 0.0f, 1.0f};
        State.Scissor = {0, 0, int32_t(Surface->Desc.Width), int32_t(Surface->Desc.Height)};
        State.Dirty |= Dirty_Viewport | Dirty_Scissor;
    }
    State.Dirty |= Dirty_Targets;
    return D3D_OK;
}

// An empty slot writes null and answers D3DERR_NOTFOUND; otherwise the caller receives a reference
// it must release.
HRESULT FDevice::GetRenderTarget(DWORD Index, IDirect3DSurface9** Out)
{
    if (!Out || Index >= 4)
        return D3DERR_INVALIDCALL;
    *Out = State.RenderTargets[Index];
    if (!*Out)
        return D3DERR_NOTFOUND;
    (*Out)->AddRef();
    return D3D_OK;
}

// Null is allowed and leaves the device without a depth surface, after which Clear refuses the
// depth and stencil flags. Unlike a new first colour target, this leaves the viewport and scissor
// alone.
HRESULT FDevice::SetDepthStencilSurface(IDirect3DSurface9* Surface)
{
    auto Lock = Enter();
    auto* Depth = static_cast<FSurface*>(Surface);
    if (Depth && !(Depth->Desc.Usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    Log(ECommand::SetDepthStencilSurface, {}, Surface);
    Bind(State.DepthStencil, Depth);
    State.Dirty |= Dirty_Targets;
    return D3D_OK;
}

HRESULT FDevice::GetDepthStencilSurface(IDirect3DSurface9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.DepthStencil;
    if (!*Out)
        return D3DERR_NOTFOUND;
    (*Out)->AddRef();
    return D3D_OK;
}

// Scenes do not nest: a second BeginScene without an EndScene is refused, and so is an EndScene
// without a scene. Only this pairing is enforced; the draws and Clear do not test InScene.
HRESULT FDevice::BeginScene()
{
    auto Lock = Enter();
    if (InScene)
        return D3DERR_INVALIDCALL;
    InScene = true;
    Log(ECommand::BeginScene, {});
    return D3D_OK;
}

HRESULT FDevice::EndScene()
{
    auto Lock = Enter();
    if (!InScene)
        return D3DERR_INVALIDCALL;
    InScene = false;
    Log(ECommand::EndScene, {});
    return D3D_OK;
}

// Validates first, then logs, then calls the backend, so a refused clear leaves no trace in the
// log. A count without rectangles is refused, as are empty flags.
HRESULT FDevice::Clear(DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    auto Lock = Enter();
    if ((Count && !Rects) || !Flags)
        return D3DERR_INVALIDCALL;
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !State.DepthStencil)
        return D3DERR_INVALIDCALL;
    // The test above guarantees a depth surface whenever the stencil flag is set, so it can be
    // read here. Its format must really have stencil bits.
    if ((Flags & D3DCLEAR_STENCIL) && !State.DepthStencil->Info->Stencil)
        return D3DERR_INVALIDCALL;
    // The depth value is logged as its raw float bits.
    Log(ECommand::Clear, {Flags, Color, Stencil}, nullptr, FloatBits(Z));
    // On a device that is not healthy the call is logged and reported as a success, but nothing is
    // drawn.
    if (InjectedState != D3D_OK)
        return D3D_OK;
    Backend->Clear(State, Count, Rects, Flags, Color, Z, Stencil);
    return D3D_OK;
}

// --- Fixed-function state ---------------------------------------------------------

HRESULT FDevice::SetTransform(D3DTRANSFORMSTATETYPE TransformState, const D3DMATRIX* Matrix)
{
    // Slot is worked out from the arguments alone, so an unsupported transform is refused before
    // the lock is taken.
    const int32_t Slot = TransformSlot(TransformState);
    if (!Matrix || Slot < 0)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetTransform, {uint32_t(TransformState)});
    State.Transforms[Slot] = *Matrix;
    State.Dirty |= Dirty_Transforms;
    return D3D_OK;
}

HRESULT FDevice::GetTransform(D3DTRANSFORMSTATETYPE TransformState, D3DMATRIX* Out)
{
    const int32_t Slot = TransformSlot(TransformState);
    if (!Out || Slot < 0)
        return D3DERR_INVALIDCALL;
    *Out = State.Transforms[Slot];
    return D3D_OK;
}

// Puts the given matrix on the left of the current one. With Direct3D's row vectors, v * Matrix *
// Current means the new transform acts first. Multiplying a translation into the world matrix, for
// example, moves the model in its own space.
HRESULT FDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE TransformState, const D3DMATRIX* Matrix)
{
    const int32_t Slot = TransformSlot(TransformState);
    if (!Matrix || Slot < 0)
        return D3DERR_INVALIDCALL;
    D3DMATRIX Product;
    const D3DMATRIX& A = *Matrix;
    const D3DMATRIX& B = State.Transforms[Slot];
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
        {
            float Sum = 0;
            for (int K = 0; K < 4; ++K)
                Sum += A.m[Row][K] * B.m[K][Column];
            Product.m[Row][Column] = Sum;
        }
    // The result is built in a local because every element needs the unmodified current matrix.
    // SetTransform then does the storing, logging and marking.
    return SetTransform(TransformState, &Product);
}

// The viewport must lie inside the first render target, so it has to be set after the target:
// SetRenderTarget on slot 0 resets it to the full surface.
HRESULT FDevice::SetViewport(const D3DVIEWPORT9* Viewport)
{
    auto Lock = Enter();
    FSurface* Target = State.RenderTargets[0];
    // The sums are done in 64 bits; in 32 bits an X of 0xFFFFFFFF with a width of 2 would wrap to
    // 1 and pass.
    if (!Viewport || !Target || uint64_t(Viewport->X) + Viewport->Width > Target->Desc.Width ||
        uint64_t(Viewport->Y) + Viewport->Height > Target->Desc.Height)
        return D3DERR_INVALIDCALL;
    Log(ECommand::SetViewport, {Viewport->X, Viewport->Y, Viewport->Width, Viewport->Height});
    State.Viewport = *Viewport;
    State.Dirty |= Dirty_Viewport;
    return D3D_OK;
}

HRESULT FDevice::GetViewport(D3DVIEWPORT9* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.Viewport;
    return D3D_OK;
}

// The material is kept in State but is neither logged nor given a dirty bit.
HRESULT FDevice::SetMaterial(const D3DMATERIAL9* Material)
{
    if (!Material)
        return D3DERR_INVALIDCALL;
    State.Material = *Material;
    return D3D_OK;
}

HRESULT FDevice::GetMaterial(D3DMATERIAL9* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.Material;
    return D3D_OK;
}

// Lights and their enable flags are kept in the device, not in State, so the state passed to
// Backend->Draw does not carry them. There are eight, numbered 0 to 7.
HRESULT FDevice::SetLight(DWORD Index, const D3DLIGHT9* Light)
{
    if (!Light || Index >= 8)
        return D3DERR_INVALIDCALL;
    Lights[Index] = *Light;
    return D3D_OK;
}

HRESULT FDevice::GetLight(DWORD Index, D3DLIGHT9* Out)
{
    if (!Out || Index >= 8)
        return D3DERR_INVALIDCALL;
    *Out = Lights[Index];
    return D3D_OK;
}

HRESULT FDevice::LightEnable(DWORD Index, BOOL Enable)
{
    if (Index >= 8)
        return D3DERR_INVALIDCALL;
    LightsEnabled[Index] = Enable;
    return D3D_OK;
}

HRESULT FDevice::GetLightEnable(DWORD Index, BOOL* Out)
{
    if (!Out || Index >= 8)
        return D3DERR_INVALIDCALL;
    *Out = LightsEnabled[Index];
    return D3D_OK;
}

// A plane is four floats, copied out of the caller's array; indices 0 to 5 are accepted.
HRESULT FDevice::SetClipPlane(DWORD Index, const float* Plane)
{
    if (!Plane || Index >= 6)
        return D3DERR_INVALIDCALL;
    std::memcpy(State.ClipPlanes[Index], Plane, sizeof(float) * 4);
    return D3D_OK;
}

HRESULT FDevice::GetClipPlane(DWORD Index, float* Out)
{
    if (!Out || Index >= 6)
        return D3DERR_INVALIDCALL;
    std::memcpy(Out, State.ClipPlanes[Index], sizeof(float) * 4);
    return D3D_OK;
}

// The state number is used directly as the array index, so the bound test is what protects the
// array. The dirty bit is raised even if the value is unchanged, unlike in SetSamplerState.
HRESULT FDevice::SetRenderState(D3DRENDERSTATETYPE RenderState, DWORD Value)
{
    if (RenderState >= RenderStateCount)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetRenderState, {uint32_t(RenderState), Value});
    State.RenderStates[RenderState] = Value;
    State.Dirty |= Dirty_RenderStates;
    return D3D_OK;
}

HRESULT FDevice::GetRenderState(D3DRENDERSTATETYPE RenderState, DWORD* Out)
{
    if (!Out || RenderState >= RenderStateCount)
        return D3DERR_INVALIDCALL;
    *Out = State.RenderStates[RenderState];
    return D3D_OK;
}

// A valid sampler with no texture succeeds with null, unlike GetRenderTarget, which reports an
// empty slot as not found.
HRESULT FDevice::GetTexture(DWORD Sampler, IDirect3DBaseTexture9** Out)
{
    const int32_t Slot = SamplerSlot(Sampler);
    if (!Out || Slot < 0)
        return D3DERR_INVALIDCALL;
    FTextureBase* Texture = State.Textures[Slot];
    *Out = Texture ? Texture->AsBase() : nullptr;
    if (*Out)
        (*Out)->AddRef();
    return D3D_OK;
}

// Null unbinds the sampler. The log records the caller's sampler number, while State is indexed by
// the packed slot, so the two differ for displacement and vertex samplers.
HRESULT FDevice::SetTexture(DWORD Sampler, IDirect3DBaseTexture9* Texture)
{
    const int32_t Slot = SamplerSlot(Sampler);
    if (Slot < 0)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetTexture, {Sampler}, Texture);
    BindTexture(DWORD(Slot), TextureOf(Texture));
    State.Dirty |= Dirty_Samplers;
    return D3D_OK;
}

HRESULT FDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* Out)
{
    if (!Out || Stage >= TextureStageCount || Type >= TextureStageStateCount)
        return D3DERR_INVALIDCALL;
    *Out = State.StageStates[Stage][Type];
    return D3D_OK;
}

HRESULT FDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    if (Stage >= TextureStageCount || Type >= TextureStageStateCount)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetTextureStageState, {Stage, uint32_t(Type), Value});
    State.StageStates[Stage][Type] = Value;
    State.Dirty |= Dirty_Stages;
    return D3D_OK;
}

HRESULT FDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* Out)
{
    const int32_t Slot = SamplerSlot(Sampler);
    if (!Out || Slot < 0 || Type >= SamplerStateCount)
        return D3DERR_INVALIDCALL;
    *Out = State.SamplerStates[Slot][Type];
    return D3D_OK;
}

HRESULT FDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    const int32_t Slot = SamplerSlot(Sampler);
    if (Slot < 0 || Type >= SamplerStateCount)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetSamplerState, {Sampler, uint32_t(Type), Value});
    // Only a real change raises the slot's version and the dirty bits, so setting the same value
    // again costs the backend nothing. The call is logged either way.
    if (State.SamplerStates[Slot][Type] != Value)
    {
        State.SamplerStates[Slot][Type] = Value;
        ++State.SamplerVersions[Slot];
        State.Dirty |= Dirty_Samplers | Dirty_SamplerStates;
    }
    return D3D_OK;
}

// Every state combination is accepted and reported as needing one pass.
HRESULT FDevice::ValidateDevice(DWORD* Passes)
{
    if (Passes)
        *Passes = 1;
    return D3D_OK;
}

// The rectangle is stored as given; unlike a viewport it is not compared with the render target's
// size. Negative edges appear in the log as large unsigned numbers.
HRESULT FDevice::SetScissorRect(const RECT* Rect)
{
    if (!Rect)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetScissorRect,
        {uint32_t(Rect->left), uint32_t(Rect->top), uint32_t(Rect->right), uint32_t(Rect->bottom)});
    State.Scissor = *Rect;
    State.Dirty |= Dirty_Scissor;
    return D3D_OK;
}

HRESULT FDevice::GetScissorRect(RECT* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.Scissor;
    return D3D_OK;
}

// --- Streams, declarations, shaders -------------------------------------------------

HRESULT FDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* Elements, IDirect3DVertexDeclaration9** Out)
{
    if (!Elements || !Out)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    auto* Made = new FVertexDeclaration;
    for (uint32_t I = 0; Elements[I].Stream != 0xFF; ++I)
    {
        const D3DVERTEXELEMENT9& E = Elements[I];
        if (I >= MaxVertexElements || E.Stream >= StreamCount || E.Type >= D3DDECLTYPE_UNUSED)
        {
            // Deleted directly because the object has no device and no hold on one yet; both are
            // set only after the whole list has passed.
            delete Made;
            return D3DERR_INVALIDCALL;
        }
        Made->Elements.push_back(E);
        // Marks vertices whose positions are already in screen space.
        if (E.Usage == D3DDECLUSAGE_POSITIONT)
            Made->Transformed = true;
        // Where this element ends within a vertex. Reach keeps the largest such end for each
        // stream: a FLOAT3 at 0, a colour at 12 and a FLOAT2 at 16 end at 12, 16 and 24, so the
        // stream's reach is 24. CheckVertexRange then needs one test per stream.
        const uint32_t Bytes = uint32_t(E.Offset) + DeclTypeSize(E.Type);
        auto Same = std::find_if(Made->Reach.begin(), Made->Reach.end(),
                                 [&](const FVertexDeclaration::FStreamReach& R) { return R.Stream == E.Stream; });
        if (Same == Made->Reach.end())
            Made->Reach.push_back({E.Stream, Bytes});
        else
            Same->Bytes = std::max(Same->Bytes, Bytes);
    }
    Made->Device = this;
    HoldForResource();
    *Out = Made;
    return D3D_OK;
}

// An explicit declaration replaces any vertex format code, so GetFVF answers 0 afterwards. Null is
// accepted here, but the draws refuse to run without a declaration.
HRESULT FDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* Declaration)
{
    auto Lock = Enter();
    Log(ECommand::SetVertexDeclaration, {}, Declaration);
    Bind(State.Declaration, static_cast<FVertexDeclaration*>(Declaration));
    State.FVF = 0;
    State.Dirty |= Dirty_Streams;
    return D3D_OK;
}

HRESULT FDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.Declaration;
    if (*Out)
        (*Out)->AddRef();
    return D3D_OK;
}

// Turns a vertex format code into a declaration, building each code once and keeping it until
// Shutdown. All elements go to stream 0 in the fixed order of the format. Position, normal,
// diffuse and one 2D texture coordinate, for example, land at offsets 0, 12, 24 and 28, for 36
// bytes in all. Returns null if the declaration is refused.
FVertexDeclaration* FDevice::DeclarationForFVF(DWORD FVF)
{
    for (auto& Entry : FVFDeclarations)
        if (Entry.first == FVF)
            return Entry.second;
    std::vector<D3DVERTEXELEMENT9> Elements;
    uint16_t Offset = 0;
    auto Add = [&](uint8_t Type, uint8_t Usage, uint8_t Index)
    {
        // The element gets the current offset, which then moves on by its size, so the order of
        // the Add calls is the memory layout.
        Elements.push_back({0, Offset, Type, D3DDECLMETHOD_DEFAULT, Usage, Index});
        Offset = uint16_t(Offset + DeclTypeSize(Type));
    };
    // The position codes share bits, so the masked field is compared as a whole; testing single
    // flags would confuse one layout with another.
    const DWORD Position = FVF & D3DFVF_POSITION_MASK;
    if (Position == D3DFVF_XYZRHW)
        Add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    else if (Position == D3DFVF_XYZW)
        Add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    else if (Position)
    {
        Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        const uint32_t Weights = (Position - D3DFVF_XYZ) / 2;
        if (Weights > 0)
            Add(uint8_t(D3DDECLTYPE_FLOAT1 + std::min<uint32_t>(Weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
    }
    if (FVF & D3DFVF_NORMAL)
        Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (FVF & D3DFVF_PSIZE)
        Add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (FVF & D3DFVF_DIFFUSE)
        Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (FVF & D3DFVF_SPECULAR)
        Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    // The count field can hold up to 15, but only eight sets exist.
    const uint32_t TexCount = std::min<uint32_t>((FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (uint32_t I = 0; I < TexCount; ++I)
    {
        // Each coordinate set has a two-bit size code starting at bit 16: code 0 means two floats,
        // 1 three, 2 four and 3 one. Set 1 therefore reads bits 18 and 19, and a code of 1 there
        // gives FLOAT3.
        static constexpr uint8_t Types[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                             D3DDECLTYPE_FLOAT1};
        Add(Types[(FVF >> (16 + 2 * I)) & 3], D3DDECLUSAGE_TEXCOORD, uint8_t(I));
    }
    Elements.push_back(D3DDECL_END);
    IDirect3DVertexDeclaration9* Made = nullptr;
    if (Failed(CreateVertexDeclaration(Elements.data(), &Made)))
        return nullptr;
    // The cache keeps the reference that creation gave; the pointer returned is borrowed, and Bind
    // takes a separate reference for State.
    FVFDeclarations.emplace_back(FVF, static_cast<FVertexDeclaration*>(Made));
    return static_cast<FVertexDeclaration*>(Made);
}

// Binds the declaration that matches a format code. Code 0 only clears the stored code and leaves
// the current declaration bound. If no declaration can be made, both stay as they were.
HRESULT FDevice::SetFVF(DWORD FVF)
{
    auto Lock = Enter();
    Log(ECommand::SetFVF, {FVF});
    if (FVF == 0)
    {
        State.FVF = 0;
        return D3D_OK;
    }
    FVertexDeclaration* Declaration = DeclarationForFVF(FVF);
    if (!Declaration)
        return D3DERR_INVALIDCALL;
    Bind(State.Declaration, Declaration);
    State.FVF = FVF;
    State.Dirty |= Dirty_Streams;
    return D3D_OK;
}

HRESULT FDevice::GetFVF(DWORD* Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.FVF;
    return D3D_OK;
}

// Parses the bytecode and offers the shader to the backend; either one can refuse it. A refused
// shader is destroyed and the out pointer cleared.
HRESULT FDevice::CreateVertexShader(const DWORD* Function, IDirect3DVertexShader9** Out)
{
    if (!Function || !Out)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    auto* Made = new FVertexShader;
    // The device and its hold are set before anything can fail, because the failure path ends the
    // shader with Release and not with a plain delete.
    Made->Device = this;
    HoldForResource();
    std::string Error;
    // The parse comes first, so the backend sees only code that could be read. ReadShaderCode is
    // not given Error, so a failed parse leaves it empty and nothing is reported; only the
    // backend's message is.
    if (!ReadShaderCode(Function, Made->Code, false) || !Backend->OnShaderCreated(*Made, Error))
    {
        if (!Error.empty())
            ReportRefusedCall("CreateVertexShader", Error);
        Made->Release();
        *Out = nullptr;
        return D3DERR_INVALIDCALL;
    }
    *Out = Made;
    return D3D_OK;
}

HRESULT FDevice::CreatePixelShader(const DWORD* Function, IDirect3DPixelShader9** Out)
{
    if (!Function || !Out)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    auto* Made = new FPixelShader;
    // Set before the backend is called, since OnShaderCreated receives the finished object and
    // this flag is what marks its stage.
    Made->Pixel = true;
    Made->Device = this;
    HoldForResource();
    std::string Error;
    if (!ReadShaderCode(Function, Made->Code, true) || !Backend->OnShaderCreated(*Made, Error))
    {
        if (!Error.empty())
            ReportRefusedCall("CreatePixelShader", Error);
        Made->Release();
        *Out = nullptr;
        return D3DERR_INVALIDCALL;
    }
    *Out = Made;
    return D3D_OK;
}

// Null unbinds the shader. The interface and FShader are reached through the concrete class, so
// that each cast adjusts the pointer correctly; a null pointer stays null through both.
HRESULT FDevice::SetVertexShader(IDirect3DVertexShader9* Shader)
{
    auto Lock = Enter();
    Log(ECommand::SetVertexShader, {}, Shader);
    Bind(State.VertexShader, static_cast<FShader*>(static_cast<FVertexShader*>(Shader)));
    State.Dirty |= Dirty_Shaders;
    return D3D_OK;
}

// The cast back down relies on the slot holding nothing but FVertexShader objects, which
// SetVertexShader ensures. Anything else written to this slot must keep to that.
HRESULT FDevice::GetVertexShader(IDirect3DVertexShader9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = static_cast<FVertexShader*>(State.VertexShader);
    if (*Out)
        (*Out)->AddRef();
    return D3D_OK;
}

HRESULT FDevice::SetPixelShader(IDirect3DPixelShader9* Shader)
{
    auto Lock = Enter();
    Log(ECommand::SetPixelShader, {}, Shader);
    Bind(State.PixelShader, static_cast<FShader*>(static_cast<FPixelShader*>(Shader)));
    State.Dirty |= Dirty_Shaders;
    return D3D_OK;
}

HRESULT FDevice::GetPixelShader(IDirect3DPixelShader9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = static_cast<FPixelShader*>(State.PixelShader);
    if (*Out)
        (*Out)->AddRef();
    return D3D_OK;
}

// Tests that registers Register to Register + Count - 1 lie below Limit, adding in 64 bits so that
// a huge start cannot wrap. Start 254 with count 4 and limit 256 reaches 258 and is reported as
// registers 254 to 257. What names the public call in the report.
HRESULT FDevice::CheckConstants(UINT Register, UINT Count, UINT Limit, const char* What)
{
    if (uint64_t(Register) + Count <= Limit)
        return D3D_OK;
    ReportRefusedCall(What, std::string(What) + ": registers " + std::to_string(Register) + " to " +
                                std::to_string(uint64_t(Register) + Count - 1) + " are past the limit of " +
                                std::to_string(Limit));
    return D3DERR_INVALIDCALL;
}

// The vertex and pixel stages keep the same three register files; only the
// arrays, the command logged and the dirty bits differ.
FDevice::FConstantBank FDevice::Bank(EConstantStage Stage)
{
    // The bank holds pointers into State, so writes through it change the device directly and must
    // be made under the lock.
    if (Stage == EConstantStage::Vertex)
        return {State.VertexConstantsF, State.VertexConstantsI, State.VertexConstantsB, &State.VertexConstantLow,
                &State.VertexConstantHigh, Dirty_VertexConstants, Dirty_VertexIntBool,
                ECommand::SetVertexShaderConstant};
    return {State.PixelConstantsF, State.PixelConstantsI, State.PixelConstantsB, &State.PixelConstantLow,
            &State.PixelConstantHigh, Dirty_PixelConstants, Dirty_PixelIntBool, ECommand::SetPixelShaderConstant};
}

// Stores float registers of four components each and tracks which range changed. Limit differs by
// stage and comes from the public setter.
HRESULT FDevice::SetConstantsF(EConstantStage Stage, UINT Register, const float* Data, UINT Count, UINT Limit,
                               const char* What)
{
    // The range test first: the refusal's report is built only on a refusal.
    if (!Data || (uint64_t(Register) + Count > Limit && Failed(CheckConstants(Register, Count, Limit, What))))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    FConstantBank B = Bank(Stage);
    // The three register files share one command per stage; the first logged number tells them
    // apart: 0 for float, 1 for integer, 2 for boolean.
    Log(B.Command, {0, Register, Count});
    // A matrix (four registers) and a single vector are what nearly every
    // call sends: copies of a known size stay inline, where a copy of a
    // computed size goes out to the library on every call.
    float* To = B.F + Register * 4;
    if (Count == 4)
        std::memcpy(To, Data, sizeof(float) * 16);
    else if (Count == 1)
        std::memcpy(To, Data, sizeof(float) * 4);
    else
        std::memcpy(To, Data, sizeof(float) * 4 * Count);
    // Keeps one range, with an exclusive end, covering all registers written since the dirty bit
    // was last clear. If the bit is clear, the old range is spent and starts afresh. Writing
    // registers 4 to 7 and then register 20 gives low 4 and high 21, including the untouched ones
    // between.
    if (!(State.Dirty & B.DirtyFloat))
        *B.Low = Register, *B.High = Register + Count;
    *B.Low = std::min(*B.Low, Register);
    *B.High = std::max(*B.High, Register + Count);
    State.Dirty |= B.DirtyFloat;
    return D3D_OK;
}

// Integer registers have four components like the float ones, but no changed range is kept: any
// write marks the stage's integer and boolean registers together.
HRESULT FDevice::SetConstantsI(EConstantStage Stage, UINT Register, const int32_t* Data, UINT Count, const char* What)
{
    if (!Data || Failed(CheckConstants(Register, Count, IntConstantCount, What)))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    FConstantBank B = Bank(Stage);
    Log(B.Command, {1, Register, Count});
    std::memcpy(B.I + Register * 4, Data, sizeof(int32_t) * 4 * Count);
    State.Dirty |= B.DirtyIntBool;
    return D3D_OK;
}

// A boolean register is a single BOOL, so neither the index nor the copy size is multiplied by
// four.
HRESULT FDevice::SetConstantsB(EConstantStage Stage, UINT Register, const BOOL* Data, UINT Count, const char* What)
{
    if (!Data || Failed(CheckConstants(Register, Count, BoolConstantCount, What)))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    FConstantBank B = Bank(Stage);
    Log(B.Command, {2, Register, Count});
    std::memcpy(B.B + Register, Data, sizeof(BOOL) * Count);
    State.Dirty |= B.DirtyIntBool;
    return D3D_OK;
}

// Common body of the constant getters. Width is the number of values in one register, 4 for float
// and integer and 1 for boolean. An out-of-range request copies nothing and, unlike the setters,
// is not reported.
template <class T>
static HRESULT ReadConstants(const T* Bank, UINT Register, T* Out, UINT Count, UINT Limit, UINT Width)
{
    if (!Out || uint64_t(Register) + Count > Limit)
        return D3DERR_INVALIDCALL;
    std::memcpy(Out, Bank + Register * Width, sizeof(T) * Width * Count);
    return D3D_OK;
}

// Writes are limited by the register count the device announces in Caps, reads by
// VertexFloatConstantCount.
HRESULT FDevice::SetVertexShaderConstantF(UINT Register, const float* Data, UINT Count)
{
    return SetConstantsF(EConstantStage::Vertex, Register, Data, Count, Caps.MaxVertexShaderConst,
                         "SetVertexShaderConstantF");
}

HRESULT FDevice::GetVertexShaderConstantF(UINT Register, float* Out, UINT Count)
{
    return ReadConstants(State.VertexConstantsF, Register, Out, Count, VertexFloatConstantCount, 4);
}

HRESULT FDevice::SetVertexShaderConstantI(UINT Register, const int32_t* Data, UINT Count)
{
    return SetConstantsI(EConstantStage::Vertex, Register, Data, Count, "SetVertexShaderConstantI");
}

HRESULT FDevice::GetVertexShaderConstantI(UINT Register, int32_t* Out, UINT Count)
{
    return ReadConstants(State.VertexConstantsI, Register, Out, Count, IntConstantCount, 4);
}

HRESULT FDevice::SetVertexShaderConstantB(UINT Register, const BOOL* Data, UINT Count)
{
    return SetConstantsB(EConstantStage::Vertex, Register, Data, Count, "SetVertexShaderConstantB");
}

HRESULT FDevice::GetVertexShaderConstantB(UINT Register, BOOL* Out, UINT Count)
{
    return ReadConstants(State.VertexConstantsB, Register, Out, Count, BoolConstantCount, 1);
}

HRESULT FDevice::SetPixelShaderConstantF(UINT Register, const float* Data, UINT Count)
{
    return SetConstantsF(EConstantStage::Pixel, Register, Data, Count, PixelFloatConstantCount,
                         "SetPixelShaderConstantF");
}

HRESULT FDevice::GetPixelShaderConstantF(UINT Register, float* Out, UINT Count)
{
    return ReadConstants(State.PixelConstantsF, Register, Out, Count, PixelFloatConstantCount, 4);
}

HRESULT FDevice::SetPixelShaderConstantI(UINT Register, const int32_t* Data, UINT Count)
{
    return SetConstantsI(EConstantStage::Pixel, Register, Data, Count, "SetPixelShaderConstantI");
}

HRESULT FDevice::GetPixelShaderConstantI(UINT Register, int32_t* Out, UINT Count)
{
    return ReadConstants(State.PixelConstantsI, Register, Out, Count, IntConstantCount, 4);
}

HRESULT FDevice::SetPixelShaderConstantB(UINT Register, const BOOL* Data, UINT Count)
{
    return SetConstantsB(EConstantStage::Pixel, Register, Data, Count, "SetPixelShaderConstantB");
}

HRESULT FDevice::GetPixelShaderConstantB(UINT Register, BOOL* Out, UINT Count)
{
    return ReadConstants(State.PixelConstantsB, Register, Out, Count, BoolConstantCount, 1);
}

// Offset and stride are stored unchecked; whether the buffer holds enough data is tested at each
// draw, when the declaration and vertex range are known. A null buffer unbinds the stream.
HRESULT FDevice::SetStreamSource(UINT Stream, IDirect3DVertexBuffer9* Buffer, UINT Offset, UINT Stride)
{
    if (Stream >= StreamCount || Stream >= Caps.MaxStreams)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::SetStreamSource, {Stream, Offset, Stride}, Buffer);
    FStreamBinding& Binding = State.Streams[Stream];
    Bind(Binding.Buffer, static_cast<FVertexBuffer*>(Buffer));
    Binding.Offset = Offset;
    Binding.Stride = Stride;
    State.Dirty |= Dirty_Streams;
    return D3D_OK;
}

// An unbound stream succeeds with a null buffer. All three out pointers are required.
HRESULT FDevice::GetStreamSource(UINT Stream, IDirect3DVertexBuffer9** Out, UINT* Offset, UINT* Stride)
{
    if (!Out || !Offset || !Stride || Stream >= StreamCount)
        return D3DERR_INVALIDCALL;
    const FStreamBinding& Binding = State.Streams[Stream];
    *Out = Binding.Buffer;
    if (*Out)
        (*Out)->AddRef();
    *Offset = Binding.Offset;
    *Stride = Binding.Stride;
    return D3D_OK;
}

HRESULT FDevice::SetStreamSourceFreq(UINT Stream, UINT Divider)
{
    if (Stream >= StreamCount)
        return D3DERR_INVALIDCALL;
    State.Streams[Stream].Frequency = Divider;
    State.Dirty |= Dirty_Streams;
    return D3D_OK;
}

HRESULT FDevice::GetStreamSourceFreq(UINT Stream, UINT* Out)
{
    if (!Out || Stream >= StreamCount)
        return D3DERR_INVALIDCALL;
    *Out = State.Streams[Stream].Frequency;
    return D3D_OK;
}

// Null unbinds the index buffer, after which DrawIndexedPrimitive is refused.
HRESULT FDevice::SetIndices(IDirect3DIndexBuffer9* Buffer)
{
    auto Lock = Enter();
    Log(ECommand::SetIndices, {}, Buffer);
    Bind(State.Indices, static_cast<FIndexBuffer*>(Buffer));
    State.Dirty |= Dirty_Indices;
    return D3D_OK;
}

HRESULT FDevice::GetIndices(IDirect3DIndexBuffer9** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = State.Indices;
    if (*Out)
        (*Out)->AddRef();
    return D3D_OK;
}

HRESULT FDevice::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** Out)
{
    // This test precedes the null test below, so asking about an unsupported type gets
    // D3DERR_NOTAVAILABLE even without an out pointer.
    if (Type != D3DQUERYTYPE_EVENT && Type != D3DQUERYTYPE_OCCLUSION && Type != D3DQUERYTYPE_TIMESTAMP &&
        Type != D3DQUERYTYPE_TIMESTAMPDISJOINT && Type != D3DQUERYTYPE_TIMESTAMPFREQ)
        return D3DERR_NOTAVAILABLE;
    // A null out pointer asks whether the query type is supported.
    if (!Out)
        return D3D_OK;
    auto Lock = Enter();
    auto* Made = new FQuery;
    Made->Type = Type;
    Made->Device = this;
    HoldForResource();
    Backend->OnQueryCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

// --- Draws ------------------------------------------------------------------------

HRESULT FDevice::CheckVertexRange(uint32_t FirstVertex, uint32_t VertexCount, const char* What)
{
    // Confirms that the bound streams can supply the vertices a draw names. Nothing in State is
    // changed, so a refused draw can be corrected and repeated.
    if (!State.Declaration)
    {
        ReportRefusedCall(What, std::string(What) + " without a vertex declaration");
        return D3DERR_INVALIDCALL;
    }
    // Each stream once, with the furthest its elements reach: a draw that
    // passes needs nothing more. A refused one is reported element by element.
    bool Fits = true;
    for (const FVertexDeclaration::FStreamReach& Reach : State.Declaration->Reach)
    {
        const FStreamBinding& Stream = State.Streams[Reach.Stream];
        // The last vertex's start plus the stream's reach must fit in the buffer. From vertex 10,
        // three vertices at stride 24 with a reach of 24 need 12 * 24 + 24 = 312 bytes. With no
        // vertices the size is not tested, but a buffer must still be bound.
        if (!Stream.Buffer || (VertexCount && uint64_t(Stream.Offset) +
                                                      uint64_t(FirstVertex + VertexCount - 1) * Stream.Stride +
                                                      Reach.Bytes >
                                                  Stream.Buffer->Memory.size()))
        {
            Fits = false;
            break;
        }
    }
    if (Fits)
        return D3D_OK;
    // Every stream the declaration reads must hold the vertices the draw names.
    for (const D3DVERTEXELEMENT9& Element : State.Declaration->Elements)
    {
        const FStreamBinding& Stream = State.Streams[Element.Stream];
        if (!Stream.Buffer)
        {
            ReportRefusedCall(What, std::string(What) + ": stream " + std::to_string(Element.Stream) +
                                        " has no vertex buffer");
            return D3DERR_INVALIDCALL;
        }
        // The same sum for a single element, so the report names the stream of the first element,
        // in declaration order, that does not fit.
        const uint64_t End = uint64_t(Stream.Offset) + uint64_t(FirstVertex + VertexCount - 1) * Stream.Stride +
                             Element.Offset + DeclTypeSize(Element.Type);
        if (VertexCount && End > Stream.Buffer->Memory.size())
        {
            ReportRefusedCall(What, std::string(What) + ": vertices " + std::to_string(FirstVertex) + " to " +
                                        std::to_string(uint64_t(FirstVertex) + VertexCount - 1) +
                                        " lie past the end of stream " + std::to_string(Element.Stream));
            return D3DERR_INVALIDCALL;
        }
    }
    return D3D_OK;
}

// The checks common to all four draws: a known primitive type and a count within the caps. It
// changes nothing, so it can run before the other tests.
HRESULT FDevice::PrepareDraw(D3DPRIMITIVETYPE Type, UINT PrimitiveCount)
{
    if (Type < D3DPT_POINTLIST || Type > D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount > Caps.MaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Checks the call, logs it, then passes State and a description of the draw to the backend. Only a
// draw that passed every check is logged.
HRESULT FDevice::DrawPrimitive(D3DPRIMITIVETYPE Type, UINT StartVertex, UINT PrimitiveCount)
{
    auto Lock = Enter();
    if (Failed(PrepareDraw(Type, PrimitiveCount)))
        return D3DERR_INVALIDCALL;
    const uint32_t Vertices = VerticesForPrimitives(Type, PrimitiveCount);
    if (Failed(CheckVertexRange(StartVertex, Vertices, "DrawPrimitive")))
        return D3DERR_INVALIDCALL;
    Log(ECommand::DrawPrimitive, {uint32_t(Type), StartVertex, PrimitiveCount});
    // An empty draw, or one on a device that is not healthy, succeeds after the checks and the log
    // entry without reaching the backend.
    if (InjectedState != D3D_OK || !PrimitiveCount)
        return D3D_OK;
    FDrawCall Call;
    Call.Type = Type;
    Call.PrimitiveCount = PrimitiveCount;
    Call.VertexCount = Vertices;
    Call.StartVertex = StartVertex;
    Backend->Draw(State, Call);
    return D3D_OK;
}

// Checks two ranges before drawing: the indices within the index buffer, and the vertices that the
// caller says those indices use within the bound streams.
HRESULT FDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, int32_t BaseVertexIndex, UINT MinVertexIndex,
                                      UINT NumVertices, UINT StartIndex, UINT PrimitiveCount)
{
    auto Lock = Enter();
    if (Failed(PrepareDraw(Type, PrimitiveCount)))
        return D3DERR_INVALIDCALL;
    const uint32_t Indices = VerticesForPrimitives(Type, PrimitiveCount);
    FIndexBuffer* IndexBuffer = State.Indices;
    // Index size in bytes. Without a buffer this gives 2, which is never used because the next
    // test refuses the draw.
    const uint32_t IndexSize = IndexBuffer && IndexBuffer->Format == D3DFMT_INDEX32 ? 4 : 2;
    // Two listed triangles from index 6 need (6 + 6) * 2 = 24 bytes with 16-bit indices. The start
    // is widened to 64 bits before the sum.
    if (!IndexBuffer || (uint64_t(StartIndex) + Indices) * IndexSize > IndexBuffer->Memory.size())
    {
        ReportRefusedCall("DrawIndexedPrimitive",
                          IndexBuffer ? "DrawIndexedPrimitive: indices " + std::to_string(StartIndex) + " to " +
                                            std::to_string(uint64_t(StartIndex) + Indices - 1) +
                                            " lie past the end of the index buffer"
                                      : std::string("DrawIndexedPrimitive without an index buffer"));
        return D3DERR_INVALIDCALL;
    }
    // The base may be negative as long as the lowest vertex is not: base -4 with minimum index 4
    // starts at vertex 0. The sum is signed and 64 bits wide, and is tested before it is turned
    // into an unsigned vertex number.
    if (int64_t(BaseVertexIndex) + MinVertexIndex < 0 ||
        Failed(CheckVertexRange(uint32_t(int64_t(BaseVertexIndex) + MinVertexIndex), NumVertices,
                                "DrawIndexedPrimitive")))
        return D3DERR_INVALIDCALL;
    Log(ECommand::DrawIndexedPrimitive,
        {uint32_t(Type), uint32_t(BaseVertexIndex), MinVertexIndex, NumVertices, StartIndex, PrimitiveCount});
    if (InjectedState != D3D_OK || !PrimitiveCount)
        return D3D_OK;
    FDrawCall Call;
    Call.Type = Type;
    Call.PrimitiveCount = PrimitiveCount;
    // For an indexed draw this is the number of indices consumed; the size of the vertex range
    // goes into NumVertices.
    Call.VertexCount = Indices;
    Call.Indexed = true;
    Call.BaseVertex = BaseVertexIndex;
    Call.StartIndex = StartIndex;
    Call.MinIndex = MinVertexIndex;
    Call.NumVertices = NumVertices;
    Backend->Draw(State, Call);
    return D3D_OK;
}

// Draws from the caller's memory instead of bound buffers. The pointer is passed on without a
// copy, and Direct3D 9 lets the caller reuse the memory once the call returns, so the backend must
// be done with it by then.
HRESULT FDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE Type, UINT PrimitiveCount, const void* Vertices, UINT Stride)
{
    auto Lock = Enter();
    // The vertices do not come from a stream, so CheckVertexRange is not used; the declaration it
    // would have required is tested here instead.
    if (!Vertices || !Stride || Failed(PrepareDraw(Type, PrimitiveCount)) || !State.Declaration)
        return D3DERR_INVALIDCALL;
    Log(ECommand::DrawPrimitiveUP, {uint32_t(Type), PrimitiveCount, Stride});
    // Like Direct3D 9: a draw from memory leaves stream 0 and the indices unbound.
    Bind(State.Streams[0].Buffer, static_cast<FVertexBuffer*>(nullptr));
    State.Streams[0] = FStreamBinding();
    Bind(State.Indices, static_cast<FIndexBuffer*>(nullptr));
    State.Dirty |= Dirty_Streams | Dirty_Indices;
    // Comes after the unbinding, so the bindings end up the same whether or not anything is drawn.
    if (InjectedState != D3D_OK || !PrimitiveCount)
        return D3D_OK;
    FDrawCall Call;
    Call.Type = Type;
    Call.PrimitiveCount = PrimitiveCount;
    Call.VertexCount = VerticesForPrimitives(Type, PrimitiveCount);
    Call.UserVertices = Vertices;
    Call.UserStride = Stride;
    // A strip of two triangles at stride 20 uses 4 vertices, so 80 bytes are read.
    Call.UserVertexBytes = Call.VertexCount * Stride;
    Backend->Draw(State, Call);
    return D3D_OK;
}

// The indexed form of DrawPrimitiveUP: both vertices and indices come from the caller's memory,
// under the same lifetime rule, and the index format must be one of the two index formats because
// no buffer supplies it.
HRESULT FDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE Type, UINT MinVertexIndex, UINT NumVertices,
                                        UINT PrimitiveCount, const void* Indices, D3DFORMAT IndexFormat,
                                        const void* Vertices, UINT Stride)
{
    auto Lock = Enter();
    if (!Vertices || !Indices || !Stride || Failed(PrepareDraw(Type, PrimitiveCount)) || !State.Declaration ||
        (IndexFormat != D3DFMT_INDEX16 && IndexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    Log(ECommand::DrawIndexedPrimitiveUP,
        {uint32_t(Type), MinVertexIndex, NumVertices, PrimitiveCount, uint32_t(IndexFormat), Stride});
    // Released through Bind before the binding is overwritten, so the buffer's reference is not
    // lost.
    Bind(State.Streams[0].Buffer, static_cast<FVertexBuffer*>(nullptr));
    State.Streams[0] = FStreamBinding();
    Bind(State.Indices, static_cast<FIndexBuffer*>(nullptr));
    State.Dirty |= Dirty_Streams | Dirty_Indices;
    if (InjectedState != D3D_OK || !PrimitiveCount)
        return D3D_OK;
    FDrawCall Call;
    Call.Type = Type;
    Call.PrimitiveCount = PrimitiveCount;
    Call.VertexCount = VerticesForPrimitives(Type, PrimitiveCount);
    Call.Indexed = true;
    Call.MinIndex = MinVertexIndex;
    Call.NumVertices = NumVertices;
    Call.UserVertices = Vertices;
    Call.UserStride = Stride;
    // Indices count from the start of the caller's array, not from MinVertexIndex, so the skipped
    // vertices are part of the size. Minimum 4 with 8 vertices at stride 16 gives 12 * 16 = 192
    // bytes.
    Call.UserVertexBytes = (MinVertexIndex + NumVertices) * Stride;
    Call.UserIndices = Indices;
    Call.UserIndexFormat = IndexFormat;
    Backend->Draw(State, Call);
    return D3D_OK;
}

} // namespace plat::d3d9
