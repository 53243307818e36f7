/*
 * Runs wizards as a stack of pages inside one dialog, and builds the safe-mode wizard and the
 * splash window on the same dialog templates. The last page of the stack is the current one:
 * Advance pushes a page, OnBack deletes it and uncovers the one below, and RefreshPage brings
 * window and buttons in line with the stack. The wizard owns its pages and deletes them when its
 * window or the object goes. A page ends the dialog through its wizard, with 1 to continue and 0
 * to cancel or when it has launched something else. Templates have to be registered before a
 * dialog is created from them.
 */
#include "window/Wizard.h"

#include "core/FileService.h"
#include "core/PlatformServices.h"
#include "platform/win32/DialogBoxes.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Shell.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Bitmap.h"
#include "window/CrashBox.h"

using namespace plat;

namespace
{
// These ids must match the items in RegisterWizardDialogTemplates; LogoId names the picture in
// both the wizard and the splash template.
constexpr int32_t PagePanelId = 1061;
constexpr int32_t LogoId = 1024;
constexpr LRESULT IDOK_Result = 1;

LRESULT SplashProcedure(HWND, UINT, WPARAM, LPARAM)
{
    // 0 tells the dialog manager that the message was not handled, so its default processing
    // applies.
    return 0;
}

FString ProgramFolder()
{
    return GFileService ? GFileService->GetProgramFolder() : FString();
}
} // namespace

// ---------------------------------------------------------------------------
// Pages.

WWizardPage::WWizardPage(const char16_t* InPositionName, int32_t TemplateId, WWizardDialog* InOwnerWizard)
    : WDialog(FName(InPositionName, FNAME_Add), TemplateId, InOwnerWizard), OwnerWizard(InOwnerWizard)
{
}

WWizardPage::~WWizardPage()
{
    DestroyFromDestructor();
}

void WWizardPage::OnCancel()
{
    // The default answer to a cancel; a page that overrides this decides for itself whether the
    // wizard closes.
    if (OwnerWizard)
        OwnerWizard->EndDialog(0);
}

// ---------------------------------------------------------------------------
// The wizard.

WWizardDialog::WWizardDialog()
    : WDialog(FName(u"WizardDialog", FNAME_Add), WizardTemplateId),
      BackButton(this, 3, FWindowDelegate(this, &WWizardDialog::OnBack)),
      NextButton(this, 1004, FWindowDelegate(this, &WWizardDialog::OnNext)),
      FinishButton(this, 1005, FWindowDelegate(this, &WWizardDialog::OnFinish)),
      CancelButton(this, 2, FWindowDelegate(this, &WWizardDialog::OnCancel)), PagePanel(this, PagePanelId)
{
}

WWizardDialog::~WWizardDialog()
{
    DestroyFromDestructor();
    // Needed for a wizard whose window was never created: OnDestroy did not run then, and pages
    // already pushed are still on the stack.
    DeletePages();
}

void WWizardDialog::DeletePages()
{
    while (Pages.Num() > 0)
    {
        WWizardPage* Page = Pages.Last();
        // The page leaves the stack before it is deleted, so code run by its destructor cannot
        // reach it through Pages.
        Pages.Remove(Pages.Num() - 1);
        delete Page;
    }
}

void WWizardDialog::OnInitDialog()
{
    WDialog::OnInitDialog();
    // Pages pushed before the dialog had a handle get their window here, since Advance refreshes
    // only an open wizard.
    RefreshPage();
}

int32_t WWizardDialog::OnClose()
{
    if (Pages.Num() > 0)
        Pages.Last()->OnCancel();
    // Stops the default processing, so the dialog closes only if the page's OnCancel ended it. The
    // call never returns, hence no return value.
    ThrowNoRoute();
}

void WWizardDialog::OnDestroy()
{
    DeletePages();
    WDialog::OnDestroy();
}

void WWizardDialog::Advance(WWizardPage* Page)
{
    if (!Page)
        return;
    // From here on the wizard owns the page.
    Pages.AddItem(Page);
    if (Handle)
        RefreshPage();
    // A page that cannot show is passed over by going on to its successor, but it stays on the
    // stack. If it offers no next text or no next page, it remains the current one.
    if (!Page->CanShow())
        OnNext();
}

