// The commit cache: what Reset sends, that a commit sends only what changed,
// stage drops, and forgetting a released vertex buffer.

#include "D3DDeviceFixture.h"

using namespace d3d9test;

using D3DStateCacheTest = D3DDeviceTest;

TEST_F(D3DStateCacheTest, ResetThenCommitSendsOnlyTheFirstMatrix)
{
    UD3DRenderDevice& D = Open(640, 480);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    D.StateCache.Reset();
    // After Reset the committed block describes what the device now holds. Later commits compare
    // against it, so a wrong value here would make them skip a change that is needed.
    EXPECT_EQ(D.StateCache.Committed.StencilMask, 255);
    EXPECT_EQ(D.StateCache.Committed.Declaration, D.Targets.Declarations[D3DDecl_Position]);
    // Cleared after Reset so that its own device calls are not counted as the commit's.
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    const std::vector<FCommand> Log = GetCommandLog(Dev);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].Kind, ECommand::SetVertexShaderConstant);
    EXPECT_EQ(Log[0].Args[1], 12u);
    // Four registers hold one 4 x 4 matrix.
    EXPECT_EQ(Log[0].Args[2], 4u);
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    EXPECT_TRUE(GetCommandLog(Dev).empty()) << "nothing changed: no device call";
}

TEST_F(D3DStateCacheTest, ACommitSendsOnlyChangedState)
{
    UD3DRenderDevice& D = Open(640, 480);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    // Flushes what is still outstanding from opening the device, so the counts below come from the
    // edits alone.
    D.StateCache.Commit();
    // A reference to the live block: edits stay in it from one commit to the next, and only Commit
    // sends them.
    FD3DStateBlock& P = D.StateCache.Pending;
    P.AlphaBlend = 1;
    P.SrcBlend = 5;
    P.SrcBlend = 2; // back to what the device has: not sent
    P.CullMode = 3;
    P.StageCount = 4;
    IDirect3DBaseTexture9* Texture = D.Targets.Textures[D3DTarget_Glow];
    // The same texture on all four stages still takes four calls, because each stage is compared
    // by itself.
    for (int I = 0; I < 4; ++I)
        P.Textures[I] = Texture;
    P.Address[1][0] = 1;
    P.Streams[2] = {D.Targets.Buffers[D3DBuffer_ConeFan], 12};
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    EXPECT_EQ(Count(Dev, ECommand::SetRenderState), 2u);
    EXPECT_EQ(Count(Dev, ECommand::SetTexture), 4u);
    EXPECT_EQ(Count(Dev, ECommand::SetSamplerState), 1u);
    EXPECT_EQ(Count(Dev, ECommand::SetStreamSource), 1u);
    // 2 render states + 4 textures + 1 sampler state + 1 stream: the total rules out calls of any
    // other kind.
    EXPECT_EQ(GetCommandLog(Dev).size(), 8u);

    // From 4 stages to 2: samplers 2 and 3 are unbound, their address modes untouched.
    P.StageCount = 2;
    P.Address[3][0] = 1;
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    const std::vector<FCommand> Log = GetCommandLog(Dev);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0].Kind, ECommand::SetTexture);
    EXPECT_EQ(Log[0].Args[0], 2u);
    EXPECT_EQ(Log[0].Object, nullptr);
    EXPECT_EQ(Log[1].Args[0], 3u);
    // To 0 stages: the rest is unbound, nothing else sent.
    P.StageCount = 0;
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    EXPECT_EQ(Count(Dev, ECommand::SetTexture), 2u);
    EXPECT_EQ(GetCommandLog(Dev).size(), 2u);
    // Matrices go by their dirty bits, changed or not.
    P.MatrixDirty = 0x82;
    ClearCommandLog(Dev);
    D.StateCache.Commit();
    EXPECT_EQ(Count(Dev, ECommand::SetVertexShaderConstant), 2u);
    // Commit clears the bits once sent, or every later commit would send the matrices again.
    EXPECT_EQ(D.StateCache.Pending.MatrixDirty, 0);
}

TEST_F(D3DStateCacheTest, ForgettingABufferClearsBothBlocks)
{
    UD3DRenderDevice& D = Open(640, 480);
    IDirect3DVertexBuffer9* Buffer = D.Targets.Buffers[D3DBuffer_RingStrip];
    D.StateCache.Pending.Streams[1] = {Buffer, 12};
    D.StateCache.Commit();
    // The buffer must really be committed first, otherwise the checks after the forget would prove
    // nothing.
    ASSERT_EQ(D.StateCache.Committed.Streams[1].Buffer, Buffer);
    D.StateCache.ForgetVertexBuffer(Buffer);
    // Both blocks must let go. A committed entry left behind could match a new buffer created at
    // the same address and suppress its binding; a pending one would bind a released buffer.
    EXPECT_EQ(D.StateCache.Committed.Streams[1].Buffer, nullptr);
    EXPECT_EQ(D.StateCache.Pending.Streams[1].Buffer, nullptr);
    EXPECT_EQ(D.StateCache.Pending.Streams[1].Stride, 0);
    ClearCommandLog(D.Direct3DDevice);
    D.StateCache.Commit();
    // With both blocks empty there is no difference to send.
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::SetStreamSource), 0u);
}

TEST_F(D3DStateCacheTest, StreamsPastTheAdaptersCountAreNeverTouched)
{
    // Set before Open, so that the device sees the limit when it is created.
    Profile.Caps.MaxStreams = 4;
    UD3DRenderDevice& D = Open(640, 480);
    EXPECT_EQ(D.StateCache.ManagedStreams(), 4);
    // Stream 6 lies past the four managed ones, so neither the commit nor the unbind may pass it
    // on.
    D.StateCache.Pending.Streams[6] = {D.Targets.Buffers[D3DBuffer_RingStrip], 12};
    ClearCommandLog(D.Direct3DDevice);
    D.StateCache.Commit();
    D.StateCache.UnbindStreams();
    for (const FCommand& Command : GetCommandLog(D.Direct3DDevice))
    {
        if (Command.Kind == ECommand::SetStreamSource)
        {
            EXPECT_LT(Command.Args[0], 4u);
        }
    }
}
