#pragma once
// Controls: framework windows that wrap a system control (a label, buttons,
// a combo box, an edit box, a track bar and list boxes), plus the drag
// interceptor that draws a splitter bar while the mouse is dragged. A
// control registers with its owner window; the owner's dispatcher offers it
// every command and notification it sends (InterceptCommand), and the
// control turns them into calls of its delegates.
//
// A control is created with CreateHandle (its framework class wraps the
// system class) or taken over from a dialog template (DialogWindow.h). The
// owner does not own its controls: they are usually members of the owner.
// A control's messages that it does not handle go to its super procedure:
// the system class's, or the procedure a dialog item had before.

#include "window/Window.h"

#include <cstdint>

class WControl : public WWindow
{
public:
    // Id 0 takes the owner's next child id. A null SuperProc takes the one
    // recorded for the class at registration (see SuperProcOf).
    WControl(WWindow* InOwner, int32_t InId, plat::WNDPROC InSuperProc);
    // Leaves the owner's controls.
    ~WControl() override;
    // The super procedure while the system window lives; 1 afterwards.
    plat::LRESULT DefaultMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;

    plat::WNDPROC SuperProc = nullptr;
};

// The system class's procedure recorded when the window manager registered
// the framework class over it (null before, or for a class that wraps none).
plat::WNDPROC SuperProcOf(const char16_t* FrameworkClassName);
void SetSuperProc(const char16_t* FrameworkClassName, plat::WNDPROC Procedure);

