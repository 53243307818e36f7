// Two peer managers on 127.0.0.1 over real sockets: greeting, the refusal
// of peer lists from peers that were not greeted, malformed control
// messages, time-outs and silence, LAN discovery and the pool's limit.

#include "PeerTestSupport.h"

#include "../NetTestSupport.h"
#include "core/SettingsStore.h"
#include "net/peer/ControlChannelHandler.h"
#include "net/peer/PeerManagerServices.h"
#include "net/travel/TravelStage.h"
#include "online_service/bdConnection/bdLoopbackConnection.h"
#include "online_service/bdSocket/bdAddressMap.h"

#include <string>

namespace
{
uint32_t ActiveCount(const FPeerSide& Side)
{
    return Side.Manager->GetPool()->GetActiveCount();
}

// Gives null both for an empty pool and for more than one peer, so a caller's null check also
// proves that no second peer was made.
NetPeer* OnlyPeer(const FPeerSide& Side)
{
    return ActiveCount(Side) == 1 ? Side.Manager->GetPool()->GetActiveHead() : nullptr;
}

// Comparing the raw pointers would compare addresses; the copy makes the expectations compare
// text. The name must end in a zero.
std::u16string NameOf(const char16_t* Name)
{
    return std::u16string(Name);
}

// Gives null when the entry carries another kind of payload. The pointer is borrowed from the
// entry, so tests keep the event list in a local variable while they use it.
template <class T>
T* PayloadAs(const GameEventEntry& Entry)
{
    return dynamic_cast<T*>(Entry.Payload.Get());
}
} // namespace

// Runs the whole greeting: A connects and sends its identity, B accepts it and posts that
// identity, then answers with its own, which A posts as joined. Each side must end with one peer
// in the joined state.
TEST_F(PeerManagers, AMemberHelloIsAcceptedAndAnsweredWithJoinInfo)
{
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_NE(ToB, nullptr);
    // ConnectToAddress returns before anything is exchanged. The later states are reached while
    // PumpUntil lets both managers work.
    EXPECT_EQ(ToB->State, NET_PEER_STATE_TRANSPORT_CONNECTING);
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED; }));

    NetPeer* ToA = OnlyPeer(B);
    ASSERT_NE(ToA, nullptr);
    EXPECT_EQ(ToA->Role, NET_PEER_ROLE_MEMBER);
    EXPECT_EQ(ToA->State, NET_PEER_STATE_JOINED);
    EXPECT_EQ(ToA->Port, A.Port);
    // Both ends registered the other's address with the heartbeat table.
    EXPECT_TRUE(B.Slots.FindEntry(A.Address(), 1) != nullptr);
    EXPECT_TRUE(A.Slots.FindEntry(B.Address(), 1) != nullptr);

    // B's event is looked up before A's because each side has its own event list. The payload must
    // name B's record of A, not A's record of B.
    const auto Accepted = WithCode(B.Events(), NET_EVENT_PEER_ACCEPTED);
    ASSERT_EQ(Accepted.size(), 1u);
    const NetPeerInfo* Hello = PayloadAs<NetPeerInfo>(Accepted[0]);
    ASSERT_NE(Hello, nullptr);
    EXPECT_EQ(Hello->Peer, ToA);
    EXPECT_EQ(Hello->Id, A.Identity.Id);
    EXPECT_EQ(Hello->Value, A.Identity.Value);
    EXPECT_EQ(NameOf(Hello->Name), u"Anna");

    const auto Joined = WithCode(A.Events(), NET_EVENT_PEER_JOINED);
    ASSERT_EQ(Joined.size(), 1u);
    const NetPeerInfo* Info = PayloadAs<NetPeerInfo>(Joined[0]);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Peer, ToB);
    EXPECT_EQ(Info->Id, B.Identity.Id);
    EXPECT_EQ(NameOf(Info->Name), u"Bert");
}

// Connecting with the server role makes A greet B as a client. B hosts nothing here, so the
// greeting cannot be accepted and both records must be released, each with one cleared event.
TEST_F(PeerManagers, AClientHelloWithoutTravelServerEndsThePeerOnBothSides)
{
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_SERVER, 0, 0);
    ASSERT_NE(ToB, nullptr);
    // B's pool is empty at the start, so A's own peer is what keeps this wait from ending at once.
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(A) == 0 && ActiveCount(B) == 0; }));
    EXPECT_EQ(WithCode(B.Events(), NET_EVENT_PEER_CLEARED).size(), 1u);
    EXPECT_EQ(WithCode(A.Events(), NET_EVENT_PEER_CLEARED).size(), 1u);
    EXPECT_EQ(B.Slots.FindEntry(A.Address(), 1), nullptr);
}

