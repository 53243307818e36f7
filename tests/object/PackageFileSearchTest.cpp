// Finding package files along the System object's paths, the package cache,
// and the System object's commands.

#include "StartupTestSupport.h"

#include "core/Guid.h"
#include "core/Localize.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "object/config/SystemObject.h"

#include <chrono>
#include <string>
#include <vector>

namespace
{

// Checks how package names are turned into file paths, how the package cache is searched and
// purged, and how the System object answers commands. The search tests lay out a folder tree with
// its own Default.ini, call Start, and compare the paths that LocatePackageFile gives; the tree
// comes first because the settings in it name the folders to search. The command tests send text
// through Exec and read the collected output, with the relaunch and quit hooks replaced by
// recorders so that the test process goes on.
std::u16string Str(const FString& Text)
{
    return std::u16string(Text.CharsOrEmpty());
}

// Its four words, each written as eight hex digits, form the file name in CacheFile: the third
// word, 1, appears there as 00000001. The two constants must be changed together.
constexpr FGuid CacheGuid{0x01234567, 0x89ABCDEF, 0x00000001, 0xFEDCBA98};
constexpr const char* CacheFile = "../Cache/0123456789ABCDEF00000001FEDCBA98.uxx";

class PackageFileSearch : public CoreStartupTest
{
protected:
    void WriteTree()
    {
        // SystemPaths is given twice to make a list of two folders. PC and SystemPC are not
        // listed, so files there can be reached only through a variant.
        Write("Default.ini", "[Core.System]\r\n"
                             "SystemPaths=..\\System\\*.u\r\n"
                             "SystemPaths=..\\XENON\\*.u\r\n"
                             "CommonPaths=..\\Common\\*.ukx\r\n"
                             "CachePath=..\\Cache\r\n"
                             "CacheExt=.uxx\r\n"
                             "PurgeCacheDays=30\r\n");
        Write("Core.u", "core");
        Write("Engine.u", "engine");
        // A localised copy puts the language and an underscore before the usual extension.
        Write("Engine.fra_u", "moteur");
        Write("Native.dll", "native");
        Write("NoExtension", "plain");
        Write("../Common/Bare", "bare");
        Write("../Common/Tex.ukx", "textures");
        Write("../XENON/Console.u", "console");
        Write("../PC/Console.u", "pc console");
        Write("../SystemPC/Tools.u", "pc tools");
        Write(CacheFile, "cached");
    }

    // Returns a fixed text on failure, so a table of cases can hold hits and misses alike.
    std::u16string Locate(const char16_t* Name, const FGuid* Guid = nullptr)
    {
        FString Path;
        return LocatePackageFile(Name, Guid, Path) ? Str(Path) : u"<not found>";
    }
};

} // namespace

