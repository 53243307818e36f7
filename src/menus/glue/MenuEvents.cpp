// The menus' reactions to game and online events: once a frame the three
// listener queues the menus hold on the game event hub are drained, channel
// 1 (the game: the in-game menu request), channel 2 (the online layer) and
// channel 3 (the versus flow), in this order. Each event completes a
// pending flow command, opens an error page or an in-game screen, shows a
// page or HUD message, or refreshes the pages; unknown codes are ignored.
// The payload reference of every event is released once it is handled.

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "core/MD5.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/GameEventHub.h"
#include "engine/records/TypedStateQueue.h"
#include "engine/input/PlayerProfile.h"
#include "hud/HudElements.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/glue/MenuVariables.h"
#include "menus/manager/MenuGameLink.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// The profile flag that lets invitations show on the HUD, and how they show.
constexpr uint32_t ProfileNotificationsBit = 0x80;
constexpr int32_t InvitationMessageKind = 12;
constexpr float InvitationMessageSeconds = 10.0f;

// Stands for "no slot" in SelectedSlot and SelectedTeamSlot, and is compared with the result of
// FindPlayerSlot, so it must stay equal to what that function gives for a player it cannot find.
constexpr int32_t SlotNone = 6;

// Also false when there is no Live layer at all, so callers that must tell "no layer" from
// "offline" test Live::Get() themselves.
bool IsOnline()
{
    const Live* Layer = Live::Get();
    return Layer && Layer->NetworkMode == NETWORK_MODE_ONLINE;
}

// Pops every event of a listener queue while the queue stays in use.
template <class F>
void DrainQueue(int32_t Channel, int32_t Index, F&& Handle)
{
    GameEventChannel* Events = GGameEventHub && Index >= 0 ? GGameEventHub->GetChannel(Channel) : nullptr;
    GameEventQueue* Queue = Events ? Events->GetQueue(Index) : nullptr;
    if (!Queue)
        return;
    // The flag is read again before each pop, so an event whose handling disables the queue ends
    // the loop at once.
    while (Queue->bEnabled)
    {
        int32_t Code = 0;
        // Declared inside the loop so that the reference lasts through Handle and is dropped
        // before the next pop; the handlers get plain values taken from it.
        EventPayloadRef Payload;
        if (!Queue->Pop(Code, Payload))
            return;
        Handle(Code, Payload);
    }
}

// A selected player record that no longer names a present player.
bool HasBecomeEmpty(const VersusPlayerRecord* Record)
{
    // A null record gives false: having nothing selected does not count as a player having left.
    return Record && Record->Identity == 0;
}
} // namespace

void FMenuManagerBase::TickFrontEnd(float, ULevel*)
{
    // The channels share FlowState, so their order matters: a state that a channel 2 event resets
    // is already seen by the channel 3 events of the same frame.
    ProcessChannel1Events();
    ProcessChannel2Events();
    ProcessChannel3Events();
    PollDeviceSave(*this);
}

void FMenuManagerBase::ProcessChannel1Events()
{
    DrainQueue(1, QueueChannel1, [this](int32_t Code, const EventPayloadRef&) { HandleChannel1Event(Code); });
}

void FMenuManagerBase::ProcessChannel2Events()
{
    DrainQueue(2, QueueChannel2, [this](int32_t Code, const EventPayloadRef& Payload)
               { HandleChannel2Event(Code, EventPayloadValue(Payload)); });
}

void FMenuManagerBase::ProcessChannel3Events()
{
    DrainQueue(3, QueueChannel3, [this](int32_t Code, const EventPayloadRef& Payload)
               { HandleChannel3Event(Code, EventPayloadValue(Payload), EventPayloadPlayer(Payload)); });
}

void FMenuManagerBase::MakeGuidText(const FString& Name)
{
    // An MD5 digest is 16 bytes, written as 32 hex digits; the 33rd character is the terminator.
    char16_t Text[33];
    MD5TextOfChars(*Name, size_t(Name.Len()), Text);
    GuidText = FString(Text);
}

