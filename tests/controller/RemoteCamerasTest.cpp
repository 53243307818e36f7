// The player's remote-camera view, voice controls and heard sounds: the
// server and the owning client start and stop a camera view in the camera's
// order of calls and give the view back to the pawn; the camera natives reach
// a remote camera's own operations (a sticky camera is viewed, turned, shared
// and removed through them) and do nothing without one; the voice natives reach the voice manager only
// while the level's engine has audio; a sound of the player's slot goes to
// the owning client and plays there, other slots play on their source. A
// player controller going away lets its camera and HUD go and takes the
// actors it owns with it where it is the authority.

#include "ControllerTestSupport.h"

#include "../engine/EngineTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/net/RemoteFunctions.h"
#include "controller/player/RemoteCameras.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/GameClasses.h"
#include "game/camera/StickyCam.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// An audio subsystem that records the sounds it plays.
class UCameraTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UCameraTestAudio, UAudioSubsystem, u"CameraTestAudio")

public:
    UCameraTestAudio() = default;
    // One entry per call, in call order, so a test can read entries by index. Actor is null when
    // the sound was played on no actor.
    struct FPlayed
    {
        AActor* Actor;
        UObject* Sound;
        int32_t Slot;
    };
    void PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot) override { Played.push_back({Actor, Sound, Slot}); }
    std::vector<FPlayed> Played;
};
MG_IMPLEMENT_CLASS(UCameraTestAudio)

// A remote camera that records each of its operations as "name" or
// "name:values"; a viewer other than the expected one is marked "(other)".
class ARecordingRemoteCam : public ARemoteCam
{
    MG_DECLARE_CLASS(ARecordingRemoteCam, ARemoteCam, u"RecordingRemoteCam")

public:
    ARecordingRemoteCam() = default;
    // The three values are joined with commas and keep their sign: -200, 16384 and 40 give
    // "UpdateRotation:-200,16384,40".
    void UpdateRotation(int32_t Pitch, int32_t Yaw, int32_t Fov) override
    {
        Log("UpdateRotation:" + std::to_string(Pitch) + "," + std::to_string(Yaw) + "," + std::to_string(Fov));
    }
    // Only the first and the last of the six floats are logged, cut to whole numbers, so 1 to 6
    // give "RemoteCamUpdate:1..6". That shows the block is read from its first to its last value;
    // the four between are not checked.
    void RemoteCamUpdate(float A, float, float, float, float, float F) override
    {
        Log("RemoteCamUpdate:" + std::to_string(int(A)) + ".." + std::to_string(int(F)));
    }
    // The operations that take a viewer go through Viewer, which logs them under their own name
    // and answers 0. The expected lists in the tests are therefore the exact order of calls on the
    // camera.
    int32_t OnServerStartView(AController* V) override { return Viewer("OnServerStartView", V); }
    int32_t OnServerStopView(AController* V) override { return Viewer("OnServerStopView", V); }
    int32_t OnClientStopView(AController* V) override { return Viewer("OnClientStopView", V); }
    int32_t OnClientStartView(AController* V) override { return Viewer("OnClientStartView", V); }
    int32_t NextCam(AController* V) override { return Viewer("NextCam", V); }
    int32_t PrevCam(AController* V) override { return Viewer("PrevCam", V); }
    int32_t UseGas(AController* V) override { return Viewer("UseGas", V); }
    int32_t ShareView(AController* V) override { return Viewer("ShareView", V); }
    void OnLocalViewStart() override { Log("OnLocalViewStart"); }
    void OnLocalViewStop() override { Log("OnLocalViewStop"); }
    void StartSmoothMoveFromPawn() override { Log("StartSmoothMoveFromPawn"); }
    void OnViewerDisturbed(AController* V) override { Viewer("OnViewerDisturbed", V); }
    void OnViewInterrupted(AController* V) override { Viewer("OnViewInterrupted", V); }

