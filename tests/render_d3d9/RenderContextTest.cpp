// The render context's state stack and fixed state.

#include "D3DDeviceFixture.h"

using namespace d3d9test;

namespace
{
// The last constant sent to a register in the current frame's log.
bool SentConstant(IDirect3DDevice9* Device, ECommand Kind, uint32_t Register)
{
    // Matches on the command kind and its second logged argument and stops at the first hit, so it
    // tells whether such a command was sent, not which value it carried or which came last.
    // Callers clear the log just before the step under test, or an earlier write would count.
    for (const FCommand& Command : GetCommandLog(Device))
        if (Command.Kind == Kind && Command.Args[1] == Register)
            return true;
    return false;
}

float PixelConstant(IDirect3DDevice9* Device, UINT Register, int Component = 0)
{
    // Shader constants are read in whole registers of four floats, so one register fills the array
    // and Component, 0 to 3, picks from it.
    float Value[4] = {};
    Device->GetPixelShaderConstantF(Register, Value, 1);
    return Value[Component];
}

float VertexConstant(IDirect3DDevice9* Device, UINT Register, int Component = 0)
{
    float Value[4] = {};
    Device->GetVertexShaderConstantF(Register, Value, 1);
    return Value[Component];
}
} // namespace

using D3DRenderContextTest = D3DDeviceTest;

TEST_F(D3DRenderContextTest, TheStackHolds128RecordsAndRefusesMore)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    EXPECT_EQ(C.GetDepth(), 1);
    // Depth is the index of the top record and stands at 1 here. With 128 records the top index is
    // 127, so 126 pushes take effect and the other 74 change nothing; refused rounds only rewrite
    // the bias of the top record.
    for (int32_t I = 0; I < 200; ++I)
    {
        C.PushState();
        C.SetDepthBias(I);
    }
    EXPECT_EQ(C.GetDepth(), D3DStateRecords - 1);
    // There are more pops than records to leave, so the surplus ones must stop at index 0.
    for (int32_t I = 0; I < 200; ++I)
        C.PopState();
    EXPECT_EQ(C.GetDepth(), 0);
    EXPECT_EQ(C.Current().DepthBias, 0.0f) << "the bottom record was not overwritten";
    D.EndFrame(&Viewport);
}

TEST_F(D3DRenderContextTest, RestoringAViewportOnlyChangeSetsOnlyTheViewport)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.PushState();
    C.SetViewport(10, 10, 50, 50);
    // Cleared after the push and the viewport change, so the counts below cover the pop alone.
    ClearCommandLog(D.Direct3DDevice);
    C.PopState();
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetViewport), 1u);
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetRenderTarget), 0u);
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetDepthStencilSurface), 0u);
    D3DVIEWPORT9 Rect;
    D.Direct3DDevice->GetViewport(&Rect);
    // Read back from the device: the full width has replaced the 50 set above.
    EXPECT_EQ(Rect.Width, 320u);
    // Nothing changed: not even the viewport.
    C.PushState();
    ClearCommandLog(D.Direct3DDevice);
    C.PopState();
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetViewport), 0u);
    D.EndFrame(&Viewport);
}

