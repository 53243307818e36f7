/*
 * Turns the numeric side of Direct3D 9 into compile-time C++: enumerations with a fixed width,
 * constants, and plain records whose members start at defined values. Composite numbers are packed
 * by small constexpr functions, for error codes, four-character formats, vertex-format size fields
 * and shader versions, and callers compare or mask the results. Requests travel to the device as
 * these codes and records, and answers come back as signed results or as filled records. The count
 * constants bound tables indexed by state number, so they depend on the enumerators they follow.
 * Values, field order and field widths form the binary contract with the runtime, so changing one
 * breaks calls without a compile error. The code holds no mutable state.
 */
#pragma once
// The names, numbers and records of the Direct3D 9 interface that the render
// device is written against: result codes, formats, render, sampler and
// texture-stage states, usages, pools, declarations and the records the
// device fills (capabilities, adapter identity, modes, present parameters).
// The interfaces themselves are in D3D9.h.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>

namespace plat::d3d9
{

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using D3DCOLOR = uint32_t;
using HWND = plat::HWND;
using RECT = plat::RECT;
using POINT = plat::POINT;

// The members occupy 4, 2, 2 and 8 bytes with no padding, which gives the 16-byte layout that
// interface identifiers have in memory.
struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};
using REFIID = const GUID&;
// Living in the same namespace as the struct lets argument-dependent lookup find this comparison
// from outside that namespace.
inline bool operator==(const GUID& A, const GUID& B)
{
    if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3)
        return false;
    // Reached when the first three members agree; identifiers from one family often differ in few
    // places, so all eight trailing bytes have to match too.
    for (int I = 0; I < 8; ++I)
        if (A.Data4[I] != B.Data4[I])
            return false;
    return true;
}

// Success is a range and not one value: S_FALSE (1) and D3DOK_NOAUTOGEN also pass, so a test
// against D3D_OK alone would reject calls that worked.
inline constexpr bool Succeeded(HRESULT Result)
{
    return Result >= 0;
}
// Exact complement of Succeeded. It relies on HRESULT being signed, because the error codes are
// recognised by their top bit, which makes them negative.
inline constexpr bool Failed(HRESULT Result)
{
    return Result < 0;
}

// --- Result codes ------------------------------------------------------------

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr HRESULT S_OK = 0;
// Positive, so Succeeded accepts it. A query's GetData uses it for a result that is not ready yet,
// so polling code has to compare with S_OK explicitly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT D3D_OK = 0;
// The literal is unsigned because it exceeds the int32_t range; the cast keeps the bit pattern and
// makes the value negative.
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);

// Puts a code in the low 16 bits under the Direct3D prefix. For D3DERR_INVALIDCALL, 2156 is 0x86C
// and the result is 0x8876086C. A code above 0xFFFF would spill into the prefix bits.
inline constexpr HRESULT MakeD3DError(uint32_t Code)
{
    return int32_t(0x88760000u | Code);
}
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeD3DError(2072);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = MakeD3DError(2073);
inline constexpr HRESULT D3DERR_TOOMANYOPERATIONS = MakeD3DError(2077);
inline constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = MakeD3DError(2081);
inline constexpr HRESULT D3DERR_NOTFOUND = MakeD3DError(2150);
inline constexpr HRESULT D3DERR_MOREDATA = MakeD3DError(2151);
// The device is lost and cannot be reset yet, so the caller waits and asks again;
// D3DERR_DEVICENOTRESET is the later answer that allows Reset.
inline constexpr HRESULT D3DERR_DEVICELOST = MakeD3DError(2152);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = MakeD3DError(2153);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3DError(2154);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3DError(380);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = MakeD3DError(2155);
inline constexpr HRESULT D3DERR_INVALIDCALL = MakeD3DError(2156);
inline constexpr HRESULT D3DERR_DRIVERINVALIDCALL = MakeD3DError(2157);
// Not a real fault: the resource is still in use by the GPU and the caller asked not to wait, as
// with D3DLOCK_DONOTWAIT. The call can be repeated later.
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeD3DError(540);
// Written out in full because MakeD3DError would set the top bit. With 0x0876 as the prefix the
// value stays positive and counts as success: the texture can be made, but without generated mip
// levels.
inline constexpr HRESULT D3DOK_NOAUTOGEN = int32_t(0x0876086Fu);

