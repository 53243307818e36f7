/*
 * Checks a chained hash map whose pairs lie in one array in insertion order, with bucket heads and
 * ChainNext holding pair indices and -1 ending a chain. The tests cover growth and shrinking of
 * the hash, lookup with duplicate keys, key types, copying, moving and destruction order.
 * ExpectChainsValid inspects the structure itself after changes, while the MapAllocation tests
 * compare the exact allocations. In those, Recorder.Take() hands over the events since the last
 * call, so it is also called just before a step to discard earlier ones. The last test runs random
 * operations against a plain vector.
 */
#include "core/HashMap.h"

#include "core/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every pair sits on the chain of its key's bucket, exactly once, and chains
// run from higher to lower pair index.
template <class K, class V, class T>
void ExpectChainsValid(const TMapBase<K, V, T>& Map)
{
    std::vector<int> Seen(size_t(Map.Num()), 0);
    for (int32_t B = 0; B < Map.GetHashCount(); ++B)
    {
        // Starts above any valid index, so the first pair of a chain passes the order check.
        int32_t Previous = INT32_MAX;
        for (int32_t I = Map.GetBucketHead(B); I != -1; I = Map.GetPair(I).ChainNext)
        {
            ASSERT_GE(I, 0);
            ASSERT_LT(I, Map.Num());
            // Strictly falling indices also guarantee that the walk ends: a chain with a cycle
            // fails here instead of looping for ever.
            ASSERT_LT(I, Previous) << "chain order in bucket " << B;
            // The mask picks the bucket only because the hash count is a power of two. With 8
            // buckets, hash 13 gives 13 & 7 = 5.
            ASSERT_EQ(T::Hash(Map.GetPair(I).Key) & uint32_t(Map.GetHashCount() - 1), uint32_t(B));
            ++Seen[size_t(I)];
            Previous = I;
        }
    }
    // A count of 0 means a pair that no chain reaches, and so one that FindValue would miss; 2
    // means it was linked twice.
    for (int Count : Seen)
        ASSERT_EQ(Count, 1);
}

// A pointer key for the map. The bucket comes from Index, while equality compares the pointers, as
// ObjectAndNameKeys shows.
struct FFakeObject
{
    int32_t Index;
};

// Copies each line into its own string, so the result does not depend on how long the map keeps
// the text it passes to the callback.
std::vector<std::u16string> StatsLines(const TMapBase<int32_t, int32_t>& Map)
{
    std::vector<std::u16string> Lines;
    Map.LogHashStats([&](const char16_t* Line) { Lines.push_back(Line); });
    return Lines;
}

// Records destruction order.
std::vector<std::string> Destroyed;
} // namespace

namespace
{
// Its destructor records the label for temporaries and copies too, so a test must clear Destroyed
// after AddPair and before the step it measures.
struct FLabelKey
{
    int32_t Value;
    const char* Label;
    ~FLabelKey() { Destroyed.push_back(Label); }
};
// The int32_t overloads let RemovePair(1) search by number. Building a FLabelKey for the search
// would add its own destruction to the record.
struct FLabelKeyTraits
{
    static uint32_t Hash(const FLabelKey& Key) { return uint32_t(Key.Value); }
    static bool Equal(const FLabelKey& A, const FLabelKey& B) { return A.Value == B.Value; }
    static bool Equal(const FLabelKey& A, int32_t B) { return A.Value == B; }
    static uint32_t Hash(int32_t Key) { return uint32_t(Key); }
};
struct FLabelValue
{
    const char* Label;
    ~FLabelValue() { Destroyed.push_back(Label); }
};
} // namespace

using MapAllocation = RecordingAllocatorTest;

TEST_F(MapAllocation, NewMapOwnsEightEmptyBuckets)
{
    TMapBase<int32_t, int32_t> Map;
    // One block of 8 bucket heads at 4 bytes each; no pair storage is allocated until the first
    // AddPair.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(32, u"HashMapHash")}));
    EXPECT_EQ(Map.GetHashCount(), 8);
    EXPECT_EQ(Map.Num(), 0);
    for (int32_t B = 0; B < 8; ++B)
        EXPECT_EQ(Map.GetBucketHead(B), -1);
    EXPECT_EQ(Map.FindValue(3), nullptr);
    static_assert(sizeof(Map) == 32);
}

