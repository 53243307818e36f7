#pragma once
// Intrusive doubly linked circular lists with a sentinel node: a record
// that lives in a list begins with its TransportListNode.

#include <cstddef>

struct TransportListNode
{
    TransportListNode* Next = nullptr;
    TransportListNode* Previous = nullptr;
};

struct TransportList
{
    TransportListNode Sentinel;

    TransportList() { Clear(); }
    TransportList(const TransportList&) = delete;
    TransportList& operator=(const TransportList&) = delete;

    void Clear() { Sentinel.Next = Sentinel.Previous = &Sentinel; }
    bool IsEmpty() const { return Sentinel.Next == &Sentinel; }
    TransportListNode* Begin() { return Sentinel.Next; }
    TransportListNode* End() { return &Sentinel; }
    TransportListNode* Front() { return Sentinel.Next; }
    TransportListNode* Back() { return Sentinel.Previous; }

    // Inserts Node before Position; answers Node.
    static TransportListNode* Insert(TransportListNode* Position, TransportListNode* Node)
    {
        Node->Previous = Position->Previous;
        Node->Next = Position;
        Node->Previous->Next = Node;
        Position->Previous = Node;
        return Node;
    }
    static TransportListNode* Remove(TransportListNode* Node)
    {
        Node->Previous->Next = Node->Next;
        Node->Next->Previous = Node->Previous;
        return Node;
    }
    size_t Count()
    {
        size_t Result = 0;
        for (TransportListNode* Node = Begin(); Node != End(); Node = Node->Next)
            ++Result;
        return Result;
    }
};

// The record whose first member is Node.
template <class T>
T* TransportListEntry(TransportListNode* Node)
{
    return reinterpret_cast<T*>(Node);
}