// Sends GuidText as it stands, so MakeGuidText has to run first when a new session begins; without
// the online service nothing is posted.
void FMenuManagerBase::PostUsageEvent(int32_t Id)
{
    if (GEngineServices.Online)
        GEngineServices.Online->PostUsageEvent(Id, *GuidText, 1);
}

void FMenuManagerBase::PushInGameState(int32_t Index, bool FlagGame)
{
    PushTypedStateIndex(Index, GetTypedStateQueue());
    // The state is queued in any case; the hold needs both the caller's wish and an engine.
    if (FlagGame && Engine)
        Engine->SetGameInfoHold();
}

void FMenuManagerBase::ShowHudMessage(int32_t Index)
{
    if (FHudMessageElement* Element = GMenuGameLink.HudMessageElement(Engine))
        SetMenuTextFromTable(Index, Element);
}

void FMenuManagerBase::ShowInvitationReceived()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    // A missing profile, a cleared flag, no message element or no localized text each drop the
    // message silently, before the element is touched.
    if (!Profile || !(Profile->ProfileFlags & ProfileNotificationsBit))
        return;
    FHudMessageElement* Element = GMenuGameLink.HudMessageElement(Engine);
    if (!Element)
        return;
    bool Found = false;
    const FString Text = LocalizedMenuText(u"PC_HUD_MSG_INVITE_RECEIVED", &Found);
    if (!Found)
        return;
    // The element may not hold a text yet; without this the write to entry 0 would be out of
    // range.
    if (Element->ItemTexts.Num() == 0)
        Element->ItemTexts.Add(1);
    Element->ItemTexts[0] = Text;
    Element->MessageIndex = -1;
    Element->MessageKind = InvitationMessageKind;
    Element->MessageLifetime = InvitationMessageSeconds;
    Element->MessageTime = MenuSeconds();
    GMenuGameLink.RefreshHud(Engine, HudElement_Message);
}

namespace
{
// The reopening of the current page group after a lobby change.
void ReopenPages(FMenuManagerBase& Manager)
{
    Manager.BroadcastMenuEvent(0, -1);
    Manager.RefreshPageGroup();
}

void Step(FMenuManagerBase& Manager, int32_t State, int32_t Ok)
{
    // The state is set before the command completes, so whatever the completion runs already finds
    // the new state. Ok is 1 for success and 0 for failure.
    Manager.FlowState = State;
    Manager.CompletePendingCommand(Ok);
}

// The reaction to a lost session or connection while the menus may be up:
// the in-game menus close; open menus show the error page (unless the
// lobby's status word asks for silence); closed menus queue the in-game
// screen of the typed state.
void LostConnection(FMenuManagerBase& Manager, int32_t ErrorPage, int32_t TypedState, bool FlagGame)
{
    if (Manager.InGame)
        Manager.CloseMenus();
    // Asked after CloseMenus, so the choice between an error page and a queued state rests on what
    // is left open. With menus open and VarWord124 nonzero, neither happens.
    if (Manager.IsActive())
    {
        if (Manager.VarWord124 == 0)
            Manager.OpenErrorPage(ErrorPage);
    }
    else
        Manager.PushInGameState(TypedState, FlagGame);
}

// Sign-in fallback of the lobby leave answers (codes 22 and 23).
void SignInFallback(FMenuManagerBase& Manager)
{
    // State 19 is set by channel 3 code 40. It is used up here, so a second leave answer takes the
    // ordinary path below.
    if (Manager.FlowState == 19)
    {
        Manager.FlowState = 0;
        Manager.VarWord32 = 8;
        Manager.RunBackAction(8);
        return;
    }
    const int32_t State = GetSignInState();
    if (State != 0 && State != 4)
    {
        // An 8 left by the branch above is kept, yet the back action run is 2 either way.
        if (Manager.VarWord32 != 8)
            Manager.VarWord32 = 2;
        Manager.RunBackAction(2);
        return;
    }
    Manager.OpenErrorPage(IsOnline() ? 1 : 7);
}

FString FlowSessionName()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return Flow ? Flow->GetSessionName() : FString();
}
} // namespace

