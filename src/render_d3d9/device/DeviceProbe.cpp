// The device object: construction, registration with its configuration,
// the hardware probe, the video-memory queries and the console commands.

#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/device/WordBoolProperty.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "core/StringFormat.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/CoreStartup.h"
#include "platform/d3d9/Backend.h"
#include "platform/ddraw/DirectDraw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace plat::d3d9;

// Gathers what the renderer has to know about the hardware before a mode can be set, and ties the
// device class to the object system and its settings. Init runs the probe, which makes the
// Direct3D object, lists the adapters and turns the capabilities of the chosen one into GD3DCaps
// and the flag members that the mode set reads later. The registration tables bind configuration
// names to member offsets, and the property class has to be registered before the device class
// that uses it. The remaining methods load renderer content, estimate video memory for a detail
// level and answer console commands, some of which read the mode list left by the last mode set.
D3DCAPS9 GD3DCaps;
char16_t GVideoCardName[1024] = u"No Video";
float GNearClipDistance = 2.0f;
// Keeps the starting distance, because the NEARCLIP command overwrites GNearClipDistance.
const float GStartupNearClipDistance = 2.0f;
// Laid out for row vectors, with the translation in the last row: x and y become 0.5 * v + 0.5, so
// -1 maps to 0 and 1 maps to 1, while z passes through unchanged. Y is not flipped here.
const float GScaleBiasMatrix[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
int32_t GShadowMapWidth = 0;
int32_t GShadowMapHeight = 0;
double GLastHudRefreshTime = 0.0;

namespace
{
constexpr DWORD VendorNvidia = 0x10DE;
constexpr DWORD VendorAti = 0x1002;
constexpr int32_t ScratchReserve = 0x80000;

void Log(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FLogOutput::WriteEventFormattedV(GLogOutput, FName(u"Init"), Format, Args);
    va_end(Args);
}

// Copies at most Capacity - 1 characters and then terminates, so Capacity must be at least 1. The
// cast through uint8_t keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9 and
// not 0xFFE9.
void WidenInto(char16_t* Out, size_t Capacity, const char* Text)
{
    size_t I = 0;
    for (; Text[I] && I + 1 < Capacity; ++I)
        Out[I] = char16_t(uint8_t(Text[I]));
    Out[I] = 0;
}

// Asks on behalf of a hardware device on an X8R8G8B8 display, whatever the desktop runs in. Any
// result other than D3D_OK counts as unsupported.
bool SupportsFormat(IDirect3D9* D3D, int32_t Adapter, DWORD Usage, D3DRESOURCETYPE Type, D3DFORMAT Format)
{
    return D3D->CheckDeviceFormat(UINT(Adapter), D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, Usage, Type, Format) == D3D_OK;
}
} // namespace

// The case labels are D3DFORMAT values. Block-compressed formats give their average: a 4x4 block
// takes 8 bytes in DXT1, so 4 bits a pixel, and 16 bytes in the others, so 8. An unlisted format
// gives 0, which keeps it from matching a requested depth of 16 or 32.
int32_t D3DFormatBits(D3DFORMAT Format)
{
    switch (uint32_t(Format))
    {
    case 20: return 24;
    case 21:
    case 22:
    case 62:
    case 63:
    case 64:
    case 71:
    case 75:
    case 77:
    case 79:
    case 112:
    case 114: return 32;
    case 23:
    case 24:
    case 25:
    case 26:
    case 29:
    case 30:
    case 40:
    case 51:
    case 60:
    case 61:
    case 70:
    case 73:
    case 80: return 16;
    case 27:
    case 28:
    case 41:
    case 50:
    case 52: return 8;
    case 36:
    case 113: return 64;
    case 116: return 128;
    default: break;
    }
    if (Format == D3DFMT_YUY2 || Format == D3DFMT_UYVY)
        return 16;
    if (Format == D3DFMT_DXT2 || Format == D3DFMT_DXT3 || Format == D3DFMT_DXT4 || Format == D3DFMT_DXT5)
        return 8;
    if (Format == D3DFMT_DXT1)
        return 4;
    return 0;
}

// ---------------------------------------------------------------------------
// Construction and registration.

MG_IMPLEMENT_CLASS(UD3DRenderDevice)
MG_IMPLEMENT_CLASS(UWordBoolProperty)

int32_t UWordBoolProperty::LinkValueOffset(FSerializer&, UProperty*)
{
    // The flag owns a whole 32-bit word and is true in bit 0, instead of sharing a word with other
    // flags. That is what lets this property sit on the device's int32_t members.
    Mask = 1;
    return LinkAtAlignment(int32_t(sizeof(uint32_t)), int32_t(alignof(uint32_t)));
}

UD3DRenderDevice::UD3DRenderDevice()
{
    // Zeroes the identifier, so its description is an empty string if the probe finds no adapter
    // to copy from.
    AdapterIdentifier = D3DADAPTER_IDENTIFIER9();
}

// ProbeHardware also returns true when no Direct3D object could be made, so a result of 1 does not
// prove that there is one; Direct3D itself has to be tested.
int32_t UD3DRenderDevice::Init()
{
    InstallScreenDeviceLink();
    return ProbeHardware() ? 1 : 0;
}

// ShutdownDevice merely passes its viewport on to FlushCachedResources, which ignores it, so null
// will do here. After an earlier shutdown both pointers are null and nothing is repeated.
UD3DRenderDevice::~UD3DRenderDevice()
{
    // A device the engine did not shut down still owns Direct3D objects.
    if (Direct3DDevice || Direct3D)
        ShutdownDevice(nullptr);
}

namespace
{
// Turns a member pointer into a byte offset measured on the defaults object and declares a
// configurable property there. TProperty has to fit the member's storage, because the offset
// carries no type of its own.
template <class TProperty, class TMember>
void DeviceConfig(UClass* Class, UObject* Defaults, const char16_t* Name, TMember UD3DRenderDevice::*Member)
{
    DeclareProperty<TProperty>(Class, Name, NativeMemberOffset(Defaults, Member), PropConfig, FName(u"Options"));
}

void StaticConstructD3DRenderDevice(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    struct FBoolRow
    {
        const char16_t* Name;
        int32_t UD3DRenderDevice::*Member;
    };
    static const FBoolRow Bools[] = {
        {u"UsePrecaching", &UD3DRenderDevice::UsePrecaching},
        {u"UseTrilinear", &UD3DRenderDevice::UseTrilinear},
        {u"UseVSync", &UD3DRenderDevice::UseVSync},
        {u"UseTripleBuffering", &UD3DRenderDevice::UseTripleBuffering},
        {u"UseCubemaps", &UD3DRenderDevice::UseCubemaps},
        {u"ReduceMouseLag", &UD3DRenderDevice::ReduceMouseLag},
        {u"UseNPatches", &UD3DRenderDevice::UseNPatches},
        {u"CheckForOverflow", &UD3DRenderDevice::CheckForOverflow},
        {u"UseZPrepass", &UD3DRenderDevice::UseZPrepass},
        {u"UseNVPerfHUD", &UD3DRenderDevice::UseNVPerfHUD},
        {u"UseFullHDR", &UD3DRenderDevice::UseFullHDR},
        {u"UseDOF", &UD3DRenderDevice::UseDOF},
        {u"UseLetterboxing", &UD3DRenderDevice::UseLetterboxing},
        {u"HighDetailTransparency", &UD3DRenderDevice::HighDetailTransparency},
        {u"FullLighting", &UD3DRenderDevice::FullLighting},
        {u"RenderLightBeams", &UD3DRenderDevice::RenderLightBeams},
        {u"UseAntiAliasing", &UD3DRenderDevice::UseAntiAliasing},
    };
    for (const FBoolRow& Row : Bools)
        DeviceConfig<UWordBoolProperty>(Class, Defaults, Row.Name, Row.Member);
    // The row type is shared with the flags because both kinds are int32_t members; the property
    // class given to DeviceConfig is what tells them apart.
    static const FBoolRow Ints[] = {
        {u"AdapterNumber", &UD3DRenderDevice::AdapterNumber},
        {u"DesiredRefreshRate", &UD3DRenderDevice::DesiredRefreshRate},
        {u"LevelOfAnisotropy", &UD3DRenderDevice::LevelOfAnisotropy},
        {u"ParticleDetails", &UD3DRenderDevice::ParticleDetails},
        {u"TagDetails", &UD3DRenderDevice::TagDetails},
        {u"ViewRange", &UD3DRenderDevice::ViewRange},
        {u"LightingRange", &UD3DRenderDevice::LightingRange},
        {u"ShadowQuality", &UD3DRenderDevice::ShadowQuality},
        {u"ShadowResolution", &UD3DRenderDevice::ShadowResolution},
    };
    for (const FBoolRow& Row : Ints)
        DeviceConfig<UIntProperty>(Class, Defaults, Row.Name, Row.Member);
    DeviceConfig<UFloatProperty>(Class, Defaults, u"DefaultTexMipBias", &UD3DRenderDevice::DefaultTexMipBias);
}

const FNativeClassRow D3DDrvPropertyRows[] = {
    NativeClassRow<UWordBoolProperty>(0),
};

const FNativeClassRow D3DDrvRecords[] = {
    NativeClassRow<UD3DRenderDevice>(0x4, &StaticConstructD3DRenderDevice, u"System"),
};
} // namespace

void RegisterD3DDrvPropertyClasses()
{
    RegisterNativeClassRows(FName(u"D3DDrv"), D3DDrvPropertyRows);
}

// Hands out the table without registering it. The array has static storage, so the pointer stays
// valid and the caller has nothing to free.
const FNativeClassRow* GetD3DDrvNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(D3DDrvRecords) / sizeof(D3DDrvRecords[0]));
    return D3DDrvRecords;
}

