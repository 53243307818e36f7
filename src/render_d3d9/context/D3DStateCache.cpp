/*
 * Keeps redundant state changes away from the Direct3D 9 device. Callers describe the state they
 * want in the Pending block, and Commit, run before a draw, sends just the fields that differ from
 * Committed, the mirror of what the device was last given. Reset brings the device and both blocks
 * to one known state, so it has to run before the comparisons mean anything. Fixed-function
 * transforms and texture stages take a separate path with their own record of what was sent. A
 * cached state set on the device without updating the mirror makes a later Commit skip a change it
 * should send.
 */
#include "render_d3d9/context/D3DStateCache.h"

#include "render_d3d9/device/D3DRenderDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace plat::d3d9;

namespace
{
constexpr float IdentityFloats[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The seventeen cached render states in block order.
struct FStateSlot
{
    D3DRENDERSTATETYPE State;
    // A pointer to member, so one loop can compare, send and record a field in either block.
    int32_t FD3DStateBlock::*Field;
};
// Commit sends changed states in this order. Reset has its own list of starting values, so a new
// cached state needs an entry in both places.
constexpr FStateSlot StateSlots[] = {
    {D3DRS_FILLMODE, &FD3DStateBlock::FillMode},
    {D3DRS_ZWRITEENABLE, &FD3DStateBlock::DepthWrite},
    {D3DRS_ALPHATESTENABLE, &FD3DStateBlock::AlphaTest},
    {D3DRS_SRCBLEND, &FD3DStateBlock::SrcBlend},
    {D3DRS_DESTBLEND, &FD3DStateBlock::DestBlend},
    {D3DRS_CULLMODE, &FD3DStateBlock::CullMode},
    {D3DRS_ZFUNC, &FD3DStateBlock::DepthFunc},
    {D3DRS_ALPHAREF, &FD3DStateBlock::AlphaRef},
    {D3DRS_ALPHABLENDENABLE, &FD3DStateBlock::AlphaBlend},
    {D3DRS_DEPTHBIAS, &FD3DStateBlock::DepthBias},
    {D3DRS_STENCILFAIL, &FD3DStateBlock::StencilFail},
    {D3DRS_STENCILZFAIL, &FD3DStateBlock::StencilZFail},
    {D3DRS_STENCILPASS, &FD3DStateBlock::StencilPass},
    {D3DRS_STENCILFUNC, &FD3DStateBlock::StencilFunc},
    {D3DRS_STENCILREF, &FD3DStateBlock::StencilRef},
    {D3DRS_STENCILMASK, &FD3DStateBlock::StencilMask},
    {D3DRS_STENCILWRITEMASK, &FD3DStateBlock::StencilWriteMask},
};
constexpr D3DSAMPLERSTATETYPE AddressStates[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
} // namespace

// Bounds the stream loops by both the device's limit and the size of the block's array. A device
// limit of 0xFFFFFFFF becomes -1 in the cast, and a negative result makes those loops run zero
// times.
int32_t FD3DStateCache::ManagedStreams() const
{
    return std::min<int32_t>(int32_t(GD3DCaps.MaxStreams), D3DCacheStreams);
}

// Sends its values without comparing, since the mirror may not match the device at this point. The
// known flags are dropped before the device check, so even without a device the next
// fixed-function commit sends everything; the two blocks are then left as they were.
void FD3DStateCache::Reset()
{
    SentViewKnown = false;
    SentFixedTransformsKnown = SentFixedStagesKnown = false;
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DStateBlock& C = Committed;
    // A null Field marks a state the block does not track: it is set here and Commit leaves it
    // alone.
    auto Send = [&](D3DRENDERSTATETYPE State, int32_t Value, int32_t FD3DStateBlock::*Field)
    {
        D->SetRenderState(State, DWORD(Value));
        if (Field)
            C.*Field = Value;
    };
    // The numbers are Direct3D enum values: solid fill (3), source blend one (2), destination
    // blend zero (1), no culling (1), depth test less-or-equal (4).
    Send(D3DRS_FILLMODE, 3, &FD3DStateBlock::FillMode);
    Send(D3DRS_ZWRITEENABLE, 1, &FD3DStateBlock::DepthWrite);
    Send(D3DRS_ALPHATESTENABLE, 0, &FD3DStateBlock::AlphaTest);
    Send(D3DRS_SRCBLEND, 2, &FD3DStateBlock::SrcBlend);
    Send(D3DRS_DESTBLEND, 1, &FD3DStateBlock::DestBlend);
    Send(D3DRS_CULLMODE, 1, &FD3DStateBlock::CullMode);
    Send(D3DRS_ZFUNC, 4, &FD3DStateBlock::DepthFunc);
    Send(D3DRS_ALPHAREF, 0, &FD3DStateBlock::AlphaRef);
    // The comparison is fixed at greater (5), so Commit varies the alpha test through its enable
    // and reference value only.
    Send(D3DRS_ALPHAFUNC, 5, nullptr);
    Send(D3DRS_ALPHABLENDENABLE, 0, &FD3DStateBlock::AlphaBlend);
    const float Zero[4] = {0, 0, 0, 0};
    D->SetVertexShaderConstantF(49, Zero, 1);
    D->SetPixelShaderConstantF(45, Zero, 1);
    Send(D3DRS_DEPTHBIAS, 0, &FD3DStateBlock::DepthBias);
    // Stencil testing stays enabled as far as this cache goes. With function 8 (always) and the
    // three operations at 1 (keep) it passes every pixel and changes nothing, so "off" is
    // expressed through those values.
    Send(D3DRS_STENCILENABLE, 1, nullptr);
    Send(D3DRS_STENCILFAIL, 1, &FD3DStateBlock::StencilFail);
    Send(D3DRS_STENCILZFAIL, 1, &FD3DStateBlock::StencilZFail);
    Send(D3DRS_STENCILPASS, 1, &FD3DStateBlock::StencilPass);
    Send(D3DRS_STENCILFUNC, 8, &FD3DStateBlock::StencilFunc);
    Send(D3DRS_STENCILREF, 0, &FD3DStateBlock::StencilRef);
    Send(D3DRS_STENCILMASK, 255, &FD3DStateBlock::StencilMask);
    Send(D3DRS_STENCILWRITEMASK, 255, &FD3DStateBlock::StencilWriteMask);
    const int32_t Address = Device->DefaultAddressMode;
    for (int32_t Sampler = 0; Sampler < D3DCacheSamplers; ++Sampler)
    {
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            D->SetSamplerState(DWORD(Sampler), AddressStates[Axis], DWORD(Address));
            C.Address[Sampler][Axis] = Address;
        }
        D->SetTexture(DWORD(Sampler), nullptr);
        C.Textures[Sampler] = nullptr;
    }
    C.StageCount = 0;
    for (int32_t K = 0; K < D3DCacheMatrices; ++K)
    {
        // Matrix K fills four registers from 12 + 4 * K: K = 0 takes c12 to c15, K = 1 takes c16
        // to c19. The last argument counts registers, not floats.
        D->SetVertexShaderConstantF(UINT(12 + 4 * K), IdentityFloats, 4);
        std::memcpy(C.Matrices[K], IdentityFloats, sizeof(IdentityFloats));
    }
    // Bit 0 reaches Pending through the copy at the end, so the next Commit sends matrix 0 even if
    // nobody changed it.
    C.MatrixDirty = 1;
    D->SetVertexShader(nullptr);
    C.VertexShader = nullptr;
    D->SetVertexDeclaration(Device->Targets.Declarations[D3DDecl_Position]);
    C.Declaration = Device->Targets.Declarations[D3DDecl_Position];
    D->SetPixelShader(nullptr);
    C.PixelShader = nullptr;
    for (int32_t Stream = 0; Stream < ManagedStreams(); ++Stream)
    {
        D->SetStreamSource(UINT(Stream), nullptr, 0, 0);
        C.Streams[Stream] = {};
    }
    D->SetIndices(nullptr);
    C.IndexBuffer = nullptr;
    C.BaseVertexIndex = 0;
    // Has to come last, once the mirror is complete. Changes callers had left in Pending are
    // discarded.
    Pending = Committed;
}

// Pending survives the call, so a caller only writes what changes between draws. Most fields are
// found by comparison; matrices go by their dirty bits instead. Without a device nothing is sent
// and Pending keeps its changes.
void FD3DStateCache::Commit()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // A draw follows: the transient vertices appended since the last one
    // must be unlocked before it reads them.
    if (FD3DDynamicVertexStream* Dynamic = Device->Resources.DynamicVertices)
        Dynamic->Unmap();
    FD3DStateBlock& P = Pending;
    FD3DStateBlock& C = Committed;
    if (P.VertexShader != C.VertexShader)
    {
        D->SetVertexShader(P.VertexShader);
        C.VertexShader = P.VertexShader;
    }
    if (P.Declaration != C.Declaration)
    {
        D->SetVertexDeclaration(P.Declaration);
        C.Declaration = P.Declaration;
    }
    // Most draws keep their streams: one compare of the whole run first (a
    // difference in padding alone only sends the loop looking).
    const int32_t Streams = std::max(ManagedStreams(), 0);
    // The count was raised to at least 0 because a negative one would become a huge size_t here. A
    // size of 0 compares equal, and the loop is skipped.
    const bool StreamsDiffer =
        std::memcmp(P.Streams, C.Streams, size_t(Streams) * sizeof(FD3DStateBlock::FStream)) != 0;
    for (int32_t Stream = 0; StreamsDiffer && Stream < Streams; ++Stream)
    {
        const FD3DStateBlock::FStream& Want = P.Streams[Stream];
        FD3DStateBlock::FStream& Have = C.Streams[Stream];
        // Compares the fields themselves, so a difference in padding sends nothing.
        if (Want.Buffer != Have.Buffer || Want.Stride != Have.Stride)
        {
            D->SetStreamSource(UINT(Stream), Want.Buffer, 0, UINT(Want.Stride));
            Have = Want;
        }
    }
    if (P.PixelShader != C.PixelShader)
    {
        D->SetPixelShader(P.PixelShader);
        C.PixelShader = P.PixelShader;
    }
    if (P.IndexBuffer != C.IndexBuffer)
    {
        D->SetIndices(P.IndexBuffer);
        C.IndexBuffer = P.IndexBuffer;
    }
    // No device call belongs to this: Direct3D 9 takes the base vertex as an argument of the
    // indexed draw.
    C.BaseVertexIndex = P.BaseVertexIndex;
    // The seventeen render states lie side by side: most draws change none.
    static_assert(offsetof(FD3DStateBlock, StencilWriteMask) - offsetof(FD3DStateBlock, FillMode) ==
                  16 * sizeof(int32_t));
    // The assert puts StencilWriteMask 16 ints after FillMode, so memcmp covers the first sixteen
    // fields and the last is compared by name. A field inserted between them breaks the build
    // rather than the comparison.
    const bool StatesDiffer = std::memcmp(&P.FillMode, &C.FillMode, 16 * sizeof(int32_t)) != 0 ||
                              P.StencilWriteMask != C.StencilWriteMask;
    for (const FStateSlot& Slot : StateSlots)
        if (StatesDiffer && P.*Slot.Field != C.*Slot.Field)
        {
            // The bits pass through unchanged. Direct3D reads D3DRS_DEPTHBIAS as a float's bit
            // pattern, so the DepthBias field must hold those bits, not a converted integer.
            D->SetRenderState(Slot.State, DWORD(P.*Slot.Field));
            C.*Slot.Field = P.*Slot.Field;
        }
    const int32_t Stages = std::clamp(P.StageCount, 0, D3DCacheSamplers);
    for (int32_t Sampler = 0; Sampler < Stages; ++Sampler)
        if (P.Textures[Sampler] != C.Textures[Sampler])
        {
            D->SetTexture(DWORD(Sampler), P.Textures[Sampler]);
            C.Textures[Sampler] = P.Textures[Sampler];
        }
    // Unbinds what the previous commit used beyond the new count. Going from 5 stages to 3,
    // samplers 0 to 2 were compared above and 3 and 4 are emptied here.
    const int32_t OldStages = std::clamp(C.StageCount, 0, D3DCacheSamplers);
    for (int32_t Sampler = Stages; Sampler < OldStages; ++Sampler)
        if (C.Textures[Sampler])
        {
            D->SetTexture(DWORD(Sampler), nullptr);
            // Pending keeps its pointer for this sampler. If StageCount grows back, that pointer
            // differs from null and is bound again, so it must still be valid by then.
            C.Textures[Sampler] = nullptr;
        }
    for (int32_t Sampler = 0; Sampler < Stages; ++Sampler)
        for (int32_t Axis = 0; Axis < 3; ++Axis)
            if (P.Address[Sampler][Axis] != C.Address[Sampler][Axis])
            {
                D->SetSamplerState(DWORD(Sampler), AddressStates[Axis], DWORD(P.Address[Sampler][Axis]));
                C.Address[Sampler][Axis] = P.Address[Sampler][Axis];
            }
    // Whoever writes Pending.Matrices[K] must set bit K, or the change is not sent. A mask of 5
    // sends matrices 0 and 2, to c12 to c15 and c20 to c23.
    if (P.MatrixDirty)
        for (int32_t K = 0; K < D3DCacheMatrices; ++K)
            if (P.MatrixDirty & (1 << K))
            {
                D->SetVertexShaderConstantF(UINT(12 + 4 * K), P.Matrices[K], 4);
                std::memcpy(C.Matrices[K], P.Matrices[K], sizeof(P.Matrices[K]));
            }
    P.MatrixDirty = 0;
    // Stored unclamped; the next Commit clamps it when reading it as the old count.
    C.StageCount = P.StageCount;
}

