// The node protocol shared by every decision node.

#include "ai/decision_network/StimulusNode.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

// Entries and the Group links point into Storage, so resizing Storage later would leave them
// dangling. Each entry starts as a group of one, linked to itself.
FStimulusPool::FStimulusPool(int32_t InCapacity) : Count(0), Capacity(InCapacity)
{
    Storage.resize(size_t(InCapacity));
    Entries.resize(size_t(InCapacity));
    for (int32_t I = 0; I < InCapacity; ++I)
    {
        Storage[size_t(I)].Group = &Storage[size_t(I)];
        Entries[size_t(I)] = &Storage[size_t(I)];
    }
}

// Makes room for |N| items and drops the contents if it has to grow. A negative N keeps the list
// growable and records the storage already there: with 8 items stored and no resize needed, N = -1
// sets Capacity to -8, so room gained earlier is kept.
void FStimulusInputList::SetCapacity(int32_t N)
{
    const int32_t NewRoom = N < 0 ? -N : N;
    if (NewRoom > Room() || Items.size() < size_t(NewRoom))
    {
        Items.clear();
        Items.resize(size_t(NewRoom));
    }
    Capacity = N < 0 ? -int32_t(Items.size()) : N;
}

void PrepareNode(FStimulusNode& Node, FStimulusContext& Context)
{
    // Set before the gain is computed, because gain functions receive only the context.
    Context.CurrentNode = &Node;
    if (Node.Weight == 0)
    {
        Node.State->BaseGain = 0;
        Node.State->Gain = 0;
    }
    else
    {
        const uint32_t G = Node.ComputeBaseGain(Context);
        Node.State->BaseGain = G;
        Node.State->Gain = Q15Mul(G, Node.Weight);
    }
    // Adds to any raise from nodes prepared earlier in the pass: a prerequisite already raised to
    // 0x7334 with a gain of 0x8000 ends at 0xF334. It relies on Run having cleared the priority in
    // the last pass.
    Node.Priority += Node.State->Gain;
    ScheduleNode(Node, Context);
}

void ScheduleNode(FStimulusNode& Node, FStimulusContext& Context)
{
    if (Node.MinLevel > Context.Brain->Level)
        Node.Priority = 0;
    // A node that will not run has no need of its prerequisites, so it leaves their priorities
    // alone.
    if (Node.Priority != 0)
        Node.RaisePrerequisites(Context, Node.Priority);
}

// Puts a prerequisite strictly above the node that needs it. With Value 0x4000, a priority of
// 0x4000 becomes 0x4001, while 0x5000 stays. The new value is passed on to its own prerequisites,
// so the prerequisite graph must have no cycles, or the recursion would not end.
void RaiseNodePriority(FStimulusNode& Node, FStimulusContext& Context, uint32_t Value)
{
    if (Value >= Node.Priority)
    {
        Node.Priority = Value + 1;
        Node.RaisePrerequisites(Context, Value + 1);
    }
}

void FStimulusNode::RaisePrerequisites(FStimulusContext& Context, uint32_t Value)
{
    for (FStimulusNode* Prerequisite : Prerequisites)
        RaiseNodePriority(*Prerequisite, Context, Value);
}

void SortNodesByPriority(FStimulusNode** Nodes, int32_t N)
{
    for (int32_t I = 1; I < N; ++I)
    {
        FStimulusNode* Moving = Nodes[I];
        int32_t J = I;
        while (J > 0 && Nodes[J - 1]->Priority > Moving->Priority)
        {
            Nodes[J] = Nodes[J - 1];
            --J;
        }
        Nodes[J] = Moving;
    }
}

void FStimulusNode::Run(FStimulusContext& Context, FStimulusEntry* Selections)
{
    const int32_t N = Input ? Input->Count() : 0;
    // While a pool has room, later insertions take higher slots and SelectBest prefers the higher
    // slot on a tie, so of two equal items the one with the lower index wins.
    for (int32_t I = N - 1; I >= 0; --I)
    {
        Context.ItemIndex = I;
        Input->Fetch(Context);
        Evaluate(Context, Selections);
    }
    // PrepareNode adds to Priority in the next pass, so it has to start from 0.
    Priority = 0;
}

