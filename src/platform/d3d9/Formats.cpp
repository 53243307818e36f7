/*
 * Describes Direct3D 9 surface formats and converts single texels between their stored bytes and
 * float colours. A constant table gives each known format its block dimensions, and the entry
 * found there drives the pitch, row and surface size arithmetic. Packing and unpacking switch on
 * the format and share small helpers for normalised integers, half floats and unaligned memory
 * access. The compressed block decoder reuses the unpacking code for its two endpoint colours.
 * There is no mutable shared state, so calls may come in any order.
 */
#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace plat::d3d9
{
namespace
{

// The two numbers are bytes per block and texels along a block's side, so uncompressed formats use
// a side of 1 and the DXT formats 4. The first flag marks depth formats and the second those that
// also carry stencil. The last flag is set on exactly the formats that PackColour and UnpackColour
// handle, so a change to either switch needs a matching change here.
constexpr FFormatInfo FormatTable[] = {
    {D3DFMT_R8G8B8, 3, 1, false, false, true},
    {D3DFMT_A8R8G8B8, 4, 1, false, false, true},
    {D3DFMT_X8R8G8B8, 4, 1, false, false, true},
    {D3DFMT_A8B8G8R8, 4, 1, false, false, true},
    {D3DFMT_X8B8G8R8, 4, 1, false, false, true},
    {D3DFMT_R5G6B5, 2, 1, false, false, true},
    {D3DFMT_X1R5G5B5, 2, 1, false, false, true},
    {D3DFMT_A1R5G5B5, 2, 1, false, false, true},
    {D3DFMT_A4R4G4B4, 2, 1, false, false, true},
    {D3DFMT_X4R4G4B4, 2, 1, false, false, true},
    {D3DFMT_A2R10G10B10, 4, 1, false, false, true},
    {D3DFMT_A2B10G10R10, 4, 1, false, false, true},
    {D3DFMT_A8, 1, 1, false, false, true},
    {D3DFMT_L8, 1, 1, false, false, true},
    {D3DFMT_A8L8, 2, 1, false, false, true},
    {D3DFMT_L16, 2, 1, false, false, true},
    {D3DFMT_G16R16, 4, 1, false, false, true},
    {D3DFMT_A16B16G16R16, 8, 1, false, false, true},
    {D3DFMT_R16F, 2, 1, false, false, true},
    {D3DFMT_G16R16F, 4, 1, false, false, true},
    {D3DFMT_A16B16G16R16F, 8, 1, false, false, true},
    {D3DFMT_R32F, 4, 1, false, false, true},
    {D3DFMT_G32R32F, 8, 1, false, false, true},
    {D3DFMT_A32B32G32R32F, 16, 1, false, false, true},
    {D3DFMT_V8U8, 2, 1, false, false, false},
    {D3DFMT_Q8W8V8U8, 4, 1, false, false, false},
    {D3DFMT_V16U16, 4, 1, false, false, false},
    {D3DFMT_DXT1, 8, 4, false, false, false},
    {D3DFMT_DXT2, 16, 4, false, false, false},
    {D3DFMT_DXT3, 16, 4, false, false, false},
    {D3DFMT_DXT4, 16, 4, false, false, false},
    {D3DFMT_DXT5, 16, 4, false, false, false},
    {D3DFMT_D16_LOCKABLE, 2, 1, true, false, false},
    {D3DFMT_D16, 2, 1, true, false, false},
    {D3DFMT_D32, 4, 1, true, false, false},
    {D3DFMT_D32F_LOCKABLE, 4, 1, true, false, false},
    {D3DFMT_D15S1, 2, 1, true, true, false},
    {D3DFMT_D24S8, 4, 1, true, true, false},
    {D3DFMT_D24X8, 4, 1, true, false, false},
    {D3DFMT_D24X4S4, 4, 1, true, true, false},
    {D3DFMT_D24FS8, 4, 1, true, true, false},
    {D3DFMT_DF16, 2, 1, true, false, false},
    {D3DFMT_DF24, 4, 1, true, false, false},
    {D3DFMT_INTZ, 4, 1, true, true, false},
    // A colourless target: no storage at all.
    {D3DFMT_NULL, 0, 1, false, false, false},
};

uint8_t ToUnorm8(float V)
{
    // Rounds to nearest with halves going up, so 0.5 gives 127.5 and is stored as 128. Clamping
    // first keeps the result within a byte.
    return uint8_t(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f));
}

uint32_t ToUnorm(float V, uint32_t Max)
{
    // Max has to convert to float exactly; the largest used here, 0xFFFFFF, still fits the 24 bits
    // of float precision.
    return uint32_t(std::lround(std::clamp(V, 0.0f, 1.0f) * float(Max)));
}

float FromUnorm(uint32_t V, uint32_t Max)
{
    return float(V) / float(Max);
}

template <class T>
T Load(const uint8_t* P)
{
    T V;
    // The copy avoids a cast to T, which would be undefined for an unaligned P. Values are read in
    // the machine's byte order, which matches the formats on a little-endian processor.
    std::memcpy(&V, P, sizeof(T));
    return V;
}

template <class T>
void Store(uint8_t* P, T V)
{
    std::memcpy(P, &V, sizeof(T));
}

} // namespace

