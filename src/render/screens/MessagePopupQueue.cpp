/*
 * Shows queued messages one at a time, as a menu popup or, while a map loads, as a loading screen
 * request. Process takes the front message once it can be shown, builds its record from
 * MessageTable and the menu texts, shows it, and then passes a 0, 0 answer to HandleAnswer.
 * HandleAnswer carries out the follow-up chosen by the row's Type and clears CurrentMessage. That
 * field must be 0 before the next message can be taken.
 */
#include "render/screens/MessagePopupQueue.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/GameEventHub.h"
#include "platform/win32/Clock.h"
#include "render/screens/ScreenRequest.h"

FMessagePopupQueue* GMessagePopupQueue = nullptr;

namespace
{

// The position in the table is the message id. Rows must keep their places, as queued ids and the
// test for id 10 in HandleAnswer depend on them.
const FMessageRow MessageTable[MessageCount] = {
    {4, 0, 0, 0, 6, 0, 0},   {0, 1, 1, 0, 6, 0, 1},   {0, 10, 7, 0, 6, 0, 1}, {0, 8, 6, 0, 6, 0, 1},
    {0, 9, 8, 0, 6, 0, 1},   {0, 15, 14, 0, 6, 0, 2}, {0, 2, 0, 0, 6, 0, 3},  {2, 6, 9, 1, 2, 1, 4},
    {2, 12, 0, 1, 2, 1, 5},  {2, 13, 0, 1, 2, 1, 5},  {2, 14, 0, 1, 2, 1, 5},
};
// The row of an id outside the table: no caption, no buttons, nothing after.
constexpr FMessageRow UnknownRow = {-1, -1, 0, 6, 6, 0, 0};

// Caption text of each kind in the second list (-1: none).
int32_t CaptionIndex(int32_t Kind)
{
    switch (Kind)
    {
    case 0:
        return 5;
    case 1:
        return 3;
    case 2:
        return 4;
    default:
        return -1;
    }
}

// Text of the menus' lists; "???" for a missing or empty message text and
// "??" for a missing caption or button text.
FString MenuText(int32_t List, int32_t Index)
{
    const char16_t* Text = GEngineServices.Menu && Index >= 0 ? GEngineServices.Menu->GetMenuText(List, Index) : nullptr;
    if (List == 0)
        return FString(Text && *Text ? Text : u"???");
    return FString(Text ? Text : u"??");
}

// Stricter than testing GEngineServices.Menu: the menus must also exist and be able to show a
// popup now.
FMenuServices* ReadyMenus()
{
    FMenuServices* Menus = GEngineServices.Menu;
    return Menus && Menus->Exists() && Menus->CanShowPopup() ? Menus : nullptr;
}

const char16_t* const LoadingFolder = u"..\\Packages\\_Common\\LoadingScreen\\PC\\";
} // namespace

// Having no engine counts as started, so messages are not held back then.
bool EngineStartupReached() { return !GEngine || GEngine->StartupState >= 1; }

// Process calls through this pointer without a check, so it must not be null.
bool (*GPopupStartupReached)() = &EngineStartupReached;

const FMessageRow& GetMessageRow(int32_t MessageId)
{
    return MessageId >= 0 && MessageId < MessageCount ? MessageTable[MessageId] : UnknownRow;
}

bool FMessagePopupQueue::CanUseMenus() { return ReadyMenus() != nullptr; }

bool FMessagePopupQueue::FillRecord(FMessageRecord& Record)
{
    // Reads the front message without removing it, and refuses while another is current.
    if (Messages.Num() == 0 || CurrentMessage != 0)
        return false;
    const int32_t Id = Messages[0];
    const FMessageRow& Row = GetMessageRow(Id);
    Record = FMessageRecord();
    Record.MessageId = Id;
    Record.Kind = Row.Kind;
    Record.MessageText = MenuText(0, Row.TextIndex);
    const int32_t Caption = CaptionIndex(Row.Kind);
    Record.Caption = Caption >= 0 ? MenuText(1, Caption) : FString();
    for (int32_t Button : {Row.Button1, Row.Button2})
        if (Button != NoButton)
            Record.Buttons.AddItem(MenuText(1, Button));
    Record.Flag = Row.Flag;
    Record.TextIndex = Row.TextIndex;
    Record.Popup = Row.Popup;
    return true;
}