void FMenuManagerBase::HandleChannel1Event(int32_t Code)
{
    if (Code != 1)
        return;
    if (InGame)
        CloseMenus();
    if (!IsActive())
    {
        // State 2 is what LostConnection queues when offline; one still waiting is dropped in
        // favour of this request's state. Channel 2 is drained later in the frame and can queue it
        // again.
        GetTypedStateQueue().Entries.RemoveItem(2);
        // State 3 needs a layer that exists but is not online; with no layer at all the state is
        // 1.
        PushInGameState(Live::Get() && !IsOnline() ? 3 : 1, true);
    }
    else if (VarWord124 == 0)
        OpenErrorPage(IsOnline() ? 1 : 6);
}

void FMenuManagerBase::HandleChannel2Event(int32_t Code, int32_t Value)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    switch (Code)
    {
    case 2:
        if (Value == 4)
            LostConnection(*this, IsOnline() ? 1 : 7, IsOnline() ? 1 : 2, true);
        else if (Value == 7)
            LostConnection(*this, 8, 4, false);
        else if (Value == 10)
            LostConnection(*this, 14, 5, true);
        break;
    case 3:
    {
        const Live* Layer = Live::Get();
        // Either source of an error is enough: value 0 with a nonzero ErrorCode still stores 2 in
        // VarWord116 and completes the sign-in with 0.
        const bool Failed = Value != 0 || (Layer && Layer->Signin.ErrorCode != 0);
        VarWord116 = Failed ? 2 : 0;
        CompleteSignInCommand(Failed ? 0 : 1);
        break;
    }
    case 6:
        if (FlowState == 15)
            Step(*this, 0, 1);
        else
            RunBackAction(4);
        break;
    case 9:
        if (IsActive())
            OpenErrorPage(11);
        break;
    case 17:
    {
        // Cleared first, which ends the silence LostConnection and channel 1 keep while it is
        // nonzero.
        VarWord124 = 0;
        if (Flow && (Flow->OptionWord & (1u << 29)))
        {
            PostGameEvent(2, 18);
            break;
        }
        const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
        // An equality, not a bit test: a local player with further flags set gets page 9, as does
        // a missing one.
        if (Local && Local->Flags == VersusPlayerRecord::FlagNameKnown)
            OpenErrorPage(Local->Flags2 & VersusPlayerRecord::Flag2Leader ? 12 : 5);
        else
            OpenErrorPage(9);
        break;
    }
    case 24:
        if (MessagesLoading)
        {
            // Cleared before finishing, so a repeated answer finds nothing loading and is ignored.
            MessagesLoading = 0;
            LobbyPhase = 1;
            FinishMessageRequest(*this, 1);
        }
        break;
    case 25:
        if (FlowState != 18)
            break;
        FlowState = 0;
        MessageOpened = 1;
        if (Flow)
        {
            RunLobbyJoinCommand(*this, *Flow, 2);
            // Bit 0 is what makes channel 3 code 14 with value 2 fail the pending command; it is
            // cleared before the flow runs its command.
            Flow->OptionWord &= ~1u;
            Flow->LobbyKind = 1;
            Flow->ProcessCommand(0, 0);
            // Written again so that the steps below find 1 whatever ProcessCommand did to it.
            Flow->LobbyKind = 1;
            Flow->SelectPlayer(Value);
            ReopenPages(*this);
            Flow->ActiveSession().Type = 1;
            RunBackAction(3);
        }
        // Reached without a flow too, so the message request is finished in either case.
        MessageShown = 1;
        LobbyPhase = 0;
        FinishMessageRequest(*this, 1);
        break;
    case 27:
    {
        const Live* Layer = Live::Get();
        // Account state 3 forces 0 whatever the value. Otherwise a nonzero value passes 1, the
        // reverse of code 3, where nonzero means failure.
        FinishMessagingRequest(*this, Layer && Layer->AccountState == 3 ? 0 : (Value != 0 ? 1 : 0));
        break;
    }
    case 28: HandleTeamAnswer(*this, Value); break;
    case 29:
    case 30: ReopenPages(*this); break;
    case 31:
        if (GetTeamValidity(*this) == 2)
            RunBackAction(11);
        break;
    case 34:
    case 36:
    case 37:
    case 40: HandleBoardEvent(*this, Code); break;
    case 39:
        if (!IsActive())
            ShowHudMessage(3);
        break;
    case 52: ShowInvitationReceived(); break;
    case 56:
    case 57:
        if (FlowState == 20)
            CompletePendingCommand(Code == 56 ? 1 : 0);
        break;
    default: break;
    }
}