    // Set by RecordingCamera. A call with any other controller is logged with "(other)" and so no
    // longer equals the plain name a test expects.
    AController* Expected = nullptr;
    // Grows over the camera's whole life; a test that checks a second phase clears it first.
    std::vector<std::string> Calls;

private:
    void Log(const std::string& Entry) { Calls.push_back(Entry); }
    int32_t Viewer(const char* Name, AController* V)
    {
        Log(std::string(Name) + (V == Expected ? "" : "(other)"));
        return 0;
    }
};
MG_IMPLEMENT_CLASS(ARecordingRemoteCam)

namespace
{
using namespace RemoteCameras;

// A voice manager that records the chat controls it gets.
class FRecordingVoice final : public FVoiceChatServices
{
public:
    void SetVoiceOff(bool) override {}
    void SetEncoderBitRate(int32_t) override {}
    void LeaveVoiceChat() override { Calls.push_back("leave"); }
    void SetChatterId(uint8_t Id) override { Calls.push_back("id " + std::to_string(Id)); }
    // The flag is written through std::to_string, so true reads as 1 and false as 0: A 1, B 2 and
    // a set flag give "change 1 2 1".
    void ChangeChatter(int32_t A, int32_t B, bool F) override
    {
        Calls.push_back("change " + std::to_string(A) + " " + std::to_string(B) + " " + std::to_string(F));
    }
    // Logs only whether a controller came along, not which one.
    void MuteChatter(AController* C, bool Mute) override
    {
        Calls.push_back(std::string("mute ") + (C ? "controller " : "none ") + std::to_string(Mute));
    }
    void SetLoopBack(bool On) override { Calls.push_back("loop " + std::to_string(On)); }
    void SetVoiceMask(uint8_t Mask) override { Calls.push_back("mask " + std::to_string(Mask)); }
    // The getters answer fixed values other than 0, because 0 is what the natives give when they
    // do not reach the manager. They leave no entry in Calls.
    uint8_t GetVoiceMask() override { return 7; }
    int32_t OutputToSpeakers(bool On) override { return On ? 11 : 10; }
    int32_t GetSpeakersState() override { return 3; }
    std::vector<std::string> Calls;
};

// Walks the controller's native table and compares the names by their text, not by pointer. The
// first match wins; a name that is not in the table gives null, which RunNative reports as a
// failure.
FNativeFunction FindNative(const char16_t* Name)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (std::u16string(Rows[I].FunctionName) == Name)
            return Rows[I].Entry;
    return nullptr;
}

// Runs a native with a parameter block of 32-bit words and pointers as the
// script lays them out; the result word.
template <class TBlock>
int32_t RunNative(const char16_t* Name, UObject* Object, TBlock Block)
{
    // The block is taken by value, so the native works on a copy and the caller's values stay as
    // they are. The block's layout has to match what the native reads: nothing here checks the
    // types.
    FNativeFunction Native = FindNative(Name);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The null check further down then keeps the call from going through a null pointer.
    EXPECT_NE(Native, nullptr) << std::string(Name, Name + std::char_traits<char16_t>::length(Name));
    // Starts at 0, so a native that writes no result reads as 0. The voice test relies on this for
    // its answers without audio.
    int32_t Result = 0;
    uint32_t Bits = 0;
    if (Native)
        Native(Object, &Block, &Result, &Bits);
    return Result;
}

struct FNoParams
{
    int32_t Unused = 0;
};

