// The recording backend: every resource is memory, and the work that touches
// pixels runs on the processor: clears, colour fills, copies between
// surfaces, and draws of the fixed-function pipeline (transformed or
// untransformed positions, vertex colours, texture stages with point
// sampling, alpha test, blending and the depth test). Draws through shaders
// only go to the command log, which the device keeps for this backend.
//
// That work is deferred. Each call is journalled with what it reads (a copy
// of the state it uses and of the vertices and indices it names) and runs
// only when something needs pixels: a lock or read-back of any surface, an
// occlusion query's answer, a present that writes an image, a resource that
// pending work uses going away, or a journal grown past its bounds. Work
// whose result nobody can see any more is dropped unrun: writes wholly
// covered by a later clear, fill or copy, and, with a discarding swap
// effect, what was drawn into the back buffer before the frame was shown.
// A headless client therefore pays for a copy of each draw, not for its
// pixels, while every picture that is read is the one the calls describe.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/SurfaceImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace plat::d3d9
{
namespace
{

// A vertex ready for the rasterizer: FetchVertex fills one per corner, and RasterTriangle fills
// another per pixel to hand interpolated attributes to Shade. The defaults stand for whatever the
// declaration does not supply, so a vertex without colours is opaque white with no specular.
struct FVertex
{
    // Rhw is 1 / w. Left at 1 in the three corners, it makes the perspective weights equal the
    // plain screen weights.
    float X = 0, Y = 0, Z = 0, Rhw = 1; // screen position
    FColour Diffuse{1, 1, 1, 1};
    FColour Specular{0, 0, 0, 0};
    float U[8] = {}, V[8] = {};
};

// Copied bytewise because element offsets and strides come from the application, so P need not be
// aligned for a float.
float ReadFloat(const uint8_t* P)
{
    float V;
    std::memcpy(&V, P, 4);
    return V;
}

FColour ReadColour(const uint8_t* P)
{
    uint32_t V;
    std::memcpy(&V, P, 4);
    return ColourFromD3D(V);
}

// D3DDECLTYPE_FLOAT1 to FLOAT4 are 0 to 3, so the type plus one is the number of floats stored.
// Components that are not stored keep 0, 0, 0, 1: a FLOAT2 of (5, 7) gives (5, 7, 0, 1). Any other
// type reads nothing and yields those defaults.
void ReadFloats(const uint8_t* P, uint8_t Type, float (&Out)[4])
{
    Out[0] = Out[1] = Out[2] = 0.0f;
    Out[3] = 1.0f;
    const int Count = Type <= D3DDECLTYPE_FLOAT4 ? Type + 1 : 0;
    for (int I = 0; I < Count; ++I)
        Out[I] = ReadFloat(P + 4 * I);
}

// Row vector times matrix, the Direct3D convention, with translation in the fourth row. In and Out
// must be different arrays, because Out is written while In is still being read.
void Transform(const float (&In)[4], const D3DMATRIX& M, float (&Out)[4])
{
    for (int Column = 0; Column < 4; ++Column)
        Out[Column] = In[0] * M.m[0][Column] + In[1] * M.m[1][Column] + In[2] * M.m[2][Column] +
                      In[3] * M.m[3][Column];
}

// Does not clamp: the doubling and quadrupling stage operations may pass 1 here and are cut back
// by Saturate at the end of their stage.
FColour Scale(const FColour& C, float S)
{
    return {C.R * S, C.G * S, C.B * S, C.A * S};
}

FColour Saturate(const FColour& C)
{
    return {std::clamp(C.R, 0.0f, 1.0f), std::clamp(C.G, 0.0f, 1.0f), std::clamp(C.B, 0.0f, 1.0f),
            std::clamp(C.A, 0.0f, 1.0f)};
}

// What a draw uses of the device's state, copied when it is journalled.
struct FRasterState
{
    // Copied by value, since the application goes on changing the device's state before the
    // journal runs.
    DWORD RenderStates[RenderStateCount];
    DWORD StageStates[TextureStageCount][TextureStageStateCount];
    DWORD Address[TextureStageCount][2]; // the samplers' U and V address modes
    D3DMATRIX Transforms[3];             // world, view, projection
    D3DVIEWPORT9 Viewport;
    RECT Scissor;
    // Plain pointers that own nothing. They stay usable because Forget runs the journal before a
    // texture named here goes away.
    FTextureBase* Textures[TextureStageCount];
    FSurface* Target = nullptr;
    FSurface* Depth = nullptr;
};

RECT WholeOf(const FSurface& S)
{
    return RECT{0, 0, int32_t(S.Desc.Width), int32_t(S.Desc.Height)};
}

// The overlap of two rectangles. Disjoint ones give an empty result, not an inverted one: a right
// edge of 10 against a left edge of 20 yields left 20, right 20, so loops over it do nothing.
RECT Intersect(const RECT& A, const RECT& B)
{
    RECT R{std::max(A.left, B.left), std::max(A.top, B.top), std::min(A.right, B.right), std::min(A.bottom, B.bottom)};
    if (R.right < R.left)
        R.right = R.left;
    if (R.bottom < R.top)
        R.bottom = R.top;
    return R;
}

// True also when R reaches beyond the surface. The callers use it to decide that a write leaves
// nothing of the old contents, which is what lets earlier work be dropped.
bool Covers(const RECT& R, const FSurface& S)
{
    return R.left <= 0 && R.top <= 0 && R.right >= int32_t(S.Desc.Width) && R.bottom >= int32_t(S.Desc.Height);
}

// The viewport, cut by the scissor when its test is on.
bool IsEmpty(const RECT& R)
{
    return R.right <= R.left || R.bottom <= R.top;
}

// The rectangle that both clears and draws are limited to. It is not cut to the target's size, so
// code that writes pixels must intersect it with WholeOf as well.
RECT ClipArea(const D3DVIEWPORT9& V, const RECT& Scissor, DWORD ScissorTest)
{
    RECT Area{int32_t(V.X), int32_t(V.Y), int32_t(V.X + V.Width), int32_t(V.Y + V.Height)};
    if (ScissorTest)
        Area = Intersect(Area, Scissor);
    return Area;
}

// Writes R as given, without clipping, so R must lie inside the surface; Run cuts the areas of a
// clear beforehand. A surface whose format is not plain colour is left untouched, which is why
// Clear does not count it as overwritten.
void FillColour(FSurface& Surface, const RECT& R, const FColour& Colour)
{
    if (!Surface.Info || !Surface.Info->Colour)
        return;
    // Sixteen bytes hold the widest plain colour texel, four 32-bit floats. The colour is packed
    // once and its bytes repeated.
    uint8_t Texel[16];
    PackColour(Surface.Desc.Format, Colour, Texel);
    const uint32_t Bytes = Surface.Info->BlockBytes;
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
        for (int32_t X = R.left; X < R.right; ++X)
            std::memcpy(Surface.Memory + size_t(Y) * Surface.Pitch + size_t(X) * Bytes, Texel, Bytes);
}

// Clips to the surface itself, unlike FillColour. Each texel goes through PackDepthStencil because
// depth and stencil can share it: clearing only one of them has to keep the bits of the other.
void FillDepth(FSurface& Depth, const RECT& R, float Z, DWORD Stencil, DWORD Flags)
{
    const RECT D = Intersect(R, WholeOf(Depth));
    for (int32_t Y = D.top; Y < D.bottom; ++Y)
        for (int32_t X = D.left; X < D.right; ++X)
            PackDepthStencil(Depth.Desc.Format, Z, Stencil, (Flags & D3DCLEAR_ZBUFFER) != 0,
                             (Flags & D3DCLEAR_STENCIL) != 0,
                             Depth.Memory + size_t(Y) * Depth.Pitch + size_t(X) * Depth.Info->BlockBytes);
}

// Copies From onto To, stretching when the sizes differ. Colours pass through floats, so the two
// surfaces may have different formats. Both rectangles must lie inside their surfaces.
void CopyRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To, bool Linear)
{
    const int32_t W = To.right - To.left, H = To.bottom - To.top;
    const int32_t SW = From.right - From.left, SH = From.bottom - From.top;
    if (Source.Info->Depth)
    {
        // Depth rows are moved as raw bytes with the size of To and no scaling, so this path
        // relies on equal rectangle sizes and equal formats.
        for (int32_t Y = 0; Y < H; ++Y)
            std::memcpy(Target.Memory + size_t(To.top + Y) * Target.Pitch + size_t(To.left) * Target.Info->BlockBytes,
                        Source.Memory + size_t(From.top + Y) * Source.Pitch + size_t(From.left) * Source.Info->BlockBytes,
                        size_t(W) * Source.Info->BlockBytes);
        return;
    }
    // Clamping to From rather than to the surface keeps linear filtering from pulling in texels
    // next to the copied rectangle.
    auto Texel = [&](int32_t X, int32_t Y)
    {
        X = std::clamp(X, int32_t(From.left), int32_t(From.right - 1));
        Y = std::clamp(Y, int32_t(From.top), int32_t(From.bottom - 1));
        FColour C;
        UnpackColour(Source.Desc.Format, Source.Memory + size_t(Y) * Source.Pitch + size_t(X) * Source.Info->BlockBytes, C);
        return C;
    };
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X)
        {
            // Maps the centre of a target pixel into the source. Shrinking 4 texels to 2, pixel 0
            // lands at 0.5 * 4 / 2 - 0.5 = 0.5, halfway between texels 0 and 1. Growing 2 to 4, it
            // lands at -0.25, and the clamp in Texel makes both neighbours texel 0.
            const float SX = From.left + (X + 0.5f) * SW / float(W) - 0.5f;
            const float SY = From.top + (Y + 0.5f) * SH / float(H) - 0.5f;
            FColour C;
            // At equal sizes the position falls exactly on a texel, so filtering would change
            // nothing and the single fetch is enough.
            if (Linear && (SW != W || SH != H))
            {
                const int32_t X0 = int32_t(std::floor(SX)), Y0 = int32_t(std::floor(SY));
                const float FX = SX - X0, FY = SY - Y0;
                const FColour A = Texel(X0, Y0), B = Texel(X0 + 1, Y0), C0 = Texel(X0, Y0 + 1), D = Texel(X0 + 1, Y0 + 1);
                auto Mix = [](float P, float Q, float T) { return P + (Q - P) * T; };
                C = {Mix(Mix(A.R, B.R, FX), Mix(C0.R, D.R, FX), FY), Mix(Mix(A.G, B.G, FX), Mix(C0.G, D.G, FX), FY),
                     Mix(Mix(A.B, B.B, FX), Mix(C0.B, D.B, FX), FY), Mix(Mix(A.A, B.A, FX), Mix(C0.A, D.A, FX), FY)};
            }
            else
                C = Texel(int32_t(std::floor(SX + 0.5f)), int32_t(std::floor(SY + 0.5f)));
            PackColour(Target.Desc.Format, C,
                       Target.Memory + size_t(To.top + Y) * Target.Pitch + size_t(To.left + X) * Target.Info->BlockBytes);
        }
}

