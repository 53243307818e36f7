// The menu source's item statements: the commands an item or a page runs
// (menu actions with their request, list refreshes), list templates and
// item conditions; and the demo package's source read whole.

#include "tools/menubuild/MenuSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
const char* const Header = "model M\nslot 1\ngroup G\npage P M\n";

// One source covers both ways to write an item, commands with and without their optional settings,
// and conditions with and without their closing words.
TEST(MenuSourceTest, ReadsItemCommandsListsAndConditions)
{
    // In an 'on' or 'command' line the first number is the event, then come the verb and what the
    // verb takes. The 'command' lines go to the page although they follow an item.
    const std::string Text = std::string(Header) +
                             "item 1 list=86            # the modes\n"
                             "on 0 action 64\n"
                             "item 1 kind=2 id=210\n"
                             "on 0 action 9 kind=4 target=-1\n"
                             "on 5 open P\n"
                             "on 19 refresh\n"
                             "when 103 7 1 not enough\n"
                             "when 100 0 2\n"
                             "command 0 action 58 target=1\n"
                             "command 7 enter\n";
    FMenuSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMenuSource(Text, Source, Error)) << Error;
    ASSERT_EQ(Source.Pages.size(), 1u);
    const FMenuSourcePage& Page = Source.Pages[0];
    ASSERT_EQ(Page.Items.size(), 2u);

    const FMenuSourceItem& List = Page.Items[0];
    EXPECT_EQ(List.Id, 86);
    // The item was written with list=86 alone, so that one setting gives both the id and this
    // role. The second item uses id= and keeps role 0.
    EXPECT_EQ(List.Role, 2);
    ASSERT_EQ(List.Commands.size(), 1u);
    EXPECT_EQ(List.Commands[0].Verb, "action");
    EXPECT_EQ(List.Commands[0].Code, 64);
    EXPECT_EQ(List.Commands[0].RequestKind, 157); // the default request kind
    // A target left out is 0. The second item shows both request settings given, with a negative
    // target accepted.
    EXPECT_EQ(List.Commands[0].RequestTarget, 0);

    const FMenuSourceItem& Button = Page.Items[1];
    EXPECT_EQ(Button.Kind, 2);
    EXPECT_EQ(Button.Role, 0);
    ASSERT_EQ(Button.Commands.size(), 3u);
    EXPECT_EQ(Button.Commands[0].Event, 0);
    EXPECT_EQ(Button.Commands[0].Code, 9);
    EXPECT_EQ(Button.Commands[0].RequestKind, 4);
    EXPECT_EQ(Button.Commands[0].RequestTarget, -1);
    EXPECT_EQ(Button.Commands[1].Event, 5);
    EXPECT_EQ(Button.Commands[1].Verb, "open");
    EXPECT_EQ(Button.Commands[1].Target, "P");
    EXPECT_EQ(Button.Commands[2].Verb, "refresh");
    ASSERT_EQ(Button.Conditions.size(), 2u);
    // The numbers of "when 103 7 1 not enough" are the variable, the argument and the value in
    // that order. The word 'not' sets Negate and 'enough' sets Sufficient; the second condition
    // has neither word and keeps both at 0.
    EXPECT_EQ(Button.Conditions[0].Variable, 103);
    EXPECT_EQ(Button.Conditions[0].Arg, 7);
    EXPECT_EQ(Button.Conditions[0].Value, 1);
    EXPECT_EQ(Button.Conditions[0].Negate, 1);
    EXPECT_EQ(Button.Conditions[0].Sufficient, 1);
    EXPECT_EQ(Button.Conditions[1].Negate, 0);
    EXPECT_EQ(Button.Conditions[1].Sufficient, 0);

    // The page's own commands take the same verbs.
    ASSERT_EQ(Page.Commands.size(), 2u);
    EXPECT_EQ(Page.Commands[0].Verb, "action");
    EXPECT_EQ(Page.Commands[0].Code, 58);
    EXPECT_EQ(Page.Commands[0].RequestTarget, 1);
    EXPECT_EQ(Page.Commands[1].Verb, "enter");
}

// Page A leaves the setting out and must get 0, page B gives it as 1. The source has no slot line,
// so this also shows that one is not required.
TEST(MenuSourceTest, APageSuspendsTheGameViewOnlyWhenItSaysSo)
{
    FMenuSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMenuSource("model M\ngroup G\npage A M\npage B M suspends=1 yaw=4\n", Source, Error)) << Error;
    ASSERT_EQ(Source.Pages.size(), 2u);
    EXPECT_EQ(Source.Pages[0].SuspendsGameView, 0);
    EXPECT_EQ(Source.Pages[1].SuspendsGameView, 1);
    EXPECT_EQ(Source.Pages[1].Yaw, 4);
    for (const char* Bad : {"page C M suspends=2\n", "page C M suspends=yes\n"})
    {
        EXPECT_FALSE(ParseMenuSource(std::string("model M\ngroup G\n") + Bad, Source, Error)) << Bad;
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message and leaves the quoted value and the rest open.
        EXPECT_EQ(Error.rfind("line 3: cannot use 'suspends=", 0), 0u) << Error;
    }
}

