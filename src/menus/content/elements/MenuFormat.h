#pragma once
// The bases of the flat menu pieces: a menu element (class "MenuElement" of
// package MGXMenus) is laid out in a zone and styled by a menu format (class
// "MenuFormat"). The text, picture and legend formats and elements derive
// from them. Each frame the menu manager calls UpdateLayout and at once Draw
// on every element of its active lists; when a page's elements become active
// it calls RefreshContent on each; the owner of an element calls Reset when
// it is left or reset.

#include "menus/content/MenuContentTypes.h"
#include "object/objects/Object.h"

#include <cstdint>

class FMenuManager;
class UCanvas;
class UMaterial;
class UMenuPage;
class UMenuZone;

// From this archive version a format stores ForceDefaults.
inline constexpr int32_t MenuFormatForceDefaultsVersion = 274;

// What a format is (its FormatKind); derived formats set their own.
inline constexpr int32_t MenuFormatKind_Text = 0;
inline constexpr int32_t MenuFormatKind_Picture = 1;
inline constexpr int32_t MenuFormatKind_Legend = 2;
inline constexpr int32_t MenuFormatKind_Plain = 3;

class UMenuFormat : public UObject
{
    MG_DECLARE_CLASS(UMenuFormat, UObject, u"MenuFormat")

public:
    UMenuFormat() = default;
    // The two alignments (a stored value other than 0 and 2 loads as 1,
    // centred), FormatKind as stored, and ForceDefaults from version 274.
    void SerializeContents(FSerializer& Ar) override;
    // Derived formats recompute their pixel sizes for a new screen.
    virtual void UpdateForScreen(const FMenuScreenInfo&) {}

    int32_t VerticalAlignment = 1;   // 0 top, 1 centre, 2 bottom
    int32_t HorizontalAlignment = 1; // 0 left, 1 centre, 2 right
    int32_t FormatKind = MenuFormatKind_Plain;
    int32_t ForceDefaults = 0;
};

class UMenuElement : public UObject
{
    MG_DECLARE_CLASS(UMenuElement, UObject, u"MenuElement")

public:
    UMenuElement() = default;
    // Zone, Format and Background as object references.
    void SerializeContents(FSerializer& Ar) override;

    // On the game thread before the element's frame: whatever the element
    // builds for a new screen (the legend's rows) is built here, so that the
    // rendering task only lays out and draws.
    virtual void PrepareForScreen(UCanvas*, const FMenuScreenInfo&) {}
    virtual void UpdateLayout(UCanvas*, const FMenuScreenInfo&) {}
    virtual void Draw(UCanvas*) {}
    // 1 when what the element shows changed.
    virtual int32_t RefreshContent(FMenuManager*, UMenuPage*) { return 0; }
    virtual void Reset() {}

    UMenuZone* Zone = nullptr;
    UMenuFormat* Format = nullptr;
    UMaterial* Background = nullptr;
};
