// The versus flow's operations that the menus start. LAN play runs over the
// online layer (local sign-in, hosting, discovery, joining); the operations
// that need the online service answer failure at once. Every operation
// answers through an event on channel 2 or 3, which the menus turn into the
// completion of the command that started it.

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "core/LogOutput.h"

uint8_t GOnlineOptionFlag = 0;
void (*VersusMenuFlow::PageOpenerHook)(const char16_t* PageName) = nullptr;

namespace
{
void Answer(int32_t Channel, int32_t Code, int32_t Value, VersusPlayerRecord* Player = nullptr)
{
    PostGameEvent(Channel, Code, EventPayloadRef(new FVersusEventPayload(Value, Player)));
}

// The online layer when it plays on the LAN; null otherwise.
Live* LanLayer()
{
    Live* Layer = Live::Get();
    return Layer && Layer->NetworkMode == NETWORK_MODE_LAN ? Layer : nullptr;
}

// The session found on the LAN that a server row stands for.
const LiveLanSession* FoundSessionOf(const Live& Layer, const VersusServerRow& Row)
{
    const uint32_t Address = uint32_t(Row.Words[VersusServerRow::AddressWord]);
    const uint16_t Port = uint16_t(Row.Words[VersusServerRow::PortWord]);
    for (const LiveLanSession& Session : Layer.getFoundSessions())
        if (Session.Address == Address && Session.Port == Port)
            return &Session;
    return nullptr;
}
} // namespace

int32_t EventPayloadValue(const EventPayloadRef& Payload)
{
    if (const auto* Flow = dynamic_cast<const FVersusEventPayload*>(Payload.Get()))
        return Flow->Value;
    if (const auto* Result = dynamic_cast<const FLiveResultPayload*>(Payload.Get()))
        return Result->Result;
    return 0;
}

VersusPlayerRecord* EventPayloadPlayer(const EventPayloadRef& Payload)
{
    const auto* Flow = dynamic_cast<const FVersusEventPayload*>(Payload.Get());
    return Flow ? Flow->Player : nullptr;
}

void VersusMenuFlow::StartStep(EVersusFlowStep Step)
{
    Live* Layer = LanLayer();
    switch (Step)
    {
    case EVersusFlowStep::D:
        // A LAN game: the player signs in locally when not signed in yet;
        // the session itself is hosted when the match's server starts.
        if (Layer && Layer->Signin.State == LIVE_SIGNIN_NONE)
            Layer->signinLan(u"Player");
        bLan = 1;
        LanSession.Mode = 0;
        Answer(VersusAnswerChannel3, VersusEvent_StepAnswer, Layer ? 0 : 1);
        return;
    case EVersusFlowStep::E:
        bLan = 1;
        Servers.clear();
        SearchSeen = 0;
        bSearching = Layer && Layer->discoverLan();
        if (!bSearching)
            Answer(VersusAnswerChannel3, VersusEvent_StepAnswer, 1);
        return;
    default:
        // The online lobby, match search and team lobby need the online service.
        Answer(VersusAnswerChannel3, VersusEvent_StepAnswer, 1);
        return;
    }
}

void VersusMenuFlow::Update()
{
    const Live* Layer = bSearching ? LanLayer() : nullptr;
    if (!Layer)
        return;
    const std::vector<LiveLanSession>& Found = Layer->getFoundSessions();
    if (Found.size() == SearchSeen)
        return;
    // The server list follows the sessions found: one row each, joinable
    // (flag byte set) while it has room.
    SearchSeen = Found.size();
    Servers.clear();
    for (const LiveLanSession& Session : Found)
    {
        VersusServerRow Row;
        Row.Name = Session.HostName;
        const OnlineMapEntry* Map = Layer->Maps.FindByName(*Session.MapName);
        Row.Words[0] = Map ? Map->MapId : -1;
        Row.Words[VersusServerRow::AddressWord] = int32_t(Session.Address);
        Row.Words[VersusServerRow::PortWord] = int32_t(Session.Port);
        Row.Words[5] = Session.PlayerCount;
        Row.Words[6] = Session.MaxPlayers;
        Row.Flags = Session.PlayerCount < Session.MaxPlayers ? 1 : 0;
        Servers.push_back(Row);
    }
    Answer(VersusAnswerChannel2, VersusEvent_ServerListChanged, 0);
}