TEST(MenuSourceTest, RefusesBrokenItemStatementsNamingTheLine)
{
    // The action code is tried just past both ends of its range, at -1 and 96, and the last row
    // shows that page commands keep the same limit. Verbs that take nothing, such as back and
    // refresh, must refuse a leftover word.
    const struct
    {
        const char* Body;
        const char* Error;
    } Cases[] = {
        {"on 0 action 9\n", "line 5: 'on' before any item of the page"},
        {"when 1 2 3\n", "line 5: 'when' before any item of the page"},
        {"item 1\non 0 action\n", "line 6: action needs a code from 0 to 95"},
        {"item 1\non 0 action 96\n", "line 6: action needs a code from 0 to 95"},
        {"item 1\non 0 action -1\n", "line 6: action needs a code from 0 to 95"},
        {"item 1\non 0 action 9 kind=x\n", "line 6: cannot use 'kind=x'"},
        {"item 1\non 0 action 9 slot=1\n", "line 6: cannot use 'slot=1'"},
        {"item 1\non x action 9\n", "line 6: a command needs an event and a verb"},
        {"item 1\non 0\n", "line 6: a command needs an event and a verb"},
        {"item 1\non 0 jump P\n", "line 6: unknown command 'jump'"},
        {"item 1\non 0 open\n", "line 6: open needs a page"},
        {"item 1\non 0 group G\n", "line 6: group needs a group and a page"},
        {"item 1\non 0 error x\n", "line 6: error needs a code"},
        {"item 1\non 0 back now\n", "line 6: unexpected 'now' after the command"},
        {"item 1\non 0 refresh P\n", "line 6: unexpected 'P' after the command"},
        {"item 1\nwhen 1 2\n", "line 6: a condition needs a variable, an argument and a value"},
        {"item 1\nwhen 1 2 x\n", "line 6: a condition needs a variable, an argument and a value"},
        {"item 1\nwhen 1 2 3 maybe\n", "line 6: cannot use 'maybe' in a condition"},
        {"item 1 list=x\n", "line 5: cannot use 'list=x'"},
        {"command 0 action 200\n", "line 5: action needs a code from 0 to 95"},
    };
    for (const auto& Case : Cases)
    {
        FMenuSource Source;
        std::string Error;
        EXPECT_FALSE(ParseMenuSource(std::string(Header) + Case.Body, Source, Error)) << Case.Body;
        EXPECT_EQ(Error, Case.Error) << Case.Body;
    }
}

// The demo package's source: its settings section reads, and its pages
// carry the lists and actions the front end's handlers answer.
TEST(MenuSourceTest, TheDemoSourceHasTheSettingsSection)
{
    std::ifstream Stream(std::string(MG_DATA_SOURCE_DIR) + "/menus/ProtoMenuDiagram.txt");
    // Stops at a file that cannot be opened, which would otherwise show up as a confusing parse
    // error on empty text.
    ASSERT_TRUE(Stream);
    std::stringstream Text;
    Text << Stream.rdbuf();
    FMenuSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMenuSource(Text.str(), Source, Error)) << Error;
    // Returns a pointer into Source.Pages, or null when no page has the name. It stays valid only
    // while Source is unchanged, and callers assert on it before use.
    const auto PageNamed = [&](const std::string& Name) -> const FMenuSourcePage* {
        for (const FMenuSourcePage& Page : Source.Pages)
            if (Page.Name == Name)
                return &Page;
        return nullptr;
    };
    // The start page reaches the section's entry page, which opens the four.
    const FMenuSourcePage* Start = PageNamed("Start");
    ASSERT_NE(Start, nullptr);
    bool Reached = false;
    // A group command names two things, the group in Target and the page within it in Second, so
    // both must match. An open command, as checked below, carries just the page.
    for (const FMenuSourceCommand& Command : Start->Commands)
        Reached = Reached || (Command.Verb == "group" && Command.Target == "Options" && Command.Second == "Settings");
    EXPECT_TRUE(Reached);
    const FMenuSourcePage* Settings = PageNamed("Settings");
    ASSERT_NE(Settings, nullptr);
    for (const char* Name : {"Video", "Controls", "Profile", "Sound"})
    {
        // Each of the four pages must exist, sit in the Options group and be opened by at least
        // one item of the Settings page. A page that is present but cannot be reached from there
        // fails.
        const FMenuSourcePage* Page = PageNamed(Name);
        ASSERT_NE(Page, nullptr) << Name;
        EXPECT_EQ(Page->Group, "Options") << Name;
        bool Opened = false;
        for (const FMenuSourceItem& Item : Settings->Items)
            for (const FMenuSourceCommand& Command : Item.Commands)
                Opened = Opened || (Command.Verb == "open" && Command.Target == Name);
        EXPECT_TRUE(Opened) << Name;
    }
    // The video page: its toggles, a mode's accept and the apply, keep,
    // revert and quit buttons by their actions.
    const FMenuSourcePage* Video = PageNamed("Video");
    ASSERT_NE(Video, nullptr);
    // Codes are gathered in the order of the items and of the commands within each. The page's own
    // commands are left out.
    std::vector<int> Actions;
    for (const FMenuSourceItem& Item : Video->Items)
        for (const FMenuSourceCommand& Command : Item.Commands)
            if (Command.Verb == "action")
                Actions.push_back(Command.Code);
    // Order and repeats both count: moving a button in the demo source, or dropping one of the two
    // 64s or 9s, fails this line.
    EXPECT_EQ(Actions, (std::vector<int>{64, 64, 9, 9, 74, 75, 51}));
}
} // namespace
