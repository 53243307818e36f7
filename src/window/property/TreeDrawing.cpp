// Painting the rows of a property tree: header bars, property rows with
// their name and value areas, new-object rows, tree lines and expanders.
// Rows paint through the device context the list hands them; positions are
// in the list's client co-ordinates.

#include "core/Localize.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

#include <string_view>

using namespace plat;

namespace
{

constexpr COLORREF LineColor = RGBColor(64, 64, 64);
constexpr COLORREF RowFrameColor = RGBColor(160, 160, 160);
constexpr COLORREF LockedColor = RGBColor(0, 140, 140);
// DT_VCENTER works only together with DT_SINGLELINE, so the two have to stay paired.
constexpr uint32_t LabelFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

void Fill(HDC Dc, const RECT& Rect, COLORREF Color)
{
    const HGDIOBJ Brush = CreateSolidBrush(Color);
    FillRect(Dc, Rect, Brush);
    // A brush is made for each call and must be released here, or painting would use up the
    // process's GDI handles.
    DeleteObject(Brush);
}

// Takes By off each side, so a width of 9 shrunk by 1 becomes 7.
RECT Shrunk(const RECT& Rect, int32_t By)
{
    return {Rect.left + By, Rect.top + By, Rect.right - By, Rect.bottom - By};
}

void Label(HDC Dc, const FString& Text, const RECT& Rect)
{
    DrawTextW(Dc, *Text, -1, Rect, LabelFormat);
}

// A root item has no parent and counts as neither last nor first child.
bool IsLastChild(const FPropertyTreeItem* Item)
{
    const FPropertyTreeItem* Parent = Item->ParentItem;
    return Parent && !Parent->Children.empty() && Parent->Children.back() == Item;
}

bool IsFirstChild(const FPropertyTreeItem* Item)
{
    const FPropertyTreeItem* Parent = Item->ParentItem;
    return Parent && !Parent->Children.empty() && Parent->Children.front() == Item;
}

} // namespace

COLORREF FPropertyTreeItem::RowColor(bool Selected)
{
    return Selected ? RGBColor(160, 160, 160) : RGBColor(197, 197, 197);
}

COLORREF FPropertyTreeItem::RowTextColor(bool)
{
    return RGBColor(0, 0, 0);
}

// The text starts further right than the lines to leave room for the expander: at depth 2 that is
// 2 * 12 + 20 = 44 pixels with tree lines and 2 * 8 + 16 = 32 without.
int32_t FPropertyTreeItem::IndentWidth(bool ForText) const
{
    const int32_t Depth = GetDepth();
    if (!OwnerWindow || OwnerWindow->ShowTreeLines)
        return Depth * 12 + (ForText ? 20 : 0);
    return Depth * 8 + (ForText ? 16 : 0);
}

// The rectangle is relative to the row's top left corner, and DrawTreeLines adds the row's
// position. At depth 1 with tree lines it runs from 12 + 4 = 16 to 25.
WinRect FPropertyTreeItem::GetExpanderRect() const
{
    const int32_t Left = IndentWidth(false) + 4;
    return {Left, 4, Left + 9, 13};
}

