// Reading a glyph table.

#include "tools/menubuild/GlyphTable.h"

#include <cstdlib>
#include <sstream>

namespace
{
// Both sides of a glyph are limited to this many pixels.
constexpr int MaxGlyphSide = 64;
constexpr int MaxCode = 255;

// Reads a character code of at most two characters, too short for strtol to overflow; "41" gives
// 65. Code keeps its old value on failure.
bool IsHexCode(const std::string& Word, int& Code)
{
    if (Word.empty() || Word.size() > 2)
        return false;
    char* End = nullptr;
    const long Value = std::strtol(Word.c_str(), &End, 16);
    // strtol leaves End at the first character it could not use, so "4g" stops at 'g' and fails.
    // "-1" parses whole and is caught by the sign test.
    if (*End || Value < 0 || Value > MaxCode)
        return false;
    Code = int(Value);
    return true;
}

bool IsRow(const std::string& Row, int Width)
{
    if (int(Row.size()) != Width)
        return false;
    for (char C : Row)
        if (C != '#' && C != '.')
            return false;
    return true;
}
} // namespace

bool FGlyphTable::IsLit(int Code, int X, int Y) const
{
    const auto Found = Glyphs.find(Code);
    if (Found == Glyphs.end() || X < 0 || Y < 0 || X >= Width || Y >= Height)
        return false;
    return Found->second[size_t(Y)][size_t(X)] == '#';
}

bool ParseGlyphTable(const std::string& Text, FGlyphTable& Out, std::string& Error)
{
    // Drops whatever table Out held before. After a failure Out keeps what was read up to the
    // fault.
    Out = FGlyphTable();
    std::istringstream Lines(Text);
    std::string Line;
    int Number = 0;
    const auto Fail = [&](const std::string& Why)
    {
        Error = "line " + std::to_string(Number) + ": " + Why;
        return false;
    };
    while (std::getline(Lines, Line))
    {
        ++Number;
        // The tables are read in binary, so a line from a CRLF file still ends in '\r' here.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        std::istringstream Words(Line);
        std::string First;
        if (!(Words >> First))
            continue;
        if (First == "size")
        {
            if (!(Words >> Out.Width >> Out.Height) || Out.Width < 1 || Out.Height < 1 || Out.Width > MaxGlyphSide ||
                Out.Height > MaxGlyphSide)
                return Fail("a size is two numbers from 1 to 64");
            continue;
        }
        int Code = 0;
        if (!IsHexCode(First, Code))
        {
            if (First[0] == '#')
                continue;
            return Fail("a glyph starts with its code in hexadecimal (00 to FF)");
        }
        if (Out.Width == 0)
            return Fail("the size comes before the glyphs");
        // Codes are compared as numbers: lines for "A" and "0A" both mean 10, and the second is
        // refused.
        if (Out.Glyphs.count(Code))
            return Fail("a second glyph for code " + First);
        std::vector<std::string> Rows;
        std::string Row;
        while (Words >> Row)
        {
            if (!IsRow(Row, Out.Width))
                return Fail("a row is " + std::to_string(Out.Width) + " characters of '#' and '.'");
            Rows.push_back(Row);
        }
        if (int(Rows.size()) != Out.Height)
            return Fail("a glyph has " + std::to_string(Out.Height) + " rows");
        Out.Glyphs.emplace(Code, std::move(Rows));
    }
    if (Out.Width == 0)
    {
        Number = 0;
        return Fail("no size line");
    }
    return true;
}
