// Small actors of the versus maps: the mother drone's camera that the local
// player watches at the start of a match (spawned by the drone, started once
// when the player begins waiting for the others), and a player start that a
// map switches on and off through named events.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/MapServices.h"
#include "game/GameClasses.h"
#include "game/actors/MotherDrone.h"
#include "game/actors/SmallActors.h"
#include "object/objects/Package.h"

#include <algorithm>

using namespace ScriptAsm;

namespace
{
class DroneCameraAndStartsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        // The drone's camera is a remote camera: the camera classes first.
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetIngredientsNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        for (auto Get : {&GetSmallActorNativeRows, &GetMotherDroneNativeRows})
        {
            const FNativeFunctionRow* Natives = Get(Count);
            for (int32_t I = 0; I < Count; ++I)
                UClass::RegisterNativeFunction(Natives[I].NativeIndex, Natives[I].Entry, Natives[I].ClassName,
                                               Natives[I].FunctionName);
        }
        ProcessPendingRegistrations();
        MakeLevel();
    }

    // A player controller whose script records the camera it is told to
    // watch, with a pawn whose script records the actions it is asked for.
    APlayerController* MakeLocalPlayer()
    {
        UClass* ControllerClass = MakeActorClass(
            u"WatchingController", {},
            [](FScriptClassBuilder& B)
            {
                FScriptFunctionBuilder& F = B.Function(u"ClientStartRemoteCamView", 0);
                UObjectProperty* Camera = F.Param<UObjectProperty>(u"Camera");
                Camera->ObjectClass = UObject::StaticClass();
                FScriptAssembler Code;
                EmitRecord(Code, u"ClientStartRemoteCamView", Camera);
                Code.ReturnNothing();
                F.Code(Code);
                FScriptFunctionBuilder& Stop = B.Function(u"ClientStopRemoteCamView", 0);
                UObjectProperty* Stopped = Stop.Param<UObjectProperty>(u"Camera");
                Stopped->ObjectClass = UObject::StaticClass();
                FScriptAssembler StopCode;
                EmitRecord(StopCode, u"ClientStopRemoteCamView", Stopped);
                StopCode.ReturnNothing();
                Stop.Code(StopCode);
                B.Member<UObjectProperty>(u"GameReplicationInfo");
            },
            APlayerController::StaticClass());
        UClass* PawnClass = MakeActorClass(
            u"ActingPawn", {},
            [](FScriptClassBuilder& B)
            {
                FScriptFunctionBuilder& F = B.Function(u"ChangeAction", 0);
                UIntProperty* Action = F.Param<UIntProperty>(u"Action");
                F.Param<UBoolProperty>(u"bForce");
                FScriptAssembler Code;
                EmitRecord(Code, u"ChangeAction", nullptr, Action);
                Code.ReturnNothing();
                F.Code(Code);
            },
            APawn::StaticClass());
        auto* Player = static_cast<APlayerController*>(Spawn(ControllerClass));
        auto* Pawn = static_cast<APawn*>(Spawn(PawnClass));
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        if (!Player || !Pawn || !Replication)
            return nullptr;
        Player->Pawn = Pawn;
        Pawn->Controller = Player;
        Player->PlayerReplicationInfo = Replication;
        Info->LocalPlayerController = Player;
        return Player;
    }

    AMotherDrone* SpawnDrone(const FVector& Where, const FRotator& Facing)
    {
        auto* Drone = static_cast<AMotherDrone*>(
            Level->SpawnActorOfClass(AMotherDrone::StaticClass(), FName(), Where, Facing));
        return Drone;
    }

    static bool Near(const FVector& A, const FVector& B) { return (A - B).SizeSquared() < 0.25f; }
};
} // namespace

