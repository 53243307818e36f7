// The pass handler framework and the render context's draws and target
// switches, on the recording backend.

#include "D3DDeviceFixture.h"
#include "render_base/RenderBaseTestSupport.h"

#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render/scene/LightInfo.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

#include <cmath>

using namespace d3d9test;

namespace
{
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

// Copies the log entries of one kind in the order they were issued. The copies stay usable after
// the log is cleared.
std::vector<FCommand> Commands(IDirect3DDevice9* D, ECommand Kind)
{
    std::vector<FCommand> Out;
    for (const FCommand& C : GetCommandLog(D))
        if (C.Kind == Kind)
            Out.push_back(C);
    return Out;
}

// Reads one four-float register back from the device, so a check sees what was really sent and not
// what the context has recorded or still holds pending.
FPlane PixelConstant(IDirect3DDevice9* D, UINT Register)
{
    float V[4] = {};
    D->GetPixelShaderConstantF(Register, V, 1);
    return FPlane(V[0], V[1], V[2], V[3]);
}

FPlane VertexConstant(IDirect3DDevice9* D, UINT Register)
{
    float V[4] = {};
    D->GetVertexShaderConstantF(Register, V, 1);
    return FPlane(V[0], V[1], V[2], V[3]);
}

BOOL PixelBool(IDirect3DDevice9* D, UINT Register)
{
    BOOL V = FALSE;
    D->GetPixelShaderConstantB(Register, &V, 1);
    return V;
}

// Counts its Begin and End calls and fills a chosen number of passes.
class FCountingHandler final : public FD3DPassHandler
{
public:
    void Begin(FD3DRenderContext&) override { ++Begins; }
    void End(FD3DRenderContext&) override { ++Ends; }
    // Ignores the material and resets as many passes as the test asked for to the context's
    // default pass. With Passes at 0 it leaves PassCount at 0, which is how the tests get a draw
    // with nothing to do.
    void SetMaterial(FD3DRenderContext& Context, UMaterial*) override
    {
        for (int32_t P = 0; P < Passes; ++P)
            Context.Passes[P] = Context.DefaultPass;
        Context.PassCount = Passes;
    }
    void PreparePass(FD3DRenderContext& Context) override
    {
        ++Prepared;
        // The base class does the real preparation; without this call the count would rise but the
        // draw would go out with unprepared state.
        FD3DPassHandler::PreparePass(Context);
    }
    // Passes takes effect at the next SetMaterial, since PassCount is set there.
    int32_t Begins = 0, Ends = 0, Prepared = 0, Passes = 1;
};

// The expected constants hold matrices transposed. A translation sits in row 3 of an FMatrix, so
// after this its x, y and z are the last components of rows 0, 1 and 2.
FMatrix Transposed(const FMatrix& M)
{
    FMatrix T;
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            T.M[R][C] = M.M[C][R];
    return T;
}

// Compares four consecutive registers with the rows of M, for example c200 to c203 when First is
// 200. The tolerance of 1e-4 is absolute, so large matrix values leave little room for rounding.
bool SameRows(IDirect3DDevice9* D, bool Pixel, UINT First, const FMatrix& M)
{
    for (UINT R = 0; R < 4; ++R)
    {
        const FPlane Row = Pixel ? PixelConstant(D, First + R) : VertexConstant(D, First + R);
        const FPlane Want = M.GetRow(int(R));
        if (std::fabs(Row.X - Want.X) > 1e-4f || std::fabs(Row.Y - Want.Y) > 1e-4f ||
            std::fabs(Row.Z - Want.Z) > 1e-4f || std::fabs(Row.W - Want.W) > 1e-4f)
            return false;
    }
    return true;
}
} // namespace

using D3DPassHandlerTest = D3DDeviceTest;

TEST_F(D3DPassHandlerTest, DrawsOncePerPassAndOnlyWithKnownPrimitiveTypes)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    auto Owned = std::make_unique<FCountingHandler>();
    // The context takes ownership below; this raw pointer stays usable only while the handler
    // remains in its slot.
    FCountingHandler* Handler = Owned.get();
    C.ReplacePassHandler(3, std::move(Owned));
    C.SetRenderPass(3);

    FTestStream Stream(30);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);

    struct FCase
    {
        int32_t Passes;
        int32_t Kind;
        size_t Draws;
    };
    // Columns are passes, primitive kind and expected draws. Three passes of kind 4 give three
    // draws, while two passes of the unknown kind 5 are prepared twice and draw nothing.
    const FCase Cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {3, 4, 3}, {2, 5, 0}};
    for (const FCase& Case : Cases)
    {
        Handler->Passes = Case.Passes;
        C.SetMaterial(nullptr);
        // Reset together with the log just before the draw, so both counts cover that one call.
        Handler->Prepared = 0;
        ClearCommandLog(Dev);
        C.DrawPrimitive(Case.Kind, 0, 4, 0, 9);
        EXPECT_EQ(Count(Dev, ECommand::DrawPrimitive), Case.Draws) << Case.Passes << " passes, kind " << Case.Kind;
        EXPECT_EQ(Handler->Prepared, Case.Passes) << "every pass is prepared, drawn or not";
        if (Case.Passes == 0)
        {
            EXPECT_TRUE(GetCommandLog(Dev).empty()) << "no pass: no device call at all";
        }
    }

    // Indexed: the vertex range from the minimum and maximum index.
    FTestIndices Indices(60);
    // From here on DrawPrimitive takes the indexed route, because an index buffer is set.
    C.SetIndexBuffer(&Indices, 0);
    Handler->Passes = 1;
    C.SetMaterial(nullptr);
    ClearCommandLog(Dev);
    // Start index 3, five primitives, vertices 10 to 19. The device is given the lowest vertex and
    // a count, here 19 - 10 + 1 = 10, not the highest vertex.
    C.DrawPrimitive(0, 3, 5, 10, 19);
    const std::vector<FCommand> Indexed = Commands(Dev, ECommand::DrawIndexedPrimitive);
    ASSERT_EQ(Indexed.size(), 1u);
    EXPECT_EQ(Indexed[0].Args[2], 10u);
    EXPECT_EQ(Indexed[0].Args[3], 10u) << "minimum 10, maximum 19: ten vertices";
    EXPECT_EQ(Indexed[0].Args[4], 3u);
    EXPECT_EQ(Indexed[0].Args[5], 5u);
    D.EndFrame(&Viewport);
}

