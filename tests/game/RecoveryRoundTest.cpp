// A Recovery round built in code on a server without a local player: the
// round starts without waiting, a spy hacks a terminal, secures the file in
// the drop zone, team 0 wins, and each player's progression file is written.
// Also players joining with their options, the decision table's order, the
// Challenge scoring rules and the hack milestones.

#include "SpecificLevelTest.h"
#include "engine/LevelTestSupport.h"

#include "Live/VersusMenuFlow.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/maps/MapLoading.h"
#include "engine/maps/MapServices.h"
#include "game/GameClasses.h"
#include "game/actors/SmallActors.h"
#include "game/versus/MatchDisplayActors.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ObjectiveManager.h"
#include "game/versus/VersusGameInfo.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace
{
AActor* GHackTarget = nullptr;
AController* GHacker = nullptr;

AActor* HackTargetOf(AController* Controller)
{
    return Controller == GHacker ? GHackTarget : nullptr;
}

struct FSide
{
    APlayerController* Controller = nullptr;
    APawn* Pawn = nullptr;
    AEvolutionManager* Evolution = nullptr;
};

class RecoveryRoundTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        // The level info stands in for the local player: no player controller is local.
        GHackTargetQuery = &HackTargetOf;
        GHackTarget = nullptr;
        GHacker = nullptr;
    }
    void TearDown() override
    {
        GHackTargetQuery = nullptr;
        LevelTest::TearDown();
    }

    template <class T>
    T* SpawnAs(const FVector& Where = FVector(), AActor* Owner = nullptr)
    {
        return static_cast<T*>(Spawn(T::StaticClass(), Owner, Where));
    }

    FSide Join(int32_t Team, const char16_t* Name, const FVector& Where, UClass* ControllerClass = nullptr)
    {
        FSide Side;
        Side.Controller = static_cast<APlayerController*>(
            Spawn(ControllerClass ? ControllerClass : APlayerController::StaticClass()));
        auto* Player = SpawnAs<APlayerReplicationInfo>();
        Player->TeamIndex = Team;
        Side.Controller->PlayerReplicationInfo = Player;
        Side.Controller->ControllerFlags |= ControllerFlag_IsPlayer;
        Side.Controller->NextController = Info->ControllerList;
        Info->ControllerList = Side.Controller;
        Side.Pawn = SpawnAs<APawn>(Where);
        Side.Pawn->msPosition.Location = Where;
        Side.Controller->Pawn = Side.Pawn;
        Side.Evolution = SpawnAs<AEvolutionManager>(FVector(), Side.Controller);
        Side.Evolution->SetPlayerName(Name);
        return Side;
    }

    template <class TGame>
    TGame* MakeRound()
    {
        auto* Game = SpawnAs<TGame>();
        Info->Game = Game;
        auto* Manager = SpawnAs<AOM_Recovery>();
        Mission = SpawnAs<AMission_Recovery>();
        Mission->HackingTotalNeeded = 100;
        Mission->HackingRate = 50.0f;
        // Placed out of order: the mission lists them by number.
        Office = SpawnAs<AObjective_Recovery>(FVector(0, 1000, 0));
        Office->ObjectiveNumber = 2;
        Hall = SpawnAs<AObjective_Recovery>(FVector(0, 0, 0));
        Hall->ObjectiveNumber = 1;
        Zone = SpawnAs<AObjective_FlagDropZone>(FVector(2000, 0, 0));
        Zone->msPosition.Location = FVector(2000, 0, 0);
        Zone->DropThreshold = 100.0f;
        (void)Manager;
        return Game;
    }

    AMission_Recovery* Mission = nullptr;
    AObjective_Recovery* Hall = nullptr;
    AObjective_Recovery* Office = nullptr;
    AObjective_FlagDropZone* Zone = nullptr;
};

TEST_F(RecoveryRoundTest, ARoundRunsToVictoryAndWritesTheProgressionFiles)
{
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    Game->TimeLimit = 600;
    FSide Spy = Join(0, u"Spy", FVector(10, 0, 0));
    FSide Merc = Join(1, u"Merc", FVector(500, 0, 0));

    Tick(0.1f);
    // No local player and no mother drones: the round starts at once.
    EXPECT_EQ(Game->GamePhase, VP_Game);
    ASSERT_EQ(Mission->Objectives.Num(), 2);
    EXPECT_EQ(Mission->Objectives[0], Hall);
    EXPECT_FLOAT_EQ(Game->GetObjectiveManager()->fTotalHackingPercentNeeded, 100.0f);

    // The spy hacks the hall terminal: 50 percent a second.
    GHacker = Spy.Controller;
    GHackTarget = Hall;
    for (int32_t I = 0; I < 25; ++I)
        Tick(0.1f);
    FVersusPlayer* Hacker = Game->FindPlayer(Spy.Controller);
    ASSERT_NE(Hacker, nullptr);
    EXPECT_GE(Hacker->HackingPercent, 100.0f);
    EXPECT_EQ(Hacker->HackedTargets.Num(), 1);
    EXPECT_EQ(Hacker->HackedTargets[0], 0);
    // Capped at 100 percent the spy makes no progress: the terminal is no longer hacked.
    EXPECT_FALSE(Hall->bHacking);
    // The cap: a spy at 100 percent gains no more.
    const float Held = Hacker->HackingPercent;
    Tick(0.1f);
    EXPECT_FLOAT_EQ(Game->FindPlayer(Spy.Controller)->HackingPercent, Held);
    EXPECT_EQ(Game->GamePhase, VP_Game);

    // Into the drop zone: the file is secured and the objectives are done.
    GHacker = nullptr;
    Spy.Pawn->msPosition.Location = FVector(2010, 0, 0);
    for (int32_t I = 0; I < 5 && Game->GamePhase != VP_PostGame; ++I)
        Tick(0.4f);
    EXPECT_EQ(Game->NumFileSecured, 1);
    EXPECT_EQ(Game->LastPlayerThatSecuredFile, Spy.Controller);
    EXPECT_EQ(Game->GamePhase, VP_PostGame);
    EXPECT_EQ(Game->VictoryType, VT_ObjectivesDone);
    EXPECT_EQ(Game->WinningTeam, 0);
    AObjectiveManager* Manager = Game->GetObjectiveManager();
    EXPECT_GE(Manager->HackedPercent(), 100.0f);
    Manager->fTotalHackingPercentNeeded = 0.0f; // nothing needed: 0, not a division by zero
    EXPECT_EQ(Manager->HackedPercent(), 0.0f);

    // Both players' records were saved; reloading gives the outcome.
    for (const FSide* Side : {&Spy, &Merc})
    {
        FProgressRecord Loaded;
        EXPECT_TRUE(LoadProgressFile(*Side->Evolution->GetPlayerName(), 8, Loaded));
        EXPECT_EQ(Loaded.GamesPlayed[0], 1);
        EXPECT_EQ(Loaded.SpyWins[0], Side == &Spy ? 1 : 0);
        EXPECT_EQ(Loaded.MercWins[0], 0);
    }
    // The drop counted for the spy's session.
    EXPECT_EQ(*Spy.Evolution->GetRecord()->Counter(1, 3), 1);
}

