#pragma once
// Small building blocks of the device's screen passes: one full-screen quad
// from a source target into a destination target with a pixel shader, the
// textures and constants it reads, and the sizes of targets. The post-process
// chain, the vision screens, the EMP distortion and the overlays share them.

#include "platform/d3d9/D3D9.h"
#include "render_d3d9/device/D3DModeObjects.h"

#include <cstdint>

class UD3DRenderDevice;

struct FD3DSurfaceSize
{
    uint32_t Width = 1;
    uint32_t Height = 1;
};

class FD3DScreenPass
{
public:
    explicit FD3DScreenPass(UD3DRenderDevice& InDevice);

    plat::d3d9::IDirect3DDevice9* Native() const { return D; }
    plat::d3d9::IDirect3DTexture9* Texture(ED3DTarget Which) const;
    plat::d3d9::IDirect3DSurface9* Surface(ED3DTarget Which) const;
    plat::d3d9::IDirect3DPixelShader9* Pixel(int32_t Which) const;
    plat::d3d9::IDirect3DVertexShader9* Vertex(int32_t Which) const;
    static FD3DSurfaceSize SizeOf(plat::d3d9::IDirect3DSurface9* Surface);
    FD3DSurfaceSize SizeOf(ED3DTarget Which) const { return SizeOf(Surface(Which)); }

    // Render target Index (null unbinds it); the device resets the viewport
    // to a new first target's size.
    void SetTarget(int32_t Index, plat::d3d9::IDirect3DSurface9* Target);
    void SetTarget(int32_t Index, ED3DTarget Which) { SetTarget(Index, Surface(Which)); }
    // A texture on a stage of the commit cache, with its filter and address
    // modes set on the sampler.
    void BindTexture(int32_t Stage, plat::d3d9::IDirect3DBaseTexture9* Texture, bool Linear,
                     int32_t Address = plat::d3d9::D3DTADDRESS_CLAMP);
    void BindTexture(int32_t Stage, ED3DTarget Which, bool Linear, int32_t Address = plat::d3d9::D3DTADDRESS_CLAMP)
    {
        BindTexture(Stage, Texture(Which), Linear, Address);
    }
    // Alpha test (reference 1) and blending with the two factors, on the
    // pending block; false switches both off.
    void AlphaTestedBlend(bool On, int32_t Source = 5, int32_t Destination = 6);
    // Border addressing with a black border on a sampler.
    void BlackBorder(int32_t Stage);
    void PixelConstant(int32_t Register, float X, float Y, float Z, float W);
    void VertexConstant(int32_t Register, float X, float Y, float Z, float W);
    // c0 = (1 / width, 1 / height, Z, W) of a source.
    void StepConstant(ED3DTarget Source, float Z = 0.0f, float W = 0.0f);
    // The shader pending, no vertex shader, and a quad of the size given.
    void Quad(plat::d3d9::IDirect3DPixelShader9* Shader, float Width, float Height);
    // Source into Destination with Shader at the destination's size; c0 is
    // the source's texel step.
    void Run(int32_t Shader, ED3DTarget Source, ED3DTarget Destination, bool Linear);
    // The exposure record as vertex texture 0 (and, on the render-to-vertex
    // buffer path, the stream that carries it to every vertex).
    void BindExposureRecord(ED3DTarget Record);
    // A quad from a fixed buffer (stride 24, DeclPosition4TexLum4) drawn
    // with the vertex shader given.
    void RecordQuad(ED3DFixedBuffer Buffer, plat::d3d9::IDirect3DVertexShader9* VertexShader,
                    plat::d3d9::IDirect3DPixelShader9* PixelShader);

    int32_t Draws = 0;

private:
    UD3DRenderDevice& Device;
    plat::d3d9::IDirect3DDevice9* D;
};

// The vendor point-size values that switch the render-to-vertex-buffer path
// on for a pass and back off.
inline constexpr uint32_t D3DPointSizeR2VBOn = 0x71FF0011u;
