#pragma once
// The friends service (service 9): the friend list, friendship proposals and
// their answers, removal, invitations and messages between users. The kit
// builds the requests and reads the replies; what each task means is the
// online layer's and the server's business. User ids are those of
// bdAuthUtility::getUserID.
//
// Every operation starts with the caller's request byte; attachments are
// optional Blobs (written only when given), ids Blobs of 8 bytes.

#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdUserRecords.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

class bdFriends : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: asks for a friendship with the user (refused with the error
    // codes 903 to 907).
    bdRemoteTask* addFriend(uint8_t RequestByte, uint64_t UserID, const bdByteBuffer* Attachment);
    bdRemoteTask* task2(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task3(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task4(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task5(uint8_t RequestByte);
    bdRemoteTask* task6(uint8_t RequestByte, uint64_t UserID, uint8_t Value);
    bdRemoteTask* task7(uint8_t RequestByte);
    bdRemoteTask* task8(uint8_t RequestByte, uint64_t UserID, const bdSecurityID& ID, const bdByteBuffer* Attachment);
    bdRemoteTask* task9(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task10(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task12(uint8_t RequestByte, uint64_t UserID, uint32_t Value, const bdByteBuffer* Data);
    bdRemoteTask* task13(uint8_t RequestByte, uint64_t UserID);
    bdRemoteTask* task19(uint8_t RequestByte);

    // Operations 5, 7, 16, 17 and 19 answer counted lists; the others nothing.
    bool getResults(bdRemoteTask* Task, bdReplyValue* Result);
};
