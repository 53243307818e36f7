/*
 * Checks the lobby service from connecting to disconnecting, mainly against the fake server on
 * loopback. Tests that need a live session call ConnectAndAuthenticate first and then wait with
 * PumpUntil, because server and lobby share the test's thread and nothing moves unless both are
 * pumped. Log lines serve as evidence where an event leaves no other trace. One test swaps in a
 * scripted socket to hold the connection half open, and the last two check user IDs and ticket
 * parsing without any server.
 */
#include "online_service/bdLobby/LobbyFixture.h"

#include "online_service/bdCore/bdCrypto.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace online_test;

namespace
{

TEST_F(LobbyTest, AuthenticatesWithTheTicketFromSettingsAndKeepsSecretsOutOfTheLog)
{
    EXPECT_EQ("127.0.0.1", Settings.Host);
    EXPECT_EQ(Server.Port(), Settings.Port);
    ASSERT_TRUE(ConnectAndAuthenticate());
    EXPECT_EQ("Night Walker", Server.Account());
    EXPECT_TRUE(Server.Problems().empty());

    // Header bit 0, ticket value, seed and lobby ticket without tags: 1,089
    // bits in 137 bytes.
    FWireBits Expected(false);
    Expected.Raw(Ticket.TicketValue, 32).Raw(Ticket.Seed, 32).RawBytes(Ticket.LobbyTicket);
    // 1 header bit + 32 + 32 + 128 ticket bytes of 8 bits = 1,089. That is 136 full bytes and one
    // bit more, hence 137.
    EXPECT_EQ(1089u, Expected.BitCount());
    EXPECT_EQ(Expected.Bytes(), Server.AuthenticationPayload());
    EXPECT_TRUE(Log.Contains("Connected to MatchMaking Service."));
    EXPECT_NE(nullptr, Lobby.getTaskManager());
    EXPECT_TRUE(Lobby.getConnection()->hasSessionKey());

    // A task afterwards goes out encrypted and the server reads it.
    bdRemoteTask* Task = Lobby.getStats()->readStatsForUser(3, 77);
    // The server records a request only after authentication and from an encrypted frame, so a
    // non-empty list shows that the session key works both ways. No answer is registered, so the
    // task gets no reply.
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return !Server.Requests().empty(); }));
    EXPECT_NE(nullptr, Task);

    for (const std::vector<uint8_t>* Secret : {&Settings.AccountKey, &Settings.ServerKey, &Ticket.SessionKey})
        for (const bool Upper : {false, true})
        {
            // Searching for the first eight digits, four bytes of the key, also finds a key that
            // was logged only in part.
            const std::string Text = Hex(Secret->data(), Secret->size(), Upper);
            EXPECT_FALSE(Log.AnyLineHolds(Text.substr(0, 8))) << "a secret reached the log";
        }
}

TEST_F(LobbyTest, WrongAccountKeyGivesNoAuthenticationInfo)
{
    FLobbySettings Wrong = Settings;
    Wrong.AccountKey = RandomBytes(24);
    // Decrypting with another key yields other bytes, and the magic gives that away. A random key
    // would pass by chance about once in 2^32 runs.
    EXPECT_TRUE(ReadTicket(Wrong, Ticket).isNull());
}

TEST_F(LobbyTest, NeverConnectedLobbyReportsNothing)
{
    EXPECT_EQ(bdConnection::BD_NOT_CONNECTED, Lobby.getStatus());
    EXPECT_EQ(nullptr, Lobby.getStats());
    EXPECT_EQ(nullptr, Lobby.getStorage());
    // One line each from getStats and getStorage. The count has to be taken before further calls
    // that might log the same text.
    EXPECT_EQ(2, Log.Count("Not connected."));
    // getMessaging returns an object even without a connection; the failure shows in the null task
    // and in getLastError.
    EXPECT_EQ(nullptr, Lobby.getMessaging().getMessages(0, 0, 100, false, false));
    EXPECT_EQ(uint32_t(BD_TASK_NO_TASK_MANAGER), Lobby.getMessaging().getLastError());
    EXPECT_FALSE(Lobby.connect(ServerAddress(), nullptr));
    EXPECT_EQ(bdConnection::BD_NOT_CONNECTED, Lobby.getStatus());
}

