// The text entry item (kind 17).

#include "menus/content/items/MenuTextEntry.h"

#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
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
// The caret's blink period (seconds).
constexpr double CaretBlinkSeconds = 0.3;
} // namespace

// Both copies take the value, so an escape after this call returns to it and not to the older
// text. The typing rules and MaxLength are not applied here, only to characters that come in
// through HandleChar.
void FMenuTextEntryItem::SetValueText(const FString& Value)
{
    Text = Value;
    SavedText = Value;
}

void FMenuTextEntryItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuSkinStateItem::CopyFrom(Other);
    // An item of another class gives only its base part. Editing, CaretVisible and ShownText are
    // left out below, so a copy made during typing does not take over the edit mode.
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

void FMenuTextEntryItem::Serialize(FSerializer& Ar)
{
    FMenuSkinStateItem::Serialize(Ar);
    if (Ar.Error)
        return;
    // The order of these calls is the stream layout, so a new field needs its own version check,
    // as AllowedExtraChars has.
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

// SavedText is what escape restores, so after this call the typed text can no longer be undone.
void FMenuTextEntryItem::Commit()
{
    SavedText = Text;
    Editing = 0;
    CaretVisible = 0;
}

int32_t FMenuTextEntryItem::HandleKeyEvent(int32_t Key, int32_t Action)
{
    if (Action != 1)
        return 0;
    switch (Key)
    {
    case KeyLeftMouse:
    case KeyEnter:
        // The first press opens the edit mode with the caret showing at once, the next one
        // commits. Both return 0, unlike the other editing keys.
        if (Editing)
            Commit();
        else
            Editing = CaretVisible = 1;
        return 0;
    case KeyBackspace:
    case KeyDelete:
        // There is no caret position, so both keys cut at the end: "ABC" becomes "AB". On an empty
        // text nothing is cut, but the key still counts as used while editing.
        if (Editing && Text.Len() > 0)
            Text = Text.Prefix(Text.Len() - 1);
        return Editing ? 1 : 0;
    case KeyTab:
        if (Editing)
        {
            // Unlike Commit, this leaves Editing set. The text is stored before the command runs.
            SavedText = Text;
            if (FMenuCommand* Command = FindEventCommand(0))
                Command->Execute(GMenuManager, 19, 0);
        }
        return 0;
    case KeyEscape:
        // Outside the edit mode there is nothing to revert, and the key is reported as unused.
        if (!Editing)
            return 0;
        Text = SavedText;
        Editing = CaretVisible = 0;
        return 1;
    // The key is only claimed here while editing. The space itself is added by HandleChar, and
    // only when AllowedExtraChars contains it.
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
    // DigitsOnly shuts out letters but not the extra characters, and it admits digits even when
    // AllowDigits is 0. Character 0 is kept out of the search because One would then be an empty
    // string.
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
    // With UpperCase set and DigitsOnly clear, 'a' arrives here as 'A' (97 - 32 = 65). The second
    // element ends the string for the append.
    const char16_t Appended[2] = {Typed, 0};
    Text += Appended;
    // Reached only after an append, so a refused character or a full text does not start the edit
    // mode. Typing without pressing accept first continues the present text and does not replace
    // it.
    Editing = CaretVisible = 1;
    return 1;
}

void FMenuTextEntryItem::FocusLost()
{
    // Leaving the item keeps what was typed; only escape discards it.
    Commit();
}

void FMenuTextEntryItem::Draw(FMenuLabelList& Labels, UCanvas* Canvas, const FMenuScreenInfo& Screen, int32_t Entered,
                              int32_t Live, int32_t Highlighted, int32_t OptionAllowed, const FVector& Direction,
                              uint8_t Alpha, UMenuPage* InPage)
{
    FMenuSkinStateItem::Draw(Labels, Canvas, Screen, Entered, Live, Highlighted, OptionAllowed, Direction, Alpha,
                             InPage);
    FMenuLabel& Label = Labels.Add();
    // Stands in for an item without a SlotDef, so the reads of Def below need no null test.
    static const FMenuSlotDef Defaults;
    const FMenuSlotDef& Def = SlotDef ? *SlotDef : Defaults;
    // The item's own font wins over the slot's, and the menu default is the last resort.
    UFont* LabelFont = Font ? Font : Highlighted ? Def.FocusFont : Def.Font;
    if (!LabelFont)
        LabelFont = GMenuDefaultFonts[Highlighted ? 1 : 0];
    FColor Colour = Highlighted ? FocusColor : Color;
    // The caller's Alpha replaces the stored one, so the label fades with the item.
    Colour.A = Alpha;
    FVector Facing = Entered ? Def.FocusLabelFacing : Def.LabelFacing;
    Facing.NormalizeIfLong();
    // The shown text: stars for a password, the caret in its visible phase.
    FString Shown;
    if (Password)
        for (int32_t I = 0; I < Text.Len(); ++I)
            Shown += u"*";
    else
        Shown = Text;
    const double Now = MenuSeconds();
    // The caret flips at most once per 0.3 seconds, so a full on and off cycle takes about 0.6.
    // When editing or the highlight ends, the next flip clears it. Key presses do not restart the
    // timer, so a caret they switch on may have a shorter first phase.
    if (Now - LastBlinkTime > CaretBlinkSeconds)
    {
        LastBlinkTime = Now;
        CaretVisible = Editing && Highlighted && !CaretVisible ? 1 : 0;
    }
    if (CaretVisible)
        Shown += u"|";
    // The caret is part of the compared string, so each blink marks the layout dirty as well.
    if (!Shown.MatchesNoCase(ShownText))
    {
        ShownText = Shown;
        LayoutDirty = 1;
    }
    LayoutLabel(Canvas, Screen, LabelFont, Shown, TextLines);
    Label.Page = InPage;
    Label.Item = this;
    Label.Font = LabelFont;
    Label.Colour = Colour;
    Label.Facing = Facing;
    Label.Visible = Entered ? Def.FocusLabelVisible : Def.LabelVisible;
    Label.Text = Shown;
    AssignMenuLines(Label.Lines, TextLines);
    Label.Scale = LabelScale;
    Label.Reveal = Live;
    Label.Alignment = 0;
    Label.LeaderLine = 0;
    Label.LineAbove = 0;
    const UMenuModel* Model = InPage ? InPage->Model : nullptr;
    // The fade is off only for a page whose model is in mode 2; without a page or a model it stays
    // on.
    Label.DistanceFade = Model && Model->Mode == 2 ? 0 : 1;
    Label.Anchor = Actor ? Actor->msPosition.Location : Location;
    Label.Offset = TextOffset;
}
