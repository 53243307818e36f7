#pragma once
// bdRemoteTaskManager: the 64 remote task slots of the lobby connection.
// A service starts a task with its service id, task id and arguments; the
// request goes out encrypted as a message whose type is the service id:
//   header bit 1, UChar8 slot index, UChar8 transaction number, UChar8 task
//   id, the arguments (typed values), 32 raw zero bits.
// A task reply (message type 1) carries:
//   header bit 1, UChar8 slot index, UChar8 transaction number, UInt32 error
//   code (nothing follows a non-zero one), UChar8 operation id, UInt32 count
//   (for operations that answer with a counted list), the records.
// A reply is matched to its slot by index, by transaction number (the
// slot's number moved on by one when the request went out) and by the slot
// still waiting.

#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdConnection/bdMessage.h"
#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdRemoteTask.h"
#include "online_service/bdLobby/bdTaskResults.h"

#include <cstdint>

// Message types on the lobby connection.
enum bdLobbyMessageType : uint8_t
{
    BD_LOBBY_SERVICE_TASK_REPLY = 1,
    BD_LOBBY_SERVICE_PUSH_MESSAGE = 2,
    BD_TEAMS_SERVICE = 3,
    BD_STATS_SERVICE = 4,
    BD_MATCH_MAKING_SERVICE = 5,
    BD_MESSAGING_SERVICE = 6,
    BD_LOBBY_AUTHENTICATION = 7,
    BD_PROFILES_SERVICE = 8,
    BD_FRIENDS_SERVICE = 9,
    BD_STORAGE_SERVICE = 10,
};

// Errors of starting a task (kept by a service as its last error; replies
// put the server's own codes there).
enum bdRemoteTaskError : uint32_t
{
    BD_TASK_STARTED = 0,
    BD_TASK_NO_FREE_SLOT = 1,
    BD_TASK_NO_TASK_MANAGER = 2,
    BD_TASK_SEND_FAILED = 3,
};

// How a service reads the results that follow an operation id.
enum class bdReplyShape : uint8_t
{
    None,
    Single,
    Counted,
};

class bdRemoteTaskManager
{
public:
    static constexpr uint32_t MaxTasks = 64;

    explicit bdRemoteTaskManager(bdReference<bdConnection> Connection);
    ~bdRemoteTaskManager();
    bdRemoteTaskManager(const bdRemoteTaskManager&) = delete;
    bdRemoteTaskManager& operator=(const bdRemoteTaskManager&) = delete;

    // Sends the request in the first free slot; on success the slot is
    // pending and Task points at it (left alone otherwise).
    bdRemoteTaskError startTask(bdRemoteTask*& Task, uint8_t ServiceID, uint8_t TaskID,
                                const bdReference<bdBitBuffer>& Arguments, float Timeout);
    // True for a task reply (handled); false for any other message.
    bool handleMessage(const bdReference<bdMessage>& Message);
    void handleTaskReply(const bdReference<bdMessage>& Message);

    static void writeTaskHeader(const bdReference<bdBitBuffer>& Buffer, uint32_t SlotIndex, uint8_t TransactionNumber);
    static bool readTaskHeader(bdBitBuffer& Buffer, uint8_t& SlotIndex, uint8_t& TransactionNumber);

    // Reads a done task's reply: the error code into LastError (kept when
    // it cannot be read; a non-zero code fails), the operation id, and by
    // the shape the service gives that id, one record or a counted list
    // into Result (when there is one).
    static bool readTaskResults(bdRemoteTask* Task, uint32_t& LastError, bdReplyValue* Result,
                                bdReplyShape (*ShapeOf)(uint8_t OperationID));

    bdRemoteTask& getTask(uint32_t Index) { return m_tasks[Index < MaxTasks ? Index : MaxTasks - 1]; }

private:
    bdRemoteTask m_tasks[MaxTasks];
    bdReference<bdConnection> m_connection;
};

// The common part of the lobby's services: the task manager they start
// their tasks with and the error of their last start or reply.
class bdRemoteService
{
public:
    explicit bdRemoteService(bdRemoteTaskManager* TaskManager) : m_taskManager(TaskManager) {}
    virtual ~bdRemoteService() { m_taskManager = nullptr; }
    bdRemoteService(const bdRemoteService&) = delete;
    bdRemoteService& operator=(const bdRemoteService&) = delete;

    uint32_t getLastError() const { return m_lastError; }
    void setTaskManager(bdRemoteTaskManager* TaskManager) { m_taskManager = TaskManager; }
    bdRemoteTaskManager* getTaskManager() const { return m_taskManager; }

protected:
    // A type-checked argument buffer, as every request has.
    static bdReference<bdBitBuffer> newArguments() { return new bdBitBuffer(0, true); }
    // Starts the task and keeps its error; null unless it started.
    bdRemoteTask* startTask(uint8_t ServiceID, uint8_t TaskID, const bdReference<bdBitBuffer>& Arguments);
    // The shapes many requests share: the request byte alone, then one or
    // two UInt64 ids.
    bdRemoteTask* startRequestTask(uint8_t ServiceID, uint8_t TaskID, uint8_t RequestByte);
    bdRemoteTask* startIDTask(uint8_t ServiceID, uint8_t TaskID, uint8_t RequestByte, uint64_t ID);
    bdRemoteTask* startIDPairTask(uint8_t ServiceID, uint8_t TaskID, uint8_t RequestByte, uint64_t FirstID,
                                  uint64_t SecondID);

    bdRemoteTaskManager* m_taskManager = nullptr;
    uint32_t m_lastError = 0;
};