// Lifts the score of a candidate that repeats the last selection. With B = 0x4000, D is 0x2000: a
// score of 0x1000 becomes 0x3000, 0x2000 becomes 0x6000, 0x4000 becomes 0x6AAA and 0x8000 stays
// 0x8000. The two segments meet at D, so the order of scores is kept.
uint32_t ApplyHysteresis(uint32_t Score, const FStimulusEntry& Selection, const FStimulusContext& Context,
                         const FStimulusNode& Node, const FStimulusPool& Pool)
{
    // Both the item and the node kind must match; the same item chosen by another kind of node
    // gets no lift.
    if (Selection.Item != Context.Item || Selection.Kind != Node.Kind)
        return Score;
    const uint32_t B = Q15Mul(Q15Mul(Selection.Score, Pool.Gain), Node.State->Hysteresis);
    const uint32_t D = (0x8000u - B) >> 1;
    const uint32_t X = Score;
    // A score of 0 is not lifted. This also avoids dividing by zero below when B is 0x8000 and D
    // is 0.
    if (X == 0)
        return 0;
    if (X <= D)
        return ((X << 15) / D) - X;
    const uint32_t Divisor = 0x8000u - D;
    if (Divisor == 0)
        return 0x8000u;
    // The subtraction may wrap in unsigned arithmetic, but adding 0x40000000 wraps it back, so the
    // result is exact.
    return ((X - 0x10000u) * D + 0x40000000u) / Divisor;
}

bool FStimulusNode::ScoreItem(FStimulusContext& Context, int32_t Slot, const FStimulusEntry& Selection,
                              FStimulusEntry& Candidate)
{
    Candidate = FStimulusEntry{};
    Candidate.Stamp = Context.Brain->EvalCounter;
    Candidate.Item = Context.Item;
    Candidate.Kind = Kind;
    Candidate.ItemIndex = Context.ItemIndex;
    Candidate.Node = Context.CurrentNode;
    Candidate.Output = Context.CurrentOutput;
    Candidate.Gain = State->Gain;
    Candidate.BaseGain = State->BaseGain;
    Candidate.Inhibitor = Inhibitory ? 1 : 0;
    Candidate.Value = Kernel(Context, Slot);
    Candidate.Base = Candidate.Score = Q15Mul(Candidate.Value, Candidate.Gain);
    // Inhibitors get no hysteresis, and a selection score of 0 means there was no previous choice.
    if (!Inhibitory && Selection.Score != 0)
        Candidate.Base = Candidate.Score =
            ApplyHysteresis(Candidate.Score, Selection, Context, *this, *Outputs[Slot]->Pool);
    // Rejected before the payload is filled, so FillPayload runs only for candidates that will be
    // offered for insertion.
    if (Candidate.Base == 0 || Candidate.Score == 0)
        return false;
    Candidate.ClearPayload();
    FillPayload(Context, Slot, Candidate);
    return true;
}

// Scores all outputs before inserting anything. If one slot fails, the item leaves no entry in any
// pool, so a group is never created with members missing.
void FStimulusNode::Evaluate(FStimulusContext& Context, FStimulusEntry* Selections)
{
    FStimulusEntry Candidates[4];
    for (int32_t Slot = 0; Slot < NumOutputs; ++Slot)
    {
        Context.CurrentOutput = Outputs[Slot];
        if (!ScoreItem(Context, Slot, Selections[Outputs[Slot]->Index], Candidates[Slot]))
            return;
    }
    FStimulusEntry* Made[4] = {};
    for (int32_t Slot = 0; Slot < NumOutputs; ++Slot)
    {
        Context.CurrentOutput = Outputs[Slot];
        Made[Slot] = InsertCandidate(Context, Candidates[Slot]);
    }
    // Links the entries into a ring in slot order; with two outputs, 0 points to 1 and 1 back to
    // 0. This has to wait until all are inserted, because InsertCandidate resets each entry's
    // Group to itself.
    if (NumOutputs > 1)
        for (int32_t Slot = 0; Slot < NumOutputs; ++Slot)
            Made[Slot]->Group = Made[(Slot + 1) % NumOutputs];
}

