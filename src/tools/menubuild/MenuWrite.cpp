/*
 * Turns a menu source into game objects and saves them as one package file. WriteMenuPackage
 * builds models, flat elements, groups and pages in that order, each stage keeping a map from
 * source name to object for the later ones. A second pass over the pages adds items, commands and
 * neighbours, which may name any page, and the save comes last. The object system is shared state:
 * StartMenuObjectSystem must run before a write and StopMenuObjectSystem after it.
 * GeneratedMenuSource makes a source of any page count without a text to parse.
 */
#include "tools/menubuild/MenuWrite.h"

#include "Launch/WindowsFileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/elements/MenuLegend.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuText.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/GameString.h"
#include "object/objects/Package.h"
#include "object/packages/PackageSave.h"
#include "registration/PackageRegistration.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Texture.h"

#include <filesystem>
#include <map>

namespace
{
// The page events every model raises.
constexpr int32_t PageEvents[] = {0, 1, 2, 7, 8};

// Object names in menu sources are ASCII words; widening copies them byte
// for byte (object names are not meant to carry other letters).
std::u16string Wide(const std::string& Text) { return {Text.begin(), Text.end()}; }

// Catches the log of the package writer during a save, so that WriteMenuPackage can return the
// first line as its error text.
class FFirstError final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Keep(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Keep(Text); }
    // The first line the package writer logged, or a plain message when it
    // failed without saying why.
    std::string Reason() const { return First.empty() ? "the package could not be written" : First; }

private:
    std::string First;

    void Keep(const char16_t* Text)
    {
        // Only the first line with any text is kept; later ones are ignored. An empty line leaves
        // First empty, so the next one still gets its chance.
        if (!First.empty() || !Text)
            return;
        // Error texts are plain chars, so a character outside ASCII becomes '?'.
        for (; *Text; ++Text)
            First.push_back(*Text < 128 ? char(*Text) : '?');
    }
};

// Makes a public object of class T inside Outer. The class comes from T itself, which is what
// makes the unchecked cast valid. WriteMenuPackage passes the same OF_Public flag to the save.
template <class T>
T* Construct(UObject* Outer, const std::u16string& Name)
{
    return static_cast<T*>(UObject::CreateAndConstruct(T::StaticClass(), Outer, FName(Name.c_str(), FNAME_Add),
                                                       OF_Public));
}

// Builds the command object for one source command; Item is null for a page's own command. A name
// that cannot be found is reported through Error alone, and a command is still returned. Callers
// must therefore pass in an empty Error and test it after each call. Pages must already hold every
// page of the source, or a command naming a later one would fail.
FMenuCommand* MakeCommand(const FMenuSourceCommand& Source, UMenuPage* Page, FMenuDataElement* Item,
                          const std::map<std::string, UMenuPage*>& Pages,
                          const std::map<std::string, UMenuPageGroup*>& Groups, std::string& Error)
{
    const auto PageNamed = [&](const std::string& Name) -> UMenuPage* {
        const auto Found = Pages.find(Name);
        if (Found == Pages.end())
            Error = "unknown page '" + Name + "'";
        return Found == Pages.end() ? nullptr : Found->second;
    };
    if (Source.Verb == "open")
    {
        // The number picks the class that CreateMenuCommand makes and the cast assumes it without
        // a check, so the two must be changed together. The same holds for the other casts in this
        // function.
        auto* Command = static_cast<FMenuOpenPageCommand*>(CreateMenuCommand(1, Page, nullptr));
        Command->TargetPage = PageNamed(Source.Target);
        return Command;
    }
    if (Source.Verb == "group")
    {
        auto* Command = static_cast<FMenuSwitchGroupCommand*>(CreateMenuCommand(9, Page, nullptr));
        const auto Group = Groups.find(Source.Target);
        if (Group == Groups.end())
            Error = "unknown group '" + Source.Target + "'";
        else
            Command->TargetGroup = Group->second;
        Command->TargetPage = PageNamed(Source.Second);
        return Command;
    }
    if (Source.Verb == "action")
    {
        // Bound to its owner: the item when the command is an item's.
        auto* Command = static_cast<FMenuOwnerInputCommand*>(CreateMenuCommand(4, Item ? nullptr : Page, Item));
        Command->CommandCode = Source.Code;
        Command->CommandArg = Source.RequestKind;
        Command->CommandTarget = Source.RequestTarget;
        return Command;
    }
    if (Source.Verb == "refresh")
        return CreateMenuCommand(3, Item ? nullptr : Page, Item);
    if (Source.Verb == "error")
    {
        auto* Command = static_cast<FMenuOpenErrorPageCommand*>(CreateMenuCommand(24, Page, nullptr));
        Command->PageKey = Source.Code;
        return Command;
    }
    // Only back and enter are left of the verbs ParseCommand accepts, so whatever is not back is
    // built as enter. A new verb needs its own branch above this line.
    return CreateMenuCommand(Source.Verb == "back" ? 2 : 15, Page, nullptr);
}
// Glyph cells: sixteen a row, eight rows, one per character code below 128.
constexpr int FontColumns = 16;
constexpr int FontRows = 8;