const FFormatInfo* FindFormatInfo(D3DFORMAT Format)
{
    // Returns a pointer into the constant table, so it stays valid and is not freed by the caller.
    // An unlisted format gives null, whereas D3DFMT_NULL is found and has zero bytes per block.
    for (const FFormatInfo& Info : FormatTable)
        if (Info.Format == Format)
            return &Info;
    return nullptr;
}

uint32_t FormatPitch(const FFormatInfo& Info, uint32_t Width)
{
    // Rounds up to whole blocks before scaling to bytes. A DXT1 row 10 texels wide takes (10 + 3)
    // / 4 = 3 blocks, or 24 bytes. Rows get no further padding: 5 texels of R8G8B8 take 15 bytes.
    return (Width + Info.BlockSize - 1) / Info.BlockSize * Info.BlockBytes;
}

uint32_t FormatRows(const FFormatInfo& Info, uint32_t Height)
{
    // Counts rows of blocks, not texels, for compressed formats: a DXT1 height of 10 gives 3.
    return (Height + Info.BlockSize - 1) / Info.BlockSize;
}

size_t FormatSurfaceBytes(const FFormatInfo& Info, uint32_t Width, uint32_t Height)
{
    // The cast comes before the multiplication so that the product is computed in size_t. A 10 by
    // 10 DXT1 surface is 24 * 3 = 72 bytes.
    return size_t(FormatPitch(Info, Width)) * FormatRows(Info, Height);
}

FColour ColourFromD3D(D3DCOLOR C)
{
    // D3DCOLOR holds alpha, red, green and blue from the top byte down, so 0x80FF0000 becomes red
    // 1 with alpha 128/255.
    return {FromUnorm((C >> 16) & 0xFF, 255), FromUnorm((C >> 8) & 0xFF, 255), FromUnorm(C & 0xFF, 255),
            FromUnorm(C >> 24, 255)};
}

D3DCOLOR ColourToD3D(const FColour& C)
{
    // Each byte is widened to unsigned before its shift, since a uint8_t promotes to signed int
    // and alpha shifted by 24 could reach the sign bit.
    return (uint32_t(ToUnorm8(C.A)) << 24) | (uint32_t(ToUnorm8(C.R)) << 16) | (uint32_t(ToUnorm8(C.G)) << 8) |
           ToUnorm8(C.B);
}

uint16_t FloatToHalf(float Value)
{
    const uint32_t Bits = std::bit_cast<uint32_t>(Value);
    const uint32_t Sign = (Bits >> 16) & 0x8000;
    // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0 the stored 127
    // becomes 15, which yields 0x3C00.
    const int32_t Exponent = int32_t((Bits >> 23) & 0xFF) - 127 + 15;
    uint32_t Mantissa = Bits & 0x7FFFFF;
    // Infinity keeps a zero mantissa. A NaN gets a fixed mantissa bit, because shifting its
    // payload down could leave zero and turn it into infinity.
    if (((Bits >> 23) & 0xFF) == 0xFF)
        return uint16_t(Sign | 0x7C00 | (Mantissa ? 0x200 : 0));
    // Values from 65536 upward have no finite half, so they become infinity with the sign kept.
    if (Exponent >= 31)
        return uint16_t(Sign | 0x7C00);
    if (Exponent <= 0)
    {
        // Anything below 2^-25 is under half of the smallest subnormal and becomes a signed zero.
        // Zero itself and float subnormals also end here.
        if (Exponent < -10)
            return uint16_t(Sign);
        // A subnormal half has no implied leading one, so it is made explicit before shifting. For
        // 2^-24, Exponent is -9 and Shift is 23, which leaves 1, the smallest subnormal. Rounding
        // up from 0x3FF gives 0x400, which is correctly the smallest normal half.
        Mantissa |= 0x800000;
        const uint32_t Shift = uint32_t(14 - Exponent);
        uint32_t Half = Mantissa >> Shift;
        if ((Mantissa >> (Shift - 1)) & 1)
            ++Half;
        return uint16_t(Sign | Half);
    }
    // The rounding below can also carry all the way to infinity: 65520 starts as 0x7BFF and
    // becomes 0x7C00.
    uint32_t Half = Sign | (uint32_t(Exponent) << 10) | (Mantissa >> 13);
    if (Mantissa & 0x1000)
        ++Half; // round half up; a carry moves into the exponent as it should
    return uint16_t(Half);
}