// Sends hand-built bytes over a bare transport link, so the reader is tested apart from the
// project's own writer. The sender never greets, and its messages must still reach the listeners
// as typed records.
TEST_F(PeerManagers, StatusSlotTableAndBlobsReachListenersAsRecords)
{
    TransportPeer* Link = ConnectRaw(B);
    ASSERT_NE(Link, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(B) == 1; }));
    NetPeer* Sender = OnlyPeer(B);
    ASSERT_NE(Sender, nullptr);
    EXPECT_EQ(Sender->Role, NET_PEER_ROLE_INCOMING);
    // Discards the events of the connection itself, so that the four counted below come from the
    // messages.
    B.Events();

    // Within an entry the values start at byte 0, the name at byte 12 and the flag at byte 76.
    // Both entries are zero except for one probe byte in each field tested.
    std::vector<uint8_t> Entries(2 * NetPeerSlotEntrySize, 0);
    Entries[0] = 7;                         // first value of entry 0
    Entries[12] = 'Z';                      // name of entry 0
    Entries[NetPeerSlotEntrySize + 76] = 1; // flag of entry 1
    SendRaw(Link, FMessageBytes::Header(PEER_MESSAGE_STATUS, 0).U32(0xCAFE).Bytes);
    // The count of 5 is on purpose larger than the two entries sent: it is passed on as a plain
    // value, while the byte length decides how many entries are filled.
    SendRaw(Link, FMessageBytes::Header(PEER_MESSAGE_SLOT_TABLE, 0)
                      .U32(5)
                      .U32(9)
                      .U64(0xABCDEF)
                      .U32(4)
                      .U16(uint16_t(Entries.size()))
                      .Raw(Entries)
                      .Bytes);
    // A blob set whose middle sub-record is of no blob kind: nothing is
    // read for it and the next sub-header follows it directly.
    SendRaw(Link, FMessageBytes::Header(PEER_MESSAGE_BLOB_SET, 3)
                      .U32(PEER_SUBRECORD_BLOB << 16 | 7)
                      .U16(1)
                      .Raw({0x41})
                      .U32(9u << 16 | 4)
                      .U32(PEER_SUBRECORD_JOIN_BLOB << 16 | 8)
                      .U16(2)
                      .Raw({1, 2})
                      .Bytes);
    std::vector<GameEventEntry> Events;
    // Each call of Events hands over what came since the last one, so the entries are gathered
    // across calls. The exact count afterwards also catches an extra event that arrives with the
    // fourth.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : B.Events())
                Events.push_back(Entry);
            return Events.size() >= 4;
        }));
    ASSERT_EQ(Events.size(), 4u);
    EXPECT_EQ(Events[0].Code, NET_EVENT_STATUS);
    EXPECT_EQ(PayloadAs<NetPeerStatus>(Events[0])->Code, 0xCAFEu);
    EXPECT_EQ(PayloadAs<NetPeerStatus>(Events[0])->Peer, Sender);

    ASSERT_EQ(Events[1].Code, NET_EVENT_SLOT_TABLE);
    const NetPeerSlotTable* Table = PayloadAs<NetPeerSlotTable>(Events[1]);
    EXPECT_EQ(Table->Count, 5u);
    EXPECT_EQ(Table->Value, 9u);
    EXPECT_EQ(Table->Value64, 0xABCDEFull);
    EXPECT_EQ(Table->SessionSlotValue, 4u);
    EXPECT_EQ(Table->Entries[0].Values[0], 7u);
    EXPECT_EQ(Table->Entries[0].Name[0], u'Z');
    EXPECT_EQ(Table->Entries[1].Flag, 1);
    // The third entry was not in the message and must show its default name rather than leftover
    // bytes.
    EXPECT_EQ(NameOf(Table->Entries[2].Name), u"None");

    // The sub-record of kind 9 posts nothing, so the join blob comes straight after the first
    // blob. Had the reader skipped bytes for it, the join blob would have been misread.
    ASSERT_EQ(Events[2].Code, NET_EVENT_BLOB);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[2])->Tag, 4u);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[2])->DataLength, 1u);
    ASSERT_EQ(Events[3].Code, NET_EVENT_JOIN_BLOB);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[3])->Tag, 5u);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[3])->Data[1], 2);
}

