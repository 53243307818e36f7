// The controls: ids, the owner's command routing with the delegates, each
// control driven through its system window as a user would, and the drag
// interceptor.

#include "WindowTestSupport.h"

#include "platform/win32/SystemControls.h"
#include "window/Controls.h"

#include <string>
#include <vector>

using namespace plat;

namespace
{

// Sends system messages to the windows behind the controls and checks what reaches an owner window
// that records it. WOwner keeps separate logs for commands, drag results and delegate calls, so a
// test can compare a whole sequence, order and repeats included. The ControlsTest fixture opens
// one owner per test and destroys its window before the base teardown. Controls are constructed on
// that owner, opened, and then driven by messages. An exact comparison sees everything logged
// since the log was last cleared.
class WOwner : public WWindow
{
public:
    WOwner() : WWindow(FName(), nullptr) {}
    // The call belongs in this body: virtual calls still reach WOwner's overrides here and the
    // logs still exist, neither of which holds once the base destructor runs.
    ~WOwner() override { DestroyFromDestructor(); }
    const char16_t* GetFrameworkClassName() const override { return u"WProperties"; }
    void OnCommand(int32_t Command) override { Commands.push_back(Command); }
    void OnDragFinished(WWindow*, bool Success) override { Drags.push_back(Success); }
    void Open() { CreateHandle(0, u"Owner", WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0); }
    void Note() { Notes.push_back("delegate"); }
    void NoteSelection() { Notes.push_back("selection"); }
    void NoteTrack() { Notes.push_back("track"); }
    void NotePosition() { Notes.push_back("position"); }
    void NoteRightClick() { Notes.push_back("right"); }
    void NoteChange() { Notes.push_back("change"); }
    void NoteDropDown() { Notes.push_back("dropdown"); }
    void NoteEndOk() { Notes.push_back("endok"); }
    // A delegate that deletes its own control from inside the control's message.
    void DeleteButton()
    {
        // Logged before the delete, which runs while the button is still handling its click. The
        // owner outlives the button, so its members stay usable afterwards.
        Notes.push_back("delete");
        delete Doomed;
        Doomed = nullptr;
    }

    std::vector<int32_t> Commands;
    std::vector<bool> Drags;
    std::vector<std::string> Notes;
    // Owned by the test that sets it and released by DeleteButton, which nulls it so that the test
    // can tell the delegate ran.
    WButton* Doomed = nullptr;
};

class ControlsTest : public WindowTest
{
protected:
    // The base fixture comes first and the owner's window is opened on top of it; TearDown undoes
    // this in reverse.
    void SetUp() override
    {
        WindowTest::SetUp();
        Owner.Open();
    }
    void TearDown() override
    {
        // Owner is a member and is destructed only after TearDown returns, so its window has to be
        // closed explicitly to be gone before the base teardown.
        Owner.DestroyNow();
        WindowTest::TearDown();
    }
    WOwner Owner;
};

} // namespace

TEST_F(ControlsTest, ControlsWithoutIdsTakeTheOwnersNextIds)
{
    // Fresh is never opened: ids and the Controls list are settled in the constructors, before any
    // window exists.
    WOwner Fresh;
    WLabel First(&Fresh);
    WLabel Second(&Fresh);
    EXPECT_EQ(First.ControlId, 8192);
    EXPECT_EQ(Second.ControlId, 8193);
    EXPECT_EQ(Fresh.Controls.Num(), 2);
    {
        // An explicit id is kept as given, but the control still joins the owner's list. The inner
        // scope ends its life before the next count.
        WEdit Third(&Fresh, 5);
        EXPECT_EQ(Third.ControlId, 5);
        EXPECT_EQ(Fresh.Controls.Num(), 3);
    }
    EXPECT_EQ(Fresh.Controls.Num(), 2); // a control leaves its owner when it goes
}

