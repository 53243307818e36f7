// The chat history and line, quitting and the updater hand-over.

#include "menus/glue/MenuChatQuit.h"

#include "Live/VersusMenuFlow.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/manager/ExitLauncher.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuManagerBase.h"
#include "platform/win32/NamedEvent.h"

namespace
{
constexpr int32_t ChatFillerLines = ChatHistoryLines - 1;
constexpr const char16_t* ChatFiller = u".";

FUpdaterSignal GUpdaterSignal = &plat::SignalExistingNamedEvent;

// The chat history of the global menu manager; lines that arrive without
// one are dropped.
class FMenuChatSink final : public FVersusChatSink
{
public:
    // Only stores the line; the page is redrawn through ChatLinesChanged, so several lines can
    // share one refresh.
    void AppendChatLine(const FString& Line) override
    {
        if (GMenuManager)
            AppendToChatHistory(GMenuManager->ChatHistory, Line);
    }
    void ChatLinesChanged() override
    {
        if (GMenuManager)
            GMenuManager->RefreshPageGroup();
    }
};

FMenuChatSink GMenuChatSink;

void RaiseEmptyEvent(FMenuManagerBase& Manager, int32_t Kind, int32_t Param1, int32_t Param2)
{
    FMenuRequest Event;
    Event.Kind = Kind;
    Event.Param1 = Param1;
    Event.Param2 = Param2;
    Manager.HandleEvent(Kind, Event);
}
} // namespace

void InstallMenuChatSink()
{
    VersusMenuFlow::ChatSink = &GMenuChatSink;
}

void UninstallMenuChatSink()
{
    // Clears the sink only while it is still this one, so a sink installed by other code since
    // then stays in place.
    if (VersusMenuFlow::ChatSink == &GMenuChatSink)
        VersusMenuFlow::ChatSink = nullptr;
}

void SetUpdaterSignal(FUpdaterSignal Signal)
{
    // Null brings back the default signal.
    GUpdaterSignal = Signal ? Signal : &plat::SignalExistingNamedEvent;
}

void AppendToChatHistory(TArray<FString>& History, FString Line)
{
    // Padding goes in front, so the newest line is at the end. A history of 3 lines gets 11
    // fillers, and the new line makes 15. A full history of 15 gets none, grows to 16 and loses
    // its oldest line.
    while (History.Num() < ChatFillerLines)
        History.InsertItem(FString(ChatFiller), 0);
    History.AddItem(std::move(Line));
    while (History.Num() > ChatHistoryLines)
        History.Remove(0);
}

void ResetChatHistory(TArray<FString>& History)
{
    History.Empty();
    // Leaves 14 fillers, so the next line appended completes the 15 without pushing one out.
    while (History.Num() < ChatFillerLines)
        History.InsertItem(FString(ChatFiller), 0);
}

void FillChatRows(TArray<FMenuListRow>& Rows, FMenuManagerBase& Manager)
{
    const TArray<FString>& History = Manager.ChatHistory;
    for (int32_t I = 0; I < History.Num(); ++I)
        AddTextRow(Rows, I, History[I]);
    AddTextRow(Rows, History.Num(), FString(u" "));
    Manager.RefreshPageGroup();
}

void FMenuManagerBase::ExecViewportCommand(const FString& Line)
{
    UViewport* Viewport = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
    // Exec takes the log by reference for its output, so both the viewport and the log must exist;
    // otherwise the command is dropped.
    if (Viewport && GLogOutput)
        Viewport->Exec(*Line, *GLogOutput);
    else
        FLogOutput::WriteFormatted(GLogOutput, u"Menus: no viewport to run '%s'", *Line);
}

void SendChatLine(const FMenuRequest& Request, FMenuManagerBase& Manager)
{
    const FString Text = Request.Text;
    if (Text.IsEmpty())
        return;
    // The command is built from a copy of the text before the focused item is emptied, so clearing
    // the input cannot change what is sent: "hello" goes out as "SAY hello". An empty text has
    // returned by now and leaves the item alone.
    const FString Line = FString::FromFormat(u"SAY %s", *Text);
    Manager.SetFocusedItemText(u"");
    Manager.ExecViewportCommand(Line);
}

// The flow is optional here, but GExitLauncher must exist. Its actions are cleared before the exit
// is requested, so none is left when the main loop ends.
void QuitGame()
{
    if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
        Flow->ReturnToLobby();
    GExitLauncher->ClearActions();
    RequestExit();
}

void HandOverToUpdater(FMenuManagerBase& Manager, bool Launch)
{
    if (Launch)
    {
        // The updater may have gone away: the quit goes on regardless.
        if (!GUpdaterSignal || !GUpdaterSignal(UpdaterEventName))
            FLogOutput::WriteFormatted(GLogOutput, u"No updater waits on '%s': quitting without it", UpdaterEventName);
        QuitGame();
        return;
    }
    // The menus never record an updater process of their own: with none
    // recorded the page's item 0 is all that runs.
    if (Manager.UpdaterProcess != 0)
        FLogOutput::WriteFormatted(GLogOutput, u"The updater %i is left to end by itself", Manager.UpdaterProcess);
    // Only the record is forgotten; the process itself is not touched.
    Manager.UpdaterProcess = 0;
    Manager.UpdaterThreadId = 0;
    RaiseEmptyEvent(Manager, 3, 0, 0);
}

// RunMenuAction sends the codes 51, 70 and 72 here through PendingHandlerOf. For 70, a Param1 of 0
// means the player declined, and any other value signals the updater and quits.
void RunChatQuitAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    switch (Action)
    {
    case 51: QuitGame(); break;
    case 70: HandOverToUpdater(Manager, Request.Param1 != 0); break;
    case 72: SendChatLine(Request, Manager); break;
    default: break;
    }
}