// The texture stages on one pixel.
// Factor is the texture factor render state, converted once per triangle.
FColour Shade(const FRasterState& State, const FVertex& V, const FColour& Factor)
{
    // The first stage has no predecessor, so what it reads as the current colour is the diffuse
    // colour. With the first stage disabled, the diffuse colour is also the result.
    FColour Current = V.Diffuse, Temp{0, 0, 0, 0};
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        const DWORD* T = State.StageStates[Stage];
        // The first disabled stage ends the chain, even if later ones are set up. Draw, when it
        // lists the textures read, and RasterTriangle, when it gathers coordinate sets, stop at
        // the same stage; the three loops have to agree.
        if (T[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        // White stands in when the stage has no texture that can be sampled here, so a modulate
        // passes its other argument through unchanged.
        FColour Texel{1, 1, 1, 1};
        if (FTextureBase* Texture = State.Textures[Stage]; Texture && !Texture->IsCube() && Texture->Info->Colour)
        {
            // The low bits pick the coordinate set. RasterTriangle applies the same mask when it
            // decides which sets to interpolate; a set it left out would read as 0 here.
            const uint32_t Set = T[D3DTSS_TEXCOORDINDEX] & 7;
            const FSurface& Level = *Texture->LevelSurface(0, 0);
            const uint32_t W = Level.Desc.Width, H = Level.Desc.Height;
            // Turns a coordinate into a texel index in [0, Size). Clamp and border both stop at
            // the edge texel, other modes wrap. The remainder keeps the sign in C++, hence the
            // last step: with Size 4, a coordinate of -0.25 gives -1, which becomes 3, and 1.25
            // gives 5, which becomes 1.
            auto Address = [](float Coord, uint32_t Size, DWORD Mode)
            {
                int32_t I = int32_t(std::floor(Coord * Size));
                if (Mode == D3DTADDRESS_CLAMP || Mode == D3DTADDRESS_BORDER)
                    return std::clamp(I, 0, int32_t(Size) - 1);
                I %= int32_t(Size);
                return I < 0 ? I + int32_t(Size) : I;
            };
            const int32_t X = Address(V.U[Set], W, State.Address[Stage][0]);
            const int32_t Y = Address(V.V[Set], H, State.Address[Stage][1]);
            UnpackColour(Texture->Format, Level.Memory + size_t(Y) * Level.Pitch + size_t(X) * Level.Info->BlockBytes,
                         Texel);
        }
        // Resolves one stage argument: the low bits choose the source, then the modifier bits
        // invert it or spread its alpha over all channels. It works on a copy, so the source
        // colour stays intact for the other arguments.
        auto Arg = [&](DWORD Code)
        {
            FColour A;
            switch (Code & D3DTA_SELECTMASK)
            {
            case D3DTA_DIFFUSE: A = V.Diffuse; break;
            case D3DTA_CURRENT: A = Current; break;
            case D3DTA_TEXTURE: A = Texel; break;
            case D3DTA_TFACTOR: A = Factor; break;
            case D3DTA_SPECULAR: A = V.Specular; break;
            case D3DTA_TEMP: A = Temp; break;
            default: A = {1, 1, 1, 1}; break;
            }
            if (Code & D3DTA_COMPLEMENT)
                A = {1 - A.R, 1 - A.G, 1 - A.B, 1 - A.A};
            if (Code & D3DTA_ALPHAREPLICATE)
                A = {A.A, A.A, A.A, A.A};
            return A;
        };
        // Computes all four channels for one operation; the caller keeps the colour or the alpha.
        // A0 matters only to the three-argument operations. An operation not listed passes Current
        // through, and results may leave 0 to 1 until the stage saturates them.
        auto Apply = [&](DWORD Op, const FColour& A0, const FColour& A1, const FColour& A2)
        {
            // Weights A1 by S and A2 by the rest: with S = 0.25, A1 = 1 and A2 = 0 the result is
            // 0.25.
            auto Blend = [&](float S)
            { return FColour{A1.R * S + A2.R * (1 - S), A1.G * S + A2.G * (1 - S), A1.B * S + A2.B * (1 - S),
                             A1.A * S + A2.A * (1 - S)}; };
            switch (Op)
            {
            case D3DTOP_SELECTARG1: return A1;
            case D3DTOP_SELECTARG2: return A2;
            case D3DTOP_MODULATE: return FColour{A1.R * A2.R, A1.G * A2.G, A1.B * A2.B, A1.A * A2.A};
            case D3DTOP_MODULATE2X: return Scale(FColour{A1.R * A2.R, A1.G * A2.G, A1.B * A2.B, A1.A * A2.A}, 2);
            case D3DTOP_MODULATE4X: return Scale(FColour{A1.R * A2.R, A1.G * A2.G, A1.B * A2.B, A1.A * A2.A}, 4);
            case D3DTOP_ADD: return FColour{A1.R + A2.R, A1.G + A2.G, A1.B + A2.B, A1.A + A2.A};
            case D3DTOP_ADDSIGNED: return FColour{A1.R + A2.R - 0.5f, A1.G + A2.G - 0.5f, A1.B + A2.B - 0.5f, A1.A + A2.A - 0.5f};
            case D3DTOP_SUBTRACT: return FColour{A1.R - A2.R, A1.G - A2.G, A1.B - A2.B, A1.A - A2.A};
            case D3DTOP_BLENDDIFFUSEALPHA: return Blend(V.Diffuse.A);
            case D3DTOP_BLENDTEXTUREALPHA: return Blend(Texel.A);
            case D3DTOP_BLENDFACTORALPHA: return Blend(Factor.A);
            case D3DTOP_BLENDCURRENTALPHA: return Blend(Current.A);
            case D3DTOP_MULTIPLYADD: return FColour{A0.R + A1.R * A2.R, A0.G + A1.G * A2.G, A0.B + A1.B * A2.B, A0.A + A1.A * A2.A};
            case D3DTOP_LERP:
                return FColour{A0.R * A1.R + (1 - A0.R) * A2.R, A0.G * A1.G + (1 - A0.G) * A2.G,
                               A0.B * A1.B + (1 - A0.B) * A2.B, A0.A * A1.A + (1 - A0.A) * A2.A};
            default: return Current;
            }
        };
        // The colour and alpha operations are both evaluated before Current or Temp changes, so
        // each sees the values from the previous stage.
        const FColour ColourResult = Apply(T[D3DTSS_COLOROP], Arg(T[D3DTSS_COLORARG0]), Arg(T[D3DTSS_COLORARG1]),
                                           Arg(T[D3DTSS_COLORARG2]));
        // A stage may disable only its alpha operation; the alpha of the previous stage then
        // carries on.
        float AlphaResult = Current.A;
        if (T[D3DTSS_ALPHAOP] != D3DTOP_DISABLE)
            AlphaResult = Apply(T[D3DTSS_ALPHAOP], Arg(T[D3DTSS_ALPHAARG0]), Arg(T[D3DTSS_ALPHAARG1]),
                                Arg(T[D3DTSS_ALPHAARG2]))
                              .A;
        // Clamped after each stage, not once at the end: 0.8 * 0.9 doubled is 1.44 and must enter
        // the next stage as 1.
        const FColour Result = Saturate({ColourResult.R, ColourResult.G, ColourResult.B, AlphaResult});
        // A stage that writes Temp leaves Current as it was, so a later stage can combine the two.
        if ((T[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP)
            Temp = Result;
        else
            Current = Result;
    }
    // Specular is added after the last stage and leaves alpha alone, so it cannot change the alpha
    // test.
    if (State.RenderStates[D3DRS_SPECULARENABLE])
        Current = Saturate({Current.R + V.Specular.R, Current.G + V.Specular.G, Current.B + V.Specular.B, Current.A});
    return Current;
}

// Value is the new pixel's depth or alpha, Reference the stored depth or the state's reference;
// swapping them would reverse the ordered tests. Values outside the named functions pass, as
// D3DCMP_ALWAYS does.
bool Compare(DWORD Function, float Value, float Reference)
{
    switch (Function)
    {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return Value < Reference;
    case D3DCMP_EQUAL: return Value == Reference;
    case D3DCMP_LESSEQUAL: return Value <= Reference;
    case D3DCMP_GREATER: return Value > Reference;
    case D3DCMP_NOTEQUAL: return Value != Reference;
    case D3DCMP_GREATEREQUAL: return Value >= Reference;
    default: return true;
    }
}

// The factor is returned per channel, so the caller multiplies colour and alpha alike. Source is
// the shaded pixel, Dest the target's old texel, and Constant the blend factor render state. A
// factor not listed counts as one.
FColour BlendFactor(DWORD Factor, const FColour& Source, const FColour& Dest, const FColour& Constant)
{
    switch (Factor)
    {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {1, 1, 1, 1};
    case D3DBLEND_SRCCOLOR: return Source;
    case D3DBLEND_INVSRCCOLOR: return {1 - Source.R, 1 - Source.G, 1 - Source.B, 1 - Source.A};
    case D3DBLEND_SRCALPHA: return {Source.A, Source.A, Source.A, Source.A};
    case D3DBLEND_INVSRCALPHA: return {1 - Source.A, 1 - Source.A, 1 - Source.A, 1 - Source.A};
    case D3DBLEND_DESTALPHA: return {Dest.A, Dest.A, Dest.A, Dest.A};
    case D3DBLEND_INVDESTALPHA: return {1 - Dest.A, 1 - Dest.A, 1 - Dest.A, 1 - Dest.A};
    case D3DBLEND_DESTCOLOR: return Dest;
    case D3DBLEND_INVDESTCOLOR: return {1 - Dest.R, 1 - Dest.G, 1 - Dest.B, 1 - Dest.A};
    case D3DBLEND_BLENDFACTOR: return Constant;
    case D3DBLEND_INVBLENDFACTOR: return {1 - Constant.R, 1 - Constant.G, 1 - Constant.B, 1 - Constant.A};
    default: return {1, 1, 1, 1};
    }
}

float BlendOp(DWORD Op, float S, float D)
{
    switch (Op)
    {
    case D3DBLENDOP_SUBTRACT: return S - D;
    case D3DBLENDOP_REVSUBTRACT: return D - S;
    case D3DBLENDOP_MIN: return std::min(S, D);
    case D3DBLENDOP_MAX: return std::max(S, D);
    default: return S + D;
    }
}


// The vertices a journalled draw reads: for each stream, a copy of the bytes
// between the first and the last vertex its indices name (binding-relative
// positions [Low, Low + Size) of the stream), and its own copy of the indices.
struct FStreamCopy
{
    // Stays false when the declaration uses a stream that has no buffer; FetchVertex then refuses
    // the vertex. A bound stream with nothing copied fails its range test instead.
    bool Bound = false;
    uint32_t Stride = 0;
    uint64_t Low = 0;
    uint32_t Size = 0;
    uint32_t Data = 0; // offset into the journal's bytes
};

// Stored in the journal by memcpy, in front of the elements, indices and vertex bytes it names, so
// it must stay trivially copyable. Its offsets count from the start of the journal's bytes, not
// from the record: Compact has to shift each one, and a new offset field must be added there too.
struct FDrawRecord
{
    FDrawCall Call;
    FRasterState State;
    uint32_t Elements = 0, ElementCount = 0; // the declaration's elements
    uint32_t Indices = 0, IndexBytes = 0;    // the draw's own indices, from its first
    bool WideIndices = false;
    FStreamCopy Streams[StreamCount];
};

enum class EOp : uint8_t
{
    Clear,
    Fill,
    Copy,
    Draw,
    QueryBegin,
    QueryEnd,
    Discard, // a surface's contents became undefined (the back buffer once shown)
};

// One journalled call, with the surfaces it writes, those it overwrites
// whole, and those it reads, for dropping work nobody sees.
struct FOp
{
    // The counts say how many entries of the arrays below are meant; an entry beyond its count is
    // ignored even when it is filled in, as Whole[0] is for a partial copy.
    EOp Kind = EOp::Draw;
    bool Dropped = false;
    uint8_t WriteCount = 0, WholeCount = 0, ReadCount = 0;
    // Five is the most a clear writes: four render targets and the depth surface.
    FSurface* Writes[5] = {};
    FSurface* Whole[5] = {};
    // A draw reads at most its target, its depth surface and one level for each texture stage,
    // which fits.
    FSurface* Reads[TextureStageCount + 3] = {};
    uint32_t Data = 0, DataSize = 0; // this op's bytes in the journal
    // Clear
    FSurface* Targets[4] = {};
    FSurface* Depth = nullptr;
    DWORD Flags = 0;
    D3DCOLOR Colour = 0;
    float Z = 0;
    DWORD Stencil = 0;
    uint32_t AreaCount = 0; // RECTs in the data
    // Fill and Copy
    FSurface* Source = nullptr;
    RECT From{}, To{};
    bool Linear = false;
    // Query
    FQuery* Query = nullptr;
    // Draw: an FDrawRecord at the start of the data
};

class FRecordingBackend;

// Tells the backend that a resource it may have journalled work for is going.
struct FResourceWatch final : FBackendData
{
    // Not owned. The destructor calls through this pointer, even after Stop, so the backend must
    // outlive the watches it hands out.
    FRecordingBackend* Owner = nullptr;
    const void* Resource = nullptr;
    enum class EKind
    {
        Surface,
        Texture,
        Query
    } Kind = EKind::Surface;
    ~FResourceWatch() override;
};

// Past these the journal runs instead of growing.
constexpr size_t MaxJournalOps = 1u << 16;
// Tested before an op is added, so one large draw can still carry the journal past it. The 32-bit
// offsets leave room for that.
constexpr size_t MaxJournalBytes = size_t(64) << 20;

// The journal is two arrays: Ops holds the calls in order, and Bytes the variable-sized data they
// refer to by offset. The drawing calls append to both, DropUnseen and Compact thin them, and
// Flush runs what is left in call order and empties them. Surfaces in pending work are marked
// through Touch, and watches attached to resources call Forget before anything the journal points
// to disappears.
class FRecordingBackend final : public FDeviceBackend
{
public:
    bool Start(FDevice& InDevice, std::string&) override
    {
        Device = &InDevice;
        return true;
    }
    void Stop() override
    {
        // The device is going: nobody can read its pixels any more.
        Ops.clear();
        Bytes.clear();
        UnmarkTouched();
        // Set for good, so that resources destroyed after the device stopped return early from
        // Forget instead of reaching for the device.
        Stopped = true;
    }
    bool Records() const override { return true; }

    // One watch serves the whole texture: its levels name it as their container, and Forget finds
    // work on them through that.
    void OnTextureCreated(FTextureBase& Texture) override { Texture.Backend = Watch(&Texture, FResourceWatch::EKind::Texture); }
    void OnSurfaceCreated(FSurface& Surface) override
    {
        // A surface inside a container gets no watch of its own, since the container's watch
        // speaks for it.
        if (!Surface.Container)
            Surface.Backend = Watch(&Surface, FResourceWatch::EKind::Surface);
    }
    void OnQueryCreated(FQuery& Query) override { Query.Backend = Watch(&Query, FResourceWatch::EKind::Query); }

    // Someone reads or writes memory the journal may still have to change.
    void DownloadSurface(FSurface&) override { Flush(); }

    void Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour, float Z,
               DWORD Stencil) override;
    void StretchRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To,
                     D3DTEXTUREFILTERTYPE Filter) override;
    void ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour) override;
    void Draw(FDeviceState& State, const FDrawCall& Call) override;
    bool Present(FSurface& BackBuffer, const RECT*, HWND) override;

    void IssueQuery(FQuery& Query, DWORD Flags) override
    {
        if (Query.Type == D3DQUERYTYPE_OCCLUSION)
        {
            // Occlusion queries go into the journal because their answer depends on the draws
            // between begin and end, which have not run yet. The other kinds are answered at once,
            // without running anything.
            FOp& Op = Append(Flags & D3DISSUE_BEGIN ? EOp::QueryBegin : EOp::QueryEnd);
            Op.Query = &Query;
        }
        else if (Query.Type == D3DQUERYTYPE_TIMESTAMPFREQ)
            Query.Result = 1000000000ull;
        else if (Query.Type == D3DQUERYTYPE_EVENT)
            Query.Result = 1;
        else
            Query.Result = 0;
    }
    bool PollQuery(FQuery& Query, bool) override
    {
        // Only a query with a begin or end still pending forces the journal to run; otherwise its
        // result already stands. The flush empties Ops, so the loop has to be left right after it.
        for (const FOp& Op : Ops)
            if (Op.Query == &Query)
            {
                Flush();
                break;
            }
        return true;
    }

    void Forget(const void* Resource, FResourceWatch::EKind Kind);

private:
    std::unique_ptr<FBackendData> Watch(const void* Resource, FResourceWatch::EKind Kind)
    {
        auto Made = std::make_unique<FResourceWatch>();
        Made->Owner = this;
        Made->Resource = Resource;
        Made->Kind = Kind;
        return Made;
    }

    FOp& Append(EOp Kind);
    uint32_t Store(const void* Data, size_t Size);
    void Touch(FSurface* Surface);
    void UnmarkTouched();
    void DropUnseen(const FSurface* const* Killed, size_t KilledCount);
    void Compact();
    void Flush();
    void Run(const FOp& Op);
    void RunDraw(const FDrawRecord& Record, const uint8_t* Data);
    bool FetchVertex(const FDrawRecord& Record, const uint8_t* Data, uint32_t Index, FVertex& Out) const;
    void RasterTriangle(const FRasterState& State, const FVertex& A, const FVertex& B, const FVertex& C);
    bool Uses(const FOp& Op, const void* Resource, FResourceWatch::EKind Kind) const;

    FDevice* Device = nullptr;
    bool Stopped = false;
    // Set while the journal runs, so that a nested request to flush returns instead of running the
    // same ops twice.
    bool Flushing = false;
    // A member, not a local of Flush: a lock between the begin and end of a query runs the journal
    // in two parts, and the count has to carry over from the first to the second.
    uint64_t PixelsDrawn = 0;
    std::vector<FOp> Ops;
    std::vector<uint8_t> Bytes;
    std::vector<FSurface*> Touched; // surfaces marked as changed by pending work
    // Working list of DropUnseen, kept as a member so its storage is reused from call to call.
    std::vector<const FSurface*> Dead;
};

