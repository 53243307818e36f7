#pragma once
// The sound engine's two containers, in sound engine memory: an ordered map
// (a red-black tree keyed by a 32-bit value or a pointer, in unsigned or
// address order) and a counted array. Neither is locked: their owners use
// them under the sound lock. Memory that fails is answered (null, false),
// never a write through a missing block.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndRbTree.h"

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

// Keeps a wrong index from reaching memory: a checked access that fails
// asserts and answers this element, value-initialised again each time.
template <class T>
T& SndScratchElement()
{
    static thread_local T Scratch{};
    Scratch = T{};
    return Scratch;
}

template <class K, class V>
class SndOrderedMap : public CRivoAllocator
{
public:
    struct Node : SndRbNodeBase
    {
        K Key;
        V Value;
    };

    SndOrderedMap() { SndRbResetHeader(Header); }
    SndOrderedMap(const SndOrderedMap& Other) : SndOrderedMap() { CopyFrom(Other); }
    SndOrderedMap& operator=(const SndOrderedMap& Other)
    {
        if (this != &Other)
        {
            Clear();
            CopyFrom(Other);
        }
        return *this;
    }
    ~SndOrderedMap() { Clear(); }

    uint32_t Num() const { return Count; }
    bool IsEmpty() const { return Count == 0; }

    // The first and last nodes, and the end (null) past them.
    Node* First() const { return Count ? static_cast<Node*>(Header.Left) : nullptr; }
    Node* Last() const { return Count ? static_cast<Node*>(Header.Right) : nullptr; }
    Node* Next(Node* At) const { return Wrap(SndRbNext(At)); }
    Node* Previous(Node* At) const { return At == First() ? nullptr : Wrap(SndRbPrevious(At)); }

    Node* Find(const K& Key) const
    {
        Node* Found = LowerBound(Key);
        return Found && !Less(Key, Found->Key) ? Found : nullptr;
    }

    // The first node whose key is not below Key, or null.
    Node* LowerBound(const K& Key) const
    {
        SndRbNodeBase* Best = nullptr;
        for (SndRbNodeBase* At = Header.Parent; At;)
        {
            if (!Less(static_cast<Node*>(At)->Key, Key))
            {
                Best = At;
                At = At->Left;
            }
            else
                At = At->Right;
        }
        return static_cast<Node*>(Best);
    }

    // Adds a pair, after any pairs of an equal key; null when memory fails.
    Node* Insert(const K& Key, const V& Value)
    {
        SndRbNodeBase* Parent = &Header;
        bool Left = true;
        for (SndRbNodeBase* At = Header.Parent; At;)
        {
            Parent = At;
            Left = Less(Key, static_cast<Node*>(At)->Key);
            At = Left ? At->Left : At->Right;
        }
        return Link(Left, Parent, Key, Value);
    }

    // The node of Key and true when it was added; the existing node and
    // false when the key was there; null and false when memory fails.
    std::pair<Node*, bool> InsertUnique(const K& Key, const V& Value)
    {
        if (Node* Existing = Find(Key))
            return {Existing, false};
        Node* Added = Insert(Key, Value);
        return {Added, Added != nullptr};
    }

    // The value of Key, added value-initialised when missing. When memory
    // fails the assertion is raised and a scratch value answers.
    V& operator[](const K& Key)
    {
        std::pair<Node*, bool> Result = InsertUnique(Key, V{});
        if (!Result.first)
        {
            _rivo_snd_assert("cond", "SndContainers", __LINE__);
            return SndScratchElement<V>();
        }
        return Result.first->Value;
    }

    void Erase(Node* At)
    {
        if (!At)
            return;
        SndRbEraseAndRebalance(At, Header);
        Destroy(At);
        --Count;
    }

    // Erases every pair of Key; answers how many.
    uint32_t EraseKey(const K& Key)
    {
        uint32_t Erased = 0;
        for (Node* At = LowerBound(Key); At && !Less(Key, At->Key);)
        {
            Node* Next = this->Next(At);
            Erase(At);
            ++Erased;
            At = Next;
        }
        return Erased;
    }

    void Clear()
    {
        DestroyTree(static_cast<Node*>(Header.Parent));
        SndRbResetHeader(Header);
        Count = 0;
    }

private:
    static bool Less(const K& A, const K& B) { return std::less<K>()(A, B); }

    Node* Wrap(SndRbNodeBase* At) const { return At == &Header ? nullptr : static_cast<Node*>(At); }

