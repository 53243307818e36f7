// The menu actions that start games and online flows: the listen server and
// the join, the sign-ins, the flow steps with FlowState and the pending
// command, invitations, the match start and the lobby returns. A flow
// command is completed once: at once when the flow cannot start, else when
// the flow's answering event arrives (MenuEvents.cpp).

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/input/PlayerProfile.h"
#include "menus/content/items/MenuItem.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuVariables.h"
#include "menus/manager/MenuManagerBase.h"
#include "object/config/SystemObject.h"

namespace
{
// The password of LAN profiles when the settings give none.
constexpr const char16_t* DefaultLanProfilePassword = u"WHISTBOUGH";

bool IsLanMode()
{
    const Live* Layer = Live::Get();
    return Layer && Layer->NetworkMode == NETWORK_MODE_LAN;
}

// The team of a started or joined game: 1 in the flow's second phase.
int32_t FlowTeam(const VersusMenuFlow& Flow)
{
    return Flow.PhaseWord == 2 ? 1 : 0;
}

// The text of a game string, or the fallback when it is unset or empty.
FString GameStringText(const UObject* Text, const char16_t* Fallback)
{
    const FString Value = Text ? MenuTextOf(Text) : FString();
    return Value.IsEmpty() ? FString(Fallback) : Value;
}

void ClearLocalReady(VersusMenuFlow& Flow)
{
    if (VersusPlayerRecord* Local = Flow.GetLocalPlayer(); Local && Local->Ready)
    {
        Local->Ready = 0;
        Local->Changed = 1;
    }
}
} // namespace

void FMenuManagerBase::ExecEngineCommand(const FString& Line)
{
    if (!Engine)
        return;
    // What the menus ask of the engine is in the log: it is where a player's
    // choices leave the menus.
    FLogOutput::WriteFormatted(GLogOutput, u"Menus: runs \"%s\"", *Line);
    Engine->ExecGameEngineCommand(*Line, *GLogOutput);
}

FString FMenuManagerBase::GetLanProfilePassword()
{
    const char16_t* Text = GSettingsStore ? GSettingsStore->ReadText(u"MGXMenus.MenuManager", u"LanProfilePassword")
                                          : nullptr;
    return Text && *Text ? FString(Text) : FString(DefaultLanProfilePassword);
}

void FMenuManagerBase::StorePendingCommand(FMenuRequest* Request)
{
    PendingCommand = Request ? *Request : FMenuRequest();
    PendingOpen = 1;
}

void FMenuManagerBase::StorePending(FMenuRequest* Request, int32_t State)
{
    StorePendingCommand(Request);
    FlowState = State;
}

void FMenuManagerBase::CompletePendingCommand(int32_t Ok)
{
    // Completed once: an answer that finds no open command is not reported.
    if (!PendingOpen)
        return;
    PendingOpen = 0;
    CompleteCommandCopy(PendingCommand, Ok);
}

void FMenuManagerBase::CompleteSignInCommand(int32_t Ok)
{
    if (!SignInOpen)
        return;
    SignInOpen = 0;
    CompleteCommandCopy(SignInCommand, Ok);
}

void FMenuManagerBase::StartServerAction()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return;
    const FString Map = GetMapNameByKey(GetMenuMapRegistry(), GetSelectedMapKey());
    const int32_t Team = FlowTeam(*Flow);
    ResetPages();
    ExecEngineCommand(FString::FromFormat(u"SERVER %s_VS?pawn=%i?team=%i?game=1", *Map, Team, Team));
}

void FMenuManagerBase::JoinServerAction(FMenuRequest* Request)
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return;
    // The selected map key indexes the configured servers; a key outside
    // the list has no server to join.
    const int32_t Index = GetSelectedMapKey();
    if (!GSystem || Index < 0 || Index >= GSystem->ListOfServers.Num())
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Menus: no server %i to join", Index);
        if (Request)
            CompleteCommandCopy(*Request, 0);
        return;
    }
    const FString Address = GSystem->ListOfServers[Index];
    const int32_t Team = FlowTeam(*Flow);
    ResetPages();
    ExecEngineCommand(FString::FromFormat(u"CLIENT %s?pawn=%i?team=%i", *Address, Team, Team));
}

void FMenuManagerBase::SignInAction(FMenuRequest* Request)
{
    SignInCommand = Request ? *Request : FMenuRequest();
    SignInOpen = 1;
    Live* Layer = Live::Get();
    if (Layer)
        Layer->UpdateFlags[0] = Layer->UpdateFlags[1] = 1;
    if (Request && Request->Param1)
        CompleteSignInCommand(1);
    else if (Layer)
        Layer->signin(u"", u"", 0); // answered by event 3 on channel 2
    else
        CompleteSignInCommand(0);
}

void FMenuManagerBase::LanProfileSignInAction(FMenuRequest* Request)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    StorePendingCommand(Request);
    if (!Flow)
    {
        CompletePendingCommand(0);
        return;
    }
    Flow->PrepareLan();
    if (Live* Layer = Live::Get(); Layer && IsLanMode())
    {
        UPlayerProfile* Profile = GetCurrentPlayerProfile();
        const FString Name = Profile ? Profile->GetDisplayName() : FString();
        const FString Password = GetLanProfilePassword();
        Layer->signinLan(Name.IsEmpty() ? u"Player" : *Name, *Password);
    }
    CompletePendingCommand(1);
}

