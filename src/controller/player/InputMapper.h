#pragma once
// The input mapper: once per tick of a local player controller it turns the
// device state the input system left in the controller (axes, key and
// button bytes, mouse motion) into a look vector, a move direction with a
// magnitude and the two request sets every state reads (ActionRequests,
// InputStateFlags), by the pawn's physics mode and the controller's side.
// The view turn (UpdateViewRotation) is called by the states' player ticks.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AController;
class APlayerController;

// ActionRequests bits.
namespace Request
{
inline constexpr uint32_t Use = 1u << 0;
inline constexpr uint32_t PipeUseLatch = 1u << 1;
inline constexpr uint32_t Gesture = 1u << 2;
inline constexpr uint32_t Secondary = 1u << 3;
inline constexpr uint32_t Tertiary = 1u << 4;
inline constexpr uint32_t Crouch = 1u << 5;
inline constexpr uint32_t CrouchHeld = 1u << 6;
inline constexpr uint32_t Jump = 1u << 7;
inline constexpr uint32_t Roll = 1u << 9;
inline constexpr uint32_t Interact = 1u << 10;
inline constexpr uint32_t ToggleView = (1u << 11) | (1u << 12);
inline constexpr uint32_t UseLatch = 1u << 13;
inline constexpr uint32_t RollJumpQueued = 1u << 15;
inline constexpr uint32_t Left = 1u << 16;
inline constexpr uint32_t Right = 1u << 17;
inline constexpr uint32_t Forward = 1u << 18;
inline constexpr uint32_t Back = 1u << 19;
inline constexpr uint32_t Up = 1u << 20;
inline constexpr uint32_t Down = 1u << 21;
inline constexpr uint32_t ModeCrouchHeld = 1u << 22;
inline constexpr uint32_t ModeJumpHeld = 1u << 23;
inline constexpr uint32_t Grab = 1u << 24;
inline constexpr uint32_t GrabDown = 1u << 25;
inline constexpr uint32_t HalfTurn = 1u << 26;
inline constexpr uint32_t Sprint = 1u << 27;
inline constexpr uint32_t RotativeAttack = 1u << 28;
inline constexpr uint32_t GrabDownLatch = 1u << 29;
// What carries over from one mapper run to the next.
inline constexpr uint32_t Carried = (1u << 1) | (1u << 6) | (1u << 8) | (0x1Fu << 11) | (1u << 26) | (3u << 30);
// What survives a tick without a pawn or with the game ended.
inline constexpr uint32_t KeptIdle = (1u << 0) | (1u << 1) | (1u << 6) | (1u << 8) | (1u << 14) | (1u << 27) | (3u << 30);
} // namespace Request

// PlayerControllerFlags bits of the mapper.
namespace PCFlag
{
inline constexpr uint32_t StickReversed = 1u << 0;
inline constexpr uint32_t WalkingReady = 1u << 2;
inline constexpr uint32_t GestureAllowed = 1u << 6;
inline constexpr uint32_t ViewKeepsPawnPitch = 1u << 8;
inline constexpr uint32_t MouseLook = 1u << 16;
inline constexpr uint32_t KeyboardMove = 1u << 17;
inline constexpr uint32_t RemoteCamWantsInput = 1u << 24;
} // namespace PCFlag

// The process-wide memories of the mapper (button edges, stick calibration,
// the running spy's crouch time, the last fast moment); Reset for tests.
void ResetInputMemory();

// The mapper and the native's steps after it.
void UpdatePlayerInput(APlayerController* Player, float DeltaTime);

// The six direction answers of a stick against the pawn's facing.
struct FMoveDirections
{
    bool Forward = false, Back = false, Right = false, Left = false, Up = false, Down = false;
};
FMoveDirections ClassifyMoveDirection(AController* Controller, float Forward, float Strafe, float Magnitude,
                                      float T1, float T2, float T3, const FRotator& PawnRotation);

// The rotation the player looks along (the camera's yaw with the controller's pitch and roll).
FRotator GetViewRotation(AController* Controller);

// Turns the camera by the look input within the pitch and yaw limits (0:
// the camera mode's limit; no limit when both are 0); returns the yaw.
int32_t UpdateViewRotation(APlayerController* Player, float DeltaTime, int32_t PitchMin, int32_t PitchMax,
                           int32_t YawMin = 0, int32_t YawMax = 0);

// Clears the requests, bytes and move values (the menus have focus).
void ClearPlayerInput(APlayerController* Player);
