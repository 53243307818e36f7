// The canvas: its state, tiles and natives, and the layout of its text.

#include "RenderBaseTestSupport.h"

#include "core/Memory.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/input/Interactions.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/PackageSave.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/CanvasNatives.h"
#include "render_base/canvas/Font.h"
#include "render_base/canvas/TextMath.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/Texture.h"

#include <cstring>
#include <string>

namespace
{
struct FTile
{
    float X0, Y0, X1, Y1;
    float U0, V0;
    FColor Color;
    UMaterial* Material;
};

class CanvasTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Viewport = MakeViewport(640, 480);
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        Canvas = Cast<UCanvas>(Viewport->Canvas);
        ASSERT_NE(Canvas, nullptr);
        Canvas->Refresh();
        Interface = &Device->Recorder;
        Font = MakeFont(u"ab cdefgh&_W\\", 10, 12, 2);
        Canvas->Font = Font;
    }

    // The tiles drawn so far (each six vertices of a triangle list), after a flush.
    std::vector<FTile> Tiles()
    {
        Canvas->Batch->Flush();
        std::vector<FTile> Result;
        for (const FRecordedDraw& Draw : Interface->GetDraws())
        {
            if (Draw.Kind != PrimTriangleList)
                continue;
            std::vector<FCanvasVertex> V(size_t(Draw.Vertices.Num()) / sizeof(FCanvasVertex));
            std::memcpy(V.data(), Draw.Vertices.GetData(), V.size() * sizeof(FCanvasVertex));
            for (size_t I = 0; I + 5 < V.size(); I += 6)
                Result.push_back({V[I].X, V[I].Y, V[I + 2].X, V[I + 2].Y, V[I].U, V[I].V, V[I].Color, Draw.Material});
        }
        return Result;
    }
    void Forget()
    {
        Canvas->Batch->Flush();
        Interface->ForgetCalls();
    }

    UTestViewport* Viewport = nullptr;
    UCanvas* Canvas = nullptr;
    FRecordingRenderInterface* Interface = nullptr;
    UFont* Font = nullptr;
};

std::vector<std::pair<float, float>> Corners(const std::vector<FTile>& Tiles)
{
    std::vector<std::pair<float, float>> Result;
    for (const FTile& Tile : Tiles)
        Result.push_back({Tile.X0, Tile.Y0});
    return Result;
}
} // namespace

TEST_F(CanvasTest, ColourNativesTreatAlphaTheirOwnWay)
{
    struct FCase
    {
        uint8_t Bytes[4];
        bool AlphaGiven;
        uint8_t DrawAlpha;
        uint8_t MadeAlpha;
    };
    const FCase Cases[] = {
        {{10, 20, 30, 0}, false, 255, 0},
        {{10, 20, 30, 0}, true, 255, 0},
        {{10, 20, 30, 128}, true, 128, 128},
    };
    for (const FCase& Case : Cases)
    {
        uint8_t Block[4];
        std::memcpy(Block, Case.Bytes, 4);
        uint32_t Bits = Case.AlphaGiven ? 0 : 0x8;
        UCanvasNatives::execSetDrawColor(Canvas, Block, nullptr, &Bits);
        EXPECT_EQ(Canvas->DrawColor, FColor(10, 20, 30, Case.DrawAlpha));
        std::memcpy(Block, Case.Bytes, 4);
        Bits = Case.AlphaGiven ? 0 : 0x8;
        FColor Made;
        UCanvasNatives::execMakeColor(Canvas, Block, &Made, &Bits);
        EXPECT_EQ(Made, FColor(10, 20, 30, Case.MadeAlpha));
    }
}

TEST_F(CanvasTest, StyleZeroMovesTilesButNotText)
{
    Canvas->Style = 0;
    Canvas->DrawTextChecked(u"ab", true);
    EXPECT_FLOAT_EQ(Canvas->PenY, 0.0f);
    Canvas->DrawTile(MakeTexture(8, 8), 40, 10, 0, 0, 8, 8);
    EXPECT_FLOAT_EQ(Canvas->PenX, 40.0f);
    EXPECT_TRUE(Tiles().empty());

    // With a style, text with the line break omitted moves the pen to the next line.
    Canvas->Style = 1;
    Canvas->PenX = 5.0f;
    struct
    {
        FString Text;
        int32_t CR;
    } Block{FString(u"ab"), 0};
    uint32_t Bits = 0x2; // CR omitted
    UCanvasNatives::execDrawText(Canvas, &Block, nullptr, &Bits);
    EXPECT_FLOAT_EQ(Canvas->PenX, 0.0f);
    // The vertical reference scale 480 * 0.0020833333 falls just short of 1:
    // a 12-pixel line is 11 high. The block moves the pen down one line, the
    // line break once more.
    EXPECT_FLOAT_EQ(Canvas->PenY, 22.0f);
    EXPECT_EQ(Tiles().size(), 2u);
}