TEST_F(D3DPassHandlerTest, SelectingAHandlerEndsTheOldOneAndBeginsTheNew)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    FCountingHandler* H[20] = {};
    // Slots 2 and 3 show the ordinary rule; 6 and 7 are the shadow handlers, which are restarted
    // when they are selected again.
    for (int32_t Slot : {2, 3, 6, 7})
    {
        auto Owned = std::make_unique<FCountingHandler>();
        H[Slot] = Owned.get();
        C.ReplacePassHandler(Slot, std::move(Owned));
    }
    C.SetRenderPass(3);
    C.SetRenderPass(3);
    EXPECT_EQ(H[3]->Begins, 1) << "selecting the current handler again does nothing";
    C.SetRenderPass(2);
    EXPECT_EQ(H[3]->Ends, 1);
    EXPECT_EQ(H[2]->Begins, 1);
    for (int32_t Slot : {6, 7})
    {
        C.SetRenderPass(Slot);
        C.SetRenderPass(Slot);
        EXPECT_EQ(H[Slot]->Begins, 2) << "the shadow handlers begin on every selection";
        // The one End comes from the second selection, which closes the handler before beginning
        // it again. It is checked inside the loop because moving on to the next slot ends this one
        // once more.
        EXPECT_EQ(H[Slot]->Ends, 1);
    }
    // This test put no handler in slot 11, yet the selection is accepted and the index changes.
    // That differs from 25 below, which leaves the selection as it was.
    C.SetRenderPass(11);
    EXPECT_EQ(C.GetPassHandlerIndex(), 11);
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.PassCount, 0) << "the empty slot draws nothing";
    C.SetRenderPass(25);
    EXPECT_EQ(C.GetPassHandlerIndex(), 11) << "an index past the table is refused";
}

TEST_F(D3DPassHandlerTest, APassIsAppliedToThePendingBlock)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    // CommitPassState writes most of the pass into this block, so those checks read the block,
    // while blend alpha and constants are read from the device.
    FD3DStateBlock& P = D.StateCache.Pending;

    struct FCase
    {
        int32_t Fill, DepthFunc, TwoSided, Src, Dest;
        int32_t WantFill, WantZFunc, WantCull, WantDestAlpha; // -1: not sent
    };
    // Fill 0 becomes wireframe and other values solid. Depth 1, 2 and 3 become less-equal, equal
    // and greater-equal, and 0 or an unknown 5 becomes always. Two-sided turns culling off. For
    // destination alpha, factors 2 and 1 send nothing and 2 and 2 send 2, while a source of 5
    // gives 6 even when the colour destination is 2, as in the third row.
    const FCase Cases[] = {
        {0, 1, 0, 2, 1, 2, 4, 3, -1}, {1, 2, 1, 2, 2, 3, 3, 1, 2}, {2, 3, 0, 5, 2, 3, 7, 3, 6},
        {2, 0, 0, 5, 6, 3, 8, 3, 6},  {9, 5, 1, 2, 6, 3, 8, 1, 6},
    };
    for (const FCase& Case : Cases)
    {
        FD3DPassState Pass;
        Pass.Fill = Case.Fill;
        Pass.DepthFunc = Case.DepthFunc;
        Pass.TwoSided = Case.TwoSided;
        Pass.SrcBlend = Case.Src;
        Pass.DestBlend = Case.Dest;
        P.FillMode = 3;
        // A marker value no case expects; if it is still there after the commit, the pass did not
        // send the state.
        Dev->SetRenderState(D3DRS_DESTBLENDALPHA, 99);
        C.CommitPassState(Pass, 3);
        EXPECT_EQ(P.FillMode, Case.WantFill);
        EXPECT_EQ(P.DepthFunc, Case.WantZFunc);
        EXPECT_EQ(P.CullMode, Case.WantCull);
        DWORD DestAlpha = 0;
        Dev->GetRenderState(D3DRS_DESTBLENDALPHA, &DestAlpha);
        EXPECT_EQ(int32_t(DestAlpha), Case.WantDestAlpha < 0 ? 99 : Case.WantDestAlpha);
    }

    // Stages past the count are emptied; coordinate matrices go to c12 + 4j transposed.
    FTestTexture Texture(8, 8, 1);
    FD3DPassState Pass;
    Pass.StageCount = 1;
    Pass.Stages[0].Texture = C.LookupTextureRecord(&Texture);
    Pass.Stages[0].AddressU = 1;
    // Two coordinate entries, but only entry 1 has a matrix, so the dirty mask can show which one
    // was marked.
    Pass.TexCoordCount = 2;
    Pass.TexCoords[1].HasMatrix = 1;
    Pass.TexCoords[1].Matrix = MakeTranslationMatrix(FVector(5, 6, 7));
    Pass.ConstantCount = 2;
    Pass.Constants[1][2] = 0.25f;
    // Plants a texture in stage 3, beyond the pass's single stage, so that the commit has
    // something to empty.
    P.Textures[3] = Pass.Stages[0].Texture->Texture;
    P.MatrixDirty = 0;
    C.CommitPassState(Pass, 3);
    EXPECT_EQ(P.Textures[0], Pass.Stages[0].Texture->Texture);
    EXPECT_EQ(P.Address[0][0], 1);
    EXPECT_EQ(P.Textures[3], nullptr);
    EXPECT_EQ(P.StageCount, 1);
    // One bit per coordinate entry: entry 1 sets bit 1, which is the value 2, and entry 0 without
    // a matrix sets nothing.
    EXPECT_EQ(P.MatrixDirty, 2);
    EXPECT_EQ(P.Matrices[1][3], 5.0f) << "row 0 of the transposed matrix ends in the x translation";
    // Constants are indexed by register and then component, so Constants[1][2] is the z of pixel
    // c1. They reach the device within the commit, while the coordinate matrices wait in the
    // pending block.
    EXPECT_EQ(PixelConstant(Dev, 1).Z, 0.25f);
}

