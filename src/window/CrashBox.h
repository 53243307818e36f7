#pragma once
// The crash box: the modal dialog the error device shows after a critical
// error. It shows the error history with a short description of the machine
// and offers to copy the text or to send it to the bug-report page.

#include "window/Controls.h"
#include "window/Dialog.h"

#include <cstdint>

inline constexpr int32_t CrashBoxTemplateId = 151;
inline constexpr int32_t CrashDescriptionChars = 1024;
// The program's version in bug reports.
inline constexpr int32_t BugReportVersion = 2110;

// "No Label" (nothing in the program changes it).
extern char16_t GBuildLabel[CrashDescriptionChars];
// "No Video" until the render device describes its adapter.
extern char16_t GVideoDescription[CrashDescriptionChars];

class WCrashBoxDialog : public WDialog
{
public:
    WCrashBoxDialog(const char16_t* InCaption, const char16_t* InMessage);
    ~WCrashBoxDialog() override;
    const char16_t* GetFrameworkClassName() const override { return u"WCrashBoxDialog"; }

    // The dialog's initialisation, the title, the crash text in the text
    // box, the focus on OK and the error beep.
    void OnInitDialog() override;
    // The whole crash text to the clipboard.
    void OnCopy() override;
    // Opens "<BugReportURL>?version=2110&error=<escaped text>" and ends with IDOK.
    void SendBugReport();
    void OnOk();

    WEdit TextBox;
    WCoolButton OkButton;
    WCoolButton CopyButton;
    WCoolButton BugReportButton;
    FString Caption;
    FString Message;
};

// The crash text: the build label, the machine, the message, with CR LF line ends.
FString BuildCrashText(const char16_t* Message);
// A text for a query string: ASCII letters and digits stay; every other
// character is written in UTF-8 with each byte as "%XX" (upper-case hex).
FString EscapeForQuery(const char16_t* Text);

// Registers the dialog templates of the window framework (the crash box,
// the wizard and its pages, the splash window); once per process is enough,
// later calls replace them with the same.
void RegisterFrameworkDialogTemplates();

// Shows the crash box modally (the error device's box); the dialog's result.
intptr_t ShowCrashBox(const char16_t* Caption, const char16_t* Message);
