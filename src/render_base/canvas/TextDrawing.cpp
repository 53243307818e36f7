// Glyph drawing: the line drawers of the canvas. Every glyph becomes one tile
// or quad of the canvas batch. A glyph whose index, page or page texture
// does not exist is skipped without drawing and without advancing.

#include "render_base/canvas/Canvas.h"

#include "render_base/canvas/CanvasBatch.h"
#include "render_base/canvas/Font.h"
#include "render_base/canvas/TextMath.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr FColor IconGrey(128, 128, 128, 255);

FColor IconGreyWithAlpha(FColor Text)
{
    return FColor(128, 128, 128, uint8_t(std::min<int32_t>(255, Text.A)));
}

// A missing font gives no glyph, which the drawing loops treat like any other undrawable
// character. Page may be null when only the glyph's size is wanted.
const FFontGlyph* DrawableGlyph(UFont* Font, char16_t Character, UTexture** Page)
{
    return Font ? Font->FindDrawableGlyph(UFont::GlyphIndexForChar(Character, Font), Page) : nullptr;
}

// The page of an icon glyph in the icon font, or none.
UTexture* IconPage(UFont* IconFont, const FIconGlyph& Icon)
{
    return IconFont && Icon.PageIndex < IconFont->Pages.Num() ? IconFont->Pages[Icon.PageIndex] : nullptr;
}

// The length to draw: the whole text, or its first Length characters.
int32_t LimitOf(FTextView Text, int32_t Length)
{
    // Counting stops at the first zero as well as at Length, and a negative Length lifts the
    // limit: "abc" gives 2 for Length 2, and 3 for 10 or -1.
    int32_t Count = 0;
    while (Text.At(size_t(Count)) && (Length < 0 || Count < Length))
        ++Count;
    return Count;
}

// Clips a glyph rectangle at (X, Y) to the clip extent; false when nothing
// of it is visible.
bool ClipGlyph(float ClipWidth, float ClipHeight, float& X, float& Y, float& W, float& H, float& U, float& V)
{
    // A glyph starting exactly at the right or lower clip edge passes and is then cut to zero
    // size; one ending exactly at 0 is rejected.
    if (!(X + W > 0.0f && X <= ClipWidth && Y + H > 0.0f && Y <= ClipHeight))
        return false;
    // Sizes are still unscaled here, so one unit of position is one texel and the texture start
    // moves by as much as the edge. With X = -3, W = 10 and U = 40 the glyph becomes X = 0, W = 7
    // and U = 43.
    if (X < 0.0f)
    {
        U -= X;
        W += X;
        X = 0.0f;
    }
    if (X + W > ClipWidth)
        W = ClipWidth - X;
    if (Y < 0.0f)
    {
        V -= Y;
        H += Y;
        Y = 0.0f;
    }
    if (Y + H > ClipHeight)
        H = ClipHeight - Y;
    return true;
}
} // namespace

// Looks up the icon named by the character after a backslash. False means no icon and leaves Out
// untouched, so callers can treat the backslash another way. The zero at the end of a text also
// falls to the default, which makes a trailing backslash no icon.
bool UCanvas::GetIconGlyph(char16_t Code, UFont* IconFont, FIconGlyph& Out)
{
    char16_t GlyphCode = 0;
    switch (Code)
    {
    case u'1': GlyphCode = 153; break;
    case u'2': GlyphCode = 154; break;
    case u'3': GlyphCode = 159; break;
    case u'4': GlyphCode = 156; break;
    case u'5': GlyphCode = 155; break;
    case u'6': GlyphCode = 158; break;
    case u'd': GlyphCode = 148; break;
    case u'l': GlyphCode = 149; break;
    case u'm': GlyphCode = 152; break;
    case u'r': GlyphCode = 151; break;
    case u'u': GlyphCode = 147; break;
    case u'x': GlyphCode = 146; break;
    case u'y': GlyphCode = 145; break;
    default: return false;
    }
    if (!IconFont)
        return false;
    // The index is trusted here: one beyond the table draws glyph 0.
    const FFontGlyph& Glyph = IconFont->GlyphOrFirst(UFont::GlyphIndexForChar(GlyphCode, IconFont));
    Out.StartU = Glyph.StartU;
    Out.StartV = Glyph.StartV;
    Out.USize = Glyph.USize;
    Out.VSize = Glyph.VSize;
    Out.PageIndex = Glyph.PageIndex;
    return true;
}

