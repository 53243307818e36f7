// Sticky cameras and their manager (placing, cycling, sharing, turning and
// zooming, removal, the game info's removal of them all) and the kill
// camera's start and phases.

#include "CameraTestSupport.h"

#include "controller/player/InputProperties.h"
#include "engine/input/InputBindings.h"
#include "engine/input/InputReflection.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/camera/KillCam.h"
#include "game/camera/StickyCam.h"
#include "object/objects/NativeTables.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <cmath>
#include <string>
#include <vector>

// An audio subsystem that lists the sounds played, in order.
class UStickyCamTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UStickyCamTestAudio, UAudioSubsystem, u"StickyCamTestAudio")

public:
    UStickyCamTestAudio() = default;
    void PlayActorSound(AActor*, UObject* Sound, int32_t) override { Heard.push_back(Sound); }
    std::vector<UObject*> Heard;
};
MG_IMPLEMENT_CLASS(UStickyCamTestAudio)

namespace
{
class StickyCamTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Manager = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass(), Controller));
        ASSERT_NE(Manager, nullptr);
        Manager->ManagerPreBeginPlay();
        Manager->msNetwork.Role = ROLE_Authority;
        Manager->SharedViewTime = 10.0f;
    }
    AStickyCamManager* Manager = nullptr;
};

class KillCamTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Pri = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        ASSERT_NE(Pri, nullptr);
        Controller->PlayerReplicationInfo = Pri;
        Info->LocalPlayerController = Controller;
        Controller->LastKillCamInfos.Victim.Location = FVector(0.0f, 0.0f, 100.0f);
        Controller->LastKillCamInfos.KillerView.Location = FVector(400.0f, 0.0f, 100.0f);
    }
    AKillCam* StartKillCam(uint8_t Kind)
    {
        Controller->LastKillCamInfos.Kind = Kind;
        auto* Cam = static_cast<AKillCam*>(Spawn(AKillCam::StaticClass(), Controller, FVector(0.0f, 0.0f, 100.0f)));
        Cam->ActorFlags2 |= AF2_Movable;
        Cam->WantedDistance = 150.0f;
        Cam->DistanceRate = 100.0f;
        Cam->BlendTime = 1.0f;
        Cam->FirstDelay = 1.0f;
        Cam->SecondDelay = 1.0f;
        Cam->CollisionHold = 0.5f;
        Cam->KillCamPostNetBeginPlay();
        Cam->LastUpdateTime = Info->TimeSeconds;
        return Cam;
    }
    void Step(AKillCam* Cam, float Dt)
    {
        Info->TimeSeconds += Dt;
        Info->TickDelta = Dt;
        Cam->ProcessViewerInput(Controller);
    }
    APlayerReplicationInfo* Pri = nullptr;
};
} // namespace

TEST_F(StickyCamTest, APlacedCameraFacesTheThrowerAndJoinsTheHeadOfTheList)
{
    AStickyCam* First = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->Owner, Controller);
    EXPECT_EQ(First->Manager, Manager);
    EXPECT_NEAR(First->msPosition.Rotation.Yaw & 0xFFFF, 32768, 4);
    EXPECT_EQ(First->initialRotation, First->msPosition.Rotation);
    AStickyCam* Second = Manager->PlaceStickyCam(true, Controller, FVector(0.0f, 500.0f, 90.0f));
    ASSERT_EQ(Manager->StickyCams.Num(), 2);
    EXPECT_EQ(Manager->StickyCams[0], Second);
    EXPECT_TRUE(Second->StickyFlags & StickyFlag_GasUsed);
    EXPECT_FALSE(First->StickyFlags & StickyFlag_GasUsed);
}

