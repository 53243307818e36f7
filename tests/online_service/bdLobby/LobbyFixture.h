#pragma once
// A lobby service against the fake lobby server, with settings, ticket and
// authentication information made for the run.

#include "online_service/bdLobby/LobbyTestSupport.h"

#include "core/SettingsStore.h"

#include <gtest/gtest.h>

namespace online_test
{

class LobbyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        winsock::SetLoopbackOnly(true);
        Settings = WriteAndReadLobbySettings(Store, Server.Port(), "Night Walker");
        Server.SetServerKey(Settings.ServerKey);
        Ticket = IssueTicket(Settings);
        AuthInfo = ReadTicket(Settings, Ticket);
        ASSERT_TRUE(AuthInfo.notNull());
    }
    void TearDown() override { winsock::SetLoopbackOnly(false); }

    bdAddr ServerAddress() const { return bdAddr(bdInetAddr::fromString(Settings.Host.c_str()), Settings.Port); }

    bool ConnectAndAuthenticate()
    {
        if (!Lobby.connect(ServerAddress(), AuthInfo))
            return false;
        return PumpUntil(Lobby, Server,
                         [&] { return Server.Authenticated() && Lobby.getStatus() == bdConnection::BD_CONNECTED; });
    }

    // Pumps until the task is no longer pending.
    bool WaitFor(bdRemoteTask* Task)
    {
        return Task && PumpUntil(Lobby, Server, [&] { return Task->getStatus() != bdRemoteTask::BD_PENDING; });
    }

    FLogCapture Log;
    FIniSettingsStore Store;
    FFakeLobbyServer Server;
    FLobbySettings Settings;
    FIssuedTicket Ticket;
    bdReference<bdAuthInfo> AuthInfo;
    bdLobbyServiceImpl Lobby;
};

} // namespace online_test
