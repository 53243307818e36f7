// The level's command table as a whole: every row answers as it should and
// no word reaches another row's handler; the rows that reach the pawns, the
// AI spectating of the local player, the inspections that print what they
// walk, and the player's command chain and tear-down.

#include "GameInfoTestSupport.h"

#include "../EngineTestClient.h"

#include "core/ConsoleCommands.h"
#include "core/PosixTestFileService.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/LevelCommandTable.h"
#include "engine/maps/MapLoading.h"
#include "object/objects/Package.h"

#include <filesystem>
#include <utility>

using namespace ScriptMembers;

namespace
{
// Pawn services that record what the level's commands ask of the pawns.
class FCommandedPawns final : public FPawnServices
{
public:
    // The empty overrides are there to complete the interface; the tests do not look at these
    // calls.
    void UpdateForViewer(APawn*, const FPawnViewerChannel&) override {}
    // The text is copied into a string, so the record does not depend on the command's buffer
    // after the call.
    void SetAnimRateFromCommand(APawn* Pawn, const char16_t* Text) override { Rates.push_back({Pawn, Text}); }
    void PossessedBy(APawn*, AController*) override {}
    int32_t GetCurrentAction(APawn*) override { return Action; }
    void SetCurrentAction(APawn*, int32_t Value) override { Action = Value; }
    void NoteSpawnStart(APawn*, AActor*, float) override {}

    std::vector<std::pair<APawn*, std::u16string>> Rates;
    int32_t Action = 42;
};

// The fixture puts a recorder in place of the engine's pawn services and runs command lines on the
// level. Run empties the log first, so Output and Log.Lines describe the latest command alone. The
// recorder keeps its entries for the whole test.
class LevelCommandTableTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        Saved = GEngineServices.Pawns;
        // The engine now holds a pointer to a member of this fixture, so TearDown has to put the
        // saved services back before the fixture is gone.
        GEngineServices.Pawns = &Pawns;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the services first, then the base fixture.
        GEngineServices.Pawns = Saved;
        GameTest::TearDown();
    }
    int32_t Run(const char16_t* Command)
    {
        Log.Lines.clear();
        return Level->ExecLevelCommand(Command, Log);
    }
    // Joins the lines with a line end after each, so a phrase can be searched for in the whole
    // output at once.
    std::u16string Output() const
    {
        std::u16string All;
        for (const std::u16string& Line : Log.Lines)
            All += Line + u"\n";
        return All;
    }
    // A player controller driven by this machine, with an AI controller in
    // the level's chain after it.
    APlayerController* LocalPlayerWithAI()
    {
        auto* Local = static_cast<APlayerController*>(Spawn(ControllerClass));
        auto* AI = static_cast<AController*>(Spawn(AAIController::StaticClass()));
        // The chain is the player first, then the AI. The level info is given both the head of the
        // chain and the local player, as the spectate command needs to find each of them.
        Local->NextController = AI;
        Info->ControllerList = Local;
        Info->LocalPlayerController = Local;
        return Local;
    }

    FCommandedPawns Pawns;
    FPawnServices* Saved = nullptr;
    FRecordingLog Log;
};
} // namespace

