/*
 * Builds the text of a crash report and shows it in a modal dialog. ShowCrashBox registers the
 * templates, constructs the dialog and runs it; while the dialog initialises, the raw message is
 * wrapped by BuildCrashText, and that wrapped text is what the box shows, the clipboard receives
 * and the bug report sends. The report goes through EscapeForQuery before it joins the address
 * that is opened. OK and the bug-report button both end the dialog with 1.
 */
#include "window/CrashBox.h"

#include "core/Localize.h"
#include "core/PlatformServices.h"
#include "platform/win32/DialogBoxes.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Shell.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Wizard.h"

#include <string>

using namespace plat;

char16_t GBuildLabel[CrashDescriptionChars] = u"No Label";
char16_t GVideoDescription[CrashDescriptionChars] = u"No Video";

FString BuildCrashText(const char16_t* Message)
{
    FString Text(GBuildLabel);
    Text += u"\r\n\r\nOS: ";
    Text += GOperatingSystemText;
    Text += u"\r\nCPU: ";
    Text += GCpuDescription;
    Text += u"\r\nVideo: ";
    Text += GVideoDescription;
    Text += u"\r\n\r\n";
    Text += Message ? Message : u"";
    Text += u"\r\n\r\n";
    return Text;
}

FString EscapeForQuery(const char16_t* Text)
{
    // Letters and digits stay; the UTF-8 bytes of everything else become %XX.
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    FString Escaped;
    const std::string Bytes = ToUtf8(Text ? Text : u"");
    for (unsigned char Byte : Bytes)
    {
        // Works on UTF-8 bytes, not characters, so one character can give several codes: a space
        // becomes "%20", and U+00E9 (bytes C3 A9) becomes "%C3%A9".
        const bool Plain = (Byte >= 'a' && Byte <= 'z') || (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9');
        if (Plain)
        {
            const char16_t Character[2] = {char16_t(Byte), 0};
            Escaped += Character;
            continue;
        }
        const char16_t Code[4] = {u'%', Hex[Byte >> 4], Hex[Byte & 0xF], 0};
        Escaped += Code;
    }
    return Escaped;
}

// The ids 1000, 1, 2 and 3 must match the items of the crash template below, because
// WDialog::OnInitDialog finds each control's window by its id.
WCrashBoxDialog::WCrashBoxDialog(const char16_t* InCaption, const char16_t* InMessage)
    : WDialog(FName(u"CrashBox", FNAME_Add), CrashBoxTemplateId), TextBox(this, 1000),
      OkButton(this, 1, FWindowDelegate(this, &WCrashBoxDialog::OnOk)),
      CopyButton(this, 2, FWindowDelegate(this, &WCrashBoxDialog::OnCopy)),
      BugReportButton(this, 3, FWindowDelegate(this, &WCrashBoxDialog::SendBugReport)),
      Caption(InCaption ? InCaption : u""), Message(InMessage ? InMessage : u"")
{
}

WCrashBoxDialog::~WCrashBoxDialog()
{
    // Called here as well as in the base destructor, so that it runs while the member controls and
    // strings still exist.
    DestroyFromDestructor();
}

void WCrashBoxDialog::OnInitDialog()
{
    // Must come first: it fills in the handles of TextBox and OkButton used below, and it
    // localizes the title, which Caption then replaces.
    WDialog::OnInitDialog();
    SendMessageW(TextBox.Handle, WM_SETFONT, GetStockObject(DEFAULT_GUI_FONT), 1);
    WriteText(*Caption);
    // Message holds the full report from here on, not the text passed to the constructor; OnCopy
    // and SendBugReport rely on that.
    Message = BuildCrashText(*Message);
    TextBox.WriteText(*Message);
    SetFocus(OkButton.Handle);
    MessageBeep(MB_ICONERROR);
}

void WCrashBoxDialog::OnCopy()
{
    CopyTextToClipboard(Message.CharsOrEmpty());
}

void WCrashBoxDialog::OnOk()
{
    EndDialog(1);
}

void WCrashBoxDialog::SendBugReport()
{
    const char16_t* Address = LookupLocalizedText(nullptr, u"BugReportURL", u"IDDIALOG_CrashBox", u"Window");
    const FString Request =
        FString::FromFormat(u"%s?version=%d&error=%s", Address, BugReportVersion, *EscapeForQuery(*Message));
    ShellExecuteW(nullptr, u"open", *Request, nullptr, nullptr, SW_SHOWNORMAL);
    EndDialog(1);
}

intptr_t ShowCrashBox(const char16_t* Caption, const char16_t* Message)
{
    // Has to precede DoModal, which finds its template by id.
    RegisterFrameworkDialogTemplates();
    WCrashBoxDialog Box(Caption, Message);
    return Box.DoModal();
}

// ---------------------------------------------------------------------------
// The templates.

void RegisterFrameworkDialogTemplates()
{
    constexpr uint32_t Popup = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    FDialogTemplate Crash;
    Crash.Id = CrashBoxTemplateId;
    Crash.Style = Popup | DS_CENTER;
    Crash.Title = u"IDC_CrashTitle";
    Crash.Width = 320;
    Crash.Height = 200;
    // The texts are keys that the dialog's initialisation replaces. The buttons are 50 wide with
    // gaps of 5 (153, 208, 263), so the last ends at 313, level with the text box (7 + 306).
    Crash.Items = {
        {u"EDIT", u"", 1000, ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE, 7, 7, 306, 160},
        {u"BUTTON", u"IDOK", 1, BS_DEFPUSHBUTTON, 0, 153, 176, 50, 14},
        {u"BUTTON", u"IDC_Copy", 2, BS_PUSHBUTTON, 0, 208, 176, 50, 14},
        {u"BUTTON", u"IDC_BugReport", 3, BS_PUSHBUTTON, 0, 263, 176, 50, 14},
    };
    RegisterDialogTemplate(Crash);
    RegisterWizardDialogTemplates();
}
