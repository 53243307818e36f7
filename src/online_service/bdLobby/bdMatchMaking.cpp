/*
 * Converts session records to and from their wire form and starts the matchmaking tasks that carry
 * them. Serializing and deserializing must keep the same field order, because fields are found by
 * position alone. Creating, updating and finding sessions share one argument layout through
 * sessionTask, while deleting sends just an id. Each call gives back a task; once its reply has
 * arrived, getResults reads it into the caller's result object.
 */
#include "online_service/bdLobby/bdMatchMaking.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdNet/bdNetImpl.h"

#include <cstring>

namespace
{
constexpr const char* Area = "lobby/matchmakinginfo";

// A Blob of at most the value's size over the value's bytes (a shorter one
// keeps the rest).
template <class Value>
bool ReadFixedBlob(bdBitBuffer& Buffer, Value& Out)
{
    uint8_t Bytes[Value::Size];
    std::memcpy(Bytes, Out.getBytes(), sizeof(Bytes));
    // Length goes in as the room available and comes back as the blob's size.
    uint32_t Length = sizeof(Bytes);
    if (!Buffer.readBlob(Bytes, Length))
        return false;
    // Assigned only after a successful read, so a failure leaves the old value whole.
    Out = Value(Bytes);
    return true;
}
} // namespace

bdMatchMakingInfo::bdMatchMakingInfo() : m_hostAddr(new bdCommonAddr())
{
}

void bdMatchMakingInfo::serialize(bdBitBuffer& Buffer) const
{
    uint8_t Address[BD_COMMON_ADDR_SERIALIZED_SIZE] = {};
    // Without a host address a default one is written, so the blob keeps its place and size and
    // the fields behind it stay aligned for the reader.
    if (m_hostAddr.notNull())
        m_hostAddr->serialize(Address);
    else
        bdCommonAddr().serialize(Address);
    Buffer.writeBlob(Address, sizeof(Address));
    Buffer.writeBlob(m_sessionID.getBytes(), bdSecurityID::Size);
    Buffer.writeBlob(m_sessionKey.getBytes(), bdSecurityKey::Size);
    Buffer.writeInt32(m_numPublicSlots);
    Buffer.writeInt32(m_numFreePublicSlots);
    Buffer.writeInt32(m_numPrivateSlots);
    Buffer.writeInt32(m_numFreePrivateSlots);
}

bool bdMatchMakingInfo::deserialize(bdBitBuffer& Buffer)
{
    uint8_t Address[BD_COMMON_ADDR_SERIALIZED_SIZE] = {};
    uint32_t Length = sizeof(Address);
    bool Ok = Buffer.readBlob(Address, Length);
    if (Ok)
    {
        // A blob of another length leaves Ok true: the previous host address stays and reading
        // goes on with the session id.
        if (Length == BD_COMMON_ADDR_SERIALIZED_SIZE)
        {
            const bdReference<bdCommonAddr> Host(new bdCommonAddr());
            Ok = Host->deserialize(bdNetImpl::getInstance().getLocalCommonAddr(), Address);
            // The new object replaces the old address even if its bytes were refused; Ok then
            // keeps the later fields from being read.
            m_hostAddr = Host;
        }
        else
        {
            bdLogError(Area, "addr returned length != BD_COMMON_ADDR_SERIALIZED_SIZE, ");
            bdLogInfo(Area, "The host address most likely comes from a different version of the online kit.");
        }
    }
    Ok = Ok && ReadFixedBlob(Buffer, m_sessionID) && ReadFixedBlob(Buffer, m_sessionKey);
    // If an earlier field failed, the counters are not touched and keep their former values.
    if (Ok)
    {
        // Same order as the writes in serialize; a change to one needs the same change to the
        // other.
        uint8_t* const Counters[] = {&m_numPublicSlots, &m_numFreePublicSlots, &m_numPrivateSlots,
                                     &m_numFreePrivateSlots};
        for (uint8_t* Counter : Counters)
        {
            int32_t Value = 0;
            // Once a read fails Ok stays false, so no later counter is read. A counter keeps the
            // low 8 bits of its Int32: 18 stays 18, 300 becomes 44.
            Ok = Ok && Buffer.readInt32(Value);
            *Counter = Ok ? uint8_t(Value) : 0;
        }
    }
    if (!Ok)
        bdLogError(Area, "Deserialization failed");
    return Ok;
}

bool bdSessionCreateResult::readValue(bdBitBuffer& Reply)
{
    uint32_t Length = sizeof(m_sessionID);
    if (!Reply.readBlob(m_sessionID, Length))
        return false;
    // Set again because the first readBlob has replaced it with the id's size. A failure here
    // leaves the id already filled in.
    Length = sizeof(m_sessionKey);
    return Reply.readBlob(m_sessionKey, Length);
}

void bdInt32Pair::serialize(bdBitBuffer& Buffer) const
{
    Buffer.writeInt32(m_first);
    Buffer.writeInt32(m_second);
}

// Builds the arguments as request byte, record, then 16 zero bits. With a null Record both the
// record and the zero bits are left out and the request byte goes alone.
bdRemoteTask* bdMatchMaking::sessionTask(uint8_t TaskID, uint8_t RequestByte, const bdWireValue* Record)
{
    const bdReference<bdBitBuffer> Arguments = newArguments();
    Arguments->writeUChar8(RequestByte);
    if (Record)
    {
        Record->serialize(*Arguments);
        const uint8_t Trailer[2] = {0, 0};
        Arguments->writeBits(Trailer, 16);
    }
    return startTask(BD_MATCH_MAKING_SERVICE, TaskID, Arguments);
}

bdRemoteTask* bdMatchMaking::createSession(uint8_t RequestByte, const bdWireValue* Session)
{
    return sessionTask(1, RequestByte, Session);
}

bdRemoteTask* bdMatchMaking::updateSession(uint8_t RequestByte, const bdWireValue* Session)
{
    return sessionTask(2, RequestByte, Session);
}

bdRemoteTask* bdMatchMaking::findSessions(const bdWireValue* Search)
{
    return sessionTask(5, 0, Search);
}

bdRemoteTask* bdMatchMaking::deleteSession(uint8_t RequestByte, const bdSecurityID& SessionID)
{
    return startTaskWith(BD_MATCH_MAKING_SERVICE, 3, RequestByte, SessionID);
}

// The operation id in the reply, not the task that was started, decides how the rest is read. For
// operation 5 a count is read and passed to Result; for operation 3 nothing more is read, Result
// stays untouched and the answer is true.
bool bdMatchMaking::getResults(bdRemoteTask* Task, bdReplyValue* Result)
{
    return bdRemoteTaskManager::readTaskResults(Task, m_lastError, Result,
                                                [](uint8_t OperationID)
                                                {
                                                    switch (OperationID)
                                                    {
                                                    case 1:
                                                    case 4:
                                                    case 5:
                                                    case 6: return bdReplyShape::Counted;
                                                    default: return bdReplyShape::None;
                                                    }
                                                });
}
