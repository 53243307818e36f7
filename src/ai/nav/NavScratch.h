#pragma once
// Working memory of the navigation queries and searches, one set per thread
// (the game thread and the AI thinking thread search the same mesh at once).
// Per-triangle marks are stamped with a generation number, so starting a
// query costs nothing however large the mesh is.

#include "ai/nav/NavOpenList.h"
#include "core/Array.h"
#include "core/math/Vector.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// A set of indices below a bound, emptied in constant time.
class FNavMarkSet
{
public:
    // Empties the set and makes room for indices below Count.
    void Begin(int32_t Count)
    {
        if (int32_t(Stamps.size()) < Count)
            Stamps.resize(size_t(Count), 0);
        if (++Generation == 0)
        {
            std::fill(Stamps.begin(), Stamps.end(), 0u);
            Generation = 1;
        }
    }
    bool Contains(int32_t Index) const { return Stamps[size_t(Index)] == Generation; }
    void Add(int32_t Index) { Stamps[size_t(Index)] = Generation; }
    // Adds the index; false when it was in the set already.
    bool AddNew(int32_t Index)
    {
        uint32_t& Stamp = Stamps[size_t(Index)];
        if (Stamp == Generation)
            return false;
        Stamp = Generation;
        return true;
    }

private:
    std::vector<uint32_t> Stamps;
    uint32_t Generation = 0;
};

// A map from indices below a bound to int32 values, emptied in constant time.
class FNavIndexMap
{
public:
    void Begin(int32_t Count)
    {
        if (int32_t(Slots.size()) < Count)
            Slots.resize(size_t(Count), FSlot{0, 0});
        if (++Generation == 0)
        {
            std::fill(Slots.begin(), Slots.end(), FSlot{0, 0});
            Generation = 1;
        }
    }
    // The value of Index, or -1 when it has none.
    int32_t Find(int32_t Index) const
    {
        const FSlot& Slot = Slots[size_t(Index)];
        return Slot.Stamp == Generation ? Slot.Value : -1;
    }
    void Set(int32_t Index, int32_t Value) { Slots[size_t(Index)] = FSlot{Generation, Value}; }

private:
    struct FSlot
    {
        uint32_t Stamp;
        int32_t Value;
    };
    std::vector<FSlot> Slots;
    uint32_t Generation = 0;
};

// A node of the triangle search.
struct FNavSearchNode
{
    int32_t Triangle = -1;
    int32_t Exposure = 0; // accumulated level-weighted length
    float G = 0.0f;       // accumulated step cost from the start
    float H = 0.0f;       // distance from this triangle's centre to the goal's
    int32_t Parent = -1;  // the predecessor's node index; -1 at the start
    FVector Entry;        // where the path enters the triangle
    bool Closed = false;
};

// A node of the macro node search.
struct FNavMacroSearchNode
{
    int32_t Node = -1;
    int32_t Exposure = 0;
    float G = 0.0f;
    float H = 0.0f;
    int32_t Parent = -1;
    bool Closed = false;
};

struct FNavScratch
{
    // Breadth-first walks and floods.
    FNavMarkSet Marks;
    FNavMarkSet SecondMarks;
    std::vector<int32_t> Queue;
    std::vector<int32_t> NextQueue;
    // Triangle and macro searches: the node of each triangle or macro node.
    FNavIndexMap NodeOf;
    FNavOpenList Open;
    std::vector<FNavSearchNode> Nodes;
    std::vector<FNavMacroSearchNode> MacroNodes;
};

// The calling thread's working memory.
FNavScratch& NavThreadScratch();

// Shared steps of the triangle and the macro node search; IndexField names
// the node's triangle or macro node.

// The node that takes a step of cost G into Index: the known node (taken out
// of the open or closed list) when G improves on it, else -1; a new node when
// Index has none in either list.
template <class TNode>
int32_t NodeForStep(std::vector<TNode>& Nodes, FNavIndexMap& NodeOf, FNavOpenList& Open, int32_t TNode::*IndexField,
                    int32_t Index, float G)
{
    int32_t NodeIndex = NodeOf.Find(Index);
    if (NodeIndex >= 0 && (Open.Contains(NodeIndex) || Nodes[size_t(NodeIndex)].Closed))
    {
        TNode& Known = Nodes[size_t(NodeIndex)];
        if (G >= Known.G)
            return -1;
        if (Known.Closed)
            Known.Closed = false;
        else
            Open.Remove(NodeIndex);
        return NodeIndex;
    }
    NodeIndex = int32_t(Nodes.size());
    Nodes.emplace_back().*IndexField = Index;
    NodeOf.Set(Index, NodeIndex);
    return NodeIndex;
}

// The path writer of both searches: the indices from the start to node Last,
// start first (Path emptied first).
template <class TNode>
void WriteSearchPath(const std::vector<TNode>& Nodes, int32_t Last, int32_t TNode::*IndexField, TArray<int32_t>& Path)
{
    Path.Empty();
    for (int32_t Node = Last; Node >= 0; Node = Nodes[size_t(Node)].Parent)
        Path.AddItem(Nodes[size_t(Node)].*IndexField);
    for (int32_t I = 0, J = Path.Num() - 1; I < J; ++I, --J)
    {
        const int32_t Swap = Path[I];
        Path[I] = Path[J];
        Path[J] = Swap;
    }
}
