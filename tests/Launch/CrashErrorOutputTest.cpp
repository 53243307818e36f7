/*
 * Checks how a fatal message is recorded in the global error history, shown in a box and turned
 * into a process exit. The exit, release and settings hooks are replaced by functions that count
 * or record, so the test process survives and can look at the result. The state involved is
 * process-wide, above all CriticalError, which marks that a fatal message was already handled; the
 * fixture resets it around each test. The last fixture adds a real log file and reads it at the
 * moment of the exit call.
 */
#include "Launch/CrashErrorOutput.h"

#include "Launch/LaunchState.h"
#include "Launch/LogFileOutput.h"
#include "Launch/TestFileService.h"
#include "core/ErrorHistory.h"
#include "platform/win32/Dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

std::vector<int32_t> ExitCodes;
int32_t Releases = 0;
bool SettingsReady = false;

// Returns where the real exit would not, so a test can send further fatal messages and see one
// code added for each.
void RecordExit(int32_t Code)
{
    ExitCodes.push_back(Code);
}

void CountRelease()
{
    ++Releases;
}

// Chooses the box title: false gives "Critical Error At Startup", true gives "Critical Error".
bool QuerySettings()
{
    return SettingsReady;
}

std::u16string History()
{
    return GErrorHistory;
}

class CrashErrorOutputTest : public ::testing::Test
{
protected:
    // Boxes left by earlier tests are drained, and MainLoopRunning starts at 1 so that a test can
    // see the fatal step clear it.
    void SetUp() override
    {
        ExitCodes.clear();
        Releases = 0;
        SettingsReady = false;
        plat::SetMessageBoxEcho(false);
        plat::TakeShownMessageBoxes();
        plat::SetClientProcess(true);
        SeedErrorHistory();
        CriticalError = 0;
        Guarded = 0;
        IsStarted = 0;
        MainLoopRunning = 1;
        Crash.SetExitFunction(RecordExit);
        Crash.SetReleaseFunction(CountRelease);
        Crash.SetSettingsQuery(QuerySettings);
    }
    void TearDown() override
    {
        ResetGlobalOutputs();
        CriticalError = 0;
        Guarded = 0;
        IsStarted = 0;
        MainLoopRunning = 0;
        LogEchoWindow = nullptr;
        plat::SetClientProcess(true);
        plat::SetMessageBoxEcho(true);
        plat::TakeShownMessageBoxes();
        SeedErrorHistory();
    }

    FCrashErrorOutput Crash;
};

TEST_F(CrashErrorOutputTest, FirstFatalMessageBecomesTheHistoryShowsTheBoxAndExitsWithOne)
{
    FLogOutput::WriteEventFormatted(&Crash, NAME_Critical, u"Out of %s", u"memory");

    EXPECT_EQ(History(), u"Out of memory\r\n\r\n");
    // 13 characters of "Out of memory" plus two line ends of 2 characters each make 17.
    EXPECT_EQ(Crash.GetHistoryLength(), 17);
    EXPECT_EQ(Crash.GetRecordedEvent(), NAME_Critical);
    EXPECT_EQ(ExitCodes, std::vector<int32_t>{1});
    EXPECT_EQ(Releases, 2) << "once when recorded, once by the fatal-error step";
    EXPECT_EQ(CriticalError.load(), 1);
    EXPECT_EQ(MainLoopRunning.load(), 0);

    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, u"Critical Error At Startup");
    EXPECT_EQ(Boxes[0].Text, u"Out of memory\r\n\r\n");
    EXPECT_EQ(Boxes[0].Style, plat::MB_ICONHAND | plat::MB_TASKMODAL);
}

TEST_F(CrashErrorOutputTest, UnderTheGuardTheHistoryGetsItsSectionAndTheTitleFollowsTheSettingsStore)
{
    Guarded = 1;
    SettingsReady = true;
    Crash.WriteEvent(u"Assertion failed", NAME_Error);

    EXPECT_EQ(History(), u"Assertion failed\r\n\r\nHistory: : ");
    // The length covers the message alone: 16 characters plus 4 for the line ends. The "History: :
    // " section that the guard adds behind it is not counted.
    EXPECT_EQ(Crash.GetHistoryLength(), 20);
    EXPECT_EQ(Guarded.load(), 0);
    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Title, u"Critical Error");
    EXPECT_EQ(Boxes[0].Text, History());
}

