#pragma once
// The menu picture format and picture element (classes "MenuPictureFormat"
// and "MenuPictureElement" of package MGXMenus): one material shown inside
// the element's zone, sized by the format relative to the screen and placed
// in the zone by the format's alignments, over an optional background.

#include "menus/content/elements/MenuFormat.h"

#include <cstdint>

class UMenuPictureFormat : public UMenuFormat
{
    MG_DECLARE_CLASS(UMenuPictureFormat, UMenuFormat, u"MenuPictureFormat")

public:
    UMenuPictureFormat();
    // The four fractions; a format that forces its defaults comes out
    // centred vertically with every fraction at 0.05.
    void SerializeContents(FSerializer& Ar) override;
    void UpdateForScreen(const FMenuScreenInfo& Screen) override;

    float WidthFractionWide = 0.01f;
    float WidthFraction = 0.01f;
    float HeightFractionWide = 0.01f;
    float HeightFraction = 0.01f;
    int32_t KeepSquare = 1;
    FColor Color{255, 255, 255, 255};
    int32_t PictureWidth = 0;
    int32_t PictureHeight = 0;
    FMenuScreenInfo LastScreen;
};

class UMenuPictureElement : public UMenuElement
{
    MG_DECLARE_CLASS(UMenuPictureElement, UMenuElement, u"MenuPictureElement")

public:
    UMenuPictureElement() = default;
    void SerializeContents(FSerializer& Ar) override;
    void UpdateLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen) override;
    void Draw(UCanvas* Canvas) override;

    UMaterial* Picture = nullptr;
    int32_t PictureX = 0;
    int32_t PictureY = 0;
    FMenuScreenInfo LastScreen;
};

// The start of a span of Size inside a span of Room at Start by an
// alignment (0 start, 1 centre, 2 end, anything else 0), not clamped.
int32_t AlignMenuSpan(int32_t Alignment, int32_t Start, int32_t Room, int32_t Size);
