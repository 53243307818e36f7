// The pipe and zip-line states: what each hold state asks of the pawn for
// the player's requests while its channel 0 plays a given sequence (the move
// request, the action sent, the state entered), the fire pose's view limits,
// and the leaving of the from-top grab.

#include "../pawn/MeshPawnFixture.h"
#include "../pawn/RecordingViewport.h"
#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/net/ClientMoves.h"
#include "controller/player/HackingCamera.h"
#include "controller/states/InventorySpawn.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/camera/PlayerCam.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/PipoGun.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/ZipLineRiding.h"

#include <string>

MG_IMPLEMENT_CLASS(URecordingViewport)

namespace
{
constexpr float Lane = 1500.0f; // over the course's floor, clear of its shapes

std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

class PipeZipStatesTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        InstallControllerWork();
        ResetInputMemory();
        GControllerTrace = &Recorder;
        static const FStateBodyRow Idle[] = {{u"SpyOnPipeHFire", EStateEvent::Tick, &Nothing},
                                             {u"SpyOnPipeH4PFire", EStateEvent::Tick, &Nothing}};
        RegisterStateBodies(Idle, 2);
        for (const char16_t* Name : {u"HangIdle", u"HangMove", u"GrabH", u"FourIdle", u"ToFour", u"FourToHands",
                                     u"FireIdle", u"FourFireIdle", u"Climb", u"GrabV", u"SlideV", u"Other", u"RideLoop",
                                     u"SlowLoop", u"FastLoop", u"SpeedStart", u"SpeedEnd", u"Brake"})
            AddSequence(Name, 0.0f);
    }
    void TearDown() override
    {
        GControllerTrace = nullptr;
        RemoveControllerWork();
        ActionPawnTest::TearDown();
    }
    static bool Nothing(AController*, const FStateEventArgs&) { return false; }

    // A spy below a pipe along x (from -1800 to -1200, 300 high), facing +x,
    // its sequences named.
    APawn* Spy()
    {
        APawn* Pawn = ActingSpy(Lane);
        auto* P = static_cast<APlayerController*>(Pawn->Controller);
        P->IsSpy = 1;
        Pawn->msPosition.Location.Z = 200.0f;
        Pawn->AnimPipeHIdle = N(u"HangIdle");
        Pawn->AnimPipeHMove = N(u"HangMove");
        Pawn->AnimPipeH4PIdle = N(u"FourIdle");
        Pawn->AnimPipeHFireIdle = N(u"FireIdle");
        Pawn->AnimPipeH4PFireIdle = N(u"FourFireIdle");
        Pawn->Action68Anim = N(u"SlideV");
        Pawn->ZipLineAnims[1] = N(u"RideLoop");
        Pawn->ZipLineAnims[3] = N(u"SlowLoop");
        Pawn->ZipLineAnims[5] = N(u"FastLoop");
        Pawn->Action203Anim = N(u"SpeedStart");
        Pawn->Action204Anim = N(u"SpeedEnd");
        Pawn->Action205Anim = N(u"Brake");
        SetRow(Pawn, u"SpyGrabPipeH", u"GrabH");
        SetRow(Pawn, u"SpyOnPipeH_To_PipeH4P", u"ToFour");
        SetRow(Pawn, u"SpyOnPipeH4P_To_PipeH", u"FourToHands");
        SetRow(Pawn, u"SpyGrabPipeV", u"GrabV");
        PipeH = Add(GEK_HandOverHand, {-1800, Lane, 300}, {-1200, Lane, 300}, {-1800, Lane + 10, 300});
        PipeV = Add(GEK_Pipe, {-1525, Lane, 0}, {-1525, Lane, 400}, {-1515, Lane, 0});
        Zip = Add(GEK_ZipLine, {-1800, Lane, 320}, {-1200, Lane, 220}, {-1800, Lane + 10, 320});
        return Pawn;
    }
    static void SetRow(APawn* Pawn, const char16_t* State, const char16_t* Sequence)
    {
        int32_t Row = -1;
        ASSERT_NE(Traversal::FindAnimEndRow(FName(State), &Row), nullptr);
        Pawn->TraversalAnims[Row][0] = N(Sequence);
    }
    void Enter(APawn* Pawn, const char16_t* State, int32_t Element)
    {
        Pawn->Controller->EnterStateAtLabel(FName(State), FName(), 0);
        Pawn->iCurrentGE = Element;
        Pawn->TargetElementId = -1;
        Recorder.Trace.clear();
    }
    // A camera for the player (the camera's natives registered first).
    APlayerCam* GiveCamera(APlayerController* P)
    {
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"ControllerTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        auto* Cam = Cast<APlayerCam>(Spawn(APlayerCam::StaticClass()));
        if (Cam)
            P->PlayerCamera = Cam;
        return Cam;
    }
    static void PlayOn(APawn* Pawn, int32_t Channel, const char16_t* Sequence, int32_t Flags = 0)
    {
        Channels(Pawn)->PlayOnChannel(Channel, N(Sequence), Flags, 0.0f, 1.0f, 0.0f, FName());
    }
    // One PawnMove with these requests; the move request it leaves.
    FVector Move(APawn* Pawn, uint32_t Requests, uint32_t InputFlags = 0)
    {
        AController* C = Pawn->Controller;
        C->ActionRequests = Requests;
        C->InputStateFlags = InputFlags;
        Pawn->DesiredVelocity = FVector(7, 7, 7);
        FStateEventArgs Args;
        Args.DeltaTime = 0.05f;
        RaiseStateEvent(C, EStateEvent::PawnMove, Args);
        return Pawn->DesiredVelocity;
    }
    std::vector<std::u16string> Expect(std::initializer_list<const char16_t*> Entries)
    {
        return std::vector<std::u16string>(Entries.begin(), Entries.end());
    }

    FTraceRecorder Recorder;
    int32_t PipeH = -1, PipeV = -1, Zip = -1;
};

// One hold-state case: the state, what channel 0 plays, the requests, the
// pending transfer, and what follows (the trace and the request's axis value;
// leaving a fire pose tells the pawn the pose is over, #370).
struct FHoldCase
{
    const char* Name;
    const char16_t* State;
    const char16_t* Playing;
    uint32_t Requests;
    uint32_t InputFlags;
    int32_t Target;
    std::vector<const char16_t*> Trace;
    float X, Z;
};