TEST_F(StickyCamTest, TheGamesManagerTakesInTheCamerasTheMapPlaced)
{
    // A camera of the map: no owner, no manager, its own rotation.
    auto* Placed = static_cast<AStickyCam*>(Spawn(AStickyCam::StaticClass(), nullptr, FVector(300.0f, 0.0f, 90.0f)));
    ASSERT_NE(Placed, nullptr);
    Placed->msPosition.Rotation = FRotator(0, 16384, 0);
    AStickyCam* Thrown = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    ASSERT_EQ(Controller->msNetwork.Role, ROLE_Authority);

    // The game's start finds the level's manager and hands it the map's camera once.
    for (int32_t Start = 0; Start < 2; ++Start)
        EXPECT_EQ(SpawnLevelStickyCamManager(Controller), Manager);
    ASSERT_EQ(Manager->StickyCams.Num(), 2);
    EXPECT_EQ(Manager->StickyCams[0], Placed);
    EXPECT_EQ(Manager->StickyCams[1], Thrown);
    EXPECT_EQ(Placed->Manager, Manager);
    EXPECT_EQ(Placed->initialRotation, FRotator(0, 16384, 0));

    // Taken in, it cycles like a thrown one.
    Thrown->OnServerStartView(Controller);
    EXPECT_EQ(Manager->NextCam(Controller), 0);
}

TEST_F(StickyCamTest, AMapCameraJoinsTheLevelsManagerAtBeginPlayOrWhenTheManagerSpawns)
{
    // The level begins play: a camera of the map joins the manager there is.
    Info->LevelFlags |= LevelInfoFlag_BeginPlayRunning;
    auto* Placed = static_cast<AStickyCam*>(Spawn(AStickyCam::StaticClass(), nullptr, FVector(300.0f, 0.0f, 90.0f)));
    ASSERT_NE(Placed, nullptr);
    Placed->msPosition.Rotation = FRotator(0, 8192, 0);
    Placed->StickyPostNetBeginPlay();
    Placed->StickyPostNetBeginPlay(); // a second begin play adds it no second time
    ASSERT_EQ(Manager->StickyCams.Num(), 1);
    EXPECT_EQ(Manager->StickyCams[0], Placed);
    EXPECT_EQ(Placed->Manager, Manager);
    EXPECT_EQ(Placed->initialRotation, FRotator(0, 8192, 0));

    // Spawned during play, a camera joins no manager by itself: the one
    // that throws it adds it.
    Info->LevelFlags &= ~LevelInfoFlag_BeginPlayRunning;
    auto* Loose = static_cast<AStickyCam*>(Spawn(AStickyCam::StaticClass(), nullptr, FVector(0.0f, 300.0f, 90.0f)));
    Loose->StickyPostNetBeginPlay();
    EXPECT_EQ(Loose->Manager, nullptr);
    EXPECT_EQ(Manager->StickyCams.Num(), 1);

    // A level without a manager (yet): its map camera waits, and the manager
    // takes it in when it spawns, with the other cameras of no live manager.
    Level->DestroyLevelActor(Manager);
    Info->LevelFlags |= LevelInfoFlag_BeginPlayRunning;
    auto* Waiting = static_cast<AStickyCam*>(Spawn(AStickyCam::StaticClass(), nullptr, FVector(0.0f, -300.0f, 90.0f)));
    Waiting->StickyPostNetBeginPlay();
    EXPECT_EQ(Waiting->Manager, nullptr);
    Info->LevelFlags &= ~LevelInfoFlag_BeginPlayRunning;
    auto* Later = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass()));
    ASSERT_NE(Later, nullptr);
    Later->ManagerPreBeginPlay();
    EXPECT_EQ(Waiting->Manager, Later);
    EXPECT_EQ(Loose->Manager, Later);
    EXPECT_EQ(Placed->Manager, Later);
    EXPECT_EQ(Later->StickyCams.Num(), 3);
    Later->ManagerPreBeginPlay(); // a second start lists each once
    EXPECT_EQ(Later->StickyCams.Num(), 3);
    // A second manager (an owner's own) takes in nothing listed already.
    auto* Second = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass()));
    Second->ManagerPreBeginPlay();
    Second->AdoptPlacedCams();
    EXPECT_EQ(Second->StickyCams.Num(), 0);

    // On a client nothing joins: the server's lists decide.
    auto* Copy = static_cast<AStickyCam*>(Spawn(AStickyCam::StaticClass(), nullptr, FVector(0.0f, 0.0f, 300.0f)));
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    Info->LevelFlags |= LevelInfoFlag_BeginPlayRunning;
    Copy->StickyPostNetBeginPlay();
    EXPECT_EQ(Copy->Manager, nullptr);
    Later->msNetwork.Role = ROLE_SimulatedProxy;
    Later->AdoptPlacedCams();
    EXPECT_EQ(Copy->Manager, nullptr);
    Later->msNetwork.Role = ROLE_Authority;
    Info->LevelFlags &= ~LevelInfoFlag_BeginPlayRunning;
}

