// The core start-up over the launcher's real file service, as the program
// runs it: ini files and MapPaths.ini on disk, the System object configured
// from them, a package found along its paths, and a shut-down that writes the
// changed settings back.

#include "FileTestSupport.h"
#include "ForwardingFileService.h"

#include "Launch/WindowsFileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/Clock.h"

#include <filesystem>

namespace
{

// The real service, with the program's folder placed in the test's tree.
class FRelocatedFileService final : public FForwardingFileService
{
public:
    explicit FRelocatedFileService(std::u16string InProgramFolder) : ProgramFolder(std::move(InProgramFolder)) {}

    // Start-up makes this the working folder, so relative paths in the ini files, such as
    // ..\Content, resolve inside the test's tree.
    FString GetProgramFolder() override { return FString(ProgramFolder.c_str()); }

private:
    std::u16string ProgramFolder;
};

class CoreStartupOnFileService : public TempFolderTest
{
protected:
    // The test changes the process's working folder and installs its own file service, so the old
    // values are kept here for TearDown.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        PreviousFolder = std::filesystem::current_path();
        PreviousService = GFileService;
        Clock.SetAutoAdvance(1'000'000);
        plat::SetClock(&Clock);
    }
    // The globals are reset while the members they may point to (Clock, Log, Errors, Feedback)
    // still exist, and the old working folder returns before the base tear-down runs.
    void TearDown() override
    {
        plat::ResetClock();
        ResetPlatformDescription();
        ResetGlobalOutputs();
        GFileService = PreviousService;
        std::filesystem::current_path(PreviousFolder);
        TempFolderTest::TearDown();
    }

    std::filesystem::path PreviousFolder;
    FFileService* PreviousService = nullptr;
    plat::ManualClock Clock;
    FNullFeedback Feedback;
    FNullErrorOutput Errors;
    FStringLogOutput Log;
};

} // namespace

TEST_F(CoreStartupOnFileService, RunsTheProgramsStartUpAndShutDown)
{
    WriteFile("Game/System/Default.ini", "[Engine.Engine]\r\nLanguage=deu\r\n"
                                         "[Core.System]\r\nSavePath=..\\Save\r\nSystemPaths=..\\System\\*.u\r\n");
    WriteFile("Game/Packages/MapPaths.ini", "[Core.System]\r\nCommonPaths=..\\Content\\*.ukx\r\n");
    WriteFile("Game/Content/Textures.ukx", "tex");
    FRelocatedFileService Files(P(u"Game\\System"));

    // Names are process-wide, so an earlier test may have registered them already.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterCorePackage();
    StartCoreServices(&Files, u"\"Game.exe\" -log", GAllocator, &Log, &Errors, &Feedback);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(S("Game/System")));
    ASSERT_NE(GSystem, nullptr);
    LoadMapPaths(GSystem);
    EXPECT_EQ(std::u16string(*GSystem->SavePath), u"..\\Save");
    // Default.ini sets no CommonPaths, so this one entry shows that MapPaths.ini was read.
    ASSERT_EQ(GSystem->CommonPaths.Num(), 1);
    FString Found;
    // The name is given without its extension and matched without regard to case: textures finds
    // Textures.ukx through ..\Content\*.ukx. The answer puts the name as asked in place of the
    // star, hence its lower-case t.
    ASSERT_EQ(LocatePackageFile(u"textures", nullptr, Found), 1);
    EXPECT_EQ(std::u16string(*Found), u"..\\Content\\textures.ukx");
    GSettingsStore->WriteText(u"Core.System", u"SavePath", u"..\\Saves");

    ReleaseMemoryAndObjects();
    StopCoreServices();
    EXPECT_EQ(GSettingsStore, nullptr);
    EXPECT_FALSE(IsObjectSystemStarted());
    // The written file keeps the order of the keys and has an empty line after each section, which
    // the starting text lacked. CommonPaths stays out of it, since it came from the other ini
    // file.
    EXPECT_EQ(ReadText("Game/System/Default.ini"),
              "[Engine.Engine]\r\nLanguage=deu\r\n\r\n"
              "[Core.System]\r\nSavePath=..\\Saves\r\nSystemPaths=..\\System\\*.u\r\n\r\n");
}
