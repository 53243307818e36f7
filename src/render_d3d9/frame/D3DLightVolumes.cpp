/*
 * Lights the frame from the G-buffer. DrawDeferredLights turns the scene's lights into records,
 * links them into a list and passes it to RenderLights, which sets the shared constants, draws the
 * ambient quad, the lights and the fog in that order, and restores the state. DrawLight sends a
 * light's constants and picks its shader: directional lights become full-screen quads, the others
 * a volume mesh that is first marked in the stencil and then shaded where the mark is. The
 * stencil's low seven bits hold a zone number and bit 7 is the light mark, so the masks of all
 * these passes must agree. Frame, InverseView and CameraInsideMatrix are set by RenderLights and
 * the helpers rely on them.
 */
#include "render_d3d9/frame/D3DLightVolumes.h"

#include "core/LogOutput.h"
#include "engine/EngineGlobals.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/ObjectFlags.h"
#include "platform/d3d9/DeviceCallBatch.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plat::d3d9;

// Indexed by the D3DLightVolume_ constants, so the order must follow theirs.
const char* const D3DLightVolumeNames[D3DLightVolume_Count] = {
    "DefaultLightVolume_Frustum", "DefaultLightVolume_Sphere", "DefaultLightVolume_Hemisphere"};

namespace
{
// Direct3D comparison functions, stencil operations and cull modes.
constexpr int32_t CmpLess = 2, CmpEqual = 3, CmpLessEqual = 4, CmpGreater = 5, CmpNotEqual = 6, CmpAlways = 8;
constexpr int32_t OpKeep = 1, OpZero = 2, OpReplace = 3;
constexpr int32_t CullNone = 1, CullClockwise = 2, CullCounterClockwise = 3;
constexpr int32_t BlendZero = 1, BlendOne = 2, BlendSrcAlpha = 5, BlendInvSrcAlpha = 6;

// The driver takes the depth-bounds test through render states that Direct3D 9 defines for
// something else: the four-letter code in this state turns it on, 0 turns it off, and the next two
// take the limits as raw float bits.
constexpr DWORD DepthBoundsSwitch = 180; // the adapter's depth-bounds test
constexpr DWORD DepthBoundsMin = 182;
constexpr DWORD DepthBoundsMax = 183;
constexpr DWORD DepthBoundsOn = DWORD('N') | (DWORD('V') << 8) | (DWORD('D') << 16) | (DWORD('B') << 24);
constexpr DWORD PointSizeR2VB = 0x71FF0011;
constexpr DWORD PointSizeR2VBOff = 0x71FF0051;

constexpr float Pi = 3.14159265358979f;
constexpr float FarDistance = 32765.0f;
constexpr float InsideNear = 0.05f;

// The debug colour pairs of the light-complexity view, by shader index.
void DebugPair(int32_t Shader, float& A, float& B)
{
    // From index 5 on, shaders come in groups of five and the place within the group picks the
    // colour: index 12 gives (12 - 5) % 5 = 2, so 0.105.
    static constexpr float First[5] = {0.03f, 0.025f, 0.025f, 0.035f, 0.03f};
    static constexpr float Group[5] = {0.05f, 0.1f, 0.105f, 0.12f, 0.16f};
    A = 0.0f;
    B = Shader < 5 ? First[std::max(Shader, 0)] : Group[(Shader - 5) % 5];
}

FMatrix Transposed(const FMatrix& M)
{
    return D3DTransposed(M);
}

// The light shaders declare their lookup matrices row_major: the four
// registers hold the matrix's rows as they are (row vectors times the
// matrix), never its transpose, or w (in front of the light or behind it)
// and the shadow map coordinates come out of the wrong terms.
void SendRowMajor(IDirect3DDevice9* D, UINT Register, const FMatrix& M)
{
    D->SetPixelShaderConstantF(Register, &M.M[0][0], 4);
}

void SendPixel(IDirect3DDevice9* D, UINT Register, float X, float Y, float Z, float W)
{
    const float V[4] = {X, Y, Z, W};
    D->SetPixelShaderConstantF(Register, V, 1);
}

void SendVertex(IDirect3DDevice9* D, UINT Register, float X, float Y, float Z, float W)
{
    const float V[4] = {X, Y, Z, W};
    D->SetVertexShaderConstantF(Register, V, 1);
}

FMatrix Translation(const FVector& V)
{
    // The offset goes into the last row, as row vectors are multiplied from the left.
    FMatrix M = IdentityMatrix;
    M.M[3][0] = V.X;
    M.M[3][1] = V.Y;
    M.M[3][2] = V.Z;
    return M;
}

// View-space depth to device depth with the projection's terms.
float DeviceDepth(const FMatrix& Projection, float Z)
{
    // A depth at or behind the camera becomes the near limit 0, which also keeps the division
    // below away from zero. The clamp holds the result in the 0..1 range that the depth-bounds
    // test takes.
    if (Z <= 0.0f)
        return 0.0f;
    return std::clamp((Z * Projection.M[2][2] + Projection.M[3][2]) / Z, 0.0f, 1.0f);
}

bool ZoneVisible(const uint64_t Visible[2], int32_t Zone)
{
    return D3DTestBit128(Visible, Zone) != 0;
}
} // namespace

IDirect3DPixelShader9* D3DLightShader(FD3DRenderContext& Context, int32_t Index)
{
    const FD3DFixedShaders& S = Context.GetDevice()->Targets.Shaders;
    static constexpr int32_t Plain[5] = {D3DPS_DS_RenderLight_Point, D3DPS_DS_RenderLight_Point_FAST,
                                         D3DPS_DS_RenderLight_Point_Spy, D3DPS_DS_RenderLight_Spot,
                                         D3DPS_DS_RenderLight_Spot_FAST};
    // An index outside the table gives a null shader. Indices 0..4 use the plain list here, later
    // ones the shadowed table counted from 0, so 7 is its entry 2.
    if (Index < 0 || Index >= D3DLightShaderCount)
        return nullptr;
    if (Index < 5)
        return S.Pixel[Plain[Index]];
    return S.ShadowedLightShader(Index - 5);
}

int32_t D3DProjectedShadowMode(int32_t ActorMode, int32_t ShadowQuality)
{
    // Quality 0 gives mode 1 whatever the actor asks for, 0 included. Quality 1 lowers 2 to 1 and
    // 3 to 2; other qualities keep the clamped mode.
    int32_t Mode = std::clamp(ActorMode, 0, 3);
    if (ShadowQuality == 0)
        Mode = 1;
    else if (ShadowQuality == 1 && Mode >= 2)
        Mode -= 1;
    return Mode;
}

int32_t D3DProjectedLightShader(bool HasTexture, bool PlainMode, bool HasSlot, int32_t ShadowMode)
{
    // Four groups of five shaders start at 5, 10, 15 and 20. The first of a group is for a light
    // without a shadow slot, the other four for modes 0..3. A textured light that isn't plain,
    // with a slot and mode 2, gives 15 + 1 + 2 = 18.
    const int32_t Base = PlainMode ? (HasTexture ? 5 : 10) : (HasTexture ? 15 : 20);
    return HasSlot ? Base + 1 + std::clamp(ShadowMode, 0, 3) : Base;
}

// ---------------------------------------------------------------------------
// Volumes.

bool D3DFindContentLightVolume(const char* Name, FD3DLightVolumeMesh& Out)
{
    const FString Path = FString(u"LightVolume_SM.") + FString(Name);
    auto* Mesh = Cast<UStaticMesh>(UObject::FindObjectByPath(UStaticMesh::StaticClass(), nullptr, *Path, false));
    // Out is written only after this test, so a failed lookup leaves it untouched, and a success
    // has vertices and at least one triangle.
    if (!Mesh || Mesh->RenderVertices.Vertices.Num() == 0 || Mesh->RenderIndices.Indices.Num() < 3)
        return false;
    // The device keeps the mesh's streams for the rest of the run: the mesh
    // must outlive every collection.
    Mesh->SetFlags(OF_Native);
    // These point into the mesh itself and aren't copies, which is why it must not be collected.
    Out.Vertices = &Mesh->RenderVertices;
    Out.Indices = &Mesh->RenderIndices;
    Out.VertexCount = Mesh->RenderVertices.Vertices.Num();
    Out.PrimitiveCount = Mesh->RenderIndices.Indices.Num() / 3;
    return true;
}

