#pragma once
// The pawn's post-tick: what must see the frame's final movement. The mix
// of the movement animations, the eye height (eased across steps and held
// under a low ceiling), a medical kit's healing, the jam effects and timer,
// the flash-bang timers, and a mercenary's hands on his weapon.

#include <cstdint>

class APawn;

void PostTick(APawn* Pawn, float DeltaTime);
void UpdateEyeHeight(APawn* Pawn, float DeltaTime);
// Whether the pawn's post-tick ends with its controller's view adjustment:
// its eye-height update runs (asked for by the pawn, or its controller is a
// connection's player) and reaches its controller. A player whose own pawn
// does not has its view eased by its own tick.
bool PostTickAdjustsControllerView(const APawn* Pawn);
void UpdateWeaponGrip(APawn* Pawn);

// Starts the flash-bang timers (seconds dazzled, then recovering); without
// times, for the pawn's own dazzle and recovery durations.
void StartFlashBangTimers(APawn* Pawn, float DazzleSeconds, float RecoverSeconds);
void StartFlashBangTimers(APawn* Pawn);
// Sets how long the pawn's next dazzle and its recovery last.
void SetFlashBangDurations(APawn* Pawn, float DazzleSeconds, float RecoverSeconds);
// Sets the length of a full jam (state 2) on the server.
void SetJamDuration(APawn* Pawn, float Seconds);