TEST_F(ControlsTest, AClickReachesTheOwnerTwiceAndTheDelegateOnce)
{
    WButton Button(&Owner, 40, FWindowDelegate(&Owner, &WOwner::Note));
    ASSERT_TRUE(Button.OpenWindow(true, u"Press"));
    SendMessageW(Button.Handle, BM_CLICK, 0, 0);
    EXPECT_EQ(Owner.Notes, (std::vector<std::string>{"delegate"}));
    // Once as command 0x801D, once with the button's own notification.
    EXPECT_EQ(Owner.Commands, (std::vector<int32_t>{ButtonClickedCommand, int32_t(MakeWParam(40, BN_CLICKED))}));
    // A destroyed control answers its default with 1 and calls nothing.
    DestroyWindow(Button.Handle);
    // The C++ object outlives its system window, so the call is still possible after
    // DestroyWindow.
    EXPECT_EQ(Button.DefaultMessage(WM_USER, 0, 0), 1);
}

TEST_F(ControlsTest, AControlDeletedByItsOwnDelegateIsNotTouchedAfterwards)
{
    // On the heap because the delegate deletes it; a local button would be destroyed a second time
    // at the end of the scope.
    Owner.Doomed = new WButton(&Owner, 41, FWindowDelegate(&Owner, &WOwner::DeleteButton));
    ASSERT_TRUE(Owner.Doomed->OpenWindow(true, u"Delete me"));
    // Copied before the click, since Doomed is null afterwards and the handle could no longer be
    // read from it.
    const HWND Handle = Owner.Doomed->Handle;
    SendMessageW(Handle, BM_CLICK, 0, 0);
    EXPECT_EQ(Owner.Doomed, nullptr);
    EXPECT_FALSE(IsWindow(Handle));
    EXPECT_EQ(Owner.Controls.Num(), 0);
}

