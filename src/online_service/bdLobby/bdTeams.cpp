/*
 * Starts the tasks of the teams service and reads their replies. Each method passes its task
 * number and arguments to startTaskWith, which writes them in the order given, so the argument
 * order and C++ types here are the message layout. Several tasks take the same arguments and
 * differ only in their number. The caller keeps the returned task and gives it to getResults once
 * it is done; both steps leave their error in m_lastError.
 */
#include "online_service/bdLobby/bdTeams.h"

namespace
{
bdTextArgument TeamName(const char* Name)
{
    // Names need this wrapper: a bare char pointer would match the deleted pointer overload of
    // bdWriteArgument and not compile. It also puts the same length limit on the names of tasks 1
    // and 2.
    return bdTextArgument{Name, BD_MAX_USER_NAME_LENGTH};
}
} // namespace

bdRemoteTask* bdTeams::createTeam(uint8_t RequestByte, const char* Name)
{
    return startTaskWith(BD_TEAMS_SERVICE, 1, RequestByte, TeamName(Name));
}

bdRemoteTask* bdTeams::task2(uint8_t RequestByte, uint64_t ID, const char* Name)
{
    return startTaskWith(BD_TEAMS_SERVICE, 2, RequestByte, ID, TeamName(Name));
}

bdRemoteTask* bdTeams::task4(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 4, RequestByte, FirstID, SecondID);
}

bdRemoteTask* bdTeams::task5(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 5, RequestByte, FirstID, SecondID);
}

bdRemoteTask* bdTeams::task6(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID, const bdByteBuffer* Attachment)
{
    // A null attachment writes nothing at all, not even an empty blob, so the message then ends
    // after SecondID and has the same arguments as task 7.
    return startTaskWith(BD_TEAMS_SERVICE, 6, RequestByte, FirstID, SecondID, bdOptionalBlobArgument{Attachment});
}

bdRemoteTask* bdTeams::task7(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 7, RequestByte, FirstID, SecondID);
}

bdRemoteTask* bdTeams::task8(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 8, RequestByte, FirstID, SecondID);
}

bdRemoteTask* bdTeams::task9(uint8_t RequestByte, uint64_t ID, const bdSecurityID& IDBlob,
                             const bdByteBuffer* Attachment)
{
    // IDBlob goes out as a Blob of bdSecurityID::Size bytes, while ID is a plain UInt64. The
    // attachment is left out when null, as in task 6.
    return startTaskWith(BD_TEAMS_SERVICE, 9, RequestByte, ID, IDBlob, bdOptionalBlobArgument{Attachment});
}

bdRemoteTask* bdTeams::task10(uint8_t RequestByte, uint64_t ID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 10, RequestByte, ID);
}

bdRemoteTask* bdTeams::task11(uint8_t RequestByte, uint64_t ID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 11, RequestByte, ID);
}

bdRemoteTask* bdTeams::task12(uint8_t RequestByte, uint64_t ID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 12, RequestByte, ID);
}

bdRemoteTask* bdTeams::task16(uint8_t RequestByte, uint64_t ID, const bdWireValue* Record)
{
    // The record decides its own layout through serialize; with a null record the arguments end
    // after ID.
    return startTaskWith(BD_TEAMS_SERVICE, 16, RequestByte, ID, bdRecordArgument{Record});
}

bdRemoteTask* bdTeams::task20(uint8_t RequestByte)
{
    return startTaskWith(BD_TEAMS_SERVICE, 20, RequestByte);
}

bdRemoteTask* bdTeams::task21(uint8_t RequestByte, uint64_t ID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 21, RequestByte, ID);
}

bdRemoteTask* bdTeams::task22(uint8_t RequestByte, uint64_t ID, uint32_t Value, const bdByteBuffer* Data)
{
    // Unlike the attachments of tasks 6 and 9, this blob is always written: null Data sends one of
    // length 0, so the number of arguments stays the same.
    return startTaskWith(BD_TEAMS_SERVICE, 22, RequestByte, ID, Value, bdDataBlobArgument{Data});
}

bdRemoteTask* bdTeams::task24(uint8_t RequestByte)
{
    return startTaskWith(BD_TEAMS_SERVICE, 24, RequestByte);
}

bdRemoteTask* bdTeams::task25(uint8_t RequestByte, uint64_t FirstID, uint64_t SecondID)
{
    return startTaskWith(BD_TEAMS_SERVICE, 25, RequestByte, FirstID, SecondID);
}

bool bdTeams::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // readTaskResults takes.
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result,
                                                [](uint8_t OperationID)
                                                {
                                                    switch (OperationID)
                                                    {
                                                    // The shape must match what the server sends: a
                                                    // counted reply has a UInt32 count before its
                                                    // records and a single one has not, so a wrong entry
                                                    // here would read the count as record data or the
                                                    // reverse.
                                                    case 1:
                                                    case 12:
                                                    case 13:
                                                    case 14:
                                                    case 15: return bdReplyShape::Single;
                                                    case 20:
                                                    case 21:
                                                    case 24: return bdReplyShape::Counted;
                                                    // Other ids, such as 2 or 16, finish without
                                                    // touching Result.
                                                    default: return bdReplyShape::None;
                                                    }
                                                });
}