// Runs when the resource lets go of its backend data, which is the last chance to run or drop the
// work that names it.
FResourceWatch::~FResourceWatch()
{
    Owner->Forget(Resource, Kind);
}

// Adds an empty op at the end of the journal. The reference lasts only until the journal next
// changes, as another Append may grow Ops, compact it or flush it. Callers store their bytes after
// this call, never before, because a flush or compaction here would invalidate the offsets.
FOp& FRecordingBackend::Append(EOp Kind)
{
    // A frame after a discarding present: what the last frame left only in
    // the back buffer is gone.
    if (!Ops.empty() && Ops.back().Kind == EOp::Discard)
        DropUnseen(nullptr, 0);
    if (Ops.size() >= MaxJournalOps || Bytes.size() >= MaxJournalBytes)
        Flush();
    FOp& Op = Ops.emplace_back();
    Op.Kind = Kind;
    // Provisional: calls with data replace it with the aligned offset from Store, the others leave
    // DataSize at 0.
    Op.Data = uint32_t(Bytes.size());
    return Op;
}

// Appends bytes at the next multiple of 16, so after 33 bytes the next block starts at 48. It
// returns an offset because the resize may move the array, which also ends the life of any pointer
// into it. Data may be null when Size is 0.
uint32_t FRecordingBackend::Store(const void* Data, size_t Size)
{
    const size_t At = (Bytes.size() + 15) & ~size_t(15);
    Bytes.resize(At + Size);
    if (Size)
        std::memcpy(Bytes.data() + At, Data, Size);
    return uint32_t(At);
}

