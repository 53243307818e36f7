/*
 * Covers the options file, the loading of the debugging library it can ask for, and small helpers
 * for wave formats, device errors and angles. The options tests point the software directory at a
 * temporary folder, write or read RIVO.INI there and compare both the returned values and the text
 * left in the file. The capability tests need no folder: they replace the wave-out query with
 * lambdas or compare tables of inputs and results. Options state, library loader and wave-out
 * query are all engine-wide, so whoever replaces one has to put it back.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndOptions.h"

#include "platform/dsound8/DSound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

// The options file lives in the software directory: a folder of the test's.
class SndOptionsFile : public testing::Test
{
protected:
    void SetUp() override { SND_fn_vSetSoftDirectory(Folder.Path().string().c_str()); }
    // All three settings outlive the fixture. The software directory in particular would otherwise
    // go on naming a folder that belonged to a finished test.
    void TearDown() override
    {
        SndResetOptionsState();
        SND_fn_vSetSoftDirectory("");
        SndSetDebugLibraryLoader(nullptr, nullptr);
    }

    SndTest::FTempFolder Folder;
};

std::string LoadedPath;
void* LoadFake(const char* Path)
{
    LoadedPath = Path;
    // The address of a static gives a handle that is not null and stays valid, without any library
    // being loaded.
    static int Module;
    return &Module;
}
int Unloads = 0;
void UnloadFake(void*)
{
    ++Unloads;
}

} // namespace

TEST_F(SndOptionsFile, ValuesRoundTripAndEveryOtherLineIsKept)
{
    // Mixed on purpose: a comment, blanks around a value, an empty line and an unknown key. All of
    // them must survive when another key is rewritten.
    Folder.Write("rivo.ini", std::string("; the machine's sound options\r\n"
                                         "[Options]\r\n"
                                         "SUPERVISATER_ON_OFF=OFF\r\n"
                                         "ToolsPath = C:\\Tools\\ \r\n"
                                         "\r\n"
                                         "[Renderer options]\r\n"
                                         "Output frequency=22050\r\n"
                                         "Unknown Key=kept\r\n"));
    char Value[64];
    EXPECT_TRUE(SND_fn_bGetOptions("renderer OPTIONS", "output FREQUENCY", Value, sizeof(Value)));
    EXPECT_STREQ(Value, "22050");
    EXPECT_TRUE(SND_fn_bGetOptions("Options", "ToolsPath", Value, sizeof(Value)));
    // Blanks around the value are trimmed on reading, while the line in the file keeps them, as
    // checked further down.
    EXPECT_STREQ(Value, "C:\\Tools\\");
    EXPECT_FALSE(SND_fn_bGetOptions("Options", "Missing", Value, sizeof(Value)));
    // A missing key still fills the buffer, with the word None, so the return value is what tells
    // a caller that nothing was found.
    EXPECT_STREQ(Value, "None");
    char Small[4];
    EXPECT_TRUE(SND_fn_bGetOptions("Renderer options", "Output frequency", Small, sizeof(Small)));
    EXPECT_STREQ(Small, "220"); // cut to the buffer

    // The section is found whatever its case and the line is replaced where it stands, before
    // Unknown Key, with the key spelled as the caller gave it. The next call names a section the
    // file lacks, which is then added.
    SND_fn_vSetOptions("Renderer Options", "OUTPUT FREQUENCY", "48000");
    SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "32");
    EXPECT_TRUE(SND_fn_bGetOptions("Renderer options", "Output frequency", Value, sizeof(Value)));
    EXPECT_STREQ(Value, "48000");
    const std::string Text = Folder.Read("rivo.ini");
    EXPECT_NE(Text.find("; the machine's sound options\r\n"), std::string::npos);
    EXPECT_NE(Text.find("ToolsPath = C:\\Tools\\ \r\n"), std::string::npos);
    EXPECT_NE(Text.find("OUTPUT FREQUENCY=48000\r\nUnknown Key=kept\r\n"), std::string::npos);
    EXPECT_NE(Text.find("[Sound Manager Options]\r\nNB_AUDIBLE_VOICES=32\r\n"), std::string::npos);
    EXPECT_EQ(Text.find("22050"), std::string::npos);

    // "none" in any case stands for a missing value.
    SND_fn_vSetOptions("Options", "Empty", "nOnE");
    EXPECT_FALSE(SND_fn_bGetOptions("Options", "Empty", Value, sizeof(Value)));
}

TEST_F(SndOptionsFile, MissingNumbersTakeTheirDefaultAndWriteItBack)
{
    // No options file exists yet. Reading a number creates it, adds the section and writes the
    // default, so this getter changes the disk. Once a value is stored, as 12 is below, the
    // default passed in no longer counts.
    EXPECT_EQ(SndGetOptionNumber("Sound Manager Options", "NB_AUDIBLE_VOICES", 20), 20);
    EXPECT_EQ(SndGetOptionNumber("Renderer DS3D Options", "DS3D_CACHE_SIZE", 2097152), 2097152);
    const std::string Text = Folder.Read("RIVO.INI");
    EXPECT_NE(Text.find("[Sound Manager Options]\r\nNB_AUDIBLE_VOICES=20\r\n"), std::string::npos);
    EXPECT_NE(Text.find("[Renderer DS3D Options]\r\nDS3D_CACHE_SIZE=2097152\r\n"), std::string::npos);
    SND_fn_vSetOptions("Sound Manager Options", "NB_AUDIBLE_VOICES", "12");
    EXPECT_EQ(SndGetOptionNumber("Sound Manager Options", "NB_AUDIBLE_VOICES", 20), 12);
}

TEST_F(SndOptionsFile, AFileThatCannotBeWrittenIsReportedAndLeftAlone)
{
    const std::string Path = Folder.Write("RIVO.INI", std::string("[Options]\r\nA=1\r\n"));
    // Removing the owner's write permission makes the file readable but not writable, so the
    // setter can parse it and fails when it stores the change.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    SndTest::FReportRecorder Reports;
    SND_fn_vSetOptions("Options", "A", "2");
    EXPECT_TRUE(Reports.Has(8, "Cannot change options in RIVO.INI (check if file has write access)."));
    EXPECT_EQ(Folder.Read("RIVO.INI"), "[Options]\r\nA=1\r\n");
}

TEST_F(SndOptionsFile, TheSupervisorSwitchAsksForTheDebuggingLibrary)
{
    SndTest::FReportRecorder Reports;
    // These globals are shared by the fakes, so they are reset before anything is loaded.
    LoadedPath.clear();
    Unloads = 0;
    Folder.Write("RIVO.INI", std::string("[Options]\r\nSUPERVISATER_ON_OFF=OFF\r\n"));
    SndSetDebugLibraryLoader(LoadFake, UnloadFake);
    // With the switch off the loader must not be called at all, which the empty path proves better
    // than the null module alone.
    SndLoadOptions();
    EXPECT_EQ(SND_fn_vGetHModuleDbg(), nullptr);
    EXPECT_TRUE(LoadedPath.empty());

    // The value is written in lower case here: the switch is read without regard to case.
    Folder.Write("RIVO.INI", std::string("[Options]\r\nSUPERVISATER_ON_OFF=on\r\n"));
    SndLoadOptions();
    EXPECT_NE(SND_fn_vGetHModuleDbg(), nullptr);
    // The library is looked for in the software directory, joined with a backslash. The fixture
    // gives that directory without a final separator.
    EXPECT_EQ(LoadedPath, Folder.Path().string() + "\\SNDdbgV.DLL");
    EXPECT_TRUE(SndIsSupervisorOn());
    SndFreeDebugModule();
    EXPECT_EQ(Unloads, 1);
    EXPECT_EQ(SND_fn_vGetHModuleDbg(), nullptr);

    // No library is shipped: without a loader it is absent, and said so.
    SndSetDebugLibraryLoader(nullptr, nullptr);
    SndLoadOptions();
    EXPECT_EQ(SND_fn_vGetHModuleDbg(), nullptr);
    EXPECT_TRUE(Reports.Has(17, "SNDdbgV.DLL"));
}

// Bits come in groups of four per rate class, starting at 0 for 11025, 4 for 22050 and 8 for
// 44100. Within a group stereo adds 1 and 16 bits add 2: 22050 stereo 16 gives 4 + 1 + 2 = 7, so
// 0x80. Other rates join a class: 48000 mono 16 gives 8 + 2 = 10, so 0x400, and 8000 stereo 8
// gives 0x2.
TEST(SndCapabilities, WaveFormatsTestTheirClassBit)
{
    const struct
    {
        uint32_t Rate;
        uint16_t Channels;
        uint16_t Bits;
        uint32_t Bit;
    } Cases[] = {
        {11025, 1, 8, 0x1}, {11025, 2, 16, 0x8}, {22050, 2, 16, 0x80}, {22050, 1, 8, 0x10},
        {44100, 2, 16, 0x800}, {48000, 1, 16, 0x400}, {8000, 2, 8, 0x2},
    };
    for (const auto& Case : Cases)
    {
        SndWaveFormat Format{1, Case.Channels, Case.Rate, 0, 0, Case.Bits};
        EXPECT_EQ(SndWaveFormatCapabilityBit(Format), Case.Bit) << Case.Rate;
        // The sound device layer plays every format.
        EXPECT_TRUE(SND_fn_bTestSnd_WinMM(Format)) << Case.Rate;
    }
    // This fake device offers a single format, 22050 mono 8 (0x10). Stereo 16 at the same rate
    // needs 0x80 and is refused. A query that fails refuses even the format accepted before.
    SndSetWaveOutCapsQuery([](uint32_t& Formats) {
        Formats = 0x10;
        return true;
    });
    EXPECT_TRUE(SND_fn_bTestSnd_WinMM({1, 1, 22050, 0, 0, 8}));
    EXPECT_FALSE(SND_fn_bTestSnd_WinMM({1, 2, 22050, 0, 0, 16}));
    SndSetWaveOutCapsQuery([](uint32_t&) { return false; });
    EXPECT_FALSE(SND_fn_bTestSnd_WinMM({1, 1, 22050, 0, 0, 8}));
    // The query stays replaced until it is set again, so the fake must not be left behind for
    // later tests.
    SndSetWaveOutCapsQuery(nullptr);

    EXPECT_TRUE(SND_fn_bTestSnd_Pentium());
    EXPECT_TRUE(SND_fn_bTestSnd_MMX());
    EXPECT_TRUE(SND_Is_SSE_Supported());
    EXPECT_TRUE(SND_fn_bTestSnd_Win32());
    EXPECT_FALSE(SND_fn_bTestSnd_WinNT4());
}

TEST(SndCapabilities, DeviceResultsBecomeReportsNamingTheCall)
{
    SndTest::FReportRecorder Reports;
    EXPECT_TRUE(SND_fn_bCheckDSoundResult(ds8::DS_OK, "Play"));
    // A second success code: comparing with DS_OK alone would turn it into a false report.
    EXPECT_TRUE(SND_fn_bCheckDSoundResult(ds8::DS_NO_VIRTUALIZATION, "Play"));
    EXPECT_TRUE(Reports.Reports().empty());
    EXPECT_FALSE(SND_fn_bCheckDSoundResult(ds8::DSERR_NODRIVER, "Play"));
    EXPECT_FALSE(SND_fn_bCheckDSoundResult(SndE_OUTOFMEMORY, "CreateSoundBuffer"));
    // A code without a text of its own is reported with its number, so the failure can still be
    // traced.
    EXPECT_FALSE(SND_fn_bCheckDSoundResult(-12345, "Lock"));
    const auto Recorded = Reports.Reports();
    ASSERT_EQ(Recorded.size(), 3u);
    EXPECT_EQ(Recorded[0].Code, 8);
    EXPECT_EQ(Recorded[0].Text, "Direct Sound : No sound driver available\non calling\nPlay");
    EXPECT_EQ(Recorded[1].Text, "Direct Sound : Out of memory\non calling\nCreateSoundBuffer");
    EXPECT_EQ(Recorded[2].Text, "Direct Sound : Undetermined error (-12345)\non calling\nLock");
}

// Results are whole degrees divided by 360 and rounded to four decimals: 0.5 is 26.57 degrees, cut
// to 26, and 26 / 360 gives 0.0722. A plain arc tangent would not pass: exactly 1.0 gives 44
// degrees (0.1222) rather than 45, and a tiny positive input gives one degree (0.0028) rather than
// none. Negative inputs mirror positive ones.
TEST(SndCapabilities, ArcTangentsComeInWholeDegreesAsTurns)
{
    const struct
    {
        float X;
        float Turns;
    } Cases[] = {
        {1.0f, 0.1222f}, {1.01f, 0.125f},  {-1.0f, -0.1222f}, {0.00001f, 0.0028f},
        {0.5f, 0.0722f}, {1e20f, 0.25f},   {0.0f, 0.0f},      {-1e20f, -0.25f},
    };
    for (const auto& Case : Cases)
        EXPECT_FLOAT_EQ(SndArcTanTurns(Case.X), Case.Turns) << Case.X;
    EXPECT_TRUE(SndWithinTolerance(1.05f, 1.0f, 0.1f));
    // The edge counts as inside. In float arithmetic 1.0f - 0.9f comes out slightly above 0.1f, so
    // a version that compares this difference with the tolerance would fail here.
    EXPECT_TRUE(SndWithinTolerance(0.9f, 1.0f, 0.1f));
    EXPECT_FALSE(SndWithinTolerance(1.2f, 1.0f, 0.1f));
}
