#pragma once
// The matchmaking service (service 5) registers game sessions with the lobby
// server, updates and removes them, and searches for them. A session is
// described by a bdMatchMakingInfo: the host's common address, the
// session's security id and key (which peers use for their secure
// association) and four slot counters. The online layer derives its own
// session and search records from it and appends its fields.

#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdTaskResults.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

class bdMatchMakingInfo : public bdWireValue
{
public:
    // A new empty host address, the default id and key, no slots.
    bdMatchMakingInfo();

    // Blob of the host address's 25-byte form, Blob of the 8-byte session
    // id, Blob of the 16-byte session key, then the public, free public,
    // private and free private slots as Int32 values.
    void serialize(bdBitBuffer& Buffer) const override;
    // The same fields. A host address blob shorter than 25 bytes is logged
    // and skipped; a host address equal to this machine's own is marked as
    // loopback. A slot counter that cannot be read is 0, as are those after it.
    bool deserialize(bdBitBuffer& Buffer) override;

    const bdSecurityID& getSessionID() const { return m_sessionID; }
    void setSessionID(const bdSecurityID& ID) { m_sessionID = ID; }
    const bdSecurityKey& getSessionKey() const { return m_sessionKey; }
    void setSessionKey(const bdSecurityKey& Key) { m_sessionKey = Key; }
    bdReference<bdCommonAddr> getHostAddr() const { return m_hostAddr; }
    void setHostAddr(const bdReference<bdCommonAddr>& Address) { m_hostAddr = Address; }
    uint8_t getNumPublicSlots() const { return m_numPublicSlots; }
    void setNumPublicSlots(uint8_t Count) { m_numPublicSlots = Count; }
    uint8_t getNumFreePublicSlots() const { return m_numFreePublicSlots; }
    void setNumFreePublicSlots(uint8_t Count) { m_numFreePublicSlots = Count; }
    uint8_t getNumPrivateSlots() const { return m_numPrivateSlots; }
    void setNumPrivateSlots(uint8_t Count) { m_numPrivateSlots = Count; }
    uint8_t getNumFreePrivateSlots() const { return m_numFreePrivateSlots; }
    void setNumFreePrivateSlots(uint8_t Count) { m_numFreePrivateSlots = Count; }

private:
    bdSecurityID m_sessionID;
    bdSecurityKey m_sessionKey;
    bdReference<bdCommonAddr> m_hostAddr;
    uint8_t m_numPublicSlots = 0;
    uint8_t m_numFreePublicSlots = 0;
    uint8_t m_numPrivateSlots = 0;
    uint8_t m_numFreePrivateSlots = 0;
};

// The server's id and key for a new session (both zero until read).
class bdSessionCreateResult : public bdSingleReplyValue
{
public:
    uint8_t m_sessionID[bdSecurityID::Size] = {};
    uint8_t m_sessionKey[bdSecurityKey::Size] = {};

protected:
    bool readValue(bdBitBuffer& Reply) override;
};

// Two Int32 values, sent only.
class bdInt32Pair : public bdWireValue
{
public:
    bdInt32Pair(int32_t First = 0, int32_t Second = 0) : m_first(First), m_second(Second) {}
    void serialize(bdBitBuffer& Buffer) const override;

    int32_t m_first;
    int32_t m_second;
};

class bdMatchMaking : public bdRemoteService
{
public:
    using bdRemoteService::bdRemoteService;

    // Task 1: the session record, then 16 raw zero bits; answered with a
    // bdSessionCreateResult.
    bdRemoteTask* createSession(uint8_t RequestByte, const bdWireValue* Session);
    // Task 2: as task 1.
    bdRemoteTask* updateSession(uint8_t RequestByte, const bdWireValue* Session);
    // Task 5: request byte 0, the search record, 16 raw zero bits; answered
    // with the online layer's session records.
    bdRemoteTask* findSessions(const bdWireValue* Search);
    // Task 3: Blob of the 8-byte session id.
    bdRemoteTask* deleteSession(uint8_t RequestByte, const bdSecurityID& SessionID);

    // Operations 1, 4, 5 and 6 answer counted lists; the others nothing.
    bool getResults(bdRemoteTask* Task, bdReplyValue* Result);

private:
    bdRemoteTask* sessionTask(uint8_t TaskID, uint8_t RequestByte, const bdWireValue* Record);
};
