// Text layout of the canvas: key-binding escapes, measuring, wrapping into
// the clip extent, justified lines, HUD texts, text boxes and shrinking
// paragraphs.

#include "render_base/canvas/Canvas.h"

#include "engine/render/EngineRenderWorld.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "platform/win32/TextFormat.h"
#include "render_base/canvas/Font.h"
#include "render_base/canvas/TextMath.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <iterator>
#include <string>

namespace
{
// The longest text of the formatting operations (and of a justified line).
constexpr int32_t FormattedTextChars = 4096;

// The cell of a character's glyph for measuring: its size, or 0 by 0 beyond
// the glyph table.
void GlyphSize(UFont* Font, char16_t Character, int32_t& Width, int32_t& Height)
{
    Width = Height = 0;
    if (!Font)
        return;
    const int32_t Index = UFont::GlyphIndexForChar(Character, Font);
    if (Index < Font->Glyphs.Num())
    {
        Width = Font->Glyphs[Index].USize;
        Height = Font->Glyphs[Index].VSize;
    }
}

bool IsWrapBreak(char16_t C)
{
    return C == 0 || C == u'\n' || C == u' ';
}
} // namespace

// Replaces each backslash escape by the text of the key bound to it. Without a backslash, or
// without an input to ask, the answer is the caller's own view and nothing is copied. Otherwise it
// points into a buffer of the canvas: it lasts through the next expansion and is overwritten by
// the one after, so a caller that needs it longer has to copy it.
FTextView UCanvas::ExpandKeyEscapes(FTextView Text)
{
    size_t Slash = Text.find(u'\\');
    if (Slash == FTextView::npos)
        return Text;
    UClient* Client = GEngine ? GEngine->Client : nullptr;
    UViewport* Current = Client ? Client->CurrentViewport : nullptr;
    UInput* Input = Current ? Current->Input : nullptr;
    if (!Input)
        return Text;

    FRenderWorldServices& World = ActiveRenderWorld();
    TArray<char16_t>& Result = ExpandingText;
    Result.Empty(Result.Capacity());
    const auto Append = [&Result](FTextView Part)
    {
        if (Part.empty())
            return;
        const int32_t At = Result.AddUninitialized(Part.Num());
        std::copy(Part.begin(), Part.end(), Result.GetData() + At);
    };
    size_t Start = 0;
    while (Slash < Text.size())
    {
        Append(Text.substr(Start, Slash - Start));
        char16_t Code = Text.At(Slash + 1);
        if (Code == u'\\')
        {
            ++Slash;
            Code = Text.At(Slash + 1);
        }
        if (Code == 0)
        {
            Start = Slash + 1; // a trailing backslash is dropped
            break;
        }
        if (Code == u'Z')
        {
            // The longer form hands on the character after Z as well. In "\Zab" Start becomes 3
            // and "b" stays text. When the text ends after Z, Start stops at that end instead of
            // one beyond it.
            World.GetBoundKeyText(Input, BoundKeyText, u'Z', Text.At(Slash + 2), true);
            Start = Text.At(Slash + 2) ? Slash + 3 : Slash + 2;
        }
        else
        {
            World.GetBoundKeyText(Input, BoundKeyText, Code, Code, true);
            Start = Slash + 2;
        }
        Append(FTextView(BoundKeyText));
        // The search goes on in Text, not in the result, so a backslash inside the inserted key
        // text is not expanded again. The minimum turns a failed search into the end of the text,
        // which stops the loop and leaves the tail to the Append below.
        Slash = std::min(Text.find(u'\\', Start), Text.size());
    }
    Append(Text.From(Start));
    // The answer moves to the kept buffer; the one it replaces is the next
    // build's, so a text answered before stays readable while being expanded.
    std::swap(ExpandedText, ExpandingText);
    return FTextView(ExpandedText.GetData(), size_t(ExpandedText.Num()));
}

