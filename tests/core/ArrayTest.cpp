/*
 * Checks the growable arrays, their exact-fit counterparts and the raw memory helpers by three
 * routes: header bytes, element contents and the allocator calls they cause. Tests on the
 * ArrayAllocation fixture act on an array, then compare Recorder.Take() with the expected sizes
 * and tags. Take() also empties the log, so a call whose result is ignored marks the end of setup.
 * Where a release by destructor is under test, the arrays sit in an inner scope that closes before
 * the last Take().
 */
#include "core/Array.h"
#include "core/MemoryBlock.h"
#include "core/String.h"

#include "core/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct FArrayHeader
{
    int32_t Capacity;
    int32_t Count;
    void* Data;
};

// Copies the object bytes instead of casting the pointer, which respects the aliasing rules and
// needs no access to the members. The assertion compares sizes only; the field order is settled by
// the layout test that reads the values back.
FArrayHeader ReadHeader(const FArray& Array)
{
    static_assert(sizeof(FArray) == sizeof(FArrayHeader));
    FArrayHeader Header;
    std::memcpy(&Header, static_cast<const void*>(&Array), sizeof(Header));
    return Header;
}

std::vector<int32_t> Values(const TArray<int32_t>& Array)
{
    return std::vector<int32_t>(Array.begin(), Array.end());
}

// Counts live instances, to show construction and destruction are paired.
struct FTracked
{
    // The constructors raise this, the destructor lowers it and assignment leaves it alone, so
    // once temporaries are gone it must equal the number of elements held.
    static inline int Live = 0;
    // The value 7 tells a default-constructed element from a zero-filled one.
    int32_t Value = 7;
    FTracked() { ++Live; }
    FTracked(int32_t InValue) : Value(InValue) { ++Live; }
    FTracked(const FTracked& Other) : Value(Other.Value) { ++Live; }
    ~FTracked() { --Live; }
    FTracked& operator=(const FTracked&) = default;
    bool operator==(const FTracked& Other) const { return Value == Other.Value; }
};
} // namespace

TEST(ArrayLayout, HeaderIsCapacityCountDataAndEmptyIsAllZero)
{
    TArray<int32_t> Array;
    FArrayHeader Header = ReadHeader(Array);
    EXPECT_EQ(Header.Capacity, 0);
    EXPECT_EQ(Header.Count, 0);
    EXPECT_EQ(Header.Data, nullptr);

    Array.AddItem(5);
    Header = ReadHeader(Array);
    EXPECT_EQ(Header.Capacity, 33);
    EXPECT_EQ(Header.Count, 1);
    EXPECT_EQ(Header.Data, Array.GetData());

    static_assert(sizeof(TArray<double>) == 16 && sizeof(FString) == 16);
    static_assert(sizeof(FSArray) == 16 && sizeof(TSArray<int32_t>) == 16);
}

// Elements move bytewise; standard strings and containers (which may point
// into themselves) are refused at compile time.
static_assert(TIsBitwiseRelocatable<FString>::value && TIsBitwiseRelocatable<TArray<FString>>::value);
static_assert(!TIsBitwiseRelocatable<std::u16string>::value && !TIsBitwiseRelocatable<std::vector<int>>::value);

TEST(ArrayLayout, GrowthCapacity)
{
    // The results fit Count + Count * 3 / 8 + 32 in whole numbers: 34 gives 34 + 12 + 32 = 78 and
    // 100 gives 100 + 37 + 32 = 169. At INT32_MAX the sum would overflow, so the answer is held at
    // that limit.
    EXPECT_EQ(ArrayGrowthCapacity(1), 33);
    EXPECT_EQ(ArrayGrowthCapacity(34), 78);
    EXPECT_EQ(ArrayGrowthCapacity(100), 169);
    EXPECT_EQ(ArrayGrowthCapacity(7), 7 + 2 + 32);
    EXPECT_EQ(ArrayGrowthCapacity(INT32_MAX), INT32_MAX);
}

using ArrayAllocation = RecordingAllocatorTest;

TEST_F(ArrayAllocation, TypedAppendAllocatesThenReallocatesOnlyWhenFull)
{
    TArray<int32_t> Array;
    Array.AddItem(0);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(33 * 4, u"TArray::Add")}));
    for (int32_t I = 1; I < 33; ++I)
        Array.AddItem(I);
    EXPECT_TRUE(Recorder.Take().empty());
    Array.AddItem(33);
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(78 * 4, u"TArray::Realloc")}));
    EXPECT_EQ(Array.Capacity(), 78);
    EXPECT_EQ(Array.Num(), 34);
    for (int32_t I = 0; I < 34; ++I)
        ASSERT_EQ(Array[I], I);
}

