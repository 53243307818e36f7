// Bringing a loaded level up calls the services of the subsystems not built
// yet in the order of the load: the physics scene and its two begin-play
// stages, the AI controllers, the movie and the players' skins.

#include "../EngineTestClient.h"
#include "../LevelTestSupport.h"

#include "engine/Engine.h"
#include "engine/PendingSubsystems.h"
#include "engine/Projector.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/MapLoading.h"
#include "engine/model/Model.h"
#include "object/objects/Package.h"

#include <string>
#include <vector>

namespace
{
class MapBringUpTest : public LevelTest
{
protected:
    void TearDown() override
    {
        if (Level)
            Level->Engine = nullptr;
        LevelTest::TearDown();
    }
    UGameEngine* MakeEngine()
    {
        return static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
    }
};

// The count of actor events recorded when the second begin-play stage ran.
size_t GEventsAtStage2 = 0;
} // namespace

TEST_F(MapBringUpTest, TheLoadStepsReachTheirServicesInOrder)
{
    MakeLevel();
    Info->LevelFlags &= ~LevelInfoFlag_PlayBegun;
    AActor* Actor = Spawn(MakeActorClass(u"BringUpProbe", {EActorEvent::PreBeginPlay, EActorEvent::BeginPlay}));
    auto* AI = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    Info->ControllerList = AI;
    RecordedEvents().clear();
    UGameEngine* Engine = MakeEngine();

    FStepRecorder Recorder;
    Recorder.OnStep = [](const std::u16string& Step)
    {
        if (Step == u"Physics.BeginPlayStage2")
            GEventsAtStage2 = RecordedEvents().size();
    };
    BringUpLevel(*Engine, *Level, FTravelURL(nullptr, u"Trace_VS", TRAVEL_Absolute), nullptr, 0);
    Recorder.OnStep = nullptr;

    EXPECT_EQ(Recorder.Only({u"Physics.CreateLevelScene", u"Physics.BeginPlayStage1", u"Physics.BeginPlayStage2",
                             u"AI.InitControllerForLevel", u"Scene.StopCurrentMovie", u"Online.GetPlayerSkinIndices"}),
              (std::vector<std::u16string>{u"Physics.CreateLevelScene", u"Physics.BeginPlayStage1",
                                           u"Physics.BeginPlayStage2", u"AI.InitControllerForLevel",
                                           u"Scene.StopCurrentMovie", u"Online.GetPlayerSkinIndices"}));
    // Stage 2 falls between the actors' "PreBeginPlay" and their "BeginPlay".
    EXPECT_EQ(EventsOf(Actor), (std::vector<std::u16string>{u"PreBeginPlay", u"BeginPlay"}));
    EXPECT_EQ(GEventsAtStage2, 1u);
    EXPECT_EQ(Engine->CurrentLevel, Level);
}

TEST_F(MapBringUpTest, TheEntryMapHasNoPhysicsSceneAndNoSkins)
{
    MakeLevel();
    Info->LevelFlags &= ~LevelInfoFlag_PlayBegun;
    FStepRecorder Recorder;
    BringUpLevel(*MakeEngine(), *Level, FTravelURL(nullptr, u"Entry_VS", TRAVEL_Absolute), nullptr, 0);
    EXPECT_EQ(Recorder.Count(u"Physics.CreateLevelScene"), 0);
    EXPECT_EQ(Recorder.Count(u"Online.GetPlayerSkinIndices"), 0);
    EXPECT_EQ(Recorder.Count(u"Physics.BeginPlayStage1"), 1);
}

TEST_F(MapBringUpTest, ALoggedInPlayerGetsItsEvolutionManager)
{
    MakeLevel();
    UClass* ManagerClass = MakeActorClass(u"EvolutionManager", {});
    UClass* ControllerClass = MakeActorClass(
        u"EvolvingController", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        { B.Member<UObjectProperty>(u"EvolutionManager")->ObjectClass = AActor::StaticClass(); },
        APlayerController::StaticClass());
    auto* Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
    Game->PlayerControllerClass = ControllerClass;
    Info->Game = Game;

    FTracingGameActors GameActors;
    FStepRecorder Recorder;
    FString Error;
    AActor* Controller =
        Level->SpawnPlayActor(nullptr, ROLE_SimulatedProxy, FTravelURL(nullptr, u"Trace_VS", TRAVEL_Absolute), Error);
    ASSERT_NE(Controller, nullptr) << std::u16string(*Error).size();
    UObject* const* Manager = ScriptMembers::ObjectMember(Controller, u"EvolutionManager");
    ASSERT_NE(Manager, nullptr);
    ASSERT_NE(*Manager, nullptr);
    EXPECT_EQ((*Manager)->GetClass(), ManagerClass);
    EXPECT_EQ(static_cast<AActor*>(*Manager)->Owner, Controller);
    EXPECT_EQ(Controller->msNetwork.RemoteRole, ROLE_SimulatedProxy);

    // The local controller, once found, has its progress record made.
    auto* Local = static_cast<APlayerController*>(Controller);
    UObject* Client = UObject::MakeObject(UEngineTestClient::StaticClass(), Package, FName(), 0);
    UObject* Viewport = UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0);
    ASSERT_NE(Viewport, nullptr);
    Local->Player = static_cast<UPlayer*>(Viewport);
    Info->LocalPlayerController = nullptr;
    Info->NetMode = NetMode_Standalone;
    EXPECT_EQ(Info->CacheLocalController(), Controller);
    EXPECT_EQ(Recorder.Count(u"GameActors.EnsureProgressRecord"), 1);
    Local->Player = nullptr;
}

