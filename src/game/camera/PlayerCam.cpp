/*
 * Runs the player camera from mode switch to applied view. SwitchMode picks the mode, the bone
 * settings and the flags that say how to start it; UpdateCameraAngles then takes the desired view,
 * blends a running transition, adds the pitch correction and hands the result to ApplyView, which
 * stores it on both the camera and its controller. CamFlags links these steps, and the order in
 * which its bits are set and cleared within a frame matters. LastLocation must keep the previous
 * view until ApplyView, because the blend and the radial effect measure movement from it. The rest
 * holds the debug camera, the script entry points and the hook for pawn code.
 */
#include "game/camera/PlayerCam.h"

#include "core/String.h"
#include "core/math/Color.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "game/camera/CameraMath.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "pawn/actions/MoveAnimSets.h"
#include "object/objects/StreamForms.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(APlayerCam)
MG_IMPLEMENT_CLASS(AMGXPlayerCam)

using namespace CameraMath;

namespace
{
// The viewport whose screen effects the camera drives: the engine's current
// one, else the client's first.
UViewport* EffectViewport()
{
    UClient* Client = GEngine ? GEngine->Client : nullptr;
    if (!Client)
        return nullptr;
    return Client->CurrentViewport ? Client->CurrentViewport : Client->GetFirstViewport();
}

bool InSet(uint8_t Mode, std::initializer_list<uint8_t> Modes)
{
    return std::find(Modes.begin(), Modes.end(), Mode) != Modes.end();
}

void execPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<APlayerCam*>(Object)->PostBeginPlay();
}

void execSetDebugCamMode(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    static_cast<APlayerCam*>(Object)->SetDebugCamMode(P.Get<int32_t>());
}

void execSGetCamModeStringFromEnum(UObject*, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    ReturnNativeValue(Result, FString(CameraModeName(P.Get<uint8_t>())));
}

void DrawLine(UObject* Canvas, float Y, const FString& Text)
{
    if (FSceneServices* Scene = GEngineServices.Scene)
        Scene->CanvasDrawText(Canvas, 4.0f, Y, FColor(128, 128, 128, 255), 1, Text.CharsOrEmpty());
}

void execDisplayDebug(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Parameters are taken one after another, so these reads must stay in the script function's
    // parameter order. YL and Y are the caller's own variables: Y moves down by YL per line and
    // ends below the last one, ready for the next block of text.
    FNativeParams P(Params, Bits);
    UObject* Canvas = P.Get<UObject*>();
    float* YL = P.Out<float>();
    float* Y = P.Out<float>();
    auto* Camera = static_cast<APlayerCam*>(Object);
    DrawLine(Canvas, *Y, FString(u"CAMERA"));
    *Y += *YL;
    DrawLine(Canvas, *Y,
             FString::FromFormat(u"     Mode :%s CoefRadial=%.2f", CameraModeName(Camera->CamMode),
                                 double(Camera->CoefRadial)));
    if (Camera->CamFlags & CamFlag::Transition)
    {
        *Y += *YL;
        DrawLine(Canvas, *Y,
                 FString::FromFormat(u"     IN TRANSITION, left Time :%.2f",
                                     double(Camera->TransitionStart + Camera->TransitionDuration -
                                            Camera->LevelTime())));
    }
    *Y += *YL;
}

const FNativeFunctionRow Rows[] = {
    {1036, &execSGetCamModeStringFromEnum, u"APlayerCam", u"execSGetCamModeStringFromEnum"},
    {2256, &execSetDebugCamMode, u"APlayerCam", u"execSetDebugCamMode"},
    {2310, &execPostBeginPlay, u"APlayerCam", u"execPostBeginPlay"},
    {3178, &execDisplayDebug, u"APlayerCam", u"execDisplayDebug"},
};
} // namespace

const FNativeFunctionRow* GetPlayerCamNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

APlayerCam* PlayerCameraOf(const APlayerController* Controller)
{
    return Controller ? Cast<APlayerCam>(Controller->PlayerCamera) : nullptr;
}

