/*
 * Produces the settings and tickets of a test and runs the server side of the session. IssueTicket
 * encrypts one plain ticket under two keys; ReadTicket opens the client's copy, and Authenticate
 * opens the server's copy when the client presents it. On the server, Pump accepts a client,
 * gathers its bytes in Inbox, cuts them into frames and hands each to Take, which authenticates or
 * records and answers a request. The session key found by Authenticate then serves for frames in
 * both directions, so authentication has to come before any encrypted traffic.
 */
#include "online_service/bdLobby/LobbyTestSupport.h"

#include "core/SettingsStore.h"
#include "core/String.h"
#include "online_service/bdConnection/bdStreamConnection.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdCryptoUtils.h"

#include <poll.h>

#include <cstring>

namespace online_test
{

namespace
{
// Turns each byte into one UTF-16 unit, which is right for ASCII text only.
std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// Gives an empty string for null and keeps the low byte of each unit, so it reverses Wide for
// ASCII.
std::string Narrow(const char16_t* Text)
{
    std::string Out;
    for (; Text && *Text; ++Text)
        Out += char(*Text);
    return Out;
}

// Reads two digits per byte: "0aF" gives the single byte 0x0A, as an odd last digit is ignored. A
// pair such as "zz" makes std::stoul throw.
std::vector<uint8_t> FromHex(const std::string& Text)
{
    std::vector<uint8_t> Out;
    for (size_t I = 0; I + 1 < Text.size(); I += 2)
        Out.push_back(uint8_t(std::stoul(Text.substr(I, 2), nullptr, 16)));
    return Out;
}

// Writes the low byte first and one byte at a time, as the ticket has numbers at odd offsets:
// 0x89ABCDEF at 5 becomes EF CD AB 89 in bytes 5 to 8. The vector must already be long enough.
void Put32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Bytes[Offset + I] = uint8_t(Value >> (8 * I));
}

uint32_t Get32(const std::vector<uint8_t>& Bytes, size_t Offset)
{
    // Each byte is widened before the shift; a byte of 0x80 or more shifted by 24 as an int would
    // reach the sign bit.
    return uint32_t(Bytes[Offset]) | uint32_t(Bytes[Offset + 1]) << 8 | uint32_t(Bytes[Offset + 2]) << 16 |
           uint32_t(Bytes[Offset + 3]) << 24;
}

// The initial vector comes from the seed, so both directions need the same seed as well as the
// same key. The key must have 24 bytes and the input whole blocks of 8; the output is as long as
// the input.
std::vector<uint8_t> Crypt(bool Encrypt, const std::vector<uint8_t>& Key, uint32_t Seed, const std::vector<uint8_t>& In)
{
    uint8_t Vector[bdCryptoUtils::InitialVectorSize];
    bdCryptoUtils::calculateInitialVector(Seed, Vector);
    std::vector<uint8_t> Out(In.size());
    if (Encrypt)
        bdCypher3Des::encrypt(Key.data(), Vector, In.data(), Out.data(), In.size());
    else
        bdCypher3Des::decrypt(Key.data(), Vector, In.data(), Out.data(), In.size());
    return Out;
}
} // namespace

FLobbySettings WriteAndReadLobbySettings(FIniSettingsStore& Store, uint16_t Port, const std::string& Account)
{
    const std::vector<uint8_t> AccountKey = RandomBytes(24);
    const std::vector<uint8_t> ServerKey = RandomBytes(24);
    const std::string Text = "[LobbyService]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(Port) +
                             "\r\nAccount=" + Account + "\r\nAccountKey=" + Hex(AccountKey.data(), 24) +
                             "\r\nServerKey=" + Hex(ServerKey.data(), 24) + "\r\n";
    Store.ParseFileText(u"Online", true, FString(Wide(Text).c_str()));

    FLobbySettings Settings;
    Settings.Host = Narrow(Store.ReadText(u"LobbyService", u"Host", u"Online"));
    // Read as 32 bits and then narrowed, because ports above 32,767 would not fit a signed 16-bit
    // number. It stays 0 if the store leaves it untouched.
    int32_t ReadPort = 0;
    Store.ReadInt(u"LobbyService", u"Port", ReadPort, u"Online");
    Settings.Port = uint16_t(ReadPort);
    Settings.Account = Narrow(Store.ReadText(u"LobbyService", u"Account", u"Online"));
    Settings.AccountKey = FromHex(Narrow(Store.ReadText(u"LobbyService", u"AccountKey", u"Online")));
    Settings.ServerKey = FromHex(Narrow(Store.ReadText(u"LobbyService", u"ServerKey", u"Online")));
    return Settings;
}

