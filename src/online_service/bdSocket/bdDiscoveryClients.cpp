/*
 * Drives two discovery exchanges as polled state machines: startDiscovery() sends the first
 * request, and each later pump() drains the socket, lets replies move the state on, then resends
 * or gives up once the timer has run out. Nothing advances unless the owner keeps calling pump().
 * The packet classes turn replies of two layouts into addresses. The NAT type client carries the
 * addresses learned in test 1 into the later tests, while the IP client stops reading its borrowed
 * socket as soon as it has an address.
 */
#include "online_service/bdSocket/bdDiscoveryClients.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdSocket.h"
#include "online_service/bdSocket/bdWireCursor.h"

namespace
{
constexpr const char* Area = "bdSocket/nat";
constexpr uint16_t Version2 = 2;
// Ports tried for the NAT type client's own socket before it gives up.
constexpr uint32_t BindTries = 64;
// The longest reply accepted is 18 bytes, so a datagram somewhat too long still arrives with its
// real length and fails the exact size checks.
constexpr uint32_t ReceiveBufferSize = 64;

// Holds the text in the object itself, so several addresses can appear in one log call; the object
// must outlive the use of Text.
struct AddrText
{
    explicit AddrText(const bdAddr& Address) { Address.toString(Text, sizeof(Text)); }
    char Text[bdAddr::TextSize];
};

// Reads every waiting datagram of the socket and hands each to Handle.
template <class F>
void Drain(bdSocket* Socket, F&& Handle)
{
    if (!Socket)
        return;
    uint8_t Buffer[ReceiveBufferSize];
    for (;;)
    {
        bdAddr Source;
        const int32_t Received = Socket->receiveFrom(Source, Buffer, sizeof(Buffer));
        // These results concern a single datagram or an earlier send, not the socket as a whole.
        // Returning here would leave replies queued behind it until the next pump.
        if (Received == BD_SOCKET_MSG_SIZE || Received == BD_SOCKET_CONNECTION_RESET)
            continue;
        if (Received == BD_SOCKET_WOULD_BLOCK || Received == BD_SOCKET_INTERRUPTED)
            return;
        if (Received < 0)
        {
            bdLogWarn(Area, "net error.");
            return;
        }
        // A datagram of length 0 gets here too, so the parsers have to cope with Size 0.
        Handle(Source, Buffer, uint32_t(Received));
    }
}

// The version of a discovery reply: 2 at offset 1, else 1 at offset 2.
bool ReadVersion(const uint8_t* Buffer, uint32_t Size, uint16_t& Version)
{
    if (Size < 3)
        return false;
    // The two layouts cannot be confused: a version 1 reply has 1 at offset 2, which is the high
    // byte of this read, so the value is at least 256 and never 2.
    Version = uint16_t(Buffer[1] | Buffer[2] << 8);
    if (Version == Version2)
        return true;
    if (Size < 4)
        return false;
    Version = uint16_t(Buffer[2] | Buffer[3] << 8);
    return Version == 1;
}

// Ignores the port, for test 2, where the answer must come from the known host but from a
// different port.
bool SameHost(const bdAddr& A, const bdAddr& B)
{
    return A.getAddress() == B.getAddress();
}
} // namespace

// --- Packets.

uint32_t bdNATTypeDiscoveryPacket::serialize(uint8_t Test, uint8_t Buffer[Size])
{
    bdWireWriter Out(Buffer, Size);
    Out.writeUInt8(BD_NAT_TYPE_DISCOVERY_REQUEST);
    Out.writeUInt16(Version2);
    Out.writeUInt8(Test);
    return Out.getOffset();
}

bool bdNATTypeDiscoveryPacketReply::deserialize(const uint8_t* Buffer, uint32_t Size)
{
    uint16_t Version = 0;
    // Size is tested before the type byte is read, and ReadVersion makes its own length checks
    // before going further.
    if (!Buffer || Size == 0 || Buffer[0] != BD_NAT_TYPE_DISCOVERY_REPLY || !ReadVersion(Buffer, Size, Version))
        return false;
    bdWireReader In(Buffer, Size);
    bdAddr Mapped;
    bdAddr Secondary;
    // Version 2 is 3 + 6 + 6 = 15 bytes, version 1 is 4 + 6 + 2 + 6 = 18. The exact size is tested
    // first, so a longer datagram is refused rather than read in part.
    const bool Ok = Version == Version2
                        ? Size == SizeV2 && In.skip(3) && In.readAddr(Mapped) && In.readAddr(Secondary)
                        : Size == SizeV1 && In.skip(4) && In.readAddr(Mapped) && In.skip(2) && In.readAddr(Secondary);
    if (!Ok)
        return false;
    // Stored only after the whole reply has parsed, so a failure leaves the earlier addresses in
    // place.
    m_mapped = Mapped;
    m_secondary = Secondary;
    return true;
}