void FD3DLightVolumes::EnsureDefaultLightVolumes()
{
    // Once the three shapes are present this costs no lookup. A shape that has been found is kept,
    // and only the missing ones are searched for again.
    if (HasVolume(D3DLightVolume_Frustum) && HasVolume(D3DLightVolume_Sphere) && HasVolume(D3DLightVolume_Hemisphere))
        return;
    ++VolumeLookups;
    for (int32_t Which = 0; Which < D3DLightVolume_Count; ++Which)
    {
        if (HasVolume(Which))
            continue;
        FD3DLightVolumeMesh Found;
        // FindVolumeMesh, when set, replaces the lookup in the content package altogether.
        const bool Known = FindVolumeMesh ? FindVolumeMesh(D3DLightVolumeNames[Which], Found)
                                          : D3DFindContentLightVolume(D3DLightVolumeNames[Which], Found);
        if (Known && Found.Vertices && Found.Indices)
            Volumes[Which] = Found;
        else if (!MissLogged)
        {
            // Looked up again on every frame while missing; said once.
            MissLogged = true;
            const FString Name(D3DLightVolumeNames[Which]);
            FLogOutput::WriteFormatted(GLogOutput, u"D3D9: light volume \"%s\" is missing; lights of its shape are not drawn",
                                       *Name);
        }
    }
}

// Picks the mesh for the light's shape, sends its scale in vertex constant 44 and binds its
// streams and indices, which the later DrawVolume calls count on. The return value is the radius
// for CameraInside. A missing mesh gives null in Mesh and leaves the constants and streams as they
// were.
float FD3DLightVolumes::SelectLightVolume(const FD3DLightRecord& Light, float Radius, FD3DLightVolumeMesh*& Mesh)
{
    IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice;
    float Param[4] = {};
    float Culling = 0.0f;
    int32_t Which = D3DLightVolume_Sphere;
    switch (Light.Type)
    {
    case D3DLight_Spot:
    {
        Which = D3DLightVolume_Frustum;
        // The cone byte covers half angles from 0 to 90 degrees. Byte 64 is 22.6 degrees, so a
        // radius of 1000 gives a far face about 832 wide.
        const float Width = 2.0f * Radius * std::tan(float(Light.ConeByte) * Pi / 510.0f);
        Param[0] = Radius;
        Param[1] = Param[2] = Width;
        // The radius of a sphere around the middle of the cone's axis, where DrawLight puts the
        // centre for a spot. Using the full width instead of the half diagonal leaves some margin.
        Culling = std::sqrt(Radius * Radius / 4.0f + Width * Width);
        break;
    }
    case D3DLight_Directional:
    case D3DLight_Projected:
        Which = D3DLightVolume_Frustum;
        Param[0] = Light.FrustumNear;
        // The record holds half extents, while the mesh's face is one unit across, hence the
        // factor 2.
        Param[1] = 2.0f * Light.FrustumWidth;
        Param[2] = 2.0f * Light.FrustumHeight;
        Param[3] = Light.Type == D3DLight_Directional ? 1.0f : Light.FrustumFar;
        Culling = Radius;
        break;
    default:
    {
        Which = (Light.Type == D3DLight_HemispherePoint || Light.Type == D3DLight_OmniHemisphere)
                    ? D3DLightVolume_Hemisphere
                    : D3DLightVolume_Sphere;
        // The mesh's faces lie inside its unit sphere: scaled so they enclose it.
        const float Scaled = Radius / std::cos(15.0f * Pi / 180.0f);
        // 1 / cos(15 degrees) is 1.0353, so a radius of 1000 is drawn at 1035.3. Culling uses the
        // same enlarged radius, since the camera may already be within the mesh though outside the
        // light's sphere.
        Param[0] = Param[1] = Param[2] = Scaled;
        Param[3] = 1.0f;
        Culling = Scaled;
        break;
    }
    }
    Mesh = HasVolume(Which) ? &Volumes[Which] : nullptr;
    if (!Mesh)
        return Culling;
    if (D)
        D->SetVertexShaderConstantF(44, Param, 1);
    FVertexStream* Streams[] = {Mesh->Vertices};
    Context.BindVertexStreams(Streams, 1);
    Context.BindIndexBuffer(Mesh->Indices, 0);
    UD3DRenderDevice* Device = Context.GetDevice();
    if (Device->HasR2VB && D)
    {
        Device->StateCache.Pending.Declaration = Device->Targets.Declarations[D3DDecl_PositionLum];
        D->SetRenderState(D3DRS_POINTSIZE, PointSizeR2VB);
        // A stride of 0 makes each vertex read the same luminance element.
        D->SetStreamSource(1, Device->Targets.Buffers[D3DBuffer_LuminanceStream1], 0, 0);
    }
    return Culling;
}

// C is the centre in view space. The sphere is widened by the near plane's corner distance,
// because the near plane can cut the mesh while the eye is still outside. With radius 100, near 4
// and corner distance 5, a centre at z = 103 counts as inside: 103 - 4 <= 100 and 105 >= 103.
bool FD3DLightVolumes::CameraInside(const FVector& C, float Radius) const
{
    const float Near = Frame ? Frame->NearClip : 1.0f;
    const float Reach = Radius + NearPlaneRadius;
    return C.Z - Near <= Radius && Reach * Reach >= C.X * C.X + C.Y * C.Y + C.Z * C.Z;
}

FVector FD3DLightVolumes::ToView(const FVector& World) const
{
    return Context.Current().View.TransformPoint(World);
}

FVector FD3DLightVolumes::DirectionToView(const FVector& World) const
{
    // With w = 0 the camera's position has no effect on the direction. A zero vector comes back as
    // zero instead of being divided by its length.
    const FPlane P = Context.Current().View.TransformPlane(FPlane(World.X, World.Y, World.Z, 0.0f));
    const float Length = std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
    return Length > 0.0f ? FVector(P.X / Length, P.Y / Length, P.Z / Length) : FVector(0.0f, 0.0f, 0.0f);
}

void FD3DLightVolumes::LightBoxDepthRange(const FD3DLightRecord& Light, float Distance, float& MinZ, float& MaxZ,
                                          bool& Beyond) const
{
    // Starts with an inverted range so that the first corner sets both ends. MinZ can end up
    // negative when the box reaches behind the camera; DeviceDepth turns that into 0. Beyond means
    // that even the nearest corner lies past Distance.
    MinZ = 3.0e38f;
    MaxZ = -3.0e38f;
    for (const FVector& Corner : Light.BoxCorners)
    {
        const float Z = ToView(Corner).Z;
        MinZ = std::min(MinZ, Z);
        MaxZ = std::max(MaxZ, Z);
    }
    Beyond = Distance < MinZ;
}

// ---------------------------------------------------------------------------
// State helpers.

void FD3DLightVolumes::SetStencil(int32_t Function, int32_t Reference, uint32_t ReadMask, uint32_t WriteMask,
                                  int32_t Fail, int32_t DepthFail, int32_t Pass)
{
    // Changes the pending block alone; the next commit in a draw sends it. The enable switches in
    // this class go straight to the device instead, so both have to be right before a draw.
    FD3DStateBlock& P = Context.GetDevice()->StateCache.Pending;
    P.StencilFunc = Function;
    P.StencilRef = Reference;
    P.StencilMask = int32_t(ReadMask);
    P.StencilWriteMask = int32_t(WriteMask);
    P.StencilFail = Fail;
    P.StencilZFail = DepthFail;
    P.StencilPass = Pass;
}

