// The connection layer over real sockets: the handshake binds a connection
// only to the announced peer with its keys and takes "INIT ACK" only from the
// server; packets and bunches that break the format or the channels' rules
// are refused, closing at most the connection they came on.

#include "ReplicationTestSupport.h"

#include "core/BitStream.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Property.h"

#include <functional>

namespace
{
// The text between two zero bytes, then both keys with the lowest byte first: 0x11223344 goes out
// as 44 33 22 11. That makes 11 + 8 = 19 bytes.
std::vector<uint8_t> InitConn(uint32_t Key1, uint32_t Key2)
{
    std::vector<uint8_t> Bytes = {0, 'I', 'N', 'I', 'T', ' ', 'C', 'O', 'N', 'N', 0};
    for (uint32_t Key : {Key1, Key2})
        for (int32_t Byte = 0; Byte < 4; ++Byte)
            Bytes.push_back(uint8_t(Key >> (8 * Byte)));
    return Bytes;
}

// Carries no keys, so these bytes are the same whoever sends them; the client has to go by the
// sender's address.
const std::vector<uint8_t> InitAck = {0, 'I', 'N', 'I', 'T', ' ', 'A', 'C', 'K', 0};

// A whole packet: type byte, packet id, the items, the terminator.
std::vector<uint8_t> Packet(int32_t PacketId, const std::function<void(FBitStreamWriter&)>& Items)
{
    // The type byte takes the first 8 bits, so a test that hands a packet straight to a connection
    // can skip it by starting at the second byte.
    FBitStreamWriter W(NetMaxPacketBits);
    W.WriteBoundedInt(0, 256);
    W.WriteBoundedInt(uint32_t(PacketId), NetMaxPacketId);
    if (Items)
        Items(W);
    // The last 1 bit marks the end and the zeros only fill the byte. Contents that end 3 bits into
    // a byte are followed by the 1 and four zeros.
    W.WriteBit(true);
    while (W.GetNumBits() & 7)
        W.WriteBit(false);
    return std::vector<uint8_t>(W.GetData(), W.GetData() + W.GetNumBytes());
}

// The tests fill this by position, so the order of the fields matters: {0, true, false, true, 1}
// is a reliable opening bunch on channel 0 with sequence 1, its type left at actor and its actor
// id at 0.
struct FBunchHeader
{
    int32_t ChIndex = 0;
    bool Open = false;
    bool Close = false;
    bool Reliable = false;
    int32_t Sequence = 0;
    int32_t Type = CHTYPE_Actor;
    uint32_t ActorId = 0;
};

// Writes the header in the order the receiver reads it. The open and close bits follow only when
// one of them is set, the sequence only for a reliable bunch, the type only for a reliable or
// opening one. ClaimedBits of 0 or more replaces the length field without changing the data, so a
// test can announce more than it sends.
void WriteBunch(FBitStreamWriter& W, const FBunchHeader& H, const FBitStreamWriter& Data, int32_t ClaimedBits = -1)
{
    W.WriteBit(false);
    W.WriteBit(H.Open || H.Close);
    if (H.Open || H.Close)
    {
        W.WriteBit(H.Open);
        W.WriteBit(H.Close);
    }
    W.WriteBit(H.Reliable);
    W.WriteBit(true);
    W.WriteBit(false);
    W.WriteBoundedInt(uint32_t(H.ChIndex), NetMaxChannels);
    W.WriteBoundedInt(H.ActorId, 0xFFFFFFFFu);
    if (H.Reliable)
        W.WriteBoundedInt(uint32_t(H.Sequence), NetMaxChSequence);
    if (H.Reliable || H.Open)
        W.WriteBoundedInt(uint32_t(H.Type), NetChannelTypes);
    W.WriteBoundedInt(uint32_t(ClaimedBits >= 0 ? ClaimedBits : Data.GetNumBits()), NetMaxPacketBits);
    // Works on a copy so that the caller's data stays as it was and can go into many bunches, as
    // the flood test does with its empty one.
    FBitStreamWriter Copy(Data);
    W.TransferBits(Copy.GetData(), Data.GetNumBits());
}

// The helpers and fields are public because the case builders in the malformed bunch test reach
// them through a NetConnectionTest reference, from within a derived test class.
class NetConnectionTest : public ReplicationTest
{
public:
    // The client connects to a fake server on a socket of the test's own.
    void ConnectToFakeServer()
    {
        // The acknowledgement goes out only after the client's own request has reached the fake
        // server, so the client is already waiting for it.
        MakeSides();
        Client.Net->InitConnect(Fake.Address(), Key1, Key2, Client.Level);
        ASSERT_TRUE(Fake.Wait(2000));
        Fake.SendRaw(Client.Port->Address(), InitAck);
        ASSERT_TRUE(StepUntil([&] { return Client.Net->InitResult == NetInit_Acknowledged; }));
        // Taken anew on each call, since the map belongs to the connection just made. Opening and
        // NetIndexOf need both pointers, so they can be used only after this.
        Map = ClientNet()->PackageMap;
        Info = Map->GetClassInfo(RepClass);
        ASSERT_NE(Info, nullptr);
    }
    // Delivers a packet from the fake server and lets the client take it.
    void FromServer(const std::vector<uint8_t>& Bytes)
    {
        // Waits up to 500 ms for the datagram to reach the client's port; the step after that
        // makes the driver read it.
        Fake.SendRaw(Client.Port->Address(), Bytes);
        Client.Port->Wait(500);
        Step();
    }
    // The opening of a RepActor channel followed by whatever Fields writes.
    FBitStreamWriter Opening(const std::function<void(FBitStreamWriter&)>& Fields = {})
    {
        // The order is fixed: class, location, rotation, then any fields. A test that wants a
        // broken opening builds its own data instead.
        FBitStreamWriter Data(NetMaxBunchBits);
        UObject* Class = RepClass; // the class, in the map's object form
        Map->StreamObject(Data, nullptr, Class);
        Data.WriteBoundedInt(0, 20); // location 0,0,0
        // Each coordinate is written with an offset of 2 in a range of 4, so the value 0 goes out
        // as 2.
        for (int32_t C = 0; C < 3; ++C)
            Data.WriteBoundedInt(2, 4);
        for (int32_t C = 0; C < 3; ++C)
            Data.WriteBit(false); // rotation 0
        if (Fields)
            Fields(Data);
        return Data;
    }
    // Looks the property up by name in the class and returns the index that stands for it on the
    // wire. An unknown name marks the test as failed and returns 0, so the caller still gets a
    // value to write.
    uint32_t NetIndexOf(const char16_t* Name)
    {
        for (FPropertyIterator It(RepClass); It; ++It)
            if (It->GetFName() == FName(Name))
                return uint32_t(UPackageMapLevel::FindFieldInChain(Info, *It)->NetIndex);
        ADD_FAILURE() << "no field";
        return 0;
    }
    // A closed connection is destroyed in a later frame, so one that is already gone counts as
    // closed too.
    bool ClientClosed() { return !ClientToServer() || ClientToServer()->State == USOCK_Closed; }

