// The items' 2D texts and the text bitmaps, drawn on a viewport's canvas
// through the recording render interface: projection, colours, underlines
// and leader lines, the squared-text block, and rendering into a texture.

#include "HudTestSupport.h"

#include "engine/LevelRecords.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudText2D.h"
#include "hud/items/HudTextBitmap.h"
#include "mesh_anim/texture/Cubemap.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The canvas draws glyphs at half the text's red, green and blue.
FColor Glyph(const FColor& Text)
{
    // The shift halves and drops the odd bit: 255 becomes 127 and 10 becomes 5. Alpha is passed
    // through unchanged, so a test can check opacity on it directly.
    return FColor(uint8_t(Text.R >> 1), uint8_t(Text.G >> 1), uint8_t(Text.B >> 1), Text.A);
}

// Keeps the primitive kind next to each vertex, so that one call to Drawn, which empties the
// recorder, can serve checks on both glyph triangles and lines.
struct FDrawnVertex
{
    int32_t Kind;
    FCanvasVertex Vertex;
};

// Joins the base fixture's HUD to a locked 640 by 480 viewport whose drawing is recorded. Text
// passes from an item's DrawTexts through the canvas batch to the recorder, where Drawn reads it
// back. The middle of the view is x 320, which the projection and underline tests count on.
class HudTextTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        Viewport = MakeViewport(640, 480);
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        Canvas = Cast<UCanvas>(Viewport->Canvas);
        ASSERT_NE(Canvas, nullptr);
        Canvas->Refresh();
        Interface = &Device->Recorder;
        UFont* Font = MakeFont(u"abcdefghW STUVXYZ|", 10, 12);
        // The four font slots share one font with glyphs 10 pixels wide, so a text's width does
        // not depend on which slot is chosen: four letters take 40 pixels.
        Canvas->Font = Canvas->SmallFont = Canvas->MediumFont = Canvas->BoldFont = Font;
        // The view looks along +X from the origin with a 90 degree field of view, and SetHudView
        // gets the same place and rotation. A point on the +X axis therefore lands in the middle
        // of the screen.
        View = new FViewSceneNode(nullptr, Viewport, Info, FVector(), FRotator(), 90.0f);
        SetHudView(Info, FVector(), FRotator());
        Hud->HudCanvas = Canvas;
        Hud->FrameView = View;
        Hud->FrameRenderInterface = Interface;
        Interface->ForgetCalls();
    }
    void TearDown() override
    {
        // The fixture owns the view and deletes it before the base class takes down the viewport
        // and level info it was built with.
        delete View;
        HudTest::TearDown();
    }
    // Every vertex drawn since the last call (the batch flushed first).
    std::vector<FDrawnVertex> Drawn()
    {
        // The batch may still hold vertices that have not reached the recorder; without the flush
        // they would be missing here and could turn up in a later call.
        Canvas->Batch->Flush();
        std::vector<FDrawnVertex> Result;
        for (const FRecordedDraw& Draw : Interface->GetDraws())
        {
            std::vector<FCanvasVertex> V(size_t(Draw.Vertices.Num()) / sizeof(FCanvasVertex));
            std::memcpy(V.data(), Draw.Vertices.GetData(), V.size() * sizeof(FCanvasVertex));
            for (const FCanvasVertex& Vertex : V)
                Result.push_back({Draw.Kind, Vertex});
        }
        Interface->ForgetCalls();
        return Result;
    }
    static std::vector<FCanvasVertex> OfKind(const std::vector<FDrawnVertex>& All, int32_t Kind)
    {
        std::vector<FCanvasVertex> Result;
        for (const FDrawnVertex& Entry : All)
            if (Entry.Kind == Kind)
                Result.push_back(Entry.Vertex);
        return Result;
    }
    // An in-camera item at the camera-space point with one text.
    UHudItemToDisplay_InCamera* ItemWithText(const FVector& Position, const char16_t* Text)
    {
        // Each call replaces Label, so a test changes the text of the item it made last, and has
        // to do so before DrawTexts.
        auto* Item = New<UHudItemToDisplay_InCamera>();
        Item->SetPosition(Position);
        Label = New<UHudText2DElement>();
        Label->Text = Text;
        Label->SetDirection(FVector(1, 0, 0));
        Item->AddText(Label);
        return Item;
    }

    UTestViewport* Viewport = nullptr;
    UCanvas* Canvas = nullptr;
    FRecordingRenderInterface* Interface = nullptr;
    FViewSceneNode* View = nullptr;
    UHudText2DElement* Label = nullptr;
};

