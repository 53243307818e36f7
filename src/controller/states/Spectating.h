#pragma once
// Spectating after death: the respawn at a new start spot once the side's
// wait has passed, the view cycling through team mates, the kill cam that
// rebuilds the moment of death on the victim's machine, and the respawn's
// own step (OnRespawn) and the kill-cam highlighting.

#include "core/math/Vector.h"

#include <cstdint>

class AController;
class APawn;
class APlayerController;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace Spectating
{
// ViewFlags bits.
inline constexpr uint32_t ViewFlag_KillCamShowing = 1u << 0;
inline constexpr uint32_t ViewFlag_KillCamHighlight = 1u << 1;
// PlayerControllerFlags bit of the kill cam: a player killed by an opponent
// watches it (the game sets it as the player joins).
inline constexpr uint32_t PCF_KillCamEnabled = 1u << 26;
// PlayerControllerFlags bit of a fresh respawn.
inline constexpr uint32_t PCF_FreshRespawn = 1u << 27;

// The authority's respawn step: true when the pawn came back.
bool TryRespawn(AController* C);
// The respawn's own step of the controller (inventory reset; the player's view).
void OnRespawn(AController* C);
// Places the pawn at Location less a unit, upright at Rotation's yaw, and
// makes that its network target.
void TeleportPawnTo(AController* C, APawn* Pawn, const FVector& Location, const FRotator& Rotation);
// The next (or previous) team mate's pawn to watch; the controller's own
// view target stays when it is not a pawn or there is none.
void AskServerForOtherViewTarget(APlayerController* P, bool bNext);
// The player's request to leave the kill cam, on the authority.
void QuitKillCam(APlayerController* P);
void SetKillCamHighlight(APlayerController* P, bool bOn);
void ClearVisionHighlights(APlayerController* P);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace Spectating
