/*
 * Keeps one pending program start in a process-wide static and carries it out at most once per
 * request. SetPending stores the command line and folder and raises the flag. RunPending lowers
 * the flag, splits the line and hands the parts to the launch function, which SetLaunchFunction
 * can replace.
 */
#include "menus/manager/ProcessLauncher.h"

#include "platform/win32/ProcessLaunch.h"

namespace
{
// Longest command line the start takes, in characters.
constexpr int32_t MaxCommandLine = 512;

struct FPendingStart
{
    bool Pending = false;
    FString CommandLine;
    FString Folder;
    FProcessLauncher::FLaunchFunction Launch = &plat::LaunchProgram;
};

FPendingStart& Pending()
{
    static FPendingStart Instance;
    return Instance;
}
} // namespace

void FProcessLauncher::SetPending(const char16_t* CommandLine, const char16_t* Folder)
{
    FPendingStart& P = Pending();
    P.Pending = true;
    // A null command line becomes empty, and text beyond 512 characters is cut off.
    P.CommandLine = FString(CommandLine ? CommandLine : u"").Prefix(MaxCommandLine);
    P.Folder = Folder ? Folder : u"";
}

void FProcessLauncher::ClearPending()
{
    FPendingStart& P = Pending();
    P.Pending = false;
    P.CommandLine = FString();
    P.Folder = FString();
}

bool FProcessLauncher::IsPending()
{
    return Pending().Pending;
}

const FString& FProcessLauncher::GetPendingCommandLine()
{
    return Pending().CommandLine;
}

const FString& FProcessLauncher::GetPendingFolder()
{
    return Pending().Folder;
}

bool FProcessLauncher::RunPending()
{
    FPendingStart& P = Pending();
    if (!P.Pending)
        return false;
    // Lowered before the launch, so a failed start is not retried; the texts stay readable until
    // they are next set or cleared.
    P.Pending = false;
    // The program is the first word of the command line, the rest its parameters.
    const FString& Line = P.CommandLine;
    // "a.exe -x 1" splits at index 5 into "a.exe" and "-x 1".
    int32_t Split = Line.FindText(u" ");
    const FString Program = Split < 0 ? Line : Line.Prefix(Split);
    const FString Parameters = Split < 0 ? FString() : Line.Substring(Split + 1, Line.Len());
    return P.Launch && P.Launch(*Program, *Parameters, P.Folder.IsEmpty() ? nullptr : *P.Folder);
}

void FProcessLauncher::SetLaunchFunction(FLaunchFunction Function)
{
    Pending().Launch = Function ? Function : &plat::LaunchProgram;
}