// Passed to Direct3DCreate9, which returns no interface when the number does not suit the
// installed runtime.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

// --- Formats -------------------------------------------------------------------

inline constexpr uint32_t MakeFourCC(char A, char B, char C, char D)
{
    // Each character goes through uint8_t first, so a negative char cannot sign-extend over the
    // other bytes. The first character lands in the lowest byte: 'D', 'X', 'T', '1' (0x44, 0x58,
    // 0x54, 0x31) give 0x31545844.
    return uint32_t(uint8_t(A)) | (uint32_t(uint8_t(B)) << 8) | (uint32_t(uint8_t(C)) << 16) |
           (uint32_t(uint8_t(D)) << 24);
}

// Two kinds of number share this type: small sequential codes and large four-character codes, so a
// format cannot index an array directly. Channel names run from the highest bits to the lowest,
// which means A8R8G8B8 lies in little-endian memory as blue, green, red, alpha.
enum D3DFORMAT : uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_V8U8 = 60,
    D3DFMT_L6V5U5 = 61,
    D3DFMT_X8L8V8U8 = 62,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_V16U16 = 64,
    D3DFMT_A2W10V10U10 = 67,
    // Differs from D3DFMT_D16 in that the CPU may lock it; ordinary depth formats keep a private
    // layout and refuse a lock.
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_L16 = 81,
    D3DFMT_D32F_LOCKABLE = 82,
    D3DFMT_D24FS8 = 83,
    D3DFMT_VERTEXDATA = 100,
    // Two bytes per index, against four for D3DFMT_INDEX32, so 16-bit indices reach vertex 65535
    // at most.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_Q16W16V16U16 = 110,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_CxV8U8 = 117,
    // The DXT formats store blocks of 4 by 4 texels, 8 bytes each for DXT1 and 16 for DXT2 to
    // DXT5. Sizes and pitches therefore have to be computed in blocks, rounding the width and
    // height up to a multiple of four.
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    // Same block layout as DXT3, but the colours are already multiplied by alpha; DXT4 stands in
    // the same relation to DXT5.
    D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // Two pixels share four bytes in this packed luma-chroma format and in YUY2; they differ in
    // byte order.
    D3DFMT_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
    D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
    // Vendor formats, reported by CheckDeviceFormat when the adapter has them.
    D3DFMT_DF16 = MakeFourCC('D', 'F', '1', '6'), // depth texture sampled as its depth
    D3DFMT_DF24 = MakeFourCC('D', 'F', '2', '4'),
    D3DFMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    D3DFMT_NVDB = MakeFourCC('N', 'V', 'D', 'B'), // the depth-bounds test
    D3DFMT_R2VB = MakeFourCC('R', '2', 'V', 'B'), // render to vertex buffer
    D3DFMT_NULL = MakeFourCC('N', 'U', 'L', 'L'), // a render target without colour storage
    D3DFMT_FORCE_DWORD = 0x7FFFFFFF,
};

// --- States --------------------------------------------------------------------

