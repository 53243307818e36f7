/*
 * Builds dialog windows from registered templates and carries a modal dialog through to its result
 * without waiting for a user. MakeDialog serves both the modal and the modeless entry point;
 * DialogBoxParamW then pumps messages, runs a script or the default answer, reads the result and
 * destroys the window. Templates, scripts and the record of unanswered dialogs share one FDialogs
 * behind a mutex, while the state of a single dialog hangs on its window. Templates have to be
 * registered, and scripts pushed, before the call that uses them.
 */
#include "platform/win32/DialogBoxes.h"

#include "platform/win32/Gdi.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace plat
{
namespace
{

// State of one dialog, attached to its window by MakeDialog and looked up again through DataOf.
struct FDialogData
{
    DLGPROC Procedure = nullptr;
    bool Ready = false; // the procedure sees messages from WM_INITDIALOG on
    bool Ended = false;
    intptr_t Result = 0;
};

struct FDialogs
{
    std::mutex Mutex;
    std::map<int32_t, FDialogTemplate> Templates;
    // Taken from the front, at most one per modal dialog.
    std::deque<std::function<void(HWND)>> Scripts;
    std::deque<std::u16string> Unanswered;
    bool Echo = true;
};

// Allocated once and not destroyed at exit, so the registry and its mutex still work when static
// destructors run.
FDialogs& Dialogs()
{
    static FDialogs* const Instance = new FDialogs;
    return *Instance;
}

// The owned data is an untyped pointer, so the class name is compared first: the cast holds only
// for windows of the dialog class. Other windows give null.
FDialogData* DataOf(HWND Dialog)
{
    char16_t ClassName[16];
    if (GetClassNameW(Dialog, ClassName, 16) == 0 || std::u16string(ClassName) != DialogClassName)
        return nullptr;
    return static_cast<FDialogData*>(GetWindowOwnedData(Dialog));
}

LRESULT DialogClassProc(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam)
{
    FDialogData* Data = DataOf(Dialog);
    // Until Ready is set, messages caused by creating the window and its controls go to the
    // default handling.
    if (Data && Data->Ready && Data->Procedure)
        if (const LRESULT Result = Data->Procedure(Dialog, Message, WParam, LParam))
            return Result;
    switch (Message)
    {
    case WM_CLOSE:
        // Sending the command re-enters this function, which offers it to the dialog procedure.
        // Nothing is destroyed here: the dialog closes only if the procedure acts on the command.
        SendMessageW(Dialog, WM_COMMAND, MakeWParam(uint32_t(IDC_CANCEL), BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(Dialog, IDC_CANCEL)));
        return 0;
    default: return DefWindowProcW(Dialog, Message, WParam, LParam);
    }
}

void EnsureDialogClass()
{
    EnsureSystemControlClasses();
    if (IsClassRegistered(DialogClassName))
        return;
    WNDCLASSEXW Class;
    Class.lpfnWndProc = &DialogClassProc;
    Class.lpszClassName = DialogClassName;
    RegisterClassExW(Class);
}

int32_t UnitsAcross(int32_t Units)
{
    // Multiplying before dividing loses less to truncation: 50 units at 7/4 give 350 / 4 = 87
    // pixels, whereas 7 / 4 taken first would give 50.
    return Units * FixedFontWidth / 4;
}

int32_t UnitsDown(int32_t Units)
{
    return Units * FixedFontHeight / 8;
}

// Returns null when the template is missing, the window cannot be made, or the window is gone by
// the end of its initialisation.
HWND MakeDialog(int32_t TemplateId, HWND Parent, DLGPROC Procedure, LPARAM Param, bool Modal)
{
    FDialogTemplate Template;
    {
        FDialogs& D = Dialogs();
        std::lock_guard<std::mutex> Lock(D.Mutex);
        auto It = D.Templates.find(TemplateId);
        if (It == D.Templates.end())
            return nullptr;
        // Copied so that the lock can be released before any window is made: dialog procedures run
        // below, and they may call functions that take this same non-recursive mutex.
        Template = It->second;
    }
    EnsureDialogClass();
    // WS_VISIBLE is held back so that the dialog is not shown before its controls exist and
    // WM_INITDIALOG has run; the end of the function shows it.
    const HWND Dialog = CreateWindowExW(Template.ExStyle, DialogClassName, Template.Title, Template.Style & ~WS_VISIBLE,
                                        UnitsAcross(Template.X), UnitsDown(Template.Y), UnitsAcross(Template.Width),
                                        UnitsDown(Template.Height), Parent, uintptr_t(TemplateId), nullptr);
    if (!Dialog)
        return nullptr;
    auto Owned = std::make_shared<FDialogData>();
    FDialogData* Data = Owned.get();
    Data->Procedure = Procedure;
    // The window takes ownership; Data stays usable here as long as the window keeps its data.
    SetWindowOwnedData(Dialog, std::move(Owned));
    HWND First = nullptr;
    for (const FDialogItem& Item : Template.Items)
    {
        const HWND Control = CreateWindowExW(
            Item.ExStyle, Item.ClassName, Item.Text, Item.Style | WS_CHILD | WS_VISIBLE, UnitsAcross(Item.X),
            UnitsDown(Item.Y), UnitsAcross(Item.Width), UnitsDown(Item.Height), Dialog, uintptr_t(Item.Id), nullptr);
        if (!First)
            First = Control;
    }
    Data->Ready = true;
    // A non-zero answer asks for the default focus. The procedure may have destroyed the control,
    // hence the IsWindow test.
    if (SendMessageW(Dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(First), Param) && First && IsWindow(First))
        SetFocus(First);
    if (IsWindow(Dialog) && (Modal || (Template.Style & WS_VISIBLE)))
        ShowWindow(Dialog, SW_SHOW);
    return IsWindow(Dialog) ? Dialog : nullptr;
}

bool ChildText(HWND Child, LPARAM Param)
{
    char16_t ClassName[64];
    GetClassNameW(Child, ClassName, 64);
    const std::u16string Class = ClassName;
    // Only edit and static controls add a line; button captions are left out. Returning true keeps
    // the enumeration going.
    if (Class != u"EDIT" && Class != u"STATIC")
        return true;
    const int32_t Length = GetWindowTextLengthW(Child);
    if (Length <= 0)
        return true;
    // One unit more than the text for the terminator, which the resize below cuts off again.
    std::u16string Text(size_t(Length) + 1, u'\0');
    GetWindowTextW(Child, Text.data(), Length + 1);
    Text.resize(size_t(Length));
    auto& Lines = *reinterpret_cast<std::u16string*>(Param);
    Lines += Text;
    Lines += u"\n";
    return true;
}

// Posted messages of this thread, until none is left or the dialog ended;
// a quit message is kept for the loop outside.
void RunPosted(HWND Dialog, bool& Quit, int32_t& QuitCode)
{
    MSG Message;
    // The null window filter takes messages for the thread's other windows too, so those keep
    // working while a dialog is up.
    while (IsWindow(Dialog) && !IsDialogEnded(Dialog) && PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE))
    {
        if (Message.message == WM_QUIT)
        {
            // The loop goes on after a quit message, so what is queued behind it is still
            // dispatched. DialogBoxParamW posts the quit again once the dialog is gone.
            Quit = true;
            QuitCode = int32_t(Message.wParam);
            continue;
        }
        DispatchMessageW(Message);
    }
}

} // namespace

