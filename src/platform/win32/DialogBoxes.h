#pragma once
// Dialogs from templates written in C++, without a display.
//
// A template (FDialogTemplate) is registered under its resource id; the
// dialog functions make a window of the dialog class ("#32770") with one
// child control per item (sizes in dialog units of the fixed font: a unit is
// 7/4 of a pixel across and 13/8 down), then give the dialog procedure
// WM_INITDIALOG. The dialog class calls the dialog procedure first; a
// procedure that answers 0 leaves the message to the default handling
// (WM_CLOSE becomes the command IDCANCEL).
//
// A modal dialog (DialogBoxParamW) never blocks: it runs the posted
// messages, then the next scripted answer (PushDialogScript: a function that
// drives the dialog through its controls, as a user would), and when the
// dialog is still open nobody is there to answer: the dialog's title and
// the texts of its controls go to standard error with the default answer,
// which presses the IDOK button when the dialog has one and closes the
// dialog otherwise. A dialog still open after that ends with 0.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat
{

using DLGPROC = LRESULT (*)(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam);

inline constexpr int32_t IDC_OK = 1; // IDOK
inline constexpr int32_t IDC_CANCEL = 2;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_SETFOREGROUND = 0x200;
inline constexpr uint32_t DS_CENTER = 0x800;

struct FDialogItem
{
    const char16_t* ClassName = u"STATIC";
    const char16_t* Text = u"";
    int32_t Id = 0;
    uint32_t Style = 0; // WS_CHILD | WS_VISIBLE are added
    uint32_t ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

struct FDialogTemplate
{
    int32_t Id = 0;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    const char16_t* Title = u"";
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    std::vector<FDialogItem> Items;
};

// Registers (or replaces) a template (copied).
void RegisterDialogTemplate(const FDialogTemplate& Template);
const FDialogTemplate* FindDialogTemplate(int32_t Id);

// A modeless dialog (null when the template is missing).
HWND CreateDialogParamW(int32_t TemplateId, HWND Parent, DLGPROC Procedure, LPARAM Param);
// Runs a modal dialog and answers the value given to EndDialog; -1 when
// the template is missing.
intptr_t DialogBoxParamW(int32_t TemplateId, HWND Owner, DLGPROC Procedure, LPARAM Param);
bool EndDialog(HWND Dialog, intptr_t Result);
HWND GetDlgItem(HWND Dialog, int32_t Id);
// A modal dialog's loop has been told to end.
bool IsDialogEnded(HWND Dialog);

// The class the dialog functions give a dialog's window.
inline constexpr const char16_t* DialogClassName = u"#32770";

// Scripted answers for the next modal dialogs, in order: each gets the
// dialog's window once its initialisation is done.
void PushDialogScript(std::function<void(HWND Dialog)> Script);
// Whether dialogs nobody answers are written to standard error (on by default).
void SetDialogEcho(bool Echo);
// What the unanswered dialogs showed: "[Title]" and then each control text,
// one line each (at most the latest 16 dialogs), then forgets them.
std::vector<std::u16string> TakeUnansweredDialogs();
void ResetDialogsForTests();

// Presses a dialog's button as a user would (BM_CLICK on the item).
void PressDialogButton(HWND Dialog, int32_t Id);

} // namespace plat
