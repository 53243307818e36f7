#pragma once
// The walking mixes: from the pawn's velocity and turning, the movement
// tree's walk/run blend, play rates matched to the ground speed, reversed
// playback backwards, turn-in-place layers, the stride on steps, the hacking
// and binocular poses and the mercenary's lean from the obstacles around it.

class APawn;

// Tuning shared by every pawn (the values are their defaults).
struct FWalkMixTuning
{
    float HackPoseWeightStill = 0.9f;         // crouched
    float HackPoseWeightMoving = 0.4f;        // crouched
    float HackPoseWeightStillStanding = 0.8f;
    float HackPoseWeightMovingStanding = 0.4f;
    float MinWalkRate = 0.7f;
};
extern FWalkMixTuning GWalkMixTuning;

void PawnWalkingMix(APawn* Pawn, float DeltaTime);
void PawnWalkHackingMix(APawn* Pawn, float DeltaTime);

// The mercenary's lean targets from the hit times of its six sweeps (forward,
// back, then the four diagonals) and its two small turn weights.
void LeanTargets(const float HitTimes[6], float W1, float W2, float& OutForward, float& OutSide);