TEST_F(D3DPassHandlerTest, TransformsReachTheirConstantsWhenAPassIsPrepared)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    C.SetRenderPass(4);
    const FMatrix World = MakeTranslationMatrix(FVector(1, 2, 3));
    const FMatrix View = MakeScaleMatrix(FVector(2, 2, 2));
    FMatrix Projection = D3DPerspectiveMatrix(1000.0f, 1.0f, 0.7f, 0.6f, 1.0f, 1.0f);
    // Index 0 is the world, 1 the view and 2 the projection.
    C.SetTransform(0, World);
    C.SetTransform(1, View);
    C.SetTransform(2, Projection);
    // The inverse projection is on the device as soon as the transform is set; the checks after
    // the draw cover what waits for a pass to be prepared.
    EXPECT_TRUE(SameRows(Dev, true, 204, Transposed(Projection.Inverted())));
    EXPECT_EQ(C.Current().TransformDirty, 1);

    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);
    C.SetMaterial(nullptr);
    C.Passes[0].Options[4] = 1;
    C.DrawPrimitive(0, 0, 1, 0, 2);
    EXPECT_EQ(C.Current().TransformDirty, 0);
    // Matrices multiply in row-vector order, world first. Moving by (1, 2, 3) and then scaling by
    // 2 puts the object's origin at (2, 4, 6) in view space, so the last components of c8, c9 and
    // c10 are 2, 4 and 6.
    EXPECT_TRUE(SameRows(Dev, false, 4, Transposed(World * View * Projection)));
    EXPECT_TRUE(SameRows(Dev, false, 8, Transposed(World * View)));
    EXPECT_TRUE(SameRows(Dev, false, 64, Transposed(World)));
    EXPECT_TRUE(SameRows(Dev, true, 200, Transposed(View)));
    // The camera (the origin of view space) in object space: (0 - 1, 0 - 2, 0 - 3).
    const FPlane Camera = VertexConstant(Dev, 47);
    EXPECT_NEAR(Camera.X, -1.0f, 1e-5f);
    EXPECT_NEAR(Camera.Z, -3.0f, 1e-5f);
    EXPECT_EQ(Camera.W, 1.0f);

    // Clean transforms are not sent again.
    ClearCommandLog(Dev);
    // Nothing has changed since the last draw, so no vertex constant send may start at c4, where
    // the combined matrix goes.
    C.DrawPrimitive(0, 0, 1, 0, 2);
    for (const FCommand& Command : Commands(Dev, ECommand::SetVertexShaderConstant))
        EXPECT_NE(Command.Args[1], 4u);
    D.EndFrame(&Viewport);
}

