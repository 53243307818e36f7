#pragma once
// Console control events. SIGINT, SIGTERM and SIGHUP are turned into calls of
// one registered callback, made on a watcher thread of its own (never inside
// the signal handler, so the callback may lock, allocate and log).

namespace plat
{

enum class ConsoleEvent
{
    Interrupt, // SIGINT (Ctrl+C)
    Terminate, // SIGTERM
    Hangup,    // SIGHUP (the terminal went away)
};

// Returns true when the event was handled. False lets the signal's default
// action take place: the process ends by that signal.
using ConsoleControlCallback = bool (*)(ConsoleEvent Event, void* Context);

// Installs the callback, or replaces the one installed. False when the
// signals could not be hooked.
bool InstallConsoleControlHandler(ConsoleControlCallback Callback, void* Context);

// Restores the signal actions found at installation and stops the watcher
// after it has delivered the events already received. Must not be called from
// the callback itself (it is ignored there).
void UninstallConsoleControlHandler();

} // namespace plat