TEST_F(MapAllocation, HashDoublesWhenCountExceedsTwiceItPlusEight)
{
    TMapBase<int32_t, int32_t> Map;
    Recorder.Take();
    // 24 pairs are exactly 2 * 8 + 8, the most that 8 buckets take; the 25th pair below exceeds
    // the limit and doubles the hash.
    for (int32_t I = 0; I < 24; ++I)
        Map.AddPair(I * 3, I);
    EXPECT_EQ(Map.GetHashCount(), 8);
    // The first add reserves 33 pairs of 12 bytes (key, value and ChainNext), so the other 23 need
    // no further allocation.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(33 * 12, u"TArray::Add")}));
    Map.AddPair(100, 24);
    EXPECT_EQ(Map.GetHashCount(), 16);
    // The new block of 16 heads is allocated before the old one is freed. The pair array is
    // untouched, since 25 pairs still fit in its 33 places.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(64, u"HashMapHash"), Freed()}));
    ExpectChainsValid(Map);
    for (int32_t I = 0; I < 24; ++I)
        ASSERT_EQ(*Map.FindValue(I * 3), I);
    // Brings the count from 25 to 74. The limits passed are 2 * 16 + 8 = 40 and 2 * 32 + 8 = 72,
    // so the 41st and the 73rd pair each double the hash.
    for (int32_t I = 25; I <= 73; ++I)
        Map.AddPair(1000 + I, I);
    EXPECT_EQ(Map.GetHashCount(), 64); // doubled again at 41 and at 73
    ExpectChainsValid(Map);
}

TEST(Map, EqualKeysFindTheNewestAndRemoveItFirst)
{
    TMapBase<int32_t, int32_t> Map;
    Map.AddPair(5, 1);
    Map.AddPair(13, 9); // same bucket, other key
    Map.AddPair(5, 2);
    EXPECT_EQ(*Map.FindValue(5), 2);
    // One call removes one pair, the newest match, so the older value 1 becomes visible again.
    EXPECT_EQ(Map.RemovePair(5), 1);
    EXPECT_EQ(*Map.FindValue(5), 1);
    EXPECT_EQ(*Map.FindValue(13), 9);
    EXPECT_EQ(Map.RemovePair(6), 0);
    EXPECT_EQ(Map.Num(), 2);
    ExpectChainsValid(Map);
    EXPECT_EQ(Map.RemovePair(5), 1);
    EXPECT_EQ(Map.FindValue(5), nullptr);
    // The key exists, so its value is replaced in place and the count stays at 1. Key 21 below
    // shares bucket 5 (21 & 7) but is not equal, so it is added as a new pair.
    EXPECT_EQ(Map.SetValue(13, 10), 10);
    EXPECT_EQ(Map.Num(), 1);
    Map.SetValue(21, 4);
    EXPECT_EQ(Map.Num(), 2);
}

TEST(Map, RemovalHalvesTheHashDownToEight)
{
    TMapBase<int32_t, int32_t> Map;
    for (int32_t I = 0; I < 73; ++I)
        Map.AddPair(I, I);
    ASSERT_EQ(Map.GetHashCount(), 64);
    std::vector<std::pair<int32_t, int32_t>> Changes; // (count, new hash count)
    int32_t Last = 64;
    for (int32_t I = 0; I < 73; ++I)
    {
        // Pairs go in insertion order, so the removed one is at index 0 each time and the rest
        // move down by one. The chains must then carry the new indices, hence the check after each
        // removal.
        Map.RemovePair(I);
        if (Map.GetHashCount() != Last)
            Changes.emplace_back(Map.Num(), Last = Map.GetHashCount());
        ExpectChainsValid(Map);
    }
    // Halved once 2 * count + 8 fell below it: at 27, 11 and 3 pairs.
    EXPECT_EQ(Changes, (std::vector<std::pair<int32_t, int32_t>>{{27, 32}, {11, 16}, {3, 8}}));
    EXPECT_EQ(Map.Num(), 0);
}

