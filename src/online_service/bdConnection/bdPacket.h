#pragma once
// bdPacket: one datagram of a unicast connection.
//
//   offset  size   field
//   0       2      N: the length of the chunk section from offset 2
//                  (4 + the bytes of all chunk records)
//   2       4      verification tag: the receiver's tag
//   6       N - 4  chunk records: an encoded integer (the bytes the chunk
//                  owns in the trailing section) and the chunk body
//   N + 2   rest   trailing section: the unencrypted data of the data
//                  chunks, in the order of their records
//
// The first N + 2 bytes are what the secure association encrypts; the
// trailing section travels clear but authenticated.
//
// Encoded integers (0 to 32767): below 128 one byte; otherwise 0x80 | the
// high byte, then the low byte.

#include "online_service/bdConnection/bdChunk.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>

class bdPacket
{
public:
    static constexpr uint32_t HeaderSize = 6;
    static constexpr uint32_t MaxRecords = 100;
    static constexpr uint32_t TrailingCapacity = 15360;

    // An empty packet for sending, to be written into DatagramSize bytes.
    bdPacket(uint32_t VerificationTag, uint32_t DatagramSize);
    // An empty packet for reading; Secret checks the cookies it carries.
    explicit bdPacket(const bdCookieSecret* Secret = nullptr);

    // Appends the chunk when its estimate fits (the packet keeps a reference).
    bool addChunk(const bdReference<bdChunk>& Chunk);
    // Takes the first chunk out; false when none is left.
    bool getNextChunk(bdReference<bdChunk>& Chunk);
    bool isEmpty() const { return m_next >= m_chunks.getSize(); }
    uint32_t getVerificationTag() const { return m_verificationTag; }
    // Moves every chunk not yet taken to Out (in order) and empties this packet.
    void takeChunks(bdArray<bdReference<bdChunk>>& Out);

    // Writes the packet (consuming its chunks); its length, 0 on failure.
    // Size must be the size given at construction.
    uint32_t serialize(uint8_t* Buffer, uint32_t Size);
    bool deserialize(const uint8_t* Data, uint32_t Length);

    static bool appendEncodedInt(uint8_t* Buffer, uint32_t Room, uint32_t Value, uint32_t& Written);
    // Reads an encoded integer within Length bytes; false when it does not fit.
    static bool readEncodedInt(const uint8_t* Buffer, uint32_t Length, uint32_t& Value, uint32_t& Used);

private:
    uint32_t m_verificationTag = 0;
    uint32_t m_datagramSize = 0;
    uint32_t m_capacity = 0;
    uint32_t m_usedBytes = HeaderSize;
    bdArray<bdReference<bdChunk>> m_chunks;
    uint32_t m_next = 0;
    const bdCookieSecret* m_secret = nullptr;
};