// Measures a single line without wrapping it; escapes count as the plain characters they are
// written with. Without a font both results are 0.
void UCanvas::MeasureLine(FTextView Text, UFont* InFont, float ScaleX, float ScaleY, int32_t& XL, int32_t& YL)
{
    UFont* UseFont = InFont ? InFont : Font;
    XL = YL = 0;
    if (!UseFont)
        return;
    // The text ends at its first zero, as a terminated one would.
    const size_t Count = std::min(Text.find(u'\0'), Text.size());
    for (size_t I = 0; I < Count; ++I)
    {
        int32_t Width, Height;
        GlyphSize(UseFont, Text[I], Width, Height);
        // Kerning stands between characters, not after the last one: widths 5, 6 and 7 with a
        // kerning of 1 give 6 + 7 + 7 = 20.
        if (I + 1 < Count)
            XL = AddPixels(XL, PixelInt(float(Width + UseFont->Kerning) * ScaleX));
        else
            XL = AddPixels(XL, PixelInt(float(Width) * ScaleX));
        YL = std::max(YL, PixelInt(float(Height) * ScaleY));
    }
}

// ---------------------------------------------------------------------------
// Wrapping.

void UCanvas::WrapAndDrawText(bool Draw, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY,
                              bool Center, FTextView Text)
{
    WrapText(Draw, false, XL, YL, InFont, ScaleX, ScaleY, Center, Text);
}

void UCanvas::WrapAndDrawIconText(bool Draw, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY,
                                  bool Center, FTextView Text)
{
    WrapText(Draw, true, XL, YL, InFont, ScaleX, ScaleY, Center, Text);
}

// Cuts the text into lines no wider than ClipWidth and, with Draw set, draws them. XL returns the
// widest line and YL the summed height. Measuring moves the pen just as drawing does: each line
// puts PenX to 0 and lowers PenY, so a caller that measures first has to set the pen again before
// it draws.
void UCanvas::WrapText(bool Draw, bool Icons, int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY,
                       bool Center, FTextView Text)
{
    // A negative extent returns before XL and YL are set, so callers have to initialise them.
    if (ClipWidth < 0.0f || ClipHeight < 0.0f)
        return;
    UFont* UseFont = InFont ? InFont : Font;
    FTextView Line = ExpandKeyEscapes(Text);
    XL = YL = 0;
    const int32_t Kerning = UseFont ? UseFont->Kerning : 0;
    FIconGlyph Icon;
    while (Line.At(0))
    {
        // A line feed at the start of a line is an empty line of the font's
        // height.
        if (Line[0] == u'\n')
        {
            int32_t Width, Height;
            GlyphSize(UseFont, u' ', Width, Height);
            const int32_t EmptyHeight = PixelInt(float(Height) * ScaleY);
            PenX = 0.0f;
            PenY += float(EmptyHeight);
            YL = AddPixels(YL, EmptyHeight);
            Line = Line.From(1);
            continue;
        }
        int32_t W = Icons ? PixelInt(PenX) : 0;
        int32_t H = 0;
        int32_t BreakW = 0, BreakH = 0, End = 0;
        bool Seen = false;
        // Takes characters until one passes ClipWidth, keeping in End the best place to cut so
        // far. With ClipWidth 50 and characters 10 wide, "one two" stops at the w, which would
        // make 60. The last break seen was after "one", so End is 3, BreakW is 30, and "two"
        // begins the next line.
        for (size_t I = 0;;)
        {
            if (Line.At(I) == u'\n')
                break;
            int32_t Width, Height;
            if (Line.At(I) == u'\\' && GetIconGlyph(Line.At(I + 1), BoldFont, Icon))
            {
                // Steps onto the code character, so an icon is taken as a unit and no cut falls
                // between the backslash and its code.
                ++I;
                if (Icons)
                {
                    W = AddPixels(W, 16);
                    H = std::max(H, 16);
                }
                else
                {
                    W = AddPixels(W, PixelInt(float(Kerning + Icon.USize) * ScaleX));
                    H = std::max(H, PixelInt(float(Icon.VSize) * ScaleY));
                }
            }
            else
            {
                GlyphSize(UseFont, Line.At(I), Width, Height);
                W = AddPixels(W, PixelInt(float(Kerning + Width) * ScaleX));
                H = std::max(H, PixelInt(float(Height) * ScaleY));
            }
            if (float(W) > ClipWidth)
                break;
            const char16_t Next = Line.At(I + 1);
            ++I;
            if (IsWrapBreak(Next))
            {
                BreakW = W;
                BreakH = H;
                End = int32_t(I);
                Seen = true;
            }
            else if (!Seen)
            {
                // Until the first break is seen, each character that fits is a possible cut; this
                // is what splits a word longer than the line.
                BreakW = W;
                BreakH = H;
                End = int32_t(I);
            }
            if (Next == 0)
                break;
        }
        // Line would not get any shorter, so going on would loop without end.
        if (End == 0)
            break; // not even one character fits
        if (Draw)
        {
            const float ScreenY = OriginY + PenY;
            const float ViewHeight = Viewport ? float(Viewport->SizeY) : ClipHeight;
            // A line wholly above or below the view is not drawn, but the pen and the totals below
            // still count it.
            if (ViewHeight > ScreenY && float(BreakH) + ScreenY > 0.0f)
            {
                // BreakW stops before the spaces at the cut, so they do not shift the centre: a
                // line of 40 in a ClipWidth of 100 starts at 30.
                const int32_t X = Center ? PixelInt((ClipWidth - float(BreakW)) * 0.5f + PenX) : PixelInt(PenX);
                const int32_t Advance =
                    Icons ? DrawIconStringLine(Line, UseFont, ScaleX, ScaleY, X, PixelInt(PenY), false, End)
                          : DrawStringLine(Line, UseFont, ScaleX, ScaleY, X, PixelInt(PenY), false, End);
                PenX = float(X + Advance);
            }
        }
        PenX = 0.0f;
        PenY += float(BreakH);
        YL = AddPixels(YL, BreakH);
        XL = std::max(XL, BreakW);
        Line = Line.From(size_t(End));
        // The spaces at the cut belong to neither line. A line feed right behind them is used up
        // here as well, or the next turn would add an empty line for it.
        size_t Skip = 0;
        while (Line.At(Skip) == u' ')
            ++Skip;
        // The text after a line feed goes on on the next line.
        if (Line.At(Skip) == u'\n')
            ++Skip;
        Line = Line.From(Skip);
    }
}

