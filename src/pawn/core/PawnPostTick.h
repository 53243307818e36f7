#pragma once
// The pawn's post-tick: what must see the frame's final movement. The mix
// of the movement animations, the eye height (eased across steps and held
// under a low ceiling), a medical kit's healing, the jam effects and timer,
// the flash-bang timers, and a mercenary's hands on his weapon.

#include <cstdint>

class APawn;

void PostTick(APawn* Pawn, float DeltaTime);
void UpdateEyeHeight(APawn* Pawn, float DeltaTime);
void UpdateWeaponGrip(APawn* Pawn);

// Starts the flash-bang timers (seconds dazzled, then recovering); without
// times, for the pawn's own dazzle and recovery durations.
void StartFlashBangTimers(APawn* Pawn, float DazzleSeconds, float RecoverSeconds);
void StartFlashBangTimers(APawn* Pawn);
// Sets how long the pawn's next dazzle and its recovery last.
void SetFlashBangDurations(APawn* Pawn, float DazzleSeconds, float RecoverSeconds);
// Sets the length of a full jam (state 2) on the server.
void SetJamDuration(APawn* Pawn, float Seconds);