int32_t UCanvas::DrawStringLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                                bool Clip, int32_t Length)
{
    return DrawGlyphLine(Text, InFont, ScaleX, ScaleY, X, Y, Clip, Length, false);
}

int32_t UCanvas::DrawIconStringLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X,
                                    int32_t Y, bool Clip, int32_t Length)
{
    return DrawGlyphLine(Text, InFont, ScaleX, ScaleY, X, Y, Clip, Length, true);
}

// X and Y are relative to the canvas origin, which is added only after clipping because the clip
// extent is measured from that origin. RoundBias picks the rounding: 0 floors 10.7 to 10, while
// 0.5 takes it to 11.
void UCanvas::DrawGlyphTile(const FFontGlyph& Glyph, UTexture* Page, float X, float Y, float ScaleX, float ScaleY,
                            bool Clip, float RoundBias)
{
    float W = float(Glyph.USize), H = float(Glyph.VSize);
    float U = float(Glyph.StartU), V = float(Glyph.StartV);
    if (Clip && !ClipGlyph(ClipWidth, ClipHeight, X, Y, W, H, U, V))
        return;
    auto Round = [RoundBias](float Value) { return std::floor(Value + RoundBias); };
    const float X0 = Round(X + OriginX), Y0 = Round(Y + OriginY);
    const float U0 = Round(U), V0 = Round(V);
    UMaterial* Material = GetStyleMaterial(Page);
    Batch->DrawTile(X0, Y0, X0 + Round(W * ScaleX), Y0 + Round(H * ScaleY), U0, V0, U0 + Round(W), V0 + Round(H), 0.0f,
                    Material, DrawColor);
}

int32_t UCanvas::DrawGlyphLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X, int32_t Y,
                               bool Clip, int32_t Length, bool Icons)
{
    UFont* UseFont = InFont ? InFont : Font;
    const int32_t Count = LimitOf(Text, Length);
    int32_t Advance = 0;
    if (!UseFont || !Batch)
        return 0;
    // Icons are as tall as this font's raw glyph 64 (glyph 0 when it has none).
    const int32_t S = Icons ? UseFont->GlyphOrFirst(64).VSize : 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        if (Icons && Text[I] == u'\\')
        {
            // An icon escape draws the icon, unclipped; any other backslash nothing.
            FIconGlyph Icon;
            if (I + 1 < Count && GetIconGlyph(Text[I + 1], BoldFont, Icon))
            {
                // Code '5' takes 64 by 32 texels instead of 32 by 32, is drawn twice as wide and
                // keeps DrawColor instead of the grey. With S = 16 and a scale of 1 it covers 32
                // by 16 pixels.
                const bool Wide = Text[I + 1] == u'5';
                const float X0 = std::floor(float(X + Advance) + OriginX), Y0 = std::floor(float(Y) + OriginY);
                const float W = (Wide ? 2.0f : 1.0f) * float(S) * ScaleX, H = float(S) * ScaleY;
                // A missing page drops only the tile. The advance and the step over the code
                // character below still happen, so the rest of the line keeps its place.
                if (UTexture* Page = IconPage(BoldFont, Icon))
                {
                    UMaterial* Material = GetStyleMaterial(Page);
                    Batch->DrawTile(X0, Y0, X0 + W, Y0 + H, float(Icon.StartU), float(Icon.StartV),
                                    float(Icon.StartU + (Wide ? 64 : 32)), float(Icon.StartV + 32), 0.0f, Material,
                                    Wide ? DrawColor : IconGrey);
                }
                Advance = AddPixels(Advance, S);
                ++I;
            }
            continue;
        }
        UTexture* Page = nullptr;
        const FFontGlyph* Glyph = DrawableGlyph(UseFont, Text[I], &Page);
        if (!Glyph)
            continue;
        DrawGlyphTile(*Glyph, Page, float(X + Advance), float(Y), ScaleX, ScaleY, Clip, 0.0f);
        // Size and kerning are scaled together and turned into whole pixels glyph by glyph: 7 wide
        // plus 1 kerning at a scale of 1.5 advances 12. MeasureLine takes the same step for each
        // character but the last, so the two have to change together.
        Advance = AddPixels(Advance, PixelInt(float(Glyph->USize + UseFont->Kerning) * ScaleX));
    }
    return Advance;
}