TEST_F(StickyCamTest, TheZoomAxisZoomsInsideTheBoundsAndLandsOnThemNextStep)
{
    struct Row
    {
        const char* Name;
        int32_t StartFOV;
        float Zoom;
        int32_t AfterOne, AfterTwo;
    };
    // Steps of 1/8 s: 150 x 0.125 = 18.75, truncated to 18 degrees.
    const Row Rows[] = {
        {"out", 40, -600.0f, 58, 76},
        {"out past the wide bound, then back on it", 80, -600.0f, 98, 85},
        {"out from the wide bound", 85, -600.0f, 85, 85},
        {"in", 60, 600.0f, 42, 24},
        {"in past the narrow bound, then back on it", 25, 600.0f, 7, 20},
        {"in from the narrow bound", 20, 600.0f, 20, 20},
        {"inside the dead zone", 60, 500.0f, 60, 60},
        {"inside the dead zone, out", 60, -500.0f, 60, 60},
    };
    AStickyCam* Cam = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    ASSERT_NE(Cam, nullptr);
    for (const Row& R : Rows)
    {
        Info->TimeSeconds = 1.0f;
        Cam->LastControlTime = 1.0f;
        Cam->FieldOfView = R.StartFOV;
        Controller->ZoomInput = R.Zoom;
        Info->TimeSeconds += 0.125f;
        Cam->ProcessViewerInput(Controller);
        EXPECT_EQ(Cam->FieldOfView, R.AfterOne) << R.Name;
        EXPECT_FLOAT_EQ(Controller->FieldOfView, float(R.AfterOne)) << R.Name;
        Info->TimeSeconds += 0.125f;
        Cam->ProcessViewerInput(Controller);
        EXPECT_EQ(Cam->FieldOfView, R.AfterTwo) << R.Name;
    }
}

TEST_F(StickyCamTest, TurningHoldsTheTurningEffectAndTheExitByteLeavesTheView)
{
    AStickyCam* Cam = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    ASSERT_NE(Cam, nullptr);
    Controller->DefaultFOV = 70.0f;
    Info->TimeSeconds = 1.0f;
    // Held past a quarter the stick turns with the effect (one entry however
    // long it is held); a light touch ends it.
    const struct
    {
        float Turn, LookUp;
        bool bEffect;
    } Steps[] = {{0.5f, 0.0f, true}, {0.0f, -0.3f, true}, {0.2f, 0.25f, false}, {0.3f, 0.0f, true}};
    for (const auto& Step : Steps)
    {
        Controller->LookX = Step.Turn;
        Controller->LookY = Step.LookUp;
        Info->TimeSeconds += 0.1f;
        Cam->ProcessViewerInput(Controller);
        const FEffectSlot* Slot = Controller->EffectSlots.Find(StickyTurnEffectKey);
        ASSERT_EQ(Slot != nullptr, Step.bEffect) << Step.Turn << " " << Step.LookUp;
        EXPECT_EQ(Controller->EffectSlots.Num(), Step.bEffect ? 1 : 0);
        if (Slot)
        {
            EXPECT_EQ(Slot->ValueA, 1);
            EXPECT_EQ(Slot->ValueB, 1);
            EXPECT_EQ(Slot->Owner, Cam);
        }
    }
    // The scale of the stick scales the turn.
    Controller->LookX = 1.0f;
    Controller->LookY = 0.0f;
    Controller->FieldOfView = 85.0f;
    Cam->FieldOfView = 85;
    const int32_t Yaw0 = Cam->msPosition.Rotation.Yaw;
    Controller->TurnInputScale = 2.0f;
    Info->TimeSeconds += 0.5f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_EQ(Cam->msPosition.Rotation.Yaw - Yaw0, 32);

    // The exit byte puts the default field of view back, whoever steers.
    Controller->bExitRequest = 1;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_FLOAT_EQ(Controller->FieldOfView, 70.0f);
    Cam->CurrentUser = Controller; // someone else steers
    Controller->FieldOfView = 85.0f;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_FLOAT_EQ(Controller->FieldOfView, 70.0f);
    // Leaving the view drops the effect.
    Cam->OnClientStopView(Controller);
    EXPECT_EQ(Controller->EffectSlots.Find(StickyTurnEffectKey), nullptr);
}