// The order matters: constructing the device class declares UWordBoolProperty properties, so that
// class has to be registered first.
void RegisterD3DDrvClassesAlone()
{
    RegisterD3DDrvPropertyClasses();
    RegisterNativeClassRows(FName(u"D3DDrv"), D3DDrvRecords);
}

// ---------------------------------------------------------------------------
// The probe.

bool UD3DRenderDevice::ProbeHardware()
{
    if (CheckForOverflow)
    {
        ScratchBlock.clear();
        ScratchBlock.resize(ScratchReserve);
    }
    // ApplyDisplayMode takes this depth for a windowed mode when the desktop is not 32-bit.
    DesktopBitsPerPixel = D3DFormatBits(GetAdapterProfile().DesktopMode.Format);
    // Skipped when both objects exist, so a probe on a running device keeps its adapter list. With
    // just the Direct3D object present, the adapters are listed again but no second object is
    // made.
    if (!Direct3D || !Direct3DDevice)
    {
        if (!Direct3D)
        {
            // The backend the Direct3D object speaks to: the switch
            // "-GRAPHICS=" over the setting, else the one in use.
            const char16_t* Setting =
                GSettingsStore ? GSettingsStore->ReadText(u"D3DDrv.D3DRenderDevice", u"GraphicsBackend") : nullptr;
            SetGraphicsBackend(ParseGraphicsBackend(Setting, GetCommandLineText(), GetGraphicsBackend()));
            Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        }
        if (!Direct3D)
        {
            // Without a Direct3D object nothing below can be asked: the
            // device stays missing, which every mode set and frame tests.
            Log(u"D3D9: no Direct3D object; the render device stays without a device");
            return true;
        }
        // Emptied first so that a repeated probe adds no duplicates. The position in this list
        // equals the Direct3D adapter ordinal, which AdapterIndex relies on below.
        Adapters.clear();
        const UINT Count = Direct3D->GetAdapterCount();
        for (UINT I = 0; I < Count; ++I)
        {
            D3DADAPTER_IDENTIFIER9 Identifier;

            Direct3D->GetAdapterIdentifier(I, 0, &Identifier);
            Adapters.push_back(Identifier);
        }
    }
    // A configured number outside the list falls back to adapter 0: with two adapters, 0 and 1 are
    // kept, while -1 and 2 become 0. The setting itself is left as it was.
    AdapterIndex = (AdapterNumber >= 0 && AdapterNumber < int32_t(Adapters.size())) ? AdapterNumber : 0;
    // Zeroed before the query, so a failed call does not leave the capabilities of an earlier
    // probe in place.
    GD3DCaps = D3DCAPS9();
    Direct3D->GetDeviceCaps(UINT(AdapterIndex), D3DDEVTYPE_HAL, &GD3DCaps);

    // The user's wish stays in UseCubemaps and the usable result goes to a member of its own, so
    // the setting survives a card without cubemaps.
    CubemapsUsable = (GD3DCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ? UseCubemaps : 0;
    MipCubeMaps = (GD3DCaps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? 1 : 0;
    FirstColoredMip = 0xFFFF;
    HudRefreshRequested = 0;
    // Either mip filter is enough for mipmapping. With point filtering alone, UseTrilinear itself
    // is cleared, and the mode set then picks D3DTEXF_POINT; without either one it picks
    // D3DTEXF_NONE.
    if (GD3DCaps.TextureFilterCaps & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR))
    {
        MipMapping = 1;
        if (!(GD3DCaps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR))
            UseTrilinear = 0;
    }
    else
        MipMapping = 0;

    // AdapterIndex is 0 when the list is empty, so this test fails just in that case and the
    // identifier keeps its previous contents.
    if (AdapterIndex < int32_t(Adapters.size()))
        AdapterIdentifier = Adapters[size_t(AdapterIndex)];
    char16_t Text[512];
    WidenInto(Text, 512, AdapterIdentifier.Description);
    Description = FString(Text);
    char Card[1100];
    // The low word of LowPart is the last of the four parts of the driver version: a LowPart of
    // 0x000A1234 prints as 4660.
    std::snprintf(Card, sizeof(Card), "%s (%i)", AdapterIdentifier.Description,
                  int32_t(AdapterIdentifier.DriverVersion.LowPart & 0xFFFF));
    WidenInto(GVideoCardName, 1024, Card);

    DefaultAddressMode = 3;
    const DWORD Vendor = AdapterIdentifier.VendorId;
    // The switch turns off this block of per-card adjustments and nothing else; IsNvidiaAdapter
    // and the flags derived from it below still go by the vendor id.
    if (!HasCommandSwitch(u"nodeviceid", GetCommandLineText()) && Vendor == VendorNvidia &&
        AdapterIdentifier.DeviceId != 0x10)
    {
        if (GD3DCaps.MaxSimultaneousTextures == 2)
            GD3DCaps.MaxTextureBlendStages = 3;
        DefaultAddressMode = 1;
        const DWORD Id = AdapterIdentifier.DeviceId;
        // On these four device ids mipmapped cubemaps are turned off even if the capabilities
        // report them.
        if (Id == 0x150 || Id == 0x151 || Id == 0x152 || Id == 0x153)
            MipCubeMaps = 0;
    }
    // A card reporting 8 stages is treated as having 6. SetCapabilityLevel applies the same
    // ceiling, and the mode set loops over this many stages.
    if (GD3DCaps.MaxTextureBlendStages > 6)
        GD3DCaps.MaxTextureBlendStages = 6;

    IDirect3D9* D3D = Direct3D;
    const int32_t A = AdapterIndex;
    // Asked for further down only when DF16 is the choice, so this stays 0 on an adapter that
    // takes D24S8.
    HasDF24 = 0;
    // Tries the shadow formats in order of preference: a depth texture in D24S8, then one in DF16,
    // then a colour render target in R32F, and R16F when every query has said no.
    // UsesDepthTextureShadows records which of the two families was taken, so it has to change
    // together with ShadowFormat.
    if (SupportsFormat(D3D, A, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8))
    {
        ShadowFormat = D3DFMT_D24S8;
        ShadowDepthIsD24S8 = 1;
        ShadowFormatIs24Bit = 1;
        UsesDepthTextureShadows = 1;
    }
    else if (SupportsFormat(D3D, A, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF16))
    {
        ShadowFormat = D3DFMT_DF16;
        ShadowDepthIsD24S8 = 0;
        ShadowFormatIs24Bit = 0;
        UsesDepthTextureShadows = 1;
        HasDF24 = SupportsFormat(D3D, A, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF24) ? 1 : 0;
    }
    else
    {
        ShadowDepthIsD24S8 = 0;
        if (SupportsFormat(D3D, A, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F))
        {
            ShadowFormat = D3DFMT_R32F;
            // Also set for R32F, so the flag separates the finer formats from the 16-bit ones and
            // does not promise exactly 24 bits.
            ShadowFormatIs24Bit = 1;
        }
        else
        {
            ShadowFormat = D3DFMT_R16F;
            ShadowFormatIs24Bit = 0;
        }
        UsesDepthTextureShadows = 0;
    }
    IsNvidiaAdapter = Vendor == VendorNvidia ? 1 : 0;
    // The && binds tighter than the ?:, so both conditions decide the value, and the format query
    // is not sent for other vendors. R2VB below is asked of every vendor.
    HasDepthBoundsTest = IsNvidiaAdapter && SupportsFormat(D3D, A, 0, D3DRTYPE_SURFACE, D3DFMT_NVDB) ? 1 : 0;
    HasHardwareShadowMaps = UsesDepthTextureShadows && IsNvidiaAdapter ? 1 : 0;
    HasR2VB = SupportsFormat(D3D, A, 0, D3DRTYPE_SURFACE, D3DFMT_R2VB) ? 1 : 0;
    Log(u"D3D9: adapter \"%s\" (vendor 0x%04x, device 0x%04x) on the %s backend", Text, unsigned(Vendor),
        unsigned(AdapterIdentifier.DeviceId),
        GetGraphicsBackend() == EGraphicsBackend::OpenGL ? u"OpenGL" : u"recording");
    (void)VendorAti;
    return true;
}

// A class that is not found skips the loads that need it, while the two package loads run
// regardless. Results other than the EMP texture are dropped.
void UD3DRenderDevice::LoadRendererContent()
{
    UObject::LoadPackageByName(nullptr, u"LightVolume_SM.usx", LOAD_RootExports);
    UClass* Lighting = Cast<UClass>(
        UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"Engine.UmbrallLightingMaterial", true));
    UClass* Texture =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"Engine.Texture", true));
    if (Lighting)
        UObject::LoadObjectByPath(Lighting, nullptr, u"DefaultUmbrallLightingMaterial", nullptr, LOAD_Quiet | 0x2);
    if (Texture)
        UObject::LoadObjectByPath(Texture, nullptr, u"EMFInvDarkBlue", nullptr, LOAD_Quiet | 0x2);
    UObject::LoadPackageByName(nullptr, u"EMPCurves.crv", LOAD_RootExports);
    // The animated EMP texture (its package loaded when it is not yet) stays
    // in memory whatever collects garbage.
    if (Texture)
        if (UObject* Emp = UObject::LoadObjectByPath(Texture, nullptr, u"SFX_txt.EMP.FX_EMP_anim01_D", nullptr,
                                                     LOAD_Quiet | 0x2))
            Emp->SetFlags(OF_Native);
}

