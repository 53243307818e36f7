/*
 * Writes each open request into a shared list under a lock, then answers it. A missing file name
 * fails; addresses, and programs while starting is switched off, report success without a launch;
 * the rest goes to LaunchProgram. Beeps are merely counted.
 */
#include "platform/win32/Shell.h"

#include "platform/win32/ProcessLaunch.h"

#include <mutex>

namespace plat
{
namespace
{
struct FShell
{
    std::mutex Mutex;
    std::vector<ShellRequest> Requests;
    bool StartsPrograms = true;
    int32_t Beeps = 0;
};

FShell& Shell()
{
    // Allocated once and never freed, so calls made while static objects are being destroyed still
    // find a live mutex.
    static FShell* const Instance = new FShell;
    return *Instance;
}

std::u16string TextOf(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string();
}

bool IsAddress(const std::u16string& File)
{
    return File.find(u"://") != std::u16string::npos;
}
} // namespace

intptr_t ShellExecuteW(HWND, const char16_t* Verb, const char16_t* File, const char16_t* Parameters,
                       const char16_t* Folder, int32_t Show)
{
    bool Starts = false;
    {
        FShell& S = Shell();
        std::lock_guard<std::mutex> Lock(S.Mutex);
        // Recorded before the checks below, so a request that fails is listed too.
        S.Requests.push_back({TextOf(Verb), TextOf(File), TextOf(Parameters), TextOf(Folder), Show});
        // Keeps the newest 64: the 65th request drops the oldest.
        if (S.Requests.size() > 64)
            S.Requests.erase(S.Requests.begin());
        // Copied under the lock so that LaunchProgram can run without it.
        Starts = S.StartsPrograms;
    }
    if (!File || !File[0])
        return 2; // ERROR_FILE_NOT_FOUND
    if (IsAddress(File) || !Starts)
        return 42;
    return LaunchProgram(File, Parameters ? Parameters : u"", Folder) ? 42 : 2;
}

std::vector<ShellRequest> TakeShellRequests()
{
    FShell& S = Shell();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    std::vector<ShellRequest> Taken;
    Taken.swap(S.Requests);
    return Taken;
}

void SetShellStartsPrograms(bool Starts)
{
    FShell& S = Shell();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.StartsPrograms = Starts;
}

bool MessageBeep(uint32_t)
{
    FShell& S = Shell();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    ++S.Beeps;
    return true;
}

int32_t CountMessageBeeps()
{
    FShell& S = Shell();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Beeps;
}

void ResetShellForTests()
{
    FShell& S = Shell();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Requests.clear();
    S.StartsPrograms = true;
    S.Beeps = 0;
}

} // namespace plat
