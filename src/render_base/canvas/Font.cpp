// Fonts: glyph lookup and the stored form.

#include "render_base/canvas/Font.h"
#include "object/objects/Class.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "object/objects/ObjectLog.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/StreamCounts.h"

MG_IMPLEMENT_CLASS(UFont)

namespace
{
// Bytes of one stored glyph, and of one glyph of the older page layout.
constexpr int64_t GlyphBytes = 17;
// One byte less than the newer form: a glyph stored under its page needs no page index.
constexpr int64_t OldGlyphBytes = 16;
constexpr int64_t RemapPairBytes = 4;

void SerializeGlyphCell(FSerializer& Ar, FFontGlyph& Glyph)
{
    Ar << Glyph.StartU << Glyph.StartV << Glyph.USize << Glyph.VSize;
}

// The transfer works on a plain object pointer, so the page goes through a local. On loading, the
// object is cast back to a texture, and a null page is kept in its slot so that the page indices
// of the glyphs still match. On saving, the page is returned unchanged.
UTexture* TransferPage(FSerializer& Ar, UTexture* Page)
{
    UObject* Object = Page;
    Ar.TransferObjectRef(Object);
    return Ar.IsLoading() ? Cast<UTexture>(Object) : Page;
}
} // namespace

uint16_t UFont::RemappedGlyphIndex(char16_t Character) const
{
    const uint16_t* Found = CharacterRemap.FindValue(uint16_t(Character));
    // 32 is returned without checking that the font has such a glyph; FindDrawableGlyph and
    // GlyphOrFirst do the bounding.
    return Found ? *Found : 32;
}

const FFontGlyph& UFont::GlyphOrFirst(int32_t Index) const
{
    // Static because the function returns a reference, which must outlive the call when the font
    // has no glyphs.
    static const FFontGlyph Empty;
    if (Index >= 0 && Index < Glyphs.Num())
        return Glyphs[Index];
    return Glyphs.Num() ? Glyphs[0] : Empty;
}

const FFontGlyph* UFont::FindDrawableGlyph(int32_t Index, UTexture** Page) const
{
    if (Index < 0 || Index >= Glyphs.Num())
        return nullptr;
    const FFontGlyph& Glyph = Glyphs[Index];
    // A page slot can exist and still be null, so both the index and the pointer are tested.
    if (Glyph.PageIndex >= Pages.Num() || !Pages[Glyph.PageIndex])
        return nullptr;
    // Page is written only on success; after a null return the caller's variable is unchanged.
    if (Page)
        *Page = Pages[Glyph.PageIndex];
    return &Glyph;
}

