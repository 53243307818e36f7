#pragma once
// The per-controller decision-network record. Until the network itself is
// built, its update writes scripted selections: pursue the strongest
// confirmed enemy, else walk the patrol between the level's route points.

#include <atomic>
#include <cstdint>

class UAIKnowledgeBase;

struct FAIBrain
{
    explicit FAIBrain(UAIKnowledgeBase& InOwner) : Owner(InOwner) {}
    virtual ~FAIBrain() = default;
    // One pass of the network over the knowledge (the thinking thread).
    virtual void UpdateStimulusNetwork(int32_t Flags);
    // Wires the record to its knowledge only (no evaluation yet).
    void WireOnly() { Wired = 1; }

    UAIKnowledgeBase& Owner;
    int32_t Wired = 0;
    int32_t PatrolIndex = 0; // next route point of the patrol
    std::atomic<int32_t> Updates{0}; // passes run (read by other threads)
};

// Creates the knowledge base's record (once).
FAIBrain* ConstructAIBrain(UAIKnowledgeBase& KnowledgeBase);
