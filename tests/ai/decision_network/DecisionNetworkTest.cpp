// The decision network on mercenaries of the two-room level: the pool's
// insertion and pair passes, full passes whose pools and selections match
// the self nodes' formulas, coalitions, hysteresis across passes, and two
// controllers sharing the level's network without sharing state.

#include "../AILevelTest.h"

#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusNetwork.h"

#include <cmath>
#include <map>
#include <set>

namespace
{
// A node whose kernel gives a set value and whose entries carry a set mode.
class FTestNode final : public FStimulusNode
{
public:
    explicit FTestNode(bool InInhibitory = false) : FStimulusNode(0x7E57, InInhibitory) {}
    uint32_t Kernel(FStimulusContext&, int32_t) override { return Value; }
    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override { E.Payload1 = Mode; }
    uint32_t Value = 0;
    int32_t Mode = 0;
};

class DecisionNetworkTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Brain = Kb->Brain;
        PrepareSelf(*Kb);
    }
    // A healthy mercenary at time 100 whose other self values are neutral.
    static void PrepareSelf(UAIKnowledgeBase& K)
    {
        K.Now = 100.0f;
        K.Snapshot.Health = 100;
        K.Snapshot.ModeChangeTime = 0.0f;
    }
    int32_t NodeIndex(const FStimulusNode* Node) const
    {
        for (int32_t I = 0; I < 64; ++I)
            if (Brain->Network->Nodes[size_t(I)].get() == Node)
                return I;
        return -1;
    }
    // The live entries (Score non-zero) of an output's pool, by node index.
    std::map<int32_t, uint32_t> LiveScores(int32_t Output) const
    {
        std::map<int32_t, uint32_t> Out;
        const FStimulusPool& Pool = Brain->Pools[size_t(Output)];
        for (int32_t I = 0; I < Pool.Count; ++I)
            if (Pool.Entries[size_t(I)]->Score != 0)
                Out[NodeIndex(Pool.Entries[size_t(I)]->Node)] = Pool.Entries[size_t(I)]->Score;
        return Out;
    }
    int32_t SelectedNode(int32_t Output) const
    {
        const FStimulusEntry& S = Brain->Selections[size_t(Output)];
        return S.Score == 0 ? -1 : NodeIndex(S.Node);
    }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    FAIBrain* Brain = nullptr;
};

uint32_t Mul(uint32_t A, uint32_t B)
{
    return uint32_t((uint64_t(A) * B) >> 15);
}
} // namespace