void FD3DLightVolumes::SetDepthBounds(float Min, float Max)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    // Without the test this does nothing, and the lights then rely on stencil and depth alone.
    if (!Device->HasDepthBoundsTest || !D)
        return;
    D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsSwitch), DepthBoundsOn);
    DWORD Bits = 0;
    // The render state takes a DWORD, so the float's bits are copied rather than its value
    // converted.
    std::memcpy(&Bits, &Min, 4);
    D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsMin), Bits);
    std::memcpy(&Bits, &Max, 4);
    D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsMax), Bits);
    // Tells MarkLightVolume that it may switch the test back on, and RenderLights that it has to
    // switch it off after the last light.
    DepthBoundsUsed = true;
}

void FD3DLightVolumes::SetLightBlendMode(int32_t Mode)
{
    FD3DStateBlock& P = Context.GetDevice()->StateCache.Pending;
    // Mode 0 overwrites the target, 1 adds to it and 2 mixes by the source alpha. In mode 0 the
    // factors keep their old values, which have no effect while blending is off.
    P.AlphaBlend = Mode != 0 ? 1 : 0;
    if (Mode == 1)
    {
        P.SrcBlend = BlendOne;
        P.DestBlend = BlendOne;
    }
    else if (Mode == 2)
    {
        P.SrcBlend = BlendSrcAlpha;
        P.DestBlend = BlendInvSrcAlpha;
    }
}

void FD3DLightVolumes::DrawVolume(const FD3DLightVolumeMesh& Mesh)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateCache& Cache = Device->StateCache;
    const plat::d3d9::FDeviceCallBatch Batch(D);
    Cache.Commit();
    // Read from the committed block after Commit, so a base vertex that was still pending from the
    // index buffer binding is taken into account.
    D->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, Cache.Committed.BaseVertexIndex, 0, UINT(Mesh.VertexCount), 0,
                            UINT(Mesh.PrimitiveCount));
}

// ---------------------------------------------------------------------------
// The stencil mark and the lit pass of a volume.

void FD3DLightVolumes::MarkLightVolume(int32_t Zone, const FD3DLightVolumeMesh& Mesh, bool First)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& P = Device->StateCache.Pending;
    // The mark writes stencil only: colour and depth writes are off.
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    P.AlphaBlend = 0;
    P.AlphaTest = 0;
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    // The test compares the low seven bits with the zone; a pass sets bit 7 alone. For zone 5 the
    // reference is 0x85: a pixel holding 0x05 becomes 0x85, and one holding 0x03 fails. Zone 255
    // reverses the test and takes all zones but 127. The first mark clears bit 7 where it fails,
    // removing an earlier light's mark, while later ones keep it so that the marks of several
    // zones add up.
    SetStencil(Zone == 255 ? CmpNotEqual : CmpEqual, Zone | 0x80, 0xFFFFFF7Fu, 0x80u, First ? OpZero : OpKeep,
               First ? OpZero : OpKeep, OpReplace);
    D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    // A pixel refused by the depth bounds wouldn't reach the stencil and would keep an old mark,
    // so the first mark runs without them.
    if (First && Device->HasDepthBoundsTest)
        D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsSwitch), 0);
    D->SetRenderState(D3DRS_ZENABLE, 1);
    P.DepthWrite = 0;
    // The volume's far faces, drawn where they lie behind the stored depth: a pixel is marked when
    // its surface is in front of the volume's far side.
    P.CullMode = CullCounterClockwise;
    P.DepthFunc = CmpGreater;
    P.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_DS_RenderLightVolume_StencilOnly];
    P.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_BackFaceMarker];
    DrawVolume(Mesh);
    if (Device->HasDepthBoundsTest && DepthBoundsUsed)
        D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsSwitch), DepthBoundsOn);
}

void FD3DLightVolumes::ShadeLightVolume(int32_t Shader, bool Inside, const FD3DLightVolumeMesh& Mesh, int32_t Blend)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& P = Device->StateCache.Pending;
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    D->SetRenderState(D3DRS_ZENABLE, 1);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    P.DepthWrite = 0;
    // Looks at the mark bit only, whatever the zone number, and leaves the stencil unchanged.
    SetStencil(CmpEqual, 0x80, 0x80u, 0xFFu, OpKeep, OpKeep, OpKeep);
    if (Device->IsNvidiaAdapter)
    {
        // A first pass that only touches depth and stencil warms the
        // adapter's coarse stencil before the shaded pass.
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        P.AlphaBlend = 0;
        P.AlphaTest = 0;
        P.DepthFunc = CmpAlways;
        P.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_BackFaceMarker];
        P.CullMode = Inside ? CullCounterClockwise : CullClockwise;
        DrawVolume(Mesh);
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    }
    SetLightBlendMode(Blend);
    P.StencilMask = 0x80;
    D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    // From outside, the near faces are drawn where they lie in front of the surface; together with
    // the mark this leaves the surfaces within the volume. From inside, the near plane would cut
    // those faces away, so the far ones are drawn with the opposite comparison.
    P.DepthFunc = Inside ? CmpGreater : CmpLess;
    P.CullMode = Inside ? CullCounterClockwise : CullClockwise;
    P.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_DS_RenderLightVolume];
    P.PixelShader = D3DLightShader(Context, Shader);
    if (Frame && Frame->DebugLightComplexity)
    {
        // The debug view replaces the light's shader by a flat colour but keeps the marks and the
        // blending, so overlapping lights add up on screen.
        float A = 0.0f, B = 0.0f;
        DebugPair(Shader, A, B);
        SendPixel(D, 0, A, B, 0.0f, 1.0f);
        P.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_DrawColor];
    }
    DrawVolume(Mesh);
}

void FD3DLightVolumes::DrawLightVolume(const uint64_t Visible[2], int32_t Shader, bool Inside,
                                       const FD3DLightVolumeMesh& Mesh, const FD3DLightRecord& Light, int32_t Blend)
{
    // A light bound to its own zone ignores both its zone list and the visible set.
    if (Light.ZoneFlags & D3DLightZone_OwnZone)
    {
        MarkLightVolume(Light.OwnZone & 0x7F, Mesh, true);
        ShadeLightVolume(Shader, Inside, Mesh, Blend);
        return;
    }
    // Without a zone list the light reaches all zones except number 127.
    if (Light.Zones.empty())
    {
        MarkLightVolume(255, Mesh, true);
        ShadeLightVolume(Shader, Inside, Mesh, Blend);
        return;
    }
    const bool CameraPath = Frame && Frame->UsePortalZone && Inside;
    const int32_t CameraZone = Frame ? Frame->CameraZone : -1;
    if (CameraPath)
    {
        // The camera's zone is lit with the volume mesh as usual; the other visible zones are lit
        // through their zone polygons by DrawZoneLight.
        const bool Lit = CameraZone >= 0 && ZoneVisible(Visible, CameraZone) &&
                         std::find(Light.Zones.begin(), Light.Zones.end(), uint8_t(CameraZone)) != Light.Zones.end();
        if (Lit)
        {
            MarkLightVolume(CameraZone, Mesh, true);
            ShadeLightVolume(Shader, Inside, Mesh, Blend);
            MarkZoneVolumes();
        }
        for (uint8_t Zone : Light.Zones)
            if (Zone != CameraZone && ZoneVisible(Visible, Zone))
                DrawZoneLight(Zone, Blend);
        return;
    }
    // All visible zones are marked first and then shaded in one pass, so the light is added once
    // per pixel however many zones it reaches.
    bool First = true;
    for (uint8_t Zone : Light.Zones)
        if (ZoneVisible(Visible, Zone))
        {
            MarkLightVolume(Zone, Mesh, First);
            First = false;
        }
    ShadeLightVolume(Shader, Inside, Mesh, Blend);
}

// ---------------------------------------------------------------------------
// Full-screen lights.

