#pragma once
// The system colour dialog without a display: it is answered at once with
// the scripted answer (cancel until a test scripts one). Every dialog shown
// is recorded with its owner, initial colour and flags, so tests can check
// what it was opened on.

#include "platform/win32/Gdi.h"
#include "platform/win32/WindowsMessages.h"

#include <cstdint>
#include <vector>

namespace plat
{

inline constexpr uint32_t CC_RGBINIT = 0x0001;
inline constexpr uint32_t CC_FULLOPEN = 0x0002;

struct CHOOSECOLORA
{
    HWND hwndOwner = nullptr;
    COLORREF rgbResult = 0;           // the initial colour in, the chosen one out
    COLORREF* lpCustColors = nullptr; // 16 custom colours, read and updated
    uint32_t Flags = 0;
};

// 1 when a colour was chosen (rgbResult holds it), 0 when cancelled.
int32_t ChooseColorA(CHOOSECOLORA& Choose);

// The answer of the following dialogs: Ok with the colour chosen (which also
// becomes the first custom colour), or cancel.
void SetChooseColorAnswerForTests(bool Ok, COLORREF Color);

struct ChooseColorRecord
{
    HWND Owner = nullptr;
    COLORREF Initial = 0;
    uint32_t Flags = 0;
};
// The dialogs shown since the last call, then forgets them.
std::vector<ChooseColorRecord> TakeShownColorDialogs();
void ResetColorDialogForTests();

} // namespace plat
