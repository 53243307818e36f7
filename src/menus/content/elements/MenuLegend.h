#pragma once
// The menu legend format and legend element (classes "MenuLegendFormat" and
// "MenuLegendElement" of package MGXMenus): the column of key hints of a
// page. Each entry (icon, text, voice flag, text variants) becomes, for the
// present screen, one picture element and one text element in zones of
// their own computed from the legend's zone and format. When a legend loads,
// the icons of its first four rows become this program's keyboard icons.
//
// The row elements are made on the game thread (PrepareForScreen, from the
// manager's draw-list building under its draw lock); UpdateLayout and Draw
// in the rendering task only lay out and draw the rows that exist.

#include "core/HashMap.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuText.h"

#include <cstdint>


// From this archive version a legend entry stores its voice flag.
inline constexpr int32_t MenuLegendSpeakVersion = 247;
// From this archive version a legend stores its entries' text variants.
inline constexpr int32_t MenuLegendVariantsVersion = 238;

class UMenuLegendFormat : public UMenuFormat
{
    MG_DECLARE_CLASS(UMenuLegendFormat, UMenuFormat, u"MenuLegendFormat")

public:
    UMenuLegendFormat();
    void SerializeContents(FSerializer& Ar) override;
    void UpdateForScreen(const FMenuScreenInfo& Screen) override;

    float IconWidthFractionWide = 0.2f;
    float IconWidthFraction = 0.2f;
    float TextWidthFractionWide = 0.6f;
    float TextWidthFraction = 0.6f;
    float RowHeightFractionWide = 0.2f;
    float RowHeightFraction = 0.2f;
    int32_t RowCount = 4;
    int32_t IconWidth = 0;
    int32_t TextWidth = 0;
    int32_t RowHeight = 0;
    FMenuScreenInfo LastScreen;
};

struct FMenuLegendEntry
{
    UMaterial* Icon = nullptr;
    UGameString* Text = nullptr;
    int32_t Speak = 0;
    TArray<FMenuTextVariant> Variants;
};

class UMenuLegendElement : public UMenuElement
{
    MG_DECLARE_CLASS(UMenuLegendElement, UMenuElement, u"MenuLegendElement")

public:
    UMenuLegendElement() = default;
    void SerializeContents(FSerializer& Ar) override;

    // Builds the row elements for a screen other than the last one.
    void PrepareForScreen(UCanvas* Canvas, const FMenuScreenInfo& Screen) override;
    void UpdateLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen) override;
    void Draw(UCanvas* Canvas) override;
    int32_t RefreshContent(FMenuManager* Manager, UMenuPage* Page) override;
    void Reset() override;

    void SetEntry(int32_t Key, UMaterial* Icon, UGameString* Text, int32_t Speak);
    int32_t RemoveEntry(int32_t Key);
    void ClearEntries();
    void SetEntryVariants(int32_t Key, UMenuTextElement* Source);

    TMapBase<int32_t, FMenuLegendEntry> Entries;
    UMenuPictureFormat* PictureFormat = nullptr;
    UMenuTextFormat* TextFormat = nullptr;
    TMapBase<UMenuPictureElement*, UMenuTextElement*> RowElements;
    FMenuScreenInfo LastScreen;

private:
    void SerializeEntries(FSerializer& Ar);
    void SerializeVariantGroups(FSerializer& Ar);
};

// The keyboard icon that replaces a loaded legend row's icon (rows 0 to 3);
// null for other rows.
const char16_t* MenuLegendKeyIconName(int32_t Row);
