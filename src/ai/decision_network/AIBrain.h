#pragma once
// The per-controller decision state: the node states, the gathered input
// lists, the candidate pools and the four selections. The level's shared
// network is pointed at one brain at a time and runs its pass there.

#include "ai/decision_network/SelfFeatures.h"
#include "ai/decision_network/StimulusTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class UAIKnowledgeBase;
class ULevel;
struct FStimulusNetwork;

inline constexpr int32_t StimulusNodeCount = 64;
inline constexpr int32_t StimulusInputCount = 17;

struct FAIBrain
{
    FAIBrain(UAIKnowledgeBase& InKnowledgeBase, std::shared_ptr<FStimulusNetwork> InNetwork);
    virtual ~FAIBrain();
    FAIBrain(const FAIBrain&) = delete;
    FAIBrain& operator=(const FAIBrain&) = delete;

    // Wires the network to this brain; with Single 0 and WireOnly clear, runs
    // one full pass. Returns 0.
    virtual int32_t UpdateStimulusNetwork(int32_t Single);

    UAIKnowledgeBase& KnowledgeBase;
    int32_t Level = 0;
    int32_t WireOnly = 0;
    int32_t EvalCounter = -1;
    std::shared_ptr<FStimulusNetwork> Network; // shared with the level
    std::array<FStimulusEntry, SO_NumOutputs> Selections;
    uint8_t PassCacheFlags = 0;
    uint32_t PassCacheWords[3] = {};
    std::array<FStimulusNodeState, StimulusNodeCount> NodeStates;
    std::array<FStimulusInputList, StimulusInputCount> InputLists; // [0] unused: the self source has none
    std::array<FStimulusPool, SO_NumOutputs> Pools;
    FSelfKnowledge Self; // the controller quantities of the self cache
    std::atomic<int32_t> Updates{0}; // full passes run (read by other threads)
    int32_t PatrolIndex = 0;         // the interim orders' next route point
};

// Creates the level's network when it has none and the knowledge base's
// brain (once), and wires it without a pass. The caller holds the
// knowledge-base locks of every other AI controller of the level.
FAIBrain* ConstructAIBrain(UAIKnowledgeBase& KnowledgeBase, const ULevel* Level);

// The level's network (created on first use) and its release with the
// level; brains keep the network they were built with alive.
std::shared_ptr<FStimulusNetwork> GetLevelStimulusNetwork(const ULevel* Level);
void ReleaseLevelStimulusNetwork(const ULevel* Level);
