#pragma once
// Message boxes without a display. A box is written to standard error as
// "[Title] Text" and answered at once: OK boxes with IDOK, Yes/No boxes with
// the scripted answer (IDNO until a test sets another). Every box shown is
// recorded so tests can check titles, texts and styles.
//
// Also the process's client-or-server flag: a dedicated server shows no boxes
// to anyone; the feedback and crash devices read it.

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{

// Styles (combined with |) and answers, as the engine's code uses them.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// Shows the box and returns the button chosen. Null texts show as empty.
int32_t MessageBox(const char16_t* Text, const char16_t* Title, uint32_t Style);

// The answer of the following Yes/No boxes (IDYES or IDNO).
void SetMessageBoxAnswer(int32_t Answer);
// Whether boxes are echoed to standard error (on by default).
void SetMessageBoxEcho(bool Echo);

struct MessageBoxRecord
{
    std::u16string Title;
    std::u16string Text;
    uint32_t Style = 0;
};
// The boxes shown since the last call (at most the latest 64), then forgets them.
std::vector<MessageBoxRecord> TakeShownMessageBoxes();

// Client (the default) or dedicated server.
void SetClientProcess(bool IsClient);
bool IsClientProcess();

} // namespace plat