TEST_F(LevelCommandTableTest, EveryRowAnswersAsItsRowSaysAndNoWordReachesAnotherRow)
{
    struct FCase
    {
        const char16_t* Command;
        // 1 when the level handles the line, 0 when it is left for the rest of the command chain.
        int32_t Answer;
        const char16_t* Says; // a part of its output; null: it prints nothing
    } const Cases[] = {
        {u"LEVELCONTENTS", 1, u"Level TestMap"},
        {u"PROJECTORS", 1, u"Projectors: 0 requests waiting"},
        {u"SETANIMRATE WALK 1.5", 1, nullptr},
        {u"CHEAT TIME=30", 1, nullptr},
        {u"CHEAT BOB LIVES=3", 0, nullptr}, // no game: nobody's values change
        {u"NPC", 1, nullptr},
        {u"NPC SPEC", 1, nullptr},
        {u"TEXDEPEND", 1, u"TEXDEPEND: "},
        {u"MAPRULES", 1, nullptr},
        {u"SETNET SHOW", 1, nullptr},
        {u"FKM SP A1", 0, nullptr}, // the debug pawns go on down the chain
        {u"SHOWEXTENTLINECHECK", 1, nullptr},
        {u"SHOWLINECHECK", 1, nullptr},
        {u"SHOWPOINTCHECK", 1, nullptr},
        {u"LIGHTSPRITE", 1, nullptr},
        {u"DUMPGEP", 1, u"Usage: DUMPGEP PARTITIONER=BOOL DATA=BOOL"},
        {u"DUMP_OFFSET Actor", 1, u"DUMP_OFFSET Actor: "},
        {u"DUMP_OFFSET NoSuchClass", 1, u"DUMP_OFFSET: no class named NoSuchClass"},
        {u"DUMPMAPTORAW", 1, u"DUMPMAPTORAW: nothing to write"},
        {u"DUMPALL", 1, nullptr},
        {u"REMOVEATTACH", 1, nullptr},
        {u"REMOVEALLREF", 1, nullptr},
        {u"TRACKSIZE", 1, u"TRACKSIZE: 0 animation sets loaded"},
        {u"PAWNNET", 1, u"PAWNNET: no net play here"}, // no controllers' net play here
        {u"NETREP", 1, u"NETREP: "},
        {u"MODELREPLICATIONINFO", 1, nullptr},
        {u"GETSTATPLAYER", 1, nullptr},
        {u"DEVICEMESSAGE", 1, u"Usage: DEVICEMESSAGE device id"},
        {u"DEVICEMESSAGE NoSuchDevice 0", 1, u"DEVICEMESSAGE: no device named NoSuchDevice"},
        {u"USEPOINT", 1, u"Usage: USEPOINT user point action"},
        {u"USEPOINT Nobody NoPoint 41", 1, u"USEPOINT: no controller or controlled pawn of that name"},
        {u"NX_JOINT CMD=PMLDUMP", 0, nullptr}, // no physics: on down the chain
        // Beginnings of longer words and unknown words are not the level's.
        {u"DUMP", 0, nullptr},
        {u"NET", 0, nullptr},
        {u"TRACK", 0, nullptr},
        {u"NOSUCHWORD", 0, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        // Names the command in a failure message. The characters are narrowed one by one, which is
        // enough because the commands are plain ASCII.
        SCOPED_TRACE(std::string(Case.Command, Case.Command + std::u16string(Case.Command).size()));
        EXPECT_EQ(Run(Case.Command), Case.Answer);
        // A case without a phrase is the stricter one: any line printed at all fails it.
        if (Case.Says)
            EXPECT_NE(Output().find(Case.Says), std::u16string::npos) << Output().size();
        else
            EXPECT_TRUE(Log.Lines.empty());
    }
    // Every row of the table is one of the words above.
    int32_t Count = 0;
    // Reads the real table, so a row added there without a case above fails this test. Cases are
    // matched by their first word: "DUMP_OFFSET Actor" covers the row DUMP_OFFSET.
    const FLevelCommandRow* Rows = GetLevelCommandRows(Count);
    for (int32_t I = 0; I < Count; ++I)
    {
        bool Covered = false;
        for (const FCase& Case : Cases)
            Covered = Covered || FirstCommandWord(Case.Command) == FString(Rows[I].Name);
        EXPECT_TRUE(Covered) << I;
        EXPECT_TRUE(IsKnownCommandWord(Rows[I].Name)) << I;
    }
}

TEST_F(LevelCommandTableTest, TheCheckDisplaysToggleTheirOwnSwitchOnly)
{
    // Each command with the index of the one debug switch it may change.
    const std::pair<const char16_t*, int32_t> Rows[] = {
        {u"NPC DEBUG", 0}, {u"SHOWLINECHECK", 1}, {u"SHOWEXTENTLINECHECK", 2}, {u"SHOWPOINTCHECK", 3}};
    for (const auto& [Command, Switch] : Rows)
    {
        // The copy is taken anew for each command, so switches left on by earlier commands do not
        // matter.
        const auto Before = std::vector<int32_t>(std::begin(Level->DebugSwitches), std::end(Level->DebugSwitches));
        Run(Command);
        // Compares "changed" with "is the expected switch" for each index, so both a switch that
        // failed to toggle and a stray one that did are caught.
        for (int32_t I = 0; I < int32_t(Before.size()); ++I)
            EXPECT_EQ(Level->DebugSwitches[I] != Before[size_t(I)], I == Switch) << I;
    }
}

TEST_F(LevelCommandTableTest, AnimationRatesReachEveryPawnThatIsNotGoing)
{
    auto* A = static_cast<APawn*>(Spawn(PawnClass));
    auto* B = static_cast<APawn*>(Spawn(PawnClass));
    auto* Gone = static_cast<APawn*>(Spawn(PawnClass));
    // A controller is an actor too but no pawn, so it must not show up among the recorded rates.
    Spawn(ControllerClass);
    // Destroyed before the command runs, so the command must pass it by.
    Level->DestroyLevelActor(Gone);
    EXPECT_EQ(Run(u"SETANIMRATE LADDER 2.5"), 1);
    // The handler passes on what follows the command word: "SETANIMRATE LADDER 2.5" gives each
    // pawn "LADDER 2.5". The vectors are compared whole, so the order of spawning and the number
    // of calls count as well.
    const std::vector<std::pair<APawn*, std::u16string>> Expected = {{A, u"LADDER 2.5"}, {B, u"LADDER 2.5"}};
    EXPECT_EQ(Pawns.Rates, Expected);
}

TEST_F(LevelCommandTableTest, TheLocalPlayerSpectatesTheAIAndComesBackToItsPawn)
{
    APlayerController* Local = LocalPlayerWithAI();
    auto* Pawn = static_cast<APawn*>(Spawn(PawnClass));
    Local->Pawn = Pawn;
    // Drops what spawning recorded, so that index 0 below is the first event of the command
    // itself.
    RecordedEvents().clear();

    // Lives until the end of the test, so the single view change counted further down covers both
    // the first and the second run of the command.
    FStepRecorder Steps;
    EXPECT_EQ(Run(u"NPC SPEC"), 1);
    EXPECT_EQ(EventsOfObject(Pawn), std::vector<std::u16string>{u"ChangeAction"});
    // Index 0 is the first event of the whole command, so the pawn's change of action has to come
    // before the controller's change of state.
    EXPECT_EQ(RecordedEvents()[0].Value, 153);
    EXPECT_EQ(EventsOfObject(Local), std::vector<std::u16string>{u"ChangeState:AIDebugSpectating"});

    // In the spectating state: the view goes back to the pawn, which walks
    // again without losing the number of the action it ran.
    UClass* Spectating = MakeActorClass(
        u"SpectatingController", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.State(u"AIDebugSpectating"); },
        ControllerClass);
    // The recorded ChangeState just notes the name it was given. The state is therefore entered by
    // hand, on a subclass of the controller that declares it.
    auto* InState = static_cast<APlayerController*>(Spawn(Spectating));
    InState->EnterStateAtLabel(FName(u"AIDebugSpectating"), FName(), 0);
    // Takes over the AI controller from the first player's chain; without one the command would do
    // nothing.
    InState->NextController = Local->NextController;
    InState->Pawn = Pawn;
    Info->ControllerList = InState;
    Info->LocalPlayerController = InState;
    RecordedEvents().clear();
    // 77 differs from the recorder's starting 42 and from the 153 sent earlier, so finding it
    // after the command shows that the action's number was kept or put back.
    Pawns.Action = 77;
    EXPECT_EQ(Run(u"NPC SPEC"), 1);
    EXPECT_EQ(Steps.Count(u"Controllers.ChangeViewTarget"), 1);
    EXPECT_EQ(EventsOfObject(Pawn), std::vector<std::u16string>{u"ChangeAction"});
    EXPECT_EQ(Pawns.Action, 77);
    EXPECT_EQ(EventsOfObject(InState),
              (std::vector<std::u16string>{u"ClientSetViewTarget", u"ChangeState:MercWalking"}));

    // Without an AI controller in the level nothing happens.
    InState->NextController = nullptr;
    RecordedEvents().clear();
    EXPECT_EQ(Run(u"NPC SPEC"), 1);
    EXPECT_TRUE(RecordedEvents().empty());
}

