// The deferred light passes on the recording backend: what each light kind
// draws, with which shader, stencil and depth state, in which order.

#include "D3DDeviceFixture.h"

#include "render/scene/LightInfo.h"
#include "render_d3d9/frame/D3DLightVolumes.h"

#include <cmath>
#include <map>

using namespace d3d9test;

namespace
{
// The device state each draw of the log was made with, replayed from the log.
struct FDrawState
{
    // Kind tells an indexed draw from a plain one, and Type holds the draw's first argument, the
    // primitive type.
    ECommand Kind = ECommand::Present;
    uint32_t Type = 0;
    // Every recorded draw carries its own copy of the whole map, so a state changed later in the
    // log can't alter what an earlier draw reports.
    std::map<uint32_t, uint32_t> States;
    const void* PixelShader = nullptr;
    const void* VertexShader = nullptr;
    uint32_t State(uint32_t Which) const
    {
        // A state that was neither seeded nor set in the log reads as 0xDEAD. A default of 0 would
        // let a check such as "colour write is 0" pass although nothing had set it.
        auto Found = States.find(Which);
        return Found == States.end() ? 0xDEADu : Found->second;
    }
};

// The states the checks read, as the device holds them when a log starts.
constexpr uint32_t SeededStates[] = {D3DRS_ZFUNC,         D3DRS_CULLMODE,         D3DRS_STENCILFUNC,
                                     D3DRS_STENCILREF,    D3DRS_STENCILMASK,      D3DRS_STENCILWRITEMASK,
                                     D3DRS_STENCILFAIL,   D3DRS_COLORWRITEENABLE, D3DRS_ALPHABLENDENABLE,
                                     D3DRS_SRCBLEND,      D3DRS_DESTBLEND,        D3DRS_STENCILENABLE};
// The log holds changes, not the values in force when it starts, so these fill the gap for Draws.
// The map is shared by all the tests and describes the device that was last passed to ClearLog.
std::map<uint32_t, uint32_t> GSeed;

// Emptying the log and reading the seed belong together: with the log cleared alone, Draws would
// start from values of an earlier moment and miss a state set in between.
void ClearLog(IDirect3DDevice9* D)
{
    ClearCommandLog(D);
    GSeed.clear();
    for (uint32_t State : SeededStates)
    {
        DWORD Value = 0;
        // A state the device refuses to report stays out of the seed, so it reads as 0xDEAD until
        // the log sets it.
        if (D->GetRenderState(D3DRENDERSTATETYPE(State), &Value) == D3D_OK)
            GSeed[State] = Value;
    }
}

// Walks the log once with a single running state and stores a copy of it at each draw. The log
// isn't consumed, so a second call without ClearLog returns the earlier draws again, followed by
// the new ones.
std::vector<FDrawState> Draws(IDirect3DDevice9* D)
{
    std::vector<FDrawState> Out;
    // The shader pointers start as null, since only render states are seeded. A draw made before
    // the log's first SetPixelShader therefore shows no pixel shader, even if one was bound
    // earlier.
    FDrawState Now;
    Now.States = GSeed;
    for (const FCommand& C : GetCommandLog(D))
    {
        // Args[0] is the state's number and Args[1] its new value; a later command for the same
        // state overwrites the earlier one.
        if (C.Kind == ECommand::SetRenderState)
            Now.States[C.Args[0]] = C.Args[1];
        else if (C.Kind == ECommand::SetPixelShader)
            Now.PixelShader = C.Object;
        else if (C.Kind == ECommand::SetVertexShader)
            Now.VertexShader = C.Object;
        else if (C.Kind == ECommand::DrawPrimitive || C.Kind == ECommand::DrawIndexedPrimitive)
        {
            Now.Kind = C.Kind;
            Now.Type = C.Args[0];
            Out.push_back(Now);
        }
    }
    return Out;
}

constexpr uint32_t RS_ZFunc = D3DRS_ZFUNC, RS_Cull = D3DRS_CULLMODE, RS_StencilFunc = D3DRS_STENCILFUNC,
                   RS_StencilRef = D3DRS_STENCILREF, RS_StencilMask = D3DRS_STENCILMASK,
                   RS_StencilWriteMask = D3DRS_STENCILWRITEMASK, RS_StencilFail = D3DRS_STENCILFAIL,
                   RS_ColorWrite = D3DRS_COLORWRITEENABLE, RS_Blend = D3DRS_ALPHABLENDENABLE,
                   RS_Src = D3DRS_SRCBLEND, RS_Dest = D3DRS_DESTBLEND;

class LightVolumeTest : public D3DDeviceTest
{
protected:
    // Leaves the device inside an open frame, so a test that calls this has to finish with
    // EndFrame. With WithMeshes false the lookup is still counted but finds nothing.
    UD3DRenderDevice& Start(bool WithMeshes = true)
    {
        UD3DRenderDevice& D = Open(320, 240);
        EXPECT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
        FD3DLightVolumes& L = D.RenderContext.LightVolumes;
        // The lambda keeps a pointer to the fixture and hands out the addresses of its Stream and
        // Indices, so it must not be called after the fixture is gone.
        L.FindVolumeMesh = [this, WithMeshes](const char* Name, FD3DLightVolumeMesh& Out)
        {
            // Counted before the failure exit, so that a test can see how often a missing mesh was
            // asked for.
            ++Lookups[Name];
            if (!WithMeshes)
                return false;
            Out = {&Stream, &Indices, 24, 8};
            return true;
        };
        // Camera at the origin looking down +z (view = identity), a projection.
        D.RenderContext.SetTransform(1, IdentityMatrix);
        D.RenderContext.SetTransform(2, D3DPerspectiveMatrix(10000.0f, 1.0f, 0.8f, 0.6f, 1.0f, 1.0f));
        // Comes last, so the commands of opening the device and setting the transforms don't count
        // as part of the light passes, while the states they left enter the seed.
        ClearLog(D.Direct3DDevice);
        return D;
    }
    // The checks compare shader pointers with these table entries, which shows which shader was
    // bound without looking into its code.
    IDirect3DPixelShader9* Pixel(UD3DRenderDevice& D, int32_t Which) { return D.Targets.Shaders.Pixel[Which]; }
    IDirect3DVertexShader9* Vertex(UD3DRenderDevice& D, int32_t Which) { return D.Targets.Shaders.Vertex[Which]; }