TEST_F(RecoveryRoundTest, TheDecisionTableTakesTheFirstMatch)
{
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    FSide Spy = Join(0, u"A", FVector());
    FSide Merc = Join(1, u"B", FVector(500, 0, 0));
    Tick(0.1f);
    ASSERT_EQ(Game->GamePhase, VP_Game);
    struct FCase
    {
        int32_t TimeLimit;
        float Elapsed;
        float Hacked;
        int32_t Files;
        int32_t SpyLives;
        int32_t MercLives;
        uint8_t Victory;
        int32_t Winner;
    };
    const FCase Cases[] = {
        {10, 20.0f, 100.0f, 1, 1, 1, VT_TimeUpWithFile, 1}, // time-up beats the objectives
        {10, 20.0f, 0.0f, 0, 1, 1, VT_TimeUpNoFile, 1},
        {0, 5000.0f, 100.0f, 1, 1, 1, VT_ObjectivesDone, 0}, // no limit: never time-up
        {0, 1.0f, 0.0f, 0, 0, 1, VT_Team0Out, 1},
        {0, 1.0f, 0.0f, 0, 1, 0, VT_Team1Out, 0},
        {0, 1.0f, 0.0f, 0, 1, 1, VT_None, -1},
    };
    for (const FCase& Case : Cases)
    {
        Game->GamePhase = VP_Game;
        Game->VictoryType = VT_None;
        Game->WinningTeam = -1;
        Game->TimeLimit = Case.TimeLimit;
        Game->ElapsedTime = Case.Elapsed;
        Game->ClockAccumulator = 0.0f;
        Game->NumFileSecured = Case.Files;
        Game->GetObjectiveManager()->fTotalHackingPercent = Case.Hacked;
        Game->FindPlayer(Spy.Controller)->NumLives = Case.SpyLives;
        Game->FindPlayer(Merc.Controller)->NumLives = Case.MercLives;
        Game->GameTick(0.0f);
        EXPECT_EQ(Game->VictoryType, Case.Victory) << "case " << (&Case - Cases);
        EXPECT_EQ(Game->WinningTeam, Case.Winner) << "case " << (&Case - Cases);
    }
    // A suspended check keeps the clock but decides nothing.
    Game->bSuspendVictoryCheck = 1;
    Game->VictoryType = VT_None;
    Game->FindPlayer(Spy.Controller)->NumLives = 0;
    Game->GameTick(0.0f);
    EXPECT_EQ(Game->VictoryType, VT_None);
}

TEST_F(RecoveryRoundTest, ChallengeScoresFollowTheirTable)
{
    AMGXGI_Challenge* Game = MakeRound<AMGXGI_Challenge>();
    FSide Spy = Join(0, u"C", FVector());
    Game->ChallengeType = 1;
    Game->PointTables[0] = {10, 20, 30};
    FVersusPlayer* Player = Game->FindPlayer(Spy.Controller);
    Game->AddChallengeScore(Player, 2, 0, 1); // another category: nothing
    EXPECT_EQ(Player->TotalScore(), 0);
    Game->AddChallengeScore(Player, 1, 1, 2);
    EXPECT_EQ(Player->Score[1], 40);
    Game->AddChallengeScore(nullptr, 1, 0, 1); // every player
    EXPECT_EQ(Player->TotalScore(), 50);
    Game->AddChallengeScore(Player, 1, 2, -5); // never below a total of 0
    EXPECT_EQ(Player->TotalScore(), 0);
    EXPECT_EQ(Player->Score[2], -50);
    Game->AddChallengeScore(Player, 1, 7, 1); // a missing entry counts 0
    EXPECT_EQ(Player->TotalScore(), 0);

    Game->Rules.GoldScore = 300;
    Game->Rules.SilverScore = 200;
    Game->Rules.BronzeScore = 100;
    const std::pair<int32_t, uint8_t> Medals[] = {{300, 3}, {299, 2}, {200, 2}, {100, 1}, {99, 0}};
    for (const auto& [Score, Medal] : Medals)
        EXPECT_EQ(Game->MedalOf(Score), Medal) << Score;

    // A timed challenge of type 2 runs out as a team-0 win.
    Tick(0.1f);
    ASSERT_EQ(Game->GamePhase, VP_Game);
    Game->ChallengeType = 2;
    Game->TimeLimit = 10;
    Game->ElapsedTime = 11.0f;
    Game->GameTick(0.0f);
    EXPECT_EQ(Game->VictoryType, VT_ObjectivesDone);
    EXPECT_EQ(Game->WinningTeam, 0);
}

