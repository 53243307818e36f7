/*
 * Manages the raw storage of two untyped arrays, one that keeps spare capacity and one that always
 * fits its count exactly. Additions first pass a shared overflow check, and every change of
 * storage goes through one helper that releases, allocates or reallocates. Elements are shifted as
 * plain bytes and no constructor or destructor runs here, so callers must construct new slots and
 * destroy removed elements themselves. A failed index check or allocation ends the process, so no
 * operation reports an error to its caller.
 */
#include "core/Array.h"

#include <cstdio>
#include <cstdlib>

void ArrayIndexFailure(const char* File, int Line, const char* Condition)
{
    std::fprintf(stderr, "%s:%d: array index check failed: %s\n", File, Line, Condition);
    std::abort();
}

// Also reached when a count would overflow, in which case the reported size was never requested
// from the allocator.
void ArrayOutOfMemory(size_t Bytes)
{
    std::fprintf(stderr, "Out of memory: an array needed %zu bytes\n", Bytes);
    std::abort();
}

namespace
{
// The count after adding Count elements to OldCount, refusing what a signed
// 32-bit count cannot hold.
int32_t GrownCount(int32_t OldCount, int32_t Count, size_t Size)
{
    MG_CHECK_INDEX(Count >= 0);
    // Widened before adding, since 2147483647 + 1 would overflow in 32 bits; here it gives
    // 2147483648 and is refused below.
    const int64_t NewCount = int64_t(OldCount) + Count;
    if (NewCount > INT32_MAX)
        ArrayOutOfMemory(size_t(NewCount) * Size);
    return int32_t(NewCount);
}
} // namespace

namespace
{
// Storage of exactly Count elements: released for 0, else allocated or reallocated.
void ResizeStorage(void*& Data, int32_t Count, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag)
{
    // Releasing at 0 keeps the rule that an array without storage has a null pointer, which the
    // choice between allocating and reallocating below depends on.
    if (Count == 0)
    {
        if (Data)
            FreeMemory(Data);
        Data = nullptr;
        return;
    }
    const size_t Bytes = size_t(Count) * Size;
    void* NewData = Data ? ReallocateMemory(Data, Bytes, ReallocTag) : AllocateMemory(Bytes, AllocTag);
    if (!NewData)
        ArrayOutOfMemory(Bytes);
    Data = NewData;
}
} // namespace

// Changes only the capacity; callers set the count themselves.
void FArray::SetStorage(int32_t NewCapacity, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag)
{
    ResizeStorage(ArrayData, NewCapacity, Size, AllocTag, ReallocTag);
    ArrayCapacity = NewCapacity;
}

int32_t FArray::AddWithTags(int32_t Count, size_t Size, const FArrayTags& Tags)
{
    const int32_t Index = ArrayCount;
    const int32_t NewCount = GrownCount(ArrayCount, Count, Size);
    // Adding 1 element to an empty array asks for 1 + 0 + 32 = 33 slots, so the next 32 single
    // adds need no allocation.
    if (NewCount > ArrayCapacity)
        SetStorage(ArrayGrowthCapacity(NewCount), Size, Tags.Add, Tags.Realloc);
    ArrayCount = NewCount;
    return Index;
}

void FArray::InsertWithTags(int32_t Index, int32_t Count, size_t Size, const FArrayTags& Tags)
{
    MG_CHECK_INDEX(Index >= 0 && Index <= ArrayCount);
    const int32_t OldCount = ArrayCount;
    const int32_t NewCount = GrownCount(ArrayCount, Count, Size);
    if (NewCount > ArrayCapacity)
        SetStorage(ArrayGrowthCapacity(NewCount), Size, Tags.Insert, Tags.Realloc);
    ArrayCount = NewCount;
    // Nothing moves when inserting at the end. With 5 elements, inserting 1 at index 2 moves three
    // elements from slot 2 to slot 3; the ranges overlap, hence memmove.
    if (Count > 0 && OldCount > Index)
    {
        char* Base = static_cast<char*>(ArrayData);
        std::memmove(Base + size_t(Index + Count) * Size, Base + size_t(Index) * Size, size_t(OldCount - Index) * Size);
    }
}

