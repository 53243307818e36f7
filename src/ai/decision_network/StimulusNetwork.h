#pragma once
// The level's decision network: 17 input sources, 64 nodes and 4 outputs,
// wired once. It holds nothing of a controller: each update points it at
// one brain and runs the pass there.

#include "ai/decision_network/StimulusIO.h"
#include "ai/decision_network/StimulusNode.h"
#include "ai/decision_network/StimulusTypes.h"

#include <array>
#include <cstdint>
#include <memory>

struct FAIBrain;

struct FStimulusNetwork
{
    FStimulusNetwork();
    virtual ~FStimulusNetwork();
    FStimulusNetwork(const FStimulusNetwork&) = delete;
    FStimulusNetwork& operator=(const FStimulusNetwork&) = delete;

    // Prepares a pass: gathers input sources 1 to 16 into the wired brain.
    virtual void ResetStimulusNetwork(FStimulusContext& Context);
    virtual void EndOfPass(FStimulusContext&) {}

    // Points the outputs, node states and list inputs at the brain.
    void Wire(FAIBrain& Brain);
    // One full pass on the wired brain (steps 3 to 12 of the update).
    void RunPass(FAIBrain& Brain);

    FStimulusContext Context;
    FSelfInput* SelfInput = nullptr;
    FSelfInput Self;
    std::array<std::unique_ptr<FListInput>, 17> Lists; // [0] is empty: the self source
    std::array<std::unique_ptr<FStimulusNode>, 64> Nodes;
    FMoveModeOutput MoveMode;
    FActionOutput Action;
    FDestinationOutput Destination;
    FGazeOutput Gaze;
    std::array<FStimulusOutput*, 4> Outputs{};

private:
    std::array<std::array<FStimulusNode*, 16>, 64> PrerequisiteStorage{};
    std::array<FStimulusNode*, 64> Order{};
};

std::unique_ptr<FStimulusNetwork> ConstructStimulusNetwork();

// The index of the node whose candidate the brain selected for an output
// (-1 when the selection is empty).
int32_t SelectedNodeIndex(const FAIBrain& Brain, int32_t Output);

// The per-controller defaults a new brain takes: each node's hysteresis and
// each list input's capacity (negative: growable).
uint32_t DefaultNodeHysteresis(int32_t Node);
int32_t DefaultInputCapacity(int32_t Input);
