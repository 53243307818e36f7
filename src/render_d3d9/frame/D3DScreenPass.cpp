/*
 * Draws full-target rectangles for screen effects: inputs are bound, shader constants uploaded, a
 * target set, then a quad drawn. State is split between two routes: textures, address modes,
 * blending and shaders go into the device's pending state block, while filters, constants and
 * render targets go straight to Direct3D. Order therefore matters, because pending values reach
 * the device only at a commit, and a later call can overwrite an earlier one before that. The
 * drawing and state calls that use the device pointer do nothing when it is null.
 */
#include "render_d3d9/frame/D3DScreenPass.h"

#include "platform/d3d9/DeviceCallBatch.h"
#include "render_d3d9/device/D3DRenderDevice.h"

using namespace plat::d3d9;

FD3DScreenPass::FD3DScreenPass(UD3DRenderDevice& InDevice) : Device(InDevice), D(InDevice.Direct3DDevice) {}

IDirect3DTexture9* FD3DScreenPass::Texture(ED3DTarget Which) const
{
    return Device.Targets.Textures[Which];
}

IDirect3DSurface9* FD3DScreenPass::Surface(ED3DTarget Which) const
{
    return Device.Targets.TextureSurfaces[Which];
}

// An index outside the table, such as -1, gives null instead of reading past the array.
IDirect3DPixelShader9* FD3DScreenPass::Pixel(int32_t Which) const
{
    return Which >= 0 && Which < D3DPS_Count ? Device.Targets.Shaders.Pixel[Which] : nullptr;
}

IDirect3DVertexShader9* FD3DScreenPass::Vertex(int32_t Which) const
{
    return Which >= 0 && Which < D3DVS_Count ? Device.Targets.Shaders.Vertex[Which] : nullptr;
}

FD3DSurfaceSize FD3DScreenPass::SizeOf(IDirect3DSurface9* Surface)
{
    FD3DSurfaceSize Size;
    if (!Surface)
        return Size;
    D3DSURFACE_DESC Desc;
    if (Surface->GetDesc(&Desc) == D3D_OK && Desc.Width && Desc.Height)
    {
        Size.Width = Desc.Width;
        Size.Height = Desc.Height;
    }
    return Size;
}

void FD3DScreenPass::SetTarget(int32_t Index, IDirect3DSurface9* Target)
{
    // The first target cannot be unbound; a missing one keeps what is bound.
    if (D && (Target || Index > 0))
        D->SetRenderTarget(DWORD(Index), Target);
}