void RegisterDialogTemplate(const FDialogTemplate& Template)
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    // The copy holds the title, class name and text pointers, not the characters, so those strings
    // must outlive the registration.
    D.Templates[Template.Id] = Template;
}

const FDialogTemplate* FindDialogTemplate(int32_t Id)
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    auto It = D.Templates.find(Id);
    // The pointer stays valid after the lock is released, because a map does not move its entries
    // and none is erased here. Registering the same id again overwrites what it points to.
    return It == D.Templates.end() ? nullptr : &It->second;
}

HWND CreateDialogParamW(int32_t TemplateId, HWND Parent, DLGPROC Procedure, LPARAM Param)
{
    return MakeDialog(TemplateId, Parent, Procedure, Param, false);
}

intptr_t DialogBoxParamW(int32_t TemplateId, HWND Owner, DLGPROC Procedure, LPARAM Param)
{
    const HWND Dialog = MakeDialog(TemplateId, Owner, Procedure, Param, true);
    // With the template present, a null window means creation failed or the dialog was destroyed
    // while initialising; that answers 0.
    if (!Dialog)
        return FindDialogTemplate(TemplateId) ? 0 : -1;
    // Remembered so that a nested dialog with the same owner, finding it already disabled, does
    // not enable it too early.
    const bool OwnerWasEnabled = Owner && IsWindowEnabled(Owner);
    if (OwnerWasEnabled)
        EnableWindow(Owner, false);
    bool Quit = false;
    int32_t QuitCode = 0;
    // Runs before a script is taken, so a dialog that ends itself here leaves the script for the
    // next one.
    RunPosted(Dialog, Quit, QuitCode);
    std::function<void(HWND)> Script;
    if (IsWindow(Dialog) && !IsDialogEnded(Dialog))
    {
        FDialogs& D = Dialogs();
        std::lock_guard<std::mutex> Lock(D.Mutex);
        if (!D.Scripts.empty())
        {
            // Moved out and called after the lock is released, since a script may push further
            // scripts or open another dialog.
            Script = std::move(D.Scripts.front());
            D.Scripts.pop_front();
        }
    }
    if (Script)
    {
        Script(Dialog);
        RunPosted(Dialog, Quit, QuitCode);
    }
    if (IsWindow(Dialog) && !IsDialogEnded(Dialog))
    {
        // Nobody is there to answer: the dialog is shown on standard error
        // and takes its default answer.
        std::u16string Shown = u"[";
        const int32_t TitleLength = GetWindowTextLengthW(Dialog);
        std::u16string Title(size_t(TitleLength) + 1, u'\0');
        GetWindowTextW(Dialog, Title.data(), TitleLength + 1);
        Title.resize(size_t(TitleLength));
        Shown += Title + u"]\n";
        EnumChildWindows(Dialog, &ChildText, reinterpret_cast<LPARAM>(&Shown));
        const HWND OkButton = GetDlgItem(Dialog, IDC_OK);
        Shown += OkButton ? u"(no one to answer: OK)\n" : u"(no one to answer: closed)\n";
        {
            FDialogs& D = Dialogs();
            std::lock_guard<std::mutex> Lock(D.Mutex);
            D.Unanswered.push_back(Shown);
            while (D.Unanswered.size() > 16)
                D.Unanswered.pop_front();
            if (D.Echo)
            {
                const std::string Text = ToUtf8(Shown);
                std::fwrite(Text.data(), 1, Text.size(), stderr);
                std::fflush(stderr);
            }
        }
        // Sent outside the lock, because the procedure may open another dialog in response.
        if (OkButton)
            SendMessageW(OkButton, BM_CLICK, 0, 0);
        else
            SendMessageW(Dialog, WM_CLOSE, 0, 0);
        RunPosted(Dialog, Quit, QuitCode);
    }
    // Stays 0 when the window is already gone or EndDialog was not called.
    intptr_t Result = 0;
    if (FDialogData* Data = IsWindow(Dialog) ? DataOf(Dialog) : nullptr)
        Result = Data->Ended ? Data->Result : 0;
    else if (!IsWindow(Dialog))
        Result = 0;
    // The result outlives the window: read it before destroying.
    if (IsWindow(Dialog))
        DestroyWindow(Dialog);
    if (OwnerWasEnabled && IsWindow(Owner))
        EnableWindow(Owner, true);
    if (Quit)
        PostQuitMessage(QuitCode);
    return Result;
}

