// Arbitrary datagrams into the online kit's interceptors on the shared
// socket: NAT traversal (as a requester with a running request, and as a
// peer answering), QoS probes (prober and listener), and the discovery
// clients' reply readers. Nothing may read outside the datagram, and a
// reply only counts when its MAC is this machine's.

#include "KitFuzzSupport.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdDiscoveryClients.h"
#include "online_service/bdSocket/bdNATTravClient.h"
#include "online_service/bdSocket/bdQoSProbe.h"
#include "online_service/bdSocket/bdSocket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
class FSinkSocket final : public bdSocket
{
public:
    bool create(bool, bool) override { return true; }
    int32_t sendTo(const bdAddr&, const void*, uint32_t Length) override { return int32_t(Length); }
    int32_t receiveFrom(bdAddr&, void*, uint32_t) override { return BD_SOCKET_WOULD_BLOCK; }
    bool close() override { return true; }
    bool isOpen() const override { return true; }
};

struct FFound final : bdNATTravListener
{
    int Found = 0;
    void onNATAddrDiscovery(bdReference<bdCommonAddr>, const bdAddr&) override { ++Found; }
};

struct FProbeResults final : bdQoSProbeListener
{
    void onQoSProbeSuccess(const bdQoSProbeInfo& Info) override
    {
        // The data pointer is valid for the call: touch every byte.
        volatile uint8_t Sum = 0;
        for (uint32_t I = 0; I < Info.m_dataSize; ++I)
            Sum = uint8_t(Sum + Info.m_data[I]);
    }
    void onQoSProbeFailed(bdReference<bdCommonAddr>) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!kit_fuzz::TakeInput(Size))
        return 0;
    const uint32_t Length = uint32_t(Size);
    FSinkSocket Socket;
    bdAddressMapImpl Map;
    bdArray<bdAddr> Locals;
    Locals.pushBack(bdAddr(bdInetAddr(0x7F000001u), 3074));
    Map.setTitleCommonAddr(bdReference<bdCommonAddr>(new bdCommonAddr(Locals, bdAddr(), BD_NAT_OPEN)));
    bdBandwidthBucket Bucket;
    bdArray<bdAddr> Introducers;
    Introducers.pushBack(bdAddr(bdInetAddr(0x7F000001u), 3075));
    const bdAddr Source(bdInetAddr(0x7F000001u), 3075);

    bdNATTravClient Client(Introducers, &Socket, &Bucket, &Map);
    FFound Listener;
    bdArray<bdAddr> PeerLocals;
    PeerLocals.pushBack(bdAddr(bdInetAddr(0x7F000001u), 4000));
    Client.connect(bdReference<bdCommonAddr>(new bdCommonAddr(PeerLocals, bdAddr(), BD_NAT_OPEN)), &Listener, false);
    Client.accept(&Socket, Source, Data, Length);
    // Nobody but this machine can sign a reply: arbitrary bytes never find it.
    if (Listener.Found)
        __builtin_trap();
    Client.pump();

    bdQoSProbe Probe(&Socket, &Client, &Bucket);
    const uint8_t Advertised[4] = {1, 2, 3, 4};
    Probe.listen(bdSecurityID(), Advertised, sizeof(Advertised));
    Bucket.addCredit(100000);
    FProbeResults Results;
    Probe.probe(bdReference<bdCommonAddr>(new bdCommonAddr(Source)), bdSecurityID(), bdSecurityKey(), &Results);
    Probe.pump();
    Probe.accept(&Socket, Source, Data, Length);
    Probe.pump();

    bdNATTypeDiscoveryPacketReply NatReply;
    NatReply.deserialize(Data, Length);
    bdIPDiscoveryPacketReply IpReply;
    IpReply.deserialize(Data, Length);
    bdNATTraversalPacket Packet;
    uint32_t End = 0;
    if (Packet.deserialize(Data, Length, 0, End) && End > Length)
        __builtin_trap();
    return 0;
}
