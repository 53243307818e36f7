// Arbitrary datagrams into the online kit's unicast connections, as the
// secure association hands them over: the packet and chunk readers, a
// fresh connection answering an unknown peer (as the store makes one), and
// an established connection with both windows in use. Nothing may read
// outside the datagram or its sections, and the connection must go on
// producing well-formed datagrams.

#include "online_service/bdConnection/bdPacket.h"
#include "online_service/bdConnection/bdUnicastConnection.h"
#include "KitFuzzSupport.h"

#include "online_service/bdCore/bdLog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
bdCookieSecret& Secret()
{
    static bdCookieSecret* Instance = []
    {
        bdCookieSecret* Made = new bdCookieSecret();
        Made->generate();
        return Made;
    }();
    return *Instance;
}

// Connects a connection to a second one by handing datagrams across.
bdReference<bdUnicastConnection> Established()
{
    bdReference<bdUnicastConnection> A(
        new bdUnicastConnection(bdReference<bdCommonAddr>(new bdCommonAddr(bdAddr(bdInetAddr(0x7F000001u), 1))),
                                &Secret()));
    bdReference<bdUnicastConnection> B;
    A->connect();
    uint8_t Buffer[15360];
    for (int Round = 0; Round < 4; ++Round)
    {
        while (const uint32_t Length = A->getDataToSend(Buffer, sizeof(Buffer)))
        {
            if (!B)
            {
                bdReference<bdUnicastConnection> Fresh(new bdUnicastConnection(&Secret()));
                Fresh->receive(Buffer, Length);
                if (Fresh->getStatus() == bdConnection::BD_CONNECTED)
                    B = Fresh;
                else
                    while (const uint32_t Answer = Fresh->getDataToSend(Buffer, sizeof(Buffer)))
                        A->receive(Buffer, Answer);
            }
            else
                B->receive(Buffer, Length);
        }
    }
    return A;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!kit_fuzz::TakeInput(Size))
        return 0;
    const uint32_t Length = uint32_t(Size);

    bdPacket Packet(&Secret());
    if (Packet.deserialize(Data, Length))
    {
        bdReference<bdChunk> Chunk;
        uint32_t Count = 0;
        while (Packet.getNextChunk(Chunk))
            if (++Count > bdPacket::MaxRecords)
                __builtin_trap();
    }

    bdReference<bdUnicastConnection> Fresh(new bdUnicastConnection(&Secret()));
    Fresh->receive(Data, Length);
    uint8_t Buffer[15360];
    Fresh->getDataToSend(Buffer, sizeof(Buffer));

    bdReference<bdUnicastConnection> Connection = Established();
    const uint8_t Bytes[3] = {0, 7, 7};
    Connection->send(bdReference<bdMessage>(new bdMessage(1, Bytes, 3, true, nullptr, 0)), true);
    Connection->send(bdReference<bdMessage>(new bdMessage(2, Bytes, 3, true, Bytes, 3)), false);
    Connection->getDataToSend(Buffer, sizeof(Buffer));
    Connection->receive(Data, Length);
    bdReference<bdMessage> Message;
    while (Connection->getMessageToDispatch(Message))
        Message.release();
    for (int I = 0; I < 4; ++I)
    {
        const uint32_t Out = Connection->getDataToSend(Buffer, sizeof(Buffer));
        bdPacket Check(&Secret());
        if (Out && !Check.deserialize(Buffer, Out))
            __builtin_trap();
    }
    return 0;
}