// Only records the result and hides the window; DialogBoxParamW destroys it later. A second call
// replaces the result.
bool EndDialog(HWND Dialog, intptr_t Result)
{
    FDialogData* Data = DataOf(Dialog);
    if (!Data)
        return false;
    Data->Ended = true;
    Data->Result = Result;
    ShowWindow(Dialog, SW_HIDE);
    return true;
}

bool IsDialogEnded(HWND Dialog)
{
    FDialogData* Data = DataOf(Dialog);
    // A window without dialog data counts as ended, which stops RunPosted.
    return !Data || Data->Ended;
}

HWND GetDlgItem(HWND Dialog, int32_t Id)
{
    return FindChildById(Dialog, Id);
}

void PushDialogScript(std::function<void(HWND)> Script)
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.Scripts.push_back(std::move(Script));
}

void SetDialogEcho(bool Echo)
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.Echo = Echo;
}

std::vector<std::u16string> TakeUnansweredDialogs()
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    std::vector<std::u16string> Shown(D.Unanswered.begin(), D.Unanswered.end());
    D.Unanswered.clear();
    return Shown;
}

// Registered templates are kept.
void ResetDialogsForTests()
{
    FDialogs& D = Dialogs();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.Scripts.clear();
    D.Unanswered.clear();
    D.Echo = true;
}

void PressDialogButton(HWND Dialog, int32_t Id)
{
    if (HWND Button = GetDlgItem(Dialog, Id))
        SendMessageW(Button, BM_CLICK, 0, 0);
}

} // namespace plat
