#pragma once
// Values shared by the pipe modes: the transfers a spy on a pipe is carried
// to (AController::TransferKind) and the side bit of AController::TransferFlags.

#include <cstdint>

// From a vertical pipe: onto a horizontal pipe (below it, from above on
// either side, straight down onto it), onto a ledge (over its top, round a
// side, by the two animated routes) and onto a zip line.
inline constexpr uint8_t PipeVTransfer_LedgeTop = 1;
inline constexpr uint8_t PipeVTransfer_LedgeSideHigh = 2;
inline constexpr uint8_t PipeVTransfer_LedgeSide = 3;
inline constexpr uint8_t PipeVTransfer_LedgeRouteB = 4;
inline constexpr uint8_t PipeVTransfer_LedgeRouteA = 5;
inline constexpr uint8_t PipeVTransfer_PipeHBelow = 7;
inline constexpr uint8_t PipeVTransfer_PipeHAboveLeft = 8;
inline constexpr uint8_t PipeVTransfer_PipeHAboveRight = 9;
inline constexpr uint8_t PipeVTransfer_PipeHDown = 10;
inline constexpr uint8_t PipeVTransfer_ZipLine = 11;

// From a horizontal pipe.
inline constexpr uint8_t PipeHTransfer_PipeV = 12;
inline constexpr uint8_t PipeHTransfer_Ortho = 13;
inline constexpr uint8_t PipeHTransfer_Crossing = 14;
inline constexpr uint8_t PipeHTransfer_ZipLine = 15;
inline constexpr uint8_t PipeHTransfer_ZipLineCrossing = 16;

// AController::TransferFlags: the transfer goes to the left side.
inline constexpr uint32_t TransferFlag_Left = 0x2;

// APawn::TraversalFlags on a vertical pipe: sliding down it, braking.
inline constexpr uint32_t TraversalFlag_SlidingPipe = 0x4;
inline constexpr uint32_t TraversalFlag_BrakingPipe = 0x8;