// The view rows (pixel c200-c203) follow the view: a draw whose world moved
// under the same view leaves them, a new view or a new frame sends them.
TEST_F(D3DPassHandlerTest, TheViewRowsAreSentWhenTheViewChanges)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    C.SetRenderPass(4);
    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);
    C.SetMaterial(nullptr);
    // Counts sends starting at pixel c200 since the log was last cleared, so the result grows
    // across draws until the next clear.
    auto ViewSends = [&]
    {
        size_t N = 0;
        for (const FCommand& Command : Commands(Dev, ECommand::SetPixelShaderConstant))
            N += Command.Args[1] == 200u ? 1 : 0;
        return N;
    };
    const FMatrix ViewA = MakeScaleMatrix(FVector(2, 2, 2));
    const FMatrix ViewB = MakeTranslationMatrix(FVector(0, 0, 50));
    C.SetTransform(1, ViewA);
    ClearCommandLog(Dev);
    for (int32_t I = 0; I < 3; ++I)
    {
        // Each pass of the loop sets a different world, which makes the transforms dirty again
        // without touching the view.
        C.SetTransform(0, MakeTranslationMatrix(FVector(float(I), 0, 0)));
        C.DrawPrimitive(0, 0, 1, 0, 2);
    }
    EXPECT_EQ(ViewSends(), 1u) << "three worlds under one view";
    // Three worlds times three matrix blocks is nine; other vertex constants may be sent as well,
    // hence at least.
    EXPECT_GE(CountCommands(Dev, ECommand::SetVertexShaderConstant), 9u) << "every world is sent (c4, c8, c64)";
    EXPECT_TRUE(SameRows(Dev, true, 200, Transposed(ViewA)));

    // A pushed record with another view, then back to the first one.
    C.PushState();
    C.SetTransform(1, ViewB);
    C.DrawPrimitive(0, 0, 1, 0, 2);
    EXPECT_TRUE(SameRows(Dev, true, 200, Transposed(ViewB)));
    C.PopState();
    C.SetTransform(0, IdentityMatrix);
    C.DrawPrimitive(0, 0, 1, 0, 2);
    EXPECT_TRUE(SameRows(Dev, true, 200, Transposed(ViewA))) << "the popped record's view is sent again";
    // The log has not been cleared since the first draw: one send for view A, one for B and one
    // for A again.
    EXPECT_EQ(ViewSends(), 3u);
    D.EndFrame(&Viewport);

    // A new frame forgets what was sent.
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    ClearCommandLog(Dev);
    C.SetRenderPass(4);
    C.SetVertexStreams(Streams, 1);
    C.SetMaterial(nullptr);
    // The same view the last frame sent last, so a send here can only come from the new frame
    // having dropped its memory of it.
    C.SetTransform(1, ViewA);
    C.DrawPrimitive(0, 0, 1, 0, 2);
    EXPECT_EQ(ViewSends(), 1u);
    D.EndFrame(&Viewport);
}

TEST_F(D3DPassHandlerTest, APassChoosesItsVertexShaderOrFallsBack)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    FD3DStateBlock& P = D.StateCache.Pending;
    // Two ready-made shaders serve as override and generated answer. They must differ, since the
    // checks compare pointers to tell which one was chosen.
    IDirect3DVertexShader9* Override = D.Targets.Shaders.Vertex[D3DVS_CirclePlacer];
    IDirect3DVertexShader9* Generated = D.Targets.Shaders.Vertex[D3DVS_ToneMaper];
    ASSERT_NE(Override, nullptr);
    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);
    C.SetRenderPass(4);
    C.SetMaterial(nullptr);
    // PreparePass is called directly below, without DrawPrimitive, so the pass it works on has to
    // be selected by hand.
    C.CurrentPassState = &C.Passes[0];

    // No generated shaders installed: the fixed-function pipeline.
    C.Passes[0].VertexShaderOverride = nullptr;
    C.CurrentHandler()->PreparePass(C);
    EXPECT_EQ(P.VertexShader, nullptr);

    int32_t Asked = 0;
    IDirect3DVertexShader9* Answer = Generated;
    // Captures by reference: a later change to Answer alters what the source returns, and Asked
    // shows whether it was consulted at all.
    C.VertexShaderSource = [&](FD3DVertexDeclarationRecord*, const FD3DPassState&) {
        ++Asked;
        return Answer;
    };
    C.Passes[0].VertexShaderOverride = Override;
    C.CurrentHandler()->PreparePass(C);
    EXPECT_EQ(P.VertexShader, Override) << "the stream has the position the pass requires";
    EXPECT_EQ(Asked, 0);

    C.Passes[0].RequiredUsage[3] = 1; // a normal the stream lacks
    C.CurrentHandler()->PreparePass(C);
    // The required usage rules the override out although it is still set, and only then is the
    // source asked.
    EXPECT_EQ(P.VertexShader, Generated);
    EXPECT_EQ(Asked, 1);

    // A source that answers null is not the same as having no source. Without one the vertex
    // shader was null, the fixed-function case; here the invalid shader and the blank pixel shader
    // are put in place.
    Answer = nullptr;
    // Cleared first, so the blank pixel shader found below must have been set by this call.
    P.PixelShader = nullptr;
    C.CurrentHandler()->PreparePass(C);
    EXPECT_EQ(P.VertexShader, D.Targets.Shaders.Vertex[D3DVS_Invalid]);
    EXPECT_EQ(P.PixelShader, D.Targets.Shaders.Pixel[D3DPS_BlankPixelShader]);
    // The source refers to locals of this test, so it is removed before they go out of scope.
    C.VertexShaderSource = nullptr;
    D.EndFrame(&Viewport);
}

