// What the rows paint through the list, the list's size in its window, and
// the divider between names and values: restored, dragged and saved.

#include "PropertyTestSupport.h"

#include "object/objects/Object.h"

#include <algorithm>

using namespace plat;

namespace
{

class RowDrawingTest : public PropertyEditorTest
{
protected:
    std::vector<DrawCall> Paint()
    {
        TakeDrawCalls(Window->GetList().Handle);
        SendMessageW(Window->GetList().Handle, WM_PAINT, 0, 0);
        return TakeDrawCalls(Window->GetList().Handle);
    }
    static const DrawCall* Text(const std::vector<DrawCall>& Calls, const char16_t* Shown)
    {
        for (const DrawCall& Call : Calls)
            if (Call.Name == "DrawText" && Call.Text == Shown)
                return &Call;
        return nullptr;
    }
    static bool Filled(const std::vector<DrawCall>& Calls, std::vector<int64_t> RectAndColor)
    {
        return std::any_of(Calls.begin(), Calls.end(),
                           [&](const DrawCall& Call)
                           { return Call.Name == "FillRect" && Call.Values == RectAndColor; });
    }
    WinRect RowRect(FPropertyTreeItem* Item) { return Window->GetRowRect(Item); }
};

TEST_F(RowDrawingTest, RowsPaintNameValueSwatchAndExpanderThroughTheList)
{
    USample* Sample = MakeSample(u"One");
    Sample->Count = 7;
    Sample->Tint = {10, 20, 30, 255};
    Open({Sample});
    const WinRect Count = RowRect(Row(u"Count"));
    std::vector<DrawCall> Calls = Paint();

    // The name from the text indent to the divider, the value from just
    // right of the divider to the row's end.
    const DrawCall* Name = Text(Calls, u"Count");
    ASSERT_NE(Name, nullptr);
    EXPECT_EQ(Name->Values[0], 20);
    EXPECT_EQ(Name->Values[1], Count.Top + 1);
    EXPECT_EQ(Name->Values[2], 128);
    const DrawCall* Value = Text(Calls, u"7");
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(Value->Values[0], 128 + 4);
    EXPECT_EQ(Value->Values[2], Count.Right);
    EXPECT_NE(Text(Calls, u"..."), nullptr); // array rows

    // A colour shows as a swatch of its red, green and blue in a black frame.
    const WinRect Tint = RowRect(Row(u"Tint"));
    EXPECT_TRUE(Filled(Calls, {128 + 5, Tint.Top + 5, Tint.Right - 5, Tint.Bottom - 5, RGBColor(30, 20, 10)}));
    EXPECT_TRUE(Filled(Calls, {128 + 4, Tint.Top + 4, Tint.Right - 4, Tint.Bottom - 4, RGBColor(0, 0, 0)}));

    // A closed row shows a plus (a vertical bar through the box), an open one a minus.
    FPropertyItem* Fixed = Row(u"Fixed");
    WinRect Box = RowRect(Fixed);
    const std::vector<int64_t> Bar{8, Box.Top + 6, 9, Box.Top + 11, RGBColor(64, 64, 64)};
    EXPECT_TRUE(Filled(Calls, {4, Box.Top + 4, 13, Box.Top + 13, RGBColor(64, 64, 64)}));
    EXPECT_TRUE(Filled(Calls, Bar));
    Fixed->Expand();
    Calls = Paint();
    EXPECT_FALSE(Filled(Calls, {8, RowRect(Fixed).Top + 6, 9, RowRect(Fixed).Top + 11, RGBColor(64, 64, 64)}));
    // Element rows are indented one level; their name is "[i]".
    const DrawCall* Element = Text(Calls, u"[1]");
    ASSERT_NE(Element, nullptr);
    EXPECT_EQ(Element->Values[0], 12 + 20);
}

TEST_F(RowDrawingTest, IndentsFollowTheTreeLinesSettingAndHeadersDrawTheirCaption)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample}, true);
    FPropertyTreeItem* Numbers = Window->FindRowByCaption(u"Numbers");
    ASSERT_NE(Numbers, nullptr);
    Numbers->Expand();
    FPropertyItem* Count = Row(u"Count", Numbers);
    EXPECT_EQ(Count->IndentWidth(false), 12);
    EXPECT_EQ(Count->IndentWidth(true), 32);
    EXPECT_EQ(Count->GetExpanderRect().Left, 16);
    Window->ShowTreeLines = false;
    EXPECT_EQ(Count->IndentWidth(false), 8);
    EXPECT_EQ(Count->IndentWidth(true), 24);
    EXPECT_EQ(Numbers->IndentWidth(true), 16);

    // A top-level header: a black frame, a light bar and its caption, 18
    // pixels in from the bar's inner edges.
    const std::vector<DrawCall> Calls = Paint();
    const WinRect Header = RowRect(Numbers);
    EXPECT_TRUE(Filled(Calls, {1, Header.Top + 1, Header.Right - 1, Header.Bottom - 1, RGBColor(0, 0, 0)}));
    EXPECT_TRUE(Filled(Calls, {2, Header.Top + 2, Header.Right - 2, Header.Bottom - 2, RGBColor(180, 180, 180)}));
    const DrawCall* Caption = Text(Calls, u"Numbers");
    ASSERT_NE(Caption, nullptr);
    EXPECT_EQ(Caption->Values[0], 3 + 18);
    EXPECT_EQ(Caption->Values[2], Header.Right - 3 - 18);
    EXPECT_EQ(Header.Height(), HeaderRowHeight);
    EXPECT_EQ(RowRect(Count).Height(), PropertyRowHeight);
}

