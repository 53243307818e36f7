// The console queries a client's connection to the server answers, and the
// driver's speed adaptation: its reset and the server's network thread rate.

#include "ReplicationTestSupport.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "net/NetConnection.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"

TEST_F(ReplicationTest, GetPingAndGetLossAnswerTheClientsConnectionStatistics)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    struct FCase
    {
        const char16_t* Command;
        float Lag; // seconds
        float Loss;
        int32_t Handled;
        std::u16string Answer;
    };
    const FCase Cases[] = {
        {u"GETPING", 0.125f, 0.0f, 1, u" 125"}, {u"getping", 0.0021f, 0.0f, 1, u" 5"},
        {u"GETLOSS", 0.1f, 12.7f, 1, u" 12"},   {u"GETLOSS", 0.1f, 0.0f, 1, u" 0"},
        {u"GETPINGS", 0.1f, 0.0f, 0, u""},      {u"STAT NET", 0.1f, 0.0f, 0, u""},
    };
    for (const FCase& Case : Cases)
    {
        ClientNet()->AvgLag = Case.Lag;
        ClientNet()->InLoss = Case.Loss;
        FStringLogOutput Output;
        const std::u16string Command = Case.Command;
        SCOPED_TRACE(std::string(Command.begin(), Command.end()));
        EXPECT_EQ(GEngineServices.NetDriver->Exec(Client.Driver, Case.Command, Output), Case.Handled);
        EXPECT_TRUE(Str(Output.Collected) == Case.Answer);
    }
    // A server has no connection of its own to ask.
    FStringLogOutput Output;
    EXPECT_EQ(GEngineServices.NetDriver->Exec(Server.Driver, u"GETPING", Output), 0);
}

TEST_F(ReplicationTest, ResettingNetSpeedsStartsTheAdaptationAfreshOnBothSides)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    ServerNet()->AvgLag = 1.5f;
    ServerNet()->LagCount = 3;
    Server.Net->RefLag = 0.01f;
    Server.Net->NetSpeed = Server.Net->ServerMinNetSpeed;
    Server.Net->ResetNetSpeeds();
    EXPECT_EQ(ServerNet()->AvgLag, 0.0f);
    EXPECT_EQ(ServerNet()->LagCount, 0);
    // The connection with a player adapted once: the speed is clamped to the
    // server's maximum, and the reference lag moved toward the measured lag.
    EXPECT_EQ(Server.Net->NetSpeed, Server.Net->ServerMaxNetSpeed);
    EXPECT_FLOAT_EQ(Server.Net->RefLag, 0.95f * Server.Net->LagToTakeAction);

    // A client whose connection has no player yet keeps the open speed.
    ClientNet()->AvgLag = 0.7f;
    Client.Net->ResetNetSpeeds();
    EXPECT_EQ(ClientNet()->AvgLag, 0.0f);
    EXPECT_EQ(Client.Net->NetSpeed, 999999);
    EXPECT_EQ(Client.Net->TargetSpeed, Client.Net->ClientMinNetSpeed);
    EXPECT_FLOAT_EQ(Client.Net->RefLag, Client.Net->LagToTakeAction);

    EXPECT_EQ(Str(Server.Net->GetLocalAddressText()), u"127.0.0.1");
}

// A server that measures a slow link sends half as often: its network
// thread's period goes to 66 ms below 10,000 bytes a second, and back.
TEST_F(ReplicationTest, ASlowServerMovesTheNetworkThreadToItsLongPeriodAndBack)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    TWorkerThread<NetworkThread> Thread;
    SetNetworkThreadForTests(&Thread);
    FNetDriver& Net = *Server.Net;
    Net.ServerMinNetSpeed = 2600;
    Net.ServerMaxNetSpeed = 200000;
    Net.RefLag = Net.LagToTakeAction;
    Net.LastDropTime = -100.0f;
    Net.LastChangeTime = -100.0f;
    // A lag above the allowed: the speed drops to the minimum.
    ServerNet()->AvgLag = Net.MaxAllowedLag + 1.0f;
    Net.AdaptSpeed(ServerToClient());
    EXPECT_EQ(Net.NetSpeed, 2600);
    EXPECT_EQ(Thread.GetPeriod(), 66);
    // A fast link again.
    Net.NetSpeed = 50000;
    Net.LastDropTime = -100.0f;
    ServerNet()->AvgLag = 0.0f;
    Net.AdaptSpeed(ServerToClient());
    EXPECT_GE(Net.NetSpeed, 10000);
    EXPECT_EQ(Thread.GetPeriod(), 33);
    // A client's adaptation leaves the thread alone.
    Thread.SetPeriod(20);
    Client.Net->AdaptSpeed(ClientToServer());
    EXPECT_EQ(Thread.GetPeriod(), 20);
    SetNetworkThreadForTests(nullptr);
}
