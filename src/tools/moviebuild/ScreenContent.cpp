/*
 * Turns text lines into finished file bytes without touching the disk. ParseScreenContent makes
 * one FContentItem from each content line and checks its values; MakeContentFiles then picks the
 * maker for the item's kind. The makers do not repeat those checks, so items built by hand have to
 * keep the same ranges. Movies and pictures are colour gradients, while fonts are boxes on a fixed
 * grid that the glyph file and the texture share.
 */
#include "tools/moviebuild/ScreenContent.h"

#include "platform/bink/BinkContainer.h"

#include <algorithm>
#include <sstream>

namespace
{
// The grid has 16 x 8 = 128 cells, one for each code from 0 to 127. Glyph file and texture both
// use these numbers, so the rectangles match the drawn cells.
constexpr int FontColumns = 16;
constexpr int FontRows = 8;
constexpr int MaxPictureSide = 4096;

// Lowest byte first, whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
void PutLittle32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int I = 0; I < 4; ++I)
        Out.push_back(uint8_t(V >> (8 * I)));
}
void PutLittle16(std::vector<uint8_t>& Out, uint32_t V)
{
    Out.push_back(uint8_t(V));
    Out.push_back(uint8_t(V >> 8));
}
void PutBig32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int I = 3; I >= 0; --I)
        Out.push_back(uint8_t(V >> (8 * I)));
}
void PutBig16(std::vector<uint8_t>& Out, uint32_t V)
{
    Out.push_back(uint8_t(V >> 8));
    Out.push_back(uint8_t(V));
}

// Step 0 gives A and Step == Steps gives B. From 200 to 100, step 1 of 4 gives 200 - 25 = 175; the
// difference is taken in int so that it can be negative. Steps of 0, as for a movie one pixel
// wide, gives A instead of dividing by zero.
uint8_t Mix(uint8_t A, uint8_t B, int Step, int Steps)
{
    return Steps <= 0 ? A : uint8_t(A + (int(B) - int(A)) * Step / Steps);
}
FContentColour Blend(const FContentColour& A, const FContentColour& B, int Step, int Steps)
{
    return {Mix(A.R, B.R, Step, Steps), Mix(A.G, B.G, Step, Steps), Mix(A.B, B.B, Step, Steps)};
}

// Studio-range BT.601, as movies store their samples.
void ToYCrCb(const FContentColour& C, uint8_t& Y, uint8_t& Cr, uint8_t& Cb)
{
    const double R = C.R, G = C.G, B = C.B;
    // Adding 0.5 before the cast rounds to the nearest value. Black gives Y 16 and white Y 235,
    // both with Cr and Cb at 128.
    auto Clamp = [](double V) { return uint8_t(std::clamp(V + 0.5, 0.0, 255.0)); };
    Y = Clamp(16.0 + 0.257 * R + 0.504 * G + 0.098 * B);
    Cr = Clamp(128.0 + 0.439 * R - 0.368 * G - 0.071 * B);
    Cb = Clamp(128.0 - 0.148 * R - 0.291 * G + 0.439 * B);
}

// Nothing may follow the second number: "640,480" passes, "640,480x" does not. A and B may already
// be changed on failure; the parser drops the item then.
bool ReadPair(const std::string& Value, int& A, int& B)
{
    char Comma = 0;
    std::istringstream In(Value);
    return static_cast<bool>(In >> A >> Comma >> B) && Comma == ',' && In.peek() == EOF;
}

// The parts are read as int because a stream would take a uint8_t as a single character, and so
// that 256 or -1 is refused instead of wrapping. Out changes only on success.
bool ReadColour(const std::string& Value, FContentColour& Out)
{
    int R = 0, G = 0, B = 0;
    char C1 = 0, C2 = 0;
    std::istringstream In(Value);
    if (!(In >> R >> C1 >> G >> C2 >> B) || C1 != ',' || C2 != ',' || In.peek() != EOF)
        return false;
    if (R < 0 || R > 255 || G < 0 || G > 255 || B < 0 || B > 255)
        return false;
    Out = {uint8_t(R), uint8_t(G), uint8_t(B)};
    return true;
}

