#pragma once
// The vertical pipe's look-ahead for a horizontal pipe or a ledge to change
// to: the bands and height windows that pick the transfer kind, the place
// the pawn will reach and the capsule tests proving room for the transfer's
// animation. The top test also serves the walking grabs.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cmath>

#include <cstdint>

class APawn;

// What the vertical pipe's tick hands to its candidates.
struct FPipeVLook
{
    FVector A, B;         // the vertical pipe's points 1 and 2
    FVector Move;         // the tick's horizontal move
    float Dz = 0.0f;      // the tick's vertical move; a candidate may limit it
    FVector Input;        // the movement input
    bool bTowardTop = false;
    bool bFixedSide = false;

    // Limits the vertical move so the pawn stops at height Z.
    void LimitTo(float Z, float LocationZ)
    {
        const float D = Z - LocationZ;
        if (std::fabs(D) < std::fabs(Dz))
            Dz = D;
    }
};

// A horizontal pipe crossing the vertical one (transfer kinds 7 to 10).
bool TryPipeVToPipeH(APawn* Pawn, FPipeVLook& Look, int32_t Element, const FVector& U, const FVector& S);
// A ledge by the vertical pipe (transfer kinds 1 to 5).
bool TryPipeVToLedge(APawn* Pawn, FPipeVLook& Look, int32_t Element, const FVector& U, const FVector& S,
                     const FVector& G);

// The top test: which transfer (1 to 5, 0 none) takes the pawn to Place
// facing Facing (or to the second place AltPlace facing AltFacing); bSide
// may be inverted when bTryOtherSide lets it try the other side.
uint8_t CheckPipeVTopTransfer(APawn* Pawn, bool bClimbOnTop, float MaxFacingDot, const FVector& AltPlace,
                              const FVector& AltFacing, const FVector& Place, const FVector& Facing, uint8_t& bSide,
                              bool bTryOtherSide, const FVector& Offset);
// Whether a body-sized capsule cannot go from Start to Target, straight or by
// a sideways step of 45 units away from the pipe point.
bool IsDetourBlocked(APawn* Pawn, const FVector& Start, const FVector& Target, const FVector& PipePoint);
// Whether the pawn can go to at least one side of P along the ledge E1-E2;
// keeps bSide on a usable side.
bool ChooseLedgeSide(APawn* Pawn, const FRotator& Rot, const FVector& E1, const FVector& E2, const FVector& P,
                     uint8_t& bSide, uint8_t& bSideChanged, bool bCheckFacing, uint8_t& bBothSides);