// Each message breaks another length rule, and none may have a partial effect: no event, no change
// of role or state, and the connection must go on working for the good message at the end.
TEST_F(PeerManagers, TruncatedOversizedAndLyingMessagesAreRefusedWhole)
{
    TransportPeer* Link = ConnectRaw(B);
    ASSERT_NE(Link, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(B) == 1; }));
    NetPeer* Sender = OnlyPeer(B);
    ASSERT_NE(Sender, nullptr);
    B.Events();

    const std::vector<std::vector<uint8_t>> Bad = {
        {0x00, 0x00},                                               // shorter than a header
        FMessageBytes::Header(PEER_MESSAGE_STATUS, 0).U16(1).Bytes, // code cut short
        // A slot table whose entries (300 bytes) exceed the three entries.
        FMessageBytes::Header(PEER_MESSAGE_SLOT_TABLE, 0)
            .U32(3)
            .U32(0)
            .U64(0)
            .U32(0)
            .U16(300)
            .Raw(std::vector<uint8_t>(300, 1))
            .Bytes,
        // A join info whose identity ends inside its name blob.
        FMessageBytes::Header(PEER_MESSAGE_JOIN_INFO, 1).U32(4u << 16).U64(1).U32(2).U32(0).U32(0).U16(64).Bytes,
        // A member hello whose blob length runs far past the end.
        FMessageBytes::Header(PEER_MESSAGE_MEMBER_HELLO, 1).U32(4u << 16).U64(1).U32(2).U32(0).U32(0).U16(0xFFFF).Bytes,
        // Longer than any control message may be.
        FMessageBytes::Header(PEER_MESSAGE_STATUS, 0).U32(1).Raw(std::vector<uint8_t>(1100, 0)).Bytes,
        // A blob set claiming many sub-records in a short message.
        FMessageBytes::Header(PEER_MESSAGE_BLOB_SET, 0xFFFF).U32(PEER_SUBRECORD_BLOB << 16).U16(900).Bytes,
    };
    for (const std::vector<uint8_t>& Message : Bad)
        SendRaw(Link, Message);
    // One good status message last: once it arrives every bad one was handled.
    SendRaw(Link, FMessageBytes::Header(PEER_MESSAGE_STATUS, 0).U32(77).Bytes);
    std::vector<GameEventEntry> Events;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : B.Events())
                Events.push_back(Entry);
            return !WithCode(Events, NET_EVENT_STATUS).empty();
        }));
    // One event in total means that none of the bad messages posted anything, even where their
    // first fields were readable.
    ASSERT_EQ(Events.size(), 1u) << "a bad message posted event " << Events[0].Code;
    EXPECT_EQ(PayloadAs<NetPeerStatus>(Events[0])->Code, 77u);
    // The list holds a cut hello and a cut join info. Had either been acted on before its end was
    // checked, the peer would have left the connected state or the incoming role.
    EXPECT_EQ(Sender->State, NET_PEER_STATE_CONNECTED);
    EXPECT_EQ(Sender->Role, NET_PEER_ROLE_INCOMING);
}

TEST_F(PeerManagers, PeerListsAreTakenOnlyFromGreetedPeersAndWithinTheirSize)
{
    // A peer that never said hello lists an address: nothing is connected.
    TransportPeer* Link = ConnectRaw(B);
    ASSERT_NE(Link, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(B) == 1; }));
    // Count is what the message claims and Pairs is what it really holds, so the two can be made
    // to disagree. The ports count upwards, so Port 40300 with two pairs lists 40300 and 40301.
    auto PairList = [](uint32_t Count, uint16_t Port, uint32_t Pairs)
    {
        FMessageBytes Message = FMessageBytes::Header(PEER_MESSAGE_PEER_LIST, 1).U32(3u << 16).U32(Count);
        for (uint32_t Index = 0; Index < Pairs; ++Index)
            Message.Raw({127, 0, 0, 1}).U16(uint16_t(Port + Index));
        return Message.Bytes;
    };
    // The status message behind the list serves as a marker: when its event appears, the list has
    // been dealt with, and an unchanged peer count shows that it was ignored.
    SendRaw(Link, PairList(1, 40100, 1));
    SendRaw(Link, FMessageBytes::Header(PEER_MESSAGE_STATUS, 0).U32(1).Bytes);
    ASSERT_TRUE(PumpUntil([&] { return !WithCode(B.Events(), NET_EVENT_STATUS).empty(); }));
    EXPECT_EQ(ActiveCount(B), 1u);

    // Greet A and B; A's lists now count, but only within their size.
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED; }));
    // The two are the bare link, still not greeted, and A.
    ASSERT_EQ(ActiveCount(B), 2u);
    // Sends over A's existing connection, so B sees the list coming from the greeted peer. The
    // assertion inside leaves the lambda, not the test.
    auto SendFromA = [&](const std::vector<uint8_t>& Bytes)
    {
        NetPacket* Packet = NetPacket::Create(Bytes.data(), uint32_t(Bytes.size()), NET_PACKET_FLAG_RELIABLE);
        ASSERT_EQ(ToB->Transport->Send(NetPeerControlChannel, Packet), 0);
    };
    // 1000 pairs are claimed and two are present. The two readable pairs must not be used either,
    // which the lookup of port 40200 at the end checks.
    SendFromA(PairList(1000, 40200, 2)); // the count claims far more than the message holds
    SendFromA(PairList(2, 40300, 2));
    // Two peers were there and the valid list adds two. The extra pump after this gives a wrongly
    // accepted address time to show up as a fifth.
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(B) == 4; }));
    Pump();
    EXPECT_EQ(ActiveCount(B), 4u);
    for (uint16_t Port : {uint16_t(40300), uint16_t(40301)})
    {
        NetPeer* Listed = B.Manager->FindPeerByAddress(LoopbackAddress(Port));
        ASSERT_NE(Listed, nullptr) << Port;
        EXPECT_EQ(Listed->Role, NET_PEER_ROLE_MEMBER);
    }
    EXPECT_EQ(B.Manager->FindPeerByAddress(LoopbackAddress(40200)), nullptr);
}

