// Texts from a peer fed to the travel stages: the server's challenge
// handling (every stage, through the per-peer negotiation), the client's
// response handling, and the bounded scanner with each stage's formats.

#include "net/transport/TransportHost.h"
#include "net/travel/TravelObjects.h"
#include "net/travel/TravelStage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Feeds one text to a scan and then to one side of a join. The first byte makes the choices:
// modulo 5 it picks the scan format, its top bit picks client or server, and bits 3 and 4 pick the
// stage. A client stage gets the text as a response; a server gets it twice, as negotiation and
// then as a stage's challenge. Both sides see the peer through this stub layer, which holds one
// key pair whichever peer is asked about.
class FFuzzPeers final : public FTravelPeerLayer
{
public:
    void SetPeerState(TransportPeer*, uint32_t) override {}
    void ReportPeerLost(TransportPeer*) override {}
    void SetPeerKeys(TransportPeer*, uint32_t InKey1, uint32_t InKey2) override
    {
        Key1 = InKey1;
        Key2 = InKey2;
    }
    bool GetPeerKeys(TransportPeer*, uint32_t& OutKey1, uint32_t& OutKey2) override
    {
        OutKey1 = Key1;
        OutKey2 = Key2;
        return true;
    }
    // Peer must be set before the server's AddPeers, or the list would hold a null pointer.
    void ListPeers(std::vector<TransportPeer*>& Out) override { Out = {Peer}; }
    uint32_t GetPackageSignature() override { return 7; }
    bool HasConnectionForKeys(uint32_t, uint32_t) override { return true; }
    // 2047 bytes of options spawn a player and 2048 are refused, so input length reaches both
    // outcomes.
    bool SpawnPlayerForKeys(uint32_t, uint32_t, const std::string& Options) override { return Options.size() < 2048; }

    TransportPeer* Peer = nullptr;
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
};

const char* const Formats[] = {
    "NETVER=%d ENGVER=%d",
    "ID1=%d ID2=%d",
    "KEY1=%d KEY2=%d",
    "MAP_NAME=%s",
    "I_AM_HERE KEY1=%d KEY2=%d SPAWN_ME_AS=%s PACKSIG=%lu",
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t Mode = Data[0];
    // The text has no terminator, so Length must travel with it; a one-byte input gives length 0.
    const char* Text = reinterpret_cast<const char*>(Data + 1);
    const uint32_t Length = uint32_t(Size - 1);

    FStageValues Values;
    ScanStageText(StageMessageText(Text, Length), Formats[Mode % 5], Values);

    FFuzzPeers Peers;
    TransportPeer Peer;
    Peers.Peer = &Peer;
    if (Mode & 0x80)
    {
        // The client: each stage's response handling.
        UTravelClient Client(nullptr, &Peers);
        Client.SetTravelURL(u"127.0.0.1:8888/Dam?Name=Fuzz", 8888);
        std::unique_ptr<CStage> Stages[] = {
            std::make_unique<UJoinStage1>(&Client), std::make_unique<UJoinStage2>(&Client),
            std::make_unique<UPreTravelStage1>(&Client), std::make_unique<UPostTravelStage2>(&Client)};
        // Mode 0x8A is 138: format 3 (MAP_NAME), client side, and 17 % 4 = 1, the second join
        // stage.
        CStage* Stage = Stages[(Mode >> 3) % 4].get();
        Stage->SetStatus(STAGE_STATUS_CHALLENGE_SENT);
        CStage::HandleIncomingResponse(Stage, &Peer, 0, Text, Length);
        return 0;
    }
    // The server: the join through the per-peer negotiation, and each
    // stage's challenge handling.
    UTravelServer Server(nullptr, &Peers);
    Server.SetTravelURL(u"Dam.mgx?Game=2");
    Server.AddPeers();
    Server.Tick(&Peer);
    Server.ReceiveNegociation(0.0f, &Peer, TRAVEL_NEGO_JOIN, Text, Length);
    // Declared after the server they point to, so the stages are destroyed before it.
    std::unique_ptr<CStage> Stages[] = {std::make_unique<UJoinStage1>(&Server), std::make_unique<UJoinStage2>(&Server),
                                        std::make_unique<UPreTravelStage1>(&Server),
                                        std::make_unique<UPostTravelStage2>(&Server)};
    CStage* Stage = Stages[(Mode >> 3) % 4].get();
    CStage::SetSequenceStatus(Stage, STAGE_STATUS_CURRENT);
    CStage::HandleIncomingChallenge(Stage, &Peer, 0, Text, Length);
    return 0;
}