TEST_F(StickyCamTest, TheBoundZoomAxisAndExitByteReachTheViewedCamera)
{
    // What the input configuration's "Axis ZoomInput" and "Button
    // ExitRequest" write: the properties of those names on the controller.
    DeclarePlayerInputProperties();
    UProperty* Zoom = FindFloatInputProperty(Controller->GetClass(), FName(u"ZoomInput", FNAME_Find));
    UProperty* Exit = FindByteInputProperty(Controller->GetClass(), FName(u"ExitRequest", FNAME_Find));
    ASSERT_TRUE(Zoom && Exit);
    float& ZoomAxis = *reinterpret_cast<float*>(MemberAddressOf(Controller, Zoom));
    uint8_t& ExitByte = *MemberAddressOf(Controller, Exit);

    AStickyCam* Cam = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    ASSERT_NE(Cam, nullptr);
    Controller->DefaultFOV = 70.0f;
    Info->TimeSeconds = 1.0f;
    Cam->LastControlTime = 1.0f;
    Cam->FieldOfView = 60;
    const struct
    {
        float Axis;
        int32_t FieldOfView;
    } Steps[] = {{1000.0f, 42}, {0.0f, 42}, {-1000.0f, 60}, {1000.0f, 42}};
    for (const auto& Step : Steps)
    {
        ZoomAxis = Step.Axis;
        Info->TimeSeconds += 0.125f;
        Cam->ProcessViewerInput(Controller);
        EXPECT_EQ(Cam->FieldOfView, Step.FieldOfView) << Step.Axis;
        EXPECT_FLOAT_EQ(Controller->FieldOfView, float(Step.FieldOfView)) << Step.Axis;
    }
    // The exit byte leaves the zoomed view with the default field of view.
    ZoomAxis = 0.0f;
    ExitByte = 1;
    Info->TimeSeconds += 0.125f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_FLOAT_EQ(Controller->FieldOfView, 70.0f);
}

TEST_F(StickyCamTest, CyclingGoesRoundTheListAndASingleCameraStays)
{
    AStickyCam* A = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    // A controller that views none: next shows the first, previous the last.
    EXPECT_EQ(Manager->NextCam(Controller), 0);
    EXPECT_EQ(Manager->PrevCam(Controller), 0);
    A->OnServerStartView(Controller);
    EXPECT_EQ(A->CurrentUser, Controller->PlayerReplicationInfo);
    EXPECT_EQ(Manager->NextCam(Controller), -1); // one camera: nothing to cycle
    EXPECT_EQ(Manager->PrevCam(Controller), -1);
    AStickyCam* B = Manager->PlaceStickyCam(false, Controller, FVector(0.0f, 500.0f, 90.0f));
    AStickyCam* C = Manager->PlaceStickyCam(false, Controller, FVector(0.0f, -500.0f, 90.0f));
    // The list is C, B, A; the viewer looks through A (index 2).
    EXPECT_EQ(Manager->NextCam(Controller), 0);
    EXPECT_EQ(Manager->PrevCam(Controller), 1);
    Controller->ViewTarget = A;
    C->OnServerStartView(Controller);
    EXPECT_EQ(A->Viewers.Num(), 0);
    EXPECT_EQ(C->Viewers.Num(), 1);
    EXPECT_EQ(Manager->PrevCam(Controller), 2);
    (void)B;
    // A client's copy of the manager decides nothing.
    Manager->msNetwork.Role = ROLE_SimulatedProxy;
    EXPECT_EQ(Manager->NextCam(Controller), -1);
}

