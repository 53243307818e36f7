#pragma once
// The datagrams of one outgoing pass of a host's own socket, gathered and
// handed to the system together at the end of the pass (or when the queue is
// full): one system call for many datagrams where the system allows it. The
// bytes of each datagram are copied when it is queued, so the commands they
// came from may be freed at once.

#include "net/transport/TransportHost.h"
#include "net/transport/TransportProtocol.h"
#include "platform/winsock/Winsock.h"

#include <cstddef>
#include <cstdint>

class TransportSendQueue
{
public:
    static constexpr uint32_t Capacity = 32;

    // Queues one datagram (its gather buffers in order); its length, or -1
    // when it is larger than a datagram may be or a forced flush failed.
    int Add(winsock::SOCKET Socket, const TransportAddress& To, const TransportBuffer* Buffers, size_t Count);
    // Sends what is queued and empties the queue. A datagram the system
    // cannot take right now (a full send buffer) is dropped, as a single send
    // would drop it; 0, or -1 on any other failure (the rest is dropped).
    int Flush(winsock::SOCKET Socket);
    uint32_t Size() const { return Count; }

private:
    winsock::OutgoingDatagram Items[Capacity];
    uint8_t Storage[Capacity][TRANSPORT_MAXIMUM_MTU];
    uint32_t Count = 0;
};
