#pragma once
// Ledge queries for walking pawns: over the ledge elements near the pawn
// (the result of the level's box query of its traversal geometry), find a
// ledge ahead to grab, a ledge above to hang from, or a floor edge to drop
// from and hang on. Distances are horizontal (X and Y) unless a Z is named.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>

class APawn;
class FGeometryElement;
class FGeometrySet;

// The level info's tuning of the ledge queries.
struct FLedgeTuning
{
    float EndMargin = 0.0f;    // how far from either end of an edge a hang point stays
    float HangInset = 0.0f;    // how far in front of a high edge the hang point lies
    float LowHangInset = 0.0f; // the same for a low edge
    float DropHeight = 0.0f;   // height of the drop probe relative to the pawn
    float DropInset = 0.0f;    // how far from the edge the drop point lies
};

// The nearest ledge ahead of a walking pawn, or null; on success Distance
// becomes the horizontal distance to the grab point and OutYaw (when given)
// the heading that faces the wall.
FGeometryElement* FindLedgeAhead(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                 const FVector& ProbeOffset, const APawn* Pawn, const FVector& Direction,
                                 float& Distance, int32_t* OutYaw);

// A ledge above the pawn's hands to grab from below (a high one before a low
// one). Every output is written; OutPoint carries nothing when null is returned.
FGeometryElement* FindGrabLedge(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                const APawn* Pawn, const FVector& Direction, float Reach, const FVector& ProbeOffset,
                                uint8_t& OutConstruction, uint8_t& OutHigh, int32_t& OutYaw, FVector& OutPoint);

// A floor edge to drop from and hang on. Directed: the mode of a fast pawn.
// OutBehind is cleared on entry; the other outputs are written only when an
// element is returned (the along-normal flag also by accepted inset points).
FGeometryElement* FindDropLedge(const TArray<FGeometryElement*>& Elements, const FLedgeTuning& Tuning,
                                const FVector& ProbeOffset, const APawn* Pawn, const FVector& Direction, float& Reach,
                                int32_t& OutAlongNormal, uint8_t Directed, uint8_t& OutBehind, uint8_t& OutInset,
                                int32_t* OutYaw, FVector* OutPoint);

// The element's flag of its flag query (bit 3 of its flag word) by combined
// index; 0 for an index that does not resolve.
int32_t GetGeometryElementFlagB(const FGeometrySet& Set, int32_t Index);