TEST_F(CrashErrorOutputTest, FriendlyErrorShowsOnlyTheMessage)
{
    Guarded = 1;
    Crash.WriteEvent(u"Please reinstall.", NAME_FriendlyError);
    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    // Guarded is set, yet the box text stops before the history section, unlike the box for
    // NAME_Error above.
    EXPECT_EQ(Boxes[0].Text, u"Please reinstall.\r\n\r\n");
}

TEST_F(CrashErrorOutputTest, TwoCriticalErrorsShowOneBoxWithTheFirstMessage)
{
    Crash.WriteEvent(u"first", NAME_Critical);
    // CriticalError is 1 by now, so this message and the next only reach the exit: the history,
    // event and first text stay those of the first message.
    Crash.WriteWithPrefix(u"Second: ", u"second");
    FLogOutput::WriteLine(&Crash, u"third");

    EXPECT_EQ(History(), u"first\r\n\r\n");
    EXPECT_EQ(Crash.GetRecordedEvent(), NAME_Critical);
    EXPECT_EQ(std::u16string(Crash.GetRecordedFirstText()), u"");
    EXPECT_EQ(plat::TakeShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ExitCodes, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(Releases, 2) << "later messages go straight to the exit";
}

TEST_F(CrashErrorOutputTest, TwoTextFormRecordsItsFirstText)
{
    Crash.WriteWithPrefix(u"Loader", u"Bad package");
    EXPECT_EQ(std::u16string(Crash.GetRecordedFirstText()), u"Loader");
    // This form carries no event, so the recorded one stays None. The first text is kept apart and
    // does not appear in the history.
    EXPECT_TRUE(Crash.GetRecordedEvent().IsNone());
    EXPECT_EQ(History(), u"Bad package\r\n\r\n");
}

TEST_F(CrashErrorOutputTest, AnOverlongMessageFillsTheHistoryWithoutOverrunningIt)
{
    Guarded = 1;
    const std::u16string Long(6000, u'x');
    Crash.WriteEvent(Long.c_str(), NAME_Critical);
    // The message alone fills the 4095 characters that fit before the terminator, so neither its
    // line ends nor the section asked for by Guarded find room.
    EXPECT_EQ(History(), Long.substr(0, 4095));
    EXPECT_EQ(Crash.GetHistoryLength(), 4095);
    EXPECT_EQ(GErrorHistory[ErrorHistoryChars - 1], 0);
}

TEST_F(CrashErrorOutputTest, AStartedDedicatedServerShowsNoBox)
{
    struct FCase
    {
        bool Client;
        int32_t Started;
        size_t Boxes;
    };
    // The box is left out only when the process is not a client and has also started; a server
    // that fails during start-up still shows it.
    for (const FCase& Case : {FCase{false, 1, 0}, FCase{false, 0, 1}, FCase{true, 1, 1}})
    {
        FCrashErrorOutput Device;
        Device.SetExitFunction(RecordExit);
        // Without this reset the second and third cases would count as repeated errors and go
        // straight to the exit without a box.
        CriticalError = 0;
        ExitCodes.clear();
        plat::SetClientProcess(Case.Client);
        IsStarted = Case.Started;
        Device.WriteEvent(u"failure", NAME_Critical);
        EXPECT_EQ(plat::TakeShownMessageBoxes().size(), Case.Boxes) << Case.Client << Case.Started;
        EXPECT_EQ(ExitCodes, std::vector<int32_t>{1});
    }
}

TEST_F(CrashErrorOutputTest, TheCrashBoxRunsWithTheFlagClearAndFallsBackToAMessageBox)
{
    // Static, so that the lambda can use them without a capture. They outlive the test, hence the
    // clear below.
    static std::vector<int32_t> FlagDuringBox;
    static std::u16string BoxTitle;
    FlagDuringBox.clear();
    Crash.SetCrashBoxFunction(
        [](const char16_t* Title, const char16_t*)
        {
            // The flag has to be sampled inside the callback, because it is back at 1 once
            // WriteEvent returns.
            FlagDuringBox.push_back(CriticalError.load());
            BoxTitle = Title;
        });
    Crash.WriteEvent(u"boom", NAME_Critical);
    EXPECT_EQ(FlagDuringBox, std::vector<int32_t>{0});
    EXPECT_EQ(BoxTitle, u"Critical Error At Startup");
    EXPECT_EQ(CriticalError.load(), 1);
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());

    FCrashErrorOutput Other;
    Other.SetExitFunction(RecordExit);
    // Both hooks throw here: neither exception may leave WriteEvent, and the failed crash box must
    // be replaced by an ordinary message box with the same message.
    Other.SetCrashBoxFunction([](const char16_t*, const char16_t*) { throw std::runtime_error("no dialog"); });
    Other.SetReleaseFunction([] { throw std::runtime_error("release failed"); });
    CriticalError = 0;
    EXPECT_NO_THROW(Other.WriteEvent(u"boom again", NAME_Critical));
    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, u"boom again\r\n\r\n");
}