TEST_F(D3DRenderContextTest, FixedStateOperations)
{
    UD3DRenderDevice& D = Open(320, 240);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    FD3DRenderContext& C = D.RenderContext;

    C.SetCullMode(CM_CounterClockwise);
    // 3 is D3DCULL_CCW and 1, below, is D3DCULL_NONE. The mode waits in the pending block, while
    // the sign in c40 can be read from the device without a commit.
    EXPECT_EQ(D.StateCache.Pending.CullMode, 3);
    EXPECT_EQ(PixelConstant(Dev, 40), -1.0f);
    ClearCommandLog(Dev);
    C.SetCullMode(CM_None);
    EXPECT_EQ(D.StateCache.Pending.CullMode, 1);
    EXPECT_FALSE(SentConstant(Dev, ECommand::SetPixelShaderConstant, 40)) << "cull none leaves c40";
    C.SetCullMode(CM_Clockwise);
    EXPECT_EQ(PixelConstant(Dev, 40), 1.0f);

    C.SetDepthBias(65536);
    // A positive bias is stored negated and scaled: 65536 becomes -1.0.
    EXPECT_EQ(C.Current().DepthBias, -1.0f);
    float Bias;
    // Direct3D 9 takes this render state as the bit pattern of a float in a DWORD, so the bits are
    // copied back, not converted.
    std::memcpy(&Bias, &D.StateCache.Pending.DepthBias, 4);
    EXPECT_EQ(Bias, -1.0f);

    C.SetDistanceFog(1, 0.0f, 100.0f, 255.0f, 0.0f, 0.0f, 255.0f);
    // The scale is one over the fog's length: 1 / (100 - 0) = 0.01. A colour channel of 255
    // arrives in c45 as 1.0 times GHDRScale.
    EXPECT_FLOAT_EQ(VertexConstant(Dev, 49, 0), 0.01f);
    EXPECT_EQ(VertexConstant(Dev, 49, 1), 0.0f);
    EXPECT_FLOAT_EQ(PixelConstant(Dev, 45, 0), GHDRScale);
    C.SuspendFog(1);
    EXPECT_EQ(PixelConstant(Dev, 45, 0), 0.0f);
    EXPECT_FLOAT_EQ(VertexConstant(Dev, 49, 0), 0.01f) << "kept on with a black colour";
    C.RestoreFog();
    EXPECT_FLOAT_EQ(PixelConstant(Dev, 45, 0), GHDRScale);
    // With 0 the fog is really off: its scale goes to 0 and FogOn is cleared. RestoreFog must
    // still find the old distances to bring 0.01 back.
    C.SuspendFog(0);
    EXPECT_EQ(VertexConstant(Dev, 49, 0), 0.0f);
    EXPECT_EQ(C.Current().FogOn, 0);
    C.RestoreFog();
    EXPECT_FLOAT_EQ(VertexConstant(Dev, 49, 0), 0.01f);

    // The reference and the mask are held to eight bits: 0x1FF and 0xFFFFFFFF both end as 0xFF.
    // The fail code 9 is outside Direct3D's 1 to 8 and falls back to 1, keep.
    C.SetStencilOp(3, 0x1FF, 0xFFFFFFFFu, 9, 2, 8, 0x0F);
    EXPECT_EQ(D.StateCache.Pending.StencilFunc, 3);
    EXPECT_EQ(D.StateCache.Pending.StencilFail, 1) << "unknown codes become keep";
    EXPECT_EQ(D.StateCache.Pending.StencilRef, 0xFF);
    EXPECT_EQ(D.StateCache.Pending.StencilMask, 0xFF);
    EXPECT_EQ(D.StateCache.Pending.StencilWriteMask, 0x0F);
    // The flag is global, so it is put back right after the call; left set, it would make later
    // stencil calls do nothing.
    GEdgeAntiAliasingActive = 1;
    C.SetStencilOp(5, 0, 0, 1, 1, 1, 0);
    GEdgeAntiAliasingActive = 0;
    EXPECT_EQ(D.StateCache.Pending.StencilFunc, 3) << "ignored during edge anti-aliasing";

    C.SetColorWriteEnable(1, 1, 0, 1);
    DWORD Mask = 0;
    Dev->GetRenderState(D3DRS_COLORWRITEENABLE, &Mask);
    // 0xD is red 1 + blue 4 + alpha 8. The bit missing is green, 2, so the third argument is the
    // one that governs green. Target 2 gets the same mask.
    EXPECT_EQ(Mask, 0xDu);
    Dev->GetRenderState(D3DRS_COLORWRITEENABLE2, &Mask);
    EXPECT_EQ(Mask, 0xDu);

    C.SetRenderPass(3);
    C.SetRenderPass(6);
    EXPECT_EQ(C.GetPassHandlerIndex(), 6);
}