// Acts on the device at once and leaves Pending alone, so the next Commit binds the pending
// buffers again. A vertex buffer that is going away needs ForgetVertexBuffer instead.
void FD3DStateCache::UnbindStreams()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    for (int32_t Stream = 0; Stream < ManagedStreams(); ++Stream)
    {
        D->SetStreamSource(UINT(Stream), nullptr, 0, 0);
        Committed.Streams[Stream] = {};
    }
    D->SetIndices(nullptr);
    Committed.IndexBuffer = nullptr;
    Committed.BaseVertexIndex = 0;
}

// Clears the buffer from both blocks, with or without a device. Left in Pending, the pointer would
// be bound by the next Commit; left in Committed, it could equal the address of a later buffer and
// make Commit skip that bind.
void FD3DStateCache::ForgetVertexBuffer(IDirect3DVertexBuffer9* Buffer)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    for (int32_t Stream = 0; Stream < ManagedStreams(); ++Stream)
    {
        if (Committed.Streams[Stream].Buffer == Buffer)
        {
            Committed.Streams[Stream] = {};
            if (D)
                D->SetStreamSource(UINT(Stream), nullptr, 0, 0);
        }
        if (Pending.Streams[Stream].Buffer == Buffer)
            Pending.Streams[Stream] = {};
    }
}

