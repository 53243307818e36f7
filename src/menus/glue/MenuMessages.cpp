/*
 * Carries out the menus' message commands and answers their queries about messages, with the
 * manager holding the state and the installed messaging object doing the online work. A command
 * first copies its request into the manager, because completion works from that copy and may come
 * after the call has returned. Reads, deletes and opens share one pending copy, so a newer one
 * replaces the older, while sending has its own. Lookups go through GetMessage, which refreshes
 * the manager's slots before it picks one.
 */
#include "menus/glue/MenuMessages.h"

#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuMoviesIdle.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// The online layer has no messaging object in this build: this is the one
// place that reaches it once it exists. Tests install their own.
FMenuMessaging* GMessaging = nullptr;

// The selected message's flow step while it is opened.
constexpr int32_t OpeningMessageFlowState = 18;

// The flow's player selection follows the message's sender, and the pages
// hear of it.
void SelectFlowPlayer(FMenuManagerBase& Manager, int32_t Id)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return;
    // The selection changes before the broadcast and the refresh, so pages that react to them read
    // the new player.
    Flow->SelectPlayer(Id);
    Manager.BroadcastMenuEvent(0, -1);
    Manager.RefreshPageGroup();
}
} // namespace

FMenuMessaging* GetMenuMessaging()
{
    return GMessaging;
}

void SetMenuMessaging(FMenuMessaging* Messaging)
{
    GMessaging = Messaging;
}

