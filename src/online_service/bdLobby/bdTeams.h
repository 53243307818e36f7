#pragma once
// The teams service (service 3): creating a team, membership proposals and
// answers, recruitment, blocking, team and member lists, team data. The kit
// builds the requests and reads the replies; what each task means is the
// online layer's and the server's business.
//
// Every operation starts with the caller's request byte; names are Strings
// of at most 64 characters; attachments, ids and data Blobs are as for the
// friends service.

#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdUserRecords.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

// The new team's id.
class bdCreateTeamResult : public bdSingleReplyValue
{
public:
    uint64_t m_teamID = 0;

protected:
    bool readValue(bdBitBuffer& Reply) override { return Reply.readUInt64(m_teamID); }
};

class bdTeams : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: answered with the new team's id (bdCreateTeamResult).
    bdRemoteTask* createTeam(uint8_t RequestByte, const char* Name);
    bdRemoteTask* task2(uint8_t RequestByte, uint64_t ID, const char* Name);
    bdRemoteTask* task4(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID);
    bdRemoteTask* task5(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID);
    bdRemoteTask* task6(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID, const bdByteBuffer* Attachment);
    bdRemoteTask* task7(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID);
    bdRemoteTask* task8(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID);
    bdRemoteTask* task9(uint8_t RequestByte, uint64_t ID, const bdSecurityID& IDBlob, const bdByteBuffer* Attachment);
    bdRemoteTask* task10(uint8_t RequestByte, uint64_t ID);
    bdRemoteTask* task11(uint8_t RequestByte, uint64_t ID);
    bdRemoteTask* task12(uint8_t RequestByte, uint64_t ID);
    bdRemoteTask* task16(uint8_t RequestByte, uint64_t ID, const bdWireValue* Record);
    bdRemoteTask* task20(uint8_t RequestByte);
    bdRemoteTask* task21(uint8_t RequestByte, uint64_t ID);
    bdRemoteTask* task22(uint8_t RequestByte, uint64_t ID, uint32_t Value, const bdByteBuffer* Data);
    bdRemoteTask* task24(uint8_t RequestByte);
    bdRemoteTask* task25(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID);

    // Operations 1, 12, 13, 14 and 15 answer one result; 20, 21 and 24
    // counted lists; the others nothing.
    bool getResults(bdRemoteTask* Task, bdReplyValue* Result);
};