TEST_F(CanvasTest, StrLenMeasuresAtTheReferenceScale)
{
    Canvas->PenX = 3.7f;
    Canvas->PenY = 8.2f;
    float XL = -1.0f, YL = -1.0f;
    struct
    {
        FString Text;
        float* XL;
        float* YL;
    } Block{FString(u"abc"), &XL, &YL};
    UCanvasNatives::execStrLen(Canvas, &Block, nullptr, nullptr);
    EXPECT_FLOAT_EQ(XL, 36.0f); // kerning after every character
    EXPECT_FLOAT_EQ(YL, 11.0f); // 12 * (480 * 0.0020833333), truncated
    EXPECT_FLOAT_EQ(Canvas->PenX, 3.0f);
    EXPECT_FLOAT_EQ(Canvas->PenY, 8.0f);
    EXPECT_TRUE(Tiles().empty());

    // Without a font: a warning and 0 by 0, not a crash.
    Canvas->Font = nullptr;
    XL = YL = -1.0f;
    UCanvasNatives::execStrLen(Canvas, &Block, nullptr, nullptr);
    EXPECT_FLOAT_EQ(XL, 0.0f);
    EXPECT_FLOAT_EQ(YL, 0.0f);
    EXPECT_TRUE(Log.Contains(u"No font"));
    // The other natives warn in their own words.
    Log.Lines.clear();
    Canvas->DrawTextChecked(u"x", true);
    EXPECT_TRUE(Log.Contains(u"DrawText: No font"));
    EXPECT_FALSE(Canvas->TextSize(u"x", XL, YL));
    EXPECT_TRUE(Log.Contains(u"TextSize: No font"));
}

TEST_F(CanvasTest, ClippedTilesAreCutToTheClipExtent)
{
    UTexture* Texture = MakeTexture(256, 256);
    Canvas->PenX = -10.0f;
    Canvas->DrawTileClipped(Texture, 40, 20, 8, 0, 80, 40);
    std::vector<FTile> Drawn = Tiles();
    ASSERT_EQ(Drawn.size(), 1u);
    EXPECT_FLOAT_EQ(Drawn[0].X0, 0.0f);
    EXPECT_FLOAT_EQ(Drawn[0].X1, 30.0f);
    EXPECT_FLOAT_EQ(Drawn[0].U0, 28.0f / 256.0f); // U + 20
    EXPECT_FLOAT_EQ(Canvas->PenX, 30.0f);

    // A tile wholly outside draws nothing and never moves the pen back.
    struct FCase
    {
        float PenX, PenY, XL, YL;
        float PenAfter;
    };
    const FCase Outside[] = {
        {700, 10, 40, 20, 700}, // right of the clip extent
        {10, -50, 40, 20, 50},  // above it: the pen moves on by the width
        {-90, 10, 40, 20, 0},   // left of it
    };
    for (const FCase& Case : Outside)
    {
        Forget();
        Canvas->PenX = Case.PenX;
        Canvas->PenY = Case.PenY;
        Canvas->DrawTileClipped(Texture, Case.XL, Case.YL, 0, 0, 16, 16);
        EXPECT_TRUE(Tiles().empty()) << Case.PenX << " " << Case.PenY;
        EXPECT_FLOAT_EQ(Canvas->PenX, Case.PenAfter) << Case.PenX << " " << Case.PenY;
    }
    Log.Lines.clear();
    Canvas->DrawTileClipped(nullptr, 4, 4, 0, 0, 1, 1);
    EXPECT_TRUE(Log.Contains(u"DrawTileClipped: Missing Material"));
}

TEST_F(CanvasTest, NineSliceTilesKeepTheirCorners)
{
    UTexture* Frame = MakeTexture(64, 64);
    Canvas->DrawTileStretchedScreenPercentUV(Frame, 0.1f, 0.1f, 0.5f, 0.5f, 0, 0, 32, 32);
    // 320 by 240 from a 32 by 32 frame: two edges each way, a centre, four corners.
    EXPECT_EQ(Tiles().size(), 9u);
    EXPECT_FLOAT_EQ(Canvas->PenX, 64.0f);
    Forget();
    // Narrower than the frame: no horizontal edges, corners half as wide.
    Canvas->DrawTileStretchedScreenPercentUV(Frame, 0.0f, 0.0f, 0.025f, 0.5f, 0, 0, 32, 32);
    const std::vector<FTile> Narrow = Tiles();
    ASSERT_EQ(Narrow.size(), 6u);
    EXPECT_FLOAT_EQ(Narrow[2].X1 - Narrow[2].X0, 8.0f);
}

