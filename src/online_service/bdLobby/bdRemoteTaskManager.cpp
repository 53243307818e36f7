/*
 * Matches requests to replies over a fixed set of task slots. startTask picks an empty slot, sends
 * the request with the slot's index and transaction number, and marks it pending; handleTaskReply
 * uses the same two values to find the slot again and stores the reply there. readTaskResults
 * later decodes that reply for a service. Slots are freed by cancelling tasks, so finished tasks
 * that are never cancelled use them up.
 */
#include "online_service/bdLobby/bdRemoteTaskManager.h"

#include "online_service/bdCore/bdLog.h"

namespace
{
constexpr const char* ManagerArea = "lobbyservice/Remote task manager";
}

bdRemoteTaskManager::bdRemoteTaskManager(bdReference<bdConnection> Connection) : m_connection(std::move(Connection))
{
}

bdRemoteTaskManager::~bdRemoteTaskManager()
{
    m_connection.release();
}

void bdRemoteTaskManager::writeTaskHeader(const bdReference<bdBitBuffer>& Buffer, uint32_t SlotIndex,
                                          uint8_t TransactionNumber)
{
    if (Buffer.isNull())
        return;
    if (SlotIndex > 0xFF)
        bdLogMessage(bdLogType::Error, "bd/err", ManagerArea,
                     "bdRemoteTaskManager::writeTaskHeader, index is too big.");
    Buffer->writeUChar8(uint8_t(SlotIndex));
    Buffer->writeUChar8(TransactionNumber);
}

bool bdRemoteTaskManager::readTaskHeader(bdBitBuffer& Buffer, uint8_t& SlotIndex, uint8_t& TransactionNumber)
{
    return Buffer.readUChar8(SlotIndex) && Buffer.readUChar8(TransactionNumber);
}

bdRemoteTaskError bdRemoteTaskManager::startTask(bdRemoteTask*& Task, uint8_t ServiceID, uint8_t TaskID,
                                                 const bdReference<bdBitBuffer>& Arguments, float Timeout)
{
    uint32_t Slot = 0;
    // getStatus also turns cancelled slots whose delay has passed into empty ones, so this search
    // is what reclaims them.
    while (Slot < MaxTasks && m_tasks[Slot].getStatus() != bdRemoteTask::BD_EMPTY)
        ++Slot;
    if (Slot == MaxTasks)
        return BD_TASK_NO_FREE_SLOT;
    if (m_connection.isNull())
        return BD_TASK_SEND_FAILED;

    bdRemoteTask& Free = m_tasks[Slot];
    const bdReference<bdMessage> Message(new bdMessage(ServiceID, true));
    const bdReference<bdBitBuffer> Payload = Message->getPayload();
    // Sends the number from before the increment that start stores below; handleTaskReply allows
    // for that difference of one.
    writeTaskHeader(Payload, Slot, Free.getTransactionNumber());
    Payload->writeUChar8(TaskID);
    if (Arguments.notNull())
        Payload->appendBuffer(*Arguments);
    const uint8_t Trailer[4] = {0, 0, 0, 0};
    Payload->writeBits(Trailer, 32);
    // The slot is started only after a successful send, so a failure leaves it empty with its
    // number unchanged, and Task is not set.
    if (!m_connection->send(Message, true))
        return BD_TASK_SEND_FAILED;

    // The number wraps at 8 bits: a request sent with 255 leaves 0 in the slot.
    Free.start(uint8_t(Free.getTransactionNumber() + 1), Timeout);
    Task = &Free;
    return BD_TASK_STARTED;
}

bool bdRemoteTaskManager::handleMessage(const bdReference<bdMessage>& Message)
{
    if (Message.isNull() || Message->getType() != BD_LOBBY_SERVICE_TASK_REPLY)
        return false;
    // The answer tells only that the type was a task reply; a malformed or unmatched one is logged
    // and still gives true.
    handleTaskReply(Message);
    return true;
}

void bdRemoteTaskManager::handleTaskReply(const bdReference<bdMessage>& Message)
{
    const bdReference<bdBitBuffer> Payload = Message->getPayload();
    uint8_t SlotIndex = 0;
    uint8_t TransactionNumber = 0;
    if (!readTaskHeader(*Payload, SlotIndex, TransactionNumber))
    {
        bdLogWarn(ManagerArea, "Malformed response message.");
        return;
    }
    // The index is checked first because it comes from the message and is used on the array. The
    // cast makes the wrap match: an echoed 255 plus 1 becomes 0, as stored. getStatus applies a
    // time-out that is due, so a late reply is refused even if nobody has polled the task.
    if (SlotIndex >= MaxTasks || m_tasks[SlotIndex].getTransactionNumber() != uint8_t(TransactionNumber + 1) ||
        m_tasks[SlotIndex].getStatus() != bdRemoteTask::BD_PENDING)
    {
        bdLogWarn(ManagerArea, "Task retrieval failed.");
        return;
    }
    // The payload is kept with its read position just behind the header, where the error code
    // begins.
    m_tasks[SlotIndex].setReply(Payload);
}

bool bdRemoteTaskManager::readTaskResults(bdRemoteTask* Task, uint32_t& LastError, bdReplyValue* Result,
                                          bdReplyShape (*ShapeOf)(uint8_t OperationID))
{
    if (!Task)
        return false;
    const bdReference<bdBitBuffer> Reply = Task->getReply();
    if (Reply.isNull())
        return false;
    uint32_t Error = 0;
    if (!Reply->readUInt32(Error))
        return false;
    // Set only once a code has been read; with no task or no reply the caller's previous error
    // stays.
    LastError = Error;
    if (Error != 0)
        return false;
    uint8_t OperationID = 0;
    if (!Reply->readUChar8(OperationID))
        return false;
    switch (ShapeOf(OperationID))
    {
    // Without a Result the values are left unread and the call succeeds.
    case bdReplyShape::Single: return Result ? Result->handleResult(1, *Reply) : true;
    case bdReplyShape::Counted:
    {
        uint32_t Count = 0;
        if (!Reply->readUInt32(Count))
            return false;
        // An empty list is a success, and Result is not called, so it keeps whatever it held
        // before.
        return Count > 0 && Result ? Result->handleResult(Count, *Reply) : true;
    }
    case bdReplyShape::None: break;
    }
    return true;
}

bdRemoteTask* bdRemoteService::startTask(uint8_t ServiceID, uint8_t TaskID, const bdReference<bdBitBuffer>& Arguments)
{
    bdRemoteTask* Task = nullptr;
    if (!m_taskManager)
    {
        m_lastError = BD_TASK_NO_TASK_MANAGER;
        return nullptr;
    }
    // A time-out of 0 means none, so these tasks stay pending until a reply or a cancel.
    // m_lastError holds the start result now and is later overwritten by the server's code in
    // readTaskResults.
    m_lastError = m_taskManager->startTask(Task, ServiceID, TaskID, Arguments, 0.0f);
    return m_lastError == BD_TASK_STARTED ? Task : nullptr;
}