constexpr uint32_t LetGoH = 1u << 1, GripH = 1u << 3, SlideV = 1u << 2, LetGoZip = 1u << 11;

TEST_F(PipeZipStatesTest, TheHorizontalPipeHoldsTurnRequestsIntoMovesGripsAndExits)
{
    const FHoldCase Cases[] = {
        {"hands: forward moves along", u"SpyOnPipeH", u"HangIdle", Request::Forward, 0, -1, {}, 160, 0},
        {"hands: the move loop too", u"SpyOnPipeH", u"HangMove", Request::Forward, 0, -1, {}, 160, 0},
        {"hands: back turns round",
         u"SpyOnPipeH",
         u"HangIdle",
         Request::Back,
         0,
         -1,
         {u"#72", u"SpyOnPipeH_HalfTurn"},
         0,
         0},
        {"hands: use fires; the tick's forward request is still read",
         u"SpyOnPipeH",
         u"HangIdle",
         Request::Use | Request::Forward,
         0,
         -1,
         {u"#78", u"SpyOnPipeH_To_PipeHFire"},
         160,
         0},
        {"hands: the grip bit takes four points",
         u"SpyOnPipeH",
         u"HangIdle",
         0,
         GripH,
         -1,
         {u"#77", u"SpyOnPipeH_To_PipeH4P"},
         0,
         0},
        {"hands: crouch lets go",
         u"SpyOnPipeH",
         u"HangIdle",
         Request::Forward,
         LetGoH,
         -1,
         {u"#71", u"SpyInTheAir"},
         0,
         0},
        {"hands during the grab: no fire, no grip, no turn",
         u"SpyOnPipeH",
         u"GrabH",
         Request::Use | Request::Back,
         GripH,
         -1,
         {},
         0,
         0},
        {"hands during the grab: forward still moves",
         u"SpyOnPipeH",
         u"GrabH",
         Request::Forward,
         GripH,
         -1,
         {},
         160,
         0},
        {"hands during the grab: let go still works",
         u"SpyOnPipeH",
         u"GrabH",
         Request::Use,
         LetGoH,
         -1,
         {u"#71", u"SpyInTheAir"},
         0,
         0},
        {"hands in a transfer: only let go",
         u"SpyOnPipeH",
         u"HangIdle",
         Request::Forward | Request::Use,
         0,
         4,
         {},
         0,
         0},
        {"hands in a transfer: let go",
         u"SpyOnPipeH",
         u"HangIdle",
         Request::Forward,
         LetGoH,
         4,
         {u"#71", u"SpyInTheAir"},
         0,
         0},
        {"hands: another sequence gives no control", u"SpyOnPipeH", u"Other", Request::Forward, LetGoH, -1, {}, 0, 0},
        {"four points: forward", u"SpyOnPipeH4P", u"FourIdle", Request::Forward, 0, -1, {}, 126, 0},
        {"four points: back moves back", u"SpyOnPipeH4P", u"FourIdle", Request::Back, 0, -1, {}, -126, 0},
        {"four points: use fires",
         u"SpyOnPipeH4P",
         u"FourIdle",
         Request::Use,
         LetGoH,
         -1,
         {u"#80", u"SpyOnPipeH4P_To_PipeH4PFire"},
         0,
         0},
        {"four points: the grip bit goes back to the hands",
         u"SpyOnPipeH4P",
         u"FourIdle",
         0,
         GripH,
         -1,
         {u"#79", u"SpyOnPipeH"},
         0,
         0},
        {"four points: not while the grip change plays",
         u"SpyOnPipeH4P",
         u"ToFour",
         Request::Forward,
         GripH,
         -1,
         {},
         126,
         0},
        {"four points: crouch drops",
         u"SpyOnPipeH4P",
         u"FourIdle",
         0,
         LetGoH,
         -1,
         {u"#81", u"SpyOnPipeH4P_To_Fall"},
         0,
         0},
        {"four points in a transfer: only the drop",
         u"SpyOnPipeH4P",
         u"FourIdle",
         Request::Use,
         LetGoH,
         4,
         {u"#81", u"SpyOnPipeH4P_To_Fall"},
         0,
         0},
        {"firing: use held, crouch lets go",
         u"SpyOnPipeHFire",
         u"FireIdle",
         Request::Use,
         LetGoH,
         -1,
         {u"#83", u"#370", u"SpyInTheAir"},
         0,
         0},
        {"firing: use held stays", u"SpyOnPipeHFire", u"FireIdle", Request::Use | Request::Forward, 0, -1, {}, 0, 0},
        {"firing: use released goes back",
         u"SpyOnPipeHFire",
         u"FireIdle",
         0,
         LetGoH,
         -1,
         {u"#82", u"#370", u"SpyOnPipeHFire_To_PipeH"},
         0,
         0},
        {"four-point firing: use released goes back",
         u"SpyOnPipeH4PFire",
         u"FourFireIdle",
         0,
         LetGoH,
         -1,
         {u"#84", u"#370", u"SpyOnPipeH4PFire_To_PipeH4P"},
         0,
         0},
        {"four-point firing: use held, crouch drops",
         u"SpyOnPipeH4PFire",
         u"FourFireIdle",
         Request::Use,
         LetGoH,
         -1,
         {u"#85", u"#370", u"SpyOnPipeH4PFire_To_Fall"},
         0,
         0},
    };
    APawn* Pawn = Spy();
    for (const FHoldCase& Case : Cases)
    {
        Enter(Pawn, Case.State, PipeH);
        Pawn->TargetElementId = Case.Target;
        Pawn->Controller->StrafeSide = 0;
        PlayOn(Pawn, 0, Case.Playing);
        const FVector Request = Move(Pawn, Case.Requests, Case.InputFlags);
        std::vector<std::u16string> Trace(Case.Trace.begin(), Case.Trace.end());
        EXPECT_EQ(Recorder.Trace, Trace) << Case.Name;
        EXPECT_FLOAT_EQ(Request.X, Case.X) << Case.Name;
        if (!Case.Trace.empty() && Case.Trace.back() == std::u16string(u"SpyInTheAir"))
        {
            EXPECT_EQ(Pawn->TargetElementId, -1) << Case.Name;
        }
    }
}

