// The four stages of the join and travel negotiations.

#include "core/LogOutput.h"
#include "net/NetDriver.h"
#include "net/travel/TravelNegotiation.h"
#include "net/travel/TravelObjects.h"
#include "net/travel/TravelStage.h"
#include "platform/win32/TextConvert.h"

#include <string>

namespace
{
// The part of a peer's URL before the first "?" this side keeps.
constexpr size_t MaxUrlHostLength = 63;
// Counted in UTF-8 bytes over the whole rebuilt URL: host, slash, map name and options. 1023 bytes
// still pass, 1024 make TRAVEL_URL refuse the response.
constexpr size_t MaxUrlLength = 1023;

// A null result means different things to the callers: JOIN_CHALLENGE goes on without storing keys
// or checking for room, while POST_TRAVEL refuses.
FTravelPeerLayer* PeerLayerOf(CTraveller* Owner)
{
    return Owner ? Owner->GetPeerLayer() : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// JOIN_HELLO

FTravelVersions& TravelVersions()
{
    // Built on the first call and shared from then on. Callers get a mutable reference, so a
    // changed version counts both for the next hello sent and for the next one checked.
    static FTravelVersions Versions;
    return Versions;
}

// The order of the placeholders is the order of the values: NETVER is Values[0] and ENGVER is
// Values[1], in sending and in validation alike.
UJoinStage1::UJoinStage1(CTraveller* InOwner)
    : CStage(FStageDescriptor::Make("JOIN_HELLO", "NETVER=%d ENGVER=%d", "OK"), InOwner)
{
}

bool UJoinStage1::CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel)
{
    const FTravelVersions& Versions = TravelVersions();
    return HelperSendChallenge(Peer, Channel, {int64_t(Versions.Net), int64_t(Versions.Engine)});
}

// The response "OK" has no placeholders, hence the null response values.
EResult UJoinStage1::CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                                     uint32_t Length)
{
    FStageValues Parsed;
    return HelperHandleIncomingChallenge(Peer, Channel, Text, Length, nullptr, Parsed);
}

// Both numbers must match exactly, so a newer peer is refused just like an older one. The size
// test comes first because it guards the two index reads.
EResult UJoinStage1::CallbackValidateChallenge(const FStageValues& Values)
{
    const FTravelVersions& Versions = TravelVersions();
    return Values.size() == 2 && Values[0].Number == Versions.Net && Values[1].Number == Versions.Engine
               ? EResult_Success
               : EResult_Failure;
}

// ---------------------------------------------------------------------------
// JOIN_CHALLENGE

UJoinStage2::UJoinStage2(CTraveller* InOwner)
    : CStage(FStageDescriptor::Make("JOIN_CHALLENGE", "ID1=%d ID2=%d", "KEY1=%d KEY2=%d"), InOwner)
{
}

// Mixes the id in 32-bit arithmetic that wraps on overflow. For Id1 = 1 the product is 0x9E3779B1,
// swapping its halves gives 0x79B19E37, and the final XOR gives 0x226077A2. Both sides must
// compute this identically, or every join fails at this stage.
uint32_t UJoinStage2::Proof(uint32_t Id1)
{
    uint32_t X = Id1 * 0x9E3779B1u;
    X = (X >> 16) | (X << 16);
    return X ^ 0x5BD1E995u;
}

bool UJoinStage2::CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel)
{
    // ID2 follows from ID1, so the receiver can check the pair by itself and the sender has
    // nothing to remember.
    const uint32_t Id1 = TravelSystemRandom();
    return HelperSendChallenge(Peer, Channel, {int64_t(Id1), int64_t(Proof(Id1))});
}

// Each incoming challenge makes a fresh key pair, which replaces the previous one in PendingKey1
// and PendingKey2.
EResult UJoinStage2::CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                                     uint32_t Length)
{
    // The keys come first, so the response can carry them.
    GenerateConnectionKeys(PendingKey1, PendingKey2);
    // The same pair returns as KEY1 and KEY2 in POST_TRAVEL, where the peer layer is asked for the
    // connection that owns it.
    if (FTravelPeerLayer* Peers = PeerLayerOf(Owner))
        Peers->SetPeerKeys(Peer, PendingKey1, PendingKey2);
    const FStageValues Keys = {int64_t(PendingKey1), int64_t(PendingKey2)};
    FStageValues Parsed;
    return HelperHandleIncomingChallenge(Peer, Channel, Text, Length, &Keys, Parsed);
}