// The references are visited only by archives that neither load nor save, so they are reported to
// reference walks but not written to a stream here. A new object pointer belongs both here and in
// ClearDestroyedNativeReferences.
void APlayerCam::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, OwnerController);
        ObjStream::TypedRef(Ar, ViewPawn);
        for (ECamParam& Set : CamParams)
            ObjStream::TypedRef(Ar, Set.Target);
    }
}

int32_t APlayerCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(OwnerController, Cleared);
    ClearIfDestroyed(ViewPawn, Cleared);
    for (ECamParam& Set : CamParams)
        ClearIfDestroyed(Set.Target, Cleared);
    return Cleared;
}

float APlayerCam::LevelTime() const
{
    return Level ? Level->TimeSeconds : 0.0f;
}

// The lower bound also covers a missing level. The orbit update and StepRadial divide by this
// value, so it must never be zero.
float APlayerCam::FrameTime() const
{
    // The engine never hands a frame shorter than this.
    return std::max(Level ? Level->TickDelta : 0.0f, 0.0005f);
}

void APlayerCam::PostBeginPlay()
{
    ResetCameraParameterFlags();
    for (int32_t Mode = 0; Mode < CameraModeCount; ++Mode)
        LoadCameraParameters(CamParams, Mode);
    // Snap makes the first orbit update start at its target instead of gliding there from unset
    // positions.
    CamFlags |= CamFlag::Snap;
    CurrentDistance = 200.0f;
    StartDistance = 200.0f;
    if (!OwnerController)
        OwnerController = Cast<APlayerController>(Owner);
}

// Records just the duration and start; BlendTransition does the moving. The override bit is
// cleared, so a caller that wants the override values must set it after this call.
void APlayerCam::StartTransition(float Duration)
{
    TransitionDuration = Duration;
    TransitionStart = LevelTime();
    CamFlags &= ~CamFlag::TransitionOverride;
    CamFlags |= CamFlag::Transition;
}

void APlayerCam::SwitchMode(uint8_t NewMode)
{
    // Asking for the current mode changes nothing, so repeated calls do not restart a running
    // transition.
    if (NewMode == CamMode)
        return;
    const uint8_t C = CamMode;
    // PivotBlocked turns into Snap at the end of the next update, so the orbit smoothing starts
    // afresh in the frame after that rather than gliding away from the cut.
    if (C == CamMode::NoMoveTargetPawnCut)
        CamFlags |= CamFlag::PivotBlocked;
    CamFlags &= ~CamFlag::HighEscapeLock;
    // The full form of a change: Reset restarts the orbit smoothing while the blend hides the
    // jump. Filling the yaw timer brings the drift's weight down to zero, so the view does not
    // start turning by itself.
    const auto Transition = [&](float Duration, bool bTimer)
    {
        PitchCorrection = 0;
        CamFlags |= CamFlag::Reset;
        StartTransition(Duration);
        if (bTimer)
            YawFollowTimer = YawFollowTime;
    };
    // Each case lists the old modes from which no blend is wanted. For example, 9 to 5 blends over
    // half a second, while 13 to 5 just changes the mode.
    switch (NewMode)
    {
    case 2:
    case 3:
        if (!InSet(C, {2, 3}))
            Transition(InSet(C, {0, 1}) ? 0.3f : 0.5f, true);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        if (!InSet(C, {0, 4, 8, 10, 13}))
            Transition(0.5f, false);
        break;
    case 8:
        if (!InSet(C, {0, 4, 10, 13, 22}))
            Transition(0.5f, false);
        break;
    case 9:
    case 11:
        if (C != 0)
            Transition(0.5f, false);
        break;
    case 10:
        if (!InSet(C, {0, 1, 4, 8, 13}))
            Transition(0.5f, false);
        break;
    case 12:
    case 17: Transition(0.5f, false); break;
    case 13:
        if (C == 16)
            Transition(0.5f, false);
        break;
    case 14:
    case 15:
    case 18:
    case 19: break;
    default:
        if (NewMode >= CameraModeCount)
            break;
        if (NewMode == CamMode::HighEscape)
            HighEscapeStartTime = LevelTime();
        if (InSet(C, {2, 3}))
        {
            // Coming out of modes 2 and 3 the orbit starts close, at 50 units, and moves out at
            // its normal speed. Snap is used because Reset would overwrite this distance with the
            // full one.
            CurrentDistance = 50.0f;
            CamFlags |= CamFlag::Snap;
        }
        else if (!InSet(C, {0, 1, 4, 5, 6, 7, 8, 9, 10, 13, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27}))
            Transition(0.5f, true);
        break;
    }
    CamMode = NewMode;

    // A camera without a controller is treated as style 1. In other styles only Dead touches the
    // bone camera; the remaining modes keep the setting they find.
    const uint8_t Style = OwnerController ? OwnerController->CameraStyle : 1;
    if (Style == 1)
    {
        if (NewMode == 2 || NewMode == 3)
        {
            bBoneCamera = 1;
            BoneName = FName(u"Camera2");
            BoneOffset = FVector();
            FallbackBoneName = FName(u"Camera_2");
            FallbackBoneOffset = FVector();
        }
        else if (NewMode == 6 || NewMode == 7)
        {
            SetBoneCamera(true, FName(u"Camera2"), FVector());
            // The second bone uses the mode's own offset, so the parameters must have been loaded
            // before this switch.
            SetFallbackBone(FName(u"R_Hand"), CamParams[NewMode].OffsetN);
        }
        else
            SetBoneCamera(false, FName(u"Head"), FVector());
    }
    else if (NewMode == CamMode::Dead)
    {
        bBoneCamera = 0;
        BoneName = FName(u"Head");
        BoneOffset = FVector();
    }
}