// Takes the smaller of the texture and local memory totals and rounds it up to a power of two in
// megabytes. Totals of 248 MB and 496 MB give 248 and then 256. If DirectDraw or the local query
// fails, the answer is 512.
uint32_t UD3DRenderDevice::QueryVideoMemoryMB()
{
    using namespace plat::ddraw;
    IDirectDraw7* Draw = nullptr;
    if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&Draw), IID_IDirectDraw7, nullptr) != DD_OK || !Draw)
        return 512;
    DDSCAPS2 Caps;
    Caps.dwCaps = DDSCAPS_TEXTURE;
    DWORD TextureTotal = 0, LocalTotal = 0;
    Draw->GetAvailableVidMem(&Caps, &TextureTotal, nullptr);
    Caps.dwCaps = DDSCAPS_LOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
    const HRESULT Local = Draw->GetAvailableVidMem(&Caps, &LocalTotal, nullptr);
    // Released before the result is tested, so the early return below leaks nothing.
    Draw->Release();
    if (Local != DD_OK)
        return 512;
    // A total of zero means no answer and becomes the largest value, so it drops out of the
    // minimum. If both are zero, 0x20000000 bytes stand in, which is 512 MB.
    uint32_t A = TextureTotal ? uint32_t(TextureTotal) : 0xFFFFFFFFu;
    uint32_t B = LocalTotal ? uint32_t(LocalTotal) : 0xFFFFFFFFu;
    uint32_t Amount = A < B ? A : B;
    if (Amount == 0xFFFFFFFFu)
        Amount = 0x20000000u;
    const uint32_t MB = Amount >> 20;
    uint32_t Result = 1;
    // Less than 1 MB gives 1. The largest possible amount is 4095 MB, which ends at 4096, so the
    // shift cannot overflow.
    while (Result < MB)
        Result <<= 1;
    return Result;
}

