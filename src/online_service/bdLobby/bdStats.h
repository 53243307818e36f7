#pragma once
// The statistics service (service 4) writes a user's values to the server's
// boards (leaderboards) and reads them back for one user, a list of users or
// a range.

#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdTaskResults.h"

#include <cstdint>

// One row of a board: written as its Int64 value only; read as UInt64 user
// id, Int64 value, UInt64 second id, String name.
class bdStatsInfo : public bdWireValue
{
public:
    static constexpr uint32_t MaxNameLength = 64;

    explicit bdStatsInfo(int64_t Value = 0) : m_value(Value) {}

    void serialize(bdBitBuffer& Buffer) const override;
    bool deserialize(bdBitBuffer& Buffer) override;

    void setValue(int64_t Value)
    {
        if (Value != m_value)
            m_value = Value;
    }
    int64_t getValue() const { return m_value; }
    uint64_t getUserID() const { return m_userID; }
    uint64_t getSecondID() const { return m_secondID; }
    // The name cut to Size - 1 characters; answers its full length (only
    // the length without a destination or with Size 0).
    uint32_t getName(char* Destination, uint32_t Size) const;

private:
    uint64_t m_userID = 0;
    int64_t m_value = 0;
    uint64_t m_secondID = 0;
    char m_name[MaxNameLength] = {};
};

using bdStatsInfoList = bdRecordList<bdStatsInfo>;

// One UInt32, read whatever the count; the number of results stays.
class bdResultUInt32 : public bdReplyValue
{
public:
    bool handleResult(uint32_t Count, bdBitBuffer& Reply) override;
    uint32_t m_value = 0;
};

class bdStats : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: UChar8 request byte, UChar8 second byte, Int32 board, UInt64
    // user id, then the row's value when there is a row.
    bdRemoteTask* writeStats(uint8_t RequestByte, uint8_t SecondByte, int32_t Board, uint64_t UserID,
                             const bdStatsInfo* Row);
    // Task 3: UChar8 0, Int32 board, UInt64 user id.
    bdRemoteTask* readStatsForUser(int32_t Board, uint64_t UserID);
    // Task 4: UChar8 0, Int32 board, UInt32 count, then the user ids.
    bdRemoteTask* readStatsForUsers(int32_t Board, const uint64_t* UserIDs, uint32_t Count);
    // Task 5: UChar8 0, Int32 board, UInt64 first id, UInt64 second id,
    // Int64 amount (the 32 bits given, high word zero).
    bdRemoteTask* readStatsRange(int32_t Board, uint64_t FirstID, uint64_t SecondID, uint32_t Amount);

    // Operations 3, 4, 5 and 6 answer counted lists, 8 one result; 1, 2, 7
    // and 9 nothing; any other id is reported and reads nothing.
    bool handleTask(bdRemoteTask* Task, bdReplyValue* Result);
};
