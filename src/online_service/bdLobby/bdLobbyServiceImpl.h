#pragma once
// bdLobbyServiceImpl: the client of the online service's lobby. One stream
// connection to the lobby server, authenticated with the ticket that the
// online layer's authentication client obtained, carries remote tasks and
// pushed lobby messages. The lobby service owns the remote task manager and
// one object per service, made on first request once connected.
//
// The online layer connects it, calls getStatus from its lobby pump thread
// every 32 ms and from its frame update (the call dispatches what has
// arrived), and reaches the services through the getters. Nothing here
// locks: those callers take turns.
//
// Messages on the lobby connection: 1 task reply and 2 push message from
// the server; 3 to 10 (but 7) a remote task of the service with that id and
// 7 the authentication message, to the server.
//
// Authentication message (type 7, plain, not type checked): header bit 0,
// ticket value (32 bits), ticket seed (32 bits), the 128-byte lobby ticket,
// all without tags: 1,089 bits in 137 bytes. Every later frame in both
// directions may be encrypted with the ticket's session key.

#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdConnection/bdStreamConnection.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdAuth.h"
#include "online_service/bdLobby/bdFriends.h"
#include "online_service/bdLobby/bdMatchMaking.h"
#include "online_service/bdLobby/bdMessaging.h"
#include "online_service/bdLobby/bdRemoteTaskManager.h"
#include "online_service/bdLobby/bdStats.h"
#include "online_service/bdLobby/bdStorage.h"
#include "online_service/bdLobby/bdTeams.h"
#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>

class bdLobbyServiceImpl : public bdConnectionListener
{
public:
    bdLobbyServiceImpl();
    ~bdLobbyServiceImpl() override;
    bdLobbyServiceImpl(const bdLobbyServiceImpl&) = delete;
    bdLobbyServiceImpl& operator=(const bdLobbyServiceImpl&) = delete;

    // Keeps the authentication info (replacing any earlier one) and, the
    // first time only, makes the connection to the server and starts it
    // connecting: the connection's answer. False once a connection exists
    // (a new one needs a new lobby service) and without authentication info.
    bool connect(const bdAddr& Server, const bdReference<bdAuthInfo>& AuthInfo);
    // Dispatches every message that has arrived, then answers the
    // connection's status (not connected without a connection).
    bdConnection::Status getStatus();
    // Non-zero: pushed messages are dropped.
    void setDropPushMessages(uint32_t Drop) { m_dropPushMessages = Drop; }

    // Sends the authentication message, keys the connection with the
    // session key, forgets the authentication info and starts the task manager.
    void onConnect(bdReference<bdConnection> Connection) override;
    // The messaging service loses its task manager.
    void onDisconnect(bdReference<bdConnection> Connection) override;

    // Null (logged) unless connected; made on first use and kept.
    bdProfiles* getProfilesManager();
    bdMatchMaking* getMatchMaking();
    bdStats* getStats();
    bdTeams* getTeams();
    bdFriends* getFriends();
    bdStorage* getStorage();
    bdMessaging& getMessaging() { return m_messaging; }

    bdReference<bdStreamConnection> getConnection() const { return m_connection; }
    bdRemoteTaskManager* getTaskManager() const { return m_taskManager; }

protected:
    // The stream connection to the server; a test puts a scripted socket under it.
    virtual bdReference<bdStreamConnection> createConnection(const bdReference<bdCommonAddr>& Server);

private:
    void dispatch(const bdReference<bdMessage>& Message);
    bool isConnected() const;
    template <class Service>
    Service* getService(Service*& Slot);

    bdRemoteTaskManager* m_taskManager = nullptr;
    bdProfiles* m_profiles = nullptr;
    bdMatchMaking* m_matchMaking = nullptr;
    bdStats* m_stats = nullptr;
    bdFriends* m_friends = nullptr;
    bdTeams* m_teams = nullptr;
    bdStorage* m_storage = nullptr;
    bdMessaging m_messaging;
    uint32_t m_dropPushMessages = 0;
    bdReference<bdStreamConnection> m_connection;
    bdReference<bdAuthInfo> m_authInfo;
};
