#pragma once
// The state a device keeps for the draws it is asked for, and the interface
// its two backends implement. The device (Device.h) checks every call, keeps
// the state and the references of bound objects, and hands the work that
// touches pixels to its backend.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/Resources.h"

#include <cstdint>
#include <string>

namespace plat::d3d9
{

// Groups of state that changed since a backend last applied them.
enum EDirty : uint32_t
{
    Dirty_RenderStates = 1u << 0,
    Dirty_Samplers = 1u << 1,   // sampler states or textures
    Dirty_Stages = 1u << 2,     // texture-stage states
    Dirty_Transforms = 1u << 3,
    Dirty_Viewport = 1u << 4,
    Dirty_Scissor = 1u << 5,
    Dirty_Streams = 1u << 6,    // streams, declaration or FVF
    Dirty_Indices = 1u << 7,
    Dirty_Shaders = 1u << 8,
    Dirty_VertexConstants = 1u << 9,
    Dirty_PixelConstants = 1u << 10,
    Dirty_Targets = 1u << 11,
    Dirty_SamplerStates = 1u << 12, // filter and address states (textures alone: Dirty_Samplers)
    Dirty_VertexIntBool = 1u << 13,  // integer or boolean registers of the vertex shader
    Dirty_PixelIntBool = 1u << 14,
    Dirty_All = 0xFFFFFFFFu,
};

// Transform slots: world, view, projection, then the eight texture matrices.
inline constexpr uint32_t TransformSlotCount = 11;

struct FStreamBinding
{
    FVertexBuffer* Buffer = nullptr;
    uint32_t Offset = 0;
    uint32_t Stride = 0;
    uint32_t Frequency = 1;
};

struct FDeviceState
{
    DWORD RenderStates[RenderStateCount] = {};
    DWORD SamplerStates[SamplerCount][SamplerStateCount] = {};
    uint32_t SamplerVersions[SamplerCount] = {}; // counts the changes of each sampler's states
    DWORD StageStates[TextureStageCount][TextureStageStateCount] = {};
    D3DMATRIX Transforms[TransformSlotCount];
    D3DVIEWPORT9 Viewport;
    RECT Scissor;
    FTextureBase* Textures[SamplerCount] = {};
    FStreamBinding Streams[StreamCount];
    FIndexBuffer* Indices = nullptr;
    FVertexDeclaration* Declaration = nullptr; // the one set, or the FVF's
    DWORD FVF = 0;
    FShader* VertexShader = nullptr;
    FShader* PixelShader = nullptr;
    float VertexConstantsF[VertexFloatConstantCount * 4] = {};
    int32_t VertexConstantsI[IntConstantCount * 4] = {};
    BOOL VertexConstantsB[BoolConstantCount] = {};
    float PixelConstantsF[PixelFloatConstantCount * 4] = {};
    int32_t PixelConstantsI[IntConstantCount * 4] = {};
    BOOL PixelConstantsB[BoolConstantCount] = {};
    FSurface* RenderTargets[4] = {};
    FSurface* DepthStencil = nullptr;
    float ClipPlanes[6][4] = {};
    D3DMATERIAL9 Material;
    uint32_t Dirty = Dirty_All;
    // The float registers written since the backend last uploaded them.
    uint32_t VertexConstantLow = 0, VertexConstantHigh = VertexFloatConstantCount;
    uint32_t PixelConstantLow = 0, PixelConstantHigh = PixelFloatConstantCount;
};

// One draw as the backend gets it: from the bound buffers, or from the
// caller's memory (the UP draws).
struct FDrawCall
{
    D3DPRIMITIVETYPE Type = D3DPT_TRIANGLELIST;
    uint32_t PrimitiveCount = 0;
    uint32_t VertexCount = 0; // vertices (non-indexed) or indices (indexed) the primitives use
    bool Indexed = false;
    int32_t BaseVertex = 0;
    uint32_t StartVertex = 0; // non-indexed: the first vertex
    uint32_t StartIndex = 0;
    uint32_t MinIndex = 0;
    uint32_t NumVertices = 0;
    // UP draws: the caller's data (stream 0 of this stride, 16- or 32-bit indices).
    const void* UserVertices = nullptr;
    uint32_t UserStride = 0;
    uint32_t UserVertexBytes = 0;
    const void* UserIndices = nullptr;
    D3DFORMAT UserIndexFormat = D3DFMT_INDEX16;
};

uint32_t VerticesForPrimitives(D3DPRIMITIVETYPE Type, uint32_t Count);
// Bytes of one element of a declaration type (0 for an unknown type).
uint32_t DeclTypeSize(uint8_t Type);

class FDeviceBackend
{
public:
    virtual ~FDeviceBackend() = default;
    // Makes what presenting needs; false (with the reason) refuses the device.
    virtual bool Start(FDevice& Device, std::string& Error) = 0;
    // The device is going: drop everything made on the GPU.
    virtual void Stop() {}
    virtual bool Records() const { return false; }

    // Resources were made; the backend adds its copies.
    virtual void OnTextureCreated(FTextureBase&) {}
    virtual void OnSurfaceCreated(FSurface&) {}
    virtual void OnBufferCreated(FBuffer&, bool /*Index*/) {}
    virtual bool OnShaderCreated(FShader&, std::string& /*Error*/) { return true; }
    virtual void OnQueryCreated(FQuery&) {}
    // Memory changed (after an unlock, an update or a mip generation).
    virtual void UploadSurface(FSurface&) {}
    virtual void UploadBuffer(FBuffer&, uint32_t /*Offset*/, uint32_t /*Size*/, bool /*Discard*/) {}
    // Whether UploadBuffer does anything: a backend that keeps no copy of
    // buffers is not called, nor the device locked, at every unlock.
    virtual bool TakesBufferUploads() const { return false; }
    // The same for UploadSurface at a surface's unlock.
    virtual bool TakesSurfaceUploads() const { return false; }
    // The backend drew into the surface: write its pixels into memory.
    virtual void DownloadSurface(FSurface&) {}

    virtual void Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour, float Z,
                       DWORD Stencil) = 0;
    virtual void StretchRect(FSurface& Source, const RECT& SourceRect, FSurface& Target, const RECT& TargetRect,
                             D3DTEXTUREFILTERTYPE Filter) = 0;
    virtual void ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour) = 0;
    virtual void Draw(FDeviceState& State, const FDrawCall& Call) = 0;
    // Shows the back buffer in the window; false when it could not.
    virtual bool Present(FSurface& BackBuffer, const RECT* SourceRect, HWND Window) = 0;
    virtual void SetGammaRamp(const D3DGAMMARAMP&) {}
    virtual void IssueQuery(FQuery& Query, DWORD Flags) = 0;
    // True with the answer in Query.Result; false while it is pending.
    virtual bool PollQuery(FQuery& Query, bool Flush) = 0;
    // A call from another thread than the last one begins (OpenGL binds its
    // context for it).
    virtual void EnterCall() {}
};

std::unique_ptr<FDeviceBackend> MakeRecordingBackend();
std::unique_ptr<FDeviceBackend> MakeOpenGLBackend();

// Faults refused by the layer: counted, and logged once per kind.
void ReportRefusedCall(const char* Kind, const std::string& Message);

} // namespace plat::d3d9