// Works in two passes: the first adds up what the glyphs and icons take, the second draws them and
// gives each an equal share of the difference to Width.
int32_t UCanvas::DrawFullJustifiedLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t X,
                                       int32_t Y, int32_t Width, bool Icons, bool Clip)
{
    UFont* UseFont = InFont ? InFont : Font;
    if (!UseFont || !Batch)
        return 0;
    const int32_t S = UseFont->GlyphOrFirst(64).VSize;
    FIconGlyph Icon;

    // The spare width, spread over the glyphs and icons.
    int32_t Total = 0, Count = 0;
    for (size_t I = 0; Text.At(I); ++I)
    {
        if (Icons && Text[I] == u'\\' && GetIconGlyph(Text.At(I + 1), BoldFont, Icon))
        {
            Total = AddPixels(Total, S);
            ++Count;
            ++I;
            continue;
        }
        if (const FFontGlyph* Glyph = DrawableGlyph(UseFont, Text[I], nullptr))
        {
            Total = PixelInt(float(Total) + float(Glyph->USize) * ScaleX);
            ++Count;
        }
    }
    // Text wider than Width makes this negative and pulls the glyphs together. With Width 200,
    // Total 170 and 12 glyphs, each gets 2.5 pixels. Count is 0 when nothing can be drawn, hence
    // the guard.
    const float Extra = Count > 0 ? float(Width - Total) / float(Count) : 0.0f;
    float Carry = 0.0f;
    // Carry outlives the single glyph, so the share of one is added to what the ones before it
    // left. Each glyph and icon has to come through here once.
    auto ExtraPixels = [&]()
    {
        Carry += Extra;
        return TakeCarriedPixels(Carry);
    };
    auto Round = [](float V) { return std::floor(V + 0.5f); };

    int32_t Advance = 0;
    for (size_t I = 0; Text.At(I); ++I)
    {
        if (Text[I] == u'\\')
        {
            if (GetIconGlyph(Text.At(I + 1), BoldFont, Icon))
            {
                const bool Wide = Text[I + 1] == u'5';
                const float X0 = Round(float(X + Advance) + OriginX), Y0 = Round(float(Y) + OriginY);
                if (UTexture* Page = IconPage(BoldFont, Icon))
                {
                    UMaterial* Material = GetStyleMaterial(Page);
                    // An icon fills S by S pixels at any scale, matching the S counted for it in
                    // the first pass. Code '5' changes only the texel area here, to 48 by 40.
                    Batch->DrawTile(X0, Y0, X0 + float(S), Y0 + float(S), float(Icon.StartU), float(Icon.StartV),
                                    float(Icon.StartU + (Wide ? 48 : 32)), float(Icon.StartV + (Wide ? 40 : 32)), 0.0f,
                                    Material, IconGrey);
                }
                Advance = AddPixels(Advance, int64_t(S) + ExtraPixels());
                ++I;
            }
            continue;
        }
        UTexture* Page = nullptr;
        const FFontGlyph* Glyph = DrawableGlyph(UseFont, Text[I], &Page);
        if (!Glyph)
            continue;
        DrawGlyphTile(*Glyph, Page, float(X + Advance), float(Y), ScaleX, ScaleY, Clip, 0.5f);
        Advance =
            AddPixels(Advance, int64_t(PixelInt(float(Glyph->USize + UseFont->Kerning) * ScaleX)) + ExtraPixels());
    }
    return Advance;
}