void UFont::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    const bool Loading = Ar.IsLoading();
    const char16_t* Fault = nullptr;
    int32_t FaultValue = 0;
    auto Refuse = [&](const char16_t* What, int32_t Value)
    {
        // Keeps the first fault for the warning at the end, while setting the error stops the
        // loops that follow.
        if (!Fault)
        {
            Fault = What;
            FaultValue = Value;
        }
        Ar.Error = 1;
    };

    // Saving takes the newer layout whatever the version; the older one is only ever read.
    if (Ar.Version >= FontGlyphPageVersion || !Loading)
    {
        int32_t Count = Glyphs.Num();
        SerializeCompactIndex(Ar, Count);
        // The count is checked against the data left before anything is allocated, so a damaged
        // count cannot cause a huge allocation. At 17 bytes each, 1000 glyphs need 17000 bytes.
        if (Loading && !StoredCountFits(Ar, Count, GlyphBytes))
            Refuse(u"glyph count", Count);
        else
        {
            if (Loading)
            {
                Glyphs.Empty();
                if (Count > 0)
                    Glyphs.AddZeroed(Count);
            }
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
            {
                SerializeGlyphCell(Ar, Glyphs[I]);
                Ar << Glyphs[I].PageIndex;
            }
            int32_t PageCount = Pages.Num();
            SerializeCompactIndex(Ar, PageCount);
            // A reference is counted as one byte at least, which makes this a loose upper bound on
            // the pages.
            if (Loading && !StoredCountFits(Ar, PageCount, 1))
                Refuse(u"page count", PageCount);
            else
            {
                if (Loading)
                {
                    Pages.Empty();
                    if (PageCount > 0)
                        Pages.AddZeroed(PageCount);
                }
                for (int32_t I = 0; I < PageCount && !Ar.Error; ++I)
                    Pages[I] = TransferPage(Ar, Pages[I]);
            }
        }
    }
    else
    {
        // The older layout: pages that carry their own glyphs.
        int32_t PageCount = 0;
        SerializeCompactIndex(Ar, PageCount);
        Glyphs.Empty();
        Pages.Empty();
        // At most 256 pages, because the page number is stored in a byte below and 255 is the
        // largest it holds.
        if (!StoredCountFits(Ar, PageCount, 2) || PageCount > 256)
            Refuse(u"page count", PageCount);
        for (int32_t P = 0; P < PageCount && !Ar.Error; ++P)
        {
            Pages.AddItem(TransferPage(Ar, nullptr));
            int32_t Count = 0;
            SerializeCompactIndex(Ar, Count);
            if (!StoredCountFits(Ar, Count, OldGlyphBytes))
            {
                Refuse(u"glyph count", Count);
                break;
            }
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
            {
                FFontGlyph Glyph;
                SerializeGlyphCell(Ar, Glyph);
                // Flattening numbers the glyphs straight through the pages: with 3 glyphs on page
                // 0 and 2 on page 1, indices 0 to 2 get page 0 and indices 3 and 4 get page 1.
                Glyph.PageIndex = uint8_t(P);
                Glyphs.AddItem(Glyph);
            }
        }
    }

    if (!Ar.Error && Ar.Version >= FontKerningVersion)
        Ar << Kerning;

    if (!Ar.Error && Ar.Version < FontRemapVersion && Loading)
    {
        RemapEnabled = 0;
        CharacterRemap.Empty();
    }
    else if (!Ar.Error)
    {
        int32_t Count = CharacterRemap.Num();
        SerializeCompactIndex(Ar, Count);
        if (Loading)
        {
            CharacterRemap.Empty();
            if (!StoredCountFits(Ar, Count, RemapPairBytes))
                Refuse(u"remap count", Count);
            // A refused count has set the error by now, so the loop does not start.
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
            {
                uint16_t Key = 0, Value = 0;
                Ar << Key << Value;
                CharacterRemap.AddPair(Key, Value);
            }
        }
        else
            for (auto& Pair : CharacterRemap)
                Ar << Pair.Key << Pair.Value;
        if (!Ar.Error)
            Ar << RemapEnabled;
    }

    if (Loading && !Ar.Error)
    {
        // A cell lies on a texture page: no size or position beyond what a
        // texture can have, and a kerning of a sensible size.
        auto CellFits = [](int32_t Value) { return Value >= 0 && Value <= MaxFontCellExtent; };
        if (Kerning < -MaxFontCellExtent || Kerning > MaxFontCellExtent)
            Refuse(u"kerning", Kerning);
        // Checked once the glyphs and pages are both complete; the first bad glyph ends the loop.
        for (int32_t I = 0; I < Glyphs.Num() && !Ar.Error; ++I)
        {
            const FFontGlyph& Glyph = Glyphs[I];
            if (!CellFits(Glyph.StartU) || !CellFits(Glyph.StartV) || !CellFits(Glyph.USize) || !CellFits(Glyph.VSize))
                Refuse(u"cell of glyph", I);
            else if (Glyph.PageIndex >= Pages.Num())
                Refuse(u"page index of a glyph", Glyph.PageIndex);
        }
        // A remapped glyph index beyond the glyphs draws glyph 0.
        int32_t Bounded = 0;
        for (auto& Pair : CharacterRemap)
            if (Pair.Value >= Glyphs.Num())
            {
                Pair.Value = 0;
                ++Bounded;
            }
        // One warning covers the whole table, and none is given for a font that is refused anyway.
        if (Bounded && !Ar.Error)
            ObjectWarning(NAME_Warning, u"Font %s: %i remapped glyph indices beyond its %i glyphs draw glyph 0",
                          GetName(), Bounded, Glyphs.Num());
    }
    // Also reached when the stream failed by itself; then Fault is null and no warning is given
    // here. Emptying the tables keeps half-read glyphs from being drawn.
    if (Loading && Ar.Error)
    {
        if (Fault)
            ObjectWarning(NAME_Warning, u"Font %s refused: bad %s %i", GetName(), Fault, FaultValue);
        Glyphs.Empty();
        Pages.Empty();
        CharacterRemap.Empty();
        RemapEnabled = 0;
    }
}