TEST_F(DroneCameraAndStartsTest, TheDroneSpawnsItsCameraBesideItWithItsViewpoint)
{
    struct FCase
    {
        FRotator Facing;
        FVector Configured;
        FVector Behind; // the drone's own direction, as the frame turns it
        FVector Side;
    };
    // Facing +X the side axis is +Y; turned a quarter (yaw 16384) it is -X.
    const FCase Cases[] = {
        {FRotator(0, 0, 0), FVector(), FVector(1, 0, 0), FVector(0, 1, 0)},
        {FRotator(0, 16384, 0), FVector(), FVector(0, 1, 0), FVector(-1, 0, 0)},
        {FRotator(0, 0, 0), FVector(5, 6, 7), FVector(1, 0, 0), FVector(0, 1, 0)},
    };
    const FVector Where(1000, 2000, 300);
    for (const FCase& Case : Cases)
    {
        AMotherDrone* Drone = SpawnDrone(Where, Case.Facing);
        ASSERT_NE(Drone, nullptr);
        Drone->CamLocation = Case.Configured;
        Drone->CamRotation = Case.Configured.IsNullVector() ? FRotator() : FRotator(1, 2, 3);
        BeginMotherDrone(Drone);
        AMotherDroneCam* Camera = Drone->m_DroneCam;
        ASSERT_NE(Camera, nullptr);
        EXPECT_TRUE(Near(Camera->msPosition.Location, Where - Case.Behind * 150.0f + Case.Side * 150.0f));
        EXPECT_NEAR(Camera->msPosition.Rotation.Yaw & 0xFFFF, Case.Facing.Yaw & 0xFFFF, 1); // the axis's yaw, rounded
        EXPECT_EQ(Camera->msPosition.Rotation.Roll, 0);
        if (Case.Configured.IsNullVector())
        {
            EXPECT_TRUE(Near(Camera->ViewLocation, Where - Case.Behind * 200.0f + Case.Side * 200.0f));
            EXPECT_NEAR(Camera->ViewRotation.Yaw & 0xFFFF, Case.Facing.Yaw & 0xFFFF, 1);
        }
        else
        {
            EXPECT_TRUE(Near(Camera->ViewLocation, Case.Configured));
            EXPECT_EQ(Camera->ViewRotation.Yaw, 2);
        }
        // A second begin (a saved game coming back) keeps the camera it has.
        BeginMotherDrone(Drone);
        EXPECT_EQ(Drone->m_DroneCam, Camera);
    }
}

TEST_F(DroneCameraAndStartsTest, TheIdleSkinsComeFirstAndAPlaylistWithoutMoviesIsRefused)
{
    AMotherDrone* Drone = SpawnDrone(FVector(), FRotator());
    ASSERT_NE(Drone, nullptr);
    UObject* Idle = UObject::MakeObject(UPackage::StaticClass(), GetTransientPackage(), FName(), 0);
    UObject* Worn = UObject::MakeObject(UPackage::StaticClass(), GetTransientPackage(), FName(), 0);
    Drone->AddSkin(Worn);
    Drone->IdleSkins.AddItem(Idle);
    BeginMotherDrone(Drone);
    ASSERT_EQ(Drone->GetSkinCount(), 2);
    EXPECT_EQ(Drone->GetSkin(0), Idle);
    EXPECT_EQ(Drone->GetSkin(1), Worn);
    EXPECT_NE(Drone->DroneFlags & MDF_SetupValid, 0u); // nothing to show, nothing missing

    // A playlist needs its projection material; an entry that is no movie spoils it.
    Drone->m_Movies.AddItem(Idle);
    BeginMotherDrone(Drone);
    EXPECT_EQ(Drone->DroneFlags & MDF_SetupValid, 0u);
}

