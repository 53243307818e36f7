#pragma once
// The render-state commit cache: callers write the state they want into the
// pending block; Commit sends only what differs from the committed block
// (what the device was last given) right before a draw. Every cached state
// goes through the pending block; code that sets one on the device directly
// breaks the invariant that the committed block equals the device's state.

#include "core/math/Matrix.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class UD3DRenderDevice;

inline constexpr int32_t D3DCacheSamplers = 12;
inline constexpr int32_t D3DCacheMatrices = 8;
inline constexpr int32_t D3DCacheStreams = 16;

struct FD3DStateBlock
{
    struct FStream
    {
        plat::d3d9::IDirect3DVertexBuffer9* Buffer = nullptr;
        int32_t Stride = 0;
    };

    // The seventeen render states, in the order they are committed.
    int32_t FillMode = 0;
    int32_t DepthWrite = 0;
    int32_t AlphaTest = 0;
    int32_t SrcBlend = 0;
    int32_t DestBlend = 0;
    int32_t CullMode = 0;
    int32_t DepthFunc = 0;
    int32_t AlphaRef = 0;
    int32_t AlphaBlend = 0;
    int32_t DepthBias = 0; // float bits
    int32_t StencilFail = 0;
    int32_t StencilZFail = 0;
    int32_t StencilPass = 0;
    int32_t StencilFunc = 0;
    int32_t StencilRef = 0;
    int32_t StencilMask = 0;
    int32_t StencilWriteMask = 0;
    int32_t Address[D3DCacheSamplers][3] = {}; // U, V, W
    plat::d3d9::IDirect3DBaseTexture9* Textures[D3DCacheSamplers] = {};
    int32_t StageCount = 0;
    float Matrices[D3DCacheMatrices][16] = {}; // c12 + 4k, already transposed
    int32_t MatrixDirty = 0;
    plat::d3d9::IDirect3DVertexShader9* VertexShader = nullptr;
    plat::d3d9::IDirect3DVertexDeclaration9* Declaration = nullptr;
    plat::d3d9::IDirect3DPixelShader9* PixelShader = nullptr;
    FStream Streams[D3DCacheStreams];
    plat::d3d9::IDirect3DIndexBuffer9* IndexBuffer = nullptr;
    int32_t BaseVertexIndex = 0; // read by indexed draws; never sent
};

// What the fixed-function pipeline draws with (draws without shaders): the
// three transforms; the stage whose texture is modulated by the vertex
// colour (-1: none), the vertex set it reads; the colour the result is
// modulated by (the texture factor).
struct FD3DFixedFunctionState
{
    FMatrix World = IdentityMatrix;
    FMatrix View = IdentityMatrix;
    FMatrix Projection = IdentityMatrix;
    int32_t BaseStage = -1;
    int32_t TexCoordIndex = 0;
    uint32_t Color = 0xFFFFFFFFu;
};

// The highest base stage the fixed chain can use: the stage after it
// modulates by the colour, the one after that ends the chain.
inline constexpr int32_t D3DFixedMaxBaseStage = 5;

class FD3DStateCache
{
public:
    explicit FD3DStateCache(UD3DRenderDevice* InDevice) : Device(InDevice) {}

    // Puts the device into the known state and makes both blocks equal to it.
    void Reset();
    // Sends the differences between pending and committed.
    void Commit();
    // Unbinds every managed stream and the index buffer on the device and in
    // the committed block; pending stays.
    void UnbindStreams();
    // Drops a vertex buffer that is about to be released from both blocks.
    void ForgetVertexBuffer(plat::d3d9::IDirect3DVertexBuffer9* Buffer);
    // The number of streams managed: min(adapter's MaxStreams, 16).
    int32_t ManagedStreams() const;
    // Sends the transforms and texture stages of Wanted that differ from
    // what the fixed-function pipeline was last given.
    void CommitFixedFunction(const FD3DFixedFunctionState& Wanted);

    FD3DStateBlock Pending;
    FD3DStateBlock Committed;

    // The view matrix whose transpose the pixel constants c200-c203 hold
    // (nothing else writes them): a draw re-sends them only when the view
    // it prepares differs. Reset and every scene begin forget it.
    FMatrix SentView = IdentityMatrix;
    bool SentViewKnown = false;
    // What CommitFixedFunction last sent; Reset forgets it.
    FD3DFixedFunctionState SentFixed;
    bool SentFixedTransformsKnown = false;
    bool SentFixedStagesKnown = false;

private:
    UD3DRenderDevice* Device;
};
