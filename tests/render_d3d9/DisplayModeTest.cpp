// Mode sets: the mode search, letterbox and aspect classes, anisotropy, the
// present parameters, every target and fixed object of a mode, the fixed
// buffers byte for byte, release before the device goes, and device loss.

#include "D3DDeviceFixture.h"

#include <cmath>

using namespace d3d9test;

// Checks the choice of a display mode and everything a mode set builds. The first two tests call
// the plain functions for mode search, aspect, letterbox and anisotropy on small tables. The
// others set modes on the recording device: configuration goes in after Make and before
// ProbeHardware, then Open or ApplyDisplayMode creates the device with its targets, shaders and
// buffers, which the tests read back through Direct3D. The last two take a mode apart, once by
// explicit release and once through device loss, and check what is left or rebuilt.
TEST(D3DModeSearch, PicksTheClosestModeOfTheColourDepth)
{
    const D3DDISPLAYMODE Modes[] = {
        {1024, 768, 60, D3DFMT_X8R8G8B8},  // 0
        {1280, 1024, 60, D3DFMT_X8R8G8B8}, // 1
        {1280, 1024, 75, D3DFMT_X8R8G8B8}, // 2
        {1280, 1024, 85, D3DFMT_R5G6B5},   // 3: 16 bits
        {1280, 960, 60, D3DFMT_X8R8G8B8},  // 4
    };
    const std::vector<D3DDISPLAYMODE> All(std::begin(Modes), std::end(Modes));
    // Without both 32-bit modes of 1280 x 1024. The one left of that size has 16 bits, so a 32-bit
    // search must settle for another size.
    const std::vector<D3DDISPLAYMODE> NoExact = {Modes[0], Modes[3], Modes[4]};
    const std::vector<D3DDISPLAYMODE> Only16 = {Modes[3]};
    struct FCase
    {
        const std::vector<D3DDISPLAYMODE>* List;
        int32_t Width, Height, Bits, Refresh, Expected;
    };
    const FCase Cases[] = {
        {&All, 1280, 1024, 32, 75, 2},    // the desired refresh rate breaks the tie
        {&All, 1280, 1024, 32, 0, 1},     // no preference: the first
        {&All, 1280, 1024, 32, 85, 1},    // the 85 Hz mode is 16-bit: never a candidate
        {&NoExact, 1280, 1024, 32, 0, 2}, // 1280 x 960 is nearest (index in NoExact)
        {&All, 1000, 700, 32, 0, 0},      {&Only16, 1280, 1024, 32, 0, -1}, // no mode of the depth
        {&Only16, 1280, 1024, 16, 0, 0},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(FindBestDisplayMode(*Case.List, Case.Width, Case.Height, Case.Bits, Case.Refresh), Case.Expected)
            << Case.Width << "x" << Case.Height << " " << Case.Bits << " @" << Case.Refresh;
}

TEST(D3DModeSearch, AspectLetterboxAndAnisotropy)
{
    struct FAspect
    {
        uint32_t W, H;
        int32_t Denominator;
        float Nominal;
    };
    // The class is the nearer of 16:12 and 16:9. 1280 x 800 is 1.6 and goes to 16:9; 1400 x 900 is
    // 14/9, exactly halfway between the two, and must go to 16:12.
    for (const FAspect& Case :
         {FAspect{1024, 768, 12, 1.3333334f}, FAspect{1280, 800, 9, 1.7777778f}, FAspect{1280, 720, 9, 1.7777778f},
          FAspect{1280, 1024, 12, 1.3333334f}, FAspect{1400, 900, 12, 1.3333334f}})
    {
        const FAspectClass A = ClassifyAspect(Case.W, Case.H);
        EXPECT_EQ(A.Numerator, 16);
        EXPECT_EQ(A.Denominator, Case.Denominator) << Case.W << "x" << Case.H;
        EXPECT_EQ(A.Nominal, Case.Nominal);
    }
    // Width, height, expected height: 9/16 of the width, but no more than the screen has. 1280
    // gives 720 and 800 gives 450; 1366 gives 768.375, which comes out as 768.
    const uint32_t Letterbox[][3] = {
        {1280, 1024, 720}, {1280, 720, 720}, {1920, 1080, 1080}, {800, 600, 450}, {1366, 768, 768}};
    for (const auto& Case : Letterbox)
        EXPECT_EQ(LetterboxHeight(Case[0], Case[1]), Case[2]) << Case[0] << "x" << Case[1];
    // Wanted, device limit, result. The result stays between 1 and the limit, so 8 on a limit of 4
    // gives 4, and both 0 and -3 give 1.
    const int32_t Anisotropy[][3] = {{8, 4, 4}, {0, 16, 1}, {1, 16, 1}, {2, 16, 2}, {16, 16, 16}, {-3, 16, 1}};
    for (const auto& Case : Anisotropy)
        EXPECT_EQ(ClampAnisotropy(Case[0], uint32_t(Case[1])), Case[2]) << Case[0] << " on " << Case[1];
}

using D3DModeSet = D3DDeviceTest;

TEST_F(D3DModeSet, EveryTargetOfTheModeHasItsSizeAndFormat)
{
    UD3DRenderDevice& D = Make();
    // Needed for the half-size targets in the table: with the setting at 1 their slots stay null,
    // as the next test shows, and the loop over every slot would fail.
    D.HighDetailTransparency = 0;
    // Setting 5 gives shadow maps 512 wide here; the next test has 0 and gets 128.
    D.ShadowResolution = 5;
    D.ProbeHardware();
    // Opens the device configured above, so D sees the finished mode.
    Open(800, 600);
    ASSERT_NE(D.Direct3DDevice, nullptr);
    struct FCase
    {
        ED3DTarget Slot;
        uint32_t W, H;
        D3DFORMAT Format;
    };
    // Sizes follow the 800 x 600 mode and are cut to whole pixels: a 32nd is 25 x 18, from 18.75.
    // LumReduce is the exception: it takes the two numbers of the aspect class, 16 x 12 here.
    const FCase Cases[] = {
        {D3DTarget_SceneHDR, 800, 600, D3DFMT_A16B16G16R16F},
        {D3DTarget_GBuffer0, 800, 600, D3DFMT_A8R8G8B8},
        {D3DTarget_GBuffer1, 800, 600, D3DFMT_A8R8G8B8},
        {D3DTarget_GBuffer2, 800, 600, D3DFMT_G16R16F},
        {D3DTarget_HalfColor, 400, 300, D3DFMT_A16B16G16R16F},
        {D3DTarget_HalfDepth, 400, 300, D3DFMT_R32F},
        {D3DTarget_SceneColor2, 800, 600, D3DFMT_A16B16G16R16F},
        {D3DTarget_QuarterA, 200, 150, D3DFMT_A16B16G16R16},
        {D3DTarget_AfterImageB, 200, 150, D3DFMT_A8R8G8B8},
        {D3DTarget_Eighth, 100, 75, D3DFMT_A16B16G16R16},
        {D3DTarget_Glow, 100, 75, D3DFMT_A16B16G16R16},
        {D3DTarget_CoronaD, 100, 75, D3DFMT_A16B16G16R16},
        {D3DTarget_LumReduce, 16, 12, D3DFMT_A16B16G16R16},
        {D3DTarget_TinyGlowA, 25, 18, D3DFMT_A16B16G16R16},
        {D3DTarget_LumAverage, 1, 1, D3DFMT_A16B16G16R16},
        {D3DTarget_AdaptedLum, 1, 1, D3DFMT_A32B32G32R32F},
        {D3DTarget_Exposure, 1, 1, D3DFMT_R32F},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(D3DTargetNames[Case.Slot]);
        IDirect3DTexture9* Texture = D.Targets.Textures[Case.Slot];
        ASSERT_NE(Texture, nullptr);
        D3DSURFACE_DESC Desc;
        Texture->GetLevelDesc(0, &Desc);
        EXPECT_EQ(Desc.Width, Case.W);
        EXPECT_EQ(Desc.Height, Case.H);
        EXPECT_EQ(Desc.Format, Case.Format);
        EXPECT_NE(D.Targets.TextureSurfaces[Case.Slot], nullptr);
    }
    // The table holds only some of the slots; this loop covers the rest for existence alone.
    for (int32_t Slot = 0; Slot < D3DTarget_Count; ++Slot)
        EXPECT_NE(D.Targets.Textures[Slot], nullptr) << D3DTargetNames[Slot];
    // The final target has no texture of its own but shares the one of GBuffer0, so writing one
    // overwrites the other.
    EXPECT_EQ(D.Targets.FinalTargetA(), D.Targets.Textures[D3DTarget_GBuffer0]);
    for (IDirect3DTexture9* Map : D.Targets.ShadowMapSetA)
    {
        ASSERT_NE(Map, nullptr);
        D3DSURFACE_DESC Desc;
        Map->GetLevelDesc(0, &Desc);
        EXPECT_EQ(Desc.Width, 512u);
        EXPECT_EQ(Desc.Format, D3DFMT_D24S8);
        // The map is a texture made as a depth-stencil target, so shadow depth is rendered
        // straight into it.
        EXPECT_EQ(Desc.Usage, D3DUSAGE_DEPTHSTENCIL);
    }
    EXPECT_EQ(GShadowMapWidth, 512);
    // The default adapter is not NVIDIA: set B keeps set A's kind.
    D3DSURFACE_DESC SetB;
    D.Targets.ShadowMapSetB[9]->GetLevelDesc(0, &SetB);
    EXPECT_EQ(SetB.Format, D3DFMT_D24S8);
    // Without DF24 the half-size depth is a D24X8 surface beside an R32F target.
    ASSERT_NE(D.Targets.Surfaces[D3DSurface_HalfDepth], nullptr);
    ASSERT_NE(D.Targets.Surfaces[D3DSurface_ShadowPass], nullptr);
    ASSERT_NE(D.Targets.Surfaces[D3DSurface_MainDepth], nullptr);
    ASSERT_NE(D.Targets.Surfaces[D3DSurface_SceneDepth16], nullptr);
    for (int32_t Slot = 0; Slot < D3DDecl_Count; ++Slot)
        EXPECT_NE(D.Targets.Declarations[Slot], nullptr) << Slot;
    EXPECT_NE(D.Targets.LumIterationShader, nullptr);
    EXPECT_NE(D.Targets.LumFinalShader, nullptr);
    // The present parameters of a windowed mode.
    EXPECT_EQ(D.PresentParameters.BackBufferWidth, 800u);
    EXPECT_EQ(D.PresentParameters.Windowed, 1);
    EXPECT_EQ(D.PresentParameters.BackBufferCount, 1u);
    EXPECT_EQ(D.PresentParameters.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(D.PresentParameters.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(D.PresentParameters.BackBufferFormat, D3DFMT_X8R8G8B8);
}

TEST_F(D3DModeSet, HighDetailTransparencyAndWideScreens)
{
    UD3DRenderDevice& D = Make();
    D.HighDetailTransparency = 1;
    D.ShadowResolution = 0;
    D.ProbeHardware();
    Open(1280, 720);
    // A null slot is a normal state in this mode, so code that goes over the targets has to allow
    // for it.
    EXPECT_EQ(D.Targets.Textures[D3DTarget_HalfColor], nullptr);
    EXPECT_EQ(D.Targets.Textures[D3DTarget_HalfDepth], nullptr);
    D3DSURFACE_DESC Desc;
    // 1280 x 720 falls in the 16:9 class, so the reduction target is 16 x 9 instead of 16 x 12.
    D.Targets.Textures[D3DTarget_LumReduce]->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 16u);
    EXPECT_EQ(Desc.Height, 9u);
    D.Targets.ShadowMapSetA[0]->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 128u);
}

TEST_F(D3DModeSet, FullscreenPicksTheModeAndLetterboxes)
{
    // Gives the search a mode that matches the desired 75 Hz. It has to be in the profile before
    // the probe.
    Profile.Modes.push_back({1280, 1024, 75, D3DFMT_X8R8G8B8});
    UD3DRenderDevice& D = Make();
    D.UseLetterboxing = 1;
    D.UseVSync = 1;
    D.UseTripleBuffering = 1;
    D.DesiredRefreshRate = 75;
    D.ProbeHardware();
    ASSERT_TRUE(D.ApplyDisplayMode(&Viewport, 1280, 1024, 1, 0, 0));
    EXPECT_EQ(D.RefreshRate, 75u);
    EXPECT_EQ(D.IsFullscreen, 1);
    EXPECT_EQ(D.PresentParameters.Windowed, 0);
    EXPECT_EQ(D.PresentParameters.FullScreen_RefreshRateInHz, 75u);
    // Triple buffering counts the front buffer, so two back buffers are asked for.
    EXPECT_EQ(D.PresentParameters.BackBufferCount, 2u);
    EXPECT_EQ(D.PresentParameters.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    // The rendered area is letterboxed; the device keeps the full back buffer.
    EXPECT_EQ(D.PresentParameters.BackBufferHeight, 720u);
    // Taken from the letterboxed 1280 x 720. The full 1280 x 1024 would give 12, as in the aspect
    // table above.
    EXPECT_EQ(D.AspectDenominator, 9);
    EXPECT_EQ(Viewport.SizeX, 1280);
    EXPECT_EQ(Viewport.SizeY, 720);
    IDirect3DSurface9* Back = nullptr;
    D.Direct3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back);
    D3DSURFACE_DESC Desc;
    Back->GetDesc(&Desc);
    // GetBackBuffer adds a reference. One left open would keep the back buffer alive and make a
    // later Reset fail.
    Back->Release();
    EXPECT_EQ(Desc.Height, 1024u);
    D.Targets.Textures[D3DTarget_SceneHDR]->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Height, 720u);
    // With letterboxing a frame is drawn into GBuffer0's surface and not into the back buffer,
    // which has another height.
    EXPECT_EQ(D.Targets.Surfaces[D3DSurface_FrameColor], D.Targets.TextureSurfaces[D3DTarget_GBuffer0]);

    // A frame lands at rows 152 .. 871 of a black back buffer.
    Viewport.SizeX = 1280;
    Viewport.SizeY = 720;
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    // Filling the frame surface with white takes the place of a drawn scene, so the black rows
    // left after the copy are the bars.
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_FrameColor]);
    D.Direct3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    D.EndFrameInterface(&D.RenderContext);
    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    D.Direct3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back);
    ReadSurfaceColours(Back, Pixels, W, H);
    Back->Release();
    ASSERT_EQ(H, 1024u);
    // The bars share the 1024 - 720 = 304 spare rows, 152 each, so the picture covers 152 to 152 +
    // 719 = 871. The checks take the rows on both sides of each edge. The mask drops the top byte,
    // which holds no colour.
    EXPECT_EQ(Pixels[151 * W + 10] & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixels[152 * W + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixels[871 * W + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixels[872 * W + 10] & 0xFFFFFF, 0u);
}

TEST_F(D3DModeSet, WindowedOnA16BitDesktop)
{
    Profile.DesktopMode.Format = D3DFMT_R5G6B5;
    // The desktop format must also be listed as usable for display and rendering, because a
    // windowed back buffer takes it over.
    Profile.Formats.push_back({D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, 0, D3DUSAGE_RENDERTARGET, true, false, true});
    UD3DRenderDevice& D = Probe();
    EXPECT_EQ(D.DesktopBitsPerPixel, 16);
    bool Saved = true;
    // The hook captures nothing, so it passes the save argument out through the viewport's
    // FrameCount.
    GD3DViewportHooks.Resize = [](UViewport* V, int32_t, int32_t W, int32_t H, int32_t Save)
    {
        V->SizeX = W;
        V->SizeY = H;
        V->FrameCount = Save;
    };
    // Starts away from 0, so the check fails if the hook is never called. The mode set asks for
    // saving with its last argument; the hook must still receive 0.
    Viewport.FrameCount = 7;
    ASSERT_TRUE(D.ApplyDisplayMode(&Viewport, 640, 480, 0, 0, 1));
    // The hook is global and would otherwise run in later tests.
    GD3DViewportHooks.Resize = nullptr;
    Saved = Viewport.FrameCount != 0;
    EXPECT_FALSE(Saved) << "a 16-bit desktop does not save the size";
    EXPECT_EQ(D.PresentParameters.BackBufferFormat, D3DFMT_R5G6B5);
}

TEST_F(D3DModeSet, FixedBuffersByteForByte)
{
    UD3DRenderDevice& D = Open(800, 600);
    // A lock with offset and size 0 covers the whole buffer, but only Floats * 4 bytes are copied,
    // so the count must not exceed what the buffer holds.
    auto Read = [&](ED3DFixedBuffer Slot, size_t Floats)
    {
        std::vector<float> Out(Floats);
        void* Data = nullptr;
        EXPECT_EQ(D.Targets.Buffers[Slot]->Lock(0, 0, &Data, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(Out.data(), Data, Floats * 4);
        D.Targets.Buffers[Slot]->Unlock();
        return Out;
    };
    D3DVERTEXBUFFER_DESC Desc;
    D.Targets.Buffers[D3DBuffer_ConeFan]->GetDesc(&Desc);
    // 362 vertices of three floats: 362 * 12 = 4344 bytes. Vertex 0 is the centre of the fan and
    // vertex 1 + n lies at n degrees, so 90 degrees is vertex 91 and the rim closes at vertex 361.
    EXPECT_EQ(Desc.Size, 4344u);
    const std::vector<float> Cone = Read(D3DBuffer_ConeFan, 362 * 3);
    EXPECT_EQ(Cone[0], 0.0f);
    EXPECT_EQ(Cone[2], 1.0f);
    EXPECT_EQ(Cone[3], 1.0f);                // 0 degrees
    EXPECT_FLOAT_EQ(Cone[3 * 91 + 1], 1.0f); // 90 degrees: sin
    // Compared exactly: the closing vertex must repeat the one at 0 degrees, where a sine computed
    // from a rounded full turn would be slightly off 0 and leave a gap.
    EXPECT_EQ(Cone[3 * 361], 1.0f);
    EXPECT_EQ(Cone[3 * 361 + 1], 0.0f);
    D.Targets.Buffers[D3DBuffer_RingStrip]->GetDesc(&Desc);
    // 74 vertices of 12 bytes: 37 pairs, one every 10 degrees from 0 to 360, outer vertex first.
    // Vertex 2 is therefore the outer one at 10 degrees, and vertex 72 must fall on vertex 0 to
    // close the ring.
    EXPECT_EQ(Desc.Size, 888u);
    const std::vector<float> Ring = Read(D3DBuffer_RingStrip, 74 * 3);
    EXPECT_EQ(Ring[3], 0.5f); // inner vertex of segment 0
    EXPECT_EQ(Ring[72 * 3], Ring[0]);
    EXPECT_FLOAT_EQ(Ring[2 * 3 + 1], std::sin(10.0f * 0.017453292f));
    const std::vector<float> Quad = Read(D3DBuffer_ScreenQuad, 24);
    // The shift is half of one over the target size, to the left and up. Each vertex is four
    // floats of position and two of texture coordinates, with v running down from the top edge.
    const float Dx = -0.5f / 800.0f, Dy = 0.5f / 600.0f;
    const float Expected[24] = {-1 + Dx, 1 + Dy,  0, 1, 0, 0, 1 + Dx,  1 + Dy,  0, 1, 1, 0,
                                1 + Dx,  -1 + Dy, 0, 1, 1, 1, -1 + Dx, -1 + Dy, 0, 1, 0, 1};
    for (int I = 0; I < 24; ++I)
        EXPECT_EQ(Quad[size_t(I)], Expected[I]) << I;
    const std::vector<float> Eighth = Read(D3DBuffer_EighthScreenQuad, 24);
    // The shift follows the size of the quad's own target, 100 x 75, and not that of the screen.
    EXPECT_EQ(Eighth[0], -1 - 0.5f / 100.0f);
    EXPECT_EQ(Eighth[1], 1 + 0.5f / 75.0f);
    for (ED3DFixedBuffer Slot : {D3DBuffer_LuminanceStream4, D3DBuffer_LuminanceStream1})
        EXPECT_NE(D.Targets.Buffers[Slot], nullptr);
}

TEST_F(D3DModeSet, ModeSetSendsTheFixedStates)
{
    UD3DRenderDevice& D = Make();
    D.LevelOfAnisotropy = 0;
    D.UseTrilinear = 1;
    D.DefaultTexMipBias = -0.5f;
    D.ProbeHardware();
    Open(640, 480);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    EXPECT_EQ(D.LevelOfAnisotropy, 1) << "0 becomes 1 with linear filters";
    // Two samplers far apart, so a mode set that reaches only the first few fails.
    for (DWORD Sampler : {0u, 11u})
    {
        DWORD Value = 0;
        Dev->GetSamplerState(Sampler, D3DSAMP_MINFILTER, &Value);
        EXPECT_EQ(Value, DWORD(D3DTEXF_LINEAR));
        Dev->GetSamplerState(Sampler, D3DSAMP_MIPFILTER, &Value);
        EXPECT_EQ(Value, DWORD(D3DTEXF_LINEAR));
        Dev->GetSamplerState(Sampler, D3DSAMP_MIPMAPLODBIAS, &Value);
        // The state holds the bits of a float in a DWORD, so they are copied back; a conversion
        // would give a large whole number.
        float Bias;
        std::memcpy(&Bias, &Value, 4);
        EXPECT_EQ(Bias, -0.5f);
        Dev->GetSamplerState(Sampler, D3DSAMP_ADDRESSU, &Value);
        // 3 is D3DTADDRESS_CLAMP.
        EXPECT_EQ(Value, 3u);
    }
    DWORD Value = 0;
    Dev->GetRenderState(D3DRS_NORMALIZENORMALS, &Value);
    EXPECT_EQ(Value, 1u);
    Dev->GetTextureStageState(0, D3DTSS_COLOROP, &Value);
    EXPECT_EQ(Value, DWORD(D3DTOP_DISABLE));
    // A changed level takes effect with the next mode set; no new probe is needed.
    D.LevelOfAnisotropy = 8;
    Open(640, 480);
    // The second mode set may replace the device, so the pointer is fetched again and the old one
    // is not used.
    Dev = D.Direct3DDevice;
    Dev->GetSamplerState(3, D3DSAMP_MAGFILTER, &Value);
    EXPECT_EQ(Value, DWORD(D3DTEXF_ANISOTROPIC));
    Dev->GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &Value);
    EXPECT_EQ(Value, 8u);
}

TEST_F(D3DModeSet, EverythingIsReleasedBeforeTheDeviceGoes)
{
    UD3DRenderDevice& D = Open(640, 480);
    // Streams, transient vertices and a capture are put in place first, so that the release has
    // something of each kind to let go.
    FTestStream Stream(4);
    FVertexStream* Streams[] = {&Stream};
    D.RenderContext.BindVertexStreams(Streams, 1);
    D.RenderContext.BindTransientVertices(&Stream);
    D.RequestScreenCapture();
    // The request alone captures nothing; the picture is taken when the frame is presented.
    D.PresentFrame(&Viewport);
    ASSERT_TRUE(D.HasScreenCapture());
    // What the device releases before it goes: with every default-pool
    // object gone, the device may be reset (Direct3D refuses otherwise).
    D.ReleaseRenderTargets();
    D.ReleaseFixedShaders();
    // Drops the cached records, the stream's among them. The two releases above cover only targets
    // and fixed objects, and Reset needs all of these gone.
    D.Resources.DeleteAll();
    EXPECT_FALSE(D.HasScreenCapture());
    EXPECT_EQ(D.Direct3DDevice->Reset(&D.PresentParameters), D3D_OK) << GetLastRefusedCall();
    for (int32_t Slot = 0; Slot < D3DTarget_Count; ++Slot)
        EXPECT_EQ(D.Targets.Textures[Slot], nullptr);
    for (int32_t Slot = 0; Slot < D3DSurface_Count; ++Slot)
        EXPECT_EQ(D.Targets.Surfaces[Slot], nullptr);
    // Releasing twice is harmless.
    D.ReleaseRenderTargets();
    D.ReleaseFixedShaders();
    // Runs after everything was already released by hand, so the shutdown must cope with empty
    // slots. It leaves no device, no Direct3D object and no records.
    D.ShutdownDevice(&Viewport);
    EXPECT_EQ(D.Direct3DDevice, nullptr);
    EXPECT_EQ(D.Direct3D, nullptr);
    EXPECT_EQ(D.Resources.AllRecords, nullptr);
}

TEST_F(D3DModeSet, ALostDeviceSkipsFramesAndComesBackWithFreshUploads)
{
    UD3DRenderDevice& D = Open(640, 480);
    FTestStream Stream(8);
    FVertexStream* Streams[] = {&Stream};
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    EXPECT_EQ(D.RenderContext.BindVertexStreams(Streams, 1), 96);
    D.EndFrame(&Viewport);
    // The stream counts how often its data is copied out, which shows below whether it was
    // uploaded again.
    EXPECT_EQ(Stream.Copies, 1);

    InjectDeviceState(D.Direct3DDevice, D3DERR_DEVICELOST);
    const int32_t Frames = D.FrameCounter;
    EXPECT_EQ(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    // A skipped frame still advances the counter.
    EXPECT_EQ(D.FrameCounter, Frames + 1);
    // While the device is lost it cannot be reset, so the check only reports the state.
    EXPECT_EQ(D.CheckLostDevice(&Viewport), D3DERR_DEVICELOST);

    IDirect3DDevice9* Before = D.Direct3DDevice;
    // From this state a reset is possible, and BeginFrame does the rebuild itself and then starts
    // the frame in the same call.
    InjectDeviceState(D.Direct3DDevice, D3DERR_DEVICENOTRESET);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr) << "the device is rebuilt";
    EXPECT_NE(D.Direct3DDevice, nullptr);
    (void)Before;
    EXPECT_EQ(D.Direct3DDevice->TestCooperativeLevel(), D3D_OK);
    // The stream's record went with the old device: it uploads again on demand.
    EXPECT_EQ(D.RenderContext.BindVertexStreams(Streams, 1), 96);
    // The second copy shows that the data really went up again and no record of the old device was
    // reused.
    EXPECT_EQ(Stream.Copies, 2);
    D.EndFrame(&Viewport);

    InjectDeviceState(D.Direct3DDevice, D3DERR_DEVICENOTRESET);
    // The answer is the state found on entry. The rebuild happens within the same call, so the
    // device itself already reports D3D_OK on the next line.
    EXPECT_EQ(D.CheckLostDevice(&Viewport), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(D.Direct3DDevice->TestCooperativeLevel(), D3D_OK);
}