TEST_F(RecoveryRoundTest, JoinedPlayersGetTheirTeamsPawnAtTheirStartAndPlayUnderTheirNames)
{
    Info->NetMode = NetMode_DedicatedServer;
    Info->LocalPlayerController = nullptr;
    UClass* SpyClass = MakeActorClass(u"PawnSpy", {}, {}, APawn::StaticClass());
    UClass* MercClass = MakeActorClass(u"PawnMerc", {}, {}, APawn::StaticClass());
    auto MakeStart = [&](uint8_t Team, const FVector& Where)
    {
        auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, Where));
        Start->TeamNumber = Team;
        return Start;
    };
    APlayerStart* SpyStart = MakeStart(0, FVector(100, 0, 0));
    APlayerStart* MercStart = MakeStart(1, FVector(900, 0, 0));
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    // The map's standing cylinder of the body's side sizes the spawned body
    // (these script bodies are no spies: the mercenaries' cylinder).
    FPostureCylinder Stand;
    Stand.CollisionHeight = 46.0f;
    Stand.CollisionRadius = 18.0f;
    Info->PostureCylinders[int32_t(EPostureCylinder::MercStand)] = Stand;

    struct FCase
    {
        const char16_t* Options;
        int32_t Team;
        UClass* PawnClass; // null: no pawn
        APlayerStart* Start;
        const char16_t* Name;
    };
    const FCase Cases[] = {
        {u"?Name=Ann?Team=0", 0, SpyClass, SpyStart, u"Ann"},
        {u"?Team=1?Name=Bob", 1, MercClass, MercStart, u"Bob"},
        {u"?Name=Cy?Team=1?SpectatorOnly=true", 1, nullptr, nullptr, u"Cy"},
    };
    std::vector<AController*> Joined;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::u16string(Case.Options).size());
        AController* Controller = Game->Login(FString(), FString(Case.Options), false, false);
        ASSERT_NE(Controller, nullptr);
        Joined.push_back(Controller);
        ASSERT_NE(Controller->PlayerReplicationInfo, nullptr);
        EXPECT_EQ(Controller->PlayerReplicationInfo->TeamIndex, Case.Team);
        EXPECT_EQ(std::u16string(*Game->FindPlayer(Controller)->Name), Case.Name);
        if (!Case.PawnClass)
        {
            EXPECT_EQ(Controller->Pawn, nullptr);
            continue;
        }
        ASSERT_NE(Controller->Pawn, nullptr);
        EXPECT_EQ(Controller->Pawn->GetClass(), Case.PawnClass);
        EXPECT_EQ(Controller->Pawn->Controller, Controller);
        EXPECT_FLOAT_EQ(Controller->Pawn->msPosition.Location.X, Case.Start->msPosition.Location.X);
        EXPECT_EQ(Controller->Pawn->msCollision.CollisionHeight, 46.0f);
        EXPECT_EQ(Controller->Pawn->msCollision.CollisionRadius, 18.0f);
        EXPECT_EQ(Controller->Pawn->CollisionCylinder.CollisionHeight, 46.0f);
    }
    // Every joined player is listed once, newest first.
    std::vector<AController*> Listed;
    for (AController* C = Info->ControllerList; C; C = C->NextController)
        Listed.push_back(C);
    EXPECT_EQ(Listed, (std::vector<AController*>{Joined[2], Joined[1], Joined[0]}));
    EXPECT_EQ(Game->GetTeamSize(0), 1);
    EXPECT_EQ(Game->GetTeamSize(1), 1); // the spectator does not count

    // The level's cheats reach the joined players by name, and the round clock.
    Game->TimeLimit = 600;
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT ann HACK=1", Log), 1);
    EXPECT_FLOAT_EQ(Game->FindPlayer(Joined[0])->HackingPercent, 1.0f);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT Bob LIVES=3", Log), 1);
    EXPECT_EQ(Game->FindPlayer(Joined[1])->NumLives, 3);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT Nobody LIVES=3", Log), 0);
    EXPECT_EQ(Level->ExecLevelCommand(u"CHEAT TIME=5", Log), 1);
    EXPECT_FLOAT_EQ(Game->ElapsedTime, 595.0f);

    // A player who leaves leaves the list too, and the game lets go of its
    // controller before the level frees it: a reference walk (the garbage
    // collector's, at the next map change) reads no freed controller.
    Game->LastPlayerThatSecuredFile = Joined[1];
    Joined[0]->Pawn->RelevanceCacheRealViewer = Joined[1];
    GameInfoLogout(*Game, Joined[1]);
    Level->CleanupDestroyedActors(1);
    EXPECT_EQ(Game->LastPlayerThatSecuredFile, nullptr);
    EXPECT_EQ(Joined[0]->Pawn->RelevanceCacheRealViewer, nullptr);
    Game->ObjectFlags |= OF_Rooted;
    MarkReachable(0, 0);
    Game->ObjectFlags &= ~OF_Rooted;
    EXPECT_EQ(Game->GetTeamSize(1), 0);
    Listed.clear();
    for (AController* C = Info->ControllerList; C; C = C->NextController)
        Listed.push_back(C);
    EXPECT_EQ(Listed, (std::vector<AController*>{Joined[2], Joined[0]}));

    // The round ends; the joined spy's progression is saved under her name.
    AEvolutionManager* Evolution = SpawnAs<AEvolutionManager>(FVector(), Joined[0]);
    Tick(0.1f);
    ASSERT_EQ(Game->GamePhase, VP_Game);
    Game->NumFileSecured = 1;
    Game->GetObjectiveManager()->fTotalHackingPercent = 100.0f;
    Tick(0.1f);
    EXPECT_EQ(Game->GamePhase, VP_PostGame);
    EXPECT_EQ(std::u16string(*Evolution->GetPlayerName()), u"Ann");
    FProgressRecord Loaded;
    EXPECT_TRUE(LoadProgressFile(u"Ann", 8, Loaded));
    EXPECT_EQ(Loaded.SpyWins[0], 1);
}