// The number of bits that span Size, its base-two logarithm for a power of two: 128 gives 7. Other
// sizes are rounded up.
uint8_t BitsOf(int Size)
{
    uint8_t Bits = 0;
    while ((1 << Bits) < Size)
        ++Bits;
    return Bits;
}

// Lights one texel of the font page white.
void LightTexel(FMipRecord& Mip, int U, int V)
{
    // Texels are stored row by row, four bytes each. On a page 128 wide, U 5 and V 2 give texel
    // 261 and bytes 1044 to 1047. Nothing is checked here, so callers must stay within the mip.
    const int Texel = V * Mip.USize + U;
    for (int Channel = 0; Channel < 4; ++Channel)
        Mip.Data[Texel * 4 + Channel] = 255;
}

// Draws the table's glyph of a character into its cell: whole-texel steps
// across (as many as fit, at least one), stretched to the cell's height
// less a texel above and below; a one-texel column stays free on the right
// so neighbouring letters stay apart.
void DrawTableGlyph(FMipRecord& Mip, const FFontGlyph& Glyph, const FGlyphTable& Table, int Code)
{
    const int Across = Glyph.USize - 1;
    // A table of 5 by 7 in a cell of 8 by 16 has 7 texels across, which fit one whole step, so
    // Width is 5; a 16-wide cell has 15 and gives steps of 3. A table wider than the space is
    // squeezed into Across instead. Cells are at least 2 wide, so Width is never 0.
    const int Width = Across >= Table.Width ? Table.Width * (Across / Table.Width) : Across;
    // A cell only two texels high keeps its full height, as taking two away would leave nothing to
    // draw.
    const int Height = Glyph.VSize > 2 ? Glyph.VSize - 2 : Glyph.VSize;
    const int Left = (Across - Width) / 2;
    const int Top = (Glyph.VSize - Height) / 2;
    // Walks the texels and asks the table which pixel each falls on, so stretching leaves no gaps.
    // With 7 rows over a height of 14, Y * 7 / 14 reads each table row twice.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            if (Table.IsLit(Code, X * Table.Width / Width, Y * Table.Height / Height))
                LightTexel(Mip, Glyph.StartU + Left + X, Glyph.StartV + Top + Y);
}

// Draws an outlined cell: a character the table lacks still shows where it
// stands and how the text wraps.
void DrawOutlineGlyph(FMipRecord& Mip, const FFontGlyph& Glyph)
{
    // The frame stops one texel short on the right and at the bottom, so adjoining cells do not
    // touch. In a cell of 8 by 16 it runs along columns 0 and 6 and rows 0 and 14.
    for (int Y = 0; Y < Glyph.VSize - 1; ++Y)
        for (int X = 0; X < Glyph.USize - 1; ++X)
            if (X == 0 || Y == 0 || X == Glyph.USize - 2 || Y == Glyph.VSize - 2)
                LightTexel(Mip, Glyph.StartU + X, Glyph.StartV + Y);
}

