// The glyph tables the menu compiler draws its fonts from.

#include "tools/menubuild/GlyphTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace
{
// Runs the glyph table parser on small texts, for the format and its error messages, and then on
// the demo font. A table is a size line followed by one line per glyph: a hexadecimal code and one
// group of '#' and '.' for each row. The result is read through IsLit, which takes a code, a
// column and a row, or straight from the Glyphs map.
TEST(GlyphTableTest, ReadsGlyphsAndAnswersTheirPixels)
{
    FGlyphTable Table;
    std::string Error;
    // The comment, the blank line and the carriage return must all be tolerated. Code 41 has the
    // rows "#.#" and ".#.", so column 1 is dark in row 0 and lit in row 1.
    ASSERT_TRUE(ParseGlyphTable("# a comment\n\nsize 3 2\n41 #.# .#.\r\n7e ### ...\n", Table, Error)) << Error;
    EXPECT_EQ(Table.Width, 3);
    EXPECT_EQ(Table.Height, 2);
    EXPECT_EQ(Table.Glyphs.size(), 2u);
    EXPECT_TRUE(Table.IsLit(0x41, 0, 0));
    EXPECT_FALSE(Table.IsLit(0x41, 1, 0));
    EXPECT_TRUE(Table.IsLit(0x41, 1, 1));
    EXPECT_TRUE(Table.IsLit(0x7E, 2, 0));
    // Outside the glyph or without one: dark.
    EXPECT_FALSE(Table.IsLit(0x41, 3, 0));
    EXPECT_FALSE(Table.IsLit(0x41, 0, -1));
    EXPECT_FALSE(Table.IsLit(0x42, 0, 0));
}

TEST(GlyphTableTest, RefusesBrokenLinesNamingThem)
{
    const struct
    {
        const char* Text;
        const char* Error;
    } Cases[] = {
        {"41 #.# .#.\n", "line 1: the size comes before the glyphs"},
        {"size 3\n", "line 1: a size is two numbers from 1 to 64"},
        {"size 0 2\n", "line 1: a size is two numbers from 1 to 64"},
        {"size 65 2\n", "line 1: a size is two numbers from 1 to 64"},
        {"size 3 2\n41 #.# .#\n", "line 2: a row is 3 characters of '#' and '.'"},
        {"size 3 2\n41 #.# .x.\n", "line 2: a row is 3 characters of '#' and '.'"},
        {"size 3 2\n41 #.#\n", "line 2: a glyph has 2 rows"},
        {"size 3 2\n41 #.# .#. ###\n", "line 2: a glyph has 2 rows"},
        {"size 3 2\n41 #.# .#.\n41 ### ###\n", "line 3: a second glyph for code 41"},
        {"size 3 2\n141 #.# .#.\n", "line 2: a glyph starts with its code in hexadecimal (00 to FF)"},
        {"size 3 2\nzz #.# .#.\n", "line 2: a glyph starts with its code in hexadecimal (00 to FF)"},
        {"# only a comment\n", "line 0: no size line"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Text);
        FGlyphTable Table;
        std::string Error;
        EXPECT_FALSE(ParseGlyphTable(Case.Text, Table, Error));
        EXPECT_EQ(Error, Case.Error);
    }
}

// The demo font's table draws every printable character, and no two alike,
// so menu texts read as letters.
TEST(GlyphTableTest, TheDemoFontDrawsEveryPrintableCharacterDistinctly)
{
    std::ifstream File(std::string(MG_DATA_SOURCE_DIR) + "/fonts/Glyphs5x9.txt", std::ios::binary);
    ASSERT_TRUE(File);
    std::stringstream Text;
    Text << File.rdbuf();
    FGlyphTable Table;
    std::string Error;
    ASSERT_TRUE(ParseGlyphTable(Text.str(), Table, Error)) << Error;
    std::set<std::vector<std::string>> Shapes;
    // These are the 94 printable ASCII codes without the space.
    for (int Code = 0x21; Code <= 0x7E; ++Code)
    {
        SCOPED_TRACE(Code);
        ASSERT_EQ(Table.Glyphs.count(Code), 1u);
        // The set refuses a shape it already holds, so a false result means two characters share
        // the same rows.
        EXPECT_TRUE(Shapes.insert(Table.Glyphs.at(Code)).second);
    }
    // The space needs no entry, since a code without a glyph answers dark everywhere.
    EXPECT_EQ(Table.Glyphs.count(0x20), 0u);
}
} // namespace
