#pragma once
// Begin play and the state reset: a pawn rebuilds its whole movement and
// animation state from its replicated state number (when it begins play,
// when a client first receives it, when it becomes relevant again, when the
// AI resets it). Also the channel fades the reset and the actions use, and
// the two continuations that hand a pawn back to walking after a sequence.

#include <cstdint>

class APawn;

void PawnPostBeginPlay(APawn* Pawn);
void PawnPostNetBeginPlay(APawn* Pawn);
void ResetActionState(APawn* Pawn);

// Zeroes weight, target weight and blend time of sub-channels 1 to 4 of the base node.
void ClearBaseLayers(APawn* Pawn);
// Channels 1 to 7 out: at once (BlendTime 0, their play bits cleared) or
// over BlendTime; channels 15 to 17 get target weight 0 over 0.15 s.
void FadeActionChannels(APawn* Pawn, float BlendTime);
// Every existing channel in [First, End) moves its weight toward 0 by at
// most Step and holds it there.
void BlendChannelRange(APawn* Pawn, int32_t First, int32_t End, float Step);

// The script state natives of an interaction.
void InInteractionBeginState(APawn* Pawn);
void InInteractionEndState(APawn* Pawn);

// After a sequence: run on, or resume walking (crouched when there is no
// room to stand).
void RunAfterSequence(APawn* Pawn);
void ResumeWalkingAfterSequence(APawn* Pawn);
// The hyper-crouched channels: the lying posture, its base sequence and the
// crawl node on channel 4.
void SetupHyperCrouchChannels(APawn* Pawn);

// The seconds within which values received for a pawn that just became
// relevant are used.
inline constexpr float StateRestoreWindow = 4.0f;
