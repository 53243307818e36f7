/*
 * Runs a thread that gathers bytes from a descriptor into lines and posts them to a window as
 * typed characters. Start stores the descriptor and target, then launches Read, which waits on the
 * input and on a stop pipe together. Stop writes to that pipe, joins the thread and closes both
 * ends, so a blocked wait ends at once.
 */
#include "window/ConsoleInput.h"

#include "platform/win32/TextConvert.h"
#include "platform/win32/WindowSystem.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace plat;

FConsoleInputReader::~FConsoleInputReader()
{
    Stop();
}

bool FConsoleInputReader::Start(int InDescriptor, HWND InTarget)
{
    Stop();
    // F_GETFD changes nothing and fails when the descriptor is not open.
    if (InDescriptor < 0 || fcntl(InDescriptor, F_GETFD) < 0)
        return false;
    if (isatty(InDescriptor) && tcgetpgrp(InDescriptor) != getpgrp())
        return false; // a background job: the terminal is someone else's
    if (pipe2(StopPipe, O_CLOEXEC) != 0)
        return false;
    // Both fields must be set before the worker starts, because Read uses them without a lock.
    Descriptor = InDescriptor;
    Target = InTarget;
    ThreadOptions Options;
    Options.Name = u"Console Input";
    Options.StackSize = 256 * 1024;
    if (!Worker.Start(&FConsoleInputReader::Read, this, Options))
    {
        close(StopPipe[0]);
        close(StopPipe[1]);
        StopPipe[0] = StopPipe[1] = -1;
        return false;
    }
    Running = true;
    return true;
}

void FConsoleInputReader::Stop()
{
    if (!Running)
        return;
    const char Byte = 0;
    [[maybe_unused]] const ssize_t Ignored = write(StopPipe[1], &Byte, 1);
    // Joined before the pipe is closed, since the thread may still be polling it. A thread that
    // already ended at the end of input is joined here too.
    Worker.Join();
    close(StopPipe[0]);
    close(StopPipe[1]);
    StopPipe[0] = StopPipe[1] = -1;
    Running = false;
}

void FConsoleInputReader::PostLine(HWND Target, std::string_view Utf8Line)
{
    const std::u16string Line = FromUtf8(Utf8Line);
    int32_t Posted = 0;
    for (char16_t Character : Line)
    {
        if (Character < 32 || Character == 127)
            continue; // line ends, tabs, escape sequences of cursor keys
        // Only characters that get posted count towards the limit; the dropped ones above do not.
        if (Posted++ >= MaxLineCharacters)
            break;
        PostMessageW(Target, WM_CHAR, Character, 0);
    }
    PostMessageW(Target, WM_CHAR, 13, 0);
}

void FConsoleInputReader::Read(void* Raw)
{
    auto* Self = static_cast<FConsoleInputReader*>(Raw);
    std::string Line;
    bool Overlong = false;
    char Buffer[1024];
    for (;;)
    {
        pollfd Polls[2] = {{Self->Descriptor, POLLIN, 0}, {Self->StopPipe[0], POLLIN, 0}};
        const int Ready = poll(Polls, 2, -1);
        if (Ready < 0 && errno == EINTR)
            continue;
        // The stop pipe is looked at before the input, so a stop wins over input that is still
        // waiting.
        if (Ready < 0 || Polls[1].revents)
            return;
        if (Polls[0].revents & POLLNVAL)
            return;
        const ssize_t Got = read(Self->Descriptor, Buffer, sizeof(Buffer));
        if (Got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (Got <= 0)
        {
            // The end of the input ends a last line without a line feed.
            if (!Line.empty())
                PostLine(Self->Target, Line);
            return;
        }
        for (ssize_t I = 0; I < Got; ++I)
        {
            if (Buffer[I] == '\n')
            {
                PostLine(Self->Target, Line);
                Line.clear();
                Overlong = false;
            }
            else if (!Overlong)
            {
                Line.push_back(Buffer[I]);
                Overlong = Line.size() >= MaxLineBytes; // the rest of the line is dropped
            }
        }
    }
}