TEST_F(DecisionNetworkTest, AFullPoolOverwritesItsWeakestAndSameModesExciteEachOther)
{
    FStimulusNetwork& Network = *Brain->Network;
    Network.Wire(*Brain);
    FStimulusPool Small(3);
    FMoveModeOutput Output;
    Output.Pool = &Small;
    FStimulusNodeState State;
    State.Gain = State.BaseGain = 0x8000;
    FTestNode Node;
    Node.State = &State;
    Node.Outputs[0] = &Output;
    FStimulusEntry Selections[4];
    FStimulusContext Context;
    Context.Network = &Network;
    Context.Brain = Brain;
    Context.Item = Kb;
    Context.CurrentNode = &Node;

    const auto Score = [&](uint32_t Value, int32_t Mode)
    {
        Node.Value = Value;
        Node.Mode = Mode;
        Node.Evaluate(Context, Selections);
    };
    Score(0x3000, 1);
    Score(0x1000, 2);
    Score(0x2000, 3);
    ASSERT_EQ(Small.Count, 3);
    EXPECT_EQ(Small.Weakest, Small.Entries[1]);
    // Full: the weakest is overwritten even by a weaker newcomer.
    Score(0x0800, 4);
    EXPECT_EQ(Small.Count, 3);
    EXPECT_EQ(Small.Entries[1]->Score, 0x0800u);
    EXPECT_EQ(Small.Entries[1]->Payload1, 4);
    EXPECT_EQ(Small.Weakest, Small.Entries[1]);

    // Two entries of one mode raise each other by 0x4000 scaled by the
    // other's Base, as a noisy-OR with their own Base.
    Small.Empty();
    Score(0x4000, 7);
    Score(0x2000, 7);
    FStimulusEntry& P = *Small.Entries[0];
    FStimulusEntry& Q = *Small.Entries[1];
    const uint32_t TonP = Mul(0x2000, 0x4000), TonQ = Mul(0x4000, 0x4000);
    EXPECT_EQ(P.Score, 0x4000 + TonP - Mul(0x4000, TonP));
    EXPECT_EQ(Q.Score, 0x2000 + TonQ - Mul(0x2000, TonQ));
    EXPECT_EQ(P.Base, 0x4000u) << "influences never change Base";
    EXPECT_EQ(P.Supporter, &Q);
    EXPECT_EQ(Q.Supporter, &P);

    // An inhibitor of the same mode scales Score and Base together.
    FStimulusNodeState InhibitorState;
    InhibitorState.Gain = 0x8000;
    FTestNode Inhibitor(true);
    Inhibitor.State = &InhibitorState;
    Inhibitor.Outputs[0] = &Output;
    Inhibitor.Value = 0x8000;
    Inhibitor.Mode = 9;
    Small.Empty();
    Score(0x6000, 9);
    Context.CurrentNode = &Inhibitor;
    Inhibitor.Evaluate(Context, Selections);
    const uint32_t T = Mul(0x8000, 0x4000);
    EXPECT_EQ(Small.Entries[0]->Score, Mul(0x6000, 0x8000 - T));
    EXPECT_EQ(Small.Entries[0]->Base, Small.Entries[0]->Score);
    EXPECT_EQ(Small.Entries[1]->Inhibitor, 1);
    EXPECT_EQ(SelectBest(Small), Small.Entries[0]) << "an inhibitor is never selected";
}

TEST_F(DecisionNetworkTest, TheFirstUpdateOnlyWiresAndTwoControllersShareTheLevelsNetwork)
{
    AAIController* Other = MakeMerc(RoomA + FVector(50, 0, 0));
    FAIBrain* OtherBrain = Other->KnowledgeBase->Brain;
    ASSERT_NE(OtherBrain, nullptr);
    EXPECT_EQ(OtherBrain->Network, Brain->Network);
    EXPECT_EQ(OtherBrain->EvalCounter, -1) << "the wiring update runs no pass";
    EXPECT_EQ(OtherBrain->Selections[SO_Action].Score, 0u);
    EXPECT_EQ(OtherBrain->WireOnly, 0);
    // The network is wired to the brain constructed last.
    EXPECT_EQ(Brain->Network->Action.Pool, &OtherBrain->Pools[SO_Action]);
    EXPECT_EQ(Brain->Network->Nodes[0]->State, &OtherBrain->NodeStates[0]);
}

TEST_F(DecisionNetworkTest, EveryNodeIsBuiltInItsWiredForm)
{
    const std::set<int32_t> Inhibitors = {18, 25, 28, 29, 30, 31, 33, 39, 46, 49, 51, 54, 56, 58, 63};
    const std::map<int32_t, int32_t> MultiOutput = {{3, 2}, {5, 2}, {13, 2}, {26, 2}, {32, 2}, {62, 4}};
    std::set<uint32_t> Kinds;
    for (int32_t I = 0; I < 64; ++I)
    {
        const FStimulusNode* Node = Brain->Network->Nodes[size_t(I)].get();
        ASSERT_NE(Node, nullptr) << I;
        EXPECT_EQ(Node->Inhibitory, Inhibitors.count(I) != 0) << I;
        EXPECT_EQ(Node->NumOutputs, MultiOutput.count(I) ? MultiOutput.at(I) : 1) << I;
        EXPECT_TRUE(Kinds.insert(Node->Kind).second) << "node " << I << " shares its kind";
        EXPECT_NE(Node->Input, nullptr) << I;
        if (Node->Inhibitory)
        {
            EXPECT_TRUE(Node->Prerequisites.empty()) << I;
        }
    }
}

