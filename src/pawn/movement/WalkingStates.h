#pragma once
// The walking states' starts and end (ordinary walking, walking while
// hacking, hyper-crouched), the turn-in-place weights the walking mixes
// share, the hyper-crouched mix, and the variant picker of the goggle
// lights.

#include <cstdint>

class APawn;
class FAnimChannel;
class FAnimChannels;

void PawnWalkingBeginState(APawn* Pawn);
void PawnWalkingEndState(APawn* Pawn);
void PawnWalkHackingBeginState(APawn* Pawn);
void PawnIsHyperCrouchedBeginState(APawn* Pawn);

// The four turn weights (small and large turn, each way) for the view yaw
// against the body's yaw, applied to sub-channels 1 to 4 of the base node;
// one side blends in only once the other has blended out.
struct FTurnWeights
{
    float W[4] = {};
};
FTurnWeights MixTurnInPlace(APawn* Pawn, float DeltaTime);

// The crawl's speed blend and play rate on the hyper-crouch node.
void PawnIsHyperCrouchedMix(APawn* Pawn, float DeltaTime);

// A variant number 0 to 3 that differs from Previous (mode 1 sometimes adds
// 3), from the process-wide variant generator.
int32_t PickAnimVariant(int32_t Mode, int32_t Previous);
// Seeds the variant generator from the engine's generator (tests reset it).
void ResetAnimVariantGenerator();

// The authored rate of the sequence a channel plays (the first sequence of a
// group), 0 for none: the mixes compare the natural speeds of sequences.
float AuthoredRate(const FAnimChannel* Channel);
// 16-bit angle difference To - From in -32767..32768.
int32_t WrappedYawDelta(int32_t From, int32_t To);
// Whether the pawn moves crouched; the weight of one slot of a node (0 when
// the node or the slot is missing).
bool IsPawnCrouched(const APawn* Pawn);
float SlotWeight(const FAnimChannels* Node, int32_t Index);
