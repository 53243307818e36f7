#pragma once
// Before a pawn starts a traversal action the game asks whether the space the
// action moves it through is free. Each probe answers a small number that
// selects the action's variant (which way, over a drop or onto ground), or 0
// when the action cannot be done. The probes are chains of cylinder sweeps
// (CylinderSweeps.h) through the collision world of the level info's level,
// with the pawn left out of them.
//
// Distances come from the level info's traversal tuning and from the root motion
// of the action's animation (forward distance and rise), which the caller
// reads from the pawn's animation set.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class ALevelInfo;
class APawn;
class FName;

// The root motion of an action's animation: Forward is its Y, Rise its Z.
struct FRootMotion
{
    float Forward = 0.0f;
    float Rise = 0.0f;
};

// Crossing a low obstacle (crouched cylinder): rise by the catch animation's
// rise, then along rotation 1 or 2. 2 / 4: the far side drops away (over and
// down, along rotation 1 / 2); 1 / 3: onto the top (along rotation 1 / 2),
// also up a walkable slope; 0: no way over.
int32_t ProbeObstacleCross(const FVector& Start, ALevelInfo& Info, const FRotator& Rotation1, const FRotator& Rotation2,
                           APawn& Pawn, const FRootMotion& Onto, const FRootMotion& Over);

// A breakable window: its class or one derived from it.
bool IsBreakableWindow(const AActor* Actor);

// A dive forward through an opening (crouched cylinder): 2 when the landing
// beyond has no ground within 10 units, 1 when it has, 0 when the way is
// blocked; 4 and 3 when the way led through breakable windows.
int32_t ProbeWindowDive(const FVector& Start, const FVector& Direction, ALevelInfo& Info, APawn& Pawn);

// A shifted move along Direction that must end over a drop (crouched
// cylinder, after rising by the obstacle rise height): 1 straight ahead by
// the animation's forward distance; with SideTry, 3 / 4 when the pawn first
// slips left / right of an obstacle; 0 when no pass ends over a drop. The
// drop must be free for 245 units with DeepDrop, else for the obstacle rise
// height (a side pass: the standing height, the hang drop and 96).
// With OutWindow1 (and no DeepDrop) a way blocked by breakable windows is
// tried through them: the straight answer becomes 2 and the window passed
// goes to OutWindow1, a second one to OutWindow2 when it is given.
int32_t ProbeAnimatedMove(const FVector& Direction, ALevelInfo& Info, const FVector& Start, APawn& Pawn,
                          AActor** OutWindow1, AActor** OutWindow2, bool bDeepDrop, bool bSideTry, float Forward);

// Whether the pawn's capsule can move from Start to Target through the
// collision world (1) or is blocked (0); a spy's cylinders for a spy, a
// mercenary's otherwise. bStartCrouched: Start is the centre of a crouched
// cylinder. bCrouched: the crouched capsule moves (the pawn's crouched
// state); from a standing start the pawn must first fit standing at Target.
int32_t ProbeTraversalAhead(bool bStartCrouched, ALevelInfo& Info, const FVector& Start, bool bCrouched,
                            const FVector& Target, APawn& Pawn);

// A walking spy's sideways grab of a ledge beside its path: a ledge in
// front at hand height, walkable to, whose far side drops past a sideways
// slip (the animated move's variants 3 / 4) onto a second ledge 96 below
// with room to hang there. 1 with the grab point, the yaw to face (away
// from the ledge), the action (23 for variant 3, 24 for 4) and the second
// ledge's index; 0, outputs as they were except the grab point and the
// pawn's BreakWindows, otherwise.
int32_t ProbeLedgeGrabFromWalk(ALevelInfo& Info, FVector& OutGrabPoint, int32_t& OutYaw, int32_t& OutAction,
                               int32_t& OutLedgeIndex, APawn& Pawn);

// The controllers' reach test: whether the pawn's standing cylinder walks
// along the floor from From to To (the floor walk with step retry limit 50)
// and ends within 40 units of From's height.
bool CanWalkBetween(APawn& Pawn, ALevelInfo& Info, const FVector& From, const FVector& To);