void WWizardDialog::RefreshPage()
{
    if (Pages.Num() == 0)
        return;
    WWizardPage* Current = Pages.Last();
    // The window is created the first time a page is current; coming back to the page reuses it.
    if (!Current->Handle)
        Current->OpenChildWindow(PagePanelId, true);
    WCoolButton* Buttons[] = {&BackButton, &NextButton, &FinishButton, &CancelButton};
    // Parallel to Buttons. A null text hides the button, so Back appears only when there is a page
    // to return to.
    const char16_t* Texts[] = {Pages.Num() >= 2 ? Current->GetBackText() : nullptr, Current->GetNextText(),
                               Current->GetFinishText(), Current->GetCancelText()};
    for (int32_t I = 0; I < 4; ++I)
    {
        if (Texts[I])
            Buttons[I]->WriteText(Texts[I]);
        if (Buttons[I]->Handle)
            ShowWindow(Buttons[I]->Handle, Texts[I] ? SW_SHOW : SW_HIDE);
    }
    // Runs after the new page has its window, and hides the page it covers.
    if (Pages.Num() >= 2)
        Pages[Pages.Num() - 2]->SetVisible(false);
    Current->OnCurrent();
}

void WWizardDialog::OnBack()
{
    if (Pages.Num() < 2)
        return;
    // The earlier page is shown before the current one and its window are destroyed.
    Pages[Pages.Num() - 2]->SetVisible(true);
    WWizardPage* Current = Pages.Last();
    Pages.Remove(Pages.Num() - 1);
    delete Current;
    RefreshPage();
    // Skips pages that cannot show, mirroring Advance. With A, a hidden B and C stacked, Back
    // deletes C, then B, and ends on A; the size test above stops the recursion at the first page.
    if (!Pages.Last()->CanShow())
        OnBack();
}

void WWizardDialog::OnNext()
{
    if (Pages.Num() == 0 || !Pages.Last()->GetNextText())
        return;
    // A null page means there is nowhere to go, or that the page has done its work itself, as
    // WConfigPageSafeOptions does.
    if (WWizardPage* Next = Pages.Last()->GetNext())
        Advance(Next);
}

void WWizardDialog::OnFinish()
{
    // Closes with success without consulting the current page.
    EndDialog(IDOK_Result);
}

void WWizardDialog::OnCancel()
{
    if (Pages.Num() > 0)
        Pages.Last()->OnCancel();
}

// ---------------------------------------------------------------------------
// The safe-mode wizard.

WConfigWizard::WConfigWizard(const char16_t* InProgramFile) : LogoLabel(this, LogoId), ProgramFile(InProgramFile)
{
    // A program file ending in .ICD, in any letter case, is replaced by the .EXE of the same name:
    // "Game.icd" has 8 characters, keeps the first 4 and becomes "Game.EXE". Shorter names than
    // the extension are left alone.
    const int32_t Length = ProgramFile.Len();
    if (Length >= 4)
    {
        const FString Extension = ProgramFile.Suffix(4).UpperCased();
        if (Extension == u".ICD")
            ProgramFile = ProgramFile.Prefix(Length - 4) + u".EXE";
    }
}

WConfigWizard::~WConfigWizard()
{
    DestroyFromDestructor();
    // The system window is gone by now, so the label no longer draws the bitmap being deleted.
    if (Logo && !LogoNotOwned)
        DeleteObject(Logo);
}

void WConfigWizard::OnInitDialog()
{
    WWizardDialog::OnInitDialog();
    // Releases the bitmap of an earlier opening before its handle is overwritten.
    if (Logo && !LogoNotOwned)
        DeleteObject(Logo);
    Logo = LoadBitmapFile(u"..\\Help\\Logo.bmp", LogoWidth, LogoHeight);
    LogoNotOwned = 0;
    if (LogoLabel.Handle)
        SendMessageW(LogoLabel.Handle, STM_SETIMAGE, 0, LPARAM(Logo));
    // Title must therefore be set before the dialog opens.
    WriteText(*Title);
    SetForegroundWindow(Handle);
}

WConfigPageSafeMode::WConfigPageSafeMode(WWizardDialog* InWizard)
    : WWizardPage(u"ConfigPageSafeMode", SafeModePageTemplateId, InWizard), Wizard(InWizard),
      ContinueButton(this, 1108, FWindowDelegate(this, &WConfigPageSafeMode::OnContinue)),
      OptionsButton(this, 1109, FWindowDelegate(this, &WConfigPageSafeMode::OnOptions)),
      VersionsButton(this, 1058, FWindowDelegate(this, &WConfigPageSafeMode::OnVersions))
{
}

