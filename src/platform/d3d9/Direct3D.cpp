/*
 * Answers what a program asks of Direct3D before it has a device, then makes the device. The
 * chosen backend and an optional adapter profile are globals behind one mutex; Direct3DCreate9
 * reads them and gives the results to the FDirect3D object, so they must be set before that call,
 * and later changes do not reach an existing object. Enumeration, format checks and caps are
 * answered from the object's profile, and CreateDevice passes the same caps to the device. The
 * wait function for presents is kept apart in an atomic, beside the helpers that compute refresh
 * times.
 */
#include "platform/d3d9/Direct3D.h"

#include "platform/d3d9/Device.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace plat::d3d9
{
namespace
{

// Guards GBackend and GProfile. It is not recursive, so a function that holds it must not call
// another one here that locks it.
std::mutex GChoiceMutex;
EGraphicsBackend GBackend = EGraphicsBackend::Recording;
// When set, this profile replaces the one that would be built for the chosen backend.
std::optional<FAdapterProfile> GProfile;

// Case-insensitive match of an ASCII word against 16-bit text.
bool SameWord(const char16_t* Text, size_t Length, const char* Word)
{
    // Comparing lengths first refuses longer words such as OPENGL2 and keeps the loop from reading
    // past the end of Word.
    if (std::strlen(Word) != Length)
        return false;
    for (size_t I = 0; I < Length; ++I)
    {
        char16_t C = Text[I];
        if (C >= u'a' && C <= u'z')
            C = char16_t(C - 32);
        char W = Word[I];
        if (W >= 'a' && W <= 'z')
            W = char(W - 32);
        if (C != char16_t(W))
            return false;
    }
    return true;
}

std::optional<EGraphicsBackend> BackendNamed(const char16_t* Text, size_t Length)
{
    if (SameWord(Text, Length, "RECORDING"))
        return EGraphicsBackend::Recording;
    if (SameWord(Text, Length, "OPENGL"))
        return EGraphicsBackend::OpenGL;
    return std::nullopt;
}

// Cuts text that does not fit and still ends it with a zero: a 32-byte field keeps at most 31
// characters. Capacity must be at least 1, since 0 would wrap around in the subtraction.
void CopyText(char* Out, size_t Capacity, const std::string& Text)
{
    const size_t Count = std::min(Capacity - 1, Text.size());
    std::memcpy(Out, Text.data(), Count);
    Out[Count] = 0;
}

// Bits per pixel, for formats stored pixel by pixel: 4 bytes give 32. Zero stands for both unknown
// and block-compressed formats, which is how CreateDevice refuses them for a full-screen back
// buffer.
uint32_t FormatBits(D3DFORMAT Format)
{
    const FFormatInfo* Info = FindFormatInfo(Format);
    return Info && Info->BlockSize == 1 ? Info->BlockBytes * 8u : 0u;
}

} // namespace

// The command line wins over the setting, and the setting over the fallback. Either text may be
// null. A name that is not recognised counts as absent, so the search goes on to the next source.
EGraphicsBackend ParseGraphicsBackend(const char16_t* Setting, const char16_t* CommandLine, EGraphicsBackend Fallback)
{
    if (CommandLine)
    {
        static constexpr char16_t Key[] = u"GRAPHICS=";
        for (const char16_t* At = CommandLine; *At; ++At)
        {
            // A switch starts at the beginning of the line or after a space or tab, so the hyphen
            // in "my-graphics=opengl" is passed over. Testing for the beginning first keeps At[-1]
            // from reading before the text.
            if ((*At != u'-' && *At != u'/') || (At != CommandLine && At[-1] != u' ' && At[-1] != u'\t'))
                continue;
            const char16_t* Name = At + 1;
            size_t K = 0;
            // Adding 32 gives the small form of a capital letter, so the letters of the name may
            // be in either case or mixed.
            while (Key[K] && Name[K] && (Name[K] == Key[K] || Name[K] == char16_t(Key[K] + 32)))
                ++K;
            if (Key[K])
                continue;
            const char16_t* Value = Name + K;
            // The value runs to the next space, tab or end: "-graphics=opengl -windowed" gives 6
            // characters. If it names no backend, scanning continues and a later switch can still
            // decide.
            size_t Length = 0;
            while (Value[Length] && Value[Length] != u' ' && Value[Length] != u'\t')
                ++Length;
            if (auto Chosen = BackendNamed(Value, Length))
                return *Chosen;
        }
    }
    if (Setting)
    {
        // The whole setting must be the name; spaces around it are not trimmed and would stop it
        // from matching.
        size_t Length = 0;
        while (Setting[Length])
            ++Length;
        if (auto Chosen = BackendNamed(Setting, Length))
            return *Chosen;
    }
    return Fallback;
}

void SetGraphicsBackend(EGraphicsBackend Backend)
{
    std::lock_guard<std::mutex> Lock(GChoiceMutex);
    GBackend = Backend;
}

EGraphicsBackend GetGraphicsBackend()
{
    std::lock_guard<std::mutex> Lock(GChoiceMutex);
    return GBackend;
}

namespace
{
std::atomic<FRefreshWait> GRefreshWait{nullptr};
}

// Release here and acquire in GetPresentPacing let a thread that reads the pointer also see
// whatever was written before it was set. Null, the initial value, means that no wait function is
// set.
void SetPresentPacing(FRefreshWait Wait)
{
    GRefreshWait.store(Wait, std::memory_order_release);
}

FRefreshWait GetPresentPacing()
{
    return GRefreshWait.load(std::memory_order_acquire);
}

// Sleeps towards a fixed point in time, not for a length, so early wake-ups add no error: the time
// left is worked out again on each turn. A time already past returns at once.
void SleepUntilClock(int64_t UntilNanoseconds)
{
    for (;;)
    {
        const int64_t Left = UntilNanoseconds - GetClock().MonotonicNanoseconds();
        if (Left <= 0)
            return;
        // The nanosecond field must stay below one second, so 1,500,000,000 is split into 1 second
        // and 500,000,000 nanoseconds.
        timespec Pause{time_t(Left / 1'000'000'000), long(Left % 1'000'000'000)};
        nanosleep(&Pause, nullptr); // an interruption reads the clock again
    }
}

// Gives the first multiple of Period strictly after Now. With a period of 16, both 48 and 50 give
// 64, so a caller exactly on a refresh waits for the next one. A period of zero or less gives Now,
// which means no wait.
int64_t NextDisplayRefresh(int64_t Now, int64_t Period)
{
    if (Period <= 0)
        return Now;
    // Floor division, so that a clock before time 0 still lands on the grid.
    int64_t Refreshes = Now / Period;
    // Integer division rounds towards zero, which is one step too high for negative times off the
    // grid. With a period of 16, -5 divides to 0 and is lowered to -1, giving 0 as the next
    // refresh; -16 is exact and also gives 0.
    if (Now < 0 && Refreshes * Period != Now)
        --Refreshes;
    return (Refreshes + 1) * Period;
}

// Returns the nanoseconds between presents, or 0 for no waiting. The interval values are flags and
// not counts, so 4 means three refreshes and 8 means four.
int64_t PresentWaitPeriod(const D3DPRESENT_PARAMETERS& Parameters)
{
    int64_t Refreshes = 0;
    switch (Parameters.PresentationInterval)
    {
    case D3DPRESENT_INTERVAL_DEFAULT:
    case D3DPRESENT_INTERVAL_ONE: Refreshes = 1; break;
    case 2: Refreshes = 2; break; // TWO
    case 4: Refreshes = 3; break; // THREE
    case 8: Refreshes = 4; break; // FOUR
    default: return 0;            // IMMEDIATE and anything unknown
    }
    // A windowed device ignores the requested rate and uses 60, as does a full-screen one that
    // leaves it at 0. This also keeps the division below from a zero rate.
    const UINT Rate = !Parameters.Windowed && Parameters.FullScreen_RefreshRateInHz > 0
                          ? Parameters.FullScreen_RefreshRateInHz
                          : 60u;
    // Dividing first keeps longer intervals exact multiples of one period: at 60 Hz one refresh is
    // 16,666,666 and two are 33,333,332.
    return Refreshes * (1'000'000'000 / int64_t(Rate));
}

// The pointer leads into Formats, so it is valid only while that list is unchanged.
const FFormatSupport* FAdapterProfile::FindFormat(D3DFORMAT Format) const
{
    for (const FFormatSupport& Entry : Formats)
        if (Entry.Format == Format)
            return &Entry;
    return nullptr;
}

// Builds a fixed description without asking a GPU. The answers of FDirect3D follow from it, so a
// change here alters which modes, formats and features a program believes it has.
FAdapterProfile MakeDefaultAdapterProfile()
{
    FAdapterProfile P;
    static constexpr uint32_t Sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864}, {1280, 720},
                                            {1280, 800},  {1280, 1024}, {1366, 768},  {1440, 900}, {1600, 900},
                                            {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}};
    // With D3DFMT_X8R8G8B8 as the format of each mode, asking this profile for modes of another
    // format finds none.
    for (const auto& Size : Sizes)
        P.Modes.push_back({Size[0], Size[1], 60, D3DFMT_X8R8G8B8});
    D3DCAPS9& C = P.Caps;
    C.DeviceType = D3DDEVTYPE_HAL;
    C.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANCALIBRATEGAMMA | D3DCAPS2_DYNAMICTEXTURES |
              D3DCAPS2_CANAUTOGENMIPMAP;
    C.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    C.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION;
    C.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                          D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND |
                          D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    C.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                   D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    C.ZCmpCaps = C.AlphaCmpCaps = 0xFF;
    C.SrcBlendCaps = C.DestBlendCaps = 0x3FFF;
    C.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP |
                    D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    C.TextureFilterCaps = C.CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    C.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    C.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
    // FDevice receives these caps and CreateTexture enforces the two sizes, so they are a working
    // limit as well as an answer.
    C.MaxTextureWidth = C.MaxTextureHeight = 4096;
    C.MaxTextureRepeat = 8192;
    C.MaxTextureAspectRatio = 4096;
    C.MaxAnisotropy = 16;
    C.MaxVertexW = 1e10f;
    C.StencilCaps = 0x1FF;
    C.FVFCaps = 8;
    C.TextureOpCaps = 0x03FFFFFF;
    C.MaxTextureBlendStages = 8;
    C.MaxSimultaneousTextures = 8;
    C.MaxActiveLights = 8;
    // Must not exceed the six entries of ClipPlanes in FDeviceState; NumSimultaneousRTs is tied to
    // its four RenderTargets in the same way.
    C.MaxUserClipPlanes = 6;
    C.MaxPointSize = 64.0f;
    C.MaxPrimitiveCount = 0x7FFFFFFF;
    C.MaxVertexIndex = 0x00FFFFFF;
    C.MaxStreams = 16;
    C.MaxStreamStride = 255;
    C.VertexShaderVersion = D3DVS_VERSION(3, 0);
    // The same constant sizes the register array in FDeviceState, so the reported count and the
    // storage change together.
    C.MaxVertexShaderConst = VertexFloatConstantCount;
    C.PixelShaderVersion = D3DPS_VERSION(3, 0);
    C.PixelShader1xMaxValue = 65504.0f;
    C.NumberOfAdaptersInGroup = 1;
    C.DeclTypes = 0x3FF;
    C.NumSimultaneousRTs = 4;
    C.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    C.VS20Caps = {1, 24, 32, 4};
    C.PS20Caps = {0x1F, 24, 32, 4, 512};
    C.MaxVShaderInstructionsExecuted = C.MaxPShaderInstructionsExecuted = 65535;
    C.MaxVertexShader30InstructionSlots = C.MaxPixelShader30InstructionSlots = 32768;

    const DWORD Filter = D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_WRAPANDMIP;
    const DWORD Colour = D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC | Filter |
                         D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE;
    // Compared with Colour, this adds vertex textures but leaves out sRGB and automatic mip
    // generation, so asking for the latter on one of these formats gives D3DOK_NOAUTOGEN.
    const DWORD Float = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | Filter | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                        D3DUSAGE_QUERY_VERTEXTEXTURE;
    auto Add = [&](D3DFORMAT Format, DWORD Usage, bool Cube = true)
    { P.Formats.push_back({Format, Usage, Cube ? Usage : 0, Usage, true, Cube, true}); };
    for (D3DFORMAT F : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                        D3DFMT_A4R4G4B4, D3DFMT_A2R10G10B10})
        Add(F, Colour);
    for (D3DFORMAT F : {D3DFMT_A16B16G16R16, D3DFMT_G16R16, D3DFMT_A16B16G16R16F, D3DFMT_G16R16F, D3DFMT_R16F,
                        D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F})
        Add(F, Float);
    for (D3DFORMAT F : {D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16, D3DFMT_V8U8, D3DFMT_Q8W8V8U8, D3DFMT_DXT1,
                        D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
        Add(F, D3DUSAGE_DYNAMIC | Filter);
    // These depth formats can also be made as textures and sampled. The next group exists as
    // surfaces only, and neither group has cube support.
    for (D3DFORMAT F : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_DF16, D3DFMT_DF24})
        P.Formats.push_back({F, D3DUSAGE_DEPTHSTENCIL | Filter, 0, D3DUSAGE_DEPTHSTENCIL, true, false, true});
    for (D3DFORMAT F : {D3DFMT_D32, D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8})
        P.Formats.push_back({F, 0, 0, D3DUSAGE_DEPTHSTENCIL, false, false, true});
    P.Formats.push_back({D3DFMT_NULL, D3DUSAGE_RENDERTARGET, 0, D3DUSAGE_RENDERTARGET, true, false, true});
    return P;
}