namespace
{
// The wrapping of WrapTextToLines: each line handed to Emit as a piece of
// Text, in order.
template <class FEmit>
void ForEachWrappedLine(FTextView Text, float Width, UFont* UseFont, char16_t BreakChar, FEmit&& Emit)
{
    // Widths are in unscaled glyph units here, and escapes count as plain characters, unlike in
    // WrapText.
    const int32_t Kerning = UseFont ? UseFont->Kerning : 0;
    FTextView P = Text;
    while (P.At(0))
    {
        while (P.At(0) && P[0] == BreakChar)
        {
            Emit(P.substr(0, 0));
            P = P.From(1);
        }
        if (!P.At(0))
            break;
        int64_t W = 0;
        int32_t End = 0;
        bool Seen = false;
        for (size_t I = 0; P.At(I) && P[I] != BreakChar;)
        {
            int32_t CharWidth, CharHeight;
            GlyphSize(UseFont, P[I], CharWidth, CharHeight);
            W += CharWidth + Kerning;
            if (float(W) > Width)
                break;
            ++I;
            const char16_t Next = P.At(I);
            if (Next == u' ' || Next == BreakChar || Next == 0)
            {
                End = int32_t(I);
                Seen = true;
            }
            else if (!Seen)
                End = int32_t(I);
        }
        // At least one character is taken even when Width is too small for it, so the loop moves
        // on; WrapText gives up in that case.
        const int32_t Count = End > 0 ? End : 1;
        Emit(P.substr(0, size_t(Count)));
        P = P.From(size_t(Count));
        size_t Skip = 0;
        while (P.At(Skip) == u' ')
            ++Skip;
        P = P.From(Skip);
    }
}
} // namespace

void UCanvas::WrapTextToLines(FTextView Text, TArray<FString>& Lines, float Width, UFont* InFont, char16_t BreakChar)
{
    ForEachWrappedLine(Text, Width, InFont ? InFont : Font, BreakChar, [&Lines](FTextView Line)
                       { Lines.AddItem(Line.empty() ? FString() : FString(Line.Num(), Line.data())); });
}

