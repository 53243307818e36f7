#pragma once
// The orders of the thinking step while the nodes that choose targets and
// places (engaging, searching, the spots) are not built: the network's pass
// runs for real, and these orders stand in for carrying out its
// destination, action and gaze selections. They go with those nodes.

struct FAIBrain;

// Pursue the strongest confirmed enemy (claiming it when seen), else walk
// the patrol between the level's route points.
void PublishInterimOrders(FAIBrain& Brain);
