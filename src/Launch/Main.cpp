// The program's entry. It starts the core runtime and the object system in
// the order they rely on, completes the System object's search paths,
// reports what it found and shuts down in order; the engine's start-up and
// main loop come on top of this.

#include "Launch/CrashErrorOutput.h"
#include "Launch/LogFileOutput.h"
#include "Launch/MessageBoxFeedback.h"
#include "Launch/WindowsAllocator.h"
#include "Launch/WindowsFileService.h"
#include "core/CommandParse.h"
#include "core/Localize.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "core/String.h"
#include "object/CoreClasses.h"
#include "object/CoreStartup.h"
#include "object/ObjectTable.h"
#include "object/SystemObject.h"
#include "platform/win32/TextConvert.h"

#include <cstdio>
#include <string>

namespace
{
bool ReadLogSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    return ReadParamString(Key, GetCommandLineText(), Value, ValueChars);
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

void Report(const FString& Line)
{
    FLogOutput::WriteLine(GLogOutput, Line);
    std::printf("%s\n", plat::ToUtf8(Line.CharsOrEmpty()).c_str());
}
} // namespace

int main(int ArgCount, char** Args)
{
    GProcessRunning = true;
    GWindowsAllocator.Startup();
    GAllocator = &GWindowsAllocator;
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);

    RegisterBuiltInNames();
    RegisterCorePackage();

    const std::u16string CommandLine = ProcessCommandLine(ArgCount, Args);
    StartCoreServices(&GWindowsFileService, CommandLine.c_str(), &GWindowsAllocator, &LogFileDevice(),
                      &CrashErrorDevice(), &MessageBoxFeedbackDevice());
    if (GSystem)
    {
        GSystem->Platform = 1;
        GSystem->NativePlatformValues[0] = 1;
        GSystem->NativePlatformValues[1] = 1;
        LoadMapPaths(GSystem);
    }

    Report(FString::FromFormat(u"Core runtime started: %i names, %i objects, working folder %s", CountNames(),
                               GetObjectArray().Num(), GFileService->GetWorkingFolder().CharsOrEmpty()));
    Report(FString::FromFormat(u"%s; %s", GOperatingSystemText, GCpuDescription));
    Report(FString::FromFormat(u"Language %s; %i system paths, %i common paths", LanguageExtension,
                               GSystem ? GSystem->SystemPaths.Num() : 0, GSystem ? GSystem->CommonPaths.Num() : 0));
    Report(FString(u"The engine is not built yet; exiting."));

    ReleaseMemoryAndObjects();
    LogFileDevice().Shutdown();
    StopCoreServices();
    return 0;
}
