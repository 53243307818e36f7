/*
 * Reads user records from a reply's bit buffer, field by field in wire order; each && chain stops
 * at the first failed read, so a false return can leave the record partly overwritten.
 */
#include "online_service/bdLobby/bdUserRecords.h"

bool bdUserRecord::deserialize(bdBitBuffer& Buffer)
{
    return Buffer.readUInt64(m_userID) && Buffer.readString(m_name, sizeof(m_name));
}

bool bdUserFlagRecord::deserialize(bdBitBuffer& Buffer)
{
    return Buffer.readUInt64(m_userID) && Buffer.readString(m_name, sizeof(m_name)) && Buffer.readBool(m_flag);
}

// Both ids come before both names, so a pair cannot be read as two bdUserRecord in a row.
bool bdUserPairRecord::deserialize(bdBitBuffer& Buffer)
{
    return Buffer.readUInt64(m_firstID) && Buffer.readUInt64(m_secondID) &&
           Buffer.readString(m_firstName, sizeof(m_firstName)) && Buffer.readString(m_secondName, sizeof(m_secondName));
}

bool bdUserByteRecord::deserialize(bdBitBuffer& Buffer)
{
    return Buffer.readUInt64(m_id) && Buffer.readString(m_name, sizeof(m_name)) && Buffer.readUChar8(m_value);
}

bool bdUserFlagByteRecord::deserialize(bdBitBuffer& Buffer)
{
    return Buffer.readUInt64(m_id) && Buffer.readString(m_name, sizeof(m_name)) && Buffer.readBool(m_flag) &&
           Buffer.readUChar8(m_value);
}