TEST_F(StickyCamTest, SharingMovesTheSharedFlagAndTheTimerEndsIt)
{
    AStickyCam* A = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    AStickyCam* B = Manager->PlaceStickyCam(false, Controller, FVector(0.0f, 500.0f, 90.0f));
    A->ShareView(Controller);
    EXPECT_EQ(Manager->SharedCam, A);
    EXPECT_TRUE(A->StickyFlags & StickyFlag_Shared);
    EXPECT_FLOAT_EQ(Manager->TimerRate, 10.0f);
    Manager->TimerCounter = 4.0f;
    B->ShareView(Controller);
    EXPECT_EQ(Manager->SharedCam, B);
    EXPECT_FALSE(A->StickyFlags & StickyFlag_Shared);
    EXPECT_TRUE(B->StickyFlags & StickyFlag_Shared);
    EXPECT_FLOAT_EQ(Manager->TimerCounter, 0.0f); // the timer starts again

    // A team mate on the network sees the shared camera.
    auto* Mate = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Manager->UseNetwork(Mate);
    B->OnServerStartView(Mate);
    EXPECT_EQ(B->Viewers.Num(), 1);
    EXPECT_EQ(B->Viewers[0], Mate);

    Manager->ManagerTimer();
    EXPECT_EQ(Manager->SharedCam, nullptr);
    EXPECT_FALSE(B->StickyFlags & StickyFlag_Shared);
}

TEST_F(StickyCamTest, TurningStaysNearThePlacementAndTheZoomReturnsToItsBounds)
{
    AStickyCam* Cam = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    const int32_t StartYaw = Cam->initialRotation.Yaw;
    Controller->FieldOfView = 85.0f;
    Cam->FieldOfView = 85;
    Controller->LookX = 1000.0f;
    for (int32_t I = 0; I < 10; ++I)
    {
        Info->TimeSeconds += 0.5f;
        Cam->ProcessViewerInput(Controller);
        EXPECT_LE(std::abs(Cam->msPosition.Rotation.Yaw - StartYaw), StickyTurnLimit);
    }
    EXPECT_EQ(Cam->msPosition.Rotation.Yaw, StartYaw + StickyTurnLimit);
    EXPECT_TRUE(Cam->StickyFlags & StickyFlag_Controlled);
    // A zoom that went past a bound comes back onto it.
    Cam->FieldOfView = 90;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_EQ(Cam->FieldOfView, 85);
    EXPECT_FLOAT_EQ(Controller->FieldOfView, 85.0f);
    Cam->FieldOfView = 18;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_EQ(Cam->FieldOfView, 20);

    // Someone else's view shows the camera's replicated angles and zoom.
    Cam->CurrentUser = Controller; // not this controller's replication info
    Cam->UpdateRotation(100, 200, 40);
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    EXPECT_EQ(Cam->msPosition.Rotation, FRotator(100, 200, 0));
    EXPECT_FLOAT_EQ(Controller->FieldOfView, 40.0f);
}

TEST_F(StickyCamTest, TheViewsStartStopAndTurnPlayTheCamerasSounds)
{
    RegisterNativeClass<UStickyCamTestAudio>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Engine = static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
    auto* Audio =
        static_cast<UStickyCamTestAudio*>(UObject::MakeObject(UStickyCamTestAudio::StaticClass(), Package, FName(), 0));
    ASSERT_TRUE(Engine && Audio);
    Engine->Audio = Audio;
    Level->Engine = Engine;
    AStickyCam* Cam = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    // Distinct objects stand in for the sounds.
    Cam->StartViewSound = AStickyCam::StaticClass();
    Cam->StopViewSound = AStickyCamManager::StaticClass();
    Cam->TurnSound = UStickyCamTestAudio::StaticClass();
    Cam->LocalStartSound = ARemoteCam::StaticClass();
    Cam->OnClientStartView(Controller);
    Cam->OnLocalViewStart();
    // A stick held past a quarter turns with its sound; a light touch is silent.
    Controller->LookX = 0.2f;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    Controller->LookX = 0.5f;
    Info->TimeSeconds += 0.1f;
    Cam->ProcessViewerInput(Controller);
    Cam->OnClientStopView(Controller);
    const std::vector<UObject*> Expected = {Cam->StartViewSound, Cam->LocalStartSound, Cam->TurnSound,
                                            Cam->StopViewSound};
    EXPECT_EQ(Audio->Heard, Expected);
    Level->Engine = nullptr;
}

