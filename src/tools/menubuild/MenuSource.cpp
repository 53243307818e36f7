// Reading the menu source.

#include "tools/menubuild/MenuSource.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Reads a whole word as a decimal number from -1000000 to 1000000 and leaves Out alone on failure.
// An overflowing number comes back from strtol as its largest or smallest value, which the range
// refuses, so the cast to int cannot lose anything.
bool ReadInt(const std::string& Text, int& Out)
{
    char* End = nullptr;
    const long Value = std::strtol(Text.c_str(), &End, 10);
    // strtol uses nothing of an empty text and leaves End at the terminator, so *End alone would
    // let it pass as 0.
    if (Text.empty() || *End || Value < -1000000 || Value > 1000000)
        return false;
    Out = int(Value);
    return true;
}

// Appends to Out rather than replacing it, so a repeated events= or rows= option on one line adds
// to the list. "5,19" appends 5 and 19, "5,,19" fails on the empty part, and an empty text
// succeeds with nothing added; callers that need a certain count check it themselves.
bool ReadList(const std::string& Text, std::vector<int>& Out)
{
    std::stringstream Parts(Text);
    std::string Part;
    while (std::getline(Parts, Part, ','))
    {
        int Value = 0;
        if (!ReadInt(Part, Value))
            return false;
        Out.push_back(Value);
    }
    return true;
}

// Reads x, y and z in that order; a missing or malformed number fails. Out may then be partly
// filled, which does no harm because the caller drops the whole statement.
bool ReadPoint(const std::string& Text, std::array<float, 3>& Out)
{
    std::stringstream Parts(Text);
    std::string Part;
    for (float& Value : Out)
    {
        if (!std::getline(Parts, Part, ','))
            return false;
        char* End = nullptr;
        Value = std::strtof(Part.c_str(), &End);
        if (Part.empty() || *End)
            return false;
    }
    return true;
}

// Fractions of the screen: N comma-separated numbers from 0 (or, with
// Positive, above 0) to 1.
template <size_t N>
bool ReadFractionList(const std::string& Text, std::array<float, N>& Out, bool Positive)
{
    std::stringstream Parts(Text);
    std::string Part;
    for (float& Value : Out)
    {
        if (!std::getline(Parts, Part, ','))
            return false;
        char* End = nullptr;
        Value = std::strtof(Part.c_str(), &End);
        // The range is written as a negated "inside" test so that NaN, which strtof accepts and
        // which fails every comparison, is refused too. With Positive a 0 fails as well.
        if (Part.empty() || *End || !((Positive ? Value > 0.0f : Value >= 0.0f) && Value <= 1.0f))
            return false;
    }
    // A further part means too many numbers: "0.1,0.2,0.3" is refused as a size.
    return !std::getline(Parts, Part, ',');
}

// A zone: its size and offset.
bool ReadFractions(const std::string& Text, std::array<float, 4>& Out)
{
    return ReadFractionList(Text, Out, false);
}

// A picture's width and height.
bool ReadSize(const std::string& Text, std::array<float, 2>& Out)
{
    return ReadFractionList(Text, Out, true);
}

// The "key=value" words after a statement's fixed fields.
template <class TApply>
bool ReadOptions(std::istringstream& Line, std::string& Why, TApply&& Apply)
{
    // Words are applied from left to right, so a later option can replace what an earlier one set.
    // Values cannot hold blanks, as those end the word.
    std::string Word;
    while (Line >> Word)
    {
        const size_t Equals = Word.find('=');
        // The split is at the first '=', so a value may contain another. Apply answers false both
        // for an unknown key and for a bad value, hence the one message for both.
        if (Equals == std::string::npos || !Apply(Word.substr(0, Equals), Word.substr(Equals + 1)))
        {
            Why = "cannot use '" + Word + "'";
            return false;
        }
    }
    return true;
}

