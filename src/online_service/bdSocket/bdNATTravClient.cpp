/*
 * Finds an address at which a peer answers, trying direct requests, then an introducer, then
 * direct requests again. connect() files a request under the hash of the peer's common address and
 * sends the first round; pump() repeats rounds, changes stage and collects failures. Incoming
 * datagrams enter through accept(), and receiveFrom() either answers another machine's request or
 * matches a reply to one of ours. Replies echo the fields and MAC of the request, so m_secret must
 * stay the same while requests are open. Success and failure both end in finish(), which tells the
 * listeners and deletes the request.
 */
#include "online_service/bdSocket/bdNATTravClient.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdSocket.h"
#include "online_service/bdSocket/bdWireCursor.h"

#include <cstring>

namespace
{
constexpr const char* Area = "bdSocket/nat";
// What a datagram costs the bandwidth bucket beyond its bytes (IP and UDP headers).
constexpr int32_t DatagramOverhead = 28;

// Owns its buffer, so the three addresses logged together in sendStage2 do not overwrite each
// other.
struct AddrText
{
    explicit AddrText(const bdAddr& Address) { Address.toString(Text, sizeof(Text)); }
    char Text[bdAddr::TextSize];
};

void LogBrief(const bdCommonAddr* CommonAddr, bool Warn = false)
{
    char Brief[256];
    bdCommonAddrInfo::getBriefInfo(CommonAddr, Brief, sizeof(Brief));
    if (Warn)
        bdLogWarn(Area, "%s", Brief);
    else
        bdLogInfo(Area, "%s", Brief);
}

// The one definition of the wire order, used both to write a packet and to measure its size, so
// the two cannot drift apart. It stops at the first field that does not fit.
bool WritePacket(bdWireWriter& Out, uint8_t Type, uint16_t Version, const uint8_t* Mac, uint32_t Identifier,
                 const bdAddr& First, const bdAddr& Second)
{
    return Out.writeUInt8(Type) && Out.writeUInt16(Version) && Out.writeBytes(Mac, bdNATTraversalPacket::MacSize) &&
           Out.writeUInt32(Identifier) && Out.writeAddr(First) && Out.writeAddr(Second);
}
} // namespace

// --- Packet.

bool bdNATTraversalPacket::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    const bool Ok = WritePacket(Out, m_type, m_version, m_mac, m_identifier, m_first, m_second);
    // On failure the caller gets its starting offset back, though bytes before the failing field
    // may already have been written.
    NewOffset = Ok ? Out.getOffset() : Offset;
    return Ok;
}

bool bdNATTraversalPacket::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = Offset;
    bdWireReader In(Buffer, Size, Offset);
    // Everything is read into locals first, so a short or refused packet leaves this object as it
    // was.
    uint8_t Type = 0;
    uint16_t Version = 0;
    uint8_t Mac[MacSize];
    uint32_t Identifier = 0;
    bdAddr First;
    bdAddr Second;
    if (!(In.readUInt8(Type) && In.readUInt16(Version) && In.readBytes(Mac, MacSize) && In.readUInt32(Identifier) &&
          In.readAddr(First) && In.readAddr(Second)) ||
        Version <= 1)
        return false;
    m_type = Type;
    m_version = Version;
    std::memcpy(m_mac, Mac, MacSize);
    m_identifier = Identifier;
    m_first = First;
    m_second = Second;
    NewOffset = In.getOffset();
    return true;
}

uint32_t bdNATTraversalPacket::getSerializedSize()
{
    // Measured once, on the first call. The writer has no buffer and only counts, and since every
    // field has a fixed width, the dummy values give the size of any packet.
    static const uint32_t Measured = []
    {
        bdWireWriter Count(nullptr, 0);
        const uint8_t Mac[MacSize] = {};
        if (!WritePacket(Count, 0, 2, Mac, 0, bdAddr(), bdAddr()))
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "Size estimate failed.");
        return Count.getOffset();
    }();
    return Measured;
}

