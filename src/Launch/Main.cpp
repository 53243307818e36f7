// The program's entry: the pooled allocator, the log's switch reader and the
// game engine (GLaunchEngineFactory) are set up, then the launcher runs the
// program (Launcher.h): the hand-off to a
// running copy, the core start-up, the log window, the engine and its main
// loop, and the shutdown in order.
//
// The program runs in its "System" folder: the core start-up makes the
// executable's folder the working folder, and the ini files, "Running.ini"
// and the log live there ("..\Packages\MapPaths.ini" beside it).

#include "Launch/GameEngineLaunch.h"
#include "Launch/Launcher.h"
#include "Launch/LogFileOutput.h"
#include "Launch/WindowsAllocator.h"
#include "Launch/WindowsFileService.h"
#include "core/LaunchOptions.h"
#include "core/Localize.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"

#include <string>

namespace
{
// The log file's name from the launch options ("LOG=", "ABSLOG=").
bool ReadLogSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    const FLaunchOptions& Options = GetLaunchOptions();
    const FString* Found = nullptr;
    if (plat::TextCompareNoCase(Key, u"LOG=") == 0 && Options.HasLogFile)
        Found = &Options.LogFile;
    else if (plat::TextCompareNoCase(Key, u"ABSLOG=") == 0 && Options.HasAbsLogFile)
        Found = &Options.AbsLogFile;
    if (!Found || ValueChars <= 0)
        return false;
    const char16_t* Text = Found->CharsOrEmpty();
    int32_t I = 0;
    for (; I < ValueChars - 1 && Text[I]; ++I)
        Value[I] = Text[I];
    Value[I] = 0;
    return true;
}

// The process command line as the system would give it: the quoted program
// path, then the arguments (those with blanks quoted).
std::u16string ProcessCommandLine(int ArgCount, char** Args)
{
    std::u16string Line(1, u'"');
    Line.append(plat::FromUtf8(ArgCount > 0 ? Args[0] : ""));
    Line.push_back(u'"');
    for (int Index = 1; Index < ArgCount; ++Index)
    {
        const std::u16string Argument = plat::FromUtf8(Args[Index]);
        const bool Quote = Argument.find(u' ') != std::u16string::npos;
        Line.push_back(u' ');
        if (Quote)
            Line.push_back(u'"');
        Line.append(Argument);
        if (Quote)
            Line.push_back(u'"');
    }
    return Line;
}
} // namespace

int main(int ArgCount, char** Args)
{
    GProcessRunning = true;
    GWindowsAllocator.Startup();
    GAllocator = &GWindowsAllocator;
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);
    GLaunchEngineFactory = &CreateLaunchGameEngine;

    const std::u16string CommandLine = ProcessCommandLine(ArgCount, Args);
    return LaunchMain(CommandLine.c_str(), &GWindowsFileService);
}
