// The net driver's tear-down in any order of destruction: the object
// system's exit purge destroys the newest objects first, so a driver's
// connections (and their channels and package maps) go before the driver;
// a connection freed on its own leaves the driver's lists.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "object/objects/ObjectTable.h"

namespace
{
class DriverTearDownTest : public ReplicationTest
{
protected:
    // Both sides connected with actor channels open on both ends.
    void ReplicateSome()
    {
        MakeSides();
        ASSERT_TRUE(Connect());
        AActor* A = SpawnRep();
        AActor* B = SpawnRep(FVector(40.0f, 0.0f, 0.0f));
        Target(A) = B;
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && ClientCopy(B) && Target(ClientCopy(A)); }));
        ASSERT_NE(FindActorChannel(ServerToClient(), A), nullptr);
    }
};
} // namespace

TEST_F(DriverTearDownTest, TheExitPurgeDestroysDriversAfterTheirConnectionsWithoutTouchingFreedOnes)
{
    ReplicateSome();
    GNetDriver = Server.Driver;
    // Everything goes in the purge's order (newest first): the connections
    // before the drivers that made them. The address sanitizer catches a
    // driver that reaches a freed connection.
    ShutdownObjectSystem();
    GNetDriver = nullptr;
    Server = FNetSide();
    Client = FNetSide();
}

TEST_F(DriverTearDownTest, AConnectionFreedOnItsOwnLeavesTheDriversLists)
{
    ReplicateSome();
    UNetConnection* ToClient = ServerToClient();
    UNetConnection* ToServer = ClientToServer();
    ASSERT_NE(ToClient, nullptr);
    ASSERT_NE(ToServer, nullptr);

    delete ToClient;
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);
    delete ToServer;
    EXPECT_EQ(Client.Driver->ServerConnection, nullptr);

    // The drivers go on working and go without reaching the freed connections.
    Step();
    Step();
}