bool bdNATTraversalPacket::setHMAC(const uint8_t* Mac, uint32_t Length)
{
    // The length must match exactly; a refused MAC leaves the old one in place.
    if (!Mac || Length != MacSize)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Trying to set HMAC of invalid length.");
        return false;
    }
    std::memcpy(m_mac, Mac, MacSize);
    return true;
}

// Covers the identifier and both addresses but not the type or version. The answering machine
// changes the type to a reply and sends the rest back, and the MAC must still match when the
// requester computes it again.
bool bdNATTraversalPacket::computeHMAC(const uint8_t* Secret, uint32_t SecretLength, uint8_t Out[MacSize]) const
{
    if (!Secret)
        return false;
    // Sized for exactly the three writes below, which is why their results are not tested.
    uint8_t Fields[4 + 2 * bdAddr::SerializedSize];
    bdWireWriter Writer(Fields, sizeof(Fields));
    Writer.writeUInt32(m_identifier);
    Writer.writeAddr(m_first);
    Writer.writeAddr(m_second);
    bdHMacSHA1 Mac(Secret, SecretLength);
    return Mac.process(Fields, sizeof(Fields)) && Mac.getData(Out, MacSize) == MacSize;
}

// --- Listener.

void bdNATTravListener::onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr&)
{
    CommonAddr.release();
}

void bdNATTravListener::onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr)
{
    CommonAddr.release();
}

// --- Client.

bdNATTravClient::bdNATTravClient(const bdArray<bdAddr>& Introducers, bdSocket* Socket, bdBandwidthBucket* Bucket,
                                 bdAddressMapImpl* AddressMap)
    : m_bucket(Bucket), m_introducers(Introducers), m_socket(Socket), m_addressMap(AddressMap)
{
    // Made before any request can be signed. Each client has its own secret, so a reply to a
    // request of an earlier client fails the MAC check.
    m_secret.generate();
    // Contacts the introducers at once rather than after the first interval, and starts the
    // keep-alive timer that pump() reads.
    sendKeepAlive();
}

// Open requests are logged as failed and deleted, but their listeners are not called.
bdNATTravClient::~bdNATTravClient()
{
    m_requests.forEach(
        [](const uint32_t&, bdNATTravClientData*& Request)
        {
            const AddrText Peer(Request->m_peerAddr ? Request->m_peerAddr->getPublicAddr() : bdAddr());
            bdLogInfo(Area, "NAT traversal to %s failed.", Peer.Text);
            delete Request;
        });
    m_requests.clear();
}

bool bdNATTravClient::connect(bdReference<bdCommonAddr> CommonAddr, bdNATTravListener* Listener,
                              bool BandwidthLimited)
{
    bdReference<bdCommonAddr> Title;
    // Our own common address is needed up front: its first local address goes into direct requests
    // and its public one into the introducer request.
    if (!CommonAddr || !m_addressMap || !m_addressMap->getTitleCommonAddr(Title))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Couldn't get title addr!");
        return false;
    }
    bdAssertMsg(Title->getLocalAddrs().getSize() > 0, "Common address should always have at least 1 local address.");
    // The hash serves twice: as the key in m_requests and as the identifier in the packets, which
    // the peer compares with the hash of its own address.
    const uint32_t Identifier = CommonAddr->getHash();
    // A second request for the same peer joins the running one: it sends nothing, and its
    // BandwidthLimited value is not used. There is room for two listeners, so a third call is
    // refused.
    if (bdNATTravClientData** Running = m_requests.find(Identifier))
    {
        if ((*Running)->m_secondListener)
        {
            const AddrText Peer(CommonAddr->getPublicAddr());
            bdLogWarn(Area, "Third connect request to %s. Ignoring.", Peer.Text);
            return false;
        }
        (*Running)->m_secondListener = Listener;
        return true;
    }
    // The map owns the object once put() succeeds; from then on finish(), cancel() or the
    // destructor deletes it. If put() fails it is deleted here.
    bdNATTravClientData* Request = new bdNATTravClientData();
    Request->m_ownAddr = Title;
    Request->m_peerAddr = CommonAddr;
    Request->m_listener = Listener;
    Request->m_bandwidthLimited = BandwidthLimited;
    Request->m_pendingTimer.start();
    // Started now, so a first round that had no bandwidth is tried again at
    // the next retry instead of waiting for the pending limit.
    Request->m_retryTimer.start();
    char Info[1024];
    bdCommonAddrInfo::getInfo(CommonAddr.get(), Info, sizeof(Info));
    bdLogInfo(Area, "Starting NAT trav to %s", Info);
    // The result is not needed: a round that failed or had no bandwidth is repeated by pump().
    sendStage1(*Request);
    if (!m_requests.put(Identifier, Request))
    {
        bdLogError(Area, "Failed to put address in map.");
        LogBrief(CommonAddr.get());
        delete Request;
        return false;
    }
    return true;
}

