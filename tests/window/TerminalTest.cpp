/*
 * Types into a terminal window and checks its input line, its display and what it passes on. Keys
 * arrive as WM_CHAR messages and edit the line behind the ">" prompt; Enter sends the line to the
 * command target and starts a new one. Output takes the other way, into the display and on to the
 * console, but only while the window is shown. The window starts hidden, so tests of output show
 * it first. The recording console has no lock, so the terminal itself must keep writers on several
 * threads apart.
 */
#include "WindowTestSupport.h"

#include "platform/win32/Clipboard.h"

using namespace plat;

namespace
{

class Terminal : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Term = new WTerminal(FName(), nullptr);
        ASSERT_TRUE(Term->CreateHandle(0, u"Terminal", 0, 0, 0, 0, 0, nullptr, 0));
        Term->SetConsole(&Console);
        Term->ExecTarget = &Target;
    }
    void TearDown() override
    {
        // Deleted before the base tear-down, which takes the window manager away.
        delete Term;
        WindowTest::TearDown();
    }

    void Type(const std::u16string& Keys)
    {
        // One message per UTF-16 unit, each handled before the next is sent, so the result can be
        // checked as soon as Type returns.
        for (char16_t Key : Keys)
            SendMessageW(Term->Handle, WM_CHAR, Key, 0);
    }

    WTerminal* Term = nullptr;
    FRecordingConsole Console;
    FRecordingTarget Target;
};

} // namespace

TEST_F(Terminal, TypingEditsTheInputLine)
{
    struct FCase
    {
        std::u16string Keys;
        std::u16string Typing;
        std::vector<std::u16string> Commands;
    };
    // Longer than the line may grow: 254 of the 300 characters fit, which makes 255 with the
    // prompt.
    const std::u16string Long(300, u'x');
    const FCase Cases[] = {
        {u"map", u">map", {}},
        {u"mapp\b", u">map", {}},
        {u"\b\b\b", u">", {}},     // never below the prompt
        {u"ab\x7f", u">a", {}},    // Delete works like Backspace
        {u"abc\x1b", u">", {}},    // Escape clears the line
        {u"a\tb\x01", u">ab", {}}, // other control characters change nothing
        {u"\r", u">", {}},         // Enter on the bare prompt runs nothing
        {u"open map\r", u">", {u"open map"}},
        {u"one\rtwo\r", u">", {u"one", u"two"}},
        {u"\u00e9t\u00e9", u">\u00e9t\u00e9", {}},    // beyond ASCII is typed
        {Long, u">" + std::u16string(254, u'x'), {}}, // 255 characters with the prompt
        {u"\x03", u">", {}},                          // Ctrl+C copies, types nothing
    };
    for (const FCase& Case : Cases)
    {
        Target.Commands.clear();
        // Escape brings the line back to the bare prompt, so no case starts with the text of the
        // one before.
        Type(u"\x1b");
        Type(Case.Keys);
        EXPECT_EQ(std::u16string(*Term->GetTypingText()), Case.Typing)
            << std::string(Case.Keys.begin(), Case.Keys.end());
        EXPECT_EQ(Target.Commands, Case.Commands);
    }

    // Without a target the line is still cleared on Enter.
    Term->ExecTarget = nullptr;
    Type(u"lost\r");
    EXPECT_EQ(std::u16string(*Term->GetTypingText()), u">");
}

TEST_F(Terminal, PasteTakesTheFirstLineOnly)
{
    SetClipboardText(u"first line\r\nsecond line");
    Type(u"say ");
    Type(u"\x16"); // Ctrl+V
    // The paste is added to the typed text and stops before the line break, so it does not act as
    // Enter.
    EXPECT_EQ(std::u16string(*Term->GetTypingText()), u">say first line");
    SendMessageW(Term->Handle, WM_PASTE, 0, 0);
    EXPECT_EQ(std::u16string(*Term->GetTypingText()), u">say first linefirst line");
    ClearClipboard();
}