TEST_F(RecoveryRoundTest, AHackGainRewardsTheLargestMilestoneItCrosses)
{
    AMGXGI_Challenge* Game = MakeRound<AMGXGI_Challenge>();
    FSide Spy = Join(0, u"D", FVector());
    Game->PointTables[2] = {1, 10, 100, 1000, 10000, 100000}; // type 3: every index its own figure
    Game->PointTables[0] = {0, 0, 0, 0, 0, 0, 0, 7, 8};       // type 1: the player's own marks
    const struct
    {
        uint8_t Type;
        float Before;
        float After;
        int32_t Score;
    } Cases[] = {
        {3, 50.0f, 150.0f, 10},                                // 100
        {3, 50.0f, 250.0f, 100},                               // 100 and 200 in one step: only 200
        {3, 250.0f, 350.0f, 1000},                             // 300
        {3, 450.0f, 550.0f, 10000},                            // 500
        {3, 900.0f, 1100.0f, 100000},                          // 1000
        {3, 1200.0f, 1600.0f, 100000},                         // past 1000: every 500
        {3, 1200.0f, 1300.0f, 0},      {3, 100.0f, 150.0f, 0}, // starting on a mark does not cross it
        {1, 150.0f, 220.0f, 7},                                // 200: the player's mark
        {1, 600.0f, 800.0f, 8},                                // past 500: every 250
        {1, 400.0f, 520.0f, 8},                                // 500
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Before);
        Game->ChallengeType = Case.Type;
        FVersusPlayer* Player = Game->FindPlayer(Spy.Controller);
        for (int32_t& Value : Player->Score)
            Value = 0;
        Game->AwardHackMilestones(Player, Case.Before, Case.After);
        EXPECT_EQ(Player->TotalScore(), Case.Score);
    }
}
} // namespace

namespace
{
// Launches recorded by controller.
class FRecordingGadgets final : public FVersusGadgetHooks
{
public:
    bool LaunchDroneOf(AController* Controller, bool bForce) override
    {
        Launched.push_back({Controller, bForce});
        return true;
    }
    std::vector<std::pair<AController*, bool>> Launched;
};

} // namespace

TEST_F(RecoveryRoundTest, TheSecretRaceRanksByCheckpointThenCameraAndLaunchesTheDrones)
{
    FRecordingGadgets Gadgets;
    GVersusGadgetHooks = &Gadgets;
    UClass* ControllerClass = MakeActorClass(
        u"ScriptPlayerController", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        {
            B.Member<UObjectProperty>(u"m_RemoteCamera");
            B.Member<UObjectProperty>(u"MyInventoryManager");
        },
        APlayerController::StaticClass());
    AMGXGI_Secret* Game = MakeRound<AMGXGI_Secret>();
    FSide Sides[4] = {Join(0, u"Last", FVector(), ControllerClass), Join(0, u"Far", FVector(), ControllerClass),
                      Join(0, u"Near", FVector(), ControllerClass), Join(0, u"Ahead", FVector(), ControllerClass)};
    const auto Member = [](AActor* Controller, const char16_t* Name) -> UObject*&
    { return *ScriptMembers::ObjectMember(Controller, Name); };
    // Only the players with an inventory launch a drone.
    AActor* Inventory = SpawnAs<AInfo>();
    Member(Sides[1].Controller, u"MyInventoryManager") = Inventory;
    Member(Sides[3].Controller, u"MyInventoryManager") = Inventory;

    Tick(0.1f);
    ASSERT_EQ(Game->GamePhase, VP_Game); // no mother drone: no waiting
    GVersusGadgetHooks = nullptr;
    ASSERT_EQ(Gadgets.Launched.size(), 2u);
    for (const auto& [Controller, bForce] : Gadgets.Launched)
    {
        EXPECT_TRUE(Controller == Sides[1].Controller || Controller == Sides[3].Controller);
        EXPECT_TRUE(bForce);
    }

    // Two players on checkpoint 1 (the office) are told apart by their
    // cameras' distance to it; a checkpoint past the list's end counts as
    // missing, and a missing camera puts its player first among equals.
    AActor* NearCamera = SpawnAs<AInfo>(FVector(0, 900, 0));
    NearCamera->msPosition.Location = FVector(0, 900, 0);
    AActor* FarCamera = SpawnAs<AInfo>(FVector(0, 0, 0));
    Member(Sides[2].Controller, u"m_RemoteCamera") = NearCamera;
    Member(Sides[1].Controller, u"m_RemoteCamera") = FarCamera;
    TArray<FVersusPlayer> List;
    const int32_t Objective[4] = {0, 1, 1, 2};
    for (int32_t I = 0; I < 4; ++I)
    {
        FVersusPlayer Player;
        Player.Controller = Sides[I].Controller;
        Player.CurrentObjective = Objective[I];
        List.AddItem(Player);
    }
    Game->RankPlayers(List);
    EXPECT_FLOAT_EQ(List[3].HackingPercent, 1.0f);
    EXPECT_FLOAT_EQ(List[2].HackingPercent, 2.0f);
    EXPECT_FLOAT_EQ(List[1].HackingPercent, 3.0f);
    EXPECT_FLOAT_EQ(List[0].HackingPercent, 4.0f);

    // Equal players without cameras: the ranking still ends, one place each.
    for (FVersusPlayer& Player : List)
    {
        Player.CurrentObjective = 1;
        Member(Player.Controller, u"m_RemoteCamera") = nullptr;
    }
    Game->RankPlayers(List);
    float Sum = 0.0f;
    for (const FVersusPlayer& Player : List)
        Sum += Player.HackingPercent;
    EXPECT_FLOAT_EQ(Sum, 10.0f);
}

