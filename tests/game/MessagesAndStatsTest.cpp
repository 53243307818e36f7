// The message manager (timed messages, history, expiry, formatting, lobby
// lines, team text reaching only its team) and the statistics logger
// (layout, passes oldest first, client answers refused for server ids).

#include "Live/VersusMenuFlow.h"
#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/actors/MessageManager.h"
#include "game/actors/StatLogger.h"
#include "object/objects/Package.h"

#include <string>

using namespace ScriptAsm;

namespace
{
std::u16string Text(const FString& S)
{
    return std::u16string(*S);
}

class MessageManagerTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // Registration only queues a class. The queue has to be processed before a test can spawn
        // an actor of it.
        RegisterNativeClass<AMessageManager>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<AStatLogger>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        MakeLevel();
    }

    // The history limit is set per manager, so each test can choose one small enough to overflow
    // or large enough not to.
    AMessageManager* NewManager(int32_t MaxHistory)
    {
        auto* Manager = static_cast<AMessageManager*>(Spawn(AMessageManager::StaticClass()));
        Manager->MaxHistory = MaxHistory;
        return Manager;
    }
};

TEST_F(MessageManagerTest, MessagesKeepTheirLifetimeKindAndOrder)
{
    AMessageManager* Manager = NewManager(3);
    struct FCase
    {
        float Lifetime;
        int32_t Kind;
        float StoredLifetime;
        int32_t StoredKind;
    };
    // A lifetime loses its fraction, 7.8 becoming 7, and one below a second becomes 5, as 0.9 and
    // -0.5 show. Kinds up to 20 are kept, while 21 and -1 are stored as 0.
    const FCase Cases[] = {{0.9f, 3, 5.0f, 3}, {7.8f, 20, 7.0f, 20}, {2.0f, 21, 2.0f, 0}, {-0.5f, -1, 5.0f, 0}};
    for (const FCase& Case : Cases)
    {
        InsertTimedMessage(Manager, u"x", nullptr, Case.Kind, Case.Lifetime);
        // New messages go in at the front, so index 0 is the one just inserted.
        EXPECT_FLOAT_EQ(Manager->Active[0].Lifetime, Case.StoredLifetime);
        EXPECT_EQ(Manager->Active[0].Kind, Case.StoredKind);
    }
    // Five messages through a history of three: the last three, newest first.
    InsertTimedMessage(Manager, u"fifth", nullptr, 0, 1.0f);
    ASSERT_EQ(Manager->History.Num(), 3);
    EXPECT_EQ(Text(Manager->History[0].Text), u"fifth");
    // Sequence numbers start at 0. The fifth message has number 4, and the oldest one kept in a
    // history of three has number 2.
    EXPECT_EQ(Manager->History[2].Sequence, 2);
    EXPECT_EQ(Manager->MessageSequence, 5);
    // The history limit does not bound the active list, which still holds all five.
    EXPECT_EQ(Manager->Active.Num(), 5);
}

TEST_F(MessageManagerTest, MessagesExpireAtTheScanAfterTheirLifetime)
{
    AMessageManager* Manager = NewManager(10);
    // The level clock gives a message its age, while the argument of ExpireMessages only decides
    // when the next scan is due. The test moves the two apart.
    Info->TimeSeconds = 10.0f;
    InsertTimedMessage(Manager, u"short", nullptr, 0, 5.0f);
    InsertTimedMessage(Manager, u"long", nullptr, 0, 30.0f);
    Info->TimeSeconds = 15.0f;
    ExpireMessages(Manager, 1.5f);
    EXPECT_EQ(Manager->Active.Num(), 2); // age 5 is not beyond 5
    Info->TimeSeconds = 15.5f;
    // The short message is now 5.5 seconds old and past its lifetime of 5, yet it stays until a
    // scan runs. The 0.6 of the next call brings that scan.
    ExpireMessages(Manager, 0.5f); // the clock has not passed a second again
    EXPECT_EQ(Manager->Active.Num(), 2);
    ExpireMessages(Manager, 0.6f);
    ASSERT_EQ(Manager->Active.Num(), 1);
    EXPECT_EQ(Text(Manager->Active[0].Text), u"long");
    EXPECT_EQ(Manager->History.Num(), 2); // the history never expires
    ClearMessages(Manager);
    EXPECT_EQ(Manager->History.Num(), 0);
}

TEST(MessageTextTest, FormattingOnlyReadsSuppliedArguments)
{
    EXPECT_EQ(Text(FormatMessageText(u"%s took %s", {FString(u"Ann"), FString(u"the file")})), u"Ann took the file");
    // A stray "%s" without an argument is left out, not read.
    EXPECT_EQ(Text(FormatMessageText(u"%s and %s", {FString(u"Ann")})), u"Ann and ");
    // A doubled percent sign becomes a single one, while "%d" is not a supported placeholder and
    // stays as text.
    EXPECT_EQ(Text(FormatMessageText(u"100%% %d", {})), u"100% %d");
    std::u16string Long(300, u'a');
    // Formatted text is capped at 256 characters, so 44 of the 300 are dropped.
    EXPECT_EQ(FormatMessageText(FString(Long.c_str()), {}).Len(), 256);
}

