// The wiring of the 64 nodes and the order of a pass.

#include "ai/decision_network/StimulusNetwork.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/BandTargetNode.h"
#include "ai/decision_network/ActorNodes.h"
#include "ai/decision_network/ClaimInhibitorNodes.h"
#include "ai/decision_network/ECCNodes.h"
#include "ai/decision_network/FragSpotNodes.h"
#include "ai/decision_network/FriendItemNodes.h"
#include "ai/decision_network/GadgetStockNodes.h"
#include "ai/decision_network/InteractionPointNodes.h"
#include "ai/decision_network/LookSlotNode.h"
#include "ai/decision_network/ObjectiveNodes.h"
#include "ai/decision_network/SafeSpotNode.h"
#include "ai/decision_network/SelfNodes.h"
#include "ai/decision_network/SpotNodes.h"
#include "ai/decision_network/SpyMoveStationNodes.h"
#include "ai/decision_network/StimulusItemNodes.h"

namespace
{
// Sentinel outside the gain range used in the table, whose largest constant is 0x8000. The
// constructor stores it as a ConstantGain of 0, so a row marked with it needs a node class that
// overrides ComputeBaseGain; the base version would return 0 and the node would be left out of
// every pass.
constexpr uint32_t GainComputed = 0xFFFFFFFFu;

// One row for each node, with the row number as the node index. The same index picks the node's
// state in the brain, its prerequisite storage and the factory branch that builds it, so rows
// cannot be reordered without changing all of these.
struct FNodeWiring
{
    // ApplyHysteresis compares this value with the kind stored in the last selection, so two nodes
    // sharing a kind would also share each other's hysteresis advantage on the same item.
    uint32_t Kind;
    bool Inhibitory;
    // 0 selects the self source; 1 to 16 index Lists and InputWiring.
    int32_t Input;
    int32_t NumOutputs;
    // The position here is the slot number handed to Kernel and FillPayload. Group links also
    // follow this order, and ResolveCoalition walks them from slot 0, so the order of a
    // multi-output row matters.
    EStimulusOutput Outputs[4];
    uint32_t Gain; // GainComputed: the node's own gain function
    // Not copied into the node: scoring reads the hysteresis from the brain's node state, and this
    // value reaches callers through DefaultNodeHysteresis.
    uint32_t Hysteresis;
    // Nodes that must run before this one. Every node listed in the table is inhibitory and has an
    // empty list of its own, so raising priorities goes one level deep. The longest lists have 15
    // entries, which leaves room for the closing 0.
    uint8_t Prerequisites[16]; // ends at the first 0 (no node lists node 0)
};

// clang-format off
constexpr FNodeWiring Wiring[64] = {
    {0xABDA873F, false, 0, 1, {SO_Gaze}, 0x7333, 0x4000, {18, 29, 33, 39, 46, 49, 51, 56, 58}}, // 0 FSelfGazeNode
    {0xD4594BAC, false, 0, 1, {SO_Action}, 0x0020, 0x4000, {18, 25, 28, 29, 30, 33, 39, 46, 51, 56, 58}}, // 1 FSelfIdleActionNode
    {0x0473AA46, false, 0, 1, {SO_MoveMode}, 0x4000, 0x4000, {18, 29, 33, 39, 46, 51, 56, 58}}, // 2 FSelfMoveMode2Node
    {0xB509038D, false, 0, 2, {SO_Destination, SO_MoveMode}, 0, 0x4000, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 3 FSelfStayMode3Node
    {0x60C5FC07, false, 0, 1, {SO_MoveMode}, 0x4000, 0x4000, {33, 39, 51, 58}}, // 4 FSelfMoveMode1Node
    {0xA9EA9F7C, false, 0, 2, {SO_Destination, SO_MoveMode}, GainComputed, 0x2666, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 5 FSelfStayMode4Node
    {0xF4976866, false, 0, 1, {SO_Action}, 0x4000, 0x4000, {25, 28, 29, 30, 33, 39, 51, 58}}, // 6 FSelfAction11Node
    {0x4FC670F4, false, 0, 1, {SO_MoveMode}, 0x3F5C, 0, {}}, // 7 FSelfMoveMode4Node
    {0x931E6795, false, 0, 1, {SO_Action}, 0x8000, 0x0666, {25, 28, 29, 30}}, // 8 FSelfAction6Node
    {0x64C26979, false, 0, 1, {SO_Action}, 0x0666, 0x0666, {25, 28, 29, 30}}, // 9 FSelfAction7Node
    {0xE5D7FF2A, false, 1, 1, {SO_Destination}, GainComputed, 0x4000, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 10 FEngageTargetNode
    {0x6390D372, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 33, 39, 46, 49, 51, 56, 58}}, // 11 FFireAtTargetNode
    {0xE937FF87, false, 1, 1, {SO_Gaze}, 0x8000, 0x2666, {18, 29, 33, 39, 46, 49, 51, 56, 58}}, // 12 FWatchActorNode
    {0x4950BB63, false, 1, 2, {SO_Destination, SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 13 FGrenadeNode
    {0xDFB9C609, false, 1, 1, {SO_Destination}, GainComputed, 0x4000, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 14 FSearchTargetNode
    {0x53ADC21D, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 33, 39, 46, 49, 51, 56, 58}}, // 15 FCloseContactNode
    {0x3AA64898, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 33, 39, 51, 56, 58}}, // 16 FLowAmmoActionNode
    {0x6125BA03, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 33, 39, 51, 56, 58}}, // 17 FArmedTargetActionNode
    {0xE87CF7FC, true, 1, 1, {SO_Destination}, 0, 0, {}}, // 18 FClaimedDestinationInhibitorNode
    {0x77C84415, false, 1, 1, {SO_MoveMode}, 0x8000, 0x4000, {33, 39, 51, 58}}, // 19 FNormalVisionMoveModeNode
    {0xA7BC0BA4, false, 1, 1, {SO_MoveMode}, 0, 0x4000, {33, 39, 51, 58}}, // 20 FMtvVisionMoveModeNode
    {0xE5FA3CFD, false, 1, 1, {SO_MoveMode}, 0x8000, 0x4000, {33, 39, 51, 58}}, // 21 FEmfVisionMoveModeNode
    {0x7BD8022D, false, 1, 1, {SO_MoveMode}, 0x8000, 0x4000, {33, 39, 51, 58}}, // 22 FTorchMoveModeNode
    {0x250302B6, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {25, 28, 29, 30, 33, 39, 51, 58}}, // 23 FNearTargetActionNode
    {0xF0ED1286, false, 1, 1, {SO_Action}, GainComputed, 0x4000, {25, 28, 29, 30, 33, 51}}, // 24 FFacingTargetActionNode
    {0x6514A7B4, true, 1, 1, {SO_Action}, 0x8000, 0, {}}, // 25 FNearTargetActionInhibitorNode
    {0x5BE190B5, false, 1, 2, {SO_Destination, SO_MoveMode}, 0x8000, 0x2666, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 26 FEmfPursuitNode
    {0xA7869EF1, false, 2, 1, {SO_Gaze}, 0x0666, 0x4000, {18, 29, 33, 39, 46, 49, 51, 56, 58}}, // 27 FAheadItemGazeNode
    {0xF1406526, true, 2, 1, {SO_Action}, 0x8000, 0, {}}, // 28 FViewedItemActionInhibitorNode
    {0x7207EA67, true, 2, 1, {SO_Action}, 0x8000, 0, {}}, // 29 FKnownItemActionInhibitorNode
    {0x081B9DB0, true, 2, 1, {SO_Action}, 0x8000, 0, {}}, // 30 FCenteredItemActionInhibitorNode
    {0x194DD8B6, true, 2, 1, {SO_Destination}, 0x8000, 0, {}}, // 31 FCategoryDestinationInhibitorNode
    {0x2F251B12, false, 3, 2, {SO_Destination, SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 32 FInteractionPointUseNode
    {0x496CB68D, true, 3, 1, {SO_Destination}, 0x8000, 0, {}}, // 33 FInteractionPointClaimNode
    {0x16F54A72, false, 3, 1, {SO_Gaze}, GainComputed, 0x4000, {33, 51}}, // 34 FInteractionPointGazeNode
    {0x57D538A5, false, 4, 1, {SO_Gaze}, GainComputed, 0x4000, {18, 29, 33, 39, 46, 49, 51, 56, 58}}, // 35 FLookSlotGazeNode
    {0x08A1C37A, false, 5, 1, {SO_Destination}, GainComputed, 0x0CCC, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 36 FGadgetStockDestinationNode
    {0xD3C09B6E, false, 5, 1, {SO_Action}, GainComputed, 0x4000, {18, 25, 28, 29, 30, 33, 39, 46, 49, 51, 56, 58}}, // 37 FGadgetStockActionNode
    {0x1F57C11C, false, 5, 1, {SO_Gaze}, GainComputed, 0x4000, {}}, // 38 FGadgetStockGazeNode
    {0x0603CA6F, true, 6, 1, {SO_Destination}, 0x8000, 0, {}}, // 39 FECCClaimNode
    {0xE70E26C3, false, 6, 1, {SO_Action}, GainComputed, 0x4000, {25, 28, 29, 30}}, // 40 FECCActionNode
    {0x7F240B26, false, 6, 1, {SO_Destination}, GainComputed, 0x4000, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 41 FECCDestinationNode
    {0x85055151, false, 6, 1, {SO_Destination}, GainComputed, 0x0666, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 42 FECCSystemErrorNode
    {0x73E644CA, false, 7, 1, {SO_Destination}, GainComputed, 0x4000, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 43 FSafeSpotDestinationNode
    {0x00DAD286, false, 8, 1, {SO_Gaze}, GainComputed, 0x4000, {18, 29, 33, 39, 46, 49, 51, 54, 56, 58}}, // 44 FLookPointGazeNode
    {0xCA628ECF, false, 9, 1, {SO_Destination}, GainComputed, 0x3333, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 45 FObjectiveDestinationNode
    {0x50ACEF6E, true, 9, 1, {SO_Destination}, 0x8000, 0, {}}, // 46 FObjectiveClaimNode
    {0xC7DDA90D, false, 9, 1, {SO_Gaze}, GainComputed, 0x4000, {}}, // 47 FObjectiveGazeNode
    {0x4821B78D, false, 10, 1, {SO_Destination}, GainComputed, 0x5999, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 48 FDueSpotDestinationNode
    {0x1AE2792D, true, 10, 1, {SO_Destination}, 0x8000, 0, {}}, // 49 FDueSpotClaimInhibitorNode
    {0xA2A3755B, false, 11, 1, {SO_Destination}, GainComputed, 0x1999, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 50 FSpyMoveStationDestinationNode
    {0xC1A781A5, true, 11, 1, {SO_Destination}, 0x8000, 0, {}}, // 51 FSpyMoveStationClaimInhibitorNode
    {0x896A5A53, false, 11, 1, {SO_Gaze}, GainComputed, 0x4000, {}}, // 52 FSpyMoveStationGazeNode
    {0x3C106DF8, false, 12, 1, {SO_Destination}, GainComputed, 0x4000, {18, 29, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 53 FContestedSpotDestinationNode
    {0xDC256C06, true, 12, 1, {SO_Destination}, 0x8000, 0, {}}, // 54 FContestedSpotClaimInhibitorNode
    {0x595532C9, false, 13, 1, {SO_Destination}, GainComputed, 0x4000, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 55 FWindowSpotDestinationNode
    {0xE1B27C18, true, 13, 1, {SO_Destination}, 0x8000, 0, {}}, // 56 FWindowSpotClaimInhibitorNode
    {0x8B4CF627, false, 14, 1, {SO_Destination}, GainComputed, 0x4000, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 57 FFragSpotDestinationNode
    {0x37FDD47E, true, 14, 1, {SO_Destination}, 0x8000, 0, {}}, // 58 FFragSpotClaimInhibitorNode
    {0x03B30286, false, 14, 1, {SO_Action}, GainComputed, 0x4000, {25, 28, 29, 30}}, // 59 FFragSpotActionNode
    {0xB744D77D, false, 15, 1, {SO_Gaze}, 0x8000, 0x4000, {18, 33, 39, 46, 51, 54, 56, 58}}, // 60 FStimulusItemGazeNode
    {0x10691916, false, 15, 1, {SO_Destination}, 0x8000, 0x4000, {18, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 61 FStimulusItemDestinationNode
    {0x5460AABE, false, 16, 4, {SO_Destination, SO_Gaze, SO_Action, SO_MoveMode}, 0, 0x4000, {18, 25, 28, 29, 30, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63}}, // 62 FBandTargetNode
    {0xD700F958, true, 16, 1, {SO_Destination}, 0x8000, 0, {}}, // 63 FBandTargetClaimInhibitorNode
};
// clang-format on

struct FInputWiring
{
    EInputGather Gather;
    // -1 where no query applies: the self row and the look slots.
    int32_t Query;
    uint8_t Stale0;
    uint8_t Stale1;
    // Not used by the constructor; DefaultInputCapacity hands it out. A negative value means a
    // growable list, so -1 starts with room for one item.
    int32_t Capacity;
};

// Indexed by FNodeWiring::Input. Row 0 only keeps the numbering aligned, since the constructor
// builds lists from row 1.
constexpr FInputWiring InputWiring[17] = {
    {EInputGather::Query, -1, 0, 0, 0}, // the self source has no list
    {EInputGather::Query, 0, 0xFF, 0x03, -1},
    {EInputGather::Query, 15, 0x3F, 0, 50},
    {EInputGather::Query, 12, 0x1F, 0, -1},
    {EInputGather::LookSlots, -1, 0x01, 0, 14},
    {EInputGather::Query, 11, 0x07, 0, -1},
    {EInputGather::Query, 7, 0x3F, 0, -1},
    {EInputGather::Query, 16, 0x01, 0, -1},
    {EInputGather::Query, 17, 0x07, 0, -1},
    {EInputGather::Query, 5, 0x1F, 0, -1},
    {EInputGather::Query, 18, 0x0F, 0, -1},
    {EInputGather::Query, 24, 0x3F, 0, -1},
    {EInputGather::Query, 19, 0x0F, 0, -1},
    {EInputGather::Query, 20, 0x1F, 0, -1},
    {EInputGather::Query, 23, 0x0F, 0, -1},
    {EInputGather::Query, 26, 0x07, 0, -1},
    {EInputGather::Query, 2, 0x0F, 0, -1},
};

// Exactly the rows of Wiring with more than one output. A multi-output node missing here would
// skip ResolveCoalition, and one of its outputs could then be selected without its partners. Keep
// this list in step with NumOutputs.
constexpr int32_t CoalitionNodes[] = {3, 5, 13, 26, 32, 62};

// The node groups on the item inputs; each makes its own nodes and no other.
using FNodeFactory = std::unique_ptr<FStimulusNode> (*)(int32_t Index, uint32_t Kind);
// Tried in order until one returns a node. Every index from 10 up that is not a claim inhibitor
// must be made by one of them, because the wiring loop in the constructor dereferences each node.
constexpr FNodeFactory NodeFactories[] = {
    MakeActorDestinationNode, MakeActorActionNode,  MakeActorMoveModeNode, MakeFriendItemNode,
    MakeInteractionPointNode, MakeLookSlotNode,     MakeGadgetStockNode,   MakeECCNode,
    MakeSafeSpotNode,         MakeObjectiveNode,    MakeStimulusItemNode,  MakeSpotNode,
    MakeFragSpotNode,         MakeSpyMoveStationNode, MakeBandTargetNode};
} // namespace

// An index outside 0 to 63 gives 0, which ApplyHysteresis treats as no advantage: D becomes 0x4000
// and both of its line segments return the score unchanged.
uint32_t DefaultNodeHysteresis(int32_t Node)
{
    return Node >= 0 && Node < 64 ? Wiring[Node].Hysteresis : 0u;
}

// Input 0 also gives 0, because the self source has no list to size.
int32_t DefaultInputCapacity(int32_t Input)
{
    return Input > 0 && Input < 17 ? InputWiring[Input].Capacity : 0;
}

// Builds everything in two rounds: first all lists and nodes, then the links between them.
// Prerequisites often have a higher index than the node that names them (node 0 lists node 58), so
// no link can be made until all 64 nodes exist.
FStimulusNetwork::FStimulusNetwork()
{
    for (int32_t I = 1; I < 17; ++I)
        Lists[size_t(I)] = std::make_unique<FListInput>(I, InputWiring[I].Gather, InputWiring[I].Query,
                                                        InputWiring[I].Stale0, InputWiring[I].Stale1);
    for (int32_t I = 0; I < 64; ++I)
    {
        const FNodeWiring& W = Wiring[I];
        // The self nodes and claim inhibitors have their own makers and are handled before the
        // factory list, which covers the remaining indices.
        if (I < 10)
            Nodes[size_t(I)] = MakeSelfNode(I, W.Kind);
        else if (IsClaimInhibitorNode(I))
            Nodes[size_t(I)] = MakeClaimInhibitorNode(I, W.Kind);
        else
            for (FNodeFactory Make : NodeFactories)
                if ((Nodes[size_t(I)] = Make(I, W.Kind)))
                    break;
    }
    // The order must match the EStimulusOutput values, because the table's outputs index this
    // array. Wire uses the same positions for the brain's selections and pools.
    Outputs = {&MoveMode, &Action, &Destination, &Gaze};
    SelfInput = &Self;
    for (int32_t I = 0; I < 64; ++I)
    {
        const FNodeWiring& W = Wiring[I];
        FStimulusNode& Node = *Nodes[size_t(I)];
        Node.Input = W.Input == 0 ? static_cast<FStimulusInput*>(&Self) : Lists[size_t(W.Input)].get();
        // With a minimum of 0, ScheduleNode holds the node back only if the brain's level is
        // negative.
        Node.MinLevel = 0;
        // 0x8000 is 1.0 in Q15, so the gain equals the base gain. A weight of 0 would make
        // PrepareNode skip the gain function and set both gains to 0.
        Node.Weight = 0x8000;
        Node.NumOutputs = W.NumOutputs;
        for (int32_t O = 0; O < W.NumOutputs; ++O)
            Node.Outputs[O] = Outputs[size_t(W.Outputs[O])];
        // Rows with a computed gain and rows with a constant 0 both end up with 0 here; the
        // difference lies in the node's class.
        Node.ConstantGain = W.Gain == GainComputed ? 0u : W.Gain;
        size_t Count = 0;
        for (uint8_t Prerequisite : W.Prerequisites)
        {
            // The 0 terminator is why node 0 cannot be a prerequisite.
            if (Prerequisite == 0)
                break;
            PrerequisiteStorage[size_t(I)][Count++] = Nodes[Prerequisite].get();
        }
        // The span views PrerequisiteStorage, a member of the network, so it stays valid as long
        // as the network does. Copying the network is deleted, which also keeps these internal
        // pointers from referring to another object.
        Node.Prerequisites = std::span<FStimulusNode* const>(PrerequisiteStorage[size_t(I)].data(), Count);
    }
}

FStimulusNetwork::~FStimulusNetwork() = default;

// The result has no brain yet: node states are null until Wire runs, so call Wire before RunPass.
std::unique_ptr<FStimulusNetwork> ConstructStimulusNetwork()
{
    return std::make_unique<FStimulusNetwork>();
}

// Stores raw pointers into the brain, so the brain must stay at the same address until its pass is
// over. RunPass does not wire by itself; it must get the same brain, or gains would go to one
// brain while levels, pools and selections came from another.
void FStimulusNetwork::Wire(FAIBrain& Brain)
{
    for (size_t O = 0; O < Outputs.size(); ++O)
    {
        Outputs[O]->Selection = &Brain.Selections[O];
        Outputs[O]->Pool = &Brain.Pools[O];
    }
    for (size_t I = 0; I < Nodes.size(); ++I)
        Nodes[I]->State = &Brain.NodeStates[I];
    // Slot 0 of Lists is null, so the loop starts at 1 here and in ResetStimulusNetwork.
    for (size_t I = 1; I < Lists.size(); ++I)
        Lists[I]->List = &Brain.InputLists[I];
}

void FStimulusNetwork::ResetStimulusNetwork(FStimulusContext& InContext)
{
    for (size_t I = 1; I < Lists.size(); ++I)
        Lists[I]->Gather(InContext);
}

// Reads the controller's own knowledge, gathers the lists, gives each node a gain and a priority,
// and runs the nodes from highest to lowest priority so that they fill the pools. Coalitions are
// then settled and the best entry of each pool becomes the brain's selection, which the next pass
// reads for hysteresis.
void FStimulusNetwork::RunPass(FAIBrain& Brain)
{
    Brain.PassCacheFlags = uint8_t(Brain.PassCacheFlags | 0x07);
    // Raised before any scoring, so all candidates of this pass carry the new number as their
    // Stamp.
    ++Brain.EvalCounter;
    // The network serves one brain after another, so values cached from the previous pass may
    // belong to a different controller and must be stale before the Fetch below.
    Self.Cache.MarkAllStale();
    ReadSelfKnowledge(Brain.KnowledgeBase, Brain.Self);

    // Starts from a blank context so that no node, output or item pointer of the last pass
    // survives.
    Context = FStimulusContext{};
    Context.Network = this;
    Context.Brain = &Brain;
    // -1 marks that no list item is current; the knowledge base stands in as the item.
    Context.ItemIndex = -1;
    Context.Item = &Brain.KnowledgeBase;
    Self.Fetch(Context);

    // Must come before the nodes run, because Run takes its item count from the gathered list.
    ResetStimulusNetwork(Context);
    // Only the pools are emptied. Brain.Selections still holds the previous results, which Run
    // passes on for hysteresis.
    for (FStimulusPool& Pool : Brain.Pools)
        Pool.Empty();
    // Preparing a node can raise the priority of nodes on either side of it in the array. One
    // prepared later adds its own gain on top of what it was already raised to.
    for (auto& Node : Nodes)
        PrepareNode(*Node, Context);
    // A prerequisite may have been raised although its own gain is 0, and its scores would all be
    // 0, so it is dropped. This needs a separate loop, because a later node can raise an earlier
    // one while preparation is still going on.
    for (auto& Node : Nodes)
        if (Node->State->Gain == 0)
            Node->Priority = 0;

    // Refilled in index order each pass, so ties do not depend on how the previous pass was
    // sorted.
    for (size_t I = 0; I < Nodes.size(); ++I)
        Order[I] = Nodes[I].get();
    SortNodesByPriority(Order.data(), int32_t(Order.size()));
    // The sort is ascending, so walking from the end runs the highest priority first. That puts
    // inhibitors into the pools before the nodes that list them. On equal priorities the higher
    // index runs first.
    for (size_t I = Order.size(); I-- > 0;)
        if (Order[I]->Priority != 0)
        {
            // ScoreItem copies this into Candidate.Node, which later decides whose Combine is used
            // and whose entries are dropped.
            Context.CurrentNode = Order[I];
            Order[I]->Run(Context, Brain.Selections.data());
        }

    // Needs complete pools, so it follows all runs, and it must precede the selection below
    // because it sets the scores of broken groups to 0.
    for (int32_t Index : CoalitionNodes)
        ResolveCoalition(*Nodes[size_t(Index)]);

    for (size_t O = 0; O < Outputs.size(); ++O)
    {
        FStimulusEntry& Selection = Brain.Selections[O];
        FStimulusEntry* Best = Brain.Pools[O].Count > 0 ? SelectBest(Brain.Pools[O]) : nullptr;
        // Copied by value, since the pool entry is reused in the next pass.
        if (Best)
            Selection = *Best;
        else
            Selection.Score = 0;
    }
    // A hook for derived networks; the base version does nothing.
    EndOfPass(Context);
}

// Finds the node by comparing pointers with this brain's network, so a selection made by nodes of
// another network gives -1.
int32_t SelectedNodeIndex(const FAIBrain& Brain, int32_t Output)
{
    if (Output < 0 || Output >= SO_NumOutputs || !Brain.Network)
        return -1;
    const FStimulusEntry& Selection = Brain.Selections[size_t(Output)];
    // An empty selection has only its score cleared and may still name an old node, so the score
    // is tested first.
    if (Selection.Score == 0 || !Selection.Node)
        return -1;
    for (size_t I = 0; I < Brain.Network->Nodes.size(); ++I)
        if (Brain.Network->Nodes[I].get() == Selection.Node)
            return int32_t(I);
    return -1;
}
