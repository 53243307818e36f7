// The recording backend: every resource is memory, and the work that touches
// pixels runs on the processor: clears, colour fills, copies between
// surfaces, and draws of the fixed-function pipeline (transformed or
// untransformed positions, vertex colours, texture stages with point
// sampling, alpha test, blending and the depth test). Draws through shaders
// only go to the command log, which the device keeps for this backend.

#include "platform/d3d9/Device.h"
#include "platform/d3d9/SurfaceImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace plat::d3d9
{
namespace
{

struct FVertex
{
    float X = 0, Y = 0, Z = 0, Rhw = 1; // screen position
    FColour Diffuse{1, 1, 1, 1};
    FColour Specular{0, 0, 0, 0};
    float U[8] = {}, V[8] = {};
};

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

void ReadFloats(const uint8_t* P, uint8_t Type, float (&Out)[4])
{
    Out[0] = Out[1] = Out[2] = 0.0f;
    Out[3] = 1.0f;
    const int Count = Type <= D3DDECLTYPE_FLOAT4 ? Type + 1 : 0;
    for (int I = 0; I < Count; ++I)
        Out[I] = ReadFloat(P + 4 * I);
}

void Transform(const float (&In)[4], const D3DMATRIX& M, float (&Out)[4])
{
    for (int Column = 0; Column < 4; ++Column)
        Out[Column] = In[0] * M.m[0][Column] + In[1] * M.m[1][Column] + In[2] * M.m[2][Column] +
                      In[3] * M.m[3][Column];
}

FColour Scale(const FColour& C, float S)
{
    return {C.R * S, C.G * S, C.B * S, C.A * S};
}

FColour Saturate(const FColour& C)
{
    return {std::clamp(C.R, 0.0f, 1.0f), std::clamp(C.G, 0.0f, 1.0f), std::clamp(C.B, 0.0f, 1.0f),
            std::clamp(C.A, 0.0f, 1.0f)};
}

class FRecordingBackend final : public FDeviceBackend
{
public:
    bool Start(FDevice& InDevice, std::string&) override
    {
        Device = &InDevice;
        return true;
    }
    bool Records() const override { return true; }

    void Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour, float Z,
               DWORD Stencil) override
    {
        RECT Area = ClipArea(State);
        std::vector<RECT> Areas;
        if (Count == 0)
            Areas.push_back(Area);
        for (DWORD I = 0; I < Count; ++I)
            Areas.push_back(Intersect(Area, Rects[I]));
        for (const RECT& R : Areas)
        {
            if (Flags & D3DCLEAR_TARGET)
                for (FSurface* Target : State.RenderTargets)
                    if (Target)
                        FillColour(*Target, Intersect(R, WholeOf(*Target)), ColourFromD3D(Colour));
            if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && State.DepthStencil)
            {
                FSurface& Depth = *State.DepthStencil;
                const RECT D = Intersect(R, WholeOf(Depth));
                for (int32_t Y = D.top; Y < D.bottom; ++Y)
                    for (int32_t X = D.left; X < D.right; ++X)
                        PackDepthStencil(Depth.Desc.Format, Z, Stencil, (Flags & D3DCLEAR_ZBUFFER) != 0,
                                         (Flags & D3DCLEAR_STENCIL) != 0,
                                         Depth.Memory + size_t(Y) * Depth.Pitch + size_t(X) * Depth.Info->BlockBytes);
            }
        }
    }

    void StretchRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To,
                     D3DTEXTUREFILTERTYPE Filter) override
    {
        CopyRect(Source, From, Target, To, Filter == D3DTEXF_LINEAR);
    }

    void ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour) override
    {
        FillColour(Surface, Rect, ColourFromD3D(Colour));
    }

    void Draw(FDeviceState& State, const FDrawCall& Call) override;

    bool Present(FSurface& BackBuffer, const RECT*, HWND) override
    {
        if (!Device->PresentImagePath.empty())
            WriteSurfaceImage(BackBuffer, Device->PresentImagePath);
        return true;
    }

    void IssueQuery(FQuery& Query, DWORD Flags) override
    {
        if (Query.Type == D3DQUERYTYPE_OCCLUSION)
        {
            if (Flags & D3DISSUE_BEGIN)
                PixelsDrawn = 0;
            Query.Result = PixelsDrawn;
        }
        else if (Query.Type == D3DQUERYTYPE_TIMESTAMPFREQ)
            Query.Result = 1000000000ull;
        else if (Query.Type == D3DQUERYTYPE_EVENT)
            Query.Result = 1;
        else
            Query.Result = 0;
    }
    bool PollQuery(FQuery&, bool) override { return true; }

