#pragma once
// The destination nodes on the level's spots: node 48 sends a mercenary to
// the due spots of input 10, those no controller has visited or perceived
// for their period.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Node 48; null for other indices.
std::unique_ptr<FStimulusNode> MakeSpotNode(int32_t Index, uint32_t Kind);
