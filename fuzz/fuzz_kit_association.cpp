// Arbitrary datagrams into the online kit's secure associations: every
// handshake packet's reader, the data packet's check under a known key, a
// responder made for an unknown source (as the router makes one), an
// established association, and the socket router's routing of the datagram
// between the associations and the interceptors. Nothing may read or write
// outside its buffers, and a datagram that does not verify never comes out
// as a payload.

#include "online_service/bdCore/bdDHKey.h"
#include "KitFuzzSupport.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdDTLSAssociation.h"
#include "online_service/bdSocket/bdSocket.h"
#include "online_service/bdSocket/bdSocketRouter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
class FFuzzSocket final : public bdSocket
{
public:
    std::deque<std::vector<uint8_t>> Incoming;
    bdAddr From;
    bool create(bool, bool) override { return true; }
    bool bind(uint16_t) override { return true; }
    int32_t sendTo(const bdAddr&, const void*, uint32_t Length) override { return int32_t(Length); }
    int32_t receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size) override
    {
        if (Incoming.empty())
            return BD_SOCKET_WOULD_BLOCK;
        std::vector<uint8_t> Next = std::move(Incoming.front());
        Incoming.pop_front();
        if (Next.size() > Size)
            return BD_SOCKET_MSG_SIZE;
        Source = From;
        if (!Next.empty())
            std::memcpy(Buffer, Next.data(), Next.size());
        return int32_t(Next.size());
    }
    bool close() override { return true; }
    uint16_t getBoundPort() const override { return 3074; }
    bool isOpen() const override { return true; }
};

struct FWorld
{
    FFuzzSocket Socket;
    bdSecurityKeyMap KeyMap;
    bdDHKey KeyPair;
    bdAddressMapImpl Map;
    bdDTLSContext Context;
    bdDTLSDataKey DataKey;
    const bdAddr Peer{bdInetAddr(0x7F000001u), 4000};

    FWorld()
    {
        KeyPair.create();
        const uint8_t ID[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t Key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        KeyMap.put(bdSecurityID(ID), bdSecurityKey(Key));
        Context.m_socket = &Socket;
        Context.m_keyMap = &KeyMap;
        Context.m_keyPair = &KeyPair;
        Context.m_addressMap = &Map;
        bdArray<bdAddr> Locals;
        Locals.pushBack(bdAddr(bdInetAddr(0x7F000001u), 3074));
        Map.setTitleCommonAddr(bdReference<bdCommonAddr>(new bdCommonAddr(Locals, bdAddr(), BD_NAT_OPEN)));
        const uint8_t Key24[24] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4};
        DataKey.set(Key24);
    }
};

FWorld& World()
{
    static FWorld* Instance = new FWorld();
    return *Instance;
}

void Abort()
{
    __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!kit_fuzz::TakeInput(Size))
        return 0;
    FWorld& W = World();
    const uint32_t Length = uint32_t(Size);
    std::vector<uint8_t> Copy(Data, Data + Size);

    // Each reader on its own.
    uint32_t End = 0;
    bdDTLSInit().deserialize(Copy.data(), Length, 0, End);
    bdDTLSInitAck().deserialize(Copy.data(), Length, 0, End);
    bdDTLSCookieEcho().deserialize(Copy.data(), Length, 0, End);
    bdDTLSCookieAck().deserialize(Copy.data(), Length, 0, End);
    bdDTLSError().deserialize(Copy.data(), Length, 0, End);

    // A data packet checked into a buffer of its own and into its own buffer.
    std::vector<uint8_t> Out(BD_DTLS_MAX_DATAGRAM);
    uint32_t Output = 0;
    bdDTLSData::deserialize(Copy.data(), Length, 0, End, bdSequenceNumber(0), W.DataKey, Out.data(),
                            uint32_t(Out.size()), Output);
    std::vector<uint8_t> InPlace(BD_DTLS_MAX_DATAGRAM);
    if (Size)
        std::memcpy(InPlace.data(), Data, Size);
    if (bdDTLSData::deserialize(InPlace.data(), Length, 0, End, bdSequenceNumber(0), W.DataKey, InPlace.data(),
                                uint32_t(InPlace.size()), Output) &&
        Output > Length)
        Abort();

    // A responder for an unknown source, as the router makes one.
    {
        bdDTLSAssociation Responder(&W.Context, W.Peer, bdReference<bdAddrHandle>());
        bdReference<bdAddrHandle> Handle;
        const int32_t Result = Responder.receiveFrom(W.Peer, Copy.data(), Length, Handle, Out.data(),
                                                     uint32_t(Out.size()));
        // Nobody can hand a closed association a payload.
        if (Result >= 0)
            Abort();
        Responder.pump();
    }

    // The router: the datagram from a source with and without an association.
    {
        bdSocketRouter Router(&W.Socket, &W.KeyMap, &W.KeyPair, bdArray<bdAddr>());
        W.Socket.From = W.Peer;
        W.Socket.Incoming.push_back(Copy);
        W.Socket.Incoming.push_back(Copy);
        bdReference<bdAddrHandle> Handle;
        uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
        while (Router.receiveFrom(Handle, Buffer, sizeof(Buffer)) >= 0)
        {
        }
        Router.pump();
    }
    return 0;
}
