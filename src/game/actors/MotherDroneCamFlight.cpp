// The mother drone camera's flight: from the drone to its viewpoint at the
// start of a match, and back to the player when the match starts.

#include "game/actors/MotherDrone.h"

#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
float LevelTime(AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

APlayerController* LocalPlayer(AActor* Actor)
{
    ALevelInfo* Info = Actor ? Actor->Level : nullptr;
    AActor* Local = Info ? (Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController())
                         : nullptr;
    auto* Player = Cast<APlayerController>(Local);
    return Player && !Player->IsBeingDeleted() ? Player : nullptr;
}

// The match tells the cameras to go: the start signal of the game's
// replication info, or a game mode without a briefing (0).
bool StartSignalled(APlayerController* Local)
{
    UObject** Replication = ScriptMembers::ObjectMember(Local, u"GameReplicationInfo");
    UObject* Info = Replication ? *Replication : nullptr;
    // Without replication info the answer is simply "not yet"; the tick asks again while
    // MDCF_WaitingForStart is set.
    if (!Info)
        return false;
    if (ScriptMembers::BoolMember(Info, u"bTimeToStartMDTransition"))
        return true;
    const uint8_t* Mode = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, u"GameMode");
    // An info object without a GameMode member gives a null pointer and does not count as mode 0.
    return Mode && *Mode == 0;
}

// Where the player's own view is: its pawn's eyes, looking the controller's way.
void PlayerView(APlayerController* Controller, FVector& Location, FRotator& Rotation)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    // The location comes from the pawn, or from the controller when it has no pawn, while the
    // rotation below is the controller's in both cases.
    Location = Pawn ? Pawn->msPosition.Location : (Controller ? Controller->msPosition.Location : FVector());
    Rotation = Controller ? Controller->msPosition.Rotation : FRotator();
}

// Eased from the start to the target by the share of the flight done; true
// once the flight is over (the camera then stands at the target).
bool Fly(AMotherDroneCam* Camera)
{
    const float Duration = Camera->fMoveDuration;
    // A duration of zero or less gives 2, which is past the end: the camera jumps to the target at
    // once and nothing is divided by zero.
    const float T = Duration > 0.0f ? (LevelTime(Camera) - Camera->fMoveStartTime) / Duration : 2.0f;
    if (T > 1.0f)
    {
        // The exact target is copied at the end, which removes the rounding left by the eased
        // steps.
        Camera->msPosition.Location = Camera->TargetLocation;
        Camera->msPosition.Rotation = Camera->TargetRotation;
        return true;
    }
    // A half cosine wave, slow at both ends: T = 0.25 gives E of about 0.146, T = 0.5 gives 0.5
    // and T = 0.75 gives about 0.854.
    const float E = 1.0f - (std::cos(std::numbers::pi_v<float> * T) + 1.0f) * 0.5f;
    Camera->msPosition.Location = Camera->StartLocation + (Camera->TargetLocation - Camera->StartLocation) * E;
    const FRotator& Start = Camera->StartRotation;
    const FRotator& Delta = Camera->RotationDelta;
    // Built from the start plus a share of RotationDelta, not by blending towards TargetRotation,
    // so the camera turns the shorter way. The raw angle may pass 65535 on the way: from yaw 60000
    // with a delta of 10000, halfway is 65000 and the end is 70000, the same direction as 4464.
    Camera->msPosition.Rotation = FRotator(Start.Pitch + int32_t(float(Delta.Pitch) * E),
                                           Start.Yaw + int32_t(float(Delta.Yaw) * E),
                                           Start.Roll + int32_t(float(Delta.Roll) * E));
    return false;
}

void Arrive(AMotherDroneCam* Camera)
{
    // The tick has no step for MDC_AtView, so the camera stands still here; the flag set next is
    // what makes the tick look for the start signal.
    Camera->eCamPhase = MDC_AtView;
    Camera->CamFlags |= MDCF_WaitingForStart;
    APlayerController* Local = LocalPlayer(Camera);
    if (Local && Local->Pawn && Local->msNetwork.RemoteRole != ROLE_AutonomousProxy)
        SendChangeActionEvent(Local->Pawn, MotherDroneAction_AtView, true);
}

void Return(AMotherDroneCam* Camera)
{
    APlayerController* Controller = Camera->m_ViewingController;
    if (Controller && Controller->Pawn)
    {
        // The target follows the player while the camera comes back.
        PlayerView(Controller, Camera->TargetLocation, Camera->TargetRotation);
        // Squared lengths are compared, so no square root is needed; the test means closer than 18
        // units. It runs before Fly, so it uses the position left by the previous move.
        if ((Camera->msPosition.Location - Camera->TargetLocation).SizeSquared() < 18.0f * 18.0f)
            Camera->CamFlags |= MDCF_NearPlayer;
    }
    // Location eases towards the moving target, but rotation follows the delta fixed when the
    // return began; the player's current rotation is taken over in the last step.
    if (!Fly(Camera))
        return;
    if (Controller)
    {
        FScriptEventCall(Controller, FName(u"ClientStopRemoteCamView"))
            .Add(FScriptEventValue(static_cast<UObject*>(Camera)))
            .Call();
        // The viewer is released only if it is still this controller's replication info, so
        // another player's view is not ended by mistake.
        if (Camera->Viewer && Camera->Viewer == Controller->PlayerReplicationInfo)
            EndMotherDroneCamView(Camera);
    }
    // Stops the flight even when the controller is gone; otherwise each later tick would run the
    // return again.
    Camera->eCamPhase = MDC_Inactive;
}