// Draws this row's piece of every tree line that crosses it. Rows paint separately, so the pieces
// must meet at the row edges to look continuous.
void FPropertyTreeItem::DrawTreeLines(uintptr_t Dc, const RECT& Rect, bool Flat)
{
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, RGBColor(0, 0, 0));
    const bool Lines = !OwnerWindow || OwnerWindow->ShowTreeLines;
    if (Lines)
    {
        const int32_t Step = 12;
        const int32_t RowHeight = Rect.bottom - Rect.top;
        const FPropertyTreeItem* Level = this;
        // L and Level move up together, so each ancestor's line falls in its own column, 12 pixels
        // per depth.
        for (int32_t L = GetDepth(); L >= 0 && Level; --L, Level = Level->ParentItem)
        {
            // The root draws no line through the rows below it.
            if (Level != this && Level->ParentItem == nullptr)
                break;
            // Header rows draw their own bars; no line runs through them.
            if (const_cast<FPropertyTreeItem*>(Level)->GetHeight() == HeaderRowHeight)
                continue;
            // An ancestor that is a last child has nothing further below it, so its column stays
            // empty here. The row itself, when last, keeps the upper half: a line from the top
            // down to 8, where the branch to the right starts, which makes a corner. A row with
            // later siblings gets the full height.
            const bool Last = IsLastChild(Level);
            const bool Above = !((Last && Level != this) || (L == 0 && Level == this && IsFirstChild(this)));
            const bool Below = Level->ParentItem && !Last;
            const int32_t X = Rect.left + L * Step;
            if (Above || Below)
                Fill(Dc, {X + 8, Above ? Rect.top : Rect.top + 8, X + 9, Rect.top + (Below ? RowHeight : 8)},
                     LineColor);
            if (Level == this)
                Fill(Dc, {X + 8, Rect.top + 8, X + 20, Rect.top + 9}, LineColor);
        }
    }
    if (!CanExpand)
        return;
    const WinRect Box = GetExpanderRect();
    RECT Expander{Rect.left + Box.Left, Rect.top + Box.Top, Rect.left + Box.Right, Rect.top + Box.Bottom};
    // The expander is painted over the lines, and its filled box hides those behind it. Flat
    // leaves out the box and draws the bare sign; otherwise two shrinks turn the 9-pixel box into
    // a 5-pixel area for the sign.
    if (!Flat)
    {
        Fill(Dc, Expander, LineColor);
        Expander = Shrunk(Expander, 1);
        Fill(Dc, Expander, RowColor(false));
        Expander = Shrunk(Expander, 1);
    }
    const int32_t MiddleY = (Expander.top + Expander.bottom) / 2;
    Fill(Dc, {Expander.left, MiddleY, Expander.right, MiddleY + 1}, LineColor);
    // The horizontal bar alone is a minus; a closed row adds the vertical bar to make a plus.
    if (!IsExpanded)
    {
        const int32_t MiddleX = (Expander.left + Expander.right) / 2;
        Fill(Dc, {MiddleX, Expander.top, MiddleX + 1, Expander.bottom}, LineColor);
    }
}

void FPropertyTreeItem::Draw(uintptr_t Dc, const RECT& Rect)
{
    DrawHeaderRow(Dc, Rect);
}

void FPropertyTreeItem::DrawHeaderRow(uintptr_t Dc, const RECT& Rect)
{
    Fill(Dc, Rect, RowColor(false));
    const bool TopLevel = GetDepth() == 0;
    RECT Inner{Rect.left + IndentWidth(false) + 1, Rect.top + 1, Rect.right - 1, Rect.bottom - 1};
    // Each fill is one pixel smaller than the one before, so the part left uncovered forms the
    // frame.
    Fill(Dc, Inner, TopLevel ? RGBColor(0, 0, 0) : RowFrameColor);
    Inner = Shrunk(Inner, 1);
    Fill(Dc, Inner, TopLevel ? RGBColor(180, 180, 180) : RGBColor(128, 128, 128));
    Inner = Shrunk(Inner, 1);
    // Drawn after the bar, which would otherwise cover the expander. A top-level header gets the
    // flat one.
    DrawTreeLines(Dc, Rect, TopLevel);
    SetTextColor(Dc, RowTextColor(IsSelectedRow));
    SetBkMode(Dc, TRANSPARENT);
    const RECT Caption{Inner.left + 18, Inner.top, Inner.right - 18, Inner.bottom};
    const FString Text = GetCaption();
    // With this language setting the caption is drawn from its top left corner, without the
    // centring and the ellipsis that Label applies.
    if (std::u16string_view(LanguageExtension) == u"jpt")
        TextOutW(Dc, Caption.left, Caption.top, *Text, Text.Len());
    else
        Label(Dc, Text, Caption);
}

// ---------------------------------------------------------------------------

