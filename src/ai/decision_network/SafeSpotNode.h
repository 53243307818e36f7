#pragma once
// Node 43: off costly ground, toward the nearest free triangle.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Node 43; null for other indices.
std::unique_ptr<FStimulusNode> MakeSafeSpotNode(int32_t Index, uint32_t Kind);