TEST(Map, StringKeysIgnoreCaseAndKeepTheirFirstSpelling)
{
    TMapBase<FString, FString> Section;
    Section.SetValue(FString(u"Value"), FString(u"1"));
    ASSERT_NE(Section.FindValue(FString(u"VALUE")), nullptr);
    EXPECT_TRUE(*Section.FindValue(u"vAlUe") == u"1");
    // Matches the key stored as "Value", so only the value changes and the stored spelling stays.
    Section.SetValue(u"VALUE", FString(u"2"));
    EXPECT_EQ(Section.Num(), 1);
    EXPECT_TRUE(Section.GetPair(0).Key == u"Value");
    EXPECT_TRUE(Section.GetPair(0).Value == u"2");
    // An empty key hashes its empty text.
    Section.AddPair(FString(), FString(u"empty"));
    EXPECT_TRUE(*Section.FindValue(u"") == u"empty");
    // Compares addresses: a null pointer must lead to the very same stored value as the empty
    // text.
    EXPECT_EQ(Section.FindValue(static_cast<const char16_t*>(nullptr)), Section.FindValue(u""));
    EXPECT_EQ(Section.RemovePair(u"value"), 1);
    EXPECT_EQ(Section.FindValue(u"Value"), nullptr);
    ExpectChainsValid(Section);
}

TEST(Map, CollectValuesForKeyNewestFirst)
{
    TMapBase<int32_t, int32_t> Map;
    Map.AddPair(3, 30);
    Map.AddPair(11, 110); // same bucket
    Map.AddPair(3, 31);
    Map.AddPair(4, 40);
    Map.AddPair(3, 32);
    TArray<int32_t> Values;
    // CollectValuesForKey appends, so this item must survive at index 0 and the results start at
    // index 1.
    Values.AddItem(-1);
    Map.CollectValuesForKey(3, Values);
    ASSERT_EQ(Values.Num(), 4);
    EXPECT_EQ(Values[1], 32);
    EXPECT_EQ(Values[2], 31);
    EXPECT_EQ(Values[3], 30);
}

TEST(Map, ObjectAndNameKeys)
{
    FFakeObject Objects[3] = {{5}, {13}, {2}};
    TMapBase<FFakeObject*, int32_t> ByObject;
    ByObject.AddPair(nullptr, 0);
    for (int32_t I = 0; I < 3; ++I)
        ByObject.AddPair(&Objects[I], I + 1);
    EXPECT_EQ(ByObject.GetBucketHead(0), 0); // a null key lives in bucket 0
    EXPECT_EQ(ByObject.GetBucketHead(5), 2); // objects 5 and 13 share bucket 5, newest first
    EXPECT_EQ(ByObject.GetPair(2).ChainNext, 1);
    EXPECT_EQ(*ByObject.FindValue(&Objects[0]), 1);
    EXPECT_EQ(*ByObject.FindValue(nullptr), 0);
    // Index 5 leads to the same bucket as Objects[0], so only the comparison of addresses can tell
    // the two apart.
    FFakeObject SameIndex{5};
    EXPECT_EQ(ByObject.FindValue(&SameIndex), nullptr); // equality is identity
    ExpectChainsValid(ByObject);

    TMapBase<FName, int32_t> ByName;
    ByName.SetValue(FName(21), 1);
    ByName.SetValue(FName(), 2);
    EXPECT_EQ(*ByName.FindValue(FName(21)), 1);
    // Pair 0 sits in bucket 21 & 7 = 5; the default name, pair 1, sits in bucket 0.
    EXPECT_EQ(ByName.GetBucketHead(21 & 7), 0);
    EXPECT_EQ(ByName.GetBucketHead(0), 1);
}

