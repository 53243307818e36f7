/*
 * Runs LAN play through one Live object, created by start and stepped by update until the kit's
 * network object is up. Hosting, joining and discovery go out through the peer link, and network
 * traffic returns through OnLanQuery and OnLanReply, which use the payload encoders and decoders
 * defined first. hostLan and joinLan both replace the current session, which the object owns and
 * also publishes as GLiveSession. Results are posted as events on the live channel, beside any
 * return value. The peer link must be set and ready before a session can be hosted, sought or
 * joined, and shutdown has to run while the game's socket still exists.
 */
#include "Live/Live.h"

#include "Live/LivePeerLink.h"
#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/TaskProfiler.h"
#include "engine/GameEventHub.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"
#include "net/travel/TravelStage.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TextConvert.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace
{
// Borrowed and never deleted here; it is null until SetLivePeerLink is called, so each use tests
// it first.
FLivePeerLink* GPeerLink = nullptr;
// Holds the loading flag while no layer exists; with a layer, its bLoading is what callers read.
bool GLoadingFlag = false;

constexpr uint8_t QueryMagic[4] = {'M', 'G', 'L', 'Q'};
constexpr uint8_t ReplyMagic[4] = {'M', 'G', 'L', 'R'};
constexpr uint16_t GamePort = 8888;
// Longest name a reply carries (a length byte).
constexpr size_t MaxReplyText = 255;

// Writes one length byte and then the text. The cut to 255 bytes comes before the length is
// written, so the count fits its byte and matches what follows; an empty text is the single byte
// 0.
void AppendText(std::vector<uint8_t>& Out, const FString& Text)
{
    std::string Utf8 = plat::ToUtf8(*Text);
    if (Utf8.size() > MaxReplyText)
        Utf8.resize(MaxReplyText);
    Out.push_back(uint8_t(Utf8.size()));
    Out.insert(Out.end(), Utf8.begin(), Utf8.end());
}

// Reads what AppendText wrote and moves Pos past it, so calls can be chained. On false Pos may
// already have moved past the length byte, so the caller must give up on the whole payload.
bool ReadText(const uint8_t* Data, uint32_t Length, uint32_t& Pos, FString& Out)
{
    if (Pos >= Length)
        return false;
    const uint32_t Size = Data[Pos++];
    // Pos is at most Length here, so the subtraction can't wrap. With Length 12 and a length byte
    // of 3 at offset 9, Pos is now 10 and 2 bytes remain, so the text is refused.
    if (Size > Length - Pos)
        return false;
    const std::u16string Wide = plat::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data + Pos), Size));
    Out = FString(int32_t(Wide.size()), Wide.data());
    Pos += Size;
    return true;
}

// "address[:port]" into an address (network order) and port; false when it is none.
bool ParseAddress(std::u16string_view Text, uint32_t& Address, uint16_t& Port)
{
    const size_t Colon = Text.find(u':');
    // Without a colon, find gives npos and substr takes the whole text as the host.
    const std::string Host = plat::ToUtf8(Text.substr(0, Colon));
    in_addr Parsed{};
    // inet_pton takes dotted IPv4 numbers and resolves no host names, so "localhost" is refused.
    if (Host.empty() || inet_pton(AF_INET, Host.c_str(), &Parsed) != 1)
        return false;
    Address = Parsed.s_addr;
    // The default stands when the text has no colon; a colon with nothing after it is an error
    // instead.
    Port = GamePort;
    if (Colon != std::u16string_view::npos)
    {
        uint32_t Value = 0;
        const std::u16string_view Digits = Text.substr(Colon + 1);
        // Five digits reach 99999 at most, so Value can't overflow before the range check. "70000"
        // passes here and fails below, while "008888" is refused for its length.
        if (Digits.empty() || Digits.size() > 5)
            return false;
        for (char16_t C : Digits)
        {
            if (C < u'0' || C > u'9')
                return false;
            Value = Value * 10 + uint32_t(C - u'0');
        }
        if (Value == 0 || Value > 0xFFFF)
            return false;
        Port = uint16_t(Value);
    }
    return true;
}

