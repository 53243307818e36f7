/*
 * Turns statistics calls into remote tasks and reads their replies. Arguments go on the wire in
 * the order they are passed, each in the width of its C++ type, so changing a parameter's type
 * changes the message. The caller keeps the started task and hands it to handleTask with a result
 * object once it is done; start errors and reply errors share m_lastError.
 */
#include "online_service/bdLobby/bdStats.h"

#include "online_service/bdCore/bdLog.h"

#include <cstring>

void bdStatsInfo::serialize(bdBitBuffer& Buffer) const
{
    Buffer.writeInt64(m_value);
}

bool bdStatsInfo::deserialize(bdBitBuffer& Buffer)
{
    const bool Ok = Buffer.readUInt64(m_userID) && Buffer.readInt64(m_value) && Buffer.readUInt64(m_secondID) &&
                    Buffer.readString(m_name, sizeof(m_name));
    if (!Ok)
        bdLogError("statsInfo", "Deserialization failed");
    return Ok;
}

uint32_t bdStatsInfo::getName(char* Destination, uint32_t Size) const
{
    // The search is bounded by the array, so it ends even without a zero. With Size 5, a
    // 9-character name gives 4 characters and a zero, and the answer is 9.
    const uint32_t Length = uint32_t(strnlen(m_name, sizeof(m_name)));
    if (Destination && Size > 0)
    {
        const uint32_t Copy = Length < Size - 1 ? Length : Size - 1;
        std::memcpy(Destination, m_name, Copy);
        Destination[Copy] = 0;
    }
    return Length;
}

bool bdResultUInt32::handleResult(uint32_t, bdBitBuffer& Reply)
{
    return Reply.readUInt32(m_value);
}

bdRemoteTask* bdStats::writeStats(uint8_t RequestByte, uint8_t SecondByte, int32_t Board, uint64_t UserID,
                                  const bdStatsInfo* Row)
{
    return startTaskWith(BD_STATS_SERVICE, 1, RequestByte, SecondByte, Board, UserID, bdRecordArgument{Row});
}

bdRemoteTask* bdStats::readStatsForUser(int32_t Board, uint64_t UserID)
{
    // The cast picks the UChar8 overload; a plain 0 is an int and would go out as an Int32.
    return startTaskWith(BD_STATS_SERVICE, 3, uint8_t(0), Board, UserID);
}

bdRemoteTask* bdStats::readStatsForUsers(int32_t Board, const uint64_t* UserIDs, uint32_t Count)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(0);
    Arguments->writeInt32(Board);
    // Must come before the count is written, so that a null list sends 0 and no ids follow.
    if (!UserIDs)
        Count = 0;
    Arguments->writeUInt32(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
        Arguments->writeUInt64(UserIDs[Index]);
    return startTask(BD_STATS_SERVICE, 4, Arguments);
}

bdRemoteTask* bdStats::readStatsRange(int32_t Board, uint64_t FirstID, uint64_t SecondID, uint32_t Amount)
{
    // The cast selects the Int64 overload and keeps the amount unsigned: 4294967295 stays that
    // number and does not become -1.
    return startTaskWith(BD_STATS_SERVICE, 5, uint8_t(0), Board, FirstID, SecondID, int64_t(uint64_t(Amount)));
}

bool bdStats::handleTask(bdRemoteTask* Task, bdReplyValue* Result)
{
    return bdRemoteTaskManager::readTaskResults(
        Task, m_lastError, Result,
        [](uint8_t OperationID)
        {
            switch (OperationID)
            {
            case 3:
            case 4:
            case 5:
            case 6: return bdReplyShape::Counted;
            case 8: return bdReplyShape::Single;
            case 1:
            case 2:
            case 7:
            case 9: return bdReplyShape::None;
            default:
                bdLogWarn("warn", "returned operations opID doesn't match existing opIDs");
                return bdReplyShape::None;
            }
        });
}
