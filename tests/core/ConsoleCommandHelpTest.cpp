// The help of the command tables: what HELP writes, and the question whether
// a line names a command at all.

#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// A handler that does nothing; the tests read the table's words and help texts and do not run
// commands.
int32_t Answer(FNoCommandContext&, const char16_t*, FLogOutput&)
{
    return 1;
}

// One word is the beginning of the other, so a comparison that stops at the shorter length would
// mix them up.
const TConsoleCommand<FNoCommandContext> HelpTestCommands[] = {
    {u"ZHELPTESTSHORT", &Answer, u"the short word"},
    {u"ZHELPTESTSHORTER", &Answer, u"a longer word after it"},
};
// Constructing this object at namespace scope registers the table, so the tests below find its
// words without a setup call.
const FCommandHelpRegistration HelpTestRegistration(u"Help test", &ListCommandTableHelp<HelpTestCommands>);

// Collects what is written, ignoring prefix and event name, so that tests can compare whole lines
// in order.
class FLines final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};
} // namespace

TEST(ConsoleCommandHelpTest, AWordIsKnownWhenATableNamesItAsAWholeWord)
{
    // Case, leading blanks and arguments do not matter, but both a longer word and a mere
    // beginning are unknown.
    const std::pair<const char16_t*, bool> Cases[] = {
        {u"ZHELPTESTSHORT", true},        {u"zhelptestshort 3", true}, {u"  ZHELPTESTSHORTER x", true},
        {u"ZHELPTESTSHORTEST", false},    {u"ZHELPTEST", false},       {u"", false},
        {u"NoSuchWordAnywhere", false},
    };
    for (const auto& [Line, Known] : Cases)
        EXPECT_EQ(IsKnownCommandWord(Line), Known) << std::string(Line, Line + std::u16string(Line).size());
    EXPECT_FALSE(IsKnownCommandWord(nullptr));
    EXPECT_EQ(std::u16string(FirstCommandWord(u"  SERVER Yard_VS").CharsOrEmpty()), u"SERVER");
}

TEST(ConsoleCommandHelpTest, HelpListsEveryRowUnderItsGroupOrOnlyTheWordAsked)
{
    FLines All;
    // The count is a lower bound because other command tables may be registered in the same
    // program.
    EXPECT_GE(WriteCommandHelp(All), 2);
    const auto Group = std::find(All.Lines.begin(), All.Lines.end(), u"Help test:");
    // These two checks must abort the test, since the lines after them dereference the iterator.
    ASSERT_NE(Group, All.Lines.end());
    ASSERT_LT(Group + 2, All.Lines.end());
    EXPECT_EQ(*(Group + 1), u"  ZHELPTESTSHORT: the short word");
    EXPECT_EQ(*(Group + 2), u"  ZHELPTESTSHORTER: a longer word after it");

    FLines One;
    // The result counts commands, not lines: the heading is written too but not included.
    EXPECT_EQ(WriteCommandHelp(One, u"zhelptestshorter"), 1);
    EXPECT_EQ(One.Lines, (std::vector<std::u16string>{u"Help test:", u"  ZHELPTESTSHORTER: a longer word after it"}));
    FLines None;
    EXPECT_EQ(WriteCommandHelp(None, u"NoSuchWordAnywhere"), 0);
    // A group without a match must not leave its heading behind.
    EXPECT_TRUE(None.Lines.empty());
}
