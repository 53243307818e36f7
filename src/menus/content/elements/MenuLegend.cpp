/*
 * Stores, edits and draws a legend, a column of rows with an icon beside a text. Loading or the
 * entry setters fill Entries, and PrepareForScreen turns those into picture and text elements in
 * RowElements, which layout, refresh, drawing and reset work on. A changed entry therefore shows
 * only once the rows are built again, which PrepareForScreen does when its screen differs from
 * LastScreen. It must have run before UpdateLayout and Draw, or there are no rows to show.
 */
#include "menus/content/elements/MenuLegend.h"

#include "menus/content/MenuStreams.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuZone.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/GameString.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UMenuLegendFormat)
MG_IMPLEMENT_CLASS(UMenuLegendElement)

namespace
{
// An entry is at least its two references and (later) its voice flag.
constexpr int32_t MinEntryBytes = 2;
// A group holds at least its key and its variant count, even with no variants.
constexpr int32_t MinGroupBytes = 8;
constexpr int32_t MinVariantBytes = 8;
// The loader flag the keyboard icons are looked up with.
constexpr uint32_t KeyIconLoadFlags = 0x2;

// The block offset inside a zone span by an alignment, cut to a whole
// number (the spans are screen fractions); -1 for an alignment that puts
// the block at 0.
bool BlockStart(int32_t Alignment, float Start, float Room, float Block, float& Out)
{
    float Offset = 0.0f;
    switch (Alignment)
    {
    case 0: Offset = 0.0f; break;
    case 1: Offset = (Room - Block) * 0.5f; break;
    case 2: Offset = Room - Block; break;
    // The result is 0 here and not Start, so the zone's own offset is dropped as well.
    default: Out = 0.0f; return false;
    }
    Out = Start + float(MenuPixel(Offset));
    return true;
}

// Makes an unsaved zone for one cell of a row, with its background covering the same area as its
// content. Returns null when the object cannot be made.
UMenuZone* MakeRowZone(const FMenuFraction& Size, const FMenuFraction& Offset, const FMenuFraction& SizeWide,
                       const FMenuFraction& OffsetWide)
{
    auto* Zone =
        static_cast<UMenuZone*>(UObject::MakeObject(UMenuZone::StaticClass(), GetTransientPackage(), FName(), 0));
    if (!Zone)
        return nullptr;
    Zone->SizeFraction = Zone->BackgroundSizeFraction = Size;
    Zone->OffsetFraction = Zone->BackgroundOffsetFraction = Offset;
    Zone->SizeFractionWide = Zone->BackgroundSizeFractionWide = SizeWide;
    Zone->OffsetFractionWide = Zone->BackgroundOffsetFractionWide = OffsetWide;
    return Zone;
}

// The legend's geometry for one screen shape.
struct FLegendShape
{
    float IconWidth = 0.0f;
    float TextWidth = 0.0f;
    float RowHeight = 0.0f;
    float X0 = 0.0f;
    float Y0 = 0.0f;
};

// The format's fractions are parts of the zone, not of the screen: an icon fraction of 0.2 in a
// zone 0.5 wide gives 0.1 of the screen.
FLegendShape ShapeOf(const UMenuZone& Zone, const UMenuLegendFormat& Format, const UMenuFormat& Align, bool Wide)
{
    const FMenuFraction& Size = Wide ? Zone.SizeFractionWide : Zone.SizeFraction;
    const FMenuFraction& Offset = Wide ? Zone.OffsetFractionWide : Zone.OffsetFraction;
    FLegendShape Shape;
    Shape.IconWidth = (Wide ? Format.IconWidthFractionWide : Format.IconWidthFraction) * Size.X;
    Shape.TextWidth = (Wide ? Format.TextWidthFractionWide : Format.TextWidthFraction) * Size.X;
    Shape.RowHeight = (Wide ? Format.RowHeightFractionWide : Format.RowHeightFraction) * Size.Y;
    BlockStart(Align.HorizontalAlignment, Offset.X, Size.X, Shape.IconWidth + Shape.TextWidth, Shape.X0);
    // The block height comes from RowCount and not from the number of entries, so a legend with
    // fewer entries is aligned as if all its rows were filled.
    BlockStart(Align.VerticalAlignment, Offset.Y, Size.Y, float(Format.RowCount) * Shape.RowHeight, Shape.Y0);
    return Shape;
}
} // namespace