// Registers the test's audio and camera classes and builds a controller class with a remote-camera
// member. Tests take viewers and cameras from its helpers and call StartAudio only where they need
// sound; TearDown takes the global engine and voice pointers back whichever of these a test used.
class RemoteCamerasTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // FNAME_Add puts the name "LevelTests" into the name table; the recording camera's
        // registration below can then use the name without that flag.
        RegisterNativeClass<UCameraTestAudio>(FName(u"LevelTests", FNAME_Add), 0, UObject::StaticClass());
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<ARecordingRemoteCam>(FName(u"LevelTests"), 0, UObject::StaticClass());
        // Runs after all the registrations above, so that the classes are complete before a test
        // spawns an actor of them.
        ProcessPendingRegistrations();
        // A player controller with one more object member, m_RemoteCamera. The controller class
        // itself has no such member, and the tests cover both ways of keeping the camera.
        ViewerClass = MakeActorClass(
            u"CameraViewer", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"m_RemoteCamera")->ObjectClass = AActor::StaticClass(); },
            APlayerController::StaticClass());
    }
    void TearDown() override
    {
        // The voice test installs a manager that lives on its own stack, so the global pointer
        // must be put back before anything else can use it.
        GEngineServices.VoiceChat = SavedVoice;
        // The level and the engine let go of each other and of the audio before the base class
        // tears down what it set up. Both pointers are checked because GEngine is set here only by
        // StartAudio.
        if (Level)
            Level->Engine = nullptr;
        if (GEngine)
            GEngine->Audio = nullptr;
        GEngine = nullptr;
        ControllerTest::TearDown();
    }
    APlayerController* Viewer() { return static_cast<APlayerController*>(Spawn(ViewerClass)); }
    // The camera takes ExpectedViewer as the one controller whose calls are logged without the
    // "(other)" mark.
    ARecordingRemoteCam* RecordingCamera(AController* ExpectedViewer)
    {
        auto* Camera = static_cast<ARecordingRemoteCam*>(Spawn(ARecordingRemoteCam::StaticClass()));
        Camera->Expected = ExpectedViewer;
        return Camera;
    }
    // Links the three things a sound or voice call goes through: the global engine, its audio
    // subsystem and the level's engine. Until a test calls this the level has no audio, which some
    // tests check first. The returned subsystem is the one whose Played list fills.
    UCameraTestAudio* StartAudio()
    {
        GEngine = MakeEngine();
        auto* Audio =
            static_cast<UCameraTestAudio*>(UObject::MakeObject(UCameraTestAudio::StaticClass(), Package, FName(), 0));
        GEngine->Audio = Audio;
        Level->Engine = GEngine;
        return Audio;
    }

    UClass* ViewerClass = nullptr;
    // Read when the fixture is constructed, before SetUp and the test body, so it holds the value
    // from before the test changed anything.
    FVoiceChatServices* SavedVoice = GEngineServices.VoiceChat;
};

// Runs the server's pair of calls, then the client's pair twice, with and without a pawn, all on
// one recording camera whose log proves the order.
TEST_F(RemoteCamerasTest, TheServerAndTheClientStartAndStopAViewInTheCamerasOrder)
{
    APlayerController* P = Viewer();
    ARecordingRemoteCam* Camera = RecordingCamera(P);
    auto& Cameras = *Camera;
    APawn* Pawn = SpawnPawn(true, 200.0f, 0.0f);
    P->Pawn = Pawn;

    // Comes first, while the log is still empty, so that any call made for a null camera would
    // show.
    ServerStartRemoteCamView(P, nullptr);
    EXPECT_TRUE(Cameras.Calls.empty()) << "no camera, no view";
    ServerStartRemoteCamView(P, Camera);
    EXPECT_EQ(RemoteCameraOf(P), Camera);
    EXPECT_EQ(P->ViewTarget, Camera);
    ServerStopRemoteCamView(P, Camera);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    EXPECT_EQ(P->ViewTarget, Pawn) << "the view goes back to the pawn";
    EXPECT_EQ(Cameras.Calls, (std::vector<std::string>{"OnServerStartView", "OnServerStopView"}));

    // The owning client: the fly-in first, then the local and the client start.
    Cameras.Calls.clear();
    // The two angles differ so that the reset shows: stopping the view must bring DesiredFOV from
    // 30 back to the default 85.
    P->DefaultFOV = 85.0f;
    P->DesiredFOV = 30.0f;
    // The last argument asks for the fly-in: true puts StartSmoothMoveFromPawn ahead of the local
    // start, while the later start with false leaves it out.
    ClientStartRemoteCamView(P, Camera, true);
    EXPECT_EQ(P->ViewTarget, Camera);
    // Reaches the camera as OnViewerDisturbed, and only while a camera is viewed; the same call at
    // the end of the test adds nothing.
    NotifyRemoteCamera(P);
    ClientStopRemoteCamView(P);
    EXPECT_EQ(P->DesiredFOV, 85.0f);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    // Without a pawn the view goes back to the controller itself.
    P->Pawn = nullptr;
    ClientStartRemoteCamView(P, Camera, false);
    ClientStopRemoteCamView(P);
    EXPECT_EQ(P->ViewTarget, P);
    // The camera was already given up by the stop before, so neither this call nor the notice
    // after it may log anything.
    ClientStopRemoteCamView(P);
    NotifyRemoteCamera(P);
    // Twelve entries: seven from the first view with its fly-in and its disturbance, then five
    // from the second. Each client stop ends with OnServerStopView, so the client's path runs the
    // camera's server stop as well.
    EXPECT_EQ(Cameras.Calls, (std::vector<std::string>{
                                 "StartSmoothMoveFromPawn", "OnLocalViewStart", "OnClientStartView",
                                 "OnViewerDisturbed", "OnLocalViewStop", "OnClientStopView", "OnServerStopView",
                                 "OnLocalViewStart", "OnClientStartView", "OnLocalViewStop", "OnClientStopView",
                                 "OnServerStopView"}))
        << "a stop without a camera and a hurt viewer without one call nothing";
}