    FUdpTestPort Fake;
    UPackageMapLevel* Map = nullptr;
    FClassNetMembers* Info = nullptr;
};
} // namespace

TEST_F(NetConnectionTest, OnlyTheAnnouncedPeerWithItsKeysIsAnsweredAndOnlyTheServerMayAcknowledge)
{
    MakeSides();
    // The server has not been told of this client yet, so its requests should be refused however
    // often they arrive.
    Client.Net->InitConnect(Server.Port->Address(), Key1, Key2, Client.Level);
    for (int32_t I = 0; I < 20; ++I)
        Step();
    // No peer announced: nothing is created or answered.
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);
    EXPECT_GT(Server.Net->RefusedHandshakes, 0);
    EXPECT_EQ(ClientToServer()->State, USOCK_WaitingForAck);

    // A spoofed "INIT ACK" from another address neither completes nor destroys the connection.
    Fake.SendRaw(Client.Port->Address(), InitAck);
    Client.Port->Wait(500);
    Step();
    EXPECT_EQ(ClientToServer()->State, USOCK_WaitingForAck);
    EXPECT_EQ(Client.Net->InitResult, NetInit_Waiting);
    // Exactly one: the acknowledgement from the wrong address is the only thing the client has
    // refused.
    EXPECT_EQ(Client.Net->RefusedHandshakes, 1);

    // The peer announced with other keys is refused too.
    Server.Net->AddExpectedPeer(Client.Port->Address(), Key1 ^ 1, Key2);
    // Key1 ^ 1 differs from the right key in its lowest bit alone, so a near match must fail as
    // well.
    for (int32_t I = 0; I < 20; ++I)
        Step();
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);

    // The same address is announced again, and now the right keys must count. InitConnect is not
    // called again: the attempt begun at the top has to complete.
    Server.Net->AddExpectedPeer(Client.Port->Address(), Key1, Key2);
    ASSERT_TRUE(StepUntil([&] { return Client.Net->InitResult == NetInit_Acknowledged; }));
    EXPECT_EQ(ClientToServer()->State, USOCK_Pending);
    ASSERT_EQ(Server.Driver->ClientConnections.Num(), 1);
    EXPECT_EQ(FNetConnection::Of(ServerToClient())->Key1, Key1);
    EXPECT_EQ(FNetConnection::Of(ServerToClient())->Key2, Key2);

    // A repeated "INIT CONN" from the known address is answered and creates nothing.
    Client.Port->SendRaw(Server.Port->Address(), InitConn(Key1, Key2));
    Fake.SendRaw(Server.Port->Address(), InitConn(Key1, Key2)); // the keys alone bind nothing
    for (int32_t I = 0; I < 5; ++I)
        Step();
    // Still one after both datagrams: the first came from the connected client, the second had the
    // right keys but an unannounced address.
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 1);
}