// An RGBA8 texture of Width x Height texels (powers of two) and its one mip
// record, every texel clear; the caller lights texels and adds the mip.
UTexture* MakeBlankTexture(UPackage* Package, const std::u16string& Name, int Width, int Height, FMipRecord& Mip)
{
    auto* Texture = Construct<UTexture>(Package, Name);
    Texture->Format = TextureFormat_RGBA8;
    Texture->USize = Width;
    Texture->VSize = Height;
    // The bit counts must match the sizes, which is why both sides have to be powers of two here.
    Texture->UBits = BitsOf(Width);
    Texture->VBits = BitsOf(Height);
    Mip.USize = Width;
    Mip.VSize = Height;
    Mip.UBits = Texture->UBits;
    Mip.VBits = Texture->VBits;
    // Adds four zero bytes a texel, 65536 for a page of 128 by 128. Mip must arrive without data,
    // since this appends and LightTexel counts from the start.
    Mip.Data.AddZeroed(Width * Height * 4);
    return Texture;
}

// A font of one page, a cell per character code below 128: the printable
// characters (33 to 126) are drawn from the source's glyph table, or
// outlined when the table has no glyph for them; the space is blank.
UFont* MakeFont(UPackage* Package, const FMenuSourceFont& Source)
{
    FMipRecord Mip;
    UTexture* Page = MakeBlankTexture(Package, Wide(Source.Name) + u"Page", Source.CellWidth * FontColumns,
                                      Source.CellHeight * FontRows, Mip);
    auto* Font = Construct<UFont>(Package, Wide(Source.Name));
    Font->Pages.AddItem(Page);
    // Glyph records are added in code order, so a record's index is its character code. That is
    // why codes that draw nothing get one too.
    for (int Code = 0; Code < FontColumns * FontRows; ++Code)
    {
        FFontGlyph Glyph;
        // Code 65 lies in column 1 of row 4, so with cells of 8 by 16 its glyph starts at U 8, V
        // 64.
        Glyph.StartU = (Code % FontColumns) * Source.CellWidth;
        Glyph.StartV = (Code / FontColumns) * Source.CellHeight;
        Glyph.USize = Source.CellWidth;
        Glyph.VSize = Source.CellHeight;
        Font->Glyphs.AddItem(Glyph);
        // The record is already added at this point; skipping only leaves the cell clear.
        if (Code <= 32 || Code > 126)
            continue;
        if (Source.Glyphs.Glyphs.count(Code))
            DrawTableGlyph(Mip, Glyph, Source.Glyphs, Code);
        else
            DrawOutlineGlyph(Mip, Glyph);
    }
    Page->Mips.AddItem(Mip);
    return Font;
}

// A picture's texture: glyph 00 of its table, a lit pixel a white texel, in
// the smallest power-of-two square that holds it.
UTexture* MakePictureTexture(UPackage* Package, const FMenuSourceElement& Source)
{
    const FGlyphTable& Image = Source.Image;
    // Doubles from 2 until both sides fit: an image of 20 by 9 gets a square of 32. The image sits
    // in the top left corner and the other texels stay clear.
    int Side = 2;
    while (Side < Image.Width || Side < Image.Height)
        Side *= 2;
    FMipRecord Mip;
    UTexture* Texture = MakeBlankTexture(Package, Wide(Source.Name) + u"Image", Side, Side, Mip);
    for (int Y = 0; Y < Image.Height; ++Y)
        for (int X = 0; X < Image.Width; ++X)
            if (Image.IsLit(0, X, Y))
                LightTexel(Mip, X, Y);
    Texture->Mips.AddItem(Mip);
    return Texture;
}