void FPropertyItem::Draw(uintptr_t Dc, const RECT& Rect)
{
    const int32_t Divider = OwnerWindow ? OwnerWindow->GetDividerX() : 128;
    // The lock is asked for at each paint and not stored, so a change of template shows at the
    // next redraw.
    const bool Locked = OwnerWindow && OwnerWindow->IsObjectWindow() && OwnerWindow->IsRowTemplateLocked(this);
    // The whole row is filled with the frame colour first, and the gaps between later fills become
    // its lines: with the divider at 128 the name area stops at 127, which leaves one column as
    // the separator. A selected row also covers the left edge.
    Fill(Dc, Rect, RowFrameColor);
    Fill(Dc, {Rect.left + (IsSelectedRow ? 0 : 1), Rect.top, Rect.left + Divider - 1, Rect.bottom},
         Locked ? LockedColor : RowColor(IsSelectedRow));
    DrawTreeLines(Dc, Rect, false);
    SetBkMode(Dc, TRANSPARENT);

    SetTextColor(Dc, RowTextColor(IsSelectedRow));
    const FString Name = GetCaption();
    const RECT NameRect{Rect.left + IndentWidth(true), Rect.top + 1, Rect.left + Divider, Rect.bottom};
    Label(Dc, Name, NameRect);
    if (IsSelectedRow) // drawn twice, a pixel apart: a bold look
        Label(Dc, Name, {NameRect.left + 1, NameRect.top, NameRect.right + 1, NameRect.bottom});

    const int32_t D = Rect.left + Divider;
    const int32_t V = Rect.right - ButtonsWidth;
    // Filled to the row's right end, under the buttons as well; only the text stops short of them
    // at V.
    Fill(Dc, {D, Rect.top, Rect.right, Rect.bottom}, Locked ? LockedColor : RowColor(false));
    SetTextColor(Dc, RowTextColor(false));
    const RECT ValueRect{D + 4, Rect.top, V, Rect.bottom};
    // An array has no single value to print, and its elements have rows of their own. Returning
    // here also keeps the array's address from being read as a plain value.
    if (IsArrayHeader() || IsDynamicArray())
    {
        Label(Dc, FString(u"..."), ValueRect);
        return;
    }
    uint8_t* Address = GetSharedValueAddress(this, false);
    if (!Address)
        return; // the edited objects disagree
    UStructProperty* Struct = CastToStructProperty(Property);
    if (Struct && Struct->StructType && FString(Struct->StructType->GetName()).MatchesNoCase(FString(u"Color")))
    {
        // A swatch of the colour (stored blue, green, red, alpha).
        const RECT Swatch{D + 4, Rect.top + 4, V - 4, Rect.bottom - 4};
        Fill(Dc, Swatch, RGBColor(0, 0, 0));
        // Shrinking the swatch by one leaves a black outline, which keeps a colour close to the
        // background visible.
        Fill(Dc, Shrunk(Swatch, 1), RGBColor(Address[2], Address[1], Address[0]));
        return;
    }
    FString Text = GetValueText();
    if (IsNumeric())
    {
        // The first paint stores the text, and later paints show the stored copy. Code that
        // changes a numeric value must therefore clear or replace ValueText, or the row goes on
        // showing the old number.
        if (ValueText.IsEmpty())
            ValueText = Text;
        Text = ValueText;
    }
    Label(Dc, Text, ValueRect);
}

// ---------------------------------------------------------------------------

void FNewObjectItem::Draw(uintptr_t Dc, const RECT& Rect)
{
    const int32_t Divider = OwnerWindow ? OwnerWindow->GetDividerX() : 128;
    Fill(Dc, Rect, RowFrameColor);
    Fill(Dc, {Rect.left, Rect.top, Rect.left + Divider, Rect.bottom}, RowColor(IsSelectedRow));
    DrawTreeLines(Dc, Rect, false);
    SetBkMode(Dc, TRANSPARENT);
    SetTextColor(Dc, RowTextColor(IsSelectedRow));
    Label(Dc, FString(u"New"), {Rect.left + IndentWidth(true), Rect.top, Rect.left + Divider, Rect.bottom});
    Fill(Dc, {Rect.left + Divider, Rect.top, Rect.right, Rect.bottom}, RowColor(false));
    // While the row has focus, the class list opened by OnFocus lies over this text.
    Label(Dc, ChosenClass, {Rect.left + Divider + 4, Rect.top, Rect.right - ButtonsWidth, Rect.bottom});
}
