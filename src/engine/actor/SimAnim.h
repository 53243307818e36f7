#pragma once
// The simulated animation a server replicates to the clients' copies of an
// actor (msNetwork.SimAnim): a client plays it on channel 0 of the actor's
// skeletal instance when it arrives changed.

#include <cstdint>

class AActor;
struct FSimAnim;

// The rate byte's zero and its step: 124 stands for rate 0, each step above
// it adds a 31st, so 155 plays at rate 1.
inline constexpr uint8_t SimAnimRateZero = 124;
inline constexpr float SimAnimRateStep = 1.0f / 31.0f;

// Plays the actor's SimAnim on channel 0 of its mesh instance (made when
// missing): looping when its looping byte is set, blended in over 4 seconds
// divided by the tween byte (at once for a tween of 0).
void PlaySimAnim(AActor* Actor);
// Whether two simulated animations differ in what a client plays (the
// sequence, the rate byte or the looping byte).
bool SimAnimChanged(const FSimAnim& Before, const FSimAnim& After);