// Makes the zone object of one element, named after it. The source's four numbers are width,
// height, then the two offsets, and the same fractions go to the normal, wide and background
// fields.
UMenuZone* MakeZone(UPackage* Package, const FMenuSourceElement& Source)
{
    auto* Zone = Construct<UMenuZone>(Package, Wide(Source.Name) + u"Zone");
    const FMenuFraction Size{Source.Zone[0], Source.Zone[1]};
    const FMenuFraction Offset{Source.Zone[2], Source.Zone[3]};
    Zone->SizeFraction = Zone->SizeFractionWide = Zone->BackgroundSizeFraction = Zone->BackgroundSizeFractionWide = Size;
    Zone->OffsetFraction = Zone->OffsetFractionWide = Zone->BackgroundOffsetFraction =
        Zone->BackgroundOffsetFractionWide = Offset;
    return Zone;
}

// The flat elements of the source, by name. Texts use the package's first
// font (without one, the text format's own default font).
bool MakeElements(UPackage* Package, const FMenuSource& Source, std::map<std::string, UMenuElement*>& Out,
                  std::string& Error)
{
    UFont* Font = nullptr;
    for (const FMenuSourceFont& SourceFont : Source.Fonts)
    {
        UFont* Made = MakeFont(Package, SourceFont);
        // Every font in the source is built into the package, but only the first one made is kept
        // for the text styles.
        Font = Font ? Font : Made;
    }
    // Texts lay out only with a game string behind them; the provider's
    // text takes the place of this one's (empty) text.
    UGameString* Placeholder = nullptr;
    if (!Source.Elements.empty())
        Placeholder = Construct<UGameString>(Package, u"ProviderText");
    // Elements with the same alignment share one format object. Vertical 1 and horizontal 0 give
    // the key "1_0" and the object "TextStyle_1_0", which is created at its first use.
    std::map<std::string, UMenuTextFormat*> Styles; // by alignment
    const auto StyleFor = [&](int Vertical, int Horizontal) {
        const std::string Key = std::to_string(Vertical) + "_" + std::to_string(Horizontal);
        // A reference into the map: a new key starts out null, and the assignment below stores the
        // object for the next caller.
        UMenuTextFormat*& Style = Styles[Key];
        if (!Style)
        {
            Style = Construct<UMenuTextFormat>(Package, u"TextStyle_" + Wide(Key));
            if (Font)
                Style->Font = Font;
            Style->ReferenceHeight = 480;
            Style->VerticalAlignment = Vertical;
            Style->HorizontalAlignment = Horizontal;
        }
        return Style;
    };
    for (const FMenuSourceElement& SourceElement : Source.Elements)
    {
        // Pages find elements by name in this map, so a second element with the same name would
        // replace the first there.
        if (Out.count(SourceElement.Name))
        {
            Error = "element '" + SourceElement.Name + "' is named twice";
            return false;
        }
        if (SourceElement.Picture)
        {
            auto* Picture = Construct<UMenuPictureElement>(Package, Wide(SourceElement.Name));
            Picture->Zone = MakeZone(Package, SourceElement);
            auto* Style = Construct<UMenuPictureFormat>(Package, Wide(SourceElement.Name) + u"Format");
            Style->WidthFraction = Style->WidthFractionWide = SourceElement.PictureSize[0];
            Style->HeightFraction = Style->HeightFractionWide = SourceElement.PictureSize[1];
            Style->KeepSquare = 0;
            Picture->Format = Style;
            Picture->Picture = MakePictureTexture(Package, SourceElement);
            Out[SourceElement.Name] = Picture;
            continue;
        }
        if (!SourceElement.Legend)
        {
            auto* Text = Construct<UMenuTextElement>(Package, Wide(SourceElement.Name));
            Text->Zone = MakeZone(Package, SourceElement);
            Text->Format = StyleFor(SourceElement.Vertical, SourceElement.Horizontal);
            Text->TextSource = Placeholder;
            Text->TextId = SourceElement.TextId;
            Text->TextArg = SourceElement.TextArg;
            Out[SourceElement.Name] = Text;
            continue;
        }
        auto* Legend = Construct<UMenuLegendElement>(Package, Wide(SourceElement.Name));
        Legend->Zone = MakeZone(Package, SourceElement);
        Legend->Format = Construct<UMenuLegendFormat>(Package, Wide(SourceElement.Name) + u"Format");
        // Legends have no align option and use vertical 1, horizontal 0, sharing that style with
        // any text aligned the same way.
        Legend->TextFormat = StyleFor(1, 0);
        Legend->PictureFormat = Construct<UMenuPictureFormat>(Package, Wide(SourceElement.Name) + u"Icons");
        // Each row's text comes from the text provider through a variant
        // that holds whatever the page's state.
        for (size_t Row = 0; Row < SourceElement.Rows.size(); ++Row)
        {
            // The entry has to exist before FindValue below can return it. Entries are keyed by
            // row position, not by text id: rows=40,41 puts id 40 in entry 0 and id 41 in entry 1.
            Legend->SetEntry(int32_t(Row), nullptr, Placeholder, 0);
            FMenuTextVariant Variant;
            Variant.Shown = 1;
            Variant.TextId = SourceElement.Rows[Row];
            Legend->Entries.FindValue(int32_t(Row))->Variants.AddItem(Variant);
        }
        Out[SourceElement.Name] = Legend;
    }
    return true;
}
} // namespace

