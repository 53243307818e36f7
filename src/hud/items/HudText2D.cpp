/*
 * Draws item texts straight onto the HUD canvas. A painter is built from the HUD, turns an item's
 * point into two world points, the text's anchor and the end of its leader line, projects them and
 * hands the text to the canvas; lines are added through the canvas's batch. The camera matrices
 * are taken once at construction, so a painter must not outlive the camera position it was made
 * for.
 */
#include "hud/items/HudText2D.h"

#include "engine/LevelRecords.h"
#include "hud/items/HudMath.h"
#include "object/objects/Class.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/scene/SceneNode.h"

MG_IMPLEMENT_CLASS(UHudText2DElement)

UHudText2DElement::UHudText2DElement()
{
    Kind = HudKind_Text2D;
}

FVector UHudText2DElement::SetDirection(const FVector& NewDirection)
{
    Direction = NewDirection;
    // A very short vector is left unscaled, so a zero direction stays zero.
    Direction.NormalizeIfLong();
    return Direction;
}

UFont* HudFontForSize(UCanvas* Canvas, int32_t FontSize)
{
    if (!Canvas)
        return nullptr;
    // The canvas's three HUD fonts: small, medium and bold.
    if (FontSize == 1)
        return Canvas->SmallFont;
    if (FontSize == 2)
        return Canvas->BoldFont;
    return Canvas->MediumFont;
}

FHudTextPainter::FHudTextPainter(AHUD* Hud)
{
    UCanvas* HudCanvas = Hud ? Cast<UCanvas>(Hud->HudCanvas) : nullptr;
    // A canvas without a batch counts as no canvas, so IsReady covers the batch that Project and
    // DrawText use unchecked.
    Canvas = HudCanvas && HudCanvas->Batch ? HudCanvas : nullptr;
    View = Hud ? Hud->FrameView : nullptr;
    Camera = GetHudView().HudCameraMatrix;
    InverseCamera = Camera.Inverted();
}

bool FHudTextPainter::Project(const FVector& World, float& X, float& Y) const
{
    const FPlane Clip = FSceneView::ProjectPoint(World, *View);
    // W is set to 1 so that the translation part of ClipToCanvas applies in full.
    const FPlane Screen = Canvas->Batch->ClipToCanvas.TransformPlane(FPlane(Clip.X, Clip.Y, Clip.Z, 1.0f));
    X = Screen.X;
    Y = Screen.Y;
    return Screen.Z < 1.0f;
}

void FHudTextPainter::DrawItemText(UHudText2DElement& Text, const FMatrix& ItemMatrix)
{
    // With Offset (10, 0, 0) and an unturned item at (100, 0, 0), the point is (120, 0, 0).
    const FVector Point = TransformHudPoint(Text.Offset, HudTranslationMatrix(Text.Offset) * ItemMatrix);
    // Both offsets are added in camera space and the sums taken back to world space, so they keep
    // their direction on the screen as the camera turns. The line's end is measured from the
    // item's point, not from the anchor.
    const FVector InCamera = TransformHudPoint(Point, InverseCamera);
    const FVector Anchor = TransformHudPoint(InCamera + Text.TextOffset, Camera);
    const FVector LineEnd = TransformHudPoint(InCamera + Text.LineEndOffset, Camera);
    DrawText(Text, Anchor, LineEnd);
}

void FHudTextPainter::DrawText(UHudText2DElement& Text, const FVector& Anchor, const FVector& LineEnd)
{
    // This test has to precede Project, which reads the view and the batch without checking them.
    if (!Text.Shown || !IsReady())
        return;
    float X = 0.0f, Y = 0.0f;
    if (!Project(Anchor, X, Y))
        return;
    UFont* Font = HudFontForSize(Canvas, Text.FontSize);
    FColor Colour = Text.HighlightEnabled && Text.Highlighted ? Text.HighlightColour : Text.NormalColour;
    // The fraction is cut, not rounded: alpha 255 at opacity 0.5 gives 127.
    Colour.A = uint8_t(int32_t(float(Colour.A) * Text.Opacity));

    FHudTextItem Item;
    Item.Text = Text.Text;
    Item.X = int32_t(X);
    Item.Y = int32_t(Y);
    Item.HAlign = Text.Alignment;
    Item.VAlign = Text.VerticalAlignment;
    Item.Direction = Text.Direction;
    Item.WrapWidth = Text.WrapWidth;
    Item.Font = Font;
    Item.Scale = Text.TextScale;
    Item.Color = Colour;
    const FVector Drawn = Canvas->DrawHudText(Item);
    if (!Text.DrawLine)
        return;

    // The first line's y and width.
    const float FirstY = Drawn.Y, Width = Drawn.Z;
    UFont* Measured = Font ? Font : Canvas->Font;
    const float GlyphHeight =
        Measured ? float(Measured->GlyphOrFirst(UFont::GlyphIndexForChar(u'W', Measured)).VSize) : 0.0f;
    // The drop below the first line is cut to whole pixels: a glyph height of 16, a line spacing
    // of 1 and a scale of 1 give 17.6, so 17.
    const float UnderlineY = FirstY + float(int32_t(GlyphHeight * (Canvas->LineSpacing + 0.1f) * Text.TextScale));
    float EndX = 0.0f, EndY = 0.0f;
    Project(LineEnd, EndX, EndY);
    FCanvasBatch& Batch = *Canvas->Batch;
    Batch.DrawLine(X, UnderlineY, EndX, EndY, Colour);

    const float DX = Text.Direction.X, DY = Text.Direction.Y;
    // The underline spans the text as it was aligned. For X 200, width 80 and direction (1, 0) it
    // runs from 160 to 240 when centred, from 200 back to 120 when end-aligned, and from 200 to
    // 280 otherwise.
    if (Text.Alignment == 1)
        Batch.DrawLine(X - Width * 0.5f * DX, UnderlineY - Width * 0.5f * DY, X + Width * 0.5f * DX,
                       UnderlineY + Width * 0.5f * DY, Colour);
    else if (Text.Alignment == 2)
        Batch.DrawLine(X, UnderlineY, X - Width * DX, UnderlineY - Width * DY, Colour);
    else
        Batch.DrawLine(X, UnderlineY, X + Width * DX, UnderlineY + Width * DY, Colour);
}
