// The level's cheat and tuning commands: the game clock, the players'
// values, the AI controllers' map rules, the net tuning without a driver,
// the debug pawns and the replication report.

#include "../LevelTestSupport.h"

#include "core/PosixTestFileService.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ReplicationInfoNatives.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/LevelCommandTable.h"
#include "object/objects/Property.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace ScriptAsm;
using namespace ScriptMembers;

namespace
{
// The fixture for commands that are given as text to Level->ExecLevelCommand and judged by what
// they leave behind. An answer of 1 means the level handled the line, 0 that it did not. A test
// that needs a game calls MakeGame, which builds script classes with the members by name, then
// reads the results back through the same names.
class LevelCheatCommandsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // Called at both ends of a test, so that debug pawns noted by one test are not carried
        // into the next.
        ForgetDebugPawns();
        MakeLevel();
    }
    void TearDown() override
    {
        ForgetDebugPawns();
        LevelTest::TearDown();
    }
    // A game with a replication info that lists players with the given names.
    AActor* MakeGame(int32_t TimeLimit, std::initializer_list<const char16_t*> Names)
    {
        // The classes are built from the native replication and game info classes, and the script
        // members are added by name. Both the tests and the helpers below look them up by these
        // exact names, so a renamed member must be changed in each place.
        UClass* PlayerClass = MakeActorClass(
            u"CheatPlayerInfo", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UStrProperty>(u"PlayerName");
                B.Member<UFloatProperty>(u"Hack");
                B.Member<UIntProperty>(u"Lives");
                B.Member<UIntProperty>(u"Score");
            },
            APlayerReplicationInfo::StaticClass());
        UClass* ReplicationClass =
            MakeActorClass(u"CheatGameReplication", {},
                           [](FScriptClassBuilder& B)
                           {
                               B.Member<UIntProperty>(u"GameTime");
                               B.Member<UFloatProperty>(u"ElapsedTime");
                               auto* List = B.Member<UArrayProperty>(u"PlayerInfoList");
                               // The element of a script array is a property of its own, so it
                               // needs its object class set just as a plain object member does.
                               FScriptFunctionBuilder::Element<UObjectProperty>(List)->ObjectClass =
                                   UObject::StaticClass();
                           });
        UClass* GameClass = MakeActorClass(
            u"CheatGame", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass = AActor::StaticClass();
                B.Member<UIntProperty>(u"TimeLimit");
            },
            AGameInfo::StaticClass());
        auto* Game = static_cast<AGameInfo*>(Spawn(GameClass));
        // Hangs the game on the level info. The time test runs its first command before this has
        // happened, which covers the level without a game.
        Info->Game = Game;
        *IntMember(Game, u"TimeLimit") = TimeLimit;
        AActor* Replication = Spawn(ReplicationClass);
        *ObjectMember(Game, u"GameReplicationInfo") = Replication;
        *IntMember(Replication, u"GameTime") = TimeLimit;
        auto* List = Cast<UArrayProperty>(FindNamedProperty(ReplicationClass, u"PlayerInfoList"));
        // ElementIn gives the address of the array inside this object. The cast holds because the
        // element was declared above as an object property, so the storage is an array of object
        // pointers.
        auto* Players = reinterpret_cast<TArray<UObject*>*>(List->ElementIn(reinterpret_cast<uint8_t*>(Replication)));
        for (const char16_t* Name : Names)
        {
            AActor* Player = Spawn(PlayerClass);
            *MemberOf<UStrProperty, FString>(Player, u"PlayerName") = FString(Name);
            *IntMember(Player, u"Lives") = 3;
            // Players are added in the order of Names, so a name's position is also the index that
            // Player takes. Each starts with 3 lives, which lets a test see whose value a command
            // left alone.
            Players->AddItem(Player);
        }
        return Replication;
    }
    // Index counts from 0 in the order of the names given to MakeGame and must lie within that
    // list.
    UObject* Player(AActor* Replication, int32_t Index)
    {
        auto* List = Cast<UArrayProperty>(FindNamedProperty(Replication->GetClass(), u"PlayerInfoList"));
        return (*reinterpret_cast<TArray<UObject*>*>(List->ElementIn(reinterpret_cast<uint8_t*>(Replication))))[Index];
    }
};
} // namespace

TEST_F(LevelCheatCommandsTest, CheatTimeLeavesTheGivenSecondsOnTheGameClock)
{
    // Without a game the command is still handled.
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT TIME=30", Log), 1);
    AActor* Replication = MakeGame(600, {});
    Info->TimeSeconds = 100.0f;
    Replication->msNetwork.Role = ROLE_Authority;
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT TIME=30", Log), 1);
    EXPECT_EQ(RemainingSeconds(Replication), 30);
    // The start time is moved back so that the clock shows the wanted rest: 100 - 600 + 30 = -470.
    // At 100 seconds the game has then run for 570 of its 600 seconds, which leaves 30.
    EXPECT_FLOAT_EQ(Info->Game->GameStartTime, 100.0f - 600.0f + 30.0f);
}