float HalfToFloat(uint16_t Value)
{
    const uint32_t Sign = uint32_t(Value & 0x8000) << 16;
    const uint32_t Exponent = (Value >> 10) & 0x1F;
    const uint32_t Mantissa = Value & 0x3FF;
    if (Exponent == 0)
    {
        // Subnormals have no implied one, so the value is simply the mantissa times 2^-24. The
        // sign is applied by negation, which keeps negative zero.
        const float Small = std::ldexp(float(Mantissa), -24);
        return Sign ? -Small : Small;
    }
    // A zero mantissa gives infinity; otherwise the NaN payload moves up unchanged.
    if (Exponent == 31)
        return std::bit_cast<float>(Sign | 0x7F800000 | (Mantissa << 13));
    // 112 is the difference between the biases, 127 - 15, so 0x3C00 gets exponent 127 and reads as
    // 1.0. The conversion is exact because a float has room for all the half's bits.
    return std::bit_cast<float>(Sign | ((Exponent + 112) << 23) | (Mantissa << 13));
}

// Writes one texel, so T needs room for the format's bytes per block. Formats without a case,
// among them the depth and DXT ones, return false and leave T untouched.
bool PackColour(D3DFORMAT Format, const FColour& C, uint8_t* T)
{
    switch (Format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Blue comes first because the format names channels from the high bits down and the value
        // is stored little-endian.
        T[0] = ToUnorm8(C.B), T[1] = ToUnorm8(C.G), T[2] = ToUnorm8(C.R);
        // The unused byte is filled with ones, so the same bytes read as an alpha format are
        // opaque.
        T[3] = Format == D3DFMT_X8R8G8B8 ? 0xFF : ToUnorm8(C.A);
        return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        T[0] = ToUnorm8(C.R), T[1] = ToUnorm8(C.G), T[2] = ToUnorm8(C.B);
        T[3] = Format == D3DFMT_X8B8G8R8 ? 0xFF : ToUnorm8(C.A);
        return true;
    case D3DFMT_R8G8B8: T[0] = ToUnorm8(C.B), T[1] = ToUnorm8(C.G), T[2] = ToUnorm8(C.R); return true;
    case D3DFMT_R5G6B5:
        // Green has six bits and so its own maximum of 63; pure green packs to 63 << 5 = 0x07E0.
        Store<uint16_t>(T, uint16_t((ToUnorm(C.R, 31) << 11) | (ToUnorm(C.G, 63) << 5) | ToUnorm(C.B, 31)));
        return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // The single alpha bit is a threshold at 0.5, and the X variant sets it whatever the
        // alpha.
        Store<uint16_t>(T, uint16_t(((Format == D3DFMT_X1R5G5B5 || C.A >= 0.5f) ? 0x8000 : 0) |
                                    (ToUnorm(C.R, 31) << 10) | (ToUnorm(C.G, 31) << 5) | ToUnorm(C.B, 31)));
        return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        Store<uint16_t>(T, uint16_t(((Format == D3DFMT_X4R4G4B4 ? 15 : ToUnorm(C.A, 15)) << 12) |
                                    (ToUnorm(C.R, 15) << 8) | (ToUnorm(C.G, 15) << 4) | ToUnorm(C.B, 15)));
        return true;
    case D3DFMT_A2R10G10B10:
        Store<uint32_t>(T, (ToUnorm(C.A, 3) << 30) | (ToUnorm(C.R, 1023) << 20) | (ToUnorm(C.G, 1023) << 10) |
                               ToUnorm(C.B, 1023));
        return true;
    case D3DFMT_A2B10G10R10:
        Store<uint32_t>(T, (ToUnorm(C.A, 3) << 30) | (ToUnorm(C.B, 1023) << 20) | (ToUnorm(C.G, 1023) << 10) |
                               ToUnorm(C.R, 1023));
        return true;
    case D3DFMT_A8: T[0] = ToUnorm8(C.A); return true;
    // Luminance is taken from red alone, with no weighting of green and blue. UnpackColour copies
    // it back to all three channels.
    case D3DFMT_L8: T[0] = ToUnorm8(C.R); return true;
    case D3DFMT_A8L8: T[0] = ToUnorm8(C.R), T[1] = ToUnorm8(C.A); return true;
    case D3DFMT_L16: Store<uint16_t>(T, uint16_t(ToUnorm(C.R, 65535))); return true;
    case D3DFMT_G16R16:
        Store<uint16_t>(T, uint16_t(ToUnorm(C.R, 65535)));
        Store<uint16_t>(T + 2, uint16_t(ToUnorm(C.G, 65535)));
        return true;
    case D3DFMT_A16B16G16R16:
    {
        const float V[4] = {C.R, C.G, C.B, C.A};
        for (int I = 0; I < 4; ++I)
            Store<uint16_t>(T + 2 * I, uint16_t(ToUnorm(V[I], 65535)));
        return true;
    }
    // The float formats skip the clamp, so negative values and values above 1 survive.
    case D3DFMT_R16F: Store<uint16_t>(T, FloatToHalf(C.R)); return true;
    case D3DFMT_G16R16F:
        Store<uint16_t>(T, FloatToHalf(C.R));
        Store<uint16_t>(T + 2, FloatToHalf(C.G));
        return true;
    case D3DFMT_A16B16G16R16F:
    {
        const float V[4] = {C.R, C.G, C.B, C.A};
        for (int I = 0; I < 4; ++I)
            Store<uint16_t>(T + 2 * I, FloatToHalf(V[I]));
        return true;
    }
    case D3DFMT_R32F: Store<float>(T, C.R); return true;
    case D3DFMT_G32R32F:
        Store<float>(T, C.R);
        Store<float>(T + 4, C.G);
        return true;
    case D3DFMT_A32B32G32R32F:
        Store<float>(T, C.R), Store<float>(T + 4, C.G), Store<float>(T + 8, C.B), Store<float>(T + 12, C.A);
        return true;
    default: return false;
    }
}