TEST_F(LobbyTest, ServerGoingAwayDisconnectsTheLobby)
{
    ASSERT_TRUE(ConnectAndAuthenticate());
    // The reference is taken while connected and used again after the disconnect, to show that the
    // same object then refuses new tasks.
    bdMessaging& Messaging = Lobby.getMessaging();
    EXPECT_NE(nullptr, Messaging.getMessages(0, 0, 100, false, false));
    Server.DropClient();
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Lobby.getStatus() == bdConnection::BD_DISCONNECTED; }));
    EXPECT_TRUE(Log.Contains("Disconnected from MatchMaking Service."));
    EXPECT_EQ(nullptr, Messaging.getMessages(0, 0, 100, false, false));
    EXPECT_EQ(uint32_t(BD_TASK_NO_TASK_MANAGER), Messaging.getLastError());
    EXPECT_EQ(nullptr, Lobby.getFriends());
    // A new connection needs a new lobby service.
    EXPECT_FALSE(Lobby.connect(ServerAddress(), AuthInfo));
}

TEST_F(LobbyTest, PushMessagesAreKeptUnlessDropped)
{
    ASSERT_TRUE(ConnectAndAuthenticate());
    FWireBits Message;
    Message.U32(3).U64(11).U64(500).U32(9).Bool(true).U64(1234).Str("Ghost");

    Lobby.setDropPushMessages(1);
    Server.Push(Message);
    // A dropped message leaves the count at 0, just as one that has not arrived yet, so the log
    // line is what proves the arrival.
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Log.Contains("BD_LOBBY_SERVICE_PUSH_MESSAGE"); }));
    EXPECT_EQ(0u, Lobby.getMessaging().getNumMessages());

    Lobby.setDropPushMessages(0);
    Server.Push(Message);
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Lobby.getMessaging().getNumMessages() == 1; }));
    // Index 0 holds the second push, as the first was never stored.
    const bdReference<bdLobbyMessage> Stored = Lobby.getMessaging().getMessage(0);
    ASSERT_TRUE(Stored.notNull());
    EXPECT_EQ(3u, Stored->getType());
    EXPECT_EQ(500u, Stored->getMessageID());
    // The type number alone does not show which class was built; the cast proves that type 3
    // became a bdUserMessage.
    const auto* User = dynamic_cast<const bdUserMessage*>(Stored.get());
    ASSERT_NE(nullptr, User);
    EXPECT_EQ(1234u, User->getUserID());
    EXPECT_STREQ("Ghost", User->getUserName());

    // Unknown message types are logged and dropped.
    Server.SendFrame(9, FWireBits().U8(1).Bytes(), true);
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Log.Contains("Received unknown message type: 9."); }));
    EXPECT_EQ(bdConnection::BD_CONNECTED, Lobby.getStatus());
}

TEST_F(LobbyTest, NobodyListeningEndsDisconnected)
{
    // A port that was free a moment ago: the connection is refused.
    const winsock::SOCKET Probe = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int Size = sizeof(Local);
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back. The probe never listens, and it is closed before the lobby connects.
    ASSERT_EQ(0, winsock::bind(Probe, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)));
    ASSERT_EQ(0, winsock::getsockname(Probe, reinterpret_cast<sockaddr*>(&Local), &Size));
    winsock::closesocket(Probe);

    // The result is not checked, since a refusal can show at once or only while pumping; the
    // status that follows is what counts.
    Lobby.connect(bdAddr::fromSockaddr(Local), AuthInfo);
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Lobby.getStatus() == bdConnection::BD_DISCONNECTED; }));
    EXPECT_EQ(nullptr, Lobby.getTaskManager());
    EXPECT_FALSE(Log.Contains("Connected to MatchMaking Service."));
}

TEST_F(LobbyTest, BadFrameFromTheServerClosesTheConnection)
{
    ASSERT_TRUE(ConnectAndAuthenticate());
    // An encrypted frame of 9 ciphertext bytes: no writer makes one.
    std::vector<uint8_t> Bad = {14, 0, 1, 0, 0, 0, 0};
    // The length 14 covers what follows its own two bytes: 1 flag, 4 counter and 9 ciphertext
    // bytes, 16 in all. 3DES works on blocks of 8, so 9 cannot come from whole blocks.
    Bad.resize(16, 0xAB);
    // Goes out through SendBytes, so that no frame is built around the bytes.
    Server.SendBytes(Bad);
    ASSERT_TRUE(PumpUntil(Lobby, Server, [&] { return Lobby.getStatus() == bdConnection::BD_DISCONNECTED; }));
    EXPECT_TRUE(Log.Contains("no writer produces"));
    EXPECT_TRUE(Log.Contains("Disconnected from MatchMaking Service."));
}

// A lobby whose connection runs over a scripted socket that is still
// connecting.
class FScriptedLobby final : public bdLobbyServiceImpl
{
public:
    // Null until connect has called createConnection. The connection is given the same pointer,
    // and this class does not delete it.
    FScriptedStreamSocket* Socket = nullptr;

protected:
    bdReference<bdStreamConnection> createConnection(const bdReference<bdCommonAddr>& Server) override
    {
        Socket = new FScriptedStreamSocket();
        // Would-block keeps the connection in the connecting state, which a loopback connect might
        // leave too quickly to observe.
        Socket->ConnectResult = BD_NET_WOULD_BLOCK;
        return new bdStreamConnection(Server, Socket);
    }
};

