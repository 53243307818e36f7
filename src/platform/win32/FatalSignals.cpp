/*
 * Hooks the fatal signals for the whole process and turns the first one into a line on standard
 * error, a call of the registered callback and exit code 1. Installing stores the callback before
 * it hooks the signals, and keeps the earlier actions for uninstalling. InstallMutex orders
 * install and uninstall; the handler takes no lock, because it may interrupt a thread that holds
 * one. The alternate stack belongs to a single thread, so each thread that wants one asks for it
 * itself.
 */
#include "platform/win32/FatalSignals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace plat
{
namespace
{

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t FatalSignalCount = sizeof(FatalSignals) / sizeof(FatalSignals[0]);
constexpr size_t AlternateStackBytes = 64 * 1024;

std::mutex InstallMutex;
std::atomic<FatalSignalCallback> Callback{nullptr};
std::atomic<int> Handling{0};
bool Installed = false;
struct sigaction Previous[FatalSignalCount];

// The calling thread's alternate stack, given back when the thread ends.
struct FAlternateStack
{
    void* Memory = nullptr;
    // Also true when the thread had a large enough stack from elsewhere; Memory then stays null
    // and the destructor leaves that stack alone.
    bool Present = false;
    ~FAlternateStack()
    {
        if (!Memory)
            return;
        // Disabled before the memory is freed, or a later signal on this thread would run on freed
        // memory.
        stack_t Off = {};
        Off.ss_flags = SS_DISABLE;
        sigaltstack(&Off, nullptr);
        std::free(Memory);
    }
};
thread_local FAlternateStack AlternateStack;

void WriteText(const char* Text)
{
    size_t Length = std::strlen(Text);
    while (Length > 0)
    {
        const ssize_t Put = write(STDERR_FILENO, Text, Length);
        if (Put <= 0)
            return;
        Text += Put;
        Length -= size_t(Put);
    }
}

// Decimal text of a small non-negative number, without the C library.
void WriteNumber(int Value)
{
    char Digits[12];
    int Count = 0;
    unsigned Rest = Value < 0 ? 0u : unsigned(Value);
    // Digits come out lowest first and are reversed below: 15 fills Digits with 5, 1. The do loop
    // lets 0 print as one digit.
    do
    {
        Digits[Count++] = char('0' + Rest % 10);
        Rest /= 10;
    } while (Rest && Count < 11);
    char Text[12];
    for (int I = 0; I < Count; ++I)
        Text[I] = Digits[Count - 1 - I];
    Text[Count] = 0;
    WriteText(Text);
}

void OnWatchdog(int)
{
    WriteText("Critical error: the error report did not finish in time\n");
    _exit(1);
}

void OnFatalSignal(int Signal)
{
    // exchange returns the old value, so of two threads that crash together just one sees 0 and
    // reports.
    if (Handling.exchange(1))
        _exit(1);
    WriteText("Critical error: ");
    WriteText(DescribeFatalSignal(Signal));
    WriteText(" (signal ");
    WriteNumber(Signal);
    WriteText(")\n");

    struct sigaction Watchdog = {};
    Watchdog.sa_handler = OnWatchdog;
    sigemptyset(&Watchdog.sa_mask);
    // Set before alarm starts counting: the default action of SIGALRM would end the process
    // without the message and the exit code.
    sigaction(SIGALRM, &Watchdog, nullptr);
    alarm(FatalSignalWatchdogSeconds);

    // The callback may raise SIGABRT itself (an assertion while reporting):
    // the guard above turns that into the exit below.
    if (FatalSignalCallback Current = Callback.load())
        Current(Signal, DescribeFatalSignal(Signal));
    _exit(1);
}

} // namespace

const char* DescribeFatalSignal(int Signal)
{
    switch (Signal)
    {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Floating-point exception";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Aborted";
    default: return "Signal";
    }
}

bool InstallAlternateSignalStack()
{
    if (AlternateStack.Present)
        return true;
    stack_t Current = {};
    if (sigaltstack(nullptr, &Current) == 0 && !(Current.ss_flags & SS_DISABLE) &&
        Current.ss_size >= AlternateStackBytes)
    {
        AlternateStack.Present = true; // someone (a sanitizer) gave it one already
        return true;
    }
    void* Memory = std::malloc(AlternateStackBytes);
    if (!Memory)
        return false;
    stack_t Stack = {};
    Stack.ss_sp = Memory;
    Stack.ss_size = AlternateStackBytes;
    if (sigaltstack(&Stack, nullptr) != 0)
    {
        std::free(Memory);
        return false;
    }
    AlternateStack.Memory = Memory;
    AlternateStack.Present = true;
    return true;
}

bool InstallFatalSignalHandler(FatalSignalCallback NewCallback)
{
    std::lock_guard<std::mutex> Lock(InstallMutex);
    Callback = NewCallback;
    // The result may be ignored: without an alternate stack the system runs the handler on the
    // normal one.
    InstallAlternateSignalStack();
    if (Installed)
        return true;
    struct sigaction Action = {};
    Action.sa_handler = OnFatalSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_ONSTACK;
    for (size_t I = 0; I < FatalSignalCount; ++I)
        if (sigaction(FatalSignals[I], &Action, &Previous[I]) != 0)
        {
            // When index 3 fails, 0 to 2 get their earlier actions back, so a failed install
            // leaves no signal hooked.
            for (size_t J = 0; J < I; ++J)
                sigaction(FatalSignals[J], &Previous[J], nullptr);
            return false;
        }
    Installed = true;
    return true;
}

void UninstallFatalSignalHandler()
{
    std::lock_guard<std::mutex> Lock(InstallMutex);
    if (!Installed)
        return;
    // The actions go back first; clearing the callback earlier would let a signal reach the
    // handler with nothing to call.
    for (size_t I = 0; I < FatalSignalCount; ++I)
        sigaction(FatalSignals[I], &Previous[I], nullptr);
    Callback = nullptr;
    Installed = false;
}

} // namespace plat
