#pragma once
// The grab, knock-out and sticky-shock exchanges: the server's grab test and
// its answer, the grabbing spy's kill of the held pawn, the knock-out that
// releases both links and waits for the wake-up, and the sticky shock's
// effect on the shocked pawn.

#include <cstdint>

class AActor;
class AController;
class APawn;
struct FNativeFunctionRow;
struct FVector;
struct FStateBodyRow;

namespace GrabKnockOut
{
// Whether Grabber's pawn can grab Target from where it stands: both alive,
// the target grabbable and past its grab cooldown, within Range across and
// 30 up or down (as if both stood), approached from behind (the target's yaw
// plus the controller's offset within YawTolerance of the approach, the
// grabber facing it within FacingTolerance), nothing of the world between.
bool CanGrab(APawn* Target, AController* Grabber, float Range, int32_t YawTolerance, int32_t FacingTolerance);
// The server's side of a grab (the test with half again the controller's
// limits); the answer goes to the asking controller.
void AskPermissionToGrab(AController* C, APawn* Target);
// The asking spy's handling of the server's answers while it walks to the
// mercenary: the grant (the spot, its base and the mercenary held) and the
// refusal of a grab walk (back to walking, holding nobody).
void OkToGrabMercAtPos(AController* C, APawn* Target, const FVector& Pos, AActor* Base);
void CantGrab(AController* C);
// The grab's kill of the held pawn (its timer or the player's request).
void KillGrabbed(AController* C);
// The knock-out for Seconds (at least 1): the links are let go.
void GetKO(AController* C, float Seconds);
// The sticky shock reaches the controller.
void StickyShocked(AController* C, int32_t Damage);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace GrabKnockOut