TEST_F(PipeZipStatesTest, TheHandsRefuseAHalfTurnToASideAndTheFourPointsAcrossThePipe)
{
    APawn* Pawn = Spy();
    Enter(Pawn, u"SpyOnPipeH", PipeH);
    PlayOn(Pawn, 0, u"HangIdle");
    // A side asked: no half turn.
    Pawn->Controller->StrafeSide = 1;
    Move(Pawn, Request::Back);
    EXPECT_TRUE(Recorder.Trace.empty());
    // Facing across the pipe, neither end is faced: no four-point grip.
    Pawn->Controller->StrafeSide = 0;
    Pawn->msPosition.Rotation.Yaw = 16384;
    Move(Pawn, 0, GripH);
    EXPECT_TRUE(Recorder.Trace.empty());
    // Facing along it the other way, the other end counts.
    Pawn->msPosition.Rotation.Yaw = 32768;
    Move(Pawn, 0, GripH);
    EXPECT_EQ(Recorder.Trace, Expect({u"#77", u"SpyOnPipeH_To_PipeH4P"}));
}

TEST_F(PipeZipStatesTest, TheGrabAndTheCrossingsEndMovingForwardWhenAsked)
{
    APawn* Pawn = Spy();
    // During the grab forward already moves.
    Enter(Pawn, u"SpyGrabPipeH", PipeH);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Forward).X, 160.0f);
    EXPECT_TRUE(Move(Pawn, 0).IsNullVector());
    // A crossing's end keeps the forward request the stick holds.
    SetRow(Pawn, u"SpyOnPipeH_Crossing", u"Other");
    Enter(Pawn, u"SpyOnPipeH_Crossing", PipeH);
    Pawn->Controller->ActionRequests = Request::Forward;
    FStateEventArgs End;
    End.SeqName = N(u"Other");
    RaiseStateEvent(Pawn->Controller, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"SpyOnPipeH"));
    EXPECT_FLOAT_EQ(Pawn->DesiredVelocity.X, 160.0f);
}

TEST_F(PipeZipStatesTest, TheFirePoseLimitsTheViewToOneSideByTheTracesRoundThePawn)
{
    using Traversal::FPipeFireTraces;
    const struct
    {
        const char* Name;
        FPipeFireTraces Traces;
        int32_t ViewOffset;
        int32_t Min, Max;
    } Cases[] = {
        {"open all round", {}, 5000, -32617, 32617},
        {"wall ahead, view left", {true, false, false, false}, -100, -32617, -10000},
        {"wall ahead, view straight counts as left", {true, false, false, false}, 0, -32617, -10000},
        {"wall ahead, view right", {true, false, false, false}, 100, 200, 32617},
        {"wall ahead and beside it, view right", {true, true, false, false}, 100, 12000, 32617},
        {"walls ahead and behind, view left", {true, false, true, false}, -100, -32617, -10000},
        {"walls ahead, behind and beside, view left", {true, true, true, true}, -100, -24500, -17000},
        {"walls ahead, behind and beside, view right", {true, true, true, true}, 100, 12000, 18500},
        {"walls ahead and behind, view right", {true, false, true, false}, 100, 200, 24500},
        {"wall behind only", {false, false, true, false}, 100, -32617, 24500},
        {"wall behind and beside it", {false, false, true, true}, -100, -24500, 18500},
        // The offset is a signed 16-bit angle: just under a full turn is slightly left.
        {"wall ahead, view a turn round", {true, false, false, false}, 65500, -32617, -10000},
    };
    for (const auto& Case : Cases)
    {
        const Traversal::FAimYawLimits L = Traversal::PipeFireYawLimits(Case.Traces, Case.ViewOffset);
        EXPECT_EQ(L.Min, Case.Min) << Case.Name;
        EXPECT_EQ(L.Max, Case.Max) << Case.Name;
    }
}

// Firing from a pipe, the gun's verified target is locked for hacking when
// its kind allows it (the server is told), and the lock is let go once the
// gun no longer targets.
TEST_F(PipeZipStatesTest, AFirePoseLocksOntoTheGunsHackableTargetAndLetsGoOfIt)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
    RegisterNativeClassRows(FName(u"ControllerTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
    APawn* Pawn = Spy();
    auto* Manager = Cast<AInventoryManager>(InventorySpawn::SpawnInventory(Pawn->Controller));
    ASSERT_NE(Manager, nullptr);
    auto* Gun = Cast<APipoGun>(Spawn(APipoGun::StaticClass()));
    ASSERT_NE(Gun, nullptr);
    Manager->Weapon = Gun;
    UClass* TargetClass = MakeActorClass(
        u"HackTarget", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UByteProperty>(u"TargetKind"); });
    AActor* Device = Spawn(TargetClass, nullptr, FVector(-1300, Lane, 100));
    uint8_t* Kind = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Device, TargetKindMember);
    ASSERT_NE(Kind, nullptr);
    Gun->Target = Device;
    for (const char16_t* State : {u"SpyOnPipeHFire", u"SpyOnPipeH4PFire"})
    {
        const std::string Name = Narrow(State);
        Enter(Pawn, State, PipeH);
        PlayOn(Pawn, 0, State == std::u16string(u"SpyOnPipeHFire") ? u"FireIdle" : u"FourFireIdle");
        Pawn->bIsHackingOnPipe = 0;
        Pawn->HackedActor = nullptr;
        // Not verified yet, or of a kind that is not hacked: nothing.
        *Kind = TargetKind_PlayerDevice;
        Gun->PipoFlags = 0;
        Move(Pawn, Request::Use);
        *Kind = TargetKind_StunPawn;
        Gun->PipoFlags = PipoFlag_TargetVerified;
        Move(Pawn, Request::Use);
        EXPECT_TRUE(Recorder.Trace.empty()) << Name;
        // A verified device: locked.
        *Kind = TargetKind_PlayerDevice;
        Move(Pawn, Request::Use);
        EXPECT_EQ(Recorder.Trace, Expect({u"#47"})) << Name;
        EXPECT_EQ(Pawn->HackedActor, Device) << Name;
        // Held, nothing more; the gun's target lost, the lock goes.
        Pawn->bIsHackingOnPipe = 1;
        Recorder.Trace.clear();
        Move(Pawn, Request::Use);
        EXPECT_TRUE(Recorder.Trace.empty()) << Name;
        Gun->PipoFlags = 0;
        Move(Pawn, Request::Use);
        EXPECT_EQ(Recorder.Trace, Expect({u"#46"})) << Name;
    }
}

