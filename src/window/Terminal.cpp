/*
 * Keeps a terminal's lines and its input line, and copies the lines to a console. Output enters
 * through WriteWithPrefix, which drops it while the terminal is hidden and otherwise adds one line
 * to the console and to the display. Input enters as characters or as a paste, edits Typing, and
 * on Enter goes to ExecTarget, whose messages may come back as output. The editing code keeps ">"
 * as the first character, so a length of 1 means an empty input line.
 */
#include "window/Terminal.h"

#include "core/PlatformServices.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/WindowSystem.h"

#include <string>

#include <unistd.h>

using namespace plat;

namespace
{

constexpr char16_t Backspace = 8;
constexpr char16_t Enter = 13;
constexpr char16_t CtrlC = 3;
constexpr char16_t CtrlV = 22;
constexpr char16_t Escape = 27;
constexpr char16_t Delete = 127;

void WriteAllBytes(int Descriptor, const std::string& Bytes)
{
    size_t Done = 0;
    while (Done < Bytes.size())
    {
        const ssize_t Put = write(Descriptor, Bytes.data() + Done, Bytes.size() - Done);
        if (Put <= 0)
            return; // a closed standard output loses the line, nothing more
        Done += size_t(Put);
    }
}

class FStandardOutputConsole final : public FTerminalConsole
{
public:
    void WriteLine(const char16_t* Text) override
    {
        std::string Line = ToUtf8(Text ? Text : u"");
        Line.push_back('\n');
        WriteAllBytes(STDOUT_FILENO, Line);
    }

    void SetTitle(const char16_t* Title) override
    {
        if (!isatty(STDOUT_FILENO))
            return;
        std::string Sequence = "\033]0;";
        // The cast keeps the bytes of non-ASCII characters: 0xC3 is 195 as uint8_t, but would be
        // negative, and so dropped, as a signed char.
        for (char C : ToUtf8(Title ? Title : u""))
            if (uint8_t(C) >= 32 && C != 127)
                Sequence.push_back(C); // no control bytes inside the sequence
        Sequence += "\007";
        WriteAllBytes(STDOUT_FILENO, Sequence);
    }
};

int32_t LengthOf(const char16_t* Text)
{
    int32_t Length = 0;
    while (Text && Text[Length])
        ++Length;
    return Length;
}

} // namespace

FTerminalConsole& StandardOutputConsole()
{
    // Never deleted, so the reference still works for lines written while static objects are
    // destroyed at exit.
    static FStandardOutputConsole* const Instance = new FStandardOutputConsole;
    return *Instance;
}

WTerminal::WTerminal(FName InPositionName, WWindow* InOwner) : WTerminalBase(InPositionName, InOwner)
{
}

WTerminal::~WTerminal()
{
    DestroyFromDestructor();
}

void WTerminal::SetConsole(FTerminalConsole* InConsole)
{
    Console = InConsole;
}

int32_t WTerminal::TypingLength() const
{
    return LengthOf(Typing);
}

void WTerminal::WriteWithPrefix(const char16_t* First, const char16_t* Second)
{
    First = First ? First : u"";
    Second = Second ? Second : u"";
    if (First[0] == u'T' && FString(u"Title") == First)
    {
        WriteText(Second);
        return;
    }
    if (!Shown.load())
        return; // a hidden terminal keeps nothing

    // The line, the line end and the input line fit in 1,024 characters.
    const int32_t Room = OutputTextChars - 1 - 2 - TypingLength();
    // With only ">" typed, Room is 1024 - 1 - 2 - 1 = 1020: a First of 1,000 characters leaves 20
    // for Second, and the rest is cut.
    const int32_t FirstLength = LengthOf(First);
    const int32_t FirstCount = FirstLength < Room ? FirstLength : (Room > 0 ? Room : 0);
    FString Line(FirstCount, First);
    const int32_t SecondRoom = Room - FirstCount;
    const int32_t SecondLength = LengthOf(Second);
    Line += FString(SecondLength < SecondRoom ? SecondLength : (SecondRoom > 0 ? SecondRoom : 0), Second);

    // One lock covers both steps, so the console and the display get lines from several threads in
    // the same order.
    ScopeLock Guard(DisplayLock);
    if (FTerminalConsole* Out = Console.load())
        Out->WriteLine(*Line);
    AddDisplayLine(std::move(Line));
}

