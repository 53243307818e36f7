/*
 * Records which rope state a pawn has entered and sets up what goes with it: the start time of a
 * fall and the look control of a ride. The end of a landing clears the drop flag and sets the
 * weapon value.
 */
#include "pawn/movement/RopeStates.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnEffects.h"

namespace
{
constexpr uint8_t WeaponInHand = 3;
constexpr uint32_t RideLookFlags = 4;
constexpr float LookBlendTime = 0.1f;
} // namespace

void PawnHookFallBeginState(APawn* Pawn)
{
    Pawn->FallStartTime = Pawn->LevelTimeSeconds();
    Pawn->PawnState = PawnStates::HookFall;
}

void PawnHookLandBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::HookLand;
}

void PawnHookLandEndState(APawn* Pawn)
{
    Pawn->PawnFlags &= ~PawnFlag_StraightDrop;
    Pawn->WeaponLoaded = WeaponInHand;
}

void PawnOnZipLineBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::OnZipLine;
    ReplaceLookControlFlags(Pawn, RideLookFlags, LookBlendTime);
}