// The four-point grips change only where their body fits: something just
// below the hanging spy leaves it no room to hang by the hands or to drop,
// while the hooked-leg fire pose, up at the pipe, still starts.
TEST_F(PipeZipStatesTest, AFourPointGripKeepsItsLegsUpWithoutRoomBelow)
{
    APawn* Pawn = Spy();
    Hash->AddBox(FVector(-1560, Lane - 40, 140), FVector(-1440, Lane + 40, 170), 3);
    struct FCase
    {
        const char* Name;
        const char16_t* State;
        const char16_t* Plays;
        uint32_t Requests, Flags;
        std::vector<const char16_t*> Trace;
    };
    const FCase Cases[] = {
        {"no room to hang by the hands", u"SpyOnPipeH4P", u"FourIdle", 0, GripH, {}},
        {"no room to drop", u"SpyOnPipeH4P", u"FourIdle", 0, LetGoH, {}},
        {"the fire pose still starts", u"SpyOnPipeH4P", u"FourIdle", Request::Use, 0,
         {u"#80", u"SpyOnPipeH4P_To_PipeH4PFire"}},
        {"no room to drop from the fire pose", u"SpyOnPipeH4PFire", u"FourFireIdle", Request::Use, LetGoH, {}},
        {"the fire pose ends back in the hooked grip", u"SpyOnPipeH4PFire", u"FourFireIdle", 0, LetGoH,
         {u"#84", u"#370", u"SpyOnPipeH4PFire_To_PipeH4P"}},
    };
    for (const FCase& Case : Cases)
    {
        Pawn->msPosition.Location = FVector(-1500, Lane, 200);
        Enter(Pawn, Case.State, PipeH);
        PlayOn(Pawn, 0, Case.Plays);
        Move(Pawn, Case.Requests, Case.Flags);
        std::vector<std::u16string> Want(Case.Trace.begin(), Case.Trace.end());
        EXPECT_EQ(Recorder.Trace, Want) << Case.Name;
    }
    // Clear of the box the drop goes ahead.
    Pawn->msPosition.Location = FVector(-1700, Lane, 200);
    Enter(Pawn, u"SpyOnPipeH4P", PipeH);
    PlayOn(Pawn, 0, u"FourIdle");
    Move(Pawn, 0, LetGoH);
    EXPECT_EQ(Recorder.Trace, Expect({u"#81", u"SpyOnPipeH4P_To_Fall"}));
}

// While hacking from the fire pose the look input only sets the camera's
// smoothed offsets; after physics the camera closes half the gap (at 0.1 s)
// toward the hacked target moved by those offsets. Without the lock nothing
// turns it.
TEST_F(PipeZipStatesTest, AHackingSpysLookOnlyNudgesTheCameraTowardItsTarget)
{
    APawn* Pawn = Spy();
    auto* P = static_cast<APlayerController*>(Pawn->Controller);
    APlayerCam* Cam = GiveCamera(P);
    ASSERT_NE(Cam, nullptr);
    Enter(Pawn, u"SpyOnPipeHFire", PipeH);
    PlayOn(Pawn, 0, u"FireIdle");
    AActor* Device = Spawn(AActor::StaticClass(), nullptr, Pawn->msPosition.Location + FVector(500, 0, 0));
    ASSERT_NE(Device, nullptr);
    Pawn->HackedActor = Device;
    Pawn->bIsHackingOnPipe = 1;
    Cam->CamYaw = 10000;
    Cam->CamPitch = 0;
    P->LookX = 1.0f;
    P->LookY = 0.0f;
    P->LookMagnitude = 1.0f;
    FStateEventArgs Args;
    Args.DeltaTime = 0.1f;
    RaiseStateEvent(P, EStateEvent::PlayerTick, Args);
    EXPECT_FLOAT_EQ(Cam->TurnOffset, 0.5f) << "(1 x 5 + 0 x 5) / (5 + 5)";
    EXPECT_FLOAT_EQ(Cam->LookUpOffset, 0.0f);
    EXPECT_EQ(Cam->CamYaw, 10000) << "the view update does not run while hacking";

    // (Without a gun the pawn's move let go of the lock and left the pose;
    // both hold here.)
    Enter(Pawn, u"SpyOnPipeHFire", PipeH);
    Pawn->HackedActor = Device;
    Pawn->bIsHackingOnPipe = 1;
    // The client's step of its own pawn turns the camera after the physics
    // (held still here: no pipe physics in this fixture).
    Pawn->msPhysics.Physics = PawnPhysics::None;
    ControllerNet::TickOwnPawn(P, Args.DeltaTime);
    // The goal is the target's yaw 0 plus 11 x 0.5; half the gap is closed.
    EXPECT_NEAR(Cam->CamYaw, 10000 + (5 - 10000) / 2, 1);

    Pawn->bIsHackingOnPipe = 0;
    const int32_t Yaw = Cam->CamYaw;
    RaiseStateEvent(P, EStateEvent::PostPhysics, Args);
    EXPECT_EQ(Cam->CamYaw, Yaw);
}

