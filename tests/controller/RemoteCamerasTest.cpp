// The player's remote-camera view, voice controls and heard sounds: the
// server and the owning client start and stop a camera view in the camera's
// order of calls and give the view back to the pawn; the camera natives do
// nothing without a camera; the voice natives reach the voice manager only
// while the level's engine has audio; a sound of the player's slot goes to
// the owning client and plays there, other slots play on their source.

#include "ControllerTestSupport.h"

#include "../engine/EngineTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/player/RemoteCameras.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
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

namespace
{
using namespace RemoteCameras;

// Records each camera operation as "name" or "name:values".
class FRecordingCameras final : public FRemoteCameraOps
{
public:
    void UpdateRotation(UObject*, int32_t Pitch, int32_t Yaw, int32_t Fov) override
    {
        Log("UpdateRotation:" + std::to_string(Pitch) + "," + std::to_string(Yaw) + "," + std::to_string(Fov));
    }
    void RemoteCamUpdate(UObject*, const float (&Values)[6]) override
    {
        Log("RemoteCamUpdate:" + std::to_string(int(Values[0])) + ".." + std::to_string(int(Values[5])));
    }
    void OnServerStartView(UObject*, AController* V) override { Viewer("OnServerStartView", V); }
    void OnServerStopView(UObject*, AController* V) override { Viewer("OnServerStopView", V); }
    void OnClientStopView(UObject*, AController* V) override { Viewer("OnClientStopView", V); }
    void OnClientStartView(UObject*, AController* V) override { Viewer("OnClientStartView", V); }
    void NextCam(UObject*, AController* V) override { Viewer("NextCam", V); }
    void PrevCam(UObject*, AController* V) override { Viewer("PrevCam", V); }
    void UseGas(UObject*, AController* V) override { Viewer("UseGas", V); }
    void ShareView(UObject*, AController* V) override { Viewer("ShareView", V); }
    void OnLocalViewStart(UObject*) override { Log("OnLocalViewStart"); }
    void OnLocalViewStop(UObject*) override { Log("OnLocalViewStop"); }
    void StartSmoothMoveFromPawn(UObject*) override { Log("StartSmoothMoveFromPawn"); }
    void OnViewerDisturbed(UObject*, AController* V) override { Viewer("OnViewerDisturbed", V); }

    AController* Expected = nullptr;
    std::vector<std::string> Calls;

private:
    void Log(const std::string& Entry) { Calls.push_back(Entry); }
    // Each viewer operation names the viewing controller.
    void Viewer(const char* Name, AController* V) { Log(std::string(Name) + (V == Expected ? "" : "(other)")); }
};

// A voice manager that records the chat controls it gets.
class FRecordingVoice final : public FVoiceChatServices
{
public:
    void SetVoiceOff(bool) override {}
    void SetEncoderBitRate(int32_t) override {}
    void LeaveVoiceChat() override { Calls.push_back("leave"); }
    void SetChatterId(uint8_t Id) override { Calls.push_back("id " + std::to_string(Id)); }
    void ChangeChatter(int32_t A, int32_t B, bool F) override
    {
        Calls.push_back("change " + std::to_string(A) + " " + std::to_string(B) + " " + std::to_string(F));
    }
    void MuteChatter(AController* C, bool Mute) override
    {
        Calls.push_back(std::string("mute ") + (C ? "controller " : "none ") + std::to_string(Mute));
    }
    void SetLoopBack(bool On) override { Calls.push_back("loop " + std::to_string(On)); }
    void SetVoiceMask(uint8_t Mask) override { Calls.push_back("mask " + std::to_string(Mask)); }
    uint8_t GetVoiceMask() override { return 7; }
    int32_t OutputToSpeakers(bool On) override { return On ? 11 : 10; }
    int32_t GetSpeakersState() override { return 3; }
    std::vector<std::string> Calls;
};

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
    FNativeFunction Native = FindNative(Name);
    EXPECT_NE(Native, nullptr) << std::string(Name, Name + std::char_traits<char16_t>::length(Name));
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

class RemoteCamerasTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        RegisterNativeClass<UCameraTestAudio>(FName(u"LevelTests", FNAME_Add), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        ViewerClass = MakeActorClass(
            u"CameraViewer", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"m_RemoteCamera")->ObjectClass = AActor::StaticClass(); },
            APlayerController::StaticClass());
        SetCameraOps(&Cameras);
    }
    void TearDown() override
    {
        SetCameraOps(nullptr);
        GEngineServices.VoiceChat = SavedVoice;
        if (Level)
            Level->Engine = nullptr;
        if (GEngine)
            GEngine->Audio = nullptr;
        GEngine = nullptr;
        ControllerTest::TearDown();
    }
    APlayerController* Viewer()
    {
        auto* P = static_cast<APlayerController*>(Spawn(ViewerClass));
        Cameras.Expected = P;
        return P;
    }
    UCameraTestAudio* StartAudio()
    {
        GEngine = MakeEngine();
        auto* Audio =
            static_cast<UCameraTestAudio*>(UObject::MakeObject(UCameraTestAudio::StaticClass(), Package, FName(), 0));
        GEngine->Audio = Audio;
        Level->Engine = GEngine;
        return Audio;
    }

    FRecordingCameras Cameras;
    UClass* ViewerClass = nullptr;
    FVoiceChatServices* SavedVoice = GEngineServices.VoiceChat;
};