TEST_F(DecisionNetworkTest, WithEmptyListsOnlySelfNodesMakeCandidatesWithTheirFormulaScores)
{
    Brain->Self.KbLevelA = 0.5f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(Brain->EvalCounter, 0);
    for (int32_t Output = 0; Output < SO_NumOutputs; ++Output)
        for (const auto& [Node, Score] : LiveScores(Output))
            EXPECT_LT(Node, 10) << "output " << Output;

    // ConditionRatio 1.0, view score 0, no torch, vision bit 2 clear.
    EXPECT_EQ(LiveScores(SO_Gaze), (std::map<int32_t, uint32_t>{{0, Mul(FloatToQ15(0.5f), 0x7333)}}));
    // Node 9: AmmoFill 0 is below the ramp: 0x8000 times its gain; node 1: its gain.
    EXPECT_EQ(LiveScores(SO_Action), (std::map<int32_t, uint32_t>{{1, 0x0020u}, {9, 0x0666u}}));
    // Node 5's movement mode loses to node 2's: its coalition is dropped
    // and takes its destination along.
    EXPECT_EQ(LiveScores(SO_MoveMode),
              (std::map<int32_t, uint32_t>{{2, Mul(0x8000, 0x4000)}, {4, Mul(0x6666, 0x4000)}}));
    EXPECT_TRUE(LiveScores(SO_Destination).empty());

    EXPECT_EQ(SelectedNode(SO_Gaze), 0);
    EXPECT_EQ(SelectedNode(SO_Action), 9);
    EXPECT_EQ(Brain->Selections[SO_Action].Payload1, 7);
    EXPECT_EQ(SelectedNode(SO_MoveMode), 2);
    EXPECT_EQ(Brain->Selections[SO_MoveMode].Payload1, 2);
    EXPECT_EQ(Brain->Selections[SO_Destination].Score, 0u) << "an empty pool leaves no decision";
    EXPECT_EQ(Brain->Selections[SO_Gaze].Stamp, 0);
}

TEST_F(DecisionNetworkTest, ACoalitionStandsWhenBothOfItsEntriesWin)
{
    // Vision bit 2 and a fresh stamp: node 5 gains 0x8000 and its movement
    // mode scores the full 0x8000.
    Kb->Snapshot.VisionMode = 0x04;
    Kb->Snapshot.ModeChangeTime = 100.0f;
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(SelectedNode(SO_MoveMode), 5);
    EXPECT_EQ(Brain->Selections[SO_MoveMode].Payload1, 4);
    ASSERT_EQ(SelectedNode(SO_Destination), 5);
    const FStimulusEntry& Stay = Brain->Selections[SO_Destination];
    EXPECT_EQ(Stay.Item, Kb) << "staying where the controller is";
    EXPECT_EQ(Stay.Payload0, 0x1999);
    // v = 0x8000 (no count, condition non-zero for more than 5 s, calm).
    EXPECT_EQ(Stay.Value, uint32_t(std::trunc(32768.0f * 0.5999756f)));
    EXPECT_EQ(Stay.Score, Stay.Value) << "gain 0x8000";
}