bool UnpackColour(D3DFORMAT Format, const uint8_t* T, FColour& O)
{
    // Set before the switch, so an unsupported format returns false but still leaves opaque black
    // in O.
    O = {0, 0, 0, 1};
    switch (Format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        O = {FromUnorm(T[2], 255), FromUnorm(T[1], 255), FromUnorm(T[0], 255),
             Format == D3DFMT_X8R8G8B8 ? 1.0f : FromUnorm(T[3], 255)};
        return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        O = {FromUnorm(T[0], 255), FromUnorm(T[1], 255), FromUnorm(T[2], 255),
             Format == D3DFMT_X8B8G8R8 ? 1.0f : FromUnorm(T[3], 255)};
        return true;
    case D3DFMT_R8G8B8: O = {FromUnorm(T[2], 255), FromUnorm(T[1], 255), FromUnorm(T[0], 255), 1}; return true;
    case D3DFMT_R5G6B5:
    {
        const uint32_t P = Load<uint16_t>(T);
        O = {FromUnorm(P >> 11, 31), FromUnorm((P >> 5) & 63, 63), FromUnorm(P & 31, 31), 1};
        return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        const uint32_t P = Load<uint16_t>(T);
        O = {FromUnorm((P >> 10) & 31, 31), FromUnorm((P >> 5) & 31, 31), FromUnorm(P & 31, 31),
             Format == D3DFMT_X1R5G5B5 ? 1.0f : float(P >> 15)};
        return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    {
        const uint32_t P = Load<uint16_t>(T);
        O = {FromUnorm((P >> 8) & 15, 15), FromUnorm((P >> 4) & 15, 15), FromUnorm(P & 15, 15),
             Format == D3DFMT_X4R4G4B4 ? 1.0f : FromUnorm(P >> 12, 15)};
        return true;
    }
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    {
        const uint32_t P = Load<uint32_t>(T);
        // Both layouts share the same bit fields and differ only in whether red or blue sits in
        // the high one.
        const float Hi = FromUnorm((P >> 20) & 1023, 1023), Lo = FromUnorm(P & 1023, 1023);
        const bool Argb = Format == D3DFMT_A2R10G10B10;
        O = {Argb ? Hi : Lo, FromUnorm((P >> 10) & 1023, 1023), Argb ? Lo : Hi, FromUnorm(P >> 30, 3)};
        return true;
    }
    case D3DFMT_A8: O = {0, 0, 0, FromUnorm(T[0], 255)}; return true;
    case D3DFMT_L8: O = {FromUnorm(T[0], 255), FromUnorm(T[0], 255), FromUnorm(T[0], 255), 1}; return true;
    case D3DFMT_A8L8:
    {
        const float L = FromUnorm(T[0], 255);
        O = {L, L, L, FromUnorm(T[1], 255)};
        return true;
    }
    case D3DFMT_L16:
    {
        const float L = FromUnorm(Load<uint16_t>(T), 65535);
        O = {L, L, L, 1};
        return true;
    }
    // Colour channels the format lacks read as 1 here and in the one- and two-channel float
    // formats, while A8 reads them as 0.
    case D3DFMT_G16R16: O = {FromUnorm(Load<uint16_t>(T), 65535), FromUnorm(Load<uint16_t>(T + 2), 65535), 1, 1}; return true;
    case D3DFMT_A16B16G16R16:
        O = {FromUnorm(Load<uint16_t>(T), 65535), FromUnorm(Load<uint16_t>(T + 2), 65535),
             FromUnorm(Load<uint16_t>(T + 4), 65535), FromUnorm(Load<uint16_t>(T + 6), 65535)};
        return true;
    case D3DFMT_R16F: O = {HalfToFloat(Load<uint16_t>(T)), 1, 1, 1}; return true;
    case D3DFMT_G16R16F: O = {HalfToFloat(Load<uint16_t>(T)), HalfToFloat(Load<uint16_t>(T + 2)), 1, 1}; return true;
    case D3DFMT_A16B16G16R16F:
        O = {HalfToFloat(Load<uint16_t>(T)), HalfToFloat(Load<uint16_t>(T + 2)), HalfToFloat(Load<uint16_t>(T + 4)),
             HalfToFloat(Load<uint16_t>(T + 6))};
        return true;
    case D3DFMT_R32F: O = {Load<float>(T), 1, 1, 1}; return true;
    case D3DFMT_G32R32F: O = {Load<float>(T), Load<float>(T + 4), 1, 1}; return true;
    case D3DFMT_A32B32G32R32F: O = {Load<float>(T), Load<float>(T + 4), Load<float>(T + 8), Load<float>(T + 12)}; return true;
    default: return false;
    }
}

void PackDepthStencil(D3DFORMAT Format, float Depth, uint32_t Stencil, bool WriteDepth, bool WriteStencil,
                      uint8_t* T)
{
    // Applies to the floating-point depth format too, so it never stores a value outside 0 to 1.
    Depth = std::clamp(Depth, 0.0f, 1.0f);
    switch (Format)
    {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_DF16:
        if (WriteDepth)
            Store<uint16_t>(T, uint16_t(ToUnorm(Depth, 65535)));
        return;
    case D3DFMT_D15S1:
    {
        // Depth fills the upper 15 bits and stencil the lowest one, so the old value is loaded
        // first to preserve whichever part is not being written. Depth 1 with stencil 1 gives
        // 0xFFFF.
        uint16_t V = Load<uint16_t>(T);
        if (WriteDepth)
            V = uint16_t((V & 1) | (ToUnorm(Depth, 32767) << 1));
        if (WriteStencil)
            V = uint16_t((V & ~1u) | (Stencil & 1));
        Store<uint16_t>(T, V);
        return;
    }
    case D3DFMT_D32F_LOCKABLE:
        if (WriteDepth)
            Store<float>(T, Depth);
        return;
    case D3DFMT_D32:
        // Uses double and llround because a float cannot hold 4294967295 exactly and long has only
        // 32 bits on Windows.
        if (WriteDepth)
            Store<uint32_t>(T, uint32_t(std::llround(double(Depth) * 4294967295.0)));
        return;
    // Also catches every format not named above and touches four bytes at T, even with both flags
    // false, so callers must pass a depth format.
    default:
    {
        // The 24-bit depth formats: depth in the high 24 bits, stencil below.
        uint32_t V = Load<uint32_t>(T);
        // Each write masks out only its own bits. Depth 0.5 with stencil 3 becomes 0x80000003, as
        // 8388607.5 rounds up to 0x800000.
        if (WriteDepth)
            V = (V & 0xFF) | (ToUnorm(Depth, 0xFFFFFF) << 8);
        if (WriteStencil)
            V = (V & ~0xFFu) | (Stencil & 0xFF);
        Store<uint32_t>(T, V);
        return;
    }
    }
}

bool DecodeColourBlock(D3DFORMAT Format, const uint8_t* Block, FColour (&Out)[16])
{
    const bool Dxt1 = Format == D3DFMT_DXT1;
    if (!Dxt1 && Format != D3DFMT_DXT2 && Format != D3DFMT_DXT3 && Format != D3DFMT_DXT4 && Format != D3DFMT_DXT5)
        return false;
    // All but DXT1 store eight bytes of alpha ahead of the colour data.
    const uint8_t* ColourPart = Dxt1 ? Block : Block + 8;
    // The raw endpoints are kept beside the unpacked ones because their integer order selects the
    // palette mode.
    const uint16_t C0 = Load<uint16_t>(ColourPart), C1 = Load<uint16_t>(ColourPart + 2);
    FColour Palette[4];
    UnpackColour(D3DFMT_R5G6B5, ColourPart, Palette[0]);
    UnpackColour(D3DFMT_R5G6B5, ColourPart + 2, Palette[1]);
    auto Mix = [](const FColour& A, const FColour& B, float T)
    { return FColour{A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T, 1.0f}; };
    // Only DXT1 has the second mode, chosen when C0 is less than or equal to C1: three colours,
    // with index 3 as transparent black. The other formats get four colours whatever the order.
    if (C0 > C1 || !Dxt1)
    {
        Palette[2] = Mix(Palette[0], Palette[1], 1.0f / 3.0f);
        Palette[3] = Mix(Palette[0], Palette[1], 2.0f / 3.0f);
    }
    else
    {
        Palette[2] = Mix(Palette[0], Palette[1], 0.5f);
        Palette[3] = {0, 0, 0, 0};
    }
    const uint32_t Indices = Load<uint32_t>(ColourPart + 4);
    // Indices take two bits per texel from the lowest up, so texel 5 uses bits 10 and 11.
    for (int I = 0; I < 16; ++I)
        Out[I] = Palette[(Indices >> (2 * I)) & 3];
    if (Format == D3DFMT_DXT2 || Format == D3DFMT_DXT3)
    {
        // Replaces the palette's alpha with four explicit bits per texel, low half of each byte
        // first: texel 5 is the high half of byte 2. Colour stays as stored, so premultiplied DXT2
        // data remains premultiplied.
        for (int I = 0; I < 16; ++I)
            Out[I].A = FromUnorm((Block[I / 2] >> ((I & 1) * 4)) & 15, 15);
    }
    else if (Format == D3DFMT_DXT4 || Format == D3DFMT_DXT5)
    {
        const uint32_t A0 = Block[0], A1 = Block[1];
        float Alphas[8] = {FromUnorm(A0, 255), FromUnorm(A1, 255)};
        for (int I = 2; I < 8; ++I)
        {
            // The endpoint order picks the ramp. With A0 = 255 and A1 = 0 there are six steps
            // between them, the first being 1530 / 7 = 218 after truncation. With A0 = 0 and A1 =
            // 255 there are four, starting at 51, and the last two entries become exactly 0 and 1.
            if (A0 > A1)
                Alphas[I] = FromUnorm(((8 - I) * A0 + (I - 1) * A1) / 7, 255);
            else if (I < 6)
                Alphas[I] = FromUnorm(((6 - I) * A0 + (I - 1) * A1) / 5, 255);
            else
                Alphas[I] = I == 6 ? 0.0f : 1.0f;
        }
        // The 16 three-bit indices fill 48 bits and some straddle bytes, such as texel 2 in bits 6
        // to 8, so the six bytes are joined into one integer first.
        uint64_t Bits = 0;
        for (int I = 0; I < 6; ++I)
            Bits |= uint64_t(Block[2 + I]) << (8 * I);
        for (int I = 0; I < 16; ++I)
            Out[I].A = Alphas[(Bits >> (3 * I)) & 7];
    }
    return true;
}

} // namespace plat::d3d9