TEST_F(RowDrawingTest, TheListIsAsHighAsItsRowsAndTheRestIsButtonFace)
{
    USample* Sample = MakeSample(u"One");
    Open({Sample}, true);
    RECT Client;
    GetClientRect(Window->Handle, Client);
    WinRect List = Window->GetList().GetWindowRectIn(true);
    int32_t Rows = 4;
    for (FPropertyTreeItem* Item : Window->GetRows())
        Rows += Item->GetHeight();
    EXPECT_EQ(List.Top, 0);
    EXPECT_EQ(List.Width(), Client.right);
    EXPECT_GE(List.Height(), Rows);
    EXPECT_LT(List.Height(), Client.bottom);

    TakeDrawCalls(Window->Handle);
    SendMessageW(Window->Handle, WM_PAINT, 0, 0);
    const std::vector<DrawCall> Calls = TakeDrawCalls(Window->Handle);
    EXPECT_TRUE(Filled(Calls, {0, List.Bottom, Client.right, Client.bottom, GetSysColor(COLOR_BTNFACE)}));

    // Hidden and shown again (a minimised window is restored).
    Window->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(Window->Handle));
    ShowWindow(Window->Handle, SW_MINIMIZE);
    Window->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(Window->Handle));
    EXPECT_FALSE(IsIconic(Window->Handle));

    // Many rows: the list fills the client area (and scrolls).
    Window->OpenAllRows();
    List = Window->GetList().GetWindowRectIn(true);
    EXPECT_EQ(List.Height(), Client.bottom);
}

TEST_F(RowDrawingTest, TheDividerIsRestoredDraggedWithinItsClampAndSaved)
{
    Settings.Store.WriteInt(WindowPositionsSection, u"Props.Split", 150);
    USample* Sample = MakeSample(u"One");
    Window = std::make_unique<WObjectProperties>(FName(u"Props"), nullptr, PropEditable, false);
    ASSERT_TRUE(Window->OpenWindow(nullptr));
    UObject* Objects[] = {Sample};
    Window->EditObjects(Objects, 1);
    EXPECT_EQ(Window->GetDividerX(), 150);

    // Over the divider the cursor changes; a click there starts a drag and
    // does not select the row.
    FPropertyItem* Count = Row(u"Count");
    const WinRect Rect = RowRect(Count);
    POINT Screen{150, Rect.Top + 5};
    ClientToScreen(Window->GetList().Handle, Screen);
    SetCursorPos(Screen.x, Screen.y);
    EXPECT_EQ(SendMessageW(Window->Handle, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(GetCursor(), LoadCursorW(IDC_SIZEWE));
    SendMessageW(Window->GetList().Handle, WM_LBUTTONDOWN, 0, MakeLParam(150, Rect.Top + 5));
    WDragInterceptor* Drag = Window->GetDividerDrag();
    ASSERT_NE(Drag, nullptr);
    EXPECT_EQ(Window->GetFocusedRow(), nullptr);
    SendMessageW(Drag->Handle, WM_MOUSEMOVE, 0, MakeLParam(5000, Rect.Top + 5));
    SendMessageW(Drag->Handle, WM_LBUTTONUP, 0, 0);
    Pump();
    RECT Client;
    GetClientRect(Window->Handle, Client);
    EXPECT_EQ(Window->GetDividerX(), Client.right - 64);
    EXPECT_EQ(Settings.Read(WindowPositionsSection, u"Props.Split"),
              Str(FString::FromFormat(u"%i", Client.right - 64)));
    EXPECT_EQ(Window->GetDividerDrag(), nullptr);

    // Away from the divider a click selects the row and leaves the cursor alone.
    SendMessageW(Window->GetList().Handle, WM_LBUTTONDOWN, 0, MakeLParam(40, Rect.Top + 5));
    EXPECT_EQ(Window->GetFocusedRow(), Count);

    // A window without a position name keeps 128 and saves nothing.
    Window = std::make_unique<WObjectProperties>(FName(), nullptr, PropEditable, false);
    EXPECT_EQ(Window->GetDividerX(), 128);
}

} // namespace