namespace
{
// Applies the influence of Source on Target (step c/d of the pair pass).
void Influence(FStimulusContext& Context, FStimulusEntry& Target, FStimulusEntry& Source, uint32_t Infl)
{
    // An entry already at 0 cannot be revived by support.
    if (Infl == 0 || Target.Score == 0)
        return;
    // Uses the source's Base, not its Score, so support a source has just received is not passed
    // on to others.
    uint32_t T = Q15Mul(Source.Base, Infl);
    if (T == 0)
        return;
    // The source's node decides the effect: an inhibitory one lowers the target, any other may
    // raise it.
    const int32_t R = Source.Node->Combine(Target, T);
    if (R > 0)
    {
        Target.Supporter = &Source;
        Target.SupporterItem = Source.Item;
    }
    if (R != 0)
        Source.Node->OnInfluence(Context, Target, Source);
}
} // namespace

FStimulusEntry* InsertCandidate(FStimulusContext& Context, const FStimulusEntry& Candidate)
{
    FStimulusPool& Pool = *Candidate.Output->Pool;
    FStimulusEntry* Q = nullptr;
    if (Pool.Count >= Pool.Capacity)
    {
        // A full pool overwrites its weakest entry, whatever the newcomer's score.
        Q = Pool.Weakest ? Pool.Weakest : Pool.Entries[size_t(Pool.Count - 1)];
        // Losing one member breaks the whole coalition, so the partners in other pools are zeroed
        // as well.
        if (Q->Group != Q)
            DissolveGroup(*Q);
    }
    else
        Q = Pool.Entries[size_t(Pool.Count++)];
    *Q = Candidate;
    Q->Group = Q;
    Candidate.Output->Admit(*Context.Brain, *Q);
    // Inhibitors already in the pool act in the first pass and all other entries in the second, so
    // the newcomer's Base is reduced before it supports anyone.
    for (int32_t Pass = 0; Pass < 2; ++Pass)
        for (int32_t I = Pool.Count - 1; I >= 0; --I)
        {
            FStimulusEntry* P = Pool.Entries[size_t(I)];
            if (P == Q || P->Score == 0 || (P->Inhibitor != 0) != (Pass == 0))
                continue;
            uint32_t PonQ = 0, QonP = 0;
            Candidate.Output->PairKernel(*Context.Brain, *P, *Q, PonQ, QonP);
            if (P->Base == 0 || Q->Base == 0)
                continue;
            // The newcomer acts first, so if it inhibits P, the influence P returns is already
            // based on the reduced Base.
            Influence(Context, *P, *Q, QonP);
            Influence(Context, *Q, *P, PonQ);
        }
    // Searched afresh after each insertion, since the influences may have changed the scores of
    // many entries.
    FStimulusEntry* Weakest = Pool.Entries[size_t(Pool.Count - 1)];
    for (int32_t I = Pool.Count - 2; I >= 0; --I)
        if (Pool.Entries[size_t(I)]->Score < Weakest->Score)
            Weakest = Pool.Entries[size_t(I)];
    Pool.Weakest = Weakest;
    Q->Group = Q;
    return Q;
}

// With Base 0x4000 and T 0x4000 the result is 0x6000. Base stays as it was, so a second influence
// of 0x2000 gives 0x5000 and changes nothing: the strongest single supporter counts, not the sum.
int32_t FStimulusNode::Combine(FStimulusEntry& P, uint32_t& T)
{
    if (Inhibitory)
        return CombineInhibitory(P, T);
    // A noisy-OR of the entry's own activation and the influence.
    const uint32_t R = P.Base + T - Q15Mul(P.Base, T);
    T = R;
    if (R > P.Score)
    {
        P.Score = R;
        return 1;
    }
    return 0;
}

// Scales the score by 1 - T: 0x6000 with T 0x2000 becomes 0x4800, and T 0x8000 gives 0. T must not
// exceed 0x8000, or the subtraction wraps. Base takes the new score too, which also weakens the
// entry's influence on others.
int32_t CombineInhibitory(FStimulusEntry& P, uint32_t& T)
{
    const uint32_t S = Q15Mul(P.Score, 0x8000u - T);
    P.Score = P.Base = T = S;
    return -1;
}