void FD3DLightVolumes::DrawFullScreenLight(int32_t Zone, int32_t Blend, IDirect3DPixelShader9* Shader)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& P = Device->StateCache.Pending;
    SetLightBlendMode(Blend);
    P.DepthWrite = 0;
    P.CullMode = CullNone;
    // The quad has no meaningful depth: with the test off it covers the whole screen and can't
    // write depth either. The switch is set back at the end, as it goes past the state cache.
    D->SetRenderState(D3DRS_ZENABLE, 0);
    if (Zone != 256)
    {
        D->SetRenderState(D3DRS_STENCILENABLE, 1);
        // Zone 255 compares the low seven bits with 0x7F and takes whatever differs; any other
        // number selects that one zone. Bit 7 is masked out, so marks left by volume lights don't
        // matter, and the write mask of 0 keeps the zone numbers intact.
        if (Zone == 255)
            SetStencil(CmpNotEqual, 0x7F, 0xFFFFFF7Fu, 0u, OpKeep, OpKeep, OpKeep);
        else
            SetStencil(CmpEqual, Zone & 0x7F, 0xFFFFFF7Fu, 0u, OpKeep, OpKeep, OpKeep);
    }
    else
    {
        // Zone 256 means no stencil test at all; left on, the quad would
        // inherit the last light's mark and reach only its pixels.
        D->SetRenderState(D3DRS_STENCILENABLE, 0);
    }
    D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    P.Declaration = Device->Targets.Declarations[D3DDecl_Position4Tex];
    P.VertexShader = Device->Targets.Shaders.Vertex[Context.NightVisionRequest ? D3DVS_DS_RenderLightFullScreen_Night
                                                                                : D3DVS_DS_RenderLightFullScreen];
    // Four corners of 24 bytes each, drawn as a fan of two triangles.
    P.Streams[0] = {Device->Targets.Buffers[D3DBuffer_ScreenQuad], 24};
    if (Device->HasR2VB)
    {
        D->SetRenderState(D3DRS_POINTSIZE, PointSizeR2VB);
        P.Streams[1] = {Device->Targets.Buffers[D3DBuffer_LuminanceStream1], 0};
    }
    P.PixelShader = Shader;
    {
        const plat::d3d9::FDeviceCallBatch Batch(D);
        Device->StateCache.Commit();
        D->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    }
    D->SetRenderState(D3DRS_ZENABLE, 1);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
}

void FD3DLightVolumes::DrawDirectionalLight(const uint64_t Visible[2], const FD3DLightRecord& Light)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DPixelShader9* Shader = Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_Directional];
    if (Frame && Frame->DebugLightComplexity)
    {
        if (IDirect3DDevice9* D = Device->Direct3DDevice)
            SendPixel(D, 0, 0.5f, 0.01f, 0.0f, 1.0f);
        Shader = Device->Targets.Shaders.Pixel[D3DPS_DrawColor];
    }
    if (Light.ZoneFlags & D3DLightZone_OwnZone)
        DrawFullScreenLight(Light.OwnZone & 0x7F, 1, Shader);
    else if (!Light.Zones.empty())
    {
        // One quad for each visible zone. A pixel holds one zone number, so it is lit once as long
        // as the list has no duplicates.
        for (uint8_t Zone : Light.Zones)
            if (ZoneVisible(Visible, Zone))
                DrawFullScreenLight(Zone, 1, Shader);
    }
    else
        DrawFullScreenLight(255, 1, Shader);
}

void FD3DLightVolumes::DrawAmbientLight(const FVector& Ambient)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Night vision adds a base level that isn't multiplied by GHDRScale; the scene's ambient
    // colour is. With no ambient the base alone is sent, which is black outside night vision.
    const float Base = Context.NightVisionRequest ? Context.NightAmbient : 0.0f;
    float Colour[3] = {Base, Base, Base};
    if (Ambient.X != 0.0f || Ambient.Y != 0.0f || Ambient.Z != 0.0f)
    {
        Colour[0] = GHDRScale * Ambient.X + Base;
        Colour[1] = GHDRScale * Ambient.Y + Base;
        Colour[2] = GHDRScale * Ambient.Z + Base;
    }
    SendPixel(D, 21, Colour[0], Colour[1], Colour[2], 7.0f);
    // Blend mode 0 replaces the frame colour in all zones but 127, so this must come before the
    // first light, as those add to what is there.
    DrawFullScreenLight(255, 0, Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_FullScreen]);
}

// ---------------------------------------------------------------------------
// Zone masks ("USEPORTALZONE").

bool FD3DLightVolumes::CameraNearVolume(const FD3DZoneVolume& Volume) const
{
    const float Near = Frame ? Frame->NearClip : 1.0f;
    // One corner nearer than the near plane is enough, and corners behind the camera count too.
    // Such a polygon would be cut by the normal near plane.
    for (const FVector& Point : Volume.Points)
        if (ToView(Point).Z < Near)
            return true;
    return false;
}

void FD3DLightVolumes::MarkZoneVolumes()
{
    MarkedZoneVolumes = 0;
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Frame || !Frame->ZoneVolumes)
        return;
    // Paired with PopState at the end: the pending state changed here must not leak into the light
    // that is being drawn when DrawLightVolume calls this.
    Context.PushState();
    FD3DStateBlock& P = Device->StateCache.Pending;
    P.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_BackFaceMarker];
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    P.AlphaBlend = 0;
    P.AlphaTest = 0;
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    P.StencilFunc = CmpNotEqual;
    P.StencilFail = P.StencilZFail = OpKeep;
    P.DepthWrite = 0;
    D->SetRenderState(D3DRS_ZENABLE, 1);
    P.CullMode = CullNone;
    P.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_WVProj_PassThrough];
    P.Declaration = Device->Targets.Declarations[D3DDecl_Position];
    P.DepthFunc = CmpLessEqual;
    const FMatrix ViewProjection = Context.Current().ViewProjection;
    auto DrawFan = [&](FD3DZoneVolume& Volume, const FMatrix& Matrix)
    {
        // Vertex constants take the transposed matrix, unlike the lookup matrices that
        // SendRowMajor gives to the pixel shaders.
        const FMatrix T = Transposed(Matrix);
        D->SetVertexShaderConstantF(4, &T.M[0][0], 4);
        FVertexStream* Streams[] = {Volume.Vertices};
        Context.BindVertexStreams(Streams, 1);
        P.Declaration = Device->Targets.Declarations[D3DDecl_Position];
        const plat::d3d9::FDeviceCallBatch Batch(D);
        Device->StateCache.Commit();
        D->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, UINT(std::max(Volume.VertexCount - 2, 0)));
    };
    for (FD3DZoneVolume& Volume : *Frame->ZoneVolumes)
    {
        // Fewer than three points make no triangle; such a volume is neither drawn nor counted.
        if (!Volume.Vertices || Volume.VertexCount < 3)
            continue;
        ++MarkedZoneVolumes;
        // The reference does two jobs: its bit 7 makes the NotEqual test mean "mark not set", and
        // its low bits are the number to write. For zone 5 it is 0x85, and an unmarked pixel
        // holding 0x03 becomes 0x05.
        P.StencilRef = (Volume.Zone & 0x7F) | 0x80;
        P.StencilPass = OpReplace;
        // Kept in the volume, because DrawZoneVolumes later uses it to choose the matrix.
        Volume.Near = CameraNearVolume(Volume);
        // Two extra draws at any depth, with the matrix whose near plane is closer. The first sets
        // bit 7 over the polygon, the second clears it again except where the low bits are 127.
        // The stamp below skips marked pixels, so those holding 127 keep their number.
        if (Volume.Near)
        {
            P.DepthFunc = CmpAlways;
            P.StencilMask = 0x80;
            P.StencilWriteMask = 0x80;
            DrawFan(Volume, CameraInsideMatrix);
            P.StencilRef = 0x7F;
            P.StencilPass = OpZero;
            P.StencilMask = int32_t(0xFFFFFF7Fu);
            P.StencilWriteMask = 0x80;
            DrawFan(Volume, CameraInsideMatrix);
            P.StencilRef = (Volume.Zone & 0x7F) | 0x80;
            P.StencilPass = OpReplace;
        }
        // The stamp itself: it tests bit 7 and writes the low seven bits, the reverse of the first
        // of the two draws above.
        P.StencilMask = 0x80;
        P.StencilWriteMask = int32_t(0xFFFFFF7Fu);
        P.DepthFunc = CmpLessEqual;
        DrawFan(Volume, ViewProjection);
    }
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    P.DepthFunc = CmpLess;
    P.CullMode = CullClockwise;
    Context.PopState();
}

