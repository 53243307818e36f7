// The secure peer association between two sides on an in-memory network,
// on a manual clock: the handshake and its key, protected data, the replay
// window, cookie checks, retries and time-outs, errors, and the two sides
// opening at once.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdDTLSAssociation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;

namespace
{
// Runs real associations against each other without sockets or waiting: each side has its own
// keys, address map and context, and datagrams pass through the inboxes of a shared in-memory net.
// Connect starts a handshake, Receive empties one side's inbox, and Exchange alternates the two
// until nothing is left. Time moves only when a test advances the clock, and retries and time-outs
// are driven by calling pump. Tests alter, drop or repeat datagrams in the net, then check states,
// delivered payloads, packets sent and log lines.
const uint8_t IDBytes[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
// The handshake test searches the log for 03010401, the first four of these bytes in hex; change
// both together.
const uint8_t KeyBytes[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// One endpoint of the net. Context points at the members declared before it and Association at
// Context, so the association, declared later, is destroyed first. A side must also stay where it
// was built, because those pointers lead into it.
struct FSide
{
    FMemoryNet::FSocket& Socket;
    bdSecurityKeyMap KeyMap;
    bdDHKey KeyPair;
    bdAddressMapImpl Map;
    bdDTLSContext Context;
    bdReference<bdCommonAddr> Title;
    std::unique_ptr<bdDTLSAssociation> Association;
    std::vector<FBytes> Payloads;

    // KnowsID = false leaves the key map empty, which makes a side that cannot accept the shared
    // security ID.
    FSide(FMemoryNet& Net, uint16_t Port, bool KnowsID = true) : Socket(Net.MakeSocket(Port))
    {
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(KeyPair.create());
        Context.m_socket = &Socket;
        Context.m_keyMap = &KeyMap;
        Context.m_keyPair = &KeyPair;
        Context.m_addressMap = &Map;
        Title = OwnCommonAddr({Address()});
        Map.setTitleCommonAddr(Title);
        if (KnowsID)
            KeyMap.put(bdSecurityID(IDBytes), bdSecurityKey(KeyBytes));
    }
    bdAddr Address() const { return Socket.GetAddress(); }

    // Opens an association to Peer as the router does once NAT traversal
    // found its address.
    void Connect(const FSide& Peer)
    {
        bdReference<bdCommonAddr> PeerAddr(new bdCommonAddr(Peer.Address()));
        bdReference<bdAddrHandle> Handle;
        Map.registerAddr(PeerAddr, bdSecurityID(IDBytes), Handle);
        // registerAddr fills in Handle. No traversal runs here, so the resolved address and status
        // are set by hand before the association gets the handle.
        Handle->m_realAddr = Peer.Address();
        Handle->m_status = BD_ADDR_RESOLVED;
        // Replaces any association the side already had, which is how a test restarts a peer.
        Association = std::make_unique<bdDTLSAssociation>(&Context, Peer.Address(), Handle);
        Association->connect();
    }

    // Feeds the waiting datagrams as the router does: to the association of
    // their source, or to a responder made for them and kept only once it
    // is established.
    void Receive()
    {
        while (!Socket.Inbox.empty())
        {
            // The datagram is moved out and removed before it is handled, so the inbox no longer
            // holds it while the association answers.
            auto [From, Bytes] = std::move(Socket.Inbox.front());
            Socket.Inbox.pop_front();
            uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
            std::memcpy(Buffer, Bytes.data(), Bytes.size());
            bdReference<bdAddrHandle> Handle;
            int32_t Result = 0;
            // Buffer is both input and output, so a payload is decrypted in place and starts at
            // Buffer's first byte.
            if (Association && Association->getPeerAddr() == From)
                Result = Association->receiveFrom(From, Buffer, uint32_t(Bytes.size()), Handle, Buffer, sizeof(Buffer));
            else
            {
                // The responder starts without a handle. After an init it answers and is dropped
                // again, so the later cookie echo meets a new responder that has only the packet
                // and the context to work from.
                auto Responder = std::make_unique<bdDTLSAssociation>(&Context, From, bdReference<bdAddrHandle>());
                Result = Responder->receiveFrom(From, Buffer, uint32_t(Bytes.size()), Handle, Buffer, sizeof(Buffer));
                if (Responder->getState() == bdDTLSAssociation::BD_DTLS_ESTABLISHED)
                    Association = std::move(Responder);
            }
            // A result of zero or more is the size of a payload. Handshake packets and refused
            // data give a negative one, so Payloads holds only delivered data.
            if (Result >= 0)
                Payloads.emplace_back(Buffer, Buffer + Result);
        }
    }
    bool Established() const
    {
        return Association && Association->getState() == bdDTLSAssociation::BD_DTLS_ESTABLISHED;
    }
    // Sends a payload of Protected + Clear bytes in the connection layer's form.
    int32_t Send(const std::string& Protected, const std::string& Clear = "")
    {
        const FBytes Payload = PayloadOf(Protected, Clear);
        return Association->sendTo(Association->getPeerAddr(), Payload.data(), uint32_t(Payload.size()));
    }
    // The first two bytes give the length of the protected part, low byte first; the rest is the
    // clear tail. "hello" with "tail" becomes 05 00, five protected bytes and four clear ones, 11
    // in all.
    static FBytes PayloadOf(const std::string& Protected, const std::string& Clear)
    {
        FBytes Payload = {uint8_t(Protected.size()), uint8_t(Protected.size() >> 8)};
        Payload.insert(Payload.end(), Protected.begin(), Protected.end());
        Payload.insert(Payload.end(), Clear.begin(), Clear.end());
        return Payload;
    }
};

// B reads first because A usually opens. A handshake takes two rounds: init and init ack with the
// echo sent back, then the echo and its ack. The limit of 16 ends the loop if two sides keep
// answering each other.
void Exchange(FSide& A, FSide& B)
{
    for (int Round = 0; Round < 16 && (!A.Socket.Inbox.empty() || !B.Socket.Inbox.empty()); ++Round)
    {
        B.Receive();
        A.Receive();
    }
}

// Searches backwards for the newest datagram of that type, which is its first byte, and gives null
// if there is none. The result points into Net.Sent, so copy the bytes before sending more.
const FMemoryNet::FDatagram* LastSent(const FMemoryNet& Net, const bdAddr& From, uint8_t Type)
{
    for (auto It = Net.Sent.rbegin(); It != Net.Sent.rend(); ++It)
        if (It->From == From && !It->Bytes.empty() && It->Bytes[0] == Type)
            return &*It;
    return nullptr;
}

// Members are built in order: the manual clock before anything that reads time, and the net before
// the sides, whose sockets are references obtained from it.
class Association : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
    FMemoryNet Net;
    FSide A{Net, 5001};
    FSide B{Net, 5002};
};
} // namespace

TEST_F(Association, AHandshakeAgreesOneKeyAndCarriesProtectedDataBothWays)
{
    A.Connect(B);
    EXPECT_EQ(A.Association->getStatus(), BD_SOCKET_PENDING);
    Exchange(A, B);
    ASSERT_TRUE(A.Established());
    ASSERT_TRUE(B.Established());
    // Four handshake packets: init, init ack, cookie echo, cookie ack.
    EXPECT_EQ(Net.CountSent(A.Address(), BD_DTLS_INIT), 1);
    EXPECT_EQ(Net.CountSent(B.Address(), BD_DTLS_INIT_ACK), 1);
    EXPECT_EQ(Net.CountSent(A.Address(), BD_DTLS_COOKIE_ECHO), 1);
    EXPECT_EQ(Net.CountSent(B.Address(), BD_DTLS_COOKIE_ACK), 1);
    EXPECT_EQ(A.Association->getStatus(), BD_SOCKET_CONNECTED);
    // The responder learnt the initiator's common address and security ID.
    ASSERT_TRUE(B.Association->getAddrHandle());
    EXPECT_EQ(B.Association->getAddrHandle()->m_status, BD_ADDR_RESOLVED);
    EXPECT_EQ(B.Association->getAddrHandle()->m_realAddr, A.Address());
    EXPECT_TRUE(B.Association->hasPeerSecurityID(bdSecurityID(IDBytes)));

    EXPECT_GT(A.Send("hello", "tail"), 0);
    EXPECT_GT(B.Send("answer"), 0);
    Exchange(A, B);
    ASSERT_EQ(B.Payloads.size(), 1u);
    EXPECT_EQ(B.Payloads[0], FSide::PayloadOf("hello", "tail"));
    ASSERT_EQ(A.Payloads.size(), 1u);
    EXPECT_EQ(A.Payloads[0], FSide::PayloadOf("answer", ""));
    // On the wire the protected bytes are not readable.
    const FMemoryNet::FDatagram* Data = LastSent(Net, A.Address(), BD_DTLS_DATA);
    ASSERT_NE(Data, nullptr);
    // Only the protected part is searched for; the tail is sent in clear by design.
    EXPECT_EQ(std::string(Data->Bytes.begin(), Data->Bytes.end()).find("hello"), std::string::npos);
    // No key material reaches the log: the lines name the security ID.
    EXPECT_TRUE(Log.Contains("Shared key made for security ID 10203040 50607080."));
    EXPECT_FALSE(Log.AnyLineHolds("03010401"));
}

TEST_F(Association, AnInitToAFreshResponderIsAnsweredWithoutKeepingState)
{
    A.Connect(B);
    B.Receive();
    EXPECT_EQ(Net.CountSent(B.Address(), BD_DTLS_INIT_ACK), 1);
    // The responder that answered is gone, so a flood of inits leaves no association behind.
    EXPECT_EQ(B.Association, nullptr);
    // The same init again gets a fresh answer, still without state.
    B.Socket.Inbox.emplace_back(A.Address(), LastSent(Net, A.Address(), BD_DTLS_INIT)->Bytes);
    B.Receive();
    EXPECT_EQ(Net.CountSent(B.Address(), BD_DTLS_INIT_ACK), 2);
    EXPECT_EQ(B.Association, nullptr);
}

TEST_F(Association, ACookieIsHonouredFor59SecondsAndOnlyFromItsAddress)
{
    struct Case
    {
        double Age;
        bool FromElsewhere;
        bool Accepted;
        const char* Log;
    } Cases[] = {
        {59.9, false, true, "DTLS established."},
        {60.0, false, false, "Cookie expired. Age: 60s"},
        {0.0, true, false, "Wrong peer address"},
    };
    for (const Case& C : Cases)
    {
        // Each case has its own net and sides, so no cookie or association carries over; only the
        // clock and the log are shared.
        FMemoryNet CaseNet;
        FSide Initiator(CaseNet, 6001);
        FSide Responder(CaseNet, 6002);
        FSide Other(CaseNet, 6003);
        Initiator.Connect(Responder);
        Responder.Receive(); // init -> init ack
        Initiator.Receive(); // init ack -> cookie echo
        // The cookie was stamped when the init ack was made, so this wait is its age. Nothing is
        // pumped, so the initiator neither retries nor times out meanwhile.
        Clock.Advance(C.Age);
        ASSERT_EQ(Responder.Socket.Inbox.size(), 1u);
        // Changes only the sender of the waiting echo. The cookie inside still names the
        // initiator's address.
        if (C.FromElsewhere)
            Responder.Socket.Inbox.front().first = Other.Address();
        // Drops the lines of the handshake and of earlier cases, which could otherwise satisfy the
        // checks below.
        Log.Clear();
        Responder.Receive();
        EXPECT_EQ(Responder.Established(), C.Accepted) << C.Age;
        EXPECT_TRUE(Log.Contains(C.Log)) << C.Log;
        EXPECT_EQ(Log.Contains("Received bad cookie. Ignoring."), !C.Accepted);
    }
}

TEST_F(Association, TheReplayWindowTakesEachNumberOnceWithin32)
{
    A.Connect(B);
    struct Step
    {
        int32_t Sequence;
        // 1 is a new highest number, 2 one that jumps past the whole window, -1 a late number seen
        // for the first time, 0 a duplicate and -2 one too old. With 5 as the highest, -26 is 31
        // behind and passes, while -27 is 32 behind and fails. After 45 the same edge lies between
        // 14 and 13.
        int32_t Verdict;
    } Steps[] = {{5, 1}, {3, -1}, {4, -1}, {3, 0}, {5, 0}, {-27, -2}, {-26, -1}, {45, 2}, {14, -1}, {13, -2}};
    for (const Step& S : Steps)
        EXPECT_EQ(A.Association->updateReplayWindow(bdSequenceNumber(S.Sequence)), S.Verdict) << S.Sequence;
    EXPECT_TRUE(Log.Contains("New sequence number (45) much larger than last (5)."));
    // The two duplicates (3 and 5) and the two that were too old (-27 and 13).
    EXPECT_EQ(Log.Count("invalid seq num."), 4);
}

TEST_F(Association, ReplayedAndForgedDataPacketsAreDropped)
{
    A.Connect(B);
    Exchange(A, B);
    ASSERT_TRUE(B.Established());
    A.Send("first");
    const FBytes Captured = LastSent(Net, A.Address(), BD_DTLS_DATA)->Bytes;
    Exchange(A, B);
    ASSERT_EQ(B.Payloads.size(), 1u);

    // The same datagram again: a replay.
    B.Socket.Inbox.emplace_back(A.Address(), Captured);
    // A forged one: another sequence number in the counter.
    FBytes Forged = Captured;
    // Byte 4 is the low byte of the sequence number, which the MAC covers.
    Forged[4] ^= 0x01;
    B.Socket.Inbox.emplace_back(A.Address(), Forged);
    // And one with an altered ciphertext.
    FBytes Altered = Captured;
    // "first" was sent without a clear tail, so the last byte belongs to the ciphertext.
    Altered.back() ^= 0x80;
    B.Socket.Inbox.emplace_back(A.Address(), Altered);
    Log.Clear();
    B.Receive();
    EXPECT_EQ(B.Payloads.size(), 1u);
    EXPECT_EQ(Log.Count("invalid seq num."), 1);
    // The altered packet repeats a number already used, yet it is counted here and not as a
    // replay: the MAC is checked before the window, so a forged number cannot move it.
    EXPECT_EQ(Log.Count("HMAC invalid"), 2);
    // What is only replayed or forged does not keep the association alive.
    for (int I = 0; I < 31; ++I)
    {
        // 31 steps of one second pass the 30-second limit, with a replay arriving before each
        // pump. If a replay counted as a sign of life, the association would stay open.
        Clock.Advance(1.0);
        B.Socket.Inbox.emplace_back(A.Address(), Captured);
        B.Receive();
        B.Association->pump();
    }
    EXPECT_EQ(B.Association->getState(), bdDTLSAssociation::BD_DTLS_CLOSED);
    EXPECT_TRUE(Log.Contains("DTLS receive timeout. Closing."));
}

TEST_F(Association, ASilentPeerIsClosedAfter30Seconds)
{
    A.Connect(B);
    Exchange(A, B);
    ASSERT_TRUE(A.Established());
    Clock.Advance(29.9);
    A.Association->pump();
    EXPECT_TRUE(A.Established());
    // 29.9 + 0.2 puts the silence at 30.1 seconds, just past the limit.
    Clock.Advance(0.2);
    A.Association->pump();
    EXPECT_EQ(A.Association->getStatus(), BD_SOCKET_LOST);
    // Closed, it sends nothing.
    EXPECT_EQ(A.Send("late"), -1);
}

TEST_F(Association, InitsAndCookieEchoesAreSentSixTimesAtMost)
{
    // Nothing answers: the seventh init attempt closes the association.
    Net.Filter = [](FMemoryNet::FDatagram&) { return false; };
    A.Connect(B);
    for (int I = 0; I < 10 && A.Association->getStatus() != BD_SOCKET_LOST; ++I)
    {
        // Connect sent the first init and these pumps cause the other five. The loop allows more
        // turns than are needed and stops as soon as the association is lost.
        Clock.Advance(1.01);
        A.Association->pump();
    }
    EXPECT_EQ(A.Association->getStatus(), BD_SOCKET_LOST);
    // The count includes datagrams the filter dropped, since none of these arrived.
    EXPECT_EQ(Net.CountSent(A.Address(), BD_DTLS_INIT), 6);
    EXPECT_TRUE(Log.Contains("sending init: too many retries, closing"));

    // The cookie echo that is never answered stops the same way.
    FMemoryNet EchoNet;
    FSide C(EchoNet, 7001);
    FSide D(EchoNet, 7002);
    C.Connect(D);
    D.Receive();
    // Set only after D has answered the init, and it drops nothing but echoes, so C gets its
    // cookie and then waits for an ack that never comes.
    EchoNet.Filter = [&](FMemoryNet::FDatagram& Datagram) { return Datagram.Bytes[0] != BD_DTLS_COOKIE_ECHO; };
    C.Receive();
    for (int I = 0; I < 10 && C.Association->getStatus() != BD_SOCKET_LOST; ++I)
    {
        Clock.Advance(1.01);
        C.Association->pump();
    }
    EXPECT_EQ(EchoNet.CountSent(C.Address(), BD_DTLS_COOKIE_ECHO), 6);
    EXPECT_TRUE(Log.Contains("sending cookie echo: too many retries, closing"));
}

TEST_F(Association, AnUnknownSecurityIDIsAnsweredWithAnErrorThatClosesTheInitiator)
{
    FSide Stranger(Net, 5003, false);
    A.Connect(Stranger);
    Exchange(A, Stranger);
    EXPECT_FALSE(Stranger.Established());
    EXPECT_TRUE(Log.Contains("secID not in keymap."));
    // The security ID first travels in the cookie echo, so the init is still answered normally and
    // the error is the reply to the echo.
    EXPECT_EQ(Net.CountSent(Stranger.Address(), BD_DTLS_ERROR), 1);
    EXPECT_EQ(A.Association->getStatus(), BD_SOCKET_LOST);
    EXPECT_TRUE(Log.Contains("Received bad_security_id error reset from 127.0.0.1:5003. Closing the association."));
}

TEST_F(Association, ACookieAckAfterEstablishmentChangesNothing)
{
    A.Connect(B);
    Exchange(A, B);
    ASSERT_TRUE(A.Established());
    const FBytes Ack = LastSent(Net, B.Address(), BD_DTLS_COOKIE_ACK)->Bytes;
    const uint16_t PeerTag = A.Association->getPeerTag();
    A.Socket.Inbox.emplace_back(B.Address(), Ack);
    A.Receive();
    EXPECT_TRUE(A.Established());
    // A repeated ack must not replace the peer's tag, and the delivery below shows that the key
    // still fits too.
    EXPECT_EQ(A.Association->getPeerTag(), PeerTag);
    A.Send("still");
    Exchange(A, B);
    EXPECT_EQ(B.Payloads.size(), 1u);
}

TEST_F(Association, TwoSidesOpeningAtOnceBothEndUpWithTheSameKey)
{
    // Each side's echo answers the other's own offer: the side that never
    // had a cookie ack makes its key from the echo.
    A.Connect(B);
    // Both connect before either reads, so each init reaches an existing association instead of a
    // new responder.
    B.Connect(A);
    Exchange(A, B);
    ASSERT_TRUE(A.Established());
    ASSERT_TRUE(B.Established());
    EXPECT_TRUE(Log.Contains("handling cookie echo (B)"));
    A.Send("from A");
    B.Send("from B");
    Exchange(A, B);
    ASSERT_EQ(B.Payloads.size(), 1u);
    ASSERT_EQ(A.Payloads.size(), 1u);
    EXPECT_EQ(A.Payloads[0], FSide::PayloadOf("from B", ""));
    // Data went both ways, so a difference between the two keys would have shown up here.
    EXPECT_FALSE(Log.Contains("HMAC invalid"));
}

TEST_F(Association, ARestartedPeerIsTakenBackWithANewKey)
{
    A.Connect(B);
    Exchange(A, B);
    ASSERT_TRUE(B.Established());
    // A restarts: a new association (new tags) from the same address.
    A.Connect(B);
    Exchange(A, B);
    ASSERT_TRUE(A.Established());
    // B still holds its old association, so the new handshake is handled inside that one and not
    // by a fresh responder.
    EXPECT_TRUE(Log.Contains("handling cookie echo (A)"));
    A.Send("again");
    Exchange(A, B);
    ASSERT_EQ(B.Payloads.size(), 1u);
    EXPECT_EQ(B.Payloads[0], FSide::PayloadOf("again", ""));
}

TEST(SecurityKeys, TheDefaultKeyFillIsNeverStored)
{
    FLogCapture Log;
    bdSecurityKeyMap Map;
    // A default-constructed key is refused and leaves no entry; the same ID is then accepted with
    // a real key.
    EXPECT_FALSE(Map.put(bdSecurityID(IDBytes), bdSecurityKey()));
    EXPECT_FALSE(Map.contains(bdSecurityID(IDBytes)));
    EXPECT_TRUE(Map.put(bdSecurityID(IDBytes), bdSecurityKey(KeyBytes)));
}