uint32_t bdNATTypeDiscoveryPacketReply::serialize(const bdAddr& Mapped, const bdAddr& Secondary,
                                                  uint8_t Buffer[SizeV2])
{
    bdWireWriter Out(Buffer, SizeV2);
    Out.writeUInt8(BD_NAT_TYPE_DISCOVERY_REPLY);
    Out.writeUInt16(Version2);
    Out.writeAddr(Mapped);
    Out.writeAddr(Secondary);
    return Out.getOffset();
}

uint32_t bdIPDiscoveryPacket::serialize(uint8_t Buffer[Size])
{
    bdWireWriter Out(Buffer, Size);
    Out.writeUInt8(BD_IP_DISCOVERY_REQUEST);
    Out.writeUInt16(Version2);
    return Out.getOffset();
}

bool bdIPDiscoveryPacketReply::deserialize(const uint8_t* Buffer, uint32_t Size)
{
    uint16_t Version = 0;
    if (!Buffer || !ReadVersion(Buffer, Size, Version))
        return false;
    bdWireReader In(Buffer, Size);
    bdAddr Address;
    // Version 2 is 3 + 6 = 9 bytes. Version 1 is 4 + 6 + 2 = 12, with the last skip covering its
    // trailing pad.
    const bool Ok = Version == Version2 ? Size == SizeV2 && In.skip(3) && In.readAddr(Address)
                                        : Size == SizeV1 && In.skip(4) && In.readAddr(Address) && In.skip(2);
    if (!Ok)
        return false;
    m_address = Address;
    return true;
}

uint32_t bdIPDiscoveryPacketReply::serialize(const bdAddr& Public, uint8_t Buffer[SizeV2])
{
    bdWireWriter Out(Buffer, SizeV2);
    Out.writeUInt8(BD_IP_DISCOVERY_REPLY);
    Out.writeUInt16(Version2);
    Out.writeAddr(Public);
    return Out.getOffset();
}

// --- NAT type client.

bdNATTypeDiscoveryClient::bdNATTypeDiscoveryClient(const bdAddr& Server) : m_server(Server)
{
    m_socket = new bdSocket();
    if (!m_socket->create(false, false))
    {
        bdLogWarn(Area, "Failed to create socket");
        return;
    }
    for (uint32_t Try = 0; Try < BindTries; ++Try)
    {
        uint32_t Port = bdRandom::nextUInt32() & 0xFFFFu;
        // Moves the low values up instead of drawing again: 0 becomes 1025 and 1024 becomes 2049.
        // Port 0 must not reach bind, where it would mean any free port.
        if (Port <= 1024)
            Port += 1025;
        if (m_socket->bind(uint16_t(Port)))
            return;
    }
    bdLogWarn(Area, "Failed to bind a socket for NAT type discovery.");
}

bdNATTypeDiscoveryClient::~bdNATTypeDiscoveryClient()
{
    if (m_socket)
        m_socket->close();
    delete m_socket;
}

uint16_t bdNATTypeDiscoveryClient::getLocalPort() const
{
    return m_socket ? m_socket->getBoundPort() : 0;
}

bool bdNATTypeDiscoveryClient::sendRequest(uint8_t Test, const bdAddr& To)
{
    uint8_t Buffer[bdNATTypeDiscoveryPacket::Size];
    const uint32_t Length = bdNATTypeDiscoveryPacket::serialize(Test, Buffer);
    // A short send counts as a failure, as does a missing socket.
    return m_socket && m_socket->sendTo(To, Buffer, Length) == int32_t(Length);
}

// A false return does not end the test: the state and the timer are already set, so pump() sends
// the request again after the interval.
bool bdNATTypeDiscoveryClient::startDiscovery()
{
    m_state = BD_NAT_DISC_TEST1;
    m_requests = 0;
    m_timer.start();
    bdLogInfo(Area, "Running test 1");
    return sendRequest(bdNATTypeDiscoveryPacket::Test1, m_server);
}

void bdNATTypeDiscoveryClient::handleResponse(const bdAddr& Source, const bdNATTypeDiscoveryPacketReply& Reply)
{
    switch (m_state)
    {
    case BD_NAT_DISC_TEST1:
        if (Source != m_server)
            return;
        // Both later tests depend on these: test 2 checks its source against the secondary
        // address, and test 3 is sent there and compares its mapping with m_mapped.
        m_mapped = Reply.getMappedAddress();
        m_secondary = Reply.getSecondaryAddress();
        m_state = BD_NAT_DISC_TEST2;
        m_requests = 0;
        m_timer.start();
        bdLogInfo(Area, "Reply for test 1. Start test 2.");
        sendRequest(bdNATTypeDiscoveryPacket::Test2, m_server);
        return;
    case BD_NAT_DISC_TEST2:
        // The answer must come from a port this client has not contacted there; getting through
        // shows that the NAT lets in unrequested senders.
        if (!SameHost(Source, m_secondary) || Source.getPort() == m_secondary.getPort())
            return;
        bdLogInfo(Area, "Reply for test 2. Open NAT (or no NAT).");
        m_natType = BD_NAT_OPEN;
        break;
    case BD_NAT_DISC_TEST3:
        if (Source != m_secondary)
            return;
        // The same mapping seen from a second endpoint means the NAT reuses it for other
        // destinations; a different one means peers cannot rely on the mapped address.
        if (Reply.getMappedAddress() == m_mapped)
        {
            bdLogInfo(Area, "Reply for test 3. Moderate NAT.");
            m_natType = BD_NAT_MODERATE;
        }
        else
        {
            bdLogInfo(Area, "Reply for test 3. Strict NAT.");
            m_natType = BD_NAT_STRICT;
        }
        break;
    // Late or repeated replies after the end change nothing.
    default: return;
    }
    m_succeeded = true;
    m_state = BD_NAT_DISC_FINISHED;
}

