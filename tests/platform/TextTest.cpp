/*
 * Checks comparison of 16-bit text, with and without regard to case, and its length.
 */
#include "platform/win32/Text.h"

#include <gtest/gtest.h>

TEST(PlatformText, CaseInsensitiveComparisonFoldsAsciiAndLatin1)
{
    EXPECT_EQ(plat::TextCompareNoCase(u"Default.ini", u"DEFAULT.INI"), 0);
    EXPECT_EQ(plat::TextCompareNoCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
    // These are signs, not a case pair, although they lie 0x20 apart as Latin-1 letter pairs do.
    EXPECT_NE(plat::TextCompareNoCase(u"\u00d7", u"\u00f7"), 0);
    EXPECT_LT(plat::TextCompareNoCase(u"abc", u"ABCD"), 0);
    EXPECT_EQ(plat::TextCompareNoCase(u"abcX", u"ABCy", 3), 0);
    EXPECT_GT(plat::TextCompare(u"b", u"a"), 0);
    EXPECT_EQ(plat::TextLength(u""), 0u);
}
