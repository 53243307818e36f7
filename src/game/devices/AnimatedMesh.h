#pragma once
// Skeletal props that play a list of animations forward or backward on
// command (machinery, moving arms), and the remote camera a player looks
// through that glides from the player's eye to a camera bone of such an arm,
// follows the bone while the player watches and glides back at the end.

#include "game/camera/RemoteCam.h"
#include "game/devices/Device.h"

class AController;
class APawn;
class APlayerController;

// AAnimatedMesh::AnimFlags.
inline constexpr uint8_t AMF_Chain = 0x01;
inline constexpr uint8_t AMF_AutoStart = 0x02;
inline constexpr uint8_t AMF_RootMotion = 0x04;
inline constexpr uint8_t AMF_HideWhenWaiting = 0x08;
inline constexpr uint8_t AMF_LoopList = 0x10;
inline constexpr uint8_t AMF_PlayingForward = 0x20;

// Animation events of the prop's table.
inline constexpr int32_t AnimEvent_Finished = 39;
inline constexpr int32_t AnimEvent_Start = 40;

// One actor attached to a bone at start-up.
struct FBoneAttachment
{
    AActor* Actor = nullptr;
    FName Bone;
};

class AAnimatedMesh : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AAnimatedMesh, AInterestPoint, u"AnimatedMesh")

public:
    AAnimatedMesh() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    // Attachments, no physics, drawn as a mesh, the loop counts filled.
    void BeginDevice() override;
    int32_t ClearDestroyedNativeReferences() override;
    // The end of an animation moves the list on by the current state.
    void NotifyAnimEnd(FName Sequence, int32_t Channel) override;

    // Plays on a channel of the skeletal instance (nothing without a mesh).
    virtual void PlayAnimOnChannel(int32_t Channel, FName Sequence, int32_t Flags);
    // A subclass's part of entering the wait state and the forward and
    // backward states, run before the mesh's own.
    virtual void OnEnterWait() {}
    virtual void OnEnterPlay(bool /*bForward*/) {}
    // Plays the current animation forward or backward (the state's begin).
    void PlayCurrent(bool bForward);
    // The end of an animation while playing forward or backward.
    void ForwardEnd();
    void BackwardEnd();
    void RaiseAnimEvent(int32_t Event) { DispatchOwnEvent(IE_Custom, Event); }

    float fLastRootMotionTime = 0.0f;
    int32_t iCurrentAnim = 0;
    int32_t iLoopsLeft = 0;
    TArray<FName> aInputEvents0; // forward
    TArray<FName> aInputEvents1; // backward
    TArray<FName> aInputEvents2; // continue
    TArray<FName> aInputEvents3; // stop
    TArray<FName> aInputEvents4; // pause
    TArray<FName> aAnimations;
    TArray<int32_t> aLoopCounts;
    TArray<FBoneAttachment> aBoneAttachments;
    uint8_t AnimFlags = 0;
    // The last animation asked for and its flags (what the mesh plays).
    FName PlayingAnim;
    int32_t PlayingFlags = 0;
};

// The remote camera's modes.
enum EAnimatedCamMode : uint8_t
{
    ACM_Idle = 0,
    ACM_GlidingIn = 1,
    ACM_Attached = 2,
    ACM_GlidingOut = 3,
};

class AAnimatedRemoteCam : public ARemoteCam
{
    MG_DECLARE_CLASS(AAnimatedRemoteCam, ARemoteCam, u"AnimatedRemoteCam")

public:
    AAnimatedRemoteCam() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t Roll) override;

    // The glide and follow (the camera's tick).
    void TickGlide();
    // The camera bone's place (the carrier's own without a skeletal bone).
    void BoneView(FVector& Location, FRotator& Rotation) const;

    AController* m_Viewer = nullptr;
    uint8_t eCamMode = ACM_Idle;
    float fModeStartTime = 0.0f;
    FVector StartLocation;
    FRotator StartRotation;
    AActor* m_AnimatedCam = nullptr; // the arm carrying the camera
    int32_t CameraBone = -1;
    FRotator RotationDelta;
    FRotator GlideOutRotation;
    APlayerController* m_ViewerController = nullptr;
    // The carrier's settings.
    float GlideTime = 1.0f;
    int32_t iTeam = 0;
};

// AAnimatedCam::CameraFlags.
inline constexpr uint32_t AnimatedCamFlag_StartImmediate = 0x1;
inline constexpr uint32_t AnimatedCamFlag_StopImmediate = 0x2;

// An animated mesh that carries a remote camera for the local player: the
// player looks through it while the mesh plays forward or backward and
// leaves it when the mesh waits.
class AAnimatedCam : public AAnimatedMesh
{
    MG_DECLARE_CLASS(AAnimatedCam, AAnimatedMesh, u"AnimatedCam")

public:
    AAnimatedCam() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;
    void OnEnterWait() override;
    void OnEnterPlay(bool bForward) override;
    // The mesh's set-up, then its camera spawned and bound to it.
    void AnimatedCamPostNetBeginPlay();

    uint32_t CameraFlags = 0;
    AAnimatedRemoteCam* AnimatedRemoteCam = nullptr;
};

// A pawn starts viewing through the camera: refused for another team or a
// camera in use; else it glides in from the pawn's eye (or attaches at once).
bool StartAnimatedRemoteCamView(APawn* Viewer, AAnimatedRemoteCam* Camera, bool bImmediate);
// The view ends for the controller (only with a viewer): at once, or gliding out.
void StopAnimatedRemoteCamView(AAnimatedRemoteCam* Camera, APlayerController* Controller, bool bImmediate);
// A rotation change per component, wrapped to -32768..32767.
FRotator WrappedRotationDelta(const FRotator& From, const FRotator& To);

const FNativeFunctionRow* GetAnimatedMeshNativeRows(int32_t& Count);