TEST_F(RemoteCamerasTest, AControllerClassWithoutTheMemberViewsTheCameraItsViewTargetIs)
{
    // The program's own controller class declares no m_RemoteCamera: the
    // camera viewed is found as the view target, for the server's and the
    // client's views alike, and is gone once the view is given back.
    auto* P = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    // The rest of the test means something only for a class without the member, so it stops here
    // if the class has one.
    ASSERT_FALSE(KeepsRemoteCameraMember(P));
    EXPECT_TRUE(KeepsRemoteCameraMember(Viewer()));
    ARecordingRemoteCam* Camera = RecordingCamera(P);
    APawn* Pawn = SpawnPawn(true, 200.0f, 0.0f);
    P->Pawn = Pawn;
    // Starts from an ordinary view of the pawn. RemoteCameraOf has only the view target to go by
    // here, so it must tell a camera from other actors.
    P->ViewTarget = Pawn;
    EXPECT_EQ(RemoteCameraOf(P), nullptr) << "a pawn is no camera";

    ServerStartRemoteCamView(P, Camera);
    EXPECT_EQ(RemoteCameraOf(P), Camera);
    ServerStopRemoteCamView(P, Camera);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    EXPECT_EQ(P->ViewTarget, Pawn);

    ClientStartRemoteCamView(P, Camera, false);
    EXPECT_EQ(RemoteCameraOf(P), Camera);
    NotifyRemoteCamera(P);
    ClientStopRemoteCamView(P);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    EXPECT_EQ(P->ViewTarget, Pawn);
    // The same calls in the same order as for a class with the member; only the way the camera is
    // found differs.
    EXPECT_EQ(Camera->Calls, (std::vector<std::string>{"OnServerStartView", "OnServerStopView", "OnLocalViewStart",
                                                       "OnClientStartView", "OnViewerDisturbed", "OnLocalViewStop",
                                                       "OnClientStopView", "OnServerStopView"}));

    // A death or the round's end stops the view natively where the class
    // has no script call for it; with nothing viewed it does nothing.
    Camera->Calls.clear();
    ClientStartRemoteCamView(P, Camera, false);
    // Called twice on purpose: the first call finds the camera through the view target and stops
    // it, the second finds the pawn there and leaves the log at five entries.
    StopClientView(P);
    EXPECT_EQ(P->ViewTarget, Pawn);
    StopClientView(P);
    EXPECT_EQ(Camera->Calls, (std::vector<std::string>{"OnLocalViewStart", "OnClientStartView", "OnLocalViewStop",
                                                       "OnClientStopView", "OnServerStopView"}));

    // A camera on its way out is no longer looked through.
    ClientStartRemoteCamView(P, Camera, false);
    // The view is not stopped first, so it is the destruction alone that makes RemoteCameraOf
    // answer null.
    Level->DestroyLevelActor(Camera);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
}