TEST_F(LevelCommandTableTest, TheMapDumpWritesNoFileAndThePlayersStatisticsGoToTheirManagers)
{
    FPosixTestFileService Files;
    // Emptied and made anew, so that files from an earlier run cannot spoil the check that nothing
    // was written.
    const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "mg_dumpmap";
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    // The map's path lies in the new folder, so a file written beside the map would be found
    // there.
    Level->URL.Map = FString((Folder / "Depot_VS").u16string().c_str());
    EXPECT_EQ(Run(u"DUMPMAPTORAW"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(Folder));
    std::filesystem::remove_all(Folder);

    AActor* First = Spawn(ManagerClass);
    AActor* Second = Spawn(ManagerClass);
    auto* A = Spawn(ControllerClass);
    auto* B = Spawn(ControllerClass);
    // Its manager stays null, so the command has to skip this controller and still reach the
    // others' managers.
    Spawn(ControllerClass); // no manager
    *ObjectMember(A, u"EvolutionManager") = First;
    *ObjectMember(B, u"EvolutionManager") = Second;
    RecordedEvents().clear();
    EXPECT_EQ(Run(u"GETSTATPLAYER"), 1);
    // Comparing the whole list also shows that no manager was told twice.
    EXPECT_EQ(EventsOfObject(First), std::vector<std::u16string>{u"clientLogStat"});
    EXPECT_EQ(EventsOfObject(Second), std::vector<std::u16string>{u"clientLogStat"});
}

TEST_F(LevelCommandTableTest, TheInspectionsPrintWhatTheyWalk)
{
    EXPECT_EQ(Run(u"DUMP_OFFSET Actor"), 1);
    // One line per property (the modules among them), then the total.
    EXPECT_NE(Output().find(u"Actor.msPosition"), std::u16string::npos);
    EXPECT_GT(Log.Lines.size(), 10u);

    EXPECT_EQ(Run(u"NETREP VERBOSE"), 1);
    EXPECT_FALSE(Log.Lines.empty());
    // The summary must be the last line even in the verbose form; a match at position 0 means the
    // line begins with it.
    EXPECT_EQ(Log.Lines.back().rfind(u"NETREP: ", 0), 0u);
}

TEST_F(LevelCommandTableTest, APlayersLineGoesThroughTheLevelThenTheScriptObjectsAndItsTearDownTakesItsController)
{
    UEngine* Previous = GEngine;
    auto* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Engine, nullptr);
    GEngine = Engine;
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Client, nullptr);
    UPlayer* Player = Client->NewViewport(0);
    ASSERT_NE(Player, nullptr);
    auto* Controller = static_cast<APlayerController*>(Spawn(ControllerClass));
    // Player and controller point at each other, and the tear-down below is checked for clearing
    // both links.
    Player->Actor = Controller;
    Controller->Player = Player;
    Controller->msNetwork.Role = ROLE_Authority;

    FRecordingLog Output;
    EXPECT_TRUE(Player->ExecCommandChain(u"SHOWLINECHECK", Output));
    // Index 1 is the switch of SHOWLINECHECK, as in the toggle test above, so the line did reach
    // the level.
    EXPECT_EQ(Level->DebugSwitches[1], 1);
    EXPECT_FALSE(Player->ExecCommandChain(u"NOSUCHWORD", Output));
    Player->Actor = nullptr;
    // The same word that was handled a moment ago goes unhandled once the player has no controller
    // to lead it to a level.
    EXPECT_FALSE(Player->ExecCommandChain(u"SHOWLINECHECK", Output));
    Player->Actor = Controller;

    // Without a client the player's controller stays when the player goes.
    Player->TearDown();
    EXPECT_FALSE(Controller->IsBeingDeleted());
    // The first tear-down marked the player as destroyed; clearing the mark lets the same object
    // be torn down a second time.
    Player->ClearFlags(OF_Destroyed);
    // With one, the controller this player drives leaves the level with it.
    Engine->Client = Client;
    Player->TearDown();
    EXPECT_TRUE(Controller->IsBeingDeleted());
    EXPECT_EQ(Player->Actor, nullptr);
    EXPECT_EQ(Controller->Player, nullptr);
    Engine->Client = nullptr;
    // The global engine is put back so that later tests do not meet the one made here.
    GEngine = Previous;
}
