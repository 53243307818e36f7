#pragma once
// The online kit's containers:
//   bdFastArray<T>  a growable array of trivially copyable elements, moved by
//                   copying bytes;
//   bdArray<T>      a growable array of any element type;
//   bdQueue<T>      a first-in first-out queue of any element type;
//   bdHashMap<K, V, H>  a chained hash map whose bucket count is a power of
//                   two and doubles when an insert would make the count pass
//                   buckets x load factor; H::getHash(key) gives the hash and
//                   keys compare with ==.
// Growing an array to hold n more elements sets its capacity to
// capacity + max(n, capacity). All storage comes from the kit's memory hooks.

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class bdFastArray
{
    static_assert(std::is_trivially_copyable_v<T>, "bdFastArray holds trivially copyable elements");

public:
    bdFastArray() = default;
    explicit bdFastArray(uint32_t Capacity) { reserve(Capacity); }
    bdFastArray(const bdFastArray& Other) { *this = Other; }
    bdFastArray& operator=(const bdFastArray& Other)
    {
        if (this != &Other)
        {
            clear();
            reserve(Other.m_size);
            if (Other.m_size)
                std::memcpy(m_data, Other.m_data, sizeof(T) * Other.m_size);
            m_size = Other.m_size;
        }
        return *this;
    }
    ~bdFastArray() { clear(); }

    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    bool isEmpty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

    // Index below the size; an index past it is reported and clamped to the
    // last element (an empty array has none: callers check the size).
    T& operator[](uint32_t Index) { return m_data[checkIndex(Index)]; }
    const T& operator[](uint32_t Index) const { return m_data[checkIndex(Index)]; }

    void pushBack(const T& Value)
    {
        ensureRoom(1);
        m_data[m_size++] = Value;
    }
    // Appends Count uninitialised elements; answers the first of them.
    T* grow(uint32_t Count)
    {
        ensureRoom(Count);
        T* First = m_data + m_size;
        m_size += Count;
        return First;
    }
    void setSize(uint32_t Size)
    {
        if (Size > m_size)
            ensureRoom(Size - m_size);
        m_size = Size;
    }
    // Removes the element at Index; the last element takes its place.
    void removeAt(uint32_t Index)
    {
        if (Index < m_size)
            m_data[Index] = m_data[--m_size];
    }
    bool findFirst(const T& Value, uint32_t& Index) const
    {
        for (uint32_t I = 0; I < m_size; ++I)
            if (m_data[I] == Value)
            {
                Index = I;
                return true;
            }
        return false;
    }
    void reserve(uint32_t Capacity)
    {
        if (Capacity <= m_capacity)
            return;
        T* NewData = static_cast<T*>(bdAllocate(sizeof(T) * Capacity));
        if (m_size)
            std::memcpy(NewData, m_data, sizeof(T) * m_size);
        bdDeallocate(m_data);
        m_data = NewData;
        m_capacity = Capacity;
    }
    // Keeps the storage.
    void reset() { m_size = 0; }
    void clear()
    {
        bdDeallocate(m_data);
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

private:
    uint32_t checkIndex(uint32_t Index) const
    {
        if (Index >= m_size)
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdFastArray<T>::operator[], rangecheck failed");
            return m_size ? m_size - 1 : 0;
        }
        return Index;
    }
    void ensureRoom(uint32_t More)
    {
        if (m_size + More > m_capacity)
        {
            const uint32_t Needed = m_size + More - m_capacity;
            reserve(m_capacity + (Needed > m_capacity ? Needed : m_capacity));
        }
    }

    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
};

template <class T>
class bdArray
{
public:
    bdArray() = default;
    bdArray(const bdArray& Other) { *this = Other; }
    bdArray& operator=(const bdArray& Other)
    {
        if (this != &Other)
        {
            clear();
            reserve(Other.m_size);
            for (uint32_t I = 0; I < Other.m_size; ++I)
                new (m_data + I) T(Other.m_data[I]);
            m_size = Other.m_size;
        }
        return *this;
    }
    ~bdArray() { clear(); }

    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    bool isEmpty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](uint32_t Index) { return m_data[checkIndex(Index)]; }
    const T& operator[](uint32_t Index) const { return m_data[checkIndex(Index)]; }

    void pushBack(const T& Value)
    {
        if (m_size == m_capacity)
        {
            // The value may live in this array: copy it before moving storage.
            T Copy(Value);
            reserve(m_capacity + (m_capacity ? m_capacity : 1));
            new (m_data + m_size) T(std::move(Copy));
        }
        else
            new (m_data + m_size) T(Value);
        ++m_size;
    }
    void removeAt(uint32_t Index)
    {
        if (Index >= m_size)
            return;
        for (uint32_t I = Index; I + 1 < m_size; ++I)
            m_data[I] = std::move(m_data[I + 1]);
        m_data[--m_size].~T();
    }
    void reserve(uint32_t Capacity)
    {
        if (Capacity <= m_capacity)
            return;
        T* NewData = static_cast<T*>(bdAllocate(sizeof(T) * Capacity));
        for (uint32_t I = 0; I < m_size; ++I)
        {
            new (NewData + I) T(std::move(m_data[I]));
            m_data[I].~T();
        }
        bdDeallocate(m_data);
        m_data = NewData;
        m_capacity = Capacity;
    }
    // Destroys each element, frees the block; size and capacity become 0.
    void clear()
    {
        for (uint32_t I = 0; I < m_size; ++I)
            m_data[I].~T();
        bdDeallocate(m_data);
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

private:
    uint32_t checkIndex(uint32_t Index) const
    {
        if (Index >= m_size)
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdArray<T>::operator[], rangecheck failed");
            return m_size ? m_size - 1 : 0;
        }
        return Index;
    }

    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
};