void FRecordingBackend::Touch(FSurface* Surface)
{
    // The mark doubles as a membership test, so a surface used by a thousand draws is listed once.
    if (!Surface || Surface->GpuNewer)
        return;
    // Its memory is behind the journal until the journal runs.
    Surface->GpuNewer = true;
    Touched.push_back(Surface);
}

// Only valid once nothing is pending, after a run or a stop: a surface unmarked earlier would pass
// for up to date while its work still waits.
void FRecordingBackend::UnmarkTouched()
{
    for (FSurface* Surface : Touched)
        Surface->GpuNewer = false;
    Touched.clear();
}

// Walks the journal back from its end and drops the work whose every write
// is overwritten or made undefined later before anyone reads it. Killed are
// the surfaces the call about to be journalled overwrites whole.
void FRecordingBackend::DropUnseen(const FSurface* const* Killed, size_t KilledCount)
{
    // Dead holds the surfaces whose contents, at the point the walk has reached, will be replaced
    // before they are read.
    Dead.assign(Killed, Killed + KilledCount);
    auto IsDead = [&](const FSurface* S) { return std::find(Dead.begin(), Dead.end(), S) != Dead.end(); };
    bool Any = false;
    for (size_t I = Ops.size(); I-- > 0;)
    {
        FOp& Op = Ops[I];
        // Pixels counted for a query must be drawn: nothing before it goes.
        if (Op.Kind == EOp::QueryBegin || Op.Kind == EOp::QueryEnd)
            break;
        if (Op.Dropped)
            continue;
        // With nothing dead and nothing killed by this op, the walk ends here. Work further back
        // that might still be droppable is simply kept and run, which costs time but changes no
        // pixel.
        if (Op.WholeCount == 0 && Dead.empty())
            break;
        // Every surface written must be dead. A draw into colour and depth survives a later clear
        // of the colour alone, because its depth can still matter. An op that writes nothing
        // passes this test as well and is dropped.
        if (std::all_of(Op.Writes, Op.Writes + Op.WriteCount, IsDead))
        {
            Op.Dropped = Any = true;
            // The reads of a dropped op are skipped with it, so they no longer keep earlier work
            // alive.
            continue;
        }
        // Seen from earlier ops, a surface this one overwrites whole is dead from here back.
        for (uint8_t W = 0; W < Op.WholeCount; ++W)
            if (!IsDead(Op.Whole[W]))
                Dead.push_back(Op.Whole[W]);
        // Must follow the step above: an op reads before it writes, so anything it reads has to be
        // alive for earlier work. For a copy from A over the whole of B, B is dead before it and A
        // is not.
        for (uint8_t R = 0; R < Op.ReadCount; ++R)
            std::erase(Dead, Op.Reads[R]);
    }
    if (Any)
        Compact();
}

// Removes dropped work and the bytes only it used.
void FRecordingBackend::Compact()
{
    // Slides the surviving ops and their bytes down over the gaps, keeping their order. Blocks
    // only move towards the start, so none overwrites one that has yet to be moved.
    size_t KeptOps = 0, KeptBytes = 0;
    for (FOp& Op : Ops)
    {
        if (Op.Dropped)
            continue;
        if (Op.DataSize)
        {
            // The same rounding as in Store. If a dropped op held bytes 0 to 40 and the next one
            // starts at 48, that one moves to 0.
            const size_t At = (KeptBytes + 15) & ~size_t(15);
            if (At != Op.Data)
            {
                // The old and new places can overlap when the gap is smaller than the block, hence
                // memmove.
                std::memmove(Bytes.data() + At, Bytes.data() + Op.Data, Op.DataSize);
                // A draw's record names its copies by offset.
                if (Op.Kind == EOp::Draw)
                {
                    FDrawRecord Record;
                    std::memcpy(&Record, Bytes.data() + At, sizeof(Record));
                    // The whole block moves as one piece, so a single shift corrects each offset
                    // in the record; in the example above it is -48.
                    const int64_t Shift = int64_t(At) - int64_t(Op.Data);
                    Record.Elements = uint32_t(Record.Elements + Shift);
                    Record.Indices = uint32_t(Record.Indices + Shift);
                    for (FStreamCopy& S : Record.Streams)
                        S.Data = uint32_t(S.Data + Shift);
                    std::memcpy(Bytes.data() + At, &Record, sizeof(Record));
                }
                Op.Data = uint32_t(At);
            }
            KeptBytes = At + Op.DataSize;
        }
        Ops[KeptOps++] = Op;
    }
    Ops.resize(KeptOps);
    Bytes.resize(KeptBytes);
}

void FRecordingBackend::Flush()
{
    // After Stop the surfaces may no longer be there to write to, so nothing runs.
    if (Flushing || Stopped)
        return;
    Flushing = true;
    // Call order matters, as later ops build on the pixels of earlier ones. That is why a lock of
    // one surface runs the whole journal and not just the ops that name it.
    for (const FOp& Op : Ops)
        if (!Op.Dropped)
            Run(Op);
    Ops.clear();
    Bytes.clear();
    UnmarkTouched();
    Flushing = false;
}

