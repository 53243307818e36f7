// The game info on a server: the game clock, logins with their player ids
// and pawn classes, the pawn spawns of players and bots with the steps the
// pawn and controller work takes over, the team totals, the timed-event list
// and the LAN error handler.

#include "GameInfoTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoNatives.h"
#include "engine/maps/MapLoading.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

using namespace ScriptMembers;

namespace
{
// Looks a native up by its number in the registered rows, so the tests call the same entry the
// script would. The callers use the result at once, so the number has to be in the table.
FNativeFunction GameInfoNative(int32_t Index)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetGameInfoNativeRows(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (Rows[I].NativeIndex == Index)
            return Rows[I].Entry;
    ADD_FAILURE() << "no native " << Index;
    return nullptr;
}

class GameInfoTest : public GameTest
{
protected:
    APlayerStart* MakeStart(uint8_t Team, const FVector& Location, int32_t Yaw = 0)
    {
        auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, Location));
        Start->TeamNumber = Team;
        Start->msPosition.Rotation.Yaw = Yaw;
        return Start;
    }
    // A logged-in player whose start and pawn class are set.
    AController* ReadyPlayer(APlayerStart* Start, UClass* Pawn)
    {
        // The login is a local, non-entry one. Start and pawn class are written after it and
        // replace whatever the login chose. The check is an EXPECT because gtest's ASSERT macros
        // only work in functions that return void.
        auto* Controller = static_cast<AController*>(Game->Login(FString(), FString(u"?Name=Bo"), false, true));
        EXPECT_NE(Controller, nullptr);
        *ObjectMember(Controller, u"StartSpot") = Start;
        *ObjectMember(Controller, u"PawnClass") = Pawn;
        return Controller;
    }
    // Subclasses count too. An actor already marked as being deleted is skipped, so a destroyed
    // one does not count even while it is still listed.
    int32_t LivingActorsOf(UClass* Class)
    {
        int32_t Count = 0;
        for (AActor* Actor : ListedActors())
            Count += Actor->IsA(Class) && !Actor->IsBeingDeleted() ? 1 : 0;
        return Count;
    }
};
} // namespace

TEST_F(GameInfoTest, TheGameClockShowsWholeSecondsOnEverySecondStepOfSixTenths)
{
    MakeGame();
    Game->GameStartTime = 10.0f;
    float& Elapsed = *FloatMember(Replication, u"ElapsedTime");
    // No elapsed time can be -1, so finding it unchanged after the first step shows that the clock
    // wrote nothing.
    Elapsed = -1.0f;
    const FNativeFunction Tick = GameInfoNative(3471);
    // Every step adds 0.6. The sum is 0.6, then 1.2, which passes the second and shows 12.6 - 10 =
    // 2.6 as 2; it starts again at 0.6, then 1.2 shows 3.9 as 3. Carrying the 0.2 over would give
    // sums of 0.6, 1.2, 0.8 and 1.4 and the same four displays, so only the accumulator check
    // after the loop tells the two apart.
    const struct
    {
        float LevelTime;
        float Expected;
    } Steps[] = {{12.0f, -1.0f}, {12.6f, 2.0f}, {13.2f, 2.0f}, {13.9f, 3.0f}};
    for (const auto& Step : Steps)
    {
        Info->TimeSeconds = Step.LevelTime;
        // The address of this float is the native's whole parameter block.
        float Delta = 0.6f;
        Tick(Game, &Delta, nullptr, nullptr);
        EXPECT_EQ(Elapsed, Step.Expected) << Step.LevelTime;
    }
    // The excess over the second is dropped, not carried.
    EXPECT_EQ(Game->SecondAccumulator, 0.0f);
}

