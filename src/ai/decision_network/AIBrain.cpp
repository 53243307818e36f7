// The brain: one controller's decision state, and the level's network.

#include "ai/decision_network/AIBrain.h"

#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"

#include <mutex>
#include <unordered_map>

FAIBrain::FAIBrain(UAIKnowledgeBase& InKnowledgeBase, std::shared_ptr<FStimulusNetwork> InNetwork)
    : KnowledgeBase(InKnowledgeBase), Network(std::move(InNetwork))
{
    for (int32_t I = 0; I < StimulusNodeCount; ++I)
        NodeStates[size_t(I)].Hysteresis = DefaultNodeHysteresis(I);
    for (int32_t I = 1; I < StimulusInputCount; ++I)
        InputLists[size_t(I)].SetCapacity(DefaultInputCapacity(I));
}

FAIBrain::~FAIBrain() = default;

int32_t FAIBrain::UpdateStimulusNetwork(int32_t Single)
{
    if (!Network)
        return 0;
    // The network is shared by the level's brains and may still point at another one, so it is
    // wired here before each pass.
    Network->Wire(*this);
    // A wiring-only call leaves before the pass and the counter, so Updates counts finished passes
    // and not calls.
    if (Single != 0 || WireOnly != 0)
        return 0;
    {
        // The pass changes no cost map: its path lengths share their searches.
        FPathCostPassScope PathCosts(KnowledgeBase);
        Network->RunPass(*this);
    }
    Updates.fetch_add(1);
    return 0;
}

namespace
{
std::mutex GLevelNetworksMutex;
std::unordered_map<const ULevel*, std::shared_ptr<FStimulusNetwork>> GLevelNetworks;
} // namespace

std::shared_ptr<FStimulusNetwork> GetLevelStimulusNetwork(const ULevel* Level)
{
    std::lock_guard<std::mutex> Lock(GLevelNetworksMutex);
    // For a level not seen before, operator[] inserts a null pointer, which is filled while the
    // lock is still held, so two threads cannot build two networks for one level.
    std::shared_ptr<FStimulusNetwork>& Network = GLevelNetworks[Level];
    if (!Network)
        Network = ConstructStimulusNetwork();
    return Network;
}

void ReleaseLevelStimulusNetwork(const ULevel* Level)
{
    std::lock_guard<std::mutex> Lock(GLevelNetworksMutex);
    // This drops the map's reference alone; a later request for the same level pointer builds a
    // new network.
    GLevelNetworks.erase(Level);
}

FAIBrain* ConstructAIBrain(UAIKnowledgeBase& KnowledgeBase, const ULevel* Level)
{
    // An existing brain is returned as it is, without being wired again.
    if (KnowledgeBase.Brain)
        return KnowledgeBase.Brain;
    auto* Brain = new FAIBrain(KnowledgeBase, GetLevelStimulusNetwork(Level));
    KnowledgeBase.Brain = Brain;
    ReadSelfBody(KnowledgeBase, Brain->Self);
    // UpdateStimulusNetwork(0) would otherwise run a full pass; the flag must be cleared
    // afterwards or the brain would never run one.
    Brain->WireOnly = 1;
    Brain->UpdateStimulusNetwork(0);
    Brain->WireOnly = 0;
    return Brain;
}