TEST_F(RemoteCamerasTest, TheServerAndTheClientStartAndStopAViewInTheCamerasOrder)
{
    APlayerController* P = Viewer();
    AActor* Camera = Spawn(TestActorClass());
    APawn* Pawn = SpawnPawn(true, 200.0f, 0.0f);
    P->Pawn = Pawn;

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
    P->DefaultFOV = 85.0f;
    P->DesiredFOV = 30.0f;
    ClientStartRemoteCamView(P, Camera, true);
    EXPECT_EQ(P->ViewTarget, Camera);
    NotifyRemoteCamera(P);
    ClientStopRemoteCamView(P);
    EXPECT_EQ(P->DesiredFOV, 85.0f);
    EXPECT_EQ(RemoteCameraOf(P), nullptr);
    // Without a pawn the view goes back to the controller itself.
    P->Pawn = nullptr;
    ClientStartRemoteCamView(P, Camera, false);
    ClientStopRemoteCamView(P);
    EXPECT_EQ(P->ViewTarget, P);
    ClientStopRemoteCamView(P);
    NotifyRemoteCamera(P);
    EXPECT_EQ(Cameras.Calls, (std::vector<std::string>{
                                 "StartSmoothMoveFromPawn", "OnLocalViewStart", "OnClientStartView",
                                 "OnViewerDisturbed", "OnLocalViewStop", "OnClientStopView", "OnServerStopView",
                                 "OnLocalViewStart", "OnClientStartView", "OnLocalViewStop", "OnClientStopView",
                                 "OnServerStopView"}))
        << "a stop without a camera and a hurt viewer without one call nothing";
}

TEST_F(RemoteCamerasTest, TheCameraNativesPassTheirValuesAndNeedACamera)
{
    APlayerController* P = Viewer();
    AActor* Camera = Spawn(TestActorClass());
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
    EXPECT_TRUE(Cameras.Calls.empty());
    RunNative(u"execserverStickyCamUpdateRotation", P, FRotationBlock{Camera, -200, 16384, 40});
    RunNative(u"execserverRemoteCamUpdate", P, FUpdateBlock{Camera, {1, 2, 3, 4, 5, 6}});
    for (const char16_t* Name : {u"execserverStickyCamNextCam", u"execserverStickyCamPrevCam",
                                 u"execserverStickyCamGaz", u"execserverStickyCamSharedView"})
        RunNative(Name, P, FCameraBlock{Camera});
    RunNative(u"execServerStartRemoteCamView", P, FCameraBlock{Camera});
    RunNative(u"execClientStopRemoteCamView", P, FNoParams{});
    EXPECT_EQ(Cameras.Calls, (std::vector<std::string>{"UpdateRotation:-200,16384,40", "RemoteCamUpdate:1..6",
                                                       "NextCam", "PrevCam", "UseGas", "ShareView",
                                                       "OnServerStartView", "OnLocalViewStop", "OnClientStopView",
                                                       "OnServerStopView"}));
}

TEST_F(RemoteCamerasTest, TheVoiceControlsReachTheVoiceManagerOnlyWithAudio)
{
    APlayerController* P = Viewer();
    FRecordingVoice Voice;
    GEngineServices.VoiceChat = &Voice;
    struct FByte
    {
        uint8_t Value;
    };
    struct FChange
    {
        int32_t A, B;
        uint32_t Flag;
    };
    struct FBool
    {
        uint32_t Value;
    };
    auto RunAll = [&]
    {
        RunNative(u"execLeaveVoiceChat", P, FNoParams{});
        RunNative(u"execSetVoiceChatterId", P, FByte{5});
        RunNative(u"execChangeVoiceChatter", P, FChange{1, 2, 1});
        RunNative(u"execMuteVoiceChatter", P, FBool{1});
        RunNative(u"execSetVoiceLoopBack", P, FBool{0});
        RunNative(u"execSetVoiceMask", P, FByte{9});
        return std::vector<int32_t>{RunNative(u"execGetVoiceMask", P, FNoParams{}) & 0xFF,
                                    RunNative(u"execOutputVoiceToSpeakers", P, FBool{1}),
                                    RunNative(u"execGetVoiceToSpeakersState", P, FNoParams{})};
    };
    EXPECT_EQ(RunAll(), (std::vector<int32_t>{0, 0, 0})) << "no audio: the getters answer 0";
    EXPECT_TRUE(Voice.Calls.empty());

    StartAudio();
    EXPECT_EQ(RunAll(), (std::vector<int32_t>{7, 11, 3}));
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
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    UCameraTestAudio* Audio = StartAudio();
    PlayerFeedback::HearSound(P, Source, 3, Sound, FVector(1, 2, 3), true, 0);
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    EXPECT_EQ(Audio->Played.size(), 1u) << "the player's slot plays only on a local viewer";

    // The owning client's own viewer hears it.
    P->bLocal = true;
    PlayerFeedback::HearSound(P, Source, 4, nullptr, FVector(1, 2, 3), true, 0);
    PlayerFeedback::HearSound(P, Source, 4, Sound, FVector(1, 2, 3), true, 0);
    Source->ActorFlags |= AF_DeleteMe;
    PlayerFeedback::ClientHearSound(P, Source, 4, Sound);
    Source->ActorFlags &= ~AF_DeleteMe;
    ASSERT_EQ(Audio->Played.size(), 3u);
    EXPECT_EQ(Audio->Played[0].Actor, Source);
    EXPECT_EQ(Audio->Played[0].Slot, 3);
    EXPECT_EQ(Audio->Played[1].Actor, Source);
    EXPECT_EQ(Audio->Played[1].Slot, 4);
    EXPECT_EQ(Audio->Played[2].Actor, nullptr) << "a source being destroyed plays on no actor";
}
} // namespace