// Drops the request for both of its listeners and calls neither. A reply that arrives later finds
// no entry and is only logged.
void bdNATTravClient::cancel(const bdReference<bdCommonAddr>& CommonAddr)
{
    if (!CommonAddr)
        return;
    bdNATTravClientData* Request = nullptr;
    if (m_requests.get(CommonAddr->getHash(), Request))
    {
        m_requests.remove(CommonAddr->getHash());
        delete Request;
    }
}

// Asks only whether there is credit, once per round and not per packet. A limited request without
// a bucket never gets bandwidth, so it ends at the pending limit in pump().
bool bdNATTravClient::hasBandwidth(const bdNATTravClientData& Request) const
{
    return !Request.m_bandwidthLimited || (m_bucket && m_bucket->hasCredit());
}

bool bdNATTravClient::sendPacket(bdNATTraversalPacket& Packet, const bdAddr& To, bool Limited)
{
    uint8_t Buffer[64];
    uint32_t Length = 0;
    if (!Packet.serialize(Buffer, sizeof(Buffer), 0, Length))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to serialize the packet.");
        return false;
    }
    // Charged before the send and not given back if it fails. A 40-byte packet would cost 40 + 28
    // = 68. Replies and keep-alives pass false for Limited and cost nothing.
    if (Limited && m_bucket)
        m_bucket->consume(int32_t(Length) + DatagramOverhead);
    // A missing socket takes the same path as a failed or short send.
    const int32_t Sent = m_socket ? m_socket->sendTo(To, Buffer, Length) : int32_t(BD_SOCKET_NOT_OPEN);
    if (Sent != int32_t(Length))
    {
        bdLogWarn(Area, "Failed to send. Invalid socket?");
        return false;
    }
    return true;
}

// Serves stages 1 and 3: one signed request to each local address of the peer and to its public
// address if valid.
bool bdNATTravClient::sendStage1(bdNATTravClientData& Request)
{
    // Leaves before the timer and the attempt count are touched. The timer stays expired, so
    // pump() tries again on its next call and no round is used up waiting for credit.
    if (!hasBandwidth(Request))
        return false;
    Request.m_retryTimer.start();
    ++Request.m_attempts;
    const bdAddr* Own = Request.m_ownAddr ? Request.m_ownAddr->getLocalAddrByIndex(0) : nullptr;
    bdArray<bdAddr> Targets;
    for (const bdAddr& Local : Request.m_peerAddr->getLocalAddrs())
        Targets.pushBack(Local);
    if (Request.m_peerAddr->getPublicAddr().isValid())
        Targets.pushBack(Request.m_peerAddr->getPublicAddr());
    bool Result = true;
    for (const bdAddr& Target : Targets)
    {
        // The target goes in as the second address, so each packet differs and needs its own MAC.
        // The reply brings it back, which shows in the log which address was asked.
        bdNATTraversalPacket Packet(BD_NAT_TRAV_DIRECT_REQUEST, Request.m_peerAddr->getHash(), Own ? *Own : bdAddr(),
                                    Target);
        uint8_t Mac[bdNATTraversalPacket::MacSize];
        if (!Packet.computeHMAC(m_secret.getData(), decltype(m_secret)::Size, Mac))
        {
            bdLogWarn(Area, "Failed to do hmac.");
            continue;
        }
        Packet.setHMAC(Mac, sizeof(Mac));
        if (!sendPacket(Packet, Target, Request.m_bandwidthLimited))
        {
            // One unreachable target does not stop the round; the others are still tried.
            Result = false;
            continue;
        }
        const AddrText To(Target);
        bdLogInfo(Area, "sent INTRO REQ to %s", To.Text);
    }
    return Result;
}