// Takes the wanted state directly, with no pending copy. Each transform is compared on its own,
// while the texture stages are rewritten as a group when the base stage, coordinate index or
// colour changes.
void FD3DStateCache::CommitFixedFunction(const FD3DFixedFunctionState& Wanted)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DFixedFunctionState& Sent = SentFixed;
    auto SendMatrix = [&](D3DTRANSFORMSTATETYPE Kind, const FMatrix& Matrix, FMatrix& Was)
    {
        // Bitwise: an equal matrix sends equal words.
        if (SentFixedTransformsKnown && std::memcmp(&Was, &Matrix, sizeof(FMatrix)) == 0)
            return;
        // Copied word for word without a transpose. The assert checks the size only, so the
        // element order must already agree.
        D3DMATRIX M;
        static_assert(sizeof(M.m) == sizeof(Matrix.M));
        std::memcpy(M.m, Matrix.M, sizeof(M.m));
        D->SetTransform(Kind, &M);
        Was = Matrix;
    };
    SendMatrix(D3DTS_WORLD, Wanted.World, Sent.World);
    SendMatrix(D3DTS_VIEW, Wanted.View, Sent.View);
    SendMatrix(D3DTS_PROJECTION, Wanted.Projection, Sent.Projection);
    // One flag serves all three matrices, so it is set after the last. Set earlier, it would let
    // the others be compared with values that were not sent.
    SentFixedTransformsKnown = true;

    // An out-of-range base stage becomes -1, meaning no texture. The upper limit must leave room
    // for two more stages, since Base + 2 is written below.
    const int32_t Base = Wanted.BaseStage >= 0 && Wanted.BaseStage <= D3DFixedMaxBaseStage ? Wanted.BaseStage : -1;
    if (SentFixedStagesKnown && Sent.BaseStage == Base && Sent.TexCoordIndex == Wanted.TexCoordIndex &&
        Sent.Color == Wanted.Color)
        return;
    if (!SentFixedStagesKnown || Sent.Color != Wanted.Color)
        D->SetRenderState(D3DRS_TEXTUREFACTOR, Wanted.Color);
    // Colour and alpha get the same operation and arguments. A disabled stage needs no arguments.
    auto Stage = [&](DWORD Index, DWORD Op, DWORD Arg1, DWORD Arg2)
    {
        D->SetTextureStageState(Index, D3DTSS_COLOROP, Op);
        D->SetTextureStageState(Index, D3DTSS_ALPHAOP, Op);
        if (Op == D3DTOP_DISABLE)
            return;
        D->SetTextureStageState(Index, D3DTSS_COLORARG1, Arg1);
        D->SetTextureStageState(Index, D3DTSS_COLORARG2, Arg2);
        D->SetTextureStageState(Index, D3DTSS_ALPHAARG1, Arg1);
        D->SetTextureStageState(Index, D3DTSS_ALPHAARG2, Arg2);
    };
    if (Base < 0)
    {
        // The vertex colour times the factor, no texture read.
        Stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR);
        // Disabling a stage ends the chain, so settings left in later stages from an earlier call
        // have no effect.
        Stage(1, D3DTOP_DISABLE, 0, 0);
    }
    else
    {
        // The stages before the base one pass the vertex colour on: a
        // chain of stages may not have a gap.
        for (int32_t I = 0; I < Base; ++I)
            Stage(DWORD(I), D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        // With Base = 2, stages 0 and 1 pass the vertex colour on, stage 2 multiplies it by the
        // texture, stage 3 multiplies by the factor and stage 4 ends the chain.
        Stage(DWORD(Base), D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        D->SetTextureStageState(DWORD(Base), D3DTSS_TEXCOORDINDEX, DWORD(Wanted.TexCoordIndex));
        Stage(DWORD(Base + 1), D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
        Stage(DWORD(Base + 2), D3DTOP_DISABLE, 0, 0);
    }
    // Records the corrected Base, so two different out-of-range requests count as the same state.
    Sent.BaseStage = Base;
    Sent.TexCoordIndex = Wanted.TexCoordIndex;
    Sent.Color = Wanted.Color;
    SentFixedStagesKnown = true;
}
