/*
 * Drives a message box feedback device through its logging, question and slow-task calls and
 * compares the results with the boxes the platform layer recorded. A test first sets the process
 * role and the answer a box will give, then calls the device, then takes the recorded boxes. Role,
 * answer, recorded boxes and SlowTaskActive live outside the fixture, so it resets them around
 * every test.
 */
#include "Launch/MessageBoxFeedback.h"

#include "Launch/LaunchState.h"
#include "platform/win32/Dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class MessageBoxFeedbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::SetMessageBoxEcho(false);
        // Drops boxes left over from earlier code, so the counts in a test cover only its own
        // calls.
        plat::TakeShownMessageBoxes();
        plat::SetClientProcess(true);
        SlowTaskActive = 0;
    }
    void TearDown() override
    {
        // These settings outlive the fixture; a leftover IDYES or server role would change what
        // later tests in this process get.
        plat::SetMessageBoxAnswer(plat::IDNO);
        plat::SetClientProcess(true);
        plat::SetMessageBoxEcho(true);
        plat::TakeShownMessageBoxes();
        SlowTaskActive = 0;
    }

    FMessageBoxFeedback Feedback;
};

TEST_F(MessageBoxFeedbackTest, OnlyUserPromptsOnAClientAreShown)
{
    FLogOutput::WriteEventFormatted(&Feedback, NAME_Warning, u"dropped %i", 1);
    FLogOutput::WriteEventFormatted(&Feedback, NAME_Error, u"dropped");
    FLogOutput::WriteLine(&Feedback, u"dropped");
    Feedback.WriteWithPrefix(u"P", u"dropped");
    FLogOutput::WriteEventFormatted(&Feedback, NAME_UserPrompt, u"Insert disc %i", 2);
    plat::SetClientProcess(false);
    FLogOutput::WriteEventFormatted(&Feedback, NAME_UserPrompt, u"not on a server");

    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    // The title is "Warning" even though the event that raised the box is NAME_UserPrompt.
    EXPECT_EQ(Boxes[0].Title, u"Warning");
    EXPECT_EQ(Boxes[0].Text, u"Insert disc 2");
    EXPECT_EQ(Boxes[0].Style, plat::MB_OK | plat::MB_TASKMODAL);
}

TEST_F(MessageBoxFeedbackTest, QuestionsAreAskedOnAClientAndAnsweredNoOnAServer)
{
    plat::SetMessageBoxAnswer(plat::IDYES);
    EXPECT_EQ(Feedback.AskYesNo(u"Overwrite %s?", u"Save1"), 1);
    plat::SetMessageBoxAnswer(plat::IDNO);
    EXPECT_EQ(Feedback.AskYesNo(u"Quit?"), 0);
    // The answer is set to IDYES while the process is no client, so the 0 below cannot come from
    // the box's answer.
    plat::SetClientProcess(false);
    plat::SetMessageBoxAnswer(plat::IDYES);
    EXPECT_EQ(Feedback.AskYesNo(u"Never asked"), 0);

    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Title, u"Question");
    EXPECT_EQ(Boxes[0].Text, u"Overwrite Save1?");
    EXPECT_EQ(Boxes[0].Style, plat::MB_YESNO | plat::MB_TASKMODAL);
    EXPECT_EQ(Boxes[1].Text, u"Quit?");
}

TEST_F(MessageBoxFeedbackTest, LongQuestionsAreCutAt4095Characters)
{
    // The limit applies to the formatted text, not the format string: "%s" expands to 6000
    // characters and the last 1905 are lost.
    const std::u16string Long(6000, u'?');
    Feedback.AskYesNo(u"%s", Long.c_str());
    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, Long.substr(0, 4095));
}

TEST_F(MessageBoxFeedbackTest, SlowTasksNestAndSetTheActiveFlag)
{
    EXPECT_EQ(Feedback.BeginSlowTask(u"Loading"), 1);
    EXPECT_EQ(Feedback.BeginSlowTask(u"Inner"), 1);
    EXPECT_EQ(Feedback.ShowProgress(3, 4, u"Step %i", 3), 1);
    EXPECT_EQ(Feedback.ShowProgress(3, 0, u"no division by zero"), 1);
    // The depth went 0, 1, 2 and now drops to 1: the outer task is still open, so the flag has to
    // stay set until the second end.
    Feedback.EndSlowTask();
    EXPECT_EQ(SlowTaskActive.load(), 1);
    Feedback.EndSlowTask();
    EXPECT_EQ(SlowTaskActive.load(), 0);
    Feedback.EndSlowTask(); // unmatched: ignored
    EXPECT_EQ(Feedback.GetSlowTaskDepth(), 0);
    EXPECT_EQ(Feedback.BeginSlowTask(u"Again"), 1);
    Feedback.EndSlowTask();
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
}

TEST(MessageBoxFeedbackDevice, IsOneProcessWideDevice)
{
    EXPECT_EQ(&MessageBoxFeedbackDevice(), &MessageBoxFeedbackDevice());
}

} // namespace