bool bdNATTravClient::sendStage2(bdNATTravClientData& Request)
{
    // pump() enters stage 2 only with an introducer present, so this guards against other callers.
    if (m_introducers.isEmpty())
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "No introducers specified!");
        return false;
    }
    if (!hasBandwidth(Request))
        return false;
    Request.m_retryTimer.start();
    ++Request.m_attempts;
    // The public address is used here, not a local one, because the peer sends its answer to the
    // first address of an introduced request.
    const bdAddr Own = Request.m_ownAddr ? Request.m_ownAddr->getPublicAddr() : bdAddr();
    const bdAddr Peer = Request.m_peerAddr->getPublicAddr();
    bdNATTraversalPacket Packet(BD_NAT_TRAV_INTRO_REQUEST, Request.m_peerAddr->getHash(), Own, Peer);
    uint8_t Mac[bdNATTraversalPacket::MacSize];
    if (!Packet.computeHMAC(m_secret.getData(), decltype(m_secret)::Size, Mac))
    {
        bdLogWarn(Area, "Failed to do hmac.");
        return false;
    }
    Packet.setHMAC(Mac, sizeof(Mac));
    // Only the first introducer is asked, although keep-alives go to all of them.
    if (!sendPacket(Packet, m_introducers[0], Request.m_bandwidthLimited))
        return false;
    const AddrText Introducer(m_introducers[0]);
    const AddrText PeerText(Peer);
    const AddrText OwnText(Own);
    bdLogInfo(Area, "sent INTRO NAT req to %s for %s from %s", Introducer.Text, PeerText.Text, OwnText.Text);
    return true;
}

bool bdNATTravClient::sendKeepAlive()
{
    // Restarted before sending, so with no introducers or a failed send the next try still waits a
    // full interval.
    m_keepAliveTimer.start();
    if (m_introducers.isEmpty())
        return true;
    bdLogInfo(Area, "Sending keep alive to introducer(s).");
    bool Result = true;
    for (const bdAddr& Introducer : m_introducers)
    {
        bdNATTraversalPacket Packet(BD_NAT_TRAV_KEEP_ALIVE, 0, bdAddr(), bdAddr());
        // The send stands on the left so that it runs for every introducer; with Result first, one
        // failure would skip the rest.
        Result = sendPacket(Packet, Introducer, false) && Result;
    }
    return Result;
}

