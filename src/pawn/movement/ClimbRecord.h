#pragma once
// What the climbing modes keep between steps beyond the pawn and controller
// records: the ledge transition the pawn is carried to, the controller's
// climb requests and hang-pose mark, the grab variants of the ledge
// animations, the shimmy cycle's last position and the ledge offset of the
// transitions onto bars and pipes. One record per pawn, made on first use;
// the pawn's tear-down forgets it.

#include "core/Names.h"

#include <cstdint>

class APawn;

// Bits of FClimbRecord::MoveInputFlags.
inline constexpr uint32_t ClimbInput_Up = 0x100000;
inline constexpr uint32_t ClimbInput_Down = 0x200000;

// TransferKind values.
inline constexpr uint8_t LedgeTransfer_None = 0;
inline constexpr uint8_t LedgeTransfer_Bar = 17;
inline constexpr uint8_t LedgeTransfer_PipeRouteA = 18;
inline constexpr uint8_t LedgeTransfer_PipeRouteB = 19;
inline constexpr uint8_t LedgeTransfer_PipeDirect = 20;

struct FClimbRecord
{
    // Controller side: the chosen ledge transition, the climb requests the
    // input fills, set once the hang pose is reached.
    uint8_t TransferKind = LedgeTransfer_None;
    uint32_t MoveInputFlags = 0;
    uint8_t bHangPoseReached = 0;
    // Pawn side.
    FName LedgeGrabHangAnim, LedgeGrabShimmyAnimA, LedgeGrabShimmyAnimB;
    float ShimmyAnimPosition = 0.0f;
    uint8_t bReadyForHoistClimb = 0;
    // Ladder: the rung the pawn climbs to (-1 none), the slide down and its
    // slowing, the height below which a slide heads for the bottom, and the
    // direction of the last climbing motion.
    int32_t LadderTargetRung = -1;
    uint8_t bSpeedDown = 0;
    uint8_t bSpeedDownDeceleration = 0;
    int32_t LadderSlideLimit = 0;
    uint8_t bLadderGoingUp = 0;
    uint8_t bLadderGoingDown = 0;
    // The ladder's climbing cycles (grab set, loop set) and the grab set's
    // idles by hand side (the loop idles are the pawn's).
    FName LadderGrabClimbAnim, LadderClimbAnim;
    FName LadderGrabIdleAnims[2];
    // Level tuning: how far from the ladder line a climber holds on.
    float LadderHangDistance = 0.0f;
    // Level tuning: along-ledge offset of the approach onto bars and pipes.
    float LedgePipeOffset = 0.0f;
};

FClimbRecord& ClimbRecordOf(const APawn* Pawn);
void ForgetClimbRecord(const APawn* Pawn);
// Drops every record (tests).
void ResetClimbRecords();
