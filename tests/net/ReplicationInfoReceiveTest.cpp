// The replication infos' own steps when a client copy takes a run of
// received values: the game replication info notes when its values arrived
// (its count-down runs from there), and the player replication info
// announces a new player name once and, for the local player, takes its
// connection's half round trip off the ping that arrived.

#include "../engine/EngineTestClient.h"
#include "ReplicationTestSupport.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ReplicationInfoNatives.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/Replication.h"
#include "object/objects/Package.h"

namespace
{
class ReplicationInfoReceiveTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        PlayerInfoClass = MakeActorClass(
            u"NetPlayerInfo", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                B.Member<UStrProperty>(u"PlayerName", PropReplicated);
                B.Member<UIntProperty>(u"Ping", PropReplicated);
                B.Member<UIntProperty>(u"Kills", PropReplicated);
                AddRecordingEvent(B, EActorEvent::ClientNameChange).Function->FuncFlags |= FUNC_Simulated;
            },
            APlayerReplicationInfo::StaticClass());
        GameInfoClass = MakeActorClass(
            u"NetGameInfo", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            {
                B.Member<UIntProperty>(u"GameTime", PropReplicated);
                B.Member<UFloatProperty>(u"ElapsedTime", PropReplicated);
                B.Member<UFloatProperty>(u"ValuesArrivedTime");
                B.Member<UIntProperty>(u"LastRemainingSeconds");
            },
            AGameReplicationInfo::StaticClass());
        for (UClass* Class : {PlayerInfoClass, GameInfoClass})
        {
            auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
            Defaults->msNetwork.Role = ROLE_Authority;
            Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
            Defaults->msNetwork.NetUpdateRate = 100.0f;
        }
    }

    void TearDown() override
    {
        GEngine = nullptr;
        ReplicationTest::TearDown();
    }

    AActor* SpawnOnServer(UClass* Class)
    {
        return Server.Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator());
    }

    // The client's first viewport is driven by a player controller whose
    // player replication info is the given one.
    void MakeLocalPlayer(AActor* Info)
    {
        GEngine = MakeEngine();
        auto* TestClient = static_cast<UClient*>(
            UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
        GEngine->Client = TestClient;
        auto* Viewport =
            static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), TestClient, FName(), 0));
        TestClient->Viewports.AddItem(Viewport);
        auto* Player = static_cast<APlayerController*>(
            Client.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Player, nullptr);
        Player->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Info);
        Viewport->Actor = Player;
    }

    // Lets a few frames pass so a repeated application would show.
    void Settle()
    {
        for (int32_t I = 0; I < 10; ++I)
            Step();
    }

    UClass* PlayerInfoClass = nullptr;
    UClass* GameInfoClass = nullptr;
};
} // namespace

TEST_F(ReplicationInfoReceiveTest, ANewPlayerNameIsAnnouncedOnceAndALetterCaseChangeNever)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Info = SpawnOnServer(PlayerInfoClass);
    ActorMember<FString>(Info, u"PlayerName") = u"Alice";
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Info) != nullptr; }));
    AActor* Copy = ClientCopy(Info);
    Settle();
    EXPECT_EQ(ActorMember<FString>(Copy, u"PlayerName"), FString(u"Alice"));
    EXPECT_EQ(CountEvents(Copy, u"ClientNameChange"), 1);

    // Other values arriving announce nothing.
    ActorMember<int32_t>(Info, u"Kills") = 3;
    ASSERT_TRUE(StepUntil([&] { return ActorMember<int32_t>(Copy, u"Kills") == 3; }));
    Settle();
    EXPECT_EQ(CountEvents(Copy, u"ClientNameChange"), 1);

    // The same name in other letters is no new name, whether or not it travels.
    ActorMember<FString>(Info, u"PlayerName") = u"ALICE";
    ActorMember<int32_t>(Info, u"Kills") = 4;
    ASSERT_TRUE(StepUntil([&] { return ActorMember<int32_t>(Copy, u"Kills") == 4; }));
    Settle();
    EXPECT_EQ(CountEvents(Copy, u"ClientNameChange"), 1);

    ActorMember<FString>(Info, u"PlayerName") = u"Bob";
    ASSERT_TRUE(StepUntil([&] { return ActorMember<FString>(Copy, u"PlayerName") == FString(u"Bob"); }));
    Settle();
    EXPECT_EQ(CountEvents(Copy, u"ClientNameChange"), 2);
}

