/*
 * Opens the log window, makes it the log's echo, refills it from the log file whenever it is
 * shown, and turns a later start's command line into commands. OpenWindow must come before
 * MarkAsBrowser, which needs the handle for its property and for the listener. Messages reach the
 * handlers here through HandleMessage, and the handlers pass commands on to ExecTarget if one is
 * set. Destroying the window clears the echo slot and stops the listener.
 */
#include "window/LogWindow.h"

#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/PlatformServices.h"
#include "core/Serializer.h"
#include "core/SettingsStore.h"
#include "platform/win32/WindowSystem.h"

using namespace plat;

namespace
{

constexpr int32_t HandOffTokenChars = 1024;

} // namespace

WLog::WLog(FName InPositionName, WWindow* InOwner, FLogFileLink* InLink)
    : WTerminal(InPositionName, InOwner), Link(InLink)
{
    NidMessage = RegisterWindowMessageW(u"OstrelNidMessage");
}

WLog::~WLog()
{
    // Destroying here, while the object is still a WLog, lets WM_DESTROY reach this class's
    // OnDestroy, which clears the echo slot. From a base destructor the call would reach
    // WTerminal's handlers instead and leave the slot pointing at a dead object.
    DestroyFromDestructor();
    HandOffListener.Stop();
}

bool WLog::OpenWindow(bool Mdi, bool Show)
{
    // Set before the window is created, because HandleMessage reads the flag for messages that
    // arrive during creation.
    if (Mdi)
        Flags |= WINDOW_IsMdiChild;
    else
        Flags &= ~uint32_t(WINDOW_IsMdiChild);

    if (GSettingsStore)
        if (const char16_t* Version = GSettingsStore->ReadText(u"Version", u"versionText", u"Version.ini");
            Version && Version[0])
        {
            TitleSuffix = u" - ";
            TitleSuffix += Version;
        }

    const uint32_t Style = Mdi ? WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW
                               : WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    if (!CreateHandle(Mdi ? WS_EX_MDICHILD : 0, u"Ostrel Log Window", Style, CW_USEDEFAULT, CW_USEDEFAULT, 512, 256,
                      Owner ? Owner->Handle : nullptr, 0))
        return false;
    SetVisible(Show);
    // The log gets its echo only once the window exists; a failed creation has returned above with
    // the slot untouched.
    if (EchoSlot)
        EchoSlot->store(this);
    // No notification-area icon exists without a desktop: a dedicated
    // server's log window is its console.
    return true;
}

bool WLog::MarkAsBrowser()
{
    if (!Handle)
        return false;
    SetPropW(Handle, BrowserProperty, reinterpret_cast<void*>(uintptr_t(1)));
    char16_t ClassName[WindowClassNameChars];
    FormatClassName(ClassName, WindowClassNameChars);
    return HandOffListener.Start(ClassName, Handle);
}

void WLog::UnmarkBrowser()
{
    HandOffListener.Stop();
    if (Handle)
        RemovePropW(Handle, BrowserProperty);
}

void WLog::OnCopyData(WPARAM, const COPYDATASTRUCT* Data)
{
    FCommandTarget* Target = ExecTarget.load();
    if (!Target || !Data)
        return;
    // The data is 16-bit text, little-endian, ending at its first zero or
    // at the end of the bytes, whichever comes first.
    const auto* Bytes = static_cast<const uint8_t*>(Data->lpData);
    // An odd last byte is dropped: 5 bytes give 2 characters. A null lpData counts as no text, and
    // the target still gets TakeFocus.
    const uint32_t Count = Bytes ? Data->cbData / 2 : 0;
    TArray<char16_t> Characters;
    for (uint32_t I = 0; I < Count; ++I)
    {
        const char16_t Character = char16_t(Bytes[2 * I] | (Bytes[2 * I + 1] << 8));
        if (!Character)
            break;
        Characters.AddItem(Character);
    }
    const FString Text(Characters.Num(), Characters.GetData());

    FLogOutput& Output = GLogOutput ? *GLogOutput : *NullLogOutput();
    Target->Exec(u"TakeFocus", Output);
    char16_t Token[HandOffTokenChars];
    const char16_t* Stream = *Text;
    // A first token of Map1 runs "Open Map1"; a first token of -log, or no token, leaves it at
    // TakeFocus.
    if (ReadNextToken(Stream, Token, HandOffTokenChars, false) && Token[0] != u'-')
    {
        FString Command(u"Open ");
        Command += Token;
        Target->Exec(*Command, Output);
    }
}