TEST_F(DroneCameraAndStartsTest, TheCamViewStartsOnceForTheLocalPlayer)
{
    AMotherDrone* Drone = SpawnDrone(FVector(), FRotator());
    ASSERT_NE(Drone, nullptr);
    BeginMotherDrone(Drone);
    AMotherDroneCam* Camera = Drone->m_DroneCam;
    ASSERT_NE(Camera, nullptr);
    Camera->fInitialWait = 2.5f;

    // The level info stands in for the local player: no player controller, no view.
    StartCamView(Drone);
    EXPECT_EQ(Drone->CamFlags & MDF_CamViewStarted, 0u);
    EXPECT_EQ(Camera->eCamPhase, MDC_Inactive);

    APlayerController* Player = MakeLocalPlayer();
    ASSERT_NE(Player, nullptr);
    Tick(1.0f);
    StartCamView(Drone);
    EXPECT_NE(Drone->CamFlags & MDF_CamViewStarted, 0u);
    EXPECT_EQ(Camera->m_ViewingController, Player);
    EXPECT_EQ(Camera->Viewer, Player->PlayerReplicationInfo);
    EXPECT_EQ(Camera->eCamPhase, MDC_Waiting);
    EXPECT_FLOAT_EQ(Camera->fWaitLeft, 2.5f);
    EXPECT_FLOAT_EQ(Camera->fMoveStartTime, Info->TimeSeconds);
    EXPECT_EQ(CountEvents(Player, u"ClientStartRemoteCamView"), 1);
    const auto& Events = RecordedEvents();
    const auto Acted = std::find_if(Events.begin(), Events.end(),
                                    [&](const FRecordedEvent& E) { return E.Actor == Player->Pawn; });
    ASSERT_NE(Acted, Events.end());
    EXPECT_EQ(Acted->Value, MotherDroneAction_Wait);

    // Once only: neither the drone nor its camera starts it again.
    Camera->fWaitLeft = 0.0f;
    StartCamView(Drone);
    StartMotherDroneCamView(Camera, Player);
    EXPECT_EQ(CountEvents(Player, u"ClientStartRemoteCamView"), 1);
    EXPECT_FLOAT_EQ(Camera->fWaitLeft, 0.0f);

    // The watching player going away leaves the camera without a viewer.
    Level->DestroyLevelActor(Player->PlayerReplicationInfo);
    Level->DestroyLevelActor(Player);
    Frame(0.1f);
    EXPECT_EQ(Camera->m_ViewingController, nullptr);
    EXPECT_EQ(Camera->Viewer, nullptr);
}

TEST_F(DroneCameraAndStartsTest, APlayerStartListensToItsEventsOnTheAuthorityOnly)
{
    UClass* StartClass = MakeActorClass(
        u"SwitchedStart", {},
        [](FScriptClassBuilder& B)
        {
            FScriptFunctionBuilder& F = B.NativeFunction(u"onSMS", 1110);
            F.Param<UNameProperty>(u"Event");
            F.Param<UIntProperty>(u"Id");
        },
        APlayerStart::StaticClass());
    auto* Start = static_cast<APlayerStart*>(Spawn(StartClass));
    auto* Copy = static_cast<APlayerStart*>(Spawn(StartClass));
    ASSERT_TRUE(Start && Copy);
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    for (APlayerStart* Each : {Start, Copy})
    {
        Each->ActivateEvents.AddItem(FName(u"LightsOn", FNAME_Add));
        Each->DeactivateEvents.AddItem(FName(u"Alarm", FNAME_Add));
        Each->DeactivateEvents.AddItem(FName(u"LightsOut", FNAME_Add));
        BeginPlayerStart(Each);
    }

    struct FStep
    {
        const char16_t* Event;
        bool bActiveAfter;
    };
    const FStep Steps[] = {{u"Alarm", false}, {u"Unrelated", false}, {u"LightsOn", true}, {u"LightsOut", false}};
    for (const FStep& Step : Steps)
    {
        AActor::DispatchNamedEvent(FName(Step.Event, FNAME_Add), nullptr);
        EXPECT_EQ((Start->StartFlags & PlayerStart_Active) != 0, Step.bActiveAfter) << int32_t(&Step - Steps);
        EXPECT_NE(Copy->StartFlags & PlayerStart_Active, 0u); // a client copy follows nothing
    }
}

TEST_F(DroneCameraAndStartsTest, RotationsTurnTheShorterWay)
{
    struct FCase
    {
        int32_t From, To, Delta;
    };
    const FCase Cases[] = {{0, 1000, 1000}, {1000, 0, -1000}, {1000, 60000, -6536}, {60000, 1000, 6536},
                           {0, 32768, -32768}, {0, 32767, 32767}, {-70000, 0, 4464}};
    for (const FCase& Case : Cases)
    {
        const FRotator Delta = ShorterRotationDelta(FRotator(Case.From, Case.From, 0), FRotator(Case.To, 0, Case.To));
        EXPECT_EQ(Delta.Pitch, Case.Delta) << Case.From << " to " << Case.To;
        EXPECT_EQ(Delta.Roll, ShorterRotationDelta(FRotator(), FRotator(0, 0, Case.To)).Roll);
    }
}

