// The device's operations on its resource cache, its native device record
// and the screen-space draw helpers shared by the frame passes.

#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/context/D3DMaterialInstances.h"

#include "render_base/resources/RenderResource.h"

using namespace plat::d3d9;

// Manages cached resources by id and draws the screen-space shapes that the frame passes share.
// Cached records carry a revision and the frame of their last use: an upload happens when the
// revision differs, and the frame is stamped on every request. The draw helpers build four corner
// vertices and pass them to DrawFan, which writes vertex state into StateCache.Pending, commits it
// and draws from memory. They leave the other pending state alone, so pixel shader, textures and
// blending have to be set by the caller beforehand. Deleting a record here is enough to drop it,
// and an unknown id is ignored.
void UD3DRenderDevice::DropCachedResource(uint64_t CacheId)
{
    if (FD3DResourceRecord* Record = Resources.Find(CacheId))
        delete Record;
}

bool UD3DRenderDevice::QueryCachedResource(uint64_t CacheId)
{
    FD3DResourceRecord* Record = Resources.Find(CacheId);
    if (!Record)
        return false;
    // A texture record can exist before it holds a texture, so it counts as cached once it has a
    // 2D or a cube texture. For other kinds the record is enough.
    if (FD3DTexture* Texture = Record->AsTexture())
        return Texture->Texture || Texture->CubeTexture;
    return true;
}

// A nonzero Keep spares the record in FlushCachedResources. The mark lives on the record, so it
// has no effect on a resource that is not cached yet and is lost when the record is deleted.
void UD3DRenderDevice::SetResourceKeep(FRenderResource* Resource, int32_t Keep)
{
    if (!Resource)
        return;
    if (FD3DResourceRecord* Record = Resources.Find(Resource->GetCacheId()))
        Record->Keep = Keep;
}

FD3DTexture* UD3DRenderDevice::FindOrCacheTexture(FTextureResource* Texture)
{
    return RenderContext.LookupTextureRecord(Texture);
}

void UD3DRenderDevice::CacheVertexStreams(FVertexStream** Streams, int32_t Count)
{
    for (int32_t I = 0; Streams && I < Count; ++I)
    {
        FVertexStream* Stream = Streams[I];
        if (!Stream)
            continue;
        FD3DResourceRecord* Found = Resources.Find(Stream->GetCacheId());
        FD3DVertexStream* Record = Found ? Found->AsVertexStream() : nullptr;
        // A record is made when the id is free. If a record of another kind holds the id, the
        // stream is skipped instead of getting a second record under the same id.
        if (!Record && !Found)
            Record = new FD3DVertexStream(this, Stream->GetCacheId());
        if (!Record)
            continue;
        // An unchanged stream costs a lookup and no upload.
        if (Stream->GetRevision() != Record->Revision)
            Record->Cache(Stream);
        Record->LastUsedFrame = FrameCounter;
    }
}

// Follows the same steps as CacheVertexStreams for a single buffer, including the skip when
// another kind of record holds the id.
void UD3DRenderDevice::CacheIndexBuffer(FIndexBuffer* Buffer)
{
    if (!Buffer)
        return;
    FD3DResourceRecord* Found = Resources.Find(Buffer->GetCacheId());
    FD3DIndexBufferRecord* Record = Found ? Found->AsIndexBuffer() : nullptr;
    if (!Record && !Found)
        Record = new FD3DIndexBufferRecord(this, Buffer->GetCacheId());
    if (!Record)
        return;
    if (Buffer->GetRevision() != Record->Revision)
        Record->Cache(Buffer);
    Record->LastUsedFrame = FrameCounter;
}

void UD3DRenderDevice::ReleaseModernMaterial(UObject* Material)
{
    if (auto* Modern = Cast<UModernMaterial>(Material))
        FreeMaterialShaderInstance(*Modern);
}

// Fills words 0 and 5 and leaves the others as the caller passed them. The device pointer is lent
// without a reference, so it must not be released and is stale after the next mode set. Word 5 is
// a count stored in a pointer, not an address.
void UD3DRenderDevice::GetNativeDevice(FNativeDeviceRecord& Out)
{
    Out.Words[0] = Direct3DDevice;
    Out.Words[5] = reinterpret_cast<void*>(uintptr_t(GD3DCaps.NumSimultaneousRTs));
}

