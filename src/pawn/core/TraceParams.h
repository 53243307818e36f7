#pragma once
// The parameter block of the actor's script trace (hit location and normal
// out, end, the material and item outs, start, whether actors are hit,
// extent), filled from C++ so the pawn can run the trace native as script
// does. Each parameter goes where the script function's own parameter lists
// it; without the function (no script loaded) the block follows the native
// parameter reader's packing. Out parameters are pointer slots.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UFunction;
class UObject;

struct FTraceParams
{
    // The actor class's "Trace" function, or null.
    static UFunction* FindTraceFunction(AActor& Actor);

    // Fills the block for Function (may be null). The actors switch sets bit
    // 0 of its word and keeps the others. False when the function's block
    // does not have the trace's parameters.
    bool Init(UFunction* Function, FVector* OutHitLocation, FVector* OutHitNormal, const FVector& End,
              UObject** OutMaterial, int32_t* OutItem, const FVector& Start, bool bTraceActors,
              const FVector& Extent);

    alignas(16) uint8_t Block[128] = {};
    // Every parameter supplied: no optional one left out.
    uint32_t OptionalBits = 0;
};
