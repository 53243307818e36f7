#include "online_service/bdLobby/bdFriends.h"

bdRemoteTask* bdFriends::addFriend(uint8_t RequestByte, uint64_t UserID, const bdByteBuffer* Attachment)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(RequestByte);
    Arguments->writeUInt64(UserID);
    bdWriteAttachment(*Arguments, Attachment);
    return startTask(BD_FRIENDS_SERVICE, 1, Arguments);
}

bdRemoteTask* bdFriends::task2(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 2, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task3(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 3, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task4(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 4, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task5(uint8_t RequestByte)
{
    return startRequestTask(BD_FRIENDS_SERVICE, 5, RequestByte);
}

bdRemoteTask* bdFriends::task6(uint8_t RequestByte, uint64_t UserID, uint8_t Value)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(RequestByte);
    Arguments->writeUInt64(UserID);
    Arguments->writeUChar8(Value);
    return startTask(BD_FRIENDS_SERVICE, 6, Arguments);
}

bdRemoteTask* bdFriends::task7(uint8_t RequestByte)
{
    return startRequestTask(BD_FRIENDS_SERVICE, 7, RequestByte);
}

bdRemoteTask* bdFriends::task8(uint8_t RequestByte, uint64_t UserID, const bdSecurityID& ID,
                               const bdByteBuffer* Attachment)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(RequestByte);
    Arguments->writeUInt64(UserID);
    Arguments->writeBlob(ID.getBytes(), bdSecurityID::Size);
    bdWriteAttachment(*Arguments, Attachment);
    return startTask(BD_FRIENDS_SERVICE, 8, Arguments);
}

bdRemoteTask* bdFriends::task9(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 9, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task10(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 10, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task12(uint8_t RequestByte, uint64_t UserID, uint32_t Value, const bdByteBuffer* Data)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(RequestByte);
    Arguments->writeUInt64(UserID);
    Arguments->writeUInt32(Value);
    bdWriteData(*Arguments, Data);
    return startTask(BD_FRIENDS_SERVICE, 12, Arguments);
}

bdRemoteTask* bdFriends::task13(uint8_t RequestByte, uint64_t UserID)
{
    return startIDTask(BD_FRIENDS_SERVICE, 13, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task19(uint8_t RequestByte)
{
    return startRequestTask(BD_FRIENDS_SERVICE, 19, RequestByte);
}

bool bdFriends::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result, [](uint8_t OperationID) {
        switch (OperationID)
        {
        case 5:
        case 7:
        case 16:
        case 17:
        case 19: return bdReplyShape::Counted;
        default: return bdReplyShape::None;
        }
    });
}