TEST_F(ArrayAllocation, TagsOfEachFamily)
{
    {
        TArray<int16_t> Inserted;
        Inserted.InsertZeroed(0, 2);
        FArray Untyped;
        Untyped.Add(3, 8);
        Untyped.Add(40, 8);
        FArray UntypedInserted;
        UntypedInserted.Insert(0, 1, 2);
        // Sizes come from the growth rule applied to the count after the change: 2 items give 34
        // slots, 3 give 36, and 3 + 40 = 43 give 91. The first allocation is tagged by the array
        // type and the call; later growth carries the Realloc tag.
        EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(34 * 2, u"TArray::Insert"), Alloc(36 * 8, u"FArray::Add"),
                                            Realloc(ArrayGrowthCapacity(43) * 8, u"FArray::Realloc"),
                                            Alloc(33 * 2, u"FArray::Insert")}));
    }
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed(), Freed(), Freed()}));
}

TEST_F(ArrayAllocation, EmptyWithSlackAllocatesReallocatesOrReleases)
{
    TArray<int32_t> Array;
    // The argument is the capacity to keep. The second Empty(10) finds 10 slots already there and
    // the append fits in them, so neither is logged; Empty(20) resizes to 80 bytes. Without an
    // argument the buffer is freed, and a repeat has nothing left to free.
    Array.Empty(10);
    Array.Empty(10);
    Array.AddItem(1);
    Array.Empty(20);
    Array.Empty();
    Array.Empty();
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(40, u"TArray::Empty"), Realloc(80, u"TArray::Realloc"), Freed()}));
    EXPECT_EQ(ReadHeader(Array).Data, nullptr);
    EXPECT_EQ(Array.Capacity(), 0);

    FArray Untyped;
    Untyped.Empty(4, 5);
    Untyped.Empty(4, 6);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(20, u"FArray::Empty"), Realloc(24, u"FArray::Realloc")}));
}

// The shrink rule after a removal, for arrays set up at a given capacity.
TEST_F(ArrayAllocation, ShrinkRule)
{
    // Together the cases describe a two-part rule. Shrinking needs a reason, either fewer than
    // two-thirds of the slots in use or many unused bytes, and also more than 64 free slots. A
    // removal that empties the array releases it however few slots it had. Otherwise a shrink goes
    // to exactly the remaining count, without growth slack.
    struct FCase
    {
        int32_t Capacity, Count, Remove;
        size_t Size;
        int32_t ExpectedCapacity;
    };
    const FCase Cases[] = {
        {100, 70, 1, 4, 100},        // 207 >= 200 and little slack: kept
        {100, 1, 1, 4, 0},           // emptied: released
        {150, 150, 50, 4, 150},      // exactly two-thirds full (300 >= 300): kept
        {200, 150, 50, 4, 100},      // 300 < 400 and slack 100 > 64: shrunk
        {1000, 1000, 100, 32, 1000}, // 2700 >= 2000 and 3,200 slack bytes: kept
        {1000, 1000, 100, 256, 900}, // 25,600 slack bytes and 100 slack slots: shrunk
        {100, 37, 1, 4, 100},        // 108 < 200 but slack 64 <= 64: kept
        {100, 36, 1, 4, 35},         // slack 65: shrunk
        {10, 10, 10, 4, 0},          // small array emptied: released
        {10, 5, 0, 4, 10},           // nothing removed: nothing happens
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Capacity << " " << Case.Count << " " << Case.Remove << " "
                                        << Case.Size);
        FArray Array;
        // Reserves precisely Case.Capacity slots. Add stays within them because Count never
        // exceeds Capacity in the table, so the logged events further down come from Remove alone.
        Array.Empty(Case.Size, Case.Capacity);
        Array.Add(Case.Count, Case.Size);
        std::memset(Array.GetData(), 0, size_t(Case.Count) * Case.Size);
        Recorder.Take();
        Array.Remove(0, Case.Remove, Case.Size);
        const int32_t Expected = Case.ExpectedCapacity;
        EXPECT_EQ(Array.Capacity(), Expected);
        EXPECT_EQ(Array.Num(), Case.Count - Case.Remove);
        FEvents ExpectedEvents;
        if (Expected == 0)
            ExpectedEvents.push_back(Freed());
        else if (Expected != Case.Capacity)
            ExpectedEvents.push_back(Realloc(size_t(Expected) * Case.Size, u"FArray::Realloc"));
        EXPECT_EQ(Recorder.Take(), ExpectedEvents);
        EXPECT_EQ(Array.GetData() == nullptr, Expected == 0);
    }
}

TEST_F(ArrayAllocation, TypedShrinkUsesTypedReallocTag)
{
    TArray<int32_t> Array;
    Array.Empty(200);
    Array.AddZeroed(150);
    Recorder.Take();
    Array.Remove(0, 50);
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(400, u"TArray::Realloc")}));
}