TEST_F(StickyCamTest, StoppingTheLastViewOrRemovingTheOwnersCamerasDestroysThem)
{
    AStickyCam* A = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    AStickyCam* B = Manager->PlaceStickyCam(false, Controller, FVector(0.0f, 500.0f, 90.0f));
    A->OnServerStartView(Controller);
    A->OnServerStopView(Controller);
    EXPECT_EQ(A->CurrentUser, nullptr);
    EXPECT_TRUE(A->IsBeingDestroyed());
    ASSERT_EQ(Manager->StickyCams.Num(), 1);
    EXPECT_EQ(Manager->StickyCams[0], B);
    Manager->RemoveCamsOfOwner(Controller);
    EXPECT_EQ(Manager->StickyCams.Num(), 0);
    EXPECT_TRUE(B->IsBeingDestroyed());
}

TEST_F(StickyCamTest, TheGameInfosNativeDestroysEveryCameraOfItsManager)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetStickyCamNativeRows(Count);
    FNativeFunction DestroyAll = nullptr;
    for (int32_t I = 0; I < Count; ++I)
        if (std::u16string(Rows[I].FunctionName) == u"execDestroyAllStickyCamera")
            DestroyAll = Rows[I].Entry;
    ASSERT_NE(DestroyAll, nullptr);

    // A game info that names a second manager in its StickyCamManager member.
    auto DeclareManager = [](ScriptAsm::FScriptClassBuilder& B)
    { B.Member<UObjectProperty>(u"StickyCamManager")->ObjectClass = AActor::StaticClass(); };
    UClass* GameClass = MakeActorClass(u"StickyTestGame", {}, DeclareManager);
    AActor* Game = Spawn(GameClass);
    auto* Named = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass(), Controller));
    Named->ManagerPreBeginPlay();
    AStickyCam* Kept = Manager->PlaceStickyCam(false, Controller, FVector(500.0f, 0.0f, 90.0f));
    std::vector<AStickyCam*> Gone;
    for (float Y : {-300.0f, 0.0f, 300.0f})
        Gone.push_back(Named->PlaceStickyCam(false, Controller, FVector(200.0f, Y, 90.0f)));
    Named->ShareView(Gone[1]);
    UObject** Slot = ScriptMembers::ObjectMember(Game, u"StickyCamManager");
    ASSERT_NE(Slot, nullptr);
    *Slot = Named;
    uint32_t Bits = 0;
    DestroyAll(Game, nullptr, nullptr, &Bits);
    EXPECT_EQ(Named->StickyCams.Num(), 0);
    EXPECT_EQ(Named->SharedCam, nullptr);
    for (AStickyCam* Cam : Gone)
        EXPECT_TRUE(Cam->IsBeingDestroyed());
    EXPECT_EQ(Manager->StickyCams.Num(), 1) << "the other manager keeps its camera";
    EXPECT_FALSE(Kept->IsBeingDestroyed());

    // Without the member the game finds the level's first manager; with no
    // camera left a second call does nothing.
    AActor* PlainGame = Spawn(TestActorClass());
    EXPECT_EQ(LevelStickyCamManager(PlainGame), Manager);
    DestroyAll(PlainGame, nullptr, nullptr, &Bits);
    EXPECT_EQ(Manager->StickyCams.Num(), 0);
    EXPECT_TRUE(Kept->IsBeingDestroyed());
    DestroyAll(PlainGame, nullptr, nullptr, &Bits);
    DestroyAll(nullptr, nullptr, nullptr, &Bits);
}

