#pragma once
// The decision node protocol: preparation and ordering of the nodes of a
// pass, the evaluation of an input item into candidates, their insertion
// into the pools with the pairwise influences, coalitions of the
// multi-output nodes and the selection of the best candidate.

#include "ai/decision_network/StimulusTypes.h"

#include <cstdint>
#include <span>

class FStimulusNode
{
public:
    FStimulusNode(uint32_t InKind, bool InInhibitory) : Kind(InKind), Inhibitory(InInhibitory) {}
    virtual ~FStimulusNode() = default;
    FStimulusNode(const FStimulusNode&) = delete;
    FStimulusNode& operator=(const FStimulusNode&) = delete;

    // Scores every item of the node's input, last index first; clears Priority.
    virtual void Run(FStimulusContext& Context, FStimulusEntry* Selections);
    // Applies influence T to entry P (T is in and out): > 0 raised, 0 no
    // change, < 0 inhibited.
    virtual int32_t Combine(FStimulusEntry& P, uint32_t& T);
    // A multi-output node's coalition check: 0 when every member of E's group
    // is its pool's best, else dissolves the group and returns 1.
    virtual int32_t VerifyGroup(FStimulusEntry& E);
    virtual void RaisePrerequisites(FStimulusContext& Context, uint32_t Value);
    virtual void OnInfluence(FStimulusContext&, FStimulusEntry&, FStimulusEntry&) {}
    virtual void Evaluate(FStimulusContext& Context, FStimulusEntry* Selections);

    // The base gain: the class's constant or its gain function.
    virtual uint32_t ComputeBaseGain(FStimulusContext&) { return ConstantGain; }
    // The kernel for the node's output Slot (0 .. NumOutputs-1).
    virtual uint32_t Kernel(FStimulusContext&, int32_t /*Slot*/) { return 0x8000; }
    // Writes the payload of a valid candidate for output Slot.
    virtual void FillPayload(FStimulusContext&, int32_t /*Slot*/, FStimulusEntry&) {}

    uint32_t Kind;
    bool Inhibitory;
    FStimulusNodeState* State = nullptr;
    FStimulusInput* Input = nullptr;
    int32_t MinLevel = 0;
    uint32_t Priority = 0;
    uint32_t Weight = 0x8000;
    FStimulusOutput* Outputs[4] = {};
    int32_t NumOutputs = 1;
    uint32_t ConstantGain = 0;
    std::span<FStimulusNode* const> Prerequisites; // raised by RaisePrerequisites

protected:
    // Scores the current item for output Slot into Candidate; false when the
    // candidate is invalid (no entry).
    bool ScoreItem(FStimulusContext& Context, int32_t Slot, const FStimulusEntry& Selection,
                   FStimulusEntry& Candidate);
};

// A node whose gain function caches words in its state's extra words:
// the preparation and every item mark them stale (StaleMask in Extra[0]),
// so the gain is computed again for each item and shared by its kernels.
class FCachedGainNode : public FStimulusNode
{
public:
    FCachedGainNode(uint32_t InKind, uint32_t InStaleMask) : FStimulusNode(InKind, false), StaleMask(InStaleMask) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        State->Extra[0] |= StaleMask;
        return CachedGain(Context);
    }
    void Evaluate(FStimulusContext& Context, FStimulusEntry* Selections) override
    {
        State->Extra[0] |= StaleMask;
        FStimulusNode::Evaluate(Context, Selections);
    }

protected:
    virtual uint32_t CachedGain(FStimulusContext& Context) = 0;

    uint32_t StaleMask;
};

// Sets the node's gains in the brain, adds its gain to its priority and
// schedules it.
void PrepareNode(FStimulusNode& Node, FStimulusContext& Context);
void ScheduleNode(FStimulusNode& Node, FStimulusContext& Context);
void RaiseNodePriority(FStimulusNode& Node, FStimulusContext& Context, uint32_t Value);

// The previous selection's advantage: a piecewise-linear lift of Score.
uint32_t ApplyHysteresis(uint32_t Score, const FStimulusEntry& Selection, const FStimulusContext& Context,
                         const FStimulusNode& Node, const FStimulusPool& Pool);

// Inserts a valid candidate into its output's pool and applies the pair
// passes; returns the pool entry.
FStimulusEntry* InsertCandidate(FStimulusContext& Context, const FStimulusEntry& Candidate);

// The multiplicative combine of the inhibitory nodes.
int32_t CombineInhibitory(FStimulusEntry& P, uint32_t& T);

void DissolveGroup(FStimulusEntry& E);
FStimulusEntry* SelectBest(FStimulusPool& Pool);
void ResolveCoalition(FStimulusNode& Node);
void DropNodeEntries(FStimulusNode& Node);
// Insertion sort ascending by Priority; equal priorities keep their order.
void SortNodesByPriority(FStimulusNode** Nodes, int32_t N);
