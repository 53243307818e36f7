// The menu action executor: the switch that turns the action codes 0 to 95
// of menu commands into game operations. The games and online flows it
// starts are in MenuFlowActions.cpp; the pages whose glue is not built yet
// are reached through their dispatch points (MenuPendingHandlers.h).

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuVariables.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// Action 1 with the lobby's request option on: the request of code 43 goes
// to every present player but the local one.
void RequestAllOtherPlayers(VersusMenuFlow* Flow)
{
    if (!Flow)
        return;
    const VersusPlayerRecord* Local = Flow->GetLocalPlayer();
    for (int32_t Slot = 0; Slot < VersusMenuFlow::PlayerCount; ++Slot)
        if (const VersusPlayerRecord* Record = Flow->GetSlot(Slot); Record && Record->Identity != 0 && Record != Local)
            Flow->PostPlayerRequest43(Record);
}

// The movies of action 32 by the request's first parameter.
void RequestMovieAction(FMenuManagerBase& Manager, int32_t Which)
{
    constexpr int32_t FullScreenFlag = 0x800000;
    switch (Which)
    {
    case 0: RequestMenuMovie(Manager, u"AttractMode.bik", 2, 0, FullScreenFlag, 0); break;
    case 1: RequestMenuMovie(Manager, u"Trailer_Cobaltine_Tier.bik", 2, 0, FullScreenFlag, 0); break;
    case 2: RequestMenuMovie(Manager, u"Credits.bik", 3, 60, FullScreenFlag, 0); break;
    default: break;
    }
}

// The group a code of a page not built yet belongs to; null for the others.
using FPendingHandler = void (*)(FMenuManagerBase&, int32_t, FMenuRequest&);
FPendingHandler PendingHandlerOf(int32_t Action)
{
    switch (Action)
    {
    case 9:
    case 58:
    case 64:
    case 74:
    case 75: return &RunVideoPageAction;
    case 45:
    case 50: return &RunControlsPageAction;
    case 51:
    case 70:
    case 72: return &RunChatQuitAction;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 44:
    case 47:
    case 63:
    case 65:
    case 91:
    case 92: return &RunTeamFriendAction;
    case 23:
    case 26:
    case 35:
    case 56:
    case 68:
    case 69: return &RunProgressionAction;
    case 66:
    case 67: return &RunBoardAction;
    case 31:
    case 33:
    case 34:
    case 59:
    case 73:
    case 84: return &RunMessageAction;
    default: return nullptr;
    }
}
} // namespace

void FMenuManagerBase::RunMenuAction(FMenuRequest* Request, int32_t Action)
{
    if (!Request)
        return;
    if (FPendingHandler Handler = PendingHandlerOf(Action))
    {
        Handler(*this, Action, *Request);
        return;
    }
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    switch (Action)
    {
    case 0: StartServerAction(); break;
    case 1:
        if (ReadVariableValue(*this, 104))
        {
            RequestAllOtherPlayers(Flow);
            CompleteCommandCopy(MessageCommand, 1);
        }
        else
            RunBackAction(VarWord32 == 8 ? 8 : 2);
        break;
    case 2:
        StorePending(Request, FlowState);
        if (DeferredSignIn)
        {
            DeferredSignIn = 0;
            if (GetSignInState() == 2)
            {
                PopupReason = 9;
                SwitchNetworkMode(2);
                if (Live* Layer = Live::Get())
                    Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
                if (Flow)
                    Flow->PrepareLan();
                break;
            }
        }
        CompletePendingCommand(0);
        break;
    case 3: ForceTeamSelect = 1; break;
    case 4: ForceTeamSelect = 0; break;
    case 5: ReadMenuVariable(Request); break;
    case 6: SetMenuVariable(Request); break;
    case 7: SignInAction(Request); break;
    case 8: JoinServerAction(Request); break;
    case 10:
    case 11:
    case 16:
    case 27:
    case 28: StartFlowStepAction(Request, Action); break;
    case 12: MatchStartAction(Request); break;
    case 13: LanProfileSignInAction(Request); break;
    case 14:
        StorePending(Request, FlowState);
        if (!Flow)
        {
            CompletePendingCommand(0);
            break;
        }
        Flow->ActiveSession().Type = 1;
        RunBackAction(3);
        RunLobbyJoinCommand(*this, *Flow, 1);
        Flow->LobbyKind = 1;
        Flow->OptionWord &= ~1u;
        Flow->ProcessCommand(0, 0);
        CompletePendingCommand(1);
        break;
    case 15: ReturnToLobbyAction(Request); break;
    case 24: SendInvitationAction(Request); break;
    case 25: LauncherCountdown = 3; break;
    case 29: JoinSelectedServerAction(Request); break;
    case 30: ResetFlowAction(Request); break;
    case 32: RequestMovieAction(*this, Request->Param1); break;
    case 46: ToggleProfileOption(*this, *Request); break;
    case 48:
        ReadMenuVariable(Request);
        Request->Param1 = Request->Param1 ? 0 : 1;
        SetMenuVariable(Request);
        break;
    case 49:
        SelectedRow = Request->RowValue;
        RefreshPageGroup();
        break;
    case 52: ToggleAccountOption(*this, *Request); break;
    case 53: DeleteSelectedProfile(*this, *Request); break;
    case 54: UseSelectedProfile(*this); break;
    case 55: RunFormCommand(*this, *Request); break;
    case 57: PrepareProfileForm(*this, *Request); break;
    case 60: OnlineLobbyAction(Request); break;
    case 61: PlayerRequestAction(Request); break;
    case 62:
    {
        FMenuRequest Record;
        Record.Kind = 4;
        Record.Param2 = Request->RowValue;
        HandleEvent(4, Record);
        break;
    }
    case 71: ToggleSoundOption(*this, *Request); break;
    case 76:
        // The vote answer of the local controller is not kept by this
        // build's controller: only the return to the versus menus runs.
        if (InGame)
            SetOnlineMenuState(2);
        break;
    case 77: PageDown(); break;
    case 78: ScrollToTop(); break;
    case 82:
        RefreshPageGroup();
        RefreshCurrentPage();
        FocusCurrentPage();
        break;
    case 83: JoinSelectedFriendAction(); break;
    case 93: EventTimer = 2.0f; break;
    case 94:
        if (Live* Layer = Live::Get(); Layer && !Layer->bLoading)
            Layer->requestFriends();
        break;
    case 95:
        RefreshCurrentPage();
        RefreshPageGroup();
        LastMouseX += 1;
        ActivatePending = 1;
        break;
    default: break; // 43, 79 to 81, 85 to 90 and codes above 95: nothing
    }
}
