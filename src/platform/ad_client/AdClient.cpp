/*
 * Subscribers add themselves to the one client's list when constructed and drop out when
 * destroyed, and the client drives them from there. Initialize has to succeed before a session can
 * be made or joined, and a session has to be held before EnterZone succeeds. Tick then steps the
 * subscribers and hands over blocks queued under their names, but only while a zone is entered.
 * Shutdown drops the initialised state, session and zones, while queued blocks, limits and
 * recorded calls remain.
 */
#include "platform/ad_client/AdClient.h"

#include <algorithm>

namespace
{
constexpr const char* LoopbackSessionPrefix = "loopback-";
}

CMassiveAdObjectSubscriber::CMassiveAdObjectSubscriber(const char* Name) : ObjectName(Name ? Name : "")
{
    // Calling Get here finishes building the client before this constructor ends, so a subscriber
    // with static lifetime is destroyed before the client and can still reach the list.
    CMassiveClientCore::Get().SubscriberList.push_back(this);
}

CMassiveAdObjectSubscriber::~CMassiveAdObjectSubscriber()
{
    auto& List = CMassiveClientCore::Get().SubscriberList;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

void CMassiveAdObjectSubscriber::Tick()
{
    ++Ticks;
}

void CMassiveAdObjectSubscriber::SetImpression(const FAdImpression& InImpression)
{
    Impression = InImpression;
    ++Impressions;
}

CMassiveClientCore& CMassiveClientCore::Get()
{
    static CMassiveClientCore Client;
    return Client;
}

void CMassiveClientCore::Configure(const std::string& TitleId, const std::vector<uint8_t>& PublicKey)
{
    ConfiguredTitle = TitleId;
    ConfiguredKey = PublicKey;
}

CMassiveClientCore* CMassiveClientCore::Initialize(const FAdClientInit& Init)
{
    CMassiveClientCore& Client = Get();
    Client.Record("Initialize " + Init.PlayerName);
    const bool TitleMatches = Client.ConfiguredTitle.empty() || Init.TitleId == Client.ConfiguredTitle;
    // The length is tested even when no key is configured, so a 143-byte key is refused; the
    // contents matter only once Configure has supplied a key.
    const bool KeyMatches = Init.PublicKey.size() == AdClientPublicKeyBytes &&
                            (Client.ConfiguredKey.empty() || Init.PublicKey == Client.ConfiguredKey);
    if (!TitleMatches || !KeyMatches || Init.TitleId.empty())
        return nullptr;
    Client.bInitialized = true;
    return &Client;
}

void CMassiveClientCore::SetMaxSendKBPS(uint16_t Limit)
{
    Record("SetMaxSendKBPS " + std::to_string(Limit));
    MaxSend = Limit;
}

void CMassiveClientCore::SetMaxReceiveKBPS(uint16_t Limit)
{
    Record("SetMaxReceiveKBPS " + std::to_string(Limit));
    MaxReceive = Limit;
}

const char* CMassiveClientCore::MPSessionCreate()
{
    Record("MPSessionCreate");
    if (!bInitialized || bFailNextSession)
    {
        // The scripted failure serves one attempt: whichever create or join comes next uses it up,
        // even if that call would have failed anyway.
        bFailNextSession = false;
        return nullptr;
    }
    Session = LoopbackSessionPrefix + std::to_string(++SessionsMade);
    // Points into Session, so the text is good only until Session next changes.
    return Session.c_str();
}

uint32_t CMassiveClientCore::MPSessionJoin(const char* Text)
{
    // Copied first because Text may be the pointer MPSessionCreate returned, which points into
    // Session itself.
    const std::string Wanted = Text ? Text : "";
    Record("MPSessionJoin " + Wanted);
    if (!bInitialized || bFailNextSession || Wanted.rfind(LoopbackSessionPrefix, 0) != 0)
    {
        bFailNextSession = false;
        return 0;
    }
    Session = Wanted;
    return 1;
}

void CMassiveClientCore::MPSessionLeave()
{
    Record("MPSessionLeave");
    Session.clear();
}

bool CMassiveClientCore::EnterZone(const char* Zone)
{
    const std::string Name = Zone ? Zone : "";
    Record("EnterZone " + Name);
    if (!bInitialized || Session.empty())
        return false;
    // Repeats are kept, so a zone entered twice needs two ExitZone calls before it is gone.
    EnteredZones.push_back(Name);
    return true;
}

bool CMassiveClientCore::ExitZone(const char* Zone)
{
    const std::string Name = Zone ? Zone : "";
    Record("ExitZone " + Name);
    const auto Found = std::find(EnteredZones.begin(), EnteredZones.end(), Name);
    if (Found == EnteredZones.end())
        return false;
    EnteredZones.erase(Found);
    return true;
}

void CMassiveClientCore::Tick(int32_t)
{
    if (!bInitialized)
        return;
    // A subscriber may leave while ticked: walk a copy, skipping those gone.
    const std::vector<CMassiveAdObjectSubscriber*> Snapshot = SubscriberList;
    for (CMassiveAdObjectSubscriber* Subscriber : Snapshot)
    {
        if (std::find(SubscriberList.begin(), SubscriberList.end(), Subscriber) == SubscriberList.end())
            continue;
        Subscriber->Tick();
        auto Found = Queued.find(Subscriber->Name());
        if (Found == Queued.end() || EnteredZones.empty())
            continue;
        while (!Found->second.empty())
        {
            // The block leaves the queue before the callback runs, so a callback that queues more
            // for the same name gets it in this same loop.
            const std::vector<uint8_t> Data = std::move(Found->second.front());
            Found->second.pop_front();
            Subscriber->OnAdData(Data.data(), int32_t(Data.size()), 0, 0);
        }
    }
}

void CMassiveClientCore::Shutdown(int32_t)
{
    Record("Shutdown");
    bInitialized = false;
    Session.clear();
    EnteredZones.clear();
}

void CMassiveClientCore::QueueAdData(const std::string& Subscriber, std::vector<uint8_t> Data)
{
    Queued[Subscriber].push_back(std::move(Data));
}

void CMassiveClientCore::ResetForTests()
{
    Calls.clear();
    ConfiguredTitle.clear();
    ConfiguredKey.clear();
    bInitialized = false;
    bFailNextSession = false;
    SessionsMade = 0;
    Session.clear();
    EnteredZones.clear();
    MaxSend = 0;
    MaxReceive = 0;
    Queued.clear();
}
