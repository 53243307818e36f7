/*
 * Turns the fractions stored for a menu area into pixel rectangles for the current screen.
 * Serialising passes the fractions in a fixed order; UpdateLayout then picks the normal or the
 * wide set and fills both rectangles from it. CachedScreen ties the rectangles to one screen, so
 * fractions changed afterwards show only once a different screen arrives.
 */
#include "menus/content/elements/MenuZone.h"

#include "core/SerializeTypes.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UMenuZone)

namespace
{
void SerializeFraction(FSerializer& Ar, FMenuFraction& Fraction)
{
    Ar << Fraction.X << Fraction.Y;
}

// Each product in single precision from the integer size, cut toward zero.
FMenuPixelRect PixelRect(const FMenuScreenInfo& Screen, const FMenuFraction& Size, const FMenuFraction& Offset)
{
    const float Width = float(Screen.Width);
    const float Height = float(Screen.Height);
    // On a 640 by 480 screen the default fractions 0.5 and 0.075 give 320 by 240 pixels at 48, 36.
    return FMenuPixelRect{int32_t(Width * Size.X), int32_t(Height * Size.Y), int32_t(Width * Offset.X),
                          int32_t(Height * Offset.Y)};
}
} // namespace

void UMenuZone::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    for (FMenuFraction* Fraction : {&SizeFraction, &SizeFractionWide, &OffsetFraction, &OffsetFractionWide})
        SerializeFraction(Ar, *Fraction);
    if (Ar.Version >= MenuZoneBackgroundVersion)
    {
        for (FMenuFraction* Fraction : {&BackgroundSizeFraction, &BackgroundSizeFractionWide,
                                        &BackgroundOffsetFraction, &BackgroundOffsetFractionWide})
            SerializeFraction(Ar, *Fraction);
    }
    else if (Ar.IsLoading())
    {
        // The copy must follow the content reads above, so that it takes the loaded fractions and
        // not the defaults.
        BackgroundSizeFraction = SizeFraction;
        BackgroundSizeFractionWide = SizeFractionWide;
        BackgroundOffsetFraction = OffsetFraction;
        BackgroundOffsetFractionWide = OffsetFractionWide;
    }
}

void UMenuZone::UpdateLayout(const FMenuScreenInfo& Screen)
{
    if (Screen == CachedScreen)
        return;
    const bool Wide = Screen.IsWide();
    Rect = PixelRect(Screen, Wide ? SizeFractionWide : SizeFraction, Wide ? OffsetFractionWide : OffsetFraction);
    BackgroundRect = PixelRect(Screen, Wide ? BackgroundSizeFractionWide : BackgroundSizeFraction,
                               Wide ? BackgroundOffsetFractionWide : BackgroundOffsetFraction);
    CachedScreen = Screen;
}