TEST_F(MapAllocation, CopyAndAssignment)
{
    TMapBase<int32_t, FString> Source;
    for (int32_t I = 0; I < 30; ++I)
        Source.AddPair(I, FString::FromInt(I));
    ASSERT_EQ(Source.GetHashCount(), 16);
    Recorder.Take();

    TMapBase<int32_t, FString> Copy(Source);
    FEvents Events = Recorder.Take();
    ASSERT_GE(Events.size(), 2u);
    // The copy allocates exactly 30 pairs in one block first and builds its hash last, with the
    // strings of the values in between.
    EXPECT_EQ(Events.front(), Alloc(30 * sizeof(TMapPair<int32_t, FString>), u"TArray"));
    EXPECT_EQ(Events.back(), Alloc(64, u"HashMapHash"));
    EXPECT_EQ(Copy.GetHashCount(), 16);
    ExpectChainsValid(Copy);
    EXPECT_TRUE(*Copy.FindValue(29) == u"29");

    TMapBase<int32_t, FString> Target;
    Target.AddPair(1, FString(u"old"));
    Recorder.Take();
    Target = Source;
    Events = Recorder.Take();
    EXPECT_EQ(Events.front(), Freed()); // the old value string
    // Target already owns a pair block, so after its old value is destroyed the block is resized.
    // Fresh, further down, owns none and gets a new allocation instead.
    EXPECT_EQ(Events[1], Realloc(30 * sizeof(TMapPair<int32_t, FString>), u"TArray::Realloc"));
    EXPECT_EQ(Target.GetHashCount(), 16);
    EXPECT_TRUE(*Target.FindValue(1) == u"1");
    ExpectChainsValid(Target);

    TMapBase<int32_t, FString> Fresh;
    Recorder.Take();
    Fresh = Source;
    Events = Recorder.Take();
    EXPECT_EQ(Events.front(), Alloc(30 * sizeof(TMapPair<int32_t, FString>), u"TArray::Empty"));

    const auto& SameMap = Target;
    Target = SameMap; // rebuilds its hash only
    // No pair or string is touched: the two events are the new 16-head block and the release of
    // the old one.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(64, u"HashMapHash"), Freed()}));
    ExpectChainsValid(Target);

    TMapBase<int32_t, FString> Empty;
    Target = Empty;
    EXPECT_EQ(Target.Num(), 0);
    // Assigning an empty map also brings the hash back from 16 buckets to 8.
    EXPECT_EQ(Target.GetHashCount(), 8);
    EXPECT_EQ(Target.FindValue(1), nullptr);
}

TEST(Map, NestedStringMapsCopyDeeply)
{
    using FSection = TMapBase<FString, FString>;
    TMapBase<FString, FSection> File;
    // SetValue returns a reference to the stored section, so the chained call fills the copy
    // inside the map, not the temporary.
    File.SetValue(u"Core.System", FSection()).SetValue(u"Paths", FString(u"../System/*.u"));
    TMapBase<FString, FSection> Copy(File);
    // Changes the original after copying; a copy that shared its inner map would show "changed" in
    // the next check.
    File.FindValue(u"core.system")->SetValue(u"Paths", FString(u"changed"));
    EXPECT_TRUE(*Copy.FindValue(u"CORE.SYSTEM")->FindValue(u"paths") == u"../System/*.u");
    File = Copy;
    EXPECT_TRUE(*File.FindValue(u"Core.System")->FindValue(u"Paths") == u"../System/*.u");
}

TEST(Map, DestructionReleasesTheHashThenPairsInIndexOrderValueFirst)
{
    Destroyed.clear();
    {
        TMapBase<FLabelKey, FLabelValue, FLabelKeyTraits> Map;
        Map.AddPair(FLabelKey{1, "k0"}, FLabelValue{"v0"});
        Map.AddPair(FLabelKey{2, "k1"}, FLabelValue{"v1"});
        Destroyed.clear(); // the temporaries
        EXPECT_EQ(Map.RemovePair(1), 1);
        // The value goes before its key. The remaining pair moves down to index 0 without running
        // any destructor, or its labels would show up here.
        EXPECT_EQ(Destroyed, (std::vector<std::string>{"v0", "k0"}));
        Map.AddPair(FLabelKey{3, "k2"}, FLabelValue{"v2"});
        Destroyed.clear();
    }
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"v1", "k1", "v2", "k2"}));
}

TEST(Map, ArgumentsMayLiveInTheMapItself)
{
    TMapBase<FString, FString> Map;
    Map.AddPair(FString(u"key"), FString(u"value"));
    while (Map.Num() < 40)
        Map.AddPair(Map.GetPair(0).Key, Map.GetPair(0).Value);
    Map.SetValue(Map.GetPair(3).Value, Map.GetPair(0).Key);
    EXPECT_TRUE(*Map.FindValue(u"value") == u"key");
    EXPECT_EQ(Map.Num(), 41);
}

