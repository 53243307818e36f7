#pragma once
// The animation mixing of a spy on a vertical pipe: the climbing cycle at a
// speed tied to the vertical speed, the turning layer while it moves round
// the pipe, the idle of the hand that is up, and the hand side and cycle
// marks the climbing actions and the controller read.

#include <cstdint>

class APawn;
class FAnimChannel;
class FAnimChannels;

void PawnOnPipeVMix(APawn* Pawn, float DeltaTime);

// The rate scale of a channel (of its incoming sub-channel for a blend
// channel); 0 when the channel is missing or of another kind.
float ChannelRateScale(const FAnimChannels* Channels, int32_t Channel);

// Marks a channel active and not blending (nothing without one).
void MarkChannelActive(FAnimChannel* Channel);
