// Peer control messages from the wire into a peer manager's receive path.
//
// Input: byte 0 picks the sending peer's state (low four bits) and whether
// the manager accepts greetings by itself (bit 7); byte 1 its role (0 to 5);
// then messages, each a 16-bit little-endian length and that many bytes (a
// short last message takes what is left). Whatever arrives, nothing may
// read or write out of bounds; peer lists may only reach 127.0.0.1.

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/GameEventHub.h"
#include "net/NetPlayerSlotTable.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/transport/TransportHost.h"
#include "platform/winsock/Winsock.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

namespace
{
class FSilentLog final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

struct FFixture
{
    FSilentLog Log;
    GameEventHub Hub;
    NetPlayerSlotTable Slots;
    NetLocalIdentity Identity;
    NetPeerManager* Manager = nullptr;
    int32_t Listener = -1;

    FFixture()
    {
        GLogOutput = &Log;
        winsock::SetLoopbackOnly(true);
        Manager = new NetPeerManager();
        Manager->SetEventHub(&Hub);
        Manager->SetSlotTable(&Slots);
        Manager->SetLocalIdentity(&Identity);
        Listener = Hub.GetChannel(NetEventChannel)->Subscribe();
        Manager->StartOwnTransport(TransportAddress{htonl(INADDR_LOOPBACK), 0});
    }
};

FFixture& Fixture()
{
    static FFixture* Instance = new FFixture();
    return *Instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FFixture& F = Fixture();
    NetPeerManager& Manager = *F.Manager;
    if (Size < 2 || !Manager.GetPool())
        return 0;
    Manager.AutoAccept = (Data[0] & 0x80) ? 0 : 1;
    NetPeer* Peer = Manager.TakePeer();
    if (!Peer)
        return 0;
    Peer->Role = Data[1] % 6;
    Peer->SetupHandlers();
    Peer->SetState(Data[0] & 0x0F);
    size_t Offset = 2;
    // The peer may be released by what it sends: stop feeding it then.
    while (Offset < Size && Peer->Handlers[NetPeerControlChannel])
    {
        size_t Length = Size - Offset;
        if (Length >= 2)
        {
            const size_t Wanted = size_t(Data[Offset]) | size_t(Data[Offset + 1]) << 8;
            Offset += 2;
            Length = Wanted < Size - Offset ? Wanted : Size - Offset;
        }
        else
            Offset = Size;
        Peer->Handlers[NetPeerControlChannel]->Receive(*Peer, NetPeerControlChannel, Data + Offset, uint32_t(Length),
                                                       nullptr);
        Offset += Length;
    }
    // Every record posted is read and released, and the manager starts the
    // next input empty.
    int32_t Code = 0;
    EventPayloadRef Payload;
    while (F.Hub.GetChannel(NetEventChannel)->Pop(F.Listener, Code, Payload))
        Payload.Reset();
    Manager.AutoAccept = 1;
    Manager.Shutdown(false);
    Manager.Tick(nullptr);
    return 0;
}