enum D3DRENDERSTATETYPE : uint32_t
{
    // Numbers are sparse, with gaps where no state is declared, so a loop over a range of them can
    // meet values that are not states.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // States travel as DWORDs, so this float is passed as its bit pattern: 1.0f goes in as
    // 0x3F800000. A numeric conversion to 1 would mean a tiny denormal. The fog end and density
    // states work the same way.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    // States for co-ordinate sets 1 to 7 follow directly as 129 to 135. Set 8 starts a separate
    // run at D3DRS_WRAP8, so one formula cannot cover both runs.
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    // A bit mask and not a switch: bit N turns on user clip plane N.
    D3DRS_CLIPPLANEENABLE = 152,
    // Normally a float's bit pattern; the R2VB constants below are sent through this same state as
    // commands.
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_DEBUGMONITORTOKEN = 165,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    // Write mask of render target 0. The masks of targets 1 to 3 are far away at 190 to 192, so
    // target N above zero is 189 + N while target 0 needs its own case.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_POSITIONDEGREE = 172,
    D3DRS_NORMALDEGREE = 173,
    D3DRS_SCISSORTESTENABLE = 174,
    // Takes a float's bit pattern, as does D3DRS_DEPTHBIAS.
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_MINTESSELLATIONLEVEL = 178,
    D3DRS_MAXTESSELLATIONLEVEL = 179,
    D3DRS_ADAPTIVETESS_X = 180,
    D3DRS_ADAPTIVETESS_Y = 181,
    D3DRS_ADAPTIVETESS_Z = 182,
    D3DRS_ADAPTIVETESS_W = 183,
    D3DRS_ENABLEADAPTIVETESSELLATION = 184,
    // While this is on, the CCW_ states govern counter-clockwise triangles and the ordinary
    // stencil states govern the clockwise ones. Culling has to be off for both windings to reach
    // the stencil test.
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    // There is no separate reference or mask for this side; both windings share D3DRS_STENCILREF
    // and the two stencil masks.
    D3DRS_CCW_STENCILFUNC = 189,
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_WRAP8 = 198,
    // While off, alpha is blended with the colour factors and operation, and the three ALPHA
    // states after it have no effect.
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// Leaves room beyond the highest state declared above, 209. An array of this size can be indexed
// by the state number itself, at the cost of unused slots.
inline constexpr uint32_t RenderStateCount = 256;

// The point-size values that switch the vendor's render-to-vertex-buffer path.
inline constexpr uint32_t R2VB_ENABLE = 0x70FF0001;
// Differs from the enable value in the lowest bit only. Read as floats, both are near 6.3e29, far
// beyond any usable point size, so they cannot be mistaken for one.
inline constexpr uint32_t R2VB_DISABLE = 0x70FF0000;

enum D3DSAMPLERSTATETYPE : uint32_t
{
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // A float's bit pattern, unlike the integer states around it.
    D3DSAMP_MIPMAPLODBIAS = 8,
    // Index of the most detailed level that may be used, so a larger number means a blurrier
    // texture and 0 allows the full size.
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
// One more than D3DSAMP_DMAPOFFSET (13), so the state number is the index. Numbering starts at 1,
// which leaves slot 0 unused.
inline constexpr uint32_t SamplerStateCount = 14;

// Samplers: 16 of the pixel shader, the displacement sampler, then four of
// the vertex shader.
inline constexpr DWORD D3DDMAPSAMPLER = 256;
// Vertex samplers are numbered from 257 and do not continue the pixel samplers' 0 to 15. Code that
// loops over samplers has to jump across the gap.
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER3 = 260;
inline constexpr uint32_t PixelSamplerCount = 16;
inline constexpr uint32_t VertexSamplerCount = 4;
// 16 + 1 + 4 = 21 slots. Sampler numbers reach 260, so they have to be remapped before indexing
// such a table; in the order described above, subtracting 240 takes 256 to 16 and 260 to 20.
inline constexpr uint32_t SamplerCount = PixelSamplerCount + 1 + VertexSamplerCount;

enum D3DTEXTURESTAGESTATETYPE : uint32_t
{
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // The four matrix entries, and the luminance scale and offset further down, are floats passed
    // as bit patterns.
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    // The low 16 bits choose the vertex co-ordinate set; the high bits can instead ask for
    // generated co-ordinates, so the value is not always a plain index.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// D3DTSS_CONSTANT (32) plus one. The numbering has holes, such as 12 to 21, so a table of this
// size contains slots that no state uses.
inline constexpr uint32_t TextureStageStateCount = 33;
// Fixed-function blending stages, which are fewer than the 16 samplers a pixel shader can read.
inline constexpr uint32_t TextureStageCount = 8;

enum D3DTEXTUREOP : uint32_t
{
    // As a colour operation this ends the cascade: the stage and those after it are skipped,
    // whatever they hold.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    // Adds the arguments and subtracts one half, so 0.75 and 0.5 give 0.75; the 2X form then
    // doubles the result.
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_DOTPRODUCT3 = 24,
    // This and D3DTOP_LERP take three inputs, so they also read COLORARG0 or ALPHAARG0, which the
    // two-argument operations ignore.
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};

// Texture-stage arguments.
inline constexpr DWORD D3DTA_SELECTMASK = 0x0F;
inline constexpr DWORD D3DTA_DIFFUSE = 0;
// The previous stage's result. In stage 0 there is none, and the diffuse colour is used instead.
inline constexpr DWORD D3DTA_CURRENT = 1;
inline constexpr DWORD D3DTA_TEXTURE = 2;
inline constexpr DWORD D3DTA_TFACTOR = 3;
inline constexpr DWORD D3DTA_SPECULAR = 4;
inline constexpr DWORD D3DTA_TEMP = 5;
inline constexpr DWORD D3DTA_CONSTANT = 6;
// A modifier above the selector bits, combined by OR: an inverted texture is 0x12, and masking
// with D3DTA_SELECTMASK gives back 2, D3DTA_TEXTURE. Comparing an unmasked argument with a
// selector fails once a modifier is set.
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

// Numbering starts at 1, so a zero-filled state is not a valid factor. The same holds for the
// blend operations, comparisons and stencil operations below.
enum D3DBLEND : uint32_t
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    // Takes its factor from the constant colour in D3DRS_BLENDFACTOR; the next value uses one
    // minus that colour.
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
enum D3DBLENDOP : uint32_t
{
    D3DBLENDOP_ADD = 1,
    // Source minus destination, while REVSUBTRACT is destination minus source. The minimum and
    // maximum operations ignore the blend factors.
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
// The incoming value is on the left: LESS passes when the new value is below the stored one.
// Subtracting 1 yields a bit set of less (1), equal (2) and greater (4); LESSEQUAL gives 3, which
// is less plus equal.
enum D3DCMPFUNC : uint32_t
{
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DSTENCILOP : uint32_t
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    // Stops at the limit, whereas D3DSTENCILOP_INCR wraps: with 8 stencil bits, 255 stays 255 here
    // and becomes 0 there. The decrementing pair differs in the same way at 0.
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};
// Names the winding that is thrown away, not the one that is drawn.
enum D3DCULL : uint32_t
{
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};
enum D3DFILLMODE : uint32_t
{
    D3DFILL_POINT = 1,
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,
};
enum D3DSHADEMODE : uint32_t
{
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
};
enum D3DTEXTUREFILTERTYPE : uint32_t
{
    // Used as the mip filter, this switches mipmapping off, so only one level is sampled.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};
enum D3DTEXTUREADDRESS : uint32_t
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};
// Colour write mask bits.
inline constexpr DWORD D3DCOLORWRITEENABLE_RED = 1;
// The four bits combine by OR; 1 + 2 + 4 + 8 = 15 writes every channel and 0 writes none.
inline constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 2;
inline constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 4;
inline constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 8;

// Draw calls count primitives, not vertices, and the ratio depends on the type: 10 triangles need
// 30 vertices as a list but 12 as a strip or fan.
enum D3DPRIMITIVETYPE : uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t
{
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // Texture matrices are consecutive, so stage N uses 16 + N, ending at 23 for stage 7.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE7 = 23,
    // First of a run of world matrices: blending matrix N is set as 256 + N.
    D3DTS_WORLD = 256,
};

// --- Resources -----------------------------------------------------------------

enum D3DPOOL : uint32_t
{
    // Resources in this pool have to be released before the device can be reset, and recreated
    // afterwards. Those in the managed and system-memory pools survive a reset.
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};
enum D3DRESOURCETYPE : uint32_t
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};
// Faces come in axis pairs: halving the value gives the axis (5 / 2 = 2, Z) and an odd value means
// the negative side.
enum D3DCUBEMAP_FACES : uint32_t
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
enum D3DMULTISAMPLE_TYPE : uint32_t
{
    D3DMULTISAMPLE_NONE = 0,
    // The number of samples is not named here but selected through MultiSampleQuality. Values from
    // 2 upward are literal sample counts and fit the enumeration's 32-bit type.
    D3DMULTISAMPLE_NONMASKABLE = 1,
};
enum D3DBACKBUFFER_TYPE : uint32_t
{
    D3DBACKBUFFER_TYPE_MONO = 0,
};

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
inline constexpr DWORD D3DUSAGE_POINTS = 0x40;
inline constexpr DWORD D3DUSAGE_RTPATCHES = 0x80;
inline constexpr DWORD D3DUSAGE_NPATCHES = 0x100;
// Needed for D3DLOCK_DISCARD and D3DLOCK_NOOVERWRITE, and not allowed together with
// D3DPOOL_MANAGED.
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
inline constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
inline constexpr DWORD D3DUSAGE_DMAP = 0x4000;
// The QUERY bits from here on are questions for CheckDeviceFormat, not properties to create a
// resource with.
inline constexpr DWORD D3DUSAGE_QUERY_LEGACYBUMPMAP = 0x8000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
inline constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x20000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
inline constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;
inline constexpr DWORD D3DUSAGE_QUERY_WRAPANDMIP = 0x200000;

inline constexpr DWORD D3DLOCK_READONLY = 0x10;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
// A promise by the caller not to touch data that earlier draws may still read; the driver then
// skips the wait. Breaking it corrupts what is being drawn.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
// Gives up the old contents so the driver can hand out fresh memory. Whatever is still needed has
// to be written again, because the new memory is undefined.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
inline constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
// Valid only when the bound depth buffer has stencil bits, as D24S8 does; with D24X8 the clear
// call fails.
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// --- Devices and presentation -----------------------------------------------------

enum D3DDEVTYPE : uint32_t
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
};
enum D3DSWAPEFFECT : uint32_t
{
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};
// Without this flag Direct3D puts the calling thread's x87 unit in single precision, which changes
// the results of unrelated double arithmetic.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
// Goes with hardware vertex processing, and gives up most state read-back, so the application must
// remember the states it set.
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// Exactly one of the software, hardware and mixed flags has to be given when creating a device.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
// Presents without waiting for vertical blank. The value is a lone top bit, hence the unsigned
// literal.
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr DWORD D3DSGR_NO_CALIBRATION = 0;
inline constexpr DWORD D3DSGR_CALIBRATE = 1;

enum D3DQUERYTYPE : uint32_t
{
    D3DQUERYTYPE_VCACHE = 4,
    D3DQUERYTYPE_RESOURCEMANAGER = 5,
    D3DQUERYTYPE_VERTEXSTATS = 6,
    // Marks a point in the command stream, so it is issued with D3DISSUE_END alone and has no
    // beginning.
    D3DQUERYTYPE_EVENT = 8,
    D3DQUERYTYPE_OCCLUSION = 9,
    D3DQUERYTYPE_TIMESTAMP = 10,
    // Brackets a span of timestamps; when it reports true, the clock changed within the span and
    // the differences have to be discarded.
    D3DQUERYTYPE_TIMESTAMPDISJOINT = 11,
    D3DQUERYTYPE_TIMESTAMPFREQ = 12,
};
inline constexpr DWORD D3DISSUE_END = 0x1;
inline constexpr DWORD D3DISSUE_BEGIN = 0x2;
// Pushes queued commands to the driver. A loop that polls without it may wait for a command that
// was not submitted.
inline constexpr DWORD D3DGETDATA_FLUSH = 0x1;

// --- Vertex declarations and flexible vertex formats ------------------------------

enum D3DDECLTYPE : uint8_t
{
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    // Four bytes that the shader receives as red, green, blue and alpha from 0 to 1, after
    // reordering from the packed ARGB value.
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    // The N types are normalised: here byte 255 arrives as 1.0, while plain UBYTE4 delivers 255.0.
    // The signed shorts are divided by 32767 instead.
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_USHORT2N = 11,
    D3DDECLTYPE_USHORT4N = 12,
    D3DDECLTYPE_UDEC3 = 13,
    D3DDECLTYPE_DEC3N = 14,
    D3DDECLTYPE_FLOAT16_2 = 15,
    D3DDECLTYPE_FLOAT16_4 = 16,
    D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLUSAGE : uint8_t
{
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    // Already transformed to screen space, so vertex processing is skipped.
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};
inline constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;

// Eight bytes without padding. Type, Method and Usage are single bytes, so the declaration
// enumerations are based on uint8_t.
struct D3DVERTEXELEMENT9
{
    uint16_t Stream = 0; // 0xFF ends the list
    uint16_t Offset = 0;
    uint8_t Type = D3DDECLTYPE_FLOAT1;
    uint8_t Method = D3DDECLMETHOD_DEFAULT;
    uint8_t Usage = D3DDECLUSAGE_POSITION;
    // Tells elements with the same usage apart, for instance the first and second texture
    // co-ordinate sets.
    uint8_t UsageIndex = 0;
};
// Needed after the last element, since declarations are passed without a length. Stream 0xFF
// cannot clash with a real stream, as those run from 0 to 15.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
inline constexpr uint32_t MaxVertexElements = 64;
inline constexpr uint32_t StreamCount = 16;

inline constexpr DWORD D3DFVF_XYZ = 0x002;
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
// Position kinds are codes, not independent bits: 0x006 contains the bits of both XYZ and XYZRHW.
// Mask with D3DFVF_POSITION_MASK and compare for equality. The blend-weight count is (code - 4) /
// 2, so 0x006 gives 1 and 0x00E gives 5.
inline constexpr DWORD D3DFVF_XYZB1 = 0x006;
inline constexpr DWORD D3DFVF_XYZB5 = 0x00E;
inline constexpr DWORD D3DFVF_XYZW = 0x4002;
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
// Holds a count and not flags: 0x200 masked and shifted right by 8 is two sets.
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
// The last blend weight is replaced by four packed matrix indices, so it no longer counts as a
// weight.
inline constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;
inline constexpr DWORD D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// The size code of texture co-ordinate set Index in bits 16+2*Index:
// 0 two floats, 1 three, 2 four, 3 one.
inline constexpr DWORD D3DFVF_TEXCOORDSIZE1(DWORD Index)
{
    // Index must be 0 to 7. Set 1 gives 3 << 18, or 0xC0000; index 8 would shift by 32, which is
    // undefined for a 32-bit value.
    return 3u << (Index * 2 + 16);
}
inline constexpr DWORD D3DFVF_TEXCOORDSIZE3(DWORD Index)
{
    return 1u << (Index * 2 + 16);
}
inline constexpr DWORD D3DFVF_TEXCOORDSIZE4(DWORD Index)
{
    // The unsigned constant matters at index 7, where the shift is 30 and the result 0x80000000
    // uses the top bit.
    return 2u << (Index * 2 + 16);
}

// Shader versions as the first word of compiled code carries them.
inline constexpr DWORD D3DVS_VERSION(DWORD Major, DWORD Minor)
{
    // Version 3.0 becomes 0xFFFE0300. With the major number above the minor, versions of one
    // shader kind can be ordered by plain comparison, provided Minor stays below 256.
    return 0xFFFE0000u | (Major << 8) | Minor;
}
inline constexpr DWORD D3DPS_VERSION(DWORD Major, DWORD Minor)
{
    // The different prefix makes any pixel version compare higher than any vertex version, so the
    // two kinds must not be compared with each other.
    return 0xFFFF0000u | (Major << 8) | Minor;
}
// Constant registers of shader model 3.
inline constexpr uint32_t VertexFloatConstantCount = 256;
inline constexpr uint32_t PixelFloatConstantCount = 224;
inline constexpr uint32_t IntConstantCount = 16;
inline constexpr uint32_t BoolConstantCount = 16;

// --- Capability bits the device reads ------------------------------------------

inline constexpr DWORD D3DCAPS2_FULLSCREENGAMMA = 0x00020000;
inline constexpr DWORD D3DCAPS2_CANCALIBRATEGAMMA = 0x00100000;
inline constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
inline constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
inline constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x00100000;
inline constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x00080000;
inline constexpr DWORD D3DPMISCCAPS_MASKZ = 0x2;
inline constexpr DWORD D3DPMISCCAPS_CULLNONE = 0x10;
inline constexpr DWORD D3DPMISCCAPS_CULLCW = 0x20;
inline constexpr DWORD D3DPMISCCAPS_CULLCCW = 0x40;
inline constexpr DWORD D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
inline constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
inline constexpr DWORD D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
inline constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;
inline constexpr DWORD D3DPRASTERCAPS_ZTEST = 0x10;
inline constexpr DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
inline constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x20000;
inline constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000;
inline constexpr DWORD D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x02000000;
inline constexpr DWORD D3DPRASTERCAPS_DEPTHBIAS = 0x04000000;
// Read together with NONPOW2CONDITIONAL: this bit alone demands power-of-two sizes, both bits
// allow other sizes under restrictions such as no mip levels, and neither bit means no such limit.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPTEXTURECAPS_PROJECTED = 0x400;
inline constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
inline constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
// Filter bits are grouped by use: minification from bit 8, mip from bit 16, magnification from bit
// 24. Support in one group says nothing about another.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x01000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x02000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000;
inline constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1;
inline constexpr DWORD D3DPTADDRESSCAPS_MIRROR = 0x2;
inline constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x4;
inline constexpr DWORD D3DPTADDRESSCAPS_BORDER = 0x8;
inline constexpr DWORD D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10;
inline constexpr DWORD D3DSTENCILCAPS_TWOSIDED = 0x100;

// --- Records -------------------------------------------------------------------------

struct D3DMATRIX
{
    // Starts as all zeros and not as the identity, so an unset matrix collapses geometry. Direct3D
    // multiplies row vectors, which puts the translation in m[3][0] to m[3][2].
    float m[4][4] = {};
};

struct D3DVECTOR
{
    float x = 0, y = 0, z = 0;
};

struct D3DCOLORVALUE
{
    float r = 0, g = 0, b = 0, a = 0;
};

struct D3DVIEWPORT9
{
    DWORD X = 0;
    DWORD Y = 0;
    DWORD Width = 0;
    DWORD Height = 0;
    float MinZ = 0.0f;
    // Together with MinZ this gives the full depth range by default; Width and Height start at
    // zero and still have to be set.
    float MaxZ = 1.0f;
};

struct D3DMATERIAL9
{
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power = 0;
};

struct D3DLIGHT9
{
    uint32_t Type = 1;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    // Theta and Phi are the inner and outer spotlight cone angles in radians, with Theta no larger
    // than Phi. The three attenuations multiply 1, the distance and its square.
    float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};

struct D3DDISPLAYMODE
{
    UINT Width = 0;
    UINT Height = 0;
    UINT RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

// Passed in by pointer to create or reset a device, and the runtime may write back the values it
// chose, so a reused record can differ from what was filled in. The defaults describe a windowed
// device.
struct D3DPRESENT_PARAMETERS
{
    // Zero in windowed mode makes the runtime take the size from the window's client area;
    // fullscreen needs a real mode.
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = 1;
    // When set, AutoDepthStencilFormat must name a real depth format; its default of
    // D3DFMT_UNKNOWN is only suitable while this is off.
    BOOL EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    DWORD Flags = 0;
    // Must stay zero for a windowed device, which follows the desktop's rate.
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

struct D3DDEVICE_CREATION_PARAMETERS
{
    UINT AdapterOrdinal = 0;
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    HWND hFocusWindow = nullptr;
    DWORD BehaviorFlags = 0;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DVERTEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_VERTEXDATA;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
    DWORD FVF = 0;
};

struct D3DINDEXBUFFER_DESC
{
    D3DFORMAT Format = D3DFMT_INDEX16;
    D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
};

struct D3DLOCKED_RECT
{
    // Can exceed the visible row size because of alignment, so copies have to advance by it row by
    // row. For DXT1 256 texels wide, a row has 64 blocks and takes at least 512 bytes.
    int32_t Pitch = 0; // bytes from one row (of blocks, for block formats) to the next
    // Valid only until the matching unlock.
    void* pBits = nullptr;
};

struct D3DGAMMARAMP
{
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

struct D3DRASTER_STATUS
{
    BOOL InVBlank = 0;
    UINT ScanLine = 0;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    // A 64-bit version split in halves of two 16-bit parts each, so versions are compared by
    // HighPart first and LowPart second.
    struct
    {
        uint32_t LowPart = 0;
        int32_t HighPart = 0;
    } DriverVersion;
    DWORD VendorId = 0;
    DWORD DeviceId = 0;
    DWORD SubSysId = 0;
    DWORD Revision = 0;
    GUID DeviceIdentifier;
    DWORD WHQLLevel = 0;
};

struct D3DVSHADERCAPS2_0
{
    DWORD Caps = 0;
    int32_t DynamicFlowControlDepth = 0;
    int32_t NumTemps = 0;
    int32_t StaticFlowControlDepth = 0;
};

struct D3DPSHADERCAPS2_0
{
    DWORD Caps = 0;
    int32_t DynamicFlowControlDepth = 0;
    int32_t NumTemps = 0;
    int32_t StaticFlowControlDepth = 0;
    int32_t NumInstructionSlots = 0;
};

// Filled by the device, so member order and widths have to stay as they are. With zero defaults, a
// record that was not filled reports no support in bit tests and size limits.
struct D3DCAPS9
{
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD Caps = 0;
    DWORD Caps2 = 0;
    DWORD Caps3 = 0;
    DWORD PresentationIntervals = 0;
    DWORD CursorCaps = 0;
    DWORD DevCaps = 0;
    DWORD PrimitiveMiscCaps = 0;
    DWORD RasterCaps = 0;
    DWORD ZCmpCaps = 0;
    DWORD SrcBlendCaps = 0;
    DWORD DestBlendCaps = 0;
    DWORD AlphaCmpCaps = 0;
    DWORD ShadeCaps = 0;
    DWORD TextureCaps = 0;
    DWORD TextureFilterCaps = 0;
    DWORD CubeTextureFilterCaps = 0;
    DWORD VolumeTextureFilterCaps = 0;
    DWORD TextureAddressCaps = 0;
    DWORD VolumeTextureAddressCaps = 0;
    DWORD LineCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxVolumeExtent = 0;
    DWORD MaxTextureRepeat = 0;
    DWORD MaxTextureAspectRatio = 0;
    DWORD MaxAnisotropy = 0;
    float MaxVertexW = 0;
    float GuardBandLeft = 0;
    float GuardBandTop = 0;
    float GuardBandRight = 0;
    float GuardBandBottom = 0;
    float ExtentsAdjust = 0;
    DWORD StencilCaps = 0;
    DWORD FVFCaps = 0;
    DWORD TextureOpCaps = 0;
    DWORD MaxTextureBlendStages = 0;
    DWORD MaxSimultaneousTextures = 0;
    DWORD VertexProcessingCaps = 0;
    DWORD MaxActiveLights = 0;
    DWORD MaxUserClipPlanes = 0;
    DWORD MaxVertexBlendMatrices = 0;
    DWORD MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 0;
    DWORD MaxPrimitiveCount = 0;
    DWORD MaxVertexIndex = 0;
    DWORD MaxStreams = 0;
    DWORD MaxStreamStride = 0;
    // Carries the same prefix as D3DVS_VERSION produces, so compare against that function's
    // result, not against a bare number such as 0x0300. The pixel version pairs with D3DPS_VERSION
    // likewise.
    DWORD VertexShaderVersion = 0;
    DWORD MaxVertexShaderConst = 0;
    DWORD PixelShaderVersion = 0;
    float PixelShader1xMaxValue = 0;
    DWORD DevCaps2 = 0;
    float MaxNpatchTessellationLevel = 0;
    // Carries no information but holds its place, since removing it would shift the fields behind
    // it.
    DWORD Reserved5 = 0;
    UINT MasterAdapterOrdinal = 0;
    UINT AdapterOrdinalInGroup = 0;
    UINT NumberOfAdaptersInGroup = 0;
    DWORD DeclTypes = 0;
    // Number of render targets that can be bound at once; the extra colour write masks only matter
    // when it is above 1.
    DWORD NumSimultaneousRTs = 0;
    DWORD StretchRectFilterCaps = 0;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    DWORD VertexTextureFilterCaps = 0;
    DWORD MaxVShaderInstructionsExecuted = 0;
    DWORD MaxPShaderInstructionsExecuted = 0;
    DWORD MaxVertexShader30InstructionSlots = 0;
    DWORD MaxPixelShader30InstructionSlots = 0;
};

} // namespace plat::d3d9