// Keys are not tied to a kind of item, and a repeated key overwrites the earlier value. Sizes are
// only read here; ParseScreenContent checks their range after the last pair, which also catches a
// size never given. The "frame" key fills the same colour as "bar" and sets bFrame by an
// assignment inside the condition, reached only after a good colour.
bool ReadKey(FContentItem& Item, const std::string& Key, const std::string& Value, std::string& Why)
{
    bool Good = false;
    if (Key == "size")
        Good = ReadPair(Value, Item.Width, Item.Height);
    else if (Key == "cell")
        Good = ReadPair(Value, Item.Width, Item.Height);
    else if (Key == "rate")
        Good = ReadPair(Value, Item.RateNumerator, Item.RateDivisor) && Item.RateNumerator > 0 &&
               Item.RateDivisor > 0;
    else if (Key == "frames")
    {
        std::istringstream In(Value);
        Good = static_cast<bool>(In >> Item.Frames) && In.peek() == EOF && Item.Frames >= 1 &&
               Item.Frames <= int(bink::MaxFrames);
    }
    else if (Key == "from")
        Good = ReadColour(Value, Item.From);
    else if (Key == "to")
        Good = ReadColour(Value, Item.To);
    else if (Key == "bar")
        Good = ReadColour(Value, Item.Bar);
    else if (Key == "frame")
        Good = ReadColour(Value, Item.Bar) && (Item.bFrame = true);
    else
        return Why = "unknown key \"" + Key + "\"", false;
    if (!Good)
        Why = "bad value \"" + Value + "\" of " + Key;
    return Good;
}

uint32_t Argb(const FContentColour& C) { return 0xFF000000u | (uint32_t(C.R) << 16) | (uint32_t(C.G) << 8) | C.B; }

// Draws a left-to-right gradient with an upright bar moving across it. The colour depends on the
// column alone, so it is converted once per column and copied down the rows.
std::vector<uint8_t> MakeMovie(const FContentItem& Item)
{
    bink::FMovieHeader Header;
    Header.Width = uint32_t(Item.Width);
    Header.Height = uint32_t(Item.Height);
    Header.FrameCount = uint32_t(Item.Frames);
    Header.RateNumerator = uint32_t(Item.RateNumerator);
    Header.RateDivisor = uint32_t(Item.RateDivisor);
    const uint32_t CW = bink::ChromaWidth(Header.Width);
    const uint32_t CH = bink::ChromaHeight(Header.Height);
    const int BarWidth = std::max(2, Item.Width / 16);
    std::vector<bink::FMovieFrame> Frames(size_t(Item.Frames));
    for (int F = 0; F < Item.Frames; ++F)
    {
        bink::FMovieFrame& Frame = Frames[size_t(F)];
        Frame.Y.resize(size_t(Header.Width) * Header.Height);
        Frame.CR.resize(size_t(CW) * CH);
        Frame.CB.resize(Frame.CR.size());
        // Dividing by Frames - 1 brings the bar to the right edge on the last frame: with width
        // 640, a bar of 40 and 31 frames, it stands at 0, 300 and 600 in frames 0, 15 and 30. A
        // single frame keeps it at 0.
        const int BarLeft = Item.Frames > 1 ? (Item.Width - BarWidth) * F / (Item.Frames - 1) : 0;
        for (int X = 0; X < Item.Width; ++X)
        {
            const bool bBar = X >= BarLeft && X < BarLeft + BarWidth;
            const FContentColour C = bBar ? Item.Bar : Blend(Item.From, Item.To, X, Item.Width - 1);
            uint8_t Y = 0, Cr = 0, Cb = 0;
            ToYCrCb(C, Y, Cr, Cb);
            for (int Row = 0; Row < Item.Height; ++Row)
                Frame.Y[size_t(Row) * Header.Width + size_t(X)] = Y;
            for (uint32_t Row = 0; Row < CH; ++Row)
            {
                // Two columns share one chroma sample and the later one stays: columns 4 and 5
                // both write sample 2, which keeps the colour of 5.
                Frame.CR[size_t(Row) * CW + size_t(X / 2)] = Cr;
                Frame.CB[size_t(Row) * CW + size_t(X / 2)] = Cb;
            }
        }
        Frame.bKey = F % 15 == 0;
    }
    return bink::WriteMovie(Header, Frames);
}