const char16_t* MenuLegendKeyIconName(int32_t Row)
{
    static const char16_t* const Names[4] = {u"Menus_txt.Icons.Mat_PC_Del", u"Menus_txt.Icons.Mat_PC_Space",
                                              u"Menus_txt.Icons.Mat_PC_Back", u"Menus_txt.Icons.Mat_PC_Enter"};
    // Null tells the loader that the row has no keyboard icon and keeps its stored one.
    return Row >= 0 && Row < 4 ? Names[Row] : nullptr;
}

// ---------------------------------------------------------------------------
// The format.

UMenuLegendFormat::UMenuLegendFormat()
{
    VerticalAlignment = 1;
    HorizontalAlignment = 1;
    FormatKind = MenuFormatKind_Legend;
    ForceDefaults = 0;
}

void UMenuLegendFormat::SerializeContents(FSerializer& Ar)
{
    UMenuFormat::SerializeContents(Ar);
    // In each pair the wide fraction is stored before the normal one; this order is the archive
    // layout.
    for (float* Fraction : {&IconWidthFractionWide, &IconWidthFraction, &TextWidthFractionWide, &TextWidthFraction,
                            &RowHeightFractionWide, &RowHeightFraction})
        SerializeMenuFloat(Ar, *Fraction);
    SerializeMenuInt(Ar, RowCount);
}

void UMenuLegendFormat::UpdateForScreen(const FMenuScreenInfo& Screen)
{
    // The sizes are worked out once per screen, so a fraction changed later has no effect until
    // the screen changes.
    if (Screen == LastScreen)
        return;
    const bool Wide = Screen.IsWide();
    IconWidth = MenuPixel(float(Screen.Width) * (Wide ? IconWidthFractionWide : IconWidthFraction));
    TextWidth = MenuPixel(float(Screen.Width) * (Wide ? TextWidthFractionWide : TextWidthFraction));
    RowHeight = MenuPixel(float(Screen.Height) * (Wide ? RowHeightFractionWide : RowHeightFraction));
    LastScreen = Screen;
}

// ---------------------------------------------------------------------------
// The element: stored data.

void UMenuLegendElement::SerializeContents(FSerializer& Ar)
{
    UMenuElement::SerializeContents(Ar);
    SerializeMenuRef(Ar, PictureFormat);
    SerializeMenuRef(Ar, TextFormat);
    SerializeEntries(Ar);
    // The variant groups attach to the entries just read, so they are not tried after an error.
    if (Ar.Error)
        return;
    if (Ar.Version >= MenuLegendVariantsVersion)
        SerializeVariantGroups(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    // The collector's walk: the row elements are referenced only from here.
    TMapBase<UMenuPictureElement*, UMenuTextElement*> Kept;
    // The references are walked through local copies, and a row is kept only if both its picture
    // and its text are still set afterwards.
    for (auto& Pair : RowElements)
    {
        UMenuPictureElement* Picture = Pair.Key;
        UMenuTextElement* Text = Pair.Value;
        SerializeMenuRef(Ar, Picture);
        SerializeMenuRef(Ar, Text);
        if (Picture && Text)
            Kept.AddPair(Picture, Text);
    }
    // Kept can only lose rows, so equal counts mean that nothing was dropped. The map is replaced
    // after the loop, never while it is being walked.
    if (Kept.Num() != RowElements.Num())
        RowElements = Kept;
}

void UMenuLegendElement::SerializeEntries(FSerializer& Ar)
{
    int32_t Count = Entries.Num();
    if (!SerializeMenuCount(Ar, Count, MinEntryBytes, u"legend entries"))
        return;
    if (!Ar.IsLoading())
    {
        for (auto& Pair : Entries)
        {
            SerializeMenuRef(Ar, Pair.Value.Icon);
            SerializeMenuRef(Ar, Pair.Value.Text);
            if (Ar.Version >= MenuLegendSpeakVersion)
                SerializeMenuInt(Ar, Pair.Value.Speak);
        }
        return;
    }
    // Loading replaces the old entries and keys the new ones 0, 1, 2 and so on by position.
    Entries.Empty();
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        FMenuLegendEntry Entry;
        SerializeMenuRef(Ar, Entry.Icon);
        SerializeMenuRef(Ar, Entry.Text);
        if (Ar.Version >= MenuLegendSpeakVersion)
            SerializeMenuInt(Ar, Entry.Speak);
        // An entry without text shows no icon either. In rows 0 to 3 a stored icon is replaced by
        // the keyboard icon of that row, so row 1 gets the Mat_PC_Space material; a row stored
        // without an icon stays without one.
        if (!Entry.Text)
            Entry.Icon = nullptr;
        else if (Entry.Icon && MenuLegendKeyIconName(I))
            Entry.Icon = Cast<UMaterial>(UObject::LoadObjectByPath(UMaterial::StaticClass(), nullptr,
                                                                   MenuLegendKeyIconName(I), nullptr,
                                                                   KeyIconLoadFlags | LOAD_Quiet));
        Entries.AddPair(I, std::move(Entry));
    }
}