// Hacking while walking: the look input smooths the camera's offsets (the
// view does not turn), the state's start clears the gathered view, and after
// physics the camera turns toward the device by the gathered offsets; looking
// back past a half turn slides the camera aside and down.
TEST_F(PipeZipStatesTest, AWalkingHackersCameraTurnsTowardTheDeviceAfterPhysics)
{
    APawn* Pawn = Spy();
    auto* P = static_cast<APlayerController*>(Pawn->Controller);
    APlayerCam* Cam = GiveCamera(P);
    ASSERT_NE(Cam, nullptr);
    // The device straight ahead along +x at the pawn's height: yaw 0, pitch 0.
    AActor* Device = Spawn(AActor::StaticClass(), nullptr, Pawn->msPosition.Location + FVector(500, 0, 0));
    ASSERT_NE(Device, nullptr);
    P->HackViewYaw = 300.0f;
    P->HackViewPitch = -20.0f;
    P->EnterStateAtLabel(FName(u"SpyWalkHacking"), FName(), 0);
    EXPECT_EQ(P->HackViewYaw, 0.0f);
    EXPECT_EQ(P->HackViewPitch, 0.0f);

    P->LookX = 1.0f;
    P->LookY = -1.0f;
    P->LookMagnitude = 1.0f;
    Cam->CamYaw = 1000;
    FStateEventArgs Args;
    Args.DeltaTime = 0.02f; // k = 1
    RaiseStateEvent(P, EStateEvent::PlayerTick, Args);
    EXPECT_FLOAT_EQ(Cam->TurnOffset, 0.5f) << "(1 x 1 + 0) / (1 + 1)";
    EXPECT_FLOAT_EQ(Cam->LookUpOffset, -0.5f);
    EXPECT_EQ(Cam->CamYaw, 1000) << "the view does not turn while hacking";

    // (Without a hacking item the walk's move ended the hack: back into it.)
    P->EnterStateAtLabel(FName(u"SpyWalkHacking"), FName(), 0);
    // Without a device nothing turns.
    Pawn->HackedActor = nullptr;
    RaiseStateEvent(P, EStateEvent::PostPhysics, Args);
    EXPECT_EQ(Cam->CamYaw, 1000);
    EXPECT_EQ(P->HackViewYaw, 0.0f);

    // The device's yaw is 0; its pitch is seen from the hand's height.
    Pawn->HackedActor = Device;
    FRotator Aim;
    ASSERT_TRUE(HackingCamera::AimAtHackedActor(Pawn, Aim));
    ASSERT_EQ(Aim.Yaw, 0);
    struct FCase
    {
        const char* Name;
        float TurnOffset, LookUpOffset, StartYaw, StartPitch;
        int32_t StartCamYaw;
        float Yaw, Pitch; // the gathered offsets after the step
        float GoalPitchOffset; // 7 x the gathered pitch, before the device's pitch
        int32_t CamYaw;
        FVector Offset; // the camera's bone offset
    };
    // k = 50 x 0.1 = 5 against G = 5: each step closes half the gap.
    const FCase Cases[] = {
        {"offsets gathered, camera halfway", 10.0f, -5.0f, 0.0f, 0.0f, 1000, 1.0f, -0.4f, -0.4f * 7.0f, 1000 + (11 - 1000) / 2,
         FVector()},
        {"gathered view held at its limits", 100.0f, 100.0f, 995.0f, 999.0f, 0, 1000.0f, 1000.0f, 7000.0f, 5500,
         FVector()},
        // From 40000 the short way to 0 is up through 65536: half of 25536.
        {"looking back over the shoulder", 0.0f, 0.0f, 0.0f, 0.0f, 40000, 0.0f, 0.0f, 0.0f, 52768,
         FVector(-12768 * -0.0005f, 0.0f, -12768 * -0.0012f)},
    };
    Args.DeltaTime = 0.1f;
    for (const FCase& Case : Cases)
    {
        Cam->TurnOffset = Case.TurnOffset;
        Cam->LookUpOffset = Case.LookUpOffset;
        Cam->CamYaw = Case.StartCamYaw;
        Cam->CamPitch = 0;
        Cam->BoneOffset = FVector(1, 2, 3);
        P->HackViewYaw = Case.StartYaw;
        P->HackViewPitch = Case.StartPitch;
        RaiseStateEvent(P, EStateEvent::PostPhysics, Args);
        EXPECT_FLOAT_EQ(P->HackViewYaw, Case.Yaw) << Case.Name;
        EXPECT_FLOAT_EQ(P->HackViewPitch, Case.Pitch) << Case.Name;
        EXPECT_EQ(Cam->CamYaw, Case.CamYaw) << Case.Name;
        const int32_t GoalPitch = int32_t(Case.GoalPitchOffset + float(Aim.Pitch));
        EXPECT_EQ(Cam->CamPitch, int32_t(float(GoalPitch) * 0.5f)) << Case.Name;
        EXPECT_NEAR(Cam->BoneOffset.X, Case.Offset.X, 1e-3f) << Case.Name;
        EXPECT_EQ(Cam->BoneOffset.Y, 0.0f) << Case.Name;
        EXPECT_NEAR(Cam->BoneOffset.Z, Case.Offset.Z, 1e-3f) << Case.Name;
    }
}

TEST_F(PipeZipStatesTest, TheVerticalPipeClimbsTurnsSlidesAndLetsGo)
{
    APawn* Pawn = Spy();
    AController* C = Pawn->Controller;
    Pawn->msPosition.Location = FVector(-1550, Lane, 250);
    const auto Reset = [&]
    {
        Enter(Pawn, u"SpyOnPipeV", PipeV);
        Pawn->TraversalFlags = 0;
        Pawn->AnimFlags |= 1u;
        PlayOn(Pawn, 0, u"Other");
    };
    struct FCase
    {
        const char* Name;
        uint32_t Requests, InputFlags;
        std::vector<const char16_t*> Trace;
        float X, Z;
    };
    const FCase Cases[] = {
        {"up climbs", Request::Up, 0, {}, 0, 180},
        {"down climbs down", Request::Down, 0, {}, 0, -180},
        {"up wins over down", Request::Up | Request::Down, 0, {}, 0, 180},
        {"left turns one way", Request::Left, 0, {}, 25000, 0},
        {"right turns the other", Request::Right, 0, {}, -25000, 0},
        {"left wins over right", Request::Left | Request::Right | Request::Up, 0, {}, 25000, 180},
        {"the slide starts", Request::Down, SlideV, {u"#68"}, 0, -600},
        {"crouch lets go", Request::Up, 1u << 1, {u"#50", u"SpyInTheAir"}, 0, 180},
    };
    for (const FCase& Case : Cases)
    {
        Reset();
        const FVector R = Move(Pawn, Case.Requests, Case.InputFlags);
        std::vector<std::u16string> Trace(Case.Trace.begin(), Case.Trace.end());
        EXPECT_EQ(Recorder.Trace, Trace) << Case.Name;
        EXPECT_FLOAT_EQ(R.X, Case.X) << Case.Name;
        EXPECT_FLOAT_EQ(R.Z, Case.Z) << Case.Name;
    }

    // Sliding already: holding up brakes to half the stick's deflection, no new start.
    Reset();
    Pawn->TraversalFlags = TraversalFlag_SlidingPipe;
    C->InputMagnitude = 800.0f;
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Up, SlideV).Z, 400.0f);
    EXPECT_TRUE(Recorder.Trace.empty());
    // Released, the slide stops, but not while a transfer is pending.
    EXPECT_TRUE(Move(Pawn, 0).IsNullVector());
    EXPECT_EQ(Recorder.Trace, Expect({u"#69"}));
    Recorder.Trace.clear();
    Pawn->TargetElementId = 3;
    Move(Pawn, 0);
    EXPECT_TRUE(Recorder.Trace.empty());
    // A braking slide does not restart.
    Reset();
    Pawn->TraversalFlags = TraversalFlag_BrakingPipe;
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down, SlideV).Z, -180.0f);
    EXPECT_TRUE(Recorder.Trace.empty());

    // Near the pipe's foot the slide is refused and the spy climbs down.
    Reset();
    Pawn->msPosition.Location.Z = Pawn->CollisionCylinder.CollisionHeight + 4.0f;
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down, SlideV).Z, -180.0f);
    EXPECT_TRUE(Recorder.Trace.empty());
    // Over something close below, too.
    Pawn->msPosition.Location.Z = 250.0f;
    Hash->AddBox(FVector(-1600, Lane - 50, 180), FVector(-1500, Lane + 50, 190), 3);
    const float Gap = 250.0f - Pawn->CollisionCylinder.CollisionHeight - 190.0f;
    ASSERT_LT(Gap, 31.25f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down, SlideV).Z, -180.0f);
    EXPECT_TRUE(Recorder.Trace.empty());
}