TEST_F(DecisionNetworkTest, HysteresisKeepsTheSelectedMovementMode)
{
    Brain->UpdateStimulusNetwork(0);
    ASSERT_EQ(SelectedNode(SO_MoveMode), 2);
    // Torch on and a view score on node 4's ramp: fresh, node 4 would win
    // (13,499 against 13,107); the previous selection lifts node 2 above it.
    Kb->Snapshot.TorchOn = 1;
    Brain->Self.SmoothedViewScore = 14168.0f / 32768.0f;
    const uint32_t LevelB = FloatToQ15(Brain->Self.SmoothedViewScore);
    const uint32_t Up = ((LevelB - 0x2CCC) << 15) / 0x0CCD;
    const uint32_t Node4 = Mul(std::max<uint32_t>(Up, 0x6666), 0x4000);
    const uint32_t Raw2 = Mul(0x6666, 0x4000);
    ASSERT_GT(Node4, Raw2);
    const uint32_t B = Mul(Mul(0x4000, 0x0CCC), 0x4000);
    const uint32_t D = (0x8000 - B) >> 1;
    const uint32_t Lifted = ((Raw2 << 15) / D) - Raw2;
    ASSERT_GT(Lifted, Node4);
    Brain->UpdateStimulusNetwork(0);
    EXPECT_EQ(LiveScores(SO_MoveMode)[4], Node4);
    EXPECT_EQ(LiveScores(SO_MoveMode)[2], Lifted);
    EXPECT_EQ(SelectedNode(SO_MoveMode), 2);

    // The same values on a fresh brain select node 4.
    AAIController* Fresh = MakeMerc(RoomA + FVector(50, 0, 0));
    FAIBrain* FreshBrain = Fresh->KnowledgeBase->Brain;
    PrepareSelf(*Fresh->KnowledgeBase);
    Fresh->KnowledgeBase->Snapshot.TorchOn = 1;
    FreshBrain->Self.SmoothedViewScore = Brain->Self.SmoothedViewScore;
    FreshBrain->UpdateStimulusNetwork(0);
    EXPECT_EQ(FreshBrain->Selections[SO_MoveMode].Payload1, 1);
}

TEST_F(DecisionNetworkTest, PassesOfTwoControllersLeakNothingIntoEachOther)
{
    AAIController* Other = MakeMerc(RoomA + FVector(50, 0, 0));
    FAIBrain* OtherBrain = Other->KnowledgeBase->Brain;
    PrepareSelf(*Other->KnowledgeBase);
    Brain->Self.KbLevelA = 0.5f;
    OtherBrain->Self.KbLevelA = 0.0f;
    OtherBrain->Self.AuxFlag = 1;

    Brain->UpdateStimulusNetwork(0);
    const FStimulusEntry GazeA = Brain->Selections[SO_Gaze];
    const FStimulusEntry ActionA = Brain->Selections[SO_Action];
    OtherBrain->UpdateStimulusNetwork(0);
    // The other controller's self cache was recomputed: no gaze of A's level.
    EXPECT_EQ(OtherBrain->Selections[SO_Gaze].Score, 0u);
    EXPECT_EQ(OtherBrain->Selections[SO_Action].Payload1, 6) << "node 8's action 6 under AuxFlag";
    EXPECT_EQ(OtherBrain->Selections[SO_Action].Item, Other->KnowledgeBase);
    // A's selections are untouched by B's pass.
    EXPECT_EQ(Brain->Selections[SO_Gaze].Score, GazeA.Score);
    EXPECT_EQ(Brain->Selections[SO_Action].Payload1, ActionA.Payload1);
    EXPECT_EQ(Brain->Selections[SO_Action].Item, Kb);
    // And A's next pass sees its own values again, its own gaze lifted by
    // its own previous selection.
    Brain->UpdateStimulusNetwork(0);
    const uint32_t D = (0x8000 - Mul(Mul(GazeA.Score, 0x0CCC), 0x4000)) >> 1;
    ASSERT_LE(GazeA.Score, D);
    EXPECT_EQ(Brain->Selections[SO_Gaze].Score, ((GazeA.Score << 15) / D) - GazeA.Score);
    EXPECT_EQ(Brain->Selections[SO_Action].Payload1, 7);
    EXPECT_EQ(Brain->EvalCounter, 1);
    EXPECT_EQ(OtherBrain->EvalCounter, 0);
}

