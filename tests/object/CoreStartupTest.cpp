// Core start-up and shut-down: the order of the steps, the state they leave,
// the stored command line, the ini files and the language, the System object
// and the clean shut-down.

#include "StartupTestSupport.h"

#include "core/CommandParse.h"
#include "core/ErrorHistory.h"
#include "core/FileService.h"
#include "core/Localize.h"
#include "core/LogEvents.h"
#include "core/MemoryStack.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "object/config/PublicRegistry.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/FileSystem.h"

#include <string>

namespace
{

// Drives the core through start-up and shut-down and checks the global state each step leaves. A
// test writes its ini files first, because Start reads them, then compares the globals and the
// configured GSystem with what the files and the command line said. Stop takes everything down
// again; one test does the same in two steps, ReleaseMemoryAndObjects and then StopCoreServices.
// The Str helpers turn engine text into std::u16string, so comparisons go by content and a null
// pointer shows up as "<null>".
std::u16string Str(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string(u"<null>");
}
std::u16string Str(const FString& Text)
{
    return std::u16string(Text.CharsOrEmpty());
}

// Several tests depend on the exact entries. Repeated keys fill dynamic arrays, while the indexed
// PathsMapName keys fill slots 0 and 3 and leave a gap between them. One CommonPaths entry
// contains "/Maps/" and the other "_Common", which the map path functions treat differently.
constexpr const char* SystemIni = "[Engine.Engine]\r\n"
                                  "Language=fra\r\n"
                                  "[Core.System]\r\n"
                                  "PurgeCacheDays=30\r\n"
                                  "SavePath=..\\Save\r\n"
                                  "CachePath=..\\Cache\r\n"
                                  "CacheExt=.uxx\r\n"
                                  "LocalizePath=..\\Localization\r\n"
                                  "SystemPaths=..\\System\\*.u\r\n"
                                  "SystemPaths=..\\Textures\\*.utx\r\n"
                                  "CommonPaths=../Content/_Common/*.ukx\r\n"
                                  "CommonPaths=../Content/Maps/*.map\r\n"
                                  "PlatformPaths=Content/\r\n"
                                  "PathsMapName[0]=(Map=\"Harbour\",Directory=\"HarbourDir\")\r\n"
                                  "PathsMapName[3]=(Map=\"Depot\",Directory=\"DepotDir\")\r\n"
                                  "ListOfMaps=Harbour\r\n"
                                  "ListOfMaps=Depot\r\n";

} // namespace

TEST(CommandLineStore, TheProgramNameIsDropped)
{
    struct FCase
    {
        const char16_t* Process;
        const char16_t* Stored;
    };
    // A quoted name runs past its closing quote up to the next blank, so the "x" in the third case
    // goes too. Just one blank after the name is dropped: two blanks leave " two blanks". Null is
    // stored as empty text.
    const FCase Cases[] = {
        {u"\"C:\\Game Folder\\Game.exe\"", u""},
        {u"\"C:\\Game Folder\\Game.exe\" -STRICT INI=My.ini", u"-STRICT INI=My.ini"},
        {u"\"C:\\Game Folder\\Game.exe\"x more", u"more"},
        {u"Game.exe LOG=a.log", u"LOG=a.log"},
        {u"Game.exe  two blanks", u" two blanks"},
        {u"Game.exe", u""},
        {u"", u""},
        {nullptr, u""},
    };
    for (const FCase& Case : Cases)
    {
        StoreCommandLine(Case.Process);
        // The failure message is the length of the input, with null counted as 4.
        EXPECT_EQ(Str(GetCommandLineText()), Str(Case.Stored)) << Str(Case.Process ? Case.Process : u"null").size();
    }
    // A command line longer than the buffer is cut at 4,095 characters.
    std::u16string Long = u"Game.exe ";
    // The input is 9 characters of name and blank plus 5,000 of text. The limit applies to what
    // remains after the name: cutting the whole input first would leave 4,086 characters, not
    // 4,095.
    Long.append(5000, u'x');
    StoreCommandLine(Long.c_str());
    EXPECT_EQ(Str(GetCommandLineText()).size(), size_t(CommandLineChars - 1));
    // The stored command line is global, so the long text is cleared before other tests run.
    StoreCommandLine(u"");
}