// Runs the natives by name with hand-built parameter blocks, first with no camera, then with a
// plain actor, then with a recording camera. The first two must leave the log empty.
TEST_F(RemoteCamerasTest, TheCameraNativesPassTheirValuesAndNeedACamera)
{
    APlayerController* P = Viewer();
    ARecordingRemoteCam* Camera = RecordingCamera(P);
    auto& Cameras = *Camera;
    // The parameters in the order the native reads them: the camera's pointer, then three 32-bit
    // words.
    struct FRotationBlock
    {
        UObject* Camera;
        int32_t Pitch, Yaw, Fov;
    };
    struct FUpdateBlock
    {
        UObject* Camera;
        float Values[6];
    };
    struct FCameraBlock
    {
        UObject* Camera;
    };
    RunNative(u"execserverStickyCamUpdateRotation", P, FRotationBlock{nullptr, 1, 2, 3});
    RunNative(u"execserverStickyCamNextCam", P, FCameraBlock{nullptr});
    // An actor that is not a remote camera has no operations to call.
    AActor* Plain = Spawn(TestActorClass());
    RunNative(u"execserverStickyCamUpdateRotation", P, FRotationBlock{Plain, 1, 2, 3});
    RunNative(u"execserverStickyCamSharedView", P, FCameraBlock{Plain});
    // Any actor can become the view target; only the camera's own OnServerStartView is left out,
    // as a plain actor has none.
    RunNative(u"execServerStartRemoteCamView", P, FCameraBlock{Plain});
    EXPECT_EQ(P->ViewTarget, Plain) << "it is still viewed";
    // Gives the plain actor up again, so that the viewer starts the recorded part with no camera
    // of its own.
    RunNative(u"execClientStopRemoteCamView", P, FNoParams{});
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    EXPECT_TRUE(Cameras.Calls.empty());
    RunNative(u"execserverStickyCamUpdateRotation", P, FRotationBlock{Camera, -200, 16384, 40});
    RunNative(u"execserverRemoteCamUpdate", P, FUpdateBlock{Camera, {1, 2, 3, 4, 5, 6}});
    // The script's names differ from the camera's: the Gaz native arrives as UseGas and the
    // SharedView native as ShareView.
    for (const char16_t* Name : {u"execserverStickyCamNextCam", u"execserverStickyCamPrevCam",
                                 u"execserverStickyCamGaz", u"execserverStickyCamSharedView"})
        RunNative(Name, P, FCameraBlock{Camera});
    RunNative(u"execServerStartRemoteCamView", P, FCameraBlock{Camera});
    RunNative(u"execClientStopRemoteCamView", P, FNoParams{});
    // The view was started by the server's native and stopped by the client's, so the log has
    // OnServerStartView but no client start, followed by the three calls of a client stop.
    EXPECT_EQ(Cameras.Calls, (std::vector<std::string>{"UpdateRotation:-200,16384,40", "RemoteCamUpdate:1..6",
                                                       "NextCam", "PrevCam", "UseGas", "ShareView",
                                                       "OnServerStartView", "OnLocalViewStop", "OnClientStopView",
                                                       "OnServerStopView"}));
}