TEST_F(DecisionNetworkTest, FixedListsKeepTheirCapacityAndGrowableOnesGrow)
{
    FStimulusNetwork& Network = *Brain->Network;
    Network.Wire(*Brain);
    std::vector<int32_t> Storage(60);
    std::vector<void*> Items;
    for (int32_t& Item : Storage)
        Items.push_back(&Item);
    FListInput& Input2 = *Network.Lists[2];
    Input2.Store(Items.data(), 60);
    EXPECT_EQ(Input2.Count(), 50) << "a fixed list counts only what it keeps";
    FStimulusContext Context;
    Context.Brain = Brain;
    Context.ItemIndex = 49;
    Input2.Fetch(Context);
    EXPECT_EQ(Context.Item, Items[49]);
    EXPECT_EQ(Input2.Cache.Stale[0], 0x3F);
    FListInput& Input3 = *Network.Lists[3];
    Input3.Store(Items.data(), 60);
    EXPECT_EQ(Input3.Count(), 60);
    Context.ItemIndex = 59;
    Input3.Fetch(Context);
    EXPECT_EQ(Context.Item, Items[59]);
    EXPECT_EQ(Context.ItemRecord, nullptr);
    FListInput& Input1 = *Network.Lists[1];
    Input1.Store(Items.data(), 3);
    Context.ItemIndex = 2;
    Input1.Fetch(Context);
    ASSERT_NE(Context.ItemRecord, nullptr);
    EXPECT_EQ(Context.ItemRecord->Flags & 1, 1) << "stored records are marked stale";
    EXPECT_EQ(Input1.Cache.Stale[1], 0x03);
}

TEST_F(DecisionNetworkTest, AnItemClaimedByAnotherControllerGetsItsInhibitor)
{
    AAIController* Other = MakeMerc(RoomA + FVector(50, 0, 0));
    const auto MakeItem = [&](int32_t Type, const FVector& At)
    {
        FAIKBEntry* Item = Kb->Entry(Type, CreateKnowledgeEntry(*Kb, nullptr, Type, 0));
        Item->Location = At;
        Item->SetAwareness(true);
        return Item;
    };
    FAIKBEntry* Theirs = MakeItem(AIKB_Spot18, RoomB);
    Theirs->SetCause(Other, 0.6f);
    FAIKBEntry* Mine = MakeItem(AIKB_Spot18, RoomB + FVector(20, 0, 0));
    Mine->SetCause(AI, 0.6f);
    FAIKBEntry* Unclaimed = MakeItem(AIKB_Spot18, RoomB + FVector(40, 0, 0));
    FAIKBEntry* Camera = MakeItem(AIKB_RemoteCam, RoomB);
    Camera->SetCause(Other, 0.0f); // a claimer without a score

    Brain->UpdateStimulusNetwork(0);
    std::map<const void*, const FStimulusEntry*> Inhibitors;
    const FStimulusPool& Pool = Brain->Pools[SO_Destination];
    for (int32_t I = 0; I < Pool.Count; ++I)
        if (Pool.Entries[size_t(I)]->Inhibitor && Pool.Entries[size_t(I)]->Score != 0)
            Inhibitors[Pool.Entries[size_t(I)]->Item] = Pool.Entries[size_t(I)];
    ASSERT_EQ(Inhibitors.count(Theirs), 1u);
    const FStimulusEntry& Claim = *Inhibitors[Theirs];
    EXPECT_EQ(NodeIndex(Claim.Node), 49);
    EXPECT_EQ(Claim.Score, 0x8000u);
    EXPECT_EQ(Claim.Payload1, int32_t(ProximityPayload((RoomB - Kb->Snapshot.EyeLocation).Length())));
    EXPECT_EQ(Inhibitors.count(Mine), 0u) << "its own claim";
    EXPECT_EQ(Inhibitors.count(Unclaimed), 0u);
    ASSERT_EQ(Inhibitors.count(Camera), 1u) << "node 63 always makes an entry";
    EXPECT_EQ(NodeIndex(Inhibitors[Camera]->Node), 63);
    EXPECT_EQ(Inhibitors[Camera]->Score, 0x4000u);
    EXPECT_NE(SelectedNode(SO_Destination), 49) << "inhibitors are never selected";
}

