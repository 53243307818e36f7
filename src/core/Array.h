#pragma once
// Engine arrays: the growable array FArray (typed form TArray) and the
// exact-size array FSArray (typed form TSArray).
//
// Storage comes from GAllocator; every request carries a tag naming the
// operation that asked for it. Elements are moved with plain byte moves
// (reallocation, insert and remove), so element types must be bitwise
// relocatable: no element may hold a pointer into itself. Engine types
// (strings, arrays, maps, names, plain records) all qualify; standard
// containers and strings mostly do not and are refused at compile time.

#include "core/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

inline constexpr int32_t INDEX_NONE = -1;

// Index checks: active in debug (and sanitizer) builds, free in release builds,
// where callers that take indices from data test bounds themselves.
[[noreturn]] void ArrayIndexFailure(const char* File, int Line, const char* Condition);
#ifndef NDEBUG
#define MG_CHECK_INDEX(Condition) ((Condition) ? void(0) : ::ArrayIndexFailure(__FILE__, __LINE__, #Condition))
#else
#define MG_CHECK_INDEX(Condition) ((void)0)
#endif

// An allocation the allocator refused: the process cannot go on sensibly.
[[noreturn]] void ArrayOutOfMemory(size_t Bytes);

// Whether elements of T may be moved with a byte copy. Standard library
// containers and strings (recognised by their allocator_type) may point into
// themselves and are refused; a type that needs refusing can specialise this.
template <class T>
    struct TIsBitwiseRelocatable : std::bool_constant < !requires
{
    typename T::allocator_type;
} > {};

// The four allocation tags of one array family.
struct FArrayTags
{
    const char16_t* Add;     // first allocation when growing by appending
    const char16_t* Insert;  // first allocation when growing by inserting
    const char16_t* Empty;   // first allocation when emptied with a non-zero slack
    const char16_t* Realloc; // every reallocation of existing storage
};
inline constexpr FArrayTags UntypedArrayTags{u"FArray::Add", u"FArray::Insert", u"FArray::Empty", u"FArray::Realloc"};
inline constexpr FArrayTags TypedArrayTags{u"TArray::Add", u"TArray::Insert", u"TArray::Empty", u"TArray::Realloc"};

// Capacity after an append or insert raised the count to NewCount above the
// capacity: about 37.5 % more plus 32 slots (1 -> 33, 34 -> 78, 100 -> 169).
constexpr int32_t ArrayGrowthCapacity(int32_t NewCount)
{
    const int64_t Grown = int64_t(NewCount) + (3 * int64_t(NewCount)) / 8 + 32;
    return Grown > INT32_MAX ? INT32_MAX : int32_t(Grown);
}

// ---------------------------------------------------------------------------
// FArray: capacity, count, data (in this order). The element size is not
// stored; every operation receives it. All zero when empty.
class FArray
{
public:
    constexpr FArray() = default;
    FArray(const FArray&) = delete;
    FArray& operator=(const FArray&) = delete;
    FArray(FArray&& Other) noexcept
        : ArrayCapacity(Other.ArrayCapacity), ArrayCount(Other.ArrayCount), ArrayData(Other.ArrayData)
    {
        Other.ArrayCapacity = Other.ArrayCount = 0;
        Other.ArrayData = nullptr;
    }
    FArray& operator=(FArray&& Other) noexcept
    {
        if (this != &Other)
        {
            ReleaseStorage();
            ArrayCapacity = Other.ArrayCapacity;
            ArrayCount = Other.ArrayCount;
            ArrayData = Other.ArrayData;
            Other.ArrayCapacity = Other.ArrayCount = 0;
            Other.ArrayData = nullptr;
        }
        return *this;
    }
    ~FArray() { ReleaseStorage(); }

    int32_t Num() const { return ArrayCount; }
    int32_t Capacity() const { return ArrayCapacity; }
    void* GetData() { return ArrayData; }
    const void* GetData() const { return ArrayData; }
    bool IsValidIndex(int32_t Index) const { return Index >= 0 && Index < ArrayCount; }

    // Appends Count uninitialised elements; returns the index of the first.
    int32_t Add(int32_t Count, size_t Size) { return AddWithTags(Count, Size, UntypedArrayTags); }
    // Opens a gap of Count uninitialised elements at Index (0 <= Index <= count).
    void Insert(int32_t Index, int32_t Count, size_t Size) { InsertWithTags(Index, Count, Size, UntypedArrayTags); }
    // Removes Count elements at Index keeping the order of the rest; may shrink.
    void Remove(int32_t Index, int32_t Count, size_t Size)
    {
        RemoveWithTags(Index, Count, Size, UntypedArrayTags.Realloc);
    }
    // Count 0; the capacity becomes Slack.
    void Empty(size_t Size, int32_t Slack = 0) { EmptyWithTags(Size, Slack, UntypedArrayTags); }