// The same natives on the game's own sticky camera, checked by the state they leave in the camera
// and its manager instead of a call log.
TEST_F(RemoteCamerasTest, TheNativesViewTurnShareAndRemoveARealStickyCamera)
{
    struct FCameraBlock
    {
        UObject* Camera;
    };
    struct FRotationBlock
    {
        UObject* Camera;
        int32_t Pitch, Yaw, Fov;
    };
    APlayerController* Owner = Viewer();
    APlayerController* Mate = Viewer();
    // The manager is spawned with the player as its owner and brought up by hand. The pre-begin
    // step, the authority role and the shared view time are all in place before the first camera
    // is placed.
    auto* Manager = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass(), Owner));
    ASSERT_NE(Manager, nullptr);
    Manager->ManagerPreBeginPlay();
    Manager->msNetwork.Role = ROLE_Authority;
    Manager->SharedViewTime = 10.0f;
    AStickyCam* Cam = Manager->PlaceStickyCam(false, Owner, FVector(300.0f, 0.0f, 90.0f));
    ASSERT_NE(Cam, nullptr);

    RunNative(u"execServerStartRemoteCamView", Owner, FCameraBlock{Cam});
    EXPECT_EQ(Owner->ViewTarget, Cam);
    // A fatal check, because the next line reads the first element and the list must not be empty
    // then.
    ASSERT_EQ(Cam->Viewers.Num(), 1);
    EXPECT_EQ(Cam->Viewers[0], Owner);
    RunNative(u"execserverStickyCamUpdateRotation", Owner, FRotationBlock{Cam, -300, 1200, 40});
    EXPECT_EQ(Cam->iPitch, -300);
    EXPECT_EQ(Cam->iYaw, 1200);
    EXPECT_EQ(Cam->ZoomFOV, 40);

    // Shared, the camera is the one a team mate on the network views.
    RunNative(u"execserverStickyCamSharedView", Owner, FCameraBlock{Cam});
    EXPECT_EQ(Manager->SharedCam, Cam);
    EXPECT_TRUE(Cam->StickyFlags & StickyFlag_Shared);
    // Mate joins at the front, so the list is now Mate, Owner. The later checks of this list
    // depend on that order.
    RunNative(u"execServerStartRemoteCamView", Mate, FCameraBlock{Cam});
    ASSERT_EQ(Cam->Viewers.Num(), 2);
    EXPECT_EQ(Cam->Viewers[0], Mate) << "newest viewer first";

    // Moving on to another camera takes the viewer off the first one's list.
    AStickyCam* Next = Manager->PlaceStickyCam(false, Owner, FVector(0.0f, 300.0f, 90.0f));
    ASSERT_NE(Next, nullptr);
    // No stop is sent for the first camera. Starting the second one alone must shorten the first
    // list from Mate, Owner to Mate and put Owner on the new list.
    RunNative(u"execServerStartRemoteCamView", Owner, FCameraBlock{Next});
    ASSERT_EQ(Cam->Viewers.Num(), 1);
    EXPECT_EQ(Cam->Viewers[0], Mate);
    ASSERT_EQ(Next->Viewers.Num(), 1);
    EXPECT_EQ(Next->Viewers[0], Owner);

    // The server's stop takes the camera out of the manager and destroys it.
    RunNative(u"execServerStopRemoteCamView", Mate, FCameraBlock{Cam});
    // This viewer has no pawn, so the view falls back to the controller itself.
    EXPECT_EQ(Mate->ViewTarget, Mate);
    // Two cameras were placed and one is stopped, so only Next stays. The stopped one was also the
    // shared one, so the manager's SharedCam has to be emptied with it.
    ASSERT_EQ(Manager->StickyCams.Num(), 1);
    EXPECT_EQ(Manager->StickyCams[0], Next);
    EXPECT_EQ(Manager->SharedCam, nullptr);
    EXPECT_TRUE(Cam->IsBeingDestroyed());
}