void APlayerCam::SetBoneCamera(bool bOn, FName Bone, const FVector& Offset)
{
    bBoneCamera = bOn ? 1 : 0;
    BoneName = Bone;
    BoneOffset = Offset;
}

void APlayerCam::SetFallbackBone(FName Bone, const FVector& Offset)
{
    FallbackBoneName = Bone;
    FallbackBoneOffset = Offset;
}

// Outside the debug modes the caller receives the controller's place, which ApplyView has just
// written when an update ran. When paused or not asked to update, that is simply the view from
// before. Without a controller, Location and Rotation come back as they were passed in.
void APlayerCam::Update(bool bUpdate, FVector& Location, FRotator& Rotation)
{
    const bool bPaused = Level && Level->PauseRequester;
    if (DebugCamMode != 0)
    {
        if (bUpdate && !bPaused)
        {
            UpdateCameraAngles();
            Location = LastLocation;
            Rotation = LastRotation;
        }
        return;
    }
    if (bUpdate && !bPaused)
    {
        UpdateCameraAngles();
        bUpdateRequested = 0;
    }
    if (OwnerController)
    {
        Location = OwnerController->msPosition.Location;
        Rotation = OwnerController->msPosition.Rotation;
    }
    DebugPosition = Location;
}

// Moves the coefficient towards the square of the scaled forward speed by at most 4 per second. At
// 400 units per second and a scale of 1/800 the goal is 0.25, and a 0.02 s frame adds up to 0.08.
// Squaring makes backward movement count as well. A locked viewport keeps its value while
// CoefRadial goes on changing.
void APlayerCam::StepRadial(const FVector& Location, const FRotator& Rotation, float Scale, bool bCheckSuspension)
{
    UViewport* Viewport = EffectViewport();
    if (!Viewport)
        return;
    if (bCheckSuspension && OwnerController &&
        (OwnerController->bSuspendRadialA || OwnerController->bSuspendRadialB))
        return;
    const float Dt = FrameTime();
    const FVector Moved = Location - LastLocation;
    const float Speed = Finite((Forward(Rotation) | Moved) / Dt * Scale);
    const float Step = std::clamp(Speed * Speed - CoefRadial, -4.0f * Dt, 4.0f * Dt);
    CoefRadial += Finite(Step);
    if (!Viewport->bRadialCoefLocked)
        Viewport->RadialCoef = CoefRadial;
}

