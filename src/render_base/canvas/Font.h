#pragma once
// Fonts: glyph cells on one or more texture pages, loaded from content
// packages. A character becomes a glyph index directly, or through the
// remap table when it is in use; the canvas and the text layout skip a
// glyph whose index, page or page texture does not exist.
//
// Stored form (after the object part), by the package version V:
//   V >= 122: the glyphs (compact count, then StartU, StartV, USize, VSize
//             as 32-bit ints and the page index byte, 17 bytes each), then
//             the pages as an array of object references;
//   V < 122:  pages of the older layout (compact count; each a texture
//             reference and its own glyphs of four 32-bit ints), flattened
//             into the glyphs and pages above;
//   V >= 119: the kerning (32-bit);
//   V >= 69:  the remap table (compact count of 16-bit key and value pairs)
//             and the remap switch (32-bit); before 69 no remap table.
// A count the data left cannot hold, a glyph cell or kerning beyond
// MaxFontCellExtent (or negative), or a glyph on a page the font does not
// have refuses the font: the stream's error is set, a warning names the
// fault and the font is left empty. A remapped glyph index beyond the
// glyphs is bounded: that character draws glyph 0 (with a warning).

#include "core/Array.h"
#include "core/HashMap.h"
#include "object/objects/Object.h"

#include <cstdint>

class UTexture;

struct FFontGlyph
{
    int32_t StartU = 0;
    int32_t StartV = 0;
    int32_t USize = 0; // also the glyph's size in pixels at scale 1
    int32_t VSize = 0;
    uint8_t PageIndex = 0;
};

struct FCharacterKeyTraits
{
    static uint32_t Hash(uint16_t Key) { return Key; }
    static bool Equal(uint16_t A, uint16_t B) { return A == B; }
};
using FCharacterRemap = TMapBase<uint16_t, uint16_t, FCharacterKeyTraits>;

// The largest position or size of a glyph cell, and of the kerning.
inline constexpr int32_t MaxFontCellExtent = 32767;

// Package versions of the stored form.
inline constexpr int32_t FontGlyphPageVersion = 122;
inline constexpr int32_t FontKerningVersion = 119;
inline constexpr int32_t FontRemapVersion = 69;

class UFont : public UObject
{
    MG_DECLARE_CLASS(UFont, UObject, u"Font")

public:
    UFont() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The glyph index of a character: itself without remapping, else its
    // remapped index or 32 (space). Not bounded here.
    // Inline: text layout asks once for every character it measures.
    static uint16_t GlyphIndexForChar(char16_t Character, const UFont* Font)
    {
        return !Font || !Font->RemapEnabled ? uint16_t(Character) : Font->RemappedGlyphIndex(Character);
    }
    // The glyph drawn for an index when the index is trusted without a check
    // (icon glyphs, the reference glyphs of line heights): the glyph, or
    // glyph 0 when the index is beyond the table (an empty glyph for a font
    // without glyphs).
    const FFontGlyph& GlyphOrFirst(int32_t Index) const;
    // The glyph of an index, or null when the index, its page or the page's
    // texture does not exist (such glyphs are skipped).
    const FFontGlyph* FindDrawableGlyph(int32_t Index, UTexture** Page = nullptr) const;

    // The remapped index of a character, or 32 (space) without one.
    uint16_t RemappedGlyphIndex(char16_t Character) const;

    TArray<FFontGlyph> Glyphs;
    TArray<UTexture*> Pages;
    FCharacterRemap CharacterRemap;
    int32_t RemapEnabled = 0;
    int32_t Kerning = 0; // pixels added to every glyph advance
};