    Node* Link(bool Left, SndRbNodeBase* Parent, const K& Key, const V& Value)
    {
        void* Block = SND_fn_pvMallocSnd(sizeof(Node));
        if (!Block)
            return nullptr;
        Node* Fresh = new (Block) Node();
        Fresh->Key = Key;
        Fresh->Value = Value;
        SndRbInsertAndRebalance(Left, Fresh, Parent, Header);
        ++Count;
        return Fresh;
    }

    static void Destroy(Node* At)
    {
        At->~Node();
        SND_fn_vFreeSnd(At);
    }

    // Post-order, so no node is read after its release.
    static void DestroyTree(Node* At)
    {
        while (At)
        {
            DestroyTree(static_cast<Node*>(At->Right));
            Node* Left = static_cast<Node*>(At->Left);
            Destroy(At);
            At = Left;
        }
    }

    void CopyFrom(const SndOrderedMap& Other)
    {
        for (Node* At = Other.First(); At; At = Other.Next(At))
            if (!Insert(At->Key, At->Value))
                break;
    }

    SndRbNodeBase Header;
    uint32_t Reserved = 0;
    uint32_t Count = 0;
};

template <class T>
class SndCountedArray : public CRivoAllocator
{
public:
    SndCountedArray() = default;
    SndCountedArray(const SndCountedArray& Other) { *this = Other; }
    // Takes the other's capacity and copies each element; on failing memory
    // this array is left empty.
    SndCountedArray& operator=(const SndCountedArray& Other)
    {
        if (this == &Other)
            return *this;
        Clear();
        if (Other.Capacity && Grow(Other.Capacity))
            for (int32_t Index = 0; Index < Other.Count; ++Index)
                new (&Data[Index]) T(Other.Data[Index]), ++Count;
        return *this;
    }
    ~SndCountedArray() { Clear(); }

    int32_t Num() const { return Count; }
    int32_t Max() const { return Capacity; }
    bool IsEmpty() const { return Count == 0; }
    T* GetData() const { return Data; }

    // Checked: an empty array or an index outside the count raises the
    // "cond" assertion and answers a scratch element.
    T& operator[](int32_t Index) const
    {
        if (Count == 0 || Index < 0 || Index >= Count)
        {
            _rivo_snd_assert("cond", "SndContainers", __LINE__);
            return SndScratchElement<T>();
        }
        return Data[Index];
    }

    // Room for at least Needed elements: 1.5 times the capacity, or Needed
    // when larger. False (asserted, array unchanged) when memory fails.
    bool Reserve(int32_t Needed)
    {
        if (Needed <= Capacity)
            return true;
        const int64_t Wider = int64_t(Capacity) + Capacity / 2;
        const int64_t Target = Wider > Needed ? Wider : Needed;
        if (Target > INT32_MAX / int64_t(sizeof(T)) || !Grow(int32_t(Target)))
        {
            _rivo_snd_assert("cond", "SndContainers", __LINE__);
            return false;
        }
        return true;
    }

    bool Add(const T& Value)
    {
        if (!Reserve(Count + 1))
            return false;
        new (&Data[Count]) T(Value);
        ++Count;
        return true;
    }

    void RemoveLast()
    {
        if (Count > 0)
            Data[--Count].~T();
    }

    // The index of the first element equal to Value, or -1.
    int32_t Find(const T& Value) const
    {
        for (int32_t Index = 0; Index < Count; ++Index)
            if (Data[Index] == Value)
                return Index;
        return -1;
    }

    // Destroys every element and releases the block.
    void Clear()
    {
        for (int32_t Index = 0; Index < Count; ++Index)
            Data[Index].~T();
        if (Data)
            SND_fn_vFreeSnd(Data);
        Data = nullptr;
        Count = Capacity = 0;
    }

    // Hands the elements to Other (emptied first); this array is left empty.
    void MoveTo(SndCountedArray& Other)
    {
        if (this == &Other)
            return;
        Other.Clear();
        std::swap(Capacity, Other.Capacity);
        std::swap(Count, Other.Count);
        std::swap(Data, Other.Data);
    }

private:
    bool Grow(int32_t NewCapacity)
    {
        T* Block = static_cast<T*>(SND_fn_pvMallocSnd(size_t(NewCapacity) * sizeof(T)));
        if (!Block)
            return false;
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            new (&Block[Index]) T(std::move(Data[Index]));
            Data[Index].~T();
        }
        if (Data)
            SND_fn_vFreeSnd(Data);
        Data = Block;
        Capacity = NewCapacity;
        return true;
    }

    int32_t Capacity = 0;
    int32_t Count = 0;
    T* Data = nullptr;
};