TEST_F(PeerManagers, DeadlinesReportTimeOutsAndReleaseThePeers)
{
    // Nobody answers at this port: the connect stays in state 3.
    NetPeer* Silent = A.Manager->ConnectToAddress(LoopbackAddress(40400), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_NE(Silent, nullptr);
    // An incoming peer that never says hello.
    TransportPeer* Link = ConnectRaw(B);
    ASSERT_NE(Link, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ActiveCount(B) == 1; }));
    // Clears what the connecting posted, so that the counts below concern the deadlines.
    A.Events();
    B.Events();

    // The steps add up: 4.9 s is just inside the 5 s limit of the incoming peer, 5.1 s is past it,
    // and 15.1 s is past the limit of the connect. Ticking just the timers keeps network traffic
    // out of the result.
    AdvanceSeconds(4.9);
    A.Manager->TickTimers();
    B.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(A), 1u);
    EXPECT_EQ(ActiveCount(B), 1u);

    AdvanceSeconds(0.2); // past 5 s: the incoming peer goes, without a time-out event
    B.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(B), 0u);
    // Kept in a variable because two searches are made in it; a second call of Events would no
    // longer return these entries.
    auto EventsB = B.Events();
    EXPECT_TRUE(WithCode(EventsB, NET_EVENT_TIMEOUT_BEFORE_SESSION).empty());
    EXPECT_EQ(WithCode(EventsB, NET_EVENT_PEER_CLEARED).size(), 1u);

    AdvanceSeconds(10.0); // past 15 s: the connect is given up
    A.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(A), 0u);
    auto EventsA = A.Events();
    EXPECT_EQ(WithCode(EventsA, NET_EVENT_TIMEOUT_BEFORE_SESSION).size(), 1u);
    EXPECT_EQ(WithCode(EventsA, NET_EVENT_PEER_CLEARED).size(), 1u);
}

// Tests two different ends: a joined peer goes by the time since it was last heard, a peer in
// session by the time since it entered that state.
TEST_F(PeerManagers, AJoinedPeerThatFallsSilentIsDroppedAndASessionPeerTimesOut)
{
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED; }));
    NetPeer* ToA = OnlyPeer(B);
    ASSERT_NE(ToA, nullptr);
    B.Events();

    // State 11 has no deadline: only silence ends it.
    AdvanceSeconds(4.0);
    B.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(B), 1u);
    // A heartbeat reply counts as hearing from the peer.
    HeartbeatEntry* Entry = B.Slots.FindEntry(A.Address(), 1);
    ASSERT_NE(Entry, nullptr);
    // The reply time is written straight into the heartbeat table. At the next tick 8 s have
    // passed since the greeting but 4 s since this reply, and another 1.5 s makes 5.5 s, past the
    // limit of 5.
    Entry->LastReply = HeartbeatNow();
    AdvanceSeconds(4.0);
    B.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(B), 1u);
    // A vanishes: 5 seconds after the last word it is dropped.
    AdvanceSeconds(1.5);
    B.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(B), 0u);
    EXPECT_EQ(WithCode(B.Events(), NET_EVENT_PEER_CLEARED).size(), 1u);

    // A peer in session (state 6) that goes no further times out with event 14.
    ToB->SetState(NET_PEER_STATE_IN_SESSION);
    ToB->SetState(NET_PEER_STATE_IN_SESSION);
    A.Events();
    // Entering the state starts a new deadline, so the 9.5 s that passed before do not count. 19 s
    // is inside it and 20.5 s is past it, and the 5 s limit on silence does not end a peer in this
    // state.
    AdvanceSeconds(19.0);
    A.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(A), 1u);
    AdvanceSeconds(1.5);
    A.Manager->TickTimers();
    EXPECT_EQ(ActiveCount(A), 0u);
    EXPECT_EQ(WithCode(A.Events(), NET_EVENT_TIMEOUT_IN_SESSION).size(), 1u);
}