TEST_F(RecoveryRoundTest, RecoveryTakesTheMatchSettingsOnlyWithAnOptionChosen)
{
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    Game->ApplyMatchSettings(); // no menu flow: nothing
    EXPECT_EQ(Game->OpenTeamSlots, 0);
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    ASSERT_NE(Flow, nullptr);
    Flow->TeamSlotsOccupied[1] = 1;
    Game->ApplyMatchSettings(); // no option chosen: nothing
    EXPECT_EQ(Game->OpenTeamSlots, 0);
    EXPECT_EQ(Game->MatchOption, 0);
    Flow->MatchOption = 2;
    Game->ApplyMatchSettings();
    EXPECT_EQ(Game->OpenTeamSlots, 2);
    EXPECT_EQ(Game->MatchOption, 2);
    VersusMenuFlow::Destroy();
}

TEST_F(RecoveryRoundTest, APlayerStartIsSwitchedByItsEventIds)
{
    auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass()));
    ASSERT_NE(Start, nullptr);
    struct FCase
    {
        int32_t Id;
        bool bActiveAfter;
    };
    // From active: 1 switches off, 2 and -1 change nothing, 0 switches on.
    const FCase Cases[] = {{1, false}, {2, false}, {0, true}, {-1, true}, {0, true}, {1, false}};
    for (const FCase& Case : Cases)
    {
        SwitchPlayerStart(Start, Case.Id);
        EXPECT_EQ((Start->StartFlags & PlayerStart_Active) != 0, Case.bActiveAfter) << Case.Id;
        EXPECT_NE(Start->StartFlags & PlayerStart_ForPlayers, 0u); // the other bits stay
    }
}

TEST_F(RecoveryRoundTest, TheGameSpawnsItsDisplayManagersOncePerLevel)
{
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    const auto Count = [&](UClass* Class)
    {
        int32_t N = 0;
        for (AActor* Actor : ListedActors())
            N += Actor->IsA(Class) ? 1 : 0;
        return N;
    };
    // The first tick spawns them (no script does); a second call, as a saved
    // game's reloaded game info makes, finds them in the level.
    Tick(0.1f);
    SpawnMatchDisplayActors(Game);
    EXPECT_EQ(Count(AToolTips::StaticClass()), 1);
    EXPECT_EQ(Count(ACowManager::StaticClass()), 1);
}

TEST_F(RecoveryRoundTest, TheChallengeManagerNeedsAndEndsByTheChallengeType)
{
    auto* Game = SpawnAs<AMGXGI_Challenge>();
    Info->Game = Game;
    auto* Mission = SpawnAs<AMission_Challenge>();
    Mission->NeededTotalType0 = 200;
    Mission->HackingTotalNeeded = 150;
    Mission->NeededTotalType5 = 300;
    Mission->HackingRate = 7.0f;
    auto* Second = SpawnAs<AObjective_Recovery>();
    Second->ObjectiveNumber = 2;
    auto* First = SpawnAs<AObjective_Recovery>();
    First->ObjectiveNumber = 1;
    auto* Zone = SpawnAs<AObjective_FlagDropZone>();
    FSide Spy = Join(0, u"Spy", FVector());

    struct FCase
    {
        uint8_t Type;
        float Needed;
        float HackedToWin; // -1: hacking never ends this type
    };
    const FCase Cases[] = {{0, 200.0f, 200.0f}, {1, -1.0f, -1.0f}, {2, -1.0f, -1.0f}, {3, -1.0f, -1.0f},
                           {4, 150.0f, 150.0f}, {5, 300.0f, -1.0f}};
    for (const FCase& Case : Cases)
    {
        Game->ChallengeType = Case.Type;
        auto* Manager = SpawnAs<AOM_Challenge>(); // each finds the mission afresh
        Manager->StartMission();
        ASSERT_EQ(Manager->GetMission(), Mission);
        EXPECT_FLOAT_EQ(Manager->fTotalHackingPercentNeeded, Case.Needed) << int32_t(Case.Type);
        EXPECT_FLOAT_EQ(Manager->HackingRate(), 7.0f);
        EXPECT_EQ(Manager->ObjectiveAt(0), First);
        EXPECT_EQ(Manager->ObjectiveAt(1), Second);
        EXPECT_EQ(Manager->ObjectiveAt(2), nullptr);
        EXPECT_EQ(Zone->OM, Manager);

        Manager->fTotalHackingPercent = 10000.0f;
        EXPECT_EQ(Manager->CheckVictory(), Case.HackedToWin >= 0.0f) << int32_t(Case.Type);
        if (Case.HackedToWin >= 0.0f)
        {
            Manager->fTotalHackingPercent = Case.HackedToWin - 1.0f;
            EXPECT_FALSE(Manager->CheckVictory());
            Manager->fTotalHackingPercent = Case.HackedToWin;
            EXPECT_TRUE(Manager->CheckVictory());
        }
    }
    // One list of drop zones however often the mission was gathered.
    ASSERT_EQ(Mission->DropZones.Num(), 1);
    EXPECT_EQ(Mission->DropZones[0], Zone);
    EXPECT_EQ(Mission->Objectives.Num(), 2);

    // Type 5 ends when one player secured enough files (3 x 100 of 300).
    Game->ChallengeType = 5;
    auto* Manager = SpawnAs<AOM_Challenge>();
    Manager->StartMission();
    Game->FindPlayer(Spy.Controller)->NumFilesSecured = 2;
    EXPECT_FALSE(Manager->CheckVictory());
    Game->FindPlayer(Spy.Controller)->NumFilesSecured = 3;
    EXPECT_TRUE(Manager->CheckVictory());
}