// Moves from last frame's position by the cube of the elapsed fraction, so the blend starts
// slowly: halfway through, B is 0.125 and the camera covers an eighth of the gap left in that
// frame.
void APlayerCam::BlendTransition(FVector& Location, const FRotator&)
{
    const float A = Finite((LevelTime() - TransitionStart) / TransitionDuration);
    // A zero duration ends at once (an infinite fraction).
    float B = (TransitionDuration > 0.0f) ? A * A * A : 1.0f;
    if (B >= 1.0f)
    {
        CamFlags &= ~CamFlag::Transition;
        B = 1.0f;
    }
    // So early in the blend the step is negligible, and the camera simply holds its place.
    if (B <= 0.0001f)
    {
        Location = LastLocation;
        return;
    }
    // Beyond 1000 units the blend is dropped and the desired position stands, so the camera does
    // not fly across the level.
    if ((Location - LastLocation).SizeSquared() > 1000000.0f)
    {
        CamFlags &= ~CamFlag::Transition;
        return;
    }
    const FVector Desired = Location;
    FVector Blended = LastLocation + (Desired - LastLocation) * B;
    FMoveHit First, Second;
    const bool bFirst = CameraSweep(LastLocation, Blended, First, ViewPawn, 6.0f);
    // Only when the blended point is blocked from both ends is it moved, to where the sweep from
    // the desired side stops. On the last step B is 1, this sweep has no length and returns false,
    // and the camera lands exactly on the desired position.
    const bool bSecond = CameraSweep(Desired, Blended, Second, ViewPawn, 6.0f);
    if (bFirst && bSecond)
        Blended = Desired + (Blended - Desired) * Second.Time;
    Location = Blended;
    // The blended move drives the radial effect at a fixed reference speed.
    StepRadial(Location, LastRotation, 0.02f, true);
}

void APlayerCam::UpdateCameraAngles()
{
    FVector Location = LastLocation;
    FRotator Rotation = LastRotation;
    ComputeDesiredView(Location, Rotation);
    const ECamParam& Params = CurrentParams();
    int32_t MaxPitchNotUsed = Params.MaxPitchNotUsed;
    float SpeedForAddPitch = Params.SpeedForAddPitch;
    if (CamFlags & CamFlag::Transition)
        BlendTransition(Location, Rotation);
    if (CamFlags & CamFlag::TransitionOverride)
    {
        MaxPitchNotUsed = TransitionMaxPitchNotUsed;
        SpeedForAddPitch = TransitionSpeedForAddPitch;
    }
    // A correction starts only below -MaxPitchNotUsed but is then followed until the added pitch
    // is back at zero. With a threshold of 1000, -800 is ignored at first; once -1500 has started
    // it, -800 is followed too. This keeps the view from flickering around the threshold.
    if (AddedPitch != 0 || PitchCorrection < -MaxPitchNotUsed)
        AddedPitch = StepAngle(AddedPitch, PitchCorrection, SpeedForAddPitch * FrameTime());
    if (AddedPitch < 0)
        Rotation.Pitch += AddedPitch;
    // The desired view has already used Snap, so it can be cleared. This must come before the
    // PivotBlocked test at the end, whose new Snap has to survive until the next frame.
    if (CamFlags & CamFlag::Snap)
    {
        CoefRadial = 0.0f;
        CamFlags &= ~CamFlag::Snap;
    }
    const float Limit = Params.LimitRadialSpeed;
    // A limit of zero gives scale 0, which lets the effect fade out. The call must come before
    // ApplyView, which overwrites the LastLocation it measures from.
    StepRadial(Location, Rotation, Limit != 0.0f ? 1.0f / Limit : 0.0f, true);
    ApplyView(Location, Rotation);
    if (CamFlags & CamFlag::PivotBlocked)
    {
        CamFlags &= ~CamFlag::PivotBlocked;
        CamFlags |= CamFlag::Snap;
    }
}

void APlayerCam::ApplyView(const FVector& Location, const FRotator& Rotation)
{
    LastLocation = Location;
    LastRotation = Rotation;
    // The camera actor stands at the view too: the sound listener follows it.
    msPosition.Location = Location;
    msPosition.Rotation = Rotation;
    if (!OwnerController)
        return;
    if (ULevel* Owning = OwnerController->OwningLevel)
    {
        Owning->PlaceActorAt(OwnerController, Location);
        FMoveHit Hit;
        // A sweep with no movement, used to hand the level the new rotation after the controller
        // has been placed.
        Owning->MoveActorSwept(OwnerController, FVector(), Rotation, Hit);
    }
    // The view is read from the controller's place: it goes there even when
    // the level keeps the controller itself in place.
    OwnerController->msPosition.Location = Location;
    OwnerController->msPosition.Rotation = Rotation;
}