void FD3DLightVolumes::DrawZoneVolumes(int32_t Zone)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Frame || !Frame->ZoneVolumes)
        return;
    const FMatrix ViewProjection = Context.Current().ViewProjection;
    for (FD3DZoneVolume& Volume : *Frame->ZoneVolumes)
    {
        if (Volume.Zone != Zone || !Volume.Vertices || Volume.VertexCount < 3)
            continue;
        // Sends geometry only; shaders, stencil and depth state are the caller's. The matrix must
        // be the one that fits the Near flag from the last MarkZoneVolumes, or the polygon would
        // be clipped near the camera.
        const FMatrix T = Transposed(Volume.Near ? CameraInsideMatrix : ViewProjection);
        D->SetVertexShaderConstantF(4, &T.M[0][0], 4);
        FVertexStream* Streams[] = {Volume.Vertices};
        Context.BindVertexStreams(Streams, 1);
        Device->StateCache.Pending.Declaration = Device->Targets.Declarations[D3DDecl_Position];
        const plat::d3d9::FDeviceCallBatch Batch(D);
        Device->StateCache.Commit();
        D->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, UINT(Volume.VertexCount - 2));
    }
}

void FD3DLightVolumes::DrawZoneLight(int32_t Zone, int32_t Blend)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& P = Device->StateCache.Pending;
    D->SetRenderState(D3DRS_ZENABLE, 1);
    P.DepthWrite = 0;
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    // First pass, stencil only: within the zone's polygons, pixels with this zone number get bit 7
    // and all others lose it.
    SetStencil(CmpEqual, (Zone & 0x7F) | 0x80, 0xFFFFFF7Fu, 0x80u, OpZero, OpZero, OpReplace);
    P.CullMode = CullNone;
    P.DepthFunc = CmpAlways;
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawZoneVolumes(Zone);
    // Second pass: the whole byte must match, zone number and mark, and a hit clears the mark. A
    // pixel under two overlapping polygons of the zone is therefore lit once.
    SetStencil(CmpEqual, (Zone & 0x7F) | 0x80, 0xFFu, 0x80u, OpKeep, OpKeep, OpZero);
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    SetLightBlendMode(Blend);
    P.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_DS_RenderLightVolume];
    P.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_Point];
    DrawZoneVolumes(Zone);
    P.DepthFunc = CmpLess;
    P.CullMode = CullClockwise;
}

// ---------------------------------------------------------------------------
// The frame's lights.