TEST_F(DecisionNetworkTest, TheViewConeRampsAtTheEdgesAndIsKeptPerRecord)
{
    struct Case
    {
        float Yaw, Pitch;
        uint32_t Expected;
    };
    const float H = 0.5f, V = 0.3f;
    const Case Cases[] = {
        {0.0f, 0.0f, 0x8000u},
        {0.52f, 0.0f, FloatToQ15((H + 0.025f - 0.52f) * 20.0f)},
        {-0.51f, 0.0f, uint32_t(TruncateToInt(double((-0.51f + H + 0.025f) * 655360.0f)))},
        {0.6f, 0.0f, 0u},
        {0.0f, 0.33f, FloatToQ15((V + 0.05f - 0.33f) * 10.0f)},
        {0.0f, -0.34f, uint32_t(TruncateToInt(double((-0.34f + V + 0.05f) * 327680.0f)))},
        {0.52f, 0.33f, Mul(FloatToQ15((H + 0.025f - 0.52f) * 20.0f), FloatToQ15((V + 0.05f - 0.33f) * 10.0f))},
    };
    for (const Case& C : Cases)
    {
        FItemDirectionGroup D;
        D.ViewYaw = C.Yaw;
        D.ViewPitch = C.Pitch;
        D.HalfFovYaw = H;
        D.HalfFovPitch = V;
        EXPECT_EQ(ViewConeQ15(D), C.Expected) << C.Yaw << ", " << C.Pitch;
    }

    // Through input 1: ahead of the eye and behind it; the half field of
    // view is never below 0.2 radians.
    Brain->Self.EyeLocation = FVector(0, 0, 0);
    Brain->Self.ViewDirection = FVector(1, 0, 0);
    Brain->Self.HalfFovYaw = 0;
    const auto MakeItem = [&](const FVector& At)
    {
        FAIKBEntry* Item = Kb->Entry(AIKB_Gadget, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Gadget, 0));
        Item->Location = At;
        return Item;
    };
    FAIKBEntry* Ahead = MakeItem(FVector(500, 0, 0));
    FAIKBEntry* Behind = MakeItem(FVector(-500, 0, 0));
    FItemDirectionGroup D;
    ComputeDirectionGroup(*Brain, *Ahead, D);
    EXPECT_EQ(D.HalfFovYaw, 0.2f);
    EXPECT_EQ(D.InPitchRange, 0x8000u);
    FStimulusNetwork& Network = *Brain->Network;
    Network.Wire(*Brain);
    FListInput& Input1 = *Network.Lists[1];
    void* Items[2] = {Ahead, Behind};
    Input1.Store(Items, 2);
    FStimulusContext Context;
    Context.Brain = Brain;
    Context.ItemIndex = 0;
    Input1.Fetch(Context);
    EXPECT_EQ(ItemViewCone(Context), 0x8000u);
    // Kept in the record: moving the view does not change it within the pass.
    Brain->Self.ViewDirection = FVector(-1, 0, 0);
    Input1.Fetch(Context);
    EXPECT_EQ(ItemViewCone(Context), 0x8000u);
    Context.ItemIndex = 1;
    Input1.Fetch(Context);
    EXPECT_EQ(ItemViewCone(Context), 0x8000u) << "now the view looks at it";
    Brain->Self.ViewDirection = FVector(1, 0, 0);
    Input1.Store(Items, 2); // a new pass marks every record stale
    Input1.Fetch(Context);
    EXPECT_EQ(ItemViewCone(Context), 0u);
}

