/*
 * Switches a pawn into and out of its pipe states. Each begin function passes its camera mode,
 * state code and look flags to one shared helper; the two firing ones pass -1 so that the current
 * camera stays. Both firing end functions finish in a shared fade, which skips a channel set that
 * is absent.
 */
#include "pawn/movement/PipeStates.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"

namespace
{
constexpr float LookBlendTime = 0.1f;
constexpr float FireFadeTime = 0.2f;
constexpr uint8_t PipeHCameraMode = 4;
constexpr uint8_t PipeH4PCameraMode = 5;
constexpr uint8_t PipeVCameraMode = 10;
constexpr uint32_t HangLookFlags = 4;
constexpr uint32_t FireLookFlags = 16;
// Set while the pawn aims: leaving the hang for the firing hang drops it.
constexpr uint32_t PawnFlag_PipeAimHeld = 0x1000000;
constexpr uint32_t AnimFlag_FireLayersOut = 0x2;
constexpr uint32_t FootFlag_KeepWeaponChannel = 0x2;
constexpr int32_t FireChannel = 4;
constexpr int32_t FireLayerNode = 2;

// A negative CameraMode leaves the camera alone, which is why the parameter is signed and wider
// than the uint8_t it is cast to.
void EnterPipeState(APawn* Pawn, int32_t CameraMode, uint8_t State, uint32_t LookFlags)
{
    if (CameraMode >= 0)
        SetPawnCameraMode(Pawn, uint8_t(CameraMode), false);
    Pawn->PawnState = State;
    ReplaceLookControlFlags(Pawn, LookFlags, LookBlendTime);
}

// The firing layers: the weapon hand's bone control, channel 4 of the mesh
// and the two firing sub-channels of the aim blend node; the hand camera comes
// back when the weapon was held.
void FadeFireLayers(APawn* Pawn)
{
    if (Pawn->WeaponLoaded == 2)
    {
        // Dropping 2 to 1 makes the camera switch happen once: a second fade finds 1 and skips it.
        Pawn->WeaponLoaded = 1;
        SetPawnCameraMode(Pawn, PipeHCameraMode, false);
    }
    ReleaseLookBone(Pawn, FName(u"R_Hand"));
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        FAnimChannels::SetChannelBlend(FireChannel, Channels, FireFadeTime, 0.0f, true);
    if (FAnimChannels* Node = Pawn->AuxAnimNodes[FireLayerNode])
        for (int32_t Index : {1, 2})
            FAnimChannels::SetChannelBlend(Index, Node, FireFadeTime, 0.0f, true);
}
} // namespace

void PawnOnPipeHBeginState(APawn* Pawn)
{
    EnterPipeState(Pawn, PipeHCameraMode, PawnStates::OnPipeH, HangLookFlags);
}

void PawnOnPipeH4PBeginState(APawn* Pawn)
{
    EnterPipeState(Pawn, PipeH4PCameraMode, PawnStates::OnPipeH4P, 0);
}

void PawnOnPipeVBeginState(APawn* Pawn)
{
    EnterPipeState(Pawn, PipeVCameraMode, PawnStates::OnPipeV, HangLookFlags);
}

void PawnOnPipeHFireBeginState(APawn* Pawn)
{
    Pawn->PawnFlags &= ~PawnFlag_PipeAimHeld;
    EnterPipeState(Pawn, -1, PawnStates::OnPipeHFire, FireLookFlags);
}

void PawnOnPipeH4PFireBeginState(APawn* Pawn)
{
    EnterPipeState(Pawn, -1, PawnStates::OnPipeH4PFire, FireLookFlags);
}

void PawnOnPipeHFireEndState(APawn* Pawn)
{
    FadeFireLayers(Pawn);
}

void PawnOnPipeH4PFireEndState(APawn* Pawn)
{
    // The foot flag can keep the first hand's channel playing; the second hand's channel fades
    // either way.
    if (!(Pawn->FootFlags & FootFlag_KeepWeaponChannel))
        BlendMeshChannel(Pawn, Pawn->HandControllers[0], false, FireFadeTime);
    BlendMeshChannel(Pawn, Pawn->HandControllers[1], false, FireFadeTime);
    // Raised on this exit only; PawnOnPipeHFireEndState goes straight to the shared fade.
    Pawn->AnimFlags |= AnimFlag_FireLayersOut;
    FadeFireLayers(Pawn);
}
