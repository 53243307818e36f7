#pragma once
// The terminal window: the lines written to it, followed by one input line
// that starts with ">". Typed characters edit the input line; Enter hands
// the command to the terminal's command target. Without a display the lines
// of a shown terminal go to a console (standard output), and the terminal
// keeps the last lines of its display in memory.
//
// The output operation (WriteWithPrefix, the terminal is an output device)
// may be called from any thread; typing, showing and hiding happen on the
// window's thread.

#include "core/LogOutput.h"
#include "platform/win32/Sync.h"
#include "window/Window.h"

#include <atomic>
#include <cstdint>

// A command interface: runs a command text and writes its messages to the
// output; answers non-zero when the command was handled.
class FCommandTarget
{
public:
    virtual int32_t Exec(const char16_t* Command, FLogOutput& Output) = 0;

protected:
    ~FCommandTarget() = default;
};

// Where a shown terminal's lines and title go.
class FTerminalConsole
{
public:
    virtual void WriteLine(const char16_t* Text) = 0;
    virtual void SetTitle(const char16_t* Title) = 0;

protected:
    ~FTerminalConsole() = default;
};

// Standard output: each line as UTF-8 and a line feed in one write; the title
// as a terminal title sequence, only when standard output is a terminal.
FTerminalConsole& StandardOutputConsole();

class WTerminalBase : public WWindow
{
public:
    using WWindow::WWindow;
    virtual void TypeChar(char16_t Character) = 0;
    virtual void PasteText() = 0;
};

class WTerminal : public WTerminalBase, public FLogOutput
{
public:
    static constexpr int32_t TypingChars = 256;
    static constexpr int32_t OutputTextChars = 1024;

    WTerminal(FName InPositionName, WWindow* InOwner);
    ~WTerminal() override;

    const char16_t* GetFrameworkClassName() const override { return u"WTerminal"; }

    // "Title" as the first text sets the window title to the second. Else,
    // while the terminal is shown, the two texts form one line above the
    // input line; above LineLimit lines the oldest TrimLines go first.
    void WriteWithPrefix(const char16_t* First, const char16_t* Second) override;
    void WriteEvent(const char16_t* Text, FName Event) override;

    // Printable characters (32 and up, not 127) extend the input line up to
    // 255 characters; Backspace and Delete shorten it (never below ">");
    // Escape clears it; Enter runs it on ExecTarget with the global log as
    // output; Ctrl+V pastes.
    void TypeChar(char16_t Character) override;
    // Appends the clipboard text up to the first character outside 32..126.
    void PasteText() override;

    void WriteText(const char16_t* Text) override;
    void OnShowWindow(bool Show) override;
    void OnChar(char16_t Character) override;
    void OnPaste() override;

    // Null: the lines stay in the terminal only.
    void SetConsole(FTerminalConsole* InConsole);

    // What the display holds (tests and the reload of the log).
    int32_t GetDisplayLineCount();
    FString GetDisplayLine(int32_t Index);
    FString GetTypingText();

    std::atomic<FCommandTarget*> ExecTarget{nullptr};
    int32_t LineLimit = 256;
    int32_t TrimLines = 64;
    char16_t Typing[TypingChars] = {u'>', 0};
    std::atomic<int32_t> Shown{0};

protected:
    // Replaces the display's lines (the log window's reload).
    void SetDisplayLines(TArray<FString>&& Lines);
    FTerminalConsole* GetConsole() const { return Console.load(); }

    // Follows the title on the console (set before the window opens).
    FString TitleSuffix;

private:
    void AddDisplayLine(FString&& Line);
    int32_t TypingLength() const;

    plat::CriticalSection DisplayLock;
    TArray<FString> DisplayLines;
    std::atomic<FTerminalConsole*> Console{nullptr};
};