EResult UJoinStage2::CallbackValidateChallenge(const FStageValues& Values)
{
    // The cast back to 32 bits restores the id even if the text carried it as a negative number.
    if (Values.size() != 2 || Proof(uint32_t(Values[0].Number)) != uint32_t(Values[1].Number))
        return EResult_Failure;
    // Room for another player is asked about only once the proof holds. Without a peer layer there
    // is no such limit.
    FTravelPeerLayer* Peers = PeerLayerOf(Owner);
    if (Peers && !Peers->CanAcceptPlayer())
        return EResult_Failure;
    return EResult_Success;
}

EResult UJoinStage2::CallbackHandleIncomingResponse(const char* Text, uint32_t Length)
{
    FStageValues Parsed;
    return HelperHandleIncomingResponse(Text, Length, Parsed);
}

// Client side: files the server's keys under the server peer, the entry from which POST_TRAVEL
// later reads them.
bool UJoinStage2::CallbackValidateResponse(const FStageValues& Values)
{
    UTravelClient* Client = GetClient();
    if (!Client || Values.size() != 2)
        return false;
    if (FTravelPeerLayer* Peers = PeerLayerOf(Owner))
        Peers->SetPeerKeys(Client->GetServerPeer(), uint32_t(Values[0].Number), uint32_t(Values[1].Number));
    return true;
}

// ---------------------------------------------------------------------------
// TRAVEL_URL

UPreTravelStage1::UPreTravelStage1(CTraveller* InOwner)
    : CStage(FStageDescriptor::Make("TRAVEL_URL", "GIVE_ME_MAP_NAME", "MAP_NAME=%s"), InOwner)
{
}

// GIVE_ME_MAP_NAME has no placeholders, so the value list is empty.
bool UPreTravelStage1::CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel)
{
    return HelperSendChallenge(Peer, Channel, {});
}

EResult UPreTravelStage1::CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                                          uint32_t Length)
{
    UTravelServer* Server = GetServer();
    // Without a server the map name goes out empty, which CallbackValidateResponse accepts as "no
    // change".
    const FStageValues Url = {FStageValue(Server ? plat::ToUtf8(*Server->GetTravelURL()) : std::string())};
    FStageValues Parsed;
    return HelperHandleIncomingChallenge(Peer, Channel, Text, Length, &Url, Parsed);
}

EResult UPreTravelStage1::CallbackValidateChallenge(const FStageValues&)
{
    if (UTravelServer* Server = GetServer(); Server && !Server->CanPeersFollow())
    {
        // The refusal tells the client why it leaves; the server's map
        // change does not wait for it.
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: a client can't follow the server to %s (a saved game "
                                   u"stays on this machine); it is dropped",
                                   *Server->GetTravelURL());
        return EResult_Failure;
    }
    // Reached only when the peer was not refused above, so a client that can't follow is not
    // marked as loading.
    if (FTravelPeerLayer* Peers = PeerLayerOf(Owner))
        Peers->SetPeerState(HandlingPeer, NET_PEER_STATE_TRAVEL_LOADING);
    return EResult_Success;
}

EResult UPreTravelStage1::CallbackHandleIncomingResponse(const char* Text, uint32_t Length)
{
    FStageValues Parsed;
    return HelperHandleIncomingResponse(Text, Length, Parsed);
}