// Shares out the spare width as DrawFullJustifiedLine does, but along a direction. Backslashes get
// no special treatment, and the direction's third component is ignored.
int32_t UCanvas::DrawSpacedLine(UFont* InFont, float X, float Y, float DirX, float DirY, float, float Scale,
                                float Width, FTextView Text, FColor Color)
{
    UFont* UseFont = InFont ? InFont : Font;
    if (!UseFont || !Batch)
        return 0;
    int32_t Sum = 0, Count = 0;
    for (size_t I = 0; Text.At(I); ++I, ++Count)
    {
        const int32_t Index = UFont::GlyphIndexForChar(Text[I], UseFont);
        if (Index < UseFont->Glyphs.Num())
            Sum = AddPixels(Sum, PixelInt(float(UseFont->Glyphs[Index].USize) * Scale));
    }
    const float Extra = Count > 0 ? (Width - float(Sum)) / float(Count) : 0.0f;
    int32_t Advance = 0;
    float CurrentY = Y;
    float Carry = 0.0f;
    for (size_t I = 0; Text.At(I); ++I)
    {
        UTexture* Page = nullptr;
        const FFontGlyph* Glyph = DrawableGlyph(UseFont, Text[I], &Page);
        if (!Glyph)
            continue;
        const float A = float(Advance);
        if (A + float(Glyph->USize) > 0.0f && A <= ClipWidth && CurrentY + float(Glyph->VSize) > 0.0f &&
            CurrentY <= ClipHeight)
        {
            const float B = std::floor(OriginX + std::max(A, 0.0f));
            const float X0 = float(PixelInt(X + DirX * B * Scale));
            const float Y0 = std::max(CurrentY, 0.0f);
            const float X1 = float(PixelInt(X + (B + float(Glyph->USize)) * DirX * Scale));
            // The two B terms cancel but for rounding, leaving the drop over one glyph width: DirY
            // = 0.5, a width of 8 and a Scale of 1 put Y1 4 pixels below Y0.
            const float Y1 = float(PixelInt(Y0 + DirY * (B + float(Glyph->USize)) * Scale - DirY * B * Scale));
            UMaterial* Material = GetStyleMaterial(Page);
            // The lower corners are the upper ones moved straight down, so slanted text is
            // sheared, with upright sides, and not rotated.
            Batch->DrawQuad(X0, Y0, X1, Y1, X1, float(PixelInt(Y1 + float(Glyph->VSize) * Scale)), X0,
                            float(PixelInt(Y0 + float(Glyph->VSize) * Scale)), float(Glyph->StartU),
                            float(Glyph->StartV), float(Glyph->StartU + Glyph->USize),
                            float(Glyph->StartV + Glyph->VSize), 0.0f, Material, Color);
        }
        Carry += Extra;
        const int32_t Pixels = TakeCarriedPixels(Carry);
        Advance = AddPixels(Advance, int64_t(PixelInt(float(Glyph->USize + UseFont->Kerning) * Scale)) + Pixels);
        // Worked out from the line's start, not from the last glyph's Y, so rounding does not add
        // up along the line.
        CurrentY = float(PixelInt(Y + float(Advance) * DirY));
    }
    return Advance;
}

