#pragma once
// The level's radius query: which actors stand near a point, as the level's
// collision object knows them. The physics work answers it for the
// collision objects it makes (FLevelCollision sets the query when it is
// made); another hash (a test's, a tool's) is not asked, and its callers
// walk their own lists instead.

#include "core/math/Vector.h"

#include <vector>

class AActor;
class FCollisionHash;

// The actors of Hash whose collision bounds meet the box from Min to Max,
// each once and in no particular order, into Out (emptied first). False
// when Hash cannot answer.
using FActorsInBoxQuery = bool (*)(FCollisionHash& Hash, const FVector& Min, const FVector& Max,
                                   std::vector<AActor*>& Out);
extern FActorsInBoxQuery GActorsInBoxQuery;
