#include "Launch/CrashErrorOutput.h"

#include "Launch/LaunchState.h"
#include "core/ErrorHistory.h"
#include "core/NoDestroy.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Threads.h"

#include "platform/win32/TextConvert.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{

constexpr int32_t FlushLockAttempts = 1000;

[[noreturn]] void ExitProcessNow(int32_t Code)
{
    std::_Exit(Code);
}

void WriteToStandardError(const char16_t* Text)
{
    std::string Bytes = "Critical Error: " + plat::ToUtf8(Text ? Text : u"");
    Bytes.push_back('\n');
    size_t Done = 0;
    while (Done < Bytes.size())
    {
        const ssize_t Put = write(STDERR_FILENO, Bytes.data() + Done, Bytes.size() - Done);
        if (Put <= 0)
            return;
        Done += size_t(Put);
    }
}

void CopyText(char16_t* Dest, int32_t DestChars, const char16_t* Text)
{
    int32_t Count = 0;
    if (Text)
        for (; Text[Count] && Count < DestChars - 1; ++Count)
            Dest[Count] = Text[Count];
    Dest[Count] = 0;
}

} // namespace

void FCrashErrorOutput::WriteWithPrefix(const char16_t* First, const char16_t* Message)
{
    Raise(Message, FName(), First);
}

void FCrashErrorOutput::WriteEvent(const char16_t* Message, FName Event)
{
    Raise(Message, Event, nullptr);
}

void FCrashErrorOutput::Raise(const char16_t* Message, FName Event, const char16_t* First)
{
    plat::ScopeLock Guard(Lock);
    if (Handling)
    {
        EndProcess();
        return;
    }
    Handling = 1;
    if (!CriticalError.exchange(1))
    {
        RecordedEvent = Event;
        CopyText(RecordedFirst, FirstTextChars, First);
        ReleaseHeldResources();
        RecordHistory(Message);
    }
    HandleFatal();
    EndProcess();
}

void FCrashErrorOutput::RecordHistory(const char16_t* Message)
{
    CopyText(GErrorHistory, ErrorHistoryChars, Message);
    AppendToErrorHistory(u"\r\n\r\n");
    HistoryLength = 0;
    while (GErrorHistory[HistoryLength])
        ++HistoryLength;
    if (Guarded.load())
    {
        AppendToErrorHistory(u"History: ");
        AppendToErrorHistory(u": ");
    }
}

void FCrashErrorOutput::ReleaseHeldResources()
{
    if (!ReleaseFunction)
        return;
    try
    {
        ReleaseFunction();
    }
    catch (...)
    {
    }
}

void FCrashErrorOutput::HandleFatal()
{
    Guarded = 0;
    MainLoopRunning = 0;
    CriticalError = 1;
    LogEchoWindow = nullptr;

    ReleaseHeldResources();

    if (RecordedEvent == NAME_FriendlyError && HistoryLength < ErrorHistoryChars)
        GErrorHistory[HistoryLength] = 0; // the message and its blank lines only
    else
        GErrorHistory[ErrorHistoryChars - 1] = 0;

    if (!plat::IsClientProcess() && IsStarted.load())
    {
        // A dedicated server that has started shows no box; its console
        // still gets the report.
        WriteToStandardError(GErrorHistory);
        return;
    }

    const char16_t* Title = SettingsQuery && SettingsQuery() ? u"Critical Error" : u"Critical Error At Startup";
    CriticalError = 0;
    bool Shown = false;
    if (CrashBoxFunction)
    {
        try
        {
            CrashBoxFunction(Title, GErrorHistory);
            Shown = true;
        }
        catch (...)
        {
        }
    }
    if (!Shown)
    {
        try
        {
            plat::MessageBox(GErrorHistory, Title, plat::MB_ICONHAND | plat::MB_TASKMODAL);
        }
        catch (...)
        {
        }
    }
    CriticalError = 1;
}

void FCrashErrorOutput::EndProcess()
{
    // The process ends without running destructors, so the log's buffered
    // lines (the ones that tell what led to the crash) are flushed first. A
    // thread caught in the middle of a log write holds the log's lock; it is
    // given a moment to finish, and the flush is skipped if it does not.
    FLogOutput* Log = GLogOutput;
    if (Log && Log != this)
        for (int32_t Attempt = 0; Attempt < FlushLockAttempts; ++Attempt)
        {
            if (Log->Lock.TryEnter())
            {
                try
                {
                    // The log file is often all that is left of a server
                    // that ended unattended: it names the error too.
                    if (!ErrorLogged && CriticalError.load() && HistoryLength > 4 && HistoryLength <= ErrorHistoryChars)
                    {
                        ErrorLogged = true;
                        char16_t Message[ErrorHistoryChars];
                        CopyText(Message, HistoryLength - 3, GErrorHistory); // without the blank lines
                        Log->WriteWithPrefix(u"Critical error: ", Message);
                    }
                    Log->Flush();
                }
                catch (...)
                {
                }
                Log->Lock.Leave();
                break;
            }
            plat::YieldThread();
        }
    (ExitFunction ? ExitFunction : ExitProcessNow)(1);
}

namespace
{
constinit TNoDestroy<FCrashErrorOutput> CrashErrorStorage;
} // namespace

FCrashErrorOutput& CrashErrorDevice()
{
    return CrashErrorStorage.Value;
}