TEST(Array, InsertAndRemoveKeepOrder)
{
    TArray<int32_t> Array{1, 2, 3};
    Array.InsertItem(0, 0);
    // Index 4 equals the count at that moment, so this insert is an append. InsertZeroed(2, 2)
    // then opens two slots in front of the element at index 2.
    Array.InsertItem(9, 4);
    Array.InsertZeroed(2, 2);
    EXPECT_EQ(Values(Array), (std::vector<int32_t>{0, 1, 0, 0, 2, 3, 9}));
    Array.Remove(1, 3);
    EXPECT_EQ(Values(Array), (std::vector<int32_t>{0, 2, 3, 9}));
    Array.Remove(3);
    Array.Remove(0);
    EXPECT_EQ(Values(Array), (std::vector<int32_t>{2, 3}));

    FArray Untyped;
    int16_t Source[] = {10, 20, 30};
    Untyped.Add(3, 2);
    std::memcpy(Untyped.GetData(), Source, sizeof(Source));
    Untyped.Insert(1, 2, 2);
    const int16_t* Data = static_cast<const int16_t*>(Untyped.GetData());
    EXPECT_EQ(Data[0], 10);
    EXPECT_EQ(Data[3], 20);
    EXPECT_EQ(Data[4], 30);
}

TEST(Array, FindRemoveAndUniqueItems)
{
    TArray<int32_t> Array{4, 5, 4, 6};
    int32_t Index = -2;
    EXPECT_TRUE(Array.FindItem(5, Index));
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(Array.FindItem(7, Index));
    EXPECT_EQ(Index, INDEX_NONE);
    EXPECT_EQ(Array.AddUniqueItem(6), 3);
    EXPECT_EQ(Array.AddUniqueItem(8), 4);
    // Were the reference read again after the first removal, slot 0 would hold 5 and the second 4
    // would survive.
    EXPECT_EQ(Array.RemoveItem(Array[0]), 2); // the argument is an element that goes
    EXPECT_EQ(Values(Array), (std::vector<int32_t>{5, 6, 8}));
    EXPECT_TRUE(Array.ContainsItem(8));
    EXPECT_EQ(Array.Last(), 8);
    EXPECT_EQ(Array.Last(2), 5);
}

TEST(Array, ElementsThatOwnStorageAreConstructedCopiedAndDestroyed)
{
    {
        TArray<FTracked> Array;
        Array.Add(3);
        EXPECT_EQ(FTracked::Live, 3);
        EXPECT_EQ(Array[2].Value, 7);
        // The temporary is gone by the next line, so only the stored copy counts. The total runs
        // 3, 4, 5, then 6 after the inserts, and 4 once two are removed.
        Array.AddItem(FTracked(1));
        Array.Insert(0);
        Array.InsertItem(FTracked(2), 1);
        EXPECT_EQ(FTracked::Live, 6);
        Array.Remove(0, 2);
        EXPECT_EQ(FTracked::Live, 4);
        TArray<FTracked> Copy(Array);
        EXPECT_EQ(FTracked::Live, 8);
        Copy = Array;
        // Self-assignment through a reference. Clearing the target before reading the source would
        // lose its four elements and leave a count of 4 instead of 8.
        const TArray<FTracked>& Same = Copy;
        Copy = Same;
        EXPECT_EQ(FTracked::Live, 8);
        Copy.Empty(4);
        EXPECT_EQ(FTracked::Live, 4);
    }
    EXPECT_EQ(FTracked::Live, 0);

    // Strings: the sanitizers report any leak or double release here.
    TArray<FString> Strings;
    for (int I = 0; I < 40; ++I)
        Strings.AddItem(FString(u"text ") + FString::FromInt(I));
    TArray<FString> Copy = Strings;
    Copy.Remove(3, 30);
    Strings = Copy;
    EXPECT_EQ(Strings.Num(), 10);
    EXPECT_TRUE(Strings[3] == u"text 33");
}

TEST(Array, AddingAnElementOfTheSameArrayWhileItGrows)
{
    TArray<FString> Strings;
    Strings.AddItem(FString(u"first"));
    while (Strings.Num() < Strings.Capacity())
        Strings.AddItem(Strings[0]);
    Strings.AddItem(Strings[0]); // reallocates while the argument lives in the old block
    // Here the argument lies in the range that shifts up by one to open slot 0.
    Strings.InsertItem(Strings.Last(), 0);
    EXPECT_TRUE(Strings[0] == u"first");
    EXPECT_TRUE(Strings.Last() == u"first");
    EXPECT_EQ(Strings.Num(), 35);
}