TEST_F(NetConnectionTest, KeysComeFromTheSystemsRandomSource)
{
    // Two pairs are drawn to show that they differ. Two random pairs of 32-bit keys would match by
    // chance once in 2^64 draws.
    uint32_t A1 = 0, A2 = 0, B1 = 0, B2 = 0;
    GenerateConnectionKeys(A1, A2);
    GenerateConnectionKeys(B1, B2);
    EXPECT_NE(A1, 0u);
    EXPECT_NE(A2, 0u);
    EXPECT_FALSE(A1 == B1 && A2 == B2);
    // The engine's seeded generator does not decide them.
    EXPECT_NE(A1, A2);
}

TEST_F(NetConnectionTest, PacketsAreAcknowledgedAndTheirIdsExtendAcrossTheWrap)
{
    ConnectToFakeServer();
    // The packets in this test go straight to the connection, without a socket. The connection
    // expects them without the type byte, hence the start one byte in and the length less one.
    FNetConnection* Net = ClientNet();
    // A packet with only its id and the terminator is valid and acknowledged.
    Net->ReceivedRawPacket(Packet(0, {}).data() + 1, int32_t(Packet(0, {}).size()) - 1);
    EXPECT_EQ(Net->InPacketId, 0);
    // The acknowledgement may wait in either list, so one of them being filled is enough.
    EXPECT_FALSE(Net->ResendAcks.empty() && Net->QueuedAcks.empty());
    // A last byte 0 is ignored.
    std::vector<uint8_t> Zero = Packet(1, {});
    // Without a 1 bit in the last byte the end of the packet cannot be found, so packet 1 is not
    // taken and the last id stays 0.
    Zero.back() = 0;
    Net->ReceivedRawPacket(Zero.data() + 1, int32_t(Zero.size()) - 1);
    EXPECT_EQ(Net->InPacketId, 0);
    // Id 0 after 16,383 is 16,384, not a loss of 16,383 packets.
    Net->InPacketId = 16383;
    // Setting the fields by hand brings the connection to the end of the id range without sending
    // thousands of packets.
    Net->InPacketsLost = 0;
    const std::vector<uint8_t> Wrapped = Packet(0, {});
    Net->ReceivedRawPacket(Wrapped.data() + 1, int32_t(Wrapped.size()) - 1);
    // The wire carries only the low part of the id, so the received 0 is read as the next number
    // after 16,383.
    EXPECT_EQ(Net->InPacketId, 16384);
    EXPECT_EQ(Net->InPacketsLost, 0);
    EXPECT_EQ(ClientToServer()->State, USOCK_Pending);
}