TEST_F(Terminal, OutputWhileShownWithTheLineLimit)
{
    // A hidden terminal keeps nothing.
    Term->WriteWithPrefix(u"hidden", u"");
    EXPECT_EQ(Term->GetDisplayLineCount(), 0);
    EXPECT_TRUE(Console.Lines.empty());

    Term->SetVisible(true);
    Term->WriteWithPrefix(u"Log: ", u"started");
    ASSERT_EQ(Console.Lines.size(), 1u);
    EXPECT_EQ(Console.Lines[0], u"Log: started");
    // 255 lines join the one already written, which fills the display to 256.
    for (int I = 1; I < 256; ++I)
        Term->WriteEvent(u"line", FName());
    EXPECT_EQ(Term->GetDisplayLineCount(), 256);
    // With the input line the display holds 257 lines: the oldest 64 go.
    Term->WriteWithPrefix(u"the 257th", u"");
    // 256 + 1 - 64 = 193, so the newest line has index 192.
    EXPECT_EQ(Term->GetDisplayLineCount(), 193);
    EXPECT_EQ(std::u16string(*Term->GetDisplayLine(192)), u"the 257th");

    // A typed command stays in the display above a fresh prompt.
    Type(u"stat fps\r");
    // The finished command is the last display line; the fresh prompt is not part of this count.
    EXPECT_EQ(std::u16string(*Term->GetDisplayLine(Term->GetDisplayLineCount() - 1)), u">stat fps");

    // A line with the input line is at most 1,024 characters.
    const std::u16string Long(2000, u'y');
    Term->WriteWithPrefix(Long.c_str(), Long.c_str());
    // The two parts would make 4,000 characters; the console gets the joined line already cut, not
    // each part cut by itself.
    EXPECT_EQ(Console.Lines.back().size(), size_t(WTerminal::OutputTextChars - 1 - 2 - 1));
}

TEST_F(Terminal, TitleGoesToTheWindowAndTheShownConsole)
{
    Term->WriteWithPrefix(u"Title", u"Start");
    EXPECT_EQ(std::u16string(*Term->ReadText()), u"Start");
    EXPECT_TRUE(Console.Titles.empty()); // hidden
    Term->SetVisible(true);
    Term->WriteWithPrefix(u"Title", u"Run");
    EXPECT_EQ(std::u16string(*Term->ReadText()), u"Run");
    ASSERT_EQ(Console.Titles.size(), 1u);
    EXPECT_EQ(Console.Titles[0], u"Run");
    // "Title" as the prefix sets the title and is never written as a line.
    EXPECT_TRUE(Console.Lines.empty());
}

TEST_F(Terminal, OutputFromOtherThreadsDoesNotInterleave)
{
    Term->SetVisible(true);
    struct FWriter
    {
        WTerminal* Term;
        int Id;
    };
    // Each writer has its own letter, so a mixed line shows up as two different letters. The array
    // must outlive the threads, which hold pointers into it.
    FWriter Writers[4] = {{Term, 0}, {Term, 1}, {Term, 2}, {Term, 3}};
    Thread Threads[4];
    for (int I = 0; I < 4; ++I)
        ASSERT_TRUE(Threads[I].Start(
            [](void* Raw)
            {
                auto* W = static_cast<FWriter*>(Raw);
                const std::u16string Text(40, char16_t(u'a' + W->Id));
                for (int N = 0; N < 200; ++N)
                    W->Term->WriteWithPrefix(Text.c_str(), u"");
            },
            &Writers[I]));
    // Join comes before the console's vector is read, because nothing else guards it against the
    // writers.
    for (Thread& Each : Threads)
        Each.Join();
    // 4 threads times 200 lines; a lost line would change the count.
    ASSERT_EQ(Console.Lines.size(), 800u);
    for (const std::u16string& Line : Console.Lines)
        EXPECT_EQ(Line, std::u16string(40, Line[0]));
    // The line limit holds for concurrent writers as well.
    EXPECT_LE(Term->GetDisplayLineCount(), 256);
}