class WLabel : public WControl
{
public:
    explicit WLabel(WWindow* InOwner, int32_t InId = 0, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WLabel"; }
    // Creates the label's window (a child of the owner).
    bool OpenWindow(bool Visible, uint32_t ExtraStyle = 0);
};

class WButton : public WControl
{
public:
    WButton(WWindow* InOwner, int32_t InId = 0, FWindowDelegate InClick = FWindowDelegate(),
            plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WButton"; }
    int32_t InterceptCommand(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    // Owner-drawn: grey face, a bevel, the bitmap centred (2 pixels down and
    // right when pressed) and a frame of 0xC6D291 when pressed.
    void OnDrawItem(void* Item) override;
    // Tells the owner (command 0x801D with the id), before the click delegate.
    virtual void OnClicked();
    void SetCheck(int32_t State);
    bool OpenWindow(bool Visible, const char16_t* Text, uint32_t ExtraStyle = 0);

    FWindowDelegate ClickDelegate;
    FWindowDelegate DoubleClickDelegate;
    FWindowDelegate PushDelegate;
    FWindowDelegate UnPushDelegate;
    FWindowDelegate SetFocusDelegate;
    FWindowDelegate SpareDelegate;
    uintptr_t Bitmap = 0;
    int32_t PushedLook = 0;
    int32_t CheckFlag = 0;
};

// The command a button sends its owner when clicked (lParam: its id).
inline constexpr int32_t ButtonClickedCommand = 0x801D;
// The command a check box sends its parent on a right click.
inline constexpr int32_t CheckBoxRightClickCommand = 0x801B;

class WCoolButton : public WButton
{
public:
    WCoolButton(WWindow* InOwner, int32_t InId = 0, FWindowDelegate InClick = FWindowDelegate(),
                int32_t InCoolStyle = 5, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WCoolButton"; }
    int32_t CoolState = 0;
    int32_t CoolStyle = 5;
};

class WCheckBox : public WButton
{
public:
    WCheckBox(WWindow* InOwner, int32_t InId = 0, FWindowDelegate InClick = FWindowDelegate(),
              plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WCheckBox"; }
    void OnCreate() override;
    void OnRightButtonDown() override;
    // Tells the owner like a button; then the pushed look follows the check
    // state when TogglesLook is set, else it is cleared.
    void OnClicked() override;
    bool IsChecked() const;

    int32_t TogglesLook = 1;
};

class WComboBox : public WControl
{
public:
    explicit WComboBox(WWindow* InOwner, int32_t InId = 0, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WComboBox"; }
    int32_t InterceptCommand(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    // Up and down arrows go to the hook only, never to the list's own handling.
    plat::LRESULT HandleMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    bool OpenWindow(bool Visible, bool Editable);

    virtual void AddString(const char16_t* Text);
    virtual FString GetString(int32_t Index);
    virtual int32_t GetCount();
    virtual void SetCurrentText(const char16_t* Text);
    virtual void SetCurrent(int32_t Index);
    virtual int32_t GetCurrent();
    virtual int32_t FindString(const char16_t* Text);
    virtual int32_t FindStringExact(const char16_t* Text);

    FWindowDelegate DoubleClickDelegate;
    FWindowDelegate DropDownDelegate;
    FWindowDelegate CloseUpDelegate;
    FWindowDelegate EditChangeDelegate;
    FWindowDelegate EditUpdateDelegate;
    FWindowDelegate SetFocusDelegate;
    FWindowDelegate KillFocusDelegate;
    FWindowDelegate SelectionChangeDelegate;
    FWindowDelegate SelectionEndOkDelegate;
    FWindowDelegate SelectionEndCancelDelegate;

private:
    void ResizeDropDown();
};

class WEdit : public WControl
{
public:
    explicit WEdit(WWindow* InOwner, int32_t InId = 0, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WEdit"; }
    int32_t InterceptCommand(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    bool OpenWindow(bool Visible, bool Multiline, bool ReadOnly);
    void ScrollCaret();
    void SetSelection(int32_t Start, int32_t End);
    void ReplaceSelection(const char16_t* Text);

    FWindowDelegate ChangeDelegate;
    FWindowDelegate KillFocusDelegate;
};

class WTrackBar : public WControl
{
public:
    explicit WTrackBar(WWindow* InOwner, int32_t InId = 0, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WTrackBar"; }
    int32_t InterceptCommand(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    bool OpenWindow(bool Visible);
    void SetRange(int32_t Minimum, int32_t Maximum);
    void SetPosition(int32_t Position);
    int32_t GetPosition();

    int32_t Reserved = 0;
    FWindowDelegate ThumbTrackDelegate;
    FWindowDelegate ThumbPositionDelegate;
};

class WListBox : public WControl
{
public:
    explicit WListBox(WWindow* InOwner, int32_t InId = 0, plat::WNDPROC InSuperProc = nullptr);
    const char16_t* GetFrameworkClassName() const override { return u"WListBox"; }
    int32_t InterceptCommand(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;
    // Selects the item under the cursor (or none), then the right-click delegate.
    void OnRightButtonDown() override;
    // At (0, 0), 64 x 384, the default GUI font.
    bool OpenWindow(bool Visible, bool NoIntegralHeight, uint32_t ExtraStyle);
    void SetCurrent(int32_t Index, bool PartialOk);
    int32_t GetCurrent();
    int32_t ItemFromPoint(int32_t X, int32_t Y);
    WinRect GetItemRect(int32_t Index);
    int32_t AddString(const char16_t* Text);
    FString GetString(int32_t Index);
    int32_t GetCount();

    FWindowDelegate DoubleClickDelegate;
    FWindowDelegate SelectionChangeDelegate;
    FWindowDelegate SelectionCancelDelegate;
    FWindowDelegate SetFocusDelegate;
    FWindowDelegate KillFocusDelegate;
    FWindowDelegate RightClickDelegate;
    int32_t MultiSelect = 0;
};

// An item of an owner-drawn item box (the property editor's rows).
class FItemBoxItem
{
public:
    virtual void SetSelected(bool Selected) = 0;
    virtual void Draw(uintptr_t Dc, const plat::RECT& Rect) = 0;
    virtual int32_t GetHeight() = 0;

protected:
    ~FItemBoxItem() = default;
};

class WItemBox : public WListBox
{
public:
    using WListBox::WListBox;
    const char16_t* GetFrameworkClassName() const override { return u"WItemBox"; }
    void OnDrawItem(void* Item) override;
    void OnMeasureItem(void* Item) override;
    int32_t OnEraseBackground() override { return 1; }
    void OnVScroll(plat::WPARAM WParam, plat::LPARAM LParam) override;
};

// Draws a splitter bar while the mouse drags it; the owner hears
// OnDragFinished once and deletes the interceptor.
class WDragInterceptor : public WWindow
{
public:
    WDragInterceptor(WWindow* InOwner, int32_t DragIndexX, int32_t DragIndexY, int32_t ClampMinX, int32_t ClampMinY,
                     int32_t ClampMaxX, int32_t ClampMaxY, int32_t DrawWidthX, int32_t DrawWidthY);
    ~WDragInterceptor() override;
    const char16_t* GetFrameworkClassName() const override { return u"WDragInterceptor"; }
    virtual void BeginDrag();
    // Inverts the bars (drawing them, or erasing drawn ones).
    virtual void ToggleDraw(uintptr_t Dc);
    void OnMouseMove(int32_t Flags, int32_t X, int32_t Y) override;
    void OnKeyDown(char16_t Key) override;
    void OnLeftButtonUp() override;
    void OnCaptureLost() override;

    WinPoint LastMouse;
    WinPoint DragIndex;
    WinPoint DragPos;
    WinPoint OldPos;
    WinPoint DrawWidth;
    WinRect DragClamp;
    int32_t Success = 1;

private:
    bool Finished = false;
};