// Takes E out of its ring and calls itself on the member before it, until each member stands alone
// with score 0 and has been released. The entries keep their pool slots; later steps skip them by
// their zero score.
void DissolveGroup(FStimulusEntry& E)
{
    if (E.Group && E.Group != &E)
    {
        // The member before E in the cycle (a cycle has at most four members).
        FStimulusEntry* Before = E.Group;
        for (int32_t Steps = 0; Before->Group != &E && Steps < 8; ++Steps)
            Before = Before->Group;
        if (Before->Group == &E)
        {
            Before->Group = E.Group;
            DissolveGroup(*Before);
        }
    }
    E.Group = &E;
    E.Score = 0;
    if (E.Output)
        E.Output->Release(E);
}

// Inhibitors are never returned. A TakeLatest pool gives its highest filled slot whatever the
// score; other pools give the highest score above 0, with ties going to the higher slot. The
// result is null if nothing qualifies.
FStimulusEntry* SelectBest(FStimulusPool& Pool)
{
    if (Pool.TakeLatest)
    {
        for (int32_t I = Pool.Count - 1; I >= 0; --I)
            if (Pool.Entries[size_t(I)]->Inhibitor == 0)
                return Pool.Entries[size_t(I)];
        return nullptr;
    }
    FStimulusEntry* Best = nullptr;
    uint32_t BestScore = 0;
    for (int32_t I = Pool.Count - 1; I >= 0; --I)
    {
        FStimulusEntry* E = Pool.Entries[size_t(I)];
        if (E->Inhibitor == 0 && E->Score > BestScore)
        {
            Best = E;
            BestScore = E->Score;
        }
    }
    return Best;
}

int32_t FStimulusNode::VerifyGroup(FStimulusEntry& E)
{
    if (NumOutputs < 2)
        return 0;
    // Start with the member of the node's last output.
    FStimulusEntry* Start = &E;
    for (int32_t Steps = 0; Steps < 4 && Start->Output != Outputs[NumOutputs - 1]; ++Steps)
        Start = Start->Group;
    bool AllBest = true;
    FStimulusEntry* Member = Start;
    for (int32_t Steps = 0; Steps < 4; ++Steps)
    {
        if (SelectBest(*Member->Output->Pool) != Member)
        {
            AllBest = false;
            break;
        }
        Member = Member->Group;
        if (Member == Start)
            break;
    }
    if (AllBest)
        return 0;
    // The 1 returned after this tells ResolveCoalition that the pool's best has changed and is
    // worth another look.
    DissolveGroup(E);
    return 1;
}

// Follows the ring from the best entry of the first output and checks that each next member is
// also the best in its own pool. If the chain breaks against a single entry or a group that wins
// everywhere, this node's entries are dropped; a rival group that does not win everywhere is
// dissolved and the pool is tried again.
void ResolveCoalition(FStimulusNode& Node)
{
    FStimulusEntry* Prev = SelectBest(*Node.Outputs[0]->Pool);
    if (!Prev || Prev->Group == Prev)
    {
        DropNodeEntries(Node);
        return;
    }
    for (int32_t Slot = 1; Slot < Node.NumOutputs; ++Slot)
    {
        FStimulusPool& Pool = *Node.Outputs[Slot]->Pool;
        // Each failed check dissolves a group and zeroes its score, so the
        // loop ends within the pool's count.
        for (int32_t Tries = 0;; ++Tries)
        {
            FStimulusEntry* B = SelectBest(Pool);
            if (!B || B->Group == B || Tries > Pool.Count)
            {
                DropNodeEntries(Node);
                return;
            }
            // Relies on Evaluate linking the ring in slot order, so the next member belongs to
            // this slot's output.
            if (Prev->Group == B)
            {
                Prev = B;
                break;
            }
            if (B->Node->VerifyGroup(*B) == 0)
            {
                DropNodeEntries(Node);
                return;
            }
        }
    }
}

void DropNodeEntries(FStimulusNode& Node)
{
    for (int32_t Slot = Node.NumOutputs - 1; Slot >= 0; --Slot)
    {
        FStimulusPool& Pool = *Node.Outputs[Slot]->Pool;
        for (int32_t I = Pool.Count - 1; I >= 0; --I)
        {
            FStimulusEntry* E = Pool.Entries[size_t(I)];
            // Dissolving an entry zeroes its partners in the other pools too, so the score test
            // skips those when the loop reaches them.
            if (E->Node == &Node && E->Score != 0)
            {
                DissolveGroup(*E);
                E->Score = 0;
                E->Output->Release(*E);
            }
        }
    }
}