// One message kind serves both directions, and the receiver's hosting flag decides what it means:
// a hosting manager posts it as a query, another one posts it as a reply.
TEST_F(PeerManagers, LanQueriesAndRepliesFollowTheHostingFlag)
{
    B.Manager->LanHosting = 1;
    // Both managers share one machine and have different ports, so A must be told to send its
    // query to B's port instead of its own default.
    A.Manager->SetLanQueryPort(B.Port);
    const uint8_t Query[] = {'H', 'G', 'F', 'E', '!', '?'};
    A.Manager->SetLanQueryPayload(Query, sizeof(Query));
    A.Manager->BroadcastLanQuery();
    std::vector<GameEventEntry> AtB;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : B.Events())
                AtB.push_back(Entry);
            return !AtB.empty();
        }));
    ASSERT_EQ(AtB[0].Code, NET_EVENT_LAN_QUERY);
    NetLanQuery* Asked = PayloadAs<NetLanQuery>(AtB[0]);
    ASSERT_NE(Asked, nullptr);
    EXPECT_EQ(Asked->Port, A.Port);
    // The address is kept in network byte order, hence htonl, while the port is compared as a
    // plain number.
    EXPECT_EQ(Asked->Address, htonl(INADDR_LOOPBACK));
    ASSERT_NE(Asked->GetPacket(), nullptr);
    EXPECT_EQ(Asked->GetPacket()->DataLength, sizeof(Query));

    // The listener answers with the packet it took over.
    NetPacket* Answer = Asked->TakePacket();
    Answer->Data()[0] = 'R';
    ASSERT_EQ(TransportHost::ReplyToSender(B.Manager->GetHost(), Answer), 0);
    std::vector<GameEventEntry> AtA;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : A.Events())
                AtA.push_back(Entry);
            return !AtA.empty();
        }));
    ASSERT_EQ(AtA[0].Code, NET_EVENT_LAN_REPLY);
    const NetPacketPayload* Reply = PayloadAs<NetPacketPayload>(AtA[0]);
    ASSERT_NE(Reply->GetPacket(), nullptr);
    EXPECT_EQ(Reply->GetPacket()->Data()[0], 'R');

    // While hosting, a query of 4 bytes or an empty one posts nothing; while
    // not hosting, an empty query posts a reply event without packet.
    const uint8_t Short[] = {'H', 'G', 'F', 'E'};
    // The first two go to the hosting side and must be ignored; the third goes to A, which is not
    // hosting. A's event shows that the queries are being handled, and one more pump gives B time
    // to post something by mistake.
    TransportHost::BroadcastQuery(Raw, B.Port, NetPacket::Create(Short, 4, NET_PACKET_FLAG_RELIABLE));
    TransportHost::BroadcastQuery(Raw, B.Port, nullptr);
    TransportHost::BroadcastQuery(Raw, A.Port, nullptr);
    // Reply points into an entry of this list and must not be used after it is cleared.
    AtA.clear();
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : A.Events())
                AtA.push_back(Entry);
            return !AtA.empty();
        }));
    Pump();
    EXPECT_TRUE(B.Events().empty());
    ASSERT_EQ(AtA.size(), 1u);
    EXPECT_EQ(AtA[0].Code, NET_EVENT_LAN_REPLY);
    EXPECT_EQ(PayloadAs<NetPacketPayload>(AtA[0])->GetPacket(), nullptr);
}

// Connecting peers fill their slots from the call on, whether or not somebody answers, so the
// limit can be reached with 64 silent ports. The same lookup by address then keeps a known peer
// from taking a second slot.
TEST_F(PeerManagers, ThePoolHoldsSixtyFourPeersAndKnownAddressesAreNotConnectedTwice)
{
    for (uint16_t Index = 0; Index < NetPeerPool::Capacity; ++Index)
        ASSERT_NE(A.Manager->ConnectToAddress(LoopbackAddress(uint16_t(41000 + Index)), NET_PEER_ROLE_MEMBER, 0, 0),
                  nullptr)
            << Index;
    EXPECT_EQ(ActiveCount(A), NetPeerPool::Capacity);
    // The 65th request gets null instead of pushing out an older peer, so callers must check the
    // result.
    EXPECT_EQ(A.Manager->ConnectToAddress(LoopbackAddress(42000), NET_PEER_ROLE_MEMBER, 0, 0), nullptr);
    // No connection was completed. The pool's limit counts records, not finished connections.
    EXPECT_EQ(A.Manager->GetHost()->CountConnectedPeers(), 0u);

    // A known address: event 9 and no second connection; a server peer
    // (role 2) is put back in session instead.
    A.Events();
    NetPeer* Known = A.Manager->FindPeerByAddress(LoopbackAddress(41005));
    ASSERT_NE(Known, nullptr);
    EXPECT_EQ(A.Manager->ConnectToAddress(LoopbackAddress(41005), NET_PEER_ROLE_MEMBER, 0, 0), Known);
    const auto Exists = WithCode(A.Events(), NET_EVENT_PEER_EXISTS);
    ASSERT_EQ(Exists.size(), 1u);
    EXPECT_EQ(PayloadAs<NetPeerReference>(Exists[0])->Peer, Known);
    // The role is set by hand, since no server stands behind this port. The same call then takes
    // the other path: it returns the known peer, moves it to the session state and posts no event.
    Known->Role = NET_PEER_ROLE_SERVER;
    EXPECT_EQ(A.Manager->ConnectToAddress(LoopbackAddress(41005), NET_PEER_ROLE_SERVER, 0, 0), Known);
    EXPECT_EQ(Known->State, NET_PEER_STATE_IN_SESSION);
    EXPECT_TRUE(WithCode(A.Events(), NET_EVENT_PEER_EXISTS).empty());

    // A full pool refuses an incoming connection.
    TransportPeer* Link = Raw->Connect(LoopbackTransport(B.Port), NetPeerChannelCount, 0, 0);
    ASSERT_NE(Link, nullptr);
    for (uint16_t Index = 0; Index < NetPeerPool::Capacity; ++Index)
        B.Manager->ConnectToAddress(LoopbackAddress(uint16_t(43000 + Index)), NET_PEER_ROLE_MEMBER, 0, 0);
    Pump(40);
    EXPECT_EQ(ActiveCount(B), NetPeerPool::Capacity);
    // The peer count alone would not show whether the connection was accepted without a record;
    // the state of the link on the calling side does.
    EXPECT_NE(Link->State, TRANSPORT_PEER_STATE_CONNECTED);

    // Shutting down without keeping peers empties the pool.
    A.Manager->Shutdown(false);
    EXPECT_EQ(ActiveCount(A), 0u);
}