TEST_F(RecoveryRoundTest, TheSecretRaceTakesItsCheckpointsInOrderAndTheOtherModesSwitchThemOff)
{
    auto* Game = SpawnAs<AMGXGI_Secret>();
    Info->Game = Game;
    auto* Mission = SpawnAs<AMission_Secret>();
    AObjective_Secret* Checkpoints[3] = {SpawnAs<AObjective_Secret>(), SpawnAs<AObjective_Secret>(),
                                         SpawnAs<AObjective_Secret>()};
    const int32_t Numbers[3] = {3, 1, 2};
    for (int32_t I = 0; I < 3; ++I)
        Checkpoints[I]->ObjectiveNumber = Numbers[I];
    auto* Terminal = SpawnAs<AObjective_Recovery>();
    auto* Manager = SpawnAs<AOM_Secret>();
    Manager->StartMission();
    ASSERT_EQ(Manager->GetMission(), Mission);
    ASSERT_EQ(Mission->Objectives.Num(), 3);
    for (int32_t I = 0; I < 3; ++I)
    {
        EXPECT_EQ(Mission->Objectives[I]->GetObjectiveNumber(), I + 1);
        EXPECT_EQ(Mission->Objectives[I]->OM, Manager);
        EXPECT_FALSE(static_cast<AObjective_Secret*>(Mission->Objectives[I])->bForceInactive);
    }
    EXPECT_TRUE(Terminal->bForceInactive); // no hacking in a race
    EXPECT_EQ(Terminal->OM, nullptr);
    // The race decides its own end; its checkpoints are no hacking objectives.
    EXPECT_FALSE(Manager->CheckVictory());
    EXPECT_EQ(Manager->ObjectiveCount(), 0);
    EXPECT_EQ(Manager->ObjectiveAt(0), nullptr);
    Manager->StartMission(); // once: nothing added twice
    EXPECT_EQ(Mission->Objectives.Num(), 3);

    // A Recovery mission in the same level switches the checkpoints off.
    SpawnAs<AMission_Recovery>();
    auto* Recovery = SpawnAs<AOM_Recovery>();
    Recovery->StartMission();
    EXPECT_EQ(Recovery->ObjectiveCount(), 1);
    for (AObjective_Secret* Checkpoint : Checkpoints)
        EXPECT_TRUE(Checkpoint->bForceInactive);
}

namespace
{
// A Secret race of two checkpoints (numbers 0 and 1) and a player whose
// script side carries the remote camera it drives and records the claims
// its machine sends.
struct FRace
{
    AMGXGI_Secret* Game = nullptr;
    AOM_Secret* Manager = nullptr;
    AObjective_Secret* First = nullptr;
    AObjective_Secret* Second = nullptr;
    FSide Side;
    UClass* DroneClass = nullptr;
};

TEST_F(RecoveryRoundTest, AMissionUsingGroupsTakesOnlyTheTerminalsOfItsGroups)
{
    MakeRound<AMGXGI_Recovery>();
    // The groups as a map gives them (the mission's named pairs).
    auto* Names = Cast<UArrayProperty>(FindNamedProperty(AMission_Recovery::StaticClass(), u"MissionNames"));
    ASSERT_NE(Names, nullptr);
    ASSERT_NE(Names->ImportValueText(u"((Event=East,Delay=0),(Event=Roof,Delay=2.5))",
                                     Names->ElementIn(reinterpret_cast<uint8_t*>(Mission)), 0),
              nullptr);
    ASSERT_EQ(Mission->MissionNames.Num(), 2);
    EXPECT_EQ(Mission->MissionNames[0].Event, FName(u"East"));
    EXPECT_EQ(Mission->MissionNames[1].Event, FName(u"Roof"));
    EXPECT_FLOAT_EQ(Mission->MissionNames[1].Delay, 2.5f);
    Hall->ObjectiveGroups.AddItem(FName(u"Cellar"));
    Hall->ObjectiveGroups.AddItem(FName(u"East"));
    Office->ObjectiveGroups.AddItem(FName(u"West"));
    auto* Ungrouped = SpawnAs<AObjective_Recovery>();
    Ungrouped->ObjectiveNumber = 3;

    struct FCase
    {
        bool bUseGroups;
        std::vector<AObjective*> Expected;
    };
    const FCase Cases[] = {{false, {Hall, Office, Ungrouped}}, {true, {Hall}}};
    for (const FCase& Case : Cases)
    {
        Mission->Objectives.Empty();
        Mission->MissionFlags = Case.bUseGroups ? MissionFlag_UseObjectiveGroups : 0;
        auto* Manager = SpawnAs<AOM_Recovery>(); // each finds the mission afresh
        Manager->FindMission();
        ASSERT_EQ(Manager->GetMission(), Mission);
        EXPECT_EQ(std::vector<AObjective*>(Mission->Objectives.begin(), Mission->Objectives.end()), Case.Expected)
            << Case.bUseGroups;
        EXPECT_EQ(Zone->OM, Manager); // the drop zone belongs to the manager either way
    }
    // A map sets both through their declared properties.
    EXPECT_NE(FindNamedProperty(AMission_Recovery::StaticClass(), u"bUseObjectiveGroups"), nullptr);
    EXPECT_NE(FindNamedProperty(AMission_Challenge::StaticClass(), u"bUseObjectiveGroups"), nullptr);
    EXPECT_NE(FindNamedProperty(AObjective_Recovery::StaticClass(), u"ObjectiveGroups"), nullptr);
}

TEST_F(RecoveryRoundTest, TheTensionMusicFollowsTheFullFilesEveryHalfSecond)
{
    AMGXGI_Recovery* Game = MakeRound<AMGXGI_Recovery>();
    Game->TimeLimit = 600;
    FSide Spies[3] = {Join(0, u"Ann", FVector(10, 0, 0)), Join(0, u"Bea", FVector(20, 0, 0)),
                      Join(0, u"Cid", FVector(30, 0, 0))};
    FSide Merc = Join(1, u"Merc", FVector(500, 0, 0));
    Tick(0.1f);
    ASSERT_EQ(Game->GamePhase, VP_Game);
    AObjectiveManager* Manager = Game->GetObjectiveManager();
    ASSERT_NE(Manager, nullptr);
    EXPECT_EQ(Manager->iCurrentMusic, -1);

    struct FCase
    {
        int32_t FullFiles; // spies at 100 percent (the mercenary's full file never counts)
        int32_t Secured;
        int32_t Music;
    };
    const FCase Cases[] = {{0, 0, -1}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {0, 1, -1},
                           {1, 1, 1},  {2, 1, 2}, {3, 1, 2}, {1, 0, 0}};
    for (const FCase& Case : Cases)
    {
        for (int32_t I = 0; I < 3; ++I)
            Game->FindPlayer(Spies[I].Controller)->HackingPercent = I < Case.FullFiles ? 100.0f : 99.0f;
        Game->FindPlayer(Merc.Controller)->HackingPercent = 100.0f;
        Game->NumFileSecured = Case.Secured;
        Manager->MusicAccumulator = 0.0f;
        const int32_t Before = Manager->iCurrentMusic;
        Manager->MusicTick(0.3f);
        EXPECT_EQ(Manager->iCurrentMusic, Before) << "decided before half a second";
        Manager->MusicTick(0.3f);
        EXPECT_EQ(Manager->iCurrentMusic, Case.Music) << Case.FullFiles << " full, " << Case.Secured << " secured";
        EXPECT_EQ(Manager->PreviousMusic, Case.Music);
    }

    // A client's copy never decides: it plays what the server replicated.
    auto* Copy = SpawnAs<AOM_Recovery>();
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    Copy->iCurrentMusic = 2;
    Copy->MusicTick(1.0f);
    EXPECT_EQ(Copy->iCurrentMusic, 2);
    EXPECT_EQ(Copy->PreviousMusic, 2);
}

TEST_F(RecoveryRoundTest, TheChallengeMusicIsSilentInTheModesWithoutHacking)
{
    auto* Game = SpawnAs<AMGXGI_Challenge>();
    Info->Game = Game;
    auto* Manager = SpawnAs<AOM_Challenge>();
    for (const auto& [Type, bPlays] : {std::pair{1, false}, std::pair{3, false}, std::pair{0, true},
                                      std::pair{2, true}, std::pair{5, true}})
    {
        Game->ChallengeType = uint8_t(Type);
        Manager->PreviousMusic = -1;
        Manager->iCurrentMusic = 1; // as a decision left it
        Manager->MusicAccumulator = 0.0f;
        Manager->TickActor(0.1f, 0);
        EXPECT_EQ(Manager->PreviousMusic, bPlays ? 1 : -1) << Type;
    }
}
} // namespace