// A command's event and verb with the verb's words (a page's command or an
// item's).
bool ParseCommand(std::istringstream& Line, FMenuSourceCommand& Command, std::string& Why)
{
    std::string Event;
    // The event is read as a word and then converted, so "5x" is refused instead of leaving "x" to
    // be taken as the verb.
    if (!(Line >> Event >> Command.Verb) || !ReadInt(Event, Command.Event))
        return (Why = "a command needs an event and a verb", false);
    std::string Rest;
    // Used by the verbs with fixed fields: any word left on the line is an error, so a stray
    // argument is not silently lost.
    const auto NothingMore = [&] {
        if (Line >> Rest)
            return (Why = "unexpected '" + Rest + "' after the command", false);
        return true;
    };
    if (Command.Verb == "open")
    {
        if (!(Line >> Command.Target))
            return (Why = "open needs a page", false);
        return NothingMore();
    }
    if (Command.Verb == "group")
    {
        // Target takes the group and Second the page, the order in which MakeCommand reads them
        // back.
        if (!(Line >> Command.Target >> Command.Second))
            return (Why = "group needs a group and a page", false);
        return NothingMore();
    }
    std::string Code;
    if (Command.Verb == "error")
    {
        if (!(Line >> Code) || !ReadInt(Code, Command.Code))
            return (Why = "error needs a code", false);
        return NothingMore();
    }
    if (Command.Verb == "back" || Command.Verb == "enter" || Command.Verb == "refresh")
        return NothingMore();
    if (Command.Verb == "action")
    {
        // Menu actions are 0 to 95; higher codes would do nothing.
        if (!(Line >> Code) || !ReadInt(Code, Command.Code) || Command.Code < 0 || Command.Code > 95)
            return (Why = "action needs a code from 0 to 95", false);
        // Both options may be left out, and the defaults of FMenuSourceCommand then stand.
        return ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
            if (Key == "kind")
                return ReadInt(Value, Command.RequestKind);
            return Key == "target" && ReadInt(Value, Command.RequestTarget);
        });
    }
    return (Why = "unknown command '" + Command.Verb + "'", false);
}