// Whether a pending op still needs the resource. Surfaces match by address; for a texture, a
// surface matches when the texture is its container.
bool FRecordingBackend::Uses(const FOp& Op, const void* Resource, FResourceWatch::EKind Kind) const
{
    if (Op.Dropped)
        return false;
    auto Named = [&](const FSurface* S)
    {
        if (!S)
            return false;
        return Kind == FResourceWatch::EKind::Surface ? S == Resource
                                                      : static_cast<const void*>(S->Container) == Resource;
    };
    if (Kind == FResourceWatch::EKind::Query)
        return Op.Query == Resource;
    if (std::any_of(Op.Writes, Op.Writes + Op.WriteCount, Named) ||
        std::any_of(Op.Reads, Op.Reads + Op.ReadCount, Named))
        return true;
    // Reads lists only the textures a draw can sample, but the record keeps a pointer for each
    // stage, and the rasterizer looks at a texture to find out whether it can be sampled. Any
    // texture named in the record therefore counts as used.
    if (Op.Kind == EOp::Draw && Kind == FResourceWatch::EKind::Texture)
    {
        FDrawRecord Record;
        std::memcpy(&Record, Bytes.data() + Op.Data, sizeof(Record));
        for (const FTextureBase* T : Record.State.Textures)
            if (T == Resource)
                return true;
    }
    return false;
}

// A resource is going. Work that writes only it is dropped; work that still
// needs it runs now, while its memory is there.
void FRecordingBackend::Forget(const void* Resource, FResourceWatch::EKind Kind)
{
    // Tested before taking the lock, because the device may be gone once the backend has stopped.
    if (Stopped || !Device)
        return;
    auto Lock = Device->Enter();
    if (Kind == FResourceWatch::EKind::Query)
    {
        // The ops stay in place without their query: Run skips storing a result, and they go on
        // bounding what DropUnseen may remove.
        for (FOp& Op : Ops)
            if (Op.Query == Resource)
                Op.Query = nullptr;
        return;
    }
    if (Kind == FResourceWatch::EKind::Surface)
    {
        // The surface's contents end here, so it is treated as if the coming call overwrote it
        // whole. A texture does not take this path: pending work on its levels is run below.
        const FSurface* Killed[1] = {static_cast<const FSurface*>(Resource)};
        DropUnseen(Killed, 1);
    }
    for (const FOp& Op : Ops)
        if (Uses(Op, Resource, Kind))
        {
            // One flush runs everything and empties Ops, so the loop must end here.
            Flush();
            break;
        }
    // If no flush was needed the surface may still be listed, and UnmarkTouched would later write
    // to it after it is gone.
    std::erase_if(Touched, [&](const FSurface* S)
                  { return Kind == FResourceWatch::EKind::Surface ? S == Resource : S->Container == Resource; });
}

void FRecordingBackend::Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour,
                              float Z, DWORD Stencil)
{
    // A clear is limited by the viewport and the scissor as a draw is, so clearing through a small
    // viewport does not count as overwriting the target.
    const RECT Area = ClipArea(State.Viewport, State.Scissor, State.RenderStates[D3DRS_SCISSORTESTENABLE]);
    if (IsEmpty(Area))
        return; // clears no pixel
    std::vector<RECT> Areas; // small, and clears are few
    if (Count == 0)
        Areas.push_back(Area);
    for (DWORD I = 0; I < Count; ++I)
        Areas.push_back(Intersect(Area, Rects[I]));
    // One rectangle has to cover the surface alone. Two halves that cover it together are not
    // recognised, which only means that some earlier work is run instead of dropped.
    auto Whole = [&](const FSurface& S)
    { return std::any_of(Areas.begin(), Areas.end(), [&](const RECT& R) { return Covers(R, S); }); };
    FSurface* Writes[5];
    FSurface* Killed[5];
    uint8_t WriteCount = 0, KilledCount = 0;
    if (Flags & D3DCLEAR_TARGET)
        for (FSurface* Target : State.RenderTargets)
            if (Target)
            {
                Writes[WriteCount++] = Target;
                // FillColour leaves other formats untouched, so their earlier contents survive the
                // clear and must not be killed.
                if (Target->Info && Target->Info->Colour && Whole(*Target))
                    Killed[KilledCount++] = Target;
            }
    FSurface* Depth = (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? State.DepthStencil : nullptr;
    if (Depth)
    {
        Writes[WriteCount++] = Depth;
        // A depth-only clear of a format with stencil bits keeps the stencil, so earlier work on
        // that surface still matters. Without stencil bits, clearing the depth replaces
        // everything.
        const bool AllOfIt = (Flags & D3DCLEAR_ZBUFFER) && ((Flags & D3DCLEAR_STENCIL) || !Depth->Info->Stencil);
        if (AllOfIt && Whole(*Depth))
            Killed[KilledCount++] = Depth;
    }
    // Dropping comes before Append: a full journal would otherwise run the very work this clear
    // makes pointless, and compacting afterwards would invalidate the reference to the new op.
    if (KilledCount)
        DropUnseen(Killed, KilledCount);
    FOp& Op = Append(EOp::Clear);
    std::copy(State.RenderTargets, State.RenderTargets + 4, Op.Targets);
    Op.Depth = Depth;
    Op.Flags = Flags;
    Op.Colour = Colour;
    Op.Z = Z;
    Op.Stencil = Stencil;
    Op.AreaCount = uint32_t(Areas.size());
    Op.Data = Store(Areas.data(), Areas.size() * sizeof(RECT));
    Op.DataSize = uint32_t(Areas.size() * sizeof(RECT));
    std::copy(Writes, Writes + WriteCount, Op.Writes);
    std::copy(Killed, Killed + KilledCount, Op.Whole);
    Op.WriteCount = WriteCount;
    Op.WholeCount = KilledCount;
    for (uint8_t I = 0; I < WriteCount; ++I)
        Touch(Writes[I]);
}

void FRecordingBackend::StretchRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To,
                                    D3DTEXTUREFILTERTYPE Filter)
{
    // A copy over only part of the target leaves the rest visible, so it kills nothing.
    const bool Whole = Covers(To, Target);
    if (Whole)
    {
        const FSurface* Killed[1] = {&Target};
        DropUnseen(Killed, 1);
    }
    FOp& Op = Append(EOp::Copy);
    Op.Source = &Source;
    Op.Targets[0] = &Target;
    Op.From = From;
    Op.To = To;
    Op.Linear = Filter == D3DTEXF_LINEAR;
    Op.Writes[0] = &Target;
    Op.WriteCount = 1;
    Op.Whole[0] = &Target;
    Op.WholeCount = Whole ? 1 : 0;
    Op.Reads[0] = &Source;
    Op.ReadCount = 1;
    // The source is marked although it is only read: its memory must not be changed from outside
    // before the copy has run, or the copy would pick up the newer pixels.
    Touch(&Source);
    Touch(&Target);
}

void FRecordingBackend::ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour)
{
    const bool Whole = Covers(Rect, Surface);
    if (Whole)
    {
        const FSurface* Killed[1] = {&Surface};
        DropUnseen(Killed, 1);
    }
    FOp& Op = Append(EOp::Fill);
    Op.Targets[0] = &Surface;
    Op.To = Rect;
    Op.Colour = Colour;
    Op.Writes[0] = &Surface;
    Op.WriteCount = 1;
    Op.Whole[0] = &Surface;
    Op.WholeCount = Whole ? 1 : 0;
    Touch(&Surface);
}

bool FRecordingBackend::Present(FSurface& BackBuffer, const RECT*, HWND)
{
    if (!Device->PresentImagePath.empty())
    {
        // The image needs finished pixels, so each present that writes one pays for the whole
        // frame.
        Flush();
        WriteSurfaceImage(BackBuffer, Device->PresentImagePath);
    }
    // The back buffer is readable until the next frame's work begins; after
    // that a discarding swap chain leaves nothing of it to see.
    if (Device->GetPresentParameters().SwapEffect == D3DSWAPEFFECT_DISCARD)
    {
        // Recorded as a whole overwrite that runs nothing. It takes effect when the next op is
        // appended; a read before that flushes the journal, frame included, and still sees the
        // picture.
        FOp& Op = Append(EOp::Discard);
        Op.Writes[0] = Op.Whole[0] = &BackBuffer;
        Op.WriteCount = Op.WholeCount = 1;
    }
    return true;
}

