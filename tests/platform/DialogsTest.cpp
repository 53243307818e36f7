/*
 * Checks message boxes that nobody has to click: each call is echoed to standard error, recorded
 * and answered at once. OK boxes return IDOK, yes/no boxes the scripted answer, which is no by
 * default. Answer, echo and record outlast a single test, so the fixture empties the record before
 * each one and restores all three afterwards. Taking the record also clears it.
 */
#include "platform/win32/Dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class DialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { plat::TakeShownMessageBoxes(); }
    void TearDown() override
    {
        plat::SetMessageBoxAnswer(plat::IDNO);
        plat::SetMessageBoxEcho(true);
        plat::TakeShownMessageBoxes();
    }
};

TEST_F(DialogsTest, BoxesAreEchoedRecordedAndAnswered)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::MessageBox(u"Disk \u00e9", u"Warning", plat::MB_OK | plat::MB_TASKMODAL), plat::IDOK);
    EXPECT_EQ(plat::MessageBox(u"Sure?", u"Question", plat::MB_YESNO), plat::IDNO) << "no, until scripted";
    plat::SetMessageBoxAnswer(plat::IDYES);
    EXPECT_EQ(plat::MessageBox(nullptr, nullptr, plat::MB_YESNO | plat::MB_TASKMODAL), plat::IDYES);
    EXPECT_EQ(plat::MessageBox(u"ok", u"t", plat::MB_OK), plat::IDOK) << "OK boxes ignore the script";
    const std::string Echo = testing::internal::GetCapturedStderr();
    // The echo is UTF-8, so U+00E9 comes out as the two bytes C3 A9.
    EXPECT_NE(Echo.find("[Warning] Disk \xc3\xa9\n"), std::string::npos);
    EXPECT_NE(Echo.find("[Question] Sure?\n"), std::string::npos);

    const auto Boxes = plat::TakeShownMessageBoxes();
    ASSERT_EQ(Boxes.size(), 4u);
    EXPECT_EQ(Boxes[2].Title, u"");
    EXPECT_EQ(Boxes[2].Text, u"");
    EXPECT_EQ(Boxes[2].Style, plat::MB_YESNO | plat::MB_TASKMODAL);
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
}

TEST_F(DialogsTest, OnlyTheLatest64BoxesAreKept)
{
    plat::SetMessageBoxEcho(false);
    for (int I = 0; I < 100; ++I)
        plat::MessageBox(std::u16string(1, char16_t(u'0' + I % 10)).c_str(), u"t", plat::MB_OK);
    const auto Boxes = plat::TakeShownMessageBoxes();
    // The oldest 100 - 64 = 36 boxes, numbers 0 to 35, have been dropped.
    ASSERT_EQ(Boxes.size(), 64u);
    EXPECT_EQ(Boxes.front().Text, u"6"); // box 36
    EXPECT_EQ(Boxes.back().Text, u"9");
}

TEST(ClientProcess, DefaultsToClientAndCanBeSwitched)
{
    EXPECT_TRUE(plat::IsClientProcess());
    plat::SetClientProcess(false);
    EXPECT_FALSE(plat::IsClientProcess());
    // Put back because the switch outlasts this test, and the first check relies on the default.
    plat::SetClientProcess(true);
}

} // namespace
