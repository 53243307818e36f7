/*
 * Turns each friends operation into a remote task and reads the finished task's reply. The
 * starting methods differ only in the operation number and the arguments they hand to
 * startTaskWith, with the caller's request byte ahead of the rest. getResults serves them all: it
 * works out the reply's shape from the operation number, so the caller need not say which method
 * started the task. The numbers are part of the protocol and have gaps, so they must not be
 * renumbered.
 */
#include "online_service/bdLobby/bdFriends.h"

bdRemoteTask* bdFriends::addFriend(uint8_t RequestByte, uint64_t UserID, const bdByteBuffer* Attachment)
{
    // A null Attachment is allowed here: the wrapper leaves the Blob out of the request.
    return startTaskWith(BD_FRIENDS_SERVICE, 1, RequestByte, UserID, bdOptionalBlobArgument{Attachment});
}

bdRemoteTask* bdFriends::task2(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 2, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task3(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 3, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task4(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 4, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task5(uint8_t RequestByte)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 5, RequestByte);
}

bdRemoteTask* bdFriends::task6(uint8_t RequestByte, uint64_t UserID, uint8_t Value)
{
    // Value is 8 bits wide here but 32 bits in task12; keep each width, since the argument's type
    // goes along with it to startTaskWith.
    return startTaskWith(BD_FRIENDS_SERVICE, 6, RequestByte, UserID, Value);
}

bdRemoteTask* bdFriends::task7(uint8_t RequestByte)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 7, RequestByte);
}

bdRemoteTask* bdFriends::task8(uint8_t RequestByte, uint64_t UserID, const bdSecurityID& ID,
                               const bdByteBuffer* Attachment)
{
    // The id comes before the attachment, so the optional part stays last.
    return startTaskWith(BD_FRIENDS_SERVICE, 8, RequestByte, UserID, ID, bdOptionalBlobArgument{Attachment});
}

bdRemoteTask* bdFriends::task9(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 9, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task10(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 10, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task12(uint8_t RequestByte, uint64_t UserID, uint32_t Value, const bdByteBuffer* Data)
{
    // Data goes through a different wrapper from the optional attachments of addFriend and task8;
    // the two are not interchangeable.
    return startTaskWith(BD_FRIENDS_SERVICE, 12, RequestByte, UserID, Value, bdDataBlobArgument{Data});
}

bdRemoteTask* bdFriends::task13(uint8_t RequestByte, uint64_t UserID)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 13, RequestByte, UserID);
}

bdRemoteTask* bdFriends::task19(uint8_t RequestByte)
{
    return startTaskWith(BD_FRIENDS_SERVICE, 19, RequestByte);
}

bool bdFriends::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    // The manager is given m_lastError along with the caller's Result, and asks the function below
    // for the shape that belongs to an operation.
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result,
                                                [](uint8_t OperationID)
                                                {
                                                    switch (OperationID)
                                                    {
                                                    case 5:
                                                    case 7:
                                                    case 16:
                                                    case 17:
                                                    case 19: return bdReplyShape::Counted;
                                                    // A new operation that answers a list needs its own
                                                    // case above, or its reply is treated as having no
                                                    // results.
                                                    default: return bdReplyShape::None;
                                                    }
                                                });
}