FAdapterProfile OpenGLAdapterProfile(); // OpenGLProbe.cpp

// A profile set by hand comes first. The inner braces release the mutex before GetGraphicsBackend
// locks it again; holding it across that call would deadlock.
FAdapterProfile GetAdapterProfile()
{
    {
        std::lock_guard<std::mutex> Lock(GChoiceMutex);
        if (GProfile)
            return *GProfile;
    }
    if (GetGraphicsBackend() == EGraphicsBackend::OpenGL)
        return OpenGLAdapterProfile();
    return MakeDefaultAdapterProfile();
}

void SetAdapterProfile(const FAdapterProfile& Profile)
{
    std::lock_guard<std::mutex> Lock(GChoiceMutex);
    GProfile = Profile;
}

void ClearAdapterProfile()
{
    std::lock_guard<std::mutex> Lock(GChoiceMutex);
    GProfile.reset();
}

// Returns null for another SDK version or for a profile without formats. The backend kind is read
// here and kept by the object, so devices it makes later use that kind.
IDirect3D9* Direct3DCreate9(UINT SdkVersion)
{
    if (SdkVersion != D3D_SDK_VERSION)
        return nullptr;
    const EGraphicsBackend Kind = GetGraphicsBackend();
    FAdapterProfile Profile = GetAdapterProfile();
    if (Profile.Formats.empty())
    {
        // The OpenGL backend found no context to describe: there is no Direct3D.
        static bool Logged = false;
        if (!Logged)
            std::fprintf(stderr, "Direct3D: no OpenGL context could be made (neither a window nor EGL)\n");
        Logged = true;
        return nullptr;
    }
    return new FDirect3D(Kind, std::move(Profile));
}