void bdNATTravClient::pump()
{
    if (m_keepAliveTimer.getElapsedTimeInSeconds() > KeepAliveInterval)
        sendKeepAlive();

    // Results are collected during the walk and delivered after it: a
    // listener may start or cancel requests.
    bdFastArray<uint32_t> Failed;
    m_requests.forEach(
        [&](const uint32_t& Identifier, bdNATTravClientData*& Entry)
        {
            bdNATTravClientData& Request = *Entry;
            const bdCommonAddr* Peer = Request.m_peerAddr.get();
            // Only limited requests need a time limit, because waiting for credit may not use up
            // attempts. Unlimited ones end by their attempt counts.
            if (Request.m_bandwidthLimited && Request.m_pendingTimer.getElapsedTimeInSeconds() > LimitedPendingLimit)
            {
                const AddrText PeerText(Peer->getPublicAddr());
                bdLogWarn(Area,
                          "Request to %s has been pending for too long. Allocated bandwidth inconsistent with "
                          "request rate.",
                          PeerText.Text);
                Failed.pushBack(Identifier);
                return;
            }
            if (Request.m_retryTimer.getElapsedTimeInSeconds() <= RetryInterval)
                return;
            switch (Request.m_stage)
            {
            case 1:
                // connect() has normally sent the first round, so the count starts at 1. With
                // DirectRounds at 3, two retries would follow, and the next expiry would move on.
                if (Request.m_attempts < DirectRounds)
                {
                    bdLogInfo(Area, "Request timed out. Retrying. (stage 1)");
                    LogBrief(Peer);
                    // The stage moves on only when a later pump() finds the count used up, so the
                    // last round also gets a full interval for its replies.
                    sendStage1(Request);
                }
                else if (Peer->getPublicAddr().isValid() && !m_introducers.isEmpty())
                {
                    bdLogInfo(Area, "Stage 1 failed. Starting stage 2.");
                    LogBrief(Peer);
                    // The count is shared by the stages, so it starts again at each change.
                    Request.m_attempts = 0;
                    Request.m_stage = 2;
                    sendStage2(Request);
                }
                else
                {
                    bdLogWarn(Area, "Address lookup failed. (Stage 1 failed. No public address so finished.)");
                    LogBrief(Peer, true);
                    Failed.pushBack(Identifier);
                }
                break;
            case 2:
                // The count rises here and again in sendStage2 when a packet is tried, so such a
                // retry costs two and one without credit costs one. With a limit of 4, the count
                // entering this test would go 1, 3, 5: two retries, then stage 3.
                if (Request.m_attempts++ < IntroStageLimit)
                {
                    bdLogInfo(Area, "Request timed out. Retrying. (stage 2)");
                    LogBrief(Peer);
                    sendStage2(Request);
                }
                else
                {
                    bdLogInfo(Area, "Stage 2 failed. Starting stage 3.");
                    LogBrief(Peer);
                    Request.m_attempts = 0;
                    Request.m_stage = 3;
                    // The same direct requests may work now: if the introduction reached the peer,
                    // its answer to our public address can have opened its own NAT for us.
                    sendStage1(Request);
                }
                break;
            case 3:
                if (Request.m_attempts < DirectRounds)
                {
                    bdLogInfo(Area, "Request timed out. Retrying. (stage 3)");
                    LogBrief(Peer);
                    sendStage1(Request);
                }
                else
                {
                    bdLogInfo(Area, "NAT traversal failed. (Stage 3 failed)");
                    LogBrief(Peer);
                    Failed.pushBack(Identifier);
                }
                break;
            default: bdLogMessage(bdLogType::Error, "bd/err", "assert", "Invalid state."); break;
            }
        });
    // finish() looks each identifier up again, because a listener called for an earlier failure
    // may have cancelled this one.
    for (const uint32_t Identifier : Failed)
        finish(Identifier, nullptr);
}

// Found is the address that answered, or null for failure.
void bdNATTravClient::finish(uint32_t Identifier, const bdAddr* Found)
{
    bdNATTravClientData* Request = nullptr;
    if (!m_requests.get(Identifier, Request))
        return;
    // Taken out of the map before the listeners run. A listener may then call connect() for the
    // same peer and get a new request, and a cancel() finds nothing, so the object is not deleted
    // twice.
    m_requests.remove(Identifier);
    bdNATTravListener* Listeners[2] = {Request->m_listener, Request->m_secondListener};
    for (bdNATTravListener* Listener : Listeners)
    {
        if (!Listener)
            continue;
        if (Found)
            Listener->onNATAddrDiscovery(Request->m_peerAddr, *Found);
        else
            Listener->onNATAddrDiscoveryFailed(Request->m_peerAddr);
    }
    // Deleted last, since the calls above still read the peer address from it.
    delete Request;
}

// Every introducer in the list counts, not just the first one that sendStage2 asks.
bool bdNATTravClient::isIntroducer(const bdAddr& Address) const
{
    for (const bdAddr& Introducer : m_introducers)
        if (Introducer == Address)
            return true;
    return false;
}

