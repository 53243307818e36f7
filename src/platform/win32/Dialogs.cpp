/*
 * Answers message boxes at once from a preset answer, echoes them to standard error and keeps a
 * bounded record behind a mutex, while the switches are atomics that can be changed without that
 * lock.
 */
#include "platform/win32/Dialogs.h"

#include "platform/win32/TextConvert.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace plat
{
namespace
{

constexpr size_t MaxRecords = 64;

struct FBoxState
{
    std::mutex Mutex;
    std::vector<MessageBoxRecord> Shown;
};

FBoxState& BoxState()
{
    // Never destroyed: boxes may be shown from static destructors.
    static FBoxState* State = new FBoxState;
    return *State;
}

std::atomic<int32_t> ScriptedAnswer{IDNO};
std::atomic<bool> EchoBoxes{true};
std::atomic<bool> ClientProcess{true};

} // namespace

int32_t MessageBox(const char16_t* Text, const char16_t* Title, uint32_t Style)
{
    MessageBoxRecord Record{Title ? Title : u"", Text ? Text : u"", Style};
    if (EchoBoxes.load())
    {
        std::string Line(1, '[');
        Line.append(ToUtf8(Record.Title));
        Line.append("] ");
        Line.append(ToUtf8(Record.Text));
        Line.push_back('\n');
        std::fwrite(Line.data(), 1, Line.size(), stderr);
        std::fflush(stderr);
    }
    {
        FBoxState& State = BoxState();
        std::lock_guard<std::mutex> Guard(State.Mutex);
        // Dropping the oldest entry first keeps the list at MaxRecords or fewer.
        if (State.Shown.size() == MaxRecords)
            State.Shown.erase(State.Shown.begin());
        // Moved last, since the echo above still reads the record.
        State.Shown.push_back(std::move(Record));
    }
    // The low four bits hold the button set: MB_YESNO | MB_ICONHAND is 0x14, and 0x14 & 0xF is 4,
    // so the scripted answer is returned.
    return (Style & 0xF) == MB_YESNO ? ScriptedAnswer.load() : IDOK;
}

void SetMessageBoxAnswer(int32_t Answer)
{
    ScriptedAnswer = Answer;
}

void SetMessageBoxEcho(bool Echo)
{
    EchoBoxes = Echo;
}

std::vector<MessageBoxRecord> TakeShownMessageBoxes()
{
    FBoxState& State = BoxState();
    std::lock_guard<std::mutex> Guard(State.Mutex);
    std::vector<MessageBoxRecord> Taken;
    // Swapping empties the record under the same lock, so no box falls between reading and
    // clearing.
    Taken.swap(State.Shown);
    return Taken;
}

void SetClientProcess(bool IsClient)
{
    ClientProcess = IsClient;
}

bool IsClientProcess()
{
    return ClientProcess.load();
}

} // namespace plat