namespace
{
// Render data whose bounds are empty: the actor touches no leaf.
class FEmptyRenderData final : public FActorRenderData
{
public:
    void RefreshBounds(AActor*) override { Bounds = FBox(FVector(1, 0, 0), FVector(0, 0, 0)); }
};
} // namespace

TEST_F(MapBringUpTest, StaticRenderDataListsTheModelsLeavesAndAsksForTheStaticActorsRenderData)
{
    MakeLevel();
    auto* Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Level, FName(), 0));
    ASSERT_NE(Model, nullptr);
    for (int32_t Leaf = 0; Leaf < 3; ++Leaf)
        Model->Leaves.Add();
    Level->Model = Model;
    AActor* Plain = Spawn(TestActorClass());
    AActor* Hidden = Spawn(TestActorClass());
    AActor* WithData = Spawn(TestActorClass());
    AActor* Moving = Spawn(TestActorClass());
    for (AActor* Actor : {Plain, Hidden, WithData})
        Actor->ActorFlags2 |= AF2_Static;
    Hidden->ActorFlags |= AF_Hidden;
    WithData->RenderData = new FEmptyRenderData;
    Level->Actors.AddActor(nullptr); // the static ones move to the static section

    FStepRecorder Recorder;
    Level->BuildStaticRenderData(0);
    EXPECT_EQ(Level->LeafActorLists.Num(), 3);
    EXPECT_EQ(Level->RenderDataBuilt, 1);
    // Only the visible static actor without render data asks the scene for it.
    EXPECT_EQ(Recorder.Count(u"Scene.CreateActorRenderData"), 1);
    EXPECT_EQ(WithData->Zones.Num(), 0);
    (void)Moving;

    delete WithData->RenderData;
    WithData->RenderData = nullptr;
}

// A placed projector asks to attach when play begins: one whose class has no
// script for it is queued by the bring-up; a scripted one is left to its
// script; one without an image asks for nothing.
TEST_F(MapBringUpTest, PlacedProjectorsAskToAttachWhenPlayBegins)
{
    MakeLevel();
    Info->LevelFlags &= ~LevelInfoFlag_PlayBegun;
    UObject* Image = Package; // any object the bring-up's collection keeps
    auto* Plain = static_cast<AProjector*>(Spawn(AProjector::StaticClass()));
    auto* Blank = static_cast<AProjector*>(Spawn(AProjector::StaticClass()));
    auto* Scripted = static_cast<AProjector*>(
        Spawn(MakeActorClass(u"ScriptedProjector", {EActorEvent::PostBeginPlay}, {}, AProjector::StaticClass())));
    ASSERT_NE(Plain, nullptr);
    ASSERT_NE(Scripted, nullptr);
    Plain->MaterialSet.ProjectedMaterial = Image;
    Scripted->MaterialSet.ProjectedMaterial = Image;
    Level->Projectors.Requests.Empty();
    // A listen server's client that shows projectors (a dedicated server
    // attaches none).
    UGameEngine* Engine = MakeEngine();
    auto* Client = static_cast<UClient*>(UObject::MakeObject(UEngineTestClient::StaticClass(), Package, FName(), 0));
    ASSERT_NE(Client, nullptr);
    Client->Projectors = 1;
    Engine->Client = Client;
    BringUpLevel(*Engine, *Level, FTravelURL(nullptr, u"Trace_VS", TRAVEL_Absolute), nullptr, 0);
    ASSERT_EQ(Level->Projectors.Requests.Num(), 1);
    EXPECT_EQ(Level->Projectors.Requests[0].Projector, Plain);
    EXPECT_EQ(Level->Projectors.Requests[0].Action, ProjectorAction_Attach);
    EXPECT_EQ(Blank->RenderInfo, nullptr);
    Level->Projectors.Requests.Empty();
    Engine->Client = nullptr;
}