// Covers two ways in which a record outlives its connection: a shutdown that keeps the peers, and
// a release while AutoAccept is off.
TEST_F(PeerManagers, ShutdownKeepingPeersMarksThemClosingAndAutoAcceptOffKeepsReleasedRecords)
{
    NetPeer* First = A.Manager->ConnectToAddress(LoopbackAddress(40500), NET_PEER_ROLE_MEMBER, 0, 0);
    NetPeer* Second = A.Manager->ConnectToAddress(LoopbackAddress(40501), NET_PEER_ROLE_CLIENT, 0, 0);
    A.Manager->Shutdown(true);
    EXPECT_EQ(ActiveCount(A), 2u);
    // The second peer was made with the client role and must be a member now: the shutdown gives
    // the kept peers one common role and state.
    for (NetPeer* Peer : {First, Second})
    {
        EXPECT_EQ(Peer->Role, NET_PEER_ROLE_MEMBER);
        EXPECT_EQ(Peer->State, NET_PEER_STATE_CLOSING);
    }

    B.Manager->AutoAccept = 0;
    NetPeer* Kept = B.Manager->ConnectToAddress(LoopbackAddress(40502), NET_PEER_ROLE_MEMBER, 0, 0);
    // Remembered before the release, because the peer is expected to let go of it. It serves just
    // as the key for the lookup below.
    TransportPeer* Transport = Kept->Transport;
    B.Manager->ReleasePeer(Kept);
    // The record still counts as active although its role and state are already cleared, so an
    // active record is not proof of a usable peer. The shutdown without keeping peers is what
    // removes it.
    EXPECT_EQ(ActiveCount(B), 1u);
    EXPECT_EQ(Kept->Role, NET_PEER_ROLE_NONE);
    EXPECT_EQ(Kept->State, NET_PEER_STATE_FREE);
    EXPECT_EQ(B.Manager->FindPeerByTransport(Transport), nullptr);
    B.Manager->Shutdown(false);
    EXPECT_EQ(ActiveCount(B), 0u);
}

namespace
{
// A kit connection whose address handle reaches the side's transport.
bdReference<bdConnection> KitConnectionTo(const FPeerSide& Side)
{
    const bdAddr Address(bdInetAddr(INADDR_LOOPBACK), Side.Port);
    bdReference<bdConnection> Connection(
        new bdLoopbackConnection(bdReference<bdCommonAddr>(new bdCommonAddr(Address))));
    bdReference<bdAddrHandle> Handle(new bdAddrHandle(Connection->getCommonAddr(), bdSecurityID()));
    Handle->m_realAddr = Address;
    Handle->m_status = BD_ADDR_RESOLVED;
    Connection->setAddrHandle(Handle);
    return Connection;
}
} // namespace

// Follows a peer through two layers: the kit connection comes first and supplies the address, then
// the transport connects and carries the greeting. The test calls the open and lost notices
// itself, so their order is fixed.
TEST_F(PeerManagers, AKitConnectionFindsThePathAndTheTransportCarriesTheGreeting)
{
    // A opens a kit connection to B; B hears of it from its own store.
    bdReference<bdConnection> FromA = KitConnectionTo(B);
    NetPeer* ToB = A.Manager->AddConnectionPeer(FromA, NET_PEER_ROLE_MEMBER);
    ASSERT_NE(ToB, nullptr);
    EXPECT_EQ(ToB->State, NET_PEER_STATE_KIT_CONNECTING);
    EXPECT_EQ(FromA->getStatus(), bdConnection::BD_CONNECTING);
    // Adding the same connection again must return the record already made and post the event for
    // a known peer.
    EXPECT_EQ(A.Manager->AddConnectionPeer(FromA, NET_PEER_ROLE_MEMBER), ToB);
    EXPECT_EQ(WithCode(A.Events(), NET_EVENT_PEER_EXISTS).size(), 1u);

    // B has its own connection object for the same path. Its peer waits in the accepted state
    // until A's transport connection arrives and is matched to it.
    bdReference<bdConnection> AtB = KitConnectionTo(A);
    B.Manager->OnKitConnectionOpened(AtB);
    NetPeer* ToA = OnlyPeer(B);
    ASSERT_NE(ToA, nullptr);
    EXPECT_EQ(ToA->Role, NET_PEER_ROLE_INCOMING);
    EXPECT_EQ(ToA->State, NET_PEER_STATE_KIT_ACCEPTED);

    // Opening is what starts the transport connection on A's side; before this the peer had just
    // the kit connection.
    A.Manager->OnKitConnectionOpened(FromA);
    EXPECT_EQ(ToB->State, NET_PEER_STATE_TRANSPORT_CONNECTING);
    ASSERT_NE(ToB->Transport, nullptr);
    // The two ends reach the joined state at different moments, so the wait has to cover both.
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED && ToA->State == NET_PEER_STATE_JOINED; }));
    EXPECT_EQ(ActiveCount(B), 1u) << "the transport connection joined the kit peer";
    EXPECT_EQ(ToA->Transport != nullptr, true);

    // The kit connection is lost: the peer is released at the next tick and
    // its kit connection closed.
    B.Manager->OnKitConnectionLost(AtB);
    EXPECT_EQ(ToA->State, NET_PEER_STATE_LOST);
    Pump(2);
    EXPECT_EQ(ActiveCount(B), 0u);
    EXPECT_EQ(AtB->getStatus(), bdConnection::BD_DISCONNECTED);
}