TEST_F(PipeZipStatesTest, AReleasedStickFinishesTheClimbingCycleInItsDirection)
{
    APawn* Pawn = Spy();
    Enter(Pawn, u"SpyOnPipeV", PipeV);
    Pawn->AnimFlags &= ~1u;
    const auto Cycle = [&](int32_t Flags)
    {
        PlayOn(Pawn, 4, u"Climb", PLAY_Immediate | Flags);
        Channels(Pawn)->GetChannel(4)->Weight = 1.0f;
    };
    // The cycle plays forward (up): released, it goes on up; down is refused.
    Cycle(0);
    EXPECT_FLOAT_EQ(Move(Pawn, 0).Z, 180.0f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down).Z, 180.0f);
    // Played backwards (down): released it goes on down; up is refused.
    Cycle(PLAY_Reversed);
    EXPECT_FLOAT_EQ(Move(Pawn, 0).Z, -180.0f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Up).Z, -180.0f);
    // Once the cycle is done, a released stick stops.
    Pawn->AnimFlags |= 1u;
    EXPECT_FLOAT_EQ(Move(Pawn, 0).Z, 0.0f);
}

TEST_F(PipeZipStatesTest, TheVerticalGrabClimbsOnlyOnceItsAnimationIsAFifthThrough)
{
    APawn* Pawn = Spy();
    Enter(Pawn, u"SpyGrabPipeV", PipeV);
    Pawn->AnimFlags |= 1u;
    PlayOn(Pawn, 0, u"GrabV");
    // Early on nothing moves, not even a let-go.
    EXPECT_TRUE(Move(Pawn, Request::Up, 1u << 1).IsNullVector());
    EXPECT_TRUE(Recorder.Trace.empty());
    // Half through: (0.5 + 1) x 90 either way on the first grab sequence.
    Channels(Pawn)->GetChannel(0)->SetPosition(0.5f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Up).Z, 135.0f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down).Z, -135.0f);
    // Another grab sequence does not climb down.
    PlayOn(Pawn, 0, u"Other");
    Pawn->AnimFlags |= 1u;
    Channels(Pawn)->GetChannel(0)->SetPosition(0.9f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Down).Z, 0.0f);
    EXPECT_FLOAT_EQ(Move(Pawn, Request::Up).Z, 171.0f);
    Move(Pawn, 0, 1u << 1);
    EXPECT_EQ(Recorder.Trace, Expect({u"#50", u"SpyInTheAir"}));
}

TEST_F(PipeZipStatesTest, TheStepOntoThePipeFromAboveIsUndoneBackOntoTheFloorOrLeftByJumping)
{
    APawn* Pawn = Spy();
    AController* C = Pawn->Controller;
    Pawn->msPosition.Location.Z = Pawn->CollisionCylinder.CollisionHeight + 1.0f;
    Enter(Pawn, u"SpyGrabPipeV_FromTop", PipeV);
    C->WalkToYaw = 0;
    FStateEventArgs Tick;
    Tick.DeltaTime = 0.05f;
    // The stick back over the floor steps off (the mesh spy stands crouched: 298).
    C->InputForward = -1.0f;
    C->InputStrafe = 0.0f;
    C->InputMagnitude = 1000.0f;
    C->ActionRequests = 0;
    C->InputStateFlags = 0;
    RaiseStateEvent(C, EStateEvent::PlayerTick, Tick);
    ASSERT_TRUE(IsCrouched(Pawn));
    EXPECT_EQ(Recorder.Trace, Expect({u"#298", u"SpyWalking"}));
    EXPECT_EQ(Pawn->ReleasedElementId, PipeV);

    // Bit 0 leaves by jumping once allowed (no profile: bit 0 is the trigger).
    Enter(Pawn, u"SpyGrabPipeV_FromTop", PipeV);
    C->InputForward = 0.0f;
    C->InputMagnitude = 0.0f;
    C->InputStateFlags = 1u;
    Pawn->LeaveAllowed = 0;
    RaiseStateEvent(C, EStateEvent::PlayerTick, Tick);
    EXPECT_TRUE(Recorder.Trace.empty());
    Pawn->LeaveAllowed = 1;
    Pawn->TargetElementId = 5;
    RaiseStateEvent(C, EStateEvent::PlayerTick, Tick);
    EXPECT_EQ(Recorder.Trace, Expect({u"#50", u"SpyInTheAir"}));
    EXPECT_EQ(Pawn->TargetElementId, -1);
    // The jump button alone is not the trigger without a profile.
    Enter(Pawn, u"SpyGrabPipeV_FromTop", PipeV);
    C->InputStateFlags = 0;
    C->ActionRequests = Request::Jump;
    RaiseStateEvent(C, EStateEvent::PlayerTick, Tick);
    EXPECT_TRUE(Recorder.Trace.empty());
}