class SecretCheckpointTest : public RecoveryRoundTest
{
protected:
    FRace MakeRace()
    {
        FRace Race;
        UClass* ControllerClass = MakeActorClass(
            u"ClaimingController", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"m_RemoteCamera");
                ScriptAsm::FScriptFunctionBuilder& F = B.Function(u"serverObjectiveTaken", 0);
                (void)F;
                ScriptAsm::FScriptAssembler Code;
                EmitRecord(Code, u"serverObjectiveTaken");
                Code.ReturnNothing();
                F.Code(Code);
            },
            APlayerController::StaticClass());
        Race.DroneClass = MakeActorClass(u"Drone", {}, {}, AInfo::StaticClass());
        Race.Game = SpawnAs<AMGXGI_Secret>();
        Info->Game = Race.Game;
        SpawnAs<AMission_Secret>();
        Race.First = SpawnAs<AObjective_Secret>(FVector(0, 0, 0));
        Race.First->ObjectiveNumber = 0;
        Race.Second = SpawnAs<AObjective_Secret>(FVector(1000, 0, 0));
        Race.Second->msPosition.Location = FVector(1000, 0, 0);
        Race.Second->ObjectiveNumber = 1;
        Race.Manager = SpawnAs<AOM_Secret>();
        Race.Side = Join(0, u"Racer", FVector(), ControllerClass);
        return Race;
    }
    AActor* DriveDroneAt(const FRace& Race, const FVector& Where)
    {
        AActor* Drone = Spawn(Race.DroneClass, nullptr, Where);
        Drone->msPosition.Location = Where;
        *ScriptMembers::ObjectMember(Race.Side.Controller, u"m_RemoteCamera") = Drone;
        return Drone;
    }
};

// The server takes a claim only when the drone the player drives is within
// reach of the checkpoint it works on next; anything else is refused.
TEST_F(SecretCheckpointTest, TheServerTakesACheckpointOnlyWithinReachOfThePlayersDrone)
{
    FRace Race = MakeRace();
    AController* Player = Race.Side.Controller;
    EXPECT_FALSE(Race.Game->ServerObjectiveTaken(Player)); // drives no camera
    struct FCase
    {
        FVector Drone;
        bool bTaken;
        int32_t CurrentAfter;
    };
    const FCase Cases[] = {
        {FVector(5000, 0, 0), false, 0},   // far from checkpoint 0
        {FVector(0, 160, 0), false, 0},    // just out of reach
        {FVector(0, 120, 0), true, 1},     // within reach: taken
        {FVector(0, 0, 0), false, 1},      // checkpoint 0 again: the next one is 1
        {FVector(1000, 90, 0), true, 2},   // checkpoint 1
        {FVector(1000, 0, 0), false, 2},   // none left
    };
    for (const FCase& Case : Cases)
    {
        DriveDroneAt(Race, Case.Drone);
        EXPECT_EQ(Race.Game->ServerObjectiveTaken(Player), Case.bTaken) << Case.Drone.X << " " << Case.Drone.Y;
        EXPECT_EQ(CurrentObjectiveOf(Player), Case.CurrentAfter);
    }
    // A switched-off checkpoint cannot be claimed.
    FVersusPlayer* Record = Race.Game->FindKnownPlayer(Player);
    ASSERT_NE(Record, nullptr);
    Record->CurrentObjective = 1;
    Race.Second->Deactivate();
    DriveDroneAt(Race, FVector(1000, 0, 0));
    EXPECT_FALSE(Race.Game->ServerObjectiveTaken(Player));
}

