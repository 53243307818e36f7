/*
 * Runs dialogs made from templates and ties their items to control objects. DoModal and
 * OpenChildWindow both list the dialog among the live windows, then create it with
 * FrameworkWindowProc and the object's own pointer as the parameter. OnInitDialog then binds each
 * control to its item, puts the framework's procedure in front of the item's own, and localizes
 * the texts. If no window results, the dialog is taken off the live list again.
 */
#include "window/Dialog.h"

#include "core/Localize.h"
#include "platform/win32/DialogBoxes.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Controls.h"

#include <string>

using namespace plat;

namespace
{

constexpr int32_t DialogTextChars = 1024;

// Folds ASCII letters only. A text shorter than the prefix fails at its terminator, so nothing
// beyond it is read; an empty prefix matches every text.
bool StartsWithNoCase(const char16_t* Text, const char16_t* Prefix)
{
    for (; *Prefix; ++Text, ++Prefix)
    {
        auto Fold = [](char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; };
        if (!*Text || Fold(*Text) != Fold(*Prefix))
            return false;
    }
    return true;
}

bool EqualsNoCase(const char16_t* Text, const char16_t* Other)
{
    return StartsWithNoCase(Text, Other) &&
           std::char_traits<char16_t>::length(Text) == std::char_traits<char16_t>::length(Other);
}

struct FLocalizeRequest
{
    const char16_t* Section;
    const char16_t* Package;
};

// The window's current text selects the replacement: "IDC_Copy" is looked up as a key in the
// request's section, "idok" becomes "Ok", and a text that fits no case stays. The font is set in
// every case.
void LocalizeWindowText(HWND Window, const FLocalizeRequest& Request)
{
    char16_t Text[DialogTextChars] = {};
    GetWindowTextW(Window, Text, DialogTextChars);
    if (StartsWithNoCase(Text, u"IDC_"))
    {
        const char16_t* Localized = LookupLocalizedText(nullptr, Text, Request.Section, Request.Package);
        SetWindowTextW(Window, *ExpandDialogText(Localized));
    }
    else if (EqualsNoCase(Text, u"IDOK"))
        SetWindowTextW(Window, u"Ok");
    else if (EqualsNoCase(Text, u"IDCANCEL"))
        SetWindowTextW(Window, u"Cancel");
    SendMessageW(Window, WM_SETFONT, GetStockObject(DEFAULT_GUI_FONT), 1);
}

bool LocalizeChild(HWND Child, LPARAM Param)
{
    LocalizeWindowText(Child, *reinterpret_cast<const FLocalizeRequest*>(Param));
    // True keeps the enumeration going to the next child.
    return true;
}

} // namespace

FString ExpandDialogText(const char16_t* Text)
{
    FString Result;
    for (const char16_t* C = Text ? Text : u""; *C; ++C)
    {
        bool Escaped = false;
        if (*C == u'\\')
        {
            // Stops before the step below would land on the terminator, from where the loop's own
            // increment would run past the end of the text.
            if (!C[1])
                break;
            ++C;
            Escaped = true;
        }
        const char16_t Expanded[2] = {Escaped && *C == u'n' ? u'\n' : *C, 0};
        Result += Expanded;
    }
    return Result;
}

WDialog::WDialog(FName InPositionName, int32_t TemplateId, WWindow* InOwner) : WWindow(InPositionName, InOwner)
{
    // ControlId carries the template id for DoModal and OpenChildWindow; the cast keeps just the
    // low 16 bits.
    ControlId = uint16_t(TemplateId);
}

WDialog::~WDialog()
{
    DestroyFromDestructor();
}

void WDialog::SetVisible(bool Show)
{
    WWindow::SetVisible(Show);
    // The two flags make the zero position and size ignored, so only the stacking order changes.
    if (Show && Handle)
        SetWindowPos(Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void WDialog::OnInitDialog()
{
    SendMessageW(Handle, WM_SETFONT, GetStockObject(DEFAULT_GUI_FONT), 1);
    for (WControl* Control : Controls)
    {
        Control->Handle = GetDlgItem(Handle, Control->ControlId);
        if (!Control->Handle)
            continue;
        GetLiveWindows().AddItem(Control);
        // The item's own procedure is saved before it is replaced, since WControl passes on to it
        // the messages it does not handle.
        Control->SuperProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(Control->Handle, GWLP_WNDPROC));
        SetWindowLongPtrW(Control->Handle, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&FrameworkWindowProc));
    }
    // A second pass, so that every control found in the template has its handle and procedure
    // before the first OnCreate runs and may use its siblings.
    for (int32_t I = 0; I < Controls.Num(); ++I)
        if (Controls[I]->Handle)
            Controls[I]->OnCreate();
    char16_t Section[256];
    // The position name "CrashBox", for example, gives the section "IDDIALOG_CrashBox".
    FormatText(Section, 256, u"IDDIALOG_%s", *PositionName.ToString());
    LocalizeTexts(Section, GetLocalizePackage());
}

intptr_t WDialog::DoModal()
{
    // Listed before the call because DialogBoxParamW returns only after the dialog has ended, and
    // its messages are handled during the call.
    GetLiveWindows().AddItem(this);
    ++ModalCount;
    const intptr_t Result = DialogBoxParamW(ControlId, Owner ? Owner->Handle : nullptr, &FrameworkWindowProc,
                                            reinterpret_cast<LPARAM>(this));
    --ModalCount;
    // A dialog that never made its window leaves the live windows here.
    if (!Handle)
        for (int32_t I = GetLiveWindows().Num() - 1; I >= 0; --I)
            if (GetLiveWindows()[I] == this)
                GetLiveWindows().Remove(I);
    return Result;
}

void WDialog::LocalizeTexts(const char16_t* Section, const char16_t* Package)
{
    if (!Handle)
        return;
    const FLocalizeRequest Request{Section, Package};
    // The request may live on the stack because EnumChildWindows calls back for every child before
    // it returns.
    EnumChildWindows(Handle, &LocalizeChild, reinterpret_cast<LPARAM>(&Request));
    LocalizeWindowText(Handle, Request);
}

bool WDialog::OpenChildWindow(int32_t ItemId, bool Visible)
{
    GetLiveWindows().AddItem(this);
    HWND Parent = Owner ? Owner->Handle : nullptr;
    if (ItemId && Parent)
        Parent = GetDlgItem(Parent, ItemId);
    const HWND Made = CreateDialogParamW(ControlId, Parent, &FrameworkWindowProc, reinterpret_cast<LPARAM>(this));
    if (!Made)
    {
        // Goes backwards so that a removal does not shift entries still to be checked.
        for (int32_t I = GetLiveWindows().Num() - 1; I >= 0; --I)
            if (GetLiveWindows()[I] == this)
                GetLiveWindows().Remove(I);
        return false;
    }
    SetVisible(Visible);
    return true;
}

void WDialog::EndDialog(intptr_t Result)
{
    // The plat:: prefix is needed: the bare name would find this method instead. The result given
    // here is what DoModal returns.
    if (Handle)
        plat::EndDialog(Handle, Result);
}