TEST_F(CanvasTest, StylesWrapTexturesThroughOneSharedBlend)
{
    UTexture* Texture = MakeTexture(16, 16);
    Canvas->Style = 3;
    Forget();
    Canvas->DrawTile(Texture, 10, 10, 0, 0, 16, 16);
    Canvas->DrawTile(Texture, 10, 10, 0, 0, 16, 16);
    const std::vector<FTile> Drawn = Tiles();
    ASSERT_EQ(Drawn.size(), 2u);
    auto* Wrapper = Cast<UFinalBlend>(GetCanvasStyleWrapper());
    ASSERT_NE(Wrapper, nullptr);
    EXPECT_EQ(Drawn[0].Material, Wrapper);
    EXPECT_EQ(Interface->CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(Wrapper->Material, Texture);
    EXPECT_EQ(Wrapper->FrameBlendMode, 4);
    EXPECT_EQ(Wrapper->BlendFlags & 0x4u, 0u);
    struct FRow
    {
        uint8_t Style, Mode, AlphaReference;
        bool Bit2;
    };
    for (const FRow Row : {FRow{2, 0, 127, true}, FRow{5, 2, 0, true}, FRow{6, 6, 0, true}, FRow{7, 5, 0, false}})
    {
        Canvas->Style = Row.Style;
        EXPECT_EQ(Canvas->GetStyleMaterial(Texture), Wrapper);
        EXPECT_EQ(Wrapper->FrameBlendMode, Row.Mode);
        EXPECT_EQ((Wrapper->BlendFlags & 0x4u) != 0, Row.Bit2);
        EXPECT_EQ(Wrapper->AlphaReference, Row.AlphaReference);
    }
    // A material that is no texture, or style 255, is never wrapped.
    UConstantColor* Constant =
        Cast<UConstantColor>(UObject::MakeObject(UConstantColor::StaticClass(), GetTransientPackage(), FName(), 0));
    EXPECT_EQ(Canvas->GetStyleMaterial(Constant), Constant);
    Canvas->Style = 255;
    EXPECT_EQ(Canvas->GetStyleMaterial(Texture), Texture);
}

TEST_F(CanvasTest, StockFontsFallBackToTheDefaultFont)
{
    EXPECT_TRUE(Log.Contains(u"Could not load stock Tiny font"));
    EXPECT_EQ(Canvas->TinyFont, nullptr);
    UPackage* GuiFonts = FindOrMakePackage(nullptr, FName(u"GUIFont"));
    UFont* Fallback = MakeFont(u"a", 4, 4, 0, GuiFonts, u"GUIDefaultFont");
    Canvas->TinyFontName = FName(u"NoSuchFont");
    Canvas->Init(Viewport);
    EXPECT_EQ(Canvas->TinyFont, Fallback);
    EXPECT_EQ(Canvas->MenuFont, Fallback);
}

// ---------------------------------------------------------------------------
// Text layout.

TEST_F(CanvasTest, WrappingBreaksAtSpacesAndLineFeeds)
{
    int32_t XL = 0, YL = 0;
    Canvas->ClipWidth = 50.0f;
    // Each glyph advances 12 (10 and a kerning of 2).
    Canvas->WrapAndDrawText(true, XL, YL, Font, 1.0f, 1.0f, false, u"ab cd ef\ngh");
    EXPECT_EQ(Corners(Tiles()), (std::vector<std::pair<float, float>>{
                                    {0, 0}, {12, 0}, {0, 12}, {12, 12}, {0, 24}, {12, 24}, {0, 36}, {12, 36}}));
    EXPECT_EQ(XL, 24);
    EXPECT_EQ(YL, 48);
    EXPECT_FLOAT_EQ(Canvas->PenY, 48.0f);
    EXPECT_FLOAT_EQ(Canvas->PenX, 0.0f);

    // An empty line between two line feeds is a line of the font's height.
    Forget();
    Canvas->PenY = 0.0f;
    Canvas->WrapAndDrawText(true, XL, YL, Font, 1.0f, 1.0f, false, u"ab\n\ncd\n");
    EXPECT_EQ(Corners(Tiles()), (std::vector<std::pair<float, float>>{{0, 0}, {12, 0}, {0, 24}, {12, 24}}));
    EXPECT_EQ(YL, 36);

    // A word wider than the clip extent is cut where it stops fitting.
    Forget();
    Canvas->PenY = 0.0f;
    Canvas->WrapAndDrawText(false, XL, YL, Font, 1.0f, 1.0f, false, u"abcdefgh");
    EXPECT_EQ(YL, 24);
    EXPECT_EQ(XL, 48);
    // A character wider than the extent ends the block.
    Canvas->ClipWidth = 5.0f;
    Canvas->WrapAndDrawText(false, XL, YL, Font, 1.0f, 1.0f, false, u"ab");
    EXPECT_EQ(YL, 0);
    // A negative extent leaves everything untouched.
    Canvas->ClipWidth = -1.0f;
    XL = YL = 77;
    Canvas->WrapAndDrawText(false, XL, YL, Font, 1.0f, 1.0f, false, u"ab");
    EXPECT_EQ(XL, 77);
}

TEST_F(CanvasTest, MeasuringAddsKerningBetweenCharactersOnly)
{
    int32_t XL = 0, YL = 0;
    Canvas->MeasureLine(u"a", Font, 1.0f, 1.0f, XL, YL);
    EXPECT_EQ(XL, 10);
    Canvas->MeasureLine(u"ab", Font, 2.0f, 0.5f, XL, YL);
    EXPECT_EQ(XL, 24 + 20);
    EXPECT_EQ(YL, 6);
    Canvas->WrapAndDrawText(false, XL, YL, Font, 1.0f, 1.0f, false, u"a");
    EXPECT_EQ(XL, 12);
}

TEST_F(CanvasTest, TextSplitsIntoLinesAtTheBreakCharacter)
{
    struct FCase
    {
        const char16_t* Text;
        float Width;
        std::vector<std::u16string> Lines;
    };
    const FCase Cases[] = {
        {u"ab|cd", 100, {u"ab", u"", u"cd"}},
        {u"|ab", 100, {u"", u"ab"}},
        {u"ab cd ef", 40, {u"ab", u"cd", u"ef"}},
        {u"abcdefgh", 40, {u"abc", u"def", u"gh"}},
    };
    for (const FCase& Case : Cases)
    {
        TArray<FString> Lines;
        Canvas->WrapTextToLines(Case.Text, Lines, Case.Width, Font, u'|');
        std::vector<std::u16string> Got;
        for (const FString& Line : Lines)
            Got.push_back(Str(Line));
        EXPECT_EQ(Got, Case.Lines) << std::string(Case.Text, Case.Text + 0);
    }
    // A piece of a longer text wraps, measures and draws only its own
    // characters, and the line pieces are the lines the copies hold.
    const FTextView Whole(u"ab cd ef|gh");
    for (const FTextView Piece : {FTextView(Whole.substr(0, 5)), Whole})
    {
        TArray<FString> Copies;
        TArray<FTextView> Pieces;
        Canvas->WrapTextToLines(Piece, Copies, 40, Font, u'|');
        Canvas->WrapTextToLineViews(Piece, Pieces, 40, Font, u'|');
        ASSERT_EQ(Copies.Num(), Pieces.Num());
        for (int32_t I = 0; I < Copies.Num(); ++I)
        {
            EXPECT_EQ(Str(Copies[I]), std::u16string(Pieces[I]));
            EXPECT_TRUE(Pieces[I].empty() || (Pieces[I].data() >= Piece.data() &&
                                               Pieces[I].data() + Pieces[I].size() <= Piece.data() + Piece.size()));
        }
    }
    int32_t PieceXL = 0, PieceYL = 0, PlainXL = 0, PlainYL = 0;
    Canvas->MeasureLine(Whole.substr(0, 2), Font, 1.0f, 1.0f, PieceXL, PieceYL);
    Canvas->MeasureLine(u"ab", Font, 1.0f, 1.0f, PlainXL, PlainYL);
    EXPECT_EQ(PieceXL, PlainXL);
    EXPECT_EQ(PieceYL, PlainYL);

    // The native: the break text defaults to "|".
    TArray<FString> Lines;
    struct
    {
        FString Text;
        TArray<FString>* Lines;
        float Width;
        FString Break;
    } Block{FString(u"a|b"), &Lines, 100.0f, FString()};
    uint32_t Bits = 0x8;
    UCanvasNatives::execWrapStringToArray(Canvas, &Block, nullptr, &Bits);
    EXPECT_EQ(Lines.Num(), 3);
}

TEST_F(CanvasTest, KeyEscapesNeedTheCurrentViewportsInput)
{
    const char16_t* Plain = u"press \\j now";
    // Without an input nothing expands: the text itself comes back, not a copy.
    EXPECT_EQ(Canvas->ExpandKeyEscapes(Plain).data(), Plain);
    UGameEngine* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    Engine->Client = Client;
    Client->CurrentViewport = Viewport;
    GEngine = Engine;
    EXPECT_EQ(std::u16string(Canvas->ExpandKeyEscapes(u"press \\j now")), u"press [J] now");
    EXPECT_EQ(std::u16string(Canvas->ExpandKeyEscapes(u"icon \\Z5 end\\")), u"icon \\5 end");
    EXPECT_EQ(std::u16string(Canvas->ExpandKeyEscapes(u"plain")), u"plain");
    // Only the view's characters count (no terminator after "\\j"), and an
    // answer expanded again stays readable while the next one is built.
    const FTextView Piece = FTextView(u"\\j\\j").substr(0, 2);
    const FTextView First = Canvas->ExpandKeyEscapes(Piece);
    EXPECT_EQ(std::u16string(First), u"[J]");
    const std::u16string Once(Canvas->ExpandKeyEscapes(u"x \\Z5 \\j"));
    EXPECT_EQ(Once, u"x \\5 [J]");
    const std::u16string Again(Canvas->ExpandKeyEscapes(Canvas->ExpandKeyEscapes(u"x \\Z5 \\j")));
    EXPECT_EQ(Again, std::u16string(Canvas->ExpandKeyEscapes(Once.c_str())));
    GEngine = nullptr;
}

TEST_F(CanvasTest, TextLinesHalveTheirColourAndGreyTheirIcons)
{
    Canvas->BoldFont = Font; // glyph codes of icons are beyond this font: glyph 0 is drawn
    Canvas->DrawTextLine(u"a\\qb\\1", 100, 50, 1.0f, 0.0f, 0.0f, Font, 1.0f, FColor(200, 100, 50, 128));
    const std::vector<FTile> Drawn = Tiles();
    // a, b and the icon: the backslash before q is dropped and q has no glyph.
    ASSERT_EQ(Drawn.size(), 3u);
    EXPECT_EQ(Drawn[0].Color, FColor(100, 50, 25, 128));
    EXPECT_FLOAT_EQ(Drawn[1].X0, 112.0f);
    EXPECT_EQ(Drawn[2].Color, FColor(128, 128, 128, 128));
    EXPECT_FLOAT_EQ(Drawn[2].U0, 0.0f); // glyph 0's cell
}

TEST_F(CanvasTest, JustifiedTextCentresInItsBox)
{
    Canvas->BoldFont = Font;
    Canvas->DrawJustifiedText(1, 100, 100, 200, 140, u"ab");
    // 22 wide: centred at 50 - 11 = 39 in the box; 12 high: 20 - 6 = 14 down.
    std::vector<FTile> Drawn = Tiles();
    ASSERT_EQ(Drawn.size(), 2u);
    EXPECT_FLOAT_EQ(Drawn[0].X0, 139.0f);
    EXPECT_FLOAT_EQ(Drawn[0].Y0, 114.0f);
    // The origin and clip extent are back.
    EXPECT_FLOAT_EQ(Canvas->OriginX, 0.0f);
    EXPECT_FLOAT_EQ(Canvas->ClipWidth, 640.0f);

    // Wider than the box: from its left edge.
    Forget();
    Canvas->DrawJustifiedText(1, 100, 100, 110, 140, u"abcdef");
    EXPECT_FLOAT_EQ(Tiles()[0].X0, 100.0f);
    // Justification 11 draws icon escapes; 1 draws the backslash as a glyph.
    Forget();
    Canvas->DrawJustifiedText(11, 0, 0, 200, 40, u"a\\1");
    EXPECT_EQ(Tiles().size(), 2u);
    Forget();
    Canvas->DrawJustifiedText(1, 0, 0, 200, 40, u"a\\1");
    EXPECT_EQ(Tiles().size(), 2u); // "a" and "\" ("1" has no glyph)
}

TEST_F(CanvasTest, HudTextsAndTextBoxesLayOutTheirLines)
{
    FHudTextItem Item;
    Item.Text = u"ab|cd"; // three lines: "ab", an empty one, "cd"
    Item.X = 100;
    Item.Y = 200;
    Item.VAlign = 4;
    Item.WrapWidth = 400;
    Item.Font = Font;
    Item.Color = FColor(255, 255, 255, 255);
    const FVector Answer = Canvas->DrawHudText(Item);
    EXPECT_FLOAT_EQ(Answer.Y, 200.0f - 3 * 12.0f);
    EXPECT_FLOAT_EQ(Answer.Z, 24.0f);
    Canvas->PenX = Canvas->PenY = 0.0f;

    // A box one line high ends its first line with "..." when more follows.
    Forget();
    UFont* Dotted = MakeFont(u"abcdefgh .", 10, 12, 0);
    Canvas->DrawTextBox(u"ab cd ef gh", 0, Dotted, 0, 0, 1, 0, 0, 5, 50, FColor(255, 255, 255), 0);
    const std::vector<FTile> Drawn = Tiles();
    ASSERT_GE(Drawn.size(), 5u);
    EXPECT_EQ(Drawn.size(), 2u + 1u + 2u + 3u); // "ab cd..."
}

// ---------------------------------------------------------------------------
// Fonts written by our own code.

TEST_F(CanvasTest, FontPackagesDrawWrappedMultiLineText)
{
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    GSystem->SystemPaths.AddItem(FString(u"*.utx"));
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"TestFonts"));
    UFont* Written = MakeFont(u"ab cdefgh", 10, 12, 2, Package, u"Body");
    ASSERT_EQ(SavePackageFile(Package, nullptr, OF_Public, u"TestFonts.utx", GWarningOutput), 1);
    DetachLoaders(Package, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    (void)Written;

    UFont* Loaded =
        Cast<UFont>(UObject::LoadObjectByPath(UFont::StaticClass(), nullptr, u"TestFonts.Body", nullptr, 0));
    ASSERT_NE(Loaded, nullptr);
    ASSERT_EQ(Loaded->Glyphs.Num(), 9);
    ASSERT_EQ(Loaded->Pages.Num(), 1);
    EXPECT_NE(Loaded->Pages[0], nullptr);
    EXPECT_EQ(Loaded->Kerning, 2);
    EXPECT_EQ(Loaded->RemapEnabled, 1);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'c', Loaded), 3);

    // Script draws "ab cd ef" then a line feed and "gh" into a 640 by 480
    // canvas clipped to 50 pixels (text scale 50 / 640 would shrink it, so the
    // clip is set after the scale is chosen: the layout at scale 1).
    Canvas->Font = Loaded;
    Canvas->OriginX = 20.0f;
    Canvas->OriginY = 30.0f;
    Canvas->ClipWidth = 50.0f;
    int32_t XL = 0, YL = 0;
    Canvas->WrapAndDrawText(true, XL, YL, Loaded, 1.0f, 1.0f, false, u"ab cd ef\ngh");
    EXPECT_EQ(Corners(Tiles()), (std::vector<std::pair<float, float>>{
                                    {20, 30}, {32, 30}, {20, 42}, {32, 42}, {20, 54}, {32, 54}, {20, 66}, {32, 66}}));

    // The whole native path at the reference scale: two lines of "ab".
    Forget();
    Canvas->ClipWidth = 640.0f;
    Canvas->PenX = Canvas->PenY = 0.0f;
    Canvas->DrawTextChecked(u"ab\nab", true);
    // Lines of 11 at the reference scale (see StyleZeroMovesTilesButNotText).
    EXPECT_EQ(Corners(Tiles()), (std::vector<std::pair<float, float>>{{20, 30}, {32, 30}, {20, 41}, {32, 41}}));
    // The pen: past the block, then the line break adds the block's height.
    EXPECT_FLOAT_EQ(Canvas->PenY, 44.0f);
    GSystem = nullptr;
}

