#pragma once
// Lines typed on standard input become typed characters of a window: a
// reader thread posts each printable character of a line as WM_CHAR and the
// line end as Enter (13), so the window's thread (the main loop's message
// pump) edits and runs them like keys typed into it. Other control
// characters and carriage returns are dropped; only the first
// MaxLineCharacters characters of a line are posted.

#include "platform/win32/Threads.h"
#include "platform/win32/WindowsMessages.h"

#include <atomic>
#include <cstdint>
#include <string_view>

class FConsoleInputReader
{
public:
    static constexpr int32_t MaxLineCharacters = 255;
    static constexpr size_t MaxLineBytes = 4096;

    FConsoleInputReader() = default;
    ~FConsoleInputReader();
    FConsoleInputReader(const FConsoleInputReader&) = delete;
    FConsoleInputReader& operator=(const FConsoleInputReader&) = delete;

    // Reads Descriptor (not owned, left open) on a thread of its own until
    // its end or Stop. A terminal that belongs to another foreground job is
    // not read (reading it would stop the whole process).
    bool Start(int Descriptor, plat::HWND Target);
    void Stop();
    bool IsRunning() const { return Running; }

    // Posts one line (UTF-8, without its line feed) to the window.
    static void PostLine(plat::HWND Target, std::string_view Utf8Line);

private:
    static void Read(void* Self);

    plat::Thread Worker;
    plat::HWND Target = nullptr;
    int Descriptor = -1;
    int StopPipe[2] = {-1, -1};
    bool Running = false;
};