void FRecordingBackend::Draw(FDeviceState& State, const FDrawCall& Call)
{
    // Only the fixed-function pipeline runs here; shader draws are logged only.
    if (State.VertexShader || State.PixelShader || !State.Declaration || !State.RenderTargets[0] ||
        !State.RenderTargets[0]->Info->Colour)
        return;
    // The point and line types are numbered below the triangle types, so this leaves lists, strips
    // and fans.
    if (Call.Type < D3DPT_TRIANGLELIST)
        return;
    // A draw clipped to nothing (an empty viewport) touches no pixel: kept in
    // the journal, its reads would keep alive every earlier draw into what it
    // samples, frame after frame.
    if (IsEmpty(ClipArea(State.Viewport, State.Scissor, State.RenderStates[D3DRS_SCISSORTESTENABLE])))
        return;
    FDrawRecord Record;
    Record.Call = Call;
    FRasterState& S = Record.State;
    std::memcpy(S.RenderStates, State.RenderStates, sizeof(S.RenderStates));
    std::memcpy(S.StageStates, State.StageStates, sizeof(S.StageStates));
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        S.Address[Stage][0] = State.SamplerStates[Stage][D3DSAMP_ADDRESSU];
        S.Address[Stage][1] = State.SamplerStates[Stage][D3DSAMP_ADDRESSV];
        S.Textures[Stage] = State.Textures[Stage];
    }
    std::copy(State.Transforms, State.Transforms + 3, S.Transforms);
    S.Viewport = State.Viewport;
    S.Scissor = State.Scissor;
    S.Target = State.RenderTargets[0];
    S.Depth = State.DepthStencil;

    // The draw's indices, and the range of vertices they name.
    const uint8_t* IndexSource = nullptr;
    size_t IndexAvailable = 0;
    // The vertices a draw without indices reads, inclusive at both ends. With indices, VertexCount
    // is the number of indices, and the range is found by scanning them below.
    int64_t First = int64_t(Call.StartVertex), Last = int64_t(Call.StartVertex) + int64_t(Call.VertexCount) - 1;
    if (Call.Indexed)
    {
        Record.WideIndices = Call.UserIndices ? Call.UserIndexFormat == D3DFMT_INDEX32
                                              : State.Indices->Format == D3DFMT_INDEX32;
        const size_t Width = Record.WideIndices ? 4 : 2;
        const uint8_t* Source = nullptr;
        size_t Available = 0;
        if (Call.UserIndices)
        {
            // The caller's array is only lent for the length of the call, so the indices have to
            // be copied now.
            Source = static_cast<const uint8_t*>(Call.UserIndices);
            Available = size_t(Call.VertexCount) * Width;
        }
        else
        {
            const size_t Start = size_t(Call.StartIndex) * Width;
            const size_t Size = State.Indices->Memory.size();
            // A start beyond the buffer is pulled back to its end, leaving nothing available: in a
            // 100-byte buffer, 16-bit index 60 would start at byte 120 and is clamped to 100, with
            // 0 bytes left.
            Source = State.Indices->Memory.data() + std::min(Start, Size);
            Available = std::min(size_t(Call.VertexCount) * Width, Size - std::min(Start, Size));
        }
        IndexSource = Source;
        IndexAvailable = Available;
        Record.IndexBytes = uint32_t(Available);
        // Starts as an empty range, Last below First. It stays so when no index names a vertex,
        // and the stream copies are then skipped.
        First = INT64_MAX;
        Last = -1;
        for (size_t At = 0; At + Width <= Available; At += Width)
        {
            uint32_t Value = 0;
            // Value starts at zero, so copying only two bytes gives the right number on a
            // little-endian processor.
            std::memcpy(&Value, Source + At, Width);
            // Added in 64 bits, since the base vertex can be negative. A vertex below zero is left
            // out of the range here and refused again by IndexAt when the draw runs.
            const int64_t Vertex = int64_t(Value) + Call.BaseVertex;
            if (Vertex < 0)
                continue;
            First = std::min(First, Vertex);
            Last = std::max(Last, Vertex);
        }
    }
    // Per stream: the bytes from the first vertex to the end of the last one's elements.
    uint64_t ElementEnd[StreamCount] = {};
    bool Used[StreamCount] = {};
    for (const D3DVERTEXELEMENT9& E : State.Declaration->Elements)
        if (E.Stream < StreamCount)
        {
            Used[E.Stream] = true;
            // The furthest byte any element of this stream reaches within a vertex. The last
            // vertex is copied up to here and not to its full stride, since a buffer may end right
            // after its last element.
            ElementEnd[E.Stream] = std::max<uint64_t>(ElementEnd[E.Stream], uint64_t(E.Offset) + DeclTypeSize(E.Type));
        }

    // The record's state is gathered by now, but its data is stored only from here on, because
    // Append may empty the journal.
    FOp& Op = Append(EOp::Draw);
    // Reserves the record's place at the front of the block. The offsets are not known yet, so the
    // finished record is written over it once the copies are stored.
    const size_t RecordAt = Store(&Record, sizeof(Record));
    Record.Elements = Store(State.Declaration->Elements.data(),
                            State.Declaration->Elements.size() * sizeof(D3DVERTEXELEMENT9));
    Record.ElementCount = uint32_t(State.Declaration->Elements.size());
    Record.Indices = Store(IndexSource, IndexAvailable);
    for (uint32_t Stream = 0; Stream < StreamCount; ++Stream)
    {
        // Vertices passed by pointer make up stream 0 only; other streams stay unbound, and
        // FetchVertex skips their elements.
        if (!Used[Stream] || (Call.UserVertices && Stream != 0))
            continue;
        FStreamCopy& Copy = Record.Streams[Stream];
        const uint8_t* Base = nullptr;
        uint64_t Size = 0;
        if (Call.UserVertices)
        {
            Base = static_cast<const uint8_t*>(Call.UserVertices);
            Size = Call.UserVertexBytes;
            Copy.Stride = Call.UserStride;
        }
        else
        {
            const FStreamBinding& Binding = State.Streams[Stream];
            if (!Binding.Buffer)
                continue;
            const size_t Offset = std::min<size_t>(Binding.Offset, Binding.Buffer->Memory.size());
            Base = Binding.Buffer->Memory.data() + Offset;
            Size = Binding.Buffer->Memory.size() - Offset;
            Copy.Stride = Binding.Stride;
        }
        // Set before the empty-range test, so a stream with a buffer counts as bound even when no
        // bytes are copied.
        Copy.Bound = true;
        if (Last < First)
            continue;
        // With stride 32, vertices 10 to 12 and elements ending at byte 24, Low is 320 and High is
        // 12 * 32 + 24 = 408, so 88 bytes are copied. Both ends are capped at the bytes available,
        // and vertices beyond them are refused when fetched.
        const uint64_t Low = std::min<uint64_t>(uint64_t(First) * Copy.Stride, Size);
        const uint64_t High = std::min<uint64_t>(uint64_t(Last) * Copy.Stride + ElementEnd[Stream], Size);
        Copy.Low = Low;
        Copy.Size = uint32_t(High > Low ? High - Low : 0);
        Copy.Data = Store(Base + Low, Copy.Size);
    }
    // Found again by offset, as the stores in between may have moved the array.
    std::memcpy(Bytes.data() + RecordAt, &Record, sizeof(Record));
    Op.Data = uint32_t(RecordAt);
    // Spans the record and all its copies, padding included, so that Compact can move the draw as
    // one block.
    Op.DataSize = uint32_t(Bytes.size() - RecordAt);

    // What it touches, for dropping work nobody sees.
    const DWORD* R = S.RenderStates;
    // The same condition as in RasterTriangle. If the two drifted apart, a draw could touch a
    // depth surface that DropUnseen believes unused.
    const bool DepthTest = R[D3DRS_ZENABLE] && S.Depth && S.Depth->Info->Depth;
    Op.Writes[Op.WriteCount++] = S.Target;
    if (DepthTest && R[D3DRS_ZWRITEENABLE])
        Op.Writes[Op.WriteCount++] = S.Depth;
    // An opaque draw with a full write mask does not depend on the old pixels, so it does not list
    // its target as read. It is not listed as overwritten whole either, because a triangle may
    // cover any part of it.
    if (R[D3DRS_ALPHABLENDENABLE] || (R[D3DRS_COLORWRITEENABLE] & 0xF) != 0xF)
        Op.Reads[Op.ReadCount++] = S.Target;
    if (DepthTest)
        Op.Reads[Op.ReadCount++] = S.Depth;
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        if (S.StageStates[Stage][D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        if (FTextureBase* Texture = S.Textures[Stage]; Texture && !Texture->IsCube() && Texture->Info->Colour)
            Op.Reads[Op.ReadCount++] = Texture->LevelSurface(0, 0);
    }
    for (uint8_t I = 0; I < Op.WriteCount; ++I)
        Touch(Op.Writes[I]);
    // Sampled surfaces are marked too, for the same reason as the source of a copy: changing them
    // early would change what this draw sees.
    for (uint8_t I = 0; I < Op.ReadCount; ++I)
        Touch(Op.Reads[I]);
}

void FRecordingBackend::Run(const FOp& Op)
{
    const uint8_t* Data = Bytes.data() + Op.Data;
    switch (Op.Kind)
    {
    case EOp::Clear:
        for (uint32_t I = 0; I < Op.AreaCount; ++I)
        {
            RECT Area;
            // The areas were clipped to the viewport and scissor when journalled, but not to each
            // target, whose sizes may differ.
            std::memcpy(&Area, Data + I * sizeof(RECT), sizeof(RECT));
            if (Op.Flags & D3DCLEAR_TARGET)
                for (FSurface* Target : Op.Targets)
                    if (Target)
                        FillColour(*Target, Intersect(Area, WholeOf(*Target)), ColourFromD3D(Op.Colour));
            if (Op.Depth)
                FillDepth(*Op.Depth, Area, Op.Z, Op.Stencil, Op.Flags);
        }
        break;
    case EOp::Fill: FillColour(*Op.Targets[0], Op.To, ColourFromD3D(Op.Colour)); break;
    case EOp::Copy: CopyRect(*Op.Source, Op.From, *Op.Targets[0], Op.To, Op.Linear); break;
    case EOp::Draw:
    {
        FDrawRecord Record;
        std::memcpy(&Record, Data, sizeof(Record));
        // Gets the start of the journal's bytes rather than this op's, because the record's
        // offsets count from there.
        RunDraw(Record, Bytes.data());
        break;
    }
    case EOp::QueryBegin:
        PixelsDrawn = 0;
        // Null when the query was released while pending; the counter is still kept.
        if (Op.Query)
            Op.Query->Result = 0;
        break;
    case EOp::QueryEnd:
        if (Op.Query)
            Op.Query->Result = PixelsDrawn;
        break;
    case EOp::Discard: break;
    }
}