// The console's typing line drawn over the frame through the canvas: the
// background and top line tiles across the clip width, then the text.
TEST_F(CanvasTest, TheConsoleDrawsItsTypingLineThroughTheCanvas)
{
    auto* Console =
        static_cast<UConsole*>(UObject::MakeObject(UConsole::StaticClass(), GetTransientPackage(), FName(), 0));
    auto* Master = static_cast<UInteractionMaster*>(
        UObject::MakeObject(UInteractionMaster::StaticClass(), GetTransientPackage(), FName(), 0));
    Master->SharedInteractions.AddItem(Console);
    Console->OwningMaster = Master;
    Console->TypingBackground = MakeTexture(32, 32);
    Console->TypingTopLine = MakeTexture(32, 32);
    Canvas->SmallFont = Font; // the second stock font
    Canvas->Font = nullptr;
    Forget();

    // Closed: nothing drawn.
    Master->DispatchPostRender(Canvas);
    EXPECT_TRUE(Tiles().empty());

    Console->SetTyping(true);
    Console->TypingLine = u"ab";
    Master->DispatchPostRender(Canvas);
    const std::vector<FTile> Drawn = Tiles();
    ASSERT_GE(Drawn.size(), 3u);
    // "(>ab_" is 11 pixels high at the reference scale.
    EXPECT_FLOAT_EQ(Drawn[0].Y0, 480.0f - 22.0f - 11.0f);
    EXPECT_FLOAT_EQ(Drawn[0].Y1, 480.0f - 22.0f - 11.0f + 17.0f);
    EXPECT_FLOAT_EQ(Drawn[0].X0, 0.0f);
    EXPECT_FLOAT_EQ(Drawn[0].X1, 640.0f);
    EXPECT_FLOAT_EQ(Drawn[1].Y0, 480.0f - 24.0f - 11.0f);
    EXPECT_FLOAT_EQ(Drawn[1].Y1, 480.0f - 24.0f - 11.0f + 2.0f);
    EXPECT_EQ(Drawn[1].Color, FColor(0, 128, 0, 255));
    for (size_t I = 2; I < Drawn.size(); ++I)
    {
        EXPECT_GE(Drawn[I].Y0, 480.0f - 19.0f - 11.0f - 1.0f);
        EXPECT_EQ(Drawn[I].Color, FColor(0, 128, 0, 255));
    }
    EXPECT_EQ(Canvas->Font, Font);
    EXPECT_EQ(Canvas->Style, 1);
    EXPECT_EQ(Canvas->CanvasFlags & CanvasFlag_CenterText, 0u);
}

