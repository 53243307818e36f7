// The hardware probe on three adapter profiles, the video-memory answer and
// detail level, the adapter choice and the device's console commands.

#include "D3DDeviceFixture.h"

#include "core/LogOutput.h"
#include "object/startup/CoreStartup.h"

#include <algorithm>
#include <string>

using namespace d3d9test;

namespace
{
// Runs the hardware probe on a recorded adapter and checks what the device concludes from it. Each
// probe test edits the fixture's profile (ids, memory, caps, format list) first; Probe then gives
// a probed device, while Make leaves ProbeHardware to the test so that configuration can be set in
// between. The results are read from the device's fields and from the global caps. The console
// test works on an opened device and catches the answers in a log object.
void RemoveFormat(FAdapterProfile& Profile, D3DFORMAT Format)
{
    // remove_if only moves the kept entries to the front; the erase cuts off the rest. A format
    // that is not listed changes nothing.
    Profile.Formats.erase(std::remove_if(Profile.Formats.begin(), Profile.Formats.end(),
                                         [&](const FFormatSupport& F) { return F.Format == Format; }),
                          Profile.Formats.end());
}

// The pointer goes into the profile's vector, so adding or removing a format makes it invalid.
// Null when the format is not listed; the caller below uses the result at once and needs the
// default profile to list R32F.
FFormatSupport* FindFormat(FAdapterProfile& Profile, D3DFORMAT Format)
{
    for (FFormatSupport& F : Profile.Formats)
        if (F.Format == Format)
            return &F;
    return nullptr;
}

// Keeps the bare text from both write paths and drops the prefix and the event name, so an answer
// can be compared as it is.
class FCaptureOutput final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};
} // namespace

using D3DProbe = D3DDeviceTest;

TEST_F(D3DProbe, ThreeAdapterProfilesSetTheirFlags)
{
    struct FCase
    {
        const char* Name;
        DWORD Vendor, DeviceId;
        // In bytes. The cases with 256 MB and with 0 expect detail level 4, the one with 100 MB
        // expects 3; the memory test below shows that 0 is answered as 512 MB and 100 MB as 128.
        uint64_t Memory;
        // Runs after the ids and the memory are set, on a fresh default profile.
        void (*Edit)(FAdapterProfile&);
        // Expected.
        int32_t Nvidia, DepthBounds, DepthTextures, HardwareShadows, DF24, R2VB, AddressMode, MipCubes;
        D3DFORMAT ShadowFormat;
        DWORD BlendStages;
        int32_t Detail;
    };
    const FCase Cases[] = {
        {"nvidia with a quirky device id", 0x10DE, 0x151, 256ull << 20,
         [](FAdapterProfile& P)
         {
             // Listing this format is what goes with the expected depth bounds test; the other two
             // cases do not add it and expect 0.
             P.Formats.push_back({D3DFMT_NVDB, 0, 0, 0, false, false, true});
             // With 2 simultaneous textures the case expects 3 blend stages, where the others keep
             // the default cap and expect 6.
             P.Caps.MaxSimultaneousTextures = 2;
         },
         1, 1, 1, 1, 0, 0, 1, 0, D3DFMT_D24S8, 3, 4},
        {"ati with render to vertex buffer", 0x1002, 0x7249, 0,
         [](FAdapterProfile& P)
         {
             // D24S8 comes back with the depth-stencil usage in one field only. The expected
             // shadow format then moves from D24S8 to DF16: depth texture shadows stay on,
             // hardware shadow maps go off.
             RemoveFormat(P, D3DFMT_D24S8);
             P.Formats.push_back({D3DFMT_D24S8, 0, 0, D3DUSAGE_DEPTHSTENCIL, false, false, true});
             P.Formats.push_back({D3DFMT_R2VB, 0, 0, 0, false, false, true});
         },
         0, 0, 1, 0, 1, 1, 3, 1, D3DFMT_DF16, 6, 4},
        {"small card without depth textures", 0x8086, 0x2A42, 100ull << 20,
         [](FAdapterProfile& P)
         {
             RemoveFormat(P, D3DFMT_D24S8);
             P.Formats.push_back({D3DFMT_D24S8, 0, 0, D3DUSAGE_DEPTHSTENCIL, false, false, true});
             // With both DF formats gone too, no depth texture is left, and R32F can no longer be
             // a render target, so the expected shadow format falls through to R16F.
             RemoveFormat(P, D3DFMT_DF16);
             RemoveFormat(P, D3DFMT_DF24);
             FindFormat(P, D3DFMT_R32F)->TextureUsage &= ~D3DUSAGE_RENDERTARGET;
         },
         0, 0, 0, 0, 0, 0, 3, 1, D3DFMT_R16F, 6, 3},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Starts over for each case, since Edit adds and removes formats that would otherwise
        // carry over.
        Profile = MakeDefaultAdapterProfile();
        Profile.VendorId = Case.Vendor;
        Profile.DeviceId = Case.DeviceId;
        Profile.VideoMemoryBytes = Case.Memory;
        Case.Edit(Profile);
        UD3DRenderDevice& D = Probe();
        EXPECT_EQ(D.IsNvidiaAdapter, Case.Nvidia);
        EXPECT_EQ(D.HasDepthBoundsTest, Case.DepthBounds);
        EXPECT_EQ(D.UsesDepthTextureShadows, Case.DepthTextures);
        EXPECT_EQ(D.HasHardwareShadowMaps, Case.HardwareShadows);
        EXPECT_EQ(D.HasDF24, Case.DF24);
        EXPECT_EQ(D.HasR2VB, Case.R2VB);
        EXPECT_EQ(D.DefaultAddressMode, Case.AddressMode);
        EXPECT_EQ(D.MipCubeMaps, Case.MipCubes);
        EXPECT_EQ(D.ShadowFormat, Case.ShadowFormat);
        EXPECT_EQ(GD3DCaps.MaxTextureBlendStages, Case.BlendStages);
        EXPECT_EQ(D.SuggestDetailLevel(), Case.Detail);
        EXPECT_EQ(D.FirstColoredMip, 0xFFFF);
        // A backward search from position 0 can match only at the start, so 0 means the name
        // begins with this text. What follows the bracket is not checked.
        EXPECT_EQ(std::u16string(GVideoCardName).rfind(u"Marrowgate Recording Adapter (", 0), 0u);
    }
}