    // The nonzero first attenuation keeps this an ordinary light; the cases for the fast shaders
    // set it back to zero.
    static FD3DLightRecord PointAt(const FVector& Where, float Radius)
    {
        FD3DLightRecord L;
        L.Type = D3DLight_Point;
        L.Position = Where;
        L.Radius = Radius;
        L.Attenuation[0] = 0.01f;
        return L;
    }
    // Links the lights in the order given and runs the passes. Zone z is visible when bit z % 64
    // of Visible[z / 64] is set.
    void Render(UD3DRenderDevice& D, std::vector<FD3DLightRecord*> Lights, const uint64_t Visible[2])
    {
        // Sized before any address is taken: growing the vector while linking could move the nodes
        // and leave Head and the next pointers dangling.
        Nodes.assign(Lights.size(), {});
        FD3DLightListNode* Head = nullptr;
        // Built from the back, so each node can point at the one after it and Head ends on the
        // first light. For two lights, node 1 gets a null next and node 0 points at node 1. An
        // empty list leaves Head null.
        for (size_t I = Lights.size(); I-- > 0;)
        {
            Nodes[I] = {Lights[I], Head};
            Head = &Nodes[I];
        }
        D.RenderContext.LightVolumes.RenderLights(Head, Visible, Frame);
    }

    FTestStream Stream{24};
    FTestIndices Indices{24};
    std::vector<FD3DLightListNode> Nodes;
    // Kept from one Render call to the next, so a test changes just the fields it is about and
    // renders again.
    FD3DLightFrame Frame;
    std::map<std::string, int32_t> Lookups;
    const uint64_t AllVisible[2] = {~0ull, ~0ull};
};
} // namespace