// ---------------------------------------------------------------------------
// Text boxes and shrinking paragraphs: drawn from pieces of their text, they
// must draw what building each word and line as a string drew.

namespace
{
// The string-built forms, kept as the reference: every word and line a
// string of its own.
int32_t StringBuiltTextBox(UCanvas* Canvas, FTextView Text, int32_t MinLineHeight, UFont* UseFont, int32_t X,
                           int32_t Y, float DirX, float DirY, float DirZ, int32_t Bottom, int32_t Width, FColor Color,
                           int32_t Align)
{
    const int32_t LineH =
        std::max(UseFont->GlyphOrFirst(UFont::GlyphIndexForChar(u'G', UseFont)).VSize, MinLineHeight);
    auto WidthOf = [&](const FString& Part)
    {
        int32_t W = 0, H = 0;
        Canvas->WrapAndDrawText(false, W, H, UseFont, 1.0f, 1.0f, false, Part.CharsOrEmpty());
        return W;
    };
    const int32_t SpaceW = WidthOf(FString(u" "));
    auto DrawLine = [&](const FString& Line, int32_t LineY, bool Spread)
    {
        const int32_t LineWidth = WidthOf(Line);
        if (Align == 2)
            Canvas->DrawTextLine(Line.CharsOrEmpty(), PixelInt(float(X) - DirX * float(LineWidth)),
                                 PixelInt(float(LineY) - DirY * float(LineWidth)), DirX, DirY, DirZ, UseFont, 1.0f,
                                 Color);
        else if (Align == 1 && Spread)
            Canvas->DrawSpacedLine(UseFont, float(X), float(LineY), DirX, DirY, DirZ, 1.0f, float(Width),
                                   Line.CharsOrEmpty(), Color);
        else
            Canvas->DrawTextLine(Line.CharsOrEmpty(), X, LineY, DirX, DirY, DirZ, UseFont, 1.0f, Color);
    };
    auto Joined = [](const FString& Line, const FString& Word) { return Line.Len() == 0 ? Word : Line + u" " + Word; };
    FString Line, Word;
    int32_t CurrentY = Y;
    for (size_t I = 0; Text.At(I); ++I)
    {
        if (Bottom < CurrentY)
            return PixelInt(float(LineH) * Canvas->LineSpacing + float(CurrentY));
        const char16_t C = Text[I];
        const bool Separator = C == u'_' || C == u' ' || C == u'|';
        if (!Separator)
        {
            const char16_t One[2] = {C, 0};
            Word += One;
        }
        const bool Fits = int64_t(WidthOf(Line)) + SpaceW + WidthOf(Word) <= Width;
        if (Fits && C != u'|')
        {
            if (Separator)
            {
                Line = Joined(Line, Word);
                Word.Empty();
            }
            continue;
        }
        if (Fits)
        {
            Line = Joined(Line, Word);
            Word.Empty();
        }
        if (CurrentY + LineH > Bottom && Text.At(I + 1))
            Line += u"...";
        DrawLine(Line, CurrentY, true);
        if (Separator && !Fits)
        {
            Line = Word;
            Word.Empty();
        }
        else
            Line.Empty();
        CurrentY = PixelInt(float(CurrentY) + float(LineH) * Canvas->LineSpacing);
    }
    if (CurrentY <= Bottom)
        DrawLine(Joined(Line, Word), CurrentY, false);
    return PixelInt(float(LineH) * Canvas->LineSpacing + float(CurrentY));
}

int32_t StringBuiltParagraph(UCanvas* Canvas, FTextView Text, UFont* UseFont, int32_t X, int32_t Y, float DirX,
                             float DirY, float DirZ, float Scale, float ScaleStep, int32_t Width, FColor Color)
{
    const FFontGlyph& G = UseFont->GlyphOrFirst(UFont::GlyphIndexForChar(u'G', UseFont));
    const int32_t MaxChars = G.USize > 0 ? Width / G.USize : 0;
    float S = Scale;
    int32_t W = Width, LineX = X, LineY = Y, H = G.VSize, Count = 0;
    FString Line, Word;
    auto Finish = [&]()
    {
        if (Line.Len() + Word.Len() > MaxChars)
        {
            Canvas->DrawSpacedLine(UseFont, float(LineX), float(LineY), DirX, DirY, DirZ, S, float(W),
                                   Line.CharsOrEmpty(), Color);
            Line = Word;
            S -= ScaleStep;
            W = PixelInt(S * float(Width));
            LineX = X + (Width - W) / 2;
            LineY = AddPixels(LineY, H);
            ++Count;
            H = PixelInt(S * float(G.VSize));
        }
        else
            Line += Word;
        Word.Empty();
    };
    for (size_t I = 0; Text.At(I); ++I)
    {
        const char16_t One[2] = {Text[I], 0};
        Word += One;
        if (Text[I] == u' ')
            Finish();
    }
    if (Word.Len())
        Finish();
    Canvas->DrawTextLine(Line.CharsOrEmpty(), LineX, LineY, DirX, DirY, DirZ, UseFont, S, Color);
    return Count;
}

// The engine allocator's requests while it is installed.
class FCountingEngineAllocator final : public FMemoryAllocator
{
public:
    FCountingEngineAllocator() : Inner(GAllocator) { GAllocator = this; }
    ~FCountingEngineAllocator() { GAllocator = Inner; }
    void* Allocate(size_t Size, const char16_t* Tag) override
    {
        ++Count;
        return Inner->Allocate(Size, Tag);
    }
    void* Reallocate(void* Block, size_t NewSize, const char16_t* Tag) override
    {
        ++Count;
        return Inner->Reallocate(Block, NewSize, Tag);
    }
    void Deallocate(void* Block) override { Inner->Deallocate(Block); }
    void VerifyPoolsLocked() override { Inner->VerifyPoolsLocked(); }
    void VerifyPools() override { Inner->VerifyPools(); }
    void Startup() override {}
    void Shutdown() override {}
    void GetMemoryStats(FMemoryStats* Out) override { Inner->GetMemoryStats(Out); }
    FMemoryAllocator* Inner;
    int64_t Count = 0;
};

std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

bool SameTiles(const std::vector<FTile>& A, const std::vector<FTile>& B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I].X0 != B[I].X0 || A[I].Y0 != B[I].Y0 || A[I].X1 != B[I].X1 || A[I].Y1 != B[I].Y1 ||
            A[I].U0 != B[I].U0 || !(A[I].Color == B[I].Color))
            return false;
    return true;
}
} // namespace

