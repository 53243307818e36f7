#include "platform/win32/ConsoleSignals.h"

#include "platform/win32/Threads.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace plat
{
namespace
{

constexpr int HookedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char StopByte = 0;

// The pipe lives for the whole process: a signal handler that is still
// running while the handler is uninstalled must never write to a closed (and
// perhaps reused) descriptor.
int PipeRead = -1;
int PipeWrite = -1;

std::mutex InstallMutex; // serialises Install and Uninstall
std::mutex StateMutex;   // guards the callback
ConsoleControlCallback Callback = nullptr;
void* CallbackContext = nullptr;
bool Installed = false;
struct sigaction Previous[3];
ThreadId WatcherId = 0;

// Never destroyed: a watcher still installed at exit must not be joined by a
// static destructor (it would wait forever).
Thread& Watcher()
{
    static Thread* const Instance = new Thread;
    return *Instance;
}

void OnSignal(int Signal)
{
    const int SavedError = errno;
    const unsigned char Byte = static_cast<unsigned char>(Signal);
    // Non-blocking: with the pipe full, further signals are dropped.
    [[maybe_unused]] const ssize_t Ignored = write(PipeWrite, &Byte, 1);
    errno = SavedError;
}

ConsoleEvent EventOf(int Signal)
{
    return Signal == SIGINT    ? ConsoleEvent::Interrupt
           : Signal == SIGTERM ? ConsoleEvent::Terminate
                               : ConsoleEvent::Hangup;
}

void WatchSignals(void*)
{
    for (;;)
    {
        unsigned char Byte;
        const ssize_t Got = read(PipeRead, &Byte, 1);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got != 1 || Byte == StopByte)
            return;
        ConsoleControlCallback Current;
        void* Context;
        {
            std::lock_guard<std::mutex> Lock(StateMutex);
            Current = Callback;
            Context = CallbackContext;
        }
        if (Current && Current(EventOf(Byte), Context))
            continue;
        // Not handled: the default action of the signal ends the process.
        signal(Byte, SIG_DFL);
        raise(Byte);
    }
}

bool CreatePipe()
{
    if (PipeRead >= 0)
        return true;
    int Fds[2];
    if (pipe2(Fds, O_CLOEXEC) != 0)
        return false;
    fcntl(Fds[1], F_SETFL, fcntl(Fds[1], F_GETFL) | O_NONBLOCK);
    PipeRead = Fds[0];
    PipeWrite = Fds[1];
    return true;
}

} // namespace

bool InstallConsoleControlHandler(ConsoleControlCallback NewCallback, void* Context)
{
    std::lock_guard<std::mutex> Guard(InstallMutex);
    {
        std::lock_guard<std::mutex> Lock(StateMutex);
        Callback = NewCallback;
        CallbackContext = Context;
    }
    if (Installed)
        return true;
    if (!CreatePipe())
        return false;

    ThreadOptions Options;
    Options.Name = u"Console Control";
    Options.StackSize = 256 * 1024;
    if (!Watcher().Start(WatchSignals, nullptr, Options))
        return false;
    WatcherId = Watcher().GetId();

    struct sigaction Action = {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (size_t I = 0; I < 3; ++I)
        sigaction(HookedSignals[I], &Action, &Previous[I]);
    Installed = true;
    return true;
}

void UninstallConsoleControlHandler()
{
    if (CurrentThreadId() == WatcherId)
        return;
    std::lock_guard<std::mutex> Guard(InstallMutex);
    if (!Installed)
        return;
    for (size_t I = 0; I < 3; ++I)
        sigaction(HookedSignals[I], &Previous[I], nullptr);
    const unsigned char Stop = StopByte;
    while (write(PipeWrite, &Stop, 1) < 0)
    {
        if (errno == EAGAIN)
            SleepMilliseconds(1); // the watcher is draining a full pipe
        else if (errno != EINTR)
            break;
    }
    Watcher().Join();
    WatcherId = 0;
    {
        std::lock_guard<std::mutex> Lock(StateMutex);
        Callback = nullptr;
        CallbackContext = nullptr;
    }
    Installed = false;
}

} // namespace plat