TEST(MessageTextTest, LobbyTextIsCutIntoLines)
{
    const std::u16string Long(100, u'x');
    const std::vector<FString> Lines = SplitLobbyText(FString(Long.c_str()));
    // The first line takes 45 characters and a hyphen. Later lines spend two columns on the indent
    // and take 43, so 100 splits into 45, 43 and 12. The last line needs no hyphen.
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Text(Lines[0]), std::u16string(45, u'x') + u"-");
    EXPECT_EQ(Text(Lines[1]), u"  " + std::u16string(43, u'x') + u"-");
    EXPECT_EQ(Text(Lines[2]), u"  " + std::u16string(12, u'x'));
    // A space after the 37th character ends the line there; "|" is dropped.
    const std::u16string Words = std::u16string(40, u'a') + u" b|c";
    const std::vector<FString> Broken = SplitLobbyText(FString(Words.c_str()));
    ASSERT_EQ(Broken.size(), 2u);
    EXPECT_EQ(Text(Broken[0]), std::u16string(40, u'a'));
    // The space at the break is used up, and the two spaces seen here are the indent of a
    // continued line.
    EXPECT_EQ(Text(Broken[1]), u"  bc");
    // Once the bars are dropped nothing is left, and an empty text gives no line at all, not one
    // empty line.
    EXPECT_TRUE(SplitLobbyText(u"|||").empty());
}

namespace
{
// Stores each line as it arrives and counts the change notices apart from the lines, so a test can
// tell one notice per text from one per line.
class FRecordingChatSink final : public FVersusChatSink
{
public:
    void AppendChatLine(const FString& Line) override { Lines.push_back(Text(Line)); }
    void ChatLinesChanged() override { ++Batches; }
    std::vector<std::u16string> Lines;
    int32_t Batches = 0;
};
} // namespace

// In the lobby a team text becomes lobby chat lines; in game it does not.
TEST(MessageTextTest, LobbyTextGoesToTheChatOnlyInTheLobby)
{
    FRecordingChatSink Sink;
    // The static pointer refers to a local object, so it has to be reset before the test ends.
    VersusMenuFlow::ChatSink = &Sink;
    // With a sink but no menu flow the text is refused, so the sink alone is not enough.
    EXPECT_FALSE(PostLobbyChatText(u"no flow"));
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    Flow->StateFlags = VersusMenuFlow::StateInGame;
    EXPECT_FALSE(PostLobbyChatText(u"in game"));
    EXPECT_TRUE(Sink.Lines.empty());
    // Assigns the whole state, which also drops the in-game flag set above.
    Flow->StateFlags = 0x20000;
    const std::u16string Long(100, u'x');
    EXPECT_TRUE(PostLobbyChatText(FString(Long.c_str())));
    EXPECT_EQ(Sink.Lines.size(), 3u);
    EXPECT_EQ(Sink.Lines[2], u"  " + std::u16string(12, u'x'));
    // Three lines arrived, but the sink is told of the change once, after one posted text.
    EXPECT_EQ(Sink.Batches, 1);
    VersusMenuFlow::Destroy();
    VersusMenuFlow::ChatSink = nullptr;
}

TEST_F(MessageManagerTest, TeamTextReachesOnlyItsTeam)
{
    // The controller class gets an object property named MessageManager, the link by which a
    // player's manager is found. The loop below fills it through the property's offset, as no C++
    // member is used for it.
    UClass* ControllerClass =
        MakeActorClass(u"MessagedController", {},
                       [](FScriptClassBuilder& B)
                       { B.Member<UObjectProperty>(u"MessageManager")->ObjectClass = AActor::StaticClass(); },
                       APlayerController::StaticClass());
    AMessageManager* Managers[3] = {};
    for (int32_t I = 0; I < 3; ++I)
    {
        auto* Controller = static_cast<APlayerController*>(Spawn(ControllerClass));
        auto* Player = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        // Players 0 and 1 are on team 0 and player 2 is on team 1.
        Player->TeamIndex = I == 2 ? 1 : 0;
        Controller->PlayerReplicationInfo = Player;
        // Puts the controller at the head of the level's list, keeping the earlier ones linked
        // behind it, so that all three can be reached from there.
        Controller->NextController = Info->ControllerList;
        Info->ControllerList = Controller;
        Managers[I] = NewManager(4);
        *reinterpret_cast<UObject**>(FindNamedProperty(ControllerClass, u"MessageManager")
                                         ->ElementIn(reinterpret_cast<uint8_t*>(Controller))) = Managers[I];
    }
    // Goes out through the first manager, which also receives its own copy because its player is
    // on team 0.
    SendTextToTeam(Managers[0], u"regroup", 0, 7, 4.0f);
    EXPECT_EQ(Managers[0]->Active.Num(), 1);
    EXPECT_EQ(Managers[1]->Active.Num(), 1);
    EXPECT_EQ(Managers[2]->Active.Num(), 0);
    EXPECT_EQ(Managers[1]->Active[0].Kind, 7);
    // Team -1 addresses everybody, so the manager of team 1 gets its first message here.
    SendTextToTeam(Managers[2], u"all", -1, 0, 4.0f);
    for (AMessageManager* Manager : Managers)
        EXPECT_EQ(Text(Manager->Active[0].Text), u"all");
}