TEST_F(ArrayAllocation, CopyHasExactStorageAndAssignmentFitsIt)
{
    TArray<int32_t> Source{1, 2, 3};
    Recorder.Take();
    TArray<int32_t> Copy(Source);
    EXPECT_EQ(Copy.Capacity(), 3);
    EXPECT_EQ(Values(Copy), (std::vector<int32_t>{1, 2, 3}));
    TArray<int32_t> Empty;
    TArray<int32_t> EmptyCopy(Empty);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(12, u"TArray")}));

    TArray<int32_t> Target;
    Target = Source;
    Target = Source;
    // Grows the source to 4 items so that the 3-slot target must be resized, to exactly 4 * 4 = 16
    // bytes whatever spare capacity the source has. Assigning an empty array then frees the
    // buffer.
    Source.AddItem(4);
    Recorder.Take();
    Target = Source;
    Target = Empty;
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(16, u"TArray::Realloc"), Freed()}));
}

TEST(Array, MoveLeavesTheSourceEmpty)
{
    TArray<int32_t> Source{1, 2};
    TArray<int32_t> Moved(std::move(Source));
    EXPECT_EQ(ReadHeader(Source).Data, nullptr);
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Moved.Num(), 2);
    Source = std::move(Moved);
    EXPECT_EQ(Values(Source), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Moved.Capacity(), 0);
}

TEST_F(ArrayAllocation, ExactArraysReallocateOnEveryChange)
{
    // Capacity follows the count without slack, so a change in count goes to the allocator: 4, 12,
    // 16, then 8 bytes. Removing the last two items frees the block, and the Clear() after it logs
    // no second free. Adding zero items makes no call.
    FSArray Untyped;
    Untyped.Add(0, 4);
    EXPECT_TRUE(Recorder.Take().empty());
    Untyped.Add(1, 4);
    Untyped.Add(2, 4);
    Untyped.Insert(1, 1, 4);
    Untyped.Remove(0, 2, 4);
    Untyped.Remove(0, 2, 4);
    Untyped.Clear();
    FSArray Inserted;
    Inserted.Insert(0, 1, 4);
    Inserted.Clear();
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(4, u"FSArray::Add"), Realloc(12, u"FSArray"), Realloc(16, u"FSArray"),
                                        Realloc(8, u"FSArray"), Freed(), Alloc(4, u"FSArray::Insert"), Freed()}));

    TSArray<int32_t> Typed;
    EXPECT_EQ(Typed.AddItem(10), 0);
    EXPECT_EQ(Typed.AddItem(11), 1);
    EXPECT_EQ(Typed.AddItem(12), 2);
    Typed.Remove(0);
    EXPECT_EQ(Typed.Num(), 2);
    EXPECT_EQ(Typed[0], 11);
    EXPECT_EQ(Typed.FindItemIndex(12), 1);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(4, u"TSArray::Add"), Realloc(8, u"TSArray::realloc"),
                                        Realloc(12, u"TSArray::realloc"), Realloc(8, u"FSArray")}));
}

TEST(ExactArray, TypedElementsWithStorage)
{
    TSArray<FString> Strings;
    Strings.AddItem(FString(u"a"));
    Strings.AddItem(FString(u"b"));
    Strings.AddItem(Strings[0]);
    TSArray<FString> Copy(Strings);
    Copy.Remove(0);
    EXPECT_EQ(Copy.Num(), 2);
    EXPECT_TRUE(Copy[1] == u"a");
    Strings = Copy;
    EXPECT_TRUE(Strings[0] == u"b");
    Strings.Empty();
    EXPECT_EQ(Strings.GetData(), nullptr);
}

TEST(MemoryBlock, CopyAndZero)
{
    unsigned char Source[100], Dest[100];
    for (int I = 0; I < 100; ++I)
        Source[I] = static_cast<unsigned char>(I * 7);
    CopyMemoryBlock(Dest, Source, 100);
    EXPECT_EQ(std::memcmp(Dest, Source, 100), 0);
    // Clears bytes 3 to 92. Their neighbours, 2 and 93, must keep the copied pattern, which would
    // expose an overrun of even one byte.
    ZeroMemoryBlock(Dest + 3, 90);
    EXPECT_EQ(Dest[2], Source[2]);
    EXPECT_EQ(Dest[3], 0);
    EXPECT_EQ(Dest[92], 0);
    EXPECT_EQ(Dest[93], Source[93]);
    CopyMemoryBlock(nullptr, nullptr, 0);
    ZeroMemoryBlock(nullptr, 0);
}

#ifndef NDEBUG
TEST(ArrayDeathTest, OutOfRangeIndexIsCaughtInDebugBuilds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TArray<int32_t> Array{1, 2, 3};
    EXPECT_DEATH(Array[3] = 0, "array index check failed");
    // Removing two items from index 2 would end at 4, past the count of 3. An insert may go at
    // index 3, the end, so 4 is the first index refused.
    EXPECT_DEATH(Array.Remove(2, 2), "array index check failed");
    EXPECT_DEATH(Array.Insert(4), "array index check failed");
}
#endif
