/*
 * Renders a text into part of a texture by borrowing the HUD's canvas and render interface in the
 * middle of a frame. The render saves the canvas state, points everything at the texture, draws
 * one text and puts the state back, so its steps depend on their order. The dirty mark decides
 * whether a call does any work, and it is cleared only after a completed render. Counting lines
 * uses the same canvas but changes neither the texture nor the mark.
 */
#include "hud/items/HudTextBitmap.h"

#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "hud/items/HudText2D.h"
#include "mesh_anim/texture/Cubemap.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(UHudZoneInTextBitmap)
MG_IMPLEMENT_CLASS(UHudDisplayInventory)

namespace
{
// The render mode of drawing into a texture.
constexpr int32_t RenderMode_Texture = 17;

// What drawing into a texture changes on the canvas, kept by each render
// for its own end step (two renders never share it).
struct FSavedCanvas
{
    // These start values are all replaced when a render fills the record from the canvas and the
    // render interface.
    float OriginX = 0.0f, OriginY = 0.0f;
    float ClipWidth = 0.0f, ClipHeight = 0.0f;
    int32_t SizeX = 0, SizeY = 0;
    int32_t RenderMode = 0;
};
} // namespace

void UHudZoneInTextBitmap::SerializeContents(FSerializer& Ar)
{
    // The order of the fields is the stored layout, so loading must read them exactly as saving
    // wrote them.
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, TargetTexture);
    Ar << Text;
    Ar << TextColour.R << TextColour.G << TextColour.B << TextColour.A;
    Ar << AreaX << AreaY << AreaWidth << AreaHeight;
    // Serializers that neither load nor save skip these three plain numbers, but still pass over
    // Dirty below.
    if (Ar.IsLoading() || Ar.IsSaving())
        Ar << FontSize << HorizontalAlignment << VerticalAlignment;
    Ar << Dirty;
}

void UHudZoneInTextBitmap::RenderToTexture(AHUD* Hud)
{
    // Each early return leaves Dirty set, so a later call tries again once the missing canvas,
    // batch or render interface is there.
    if (!TargetTexture || !Dirty || !Hud)
        return;
    UCanvas* Canvas = Cast<UCanvas>(Hud->HudCanvas);
    FRenderInterface* RI = Hud->FrameRenderInterface;
    auto* Bitmap = Cast<UTextBitmap>(TargetTexture);
    if (!Canvas || !Canvas->Batch || !RI || !Bitmap)
        return;

    // Begin: the area clamped to the texture, the canvas sized to it.
    FCanvasBatch& Batch = *Canvas->Batch;
    // What the frame has queued so far must be drawn to the frame's own target before the target
    // changes.
    Batch.Flush();
    const int32_t W = TargetTexture->USize, H = TargetTexture->VSize;
    const int32_t X = std::clamp(AreaX, 0, std::max(W, 0));
    const int32_t Y = std::clamp(AreaY, 0, std::max(H, 0));
    // The size is cut to what remains right of X: in a texture 256 wide, AreaX 200 with AreaWidth
    // 100 or 0 gives 56. The inner max keeps the upper bound from falling below 0, which
    // std::clamp does not allow.
    const int32_t Width = std::clamp(AreaWidth == 0 ? W : AreaWidth, 0, std::max(W - X, 0));
    const int32_t Height = std::clamp(AreaHeight == 0 ? H : AreaHeight, 0, std::max(H - Y, 0));
    FRenderTargetResource* Target = TextBitmapRenderTarget(Bitmap);
    // Taken before the canvas and the render mode are changed below; later it would record the
    // texture's values.
    FSavedCanvas Saved{Canvas->OriginX, Canvas->OriginY, Canvas->ClipWidth, Canvas->ClipHeight,
                       Canvas->SizeX,   Canvas->SizeY,   RI->RenderMode};
    Canvas->OriginX = Canvas->OriginY = 0.0f;
    Canvas->ClipWidth = float(Width);
    Canvas->ClipHeight = float(Height);
    Canvas->SizeX = Width;
    Canvas->SizeY = Height;
    Batch.SetupProjection(RI, float(Width), float(Height));
    RI->SetRenderMode(RenderMode_Texture);
    RI->Begin();
    RI->SetRenderTarget(Target);
    RI->SetViewport(X, Y, Width, Height);
    // A text bitmap's target has no depth or stencil buffer.
    RI->Clear(1, FColor(255, 255, 255, 0), 0, 1.0f, 0, 0);

    FHudTextItem Item;
    Item.Text = Text;
    // The anchor is relative to the area, as the viewport already starts at X, Y: a width of 56
    // gives 28 when centred and 56 for the right edge.
    Item.X = HorizontalAlignment == 1 ? Width / 2 : HorizontalAlignment == 2 ? Width : 0;
    Item.Y = VerticalAlignment == 1 ? Height / 2 : VerticalAlignment == 4 ? Height : 0;
    Item.HAlign = HorizontalAlignment;
    Item.VAlign = VerticalAlignment;
    Item.Direction = FVector(1.0f, 0.0f, 0.0f);
    Item.WrapWidth = AreaWidth;
    Item.Font = HudFontForSize(Canvas, FontSize);
    Item.Scale = 1.0f;
    Item.Color = TextColour;
    Canvas->DrawHudText(Item);

    // End: back to the frame's target, mode and canvas.
    Batch.Flush();
    // The flush above comes first so that the queued text still lands in the texture.
    RI->End();
    RI->SetRenderMode(Saved.RenderMode);
    // The frame view holds the frame's target, so target and viewport are given back only when
    // there is one.
    if (Hud->FrameView)
    {
        RI->SetRenderTarget(Hud->FrameView->RenderTarget);
        RI->SetViewport(0, 0, Saved.SizeX, Saved.SizeY);
    }
    Canvas->OriginX = Saved.OriginX;
    Canvas->OriginY = Saved.OriginY;
    Canvas->ClipWidth = Saved.ClipWidth;
    Canvas->ClipHeight = Saved.ClipHeight;
    Canvas->SizeX = Saved.SizeX;
    Canvas->SizeY = Saved.SizeY;
    // The projection was set up for the area's size, so it is rebuilt from the saved canvas size
    // for what the HUD draws next.
    Batch.SetupProjection(RI, float(Saved.SizeX), float(Saved.SizeY));
    Dirty = 0;
}

int32_t UHudZoneInTextBitmap::CountLines(AHUD* Hud)
{
    UCanvas* Canvas = Hud ? Cast<UCanvas>(Hud->HudCanvas) : nullptr;
    if (!Canvas)
        return 0;
    TArray<FString> Lines;
    // Neither the target nor Dirty matters here, so lines can be counted before anything is
    // rendered.
    Canvas->WrapTextToLines(Text.CharsOrEmpty(), Lines, float(AreaWidth), HudFontForSize(Canvas, FontSize), u'|');
    return Lines.Num();
}
