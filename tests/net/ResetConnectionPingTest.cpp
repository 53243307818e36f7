// A player controller's "resetConnectionPing" restarts the ping measurement
// of its connection: the driver of that connection clears every lag
// statistic and starts its speed adaptation afresh. A client's local
// controller reaches its server connection through the process's driver; a
// server's controller its own client connection.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/NetNatives.h"

namespace
{
class ResetConnectionPingTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetNetNativeBodies(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
        PlayerClass = MakeActorClass(
            u"PingPlayerController", {},
            [](ScriptAsm::FScriptClassBuilder& B) { B.NativeFunction(u"resetConnectionPing", 1677); },
            APlayerController::StaticClass());
    }

    // Lag figures as a few statistics periods would have left them.
    static void Measured(FNetConnection* Net)
    {
        Net->AvgLag = 0.3f;
        Net->BestLag = 0.1f;
        Net->LagAcc = 1.2;
        Net->LagCount = 4;
    }
    static bool Cleared(const FNetConnection* Net)
    {
        return Net->AvgLag == 0.0f && Net->BestLag == 9999.0f && Net->LagAcc == 0.0 && Net->LagCount == 0;
    }

    UClass* PlayerClass = nullptr;
};
} // namespace

TEST_F(ResetConnectionPingTest, AClientsScriptCallClearsItsServerConnectionsLagAndRestartsTheSpeed)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    Measured(ClientNet());
    Measured(ServerNet());
    Client.Net->NetSpeed = 3000;
    Client.Net->RefLag = 0.9f;
    AActor* Local = Client.Level->SpawnActorOfClass(PlayerClass, FName(), FVector(), FRotator());
    ASSERT_NE(Local, nullptr);

    GNetDriver = Client.Driver;
    SendActorEvent(Local, FName(u"resetConnectionPing"));
    GNetDriver = nullptr;

    EXPECT_TRUE(Cleared(ClientNet()));
    EXPECT_NE(Client.Net->NetSpeed, 3000);
    EXPECT_GE(Client.Net->NetSpeed, Client.Net->ClientMinNetSpeed);
    EXPECT_GE(Client.Net->TargetSpeed, Client.Net->ClientMinNetSpeed);
    EXPECT_LE(Client.Net->TargetSpeed, Client.Net->ClientMaxNetSpeed);
    EXPECT_NE(Client.Net->RefLag, 0.9f);
    // The server's own measure of the client is its own business.
    EXPECT_FALSE(Cleared(ServerNet()));
}

TEST_F(ResetConnectionPingTest, AServersControllerResetsItsOwnConnectionsDriverAndNothingWithoutOne)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    Measured(ClientNet());
    Measured(ServerNet());
    // No process driver is current: the controller's connection names its driver.
    ASSERT_EQ(GNetDriver, nullptr);
    EXPECT_TRUE(ResetConnectionPing(static_cast<APlayerController*>(ServerPlayer)));
    EXPECT_TRUE(Cleared(ServerNet()));
    EXPECT_FALSE(Cleared(ClientNet()));

    // A controller without a connection on a machine without a driver, or
    // no controller at all, changes nothing.
    Measured(ServerNet());
    AActor* Alone = Server.Level->SpawnActorOfClass(PlayerClass, FName(), FVector(), FRotator());
    EXPECT_FALSE(ResetConnectionPing(static_cast<APlayerController*>(Alone)));
    EXPECT_FALSE(ResetConnectionPing(nullptr));
    EXPECT_FALSE(Cleared(ServerNet()));
}
