#pragma once
// The text entry item (kind 17): a skin state item into which the player
// types a short text (a name, a password, a number). Typing or the accept
// key starts the edit mode; accept, tab or leaving the item commits the
// text; escape brings the committed text back. Typed characters follow the
// item's rules: a length limit, digits only or letters too, extra allowed
// characters, upper case.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"
#include "menus/content/items/MenuStateItems.h"

#include <cstdint>

class UFont;

class FMenuTextEntryItem final : public FMenuSkinStateItem
{
public:
    using FMenuSkinStateItem::FMenuSkinStateItem;
    FString GetValueText() override { return Text; }
    // Text and SavedText both take the value.
    void SetValueText(const FString& Value) override;
    void CopyFrom(FMenuDataElement* Other) override;
    // The skin state item's data, then the typing rules, the text's offset,
    // font and colours (and the extra characters from version 264 on).
    void Serialize(FSerializer& Ar) override;
    // Presses only: accept toggles the edit mode, backspace and delete
    // remove the last character, tab commits and runs the item's event 0
    // command, escape reverts; nonzero when the key was used.
    int32_t HandleKeyEvent(int32_t Key, int32_t Action) override;
    // Appends a character the rules allow (starting the edit mode); a
    // character refused only by the length limit still counts as used.
    int32_t HandleChar(char16_t Character) override;
    // Commits the text and leaves the edit mode.
    void FocusLost() override;
    // The item's own label, then the text's label beside the mesh: stars
    // for a password, the blinking caret while editing.
    void Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered, int32_t Live,
              int32_t Highlighted, int32_t OptionAllowed, const FVector& Direction, uint8_t Alpha,
              UMenuPage* InPage) override;

    FString Text;
    FString SavedText;
    FString ShownText;
    FString AllowedExtraChars;
    int32_t MaxLength = 20;
    int32_t Password = 0;
    int32_t UpperCase = 0;
    int32_t DigitsOnly = 0;
    int32_t AllowDigits = 1;
    FVector TextOffset;
    FColor FocusColor{255, 255, 255, 255};
    FColor Color{255, 255, 255, 255};
    UFont* Font = nullptr;
    TArray<FString> TextLines;
    int32_t CaretVisible = 0;
    int32_t Editing = 0;
    double LastBlinkTime = 0.0;

private:
    void Commit();
};
