#pragma once
// The orders of the thinking step while the network chooses to stay where
// the mercenary is (no destination of its nodes beats staying: the level's
// spots are not due yet, its weights are 0, nothing is known to go to).
// Then these orders pursue the strongest confirmed enemy or walk the patrol
// of the route points, so a mercenary never idles for want of a choice.

struct FAIBrain;

// Pursue the strongest confirmed enemy (claiming it when seen), else walk
// the patrol between the level's route points.
void PublishInterimOrders(FAIBrain& Brain);