std::vector<uint8_t> TicketBytes(uint32_t Magic, uint32_t TicketValue, const std::string& Name,
                                 const std::vector<uint8_t>& SessionKey)
{
    // Bytes that are not written below stay zero, which also ends the name.
    std::vector<uint8_t> Bytes(BD_AUTH_TICKET_SIZE, 0);
    Put32(Bytes, 0, Magic);
    Bytes[4] = 0x5C;
    Put32(Bytes, 5, TicketValue);
    Put32(Bytes, 9, 0x01020304);
    // Copies one byte less than the field holds, so that even an overlong name keeps its
    // terminating zero.
    std::memcpy(&Bytes[33], Name.data(), std::min<size_t>(Name.size(), BD_AUTH_NAME_SIZE - 1));
    std::memcpy(&Bytes[97], SessionKey.data(), BD_AUTH_SESSION_KEY_SIZE);
    return Bytes;
}

FIssuedTicket IssueTicket(const FLobbySettings& Settings)
{
    FIssuedTicket Ticket;
    bdRandom::fill(&Ticket.Seed, sizeof(Ticket.Seed));
    bdRandom::fill(&Ticket.TicketValue, sizeof(Ticket.TicketValue));
    Ticket.SessionKey = RandomBytes(BD_AUTH_SESSION_KEY_SIZE);
    const std::vector<uint8_t> Plain =
        TicketBytes(bdAuthTicket::Magic, Ticket.TicketValue, Settings.Account, Ticket.SessionKey);
    // Both copies hold the same plain ticket and use the same seed; only the key differs. That is
    // how client and server come to the same session key without sending it in the clear.
    Ticket.AuthTicket = Crypt(true, Settings.AccountKey, Ticket.Seed, Plain);
    Ticket.LobbyTicket = Crypt(true, Settings.ServerKey, Ticket.Seed, Plain);
    return Ticket;
}

bdReference<bdAuthInfo> ReadTicket(const FLobbySettings& Settings, const FIssuedTicket& Ticket)
{
    uint8_t Vector[bdCryptoUtils::InitialVectorSize];
    if (!bdCryptoUtils::calculateInitialVector(Ticket.Seed, Vector))
        return nullptr;
    uint8_t Plain[BD_AUTH_TICKET_SIZE];
    if (!bdCryptoUtils::decrypt(Settings.AccountKey.data(), Vector, Ticket.AuthTicket.data(), Plain,
                                BD_AUTH_TICKET_SIZE))
        return nullptr;
    bdAuthTicket Parsed;
    Parsed.deserialize(Plain);
    // The only check on the content: decryption with a wrong key still yields bytes, but not the
    // magic.
    if (!Parsed.hasValidMagic())
        return nullptr;
    bdReference<bdAuthInfo> Info(new bdAuthInfo());
    Info->m_ticketValue = Parsed.m_ticketValue;
    // The seed is not part of the encrypted ticket, so it is taken from the issued one. The server
    // needs it to rebuild the initial vector.
    Info->m_ticketSeed = Ticket.Seed;
    std::memcpy(Info->m_lobbyTicket, Ticket.LobbyTicket.data(), BD_AUTH_TICKET_SIZE);
    std::memcpy(Info->m_sessionKey, Parsed.m_sessionKey, BD_AUTH_SESSION_KEY_SIZE);
    return Info;
}