TEST_F(GameInfoTest, LoginsTakeIdsInOrderAndThePawnClassOfTheirKindFromTheTeam)
{
    MakeGame();
    SetPawnClassNames(0, {u"SpyA", u"SpyB"});
    SetPawnClassNames(1, {u"MercA"});
    MakeStart(0, FVector(100, 0, 0));
    MakeStart(1, FVector(-100, 0, 0));

    // Pawn counts from 0, so 1 picks SpyB, the second name of team 0. Without a Team option the
    // names come from team 0. The cases share one game, which is why the expected ids run on from
    // row to row.
    struct FCase
    {
        const char16_t* Options;
        bool Entry;
        const char16_t* PawnEvent; // null: no SetPawnClass
        int32_t Id;
    } const Cases[] = {
        {u"?Pawn=1", false, u"SetPawnClass:SpyB", 0},
        {u"?Pawn=9", false, u"SetPawnClass:SpyA", 1}, // beyond the list: the first
        {u"?Team=1", false, u"SetPawnClass:MercA", 2},
        {u"?Pawn=1", true, nullptr, 3}, // an entry login sends no pawn class
    };
    for (const FCase& Case : Cases)
    {
        RecordedEvents().clear();
        auto* Controller = Game->Login(FString(), FString(Case.Options), Case.Entry, true);
        ASSERT_NE(Controller, nullptr);
        // The test's own ChangeTeam creates this info during the login when the controller has
        // none.
        ASSERT_NE(Controller->PlayerReplicationInfo, nullptr);
        EXPECT_EQ(*IntMember(Controller->PlayerReplicationInfo, u"PlayerID"), Case.Id);
        EXPECT_EQ(*ObjectMember(Controller, u"GameReplicationInfo"), Replication);
        // ChangeTeam is recorded with the game as its actor, so filtering by the controller leaves
        // only what was sent to the player.
        const std::vector<std::u16string> Events = EventsOfObject(Controller);
        if (Case.PawnEvent)
            EXPECT_EQ(Events, std::vector<std::u16string>{Case.PawnEvent});
        else
            EXPECT_TRUE(Events.empty());
    }
    EXPECT_EQ(Game->NextPlayerNumber, 4);
    EXPECT_EQ(Game->PlayerCount, 4);

    // A spectator is counted but takes no id and no team.
    auto* Spectator = Game->Login(FString(), FString(u"?SpectatorOnly=true"), false, true);
    ASSERT_NE(Spectator, nullptr);
    EXPECT_EQ(Game->NextPlayerNumber, 4);
    EXPECT_EQ(Game->PlayerCount, 5);

    // A game mode that refuses the player: no controller stays, nothing is counted.
    AcceptTeams = false;
    // The earlier logins left their controllers in the level, so the refusal is judged by an
    // unchanged count and not by zero.
    const int32_t Controllers = LivingActorsOf(ControllerClass);
    EXPECT_EQ(Game->Login(FString(), FString(u"?Team=1"), false, true), nullptr);
    EXPECT_EQ(LivingActorsOf(ControllerClass), Controllers);
    EXPECT_EQ(Game->NextPlayerNumber, 4);
    EXPECT_EQ(Game->PlayerCount, 5);
}

TEST_F(GameInfoTest, APlayerFromAnotherMachineIsKnownToBeRemoteWhenItJoinsItsTeam)
{
    // The game may spawn the body while the player joins its team: a remote
    // player's body must then wait for its client.
    MakeGame();
    for (const bool bLocal : {true, false})
    {
        // -1 is reset for each login and is no role, so the assertion after the login proves that
        // ChangeTeam ran with a controller this time.
        RemoteRoleAtTeamChange = -1;
        AController* Controller = Game->Login(FString(), FString(u"?Team=1"), false, bLocal);
        ASSERT_NE(Controller, nullptr);
        ASSERT_NE(RemoteRoleAtTeamChange, -1);
        // The role was copied inside ChangeTeam. Reading it from the controller after Login would
        // not show whether it had been set before the team was joined.
        EXPECT_EQ(RemoteRoleAtTeamChange == ROLE_AutonomousProxy, !bLocal) << (bLocal ? "local" : "remote");
    }
}