void FMenuManagerBase::HandleChannel3Event(int32_t Code, int32_t Value, VersusPlayerRecord* Player)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    switch (Code)
    {
    case 2:
        // Follow the selected player to the slot it moved to.
        if (SelectedSlot != SlotNone && SelectedPlayer && GetPlayerSlot(*this, SelectedSlot) != SelectedPlayer)
        {
            const int32_t Slot = FindPlayerSlot(*this, SelectedPlayer);
            // For example, a player selected in slot 2 and now found in slot 4 makes SelectedSlot
            // 4; one found nowhere leaves the selection alone.
            if (Slot != SlotNone)
            {
                SelectedSlot = Slot;
                RunBackAction(6);
            }
        }
        ReopenPages(*this);
        break;
    case 4: ReopenPages(*this); break;
    case 5:
    case 6:
        ReopenPages(*this);
        // The request is made for other players, not for the local one.
        if (Flow && Player != Flow->GetLocalPlayer())
            Flow->PostPlayerRequest43(Player);
        break;
    case 7:
    case 8:
        BroadcastMenuEvent(0, FindPlayerSlot(*this, Player));
        RefreshPageGroup();
        break;
    case 9:
        if (FlowState == 19)
            break;
        // At most one selection is dropped per event, SelectedPlayerB first while variable 104 is
        // nonzero. The pointer is cleared before the back action, so that action does not meet the
        // emptied record.
        if (ReadVariableValue(*this, 104) && HasBecomeEmpty(SelectedPlayerB))
        {
            SelectedPlayerB = nullptr;
            RunBackAction(7);
        }
        else if (HasBecomeEmpty(SelectedPlayer))
        {
            SelectedPlayer = nullptr;
            RunBackAction(7);
        }
        ReopenPages(*this);
        break;
    case 12:
        // The answer is inverted: value 0 completes with 1, value 1 with 0, and other values leave
        // the command waiting.
        if (Value == 0 || Value == 1)
            CompletePendingCommand(Value == 0 ? 1 : 0);
        break;
    case 13:
        MessageCountdown = 0.0f;
        CancelMenuMovie(*this);
        if (Value == 0)
        {
            FlowState = 14;
            OpenLauncherPage();
        }
        break;
    case 14:
        if (Value == 0 && FlowState == 1)
            Step(*this, 5, 1);
        else if (Value == 1)
            Step(*this, 2, 0);
        else if (Value == 2)
        {
            // State 4 keeps the command pending unless bit 0 is set; code 17 can then complete it
            // with success.
            FlowState = 4;
            if (Flow && (Flow->OptionWord & 1u))
                CompletePendingCommand(0);
        }
        break;
    case 15:
        CancelMenuMovie(*this);
        MessageCountdown = 0.0f;
        if (FlowState == 1)
            Step(*this, 5, 1);
        else if (FlowState != 5 && FlowState != 15 && FlowState != 17)
            FlowState = 13;
        break;
    case 16: HandleSessionAnswer(Value); break;
    case 17:
        if (FlowState == 1 || FlowState == 4)
            Step(*this, 6, 1);
        else
            FlowState = 6;
        break;
    case 18:
        if (Value == 0)
        {
            Step(*this, 10, 1);
            // The text must be renewed between the step and the post, or the event would carry the
            // previous session's text.
            MakeGuidText(FlowSessionName());
            PostUsageEvent(2);
        }
        else if (Value == 1)
            Step(*this, 9, 0);
        break;
    case 22:
        // With the menus closed the whole event is skipped, including the reset of the selected
        // team slot.
        if (!IsActive())
            break;
        if (FlowState == 12)
            Step(*this, 0, 1);
        else
            SignInFallback(*this);
        SelectedTeamSlot = SlotNone;
        break;
    case 23:
        if (!IsActive())
            break;
        if (FlowState == 11)
        {
            Step(*this, 0, 1);
            PostUsageEvent(3);
        }
        else
            SignInFallback(*this);
        SelectedSlot = SlotNone;
        SelectedPlayer = nullptr;
        SelectedPlayerB = nullptr;
        break;
    case 27:
        EndOfGameAnswer = 0;
        VarWord32 = 9;
        RunBackAction(9);
        break;
    case 31: OpenErrorPage(IsOnline() && GetSignInState() != 2 ? 1 : 2); break;
    case 33:
        if (InGame)
            CloseMenus();
        if (IsActive())
            RunBackAction(2);
        else
            PushInGameState(6, true);
        break;
    case 34: OpenErrorPage(3); break;
    case 35: OpenErrorPage(4); break;
    case 36:
        if (InGame)
            CloseMenus();
        if (!IsActive())
            ShowHudMessage(4);
        break;
    case 37:
        if (!IsActive())
            ShowHudMessage(5);
        break;
    case 38:
        CancelMenuMovie(*this);
        // In state 5 the command is left waiting for the session answer, which completes it
        // through HandleSessionAnswer.
        if (FlowState != 5)
            CompletePendingCommand(1);
        break;
    case 39:
        CancelMenuMovie(*this);
        CompletePendingCommand(0);
        RunBackAction(2);
        break;
    case 40: FlowState = 19; break;
    case 41:
    case 42:
    case 44:
        VarWord141 = Code == 41 ? 1 : Code == 42 ? 2 : 0;
        RunBackAction(10);
        break;
    case 43:
        VarWord32 = 9;
        RunBackAction(9);
        break;
    case 45: OpenErrorPage(IsOnline() && GetSignInState() != 2 ? 1 : 13); break;
    case 46:
        if (!IsActive())
            ShowHudMessage(11);
        break;
    case 47:
    {
        FMenuRequest Record;
        Record.Kind = 4;
        Record.Param2 = -1;
        HandleEvent(4, Record);
        break;
    }
    case 48:
        RefreshCurrentPage();
        RefreshPageGroup();
        // Shifts the stored position by one, so it differs from the last recorded one even if the
        // mouse has not moved.
        LastMouseX += 1;
        ActivatePending = 1;
        break;
    case 49:
        RefreshCurrentPage();
        RefreshPageGroup();
        break;
    case 50:
    case 51: RefreshPageGroup(); break;
    default: break;
    }
}

void FMenuManagerBase::HandleSessionAnswer(int32_t Value)
{
    CancelMenuMovie(*this);
    if (!IsActive())
    {
        // With closed menus, value 3 outside state 13 changes nothing; any other case resets the
        // online menu state. No usage event is posted on this path.
        if (FlowState == 13 || Value != 3)
            SetOnlineMenuState(0);
        return;
    }
    MessageCountdown = 0.0f;
    const bool Joining = FlowState == 5 || FlowState == 17;
    switch (Value)
    {
    case 0:
        if (Joining)
            Step(*this, 8, 1);
        else if (FlowState == 13)
            OpenLauncherPage();
        else
            RunBackAction(1);
        MakeGuidText(FlowSessionName());
        PostUsageEvent(2);
        break;
    case 1:
        // While joining, the failure goes to the waiting command instead of opening an error page
        // here.
        if (Joining)
            Step(*this, 7, 0);
        else
            OpenErrorPage(2);
        break;
    case 3: OpenErrorPage(10); break;
    default: break;
    }
}