TEST_F(CoreStartupTest, BringsUpTheCoreAndAConfiguredSystemObject)
{
    Write("Default.ini", SystemIni);
    Start(u"\"/opt/game/Game.exe\" -STRICT -NOGC");

    EXPECT_EQ(Str(GetCommandLineText()), u"-STRICT -NOGC");
    EXPECT_EQ(GStrictMode, 1);
    EXPECT_EQ(GarbageCollectionDisabled, 1);
    EXPECT_EQ(GFileService, &Files);
    EXPECT_EQ(GLogOutput, &Log);
    EXPECT_EQ(GErrorOutput, &Errors);
    EXPECT_EQ(GWarningOutput, &Feedback);
    EXPECT_EQ(Str(GErrorHistory), Str(ErrorHistorySeed));
    EXPECT_EQ(Str(*GFileService->GetWorkingFolder()), Str(*GFileService->GetProgramFolder()));
    EXPECT_EQ(Str(GetSystemIniName()), u"Default.ini");
    EXPECT_EQ(Str(GetUserIniName()), u"DefUser.ini");
    EXPECT_TRUE(GProcessRunning);
    EXPECT_NE(Str(GOperatingSystemText), u"No OS");
    EXPECT_EQ(GUseWideSystemCalls, 1);
    EXPECT_EQ(GMemoryStack.GetDefaultChunkSize(), DefaultMemoryStackChunkSize);
    // Start-up sets the chunk size but allocates no chunk.
    EXPECT_EQ(GMemoryStack.GetTopChunk(), nullptr);

    // The language of the system file.
    EXPECT_EQ(Str(LanguageExtension), u"fra");
    EXPECT_EQ(GLanguageNumber, 2);

    // The Core classes, the System class among them, are registered.
    ASSERT_TRUE(IsObjectSystemStarted());
    UClass* SystemClass = USystem::StaticClass();
    EXPECT_TRUE(SystemClass->IsRegistered());
    EXPECT_EQ(Str(SystemClass->GetPathText()), u"Core.System");
    EXPECT_EQ(SystemClass->GetSuperClass(), USubsystem::StaticClass());
    EXPECT_EQ(SystemClass->ConfigName, FName(NAME_System));
    EXPECT_TRUE(SystemClass->ClassBits & CLASS_Config);
    EXPECT_TRUE(SystemClass->ClassBits & CLASS_Transient);
    EXPECT_EQ(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Core.Language", true),
              ULanguage::StaticClass());

    // The System object, configured from the system file.
    ASSERT_NE(GSystem, nullptr);
    EXPECT_EQ(GSystem->GetOuter(), GetTransientPackage());
    EXPECT_TRUE(GSystem->HasAnyFlags(OF_Rooted | OF_Transient));
    EXPECT_EQ(GSystem->PurgeCacheDays, 30);
    EXPECT_EQ(Str(GSystem->SavePath), u"..\\Save");
    EXPECT_EQ(Str(GSystem->CachePath), u"..\\Cache");
    EXPECT_EQ(Str(GSystem->CacheExt), u".uxx");
    EXPECT_EQ(Str(GSystem->LocalizePath), u"..\\Localization");
    // ASSERT stops the test here on a wrong count, because the next check indexes element 1.
    ASSERT_EQ(GSystem->SystemPaths.Num(), 2);
    EXPECT_EQ(Str(GSystem->SystemPaths[1]), u"..\\Textures\\*.utx");
    EXPECT_EQ(Str(GSystem->PathsMapName[0].Map), u"Harbour");
    EXPECT_EQ(Str(GSystem->PathsMapName[3].Directory), u"DepotDir");
    // Slot 1 has no line in the ini file and stays empty; indexed entries keep their slots and are
    // not packed together.
    EXPECT_EQ(Str(GSystem->PathsMapName[1].Map), u"");
    EXPECT_EQ(GSystem->ListOfMaps.Num(), 2);
    EXPECT_EQ(GSystem->NativePlatformValues[0], 0);
    EXPECT_EQ(GSystem->NativePlatformValues[1], 1);
    // Entry 2 stays -1 until LoadMapPaths runs. The map path tests see it become 1 with Platform
    // set to 1, and 0 without.
    EXPECT_EQ(GSystem->NativePlatformValues[2], -1);
    EXPECT_EQ(GSystem->NativePlatformValues[3], -1);

    // The hooks the core reads through.
    ASSERT_NE(GLocalizePathHook, nullptr);
    EXPECT_EQ(Str(GLocalizePathHook()), u"..\\Localization");
    ASSERT_NE(GSettingsPlatformHook, nullptr);
    EXPECT_EQ(GSettingsPlatformHook(), 0);
    ASSERT_NE(GFindObjectByPath, nullptr);
    EXPECT_EQ(GFindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Core.System"), SystemClass);

    // Platform detection on the manual clock: 1 ms per reading, 1 cycle per ns.
    EXPECT_DOUBLE_EQ(GCycleSeconds, 1e-9);
    // One cycle per nanosecond is 1e9 cycles per second, hence 1000 MHz here and 1e-9 seconds per
    // cycle above.
    EXPECT_NE(Str(GCpuDescription).find(u" @ 1000 MHz with "), std::u16string::npos);
    EXPECT_GT(GSystemPageSize, 0u);
    EXPECT_GT(GProcessorCount, 0);
}

TEST_F(CoreStartupTest, IniSwitchesNameTheTwoFiles)
{
    Write("Live.ini", "[Engine.Engine]\r\nLanguage=deu\r\n[Core.System]\r\nSavePath=LiveSave\r\n");
    // A decoy: if INI= were ignored, SavePath would read "DefaultSave" and the language would not
    // be "deu".
    Write("Default.ini", "[Core.System]\r\nSavePath=DefaultSave\r\n");
    Write("Player.ini", "[Player]\r\nName=Ann\r\n");
    Start(u"Game.exe INI=Live.ini USERINI=Player.ini");
    EXPECT_EQ(Str(GetSystemIniName()), u"Live.ini");
    EXPECT_EQ(Str(GetUserIniName()), u"Player.ini");
    EXPECT_EQ(Str(GSystem->SavePath), u"LiveSave");
    // Name stands only in Player.ini, so reading it under "User" proves that USERINI= chose the
    // file.
    EXPECT_EQ(Str(GSettingsStore->ReadText(u"Player", u"Name", u"User")), u"Ann");
    EXPECT_EQ(Str(LanguageExtension), u"deu");
    EXPECT_EQ(GLanguageNumber, 3);
}

TEST_F(CoreStartupTest, IniSwitchFollowedByABlankGivesAnEmptyName)
{
    // The blank ends the value at once. The name becomes empty: it neither falls back to
    // Default.ini nor swallows the next switch.
    Start(u"Game.exe INI= USERINI=Player.ini");
    EXPECT_EQ(Str(GetSystemIniName()), u"");
    EXPECT_EQ(Str(GetUserIniName()), u"Player.ini");
}

TEST_F(CoreStartupTest, LanguageCodes)
{
    struct FCase
    {
        const char* Ini; // null: no system file
        const char16_t* Language;
        int32_t Number;
    };
    // Codes match without regard to case, but the extension keeps the file's spelling: "FRA" stays
    // "FRA" with number 2. An unknown code, "int" and a missing file all end as "eng" with number
    // 0.
    const FCase Cases[] = {
        {"[Engine.Engine]\r\nLanguage=FRA\r\n", u"FRA", 2}, {"[Engine.Engine]\r\nLanguage=ita\r\n", u"ita", 4},
        {"[Engine.Engine]\r\nLanguage=esp\r\n", u"esp", 1}, {"[Engine.Engine]\r\nLanguage=xyz\r\n", u"eng", 0},
        {"[Engine.Engine]\r\nLanguage=int\r\n", u"eng", 0}, {nullptr, u"eng", 0},
    };
    for (const FCase& Case : Cases)
    {
        // Removes the file of the previous case; otherwise the null case would still find a
        // language.
        std::filesystem::remove(SystemFolder() / "Default.ini");
        if (Case.Ini)
            Write("Default.ini", Case.Ini);
        Start();
        EXPECT_EQ(Str(LanguageExtension), Str(Case.Language)) << (Case.Ini ? Case.Ini : "no file");
        EXPECT_EQ(GLanguageNumber, Case.Number);
        Stop();
        // Shut-down puts back "int", a value no case here has while running, so the reset is
        // visible.
        EXPECT_EQ(Str(LanguageExtension), u"int");
    }
}

TEST_F(CoreStartupTest, ConfigAndLanguageAreSetUpOnce)
{
    Write("Default.ini", "[Engine.Engine]\r\nLanguage=deu\r\n");
    Start();
    FSettingsStore* Store = GSettingsStore;
    // The file now says "ita", so a second read would show up as a changed extension and number 4.
    Write("Default.ini", "[Engine.Engine]\r\nLanguage=ita\r\n");
    InitConfigAndLanguage();
    EXPECT_EQ(GSettingsStore, Store);
    EXPECT_EQ(Str(LanguageExtension), u"deu");
    EXPECT_EQ(GLanguageNumber, 3);
}

TEST_F(CoreStartupTest, MapPathsCompleteTheSearchPaths)
{
    Write("Default.ini", SystemIni);
    // The lists in this file replace those of Default.ini instead of extending them: its single
    // SystemPaths line takes the place of two.
    Write("../Packages/MapPaths.ini", "[Core.System]\r\n"
                                      "SystemPaths=../System/*.u\r\n"
                                      "CommonPaths=../Content/_Common/*.ukx\r\n"
                                      "CommonPaths=../Content/Maps/*.map\r\n"
                                      "CommonPaths=../Other/_Common/*.usx\r\n");
    Start();
    // Must be set before LoadMapPaths, which adds the "PC" variants for platform 1.
    GSystem->Platform = 1;
    LoadMapPaths(GSystem);
    EXPECT_EQ(GSystem->NativePlatformValues[2], 1);
    EXPECT_EQ(GSystem->PurgeCacheDays, 30); // not in MapPaths.ini: unchanged

    ASSERT_EQ(GSystem->SystemPaths.Num(), 2);
    EXPECT_EQ(Str(GSystem->SystemPaths[0]), u"../System/*.u");
    EXPECT_EQ(Str(GSystem->SystemPaths[1]), u"../System/PC/*.u");
    // The "PC" variants of the paths with a platform path, then every path
    // with "/Maps/" removed (the variant of the maps path no longer has it).
    ASSERT_EQ(GSystem->CommonPaths.Num(), 4);
    EXPECT_EQ(Str(GSystem->CommonPaths[0]), u"../Content/_Common/*.ukx");
    EXPECT_EQ(Str(GSystem->CommonPaths[1]), u"../Other/_Common/*.usx");
    EXPECT_EQ(Str(GSystem->CommonPaths[2]), u"../Content/PC_Common/*.ukx");
    EXPECT_EQ(Str(GSystem->CommonPaths[3]), u"../Content/PCMaps/*.map");

    // "DEPOT" finds the "Depot" entry in slot 3 regardless of case. Each common path with
    // "_Common" yields a map path with "DepotDir" in its place; the "PCMaps" path has none and
    // yields nothing, so four paths give three.
    SelectMapPaths(u"DEPOT", GSystem);
    ASSERT_EQ(GSystem->MapPaths.Num(), 3);
    EXPECT_EQ(Str(GSystem->MapPaths[0]), u"../Content/DepotDir/*.ukx");
    EXPECT_EQ(Str(GSystem->MapPaths[1]), u"../Other/DepotDir/*.usx");
    EXPECT_EQ(Str(GSystem->MapPaths[2]), u"../Content/PCDepotDir/*.ukx");
    // A map that is not listed leaves the map paths as they are.
    SelectMapPaths(u"Nowhere", GSystem);
    EXPECT_EQ(GSystem->MapPaths.Num(), 3);
    ClearMapPaths(GSystem);
    EXPECT_EQ(GSystem->MapPaths.Num(), 0);
}

TEST_F(CoreStartupTest, WithoutPlatformOneNoVariantsAreAdded)
{
    Write("Default.ini", SystemIni);
    Start();
    LoadMapPaths(GSystem); // no MapPaths.ini: the configuration stays
    EXPECT_EQ(GSystem->SystemPaths.Num(), 2);
    // The "/Maps/" path is removed even without a MapPaths.ini, so two entries become one.
    ASSERT_EQ(GSystem->CommonPaths.Num(), 1);
    EXPECT_EQ(Str(GSystem->CommonPaths[0]), u"../Content/_Common/*.ukx");
    EXPECT_EQ(GSystem->NativePlatformValues[2], 0);
}

TEST_F(CoreStartupTest, ShutDownWritesBackAndLeavesNothingBehind)
{
    Write("Default.ini", "[Core.System]\r\nSavePath=Old\r\n");
    Start();
    GSettingsStore->WriteText(u"Core.System", u"SavePath", u"New");
    // Forces a chunk into existence, so that the null checks after the release prove something.
    GMemoryStack.AllocateAligned(100, 1, 8);
    EXPECT_NE(GMemoryStack.GetTopChunk(), nullptr);
    RefreshPublicRegistry(1);

    ReleaseMemoryAndObjects();
    EXPECT_EQ(GSystem, nullptr);
    EXPECT_FALSE(IsObjectSystemStarted());
    EXPECT_EQ(GMemoryStack.GetTopChunk(), nullptr);
    EXPECT_EQ(GMemoryStack.GetSpareChunks(), nullptr);
    EXPECT_EQ(GetPublicObjectRecords().Num(), 0);
    // The settings store outlives the objects and goes only with StopCoreServices.
    EXPECT_NE(GSettingsStore, nullptr);

    StopCoreServices();
    // Both steps were run by hand instead of through Stop, so the fixture's flag is cleared by
    // hand too.
    Started = false;
    EXPECT_EQ(GSettingsStore, nullptr);
    EXPECT_FALSE(NamesInitialized());
    EXPECT_FALSE(IsLogEventSuppressed(NAME_DevNetTraffic));
    EXPECT_FALSE(GProcessRunning);
    EXPECT_EQ(GLocalizePathHook, nullptr);
    EXPECT_EQ(GSettingsPlatformHook, nullptr);
    EXPECT_EQ(GFindObjectByPath, nullptr);
    // The changed value reaches the file, and the store writes a blank line after the section that
    // the original did not have.
    EXPECT_EQ(Read("Default.ini"), "[Core.System]\r\nSavePath=New\r\n\r\n");
}

TEST_F(CoreStartupTest, StartsAgainAfterAFullShutDown)
{
    Write("Default.ini", SystemIni);
    Start();
    Stop();
    Start();
    ASSERT_NE(GSystem, nullptr);
    // Still two, not four: neither the first run's array nor the file left by its shut-down
    // doubles the list.
    EXPECT_EQ(GSystem->SystemPaths.Num(), 2);
    EXPECT_EQ(Str(LanguageExtension), u"fra");
}

TEST_F(CoreStartupTest, TheSystemObjectIsForgottenWhenItIsDestroyed)
{
    Start();
    ASSERT_NE(GSystem, nullptr);
    ShutdownObjectSystem(); // not through ReleaseMemoryAndObjects
    EXPECT_EQ(GSystem, nullptr);
    // Stopping only the object system leaves the hooks installed, so they must answer without a
    // System object: null for the path and -1 for the platform. The full shut-down clears the
    // hooks themselves.
    EXPECT_EQ(GLocalizePathHook(), nullptr);
    EXPECT_EQ(GSettingsPlatformHook(), -1);
}