void bdNATTypeDiscoveryClient::pump()
{
    // Replies are read before the timer is looked at, so an answer already waiting wins over a
    // timeout.
    Drain(m_socket,
          [&](const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
          {
              bdNATTypeDiscoveryPacketReply Reply;
              if (Reply.deserialize(Datagram, Size))
                  handleResponse(Source, Reply);
          });
    if (m_state < BD_NAT_DISC_TEST1 || m_state > BD_NAT_DISC_TEST3 ||
        m_timer.getElapsedTimeInSeconds() <= ResendInterval)
        return;
    // The old value is compared: with MaxResends 4, the values 0 to 4 each allow a send and 5 ends
    // the test. Tests 1 and 2 thus send six times, counting the first request made elsewhere.
    if (m_requests++ > MaxResends)
    {
        switch (m_state)
        {
        case BD_NAT_DISC_TEST1:
            bdLogInfo(Area, "Test 1 failed. Not online.");
            m_state = BD_NAT_DISC_FINISHED;
            break;
        case BD_NAT_DISC_TEST2:
            bdLogInfo(Area, "Test 2 failed.");
            // The timer is left expired on purpose of the flow: the next pump() finds it past the
            // interval and sends the first test 3 request at once.
            m_requests = 0;
            m_state = BD_NAT_DISC_TEST3;
            break;
        default:
            bdLogInfo(Area, "Test 3 failed. Strict NAT.");
            // No answer to test 3 still counts as a result, unlike no answer to test 1, which
            // leaves m_succeeded false.
            m_natType = BD_NAT_STRICT;
            m_succeeded = true;
            m_state = BD_NAT_DISC_FINISHED;
            break;
        }
        return;
    }
    m_timer.start();
    bdLogInfo(Area, "Running test %d", int(m_state));
    if (m_state == BD_NAT_DISC_TEST3)
        sendRequest(bdNATTypeDiscoveryPacket::Test3, m_secondary);
    else
        sendRequest(m_state == BD_NAT_DISC_TEST1 ? bdNATTypeDiscoveryPacket::Test1 : bdNATTypeDiscoveryPacket::Test2,
                    m_server);
}

// --- IP discovery client.

bdIPDiscoveryClient::bdIPDiscoveryClient(bdSocket* Socket, const bdAddr& Server) : m_socket(Socket), m_server(Server)
{
}

bool bdIPDiscoveryClient::sendRequest()
{
    uint8_t Buffer[bdIPDiscoveryPacket::Size];
    const uint32_t Length = bdIPDiscoveryPacket::serialize(Buffer);
    return m_socket && m_socket->sendTo(m_server, Buffer, Length) == int32_t(Length);
}

bool bdIPDiscoveryClient::startDiscovery()
{
    m_timer.start();
    return sendRequest();
}

void bdIPDiscoveryClient::pump()
{
    // Once the address is known, the shared socket is no longer drained here, which leaves its
    // datagrams to other readers.
    if (m_discovered)
        return;
    Drain(m_socket,
          [&](const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
          {
              bdIPDiscoveryPacketReply Reply;
              // m_discovered is tested again because one drain can deliver several replies; the
              // first one stands.
              if (m_discovered || Source != m_server || !Reply.deserialize(Datagram, Size))
                  return;
              m_public = Reply.getAddress();
              m_discovered = true;
              const AddrText Text(m_public);
              bdLogInfo(Area, "Public IP discovered: %s", Text.Text);
          });
    if (m_discovered || m_timer.getElapsedTimeInSeconds() <= ResendInterval)
        return;
    // The old value is compared, so 0 to 4 allow five resends after the first request. The count
    // reaches 5 with the last of them, and isRunning() then turns false.
    if (m_resends++ >= MaxResends)
        return;
    bdLogInfo(Area, "IP Discovery failed. Retrying. (%u/%u)", unsigned(m_resends), unsigned(MaxResends));
    sendRequest();
    m_timer.start();
}

bdAddr bdIPDiscoveryClient::getPublicAddress() const
{
    // The call is only reported, not stopped: the caller still gets m_public, which is a default
    // address until a reply has been taken.
    if (!m_discovered)
        bdLogMessage(bdLogType::Error, "bd/err", "assert",
                     "bdIPDiscoveryClient::getPublicAddress() called, but address resolution was not successful (or "
                     "not yet finished).");
    return m_public;
}