void UMenuLegendElement::SerializeVariantGroups(FSerializer& Ar)
{
    int32_t Groups = Entries.Num();
    if (!SerializeMenuCount(Ar, Groups, MinGroupBytes, u"legend variant groups"))
        return;
    if (!Ar.IsLoading())
    {
        // The groups name the entries by position, whatever their keys.
        int32_t Position = 0;
        for (auto& Pair : Entries)
        {
            // Loading keys the entries by position, so the groups must do the same: entries with
            // keys 5 and 9 are written as 0 and 1.
            int32_t Key = Position++;
            SerializeMenuInt(Ar, Key);
            int32_t Count = Pair.Value.Variants.Num();
            SerializeMenuInt(Ar, Count);
            for (FMenuTextVariant& Variant : Pair.Value.Variants)
                Variant.Serialize(Ar);
        }
        return;
    }
    for (int32_t G = 0; G < Groups && !Ar.Error; ++G)
    {
        int32_t Key = 0;
        SerializeMenuInt(Ar, Key);
        int32_t Count = 0;
        if (!SerializeMenuCount(Ar, Count, MinVariantBytes, u"legend variants"))
            return;
        // A key that matches no entry does not end the loop: its variants are still read, and then
        // dropped, so that the next group starts in the right place.
        FMenuLegendEntry* Entry = Entries.FindValue(Key);
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            FMenuTextVariant Variant;
            Variant.Serialize(Ar);
            if (!Entry)
                continue;
            // A variant with a text takes the entry's icon, which for the first rows may already
            // be the keyboard one. This is why the entries must be loaded first.
            Variant.Icon = Variant.TextSource ? Entry->Icon : nullptr;
            Entry->Variants.AddItem(Variant);
        }
    }
}

// ---------------------------------------------------------------------------
// Entries.

void UMenuLegendElement::SetEntry(int32_t Key, UMaterial* Icon, UGameString* Text, int32_t Speak)
{
    // An existing entry is changed in place and keeps its variants; a new key starts with none.
    FMenuLegendEntry* Entry = Entries.FindValue(Key);
    if (!Entry)
        Entry = &Entries.AddPair(Key, FMenuLegendEntry());
    Entry->Icon = Icon;
    Entry->Text = Text;
    Entry->Speak = Speak;
}

int32_t UMenuLegendElement::RemoveEntry(int32_t Key)
{
    return Entries.RemovePair(Key) > 0 ? 1 : 0;
}

void UMenuLegendElement::ClearEntries()
{
    Entries.Empty();
}

void UMenuLegendElement::SetEntryVariants(int32_t Key, UMenuTextElement* Source)
{
    FMenuLegendEntry* Entry = Entries.FindValue(Key);
    if (!Entry || !Source)
        return;
    // This is a copy that replaces the entry's old variants, so later changes to the source
    // element do not reach it.
    Entry->Variants = Source->Variants;
}

// ---------------------------------------------------------------------------
// Rows, layout and drawing.

