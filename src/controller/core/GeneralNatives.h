#pragma once
// The controller's natives that belong to no state: the level's controller
// list, the sight test, noise, falling, recoil, the client requests that
// store a value on the pawn and the checked window-break request.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;

void AddController(AController* Controller);
void RemoveController(AController* Controller);
// The sight test from the view point (the pawn's eyes) to Other.
bool LineOfSightTo(AController* Controller, AActor* Other, bool bFlag = false);
// Whether the level's line check from From to To hits nothing, or hits
// Other first.
bool TraceClear(AController* Controller, const FVector& From, const FVector& To, AActor* Other);
// The noise Maker made: the instigating pawn's two memories, then HearNoise
// to the controllers that hear it.
void PropagateNoise(AActor* Maker, float Loudness);
// Falling from a walking state: action 20 and the side's air state.
void ControllerMyFalling(AController* Controller);
// One shot's recoil on the view pitch.
void AddFireRecoil(AController* Controller);
// Breaking a window a client names: only a window within reach of the
// client's pawn breaks (a client could name any window of the level).
inline constexpr float BreakWindowReach = 400.0f;
bool TellServerToBreakWindow(AController* Controller, AActor* Window, const FVector& Motion);
// A sprinting pawn ran into Other: a damage-free push to Other's controller.
void TellServerForSprintBump(AController* Controller, APawn* Other);
bool CanQuickUseGadget(AController* Controller);
void ServerSetVisionMode(AController* Controller, uint8_t Mode);