TEST_F(KillCamTest, TheStartRaisesOrAdvancesTheEndAsItsKindSays)
{
    AKillCam* Up = StartKillCam(4);
    EXPECT_EQ(Up->CurrentUser, Pri);
    EXPECT_EQ(Up->FocusStart, FVector(0.0f, 0.0f, 100.0f));
    EXPECT_NEAR(Up->FocusEnd.Z, 130.0f, 0.01f);
    // A ceiling halfway up the 36-unit probe: half the rise.
    Hash->Max.Z = 100.0f + 18.0f + 1.0f;
    AKillCam* Low = StartKillCam(4);
    EXPECT_NEAR(Low->FocusEnd.Z, 115.0f, 0.01f);
    Hash->Max.Z = 500.0f;
    Controller->LastKillCamInfos.KillerView.Rotation = FRotator(0, 0, 0);
    AKillCam* Ahead = StartKillCam(5);
    EXPECT_NEAR(Ahead->FocusEnd.X, 450.0f, 0.01f);
    // Another player's camera does nothing here.
    Controller->PlayerReplicationInfo = nullptr;
    AKillCam* Other = StartKillCam(4);
    EXPECT_EQ(Other->FocusEnd, FVector());
}

TEST_F(KillCamTest, ThePhasesBlendTheFocusToTheEndAndThePlayerTurnsIt)
{
    AKillCam* Cam = StartKillCam(1);
    for (int32_t I = 0; I < 9; ++I)
        Step(Cam, 0.1f);
    EXPECT_EQ(Cam->KillCamPhase, 0);
    EXPECT_EQ(Cam->FocusPoint, Cam->FocusStart);
    Step(Cam, 0.1f);
    Step(Cam, 0.1f);
    EXPECT_EQ(Cam->KillCamPhase, 1);
    for (int32_t I = 0; I < 12; ++I)
        Step(Cam, 0.1f);
    EXPECT_EQ(Cam->KillCamPhase, 2);
    EXPECT_FLOAT_EQ(Cam->Blend, 1.0f);
    EXPECT_EQ(Cam->FocusPoint, Cam->FocusEnd);
    // Behind the focus at the wanted distance.
    EXPECT_NEAR((Cam->msPosition.Location - Cam->FocusPoint).Length(), 150.0f, 0.5f);

    // A slight push turns as fast as a full one; the pitch stops at 13000.
    Controller->LookY = 0.01f;
    for (int32_t I = 0; I < 10; ++I)
        Step(Cam, 0.1f);
    EXPECT_EQ(Cam->msPosition.Rotation.Pitch, 13000);

    // A frame gap above half a second moves nothing.
    const FVector Before = Cam->msPosition.Location;
    Controller->LookY = 0.0f;
    Controller->LookX = 1.0f;
    Step(Cam, 0.6f);
    EXPECT_EQ(Cam->msPosition.Location, Before);
    EXPECT_EQ(Cam->msPosition.Rotation.Pitch, 13000);
}

TEST_F(KillCamTest, AStartOfKindSevenKeepsWaitingOnTheStart)
{
    AKillCam* Cam = StartKillCam(7);
    for (int32_t I = 0; I < 40; ++I)
        Step(Cam, 0.1f);
    EXPECT_EQ(Cam->KillCamPhase, 0);
    EXPECT_EQ(Cam->FocusPoint, Cam->FocusStart);
}

TEST_F(KillCamTest, ZeroFramesAndAZeroBlendTimeLeaveItFinite)
{
    AKillCam* Cam = StartKillCam(1);
    Cam->BlendTime = 0.0f; // the blend jumps instead of dividing by zero
    Cam->DistanceRate = 0.0f;
    Controller->LookX = 1.0f;
    for (int32_t I = 0; I < 40; ++I)
    {
        Step(Cam, I % 2 ? 0.0f : 0.1f); // every other frame has no length
        const FVector& At = Cam->msPosition.Location;
        ASSERT_TRUE(std::isfinite(At.X) && std::isfinite(At.Y) && std::isfinite(At.Z)) << I;
        ASSERT_TRUE(std::isfinite(Cam->Blend) && std::isfinite(Cam->CameraDistance)) << I;
    }
    EXPECT_EQ(Cam->KillCamPhase, 2);
    EXPECT_FLOAT_EQ(Cam->Blend, 1.0f);
}