// Gives the same lines as WrapTextToLines but without copies: the views point into Text, so they
// are valid only as long as its characters are.
void UCanvas::WrapTextToLineViews(FTextView Text, TArray<FTextView>& Lines, float Width, UFont* InFont,
                                  char16_t BreakChar)
{
    ForEachWrappedLine(Text, Width, InFont ? InFont : Font, BreakChar, [&Lines](FTextView Line) { Lines.AddItem(Line); });
}

// ---------------------------------------------------------------------------
// Justified lines, HUD texts, boxes and paragraphs.

void UCanvas::DrawJustifiedText(uint8_t Justification, float X1, float Y1, float X2, float Y2, FTextView Text)
{
    // The native's text is cut to the formatting buffer's 4,095 characters.
    size_t Length = 0;
    while (Text.At(Length) && Length < size_t(FormattedTextChars - 1))
        ++Length;
    const FTextView Line = Text.substr(0, Length);
    int32_t XL = 0, YL = 0;
    PenX = PenY = 0.0f;
    MeasureLine(Line, Font, 1.0f, 1.0f, XL, YL);
    PenY = (Y2 - Y1) * 0.5f - float(YL / 2);
    int32_t J = Justification;
    // Adding 10 to the justification asks for icons: 12 is right-justified with icons. Of the
    // remaining values, 1 centres, 2 sets right, 3 fills the width and any other sets left.
    const bool Icons = J > 9;
    if (Icons)
        J -= 10;
    if (J == 1)
        PenX = float(XL) > X2 - X1 ? 0.0f : (X2 - X1) * 0.5f - float(XL / 2);
    else if (J == 2)
        PenX = (X2 - X1) - float(XL);
    else
        PenX = 0.0f;

    // What is put back at the end is the whole-number part: an OriginX of 10.75 comes back as 10.
    const float SavedOriginX = std::trunc(OriginX), SavedOriginY = std::trunc(OriginY);
    const float SavedClipWidth = std::trunc(ClipWidth), SavedClipHeight = std::trunc(ClipHeight);
    // The box becomes the canvas for this one line. The drawers add the origin to the pen and clip
    // against the extent, so both have to be set before drawing and put back after.
    OriginX = X1;
    OriginY = Y1;
    ClipWidth = X2 - X1;
    ClipHeight = Y2 - Y1;
    if (J == 3)
        DrawFullJustifiedLine(Line, Font, 1.0f, 1.0f, PixelInt(PenX), PixelInt(PenY), PixelInt(X2 - X1),
                              Icons, true);
    else if (Icons)
        DrawIconStringLine(Line, Font, 1.0f, 1.0f, PixelInt(PenX), PixelInt(PenY), true);
    else
        DrawStringLine(Line, Font, 1.0f, 1.0f, PixelInt(PenX), PixelInt(PenY), true);
    OriginX = SavedOriginX;
    OriginY = SavedOriginY;
    ClipWidth = SavedClipWidth;
    ClipHeight = SavedClipHeight;
}

