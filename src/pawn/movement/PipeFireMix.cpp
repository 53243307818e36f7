#include "pawn/movement/PipeFireMix.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/PipeVMix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int32_t AimChannel = 4;
constexpr int32_t AimNode = 2;   // of the auxiliary nodes
constexpr int32_t PitchNode = 4; // the aim node's third sub-channel
constexpr int32_t HeldFlags = PLAY_Immediate | PLAY_Loop; // 9
// The aim fades in over a fifth of a second.
constexpr float AimFadeRate = 5.0f;
// The hacking aim follows the device with this smoothing (50 dt / (50 dt + 15)).
constexpr float HackAimSmoothing = 15.0f;

// The pose-specific parts of the two fire mixes.
struct FFirePose
{
    FName Draw;             // the weapon drawn: the camera changes and the aim waits for it
    FName Idle;             // holding still
    FName Stops[4];         // base-channel sequences during which nothing is mixed
    const FName* Grid;      // nine aiming sequences
    uint8_t CameraMode;
    int32_t YawFrom;        // the aim is measured from the facing turned by this
};

// The angle's low 16 bits read as a signed value from -32767 to 32768.
int32_t Wrap(int64_t Angle)
{
    int32_t W = int32_t(Angle & 0xFFFF);
    return W > 32768 ? W - 65536 : W;
}

FAnimChannels* Node(APawn* Pawn, int32_t Index)
{
    if (!Pawn->AuxAnimNodes[Index])
        MakeMoveAnimNodes(Pawn);
    return Pawn->AuxAnimNodes[Index];
}

// Plays Sequence held on a node's sub-channel (by default unless it plays
// there already); an unnamed sequence leaves the sub-channel as it is.
void Hold(APawn* Pawn, FAnimChannels* Group, int32_t Sub, FName Sequence, bool bAgain = false)
{
    if (Group && !Sequence.IsNone() && (bAgain || Group->ChannelAnimName(Sub) != Sequence))
        Group->PlayOnChannel(Sub, Sequence, HeldFlags, 0.0f, Pawn->AnimRates.PipeAnimRate, 0.0f, FName());
}

// A weight above one carries an extra unit: it moves one unit toward 0, a
// plain weight becomes 0; the blend stops.
void StripWeight(FAnimChannel* C, bool bClearTarget)
{
    if (!C)
        return;
    C->Weight = std::fabs(C->Weight) <= 1.0f ? 0.0f : C->Weight - std::copysign(1.0f, C->Weight);
    if (bClearTarget && C->Weight == 0.0f)
        C->TargetWeight = 0.0f;
    C->BlendTimeLeft = 0.0f;
}