TEST_F(D3DPassHandlerTest, LitHandlersSendLightsAndAmbient)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    C.SetRenderPass(0);
    C.SetTransform(1, IdentityMatrix);

    FLightInfo Light(nullptr);
    Light.Kind = 1;
    Light.Color = FPlane(0.5f, 0.25f, 1.0f, 0.0f);
    Light.Position = FVector(10, 20, 30);
    // Length 2 on purpose, so that the z of 1 found below proves the direction was normalised.
    Light.Direction = FVector(0, 0, 2);
    Light.Radius = 400.0f;

    // Registers are a base plus the light's index. For light 1 that is b1 for on, b5 for a point
    // light, c14 for position, c18 for colour, c22 for direction, c26 for radius and c30 for the
    // cone.
    C.SetLight(1, &Light);
    EXPECT_TRUE(PixelBool(Dev, 1));
    EXPECT_TRUE(PixelBool(Dev, 5)) << "a point light";
    EXPECT_EQ(PixelConstant(Dev, 18).X, 0.5f);
    EXPECT_EQ(PixelConstant(Dev, 18).W, 2.0f);
    EXPECT_EQ(PixelConstant(Dev, 26).Z, 400.0f);
    EXPECT_EQ(PixelConstant(Dev, 30).X, 1.0f) << "no actor: no cone byte";
    EXPECT_EQ(PixelConstant(Dev, 30).Y, 1.0f);
    EXPECT_EQ(PixelConstant(Dev, 14).Y, 20.0f);
    EXPECT_EQ(PixelConstant(Dev, 22).Z, 1.0f) << "normalised direction";

    // Kind 2 is treated as directional: its radius becomes the far distance and its position lies
    // half that distance back against the direction. The light's own z of 30 plays no part.
    Light.Kind = 2;
    C.SetLight(2, &Light);
    EXPECT_FALSE(PixelBool(Dev, 6));
    EXPECT_EQ(PixelConstant(Dev, 27).Z, GD3DFarDistance);
    EXPECT_NEAR(PixelConstant(Dev, 15).Z, -0.5f * GD3DFarDistance, 1e-2f);

    ClearCommandLog(Dev);
    // Lights take indices 0 to 3, so 4 is the first one refused.
    C.SetLight(4, &Light);
    EXPECT_TRUE(GetCommandLog(Dev).empty()) << "index 4 changes nothing";

    C.SetLight(1, nullptr);
    EXPECT_FALSE(PixelBool(Dev, 1));

    C.AmbientBoost = 0.5f;
    C.SetAmbientColor(FColor(255, 0, 51, 255));
    // The boost is added to each channel after scaling to 0..1: 255 gives 1 + 0.5 = 1.5 and 51
    // gives 0.2 + 0.5 = 0.7, so values above 1 are not cut off.
    EXPECT_NEAR(PixelConstant(Dev, 12).X, 1.5f, 1e-5f);
    EXPECT_NEAR(PixelConstant(Dev, 12).Z, 0.7f, 1e-5f);
    // Back to zero, or the ambient values expected below would be 0.5 too high.
    C.AmbientBoost = 0.0f;

    C.SetLightingMode(0, 1, nullptr, 7);
    EXPECT_EQ(C.Current().LightingEnabled, 0);
    EXPECT_EQ(C.Current().LightingOverride, 7);
    EXPECT_EQ(PixelConstant(Dev, 12).X, 1.0f) << "lighting off with the default: white ambient";
    // Light 2 was set above, so this shows that turning lighting off also clears the colours and
    // switches of lights already sent.
    EXPECT_EQ(PixelConstant(Dev, 19).X, 0.0f);
    EXPECT_FALSE(PixelBool(Dev, 2));

    // Begin of a lit handler re-sends the kept ambient colour.
    C.SetAmbientColor(FColor(0, 255, 0, 255));
    // Leaves handler 0, because selecting the current handler again would not call its Begin.
    C.SetRenderPass(4);
    // Overwrites c12 with (0, 0, 0, 1), so the green found afterwards can only have been sent
    // again by Begin.
    Dev->SetPixelShaderConstantF(12, &IdentityMatrix.M[3][0], 1);
    C.SetRenderPass(0);
    EXPECT_EQ(PixelConstant(Dev, 12).Y, 1.0f);
    EXPECT_EQ(PixelConstant(Dev, 12).X, 0.0f);
}

using D3DModifierLookupTest = RenderBaseTest;

