#pragma once
// The search for a pawn out of sight. An unseen enemy's entry ages into
// search hypotheses: once the mercenary has looked at the place where the
// pawn was believed to be, the entry gives way to derived entries on the
// neighbouring triangles of the navigation mesh, each a little less sure,
// and the triangles already looked at are remembered per pawn so the
// search moves outward. The thinking step picks the next place to look
// from (FindSearchPoint).

#include "core/math/Vector.h"

#include <cstdint>
#include <functional>

class FAIKBPawnEntry;

// Triangle flags that block a search point (and mark a triangle as blocked
// for the sight test).
inline constexpr int32_t NavSearchBlockedFlags = 0x764;
// Triangle flags of places a pawn cannot stand on (a hypothesis is moved off
// them).
inline constexpr int32_t NavUnreachableFlags = 0x760;

class UNavMesh;

// How a place a pawn may have gone to was put on the walkable mesh.
enum class EReachableOutcome : int32_t
{
    NoneNear = 0, // no open border point within 90 units: the place is kept
    Moved = 1,    // moved to the nearest open border point within 90 units
    OnMesh = 2,   // already over an open triangle: kept as it is
};
// Puts Point on the nearest place a pawn can reach (Hint: a triangle near it,
// or -1). The caller holds the mesh's runtime scope.
EReachableOutcome MoveToReachablePoint(const UNavMesh& Mesh, FVector& Point, int32_t Hint);

// Whether the point lies in the entry's search area (an unbounded area
// holds every point).
bool IsInSearchArea(const FAIKBPawnEntry& Entry, const FVector& Point);
// The own location the search starts from; a chosen point within 300 units
// of it counts as reached.
void SetSearchOrigin(FAIKBPawnEntry& Entry, const FVector& Point);
// Chooses the next place to look at (ObservedFrom, SearchTriangle,
// SearchState 1), or grows the bounded area, or ends the search (state 2).
void FindSearchPoint(FAIKBPawnEntry& Entry);
// Spreads derived entries onto the neighbours of the entry's triangle that
// are not searched yet; a confirmed entry already on a neighbour is made
// surer instead. The number of entries made; -1 when the entry cannot
// spread (no triangle, or its place is raised above where it was seen from).
int32_t SpreadOverMesh(FAIKBPawnEntry& Entry);
// A probe of the world made from the thinking thread: whether a box of
// half size Extent moved from Start to End hits nothing (TraceFlags as the
// level's line checks take them). Without one installed no probe is made.
using FAIProbeTrace = std::function<bool(const FVector& Start, const FVector& End, const FVector& Extent,
                                         int32_t TraceFlags)>;
extern FAIProbeTrace GAIProbeTrace;
// Spreads derived entries 50 units from the entry's place in the directions
// it was moving (every direction when it was still), one per clear probe.
// The number made; -1 when the place turns out to have no floor (a moving
// pawn over a drop: nothing is spread).
int32_t SpreadByProbes(FAIKBPawnEntry& Entry);
// Whether the triangle is marked as searched for the entry's pawn; Mark
// marks it.
bool IsSearched(const FAIKBPawnEntry& Entry, int32_t Triangle);
void MarkSearched(FAIKBPawnEntry& Entry, int32_t Triangle);
// Whether the mercenary's eye takes in the point (distance and the view
// windows that narrow with distance).
bool IsPlaceInView(const FVector& Eye, const FVector& ViewDirection, const FVector& Point);