// Must run before WriteMenuPackage, whose objects are made from the classes registered here and
// live in the system started here.
void StartMenuObjectSystem()
{
    GFileService = &GWindowsFileService;
    // Names are registered only if that has not been done yet, so a program that already set them
    // up can call this as well.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterAllNativeClasses();
    InitObjectSystem(u"");
}

// Call this after the write, whether or not it succeeded. WriteMenuPackage gives back only a flag
// and a text, so its callers hold no object pointers past this point.
void StopMenuObjectSystem()
{
    ShutdownObjectSystem();
}

// Error must be empty on entry, because any text found in it after MakeCommand counts as a
// failure. Saving is the last step, so a source with an unknown name or slot is refused before the
// file is written.
bool WriteMenuPackage(const FMenuSource& Source, const std::u16string& FileName, std::string& Error)
{
    // The package is the file's name without folder and extension.
    const std::u16string PackageName = std::filesystem::path(FileName).stem().u16string();
    // "out/Main.mpd" gives the package name "Main", while a path that ends in a slash has no stem
    // and is refused.
    if (PackageName.empty())
    {
        Error = "the file has no name";
        return false;
    }
    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str(), FNAME_Add));

    std::map<std::string, UMenuModel*> Models;
    for (const FMenuSourceModel& SourceModel : Source.Models)
    {
        auto* Model = Construct<UMenuModel>(Package, Wide(SourceModel.Name));
        Model->Mode = SourceModel.Mode;
        for (int32_t Event : PageEvents)
            Model->EventIds.AddItem(Event);
        for (const FMenuSourceSlot& SourceSlot : SourceModel.Slots)
        {
            FMenuSlotDef* Def = Model->AddSlotDef(SourceSlot.Id);
            Def->ItemKind = SourceSlot.Kind;
            Def->LayoutKind = SourceSlot.Layout;
            Def->FocusRole = SourceSlot.Focus;
            Def->VisibleRows = SourceSlot.Rows;
            Def->LayoutSpacing = SourceSlot.Spacing;
            for (int Event : SourceSlot.Events)
                Def->EventIds.AddItem(Event);
            // Keeps the next id above the largest in use, in whatever order the slots are written:
            // ids 1, 4 and 2 leave it at 5 or more.
            Model->NextSlotId = std::max(Model->NextSlotId, SourceSlot.Id + 1);
        }
        Models[SourceModel.Name] = Model;
    }
    std::map<std::string, UMenuElement*> Elements;
    // Elements are built before the pages, which look them up by name below.
    if (!MakeElements(Package, Source, Elements, Error))
        return false;
    std::map<std::string, UMenuPageGroup*> Groups;
    // The object's name carries the package name, so group Options of package Main becomes
    // "Main_Options". The map is keyed by the bare name, as pages and group commands use it.
    for (const std::string& Name : Source.Groups)
        Groups[Name] = Construct<UMenuPageGroup>(Package, PackageName + u"_" + Wide(Name));
    // The first pass creates each page with its own settings only. Whatever refers to other pages
    // waits for the second pass, when this map is complete, so two pages can name each other.
    std::map<std::string, UMenuPage*> Pages;
    for (const FMenuSourcePage& SourcePage : Source.Pages)
    {
        const auto Model = Models.find(SourcePage.Model);
        if (Model == Models.end())
        {
            Error = "page " + SourcePage.Name + ": unknown model '" + SourcePage.Model + "'";
            return false;
        }
        auto* Page = Construct<UMenuPage>(Package, Wide(SourcePage.Name));
        Page->Model = Model->second;
        Page->Location = FVector(SourcePage.Location[0], SourcePage.Location[1], SourcePage.Location[2]);
        Page->Rotation = FRotator(0, SourcePage.Yaw, 0);
        Page->DefaultFocusSlot = SourcePage.FocusSlot;
        Page->DefaultFocusItem = SourcePage.FocusItem;
        Page->SuspendsGameView = SourcePage.SuspendsGameView;
        for (size_t I = 0; I < SourcePage.Elements.size(); ++I)
        {
            const auto Found = Elements.find(SourcePage.Elements[I]);
            if (Found == Elements.end())
            {
                Error = "page " + SourcePage.Name + ": unknown element '" + SourcePage.Elements[I] + "'";
                return false;
            }
            // The position in the source picks the entry; the parser allows three elements a page.
            Page->FixedElements[I] = Found->second;
        }
        // The parser gives each page the name of a group it has read, so the lookup finds an
        // existing group instead of inserting a null one.
        Groups[SourcePage.Group]->AddPage(Page);
        Pages[SourcePage.Name] = Page;
    }
    for (const FMenuSourcePage& SourcePage : Source.Pages)
    {
        UMenuPage* Page = Pages[SourcePage.Name];
        for (const FMenuSourceItem& SourceItem : SourcePage.Items)
        {
            // Slots belong to the model, so an item can only use a slot id that its page's model
            // defines.
            FMenuSlotDef* Def = Page->Model->FindSlotDef(SourceItem.Slot);
            if (!Def)
            {
                Error = "page " + SourcePage.Name + ": its model has no slot " + std::to_string(SourceItem.Slot);
                return false;
            }
            FMenuDataElement* Item = CreateMenuItem(SourceItem.Kind, Def, Page);
            // A kind that CreateMenuItem cannot make comes back as null and is reported with its
            // number.
            if (!Item)
            {
                Error = "page " + SourcePage.Name + ": item kind " + std::to_string(SourceItem.Kind) +
                        " has no class in this program";
                return false;
            }
            Item->ItemId = SourceItem.Id;
            Item->Role = SourceItem.Role;
            Item->PageLocation = FVector(SourceItem.Location[0], SourceItem.Location[1], SourceItem.Location[2]);
            Page->GetSlotItems(SourceItem.Slot).AddItem(Item);
            for (const FMenuSourceCommand& SourceCommand : SourceItem.Commands)
            {
                Item->SetEventCommand(SourceCommand.Event,
                                      MakeCommand(SourceCommand, Page, Item, Pages, Groups, Error));
                // MakeCommand returns a command even for an unknown name, so the error text is
                // what tells failure. The page's name is put in front to help find the line.
                if (!Error.empty())
                {
                    Error = "page " + SourcePage.Name + ": " + Error;
                    return false;
                }
            }
            for (const FMenuSourceCondition& Condition : SourceItem.Conditions)
                Item->AddCondition(Condition.Variable, Condition.Arg, Condition.Value, Condition.Negate,
                                   Condition.Sufficient);
            // A slot asks its items' conditions only when told to; an item
            // with conditions makes its slot ask.
            if (!SourceItem.Conditions.empty())
                Def->HasConditions = 1;
        }
        for (const FMenuSourceCommand& SourceCommand : SourcePage.Commands)
        {
            Page->SetEventCommand(SourceCommand.Event,
                                  MakeCommand(SourceCommand, Page, nullptr, Pages, Groups, Error));
            if (!Error.empty())
            {
                Error = "page " + SourcePage.Name + ": " + Error;
                return false;
            }
        }
        for (size_t I = 0; I < SourcePage.Neighbours.size(); ++I)
        {
            const auto Found = Pages.find(SourcePage.Neighbours[I]);
            if (Found == Pages.end())
            {
                Error = "page " + SourcePage.Name + ": unknown neighbour '" + SourcePage.Neighbours[I] + "'";
                return false;
            }
            // The order of the neighbour lines is kept as the index here; the parser stops at
            // four.
            Page->NeighbourPages[I] = Found->second;
        }
    }
    // Pages are reached through their groups, so no object is saved as the
    // package's main one.
    FFirstError Log;
    const bool Saved = SavePackageFile(Package, nullptr, OF_Public, FileName.c_str(), &Log);
    // After a failed save the first line the writer logged becomes the error, or the general
    // message if it logged nothing.
    if (!Saved)
        Error = Log.Reason();
    return Saved;
}