void FD3DLightVolumes::DrawLight(const FD3DLightRecord& Light, const uint64_t Visible[2])
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || Light.Type > D3DLight_OmniHemisphere)
        return;
    const FD3DRenderStateRecord& R = Context.Current();
    const float Red = Light.Color.X * Light.Brightness, Green = Light.Color.Y * Light.Brightness,
                Blue = Light.Color.Z * Light.Brightness;
    // The cap at 254 keeps the factor above zero: byte 0 gives 1, and 254 and 255 both give 1/255.
    const float Falloff = (255.0f - float(std::min<int32_t>(Light.FalloffByte, 254))) / 255.0f;
    auto SendCommon = [&]
    {
        SendPixel(D, 23, Light.Attenuation[0], Light.Attenuation[1], Light.Radius, Light.SpecularLevel);
        SendPixel(D, 24, Falloff, Light.CheapFlag8 ? 1.0f : 0.0f, Light.CheapFlag9 ? 1.0f : 0.0f, 0.0f);
    };
    // The cheaper shaders are used only when they leave nothing out: no extra attenuation terms,
    // flag 9 set, flag 8 clear and a specular level of exactly 1.
    const bool Fast = Light.Attenuation[0] == 0.0f && Light.Attenuation[1] == 0.0f && Light.CheapFlag9 &&
                      !Light.CheapFlag8 && Light.SpecularLevel == 1.0f;
    const FVector ViewPosition = ToView(Light.Position);
    const FVector ViewDirection = DirectionToView(Light.Direction);

    if (Light.Type == D3DLight_Directional)
    {
        // The fourth value tells the light kinds apart: 2 here, 1 point, 3 spot, 4 or 5 projected,
        // 6 omni, 8 and 9 the two hemisphere kinds, and 7 the ambient quad.
        SendPixel(D, 21, Red, Green, Blue, 2.0f);
        SendCommon();
        SendPixel(D, 22, -ViewDirection.X, -ViewDirection.Y, -ViewDirection.Z, 0.0f);
        // Opens the bounds fully, otherwise the range of the light drawn before would cut this
        // one's quads.
        SetDepthBounds(0.0f, 1.0f);
        DrawDirectionalLight(Visible, Light);
        ++DrawnLights;
        return;
    }

    FD3DLightVolumeMesh* Mesh = nullptr;
    const float Culling = SelectLightVolume(Light, Light.Radius, Mesh);
    // A light whose shape has no mesh is left out and not counted.
    if (!Mesh)
        return;
    // Rotation first, then translation. The size isn't in this matrix; it travels separately in
    // the constant that SelectLightVolume sent.
    FMatrix World = Light.Rotation * Translation(Light.Position);
    FVector Centre = ViewPosition;
    int32_t Shader = 0;
    switch (Light.Type)
    {
    case D3DLight_Spot:
    {
        SendPixel(D, 21, Red, Green, Blue, 3.0f);
        SendCommon();
        SendPixel(D, 25, Light.SpotCosines[0], Light.SpotCosines[1], 0.0f, 0.0f);
        SendPixel(D, 20, ViewPosition.X, ViewPosition.Y, ViewPosition.Z, 1.0f);
        SendPixel(D, 22, ViewDirection.X, ViewDirection.Y, ViewDirection.Z, 0.0f);
        // Halfway along the cone, matching the culling radius that SelectLightVolume gives for a
        // spot.
        Centre = ViewPosition + ViewDirection * (0.5f * Light.Radius);
        if (Device->HasDepthBoundsTest)
        {
            const FVector FarCentre = ViewPosition + ViewDirection * Light.Radius;
            const float Cos = Light.SpotCosines[0];
            // The depth range runs from the apex to the far disc, which reaches further in depth
            // the more the cone points sideways. With radius 100, cosine 0.8 and a sideways cone
            // at depth 200, the disc is 60 and the range 140..260; a cone along the view axis has
            // no tilt and ends at its far centre.
            const float Disc = Light.Radius * std::sqrt(std::max(0.0f, 1.0f - Cos * Cos));
            const float Tilt = std::sqrt(std::max(0.0f, 1.0f - ViewDirection.Z * ViewDirection.Z));
            const float MinZ = std::min(ViewPosition.Z, FarCentre.Z - Disc * Tilt);
            const float MaxZ = std::max(ViewPosition.Z, FarCentre.Z + Disc * Tilt);
            SetDepthBounds(DeviceDepth(R.Projection, MinZ), DeviceDepth(R.Projection, MaxZ));
        }
        Shader = Fast ? 4 : 3;
        break;
    }
    case D3DLight_Projected:
    {
        int32_t Mode = D3DProjectedShadowMode(Light.ShadowMode, Device->ShadowQuality);
        float MinZ = 0.0f, MaxZ = 0.0f;
        bool Beyond = false;
        LightBoxDepthRange(Light, Light.ShadowDistance * Light.ShadowDistanceFactor, MinZ, MaxZ, Beyond);
        // Without a shadow slot, or with the whole box past the shadow distance, the light gets
        // mode 0. Secondary views on the adapter named here keep their mode in both cases.
        if (!(Frame && Frame->SecondaryViews && Device->IsNvidiaAdapter) && (Light.ShadowSlot < 0 || Beyond))
            Mode = 0;
        if (Frame && Frame->SafeMode && Mode != 0)
            Mode = 1;
        SetDepthBounds(DeviceDepth(R.Projection, MinZ), DeviceDepth(R.Projection, MaxZ));
        FD3DStateBlock& P = Device->StateCache.Pending;
        // Clears all eight stages first, so that nothing bound for an earlier light remains in
        // those this one leaves empty.
        for (int32_t S = 0; S < 8; ++S)
            P.Textures[S] = nullptr;
        IDirect3DBaseTexture9* Projector = nullptr;
        // The flat texture is preferred; the cube texture serves when there is none, and may
        // itself be null.
        if (Light.ProjectorTexture)
            Projector = Light.ProjectorTexture->Texture ? static_cast<IDirect3DBaseTexture9*>(Light.ProjectorTexture->Texture)
                                                        : Light.ProjectorTexture->CubeTexture;
        P.Textures[4] = Projector;
        P.Address[4][0] = P.Address[4][1] = 3;
        D->SetSamplerState(4, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        D->SetSamplerState(4, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        IDirect3DTexture9* ShadowMap = Light.ShadowSlot >= 0 && Light.ShadowSlot < D3DShadowSetA
                                           ? Device->Targets.ShadowMapSetA[Light.ShadowSlot]
                                           : nullptr;
        P.Textures[5] = ShadowMap;
        P.Address[5][0] = P.Address[5][1] = 4; // border
        // With hardware shadow maps the sampler compares first and filters the results. Otherwise
        // raw depths are read, and averaging those would not give a share of shadow.
        const DWORD ShadowFilter = Device->HasHardwareShadowMaps && Mode != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        D->SetSamplerState(5, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        D->SetSamplerState(5, D3DSAMP_MAGFILTER, ShadowFilter);
        D->SetSamplerState(5, D3DSAMP_MINFILTER, ShadowFilter);
        P.StageCount = Mode >= 2 ? 8 : 6;
        // At least 1, since both are divided by below.
        const float Width = float(std::max(Light.ShadowSize[0], 1)), Height = float(std::max(Light.ShadowSize[1], 1));
        if (Mode == 1 && !Device->HasHardwareShadowMaps)
            SendPixel(D, 34, 1.0f / Width, 1.0f / Height, Width, Height);
        else if (Mode >= 2)
            SendPixel(D, 34, Width * Light.Softness / Width, Width * Light.Softness / Height, 1.0f / 32.0f, Width);
        // Bits 2 and 3 of Flags form one number: any value but 0 sends 5 here, and only 1 counts
        // as the plain mode below. Flags of 4 give 1, flags of 8 give 2.
        const bool TextureMode = ((Light.Flags >> 2) & 3) != 0;
        SendPixel(D, 21, Red, Green, Blue, TextureMode ? 5.0f : 4.0f);
        SendCommon();
        const FVector Origin = ToView(Light.ProjectorOrigin);
        SendPixel(D, 20, Origin.X, Origin.Y, Origin.Z, 1.0f);
        SendPixel(D, 22, ViewDirection.X, ViewDirection.Y, ViewDirection.Z, 0.0f);
        // The inverse view comes first, so the shader can go from a view-space position straight
        // to the lookup coordinates.
        SendRowMajor(D, 26, InverseView * Light.TextureMatrix);
        SendRowMajor(D, 30, InverseView * Light.ShadowMatrix);
        SendPixel(D, 25, 1.0f - Light.ProjectionBlend, Light.ProjectionBlend, 0.0f, 0.0f);
        const bool PlainMode = ((Light.Flags >> 2) & 3) == 1;
        // In plain mode the bias shrinks with the frustum's length, floored so that 0 can't
        // divide. Otherwise it grows with softness and distance factor: bias 0.01, softness 2 and
        // factor 3 give -0.04, and a factor of 1, as FillShadowLightFields sets it, gives no bias.
        const float Bias = PlainMode ? -Light.ShadowBias / std::max(Light.FrustumNear, 1e-6f)
                                     : -Light.ShadowBias * Light.Softness * (Light.ShadowDistanceFactor - 1.0f);
        SendPixel(D, 38, Bias, 0.0f, 0.0f, 0.0f);
        const float Dist = std::max(Light.ShadowDistance, 1e-6f);
        if (Mode == 2)
        {
            SendPixel(D, 37, Dist, 0.0f, 0.0f, 0.0f);
            SendPixel(D, 39, 4.0f / Dist, 0.0f, 0.0f, 0.0f);
        }
        else if (Mode == 3)
        {
            // Mode 3 splits the shadow distance in three. A distance of 100 gives limits 33, 66
            // and 100 and rates 4/33, 4/66 and 6/100.
            SendPixel(D, 37, 0.33f * Dist, 0.66f * Dist, Dist, 0.0f);
            SendPixel(D, 39, 4.0f / (0.33f * Dist), 4.0f / (0.66f * Dist), 6.0f / Dist, 0.0f);
        }
        const bool HasTexture = Projector != nullptr;
        Shader = D3DProjectedLightShader(HasTexture, PlainMode, Light.ShadowSlot >= 0, Mode);
        const FMatrix WVP = Transposed(World * R.ViewProjection);
        D->SetVertexShaderConstantF(4, &WVP.M[0][0], 4);
        const bool Inside = CameraInside(Centre, Culling);
        DrawLightVolume(Visible, Shader, Inside, *Mesh, Light, 1);
        // Secondary views on this adapter draw the light again with the group's mode 0 shader,
        // unless the mode already was 0, and then with its shader for no slot. The constants,
        // textures and volume sent above serve these draws too.
        if (Frame && Frame->SecondaryViews && Device->IsNvidiaAdapter)
        {
            const int32_t Base = D3DProjectedLightShader(HasTexture, PlainMode, false, 0);
            if (Mode != 0)
                DrawLightVolume(Visible, Base + 1, Inside, *Mesh, Light, 1);
            DrawLightVolume(Visible, Base, Inside, *Mesh, Light, 1);
        }
        ++DrawnLights;
        return;
    }
    case D3DLight_Omni:
    case D3DLight_OmniHemisphere:
    {
        FD3DStateBlock& P = Device->StateCache.Pending;
        IDirect3DBaseTexture9* Projector = nullptr;
        if (Light.ProjectorTexture)
            Projector = Light.ProjectorTexture->Texture ? static_cast<IDirect3DBaseTexture9*>(Light.ProjectorTexture->Texture)
                                                        : Light.ProjectorTexture->CubeTexture;
        for (int32_t S = 0; S < 8; ++S)
            P.Textures[S] = nullptr;
        P.Textures[4] = Projector;
        P.Address[4][0] = P.Address[4][1] = 4;
        if (Light.ShadowSlot >= 0 && Light.ShadowSlot < D3DShadowSetA)
            P.Textures[5] = Device->Targets.ShadowMapSetA[Light.ShadowSlot];
        // Only the full omni light reads a second shadow map; a hemisphere light stops at stage 5
        // and so needs six stages instead of seven.
        if (Light.Type == D3DLight_Omni && Light.ShadowSlot >= 0 && Light.ShadowSlot < D3DShadowSetB)
            P.Textures[6] = Device->Targets.ShadowMapSetB[Light.ShadowSlot];
        P.StageCount = Light.Type == D3DLight_OmniHemisphere ? 6 : 7;
        SendPixel(D, 21, Red, Green, Blue, Light.Type == D3DLight_Omni ? 6.0f : 9.0f);
        SendCommon();
        SendPixel(D, 20, ViewPosition.X, ViewPosition.Y, ViewPosition.Z, 1.0f);
        SendRowMajor(D, 30, Light.ShadowMatrix);
        SetDepthBounds(DeviceDepth(R.Projection, ViewPosition.Z - Light.Radius),
                       DeviceDepth(R.Projection, ViewPosition.Z + Light.Radius));
        // 25 and 26 have a projector texture, 27 and 28 have none; the even ones are for lights
        // with a shadow slot.
        Shader = 25 + (Light.ShadowSlot >= 0 ? 1 : 0) + (Projector ? 0 : 2);
        break;
    }
    default: // point and hemisphere point
    {
        const bool Spy = (Light.ZoneFlags & D3DLightZone_SpyLit) != 0;
        // Left out in night vision, before anything is sent or counted.
        if (Spy && Context.NightVisionRequest)
            return;
        const bool Hemisphere = Light.Type == D3DLight_HemispherePoint;
        SendPixel(D, 21, Red, Green, Blue, Hemisphere ? 8.0f : 1.0f);
        SendCommon();
        SendPixel(D, 20, ViewPosition.X, ViewPosition.Y, ViewPosition.Z, 1.0f);
        if (Hemisphere)
            SendPixel(D, 22, -ViewDirection.X, -ViewDirection.Y, -ViewDirection.Z, 0.0f);
        SetDepthBounds(DeviceDepth(R.Projection, std::max(ViewPosition.Z - Light.Radius, 0.0f)),
                       DeviceDepth(R.Projection, ViewPosition.Z + Light.Radius));
        Shader = Spy ? 2 : Fast ? 1 : 0;
        break;
    }
    }
    // Sent again for each light: it differs per light, and the zone polygons put their own matrix
    // into the same registers.
    const FMatrix WVP = Transposed(World * R.ViewProjection);
    D->SetVertexShaderConstantF(4, &WVP.M[0][0], 4);
    DrawLightVolume(Visible, Shader, CameraInside(Centre, Culling), *Mesh, Light, 1);
    ++DrawnLights;
}

void FD3DLightVolumes::RenderLights(FD3DLightListNode* Lights, const uint64_t Visible[2], const FD3DLightFrame& InFrame)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    DrawnLights = 0;
    if (!D)
        return;
    // Valid for this call only: it points at the caller's settings and is cleared at the end.
    // Helpers test it for null before use.
    Frame = &InFrame;
    // 1. The exposure as vertex texture 0.
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, Device->Targets.Textures[D3DTarget_Exposure]);
    D->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // 2. The camera-inside matrix: the view's projection with a fixed near plane.
    const FD3DRenderStateRecord& R0 = Context.Current();
    // Degrees to half the angle in radians: 90 gives 0.785, which is 45 degrees.
    const float HalfFov = InFrame.FieldOfView * Pi / 360.0f;
    const float Aspect = R0.ViewportHeight > 0 ? float(R0.ViewportWidth) / float(R0.ViewportHeight) : 1.0f;
    const FMatrix Inside = D3DPerspectiveMatrix(FarDistance, InsideNear, HalfFov, HalfFov,
                                                1.3333334f / std::max(Aspect, 1e-6f), 1.0f);
    CameraInsideMatrix = R0.ViewProjection * Inside;
    // Distance from the near plane's centre to its corner, taking the plane as square;
    // CameraInside adds it to a light's radius. A field of view of 90 with a near clip of 4 gives
    // 5.66.
    NearPlaneRadius = std::tan(HalfFov) * InFrame.NearClip * 1.41412f;
    // 3.
    EnsureDefaultLightVolumes();
    Context.PushState();
    Context.PassCount = 0;
    // 4.
    if (InFrame.UsePortalZone)
        MarkZoneVolumes();
    // 5.
    const float Width = float(std::max<UINT>(Device->PresentParameters.BackBufferWidth, 1));
    const float Height = float(std::max<UINT>(Device->PresentParameters.BackBufferHeight, 1));
    // Half a pixel, because Direct3D 9 puts pixel centres and texel centres half a unit apart.
    SendVertex(D, 8, 0.5f / Width, 0.5f / Height, 0.0f, 0.0f);
    Context.BindGBufferForReading();
    // DrawLight needs it for the lookup matrices of projected lights, so it is taken before the
    // first light.
    InverseView = Context.Current().View.Inverted();
    // 6.
    DrawAmbientLight(InFrame.Ambient);
    // 7.
    DepthBoundsUsed = false;
    for (FD3DLightListNode* Node = Lights; Node; Node = Node->Next)
        if (Node->Light)
            DrawLight(*Node->Light, Visible);
    // Left on, the last light's range would also cut the fog and whatever is drawn after it.
    if (DepthBoundsUsed)
        D->SetRenderState(D3DRENDERSTATETYPE(DepthBoundsSwitch), 0);
    DepthBoundsUsed = false;
    // 8. Fog.
    if (InFrame.FogOn)
    {
        D->SetPixelShaderConstantF(35, InFrame.FogColor, 1);
        SendPixel(D, 36, InFrame.FogStart, InFrame.FogEnd, 0.0f, 0.0f);
        const int32_t Setting = Device->ViewRange;
        const bool Known = Setting == 0 || Setting == 1;
        // 256 draws the fog without a stencil test, 255 leaves zone 127 out. The first needs a
        // view range setting of 0 or 1 whose fog end isn't negative; testing Known first keeps
        // other settings from indexing past the array.
        const int32_t Zone = Known && InFrame.FogEndBySetting[Setting] >= 0.0f ? 256 : 255;
        DrawFullScreenLight(Zone, 2, Device->Targets.Shaders.Pixel[D3DPS_DS_RenderLight_Fog]);
    }
    // 9.
    Context.PopState();
    Context.UnbindGBuffer();
    // Projected lights set filters on samplers 4 and 5 directly on the device, so the state
    // restored above doesn't cover them.
    for (int32_t Sampler = 4; Sampler <= 7; ++Sampler)
        Context.RestoreSamplerFilters(Sampler);
    const float Zero[4][4] = {};
    // Four registers from each start, 17..20 and 29..32, go back to zero so that later shaders
    // don't see light data there.
    D->SetPixelShaderConstantF(17, &Zero[0][0], 4);
    D->SetPixelShaderConstantF(29, &Zero[0][0], 4);
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    if (Device->HasR2VB)
        D->SetRenderState(D3DRS_POINTSIZE, PointSizeR2VBOff);
    Frame = nullptr;
}