TEST_F(HudTextTest, SetDirectionNormalisesOnlyLongVectors)
{
    auto* Text = New<UHudText2DElement>();
    // A zero vector has no length to divide by and comes back as zero. (3,4,0) has length 5 and
    // becomes (0.6,0.8,0), which is both returned and stored in Direction.
    EXPECT_EQ(Text->SetDirection(FVector()), FVector());
    EXPECT_TRUE(Near(Text->SetDirection(FVector(3, 4, 0)), FVector(0.6f, 0.8f, 0), 1e-6f));
    EXPECT_TRUE(Near(Text->Direction, FVector(0.6f, 0.8f, 0), 1e-6f));
}

TEST_F(HudTextTest, TextsAreDrawnAtTheirProjectedAnchorsOrNotAtAll)
{
    struct FCase
    {
        const char* Name;
        FVector Position;
        int32_t Shown;
        bool Drawn;
    };
    const std::vector<FCase> Cases = {
        {"ahead of the camera", FVector(100, 0, 0), 1, true},
        {"behind the camera", FVector(-100, 0, 0), 1, false},
        {"not shown", FVector(100, 0, 0), 0, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Item = ItemWithText(Case.Position, u"ab");
        Label->Shown = Case.Shown;
        // The line is switched on so that the cases that draw nothing prove the absence of lines
        // as well as of glyphs.
        Label->DrawLine = 1;
        Item->DrawTexts(Hud);
        const std::vector<FDrawnVertex> All = Drawn();
        EXPECT_EQ(!All.empty(), Case.Drawn);
        if (Case.Drawn)
        {
            // The text starts at the centre of the screen (the point ahead).
            const std::vector<FCanvasVertex> Glyphs = OfKind(All, PrimTriangleList);
            ASSERT_FALSE(Glyphs.empty());
            EXPECT_NEAR(Glyphs[0].X, 320.0f, 1.0f);
        }
    }
}

TEST_F(HudTextTest, ColourFollowsTheHighlightAndTheOpacity)
{
    struct FCase
    {
        int32_t Enabled;
        int32_t Highlighted;
        float Opacity;
        FColor Expected;
    };
    const FColor Normal(10, 20, 30, 255), Highlight(200, 0, 0, 255);
    // The highlight colour needs both flags at 1. In the last case the opacity scales the alpha:
    // 255 * 0.5 = 127.5, cut to 127. Red, green and blue are not scaled by it; they are only
    // halved by the canvas.
    const std::vector<FCase> Cases = {
        {1, 1, 1.0f, Highlight},
        {0, 1, 1.0f, Normal},
        {1, 0, 1.0f, Normal},
        {0, 0, 0.5f, FColor(10, 20, 30, 127)},
    };
    for (const FCase& Case : Cases)
    {
        auto* Item = ItemWithText(FVector(100, 0, 0), u"a");
        Label->NormalColour = Normal;
        Label->HighlightColour = Highlight;
        Label->HighlightEnabled = Case.Enabled;
        Label->Highlighted = Case.Highlighted;
        Label->Opacity = Case.Opacity;
        Item->DrawTexts(Hud);
        const std::vector<FCanvasVertex> Glyphs = OfKind(Drawn(), PrimTriangleList);
        ASSERT_FALSE(Glyphs.empty());
        EXPECT_EQ(Glyphs[0].Color, Glyph(Case.Expected));
    }
}

TEST_F(HudTextTest, TheUnderlineFollowsTheAlignment)
{
    struct FCase
    {
        // 0 starts the text at the anchor, 1 centres it there (320 - 20 to 320 + 20), and 2 runs
        // the underline leftwards from 320 to 280, so From can be greater than To.
        int32_t Alignment;
        float From, To; // x of the underline's ends
    };
    // "abcd" is 40 pixels wide at the anchor x 320.
    for (const FCase& Case : {FCase{0, 320, 360}, FCase{1, 300, 340}, FCase{2, 320, 280}})
    {
        SCOPED_TRACE(Case.Alignment);
        auto* Item = ItemWithText(FVector(100, 0, 0), u"abcd");
        Label->Alignment = Case.Alignment;
        Label->DrawLine = 1;
        Label->LineEndOffset = FVector(0, 0, -50);
        Item->DrawTexts(Hud);
        const std::vector<FCanvasVertex> Lines = OfKind(Drawn(), PrimLineList);
        ASSERT_EQ(Lines.size(), 4u); // the leader line, then the underline
        EXPECT_NEAR(Lines[0].X, 320.0f, 1.0f);
        EXPECT_GT(Lines[1].Y, Lines[0].Y); // the leader goes down to the point below
        EXPECT_NEAR(Lines[2].X, Case.From, 1.0f);
        EXPECT_NEAR(Lines[3].X, Case.To, 1.0f);
        EXPECT_EQ(Lines[2].Y, Lines[3].Y);
    }
}

TEST_F(HudTextTest, TheSquaredBlockStartsTextsOnlyWithinItsHeight)
{
    struct FCase
    {
        int32_t BlockHeight;
        size_t Texts;
    };
    for (const FCase& Case : {FCase{15, 1}, FCase{60, 2}})
    {
        SCOPED_TRACE(Case.BlockHeight);
        auto* Item = New<UHudItemToDisplay_SquaredText>();
        Item->SetPosition(FVector(100, 0, 0));
        Item->BlockHeight = Case.BlockHeight;
        const FColor Colours[] = {FColor(255, 0, 0, 255), FColor(0, 255, 0, 255)};
        for (const FColor& Colour : Colours)
        {
            auto* Text = New<UHudText2DElement>();
            Text->Text = u"ab";
            Text->NormalColour = Colour;
            Text->SetDirection(FVector(1, 0, 0));
            Item->AddText(Text);
        }
        Item->DrawTexts(Hud);
        // Neighbouring vertices of the same colour are counted once, so the two texts, red then
        // green, leave one entry each however many vertices their glyphs take.
        std::vector<FColor> Seen;
        for (const FCanvasVertex& Vertex : OfKind(Drawn(), PrimTriangleList))
            if (Seen.empty() || !(Seen.back() == Vertex.Color))
                Seen.push_back(Vertex.Color);
        EXPECT_EQ(Seen.size(), Case.Texts);
        EXPECT_EQ(Seen[0], Glyph(Colours[0]));
    }
}

class HudTextBitmapTest : public HudTextTest
{
protected:
    void SetUp() override
    {
        HudTextTest::SetUp();
        Target = New<UTextBitmap>();
        Target->USize = 128;
        Target->VSize = 32;
        Bitmap = New<UHudZoneInTextBitmap>();
        Bitmap->TargetTexture = Target;
        Bitmap->Text = u"ab";
    }
    // Leaves out the calls that come with each draw, so that the ones framing a render keep fixed
    // positions that a test can index.
    std::vector<std::u16string> Calls() const
    {
        std::vector<std::u16string> Result;
        for (const FRenderCall& Call : Interface->GetCalls())
            if (Str(Call.Name) != u"SetDynamicStream" && Str(Call.Name) != u"DrawPrimitive" &&
                Str(Call.Name) != u"SetMaterial" && Str(Call.Name) != u"SetVertexStreams" &&
                Str(Call.Name) != u"SetTransform")
                Result.push_back(Str(Call.Name) + u" " + Str(Call.Args));
        return Result;
    }
    UTextBitmap* Target = nullptr;
    UHudZoneInTextBitmap* Bitmap = nullptr;
};

TEST_F(HudTextBitmapTest, AnUnchangedBitmapDrawsNothing)
{
    Bitmap->Dirty = 0;
    Bitmap->RenderToTexture(Hud);
    EXPECT_TRUE(Interface->GetCalls().Num() == 0);
}

TEST_F(HudTextBitmapTest, RenderingDrawsIntoTheClampedAreaAndRestoresTheCanvas)
{
    struct FCase
    {
        const char* Name;
        int32_t X, Width, Height;
        std::u16string Viewport;
    };
    // The texture is 128 by 32. A width or height of 0 takes what is left of the texture. X 200 is
    // clamped to 128, which leaves 0 columns, and a width of 60 from X 100 is cut to 128 - 100 =
    // 28.
    const std::vector<FCase> Cases = {
        {"whole texture", 0, 0, 0, u"SetViewport 0 0 128 32"},
        {"corner beyond the width", 200, 10, 10, u"SetViewport 128 0 0 10"},
        {"wider than the rest", 100, 60, 5, u"SetViewport 100 0 28 5"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Rendering clears Dirty, so it has to be set again for each case, or the later ones would
        // draw nothing.
        Bitmap->Dirty = 1;
        Bitmap->AreaX = Case.X;
        Bitmap->AreaWidth = Case.Width;
        Bitmap->AreaHeight = Case.Height;
        // A mode set by hand gives the check after rendering a value that must come back;
        // forgetting the calls next keeps this one out of Seen.
        Interface->SetRenderMode(5);
        Interface->ForgetCalls();
        Bitmap->RenderToTexture(Hud);
        const std::vector<std::u16string> Seen = Calls();
        ASSERT_GE(Seen.size(), 6u);
        EXPECT_EQ(Seen[0], u"SetRenderMode 17");
        EXPECT_EQ(Seen[1], u"Begin ");
        EXPECT_EQ(Seen[3], Case.Viewport);
        EXPECT_EQ(Seen[4].substr(0, 16), u"Clear 1 00FFFFFF");
        EXPECT_NE(std::find(Seen.begin(), Seen.end(), u"End "), Seen.end());
        EXPECT_EQ(Interface->RenderMode, 5);
        EXPECT_EQ(Bitmap->Dirty, 0);
        EXPECT_EQ(Canvas->SizeX, 640);
        EXPECT_EQ(Canvas->ClipHeight, 480.0f);
    }
}

TEST_F(HudTextBitmapTest, RightAlignedTextEndsAtTheAreasEdge)
{
    Bitmap->AreaWidth = 128;
    Bitmap->AreaHeight = 32;
    // Two glyphs of 10 pixels that end at 128 start near 108. Left-aligned text would reach only
    // about 20 and fail the check.
    Bitmap->HorizontalAlignment = 2;
    Bitmap->RenderToTexture(Hud);
    const std::vector<FCanvasVertex> Glyphs = OfKind(Drawn(), PrimTriangleList);
    ASSERT_FALSE(Glyphs.empty());
    float Right = 0.0f;
    for (const FCanvasVertex& Vertex : Glyphs)
        Right = std::max(Right, Vertex.X);
    EXPECT_NEAR(Right, 128.0f, 1.0f);
}

TEST_F(HudTextBitmapTest, CountLinesCountsTheCanvasWrappedLines)
{
    // The canvas's wrapping ends a line at the bar and adds an empty one for it.
    Bitmap->Text = u"abc|de";
    Bitmap->AreaWidth = 1000;
    EXPECT_EQ(Bitmap->CountLines(Hud), 3);
    Bitmap->Text = u"abc de";
    Bitmap->AreaWidth = 35; // too narrow for both words
    // At 10 pixels a letter, "abc" takes 30 and fits into 35, while "abc de" would need 60, so the
    // second word goes to a line of its own.
    EXPECT_EQ(Bitmap->CountLines(Hud), 2);
}
} // namespace

namespace
{
TEST_F(HudTextBitmapTest, ABitmapRoundTripsWithItsColourAsRedGreenBlueAlpha)
{
    Bitmap->TextColour = FColor(10, 20, 30, 40);
    Bitmap->AreaX = 3;
    Bitmap->AreaHeight = 9;
    Bitmap->FontSize = 1;
    Bitmap->VerticalAlignment = 4;
    Bitmap->Dirty = 0;
    const TArray<uint8_t> Bytes = Save(Bitmap);
    int32_t Error = 0;
    auto* Loaded = static_cast<UHudZoneInTextBitmap*>(Load(Bytes, UHudZoneInTextBitmap::StaticClass(), Error));
    ASSERT_EQ(Error, 0);
    // The texture comes back as the same pointer because Save and Load share one reference table.
    EXPECT_EQ(Loaded->TargetTexture, Target);
    EXPECT_EQ(Str(Loaded->Text), u"ab");
    EXPECT_EQ(Loaded->TextColour, FColor(10, 20, 30, 40));
    EXPECT_EQ(Loaded->AreaX, 3);
    EXPECT_EQ(Loaded->AreaHeight, 9);
    EXPECT_EQ(Loaded->FontSize, 1);
    EXPECT_EQ(Loaded->VerticalAlignment, 4);
    EXPECT_EQ(Loaded->Dirty, 0);
    // The four colour bytes come before the area, the font and alignments and Dirty.
    const int32_t ColourAt = Bytes.Num() - 4 * 4 - 3 * 4 - 4 - 4;
    // The position is counted back from the end: 16 bytes of area, 12 of font size and alignments,
    // 4 of Dirty and the 4 colour bytes themselves, 36 in all. Counting this way does not depend
    // on how long the text saved before them is.
    EXPECT_EQ(Bytes[ColourAt], 10);
    EXPECT_EQ(Bytes[ColourAt + 1], 20);
    EXPECT_EQ(Bytes[ColourAt + 2], 30);
    EXPECT_EQ(Bytes[ColourAt + 3], 40);
}
} // namespace