// Rebuilds the client's URL around the new map. With the travel URL "server?Team=1", the map
// "Arena" and the options "Name=Bo" it becomes "server/Arena?Name=Bo". Each refusal comes before
// SetTravelURL, so a failed response leaves the old URL in place.
bool UPreTravelStage1::CallbackValidateResponse(const FStageValues& Values)
{
    UTravelClient* Client = GetClient();
    if (!Client || Values.size() != 1)
        return false;
    const std::string& MapName = Values[0].Text;
    if (MapName.empty())
        return true;
    std::string Host = plat::ToUtf8(*Client->GetTravelURL());
    const size_t Question = Host.find('?');
    if (Question != std::string::npos)
        Host.resize(Question);
    // A host part that is too long is refused, not cut: 63 bytes pass, 64 do not.
    if (Host.size() > MaxUrlHostLength)
        return false;
    // The client's options (Name, Team, pawn kind...) stay with the new URL:
    // the post-travel request hands them to the server's spawn.
    std::string NewUrl = Host + "/" + MapName;
    if (!Client->GetOptions().IsEmpty())
        NewUrl += "?" + plat::ToUtf8(*Client->GetOptions());
    if (NewUrl.size() > MaxUrlLength)
        return false;
    // Only the URL changes; the port is handed back as it was.
    Client->SetTravelURL(plat::FromUtf8(NewUrl).c_str(), Client->GetPort());
    return true;
}

// ---------------------------------------------------------------------------
// POST_TRAVEL

UPostTravelStage2::UPostTravelStage2(CTraveller* InOwner)
    : CStage(FStageDescriptor::Make("POST_TRAVEL", "I_AM_HERE KEY1=%d KEY2=%d SPAWN_ME_AS=%s PACKSIG=%lu", "OK"),
             InOwner)
{
}

bool UPostTravelStage2::CallbackSendChallenge(TransportPeer* Peer, uint8_t Channel)
{
    UTravelClient* Client = GetClient();
    FTravelPeerLayer* Peers = PeerLayerOf(Owner);
    if (!Client || !Peers)
        return false;
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
    Peers->GetPeerKeys(Client->GetServerPeer(), Key1, Key2);
    // The "?" is written even when the options are empty, unlike in the travel URL above.
    const std::string SpawnAs = plat::ToUtf8(*Client->GetHostPart()) + "?" + plat::ToUtf8(*Client->GetOptions());
    return HelperSendChallenge(
        Peer, Channel, {int64_t(Key1), int64_t(Key2), FStageValue(SpawnAs), int64_t(Peers->GetPackageSignature())});
}

// A player is spawned only after the helper accepts the challenge and the keys match a connection.
// A pending success is passed on as such, and a failed spawn turns either result into a failure.
EResult UPostTravelStage2::CallbackHandleIncomingChallenge(TransportPeer* Peer, uint8_t Channel, const char* Text,
                                                           uint32_t Length)
{
    FStageValues Parsed;
    EResult Result = HelperHandleIncomingChallenge(Peer, Channel, Text, Length, nullptr, Parsed);
    if (Result != EResult_Success && Result != EResult_PendingSuccess)
        return Result;
    FTravelPeerLayer* Peers = PeerLayerOf(Owner);
    const uint32_t Key1 = uint32_t(Parsed[0].Number);
    const uint32_t Key2 = uint32_t(Parsed[1].Number);
    if (!Peers || !Peers->HasConnectionForKeys(Key1, Key2))
    {
        FLogOutput::WriteLine(GLogOutput, u"Client connection NOT found.");
        return EResult_Failure;
    }
    // The keys are logged as signed numbers, so 0xFFFFFFFF shows as -1.
    FLogOutput::WriteFormatted(GLogOutput, u"Client connection found for keys %i %i, creating player", int32_t(Key1),
                               int32_t(Key2));
    return Peers->SpawnPlayerForKeys(Key1, Key2, Parsed[2].Text) ? Result : EResult_Failure;
}

// The package signature alone decides here. The keys only choose which log line explains a
// refusal; with a matching signature they are checked in CallbackHandleIncomingChallenge.
EResult UPostTravelStage2::CallbackValidateChallenge(const FStageValues& Values)
{
    FTravelPeerLayer* Peers = PeerLayerOf(Owner);
    if (!Peers || Values.size() != 4)
        return EResult_Failure;
    if (uint32_t(Values[3].Number) == Peers->GetPackageSignature())
        return EResult_Success;
    FLogOutput::WriteLine(GLogOutput,
                          Peers->HasConnectionForKeys(uint32_t(Values[0].Number), uint32_t(Values[1].Number))
                              ? u"Client packages missmatch."
                              : u"Client connection NOT found.");
    return EResult_Failure;
}