// The camera waits, flies eased to its viewpoint, waits there for the
// match's start signal, then (after its timer) flies back to the player and
// ends the view.
TEST_F(DroneCameraAndStartsTest, TheCameraFliesToItsViewpointWaitsForTheStartAndFliesBackToThePlayer)
{
    AMotherDrone* Drone = SpawnDrone(FVector(), FRotator());
    ASSERT_NE(Drone, nullptr);
    Drone->CamLocation = FVector(0, 0, 1000);
    Drone->CamRotation = FRotator(0, 1000, 0);
    BeginMotherDrone(Drone);
    AMotherDroneCam* Camera = Drone->m_DroneCam;
    ASSERT_NE(Camera, nullptr);
    Camera->fInitialWait = 1.0f;
    Camera->fMoveDuration = 2.0f;
    Camera->fStartDelay = 0.5f;
    APlayerController* Player = MakeLocalPlayer();
    ASSERT_NE(Player, nullptr);
    UClass* SignalClass = MakeActorClass(
        u"SignalInfo", {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bTimeToStartMDTransition"); },
        AInfo::StaticClass());
    AActor* Signal = Spawn(SignalClass);
    *ScriptMembers::ObjectMember(Player, u"GameReplicationInfo") = Signal;
    Player->Pawn->msPosition.Location = FVector(500, 0, 0);
    Player->msPosition.Rotation = FRotator(0, 60000, 0);
    StartCamView(Drone);
    const FVector Start = Camera->msPosition.Location;

    TickMotherDroneCam(Camera, 0.6f);
    EXPECT_EQ(Camera->eCamPhase, MDC_Waiting);
    TickMotherDroneCam(Camera, 0.5f);
    ASSERT_EQ(Camera->eCamPhase, MDC_FlyingToView);
    // Half way in time is half way in space (the ease is symmetric).
    Info->TimeSeconds += 1.0f;
    TickMotherDroneCam(Camera, 0.0f);
    EXPECT_TRUE(Near(Camera->msPosition.Location, (Start + FVector(0, 0, 1000)) * 0.5f));
    // A quarter of the way in time is less than a quarter in space.
    Info->TimeSeconds -= 0.5f;
    TickMotherDroneCam(Camera, 0.0f);
    EXPECT_LT((Camera->msPosition.Location - Start).SizeSquared(),
              0.0625f * (FVector(0, 0, 1000) - Start).SizeSquared());
    Info->TimeSeconds += 1.6f;
    TickMotherDroneCam(Camera, 0.0f);
    EXPECT_EQ(Camera->eCamPhase, MDC_AtView);
    EXPECT_TRUE(Near(Camera->msPosition.Location, FVector(0, 0, 1000)));
    EXPECT_EQ(Camera->msPosition.Rotation.Yaw, 1000);
    EXPECT_EQ(CountEvents(Player->Pawn, u"ChangeAction"), 2); // the wait, then the arrival
    EXPECT_EQ(RecordedEvents().back().Value, MotherDroneAction_AtView);

    // No signal yet: it waits; the signal starts its timer once.
    TickMotherDroneCam(Camera, 0.1f);
    EXPECT_NE(Camera->CamFlags & MDCF_WaitingForStart, 0u);
    EXPECT_FLOAT_EQ(Camera->TimerRate, 0.0f);
    ScriptMembers::SetBoolMember(Signal, u"bTimeToStartMDTransition", true);
    TickMotherDroneCam(Camera, 0.1f);
    EXPECT_EQ(Camera->CamFlags & MDCF_WaitingForStart, 0u);
    EXPECT_FLOAT_EQ(Camera->TimerRate, 0.5f);

    // The timer sends it back to the player, the shorter way round.
    BeginMotherDroneCamReturn(Camera, Player);
    EXPECT_EQ(Camera->eCamPhase, MDC_FlyingBack);
    EXPECT_EQ(Camera->RotationDelta.Yaw, 60000 - 65536 - 1000);
    EXPECT_EQ(RecordedEvents().back().Value, MotherDroneAction_Return);
    Info->TimeSeconds += 2.5f;
    TickMotherDroneCam(Camera, 0.0f);
    EXPECT_EQ(Camera->eCamPhase, MDC_Inactive);
    EXPECT_TRUE(Near(Camera->msPosition.Location, FVector(500, 0, 0)));
    EXPECT_EQ(CountEvents(Player, u"ClientStopRemoteCamView"), 1);
    EXPECT_EQ(Camera->Viewer, nullptr);
}
