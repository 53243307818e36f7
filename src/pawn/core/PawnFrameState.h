#pragma once
// Per-pawn values of the post-tick, the simulated smoothing and the look and
// goggle animation that only the pawn work reads: kept in a side record per
// pawn (a fresh one for a pawn seen for the first time or for a new pawn at
// a freed address), so that the shared pawn record stays as the engine and
// the net code know it.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class APawn;

struct FPawnFrameState
{
    // Simulated smoothing: the level time of the last error examination,
    // the walking ramp, and the error left by the last smoothing step (a
    // different value means a new position arrived meanwhile).
    float LastSmoothingTime = 0.0f;
    float SmoothingRamp = 0.0f;
    FVector SmoothingErrorLeft;
    // The view pitch shown for the copy, turned toward NetViewPitch.
    int32_t ReplicatedViewPitch = 0;

    // Jam and flash-bang timers.
    float JAMTimeLeft = 0.0f;
    float JAMDuration = 0.0f;
    uint8_t LastJAMStateServer = 0;
    uint8_t LastJAMStateLocal = 0;
    float FlashBangDazzleTime = 0.0f;
    float FlashBangRecoverTime = 0.0f;
    // How long a dazzle and the recovery after it last (the flash-bang's
    // start fills the two times from them).
    float FlashBangDazzleDuration = 4.0f;
    float FlashBangRecoverDuration = 2.0f;

    // The hands are held on the weapon by the grip controllers.
    bool bHandsOnWeapon = false;

    // Goggle lights: the seven blink sequences (A0..A6), the state last
    // started (255: none) and the random wait between sequences.
    FName GoggleAnims[7];
    uint8_t GoggleState = 255;
    float GoggleNextTime = 0.0f;
    float GoggleWaitSum = 0.0f;
    int32_t GoggleCycleCount = 0;
    float GoggleWaitMin = 0.0f;
    float GoggleWaitMax = 0.5f;

    // Look and aim: the normalised view rotation of this frame and the aim
    // pose sequences (standing three, then crouching three).
    FRotator LookRotation;
    FName AimUpAnims[6];
    FName AimDownAnims[6];
};

// The pawn's side record (never null for a pawn).
FPawnFrameState& PawnFrameStateOf(const APawn* Pawn);
// Forgets the pawn's side record (the pawn is torn down).
void ForgetPawnFrameState(const APawn* Pawn);
// Forgets every side record (tests; a level's end).
void ResetPawnFrameStates();