// Wraps the text at '|' and at WrapWidth, then draws each line along Direction. The result is
// three separate numbers, not a point: X is where the last line starts, Y the top after vertical
// alignment and Z the first line's width.
FVector UCanvas::DrawHudText(const FHudTextItem& Item)
{
    UFont* UseFont = Item.Font ? Item.Font : Font;
    TArray<FString> Lines;
    // The wrapping measures unscaled glyphs, so the width is divided by the scale: 300 at a scale
    // of 1.5 wraps at 200.
    WrapTextToLines(Item.Text.CharsOrEmpty(), Lines, float(Item.WrapWidth) / Item.Scale, UseFont, u'|');
    const int32_t WIndex = UFont::GlyphIndexForChar(u'W', UseFont);
    const int32_t LineH = UseFont ? PixelInt(float(UseFont->GlyphOrFirst(WIndex).VSize) * Item.Scale) : 0;
    float Y = float(Item.Y);
    // Three lines of 20 with a LineSpacing of 1 at Y = 100 start at 70 for alignment 1 and at 40
    // for alignment 4; other values keep Y as the top.
    if (Item.VAlign == 1)
        Y = float(PixelInt(Y - float(LineH) * float(Lines.Num()) * 0.5f * LineSpacing));
    else if (Item.VAlign == 4)
        Y = float(PixelInt(Y - float(LineH) * float(Lines.Num()) * LineSpacing));
    const float Top = Y;
    FVector Direction = Item.Direction;
    if (Direction.SizeSquared() >= 1e-8f)
        Direction = Direction / Direction.Length();
    float StartX = float(Item.X), FirstWidth = 0.0f;
    for (int32_t I = 0; I < Lines.Num(); ++I)
    {
        int32_t Width = 0, Height = 0;
        WrapAndDrawText(false, Width, Height, UseFont, Item.Scale, Item.Scale, false, Lines[I].CharsOrEmpty());
        if (I == 0)
            FirstWidth = float(Width);
        float SX = float(Item.X), SY = Y;
        // The shift runs back along Direction, so slanted lines stay aligned too: a width of 80
        // along (1, 0) starts 40 pixels to the left when centred and 80 when right-aligned.
        if (Item.HAlign == 1)
        {
            SX = float(Item.X) - float(Width) * Direction.X * 0.5f;
            SY = Y - float(Width) * Direction.Y * 0.5f;
        }
        else if (Item.HAlign == 2)
        {
            SX = float(Item.X) - float(Width) * Direction.X;
            SY = Y - float(Width) * Direction.Y;
        }
        DrawTextLine(Lines[I].CharsOrEmpty(), PixelInt(SX), PixelInt(SY), Direction.X, Direction.Y, Direction.Z,
                     UseFont, Item.Scale, Item.Color);
        StartX = SX;
        Y = float(PixelInt(float(LineH) * LineSpacing + Y));
    }
    return FVector(StartX, Top, FirstWidth);
}

namespace
{
// A text box's line as it is drawn: a piece of the text whose word joints
// ('_') show as spaces, with "..." when the box cuts it. A piece without
// joints is drawn as it stands; another is copied to a buffer on the stack
// (one longer than that buffer to the heap, which no box line of a screen
// reaches).
class FTextBoxLine
{
public:
    // The view returned points into the piece or into this object's buffer, and the next call can
    // overwrite that buffer, so one line has to be used before the next is asked for. The dots
    // count as well: 510 characters and "..." make 513, which goes to the heap.
    FTextView Show(FTextView Piece, bool Cut)
    {
        if (!Cut && Piece.find(u'_') == FTextView::npos)
            return Piece;
        const size_t Count = Piece.size() + (Cut ? 3 : 0);
        char16_t* Out = Local;
        if (Count > std::size(Local))
        {
            Spill.resize(Count);
            Out = Spill.data();
        }
        char16_t* End = std::replace_copy(Piece.begin(), Piece.end(), Out, u'_', u' ');
        if (Cut)
            std::copy_n(u"...", 3, End);
        return FTextView(Out, Count);
    }

private:
    char16_t Local[512];
    std::u16string Spill;
};
} // namespace