// Address modes wait in the pending block but filters apply at once, so a draw needs a commit in
// between to see both.
void FD3DScreenPass::BindTexture(int32_t Stage, IDirect3DBaseTexture9* Bound, bool Linear, int32_t Address)
{
    if (!D || Stage < 0 || Stage >= D3DCacheSamplers)
        return;
    FD3DStateBlock& P = Device.StateCache.Pending;
    P.Textures[Stage] = Bound;
    P.Address[Stage][0] = P.Address[Stage][1] = P.Address[Stage][2] = Address;
    const DWORD Filter = Linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    D->SetSamplerState(DWORD(Stage), D3DSAMP_MINFILTER, Filter);
    D->SetSamplerState(DWORD(Stage), D3DSAMP_MAGFILTER, Filter);
    D->SetSamplerState(DWORD(Stage), D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // The count only grows here: binding stage 3 with a count of 1 raises it to 4, and rebinding
    // stage 0 leaves it at 4.
    if (P.StageCount < Stage + 1)
        P.StageCount = Stage + 1;
}

void FD3DScreenPass::AlphaTestedBlend(bool On, int32_t Source, int32_t Destination)
{
    FD3DStateBlock& P = Device.StateCache.Pending;
    P.AlphaTest = On ? 1 : 0;
    P.AlphaBlend = On ? 1 : 0;
    // Switching off leaves the reference and blend factors as they were; they are rewritten on the
    // next switch-on.
    if (!On)
        return;
    P.AlphaRef = 1;
    P.SrcBlend = Source;
    P.DestBlend = Destination;
}

// Call this after BindTexture for the same stage, which would otherwise overwrite the border
// address mode. Colour 0 has zero alpha as well as black.
void FD3DScreenPass::BlackBorder(int32_t Stage)
{
    if (!D || Stage < 0 || Stage >= D3DCacheSamplers)
        return;
    FD3DStateBlock& P = Device.StateCache.Pending;
    P.Address[Stage][0] = P.Address[Stage][1] = P.Address[Stage][2] = D3DTADDRESS_BORDER;
    D->SetSamplerState(DWORD(Stage), D3DSAMP_BORDERCOLOR, 0);
}

void FD3DScreenPass::PixelConstant(int32_t Register, float X, float Y, float Z, float W)
{
    const float Value[4] = {X, Y, Z, W};
    if (D)
        D->SetPixelShaderConstantF(UINT(Register), Value, 1);
}

void FD3DScreenPass::VertexConstant(int32_t Register, float X, float Y, float Z, float W)
{
    const float Value[4] = {X, Y, Z, W};
    if (D)
        D->SetVertexShaderConstantF(UINT(Register), Value, 1);
}

// Uploads the size of one source texel to pixel register 0, so a 640x480 source gives 1/640 and
// 1/480 in X and Y. It replaces whatever the register held.
void FD3DScreenPass::StepConstant(ED3DTarget Source, float Z, float W)
{
    const FD3DSurfaceSize Size = SizeOf(Source);
    PixelConstant(0, 1.0f / float(Size.Width), 1.0f / float(Size.Height), Z, W);
}

void FD3DScreenPass::Quad(IDirect3DPixelShader9* Shader, float Width, float Height)
{
    if (!D)
        return;
    FD3DStateBlock& P = Device.StateCache.Pending;
    P.PixelShader = Shader;
    P.VertexShader = nullptr;
    Device.DrawScreenQuad(0.0f, 0.0f, Width, Height);
    ++Draws;
}

// The texel step comes from the source and the quad size from the destination: going from 640x480
// to 320x240 draws a 320x240 quad with steps of 1/640 and 1/480.
void FD3DScreenPass::Run(int32_t Shader, ED3DTarget Source, ED3DTarget Destination, bool Linear)
{
    BindTexture(0, Source, Linear);
    StepConstant(Source);
    SetTarget(0, Destination);
    const FD3DSurfaceSize Size = SizeOf(Destination);
    Quad(Pixel(Shader), float(Size.Width), float(Size.Height));
}

void FD3DScreenPass::BindExposureRecord(ED3DTarget Record)
{
    if (!D)
        return;
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, Texture(Record));
    D->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    FD3DStateBlock& P = Device.StateCache.Pending;
    if (Device.HasR2VB)
    {
        D->SetRenderState(D3DRS_POINTSIZE, D3DPointSizeR2VBOn);
        // A stride of 0 makes each vertex of the quad read the same element of this stream.
        P.Streams[1] = {Device.Targets.Buffers[D3DBuffer_LuminanceStream4], 0};
    }
}

// Under R2VB, call BindExposureRecord before each of these draws, since stream 1 is emptied at the
// end.
void FD3DScreenPass::RecordQuad(ED3DFixedBuffer Buffer, IDirect3DVertexShader9* VertexShader,
                                IDirect3DPixelShader9* PixelShader)
{
    if (!D)
        return;
    FD3DStateBlock& P = Device.StateCache.Pending;
    // Vertices are 24 bytes apart; the fan of two triangles below reads four of them, 96 bytes in
    // all.
    P.Streams[0] = {Device.Targets.Buffers[Buffer], 24};
    P.Declaration = Device.Targets.Declarations[D3DDecl_Position4TexLum4];
    P.VertexShader = VertexShader;
    P.PixelShader = PixelShader;
    {
        const FDeviceCallBatch Batch(D);
        Device.StateCache.Commit();
        D->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    }
    // Keeps the exposure stream from being carried into later draws at their next commit.
    P.Streams[1] = {};
    ++Draws;
}
