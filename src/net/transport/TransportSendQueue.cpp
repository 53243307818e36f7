/*
 * Gathers outgoing datagrams in fixed storage and hands them to the system in batches. Add copies
 * the buffers into the next free slot and points an item at it; Flush sends the items in order and
 * starts again from slot 0.
 */
#include "net/transport/TransportSendQueue.h"

#include <cstring>

int TransportSendQueue::Add(winsock::SOCKET Socket, const TransportAddress& To, const TransportBuffer* Buffers,
                            size_t BufferCount)
{
    size_t Total = 0;
    for (size_t Index = 0; Index < BufferCount; ++Index)
        Total += Buffers[Index].DataLength;
    // Checked before the copy, since a slot holds just TRANSPORT_MAXIMUM_MTU (1021) bytes.
    if (Total > TRANSPORT_MAXIMUM_MTU)
        return -1;
    if (Count == Capacity && Flush(Socket) < 0)
        return -1;
    uint8_t* Out = Storage[Count];
    for (size_t Index = 0; Index < BufferCount; ++Index)
    {
        if (Buffers[Index].DataLength)
            std::memcpy(Out, Buffers[Index].Data, Buffers[Index].DataLength);
        Out += Buffers[Index].DataLength;
    }
    winsock::OutgoingDatagram& Item = Items[Count++];
    Item.Data = reinterpret_cast<const char*>(Storage[Count - 1]);
    Item.Length = uint32_t(Total);
    Item.To = sockaddr_in{};
    Item.To.sin_family = AF_INET;
    Item.To.sin_port = htons(To.Port);
    Item.To.sin_addr.s_addr = To.Host;
    return int(Total);
}

int TransportSendQueue::Flush(winsock::SOCKET Socket)
{
    uint32_t Done = 0;
    int Result = 0;
    while (Done < Count)
    {
        const int Sent = winsock::SendDatagrams(Socket, Items + Done, Count - Done);
        if (Sent > 0)
        {
            // A short count is no failure: with 10 queued and 4 taken, the next call starts at
            // item 4.
            Done += uint32_t(Sent);
            continue;
        }
        if (winsock::WSAGetLastError() != winsock::WSAEWOULDBLOCK)
        {
            Result = -1;
            break;
        }
        ++Done;
    }
    Count = 0;
    return Result;
}