// ---------------------------------------------------------------------------
// The scene renderer's light list.

namespace
{
// A rotation whose x axis is Direction: the volume meshes point along x.
FMatrix BasisAlong(const FVector& Direction)
{
    // A zero direction falls back to the x axis instead of dividing by zero.
    const float Length = std::sqrt(Direction.X * Direction.X + Direction.Y * Direction.Y + Direction.Z * Direction.Z);
    const FVector X = Length > 0.0f ? Direction * (1.0f / Length) : FVector(1.0f, 0.0f, 0.0f);
    // Near the vertical, z and the direction are almost parallel and their cross product almost
    // vanishes, so the y axis takes over as the helper. This keeps YLength away from zero.
    const FVector Up = std::fabs(X.Z) < 0.99f ? FVector(0.0f, 0.0f, 1.0f) : FVector(0.0f, 1.0f, 0.0f);
    FVector Y(Up.Y * X.Z - Up.Z * X.Y, Up.Z * X.X - Up.X * X.Z, Up.X * X.Y - Up.Y * X.X);
    const float YLength = std::sqrt(Y.X * Y.X + Y.Y * Y.Y + Y.Z * Y.Z);
    Y = Y * (1.0f / YLength);
    const FVector Z(X.Y * Y.Z - X.Z * Y.Y, X.Z * Y.X - X.X * Y.Z, X.X * Y.Y - X.Y * Y.X);
    return FMatrix::FromRows(FPlane(X.X, X.Y, X.Z, 0.0f), FPlane(Y.X, Y.Y, Y.Z, 0.0f), FPlane(Z.X, Z.Y, Z.Z, 0.0f),
                             FPlane(0.0f, 0.0f, 0.0f, 1.0f));
}

// A shadow-casting light's record: its slot, the lookup into its shadow map
// and, for a frustum light, the pyramid the volume mesh is scaled to. The
// pyramid's apex is the projection's eye (set back behind a parallel box)
// and it is widened until it holds all eight corners of the light's volume;
// the attenuation radius reaches its farthest corner.
void FillShadowLightFields(FD3DLightRecord& Out, const FShadowLightInfo& Shadow)
{
    Out.ShadowSlot = Shadow.ShadowSlot;
    Out.ShadowMatrix = Shadow.ShadowLookupMatrix;
    // The same lookup as the shadow map at first; for a frustum light that isn't parallel its w
    // term is moved below.
    Out.TextureMatrix = Shadow.ShadowLookupMatrix;
    Out.ShadowSize[0] = GSceneDeviceOptions.ShadowMapWidth;
    Out.ShadowSize[1] = GSceneDeviceOptions.ShadowMapHeight;
    for (int32_t C = 0; C < 8; ++C)
        Out.BoxCorners[C] = Shadow.LightVolume.Corners[C];
    Out.ShadowDistanceFactor = 1.0f;
    Out.ShadowDistance = Shadow.Actor && Shadow.Actor->LightShape.ShadowDistance > 0.0f
                             ? Shadow.Actor->LightShape.ShadowDistance
                             : Shadow.FarDistance;
    // These hold for shadow lights other than the dynamic frustum, which leave here with the
    // position, direction and radius they came with.
    Out.FrustumNear = 0.0f;
    Out.FrustumFar = 1.0f;
    if (Shadow.Kind != LK_DynamicFrustum)
        return;
    const FVector& Forward = Shadow.ShadowAxes[0];
    const FVector& Right = Shadow.ShadowAxes[1];
    const FVector& Up = Shadow.ShadowAxes[2];
    FVector Apex = Shadow.ShadowOrigin;
    // Parallel rays have no eye, so one is set four far distances back, at least 4 units. From
    // there the pyramid is nearly as straight as the box.
    if (Shadow.Flags & SLF_Parallel)
        Apex = Apex - Forward * (4.0f * std::max(Shadow.FarDistance, 1.0f));
    // Distance from the apex to the farthest corner along the axis; the pyramid's far face is
    // placed there.
    float Depth = 0.0f;
    for (const FVector& Corner : Shadow.LightVolume.Corners)
        Depth = std::max(Depth, (Corner - Apex) | Forward);
    float HalfWidth = 0.0f, HalfHeight = 0.0f, Reach = 0.0f;
    for (const FVector& Corner : Shadow.LightVolume.Corners)
    {
        const FVector Offset = Corner - Apex;
        // Extends each corner to the far face along its ray: 10 to the side at 50 along the axis,
        // with a depth of 100, needs a half width of 20. The floor keeps corners level with or
        // behind the apex from dividing by zero or turning the sign.
        const float Along = std::max(Offset | Forward, 1e-3f);
        HalfWidth = std::max(HalfWidth, std::fabs(Offset | Right) * Depth / Along);
        HalfHeight = std::max(HalfHeight, std::fabs(Offset | Up) * Depth / Along);
        Reach = std::max(Reach, std::sqrt(Offset.SizeSquared()));
    }
    Out.Position = Apex;
    Out.ProjectorOrigin = Apex;
    Out.Direction = Forward;
    // The volume mesh's far face is one unit across at one unit along x.
    Out.Rotation =
        FMatrix::FromRows(FPlane(Forward.X, Forward.Y, Forward.Z, 0.0f), FPlane(Right.X, Right.Y, Right.Z, 0.0f),
                          FPlane(Up.X, Up.Y, Up.Z, 0.0f), FPlane(0.0f, 0.0f, 0.0f, 1.0f));
    // Without a projector texture the texture lookup only tells in front
    // from behind (its w): measured from the light's own place rather than
    // from a perspective frustum's apex, the pyramid's tip behind the light
    // stays dark.
    if (!(Shadow.Flags & SLF_Parallel) && Shadow.Actor)
        Out.TextureMatrix.M[3][3] -= std::max((Shadow.Actor->msPosition.Location - Apex) | Forward, 0.0f);
    // FrustumNear carries the pyramid's length: SelectLightVolume scales the mesh's x with it and
    // doubles the two half extents.
    Out.FrustumNear = Depth;
    Out.FrustumWidth = HalfWidth;
    Out.FrustumHeight = HalfHeight;
    // A little past the farthest corner, so that it is still lit.
    Out.Radius = Reach * 1.05f;
}
} // namespace

