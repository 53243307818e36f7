#pragma once
// The AI's locomotion: every frame the state natives turn the published
// order into what a player's input would be (the move input, the view
// pitch and yaw, the sprint request) and let the controller's own state
// code move the pawn ("PawnMove"), so a mercenary walks exactly as a
// player's pawn does.

#include <cstdint>

class AAIController;
class UNavMesh;

// Controller request bits the locomotion drives (AController::ActionRequests).
namespace AIRequest
{
inline constexpr uint32_t DirUp = 1u << 18;      // at a ladder's portal
inline constexpr uint32_t DirForward = 1u << 20; // up the ladder
inline constexpr uint32_t DirBack = 1u << 21;    // down the ladder
inline constexpr uint32_t Grab = 1u << 24;
inline constexpr uint32_t GrabDown = 1u << 25;
inline constexpr uint32_t Sprint = 1u << 27;
inline constexpr uint32_t RotativeAttack = 1u << 28;
inline constexpr uint32_t GrabDownLatch = 1u << 29; // also makes the look follow the order's direction
} // namespace AIRequest

// Navigation-mesh triangle flags the locomotion reads.
namespace NavTriFlag
{
inline constexpr int32_t Crouch = 0x1;   // ground crossed crouched
inline constexpr int32_t WallEdge = 0x2; // a drop beside a crouch zone
inline constexpr int32_t Ladder = 0x4;
inline constexpr int32_t JumpUp = 0x40; // raised ground to jump onto
inline constexpr int32_t NoSideStep = 0x100;
inline constexpr int32_t StuckExcluded = 0x766; // never a stuck detour's goal
} // namespace NavTriFlag

// One frame of locomotion: Move lets the pawn walk, Turn lets it turn its
// body and head. Nothing while halted or while the game is not being played.
void TickAILocomotion(AAIController& Controller, float DeltaTime, bool Move, bool Turn);

// The middle of the edge by which the path leaves (or enters) a ladder, and
// whether the way through it leads upwards; zero when there is none.
void UpdatePortalPoint(AAIController& Controller);
// Back onto the order's corridor from the pawn's triangle, and the points
// smoothed again from where the pawn stands.
void RejoinPath(AAIController& Controller);

// Crouches in a crouch zone and stands up out of it.
void UpdateCrouchZone(AAIController& Controller);
// Faces and jumps onto raised ground the path climbs.
void UpdateJumpEdge(AAIController& Controller);
// Faces the drop at the end of a crouch zone and asks to grab down.
void UpdateWallEdge(AAIController& Controller);

// The navigation mesh the controller's knowledge walks on (null: none).
UNavMesh* ControllerNavMesh(const AAIController& Controller);