TEST_F(GameInfoTest, APlayersPawnIsSpawnedAtItsStartAndThePossessionStepsRunInOrder)
{
    MakeGame();
    APlayerStart* Start = MakeStart(0, FVector(300, 40, 60), 16384);
    auto* Manager = Spawn(ManagerClass);
    AController* Controller = ReadyPlayer(Start, PawnClass);
    *ObjectMember(Controller, u"EvolutionManager") = Manager;
    // The login has recorded events of its own; they must go, or the exact list compared below
    // would begin with them.
    RecordedEvents().clear();

    FStepRecorder Steps;
    // The native takes one object, so the address of this pointer serves as its parameter block.
    UObject* Argument = Controller;
    GameInfoNative(2687)(Game, &Argument, nullptr, nullptr);

    AActor* Spawned = nullptr;
    // Keeps the last pawn listed; this is the first pawn spawned in the test.
    for (AActor* Actor : ListedActors(ActorList_Pawns))
        Spawned = Actor;
    ASSERT_NE(Spawned, nullptr);
    EXPECT_EQ(static_cast<APawn*>(Spawned)->Controller, Controller);
    // No floor below: the start's place, facing its yaw.
    EXPECT_EQ(Spawned->msPosition.Location, FVector(300, 40, 60));
    EXPECT_EQ(Spawned->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(Steps.Only({u"Controllers.SetSpawnView", u"Pawns.PossessedBy", u"Pawns.NoteSpawnStart",
                          u"Controllers.NotePossession", u"Controllers.SpawnInventory"}),
              (std::vector<std::u16string>{u"Controllers.SetSpawnView", u"Pawns.PossessedBy",
                                           u"Pawns.NoteSpawnStart", u"Controllers.NotePossession",
                                           u"Controllers.SpawnInventory"}));
    EXPECT_EQ(EventsOfObject(Controller),
              (std::vector<std::u16string>{u"ChangeState:WaitForAllPlayers", u"clientResetHud", u"ClientReset",
                                           u"SetStartSpotOnClient"}));
    EXPECT_EQ(EventsOfObject(Manager), std::vector<std::u16string>{u"startGame"});

    // A remote player first waits for its spawn to reach it.
    AController* Remote = ReadyPlayer(Start, PawnClass);
    // ReadyPlayer logs in as local, so the role of a remote player has to be set by hand before
    // the spawn.
    Remote->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    RecordedEvents().clear();
    SpawnPlayerPawn(*Game, Remote);
    // The assertion must stop the test on an empty list, because the next line reads its first
    // element.
    ASSERT_FALSE(EventsOfObject(Remote).empty());
    EXPECT_EQ(EventsOfObject(Remote)[0], u"ChangeState:WaitForFirstSpawnToFinish");
}

TEST_F(GameInfoTest, NoPawnIsSpawnedOnAClientForASpectatorOrWithoutAStartAndAFailedSpawnMakesASpectator)
{
    MakeGame();
    APlayerStart* Start = MakeStart(0, FVector(0, 0, 0));
    AController* Controller = ReadyPlayer(Start, PawnClass);

    // The three refusals are tried one at a time: client mode, then no start, then spectator. The
    // condition before is put right each time, so nothing else can be what stops the spawn.
    Info->NetMode = NetMode_Client;
    SpawnPlayerPawn(*Game, Controller);
    Info->NetMode = NetMode_ListenServer;
    *ObjectMember(Controller, u"StartSpot") = nullptr;
    SpawnPlayerPawn(*Game, Controller);
    *ObjectMember(Controller, u"StartSpot") = Start;
    SetBoolMember(Controller->PlayerReplicationInfo, u"bOnlySpectator", true);
    SpawnPlayerPawn(*Game, Controller);
    EXPECT_EQ(LivingActorsOf(APawn::StaticClass()), 0);
    // A refused spawn is not a failed one: the count stays 0 here and goes to 1 only when the
    // spawn is tried and yields no pawn.
    EXPECT_EQ(Game->PawnlessPlayerCount, 0);

    // A pawn class that makes no pawn: the player watches, muted.
    SetBoolMember(Controller->PlayerReplicationInfo, u"bOnlySpectator", false);
    *ObjectMember(Controller, u"PawnClass") = AInfo::StaticClass();
    SpawnPlayerPawn(*Game, Controller);
    EXPECT_EQ(LivingActorsOf(APawn::StaticClass()), 0);
    EXPECT_EQ(Game->PawnlessPlayerCount, 1);
    EXPECT_TRUE(BoolMember(Controller->PlayerReplicationInfo, u"bOnlySpectator"));
    EXPECT_TRUE(BoolMember(Controller->PlayerReplicationInfo, u"bIsSpectator"));
}

TEST_F(GameInfoTest, ABotJoinsTeamOneWithThePawnOfItsSkillOrLeavesNothingBehind)
{
    MakeGame();
    // Skill 1 (bot level 2) takes entry 11 of the bots' list.
    std::vector<const char16_t*> Names(12, u"NoSuchPawnClass");
    // The other eleven names match no class, so a wrong index could not end in the expected pawn.
    Names[11] = u"TestGamePawn";
    // Reaches the array through its property, since SetPawnClassNames takes only a braced list and
    // these names are built at run time. The cast holds because the test team class declares the
    // member as an array of names.
    auto& List = *reinterpret_cast<TArray<FName>*>(
        FindNamedProperty(TeamClass, u"PawnClassNames")->ElementIn(reinterpret_cast<uint8_t*>(Teams[1])));
    for (const char16_t* Name : Names)
        List.AddItem(FName(Name));
    Game->BotLevel = 2;

    // No team 1 start: the bot goes again.
    MakeStart(0, FVector(0, 0, 0));
    EXPECT_EQ(SpawnBot(*Game), nullptr);
    // A null result alone would not prove the cleanup; the controller must be gone as well.
    EXPECT_EQ(LivingActorsOf(AAIController::StaticClass()), 0);

    // Differs from team 0's start in place, so the location check below also shows which team's
    // start was used.
    APlayerStart* Start = MakeStart(1, FVector(500, 0, 0));
    FStepRecorder Steps;
    AAIController* Bot = SpawnBot(*Game);
    ASSERT_NE(Bot, nullptr);
    AActor* Pawn = nullptr;
    for (AActor* Actor : ListedActors(ActorList_Pawns))
        Pawn = Actor;
    ASSERT_NE(Pawn, nullptr);
    EXPECT_EQ(Pawn->GetClass(), PawnClass);
    EXPECT_EQ(static_cast<APawn*>(Pawn)->Controller, Bot);
    EXPECT_EQ(Pawn->msPosition.Location, Start->msPosition.Location);
    // A bot takes its pawn without the pawn's possession step; its AI starts last.
    EXPECT_EQ(Steps.Count(u"Pawns.PossessedBy"), 0);
    EXPECT_EQ(Steps.Names().back(), u"AI.InitAIController");
}

TEST_F(GameInfoTest, TeamTotalsCountTheLivingPlayersOfEachTeam)
{
    MakeGame();
    struct
    {
        uint8_t Team;
        int32_t Lives;
        // Team 0 gives 3 + 0 = 3 lives and 1 + 4 = 5 detections, with one of its two players
        // alive. The player with team 255 gets no team, and the nines would show up in any sum
        // that wrongly took them in.
        int32_t Detections;
    } const Players[] = {{0, 3, 1}, {0, 0, 4}, {1, 2, 2}, {255, 9, 9}};
    std::vector<APlayerReplicationInfo*> Made;
    for (const auto& Player : Players)
    {
        // The trailing underscore keeps the name apart from the fixture's own Info.
        APlayerReplicationInfo* Info_ = MakePlayerInfoFor(Player.Team);
        *IntMember(Info_, u"NumLives") = Player.Lives;
        *IntMember(Info_, u"NumDetections") = Player.Detections;
        Made.push_back(Info_);
    }
    EXPECT_EQ(Game->GetTeamLivesSum(0), 3);
    EXPECT_EQ(Game->GetTeamLivesSum(1), 2);
    EXPECT_EQ(Game->GetTeamDetectionsSum(0), 5);
    EXPECT_EQ(Game->CountPlayersWithLives(0), 1);
    EXPECT_EQ(Game->GetTeamSize(0), 2);
    EXPECT_EQ(Game->GetTeamSize(1), 1);
    // There is no third team, and asking for its size gives 0.
    EXPECT_EQ(Game->GetTeamSize(2), 0);

    // A player being destroyed no longer counts.
    Level->DestroyLevelActor(Made[0]);
    // Destroying the player with 3 lives leaves only the one with 0.
    EXPECT_EQ(Game->GetTeamLivesSum(0), 0);
    Game->SetTeamLives(0, 5);
    EXPECT_EQ(*IntMember(Made[1], u"NumLives"), 5);
    EXPECT_EQ(*IntMember(Made[2], u"NumLives"), 2);
    // The count is 1 as before, but for another player: the second one now has 5 lives, and the
    // destroyed one is neither revived nor counted.
    EXPECT_EQ(Game->CountPlayersWithLives(0), 1);

    Game->Counters[3] = 7;
    Game->ClearCounters();
    EXPECT_EQ(Game->Counters[3], 0);
}

TEST_F(GameInfoTest, TheTimedEventListIsEmptiedAndTheStartChoiceReadsItsOptionalTeam)
{
    MakeGame();
    auto& Events = *reinterpret_cast<TArray<int32_t>*>(
        FindNamedProperty(GameClass, u"DTEvents")->ElementIn(reinterpret_cast<uint8_t*>(Game)));
    Events.AddItem(1);
    Events.AddItem(2);
    GameInfoNative(2415)(Game, nullptr, nullptr, nullptr);
    EXPECT_EQ(Events.Num(), 0);
    // A null buffer shows that the memory was released too, not just the count set to 0.
    EXPECT_EQ(Events.GetData(), nullptr);

    APlayerStart* Zero = MakeStart(0, FVector(0, 0, 0));
    APlayerStart* One = MakeStart(1, FVector(50, 0, 0));
    // Has to match the native's parameters in order and size: an object, a byte with three bytes
    // of padding, then a string.
    struct
    {
        UObject* Controller = nullptr;
        uint8_t Team = 1;
        uint8_t Pad[3] = {};
        FString Name;
    } Params;
    UObject* Found = nullptr;
    // With no bit set every parameter counts as given, so the Team of 1 is used.
    uint32_t Bits = 0;
    GameInfoNative(1051)(Game, &Params, &Found, &Bits);
    EXPECT_EQ(Found, One);
    // Left out, the team is 0.
    Bits = 1u << 1;
    GameInfoNative(1051)(Game, &Params, &Found, &Bits);
    EXPECT_EQ(Found, Zero);
    EXPECT_EQ(Params.Team, 0);
}

TEST_F(GameInfoTest, TheLanErrorHandlerIsTheLastInitialisedAndNoneOnceItIsGone)
{
    UObject* First = UObject::MakeObject(UObject::StaticClass(), Package, FName(), 0);
    UObject* Second = UObject::MakeObject(UObject::StaticClass(), Package, FName(), 0);
    // The object the native is called on becomes the handler; it needs no parameters.
    GameInfoNative(1222)(First, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetLanErrorHandler(), First);
    GameInfoNative(1222)(Second, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetLanErrorHandler(), Second);
    // Deleting the current handler must not bring back First, nor leave a pointer to freed memory.
    delete Second;
    EXPECT_EQ(GetLanErrorHandler(), nullptr);
    // Another object in the freed slot is not taken for the handler.
    UObject* Third = UObject::MakeObject(UObject::StaticClass(), Package, FName(), 0);
    (void)Third;
    EXPECT_EQ(GetLanErrorHandler(), nullptr);
    // The handler outlives the test, so it is cleared for the tests that follow.
    SetLanErrorHandler(nullptr);
}