TEST(Map, MovedFromMapStaysUsable)
{
    TMapBase<int32_t, int32_t> Source;
    Source.AddPair(1, 2);
    TMapBase<int32_t, int32_t> Moved(std::move(Source));
    EXPECT_EQ(*Moved.FindValue(1), 2);
    // The moved-from map must answer lookups with null and accept new pairs, not merely be
    // destructible.
    EXPECT_EQ(Source.FindValue(1), nullptr);
    Source.AddPair(3, 4);
    EXPECT_EQ(*Source.FindValue(3), 4);
    Source = std::move(Moved);
    EXPECT_EQ(*Source.FindValue(1), 2);
    Moved.Empty();
    EXPECT_EQ(Moved.Num(), 0);
}

TEST(Map, HashStatistics)
{
    TMapBase<int32_t, int32_t> Map;
    Map.AddPair(1, 0);
    Map.AddPair(9, 0);
    Map.AddPair(2, 0);
    const std::vector<std::u16string> Lines = StatsLines(Map);
    ASSERT_EQ(Lines.size(), 9u);
    // A header line and one line for each of the 8 buckets make 9. Keys 1 and 9 share bucket 1,
    // since 9 & 7 = 1.
    EXPECT_EQ(Lines[0], u"TMapBase: 3 items, 8 hash slots");
    EXPECT_EQ(Lines[1], u"   Hash[0] = 0");
    EXPECT_EQ(Lines[2], u"   Hash[1] = 2");
    EXPECT_EQ(Lines[3], u"   Hash[2] = 1");
    EXPECT_EQ(Lines[8], u"   Hash[7] = 0");
}

// A random sequence of operations against a plain list of pairs in insertion
// order, where the map's answers are defined by the last matching pair.
TEST(Map, AgreesWithAListModel)
{
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 Random(1234);
    TMapBase<int32_t, int32_t> Map;
    std::vector<std::pair<int32_t, int32_t>> Model;
    auto LastIndexOf = [&](int32_t Key)
    {
        // Counts down with the decrement inside the test, because an unsigned index can never be
        // below 0.
        for (size_t I = Model.size(); I-- > 0;)
            if (Model[I].first == Key)
                return int(I);
        return -1;
    };
    for (int Step = 0; Step < 20000; ++Step)
    {
        // Keys run from -50 to 149: few enough to collide and repeat often, with negative ones
        // included.
        const int32_t Key = int32_t(Random() % 200) - 50;
        const int32_t Value = int32_t(Random());
        switch (Random() % 5)
        {
        case 0:
            Map.AddPair(Key, Value);
            Model.emplace_back(Key, Value);
            break;
        case 1:
        {
            Map.SetValue(Key, Value);
            const int Found = LastIndexOf(Key);
            if (Found >= 0)
                Model[size_t(Found)].second = Value;
            else
                Model.emplace_back(Key, Value);
            break;
        }
        case 2:
        {
            const int Found = LastIndexOf(Key);
            ASSERT_EQ(Map.RemovePair(Key), Found >= 0 ? 1 : 0);
            if (Found >= 0)
                Model.erase(Model.begin() + Found);
            break;
        }
        default:
        {
            const int Found = LastIndexOf(Key);
            const int32_t* Value = Map.FindValue(Key);
            ASSERT_EQ(Value != nullptr, Found >= 0);
            if (Value)
            {
                ASSERT_EQ(*Value, Model[size_t(Found)].second);
            }
        }
        }
        ASSERT_EQ(Map.Num(), int32_t(Model.size()));
        if (Step % 1000 == 0)
        {
            ExpectChainsValid(Map);
            int32_t Expected = 8;
            // Finds the smallest size that holds the present count. The map may be larger, since
            // it shrinks later than it grows: with 28 pairs, 16 buckets would do, but a map that
            // had 64 keeps them because 2 * 28 + 8 is not below 64.
            while (Expected * 2 + 8 < Map.Num())
                Expected *= 2;
            ASSERT_GE(Map.GetHashCount(), Expected);
        }
    }
    // Index by index the map must equal the list, which shows that removal keeps the order of the
    // remaining pairs.
    for (int32_t I = 0; I < Map.Num(); ++I)
    {
        ASSERT_EQ(Map.GetPair(I).Key, Model[size_t(I)].first);
        ASSERT_EQ(Map.GetPair(I).Value, Model[size_t(I)].second);
    }
}