void UCanvas::DrawTextLine(FTextView InText, int32_t X, int32_t Y, float DirX, float DirY, float DirZ,
                           UFont* InFont, float Scale, FColor Color)
{
    UFont* UseFont = InFont ? InFont : Font;
    if (!UseFont || !Batch)
        return;
    const FTextView Text = ExpandKeyEscapes(InText);
    float DX = DirX, DY = DirY;
    const float Squared = DirX * DirX + DirY * DirY + DirZ * DirZ;
    // The third component counts in the length: (3, 0, 4) gives DX = 0.6, which shortens the line
    // on screen. A direction near zero is left as it is, which avoids dividing by zero.
    if (Squared >= 1e-8f)
    {
        const float Length = std::sqrt(Squared);
        DX /= Length;
        DY /= Length;
    }
    // Icons are scaled to the text: the height of this font's "W" against the
    // icon font's glyph of the same index.
    const int32_t WIndex = UFont::GlyphIndexForChar(u'W', UseFont);
    const float WHeight = float(UseFont->GlyphOrFirst(WIndex).VSize);
    const float IconHeight = BoldFont ? float(BoldFont->GlyphOrFirst(WIndex).VSize) : 0.0f;
    // A "W" 12 high against an icon font glyph 24 high gives 0.5. Without an icon font, or with a
    // zero height there, icons keep their own size.
    const float K = IconHeight != 0.0f ? WHeight / IconHeight : 1.0f;
    const FColor Halved(uint8_t(Color.R >> 1), uint8_t(Color.G >> 1), uint8_t(Color.B >> 1), Color.A);
    const FColor IconColor = IconGreyWithAlpha(Color);

    // The pen, as a distance along the direction before scaling; Scale, DX and DY are applied only
    // when a corner is placed.
    float M = 0.0f;
    bool Underline = false;
    float UnderlineWidth = 0.0f;
    FIconGlyph Icon;
    auto DrawIcon = [&]()
    {
        const float W = float(Icon.USize), H = float(Icon.VSize);
        // Raises the icon by about half its excess height over the "W". With H = 32, K = 0.5,
        // WHeight = 12 and Scale = 1: 16 - 12 = 4, half of it is 2, and times K that is 1 pixel.
        const float O = float(PixelInt(float(PixelInt(H * K - WHeight)) * 0.5f)) * K * Scale;
        const float X0 = float(PixelInt(M * DX * Scale + float(X)));
        const float Y0 = float(PixelInt(M * DY * Scale + float(Y) - O));
        const float X1 = float(PixelInt(W * DX * Scale * K + M * DX * Scale + float(X)));
        const float Y1 = float(PixelInt(W * DY * Scale * K + M * DY * Scale + float(Y) - O));
        if (UTexture* Page = IconPage(BoldFont, Icon))
            Batch->DrawQuad(X0, Y0, X1, Y1, X1, float(PixelInt(Y1 + H * K * Scale)), X0, Y0 + H * K * Scale,
                            float(Icon.StartU), float(Icon.StartV), float(Icon.StartU) + W, float(Icon.StartV) + H,
                            0.0f, Page, IconColor);
        M += float(PixelInt(W * K));
    };
    for (size_t I = 0; Text.At(I); ++I)
    {
        const char16_t C = Text[I];
        if (C == u'\\')
        {
            // There are two forms: a backslash with a code, and a backslash with Z and a code. 'Z'
            // is no icon code itself, so the two cannot be confused.
            if (GetIconGlyph(Text.At(I + 1), BoldFont, Icon))
            {
                DrawIcon();
                ++I;
            }
            else if (Text.At(I + 1) == u'Z' && Text.At(I + 2) && GetIconGlyph(Text.At(I + 2), BoldFont, Icon))
            {
                DrawIcon();
                I += 2;
            }
            continue;
        }
        int32_t Index = UFont::GlyphIndexForChar(C, UseFont);
        // The character after '&' is handled twice. The turn of '&' draws it and leaves M where it
        // is; its own turn then draws '_' in the same place and moves M on by the character's
        // width. In "&File" the first turn draws F, the second its underline and the third i.
        if (Underline)
            Index = UFont::GlyphIndexForChar(u'_', UseFont);
        bool StartsUnderline = false;
        if (C == u'&')
        {
            if (Text.At(I + 1) == 0)
                break;
            if (Text[I + 1] != u'&')
            {
                Index = UFont::GlyphIndexForChar(Text[I + 1], UseFont);
                StartsUnderline = true;
            }
        }
        UTexture* Page = nullptr;
        const FFontGlyph* Glyph = UseFont->FindDrawableGlyph(Index, &Page);
        if (!Glyph)
            continue;
        // An underline wider than its character is cut, not squeezed, because R sets both the
        // quad's width and the texture's: '_' 10 wide under a character 6 wide with a kerning of 1
        // gives 7.
        const float R = Underline ? std::min(float(Glyph->USize), UnderlineWidth) + float(UseFont->Kerning)
                                  : float(Glyph->USize + UseFont->Kerning);
        const float X0 = float(PixelInt(M * DX * Scale + float(X))), Y0 = float(PixelInt(M * DY * Scale + float(Y)));
        const float X1 = float(PixelInt((M + R) * DX * Scale + float(X)));
        const float Y1 = float(PixelInt((M + R) * DY * Scale + float(Y)));
        const float VH = float(Glyph->VSize) * Scale;
        Batch->DrawQuad(X0, Y0, X1, Y1, X1, float(PixelInt(Y1 + VH)), X0, float(PixelInt(Y0 + VH)),
                        float(Glyph->StartU), float(Glyph->StartV), float(Glyph->StartU) + R,
                        float(Glyph->StartV + Glyph->VSize), 0.0f, Page, Halved);
        if (StartsUnderline)
            UnderlineWidth = float(Glyph->USize);
        else
            M += Underline ? UnderlineWidth : R;
        Underline = StartsUnderline;
    }
}