void VersusMenuFlow::SendInvitation(const FString&, const FString& Subject)
{
    LastInvitationSubject = Subject;
    Answer(VersusAnswerChannel2, VersusEvent_InvitationFailed, 1);
}

void VersusMenuFlow::ChooseMap(int32_t MapKey)
{
    SelectedMapKey = MapKey;
}

void VersusMenuFlow::SetLobbyCount(int32_t Count)
{
    LobbyCount = Count;
    ProcessCommand(0, 0);
}

void VersusMenuFlow::StartMatch(const FString& MapName)
{
    MatchMap = MapName;
    // A LAN match starts when the host's server opens the map; without the
    // layer there is nothing to start it in.
    const bool Ok = LanLayer() != nullptr && !MapName.IsEmpty();
    Answer(VersusAnswerChannel3, Ok ? VersusEvent_MatchStarted : VersusEvent_MatchStartFailed, Ok ? 0 : 1);
}

void VersusMenuFlow::JoinServer(int32_t Row)
{
    bSearching = false;
    Live* Layer = LanLayer();
    const LiveLanSession* Session =
        Layer && Row >= 0 && Row < int32_t(Servers.size()) ? FoundSessionOf(*Layer, Servers[size_t(Row)]) : nullptr;
    if (!Session)
    {
        Answer(VersusAnswerChannel3, VersusEvent_SessionAnswer, 1);
        return;
    }
    // The join replaces the found list: keep the session it names.
    const LiveLanSession Target = *Session;
    JoinTarget = Row;
    const bool Ok = Layer->joinLan(Target, nullptr);
    Answer(VersusAnswerChannel3, VersusEvent_SessionAnswer, Ok ? 0 : 1);
}

void VersusMenuFlow::ResetJoin()
{
    JoinFlag = 0;
    JoinTarget = -1;
    bSearching = false;
}

void VersusMenuFlow::PrepareLan()
{
    OptionWord = (OptionWord & ~0xDu) | 0x2u;
    GOnlineOptionFlag = 0;
    PostGameEvent(VersusAnswerChannel3, VersusEvent_LanPrepared);
}

void VersusMenuFlow::AcceptTeamInvitation()
{
    Answer(VersusAnswerChannel3, VersusEvent_SessionAnswer, 1);
}

void VersusMenuFlow::JoinFriend(int32_t)
{
    Answer(VersusAnswerChannel3, VersusEvent_SessionAnswer, 1);
}

void VersusMenuFlow::ReturnToLobby()
{
    StateWord &= ~0xF0;
    ProcessCommand(0, 0);
}

bool VersusMenuFlow::PostPlayerRequest43(const VersusPlayerRecord* Record)
{
    if (!Record || !GetCurrentSession())
        return false;
    ++RequestsSent;
    return true;
}

bool VersusMenuFlow::PostPlayerRequest37(const VersusPlayerRecord* Record)
{
    return PostPlayerRequest43(Record);
}

void VersusMenuFlow::OpenPage(const char16_t* PageName)
{
    if (PageOpenerHook)
        PageOpenerHook(PageName);
    else
        FLogOutput::WriteFormatted(GLogOutput, u"Live: no menus to open page %s", PageName);
}

// ---------------------------------------------------------------------------
// The lobby chat.

FVersusChatSink* VersusMenuFlow::ChatSink = nullptr;
FVersusChatTransport VersusMenuFlow::ChatTransport = nullptr;

bool VersusMenuFlow::PostChatLine(const FString& Line)
{
    const bool Sent = ChatTransport && ChatTransport(ChatRequestCode, Line);
    if (Sent)
        ++ChatLinesSent;
    ReceiveChatLine(Line);
    return Sent;
}

void VersusMenuFlow::ReceiveChatLine(const FString& Line)
{
    if (ChatSink)
        ChatSink->AppendChatLine(Line);
}

void VersusMenuFlow::ChatLinesDone()
{
    if (ChatSink)
        ChatSink->ChatLinesChanged();
}
