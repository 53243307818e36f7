#pragma once
// Dialogs: framework windows whose system window comes from a dialog
// template (platform/win32/DialogBoxes.h), run modally (DoModal) or as a
// modeless child (OpenChildWindow). When the dialog initialises it takes
// over the template's items into the control objects it owns (each control
// whose ControlId names an item) and replaces the placeholder texts ("IDC_"
// keys, "IDOK", "IDCANCEL") by localized texts.

#include "window/Window.h"

#include <cstdint>

class WDialog : public WWindow
{
public:
    // TemplateId is the resource id of the dialog template; the position
    // name names the localization section ("IDDIALOG_<name>") and the saved
    // position.
    WDialog(FName InPositionName, int32_t TemplateId, WWindow* InOwner = nullptr);
    ~WDialog() override;

    // As the base; when showing, the dialog also comes to the top.
    void SetVisible(bool Show) override;
    // A dialog procedure's answer for an unhandled message.
    plat::LRESULT DefaultMessage(plat::UINT, plat::WPARAM, plat::LPARAM) override { return 0; }
    // The default GUI font, the controls taken over (and told OnCreate), the
    // texts localized.
    void OnInitDialog() override;

    // Runs the dialog modally; the value given to EndDialog, -1 when the
    // template is missing.
    virtual intptr_t DoModal();
    // Localizes the texts of every child window and of the dialog.
    virtual void LocalizeTexts(const char16_t* Section, const char16_t* Package);
    // A modeless dialog inside the owner's item ItemId (0: the owner itself).
    bool OpenChildWindow(int32_t ItemId, bool Visible);
    // Ends a modal dialog with the result.
    void EndDialog(intptr_t Result);
};

// A localized dialog text with its escapes expanded: "\n" a line feed, "\x"
// the character x, a backslash at the very end dropped.
FString ExpandDialogText(const char16_t* Text);