void MixFirePose(APawn* Pawn, float DeltaTime, const FFirePose& Pose)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root)
        return;
    const FName C0 = Root->ChannelAnimName(0);
    for (const FName& Stop : Pose.Stops)
        if (!C0.IsNone() && C0 == Stop)
            return;
    if (Pawn->WeaponLoaded != 2 && Pawn->WeaponLoaded != 5)
        return;
    if (C0 != Pose.Draw && Pawn->msPhysics.Velocity.IsNullVector() && !Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 1; // the mix never clears it
        PlayPawnSequence(Pawn, 0, Pose.Idle, HeldFlags, 0.0f, Pawn->AnimRates.PipeAnimRate * Pawn->SlowMotion);
        MarkChannelActive(Root->GetChannel(0));
    }
    int32_t Pitch = 0, Yaw = 0;
    if (Pawn->Controller)
    {
        Pitch = Pawn->Controller->msPosition.Rotation.Pitch;
        Yaw = Pawn->Controller->msPosition.Rotation.Yaw;
    }
    else
    {
        Pitch = Wrap(Pawn->NetViewPitch);
        Yaw = Pawn->ReplicatedViewYaw;
    }
    if (Pawn->bIsHackingOnPipe && Pawn->HackedActor)
    {
        const FRotator R = (AActor::GetBoundsCenter(Pawn->HackedActor) - Pawn->msPosition.Location).ToRotator();
        Pitch = R.Pitch;
        const float K = 50.0f * DeltaTime;
        const float Turn = float(Wrap(int64_t(R.Yaw) - Pawn->AimSmoothedYaw)) * K / (K + HackAimSmoothing);
        Yaw = Pawn->AimSmoothedYaw + int32_t(Turn);
    }
    Pawn->AimSmoothedYaw = Yaw;
    if (C0 == Pose.Draw && !C0.IsNone())
    {
        const float Drawn = Root->GetChannel(0) ? Root->ChannelPosition(0) : 0.0f;
        if (Drawn >= 0.6f)
            SetPawnCameraMode(Pawn, Pose.CameraMode, false);
        if (Drawn < 0.5f)
            return; // the aim comes in halfway through the drawing
    }
    const float Y = std::clamp(
        float(Wrap(int64_t(Yaw) - Pawn->msPosition.Rotation.Yaw - Pose.YawFrom)) / 32768.0f, -1.0f, 1.0f);
    const float X = std::clamp(float(Wrap(Pitch)) / 16384.0f, -1.0f, 1.0f);
    const int32_t Column = Y < 0.0f ? 0 : 2;
    const int32_t Row = X < 0.0f ? 1 : 0;
    FAnimChannels* Aim = Node(Pawn, AimNode);
    FAnimChannels* PitchAim = Node(Pawn, PitchNode);
    Hold(Pawn, Aim, 1, Pose.Grid[6 + Column]);
    Hold(Pawn, PitchAim, 0, Pose.Grid[3 * Row + 1]);
    Hold(Pawn, PitchAim, 1, Pose.Grid[3 * Row + Column]);
    if (Aim)
    {
        FAnimChannels::StepChannelWeight(Aim, 1, std::fabs(Y), 1.0f);
        FAnimChannels::StepChannelWeight(Aim, 2, std::fabs(X), 1.0f);
    }
    if (PitchAim)
        FAnimChannels::StepChannelWeight(PitchAim, 1, std::fabs(Y), 1.0f);
    FAnimChannels::StepChannelWeight(Root, AimChannel, 1.0f, AimFadeRate * DeltaTime);
}

void SetupPipeChannels(APawn* Pawn, const FName* Grid)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    FAnimChannels* Aim = Node(Pawn, AimNode);
    FAnimChannels* PitchAim = Node(Pawn, PitchNode);
    if (!Root || !Aim || !PitchAim)
        return;
    Root->InstallChannel(AimChannel, Aim, PLAY_Immediate, 0.0f);
    StripWeight(Root->GetChannel(AimChannel), false);
    MarkChannelActive(Aim);
    Hold(Pawn, Aim, 0, Grid[7], true);
    Hold(Pawn, Aim, 1, Grid[6], true);
    Aim->InstallChannel(2, PitchAim, PLAY_Immediate, 0.0f);
    StripWeight(Aim->GetChannel(1), true);
    StripWeight(Aim->GetChannel(2), false);
    Hold(Pawn, PitchAim, 0, Grid[1], true);
    Hold(Pawn, PitchAim, 1, Grid[0], true);
}
} // namespace

void PawnOnPipeHFireMix(APawn* Pawn, float DeltaTime)
{
    const FFirePose Pose{Pawn->Action78Anim,
                         Pawn->AnimPipeHFireIdle,
                         {Pawn->AnimPipeHToPipeH4P, Pawn->AnimPipeH4PToPipeH, FName(), FName()},
                         Pawn->PipeHFireAimAnims,
                         7,
                         0};
    MixFirePose(Pawn, DeltaTime, Pose);
}

void PawnOnPipeH4PFireMix(APawn* Pawn, float DeltaTime)
{
    const FFirePose Pose{Pawn->AnimPipeH4PToFire,
                         Pawn->AnimPipeH4PFireIdle,
                         {Pawn->Action78Anim, Pawn->AnimPipeHToPipeH4P, Pawn->AnimPipeH4PToPipeH,
                          Pawn->AnimPipeH4PFireToPipeH4P},
                         Pawn->PipeH4PFireAimAnims,
                         6,
                         32768};
    MixFirePose(Pawn, DeltaTime, Pose);
}

void SetupPipeChannelsA(APawn* Pawn)
{
    SetupPipeChannels(Pawn, Pawn->PipeH4PFireAimAnims);
}

void SetupPipeChannelsB(APawn* Pawn)
{
    SetupPipeChannels(Pawn, Pawn->PipeHFireAimAnims);
}