// CurrentMessage uses 0 for none, so a popped id 0 leaves no current message.
void FMessagePopupQueue::PopFront()
{
    if (Messages.Num() == 0)
        return;
    CurrentMessage = Messages[0];
    Messages.Remove(0);
    bCurrentHandled = 0;
}

void FMessagePopupQueue::Process()
{
    if (Messages.Num() == 0 || !GPopupStartupReached())
        return;
    FMessageRecord Record;
    if (!FillRecord(Record))
        return;
    const bool bLoading = GEngineServices.Online && GEngineServices.Online->IsLoadingMap();
    // A message nobody can show now stays queued for a later pass instead
    // of becoming current unshown (which would block every later message).
    if (!bLoading && !CanUseMenus())
        return;
    // Popped after the record is filled, since FillRecord reads the front entry and fails once a
    // message is current.
    PopFront();
    if (bLoading)
        ShowAsLoadingScreen(Record);
    else
        GEngineServices.Menu->ShowPopup(Record.Popup);
    // When not loading, CanUseMenus has already proved that the menu pointer used above is set.
    HandleAnswer(0, 0);
}

void FMessagePopupQueue::ShowAsLoadingScreen(const FMessageRecord& Record)
{
    // A request that is already pending is left in place rather than replaced.
    if (HasPendingScreenRequest())
        return;
    // Keeps the low 32 bits of the cycle counter.
    LastLoadingRequestTime = uint32_t(plat::ReadCycleCounter());
    auto* Request = new FLoadingRequest;
    Request->Title = Record.Caption;
    Request->Description = Record.MessageText;
    Request->bShowIndicator = 1;
    Request->BackgroundPath = FString(LoadingFolder) + FString(u"default_back.dds");
    FString Picture;
    // This tip carries a picture but no text, so FLoadingScreen renders an empty tip line.
    if (GEngineServices.Online && GEngineServices.Online->GetCurrentMapPicture(Picture))
    {
        FStringPairRecord Tip;
        Tip.Path = FString(LoadingFolder) + Picture;
        Tip.bShowPicture = 1;
        Request->Tips.AddItem(Tip);
    }
    SetPendingScreenRequest(Request);
}

// Answers false when there is no current message. Otherwise every path clears CurrentMessage, so a
// second call for the same message does nothing.
bool FMessagePopupQueue::HandleAnswer(int32_t Answer, int32_t Flag)
{
    if (CurrentMessage == 0)
        return false;
    if (!bCurrentHandled)
    {
        FMenuServices* Menus = ReadyMenus();
        FOnlineServices* Online = GEngineServices.Online;
        switch (GetMessageRow(CurrentMessage).Type)
        {
        case 3:
            if (Menus)
                Menus->BackToMenus(2);
            else if (Online)
                Online->SetVersusReturnReason(4);
            break;
        case 4:
            // A 0, 0 answer drops all messages still queued. With menus ready, popup 9 follows and
            // the function returns; otherwise a game event is posted.
            if (Answer == 0 && Flag == 0)
            {
                Messages.Empty();
                if (Menus)
                {
                    Menus->ShowPopup(9);
                    CurrentMessage = 0;
                    return true;
                }
                PostGameEvent(1, 18);
            }
            break;
        case 5:
            if (Menus)
                Menus->ClosePopups(1);
            else if (Answer == 0 && Flag == 0)
            {
                // Ids other than 10 reset the menus with 1 and return early. bCurrentHandled is
                // already 0 in this branch, so skipping its reset changes nothing.
                if (CurrentMessage != 10)
                {
                    if (GEngineServices.Menu)
                        GEngineServices.Menu->ResetMenus(1);
                    CurrentMessage = 0;
                    return true;
                }
                // Id 10 resets the menus with 2 unless the connection kind is 2; a missing online
                // service also leads to the reset.
                if (!Online || Online->GetConnectionKind() != 2)
                    if (GEngineServices.Menu)
                        GEngineServices.Menu->ResetMenus(2);
            }
            break;
        case 1:
        case 2:
            if (Menus)
                Menus->ClosePopups(1);
            else if (Online)
                Online->SetVersusReturnReason(3);
            break;
        default:
            break;
        }
    }
    CurrentMessage = 0;
    bCurrentHandled = 0;
    return true;
}