// --- The Direct3D object ---------------------------------------------------------

HRESULT FDirect3D::QueryInterface(REFIID Id, void** Out)
{
    if (!Out)
        return E_POINTER;
    if (Id == IID_IUnknown || Id == IID_IDirect3D9)
    {
        // COM requires a reference for the pointer handed out. On an unknown interface *Out is set
        // to null and the count stays as it was.
        AddRef();
        *Out = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
}

uint32_t FDirect3D::Release()
{
    // The count is kept in a local because the object, and Refs with it, is gone after the delete.
    const uint32_t Left = --Refs;
    if (Left == 0)
        delete this;
    return Left;
}

HRESULT FDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* Out)
{
    if (Adapter != 0 || !Out)
        return D3DERR_INVALIDCALL;
    *Out = D3DADAPTER_IDENTIFIER9();
    CopyText(Out->Driver, sizeof(Out->Driver), Profile.Driver);
    CopyText(Out->Description, sizeof(Out->Description), Profile.Description);
    CopyText(Out->DeviceName, sizeof(Out->DeviceName), Profile.DeviceName);
    // The 64-bit version is split into halves: 0x0000000600000002 gives HighPart 6 and LowPart 2.
    Out->DriverVersion.LowPart = uint32_t(Profile.DriverVersion);
    Out->DriverVersion.HighPart = int32_t(Profile.DriverVersion >> 32);
    Out->VendorId = Profile.VendorId;
    Out->DeviceId = Profile.DeviceId;
    Out->SubSysId = Profile.SubSysId;
    Out->Revision = Profile.Revision;
    return D3D_OK;
}