TEST_F(CanvasTest, TextBoxesAndShrinkingParagraphsDrawWhatTheirStringBuiltFormsDrew)
{
    // Glyphs of unlike widths, so that a joint drawn as '_' instead of a
    // space, or a line cut one word early or late, moves the tiles.
    UFont* Varied = MakeFont(u"abcdefgh _|.G", 10, 12, 1);
    for (int32_t I = 0; I < Varied->Glyphs.Num(); ++I)
        Varied->Glyphs[I].USize = 4 + (I * 5) % 9;
    std::vector<std::u16string> Texts = {u"ab cd ef gh",     u"ab_cd__ef gh|abc", u"  lead_ing",  u"a|b||c",
                                         u"abcdefghabcdefgh abcdefgh", u"trail_ ", u"",          u"x",
                                         u"|", u"___", u"gg hh_gg hh_gg hh_gg hh_gg hh_gg hh_gg hh_gg hh"};
    // Texts of words, joints and breaks drawn at random (the same each run).
    uint32_t Seed = 12345;
    const char16_t Alphabet[] = u"abcdefgh  _|";
    for (int32_t N = 0; N < 10; ++N)
    {
        std::u16string Text;
        Seed = Seed * 1664525u + 1013904223u;
        const uint32_t Length = 5 + (Seed >> 24) % 40;
        for (uint32_t I = 0; I < Length; ++I)
        {
            Seed = Seed * 1664525u + 1013904223u;
            Text += Alphabet[(Seed >> 16) % 12];
        }
        Texts.push_back(Text);
    }
    const FColor Colour(200, 100, 50, 255);
    const float Directions[2][3] = {{1.0f, 0.0f, 0.0f}, {0.8f, 0.6f, 0.0f}};
    int32_t Compared = 0;
    for (const std::u16string& Text : Texts)
        for (const int32_t Width : {20, 45, 90, 400})
            for (const int32_t Bottom : {5, 40, 300})
                for (const int32_t Align : {0, 1, 2})
                {
                    const float* D = Directions[(Width + Align) % 2];
                    SCOPED_TRACE(testing::Message() << "box width " << Width << " bottom " << Bottom << " align "
                                                    << Align << " text " << Narrow(Text));
                    Forget();
                    Canvas->PenX = Canvas->PenY = 0.0f;
                    const int32_t Got = Canvas->DrawTextBox(Text.c_str(), Align * 7, Varied, 30, 20, D[0], D[1], D[2],
                                                            Bottom, Width, Colour, Align);
                    const std::vector<FTile> Drawn = Tiles();
                    const float PenY = Canvas->PenY;
                    Forget();
                    Canvas->PenX = Canvas->PenY = 0.0f;
                    const int32_t Expected = StringBuiltTextBox(Canvas, Text.c_str(), Align * 7, Varied, 30, 20, D[0],
                                                                D[1], D[2], Bottom, Width, Colour, Align);
                    EXPECT_EQ(Got, Expected);
                    EXPECT_TRUE(SameTiles(Drawn, Tiles()));
                    EXPECT_FLOAT_EQ(PenY, Canvas->PenY);
                    Compared += Drawn.empty() ? 0 : 1;
                }
    EXPECT_GT(Compared, 100);
    for (const std::u16string& Text : Texts)
        for (const int32_t Width : {30, 80, 200})
            for (const float Step : {0.0f, 0.1f})
            {
                SCOPED_TRACE(testing::Message() << "paragraph width " << Width << " step " << Step << " text "
                                                << Narrow(Text));
                Forget();
                const int32_t Got =
                    Canvas->DrawShrinkingParagraph(Text.c_str(), Varied, 10, 10, 1, 0, 0, 1.0f, Step, Width, Colour);
                const std::vector<FTile> Drawn = Tiles();
                Forget();
                const int32_t Expected =
                    StringBuiltParagraph(Canvas, Text.c_str(), Varied, 10, 10, 1, 0, 0, 1.0f, Step, Width, Colour);
                EXPECT_EQ(Got, Expected);
                EXPECT_TRUE(SameTiles(Drawn, Tiles()));
            }

    // Once the canvas has drawn a frame, neither asks the heap for anything.
    const char16_t* Box = u"ab_cd__ef gh|abc abcdefgh ab_cd ef";
    Canvas->DrawTextBox(Box, 0, Varied, 30, 20, 1, 0, 0, 300, 45, Colour, 1);
    Canvas->DrawShrinkingParagraph(Box, Varied, 10, 10, 1, 0, 0, 1.0f, 0.1f, 80, Colour);
    Forget();
    Canvas->DrawTextBox(Box, 0, Varied, 30, 20, 1, 0, 0, 300, 45, Colour, 1);
    Canvas->DrawShrinkingParagraph(Box, Varied, 10, 10, 1, 0, 0, 1.0f, 0.1f, 80, Colour);
    Forget();
    FCountingEngineAllocator Counting;
    Canvas->DrawTextBox(Box, 0, Varied, 30, 20, 1, 0, 0, 300, 45, Colour, 1);
    Canvas->DrawShrinkingParagraph(Box, Varied, 10, 10, 1, 0, 0, 1.0f, 0.1f, 80, Colour);
    EXPECT_EQ(Counting.Count, 0);
}