void WConfigPageSafeMode::OnContinue()
{
    Wizard->EndDialog(IDOK_Result);
}

void WConfigPageSafeMode::OnOptions()
{
    // The current page stays below the new one, so Back returns to it. The wizard takes over the
    // new page.
    Wizard->Advance(new WConfigPageSafeOptions(Wizard));
}

void WConfigPageSafeMode::OnVersions()
{
    ShellExecuteW(Handle, u"open", VersionsPageAddress, nullptr, *ProgramFolder(), SW_SHOWNORMAL);
    Wizard->EndDialog(0);
}

WConfigPageSafeOptions::WConfigPageSafeOptions(WWizardDialog* InWizard)
    : WWizardPage(u"ConfigPageSafeOptions", SafeOptionsPageTemplateId, InWizard), Wizard(InWizard),
      NoSoundCheck(this, 1108), DefaultResCheck(this, 1111), ResetIniCheck(this, 1113), NoCpuExtCheck(this, 1114),
      NoJoystickCheck(this, 1115)
{
}

void WConfigPageSafeOptions::OnInitDialog()
{
    WWizardPage::OnInitDialog();
    NoSoundCheck.SetCheck(int32_t(BST_CHECKED));
    DefaultResCheck.SetCheck(int32_t(BST_CHECKED));
    // Left unchecked because this choice deletes the ini file; the other options only add switches
    // to the command line.
    ResetIniCheck.SetCheck(int32_t(BST_UNCHECKED));
    NoCpuExtCheck.SetCheck(int32_t(BST_CHECKED));
    NoJoystickCheck.SetCheck(int32_t(BST_CHECKED));
}

WWizardPage* WConfigPageSafeOptions::GetNext()
{
    // Acts instead of supplying a page: it starts the program again with the chosen switches and
    // closes this wizard. Each switch brings its own leading space; the initial checks give "
    // -nosound -defaultres -nommx -nokni -nok6 -nojoy".
    FString Arguments;
    if (NoSoundCheck.IsChecked())
        Arguments += u" -nosound";
    if (DefaultResCheck.IsChecked())
        Arguments += u" -defaultres";
    // Done before the launch, so the file is removed before the new process is started.
    if (ResetIniCheck.IsChecked() && GFileService)
        GFileService->RemoveFile(*(FString(::GetExecutableBaseName()) + u".ini"), 0, 0);
    if (NoCpuExtCheck.IsChecked())
        Arguments += u" -nommx -nokni -nok6";
    if (NoJoystickCheck.IsChecked())
        Arguments += u" -nojoy";
    // The page accepts any wizard, but only WConfigWizard carries a program file.
    auto* Config = dynamic_cast<WConfigWizard*>(Wizard);
    ShellExecuteW(nullptr, u"open", Config ? *Config->ProgramFile : u"", *Arguments, *ProgramFolder(), SW_SHOWNORMAL);
    // Ending with 0 makes RunSafeModeWizard answer 0, and the null below keeps OnNext from pushing
    // a page.
    Wizard->EndDialog(0);
    return nullptr;
}

// ---------------------------------------------------------------------------

HWND ShowSplashWindow(const char16_t* BitmapPath)
{
    RegisterFrameworkDialogTemplates();
    int32_t Width = 0, Height = 0;
    const uintptr_t Bitmap = BitmapPath ? LoadBitmapFile(BitmapPath, Width, Height) : 0;
    const HWND Splash = CreateDialogParamW(SplashTemplateId, nullptr, &SplashProcedure, 0);
    const HWND Picture = Splash ? GetDlgItem(Splash, LogoId) : nullptr;
    if (Splash && Picture)
    {
        // Centres the window at the bitmap's size: 400 by 200 pixels on a 1024 by 768 screen goes
        // to x 312, y 284. Going topmost and then back raises it above other windows without
        // keeping it there.
        SetWindowPos(Splash, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - Width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - Height) / 2, Width, Height, SWP_SHOWWINDOW);
        SetWindowPos(Splash, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SendMessageW(Picture, STM_SETIMAGE, 0, LPARAM(Bitmap));
        // Paints at once, without waiting for a message loop to run. The window is still open when
        // its handle is returned.
        UpdateWindow(Splash);
    }
    return Splash;
}