    // The primitives behind every operation, with the tags of the caller's family.
    int32_t AddWithTags(int32_t Count, size_t Size, const FArrayTags& Tags);
    void InsertWithTags(int32_t Index, int32_t Count, size_t Size, const FArrayTags& Tags);
    void RemoveWithTags(int32_t Index, int32_t Count, size_t Size, const char16_t* ReallocTag);
    void EmptyWithTags(size_t Size, int32_t Slack, const FArrayTags& Tags);
    // Capacity and count both become NewCount (storage released for 0,
    // reallocated with ReallocTag, or allocated with AllocTag); elements beyond
    // the old count are uninitialised. Stream readers and exact copies use it.
    void ResizeExact(int32_t NewCount, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag);
    // The shrink rule after a removal: see RemoveWithTags.
    void ShrinkAfterRemove(size_t Size, const char16_t* ReallocTag);
    // Releases the storage: capacity, count and data all zero. Harmless to repeat.
    void ReleaseStorage()
    {
        if (ArrayData)
            FreeMemory(ArrayData);
        ArrayData = nullptr;
        ArrayCapacity = ArrayCount = 0;
    }

protected:
    void SetStorage(int32_t NewCapacity, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag);

    int32_t ArrayCapacity = 0;
    int32_t ArrayCount = 0;
    void* ArrayData = nullptr;
};

// ---------------------------------------------------------------------------
// TArray<T>: the typed growable array. Constructs and destroys elements where
// T needs it; the storage rules and tags are those of FArray with the
// "TArray::" tag family.
template <class T>
class TArray : public FArray
{
    static_assert(TIsBitwiseRelocatable<T>::value, "TArray elements are moved bytewise; use std::vector for this type");

public:
    using ElementType = T;

    constexpr TArray() = default;
    TArray(std::initializer_list<T> Items) : FArray() { CopyConstructFrom(Items.begin(), int32_t(Items.size())); }
    // Exact storage (tag "TArray"), elements copied in index order.
    TArray(const TArray& Other) : FArray() { CopyConstructFrom(Other.GetData(), Other.Num()); }
    TArray(TArray&& Other) noexcept = default;
    ~TArray() { DestructItems(0, ArrayCount); }

    // Elements destroyed, storage fitted to exactly the source's count
    // ("TArray::Realloc", or "TArray::Empty" for a first allocation), elements copied.
    TArray& operator=(const TArray& Other)
    {
        if (this != &Other)
        {
            Empty(Other.Num());
            for (int32_t I = 0; I < Other.Num(); ++I)
                new (GetData() + I) T(Other.GetData()[I]);
            ArrayCount = Other.Num();
        }
        return *this;
    }
    TArray& operator=(TArray&& Other) noexcept
    {
        if (this != &Other)
        {
            DestructItems(0, ArrayCount);
            FArray::operator=(std::move(Other));
        }
        return *this;
    }

    T* GetData() { return static_cast<T*>(ArrayData); }
    const T* GetData() const { return static_cast<const T*>(ArrayData); }
    T& operator[](int32_t Index)
    {
        MG_CHECK_INDEX(Index >= 0 && Index < ArrayCount);
        return GetData()[Index];
    }
    const T& operator[](int32_t Index) const
    {
        MG_CHECK_INDEX(Index >= 0 && Index < ArrayCount);
        return GetData()[Index];
    }
    T& Last(int32_t FromEnd = 0) { return (*this)[ArrayCount - 1 - FromEnd]; }
    const T& Last(int32_t FromEnd = 0) const { return (*this)[ArrayCount - 1 - FromEnd]; }

    T* begin() { return GetData(); }
    T* end() { return GetData() + ArrayCount; }
    const T* begin() const { return GetData(); }
    const T* end() const { return GetData() + ArrayCount; }

    // Appends Count elements without constructing them (the caller constructs
    // or relocates into the slots); returns the index of the first.
    int32_t AddUninitialized(int32_t Count = 1) { return AddWithTags(Count, sizeof(T), TypedArrayTags); }
    // Appends Count default-initialised elements (plain data stays uninitialised).
    int32_t Add(int32_t Count = 1)
    {
        const int32_t Index = AddUninitialized(Count);
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (int32_t I = 0; I < Count; ++I)
                new (GetData() + Index + I) T;
        return Index;
    }
    // Appends Count all-zero elements (for types whose all-zero bytes are a value).
    int32_t AddZeroed(int32_t Count = 1)
    {
        const int32_t Index = AddUninitialized(Count);
        std::memset(static_cast<void*>(GetData() + Index), 0, size_t(Count) * sizeof(T));
        return Index;
    }
    // Appends a copy of Item (which may be an element of this array); returns its index.
    int32_t AddItem(const T& Item) { return EmplaceAt(ArrayCount, Item); }
    int32_t AddItem(T&& Item) { return EmplaceAt(ArrayCount, std::move(Item)); }
    int32_t AddUniqueItem(const T& Item)
    {
        const int32_t Found = FindItemIndex(Item);
        return Found != INDEX_NONE ? Found : AddItem(Item);
    }

