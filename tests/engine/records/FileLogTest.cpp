// Script file logs: names, appending, the 8-bit line form and its cut, and
// names that would leave the working folder.

#include "../LevelTestSupport.h"

#include "core/PosixTestFileService.h"
#include "engine/records/FileLog.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{

// Checks script file logs by opening them under relative names, writing lines and comparing the
// bytes that reach the disk. The fixture puts a disk-backed file service in place of the global
// one and makes a log object for each test. An open log is closed before that service is taken
// away again.
class FileLogTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<AFileLog>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        SavedFiles = GFileService;
        GFileService = &Files;
        Log = Cast<AFileLog>(UObject::MakeObject(AFileLog::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Log, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp fails, and Log may then be null.
        if (Log)
            Log->CloseLog();
        GFileService = SavedFiles;
        LevelTest::TearDown();
    }

    // Reads in binary mode so that the carriage returns stay visible. A file that cannot be opened
    // gives an empty string.
    std::string Contents(const char* Name) const
    {
        std::ifstream In(Folder.GetPath() / Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    FScopedTempFolder Folder{"mg_filelog_"};
    FPosixTestFileService Files;
    FFileService* SavedFiles = nullptr;
    AFileLog* Log = nullptr;
};

TEST_F(FileLogTest, NamesTurnBackslashesAndFullStopsIntoUnderscores)
{
    struct FCase
    {
        const char16_t* Name;
        const char16_t* File;
    };
    // Two dots and a backslash, twice over, make the six underscores before up, while a forward
    // slash stays and names a subfolder.
    const FCase Cases[] = {
        {u"logs\\run.1", u"logs_run_1.txt"},
        {u"Stats/Match", u"Stats/Match.txt"},
        {u"..\\..\\up", u"______up.txt"},
        // Rooted names are refused.
        {u"/tmp/escape", u""},
        {u"/", u""},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(AFileLog::LogFileNameFor(FString(Case.Name)), FString(Case.File));
}

TEST_F(FileLogTest, LinesAppendAsEightBitTextCutToTheLineBuffer)
{
    ASSERT_TRUE(Log->OpenLog(FString(u"Stats/Match.1")));
    EXPECT_EQ(Log->LogFileName, FString(u"Stats/Match_1.txt"));
    // U+263A does not fit in 8 bits and is written as 7F; U+00E9 fits and stays E9.
    FString Wide(u"a\u263Ab\u00E9");
    Log->Logf(Wide);
    Log->Logf(FString());
    Log->CloseLog();
    // Logging once closed writes nothing.
    Log->Logf(FString(u"lost"));

    // Opening again appends.
    ASSERT_TRUE(Log->OpenLog(FString(u"Stats/Match.1")));
    FString Long;
    for (int32_t I = 0; I < 3000; ++I)
        Long += u"x";
    Log->Logf(Long);
    Log->CloseLog();

    // The literal is split after 7F because the b would otherwise be read as another hex digit.
    const std::string Expected = std::string("a\x7F"
                                             "b\xE9\r\n\r\n") +
                                 std::string(AFileLog::LineChars, 'x') + "\r\n";
    EXPECT_EQ(Contents("Stats/Match_1.txt"), Expected);
}

TEST_F(FileLogTest, ARootedNameOpensNothing)
{
    EXPECT_FALSE(Log->OpenLog(FString(u"/tmp/mg_filelog_escape")));
    EXPECT_EQ(Log->LogWriter, nullptr);
    Log->Logf(FString(u"nothing"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/mg_filelog_escape.txt"));
}

} // namespace
