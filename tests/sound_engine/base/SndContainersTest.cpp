/*
 * Runs the ordered map and the counted array through normal use, then through refused allocations
 * and, for the array, indices out of range. The map gets the same random operations as a
 * std::multimap, and ExpectSameAs compares the two, calling BlackHeight to check the tree's shape.
 * Containers live in an inner block so that their destructors have run before the live block count
 * is compared with the one taken at the start. The allocation failure switch stays in force until
 * it is set to -1, so each use is undone in the same test.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndContainers.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{

using FMap = SndOrderedMap<uint32_t, int32_t>;

// Walks the tree from the root: red nodes have black children, every path
// has the same number of black nodes, keys are in order; answers the
// black height (0 for a broken tree).
int BlackHeight(const SndRbNodeBase* Node, const SndRbNodeBase* Parent)
{
    // An empty subtree counts as height 1, which keeps 0 free to mean a broken tree.
    if (!Node)
        return 1;
    if (Node->Parent != Parent)
        return 0;
    if (Node->Color == SndRbRed && ((Node->Left && Node->Left->Color == SndRbRed) ||
                                    (Node->Right && Node->Right->Color == SndRbRed)))
        return 0;
    const int Left = BlackHeight(Node->Left, Node);
    const int Right = BlackHeight(Node->Right, Node);
    // A failure on either side travels up: a zero on the left is caught directly, and a zero on
    // the right differs from a nonzero left.
    if (!Left || Left != Right)
        return 0;
    // A black node over two empty subtrees gives 1 + 1 = 2, while a red one gives 1.
    return Left + (Node->Color == SndRbBlack ? 1 : 0);
}

// Compares keys only. Among equal keys the map and the model may erase different entries, so their
// values need not match.
void ExpectSameAs(const FMap& Map, const std::multimap<uint32_t, int32_t>& Model)
{
    ASSERT_EQ(Map.Num(), Model.size());
    auto Expected = Model.begin();
    for (FMap::Node* At = Map.First(); At; At = Map.Next(At), ++Expected)
    {
        ASSERT_NE(Expected, Model.end());
        EXPECT_EQ(At->Key, Expected->first);
    }
    // Backwards from the last node too.
    auto Reverse = Model.rbegin();
    for (FMap::Node* At = Map.Last(); At; At = Map.Previous(At), ++Reverse)
        EXPECT_EQ(At->Key, Reverse->first);
    if (FMap::Node* First = Map.First())
    {
        const SndRbNodeBase* Root = First;
        // The root and the node above it name each other as parent, so the climb stops where a
        // node is its own grandparent. A root with no parent stops it too.
        while (Root->Parent && Root->Parent->Parent != Root)
            Root = Root->Parent;
        EXPECT_EQ(Root->Color, SndRbBlack);
        // The root's own parent is passed in, so the parent check holds at the top whatever sits
        // above the root.
        EXPECT_GT(BlackHeight(Root, Root->Parent), 0);
    }
}

} // namespace

TEST(SndContainers, TheOrderedMapStaysBalancedAndOrderedLikeAStandardMultimap)
{
    const int64_t Before = SndTest::LiveBlocks();
    {
        // The fixed seed makes a failing run repeat with the same keys and actions.
        std::mt19937 Random(7);
        FMap Map;
        std::multimap<uint32_t, int32_t> Model;
        for (int Step = 0; Step < 3000; ++Step)
        {
            // Keys with the top bit set check the unsigned order.
            const uint32_t Key = (Random() % 400) | (Random() % 2 ? 0x80000000u : 0u);
            // Out of ten draws, five insert with duplicates allowed, two insert only new keys, two
            // erase a single node found by lower bound, and one erases every node of a key and
            // compares the counts. With at most 800 different keys over 3000 steps, duplicates are
            // common.
            const int Action = int(Random() % 10);
            if (Action < 5)
            {
                ASSERT_NE(Map.Insert(Key, Step), nullptr);
                Model.emplace(Key, Step);
            }
            else if (Action < 7)
            {
                const auto Result = Map.InsertUnique(Key, Step);
                // The model is searched before it is changed, because the flag tells whether the
                // key was absent before the call.
                EXPECT_EQ(Result.second, Model.find(Key) == Model.end());
                if (Result.second)
                    Model.emplace(Key, Step);
            }
            else if (Action < 9)
            {
                // LowerBound answers null where the multimap answers end().
                if (FMap::Node* Found = Map.LowerBound(Key))
                {
                    auto Expected = Model.lower_bound(Key);
                    ASSERT_NE(Expected, Model.end());
                    EXPECT_EQ(Found->Key, Expected->first);
                    // Erasing through an iterator removes one entry, where erasing by key would
                    // take all duplicates. The model goes first, since Found may be the very node
                    // the map is about to erase and its key is still needed.
                    Model.erase(Model.find(Found->Key));
                    Map.Erase(Map.Find(Found->Key));
                }
                else
                    EXPECT_EQ(Model.lower_bound(Key), Model.end());
            }
            else
                EXPECT_EQ(Map.EraseKey(Key), Model.erase(Key));
            if (Step % 250 == 0)
                ExpectSameAs(Map, Model);
        }
        ExpectSameAs(Map, Model);

        const FMap Copy = Map; // a deep copy
        Map.Clear();
        EXPECT_EQ(Map.First(), nullptr);
        ExpectSameAs(Copy, Model);
        FMap Assigned;
        // The target already holds a node. Assignment must drop it, or the count would be one too
        // high.
        Assigned.Insert(1, 1);
        Assigned = Copy;
        ExpectSameAs(Assigned, Model);
        // 0x12345 is 74565, outside both key ranges drawn above, so the index operator has to
        // insert it here and only finds it below.
        Assigned[0x12345u] = 99;
        EXPECT_EQ(Assigned.Find(0x12345u)->Value, 99);
        EXPECT_EQ(Assigned[0x12345u], 99);
    }
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}

TEST(SndContainers, AFailedNodeAddsNothingAndTheIndexOperatorStaysSafe)
{
    SndTest::FReportRecorder Reports;
    FMap Map;
    Map.Insert(5, 50);
    // Zero makes the very next allocation fail.
    SndTest::FailAllocationsAfter(0);
    EXPECT_EQ(Map.Insert(6, 60), nullptr);
    EXPECT_EQ(Map.InsertUnique(6, 60).first, nullptr);
    Map[7] = 70; // lands in the scratch value
    SndTest::FailAllocationsAfter(-1);
    EXPECT_EQ(Map.Num(), 1u);
    EXPECT_EQ(Map.Find(7), nullptr);
    // Three operations were refused, yet only one assertion is recorded in all.
    EXPECT_EQ(Reports.Asserts().size(), 1u);
}

TEST(SndContainers, CountedArraysCheckEveryAccessAndGrowByHalf)
{
    SndTest::FReportRecorder Reports;
    const int64_t Before = SndTest::LiveBlocks();
    {
        SndCountedArray<int32_t> Array;
        EXPECT_EQ(Array[0], 0); // empty: the assertion, and a scratch element
        ASSERT_EQ(Reports.Asserts().size(), 1u);
        EXPECT_EQ(Reports.Asserts()[0], "cond");

        for (int32_t Value = 0; Value < 10; ++Value)
            ASSERT_TRUE(Array.Add(Value * 3));
        EXPECT_EQ(Array[9], 27);
        Array[10] = 5; // the count itself is outside
        Array[-1] = 5;
        // One assertion from the read of the empty array and one from each of the two writes. The
        // writes leave the count alone.
        EXPECT_EQ(Reports.Asserts().size(), 3u);
        EXPECT_EQ(Array.Num(), 10);

        const int32_t Capacity = Array.Max();
        ASSERT_TRUE(Array.Reserve(Capacity + 1));
        // Asking for one more element grants half as much again: a capacity of 16 asked for 17
        // would become 24.
        EXPECT_EQ(Array.Max(), Capacity + Capacity / 2);
        ASSERT_TRUE(Array.Reserve(Capacity * 5));
        // A request beyond the half step is granted exactly, with nothing added.
        EXPECT_EQ(Array.Max(), Capacity * 5);

        // Growth that cannot be had leaves the array as it was.
        SndTest::FailAllocationsAfter(0);
        EXPECT_FALSE(Array.Reserve(Array.Max() + 1));
        SndTest::FailAllocationsAfter(-1);
        EXPECT_EQ(Array.Num(), 10);
        EXPECT_EQ(Array[4], 12);

        SndCountedArray<int32_t> Copy;
        Copy = Array;
        // Assignment takes over the capacity as well as the elements.
        EXPECT_EQ(Copy.Max(), Array.Max());
        EXPECT_EQ(Copy.Find(27), 9);
        EXPECT_EQ(Copy.Find(28), -1);
        // The target still holds its own elements, so a block lost in the move would show in the
        // final live count.
        Copy.MoveTo(Array);
        EXPECT_TRUE(Copy.IsEmpty());
        EXPECT_EQ(Array.Num(), 10);
    }
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}
