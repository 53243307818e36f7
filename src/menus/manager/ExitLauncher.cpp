#include "menus/manager/ExitLauncher.h"

#include "core/LogOutput.h"

#include "platform/win32/ProcessLaunch.h"

#include <cstring>

namespace
{
FExitLauncher::FLaunchFunction GLaunch = &plat::LaunchProgram;
FExitLauncher GLauncher;
} // namespace

FExitLauncher* const GExitLauncher = &GLauncher;

bool FExitAction::SetActionText(const char16_t* Text)
{
    ActionText = Text ? Text : u"";
    HasText = true;
    HasData = false;
    return true;
}

bool FExitAction::SetActionData(const uint8_t* Bytes, int32_t Length)
{
    ActionData.Empty();
    if (Bytes && Length > 0)
    {
        ActionData.AddUninitialized(Length);
        std::memcpy(ActionData.GetData(), Bytes, size_t(Length));
    }
    HasData = true;
    HasText = false;
    return true;
}

bool FExitAction::SetCommand(const char16_t* Line)
{
    CommandLine = Line ? Line : u"";
    HasCommand = true;
    return true;
}

void FExitAction::ClearActions()
{
    ActionText = FString();
    ActionData.Empty();
    CommandLine = FString();
    HasText = false;
    HasData = false;
    HasCommand = false;
}

bool FExitLauncher::SetCommand(const char16_t* Line)
{
    FExitAction::SetCommand(Line);
    WorkingFolder = FString();
    return true;
}

void FExitLauncher::SetCommandInFolder(const char16_t* Line, const char16_t* Folder)
{
    CommandLine = Line ? Line : u"";
    WorkingFolder = Folder ? Folder : u"";
    HasCommand = true;
}

void FExitLauncher::RunCommand()
{
    if (!HasCommand || !GLaunch)
        return;
    const FString Line = CommandLine.Prefix(ExitCommandMaxChars);
    const int32_t Split = Line.FindText(u" ");
    const FString Program = Split < 0 ? Line : Line.Prefix(Split);
    const FString Parameters = Split < 0 ? FString() : Line.Substring(Split + 1, Line.Len());
    // The folder is the started program's, not this process's: the program
    // is shutting down and nothing else of it should move.
    // A program that does not start (an updater that is not installed) is
    // noted; the program ends as it would have.
    if (!GLaunch(*Program, *Parameters, WorkingFolder.IsEmpty() ? nullptr : *WorkingFolder))
        FLogOutput::WriteFormatted(GLogOutput, u"The program to start at exit, '%s', could not be started", *Program);
}

void FExitLauncher::SetLaunchFunction(FLaunchFunction Function)
{
    GLaunch = Function ? Function : &plat::LaunchProgram;
}