int32_t GetMessagingState()
{
    // A missing messaging object or sender gives the same 3 as sender state 3, so callers can't
    // tell these apart.
    FMenuMessaging* Messaging = GetMenuMessaging();
    if (!Messaging || !Messaging->HasSender())
        return 3;
    switch (Messaging->GetSenderState())
    {
    case 0:
    case 2: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

void StartMessagingRequest(FMenuManagerBase& Manager, FMenuRequest& Request)
{
    Manager.PendingSendRequest = Request;
    // Sender state 2 reads back as 1 through GetMessagingState. The request stays pending until
    // FinishMessagingRequest completes the stored copy.
    if (FMenuMessaging* Messaging = GetMenuMessaging(); Messaging && Messaging->HasSender())
        Messaging->SetSenderState(2);
}

void FinishMessagingRequest(FMenuManagerBase& Manager, int32_t Ok)
{
    Manager.CompleteCommandCopy(Manager.PendingSendRequest, Ok);
}

void ReadMessages(FMenuManagerBase& Manager, FMenuRequest& Request)
{
    // Stored first because the failure path below completes this copy.
    Manager.PendingMessageRequest = Request;
    FMenuMessaging* Messaging = GetMenuMessaging();
    if (!Messaging)
    {
        FinishMessageRequest(Manager, 0);
        return;
    }
    Manager.MessagesLoading = 1;
    Messaging->readMessages();
}

void DeleteMessages(FMenuManagerBase& Manager, FMenuRequest& Request)
{
    Manager.PendingMessageRequest = Request;
    Manager.MessageShown = 0;
    Manager.LobbyPhase = 0;
    FMenuMessaging* Messaging = GetMenuMessaging();
    if (Messaging)
        Messaging->deleteMessages();
    // Completes without waiting for an answer: 1 means only that there was a messaging object to
    // ask.
    FinishMessageRequest(Manager, Messaging ? 1 : 0);
}

void OpenSelectedMessage(FMenuManagerBase& Manager, FMenuRequest& Request)
{
    Manager.PendingMessageRequest = Request;
    FMenuMessaging* Messaging = GetMenuMessaging();
    FMenuMessage* Message = GetMessage(Manager, -1);
    // A message already read completes with 0, just like a missing one.
    if (!Messaging || !Message || Message->bRead)
    {
        FinishMessageRequest(Manager, 0);
        return;
    }
    // Completed by the online layer's answer.
    Manager.FlowState = OpeningMessageFlowState;
    Messaging->readMessage(Message->Id);
}

void FinishMessageRequest(FMenuManagerBase& Manager, int32_t Ok)
{
    Manager.CompleteCommandCopy(Manager.PendingMessageRequest, Ok);
}

void SetMessageShown(FMenuManagerBase& Manager, int32_t Value)
{
    Manager.MessageShown = Value;
    if (Value)
        Manager.LobbyPhase = 0;
}

void SelectMessage(FMenuManagerBase& Manager, int32_t Index)
{
    // Stored before the lookup, since GetMessage takes -1 to mean this field. Selecting -1
    // therefore looks up -1 again and finds no message.
    Manager.SelectedMessage = Index;
    Manager.MessageOpened = 0;
    // Clears the old player first, so a missing or read message, or one whose id is not positive,
    // leaves none selected.
    SelectFlowPlayer(Manager, -1);
    const FMenuMessage* Message = GetMessage(Manager, Index);
    if (Message && !Message->bRead && Message->Id > 0)
    {
        Manager.MessageOpened = 1;
        SelectFlowPlayer(Manager, Message->Id);
    }
}

FMenuMessage* GetMessage(FMenuManagerBase& Manager, int32_t Index)
{
    FMenuMessaging* Messaging = GetMenuMessaging();
    if (!Messaging)
        return nullptr;
    // Refreshed even when the index turns out to be invalid, and a slot may be null.
    for (int32_t Slot = 0; Slot < MenuMessageSlots; ++Slot)
        Manager.MessageSlots[Slot] = Messaging->GetMessageSlot(Slot);
    const int32_t At = Index == -1 ? Manager.SelectedMessage : Index;
    const int32_t Count = Messaging->GetMessageCount();
    // The count may claim more than the three slots hold.
    if (At < 0 || At >= Count || At >= MenuMessageSlots)
        return nullptr;
    return Manager.MessageSlots[At];
}

const FString* GetMessageText(FMenuManagerBase& Manager, int32_t Index, int32_t Text)
{
    const FMenuMessage* Message = GetMessage(Manager, Index);
    if (!Message || Text < 1 || Text > 5)
        return nullptr;
    // Points into the message itself rather than to a copy; text 1 is Texts[0].
    return &Message->Texts[Text - 1];
}

int32_t HasMessageText5(FMenuManagerBase& Manager, int32_t Index)
{
    const FString* Text = GetMessageText(Manager, Index, 5);
    return Text && Text->Len() > 0 ? 1 : 0;
}

bool GetMessageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t& Out)
{
    // MessagingState is worked out on each call, the others are stored fields. An unknown id
    // leaves Out untouched.
    switch (Id)
    {
    case 58: Out = Manager.SelectedMessage; return true;
    case 113: Out = Manager.MessageOpened; return true;
    case 126: Out = GetMessagingState(); return true;
    case 135: Out = Manager.MessageShown; return true;
    default: return false;
    }
}

bool FillMessageText(FMenuManagerBase& Manager, FMenuListRow& Row, int32_t TextId)
{
    int32_t Text = 0;
    // The ids skip 25, so no fixed offset works: 24 is text 2 but 26 is text 3.
    switch (TextId)
    {
    case 23: Text = 1; break;
    case 24: Text = 2; break;
    case 26: Text = 3; break;
    case 27: Text = 4; break;
    case 28: Text = 5; break;
    default: return false;
    }
    const FString* Value = GetMessageText(Manager, Row.Value, Text);
    // A missing message blanks the row and still returns true, because the id was recognised.
    Row.Text = Value ? *Value : FString();
    return true;
}

void RunMessageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    // Actions 31 and 84 only set timers and store no request; an unknown action does nothing.
    switch (Action)
    {
    case 31:
        if (Request.Param1)
            ArmIdleTimer(Manager);
        else
            DisarmIdleTimer(Manager);
        break;
    case 33: ReadMessages(Manager, Request); break;
    case 34: DeleteMessages(Manager, Request); break;
    case 59: OpenSelectedMessage(Manager, Request); break;
    case 73: StartMessagingRequest(Manager, Request); break;
    case 84: SetMessageCountdown(Manager, Request.Param1); break;
    default: break;
    }
}
