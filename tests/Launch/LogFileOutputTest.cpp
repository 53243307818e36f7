/*
 * Checks how the log device names, opens, writes and closes its file, and what it still does when
 * the file cannot be used. The device gets its switches from a map and its files from a test
 * service that records opens and can refuse them. Tests write lines, flush or shut down, then
 * compare the bytes on disk and the recorded opens. The file service, the critical-error flag and
 * the echo window are globals, so the fixture sets them before each test and resets them
 * afterwards.
 */
#include "Launch/LogFileOutput.h"

#include "Launch/LaunchState.h"
#include "Launch/TestFileService.h"
#include "core/EngineError.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// The command-line switches the device sees.
std::map<std::u16string, std::u16string> Switches;

// Keys include their equals sign, as in "LOG=". A value too long for the buffer is cut to leave
// room for the terminator, which copy() does not add: with ValueChars 4, "Game.log" arrives as
// "Gam". ValueChars must be at least 1.
bool ReadTestSwitch(const char16_t* Key, char16_t* Value, int32_t ValueChars)
{
    const auto Found = Switches.find(Key);
    if (Found == Switches.end())
        return false;
    const size_t Count = std::min(Found->second.size(), size_t(ValueChars - 1));
    Found->second.copy(Value, Count);
    Value[Count] = 0;
    return true;
}

// Records the lines the log window would get.
class FEchoWindow final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t* First, const char16_t* Second) override
    {
        // The bar shows where the prefix ended. It also tells the two entry points apart: an event
        // the device passes on as a prefix with empty text is recorded as "b|", while a direct
        // WriteEvent here would give "b".
        Lines.push_back(std::u16string(First) + u"|" + Second);
    }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

class LogFileOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Switches.clear();
        PreviousService = GFileService;
        GFileService = &Service;
        CriticalError = 0;
        LogEchoWindow = nullptr;
        Log.SetSwitchReader(ReadTestSwitch);
    }
    void TearDown() override
    {
        Log.Shutdown(); // closes the file before the folder goes
        GFileService = PreviousService;
        CriticalError = 0;
        LogEchoWindow = nullptr;
        Switches.clear();
    }

    // Points the log at a file of the temporary folder.
    std::u16string UseLogFile(const char* Name)
    {
        const std::u16string Path = Temp.File(Name);
        Switches[u"ABSLOG="] = Path;
        return Path;
    }

    // Members are destroyed in reverse order, so Log goes first, while the service and the folder
    // it may use still exist.
    FTempFolder Temp;
    FTestFileService Service;
    FFileService* PreviousService = nullptr;
    FLogFileOutput Log;
};

TEST_F(LogFileOutputTest, FileNameComesFromLogAbslogOrTheExecutable)
{
    const std::u16string Folder = plat::GetExecutableFolder();
    const std::u16string LongValue(2000, u'n');
    struct FCase
    {
        std::map<std::u16string, std::u16string> Switches;
        std::u16string Expected;
    };
    // LOG wins over ABSLOG and is put behind the executable's folder, while ABSLOG is taken as it
    // stands. The last case pins the length limit: with a folder of 23 characters, 1000 of the
    // 2000 letters would remain in the 1023.
    const FCase Cases[] = {
        {{{u"LOG=", u"Game.log"}}, Folder + u"Game.log"},
        {{{u"ABSLOG=", u"C:\\Temp\\a.log"}}, u"C:\\Temp\\a.log"},
        {{{u"LOG=", u"Game.log"}, {u"ABSLOG=", u"/elsewhere.log"}}, Folder + u"Game.log"},
        {{}, Folder + plat::GetExecutableBaseName() + u".log"},
        {{{u"LOG=", LongValue}}, (Folder + LongValue).substr(0, 1023)},
    };
    Service.RefuseOpens = true; // nothing is created
    for (const FCase& Case : Cases)
    {
        Switches = Case.Switches;
        // A refused open is not tried again, so each case needs a new device to get an open of its
        // own.
        FLogFileOutput Device;
        Device.SetSwitchReader(ReadTestSwitch);
        Device.WriteEvent(u"line", NAME_Log);
        EXPECT_EQ(std::u16string(Device.GetFileName()), Case.Expected);
        ASSERT_FALSE(Service.Opens.empty());
        EXPECT_EQ(Service.Opens.back().Path, Case.Expected);
        EXPECT_EQ(Service.Opens.back().Flags, 0x28u);
        EXPECT_EQ(Service.Opens.back().ErrorOutput, GFileErrorOutput);
    }
}

TEST_F(LogFileOutputTest, LinesAreOneBytePerCharacterWithCrLf)
{
    const std::u16string Path = UseLogFile("game.log");
    // U+00E9 fits in one byte and is kept as e9; U+0416 and U+20AC do not fit, and each becomes a
    // single 7f.
    Log.WriteWithPrefix(u"Log: ", u"Caf\u00e9 \u0416\u20ac!");
    Log.WriteEvent(u"Second", NAME_Warning); // the event name is not written
    FLogOutput::WriteFormatted(&Log, u"n=%i", 5);
    Log.WriteWithPrefix(u"", u"");
    Log.Flush();
    EXPECT_EQ(FTempFolder::Read(Path), std::string("Log: Caf\xe9 \x7f\x7f!\r\nSecond\r\nn=5\r\n\r\n"));
}