TEST_F(D3DModifierLookupTest, MaterialsAreFoundThroughTheirModifiers)
{
    UTexture* Texture = NewObj<UTexture>();
    UTexPanner* Panner = NewObj<UTexPanner>();
    UTexModifier* SourceOnly = NewObj<UTexModifier>();
    UFinalBlend* Blend = NewObj<UFinalBlend>();
    // The chain is Blend, SourceOnly, Panner, Texture from the outside in, and the search starts
    // at Blend. Both texture modifiers have a source byte, but the panner's 13 names no source.
    Panner->Material = Texture;
    Panner->TexCoordSource = 13;
    SourceOnly->Material = Panner;
    SourceOnly->TexCoordSource = 2;
    Blend->Material = SourceOnly;
    Blend->FrameBlendMode = 3;
    Blend->BlendFlags = 1;

    FD3DModifierRecord Record;
    EXPECT_EQ(FindMaterialThroughModifiers<UTexture>(Blend, &Record, 0.0f), Texture);
    EXPECT_EQ(Record.FinalBlendSeen, 1);
    EXPECT_EQ(Record.FinalBlendValue, 3);
    EXPECT_EQ(Record.Source, 2) << "the first modifier that names a source gives it";
    EXPECT_EQ(Record.HasMatrix, 1);
    // The record is optional, so a caller that only wants the material passes null. A chain
    // without the wanted class gives null.
    EXPECT_EQ(FindMaterialThroughModifiers<UModernMaterial>(Blend, nullptr, 0.0f), nullptr);

    // A modifier whose source byte is 13 gives no coordinate source.
    FD3DModifierRecord PannerOnly;
    EXPECT_EQ(FindMaterialThroughModifiers<UTexture>(Panner, &PannerOnly, 0.0f), Texture);
    EXPECT_EQ(PannerOnly.SourceSet, 0);

    // Coordinate entries from a record.
    struct FCase
    {
        uint8_t Source;
        bool Identity;
        int32_t WantSource, WantMatrix;
    };
    // Sources below 8 keep their number and need a matrix only if it is not the identity. 8 and 9
    // both read the camera position, but only 8 uses a matrix; 10 and 11 read the reflection with
    // one. 13 leaves source 0 and no matrix, even though its record holds a scale.
    const FCase Cases[] = {{3, true, 3, 0},  {3, false, 3, 1},  {8, true, D3DTexSource_CameraPosition, 1},
                           {9, true, D3DTexSource_CameraPosition, 0}, {10, true, D3DTexSource_CameraReflection, 1},
                           {11, false, D3DTexSource_CameraReflection, 1}, {13, false, 0, 0}};
    for (const FCase& Case : Cases)
    {
        FD3DModifierRecord R;
        R.HasMatrix = 1;
        R.Source = Case.Source;
        // Component code 1 comes out as three components in each row of the table.
        R.ComponentCode = 1;
        if (!Case.Identity)
            R.Matrix = MakeScaleMatrix(FVector(2, 2, 2));
        FD3DTexCoordEntry Entry;
        FillTexCoordEntry(Entry, R, IdentityMatrix);
        EXPECT_EQ(Entry.Source, Case.WantSource) << int(Case.Source);
        EXPECT_EQ(Entry.HasMatrix, Case.WantMatrix) << int(Case.Source);
        EXPECT_EQ(Entry.Components, 3);
    }
    FD3DTexCoordEntry Untouched;
    Untouched.Source = 5;
    FillTexCoordEntry(Untouched, FD3DModifierRecord{}, IdentityMatrix);
    EXPECT_EQ(Untouched.Source, 5) << "no matrix: nothing changes";

    FD3DPassState Pass;
    FD3DModifierRecord Blending;
    // Modifier kinds are numbered apart from particle blend kinds: here 2 gives factors 5 and 6,
    // which particles get from kind 1.
    Blending.BlendKind = 2;
    Blending.DepthWrite = 0;
    Blending.AlphaTest = 1;
    Blending.AlphaRef = 64;
    ApplyModifierBlending(Pass, Blending);
    EXPECT_EQ(Pass.SrcBlend, 5);
    EXPECT_EQ(Pass.DestBlend, 6);
    EXPECT_EQ(Pass.AlphaBlend, 1);
    EXPECT_EQ(Pass.DepthWrite, 0);
    EXPECT_EQ(Pass.AlphaRef, 64);
}

TEST_F(D3DPassHandlerTest, TargetSwitchesBindAndRecordTheirSurfaces)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    // GetRenderTarget adds a reference, which is dropped at once. The pointer is used only for
    // comparison, and the device's target set keeps its surfaces alive.
    auto Bound = [&](DWORD Index) {
        IDirect3DSurface9* Surface = nullptr;
        Dev->GetRenderTarget(Index, &Surface);
        if (Surface)
            Surface->Release();
        return Surface;
    };
    const auto& T = D.Targets;
    ASSERT_NE(T.TextureSurfaces[D3DTarget_GBuffer0], nullptr);

    C.BindGBufferTargets();
    EXPECT_EQ(Bound(0), T.TextureSurfaces[D3DTarget_GBuffer0]);
    EXPECT_EQ(Bound(1), T.TextureSurfaces[D3DTarget_GBuffer1]);
    EXPECT_EQ(Bound(2), T.TextureSurfaces[D3DTarget_GBuffer2]);
    EXPECT_EQ(C.Current().RenderTarget, T.TextureSurfaces[D3DTarget_GBuffer0]);
    // The switch must update the state record as well as the device, since the record is what
    // PopState and later code go by.
    EXPECT_EQ(C.Current().DepthStencil, T.Surfaces[D3DSurface_MainDepth]);

    C.BindGBufferTargetsNoDepth();
    EXPECT_EQ(Bound(2), nullptr);

    C.BindSceneColorOnly();
    EXPECT_EQ(Bound(0), T.TextureSurfaces[D3DTarget_SceneHDR]);
    EXPECT_EQ(Bound(1), nullptr);

    // The side target pushes a state record and its End pops it, so the two calls must be paired
    // or the depth drifts.
    const int32_t Depth = C.GetDepth();
    C.BeginGBufferSideTarget();
    EXPECT_EQ(C.GetDepth(), Depth + 1);
    EXPECT_EQ(Bound(0), T.TextureSurfaces[D3DTarget_GBuffer1]);
    C.EndGBufferSideTarget();
    EXPECT_EQ(C.GetDepth(), Depth);

    C.BindFrameColorTarget();
    EXPECT_EQ(Bound(0), T.Surfaces[D3DSurface_FrameColor]);

    C.BeginFlash();
    EXPECT_EQ(C.FlashHold, 1);
    EXPECT_EQ(C.FlashLevel, 1.0f);
    C.CancelFlash();
    EXPECT_EQ(C.FlashHold, 0);
    EXPECT_EQ(C.FlashLevel, 0.0f);
    EXPECT_EQ(C.RemanenceClearPending, 1);

    ClearCommandLog(Dev);
    // Colour and stencil are asked for and depth is not, so its 0.5 goes unused and the depth flag
    // stays out. The stencil value is cut to eight bits: 0x1FF becomes 0xFF.
    C.ClearTargets(true, 0x11223344u, false, 0.5f, true, 0x1FF);
    const std::vector<FCommand> Clears = Commands(Dev, ECommand::Clear);
    ASSERT_EQ(Clears.size(), 1u);
    EXPECT_EQ(Clears[0].Args[0], uint32_t(D3DCLEAR_TARGET | D3DCLEAR_STENCIL));
    EXPECT_EQ(Clears[0].Args[1], 0x11223344u);
    EXPECT_EQ(Clears[0].Args[2], 0xFFu);
    D.EndFrame(&Viewport);
}