// Builds vertex Index from the journalled copies by walking the declaration. It returns false if a
// stream is unbound, an element lies outside the copied bytes, or the vertex is not in front of
// the eye; RunDraw then skips the triangle.
bool FRecordingBackend::FetchVertex(const FDrawRecord& Record, const uint8_t* Data, uint32_t Index,
                                    FVertex& Out) const
{
    const FRasterState& State = Record.State;
    Out = FVertex();
    float Position[4] = {0, 0, 0, 1};
    bool Transformed = false;
    for (uint32_t I = 0; I < Record.ElementCount; ++I)
    {
        D3DVERTEXELEMENT9 E;
        std::memcpy(&E, Data + Record.Elements + I * sizeof(E), sizeof(E));
        if (E.Stream >= StreamCount || (Record.Call.UserVertices && E.Stream != 0))
            continue;
        const FStreamCopy& S = Record.Streams[E.Stream];
        if (!S.Bound)
            return false;
        // Index values come from the caller's data: every read is checked.
        const uint64_t At = uint64_t(Index) * S.Stride + E.Offset;
        if (At < S.Low || At + DeclTypeSize(E.Type) > S.Low + S.Size)
            return false;
        // At counts from the stream's binding and the copy starts at Low. With Low 320 and stride
        // 32, an element at offset 12 of vertex 11 is at 364, so it is read 44 bytes into the
        // copy.
        const uint8_t* P = Data + S.Data + (At - S.Low);
        switch (E.Usage)
        {
        case D3DDECLUSAGE_POSITIONT:
            // One such element marks the vertex as already in screen space, which skips the
            // matrices and the viewport below.
            Transformed = true;
            [[fallthrough]];
        case D3DDECLUSAGE_POSITION:
            if (E.UsageIndex == 0)
                ReadFloats(P, E.Type, Position);
            break;
        case D3DDECLUSAGE_COLOR:
            if (E.Type == D3DDECLTYPE_D3DCOLOR)
                (E.UsageIndex == 0 ? Out.Diffuse : Out.Specular) = ReadColour(P);
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (E.UsageIndex < 8)
            {
                float T[4];
                ReadFloats(P, E.Type, T);
                Out.U[E.UsageIndex] = T[0];
                Out.V[E.UsageIndex] = T[1];
            }
            break;
        default: break;
        }
    }
    if (Transformed)
    {
        // The fourth component of a transformed position is already 1 / w, so it is taken as it
        // is.
        Out.X = Position[0], Out.Y = Position[1], Out.Z = Position[2], Out.Rhw = Position[3];
        return true;
    }
    float World[4], View[4], Clip[4];
    Transform(Position, State.Transforms[0], World);
    Transform(World, State.Transforms[1], View);
    Transform(View, State.Transforms[2], Clip);
    // With w at or below zero the division would give no meaningful screen position, so the vertex
    // is refused.
    if (Clip[3] <= 0.0f)
        return false;
    const D3DVIEWPORT9& VP = State.Viewport;
    const float InvW = 1.0f / Clip[3];
    // Maps -1 to 1 onto the viewport: x = 0.5 in a viewport 800 wide at 0 lands at 1.5 * 0.5 * 800
    // = 600. Y is flipped, because clip space points up and the screen down.
    Out.X = VP.X + (Clip[0] * InvW + 1.0f) * 0.5f * VP.Width;
    Out.Y = VP.Y + (1.0f - Clip[1] * InvW) * 0.5f * VP.Height;
    Out.Z = VP.MinZ + Clip[2] * InvW * (VP.MaxZ - VP.MinZ);
    Out.Rhw = InvW;
    return true;
}

