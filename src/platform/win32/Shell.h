#pragma once
// The shell's "open" of a file or an address, and the error beep, without a
// desktop. Every request is recorded (tests read them); a request to open a
// program file that exists starts it with its parameters (ProcessLaunch.h)
// unless starting is switched off, and addresses are only recorded: there is
// no browser to show them.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{

struct ShellRequest
{
    std::u16string Verb;
    std::u16string File;
    std::u16string Parameters;
    std::u16string Folder;
    int32_t Show = 0;
};

// Answers a value above 32 on success, as the shell does.
intptr_t ShellExecuteW(HWND Owner, const char16_t* Verb, const char16_t* File, const char16_t* Parameters,
                       const char16_t* Folder, int32_t Show);
std::vector<ShellRequest> TakeShellRequests();
// Whether ShellExecuteW starts programs (on by default; tests switch it off).
void SetShellStartsPrograms(bool Starts);

inline constexpr uint32_t MB_ICONERROR = 0x10;
bool MessageBeep(uint32_t Kind);
int32_t CountMessageBeeps();

void ResetShellForTests();

} // namespace plat