TEST_F(RemoteCamerasTest, TheVoiceControlsReachTheVoiceManagerOnlyWithAudio)
{
    APlayerController* P = Viewer();
    FRecordingVoice Voice;
    // The manager is installed before there is any audio, so the first run shows that a manager
    // alone is not enough.
    GEngineServices.VoiceChat = &Voice;
    struct FByte
    {
        uint8_t Value;
    };
    // Flags travel as whole 32-bit words in a parameter block, not as single bytes; the chatter id
    // and the mask are the byte values.
    struct FChange
    {
        int32_t A, B;
        uint32_t Flag;
    };
    struct FBool
    {
        uint32_t Value;
    };
    // Runs the six controls, then the three getters, and gives back the getters' answers, so the
    // same sequence can be compared in three states: no audio, both present, and audio without a
    // manager.
    auto RunAll = [&]
    {
        RunNative(u"execLeaveVoiceChat", P, FNoParams{});
        RunNative(u"execSetVoiceChatterId", P, FByte{5});
        RunNative(u"execChangeVoiceChatter", P, FChange{1, 2, 1});
        RunNative(u"execMuteVoiceChatter", P, FBool{1});
        RunNative(u"execSetVoiceLoopBack", P, FBool{0});
        RunNative(u"execSetVoiceMask", P, FByte{9});
        // The mask is a byte, so only the low byte of the 32-bit result word is compared.
        return std::vector<int32_t>{RunNative(u"execGetVoiceMask", P, FNoParams{}) & 0xFF,
                                    RunNative(u"execOutputVoiceToSpeakers", P, FBool{1}),
                                    RunNative(u"execGetVoiceToSpeakersState", P, FNoParams{})};
    };
    EXPECT_EQ(RunAll(), (std::vector<int32_t>{0, 0, 0})) << "no audio: the getters answer 0";
    EXPECT_TRUE(Voice.Calls.empty());

    StartAudio();
    // The mask is 7, speakers switched on answer 11 (off would be 10), and the speaker state is 3.
    EXPECT_EQ(RunAll(), (std::vector<int32_t>{7, 11, 3}));
    // Only six entries, though natives ran twice: the run without audio left none. The mute block
    // carries just the flag, so the controller in "mute controller 1" is the one the native ran
    // on.
    EXPECT_EQ(Voice.Calls, (std::vector<std::string>{"leave", "id 5", "change 1 2 1", "mute controller 1",
                                                     "loop 0", "mask 9"}));
    GEngineServices.VoiceChat = nullptr;
    EXPECT_EQ(RunAll(), (std::vector<int32_t>{0, 0, 0})) << "audio without a voice manager";
}

TEST_F(RemoteCamerasTest, ThePlayersSlotGoesToTheOwningClientOtherSlotsPlayOnTheSource)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    auto* P = static_cast<APawnTestController*>(PlayerOf(Pawn));
    AActor* Source = Spawn(TestActorClass());
    UObject* Sound = Source; // any object stands for the sound
    P->bLocal = false;
    // There is no audio yet, so this call must pass without a sound and without failing.
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    UCameraTestAudio* Audio = StartAudio();
    // Slot 3 plays on the source even though the player is not local; slot 4 on the next line is
    // the player's and stays silent here. That makes the one entry checked below.
    PlayerFeedback::HearSound(P, Source, 3, Sound, FVector(1, 2, 3), true, 0);
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    EXPECT_EQ(Audio->Played.size(), 1u) << "the player's slot plays only on a local viewer";

    // The owning client's own viewer hears it.
    P->bLocal = true;
    // A null sound adds no entry, even for the local player.
    PlayerFeedback::HearSound(P, Source, 4, nullptr, FVector(1, 2, 3), true, 0);
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    // The flag is set by hand to stand for a source on its way out, and cleared after the call so
    // that the actor is an ordinary one again.
    Source->ActorFlags |= AF_DeleteMe;
    PlayerFeedback::ClientHearSound(P, Source, 4, Sound);
    Source->ActorFlags &= ~AF_DeleteMe;
    // One sound from slot 3, one from slot 4 on the local player, and one from the source marked
    // for deletion. The calls without audio, without a local viewer and without a sound are the
    // three that left nothing.
    ASSERT_EQ(Audio->Played.size(), 3u);
    EXPECT_EQ(Audio->Played[0].Actor, Source);
    EXPECT_EQ(Audio->Played[0].Slot, 3);
    EXPECT_EQ(Audio->Played[1].Actor, Source);
    EXPECT_EQ(Audio->Played[1].Slot, 4);
    EXPECT_EQ(Audio->Played[2].Actor, nullptr) << "a source being destroyed plays on no actor";
}
} // namespace