void UMenuLegendElement::PrepareForScreen(UCanvas*, const FMenuScreenInfo& Screen)
{
    auto* Style = Format && Format->IsA(UMenuLegendFormat::StaticClass()) ? static_cast<UMenuLegendFormat*>(Format)
                                                                          : nullptr;
    // A format that is not a legend format stops the build and leaves the rows as they are.
    if (!Zone || !Style || Screen == LastScreen)
        return;
    Zone->UpdateLayout(Screen);
    Style->UpdateForScreen(Screen);
    // The map held the old row elements, so emptying it leaves them to the collector.
    RowElements.Empty();
    // Both shapes are worked out whatever the screen is, since each row zone holds the normal and
    // the wide fractions side by side.
    const FLegendShape Narrow = ShapeOf(*Zone, *Style, *Format, false);
    const FLegendShape Wide = ShapeOf(*Zone, *Style, *Format, true);
    // The two offsets grow separately because the row heights can differ: with heights 0.1 and
    // 0.12, the third row lies 0.2 and 0.24 below the top of the block.
    float Row = 0.0f;
    float RowWide = 0.0f;
    for (auto& Pair : Entries)
    {
        const FMenuLegendEntry& Entry = Pair.Value;
        UMenuZone* IconZone = MakeRowZone({Narrow.IconWidth, Narrow.RowHeight}, {Narrow.X0, Narrow.Y0 + Row},
                                          {Wide.IconWidth, Wide.RowHeight}, {Wide.X0, Wide.Y0 + RowWide});
        // The text starts where the icon ends and shares its row height.
        UMenuZone* TextZone = MakeRowZone(
            {Narrow.TextWidth, Narrow.RowHeight}, {Narrow.X0 + Narrow.IconWidth, Narrow.Y0 + Row},
            {Wide.TextWidth, Wide.RowHeight}, {Wide.X0 + Wide.IconWidth, Wide.Y0 + RowWide});
        auto* Picture = static_cast<UMenuPictureElement*>(
            UObject::MakeObject(UMenuPictureElement::StaticClass(), GetTransientPackage(), FName(), 0));
        auto* Text = static_cast<UMenuTextElement*>(
            UObject::MakeObject(UMenuTextElement::StaticClass(), GetTransientPackage(), FName(), 0));
        // A failed object ends the build. The rows made so far stay, and the screen still counts
        // as done.
        if (!IconZone || !TextZone || !Picture || !Text)
            break;
        Picture->Picture = Entry.Icon;
        Picture->Format = PictureFormat;
        Picture->Zone = IconZone;
        Text->TextSource = Entry.Text;
        // Marked dirty so that the first UpdateLayout lays the text out whatever its last screen
        // was.
        Text->LayoutDirty = 1;
        Text->VoiceState = 1;
        Text->Format = TextFormat;
        Text->Zone = TextZone;
        Text->SpeakByDefault = Entry.Speak;
        Text->Variants = Entry.Variants;
        RowElements.AddPair(Picture, Text);
        Row += Narrow.RowHeight;
        RowWide += Wide.RowHeight;
    }
    LastScreen = Screen;
}

void UMenuLegendElement::UpdateLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen)
{
    if (Zone)
        Zone->UpdateLayout(Screen);
    if (Format)
        Format->UpdateForScreen(Screen);
    // Rows are laid out for the screen they were built for; a text whose
    // content changed is laid out again.
    for (auto& Pair : RowElements)
    {
        if (Pair.Value->LayoutDirty || !(Pair.Value->LastScreen == Screen))
            Pair.Value->UpdateLayout(Canvas, Screen);
        // The picture has no such check here and is laid out on every call.
        Pair.Key->UpdateLayout(Canvas, Screen);
    }
}

void UMenuLegendElement::Draw(UCanvas* Canvas)
{
    if (!Canvas)
        return;
    // The background goes first so that the rows lie on top of it.
    if (Background && Zone)
    {
        const FMenuPixelRect& Back = Zone->BackgroundRect;
        Canvas->DrawWholeTile(Background, float(Back.X), float(Back.Y), float(Back.Width), float(Back.Height),
                              FColor(255, 255, 255, 255));
    }
    // The text's Shown flag decides for the whole row, so a hidden text hides its icon too.
    for (auto& Pair : RowElements)
        if (Pair.Value->Shown)
        {
            Pair.Key->Draw(Canvas);
            Pair.Value->Draw(Canvas);
        }
}

int32_t UMenuLegendElement::RefreshContent(FMenuManager* Manager, UMenuPage* Page)
{
    // Stops at the first row whose text reports a change, so later rows wait for another call. The
    // row's picture follows the selected variant only if that has an icon; otherwise it keeps the
    // one it had.
    for (auto& Pair : RowElements)
        if (Pair.Value->RefreshContent(Manager, Page))
        {
            if (const FMenuTextVariant* Variant = Pair.Value->GetSelectedVariant(); Variant && Variant->Icon)
                Pair.Key->Picture = Variant->Icon;
            return 1;
        }
    return 0;
}

void UMenuLegendElement::Reset()
{
    // Only the texts are reset; a picture swapped by RefreshContent keeps its icon.
    for (auto& Pair : RowElements)
        Pair.Value->Reset();
}
