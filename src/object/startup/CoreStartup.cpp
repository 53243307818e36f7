// Start-up and shut-down of the core runtime and the object system.

#include "object/startup/CoreStartup.h"

#include "core/LaunchOptions.h"

#include "core/CommandParse.h"
#include "core/ErrorHistory.h"
#include "core/FileService.h"
#include "core/Localize.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/MemoryStack.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "object/config/PublicRegistry.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/Text.h"

int32_t GStrictMode = 0;

namespace
{

char16_t GSystemIniName[IniNameChars] = {};
char16_t GUserIniName[IniNameChars] = {};

void CopyText(char16_t* Out, int32_t Capacity, const char16_t* Text)
{
    int32_t I = 0;
    for (; Text && I < Capacity - 1 && Text[I]; ++I)
        Out[I] = Text[I];
    Out[I] = 0;
}

// The language number of a language text; any unknown text is "eng".
const char16_t* ChooseLanguage(const char16_t* Text, int32_t& Number)
{
    static constexpr const char16_t* Known[] = {u"eng", u"esp", u"fra", u"deu", u"ita"};
    for (int32_t I = 0; I < 5; ++I)
        if (Text && plat::TextCompareNoCase(Text, Known[I]) == 0)
        {
            Number = I;
            return Text;
        }
    Number = 0;
    return u"eng";
}

// The hooks by which the core reaches the objects above it.
const char16_t* LocalizeFolderOfSystem()
{
    return GSystem ? GSystem->LocalizePath.CharsOrEmpty() : nullptr;
}

int32_t PlatformOfSystem()
{
    return GSystem ? GSystem->Platform : -1;
}

UObject* FindObjectForParameter(UClass* Class, UObject* Outer, const char16_t* Path)
{
    return UObject::FindObjectByPath(Class, Outer, Path, false);
}

void InstallCoreHooks()
{
    GProcessRunning = true;
    GLocalizePathHook = &LocalizeFolderOfSystem;
    GSettingsPlatformHook = &PlatformOfSystem;
    GFindObjectByPath = &FindObjectForParameter;
}

void RemoveCoreHooks()
{
    GLocalizePathHook = nullptr;
    GSettingsPlatformHook = nullptr;
    GFindObjectByPath = nullptr;
    GProcessRunning = false;
}

} // namespace

const char16_t* GetCommandLineText()
{
    return GetLaunchOptions().Text.CharsOrEmpty();
}

void StoreCommandLine(const char16_t* ProcessCommandLine)
{
    const char16_t* Position = ProcessCommandLine ? ProcessCommandLine : u"";
    if (*Position == u'"')
    {
        ++Position;
        while (*Position && *Position != u'"')
            ++Position;
    }
    while (*Position && *Position != u' ')
        ++Position;
    if (*Position == u' ')
        ++Position;
    char16_t Kept[CommandLineChars];
    CopyText(Kept, CommandLineChars, Position);
    SetLaunchOptions(ParseLaunchOptions(Kept));
}

const char16_t* GetSystemIniName()
{
    return GSystemIniName;
}

const char16_t* GetUserIniName()
{
    return GUserIniName;
}

void StartCoreServices(FFileService* FileService, const char16_t* ProcessCommandLine, FMemoryAllocator* Allocator,
                       FLogOutput* LogOutput, FErrorOutput* ErrorOutput, FFeedbackOutput* WarningOutput)
{
    InstallCoreHooks();
    GFileService = FileService;
    // The bit-length table of the compact index helpers is built at compile time.
    StoreCommandLine(ProcessCommandLine);
    SeedErrorHistory();
    if (LogOutput)
        GLogOutput = LogOutput;
    if (ErrorOutput)
        GErrorOutput = ErrorOutput;
    if (WarningOutput)
        GWarningOutput = WarningOutput;
    if (Allocator && Allocator != GAllocator)
        GAllocator = Allocator;
    if (GFileService)
    {
        GFileService->Startup(1);
        const FString ProgramFolder = GFileService->GetProgramFolder();
        if (ProgramFolder.Len() > 0)
            GFileService->SetWorkingFolder(*ProgramFolder);
    }
    DescribeOperatingSystem();
    GStrictMode = GetLaunchOptions().Strict ? 1 : 0;
    InitConfigAndLanguage();
    InitObjectSystem(GetCommandLineText());
    GMemoryStack.Init(DefaultMemoryStackChunkSize);
    DetectPlatform();
}

void InitConfigAndLanguage()
{
    if (GSettingsStore)
        return;
    const FLaunchOptions& Options = GetLaunchOptions();
    CopyText(GSystemIniName, IniNameChars, Options.HasSystemIni ? Options.SystemIni.CharsOrEmpty() : u"Default.ini");
    CopyText(GUserIniName, IniNameChars, Options.HasUserIni ? Options.UserIni.CharsOrEmpty() : u"DefUser.ini");
    GSettingsStore = CreateSettingsStore();
    GSettingsStore->Startup(GSystemIniName, GUserIniName);

    const char16_t* Stored = GSettingsStore->ReadText(u"Engine.Engine", u"Language");
    // Copied: the stored value belongs to the settings cache.
    const FString Language(Stored ? Stored : u"int");
    int32_t Number = 0;
    const FString Chosen(ChooseLanguage(*Language, Number));
    UObject::SwitchLanguage(*Chosen, Number);
}

void DetectPlatform()
{
    UObject* Made = UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0);
    if (USystem* System = Cast<USystem>(Made))
    {
        GSystem = System;
        System->NativePlatformValues[0] = System->Platform;
        System->NativePlatformValues[1] = 1;
        AddToGlobalObjectList(System);
    }
    else
    {
        ObjectWarning(NAME_Warning, u"The System object could not be created");
    }
    InstallConsoleControlHandler();
    DetectProcessorAndMemory(GetLaunchOptions());
}

void ReleaseMemoryAndObjects()
{
    GMemoryStack.ReleaseAll();
    GSystem = nullptr;
    ReleasePublicRegistry();
    ShutdownObjectSystem();
}

void StopCoreServices()
{
    // The stop signals stay handled until the last save is done: a second
    // one must not end the process in the middle of it.
    if (GSettingsStore)
    {
        GSettingsStore->Shutdown();
        delete GSettingsStore;
        GSettingsStore = nullptr;
    }
    UninstallConsoleControlHandler();
    if (GFileService)
        GFileService->Shutdown();
    ShutdownNames();
    // The language starts over as "int" should the core be started again.
    SetLanguageExtension(u"int");
    GLanguageNumber = 0;
    RemoveCoreHooks();
}