template <class T>
class bdQueue
{
public:
    uint32_t getSize() const { return m_items.getSize() - m_head; }
    bool isEmpty() const { return getSize() == 0; }
    void enqueue(const T& Value) { m_items.pushBack(Value); }
    // The first element; the queue must not be empty.
    T& peek() { return m_items[m_head]; }
    bool dequeue(T& Value)
    {
        if (isEmpty())
            return false;
        Value = std::move(m_items[m_head]);
        m_items[m_head] = T();
        ++m_head;
        compact();
        return true;
    }
    void dequeue()
    {
        T Dropped;
        dequeue(Dropped);
    }
    void clear()
    {
        m_items.clear();
        m_head = 0;
    }

private:
    // Taken elements leave the front once they are half of the storage.
    void compact()
    {
        if (m_head == m_items.getSize())
        {
            m_items.clear();
            m_head = 0;
        }
        else if (m_head > 32 && m_head * 2 > m_items.getSize())
        {
            bdArray<T> Rest;
            Rest.reserve(m_items.getSize() - m_head);
            for (uint32_t I = m_head; I < m_items.getSize(); ++I)
                Rest.pushBack(std::move(m_items[I]));
            m_items = Rest;
            m_head = 0;
        }
    }

    bdArray<T> m_items;
    uint32_t m_head = 0;
};

template <class K, class V, class H>
class bdHashMap
{
public:
    explicit bdHashMap(uint32_t Buckets = 4, float LoadFactor = 0.75f)
    {
        if (!(LoadFactor > 0.0f) || LoadFactor > 16.0f)
        {
            bdLogWarn("hashmap", "Illegal loadFactor. Using default value.");
            LoadFactor = 0.75f;
        }
        m_loadFactor = LoadFactor;
        uint32_t Count = 1;
        while (Count < Buckets)
            Count <<= 1;
        allocateBuckets(Count);
    }
    bdHashMap(const bdHashMap&) = delete;
    bdHashMap& operator=(const bdHashMap&) = delete;
    ~bdHashMap()
    {
        clear();
        bdDeallocate(m_buckets);
    }

    uint32_t getSize() const { return m_size; }
    uint32_t getBucketCount() const { return m_bucketCount; }

    // Enters the pair unless the key is present; false then (value unchanged).
    bool put(const K& Key, const V& Value)
    {
        if (findNode(Key))
            return false;
        if (float(m_size + 1) > float(m_bucketCount) * m_loadFactor)
            resize(m_bucketCount * 2);
        const uint32_t Bucket = bucketOf(Key);
        Node* Entry = new (bdAllocate(sizeof(Node))) Node{Key, Value, m_buckets[Bucket]};
        m_buckets[Bucket] = Entry;
        ++m_size;
        return true;
    }
    bool get(const K& Key, V& Value) const
    {
        if (const Node* Entry = findNode(Key))
        {
            Value = Entry->Value;
            return true;
        }
        return false;
    }
    V* find(const K& Key)
    {
        Node* Entry = findNode(Key);
        return Entry ? &Entry->Value : nullptr;
    }
    bool containsKey(const K& Key) const { return findNode(Key) != nullptr; }
    bool remove(const K& Key)
    {
        Node** Link = &m_buckets[bucketOf(Key)];
        while (*Link)
        {
            if ((*Link)->Key == Key)
            {
                Node* Gone = *Link;
                *Link = Gone->Next;
                destroy(Gone);
                --m_size;
                return true;
            }
            Link = &(*Link)->Next;
        }
        return false;
    }
    void clear()
    {
        for (uint32_t B = 0; B < m_bucketCount; ++B)
        {
            Node* Entry = m_buckets[B];
            m_buckets[B] = nullptr;
            while (Entry)
            {
                Node* Next = Entry->Next;
                destroy(Entry);
                Entry = Next;
            }
        }
        m_size = 0;
    }
    // Calls Visit(key, value) for every pair; Visit must not change the map.
    template <class F>
    void forEach(F&& Visit)
    {
        for (uint32_t B = 0; B < m_bucketCount; ++B)
            for (Node* Entry = m_buckets[B]; Entry; Entry = Entry->Next)
                Visit(Entry->Key, Entry->Value);
    }

private:
    struct Node
    {
        K Key;
        V Value;
        Node* Next;
    };

    uint32_t bucketOf(const K& Key) const { return H::getHash(Key) & (m_bucketCount - 1); }
    Node* findNode(const K& Key) const
    {
        for (Node* Entry = m_buckets[bucketOf(Key)]; Entry; Entry = Entry->Next)
            if (Entry->Key == Key)
                return Entry;
        return nullptr;
    }
    static void destroy(Node* Entry)
    {
        Entry->~Node();
        bdDeallocate(Entry);
    }
    void allocateBuckets(uint32_t Count)
    {
        m_buckets = static_cast<Node**>(bdAllocate(sizeof(Node*) * Count));
        for (uint32_t B = 0; B < Count; ++B)
            m_buckets[B] = nullptr;
        m_bucketCount = Count;
    }
    void resize(uint32_t Count)
    {
        Node** Old = m_buckets;
        const uint32_t OldCount = m_bucketCount;
        allocateBuckets(Count);
        for (uint32_t B = 0; B < OldCount; ++B)
        {
            Node* Entry = Old[B];
            while (Entry)
            {
                Node* Next = Entry->Next;
                const uint32_t Bucket = bucketOf(Entry->Key);
                Entry->Next = m_buckets[Bucket];
                m_buckets[Bucket] = Entry;
                Entry = Next;
            }
        }
        bdDeallocate(Old);
    }

    Node** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    uint32_t m_size = 0;
    float m_loadFactor = 0.75f;
};
