#pragma once
// Text bitmaps: a text rendered into a rectangle of a texture, so that a
// material can show it on a surface of the world or of a HUD mesh. The HUD
// asks a bitmap to render while it draws, when its text changed (it is
// marked dirty), and asks it how many lines its text needs.
//
// Only a texture with a render target of its own (a text bitmap texture) can
// be drawn into; any other target draws nothing and stays dirty.

#include "core/String.h"
#include "core/math/Color.h"
#include "object/objects/Object.h"

#include <cstdint>

class AHUD;
class UBitmapMaterial;

class UHudZoneInTextBitmap : public UObject
{
    MG_DECLARE_CLASS(UHudZoneInTextBitmap, UObject, u"HudZoneInTextBitmap")

public:
    UHudZoneInTextBitmap() = default;
    // The object part, the target, the text, the colour as red, green, blue
    // and alpha bytes, the area, the font and alignments (only when loading
    // or saving) and Dirty.
    void SerializeContents(FSerializer& Ar) override;

    // Renders the text into the target's area with the HUD's canvas and the
    // frame's render interface, when the target is set and Dirty; Dirty is
    // 0 afterwards. The canvas draws at its own size again afterwards.
    void RenderToTexture(AHUD* Hud);
    // The lines of Text wrapped at AreaWidth with the font of FontSize ("|"
    // breaks a line); 0 without the HUD's canvas.
    int32_t CountLines(AHUD* Hud);

    UBitmapMaterial* TargetTexture = nullptr;
    FString Text; // "|" breaks a line
    FColor TextColour{255, 255, 255, 255};
    int32_t AreaX = 0, AreaY = 0;          // top-left corner, in texels
    int32_t AreaWidth = 1, AreaHeight = 1; // 0: the texture's whole width or height
    int32_t FontSize = 2;                  // as for the HUD's 2D texts
    int32_t HorizontalAlignment = 0;       // 1 centre, 2 right edge, else left edge
    int32_t VerticalAlignment = 3;         // 1 centre, 4 bottom edge, else top
    int32_t Dirty = 1;
};

// A class of scripts with no behaviour of its own: it streams nothing.
class UHudDisplayInventory : public UObject
{
    MG_DECLARE_CLASS(UHudDisplayInventory, UObject, u"HudDisplayInventory")

public:
    UHudDisplayInventory() = default;
    void SerializeContents(FSerializer&) override {}

    TArray<UObject*> Entries;
};