TEST(LightShaderChoice, ProjectedLightsPickTheirGroupAndShadowMode)
{
    // Shadow quality 0 forces mode 1 whatever the actor asks; 1 lowers 2 and 3.
    struct FModeCase
    {
        int32_t Actor, Quality, Want;
    };
    // An actor value past the last mode is capped: 9 at quality 2 gives 3. At quality 1 the
    // lowering is by one, so 3 becomes 2 and 2 becomes 1, while 0 and 1 stay.
    const FModeCase Modes[] = {{0, 0, 1}, {3, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1},
                               {3, 1, 2}, {2, 2, 2}, {3, 2, 3}, {9, 2, 3}};
    for (const FModeCase& C : Modes)
        EXPECT_EQ(D3DProjectedShadowMode(C.Actor, C.Quality), C.Want) << C.Actor << " at quality " << C.Quality;

    struct FShaderCase
    {
        bool Texture, Plain, Slot;
        int32_t Mode, Want;
    };
    // The wanted numbers form groups of five, starting at 5 (texture and plain), 10 (plain), 15
    // (texture) and 20 (neither). Without a slot the group's first number is taken and the mode
    // doesn't count: mode 2 still gives 5. With a slot it is first + 1 + mode, so texture without
    // plain in mode 2 gives 15 + 1 + 2 = 18.
    const FShaderCase Shaders[] = {
        {true, true, false, 2, 5},   {true, true, true, 0, 6},    {true, true, true, 3, 9},
        {false, true, false, 0, 10}, {false, true, true, 1, 12},  {true, false, false, 0, 15},
        {true, false, true, 2, 18},  {false, false, false, 1, 20}, {false, false, true, 3, 24},
    };
    for (const FShaderCase& C : Shaders)
        EXPECT_EQ(D3DProjectedLightShader(C.Texture, C.Plain, C.Slot, C.Mode), C.Want)
            << C.Texture << C.Plain << C.Slot << " mode " << C.Mode;
}

