// The console queries a client's connection to the server answers.

#include "ReplicationTestSupport.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "net/NetConnection.h"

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