// Builds the "address:port" form that ParseAddress reads back. Address is in network order, as
// inet_ntop expects, while Port is an ordinary host-order number.
FString AddressText(uint32_t Address, uint16_t Port)
{
    char Text[INET_ADDRSTRLEN] = {};
    in_addr In{};
    In.s_addr = Address;
    inet_ntop(AF_INET, &In, Text, sizeof(Text));
    const std::u16string Wide = plat::FromUtf8(std::string(Text) + ":" + std::to_string(Port));
    return FString(int32_t(Wide.size()), Wide.data());
}
} // namespace

void SetLivePeerLink(FLivePeerLink* Link)
{
    GPeerLink = Link;
}

FLivePeerLink* GetLivePeerLink()
{
    return GPeerLink;
}

// The layer's byte wins when a layer exists, because update clears it when a map load finishes.
bool OnlineLoadingFlag()
{
    Live* Layer = Live::Get();
    return Layer ? Layer->bLoading != 0 : GLoadingFlag;
}

// Writes both copies, so a value set before the layer starts can still be read.
void SetOnlineLoadingFlag(bool Loading)
{
    GLoadingFlag = Loading;
    if (Live* Layer = Live::Get())
        Layer->bLoading = Loading ? 1 : 0;
}

int32_t OnlineConnectionKind()
{
    Live* Layer = Live::Get();
    return Layer ? Layer->ConnectionKind : 0;
}

// ---------------------------------------------------------------------------
// LAN payloads.

std::vector<uint8_t> EncodeLanQuery()
{
    std::vector<uint8_t> Out(std::begin(QueryMagic), std::end(QueryMagic));
    Out.push_back(LiveLanVersion);
    return Out;
}

// The length test comes before the bytes are read. Bytes after the version are tolerated here,
// unlike in a reply.
bool IsLanQuery(const uint8_t* Data, uint32_t Length)
{
    return Data && Length >= 5 && std::memcmp(Data, QueryMagic, 4) == 0 && Data[4] == LiveLanVersion;
}

std::vector<uint8_t> EncodeLanReply(const LiveLanSession& Session)
{
    std::vector<uint8_t> Out(std::begin(ReplyMagic), std::end(ReplyMagic));
    Out.push_back(LiveLanVersion);
    Out.push_back(Session.PlayerCount);
    Out.push_back(Session.MaxPlayers);
    // Low byte first: port 8888 is 0x22B8 and goes out as B8 22.
    Out.push_back(uint8_t(Session.Port & 0xFF));
    Out.push_back(uint8_t(Session.Port >> 8));
    AppendText(Out, Session.HostName);
    AppendText(Out, Session.MapName);
    return Out;
}

// Fills a local record and copies it to Out once every check has passed, so a refused payload
// leaves Out as it was. The payload carries no address, so Out.Address becomes 0 and the caller
// has to set it.
bool DecodeLanReply(const uint8_t* Data, uint32_t Length, LiveLanSession& Out)
{
    // Nine bytes are the fixed part: four of magic, one version, two counts and two of port. The
    // texts start at offset 9.
    if (!Data || Length < 9 || std::memcmp(Data, ReplyMagic, 4) != 0 || Data[4] != LiveLanVersion)
        return false;
    LiveLanSession Session;
    Session.PlayerCount = Data[5];
    Session.MaxPlayers = Data[6];
    Session.Port = uint16_t(Data[7] | (Data[8] << 8));
    uint32_t Pos = 9;
    // Pos must end exactly at Length, so trailing bytes make the reply invalid. So do port 0 and
    // more players than the maximum; OnLanQuery caps its count to satisfy this.
    if (!ReadText(Data, Length, Pos, Session.HostName) || !ReadText(Data, Length, Pos, Session.MapName) ||
        Pos != Length || Session.Port == 0 || Session.PlayerCount > Session.MaxPlayers)
        return false;
    Out = Session;
    return true;
}