// The root motion of one of the pawn's sequences: its last root key less its
// first (x sideways, y forward, z up); zero without a mesh, the sequence or keys.
FVector PawnRootMotion(APawn& Pawn, const FName& Sequence);

// The probes with the distances of the pawn's own sequences: the obstacle
// cross from fall catches 0 (onto) and 2 (over), the animated move from
// shift move 0, the step from fall catches 5 (standing) and 3 (crouched),
// the lift from co-op move 6 (posture 10) or 4 (posture 9), the climb from
// the first action sequence.
int32_t ProbeObstacleCross(const FVector& Start, ALevelInfo& Info, const FRotator& Rotation1,
                           const FRotator& Rotation2, APawn& Pawn);
int32_t ProbeAnimatedMove(const FVector& Direction, ALevelInfo& Info, const FVector& Start, APawn& Pawn,
                          AActor** OutWindow1, AActor** OutWindow2, bool bDeepDrop, bool bSideTry);
int32_t ProbeStepDirections(APawn& Pawn, ALevelInfo& Info, const FVector& Start, const FRotator& Rotation1,
                            const FRotator& Rotation2, bool bSpyCrouch);
int32_t ProbeTraversalWithAnim(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B,
                               const FVector& Direction, const FVector& Point, int32_t Posture);
int32_t ProbeAnimRootPath(const FVector& Direction, ALevelInfo& Info, const FVector& A, const FVector& B,
                          const FVector& Point, APawn& Pawn);

// A step aside from a hang: 1 / 3 standing along rotation 1 / 2 by
// StandDistance, else 2 / 4 crouched (from the start lowered to a crouch) by
// CrouchDistance, else 0. Side: the trace kind (1 a spy).
int32_t ProbeStepDirections(APawn& Pawn, ALevelInfo& Info, const FVector& Start, const FRotator& Rotation1,
                            const FRotator& Rotation2, bool bSpyCrouch, float StandDistance, float CrouchDistance);

// Room beside a ledge's end for a standing spy: out along Direction1 by the
// end margin, then along Direction2 as far. 1 when both are free.
int32_t ProbeLedgeSideRoom(const FVector& Start, const FVector& Direction1, ALevelInfo& Info,
                           const FVector& Direction2, APawn& Pawn);

// A co-operative lift over a ledge from A to B (a mercenary's crouched
// cylinder): the lifted pawn rises in front of the ledge nearest Point, moves
// over it by the animation's forward distance and rises or sinks by its rise
// less the crouch. 2 when the space a hanging spy takes below the ledge is
// free, 1 when it is not, 0 when the lift is blocked. Posture 10 lifts from
// the merc's radius + 36 in front, posture 9 from its radius + 12; any other
// posture has no animation and lifts in place.
int32_t ProbeTraversalWithAnim(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B,
                               const FVector& Direction, const FVector& Point, int32_t Posture,
                               const FRootMotion& Motion);

// Climbing from a hang on the ledge from A to B (Direction points from the
// ledge to the pawn; a spy's crouched cylinder): rise by the climb
// animation's root motion T (x sideways, y forward, z up), then onto the top.
// 2 onto the top, 6 onto it up a walkable slope, 3 when the spy can also
// stand up beyond the ledge; without a way onto the top, 4 / 5 up to a
// second ledge about 96 above that leaves room beside the hang (4 when the
// room lies on the side the frame's Y points to); 0 when none.
int32_t ProbeAnimRootPath(const FVector& Direction, ALevelInfo& Info, const FVector& A, const FVector& B,
                          const FVector& Point, APawn& Pawn, const FVector& T);

// Whether a spy's standing cylinder fits at a hang position: true when the
// sweep from A to B is blocked, or, when it is clear, when a sweep from A
// raised by the level's spy clearance height + 10 - twice the standing half
// height back down to A is clear as well.
bool CheckSpyClearance(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B);
