#pragma once
// The orders of the thinking step while the network chooses to stay: the
// network's destination nodes for actors need the pawn's tuning weights
// and its weapon state, and the spot nodes the level's spot records, which
// nothing publishes to the knowledge yet. Until then these orders pursue
// the strongest confirmed enemy or walk the patrol of the route points.

struct FAIBrain;

// Pursue the strongest confirmed enemy (claiming it when seen), else walk
// the patrol between the level's route points.
void PublishInterimOrders(FAIBrain& Brain);