// Walks the triangle's bounding box row by row and, for each covered pixel, interpolates, tests
// depth, shades, tests alpha, blends and writes. That order matters: a pixel that fails a test
// must leave colour, depth and the query's count alone.
void FRecordingBackend::RasterTriangle(const FRasterState& State, const FVertex& A, const FVertex& B, const FVertex& C)
{
    const DWORD* R = State.RenderStates;
    // Twice the signed area. For A (0, 0), B (10, 0), C (0, 10) it is 100, clockwise on the
    // screen.
    const float Area = (B.X - A.X) * (C.Y - A.Y) - (B.Y - A.Y) * (C.X - A.X);
    // A triangle without area covers nothing, and its edge values would sum to zero in the
    // division below.
    if (Area == 0.0f)
        return;
    // Screen y points down: a positive area is clockwise on the screen.
    const bool Clockwise = Area > 0.0f;
    if ((R[D3DRS_CULLMODE] == D3DCULL_CW && Clockwise) || (R[D3DRS_CULLMODE] == D3DCULL_CCW && !Clockwise))
        return;
    FSurface* Target = State.Target;
    // Cut to the target as well, since a viewport may be larger than it and the texel addresses
    // below are not checked again.
    RECT Clip = Intersect(ClipArea(State.Viewport, State.Scissor, R[D3DRS_SCISSORTESTENABLE]), WholeOf(*Target));
    const int32_t MinX = std::max<int32_t>(Clip.left, int32_t(std::floor(std::min({A.X, B.X, C.X}))));
    const int32_t MaxX = std::min<int32_t>(Clip.right - 1, int32_t(std::ceil(std::max({A.X, B.X, C.X}))));
    const int32_t MinY = std::max<int32_t>(Clip.top, int32_t(std::floor(std::min({A.Y, B.Y, C.Y}))));
    const int32_t MaxY = std::min<int32_t>(Clip.bottom - 1, int32_t(std::ceil(std::max({A.Y, B.Y, C.Y}))));
    // Edge functions oriented so the inside is positive; pixels on an edge
    // count only for top and left edges (Direct3D's fill rule, centres at integers).
    const FVertex* P[3] = {&A, &B, &C};
    const float Sign = Clockwise ? 1.0f : -1.0f;
    auto EdgeValue = [&](int I, float X, float Y)
    {
        const FVertex& E0 = *P[I];
        const FVertex& E1 = *P[(I + 1) % 3];
        return Sign * ((E1.X - E0.X) * (Y - E0.Y) - (E1.Y - E0.Y) * (X - E0.X));
    };
    // In clockwise order a top edge runs level to the right and a left edge runs upwards. Two
    // triangles sharing an edge see it in opposite directions, so exactly one claims the pixels on
    // it and a blended seam is not drawn twice.
    auto TopLeft = [&](int I)
    {
        const FVertex& E0 = *P[I];
        const FVertex& E1 = *P[(I + 1) % 3];
        const float DX = (E1.X - E0.X) * Sign, DY = (E1.Y - E0.Y) * Sign;
        return (DY == 0.0f && DX > 0.0f) || DY < 0.0f;
    };
    const bool Flat = R[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    FSurface* Depth = State.Depth;
    const bool DepthTest = R[D3DRS_ZENABLE] && Depth && Depth->Info->Depth;
    const FColour Constant = ColourFromD3D(R[D3DRS_BLENDFACTOR]);
    const FColour TextureFactor = ColourFromD3D(R[D3DRS_TEXTUREFACTOR]);
    const DWORD Mask = R[D3DRS_COLORWRITEENABLE];
    const bool Blend = R[D3DRS_ALPHABLENDENABLE] != 0;
    // Only the coordinate sets a sampling stage reads are interpolated.
    uint32_t UsedSets = 0;
    // Sets are gathered for each stage that has a texture, even one Shade cannot sample; an extra
    // set costs a little time and changes nothing.
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        if (State.StageStates[Stage][D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        if (State.Textures[Stage])
            UsedSets |= 1u << (State.StageStates[Stage][D3DTSS_TEXCOORDINDEX] & 7);
    }
    // Whether the target's old texel matters: only a blend or a partial
    // write mask reads it, so a plain write skips the unpacking.
    const bool ReadsDest = Blend || (Mask & 0xF) != 0xF;
    for (int32_t Y = MinY; Y <= MaxY; ++Y)
    {
        // Each edge function is linear along the row: bound the row to the
        // span where all three can be inside, widened by more than the float
        // rounding of the edge test so no pixel is lost; the exact test below
        // still decides every pixel of the span.
        int32_t SpanLo = MinX, SpanHi = MaxX;
        for (int I = 0; I < 3; ++I)
        {
            const FVertex& E0 = *P[I];
            const FVertex& E1 = *P[(I + 1) % 3];
            const double DX = double(E1.X) - E0.X, DY = double(E1.Y) - E0.Y;
            if (std::fabs(DY) < 0.25)
                continue; // near-horizontal: the crossing is too ill-conditioned to bound
            // The x at which the edge's line crosses this row, computed in doubles so that its
            // error stays well below that of the float test.
            const double Cross = E0.X + DX * (double(Y) - E0.Y) / DY;
            const double Slack =
                1.0 + 1e-6 * (std::fabs(DX) * std::fabs(double(Y) - E0.Y) +
                              std::fabs(DY) * (std::fabs(double(E0.X)) + std::fabs(double(MaxX)) + 1.0)) /
                          std::fabs(DY);
            // Coordinates too extreme to bound leave this edge out, and the exact test alone
            // decides.
            if (!std::isfinite(Cross) || !std::isfinite(Slack))
                continue;
            // The inside lies where the edge value grows: Sign * -DY per step in x.
            const bool InsideRight = Sign * -DY > 0.0;
            // Clamped before the conversion to int32_t, which is undefined for values out of
            // range. The margin of 2 still lets a span come out empty: with MaxX 99, a left edge
            // crossing at 500 gives SpanLo 101, and the row is skipped.
            const double Lo = double(MinX) - 2.0, Hi = double(MaxX) + 2.0;
            if (InsideRight)
                SpanLo = std::max(SpanLo, int32_t(std::floor(std::clamp(Cross - Slack, Lo, Hi))));
            else
                SpanHi = std::min(SpanHi, int32_t(std::ceil(std::clamp(Cross + Slack, Lo, Hi))));
        }
        for (int32_t X = SpanLo; X <= SpanHi; ++X)
        {
            const float PX = float(X), PY = float(Y);
            float W[3];
            bool Inside = true;
            for (int I = 0; I < 3 && Inside; ++I)
            {
                const float E = EdgeValue((I + 1) % 3, PX, PY);
                W[I] = E;
                Inside = E > 0.0f || (E == 0.0f && TopLeft((I + 1) % 3));
            }
            if (!Inside)
                continue;
            const float Sum = W[0] + W[1] + W[2];
            float B0 = W[0] / Sum, B1 = W[1] / Sum, B2 = W[2] / Sum;
            // Depth is linear on the screen after the division by w, so it uses the plain weights
            // and must be computed before they are corrected below.
            const float Z = B0 * A.Z + B1 * B.Z + B2 * C.Z;
            // Perspective-correct weights for the attributes.
            const float Q0 = B0 * A.Rhw, Q1 = B1 * B.Rhw, Q2 = B2 * C.Rhw, Q = Q0 + Q1 + Q2;
            if (Q != 0.0f)
                B0 = Q0 / Q, B1 = Q1 / Q, B2 = Q2 / Q;
            uint8_t* DepthTexel = nullptr;
            if (DepthTest)
            {
                DepthTexel = Depth->Memory + size_t(Y) * Depth->Pitch + size_t(X) * Depth->Info->BlockBytes;
                uint32_t Stored = 0;
                std::memcpy(&Stored, DepthTexel, Depth->Info->BlockBytes);
                // Two-byte formats store depth in 16 bits. The others are read as 24 bits above a
                // low byte that belongs to the stencil, so that byte is shifted out before
                // comparing.
                const float Old = Depth->Info->BlockBytes == 2 ? float(Stored & 0xFFFF) / 65535.0f
                                                               : float(Stored >> 8) / float(0xFFFFFF);
                if (!Compare(R[D3DRS_ZFUNC], std::clamp(Z, 0.0f, 1.0f), Old))
                    continue;
            }
            FVertex V;
            auto Mix = [&](const FColour& CA, const FColour& CB, const FColour& CC)
            {
                return FColour{CA.R * B0 + CB.R * B1 + CC.R * B2, CA.G * B0 + CB.G * B1 + CC.G * B2,
                               CA.B * B0 + CB.B * B1 + CC.B * B2, CA.A * B0 + CB.A * B1 + CC.A * B2};
            };
            V.Diffuse = Flat ? A.Diffuse : Mix(A.Diffuse, B.Diffuse, C.Diffuse);
            V.Specular = Flat ? A.Specular : Mix(A.Specular, B.Specular, C.Specular);
            // Visits the set bits from the lowest up, clearing one each time: for the bits 101 it
            // interpolates set 0, then set 2.
            for (uint32_t Sets = UsedSets; Sets; Sets &= Sets - 1)
            {
                const int I = std::countr_zero(Sets);
                V.U[I] = A.U[I] * B0 + B.U[I] * B1 + C.U[I] * B2;
                V.V[I] = A.V[I] * B0 + B.V[I] * B1 + C.V[I] * B2;
            }
            FColour Colour = Shade(State, V, TextureFactor);
            // Compared on the 0 to 255 scale of the reference. Rounding first lets an equality
            // test match: an alpha of 0.5 is 127.5 and counts as 128.
            if (R[D3DRS_ALPHATESTENABLE] &&
                !Compare(R[D3DRS_ALPHAFUNC], std::round(Colour.A * 255.0f), float(R[D3DRS_ALPHAREF] & 0xFF)))
                continue;
            // Only after the alpha test, so that the cut-out parts of a texture do not hide what
            // is drawn behind them later. The stencil bits are kept.
            if (DepthTexel && R[D3DRS_ZWRITEENABLE])
                PackDepthStencil(Depth->Desc.Format, Z, 0, true, false, DepthTexel);
            // Reached only by pixels that passed both tests, which is what an occlusion query
            // counts.
            ++PixelsDrawn;
            uint8_t* Texel = Target->Memory + size_t(Y) * Target->Pitch + size_t(X) * Target->Info->BlockBytes;
            FColour Dest{};
            if (ReadsDest)
                UnpackColour(Target->Desc.Format, Texel, Dest);
            if (Blend)
            {
                const FColour SF = BlendFactor(R[D3DRS_SRCBLEND], Colour, Dest, Constant);
                const FColour DF = BlendFactor(R[D3DRS_DESTBLEND], Colour, Dest, Constant);
                const DWORD Op = R[D3DRS_BLENDOP];
                Colour = Saturate({BlendOp(Op, Colour.R * SF.R, Dest.R * DF.R), BlendOp(Op, Colour.G * SF.G, Dest.G * DF.G),
                                   BlendOp(Op, Colour.B * SF.B, Dest.B * DF.B), BlendOp(Op, Colour.A * SF.A, Dest.A * DF.A)});
            }
            // A channel the mask shuts off gets its old value back. ReadsDest covers that case, so
            // Dest has been unpacked whenever it is used here.
            const FColour Written{Mask & D3DCOLORWRITEENABLE_RED ? Colour.R : Dest.R,
                                  Mask & D3DCOLORWRITEENABLE_GREEN ? Colour.G : Dest.G,
                                  Mask & D3DCOLORWRITEENABLE_BLUE ? Colour.B : Dest.B,
                                  Mask & D3DCOLORWRITEENABLE_ALPHA ? Colour.A : Dest.A};
            PackColour(Target->Desc.Format, Written, Texel);
        }
    }
}

// Assembles the triangles of a journalled draw from its own copies, without looking at the
// device's present state or buffers.
void FRecordingBackend::RunDraw(const FDrawRecord& Record, const uint8_t* Data)
{
    const FDrawCall& Call = Record.Call;
    // The record's indices start at the draw's first.
    auto IndexAt = [&](uint32_t I, uint32_t& Out)
    {
        if (!Call.Indexed)
        {
            Out = Call.StartVertex + I;
            return true;
        }
        const size_t Width = Record.WideIndices ? 4 : 2;
        const size_t At = size_t(I) * Width;
        // Indices beyond the copied bytes are refused, which drops the triangles that need them
        // instead of reading other journal data.
        if (At + Width > Record.IndexBytes)
            return false;
        uint32_t Value = 0;
        std::memcpy(&Value, Data + Record.Indices + At, Width);
        const int64_t Vertex = int64_t(Value) + Call.BaseVertex;
        if (Vertex < 0)
            return false;
        Out = uint32_t(Vertex);
        return true;
    };
    auto Fetch = [&](uint32_t I, FVertex& V)
    {
        uint32_t Index = 0;
        return IndexAt(I, Index) && FetchVertex(Record, Data, Index, V);
    };
    for (uint32_t Primitive = 0; Primitive < Call.PrimitiveCount; ++Primitive)
    {
        uint32_t I0, I1, I2;
        if (Call.Type == D3DPT_TRIANGLELIST)
            I0 = Primitive * 3, I1 = I0 + 1, I2 = I0 + 2;
        else if (Call.Type == D3DPT_TRIANGLESTRIP)
        {
            I0 = Primitive, I1 = Primitive + 1, I2 = Primitive + 2;
            if (Primitive & 1)
                std::swap(I0, I1); // every other strip triangle keeps the winding of the first
        }
        else
            I0 = 0, I1 = Primitive + 1, I2 = Primitive + 2;
        FVertex A, B, C;
        // One refused corner skips this triangle only; the rest of the draw goes on.
        if (Fetch(I0, A) && Fetch(I1, B) && Fetch(I2, C))
            RasterTriangle(Record.State, A, B, C);
    }
}

} // namespace

std::unique_ptr<FDeviceBackend> MakeRecordingBackend()
{
    return std::make_unique<FRecordingBackend>();
}

} // namespace plat::d3d9
