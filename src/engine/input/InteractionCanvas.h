#pragma once
// What the interactions draw through: the operations of a viewport's canvas
// that they need, declared here below the render base, whose canvas
// implements them. The names follow the canvas's script functions.

#include <cstdint>

class UObject;

class FInteractionCanvas
{
public:
    // The clip size (ClipX, ClipY).
    virtual void GetClipSize(float& X, float& Y) = 0;
    virtual void SetStyle(uint8_t Style) = 0;
    // The canvas's second stock font becomes the current one.
    virtual void UseSecondFont() = 0;
    // The size of a text in the current font ("StrLen").
    virtual void StrLen(const char16_t* Text, float& XL, float& YL) = 0;
    virtual void SetPos(float X, float Y) = 0;
    // A tile of a material at the current position ("DrawTile").
    virtual void DrawMaterialTile(UObject* Material, float XL, float YL, float U, float V, float UL, float VL) = 0;
    // The draw colour, opaque (the script function's alpha left out).
    virtual void SetDrawColor(uint8_t R, uint8_t G, uint8_t B) = 0;
    virtual void SetCenter(bool Center) = 0;
    virtual void DrawText(const char16_t* Text, bool NewLine) = 0;

protected:
    ~FInteractionCanvas() = default;
};