namespace
{
// The point of the view pawn the debug camera tracks.
FVector TrackedPoint(const APawn* Pawn, float EyeDrop)
{
    if (!Pawn)
        return FVector();
    return Pawn->msPosition.Location + FVector(0.0f, 0.0f, Pawn->GetCollisionHeight() - EyeDrop);
}
} // namespace

void APlayerCam::SetDebugCamMode(int32_t Mode)
{
    if (Mode < 0 || Mode > 6)
        return;
    // Coming from the normal camera, the debug camera takes over the controller's current view
    // without roll, so it starts where the player was looking. Changing between debug modes keeps
    // the position and rotation already reached.
    if (DebugCamMode == 0 && OwnerController)
    {
        DebugRotation = OwnerController->msPosition.Rotation;
        DebugRotation.Roll = 0;
        if (ULevel* Owning = OwnerController->OwningLevel)
        {
            FMoveHit Hit;
            Owning->MoveActorSwept(OwnerController, FVector(), DebugRotation, Hit);
        }
        OwnerController->msPosition.Rotation = DebugRotation;
        DebugOutLocation = DebugPosition = OwnerController->msPosition.Location;
    }
    // Mode 5 moves by the difference from this stored point, so it is renewed on every accepted
    // call to avoid a jump by an old distance.
    DebugTrackedPoint = TrackedPoint(ViewPawn, EyeDrop);
    DebugCamMode = Mode;
    APawn* Pawn = OwnerController ? OwnerController->Pawn : nullptr;
    if (!Pawn)
        return;
    if (Mode >= 1 && Mode <= 5)
        Pawn->LeaveFirstPersonView();
    else
        Pawn->EnterFirstPersonView();
}

// Mode 1 stays put and looks at the pawn, 3 moves by input and looks at it, 4 takes both movement
// and rotation from input, and 5 travels along with the pawn without turning. The other modes hold
// the last view.
void APlayerCam::UpdateDebugCamera(FVector& Location, FRotator& Rotation)
{
    const FVector Target = TrackedPoint(ViewPawn, EyeDrop);
    const auto LookAt = [&]
    {
        const FVector Direction = (Target - DebugPosition).NormalOrZero();
        // When the camera stands on the target there is no direction to look in, so the old
        // rotation is kept.
        if (!Direction.IsNullVector())
            DebugRotation = FRotator(Direction.ToPitch(), Direction.ToYaw(), 0);
    };
    switch (DebugCamMode)
    {
    case 1: LookAt(); break;
    case 3:
        DebugPosition += DebugMoveInput;
        LookAt();
        break;
    case 4:
        DebugPosition += DebugMoveInput;
        DebugRotation = DebugRotationInput;
        break;
    case 5:
        DebugPosition += Target - DebugTrackedPoint;
        DebugTrackedPoint = Target;
        break;
    default: break;
    }
    DebugOutLocation = DebugPosition;
    // The inputs are used up here, so a movement is applied once even if no new input arrives
    // before the next call.
    DebugMoveInput = FVector();
    DebugRotationInput = FRotator();
    Location = DebugOutLocation;
    Rotation = DebugRotation;
}

void SwitchPlayerCameraMode(AController* Controller, uint8_t Mode, bool bImmediate)
{
    APlayerCam* Camera = PlayerCameraOf(Cast<APlayerController>(Controller));
    if (!Camera)
        return;
    Camera->SwitchMode(Mode);
    // Removing the flag after the switch skips the blend, but a Reset raised by the switch stays,
    // so the orbit still starts directly at its target.
    if (bImmediate)
        Camera->CamFlags &= ~CamFlag::Transition;
}

void InstallPlayerCameraModeSwitch()
{
    GPawnCameraModeSwitch = &SwitchPlayerCameraMode;
}

void RemovePlayerCameraModeSwitch()
{
    // The hook is cleared only while it still points here, so one installed by someone else in the
    // meantime stays in place.
    if (GPawnCameraModeSwitch == &SwitchPlayerCameraMode)
        GPawnCameraModeSwitch = nullptr;
}
