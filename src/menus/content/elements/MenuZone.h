#pragma once
// The menu zone (class "MenuZone" of package MGXMenus): the screen area of a
// flat menu element. Two rectangles (content and background), each given as
// fractions of the screen in a variant for 4:3 screens and one for wide
// screens (aspect ratio above 1.5), turned into pixels for the screen of the
// last layout.

#include "menus/content/MenuContentTypes.h"
#include "object/objects/Object.h"

#include <cstdint>

// From this archive version a zone stores its background fractions.
inline constexpr int32_t MenuZoneBackgroundVersion = 255;

struct FMenuFraction
{
    float X = 0.0f;
    float Y = 0.0f;
};

struct FMenuPixelRect
{
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t X = 0;
    int32_t Y = 0;
};

class UMenuZone : public UObject
{
    MG_DECLARE_CLASS(UMenuZone, UObject, u"MenuZone")

public:
    UMenuZone() = default;
    // Eight content floats, then (from version 255) eight background floats;
    // older data takes the content fractions as the background ones.
    void SerializeContents(FSerializer& Ar) override;
    // Recomputes the pixel rectangles unless the screen is the cached one.
    void UpdateLayout(const FMenuScreenInfo& Screen);

    FMenuFraction SizeFraction{0.5f, 0.5f};
    FMenuFraction SizeFractionWide{0.5f, 0.5f};
    FMenuFraction OffsetFraction{0.075f, 0.075f};
    FMenuFraction OffsetFractionWide{0.075f, 0.075f};
    FMenuFraction BackgroundSizeFraction{0.5f, 0.5f};
    FMenuFraction BackgroundSizeFractionWide{0.5f, 0.5f};
    FMenuFraction BackgroundOffsetFraction{0.075f, 0.075f};
    FMenuFraction BackgroundOffsetFractionWide{0.075f, 0.075f};
    FMenuPixelRect Rect;
    FMenuPixelRect BackgroundRect;
    FMenuScreenInfo CachedScreen;
};
