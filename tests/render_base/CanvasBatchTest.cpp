// The canvas batch, glyph strings and the debug line batch.

#include "RenderBaseTestSupport.h"

#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/canvas/LineBatch.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/Texture.h"

#include <cmath>
#include <cstring>

namespace
{
// Tests the canvas and line batches by drawing into an interface that records its calls, then
// reading back the call names, arguments and vertex bytes. VerticesOf and LinesOf turn a recorded
// draw's bytes into typed vertices, and the fixture starts the recording before the test body
// runs. Most cases put the batch in an inner scope, because leaving that scope draws what is still
// pending, and check the recording afterwards. The arrow and capsule case reads the batch's own
// vertex array instead.
std::vector<FCanvasVertex> VerticesOf(const FRecordedDraw& Draw)
{
    std::vector<FCanvasVertex> Vertices(size_t(Draw.Vertices.Num()) / sizeof(FCanvasVertex));
    if (!Vertices.empty())
        std::memcpy(Vertices.data(), Draw.Vertices.GetData(), Vertices.size() * sizeof(FCanvasVertex));
    return Vertices;
}

// Same copy as VerticesOf, but for the line batch's vertex type; using it on a canvas draw would
// misread the bytes. An empty draw gives an empty vector and skips the copy.
std::vector<FLineVertex> LinesOf(const FRecordedDraw& Draw)
{
    std::vector<FLineVertex> Vertices(size_t(Draw.Vertices.Num()) / sizeof(FLineVertex));
    if (!Vertices.empty())
        std::memcpy(Vertices.data(), Draw.Vertices.GetData(), Vertices.size() * sizeof(FLineVertex));
    return Vertices;
}

FVector At(const FLineVertex& V)
{
    return FVector(V.X, V.Y, V.Z);
}

class CanvasBatchTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        // Needs the base set-up first. The recording has no target object, only a size of 640 by
        // 360.
        Interface.BeginRecording(nullptr, 640, 360);
    }
    FRecordingRenderInterface Interface;
};
} // namespace