// ---------------------------------------------------------------------------
// Live

Live* Live::GInstance = nullptr;

Live::Live() = default;

// stop comes first because it releases the session and the kit while the members are still alive.
// The listener is then removed from the hub, if there still is one.
Live::~Live()
{
    stop();
    if (EngineListener >= 0 && GGameEventHub)
        GGameEventHub->GetChannel(EngineEventChannel)->Unsubscribe(EngineListener);
    if (GInstance == this)
        GInstance = nullptr;
}

// A second call returns the existing layer and ignores Mode. The layer is normally still in
// PHASE_STARTING on return, and update moves it on.
Live* Live::start(int32_t Mode)
{
    if (GInstance)
        return GInstance;
    GInstance = new Live();
    // Online play needs the online service, which this build does not reach:
    // the layer runs as LAN whatever was asked.
    GInstance->NetworkMode = NETWORK_MODE_LAN;
    GInstance->ConnectionKind = 1;
    if (Mode != NETWORK_MODE_LAN)
        FLogOutput::WriteLine(GLogOutput, u"Live: online play is not available in this build; LAN play only");
    GInstance->Phase = PHASE_STARTING;
    GInstance->startKitNetwork();
    GInstance->Challenges.LoadFromSettings(u"Live.Challenges");
    GInstance->Maps.LoadFromSettings(u"Live.Maps");
    if (GGameEventHub)
        GInstance->EngineListener = GGameEventHub->GetChannel(EngineEventChannel)->Subscribe();
    // Needs the map list loaded above, since it looks the running map up in it.
    GInstance->noteCurrentMap();
    return GInstance;
}

void Live::shutdown()
{
    delete GInstance;
    GInstance = nullptr;
}

bool Live::isKitNetworkUp() const
{
    return bdNetImpl::getInstance().getStatus() == BD_NET_READY;
}

// Called by start and again by update while the kit is not started. The parameters are rebuilt
// from scratch each time, so repeated calls don't pile up local addresses.
void Live::startKitNetwork()
{
    StartParams = bdNetStartParams();
    StartParams.m_discovery = false;
    StartParams.m_port = GamePort;
    NetworkThread* Thread = GetNetworkThread();
    if (!Thread)
        return; // no game socket yet: update tries again
    StartParams.m_port = Thread->GetLocalPort() ? Thread->GetLocalPort() : GamePort;
    StartParams.m_socket = &Thread->GetSocket();
    const uint32_t Local = Thread->GetLocalAddress().sin_addr.s_addr;
    StartParams.m_localAddresses.pushBack(Local ? bdInetAddr::fromNetworkOrder(Local) : bdInetAddr(0x7F000001u));
    bdNetImpl& Kit = bdNetImpl::getInstance();
    // A kit that is already running is left alone and StartedKit stays false, so stop won't shut
    // down what this layer didn't start.
    if (Kit.getStatus() == BD_NET_NOT_STARTED)
    {
        // Start and stop of the kit both hold the network thread's router lock when that thread
        // exists.
        plat::ScopeLock Guard(Thread->GetRouterLock());
        StartedKit = Kit.start(StartParams);
    }
}

// Sets the id to -1 when the map isn't in the list, so an id from the previous map is not kept.
void Live::noteCurrentMap()
{
    const FString Name = GPerfMapNameHook ? GPerfMapNameHook() : FString();
    const OnlineMapEntry* Entry = Maps.FindByName(*Name);
    Maps.CurrentMapId = Entry ? Entry->MapId : -1;
}

