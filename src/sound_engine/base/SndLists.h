#pragma once
// The small doubly linked lists of the engine and its output layer: a
// header of first node, last node and count, nodes from sound engine
// memory. A pointer list's node carries one payload, a pair list's two.
// Memory that fails adds nothing and counts nothing.

#include "sound_engine/base/SndMemory.h"

#include <cstdint>

struct SndPtrNode
{
    SndPtrNode* Next;
    SndPtrNode* Previous;
    void* Data;
};

struct SndPairNode
{
    SndPairNode* Next;
    SndPairNode* Previous;
    void* First;
    void* Second;
};

template <class NodeType>
class SndLinkedList
{
public:
    SndLinkedList() = default;
    SndLinkedList(const SndLinkedList&) = delete;
    SndLinkedList& operator=(const SndLinkedList&) = delete;
    ~SndLinkedList() { Clear(); }

    // A node with the two links given (payload cleared), counted; linking it
    // is the caller's. Null without counting when memory fails.
    NodeType* NewNode(NodeType* Previous, NodeType* Next)
    {
        auto* Node = static_cast<NodeType*>(SND_fn_pvMallocSnd(sizeof(NodeType)));
        if (!Node)
            return nullptr;
        *Node = NodeType{};
        Node->Next = Next;
        Node->Previous = Previous;
        ++Count;
        return Node;
    }

    // A new node linked after the last one.
    NodeType* AppendNode()
    {
        NodeType* Node = NewNode(Tail, nullptr);
        if (!Node)
            return nullptr;
        if (Tail)
            Tail->Next = Node;
        else
            Head = Node;
        Tail = Node;
        return Node;
    }

    // Unlinks a node of this list and releases it.
    void Remove(NodeType* Node)
    {
        if (!Node)
            return;
        if (Node->Previous)
            Node->Previous->Next = Node->Next;
        else
            Head = Node->Next;
        if (Node->Next)
            Node->Next->Previous = Node->Previous;
        else
            Tail = Node->Previous;
        SND_fn_vFreeSnd(Node);
        --Count;
    }

    // Releases every node from the first on.
    void Clear()
    {
        for (NodeType* Node = Head; Node;)
        {
            NodeType* Next = Node->Next;
            SND_fn_vFreeSnd(Node);
            --Count;
            Node = Next;
        }
        Head = Tail = nullptr;
        Count = 0;
    }

    NodeType* Head = nullptr;
    NodeType* Tail = nullptr;
    uint32_t Count = 0;
};

class SndPtrList : public SndLinkedList<SndPtrNode>
{
public:
    SndPtrNode* Append(void* Data)
    {
        SndPtrNode* Node = AppendNode();
        if (Node)
            Node->Data = Data;
        return Node;
    }
};

class SndPairList : public SndLinkedList<SndPairNode>
{
public:
    SndPairNode* Append(void* First, void* Second)
    {
        SndPairNode* Node = AppendNode();
        if (Node)
        {
            Node->First = First;
            Node->Second = Second;
        }
        return Node;
    }
};