TEST(D3DPassNumbers, QuantizeQuarterAndRoundLog2)
{
    // The value is scaled by 4, made whole and held to 0..3: 0.2 gives 0.8 and so 1, 0.4 gives 1.6
    // and so 2, and 1.0 would be 4 but stops at 3.
    const float Quarter[][2] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.2f, 1.0f}, {0.4f, 2.0f}, {0.75f, 3.0f}, {1.0f, 3.0f}};
    for (const auto& Case : Quarter)
        EXPECT_EQ(QuantizeQuarter(Case[0]), Case[1]) << Case[0];
    // Rounds the logarithm to the nearest whole number: log2 of 3 is about 1.58 and gives 2, log2
    // of 5 about 2.32 and also gives 2.
    const float Log[][2] = {{1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, 2.0f}, {5.0f, 2.0f}, {0.5f, -1.0f}};
    for (const auto& Case : Log)
        EXPECT_EQ(RoundLog2(Case[0]), Case[1]) << Case[0];
    // The second word holds bits 64 to 127, so its bit 63 is bit 127. Bit 69 has the same place in
    // that word as bit 5 in the first, and catches a test that looks in the wrong word.
    const uint64_t Set[2] = {1ull << 5, 1ull << 63};
    EXPECT_EQ(D3DTestBit128(Set, 5), 1);
    EXPECT_EQ(D3DTestBit128(Set, 127), 1);
    EXPECT_EQ(D3DTestBit128(Set, 69), 0);
}

TEST_F(D3DPassHandlerTest, PassesThatReadTheGBufferAndTheStencilAlphaPass)
{
    UD3DRenderDevice& D = Open(320, 240);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    // The constants undo this projection. Screen x becomes 2/2 = 1 times the coordinate minus 1/2,
    // and y is scaled by 2/4 = 0.5. With depth = 3 + 0.5/z, 1/z is depth times 2 minus 6, which
    // gives the 2 in c8.w and the -6 in c9.w.
    C.GBufferProjection[0] = 2.0f;
    C.GBufferProjection[1] = 4.0f;
    C.GBufferProjection[2] = 3.0f;
    C.GBufferProjection[3] = 0.5f;
    C.GBufferMatrix = MakeTranslationMatrix(FVector(1, 2, 3));
    C.BindGBufferForReading();
    const FPlane C8 = PixelConstant(Dev, 8), C9 = PixelConstant(Dev, 9);
    EXPECT_EQ(C8.X, 1.0f);
    EXPECT_EQ(C8.Y, 0.5f);
    EXPECT_EQ(C8.W, 2.0f);
    EXPECT_EQ(C9.X, -0.5f);
    EXPECT_EQ(C9.Z, 1.0f);
    EXPECT_EQ(C9.W, -6.0f);
    // These four rows cover c12, where lit handlers keep their ambient colour, so that colour is
    // lost until it is sent again, as a lit handler's Begin does.
    EXPECT_TRUE(SameRows(Dev, true, 12, Transposed(C.GBufferMatrix)));
    IDirect3DBaseTexture9* Bound = nullptr;
    Dev->GetTexture(15, &Bound);
    EXPECT_EQ(Bound, D.Targets.Textures[D3DTarget_GBuffer0]);
    if (Bound)
        Bound->Release();
    DWORD Filter = 0;
    Dev->GetSamplerState(13, D3DSAMP_MINFILTER, &Filter);
    EXPECT_EQ(Filter, DWORD(D3DTEXF_POINT));

    // Puts 1 into the x of light 0's neighbour, c18, so that the zero read after unbinding shows
    // it was cleared.
    Dev->SetPixelShaderConstantF(18, &IdentityMatrix.M[0][0], 1);
    C.UnbindGBuffer();
    // A non-null marker that is only compared; the null found afterwards must have been written by
    // GetTexture.
    Bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    Dev->GetTexture(13, &Bound);
    EXPECT_EQ(Bound, nullptr);
    Dev->GetSamplerState(13, D3DSAMP_MINFILTER, &Filter);
    EXPECT_NE(Filter, DWORD(D3DTEXF_POINT)) << "filters restored";
    EXPECT_EQ(PixelConstant(Dev, 18).X, 0.0f) << "light colours cleared";

    // The stencil settings are left in the pending block, while the write mask and the constant
    // are already on the device, so they are read from different places. Stencil function 3 is the
    // equal test, so only pixels marked 0xFF pass.
    EXPECT_EQ(C.BeginStencilAlphaPass(), 255);
    EXPECT_EQ(D.StateCache.Pending.StencilFunc, 3);
    EXPECT_EQ(D.StateCache.Pending.StencilRef, 0xFF);
    DWORD Mask = 0;
    Dev->GetRenderState(D3DRS_COLORWRITEENABLE, &Mask);
    EXPECT_EQ(Mask, 8u) << "alpha only";
    EXPECT_EQ(PixelConstant(Dev, 0).W, 0.5f);
}