// Reads the text once, growing a word until line and word together pass Width, then draws the line
// and goes on with the word. Returns the Y one line step below where it stopped.
int32_t UCanvas::DrawTextBox(FTextView Text, int32_t MinLineHeight, UFont* InFont, int32_t X, int32_t Y,
                             float DirX, float DirY, float DirZ, int32_t Bottom, int32_t Width, FColor Color,
                             int32_t Align)
{
    UFont* UseFont = InFont ? InFont : Font;
    const int32_t GIndex = UFont::GlyphIndexForChar(u'G', UseFont);
    const int32_t LineH = std::max(UseFont ? UseFont->GlyphOrFirst(GIndex).VSize : 0, MinLineHeight);
    auto WidthOf = [&](FTextView Part)
    {
        int32_t W = 0, H = 0;
        // W keeps its 0 when WrapText returns early on a negative extent. The call expands key
        // escapes and moves the canvas pen.
        WrapAndDrawText(false, W, H, UseFont, 1.0f, 1.0f, false, Part);
        return W;
    };
    const int32_t SpaceW = WidthOf(u" ");
    // Alignment 2 moves back by the line's own width along the direction. Alignment 1 spaces lines
    // out toward Width, except the last one, which the call after the loop passes with Spread
    // false.
    auto DrawLine = [&](FTextView Line, int32_t LineY, bool Spread)
    {
        const int32_t LineWidth = WidthOf(Line);
        if (Align == 2)
            DrawTextLine(Line, PixelInt(float(X) - DirX * float(LineWidth)),
                         PixelInt(float(LineY) - DirY * float(LineWidth)), DirX, DirY, DirZ, UseFont, 1.0f, Color);
        else if (Align == 1 && Spread)
            DrawSpacedLine(UseFont, float(X), float(LineY), DirX, DirY, DirZ, 1.0f, float(Width), Line, Color);
        else
            DrawTextLine(Line, X, LineY, DirX, DirY, DirZ, UseFont, 1.0f, Color);
    };

    // Words end at '_', ' ' and '|' ('|' also ends the line). The line is a
    // piece of the text: its words and the separators between them, each
    // separator shown as one space; the word being read runs from WordStart.
    FTextBoxLine Shown;
    size_t LineStart = 0, LineEnd = 0, WordStart = 0;
    const auto LineText = [&](bool Cut) { return Shown.Show(Text.substr(LineStart, LineEnd - LineStart), Cut); };
    // The word up to WordEnd joins the line (an empty line takes the word
    // alone; an empty word after an empty line leaves it empty).
    const auto JoinWord = [&](size_t WordEnd)
    {
        if (LineStart == LineEnd)
            LineStart = WordStart;
        LineEnd = WordEnd;
    };
    int32_t CurrentY = Y;
    size_t I = 0;
    for (; Text.At(I); ++I)
    {
        if (Bottom < CurrentY)
            return PixelInt(float(LineH) * LineSpacing + float(CurrentY));
        const char16_t C = Text[I];
        const bool Separator = C == u'_' || C == u' ' || C == u'|';
        const size_t WordEnd = Separator ? I : I + 1;
        // Tested at each character, so a word is noticed as soon as it grows too wide. A line of
        // 60, a space of 5 and a word of 30 fit in 100; at 36 the word makes 101 and the line is
        // drawn without it.
        const bool Fits =
            int64_t(WidthOf(LineText(false))) + SpaceW + WidthOf(Text.substr(WordStart, WordEnd - WordStart)) <=
            Width;
        if (Fits && C != u'|')
        {
            if (Separator)
            {
                JoinWord(WordEnd);
                WordStart = I + 1;
            }
            continue;
        }
        if (Fits)
        {
            JoinWord(WordEnd);
            WordStart = I + 1;
        }
        // The dots appear when this line reaches past Bottom and text is left: CurrentY 85 and
        // LineH 20 make 105 against a Bottom of 100.
        DrawLine(LineText(CurrentY + LineH > Bottom && Text.At(I + 1)), CurrentY, true);
        // Otherwise the next line starts empty: either '|' has just used up its word, or the word
        // is still being read, in which case WordStart stays and the word goes on growing.
        if (Separator && !Fits)
        {
            // The word that did not fit starts the next line.
            LineStart = WordStart;
            LineEnd = WordEnd;
            WordStart = I + 1;
        }
        else
            LineStart = LineEnd = 0;
        CurrentY = PixelInt(float(CurrentY) + float(LineH) * LineSpacing);
    }
    if (CurrentY <= Bottom)
    {
        JoinWord(I);
        DrawLine(LineText(false), CurrentY, false);
    }
    return PixelInt(float(LineH) * LineSpacing + float(CurrentY));
}

