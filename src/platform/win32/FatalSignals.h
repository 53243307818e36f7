#pragma once
// Fatal signals: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT end the process
// through one callback instead of the system's default action.
//
// The handler runs on an alternate signal stack (so a stack overflow can still
// be reported), first writes one line to standard error with nothing but
// async-signal-safe calls, then arms a watchdog that ends the process with
// exit code 1 should the callback hang (it may have to take locks that the
// crashed code held), calls the callback, and ends the process with exit code
// 1. A second fatal signal while the first is handled ends the process at
// once with exit code 1.

namespace plat
{

// Signal number and its description ("Segmentation fault").
using FatalSignalCallback = void (*)(int Signal, const char* Description);

// Installs the handler (or replaces the callback) and gives the calling thread
// an alternate signal stack. False when the signals could not be hooked.
bool InstallFatalSignalHandler(FatalSignalCallback Callback);
// Restores the previous actions. The alternate stacks stay.
void UninstallFatalSignalHandler();
// Gives the calling thread an alternate signal stack of its own (threads that
// may overflow their stack call it when they start); it is given back when
// the thread ends.
bool InstallAlternateSignalStack();

// "Segmentation fault", "Bus error", "Floating-point exception", "Illegal
// instruction", "Aborted", "Signal" for others.
const char* DescribeFatalSignal(int Signal);

// Seconds the callback may take before the watchdog ends the process.
inline constexpr unsigned FatalSignalWatchdogSeconds = 10;

} // namespace plat
