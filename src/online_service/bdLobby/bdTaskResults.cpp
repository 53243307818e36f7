/*
 * Gives wire records defaults that write nothing and refuse to be read, and reads replies of at
 * most one record.
 */
#include "online_service/bdLobby/bdTaskResults.h"

void bdWireValue::serialize(bdBitBuffer&) const
{
}

bool bdWireValue::deserialize(bdBitBuffer&)
{
    return false;
}

bool bdSingleReplyValue::handleResult(uint32_t Count, bdBitBuffer& Reply)
{
    // Cleared first, so a failed read leaves no earlier count behind.
    m_numResults = 0;
    if (Count > 1)
        bdLogMessage(bdLogType::Error, "bd/err", "lobbyservice", "Only expecting 1 or 0 results.");
    if (Count == 0)
        return true;
    if (!readValue(Reply))
        return false;
    m_numResults = 1;
    return true;
}