void FMenuManagerBase::StartFlowStepAction(FMenuRequest* Request, int32_t Action)
{
    struct FStep
    {
        int32_t Action;
        int32_t State;
        EVersusFlowStep Step;
        bool LanOnly;
    };
    static constexpr FStep Steps[] = {
        {10, 0, EVersusFlowStep::A, false}, {11, 1, EVersusFlowStep::B, false}, {16, 12, EVersusFlowStep::C, false},
        {27, 16, EVersusFlowStep::D, true}, {28, 15, EVersusFlowStep::E, true},
    };
    for (const FStep& Step : Steps)
    {
        if (Step.Action != Action)
            continue;
        StorePending(Request, Step.State);
        if (Action == 11)
            VarWord32 = 0;
        VersusMenuFlow* Flow = VersusMenuFlow::Get();
        if (!Flow || (Step.LanOnly && !IsLanMode()))
            CompletePendingCommand(0);
        else
            Flow->StartStep(Step.Step);
        return;
    }
}

void FMenuManagerBase::ReturnToLobbyAction(FMenuRequest* Request)
{
    if (InGame)
    {
        SetOnlineMenuState(1);
        return;
    }
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (Flow)
        ClearLocalReady(*Flow);
    StorePending(Request, 11);
    if (!Flow)
    {
        CompletePendingCommand(0);
        return;
    }
    Flow->ReturnToLobby();
    if (IsLanMode())
        CompletePendingCommand(1);
}

void FMenuManagerBase::JoinSelectedServerAction(FMenuRequest* Request)
{
    StorePending(Request, 17);
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || !IsLanMode())
    {
        CompletePendingCommand(0);
        return;
    }
    // Without a joinable row the command waits for the player's next choice.
    if (SelectedServer >= 0 && SelectedServer < int32_t(Flow->Servers.size()) &&
        Flow->Servers[size_t(SelectedServer)].Flags)
        Flow->JoinServer(SelectedServer);
}

void FMenuManagerBase::ResetFlowAction(FMenuRequest* Request)
{
    StorePending(Request, 0);
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
    {
        CompletePendingCommand(0);
        return;
    }
    Flow->ResetJoin();
    uint32_t State = uint32_t(Flow->StateWord) & ~0xF0u;
    if (!(State & (1u << 17)))
        State &= ~0x00FFFF00u;
    Flow->StateWord = int32_t(State);
    CompletePendingCommand(1);
}

void FMenuManagerBase::SendInvitationAction(FMenuRequest* Request)
{
    StorePendingCommand(Request);
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    // The friend and team glue gives the recipient of a row; this build's
    // friend list is empty, so no row has one.
    const FString Recipient;
    if (!Flow || Recipient.IsEmpty())
    {
        CompletePendingCommand(0);
        return;
    }
    UObject* Title = GetSessionMode() == 2 ? TextInvitationTitleMatch : TextInvitationTitle;
    Flow->SendInvitation(Recipient, GameStringText(Title, u"MGX Online Invitation"));
    FlowState = 20;
}

void FMenuManagerBase::MatchStartAction(FMenuRequest* Request)
{
    if (!ReadVariableValue(*this, 18))
    {
        if (Request)
            CompleteCommandCopy(*Request, 0);
        return;
    }
    StorePendingCommand(Request);
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (Flow)
        ClearLocalReady(*Flow);
    EndOfGameAnswer = 0;
    const int32_t Mode = GetSessionMode();
    if (Flow && Mode == 1)
    {
        if (const FMenuMapDescription* Map = FindMapDescription(GetMenuMapRegistry(), Flow->SelectedMapKey))
        {
            Flow->StartMatch(Map->MapName + u"_VS");
            return;
        }
    }
    else if (Flow && Mode == 2)
    {
        Flow->StartMatch(FString());
        return;
    }
    CompletePendingCommand(0);
}

void FMenuManagerBase::OnlineLobbyAction(FMenuRequest* Request)
{
    if (GetSignInState() != 2)
    {
        CompletePendingCommand(0);
        return;
    }
    if (Live* Layer = Live::Get(); Layer && Layer->Phase == 1)
        Live::start(Layer->NetworkMode);
    StorePendingCommand(Request);
    ForceTeamSelect = 0;
    VarWord32 = 0;
    PostGameEvent(2, 18);
}

void FMenuManagerBase::PlayerRequestAction(FMenuRequest* Request)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Record = Request->Kind == 19   ? GetPlayerSlot(*this, 6)
                                       : Request->Kind == 25 ? GetTeamSlot(*this, 6)
                                                             : nullptr;
    const bool Sent = Flow && Record && Flow->PostPlayerRequest37(Record);
    FMenuRequest Target = MessageCommand;
    CompleteCommandCopy(Target, Sent ? 1 : 0);
}

void FMenuManagerBase::JoinSelectedFriendAction()
{
    // This build's friend list is empty: no row is inside it.
    FMenuRequest Record;
    Record.Kind = 5;
    Record.Param2 = -1;
    HandleEvent(5, Record);
}