// Builds a source in memory that uses only names it defines itself, so it needs neither
// ParseMenuSource nor LoadSourceTables. The same count gives the same source; a count of 0 gives
// the model alone, with no group or page.
FMenuSource GeneratedMenuSource(int PageCount)
{
    FMenuSource Source;
    FMenuSourceModel Model;
    Model.Name = "Model";
    for (int Slot = 1; Slot <= 4; ++Slot)
        Model.Slots.push_back(FMenuSourceSlot{Slot, Slot == 4 ? 12 : 8, Slot % 4, 0, {5, 19, 20}, -1, 48.0f});
    Source.Models.push_back(Model);
    for (int Index = 0; Index < PageCount; ++Index)
    {
        // A new group starts at every eighth page, so 17 pages make Group0 to Group2 with Page16
        // alone in the last. Page 0 starts a group too, so back() below has one to return.
        if (Index % 8 == 0)
            Source.Groups.push_back("Group" + std::to_string(Index / 8));
        FMenuSourcePage Page;
        Page.Name = "Page" + std::to_string(Index);
        Page.Model = "Model";
        Page.Group = Source.Groups.back();
        Page.Location = {float(Index * 100), float(Index % 7) * 10.0f, 0.0f};
        // The mask wraps the yaw at 65536, so it repeats every 16 pages: page 15 has 61440 and
        // page 16 has 0 again.
        Page.Yaw = (Index * 4096) & 0xFFFF;
        // The twelve items go round the four slots, three to each. Slot 4 gets kind 12 to match
        // its definition; in the other slots items 0, 6 and 9 have kind 5 and the rest kind 8.
        for (int Item = 0; Item < 12; ++Item)
            Page.Items.push_back(FMenuSourceItem{1 + Item % 4, (1 + Item % 4) == 4 ? 12 : (Item % 3 == 0 ? 5 : 8),
                                                 Item, Item % 3, {float(Item), float(-Item), 1.0f}, {}, {}});
        Page.Commands.push_back(FMenuSourceCommand{0, "enter", "", "", 0, 157, 0});
        Page.Commands.push_back(FMenuSourceCommand{2, "error", "", "", Index % 14, 157, 0});
        // Each page but the first opens the one before it and has it as its neighbour. Page 0 has
        // none, and "Page-1" would be an unknown name.
        if (Index > 0)
        {
            Page.Commands.push_back(FMenuSourceCommand{7, "open", "Page" + std::to_string(Index - 1), "", 0, 157, 0});
            Page.Neighbours.push_back("Page" + std::to_string(Index - 1));
        }
        // Item 0 is in slot 1 on every generated page, so this focus always exists.
        Page.FocusSlot = 1;
        Page.FocusItem = 0;
        Source.Pages.push_back(Page);
    }
    return Source;
}
