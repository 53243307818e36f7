#pragma once
// What the lobby connection is authenticated with. The online layer's
// authentication client obtains an encrypted 128-byte ticket, decrypts it
// (Triple DES, the initial vector derived from the ticket seed), checks its
// magic and fills a bdAuthInfo; the lobby service then sends the ticket
// value, the seed and the lobby ticket, and encrypts all later frames with
// the ticket's session key. None of these values is ever logged.
//
// Decrypted ticket, 128 bytes, little-endian:
//   0 magic (32 bits), 4 unused byte, 5 ticket value (32 bits), 9 and 13
//   unused (32 bits each), 17 and 25 unused (64 bits each), 33 name (64
//   bytes, zero-terminated), 97 session key (24 bytes), 121 seven unread bytes.

#include "online_service/bdCore/bdReference.h"

#include <cstdint>

inline constexpr uint32_t BD_AUTH_TICKET_SIZE = 128;
inline constexpr uint32_t BD_AUTH_SESSION_KEY_SIZE = 24;
inline constexpr uint32_t BD_AUTH_NAME_SIZE = 64;

class bdAuthInfo : public bdReferencable
{
public:
    bdAuthInfo() = default;
    // The session key and the ticket do not outlive the object in memory.
    ~bdAuthInfo() override;

    uint32_t m_ticketValue = 0;
    uint32_t m_ticketSeed = 0;
    uint8_t m_lobbyTicket[BD_AUTH_TICKET_SIZE] = {};
    uint8_t m_sessionKey[BD_AUTH_SESSION_KEY_SIZE] = {};
};

class bdAuthTicket
{
public:
    // The first word of every genuine ticket: a ticket that does not start
    // with it was not decrypted with the right key.
    static constexpr uint32_t Magic = 0x4B7A91E3u;

    bdAuthTicket() = default;
    ~bdAuthTicket();
    bdAuthTicket(const bdAuthTicket&) = delete;
    bdAuthTicket& operator=(const bdAuthTicket&) = delete;

    // Reads the fields from the 128 decrypted bytes.
    void deserialize(const uint8_t Bytes[BD_AUTH_TICKET_SIZE]);
    bool hasValidMagic() const { return m_magic == Magic; }

    uint32_t m_magic = 0;
    uint8_t m_unusedByte = 0;
    uint32_t m_ticketValue = 0;
    uint32_t m_unused1 = 0;
    uint32_t m_unused2 = 0;
    uint64_t m_unused3 = 0;
    uint64_t m_unused4 = 0;
    char m_name[BD_AUTH_NAME_SIZE] = {};
    uint8_t m_sessionKey[BD_AUTH_SESSION_KEY_SIZE] = {};
};

class bdAuthUtility
{
public:
    // The user id of a player name: the first 8 bytes (little-endian) of
    // the Tiger-192 digest of the lower-cased name; 0 when hashing fails.
    static uint64_t getUserID(const char* Name);
};
