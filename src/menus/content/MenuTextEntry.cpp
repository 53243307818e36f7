// The text entry item (kind 17).

#include "menus/content/MenuTextEntry.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuCommand.h"
#include "menus/manager/MenuManager.h"
#include "render_base/canvas/Font.h"

namespace
{
// The extra characters are stored from this version on.
constexpr int32_t AllowedExtraCharsVersion = 264;

// Windows virtual-key codes of the keys the item reads.
constexpr int32_t KeyLeftMouse = 1;
constexpr int32_t KeyBackspace = 8;
constexpr int32_t KeyTab = 9;
constexpr int32_t KeyEnter = 13;
constexpr int32_t KeyEscape = 27;
constexpr int32_t KeySpace = 32;
constexpr int32_t KeyDelete = 46;
} // namespace

// Both copies are set, so a later Escape returns to this value. MaxLength and the character rules
// are applied to typing only, not here.
void FMenuTextEntryItem::SetValueText(const FString& Value)
{
    Text = Value;
    SavedText = Value;
}

// The base part is copied even when Other is of another type. Editing and CaretVisible are left
// alone, so the edit state does not travel with a copy.
void FMenuTextEntryItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuSkinStateItem::CopyFrom(Other);
    auto* Source = dynamic_cast<FMenuTextEntryItem*>(Other);
    if (!Source)
        return;
    SavedText = Source->SavedText;
    Text = Source->Text;
    MaxLength = Source->MaxLength;
    Password = Source->Password;
    UpperCase = Source->UpperCase;
    DigitsOnly = Source->DigitsOnly;
    AllowDigits = Source->AllowDigits;
    TextOffset = Source->TextOffset;
    Font = Source->Font;
    FocusColor = Source->FocusColor;
    Color = Source->Color;
    AllowedExtraChars = Source->AllowedExtraChars;
}

// The order of the fields is the stored layout. Neither Text nor SavedText is stored here.
void FMenuTextEntryItem::Serialize(FSerializer& Ar)
{
    FMenuSkinStateItem::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuInt(Ar, MaxLength);
    SerializeMenuInt(Ar, Password);
    SerializeMenuInt(Ar, UpperCase);
    SerializeMenuInt(Ar, DigitsOnly);
    SerializeMenuInt(Ar, AllowDigits);
    SerializeMenuVector(Ar, TextOffset);
    SerializeMenuRef(Ar, Font);
    SerializeColourRGB(Ar, FocusColor);
    SerializeColourRGB(Ar, Color);
    if (Ar.Version >= AllowedExtraCharsVersion)
        Ar << AllowedExtraChars;
}

void FMenuTextEntryItem::Commit()
{
    SavedText = Text;
    Editing = 0;
    CaretVisible = 0;
}

// Answers 1 when the key is used up, 0 when it is not. Only Action 1 is acted on.
int32_t FMenuTextEntryItem::HandleKeyEvent(int32_t Key, int32_t Action)
{
    if (Action != 1)
        return 0;
    switch (Key)
    {
    case KeyLeftMouse:
    case KeyEnter:
        // The first press starts the edit and the next one commits it; both answer 0.
        if (Editing)
            Commit();
        else
            Editing = CaretVisible = 1;
        return 0;
    case KeyBackspace:
    case KeyDelete:
        // There is no caret position: Backspace and Delete both drop the last character.
        if (Editing && Text.Len() > 0)
            Text = Text.Prefix(Text.Len() - 1);
        return Editing ? 1 : 0;
    case KeyTab:
        if (Editing)
        {
            // Tab saves the text before the command runs, but the edit stays open; Escape
            // afterwards returns to this text.
            SavedText = Text;
            if (FMenuCommand* Command = FindEventCommand(0))
                Command->Execute(GMenuManager, 19, 0);
        }
        return 0;
    case KeyEscape:
        if (!Editing)
            return 0;
        Text = SavedText;
        Editing = CaretVisible = 0;
        return 1;
    case KeySpace: return Editing ? 1 : 0;
    default: return 0;
    }
}

int32_t FMenuTextEntryItem::HandleChar(char16_t Character)
{
    const bool Digit = Character >= u'0' && Character <= u'9';
    const bool Lower = Character >= u'a' && Character <= u'z';
    const bool Letter = Lower || (Character >= u'A' && Character <= u'Z');
    const char16_t One[2] = {Character, 0};
    // With DigitsOnly set and "-" as the extra characters, '7' and '-' pass and 'a' is refused.
    // The zero check keeps an empty search string away from FindText.
    const bool Allowed = (Digit && (DigitsOnly || AllowDigits)) || (!DigitsOnly && Letter) ||
                         (!AllowedExtraChars.IsEmpty() && Character != 0 && AllowedExtraChars.FindText(One) >= 0);
    if (!Allowed)
        return 0;
    // Only letters are turned to upper case (a digit or an extra character
    // that is a letter too takes the same rule).
    const char16_t Typed = UpperCase && Lower && !DigitsOnly ? char16_t(Character - 32) : Character;
    // A full text refuses the character but the key counts as used.
    if (Text.Len() >= MaxLength)
        return 1;
    const char16_t Appended[2] = {Typed, 0};
    Text += Appended;
    // Typing opens the edit by itself. SavedText is untouched, so Escape still undoes it.
    Editing = CaretVisible = 1;
    return 1;
}

// Leaving the item keeps what was typed; only Escape discards it.
void FMenuTextEntryItem::FocusLost()
{
    Commit();
}