TEST_F(CrashErrorOutputTest, FatalStepStopsTheMainLoopAndDetachesTheLogWindow)
{
    FStringLogOutput Window;
    LogEchoWindow = &Window;
    Crash.WriteEvent(u"stop", NAME_Critical);
    EXPECT_EQ(LogEchoWindow.load(), nullptr);
    EXPECT_EQ(MainLoopRunning.load(), 0);
}

// The lines that led to the crash must be on disk when the process ends.
class CrashFlushTest : public CrashErrorOutputTest
{
protected:
    static std::string FileAtExit;
    static std::u16string LogPath;

    // Reads the file at the point where a real process would end, so text still held in a buffer
    // is missing from FileAtExit and fails the test.
    static void ReadLogAtExit(int32_t Code)
    {
        RecordExit(Code);
        FileAtExit = FTempFolder::Read(LogPath);
    }
    // Answers only the ABSLOG= switch and leaves Value untouched for other keys. The path is cut
    // to ValueChars - 1 characters to leave room for the terminator, so ValueChars must be at
    // least 1.
    static bool ReadSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
    {
        if (std::u16string(Key) != u"ABSLOG=")
            return false;
        const size_t Count = std::min(LogPath.size(), size_t(ValueChars - 1));
        LogPath.copy(Value, Count);
        Value[Count] = 0;
        return true;
    }
};
std::string CrashFlushTest::FileAtExit;
std::u16string CrashFlushTest::LogPath;

TEST_F(CrashFlushTest, TheLogIsFlushedBeforeTheProcessEnds)
{
    FTempFolder Temp;
    FTestFileService Service;
    FFileService* PreviousService = GFileService;
    GFileService = &Service;
    LogPath = Temp.File("crash.log");
    FileAtExit.clear();
    {
        // Lives in an inner block so that it is destroyed while Service is still the installed
        // file service.
        FLogFileOutput Log;
        Log.SetSwitchReader(ReadSwitch);
        GLogOutput = &Log;
        Crash.SetExitFunction(ReadLogAtExit);

        FLogOutput::WriteFormatted(GLogOutput, u"Loading %s", u"Map01");
        FLogOutput::WriteEventFormatted(&Crash, NAME_Critical, u"Corrupt %s", u"Map01");
        // The log names the error as well.
        EXPECT_EQ(FileAtExit, "Loading Map01\r\nCritical error: Corrupt Map01\r\n");
        EXPECT_EQ(ExitCodes, std::vector<int32_t>{1});

        // A second fatal message, which goes straight to the exit, flushes too.
        FLogOutput::WriteLine(GLogOutput, u"after");
        FLogOutput::WriteLine(&Crash, u"again");
        // "after" has reached the disk, but "again" is absent: a repeated fatal message flushes
        // the log without being written to it.
        EXPECT_EQ(FileAtExit, "Loading Map01\r\nCritical error: Corrupt Map01\r\nafter\r\n");
        // GLogOutput points to the local Log, so it must be reset before the block ends.
        ResetGlobalOutputs();
    }
    GFileService = PreviousService;
}

} // namespace
