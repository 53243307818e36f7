#include "pawn/movement/StateMixes.h"

#include "engine/actor/ControllerRecords.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptEvents.h"
#include "pawn/movement/CordStates.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeFireMix.h"
#include "pawn/movement/PipeHMix.h"
#include "pawn/movement/PipeVMix.h"
#include "pawn/movement/SprintDroneStates.h"
#include "pawn/movement/WalkingMix.h"
#include "pawn/movement/WalkingStates.h"
#include "pawn/movement/ZipLineStates.h"

namespace
{
struct FStateMix
{
    uint8_t State;
    FPawnMixFunc Mix;
};

// A pawn without script states still needs the mixes for more than looks:
// the vertical pipe's and the fence's cycle marks tell the controller where a
// climb may stop, the ladder's mix keeps the hand side and the stopped bit
// its climbing reads, and the zip line's mix spawns the sparks of the ride.
//
// The rappel is left out: both rappel script states store the same code and
// only the one without a mate mixes, so the code alone cannot choose.
constexpr FStateMix NativeMixes[] = {
    {PawnStates::Walking, &PawnWalkingMix},
    {PawnStates::WalkHacking, &PawnWalkHackingMix},
    {PawnStates::HyperCrouched, &PawnIsHyperCrouchedMix},
    {PawnStates::Grabbing, &GrabbingPawnMix},
    {PawnStates::HangingOnLedge, &PawnHangingOnLedgeMix},
    {PawnStates::OnLadder, &PawnOnLadderMix},
    {PawnStates::OnFence, &PawnOnFenceMix},
    {PawnStates::OnPipeV, &PawnOnPipeVMix},
    {PawnStates::OnPipeH, &PawnOnPipeHMix},
    {PawnStates::OnPipeH4P, &PawnOnPipeH4PMix},
    {PawnStates::OnPipeHFire, &PawnOnPipeHFireMix},
    {PawnStates::OnPipeH4PFire, &PawnOnPipeH4PFireMix},
    {PawnStates::OnZipLine, &PawnOnZipLineMix},
    {PawnStates::OnCord, &PawnOnCordMix},
    {PawnStates::Sprint, &PawnSprintMix},
};
} // namespace

FPawnMixFunc NativeMixFor(uint8_t PawnState)
{
    for (const FStateMix& Row : NativeMixes)
        if (Row.State == PawnState)
            return Row.Mix;
    return nullptr;
}

void MixMovementAnimations(APawn* Pawn, float DeltaTime)
{
    if (Pawn->StateFrame && Pawn->StateFrame->CurrentState)
    {
        FScriptEventCall Call(Pawn, FName(u"MixMovementAnimations"));
        if (Call.IsFound())
        {
            Call.Add(FScriptEventValue(DeltaTime)).Call();
            return;
        }
    }
    if (const FPawnMixFunc Mix = NativeMixFor(Pawn->PawnState))
        Mix(Pawn, DeltaTime);
}