TEST_F(DecisionNetworkTest, SelfGroupsAreComputedOncePerPassFromTheKnowledge)
{
    FSelfFeatures& F = Brain->Network->SelfInput->Cache;
    Brain->Self.SlotWeight[5] = 0.9f; // overwritten by the pass: the knowledge's look slots count
    for (FAIKBLookDirection& Slot : Kb->LookDirections)
        Slot.Weight = 1.0f;
    Kb->HighestForeignClaim = 0.25f;
    Kb->Snapshot.TeamZeroWithLives = 1;
    Kb->UntrustedActors = 3;
    Brain->Self.PawnStateB = 2;
    Brain->UpdateStimulusNetwork(0);
    // Group 0x20 was needed by the self nodes: computed, and its bit clear.
    EXPECT_EQ(F.Stale[0] & SG_Senses, 0);
    EXPECT_EQ(F.SelfSlotMix, 0x8000u) << "a slot mix above 1 is clamped";
    EXPECT_EQ(F.SelfState2, 0x8000u);
    EXPECT_EQ(ReadSelfCalm(F, *Brain), 0u) << "PawnStateB 2: not calm";
    // A value changed after the group was computed is not seen in the same pass.
    Brain->Self.PawnStateB = 0;
    RefreshSelfGroup(F, *Brain, SG_Senses);
    EXPECT_EQ(F.SelfState2, 0x8000u);
    // No navigation triangle: no flag, without touching the mesh.
    Brain->Self.NavCell = -1;
    F.Stale[0] |= SG_Count;
    RefreshSelfGroup(F, *Brain, SG_Count);
    EXPECT_EQ(F.SelfCellFlag, 0u);
    // The team group of the second byte.
    RefreshSelfTeamGroup(F, *Brain);
    EXPECT_EQ(F.UnaccountedTeamZero, -2.0f);
    EXPECT_EQ(F.RivalClaimMax, FloatToQ15(0.25f));
    EXPECT_EQ(F.Stale[1] & 1, 0);
    // Mix below 0 gives 0.
    float Negative[14] = {};
    Negative[10] = -1.0f;
    EXPECT_EQ(SelfSlotMixQ15(Negative), 0u);
}

TEST_F(DecisionNetworkTest, TheQuietTimeCountsFromThePassThatFoundTheConditionAtZeroAndTheFocusGivesItsPath)
{
    FSelfFeatures& F = Brain->Network->SelfInput->Cache;
    FSelfKnowledge& Self = Brain->Self;
    const auto Condition = [&](float Now, int32_t Health)
    {
        Kb->Now = Now;
        Kb->Snapshot.Health = Health;
        ReadSelfKnowledge(*Kb, Self);
        F.Stale[0] |= SG_Condition;
        RefreshSelfGroup(F, *Brain, SG_Condition);
    };
    Condition(100.0f, 100);
    EXPECT_EQ(F.QuietTime, 0.0f);
    EXPECT_EQ(F.ConditionRatio, 0x8000u) << "the body's whole condition is 100";
    Condition(110.0f, 0); // falls to 0 now: the quiet time starts
    EXPECT_EQ(Self.ConditionZeroTime, 110.0f);
    EXPECT_EQ(F.QuietTime, 0.0f);
    Condition(115.5f, 0);
    EXPECT_EQ(F.QuietTime, 5.5f);
    EXPECT_EQ(F.SinceConditionZero, 5.5f);
    Condition(120.0f, 40);
    EXPECT_EQ(F.QuietTime, 0.0f);
    EXPECT_EQ(F.ConditionRatio, FloatToQ15(0.4f));

    // The focus entry's path length, truncated; none without a focus.
    EXPECT_EQ(Self.FocusPathLength, -1);
    EXPECT_EQ(F.FocusPathLength, 0.0f);
    FAIKBEntry* Focus = Kb->Entry(AIKB_Gadget, CreateKnowledgeEntry(*Kb, nullptr, AIKB_Gadget, 0));
    Focus->PathInfo = std::make_unique<FAIPathInfo>();
    Focus->PathInfo->PathLength = 1234.75f;
    Kb->Order.LookAt = Focus;
    Condition(121.0f, 40);
    EXPECT_EQ(Self.FocusPathLength, 1234);
    EXPECT_EQ(F.FocusPathLength, 1234.0f);
    Focus->PathInfo->PathLength = -1.0f; // no path found: no length
    Condition(122.0f, 40);
    EXPECT_EQ(F.FocusPathLength, 0.0f);
    Kb->Order.LookAt = nullptr;
}
