// The launcher's settings steps on an in-memory settings store: first-run
// detail levels and resolution switches.

#include "Launch/Launcher.h"
#include "core/FileService.h"
#include "core/SettingsStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// Swaps the global GSettingsStore for a new store before each test and puts the old pointer back
// afterwards, so the launcher's functions write where Read can see it and leave no settings
// behind. A test may call TearDown and then SetUp in its own body to start over with a new store;
// the framework's closing TearDown then deletes the last one.
class LauncherSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = GSettingsStore;
        GSettingsStore = CreateSettingsStore();
        GSettingsStore->Startup(u"FirstRunTestSystem.ini", u"FirstRunTestUser.ini");
        GSettingsStore->ParseFileText(u"System", true, FString(u""));
        GSettingsStore->ParseFileText(u"User", true, FString(u""));
    }
    void TearDown() override
    {
        // Nothing of this store is written to disk.
        FFileService* SavedService = GFileService;
        // The store is deleted while there is no file service for it to reach, and the service is
        // put back at once for the tests that follow.
        GFileService = nullptr;
        delete GSettingsStore;
        GFileService = SavedService;
        GSettingsStore = Saved;
    }

    // Turns the null pointer of an absent key into a marker text, so a test can tell a key that
    // was not written from one that has a value.
    static std::u16string Read(const char16_t* Section, const char16_t* Key, const char16_t* File = nullptr)
    {
        const char16_t* Value = GSettingsStore->ReadText(Section, Key, File);
        return Value ? Value : u"<missing>";
    }

    // The store that was current before SetUp; not owned here, just put back.
    FSettingsStore* Saved = nullptr;
};

} // namespace

TEST_F(LauncherSettings, TextureRowsFromVideoAndPhysicalMemory)
{
    struct FCase
    {
        uint32_t VideoMB;
        uint32_t PhysicalMB;
        const char16_t* Interface;
        const char16_t* PlayerSkin;
        const char16_t* RenderMap;
        const char16_t* SuperHigh;
    };
    const uint32_t Unknown = FFirstRunFacts::UnknownVideoMemory;
    // The rows sit on both sides of the limits: 64 MB of video memory gives the lowest row, 65 and
    // 128 MB give Higher, 129 MB gives UltraHigh. With 256 MB of video but 128 MB of physical
    // memory the result drops to Normal, Lower, Normal, so physical memory caps what the adapter
    // could take.
    const FCase Cases[] = {
        {64, 512, u"Normal", u"Lower", u"Lower", u"False"},
        {65, 512, u"Higher", u"Higher", u"Higher", u"<missing>"},
        {128, 512, u"Higher", u"Higher", u"Higher", u"<missing>"},
        {129, 512, u"UltraHigh", u"UltraHigh", u"UltraHigh", u"<missing>"},
        {256, 128, u"Normal", u"Lower", u"Normal", u"<missing>"},
        // No display adapter to ask: the best row the memory allows.
        {Unknown, 4096, u"UltraHigh", u"UltraHigh", u"UltraHigh", u"<missing>"},
        {Unknown, 96, u"Normal", u"Lower", u"Normal", u"<missing>"},
    };
    for (const FCase& Case : Cases)
    {
        // Each row needs a new store: the False that the 64 MB row writes for
        // SuperHighDetailActors would otherwise still be read in the 65 MB row, which expects no
        // such key.
        TearDown();
        SetUp();
        FFirstRunFacts Facts;
        // Fast enough that PhysicsDetailLevel stays unwritten in every row, which leaves memory as
        // the one thing that varies.
        Facts.CpuMHz = 2000.0f;
        Facts.VideoMB = Case.VideoMB;
        Facts.PhysicalMB = Case.PhysicalMB;
        DetectFirstRunDetail(Facts);
        SCOPED_TRACE(Case.VideoMB);
        EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"TextureDetailInterface"), Case.Interface);
        EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"TextureDetailPlayerSkin"), Case.PlayerSkin);
        EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"TextureDetailRenderMap"), Case.RenderMap);
        EXPECT_EQ(Read(u"D3DDrv.D3DRenderDevice", u"SuperHighDetailActors"), Case.SuperHigh);
        EXPECT_EQ(Read(u"Engine.LevelInfo", u"PhysicsDetailLevel"), u"<missing>");
    }
}

TEST_F(LauncherSettings, SlowMachinesAndAdapters)
{
    FFirstRunFacts Slow;
    Slow.CpuMHz = 650.0f;
    Slow.PhysicalMB = 64;
    Slow.VendorId = 0x121A;
    DetectFirstRunDetail(Slow);
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"Coronas"), u"False");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"NoFractalAnim"), u"True");
    EXPECT_EQ(Read(u"OstrelGame.OstrelPawn", u"bPlayerShadows", u"User"), u"False");
    // The same key read with no file named is not found: the value went to the User file, so a
    // reader has to name that file.
    EXPECT_EQ(Read(u"OstrelGame.OstrelPawn", u"bPlayerShadows"), u"<missing>");
    EXPECT_EQ(Read(u"Engine.LevelInfo", u"PhysicsDetailLevel"), u"PDL_Low");
    EXPECT_EQ(Read(u"D3DDrv.D3DRenderDevice", u"HighDetailActors"), u"False");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullScreenViewportX"), u"640");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"Projectors"), u"False");
    EXPECT_EQ(Read(u"UNIAudio.UNIAudioSubsystem", u"LowQualitySound"), u"True");
    EXPECT_EQ(Read(u"Engine.LevelInfo", u"bLowSoundDetail"), u"True");

    TearDown();
    SetUp();
    FFirstRunFacts Medium;
    Medium.CpuMHz = 999.0f;
    Medium.PhysicalMB = 512;
    Medium.VendorId = 0x10DE;
    Medium.DeviceId = 0x172;
    DetectFirstRunDetail(Medium);
    EXPECT_EQ(Read(u"Engine.LevelInfo", u"PhysicsDetailLevel"), u"PDL_Medium");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"DecoLayers"), u"False");
    EXPECT_EQ(Read(u"Engine.LevelInfo", u"bLowSoundDetail"), u"<missing>");

    TearDown();
    SetUp();
    // The device number is the one fact that differs from the step before, so it alone decides
    // DecoLayers. Without the new store the earlier False would still be read.
    Medium.DeviceId = 0x180; // outside the listed devices
    DetectFirstRunDetail(Medium);
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"DecoLayers"), u"<missing>");
}

TEST_F(LauncherSettings, ResolutionSwitchesInTableOrder)
{
    // A bare 1024x768 with no dash or slash before it is no switch: the call returns false and
    // writes nothing.
    EXPECT_FALSE(ApplyResolutionSwitches(u"Dam.mgx 1024x768 -log"));
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullscreenViewportX"), u"<missing>");

    EXPECT_TRUE(ApplyResolutionSwitches(u"-1024x768 -640x480"));
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullscreenViewportX"), u"1024");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullscreenViewportY"), u"768");
    // The 3dfx rule wrote the same setting under another case of the key.
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullScreenViewportX"), u"1024");

    // The store still holds 1024 by 768 here, so this also shows that a later call replaces both
    // values, and that a slash works like a dash.
    EXPECT_TRUE(ApplyResolutionSwitches(u"/1600x1200 /320x240"));
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullscreenViewportX"), u"1600");
    EXPECT_EQ(Read(u"WinDrv.WindowsClient", u"FullscreenViewportY"), u"1200");
}