// Each line broken off is followed by one at a scale ScaleStep lower, centred within the same
// Width. Returns the number of lines broken off, so a text that fits on one line gives 0.
int32_t UCanvas::DrawShrinkingParagraph(FTextView Text, UFont* InFont, int32_t X, int32_t Y, float DirX,
                                        float DirY, float DirZ, float Scale, float ScaleStep, int32_t Width,
                                        FColor Color)
{
    UFont* UseFont = InFont ? InFont : Font;
    if (!UseFont)
        return 0;
    const FFontGlyph& G = UseFont->GlyphOrFirst(UFont::GlyphIndexForChar(u'G', UseFont));
    // A Width of 200 and a "G" 10 wide allow 20 characters per line. The limit is not worked out
    // again for later lines, whose width and glyphs both follow S.
    const int32_t MaxChars = G.USize > 0 ? Width / G.USize : 0;
    float S = Scale;
    int32_t W = Width, LineX = X, LineY = Y, H = G.VSize, Count = 0;
    // The line runs from LineStart to WordStart, the word being read (with
    // its closing space) from WordStart: both pieces of the text.
    size_t LineStart = 0, WordStart = 0;
    const auto Finish = [&](size_t WordEnd)
    {
        if (int64_t(WordEnd - LineStart) > MaxChars)
        {
            DrawSpacedLine(UseFont, float(LineX), float(LineY), DirX, DirY, DirZ, S, float(W),
                           Text.substr(LineStart, WordStart - LineStart), Color);
            LineStart = WordStart;
            S -= ScaleStep;
            // A Scale of 1 with a step of 0.25 turns a Width of 200 into 150 and puts LineX 25 to
            // the right of X.
            W = PixelInt(S * float(Width));
            LineX = X + (Width - W) / 2;
            // H is still the height of the line just drawn, so it may be renewed only after this
            // step.
            LineY = AddPixels(LineY, H);
            ++Count;
            H = PixelInt(S * float(G.VSize));
        }
        WordStart = WordEnd;
    };
    size_t I = 0;
    for (; Text.At(I); ++I)
        if (Text[I] == u' ')
            Finish(I + 1);
    if (I > WordStart)
        Finish(I);
    // The rest is drawn at its natural spacing, not spread over W, and DrawTextLine handles its
    // escapes and '&' marks.
    DrawTextLine(Text.substr(LineStart, WordStart - LineStart), LineX, LineY, DirX, DirY, DirZ, UseFont, S, Color);
    return Count;
}

// ---------------------------------------------------------------------------
// Formatted text.

namespace
{
// The formatted text goes to a buffer on the caller's stack, not the heap.
struct FFormattedCanvasText
{
    char16_t Chars[FormattedTextChars];
};

// A null format gives an empty text. The view points into Buffer, so the caller has to keep that
// alive until the text has been used.
FTextView FormatCanvasText(FFormattedCanvasText& Buffer, const char16_t* Format, va_list Args)
{
    plat::FormatTextV(Buffer.Chars, FormattedTextChars, Format ? Format : u"", Args);
    return FTextView(Buffer.Chars);
}
} // namespace

void UCanvas::MeasureTextf(int32_t& XL, int32_t& YL, UFont* InFont, const char16_t* Format, ...)
{
    FFormattedCanvasText Buffer;
    va_list Args;
    va_start(Args, Format);
    const FTextView Text = FormatCanvasText(Buffer, Format, Args);
    va_end(Args);
    WrapAndDrawText(false, XL, YL, InFont, 1.0f, 1.0f, false, Text);
}

// Draws from the current pen, wraps at ClipWidth and moves PenY below the lines it drew, so
// successive calls stack downwards.
void UCanvas::DrawTextf(int32_t& XL, int32_t& YL, UFont* InFont, bool Center, const char16_t* Format, ...)
{
    FFormattedCanvasText Buffer;
    va_list Args;
    va_start(Args, Format);
    const FTextView Text = FormatCanvasText(Buffer, Format, Args);
    va_end(Args);
    WrapAndDrawText(true, XL, YL, InFont, 1.0f, 1.0f, Center, Text);
}

void UCanvas::DrawScaledTextf(int32_t& XL, int32_t& YL, UFont* InFont, float ScaleX, float ScaleY, bool Center,
                              const char16_t* Format, ...)
{
    FFormattedCanvasText Buffer;
    va_list Args;
    va_start(Args, Format);
    const FTextView Text = FormatCanvasText(Buffer, Format, Args);
    va_end(Args);
    WrapAndDrawText(true, XL, YL, InFont, ScaleX, ScaleY, Center, Text);
}