TEST_F(D3DPassHandlerTest, ShadowMapTargetsFollowHowTheDeviceKeepsShadows)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    FD3DModeObjects& T = D.Targets;
    ASSERT_NE(T.ShadowMapSetA[2], nullptr);
    ASSERT_NE(T.ShadowMapSetB[1], nullptr);
    // GetSurfaceLevel adds a reference, dropped here because the texture keeps its top surface
    // alive for as long as the test compares pointers.
    auto Top = [](IDirect3DTexture9* Texture)
    {
        IDirect3DSurface9* S = nullptr;
        Texture->GetSurfaceLevel(0, &S);
        S->Release();
        return S;
    };
    auto Bound = [&](DWORD Index)
    {
        IDirect3DSurface9* S = nullptr;
        Dev->GetRenderTarget(Index, &S);
        if (S)
            S->Release();
        return S;
    };
    auto BoundDepth = [&]
    {
        IDirect3DSurface9* S = nullptr;
        Dev->GetDepthStencilSurface(&S);
        if (S)
            S->Release();
        return S;
    };
    IDirect3DSurface9* const Pass = T.Surfaces[D3DSurface_ShadowPass];
    IDirect3DSurface9* const A = Top(T.ShadowMapSetA[2]);
    IDirect3DSurface9* const B = Top(T.ShadowMapSetB[1]);
    // Names map 2 of set A and map 1 of set B, the two checked for above. Binding uses the width
    // of 120 for the viewport, while finishing goes to the full 128.
    C.ShadowFrame = {2, 1, 128, 120, 64};

    struct FCase
    {
        int32_t DepthTextures, Hardware;
        bool Second;
        IDirect3DSurface9* Target;
        IDirect3DSurface9* Depth;
        DWORD Colour;
    };
    // Without depth textures the map is the colour target and the pass surface supplies depth.
    // With them the map becomes the depth surface and colour writes are off. With hardware maps
    // the second set draws colour into B while testing against A's depth.
    const FCase Cases[] = {
        {0, 0, true, B, Pass, 15}, {1, 0, true, Pass, B, 0}, {1, 1, true, B, A, 15},
        {0, 0, false, A, Pass, 15}, {1, 0, false, Pass, A, 0}, {1, 1, false, Pass, A, 0},
    };
    // The maps were made for the device's own way of keeping shadows: only
    // that way's surfaces are accepted by the device; the others are checked
    // in the state record.
    const int32_t OwnDepthTextures = D.UsesDepthTextureShadows, OwnHardware = D.HasHardwareShadowMaps;
    for (const FCase& Case : Cases)
    {
        // The flags are forced to walk through each combination, whatever the device really
        // supports; the real values are put back at the end.
        D.UsesDepthTextureShadows = Case.DepthTextures;
        D.HasHardwareShadowMaps = Case.Hardware;
        C.BindShadowMapTarget(Case.Second);
        EXPECT_EQ(C.Current().RenderTarget, Case.Target) << Case.DepthTextures << Case.Hardware << Case.Second;
        EXPECT_EQ(C.Current().DepthStencil, Case.Depth) << Case.DepthTextures << Case.Hardware << Case.Second;
        if (Case.DepthTextures == OwnDepthTextures && Case.Hardware == OwnHardware)
        {
            EXPECT_EQ(Bound(0), Case.Target);
            EXPECT_EQ(BoundDepth(), Case.Depth);
        }
        DWORD Colour = 99;
        Dev->GetRenderState(D3DRS_COLORWRITEENABLE, &Colour);
        EXPECT_EQ(Colour, Case.Colour);
        EXPECT_EQ(C.Current().ViewportWidth, 120);
    }
    EXPECT_EQ(C.ShadowTargetBound, 1);

    // The first set copies the light's set-B map in rather than clearing.
    D.UsesDepthTextureShadows = D.HasHardwareShadowMaps = 0;
    ClearCommandLog(Dev);
    C.BindShadowMapTarget(false);
    EXPECT_TRUE(Commands(Dev, ECommand::Clear).empty());
    EXPECT_EQ(Commands(Dev, ECommand::DrawPrimitiveUP).size(), 1u) << "the copy quad";
    // With -1 there is no set-B map to copy from, so the first set is cleared instead.
    C.ShadowFrame.SetB = -1;
    ClearCommandLog(Dev);
    C.BindShadowMapTarget(false);
    EXPECT_EQ(Commands(Dev, ECommand::Clear).size(), 1u);

    // Finishing: the pass surface with hardware maps, else the first set.
    D.UsesDepthTextureShadows = D.HasHardwareShadowMaps = 1;
    C.FinishShadowMapTarget();
    EXPECT_EQ(C.ShadowTargetBound, 0);
    EXPECT_EQ(C.Current().RenderTarget, Pass);
    EXPECT_EQ(C.Current().ViewportWidth, 128);
    D.UsesDepthTextureShadows = D.HasHardwareShadowMaps = 0;
    C.FinishShadowMapTarget();
    EXPECT_EQ(C.Current().RenderTarget, A);
    // Restored before EndFrame, so the rest of the frame sees the flags that match the maps the
    // device really made.
    D.UsesDepthTextureShadows = OwnDepthTextures;
    D.HasHardwareShadowMaps = OwnHardware;
    D.EndFrame(&Viewport);
}