void Live::update()
{
    // A finished map load: the loading flag drops, the current map is known.
    int32_t Code = 0;
    EventPayloadRef Payload;
    // Drains the whole queue each frame; events with other codes are popped and dropped.
    while (GGameEventHub && EngineListener >= 0 &&
           GGameEventHub->GetChannel(EngineEventChannel)->Pop(EngineListener, Code, Payload))
        if (Code == GameEvent_BrowseFinished)
        {
            bLoading = 0;
            noteCurrentMap();
        }

    if (Phase == PHASE_STARTING)
    {
        if (!isKitNetworkUp() && bdNetImpl::getInstance().getStatus() == BD_NET_NOT_STARTED)
            startKitNetwork();
        // Without a network thread there is no kit to wait for, so the layer becomes ready too.
        // Code that needs the kit should ask isKitNetworkUp and not rely on the phase.
        if (isKitNetworkUp() || !GetNetworkThread())
            Phase = PHASE_READY;
    }
}

// Can be called more than once: leaveSession returns without a session, and StartedKit is cleared
// after the kit stops. The destructor relies on this after an explicit stop.
void Live::stop()
{
    leaveSession();
    // The kit's network object uses the game's socket: what this layer
    // started it stops, before that socket goes.
    if (StartedKit)
    {
        NetworkThread* Thread = GetNetworkThread();
        if (Thread)
        {
            plat::ScopeLock Guard(Thread->GetRouterLock());
            bdNetImpl::getInstance().stop();
        }
        else
            bdNetImpl::getInstance().stop();
        StartedKit = false;
    }
    FoundSessions.clear();
    Signin = LiveSigninRecord();
    AccountState = 0;
    UpdateFlags[0] = UpdateFlags[1] = 0;
    bLoading = 0;
    Phase = PHASE_STOPPED;
}

void Live::postResult(int32_t Code, int32_t Result)
{
    PostGameEvent(LiveEventChannel, Code, EventPayloadRef(new FLiveResultPayload(Result)));
}

// An empty name is refused before the record is reset, so an earlier sign-in keeps its name and
// state and just gains the error code.
bool Live::signinLan(const char16_t* Name, const char16_t* Password)
{
    if (!Name || !*Name)
    {
        Signin.ErrorCode = LIVE_RESULT_BAD_ARGUMENT;
        postResult(LiveEvent_SigninResult, LIVE_RESULT_BAD_ARGUMENT);
        return false;
    }
    Signin = LiveSigninRecord();
    LanPassword = Password ? FString(Password) : FString();
    plat::CopyFromUtf8(Signin.AccountName, 32, plat::ToUtf8(Name).c_str());
    Signin.State = LIVE_SIGNIN_LOCAL;
    // A LAN identity: unique enough among the machines of one LAN.
    LocalId = (uint64_t(TravelSystemRandom()) << 32) | uint64_t(TravelSystemRandom());
    // The link takes the identity here if it is already set; a link set afterwards isn't told of
    // it by this code.
    if (GPeerLink)
        GPeerLink->SetLocalIdentity(LocalId, 0, Signin.AccountName);
    postResult(LiveEvent_SigninResult, LIVE_RESULT_OK);
    return true;
}