void WTerminal::WriteEvent(const char16_t* Text, FName)
{
    WriteWithPrefix(Text, u"");
}

// The caller holds DisplayLock. With the default limits, adding to 256 lines first removes the
// oldest 64, which leaves 193 after the add; a LineLimit of 0 or less never trims.
void WTerminal::AddDisplayLine(FString&& Line)
{
    // The input line counts as a line of the display.
    if (DisplayLines.Num() + 1 > LineLimit && LineLimit > 0)
        DisplayLines.Remove(0, TrimLines < DisplayLines.Num() ? TrimLines : DisplayLines.Num());
    DisplayLines.AddItem(std::move(Line));
}

void WTerminal::SetDisplayLines(TArray<FString>&& Lines)
{
    ScopeLock Guard(DisplayLock);
    DisplayLines = std::move(Lines);
}

void WTerminal::TypeChar(char16_t Character)
{
    int32_t Length = TypingLength();
    if (Character >= 32 && Character != Delete)
    {
        // The last slot is kept for the terminator: at length 254 the character goes to index 254
        // and the zero to 255.
        if (Length < TypingChars - 1)
        {
            Typing[Length] = Character;
            Typing[Length + 1] = 0;
        }
    }
    else if (Character == Enter)
    {
        if (Length > 1)
        {
            // The command stays visible above a fresh prompt.
            const FString Command(Typing + 1);
            {
                // Held for this block alone: Exec below may write output to this same terminal,
                // which takes the lock itself.
                ScopeLock Guard(DisplayLock);
                AddDisplayLine(FString(Typing));
            }
            // Cleared before Exec, so output of the command is measured against the empty prompt.
            Typing[1] = 0;
            if (FCommandTarget* Target = ExecTarget.load())
                Target->Exec(*Command, GLogOutput ? *GLogOutput : *NullLogOutput());
        }
    }
    else if (Character == Backspace || Character == Delete)
    {
        if (Length > 1)
            Typing[Length - 1] = 0;
    }
    else if (Character == Escape)
    {
        Typing[1] = 0;
    }
    if (Character == CtrlV)
        PasteText();
}

void WTerminal::PasteText()
{
    const FString Pasted = PasteTextFromClipboard();
    // Copies first and cuts afterwards: ">ab" with "cd", a line feed and "ef" pasted ends as
    // ">abcd".
    int32_t Length = TypingLength();
    for (int32_t I = 0; I < Pasted.Len() && Length < TypingChars - 1; ++I)
        Typing[Length++] = Pasted[I];
    Typing[Length] = 0;
    // A pasted line end or a character outside plain ASCII ends the line.
    for (int32_t I = 0; I < Length; ++I)
        if (Typing[I] < 32 || Typing[I] > 126)
        {
            Typing[I] = 0;
            break;
        }
}

void WTerminal::WriteText(const char16_t* Text)
{
    // Straight to the default handling, so any thread may set the title.
    if (Handle)
        DefWindowProcW(Handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text ? Text : u""));
    // A hidden terminal leaves the console's title alone. The suffix goes only there, not into the
    // window's own title.
    if (FTerminalConsole* Out = Console.load(); Out && Shown.load())
    {
        FString Title(Text ? Text : u"");
        Title += TitleSuffix;
        Out->SetTitle(*Title);
    }
}

void WTerminal::OnShowWindow(bool Show)
{
    Shown = Show ? 1 : 0;
}

void WTerminal::OnChar(char16_t Character)
{
    if (Character == CtrlC)
        return; // copying needs no help
    TypeChar(Character);
}

void WTerminal::OnPaste()
{
    PasteText();
}

int32_t WTerminal::GetDisplayLineCount()
{
    ScopeLock Guard(DisplayLock);
    return DisplayLines.Num();
}

FString WTerminal::GetDisplayLine(int32_t Index)
{
    ScopeLock Guard(DisplayLock);
    return DisplayLines.IsValidIndex(Index) ? DisplayLines[Index] : FString();
}

FString WTerminal::GetTypingText()
{
    return FString(Typing);
}