int32_t RunSafeModeWizard(const char16_t* ProgramFile)
{
    RegisterFrameworkDialogTemplates();
    WConfigWizard Wizard(ProgramFile);
    Wizard.Title = u"Ostrel Engine Safe Mode";
    // Pushed before DoModal so that the dialog finds its first page when it initializes.
    Wizard.Advance(new WConfigPageSafeMode(&Wizard));
    return Wizard.DoModal() == IDOK_Result ? 1 : 0;
}

void RegisterWizardDialogTemplates()
{
    constexpr uint32_t Popup = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    FDialogTemplate Wizard;
    Wizard.Id = WizardTemplateId;
    Wizard.Style = Popup | DS_CENTER;
    Wizard.Title = u"IDC_WizardTitle";
    Wizard.Width = 320;
    Wizard.Height = 200;
    // The button ids are those the WWizardDialog constructor binds. The page panel measures 219 by
    // 160, the size of the page templates below, and ends at 94 + 219 = 313, level with the Cancel
    // button (263 + 50).
    Wizard.Items = {
        {u"STATIC", u"", LogoId, SS_BITMAP, 0, 7, 7, 80, 160},
        {u"STATIC", u"", PagePanelId, 0, 0, 94, 7, 219, 160},
        {u"BUTTON", u"IDC_Back", 3, BS_PUSHBUTTON, 0, 98, 176, 50, 14},
        {u"BUTTON", u"IDC_Next", 1004, BS_PUSHBUTTON, 0, 153, 176, 50, 14},
        {u"BUTTON", u"IDC_Finish", 1005, BS_PUSHBUTTON, 0, 208, 176, 50, 14},
        {u"BUTTON", u"IDCANCEL", 2, BS_PUSHBUTTON, 0, 263, 176, 50, 14},
    };
    RegisterDialogTemplate(Wizard);

    FDialogTemplate SafeMode;
    SafeMode.Id = SafeModePageTemplateId;
    // A child style, because pages open inside the wizard's panel.
    SafeMode.Style = WS_CHILD;
    SafeMode.Width = 219;
    SafeMode.Height = 160;
    SafeMode.Items = {
        {u"STATIC", u"IDC_SafeModeText", 1000, 0, 0, 0, 0, 219, 60},
        {u"BUTTON", u"IDC_Continue", 1108, BS_PUSHBUTTON, 0, 0, 70, 120, 14},
        {u"BUTTON", u"IDC_Options", 1109, BS_PUSHBUTTON, 0, 0, 90, 120, 14},
        {u"BUTTON", u"IDC_Versions", 1058, BS_PUSHBUTTON, 0, 0, 110, 120, 14},
    };
    RegisterDialogTemplate(SafeMode);

    FDialogTemplate SafeOptions;
    SafeOptions.Id = SafeOptionsPageTemplateId;
    SafeOptions.Style = WS_CHILD;
    SafeOptions.Width = 219;
    SafeOptions.Height = 160;
    // Ids need to be unique only within one page: 1108 is the continue button on the safe-mode
    // page and the sound check box here.
    SafeOptions.Items = {
        {u"STATIC", u"IDC_SafeOptionsText", 1000, 0, 0, 0, 0, 219, 30},
        {u"BUTTON", u"IDC_NoSound", 1108, BS_AUTOCHECKBOX, 0, 0, 40, 200, 12},
        {u"BUTTON", u"IDC_DefaultRes", 1111, BS_AUTOCHECKBOX, 0, 0, 55, 200, 12},
        {u"BUTTON", u"IDC_ResetIni", 1113, BS_AUTOCHECKBOX, 0, 0, 70, 200, 12},
        {u"BUTTON", u"IDC_NoCpuExt", 1114, BS_AUTOCHECKBOX, 0, 0, 85, 200, 12},
        {u"BUTTON", u"IDC_NoJoystick", 1115, BS_AUTOCHECKBOX, 0, 0, 100, 200, 12},
    };
    RegisterDialogTemplate(SafeOptions);

    FDialogTemplate Splash;
    Splash.Id = SplashTemplateId;
    Splash.Style = WS_POPUP | DS_CENTER | DS_SETFOREGROUND | DS_SETFONT;
    Splash.ExStyle = WS_EX_TOOLWINDOW;
    // Only a starting size, as ShowSplashWindow resizes the window to its bitmap.
    Splash.Width = 191;
    Splash.Height = 65;
    Splash.Items = {{u"STATIC", u"", LogoId, SS_BITMAP, 0, 0, 0, 15, 13}};
    RegisterDialogTemplate(Splash);
}
