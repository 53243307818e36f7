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
#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdRemoteTask.h"
#include "online_service/bdLobby/bdTaskResults.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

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

// The arguments of a request, each written as its typed value: UChar8,
// Bool, UInt16, Int32, UInt32, Int64 and UInt64 by their C++ types, and the
// wrappers below for the rest.
struct bdTextArgument
{
    // At most Maximum characters, then the zero.
    const char* Text;
    uint32_t Maximum;
};
struct bdBlobArgument
{
    const void* Bytes;
    uint32_t Length;
};
// A Blob of the buffer's bytes, written only when there is a buffer.
struct bdOptionalBlobArgument
{
    const bdByteBuffer* Buffer;
};
// A Blob of the buffer's bytes, of length 0 without a buffer.
struct bdDataBlobArgument
{
    const bdByteBuffer* Buffer;
};
// The record's own serialisation, nothing without a record.
struct bdRecordArgument
{
    const bdWireValue* Record;
};

inline void bdWriteArgument(bdBitBuffer& Buffer, uint8_t Value)
{
    Buffer.writeUChar8(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, bool Value)
{
    Buffer.writeBool(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, uint16_t Value)
{
    Buffer.writeUInt16(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, int32_t Value)
{
    Buffer.writeInt32(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, uint32_t Value)
{
    Buffer.writeUInt32(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, int64_t Value)
{
    Buffer.writeInt64(Value);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, uint64_t Value)
{
    Buffer.writeUInt64(Value);
}
// An 8-byte id (a session or security id) as a Blob.
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdSecurityID& ID)
{
    Buffer.writeBlob(ID.getBytes(), bdSecurityID::Size);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdTextArgument& Text)
{
    Buffer.writeString(Text.Text, Text.Maximum);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdBlobArgument& Blob)
{
    Buffer.writeBlob(Blob.Bytes, Blob.Bytes ? Blob.Length : 0);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdOptionalBlobArgument& Blob)
{
    if (Blob.Buffer)
        Buffer.writeBlob(Blob.Buffer->getData(), Blob.Buffer->getSize());
}
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdDataBlobArgument& Blob)
{
    Buffer.writeBlob(Blob.Buffer ? Blob.Buffer->getData() : nullptr, Blob.Buffer ? Blob.Buffer->getSize() : 0);
}
inline void bdWriteArgument(bdBitBuffer& Buffer, const bdRecordArgument& Record)
{
    if (Record.Record)
        Record.Record->serialize(Buffer);
}
// A pointer would quietly turn into a Bool: say what it is with a wrapper.
template <class T>
void bdWriteArgument(bdBitBuffer& Buffer, const T* Pointer) = delete;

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
    // The same with the arguments written in order.
    template <class... Values>
    bdRemoteTask* startTaskWith(uint8_t ServiceID, uint8_t TaskID, const Values&... Arguments)
    {
        const bdReference<bdBitBuffer> Buffer = newArguments();
        (bdWriteArgument(*Buffer, Arguments), ...);
        return startTask(ServiceID, TaskID, Buffer);
    }

    bdRemoteTaskManager* m_taskManager = nullptr;
    uint32_t m_lastError = 0;
};
