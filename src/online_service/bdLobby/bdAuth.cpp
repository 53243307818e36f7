/*
 * Unpacks decrypted lobby tickets, derives user ids from player names and wipes key material when
 * its holders are destroyed. deserialize does not judge the ticket; the caller must check
 * hasValidMagic before using the fields.
 */
#include "online_service/bdLobby/bdAuth.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

bdAuthInfo::~bdAuthInfo()
{
    // Unlike a plain memset before destruction, explicit_bzero is not optimised away.
    explicit_bzero(m_sessionKey, sizeof(m_sessionKey));
    explicit_bzero(m_lobbyTicket, sizeof(m_lobbyTicket));
}

bdAuthTicket::~bdAuthTicket()
{
    explicit_bzero(m_sessionKey, sizeof(m_sessionKey));
}

void bdAuthTicket::deserialize(const uint8_t Bytes[BD_AUTH_TICKET_SIZE])
{
    // Fields such as the ticket value at offset 5 are unaligned, so they are put together byte by
    // byte, lowest first: 1, 2, 0, 0 gives 513.
    const auto Load = [Bytes](uint32_t Offset, uint32_t Count)
    {
        uint64_t Value = 0;
        for (uint32_t I = 0; I < Count; ++I)
            Value |= uint64_t(Bytes[Offset + I]) << (8 * I);
        return Value;
    };
    m_magic = uint32_t(Load(0, 4));
    m_unusedByte = Bytes[4];
    m_ticketValue = uint32_t(Load(5, 4));
    m_unused1 = uint32_t(Load(9, 4));
    m_unused2 = uint32_t(Load(13, 4));
    m_unused3 = Load(17, 8);
    m_unused4 = Load(25, 8);
    std::memcpy(m_name, Bytes + 33, BD_AUTH_NAME_SIZE);
    // Ends the name even if the ticket's 64 bytes hold no zero.
    m_name[BD_AUTH_NAME_SIZE - 1] = 0;
    std::memcpy(m_sessionKey, Bytes + 97, BD_AUTH_SESSION_KEY_SIZE);
}

uint64_t bdAuthUtility::getUserID(const char* Name)
{
    std::string Lower(Name ? Name : "");
    // tolower is undefined for negative values, which a plain char above 127 may be.
    for (char& Character : Lower)
        Character = char(std::tolower(static_cast<unsigned char>(Character)));
    uint8_t Digest[bdHashTiger192::HashSize];
    if (!bdHashTiger192::hash(Lower.data(), Lower.size(), Digest))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "bdLobby/authUtility", "Hash function failed.");
        return 0;
    }
    uint64_t ID = 0;
    for (uint32_t I = 0; I < 8; ++I)
        ID |= uint64_t(Digest[I]) << (8 * I);
    return ID;
}