float DeltaOf(void* Params)
{
    float Delta = 0.0f;
    // Params is untyped memory, so the float is copied out bytewise; null parameters count as a
    // delta of 0.
    if (Params)
        std::memcpy(&Delta, Params, sizeof(Delta));
    return Delta;
}

void execCamTick(UObject* Object, void* Params, void*, uint32_t*)
{
    TickMotherDroneCam(static_cast<AMotherDroneCam*>(Object), DeltaOf(Params));
}

void execCamTimer(UObject* Object, void*, void*, uint32_t*)
{
    auto* Camera = static_cast<AMotherDroneCam*>(Object);
    // The timer is the one TickMotherDroneCam starts at the start signal, so the flight back
    // begins only after that delay.
    BeginMotherDroneCamReturn(Camera, LocalPlayer(Camera));
}
} // namespace

FRotator ShorterRotationDelta(const FRotator& From, const FRotator& To)
{
    // Keeps the low 16 bits and reads them as signed, since 65536 units are a full turn. From
    // 60000 to 4464 the difference is -55536, which becomes 10000; a difference of 40000 becomes
    // -25536.
    const auto Shorter = [](int32_t Delta) { return int32_t(int16_t(uint16_t(uint32_t(Delta) & 0xFFFFu))); };
    return FRotator(Shorter(To.Pitch - From.Pitch), Shorter(To.Yaw - From.Yaw), Shorter(To.Roll - From.Roll));
}

void BeginMotherDroneCamMove(AMotherDroneCam* Camera)
{
    // Time, position and rotation are captured together because Fly computes every step from them,
    // not from the previous step.
    Camera->fMoveStartTime = LevelTime(Camera);
    Camera->StartLocation = Camera->msPosition.Location;
    Camera->StartRotation = Camera->msPosition.Rotation;
    Camera->TargetLocation = Camera->ViewLocation;
    Camera->TargetRotation = Camera->ViewRotation;
    Camera->eCamPhase = MDC_FlyingToView;
    if (Camera->Viewer)
        Camera->RotationDelta = ShorterRotationDelta(Camera->StartRotation, Camera->TargetRotation);
}

void BeginMotherDroneCamReturn(AMotherDroneCam* Camera, APlayerController* Controller)
{
    if (!Camera)
        return;
    Camera->StartLocation = Camera->msPosition.Location;
    Camera->StartRotation = Camera->msPosition.Rotation;
    PlayerView(Controller, Camera->TargetLocation, Camera->TargetRotation);
    // Without a viewer the phase and start time stay as they were and no flight starts, though the
    // pawn below still gets its return action.
    if (Camera->Viewer)
    {
        Camera->fMoveStartTime = LevelTime(Camera);
        Camera->RotationDelta = ShorterRotationDelta(Camera->StartRotation, Camera->TargetRotation);
        Camera->eCamPhase = MDC_FlyingBack;
    }
    if (Controller && Controller->Pawn)
        SendChangeActionEvent(Controller->Pawn, MotherDroneAction_Return, true);
}

void EndMotherDroneCamView(AMotherDroneCam* Camera)
{
    if (Camera)
        Camera->Viewer = nullptr;
}

void TickMotherDroneCam(AMotherDroneCam* Camera, float DeltaSeconds)
{
    if (!Camera || Camera->IsBeingDeleted())
        return;
    // Checked apart from the phase switch, because the flag is what says that a start signal is
    // still awaited.
    if (Camera->CamFlags & MDCF_WaitingForStart)
    {
        APlayerController* Local = LocalPlayer(Camera);
        if (Local && StartSignalled(Local))
        {
            AActor::StartTimer(Camera, false, Camera->fStartDelay);
            // Cleared as soon as the timer is started; otherwise every tick with the signal still
            // on would start it again and the delay would not run out as intended.
            Camera->CamFlags &= ~MDCF_WaitingForStart;
        }
    }
    switch (Camera->eCamPhase)
    {
    case MDC_Waiting:
        Camera->fWaitLeft -= DeltaSeconds;
        // With a wait of 2 seconds and ticks of 0.5, the fourth tick reaches 0 and starts the
        // move. The first flight step comes with the next tick, as this one has already taken the
        // waiting case.
        if (Camera->fWaitLeft <= 0.0f)
            BeginMotherDroneCamMove(Camera);
        break;
    case MDC_FlyingToView:
        if (Fly(Camera))
            Arrive(Camera);
        break;
    case MDC_FlyingBack: Return(Camera); break;
    default: break;
    }
}

namespace
{
const FNativeFunctionRow CamRows[] = {
    {3372, &execCamTimer, u"AMotherDroneCam", u"execTimer"},
    {3373, &execCamTick, u"AMotherDroneCam", u"execTick"},
};
} // namespace

const FNativeFunctionRow* GetMotherDroneCamNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(CamRows) / sizeof(CamRows[0]));
    return CamRows;
}