TEST_F(CanvasBatchTest, ProjectionMapsCanvasPixelsToClipSpace)
{
    FRenderTargetResource Small(320, 240, 5);
    FCanvasBatch Batch(&Small, &Interface);
    // A small target is laid out as a 640 by 360 canvas.
    auto Clip = [&](float X, float Y) { return Batch.Projection.TransformPlane(FPlane(X, Y, 0, 1)); };
    // Pixel centres shift the mapping by half: X goes to (X - 0.5) / 320 - 1, so 0.5 gives -1 and
    // 640.5 gives 1. Y runs the other way, from 1 at the top to -1 at the bottom.
    EXPECT_NEAR(Clip(0.5f, 0.5f).X, -1.0f, 1e-5f);
    EXPECT_NEAR(Clip(0.5f, 0.5f).Y, 1.0f, 1e-5f);
    EXPECT_NEAR(Clip(640.5f, 360.5f).X, 1.0f, 1e-5f);
    EXPECT_NEAR(Clip(640.5f, 360.5f).Y, -1.0f, 1e-5f);
    // ClipToCanvas must undo Projection: the clip corner (1, -1) comes back as X 640.5.
    const FPlane Back = Batch.ClipToCanvas.TransformPlane(FPlane(1.0f, -1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(Back.X, 640.5f, 1e-3f);
    // The real size replaces it.
    Batch.SetupProjection(&Interface, 320.0f, 240.0f);
    // Clip holds the batch by reference, so it sees the new matrix: with a width of 320 the right
    // edge is now 320.5.
    EXPECT_NEAR(Clip(320.5f, 0.5f).X, 1.0f, 1e-5f);
}

TEST_F(CanvasBatchTest, BatchesRunsOfOneKindAndMaterial)
{
    UTexture* Texture = MakeTexture(64, 32);
    {
        FCanvasBatch Batch(nullptr, &Interface);
        // Flushing an empty batch must record no calls at all.
        Batch.Flush();
        EXPECT_TRUE(Interface.GetCalls().Num() == 0);

        Batch.DrawTile(0, 0, 10, 10, 0, 0, 64, 32, 0, Texture, FColor(1, 2, 3, 4));
        // Positions and texels are both given as two corners, not as a corner and a size: this
        // tile spans X 10 to 20 and U 32 to 64.
        Batch.DrawTile(10, 0, 20, 10, 32, 16, 64, 32, 0, Texture, FColor(1, 2, 3, 4));
        EXPECT_EQ(Interface.CountCalls(u"DrawPrimitive"), 0);
        Batch.DrawLine(0, 0, 5, 5, FColor(255, 128, 1, 200)); // flushes the tiles
        ASSERT_EQ(Interface.GetDraws().Num(), 1);
        const FRecordedDraw& Tiles = Interface.GetDraws()[0];
        EXPECT_EQ(Tiles.Kind, PrimTriangleList);
        EXPECT_EQ(Tiles.PrimitiveCount, 4);
        // Two tiles of six vertices make 12 vertices, so four triangles and a highest index of 11.
        EXPECT_EQ(Tiles.MaxIndex, 11);
        EXPECT_EQ(Tiles.Material, Texture);
        const std::vector<FCanvasVertex> V = VerticesOf(Tiles);
        ASSERT_EQ(V.size(), 12u);
        // Texel coordinates are normalised by the material's size.
        EXPECT_FLOAT_EQ(V[6].U, 0.5f);
        // Vertex 6 opens the second tile: U is 32 / 64 and V is 16 / 32.
        EXPECT_FLOAT_EQ(V[6].V, 0.5f);
        EXPECT_FLOAT_EQ(V[8].U, 1.0f);
        EXPECT_FLOAT_EQ(V[11].X, 10.0f);
        EXPECT_FLOAT_EQ(V[11].Y, 10.0f);
        // A tile after a line flushes the line; a null material keeps the texels.
        Batch.DrawTile(0, 0, 1, 1, 3, 4, 5, 6, 0, nullptr, FColor());
    }
    // Leaving the scope drew the last tile, so the draws are the two tiles, the line and that
    // tile.
    ASSERT_EQ(Interface.GetDraws().Num(), 3);
    const FRecordedDraw& Line = Interface.GetDraws()[1];
    EXPECT_EQ(Line.Kind, PrimLineList);
    EXPECT_EQ(Line.PrimitiveCount, 1);
    EXPECT_EQ(Line.Material, GetCanvasLineMaterial());
    EXPECT_EQ(GetCanvasLineColorMaterial()->Color, FColor(255, 255, 255, 255));
    // A line's colour is halved and rounded down, 255 to 127, 128 to 64 and 1 to 0, while alpha
    // stays 200.
    EXPECT_EQ(VerticesOf(Line)[0].Color, FColor(127, 64, 0, 200));
    EXPECT_FLOAT_EQ(VerticesOf(Interface.GetDraws()[2])[0].U, 3.0f);

    // The state a flush sets, in order.
    const std::vector<std::u16string> Expected = {
        u"PushState",       u"SetDistanceFog",  u"SetTransform", u"SetTransform", u"SetTransform",
        u"SetLightingMode", u"SetAmbientColor", u"SetMaterial",  u"SetCullMode",  u"SetDynamicStream",
        u"SetIndexBuffer",  u"DrawPrimitive",   u"PopState"};
    const std::vector<std::u16string> Names = CallNames(Interface);
    // Only the first flush is compared; the size check keeps the range below inside the recorded
    // names.
    ASSERT_GE(Names.size(), Expected.size());
    EXPECT_EQ(std::vector<std::u16string>(Names.begin(), Names.begin() + long(Expected.size())), Expected);
    EXPECT_EQ(Str(Interface.GetCalls()[1].Args), u"0 0 0 0 0 0 0");
    EXPECT_EQ(Str(Interface.GetCalls()[6].Args), u"00FFFFFF");
    EXPECT_EQ(Str(Interface.GetCalls()[8].Args), u"2");
}

TEST_F(CanvasBatchTest, StringsUnderlineTheCharacterAfterAnAmpersand)
{
    UFont* Font = MakeFont(u"ABC&_", 10, 12);
    // Glyph indices follow the order of the font's string, so 1 is B and 4 is the underscore.
    Font->Glyphs[1].USize = 20; // B
    Font->Glyphs[4].USize = 30; // the underscore: cut to B's width
    auto Draw = [&](const char16_t* Text, std::vector<float>& Lefts)
    {
        // Drops the previous string's draws, so Lefts holds this string alone.
        Interface.ForgetCalls();
        int32_t Advance = 0;
        {
            FCanvasBatch Batch(nullptr, &Interface);
            Advance = Batch.DrawString(Text, 100, 50, Font, FColor(9, 9, 9, 255));
        }
        Lefts.clear();
        for (const FRecordedDraw& Draw : Interface.GetDraws())
        {
            const std::vector<FCanvasVertex> V = VerticesOf(Draw);
            // Each glyph is a tile of six vertices whose first one lies on its left edge.
            for (size_t I = 0; I < V.size(); I += 6)
                Lefts.push_back(V[I].X);
        }
        return Advance;
    };
    std::vector<float> Lefts;
    EXPECT_EQ(Draw(u"", Lefts), 0);
    EXPECT_TRUE(Lefts.empty());
    // A, then B with the underscore under it, then C.
    EXPECT_EQ(Draw(u"A&BC", Lefts), 10 + 20 + 10);
    EXPECT_EQ(Lefts, (std::vector<float>{100, 110, 110, 130}));
    // Vertex 13 is the second one of the third tile, at its right edge: 110 + 20 = 130, where the
    // uncut underscore would reach 140.
    const std::vector<FCanvasVertex> Last = VerticesOf(Interface.GetDraws()[0]);
    EXPECT_FLOAT_EQ(Last[13].X, 130.0f); // the underscore is as wide as B
    // A trailing ampersand draws nothing.
    EXPECT_EQ(Draw(u"A&", Lefts), 10);
    EXPECT_EQ(Lefts.size(), 1u);
    // A doubled ampersand is drawn once; the next character is underlined.
    EXPECT_EQ(Draw(u"A&&B", Lefts), 10 + 10 + 20);
    // A is at 100, the drawn ampersand at 110, and B shares 120 with its underscore.
    EXPECT_EQ(Lefts, (std::vector<float>{100, 110, 120, 120}));
    // Characters without a glyph are skipped.
    EXPECT_EQ(Draw(u"AZA", Lefts), 10 + 10); // Z remaps to 32, beyond the glyphs
}

TEST_F(CanvasBatchTest, LineBatchesDrawOneLineListInTheCurrentPass)
{
    {
        FLineBatch Empty(&Interface, 1);
        Empty.Flush();
    }
    EXPECT_EQ(Interface.GetCalls().Num(), 0);

    Interface.SetRenderPass(4);
    Interface.ForgetCalls();
    {
        FLineBatch Batch(&Interface, 1);
        Batch.AddLine(FVector(1, 2, 3), FVector(4, 5, 6), FColor(1, 1, 1, 1));
        Batch.AddLine(FVector(), FVector(), FColor());
        // A fifth vertex without a partner: 5 / 2 leaves two lines, while the highest index
        // becomes 4.
        Batch.Vertices.AddItem(FLineVertex());
    }
    EXPECT_EQ(CallNames(Interface),
              (std::vector<std::u16string>{u"SetRenderPass", u"SetDynamicStream", u"SetLightingMode", u"SetMaterial",
                                           u"SetIndexBuffer", u"DrawPrimitive", u"SetRenderPass"}));
    ASSERT_EQ(Interface.GetDraws().Num(), 1);
    // Five vertices draw two lines; the fifth is in the range but no line's.
    EXPECT_EQ(Str(Interface.GetCalls()[5].Args), u"4 0 2 0 4");
    // The flush switches to pass 0 for the draw and then puts back pass 4, which was current
    // before.
    EXPECT_EQ(Str(Interface.GetCalls()[0].Args), u"0");
    EXPECT_EQ(Str(Interface.GetCalls()[6].Args), u"4");
    EXPECT_EQ(Interface.CurrentPass, 4);
    EXPECT_EQ(At(LinesOf(Interface.GetDraws()[0])[1]), FVector(4, 5, 6));
    EXPECT_EQ(GetLineBatchMaterial()->BlendFlags & 2u, 2u);
    EXPECT_EQ(GetLineBatchColorMaterial()->Color, FColor(128, 128, 128, 255));

    // The shadow-map passes drop the lines.
    for (int32_t Pass : {6, 7})
    {
        Interface.SetRenderPass(Pass);
        // Setting the pass is itself recorded, so it must be forgotten before counting the batch's
        // calls.
        Interface.ForgetCalls();
        {
            FLineBatch Batch(&Interface, 1);
            Batch.AddLine(FVector(), FVector(1, 0, 0), FColor());
        }
        EXPECT_EQ(Interface.GetCalls().Num(), 0) << Pass;
    }
}

TEST_F(CanvasBatchTest, ArrowsAndCapsulesHaveTheirShapes)
{
    FLineBatch Batch(nullptr, 1);
    Batch.DrawArrow(FVector(), FRotator(), FColor(255, 0, 0), 1.0f);
    ASSERT_EQ(Batch.Vertices.Num(), 10);
    // The shaft runs back to the origin and four head lines end 32 behind the tip, 16 out to each
    // side.
    const FVector Ends[5] = {FVector(0, 0, 0), FVector(16, 16, 0), FVector(16, -16, 0), FVector(16, 0, 16),
                             FVector(16, 0, -16)};
    for (int32_t I = 0; I < 5; ++I)
    {
        // Each of the five lines starts at the tip, so even vertices are the tip and odd ones the
        // far ends.
        EXPECT_EQ(At(Batch.Vertices[I * 2]), FVector(48, 0, 0));
        const FVector End = At(Batch.Vertices[I * 2 + 1]);
        EXPECT_NEAR((End - Ends[I]).Length(), 0.0f, 1e-3f) << I;
    }

    struct FCase
    {
        // Reaches from the centre to one end of the capsule's core, so the core is twice as long;
        // zero means a sphere.
        FVector Axis;
        int32_t Segments;
        int32_t Lines;
    };
    // The sphere counts fit (S - 1) * N + S * N with N = S / 2 * 3 in whole numbers: S = 8 gives N
    // = 12 and 84 + 96, S = 2 gives 3 + 6, and S = 1 gives none. With an axis the count is 68 for
    // both 8 and 3 segments.
    const FCase Cases[] = {
        {FVector(), 8, 84 + 96},    {FVector(), 1, 0},         {FVector(), 2, 3 + 6},
        {FVector(0, 0, 50), 8, 68}, {FVector(1, 0, 0), 3, 68},
    };
    for (const FCase& Case : Cases)
    {
        Batch.Vertices.Empty();
        Batch.DrawWireCapsule(Case.Axis, FVector(10, 20, 30), 100.0f, FColor(255, 0, 0), Case.Segments);
        EXPECT_EQ(Batch.Vertices.Num(), Case.Lines * 2) << Case.Segments;
        // Every point lies on the sphere or capsule surface.
        for (const FLineVertex& Vertex : Batch.Vertices)
        {
            const FVector P = At(Vertex) - FVector(10, 20, 30);
            // Projects the point on the axis; the zero check avoids dividing by a zero length for
            // the sphere.
            const float AlongAxis = Case.Axis.SizeSquared() > 0 ? (P | Case.Axis) / Case.Axis.Length() : 0.0f;
            const float Limit = Case.Axis.Length();
            // Clamping finds the nearest core point, which must be one radius away. With axis (0,
            // 0, 50), a point at (0, 0, 150) projects to 150, clamps to 50 and is 100 away.
            const float Clamped = std::max(-Limit, std::min(Limit, AlongAxis));
            const FVector Nearest = Case.Axis.SizeSquared() > 0 ? Case.Axis / Case.Axis.Length() * Clamped : FVector();
            EXPECT_NEAR((P - Nearest).Length(), 100.0f, 0.05f);
        }
    }
    // An axis along X takes the Y reference: the rings lie in the Y-Z plane.
    Batch.Vertices.Empty();
    Batch.DrawWireCapsule(FVector(5, 0, 0), FVector(), 2.0f, FColor(), 0);
    EXPECT_NEAR(Batch.Vertices[0].X, 5.0f, 1e-4f);
    // The ring starts on the Y axis at the radius; the absolute value leaves open which side.
    EXPECT_NEAR(std::fabs(Batch.Vertices[0].Y), 2.0f, 1e-4f);
    EXPECT_NEAR(Batch.Vertices[0].Z, 0.0f, 1e-4f);
}