TEST_F(LogFileOutputTest, LongLinesAreCutAndKeepTheirLineEnd)
{
    const std::u16string Path = UseLogFile("long.log");
    const std::u16string Text(5000, u'a');
    Log.WriteWithPrefix(u"Prefix: ", Text.c_str());
    Log.WriteWithPrefix(std::u16string(4093, u'b').c_str(), u"c"); // the prefix alone fills the line
    Log.Flush();
    // A line holds 4093 characters before its CR LF. "Prefix: " uses 8 of them, which leaves 4085
    // for the text; the second line's prefix uses all 4093, so its "c" is dropped.
    const std::string Expected = "Prefix: " + std::string(4093 - 8, 'a') + "\r\n" + std::string(4093, 'b') + "\r\n";
    EXPECT_EQ(FTempFolder::Read(Path), Expected);
}

TEST_F(LogFileOutputTest, AFreshLogReplacesTheOldFileAndAReopenAppends)
{
    const std::u16string Path = UseLogFile("run.log");
    FTempFolder::Write(Path, "left from the last run\r\n");

    Log.WriteEvent(u"one", NAME_Log);
    // Unlike Shutdown, CloseFile lets the next write open the file again, and that second open
    // must keep "one".
    Log.CloseFile(); // as the log window does
    EXPECT_FALSE(Log.IsOpen());
    Log.WriteEvent(u"two", NAME_Log);
    Log.Flush();

    ASSERT_EQ(Service.Opens.size(), 2u);
    EXPECT_EQ(Service.Opens[0].Flags, 0x28u);
    EXPECT_EQ(Service.Opens[1].Flags, 0x38u);
    EXPECT_EQ(FTempFolder::Read(Path), "one\r\ntwo\r\n");
}

TEST_F(LogFileOutputTest, AFailedOpenIsNotRetriedAndLinesStillReachTheLogWindow)
{
    UseLogFile("refused.log");
    Service.RefuseOpens = true;
    FEchoWindow Window;
    LogEchoWindow = &Window;

    Log.WriteWithPrefix(u"A: ", u"\u0416");
    Log.WriteEvent(u"b", NAME_Error);
    FLogOutput::WriteLine(&Log, u"c");
    Log.Flush();

    // Three writes and a flush lead to a single open attempt.
    EXPECT_EQ(Service.Opens.size(), 1u);
    EXPECT_FALSE(Log.IsOpen());
    EXPECT_EQ(Window.Lines, (std::vector<std::u16string>{u"A: |\u0416", u"b|", u"c|"}));
}

TEST_F(LogFileOutputTest, WithoutAFileServiceNothingIsOpenedYet)
{
    const std::u16string Path = UseLogFile("late.log");
    GFileService = nullptr;
    // A missing service does not count as a failed open, so the next write may still open the
    // file. This line itself is not kept for later.
    Log.WriteEvent(u"before start-up", NAME_Log);
    EXPECT_TRUE(Service.Opens.empty());
    GFileService = &Service;
    Log.WriteEvent(u"after start-up", NAME_Log);
    Log.Flush();
    EXPECT_EQ(FTempFolder::Read(Path), "after start-up\r\n");
}

TEST_F(LogFileOutputTest, DuringACriticalErrorWritesSwallowFailuresAndDoNotReenter)
{
    const std::u16string Path = UseLogFile("crash.log");
    // The first write opens the file, which gives the service the writer that the hooks below are
    // set on.
    Log.WriteEvent(u"open", NAME_Log);
    ASSERT_NE(Service.LastWriter, nullptr);

    Service.LastWriter->OnWrite = [] { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(Log.WriteEvent(u"normal", NAME_Log), std::runtime_error) << "no guard outside a crash";
    CriticalError = 1;
    EXPECT_NO_THROW(Log.WriteEvent(u"while crashing", NAME_Log));
    EXPECT_NO_THROW(FLogOutput::WriteFormatted(&Log, u"%s", u"through the helper"));
    // The lock must be free again although the writes above ended in exceptions.
    EXPECT_FALSE(Log.Lock.IsHeldByCurrentThread());

    // A write that leads back into the log while the crash is reported.
    int32_t Calls = 0;
    // The nested line is dropped before it reaches the writer, so Calls stays at 1; otherwise the
    // hook would call itself without end.
    Service.LastWriter->OnWrite = [this, &Calls]
    {
        ++Calls;
        Log.WriteEvent(u"nested", NAME_Log);
    };
    Log.WriteEvent(u"outer", NAME_Log);
    EXPECT_EQ(Calls, 1);
    // The hook refers to the local Calls, so it is removed before this test returns.
    Service.LastWriter->OnWrite = nullptr;
    Log.Flush();
    EXPECT_EQ(FTempFolder::Read(Path), "open\r\nouter\r\n");
}

TEST_F(LogFileOutputTest, ShutdownFlushesAndClosesForGood)
{
    const std::u16string Path = UseLogFile("final.log");
    FEchoWindow Window;
    LogEchoWindow = &Window;
    Log.WriteEvent(u"last words", NAME_Log);
    Log.Shutdown();
    EXPECT_EQ(FTempFolder::Read(Path), "last words\r\n");
    // After Shutdown a line no longer opens or changes the file, but it still reaches the log
    // window, which therefore has two lines.
    Log.WriteEvent(u"after the end", NAME_Log);
    EXPECT_EQ(Service.Opens.size(), 1u);
    EXPECT_EQ(FTempFolder::Read(Path), "last words\r\n");
    EXPECT_EQ(Window.Lines.size(), 2u);
}

TEST(LogFileDevice, IsOneProcessWideDevice)
{
    EXPECT_EQ(&LogFileDevice(), &LogFileDevice());
    // The tests above write to devices of their own, so they leave the shared one closed.
    EXPECT_FALSE(LogFileDevice().IsOpen());
}

} // namespace