TEST_F(PipeZipStatesTest, TheZipLineSpeedsBrakesAndLetsGoOnlyWhileRiding)
{
    struct FCase
    {
        const char* Name;
        const char16_t* Playing;
        uint8_t Flags; // the pawn's ride flags
        uint32_t Requests, InputFlags;
        int32_t Target;
        std::vector<const char16_t*> Trace;
        float X;
    };
    const FCase Cases[] = {
        {"forward starts speeding", u"RideLoop", 0, Request::Forward, 0, -1, {u"#203"}, 1.5f},
        {"back starts braking", u"RideLoop", 0, Request::Back, 0, -1, {u"#205"}, -1.0f},
        {"back and forward count as back", u"RideLoop", 0, Request::Back | Request::Forward, 0, -1, {u"#205"}, -1.0f},
        {"back while speeding ends the speeding",
         u"FastLoop",
         ZipLineFlag_Speed,
         Request::Back,
         0,
         -1,
         {u"#204"},
         -1.0f},
        {"back while the speeding ends: nothing yet", u"SpeedEnd", ZipLineFlag_Speed, Request::Back, 0, -1, {}, -1.0f},
        {"back while the speeding end still plays: no braking yet", u"SpeedEnd", 0, Request::Back, 0, -1, {}, -1.0f},
        {"forward while braking ends the braking",
         u"SlowLoop",
         ZipLineFlag_Slow,
         Request::Forward,
         0,
         -1,
         {u"#206"},
         1.5f},
        {"released while speeding ends it", u"FastLoop", ZipLineFlag_Speed, 0, 0, -1, {u"#204"}, 0},
        {"released while the speeding starts: nothing", u"SpeedStart", ZipLineFlag_Speed, 0, 0, -1, {}, 0},
        {"released while braking ends it", u"SlowLoop", ZipLineFlag_Slow, 0, 0, -1, {u"#206"}, 0},
        {"crouch lets go", u"RideLoop", 0, 0, LetGoZip, -1, {u"#201", u"SpyInTheAir"}, 0},
        {"forward and crouch: speeding first", u"RideLoop", 0, Request::Forward, LetGoZip, -1, {u"#203"}, 1.5f},
        {"speeding already, forward and crouch lets go",
         u"FastLoop",
         ZipLineFlag_Speed,
         Request::Forward,
         LetGoZip,
         -1,
         {u"#201", u"SpyInTheAir"},
         1.5f},
        {"in a transfer the stick does nothing", u"RideLoop", 0, Request::Forward, 0, 6, {}, 0},
        {"in a transfer crouch lets go", u"RideLoop", 0, Request::Forward, LetGoZip, 6, {u"#201", u"SpyInTheAir"}, 0},
        {"another sequence: no control at all", u"Other", 0, Request::Forward, LetGoZip, -1, {}, 0},
    };
    APawn* Pawn = Spy();
    for (const FCase& Case : Cases)
    {
        Enter(Pawn, u"OnZipLine", Zip);
        Pawn->TargetElementId = Case.Target;
        Pawn->bZipLineSlow = Case.Flags;
        PlayOn(Pawn, 0, Case.Playing);
        const FVector R = Move(Pawn, Case.Requests, Case.InputFlags);
        std::vector<std::u16string> Trace(Case.Trace.begin(), Case.Trace.end());
        EXPECT_EQ(Recorder.Trace, Trace) << Case.Name;
        EXPECT_FLOAT_EQ(R.X, Case.X) << Case.Name;
    }
    // The grab from a fall lets go whatever plays.
    Enter(Pawn, u"GrabZipLine_FromFall", Zip);
    PlayOn(Pawn, 0, u"Other");
    Move(Pawn, 0, LetGoZip);
    EXPECT_EQ(Recorder.Trace, Expect({u"#201", u"SpyInTheAir"}));
}

TEST_F(PipeZipStatesTest, TheServerCleansAFireTransitionIntoItsRestingPose)
{
    APawn* Pawn = Spy();
    const struct
    {
        const char16_t* State;
        const char16_t* Rest;
        uint8_t Weapon;
        uint8_t PawnState;
    } Cases[] = {
        {u"SpyOnPipeH_To_PipeHFire", u"SpyOnPipeH", 1, PawnStates::OnPipeH},
        {u"SpyOnPipeHFire_To_PipeH", u"SpyOnPipeH", 1, PawnStates::OnPipeH},
        {u"SpyOnPipeH4P_To_PipeH4PFire", u"SpyOnPipeH4PFire", 2, PawnStates::OnPipeH4PFire},
        {u"SpyOnPipeH4PFire_To_PipeH4P", u"SpyOnPipeH4PFire", 2, PawnStates::OnPipeH4PFire},
    };
    for (const auto& Case : Cases)
    {
        Enter(Pawn, Case.State, PipeH);
        Pawn->WeaponLoaded = 0;
        RaiseStateEvent(Pawn->Controller, EStateEvent::ServerCleanCurrentState);
        EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(Case.Rest)) << Narrow(Case.State);
        EXPECT_EQ(Pawn->WeaponLoaded, Case.Weapon) << Narrow(Case.State);
        EXPECT_EQ(Pawn->PawnState, Case.PawnState) << Narrow(Case.State);
    }
    // Leaving a fire pose restores the field of view and tells the pawn.
    auto* P = static_cast<APlayerController*>(Pawn->Controller);
    Enter(Pawn, u"SpyOnPipeHFire", PipeH);
    P->DefaultFOV = 80.0f;
    P->DesiredFOV = 50.0f;
    Pawn->Controller->EnterStateAtLabel(FName(u"SpyOnPipeH"), FName(), 0);
    EXPECT_FLOAT_EQ(P->DesiredFOV, 80.0f);
    EXPECT_TRUE(std::find(Recorder.Trace.begin(), Recorder.Trace.end(), u"#370") != Recorder.Trace.end());
}
} // namespace