TEST_F(D3DProbe, NoDeviceIdLeavesTheVendorQuirksAlone)
{
    // The ids of the first profile above, which without the switch gives MipCubeMaps 0 and address
    // mode 1.
    Profile.VendorId = 0x10DE;
    Profile.DeviceId = 0x151;
    const std::u16string Saved = GetCommandLineText();
    StoreCommandLine(u"Marrowgate.exe -nodeviceid");
    UD3DRenderDevice& D = Probe();
    // The command line is global, so it is put back for later tests. This happens before the
    // checks: the switch has to take effect during the probe.
    StoreCommandLine((u"Marrowgate.exe " + Saved).c_str());
    EXPECT_EQ(D.MipCubeMaps, 1);
    EXPECT_EQ(D.DefaultAddressMode, 3);
    EXPECT_EQ(D.IsNvidiaAdapter, 1) << "the vendor is still known";
}

TEST_F(D3DProbe, VideoMemoryIsAPowerOfTwoOfMegabytes)
{
    // 100 MB goes up to 128 and 3 MB to 4, but a single byte over 256 MB does not lead to 512. A
    // size of 0 gives 512.
    const std::pair<uint64_t, uint32_t> Cases[] = {
        {0, 512}, {100ull << 20, 128}, {256ull << 20, 256}, {(256ull << 20) + 1, 256}, {1ull << 20, 1}, {3ull << 20, 4},
    };
    for (const auto& [Bytes, MB] : Cases)
    {
        Profile.VideoMemoryBytes = Bytes;
        UD3DRenderDevice& D = Probe();
        EXPECT_EQ(D.QueryVideoMemoryMB(), MB) << Bytes;
    }
    // No adapter to describe: DirectDraw cannot be made and the answer is 512.
    Profile.Formats.clear();
    EXPECT_EQ(Make().QueryVideoMemoryMB(), 512u);
}

TEST_F(D3DProbe, AnAdapterNumberOutOfRangeSelectsTheFirst)
{
    // The profile has one adapter, so 1 is the first number past the end and -1 the last one
    // before the start.
    for (int32_t Number : {-1, 1, 7})
    {
        UD3DRenderDevice& D = Make();
        D.AdapterNumber = Number;
        D.ProbeHardware();
        EXPECT_EQ(D.AdapterIndex, 0) << Number;
        EXPECT_EQ(D.Adapters.size(), 1u);
    }
}

TEST_F(D3DProbe, TrilinearNeedsALinearMipFilter)
{
    Profile.Caps.TextureFilterCaps &= ~D3DPTFILTERCAPS_MIPFLINEAR;
    UD3DRenderDevice& D = Make();
    D.UseTrilinear = 1;
    D.ProbeHardware();
    // The probe overrides the configured setting, but mip mapping itself stays on while a point
    // filter is left.
    EXPECT_EQ(D.UseTrilinear, 0);
    EXPECT_EQ(D.MipMapping, 1);
    // The linear bit is still cleared from above, so now no mip filter remains.
    Profile.Caps.TextureFilterCaps &= ~D3DPTFILTERCAPS_MIPFPOINT;
    EXPECT_EQ(Probe().MipMapping, 0);
}