FFakeLobbyServer::FFakeLobbyServer()
{
    Listener = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned long NonBlocking = 1;
    int Size = sizeof(Local);
    // The steps run in this order and stop at the first failure, which is noted in Trouble instead
    // of thrown. getsockname comes last and replaces port 0 in Local with the port the system
    // chose.
    if (Listener == winsock::INVALID_SOCKET ||
        winsock::bind(Listener, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0 ||
        winsock::listen(Listener, 4) != 0 || winsock::ioctlsocket(Listener, winsock::FIONBIO, &NonBlocking) != 0 ||
        winsock::getsockname(Listener, reinterpret_cast<sockaddr*>(&Local), &Size) != 0)
        Trouble.push_back("cannot listen");
    ListenPort = ntohs(Local.sin_port);
}

FFakeLobbyServer::~FFakeLobbyServer()
{
    DropClient();
    if (Listener != winsock::INVALID_SOCKET)
        winsock::closesocket(Listener);
}

// Can be called without a client. Inbox is emptied so that half a frame cannot run into the next
// client's bytes. IsAuthenticated keeps its value until Pump accepts another client.
void FFakeLobbyServer::DropClient()
{
    if (Client != winsock::INVALID_SOCKET)
        winsock::closesocket(Client);
    Client = winsock::INVALID_SOCKET;
    Inbox.clear();
}

void FFakeLobbyServer::Wait(int Milliseconds)
{
    // The second entry is counted only while there is a client. The result is ignored, as
    // PumpUntil pumps again after a timeout just as after an event.
    pollfd Watch[2] = {{Listener, POLLIN, 0}, {Client, POLLIN, 0}};
    ::poll(Watch, Client != winsock::INVALID_SOCKET ? 2 : 1, Milliseconds);
}

void FFakeLobbyServer::Pump()
{
    // Serves one client at a time; another connection waits in the listen queue until this one is
    // dropped.
    if (Client == winsock::INVALID_SOCKET)
    {
        Client = winsock::accept(Listener, nullptr, nullptr);
        if (Client == winsock::INVALID_SOCKET)
            return;
        IsAuthenticated = false;
        SendCounter = 0;
    }
    uint8_t Chunk[4096];
    for (;;)
    {
        const int Got = winsock::recv(Client, Chunk, sizeof(Chunk), 0);
        // Zero means that the peer has closed. Dropping the client also discards bytes read
        // earlier in this call that were not yet handled.
        if (Got == 0)
        {
            DropClient();
            return;
        }
        // Nothing more to read for now, which needs a non-blocking client socket; a blocking one
        // would stall the test's only thread here.
        if (Got < 0)
            break;
        Inbox.insert(Inbox.end(), Chunk, Chunk + Got);
    }
    FFrame Frame;
    // Both conditions are evaluated anew for each frame: Take may drop the client, and it may set
    // the session key, which an encrypted frame right behind the authentication in the same Inbox
    // needs.
    while (Client != winsock::INVALID_SOCKET &&
           TakeFrame(Inbox, SessionKey.empty() ? nullptr : SessionKey.data(), Frame))
        Take(Frame);
}

void FFakeLobbyServer::Take(const FFrame& Frame)
{
    if (!Frame.Encrypted)
    {
        // A second authentication on the same connection is noted as a problem, but the connection
        // stays open.
        if (Frame.Type == BD_LOBBY_AUTHENTICATION && !IsAuthenticated)
            Authenticate(Frame);
        else
            Trouble.push_back("plain frame of type " + std::to_string(Frame.Type));
        return;
    }
    if (!IsAuthenticated)
    {
        Trouble.push_back("encrypted frame before authentication");
        DropClient();
        return;
    }
    FRequest Request;
    Request.Service = Frame.Type;
    Request.Payload = Frame.Payload;
    FWireReader Reader(Frame.Payload);
    // Task requests carry a set header bit, unlike the authentication message, where it must be
    // clear. The three bytes after it are read in the order RequestBytes writes them.
    if (Frame.Payload.empty() || (Frame.Payload[0] & 1) == 0 || !Reader.U8(Request.Slot) ||
        !Reader.U8(Request.TransactionNumber) || !Reader.U8(Request.TaskID))
    {
        Trouble.push_back("malformed task request");
        return;
    }
    // Recorded before the answer is looked up, so tests also see requests that get no reply and
    // whose tasks stay pending.
    Received.push_back(Request);
    const auto Found = Answers.find({Request.Service, Request.TaskID});
    if (Found == Answers.end())
        return;
    FWireBits Reply;
    // Repeats the request's slot and transaction number in front of the stored body, so one stored
    // answer serves any number of requests.
    Reply.U8(Request.Slot).U8(Request.TransactionNumber).Append(Found->second);
    SendFrame(BD_LOBBY_SERVICE_TASK_REPLY, Reply.Bytes(), true);
}

void FFakeLobbyServer::Authenticate(const FFrame& Frame)
{
    // Kept before any check, so a test can also inspect a message that was refused.
    AuthPayload = Frame.Payload;
    FWireReader Reader(Frame.Payload);
    uint64_t TicketValue = 0;
    uint64_t Seed = 0;
    std::vector<uint8_t> LobbyTicket(BD_AUTH_TICKET_SIZE);
    bool Ok =
        !Frame.Payload.empty() && (Frame.Payload[0] & 1) == 0 && Reader.Raw(TicketValue, 32) && Reader.Raw(Seed, 32);
    for (uint8_t& Byte : LobbyTicket)
    {
        uint64_t Value = 0;
        // The header bit shifts the ticket off byte boundaries, so it is read 8 bits at a time and
        // not copied. After a failed read the remaining bytes become 0 and Ok stays false.
        Ok = Ok && Reader.Raw(Value, 8);
        Byte = uint8_t(Value);
    }
    if (!Ok || ServerKey.size() != 24)
    {
        Trouble.push_back("malformed authentication");
        DropClient();
        return;
    }
    const std::vector<uint8_t> Plain = Crypt(false, ServerKey, uint32_t(Seed), LobbyTicket);
    // The magic shows that the ticket was encrypted with the server's key; the ticket value ties
    // it to the number sent in the clear beside it.
    if (Get32(Plain, 0) != bdAuthTicket::Magic || Get32(Plain, 5) != uint32_t(TicketValue))
    {
        Trouble.push_back("ticket refused");
        DropClient();
        return;
    }
    AccountName = std::string(reinterpret_cast<const char*>(&Plain[33]));
    SessionKey.assign(Plain.begin() + 97, Plain.begin() + 97 + BD_AUTH_SESSION_KEY_SIZE);
    IsAuthenticated = true;
}

void FFakeLobbyServer::SendBytes(const std::vector<uint8_t>& Bytes)
{
    if (Client != winsock::INVALID_SOCKET &&
        winsock::send(Client, Bytes.data(), int(Bytes.size()), 0) != int(Bytes.size()))
        Trouble.push_back("short send");
}

void FFakeLobbyServer::SendFrame(uint8_t Type, const std::vector<uint8_t>& Payload, bool Encrypted)
{
    FFrame Frame;
    Frame.Encrypted = Encrypted;
    Frame.Type = Type;
    Frame.Payload = Payload;
    // Encrypted frames are numbered 0, 1, 2 and so on per connection; plain frames carry 0 and do
    // not use up a number.
    Frame.Counter = Encrypted ? SendCounter++ : 0;
    SendBytes(BuildFrame(Frame, SessionKey.empty() ? nullptr : SessionKey.data()));
}

void FFakeLobbyServer::Push(const FWireBits& LobbyMessage)
{
    SendFrame(BD_LOBBY_SERVICE_PUSH_MESSAGE, LobbyMessage.Bytes(), true);
}

std::vector<uint8_t> RequestBytes(uint8_t Slot, uint8_t TransactionNumber, uint8_t TaskID, const FWireBits& Arguments)
{
    FWireBits Request;
    // The 32 zero bits at the end are the filler that FRequest::Payload still includes, so the two
    // can be compared byte for byte.
    Request.U8(Slot).U8(TransactionNumber).U8(TaskID).Append(Arguments).Raw(0, 32);
    return Request.Bytes();
}

} // namespace online_test