namespace
{
// Input frames through the mapper and the pawn's physics: the stick moves
// a hanging spy along the pipe, climbs one up a vertical pipe and speeds one
// down a zip line, and the crouch button lets each go.
class PipeInputFramesTest : public PipeZipStatesTest
{
protected:
    void Play(APawn* Pawn, std::initializer_list<EPlayerInputByte> Held, int32_t Ticks, float Forward = 0.0f)
    {
        auto* P = static_cast<APlayerController*>(Pawn->Controller);
        for (int32_t T = 0; T < Ticks; ++T)
        {
            std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
            for (EPlayerInputByte Byte : Held)
                P->InputBytes[Byte] = 1;
            P->RawAxes[0] = Forward;
            P->RawAxes[1] = 0.0f;
            Tick(0.05f);
        }
    }
};

TEST_F(PipeInputFramesTest, TheStickMovesASpyAlongAHorizontalPipeAndFireAndCrouchTakeItOff)
{
    APawn* Pawn = Spy();
    Pawn->msPosition.Location = FVector(-1500, Lane, 300.0f - 100.0f);
    Info->PipeHangOffset = 100.0f;
    Pawn->msPhysics.Physics = PawnPhysics::OnPipeH;
    Enter(Pawn, u"SpyOnPipeH", PipeH);
    PlayOn(Pawn, 0, u"HangIdle", PLAY_Immediate);
    const float X0 = Pawn->msPosition.Location.X;
    Play(Pawn, {PIB_KeyForward}, 10);
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"SpyOnPipeH"));
    const float Moved = Pawn->msPosition.Location.X - X0;
    EXPECT_GT(Moved, 40.0f);
    EXPECT_LE(Moved, 160.0f * 0.5f + 1.0f);
    // The pipe's use button starts the fire pose.
    PlayOn(Pawn, 0, u"HangIdle", PLAY_Immediate);
    Recorder.Trace.clear();
    Play(Pawn, {PIB_PipeUseByte}, 1);
    EXPECT_TRUE(std::find(Recorder.Trace.begin(), Recorder.Trace.end(), u"SpyOnPipeH_To_PipeHFire") !=
                Recorder.Trace.end());
    // Back on the hands, crouch lets go.
    Enter(Pawn, u"SpyOnPipeH", PipeH);
    Pawn->msPhysics.Physics = PawnPhysics::OnPipeH;
    PlayOn(Pawn, 0, u"HangIdle", PLAY_Immediate);
    Play(Pawn, {PIB_SpyCrouch}, 1);
    EXPECT_EQ(Recorder.Trace, Expect({u"#71", u"SpyInTheAir"}));
}

TEST_F(PipeInputFramesTest, TheStickClimbsASpyUpAVerticalPipe)
{
    APawn* Pawn = Spy();
    Pawn->msPosition.Location = FVector(-1550, Lane, 150.0f);
    Pawn->msPosition.Rotation = FRotator(0, 0, 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnPipeV;
    Enter(Pawn, u"SpyOnPipeV", PipeV);
    const float Z0 = Pawn->msPosition.Location.Z;
    Play(Pawn, {}, 10, 1.0f);
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"SpyOnPipeV"));
    const float Climbed = Pawn->msPosition.Location.Z - Z0;
    EXPECT_GT(Climbed, 40.0f);
    EXPECT_LE(Climbed, 180.0f * 0.5f + 1.0f);
    Play(Pawn, {PIB_SpyCrouch}, 1);
    EXPECT_TRUE(std::find(Recorder.Trace.begin(), Recorder.Trace.end(), u"#50") != Recorder.Trace.end());
}
} // namespace

namespace
{
TEST_F(PipeInputFramesTest, ASpyRidesDownAZipLineSpeedsUpAndLetsGo)
{
    APawn* Pawn = Spy();
    Info->ZipLineHangDrop = 90.0f;
    // The line falls 100 over its 600 from x -1800.
    const auto CableZ = [](float X) { return 320.0f - (X + 1800.0f) / 6.0f; };
    Pawn->msPosition.Location = FVector(-1700, Lane, CableZ(-1700) - 90.0f);
    Pawn->msPosition.Rotation = FRotator(0, 0, 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnZipLine;
    Enter(Pawn, u"OnZipLine", Zip);
    PlayOn(Pawn, 0, u"RideLoop", PLAY_Immediate);
    // The local player's pad feels the ride each tick, harder on the fast ride.
    RegisterNativeClass<URecordingViewport>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Viewport = static_cast<URecordingViewport*>(
        UObject::MakeObject(URecordingViewport::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Viewport);
    static_cast<APlayerController*>(Pawn->Controller)->Player = Viewport;
    const float X0 = Pawn->msPosition.Location.X;
    Play(Pawn, {}, 10);
    EXPECT_EQ(ControllerStateName(Pawn->Controller), FName(u"OnZipLine"));
    EXPECT_GT(Pawn->msPosition.Location.X, X0 + 5.0f);
    EXPECT_TRUE(Recorder.Trace.empty());
    ASSERT_EQ(Viewport->Started.size(), 10u);
    for (const URecordingViewport::FStart& Start : Viewport->Started)
    {
        EXPECT_EQ(Start.Index, 8);
        EXPECT_EQ(Start.Intensity, 30);
        EXPECT_EQ(Start.Reuse, 1);
    }
    Pawn->bZipLineSlow |= ZipLineFlag_Speed;
    Play(Pawn, {}, 1);
    EXPECT_EQ(Viewport->Started.back().Intensity, 40);
    Pawn->bZipLineSlow &= ~ZipLineFlag_Speed;
    // A player seen through no viewport feels nothing.
    static_cast<APlayerController*>(Pawn->Controller)->Player = nullptr;
    Play(Pawn, {}, 1);
    EXPECT_EQ(Viewport->Started.size(), 11u);
    Recorder.Trace.clear(); // the fast ride's tick without the stick asked to slow down
    // The stick forward asks to speed up.
    PlayOn(Pawn, 0, u"RideLoop", PLAY_Immediate);
    Play(Pawn, {PIB_KeyForward}, 3);
    EXPECT_EQ(Recorder.Trace, Expect({u"#203"}));
    // Crouch lets go into the air, which ends the ride's effect.
    Recorder.Trace.clear();
    static_cast<APlayerController*>(Pawn->Controller)->Player = Viewport;
    PlayOn(Pawn, 0, u"FastLoop", PLAY_Immediate);
    Play(Pawn, {PIB_SpyCrouch}, 1);
    EXPECT_EQ(Recorder.Trace, Expect({u"#201", u"SpyInTheAir"}));
    EXPECT_EQ(Viewport->Stopped, std::vector<int32_t>{8});
}
} // namespace