UINT FDirect3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format)
{
    if (Adapter != 0)
        return 0;
    return UINT(std::count_if(Profile.Modes.begin(), Profile.Modes.end(),
                              [Format](const D3DDISPLAYMODE& M) { return M.Format == Format; }));
}

HRESULT FDirect3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* Out)
{
    if (Adapter != 0 || !Out)
        return D3DERR_INVALIDCALL;
    UINT Seen = 0;
    // Mode counts only entries of the requested format, because Seen advances only after the
    // format matches. Valid indices run from 0 to one below GetAdapterModeCount; from there on the
    // call fails, which ends an enumeration.
    for (const D3DDISPLAYMODE& M : Profile.Modes)
        if (M.Format == Format && Seen++ == Mode)
        {
            *Out = M;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT FDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* Out)
{
    if (Adapter != 0 || !Out)
        return D3DERR_INVALIDCALL;
    *Out = Profile.DesktopMode;
    return D3D_OK;
}

HRESULT FDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                                   BOOL)
{
    if (Adapter != 0 || Type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if (AdapterFormat != D3DFMT_X8R8G8B8 && AdapterFormat != D3DFMT_R5G6B5 && AdapterFormat != D3DFMT_X1R5G5B5)
        return D3DERR_NOTAVAILABLE;
    // D3DFMT_UNKNOWN is let through without a lookup. Other back buffer formats must be in the
    // profile, and the answer is the same for windowed and full-screen use.
    if (BackBufferFormat != D3DFMT_UNKNOWN && !Profile.FindFormat(BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT FDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT, DWORD Usage,
                                     D3DRESOURCETYPE ResourceType, D3DFORMAT CheckFormat)
{
    if (Adapter != 0 || Type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const FFormatSupport* Support = Profile.FindFormat(CheckFormat);
    if (!Support)
        return D3DERR_NOTAVAILABLE;
    bool Exists = false;
    DWORD Supported = 0;
    // A format can exist as one kind of resource and not another: in the default profile
    // D3DFMT_D24S8 works as a texture or surface but not as a cube.
    switch (ResourceType)
    {
    case D3DRTYPE_TEXTURE: Exists = Support->Texture, Supported = Support->TextureUsage; break;
    case D3DRTYPE_CUBETEXTURE: Exists = Support->Cube, Supported = Support->CubeUsage; break;
    case D3DRTYPE_SURFACE: Exists = Support->Surface, Supported = Support->SurfaceUsage; break;
    default: return D3DERR_NOTAVAILABLE;
    }
    if (!Exists)
        return D3DERR_NOTAVAILABLE;
    const DWORD Missing = Usage & ~Supported;
    // Missing mip generation alone is still a success, with its own code. In the default profile
    // D3DFMT_DXT1 with D3DUSAGE_AUTOGENMIPMAP gives D3DOK_NOAUTOGEN; adding D3DUSAGE_RENDERTARGET
    // makes it D3DERR_NOTAVAILABLE.
    if (Missing == D3DUSAGE_AUTOGENMIPMAP)
        return D3DOK_NOAUTOGEN;
    return Missing ? D3DERR_NOTAVAILABLE : D3D_OK;
}

HRESULT FDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                              D3DMULTISAMPLE_TYPE MultiSample, DWORD* Qualities)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    // One quality level is reported even when the sample type is then refused. Only
    // D3DMULTISAMPLE_NONE passes, matching the surfaces the device makes.
    if (Qualities)
        *Qualities = 1;
    return MultiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT RenderTargetFormat,
                                          D3DFORMAT DepthStencilFormat)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    // No pair is singled out: a depth format matches any render target format as long as the
    // profile lists both.
    const FFormatInfo* Depth = FindFormatInfo(DepthStencilFormat);
    if (!Depth || !Depth->Depth || !Profile.FindFormat(RenderTargetFormat) || !Profile.FindFormat(DepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT FDirect3D::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE, D3DFORMAT Source, D3DFORMAT Target)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    const FFormatInfo* From = FindFormatInfo(Source);
    const FFormatInfo* To = FindFormatInfo(Target);
    // Asks for colour formats on both sides, the same condition FDevice::StretchRect sets for
    // copies that involve no depth.
    return From && To && From->Colour && To->Colour ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE Type, D3DCAPS9* Out)
{
    if (Adapter != 0 || !Out)
        return D3DERR_INVALIDCALL;
    if (Type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    *Out = Profile.Caps;
    return D3D_OK;
}

HRESULT FDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE Type, HWND FocusWindow, DWORD BehaviorFlags,
                                D3DPRESENT_PARAMETERS* Parameters, IDirect3DDevice9** Out)
{
    if (!Out || !Parameters || Adapter != 0)
        return D3DERR_INVALIDCALL;
    *Out = nullptr;
    if (Type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if (!Parameters->Windowed && FormatBits(Parameters->BackBufferFormat) == 0)
        return D3DERR_INVALIDCALL;
    std::unique_ptr<FDeviceBackend> Backend =
        Kind == EGraphicsBackend::OpenGL ? MakeOpenGLBackend() : MakeRecordingBackend();
    D3DDEVICE_CREATION_PARAMETERS Creation{Adapter, Type, FocusWindow, BehaviorFlags};
    // The device takes ownership of the backend and gets the caps GetDeviceCaps reports, so what a
    // program was told and what the device enforces agree.
    auto* Device = new FDevice(this, Kind, std::move(Backend), Creation, Profile.Caps);
    std::string Error;
    const HRESULT Result = Device->Initialize(*Parameters, Error);
    if (Failed(Result))
    {
        std::fprintf(stderr, "Direct3D: the device could not be made: %s\n", Error.c_str());
        // The device is reference counted, so a failed one is given up through Release; *Out is
        // still null from above. On success the device's own present parameters are written back
        // for the caller to read.
        Device->Release();
        return Result;
    }
    *Parameters = Device->GetPresentParameters();
    *Out = Device;
    return D3D_OK;
}

} // namespace plat::d3d9