// On the player's machine: the next checkpoint turns and is highlighted, a
// passed one is hidden, and only the player's drone arriving closer than
// 100 units sends the claim (at most every 0.3 s), never its pawn.
TEST_F(SecretCheckpointTest, ThePlayersMachineShowsTheNextCheckpointAndClaimsItByDroneOnly)
{
    FRace Race = MakeRace();
    Info->LocalPlayerController = Race.Side.Controller;
    Race.Manager->StartMission();
    const auto Claims = [&]
    {
        return std::count_if(RecordedEvents().begin(), RecordedEvents().end(),
                             [&](const FRecordedEvent& E) { return E.Event == u"serverObjectiveTaken"; });
    };
    const int32_t Roll = Race.First->msPosition.Rotation.Roll;
    Race.Side.Pawn->msPosition.Location = FVector(0, 10, 0); // the pawn itself stands on it
    Race.First->CheckpointTick(0.5f);
    EXPECT_EQ(Race.First->Highlight, 255);
    EXPECT_EQ(Race.First->msPosition.Rotation.Roll, Roll + 9000);
    EXPECT_EQ(Race.Second->Highlight, 0);
    EXPECT_EQ(Claims(), 0);

    // A drone exactly 100 units away does not take it; closer does, once per 0.3 s.
    AActor* Drone = DriveDroneAt(Race, FVector(0, 100, 0));
    Info->TimeSeconds += 1.0f;
    Race.First->CheckpointTick(0.01f);
    EXPECT_EQ(Claims(), 0);
    Drone->msPosition.Location = FVector(0, 99, 0);
    Race.First->CheckpointTick(0.01f);
    EXPECT_EQ(Claims(), 0); // checked too recently
    Info->TimeSeconds += 0.31f;
    Race.First->CheckpointTick(0.01f);
    EXPECT_EQ(Claims(), 1);
    // A camera that is no drone takes nothing.
    *ScriptMembers::ObjectMember(Race.Side.Controller, u"m_RemoteCamera") = SpawnAs<AInfo>();
    Info->TimeSeconds += 1.0f;
    Race.First->CheckpointTick(0.01f);
    EXPECT_EQ(Claims(), 1);

    // Passed: hidden for good; the second is now the one shown turning.
    Race.Game->FindPlayer(Race.Side.Controller)->CurrentObjective = 1;
    Race.First->CheckpointTick(0.01f);
    EXPECT_TRUE(Race.First->GetHidden());
    Race.Second->CheckpointTick(0.01f);
    EXPECT_EQ(Race.Second->Highlight, 255);
    // Switched off by another mode: hidden too.
    Race.Second->Deactivate();
    Race.Second->CheckpointTick(0.01f);
    EXPECT_TRUE(Race.Second->GetHidden());
}

// The Secret mission's named events are scheduled at the start on the
// authority; a Challenge schedules the list of its type, tagged type + 1.
TEST_F(RecoveryRoundTest, TheMissionsScheduleTheirStartEventsOnTheAuthority)
{
    auto* Game = SpawnAs<AMGXGI_Secret>();
    Info->Game = Game;
    auto* Mission = SpawnAs<AMission_Secret>();
    Mission->MissionNames.AddItem({FName(u"OpenGate", FNAME_Add), 2.0f});
    Mission->MissionNames.AddItem({FName(u"Alarm", FNAME_Add), 0.5f});
    auto* Manager = SpawnAs<AOM_Secret>();
    Manager->StartMission();
    EXPECT_EQ(Mission->msNetwork.DelayedEvents.Num(), 2);

    // A client copy only gathers.
    auto* ClientMission = SpawnAs<AMission_Secret>();
    ClientMission->MissionNames.AddItem({FName(u"OpenGate", FNAME_Add), 2.0f});
    auto* ClientManager = SpawnAs<AOM_Secret>();
    ClientManager->msNetwork.Role = ROLE_SimulatedProxy;
    ClientManager->Mission = ClientMission;
    ClientManager->StartMission();
    EXPECT_EQ(ClientMission->msNetwork.DelayedEvents.Num(), 0);

    auto* Challenge = SpawnAs<AMGXGI_Challenge>();
    Info->Game = Challenge;
    Challenge->ChallengeType = 4;
    auto* ChallengeMission = SpawnAs<AMission_Challenge>();
    // Each type's list as a map gives it (the element of the type).
    auto* Lists = Cast<UArrayProperty>(FindNamedProperty(AMission_Challenge::StaticClass(), u"TypeEvents"));
    ASSERT_NE(Lists, nullptr);
    ASSERT_EQ(Lists->ElementCount, 6);
    auto* Block = reinterpret_cast<uint8_t*>(ChallengeMission);
    ASSERT_NE(Lists->ImportValueText(u"((Event=Type4,Delay=1))", Lists->ElementIn(Block, 4), 0), nullptr);
    ASSERT_NE(Lists->ImportValueText(u"((Event=Type2,Delay=1),(Event=Late,Delay=3))", Lists->ElementIn(Block, 2), 0),
              nullptr);
    ASSERT_EQ(ChallengeMission->TypeEvents[4].Num(), 1);
    ASSERT_EQ(ChallengeMission->TypeEvents[2].Num(), 2);
    EXPECT_EQ(ChallengeMission->TypeEvents[2][1].Event, FName(u"Late"));
    EXPECT_FLOAT_EQ(ChallengeMission->TypeEvents[2][1].Delay, 3.0f);
    for (int32_t Type : {0, 1, 3, 5})
        EXPECT_EQ(ChallengeMission->TypeEvents[Type].Num(), 0) << Type;
    auto* ChallengeManager = SpawnAs<AOM_Challenge>();
    ChallengeManager->StartMission();
    ASSERT_EQ(ChallengeMission->msNetwork.DelayedEvents.Num(), 1);
    EXPECT_EQ(ChallengeMission->msNetwork.DelayedEvents[0].Event, FName(u"Type4"));
    EXPECT_EQ(ChallengeMission->msNetwork.DelayedEvents[0].Value, 5);
}
