#pragma once
// The level's questions about its interaction geometry elements: the
// elements of some kinds nearest a point, the ledge a pawn moving in a
// direction can catch, and per-index accessors that let a pawn keep an
// element as a plain integer (its combined index).
//
// The nearest search walks the partition nearest side first on the set's
// compact entry records, the ledge search reads the level's box query; both
// rank what they find by combined index, so results and ties do not depend
// on where the elements happen to live in memory. The ledge search uses the
// level's one result list: finish with one answer before the next query.
//
// Combined indices come from replicated fields where -1 means "none", so the
// accessors check them: an index that does not name an element of the level
// is refused without reading anything, and the caller abandons its step.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class FGeometryElement;
class ULevel;

// The level's box query (the active elements near a box) with its answer
// ordered by combined index. The answer is the level's GeometryQuery list.
void QueryGeometryElementsInIndexOrder(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax);

// The active elements of the kinds in KindMask strictly nearer than Radius to
// Point, merged into Out (sorted by ascending distance, Count entries already
// there; an element as near as an entry goes after it). Elements with a bit
// of ExcludedFlags, or without any bit of RequiredFlags (when nonzero), are
// skipped. Out holds Capacity elements; a full output drops the farthest.
// Returns the number of valid entries (at most Capacity); a Capacity below 1
// answers 0 and touches nothing.
int32_t FindGeometryElementsNear(ULevel& Level, const FVector& Point, const float& Radius, int32_t KindMask,
                                 FGeometryElement** Out, int32_t Capacity, int32_t Count, int32_t ExcludedFlags,
                                 int32_t RequiredFlags);

// The ledge a pawn moving in Direction can catch, from the open side facing
// the wall (OutSide 1) or from the top walking off it (OutSide 0), among the
// ledges of the box. DistanceLimit bounds the horizontal distance to the grab
// point and receives the one found. The back case reaches back over the line
// by the level info's TraversalReach. OutYaw and OutGrabPoint may be null.
// Null, with no output written, when none qualifies.
FGeometryElement* FindTraversalGeometryForPawn(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax,
                                               const FVector& Offset, const FVector& Direction, float& DistanceLimit,
                                               const APawn& Pawn, int32_t& OutSide,
                                               int32_t* OutYaw, FVector* OutGrabPoint);

// The element of a combined index of the level, or null when the index names
// none (negative, or past the end of both lists).
FGeometryElement* GetGeometryElementChecked(const ULevel& Level, int32_t CombinedIndex);

// The kind bit of the element, 0 when the index names none.
int32_t GetGeometryElementAt(const ULevel& Level, int32_t CombinedIndex);

// The element's working segment and the unit direction from its first
// working point towards its reference point. False, outputs untouched, when
// the index names none.
bool GetGeometryElementSegment(const ULevel& Level, int32_t CombinedIndex, FVector& OutPoint1, FVector& OutPoint2,
                               FVector& OutDirection);

// Whether the element is a ladder that allows the fast slide down it (every
// ladder but one that carries GEF_NoSlide); false for any other element or
// an index that names none.
bool GeometryElementAllowsSlide(const ULevel& Level, int32_t CombinedIndex);

// The actor a zip line follows (its linked actor when it carries
// GEF_LinkedTarget); null for any other element or an index that names none.
AActor* GetGeometryElementTarget(const ULevel& Level, int32_t CombinedIndex);