TEST_F(LevelCheatCommandsTest, CheatOnAPlayerAppliesTheFirstParameterFound)
{
    // Bobby is listed before Bo on purpose: a match that looked for the typed word inside the
    // player's name would stop at Bobby first.
    AActor* Replication = MakeGame(600, {u"Bobby", u"Bo", u"Ann"});
    UObject* Bobby = Player(Replication, 0);
    UObject* Bo = Player(Replication, 1);
    UObject* Ann = Player(Replication, 2);
    // "BOB" holds "BO" but not "BOBBY".
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT bob LIVES=5", Log), 1);
    EXPECT_EQ(*IntMember(Bo, u"Lives"), 5);
    EXPECT_EQ(*IntMember(Bobby, u"Lives"), 3);
    // With both parameters given, just LIVES=9 is applied and the score stays as it was. The next
    // command adds 4, so the score ends at 4; it would be 8 if the first line had also counted.
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT ann INCSCORE=4 LIVES=9", Log), 1);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT ann INCSCORE=4", Log), 1);
    EXPECT_EQ(*IntMember(Ann, u"Score"), 4); // LIVES comes before INCSCORE: one change a command
    EXPECT_EQ(*IntMember(Ann, u"Lives"), 9);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT ann HACK=0.5", Log), 1);
    EXPECT_FLOAT_EQ(*FloatMember(Ann, u"Hack"), 0.5f);
    // A named player without a parameter, or nobody named: not applied.
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT ann", Log), 0);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT zed LIVES=1", Log), 0);
}

TEST_F(LevelCheatCommandsTest, MapRulesToggleOnEveryAIControllerOfTheChain)
{
    auto* First = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    auto* Second = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    // The human controller stands between the two AI controllers, so the walk has to step over it
    // and go on to reach the second one.
    auto* Human = static_cast<AController*>(Spawn(APlayerController::StaticClass()));
    Info->ControllerList = First;
    First->NextController = Human;
    Human->NextController = Second;
    EXPECT_EQ(Level->ExecLevelCommand(u"MAPRULES", Log), 1);
    EXPECT_EQ(First->AIFlags & AIFlag_NoMapRules, AIFlag_NoMapRules);
    EXPECT_EQ(Second->AIFlags & AIFlag_NoMapRules, AIFlag_NoMapRules);
    // A loop in the chain ends.
    Second->NextController = First;
    // The chain now runs First, Human, Second and back to First. The check is that the command
    // returns at all; the flags are not looked at again after this second toggle.
    EXPECT_EQ(Level->ExecLevelCommand(u"MAPRULES", Log), 1);
    // Opens the loop again, so that nothing later in the test walks an endless chain.
    Second->NextController = nullptr;
    EXPECT_EQ(Level->ExecLevelCommand(u"SETNET POSSPEED 250", Log), 1); // no driver: nothing
    EXPECT_EQ(Level->ExecLevelCommand(u"TEXDEPEND SIZE", Log), 1);
}

TEST_F(LevelCheatCommandsTest, DebugPawnsNeedTheirClassesAndPassTheCommandOn)
{
    // The debug classes are not loaded here: nothing is spawned, the chain goes on.
    const int32_t Before = Level->Actors[ActorList_Pawns].Actors.Num();
    EXPECT_EQ(Level->ExecLevelCommand(u"FKM SP A1 A1 D2", Log), 0);
    EXPECT_EQ(Level->Actors[ActorList_Pawns].Actors.Num(), Before);
    EXPECT_EQ(Level->ExecLevelCommand(u"FKM MV ALL", Log), 0);
    EXPECT_EQ(Level->ExecLevelCommand(u"FKM RM A1", Log), 0);
}

TEST_F(LevelCheatCommandsTest, TheReplicationReportListsTheActorClasses)
{
    FPosixTestFileService Files;
    FFileService* Saved = GFileService;
    // The global points at a local object, so the saved service must be put back before this
    // function ends. The checks in between are EXPECT, which do not leave the function early, so
    // the restoring lines are reached when one fails.
    GFileService = &Files;
    const std::string Path = DataFolder + "/ModelReplicationInfo.log";
    const std::string Previous = std::filesystem::current_path().string();
    // The report is looked for in DataFolder, so that is made the working folder while the
    // commands run.
    std::filesystem::current_path(DataFolder);
    EXPECT_EQ(Level->ExecLevelCommand(u"MODELREPLICATIONINFO", Log), 1);
    // Without LOG the command is still handled but leaves no file.
    EXPECT_FALSE(std::ifstream(Path).good());
    EXPECT_EQ(Level->ExecLevelCommand(u"MODELREPLICATIONINFO LOG", Log), 1);
    std::filesystem::current_path(Previous);
    GFileService = Saved;
    // Opened as binary so that the \r\n line ends are compared as they were written.
    std::ifstream File(Path, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    const std::string Separator(65, '=');
    // Searching backwards from position 0 can match just at the start, so a result of 0 means the
    // text begins with this heading.
    EXPECT_EQ(Text.rfind(Separator + "\r\nMODEL REPLICATION INFO\r\n" + Separator + "\r\n", 0), 0u);
    EXPECT_NE(Text.find("bSkipActorPropertyReplication : FALSE  -  bReplicateMovement : "), std::string::npos);
    EXPECT_NE(Text.find(" - LevelInfo\r\n"), std::string::npos);
    // The last 65 + 2 = 67 characters are the closing separator and its line end.
    EXPECT_EQ(Text.substr(Text.size() - Separator.size() - 2), Separator + "\r\n");
}
