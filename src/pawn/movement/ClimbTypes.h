#pragma once
// Values shared by the climbing modes: the controller's climb requests and
// the transitions a hanging or fence-climbing spy is carried to.

#include <cstdint>

// Bits of AController::MoveInputFlags.
inline constexpr uint32_t ClimbInput_Up = 0x100000;
inline constexpr uint32_t ClimbInput_Down = 0x200000;

// AController::TransferKind values.
inline constexpr uint8_t LedgeTransfer_None = 0;
inline constexpr uint8_t LedgeTransfer_Bar = 17;
inline constexpr uint8_t LedgeTransfer_PipeRouteA = 18;
inline constexpr uint8_t LedgeTransfer_PipeRouteB = 19;
inline constexpr uint8_t LedgeTransfer_PipeDirect = 20;
inline constexpr uint8_t FenceTransfer_HalfTurn = 22;
inline constexpr uint8_t FenceTransfer_ToLedge = 23;