// Handles one statement whose keyword has already been taken from Line. What it applies to is
// found through the last model, group, page or item in Out, so the order of lines carries the
// nesting. Each record is built locally and added once its line has been read through. On failure
// Why gets the reason without a line number, which ParseMenuSource puts in front.
bool ParseStatement(const std::string& Keyword, std::istringstream& Line, FMenuSource& Out, std::string& Why)
{
    if (Keyword == "model")
    {
        FMenuSourceModel Model;
        if (!(Line >> Model.Name))
            return (Why = "a model needs a name", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                return Key == "mode" && ReadInt(Value, Model.Mode);
            }))
            return false;
        Out.Models.push_back(Model);
        return true;
    }
    if (Keyword == "slot")
    {
        // A slot joins the last model read, so one must exist before back() is used.
        if (Out.Models.empty())
            return (Why = "a slot outside a model", false);
        FMenuSourceSlot Slot;
        std::string Id;
        if (!(Line >> Id) || !ReadInt(Id, Slot.Id))
            return (Why = "a slot needs an id", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                if (Key == "kind")
                    return ReadInt(Value, Slot.Kind);
                if (Key == "layout")
                    return ReadInt(Value, Slot.Layout);
                if (Key == "focus")
                    return ReadInt(Value, Slot.Focus);
                if (Key == "rows")
                    return ReadInt(Value, Slot.Rows);
                // spacing is the one slot option that takes a fraction, so it is parsed here; the
                // whole word must be a number.
                if (Key == "spacing")
                {
                    char* End = nullptr;
                    Slot.Spacing = std::strtof(Value.c_str(), &End);
                    return !Value.empty() && !*End;
                }
                return Key == "events" && ReadList(Value, Slot.Events);
            }))
            return false;
        Out.Models.back().Slots.push_back(Slot);
        return true;
    }
    if (Keyword == "font")
    {
        FMenuSourceFont Font;
        if (!(Line >> Font.Name))
            return (Why = "a font needs a name", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                if (Key == "glyphs")
                {
                    Font.GlyphFile = Value;
                    return !Value.empty();
                }
                // ReadList accepts any count, so the test for exactly two numbers stands beside
                // it.
                std::vector<int> Cell;
                if (Key != "cell" || !ReadList(Value, Cell) || Cell.size() != 2)
                    return false;
                Font.CellWidth = Cell[0];
                Font.CellHeight = Cell[1];
                return true;
            }))
            return false;
        // Sixteen cells a row and eight rows make the page; its sides must be
        // powers of two no larger than the largest mip.
        const auto PowerOfTwo = [](int Value) { return Value >= 2 && Value <= 256 && (Value & (Value - 1)) == 0; };
        if (!PowerOfTwo(Font.CellWidth) || !PowerOfTwo(Font.CellHeight))
            return (Why = "a font's cells are powers of two from 2 to 256", false);
        Out.Fonts.push_back(Font);
        return true;
    }
    if (Keyword == "text" || Keyword == "legend" || Keyword == "picture")
    {
        FMenuSourceElement Element;
        // Both flags are set before the options are read, because they decide which keys the
        // element accepts: align on a legend or rows on a text is an error.
        Element.Legend = Keyword == "legend";
        Element.Picture = Keyword == "picture";
        if (!(Line >> Element.Name))
            return (Why = "an element needs a name", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                if (Key == "zone")
                    return ReadFractions(Value, Element.Zone);
                if (Element.Picture)
                {
                    if (Key == "image")
                        return !(Element.ImageFile = Value).empty();
                    return Key == "size" && ReadSize(Value, Element.PictureSize);
                }
                if (Element.Legend)
                    return Key == "rows" && ReadList(Value, Element.Rows);
                if (Key == "id")
                    return ReadInt(Value, Element.TextId);
                if (Key == "arg")
                    return ReadInt(Value, Element.TextArg);
                std::vector<int> Align;
                if (Key != "align" || !ReadList(Value, Align) || Align.size() != 2)
                    return false;
                // The values are stored before their range is checked; a false result ends the
                // parse, so an alignment outside 0 to 2 never reaches the writer.
                Element.Vertical = Align[0];
                Element.Horizontal = Align[1];
                return Align[0] >= 0 && Align[0] <= 2 && Align[1] >= 0 && Align[1] <= 2;
            }))
            return false;
        if (Element.Picture && Element.ImageFile.empty())
            return (Why = "a picture needs an image", false);
        // Text id 0 counts as not given, so a text with id=0 is refused just like one without an
        // id.
        if (!Element.Picture && (Element.Legend ? Element.Rows.empty() : Element.TextId == 0))
            return (Why = Element.Legend ? "a legend needs rows" : "a text needs a text id", false);
        Out.Elements.push_back(Element);
        return true;
    }
    if (Keyword == "group")
    {
        std::string Name;
        if (!(Line >> Name))
            return (Why = "a group needs a name", false);
        Out.Groups.push_back(Name);
        return true;
    }
    if (Keyword == "page")
    {
        if (Out.Groups.empty())
            return (Why = "a page outside a group", false);
        FMenuSourcePage Page;
        // The page keeps the name of the last group read. As a group must come first,
        // WriteMenuPackage finds that name among the groups it built.
        Page.Group = Out.Groups.back();
        if (!(Line >> Page.Name >> Page.Model))
            return (Why = "a page needs a name and a model", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                if (Key == "at")
                    return ReadPoint(Value, Page.Location);
                if (Key == "suspends")
                    return ReadInt(Value, Page.SuspendsGameView) &&
                           (Page.SuspendsGameView == 0 || Page.SuspendsGameView == 1);
                return Key == "yaw" && ReadInt(Value, Page.Yaw);
            }))
            return false;
        Out.Pages.push_back(Page);
        return true;
    }
    // The statements below change the last page. A misspelt keyword ahead of the first page is
    // therefore reported as outside a page, not as unknown.
    if (Out.Pages.empty())
        return (Why = "'" + Keyword + "' outside a page", false);
    FMenuSourcePage& Page = Out.Pages.back();
    if (Keyword == "item")
    {
        FMenuSourceItem Item;
        std::string Slot;
        if (!(Line >> Slot) || !ReadInt(Slot, Item.Slot))
            return (Why = "an item needs a slot", false);
        if (!ReadOptions(Line, Why, [&](const std::string& Key, const std::string& Value) {
                if (Key == "kind")
                    return ReadInt(Value, Item.Kind);
                if (Key == "id")
                    return ReadInt(Value, Item.Id);
                if (Key == "role")
                    return ReadInt(Value, Item.Role);
                if (Key == "list")
                {
                    // A list's template: its id names the rows' source.
                    Item.Role = 2;
                    return ReadInt(Value, Item.Id);
                }
                return Key == "at" && ReadPoint(Value, Item.Location);
            }))
            return false;
        Page.Items.push_back(Item);
        return true;
    }
    if (Keyword == "command")
    {
        FMenuSourceCommand Command;
        if (!ParseCommand(Line, Command, Why))
            return false;
        Page.Commands.push_back(Command);
        return true;
    }
    if (Keyword == "on" || Keyword == "when")
    {
        // on and when belong to the last item of the current page. Items of earlier pages do not
        // count, so each page needs an item of its own first.
        if (Page.Items.empty())
            return (Why = "'" + Keyword + "' before any item of the page", false);
        FMenuSourceItem& Item = Page.Items.back();
        if (Keyword == "on")
        {
            FMenuSourceCommand Command;
            if (!ParseCommand(Line, Command, Why))
                return false;
            Item.Commands.push_back(Command);
            return true;
        }
        FMenuSourceCondition Condition;
        std::string Variable;
        std::string Arg;
        std::string Value;
        if (!(Line >> Variable >> Arg >> Value) || !ReadInt(Variable, Condition.Variable) ||
            !ReadInt(Arg, Condition.Arg) || !ReadInt(Value, Condition.Value))
            return (Why = "a condition needs a variable, an argument and a value", false);
        // The flags may come in either order, and repeating one changes nothing.
        std::string Word;
        while (Line >> Word)
        {
            if (Word == "not")
                Condition.Negate = 1;
            else if (Word == "enough")
                Condition.Sufficient = 1;
            else
                return (Why = "cannot use '" + Word + "' in a condition", false);
        }
        Item.Conditions.push_back(Condition);
        return true;
    }
    if (Keyword == "neighbour")
    {
        std::string Name;
        // The writer stores neighbours by position in NeighbourPages, so the limit of four is kept
        // here, and the order of the lines decides which entry each page gets.
        if (!(Line >> Name) || Page.Neighbours.size() >= 4)
            return (Why = "a neighbour needs a page (four at most)", false);
        Page.Neighbours.push_back(Name);
        return true;
    }
    if (Keyword == "focus")
    {
        std::string Slot;
        std::string Item;
        if (!(Line >> Slot >> Item) || !ReadInt(Slot, Page.FocusSlot) || !ReadInt(Item, Page.FocusItem))
            return (Why = "a focus needs a slot and an item", false);
        return true;
    }
    if (Keyword == "show")
    {
        std::string Name;
        // Elements likewise go by position into the page's FixedElements; the name is checked
        // against the elements only when the package is written.
        if (!(Line >> Name) || Page.Elements.size() >= 3)
            return (Why = "show needs an element (three at most)", false);
        Page.Elements.push_back(Name);
        return true;
    }
    Why = "unknown statement '" + Keyword + "'";
    return false;
}
} // namespace

