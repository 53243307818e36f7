#pragma once
// The self nodes (0 to 9) of the decision network.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

std::unique_ptr<FStimulusNode> MakeSelfNode(int32_t Index, uint32_t Kind);