void bdNATTravClient::receiveFrom(const bdAddr& Source, bdNATTraversalPacket& Packet)
{
    switch (Packet.getType())
    {
    case BD_NAT_TRAV_INTRO_REQUEST: bdLogWarn(Area, "Received server packet in client code."); break;
    case BD_NAT_TRAV_INTRODUCED_REQUEST:
    {
        // The answer goes to an address the packet names: only an introducer
        // this machine keeps a mapping with may ask for one, or anyone could
        // make it send to a third party.
        if (!isIntroducer(Source))
        {
            const AddrText From(Source);
            bdLogWarn(Area, "Introduced request from %s, which is no introducer. Ignoring.", From.Text);
            break;
        }
        // Only the type changes. The identifier, addresses and MAC go back untouched, because the
        // requester checks the MAC with a secret this machine does not have.
        Packet.setType(BD_NAT_TRAV_REPLY);
        sendPacket(Packet, Packet.getFirstAddr(), false);
        const AddrText To(Packet.getFirstAddr());
        bdLogInfo(Area, "sent INTRO REPLY to %s", To.Text);
        break;
    }
    case BD_NAT_TRAV_REPLY:
    {
        bdLogInfo(Area, "Received NAT Trav reply.");
        uint8_t Expected[bdNATTraversalPacket::MacSize];
        // The MAC shows that the identifier and both addresses come from a request this client
        // signed. It is computed again from the packet, so no copy of each request has to be kept.
        if (!Packet.computeHMAC(m_secret.getData(), decltype(m_secret)::Size, Expected) ||
            std::memcmp(Expected, Packet.getHMAC(), sizeof(Expected)) != 0)
        {
            bdLogWarn(Area, "Packet was tampered with, discarding.");
            break;
        }
        const AddrText Named(Packet.getSecondAddr());
        const AddrText From(Source);
        bdLogInfo(Area, "discovered addr for %s: %s", Named.Text, From.Text);
        // The result is the address the reply came from, not one named in the packet, since that
        // is where the peer was really heard. A round asks several addresses, so more than one
        // reply can come; the first ends the request.
        if (m_requests.containsKey(Packet.getIdentifier()))
            finish(Packet.getIdentifier(), &Source);
        else
            bdLogInfo(Area, "Failed to find identifier in callback table. This is ok if we have already received a "
                            "reply for this search.");
        break;
    }
    case BD_NAT_TRAV_DIRECT_REQUEST:
    {
        bdReference<bdCommonAddr> Title;
        if (!m_addressMap || !m_addressMap->getTitleCommonAddr(Title))
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "Couldn't get title addr!");
            break;
        }
        const AddrText From(Source);
        // A direct request can land on the wrong machine, as local addresses are reused in other
        // networks. The sender put in the hash of the peer it wants, so any other machine stays
        // silent.
        if (Packet.getIdentifier() != Title->getHash())
        {
            bdLogInfo(Area, "ignored request from %s", From.Text);
            break;
        }
        Packet.setType(BD_NAT_TRAV_REPLY);
        // Goes back to the source rather than to the first address in the packet, which is the
        // sender's local one and may mean nothing outside its network.
        sendPacket(Packet, Source, false);
        bdLogInfo(Area, "sent INTRO REPLY to %s", From.Text);
        break;
    }
    default: break;
    }
}

bool bdNATTravClient::accept(bdSocket*, bdAddr Source, const uint8_t* Datagram, uint32_t Size)
{
    // Only a datagram of exactly a traversal packet's size is one: a game
    // datagram whose first byte happens to lie in 10 to 19 is left alone.
    bdNATTraversalPacket Packet;
    uint32_t End = 0;
    // The size is tested first because it is cheap and rules out most other traffic. A version of
    // 1 or lower fails in deserialize, so such a datagram is also left to other readers.
    if (Size != bdNATTraversalPacket::getSerializedSize() || !Packet.deserialize(Datagram, Size, 0, End) ||
        Packet.getType() < 10 || Packet.getType() > 19)
        return false;
    // From here the datagram counts as handled, even if receiveFrom() ignores it for its type,
    // source or MAC.
    receiveFrom(Source, Packet);
    return true;
}