private:
    static RECT WholeOf(const FSurface& S) { return RECT{0, 0, int32_t(S.Desc.Width), int32_t(S.Desc.Height)}; }
    static RECT Intersect(const RECT& A, const RECT& B)
    {
        RECT R{std::max(A.left, B.left), std::max(A.top, B.top), std::min(A.right, B.right),
               std::min(A.bottom, B.bottom)};
        if (R.right < R.left)
            R.right = R.left;
        if (R.bottom < R.top)
            R.bottom = R.top;
        return R;
    }
    // The viewport, cut by the scissor when its test is on.
    static RECT ClipArea(const FDeviceState& State)
    {
        const D3DVIEWPORT9& V = State.Viewport;
        RECT Area{int32_t(V.X), int32_t(V.Y), int32_t(V.X + V.Width), int32_t(V.Y + V.Height)};
        if (State.RenderStates[D3DRS_SCISSORTESTENABLE])
            Area = Intersect(Area, State.Scissor);
        return Area;
    }

    static void FillColour(FSurface& Surface, const RECT& R, const FColour& Colour)
    {
        if (!Surface.Info || !Surface.Info->Colour)
            return;
        uint8_t Texel[16];
        PackColour(Surface.Desc.Format, Colour, Texel);
        const uint32_t Bytes = Surface.Info->BlockBytes;
        for (int32_t Y = R.top; Y < R.bottom; ++Y)
            for (int32_t X = R.left; X < R.right; ++X)
                std::memcpy(Surface.Memory + size_t(Y) * Surface.Pitch + size_t(X) * Bytes, Texel, Bytes);
    }

    static void CopyRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To, bool Linear)
    {
        const int32_t W = To.right - To.left, H = To.bottom - To.top;
        const int32_t SW = From.right - From.left, SH = From.bottom - From.top;
        if (Source.Info->Depth)
        {
            for (int32_t Y = 0; Y < H; ++Y)
                std::memcpy(Target.Memory + size_t(To.top + Y) * Target.Pitch + size_t(To.left) * Target.Info->BlockBytes,
                            Source.Memory + size_t(From.top + Y) * Source.Pitch +
                                size_t(From.left) * Source.Info->BlockBytes,
                            size_t(W) * Source.Info->BlockBytes);
            return;
        }
        auto Texel = [&](int32_t X, int32_t Y)
        {
            X = std::clamp(X, int32_t(From.left), int32_t(From.right - 1));
            Y = std::clamp(Y, int32_t(From.top), int32_t(From.bottom - 1));
            FColour C;
            UnpackColour(Source.Desc.Format, Source.Memory + size_t(Y) * Source.Pitch + size_t(X) * Source.Info->BlockBytes,
                         C);
            return C;
        };
        for (int32_t Y = 0; Y < H; ++Y)
            for (int32_t X = 0; X < W; ++X)
            {
                const float SX = From.left + (X + 0.5f) * SW / float(W) - 0.5f;
                const float SY = From.top + (Y + 0.5f) * SH / float(H) - 0.5f;
                FColour C;
                if (Linear && (SW != W || SH != H))
                {
                    const int32_t X0 = int32_t(std::floor(SX)), Y0 = int32_t(std::floor(SY));
                    const float FX = SX - X0, FY = SY - Y0;
                    const FColour A = Texel(X0, Y0), B = Texel(X0 + 1, Y0), C0 = Texel(X0, Y0 + 1),
                                  D = Texel(X0 + 1, Y0 + 1);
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

    bool FetchVertex(const FDeviceState& State, const FDrawCall& Call, uint32_t Index, FVertex& Out) const;
    FColour Shade(const FDeviceState& State, const FVertex& V) const;
    void RasterTriangle(FDeviceState& State, const FVertex& A, const FVertex& B, const FVertex& C);

    FDevice* Device = nullptr;
    uint64_t PixelsDrawn = 0;
};

bool FRecordingBackend::FetchVertex(const FDeviceState& State, const FDrawCall& Call, uint32_t Index,
                                    FVertex& Out) const
{
    Out = FVertex();
    float Position[4] = {0, 0, 0, 1};
    bool Transformed = false;
    for (const D3DVERTEXELEMENT9& E : State.Declaration->Elements)
    {
        const uint8_t* Base = nullptr;
        size_t Size = 0;
        uint32_t Stride = 0;
        if (Call.UserVertices)
        {
            if (E.Stream != 0)
                continue;
            Base = static_cast<const uint8_t*>(Call.UserVertices);
            Size = Call.UserVertexBytes;
            Stride = Call.UserStride;
        }
        else
        {
            const FStreamBinding& S = State.Streams[E.Stream];
            if (!S.Buffer)
                return false;
            Base = S.Buffer->Memory.data() + S.Offset;
            Size = S.Buffer->Memory.size() - std::min<size_t>(S.Offset, S.Buffer->Memory.size());
            Stride = S.Stride;
        }
        // Index values come from the caller's data: every read is checked.
        const size_t At = size_t(Index) * Stride + E.Offset;
        if (At + DeclTypeSize(E.Type) > Size)
            return false;
        const uint8_t* P = Base + At;
        switch (E.Usage)
        {
        case D3DDECLUSAGE_POSITIONT:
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
        Out.X = Position[0], Out.Y = Position[1], Out.Z = Position[2], Out.Rhw = Position[3];
        return true;
    }
    float World[4], View[4], Clip[4];
    Transform(Position, State.Transforms[0], World);
    Transform(World, State.Transforms[1], View);
    Transform(View, State.Transforms[2], Clip);
    if (Clip[3] <= 0.0f)
        return false;
    const D3DVIEWPORT9& VP = State.Viewport;
    const float InvW = 1.0f / Clip[3];
    Out.X = VP.X + (Clip[0] * InvW + 1.0f) * 0.5f * VP.Width;
    Out.Y = VP.Y + (1.0f - Clip[1] * InvW) * 0.5f * VP.Height;
    Out.Z = VP.MinZ + Clip[2] * InvW * (VP.MaxZ - VP.MinZ);
    Out.Rhw = InvW;
    return true;
}

// The texture stages on one pixel.
FColour FRecordingBackend::Shade(const FDeviceState& State, const FVertex& V) const
{
    FColour Current = V.Diffuse, Temp{0, 0, 0, 0};
    const FColour Factor = ColourFromD3D(State.RenderStates[D3DRS_TEXTUREFACTOR]);
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        const DWORD* T = State.StageStates[Stage];
        if (T[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        FColour Texel{1, 1, 1, 1};
        if (FTextureBase* Texture = State.Textures[Stage]; Texture && !Texture->IsCube() && Texture->Info->Colour)
        {
            const uint32_t Set = T[D3DTSS_TEXCOORDINDEX] & 7;
            const FSurface& Level = *Texture->LevelSurface(0, 0);
            const uint32_t W = Level.Desc.Width, H = Level.Desc.Height;
            auto Address = [](float Coord, uint32_t Size, DWORD Mode)
            {
                int32_t I = int32_t(std::floor(Coord * Size));
                if (Mode == D3DTADDRESS_CLAMP || Mode == D3DTADDRESS_BORDER)
                    return std::clamp(I, 0, int32_t(Size) - 1);
                I %= int32_t(Size);
                return I < 0 ? I + int32_t(Size) : I;
            };
            const int32_t X = Address(V.U[Set], W, State.SamplerStates[Stage][D3DSAMP_ADDRESSU]);
            const int32_t Y = Address(V.V[Set], H, State.SamplerStates[Stage][D3DSAMP_ADDRESSV]);
            UnpackColour(Texture->Format, Level.Memory + size_t(Y) * Level.Pitch + size_t(X) * Level.Info->BlockBytes,
                         Texel);
        }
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
        auto Apply = [&](DWORD Op, const FColour& A0, const FColour& A1, const FColour& A2)
        {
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
        const FColour ColourResult = Apply(T[D3DTSS_COLOROP], Arg(T[D3DTSS_COLORARG0]), Arg(T[D3DTSS_COLORARG1]),
                                           Arg(T[D3DTSS_COLORARG2]));
        float AlphaResult = Current.A;
        if (T[D3DTSS_ALPHAOP] != D3DTOP_DISABLE)
            AlphaResult = Apply(T[D3DTSS_ALPHAOP], Arg(T[D3DTSS_ALPHAARG0]), Arg(T[D3DTSS_ALPHAARG1]),
                                Arg(T[D3DTSS_ALPHAARG2]))
                              .A;
        const FColour Result = Saturate({ColourResult.R, ColourResult.G, ColourResult.B, AlphaResult});
        if ((T[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP)
            Temp = Result;
        else
            Current = Result;
    }
    if (State.RenderStates[D3DRS_SPECULARENABLE])
        Current = Saturate({Current.R + V.Specular.R, Current.G + V.Specular.G, Current.B + V.Specular.B, Current.A});
    return Current;
}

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

void FRecordingBackend::RasterTriangle(FDeviceState& State, const FVertex& A, const FVertex& B, const FVertex& C)
{
    const DWORD* R = State.RenderStates;
    const float Area = (B.X - A.X) * (C.Y - A.Y) - (B.Y - A.Y) * (C.X - A.X);
    if (Area == 0.0f)
        return;
    // Screen y points down: a positive area is clockwise on the screen.
    const bool Clockwise = Area > 0.0f;
    if ((R[D3DRS_CULLMODE] == D3DCULL_CW && Clockwise) || (R[D3DRS_CULLMODE] == D3DCULL_CCW && !Clockwise))
        return;
    FSurface* Target = State.RenderTargets[0];
    RECT Clip = Intersect(ClipArea(State), WholeOf(*Target));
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
    auto TopLeft = [&](int I)
    {
        const FVertex& E0 = *P[I];
        const FVertex& E1 = *P[(I + 1) % 3];
        const float DX = (E1.X - E0.X) * Sign, DY = (E1.Y - E0.Y) * Sign;
        return (DY == 0.0f && DX > 0.0f) || DY < 0.0f;
    };
    const bool Flat = R[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    FSurface* Depth = State.DepthStencil;
    const bool DepthTest = R[D3DRS_ZENABLE] && Depth && Depth->Info->Depth;
    const FColour Constant = ColourFromD3D(R[D3DRS_BLENDFACTOR]);
    const DWORD Mask = R[D3DRS_COLORWRITEENABLE];
    for (int32_t Y = MinY; Y <= MaxY; ++Y)
        for (int32_t X = MinX; X <= MaxX; ++X)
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
            for (int I = 0; I < 8; ++I)
            {
                V.U[I] = A.U[I] * B0 + B.U[I] * B1 + C.U[I] * B2;
                V.V[I] = A.V[I] * B0 + B.V[I] * B1 + C.V[I] * B2;
            }
            FColour Colour = Shade(State, V);
            if (R[D3DRS_ALPHATESTENABLE] &&
                !Compare(R[D3DRS_ALPHAFUNC], std::round(Colour.A * 255.0f), float(R[D3DRS_ALPHAREF] & 0xFF)))
                continue;
            if (DepthTexel && R[D3DRS_ZWRITEENABLE])
                PackDepthStencil(Depth->Desc.Format, Z, 0, true, false, DepthTexel);
            ++PixelsDrawn;
            uint8_t* Texel = Target->Memory + size_t(Y) * Target->Pitch + size_t(X) * Target->Info->BlockBytes;
            FColour Dest;
            UnpackColour(Target->Desc.Format, Texel, Dest);
            if (R[D3DRS_ALPHABLENDENABLE])
            {
                const FColour SF = BlendFactor(R[D3DRS_SRCBLEND], Colour, Dest, Constant);
                const FColour DF = BlendFactor(R[D3DRS_DESTBLEND], Colour, Dest, Constant);
                const DWORD Op = R[D3DRS_BLENDOP];
                Colour = Saturate({BlendOp(Op, Colour.R * SF.R, Dest.R * DF.R), BlendOp(Op, Colour.G * SF.G, Dest.G * DF.G),
                                   BlendOp(Op, Colour.B * SF.B, Dest.B * DF.B), BlendOp(Op, Colour.A * SF.A, Dest.A * DF.A)});
            }
            const FColour Written{Mask & D3DCOLORWRITEENABLE_RED ? Colour.R : Dest.R,
                                  Mask & D3DCOLORWRITEENABLE_GREEN ? Colour.G : Dest.G,
                                  Mask & D3DCOLORWRITEENABLE_BLUE ? Colour.B : Dest.B,
                                  Mask & D3DCOLORWRITEENABLE_ALPHA ? Colour.A : Dest.A};
            PackColour(Target->Desc.Format, Written, Texel);
        }
}

void FRecordingBackend::Draw(FDeviceState& State, const FDrawCall& Call)
{
    // Only the fixed-function pipeline runs here; shader draws are logged only.
    if (State.VertexShader || State.PixelShader || !State.Declaration || !State.RenderTargets[0] ||
        !State.RenderTargets[0]->Info->Colour)
        return;
    if (Call.Type < D3DPT_TRIANGLELIST)
        return;
    auto IndexAt = [&](uint32_t I, uint32_t& Out)
    {
        if (!Call.Indexed)
        {
            Out = Call.StartVertex + I;
            return true;
        }
        const bool Wide = Call.UserIndices ? Call.UserIndexFormat == D3DFMT_INDEX32
                                           : State.Indices->Format == D3DFMT_INDEX32;
        const uint8_t* Data = Call.UserIndices ? static_cast<const uint8_t*>(Call.UserIndices)
                                               : State.Indices->Memory.data();
        const size_t At = size_t(Call.StartIndex + I) * (Wide ? 4 : 2);
        if (!Call.UserIndices && At + (Wide ? 4 : 2) > State.Indices->Memory.size())
            return false;
        uint32_t Value = 0;
        std::memcpy(&Value, Data + At, Wide ? 4 : 2);
        const int64_t Vertex = int64_t(Value) + Call.BaseVertex;
        if (Vertex < 0)
            return false;
        Out = uint32_t(Vertex);
        return true;
    };
    auto Fetch = [&](uint32_t I, FVertex& V)
    {
        uint32_t Index = 0;
        return IndexAt(I, Index) && FetchVertex(State, Call, Index, V);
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
        if (Fetch(I0, A) && Fetch(I1, B) && Fetch(I2, C))
            RasterTriangle(State, A, B, C);
    }
    State.RenderTargets[0]->GpuNewer = false;
}

} // namespace

std::unique_ptr<FDeviceBackend> MakeRecordingBackend()
{
    return std::make_unique<FRecordingBackend>();
}

} // namespace plat::d3d9
