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

#include <cstdio>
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
// What "--help" prints: the options the launcher and the engine read.
constexpr const char* HelpText =
    "Usage: Marrowgate [start URL] [options]\n"
    "\n"
    "  start URL           the map to start on (Depot_VS.mgx, Yard_VS.mgx ...), or a server's\n"
    "                      address to join (127.0.0.1, 10.0.0.5:8888); without one, the map\n"
    "                      LocalMap= names in the settings' [URL] section\n"
    "\n"
    "Switches (after '-' or '/', any letter case):\n"
    "  -SERVER             a dedicated server: headless, no client\n"
    "  -LOG                the log on standard output; lines typed on standard input are console\n"
    "                      commands (HELP lists them)\n"
    "  -nosound            no audio\n"
    "  -safe, -FirstRun    start in safe mode / detect the detail settings again\n"
    "  -LAZY, -STRICT, -CONFLICTS, -NOGC, -NOMMX, -NOSSE, -PRIMARYNET\n"
    "  -320x240 ... -1600x1200   the full-screen resolution\n"
    "\n"
    "Values:\n"
    "  INI=file, USERINI=file    the system and user settings (Default.ini, DefUser.ini)\n"
    "  LOG=file, ABSLOG=path     the log file (in the program's folder / anywhere)\n"
    "  EXEC=file, DOEXEC=file    console commands from a file, on a client's first viewport\n"
    "  consolecommand=command    one launcher command instead of the game\n"
    "  MULTIHOME=a.b.c.d         the address the game's socket binds\n"
    "  CPUSPEED=MHz, MENUPAGE=page, PLATFORM=n\n"
    "\n"
    "A second start of the program hands its command line to the running copy and ends;\n"
    "the word NewWindow (or changevideo, TestRenDev) starts a copy of its own instead.\n"
    "\n"
    "  --help              this text\n";

bool AsksForHelp(int ArgCount, char** Args)
{
    for (int Index = 1; Index < ArgCount; ++Index)
        if (std::string(Args[Index]) == "--help")
            return true;
    return false;
}
} // namespace

int main(int ArgCount, char** Args)
{
    // Answered before anything starts: no hand-off, no settings, no log.
    if (AsksForHelp(ArgCount, Args))
    {
        std::fputs(HelpText, stdout);
        return 0;
    }

    GProcessRunning = true;
    GWindowsAllocator.Startup();
    GAllocator = &GWindowsAllocator;
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);
    GLaunchEngineFactory = &CreateLaunchGameEngine;

    const std::u16string CommandLine = ProcessCommandLine(ArgCount, Args);
    return LaunchMain(CommandLine.c_str(), &GWindowsFileService);
}
