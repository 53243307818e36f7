#pragma once
// A bitmap glyph table written as text (data-src/fonts/): a "size <w> <h>"
// line, then one glyph a line, its character code in hexadecimal followed
// by h rows of w characters, '#' lit and '.' empty. '#' at the start of a
// line that holds no code is a comment; empty lines are skipped.

#include <map>
#include <string>
#include <vector>

struct FGlyphTable
{
    int Width = 0;
    int Height = 0;
    // Rows of each glyph by character code, top row first.
    std::map<int, std::vector<std::string>> Glyphs;

    // True when the glyph of Code lights the pixel (X, Y); false outside it
    // or for a code without a glyph.
    bool IsLit(int Code, int X, int Y) const;
};

// Reads a glyph table; false with Error ("line N: why") on the first fault.
bool ParseGlyphTable(const std::string& Text, FGlyphTable& Out, std::string& Error);