TEST_F(PackageFileSearch, FindsPackagesAlongThePaths)
{
    WriteTree();
    Start();
    struct FCase
    {
        const char16_t* Name;
        const char16_t* Found;
    };
    // The path keeps the spelling that was asked for: CORE gives CORE.u although the file is
    // Core.u. Native.dll does exist in the tree, so its misses show that a DLL is not accepted as
    // a package, whatever the case of its extension.
    const FCase Cases[] = {
        {u"Core", u"..\\System\\Core.u"},
        {u"CORE", u"..\\System\\CORE.u"}, // names match without regard to case
        {u"Tex", u"..\\Common\\Tex.ukx"},
        {u"Console", u"..\\XENON\\Console.u"},
        {u"Bare", u"..\\Common\\Bare"},   // the name alone in a folder
        {u"NoExtension", u"NoExtension"}, // the working folder is the system folder
        {u"Core.u", u"Core.u"},           // a file of exactly that name
        {u"Native.dll", u"<not found>"},
        {u"Native.DLL", u"<not found>"},
        {u"Native", u"<not found>"},
        {u"Missing", u"<not found>"},
        {u"", u"<not found>"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Locate(Case.Name), std::u16string(Case.Found)) << std::u16string(Case.Name).size();

    // The buffer form: a path that does not fit counts as not found.
    char16_t Buffer[256];
    EXPECT_EQ(LocatePackageFile(u"Core", nullptr, Buffer, 256), 1);
    EXPECT_EQ(std::u16string(Buffer), u"..\\System\\Core.u");
    // The path has 16 characters and needs 17 with its terminator, so a buffer of 8 is too small.
    EXPECT_EQ(LocatePackageFile(u"Core", nullptr, Buffer, 8), 0);
    // The buffer is emptied on failure; otherwise the path from the call before would still stand
    // in it.
    EXPECT_EQ(Buffer[0], 0);
}

TEST_F(PackageFileSearch, LocalisedPackagesComeFirst)
{
    WriteTree();
    Start();
    EXPECT_EQ(Locate(u"Engine"), u"..\\System\\Engine.u"); // "eng": no such file
    UObject::SwitchLanguage(u"fra", 2);
    EXPECT_EQ(Locate(u"Engine"), u"..\\System\\Engine.fra_u");
    // Core has no French copy, so the search falls back to the plain extension.
    EXPECT_EQ(Locate(u"Core"), u"..\\System\\Core.u");
    UObject::SwitchLanguage(u"int", 0);
    EXPECT_EQ(Locate(u"Engine"), u"..\\System\\Engine.u");
}

TEST_F(PackageFileSearch, VariantsRewriteTheFolders)
{
    WriteTree();
    Start();
    // With this value XENON is the platform's own word, which the Console[XENON] case depends on.
    GSystem->Platform = 1;
    // Folders with "XENON" get the variant in its place; the others get it
    // added before their final backslash.
    EXPECT_EQ(Locate(u"Console[PC]"), u"..\\PC\\Console.u");
    EXPECT_EQ(Locate(u"Tools[PC]"), u"..\\SystemPC\\Tools.u");
    // No rewritten folder holds a Core.u, and the plain folders are not tried in their place.
    EXPECT_EQ(Locate(u"Core[PC]"), u"<not found>");
    // The platform's own word is no variant.
    EXPECT_EQ(Locate(u"Console[XENON]"), u"..\\XENON\\Console.u");
    // Empty brackets count as no variant.
    EXPECT_EQ(Locate(u"Core[]"), u"..\\System\\Core.u");
}

TEST_F(PackageFileSearch, CachedPackagesAreFoundByTheirGuidOnly)
{
    WriteTree();
    Start();
    EXPECT_EQ(Locate(u"Remote"), u"<not found>");
    const int32_t Opened = Files.OpenedForWriting;
    // The file name comes from the GUID alone; "Remote" appears nowhere in the path.
    EXPECT_EQ(Locate(u"Remote", &CacheGuid), u"..\\Cache\\0123456789ABCDEF00000001FEDCBA98.uxx");
    // Opened for appending and closed: the file counts as used.
    EXPECT_EQ(Files.OpenedForWriting, Opened + 1);
    // The contents must be unchanged, as opening for writing without appending would have emptied
    // the file.
    EXPECT_EQ(Read(CacheFile), "cached");
    // A GUID does not hide packages found along the paths.
    EXPECT_EQ(Locate(u"Core", &CacheGuid), u"..\\System\\Core.u");
}

TEST_F(PackageFileSearch, PurgeRemovesTemporaryAndExpiredCacheFiles)
{
    WriteTree();
    Write("../Cache/a.tmp", "t");
    Write("../Cache/old.uxx", "o");
    Write("../Cache/new.uxx", "n");
    Write("../Cache/old.dat", "d");
    const auto Now = std::chrono::file_clock::now();
    // File times are set relative to the real clock, so the ages hold on whatever day the test
    // runs.
    std::filesystem::last_write_time(SystemFolder() / "../Cache/old.uxx", Now - std::chrono::hours(24 * 40));
    std::filesystem::last_write_time(SystemFolder() / "../Cache/old.dat", Now - std::chrono::hours(24 * 40));
    // 53 hours is two days and five hours, which must count as 2: ages are rounded down to whole
    // days.
    std::filesystem::last_write_time(SystemFolder() / "../Cache/new.uxx", Now - std::chrono::hours(24 * 2 + 5));
    // The test clock is moved to the real time, in nanoseconds since the epoch, because ages are
    // measured against the file times set above.
    Clock.SetWall(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    Start();
    EXPECT_EQ(GetFileAgeInDays(u"..\\Cache\\new.uxx"), 2);
    EXPECT_EQ(GetFileAgeInDays(u"..\\Cache\\old.uxx"), 40);
    // A file that does not exist has age 0, so it never looks expired.
    EXPECT_EQ(GetFileAgeInDays(u"..\\Cache\\none.uxx"), 0);

    // Zero days turns expiry off: the file aged 40 days stays, while temporary files are removed
    // all the same.
    GSystem->PurgeCacheDays = 0;
    PurgeCacheFiles();
    EXPECT_FALSE(Exists("../Cache/a.tmp"));
    EXPECT_TRUE(Exists("../Cache/old.uxx"));

    GSystem->PurgeCacheDays = 30;
    PurgeCacheFiles();
    EXPECT_FALSE(Exists("../Cache/old.uxx"));
    EXPECT_TRUE(Exists("../Cache/new.uxx"));
    // As old as old.uxx, but kept, because its extension is not the CacheExt of the settings.
    EXPECT_TRUE(Exists("../Cache/old.dat"));
    EXPECT_TRUE(Exists(CacheFile));
}

// ---------------------------------------------------------------------------
// Commands.

namespace
{

struct FRelaunch
{
    std::u16string Parameters;
    std::u16string Folder;
    int32_t Count = 0;
};
// A global, because the hook is a plain function pointer and cannot carry a pointer to the test.
FRelaunch GRelaunched;

bool RecordRelaunch(const char16_t* Parameters, const char16_t* Folder)
{
    // The texts are copied into strings, so they can be read after the caller's buffers are gone.
    GRelaunched.Parameters = Parameters;
    GRelaunched.Folder = Folder;
    ++GRelaunched.Count;
    return true;
}

int32_t GQuitPosts = 0;

class SystemCommands : public CoreStartupTest
{
protected:
    void SetUp() override
    {
        CoreStartupTest::SetUp();
        // Globals outlive the fixture, so counts from an earlier test must be cleared here.
        GRelaunched = FRelaunch();
        GQuitPosts = 0;
        PreviousRelaunch = GRelaunchProgram;
        GRelaunchProgram = &RecordRelaunch;
        GPostQuitMessage = [] { ++GQuitPosts; };
    }
    void TearDown() override
    {
        // The hooks are put back before the base class tears down, so nothing later calls a
        // recorder of this test.
        GRelaunchProgram = PreviousRelaunch;
        GPostQuitMessage = nullptr;
        CoreStartupTest::TearDown();
    }

    int32_t Exec(const char16_t* Command)
    {
        // Empties the output first, so the text a test reads belongs to this command alone.
        Output.Collected.Empty();
        return GSystem->ExecPlatformCommand(Command, Output);
    }

    FStringLogOutput Output;
    FRelaunchHook PreviousRelaunch = nullptr;
};

} // namespace

TEST_F(SystemCommands, ExitQuitAndRelaunchRequestExit)
{
    Start();
    EXPECT_EQ(Exec(u"EXIT"), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    EXPECT_EQ(GQuitPosts, 1);
    // Cleared between commands; otherwise the next check would pass on the flag left by the last
    // one.
    RequestingExit.store(0);
    // Leading spaces are skipped and words after the command do not matter.
    EXPECT_EQ(Exec(u"  quit now"), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    RequestingExit.store(0);
    EXPECT_EQ(Exec(u"EXITS"), 0); // a longer word is another command
    EXPECT_EQ(RequestingExit.load(), 0);

    // Set in the store only. RELAUNCH has to write it out, which the check of Default.ini below
    // shows.
    GSettingsStore->WriteText(u"Core.System", u"SavePath", u"Saved");
    EXPECT_EQ(Exec(u"RELAUNCH -server Map.map"), 1);
    EXPECT_EQ(GRelaunched.Count, 1);
    EXPECT_EQ(GRelaunched.Parameters, u"-server Map.map");
    EXPECT_EQ(GRelaunched.Folder, std::u16string(GetExecutableFolder()));
    EXPECT_EQ(RequestingExit.load(), 1);
    EXPECT_EQ(Read("Default.ini"), "[Core.System]\r\nSavePath=Saved\r\n\r\n");
}

TEST_F(SystemCommands, DebugAndInformationCommands)
{
    Start();
    // Accepted without any text, and the test carries on after it, as it does after GPF and
    // EATMEM, which only print a line here.
    EXPECT_EQ(Exec(u"DEBUG CRASH"), 1);
    EXPECT_EQ(Str(Output.Collected), u"");
    EXPECT_EQ(Exec(u"DEBUG GPF"), 1);
    EXPECT_EQ(Str(Output.Collected), u"Ostrel crashing with voluntary GPF");
    EXPECT_EQ(Exec(u"DEBUG EATMEM"), 1);
    EXPECT_EQ(Str(Output.Collected), u"Eating up all available memory");
    EXPECT_EQ(Exec(u"DEBUG SOMETHING"), 0);
    EXPECT_EQ(Exec(u"DEBUG"), 0);
    EXPECT_EQ(Exec(u"NOSUCHCOMMAND"), 0);

    EXPECT_EQ(Exec(u"MEMSTAT"), 1);
    const std::u16string Memory = Str(Output.Collected);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with these words. The figures differ between machines and are not compared.
    EXPECT_EQ(Memory.rfind(u"Memory available: Phys=", 0), 0u);
    EXPECT_NE(Memory.find(u"K Pagef="), std::u16string::npos);
    EXPECT_NE(Memory.find(u"K Virt="), std::u16string::npos);
    EXPECT_NE(Memory.find(u"Memory load = "), std::u16string::npos);
    EXPECT_EQ(Memory.back(), u'%');

    EXPECT_EQ(Exec(u"CONFIGHASH"), 1);
    EXPECT_NE(Str(Output.Collected).find(u"Files map:"), std::u16string::npos);
}

TEST_F(SystemCommands, DirListsFoldersThenFilesInOrder)
{
    Write("List/beta.txt", "");
    Write("List/Alpha.txt", "");
    Write("List/zeta/x", "");
    Write("List/Gamma/x", "");
    Start();
    std::vector<std::u16string> Lines;
    // Keeps each line as its own entry, so the order and the splitting of the output can be
    // compared.
    struct FLines final : public FLogOutput
    {
        std::vector<std::u16string>* Out;
        void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Out->push_back(Text); }
        void WriteEvent(const char16_t* Text, FName) override { Out->push_back(Text); }
    } Device;
    Device.Out = &Lines;
    EXPECT_EQ(GSystem->ExecPlatformCommand(u"DIR List\\*", Device), 1);
    // Folders come first, in brackets, so [zeta] stands before Alpha.txt. The files named x inside
    // the folders are not listed.
    EXPECT_EQ(Lines, (std::vector<std::u16string>{u"[Gamma]", u"[zeta]", u"Alpha.txt", u"beta.txt"}));
}