namespace
{
// Draws a fan of two triangles from memory after committing the declaration
// (and no vertex shader, unless one is given); stream 0 is emptied first.
template <class TVertex>
void DrawFan(UD3DRenderDevice& Device, ED3DDeclaration Declaration, const TVertex (&Vertices)[4])
{
    IDirect3DDevice9* D = Device.Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& Pending = Device.StateCache.Pending;
    Pending.VertexShader = nullptr;
    Pending.Declaration = Device.Targets.Declarations[Declaration];
    // DrawPrimitiveUP leaves stream 0 unbound on the device, so the pending state says the same;
    // otherwise a later draw could believe that its old buffer is still bound.
    Pending.Streams[0] = {};
    Device.StateCache.Commit();
    // Two triangles use the four vertices as a fan, and the stride comes from TVertex, whose
    // layout therefore has to match the declaration passed in.
    D->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Vertices, sizeof(TVertex));
}

// Direct3D 9 puts pixel centres on whole coordinates, so moving the edges by half a pixel lines
// texels up with pixels: X = 0 and Width = 4 give edges at -0.5 and 3.5, covering pixels 0 to 3.
// Corners run clockwise from the top left, an order DrawScreenQuad3 relies on.
void Corners(FD3DScreenTexVertex (&Out)[4], float X, float Y, float Width, float Height)
{
    const float Left = X - 0.5f, Top = Y - 0.5f, Right = X + Width - 0.5f, Bottom = Y + Height - 0.5f;
    Out[0] = {Left, Top, 0, 1, 0, 0};
    Out[1] = {Right, Top, 0, 1, 1, 0};
    Out[2] = {Right, Bottom, 0, 1, 1, 1};
    Out[3] = {Left, Bottom, 0, 1, 0, 1};
}
} // namespace

void MakeGridCellVertices(FD3DScreenTexVertex (&Out)[4], uint32_t Column, uint32_t Row, uint32_t Columns, uint32_t Rows,
                          uint32_t Width, uint32_t Height)
{
    // A cell is an eighth of the target in each direction: with Width 1024 it is 128 wide, so
    // column 2 spans 256 to 384. Column and Row move the position alone; the texture range starts
    // at the same corner for each cell.
    const float Cw = float(Width) * 0.125f;
    const float Ch = float(Height) * 0.125f;
    // A single cell samples texel centres of the eighth-size source.
    const float Us = Columns == 1 && (Width >> 3) ? 0.5f / float(Width >> 3) : 0.0f;
    // The shift test keeps a height below 8 from dividing by zero, as the one above does for the
    // width.
    const float Vs = Rows == 1 && (Height >> 3) ? 0.5f / float(Height >> 3) : 0.0f;
    const float Du = 1.0f / float(Columns ? Columns : 1);
    const float Dv = 1.0f / float(Rows ? Rows : 1);
    Out[0] = {float(Column) * Cw, float(Row) * Ch, 0, 1, Us, Vs};
    Out[1] = {float(Column + 1) * Cw, float(Row) * Ch, 0, 1, Us + Du, Vs};
    Out[2] = {float(Column + 1) * Cw, float(Row + 1) * Ch, 0, 1, Us + Du, Vs + Dv};
    Out[3] = {float(Column) * Cw, float(Row + 1) * Ch, 0, 1, Us, Vs + Dv};
}

void UD3DRenderDevice::DrawScreenRect(float X, float Y, float Width, float Height, float Depth)
{
    struct FVertex
    {
        float X, Y, Z, W;
    };
    const FVertex Vertices[4] = {{X - 0.5f, Y - 0.5f, Depth, 1},
                                 {X + Width - 0.5f, Y - 0.5f, Depth, 1},
                                 {X + Width - 0.5f, Y + Height - 0.5f, Depth, 1},
                                 {X - 0.5f, Y + Height - 0.5f, Depth, 1}};
    DrawFan(*this, D3DDecl_ScreenPosition, Vertices);
}