// Unlike a movie's, this gradient runs from top to bottom.
std::vector<uint8_t> MakePicture(const FContentItem& Item)
{
    std::vector<uint32_t> Texels(size_t(Item.Width) * size_t(Item.Height));
    for (int Y = 0; Y < Item.Height; ++Y)
        for (int X = 0; X < Item.Width; ++X)
        {
            const bool bEdge = X < 2 || Y < 2 || X >= Item.Width - 2 || Y >= Item.Height - 2;
            const FContentColour C =
                Item.bFrame && bEdge ? Item.Bar : Blend(Item.From, Item.To, Y, std::max(1, Item.Height - 1));
            Texels[size_t(Y) * size_t(Item.Width) + size_t(X)] = Argb(C);
        }
    return MakeDdsPicture(Item.Width, Item.Height, Texels);
}
} // namespace

// Items are appended to Out, and those from before a bad line stay there. Blank lines and # lines
// are skipped but counted, so the number in Error matches the source.
bool ParseScreenContent(const std::string& Text, std::vector<FContentItem>& Out, std::string& Error)
{
    std::istringstream Lines(Text);
    std::string Line;
    int Number = 0;
    while (std::getline(Lines, Line))
    {
        ++Number;
        std::istringstream Words(Line);
        std::string Verb;
        if (!(Words >> Verb) || Verb[0] == '#')
            continue;
        FContentItem Item;
        Item.Line = Number;
        // Empty means that the line is still good. The later checks test it first, so the first
        // reason found is the one reported.
        std::string Why;
        if (Verb == "movie")
            Item.Kind = FContentItem::Movie;
        else if (Verb == "picture")
            Item.Kind = FContentItem::Picture;
        else if (Verb == "font")
            Item.Kind = FContentItem::Font;
        else
            Why = "unknown line \"" + Verb + "\"";
        if (Why.empty() && !(Words >> Item.File))
            Why = "no file named";
        if (Why.empty() && (Item.File.find("..") != std::string::npos || Item.File[0] == '/'))
            Why = "the file must stay inside the output folder";
        std::string Pair;
        while (Why.empty() && Words >> Pair)
        {
            const size_t Equals = Pair.find('=');
            if (Equals == std::string::npos)
                Why = "\"" + Pair + "\" is not key=value";
            else
                ReadKey(Item, Pair.substr(0, Equals), Pair.substr(Equals + 1), Why);
        }
        // With cells of at most 255 a side, the font texture is at most 4080 by 2040, so its sides
        // and the glyph corners fit in 16 bits.
        const int MaxSide = Item.Kind == FContentItem::Movie ? int(bink::MaxSide)
                            : Item.Kind == FContentItem::Font ? 255
                                                              : MaxPictureSide;
        if (Why.empty() && (Item.Width < 1 || Item.Height < 1 || Item.Width > MaxSide || Item.Height > MaxSide))
            Why = "size out of range (1 .. " + std::to_string(MaxSide) + ")";
        if (!Why.empty())
            return Error = "line " + std::to_string(Number) + ": " + Why, false;
        Out.push_back(Item);
    }
    return true;
}