    // Opens a gap of Count elements at Index without constructing them.
    void InsertUninitialized(int32_t Index, int32_t Count = 1)
    {
        InsertWithTags(Index, Count, sizeof(T), TypedArrayTags);
    }
    void Insert(int32_t Index, int32_t Count = 1)
    {
        InsertUninitialized(Index, Count);
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (int32_t I = 0; I < Count; ++I)
                new (GetData() + Index + I) T;
    }
    void InsertZeroed(int32_t Index, int32_t Count = 1)
    {
        InsertUninitialized(Index, Count);
        std::memset(static_cast<void*>(GetData() + Index), 0, size_t(Count) * sizeof(T));
    }
    int32_t InsertItem(const T& Item, int32_t Index) { return EmplaceAt(Index, Item); }
    int32_t InsertItem(T&& Item, int32_t Index) { return EmplaceAt(Index, std::move(Item)); }

    // Destroys Count elements at Index and closes the gap (shrink rule applies).
    void Remove(int32_t Index, int32_t Count = 1)
    {
        if (Count == 0)
            return;
        MG_CHECK_INDEX(Index >= 0 && Count > 0 && Index <= ArrayCount - Count);
        DestructItems(Index, Count);
        RemoveWithTags(Index, Count, sizeof(T), TypedArrayTags.Realloc);
    }
    // Removes every element equal to Item; returns how many went.
    int32_t RemoveItem(const T& Item)
    {
        const T Copy(Item); // Item may be one of the elements
        int32_t Removed = 0;
        for (int32_t I = ArrayCount - 1; I >= 0; --I)
            if (GetData()[I] == Copy)
            {
                Remove(I);
                ++Removed;
            }
        return Removed;
    }
    // Destroys every element (index order); the capacity becomes Slack.
    void Empty(int32_t Slack = 0)
    {
        DestructItems(0, ArrayCount);
        ArrayCount = 0;
        EmptyWithTags(sizeof(T), Slack, TypedArrayTags);
    }

    bool FindItem(const T& Item, int32_t& Index) const
    {
        Index = FindItemIndex(Item);
        return Index != INDEX_NONE;
    }
    int32_t FindItemIndex(const T& Item) const
    {
        for (int32_t I = 0; I < ArrayCount; ++I)
            if (GetData()[I] == Item)
                return I;
        return INDEX_NONE;
    }
    bool ContainsItem(const T& Item) const { return FindItemIndex(Item) != INDEX_NONE; }

protected:
    void DestructItems(int32_t Index, int32_t Count)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t I = 0; I < Count; ++I)
                GetData()[Index + I].~T();
    }
    void CopyConstructFrom(const T* Source, int32_t Count)
    {
        if (Count <= 0)
            return;
        ResizeExact(Count, sizeof(T), u"TArray", TypedArrayTags.Realloc);
        if constexpr (std::is_trivially_copyable_v<T>)
            std::memcpy(static_cast<void*>(GetData()), Source, size_t(Count) * sizeof(T));
        else
            for (int32_t I = 0; I < Count; ++I)
                new (GetData() + I) T(Source[I]);
    }
    // Constructs the new element aside first, so an argument that lives in this
    // array stays valid while the storage moves, then relocates it in.
    template <class A>
    int32_t EmplaceAt(int32_t Index, A&& Argument)
    {
        alignas(T) unsigned char Buffer[sizeof(T)];
        T* Temporary = new (Buffer) T(std::forward<A>(Argument));
        if (Index == ArrayCount)
            AddUninitialized(1);
        else
            InsertUninitialized(Index, 1);
        std::memcpy(static_cast<void*>(GetData() + Index), static_cast<const void*>(Temporary), sizeof(T));
        return Index;
    }
};

// ---------------------------------------------------------------------------
// FSArray: data, count (in this order), no spare capacity: every change of
// count reallocates to exactly count * size bytes; empty means null data.
class FSArray
{
public:
    constexpr FSArray() = default;
    FSArray(const FSArray&) = delete;
    FSArray& operator=(const FSArray&) = delete;
    FSArray(FSArray&& Other) noexcept : ArrayData(Other.ArrayData), ArrayCount(Other.ArrayCount)
    {
        Other.ArrayData = nullptr;
        Other.ArrayCount = 0;
    }
    FSArray& operator=(FSArray&& Other) noexcept
    {
        if (this != &Other)
        {
            Clear();
            ArrayData = Other.ArrayData;
            ArrayCount = Other.ArrayCount;
            Other.ArrayData = nullptr;
            Other.ArrayCount = 0;
        }
        return *this;
    }
    ~FSArray() { Clear(); }