void UD3DRenderDevice::DrawScreenQuad(float X, float Y, float Width, float Height)
{
    FD3DScreenTexVertex Vertices[4];
    Corners(Vertices, X, Y, Width, Height);
    DrawFan(*this, D3DDecl_ScreenTex, Vertices);
}

// The edges are fractions of the full size and double as texture coordinates. With Width 800, Left
// 0.25 and Right 0.75, the quad runs from 199.5 to 599.5 and U from 0.25 to 0.75.
void UD3DRenderDevice::DrawScreenSubRect(float Left, float Top, float Right, float Bottom, float Width, float Height)
{
    const FD3DScreenTexVertex Vertices[4] = {
        {Width * Left - 0.5f, Height * Top - 0.5f, 0, 1, Left, Top},
        {Width * Right - 0.5f, Height * Top - 0.5f, 0, 1, Right, Top},
        {Width * Right - 0.5f, Height * Bottom - 0.5f, 0, 1, Right, Bottom},
        {Width * Left - 0.5f, Height * Bottom - 0.5f, 0, 1, Left, Bottom},
    };
    DrawFan(*this, D3DDecl_ScreenTex, Vertices);
}

// Covers the top pixel row, from -0.5 to 0.5, with one texture coordinate on every corner, so the
// whole line samples a single point.
void UD3DRenderDevice::DrawScreenLine(float U, float V, float Width)
{
    const FD3DScreenTexVertex Vertices[4] = {
        {-0.5f, -0.5f, 0, 1, U, V},
        {Width - 0.5f, -0.5f, 0, 1, U, V},
        {Width - 0.5f, 0.5f, 0, 1, U, V},
        {-0.5f, 0.5f, 0, 1, U, V},
    };
    DrawFan(*this, D3DDecl_ScreenTex, Vertices);
}

void UD3DRenderDevice::DrawScreenQuad3(float X, float Y, float Width, float Height, const float CornersA[8],
                                       const float CornersB[8])
{
    struct FVertex
    {
        float X, Y, Z, W, U0, V0, U1, V1, U2, V2;
    };
    FD3DScreenTexVertex Base[4];
    Corners(Base, X, Y, Width, Height);
    FVertex Vertices[4];
    // Each corner array holds four U, V pairs in the order of Corners: top left, top right, bottom
    // right, bottom left.
    for (int32_t I = 0; I < 4; ++I)
        Vertices[I] = {
            Base[I].X,       Base[I].Y,          0, 1, Base[I].U, Base[I].V, CornersA[2 * I], CornersA[2 * I + 1],
            CornersB[2 * I], CornersB[2 * I + 1]};
    DrawFan(*this, D3DDecl_ScreenTex3, Vertices);
}

void UD3DRenderDevice::DrawGridCell(uint32_t Column, uint32_t Row, uint32_t Columns, uint32_t Rows, uint32_t Width,
                                    uint32_t Height)
{
    FD3DScreenTexVertex Vertices[4];
    MakeGridCellVertices(Vertices, Column, Row, Columns, Rows, Width, Height);
    DrawFan(*this, D3DDecl_ScreenTex, Vertices);
}

void UD3DRenderDevice::DrawCircleFan(float A, float B, float C, int32_t D, int32_t E)
{
    IDirect3DDevice9* Device = Direct3DDevice;
    if (!Device)
        return;
    FD3DStateBlock& Pending = StateCache.Pending;
    Pending.VertexShader = Targets.Shaders.Vertex[D3DVS_CirclePlacer];
    Pending.Declaration = Targets.Declarations[D3DDecl_Position];
    // The stride of 12 bytes is three floats. A fan of 360 triangles reads 362 vertices, so the
    // buffer must hold at least that many.
    Pending.Streams[0] = {Targets.Buffers[D3DBuffer_ConeFan], 12};
    StateCache.Commit();
    const float Constants[8] = {A, B, C, 0.0f, float(D), float(E), 0.0f, 0.0f};
    // The count of 2 is in registers of four floats: A, B, C go to register 0 and D, E to register
    // 1. The pending vertex shader stays set afterwards, and DrawFan clears it for its own draws.
    Device->SetVertexShaderConstantF(0, Constants, 2);
    Device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 360);
}