TEST_F(MessageManagerTest, StatisticsPassesAndClientAnswers)
{
    auto* Logger = static_cast<AStatLogger*>(Spawn(AStatLogger::StaticClass()));
    int32_t Value = -1;
    EXPECT_FALSE(Logger->GetValue(1, Value)); // before the layout nothing is found
    // An increment before the layout has to be lost: the value is 2 after the two increments
    // further down, not 3.
    Logger->Inc(1);
    const FStatDescriptor Table[] = {
        {1, STAT_Int, STATSCOPE_Server}, {2, STAT_Float, STATSCOPE_Server}, {3, STAT_Bool, STATSCOPE_Server},
        {4, STAT_Int, STATSCOPE_Client}, {5, STAT_Int, STATSCOPE_Server}, {6, STAT_Int, STATSCOPE_Local},
    };
    for (const FStatDescriptor& Stat : Table)
        Logger->Stats.AddItem(Stat);
    Logger->SlotsPerClientStat = 3;
    Logger->InitStats();
    ASSERT_TRUE(Logger->bStatsReady);
    // Int and bool share the int values; the client statistic reserves 3 slots.
    EXPECT_EQ(Logger->IntValues.Num(), 7);
    // Only the one float statistic lives in the float array. The int array holds four single slots
    // and the three reserved for the client statistic, which makes 7.
    EXPECT_EQ(Logger->FloatValues.Num(), 1);
    // Statistics 1 and 3 take int slots 0 and 1 and the client statistic takes 2 to 4, so the next
    // one starts at 5.
    EXPECT_EQ(Logger->Stats[4].ValueIndex, 5);

    Logger->Inc(1);
    Logger->Inc(1); // Dec's body is Inc's
    Logger->ModifyStat(3, 5); // a boolean is not modified
    // An increment works on a float statistic too and adds 1.0.
    Logger->Inc(2);
    EXPECT_TRUE(Logger->GetValue(1, Value));
    EXPECT_EQ(Value, 2);
    float F = 0.0f;
    EXPECT_TRUE(Logger->GetValueF(2, F));
    EXPECT_FLOAT_EQ(F, 1.0f);
    // The getters are typed: an int statistic is not converted for the float getter, which reports
    // failure.
    EXPECT_FALSE(Logger->GetValueF(1, F));

    // A client may only answer for a client statistic.
    EXPECT_FALSE(Logger->StoreFromClient(1, 999));
    EXPECT_TRUE(Logger->GetValue(1, Value));
    EXPECT_EQ(Value, 2);
    EXPECT_TRUE(Logger->StoreFromClient(4, 17));
    EXPECT_TRUE(Logger->GetValue(4, Value));
    EXPECT_EQ(Value, 17);
    Logger->StoreFromServer(3, 9); // the int sync leaves a boolean alone
    EXPECT_TRUE(Logger->GetValue(3, Value));
    // This 0 also proves that the ModifyStat call above left the boolean alone.
    EXPECT_EQ(Value, 0);

    // Passes: two at a time, oldest first (later descriptors first on ties).
    Logger->RepPerTick = 2;
    // A pass stamps the statistics it picks with the current tick and then advances it, so the
    // first pass writes 1 and the second 2. A stamp of 0 means not yet sent.
    Logger->Tick = 1;
    // Half a second is not enough for a pass, but it is kept: the following 0.7 brings the sum to
    // 1.2.
    Logger->ReplicationPass(0.5f);
    EXPECT_EQ(Logger->Stats[5].LastReplicated, 0);
    Logger->ReplicationPass(0.7f); // elapsed 1.2: a pass
    EXPECT_EQ(Logger->Stats[5].LastReplicated, 1);
    EXPECT_EQ(Logger->Stats[4].LastReplicated, 1);
    EXPECT_EQ(Logger->Stats[3].LastReplicated, 0);
    // Entries 5 and 4 carry stamp 1 now, so the four still at 0 are older. Of these the later
    // ones, 3 and 2, go first and entry 1 has to wait.
    Logger->ReplicationPass(1.1f); // elapsed 2.3
    EXPECT_EQ(Logger->Stats[3].LastReplicated, 2);
    EXPECT_EQ(Logger->Stats[2].LastReplicated, 2);
    EXPECT_EQ(Logger->Stats[1].LastReplicated, 0);

    // Resetting clears values but keeps the layout: statistic 4 is still found, and its 17 has
    // become 0.
    Logger->ResetStats();
    EXPECT_TRUE(Logger->GetValue(4, Value));
    EXPECT_EQ(Value, 0);
}
} // namespace