TEST_F(ReplicationInfoReceiveTest, TheLocalPlayersPingLosesHalfTheRoundTripOncePerArrivedValue)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Mine = SpawnOnServer(PlayerInfoClass);
    AActor* Other = SpawnOnServer(PlayerInfoClass);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Mine) && ClientCopy(Other); }));
    AActor* MyCopy = ClientCopy(Mine);
    AActor* OtherCopy = ClientCopy(Other);
    MakeLocalPlayer(MyCopy);
    // A measured round trip of 60 ms that no statistics period replaces meanwhile.
    ClientNet()->StatPeriod = 1e6;
    ClientNet()->AvgLag = 0.0601f;

    const auto Arrive = [&](int32_t Ping)
    {
        ActorMember<int32_t>(Mine, u"Ping") = Ping;
        ActorMember<int32_t>(Other, u"Ping") = Ping;
        ASSERT_TRUE(StepUntil([&] { return ActorMember<int32_t>(OtherCopy, u"Ping") == Ping; }));
        Settle();
    };
    // 100 - 30.05, toward zero; the other player's ping is left as measured.
    Arrive(100);
    EXPECT_EQ(ActorMember<int32_t>(MyCopy, u"Ping"), 69);
    EXPECT_EQ(ActorMember<int32_t>(OtherCopy, u"Ping"), 100);

    // Other values arriving leave the corrected ping alone.
    ActorMember<int32_t>(Mine, u"Kills") = 7;
    ASSERT_TRUE(StepUntil([&] { return ActorMember<int32_t>(MyCopy, u"Kills") == 7; }));
    Settle();
    EXPECT_EQ(ActorMember<int32_t>(MyCopy, u"Ping"), 69);

    // A ping below the half round trip stays at 0; so does one under an
    // unmeasured connection (its lag still at the "unknown" 9999 seconds).
    Arrive(20);
    EXPECT_EQ(ActorMember<int32_t>(MyCopy, u"Ping"), 0);
    ClientNet()->AvgLag = 9999.0f;
    Arrive(250);
    EXPECT_EQ(ActorMember<int32_t>(MyCopy, u"Ping"), 0);
    EXPECT_EQ(ActorMember<int32_t>(OtherCopy, u"Ping"), 250);
}

TEST_F(ReplicationInfoReceiveTest, TheGameReplicationInfoCountsDownFromWhenItsValuesArrived)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Game = SpawnOnServer(GameInfoClass);
    ActorMember<int32_t>(Game, u"GameTime") = 300;
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Game) != nullptr; }));
    AActor* Copy = ClientCopy(Game);
    ASSERT_TRUE(Copy->IsA(AGameReplicationInfo::StaticClass()));
    ActorMember<int32_t>(Copy, u"LastRemainingSeconds") = 1000;
    Settle();

    Client.Info->TimeSeconds = 50.0f;
    ActorMember<float>(Game, u"ElapsedTime") = 100.0f;
    ASSERT_TRUE(StepUntil([&] { return ActorMember<float>(Copy, u"ElapsedTime") == 100.0f; }));
    Settle();
    EXPECT_FLOAT_EQ(ActorMember<float>(Copy, u"ValuesArrivedTime"), 50.0f);
    Client.Info->TimeSeconds = 60.0f;
    EXPECT_EQ(RemainingSeconds(Copy), 190);

    // Frames without news leave the arrival time where it was.
    Settle();
    EXPECT_FLOAT_EQ(ActorMember<float>(Copy, u"ValuesArrivedTime"), 50.0f);
}