// Uses the real senders on one side and the real reader on the other, so that both agree on the
// layout. The hand-built messages of the earlier test check that layout by itself.
TEST_F(PeerManagers, SlotTablesStatusCodesAndBlobsSentByOnePeerReachTheOther)
{
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED; }));
    NetPeer* ToA = OnlyPeer(B);
    ASSERT_NE(ToA, nullptr);
    B.Events();

    NetPeerSlotEntry Entries[2];
    Entries[0].Values[2] = 0x01020304;
    Entries[0].Name[0] = u'Q';
    Entries[1].Flag = 1;
    // This value is not an argument of SendSlotTable: it is taken from the peer's record, so it
    // must be set before the call.
    ToB->SessionSlotValue = 6;
    ToB->SendSlotTable(2, 11, Entries, 0x1122334455667788ull);
    ToB->SendStatusCode(42);
    const uint8_t Blob[] = {9, 8, 7};
    A.Manager->BroadcastBlob(Blob, sizeof(Blob), nullptr);
    std::vector<GameEventEntry> Events;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const GameEventEntry& Entry : B.Events())
                Events.push_back(Entry);
            return Events.size() >= 3;
        }));
    // The events come in the order of the three sends. The blob sent by BroadcastBlob arrives as a
    // join blob, not as a plain one.
    ASSERT_EQ(Events.size(), 3u);
    ASSERT_EQ(Events[0].Code, NET_EVENT_SLOT_TABLE);
    const NetPeerSlotTable* Table = PayloadAs<NetPeerSlotTable>(Events[0]);
    EXPECT_EQ(Table->Peer, ToA);
    EXPECT_EQ(Table->Count, 2u);
    EXPECT_EQ(Table->Value, 11u);
    EXPECT_EQ(Table->Value64, 0x1122334455667788ull);
    EXPECT_EQ(Table->SessionSlotValue, 6u);
    EXPECT_EQ(Table->Entries[0].Values[2], 0x01020304u);
    EXPECT_EQ(Table->Entries[0].Name[0], u'Q');
    EXPECT_EQ(Table->Entries[1].Flag, 1);
    EXPECT_EQ(NameOf(Table->Entries[2].Name), u"None");
    ASSERT_EQ(Events[1].Code, NET_EVENT_STATUS);
    EXPECT_EQ(PayloadAs<NetPeerStatus>(Events[1])->Code, 42u);
    ASSERT_EQ(Events[2].Code, NET_EVENT_JOIN_BLOB);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[2])->DataLength, 3u);
    EXPECT_EQ(PayloadAs<NetPeerBlob>(Events[2])->Data[2], 7);
}

