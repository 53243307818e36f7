#pragma once
// The screens' demo content from a readable source: movies in the video
// container, pictures as uncompressed 32-bit DDS files and glyph fonts (a
// big-endian glyph file and a 32-bit TGA texture). See
// data-src/screens/ScreenContent.txt for the source's lines.

#include <cstdint>
#include <string>
#include <vector>

struct FContentColour
{
    uint8_t R = 0, G = 0, B = 0;
};

struct FContentItem
{
    enum EKind
    {
        Movie,
        Picture,
        Font
    } Kind = Movie;
    std::string File; // relative to the output folder ('/' separated)
    int Width = 0, Height = 0;
    int RateNumerator = 30, RateDivisor = 1;
    int Frames = 1;
    FContentColour From, To, Bar;
    bool bFrame = false; // pictures: a two-texel frame of colour Bar
    int Line = 0;
};

// False with "line N: reason" for a line it cannot read.
bool ParseScreenContent(const std::string& Text, std::vector<FContentItem>& Out, std::string& Error);

// One output file: its relative name and bytes (a font gives two).
struct FContentFile
{
    std::string File;
    std::vector<uint8_t> Bytes;
};
std::vector<FContentFile> MakeContentFiles(const FContentItem& Item);

// The formats on their own (tests read what they make).
std::vector<uint8_t> MakeDdsPicture(int Width, int Height, const std::vector<uint32_t>& Argb);
std::vector<uint8_t> MakeOutlineGlyphFile(int CellWidth, int CellHeight);
std::vector<uint8_t> MakeOutlineGlyphTexture(int CellWidth, int CellHeight);