void WLog::OnCommand(int32_t Command)
{
    switch (Command)
    {
    case LOGCMD_Show: SetVisible(true); break;
    case LOGCMD_Exit:
    case LOGCMD_ExitToo:
        PostQuitMessage(0);
        RequestingExit = 1;
        break;
    case LOGCMD_Preferences:
    case LOGCMD_PreferencesToo:
        if (FCommandTarget* Target = ExecTarget.load())
            Target->Exec(u"PREFERENCES", GLogOutput ? *GLogOutput : *NullLogOutput());
        break;
    default: break;
    }
}

void WLog::OnShowWindow(bool Show)
{
    WTerminal::OnShowWindow(Show);
    if (Show)
        ReloadLogTail();
}

void WLog::ReloadLogTail()
{
    if (!Link || !GFileService)
        return;
    const FString FileName = Link->GetLogFileName();
    if (FileName.IsEmpty())
        return;
    Link->CloseLogFile();
    FSerializer* Reader = GFileService->OpenForReading(*FileName, 0, GFileErrorOutput);
    if (!Reader)
        return; // the display keeps what it has; the log reopens by itself
    const int32_t Size = Reader->GetTotalSize();
    TArray<uint8_t> Bytes;
    if (Size > 0)
    {
        Bytes.AddZeroed(Size);
        Reader->TransferBytes(Bytes.GetData(), Size);
    }
    const bool Failed = Reader->GetErrorFlag() != 0;
    delete Reader;
    if (Failed)
        return;

    // Back from the end to just after the LineLimit-th line feed, or the start.
    int32_t Start = Bytes.Num();
    int32_t Feeds = 0;
    // The file's closing line feed counts as well. With LineLimit 2, "a\nb\nc\n" stops after the
    // feed behind b and shows only c. At 256 a file ending in a feed gives at most 255 lines,
    // which leaves room for the input line.
    while (Start > 0)
    {
        if (Bytes[Start - 1] == '\n' && ++Feeds >= LineLimit)
            break;
        --Start;
    }
    while (Start < Bytes.Num() && Bytes[Start] == '\n')
        ++Start;

    // The log is written one byte per character.
    TArray<FString> Lines;
    TArray<char16_t> Line;
    const auto EndLine = [&]
    {
        Lines.AddItem(FString(Line.Num(), Line.GetData()));
        Line.Empty();
    };
    for (int32_t I = Start; I < Bytes.Num(); ++I)
    {
        const char16_t Character = Bytes[I];
        if (Character == u'\n')
            EndLine();
        else if (Character != u'\r')
            Line.AddItem(Character);
    }
    if (Line.Num() > 0)
        EndLine();
    if (FTerminalConsole* Out = GetConsole())
        for (const FString& Each : Lines)
            Out->WriteLine(*Each);
    SetDisplayLines(std::move(Lines));
}

int32_t WLog::OnClose()
{
    SetVisible(false);
    // The throw ends in HandleMessage, which returns 0 before the default handling of WM_CLOSE can
    // destroy the window.
    ThrowNoRoute();
}

void WLog::OnDestroy()
{
    if (EchoSlot)
    {
        FLogOutput* Self = this;
        // Clears the slot only if it still holds this window, so an echo set later by another
        // window survives.
        EchoSlot->compare_exchange_strong(Self, nullptr);
    }
    HandOffListener.Stop();
    WTerminal::OnDestroy();
}