    int32_t Num() const { return ArrayCount; }
    void* GetData() { return ArrayData; }
    const void* GetData() const { return ArrayData; }
    bool IsValidIndex(int32_t Index) const { return Index >= 0 && Index < ArrayCount; }

    // Appends Count uninitialised elements (tags "FSArray::Add", then "FSArray").
    int32_t Add(int32_t Count, size_t Size);
    // Opens a gap of Count uninitialised elements (tags "FSArray::Insert", then "FSArray").
    void Insert(int32_t Index, int32_t Count, size_t Size);
    // Removes Count elements; storage released when empty, else refitted (tag "FSArray").
    void Remove(int32_t Index, int32_t Count, size_t Size);
    // Storage released, data and count zero; nothing happens when already empty.
    void Clear()
    {
        if (ArrayCount != 0 || ArrayData)
        {
            if (ArrayData)
                FreeMemory(ArrayData);
            ArrayData = nullptr;
            ArrayCount = 0;
        }
    }

protected:
    void Resize(int32_t NewCount, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag);

    void* ArrayData = nullptr;
    int32_t ArrayCount = 0;
};

// TSArray<T>: the typed exact-size array (tags "TSArray::Add" for the first
// allocation and "TSArray::realloc" for every later one).
template <class T>
class TSArray : public FSArray
{
    static_assert(TIsBitwiseRelocatable<T>::value,
                  "TSArray elements are moved bytewise; use std::vector for this type");

public:
    using ElementType = T;

    constexpr TSArray() = default;
    TSArray(const TSArray& Other) : FSArray()
    {
        if (Other.ArrayCount > 0)
        {
            Resize(Other.ArrayCount, sizeof(T), u"TSArray::Add", u"TSArray::realloc");
            for (int32_t I = 0; I < ArrayCount; ++I)
                new (GetData() + I) T(Other.GetData()[I]);
        }
    }
    TSArray(TSArray&& Other) noexcept = default;
    ~TSArray() { Empty(); }
    TSArray& operator=(const TSArray& Other)
    {
        if (this != &Other)
        {
            TSArray Copy(Other);
            *this = std::move(Copy);
        }
        return *this;
    }
    TSArray& operator=(TSArray&& Other) noexcept
    {
        if (this != &Other)
        {
            Empty();
            FSArray::operator=(std::move(Other));
        }
        return *this;
    }

    T* GetData() { return static_cast<T*>(ArrayData); }
    const T* GetData() const { return static_cast<const T*>(ArrayData); }
    T& operator[](int32_t Index)
    {
        MG_CHECK_INDEX(Index >= 0 && Index < ArrayCount);
        return GetData()[Index];
    }
    const T& operator[](int32_t Index) const
    {
        MG_CHECK_INDEX(Index >= 0 && Index < ArrayCount);
        return GetData()[Index];
    }
    T* begin() { return GetData(); }
    T* end() { return GetData() + ArrayCount; }
    const T* begin() const { return GetData(); }
    const T* end() const { return GetData() + ArrayCount; }

    // Appends one element; returns its index.
    template <class A>
    int32_t AddItem(A&& Item)
    {
        alignas(T) unsigned char Buffer[sizeof(T)];
        T* Temporary = new (Buffer) T(std::forward<A>(Item));
        const int32_t Index = ArrayCount;
        Resize(ArrayCount + 1, sizeof(T), u"TSArray::Add", u"TSArray::realloc");
        std::memcpy(static_cast<void*>(GetData() + Index), static_cast<const void*>(Temporary), sizeof(T));
        return Index;
    }
    void Remove(int32_t Index, int32_t Count = 1)
    {
        if (Count == 0)
            return;
        MG_CHECK_INDEX(Index >= 0 && Count > 0 && Index <= ArrayCount - Count);
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t I = 0; I < Count; ++I)
                GetData()[Index + I].~T();
        FSArray::Remove(Index, Count, sizeof(T));
    }
    // Destroys every element and releases the storage.
    void Empty()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t I = 0; I < ArrayCount; ++I)
                GetData()[I].~T();
        Clear();
    }
    int32_t FindItemIndex(const T& Item) const
    {
        for (int32_t I = 0; I < ArrayCount; ++I)
            if (GetData()[I] == Item)
                return I;
        return INDEX_NONE;
    }
};
