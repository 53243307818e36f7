#pragma once
// The lobby's test bench: the settings a test runs with (server, port,
// account and keys, fresh random keys every run, read back through the
// settings store as the online layer reads them), a stand-in for the
// authentication service that issues tickets, what the authentication
// client makes of them, and a fake lobby server on 127.0.0.1.
//
// The fake server speaks the lobby's wire format: it takes the plain
// authentication message, learns the session key from the lobby ticket
// (encrypted with its own key), and answers the remote tasks it was told
// to answer. It runs on the test's thread: the test pumps it.

#include "online_service/OnlineTestSupport.h"
#include "online_service/bdLobby/bdAuth.h"
#include "online_service/bdLobby/bdLobbyServiceImpl.h"
#include "platform/winsock/Winsock.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class FIniSettingsStore;

namespace online_test
{

struct FLobbySettings
{
    std::string Host;
    uint16_t Port = 0;
    std::string Account;
    // The account's key, which its authentication ticket is encrypted with.
    std::vector<uint8_t> AccountKey;
    // The lobby server's key, which lobby tickets are encrypted with.
    std::vector<uint8_t> ServerKey;
};

// Writes the lobby's section (fresh keys) into the store's "Online" file,
// then reads it back.
FLobbySettings WriteAndReadLobbySettings(FIniSettingsStore& Store, uint16_t Port, const std::string& Account);

struct FIssuedTicket
{
    uint32_t Seed = 0;
    uint32_t TicketValue = 0;
    std::vector<uint8_t> SessionKey;
    // For the client, under the account key.
    std::vector<uint8_t> AuthTicket;
    // For the lobby server, under its key; the client passes it on as it is.
    std::vector<uint8_t> LobbyTicket;
};

// The decrypted ticket layout (magic, ticket value, name, session key).
std::vector<uint8_t> TicketBytes(uint32_t Magic, uint32_t TicketValue, const std::string& Name,
                                 const std::vector<uint8_t>& SessionKey);
FIssuedTicket IssueTicket(const FLobbySettings& Settings);
// What the authentication client does: decrypts its ticket, checks the
// magic and fills the information the lobby connects with (null when the
// ticket does not decrypt to a genuine one).
bdReference<bdAuthInfo> ReadTicket(const FLobbySettings& Settings, const FIssuedTicket& Ticket);

class FFakeLobbyServer
{
public:
    struct FRequest
    {
        uint8_t Service = 0;
        uint8_t Slot = 0;
        uint8_t TransactionNumber = 0;
        uint8_t TaskID = 0;
        // Decrypted, filler included.
        std::vector<uint8_t> Payload;
    };

    FFakeLobbyServer();
    ~FFakeLobbyServer();
    FFakeLobbyServer(const FFakeLobbyServer&) = delete;
    FFakeLobbyServer& operator=(const FFakeLobbyServer&) = delete;

    uint16_t Port() const { return ListenPort; }
    void SetServerKey(const std::vector<uint8_t>& Key) { ServerKey = Key; }

    // Accepts the client, reads what it sent and answers it.
    void Pump();
    // Waits up to Milliseconds for the client or a new connection to be readable.
    void Wait(int Milliseconds);

    // Answers every task (Service, TaskID) with this reply body: the error
    // code and what follows it.
    void Answer(uint8_t Service, uint8_t TaskID, const FWireBits& Body) { Answers[{Service, TaskID}] = Body; }
    // A pushed lobby message (encrypted frame of type 2).
    void Push(const FWireBits& LobbyMessage);
    void SendFrame(uint8_t Type, const std::vector<uint8_t>& Payload, bool Encrypted);
    void SendBytes(const std::vector<uint8_t>& Bytes);
    void DropClient();

    bool Authenticated() const { return IsAuthenticated; }
    const std::string& Account() const { return AccountName; }
    bool HasClient() const { return Client != winsock::INVALID_SOCKET; }
    // The plain authentication payload as it arrived.
    const std::vector<uint8_t>& AuthenticationPayload() const { return AuthPayload; }
    const std::vector<FRequest>& Requests() const { return Received; }
    // What the server could not take.
    const std::vector<std::string>& Problems() const { return Trouble; }

private:
    void Take(const FFrame& Frame);
    void Authenticate(const FFrame& Frame);

    winsock::SOCKET Listener = winsock::INVALID_SOCKET;
    winsock::SOCKET Client = winsock::INVALID_SOCKET;
    uint16_t ListenPort = 0;
    std::vector<uint8_t> ServerKey;
    std::vector<uint8_t> SessionKey;
    std::vector<uint8_t> Inbox;
    uint32_t SendCounter = 0;
    bool IsAuthenticated = false;
    std::string AccountName;
    std::vector<uint8_t> AuthPayload;
    std::map<std::pair<uint8_t, uint8_t>, FWireBits> Answers;
    std::vector<FRequest> Received;
    std::vector<std::string> Trouble;
};

// Runs the server and the lobby's pump by turns until Done holds (at most
// a few hundred turns, a few milliseconds apart).
template <class F>
bool PumpUntil(bdLobbyServiceImpl& Lobby, FFakeLobbyServer& Server, F&& Done)
{
    for (int Turn = 0; Turn < 400; ++Turn)
    {
        Server.Pump();
        Lobby.getStatus();
        Server.Pump();
        if (Done())
            return true;
        Server.Wait(5);
    }
    return false;
}

// The expected payload of a task request.
std::vector<uint8_t> RequestBytes(uint8_t Slot, uint8_t TransactionNumber, uint8_t TaskID, const FWireBits& Arguments);

} // namespace online_test