void FArray::RemoveWithTags(int32_t Index, int32_t Count, size_t Size, const char16_t* ReallocTag)
{
    // Removing nothing returns before the index check and never shrinks the storage.
    if (Count == 0)
        return;
    // Written as a subtraction because Index + Count could overflow.
    MG_CHECK_INDEX(Index >= 0 && Count > 0 && Index <= ArrayCount - Count);
    const int32_t Tail = ArrayCount - Index - Count;
    if (Tail > 0)
    {
        char* Base = static_cast<char*>(ArrayData);
        std::memmove(Base + size_t(Index) * Size, Base + size_t(Index + Count) * Size, size_t(Tail) * Size);
    }
    // The count must drop before the shrink test, which measures the slack against it.
    ArrayCount -= Count;
    ShrinkAfterRemove(Size, ReallocTag);
}

// An array shrinks only when it is at most two-thirds full or wastes at least
// 16 KB, and in either case also wastes more than 64 slots or has become empty;
// the hysteresis keeps arrays that grow and shrink by small steps from
// reallocating each time.
void FArray::ShrinkAfterRemove(size_t Size, const char16_t* ReallocTag)
{
    // With capacity 169 and small elements, 105 left means a slack of 64 and the storage stays; at
    // 104 the slack is 65 and 312 < 338, so it is cut to 104 slots.
    const int64_t Slack = int64_t(ArrayCapacity) - ArrayCount;
    const bool FullEnough = 3 * int64_t(ArrayCount) >= 2 * int64_t(ArrayCapacity) && Slack * int64_t(Size) < 16384;
    // An empty array is excluded here so that its remaining storage is released.
    const bool SmallSlack = Slack <= 64 && ArrayCount != 0;
    if (FullEnough || SmallSlack)
        return;
    SetStorage(ArrayCount, Size, ReallocTag, ReallocTag);
}

void FArray::EmptyWithTags(size_t Size, int32_t Slack, const FArrayTags& Tags)
{
    MG_CHECK_INDEX(Slack >= 0);
    ArrayCount = 0;
    // Storage that already has the wanted capacity is reused; a slack of 0 releases it.
    if (Slack != ArrayCapacity)
        SetStorage(Slack, Size, Tags.Empty, Tags.Realloc);
}

void FArray::ResizeExact(int32_t NewCount, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag)
{
    MG_CHECK_INDEX(NewCount >= 0);
    // Compares with the capacity, not the count, so spare slots are trimmed too. The second test
    // releases a block still held at capacity 0.
    if (NewCount != ArrayCapacity || (NewCount == 0 && ArrayData))
        SetStorage(NewCount, Size, AllocTag, ReallocTag);
    ArrayCount = NewCount;
}

// ---------------------------------------------------------------------------

void FSArray::Resize(int32_t NewCount, size_t Size, const char16_t* AllocTag, const char16_t* ReallocTag)
{
    ResizeStorage(ArrayData, NewCount, Size, AllocTag, ReallocTag);
    ArrayCount = NewCount;
}

int32_t FSArray::Add(int32_t Count, size_t Size)
{
    const int32_t Index = ArrayCount;
    const int32_t NewCount = GrownCount(ArrayCount, Count, Size);
    // Adding nothing skips a pointless reallocation to the same size.
    if (NewCount != ArrayCount)
        Resize(NewCount, Size, u"FSArray::Add", u"FSArray");
    return Index;
}

void FSArray::Insert(int32_t Index, int32_t Count, size_t Size)
{
    MG_CHECK_INDEX(Index >= 0 && Index <= ArrayCount);
    const int32_t OldCount = ArrayCount;
    const int32_t NewCount = GrownCount(ArrayCount, Count, Size);
    if (NewCount == OldCount)
        return;
    // The storage must grow before the tail moves up, since the tail's new place lies beyond the
    // old block.
    Resize(NewCount, Size, u"FSArray::Insert", u"FSArray");
    if (OldCount > Index)
    {
        char* Base = static_cast<char*>(ArrayData);
        std::memmove(Base + size_t(Index + Count) * Size, Base + size_t(Index) * Size, size_t(OldCount - Index) * Size);
    }
}

void FSArray::Remove(int32_t Index, int32_t Count, size_t Size)
{
    if (Count == 0)
        return;
    MG_CHECK_INDEX(Index >= 0 && Count > 0 && Index <= ArrayCount - Count);
    const int32_t Tail = ArrayCount - Index - Count;
    // The tail moves down before the storage is refitted; shrinking first would cut it off.
    if (Tail > 0)
    {
        char* Base = static_cast<char*>(ArrayData);
        std::memmove(Base + size_t(Index) * Size, Base + size_t(Index + Count) * Size, size_t(Tail) * Size);
    }
    Resize(ArrayCount - Count, Size, u"FSArray", u"FSArray");
}