TEST_F(D3DProbe, WithoutADirect3DObjectTheDeviceStaysMissing)
{
    // An adapter that cannot be described: the layer hands out no object.
    Profile.Formats.clear();
    UD3DRenderDevice& D = Make();
    // The probe reports success even without an object; the failure shows first in the mode set.
    EXPECT_TRUE(D.ProbeHardware());
    EXPECT_FALSE(D.ApplyDisplayMode(&Viewport, 640, 480, 0, 0, 0));
    EXPECT_EQ(D.Direct3DDevice, nullptr);
    // A size is set by hand, so the null frame below cannot be put down to an empty viewport.
    Viewport.SizeX = 640;
    Viewport.SizeY = 480;
    EXPECT_EQ(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    D.EndFrame(&Viewport);
}

TEST_F(D3DProbe, ConsoleCommands)
{
    UD3DRenderDevice& D = Open(800, 600);
    FCaptureOutput Out;
    FTestTexture Texture(8, 8, 1);
    // The lookup makes the cached record; without it the flush check below would prove nothing.
    D.RenderContext.LookupTextureRecord(&Texture);
    ASSERT_TRUE(D.QueryCachedResource(Texture.Id));

    // Without a number the command sets 255. The second call shows that a number is taken and that
    // case does not matter.
    EXPECT_TRUE(D.ExecCommand(u"FIRSTCOLOREDMIP", Out));
    EXPECT_EQ(D.FirstColoredMip, 255);
    EXPECT_FALSE(D.QueryCachedResource(Texture.Id)) << "the cached resources are flushed";
    EXPECT_TRUE(D.ExecCommand(u"firstcoloredmip 3", Out));
    EXPECT_EQ(D.FirstColoredMip, 3);

    // The command changes a global, so the value is kept here and restored below. Without a number
    // the command is accepted but changes nothing.
    const float Before = GNearClipDistance;
    EXPECT_TRUE(D.ExecCommand(u"NEARCLIP", Out));
    EXPECT_EQ(GNearClipDistance, Before);
    EXPECT_TRUE(D.ExecCommand(u"NEARCLIP 4.5", Out));
    EXPECT_EQ(GNearClipDistance, 4.5f);
    GNearClipDistance = Before;
    EXPECT_EQ(GStartupNearClipDistance, 2.0f);

    // Size and depth must both match a mode, and a query that leaves out the depth is answered
    // with 0.
    const std::pair<const char16_t*, const char16_t*> Queries[] = {
        {u"SUPPORTEDRESOLUTION WIDTH=800 HEIGHT=600 BITDEPTH=32", u"1"},
        {u"SUPPORTEDRESOLUTION WIDTH=800 HEIGHT=600 BITDEPTH=16", u"0"},
        {u"SUPPORTEDRESOLUTION WIDTH=801 HEIGHT=600 BITDEPTH=32", u"0"},
        {u"SUPPORTEDRESOLUTION WIDTH=800 HEIGHT=600", u"0"},
    };
    for (const auto& [Command, Answer] : Queries)
    {
        Out.Lines.clear();
        EXPECT_TRUE(D.ExecCommand(Command, Out));
        ASSERT_EQ(Out.Lines.size(), 1u);
        // The message narrows the first 40 characters for printing. The shortest command here has
        // exactly 40, so a shorter one would be read past its end.
        EXPECT_EQ(Out.Lines[0], Answer) << std::string(Command, Command + 40).c_str();
    }
    EXPECT_TRUE(D.ExecCommand(u"DUMPRESOURCEHASH", Out));
    // The command must match as a whole word: a longer word that begins with NEARCLIP is refused,
    // as is an unknown command.
    EXPECT_FALSE(D.ExecCommand(u"NEARCLIPPING 3", Out));
    EXPECT_FALSE(D.ExecCommand(u"SHOT", Out));
}

TEST(D3DFormatBits, ByFormat)
{
    // Block formats count the average per pixel: a DXT1 block holds 16 pixels in 8 bytes, so 4
    // bits, and a DXT5 block takes 16 bytes, so 8.
    const std::pair<D3DFORMAT, int32_t> Cases[] = {
        {D3DFMT_R8G8B8, 24},        {D3DFMT_X8R8G8B8, 32},       {D3DFMT_D24S8, 32}, {D3DFMT_R5G6B5, 16},
        {D3DFMT_A16B16G16R16F, 64}, {D3DFMT_A32B32G32R32F, 128}, {D3DFMT_DXT1, 4},   {D3DFMT_DXT5, 8},
        {D3DFMT_YUY2, 16},          {D3DFORMAT(31), 0},          {D3DFMT_L8, 8},     {D3DFMT_UNKNOWN, 0},
    };
    for (const auto& [Format, Bits] : Cases)
        EXPECT_EQ(D3DFormatBits(Format), Bits) << uint32_t(Format);
}
