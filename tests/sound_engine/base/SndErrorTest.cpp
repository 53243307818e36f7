/*
 * Checks which caption each error code gets, which calls reach the report recorder, and when a
 * report is written to the log. Initialisation and the display switch are shared by the whole
 * process, so a test that depends on the first resets it, and tests that clear the second set it
 * again before they end.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndError.h"

#include <gtest/gtest.h>

#include <string>

TEST(SndError, CaptionsComeFromTheTableAndUnknownCodesHaveTheirOwn)
{
    // Codes with their own text stand beside ones that fall back, including 43 just after a known
    // code and values far out on both sides, which must not read past the table.
    const struct
    {
        int32_t Code;
        const char* Caption;
    } Cases[] = {
        {0, "Sound Engine Fatal Error"},
        {6, " text of the error # E_uwSndFatalError4"},
        {13, "Error reading file"},
        {18, "Unknown error"},
        {20, "Unknown error"},
        {42, "Bank containing sound event is not loaded"},
        {43, "Unknown error"},
        {47, "Unknown error"},
        {-1, "Unknown error"},
        {0xffff, "Unknown error"},
    };
    for (const auto& Case : Cases)
        EXPECT_STREQ(SndGetErrorCaption(Case.Code), Case.Caption) << Case.Code;
}

TEST(SndError, CheckedReportsNeedTheirSwitchAndCodesPastTheSwitchesReportPlainly)
{
    // Another test may have initialised reporting already, and the first two calls need it to be
    // off.
    SndResetErrorReporting();
    SndTest::FReportRecorder Reports;
    SND_fn_vDisplayErrorEx(8, "before init");
    SND_fn_vDisplayErrorEx(43, "before init");
    EXPECT_TRUE(Reports.Reports().empty());

    SND_fn_vInitErrorSnd();
    SND_fn_vDisplayErrorEx(8, "after init");
    SND_fn_vDisplayErrorEx(47, "directory");
    SND_fn_vDisplayErrorEx(1000, "far outside");
    SND_fn_vDisplayErrorEx(-3, "below");
    SND_fn_vDisplayError(18, "plain");
    const auto Recorded = Reports.Reports();
    // The calls after initialisation are recorded in order: 8, 47, 1000, -3, 18. Codes outside the
    // table are kept, not dropped. The size is asserted because the lines below index into the
    // list.
    ASSERT_EQ(Recorded.size(), 5u);
    EXPECT_EQ(Recorded[0].Caption, "Warning: an error occured in SND library");
    EXPECT_EQ(Recorded[1].Code, 47);
    EXPECT_EQ(Recorded[1].Caption, "Unknown error");
    EXPECT_EQ(Recorded[2].Text, "far outside");
    EXPECT_EQ(Recorded[4].Caption, "Unknown error");
}

TEST(SndError, TheDisplaySwitchStartsSetAndGuardsNestAndRestore)
{
    EXPECT_TRUE(SND_DisableDisplayError::IsDisplayErrorDisabled());
    SndSetDisplayErrorDisabled(false);
    {
        SND_DisableDisplayError Outer;
        EXPECT_TRUE(SND_DisableDisplayError::IsDisplayErrorDisabled());
        // Cleared inside the outer guard, so the inner guard has a false to save and its restoring
        // can be told from its setting.
        SndSetDisplayErrorDisabled(false);
        {
            SND_DisableDisplayError Inner;
            EXPECT_TRUE(SND_DisableDisplayError::IsDisplayErrorDisabled());
        }
        // The inner guard puts back the value it found, not a fixed one.
        EXPECT_FALSE(SND_DisableDisplayError::IsDisplayErrorDisabled());
    }
    EXPECT_FALSE(SND_DisableDisplayError::IsDisplayErrorDisabled());
    // Back to the starting value, which the first line of this test and the hidden report in the
    // next one rely on.
    SndSetDisplayErrorDisabled(true);
}

TEST(SndError, ReportsReachTheLogOnlyWithTheDisplayOnAndTheirTextIsNeverAFormat)
{
    SndTest::FLogCapture Log;
    SND_fn_vDisplayError(12, "hidden");
    EXPECT_TRUE(Log.Lines().empty());

    SndSetDisplayErrorDisabled(false);
    // The text must come out letter for letter. Used as a format, it would read arguments that
    // were not passed.
    SND_fn_vDisplayError(12, "File %s%n%x cannot be %d opened");
    // Here the format is expanded, but the percent signs inside the file name argument must stay
    // as they are.
    SndReportFormatted(false, 13, "Cannot read file %s (Error %d).", "odd%sname%n.bao", 5);
    // Restored before the assertions, so an early return from a failed one cannot leave the
    // display on.
    SndSetDisplayErrorDisabled(true);

    const auto Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_NE(Lines[0].find("Cannot open file"), std::string::npos);
    EXPECT_NE(Lines[0].find("File %s%n%x cannot be %d opened"), std::string::npos);
    EXPECT_NE(Lines[1].find("Cannot read file odd%sname%n.bao (Error 5)."), std::string::npos);
}

TEST(SndError, TheBusyDriverQuestionIsAnsweredWithoutAsking)
{
    SndTest::FLogCapture Log;
    // The answer is 3 whatever the display switch says, and one line is logged without this test
    // turning the display on.
    EXPECT_EQ(SND_fn_iSoundDriverBusy(0), 3);
    ASSERT_EQ(Log.Lines().size(), 1u);
    EXPECT_NE(Log.Lines()[0].find("Cannot initialize Sound Driver"), std::string::npos);
}

TEST(SndError, AssertionsGoOnlyToTheObserver)
{
    SndTest::FReportRecorder Reports;
    // The recorder keeps the condition text, and the assertion must not show up among the ordinary
    // reports.
    _rivo_snd_assert("cond", "Somewhere", 12);
    ASSERT_EQ(Reports.Asserts().size(), 1u);
    EXPECT_EQ(Reports.Asserts()[0], "cond");
    EXPECT_TRUE(Reports.Reports().empty());
}