void Live::signin(const char16_t*, const char16_t*, int32_t)
{
    Signin.ErrorCode = LIVE_RESULT_NOT_AVAILABLE;
    postResult(LiveEvent_SigninResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::signout()
{
    leaveSession();
    Signin = LiveSigninRecord();
}

// Arguments are checked before leaveSession, so a refused call leaves the current session running.
bool Live::hostLan(const char16_t* MapURL, int32_t MaxPlayers, bool LevelLoaded)
{
    if (!GPeerLink || !GPeerLink->IsReady() || !MapURL || !*MapURL)
    {
        postResult(LiveEvent_LanHosting, GPeerLink ? LIVE_RESULT_BAD_ARGUMENT : LIVE_RESULT_NO_NETWORK);
        return false;
    }
    leaveSession();
    Session = new LiveSession();
    GLiveSession = Session;
    Session->bHost = 1;
    // An out-of-range request gets the full PeerCount instead of the nearest limit, so 0 or a
    // negative number means "as many as possible".
    Session->MaxPlayers = MaxPlayers > 0 && MaxPlayers <= LiveSession::PeerCount ? MaxPlayers : LiveSession::PeerCount;
    Session->HostName = FString(Signin.AccountName);
    const std::u16string_view Url(MapURL);
    // Drops the URL options: "Arena?Mode=1" gives "Arena", and a URL without '?' is kept whole.
    // The peer link still receives the full URL.
    const std::u16string_view Map = Url.substr(0, Url.find(u'?'));
    Session->MapName = FString(int32_t(Map.size()), Map.data());
    // LocalId is 0 until a LAN sign-in, so 1 stands in and the local peer has a nonzero identity.
    Session->LocalPeer = Session->AddPeer(LocalId ? LocalId : 1, Signin.AccountName, 0);
    if (LevelLoaded)
        GPeerLink->HostLoadedLevel(MapURL);
    else
        GPeerLink->HostServer(MapURL);
    GPeerLink->SetLanHosting(true);
    FLogOutput::WriteFormatted(GLogOutput, u"Live: hosting the LAN session '%s' on %s (at most %i players)",
                               *Session->HostName, *Session->MapName, Session->MaxPlayers);
    postResult(LiveEvent_LanHosting, LIVE_RESULT_OK);
    return true;
}

bool Live::discoverLan()
{
    // Cleared before the network check, so a failed search also leaves the list empty. A true
    // result means the query went out; sessions arrive later through OnLanReply.
    FoundSessions.clear();
    if (!GPeerLink || !GPeerLink->IsReady())
        return false;
    const std::vector<uint8_t> Query = EncodeLanQuery();
    return GPeerLink->BroadcastLanQuery(Query.data(), uint32_t(Query.size()));
}

// Only the address and port are known on this path, so the session's host and map names stay
// empty.
bool Live::joinLan(const char16_t* Address, const char16_t* Options)
{
    uint32_t Host = 0;
    uint16_t Port = 0;
    if (!Address || !ParseAddress(Address, Host, Port))
    {
        postResult(LiveEvent_LanJoining, LIVE_RESULT_BAD_ARGUMENT);
        return false;
    }
    LiveLanSession Target;
    Target.Address = Host;
    Target.Port = Port;
    return joinLan(Target, Options);
}

bool Live::joinLan(const LiveLanSession& Target, const char16_t* Options)
{
    if (!GPeerLink || !GPeerLink->IsReady())
    {
        postResult(LiveEvent_LanJoining, LIVE_RESULT_NO_NETWORK);
        return false;
    }
    leaveSession();
    Session = new LiveSession();
    GLiveSession = Session;
    Session->HostName = Target.HostName;
    Session->MapName = Target.MapName;
    Session->Address = AddressText(Target.Address, Target.Port);
    Session->LocalPeer = Session->AddPeer(LocalId ? LocalId : 1, Signin.AccountName, 0);
    FLogOutput::WriteFormatted(GLogOutput, u"Live: joining the LAN session at %s", *Session->Address);
    GPeerLink->JoinServer(*Session->Address, Options ? Options : u"");
    // OK here means the join was handed to the peer link; the connection itself isn't waited for.
    postResult(LiveEvent_LanJoining, LIVE_RESULT_OK);
    return true;
}

// Deletes the session, so pointers from getSession are invalid afterwards. GLiveSession is cleared
// first, but only if it still points to this session.
void Live::leaveSession()
{
    if (!Session)
        return;
    if (Session->bHost && GPeerLink)
        GPeerLink->SetLanHosting(false);
    if (GLiveSession == Session)
        GLiveSession = nullptr;
    delete Session;
    Session = nullptr;
}

void Live::OnLanQuery(uint32_t, uint16_t, const uint8_t* Data, uint32_t Length)
{
    if (!Session || !Session->bHost || !GPeerLink || !IsLanQuery(Data, Length))
        return;
    LiveLanSession Mine;
    // The session's own peers, or the host and the clients it has taken
    // (a dedicated server's clients are not session peers), within the limit.
    const int32_t Players =
        std::max(Session->CountPeers(), 1 + int32_t(std::min<uint32_t>(GPeerLink->CountClients(), 255)));
    // The cap to MaxPlayers keeps the reply valid for DecodeLanReply, which refuses a count above
    // the maximum.
    Mine.PlayerCount = uint8_t(std::min(Players, Session->MaxPlayers));
    Mine.MaxPlayers = uint8_t(Session->MaxPlayers);
    Mine.Port = StartParams.m_port ? StartParams.m_port : GamePort;
    Mine.HostName = Session->HostName;
    Mine.MapName = Session->MapName;
    const std::vector<uint8_t> Reply = EncodeLanReply(Mine);
    GPeerLink->ReplyToLanQuery(Reply.data(), uint32_t(Reply.size()));
}

void Live::OnLanReply(uint32_t Address, const uint8_t* Data, uint32_t Length)
{
    LiveLanSession Found;
    if (!DecodeLanReply(Data, Length, Found))
        return;
    Found.Address = Address;
    // Address and port together identify a session, so one machine can offer several. A repeated
    // answer refreshes its entry in place, which keeps JOINLAN indices stable, and posts no second
    // event.
    for (LiveLanSession& Known : FoundSessions)
        if (Known.Address == Found.Address && Known.Port == Found.Port)
        {
            Known = Found;
            return;
        }
    FoundSessions.push_back(Found);
    FLogOutput::WriteFormatted(GLogOutput, u"Live: found LAN session %i: '%s' at %s, map %s, %i of %i players",
                               int32_t(FoundSessions.size()) - 1, *Found.HostName,
                               *AddressText(Found.Address, Found.Port), *Found.MapName, int32_t(Found.PlayerCount),
                               int32_t(Found.MaxPlayers));
    postResult(LiveEvent_LanSessionFound, LIVE_RESULT_OK);
}

// Returns 1 for a recognised word even when it fails, since the failure is reported as text; 0
// leaves the command for others.
int32_t Live::Exec(const char16_t* Command, FLogOutput& Output)
{
    const char16_t* Cursor = Command;
    if (TryConsumeCommand(u"DISCOVER", Cursor))
    {
        if (discoverLan())
            FLogOutput::WriteLine(&Output, u"Live: looking for LAN sessions");
        else
            FLogOutput::WriteLine(&Output, u"Live: can't look for LAN sessions: the game's network is off");
        return 1;
    }
    if (TryConsumeCommand(u"JOINLAN", Cursor))
    {
        const int32_t Index = *Cursor ? ParseDecimalInt(Cursor) : 0;
        // The negative test must come first, because the cast would turn -1 into a huge index. An
        // empty list refuses index 0 as well.
        if (Index < 0 || size_t(Index) >= FoundSessions.size())
        {
            FLogOutput::WriteFormatted(&Output, u"Live: no LAN session %i was found (DISCOVER looks for them)", Index);
            return 1;
        }
        // The join replaces the found list: keep the session it names.
        const LiveLanSession Target = FoundSessions[size_t(Index)];
        joinLan(Target, nullptr);
        return 1;
    }
    return 0;
}

// Like the requests below, it changes no state and gives its answer purely as an event, so callers
// must listen on the live channel.
void Live::requestLobby()
{
    postResult(LiveEvent_LobbyResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::createAccount()
{
    postResult(LiveEvent_AccountResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::requestFriends()
{
    postResult(LiveEvent_FriendsResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::requestStats(int32_t)
{
    postResult(LiveEvent_StatsResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::requestMessages()
{
    postResult(LiveEvent_MessagingResult, LIVE_RESULT_NOT_AVAILABLE);
}

void Live::requestTeam()
{
    postResult(LiveEvent_TeamsResult, LIVE_RESULT_NOT_AVAILABLE);
}