// A hosts and holds B and C as joined players. When B falls silent, A must drop it and send a
// status message to C; the second half shows that this depends on the lost peer having joined.
TEST_F(PeerManagers, AJoinedClientThatFallsSilentIsDroppedAndTheOtherJoinedClientsAreTold)
{
    FPeerSide C;
    ASSERT_TRUE(C.Start(u"Cleo", 0x9999));
    // Hosting has to start before the clients greet. Without it a client's greeting ends the peer
    // on both sides.
    A.Manager->HostServer(u"Depot_VS", false);
    A.Manager->OpenForJoiners();
    // B and C greet the host as clients; the host holds them as joined players.
    NetPeer* BToA = B.Manager->ConnectToAddress(A.Address(), NET_PEER_ROLE_SERVER, 0, 0);
    NetPeer* CToA = C.Manager->ConnectToAddress(A.Address(), NET_PEER_ROLE_SERVER, 0, 0);
    // C is not part of the fixture, so pumping A and B leaves it standing still. This helper ticks
    // C before each pump.
    auto AllThree = [&](int Steps)
    {
        for (int Step = 0; Step < Steps; ++Step)
        {
            C.Manager->Tick(nullptr);
            Pump(1);
        }
    };
    // The condition also ticks C each time it is asked; otherwise C's greeting would not progress
    // and the wait would fail.
    auto Greeted = [&]
    {
        C.Manager->Tick(nullptr);
        return ActiveCount(A) == 2 && BToA->State == NET_PEER_STATE_IN_SESSION &&
               CToA->State == NET_PEER_STATE_IN_SESSION;
    };
    ASSERT_TRUE(PumpUntil(Greeted));
    NetPeer* FromB = A.Manager->FindPeerByAddress(B.Address());
    NetPeer* FromC = A.Manager->FindPeerByAddress(C.Address());
    ASSERT_NE(FromB, nullptr);
    ASSERT_NE(FromC, nullptr);
    // The greeting takes clients as far as the session state. Joining is set by hand here, because
    // the silence rule and the notice to the others apply to joined peers.
    FromB->SetState(NET_PEER_STATE_JOINED);
    FromC->SetState(NET_PEER_STATE_JOINED);
    B.Events();
    C.Events();

    // C keeps answering its heartbeats, B says nothing more.
    AdvanceSeconds(A.Manager->GetTimers().Config.SilenceLimit + 0.5);
    HeartbeatEntry* FromCBeat = A.Slots.FindEntry(C.Address(), 1);
    ASSERT_NE(FromCBeat, nullptr);
    // Set after the clock was moved, so C was heard just now and B is the one found silent.
    FromCBeat->LastReply = HeartbeatNow();
    A.Manager->TickTimers();
    EXPECT_EQ(A.Manager->FindPeerByAddress(B.Address()), nullptr);
    EXPECT_EQ(A.Manager->FindPeerByAddress(C.Address()), FromC);

    AllThree(40);
    std::vector<GameEventEntry> Told = WithCode(C.Events(), NET_EVENT_STATUS);
    ASSERT_EQ(Told.size(), 1u);
    auto* Status = PayloadAs<NetPeerStatus>(Told[0]);
    ASSERT_NE(Status, nullptr);
    EXPECT_EQ(Status->Code, NetStatusPlayerLeft);
    EXPECT_TRUE(WithCode(B.Events(), NET_EVENT_STATUS).empty()); // the one gone is not told

    // A client that never joined the game (refused, still negotiating) is
    // no player: its going tells nobody.
    FromC->SetState(NET_PEER_STATE_IN_SESSION);
    A.Manager->NotifyPeerLost(FromC);
    AllThree(20);
    EXPECT_TRUE(WithCode(C.Events(), NET_EVENT_STATUS).empty());
}

// Reads the same settings from four texts: none, valid ones, numbers outside their range, and text
// that is no usable number. Each bad value must leave its own default in place.
TEST(PeerManagerSettings, SettingsWithinTheirRangesAreTakenAndOthersKeepTheirValues)
{
    struct FCase
    {
        // Text is the input and the other members are the values expected after reading it.
        const char16_t* Text;
        uint32_t MaxClients;
        uint16_t LanPort;
        float Silence;
        FTravelVersions Versions;
    };
    const FTravelVersions Default;
    // In the third case 65 clients is one more than the pool's 64, and port 0, a limit of 0.1 and
    // version -1 are refused too. In the fourth, 70000 does not fit a 16-bit port, and a letter or
    // an empty value gives no number.
    const FCase Cases[] = {
        {u"", 0, NetLanQueryPort, 5.0f, Default},
        {u"[PeerManager]\nMaxClients=3\nLanQueryPort=40001\nSilenceLimit=2.5\n"
         u"[Version]\nNetVersion=2001\nEngineVersion=2111\n",
         3, 40001, 2.5f, FTravelVersions{2001, 2111}},
        {u"[PeerManager]\nMaxClients=65\nLanQueryPort=0\nSilenceLimit=0.1\n[Version]\nNetVersion=-1\n", 0,
         NetLanQueryPort, 5.0f, Default},
        {u"[PeerManager]\nMaxClients=x\nLanQueryPort=70000\nSilenceLimit=\n", 0, NetLanQueryPort, 5.0f, Default},
    };
    for (const FCase& Case : Cases)
    {
        // Names the failing case in the output. Copying each 16-bit unit into a char works because
        // the texts are plain ASCII.
        SCOPED_TRACE(std::string(Case.Text, Case.Text + std::char_traits<char16_t>::length(Case.Text)));
        FIniSettingsStore Store;
        Store.ParseFileText(u"PeerTest.ini", true, FString(Case.Text));
        NetPeerManager Manager;
        // The versions are shared by the whole program, not kept in the manager. Starting from 1,
        // 1 shows that reading sets them back to the default when the text gives none, instead of
        // leaving the old ones.
        TravelVersions() = FTravelVersions{1, 1}; // what an earlier manager read
        ReadPeerManagerSettings(&Store, Manager, u"PeerTest.ini", u"PeerTest.ini");
        EXPECT_EQ(Manager.MaxClients, Case.MaxClients);
        EXPECT_EQ(Manager.GetLanQueryPort(), Case.LanPort);
        EXPECT_FLOAT_EQ(Manager.GetTimers().Config.SilenceLimit, Case.Silence);
        EXPECT_EQ(TravelVersions().Net, Case.Versions.Net);
        EXPECT_EQ(TravelVersions().Engine, Case.Versions.Engine);
    }
    // Puts the shared versions back, so that tests running after this one do not see the last
    // case's values.
    TravelVersions() = FTravelVersions();
}
