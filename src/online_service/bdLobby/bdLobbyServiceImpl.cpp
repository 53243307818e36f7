/*
 * Drives the lobby connection from connect to clean-up. connect creates the stream connection and
 * registers this object as its listener; onConnect then authenticates and makes the task manager
 * that the service objects share. getStatus is the pump: it drains the arrived messages, and
 * dispatch hands task replies to the task manager and pushed messages to the messaging store.
 * Service objects keep a pointer to the task manager, so it lives on through a disconnection and
 * goes only in the destructor.
 */
#include "online_service/bdLobby/bdLobbyServiceImpl.h"

#include "online_service/bdCore/bdLog.h"

namespace
{
constexpr const char* Area = "lobbyservice";

// Spells the value out low byte first, so the result does not depend on the machine's byte order:
// 0x11223344 goes out as 44 33 22 11.
void WriteRawUInt32(bdBitBuffer& Buffer, uint32_t Value)
{
    const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    Buffer.writeBits(Bytes, 32);
}
} // namespace

bdLobbyServiceImpl::bdLobbyServiceImpl() = default;

bdLobbyServiceImpl::~bdLobbyServiceImpl()
{
    // m_messaging is a member and outlives this body, so it must let go of the task manager before
    // that is deleted.
    m_messaging.setTaskManager(nullptr);
    delete m_taskManager;
    m_taskManager = nullptr;
    delete m_profiles;
    delete m_matchMaking;
    delete m_stats;
    delete m_friends;
    delete m_teams;
    delete m_storage;
    m_authInfo.release();
    m_connection.release();
}

bdReference<bdStreamConnection> bdLobbyServiceImpl::createConnection(const bdReference<bdCommonAddr>& Server)
{
    return new bdStreamConnection(Server);
}

bool bdLobbyServiceImpl::connect(const bdAddr& Server, const bdReference<bdAuthInfo>& AuthInfo)
{
    // Stored ahead of the checks, so a call that returns false because a connection exists still
    // replaces the info.
    m_authInfo = AuthInfo;
    if (m_connection.notNull())
        return false;
    if (AuthInfo.isNull())
    {
        bdLogWarn(Area, "No authentication information: not connecting.");
        return false;
    }
    m_connection = createConnection(new bdCommonAddr(Server));
    if (m_connection.isNull())
        return false;
    // Registering before connect ensures that no connection event comes while there is no
    // listener.
    m_connection->registerListener(this);
    return m_connection->connect();
}

bdConnection::Status bdLobbyServiceImpl::getStatus()
{
    if (m_connection.isNull())
        return bdConnection::BD_NOT_CONNECTED;
    bdReference<bdMessage> Message;
    // The status is read after the queue is empty, so messages that arrived before a disconnection
    // are still dispatched.
    while (m_connection->getMessageToDispatch(Message))
    {
        dispatch(Message);
        Message.release();
    }
    return m_connection->getStatus();
}

void bdLobbyServiceImpl::dispatch(const bdReference<bdMessage>& Message)
{
    switch (Message->getType())
    {
    case BD_LOBBY_SERVICE_TASK_REPLY:
        bdLogInfo(Area, "Received message of type: BD_LOBBY_SERVICE_TASK_REPLY");
        if (m_taskManager)
            m_taskManager->handleMessage(Message);
        else
            bdLogWarn(Area, "No task manager.");
        break;
    case BD_LOBBY_SERVICE_PUSH_MESSAGE:
        bdLogInfo(Area, "Received message of type: BD_LOBBY_SERVICE_PUSH_MESSAGE");
        if (m_dropPushMessages == 0)
            m_messaging.handlePushMessage(Message);
        break;
    default: bdLogWarn(Area, "Received unknown message type: %u.", unsigned(Message->getType())); break;
    }
}

void bdLobbyServiceImpl::onConnect(bdReference<bdConnection>)
{
    if (m_connection.isNull())
        return;
    // The info is released once sent, so a further onConnect sends no authentication unless
    // connect has stored new info.
    if (m_authInfo.notNull())
    {
        const bdReference<bdMessage> Authentication(new bdMessage(BD_LOBBY_AUTHENTICATION, false));
        const bdReference<bdBitBuffer> Payload = Authentication->getPayload();
        WriteRawUInt32(*Payload, m_authInfo->m_ticketValue);
        WriteRawUInt32(*Payload, m_authInfo->m_ticketSeed);
        Payload->writeBits(m_authInfo->m_lobbyTicket, BD_AUTH_TICKET_SIZE * 8);
        m_connection->send(Authentication, false);
        // The key is set only after the authentication message has been handed over, since that
        // message must travel plain.
        m_connection->setSessionKey(m_authInfo->m_sessionKey);
        m_authInfo.release();
    }
    // Made once and kept: replacing it would leave existing service objects with a dangling
    // pointer.
    if (!m_taskManager)
        m_taskManager = new bdRemoteTaskManager(bdReference<bdConnection>(m_connection.get()));
    m_messaging.setTaskManager(m_taskManager);
    bdLogInfo(Area, "Connected to MatchMaking Service.");
}

void bdLobbyServiceImpl::onDisconnect(bdReference<bdConnection>)
{
    bdLogInfo(Area, "Disconnected from MatchMaking Service.");
    m_messaging.setTaskManager(nullptr);
}

bool bdLobbyServiceImpl::isConnected() const
{
    // Asks the connection itself rather than getStatus of this class, so fetching a service never
    // dispatches messages as a side effect.
    if (m_connection.notNull() && m_connection->getStatus() == bdConnection::BD_CONNECTED)
        return true;
    bdLogWarn(Area, "Not connected.");
    return false;
}

// Slot refers to the member pointer, so a new object is stored there for later calls and for the
// destructor to delete. While disconnected the answer is null even if the object exists; it is
// kept and returned again after a reconnection.
template <class Service>
Service* bdLobbyServiceImpl::getService(Service*& Slot)
{
    if (!isConnected())
        return nullptr;
    if (!Slot)
        Slot = new Service(m_taskManager);
    return Slot;
}

bdProfiles* bdLobbyServiceImpl::getProfilesManager()
{
    return getService(m_profiles);
}

bdMatchMaking* bdLobbyServiceImpl::getMatchMaking()
{
    return getService(m_matchMaking);
}

bdStats* bdLobbyServiceImpl::getStats()
{
    return getService(m_stats);
}

bdTeams* bdLobbyServiceImpl::getTeams()
{
    return getService(m_teams);
}

bdFriends* bdLobbyServiceImpl::getFriends()
{
    return getService(m_friends);
}

bdStorage* bdLobbyServiceImpl::getStorage()
{
    return getService(m_storage);
}
