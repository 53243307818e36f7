/*
 * Turns a picture format's screen fractions into pixels and uses them to place one material in a
 * zone. Layout first updates the zone and the format for the screen, then derives the picture's
 * corner from both. Drawing only reads those stored results, so layout has to come first. Format
 * and element each remember their last screen and skip the arithmetic while it stays the same.
 */
#include "menus/content/elements/MenuPicture.h"

#include "menus/content/MenuStreams.h"
#include "menus/content/elements/MenuZone.h"
#include "object/objects/Class.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UMenuPictureFormat)
MG_IMPLEMENT_CLASS(UMenuPictureElement)

int32_t AlignMenuSpan(int32_t Alignment, int32_t Start, int32_t Room, int32_t Size)
{
    switch (Alignment)
    {
    case 0: return Start;
    // Room 100 at Start 10 with Size 40 gives 10 + 60 / 2 = 40. Size 140 gives 10 - 20 = -10, so
    // an oversized span sticks out equally on both sides.
    case 1: return Start + (Room - Size) / 2;
    case 2: return Start + Room - Size;
    default: return 0;
    }
}

UMenuPictureFormat::UMenuPictureFormat()
{
    VerticalAlignment = 1;
    HorizontalAlignment = 1;
    FormatKind = MenuFormatKind_Picture;
    ForceDefaults = 0;
}

void UMenuPictureFormat::SerializeContents(FSerializer& Ar)
{
    UMenuFormat::SerializeContents(Ar);
    SerializeMenuFloat(Ar, WidthFractionWide);
    SerializeMenuFloat(Ar, WidthFraction);
    SerializeMenuFloat(Ar, HeightFractionWide);
    SerializeMenuFloat(Ar, HeightFraction);
    // Checked after the four reads, so the archive position advances the same way whether or not
    // the stored fractions are kept.
    if (ForceDefaults == 1)
    {
        VerticalAlignment = 1;
        WidthFractionWide = WidthFraction = HeightFractionWide = HeightFraction = 0.05f;
    }
}

void UMenuPictureFormat::UpdateForScreen(const FMenuScreenInfo& Screen)
{
    if (Screen == LastScreen)
        return;
    const bool Wide = Screen.IsWide();
    PictureHeight = MenuPixel(float(Screen.Height) * (Wide ? HeightFractionWide : HeightFraction));
    // A square picture takes its side from the screen height and ignores both width fractions:
    // 0.05 of a height of 1000 is 50 by 50, whatever the width.
    PictureWidth = KeepSquare ? PictureHeight : MenuPixel(float(Screen.Width) * (Wide ? WidthFractionWide : WidthFraction));
    LastScreen = Screen;
}

void UMenuPictureElement::SerializeContents(FSerializer& Ar)
{
    UMenuElement::SerializeContents(Ar);
    SerializeMenuRef(Ar, Picture);
}

void UMenuPictureElement::UpdateLayout(UCanvas*, const FMenuScreenInfo& Screen)
{
    UMenuPictureFormat* Style =
        Format && Format->IsA(UMenuPictureFormat::StaticClass()) ? static_cast<UMenuPictureFormat*>(Format) : nullptr;
    if (!Zone || !Style)
        return;
    Zone->UpdateLayout(Screen);
    Style->UpdateForScreen(Screen);
    if (Screen == LastScreen)
        return;
    const FMenuPixelRect& Rect = Zone->Rect;
    PictureX = AlignMenuSpan(Style->HorizontalAlignment, Rect.X, Rect.Width, Style->PictureWidth);
    PictureY = AlignMenuSpan(Style->VerticalAlignment, Rect.Y, Rect.Height, Style->PictureHeight);
    LastScreen = Screen;
}

void UMenuPictureElement::Draw(UCanvas* Canvas)
{
    if (!Canvas || !Zone)
        return;
    if (Background)
    {
        const FMenuPixelRect& Back = Zone->BackgroundRect;
        Canvas->DrawWholeTile(Background, float(Back.X), float(Back.Y), float(Back.Width), float(Back.Height),
                              FColor(255, 255, 255, 255));
    }
    UMenuPictureFormat* Style =
        Format && Format->IsA(UMenuPictureFormat::StaticClass()) ? static_cast<UMenuPictureFormat*>(Format) : nullptr;
    // Size and tint come from the format, so without a picture format the background still appears
    // but the picture doesn't.
    if (Picture && Style)
        Canvas->DrawWholeTile(Picture, float(PictureX), float(PictureY), float(Style->PictureWidth),
                              float(Style->PictureHeight), Style->Color);
}