// The magic word and the 124-byte header take 128 bytes; the texels follow row by row without
// padding. Written low byte first, a texel lies in the file as blue, green, red, alpha, in
// agreement with the four masks.
std::vector<uint8_t> MakeDdsPicture(int Width, int Height, const std::vector<uint32_t>& Argb)
{
    std::vector<uint8_t> Out = {'D', 'D', 'S', ' '};
    PutLittle32(Out, 124);
    PutLittle32(Out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    PutLittle32(Out, uint32_t(Height));
    PutLittle32(Out, uint32_t(Width));
    PutLittle32(Out, uint32_t(Width) * 4);
    PutLittle32(Out, 0); // depth
    PutLittle32(Out, 0); // mip levels
    for (int I = 0; I < 11; ++I)
        PutLittle32(Out, 0);
    PutLittle32(Out, 32);   // pixel format size
    PutLittle32(Out, 0x41); // RGB with alpha
    PutLittle32(Out, 0);    // no four-character code
    PutLittle32(Out, 32);
    PutLittle32(Out, 0x00FF0000u);
    PutLittle32(Out, 0x0000FF00u);
    PutLittle32(Out, 0x000000FFu);
    PutLittle32(Out, 0xFF000000u);
    PutLittle32(Out, 0x1000); // texture
    for (int I = 0; I < 4; ++I)
        PutLittle32(Out, 0);
    // A short list is filled up with zero texels and a long one is cut, so the data matches the
    // size in the header.
    for (size_t I = 0; I < size_t(Width) * size_t(Height); ++I)
        PutLittle32(Out, I < Argb.size() ? Argb[I] : 0u);
    return Out;
}

// Writes the line metrics, then a table in which code N stands for glyph N, then one 16-byte
// record per glyph.
std::vector<uint8_t> MakeOutlineGlyphFile(int CellWidth, int CellHeight)
{
    std::vector<uint8_t> Out;
    PutBig32(Out, 5); // version
    PutBig32(Out, uint32_t(CellHeight));
    PutBig32(Out, 0);
    PutBig32(Out, 0);
    PutBig32(Out, uint32_t(CellHeight + CellHeight / 8)); // line spacing
    const uint32_t MaxChar = FontColumns * FontRows - 1;
    PutBig16(Out, MaxChar);
    for (uint32_t Code = 0; Code <= MaxChar; ++Code)
        PutBig16(Out, Code);
    PutBig32(Out, MaxChar + 1);
    for (uint32_t Code = 0; Code <= MaxChar; ++Code)
    {
        // With cells of 8 by 16, code 65 lies in column 1 of row 4, so its corners are (8, 64) and
        // (16, 80).
        const uint32_t U = (Code % FontColumns) * uint32_t(CellWidth);
        const uint32_t V = (Code / FontColumns) * uint32_t(CellHeight);
        PutBig16(Out, U);
        PutBig16(Out, V);
        PutBig16(Out, U + uint32_t(CellWidth));
        PutBig16(Out, V + uint32_t(CellHeight));
        PutBig16(Out, 0);                    // offset
        PutBig16(Out, uint32_t(CellWidth));  // glyph width
        PutBig16(Out, uint32_t(CellWidth));  // advance
        PutBig16(Out, 0);                    // the texel's own colour
    }
    return Out;
}

// Codes 33 to 126 get a hollow box instead of a letter shape, and the other cells stay blank. Both
// cell sides must be at least 1, since they are used as divisors.
std::vector<uint8_t> MakeOutlineGlyphTexture(int CellWidth, int CellHeight)
{
    const int Width = CellWidth * FontColumns;
    const int Height = CellHeight * FontRows;
    std::vector<uint8_t> Out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLittle16(Out, uint32_t(Width));
    PutLittle16(Out, uint32_t(Height));
    Out.push_back(32);
    Out.push_back(0x28); // rows from the top, eight alpha bits
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
        {
            const int Code = (Y / CellHeight) * FontColumns + X / CellWidth;
            const int CX = X % CellWidth, CY = Y % CellHeight;
            // One blank texel right and below keeps neighbouring cells apart.
            const bool bOutline = Code > 32 && Code < 127 && CX < CellWidth - 1 && CY < CellHeight - 1 &&
                                  (CX == 0 || CY == 0 || CX == CellWidth - 2 || CY == CellHeight - 2);
            // The four channels share one value, so their order does not matter, and the inside of
            // a box is fully transparent.
            const uint8_t V = bOutline ? 255 : 0;
            Out.insert(Out.end(), {V, V, V, V});
        }
    return Out;
}

// A movie or picture keeps the name from the source; a font's name is a stem that gets two
// extensions.
std::vector<FContentFile> MakeContentFiles(const FContentItem& Item)
{
    switch (Item.Kind)
    {
    case FContentItem::Movie:
        return {{Item.File, MakeMovie(Item)}};
    case FContentItem::Picture:
        return {{Item.File, MakePicture(Item)}};
    case FContentItem::Font:
        return {{Item.File + ".abc", MakeOutlineGlyphFile(Item.Width, Item.Height)},
                {Item.File + ".tga", MakeOutlineGlyphTexture(Item.Width, Item.Height)}};
    }
    return {};
}