TEST_F(LightVolumeTest, EachLightKindShadesWithItsShader)
{
    UD3DRenderDevice& D = Start();
    struct FCase
    {
        const char* What;
        uint8_t Type;
        bool Fast;
        uint32_t ZoneFlags;
        int32_t WantPixel; // ED3DPixelShader
    };
    // The spy-lit case is also set up as fast, yet it wants the spy shader: the zone flag wins
    // over the fast path.
    const FCase Cases[] = {
        {"point", D3DLight_Point, false, 0, D3DPS_DS_RenderLight_Point},
        {"point, fast", D3DLight_Point, true, 0, D3DPS_DS_RenderLight_Point_FAST},
        {"point, spy-lit", D3DLight_Point, true, D3DLightZone_SpyLit, D3DPS_DS_RenderLight_Point_Spy},
        {"hemisphere point", D3DLight_HemispherePoint, false, 0, D3DPS_DS_RenderLight_Point},
        {"spot", D3DLight_Spot, false, 0, D3DPS_DS_RenderLight_Spot},
        {"spot, fast", D3DLight_Spot, true, 0, D3DPS_DS_RenderLight_Spot_FAST},
        {"omni without slot or texture", D3DLight_Omni, false, 0, D3DPS_ShadowedLightFirst + 22},
        {"projected without slot or texture", D3DLight_Projected, false, 0, D3DPS_ShadowedLightFirst + 15},
    };
    for (const FCase& C : Cases)
    {
        FD3DLightRecord L = PointAt(FVector(0, 0, 500), 100);
        L.Type = C.Type;
        L.ZoneFlags = C.ZoneFlags;
        L.ConeByte = 60;
        if (C.Fast)
        {
            // The fast cases get both halves of the setup, zero attenuation and the flag.
            L.Attenuation[0] = L.Attenuation[1] = 0.0f;
            L.CheapFlag9 = true;
        }
        // Without this, Draws would also return the draws of the cases before and the count of
        // three would fail from the second case on.
        ClearLog(D.Direct3DDevice);
        Render(D, {&L}, AllVisible);
        const std::vector<FDrawState> Drawn = Draws(D.Direct3DDevice);
        // Ambient quad, the stencil mark and the shaded volume.
        ASSERT_EQ(Drawn.size(), 3u) << C.What;
        EXPECT_EQ(Drawn[2].PixelShader, Pixel(D, C.WantPixel)) << C.What;
        // Needed beside the comparison above: if the shader had failed to load, both pointers
        // would be null and compare equal.
        EXPECT_NE(Drawn[2].PixelShader, nullptr) << C.What;
        EXPECT_EQ(Drawn[2].VertexShader, Vertex(D, D3DVS_DS_RenderLightVolume)) << C.What;
        // The count belongs to one RenderLights call and doesn't add up, so it is 1 for every case
        // of the loop.
        EXPECT_EQ(D.RenderContext.LightVolumes.DrawnLights, 1) << C.What;
    }
    // Kind 7 and above draw nothing; a spy-lit point hides in night vision.
    FD3DLightRecord Odd = PointAt(FVector(0, 0, 500), 100);
    Odd.Type = 7;
    FD3DLightRecord Spy = PointAt(FVector(0, 0, 500), 100);
    Spy.ZoneFlags = D3DLightZone_SpyLit;
    D.RenderContext.NightVisionRequest = 1;
    ClearLog(D.Direct3DDevice);
    // Both lights go into one list, so a single ambient quad proves that neither of them left a
    // mark or a shaded volume.
    Render(D, {&Odd, &Spy}, AllVisible);
    EXPECT_EQ(Draws(D.Direct3DDevice).size(), 1u) << "only the ambient quad";
    EXPECT_EQ(D.RenderContext.LightVolumes.DrawnLights, 0);
    D.RenderContext.NightVisionRequest = 0;
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, APointLightMarksItsVolumeThenShadesOnlyInsideTheMark)
{
    UD3DRenderDevice& D = Start();
    FD3DLightRecord L = PointAt(FVector(0, 0, 800), 100); // in front of the camera
    L.Color = FVector(1, 0.5f, 0.25f);
    L.Brightness = 2.0f;
    Render(D, {&L}, AllVisible);
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const std::vector<FDrawState> Drawn = Draws(Dev);
    ASSERT_EQ(Drawn.size(), 3u);

    // The ambient quad first: a fan of two, no blending, outside "no zone".
    EXPECT_EQ(Drawn[0].Kind, ECommand::DrawPrimitive);
    EXPECT_EQ(Drawn[0].Type, uint32_t(D3DPT_TRIANGLEFAN));
    EXPECT_EQ(Drawn[0].PixelShader, Pixel(D, D3DPS_DS_RenderLight_FullScreen));
    // 6 is D3DCMP_NOTEQUAL: the quad covers the pixels whose stencil value isn't 0x7F, the value
    // for "no zone".
    EXPECT_EQ(Drawn[0].State(RS_StencilFunc), 6u);
    EXPECT_EQ(Drawn[0].State(RS_StencilRef), 0x7Fu);

    // The mark: colour off, back faces behind the scene set bit 7.
    const FDrawState& Mark = Drawn[1];
    EXPECT_EQ(Mark.Kind, ECommand::DrawIndexedPrimitive);
    EXPECT_EQ(Mark.State(RS_ColorWrite), 0u);
    EXPECT_EQ(Mark.State(RS_StencilFunc), 6u) << "no zone: NOTEQUAL";
    EXPECT_EQ(Mark.State(RS_StencilRef), 0xFFu);
    // The mask takes bit 7 out of the comparison. The reference 0xFF becomes 0x7F and is compared
    // with the pixel's zone number alone, whatever mark an earlier light left in bit 7.
    EXPECT_EQ(Mark.State(RS_StencilMask), 0xFFFFFF7Fu);
    // Just bit 7 can be written, so the zone numbers in the lower bits survive for the lights that
    // follow.
    EXPECT_EQ(Mark.State(RS_StencilWriteMask), 0x80u);
    // 2 is D3DSTENCILOP_ZERO; together with the write mask it clears bit 7 and leaves the zone
    // number.
    EXPECT_EQ(Mark.State(RS_StencilFail), 2u) << "the first mark clears the bit where it fails";
    EXPECT_EQ(Mark.State(RS_ZFunc), 5u);
    EXPECT_EQ(Mark.State(RS_Cull), 3u);
    EXPECT_EQ(Mark.VertexShader, Vertex(D, D3DVS_DS_RenderLightVolume_StencilOnly));
    EXPECT_EQ(Mark.PixelShader, Pixel(D, D3DPS_DS_RenderLight_BackFaceMarker));

    // The lit pass: additive, only where bit 7 is set; the camera is outside.
    const FDrawState& Shade = Drawn[2];
    EXPECT_EQ(Shade.State(RS_ColorWrite), 0xFu);
    // 3 is D3DCMP_EQUAL. With reference and mask both 0x80, a pixel holding 0x83 passes and one
    // holding 0x03 fails, so the zone no longer matters here.
    EXPECT_EQ(Shade.State(RS_StencilFunc), 3u);
    EXPECT_EQ(Shade.State(RS_StencilRef), 0x80u);
    EXPECT_EQ(Shade.State(RS_StencilMask), 0x80u);
    EXPECT_EQ(Shade.State(RS_Blend), 1u);
    // 2 is D3DBLEND_ONE for source and destination, so this light is added to what the ambient
    // quad and earlier lights wrote.
    EXPECT_EQ(Shade.State(RS_Src), 2u);
    EXPECT_EQ(Shade.State(RS_Dest), 2u);
    EXPECT_EQ(Shade.State(RS_ZFunc), 2u) << "outside: LESS";
    EXPECT_EQ(Shade.State(RS_Cull), 2u) << "outside: front faces";

    // The light's constants, in view space (the view is the identity).
    float C[4] = {};
    Dev->GetPixelShaderConstantF(21, C, 1);
    // Colour arrives multiplied by brightness: red is 1 * 2 = 2 and green is 0.5 * 2 = 1.
    EXPECT_FLOAT_EQ(C[0], 2.0f);
    EXPECT_FLOAT_EQ(C[1], 1.0f);
    EXPECT_FLOAT_EQ(C[3], 1.0f) << "kind code of a point light";
    Dev->GetPixelShaderConstantF(23, C, 1);
    EXPECT_FLOAT_EQ(C[2], 100.0f) << "the radius";
    Dev->GetVertexShaderConstantF(44, C, 1);
    // A sphere built from flat faces dips inside its nominal radius between the vertices, so it is
    // scaled up: 100 / cos(15 degrees) is about 103.53.
    EXPECT_NEAR(C[0], 100.0f / std::cos(15.0f * 3.14159265f / 180.0f), 1e-3f) << "the sphere encloses the radius";
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, ACameraInsideTheVolumeShadesItsBackFacesBehindTheScene)
{
    UD3DRenderDevice& D = Start();
    // The centre is 10 units from the camera and the radius is 300, so the camera is well inside.
    // The near side of the volume is then behind the camera, and its far side has to carry the
    // shading.
    FD3DLightRecord Around = PointAt(FVector(0, 0, 10), 300);
    Render(D, {&Around}, AllVisible);
    const std::vector<FDrawState> Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 3u);
    EXPECT_EQ(Drawn[2].State(RS_ZFunc), 5u) << "inside: GREATER";
    EXPECT_EQ(Drawn[2].State(RS_Cull), 3u);
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, ZoneEntriesMarkEachVisibleZoneAndShadeOnce)
{
    UD3DRenderDevice& D = Start();
    FD3DLightRecord L = PointAt(FVector(0, 0, 800), 100);
    L.Zones = {3, 5, 70};
    // Zone 70 lies in the second word, at bit 70 - 64 = 6.
    const uint64_t Visible[2] = {(1ull << 3), (1ull << (70 - 64))}; // zone 5 hidden
    Render(D, {&L}, Visible);
    std::vector<FDrawState> Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 4u) << "ambient, two marks, one shade";
    EXPECT_EQ(Drawn[1].State(RS_StencilFunc), 3u);
    // The reference is the zone number with the mark bit added: 3 | 0x80 = 0x83. For zone 70,
    // which is 0x46, it is 0xC6.
    EXPECT_EQ(Drawn[1].State(RS_StencilRef), 0x83u);
    EXPECT_EQ(Drawn[1].State(RS_StencilFail), 2u);
    EXPECT_EQ(Drawn[2].State(RS_StencilRef), uint32_t(70 | 0x80));
    // 1 is D3DSTENCILOP_KEEP. A pixel of zone 3 fails the test for zone 70, so clearing on failure
    // here would wipe the mark that the first pass had just set.
    EXPECT_EQ(Drawn[2].State(RS_StencilFail), 1u) << "later marks keep what the first cleared";
    EXPECT_EQ(Drawn[3].PixelShader, Pixel(D, D3DPS_DS_RenderLight_Point));

    // The volume's own zone wins over the entries.
    L.ZoneFlags = D3DLightZone_OwnZone;
    L.OwnZone = 9;
    ClearLog(D.Direct3DDevice);
    Render(D, {&L}, Visible);
    Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 3u);
    EXPECT_EQ(Drawn[1].State(RS_StencilRef), 0x89u);
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, DirectionalLightsDrawOneQuadPerVisibleZone)
{
    UD3DRenderDevice& D = Start();
    FD3DLightRecord Sun;
    Sun.Type = D3DLight_Directional;
    Sun.Direction = FVector(0, 0, 1);
    Sun.Zones = {1, 2, 4};
    // Zones 1 and 4 are visible and zone 2 is hidden, which makes three draws: the ambient quad
    // and two zone quads. No volume is marked for this kind.
    const uint64_t Visible[2] = {(1ull << 1) | (1ull << 4), 0};
    Render(D, {&Sun}, Visible);
    const std::vector<FDrawState> Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 3u);
    for (size_t I = 1; I < 3; ++I)
    {
        EXPECT_EQ(Drawn[I].PixelShader, Pixel(D, D3DPS_DS_RenderLight_Directional));
        EXPECT_EQ(Drawn[I].State(RS_StencilFunc), 3u);
        EXPECT_EQ(Drawn[I].State(RS_Blend), 1u);
    }
    // The plain zone number, without 0x80, because there is no mark to test.
    EXPECT_EQ(Drawn[1].State(RS_StencilRef), 1u);
    EXPECT_EQ(Drawn[2].State(RS_StencilRef), 4u);
    float C[4] = {};
    D.Direct3DDevice->GetPixelShaderConstantF(22, C, 1);
    EXPECT_FLOAT_EQ(C[2], -1.0f) << "towards the light";
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, FogIsTheLastPassAndTestsTheZoneOnlyWithoutAFogEnd)
{
    UD3DRenderDevice& D = Start();
    FD3DLightRecord L = PointAt(FVector(0, 0, 800), 100);
    Frame.FogOn = true;
    Frame.FogStart = 100.0f;
    Frame.FogEnd = 900.0f;
    // Both entries start at the same distance. The second half of the test changes entry 1 alone,
    // the one that ViewRange 1 selects.
    Frame.FogEndBySetting[0] = Frame.FogEndBySetting[1] = 900.0f;
    D.ViewRange = 1;
    Render(D, {&L}, AllVisible);
    std::vector<FDrawState> Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 4u);
    EXPECT_EQ(Drawn[3].PixelShader, Pixel(D, D3DPS_DS_RenderLight_Fog));
    // 5 and 6 are D3DBLEND_SRCALPHA and D3DBLEND_INVSRCALPHA, so fog covers the lit scene by its
    // alpha instead of adding to it.
    EXPECT_EQ(Drawn[3].State(RS_Src), 5u) << "alpha blending";
    EXPECT_EQ(Drawn[3].State(RS_Dest), 6u);
    float C[4] = {};
    D.Direct3DDevice->GetPixelShaderConstantF(36, C, 1);
    EXPECT_FLOAT_EQ(C[1], 900.0f);
    // Zone 256: no stencil test, so the fog covers more than the last light's mark.
    EXPECT_EQ(Drawn[3].State(D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(Drawn[2].State(D3DRS_STENCILENABLE), 1u);

    // A negative fog end for the setting tests "outside no zone".
    Frame.FogEndBySetting[1] = -1.0f;
    ClearLog(D.Direct3DDevice);
    Render(D, {&L}, AllVisible);
    Drawn = Draws(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 4u);
    EXPECT_EQ(Drawn[3].State(D3DRS_STENCILENABLE), 1u);
    EXPECT_EQ(Drawn[3].State(RS_StencilFunc), 6u);
    EXPECT_EQ(Drawn[3].State(RS_StencilRef), 0x7Fu);
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, MissingVolumesAreLookedUpAgainUntilFound)
{
    UD3DRenderDevice& D = Start(false);
    FD3DLightVolumes& Volumes = D.RenderContext.LightVolumes;
    FD3DLightRecord L = PointAt(FVector(0, 0, 800), 100);
    // The log isn't cleared between the two renders, so the draw count below covers both of them.
    Render(D, {&L}, AllVisible);
    Render(D, {&L}, AllVisible);
    EXPECT_EQ(Lookups["DefaultLightVolume_Sphere"], 2) << "asked on every frame while missing";
    EXPECT_EQ(Volumes.DrawnLights, 0);
    EXPECT_EQ(Draws(D.Direct3DDevice).size(), 2u) << "two ambient quads, no volume";

    // This replacement doesn't touch Lookups, which is why the checks that follow use the volumes'
    // own counter.
    Volumes.FindVolumeMesh = [this](const char*, FD3DLightVolumeMesh& Out)
    {
        Out = {&Stream, &Indices, 24, 8};
        return true;
    };
    Render(D, {&L}, AllVisible);
    EXPECT_EQ(Volumes.DrawnLights, 1);
    const int32_t Asked = Volumes.VolumeLookups;
    Render(D, {&L}, AllVisible);
    EXPECT_EQ(Volumes.VolumeLookups, Asked) << "found once, kept";
    D.EndFrame(&Viewport);
}

TEST_F(LightVolumeTest, TheSceneListDrawsOnlyOverTheDeferredTargets)
{
    UD3DRenderDevice& D = Start();
    FLightInfo Info(nullptr);
    Info.Kind = LK_Point;
    Info.Position = FVector(0, 0, 800);
    Info.Radius = 100.0f;
    Info.Color = FPlane(1, 1, 1, 0);
    FLightInfo* List[] = {&Info};
    // Without the deferred targets the call draws nothing at all, not even the ambient quad.
    D.RenderContext.DrawDeferredLights(List, 1, AllVisible);
    EXPECT_TRUE(Draws(D.Direct3DDevice).empty()) << "the frame colour holds the scene without the G-buffer";

    D.RenderContext.UseDeferredTargets = true;
    D.RenderContext.DrawDeferredLights(List, 1, AllVisible);
    // The scene's light has become a light record and takes the usual path: ambient quad, mark and
    // shaded volume.
    EXPECT_EQ(Draws(D.Direct3DDevice).size(), 3u);
    EXPECT_EQ(D.RenderContext.LightVolumes.DrawnLights, 1);
    D.RenderContext.UseDeferredTargets = false;
    D.EndFrame(&Viewport);
}
