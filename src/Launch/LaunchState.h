#pragma once
// Process-wide state of the launcher that its output devices read and set.

#include <atomic>
#include <cstdint>
#include <mutex>

class FLogOutput;

// Set while a critical error is being handled (cleared only while the crash
// box is up); the log file then writes under a guard.
extern std::atomic<int32_t> CriticalError;
// Set while the main program runs under the launcher's error guard; the error
// history then gets its "History: " section.
extern std::atomic<int32_t> Guarded;
// Cleared by the fatal-error step so that the main loop stops.
extern std::atomic<int32_t> MainLoopRunning;
// Set from the program's first step until it returns (cleared when a start is
// handed to the running copy); a dedicated server that has started shows no
// crash box, only a report on standard error.
extern std::atomic<int32_t> IsStarted;
// 1 while a slow task is open.
extern std::atomic<int32_t> SlowTaskActive;
// The log window that mirrors the log file; every log line is passed to its
// WriteWithPrefix as well. Null when there is none.
extern std::atomic<FLogOutput*> LogEchoWindow;
// Held while a log line is echoed to that window and while the window is
// taken out of the slot: a thread that logs (the AI's, the physics') never
// writes to a window the main thread has just deleted.
extern std::recursive_mutex LogEchoLock;