void FillD3DLightRecord(FD3DLightRecord& Out, const FLightInfo& Light)
{
    // The records are reused from frame to frame, so fields that aren't filled below must not keep
    // another light's values.
    Out = FD3DLightRecord{};
    // Taken over as a number, so the scene's light kinds and the D3DLight_ values must stay the
    // same.
    Out.Type = Light.Kind;
    Out.Color = FVector(Light.Color.X, Light.Color.Y, Light.Color.Z);
    Out.Position = Light.Position;
    Out.Direction = Light.Direction;
    // The scene's records fall off linearly to the radius: no extra terms.
    Out.Radius = Light.Radius;
    Out.SpotCosines[0] = Light.CosOuterCone;
    // Recovers the inner cone's cosine from the stored inverse range: outer 0.8 and inverse 10
    // give 0.9. Without a range both cosines are equal and the edge is hard.
    Out.SpotCosines[1] = Light.InvConeRange > 0.0f ? Light.CosOuterCone + 1.0f / Light.InvConeRange : Light.CosOuterCone;
    Out.Rotation = BasisAlong(Light.Direction);
    if (const AActor* Actor = Light.Actor)
    {
        // Clamped before the conversion, as a float outside 0..255 has no defined value in a byte.
        Out.ConeByte = uint8_t(std::clamp(Actor->msLight.LightCone, 0.0f, 255.0f));
        Out.CheapFlag8 = (Actor->msLight.LightFlags & 0x100) != 0;
        Out.CheapFlag9 = (Actor->msLight.LightFlags & 0x200) != 0;
    }
    // Comes last, because a frustum light replaces the position, direction, rotation and radius
    // set above. The cast relies on IsShadowRecord telling the truth about the type.
    if (Light.IsShadowRecord())
        FillShadowLightFields(Out, static_cast<const FShadowLightInfo&>(Light));
}

void FD3DRenderContext::DrawDeferredLights(FLightInfo** Lights, int32_t Count, const uint64_t Visible[2])
{
    // Without the G-buffer targets the frame colour holds the scene itself;
    // light volumes would read nothing and cover it.
    if (!UseDeferredTargets)
        return;
    const int32_t Used = std::max(Count, 0);
    // Both arrays grow before the loop and never inside it: the nodes point into them, and growing
    // would move the elements and leave those pointers stale. They aren't shrunk for a smaller
    // count.
    if (LightRecords.size() < size_t(Used))
    {
        LightRecords.resize(size_t(Used));
        LightNodes.resize(size_t(Used));
    }
    FD3DLightListNode* Head = nullptr;
    // The scene renderer prepends: the list runs from the last light to the first.
    for (int32_t I = 0; I < Used; ++I)
    {
        if (!Lights[I])
            continue;
        FillD3DLightRecord(LightRecords[size_t(I)], *Lights[I]);
        LightNodes[size_t(I)] = {&LightRecords[size_t(I)], Head};
        Head = &LightNodes[size_t(I)];
    }
    LightFrame.UsePortalZone = GUsePortalZone != 0;
    // The scene's distance fog as it stands after the opaque passes.
    const FD3DRenderStateRecord& R = Current();
    LightFrame.FogOn = R.FogOn != 0;
    if (LightFrame.FogOn && R.FogScale != 0.0f)
    {
        std::memcpy(LightFrame.FogColor, R.FogColor, sizeof(LightFrame.FogColor));
        // Solves the linear fog term depth * scale + bias for 0 and for 1. A scale of 0.001 with a
        // bias of -0.5 starts at 500 and ends at 1500. A scale of 0 has no such solution, and the
        // fog is then switched off.
        LightFrame.FogStart = -R.FogBias / R.FogScale;
        LightFrame.FogEnd = LightFrame.FogStart + 1.0f / R.FogScale;
    }
    else
        LightFrame.FogOn = false;
    LightVolumes.RenderLights(Head, Visible, LightFrame);
}