TEST_F(LobbyTest, ServicesAppearOnceConnectedAndStayTheSame)
{
    FScriptedLobby Scripted;
    ASSERT_TRUE(Scripted.connect(ServerAddress(), AuthInfo));
    // Asks the connection and not the lobby, because the lobby's getStatus also pumps and would
    // complete the connect too early.
    EXPECT_EQ(bdConnection::BD_CONNECTING, Scripted.getConnection()->getStatus());
    EXPECT_EQ(nullptr, Scripted.getStats());
    EXPECT_TRUE(Log.Contains("Not connected."));

    // A second connect is refused but its authentication info is the one sent.
    bdReference<bdAuthInfo> Other(new bdAuthInfo());
    Other->m_ticketValue = 0x0BADF00D;
    EXPECT_FALSE(Scripted.connect(ServerAddress(), Other));

    // The receive that would block means the connection is up.
    EXPECT_EQ(bdConnection::BD_CONNECTED, Scripted.getStatus());
    ASSERT_EQ(4u + 137u, Scripted.Socket->Sent.size());
    // 0x8B is 139: the 137 payload bytes plus the flag byte and the type byte. The two length
    // bytes do not count themselves, so 141 bytes are sent.
    EXPECT_EQ(std::vector<uint8_t>({0x8B, 0x00, 0x00, BD_LOBBY_AUTHENTICATION}),
              std::vector<uint8_t>(Scripted.Socket->Sent.begin(), Scripted.Socket->Sent.begin() + 4));
    FWireReader Reader(std::vector<uint8_t>(Scripted.Socket->Sent.begin() + 4, Scripted.Socket->Sent.end()));
    uint64_t TicketValue = 0;
    ASSERT_TRUE(Reader.Raw(TicketValue, 32));
    EXPECT_EQ(0x0BADF00Du, TicketValue);

    bdStats* Stats = Scripted.getStats();
    ASSERT_NE(nullptr, Stats);
    // The same pointer twice: callers may keep a service while the lobby is connected.
    EXPECT_EQ(Stats, Scripted.getStats());
    EXPECT_NE(nullptr, Scripted.getProfilesManager());
    EXPECT_NE(nullptr, Scripted.getMatchMaking());
    EXPECT_NE(nullptr, Scripted.getTeams());
}

TEST(AuthUtilityTest, UserIDsIgnoreLetterCase)
{
    const uint64_t ID = bdAuthUtility::getUserID("Night Walker");
    EXPECT_EQ(ID, bdAuthUtility::getUserID("night walker"));
    EXPECT_EQ(ID, bdAuthUtility::getUserID("NIGHT WALKER"));
    EXPECT_NE(ID, bdAuthUtility::getUserID("Night Walker2"));
    uint8_t Digest[bdHashTiger192::HashSize];
    ASSERT_TRUE(bdHashTiger192::hash("night walker", 12, Digest));
    uint64_t Expected = 0;
    // Digest[0] ends up as the lowest byte, so the ID is the first eight digest bytes read as a
    // little-endian number. The hash is taken over the lower-case name without its terminator.
    for (int I = 7; I >= 0; --I)
        Expected = Expected << 8 | Digest[I];
    EXPECT_EQ(Expected, ID);
}

TEST(AuthTicketTest, FieldsComeFromTheirOffsets)
{
    std::vector<uint8_t> Key(24);
    // The bytes run from 0xC0 to 0xD7 without repeating, so a key read from a shifted offset
    // cannot compare equal.
    for (size_t I = 0; I < Key.size(); ++I)
        Key[I] = uint8_t(0xC0 + I);
    const std::vector<uint8_t> Bytes = TicketBytes(bdAuthTicket::Magic, 0x89ABCDEF, "Walker", Key);
    bdAuthTicket Ticket;
    EXPECT_FALSE(Ticket.hasValidMagic());
    Ticket.deserialize(Bytes.data());
    EXPECT_TRUE(Ticket.hasValidMagic());
    // 0x5C and the 0x01020304 below are written by TicketBytes at offsets 4 and 9, and have to be
    // changed there as well.
    EXPECT_EQ(0x5C, Ticket.m_unusedByte);
    EXPECT_EQ(0x89ABCDEFu, Ticket.m_ticketValue);
    EXPECT_EQ(0x01020304u, Ticket.m_unused1);
    EXPECT_STREQ("Walker", Ticket.m_name);
    EXPECT_EQ(0, std::memcmp(Key.data(), Ticket.m_sessionKey, 24));
}

} // namespace