// The amount is already rounded up to a power of two, so 200 MB counts as 256 and gives 4, 100 MB
// gives 3, and 64 MB or less gives 2. A failed query reads as 512 and also gives 4.
int32_t UD3DRenderDevice::SuggestDetailLevel()
{
    const uint32_t MB = QueryVideoMemoryMB();
    return MB >= 256 ? 4 : MB >= 128 ? 3 : 2;
}

// ---------------------------------------------------------------------------
// Console commands.

bool UD3DRenderDevice::ExecCommand(const char16_t* Command, FLogOutput& Output)
{
    // Returns true for a recognised command even if its arguments are missing, and false when the
    // text is none of these commands.
    const char16_t* Cursor = Command;
    if (!Cursor)
        return false;
    if (TryConsumeCommand(u"DUMPRESOURCEHASH", Cursor))
    {
        // Walks every chain and writes nothing.
        int32_t Longest = 0, Records = 0;
        Resources.ChainStats(Longest, Records);
        return true;
    }
    if (TryConsumeCommand(u"FIRSTCOLOREDMIP", Cursor))
    {
        SkipBlanksAndComments(Cursor);
        // Without a number the level is 255. The flush then deletes the cached records not marked
        // Keep, so those made under the old value are not reused.
        FirstColoredMip = *Cursor ? ParseDecimalInt(Cursor) : 255;
        FlushCachedResources(nullptr);
        return true;
    }
    if (TryConsumeCommand(u"NEARCLIP", Cursor))
    {
        SkipBlanksAndComments(Cursor);
        // Without an argument the distance stays as it was. atof needs narrow text, so up to 63
        // characters are copied down, keeping the low byte of each.
        if (*Cursor)
        {
            char Narrow[64];
            size_t I = 0;
            for (; Cursor[I] && I + 1 < sizeof(Narrow); ++I)
                Narrow[I] = char(Cursor[I] & 0xFF);
            Narrow[I] = 0;
            GNearClipDistance = float(std::atof(Narrow));
        }
        return true;
    }
    if (TryConsumeCommand(u"SUPPORTEDRESOLUTION", Cursor))
    {
        uint32_t Width = 0, Height = 0;
        int32_t Bits = 0;
        int32_t Found = 0;
        // A missing parameter ends the chain and the answer is 0. The list holds the modes of the
        // one pixel format used by the last ApplyDisplayMode call, so other depths are not found,
        // and before the first call nothing is.
        if (ReadParamDword(u"WIDTH=", Cursor, Width) && ReadParamDword(u"HEIGHT=", Cursor, Height) &&
            ReadParamInt(u"BITDEPTH=", Cursor, Bits))
            for (const D3DDISPLAYMODE& Mode : DisplayModes)
                if (Mode.Width == Width && Mode.Height == Height && D3DFormatBits(Mode.Format) == Bits)
                {
                    Found = 1;
                    break;
                }
        FLogOutput::WriteFormatted(&Output, u"%u", unsigned(Found));
        return true;
    }
    return false;
}