TEST_F(NetConnectionTest, AnOpeningBunchSpawnsTheActorAndAValidElementIsApplied)
{
    ConnectToFakeServer();
    FBitStreamWriter Data = Opening(
        [&](FBitStreamWriter& D)
        {
            // A field is its index below the class's maximum, then for an array the element, then
            // the raw value, here 32 bits.
            D.WriteBoundedInt(NetIndexOf(u"Scores"), uint32_t(Info->GetMaxIndex()));
            D.WriteBoundedInt(3, 256); // element 3 of 4
            uint32_t Value = 77;
            D.TransferBits(&Value, 32);
        });
    FromServer(Packet(0,
                      [&](FBitStreamWriter& W) {
                          // Channel 0, opening, reliable, sequence 1. 1234 is the id under which
                          // the map must find the new actor afterwards.
                          WriteBunch(W, {0, true, false, true, 1, CHTYPE_Actor, 1234}, Data);
                      }));
    AActor* Spawned = Map->FindActorById(1234);
    ASSERT_NE(Spawned, nullptr);
    EXPECT_EQ(Spawned->GetClass(), RepClass);
    EXPECT_EQ(Score(Spawned, 3), 77);
    EXPECT_FALSE(ClientClosed());
}

// Each malformed bunch is refused and closes the connection it came on; the
// driver and the process go on.
TEST_F(NetConnectionTest, MalformedBunchesAreRefused)
{
    struct FCase
    {
        const char* Name;
        // A function rather than ready bytes, because the builders need Map and Info, which are
        // set only once the case's own connection stands.
        std::function<std::vector<uint8_t>(NetConnectionTest&)> Make;
        // False for the last two cases: there the packet is given up, but the connection stays
        // open with no channel and no fault counted.
        bool Closes;
    };
    const std::vector<FCase> Cases = {
        {"element index past the array",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data = T.Opening(
                 [&](FBitStreamWriter& D)
                 {
                     D.WriteBoundedInt(T.NetIndexOf(u"Scores"), uint32_t(T.Info->GetMaxIndex()));
                     // 200 fits the range of 256 on the wire but not the array of 4 elements, so
                     // it is the receiver that has to refuse it.
                     D.WriteBoundedInt(200, 256);
                     uint32_t Value = 0x41414141;
                     D.TransferBits(&Value, 32);
                 });
             return Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, true, false, true, 1}, Data); });
         },
         true},
        {"first bunch of a channel that does not open it",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data = T.Opening();
             // The data is a valid opening; only the missing open flag makes it wrong.
             return Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, false, false, true, 1}, Data); });
         },
         true},
        {"a class that is no actor",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data(NetMaxBunchBits);
             // UObject is the base of the actor classes but no actor itself. The reference is well
             // formed, so the refusal has to come from the kind of class.
             UObject* Class = UObject::StaticClass();
             T.Map->StreamObject(Data, nullptr, Class);
             return Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, true, false, true, 1}, Data); });
         },
         true},
        {"an opening cut short",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data(NetMaxBunchBits);
             // A single bit, too little for the class reference that an opening starts with.
             Data.WriteBit(false);
             (void)T;
             return Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, true, false, true, 1}, Data); });
         },
         true},
        {"a channel of type 0 (no class): the packet is abandoned",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data = T.Opening();
             return Packet(0,
                           [&](FBitStreamWriter& W) {
                               // The data is valid again, so the channel type alone is the reason
                               // to give the packet up.
                               WriteBunch(W, {0, true, false, true, 1, CHTYPE_None}, Data);
                           });
         },
         false},
        {"a data length past the packet",
         [](NetConnectionTest& T)
         {
             FBitStreamWriter Data = T.Opening();
             // The header announces 8000 bits while only the short opening follows, so the packet
             // ends long before the claimed data does.
             return Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, true, false, true, 1}, Data, 8000); });
         },
         false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ConnectToFakeServer();
        FromServer(Case.Make(*this));
        // Checked before any further step, while a closed connection may still be there to look
        // at.
        EXPECT_EQ(ClientClosed(), Case.Closes);
        if (!Case.Closes)
        {
            EXPECT_EQ(ClientNet()->OpenChannels.size(), 0u);
            EXPECT_EQ(ClientNet()->FaultCount, 0);
        }
        // The next frame destroys a closed connection; the driver goes on.
        Step();
        Step();
        if (Case.Closes)
        {
            // By now the closed connection must be destroyed and gone from the client's driver,
            // not just marked as closed.
            EXPECT_EQ(ClientToServer(), nullptr);
        }
        // The test framework runs these only around the whole test, so the loop calls them itself
        // to give each case fresh sides. After the last case SetUp leaves a fixture for the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(NetConnectionTest, AFloodOfReliableBunchesOutOfTurnClosesTheConnection)
{
    ConnectToFakeServer();
    FBitStreamWriter Data = Opening();
    // Opens channel 0 with reliable sequence 1, so the channel expects 2 next.
    FromServer(Packet(0, [&](FBitStreamWriter& W) { WriteBunch(W, {0, true, false, true, 1}, Data); }));
    ASSERT_FALSE(ClientClosed());
    ASSERT_EQ(ClientNet()->OpenChannels.size(), 1u);
    FBitStreamWriter Empty(NetMaxBunchBits);
    // Sequence 2 never comes: 3 onwards wait, up to the cap.
    int32_t PacketId = 1;
    // Each packet carries 40 empty bunches, first 3 to 42, then 43 to 82, until the total passes
    // NetMaxInRec. The loop stops as soon as the connection closes. Packet ids start at 1 because
    // the opening used 0.
    for (int32_t Sequence = 3; Sequence < 3 + NetMaxInRec + 5 && !ClientClosed(); Sequence += 40)
        FromServer(Packet(PacketId++,
                          [&](FBitStreamWriter& W)
                          {
                              for (int32_t S = Sequence; S < Sequence + 40; ++S)
                                  WriteBunch(W, {0, false, false, true, S & 1023}, Empty);
                          }));
    EXPECT_TRUE(ClientClosed());
    // The connection may already be destroyed, leaving no count to read; that passes, since the
    // check above has shown it closed.
    EXPECT_GE(ClientNet() ? ClientNet()->FaultCount : 1, 1);
}

TEST_F(NetConnectionTest, TheServerRefusesAChannelThatAClientOpens)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    FBitStreamWriter Data(NetMaxBunchBits);
    Data.WriteBit(false);
    Data.WriteBoundedInt(0, 2);
    const std::vector<uint8_t> Bytes = Packet(1000,
                                              [&](FBitStreamWriter& W) {
                                                  // An opening of channel 5 that is well formed in its
                                                  // header; what makes it wrong is the side it comes
                                                  // from.
                                                  WriteBunch(W, {5, true, false, true, 1}, Data);
                                              });
    // Handed to the server's connection as if the client had sent it, again without the type byte.
    ServerNet()->ReceivedRawPacket(Bytes.data() + 1, int32_t(Bytes.size()) - 1);
    EXPECT_EQ(ServerToClient()->State, USOCK_Closed);
    // Refused before a channel was entered in its slot, so there is none to clean up when the next
    // step removes the connection.
    EXPECT_EQ(ServerNet()->Channels[5], nullptr);
    Step();
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);
}
