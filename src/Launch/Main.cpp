// The program's entry. For now it brings up the core runtime (allocator, file
// service, output devices, names and settings), reports what it found and
// shuts down in order; the engine's start-up and main loop come on top of this.

#include "Launch/CrashErrorOutput.h"
#include "Launch/LogFileOutput.h"
#include "Launch/MessageBoxFeedback.h"
#include "Launch/WindowsAllocator.h"
#include "Launch/WindowsFileService.h"
#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/SettingsStore.h"
#include "core/String.h"
#include "platform/win32/TextConvert.h"

#include <cstdio>
#include <string>

namespace
{
std::u16string GCommandLine;

bool ReadLogSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    return ReadParamString(Key, GCommandLine.c_str(), Value, ValueChars);
}

void Report(const FString& Line)
{
    FLogOutput::WriteLine(GLogOutput, Line);
    std::printf("%s\n", plat::ToUtf8(Line.CharsOrEmpty()).c_str());
}
} // namespace

int main(int ArgCount, char** Args)
{
    for (int Index = 1; Index < ArgCount; ++Index)
    {
        if (Index > 1)
            GCommandLine += u' ';
        GCommandLine += plat::FromUtf8(Args[Index]);
    }

    GWindowsAllocator.Startup();
    GAllocator = &GWindowsAllocator;
    GFileService = &GWindowsFileService;
    GFileService->Startup(0);
    LogFileDevice().SetSwitchReader(&ReadLogSwitch);
    GLogOutput = &LogFileDevice();
    GErrorOutput = &CrashErrorDevice();
    GWarningOutput = &MessageBoxFeedbackDevice();

    RegisterBuiltInNames();

    GSettingsStore = CreateSettingsStore();
    GSettingsStore->Startup(u"Default.ini", u"DefUser.ini");

    Report(FString::FromFormat(u"Core runtime started: %i names, working folder %s", CountNames(),
                               GFileService->GetWorkingFolder().CharsOrEmpty()));
    Report(FString(u"The engine is not built yet; exiting."));

    GSettingsStore->SaveFiles(true);
    GSettingsStore->Shutdown();
    delete GSettingsStore;
    GSettingsStore = nullptr;
    LogFileDevice().Shutdown();
    ShutdownNames();
    GFileService->Shutdown();
    return 0;
}
