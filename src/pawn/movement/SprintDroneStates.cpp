/*
 * Sets up two pawn states on entry and drives the sprint's channel weights and play rate. The
 * begin functions write flags and the state code, while the mix moves each weight by a share of
 * the frame's time, so its fades need repeated calls to finish. Leaving the drone state fades foot
 * placement out only for a pawn without a controller.
 */
#include "pawn/movement/SprintDroneStates.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"

#include <cmath>

namespace
{
// A full weight change takes 0.15 s.
constexpr float WeightRate = 6.6666665f;
constexpr int32_t UpperChannel = 4;
constexpr int32_t SprintChannel = 7;
// A sprint channel never stops: standing still it plays slowly.
constexpr float StillRate = 0.1f;
constexpr float AimBlendTime = 0.1f;
constexpr uint32_t PawnFlag_DroneKeepsAim = 0x20;
} // namespace

void PawnSprintBeginState(APawn* Pawn)
{
    SetLookControlFlags(Pawn, IK_FootAndAim, false);
    Pawn->TargetElementId = -1;
    Pawn->PawnState = PawnStates::Sprint;
}

void PawnSprintMix(APawn* Pawn, float DeltaTime)
{
    // A frame of 0.03 s moves a weight by 0.2, so a full fade takes five such frames.
    const float Step = DeltaTime * WeightRate;
    FAnimChannels* Root = PawnChannels(Pawn);
    if (Root && Root->Channels.Num() > UpperChannel)
        FAnimChannels::StepChannelWeight(Root, UpperChannel, 0.0f, Step);
    if (FAnimChannels* Layer = Pawn->LayerAnimNodes[0])
        FAnimChannels::ClearPlayBits(Layer, 0);
    BlendChannelRange(Pawn, 2, 4, Step);
    if (!Root || Root->Channels.Num() <= SprintChannel)
        return;
    FAnimChannels::StepChannelWeight(Root, SprintChannel, 1.0f, Step);
    FAnimChannel* Sprint = Root->GetChannel(SprintChannel);
    if (!Sprint)
        return;
    const FVector& V = Pawn->msPhysics.Velocity;
    const float Horizontal = std::sqrt(V.X * V.X + V.Y * V.Y);
    // A natural speed of 0 would divide by zero: the sprint then plays slowly.
    float Rate = Pawn->SprintSpeed > 0.0f ? Horizontal / Pawn->SprintSpeed : 0.0f;
    // The negated test also catches a NaN rate. A speed of 300 over a natural 400 plays at 0.75.
    if (!(Rate > 0.0f))
        Rate = StillRate;
    Sprint->SetRate(Rate);
}

void MercDroneBeginState(APawn* Pawn)
{
    // An autonomous proxy as remote role means that a client on another machine drives this
    // controller, so its pawn does not count as local here.
    const bool bLocalMerc = Pawn->Controller && !Pawn->bIsSpy &&
                            Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
    if (bLocalMerc || (Pawn->PawnFlags & PawnFlag_DroneKeepsAim))
        SetLookControlFlags(Pawn, IK_FootAndAim, false);
    else
    {
        Pawn->IKType |= IK_FootAndAim;
        SetFootPlacementBlend(Pawn, true, AimBlendTime);
    }
    SetLookControlFlags(Pawn, IK_LookAnim, false);
    SetLookControlFlags(Pawn, IK_HeadLook | IK_ViewLook, false);
    Pawn->TargetElementId = -1;
    Pawn->WeaponGripMode = 0;
    Pawn->PawnState = PawnStates::MercDrone;
}

void MercDroneEndState(APawn* Pawn)
{
    if (!Pawn->Controller)
        SetFootPlacementBlend(Pawn, false, AimBlendTime);
    Pawn->WeaponGripMode = 0;
}