TEST_F(ControlsTest, CheckBoxesToggleAndReportRightClicks)
{
    WCheckBox Box(&Owner, 50);
    // With BS_AUTOCHECKBOX the system control flips its own state on a click; the test sets
    // nothing itself.
    ASSERT_TRUE(Box.OpenWindow(true, u"Option", BS_AUTOCHECKBOX));
    EXPECT_FALSE(Box.IsChecked());
    SendMessageW(Box.Handle, BM_CLICK, 0, 0);
    EXPECT_TRUE(Box.IsChecked());
    // PushedLook follows the check state by both routes: 1 after the click, 0 after SetCheck.
    EXPECT_EQ(Box.PushedLook, 1);
    Box.SetCheck(int32_t(BST_UNCHECKED));
    EXPECT_FALSE(Box.IsChecked());
    EXPECT_EQ(Box.PushedLook, 0);
    // Emptied so that the exact comparison covers the right click alone.
    Owner.Commands.clear();
    SendMessageW(Box.Handle, WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(Owner.Commands, (std::vector<int32_t>{CheckBoxRightClickCommand}));
}

TEST_F(ControlsTest, AnEditTakesTypedTextAndNotifiesChanges)
{
    WEdit Edit(&Owner, 60);
    Edit.ChangeDelegate = FWindowDelegate(&Owner, &WOwner::NoteChange);
    ASSERT_TRUE(Edit.OpenWindow(true, false, false));
    for (char16_t Character : std::u16string(u"abc"))
        SendMessageW(Edit.Handle, WM_CHAR, Character, 0);
    SendMessageW(Edit.Handle, WM_CHAR, 8, 0); // backspace
    EXPECT_EQ(Str(Edit.ReadText()), u"ab");
    // Three characters and one backspace make four changes; the deletion notifies as well.
    EXPECT_EQ(Owner.Notes.size(), 4u);
    // Select all and copy; paste replaces the selection.
    Edit.SetSelection(0, -1);
    SendMessageW(Edit.Handle, WM_COPY, 0, 0);
    SendMessageW(Edit.Handle, WM_PASTE, 0, 0);
    SendMessageW(Edit.Handle, WM_PASTE, 0, 0);
    // The clipboard holds "ab". The first paste replaces the selected "ab" with the same text and
    // leaves the caret behind it, and the second inserts there, giving "abab".
    EXPECT_EQ(Str(Edit.ReadText()), u"abab");
    // A read-only edit keeps its text.
    SendMessageW(Edit.Handle, EM_SETREADONLY, 1, 0);
    SendMessageW(Edit.Handle, WM_CHAR, u'z', 0);
    EXPECT_EQ(Str(Edit.ReadText()), u"abab");
}

TEST_F(ControlsTest, AComboBoxDropsDownToAtMost384PixelsAndKeepsArrowsFromItsList)
{
    WComboBox Combo(&Owner, 70);
    Combo.DropDownDelegate = FWindowDelegate(&Owner, &WOwner::NoteDropDown);
    Combo.SelectionEndOkDelegate = FWindowDelegate(&Owner, &WOwner::NoteEndOk);
    ASSERT_TRUE(Combo.OpenWindow(true, false));
    for (int32_t I = 0; I < 40; ++I)
        Combo.AddString(*FString::FromFormat(u"Item %i", I));
    EXPECT_EQ(Combo.GetCount(), 40);
    // The exact search ignores case but needs the whole text, so "item 7" finds row 7.
    EXPECT_EQ(Combo.FindStringExact(u"item 7"), 7);
    // This search matches prefixes: "Item 3" also begins "Item 30" to "Item 39", and the first
    // match wins.
    EXPECT_EQ(Combo.FindString(u"Item 3"), 3);
    Combo.SetCurrentText(u"Item 12");
    EXPECT_EQ(Combo.GetCurrent(), 12);
    EXPECT_EQ(Str(Combo.GetString(12)), u"Item 12");
    // An index past the last row, 39, gives an empty string.
    EXPECT_EQ(Str(Combo.GetString(99)), u"");

    SendMessageW(Combo.Handle, CB_SHOWDROPDOWN, 1, 0);
    RECT Rect;
    GetWindowRect(Combo.Handle, Rect);
    // The uncapped height would be 533 + 19 = 552, so the limit decides the result here.
    EXPECT_EQ(Rect.bottom - Rect.top, 384); // 13 x 41 + 19 would be more
    SendMessageW(Combo.Handle, CB_SHOWDROPDOWN, 0, 0);
    // Closing the list reports "endok" even though no other row was picked while it was open.
    EXPECT_EQ(Owner.Notes, (std::vector<std::string>{"dropdown", "endok"}));

    // Arrow keys never reach the list, hook or not.
    SendMessageW(Combo.Handle, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Combo.GetCurrent(), 12);
}

TEST_F(ControlsTest, AListBoxSelectsByClickAndARightClickBesideTheItemsClearsTheSelection)
{
    WListBox List(&Owner, 80);
    List.SelectionChangeDelegate = FWindowDelegate(&Owner, &WOwner::NoteSelection);
    List.RightClickDelegate = FWindowDelegate(&Owner, &WOwner::NoteRightClick);
    ASSERT_TRUE(List.OpenWindow(true, true, LBS_NOTIFY));
    for (const char16_t* Text : {u"One", u"Two", u"Three"})
        List.AddString(Text);
    // Rows are 13 pixels high, so y = 15 falls in the second one, which spans 13 to 25.
    SendMessageW(List.Handle, WM_LBUTTONDOWN, 0, MakeLParam(5, 13 + 2)); // on the second item
    EXPECT_EQ(List.GetCurrent(), 1);
    EXPECT_EQ(Owner.Notes, (std::vector<std::string>{"selection"}));
    // Three rows end at y = 39; the point at y = 40 hits none and gives -1.
    EXPECT_EQ(List.ItemFromPoint(5, 3 * 13 + 1), -1);
    EXPECT_EQ(List.GetItemRect(2).Top, 26);

    // A right click below the last item: no selection, the delegate all the same.
    RECT Client;
    GetClientRect(List.Handle, Client);
    POINT Below{5, 100};
    ClientToScreen(List.Handle, Below);
    // The message below carries the point 0,0, which lies on the first row. The expected -1
    // therefore depends on the cursor position, which must be set first, in screen coordinates.
    SetCursorPos(Below.x, Below.y);
    SendMessageW(List.Handle, WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(List.GetCurrent(), -1);
    EXPECT_EQ(Owner.Notes.back(), "right");
}

TEST_F(ControlsTest, ATrackBarReportsTrackingAndFinalPositions)
{
    WTrackBar Track(&Owner, 90);
    Track.ThumbTrackDelegate = FWindowDelegate(&Owner, &WOwner::NoteTrack);
    Track.ThumbPositionDelegate = FWindowDelegate(&Owner, &WOwner::NotePosition);
    ASSERT_TRUE(Track.OpenWindow(true));
    Track.SetRange(0, 10);
    SendMessageW(Track.Handle, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(Track.GetPosition(), 1);
    EXPECT_EQ(Owner.Notes, (std::vector<std::string>{"position", "position"})); // the line step, then the end
    // Drops the two notes from the key press, so that the next comparison covers the mouse drag
    // alone.
    Owner.Notes.clear();
    SendMessageW(Track.Handle, WM_LBUTTONDOWN, 0, MakeLParam(50, 5));
    SendMessageW(Track.Handle, WM_MOUSEMOVE, 0, MakeLParam(100, 5));
    SendMessageW(Track.Handle, WM_LBUTTONUP, 0, MakeLParam(100, 5));
    EXPECT_EQ(Track.GetPosition(), 10);
    // One drag gives "position" twice at its end, so work hung on ThumbPositionDelegate runs twice
    // and must tolerate that.
    EXPECT_EQ(Owner.Notes, (std::vector<std::string>{"track", "track", "position", "position"}));
    SendMessageW(Track.Handle, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(Track.GetPosition(), 10); // never past the range
}

TEST_F(ControlsTest, ADragStaysInItsClampAndEndsOnceEitherWay)
{
    // Both endings share one Owner but get a new interceptor on each pass.
    for (bool Cancel : {false, true})
    {
        SCOPED_TRACE(Cancel ? "escape" : "button up");
        WDragInterceptor Drag(&Owner, 0, -1, 10, 0, 200, 0, 4, 0);
        Drag.DragPos = {100, 0};
        Drag.BeginDrag();
        ASSERT_TRUE(Drag.Handle);
        EXPECT_EQ(GetCapture(), Drag.Handle);
        // Discards what was drawn up to this point, so that the count below covers the two moves
        // alone.
        TakeDrawCalls(Owner.Handle);
        SendMessageW(Drag.Handle, WM_MOUSEMOVE, 0, MakeLParam(1000, 0));
        // The horizontal clamp runs from 10 to 200: a move to 1000 stops at 200, and the next one
        // to 0 stops at 10.
        EXPECT_EQ(Drag.DragPos.X, 200);
        SendMessageW(Drag.Handle, WM_MOUSEMOVE, 0, MakeLParam(0, 0));
        EXPECT_EQ(Drag.DragPos.X, 10);
        // Each move erases the bar and draws it again.
        const std::vector<DrawCall> Calls = TakeDrawCalls(Owner.Handle);
        // Two moves of one erase and one draw each make four calls. The last is the second move's
        // draw, at the clamped x of 10.
        ASSERT_EQ(Calls.size(), 4u);
        EXPECT_EQ(Calls[0].Name, "PatBlt");
        EXPECT_EQ(Calls[3].Values[0], 10);
        if (Cancel)
            SendMessageW(Drag.Handle, WM_KEYDOWN, VK_ESCAPE, 0);
        else
            SendMessageW(Drag.Handle, WM_LBUTTONUP, 0, 0);
        // One entry per drag: true for the button release, false for escape.
        EXPECT_EQ(Owner.Drags, (std::vector<bool>{!Cancel}));
        EXPECT_EQ(TakeDrawCalls(Owner.Handle).size(), 1u); // the bar erased
        RECT Clip;
        GetClipCursor(Clip);
        // The cursor's clip rectangle reaches the full virtual screen again, so neither ending
        // leaves the mouse confined.
        EXPECT_EQ(Clip.right, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        // Owner lives on into the second pass, where a leftover entry would break the one-entry
        // comparison.
        Owner.Drags.clear();
    }
}

TEST_F(ControlsTest, AnOwnerDrawnButtonDrawsItsFaceBevelAndPressedFrame)
{
    WButton Button(&Owner, 42);
    ASSERT_TRUE(Button.OpenWindow(true, u"", BS_OWNERDRAW));
    MoveWindow(Button.Handle, 0, 0, 20, 10, false);
    // Set directly, without a click, so that painting includes the pressed frame.
    Button.PushedLook = 1;
    PaintControl(Button.Handle);
    std::vector<std::string> Names;
    for (const DrawCall& Call : TakeDrawCalls(Button.Handle))
        Names.push_back(Call.Name);
    // Order is part of the check: the face is filled first, the four bevel lines go over it, and
    // the frame comes last.
    EXPECT_EQ(Names, (std::vector<std::string>{"FillRect", "LineTo", "LineTo", "LineTo", "LineTo", "Rectangle"}));
}

namespace
{
// A row that reports a fixed height and records the selection state and the top edge of each draw,
// so the test can see where the box placed it.
class FRow final : public FItemBoxItem
{
public:
    explicit FRow(int32_t InHeight) : Height(InHeight) {}
    void SetSelected(bool InSelected) override { Selected = InSelected; }
    void Draw(uintptr_t, const RECT& Rect) override { Drawn.push_back(Rect.top); }
    int32_t GetHeight() override { return Height; }
    int32_t Height;
    bool Selected = false;
    std::vector<int32_t> Drawn;
};

} // namespace

TEST_F(ControlsTest, AnItemBoxMeasuresAndDrawsItsOwnerDrawnRows)
{
    WItemBox Box(&Owner, 95);
    ASSERT_TRUE(Box.OpenWindow(true, true, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY));
    FRow Short(10), Tall(30), Last(10);
    // The list is owner-drawn without strings, so LB_ADDSTRING stores the pointer itself as the
    // item's data. The box uses these very objects, and they must stay alive while it measures and
    // paints.
    for (FRow* Row : {&Short, &Tall, &Last})
        SendMessageW(Box.Handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Row));
    EXPECT_EQ(Box.GetItemRect(2).Top, 40); // 10 + 30 above it
    // The tall row covers y = 10 to 39, so 25 hits it, while 45 falls in the last row, which
    // starts at 40.
    EXPECT_EQ(Box.ItemFromPoint(5, 25), 1);
    EXPECT_EQ(Box.ItemFromPoint(5, 45), 2);
    Box.SetCurrent(1, true);
    PaintControl(Box.Handle);
    // One paint draws a row once, at the sum of the heights above it: 10 for the second row, 40
    // for the third.
    EXPECT_EQ(Tall.Drawn, (std::vector<int32_t>{10}));
    EXPECT_TRUE(Tall.Selected);
    EXPECT_FALSE(Short.Selected);
    EXPECT_EQ(Last.Drawn, (std::vector<int32_t>{40}));
    // The item box never erases its background itself.
    EXPECT_EQ(SendMessageW(Box.Handle, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(ControlsTest, AHookSeesComboArrowsAndOwnerInputFirst)
{
    // One hook serves both the combo box and the owner, so Seen shows their input in a single
    // order.
    class FHook final : public FControlHook
    {
    public:
        void HookChar(WWindow*, char16_t Character) override { Seen.push_back("char " + std::to_string(Character)); }
        void HookKeyDown(WWindow*, int32_t Key) override { Seen.push_back("key " + std::to_string(Key)); }
        void HookLeftButtonDown(WWindow*, const int32_t (&Point)[2]) override
        {
            Seen.push_back("left " + std::to_string(Point[0]) + "," + std::to_string(Point[1]));
        }
        void HookRightButtonDown(WWindow*, const int32_t (&)[2]) override { Seen.push_back("right"); }
        std::vector<std::string> Seen;
    } Hook;
    WComboBox Combo(&Owner, 71);
    ASSERT_TRUE(Combo.OpenWindow(true, false));
    Combo.AddString(u"A");
    Combo.AddString(u"B");
    Combo.SetCurrent(0);
    Combo.Hook = &Hook;
    SendMessageW(Combo.Handle, WM_KEYDOWN, VK_DOWN, 0);
    // The arrow went to the hook and did not move the selection on to row 1.
    EXPECT_EQ(Combo.GetCurrent(), 0);
    Owner.Hook = &Hook;
    SendMessageW(Owner.Handle, WM_LBUTTONDOWN, 0, MakeLParam(7, 9));
    SendMessageW(Owner.Handle, WM_CHAR, u'q', 0);
    // Owner belongs to the fixture and outlives this local hook; left set, the pointer would
    // dangle during TearDown.
    Owner.Hook = nullptr;
    // VK_DOWN is 40 and the code of 'q' is 113.
    EXPECT_EQ(Hook.Seen, (std::vector<std::string>{"key 40", "left 7,9", "char 113"}));
}