TEST_F(RemoteCamerasTest, ADestroyedPlayerLetsItsCameraAndHudGoAndTakesWhatItOwns)
{
    // The level raises the destruction event; it reaches the player's own
    // (declared before the class below takes its parent's functions).
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
    RegisterNativeFunctionRows(Rows, Count);
    // Must come before MakeActorClass below: a class made earlier would not have these functions
    // from its parent, and the destruction event would not reach the player's own.
    ControllerNet::DeclareRemoteFunctions(APlayerController::StaticClass());
    UClass* OwningClass = MakeActorClass(
        u"OwningViewer", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        {
            for (const char16_t* Name :
                 {u"m_RemoteCamera", u"MyHUD", u"HudSideActor", u"myEvolutionManager", u"MyInventoryManager"})
                B.Member<UObjectProperty>(Name)->ObjectClass = AActor::StaticClass();
        },
        APlayerController::StaticClass());
    // Three of the five members added above. The camera and the HUD are left out because they are
    // let go, not destroyed, and are checked on their own.
    const char16_t* const Companions[] = {u"HudSideActor", u"myEvolutionManager", u"MyInventoryManager"};

    // The server's player, then a client's copy of one: the copy clears its
    // fields but cannot destroy the server's actors.
    for (const bool bAuthority : {true, false})
    {
        SCOPED_TRACE(bAuthority ? "authority" : "client copy");
        auto* P = static_cast<APlayerController*>(Spawn(OwningClass));
        ARecordingRemoteCam* Camera = RecordingCamera(P);
        ServerStartRemoteCamView(P, Camera);
        // Drops the entry of the server's start, so that only what the destruction causes is
        // compared.
        Camera->Calls.clear();
        auto* Hud = static_cast<AHUD*>(Spawn(AHUD::StaticClass()));
        ASSERT_NE(Hud, nullptr);
        Hud->PlayerOwner = P;
        *ScriptMembers::ObjectMember(P, u"MyHUD") = Hud;
        // Collects the five actors expected to share the player's fate: the three companions, the
        // message manager and the pawn. The HUD, the camera and the input actor are not in it.
        std::vector<AActor*> Owned;
        for (const char16_t* Name : Companions)
            Owned.push_back(static_cast<AActor*>(*ScriptMembers::ObjectMember(P, Name) = Spawn(TestActorClass())));
        P->MessageManager = Spawn(TestActorClass());
        Owned.push_back(P->MessageManager);
        P->Pawn = SpawnPawn(true, 200.0f, 0.0f);
        Owned.push_back(P->Pawn);
        P->PlayerInput = Spawn(TestActorClass());
        // The handler points at the player itself, so clearing the field must work for a reference
        // to the very actor that is going away.
        P->PlayerInputHandler = P;
        // The roles change only after everything is spawned and linked, so both passes start from
        // the same set-up and differ in authority alone. The owned actors get the role too.
        if (!bAuthority)
        {
            P->msNetwork.Role = ROLE_SimulatedProxy;
            for (AActor* Actor : Owned)
                Actor->msNetwork.Role = ROLE_SimulatedProxy;
        }

        // Must answer 1 in both passes: the client's copy of the player itself does go, only the
        // actors it refers to stay.
        ASSERT_EQ(Level->DestroyLevelActor(P, 1), 1);
        // One call, with the player as the viewer, and none of the usual stop calls; it is the
        // same with and without authority.
        EXPECT_EQ(Camera->Calls, (std::vector<std::string>{"OnViewInterrupted"}));
        EXPECT_EQ(Hud->PlayerOwner, nullptr);
        EXPECT_FALSE(Hud->IsBeingDeleted()) << "the HUD is the viewport's, not the player's";
        EXPECT_EQ(*ScriptMembers::ObjectMember(P, u"MyHUD"), nullptr);
        for (const char16_t* Name : Companions)
            EXPECT_EQ(*ScriptMembers::ObjectMember(P, Name), nullptr);
        EXPECT_EQ(P->MessageManager, nullptr);
        EXPECT_EQ(P->Pawn, nullptr);
        EXPECT_EQ(P->PlayerInput, nullptr);
        EXPECT_EQ(P->PlayerInputHandler, nullptr);
        // The fields are already null by now, so the actors are reached through the list kept
        // before the destruction. All five must be going with authority and none without it.
        for (size_t I = 0; I < Owned.size(); ++I)
            EXPECT_EQ(Owned[I]->IsBeingDeleted(), bAuthority) << "owned actor " << I;
    }
}
