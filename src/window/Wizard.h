#pragma once
// Wizard dialogs, the splash window and the safe-mode wizard.
//
// A wizard (WWizardDialog) shows a stack of pages (WWizardPage), one at a
// time, inside its page panel, with Back, Next, Finish and Cancel buttons
// whose presence and texts the current page decides (a null text hides the
// button). The safe-mode wizard offers to continue normally (result 1), to
// open the versions page, or to restart the program with safety switches
// (both result 0). The splash window shows a picture while the program
// starts.

#include "window/Controls.h"
#include "window/Dialog.h"

#include <cstdint>

class WWizardDialog;

inline constexpr int32_t WizardTemplateId = 104;
inline constexpr int32_t SafeModePageTemplateId = 2020;
inline constexpr int32_t SafeOptionsPageTemplateId = 2021;
inline constexpr int32_t SplashTemplateId = 119;
// The address the versions button opens.
inline constexpr const char16_t* VersionsPageAddress = u"https://marrowgate.example/versions";

class WWizardPage : public WDialog
{
public:
    WWizardPage(const char16_t* InPositionName, int32_t TemplateId, WWizardDialog* InOwnerWizard);
    ~WWizardPage() override;
    const char16_t* GetFrameworkClassName() const override { return u"WWizardPage"; }

    virtual void OnCurrent() {}
    virtual WWizardPage* GetNext() { return nullptr; }
    virtual const char16_t* GetBackText() { return u"< &Back"; }
    virtual const char16_t* GetNextText() { return u"&Next >"; }
    virtual const char16_t* GetFinishText() { return nullptr; }
    virtual const char16_t* GetCancelText() { return u"Cancel"; }
    // A page answering 0 is skipped in both directions.
    virtual int32_t CanShow() { return 1; }
    // Ends the wizard with 0.
    virtual void OnCancel();

    WWizardDialog* OwnerWizard;
};

class WWizardDialog : public WDialog
{
public:
    WWizardDialog();
    ~WWizardDialog() override;
    const char16_t* GetFrameworkClassName() const override { return u"WWizardDialog"; }

    // The dialog's initialisation and the current page shown.
    void OnInitDialog() override;
    // The current page's cancel; the window stays.
    int32_t OnClose() override;
    // Deletes every page.
    void OnDestroy() override;

    virtual void Advance(WWizardPage* Page);
    virtual void RefreshPage();
    virtual void OnBack();
    virtual void OnNext();
    virtual void OnFinish();
    virtual void OnCancel();

    WCoolButton BackButton;
    WCoolButton NextButton;
    WCoolButton FinishButton;
    WCoolButton CancelButton;
    WLabel PagePanel;
    TArray<WWizardPage*> Pages; // owned; the last is the current page

protected:
    void DeletePages();
};

class WConfigWizard : public WWizardDialog
{
public:
    // ProgramFile: the program's file (a ".ICD" extension becomes ".EXE").
    explicit WConfigWizard(const char16_t* ProgramFile);
    ~WConfigWizard() override;
    const char16_t* GetLocalizePackage() const override { return u"Startup"; }
    void OnInitDialog() override;

    WLabel LogoLabel;
    uintptr_t Logo = 0;
    int32_t LogoWidth = 0;
    int32_t LogoHeight = 0;
    int32_t LogoNotOwned = 0;
    FString Title;
    FString ProgramFile;
};

class WConfigPageSafeMode : public WWizardPage
{
public:
    explicit WConfigPageSafeMode(WWizardDialog* InWizard);
    const char16_t* GetLocalizePackage() const override { return u"Startup"; }
    const char16_t* GetNextText() override { return nullptr; }
    void OnContinue();
    void OnOptions();
    void OnVersions();

    WWizardDialog* Wizard;
    WCoolButton ContinueButton;
    WCoolButton OptionsButton;
    WCoolButton VersionsButton;
};

class WConfigPageSafeOptions : public WWizardPage
{
public:
    explicit WConfigPageSafeOptions(WWizardDialog* InWizard);
    const char16_t* GetLocalizePackage() const override { return u"Startup"; }
    const char16_t* GetNextText() override { return u"Run!"; }
    // The default check states.
    void OnInitDialog() override;
    // Restarts the program with the chosen switches and ends the wizard with 0.
    WWizardPage* GetNext() override;

    WWizardDialog* Wizard;
    WCheckBox NoSoundCheck;
    WCheckBox DefaultResCheck;
    WCheckBox ResetIniCheck;
    WCheckBox NoCpuExtCheck;
    WCheckBox NoJoystickCheck;
};

// Shows the splash window (a picture from the bitmap file, none without a
// path); the window's handle, null when it could not be made.
plat::HWND ShowSplashWindow(const char16_t* BitmapPath);

// The safe-mode wizard as the launcher runs it: 1 to go on, 0 to end.
int32_t RunSafeModeWizard(const char16_t* ProgramFile);

// Registers the templates of the wizard, its pages and the splash window.
void RegisterWizardDialogTemplates();
