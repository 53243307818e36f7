#pragma once
// The claim inhibitor nodes of the decision network.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

bool IsClaimInhibitorNode(int32_t Index);
std::unique_ptr<FStimulusNode> MakeClaimInhibitorNode(int32_t Index, uint32_t Kind);
