/*
 * Reads lobby messages field by field from a bit buffer, each class first letting its base read
 * its part. A false result can leave earlier fields already filled, so a failed message should be
 * dropped.
 */
#include "online_service/bdLobby/bdLobbyMessages.h"

#include "online_service/bdCore/bdMemory.h"
#include "online_service/bdLobby/bdTaskResults.h"

bool bdReadLobbyMessageID(bdBitBuffer& Buffer, uint8_t (&ID)[BD_LOBBY_MESSAGE_ID_SIZE], uint32_t& Length)
{
    // Goes in as the room available and comes back as the length read; the caller's Length changes
    // only on success.
    uint32_t Read = sizeof(ID);
    if (!Buffer.readBlob(ID, Read))
        return false;
    Length = Read;
    return true;
}

bool bdReadLobbyMessageBuffer(bdBitBuffer& Buffer, bdReference<bdByteBuffer>& Out)
{
    Out.release();
    uint8_t Bytes[BD_LOBBY_MESSAGE_MAX_BUFFER];
    uint32_t Length = sizeof(Bytes);
    if (!Buffer.readBlob(Bytes, Length))
        return false;
    // An empty Blob succeeds too and leaves Out null, so callers must test it.
    if (Length)
    {
        Out = new bdByteBuffer(Length);
        Out->write(Bytes, Length);
    }
    return true;
}

bool bdLobbyMessageData::read(bdBitBuffer& Buffer)
{
    clear();
    if (!Buffer.readUInt16(m_announced))
        return false;
    if (m_announced == 0)
        return true;
    // The bytes are in this message: no more room than it has left.
    const uint32_t Unread = bdUnreadBytes(Buffer);
    // Limits the allocation to what can arrive: 500 announced with 20 bytes unread allocates 20.
    uint32_t Room = m_announced < Unread ? m_announced : Unread;
    if (Room)
        m_data = static_cast<uint8_t*>(bdAllocate(Room));
    // Without a block, the room offered to readBlob must be 0.
    if (!m_data)
        Room = 0;
    uint32_t Length = Room;
    if (!Buffer.readBlob(m_data, Length))
        return false;
    m_size = Length;
    return true;
}

void bdLobbyMessageData::clear()
{
    bdDeallocate(m_data);
    m_data = nullptr;
    m_size = 0;
    m_announced = 0;
}

bool bdLobbyMessage::deserialize(bdBitBuffer& Buffer)
{
    // The order of these reads is the wire order, and && stops at the first failure.
    return Buffer.readUInt64(m_firstID) && Buffer.readUInt64(m_messageID) && Buffer.readUInt32(m_value) &&
           Buffer.readBool(m_flag);
}

bool bdUserMessage::deserialize(bdBitBuffer& Buffer)
{
    return bdLobbyMessage::deserialize(Buffer) && Buffer.readUInt64(m_userID) &&
           Buffer.readString(m_userName, sizeof(m_userName));
}