// Adds the statements of Text to Out, which is not cleared first, so callers pass a fresh
// FMenuSource. Reading stops at the first fault, and Out then still holds the statements before
// it.
bool ParseMenuSource(const std::string& Text, FMenuSource& Out, std::string& Error)
{
    std::istringstream Lines(Text);
    std::string Raw;
    for (int Number = 1; std::getline(Lines, Raw); ++Number)
    {
        // A comment may start anywhere in a line, even inside a word, so names and file names
        // cannot contain '#'. A line with nothing before the '#' is skipped but still counted,
        // which keeps the reported numbers right.
        const size_t Hash = Raw.find('#');
        std::istringstream Line(Hash == std::string::npos ? Raw : Raw.substr(0, Hash));
        std::string Keyword;
        if (!(Line >> Keyword))
            continue;
        std::string Why;
        if (!ParseStatement(Keyword, Line, Out, Why))
        {
            Error = "line " + std::to_string(Number) + ": " + Why;
            return false;
        }
    }
    return true;
}

namespace
{
bool LoadTable(const std::string& Folder, const std::string& File, FGlyphTable& Out, std::string& Error)
{
    // Joining paths this way lets an absolute File replace Folder altogether.
    const std::filesystem::path Path = std::filesystem::path(Folder) / File;
    std::ifstream Stream(Path, std::ios::binary);
    if (!Stream)
        return (Error = "cannot read the glyph table " + Path.string(), false);
    std::stringstream Text;
    Text << Stream.rdbuf();
    std::string Why;
    if (!ParseGlyphTable(Text.str(), Out, Why))
        return (Error = Path.string() + ": " + Why, false);
    return true;
}
} // namespace

// Runs after ParseMenuSource and before WriteMenuPackage, filling in the tables that the parser
// recorded only as file names. A font without a file is passed over and keeps an empty table,
// which MakeFont turns into outlined cells.
bool LoadSourceTables(FMenuSource& Source, const std::string& Folder, std::string& Error)
{
    for (FMenuSourceFont& Font : Source.Fonts)
        if (!Font.GlyphFile.empty() && !LoadTable(Folder, Font.GlyphFile, Font.Glyphs, Error))
            return false;
    for (FMenuSourceElement& Element : Source.Elements)
    {
        if (!Element.Picture)
            continue;
        if (!LoadTable(Folder, Element.ImageFile, Element.Image, Error))
            return false;
        // MakePictureTexture draws code 0 and nothing else, so a table without it would give a
        // picture with no lit texel.
        if (!Element.Image.Glyphs.count(0))
            return (Error = "picture '" + Element.Name + "': its table has no glyph 00", false);
    }
    return true;
}
