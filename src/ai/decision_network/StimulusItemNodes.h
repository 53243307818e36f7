#pragma once
// Nodes 60 and 61: the stimuli the controller heard or noticed draw its
// gaze and, at a moderate walk, its steps.

#include "ai/decision_network/StimulusNode.h"

#include <memory>

// Node 60 or 61; null for other indices.
std::unique_ptr<FStimulusNode> MakeStimulusItemNode(int32_t Index, uint32_t Kind);
